// What the fuzz targets that read documents share: a core application kept to the end of
// the process and the command language started, with preferences and settings read from
// a folder of the run's own, never the user's, and error boxes that show nothing.
#pragma once

#include "core/errors.h"
#include "klang/command_language.h"

#include <QCoreApplication>
#include <QTemporaryDir>

inline void start_fuzz_language(int* argc, char*** argv)
{
    static QTemporaryDir home;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, home.path().toUtf8());
    // Qt's own teardown at exit must not run the application down before the language.
    static QCoreApplication* const application = new QCoreApplication(*argc, *argv);
    (void)application;
    ERROR_UI_HOOKS quiet = error_ui_hooks();
    quiet.message_box = [](const QString&, int) {};
    quiet.status_text = [](const QString&) {};
    set_error_ui_hooks(quiet);
    start_command_language();
}
