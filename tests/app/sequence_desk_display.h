// What the display tests of the sequence desk share: the real program on a virtual display
// (Xvfb; openbox where a case starts it) inside sequence_window_peer, which tells where RUN
// and the windows stand and what they hold; solid cards with a headline, saved to their
// files; the operator's keys and clicks through xdotool; the two renders of the Sequence
// menu, each answered in its file dialog and waited for until its progress has gone.
#pragma once

#include "peer_on_display.h"
#include "saved_pictures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QThread>
#include <functional>
#include <vector>

// What the file holds; empty when it cannot be read.
inline QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A solid card: its name (its file's too) and its colour in percent.
struct DESK_CARD {
    const char* name;
    int red, green, blue;
};

class SequenceDeskDisplay : public PEER_ON_DISPLAY {
protected:
    using STATE = QHash<QString, QString>;
    using CARD = DESK_CARD;

    // The program in the peer with the macro; waits until the macro has said `ready`, the
    // splash is gone and the main window has the keyboard. Keys do not repeat: on a busy
    // machine xdotool's release may come later than the server's repeat delay.
    void StartDesk(const QString& macro, const QString& ready)
    {
        ASSERT_EQ(OnDisplay(QStringLiteral("xset"), {"r", "off"}), 0) << "xset is missing (scripts/setup.sh installs it)";
        ASSERT_TRUE(StartPeer(QStringLiteral(SEQUENCE_WINDOW_PEER), {QStringLiteral("verbose"), macro}));
        ASSERT_TRUE(WaitForLog(ready)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"))) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}), 0);
        ASSERT_TRUE(WaitForFocus([](const QString& name) { return name.startsWith(QLatin1String("Vellastro Pro")); }));
    }
    // A macro played by the running program; true once its last line has run.
    bool Play(const QString& name, const QString& text)
    {
        static int played = 0;
        const QString done = QStringLiteral("Desk macro %1 played").arg(++played);
        const QString path = WriteMacro(name, text + QStringLiteral("\nmessage \"%1\"\n").arg(done));
        return Ask(("play " + path).toUtf8()) == "played" && WaitForLog(done);
    }

    QString CardPath(const char* name) const { return Dir() + u'/' + QString::fromLatin1(name) + ".kvo"; }
    // The lines that make a card on the preview (its colour and a headline the text cursor
    // stands in) and save it to its file.
    QString CardMacro(const CARD& card) const
    {
        return QStringLiteral("view_show preview\n@root = root\nbackground_shader (rgb %1 %2 %3)\n"
                              "field box=(fbox -108 -150 -282 290) string=\"CARD %4\"\nfile_save_as \"%5\" \"%4\"\n")
            .arg(card.red)
            .arg(card.green)
            .arg(card.blue)
            .arg(QString::fromLatin1(card.name), CardPath(card.name));
    }
    // The sample's empty sequence, copied to the test's folder; the line that opens it.
    QString OpenSequenceLine(const QString& name)
    {
        const QString path = Dir() + u'/' + name;
        [&] { ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), path)); }();
        return QStringLiteral("file_open \"%1\"\n").arg(path);
    }

    // The macro that makes the cards, plays `first` and opens an empty sequence in the desk
    // laid out for playback with the events the lines make (the cursor back on the first),
    // then says "The desk is ready".
    QString DeskMacro(const QString& name, const std::vector<CARD>& cards, const QString& first, const QString& events)
    {
        QString macro;
        for (const CARD& card : cards)
            macro += CardMacro(card);
        macro += first + OpenSequenceLine(name + QStringLiteral(".seq"));
        macro += QStringLiteral("view_show sequence\nwindow load_layout \"Sequence Playback\"\nclear sequence\n"
                                "sequence_select 1\n%1sequence_cursor top\nview_show sequence\n"
                                "message \"The desk is ready\"\n")
                     .arg(events);
        return WriteMacro(name + QStringLiteral(".mcr"), macro);
    }

    void Keys(const QStringList& keys)
    {
        for (const QString& key : keys)
            ASSERT_EQ(XdoTool({"key", key}), 0) << qPrintable(key);
    }
    void Click(const QRect& area)
    {
        ASSERT_FALSE(area.isEmpty());
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(area.center().x()), QString::number(area.center().y()),
                           "click", "1"}),
                  0);
    }
    // The name of the X window that has the keyboard.
    QString FocusedName()
    {
        QString name;
        if (OnDisplay(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowname"}, &name) != 0)
            return QString();
        return name.trimmed();
    }
    // Waits until the window with the keyboard has a name the test accepts (without a window
    // manager a key goes to the window that has the focus when it arrives).
    bool WaitForFocus(const std::function<bool(const QString&)>& wanted)
    {
        QElapsedTimer clock;
        clock.start();
        while (!wanted(FocusedName())) {
            if (clock.elapsed() > 120000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    // Waits until the dialog or box with that title holds the keyboard.
    bool WaitForDialogKeys(const QString& title)
    {
        return WaitForFocus([&](const QString& name) { return name == title; });
    }
    // Waits until no dialog, box or menu is up and the main window has the keyboard.
    bool WaitForTheDesk()
    {
        const STATE state = WaitForState([](const STATE& s) {
            return s.value("modal").isEmpty() && s.value("menus") == QLatin1String("0");
        });
        return state.value("modal").isEmpty() &&
               WaitForFocus([](const QString& name) { return name.startsWith(QLatin1String("Vellastro Pro")); });
    }
    // Waits until no sequence plays and the program and preview windows have drawn.
    STATE WaitForSettled()
    {
        return WaitForState([](const STATE& s) { return s.value("playing") == "0" && s.value("settled") == "1"; });
    }

    // Sequence > Render Current Effect To TGA Files... (movie: To AVI File...), chosen with
    // the keys, the file named in its dialog.
    void StartRender(bool movie, const QString& path)
    {
        ASSERT_NO_FATAL_FAILURE(Keys({"alt+q"}));
        ASSERT_NE(WaitForState([](const STATE& s) { return s.value("menus") != "0"; }).value("menus"), "0");
        // &Timecode Settings... shares the T: the second press is the render's row.
        ASSERT_NO_FATAL_FAILURE(Keys(movie ? QStringList{"a"} : QStringList{"t", "t", "Return"}));
        const QString title = movie ? QStringLiteral("Render Current Effect To AVI File")
                                    : QStringLiteral("Render Current Effect To TGA Files");
        ASSERT_EQ(WaitForState([](const STATE& s) { return !s.value("modal").isEmpty(); }).value("modal"), title);
        ASSERT_TRUE(WaitForDialogKeys(title)) << FocusedName().toStdString();
        ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
        ASSERT_EQ(XdoTool({"type", "--delay", "20", path}), 0);
        ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    }
    // Waits until the render has ended (the log says its passes are complete, the progress
    // has gone) and the desk has the keys again; `before` is the count of the log's complete
    // lines before it began.
    void WaitForRenderDone(int before)
    {
        const QString complete = QStringLiteral("Effect render complete");
        QElapsedTimer clock;
        clock.start();
        while (Log().count(complete) <= before || !State().value("modal").isEmpty()) {
            ASSERT_LT(clock.elapsed(), 300000) << "the render did not end; " << Log().toStdString();
            QThread::msleep(100);
        }
        ASSERT_TRUE(WaitForTheDesk()) << FocusedName().toStdString();
    }
    int RenderLines() { return int(Log().count(QStringLiteral("Effect render complete"))); }
};
