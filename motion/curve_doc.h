// CURVE_DOC: the document of the baseline editor (kind 7, one per program): an editable
// copy of the current text field's baseline CURVE, that field's matrix and the selected
// point. The curve editor draws it and turns the operator's actions into the curve
// editing commands; only the command `baseline` puts a curve back onto a field. It is
// never written to a file; undo keeps it whole (curve and selection) in memory images.
//
// It reaches the title model (the current field, its baseline and matrix, setting a
// baseline) through CURVE_FIELD_LINK and the curve editor's view (repaint, refit, drawing
// mode) through CURVE_VIEW_LINK; each answers, until one is installed, as if that part
// were not there. install_curve_document installs the title model's field link.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <memory>

class CURVE;
class CURVE_DOC;
struct CURVE_POINT;

// Commands the document names: the view's "Draw curve", and the menu commands it keeps
// disabled while it is the active document.
enum CURVE_DOC_COMMAND : int {
    id_draw_curve = 33199,
    id_curve_file_save = 57607,
    id_edit_baseline = 33177,
    id_curve_edit_cut = 57635,
    id_curve_edit_copy = 57634,
    id_curve_edit_paste = 57637,
};

// The title model's side: the current text field of the current title document.
class CURVE_FIELD_LINK {
public:
    virtual ~CURVE_FIELD_LINK();
    // The field the text cursor is in, never made; null when there is none.
    virtual KOBJ* CurrentField();
    // Its baseline (the field's own object: never changed through this), its matrix and
    // the change stamp it keeps.
    virtual CURVE* Baseline(KOBJ* field);
    virtual DMATRIX FieldMatrix(KOBJ* field);
    virtual uint32_t FieldStamp(KOBJ* field);
    // `baseline`: the current field of the current title document (made as the field
    // commands make one when there is none) takes the curve, null for a straight one.
    // 0 without a title document, 1 when set (the document's dirty region flushed), -1
    // when the field cannot take one (a vertical field).
    virtual int SetBaseline(CURVE* curve);
};
CURVE_FIELD_LINK& curve_field_link();
// Not owned; returns the previous one. Null puts the default back.
CURVE_FIELD_LINK* set_curve_field_link(CURVE_FIELD_LINK* link);

// The curve editor's view.
class CURVE_VIEW_LINK {
public:
    virtual ~CURVE_VIEW_LINK();
    // The document's window is shown. Default: one of its views is visible.
    virtual bool IsShown(CURVE_DOC* document);
    // Redraws without erasing. Default: every view of the document repaints.
    virtual void Repaint(CURVE_DOC* document);
    // Fits the view's mapping to its client area (after a change of resolution).
    virtual void Refit(CURVE_DOC* document);
    // The menu command 33199 "Draw curve" for the view's window: drawing mode.
    virtual void EnterDrawMode(CURVE_DOC* document);
    // The view holds the mouse (a drag is under way).
    virtual bool HoldsMouse(const CURVE_DOC* document);
};
CURVE_VIEW_LINK& curve_view_link();
CURVE_VIEW_LINK* set_curve_view_link(CURVE_VIEW_LINK* link);

class CURVE_DOC : public DIVUD_DOC, public RESCALABLE {
    DECLARE_SERIAL_CLASS(CURVE_DOC)

public:
    static constexpr int kind = 7;
    static constexpr uint16_t body_schema = 1;

    CURVE_DOC();
    ~CURVE_DOC() override;

    // ---- what the view asks ----
    CURVE* GetCurve() const;
    int32_t GetSelected() const { return m_selected; }
    // Null while the curve has no point at the selected index.
    const CURVE_POINT* GetSelectedPoint() const;
    uint8_t GetSelectedType() const;
    uint8_t GetSelectedSmoothness() const;
    bool CanSelectedBeSmooth() const;
    bool CanSelectedBeSymmetric() const;
    const DMATRIX& GetFieldMatrix() const { return m_field_matrix; }
    // A fresh object serial at every SetModified.
    uint32_t GetChangeStamp() const { return m_change_stamp; }

    // ---- the selection ----
    // No undo record.
    void SetSelected(int32_t i);
    // The nearest point (within the radius when it is positive) becomes the selection,
    // the former one recorded for undo; nothing when there is none.
    void SelectNearest(double x, double y, double radius);
    // One on, wrapping round; the former one recorded. Nothing on an empty curve.
    void SelectNext();
    void SelectPrev();

    // ---- the whole document ----
    // Recorded for undo, emptied (identity matrix), marked changed, the view put into
    // drawing mode.
    void Clear();
    // The next idle pass reloads from the field.
    void ForceReload();
    // A copy of the current field's baseline and its matrix (reset: an empty curve and
    // the identity), selection 0, the field's stamps taken.
    void LoadFromField(bool reset);
    // The serial of the field's baseline (of the field when it has none), and the change
    // stamp the field keeps; 0 without a current field.
    uint32_t GetFieldBaselineStamp() const;
    uint32_t GetFieldStamp() const;

    // ---- edits: each records the document for undo first and marks it changed after ----
    // The point where the curve passes nearest becomes the selection; -1 when none was
    // inserted (an empty curve has no place).
    int32_t InsertPointNear(double x, double y, double z);
    // Nothing on an empty curve, at index 0 or on a control point. A Bezier end between
    // two segments merges them.
    void DeleteSelected();
    void MoveSelected(double dx, double dy, double dz);
    void OpenSelectedSection();
    void CloseSelectedSection();
    // A point after the selected section; it becomes the selection.
    void AddPoint(const DPOINT3& p, uint8_t type);
    void Translate(double dx, double dy, double dz);
    void Rotate(double ax, double ay, double az);
    void Scale(double sx, double sy, double sz);
    void Reverse();
    void Append(const CURVE& other);
    void Transform(const DMATRIX& matrix);
    // When the curve has points, the selected point differs and may take it.
    void SetSelectedSmoothness(uint8_t smoothness);
    // When the curve has points, the selection is not 0, and the selected point differs
    // and is no control point; the selection follows the point.
    void SetSelectedType(uint8_t type);

    // ---- the document ----
    bool OnNewDocument() override;
    // Nothing is read: the document stands for the current field, not a file.
    int OpenFile(const QString& path, uint32_t flags) override;
    // Never written to a file.
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    // Follows the text cursor from field to field and picks up baselines changed
    // elsewhere, while its window is shown.
    int OnIdleWork() override;
    // A fresh change stamp, the flag, and the views repainted.
    void SetModified(bool modified) override;
    QString GetTypeName() const override;
    bool IsBusy() const override;
    // The header, schema 1, the curve; in memory images (undo) the selected index too,
    // which must lie within the curve.
    void Serialize(ARCHIVE& archive) override;

    // The rescaling interface: the view refitted and the curve loaded from the field again.
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<DIVUD_DOC*>(this); }

private:
    class FRAME_COMMANDS;
    // Undo record of the document, before a change of the curve.
    void RecordEdit();
    // After a change: the selection kept on the curve, the document marked changed.
    void EditDone();
    void Repaint();

    KPTR<CURVE> m_curve;
    DMATRIX m_field_matrix;
    uint32_t m_baseline_stamp = 0;
    uint32_t m_field_stamp = 0;
    uint32_t m_change_stamp = 0;
    int32_t m_selected = 0;
    std::unique_ptr<FRAME_COMMANDS> m_frame_commands;
};

// The curve document through the document manager (mode 0: only an existing one); null
// when there is none.
CURVE_DOC* get_curve_doc(int mode);

// Installs the curve document's part of the motion undo state (its selected point), the
// title model's field link and the curve's question which point the editor drags; remove
// puts back what was there.
void install_curve_document();
void remove_curve_document();
