/*
 * Runs the modal Preferences dialog on a clone of the program's preferences and installs the clone
 * on OK. Pages tie control ids to members of the preference object; each reported control change
 * is stored into the clone, which is then compared with a default object to enable the reset
 * button. Leaving a tab or pressing OK first checks the front page's numbers, and after a
 * successful install the differences are learned as command arguments. A page needs Build before
 * Initialize, and the pages maker must be set before a sheet is constructed. The last functions
 * open the sheet and connect the preference code to the main frame and document manager.
 */
#include "shell/preference_sheet.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "klang/execute.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/private_message.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/sheet_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QFontMetrics>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace
{
// Outlives each sheet, so the next one opens on the tab last switched to.
int g_remembered_page = 0;
PREFERENCE_SHEET_HOOKS g_hooks;
// While this is null a sheet is built without pages, and its accept then does nothing.
PREFERENCE_PAGES_MAKER g_preference_pages_maker = nullptr;

// The sheet's measures in pixels: the pages' area and the buttons under it.
constexpr int page_width = 430;
constexpr int page_height = 300;

// Two nulls are equal and a null differs from any object; IsEquivalent is asked only about two
// distinct objects.
bool colours_equivalent(const KOBJ* a, const KOBJ* b)
{
    if (!a || !b)
        return a == b;
    return a == b || a->IsEquivalent(b);
}

// A zero character becomes an empty string, not a string holding a NUL character.
QString decimal_text(char16_t decimal)
{
    return decimal ? QString(QChar(decimal)) : QString();
}
} // namespace

KPTR<PREFERENCE> make_default_preference()
{
    // The defaults come from running the command without arguments, so they are whatever the
    // command itself gives and no second list of them has to be kept here. A result of another
    // type ends in the throw below.
    KVAL* result = execute_command_text(QStringLiteral("preference"));
    KPTR<PREFERENCE> made(result ? dynamic_cast<PREFERENCE*>(k_object_or_null(*result)) : nullptr);
    if (!made)
        throw_program_error(QStringLiteral("preference: the command made no PREFERENCE"));
    return made;
}

// The character and colour kinds ignore the member pointers and always compare decimal_tab and
// window_color, so a second field of either kind would need code of its own here and in
// append_preference_field.
bool preference_field_differs(const PREFERENCE_FIELD& field, const PREFERENCE& a, const PREFERENCE& b)
{
    switch (field.kind) {
    case PREFERENCE_FIELD::flag:
    case PREFERENCE_FIELD::integer:
    case PREFERENCE_FIELD::choice:
        return a.*field.int_member != b.*field.int_member;
    case PREFERENCE_FIELD::real:
        // The comparison is exact, without tolerance. StoreTo therefore gives back the loaded
        // value for an untouched edit, or a rounded text would count as a change.
        return a.*field.real_member != b.*field.real_member;
    case PREFERENCE_FIELD::text:
        return a.*field.text_member != b.*field.text_member;
    case PREFERENCE_FIELD::character:
        return a.decimal_tab != b.decimal_tab;
    case PREFERENCE_FIELD::colour:
        return !colours_equivalent(a.window_color.get(), b.window_color.get());
    }
    return false;
}

// Has to cover the same kinds as preference_field_differs; a kind with no case here would light
// the reset button but never reach the learned text.
void append_preference_field(const PREFERENCE_FIELD& field, const PREFERENCE& now, const PREFERENCE& old,
                             QString& text)
{
    const QString name = QString::fromUtf16(field.name);
    switch (field.kind) {
    case PREFERENCE_FIELD::flag:
    case PREFERENCE_FIELD::integer:
        param_text_int(text, name, now.*field.int_member, old.*field.int_member);
        break;
    case PREFERENCE_FIELD::choice:
        param_text_choice(text, name, now.*field.int_member, old.*field.int_member, field.choices);
        break;
    case PREFERENCE_FIELD::real:
        param_text_real(text, name, now.*field.real_member, old.*field.real_member);
        break;
    case PREFERENCE_FIELD::text:
        param_text_string(text, name, now.*field.text_member, old.*field.text_member);
        break;
    case PREFERENCE_FIELD::character:
        param_text_string(text, name, decimal_text(now.decimal_tab), decimal_text(old.decimal_tab));
        break;
    case PREFERENCE_FIELD::colour:
        param_text_color(text, name, now.window_color.get(), old.window_color.get());
        break;
    }
}

// ---- the page ----------------------------------------------------------------------------

PREFERENCE_PROPERTY_PAGE::PREFERENCE_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet, const QString& caption)
    : QWidget(nullptr), m_sheet(sheet), m_caption(caption)
{
    // The same measures are handed to lay_out_sheet_frame, so page and frame have to change
    // together.
    setFixedSize(page_width, page_height);
}

PREFERENCE_PROPERTY_PAGE::~PREFERENCE_PROPERTY_PAGE() = default;

void PREFERENCE_PROPERTY_PAGE::Build(const CONTROL_ROW* rows, size_t count, const std::vector<int>& hidden,
                                     const std::vector<int>& disabled)
{
    build_controls(this, rows, count);
    // A label's mnemonic goes to the control after it in the table (the items are this
    // page's first widgets, in table order).
    std::vector<QWidget*> items;
    // Rows and widgets are matched by position, so the list is taken before the number edits and
    // spins below add children of their own.
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            items.push_back(widget);
    for (QWidget* item : items)
        if (auto* label = qobject_cast<QLabel*>(item))
            label->setWordWrap(true);
    // A label gets a buddy only if its text has a mnemonic and the next row has a positive id. The
    // id is kept rather than the widget, because that widget may yet be replaced by a number edit.
    for (size_t i = 0; i + 1 < count && i < items.size(); ++i)
        if (auto* label = qobject_cast<QLabel*>(items[i]);
            label && rows[i].kind == control_label && label->text().contains(QLatin1Char('&')) && rows[i + 1].id > 0)
            m_buddies.push_back({label, rows[i + 1].id});
    // Each edit is made before its spin, which is given the edit to work on.
    for (const NUMBER_BINDING& number : m_numbers) {
        auto* edit = new NUM_EDIT(this);
        edit->SubclassWithBuddy(number.id, this, 0, 0);
        edit->SetRange(number.minimum, number.maximum);
        edit->SetStep(1);
        auto* spin = new SPINBUT(this);
        spin->SubclassItem(number.spin_id, this, edit);
    }
    // Hiding and disabling come after the edits have taken over, so they reach the widget that
    // bears the id by then. An id that isn't on the page is passed over.
    for (const int id : hidden)
        if (QWidget* item = dlg_item(this, id))
            item->hide();
    for (const int id : disabled)
        if (QWidget* item = dlg_item(this, id))
            item->setEnabled(false);
}

void PREFERENCE_PROPERTY_PAGE::Initialize()
{
    // Only now does every control stand where it stays (items taken over are new widgets).
    for (const auto& [label, id] : m_buddies)
        if (QWidget* buddy = dlg_item(this, id))
            label->setBuddy(buddy);
    // Every check, radio button, edit and combo reports its changes; the owner-drawn
    // buttons (spins, swatches) change edits or report commands of their own.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        // Call this once for a page: a second call would connect each control again and run
        // OnControlChanged twice for one change.
        if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
            connect(button, &QAbstractButton::toggled, this, [this] { OnControlChanged(); });
    }
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, [this] { OnControlChanged(); });
    for (QComboBox* combo : findChildren<QComboBox*>())
        connect(combo, &QComboBox::currentTextChanged, this, [this] { OnControlChanged(); });
    // The connections already exist here, but LoadFrom holds back the reports its own changes
    // cause.
    LoadFrom(*m_sheet->Edited());
}

// Null when the id is missing or belongs to a widget other than a NUM_EDIT; dlg_item takes a
// non-const parent, hence the cast.
NUM_EDIT* PREFERENCE_PROPERTY_PAGE::NumberEdit(int id) const
{
    return qobject_cast<NUM_EDIT*>(dlg_item(const_cast<PREFERENCE_PROPERTY_PAGE*>(this), id));
}

bool PREFERENCE_PROPERTY_PAGE::DiffersFromDefaults() const
{
    // Compares the sheet's copy, not the controls, so the controls must be stored first, as
    // UpdateResetButton does.
    const PREFERENCE& edited = *m_sheet->Edited();
    const PREFERENCE& defaults = *m_sheet->Defaults();
    for (const PREFERENCE_FIELD& field : m_fields)
        if (preference_field_differs(field, edited, defaults))
            return true;
    return SpecialDiffers(edited, defaults);
}

void PREFERENCE_PROPERTY_PAGE::LoadFrom(const PREFERENCE& preferences)
{
    // While the flag is set OnControlChanged returns at once. Otherwise the first control filled
    // would store the page with its other controls still showing old values. The earlier state is
    // put back at the end, so a load inside a load doesn't clear it too soon.
    const bool was_loading = std::exchange(m_loading, true);
    for (const CHECK_BINDING& check : m_checks)
        if (auto* button = qobject_cast<QAbstractButton*>(dlg_item(this, check.id)))
            button->setChecked(preferences.*check.member != 0);
    for (const RADIO_BINDING& radio : m_radios) {
        // A value that matches no button selects the otherwise id. If that is one of the buttons,
        // the next StoreTo replaces the odd value with that button's.
        int chosen = radio.otherwise;
        for (const auto& [id, value] : radio.buttons)
            if (preferences.*radio.member == value)
                chosen = id;
        for (const auto& [id, value] : radio.buttons)
            if (auto* button = qobject_cast<QAbstractButton*>(dlg_item(this, id)))
                button->setChecked(id == chosen);
    }
    m_shown_numbers.clear();
    for (const NUMBER_BINDING& number : m_numbers)
        if (NUM_EDIT* edit = NumberEdit(number.id)) {
            edit->SetValue(preferences.*number.member);
            // The text is read back after SetValue, so StoreTo compares with exactly what the edit
            // shows, along with the value before any formatting.
            m_shown_numbers.push_back({number.id, edit->text(), preferences.*number.member});
        }
    for (const TEXT_BINDING& binding : m_texts)
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, binding.id)))
            edit->setText(preferences.*binding.member);
    LoadSpecial(preferences);
    m_loading = was_loading;
}

void PREFERENCE_PROPERTY_PAGE::StoreTo(PREFERENCE& preferences)
{
    // A control that isn't on the page leaves its member as it was, and so does a radio group with
    // nothing checked.
    for (const CHECK_BINDING& check : m_checks)
        if (auto* button = qobject_cast<QAbstractButton*>(dlg_item(this, check.id)))
            preferences.*check.member = button->isChecked() ? 1 : 0;
    for (const RADIO_BINDING& radio : m_radios)
        for (const auto& [id, value] : radio.buttons)
            if (auto* button = qobject_cast<QAbstractButton*>(dlg_item(this, id)); button && button->isChecked())
                preferences.*radio.member = value;
    for (const NUMBER_BINDING& number : m_numbers) {
        NUM_EDIT* edit = NumberEdit(number.id);
        if (!edit)
            continue;
        // An edit nobody typed into gives back the value it was loaded with: the edit's
        // range and its text would otherwise clamp or round a value the operator never saw
        // change (a resolution below the range, a long fraction).
        const auto shown = std::find_if(m_shown_numbers.begin(), m_shown_numbers.end(),
                                        [&](const SHOWN_NUMBER& item) { return item.id == number.id; });
        // Text typed and then changed back to what was shown counts as untouched. Text that
        // ReadValue refuses leaves the member alone.
        double value = 0;
        if (shown != m_shown_numbers.end() && shown->text == edit->text())
            preferences.*number.member = shown->value;
        else if (edit->ReadValue(value))
            preferences.*number.member = value;
    }
    for (const TEXT_BINDING& binding : m_texts)
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, binding.id)))
            preferences.*binding.member = edit->text();
    StoreSpecial(preferences);
}

void PREFERENCE_PROPERTY_PAGE::AppendChanges(const PREFERENCE& now, const PREFERENCE& old, QString& text) const
{
    for (const PREFERENCE_FIELD& field : m_fields)
        append_preference_field(field, now, old, text);
}

void PREFERENCE_PROPERTY_PAGE::OnControlChanged()
{
    // Without this a reset or first load would write half-filled pages into the sheet's copy.
    if (m_loading)
        return;
    // The page writes its own values first: a change reaches the copy even when another
    // page is in front.
    StoreTo(*m_sheet->Edited());
    m_sheet->UpdateResetButton();
}

bool PREFERENCE_PROPERTY_PAGE::Accept()
{
    // All numbers are checked before anything is stored. The exchange works on a local value, so
    // it serves only as the check and StoreTo does the writing.
    for (const NUMBER_BINDING& number : m_numbers) {
        NUM_EDIT* edit = NumberEdit(number.id);
        double value = m_sheet->Edited()->*number.member;
        if (edit && !edit->ExchangeDouble(exchange_save, value, true))
            return false;
    }
    StoreTo(*m_sheet->Edited());
    return true;
}

bool PREFERENCE_PROPERTY_PAGE::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        if (message->number == WM_CONTROL_COMMAND) {
            // The high 16 bits hold the notification and the low 16 the control id: 0x000003E9 is
            // notification 0 from control 1001 and is acted on, while 0x000103E9 is notification 1
            // and is only marked handled.
            const int notification = int(message->first >> 16);
            if (notification == 0)
                OnControlCommand(int(message->first & 0xFFFF));
            message->handled = true;
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- the sheet ---------------------------------------------------------------------------

PREFERENCE_PROPERTY_SHEET::PREFERENCE_PROPERTY_SHEET(QWidget* parent, int start_page) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    // Editing a clone means Cancel has nothing to undo.
    m_edited = static_cast<PREFERENCE*>(GetPreferences()->Clone());
    m_defaults = make_default_preference();

    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(false);
    if (g_preference_pages_maker) {
        // Pages and tabs are added in step, so a tab index is also an index into m_pages.
        for (PREFERENCE_PROPERTY_PAGE* page : g_preference_pages_maker(this)) {
            m_pages.push_back(page);
            m_tabs->addTab(page, page->Caption());
        }
    }
    // OK is the only way in.
    const SHEET_FRAME_BUTTONS buttons = lay_out_sheet_frame(this, m_tabs, page_width, page_height);
    m_ok = buttons.ok;
    m_cancel = buttons.cancel;
    m_reset = buttons.reset;

    connect(m_ok, &QPushButton::clicked, this, &PREFERENCE_PROPERTY_SHEET::accept);
    connect(m_cancel, &QPushButton::clicked, this, &PREFERENCE_PROPERTY_SHEET::reject);
    connect(m_reset, &QPushButton::clicked, this, &PREFERENCE_PROPERTY_SHEET::OnResetPage);
    // The front page is noted before the signal is connected, so the move to the start page below
    // runs through OnTabChanged like any other switch and checks the first page.
    m_front = m_tabs->currentIndex();
    connect(m_tabs, &QTabWidget::currentChanged, this, &PREFERENCE_PROPERTY_SHEET::OnTabChanged);
    if (start_page > 0 && start_page < PageCount())
        m_tabs->setCurrentIndex(start_page);
    UpdateResetButton();
}

PREFERENCE_PROPERTY_SHEET::~PREFERENCE_PROPERTY_SHEET() = default;

PREFERENCE* PREFERENCE_PROPERTY_SHEET::Edited() const
{
    return m_edited.get();
}

const PREFERENCE* PREFERENCE_PROPERTY_SHEET::Defaults() const
{
    return m_defaults.get();
}

PREFERENCE_PROPERTY_PAGE* PREFERENCE_PROPERTY_SHEET::Page(int index) const
{
    // Also covers the index -1 that a tab widget without tabs reports.
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)] : nullptr;
}

int PREFERENCE_PROPERTY_SHEET::ActiveIndex() const
{
    return m_tabs->currentIndex();
}

PREFERENCE_PROPERTY_PAGE* PREFERENCE_PROPERTY_SHEET::ActivePage() const
{
    return Page(ActiveIndex());
}

bool PREFERENCE_PROPERTY_SHEET::SetActivePage(int index)
{
    if (!Page(index))
        return false;
    m_tabs->setCurrentIndex(index);
    // The switch may have been undone by OnTabChanged when the front page refused a value, so the
    // result is read back.
    return ActiveIndex() == index;
}

void PREFERENCE_PROPERTY_SHEET::OnTabChanged(int index)
{
    if (m_switching || index == m_front)
        return;
    // The page in front keeps it while one of its values is refused.
    if (PREFERENCE_PROPERTY_PAGE* leaving = Page(m_front); leaving && !leaving->Accept()) {
        // The tab has already changed when the signal arrives, so a refusal is undone by switching
        // back; the signal this causes is ignored.
        m_switching = true;
        m_tabs->setCurrentIndex(m_front);
        m_switching = false;
        return;
    }
    // Moves only after the old page was accepted, so m_front always names the page to return to.
    m_front = index;
    g_remembered_page = index;
    UpdateResetButton();
}

void PREFERENCE_PROPERTY_SHEET::UpdateResetButton()
{
    PREFERENCE_PROPERTY_PAGE* page = ActivePage();
    if (!page || !m_reset)
        return;
    // The page's controls are stored first because the comparison reads the copy.
    page->StoreTo(*m_edited);
    m_reset->setEnabled(page->DiffersFromDefaults());
}

void PREFERENCE_PROPERTY_SHEET::OnResetPage()
{
    PREFERENCE_PROPERTY_PAGE* page = ActivePage();
    if (!page)
        return;
    // Only the front page is reset, and only in the copy until OK. Loading suppresses change
    // reports, so the store and the button update are done by hand.
    page->LoadFrom(*m_defaults);
    page->StoreTo(*m_edited);
    UpdateResetButton();
}

void PREFERENCE_PROPERTY_SHEET::accept()
{
    PREFERENCE_PROPERTY_PAGE* page = ActivePage();
    // A refused value keeps the sheet open with nothing installed and nothing learned.
    if (!page || !page->Accept())
        return;
    // The pages behind are stored without another check, since a switch away from a page goes
    // through its Accept.
    for (PREFERENCE_PROPERTY_PAGE* each : m_pages)
        each->StoreTo(*m_edited);
    page->OnOk();
    // Holds the old preferences across the install, which replaces them, so that they can still be
    // compared afterwards.
    KPTR<PREFERENCE> old(GetPreferences());
    try {
        InstallPreferences(m_edited.get());
    } catch (const DIVUD_EXCEPTION&) {
        // Already reported; the program's preferences are the old ones again.
        return;
    }
    // Comes after the install, so a failed one teaches nothing.
    LearnChanges(*m_edited, *old);
    QDialog::accept();
}

void PREFERENCE_PROPERTY_SHEET::reject()
{
    QDialog::reject();
}

QString PREFERENCE_PROPERTY_SHEET::ChangeText(const PREFERENCE& now, const PREFERENCE& old) const
{
    QString text;
    for (const PREFERENCE_PROPERTY_PAGE* page : m_pages)
        page->AppendChanges(now, old, text);
    return text;
}

void PREFERENCE_PROPERTY_SHEET::LearnChanges(const PREFERENCE& now, const PREFERENCE& old) const
{
    learn_command_args(ChangeText(now, old), QStringLiteral("edit @preference"), false);
}

int PREFERENCE_PROPERTY_SHEET::RememberedPage()
{
    return g_remembered_page;
}

void PREFERENCE_PROPERTY_SHEET::SetRememberedPage(int index)
{
    // Takes any index; the constructor ignores one outside the pages and stays on the first tab.
    g_remembered_page = index;
}

void set_preference_pages_maker(PREFERENCE_PAGES_MAKER maker)
{
    g_preference_pages_maker = maker;
}

PREFERENCE_SHEET_HOOKS& preference_sheet_hooks()
{
    return g_hooks;
}

void run_preferences_sheet()
{
    // With nobody to answer, exec would wait for ever, so the refusal goes to the status line and
    // the log. A run_modal hook stands in for the person and lets the sheet open.
    if (!questions_reach_a_person() && !g_hooks.run_modal) {
        const QString text = QStringLiteral("The Preferences sheet was not opened: nobody is there to fill it in");
        presenter().ShowStatus(text);
        log_line(text);
        return;
    }
    PREFERENCE_PROPERTY_SHEET sheet(get_main_frame(), PREFERENCE_PROPERTY_SHEET::RememberedPage());
    if (g_hooks.run_modal)
        g_hooks.run_modal(sheet);
    else
        sheet.exec();
}

void install_preference_shell_hooks()
{
    // Starts from a copy of the present hooks, so those not assigned here survive, and nothing
    // takes effect until set_preference_hooks at the end. The functions look up the frame and
    // manager when called, so neither has to exist yet.
    PREFERENCE_HOOKS hooks = preference_hooks();
    hooks.has_main_window = [] { return get_main_frame() != nullptr; };
    // A folder changed among the preferences moves its template there: its list of files,
    // its watch and, for the typefaces, where their files are looked for.
    hooks.set_template_folder = [](int kind, const QString& folder) {
        DOC_MANAGER* manager = get_doc_manager();
        // An empty folder, a missing manager or a kind without a template changes nothing.
        if (DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr; doc_template && !folder.isEmpty())
            doc_template->WatchFolder(folder);
    };
    hooks.document_manager_dir = [] {
        const DOC_MANAGER* manager = get_doc_manager();
        return manager ? manager->GetCurrentDirectory() : QString();
    };
    set_preference_hooks(hooks);
}
