// key_cost: what a key typed into a title at an operator's pace costs the program, as the
// running program spends it. The tool starts a virtual X display (Xvfb) of its own and the
// program on it, in folders of its own (the program runs as a copy of this tool started with
// --peer, which answers the tool's questions on its standard input and output), puts the
// text cursor at the end of a title's field and types through the X server (XTest) at two
// paces, 30 ms and 100 ms from key to key, `--keys` letters (200) each, with the idle loop's
// quiet pass running between them as it does for an operator. For each pace it reads the
// program's processor time (every thread's, from /proc/<pid>/task/*/schedstat) over the
// keys, less what the program spends over as long a time with no key, and counts the opens
// of the title's font file after the first key (inotify; the title is in a copy of
// Liberation Sans under a family of its own, in the run's own font folder, so that no other
// program's opens are counted). The same is measured with the quiet pass's release of the
// typefaces kept off, in a program of its own.
//   goals: processor time a key within 1.2 times the same with the release kept off, and no
//          open of a font file after the first key.
//
// Run: `make key-cost` (builds it and runs it once), or build/bench/key_cost [--keys N].
// The exit status is 1 when a goal is missed or a pace could not be measured.
#include "app/install_subsystems.h"
#include "app/vellastro_app.h"
#include "bench/bench_folders.h"
#include "bench/display_peer.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "platform/app_base.h"
#include "platform/font_lookup.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "render/typeface.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "tests/support/file_opens.h"
#include "tests/support/font_rename.h"
#include "tests/support/peer_commands.h"
#include "tests/support/xvfb_display.h"
#include "video/channel_controller.h"
#include "../time_to_air/x_screen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
// ---------------------------------------------------------------------------------------
// The peer: the program, with the questions the tool asks answered on stdin and stdout.
//   ready    the preview's title window worked in, its field's text cursor at the end and the
//            keyboard in the window: "ready", or "none" without a title window
//   state    "letters=<n>;keyboard=<0|1>;window=<id>": the letters of the current field,
//            whether the title window holds the keyboard, the main window's X window
//   fonts    the font files of the typefaces in use, one a line, then "end"
// Started with "release=off", the quiet pass's release of the typefaces is kept off.

using peer::out;

QWidget* title_view()
{
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* document = channels ? channels->FindPreviewDocument() : nullptr;
    return document ? dynamic_cast<QWidget*>(document->GetView()) : nullptr;
}

void run_text(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

void answer_ready()
{
    QWidget* view = title_view();
    auto* document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
    if (!view || !document) {
        out() << "none" << Qt::endl;
        return;
    }
    if (MDI_CHILD_WINDOW* frame = child_frame_of(view))
        frame->mdiArea()->setActiveSubWindow(frame);
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    document->GetCurrentField(KGEN_DOC::field_place_cursor);
    run_text(QStringLiteral("text_cursor end"));
    out() << "ready" << Qt::endl;
}

void answer_state()
{
    KGEN_DOC* title = find_current_kgen_doc(false);
    const QWidget* view = title_view();
    const QWidget* focus = QApplication::focusWidget();
    const bool keyboard = view && focus && (focus == view || view->isAncestorOf(focus));
    MAIN_FRAME* main = get_main_frame();
    out() << "letters=" << (title ? title->GetCurrentFieldText().size() : -1) << ";keyboard=" << (keyboard ? 1 : 0)
          << ";window=" << (main ? qulonglong(main->winId()) : 0) << Qt::endl;
}

void answer_fonts()
{
    QSet<QString> files;
    for (KOBJ* object : live_typefaces())
        if (const auto* typeface = static_cast<TYPEFACE*>(object); !typeface->font_file.isEmpty())
            files.insert(typeface->font_file);
    for (const QString& file : files)
        out() << file << Qt::endl;
    out() << "end" << Qt::endl;
}

int run_peer(int argc, char** argv)
{
    std::vector<char*> arguments{argv[0]};
    bool release = true;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "release=off") == 0)
            release = false;
        else
            arguments.push_back(argv[i]);
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    const auto qt = make_qt_application(count, arguments.data());
    // Set before the start, so that the program's own is not put in its place.
    if (!release)
        idle_hooks().release_typeface_resources = [] {};
    VELLASTRO_APP app;
    const peer::COMMAND_READER commands({{"ready", answer_ready}, {"state", answer_state}, {"fonts", answer_fonts}});
    return app.Run();
}

// ---------------------------------------------------------------------------------------
// The tool.

// The family of the title's typeface: Liberation Sans renamed (as long as its own name).
const char* const title_family = "Keystrokes Sans";
const char* const typed = "the quick brown fox jumps over the lazy dog ";

// The processor time of every thread of the process so far, in nanoseconds.
int64_t process_cpu_ns(qint64 pid)
{
    int64_t total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

struct PACE_FIGURES {
    int pace_ms = 0;
    double key_us = -1;    // processor time a key, less the program's own without keys
    double idle_us = 0;    // what the program spends without keys over as long a time, a key's share
    int opens = -1;        // opens of the font files after the first key
};

struct RUN_FIGURES {
    bool release = true;
    std::vector<PACE_FIGURES> paces;
    QString failure;
};

class KEY_COST {
public:
    explicit KEY_COST(int keys) : m_keys(keys) {}

    int Run(const QString& tool)
    {
        QProcess xvfb;
        QString why;
        const QString display = test_display::start_xvfb(xvfb, QStringLiteral("1280x1024x24"), &why);
        if (display.isEmpty())
            return Fail(why.isEmpty() ? "Xvfb did not start (scripts/setup.sh installs it)" : qPrintable(why));
        qputenv("DISPLAY", display.toLocal8Bit());
        qunsetenv("QT_QPA_PLATFORM");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        X_SCREEN screen;
        if (!screen.Open(display.toStdString())) {
            end_process(xvfb, 10000);
            return Fail("the display has no XTest extension");
        }
        std::vector<RUN_FIGURES> runs;
        for (const bool release : {true, false})
            runs.push_back(Measure(tool, screen, release));
        screen.Close();
        end_process(xvfb, 10000);
        return Report(runs);
    }

private:
    static int Fail(const char* why)
    {
        std::fprintf(stderr, "key_cost: %s\n", why);
        return 1;
    }

    // The program started with a title of one short field, the text cursor at its end.
    RUN_FIGURES Measure(const QString& tool, X_SCREEN& screen, bool release)
    {
        RUN_FIGURES run;
        run.release = release;
        BENCH_FOLDERS folders;
        // The title's typeface, a file no other program reads.
        const QString fonts = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("fonts"));
        font_lookup::FONT_MATCH match;
        if (!QDir().mkpath(fonts) || !font_lookup::find_font(QStringLiteral("Liberation Sans"), false, false, &match) ||
            !font_rename::write_renamed_font(match.file, QDir(fonts).filePath(QStringLiteral("keystrokes.ttf")),
                                             QStringLiteral("Liberation Sans"), QString::fromLatin1(title_family)))
            return Failed(run, "the title's typeface could not be made");
        const QString macro = folders.Path() + QStringLiteral("/start.mcr");
        QFile file(macro);
        if (!file.open(QIODevice::WriteOnly))
            return Failed(run, "the start macro could not be written");
        file.write(QStringLiteral("view_show preview\n@root = root\n"
                                  "field box=(fbox 300 -300 -300 300) font=(font \"%1\" size=36.) "
                                  "look=(look (face @white) (edge @black size=4.)) string=\"Evening news\"\n")
                       .arg(QString::fromLatin1(title_family))
                       .toUtf8());
        file.close();
        DISPLAY_PEER peer;
        QStringList arguments{QStringLiteral("verbose"), macro};
        if (!release)
            arguments.prepend(QStringLiteral("release=off"));
        if (!peer.Start(tool, arguments, QProcessEnvironment::systemEnvironment(), folders.Path()))
            return Failed(run, "the program did not start");
        QHash<QString, QString> state;
        if (!peer.WaitFor([&](const QHash<QString, QString>& s) {
                state = s;
                return s.value("letters").toInt() > 0 && s.value("window").toULongLong() != 0;
            }))
            return Failed(run, "the program did not make the title");
        // The start's own work over (the splash, the first layouts and paints).
        QThread::msleep(3000);
        screen.Focus(state.value("window").toULong());
        if (peer.Ask("ready") != "ready" ||
            !peer.WaitFor([](const QHash<QString, QString>& s) { return s.value("keyboard") == "1"; }))
            return Failed(run, "the title window did not take the keyboard");

        int letters = peer.State().value("letters").toInt();
        // The first key reads what the title's letters need.
        screen.Type('x');
        ++letters;
        if (!peer.WaitFor([&](const QHash<QString, QString>& s) { return s.value("letters").toInt() == letters; }))
            return Failed(run, "the first key did not reach the title");
        FILE_OPENS counter;
        const QString title_file = QDir(fonts).filePath(QStringLiteral("keystrokes.ttf"));
        if (!peer.Lines("fonts").contains(title_file))
            return Failed(run, "the title is not in its own typeface");
        if (!counter.Watch(title_file))
            return Failed(run, "the title's font file could not be watched");
        const qint64 pid = peer.Pid();
        for (const int pace : {30, 100}) {
            PACE_FIGURES figures;
            figures.pace_ms = pace;
            QThread::msleep(500);
            // What the program spends with no key, over as long as the keys take.
            const int64_t quiet_from = process_cpu_ns(pid);
            QThread::msleep(unsigned(pace * m_keys));
            const int64_t quiet = process_cpu_ns(pid) - quiet_from;
            counter.Opens();
            const int64_t from = process_cpu_ns(pid);
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < m_keys; ++i) {
                // Each key at its time from the first, so that a late one does not delay the rest.
                while (clock.elapsed() < qint64(i) * pace)
                    QThread::usleep(500);
                screen.Type(typed[i % std::strlen(typed)]);
            }
            letters += m_keys;
            if (!peer.WaitFor([&](const QHash<QString, QString>& s) { return s.value("letters").toInt() == letters; }))
                return Failed(run, "the keys did not all reach the title");
            // The pass after the last key, as after every other.
            QThread::msleep(unsigned(pace));
            const int64_t spent = process_cpu_ns(pid) - from;
            figures.opens = counter.Opens();
            figures.idle_us = double(quiet) / m_keys / 1000.0;
            figures.key_us = double(spent - quiet) / m_keys / 1000.0;
            run.paces.push_back(figures);
        }
        return run;
    }

    static RUN_FIGURES Failed(RUN_FIGURES& run, const char* why)
    {
        run.failure = QString::fromLatin1(why);
        return run;
    }

    int Report(const std::vector<RUN_FIGURES>& runs) const
    {
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf("Processor time a key typed into a title (XTest), the program's own without keys taken off; "
                    "%d keys a pace; load at the end %.2f %.2f %.2f\n",
                    m_keys, load[0], load[1], load[2]);
        std::printf("%-26s %6s %12s %14s %14s\n", "quiet pass's release", "pace", "a key (us)",
                    "no keys (us)", "font opens");
        bool measured = true;
        for (const RUN_FIGURES& run : runs) {
            const char* name = run.release ? "on" : "kept off";
            if (!run.failure.isEmpty()) {
                std::printf("%-26s not measured: %s\n", name, run.failure.toUtf8().constData());
                measured = false;
                continue;
            }
            for (const PACE_FIGURES& pace : run.paces)
                std::printf("%-26s %4d ms %12.0f %14.0f %14d\n", name, pace.pace_ms, pace.key_us, pace.idle_us,
                            pace.opens);
        }
        if (!measured || runs.size() != 2 || runs[0].paces.size() != runs[1].paces.size())
            return 1;
        bool met = true;
        for (size_t i = 0; i < runs[0].paces.size(); ++i) {
            const PACE_FIGURES& on = runs[0].paces[i];
            const PACE_FIGURES& off = runs[1].paces[i];
            const double ratio = off.key_us > 0 ? on.key_us / off.key_us : 0;
            const bool pace_met = ratio <= 1.2 && on.opens == 0;
            met = met && pace_met;
            std::printf("pace %d ms: a key %.2fx the same with the release kept off (goal 1.2), %d opens of the "
                        "font file after the first key (goal 0): %s\n",
                        on.pace_ms, ratio, on.opens, pace_met ? "goal met" : "GOAL MISSED");
        }
        return met ? 0 : 1;
    }

    int m_keys;
};
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return run_peer(argc, argv);
    int keys = 200;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--keys") == 0)
            keys = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication application(argc, argv);
    return KEY_COST(keys).Run(QCoreApplication::applicationFilePath());
}
