// The text bar's Graphic to Macro and Sequence to Macro buttons and its effect box, and the
// Text menu's Graphic Type rows, on a display with no window manager, worked with the real
// mouse: the program runs in a process of its own (browser_window_peer) that tells where the
// bar's buttons, the menus' rows and a question's buttons stand, and what they hold. Each
// button writes its commands into the macro window, asking first when the window holds text
// (Cancel changes nothing, No keeps the text, Yes empties it); the text, played by a new
// process without a display, gives the same picture (the Targa pictures do not differ by one
// dot, compare -metric AE) and the same events (the sequence files are the same bytes). The
// Graphic Type rows show their check where the effect box stands, and the box follows the
// rows. Text typed where a click put the cursor is learned with the place the click gave. On
// a fresh desk each recording button shows the macro window. The screens are kept in the
// build folder's test-output.
#include "peer_on_display.h"
#include "saved_pictures.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <algorithm>
#include <functional>
#include <vector>

namespace
{
// The bar's buttons and the Text menu's Graphic Type rows, by command.
constexpr int graphic_to_macro = 33237;
constexpr int sequence_to_macro = 1734;
// Still, Roll, Crawl and Reveal; the types they set, in the same order.
constexpr int type_rows[] = {33505, 33506, 33507, 33513};
constexpr int row_types[] = {17, 15, 16, 14};
const QString clear_question = QStringLiteral("Clear current Macro window before starting Macro recorder?");

// A title with one field in the preview window.
const QString title_macro = QStringLiteral(
    "view_show preview\n"
    "field box=(fbox 100 -100 -300 300) look=(look (face @white) (edge @black size=4.))"
    " font=(font \"Liberation Serif\" size=60.) horizontal=left string=\"Wide Title\" layer_name=\"Headline\" add=1\n");

class TextBarMacroDisplay : public PEER_ON_DISPLAY {
protected:
    void SetUp() override
    {
        PEER_ON_DISPLAY::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Wide enough for the whole text bar: on a narrower screen its last buttons wait
        // behind the bar's overflow button.
        StartDisplay(QStringLiteral("1920x1080"));
    }

    // The program with the macro; waits until it has played it and its windows are up.
    void StartWith(const QString& macro)
    {
        ASSERT_TRUE(StartPeer(QStringLiteral(BROWSER_WINDOW_PEER),
                              {"verbose", WriteMacro(QStringLiteral("start.mcr"), macro + "\nmessage \"built\"\n")}));
        ASSERT_TRUE(WaitForLog("built")) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
        ASSERT_EQ(OnDisplay("xdotool", {"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);
    }

    // A click of the real mouse there (a move to where the mouse already is would wait for
    // nothing that comes, so none is asked).
    int ClickAt(QPoint at)
    {
        QStringList words;
        if (Mouse() != at)
            words << "mousemove" << "--sync" << QString::number(at.x()) << QString::number(at.y());
        return OnDisplay(QStringLiteral("xdotool"), words << "click" << "1");
    }
    // Waits until the peer names the place, and clicks its middle.
    void ClickPlace(const QString& name)
    {
        QElapsedTimer guard;
        guard.start();
        QHash<QString, QRect> places = Places();
        while (!places.contains(name) && guard.elapsed() < 120000) {
            QThread::msleep(50);
            places = Places();
        }
        if (!places.contains(name))
            Screenshot(test_output_path(QStringLiteral("text_bar_no_%1.png").arg(name)));
        ASSERT_TRUE(places.contains(name))
            << qPrintable(name) << " is not shown; " << QStringList(places.keys()).join(u' ').toStdString();
        ASSERT_EQ(ClickAt(places.value(name).center()), 0);
    }
    // A button of the bar clicked once the bar lets it be clicked.
    void ClickBarButton(int command)
    {
        const QString id = QString::number(command);
        const auto enabled = [&id](const auto& s) { return s.value("enabled").split(u',').contains(id); };
        ASSERT_TRUE(enabled(WaitForState(enabled))) << command << " stays disabled";
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("bar_%1").arg(command)));
    }

    // The macro window's text, as the program holds it.
    QString MacroText()
    {
        const QString path = Dir() + QStringLiteral("/macro_window.txt");
        QFile::remove(path);
        if (Ask(("macro " + path).toUtf8()) != QLatin1String("written"))
            return QStringLiteral("<no macro window>");
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The question put when the macro window holds text, answered by a click on its button;
    // waits until the box is gone and the macro window holds `chars` letters when asked.
    void AnswerQuestion(const QString& button, const std::function<bool(int chars)>& done)
    {
        const auto asked = [](const auto& s) { return s.value("box") == clear_question; };
        const QHash<QString, QString> state = WaitForState(asked);
        if (!asked(state))
            Screenshot(test_output_path(QStringLiteral("text_bar_not_asked.png")));
        ASSERT_TRUE(asked(state)) << state.value("box").toStdString();
        Screenshot(test_output_path(QStringLiteral("text_bar_question.png")));
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("box_") + button));
        const auto answered = [&done](const auto& s) {
            return s.value("box").isEmpty() && done(s.value("macro_chars").toInt());
        };
        ASSERT_TRUE(answered(WaitForState(answered))) << State().value("macro_chars").toStdString();
    }

    // Hands the running program a macro through a second start, and waits until its last
    // line has run (it writes the message given).
    void HandOver(const QString& name, const QString& text, const QString& done)
    {
        const int before = int(Log().count(done));
        ExpectCleanExit(Start({WriteMacro(name, text + QStringLiteral("\nmessage \"%1\"\n").arg(done))}));
        ASSERT_TRUE(WaitForLog(done, before + 1)) << Log().toStdString();
    }
    // A new process without a display plays the text, then the lines after it, and ends.
    void PlayInNewProcess(const QString& name, const QString& text, const QString& after)
    {
        QProcessEnvironment env = m_env;
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString macro = text + QStringLiteral("\n") + after + QStringLiteral("\nshutdown\n");
        ExpectCleanExit(Start({WriteMacro(name, macro)}));
        m_env = env;
    }
    void StopPeer()
    {
        ASSERT_EQ(::kill(pid_t(m_peer->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(m_peer.get()), std::optional<int>(0)) << Log().toStdString();
    }

    // The Text menu's Graphic Type submenu opened with the mouse; waits until its four rows
    // are shown.
    void OpenGraphicTypeRows()
    {
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("menu_Text")));
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("sub_Graphic_Type")));
        QElapsedTimer guard;
        guard.start();
        const auto shown = [](const QHash<QString, QRect>& places) {
            for (const int row : type_rows)
                if (!places.contains(QStringLiteral("row_%1").arg(row)))
                    return false;
            return true;
        };
        while (!shown(Places()) && guard.elapsed() < 120000)
            QThread::msleep(50);
        ASSERT_TRUE(shown(Places())) << QStringList(Places().keys()).join(u' ').toStdString();
    }
    // The row of the open Graphic Type rows whose check column the screen shows with a dark
    // mark (0 when none or more than one does); the screen kept as `name`. The column is
    // the row's left end, inside the menu's frame: an unchecked row shows an empty light box.
    int CheckedRowOnScreen(const QString& name)
    {
        const QHash<QString, QRect> places = Places();
        const QString path = test_output_path(name);
        if (!Screenshot(path))
            return 0;
        const QImage screen(path);
        int found = 0;
        for (const int row : type_rows) {
            const QRect place = places.value(QStringLiteral("row_%1").arg(row));
            const QImage column =
                screen.copy(place.x() + 2, place.y() + 2, std::min(place.width() - 2, 24), place.height() - 4);
            int dark = 0;
            for (int y = 0; y < column.height(); ++y)
                for (int x = 0; x < column.width(); ++x)
                    dark += qGray(column.pixel(x, y)) < 96 ? 1 : 0;
            if (dark >= 6)
                found = found ? -1 : row;
        }
        return std::max(found, 0);
    }
    // Grabs the screen until it shows the check at the row (a menu just opened may not be
    // painted yet); the row last seen checked.
    int WaitForCheckedRowOnScreen(int row, const QString& name)
    {
        QElapsedTimer guard;
        guard.start();
        int checked = CheckedRowOnScreen(name);
        while (checked != row && guard.elapsed() < 120000) {
            QThread::msleep(50);
            checked = CheckedRowOnScreen(name);
        }
        return checked;
    }
    // Escape until no menu is open, each press waited for (it closes the innermost).
    void CloseMenus()
    {
        for (int open = State().value("menus").toInt(); open > 0; open = State().value("menus").toInt()) {
            ASSERT_EQ(OnDisplay("xdotool", {"key", "Escape"}), 0);
            const auto fewer = [open](const auto& s) { return s.value("menus").toInt() < open; };
            ASSERT_TRUE(fewer(WaitForState(fewer))) << open << " menus stay open";
        }
    }

    static int DifferentDots(const QString& a, const QString& b)
    {
        QProcess compare;
        pin_tool_locale(compare);
        compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), a, b,
                                                  QStringLiteral("null:")});
        if (!compare.waitForFinished(120000))
            return -1;
        bool number = false;
        const int dots = QString::fromLatin1(compare.readAllStandardError()).trimmed().toInt(&number);
        return number ? dots : -1;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(TextBarMacroDisplay, GraphicAndSequenceToMacroAskWhenTheWindowHoldsTextAndPlayBackTheSame)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(
        QStringLiteral("file_open \"%1\"\nview_show sequence\nefx_cut\nsequence_cursor down\nefx_cut control=pause\n")
            .arg(SamplePath(QStringLiteral("sequence_new.seq"))) +
        title_macro + QStringLiteral("clear macro\n")));
    ASSERT_EQ(State().value("sequence_events"), "2") << Log().toStdString();
    ASSERT_LE(State().value("macro_chars").toInt(), 0);

    // An empty macro window: nothing is asked.
    ASSERT_NO_FATAL_FAILURE(ClickBarButton(graphic_to_macro));
    const auto written = [](const auto& s) { return s.value("macro_chars").toInt() > 0; };
    ASSERT_TRUE(written(WaitForState(written))) << Log().toStdString();
    EXPECT_EQ(State().value("box"), "");
    Screenshot(test_output_path(QStringLiteral("text_bar_graphic_to_macro.png")));
    const QString graphic_text = MacroText();
    EXPECT_TRUE(graphic_text.contains(QStringLiteral("layer_name=Headline"))) << graphic_text.toStdString();
    const int size = int(graphic_text.size());

    // With text the question comes: Cancel changes nothing, No keeps the text and writes
    // after it, Yes empties the window first.
    const struct {
        const char* button;
        std::function<bool(int chars)> done;
        std::function<bool(const QString&)> expected;
    } answers[] = {
        {"Cancel", [size](int chars) { return chars == size; },
         [&](const QString& text) { return text == graphic_text; }},
        {"No", [size](int chars) { return chars > size; },
         [&](const QString& text) { return text.size() > size && text.startsWith(graphic_text); }},
        {"Yes", [size](int chars) { return chars == size; }, [&](const QString& text) { return text == graphic_text; }},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.button);
        ASSERT_NO_FATAL_FAILURE(ClickBarButton(graphic_to_macro));
        ASSERT_NO_FATAL_FAILURE(AnswerQuestion(QString::fromLatin1(a.button), a.done));
        const QString text = MacroText();
        EXPECT_TRUE(a.expected(text)) << text.toStdString();
    }

    // Sequence to Macro: Cancel changes nothing; Yes writes the sequence in place of the
    // graphic's text.
    ASSERT_NO_FATAL_FAILURE(ClickBarButton(sequence_to_macro));
    ASSERT_NO_FATAL_FAILURE(AnswerQuestion(QStringLiteral("Cancel"), [size](int chars) { return chars == size; }));
    EXPECT_EQ(MacroText().toStdString(), graphic_text.toStdString());
    ASSERT_NO_FATAL_FAILURE(ClickBarButton(sequence_to_macro));
    ASSERT_NO_FATAL_FAILURE(AnswerQuestion(QStringLiteral("Yes"), [](int chars) { return chars > 0; }));
    Screenshot(test_output_path(QStringLiteral("text_bar_sequence_to_macro.png")));
    const QString sequence_text = MacroText();
    EXPECT_TRUE(sequence_text.startsWith(QStringLiteral("clear sequence"))) << sequence_text.toStdString();
    EXPECT_EQ(sequence_text.count(QStringLiteral("efx_cut")), 2) << sequence_text.toStdString();

    // What the program holds, saved; the peer ended.
    const QString original_picture = Dir() + QStringLiteral("/original.tga");
    const QString original_sequence = Dir() + QStringLiteral("/original.seq");
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("save.mcr"),
                                     QStringLiteral("view_show preview\nfile_save_as \"%1\"\n"
                                                    "view_show sequence\nfile_save_as \"%2\"")
                                         .arg(original_picture, original_sequence),
                                     QStringLiteral("saved the originals")));
    ASSERT_NO_FATAL_FAILURE(StopPeer());
    ASSERT_TRUE(QFileInfo::exists(original_picture) && QFileInfo::exists(original_sequence)) << Log().toStdString();

    // New processes play the texts to the same picture and the same events.
    const QString replayed_picture = Dir() + QStringLiteral("/replayed.tga");
    ASSERT_NO_FATAL_FAILURE(PlayInNewProcess(QStringLiteral("replay_graphic.mcr"),
                                             QStringLiteral("view_show preview\n") + graphic_text,
                                             QStringLiteral("file_save_as \"%1\"").arg(replayed_picture)));
    ASSERT_TRUE(QFileInfo::exists(replayed_picture)) << Log().toStdString();
    EXPECT_EQ(DifferentDots(original_picture, replayed_picture), 0) << graphic_text.toStdString();
    const QString replayed_sequence = Dir() + QStringLiteral("/replayed.seq");
    ASSERT_NO_FATAL_FAILURE(
        PlayInNewProcess(QStringLiteral("replay_sequence.mcr"), sequence_text,
                         QStringLiteral("view_show sequence\nfile_save_as \"%1\"").arg(replayed_sequence)));
    ASSERT_TRUE(QFileInfo::exists(replayed_sequence)) << Log().toStdString();
    EXPECT_EQ(Bytes(original_sequence), Bytes(replayed_sequence)) << sequence_text.toStdString();
}
// Text typed where a click put the cursor, in the free space of an empty graphic or right
// of a short row, and learned by Graphic to Macro: the text holds the place the click gave
// (an indent), and played by a new process it gives the same picture, dot for dot.
struct TYPED_AT_A_CLICK {
    const char* name;
    const char* title;   // the title's lines before the click
    double x, y;         // the click, in world units
};
const TYPED_AT_A_CLICK typed_at_a_click[] = {
    {"free_space_of_an_empty_graphic", "", 120, -60},
    // "AB" stands at the left of the box, its baseline about 54 under the box's top (100);
    // the cursor at its end, as after typing (the field itself not selected: a click in a
    // selected field's box would take hold of the box).
    {"right_of_a_short_row",
     "@root = root\nfield box=(fbox 100 -100 -300 300) look=(look (face @white) (edge @black size=4.))"
     " font=(font \"Liberation Serif\" size=60.) horizontal=left string=\"AB\" add=1\ntext_cursor end\n",
     150, 70},
};

class TextTypedAtAClick : public TextBarMacroDisplay, public testing::WithParamInterface<TYPED_AT_A_CLICK> {};

TEST_P(TextTypedAtAClick, LearnedByGraphicToMacroPlaysBackToTheSamePicture)
{
    const TYPED_AT_A_CLICK& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWith(QStringLiteral("view_show preview\n") + QString::fromUtf8(c.title)));
    const QPoint click = GraphicPointOnScreen(c.x, c.y);
    ASSERT_NE(click, QPoint(-1, -1));
    ASSERT_EQ(ClickAt(click), 0);
    ASSERT_EQ(OnDisplay("xdotool", {"type", "--delay", "40", "XY"}), 0);
    const auto typed = [](const auto& s) { return s.value("fields").contains(QStringLiteral(">XY")); };
    const QHash<QString, QString> state = WaitForState(typed);
    const QString shot = test_output_path(QStringLiteral("typed_at_a_click_%1.png").arg(QString::fromLatin1(c.name)));
    Screenshot(shot);
    ASSERT_TRUE(typed(state)) << state.value("fields").toStdString() << "; see " << shot.toStdString();

    ASSERT_NO_FATAL_FAILURE(ClickBarButton(graphic_to_macro));
    const auto written = [](const auto& s) { return s.value("macro_chars").toInt() > 0; };
    ASSERT_TRUE(written(WaitForState(written))) << Log().toStdString();
    const QString learned = MacroText();
    const QString original = Dir() + QStringLiteral("/original.tga");
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("save.mcr"),
                                     QStringLiteral("view_show preview\nfile_save_as \"%1\"").arg(original),
                                     QStringLiteral("saved the original")));
    ASSERT_NO_FATAL_FAILURE(StopPeer());
    ASSERT_TRUE(QFileInfo::exists(original)) << Log().toStdString();

    const QString replayed = Dir() + QStringLiteral("/replayed.tga");
    ASSERT_NO_FATAL_FAILURE(PlayInNewProcess(QStringLiteral("replay.mcr"), QStringLiteral("view_show preview\n") + learned,
                                             QStringLiteral("file_save_as \"%1\"").arg(replayed)));
    ASSERT_TRUE(QFileInfo::exists(replayed)) << Log().toStdString();
    EXPECT_EQ(DifferentDots(original, replayed), 0) << learned.toStdString();
}
INSTANTIATE_TEST_SUITE_P(Clicks, TextTypedAtAClick, testing::ValuesIn(typed_at_a_click),
                         [](const auto& info) { return std::string(info.param.name); });

// On a fresh desk, whose macro window was never shown: Rec Macro, Graphic to Macro and
// Sequence to Macro show the macro window they write into, where the layouts put it while
// recording (the screen changes where it stands), and the keyboard stays where it was.
struct RECORDING_BUTTON {
    const char* name;
    int command;
    bool sequence;   // the desk has a sequence of events to write
};
const RECORDING_BUTTON recording_buttons[] = {
    {"rec_macro", 32801, false},
    {"graphic_to_macro", graphic_to_macro, false},
    {"sequence_to_macro", sequence_to_macro, true},
};

class RecordingShowsTheMacroWindow : public TextBarMacroDisplay,
                                     public testing::WithParamInterface<RECORDING_BUTTON> {};

TEST_P(RecordingShowsTheMacroWindow, OnAFreshDesk)
{
    const RECORDING_BUTTON& b = GetParam();
    const QString sequence =
        QStringLiteral("file_open \"%1\"\nview_show sequence\nefx_cut\nsequence_cursor down\nefx_cut control=pause\n")
            .arg(SamplePath(QStringLiteral("sequence_new.seq")));
    ASSERT_NO_FATAL_FAILURE(StartWith((b.sequence ? sequence : QString()) + title_macro));
    const QHash<QString, QString> before = State();
    ASSERT_EQ(before.value("macro_window"), "") << "the macro window is shown at the start";
    const QString before_path = test_output_path(QStringLiteral("recording_%1_before.png").arg(QString::fromLatin1(b.name)));
    ASSERT_TRUE(Screenshot(before_path));

    ASSERT_NO_FATAL_FAILURE(ClickBarButton(b.command));
    const auto shown = [](const auto& s) { return !s.value("macro_window").isEmpty(); };
    const QHash<QString, QString> after = WaitForState(shown);
    ASSERT_TRUE(shown(after)) << "no macro window came up\n" << Log().toStdString();
    if (b.command == 32801)
        EXPECT_EQ(after.value("recording"), "1");
    else
        EXPECT_GT(after.value("macro_chars").toInt(), 0);
    EXPECT_EQ(after.value("keyboard_view"), before.value("keyboard_view"));

    // The window is on the screen: a good part of the dots where it stands have changed
    // (not all: it may come over a window of the same white).
    const QStringList place = after.value("macro_window").split(u' ');
    ASSERT_EQ(place.size(), 4);
    const QRect window(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
    const QImage old_screen(before_path);
    const QString after_path = test_output_path(QStringLiteral("recording_%1_after.png").arg(QString::fromLatin1(b.name)));
    QElapsedTimer drawn;
    drawn.start();
    int changed = 0;
    int all = 0;
    do {
        ASSERT_TRUE(Screenshot(after_path));
        const QImage screen(after_path);
        changed = all = 0;
        const QRect inside = window & screen.rect();
        for (int y = inside.top(); y <= inside.bottom(); y += 2)
            for (int x = inside.left(); x <= inside.right(); x += 2, ++all)
                changed += screen.pixel(x, y) != old_screen.pixel(x, y) ? 1 : 0;
    } while (changed * 4 < all && drawn.elapsed() < 120000);
    EXPECT_GE(changed * 4, all) << "the macro window is not on the screen; see " << after_path.toStdString();
    ASSERT_NO_FATAL_FAILURE(StopPeer());
}
INSTANTIATE_TEST_SUITE_P(Buttons, RecordingShowsTheMacroWindow, testing::ValuesIn(recording_buttons),
                         [](const auto& info) { return std::string(info.param.name); });

// The effect box sets the graphic's type and the Graphic Type rows show their check there on
// the screen; a row chosen sets the type and the box shows it.
TEST_F(TextBarMacroDisplay, GraphicTypeChecksFollowTheEffectBoxAndTheBoxFollowsTheRows)
{
    ASSERT_NO_FATAL_FAILURE(StartWith(title_macro));
    const auto type_is = [](int index) {
        return [index](const QHash<QString, QString>& s) {
            const QString type = QString::number(row_types[index]);
            return s.value("graphic_type") == type && s.value("bar_type") == type &&
                   s.value("type_checked") == QString::number(type_rows[index]);
        };
    };
    // The type, the box's and the checked row, for a failure's message.
    const auto shown = [](const QHash<QString, QString>& s) {
        return (s.value("graphic_type") + u' ' + s.value("bar_type") + u' ' + s.value("type_checked")).toStdString();
    };
    const auto still = type_is(0);
    QHash<QString, QString> state = WaitForState(still);
    ASSERT_TRUE(still(state)) << shown(state);

    // Roll, then Reveal from the box's list: the type, the box and the row's check follow.
    for (const int index : {1, 3}) {
        SCOPED_TRACE(type_rows[index]);
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("graphic_type")));
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("graphic_type_%1").arg(row_types[index])));
        state = WaitForState(type_is(index));
        EXPECT_TRUE(type_is(index)(state)) << shown(state);
        ASSERT_NO_FATAL_FAILURE(OpenGraphicTypeRows());
        const QString screen = QStringLiteral("graphic_type_rows_%1.png").arg(type_rows[index]);
        EXPECT_EQ(WaitForCheckedRowOnScreen(type_rows[index], screen), type_rows[index]);
        ASSERT_NO_FATAL_FAILURE(CloseMenus());
    }

    // Crawl, then Still from the rows: the box shows them.
    for (const int index : {2, 0}) {
        SCOPED_TRACE(type_rows[index]);
        ASSERT_NO_FATAL_FAILURE(OpenGraphicTypeRows());
        ASSERT_NO_FATAL_FAILURE(ClickPlace(QStringLiteral("row_%1").arg(type_rows[index])));
        state = WaitForState(type_is(index));
        EXPECT_TRUE(type_is(index)(state)) << shown(state);
        ASSERT_NO_FATAL_FAILURE(CloseMenus());
        Screenshot(test_output_path(QStringLiteral("graphic_type_box_%1.png").arg(type_rows[index])));
        ASSERT_NO_FATAL_FAILURE(OpenGraphicTypeRows());
        const QString screen = QStringLiteral("graphic_type_rows_%1.png").arg(type_rows[index]);
        EXPECT_EQ(WaitForCheckedRowOnScreen(type_rows[index], screen), type_rows[index]);
        ASSERT_NO_FATAL_FAILURE(CloseMenus());
    }
    ASSERT_NO_FATAL_FAILURE(StopPeer());
}
} // namespace
