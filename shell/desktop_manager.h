// DESKTOP_MANAGER: the command target behind the View and Window menus. It shows and
// hides every tool, document and output window, arranges the desktop by layout, keeps
// the user layouts in the menus and lists the open windows. Every menu action runs one
// of the window commands of the language (`view_show`, `view_hide`, `window`) through its
// record stub, so it is learned while a macro is recorded and can be replayed.
//
// The manager also wires the desktop into the document framework while it lives: every
// document a template makes gets its child frame, frames close with their documents,
// undo reaches windows through it, and the settings' bars and window commands act on
// the desktop. Its destructor takes all of that back.
#pragma once

#include "shell/main_frame.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>

class CHILD_FRAME;
class DIVUD_DOC;
class QMenu;

// ---- the commands ----
// view_show: types that have no window to show do nothing; Program B outside dual-program
// use is refused with a message.
void cmd_view_show(int32_t type, int32_t number, int32_t channel, bool all, bool activate);
void cmd_view_hide(int32_t type, int32_t number, int32_t channel, bool all);
// window: the functions below; nothing without a layout list.
enum WINDOW_FUNCTION : int32_t {
    window_freeze = 1,
    window_thaw = 2,
    window_cascade = 3,
    window_auto_cascade = 4,
    window_no_cascade = 5,
    window_load_layout = 6,
    window_reset_layout = 7,
    window_save_layout = 8,
    window_select = 9,
    window_delete_layout = 10,
};
void cmd_window(int32_t function, const QString& layout);
// file_close: the matching documents are closed as by their windows' close boxes; the
// number closed. file_new: a new document window of the kind; 1 when one was made.
int32_t cmd_file_close(int32_t type, int32_t number, int32_t channel, bool all);
int32_t cmd_file_new(int32_t type, int32_t channel);
// Record stubs: the commands run through the executor with the caller's flags.
int32_t call_view_show(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all, bool activate);
int32_t call_view_hide(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all);
int32_t call_window(uint32_t flags, int32_t function, const QString& layout);
int32_t call_file_close(uint32_t flags, int32_t type, int32_t number, int32_t channel, bool all);
int32_t call_file_new(uint32_t flags, int32_t type, int32_t channel);

// The bars (-9 command, -8 text, -7 status) by their own visibility; any other kind: some
// frame of it on that channel is shown.
bool is_kind_shown(int kind, int channel);
// Hides the kind when shown (false), else shows and activates it (true).
bool toggle_kind(int kind, int channel);
// The start-up layout, or Graphic Compose; reset when it is current, else loaded.
void apply_startup_or_reset_layout();
// Loads "Sequence Playback" unless a sequence window is shown or it is current.
void ensure_sequence_layout();

// View and Window menu ids.
enum DESKTOP_COMMAND_ID : int {
    id_view_text_bar = 33138,
    id_view_status_bar = 33270,
    id_view_command_bar = 33140,
    id_view_graphic = 32790,
    id_view_style = 33163,
    id_view_current_style = 33164,
    id_view_presets = 33165,
    id_view_shader = 33172,
    id_view_macro = 33154,
    id_view_face = 33156,
    id_view_international = 33219,
    id_view_tools = 33139,
    id_view_browser = 33264,
    id_view_layer_browser = 33686,
    id_view_sequence = 33153,
    id_layout_graphic_compose = 33168,
    id_layout_style_edit = 33169,
    id_layout_sequence = 33170,
    id_layout_macro_edit = 32921,
    id_layout_typeface_edit = 33145,
    id_layout_motion_compose = 33171,
    id_layout_startup = 33428,
    id_window_reset_layout = 32917,
    id_window_freeze = 32916,
    id_window_cascade = 32918,
    id_window_auto_cascade = 33157,
    id_window_save_layout = 33431,
    id_select_layout_first = 33433,
    id_delete_layout_first = 33442,
    id_window_list_first = 33365,
    id_window_more = 33374,
    id_key_show_macro = 32810,
    id_key_show_style = 32811,
    id_key_show_presets = 32817,
    id_key_show_shader = 32812,
    id_key_show_graphic = 32813,
    id_key_show_preview = 32814,
    id_key_show_program = 32815,
    id_key_command_bar = 32799,
};
// Where the dynamic parts of the menus start.
inline constexpr int window_menu_list_position = 11;
inline constexpr int window_menu_delete_position = 10;
inline constexpr int select_layout_user_position = 8;
inline constexpr int window_list_max_entries = 9;

class DESKTOP_MANAGER : public COMMAND_TARGET {
public:
    // Joins the frame's command routing and wires the desktop into the framework.
    explicit DESKTOP_MANAGER(MAIN_FRAME* frame);
    ~DESKTOP_MANAGER() override;
    DESKTOP_MANAGER(const DESKTOP_MANAGER&) = delete;
    DESKTOP_MANAGER& operator=(const DESKTOP_MANAGER&) = delete;

    bool OnCommand(int id) override;
    bool OnUpdateCommand(COMMAND_UI& ui) override;
    void OnInitMenuPopup(QMenu* menu, int index) override;

    // The View menu's labels: the name alone while the window is shown, with its shortcut
    // while hidden.
    void LabelViewMenu(QMenu* view);
    // The Window menu's list of visible windows (most recent first, at most nine, then
    // "&More Windows...").
    void BuildWindowList(QMenu* window);
    void AnnotateWindowList(QMenu* window);
    void BuildSelectLayoutMenu(QMenu* select);
    void BuildDeleteLayoutMenu(QMenu* window);
    // The window-list entry showing the document's title gets the new text after its number.
    void RenameWindowListEntry(QMenu* window, const DIVUD_DOC* document, const QString& text);
    // The Save Layout dialog (or the message that nine layouts are the most).
    void SaveLayoutAs();
    // The "Select a Window" dialog; its choice activates the window.
    void SelectWindowDialog();
    // The visible frames in the window list's order.
    static std::vector<CHILD_FRAME*> WindowListFrames();

private:
    void Install();
    void Uninstall();

    MAIN_FRAME* m_frame;
    // Follows the size of the desk (the main window's area for child windows).
    std::unique_ptr<QObject> m_desk_watch;
};

// The manager while it lives, else null.
DESKTOP_MANAGER* get_desktop_manager();
// Whether the document's frame is the main window's active child while a desktop runs;
// false without one. The file road asks the desk this.
bool desktop_frame_is_active(const DIVUD_DOC* document);
// The document is about to go: its frames let go of it. Nothing without a desktop.
void desktop_document_going(DIVUD_DOC* document);
// The document's title changed: its frames show the new one. Nothing without a desktop.
void desktop_title_changed(DIVUD_DOC* document);

// The window the operator works in, noted before the program moves the keyboard by itself
// (a run shows its program window, a render its progress) and made active again once that
// is over. A title's preview or program window is noted by its role: a run swaps the two
// documents, and the keys go back to the role worked in, never to the graphic on air
// because it changed places. Nothing is noted without a desktop or an active window.
class WORKED_IN_WINDOW {
public:
    WORKED_IN_WINDOW();
    // The noted window active again, its document the one worked in (when the window is
    // still on the desk and shown); nothing when nothing was noted.
    void Restore() const;
    bool Noted() const { return !m_frame.isNull() || m_role != 0; }

private:
    QPointer<CHILD_FRAME> m_frame;
    int m_role = 0;   // a title's output role (preview or program), 0 for any other window
};

// The lines of the "Select a Window" dialog ("<n> - <title>") and the one preselected.
QStringList select_window_lines(int* preselected);
