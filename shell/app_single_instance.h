// The single-instance protocol: a local socket in the user's runtime directory named
// after the main window class (mode 0600). A message on it is a number with two
// parameters and an optional text, answered by one 64-bit result.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// "<runtime dir>/<class name>": the socket a running instance listens on.
QString instance_socket_path(const QString& class_name);

enum INSTANCE_MESSAGE : uint32_t {
    instance_activate = 0x0006,         // bring the main window to the front
    instance_open_file = 0x004A,        // activate and open the absolute path in the text
    instance_syscommand = 0x0112,       // wParam SC_CLOSE: close through the normal path
    instance_plugin_request = 0x2420,   // a plug-in request; wParam the request code
};
inline constexpr int64_t instance_sc_close = 0xF060;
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

