// CHANNEL_CONTROLLER: decides which title documents are the preview and the program of
// each channel, connects their views to the platform's output channels as the channel
// usage says, keeps the state of the internal downstream keyer, and moves graphics
// between preview and program (copy, swap, read next). It owns the commands channel,
// activate_channel, keyer, keyer_priority, keyer_freeze, transfer, show_key_output,
// keyer_control, set_unshaper and read_next, and the channel, keyer and video-standard
// entries of the main window's menus.
//
// The slots hold documents the controller neither owns nor counts; a destroyed document
// leaves every slot (ForgetDocument). Title documents are reached through
// TITLE_CHANNEL_DOC. Main thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class DIVUD_DOC;
class QMdiSubWindow;
class QMenu;
class VIDEO_CHANNEL;

// The channel usage (SETTINGS usage, or hidef_usage under a high-definition standard).
enum CHANNEL_USAGE : int {
    usage_offline = 0,
    usage_program_preview = 1,
    usage_ab_windows = 2,       // A and B title windows; no keyword
    usage_online = 3,           // a request, never stored
    usage_single_channel = 4,
    usage_dual_program = 5,
};

// The functions of the transfer command.
enum CHANNEL_TRANSFER : int { transfer_preview_to_program = 1, transfer_swap = 2, transfer_program_to_preview = 3 };

// Channel letters of title documents (and the "any" of a search).
enum CHANNEL_LETTER : int { letter_a = 0, letter_b = 1, letter_any = 2 };

// The menu commands the controller answers.
enum CHANNEL_MENU_COMMAND : int {
    menu_single_program = 32855,
    menu_pair_of_programs = 32856,
    menu_keyer_off = 32858,
    menu_keyer_on = 32859,
    menu_transfer = 32860,
    menu_swap = 32861,
    menu_copy_program = 32862,
    menu_show_key = 32868,
    menu_key_priority = 32869,
    menu_standard_pal_ntsc = 33206,
    menu_standard_aspect = 33207,
    menu_hardware_sheet = 33214,
    menu_standard_ntsc_pal = 33238,
    menu_read_next = 33311,
    menu_disable_second_channel = 33476,
    menu_keyer_freeze = 33518,
    menu_keyer_thaw = 33519,
    menu_keyer_routing_b = 33594,
    menu_keyer_routing = 33702,
};

// Notifications the controller posts.
inline constexpr uint16_t notify_channels_swapped = 9288;   // channel notifier, wParam 0
inline constexpr uint16_t notify_channel_usage = 9292;      // channel notifier, wParam the usage
inline constexpr uint16_t notify_motion_swap = 9257;        // motion notifier, after every swap

// The state of a menu item.
struct CHANNEL_MENU_STATE {
    bool enabled = true;
    bool checked = false;
};

// What the controller needs of parts built elsewhere. Unset members take the default given.
struct CHANNEL_CONTROLLER_HOOKS {
    // A new title document of the letter at the position among the windows of its kind
    // and letter (0 after the others), its window shown, not activated. Default: one
    // through the graphic template while its document class is registered; else none.
    std::function<DIVUD_DOC*(int letter, int position)> create_title_document;
    // The application is closing. Default: the application's answer.
    std::function<bool()> closing;
    // The current title document (the last one active). Default: the graphic template's.
    std::function<DIVUD_DOC*()> current_title_document;
    // The plug-in request server's hidden title document. Default: none.
    std::function<DIVUD_DOC*()> plugin_document;
    // A sequence that waits to be resumed is resumed; its result (non-zero ends a
    // transfer). Default: 0.
    std::function<int()> resume_waiting_sequence;
    // A sequence or an effect plays. Default: the idle loop's playing document.
    std::function<DIVUD_DOC*()> playing_document;
    // An initialised clip server of the external-clip protocol plays the clip. Default:
    // the application's clip servers (video/clip_server_registry.h).
    std::function<void(const QString& clip)> play_external_clip;
    // Opens a file into the active title document. Default: the application's open road
    // (set_channel_open_road) while there is an application.
    std::function<void(const QString& path)> open_file;
    // The window layouts are rebuilt (keeping the current name) and the preview windows
    // placed by the current layout. Default: nothing.
    std::function<void()> layouts_changed;
    // The modal hardware settings sheet. Default: the Hardware Settings sheet
    // (video/hardware_sheet.h).
    std::function<void()> hardware_sheet;
};
void set_channel_controller_hooks(const CHANNEL_CONTROLLER_HOOKS& hooks);
const CHANNEL_CONTROLLER_HOOKS& channel_controller_hooks();
// The application's open road, which the file road puts here when it is loaded: what
// read-next opens a file by when the hooks give no open_file.
void set_channel_open_road(std::function<void(const QString& path)> open);

class CHANNEL_CONTROLLER {
public:
    CHANNEL_CONTROLLER();
    // Turns the keyer off when it is on.
    ~CHANNEL_CONTROLLER();
    CHANNEL_CONTROLLER(const CHANNEL_CONTROLLER&) = delete;
    CHANNEL_CONTROLLER& operator=(const CHANNEL_CONTROLLER&) = delete;

    // ---- usage and slots ----
    void SetUsage(int usage);
    // Attaches the program A, then the preview A document, made when missing.
    void ReattachAll();
    // Every title document lets go of its output channel, as the platform that made the
    // channels closes them: nothing shown afterwards (an effect ended on the way out) goes
    // to a channel that is gone.
    void ReleaseOutputs();
    // Puts a title document in its slot and connects its view; the connection's result.
    int AttachDocument(DIVUD_DOC* document);
    // kind -10 the plug-in server's document; -5 or -6 the slot of letter A or B (any: the
    // A slot, else the B slot).
    DIVUD_DOC* GetSlotDocument(int kind, int letter) const;
    DIVUD_DOC* GetOrCreateDocument(int kind, int letter);
    DIVUD_DOC* FindDocument(int kind, int letter);
    DIVUD_DOC* GetPreviewDocument();
    DIVUD_DOC* GetProgramDocument();
    DIVUD_DOC* FindPreviewDocument();
    DIVUD_DOC* FindProgramDocument();
    // Clears every slot that holds the document.
    void ForgetDocument(const DIVUD_DOC* document);
    // The preview window never closes; everything else may.
    bool CanCloseDocument(const DIVUD_DOC* document) const;
    // The platform's output channel 1 or 2 for the current usage; none while offline.
    VIDEO_CHANNEL* GetOutputChannel(int which) const;
    // The type name a title document shows in its window title.
    QString GetChannelLabel(const DIVUD_DOC* document) const;

    // ---- moving graphics ----
    void Transfer(int function);
    void CopyPreviewToProgram();
    void SwapPreviewProgram();
    void CopyProgramToPreview();
    void ReadNext(const QString& name);
    void ShowProgramDrawBuffer();

    // ---- keyer ----
    void SetKeyer(int state);
    void SetKeyOver(int over);
    void SetKeyerFreeze(int state);
    void SetKeyerFrameBased(int frame_based) { m_keyer_frame_based = frame_based; }
    int Keyer() const { return m_keyer; }
    int KeyOver() const { return m_key_over; }
    int KeyerFreeze() const { return m_keyer_freeze; }
    int KeyerFrameBased() const { return m_keyer_frame_based; }

    // ---- video standard ----
    // A standard chosen for the next start: kept apart from the live one and stored as
    // the SETTINGS value video_standard; with report the operator is told.
    void SetVideoStandard(int code, bool report);
    // The standard chosen for the next start; 0 when none.
    int PendingVideoStandard() const { return m_pending_standard; }
    void ClearPendingVideoStandard() { m_pending_standard = 0; }

    // ---- menus ----
    // Runs a menu command; false for ids the controller does not answer.
    bool OnCommand(int id);
    // The state of a menu item; false for ids the controller does not answer. With the
    // menu being shown, the routing items remove the entries of a second channel that
    // the hardware does not have.
    bool OnUpdateCommand(int id, CHANNEL_MENU_STATE& state, QMenu* menu = nullptr);
    void PruneChannelMenu(QMenu* menu);

    // The current title document (the last one active), or null.
    DIVUD_DOC* CurrentTitleDocument() const;

private:
    bool Closing() const;
    int CurrentLetter() const;
    DIVUD_DOC* FindPreviewWindow(int letter) const;
    void MoveBDocumentsToA();
    int ChosenStandard() const;

    DIVUD_DOC* m_preview_a = nullptr;
    DIVUD_DOC* m_program_a = nullptr;
    DIVUD_DOC* m_preview_b = nullptr;
    DIVUD_DOC* m_program_b = nullptr;
    int32_t m_keyer_freeze = 0;
    int32_t m_keyer = 0;
    int32_t m_key_over = 0;
    int32_t m_pending_standard = 0;
    int32_t m_keyer_frame_based = 0;
    // Set while a swap moves windows: a window activated on the way would be attached by
    // the role it is leaving.
    bool m_swapping = false;
};

// The application's controller (null before start-up made it). Not owned here.
CHANNEL_CONTROLLER* get_channel_controller();
void set_channel_controller(CHANNEL_CONTROLLER* controller);
// The usage that applies: SETTINGS hidef_usage under a high-definition standard, else usage.
int get_channel_usage();
bool is_video_offline();

// The template whose file list read-next steps through: that of the kind of the last file
// opened into a graphic or automation document, graphics at first; null without a manager.
class DOC_TEMPLATE;
DOC_TEMPLATE* read_next_template();

// Connects the controller to the document framework while it is the application's:
// new graphic documents attach, a destroyed one leaves the slots, the preview refuses to
// close, the output selectors find the slots, undo of a swap swaps again, and the
// renderers learn whether video is offline. Undone by the next call with null.
void install_channel_controller(CHANNEL_CONTROLLER* controller);
// Where the renderers ask whether video is offline: the question the next installed
// controller puts there while it is installed (the one there before comes back when it
// goes). The renderer names its place when it is loaded; none: nobody is told. Returns
// the place named before.
std::function<bool()>* set_video_offline_question(std::function<bool()>* place);
