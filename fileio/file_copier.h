// FILE_COPIER: copies a folder of files to another place with the rules an operator needs
// when moving graphics between machines: a filter on the names, only the program's own
// documents if asked, subfolders, missing folders made, an overwrite rule (older, always,
// never), target files the source lacks removed, the source's whole path kept under the
// target, and the files each document refers to copied along. Every error is collected
// as text and shown with the counts in one results box at the end.
//
// A copy runs on a worker thread (copy_threads.h) while the main thread runs the progress
// dialog. What only the main thread may do (reading a document for its referred files,
// asking the operator) is handed to it and waited for; the dialog's cancel flag is atomic.
//
// Mended against the old design: a file is copied once per copy to one target (two
// documents naming each other end); the removal of extraneous files works in each source
// folder's real destination and only on names matching the filter; the walk never enters
// the target tree nor a folder twice; a special file is reported, never opened; a copy is
// written beside its target and renamed into place with the source's modification time,
// so a failed copy leaves the old target and `older` finds the copy up to date; an empty or
// relative target is refused with an error (it once meant the root, or nothing at all);
// `multi_file_copy` answers 0 when a file was not copied (it once answered 1 whatever
// happened, and with quiet told nobody), the reason logged.
#pragma once

#include "core/errors.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

struct stat;

class MULTI_FILE_COPY_DLG;

// What the copy asks of its progress display: the cancel flag (set from the main thread,
// read by the worker) and the file in progress (shown from any thread).
class COPY_PROGRESS {
public:
    virtual ~COPY_PROGRESS();
    bool CancelRequested() const { return m_cancel.load(); }
    void RequestCancel() { m_cancel.store(true); }
    virtual void ShowCurrentFile(const QString& path);

private:
    std::atomic<bool> m_cancel{false};
};

class FILE_COPIER {
public:
    enum OVERWRITE : int32_t { overwrite_older = 0, overwrite_always = 1, overwrite_never = 2 };

    // The progress dialog is made with the copier where widgets can be (a plain progress
    // without a window otherwise).
    FILE_COPIER(bool kavo_only, const QString& filter, bool append, bool recursive, bool create_missing,
                bool related, int32_t overwrite, bool delete_extraneous, bool quiet);
    ~FILE_COPIER();
    FILE_COPIER(const FILE_COPIER&) = delete;
    FILE_COPIER& operator=(const FILE_COPIER&) = delete;

    // 1 on success, 0 on failure or cancel.
    int CopyDirectory(const QString& source, const QString& target);
    // 1 when copied or passed over by the rules, 0 on failure or cancel.
    int CopyFile(const QString& source, const QString& target_directory);
    // 1 to go on, 0 to stop.
    int CopyRelatedFiles(const QString& source, const QString& target_directory);
    // 1 when the absolute folder exists (made when needed) and may be read and written.
    int MakeDirectoryPath(const QString& folder);

    // The results box's text, and the box (not with quiet: the caller asks).
    QString ResultsText() const;
    void ShowResults();

    COPY_PROGRESS& Progress() { return *m_progress; }
    // The progress dialog; null without widgets.
    MULTI_FILE_COPY_DLG* ProgressDialog() const { return m_dialog; }
    bool IsQuiet() const { return m_quiet; }
    int CopiedCount() const { return int(m_copied.size()); }
    int OverwrittenCount() const { return m_overwritten; }
    int ExaminedCount() const { return m_examined; }
    const QString& ErrorText() const { return m_error_text; }
    // The refusal the copy stopped on (a remote caller's copy reaching where it may not).
    const QString& RefusalText() const { return m_refusal; }
    const QStringList& CreatedDirectories() const { return m_created_directories; }
    // True once a copy asked of it stopped short (an error, a refusal, a cancel): some file
    // it should have copied was not.
    bool StoppedShort() const { return m_stopped_short; }

private:
    bool Cancelled() const { return m_progress->CancelRequested(); }
    void AddError(const QString& text) { m_error_text += text; }
    // One change through the file layer: a refusal of its judge (a remote caller's copy
    // reaching where it may not) becomes the copy's error, and the copy stops there.
    enum class CHANGE { done, failed, refused };
    template <class ACTION>
    CHANGE Change(ACTION action)
    {
        try {
            return action() ? CHANGE::done : CHANGE::failed;
        } catch (const DIVUD_EXCEPTION& refusal) {
            AddError(refusal.Text());
            if (m_refusal.isEmpty())
                m_refusal = refusal.Text();
            return CHANGE::refused;
        }
    }
    // The target, or with the source's whole path appended below it when asked.
    QString AppendedPath(const QString& target, const QString& source) const;
    QString TargetPathOf(const QString& source, const QString& target_directory) const;
    // True (with the error added) when the target is empty or not a full path.
    bool TargetRefused(const QString& target);
    // CopyDirectory without taking note of its end (it calls itself for each subfolder).
    int CopyFolder(const QString& source, const QString& target);
    // CopyFile with the looks made through open folders (-1: by the whole path).
    int CopyFileAt(const QString& source, const QString& target_directory, int source_folder, int target_folder);
    // The folder whose present files a source folder's copies land in.
    QString RealDestination(const QString& source, const QString& target) const;
    bool InTargetTree(const QString& canonical) const;
    bool WriteCopy(const QString& source, const QString& target_path, int in, const struct stat& source_status);

    bool m_kavo_only;
    QString m_filter;
    bool m_append;
    bool m_recursive;
    bool m_create_missing;
    bool m_related;
    int32_t m_overwrite;
    bool m_delete_extraneous;
    bool m_quiet;
    int32_t m_depth_mark = 0;
    QStringList m_copied_directories;   // canonical paths
    QStringList m_created_directories;
    int m_examined = 0;
    QStringList m_copied;                // the target folder of each copied file
    int m_overwritten = 0;
    QString m_error_text;
    QString m_refusal;
    bool m_stopped_short = false;
    QString m_target_root;               // canonical; the walk stays out of it
    bool m_walk_avoids_target = true;
    QSet<QString> m_done;                // source and target pairs copied or passed over
    std::set<QString> m_created_canonical;   // the folders the copy made, never walked
    QString m_last_folder;               // made and checked for the last copy
    MULTI_FILE_COPY_DLG* m_dialog = nullptr;
    std::unique_ptr<COPY_PROGRESS> m_owned_progress;
    COPY_PROGRESS* m_progress = nullptr;
};

// `multi_file_copy`: the copy of one folder on a worker thread under the progress dialog,
// then the results unless quiet. The result is 1 when every file was copied (or passed over
// by the rules), 0 when any was not: the results box then says why, or with quiet the log.
int32_t cmd_multi_file_copy(const QString& source_dir, const QString& target_dir, bool kavo_only,
                            const QString& source_filter, bool append, bool recursive, bool create_missing,
                            bool related, int32_t overwrite, bool delete_extraneous, bool quiet);
