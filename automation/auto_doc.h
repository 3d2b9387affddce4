// AUTO_DOC: the automation document (kind 11, at most one). It owns the link to an
// automation system: the comm channel (a serial port or a pipe, listening), the input
// thread that frames and checks what arrives, the protocol state, the stored messages
// (".aut" native files, ".atx" UTF-16 text) and the templates they fill, the queries that
// "query" layers send, and the status log of the automation window.
//
// Threads: the input thread frames and checks messages, answers the EMEM and PEGS ones it
// may answer at once and hands every other message to the main thread (a queued call,
// never a wait). Replies of both threads are queued whole, in the order of the messages,
// and written by the channel's writer thread, which logs how each went: neither thread
// ever waits on the peer. The log takes its own lock. Everything else belongs to the main
// thread.
#pragma once

#include "automation/automation_protocol.h"
#include "shell/divud_doc.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class AUTOMATION_INPUT_THREAD;
class COMM_CHANNEL;
class KGEN_DOC;
class LAYER;
class QObject;

class AUTO_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(AUTO_DOC)

public:
    static constexpr int32_t ring_size = 20000;
    static constexpr int64_t query_timeout_ms = 10000;
    static constexpr int64_t max_file_bytes = 4 << 20;   // a stored message is a few lines
    static constexpr qsizetype log_limit = 24000;

    AUTO_DOC();
    ~AUTO_DOC() override;

    // ---- stored messages (".aut": native header, schema 1, the text; ".atx": FF FE and
    // UTF-16 little-endian; an ".atx" without the mark reads as Windows-1252) ----
    void Serialize(ARCHIVE& archive) override;
    void WritePictures(BYTE_FILE& file) override;
    // Opens a stored message and applies it as a template to a new graphic.
    int OpenFile(const QString& path, uint32_t flags) override;
    // Writes text as a stored message; the format follows the extension. 1 on success; a
    // failure is reported through the document's save report unless quiet.
    int StoreMessage(const QString& path, const QString& text, bool quiet);
    // The same into an open file (a memory image) in the format of the path's extension;
    // false when it cannot be written.
    bool StoreMessageTo(BYTE_FILE& file, const QString& path, const QString& text);
    const QString& LoadedText() const { return m_loaded_text; }
    void SetLoadedText(const QString& text) { m_loaded_text = text; }
    const QString& TextToSave() const { return m_text_to_save; }

    // ---- templates and the fields of "replace" layers ----
    // Applies the loaded message: opens its template (into the target, else as a new
    // graphic) and leaves the fields for the layers to take. 1 when a graphic was filled.
    int ApplyTemplate(KGEN_DOC* target);
    void ResetTemplate();
    // The text of field n (from 1) for layer n; empty when no field is left.
    QString TakeFieldText(int layer_number);
    // The field numbered by the layer's automation ID; empty when none.
    QString GetFieldForLayer(const LAYER* layer);
    void ClearFieldCount() { m_remaining_fields = 0; }
    int RemainingFields() const { return m_remaining_fields; }
    const QStringList& MessageFields() const { return m_message_fields; }
    const QString& TemplateName() const { return m_template_name; }

    // The stored message of a graphic's "replace" fields, as SaveGraphicAsMessage writes it.
    static QString MessageOfGraphic(KGEN_DOC* graphic, const QString& path);
    // Writes the graphic's message to the path (".aut" or ".atx"); 1 on success.
    int SaveGraphicAsMessage(KGEN_DOC* graphic, const QString& path);

    // ---- queries of "query" layers ----
    void QueryLayer(KGEN_DOC* graphic, LAYER* layer);
    void SendQuery();
    // At query_timeout_ms after the query was sent the query is given up.
    void CheckQueryTimeout(int64_t now);
    bool IsQueryPending() const { return m_query_pending; }
    const QString& QueryCopy() const { return m_query_copy; }

    // ---- the link ----
    void Connect(const QString& port);
    void CloseLink();
    // Off closes the link; on marks it wanted. Returns whether it is wanted.
    bool SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled; }
    void SetType(int protocol);
    int Protocol() const { return m_protocol.load(); }
    void SetMachineId(int32_t id) { m_machine_id.store(id); }
    int32_t MachineId() const { return m_machine_id.load(); }
    void SetTargetBuffer(int target) { m_target_buffer = target; }
    int TargetBuffer() const { return m_target_buffer; }
    bool IsWideInput() const { return m_wide_input; }
    bool IsLinkOpen() const;
    // The link is open and enabled, so that it answers what comes: the document's own flag,
    // the setting automation_enabled (the window's Enabled box) and a protocol other than
    // None. A macro's automation_init opens the link whatever the window says.
    bool IsLinkEnabled() const;
    bool IsLinkConnected() const;
    bool IsLinkBroken() const;
    COMM_CHANNEL& Channel() { return *m_channel; }
    // How the logs name the link's peer: "the automation link (<port>)", on a pipe with the
    // client's process; process, when given, names another client than the one served.
    QString CallerName(int64_t process = 0) const;
    AUTOMATION_INPUT_THREAD* InputThread() const { return m_input_thread.get(); }
    // After a break: a new input thread on a pipe listening again.
    void Relisten();

    // ---- replies and the log (any thread) ----
    // Queues the reply whole behind those before it for the channel's writer thread, which
    // logs "Sent: " once it has left, or "Did not send: " (logged at once when the link
    // cannot write). The three reportable errors are kept back while errors are not
    // reported. A pipe client that lets a reply wait past the write limit is dropped (it
    // does not read its answers), so that the next client is answered; a serial port's peer
    // cannot be let go, and its answers wait until the port takes bytes again. False when
    // the reply was not queued.
    bool Send(const QString& reply);
    void Log(const QString& line);
    void LogError(const QString& text) { Log(QStringLiteral("Error: ") + text); }
    // What the link turned away (a client, a message): the text in the automation log as an
    // error, the reason in the remote-callers log with the caller (process: the refused
    // client, when it is not the one served).
    void LogRefusal(const QString& text, const QString& reason, int64_t process = 0);
    // The log text that came since the last call (the window shows it).
    QString TakePendingLog();
    // Everything logged, cut as the window cuts it (tests and headless runs).
    QString LogText() const;

    // ---- input (the input thread hands messages over) ----
    // Called on the input thread for each complete message: logs it, checks it, answers
    // what is answered there; true when the main thread must handle it (then queued).
    bool HandOn(const QString& message);
    // The main thread's part: handles one message of the link's protocol, then those queued
    // behind it.
    void Dispatch(const QString& message);
    // Input thread: while a message is with the main thread, a later one that the check passed
    // with nothing to send or log is queued behind it, to be logged and handled in turn
    // without a hand-over of its own. False when the main thread has finished meanwhile (the
    // message is then handed on as usual).
    bool QueueBehind(const QString& message);
    // 0 handle a message, 1 connection established, 2 connection terminated, 3 the
    // channel's writer has caught up with the replies (what waited for it goes on).
    void OnInputNotice(int code, const QString& message = QString());
    // Completion notices of the V command (the sequence pauses; its playback ends).
    void OnSequencePause();
    void OnSequenceEnd();
    // While an effect job holds input, complete messages wait in the input thread.
    bool IsInputHeld() const { return m_input_held.load(); }
    bool IsEffectJobRunning() const { return m_effect_job_running; }
    // True while the main thread handles a message (message boxes become log lines).
    bool IsDispatching() const { return m_dispatching; }

    const QString& CurrentDirectory() const { return m_current_directory; }
    const QString& ServerBuffer() const { return m_server_buffer; }
    const QString& OpenedFileFolder() const { return m_opened_file_folder; }

    // The three flags of the settings key (tests set them directly).
    bool ignore_non_ascii = false;
    bool dont_report_errors = false;
    bool ignore_y_during_effects = false;
    // How long a reply waits for the peer to take it, in ms, given to the channel at
    // Connect: the value "automation_write_timeout" of the same key; 0 for the channel's
    // own limit.
    int64_t write_timeout_ms = 0;

    int OnIdleWork() override;
    // The object the input thread's notices are queued to (it lives on the main thread).
    QObject* NoticeTarget() const { return m_notice_target.get(); }

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

    // What the link asks of the rest of the program, which answers each (automation_link.h).
    // A test's or a fuzz run's document answers in its place where the program cannot run
    // there: its command runner lets nothing throw, an effect needs a channel to play on,
    // and the templates' folders, the E-MEM list and the macros are the whole program's.
    // Runs command text in a remote frame: its result text, or false with the error text.
    virtual bool RunCommand(const QString& text, QString* result, QString* error);
    // Plays an effect of the factory type with a rate; false when it could not start.
    virtual bool PerformEffect(int type, int rate);
    // The file a document kind's template finds for a name; empty when none.
    virtual QString LocateInTemplate(const QString& name, int kind) const;
    // The folder of graphics of the preferences (where W stores without an M folder).
    virtual QString GraphicsFolder() const;
    // The E-MEM register the current item is learnt into (0 when none); on the input thread.
    virtual int LearnEmemItem();
    // Starts the named macro; false when there is none.
    virtual bool PlayMacro(const QString& name);

private:
    // Main-thread handlers of I.I.I. commands; each sends its own reply.
    void HandleEmem(const QString& message);
    void HandlePegs(const QString& message);
    void HandleText(const QString& message);
    void HandleCommandText(const QString& message);
    void HandleDirectory(const QString& message);
    void HandleResponse(const QString& message);
    void HandleUpdate(const QString& message);
    void HandleEffect(const QString& message);
    // W: the server buffer becomes the message and is written under its name; replies
    // "*" when reply is set.
    void HandleStore(const QString& message, bool reply);
    // The path of a stored message's file (the M folder or the graphics folder).
    QString MessagePath(const QString& name) const;
    QString LocateMessageFile(const QString& name, int kind) const;
    void OpenMessageFile(const QString& name, KGEN_DOC* target);
    KGEN_DOC* TargetGraphic() const;
    KGEN_DOC* QueryGraphic() const;
    void PerformPreparedEffect();
    void ReadSettingsFlags();
    void StopInputThread();
    void PostNotice(int code, const QString& message);
    void HandleMessage(const QString& message);
    void HandleProtocolMessage(const QString& message);
    // After a message was handled: those queued behind it, in order, until none is left (the
    // input thread may go on) or input is held (the release goes on from there).
    void HandleQueued();
    // Input held released, or the writer caught up: what waited behind the message in
    // flight goes on.
    void ResumeInput();

    friend class AUTOMATION_INPUT_THREAD;

    QString m_text_to_save;
    QString m_format_path;   // the path whose extension picks the format, while writing to a given file
    QString m_loaded_text;
    QString m_template_name;
    QStringList m_message_fields;
    int m_remaining_fields = 0;

    std::atomic<int> m_protocol{automation_none};
    std::atomic<int32_t> m_machine_id{1};
    int m_last_check_result = 0;   // input thread only
    QString m_query_copy;
    QString m_query_reply;         // the query being built
    QString m_query_document_path;
    QString m_current_directory;
    QString m_opened_file_folder;
    bool m_query_pending = false;
    int64_t m_query_tick = 0;
    bool m_enabled = false;
    bool m_wide_input = false;
    std::unique_ptr<COMM_CHANNEL> m_channel;
    std::unique_ptr<AUTOMATION_INPUT_THREAD> m_input_thread;
    bool m_dispatching = false;
    int m_target_buffer = 2;

    // The V command.
    bool m_effect_job_running = false;
    std::atomic<bool> m_input_held{false};
    int m_effect_type = 17;
    int m_effect_rate = 0;
    int m_effect_slot = -1;
    QString m_command_letter;
    QString m_effect_command;

    QString m_server_buffer;

    // The hand-over: a message is with the main thread (in flight) from its notice until it
    // and those queued behind it are handled.
    std::mutex m_handover_lock;
    std::deque<QString> m_queued;
    bool m_in_flight = false;
    bool m_queue_parked = false;   // main thread: the queue waits for held input or for the writer

    mutable std::mutex m_log_lock;
    QString m_pending_log;
    QString m_log;

    // Receives the input thread's queued notices on the main thread.
    std::unique_ptr<QObject> m_notice_target;
};

// The automation document, made with the creation mode (0: only when open).
AUTO_DOC* get_automation_doc(int mode);
inline AUTO_DOC* find_automation_doc()
{
    return get_automation_doc(0);
}
// The open document's log (nothing when none is open).
void automation_log(AUTO_DOC* document, const QString& text);
