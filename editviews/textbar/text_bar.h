// TEXT_BAR: the bar docked at the top of the main window (window kind -8) that edits the
// current style and the current graphic without opening an editor: the typeface and its
// size, the on/off switches and swatches of the background and of the face, edge, shadow,
// underline and frame, bold, italic and small caps, the justification buttons with their
// pop-ups, the spelling check, the graphic's type, Take, Looks and the macro buttons
// (Run, Record, Pause, Stop). It changes things only through commands, learned while
// recording and undone in one step each; after almost every action the keyboard goes
// back to the document worked in last, so typing carries on in the title.
//
// Each control answers to its control id as a command (a click, a function key of the
// dedicated keyboard, a menu): the bar is one of the main frame's command targets, asked
// after the frame's own. Its idle update (the framework's base idle work) shows the
// style's font again when it changed and refreshes the buttons and swatches.
#pragma once

#include "core/kobj.h"
#include "editviews/textinput/keyboard.h"
#include "shell/main_frame.h"

#include <QString>
#include <QToolBar>
#include <functional>
#include <map>

class FONT;
class NUM_EDIT;
class QComboBox;
class QToolButton;
class DETAIL_SHADER_BUTTON;
class SCREEN_SHADER_BUTTON;
class TYPEFACE_COMBO;

enum TEXT_BAR_ID : int {
    id_text_bar = 106,
    id_bar_typeface = 101,
    id_bar_size = 904,
    id_bar_take = 33504,
    id_bar_looks = 33584,
    id_bar_screen = 537,
    id_bar_face = 530,
    id_bar_edge = 535,
    id_bar_shadow = 536,
    id_bar_underline = 542,
    id_bar_frame = 544,
    id_bar_screen_color = 541,
    id_bar_face_color = 538,
    id_bar_edge_color = 539,
    id_bar_shadow_color = 540,
    id_bar_underline_color = 543,
    id_bar_frame_color = 545,
    id_bar_bold = 766,
    id_bar_italic = 768,
    id_bar_small_cap = 769,
    id_bar_justify = 1540,
    id_bar_hjustify = 1516,
    id_bar_vjustify = 1517,
    // The main frame's (the dedicated keyboard's key): the 3 x 3 dialog, placed by the
    // window system rather than under the Justify button.
    id_justify_dialog = 1970,
    id_bar_spell = 33072,
    id_bar_graphic_type = 33596,
    id_macro_run = 32800,
    id_macro_record = 32801,
    id_macro_pause = 32803,
    id_macro_stop = 32804,
    // The application's: the current graphic and the sequence written into the macro
    // window as commands.
    id_graphic_to_macro = 33237,
    id_sequence_to_macro = 1734,
};

// What later parts of the program give the bar; unset, their buttons are disabled.
struct TEXT_BAR_LINKS {
    // Take: the host's preview shows the current graphic.
    std::function<void()> take;
    // Looks: the look browser dialog.
    std::function<void()> looks;
    // Whether the plug-in host allows graphics of a type (14 reveal, 15 roll, 16 crawl).
    // Unset: the plug-in request server's answer; without a host every type is allowed.
    std::function<bool(int type)> allows_graphic_type;
    // The justification pop-ups and dialog run modally: the default shows them.
    std::function<void(QDialog* dialog)> run_dialog;
};
TEXT_BAR_LINKS& text_bar_links();

class TEXT_BAR : public QToolBar, public KEYBOARD_TEXT_BAR, public COMMAND_TARGET {
    Q_OBJECT
public:
    explicit TEXT_BAR(QWidget* parent = nullptr);
    ~TEXT_BAR() override;

    // ---- the typeface and the size ----
    // The combo's name and the field's size applied (the size checked first: a size out
    // of range or not a number is reported and nothing runs); then back to the document.
    void ApplyTypefaceAndSize();
    // A name other than the shown font's is taken; otherwise a size that differs from the
    // shown one by more than 1e-6. With a selection the selected text takes it
    // ("font_change"), else the current style ("font_edit"). Then the style's font shown.
    void ApplyFont(const QString& name, double size);
    // The style's font shown: its name selected, its size on the line grid.
    void ShowStyleFont();
    // The size field's value, checked against its range; false (reported, the field
    // focused again) when it is out of range or not a number.
    bool ReadSize(double& size);
    // Range, step and default of the size field from the world height.
    void SetSizeRange();

    // The effect list shows the type (one it does not list leaves it as it is).
    void ShowGraphicType(int type);

    // ---- idle ----
    void OnUpdateCmdUI();
    // The keyboard back to the document worked in last.
    void ReturnToDocument();

    // ---- commands by control id ----
    bool OnCommand(int id) override;
    bool OnUpdateCommand(COMMAND_UI& ui) override;

    // ---- KEYBOARD_TEXT_BAR ----
    bool HasTypefaceList() override { return true; }
    void ToggleTypefaceList() override;
    void FocusSizeField() override;
    void PostCommand(int control_id) override;

    // ---- the graphic types ----
    // Refilled only when the host's permissions changed: "Still" always, then "Roll",
    // "Crawl", "Reveal" as allowed; the first selected. True when refilled.
    bool FillGraphicTypes();
    // The type of the selected item (17 for anything outside 14-17).
    int SelectedGraphicType() const;

    // ---- parts, for the frame and tests ----
    TYPEFACE_COMBO* TypefaceCombo() const { return m_typeface; }
    NUM_EDIT* SizeField() const { return m_size; }
    QComboBox* GraphicTypeCombo() const { return m_graphic_type; }
    QToolButton* Button(int id) const;
    SCREEN_SHADER_BUTTON* ScreenSwatch() const { return m_screen; }
    // The detail swatch of a colour id (538 ... 545) or switch id (530 ... 544).
    DETAIL_SHADER_BUTTON* DetailSwatch(int id) const;
    // The picture a justification button shows now.
    QString Picture(int id) const;
    double ShownSize() const { return m_shown_size; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* AddButton(int id, const QString& picture, const QString& text, const QString& tip,
                           bool checkable);
    void AddButtons(const struct TEXT_BAR_BUTTON_ROW* rows, size_t count);
    void AddSwatch(QWidget* swatch, int id, const QString& tip);
    int DetailIndexOf(int id) const;
    void UpdateButton(int id);
    void UpdateJustifyButtons();
    void RunJustifyPopup(int id);
    void RunJustifyDialog(QDialog* dialog);
    void ApplyGraphicType();
    void EditDetail(int index);
    void EditBackground();
    void RefreshSwatches();

    TYPEFACE_COMBO* m_typeface = nullptr;
    NUM_EDIT* m_size = nullptr;
    QComboBox* m_graphic_type = nullptr;
    SCREEN_SHADER_BUTTON* m_screen = nullptr;
    DETAIL_SHADER_BUTTON* m_details[5] = {};
    std::map<int, QToolButton*> m_buttons;
    std::map<int, QString> m_pictures;
    KPTR<FONT> m_shown_font;
    uint32_t m_shown_serial = 0;
    double m_shown_size = 0.0;
    // What the typeface box showed for the font (the family that draws a missing name).
    QString m_shown_typeface;
    bool m_size_entered = false;
    bool m_size_refused = false;
    int m_type_permissions = -1;
    double m_range_height = 0.0;
    bool m_was_playing = false;
};

// Makes the bar, docks it at the top of the main window, hands it to the frame as its bar
// -8 and as a command target, to the keyboard as its text bar, and to the idle loop.
TEXT_BAR* create_text_bar(MAIN_FRAME* frame);
// The bar of the main window, or null.
TEXT_BAR* get_text_bar();
