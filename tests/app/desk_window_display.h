// What the desk's display tests share: the real program on a virtual display (Xvfb, no
// window manager) inside desk_window_peer, which tells what the status line says and where
// it stands, how often the main window is laid out and what the window worked in holds;
// keys typed with xdotool, and the status line read off a picture of the screen.
#pragma once

#include "peer_on_display.h"
#include "saved_pictures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QThread>
#include <functional>

class DeskWindowDisplay : public PEER_ON_DISPLAY {
protected:
    using STATE = QHash<QString, QString>;

    // The program with the macro; waits until the macro has said `ready` in the log, the
    // splash is gone and the desk has the keys.
    void StartDesk(const QString& macro, const QString& ready)
    {
        // Keys do not repeat: on a busy machine xdotool's release may come later than the
        // server's repeat delay, and the key would be typed again as if held down.
        ASSERT_EQ(OnDisplay(QStringLiteral("xset"), {"r", "off"}), 0) << "xset is missing (scripts/setup.sh installs it)";
        ASSERT_TRUE(StartPeer(QStringLiteral(DESK_WINDOW_PEER), {QStringLiteral("verbose"), macro}));
        ASSERT_TRUE(WaitForLog(ready)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"))) << Log().toStdString();
        ASSERT_TRUE(WaitForTheDesk());
    }

    void Keys(const QStringList& keys)
    {
        for (const QString& key : keys)
            ASSERT_EQ(XdoTool({"key", key}), 0) << qPrintable(key);
    }
    void Type(const QString& text) { ASSERT_EQ(XdoTool({"type", "--delay", "40", text}), 0); }

    // The name of the X window that has the keyboard.
    QString FocusedName()
    {
        QString name;
        if (OnDisplay(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowname"}, &name) != 0)
            return QString();
        return name.trimmed();
    }
    // Without a window manager the X server sends a key to the window that has the input
    // focus when the key arrives: waits until no box, dialog or menu is up and the main
    // window has the keyboard.
    bool WaitForTheDesk()
    {
        QElapsedTimer clock;
        clock.start();
        do {
            const STATE state = State();
            if (state.value("box").isEmpty() && state.value("dialog").isEmpty() && state.value("menu").isEmpty() &&
                FocusedName().startsWith(QLatin1String("Vellastro Pro")))
                return true;
            QThread::msleep(50);
        } while (clock.elapsed() < 120000);
        return false;
    }
    // Waits until a dialog other than a box has the keyboard; its title.
    QString WaitForDialog()
    {
        const STATE state = WaitForState([](const STATE& s) { return !s.value("dialog").isEmpty(); });
        QElapsedTimer clock;
        clock.start();
        while (FocusedName() != state.value("dialog") && clock.elapsed() < 120000)
            QThread::msleep(50);
        return state.value("dialog");
    }
    // The menu opened by the key, once it is up; its rows.
    QStringList OpenMenu(const QString& key)
    {
        [&] { ASSERT_NO_FATAL_FAILURE(Keys({key})); }();
        const STATE state = WaitForState([](const STATE& s) { return !s.value("menu").isEmpty(); });
        return state.value("menu").split(u'|', Qt::SkipEmptyParts);
    }
    // The row of the open menu whose text (with its '&') is given, chosen by its letter: the
    // letter pressed once for each row above it that shares it, then Enter when it is shared.
    void ChooseRow(const QStringList& rows, const QString& wanted)
    {
        const qsizetype at = rows.indexOf(wanted);
        ASSERT_GE(at, 0) << wanted.toStdString() << " is not among " << rows.join(" | ").toStdString();
        const auto letter = [](const QString& row) {
            const qsizetype mark = row.indexOf(u'&');
            return mark >= 0 && mark + 1 < row.size() ? row[mark + 1].toLower() : QChar();
        };
        const QChar key = letter(wanted);
        ASSERT_FALSE(key.isNull()) << wanted.toStdString();
        int sharing = 0, before = 0;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (letter(rows[i]) == key) {
                ++sharing;
                before += i < at ? 1 : 0;
            }
        for (int press = 0; press <= before; ++press)
            ASSERT_NO_FATAL_FAILURE(Keys({QString(key)}));
        if (sharing > 1)
            ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    }
    // The file's size once it exists and has stopped growing; -1 when it never came.
    static qint64 WaitForFile(const QString& path)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(path) && clock.elapsed() < 120000)
            QThread::msleep(50);
        qint64 size = -1;
        for (qint64 now = QFileInfo(path).size(); QFileInfo::exists(path) && now != size; now = QFileInfo(path).size()) {
            size = now;
            QThread::msleep(200);
        }
        return QFileInfo::exists(path) ? size : -1;
    }

    // The status line's message pane as the screen shows it, inside its edges where only its
    // text is drawn (the whole screen kept as `name` in the test output); empty when the
    // picture could not be had.
    QImage MessagePane(const QString& name)
    {
        const QRect pane = Places().value(QStringLiteral("message"));
        const QString path = test_output_path(name);
        if (pane.isEmpty() || !Screenshot(path))
            return QImage();
        const QImage screen(path);
        return screen.isNull() ? QImage() : screen.copy(pane.adjusted(2, 2, -2, -2));
    }
    // The number of colours in the message pane on the screen: 1 for a pane with nothing
    // written in it; 0 when the picture could not be had.
    int MessagePaneColours(const QString& name)
    {
        const QImage part = MessagePane(name);
        QSet<QRgb> colours;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                colours.insert(part.pixel(x, y));
        return int(colours.size());
    }
    // Waits until the screen shows the message pane with text (more: true) or blank.
    int WaitForMessagePane(bool written, const QString& name)
    {
        QElapsedTimer clock;
        clock.start();
        int colours = 0;
        do
            colours = MessagePaneColours(name);
        while ((colours > 1) != written && clock.elapsed() < 120000);
        return colours;
    }
};
