// time_to_air: how long the operator's key takes to reach air, as the viewer of the program
// window sees it. The tool starts a virtual X display (Xvfb) of its own and the program on
// it, in folders of its own (the program runs as a copy of this tool started with --peer,
// which answers the tool's questions on its standard input and output), lays the desk out
// for playback (program and preview side by side above the sequence window) and measures
// three roads, each `--samples` times (30):
//   take     Ctrl+F3 (Take Preview to Program), a card of another colour in the preview
//   swap     F3 (Swap Preview and Program)
//   release  Alt+Enter on a sequence of cuts that each wait for their release (pause)
// Each sample sends the key press through XTest and reads the program window's area of the
// screen (XGetImage on the root window, the screen as the X server holds it, not a grab of
// a widget) until its first pixels change: the time from the press to that read is the time
// to air. Measured against the NTSC frame (1001/30 ms): the goal is a median within two
// frames and at least 27 of 30 samples within two frames. Where the time goes is shown by
// the stages the program marks: the press reaching the program, the program window's
// first paint after it, and the screen showing the change.
//
// Run: `make time-to-air` (builds it and runs it once), or build/bench/time_to_air
// [--samples N]. The exit status is 1 when a goal is missed or a road could not be measured.
#include "app/install_subsystems.h"
#include "app/vellastro_app.h"
#include "bench/bench_folders.h"
#include "bench/display_peer.h"
#include "editviews/titleview/kgen_view.h"
#include "effects/program_output.h"
#include "effects/seq_doc.h"
#include "klang/macro_player.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "video/channel_controller.h"
#include "tests/support/peer_commands.h"
#include "tests/support/xvfb_display.h"
#include "x_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace
{
int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------------------------------
// The peer: the program, with the questions the tool asks answered on stdin and stdout.
//   places        "program x y w h", "preview x y w h" (picture areas on the screen),
//                 "window <id>" (the main window's X window), then "end"
//   state         "macro=..;playing=..;paused=..;program=..;preview=..;drawn=.."
//   play <path>   the macro started: "played", or "failed"
//   arm x y       from now on the first key press and the first paint of a title window
//                 over the screen point x, y are marked: "armed"
//   marks         "key <ns> paint <ns>" on the steady clock (0: none yet)

using peer::out;

QWidget* view_of(DIVUD_DOC* document)
{
    return document ? dynamic_cast<QWidget*>(document->GetView()) : nullptr;
}

void place(const char* name, const QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    out() << name << ' ' << origin.x() << ' ' << origin.y() << ' ' << widget->width() << ' ' << widget->height()
          << Qt::endl;
}

class STAGE_MARKS : public QObject {
public:
    void Arm(const QPoint& at)
    {
        m_at = at;
        m_key = 0;
        m_paint = 0;
        m_paints.clear();
        m_handed = m_shown = 0;
        auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
        m_handed_count = output ? output->FieldsHandedOver() : 0;
        m_shown_count = output ? output->FieldsShown() : 0;
    }
    // When the main thread first saw a field handed over, and one shown, since the key.
    int64_t Handed() const { return m_handed; }
    int64_t Shown() const { return m_shown; }
    // Every paint of that window since the key, on the steady clock.
    const std::vector<int64_t>& Paints() const { return m_paints; }
    int64_t Key() const { return m_key; }
    int64_t Paint() const { return m_paint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_key != 0)
            if (auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output())) {
                if (m_handed == 0 && output->FieldsHandedOver() != m_handed_count)
                    m_handed = now_ns();
                if (m_shown == 0 && output->FieldsShown() != m_shown_count)
                    m_shown = now_ns();
            }
        // A key that is a shortcut comes as a shortcut override first (and then as no key
        // press at all).
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && m_key == 0) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Shift)
                m_key = now_ns();
        } else if (event->type() == QEvent::Paint && m_key != 0) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && dynamic_cast<KGEN_VIEW*>(widget) &&
                QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(m_at)) {
                if (m_paint == 0)
                    m_paint = now_ns();
                m_paints.push_back(now_ns());
            }
        }
        return false;
    }

private:
    QPoint m_at;
    int64_t m_key = 0;
    int64_t m_paint = 0;
    std::vector<int64_t> m_paints;
    int64_t m_handed = 0;
    int64_t m_shown = 0;
    int64_t m_handed_count = 0;
    int64_t m_shown_count = 0;
};

void answer_places()
{
    if (CHANNEL_CONTROLLER* channels = get_channel_controller()) {
        place("program", view_of(channels->FindProgramDocument()));
        place("preview", view_of(channels->FindPreviewDocument()));
    }
    if (MAIN_FRAME* frame = get_main_frame())
        out() << "window " << qulonglong(frame->winId()) << Qt::endl;
    out() << "end" << Qt::endl;
}

void answer_state()
{
    QStringList items;
    const auto add = [&items](const char* key, const QString& value) { items << QString::fromLatin1(key) + u'=' + value; };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    SEQ_DOC* sequence = get_seq_doc(false);
    add("macro", flag(player_display_state() != PS_USER));
    add("playing", flag((sequence && sequence->IsPlaying()) || idle_loop().PlayingDocument()));
    add("paused", flag(sequence && sequence->IsPaused()));
    bool drawn = true;
    if (CHANNEL_CONTROLLER* channels = get_channel_controller())
        for (const auto& [key, document] : {std::pair{"program", channels->FindProgramDocument()},
                                            std::pair{"preview", channels->FindPreviewDocument()}}) {
            add(key, document ? QFileInfo(document->GetPathName()).completeBaseName() : QString());
            if (auto* view = document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr)
                drawn = drawn && !view->HasRenderWorkDue();
        }
    add("drawn", flag(drawn));
    out() << items.join(u';') << Qt::endl;
}

int run_peer(int argc, char** argv)
{
    // The program sees its own arguments, without the tool's.
    std::vector<char*> arguments{argv[0]};
    for (int i = 2; i < argc; ++i)
        arguments.push_back(argv[i]);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    const auto qt = make_qt_application(count, arguments.data());
    VELLASTRO_APP app;
    STAGE_MARKS marks;
    qApp->installEventFilter(&marks);
    const peer::COMMAND_READER commands({
        {"places", answer_places},
        {"state", answer_state},
        {"play",
         [](const QByteArray& path) {
             out() << (play_macro_file(QString::fromUtf8(path)) ? "played" : "failed") << Qt::endl;
         }},
        {"arm",
         [&marks](const QByteArray& point) {
             const QList<QByteArray> words = point.split(' ');
             marks.Arm(QPoint(words.value(0).toInt(), words.value(1).toInt()));
             out() << "armed" << Qt::endl;
         }},
        {"marks",
         [&marks] {
             out() << "key " << marks.Key() << " paint " << marks.Paint() << " handed " << marks.Handed()
                   << " shown " << marks.Shown();
             for (const int64_t paint : marks.Paints())
                 out() << ' ' << paint;
             out() << Qt::endl;
         }},
    });
    return app.Run();
}

// ---------------------------------------------------------------------------------------
// The tool.

constexpr double frame_ms = 1001.0 / 30.0;   // NTSC
constexpr int guard_ms = 120000;             // only against a hang

struct CARD {
    const char* name;
    int red, green, blue;   // percent, as the macro gives the background
};
const CARD card_a{"tta_blue", 0, 0, 80};
const CARD card_b{"tta_red", 80, 0, 0};
const CARD card_c{"tta_green", 0, 65, 0};

class PEER : public DISPLAY_PEER {
public:
    bool Start(const QString& tool, const QString& macro, const QProcessEnvironment& environment, const QString& dir)
    {
        return DISPLAY_PEER::Start(tool, {QStringLiteral("verbose"), macro}, environment, dir);
    }
    QHash<QString, QRect> Places(unsigned long* window)
    {
        QHash<QString, QRect> places;
        for (const QString& line : Lines("places")) {
            const QStringList words = line.split(u' ');
            if (words.size() == 5)
                places.insert(words[0], QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()));
            else if (words.size() == 2 && words[0] == "window" && window)
                *window = words[1].toULong();
        }
        return places;
    }
    // A macro played to its end.
    bool Play(const QString& path)
    {
        return Ask(("play " + path).toUtf8()) == "played" &&
               WaitFor([](const QHash<QString, QString>& s) { return s.value("macro") == "0"; });
    }
};

struct SAMPLE {
    double to_air_ms = 0;    // press to the first changed read
    double to_key_ms = -1;   // press to the program's key event
    double to_paint_ms = -1; // press to the program window's first paint after it
};

struct ROAD {
    const char* name;
    std::vector<SAMPLE> samples;
    QString failure;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

class TIME_TO_AIR {
public:
    int Run(const QString& tool, int samples)
    {
        m_samples = samples;
        if (!StartDisplay())
            return Fail("Xvfb did not start (scripts/setup.sh installs it)");
        if (!m_screen.Open(m_name.toStdString()))
            return Fail("the display has no XTest extension");
        QString macro = QStringLiteral("view_show preview\n");
        for (const CARD* card : {&card_a, &card_b, &card_c})
            macro += QStringLiteral("@root = root\nbackground_shader (rgb %1 %2 %3)\nfile_save_as \"%4\" \"%5\"\n")
                         .arg(card->red)
                         .arg(card->green)
                         .arg(card->blue)
                         .arg(CardPath(*card), QString::fromLatin1(card->name));
        QFile::copy(QStringLiteral(VELLASTRO_SOURCE_DIR "/samples/sequence_new.seq"), Dir() + "/sequence_new.seq");
        // The second card on air, the first in the preview.
        macro += QStringLiteral("file_open \"%1\"\ntransfer preview_to_program\nview_show program\nview_show preview\n"
                                "file_open \"%2\"\nfile_open \"%3\"\nview_show sequence\n"
                                "window load_layout \"Sequence Playback\"\n")
                     .arg(CardPath(card_b), CardPath(card_a), Dir() + "/sequence_new.seq");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_name);
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!m_peer.Start(tool, WriteMacro("start.mcr", macro), environment, Dir()))
            return Fail("the program did not start");
        if (!m_peer.WaitFor([](const QHash<QString, QString>& s) {
                return s.value("macro") == "0" && s.value("program") == QLatin1String(card_b.name);
            }))
            return Fail("the program did not lay the desk out");
        unsigned long window = 0;
        const QHash<QString, QRect> places = m_peer.Places(&window);
        if (!places.contains("program") || window == 0)
            return Fail("the program window is not on the screen");
        m_program = places["program"];
        m_screen.Focus(window);

        std::vector<ROAD> roads;
        roads.push_back(Take());
        roads.push_back(Swap());
        roads.push_back(Release());
        m_peer.Stop();
        m_screen.Close();
        StopDisplay();
        return Report(roads);
    }

private:
    QString Dir() const { return m_folders.Path(); }
    QString CardPath(const CARD& card) const { return Dir() + u'/' + QString::fromLatin1(card.name) + ".kvo"; }
    QString WriteMacro(const QString& name, const QString& text)
    {
        const QString path = Dir() + u'/' + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        return path;
    }
    int Fail(const char* why)
    {
        std::fprintf(stderr, "time_to_air: %s\n", why);
        m_peer.Stop();
        m_screen.Close();
        StopDisplay();
        return 1;
    }

    bool StartDisplay()
    {
        QString why;
        m_name = test_display::start_xvfb(m_xvfb, QStringLiteral("1280x1024x24"), &why);
        if (m_name.isEmpty())
            std::fprintf(stderr, "time_to_air: %s\n", qPrintable(why));
        return !m_name.isEmpty();
    }
    void StopDisplay() { end_process(m_xvfb, 10000); }

    // The program window's picture once the program has drawn what it holds and two reads in
    // a row agree; empty when that never comes.
    std::string Read() { return m_screen.Read(m_program.x(), m_program.y(), m_program.width(), m_program.height()); }
    std::string Settled(const std::function<bool(const QHash<QString, QString>&)>& met)
    {
        if (!m_peer.WaitFor([&](const QHash<QString, QString>& s) { return s.value("drawn") == "1" && met(s); }))
            return {};
        std::string last = Read();
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < guard_ms) {
            QThread::msleep(20);
            std::string now = Read();
            if (now == last)
                return now;
            last = std::move(now);
        }
        return {};
    }

    // One press, timed to the first read that differs from the picture before it.
    std::optional<SAMPLE> Measure(const std::string& before, const std::vector<X_SCREEN::KEY>& modifiers,
                                  X_SCREEN::KEY key)
    {
        const QPoint centre = m_program.center();
        if (m_peer.Ask(QStringLiteral("arm %1 %2").arg(centre.x()).arg(centre.y()).toUtf8()) != "armed")
            return std::nullopt;
        const int64_t pressed = m_screen.Press(modifiers, key);
        std::optional<SAMPLE> sample;
        int64_t previous = pressed;
        while (now_ns() - pressed < int64_t(guard_ms) * 1000000) {
            const std::string now = Read();
            const int64_t read = now_ns();
            m_read_ns += read - previous;
            ++m_reads;
            previous = read;
            if (now != before) {
                sample = SAMPLE{double(read - pressed) / 1e6};
                break;
            }
        }
        if (!sample)
            return std::nullopt;
        const QStringList marks = m_peer.Ask("marks").split(u' ');
        if (m_verbose) {
            const auto after = [&](const QString& mark) {
                return mark.toLongLong() ? QString::number(double(mark.toLongLong() - pressed) / 1e6, 'f', 1)
                                         : QStringLiteral("-");
            };
            QString line = QStringLiteral("  read %1 ms after the press; field handed over %2, shown %3; paints at")
                               .arg(sample->to_air_ms, 0, 'f', 1)
                               .arg(after(marks.value(5)), after(marks.value(7)));
            for (int i = 8; i < marks.size(); ++i)
                line += QStringLiteral(" %1").arg(double(marks[i].toLongLong() - pressed) / 1e6, 0, 'f', 1);
            std::printf("%s\n", line.toUtf8().constData());
        }
        if (marks.size() >= 4) {
            const int64_t key_in = marks[1].toLongLong();
            const int64_t paint = marks[3].toLongLong();
            sample->to_key_ms = key_in ? double(key_in - pressed) / 1e6 : -1;
            sample->to_paint_ms = paint ? double(paint - pressed) / 1e6 : -1;
        }
        return sample;
    }

    // The road's sample i: the screen settled as met asks, then the key pressed and the change
    // timed. False, with the road's failure said of the `what` numbered i + 1, where none came.
    bool AddSample(ROAD& road, const char* what, int i, const std::function<bool(const QHash<QString, QString>&)>& met,
                   const std::vector<X_SCREEN::KEY>& modifiers, X_SCREEN::KEY key)
    {
        const std::string before = Settled(met);
        const std::optional<SAMPLE> sample = before.empty() ? std::nullopt : Measure(before, modifiers, key);
        if (!sample) {
            road.failure = QStringLiteral("%1 %2 showed no change").arg(QLatin1String(what)).arg(i + 1);
            return false;
        }
        road.samples.push_back(*sample);
        return true;
    }

    // Ctrl+F3 with the other card in the preview each time.
    ROAD Take()
    {
        ROAD road{"take", {}, {}};
        for (int i = 0; i < m_samples; ++i) {
            const CARD& next = i % 2 == 0 ? card_a : card_b;
            const CARD& shown = i % 2 == 0 ? card_b : card_a;
            if (!m_peer.Play(WriteMacro("take.mcr", QStringLiteral("view_show preview\nfile_open \"%1\"\n").arg(CardPath(next))))) {
                road.failure = "the preview could not be loaded";
                return road;
            }
            const auto ready = [&](const QHash<QString, QString>& s) {
                return s.value("preview") == QLatin1String(next.name) && s.value("program") == QLatin1String(shown.name);
            };
            if (!AddSample(road, "sample", i, ready, {X_SCREEN::key_control}, X_SCREEN::key_f3))
                return road;
        }
        return road;
    }

    // F3 each time: the two cards change places.
    ROAD Swap()
    {
        ROAD road{"swap", {}, {}};
        // The other card in the preview (a take may have left the one on air there too).
        const CARD& shown = m_samples % 2 == 0 ? card_b : card_a;
        const CARD& other = m_samples % 2 == 0 ? card_a : card_b;
        if (!m_peer.Play(WriteMacro("swap.mcr", QStringLiteral("view_show preview\nfile_open \"%1\"\n").arg(CardPath(other)))) ||
            !m_peer.WaitFor([&](const QHash<QString, QString>& s) {
                return s.value("preview") == QLatin1String(other.name) && s.value("program") == QLatin1String(shown.name);
            })) {
            road.failure = "the preview could not be loaded";
            return road;
        }
        for (int i = 0; i < m_samples; ++i) {
            if (!AddSample(road, "sample", i, [](const QHash<QString, QString>&) { return true; }, {}, X_SCREEN::key_f3))
                return road;
        }
        return road;
    }

    // Alt+Enter on cuts that each wait for their release, the two cards by turns after a
    // third on air.
    ROAD Release()
    {
        ROAD road{"release", {}, {}};
        QString macro = QStringLiteral("view_show preview\nfile_open \"%1\"\ntransfer preview_to_program\n"
                                       "view_show sequence\nclear sequence\nsequence_select 1\n")
                            .arg(CardPath(card_c));
        for (int i = 0; i < m_samples; ++i)
            macro += QStringLiteral("efx_cut name=\"%1\" control=pause\nsequence_cursor down\n")
                         .arg(CardPath(i % 2 == 0 ? card_a : card_b));
        macro += QStringLiteral("sequence_cursor top\nview_show sequence\n");
        if (!m_peer.Play(WriteMacro("release_build.mcr", macro))) {
            road.failure = "the sequence could not be made";
            return road;
        }
        if (m_peer.Ask(("play " + WriteMacro("release_play.mcr", "sequence_play event=1\n")).toUtf8()) != "played") {
            road.failure = "the sequence did not start";
            return road;
        }
        for (int i = 0; i < m_samples; ++i) {
            const CARD& next = i % 2 == 0 ? card_a : card_b;
            const auto paused = [&](const QHash<QString, QString>& s) {
                return s.value("paused") == "1" && s.value("preview") == QLatin1String(next.name);
            };
            if (!AddSample(road, "release", i, paused, {X_SCREEN::key_alt}, X_SCREEN::key_return))
                return road;
        }
        m_peer.WaitFor([](const QHash<QString, QString>& s) { return s.value("playing") == "0"; });
        return road;
    }

    int Report(const std::vector<ROAD>& roads)
    {
        double load[3] = {0, 0, 0};
        getloadavg(load, 3);
        std::printf("Time to air on the program window: key press (XTest) to the first changed pixels of its area "
                    "on the screen (XGetImage), NTSC frame %.2f ms; load at the end %.2f %.2f %.2f\n",
                    frame_ms, load[0], load[1], load[2]);
        std::printf("The program window's area is %d x %d; a read of it took %.2f ms on average (the resolution of "
                    "the times)\n",
                    m_program.width(), m_program.height(), m_reads ? double(m_read_ns) / double(m_reads) / 1e6 : 0.0);
        std::printf("%-8s %8s %14s %9s   %s\n", "road", "median", "within 2", "worst",
                    "medians of the stages (ms): press to key event, to first paint, to the screen");
        bool met = true;
        for (const ROAD& road : roads) {
            if (!road.failure.isEmpty()) {
                std::printf("%-8s not measured: %s\n", road.name, road.failure.toUtf8().constData());
                met = false;
                continue;
            }
            std::vector<double> air, key, paint, screen;
            int within = 0;
            for (const SAMPLE& s : road.samples) {
                air.push_back(s.to_air_ms / frame_ms);
                within += s.to_air_ms <= 2 * frame_ms ? 1 : 0;
                if (s.to_key_ms >= 0)
                    key.push_back(s.to_key_ms);
                if (s.to_paint_ms >= 0) {
                    paint.push_back(s.to_paint_ms);
                    screen.push_back(s.to_air_ms - s.to_paint_ms);
                }
            }
            const double middle = median(air);
            const int size = int(road.samples.size());
            // The goal: a median within two frames and 27 of 30 (nine in ten) within two.
            const bool road_met = middle <= 2.0 && within * 10 >= size * 9;
            met = met && road_met;
            std::printf("%-8s %5.2f fr %8d of %-3d %6.2f fr   %.1f, %.1f, %.1f  %s\n", road.name, middle, within, size,
                        *std::max_element(air.begin(), air.end()), median(key), median(paint), median(screen),
                        road_met ? "goal met" : "GOAL MISSED");
            std::printf("         frames:");
            for (const double a : air)
                std::printf(" %.2f", a);
            std::printf("\n");
        }
        return met ? 0 : 1;
    }

    BENCH_FOLDERS m_folders;
    QProcess m_xvfb;
    QString m_name;
    PEER m_peer;
    X_SCREEN m_screen;
    QRect m_program;
    int m_samples = 30;
    // The reads of the screen while waiting for a change: their count and their time.
    int64_t m_reads = 0;
    int64_t m_read_ns = 0;

public:
    bool m_verbose = false;
};
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    if (argc > 1 && std::strcmp(argv[1], "--peer") == 0)
        return run_peer(argc, argv);
    int samples = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--samples") == 0)
            samples = std::max(1, std::atoi(argv[i + 1]));
    QCoreApplication application(argc, argv);
    TIME_TO_AIR run;
    for (int i = 1; i < argc; ++i)
        run.m_verbose = run.m_verbose || std::strcmp(argv[i], "--verbose") == 0;
    return run.Run(QCoreApplication::applicationFilePath(), samples);
}
