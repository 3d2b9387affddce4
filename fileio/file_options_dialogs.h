// The Options button of the program's file dialog: "File Save Options" (how graphics and
// exported TIFF and Targa pictures are written) and "File Open Options" (how a picture is
// fitted to the current raster when it is opened, with its size before and after). Both
// edit a copy of SETTINGS that the file dialog hands them; OK writes the values the dialog
// is about into that copy, Cancel leaves it alone.
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <cstdint>
#include <functional>

class QLineEdit;
class SETTINGS;

class FILE_SAVE_OPTIONS_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_bitmap = 362, id_glyphs_always = 1112, id_glyphs_sometimes = 1113,
        id_glyphs_never = 1119, id_auto_comment = 1597, id_compression = 1632, id_width = 1724, id_height = 1725,
        id_standard = 1726, id_key = 1823, id_graphics_frame = 2495, id_glyphs_label = 2496,
    };
    FILE_SAVE_OPTIONS_DLG(SETTINGS& edited, QWidget* parent = nullptr);
    ~FILE_SAVE_OPTIONS_DLG() override;

    // The radio index of the glyph choice (0 always, 1 never, 2 unless pre-rendered).
    int GlyphChoice() const;
    void accept() override;

private:
    void ShowCurrentSize();
    SETTINGS& m_settings;
};

class FILE_OPEN_OPTIONS_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_choice_1 = 1620, id_choice_2 = 1621, id_choice_0 = 1622, id_choice_3 = 1623,
        id_file_standard = 1715, id_open_width = 1716, id_open_height = 1717, id_open_standard = 1718,
        id_group_label = 1719, id_file_name = 1731, id_file_width = 1732, id_file_height = 1733, id_note = 4986,
    };
    // Which setting the radio group edits.
    enum MODE : int { mode_none = -1, mode_unknown_resolution = 0, mode_nonnative_aspect = 1 };
    FILE_OPEN_OPTIONS_DLG(const QString& file, SETTINGS& edited, QWidget* parent = nullptr);
    ~FILE_OPEN_OPTIONS_DLG() override;

    int Mode() const { return m_mode; }
    // The radio index pressed (0 to 3), -1 when none.
    int Choice() const;
    QString FieldText(int id) const;
    // The size fields again for the file and the choice pressed.
    void UpdateSizeInfo();
    void accept() override;

private:
    QString m_file;
    SETTINGS& m_settings;
    int m_mode = mode_none;
};

// How the options dialogs are run; tests put in their own and put it back. Unset: modal
// where a person can answer, cancelled (and logged) where nobody can.
struct FILE_OPTIONS_DIALOG_HOOKS {
    std::function<int(DIVUD_DIALOG& dialog)> run_modal;
};
FILE_OPTIONS_DIALOG_HOOKS& file_options_dialog_hooks();

// Puts both dialogs behind the file dialog's Options button (shell/file_options.h);
// uninstall takes them away again (the exit steps).
void install_file_options_dialogs();
void uninstall_file_options_dialogs();
