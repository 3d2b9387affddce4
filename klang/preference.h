// PREFERENCE: the operator's preferences (world resolution and safe-title area, cursor
// and display options, rendering shortcuts, prompts, default folders and search paths,
// keyboard options, automatic logon). One program-wide object, made by the "preference"
// command, reached as "@preference", kept in the settings store under its name. Editing
// it ("edit @preference ...") applies every change at once.
//
// Automatic logon puts the program among those the desktop starts at log-in (an autostart
// entry); the system's own log-on is never changed and no password is ever stored.
#pragma once

#include "core/kobj.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>
#include <functional>

class FBOX;
struct CHOICE_TABLE_ENTRY;
struct KVAL;

class PREFERENCE : public KOBJ {
    DECLARE_KCLASS(PREFERENCE)

public:
    PREFERENCE();
    // A field copy with its own copy of window_color; the safe-title box and the timeout
    // in milliseconds are derived again when the copy is applied, and the password starts
    // empty.
    PREFERENCE(const PREFERENCE& other);
    ~PREFERENCE() override;
    PREFERENCE& operator=(const PREFERENCE& other);

    // The "preference" call with every current value; decimal_tab as one character.
    ACTION* GetAction() const override;
    // Applies the edited values when this object is the program's preferences.
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new PREFERENCE(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // Same class and the same parameter values (window_color by equivalence).
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override { return IsEquivalent(other); }

    // Document kinds that choose a folder or search path; any other kind is a graphic.
    enum DOC_KIND : int {
        kind_current = 0, kind_graphic = 1, kind_macro = 2, kind_style = 3, kind_typeface = 5,
        kind_presets = 6, kind_shader = 8, kind_sample = 14, kind_motion = 16, kind_clip_edit = 22,
    };
    // The default folder of a document kind (0: the document manager's current kind). A
    // bare drive ("D:") gets its separator appended, in the object itself.
    QString GetDefaultDir(int kind);
    void SetDefaultDir(int kind, const QString& dir);
    QString GetGraphicDir() { return GetDefaultDir(kind_graphic); }
    QString GetMotionDir() { return GetDefaultDir(kind_motion); }
    QString GetSearchPath(int kind) const;
    void SetSearchPath(int kind, const QString& path);
    // The colour shown where a graphic is transparent (null: none given).
    KOBJ* GetWindowColor() const { return window_color.get(); }
    // Recorded material is restricted (restrict quiltmere or unlimited_layers_quiltmere).
    bool IsRestricted() const { return restrict_mode == 1 || restrict_mode == 2; }
    // Layers are unlimited unless restrict is quiltmere.
    bool LayersUnlimited() const { return restrict_mode != 1; }
    // The title views' render mode: 2 with rendering shortcuts, 4 without.
    int RenderMode() const { return fast_render ? 2 : 4; }
    // Corrects the safe margins and derives the safe-title box from the world box.
    void ClampSafeTitleArea();
    FBOX* SafeTitleBox() const;

    enum CURSOR_UNIT : int32_t { cursor_screen_units = 0, cursor_pixels = 1 };
    enum PRE_RENDER : int32_t { pre_render_verbose = 0, pre_render_off = 1, pre_render_quiet = 2 };
    enum RESTRICT : int32_t { restrict_native = 0, restrict_quiltmere = 1, restrict_unlimited_layers_quiltmere = 2 };

    // Fields in object order. Flags, choices and integers are 32-bit.
    QString startup_layout = QStringLiteral("Style Edit");
    int32_t auto_select = 1;
    double resolution = 480.0;
    int32_t cap_size = 0;
    int32_t default_scaling = 0;
    int32_t fast_render = 0;
    double timeout = 0.25;   // seconds
    int32_t timeout_ms = 0;  // derived on apply: timeout x 1000, truncated
    int32_t cursor_unit = cursor_pixels;
    int32_t ibeam = 1;
    int32_t remember_cursor_posn = 1;
    char16_t decimal_tab = u'.';
    int32_t wordwrap = 1;
    int32_t pre_render = pre_render_off;
    QString character_list;
    int32_t field_box = 1;
    int32_t text_cursor = 1;
    int32_t safe_title = 1;
    int32_t tab_stops = 1;
    int32_t hard_return = 1;
    int32_t halo_style = 0;
    int32_t prompt_if_clearing = 0;
    int32_t prompt_if_closing = 1;
    int32_t prompt_if_exiting = 0;
    int32_t prompt_if_file_components_not_found = 1;
    int32_t prompt_if_converting = 0;
    int32_t prompt_if_extension_differs = 0;
    int32_t use_nonnative_bitmap = 1;
    int32_t auto_logon = 0;
    int32_t shaped_video = 1;
    KPTR<KOBJ> window_color;
    double safe_left = 10.0;   // percent
    double safe_top = 10.0;
    double safe_right = 10.0;
    double safe_bottom = 10.0;
    KPTR<FBOX> safe_box;       // derived on apply
    QString password;          // what the operator typed; never a parameter, never stored
    QString graphic_dir;
    QString style_dir;
    QString macro_dir;
    QString motion_dir;
    QString face_dir;
    QString graphic_path;
    QString style_path;
    QString macro_path;
    QString motion_path;
    QString face_path;
    int32_t kestrelpad_keyboard_lights = 1;
    int32_t kestrelpad_function_keys = 0;
    int32_t enhanced_keypad = 0;
    int32_t restrict_mode = restrict_native;   // the parameter "restrict"
    int32_t autoplay_macros = 0;
    int32_t autoplay_effects = 0;
    int32_t prompt_if_database_error = 1;
    QString clip_database_path;
    int32_t show_actual_font_size = 1;
    int32_t use_bitmap = 1;
    int32_t mute = 0;

private:
    QString* DirField(int kind);
    QString* PathField(int kind);
    const QString* PathField(int kind) const;
};

// ---- the program's preferences ----
// On first use: the "preference" command with its defaults, the stored values applied
// (those naming the resolution first), automatic logon set from the system, installed.
PREFERENCE* GetPreferences();
// The program's preferences without making them (null before first use).
PREFERENCE* current_preferences();
// Applies the object (ApplyPreferenceChanges) and makes it the program's preferences.
void InstallPreferences(PREFERENCE* preferences);
// Applies the differences between the program's preferences (the old object; the new
// object itself at the first installation) and the new object.
void ApplyPreferenceChanges(PREFERENCE* preferences);
// Stored values of "@preference" under the user root, applied through edit; saving
// writes every value (automatic logon's password never among them).
int LoadPreferences(PREFERENCE* preferences);
int SavePreferences();
// Forgets the program's preferences (tests; the end of the run).
void reset_preferences();
// The folder the preferences give the documents of a kind that has one there (graphic,
// style, macro, typeface, motion); empty for the other kinds.
QString preference_folder_of_kind(const PREFERENCE& preferences, int kind);

// The safe-title box of the program's preferences, in world units.
FBOX* get_safe_title_box();

// Automatic logon on this system: its state is whether the program's autostart entry is
// there; turning it on writes the entry (a typed password only gets the notice that log-on
// itself is not supported), turning it off removes it. Returns 1 when the preference may
// take the new state.
bool ReadAutoLogonState();
int SetAutoLogon(bool on, const QString& password);
// The notice given when automatic logon is asked for.
QString auto_logon_unsupported_text();

// The program's entry among the programs the desktop starts at log-in, which automatic
// logon reads, writes and removes; installed at start-up by the application. Unset, the
// state reads off and changing it is refused with the notice above.
struct STARTUP_ENTRY_HOOKS {
    // The entry is there.
    bool (*present)() = nullptr;
    // Writes the entry starting the command line in the folder under the title; 1 on success.
    int (*add)(const QString& title, const QString& command_line, const QString& directory) = nullptr;
    // Removes the entry; 1 when it is gone afterwards.
    int (*withdraw)() = nullptr;
};
void set_startup_entry_hooks(const STARTUP_ENTRY_HOOKS& hooks);

// The choice tables of the parameters cursor_unit and restrict.
const CHOICE_TABLE_ENTRY* preference_cursor_unit_choices();
const CHOICE_TABLE_ENTRY* preference_restrict_choices();

// The "preference" command: a new object from the 55 bound values in parameter order
// (the parameter table in preference.cpp). Not installed.
PREFERENCE* cmd_preference(const KVAL* cells);

// What applying preferences needs of parts built later. Unset members do nothing (or, for
// the questions, answer no / empty).
struct PREFERENCE_HOOKS {
    // The world box takes the resolution as its height in world units.
    std::function<void(double units)> set_world_resolution;
    // A current-style document exists (auto_select and character_list follow it).
    std::function<bool()> has_style_document;
    // The current-style document's style loses its font and look.
    std::function<void()> reset_style_selection;
    // Every title view is redrawn (display options changed).
    std::function<void()> redraw_title_views;
    // Every title view's render mode (2 shortcuts, 4 full).
    std::function<void(int mode)> set_title_render_mode;
    // The active title document's frame window and its following title windows are
    // invalidated (safe margins changed); nothing without an active title document.
    std::function<void()> invalidate_safe_area;
    // The shared default tab list takes the decimal character.
    std::function<void(char16_t decimal)> set_default_decimal_tab;
    // The program has its main window (start-up is over).
    std::function<bool()> has_main_window;
    // A document template (kinds 1, 3, 2, 5, 16) takes a folder.
    std::function<void(int kind, const QString& folder)> set_template_folder;
    // The keyboard's enhanced keypad handler is made (on) or stopped and freed (off).
    std::function<void(bool on)> set_enhanced_keypad;
    // The keyboard's lights-off switch.
    std::function<void(bool off)> set_keyboard_lights_off;
    // The defaults of the folder parameters: the working folder, and the document
    // manager's current folder (custom typefaces live below it). Unset: empty.
    std::function<QString()> working_dir;
    std::function<QString()> document_manager_dir;
    // The document manager's current document kind (for kind 0). Unset: graphic.
    std::function<int()> current_document_kind;
};
void set_preference_hooks(const PREFERENCE_HOOKS& hooks);
const PREFERENCE_HOOKS& preference_hooks();

// Connects the language: the "@preference" and "@safefbox" accessors and in-place
// editing. Called at start-up after the command index is built; again does no harm.
void install_preference_hooks();
