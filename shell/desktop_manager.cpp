/*
 * Connects the desktop's menus, its window commands and the framework's hooks to the document
 * windows and their layouts. A menu id reaches OnCommand, which looks it up in the row tables, the
 * switch or the id ranges and then mostly uses a call_ function; that runs the matching cmd_
 * routine as a command, while the glue_ functions unpack the same arguments from a command's
 * cells. While a DESKTOP_MANAGER lives, g_desktop points to it and exchange_hooks has swapped its
 * callbacks into the framework, with the former ones kept in g_held. Install must therefore be
 * paired with one Uninstall, which constructor and destructor see to. Menu contents that depend on
 * open windows or saved layouts are rebuilt during the update of one fixed item of that menu.
 */
#include "shell/desktop_manager.h"
#include "shell/command_bar/command_bar.h"

#include "core/errors.h"
#include "core/resource_strings.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "klang/sysvar.h"
#include "shell/checkpoint_items.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/divud_app.h"
#include "shell/program_hold.h"
#include "shell/shell_registrations.h"
#include "shell/window_layout.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QVBoxLayout>

namespace
{
// Set by Install and cleared by Uninstall. The free functions that frames and documents call test
// it first and do nothing without a desktop. It does not own the manager.
DESKTOP_MANAGER* g_desktop = nullptr;

// Both notices carry the document's kind and its pointer. The new-file notice is posted, the close
// notice is sent, because after closing the pointer would be stale.
constexpr uint16_t notice_file_new = 9276;
constexpr uint16_t notice_file_close = 9277;
constexpr int usage_dual_program = 5;
// Used both to test for the current layout and to load it, so it must stay equal to the name in
// layout_rows.
const QString sequence_playback = QStringLiteral("Sequence Playback");

// The channel usage as the channel controller reports it (5: dual program).
int current_channel_usage()
{
    // Without a hook the answer is 0, which is not usage_dual_program, so a request for the
    // Program B window is then refused.
    const DOC_TEMPLATE_HOOKS& hooks = doc_template_hooks();
    return hooks.channel_usage ? hooks.channel_usage() : 0;
}

DIVUD_DOC* channel_output_document(int selector)
{
    // Null when no hook is set; callers test or compare the result before using it.
    const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
    return hooks.output_document ? hooks.output_document(selector, false) : nullptr;
}

// Clears the flag when it leaves, also on an error.
struct VIEW_SHOW_SCOPE {
    VIEW_SHOW_SCOPE() { set_view_show_running(true); }
    ~VIEW_SHOW_SCOPE() { set_view_show_running(false); }
    // A copy would clear the flag in its own destructor while the first scope is still running, so
    // copying is ruled out.
    VIEW_SHOW_SCOPE(const VIEW_SHOW_SCOPE&) = delete;
    VIEW_SHOW_SCOPE& operator=(const VIEW_SHOW_SCOPE&) = delete;
};

// ---- the commands' rows ----

void glue_view_show(KVAL* c, int)
{
    // Cells are read by position, so their order has to match view_show_params: type, number,
    // channel, all, activate.
    cmd_view_show(k_int(c[0]), k_int(c[1]), k_int(c[2]), glue::switch_arg(c[3]), glue::switch_arg(c[4]));
}

void glue_view_hide(KVAL* c, int)
{
    cmd_view_hide(k_int(c[0]), k_int(c[1]), k_int(c[2]), glue::switch_arg(c[3]));
}

void glue_window(KVAL* c, int)
{
    // An undefined cell is passed on as an empty name instead of being converted to text.
    // Functions such as freeze or cascade do not look at it.
    cmd_window(k_int(c[0]), c[1].type == KT::UNDEF ? QString() : k_text(c[1]));
}

void glue_file_close(KVAL* c, int)
{
    // The count of closed documents goes back in c[0], which also held the type. This works
    // because the four arguments are read and the command has finished before k_set_int writes.
    k_set_int(cmd_file_close(k_int(c[0]), k_int(c[1]), k_int(c[2]), glue::switch_arg(c[3])), c[0]);
}

void glue_file_new(KVAL* c, int)
{
    k_set_int(cmd_file_new(k_int(c[0]), k_int(c[1])), c[0]);
}

// These add PAR_CONST_DEFAULT to the plain type. A row that names PT_CHOICE directly, as the type
// of view_show does, leaves that flag off.
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

// Takes the five columns that differ between these rows and fills the others with null or zero. It
// is undefined after the tables, since so short a macro name would clash with other code.
#define P(NAME, HELP, FLAGS, CHOICES, DEFAULT) \
    {NAME, HELP, FLAGS, nullptr, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}

// clang-format off
const CHOICE_TABLE_ENTRY window_functions[] = {
    {u"freeze", window_freeze, u"Freeze windows in their current locations", 0},
    {u"thaw", window_thaw, u"Allow windows to be sized and moved", 0},
    {u"cascade", window_cascade, u"Cascade windows of like type now", 0},
    {u"auto_cascade", window_auto_cascade, u"Automatically cascade windows of like type", 0},
    {u"no_cascade", window_no_cascade, u"Do not cascade windows of like type", 0},
    {u"load_layout", window_load_layout, u"Load a desktop layout", 0},
    {u"reset_layout", window_reset_layout, u"Reset windows to their default positions for current layout", 0},
    {u"save_layout", window_save_layout, u"Save the current layout", 0},
    {u"select", window_select, u"Select one of the windows on the desktop", 0},
    {u"delete_layout", window_delete_layout, u"Delete a desktop layout", CHOICE_LAST},
};

// The window a command is for: its kind, number and channel.
#define WINDOW_PARAMS(TYPE_FLAGS)                                                          \
    P(u"type", u"Document type for window", TYPE_FLAGS, window_kind_choices, 0),            \
    P(u"number", u"Document number", INT, nullptr, 0),                                      \
    P(u"channel", u"For Kavo graphic windows, which channel", CHOICE, layout_channel_choices, 3)

// The first three cells come from WINDOW_PARAMS, so "all" is cell 3 and "activate" is cell 4.
// PAR_LAST belongs on the final row; a parameter added at the end has to take it over.
const PARAMETER_TABLE_ENTRY view_show_params[] = {
    WINDOW_PARAMS(PT_CHOICE),
    P(u"all", u"All matching documents", SWITCH, nullptr, 0),
    P(u"activate", u"Activate window?", SWITCH | PAR_LAST, nullptr, 1),
};
const PARAMETER_TABLE_ENTRY view_hide_params[] = {
    WINDOW_PARAMS(PT_CHOICE),
    P(u"all", u"All matching documents", SWITCH | PAR_LAST, nullptr, 0),
};
// The text has three uses, chosen by the function: a layout's name for load, save and delete, a
// window's title for select, and nothing for the rest.
const PARAMETER_TABLE_ENTRY window_params[] = {
    P(u"function", u"Function to perform", PT_CHOICE, window_functions, 0),
    P(u"layout", u"Name of layout to load, save or delete; or title of window to select", PT_TEXT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, u""),
};
// Unlike view_show and view_hide, the type is CHOICE here and so carries PAR_CONST_DEFAULT, with 0
// as its default.
const PARAMETER_TABLE_ENTRY file_close_params[] = {
    WINDOW_PARAMS(CHOICE),
    P(u"all", u"All matching documents", SWITCH | PAR_LAST, nullptr, 0),
};
#undef WINDOW_PARAMS
// There is no document number in this command, so the channel is cell 1, not cell 2 as in the
// other window commands.
const PARAMETER_TABLE_ENTRY file_new_params[] = {
    P(u"type", u"Document type", CHOICE, file_kind_choices, 0),
    P(u"channel", u"For Kavo graphic windows, which channel", CHOICE | PAR_LAST, layout_channel_choices, 3),
};
#undef P

// For commands whose glue writes no result. file_close and file_new carry PT_INT instead, because
// their glue stores a count in c[0].
constexpr uint16_t UNDOABLE_OWN = CMD_UNDOABLE | CMD_OWN_RESULT;

// The undo titles of the window commands.
enum : uint32_t { title_file_close = 4940, title_file_new = 4941, title_hide = 4942, title_show = 4943 };
// The rows below refer to these texts by number alone, so register_desktop_manager registers both.
const RESOURCE_STRING desktop_undo_titles[] = {
    {title_file_close, u"file close"}, {title_file_new, u"file new"}, {title_hide, u"hide"}, {title_show, u"show"},
};

// Like COMMAND_ROW but with an undo title. ROUTINE must be the same cmd_ function that the
// matching call_ function hands to call_routine_as_command.
#define TITLED_ROW(NAME, HELP, GLUE, ROUTINE, PARAMS, FLAGS, TITLE) \
    {NAME, HELP, GLUE, k_implementation(ROUTINE), PARAMS, uint16_t(FLAGS), TITLE, 0, 0, 0, nullptr}
// The row of nulls closes the table, and no count is passed at registration, so new commands go
// above it.
COMMAND_TABLE_ENTRY desktop_rows[] = {
    TITLED_ROW(u"file_close", u"Close a file (document) window", glue_file_close, cmd_file_close, file_close_params, uint16_t(PT_INT) | CMD_UNDOABLE, title_file_close),
    TITLED_ROW(u"file_new", u"Create a new file (document) window", glue_file_new, cmd_file_new, file_new_params, uint16_t(PT_INT) | CMD_UNDOABLE, title_file_new),
    TITLED_ROW(u"view_hide", u"Hide Kavo windows", glue_view_hide, cmd_view_hide, view_hide_params, UNDOABLE_OWN, title_hide),
    TITLED_ROW(u"view_show", u"Show Kavo windows", glue_view_show, cmd_view_show, view_show_params, UNDOABLE_OWN, title_show),
    COMMAND_ROW(u"window", u"Arrange the desktop windows", glue_window, cmd_window, window_params, CMD_OWN_RESULT),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
#undef TITLED_ROW
// clang-format on

// ---- what undo asks of the windows ----

class DESKTOP_UNDO_STATE : public WINDOW_UNDO_STATE {
public:
    // Undo calls the cmd_ routines directly and not the call_ forms, so taking a step back does
    // not pass through call_routine_as_command as a new command. The int switches count as on for
    // any value but 0.
    void ViewShow(int kind, int number, int channel, int all, int activate) override
    {
        cmd_view_show(kind, number, channel, all != 0, activate != 0);
    }
    void ViewHide(int kind, int number, int channel, int all) override
    {
        cmd_view_hide(kind, number, channel, all != 0);
    }
    // The number of documents closed is dropped. One that refuse_program_change holds back simply
    // stays open.
    void FileClose(int kind, int number, int channel, int all) override
    {
        cmd_file_close(kind, number, channel, all != 0);
    }
    // Returns false and leaves the placement untouched when the document has no window.
    bool FramePlacement(DIVUD_DOC* document, WINDOW_PLACEMENT* placement) override
    {
        const CHILD_FRAME* frame = frame_of_document(document);
        if (!frame)
            return false;
        const QRect rect = frame->NormalRect();
        // The state is coded as 2 minimised, 3 maximised, 1 visible and 0 hidden. The order of the
        // tests matters: a minimised or maximised frame gets its own code before plain visibility
        // is asked for.
        placement->show_command = frame->isMinimized() ? 2 : frame->isMaximized() ? 3 : frame->isVisible() ? 1 : 0;
        placement->left = rect.left();
        placement->top = rect.top();
        // QRect::right() is left + width - 1, so the edge is computed by hand. With left 10 and
        // width 100 this stores 110, not 109, and SetFramePlacement gets 110 - 10 = 100 back as
        // the width.
        placement->right = rect.left() + rect.width();
        placement->bottom = rect.top() + rect.height();
        return true;
    }
    void SetFramePlacement(DIVUD_DOC* document, const WINDOW_PLACEMENT& placement) override
    {
        CHILD_FRAME* frame = frame_of_document(document);
        if (!frame)
            return;
        // The reverse of FramePlacement: right and bottom lie one past the last pixel, so plain
        // differences give width and height.
        const QRect rect(placement.left, placement.top, placement.right - placement.left,
                         placement.bottom - placement.top);
        // A placement with no width or no height is not applied as a position, but its show state
        // still is.
        if (rect.isValid()) {
            frame->GetPlacementState();
            frame->setGeometry(rect);
            // The normal rectangle is set as well as the geometry, because FramePlacement reads
            // NormalRect and should find the restored place on the next undo.
            frame->SetNormalRect(rect);
        }
        // Codes 0 and 1 do nothing here, so putting a window back in its place does not make a
        // hidden one appear. Showing and hiding are undone through ViewShow and ViewHide.
        if (placement.show_command == 2)
            frame->showMinimized();
        else if (placement.show_command == 3)
            frame->showMaximized();
    }
};
// Has static lifetime because the undo code keeps a bare pointer to it from Install to Uninstall.
// It holds no data of its own.
DESKTOP_UNDO_STATE g_undo_state;

// ---- the hooks the manager fills while it lives ----

// The hooks the manager fills while it lives. Installing and uninstalling both swap them
// with the framework's: while installed these hold what was there before.
struct HELD_HOOKS {
    std::function<bool(DIVUD_DOC*, bool)> create_frame;
    std::function<bool(const QString&)> preference_flag;
    std::function<void*()> active_child;
    std::function<void(void*)> reactivate_child;
    std::function<bool(DIVUD_DOC*)> activate_frame;
    std::function<void(DIVUD_DOC*)> hide_frame;
    std::function<void(DIVUD_DOC*)> record_new_document;
    std::function<void(DIVUD_DOC*)> place_new_window;
    std::function<void(DOC_TEMPLATE*)> open_view_window;
    // Not owned: either g_undo_state or whatever was registered before the manager.
    WINDOW_UNDO_STATE* undo_state = nullptr;
    // The last three are plain function pointers, so Install can give them only lambdas that
    // capture nothing.
    bool (*main_window_exists)() = nullptr;
    void (*show_window_kind)(int kind, bool show) = nullptr;
    void (*window_command)(int command) = nullptr;
};
// Before the first exchange it holds the manager's callbacks, after it the earlier ones. The
// preference_flag callback relies on this to reach its predecessor.
HELD_HOOKS g_held;

// Each hook structure is copied, the members handled here are swapped, and the whole is written
// back, so other members keep their values. Running it a second time restores the starting state,
// provided nobody replaced these hooks in between.
void exchange_hooks()
{
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    std::swap(templates.create_frame, g_held.create_frame);
    std::swap(templates.preference_flag, g_held.preference_flag);
    set_doc_template_hooks(templates);

    DOC_MANAGER_HOOKS documents = doc_manager_hooks();
    std::swap(documents.active_child, g_held.active_child);
    std::swap(documents.reactivate_child, g_held.reactivate_child);
    std::swap(documents.activate_frame, g_held.activate_frame);
    std::swap(documents.hide_frame, g_held.hide_frame);
    std::swap(documents.record_new_document, g_held.record_new_document);
    std::swap(documents.place_new_window, g_held.place_new_window);
    std::swap(documents.open_view_window, g_held.open_view_window);
    set_doc_manager_hooks(documents);

    // The former pointer comes back as the result and takes the place of the one just handed over,
    // which makes this a swap like the others.
    g_held.undo_state = set_window_undo_state(g_held.undo_state);

    SETTINGS_HOOKS settings = settings_hooks();
    std::swap(settings.main_window_exists, g_held.main_window_exists);
    std::swap(settings.show_window_kind, g_held.show_window_kind);
    std::swap(settings.window_command, g_held.window_command);
    set_settings_hooks(settings);
}

// ---- menu helpers ----

QMenu* menu_holding(QMenu* menu, int id)
{
    // Searches depth first and returns the menu that directly holds the item, which may be a
    // submenu. An action without data, such as a separator, reads as 0, so 0 is no usable id. An
    // action that opens a submenu is searched inside and not compared itself.
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            if (QMenu* found = menu_holding(sub, id))
                return found;
        } else if (action->data().toInt() == id) {
            return menu;
        }
    }
    return nullptr;
}

// Removes the actions from the position on (at most count of them).
void remove_from(QMenu* menu, int position, int count)
{
    // The list is a copy, so the indexes stay right while actions leave the menu. With 8 actions,
    // position 5 and count 23, the actions 5, 6 and 7 go.
    const QList<QAction*> actions = menu->actions();
    for (int i = position; i < actions.size() && i < position + count; ++i) {
        menu->removeAction(actions[i]);
        // Deletion waits for the event loop, because this runs while the menu is being updated and
        // its actions may still be in use further up the call.
        actions[i]->deleteLater();
    }
}

QAction* add_item(QMenu* menu, int id, const QString& text)
{
    QAction* action = menu->addAction(text);
    // The id travels in the action's data. menu_holding, RenameWindowListEntry and
    // BuildDeleteLayoutMenu recognise items by it.
    action->setData(id);
    return action;
}

// The name alone while the window is shown, with its shortcut while it is hidden.
struct VIEW_LABEL {
    // The id finds the menu item and the kind decides whether the window is shown. The shortcut
    // texts begin with a tab, which Qt menus use to set the rest apart in the shortcut column;
    // they are labels and bind no key.
    int id;
    int kind;
    const char16_t* name;
    const char16_t* dedicated;   // with kestrelpad_function_keys on
    const char16_t* keyboard;    // off
};
// clang-format off
const VIEW_LABEL view_labels[] = {
    {id_view_style, kind_style, u"&Style", u"\tFont or Look", u"\tF6"},
    {id_view_shader, kind_shader, u"S&hader", u"\tShader", u"\tF7"},
    {id_view_presets, kind_presets, u"&Preset Styles", u"\tAlt+F7", u"\tAlt+F7"},
};
// clang-format on

// A toggle of the View menu: kind and channel; checked by is_kind_shown.
struct TOGGLE_ROW {
    int id;
    // Can be a document kind, a select_ selector such as select_preview, or -9, by which the
    // command bar goes.
    int kind;
    int channel;
    bool checked;   // the update sets the check mark
    bool always_enabled;
};
// clang-format off
const TOGGLE_ROW toggle_rows[] = {
    {id_view_text_bar, select_text_bar, layout_channel_current, true, false},
    {id_view_status_bar, select_status_bar, layout_channel_current, true, false},
    {id_view_command_bar, -9, layout_channel_current, false, false},
    {id_view_graphic, select_preview, layout_channel_current, true, false},
    {33162, select_program, layout_channel_current, true, false},
    {33146, select_preview, layout_channel_a, true, false},
    {33148, select_preview, layout_channel_b, true, false},
    {33147, select_program, layout_channel_a, true, false},
    {33167, select_program, layout_channel_b, true, false},
    {id_view_style, kind_style, layout_channel_any, true, false},
    {id_view_current_style, kind_sample, layout_channel_any, true, false},
    {id_view_presets, kind_presets, layout_channel_any, true, false},
    {id_view_shader, kind_shader, layout_channel_any, true, false},
    {id_view_face, kind_face, layout_channel_any, true, false},
    {id_view_international, kind_international, layout_channel_any, true, false},
    {id_view_tools, kind_tools, layout_channel_any, true, false},
    {33155, kind_automation, layout_channel_any, false, false},
    {33158, kind_clocks, layout_channel_any, true, true},
    {33578, kind_chyron_import, layout_channel_any, true, true},
    {33790, kind_cast, layout_channel_any, false, false},
    {33791, 27, layout_channel_any, false, false},
    {id_view_browser, kind_browser, layout_channel_any, true, false},
    {id_view_layer_browser, kind_layer_browser, layout_channel_any, true, false},
    {id_view_sequence, kind_sequence, layout_channel_any, true, false},
    {33420, kind_motion, layout_channel_any, false, false},
    {33581, 20, layout_channel_any, true, true},
    {33412, kind_stills, layout_channel_any, true, true},
};

// The built-in layouts the menus load.
struct LAYOUT_ROW {
    int id;
    const char16_t* name;
    bool checked;
};
// The names are passed to ApplyLayout and IsCurrent as they stand, so they must match the names in
// the layout list. Rows marked false are loaded in the same way but their check mark is left
// alone.
const LAYOUT_ROW layout_rows[] = {
    {id_layout_graphic_compose, u"Graphic Compose", true},
    {id_layout_style_edit, u"Style Edit", true},
    {id_layout_sequence, u"Sequence Playback", true},
    {id_layout_macro_edit, u"Macro Edit", false},
    {id_layout_typeface_edit, u"Typeface Edit", true},
    {id_layout_motion_compose, u"Motion Compose", false},
};

// Keys that show a kind (never hide): kind, all documents.
struct SHOW_KEY_ROW {
    int id;
    int kind;
    // Handed on as the "all" switch. OnCommand uses the current channel and activates the window
    // for each of these rows.
    bool all;
};
const SHOW_KEY_ROW show_key_rows[] = {
    {id_key_show_style, kind_style, false},
    {id_key_show_presets, kind_presets, false},
    {id_key_show_shader, kind_shader, false},
    {id_key_show_graphic, kind_graphic, false},
    {id_key_show_preview, select_preview, true},
    {32831, select_preview, true},
    {id_key_show_program, select_program, true},
    {32830, select_program, true},
};
// clang-format on

template <class ROW>
const ROW* find_row(const ROW* rows, size_t count, int id)
{
    // The first match wins, so an id should appear once in a table. The result points into a
    // static table and stays valid; null means the id belongs to another table or to nobody.
    for (size_t i = 0; i < count; ++i)
        if (rows[i].id == id)
            return &rows[i];
    return nullptr;
}

bool kestrelpad_keys()
{
    // Without preferences the ordinary keyboard labels are used.
    const PREFERENCE* preferences = current_preferences();
    return preferences && preferences->kestrelpad_function_keys;
}

void load_layout(const QString& name)
{
    // Goes through call_window and not straight to ApplyLayout, so that a layout chosen from a
    // menu runs as a command.
    call_window(EXEC_RUN, window_load_layout, name);
}

// The "Select a Window" dialog (dialog 226).
class SELECT_WINDOW_DIALOG : public QDialog {
public:
    explicit SELECT_WINDOW_DIALOG(QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Select a Window"));
        auto* layout = new QVBoxLayout(this);
        m_list = new QListWidget(this);
        m_list->setObjectName(QStringLiteral("window_list_1588"));
        // select_window_lines sets this to the line of the document last worked in, so pressing
        // Enter at once picks that window. It stays 0 if that document has no line.
        int preselected = 0;
        m_list->addItems(select_window_lines(&preselected));
        m_list->setCurrentRow(preselected);
        layout->addWidget(m_list);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // A double click on a line counts as OK. It selects the line first, so Selected() already
        // gives the right row.
        connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    }
    // Is -1 when the list has no current row, for instance when it is empty; the caller checks for
    // that.
    int Selected() const { return m_list->currentRow(); }

private:
    QListWidget* m_list = nullptr;
};
// Tells the layouts when the desk has a new size, once the event that resized it is done
// (the window manager's maximise after the start, the operator's resizing), so that a run
// of resizes is answered once.
class DESK_WATCH : public QObject {
public:
    // Watches through an event filter, so the desk widget itself needs no change. The watch does
    // not own the desk.
    explicit DESK_WATCH(QWidget* desk) : m_desk(desk) { desk->installEventFilter(this); }
    ~DESK_WATCH() override
    {
        // The QPointer is null if the desk was deleted first, and then there is no filter left to
        // remove.
        if (m_desk)
            m_desk->removeEventFilter(this);
    }
    DESK_WATCH(const DESK_WATCH&) = delete;
    DESK_WATCH& operator=(const DESK_WATCH&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While one answer is waiting, further resizes add none: three resize events in a row lead
        // to a single layout_desk_resized call, which sees the final size.
        if (watched == m_desk && event->type() == QEvent::Resize && !m_pending) {
            m_pending = true;
            // Passing this as the context object ties the queued call to the watch: if the watch
            // is destroyed before the event loop gets there, Qt drops the call.
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    // Cleared before the call, so that a resize which the layouts themselves cause
                    // is noticed and queued again.
                    m_pending = false;
                    layout_desk_resized();
                },
                Qt::QueuedConnection);
        }
        // The event is only observed; returning false lets the desk handle it as usual.
        return false;
    }

private:
    QPointer<QWidget> m_desk;
    bool m_pending = false;
};
} // namespace

// ---- the commands -----------------------------------------------------------------------

void cmd_view_show(int32_t type, int32_t number, int32_t channel, bool all, bool activate)
{
    // Windows that are shown by other means (or are not windows here) stay as they are.
    static const int no_window[] = {kind_macro, kind_automation, kind_effect, 18, 20, kind_clip_edit, 23, 24};
    // These kinds are passed over silently, with no message. cmd_view_hide has no such list and
    // hands every kind on.
    if (std::find(std::begin(no_window), std::end(no_window), type) != std::end(no_window))
        return;
    // Program B has a window of its own just in dual program usage. The test comes before anything
    // is changed, so a refusal leaves the desktop as it was.
    if (type == select_program && channel == layout_channel_b && current_channel_usage() != usage_dual_program) {
        presenter().MessageBox(QStringLiteral("You must be in 'Dual Program' mode to view Program B window"),
                               MB_BUTTONS_OK, MB_ICON_STOP);
        return;
    }
    // Taken after the refusals above, so the flag covers only the showing itself and is cleared
    // even if that throws.
    VIEW_SHOW_SCOPE running;
    get_layout_list();
    // Mind the order: here the channel comes before the number, the other way round from this
    // routine's own parameters.
    show_window_of_kind(type, true, activate, channel, 1, number, all ? 1 : 0);
}

void cmd_view_hide(int32_t type, int32_t number, int32_t channel, bool all)
{
    // Uses the same routine as showing, with show and activate both false. No flag is raised,
    // since the view-show flag is meant for showing.
    show_window_of_kind(type, false, false, channel, 1, number, all ? 1 : 0);
}

void cmd_window(int32_t function, const QString& layout)
{
    // Without a layout list no function runs, not even freeze and thaw, which only touch the
    // settings.
    LAYOUT_LIST* list = get_layout_list();
    if (!list)
        return;
    SETTINGS* settings = GetSettings();
    switch (function) {
    case window_freeze:
    case window_thaw:
        if (settings)
            settings->frozen = function == window_freeze ? 1 : 0;
        break;
    case window_auto_cascade:
        if (settings)
            settings->auto_cascade = 1;
        // Turning automatic cascading on also does what window_cascade does, so the windows
        // already open are covered at once. Turning it off moves nothing.
        list->ActivateLastDocument();
        break;
    case window_cascade:
        list->ActivateLastDocument();
        break;
    case window_no_cascade:
        if (settings)
            settings->auto_cascade = 0;
        break;
    case window_load_layout:
        list->ApplyLayout(layout);
        break;
    case window_reset_layout:
        list->ApplyCurrent();
        break;
    case window_save_layout:
        list->SaveCurrentAsLayout(layout);
        break;
    case window_select:
        // Here the text is a window's title, not the name of a layout.
        select_window(layout);
        break;
    case window_delete_layout:
        list->DeleteLayout(layout);
        break;
    default:
        break;
    }
}

int32_t cmd_file_close(int32_t type, int32_t number, int32_t channel, bool all)
{
    // The matches are collected before any is closed, because closing a document changes the very
    // lists the iterator walks.
    std::vector<DIVUD_DOC*> documents;
    DOC_ITERATOR iterator(type, number, channel, !all);
    while (DIVUD_DOC* document = iterator.Next())
        documents.push_back(document);
    int32_t closed = 0;
    for (DIVUD_DOC* document : documents) {
        // The program graphic a run holds stays open on air.
        if (refuse_program_change(document))
            continue;
        // Told while the document still exists: a posted notice would name a deleted one.
        graphic_notifier().Notify(nullptr, notice_file_close, uintptr_t(document->GetKind()), intptr_t(document),
                                  NOTIFY_CHANNEL::mode_send, nullptr);
        DOC_TEMPLATE* doc_template = document->GetDocTemplate();
        // Only a close that the template confirms is counted. If three documents match, one is
        // refused by the hold and one is not closed by its template, the result is 1.
        if (doc_template && doc_template->CloseDocument(document))
            ++closed;
    }
    return closed;
}

namespace
{
// The title windows on the desk: the graphic documents that have a window as a preview.
// The program output and the documents kept for rendering have none of their own here.
int count_preview_windows(const DOC_MANAGER& manager)
{
    // Counts across the templates, since graphic documents are not looked up by one fixed
    // template.
    int count = 0;
    for (const DOC_TEMPLATE* doc_template : manager.AllTemplates())
        for (int i = 0; i < doc_template->GetDocumentCount(); ++i) {
            const DIVUD_DOC* document = doc_template->GetDocumentAt(i);
            if (document->GetKind() == kind_graphic && document->GetDisplayKind() == DIVUD_DOC::display_preview)
                ++count;
        }
    return count;
}
} // namespace

int32_t cmd_file_new(int32_t type, int32_t channel)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return 0;
    // The type may be a selector and not a kind, so the limits below are tested on the resolved
    // and normalised kind, not on the number given.
    const int kind = normalize_doc_kind(manager->ResolveSelector(type));
    // An existing window of a limited kind ends the command with an error text, whereas a missing
    // manager or a document that could not be made gives a quiet 0.
    if (kind == kind_graphic && count_preview_windows(*manager) >= 1)
        throw_error(QStringLiteral("Cannot create more than 1 Preview window!"));
    if (kind == kind_motion && manager->CountDocuments(kind_motion) >= 1)
        throw_error(QStringLiteral("Cannot create more than 1 Motion window!"));
    // One browser of each sort: a new one is never made, whichever window is active.
    if (is_tool_window_kind(kind))
        throw_error(kind == kind_browser ? QStringLiteral("Cannot create a new Browser window: there is only one!")
                                         : QStringLiteral("Cannot create a new Layers window: there is only one!"));
    DIVUD_DOC* document = new_document_of_kind(kind, 0, channel, true);
    if (!document)
        return 0;
    // Can be posted, unlike the close notice, because the document goes on existing after this
    // routine returns.
    graphic_notifier().Notify(nullptr, notice_file_new, uintptr_t(document->GetKind()), intptr_t(document),
                              NOTIFY_CHANNEL::mode_post, nullptr);
    return 1;
}

int32_t call_view_show(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all, bool activate)
{
    // The arguments must be listed in the order of view_show_params, and the switches go as 32-bit
    // integers because their parameters are of type PT_INT.
    return call_routine_as_command(flags, cmd_view_show,
                                   {K_ARG(type), K_ARG(number), K_ARG(channel), K_ARG(int32_t(all)), K_ARG(int32_t(activate))});
}

int32_t call_view_hide(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all)
{
    return call_routine_as_command(flags, cmd_view_hide, {K_ARG(type), K_ARG(number), K_ARG(channel), K_ARG(int32_t(all))});
}

int32_t call_window(uint32_t flags, int32_t function, const QString& layout)
{
    // The name is passed even for functions that ignore it, so callers give an empty QString
    // there.
    return call_routine_as_command(flags, cmd_window, {K_ARG(function), K_ARG(layout)});
}

int32_t call_file_close(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all)
{
    return call_routine_as_command(flags, cmd_file_close,
                                   {K_ARG(type), K_ARG(number), K_ARG(channel), K_ARG(int32_t(all))});
}

int32_t call_file_new(uint32_t flags, int32_t type, int32_t channel)
{
    return call_routine_as_command(flags, cmd_file_new, {K_ARG(type), K_ARG(channel)});
}

// For a document kind one visible matching window is enough. The bars belong to the main window
// and have no document, so they are looked up there instead.
bool is_kind_shown(int kind, int channel)
{
    switch (kind) {
    case -9:
    case select_text_bar:
    case select_status_bar: {
        const MAIN_FRAME* main = get_main_frame();
        const QWidget* bar = main ? main->BarWindow(kind) : nullptr;
        // isHidden() tells whether the bar itself was hidden. isVisible() would also be false
        // while the main window is not on screen, and the bar would then wrongly count as switched
        // off.
        return bar && !bar->isHidden();
    }
    default: {
        // A throwaway layout item with an empty rectangle, used purely as a pattern for kind and
        // channel, so that this test agrees with the way layouts match frames.
        const LAYOUT_ITEM item(kind, INT_RECT(), channel, 1, 0, 1);
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->isVisible() && item.MatchesFrame(frame))
                return true;
        return false;
    }
    }
}

bool toggle_kind(int kind, int channel)
{
    // One visible window is enough to make this a hide, and the hide covers all matches. With two
    // windows of a kind, one of them hidden, the first toggle hides the other and the next asks
    // for both.
    if (is_kind_shown(kind, channel)) {
        call_view_hide(EXEC_RUN, kind, 0, channel, true);
        return false;
    }
    call_view_show(EXEC_RUN, kind, 0, channel, true, true);
    // Reports the state asked for; it does not look again whether a window really appeared.
    return true;
}

void apply_startup_or_reset_layout()
{
    LAYOUT_LIST* list = get_layout_list();
    const PREFERENCE* preferences = current_preferences();
    QString name = preferences ? preferences->startup_layout : QString();
    // Covers missing preferences, an empty name and a layout that has since been deleted: each
    // falls back to the built-in "Graphic Compose".
    if (!list->Contains(name))
        name = QStringLiteral("Graphic Compose");
    // If the layout is already the current one it is reset to its default positions; otherwise it
    // is loaded.
    if (list->IsCurrent(name))
        call_window(EXEC_RUN, window_reset_layout, QString());
    else
        load_layout(name);
}

void ensure_sequence_layout()
{
    const LAYOUT_LIST* list = get_layout_list();
    // Either condition is enough to leave the desktop alone. If the operator works in the sequence
    // layout but has hidden the sequence window, the layout is not loaded again over the present
    // arrangement.
    if (!is_kind_shown(kind_sequence, layout_channel_any) && !(list && list->IsCurrent(sequence_playback)))
        load_layout(sequence_playback);
}

QStringList select_window_lines(int* preselected)
{
    QStringList lines;
    DOC_MANAGER* manager = get_doc_manager();
    // create_never makes this a pure lookup: listing the windows must not bring a new document
    // into being.
    const DIVUD_DOC* last = manager ? manager->GetDocument(select_last_active, create_never) : nullptr;
    if (preselected)
        *preselected = 0;
    for (CHILD_FRAME* frame : DESKTOP_MANAGER::WindowListFrames()) {
        const DIVUD_DOC* document = frame->Document();
        if (!document)
            continue;
        // Taken before the line is appended, so the size is the index this line will get. For the
        // second line that is 1, while its text begins with "2 - ".
        if (document == last && preselected)
            *preselected = int(lines.size());
        // The title is put in last, so a "%1" inside a title stays as it is and is not taken for a
        // place marker.
        lines << QStringLiteral("%1 - %2").arg(lines.size() + 1).arg(document->GetTitle());
    }
    return lines;
}

// ---- DESKTOP_MANAGER ----------------------------------------------------------------------

DESKTOP_MANAGER::DESKTOP_MANAGER(MAIN_FRAME* frame) : m_frame(frame)
{
    // m_frame is already set by the initialiser, which Install depends on for the command target
    // and the desk watch.
    Install();
}

DESKTOP_MANAGER::~DESKTOP_MANAGER()
{
    Uninstall();
}

DESKTOP_MANAGER* get_desktop_manager()
{
    return g_desktop;
}

bool desktop_frame_is_active(const DIVUD_DOC* document)
{
    if (!g_desktop)
        return false;
    // Compares documents, not frames, so any window of the document being the active one gives
    // true.
    const CHILD_FRAME* frame = active_child_frame();
    return frame && frame->Document() == document;
}

void desktop_document_going(DIVUD_DOC* document)
{
    if (!g_desktop)
        return;
    // Goes through all frames of the document, since one document can have several windows.
    for (CHILD_FRAME* frame : frames_of_document(document))
        frame->DocumentGoing();
}

void desktop_title_changed(DIVUD_DOC* document)
{
    if (!g_desktop)
        return;
    for (CHILD_FRAME* frame : frames_of_document(document))
        frame->UpdateTitle();
}

WORKED_IN_WINDOW::WORKED_IN_WINDOW()
{
    // Leaves the object without a noted window, and Restore then does nothing.
    if (!g_desktop)
        return;
    CHILD_FRAME* frame = active_child_frame();
    DIVUD_DOC* document = frame ? frame->Document() : nullptr;
    if (!document)
        return;
    m_frame = frame;
    // For a graphic the role is noted as well as the frame, because a run may swap preview and
    // program. If one document fills both roles, program is the one kept, being tested last.
    if (DOC_MANAGER* manager = get_doc_manager(); manager && document->GetKind() == kind_graphic)
        for (const int role : {int(select_preview), int(select_program)})
            if (manager->GetDocument(role, create_never) == document)
                m_role = role;
}

void WORKED_IN_WINDOW::Restore() const
{
    MAIN_FRAME* main = get_main_frame();
    // Nothing is activated once the main window has begun to close.
    if (!g_desktop || !Noted() || !main || main->CloseState() != 0)
        return;
    CHILD_FRAME* frame = m_frame.data();
    // A role takes precedence over the noted frame. If document A was the preview and a run has
    // made B the preview, it is B's window that is activated, as the operator was working in "the
    // preview".
    if (m_role != 0) {
        DOC_MANAGER* manager = get_doc_manager();
        DIVUD_DOC* document = manager ? manager->GetDocument(m_role, create_never) : nullptr;
        frame = document ? frame_of_document(document) : nullptr;
    }
    // A window that was hidden or lost its document in the meantime is left alone; restoring must
    // not bring it back on screen.
    if (!frame || !frame->isVisible() || !frame->Document())
        return;
    if (active_child_frame() != frame)
        frame->ActivateFrame();
    // A window that stayed active while a run made another document the one worked in
    // (the swap of preview and program does) is the one worked in again: its Save, its
    // keys and its menus are the ones that act.
    DOC_MANAGER* manager = get_doc_manager();
    // The active frame is asked for again because the activation above may not have taken effect.
    // The document is made the active one only when its window truly is in front and the manager
    // names another.
    if (manager && active_child_frame() == frame &&
        manager->GetDocument(select_last_active, create_never) != frame->Document())
        manager->SetActiveDocument(frame->Document(), false);
}

void DESKTOP_MANAGER::Install()
{
    // Set first, because the frames made further down call back into functions that do nothing
    // while g_desktop is null.
    g_desktop = this;
    if (m_frame)
        m_frame->AddCommandTarget(this);
    if (m_frame && m_frame->MdiArea())
        m_desk_watch = std::make_unique<DESK_WATCH>(m_frame->MdiArea());

    // From here to exchange_hooks the structure is just a tray for the new callbacks; the swap
    // then turns it into the store of the old ones.
    g_held = HELD_HOOKS{};
    g_held.create_frame = [](DIVUD_DOC* document, bool visible) { return create_document_frame(document, visible); };
    // Whether new windows cascade is a setting of the desktop, not a preference.
    g_held.preference_flag = [](const QString& name) {
        if (name == QLatin1String("auto_cascade")) {
            const SETTINGS* settings = GetSettings();
            return settings && settings->auto_cascade != 0;
        }
        // Read when the callback runs, not when it is made. By then the swap has put the earlier
        // hook here, so this asks the predecessor and not itself.
        return g_held.preference_flag ? g_held.preference_flag(name) : default_preference_flag(name);
    };
    // The framework sees the frame as an untyped handle and hands the same value back to
    // reactivate_child.
    g_held.active_child = []() -> void* { return active_child_frame(); };
    // The handle may belong to a frame that has been deleted meanwhile, so it is compared by
    // address with the living frames and not followed.
    g_held.reactivate_child = [](void* child) {
        // Only a frame that is still on the desktop.
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame == child)
                frame->ActivateFrame();
    };
    // False tells the caller that the document has no window to bring forward.
    g_held.activate_frame = [](DIVUD_DOC* document) {
        CHILD_FRAME* frame = frame_of_document(document);
        if (!frame)
            return false;
        frame->ActivateFrame();
        return true;
    };
    // Hides every window of the document, while activate_frame deals with a single one.
    g_held.hide_frame = [](DIVUD_DOC* document) {
        for (CHILD_FRAME* frame : frames_of_document(document))
            frame->ShowFrame(false);
    };
    g_held.record_new_document = [](DIVUD_DOC* document) { record_doc_to_close_checkpoint(document); };
    g_held.place_new_window = [](DIVUD_DOC* document) {
        if (LAYOUT_LIST* list = get_layout_list())
            list->PlaceWindowOfDocument(document, false);
    };
    // Opens a further window on the active frame's document. Without an active frame, or with one
    // whose document is gone, nothing is made.
    g_held.open_view_window = [](DOC_TEMPLATE* doc_template) {
        const CHILD_FRAME* active = active_child_frame();
        DIVUD_DOC* document = active ? active->Document() : nullptr;
        if (document && doc_template)
            create_document_frame(document, true);
    };
    g_held.undo_state = &g_undo_state;
    g_held.main_window_exists = []() { return get_main_frame() != nullptr; };
    // Acts on all documents of the kind on any channel, and does not activate what it shows.
    g_held.show_window_kind = [](int kind, bool show) {
        show_window_of_kind(kind, show, false, layout_channel_any, 1, 0, 1);
    };
    g_held.window_command = [](int command) { cmd_window(command, QString()); };
    // All callbacks must be in place before this line. Afterwards writing to g_held would change
    // the stored predecessors and not the live hooks.
    exchange_hooks();

    // Documents made before the desktop was there get their windows now, hidden.
    if (DOC_MANAGER* manager = get_doc_manager())
        for (DOC_TEMPLATE* doc_template : manager->AllTemplates())
            for (int i = 0; i < doc_template->GetDocumentCount(); ++i)
                if (DIVUD_DOC* document = doc_template->GetDocumentAt(i); !frame_of_document(document))
                    create_document_frame(document, false);
}

void DESKTOP_MANAGER::Uninstall()
{
    // Goes first, so that a resize answer still waiting in the event queue is dropped and cannot
    // reach the layouts during the teardown.
    m_desk_watch.reset();
    if (m_frame)
        m_frame->RemoveCommandTarget(this);
    // The second swap gives the framework its earlier hooks back. g_held may be cleared only after
    // it; clearing it before would install empty hooks and lose the old ones.
    exchange_hooks();
    g_held = HELD_HOOKS{};
    // Clears the pointer only if it still means this manager.
    if (g_desktop == this)
        g_desktop = nullptr;
}

// The window menu, its check marks, the window commands and the selection dialog all start from
// this list and fetch it anew each time. Its order must therefore stay steady between showing an
// entry and acting on it.
std::vector<CHILD_FRAME*> DESKTOP_MANAGER::WindowListFrames()
{
    std::vector<CHILD_FRAME*> frames;
    CHILD_FRAME_ITER iterator(nullptr, true, true, true);
    while (CHILD_FRAME* frame = iterator.Next())
        frames.push_back(frame);
    return frames;
}

// True means the id belongs here, even when there was nothing to do, such as an empty layout slot;
// false lets another command target try. Tables are searched first, then single ids, then the
// numbered ranges.
bool DESKTOP_MANAGER::OnCommand(int id)
{
    if (const TOGGLE_ROW* row = find_row(toggle_rows, std::size(toggle_rows), id)) {
        toggle_kind(row->kind, row->channel);
        return true;
    }
    if (const LAYOUT_ROW* row = find_row(layout_rows, std::size(layout_rows), id)) {
        load_layout(QString::fromUtf16(row->name));
        return true;
    }
    if (const SHOW_KEY_ROW* row = find_row(show_key_rows, std::size(show_key_rows), id)) {
        call_view_show(EXEC_RUN, row->kind, 0, layout_channel_current, row->all, true);
        return true;
    }
    const SETTINGS* settings = GetSettings();
    switch (id) {
    case id_view_macro:
        // Recording stops only when the macro window is about to be shown; switching the window
        // off leaves recording as it is. The hook is tested for being set before it is called.
        if (command_registry_hooks().recording && command_registry_hooks().recording() &&
            !is_kind_shown(kind_macro, layout_channel_any))
            sysvar_store_int(u"recording", 0);
        toggle_kind(kind_macro, layout_channel_any);
        return true;
    case id_key_show_macro:
        // Unlike the menu entry, this key asks only for showing, so recording is stopped without
        // looking at the window first.
        sysvar_store_int(u"recording", 0);
        call_view_show(EXEC_RUN, kind_macro, 0, layout_channel_current, false, true);
        return true;
    case 32816:
        // The layout comes first, since loading one rearranges the windows and could undo the
        // showing and activation that follow.
        ensure_sequence_layout();
        call_view_show(EXEC_RUN, select_preview, 0, layout_channel_current, false, true);
        return true;
    case 32829:
        ensure_sequence_layout();
        call_view_show(EXEC_RUN, kind_stills, 0, layout_channel_current, false, true);
        return true;
    case id_key_command_bar:
        // Shows the bar directly and not as a command. The bar must be visible before it is given
        // the focus on the next line.
        show_window_of_kind(-9, true, true, layout_channel_any, 1, 0, 1);
        if (COMMAND_BAR* bar = get_command_bar())
            bar->FocusText(-1);
        return true;
    case 33159:
        load_layout(QStringLiteral("Macro Record"));
        return true;
    case id_layout_startup:
        apply_startup_or_reset_layout();
        return true;
    case id_window_reset_layout:
        call_window(EXEC_RUN, window_reset_layout, QString());
        return true;
    case id_window_freeze:
        // One menu entry for both directions: the present setting decides which function is sent.
        // Without settings the windows count as not frozen. Automatic cascading below works in the
        // same way.
        call_window(EXEC_RUN, settings && settings->frozen ? window_thaw : window_freeze, QString());
        return true;
    case id_window_cascade:
        call_window(EXEC_RUN, window_cascade, QString());
        return true;
    case id_window_auto_cascade:
        call_window(EXEC_RUN, settings && settings->auto_cascade ? window_no_cascade : window_auto_cascade, QString());
        return true;
    case id_window_save_layout:
        SaveLayoutAs();
        return true;
    case id_window_more:
        SelectWindowDialog();
        return true;
    default:
        break;
    }
    // The distance from the first id is the slot in the user's layout list: first + 2 means slot
    // 2.
    if (id >= id_select_layout_first && id < id_select_layout_first + max_user_layouts) {
        // A slot that no longer holds a layout does nothing.
        if (const LAYOUT* layout = get_user_layout_list()->GetLayout(id - id_select_layout_first))
            load_layout(layout->name);
        return true;
    }
    if (id >= id_delete_layout_first && id < id_delete_layout_first + max_user_layouts) {
        if (const LAYOUT* layout = get_user_layout_list()->GetLayout(id - id_delete_layout_first))
            call_window(EXEC_RUN, window_delete_layout, layout->name);
        return true;
    }
    if (id >= id_window_list_first && id < id_window_list_first + window_list_max_entries) {
        const std::vector<CHILD_FRAME*> frames = WindowListFrames();
        const size_t index = size_t(id - id_window_list_first);
        // The window may have closed since the menu was built, so the index is checked again. The
        // command gets the title and not the position, because positions change as windows come
        // and go.
        if (index < frames.size() && frames[index]->Document())
            call_window(EXEC_RUN, window_select, frames[index]->Document()->GetTitle());
        return true;
    }
    return false;
}

// Sets enabling, check marks and texts just before a menu is shown. True means the id is known
// here, even if the entry is left as it is.
bool DESKTOP_MANAGER::OnUpdateCommand(COMMAND_UI& ui)
{
    const int id = ui.id;
    if (const TOGGLE_ROW* row = find_row(toggle_rows, std::size(toggle_rows), id)) {
        // A bar's entry waits for the bar's window.
        if (row->kind == select_text_bar || row->kind == -9)
            ui.Enable(m_frame && m_frame->BarWindow(row->kind));
        // Entries for the current channel other than preview and program, such as the text bar,
        // are tested on any channel, as the channel says nothing about them. Preview and program
        // keep the channel of their row, so Program A and Program B are checked separately.
        if (row->checked)
            ui.SetCheck(is_kind_shown(row->kind, row->channel == layout_channel_current &&
                                                         row->kind != select_preview && row->kind != select_program
                                                     ? layout_channel_any
                                                     : row->channel));
        return true;
    }
    if (const LAYOUT_ROW* row = find_row(layout_rows, std::size(layout_rows), id)) {
        LAYOUT_LIST* list = get_layout_list();
        if (row->checked)
            ui.SetCheck(list->IsCurrent(QString::fromUtf16(row->name)));
        // This item's update serves as the sign that its menu is opening, so the user's layouts
        // are refreshed here. ui.menu is null when the update does not come from a menu.
        if (id == id_layout_graphic_compose && ui.menu)
            BuildSelectLayoutMenu(ui.menu);
        return true;
    }
    if (find_row(show_key_rows, std::size(show_key_rows), id))
        return true;
    const SETTINGS* settings = GetSettings();
    switch (id) {
    case id_view_macro:
    case id_key_show_macro:
    case 32816:
    case 32829:
    case id_key_command_bar:
    case id_layout_startup:
    case id_window_reset_layout:
    case id_window_cascade:
    case id_window_save_layout:
    case id_window_more:
        return true;
    case 33159:
    case 33426:
        // Entries that take themselves out of their menu (the playback and recording
        // arrangements have commands of their own).
        ui.remove = true;
        return true;
    case 33705:
        ui.Enable(false);
        ui.SetCheck(false);
        return true;
    // The first item of the Window menu, whose update also refreshes the parts of the menu that
    // change.
    case id_window_freeze:
        ui.SetCheck(settings && settings->frozen);
        if (ui.menu) {
            // The order matters: the annotations look for the entries that BuildWindowList has
            // just made. The other way round, the new entries would have no shortcut texts.
            BuildWindowList(ui.menu);
            AnnotateWindowList(ui.menu);
            BuildDeleteLayoutMenu(ui.menu);
        }
        return true;
    case id_window_auto_cascade:
        ui.SetCheck(settings && settings->auto_cascade);
        return true;
    default:
        break;
    }
    if (id >= id_select_layout_first && id < id_select_layout_first + max_user_layouts) {
        const LAYOUT* layout = get_user_layout_list()->GetLayout(id - id_select_layout_first);
        // An empty slot has no layout and is shown without a check mark.
        ui.SetCheck(layout && get_layout_list()->IsCurrent(layout->name));
        return true;
    }
    if (id >= id_delete_layout_first && id < id_delete_layout_first + max_user_layouts) {
        const LAYOUT* layout = get_user_layout_list()->GetLayout(id - id_delete_layout_first);
        ui.SetCheck(layout && get_layout_list()->IsCurrent(layout->name));
        return true;
    }
    if (id >= id_window_list_first && id < id_window_list_first + window_list_max_entries) {
        const std::vector<CHILD_FRAME*> frames = WindowListFrames();
        const size_t index = size_t(id - id_window_list_first);
        const CHILD_FRAME* active = active_child_frame();
        // Compares documents, so several windows on the active document are all checked. An entry
        // past the end of the list is unchecked.
        ui.SetCheck(index < frames.size() && active && frames[index]->Document() == active->Document());
        return true;
    }
    return false;
}

void DESKTOP_MANAGER::OnInitMenuPopup(QMenu* menu, int index)
{
    // The View menu is the third of the menu bar.
    if (index == 2)
        LabelViewMenu(menu);
}

void DESKTOP_MANAGER::LabelViewMenu(QMenu* view)
{
    // These entries are taken out of the View menu or its submenus; once they are gone, later
    // calls find nothing and pass over them. The int() casts give the braced list one element
    // type, which the loop needs.
    for (int id : {int(id_view_sequence), int(id_view_macro), 33155, 33581, 33426})
        if (QMenu* holder = menu_holding(view, id))
            if (QAction* action = MAIN_FRAME::FindMenuItem(holder, id)) {
                holder->removeAction(action);
                action->deleteLater();
            }
    const bool dedicated = kestrelpad_keys();
    for (const VIEW_LABEL& label : view_labels) {
        QAction* action = MAIN_FRAME::FindMenuItem(view, label.id);
        if (!action)
            continue;
        // The text is rebuilt from the table each time, so shortcuts do not pile up. With the pad
        // keys off, a hidden Style window gives "&Style", a tab and "F6"; a shown one gives just
        // "&Style".
        QString text = QString::fromUtf16(label.name);
        if (!is_kind_shown(label.kind, layout_channel_any))
            text += QString::fromUtf16(dedicated ? label.dedicated : label.keyboard);
        action->setText(text);
    }
    // F5 shows the graphic worked in, never hides it; Graphic switches the preview. The entry
    // names F5 only while the graphic worked in is the preview's (from the program window
    // F5 keeps the program in front), else Alt+F5, which always shows the preview.
    if (QAction* graphic = dedicated ? nullptr : MAIN_FRAME::FindMenuItem(view, id_view_graphic)) {
        DOC_MANAGER* manager = get_doc_manager();
        const DIVUD_DOC* worked_in = manager ? manager->GetDocument(kind_graphic, create_never) : nullptr;
        // With no graphic worked in, F5 is taken to lead to the preview as well.
        const bool f5_shows_the_preview = !worked_in || worked_in == channel_output_document(select_preview);
        graphic->setText(f5_shows_the_preview ? QStringLiteral("&Graphic\tF5") : QStringLiteral("&Graphic\tAlt+F5"));
    }
}

void DESKTOP_MANAGER::BuildWindowList(QMenu* window)
{
    // Removes what the last call added, up to 23 actions. That number has to cover the separator,
    // window_list_max_entries entries and the "More Windows" item, or old entries would stay
    // behind.
    remove_from(window, window_menu_list_position, 23);
    window->addSeparator();
    const std::vector<CHILD_FRAME*> frames = WindowListFrames();
    int number = 0;
    for (const CHILD_FRAME* frame : frames) {
        const DIVUD_DOC* document = frame->Document();
        if (!document)
            continue;
        // Reached only when there is a further document after the list is full, so a number of
        // windows exactly equal to the limit gets no "More Windows" item.
        if (number == window_list_max_entries) {
            add_item(window, id_window_more, QStringLiteral("&More Windows..."));
            break;
        }
        // The ampersand stands before the digit, so the number key picks the entry while the menu
        // is open.
        add_item(window, id_window_list_first + number, QStringLiteral("&%1 - %2").arg(number + 1).arg(document->GetTitle()));
        ++number;
    }
}

void DESKTOP_MANAGER::AnnotateWindowList(QMenu* window)
{
    const bool dedicated = kestrelpad_keys();
    int graphics_shown = 0;
    for (CHILD_FRAME* frame : WindowListFrames())
        if (frame->Document() && frame->Document()->GetKind() == kind_graphic)
            ++graphics_shown;
    // With a single graphic window F5 leads to it whichever output it is. With none or several,
    // preview and program are told apart by Alt+F5 and Alt+F6.
    const bool one_graphic = graphics_shown == 1;
    DOC_MANAGER* manager = get_doc_manager();
    const auto of_kind = [manager](int kind) { return manager ? manager->GetDocument(kind, create_never) : nullptr; };
    // A null document means there is no such window at present; its note is skipped below.
    struct NOTE {
        const DIVUD_DOC* document;
        QString keyboard;
        QString pad;
    };
    const NOTE notes[] = {
        {channel_output_document(select_program), one_graphic ? QStringLiteral("F5") : QStringLiteral("Alt+F6"), QStringLiteral("Program")},
        {channel_output_document(select_preview), one_graphic ? QStringLiteral("F5") : QStringLiteral("Alt+F5"), QStringLiteral("Preview")},
        {of_kind(kind_style), QStringLiteral("F6"), QStringLiteral("Font or Look")},
        {of_kind(kind_shader), QStringLiteral("F7"), QStringLiteral("Shader")},
        {of_kind(kind_macro), QStringLiteral("F2"), QStringLiteral("Macro Edit")},
        {of_kind(kind_sequence), QStringLiteral("F11"), QStringLiteral("Seq Edit")},
        {of_kind(kind_presets), QStringLiteral("Alt+F7"), QStringLiteral("Alt+F7")},
    };
    // Notes are applied in table order. If one document is both program and preview, it is renamed
    // twice and the preview's text stands.
    for (const NOTE& note : notes)
        if (note.document)
            RenameWindowListEntry(window, note.document,
                                  note.document->GetTitle() + QLatin1Char('\t') + (dedicated ? note.pad : note.keyboard));
}

void DESKTOP_MANAGER::RenameWindowListEntry(QMenu* window, const DIVUD_DOC* document, const QString& text)
{
    for (QAction* action : window->actions()) {
        const int id = action->data().toInt();
        // Passes over the fixed items of the menu and the "More Windows" entry, whose ids lie
        // outside the list's range.
        if (id < id_window_list_first || id >= id_window_list_first + window_list_max_entries)
            continue;
        const QString shown = action->text();
        // The first dash is the one after the number, so a title with a dash of its own stays
        // whole. In "&3 - Title" it is found at 2, and the title starts at 5. Cutting at the tab
        // lets an entry that already has a shortcut match again.
        const qsizetype dash = shown.indexOf(QStringLiteral(" - "));
        if (dash < 0 || shown.mid(dash + 3).section(QLatin1Char('\t'), 0, 0) != document->GetTitle())
            continue;
        action->setText(shown.left(dash + 3) + text);
        return;
    }
}

void DESKTOP_MANAGER::BuildSelectLayoutMenu(QMenu* select)
{
    // Clears the separator and entries added at the last opening, at most 12 actions, and leaves
    // the built-in layouts above that position.
    remove_from(select, select_layout_user_position, 12);
    const LAYOUT_LIST* user = get_user_layout_list();
    // Returns before the separator is added, so the menu does not end in a bare line.
    if (!user || user->LayoutCount() == 0)
        return;
    select->addSeparator();
    int number = 0;
    // Walks the slots, which may have gaps. The id follows the slot and the label a running
    // number: with slots 0 and 2 filled, the entries read 1 and 2 but carry first + 0 and first +
    // 2.
    for (int i = 0; i < user->Count(); ++i)
        if (const LAYOUT* layout = user->GetLayout(i))
            add_item(select, id_select_layout_first + i, QStringLiteral("&%1 - %2").arg(++number).arg(layout->name));
}

void DESKTOP_MANAGER::BuildDeleteLayoutMenu(QMenu* window)
{
    const QList<QAction*> actions = window->actions();
    // Makes sure this really is the Window menu, recognised by its first item, and that it is long
    // enough for the fixed position used next.
    if (actions.isEmpty() || actions.first()->data().toInt() != id_window_freeze ||
        actions.size() <= window_menu_delete_position)
        return;
    QMenu* remove = actions[window_menu_delete_position]->menu();
    if (!remove)
        return;
    const LAYOUT_LIST* user = get_user_layout_list();
    const bool any = user && user->LayoutCount() > 0;
    // Both the entry and its submenu are switched off when there is no layout to delete, and on
    // again once there is one.
    actions[window_menu_delete_position]->setEnabled(any);
    remove->setEnabled(any);
    for (QAction* action : remove->actions()) {
        const int id = action->data().toInt();
        // Covers eleven ids, slots 0 to 10, and leaves other items of the submenu in place. If
        // more slots are ever allowed, this bound has to grow with them, or old entries would stay
        // and appear twice.
        if (id >= id_delete_layout_first && id <= id_delete_layout_first + 10) {
            remove->removeAction(action);
            action->deleteLater();
        }
    }
    if (!any)
        return;
    int number = 0;
    for (int i = 0; i < user->Count(); ++i)
        if (const LAYOUT* layout = user->GetLayout(i))
            add_item(remove, id_delete_layout_first + i, QStringLiteral("&%1 - %2").arg(++number).arg(layout->name));
}

void DESKTOP_MANAGER::SaveLayoutAs()
{
    // Checked before asking for a name, so that the user does not type one in vain.
    if (get_user_layout_list()->LayoutCount() >= max_user_layouts) {
        presenter().MessageBox(QStringLiteral("%1 can save a maximum of %2 user-defined layouts.\n")
                                       .arg(QCoreApplication::applicationName())
                                       .arg(max_user_layouts) +
                                   QStringLiteral("Before you can save the current layout, you must delete one."),
                               MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
        return;
    }
    const std::optional<QString> name = presenter().AskString(
        QStringLiteral("&Enter a name for the current desktop layout:"), QString(), QStringLiteral("Save Layout"));
    // A cancelled question gives no value and an empty answer gives an empty one; in both cases
    // nothing is saved.
    if (name && !name->isEmpty())
        call_window(EXEC_RUN, window_save_layout, *name);
}

void DESKTOP_MANAGER::SelectWindowDialog()
{
    // Nobody can choose from a list without a display.
    if (app_running_headless())
        return;
    SELECT_WINDOW_DIALOG dialog(m_frame);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The line is the window itself: its title is selected directly, so a tenth window
    // is reached too.
    const std::vector<CHILD_FRAME*> frames = WindowListFrames();
    // Read after the dialog has closed but while the object still exists; it is -1 if no line was
    // selected, which the next test catches.
    const int row = dialog.Selected();
    if (row >= 0 && size_t(row) < frames.size() && frames[size_t(row)]->Document())
        call_window(EXEC_RUN, window_select, frames[size_t(row)]->Document()->GetTitle());
}

void register_desktop_manager()
{
    // The rows name their undo titles only by number, so these strings are registered along with
    // them. Neither call needs a DESKTOP_MANAGER to exist.
    register_resource_strings(desktop_undo_titles, std::size(desktop_undo_titles));
    register_command_rows(CT_FILES_WINDOWS, desktop_rows);
}
