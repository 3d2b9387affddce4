// SETTINGS: the program-wide settings object (class 'setg'), made by the command
// "settings", reached as "@settings" and kept in the settings store between runs. Every
// part of the program reads its fields through GetSettings; changes go through "edit
// @settings" or the few setters below.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <cstdint>

struct CHOICE_TABLE_ENTRY;
struct PARAMETER_TABLE_ENTRY;
struct KVAL;

class SETTINGS : public KOBJ {
    DECLARE_KCLASS(SETTINGS)

public:
    SETTINGS();
    SETTINGS(const SETTINGS& other);
    SETTINGS& operator=(const SETTINGS& other) = default;
    ~SETTINGS() override;

    KNODE* GetAction() const override;
    // Applies what changed on screen when this object is the one in use.
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new SETTINGS(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }

    // The parameters' fields; choices hold their values, switches 0 or 1.
    int32_t startup_window = 2;
    KPTR<KOBJ> restore_box;
    int32_t automation_enabled = 1;
    int32_t automation_type = 0;
    int32_t automation_buffer = 0;
    int32_t automation_id = 1;
    QString automation_hostname;
    int32_t automation_unicode = 0;
    int32_t status_bar = 1;
    int32_t text_bar = 1;
    int32_t command_bar = 0;
    int32_t auto_cascade = 0;
    int32_t frozen = 0;
    int32_t tooltips = 1;
    int32_t keying = 0;
    int32_t pgm_b_keying = 0;
    int32_t pvw_keying = 0;
    int32_t auto_comment = 0;
    int32_t auto_advance = 1;
    int32_t smooth_motion = 1;
    int32_t frame_effects = 0;
    int32_t roll_adjust = 0;
    int32_t motion_keying = 0;
    int32_t usage = 1;
    KPTR<KOBJ> font[8];
    KPTR<KOBJ> look[8];
    KPTR<KOBJ> shader[18];
    int32_t gpi_enabled = 0;
    QString gpi_comport;
    int32_t save_settings_on_exit = 1;
    int32_t glyph_record = 1;
    int32_t bitmap_record = 1;
    int32_t undo_enabled = 1;
    int32_t use_file_compression = 0;
    int32_t motion_suppress_when_grabbing = 0;
    int32_t motion_suppress_interpolate = 1;
    int32_t motion_suppress_field1 = 1;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 0;
    int32_t video_standard = 2;
    int32_t custom_hz_res = 640;
    int32_t custom_vt_res = 480;
    int32_t export_with_key = 1;
    int32_t vii_export_type = 17;
    QString timecode_comport;
    int32_t timecode_dropmode = 2;
    QString psmacro[26];
    int32_t ZEPHoptions1 = 0;
    QString corvantis_database;
    int32_t corvantis_workspace = 0;
    int32_t shaped_video = 0;
    int32_t expand_fill = 0;
    int32_t hidef_usage = 1;
    int32_t enable_key_input_pgm_a = 0;
    int32_t enable_key_input_pgm_b = 0;
    int32_t enable_key_input_prv = 0;
    int32_t key_input_pgm_a_source = 3;
    int32_t key_input_pgm_b_source = 3;
    int32_t key_input_prv = 3;
    int32_t trelliva = 1;
    int32_t key_over = 0;
    int32_t key_pgm_b_over = 0;
    int32_t key_prv_over = 0;
    int32_t videoin_plane_hidden = 0;
    int32_t videoin_plane_priority = 1;
    int32_t clip_plane_hidden = 0;
    int32_t clip_plane_priority = 2;
    int32_t cg_plane_hidden = 0;
    int32_t cg_plane_priority = 4;
    int32_t glimmerax_plane_hidden = 0;
    int32_t glimmerax_plane_priority = 3;
    int32_t render_rep_image_for_assoc_obj = 0;
    int32_t crawl_compose_horizontal = 0;
    int32_t browse_graphics_filter = 0;
    int32_t videoin_plane_hidden1 = 0;
    int32_t videoin_plane_priority1 = 1;
    int32_t clip_plane_hidden1 = 0;
    int32_t clip_plane_priority1 = 2;
    int32_t cg_plane_hidden1 = 0;
    int32_t cg_plane_priority1 = 4;
    int32_t glimmerax_plane_hidden1 = 0;
    int32_t glimmerax_plane_priority1 = 3;
    int32_t zoriveziziz_enabled = 0;
    int32_t zoriveziziz_cmd_unicode = 0;
    int32_t zoriveziziz_ver = 0;
    int32_t zoriveziziz_port = 10540;
};

// The parameters of "settings" (142 rows, the last one carrying PAR_LAST).
extern const PARAMETER_TABLE_ENTRY settings_params[];
inline constexpr int settings_param_count = 142;
// The video standards by keyword (the list "video_standard" takes).
extern const CHOICE_TABLE_ENTRY video_standard_choices[];
extern const CHOICE_TABLE_ENTRY usage_choices[];
extern const CHOICE_TABLE_ENTRY unknown_resolution_choices[];
extern const CHOICE_TABLE_ENTRY nonnative_aspect_choices[];

// The command "settings": a new object from the bound values (cells in parameter order).
SETTINGS* cmd_settings(const KVAL* cells);
void glue_settings(KVAL* cells, int list_count);

// ---- the one object in use ----
// The settings in use: made by running "settings", installed, loaded from the store and
// installed again on the first call. Null when "settings" does not give a SETTINGS.
SETTINGS* GetSettings();
// Applies the differences between the object in use and this one, then makes it the one
// in use.
void InstallSettings(SETTINGS* settings);
// Loads the stored values into the object and migrates values written by older builds.
int LoadSettings(SETTINGS* settings);
// Saves the object in use with the channel usage this run started with. 1 on success.
int SaveSettings();
// Sets save_settings_on_exit and stores that one value at once.
void WriteSaveSettingsOnExit(SETTINGS* settings, bool on);
// startup_window read straight from the store before the object exists: 0 minimized,
// 1 restored, 2 (also for a missing or unknown value) maximized.
int ReadStartupWindowState();
// The main window's show command at start-up: 3 maximized, 5 shown as restored.
int StartupShowCommand();
// Presets and undo from the settings to the documents that hold them.
void ApplySettingsPresets(SETTINGS* settings);
// The channel usage: hidef_usage under a high-definition standard, usage otherwise.
int settings_channel_usage();
int settings_browse_graphics_filter();
// Drops the object in use (tests, shutdown).
void release_settings();

// Installs the accessors of "@settings": reading captures the live presets and undo state
// and yields the object in use; assigning a SETTINGS installs it and applies its presets.
void install_settings_sysvar();

// What the settings need of the shell, the views and the video side, built later.
// Unset members: no main window, a 1024 x 768 screen, no hardware standard, nothing shown.
struct SETTINGS_HOOKS {
    bool (*main_window_exists)() = nullptr;
    // Screen size in pixels; false when unknown.
    bool (*screen_size)(int* width, int* height) = nullptr;
    // The video standard of the hardware settings; false when there are none.
    bool (*hardware_video_standard)(int* standard) = nullptr;
    bool (*hardware_is_hidef)() = nullptr;
    // Shows (or hides) the window of a window kind: -7 status bar, -8 text bar, -9
    // command bar.
    void (*show_window_kind)(int kind, bool show) = nullptr;
    void (*set_tool_tips)(bool on) = nullptr;
    // The desktop manager's window commands: 1 freeze, 2 thaw, 4 auto_cascade, 5 no_cascade.
    void (*window_command)(int command) = nullptr;
    // The undo manager: -1 when there is none, else 0 or 1.
    int (*undo_state)() = nullptr;
    void (*set_undo_enabled)(bool on) = nullptr;
    // The style and shader presets: from the settings to their documents and back.
    void (*apply_presets)(SETTINGS* settings) = nullptr;
    void (*collect_presets)(SETTINGS* settings) = nullptr;
    bool (*renderer_mode)() = nullptr;
};
void set_settings_hooks(const SETTINGS_HOOKS& hooks);
const SETTINGS_HOOKS& settings_hooks();
