/*
 * Copies a folder, or a single file, into a target folder, and on request its subfolders, the
 * files its documents refer to, and the removal of target files the source lacks.
 * cmd_multi_file_copy makes both paths absolute and runs one FILE_COPIER on a worker thread. The
 * walk goes from CopyFolder through CopyFileAt to WriteCopy, and CopyRelatedFiles enters it again
 * through CopyFile. The copier's members hold the state of that one copy: what is done, what was
 * created, the counts and the errors. An answer of 0 ends the whole walk, while a skipped file
 * answers 1.
 */
#include "fileio/file_copier.h"

#include "core/log_file.h"
#include "fileio/fileio_registrations.h"
#include "klang/remote_files.h"
#include "fileio/copy_threads.h"
#include "fileio/file_info.h"
#include "shell/file_list.h"
#include "fileio/file_queries.h"
#include "shell/load_warnings.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "platform/file_move.h"
#include "platform/regular_file.h"
#include "platform/wait_cursor.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs the call on the main thread and gives its answer: at once there, else handed over
// and waited for (the main thread's events flow while a copy runs).
template <class CALL>
auto copier_on_main_thread(CALL call) -> decltype(call())
{
    // Without an application there is no loop to hand the call to, and on the main thread itself a
    // blocking queued call would wait for itself for good. Both cases call directly, and there an
    // exception does reach the caller.
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return call();
    // Starts as the empty value of its type, such as 0 or false, and stays so if the call throws.
    // The lambda may write to it by reference because the blocking connection keeps this frame
    // waiting until it has run.
    decltype(call()) answer{};
    // An exception must not cross into the main thread's loop: the worker gets the empty answer.
    QMetaObject::invokeMethod(
        application,
        [&] {
            try {
                answer = call();
            } catch (...) {
            }
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

// The system's text after a message of ours, a blank between them.
QString copier_errno_text(int error)
{
    return QLatin1Char(' ') + system_error_text(error);
}

QString copier_canonical(const QString& path)
{
    // Qt gives an empty canonical path for something that does not exist. The cleaned absolute
    // path then stands in, so a target not yet made can still be compared, though links in it stay
    // unresolved.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool copier_is_below(const QString& path, const QString& folder)
{
    // The slash is added so that /data/ab does not count as below /data/a. The folder itself
    // counts as below, and an empty folder has nothing below it.
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

bool copier_is_document(const QString& path)
{
    // The manager is asked on the main thread. Without a manager no name counts as a document, so
    // a documents-only copy passes over every file.
    return copier_on_main_thread([&path] {
        const DOC_MANAGER* manager = get_doc_manager();
        return manager && manager->IsDocumentFileName(path);
    });
}

// What the reader found of a document's referred files: the stored names and where each
// was found (empty or not there when it was not).
struct COPIER_RELATED {
    // Stays false when the document can't be opened, which lets CopyRelatedFiles tell an
    // unreadable document from one without references. The two lists below belong together by
    // index.
    bool read = false;
    QStringList references;
    QStringList paths;
};

// Opens the document just to take the two lists from its load warnings. It is made and destroyed
// inside the call, so its whole life is on the main thread.
COPIER_RELATED copier_read_related(const QString& source)
{
    return copier_on_main_thread([&source] {
        COPIER_RELATED related;
        try {
            QString located;
            std::unique_ptr<DIVUD_DOC> document =
                read_document_file(source, located, true, true, false, related_for_copy);
            if (!document)
                return related;
            const LOAD_WARNINGS& warnings = document->GetLoadWarnings();
            related.read = true;
            related.references = warnings.related_references;
            related.paths = warnings.related_paths;
        } catch (...) {
            // The flag may already be true when copying the lists throws, so it is taken back;
            // half a list must not pass for a complete one.
            related.read = false;
        }
        return related;
    });
}

// The worker waits here until the user has answered. Should the box throw on the main thread, the
// answer is 0.
int copier_ask(const QString& text)
{
    return copier_on_main_thread(
        [&text] { return presenter().MessageBox(text, MB_BUTTONS_OKCANCEL, MB_ICON_INFORMATION); });
}

// Whole seconds decide first, and nanoseconds only when those are equal. The same time counts as
// not older: a target at 100 s and 500 ns is up to date for a source at 100 s and 500 ns, but not
// for one at 100 s and 501 ns.
bool copier_mtime_not_older(const struct stat& target, const struct stat& source)
{
    if (target.st_mtim.tv_sec != source.st_mtim.tv_sec)
        return target.st_mtim.tv_sec > source.st_mtim.tv_sec;
    return target.st_mtim.tv_nsec >= source.st_mtim.tv_nsec;
}

// An empty name stays empty, so that TargetRefused can report it; resolved against the working
// folder it would quietly become that folder.
QString copier_absolute(const QString& name)
{
    if (name.isEmpty())
        return name;
    // If this gives nothing, the name is used as it was written. A relative result is then
    // resolved against the working folder, before the worker starts.
    QString path = file_system_path(name);
    if (path.isEmpty())
        path = name;
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(QDir(get_working_directory()).absoluteFilePath(path));
}
} // namespace

COPY_PROGRESS::~COPY_PROGRESS() = default;

// The plain progress shows nothing. It serves a copier that runs without a widget application.
void COPY_PROGRESS::ShowCurrentFile(const QString&) {}

// An empty filter becomes *.*, and the walk applies the filter to file names and subfolder names
// alike.
FILE_COPIER::FILE_COPIER(bool kavo_only, const QString& filter, bool append, bool recursive, bool create_missing,
                         bool related, int32_t overwrite, bool delete_extraneous, bool quiet)
    : m_kavo_only(kavo_only), m_filter(filter.isEmpty() ? QStringLiteral("*.*") : filter), m_append(append),
      m_recursive(recursive), m_create_missing(create_missing), m_related(related), m_overwrite(overwrite),
      m_delete_extraneous(delete_extraneous), m_quiet(quiet)
{
    // The cast succeeds only where widgets can exist. Since Qt wants widgets made on the main
    // thread, the copier has to be built there, before the worker starts. m_progress points at
    // whichever of the two was made and owns neither.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_dialog = new MULTI_FILE_COPY_DLG(QApplication::activeWindow());
        m_progress = m_dialog;
    } else {
        m_owned_progress = std::make_unique<COPY_PROGRESS>();
        m_progress = m_owned_progress.get();
    }
}

FILE_COPIER::~FILE_COPIER()
{
    delete m_dialog;
}

// Serves files and folders alike: given a file it yields the path of the copy, given a folder the
// place where the files of that folder land.
QString FILE_COPIER::AppendedPath(const QString& target, const QString& source) const
{
    if (!m_append)
        return QDir::cleanPath(target);
    // The whole source path below the target: /titles/show/a.kvo to /backup goes to
    // /backup/titles/show/a.kvo.
    QString relative = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    // The leading slashes go because one is put back when the parts are joined; an absolute path
    // behind the target would otherwise give a double slash.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return QDir::cleanPath(target) + QLatin1Char('/') + relative;
}

// Without append only the file's own name is kept, so /titles/show/a.kvo to /backup goes to
// /backup/a.kvo, whatever folder it came from.
QString FILE_COPIER::TargetPathOf(const QString& source, const QString& target_directory) const
{
    return m_append ? AppendedPath(target_directory, source)
                    : QDir::cleanPath(target_directory) + QLatin1Char('/') + QFileInfo(source).fileName();
}

// The folder in which a source folder's files really land, which is the target itself without
// append. CopyFolder lists, opens and deletes there, not in the bare target.
QString FILE_COPIER::RealDestination(const QString& source, const QString& target) const
{
    return AppendedPath(target, source);
}

// True means refused, with the reason already added to the errors, so the callers just return 0.
bool FILE_COPIER::TargetRefused(const QString& target)
{
    // A copy lands only in a folder named in full: an empty target would be the root, a
    // relative one wherever the program happens to stand.
    if (target.isEmpty())
        AddError(QStringLiteral("No destination directory given."));
    else if (!QDir::isAbsolutePath(target))
        AddError(QStringLiteral("Destination directory '%1' is not a full path.").arg(target));
    else
        return false;
    return true;
}

// Keeps a recursive copy from copying its own output. For /a copied to /a/b the subfolder /a/b is
// skipped, as it is the target. For /a/b copied to /a that rule would exclude the source itself,
// so only the folders made by this copy are skipped.
bool FILE_COPIER::InTargetTree(const QString& canonical) const
{
    if (m_created_canonical.count(canonical))
        return true;
    return m_walk_avoids_target && copier_is_below(canonical, m_target_root);
}

// The outer entry for a folder. The recursion runs in CopyFolder, and the stopped mark, which
// cmd_multi_file_copy turns into its answer, is set here for the walk as a whole.
int FILE_COPIER::CopyDirectory(const QString& source, const QString& target)
{
    const int done = CopyFolder(source, target);
    if (!done)
        m_stopped_short = true;
    return done;
}

// Checks both folders, copies the files, then removes extraneous ones, and goes into subfolders
// last. The first failure or a cancel at any depth returns 0 through all levels.
int FILE_COPIER::CopyFolder(const QString& source, const QString& target)
{
    if (TargetRefused(target))
        return 0;
    // Compared by canonical path, so a folder reached a second time through a link is recognised
    // and answers 1 without being copied again.
    const QString canonical_source = copier_canonical(source);
    if (m_copied_directories.contains(canonical_source))
        return 1;
    // Set once, by the first folder of the walk. Deeper calls get other targets but have to keep
    // comparing against this root.
    if (m_target_root.isEmpty()) {
        m_target_root = copier_canonical(target);
        // A source inside the target would be wholly inside it: then only the folders the
        // copy makes are kept out of the walk.
        m_walk_avoids_target = !copier_is_below(canonical_source, m_target_root);
    }
    // With append the source's whole path is rebuilt below the target, and those folders often
    // don't exist yet; CopyFileAt makes them as files arrive.
    if (m_append)
        m_create_missing = true;

    const QFileInfo source_info(source);
    if (source.isEmpty() || !source_info.isDir()) {
        AddError(QStringLiteral("Source directory '%1' does not exist.").arg(source));
        return 0;
    }
    // Listing a folder needs the read right and reaching its files the execute right. Asked here,
    // a missing right gives one clear message about the folder.
    if (::access(QFile::encodeName(source).constData(), R_OK | X_OK) != 0) {
        AddError(QStringLiteral("No read access to source directory '%1'.").arg(source));
        return 0;
    }
    // Makes a missing target for subfolders only: m_depth_mark is first set when the walk goes
    // down. A missing top target is thus an error even with create_missing. With append, no folder
    // is made at this place.
    if (!m_append && m_depth_mark && m_create_missing && !QFileInfo(target).exists()) {
        if (const CHANGE made = Change([&] { return make_folder(target); }); made != CHANGE::done) {
            if (made == CHANGE::failed)
                AddError(QStringLiteral("Couldn't create destination directory '%1'.").arg(target));
            return 0;
        }
        m_created_directories << target;
        // Entered after the folder exists, so the canonical form resolves links and matches what
        // InTargetTree will look up.
        m_created_canonical.insert(copier_canonical(target));
    }
    if (target.isEmpty() || !QFileInfo(target).isDir()) {
        AddError(QFileInfo::exists(target) ? QStringLiteral("Destination '%1' is a file, not a directory.").arg(target)
                                           : QStringLiteral("Destination directory '%1' does not exist.").arg(target));
        return 0;
    }
    if (::access(QFile::encodeName(target).constData(), R_OK | W_OK | X_OK) != 0) {
        AddError(QStringLiteral("No read/write access to destination directory '%1'.").arg(target));
        return 0;
    }

    // The files the source's copies land beside, as far as the filter reaches: the ones the
    // source does not have are extraneous.
    const QString destination = RealDestination(source, target);
    // Listed before anything is copied, so the new copies are not in it. Dot files are missing
    // from the list because QDir::Hidden is not asked for, and so they are not deleted as
    // extraneous.
    QStringList present;
    if (m_delete_extraneous)
        for (const QFileInfo& entry :
             QDir(destination).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
            if (wildcard_match_nocase(m_filter, entry.fileName()))
                present << entry.fileName();
    QSet<QString> in_source;

    // Closes the descriptor on each of the many returns below; -1 stands for a folder that could
    // not be opened.
    struct FOLDER_HANDLE {
        int fd;
        ~FOLDER_HANDLE()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    const FOLDER_HANDLE source_folder{
        ::open(QFile::encodeName(source).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    // With append the destination may not exist yet. The handle is then -1, and CopyFileAt looks
    // files up by their full path.
    const FOLDER_HANDLE target_folder{
        ::open(QFile::encodeName(destination).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    // Read once and used for both the files and the subfolders, so entries that appear during the
    // copy are not walked. Hidden files are included, and so are pipes and devices, which
    // CopyFileAt reports when it comes to copy them.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (Cancelled())
            return 0;
        const QString name = entry.fileName();
        if (!wildcard_match_nocase(m_filter, name) || entry.isDir())
            continue;
        // Noted before the documents-only test: a file that is in the source but not copied still
        // protects the target file of the same name from deletion.
        in_source.insert(name);
        if (m_kavo_only && !copier_is_document(name))
            continue;
        if (!CopyFileAt(QDir::cleanPath(source) + QLatin1Char('/') + name, target, source_folder.fd, target_folder.fd))
            return 0;
    }
    // Marked before the subfolders are entered, so a link that leads back up to this folder ends
    // there and does not loop.
    m_copied_directories << canonical_source;

    // Reached only when all files of this folder went through; a failed or cancelled copy deletes
    // nothing here. With a, b and c present and a and c in the source, b is removed.
    if (m_delete_extraneous) {
        for (const QString& name : present) {
            if (in_source.contains(name))
                continue;
            const QString path = destination + QLatin1Char('/') + name;
            int error = 0;
            if (const CHANGE removed = Change([&] { return remove_file(path, &error); }); removed != CHANGE::done) {
                if (removed == CHANGE::failed)
                    AddError(QStringLiteral("Couldn't delete '%1'.").arg(path) + copier_errno_text(error));
                return 0;
            }
        }
    }

    if (m_recursive) {
        // From here on CopyFolder may create missing targets.
        m_depth_mark = 1;
        for (const QFileInfo& entry : entries) {
            if (Cancelled())
                return 0;
            const QString name = entry.fileName();
            // Folders beginning with a dot are not entered, although such files are copied. The
            // filter counts too: with *.kvo a folder named titles is passed over together with all
            // it holds.
            if (!entry.isDir() || name.startsWith(QLatin1Char('.')) || !wildcard_match_nocase(m_filter, name))
                continue;
            const QString folder = QDir::cleanPath(source) + QLatin1Char('/') + name;
            if (InTargetTree(copier_canonical(folder)))
                continue;
            // With append the target stays the same, as each file adds its full source path
            // itself. Otherwise the name is added, so subfolder a of the source goes to a below
            // the target.
            const QString below = m_append ? target : QDir::cleanPath(target) + QLatin1Char('/') + name;
            if (!CopyFolder(folder, below))
                return 0;
        }
    }
    return 1;
}

// Copies one file on its own, and is also the way CopyRelatedFiles brings in referred files.
// Having no open folders, it passes -1, and both looks use full paths.
int FILE_COPIER::CopyFile(const QString& source, const QString& target_directory)
{
    const int done = TargetRefused(target_directory) ? 0 : CopyFileAt(source, target_directory, -1, -1);
    if (!done)
        m_stopped_short = true;
    return done;
}

int FILE_COPIER::CopyFileAt(const QString& source, const QString& target_directory, int source_folder,
                            int target_folder)
{
    const QString target_path = TargetPathOf(source, target_directory);
    // Once per copy to one target: two documents naming each other end here.
    const QString done = QDir::cleanPath(source) + QLatin1Char('\n') + target_path;
    if (m_done.contains(done))
        return 1;
    // Entered before the copy is made, not after it: the related files are followed while this
    // call is still running, and a reference back to this document must already find it here.
    m_done.insert(done);
    ++m_examined;
    if (Cancelled())
        return 0;

    // The target is looked at first: a new copy needs no look at its source before the
    // open, and an up-to-date one no more than one. Within a folder's walk the looks go
    // through the open folders.
    struct stat target_status {};
    bool exists = false;
    const int target_looked = target_folder >= 0
        ? ::fstatat(target_folder, QFile::encodeName(QFileInfo(target_path).fileName()).constData(), &target_status, 0)
        : ::stat(QFile::encodeName(target_path).constData(), &target_status);
    if (target_looked == 0) {
        // These two errors just mean that there is no target yet. Any other, such as a missing
        // right, says nothing about whether the file exists, so the copy stops.
        exists = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        AddError(QStringLiteral("Couldn't get status of '%1'.").arg(target_path) + copier_errno_text(errno));
        return 0;
    }
    struct stat source_status {};
    if (exists) {
        // Comes before the check for a regular file, so with this choice anything that bears the
        // name, even a folder, counts as present and is skipped.
        if (m_overwrite == overwrite_never)
            return 1;
        if (!S_ISREG(target_status.st_mode)) {
            AddError(not_a_file_text(target_path));
            return 0;
        }
        const int looked = source_folder >= 0
            ? ::fstatat(source_folder, QFile::encodeName(QFileInfo(source).fileName()).constData(), &source_status, 0)
            : ::stat(QFile::encodeName(source).constData(), &source_status);
        if (looked != 0) {
            AddError(QStringLiteral("Couldn't open '%1'.").arg(source));
            return 0;
        }
        // A pipe, a device or a folder is never opened for its bytes.
        if (!S_ISREG(source_status.st_mode)) {
            AddError(not_a_file_text(source));
            return 0;
        }
        // Equal times skip as well. An overwrite choice other than never or older goes on to copy.
        if (m_overwrite == overwrite_older && copier_mtime_not_older(target_status, source_status))
            return 1;
    }

    // Files skipped above don't reach this point, so the progress and the hook see only files
    // about to be copied.
    m_progress->ShowCurrentFile(source);
    call_copy_file_hook(source);
    if (Cancelled())
        return 0;
    // A related file a document names may lie anywhere: a remote caller copies only what
    // it may read.
    if (Change([&] {
            check_remote_read(source);
            return true;
        }) == CHANGE::refused)
        return 0;
    // What decides is the opened descriptor: a name swapped after the look cannot slip by.
    const OPENED_DESCRIPTOR in = open_regular_file(source, O_RDONLY);
    if (!in.IsOpen()) {
        AddError(in.wrong_kind ? not_a_file_text(source) : QStringLiteral("Couldn't open '%1'.").arg(source));
        return 0;
    }
    struct FD_CLOSER {
        int fd;
        ~FD_CLOSER() { ::close(fd); }
    } in_closer{in.fd};
    // Filled again from the open descriptor, because for a new target nothing was read before, and
    // for an existing one the earlier look went by name. WriteCopy takes the mode and the times
    // from here.
    if (::fstat(in.fd, &source_status) != 0) {
        AddError(QStringLiteral("Couldn't get status of '%1'.").arg(source) + copier_errno_text(errno));
        return 0;
    }
    const QString folder = QFileInfo(target_path).path();
    // The folder of the last copy was made and checked already.
    if (m_create_missing && folder != m_last_folder) {
        if (!MakeDirectoryPath(folder))
            return 0;
        // Remembered only after success, so a folder that failed is checked again the next time.
        m_last_folder = folder;
    }
    if (!WriteCopy(source, target_path, in.fd, source_status))
        return 0;
    // Counted after the rename has succeeded; skipped and failed files don't appear in the
    // results.
    m_copied << folder;
    if (exists)
        ++m_overwritten;
    // Follows references only from a document that was copied just now. One that was skipped as up
    // to date has returned above, and its related files are not looked at.
    if (m_related && !CopyRelatedFiles(source, target_directory))
        return 0;
    return 1;
}

// The descriptor in stays with the caller, which closes it. On any failure after the scratch file
// is open, that file is discarded before the return.
bool FILE_COPIER::WriteCopy(const QString& source, const QString& target_path, int in,
                            const struct stat& source_status)
{
    // Written beside the target and renamed into place: a copy that fails leaves the old
    // target as it was. The source's permissions from the start.
    QString temporary;
    OPENED_DESCRIPTOR opened;
    // The mask keeps the permission bits and drops the file type: a mode of 0100644 becomes 0644.
    if (Change([&] {
            opened = open_scratch_beside(target_path, source_status.st_mode & 07777, &temporary);
            return true;
        }) == CHANGE::refused)
        return false;
    // Adds the message and answers false, so that each failing path can return its result
    // directly.
    const auto failed = [&](int error) {
        AddError(QStringLiteral("Couldn't copy '%1' to '%2'.").arg(source, target_path) + copier_errno_text(error));
        return false;
    };
    if (!opened.IsOpen())
        return failed(opened.wrong_kind ? ENOTDIR : opened.os_error);
    const int out = opened.fd;
    bool ok = copy_descriptor_bytes(in, out);
    // The error number is taken at once, since the next system call may overwrite it.
    int error = ok ? 0 : errno;
    if (ok) {
        // The source's modification time comes along, so `older` finds the copy up to date.
        const struct timespec times[2] = {source_status.st_atim, source_status.st_mtim};
        ok = ::futimens(out, times) == 0;
        error = ok ? 0 : errno;
    }
    // Closing can be the first moment a delayed write error shows. It is recorded only if nothing
    // failed before, so the first cause is the one reported.
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        if (const CHANGE moved = Change([&] { return move_scratch_into_place(temporary, target_path, &error); });
            moved != CHANGE::done) {
            discard_scratch(temporary);
            // A failed move gets a message; a refusal adds none here, as cmd_multi_file_copy
            // raises the refusal text itself.
            return moved == CHANGE::failed ? failed(error) : false;
        }
    }
    if (!ok) {
        discard_scratch(temporary);
        return failed(error);
    }
    return true;
}

// Copies the files found for a document and gathers the missing ones into one question. Files that
// are not documents, and those ending in mot or fac in either case, answer 1 without being opened.
int FILE_COPIER::CopyRelatedFiles(const QString& source, const QString& target_directory)
{
    const QString extension = QFileInfo(source).suffix().toLower();
    if (!copier_is_document(source) || extension == u"mot" || extension == u"fac")
        return 1;
    const COPIER_RELATED related = copier_read_related(source);
    QString message;
    bool incomplete = false;
    if (!related.read) {
        message = QStringLiteral("The file '%1' could not be examined for related files\n").arg(source);
        incomplete = true;
    } else {
        message = QStringLiteral("The following files referred to by '%1' are not found:\n\n").arg(source);
        for (qsizetype i = 0; i < related.references.size(); ++i) {
            if (Cancelled())
                return 0;
            // value() gives an empty text when the list of paths is shorter than the references,
            // and the reference then counts as not found.
            const QString path = related.paths.value(i);
            if (path.isEmpty() || !QFileInfo(path).isFile()) {
                message += QStringLiteral("\t%1\n").arg(related.references[i]);
                incomplete = true;
                continue;
            }
            // May lead to further documents and their references in turn; m_done ends such chains.
            // Without append, all of them land in the same target folder as the document.
            if (!CopyFile(path, target_directory))
                return 0;
        }
    }
    if (!incomplete)
        return 1;
    // Asked once, after the files that were found have been copied. OK goes on with the rest of
    // the copy; any other answer cancels all of it, not just this document.
    if (copier_ask(message) == MB_ANSWER_OK)
        return 1;
    m_progress->RequestCancel();
    return 0;
}

// Goes up until it meets an existing folder, then makes the missing ones on the way back. For
// /t/a/b with only /t there, it makes /t/a first and /t/a/b second.
int FILE_COPIER::MakeDirectoryPath(const QString& folder)
{
    if (!QDir::isAbsolutePath(folder)) {
        AddError(QStringLiteral("Couldn't create directory '%1': not a full path.").arg(folder));
        return 0;
    }
    const QString clean = QDir::cleanPath(folder);
    const QFileInfo info(clean);
    if (!info.exists()) {
        // The root has no parent to make, so the climb has to end here.
        if (info.isRoot() || clean == QLatin1String("/"))
            return 0;
        if (!MakeDirectoryPath(info.path()))
            return 0;
        if (const CHANGE made = Change([&] { return make_folder(clean); }); made != CHANGE::done) {
            if (made == CHANGE::failed)
                AddError(QStringLiteral("Couldn't create directory '%1'.").arg(clean));
            return 0;
        }
        m_created_directories << clean;
        // Lets InTargetTree recognise the folder if the walk of the source comes upon it later.
        m_created_canonical.insert(copier_canonical(clean));
    } else if (!info.isDir()) {
        AddError(QStringLiteral("Couldn't create directory '%1': a file has that name.").arg(clean));
        return 0;
    }
    // Reached for the existing folder where the climb ended and for each one just made, so a lack
    // of rights is told before a file is written.
    if (::access(QFile::encodeName(clean).constData(), R_OK | W_OK | X_OK) != 0) {
        AddError(QStringLiteral("No 'read/write' access to '%1'.").arg(clean));
        return 0;
    }
    return 1;
}

// Lists the counts even when the copy failed, since files finished before the failure stay in
// place.
QString FILE_COPIER::ResultsText() const
{
    QString text = QStringLiteral("FILE COPY RESULTS   \n\n");
    if (!m_error_text.isEmpty())
        text += QStringLiteral("Copy failed. ") + m_error_text + QStringLiteral("\n\n");
    text += QStringLiteral("    Copied:  %1").arg(m_copied.size());
    text += QStringLiteral("    Overwritten:  %1  \n\n").arg(m_overwritten);
    if (!m_created_directories.isEmpty()) {
        text += QStringLiteral("Directories created:\n\n");
        for (const QString& folder : m_created_directories)
            text += QStringLiteral("    ") + folder + QLatin1Char('\n');
    }
    return text;
}

void FILE_COPIER::ShowResults()
{
    const QString text = ResultsText();
    copier_on_main_thread([&text] { return presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_INFORMATION); });
}

int32_t cmd_multi_file_copy(const QString& source_dir, const QString& target_dir, bool kavo_only,
                            const QString& source_filter, bool append, bool recursive, bool create_missing,
                            bool related, int32_t overwrite, bool delete_extraneous, bool quiet)
{
    // Both are resolved before the checks, so what is judged here is the same path the worker
    // gets.
    const QString source = copier_absolute(source_dir);
    const QString target = copier_absolute(target_dir);
    // Everything the copy writes or deletes lies below the target, and the file layer
    // judges each of them again as the worker reaches it; what it copies is read first.
    check_remote_read(source);
    check_remote_write(target);
    {
        WAIT_CURSOR wait;
        FILE_COPIER copier(kavo_only, source_filter, append, recursive, create_missing, related, overwrite,
                           delete_extraneous, quiet);
        {
            // The worker lives in a block of its own and is gone before the copier's results and
            // errors are read below.
            COPY_DIR_THREAD worker(source, target, copier);
            run_copy_under_progress(copier, worker);
        }
        if (!quiet)
            copier.ShowResults();
        // A refusal is the caller's error, told whether or not the results are shown.
        if (!copier.RefusalText().isEmpty())
            throw_error(copier.RefusalText());
        // Reached when nothing was refused. An answer of 1 means that the walk came to its end,
        // even if every file was skipped as up to date.
        if (!copier.StoppedShort())
            return 1;
        // Without the results box, what failed and where goes to the log: a quiet copy
        // would otherwise leave nothing but its answer.
        if (quiet) {
            // An empty error text after a stop means that no step failed, which leaves a cancel as
            // the reason.
            const QString reason =
                copier.ErrorText().isEmpty() ? QStringLiteral("The copy was cancelled.") : copier.ErrorText();
            log_write(QStringLiteral("Multi file copy from '%1' to '%2' failed. %3\n").arg(source, target, reason));
        }
    }
    return 0;
}

namespace
{
void glue_multi_file_copy(KVAL* c, int)
{
    using glue::int_arg;
    using glue::switch_arg;
    using glue::text_arg;
    // Cells 0 to 10 follow the argument order of cmd_multi_file_copy. An omitted overwrite choice
    // means older, so a repeated copy skips what is up to date, and the answer replaces the source
    // folder in c[0].
    k_set_int(cmd_multi_file_copy(text_arg(c[0]), text_arg(c[1]), switch_arg(c[2]), text_arg(c[3]), switch_arg(c[4]),
                                  switch_arg(c[5]), switch_arg(c[6]), switch_arg(c[7]),
                                  int_arg(c[8], FILE_COPIER::overwrite_older), switch_arg(c[9]), switch_arg(c[10])),
              c[0]);
}

// The empty entry at the end closes the list, so new handlers go before it.
const COMMAND_HANDLER copier_handlers[] = {
    COMMAND_HANDLER_ROW(u"multi_file_copy", glue_multi_file_copy, cmd_multi_file_copy),
    {},
};
} // namespace

void register_file_copier()
{
    register_command_handlers(copier_handlers);
}
