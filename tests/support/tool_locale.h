// The locale of the outside tools a test compares with (hunspell, ImageMagick, FFmpeg's
// tools, xdotool, Poppler's, Fontconfig's, Python): what such a tool makes of its input
// depends on it (without a UTF-8 locale `hunspell -l` splits "isn't" and "café" at their
// letters, xdotool cannot type a letter outside ASCII, a decimal comma changes the numbers
// ImageMagick writes), and a test must not depend on the one it was started in (a bare
// service or container has none). Every such tool runs in C.UTF-8, which scripts/setup.sh
// makes sure of. The program under test keeps the environment it was given.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

inline constexpr char tool_locale[] = "C.UTF-8";

// The environment given with the locale variables replaced by the tools' one.
inline QProcessEnvironment tool_environment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    for (const QString& name : environment.keys())
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE") || name.startsWith(QLatin1String("LC_")))
            environment.remove(name);
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(tool_locale));
    return environment;
}

// The process, before it starts, runs in the tools' locale (over the environment it was
// given, or the test's own).
inline void pin_tool_locale(QProcess& process)
{
    const QProcessEnvironment given = process.processEnvironment();
    process.setProcessEnvironment(tool_environment(given.isEmpty() ? QProcessEnvironment::systemEnvironment() : given));
}
