/*
 * Opens a modal form with one field for each parameter of a command, turns the entries into a line
 * of the command language and runs it. command_dialog_show finds the command by name, and
 * command_dialog_run builds the dialog, whose constructor places, creates and fills the fields.
 * Each parameter's dialog_value is the shared state: Show fills a widget from it, Read stores the
 * widget back, and the command text is built from it, so reading must come before building. After
 * a run, g_watch lets the idle hook spot a new error and reopen the dialog on the parameter to
 * blame.
 */
#include "shell/command_bar/command_dialog.h"

#include "core/errors.h"
#include "core/int_rect.h"
#include "core/log_file.h"
#include "core/world_coords.h"
#include "klang/call_args.h"
#include "klang/command_dialog_text.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/command_bar/command_bar.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/file_list_edit.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/shell_registrations.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace
{
// The empty page template, in dialog units.
constexpr int page_width_units = 354;
constexpr int page_height_units = 200;
// The running rectangles (left, top, right, bottom) of the two columns.
constexpr int column_entry[2][4] = {{10, 10, 160, 30}, {285, 10, 435, 30}};
// Each label starts 4 below its entry (the entry ends at 30, the label begins at 34). Both
// rectangles are moved by equal steps, so that gap holds on every row.
constexpr int column_label[2][4] = {{10, 34, 250, 80}, {285, 34, 525, 80}};
// An entry with its label covers 70, from 10 to 80, so a step of 79 leaves 9 free before the next
// row.
constexpr int row_step = 79;
constexpr int skip_step = 78;
constexpr int skip_room = 70;
// A number or file field leaves this much room on its right for its spin button.
constexpr int spin_room = 51;
constexpr int spin_gap = 5;

// The tables hold right and bottom edges that lie just outside the rectangle, while QRect's
// two-point form counts its corner as inside, hence the -1. {10, 10, 160, 30} becomes 150 wide and
// 20 high.
QRect rect_of(const int r[4])
{
    return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
}

// Shared by all dialogs; a run_modal set here takes the place of QDialog::exec in
// command_dialog_run.
COMMAND_DIALOG_HOOKS g_hooks;

// The error of a command the dialog ran: the record as it stood before it ran, and the
// command, to open its dialog again on the parameter that was wrong.
struct ERROR_WATCH {
    bool watching = false;
    QString message;
    uint32_t position = 0;
    QString command;   // by name: the command may be gone when the error comes
};
// There is one watch only: a new run overwrites the previous one, so an error is matched against
// the command run last from a dialog.
ERROR_WATCH g_watch;

void set_item_id(QWidget* widget, int id)
{
    set_dlg_item_id(widget, id);
}

// Empty for a null parameter or one without a table row, layout or page name; MakePages then looks
// at the page's next slot and finally falls back to a page number.
QString param_title(const KPARAM* param)
{
    const PARAM_DIALOG_LAYOUT* layout = param && param->row ? param->row->dialog_layout : nullptr;
    return layout ? layout->page_name : QString();
}

// Gives a null QRect when the object is missing or is not a KBOX, which callers read as "no box
// given". A box of four zeros also comes out null and counts as not given.
QRect box_rect(const KOBJ* box)
{
    if (!box || box->GetKClass() != &KBOX::kclass_KBOX)
        return QRect();
    const INT_RECT& r = static_cast<const KBOX*>(box)->rect;
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// Converting a double outside the int32 range is undefined in C++, so the limits are tested first:
// 3e9 gives 2147483647, while -12.7 gives -12. NaN would pass both tests; Read keeps it out with
// isfinite.
int32_t truncated(double value)
{
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(value));
}

void note_not_shown(const QString& name)
{
    const QString text =
        QStringLiteral("The command dialog of '%1' was not opened: nobody is there to fill it in").arg(name);
    presenter().ShowStatus(text);
    log_line(text);
}

// The parameter of the watched command that the error blames: the one the error record
// names, else the last written value at or before the error's position.
int blamed_param(KCOMMAND* command, const K_ERROR_RECORD& record)
{
    // With values written at positions 6 and 14 and an error at 10, the parameter at 6 is blamed.
    // A pos of 0 counts as not written, equal positions go to the later parameter, and with no
    // match at all the first parameter is taken. A parameter named by the record wins at once,
    // whatever the positions say.
    int by_position = 0;
    uint32_t best = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        if (record.param == static_cast<KOBJ*>(param))
            return param->Index();
        const uint32_t pos = param->dialog_value.pos;
        if (pos && pos <= record.position && pos >= best) {
            best = pos;
            by_position = param->Index();
        }
    }
    return by_position;
}

void show_pending_dialog_error()
{
    if (!g_watch.watching)
        return;
    const K_ERROR_RECORD& record = k_error_record();
    // An unchanged record means that nothing new has been reported, so the watch stays on for a
    // later idle pass.
    if (record.message == g_watch.message && record.position == g_watch.position)
        return;
    // Cleared before the dialog opens, because OK in that dialog starts a watch of its own, which
    // clearing afterwards would wipe out. It also keeps one error from opening the dialog twice.
    g_watch.watching = false;
    if (!record.show_location || record.mode != PGM_COMMAND_DIALOG)
        return;
    // Looked up again by name, first among the known commands and then through the macro file
    // hook, the same order as in command_dialog_show. If neither finds it, the error opens no
    // dialog.
    KCOMMAND* command = find_command(g_watch.command);
    if (!command && kparam_hooks().macro_file_command)
        command = kparam_hooks().macro_file_command(g_watch.command);
    if (command)
        command_dialog_run(command, blamed_param(command, record));
}

void run_dialog_text(KCOMMAND* command, const QString& text, bool in_command_bar)
{
    // Two forms of the text are in use: the recorder gets it as built, while the command bar and
    // the compiler get the plain form.
    const QString plain = command_dialog_plain_text(text);
    if (!(command->RowFlags() & CMD_NO_LEARN))
        learn_text(text, false);
    if (!in_command_bar)
        if (COMMAND_BAR* bar = get_command_bar())
            bar->SetCommandText(plain);
    // The record is a live reference, so its message and position are copied before compiling.
    // Taken any later, a compile error would already be in the copy and would not show up as a
    // change.
    const K_ERROR_RECORD& record = k_error_record();
    g_watch.watching = true;
    g_watch.message = record.message;
    g_watch.position = record.position;
    g_watch.command = command->Name();
    // The frame is held so that it still exists when the catch block unwinds to it, dropping
    // frames that the failed line left above it.
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    try {
        // Compiled now and run by the macro player, as a line of the command bar is.
        compile_command(plain, PGM_COMMAND_DIALOG);
        if (MAIN_FRAME* frame = get_main_frame())
            frame->ForceIdle();
    } catch (const DIVUD_EXCEPTION& error) {
        kframe_pop_to(caller);
        report_divud_exception(&error);
    }
}

// clang-format off
const PARAMETER_TABLE_ENTRY prompt_params[] = {
    {u"command", u"Command to enter the parameters of", PT_TEXT | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// clang-format on

void glue_prompt(KVAL* cells, int list_count)
{
    // Undefined cells are left out and the others are joined with single spaces, so the words of
    // the prompt line reach command_dialog_show as one text, just as the bar's Prompt button sends
    // it.
    QStringList words;
    for (int i = 0; i < list_count; ++i)
        if (cells[i].type != KT::UNDEF)
            words << k_text(cells[i]);
    command_dialog_show(words.join(u' '));
}

// clang-format off
COMMAND_TABLE_ENTRY prompt_rows[] = {
    {u"prompt", u"Call up a dialog box for entering parameters for this command", glue_prompt,
     k_implementation(command_dialog_show), prompt_params, uint16_t(CMD_NO_LEARN | CMD_OWN_RESULT | CMD_LIST_POSITIONAL), 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
} // namespace

// ---- layout ---------------------------------------------------------------------------------

std::vector<DIALOG_SLOT_PLACE> layout_command_dialog(const std::vector<DIALOG_SLOT_REQUEST>& requests, int usable_height)
{
    // Returns exactly one place per request, in the same order; the constructor pairs them with
    // its slots by index. Page numbers never go down along the list.
    std::vector<DIALOG_SLOT_PLACE> places;
    int page = 0;
    int column = 0;
    QRect entry = rect_of(column_entry[0]);
    QRect label = rect_of(column_label[0]);
    auto top_of = [&](int new_column) {
        column = new_column;
        entry = rect_of(column_entry[column]);
        label = rect_of(column_label[column]);
    };
    auto skip_row = [&] {
        // A skip happens only while there is room for it and is otherwise dropped without changing
        // column. With a usable height of 240, an entry ending at 30 moves on, as 30 + 70 is under
        // 240; one ending at 188 stays, as 258 is not.
        if (entry.bottom() + 1 + skip_room < usable_height) {
            entry.translate(0, skip_step);
            label.translate(0, skip_step);
        }
    };
    for (const DIALOG_SLOT_REQUEST& slot : requests) {
        // The constructor passes the whole type flags of the parameter, so only the position bits
        // are kept here.
        const uint32_t position = slot.position & PAR_POS_MASK;
        // The order of these tests matters. A new-column flag counts only in the first column; in
        // the second it falls through to the other tests. The skip of two must be compared on all
        // its bits and come before the new-page test, which would also match it.
        if ((position & PAR_POS_NEW_COLUMN) && column == 0) {
            top_of(1);
        } else if ((position & PAR_POS_SKIP_TWO) == PAR_POS_SKIP_TWO) {
            // Two rows, as its help says; the page bit it carries does not start a page.
            skip_row();
            skip_row();
        } else if (position & PAR_POS_NEW_PAGE) {
            ++page;
            top_of(0);
        } else if (position & PAR_POS_SKIP_ONE) {
            skip_row();
        }
        DIALOG_SLOT_PLACE place;
        place.page = page;
        // A slot with its own boxes uses them as they are and leaves the running rectangles alone,
        // so it takes up no row. Its position flags have already been applied and still affect the
        // slots after it.
        if (slot.boxed) {
            place.label = slot.prompt_box;
            place.entry = slot.data_box;
            places.push_back(place);
            continue;
        }
        place.label = label;
        place.entry = entry;
        places.push_back(place);
        entry.translate(0, row_step);
        label.translate(0, row_step);
        // Tests whether the next row would fit. With a usable height of 240, the label bottoms run
        // 80, 159, 238; the next would be 317, so three rows fill a column and the fourth slot
        // goes to the second column, or from there to a new page. A bottom equal to the height
        // counts as not fitting.
        if (label.bottom() + 1 >= usable_height) {
            if (column == 0) {
                top_of(1);
            } else {
                ++page;
                top_of(0);
            }
        }
    }
    return places;
}

QRect command_dialog_rect(int left, int top, int right, int bottom)
{
    const int width = right - left;
    const int height = bottom - top;
    // The corner is moved onto a 1024 by 768 area first and the size is then applied from there,
    // so -50 to 250 becomes 0 to 300. Going over the far edge cuts the size instead: 900 to 1300
    // becomes 900 to 1024. The 100 is a lower limit for the right and bottom edges, not for the
    // size.
    const int new_left = std::clamp(left, 0, 1024);
    const int new_top = std::clamp(top, 0, 768);
    const int new_bottom = std::min(std::max(new_top + height, 100), 768);
    const int new_right = std::min(std::max(new_left + width, 100), 1024);
    return QRect(QPoint(new_left, new_top), QPoint(new_right - 1, new_bottom - 1));
}

// ---- the sheet ------------------------------------------------------------------------------

COMMAND_DIALOG_PAGE::COMMAND_DIALOG_PAGE(int index, const QString& title, QWidget* parent)
    : QWidget(parent), m_index(index), m_title(title)
{
}

COMMAND_DIALOG::COMMAND_DIALOG(KCOMMAND* command, int first_param, QWidget* parent)
    : QDialog(parent), m_command(command), m_hold(command), m_first(std::max(0, first_param))
{
    setWindowTitle(QStringLiteral("Preferences"));
    // box_rect returns inclusive corners, so 1 is added to get back the outer edges that
    // command_dialog_rect expects. Without a box m_rect stays empty, and the page template gives
    // the size below.
    if (const QRect box = box_rect(command->prompt_box.get()); !box.isNull())
        m_rect = command_dialog_rect(box.left(), box.top(), box.right() + 1, box.bottom() + 1);

    // Dialog units as the dialog's font gives them.
    const QFontMetrics metrics(font());
    // A horizontal unit is a quarter of the average character width and a vertical one an eighth
    // of the font height. With a font of 8 by 16 the page is 708 by 400, which leaves 340 usable:
    // four rows in a column. The lower limit of 1 keeps the page from shrinking to nothing.
    const int base_width = std::max(1, metrics.averageCharWidth());
    const int base_height = std::max(1, metrics.height());
    const QSize page_size(page_width_units * base_width / 4, page_height_units * base_height / 8);
    const int usable = (m_rect.isEmpty() ? page_size.height() : m_rect.height()) - 60;

    std::vector<DIALOG_SLOT_REQUEST> requests;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        SLOT slot;
        slot.param = param;
        slot.kind = dialog_field_kind(param);
        m_slots.push_back(slot);
        DIALOG_SLOT_REQUEST request;
        request.position = param->TypeFlags();
        if (const PARAM_DIALOG_LAYOUT* layout = param->row ? param->row->dialog_layout : nullptr) {
            const QRect prompt = box_rect(layout->prompt_box.get());
            const QRect data = box_rect(layout->data_box.get());
            // Both boxes are needed; a parameter with only one of them is placed in the running
            // columns like the rest.
            if (!prompt.isNull() && !data.isNull()) {
                request.boxed = true;
                request.prompt_box = prompt;
                request.data_box = data;
            }
        }
        requests.push_back(request);
    }
    // All requests are gathered before the layout runs, since a slot's place depends on those
    // before it.
    const std::vector<DIALOG_SLOT_PLACE> places = layout_command_dialog(requests, usable);
    for (size_t i = 0; i < m_slots.size(); ++i)
        m_slots[i].place = places[i];

    m_tabs = new QTabWidget(this);
    // The pages must exist before the controls, which are created as their children, and each slot
    // needs its controls before Show can fill them.
    MakePages();
    for (COMMAND_DIALOG_PAGE* page : m_pages)
        page->setMinimumSize(m_rect.isEmpty() ? page_size : m_rect.size());
    int id = first_control_id;
    for (SLOT& slot : m_slots) {
        id = MakeControls(slot, m_pages[size_t(slot.place.page)], id);
        Show(slot, false);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help |
                                             QDialogButtonBox::Apply,
                                         this);
    // Two standard buttons get other duties: Help puts the command line into the command bar, and
    // Apply shows the default values.
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("Command"));
    buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("Defaults"));
    buttons->button(QDialogButtonBox::Apply)->setEnabled(true);
    set_item_id(buttons->button(QDialogButtonBox::Ok), 1);
    set_item_id(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &COMMAND_DIALOG::Ok);
    connect(buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::Help), &QPushButton::clicked, this, &COMMAND_DIALOG::PutIntoCommandBar);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &COMMAND_DIALOG::ShowDefaults);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);

    // The caption names the command and says what it does.
    setWindowTitle(command->Name() + QStringLiteral(": ") + command->Help());
    // Values move to the dialog values when a page is left.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int) { ReadAll(); });
    // The page-change connection is made only now because adding the first tab already emits
    // currentChanged, and ReadAll would then meet slots without widgets. A first parameter beyond
    // the last slot opens page 0 and leaves the focus alone.
    const int first_page = m_first < SlotCount() ? PageOf(m_first) : 0;
    m_tabs->setCurrentIndex(first_page);
    if (m_first < SlotCount())
        Entry(m_first)->setFocus(Qt::OtherFocusReason);
}

COMMAND_DIALOG::~COMMAND_DIALOG() = default;

void COMMAND_DIALOG::MakePages()
{
    // The last slot is on the highest page, so its page number gives the count. A command without
    // parameters still gets one page.
    int pages = 1;
    if (!m_slots.empty())
        pages = m_slots.back().place.page + 1;
    for (int index = 0; index < pages; ++index) {
        QString title;
        // The first slot on the page that has a title names the page.
        for (const SLOT& slot : m_slots)
            if (slot.place.page == index && title.isEmpty())
                title = param_title(slot.param);
        if (title.isEmpty())
            title = QStringLiteral("Page %1").arg(index + 1);
        auto* page = new COMMAND_DIALOG_PAGE(index, title, m_tabs);
        m_pages.push_back(page);
        m_tabs->addTab(page, title);
    }
}

int COMMAND_DIALOG::MakeControls(SLOT& slot, COMMAND_DIALOG_PAGE* page, int id)
{
    KPARAM* param = slot.param;
    slot.label = new QLabel(param->Description(), page);
    slot.label->setWordWrap(true);
    slot.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    slot.label->setGeometry(slot.place.label);
    // Ids run on from slot to slot: label id, entry id + 1, spin button id + 2 where there is one.
    // The return value is the next free id, so the numbering shifts with the kinds of the fields
    // before it.
    set_item_id(slot.label, id);
    QRect entry = slot.place.entry;
    switch (slot.kind) {
    case field_number:
    case field_file: {
        FEDIT* edit = nullptr;
        if (slot.kind == field_number) {
            auto* number = new NUM_EDIT(page);
            number->SetRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
            number->SetFlags((param->TypeFlags() & PT_MASK) == PT_INT ? NUM_EDIT::integer_display : 0);
            edit = number;
        } else {
            edit = new FILE_LIST_EDIT(page);
        }
        // For an entry from 10 to 160, the field ends at 109 and the spin button, a square as high
        // as the field, runs from 114 to 134.
        const QRect field = entry.adjusted(0, 0, -spin_room, 0);
        edit->setGeometry(field);
        slot.entry = edit;
        slot.spin = new SPINBUT(page);
        slot.spin->SetBuddy(edit);
        slot.spin->setGeometry(field.right() + 1 + spin_gap, field.top(), field.height(), field.height());
        set_item_id(slot.spin, id + 2);
        break;
    }
    case field_text: {
        auto* edit = new FEDIT(page);
        edit->setGeometry(entry);
        slot.entry = edit;
        break;
    }
    case field_choice: {
        auto* combo = new FCOMBO(page);
        combo->setMaxVisibleItems(20);
        if (const CHOICE_TABLE_ENTRY* rows = param_choice_table(param)) {
            // The row flagged CHOICE_LAST is itself a valid choice, so the end is tested after the
            // row is used. A table without that flag would be read past its end. Secret keywords
            // are not listed, and underscores are shown as spaces.
            for (const CHOICE_TABLE_ENTRY* row = rows;; ++row) {
                if (!(row->flags & CHOICE_SECRET) && row->keyword)
                    combo->addItem(QString::fromUtf16(row->keyword).replace(u'_', u' '), row->value);
                if (row->flags & CHOICE_LAST)
                    break;
            }
        }
        combo->setGeometry(entry);
        slot.entry = combo;
        break;
    }
    case field_switch:
        slot.entry = new QCheckBox(page);
        slot.entry->setGeometry(entry);
        break;
    }
    slot.entry->setFocusPolicy(Qt::StrongFocus);
    set_item_id(slot.entry, id + 1);
    return slot.spin ? id + 3 : id + 2;
}

KPARAM* COMMAND_DIALOG::Param(int slot) const
{
    // at() throws for a slot number out of range, negative ones included, as they turn into huge
    // unsigned values. The accessors below rely on the same check.
    return m_slots.at(size_t(slot)).param;
}

int COMMAND_DIALOG::PageOf(int slot) const
{
    return m_slots.at(size_t(slot)).place.page;
}

QLabel* COMMAND_DIALOG::Label(int slot) const
{
    return m_slots.at(size_t(slot)).label;
}

QWidget* COMMAND_DIALOG::Entry(int slot) const
{
    return m_slots.at(size_t(slot)).entry;
}

SPINBUT* COMMAND_DIALOG::Spin(int slot) const
{
    // Null for text, choice and switch fields, which have no spin button.
    return m_slots.at(size_t(slot)).spin;
}

void COMMAND_DIALOG::Show(SLOT& slot, bool defaults)
{
    KVAL value;
    bool have = false;
    // A value kept from an earlier reading goes before the default, so a reopened dialog shows the
    // last entries. With defaults set, only the widget changes; dialog_value follows at the next
    // Read.
    if (!defaults && slot.param->dialog_value.type != KT::UNDEF) {
        k_copy(&slot.param->dialog_value, value);
        have = true;
    } else {
        have = dialog_default_value(slot.param, value);
    }
    switch (slot.kind) {
    case field_number:
    case field_file:
    case field_text:
        static_cast<QLineEdit*>(slot.entry)->setText(have ? dialog_value_text(slot.param, value) : QString());
        break;
    case field_choice: {
        auto* combo = static_cast<QComboBox*>(slot.entry);
        // An integer is looked up by the row's value and a string by its shown text. Without a
        // match the index stays -1 and nothing is selected.
        int index = -1;
        if (have && value.type == KT::INT)
            index = combo->findData(k_int(value));
        else if (have && value.type == KT::STRING)
            index = combo->findText(k_text(value).replace(u'_', u' '));
        combo->setCurrentIndex(index);
        break;
    }
    case field_switch:
        static_cast<QCheckBox*>(slot.entry)->setChecked(have && value.type == KT::INT && k_int(value) != 0);
        break;
    }
}

void COMMAND_DIALOG::Read(SLOT& slot)
{
    KVAL& value = slot.param->dialog_value;
    // The old value is released first, so a text, number or file field left blank stores nothing
    // and the previous entry does not linger.
    k_free(value);
    switch (slot.kind) {
    case field_number: {
        const QString text = static_cast<QLineEdit*>(slot.entry)->text().trimmed();
        if (text.isEmpty())
            break;
        bool number = false;
        const double d = text.toDouble(&number);
        // For an integer parameter "12.7" is stored as 12, for others as 12.7. Qt also parses
        // "inf" and "nan" as numbers; the isfinite test sends those to the string branch.
        if (number && std::isfinite(d)) {
            if ((slot.param->TypeFlags() & PT_MASK) == PT_INT)
                k_set_int(truncated(d), value);
            else
                k_set_real(d, value);
        } else {
            // An expression or a name: written as the operator typed it, evaluated when
            // the command runs.
            k_set_string(text, value);
        }
        break;
    }
    case field_file:
    case field_text: {
        const QString text = static_cast<QLineEdit*>(slot.entry)->text();
        if (!text.isEmpty())
            k_set_string(text, value);
        break;
    }
    case field_choice: {
        // Undoes the replacement made when the list was filled, so the text can be compared with
        // the table's keywords. Secret rows are searched too, and a text that matches no row
        // stores -1.
        const QString keyword = static_cast<QComboBox*>(slot.entry)->currentText().replace(u' ', u'_');
        int32_t chosen = -1;
        if (const CHOICE_TABLE_ENTRY* rows = param_choice_table(slot.param)) {
            for (const CHOICE_TABLE_ENTRY* row = rows;; ++row) {
                if (row->keyword && QString::fromUtf16(row->keyword) == keyword) {
                    chosen = row->value;
                    break;
                }
                if (row->flags & CHOICE_LAST)
                    break;
            }
        }
        k_set_int(chosen, value);
        break;
    }
    case field_switch:
        k_set_int(static_cast<QCheckBox*>(slot.entry)->isChecked() ? 1 : 0, value);
        break;
    }
}

void COMMAND_DIALOG::ReadAll()
{
    // Covers the slots of all pages, not just the one being left.
    for (SLOT& slot : m_slots)
        Read(slot);
}

void COMMAND_DIALOG::ShowDefaults()
{
    for (SLOT& slot : m_slots)
        Show(slot, true);
}

QString COMMAND_DIALOG::CommandText()
{
    ReadAll();
    return command_dialog_plain_text(build_command_dialog_text(m_command));
}

void COMMAND_DIALOG::PutIntoCommandBar()
{
    ReadAll();
    const QString text = command_dialog_plain_text(build_command_dialog_text(m_command));
    if (COMMAND_BAR* bar = get_command_bar()) {
        bar->SetCommandText(text);
        // Tells Ok that the bar has been given a line already, so run_dialog_text does not add
        // another to its history.
        m_in_command_bar = true;
    }
}

void COMMAND_DIALOG::Ok()
{
    ReadAll();
    // The dialog is closed before the command runs, so it is out of the way of whatever the
    // command shows. The text can still be built afterwards because it comes from the parameters,
    // not from the widgets.
    accept();
    const QString text = build_command_dialog_text(m_command);
    run_dialog_text(m_command, text, m_in_command_bar);
}

// ---- opening it ---------------------------------------------------------------------------

int32_t command_dialog_show(const QString& text)
{
    // The result is 0 in every case, so a caller cannot tell from it whether a dialog was opened.
    // A text without a command name ends quietly, while an unknown name brings up a message.
    const QString name = command_dialog_command_name(text);
    if (name.isEmpty())
        return 0;
    KCOMMAND* command = find_command(name);
    if (!command && kparam_hooks().macro_file_command)
        command = kparam_hooks().macro_file_command(name);
    if (!command) {
        do_message_box(QStringLiteral("Command '%1' not found").arg(name), int(MB_BUTTONS_OK) + int(MB_ICON_INFORMATION));
        return 0;
    }
    command_dialog_run(command, 0);
    return 0;
}

void command_dialog_run(KCOMMAND* command, int first_param)
{
    if (!command)
        return;
    // Without a person to answer, a modal dialog would wait forever, so the refusal is shown as
    // status and logged instead.
    if (!questions_reach_a_person()) {
        note_not_shown(command->Name());
        return;
    }
    // Keeps the command alive until the modal dialog has returned, even if running it from OK
    // removes it elsewhere.
    KPTR<KCOMMAND> hold(command);
    COMMAND_DIALOG dialog(command, first_param, get_main_frame());
    if (g_hooks.run_modal)
        g_hooks.run_modal(dialog);
    else
        dialog.exec();
}

COMMAND_DIALOG_HOOKS& command_dialog_hooks()
{
    return g_hooks;
}

void install_command_dialog()
{
    // The opener returns nothing while command_dialog_show returns a number, hence the wrapper. It
    // captures nothing, which lets it convert to the plain function pointer the bar stores.
    set_command_dialog_opener([](const QString& text) { command_dialog_show(text); });
    IDLE_HOOKS& idle = idle_hooks();
    // The hook in place is copied before it is replaced and is called first, so the command bar's
    // own error placement keeps working if it was installed earlier. Calling
    // idle.show_pending_error from inside the new hook instead would recurse without end.
    auto previous = idle.show_pending_error;
    idle.show_pending_error = [previous]() {
        if (previous)
            previous();
        show_pending_dialog_error();
    };
}

// Adds the prompt command, which ends in the same command_dialog_show as the bar's button; the
// button's side is set up separately by install_command_dialog.
void register_command_dialog()
{
    // clang-format on
    register_command_rows(CT_MACRO_SYSTEM, prompt_rows);
}
