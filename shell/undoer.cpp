#include "shell/undoer.h"

#include "core/errors.h"
#include "core/knode.h"
#include "core/log_file.h"
#include "core/memfile.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "klang/remote_files.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/process_end.h"
#include "shell/checkpoint.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QString text_no_temp_folder = QStringLiteral("No designated directory for temporary files\nUndo disabled");
const QString text_cannot_create = QStringLiteral("%1\nCannot create this file\nUndo disabled");
const QString text_save_failed = QStringLiteral("Failed to save checkpoint");
const QString text_load_failed = QStringLiteral("Failed to load checkpoint");
const QString text_nothing_to_undo = QStringLiteral("Nothing to undo");
const QString text_nothing_to_redo = QStringLiteral("Nothing to redo");
const QString text_undo_switch = QStringLiteral("Undo &enabled");
const QString text_undo_failure = QStringLiteral("Undo failure");

UNDOER_HOOKS g_hooks;

// Undo and redo leave the active window, and with it the document the file commands work
// on, where they were: restoring a document or running a command again may bring another
// window up on its way. A step that chose a window itself (a window switch undone, a
// view_show redone) keeps its choice.
class ACTIVE_WINDOW_KEPT {
public:
    ACTIVE_WINDOW_KEPT() : m_chosen(windows_chosen())
    {
        const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
        if (hooks.active_child)
            m_child = hooks.active_child();
        if (DOC_MANAGER* manager = get_doc_manager())
            m_document = manager->GetDocument(select_last_active, create_never);
    }
    ~ACTIVE_WINDOW_KEPT()
    {
        DOC_MANAGER* manager = get_doc_manager();
        if (windows_chosen() != m_chosen || !manager || !m_document)
            return;
        // Only a document that is still open (the step may have closed it).
        const std::vector<DIVUD_DOC*> open = manager->OpenDocuments();
        if (std::find(open.begin(), open.end(), m_document) == open.end())
            return;
        const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
        if (m_child && hooks.active_child && hooks.active_child() != m_child && hooks.reactivate_child)
            hooks.reactivate_child(m_child);
        if (manager->GetDocument(select_last_active, create_never) != m_document)
            manager->SetActiveDocument(m_document, false);
    }
    ACTIVE_WINDOW_KEPT(const ACTIVE_WINDOW_KEPT&) = delete;
    ACTIVE_WINDOW_KEPT& operator=(const ACTIVE_WINDOW_KEPT&) = delete;

private:
    uint64_t m_chosen;
    void* m_child = nullptr;
    DIVUD_DOC* m_document = nullptr;
};
UNDOER* g_undoer = nullptr;

// Undo files still on disk, removed at exit when no destructor got to them.
QSet<QString>& files_to_remove()
{
    static QSet<QString> files;
    return files;
}

void remove_files_at_exit()
{
    for (const QString& name : files_to_remove()) {
        remove_program_file(name);
        remove_abnormal_end_file(name);
    }
    files_to_remove().clear();
}

void remember_file(const QString& name)
{
    // The set first: statics are destroyed in reverse order, so it must outlive the handler.
    static const bool registered = (files_to_remove(), std::atexit(remove_files_at_exit), true);
    (void)registered;
    files_to_remove().insert(name);
    // An end without the shut-down (a fault, a forced stop) removes them too.
    add_abnormal_end_file(name);
}

void forget_file(const QString& name)
{
    files_to_remove().remove(name);
    remove_abnormal_end_file(name);
}

// "undo-<process id>-" begins the name of an undo file, so that a later start can tell
// the files of a process that ended without removing them.
QString undo_file_prefix(int64_t pid)
{
    return QStringLiteral("undo-%1-").arg(pid);
}

void show_status(const QString& text)
{
    if (g_hooks.status)
        g_hooks.status(text);
    else
        presenter().ShowStatus(text);
}

void undo_error_beep()
{
    if (g_hooks.error_beep)
        g_hooks.error_beep();
    else if (error_ui_hooks().beep)
        error_ui_hooks().beep(0, 0);
}

void show_notice(const QString& text)
{
    if (g_hooks.notice)
        g_hooks.notice(text);
    else
        presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
}

void report_file_error(const QString& path, const std::exception* exception, bool saving, const QString& message)
{
    if (g_hooks.report_file_error) {
        g_hooks.report_file_error(path, exception, saving, message);
        return;
    }
    log_line(QStringLiteral("%1 (%2)%3").arg(message, path,
                                              exception ? QStringLiteral(": ") + QString::fromUtf8(exception->what())
                                                        : QString()));
    if (DIVUD_DOC* document = node_undo_model().TreeDocument())
        document->ReportSaveLoadException(path, exception, saving, message);
}

// The first word of a command text (all of it when it has no blank).
QString first_word(const QString& text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}
} // namespace

// ---------------------------------------------------------------------------------------
// An undo file: a private file in the temporary folder, read and written at positions.

class UNDO_FILE : public BYTE_FILE {
public:
    explicit UNDO_FILE(int64_t* fail_after) : m_fail_after(fail_after) {}
    ~UNDO_FILE() override { Close(); }

    // Makes a new file "undo-<pid>-XXXXXX" in the folder, mode 0600, registered for removal
    // at exit and on an abnormal end. The name is registered before the file exists: a fault
    // or a forced stop at any moment can then leave no undo file behind (removing a name not
    // yet made does nothing). On failure errno tells why.
    bool Create(const QString& folder)
    {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const QString prefix = folder + u'/' + undo_file_prefix(int64_t(::getpid()));
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = prefix;
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
            remember_file(name);
            m_fd = open_program_file(name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR).fd;
            if (m_fd >= 0) {
                m_path = name;
                m_position = 0;
                m_end = 0;
                return true;
            }
            const int error = errno;
            forget_file(name);
            errno = error;
            if (error != EEXIST)
                return false;
        }
        return false;
    }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        int64_t done = 0;
        while (done < count) {
            const ssize_t got = ::pread(m_fd, static_cast<char*>(buffer) + done, size_t(count - done),
                                        off_t(m_position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        m_position += done;
        return done;
    }
    void Write(const void* buffer, int64_t count) override
    {
        int64_t allowed = count;
        if (*m_fail_after >= 0 && *m_fail_after < count)
            allowed = *m_fail_after;
        int64_t done = 0;
        while (done < allowed) {
            const ssize_t put = ::pwrite(m_fd, static_cast<const char*>(buffer) + done, size_t(allowed - done),
                                         off_t(m_position + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                m_position += done;
                m_end = std::max(m_end, m_position);
                throw FILE_ERROR(errno == ENOSPC ? FILE_ERROR::diskFull : FILE_ERROR::generic, m_path,
                                 QString::fromLocal8Bit(std::strerror(errno)));
            }
            done += put;
        }
        m_position += done;
        m_end = std::max(m_end, m_position);
        if (*m_fail_after >= 0)
            *m_fail_after -= done;
        if (done < count)
            throw FILE_ERROR(FILE_ERROR::diskFull, m_path);
    }
    int64_t Seek(int64_t position) override
    {
        m_position = position < 0 ? 0 : position;
        return m_position;
    }
    int64_t Position() const override { return m_position; }
    // The length on disk, asked of the system: reading back trusts nothing it did not see.
    int64_t Length() const override
    {
        struct stat status;
        return m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? int64_t(status.st_size) : 0;
    }
    // The length as this process left it: the file is private (0600, made exclusively), so
    // recording a step needs no system call to find the end. Were it changed from outside,
    // the next undo reads the true end and reports the damage.
    int64_t KnownLength() const { return m_end; }
    void SetLength(int64_t length) override
    {
        if (::ftruncate(m_fd, off_t(length)) != 0)
            throw FILE_ERROR(FILE_ERROR::generic, m_path, QString::fromLocal8Bit(std::strerror(errno)));
        m_end = length;
        if (m_position > length)
            m_position = length;
    }
    QString FilePath() const override { return m_path; }

private:
    int m_fd = -1;
    int64_t m_position = 0;
    int64_t m_end = 0;
    QString m_path;
    int64_t* m_fail_after;
};

// ---------------------------------------------------------------------------------------
// Hooks and the program's undo manager

void set_undoer_hooks(const UNDOER_HOOKS& hooks)
{
    g_hooks = hooks;
}

const UNDOER_HOOKS& undoer_hooks()
{
    return g_hooks;
}

UNDOER* get_undoer()
{
    return g_undoer;
}

void set_undoer(UNDOER* undoer)
{
    g_undoer = undoer;
    set_undo_link(undoer);
}

int undoer_settings_state()
{
    return g_undoer ? (g_undoer->IsEnabled() ? 1 : 0) : -1;
}

void undoer_settings_set_enabled(bool on)
{
    if (!g_undoer)
        return;
    if (on)
        g_undoer->Enable();
    else
        g_undoer->Disable();
}

// ---------------------------------------------------------------------------------------
// UNDOER

UNDOER::UNDOER(bool enable_from_settings)
{
    if (enable_from_settings) {
        const SETTINGS* settings = GetSettings();
        if (settings && settings->undo_enabled)
            Enable();
    }
}

UNDOER::~UNDOER()
{
    Disable();
    KOBJ::Release(m_open);
    KOBJ::Release(m_changed);
    KOBJ::Release(m_removed);
    m_open = nullptr;
    m_changed = m_removed = nullptr;
    if (g_undoer == this)
        g_undoer = nullptr;
}

bool UNDOER::FrameOpen() const
{
    return !g_hooks.main_frame_open || g_hooks.main_frame_open();
}

UNDO_FILE* UNDOER::Current() const
{
    return m_files[m_current].get();
}

int UNDOER::Enable()
{
    if (g_hooks.renderer_mode && g_hooks.renderer_mode())
        return 0;
    if (m_enabled)
        return 1;
    if (OpenFiles())
        m_enabled = true;
    else
        CloseAndRemoveFiles();
    return 0;
}

int UNDOER::Disable()
{
    if (!m_enabled)
        return 0;
    m_enabled = false;
    KOBJ::Release(m_open);
    KOBJ::Release(m_changed);
    KOBJ::Release(m_removed);
    m_open = nullptr;
    m_changed = m_removed = nullptr;
    m_command_text.clear();
    m_step_title.clear();
    CloseAndRemoveFiles();
    return 1;
}

void UNDOER::Suspend()
{
    // Node changes already recorded in the open step join it now: they are part of it.
    if (m_suspended == 0 && Recording()) {
        FlushRemovedNodes();
        FlushChangedNodes();
    }
    ++m_suspended;
}

void UNDOER::Resume()
{
    if (m_suspended > 0)
        --m_suspended;
}

bool UNDOER::IsEnabled() const
{
    return m_enabled;
}

bool UNDOER::CanUndo() const
{
    return m_enabled && !IsSuspended() && FrameOpen() && Current() && Current()->KnownLength() != 0;
}

bool UNDOER::CanRedo() const
{
    return m_enabled && !IsSuspended() && FrameOpen() && !m_redo_stack.isEmpty();
}

QString undo_file_folder()
{
    return g_hooks.temp_folder ? g_hooks.temp_folder() : QDir::tempPath();
}

int remove_stale_undo_files(const QString& folder)
{
    static const QRegularExpression pattern(QStringLiteral("^undo-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
            continue;
        // A process that still runs (or that is not ours to ask about) keeps its files.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        const QByteArray native = QFile::encodeName(dir.filePath(name));
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        if (remove_program_file(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

bool UNDOER::OpenFiles()
{
    const QString folder = undo_file_folder();
    if (folder.isEmpty()) {
        show_notice(text_no_temp_folder);
        return false;
    }
    for (int which = 0; which < 2; ++which) {
        auto file = std::make_unique<UNDO_FILE>(&m_fail_after);
        if (!file->Create(folder)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EINVAL)
                show_notice(text_cannot_create.arg(folder + u'/' + undo_file_prefix(int64_t(::getpid())) +
                                                   QStringLiteral("XXXXXX")));
            else
                show_notice(QString::fromLocal8Bit(std::strerror(error)));
            return false;
        }
        m_names[which] = file->FilePath();
        m_files[which] = std::move(file);
    }
    m_current = 0;
    m_redo_stack.clear();
    m_redo_givers.clear();
    m_undo_title.clear();
    m_redo_title.clear();
    m_orphan = false;
    KOBJ::Release(m_open);
    m_open = nullptr;
    return true;
}

void UNDOER::CloseAndRemoveFiles()
{
    for (int which = 0; which < 2; ++which) {
        m_files[which].reset();
        if (!m_names[which].isEmpty()) {
            remove_program_file(m_names[which]);
            forget_file(m_names[which]);
        }
        m_names[which].clear();
    }
    m_current = 0;
}

QString UNDOER::FileName(int which) const
{
    return which == 0 || which == 1 ? m_names[which] : QString();
}

QString UNDOER::CurrentFileName() const
{
    return m_names[m_current];
}

int64_t UNDOER::CurrentFileLength() const
{
    return Current() ? Current()->KnownLength() : 0;
}

void UNDOER::InjectWriteFailure(int64_t after_bytes)
{
    m_fail_after = after_bytes < 0 ? -1 : after_bytes;
}

// ---- recording -------------------------------------------------------------------------

bool UNDOER::Recording() const
{
    return StepOpen() && !IsSuspended();
}

bool UNDOER::StepOpen() const
{
    return m_enabled && m_open && FrameOpen();
}

bool UNDOER::IsStepOpen() const
{
    return m_open != nullptr;
}

bool UNDOER::BeginCheckpoint(bool continuation, bool passed_to_undoer)
{
    if (!m_enabled || IsSuspended() || !FrameOpen() || m_open)
        return false;
    auto* step = new CHECKPOINT;
    step->giver = current_remote_mark();
    step->continuation = continuation ? 1 : 0;
    step->passed_to_undoer = passed_to_undoer ? 1 : 0;
    step->IncrementCount();
    m_open = step;
    m_step_title.clear();
    m_command_text.clear();
    if (!continuation)
        m_orphan = false;
    return true;
}

void UNDOER::SetCommandText(const QString& text)
{
    if (m_enabled && !IsSuspended() && FrameOpen())
        m_command_text = text;
}

void UNDOER::SetTitle(const QString& title)
{
    if (m_enabled && !IsSuspended() && FrameOpen())
        m_step_title = title;
}

void UNDOER::AddItem(CHECKPOINT_ITEM* item)
{
    if (Recording())
        m_open->AddItem(item);
}

// The step open when recording was suspended is still closed by its own commit or drop.
void UNDOER::DropCheckpoint()
{
    if (!StepOpen())
        return;
    KOBJ::Release(m_removed);
    KOBJ::Release(m_changed);
    KOBJ::Release(m_open);
    m_removed = m_changed = nullptr;
    m_open = nullptr;
    m_command_text.clear();
    m_step_title.clear();
}

void UNDOER::CommitCheckpoint()
{
    if (!StepOpen())
        return;
    FlushRemovedNodes();
    FlushChangedNodes();
    KPTR<CHECKPOINT> step(m_open);
    KOBJ::Release(m_open);
    m_open = nullptr;

    if (step->ItemCount() > 0) {
        // The first record of an action whose head record could not be written (or was
        // dropped by an undo run from the same line) stands as a head of its own, so that
        // undo never walks on into an older action.
        if (step->continuation && m_orphan)
            step->continuation = 0;
        step->previous_title = m_undo_title;
        step->command_text = m_command_text;
        const QString title = m_step_title.isEmpty() ? first_word(m_command_text) : m_step_title;
        if (WriteRecord(*step)) {
            m_undo_title = title;
            m_orphan = false;
            if (!m_redoing)
                OtherActionDone();
        } else if (!step->continuation) {
            m_orphan = true;
        }
    }
    m_command_text.clear();
    m_step_title.clear();
    if (!m_redoing) {
        m_redo_stack.clear();
        m_redo_givers.clear();
    }
}

bool UNDOER::WriteRecord(CHECKPOINT& step)
{
    // A continuation never switches files: an action's records stay in one file, so that
    // emptying the other file drops only whole actions.
    const int before = m_current;
    if (!step.continuation && Current()->KnownLength() > switch_size) {
        m_current ^= 1;
        try {
            if (Current()->KnownLength() != 0)
                Current()->SetLength(0);
        } catch (const std::exception& error) {
            report_file_error(CurrentFileName(), &error, true, text_save_failed);
            m_current = before;
            return false;
        }
    }

    UNDO_FILE* file = Current();
    const int64_t start = file->KnownLength();
    MEMFILE image(4096);
    try {
        ARCHIVE archive(&image, ARCHIVE::store);
        archive.WriteObject(&step);
    } catch (const std::exception& error) {
        report_file_error(CurrentFileName(), &error, true, text_save_failed);
        m_current = before;
        return false;
    }
    const int64_t length = image.Length();
    try {
        if (length > int64_t(UINT32_MAX))
            throw FILE_ERROR(FILE_ERROR::generic, CurrentFileName(), QStringLiteral("record too large"));
        // The length follows the image in the same buffer: a step costs one write.
        uint8_t tail[4];
        qToLittleEndian(static_cast<uint32_t>(length), tail);
        image.Seek(length);
        image.Write(tail, 4);
        file->Seek(start);
        file->Write(image.Data(), length + 4);
        return true;
    } catch (const std::exception& error) {
        report_file_error(CurrentFileName(), &error, true, text_save_failed);
    }
    // No half record stays behind: cut the file back to where the record began.
    bool cut = false;
    try {
        file->SetLength(start);
        file->Seek(start);
        cut = true;
    } catch (const std::exception& error) {
        report_file_error(CurrentFileName(), &error, true, text_save_failed);
    }
    m_current = before;
    if (!cut) {
        // The file's end is unknown: start a fresh history rather than read garbage.
        Disable();
        Enable();
    }
    return false;
}

bool UNDOER::MarkRecorded(const void* object)
{
    if (!Recording())
        return true;
    return m_open->MarkRecorded(object);
}

bool UNDOER::MarkSaved(const void* object)
{
    if (!Recording())
        return true;
    return m_open->MarkSaved(object);
}

void UNDOER::RecordChangedNode(KNODE* node)
{
    RecordNode(node, SAVED_NODES_CHECKPOINT_ITEM::changed_nodes, 0, m_changed);
}

void UNDOER::RecordRemovedNode(KNODE* node, uint32_t mode)
{
    RecordNode(node, SAVED_NODES_CHECKPOINT_ITEM::removed_nodes, mode, m_removed);
}

// A node of the current tree document joins the step's item of that kind, made on the
// first node; nothing is recorded while the whole document is saved in this step.
void UNDOER::RecordNode(KNODE* node, uint32_t kind, uint32_t mode, SAVED_NODES_CHECKPOINT_ITEM*& pending)
{
    if (!node || !Recording())
        return;
    NODE_UNDO_MODEL& model = node_undo_model();
    DIVUD_DOC* document = model.NodeDocument(node);
    KNODE* root = model.TreeRoot();
    if (!document || !root || document != model.TreeDocument() || m_open->IsSaved(document))
        return;
    record_doc_modified_checkpoint(document);
    if (!pending) {
        auto* item = new SAVED_NODES_CHECKPOINT_ITEM;
        item->IncrementCount();
        pending = item;
        item->Begin(root, kind);
    }
    pending->AddNode(node, mode);
}

void UNDOER::FlushChangedNodes()
{
    SAVED_NODES_CHECKPOINT_ITEM* item = m_changed;
    m_changed = nullptr;
    if (!item)
        return;
    if (item->NodeCount() > 0)
        checkpoint_item_record(item);
    KOBJ::Release(item);
}

void UNDOER::FlushRemovedNodes()
{
    SAVED_NODES_CHECKPOINT_ITEM* item = m_removed;
    m_removed = nullptr;
    if (!item)
        return;
    if (item->NodeCount() > 0)
        checkpoint_item_record(item);
    KOBJ::Release(item);
}

// ---- undo and redo ---------------------------------------------------------------------

CHECKPOINT* UNDOER::ReadLastCheckpoint()
{
    UNDO_FILE* file = Current();
    try {
        const int64_t length = file->Length();
        if (length < 4)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::endOfFile, CurrentFileName());
        uint8_t tail[4];
        file->Seek(length - 4);
        if (file->Read(tail, 4) != 4)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::endOfFile, CurrentFileName());
        const int64_t size = qFromLittleEndian<uint32_t>(tail);
        if (size > length - 4)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::endOfFile, CurrentFileName());
        const int64_t start = length - 4 - size;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        file->Seek(start);
        if (file->Read(bytes.data(), size) != size)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::endOfFile, CurrentFileName());

        MEMFILE image(512);
        image.Attach(bytes.constData(), size);
        DIVUD_DOC scratch;
        KPTR<CHECKPOINT> step;
        {
            ARCHIVE archive(&image, ARCHIVE::load, &scratch);
            step = static_cast<CHECKPOINT*>(archive.ReadObject(SERIAL_CLASS_OF(CHECKPOINT)));
        }
        if (!step)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::badClass, CurrentFileName());

        file->SetLength(start);
        file->Seek(start);
        if (start == 0)
            m_current ^= 1;
        CHECKPOINT* result = step.get();
        result->IncrementCount();
        return result;
    } catch (const std::exception& error) {
        report_file_error(CurrentFileName(), &error, false, text_load_failed);
        return nullptr;
    }
}

void UNDOER::UndoFailure()
{
    show_status(text_undo_failure);
    log_line(text_undo_failure);
    undo_error_beep();
    Disable();
    Enable();
}

void UNDOER::Undo()
{
    if (!CanUndo()) {
        show_status(m_enabled && FrameOpen() ? text_nothing_to_undo : text_undo_switch);
        undo_error_beep();
        return;
    }
    const ACTIVE_WINDOW_KEPT active;
    // Typed as the first command of a line, undo runs inside the line's own step: that
    // step is dropped, so the restore is not recorded, and whatever the line runs after
    // it starts an action of its own.
    if (m_open) {
        DropCheckpoint();
        m_orphan = true;
    }
    for (;;) {
        KPTR<CHECKPOINT> step(ReadLastCheckpoint());
        if (step)
            step->DecrementCount();   // the read's own count
        if (!step) {
            UndoFailure();
            return;
        }
        try {
            struct RESTORING {
                bool& flag;
                explicit RESTORING(bool& f) : flag(f) { flag = true; }
                ~RESTORING() { flag = false; }
            } restoring(m_restoring);
            step->Restore();
        } catch (const std::exception& error) {
            log_line(QStringLiteral("Undo: restoring a step failed: %1").arg(QString::fromUtf8(error.what())));
            UndoFailure();
            return;
        }
        m_told = QStringLiteral("Undid %1").arg(m_undo_title);
        show_status(m_told);
        if (step->continuation == 1)
            continue;
        m_redo_stack << step->command_text << m_redo_title;
        m_redo_givers.push_back(step->giver);
        m_redo_title = m_undo_title;
        m_undo_title = step->previous_title;
        return;
    }
}

void UNDOER::OtherActionDone()
{
    // What was undone or redone is old news once something new is done. The status line is
    // cleared only while it still shows that text: whatever said something since stays.
    if (m_told.isEmpty())
        return;
    if (g_hooks.status || status_line_shown() == m_told)
        show_status(QString());
    m_told.clear();
}

void UNDOER::Redo()
{
    if (!CanRedo()) {
        show_status(m_enabled && FrameOpen() ? text_nothing_to_redo : text_undo_switch);
        undo_error_beep();
        return;
    }
    if (m_open) {
        DropCheckpoint();
        m_orphan = true;
    }
    const QString title = m_redo_title;
    m_redo_title = m_redo_stack.takeLast();
    const QString text = m_redo_stack.takeLast();
    REMOTE_MARK giver;
    if (!m_redo_givers.empty()) {
        giver = m_redo_givers.back();
        m_redo_givers.pop_back();
    }
    // A step without command text cannot be run again: saying so beats a silent nothing.
    if (text.trimmed().isEmpty()) {
        show_status(text_nothing_to_redo);
        undo_error_beep();
        return;
    }
    m_told = QStringLiteral("Redid %1").arg(title);
    show_status(m_told);
    const ACTIVE_WINDOW_KEPT active;

    struct REDOING {
        bool& flag;
        explicit REDOING(bool& f) : flag(f) { flag = true; }
        ~REDOING() { flag = false; }
    } redoing(m_redoing);
    if (g_hooks.before_redo)
        g_hooks.before_redo();
    // The text runs again as the work that recorded it (and the step it makes is that
    // work's): a remote caller's names and what it may reach stay the caller's whoever
    // asks for the redo.
    const REMOTE_CALLER_SCOPE recorded_by(giver);
    // The whole text is one step again, as it was when first run: the steps its commands
    // would open are refused while this one is open, and their items join it.
    const bool opened = BeginCheckpoint(false, false);
    if (opened) {
        SetCommandText(text);
        SetTitle(title);
    }
    try {
        if (g_hooks.run_command_text)
            g_hooks.run_command_text(text);
        else
            execute_command_text(text);
    } catch (...) {
        if (opened)
            DropCheckpoint();
        throw;
    }
    if (opened)
        CommitCheckpoint();
}

QString UNDOER::UndoMenuText() const
{
    return QStringLiteral("&Undo ") + (CanUndo() ? m_undo_title : QString()) + QStringLiteral("\tCtrl+Z");
}

QString UNDOER::RedoMenuText() const
{
    return QStringLiteral("Red&o ") + (CanRedo() ? m_redo_title : QString()) + QStringLiteral("\tCtrl+Y");
}

// ---- UNDO_LINK -------------------------------------------------------------------------

bool UNDOER::BeginStep(bool continuation, bool macro)
{
    return BeginCheckpoint(continuation, macro);
}

void UNDOER::SetStepTitle(const QString& title)
{
    SetTitle(title);
}

void UNDOER::SetStepText(const QString& text)
{
    SetCommandText(text);
}

void UNDOER::CommitStep()
{
    CommitCheckpoint();
}

void UNDOER::AbortStep()
{
    DropCheckpoint();
}
