/*
 * Builds and runs the modal forms that edit a crawl's or a roll's options and that let the user
 * pick a roll adjustment, and confirms writing a graphic back after its row spacing changed. A
 * form is laid out from a control table, and its controls are found again by the ids in that
 * table. The functions that open a form first check that somebody can answer, then build it, run
 * it and return the outcome. The option forms write to their CRAWL or ROLL in accept(), so Cancel
 * drops the edits; the adjustment form only keeps an option number for its caller. The hooks are
 * shared by all the forms.
 */
#include "effects/roll_crawl_dialogs.h"

#include "core/choice.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "effects/crawl.h"
#include "effects/roll.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "shell/controls/num_edit.h"
#include "shell/divud_doc.h"
#include "shell/doc_io.h"
#include "shell/file_dialog.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

namespace
{
// Read at each run, so a hook set here takes effect with the next form opened. A run_modal hook
// does two jobs: it replaces exec(), and it counts as somebody to answer.
ROLL_CRAWL_DIALOG_HOOKS g_hooks;

// Without preferences nothing is restricted.
bool restricted()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

// clang-format off
const CONTROL_ROW crawl_rows[] = {
    {-1, control_label, u"Second Row", {12, 14, 80, 20}},
    {CRAWL_OPTIONS_DLG::id_rate2, control_edit, u"", {96, 12, 70, 22}},
    {CRAWL_OPTIONS_DLG::id_units2, control_drop_list, u"", {172, 12, 100, 22}},
    {-1, control_label, u"Third Row", {12, 42, 80, 20}},
    {CRAWL_OPTIONS_DLG::id_rate3, control_edit, u"", {96, 40, 70, 22}},
    {CRAWL_OPTIONS_DLG::id_units3, control_drop_list, u"", {172, 40, 100, 22}},
    {-1, control_label, u"Fourth Row", {12, 70, 80, 20}},
    {CRAWL_OPTIONS_DLG::id_rate4, control_edit, u"", {96, 68, 70, 22}},
    {CRAWL_OPTIONS_DLG::id_units4, control_drop_list, u"", {172, 68, 100, 22}},
    {CRAWL_OPTIONS_DLG::id_in_layer, control_check_box, u"In Layer", {12, 100, 120, 22}},
    {CRAWL_OPTIONS_DLG::id_continuous, control_check_box, u"Continuous", {140, 100, 120, 22}},
    {CRAWL_OPTIONS_DLG::id_ok, control_push_button, u"OK", {290, 12, 80, 24}},
    {CRAWL_OPTIONS_DLG::id_cancel, control_push_button, u"Cancel", {290, 42, 80, 24}},
};
// Rectangles are left, top, width, height. The buttons end at 170 + 80 = 250, inside the 264 the
// constructor fixes as the width, so a wider row needs setFixedSize changed as well.
const CONTROL_ROW roll_rows[] = {
    {ROLL_OPTIONS_DLG::id_in_layer, control_check_box, u"In Layer", {12, 14, 140, 22}},
    {ROLL_OPTIONS_DLG::id_ok, control_push_button, u"OK", {170, 12, 80, 24}},
    {ROLL_OPTIONS_DLG::id_cancel, control_push_button, u"Cancel", {170, 42, 80, 24}},
};
// Used when only the rates are offered: there are no controls for options 2 to 5, so Option()
// gives null for them. The radio buttons have no text here; the constructor fills it in from the
// captions.
const CONTROL_ROW adjust_rate_rows[] = {
    {-1, control_label, u"WARNING! At the selected rate, this roll will exhibit interlace artifacts!", {12, 10, 460, 18}},
    {-1, control_label, u"Kavo can automatically adjust the rate of the roll to minimize", {12, 30, 460, 18}},
    {-1, control_label, u"the problem. Or, choose Ignore to run at the current rate.", {12, 48, 460, 18}},
    {ROLL_ADJUST_DLG::id_option0, control_radio_button, u"", {24, 76, 440, 20}, true},
    {ROLL_ADJUST_DLG::id_option1, control_radio_button, u"", {24, 100, 440, 20}},
    {ROLL_ADJUST_DLG::id_ok, control_push_button, u"OK", {300, 132, 80, 24}},
    {ROLL_ADJUST_DLG::id_ignore, control_push_button, u"Ignore", {390, 132, 80, 24}},
};
const CONTROL_ROW adjust_spacing_rows[] = {
    {-1, control_label, u"WARNING! At the selected duration, this roll will exhibit interlace artifacts!", {12, 10, 460, 18}},
    {-1, control_label, u"Kavo can adjust the rate of the roll or the space between rows", {12, 30, 460, 18}},
    {-1, control_label, u"to minimize the problem. Or, choose Ignore to run at the current rate.", {12, 48, 460, 18}},
    {ROLL_ADJUST_DLG::id_option0, control_radio_button, u"", {24, 76, 440, 20}, true},
    {ROLL_ADJUST_DLG::id_option1, control_radio_button, u"", {24, 100, 440, 20}},
    {ROLL_ADJUST_DLG::id_option2, control_radio_button, u"", {24, 124, 440, 20}},
    {ROLL_ADJUST_DLG::id_option3, control_radio_button, u"", {24, 148, 440, 20}},
    {ROLL_ADJUST_DLG::id_option4, control_radio_button, u"", {24, 172, 440, 20}},
    {ROLL_ADJUST_DLG::id_option5, control_radio_button, u"", {24, 196, 440, 20}},
    {ROLL_ADJUST_DLG::id_ok, control_push_button, u"OK", {300, 228, 80, 24}},
    {ROLL_ADJUST_DLG::id_ignore, control_push_button, u"Ignore", {390, 228, 80, 24}},
};
// clang-format on

constexpr int rate_ids[3] = {CRAWL_OPTIONS_DLG::id_rate2, CRAWL_OPTIONS_DLG::id_rate3, CRAWL_OPTIONS_DLG::id_rate4};
// Runs parallel to rate_ids: index 0 is the form's second row in both, so the two must keep the
// same order.
constexpr int units_ids[3] = {CRAWL_OPTIONS_DLG::id_units2, CRAWL_OPTIONS_DLG::id_units3, CRAWL_OPTIONS_DLG::id_units4};
// The index is the option number that the dialog answers with, so the order must match that of the
// captions.
constexpr int option_ids[6] = {ROLL_ADJUST_DLG::id_option0, ROLL_ADJUST_DLG::id_option1, ROLL_ADJUST_DLG::id_option2,
                               ROLL_ADJUST_DLG::id_option3, ROLL_ADJUST_DLG::id_option4, ROLL_ADJUST_DLG::id_option5};

// Qt calls a virtual slot through its override, so connecting to QDialog::accept and
// QDialog::reject still reaches the accept() and reject() of the forms below. A button that is not
// found is skipped.
void connect_buttons(QDialog* dialog, int ok_id, int cancel_id)
{
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(dialog, ok_id))) {
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(dialog, cancel_id)))
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// True after OK; the form is run by the hook when there is one.
bool run(QDialog& dialog)
{
    if (g_hooks.run_modal) {
        // The hook has to end the dialog with accept() or reject(), because only result() is
        // looked at afterwards. A dialog that was never ended still has the result Rejected and
        // counts as cancelled.
        g_hooks.run_modal(dialog);
        return dialog.result() == QDialog::Accepted;
    }
    return dialog.exec() == QDialog::Accepted;
}

// Keeps a modal form from waiting for ever where nobody can close it; the caller then acts as if
// it had been cancelled, and the log says why.
bool someone_answers(const char* what)
{
    if (g_hooks.run_modal || questions_reach_a_person())
        return true;
    log_line(QStringLiteral("The %1 dialog was not opened: nobody is there to answer it").arg(QString::fromLatin1(what)));
    return false;
}
} // namespace

ROLL_CRAWL_DIALOG_HOOKS& roll_crawl_dialog_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// Crawl Options

CRAWL_OPTIONS_DLG::CRAWL_OPTIONS_DLG(CRAWL& crawl, QWidget* parent) : QDialog(parent), m_crawl(&crawl)
{
    setWindowTitle(QStringLiteral("Crawl Options"));
    build_controls(this, crawl_rows);
    setFixedSize(384, 132);
    for (int i = 0; i < 3; ++i) {
        auto* edit = new NUM_EDIT(this);
        // The number edit takes over the id of the table's edit, and Rate() later finds it under
        // that id.
        take_over_dlg_item(edit, rate_ids[i], this);
        edit->SetRange(0.0, 1000.0);
        edit->SetValue(crawl.GetRowRate(i + 1));
        QComboBox* units = Units(i + 2);
        if (!units)
            continue;
        // The end flag sits on the last real entry, not on one after it, so it is tested after the
        // entry is added. It is tested for secret entries too, or a secret last entry would let
        // the loop run past the table.
        for (const CHOICE_TABLE_ENTRY* row = rate_unit_choices; row; ++row) {
            if (!(row->flags & CHOICE_TABLE_ENTRY::secret_flag))
                units->addItem(QString::fromUtf16(row->keyword));
            if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
                break;
        }
        units->setCurrentText(choice_keyword(rate_unit_choices, crawl.GetRowUnits(i + 1)));
    }
    Check(id_in_layer)->setChecked(crawl.IsInLayer());
    Check(id_continuous)->hide();
    connect_buttons(this, id_ok, id_cancel);
}

CRAWL_OPTIONS_DLG::~CRAWL_OPTIONS_DLG() = default;

// Rows are numbered as on the form, 2 to 4; another number gives null. Row 2 is rate_ids[0] here,
// but row index 1 in the CRAWL.
NUM_EDIT* CRAWL_OPTIONS_DLG::Rate(int row) const
{
    if (row < 2 || row > 4)
        return nullptr;
    return dynamic_cast<NUM_EDIT*>(dlg_item(const_cast<CRAWL_OPTIONS_DLG*>(this), rate_ids[row - 2]));
}

QComboBox* CRAWL_OPTIONS_DLG::Units(int row) const
{
    if (row < 2 || row > 4)
        return nullptr;
    return qobject_cast<QComboBox*>(dlg_item(const_cast<CRAWL_OPTIONS_DLG*>(this), units_ids[row - 2]));
}

QCheckBox* CRAWL_OPTIONS_DLG::Check(int id) const
{
    return qobject_cast<QCheckBox*>(dlg_item(const_cast<CRAWL_OPTIONS_DLG*>(this), id));
}

void CRAWL_OPTIONS_DLG::accept()
{
    for (int row = 2; row <= 4; ++row) {
        NUM_EDIT* rate = Rate(row);
        QComboBox* units = Units(row);
        if (!rate || !units)
            continue;
        // A text that is not in the table gives a negative value, which is stored as units_none.
        const int value = choice_value(rate_unit_choices, units->currentText());
        m_crawl->SetRowRate(row - 1, rate->GetValue(), value < 0 ? int32_t(units_none) : value);
    }
    m_crawl->SetInLayer(Check(id_in_layer)->isChecked());
    // Comes last, so the crawl already holds the new values when the dialog reports Accepted.
    QDialog::accept();
}

bool edit_crawl_options(CRAWL& crawl)
{
    // The restriction is tested first, so a restricted user's refusal writes no log line.
    if (restricted() || !someone_answers("Crawl Options"))
        return false;
    // The rows that take row 1's rate show it.
    crawl.ResetRowRates(true);
    // Must be built after the reset above, as the constructor copies the row rates into the edits.
    CRAWL_OPTIONS_DLG dialog(crawl, get_main_frame());
    return run(dialog);
}

// ---------------------------------------------------------------------------------------
// Roll Options

ROLL_OPTIONS_DLG::ROLL_OPTIONS_DLG(ROLL& roll, QWidget* parent) : QDialog(parent), m_roll(&roll)
{
    setWindowTitle(QStringLiteral("Roll Options"));
    build_controls(this, roll_rows);
    setFixedSize(264, 76);
    InLayer()->setChecked(roll.IsInLayer());
    connect_buttons(this, id_ok, id_cancel);
}

ROLL_OPTIONS_DLG::~ROLL_OPTIONS_DLG() = default;

QCheckBox* ROLL_OPTIONS_DLG::InLayer() const
{
    return qobject_cast<QCheckBox*>(dlg_item(const_cast<ROLL_OPTIONS_DLG*>(this), id_in_layer));
}

void ROLL_OPTIONS_DLG::accept()
{
    m_roll->SetInLayer(InLayer()->isChecked());
    QDialog::accept();
}

bool edit_roll_options(ROLL& roll)
{
    if (restricted() || !someone_answers("Roll Options"))
        return false;
    ROLL_OPTIONS_DLG dialog(roll, get_main_frame());
    return run(dialog);
}

// ---------------------------------------------------------------------------------------
// Smooth Roll Playback Adjustment

ROLL_ADJUST_DLG::ROLL_ADJUST_DLG(const ROLL_ADJUST_OFFER& offer, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Smooth Roll Playback Adjustment"));
    const bool rates_only = offer.RatesOnly();
    m_number = rates_only ? 235 : 233;
    if (rates_only) {
        build_controls(this, adjust_rate_rows);
        setFixedSize(484, 166);
    } else {
        build_controls(this, adjust_spacing_rows);
        setFixedSize(484, 262);
    }
    const std::vector<ROLL_ADJUST_CAPTION> captions = roll_adjust_captions(offer);
    auto* group = new QButtonGroup(this);
    // Stops at the shorter of the captions and the six options, and passes over a caption whose
    // button the chosen table lacks.
    for (size_t i = 0; i < captions.size() && i < 6; ++i) {
        QRadioButton* option = Option(int(i));
        if (!option)
            continue;
        option->setText(captions[i].text);
        option->setEnabled(captions[i].enabled);
        group->addButton(option, int(i));
    }
    // One option is chosen from the start, so OK pressed at once answers 0, provided that option
    // is enabled.
    if (QRadioButton* first = Option(0))
        first->setChecked(true);
    connect_buttons(this, id_ok, id_ignore);
}

ROLL_ADJUST_DLG::~ROLL_ADJUST_DLG() = default;

QRadioButton* ROLL_ADJUST_DLG::Option(int index) const
{
    if (index < 0 || index > 5)
        return nullptr;
    return qobject_cast<QRadioButton*>(dlg_item(const_cast<ROLL_ADJUST_DLG*>(this), option_ids[index]));
}

// Answers with the checked option if it is also enabled. With option 3 checked the answer is 3; if
// option 3 is disabled the answer stays -1, the same as Ignore, although the dialog ends as
// Accepted.
void ROLL_ADJUST_DLG::accept()
{
    m_answer = -1;
    for (int i = 0; i < 6; ++i)
        if (QRadioButton* option = Option(i); option && option->isChecked() && option->isEnabled())
            m_answer = i;
    QDialog::accept();
}

// Ignore, Escape and closing the window all end here, so each of them keeps the current rate.
void ROLL_ADJUST_DLG::reject()
{
    m_answer = -1;
    QDialog::reject();
}

// Has the form of a ROLL_ADJUST_CHOOSER. When nobody can answer, it returns -1 just as Ignore
// does, so the caller needs no separate case.
int choose_roll_adjustment(const ROLL_ADJUST_OFFER& offer)
{
    if (!someone_answers("Smooth Roll Playback Adjustment"))
        return -1;
    ROLL_ADJUST_DLG dialog(offer, get_main_frame());
    return run(dialog) ? dialog.Answer() : -1;
}

bool confirm_roll_spacing_save(KGEN_DOC& document, const QString& path)
{
    // The save dialog every document's Save As puts up; where nobody can answer it, it is
    // cancelled (and logged) as everywhere else, and the file stays as it was.
    if (!file_dialogs_installed()) {
        log_line(QStringLiteral("Row spacing not saved to '%1': there is no save dialog to confirm it").arg(path));
        return false;
    }
    // The dialog works on copies of the name and the comment, so a cancelled save leaves the
    // document as it was.
    QString name = path;
    QString comment = document.GetComment();
    DOC_SAVE_OPTIONS options = doc_save_options();
    if (!ask_document_save_name(document, name, true, comment, options))
        return false;
    // The spacing goes back into the file it came from, never under another name.
    if (QFileInfo(name).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) {
        // Absolute paths are compared, so a relative and a full spelling of the same file match.
        // The comparison is by text and minds upper and lower case.
        log_line(QStringLiteral("Row spacing not saved: '%1' was chosen for '%2', which is written only under its "
                                "own name")
                     .arg(name, path));
        return false;
    }
    // Set only once the name has been accepted, so a refused save does not change the document's
    // comment.
    document.SetComment(comment);
    return true;
}
