// The progress dialog of a copy ("Multi File Copy": the file in progress and Cancel) and
// the worker threads that run the copy engine (file_copier.h) under it: one folder
// (`multi_file_copy`), a list of folders (Copy Directories) and a list of files (Copy
// Files).
//
// A worker is started once the dialog runs and is always joined, never killed. It reaches
// the dialog only by queued calls; Cancel sets the engine's atomic flag and leaves the
// dialog open until the engine has stopped, when the worker's end closes it. The main
// thread waits for the worker's end with its events flowing, so a worker that is asking
// the main thread something is answered, and a dialog that could not be shown does not
// leave the main thread waiting for a cancel that cannot come.
#pragma once

#include "klang/remote_files.h"
#include "fileio/file_copier.h"
#include "shell/divud_dialog.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <thread>

class QLabel;

class MULTI_FILE_COPY_DLG : public DIVUD_DIALOG, public COPY_PROGRESS {
    Q_OBJECT
public:
    enum ITEM : int { id_cancel = 2, id_current_file = 1833 };
    explicit MULTI_FILE_COPY_DLG(QWidget* parent = nullptr);
    ~MULTI_FILE_COPY_DLG() override;

    // Shows the path from any thread (queued to the dialog's own).
    void ShowCurrentFile(const QString& path) override;
    QString CurrentFile() const;
    // Cancel and Escape ask the engine to stop; the dialog stays until it has.
    void reject() override;
    // Closes the dialog once the worker has ended (main thread).
    void WorkerEnded();

signals:
    void workerEnded();
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_current_file = nullptr;   // made with the dialog, kept while it lives
};

// A worker running one body on its own thread; joined by its destructor.
class COPY_THREAD {
public:
    virtual ~COPY_THREAD();
    COPY_THREAD(const COPY_THREAD&) = delete;
    COPY_THREAD& operator=(const COPY_THREAD&) = delete;

    // Starts the body; at its end the dialog (when there is one) is told on its thread, and
    // the call given here (when one is) runs on the worker's.
    void Start(std::function<void()> at_end = {});
    void Join();
    bool Started() const { return m_thread.joinable(); }

protected:
    COPY_THREAD(QString target, FILE_COPIER& copier) : m_target(std::move(target)), m_copier(copier) {}
    virtual void Body() = 0;
    QString m_target;
    FILE_COPIER& m_copier;

private:
    std::thread m_thread;
    // Whoever asked for the copy: the worker's every change is judged as theirs.
    REMOTE_MARK m_mark = current_remote_mark();
};

class COPY_DIR_THREAD : public COPY_THREAD {
public:
    COPY_DIR_THREAD(QString source, QString target, FILE_COPIER& copier)
        : COPY_THREAD(std::move(target), copier), m_source(std::move(source)) {}
    ~COPY_DIR_THREAD() override { Join(); }

protected:
    void Body() override { m_copier.CopyDirectory(m_source, m_target); }

private:
    QString m_source;
};

class COPY_DIRS_THREAD : public COPY_THREAD {
public:
    COPY_DIRS_THREAD(const QStringList* folders, QString target, FILE_COPIER& copier)
        : COPY_THREAD(std::move(target), copier), m_folders(folders) {}
    ~COPY_DIRS_THREAD() override { Join(); }

protected:
    // The engine stops its own work on cancel; the list goes on as the old design did,
    // each folder then ending at once.
    void Body() override
    {
        for (const QString& folder : *m_folders)
            m_copier.CopyDirectory(folder, m_target);
    }

private:
    const QStringList* m_folders;
};

class COPY_FILES_THREAD : public COPY_THREAD {
public:
    COPY_FILES_THREAD(const QStringList* files, QString target, FILE_COPIER& copier)
        : COPY_THREAD(std::move(target), copier), m_files(files) {}
    ~COPY_FILES_THREAD() override { Join(); }

protected:
    void Body() override
    {
        for (const QString& file : *m_files)
            m_copier.CopyFile(file, m_target);
    }

private:
    const QStringList* m_files;
};

// Runs the worker under the copier's progress dialog (modal on the main thread) and
// returns once the worker has ended and been joined. Without a dialog the worker is
// waited for with the events flowing.
void run_copy_under_progress(FILE_COPIER& copier, COPY_THREAD& worker);

// Where a test stands in the copy: called on the worker thread before each file is
// copied (null: nothing). A test holds the copy here to press Cancel in the middle.
using COPY_FILE_HOOK = std::function<void(const QString& source)>;
COPY_FILE_HOOK set_copy_file_hook(COPY_FILE_HOOK hook);
void call_copy_file_hook(const QString& source);
