// The single-instance protocol (app/app_single_instance.h): the start-up step that
// claims the instance or hands the start over, and the running instance's side of it.
#include "app/app_single_instance.h"

#include "app/vellastro_app_private.h"

#include "core/log_file.h"
#include "klang/remote_files.h"
#include "core/remote_log.h"
#include "klang/kframe.h"
#include "klang/macro_files.h"
#include "platform/local_socket_path.h"
#include "platform/local_socket_peer.h"
#include "platform/process_end.h"
#include "platform/settings_store.h"
#include "platform/regular_file.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstring>
#include <QSysInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

QString instance_key(const QString& class_name, const QString& settings_folder)
{
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : QFile::encodeName(settings_folder)) {
        hash ^= uint8_t(byte);
        hash *= 0x100000001b3ULL;
    }
    return class_name + QStringLiteral("-%1").arg(hash, 16, 16, QLatin1Char('0'));
}

QString instance_profile_folder()
{
    const QString folder = QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath();
    make_program_folder_path(folder);
    return resolved_path(folder);
}

QString instance_socket_path(const QString& class_name)
{
    return app_runtime_dir() + QLatin1Char('/') + instance_key(class_name, instance_profile_folder());
}

bool start_hands_over(bool headless, const QString& file)
{
    return !(headless && file.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive));
}

// ---------------------------------------------------------------------------------------
// Single-instance messages: "VINS", message u32, wParam i64, lParam i64, text length u32
// (UTF-16 units), the text as UTF-16LE. The answer: "VANS", result i64. Little-endian.

namespace
{
constexpr uint32_t request_magic = 0x534E4956;   // "VINS"
constexpr uint32_t answer_magic = 0x534E4156;    // "VANS"
constexpr int request_head = 4 + 4 + 8 + 8 + 4;
constexpr int answer_size = 4 + 8;
// How long a connection may stay without a whole request.
constexpr int instance_idle_ms = 10000;
// How long a second start waits for the first instance to take its request.
constexpr int instance_handover_ms = 120000;
// How often a file handed over behind a box looks whether the box has gone.
constexpr int hand_over_wait_ms = 100;

template <class T>
void put(QByteArray& bytes, T value)
{
    char buffer[sizeof(T)];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, sizeof(T));
}

template <class T>
T get(const char* at)
{
    return qFromLittleEndian<T>(at);
}
} // namespace

QByteArray encode_instance_request(const INSTANCE_REQUEST& request)
{
    QByteArray bytes;
    put<uint32_t>(bytes, request_magic);
    put<uint32_t>(bytes, request.message);
    put<int64_t>(bytes, request.wparam);
    put<int64_t>(bytes, request.lparam);
    put<uint32_t>(bytes, uint32_t(request.text.size()));
    for (QChar c : request.text)
        put<uint16_t>(bytes, c.unicode());
    return bytes;
}

int decode_instance_request(const QByteArray& bytes, INSTANCE_REQUEST& request, int& consumed, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromLatin1(why);
        return -1;
    };
    consumed = 0;
    if (bytes.size() >= 4 && get<uint32_t>(bytes.constData()) != request_magic)
        return fail("not a request of this program");
    if (bytes.size() < request_head)
        return 0;
    const char* p = bytes.constData();
    const uint32_t message = get<uint32_t>(p + 4);
    const uint32_t length = get<uint32_t>(p + 24);
    if (length > uint32_t(instance_max_text))
        return fail("text too long");
    switch (message) {
    case instance_activate:
    case instance_open_file:
    case instance_syscommand:
    case instance_plugin_request:
        break;
    default:
        return fail("unknown message");
    }
    const qsizetype total = request_head + qsizetype(length) * 2;
    if (bytes.size() < total)
        return 0;
    INSTANCE_REQUEST out;
    out.message = message;
    out.wparam = get<int64_t>(p + 8);
    out.lparam = get<int64_t>(p + 16);
    out.text.resize(length);
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t unit = get<uint16_t>(p + request_head + 2 * i);
        if (unit == 0)
            return fail("text holds a NUL");
        out.text[i] = QChar(unit);
    }
    if (message == instance_open_file && (out.text.isEmpty() || !QDir::isAbsolutePath(out.text)))
        return fail("the file to open is not an absolute path");
    request = out;
    consumed = int(total);
    return 1;
}

std::optional<int64_t> send_instance_request(const QString& class_name, const INSTANCE_REQUEST& request,
                                             int timeout_ms)
{
    return send_instance_request_to(instance_socket_path(class_name), request, timeout_ms);
}

std::optional<int64_t> send_instance_request_to(const QString& socket_path, const INSTANCE_REQUEST& request,
                                                int timeout_ms)
{
    // The instance listens early in its start but reads requests only once its event loop
    // runs: connecting is tried again until the time is up, while the request is written
    // once (a request written again would be carried out twice) and its answer awaited.
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(timeout_ms - clock.elapsed(), 0)); };
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socket_path);
        if (socket.waitForConnected(std::min(left(), 2000)))
            break;
        socket.abort();
        if (left() == 0)
            return std::nullopt;
        QThread::msleep(std::min(left(), 100));
    }
    socket.write(encode_instance_request(request));
    if (!socket.waitForBytesWritten(std::max(left(), 1)))
        return std::nullopt;
    QByteArray answer;
    while (answer.size() < answer_size) {
        if (left() <= 0 || !socket.waitForReadyRead(left()))
            break;
        answer += socket.readAll();
    }
    if (answer.size() < answer_size || get<uint32_t>(answer.constData()) != answer_magic)
        return std::nullopt;
    return get<int64_t>(answer.constData() + 4);
}

INSTANCE_LOCK_FILE::INSTANCE_LOCK_FILE(const QString& path)
    : m_path(path), m_aside(path + QStringLiteral(".%1.new").arg(QCoreApplication::applicationPid()))
{
    // The lines QLockFile writes, so that its readers (a start of an earlier build, a
    // plug-in) still find the owner and judge a stale lock.
    const QByteArray contents = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                                QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
                                QSysInfo::bootUniqueId() + '\n';
    add_abnormal_end_lock_file(m_path);
    add_abnormal_end_file(m_aside);
    m_outcome = TryOnce(contents);
    if (m_outcome == taken) {
        // Nobody holds a stale lock (its maker's lock on the file went with the maker): it
        // is removed under that same lock, if it is still the file at the path, and the
        // lock made again. Only a plain file is opened: a pipe or a device is not touched.
        const QByteArray native = QFile::encodeName(m_path);
        struct stat opened {};
        struct stat standing {};
        const int stale = ::lstat(native.constData(), &standing) == 0 && S_ISREG(standing.st_mode)
                              ? ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                              : -1;
        if (stale >= 0) {
            if (::fstat(stale, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(stale, LOCK_EX | LOCK_NB) == 0 &&
                ::stat(native.constData(), &standing) == 0 && standing.st_ino == opened.st_ino &&
                standing.st_dev == opened.st_dev && remove_program_file(m_path))
                m_outcome = TryOnce(contents);
            ::close(stale);
        }
    }
    remove_abnormal_end_file(m_aside);
    if (m_outcome != made)
        remove_abnormal_end_file(m_path);
}

INSTANCE_LOCK_FILE::OUTCOME INSTANCE_LOCK_FILE::TryOnce(const QByteArray& contents)
{
    remove_program_file(m_aside);
    const OPENED_DESCRIPTOR aside = open_program_file(m_aside, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (!aside.IsOpen())
        return failed;
    const int fd = aside.fd;
    // Locked as QLockFile locks its file: a stale-lock remover leaves a held one.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    const bool written = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd, F_SETLK, &range) == 0 &&
                         ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    OUTCOME outcome = failed;
    if (written) {
        // Put under the lock's name only where no file stands there: whole, or not at all.
        int error = 0;
        if (rename_program_file_no_replace(m_aside, m_path, &error))
            outcome = made;
        else if (error == EEXIST)
            outcome = taken;
    }
    if (outcome == made) {
        ::fdatasync(fd);
        m_fd = fd;
    } else {
        remove_program_file(m_aside);
        ::close(fd);
    }
    return outcome;
}

INSTANCE_LOCK_FILE::~INSTANCE_LOCK_FILE()
{
    if (m_fd < 0)
        return;
    // Removed while still held, then let go.
    remove_program_file(m_path);
    remove_abnormal_end_file(m_path);
    ::close(m_fd);
}

namespace
{
// Why the lock could not be made, or nothing when another live instance holds it. A lock
// that cannot be created is not one held by someone else: a folder or a file that is not
// a lock in its place reads to the lock as "held" as well, with no owner to be found.
QString instance_lock_problem(const QLockFile& lock)
{
    const QString path = lock.fileName();
    switch (lock.error()) {
    case QLockFile::NoError:
    case QLockFile::LockFailedError:
        break;
    case QLockFile::PermissionError:
    case QLockFile::UnknownError: {
        // The lock does not keep the system's reason: a file made the same way gives it.
        const OPENED_DESCRIPTOR probe = open_program_file(path, O_WRONLY | O_CREAT | O_EXCL);
        if (probe.IsOpen()) {
            ::close(probe.fd);
            remove_program_file(path);
            return lock.error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                              : QStringLiteral("the lock file could not be made");
        }
        return probe.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(probe.os_error));
    }
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock.getLockInfo(&pid, &host, &application))
        return {};
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return info.isDir() ? QStringLiteral("a folder stands where the lock file goes")
                            : QStringLiteral("something that is not a file stands where the lock file goes");
    // A plain file without an owner may be the lock of an instance that is writing it now.
    return {};
}
} // namespace

int VELLASTRO_APP_PRIVATE::StepSingleInstance()
{
    const QString class_name = q->GetMainClassName();
    const QString path = instance_socket_path(class_name);
    // Without its socket a second start could not find this one and would run a second
    // copy beside it: a path too long for a socket name stops the start. The log is not
    // open yet, so the reason goes to the standard error.
    if (const QString problem = local_socket_path_problem(path); !problem.isEmpty()) {
        std::fprintf(stderr, "%s cannot make its instance socket: %s (set XDG_RUNTIME_DIR to a shorter folder).\n",
                     qPrintable(app_name), qPrintable(problem));
        exit_code = 1;
        return step_stop;
    }
    make_program_folder_path(QFileInfo(path).path());

    // The lock decides which start is the first; the socket is how the second reaches it.
    // An end without the shut-down must not leave the lock or the socket to the next start.
    // The lock is registered before it is tried as one that goes only while it names this
    // process: a fault while another instance holds it leaves that instance's lock. It is
    // made aside and linked in, so it names this process from the moment it stands there.
    const QString lock_file = path + QStringLiteral(".lock");
    instance_made_lock = std::make_unique<INSTANCE_LOCK_FILE>(lock_file);
    if (instance_made_lock->Outcome() != INSTANCE_LOCK_FILE::made)
        instance_made_lock.reset();
    // Where it could not be made so, QLockFile judges the lock and says what stands there
    // (and makes it on a file system that keeps no links).
    if (!instance_made_lock) {
        add_abnormal_end_lock_file(lock_file);
        instance_lock = std::make_unique<QLockFile>(lock_file);
        instance_lock->setStaleLockTime(0);
    }
    if (!instance_made_lock && !instance_lock->tryLock(0)) {
        remove_abnormal_end_file(lock_file);
        const QString lock_path = instance_lock->fileName();
        const QString problem = instance_lock_problem(*instance_lock);
        instance_lock.reset();
        if (!problem.isEmpty()) {
            // No live instance holds this lock: its owner's lock file would stand there and
            // be read, even in a folder that can no longer be written. Waiting for a peer
            // would wait for nobody, and a broadcast start should not fail on its runtime
            // folder: the program runs on alone, as it does when it cannot listen, and says so.
            const QString text = QStringLiteral("%1 cannot make its instance lock %2 in the folder %3: %4. It runs "
                                                "without single-instance service: a second start will not find it.")
                                     .arg(app_name, QFileInfo(lock_path).fileName(),
                                          QFileInfo(lock_path).absolutePath(), problem);
            std::fprintf(stderr, "%s\n", qPrintable(text));
            notes_for_log << text;
            return step_done;
        }
        if (!start_hands_over(headless, line.file)) {
            // The run goes on without the instance socket: nothing is handed to it.
            std::fprintf(stderr, "%s is already running for this profile; this headless run plays its own macro.\n",
                         qPrintable(app_name));
            return step_done;
        }
        INSTANCE_REQUEST request;
        if (line.OpensFile()) {
            request.message = instance_open_file;
            request.text = QFileInfo(line.file).absoluteFilePath();
        } else {
            request.message = instance_activate;
        }
        // The first instance may still be starting: it listens only after this step and
        // answers once its start-up is through, which on a busy machine takes a while.
        const std::optional<int64_t> answer = send_instance_request(class_name, request, instance_handover_ms);
        if (answer == instance_answer_waits_for_box)
            std::fprintf(stderr,
                         "%s is already running; handed over to it. A box is open there: the file waits until "
                         "the box is closed.\n",
                         qPrintable(app_name));
        else if (answer)
            std::fprintf(stderr, "%s is already running; handed over to it.\n", qPrintable(app_name));
        else {
            std::fprintf(stderr, "%s is already running but does not answer.\n", qPrintable(app_name));
            exit_code = 1;
        }
        return step_stop;
    }
    // The socket is this start's once it holds the lock: registered from here, before it
    // is made. (Registered before the lock, a fault while another instance held it would
    // remove that instance's socket.)
    instance_files = {path, lock_file};
    add_abnormal_end_file(path);

    // A crashed instance leaves its socket file behind, and the plug-in server's initialized
    // event, set: a plug-in that found this socket would take this start for one that is
    // through and send requests no server here can take yet.
    ForgetLeftPluginReadiness();
    QLocalServer::removeServer(path);
    instance_server = std::make_unique<QLocalServer>();
    instance_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!instance_server->listen(path)) {
        std::fprintf(stderr, "Cannot listen on %s: %s\n", qPrintable(path),
                     qPrintable(instance_server->errorString()));
        instance_server.reset();
        // Whatever stands at the path is not this program's socket.
        remove_abnormal_end_file(path);
        instance_files.removeAll(path);
        return step_done;   // the program still runs; a second start will not find it
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QObject::connect(instance_server.get(), &QLocalServer::newConnection, instance_server.get(), [this]() {
        while (QLocalSocket* socket = instance_server->nextPendingConnection())
            ServeInstanceConnection(socket);
    });
    return step_done;
}

void VELLASTRO_APP_PRIVATE::ServeInstanceConnection(QLocalSocket* socket)
{
    // The socket's mode keeps other users out; the peer's credentials are checked as well,
    // since whoever reaches it may close the program or hand it plug-in requests.
    if (!local_socket_peer_is_own_user(socket->socketDescriptor())) {
        const QString line = QStringLiteral("Refused a connection on the instance socket from another user");
        log_line(line);
        remote_log(line);
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A client that sends nothing useful is not kept waiting on (counted from the event
    // loop's start for a connection taken while the program starts).
    if (starting_up)
        sockets_of_the_start.push_back(socket);
    else
        QTimer::singleShot(instance_idle_ms, socket, [socket]() { socket->abort(); });
    const QPointer<QLocalSocket> guarded(socket);
    auto serve = std::make_shared<std::function<void()>>();
    *serve = [this, guarded, buffer, serve_weak = std::weak_ptr<std::function<void()>>(serve)]() {
        QLocalSocket* socket = guarded.data();
        if (!socket)
            return;
        *buffer += socket->readAll();
        for (;;) {
            INSTANCE_REQUEST request;
            int consumed = 0;
            QString error;
            const int got = decode_instance_request(*buffer, request, consumed, &error);
            if (got == 0)
                return;
            // While the program starts only plug-in requests are answered (they are refused
            // until it is ready); the others wait for the event loop, which then serves them.
            // A request that cannot be read waits too: the log it is refused in may not be
            // open yet. A plug-in request waits for the request server: before it is made
            // nothing would take the request or write into its block, and the plug-in would
            // wait on a request it cannot know was dropped.
            const bool plugin = got > 0 && request.message == instance_plugin_request;
            if (starting_up && (!plugin || !PluginRequestsServed())) {
                if (const auto again = serve_weak.lock())
                    waiting_instance_work.push_back(*again);
                plugin_request_waiting = plugin_request_waiting || plugin;
                return;
            }
            if (got < 0) {
                const QString line = QStringLiteral("Refused a request on the instance socket: %1").arg(error);
                log_line(line);
                remote_log(line);
                socket->abort();
                return;
            }
            buffer->remove(0, consumed);
            const int64_t result = ServeInstanceRequest(request);
            QByteArray answer;
            put<uint32_t>(answer, answer_magic);
            put<int64_t>(answer, result);
            socket->write(answer);
            socket->flush();
        }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [serve]() { (*serve)(); });
}

void VELLASTRO_APP_PRIVATE::EndStartUpServing()
{
    starting_up = false;
    for (const QPointer<QLocalSocket>& socket : sockets_of_the_start)
        if (QLocalSocket* living = socket.data())
            QTimer::singleShot(instance_idle_ms, living, [living]() { living->abort(); });
    sockets_of_the_start.clear();
    std::vector<std::function<void()>> waiting;
    waiting.swap(waiting_instance_work);
    if (waiting.empty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [waiting]() {
            for (const std::function<void()>& serve : waiting)
                serve();
        },
        Qt::QueuedConnection);
}

int64_t VELLASTRO_APP_PRIVATE::ServeInstanceRequest(const INSTANCE_REQUEST& request)
{
    // Acting happens after the answer has gone, from the event loop, so the sender is
    // never kept waiting on a question or a close.
    switch (request.message) {
    case instance_activate:
        QMetaObject::invokeMethod(message_target.get(), [this]() { ActivateMainWindow(); }, Qt::QueuedConnection);
        return instance_answer_taken;
    case instance_open_file: {
        const QString path = request.text;
        log_write(QStringLiteral("A second start hands over the file %1\n").arg(path));
        if (HandOverMustWait() || !waiting_hand_overs.isEmpty()) {
            // Behind a box, and behind the files that wait already: they are opened in
            // the order they came.
            waiting_hand_overs << path;
            QMetaObject::invokeMethod(
                message_target.get(),
                [this, path]() {
                    ActivateMainWindow();
                    log_write(
                        QStringLiteral("The handed-over file %1 waits until the box open now is closed\n").arg(path));
                    if (!hand_over_wait) {
                        hand_over_wait = std::make_unique<QTimer>();
                        hand_over_wait->setInterval(hand_over_wait_ms);
                        QObject::connect(hand_over_wait.get(), &QTimer::timeout, [this]() { OpenWaitingHandOvers(); });
                    }
                    hand_over_wait->start();
                },
                Qt::QueuedConnection);
            return instance_answer_waits_for_box;
        }
        QMetaObject::invokeMethod(
            message_target.get(), [this, path]() { OpenHandedOverFile(path); }, Qt::QueuedConnection);
        return instance_answer_taken;
    }
    case instance_syscommand:
        if (request.wparam != instance_sc_close)
            return 0;
        log_write(QStringLiteral("Close requested from outside\n"));
        remote_log(QStringLiteral("Close requested from outside, on the instance socket"));
        q->PostCloseRequest();
        return 1;
    case instance_plugin_request:
        // Through the frame's handler when there is one (it keeps to the server's codes);
        // lParam is the outcome of a continue (code 20).
        if (frame)
            return int64_t(send_private_message(frame.data(), plugin_request_message, intptr_t(request.wparam),
                                                intptr_t(request.lparam)));
        if (request.wparam < 3 || request.wparam > 20)
            return 0;
        return app_hooks().plugin_request ? app_hooks().plugin_request(request.wparam, request.lparam) : 0;
    default:
        return 0;
    }
}


namespace
{
// The box open now, on a program with widgets.
QWidget* modal_widget()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}
} // namespace

bool VELLASTRO_APP_PRIVATE::HandOverMustWait() const
{
    // A box shown where a person can see it runs a loop of its own inside the step that
    // showed it: the main loop is the first level.
    return modal_widget() != nullptr || QThread::currentThread()->loopLevel() > 1;
}

void VELLASTRO_APP_PRIVATE::OpenHandedOverFile(const QString& path)
{
    // Whatever the file raises has been reported where it was raised.
    ActivateMainWindow();
    q->OpenFile(path);
}

void VELLASTRO_APP_PRIVATE::OpenWaitingHandOvers()
{
    // One file at a time, in the order they came: a macro started on top of another runs
    // first, so the next waits until the one before has played (the command stack is back
    // where it stood), and a file that puts up a box of its own holds the rest behind it.
    if (HandOverMustWait() || (hand_over_depth >= 0 && kframe_depth() > hand_over_depth))
        return;
    if (waiting_hand_overs.isEmpty()) {
        hand_over_depth = -1;
        if (hand_over_wait)
            hand_over_wait->stop();
        return;
    }
    const QString path = waiting_hand_overs.takeFirst();
    const bool macro = path.endsWith(QString::fromUtf16(macro_file_extension), Qt::CaseInsensitive);
    log_write(QStringLiteral("The box is closed: the handed-over file %1 %2 now\n")
                  .arg(path, macro ? QStringLiteral("plays") : QStringLiteral("opens")));
    hand_over_depth = kframe_depth();
    OpenHandedOverFile(path);
    if (waiting_hand_overs.isEmpty()) {
        hand_over_depth = -1;
        if (hand_over_wait)
            hand_over_wait->stop();
    }
}

void VELLASTRO_APP_PRIVATE::ActivateMainWindow()
{
    if (app_hooks().activate_main_window) {
        app_hooks().activate_main_window();
        return;
    }
    if (!frame || line.renderer || line.HiddenStart())
        return;
    if (frame->isMinimized())
        frame->showNormal();
    frame->show();
    // Without a window manager nothing keeps a box above the window raised: the box
    // open over the desk is what comes to the front.
    QWidget* front = modal_widget();
    if (!front)
        front = frame;
    front->raise();
    front->activateWindow();
}

void VELLASTRO_APP_PRIVATE::ServeWaitingInstanceRequests()
{
    // Between the start-up steps there is no event loop yet: what waits on the socket is
    // taken now, so that a plug-in that started the program hears at once that it must wait
    // for the initialized event instead of waiting on an answer for the whole start. What
    // the other requests ask for is queued for the event loop as always.
    if (!instance_server)
        return;
    // (The server's new-connection handler takes the connections the wait reports.)
    while (instance_server->waitForNewConnection(0))
        while (QLocalSocket* socket = instance_server->nextPendingConnection())
            ServeInstanceConnection(socket);
    for (QLocalSocket* socket : instance_server->findChildren<QLocalSocket*>())
        if (socket->state() == QLocalSocket::ConnectedState)
            socket->waitForReadyRead(0);
    // Plug-in requests that came before the request server are served (refused as not
    // ready) once it is there; what must still wait queues itself again.
    if (plugin_request_waiting && PluginRequestsServed()) {
        plugin_request_waiting = false;
        std::vector<std::function<void()>> waiting;
        waiting.swap(waiting_instance_work);
        for (const std::function<void()>& serve : waiting)
            serve();
    }
}

bool VELLASTRO_APP_PRIVATE::PluginRequestsServed() const
{
    // As ServeInstanceRequest reaches the server.
    return frame || app_hooks().plugin_request;
}
