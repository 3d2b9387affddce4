// UNDOER: the program's one undo manager. It holds the step being recorded, writes each
// finished step as a record to one of two private undo files in the temporary folder,
// reads records back from the end to undo, and keeps the command texts that redo runs
// again through the command language. It is the executor's UNDO_LINK.
//
// Undo files: two files made in $TMPDIR (mode 0600, named "undo-<process id>-XXXXXX"),
// present only while undo is enabled. Each record is the step image followed by its length (u32,
// little-endian); newest last. When the current file holds more than 2,097,152 bytes the
// next step starts in the other file, which is emptied first. A record is written whole
// or not at all, and the records of one user action (a step and its continuations) stay
// in one file.
#pragma once

#include "klang/remote_mark.h"
#include "klang/undo_link.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class CHECKPOINT;
class CHECKPOINT_ITEM;
class KNODE;
class SAVED_NODES_CHECKPOINT_ITEM;
class UNDO_FILE;

// What the undo manager needs of the application. Unset members: not in renderer mode,
// the main frame open, status text and notices through the presenter, the error beep
// through the error layer, failures reported to the document node undo follows (else the
// log), the temporary folder from $TMPDIR, redo through execute_command_text.
struct UNDOER_HOOKS {
    std::function<bool()> renderer_mode;
    // The main frame's close state is 0 (open).
    std::function<bool()> main_frame_open;
    std::function<void(const QString& text)> status;
    std::function<void()> error_beep;
    // A notice with the exclamation icon.
    std::function<void(const QString& text)> notice;
    // A failed save or load of a record, with the file name.
    std::function<void(const QString& path, const std::exception* exception, bool saving,
                       const QString& message)>
        report_file_error;
    std::function<QString()> temp_folder;
    // Clears the executor's record of the command row being run, before a redo.
    std::function<void()> before_redo;
    std::function<void(const QString& text)> run_command_text;
};
void set_undoer_hooks(const UNDOER_HOOKS& hooks);
const UNDOER_HOOKS& undoer_hooks();

class UNDOER : public UNDO_LINK {
public:
    // Files switch when the current one holds more than this.
    static constexpr int64_t switch_size = 2097152;

    // Enables at once when enable is set and the SETTINGS value undo_enabled is set.
    explicit UNDOER(bool enable_from_settings = true);
    ~UNDOER() override;
    UNDOER(const UNDOER&) = delete;
    UNDOER& operator=(const UNDOER&) = delete;

    // Both return the previous enabled state. Enable is refused (0) in renderer mode.
    int Enable();
    int Disable();
    // Recording stops for a while and the history stays: no step opens, nothing joins the
    // step that is open, and undo and redo wait. Counted: each Suspend is ended by one
    // Resume (a Resume too many does nothing).
    void Suspend();
    void Resume();
    bool IsSuspended() const override { return m_suspended > 0; }
    bool CanUndo() const;
    bool CanRedo() const;

    // Recording. Begin returns true when a step was opened.
    bool BeginCheckpoint(bool continuation, bool passed_to_undoer);
    void SetCommandText(const QString& text);
    void SetTitle(const QString& title);
    void AddItem(CHECKPOINT_ITEM* item);
    void CommitCheckpoint();
    void DropCheckpoint();
    bool IsStepOpen() const;
    // Recording is possible: enabled, not suspended, main frame open, a step open.
    bool Recording() const;

    // The per-step maps: true (skip) when already entered or not recording.
    bool MarkRecorded(const void* object);
    bool MarkSaved(const void* object);
    // Node undo (the node model calls these before it changes or detaches a node).
    void RecordChangedNode(KNODE* node);
    void RecordRemovedNode(KNODE* node, uint32_t mode);
    void FlushChangedNodes();
    void FlushRemovedNodes();

    void Undo();
    void Redo();
    // Something else is done (a step recorded, a command chosen from a menu or by its key):
    // "Undid ..." or "Redid ..." goes from the status line while it still stands there.
    void OtherActionDone();

    const QString& UndoTitle() const { return m_undo_title; }
    const QString& RedoTitle() const { return m_redo_title; }
    bool IsRestoring() const { return m_restoring; }
    // The Edit menu's texts: "&Undo <title>\tCtrl+Z" and "Red&o <title>\tCtrl+Y", the
    // title only when the action is possible.
    QString UndoMenuText() const;
    QString RedoMenuText() const;

    // The files (empty names while disabled) and which one is current (0 A, 1 B).
    QString FileName(int which) const;
    int CurrentFileIndex() const { return m_current; }
    QString CurrentFileName() const;
    int64_t CurrentFileLength() const;
    int RedoDepth() const { return int(m_redo_stack.size() / 2); }

    // Tests: the next writes to the undo files fail (as on a full disk) once this many
    // more bytes have been written; negative disarms.
    void InjectWriteFailure(int64_t after_bytes);

    // UNDO_LINK: the executor's side.
    bool IsEnabled() const override;
    bool IsRedoing() const override { return m_redoing; }
    bool BeginStep(bool continuation, bool macro) override;
    void SetStepTitle(const QString& title) override;
    void SetStepText(const QString& text) override;
    void CommitStep() override;
    void AbortStep() override;

private:
    void RecordNode(KNODE* node, uint32_t kind, uint32_t mode, SAVED_NODES_CHECKPOINT_ITEM*& pending);
    bool OpenFiles();
    void CloseAndRemoveFiles();
    bool WriteRecord(CHECKPOINT& step);
    // The newest record, removed from the file; null on failure (reported).
    CHECKPOINT* ReadLastCheckpoint();
    void UndoFailure();
    bool FrameOpen() const;
    // A step is open to be committed or dropped (suspended or not).
    bool StepOpen() const;
    UNDO_FILE* Current() const;

    bool m_enabled = false;
    int m_suspended = 0;
    std::unique_ptr<UNDO_FILE> m_files[2];
    QString m_names[2];
    int m_current = 0;
    QStringList m_redo_stack;   // pairs: command text, then redo title
    std::vector<REMOTE_MARK> m_redo_givers;   // who recorded each step redo runs, in step
    QString m_command_text;
    bool m_restoring = false;
    bool m_redoing = false;
    CHECKPOINT* m_open = nullptr;                        // counted
    SAVED_NODES_CHECKPOINT_ITEM* m_changed = nullptr;    // counted
    SAVED_NODES_CHECKPOINT_ITEM* m_removed = nullptr;    // counted
    QString m_step_title;
    QString m_undo_title;
    QString m_redo_title;
    int64_t m_fail_after = -1;
    // The head record of the action being recorded is missing: the next record heads it.
    bool m_orphan = false;
    // "Undid ..." or "Redid ..." as the status line was left; a new action clears it.
    QString m_told;
};

// The program's undo manager; null before one is installed.
UNDOER* get_undoer();
// The folder undo files are made in: the hooks' temporary folder, else $TMPDIR.
QString undo_file_folder();
// Removes the undo files in the folder that processes which no longer run left behind
// (their names carry the process id); returns how many went. Only this user's regular
// files are touched, and none of a process that still runs.
int remove_stale_undo_files(const QString& folder);
// Installs the undo manager (null: none) as the executor's undo link too. Not owned.
void set_undoer(UNDOER* undoer);

// For SETTINGS_HOOKS: -1 without an undo manager, else 0 or 1; and switching it.
int undoer_settings_state();
void undoer_settings_set_enabled(bool on);

// The undo table's commands (their rows live in undo_commands.cpp).
int32_t cmd_undo_enable();
int32_t cmd_undo_disable();
void cmd_undo();
void cmd_redo();
// Record stubs: run the commands through the executor with the caller's flags.
int32_t call_undo(uint32_t flags);
int32_t call_redo(uint32_t flags);
int32_t call_undo_enable(uint32_t flags);
int32_t call_undo_disable(uint32_t flags);
