/*
 * Keeps at most one inhibition at the screen saver service, remembered by its cookie in g_cookie:
 * a value there means held. Holding gets the cookie from the hook if one is set, else from the
 * session bus, and letting go hands it back by the same choice. Both globals are used without a
 * lock, so the calls belong on one thread.
 */
#include "platform/screen_saver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QVariant>

namespace
{
// Names both the bus service and its interface.
const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString object_path = QStringLiteral("/org/freedesktop/ScreenSaver");

SCREEN_SAVER_HOOKS g_hooks;
std::optional<uint32_t> g_cookie;

std::optional<uint32_t> bus_inhibit(const QString& application, const QString& reason, QString* error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *error = QStringLiteral("no session bus (%1)").arg(bus.lastError().message());
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, object_path, service, QStringLiteral("Inhibit"));
    call << application << reason;
    // A service that hangs must not hold the run up for long.
    const QDBusReply<uint32_t> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) {
        *error = reply.error().message();
        return std::nullopt;
    }
    return reply.value();
}

void bus_uninhibit(uint32_t cookie)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, object_path, service, QStringLiteral("UnInhibit"));
    call << cookie;
    // Nobody waits for the answer: the run is already over.
    bus.send(call);
}
} // namespace

// Takes effect from the next call: a cookie obtained earlier is released through the new hooks, so
// swap them while nothing is held.
SCREEN_SAVER_HOOKS set_screen_saver_hooks(const SCREEN_SAVER_HOOKS& hooks)
{
    SCREEN_SAVER_HOOKS previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

QString hold_screen_saver(const QString& reason)
{
    if (g_cookie)
        return {};
    const QString application =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("VellastroPro");
    QString error;
    g_cookie =
        g_hooks.inhibit ? g_hooks.inhibit(application, reason, &error) : bus_inhibit(application, reason, &error);
    // An empty string tells the caller that it is held, so a failure that came without a text gets
    // one here.
    if (!g_cookie && error.isEmpty())
        error = QStringLiteral("no answer");
    return g_cookie ? QString() : error;
}

void let_screen_saver_go()
{
    if (!g_cookie)
        return;
    const uint32_t cookie = *g_cookie;
    // Cleared before the release, so a second call finds nothing to do, whatever became of the
    // first.
    g_cookie.reset();
    if (g_hooks.uninhibit)
        g_hooks.uninhibit(cookie);
    else
        bus_uninhibit(cookie);
}

bool screen_saver_held()
{
    return g_cookie.has_value();
}
