// What the application object leaves to the floors below the top: the running object, the
// hooks it takes, and the names of its shared objects and runtime folder. The object itself
// is the top's (app/vellastro_app.cpp and the app_ files beside it).
#include "shell/divud_app.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace
{
DIVUD_APP* g_running_app = nullptr;
APP_HOOKS g_app_hooks;
} // namespace

void set_app_hooks(const APP_HOOKS& hooks)
{
    g_app_hooks = hooks;
}

const APP_HOOKS& app_hooks()
{
    return g_app_hooks;
}

// ---------------------------------------------------------------------------------------
// Names and the runtime directory

QString quit_semaphore_name()
{
    // POSIX semaphore names take one leading '/' and no other; blanks are fine. The user id
    // and the user's runtime directory make it one per user session.
    const QByteArray runtime = app_runtime_dir().toUtf8();
    return QStringLiteral("/%1 %2-%3")
        .arg(QString::fromUtf16(quit_event_name))
        .arg(uint(getuid()))
        .arg(uint(qChecksum(runtime)), 4, 16, QLatin1Char('0'));
}

std::string plugin_object_name(const char* name)
{
    const QByteArray runtime = app_runtime_dir().toUtf8();
    return QStringLiteral("/%1-%2-%3")
        .arg(QString::fromLatin1(name))
        .arg(uint(getuid()))
        .arg(uint(qChecksum(runtime)), 4, 16, QLatin1Char('0'))
        .toStdString();
}

QString app_runtime_dir()
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir;
}

bool app_running_headless()
{
    return APP_BASE::IsHeadless() || !display_available();
}

// The interface's one out-of-line member: its vtable and type information are the shell's.
DIVUD_APP::~DIVUD_APP() = default;

DIVUD_APP* get_divud_app()
{
    return g_running_app;
}

void set_divud_app(DIVUD_APP* app)
{
    g_running_app = app;
}
