/*
 * Copies, renames, moves or deletes a run of numbered files from a dialog that shows the new names
 * before anything happens. A change of folder, prefix or extension rebuilds the input list from
 * disk, and a change of selection or numbering option rebuilds the output list from the selected
 * rows. Copy and Move pair the two lists by position, so both must be walked in the same
 * top-to-bottom order. PlanPairs then settles name clashes and asks the operator, and the files
 * pass through temporary names beside their targets before they take the final ones. A shared set
 * of hooks can stand in for the folder chooser and for showing the dialog.
 */
#include "fileio/block_file_utility.h"

#include "core/log_file.h"
#include "fileio/fileio_registrations.h"
#include "shell/file_list.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/message_policy.h"
#include "platform/file_move.h"
#include "platform/regular_file.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

namespace
{
// Shared by the folder chooser and run_block_file_utility. A hook that is set is called before the
// check whether a person can answer, so it works in an unattended run too.
BLOCK_FILE_UTILITY_HOOKS g_block_hooks;

using DLG = BLOCK_FILE_UTILITY_DLG;

// clang-format off
const CONTROL_ROW block_rows[] = {
    {-1, control_label, u"Input folder:", {10, 10, 100, 18}},
    {DLG::id_input_folder, control_edit, u"", {110, 8, 300, 22}},
    {DLG::id_browse_input, control_push_button, u"...", {414, 8, 30, 22}},
    {-1, control_label, u"Output folder:", {10, 38, 100, 18}},
    {DLG::id_output_folder, control_edit, u"", {110, 36, 300, 22}},
    {DLG::id_browse_output, control_push_button, u"...", {414, 36, 30, 22}},
    {DLG::id_same_folder, control_check_box, u"Same As Input Folder", {110, 62, 200, 22}},
    {-1, control_label, u"Input prefix:", {10, 92, 100, 18}},
    {DLG::id_input_prefix, control_edit, u"", {110, 90, 120, 22}},
    {-1, control_label, u"Extension:", {240, 92, 70, 18}},
    {DLG::id_extension, control_combo, u"", {310, 90, 134, 24}},
    {-1, control_label, u"Output prefix:", {10, 120, 100, 18}},
    {DLG::id_output_prefix, control_edit, u"", {110, 118, 120, 22}},
    {DLG::id_same_prefix, control_check_box, u"Same As Input", {240, 118, 200, 22}},
    {-1, control_label, u"First number:", {10, 148, 100, 18}},
    {DLG::id_first_number, control_edit, u"", {110, 146, 120, 22}},
    {DLG::id_remove_gaps, control_check_box, u"Remove Gaps", {240, 146, 200, 22}},
    {DLG::id_leading_zeros, control_check_box, u"Add leading zeros", {10, 174, 150, 22}},
    {-1, control_label, u"Digits:", {170, 176, 50, 18}},
    {DLG::id_digits, control_edit, u"", {220, 174, 60, 22}},
    {DLG::id_auto_digits, control_check_box, u"Auto", {290, 174, 80, 22}},
    {DLG::id_input_list, control_list_box, u"", {10, 204, 214, 250}},
    {DLG::id_output_list, control_list_box, u"", {230, 204, 214, 250}},
    {DLG::id_copy, control_push_button, u"Copy", {10, 462, 100, 26}},
    {DLG::id_move, control_push_button, u"Move/Rename", {118, 462, 100, 26}},
    {DLG::id_delete, control_push_button, u"Delete", {226, 462, 100, 26}},
    {DLG::id_exit, control_push_button, u"Exit", {344, 462, 100, 26}},
};
// clang-format on

constexpr int block_number_role = Qt::UserRole;

// Decimal digits needed for a number, found by dividing by ten until nothing is left: 120, 12, 1
// makes three. Zero and negative numbers count as one digit, because the loop would give 0 for
// them.
int block_digit_count(int64_t number)
{
    if (number <= 0)
        return 1;
    int digits = 0;
    for (; number > 0; number /= 10)
        ++digits;
    return digits;
}

// The extension of a name from its last dot (the dot included; empty without one).
QString block_extension(const QString& name)
{
    // With several dots only the last part counts: "a.b.kvo" gives ".kvo", and ".b" stays in the
    // rest of the name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// Where the number's digits end in a name of the block.
qsizetype block_digits_end(const QString& name, qsizetype start)
{
    qsizetype at = start;
    // QChar::isDigit also accepts digits of other scripts, so the test below 128 keeps the number
    // to 0 to 9.
    while (at < name.size() && name[at].isDigit() && name[at].unicode() < 128)
        ++at;
    return at;
}

// The text between the number and the extension, which the output name carries over. For
// "shot012_a.kvo" and a prefix of 4 characters the digits end at 7 and the extension starts at 9,
// so the suffix is "_a". Where the digits run right up to the dot it is empty.
QString block_suffix(const QString& name, int prefix_length)
{
    const qsizetype end = block_digits_end(name, prefix_length);
    const QString extension = block_extension(name);
    const qsizetype extension_at = extension.isEmpty() ? name.size() : name.size() - extension.size();
    return extension_at > end ? name.mid(end, extension_at - end) : QString();
}

// The folder both edits start with: the document manager's current directory, or the process's
// working directory when there is no manager or it has no directory set.
QString block_start_folder()
{
    const DOC_MANAGER* manager = get_doc_manager();
    const QString current = manager ? manager->GetCurrentDirectory() : QString();
    return current.isEmpty() ? get_working_directory() : current;
}

// An empty result means that no folder was chosen, and both browse handlers then leave their edit
// as it is. An unattended run gives the same result, so it does not wait on a dialog.
QString block_choose_folder(QWidget* parent, const QString& title, const QString& start)
{
    if (g_block_hooks.choose_folder)
        return g_block_hooks.choose_folder(parent, title, start);
    if (!questions_reach_a_person())
        return QString();
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

// A name in the folder that nothing holds: where a file waits between its old and new name.
QString block_temporary_name(const QString& folder, const QString& name, int* error)
{
    QString scratch;
    // The scratch file is opened only to obtain a name and is closed again at once. The callers
    // remove it before they use the name, as a rename that refuses to replace needs the name to be
    // free.
    const OPENED_DESCRIPTOR opened = open_scratch_beside(folder + u'/' + name, 0600, &scratch);
    if (!opened.IsOpen()) {
        // A wrong kind is turned into ENOTDIR so that callers can build their message from a
        // single error number in either case.
        if (error)
            *error = opened.wrong_kind ? ENOTDIR : opened.os_error;
        return QString();
    }
    ::close(opened.fd);
    return scratch;
}

// A line of the list of files a Copy or a Move could not take, with the reason.
QString block_failure(const QString& from, const QString& to, const QString& reason)
{
    return QStringLiteral("'%1' to '%2': %3").arg(from, to, reason);
}

// The dialog's messages and questions all pass through here to the presenter, so whatever
// presenter is installed decides how they are shown or answered.
int block_ask(const QString& text, int buttons, int icon)
{
    return presenter().MessageBox(text, buttons, icon);
}

// An existing file the operator did not select: kept unless he says to replace it. Where
// nobody can answer it is kept.
bool block_may_replace(const QString& path)
{
    if (presenter().AnswersByDefault()) {
        log_write(QStringLiteral("Block File Utility: '%1' exists and was kept\n").arg(path));
        return false;
    }
    // No is the default button: Enter keeps the file.
    constexpr int second_button_default = 0x100;
    // Only a definite Yes replaces the file; every other answer keeps it.
    return block_ask(QStringLiteral("'%1' already exists.\nReplace it?").arg(path),
                     MB_BUTTONS_YESNO + second_button_default, MB_ICON_QUESTION) == MB_ANSWER_YES;
}
} // namespace

// Builds one output name. Prefix "shot", number 7, width 3, suffix "_a" and extension ".kvo" give
// "shot007_a.kvo".
QString block_output_name(const QString& prefix, int64_t number, int width, const QString& suffix,
                          const QString& extension)
{
    QString digits = QString::number(number);
    // The width is a minimum: 1234 at width 3 stays 1234 and is not cut. Width 0 means no leading
    // zeros.
    if (width > 0 && digits.size() < width)
        digits = QString(width - digits.size(), u'0') + digits;
    return prefix + digits + suffix + extension;
}

// Hands out the shared set by reference, so a function stored here takes effect at the next folder
// choice or the next run.
BLOCK_FILE_UTILITY_HOOKS& block_file_utility_hooks()
{
    return g_block_hooks;
}

// The order matters: the controls are built from the table, some are taken over by richer widgets,
// the defaults are set, and only then are most signals connected. The defaults therefore do not
// set off refreshes on a half-built dialog; one refresh at the end fills the lists.
BLOCK_FILE_UTILITY_DLG::BLOCK_FILE_UTILITY_DLG(QWidget* parent) : DIVUD_DIALOG(4961, parent)
{
    setWindowTitle(QStringLiteral("Block File Utility"));
    build_controls(this, block_rows);
    setFixedSize(454, 498);
    for (int id : {int(id_input_list), int(id_output_list)}) {
        auto* list = new QTreeWidget(this);
        // The tree takes the id of the table's list box, and InputList and OutputList look it up
        // by that id and type.
        take_over_dlg_item(list, id, this);
        list->setColumnCount(1);
        list->setHeaderLabels({QStringLiteral("Name")});
        list->header()->resizeSection(0, 150);
        list->setRootIsDecorated(false);
        // Files are picked in the input list only. The output list is a preview that follows the
        // selection.
        list->setSelectionMode(id == id_input_list ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::NoSelection);
    }
    auto* first = new QSpinBox(this);
    take_over_dlg_item(first, id_first_number, this);
    first->setRange(0, 99999999);
    auto* digits = new QSpinBox(this);
    take_over_dlg_item(digits, id_digits, this);
    // This value is used only while leading zeros are on and Auto is off; otherwise
    // RefreshOutputList works out the width or uses none.
    digits->setRange(1, 9);
    digits->setValue(1);
    if (auto* extension = dlg_item_as<QComboBox>(this, id_extension)) {
        // The chosen text is appended to the prefix as it stands to form the wildcard pattern, so
        // each entry must begin with a star to let the number through.
        extension->addItems({QStringLiteral("*.kvo"), QStringLiteral("*.txt"), QStringLiteral("*.*")});
        extension->setCurrentIndex(0);
        connect(extension, &QComboBox::currentTextChanged, this, [this] { RefreshInputList(); });
    }
    for (int id : {int(id_leading_zeros), int(id_auto_digits), int(id_same_prefix), int(id_same_folder)})
        dlg_item_as<QAbstractButton>(this, id)->setChecked(true);

    const QString start = block_start_folder();
    // Both edits are set by hand because the connection that copies the input folder to the output
    // folder is made further down.
    set_dlg_item_text(this, id_input_folder, start);
    set_dlg_item_text(this, id_output_folder, start);

    // textChanged also fires when the program sets the text, so a folder picked with the browse
    // button takes the same road as a typed one.
    connect(dlg_item_as<QLineEdit>(this, id_input_folder), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (dlg_item_checked(this, id_same_folder))
            set_dlg_item_text(this, id_output_folder, text);
        RefreshInputList();
    });
    // textEdited fires only for the operator's own editing. OnPrefixEdited writes the corrected
    // text back with setText, which does not raise it, so the handler does not call itself.
    connect(dlg_item_as<QLineEdit>(this, id_input_prefix), &QLineEdit::textEdited, this, [this] { OnPrefixEdited(id_input_prefix); });
    // The whole input list is rebuilt because the prefix decides both which files match and where
    // their number starts.
    connect(dlg_item_as<QLineEdit>(this, id_input_prefix), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (dlg_item_checked(this, id_same_prefix))
            set_dlg_item_text(this, id_output_prefix, text);
        RefreshInputList();
    });
    connect(dlg_item_as<QLineEdit>(this, id_output_prefix), &QLineEdit::textEdited, this,
            [this] { OnPrefixEdited(id_output_prefix); });
    connect(dlg_item_as<QLineEdit>(this, id_output_prefix), &QLineEdit::textChanged, this, [this] { RefreshOutputList(); });
    // Ticking the box overwrites the output folder's text; unticking it leaves that text as a
    // starting point. The output names do not contain the folder, so they need no refresh here.
    connect(dlg_item_as<QAbstractButton>(this, id_same_folder), &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            set_dlg_item_text(this, id_output_folder, InputFolder());
        UpdateEnabling();
    });
    connect(dlg_item_as<QAbstractButton>(this, id_same_prefix), &QAbstractButton::toggled, this, [this](bool on) {
        if (on)
            set_dlg_item_text(this, id_output_prefix, dlg_item_text(this, id_input_prefix));
        UpdateEnabling();
        RefreshOutputList();
    });
    for (int id : {int(id_remove_gaps), int(id_leading_zeros), int(id_auto_digits)})
        connect(dlg_item_as<QAbstractButton>(this, id), &QAbstractButton::toggled, this, [this] {
            UpdateEnabling();
            RefreshOutputList();
        });
    connect(first, &QSpinBox::valueChanged, this, [this] { RefreshOutputList(); });
    connect(digits, &QSpinBox::valueChanged, this, [this] { RefreshOutputList(); });
    // Clearing or filling the input list can itself change the selection. The flag keeps such
    // changes from building outputs, or showing the extension warning, in the middle of a refresh.
    connect(InputList(), &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!m_refreshing)
            OnSelectionMade();
    });
    connect(dlg_item_as<QAbstractButton>(this, id_browse_input), &QAbstractButton::clicked, this, [this] { OnBrowseInput(); });
    connect(dlg_item_as<QAbstractButton>(this, id_browse_output), &QAbstractButton::clicked, this, [this] { OnBrowseOutput(); });
    connect(dlg_item_as<QAbstractButton>(this, id_copy), &QAbstractButton::clicked, this, [this] { OnCopy(); });
    connect(dlg_item_as<QAbstractButton>(this, id_move), &QAbstractButton::clicked, this, [this] { OnMove(); });
    connect(dlg_item_as<QAbstractButton>(this, id_delete), &QAbstractButton::clicked, this, [this] { OnDelete(); });
    connect(dlg_item_as<QAbstractButton>(this, id_exit), &QAbstractButton::clicked, this, &QDialog::reject);
    // The defaults were set before the toggle handlers existed, so the enabling has to be brought
    // in line once by hand.
    UpdateEnabling();
    ApplyControlColors();
    RefreshInputList();
}

BLOCK_FILE_UTILITY_DLG::~BLOCK_FILE_UTILITY_DLG() = default;

QTreeWidget* BLOCK_FILE_UTILITY_DLG::InputList() const
{
    return dlg_item_as<QTreeWidget>(this, id_input_list);
}

QTreeWidget* BLOCK_FILE_UTILITY_DLG::OutputList() const
{
    return dlg_item_as<QTreeWidget>(this, id_output_list);
}

// All names in the list from top to bottom, whether selected or not.
QStringList BLOCK_FILE_UTILITY_DLG::InputNames() const
{
    QStringList names;
    for (int row = 0; row < InputList()->topLevelItemCount(); ++row)
        names << InputList()->topLevelItem(row)->text(0);
    return names;
}

// The new names in the order of the selected input rows, which SelectedPairs relies on to match
// them by index.
QStringList BLOCK_FILE_UTILITY_DLG::OutputNames() const
{
    QStringList names;
    for (int row = 0; row < OutputList()->topLevelItemCount(); ++row)
        names << OutputList()->topLevelItem(row)->text(0);
    return names;
}

QString BLOCK_FILE_UTILITY_DLG::InputFolder() const
{
    QString folder = dlg_item_text(this, id_input_folder);
    // Paths are built by adding a slash and a name, so trailing slashes go: "/data//" becomes
    // "/data". The size test keeps the root "/" from becoming empty, which RefreshInputList would
    // take as no folder.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString BLOCK_FILE_UTILITY_DLG::OutputFolder() const
{
    // While the box is ticked the output edit is not read at all, so its text cannot send files
    // elsewhere.
    if (dlg_item_checked(this, id_same_folder))
        return InputFolder();
    QString folder = dlg_item_text(this, id_output_folder);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

// Greys out what the check boxes make irrelevant. The digit count is open only with leading zeros
// on and Auto off, and Auto itself only with leading zeros on.
void BLOCK_FILE_UTILITY_DLG::UpdateEnabling()
{
    const bool same_folder = dlg_item_checked(this, id_same_folder);
    dlg_item(this, id_output_folder)->setEnabled(!same_folder);
    dlg_item(this, id_browse_output)->setEnabled(!same_folder);
    dlg_item(this, id_output_prefix)->setEnabled(!dlg_item_checked(this, id_same_prefix));
    const bool zeros = dlg_item_checked(this, id_leading_zeros);
    dlg_item(this, id_auto_digits)->setEnabled(zeros);
    dlg_item(this, id_digits)->setEnabled(zeros && !dlg_item_checked(this, id_auto_digits));
}

void BLOCK_FILE_UTILITY_DLG::OnPrefixEdited(int id)
{
    QLineEdit* edit = dlg_item_as<QLineEdit>(this, id);
    static const QString illegal = QStringLiteral("\"*+,/:<>?\\|");
    QString text = edit->text();
    bool dropped = false;
    // Going from the end to the start means a removal shifts only characters already looked at, so
    // none is skipped.
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (illegal.contains(text[i])) {
            text.remove(i, 1);
            dropped = true;
        }
    if (!dropped)
        return;
    // setText moves the cursor to the end, so its place is worked out first. With "ab?" typed and
    // the cursor at 3, it returns to 2, behind the "b". The bounds keep it inside the shortened
    // text.
    const int cursor = std::max(0, edit->cursorPosition() - 1);
    edit->setText(text);
    edit->setCursorPosition(std::min(cursor, int(text.size())));
    block_ask(QStringLiteral("Illegal character"), MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
}

// Rebuilds the block from disk. The rows are made anew, so the selection is lost and the output
// list ends up empty until something is selected again.
void BLOCK_FILE_UTILITY_DLG::RefreshInputList()
{
    m_refreshing = true;
    InputList()->clear();
    OutputList()->clear();
    const QString prefix = dlg_item_text(this, id_input_prefix);
    const auto* extension = dlg_item_as<QComboBox>(this, id_extension);
    // Prefix "shot" with "*.kvo" gives "shot*.kvo". The match ignores case, so "SHOT3.KVO" belongs
    // to the same block.
    const QString pattern = prefix + (extension ? extension->currentText() : QStringLiteral("*.*"));
    struct ENTRY {
        QString name;
        int64_t number;
    };
    std::vector<ENTRY> block;
    const QString folder = InputFolder();
    if (!folder.isEmpty()) {
        for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString name = entry.fileName();
            // A name no longer than the prefix has no room for a number and is passed over before
            // the pattern is tried.
            if (name.size() <= prefix.size() || !wildcard_match_nocase(pattern, name))
                continue;
            const qsizetype end = block_digits_end(name, prefix.size());
            // Numbers of more than 18 digits are no numbers of a block.
            if (end == prefix.size() || end - prefix.size() > 18)
                continue;
            // Eighteen digits stay below the 64-bit limit of about 9.2 x 10^18, so the conversion
            // cannot overflow. "shot012.kvo" after the prefix "shot" gives 12.
            block.push_back({name, name.mid(prefix.size(), end - prefix.size()).toLongLong()});
        }
    }
    // Sorting by value puts 2 before 10, which name order would not. Files of equal number, such
    // as "a07" and "a7", keep the name order the folder listing gave them.
    std::stable_sort(block.begin(), block.end(), [](const ENTRY& a, const ENTRY& b) { return a.number < b.number; });
    for (const ENTRY& entry : block) {
        auto* item = new QTreeWidgetItem(InputList(), {entry.name});
        // The parsed number stays with the row, so RefreshOutputList need not read it out of the
        // name again.
        item->setData(0, block_number_role, qlonglong(entry.number));
    }
    m_refreshing = false;
    RefreshOutputList();
}

// Works out the new name of each selected file and returns false when their extensions differ.
// Only OnSelectionMade uses the result; the option handlers ignore it, so changing a number does
// not repeat the warning. An empty selection counts as all the same.
bool BLOCK_FILE_UTILITY_DLG::RefreshOutputList()
{
    OutputList()->clear();
    std::vector<QTreeWidgetItem*> selected;
    // The rows are walked from the top, so the order is the list's and not that in which the
    // operator clicked. SelectedInputPaths walks them the same way.
    for (int row = 0; row < InputList()->topLevelItemCount(); ++row)
        if (InputList()->topLevelItem(row)->isSelected())
            selected.push_back(InputList()->topLevelItem(row));
    if (selected.empty())
        return true;
    const int prefix_length = int(dlg_item_text(this, id_input_prefix).size());
    const QString prefix =
        dlg_item_checked(this, id_same_prefix) ? dlg_item_text(this, id_input_prefix) : dlg_item_text(this, id_output_prefix);
    const int64_t first_number = dlg_item_as<QSpinBox>(this, id_first_number)->value();
    const bool remove_gaps = dlg_item_checked(this, id_remove_gaps);
    // Shifts the block so that its first selected file gets the first number. Inputs 5, 7 and 8
    // with first number 1 have offset -4 and become 1, 3 and 4; with gaps removed they become 1, 2
    // and 3. As the list is sorted, no result falls below the first number.
    const int64_t offset = first_number - selected.front()->data(0, block_number_role).toLongLong();
    int width = 0;
    if (dlg_item_checked(this, id_leading_zeros)) {
        if (dlg_item_checked(this, id_auto_digits)) {
            // Auto takes the width of the largest number given out. Without gaps, three files from
            // 98 end at 100, so the width is 3 and the first is written 098.
            int64_t largest = first_number + int64_t(selected.size()) - 1;
            if (!remove_gaps) {
                largest = first_number;
                // With gaps kept the largest number depends on the inputs: 5 and 120 starting at 1
                // become 1 and 116, so the width is 3 although there are just two files.
                for (const QTreeWidgetItem* item : selected)
                    largest = std::max<int64_t>(largest, item->data(0, block_number_role).toLongLong() + offset);
            }
            width = block_digit_count(largest);
        } else {
            width = dlg_item_as<QSpinBox>(this, id_digits)->value();
        }
    }
    const QString first_extension = block_extension(selected.front()->text(0));
    bool same = true;
    int64_t number = first_number;
    for (size_t i = 0; i < selected.size(); ++i) {
        const QString name = selected[i]->text(0);
        const int64_t input = selected[i]->data(0, block_number_role).toLongLong();
        if (i > 0) {
            number = remove_gaps ? number + 1 : input + offset;
            // Case is ignored, so ".KVO" and ".kvo" count as one extension. A difference only
            // changes the return value; the file still gets its output name.
            if (block_extension(name).compare(first_extension, Qt::CaseInsensitive) != 0)
                same = false;
        }
        // Only the prefix and the number change. The suffix and the extension come from each
        // file's own name, so a mixed selection keeps its different extensions.
        auto* item = new QTreeWidgetItem(
            OutputList(), {block_output_name(prefix, number, width, block_suffix(name, prefix_length), block_extension(name))});
        item->setData(0, block_number_role, qlonglong(input));
    }
    return same;
}

// Warns about mixed extensions but blocks nothing: the output names are already in the list and
// can be used.
void BLOCK_FILE_UTILITY_DLG::OnSelectionMade()
{
    if (!RefreshOutputList())
        block_ask(QStringLiteral("Warning - Not all files had the same extension!"), MB_BUTTONS_OK,
                  MB_ICON_EXCLAMATION);
}

QStringList BLOCK_FILE_UTILITY_DLG::SelectedInputPaths() const
{
    QStringList paths;
    for (int row = 0; row < InputList()->topLevelItemCount(); ++row)
        if (InputList()->topLevelItem(row)->isSelected())
            paths << InputFolder() + QLatin1Char('/') + InputList()->topLevelItem(row)->text(0);
    return paths;
}

// Joins inputs and outputs by position. This holds because both follow the selected rows from the
// top and the outputs are rebuilt at each selection change. The loop ends with the shorter list,
// so an index is never out of range.
std::vector<BLOCK_FILE_UTILITY_DLG::PAIR> BLOCK_FILE_UTILITY_DLG::SelectedPairs() const
{
    const QStringList sources = SelectedInputPaths();
    const QStringList outputs = OutputNames();
    std::vector<PAIR> pairs;
    for (qsizetype i = 0; i < sources.size() && i < outputs.size(); ++i)
        pairs.push_back({sources[i], OutputFolder() + QLatin1Char('/') + outputs[i]});
    return pairs;
}

// Turns the selection into the pairs that may really be carried out: unchanged names are dropped,
// clashes refused, the operator asked once for the whole job and then for existing targets as
// needed. An empty result means there is nothing to do, whether by refusal, by cancelling or by
// lack of files, and the callers then touch no file.
std::vector<BLOCK_FILE_UTILITY_DLG::PAIR> BLOCK_FILE_UTILITY_DLG::PlanPairs(bool move)
{
    std::vector<PAIR> pairs;
    for (const PAIR& pair : SelectedPairs()) {
        // Absolute paths on both sides let the later steps compare sources and targets as plain
        // text, above all when asking whether a target is itself about to move away.
        const QString from = QFileInfo(pair.from).absoluteFilePath();
        const QString to = QFileInfo(pair.to).absoluteFilePath();
        // A file that keeps its name is neither copied nor moved; it stays where it is.
        if (to != from)
            pairs.push_back({from, to});
    }
    if (pairs.empty())
        return pairs;

    // Two inputs given one output name: one of them would be lost. Refused before anything
    // moves, naming the inputs.
    std::map<QString, QStringList> inputs_of;
    // Two inputs can share a number: "a07.kvo" and "a7.kvo" with gaps kept and first number 1 both
    // become "a1.kvo". Grouping by target brings them together.
    for (const PAIR& pair : pairs)
        inputs_of[pair.to] << QFileInfo(pair.from).fileName();
    QStringList twice;
    for (const auto& [to, inputs] : inputs_of)
        if (inputs.size() > 1)
            twice << QStringLiteral("'%1' would all become '%2'")
                         .arg(inputs.join(QStringLiteral("', '")), QFileInfo(to).fileName());
    if (!twice.isEmpty()) {
        log_write(QStringLiteral("Block File Utility: nothing was %1: %2\n")
                      .arg(move ? QStringLiteral("moved") : QStringLiteral("copied"), twice.join(QStringLiteral("; "))));
        block_ask(QStringLiteral("These input files would get the same output name:\n\n") + twice.join(u'\n') +
                      (move ? QStringLiteral("\n\nNothing was moved.") : QStringLiteral("\n\nNothing was copied.")),
                  MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
        return {};
    }

    // A move within one folder only changes names, so the question then speaks of renaming. The
    // folders are compared as absolute paths.
    const QString question = !move ? QStringLiteral("You are about to copy the selected input files.")
        : QFileInfo(OutputFolder()).absoluteFilePath() == QFileInfo(InputFolder()).absoluteFilePath()
        ? QStringLiteral("You are about to rename the selected input files.")
        : QStringLiteral("You are about to move the selected input files.");
    if (block_ask(question + QStringLiteral("\nPress OK to continue or Cancel to abort"), MB_BUTTONS_OKCANCEL,
                  MB_ICON_QUESTION) != MB_ANSWER_OK)
        return {};

    // A target that exists is only free when its file is one of the selection that moves
    // away. Any other (a file not selected, an input a copy keeps, an input whose own pair
    // was dropped) is asked about, No by default; a dropped pair keeps its input in place,
    // which may make another target an existing one: asked until nothing changes.
    std::vector<bool> kept(pairs.size(), true);
    // Remembers the targets the operator agreed to replace, so a later pass of the loop does not
    // ask about them again.
    std::set<QString> replace;
    std::set<QString> keep;
    // Take a1 to a2, a2 to a3 and a3 to a4, where an unselected a4 exists. If a4 is kept, a3 stays
    // in place, and the next pass must ask about a3 as the target of a2. The loop ends because
    // every repeated pass has dropped at least one pair.
    for (bool changed = true; changed;) {
        changed = false;
        std::set<QString> moving_away;
        if (move)
            for (size_t i = 0; i < pairs.size(); ++i)
                if (kept[i])
                    moving_away.insert(pairs[i].from);
        for (size_t i = 0; i < pairs.size(); ++i) {
            const QString& to = pairs[i].to;
            if (!kept[i] || replace.count(to) || moving_away.count(to) || !QFileInfo::exists(to))
                continue;
            if (keep.count(to) || !block_may_replace(to)) {
                keep.insert(to);
                kept[i] = false;
                changed = true;
            } else {
                replace.insert(to);
            }
        }
    }
    std::vector<PAIR> planned;
    // The replace mark is set only for targets the operator agreed to. PlaceFile puts an existing
    // file aside for no other pair.
    for (size_t i = 0; i < pairs.size(); ++i)
        if (kept[i])
            planned.push_back({pairs[i].from, pairs[i].to, replace.count(pairs[i].to) > 0});
    return planned;
}

// Gives a finished temporary file its final name. On false the temporary is left where it was, and
// the caller must delete it or move it back.
bool BLOCK_FILE_UTILITY_DLG::PlaceFile(const QString& temporary, const PAIR& pair, int* error)
{
    // The file the operator agreed to replace waits under a name of its own until the new
    // one stands; the new one takes its name only where that name is free.
    QString displaced;
    // The target may have gone since the question was asked; then there is nothing to put aside
    // and the plain rename is enough.
    if (pair.replace && QFileInfo::exists(pair.to)) {
        displaced = block_temporary_name(QFileInfo(pair.to).path(), QFileInfo(pair.to).fileName(), error);
        // Removing the scratch file first frees its name for the rename. If a step fails here the
        // target has not been moved, so returning at once leaves it under its own name.
        if (displaced.isEmpty() || !remove_file(displaced, error) || !rename_file_no_replace(pair.to, displaced, error))
            return false;
    }
    if (rename_file_no_replace(temporary, pair.to, error)) {
        // The old file is deleted only now that the new one has its name; until this point it
        // could still be put back.
        if (!displaced.isEmpty())
            remove_file(displaced);
        return true;
    }
    // Puts the old file back under its name. No error pointer is passed, so the caller still sees
    // why the new file could not be placed.
    if (!displaced.isEmpty())
        rename_file_no_replace(displaced, pair.to);
    return false;
}

void BLOCK_FILE_UTILITY_DLG::OnCopy()
{
    const std::vector<PAIR> pairs = PlanPairs(false);
    // Every source is read into a file of its own beside its target before any target is
    // written: a block copied onto itself shifted reads each input as it was.
    QStringList failed;
    // Holds only the sources whose copy succeeded, so one unreadable file does not stop the
    // others.
    std::vector<std::pair<QString, PAIR>> placed;
    for (const PAIR& pair : pairs) {
        int error = 0;
        QString reason;
        // The temporary name lies in the target's folder, so the last step is a rename there and
        // not a second copy.
        const QString temporary =
            block_temporary_name(QFileInfo(pair.to).path(), QFileInfo(pair.to).fileName(), &error);
        if (temporary.isEmpty() || !remove_file(temporary, &error) || !copy_file(pair.from, temporary, &reason)) {
            // A copy that broke off may have left part of a file, which is cleared away before the
            // failure is noted.
            if (!temporary.isEmpty())
                remove_file(temporary);
            // copy_file explains itself in words, while the steps before it leave an error number;
            // whichever is there is reported.
            failed << block_failure(pair.from, pair.to, reason.isEmpty() ? system_error_text(error) : reason);
            continue;
        }
        placed.emplace_back(temporary, pair);
    }
    for (const auto& [temporary, pair] : placed) {
        int error = 0;
        if (!PlaceFile(temporary, pair, &error)) {
            remove_file(temporary);
            failed << block_failure(pair.from, pair.to, system_error_text(error));
        }
    }
    if (!failed.isEmpty())
        block_ask(QStringLiteral("These files could not be copied:\n\n") + failed.join(u'\n'), MB_BUTTONS_OK,
                  MB_ICON_EXCLAMATION);
    // With no pairs nothing changed on disk, and skipping the refresh keeps the operator's
    // selection after a cancel.
    if (!pairs.empty())
        RefreshInputList();
}

void BLOCK_FILE_UTILITY_DLG::OnMove()
{
    const std::vector<PAIR> pairs = PlanPairs(true);
    // First every file moves away to a name of its own beside its target, then each takes
    // its new name: no file is replaced that was not moved away first, whatever the order
    // of the numbers. Where a rename cannot reach (another file system) the file is copied
    // there and checked instead, and its original goes only once the copy has its name.
    struct STAGED {
        QString temporary;
        PAIR pair;
        MOVED_COPY copy;   // made when the original stays until the copy stands
    };
    QStringList failed;
    std::vector<STAGED> staged;
    for (const PAIR& pair : pairs) {
        int error = 0;
        const QString temporary =
            block_temporary_name(QFileInfo(pair.to).path(), QFileInfo(pair.to).fileName(), &error);
        if (temporary.isEmpty() || !remove_file(temporary, &error)) {
            failed << block_failure(pair.from, pair.to, system_error_text(error));
            continue;
        }
        // Stages the file by renaming it. From here on its old name is free, so with a1 to a2 and
        // a2 to a3 the first can take a2 once both are staged.
        if (rename_file_no_replace(pair.from, temporary, &error)) {
            staged.push_back({temporary, pair, {}});
            continue;
        }
        // Only EXDEV, a rename across file systems, is answered with a copy. Any other error
        // leaves this file where it is and goes into the list of failures.
        if (error != EXDEV) {
            failed << block_failure(pair.from, pair.to, system_error_text(error));
            continue;
        }
        MOVED_COPY copy = copy_for_move(pair.from, pair.to);
        if (!copy.IsMade()) {
            failed << block_failure(pair.from, pair.to, copy.error);
            continue;
        }
        // The copy's own scratch name is staged here, as the name made above was not used. The
        // copy record marks that the original still stands at its old place.
        staged.push_back({copy.scratch, pair, copy});
    }
    for (const STAGED& file : staged) {
        const PAIR& pair = file.pair;
        int error = 0;
        const bool placed = PlaceFile(file.temporary, pair, &error);
        // For a copied file the original is still in place, so a failed placing only needs the
        // scratch copy removed. If the placing worked but the original cannot be removed, both
        // files exist, and the message says so.
        if (file.copy.IsMade()) {
            QString reason;
            if (!placed) {
                remove_file(file.temporary);
                failed << block_failure(pair.from, pair.to, system_error_text(error));
            } else if (!remove_moved_original(pair.from, file.copy, &reason)) {
                failed << QStringLiteral("'%1' (copied to '%2', the original kept): %3").arg(pair.from, pair.to, reason);
            }
            continue;
        }
        if (placed)
            continue;
        // Back to its own name where that is still free.
        if (!rename_file_no_replace(file.temporary, pair.from))
            failed << QStringLiteral("'%1' (kept as '%2'): %3").arg(pair.from, file.temporary, system_error_text(error));
        else
            failed << block_failure(pair.from, pair.to, system_error_text(error));
    }
    if (!failed.isEmpty())
        block_ask(QStringLiteral("These files could not be moved:\n\n") + failed.join(u'\n'), MB_BUTTONS_OK,
                  MB_ICON_EXCLAMATION);
    if (!pairs.empty())
        RefreshInputList();
}

// Deletes the selected files themselves; the output list plays no part. With nothing selected it
// returns without a question.
void BLOCK_FILE_UTILITY_DLG::OnDelete()
{
    const QStringList paths = SelectedInputPaths();
    if (paths.isEmpty())
        return;
    if (block_ask(QStringLiteral("You are about to delete the selected input files.\nPress OK to continue or Cancel to abort"),
                  MB_BUTTONS_OKCANCEL, MB_ICON_QUESTION) != MB_ANSWER_OK)
        return;
    QStringList failed;
    // A failure is noted and the loop goes on, so one locked file does not keep the rest.
    for (const QString& path : paths)
        if (!remove_file(path))
            failed << path;
    if (!failed.isEmpty())
        block_ask(QStringLiteral("These files could not be deleted:\n\n") + failed.join(u'\n'), MB_BUTTONS_OK,
                  MB_ICON_EXCLAMATION);
    // The list is read again even after failures, so it shows what is really left in the folder.
    RefreshInputList();
}

void BLOCK_FILE_UTILITY_DLG::OnBrowseInput()
{
    const QString start = InputFolder();
    const QString chosen = block_choose_folder(this, QStringLiteral("Select Source Folder"), start);
    // Choosing the folder already shown is ignored, which keeps the list and its selection. Both
    // sides are without trailing slashes, so the comparison is fair.
    if (chosen.isEmpty() || QDir::cleanPath(chosen) == start)
        return;
    // The edit's own change copies it to the output folder and lists it.
    set_dlg_item_text(this, id_input_folder, QDir::cleanPath(chosen));
}

// The edit is the only thing to change: the output names do not depend on the folder, and
// OutputFolder reads the edit when pairs are made.
void BLOCK_FILE_UTILITY_DLG::OnBrowseOutput()
{
    const QString chosen = block_choose_folder(this, QStringLiteral("Select Target Folder"), OutputFolder());
    if (!chosen.isEmpty())
        set_dlg_item_text(this, id_output_folder, QDir::cleanPath(chosen));
}

// Makes a new dialog for each run, so no selection or option carries over. It is built before the
// checks because the hook needs the dialog itself and the log line needs its title.
void run_block_file_utility()
{
    BLOCK_FILE_UTILITY_DLG dialog;
    if (g_block_hooks.run_modal) {
        g_block_hooks.run_modal(dialog);
        return;
    }
    if (!questions_reach_a_person()) {
        log_write(QStringLiteral("The dialog \"%1\" was not shown: nobody can answer it\n").arg(dialog.windowTitle()));
        return;
    }
    dialog.exec();
}

// Only stores the function that opens the dialog in the frame's table of file tools; nothing is
// built or shown until that entry is called.
void register_block_file_utility()
{
    frame_file_tools().block_file_utility = [] { run_block_file_utility(); };
}
