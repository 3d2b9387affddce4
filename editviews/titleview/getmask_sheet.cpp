/*
 * Shows a dialog with a luminance and a chrominance page that run the mask key commands on a
 * chosen colour and tolerance. A change on a page marks it modified and tells the sheet, which
 * then enables Apply. ApplyPage runs the active page's command and compares the undo files before
 * and after it; the sheet counts per page the applied keys that left an undo step. Undo takes back
 * one counted key and Cancel all that remain, while OK keeps them. The sheet opens through a link
 * of the graphic menu, which the install and remove functions set and restore.
 */
#include "editviews/titleview/getmask_sheet.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/settings.h"
#include "editviews/shaders/shader_buttons.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "model/background_tools.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/undoer.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>

namespace
{
GETMASK_SHEET_HOOKS g_hooks;
std::function<void(KGEN_DOC*)> g_link_before;
bool g_installed = false;

// The sheet's measures in pixels.
constexpr int sheet_margin = 7;
constexpr int page_width = 330;
constexpr int page_height = 200;
constexpr int button_height = 24;
constexpr int button_width = 76;

// The tolerance each radio stands for, per command.
constexpr int32_t luma_tolerances[3] = {10, 20, 50};
constexpr int32_t chroma_tolerances[3] = {10, 15, 20};

// Where the undo files stand: a key that left an undo step moved it.
struct UNDO_MARK {
    // Stays -1 when undo is not available, so two such marks compare equal.
    int file = -1;
    int64_t length = -1;
    bool operator==(const UNDO_MARK&) const = default;
};

UNDO_MARK undo_mark()
{
    const UNDOER* undoer = get_undoer();
    if (!undoer || !undoer->IsEnabled())
        return {};
    return {undoer->CurrentFileIndex(), undoer->CurrentFileLength()};
}

// Missing settings count as undo switched off.
bool undo_setting_on()
{
    const SETTINGS* settings = GetSettings();
    return settings && settings->undo_enabled != 0;
}

// Runs a command as a click of the sheet does: a failure is reported and gives false.
bool run_guarded(const std::function<void()>& action)
{
    // The action's 1 marks a completed run, which is told from a failure by the test against 0.
    return guard_message_handler(int(WM_CONTROL_COMMAND), false, [&] {
               action();
               return 1;
           }) != 0;
}

// The result is ignored, so one failing undo does not stop the loop in reject.
void undo_once()
{
    run_guarded([] { call_undo(EXEC_RUN); });
}

// Radios with the same parent exclude each other, so the group passed in decides which ones form a
// set. The place is relative to that group.
QRadioButton* radio(QWidget* group, int id, const QString& text, const QRect& place)
{
    auto* button = new QRadioButton(text, group);
    button->setGeometry(place);
    set_dlg_item_id(button, id);
    return button;
}

// An item of the page the program's own button takes over.
void placeholder(QWidget* group, int id, const QString& text, const QRect& place)
{
    auto* item = new QPushButton(text, group);
    item->setGeometry(place);
    set_dlg_item_id(item, id);
}
} // namespace

// ---- the pages ------------------------------------------------------------------------------

GM_KEY_PAGE::GM_KEY_PAGE(GETMASK_PROPERTY_SHEET* sheet, const QString& caption, const QString& target_title)
    : QWidget(nullptr), m_sheet(sheet), m_caption(caption)
{
    setFixedSize(page_width, page_height);
    auto* target = new QGroupBox(target_title, this);
    target->setGeometry(8, 6, 150, 100);
    placeholder(target, id_eyedropper, QStringLiteral("EYEDROPPER"), QRect(10, 24, 52, 40));
    placeholder(target, id_swatch, QString(), QRect(74, 24, 64, 40));
    m_eye = new EYEBUT(this);
    // The button is found by the item id, so the placeholder carrying that id has to exist
    // already; the same holds for the swatch below.
    m_eye->AutoLoad(id_eyedropper, this);
    m_swatch = new COLOR_BUTTON(this);
    m_swatch->SubclassItem(id_swatch, this, OWNERDRAW_BUTTON::no_pressed_look);
    // The swatch only shows the colour.
    m_swatch->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* tolerance = new QGroupBox(QStringLiteral("Tolerance "), this);
    tolerance->setGeometry(170, 6, 150, 100);
    const char16_t* names[3] = {u"None", u"Normal", u"Wide"};
    for (int i = 0; i < 3; ++i) {
        // The ids are counted up from id_none, so the three tolerance ids must stay consecutive
        // and in the order of the names.
        m_tolerance_buttons[i] =
            radio(tolerance, id_none + i, QString::fromUtf16(names[i]), QRect(12, 22 + i * 24, 120, 20));
        // A change of choice toggles two radios, one off and one on; reacting only to the one
        // switched on gives a single notification.
        connect(m_tolerance_buttons[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                OnRadioChosen();
        });
    }
    {
        // Normal is preset with signals blocked, because the connection above already exists and
        // would report a user's choice to a sheet still under construction.
        const QSignalBlocker blocker(m_tolerance_buttons[1]);
        m_tolerance_buttons[1]->setChecked(true);
    }
}

GM_KEY_PAGE::~GM_KEY_PAGE() = default;

QRadioButton* GM_KEY_PAGE::ToleranceButton(int index) const
{
    return index >= 0 && index < 3 ? m_tolerance_buttons[index] : nullptr;
}

void GM_KEY_PAGE::SetKeyColor(const KCOLOR* colour)
{
    m_swatch->SetColor(colour);
    m_modified = true;
    m_sheet->PageModified(this);
}

KCOLOR* GM_KEY_PAGE::KeyColor() const
{
    return m_swatch->GetColor();
}

// The controls are read into the members first, so that the values are current when the sheet is
// told.
void GM_KEY_PAGE::OnRadioChosen()
{
    ReadControls();
    m_modified = true;
    m_sheet->PageModified(this);
}

void GM_KEY_PAGE::ReadControls()
{
    for (int i = 0; i < 3; ++i)
        if (m_tolerance_buttons[i]->isChecked())
            m_tolerance = i;
}

bool GM_KEY_PAGE::event(QEvent* event)
{
    // The picker reports through a private message: the high half of first holds the notification
    // and second the sender. Both are checked, and other messages go on to QWidget.
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        if (message->number == WM_CONTROL_COMMAND && int(message->first >> 16) == EYEBUT::picked_notification &&
            message->second == reinterpret_cast<intptr_t>(m_eye)) {
            // A pick without a colour leaves the key as it was, but the message is still marked
            // handled.
            if (const KCOLOR* picked = m_eye->GetColor())
                SetKeyColor(picked);
            message->handled = true;
            return true;
        }
    }
    return QWidget::event(event);
}

GM_LUMA_PAGE::GM_LUMA_PAGE(GETMASK_PROPERTY_SHEET* sheet) : GM_KEY_PAGE(sheet, QStringLiteral("Luminance"), QStringLiteral("Target Luminance "))
{
    auto* sense = new QGroupBox(QStringLiteral("Make selected and ..."), this);
    sense->setGeometry(8, 114, 312, 78);
    m_sense_buttons[0] = radio(sense, id_darker, QStringLiteral("Darker transparent."), QRect(12, 22, 200, 20));
    m_sense_buttons[1] = radio(sense, id_lighter, QStringLiteral("Lighter transparent."), QRect(12, 46, 200, 20));
    {
        const QSignalBlocker blocker(m_sense_buttons[0]);
        m_sense_buttons[0]->setChecked(true);
    }
    for (QRadioButton* button : m_sense_buttons)
        connect(button, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                OnRadioChosen();
        });
    // Setting the first colour also marks the page modified, so a page can be applied without
    // being touched.
    SetKeyColor(sheet->KeyColor());
}

void GM_LUMA_PAGE::SetKeyColor(const KCOLOR* colour)
{
    // A null colour is ignored and leaves both the swatch and the modified flag as they were.
    if (!colour)
        return;
    // The luminance alone: a grey of the same Y, as opaque as the colour.
    KPTR<KCOLOR> grey(new KCOLOR(color_model_yuv, colour->GetComponent(color_component_y, color_model_original), 0.0,
                                 0.0, colour->Opacity()));
    GM_KEY_PAGE::SetKeyColor(grey.get());
}

int32_t GM_LUMA_PAGE::ToleranceValue() const
{
    // Indexed in the order of the radios: Normal is index 1 and gives 20 here, but 15 on the
    // chrominance page.
    return luma_tolerances[ToleranceIndex()];
}

void GM_LUMA_PAGE::ReadControls()
{
    GM_KEY_PAGE::ReadControls();
    // 1 makes lighter parts transparent and 0 darker ones; ApplyPage passes the number on to the
    // luminance command.
    m_sense = m_sense_buttons[1]->isChecked() ? 1 : 0;
}

GM_CHROMA_PAGE::GM_CHROMA_PAGE(GETMASK_PROPERTY_SHEET* sheet) : GM_KEY_PAGE(sheet, QStringLiteral("Chrominance"), QStringLiteral("Target Color"))
{
    // Unlike the luminance page, this one keeps the whole colour rather than a grey.
    if (const KCOLOR* colour = sheet->KeyColor())
        SetKeyColor(colour);
}

int32_t GM_CHROMA_PAGE::ToleranceValue() const
{
    return chroma_tolerances[ToleranceIndex()];
}

// ---- the sheet ------------------------------------------------------------------------------

GETMASK_PROPERTY_SHEET::GETMASK_PROPERTY_SHEET(const KCOLOR* key_colour, int start_page, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Modify Background key from..."));
    // The sheet works on a copy of its own, black when none is given. It must be set before the
    // pages are made, since their constructors ask for it.
    m_key_colour = key_colour ? static_cast<KCOLOR*>(key_colour->Clone()) : new KCOLOR(RGBA::Black);

    m_tabs = new QTabWidget(this);
    m_tabs->setUsesScrollButtons(false);
    m_luma = new GM_LUMA_PAGE(this);
    m_chroma = new GM_CHROMA_PAGE(this);
    // Tab positions are used directly as page numbers in Page, so the order of these two calls
    // must match page_luma and page_chroma.
    m_tabs->addTab(m_luma, m_luma->Caption());
    m_tabs->addTab(m_chroma, m_chroma->Caption());
    const int tab_bar = m_tabs->tabBar()->sizeHint().height();
    m_tabs->setGeometry(sheet_margin, sheet_margin, page_width + 4, page_height + tab_bar + 4);
    const QRect tabs = m_tabs->geometry();

    // OK, Cancel and Apply from the left; Undo where Help would stand, at the right.
    const int y = tabs.bottom() + 1 + sheet_margin;
    const auto button = [&](const QString& text, int x) {
        auto* made = new QPushButton(text, this);
        made->setGeometry(x, y, button_width, button_height);
        return made;
    };
    m_ok = button(QStringLiteral("OK"), tabs.left());
    m_ok->setDefault(true);
    m_cancel = button(QStringLiteral("Cancel"), tabs.left() + button_width + 6);
    m_apply = button(QStringLiteral("&Apply"), tabs.left() + 2 * (button_width + 6));
    // QRect::right() is the last pixel inside, hence the 1: tabs starting at 7 and 334 wide end at
    // 340, so the button starts at 341 - 76 = 265, flush with their right edge.
    m_undo = button(QStringLiteral("Undo"), tabs.right() + 1 - button_width);
    set_dlg_item_id(m_undo, id_undo);
    m_undo->setEnabled(false);
    m_apply->setEnabled(true);
    setFixedSize(tabs.right() + 1 + sheet_margin, y + button_height + sheet_margin);

    connect(m_ok, &QPushButton::clicked, this, &GETMASK_PROPERTY_SHEET::accept);
    connect(m_cancel, &QPushButton::clicked, this, &GETMASK_PROPERTY_SHEET::reject);
    connect(m_apply, &QPushButton::clicked, this, &GETMASK_PROPERTY_SHEET::OnApplyNow);
    connect(m_undo, &QPushButton::clicked, this, &GETMASK_PROPERTY_SHEET::OnUndo);
    // Connected only now, because adding the first tab already changes the current index, and
    // OnTabChanged needs the buttons.
    connect(m_tabs, &QTabWidget::currentChanged, this, &GETMASK_PROPERTY_SHEET::OnTabChanged);
    if (start_page == page_chroma)
        m_tabs->setCurrentIndex(page_chroma);
    // Called directly because starting on the luminance page changes no index and sends no signal.
    // After a start on the other page it merely repeats the same settings.
    OnTabChanged(ActiveIndex());
}

GETMASK_PROPERTY_SHEET::~GETMASK_PROPERTY_SHEET() = default;

KCOLOR* GETMASK_PROPERTY_SHEET::KeyColor() const
{
    return m_key_colour.get();
}

// Null for an unknown index, including the -1 of ActiveIndex; callers use this as their range
// check.
GM_KEY_PAGE* GETMASK_PROPERTY_SHEET::Page(int index) const
{
    if (index == page_luma)
        return m_luma;
    if (index == page_chroma)
        return m_chroma;
    return nullptr;
}

int GETMASK_PROPERTY_SHEET::ActiveIndex() const
{
    return m_tabs ? m_tabs->currentIndex() : -1;
}

GM_KEY_PAGE* GETMASK_PROPERTY_SHEET::ActivePage() const
{
    return Page(ActiveIndex());
}

bool GETMASK_PROPERTY_SHEET::SetActivePage(int index)
{
    if (!Page(index))
        return false;
    m_tabs->setCurrentIndex(index);
    return ActiveIndex() == index;
}

void GETMASK_PROPERTY_SHEET::PageModified(GM_KEY_PAGE* page)
{
    // The pages call this from their own constructors, before the sheet has made its buttons, so
    // m_apply is tested first. A change on a hidden page needs nothing here, since OnTabChanged
    // reads its flag later.
    if (m_apply && page == ActivePage())
        m_apply->setEnabled(true);
}

void GETMASK_PROPERTY_SHEET::EnableUndo(bool enable)
{
    // With undo switched off in the settings the button stays disabled, whatever is asked.
    m_undo->setEnabled(enable && undo_setting_on());
}

void GETMASK_PROPERTY_SHEET::OnTabChanged(int index)
{
    GM_KEY_PAGE* page = Page(index);
    if (!page)
        return;
    m_apply->setEnabled(page->IsModified());
    EnableUndo(KeysApplied(index) != 0);
}

// Runs the command of one page and returns true only if it succeeded and can be undone, so false
// does not mean that it failed. The index must be valid, because the page is used without a check
// after a successful run.
bool GETMASK_PROPERTY_SHEET::ApplyPage(int index)
{
    // Taken before the command, as the only way to tell afterwards whether the command recorded a
    // step.
    const UNDO_MARK before = undo_mark();
    const bool ran = run_guarded([this, index] {
        if (index == page_luma)
            call_routine_as_command(EXEC_RUN, cmd_mask_key_luma,
                                    {m_luma->KeyColor(), m_luma->ToleranceValue(), int32_t(m_luma->Sense())});
        else
            call_routine_as_command(EXEC_RUN, cmd_mask_key_color, {m_chroma->KeyColor(), m_chroma->ToleranceValue()});
    });
    // After a failure the page stays modified, so Apply remains available for another try.
    if (ran)
        Page(index)->SetModified(false);
    // Only a key that left a step of its own can be taken back.
    const UNDO_MARK after = undo_mark();
    // If the file stays the same and its length grows from 100 to 340, the marks differ and the
    // key counts. With undo off, both marks hold -1 and the result is false even though the key
    // was applied.
    return ran && after.file >= 0 && !(after == before);
}

bool GETMASK_PROPERTY_SHEET::ApplyLumaKey()
{
    return ApplyPage(page_luma);
}

bool GETMASK_PROPERTY_SHEET::ApplyChromaKey()
{
    return ApplyPage(page_chroma);
}

void GETMASK_PROPERTY_SHEET::OnApplyNow()
{
    const int index = ActiveIndex();
    GM_KEY_PAGE* page = Page(index);
    if (!page)
        return;
    // Only keys with an undo step are counted; counting others would make Undo or Cancel take back
    // work done before the sheet opened.
    if (ApplyPage(index))
        ++(index == page_chroma ? m_chroma_keys : m_luma_keys);
    EnableUndo(KeysApplied(index) != 0);
    m_apply->setEnabled(page->IsModified());
}

void GETMASK_PROPERTY_SHEET::OnUndo()
{
    const int index = ActiveIndex();
    GM_KEY_PAGE* page = Page(index);
    // A reference, so that the decrement below changes the member. An index without a page selects
    // the luminance count here but returns before it is changed.
    int& keys = index == page_chroma ? m_chroma_keys : m_luma_keys;
    if (!page || keys <= 0)
        return;
    // With two keys applied, the first click leaves one and keeps Undo enabled. The second reaches
    // 0, disables it and marks the page modified, so that its settings can be applied again.
    if (--keys == 0) {
        EnableUndo(false);
        page->SetModified(true);
        m_apply->setEnabled(true);
    }
    undo_once();
    // The open document is rendered again after the undo, under the same guard, so a failure there
    // is reported and not passed on.
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        run_guarded([document] { document->RenderToCompletion(); });
}

void GETMASK_PROPERTY_SHEET::accept()
{
    // A page changed since its last key is applied once more; its key stays.
    const int index = ActiveIndex();
    // Only the active page is applied; changes on the other tab are dropped. The result is ignored
    // because the undo counts are not needed once the sheet closes.
    if (GM_KEY_PAGE* page = Page(index); page && page->IsModified())
        ApplyPage(index);
    QDialog::accept();
}

void GETMASK_PROPERTY_SHEET::reject()
{
    if (undo_setting_on()) {
        // Each counted key stands for one undo step, so two luminance keys and one chrominance key
        // take three undos. Keys already taken back with Undo have left the counts.
        for (int n = m_luma_keys + m_chroma_keys; n > 0; --n)
            undo_once();
    }
    // Reset so that rejecting the same sheet again would undo nothing more.
    m_luma_keys = m_chroma_keys = 0;
    QDialog::reject();
}

// ---- opening it -----------------------------------------------------------------------------

GETMASK_SHEET_HOOKS& getmask_sheet_hooks()
{
    // Hands out the object itself, so a hook set through it applies from the next opening on.
    return g_hooks;
}

void run_background_key_sheet(KGEN_DOC*)
{
    // An installed hook takes the place of the user, so the check for a person is skipped. Without
    // either, a modal sheet would wait with nobody to close it.
    if (!g_hooks.run_modal && !questions_reach_a_person()) {
        const QString text = QStringLiteral("The Background Key sheet was not opened: nobody is there to fill it in");
        presenter().ShowStatus(text);
        log_line(text);
        return;
    }
    // The sheet starts on a green key; the luminance page reduces it to a grey. The sheet clones
    // it, and this pointer owns the original.
    KPTR<KCOLOR> green(new KCOLOR(color_model_rgb, 0.0, 75.0, 0.0, 100.0));
    QWidget* parent = get_main_frame();
    GETMASK_PROPERTY_SHEET sheet(green.get(), GETMASK_PROPERTY_SHEET::page_luma, parent);
    // Subtracting the sheet's own centre turns the window's centre into a top left corner: centre
    // x 499 and a sheet 348 wide give 499 - 173 = 326.
    if (parent)
        sheet.move(parent->geometry().center() - sheet.rect().center());
    if (g_hooks.run_modal)
        g_hooks.run_modal(sheet);
    else
        sheet.exec();
}

void install_background_key_sheet()
{
    // A second install would save this sheet's own function as the former link, and removing it
    // could then no longer restore the real one.
    if (g_installed)
        return;
    g_installed = true;
    g_link_before = graphic_menu_links().background_key_sheet;
    graphic_menu_links().background_key_sheet = run_background_key_sheet;
}

void remove_background_key_sheet()
{
    if (!g_installed)
        return;
    // Puts back the link found at installation, which may be empty. Clearing the flag afterwards
    // allows a new install.
    graphic_menu_links().background_key_sheet = g_link_before;
    g_link_before = nullptr;
    g_installed = false;
}
