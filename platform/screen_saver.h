// Holding the screen saver off while a run plays: the session's screen saver service
// (org.freedesktop.ScreenSaver on the session bus) is asked to inhibit itself and told
// when the run is over. The bus calls go through hooks, so that tests see them without
// a bus.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct SCREEN_SAVER_HOOKS {
    // Asks the service to hold the screen saver off; the cookie that ends it, or no value
    // with why not in the error.
    std::function<std::optional<uint32_t>(const QString& application, const QString& reason, QString* error)>
        inhibit;
    std::function<void(uint32_t cookie)> uninhibit;
};
// Unset members: the session bus. Returns the hooks before.
SCREEN_SAVER_HOOKS set_screen_saver_hooks(const SCREEN_SAVER_HOOKS& hooks);

// On: the screen saver is held off until it is let go (holding it twice asks once).
// An empty answer when held, or nothing was to do; else why it could not be held (no
// session bus, no service), and nothing is held. Main thread only.
QString hold_screen_saver(const QString& reason);
void let_screen_saver_go();
bool screen_saver_held();
