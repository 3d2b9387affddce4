// The single-instance protocol: a local socket in the user's runtime directory named
// after the main window class (mode 0600). A message on it is a number with two
// parameters and an optional text, answered by one 64-bit result.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// One program runs per main class and profile: two runs with different settings folders
// (HOME or XDG_CONFIG_HOME) are two programs even when they share a runtime folder. The
// key is the class and a 64-bit FNV-1a hash of the settings folder as the system reaches
// it (links resolved), "<class>-<16 hex digits>"; a plug-in works the same key out from
// the same folders.
QString instance_key(const QString& class_name, const QString& settings_folder);
// The settings folder of this process's profile (made when missing, so that it resolves
// as the plug-ins resolve it), as the key takes it.
QString instance_profile_folder();
// "<runtime dir>/<key>": the socket a running instance of this profile listens on.
QString instance_socket_path(const QString& class_name);
// Whether a start that finds its profile's program running hands its file over to it. A
// headless start that plays a macro never does: nobody sees the running one, and the run
// must end with its own macro's status.
bool start_hands_over(bool headless, const QString& file);

// The instance lock as this start makes it: written aside in full (its id, name, host and
// machine on their lines, as QLockFile writes them) and locked, then linked in under its
// name, so that the file never stands at the path without naming its maker: an end at any
// moment tells this process's lock from another's by its first line. Held until the
// object goes, which removes it.
class INSTANCE_LOCK_FILE {
public:
    enum OUTCOME {
        made,
        taken,     // a live process holds it
        failed,    // not made this way (a folder that cannot be written, links not kept)
    };
    // Registers the path and the file written aside for an abnormal end before either is
    // made; a stale lock (nobody holds it) is removed and the lock made in its place.
    explicit INSTANCE_LOCK_FILE(const QString& path);
    ~INSTANCE_LOCK_FILE();
    INSTANCE_LOCK_FILE(const INSTANCE_LOCK_FILE&) = delete;
    INSTANCE_LOCK_FILE& operator=(const INSTANCE_LOCK_FILE&) = delete;
    OUTCOME Outcome() const { return m_outcome; }

private:
    OUTCOME TryOnce(const QByteArray& contents);
    QString m_path;
    QString m_aside;
    int m_fd = -1;
    OUTCOME m_outcome = failed;
};

enum INSTANCE_MESSAGE : uint32_t {
    instance_activate = 0x0006,         // bring the main window to the front
    instance_open_file = 0x004A,        // activate and open the absolute path in the text
    instance_syscommand = 0x0112,       // wParam SC_CLOSE: close through the normal path
    instance_plugin_request = 0x2420,   // a plug-in request; wParam the request code
};
inline constexpr int64_t instance_sc_close = 0xF060;
// The answers to an activation or a file handed over: taken up at once, or waiting until
// the box open in the running instance is closed.
inline constexpr int64_t instance_answer_taken = 1;
inline constexpr int64_t instance_answer_waits_for_box = 2;
// A path longer than this is not a path.
inline constexpr int instance_max_text = 4096;

struct INSTANCE_REQUEST {
    uint32_t message = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
    QString text;
};
QByteArray encode_instance_request(const INSTANCE_REQUEST& request);
// Reads one request from the front of the bytes. 1: a request, consumed set; 0: more
// bytes needed; -1: not a valid request (error says why); the connection is then dropped.
int decode_instance_request(const QByteArray& bytes, INSTANCE_REQUEST& request, int& consumed, QString* error);
// Sends one request to the instance whose main class is given and waits for its answer;
// nothing when no instance answers in time.
std::optional<int64_t> send_instance_request(const QString& class_name, const INSTANCE_REQUEST& request,
                                             int timeout_ms = 5000);
// The same to the instance listening on the socket at the path.
std::optional<int64_t> send_instance_request_to(const QString& socket_path, const INSTANCE_REQUEST& request,
                                                int timeout_ms = 5000);

