/*
 * Provides the save and open option dialogs and hands them to the shell as callbacks. Each is
 * built from a table of control rows, fills its controls from the caller's settings when
 * constructed, and writes them back only in accept, so a cancelled dialog changes nothing. The
 * open dialog also reads the picture's header to decide which set of four choices applies, and
 * works out the resulting size anew at each click. Both run through run_modal, which a hook can
 * replace.
 */
#include "fileio/file_options_dialogs.h"

#include "core/log_file.h"
#include "klang/settings.h"
#include "fileio/picture_import.h"
#include "platform/control_table.h"
#include "pixels/raster_fit.h"
#include "shell/dialog_buttons.h"
#include "shell/file_options.h"
#include "shell/message_policy.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace
{
FILE_OPTIONS_DIALOG_HOOKS g_hooks;

// clang-format off
const CONTROL_ROW save_rows[] = {
    {FILE_SAVE_OPTIONS_DLG::id_graphics_frame, control_group_box, u"When saving Kavo graphic files:", {10, 8, 330, 190}},
    {FILE_SAVE_OPTIONS_DLG::id_glyphs_label, control_label, u"Save character glyphs:", {24, 30, 300, 20}},
    {FILE_SAVE_OPTIONS_DLG::id_glyphs_always, control_radio_button, u"&Always", {36, 52, 290, 22}, true},
    {FILE_SAVE_OPTIONS_DLG::id_glyphs_never, control_radio_button, u"&Never ", {36, 76, 290, 22}},
    {FILE_SAVE_OPTIONS_DLG::id_glyphs_sometimes, control_radio_button, u"&If not already in pre-rendered style", {36, 100, 290, 22}},
    {FILE_SAVE_OPTIONS_DLG::id_bitmap, control_check_box, u"Save rendered &bitmap, for faster recall", {24, 132, 310, 22}},
    {FILE_SAVE_OPTIONS_DLG::id_auto_comment, control_check_box, u"A&dd automatic comment, based on text in file", {24, 160, 310, 22}},
    {-1, control_group_box, u"TIFF and Targa files:", {10, 206, 330, 78}},
    {FILE_SAVE_OPTIONS_DLG::id_compression, control_check_box, u"&Use file compression", {24, 228, 300, 22}},
    {FILE_SAVE_OPTIONS_DLG::id_key, control_check_box, u"&Save with alpha channel", {24, 254, 300, 22}},
    {-1, control_group_box, u"Image size:", {10, 292, 330, 100}},
    {-1, control_label, u"Horizontal pixels:", {24, 314, 150, 20}},
    {FILE_SAVE_OPTIONS_DLG::id_width, control_edit, u"", {180, 312, 140, 22}},
    {-1, control_label, u"Vertical pixels:", {24, 338, 150, 20}},
    {FILE_SAVE_OPTIONS_DLG::id_height, control_edit, u"", {180, 336, 140, 22}},
    {-1, control_label, u"Video standard:", {24, 362, 150, 20}},
    {FILE_SAVE_OPTIONS_DLG::id_standard, control_edit, u"", {180, 360, 140, 22}},
    {FILE_SAVE_OPTIONS_DLG::id_ok, control_push_button, u"&OK", {352, 12, 90, 26}},
    {FILE_SAVE_OPTIONS_DLG::id_cancel, control_push_button, u"&Cancel", {352, 44, 90, 26}},
};

// The group label and the four choices have no text here, since the constructor fills them in for
// the case it finds. Rows with id -1 are fixed texts and frames that no code looks up.
const CONTROL_ROW open_rows[] = {
    {-1, control_label, u"File name:", {10, 12, 80, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_file_name, control_label, u"", {94, 12, 340, 20}},
    {-1, control_group_box, u"Image size:", {10, 40, 330, 140}},
    {-1, control_label, u"File", {150, 58, 80, 18}},
    {-1, control_label, u"Open As", {240, 58, 80, 18}},
    {-1, control_label, u"Horizontal pixels:", {20, 80, 125, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_file_width, control_edit, u"", {150, 78, 80, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_open_width, control_edit, u"", {240, 78, 80, 22}},
    {-1, control_label, u"Vertical pixels:", {20, 104, 125, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_file_height, control_edit, u"", {150, 102, 80, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_open_height, control_edit, u"", {240, 102, 80, 22}},
    {-1, control_label, u"Video standard:", {20, 128, 125, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_file_standard, control_edit, u"", {150, 126, 80, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_open_standard, control_edit, u"", {240, 126, 80, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_note, control_label, u"", {20, 154, 310, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_group_label, control_label, u"", {10, 190, 330, 20}},
    {FILE_OPEN_OPTIONS_DLG::id_choice_0, control_radio_button, u"", {24, 212, 300, 22}, true},
    {FILE_OPEN_OPTIONS_DLG::id_choice_1, control_radio_button, u"", {24, 236, 300, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_choice_2, control_radio_button, u"", {24, 260, 300, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_choice_3, control_radio_button, u"", {24, 284, 300, 22}},
    {FILE_OPEN_OPTIONS_DLG::id_ok, control_push_button, u"&OK", {352, 44, 90, 26}},
    {FILE_OPEN_OPTIONS_DLG::id_cancel, control_push_button, u"&Cancel", {352, 76, 90, 26}},
};
// clang-format on

// The radio buttons of the open options in the order of their values 0 to 3.
constexpr int open_choice_ids[] = {FILE_OPEN_OPTIONS_DLG::id_choice_0, FILE_OPEN_OPTIONS_DLG::id_choice_1,
                                   FILE_OPEN_OPTIONS_DLG::id_choice_2, FILE_OPEN_OPTIONS_DLG::id_choice_3};
// The position of a text is the value stored in unknown_resolution and passed to the fit, so
// reordering the texts would change what saved settings mean.
const char16_t* const unknown_resolution_texts[] = {u"&Scale to full screen", u"Square pixels, preserve &height",
                                                    u"Square pixels, preserve &width", u"&No scaling"};
// Ordered in the same way by the values of nonnative_aspect. Equal numbers in the two lists mean
// different things, so a choice is meaningful only together with its mode.
const char16_t* const nonnative_aspect_texts[] = {u"&Scale to fit", u"&Clip to fit", u"&Pad to fit",
                                                  u"&No scaling"};

// Covers check boxes and radio buttons alike. It gives null for an id that is absent or no button,
// and the callers use the result unchecked, so each id passed must have a button row in the
// dialog's table.
QAbstractButton* button(QWidget* dialog, int id)
{
    return qobject_cast<QAbstractButton*>(dlg_item(dialog, id));
}

// An id that is absent, or a control that is neither an edit nor a label, is passed over silently.
void set_text(QWidget* dialog, int id, const QString& text)
{
    QWidget* item = dlg_item(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(text);
}

// Read-only rather than disabled, so the text can still be selected and copied.
void make_read_only(QWidget* dialog, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(dialog, id)))
            edit->setReadOnly(true);
}


QString standard_name_of(const VIDEO_RASTER& raster)
{
    QString name;
    video_standard_name(raster, name);
    return name;
}

// The hook is asked first, so a test can answer a dialog even where no person could.
int run_modal(DIVUD_DIALOG& dialog)
{
    if (g_hooks.run_modal)
        return g_hooks.run_modal(dialog);
    if (!questions_reach_a_person()) {
        // Rejected is the harmless answer here: accept never runs, so the caller's settings stay
        // as they were.
        log_write(QStringLiteral("The dialog \"%1\" was not shown: nobody can answer it\n").arg(dialog.windowTitle()));
        return QDialog::Rejected;
    }
    return dialog.exec();
}
} // namespace

FILE_OPTIONS_DIALOG_HOOKS& file_options_dialog_hooks()
{
    return g_hooks;
}

// ---- save options ----

FILE_SAVE_OPTIONS_DLG::FILE_SAVE_OPTIONS_DLG(SETTINGS& edited, QWidget* parent)
    : DIVUD_DIALOG(1486, parent), m_settings(edited)
{
    setWindowTitle(QStringLiteral("File Save Options"));
    // Comes before everything that looks a control up by its id; until then there are none to
    // find.
    build_controls(this, save_rows);
    setFixedSize(454, 404);
    make_read_only(this, {id_width, id_height, id_standard});
    wire_ok_cancel(this);
    ApplyControlColors();

    // Any nonzero setting shows as checked, but accept stores just 0 or 1, so a stored 5 comes
    // back as 1 after OK.
    button(this, id_auto_comment)->setChecked(m_settings.auto_comment != 0);
    button(this, id_bitmap)->setChecked(m_settings.bitmap_record != 0);
    button(this, id_compression)->setChecked(m_settings.use_file_compression != 0);
    button(this, id_key)->setChecked(m_settings.export_with_key != 0);
    // Any value but always and never shows the third choice.
    const int glyphs = m_settings.glyph_record == 0 ? 0 : m_settings.glyph_record == 1 ? 1 : 2;
    // A stored 7, for example, checks the third button, and OK then writes it back as 2.
    button(this, glyphs == 0 ? id_glyphs_always : glyphs == 1 ? id_glyphs_never : id_glyphs_sometimes)
        ->setChecked(true);
    ShowCurrentSize();
}

FILE_SAVE_OPTIONS_DLG::~FILE_SAVE_OPTIONS_DLG() = default;

// Shows the current raster for information only; accept does not read these fields.
void FILE_SAVE_OPTIONS_DLG::ShowCurrentSize()
{
    const VIDEO_RASTER& raster = current_raster();
    set_text(this, id_width, QString::number(raster.Width()));
    set_text(this, id_height, QString::number(raster.Height()));
    set_text(this, id_standard, standard_name_of(raster));
}

// Only the second and third buttons are tested, so the result is 0 for "always" and also when no
// button is checked.
int FILE_SAVE_OPTIONS_DLG::GlyphChoice() const
{
    // The lookup takes a widget that is not const; nothing is changed through this pointer.
    auto* self = const_cast<FILE_SAVE_OPTIONS_DLG*>(this);
    if (button(self, id_glyphs_never)->isChecked())
        return 1;
    if (button(self, id_glyphs_sometimes)->isChecked())
        return 2;
    return 0;
}

// The settings are written before the base class ends the dialog, so the caller finds them
// complete when run_modal returns.
void FILE_SAVE_OPTIONS_DLG::accept()
{
    m_settings.auto_comment = button(this, id_auto_comment)->isChecked() ? 1 : 0;
    m_settings.glyph_record = GlyphChoice();
    m_settings.bitmap_record = button(this, id_bitmap)->isChecked() ? 1 : 0;
    m_settings.use_file_compression = button(this, id_compression)->isChecked() ? 1 : 0;
    m_settings.export_with_key = button(this, id_key)->isChecked() ? 1 : 0;
    DIVUD_DIALOG::accept();
}

// ---- open options ----

FILE_OPEN_OPTIONS_DLG::FILE_OPEN_OPTIONS_DLG(const QString& file, SETTINGS& edited, QWidget* parent)
    : DIVUD_DIALOG(1487, parent), m_file(file), m_settings(edited)
{
    setWindowTitle(QStringLiteral("File Open Options"));
    build_controls(this, open_rows);
    setFixedSize(454, 318);
    make_read_only(this, {id_file_width, id_file_height, id_file_standard, id_open_width, id_open_height,
                          id_open_standard});
    wire_ok_cancel(this);
    ApplyControlColors();
    set_text(this, id_file_name, m_file);

    // Lives only in the constructor; UpdateSizeInfo opens the header again for itself.
    const PICTURE_IMPORT header(false, m_file);
    const bool unknown = header.SourceRaster().IsEmpty();
    // Takes the value from the setting that belongs to the case at hand, the same one accept
    // writes back when the choices are shown.
    const int choice = unknown ? m_settings.unknown_resolution : m_settings.nonnative_aspect;
    // A stored value outside 0 to 3 checks nothing. Choice then gives -1 and accept leaves the
    // setting alone unless the user picks a button.
    if (choice >= 0 && choice < 4)
        button(this, open_choice_ids[choice])->setChecked(true);

    bool hidden = true;
    // Tested first, so that a file without a picture type gets no choices even when its raster is
    // empty as well.
    if (header.Type() == PIC_NONE || m_file.isEmpty()) {
        m_mode = mode_none;
    } else if (unknown) {
        m_mode = mode_unknown_resolution;
        set_text(this, id_group_label, QStringLiteral("How to format:"));
        for (int i = 0; i < 4; ++i)
            button(this, open_choice_ids[i])->setText(QString::fromUtf16(unknown_resolution_texts[i]));
        hidden = false;
    } else if (header.SourceRaster().aspect != current_raster().aspect) {
        // The aspects are compared exactly, so the slightest difference brings up the choices.
        // When they are equal, no branch is taken: m_mode keeps its initial value and the group
        // stays hidden.
        m_mode = mode_nonnative_aspect;
        set_text(this, id_group_label, QStringLiteral("How to match current aspect ratio:"));
        for (int i = 0; i < 4; ++i)
            button(this, open_choice_ids[i])->setText(QString::fromUtf16(nonnative_aspect_texts[i]));
        hidden = false;
    }
    dlg_item(this, id_group_label)->setVisible(!hidden);
    for (int id : open_choice_ids) {
        dlg_item(this, id)->setVisible(!hidden);
        // The clicked signal comes from the user's action and not from setChecked, so checking the
        // stored choice above did not fill the size fields; the direct call after the loop does
        // that.
        connect(button(this, id), &QAbstractButton::clicked, this, [this]() { UpdateSizeInfo(); });
    }
    UpdateSizeInfo();
}

FILE_OPEN_OPTIONS_DLG::~FILE_OPEN_OPTIONS_DLG() = default;

// The index in open_choice_ids is the setting's value; -1 means that nothing is checked.
int FILE_OPEN_OPTIONS_DLG::Choice() const
{
    auto* self = const_cast<FILE_OPEN_OPTIONS_DLG*>(this);
    for (int i = 0; i < 4; ++i)
        if (button(self, open_choice_ids[i])->isChecked())
            return i;
    return -1;
}

// Returns what the control shows at the moment, or an empty string when the id names neither an
// edit nor a label.
QString FILE_OPEN_OPTIONS_DLG::FieldText(int id) const
{
    QWidget* item = dlg_item(const_cast<FILE_OPEN_OPTIONS_DLG*>(this), id);
    if (const auto* edit = qobject_cast<const QLineEdit*>(item))
        return edit->text();
    if (const auto* label = qobject_cast<const QLabel*>(item))
        return label->text();
    return QString();
}

// Previews the size the picture would open at. It runs from the constructor and from each click,
// and reads the header every time, so the fields follow the file as it is then.
void FILE_OPEN_OPTIONS_DLG::UpdateSizeInfo()
{
    const PICTURE_IMPORT header(false, m_file);
    const int size_fields[] = {id_file_width, id_file_height, id_file_standard, id_open_width, id_open_height,
                               id_open_standard, id_note};
    // All fields are emptied together, so no size remains beside a file that gives no picture.
    if (m_file.isEmpty() || header.Type() == PIC_NONE) {
        for (int id : size_fields)
            set_text(this, id, QString());
        return;
    }
    const int width = header.Width();
    const int height = header.Height();
    const VIDEO_RASTER& source = header.SourceRaster();
    const VIDEO_RASTER& target = current_raster();
    set_text(this, id_file_width, QString::number(width));
    set_text(this, id_file_height, QString::number(height));
    set_text(this, id_file_standard, standard_name_of(source));
    set_text(this, id_note, QString());
    // With nothing checked, -1 becomes 0 and the preview uses the first choice, though accept
    // would store nothing.
    const int choice = std::max(Choice(), 0);
    // Splits on the same condition as the constructor, so the choice number reaches the fit that
    // its text describes. A picture without a known raster has only its pixel counts to go by.
    const RASTER_FIT fit = source.IsEmpty() ? fit_raster_by_size(width, height, target, choice)
                                            : fit_raster_to_raster(width, height, source, target, choice);
    // Adding 0.5 before the cut to int rounds to the nearest pixel: a width of 333 at a scale of
    // 0.5 is 166.5, plus 0.5 is 167, where the bare cut would give 166.
    set_text(this, id_open_width, QString::number(int(width * fit.sx + 0.5)));
    set_text(this, id_open_height, QString::number(int(height * fit.sy + 0.5)));
    set_text(this, id_open_standard, standard_name_of(target));
}

void FILE_OPEN_OPTIONS_DLG::accept()
{
    const int choice = Choice();
    // Only the setting of the current mode can change. When the choices are hidden neither branch
    // applies, even though a button may be checked out of sight.
    if (choice >= 0) {
        if (m_mode == mode_unknown_resolution && m_settings.unknown_resolution != choice)
            m_settings.unknown_resolution = choice;
        else if (m_mode == mode_nonnative_aspect && m_settings.nonnative_aspect != choice)
            m_settings.nonnative_aspect = choice;
    }
    DIVUD_DIALOG::accept();
}

// The callbacks capture nothing, and each builds its dialog on the stack for one question. They
// return true only after accept, when the edited settings already hold the answers.
void install_file_options_dialogs()
{
    FILE_OPTIONS_HOOKS hooks;
    hooks.open_options = [](QWidget* parent, const QString& file, SETTINGS& edited) {
        FILE_OPEN_OPTIONS_DLG dialog(file, edited, parent);
        return run_modal(dialog) == QDialog::Accepted;
    };
    hooks.save_options = [](QWidget* parent, SETTINGS& edited) {
        FILE_SAVE_OPTIONS_DLG dialog(edited, parent);
        return run_modal(dialog) == QDialog::Accepted;
    };
    set_file_options_hooks(hooks);
}

void uninstall_file_options_dialogs()
{
    // An empty set replaces both callbacks at once, so none is left pointing into this code.
    set_file_options_hooks(FILE_OPTIONS_HOOKS());
}
