// MOT_FORM_VIEW: the motion window's object form. It says what the current motion object
// moves and how: the effect it plays, the kind of object (the whole graphic, all layers,
// the background or one layer), which layer by name or number, and the preview or program
// side; and it tells the operator when the object conflicts with another of the motion
// ("Conflict - ignore action", "Duplicate - alternate actions").
//
// A change of kind, layer or side builds a new motion object of the matching class with a
// copy of the current object's channels and timing, and puts it in the current one's
// place. A combo without a selection (a plug-in or word motion read from a file) keeps the
// form's value: storing "no selection" would drop the plug-in or replace the object by none.
#pragma once

#include "core/int_string.h"
#include "core/kobj.h"
#include "core/notification.h"
#include "platform/view_window.h"

#include <QString>

class ARROW_BUTTON;
class DVE_PLUGIN;
class FORM_SPIN;
class MOTION_DOC;
class MOTION_OBJ;
class POPUP_LIST_CTRL;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class RANGE_EDIT;

// The conflict text of CheckConflict's answer (0: none).
QString motion_conflict_text(int conflict);

class MOT_FORM_VIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT
public:
    enum ITEM : int {
        id_effect = 33642, id_object = 33643, id_layer = 33637, id_layer_arrow = 4740, id_layer_spin = 33638,
        id_preview = 33639, id_program = 33640, id_detail_label = 33781, id_detail = 33782, id_conflict = 33783,
        id_layer_list = 4741,
    };

    explicit MOT_FORM_VIEW(QWidget* parent = nullptr);
    ~MOT_FORM_VIEW() override;

    MOTION_DOC* Document() const;
    QWidget* Item(int id) const;
    QComboBox* EffectCombo() const { return m_effect_combo; }
    QComboBox* ObjectCombo() const { return m_object_combo; }
    RANGE_EDIT* LayerEdit() const { return m_layer_edit; }
    ARROW_BUTTON* LayerArrow() const { return m_arrow; }
    FORM_SPIN* LayerSpin() const { return m_spin; }
    QRadioButton* SideButton(int side) const { return side == 0 ? m_preview : m_program; }
    QLabel* ConflictLabel() const { return m_conflict; }
    POPUP_LIST_CTRL* LayerList() const { return m_list; }

    // The form's values as last exchanged.
    int Effect() const { return m_effect; }
    int Kind() const { return m_kind; }
    int Side() const { return m_side; }
    const LAYER_DESC& Layer() const { return m_layer; }

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

    void DoDataExchange(bool saving);
    void OnEffectChanged();
    void OnObjectKindChanged();
    void OnSideChanged();
    void OnLayerSpin(int delta);
    void OnLayerListButton();
    // A new motion object of the form's kind, side and layer with a copy of the current
    // object's channels; null for a kind outside 1..7 or without a current object.
    MOTION_OBJ* BuildMotionObject() const;
    void FillLayerNames(int side);
    bool HasNamedLayer(int side) const;

private:
    void BuildControls();
    // Without a current object every control is empty and disabled.
    void ShowNoObject();

    QComboBox* m_effect_combo = nullptr;
    QComboBox* m_object_combo = nullptr;
    RANGE_EDIT* m_layer_edit = nullptr;
    ARROW_BUTTON* m_arrow = nullptr;
    FORM_SPIN* m_spin = nullptr;
    QRadioButton* m_preview = nullptr;
    QRadioButton* m_program = nullptr;
    QLabel* m_detail_label = nullptr;
    QLineEdit* m_detail = nullptr;
    QLabel* m_conflict = nullptr;
    POPUP_LIST_CTRL* m_list = nullptr;

    int m_effect = 0;
    int m_kind = 1;
    int m_side = 1;
    LAYER_DESC m_layer;
    QString m_detail_text;
    KPTR<DVE_PLUGIN> m_plugin;
    bool m_user_change = true;
    bool m_exchanging = false;
};
