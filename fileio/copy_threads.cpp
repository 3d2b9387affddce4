#include "fileio/copy_threads.h"

#include "platform/control_table.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace
{
// clang-format off
const CONTROL_ROW progress_rows[] = {
    {-1, control_label, u"Copying:", {12, 12, 80, 18}},
    {MULTI_FILE_COPY_DLG::id_current_file, control_label, u"", {12, 34, 396, 36}},
    {MULTI_FILE_COPY_DLG::id_cancel, control_push_button, u"Cancel", {170, 76, 80, 24}},
};
// clang-format on

COPY_FILE_HOOK g_copy_file_hook;
} // namespace

MULTI_FILE_COPY_DLG::MULTI_FILE_COPY_DLG(QWidget* parent) : DIVUD_DIALOG(265, parent)
{
    setWindowTitle(QStringLiteral("Multi File Copy"));
    build_controls(this, progress_rows);
    // 280 by 66 dialog units.
    setFixedSize(420, 108);
    m_current_file = qobject_cast<QLabel*>(dlg_item(this, id_current_file));
    if (m_current_file) {
        m_current_file->setWordWrap(true);
        m_current_file->setTextFormat(Qt::PlainText);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(this, id_cancel)))
        connect(cancel, &QPushButton::clicked, this, &MULTI_FILE_COPY_DLG::reject);
    ApplyControlColors();
}

MULTI_FILE_COPY_DLG::~MULTI_FILE_COPY_DLG() = default;

void MULTI_FILE_COPY_DLG::ShowCurrentFile(const QString& path)
{
    // Called from the worker: the text is set on the dialog's own thread.
    QMetaObject::invokeMethod(
        this, [this, path] { if (m_current_file) m_current_file->setText(path); }, Qt::QueuedConnection);
}

QString MULTI_FILE_COPY_DLG::CurrentFile() const
{
    return m_current_file ? m_current_file->text() : QString();
}

void MULTI_FILE_COPY_DLG::reject()
{
    RequestCancel();
    emit cancelRequested();
}

void MULTI_FILE_COPY_DLG::WorkerEnded()
{
    emit workerEnded();
    done(QDialog::Rejected);
}

void MULTI_FILE_COPY_DLG::closeEvent(QCloseEvent* event)
{
    // Closing the window is Cancel: it stays until the engine has stopped.
    event->ignore();
    reject();
}

COPY_THREAD::~COPY_THREAD()
{
    // The derived destructors join before their members go; this one covers a throw
    // between the start and them.
    if (m_thread.joinable())
        m_thread.join();
}

void COPY_THREAD::Start(std::function<void()> at_end)
{
    if (m_thread.joinable())
        return;
    // The dialog outlives the worker (the copier owns it and is kept until the join); a
    // call queued to it is dropped should it go first.
    MULTI_FILE_COPY_DLG* dialog = m_copier.ProgressDialog();
    m_thread = std::thread([this, dialog, at_end = std::move(at_end)] {
        const REMOTE_CALLER_SCOPE caller(m_mark);
        // Nothing may leave a thread's body; whatever stops the copy, the dialog closes.
        try {
            Body();
        } catch (...) {
            m_copier.Progress().RequestCancel();
        }
        if (dialog)
            QMetaObject::invokeMethod(dialog, &MULTI_FILE_COPY_DLG::WorkerEnded, Qt::QueuedConnection);
        if (at_end)
            at_end();
    });
}

void COPY_THREAD::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void run_copy_under_progress(FILE_COPIER& copier, COPY_THREAD& worker)
{
    MULTI_FILE_COPY_DLG* dialog = copier.ProgressDialog();
    if (!dialog) {
        // No window (a QCoreApplication): the main thread still answers what the worker
        // asks of it (a document read for its related files, a question), so it runs its
        // events until the worker's end is told, queued to this loop.
        if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
            worker.Start();
            worker.Join();
            return;
        }
        QEventLoop waiting;
        worker.Start([&waiting] { QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection); });
        waiting.exec();
        worker.Join();
        return;
    }
    bool ended = false;
    QEventLoop waiting;
    const QMetaObject::Connection noted = QObject::connect(dialog, &MULTI_FILE_COPY_DLG::workerEnded, dialog, [&] {
        ended = true;
        waiting.quit();
    });
    // The worker starts from inside the dialog's own loop: whatever it asks of the main
    // thread, and its end, are answered there.
    QTimer::singleShot(0, dialog, [&worker] { worker.Start(); });
    dialog->exec();
    if (!ended)
        waiting.exec();
    QObject::disconnect(noted);
    worker.Join();
}

COPY_FILE_HOOK set_copy_file_hook(COPY_FILE_HOOK hook)
{
    COPY_FILE_HOOK previous = std::move(g_copy_file_hook);
    g_copy_file_hook = std::move(hook);
    return previous;
}

void call_copy_file_hook(const QString& source)
{
    if (g_copy_file_hook)
        g_copy_file_hook(source);
}
