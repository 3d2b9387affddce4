// PLUGIN_SERVER: the main program's side of the plug-in request protocol. It takes each
// request out of the plug-in's shared block (checked whole before anything is read through
// it, and copied out under a guard against the peer shrinking the mapping), brings the
// requested graphic into a title document, renders, reports, runs or edits it, writes the
// answer back and wakes the plug-in. Every failure ends in one report: a text and a code in
// the block, one log line, and a pending set-up unwound.
//
// What it needs of the program comes through PLUGIN_SERVER_HOOKS; every hook may be empty
// (tests and a program still starting): the preview graphic then is the effects' preview
// document, and the window operations do nothing.
#pragma once

#include "core/plugin_request_block.h"
#include "core/kobj.h"
#include "shell/main_frame.h"
#include "pixels/video_raster.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DIVUD_DOC;
class FBUF;
class KGEN_DOC;
struct LOAD_WARNINGS;
class OFFSCREEN_TITLE_VIEW;
class QTimer;

// What the server needs of the application.
struct PLUGIN_SERVER_HOOKS {
    std::function<void(const QString&)> log;   // one line of the program's log
    std::function<void()> beep;                // the error beep
    std::function<bool()> closing;             // the application is closing
    QString program_name = QStringLiteral("VellastroPro");

    // The preview window's graphic: the target of a set-up and of the script and archive
    // forms. Unset: the effects' preview document. Null while the program shuts down.
    std::function<KGEN_DOC*()> preview_graphic;
    // A program channel's graphic: 1 channel A, 2 channel B, 3 the current program channel.
    std::function<KGEN_DOC*(int which)> channel_graphic;
    // The current title document, and making a graphic the active one (its frame activated
    // and attached to its channel).
    std::function<KGEN_DOC*()> active_graphic;
    std::function<void(KGEN_DOC*)> activate_graphic;
    // The preview window shown (activate: brought forward as well).
    std::function<void(bool activate)> show_preview;
    // The main window's minimise box (away while a set-up is pending), and minimising it.
    std::function<void(bool shown)> minimise_box;
    std::function<void()> minimise;
    // A Yes, No, Cancel question: 1 yes, 0 no, -1 cancel. Unset: no.
    std::function<int(const QString& question)> ask;
    // The open-file dialog on a graphic's name; empty when cancelled.
    std::function<QString(const QString& name)> browse;
    // Switches the program to a video standard (share 5 and a set-up at another standard).
    std::function<void(int standard)> set_video_standard;
    // The monotonic clock of the preview push's deadline (ms); unset: the system's.
    std::function<int64_t()> clock_ms;
};

// The POSIX names the server uses; the defaults are the user's own.
struct PLUGIN_SERVER_NAMES {
    std::string memory;
    std::string event;
    std::string initialized_event;
    static PLUGIN_SERVER_NAMES for_user(uid_t user);
};

class PLUGIN_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    // A preview push waits this long for the host, polling every push_poll_ms.
    static constexpr int64_t push_deadline_ms = 120000;
    static constexpr int push_poll_ms = 100;

    PLUGIN_SERVER(PLUGIN_SERVER_HOOKS hooks, PLUGIN_SERVER_NAMES names);
    ~PLUGIN_SERVER() override;

    intptr_t HandleRequest(intptr_t code, intptr_t parameter) override;
    void SetReady() override { SetReady(true); }
    bool QueryClose() override { return AskSaveOnClose(); }
    void ReleaseDocument() override;

    // When true, sets the initialized event the first time.
    void SetReady(bool ready);
    bool IsReady() const;
    bool IsSetupPending() const { return m_request == plugin_block::request_setup && m_result == -1; }
    bool IsExecutePending() const;
    bool IsMacroPending() const { return m_request == plugin_block::request_macro && m_result == -1; }
    bool IsEditLocked() const;
    bool IsWideSetupPending() const;
    bool HasAltFileName() const { return m_alt_name_flag; }
    // Reveal, roll and crawl graphics as the latest request's restrictions allow them.
    bool AllowsEffectType(int32_t effect_type) const override;
    // The host's name, "Editor" when it gave none.
    QString GetHostName() const;
    QString HostName() const { return m_host_name; }
    // The plug-in as the log names a remote caller: its host and process.
    QString PeerName() const;
    QString GetKindName() const { return QStringLiteral("title"); }
    // The render copy, else the hidden graphic, else (create) a new hidden graphic, else the
    // target graphic.
    KGEN_DOC* GetDocument(bool create);
    KGEN_DOC* GetTargetDocument() const { return m_target; }

    // The user's ends of a set-up (F12, Ctrl+E, F11) and the close question: false stops
    // the close.
    void UpdateHost() { EndSetup(false, false); }
    void SaveAsNewToHost() { EndSetup(false, true); }
    void ReturnWithoutUpdate(bool closing = false);
    // A document is closing (its window closed, the close not refused): when it is the
    // graphic a set-up edits, the host is answered that the set-up failed, before the
    // graphic goes, so that it does not wait for an answer that cannot come.
    void DocumentClosing(const DIVUD_DOC* document);
    bool AskSaveOnClose();
    // Pushes the current graphic to the host as a preview frame (set-up with flag 0x20000).
    // Returns at once; a timer waits for the host's acknowledgement. False when nothing was
    // pushed.
    bool UpdateHostPreview();
    bool IsPushPending() const { return m_push_deadline != 0; }

    int32_t CurrentRequest() const { return m_request; }
    int32_t Result() const { return m_result; }
    // The private copy of the block taken at acceptance.
    const uint8_t* Copy() const { return m_copy.data(); }

private:
    bool Accept(int32_t code);
    // Acceptance, the raster and the request's graphic; false (reported) when one fails.
    bool AcceptWithGraphic(int32_t code);
    intptr_t Setup();
    intptr_t Execute(int32_t code);
    intptr_t ExecuteAnswer();
    intptr_t Share();
    intptr_t Macro();
    intptr_t LayerList();
    intptr_t Abort();
    intptr_t Continue(intptr_t outcome);
    // Fails the current request: logged, written to the block, the block closed, a pending
    // set-up unwound. Returns 0.
    intptr_t ReportError(const QString& text, uint32_t code, bool minimise = false, bool cancelled = false);
    void CloseBlock();
    void Log(const QString& line) const;
    bool Wide() const;
    QByteArray Encode(const QString& text, uint32_t room) const;

    // Rendering for the host.
    void CompleteRaster();
    double GetRequestAspect() const;
    VIDEO_RASTER RequestRaster(int32_t width, int32_t height) const;
    void PrepareRender();
    bool ComputeLayerInfo(int32_t width, int32_t height, QString* text, QString* error);
    int WriteLayerInfo(int32_t width, int32_t height, int32_t completion, QString* error);
    int WriteLayerList(int32_t completion, QString* error);
    int RenderForHost(int32_t width, int32_t height, int32_t completion, QString* error);
    // Its steps: a frame of a moving graphic through the effect that plays it; a still or a
    // layer's area (too_small set when the frame area cannot hold it); the answer written.
    KPTR<FBUF> RenderMovingFrame(KGEN_DOC* graphic, int32_t type, int32_t completion, const VIDEO_RASTER& raster,
                                 QString* render_error);
    KPTR<FBUF> RenderStill(KGEN_DOC* graphic, int32_t width, int32_t height, const VIDEO_RASTER& raster,
                           QString* render_error, bool* too_small);
    int WriteFrameAnswer(const FBUF* picture, bool too_small, const QString& text, const QString& render_error,
                         int32_t width, int32_t height, int32_t completion, QString* error);

    // Loading the request's graphic.
    int LoadRequestGraphic(QString* error);
    // Its steps, by the form of the graphic: a script run to build it, a file named (for a
    // set-up, or read for rendering), the graphic serialised; then what every load ends with
    // (the host's frame and standard, the graphic's effect type and mode).
    int LoadScriptGraphic(KGEN_DOC* graphic, QString* script, QString* error);
    int LoadNamedGraphic(KGEN_DOC** graphic, std::optional<LOAD_WARNINGS>* findings, QString* error);
    int LoadSetupFile(KGEN_DOC* graphic, QString name, QString held, bool fresh,
                      std::optional<LOAD_WARNINGS>* findings, QString* error);
    int LoadFileForRender(KGEN_DOC** graphic, const QString& name, const QString& held, bool fresh, QString* error);
    int LoadArchiveGraphic(KGEN_DOC* graphic, std::optional<LOAD_WARNINGS>* findings, QString* error);
    void FinishLoad(KGEN_DOC* graphic, uint32_t form, const QString& script,
                    std::optional<LOAD_WARNINGS>& findings, bool keep_state);
    KGEN_DOC* SelectTargetGraphic();
    KGEN_DOC* PreviewGraphic() const;
    void SetHostBackground(FBUF* frame);
    bool ReadHostFrame();
    bool MatchHostStandard(int* host, int* current) const;
    void ResetGraphic(KGEN_DOC* graphic);
    // A graphic built afresh starts upright: the style's rotation and skew go back to 0.
    void ResetStyleTurn();
    // The hidden graphic's own view is made afresh: its picture is drawn again whole.
    void RenewHiddenView();
    // The hidden graphic goes (deleted when it is the server's own), also during an execute.
    void DropHiddenDocument();

    // Set-up editing.
    void EndSetup(bool closing, bool as_new);
    // True when the name the plug-in gave may not be saved to: refused to the plug-in and
    // shown to the operator.
    bool RefuseHostFile(const QString& path);
    int FinishSetup(int32_t outcome);
    bool WriteSetupAnswer(int32_t outcome, QString* error, bool minimise);
    void UnwindSetup(bool reset_unmodified);

    // The preview push's wait.
    void PollPush();
    void EndPush();
    int64_t Now() const;

    PLUGIN_SERVER_HOOKS m_hooks;
    PLUGIN_SERVER_NAMES m_names;
    plugin_block::SHARED_REQUEST m_block;
    plugin_block::NAMED_EVENT m_initialized;
    std::array<uint8_t, plugin_block::block_size> m_copy{};
    // The graphic record as sent (up to 584 bytes from the record's place) and the text
    // area, copied out at acceptance with the block.
    std::array<uint8_t, plugin_block::record_max_size> m_record{};
    std::vector<uint8_t> m_text_area;
    bool m_wake = false;
    int32_t m_request = 0;
    int32_t m_end_mode = 0;
    int32_t m_result = 0;
    uint32_t m_restrictions = 0;
    QString m_host_name;
    int64_t m_peer_process = 0;   // the process that made the request's block
    bool m_ready = false;
    bool m_initialized_set = false;

    int32_t m_effect_type = 17;
    int32_t m_effect_mode = 0;
    KPTR<FBUF> m_host_frame;
    bool m_host_background = false;
    bool m_refresh_needed = false;
    bool m_archive_loaded = false;
    bool m_union_box = false;
    QString m_host_file_name;
    bool m_alt_name_flag = false;
    QString m_alt_name;
    // The request's text for the rendered copy, and the area's answer text.
    QString m_request_text;
    // The hidden graphic: owned, or borrowed from a channel.
    std::unique_ptr<KGEN_DOC> m_own_hidden;
    // The hidden graphic's view: it keeps the picture last drawn and draws only what
    // changed, so a still asked for again is not drawn again.
    std::unique_ptr<OFFSCREEN_TITLE_VIEW> m_hidden_view;
    KGEN_DOC* m_hidden = nullptr;
    KGEN_DOC* m_target = nullptr;
    std::unique_ptr<KGEN_DOC> m_render_copy;
    // The script the target was last built from (its generating text).
    QString m_generating_text;
    const KGEN_DOC* m_generated = nullptr;

    std::unique_ptr<QTimer> m_push_timer;
    int64_t m_push_deadline = 0;
};
