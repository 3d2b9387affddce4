// The macro-file suite: the files under tests/klang/macros play headless through the
// macro player, driven from a Qt event loop the way the idle loop drives it (idle passes
// ask macro_player_idle, the step message is a posted call of macro_tick). Each file
// leaves its results in global variables. Every file is played as written (UTF-8, LF),
// as UTF-16 with a byte-order mark and CRLF line ends, and as Windows-1252 with CR line
// ends; the results must not differ.
#include "core/errors.h"
#include "klang/call_args.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/remote_caller.h"
#include "klang/user_commands.h"
#include "platform/codepage.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace
{
enum class ENCODING { utf8_lf, utf16_crlf, cp1252_cr };

QByteArray encode(QString text, ENCODING encoding)
{
    switch (encoding) {
    case ENCODING::utf8_lf: return text.toUtf8();
    case ENCODING::utf16_crlf: {
        text.replace(u'\n', QStringLiteral("\r\n"));
        QByteArray bytes("\xFF\xFE", 2);
        for (QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes;
    }
    case ENCODING::cp1252_cr: text.replace(u'\n', u'\r'); return unicode_to_cp1252(text);
    }
    return {};
}

const char* encoding_name(ENCODING encoding)
{
    switch (encoding) {
    case ENCODING::utf8_lf: return "Utf8Lf";
    case ENCODING::utf16_crlf: return "Utf16BomCrLf";
    case ENCODING::cp1252_cr: return "Windows1252Cr";
    }
    return "";
}

QStringList g_messages;     // message boxes and status lines, in order
int g_ticks = 0;            // step messages handled
bool g_step_posted = false;

class MacroSuiteTest : public ::testing::TestWithParam<ENCODING> {
protected:
    void SetUp() override
    {
        g_messages.clear();
        g_ticks = 0;
        g_step_posted = false;

        ktest::install_language_runtime([](const QString& text, int) { g_messages << text; },
                                        [](const QString& text) { g_messages << text; });
        install_user_command_hooks();
        install_macro_player();
        start_command_language();

        MACRO_PLAYER_HOST host;
        host.post_step_message = [] {
            g_step_posted = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    g_step_posted = false;
                    ++g_ticks;
                    macro_tick();
                },
                Qt::QueuedConnection);
        };
        host.status_text = [](const QString& text) { g_messages << text; };
        host.report_exception = [](const QString& text, int) { g_messages << text; };
        set_macro_player_host(host);

        // The suite, converted, in a macro folder of its own.
        const QString source = ktest::test_data_folder(QStringLiteral("macros"));
        ASSERT_FALSE(source.isEmpty()) << "tests/klang/macros not found";
        ASSERT_TRUE(folder.isValid());
        const QStringList names = QDir(source).entryList({QStringLiteral("*.mcr")}, QDir::Files);
        ASSERT_FALSE(names.isEmpty());
        for (const QString& name : names) {
            QFile in(QDir(source).filePath(name));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(in.readAll());
            QFile out(folder.filePath(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(encode(text, GetParam()));
        }
        add_macro_folder(folder.path());
    }
    void TearDown() override
    {
        clear_added_macro_folders();
        set_macro_player_host({});
        ktest::reset_language_state();
        free_global_symbols();
        stop_command_language();
    }

    // Starts the macro and drives the player until no program runs (or the timeout): on
    // each idle pass (a 1 ms timer) the loop asks macro_player_idle, which posts the step
    // message when a step is due. on_pass runs after every idle pass. The ticks taken are
    // left in g_ticks. False when the macro was not started or did not finish in time.
    bool Play(const QString& name, int timeout_ms = 60000, const std::function<void()>& on_pass = {})
    {
        free_global_symbols();
        g_ticks = 0;
        if (!play_macro_file(name))
            return false;
        QEventLoop loop;
        bool finished = false;
        QTimer idle;
        idle.setInterval(1);
        QObject::connect(&idle, &QTimer::timeout, [&] {
            if (!g_step_posted)
                macro_player_idle(true);
            if (on_pass)
                on_pass();
            if (!g_step_posted && current_kframe() == bottom_kframe() && macro_player_poll() == 0) {
                finished = true;
                loop.quit();
            }
        });
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        idle.start();
        loop.exec();
        return finished;
    }

    // A global variable's value as UTF-8 text, or "<unset>".
    static std::string Global(const char* name)
    {
        KSYM* symbol = find_symbol(QString::fromUtf8(name), KSCOPE_GLOBAL);
        if (!symbol)
            return "<unset>";
        VAR* value = symbol_value(symbol);
        return value ? k_text(value->value).toStdString() : "<no value>";
    }

    QTemporaryDir folder{test_root_dir() + QStringLiteral("/suite-XXXXXX")};
};

struct RESULT_CASE {
    const char* variable;
    const char* value;
};

TEST_P(MacroSuiteTest, UserCommandsTakeParametersDefaultsAndChoices)
{
    ASSERT_TRUE(Play(QStringLiteral("user_params"))) << qPrintable(g_messages.join(u'\n'));
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join(u'\n'));
    const RESULT_CASE cases[] = {
        {"$r_given", "222"},          // every argument given
        {"$r_defaults", "111"},       // every parameter from its default
        {"$r_keyword", "22"},         // c by keyword, the positional fills a
        {"$r_choice", "fast"},             // a keyword of the choice list
        {"$r_choice_default", "medium"},   // the default keyword
        {"$r_prefix", "slow"},             // a unique prefix stands for its keyword
        {"$r_text", "\xC2\xA1Hola Zo\xC3\xAB!"},   // text beyond ASCII survives every encoding
    };
    for (const RESULT_CASE& c : cases)
        EXPECT_EQ(Global(c.variable), c.value) << c.variable;
}

TEST_P(MacroSuiteTest, RecursionKeepsSeparateLocals)
{
    ASSERT_TRUE(Play(QStringLiteral("recursion"))) << qPrintable(g_messages.join(u'\n'));
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join(u'\n'));
    EXPECT_EQ(Global("$r_fact"), "720");
    // Each level still sees its own $keep after the deeper calls returned.
    EXPECT_EQ(Global("$r_trace"), "1 2 3 4 5 6");
}

TEST_P(MacroSuiteTest, BranchesOnlyProgramFinishesInOneStep)
{
    // A program of one statement: starting, one step and ending.
    ASSERT_TRUE(Play(QStringLiteral("one_statement"))) << qPrintable(g_messages.join(u'\n'));
    const int one_step = g_ticks;
    EXPECT_EQ(Global("$r_one"), "1");
    // A test and then nothing but branches and labels costs the same: one step.
    ASSERT_TRUE(Play(QStringLiteral("branches_only"))) << qPrintable(g_messages.join(u'\n'));
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join(u'\n'));
    EXPECT_EQ(g_ticks, one_step);
    EXPECT_EQ(Global("$never"), "<unset>");
    // Three plain statements are three steps.
    ASSERT_TRUE(Play(QStringLiteral("straight"))) << qPrintable(g_messages.join(u'\n'));
    EXPECT_EQ(g_ticks, one_step + 2);
    EXPECT_EQ(Global("$r_third"), "3");
}

TEST_P(MacroSuiteTest, UnknownNameIsReportedAndStopsTheMacro)
{
    ASSERT_TRUE(Play(QStringLiteral("unknown_name")));
    ASSERT_FALSE(g_messages.isEmpty());
    EXPECT_TRUE(g_messages.join(u'\n').contains(QStringLiteral("Command 'no_such_macro_anywhere' not found")))
        << qPrintable(g_messages.join(u'\n'));
    EXPECT_EQ(Global("$r_before"), "1");
    EXPECT_EQ(Global("$r_after"), "") << "declared, never reached";
    EXPECT_EQ(current_kframe(), bottom_kframe());
    EXPECT_EQ(kframe_depth(), 0);
}

TEST_P(MacroSuiteTest, WaitParksTheFrameWhileTheEventLoopRuns)
{
    // The wait runs on a clock of the test's: it ends when the test moves the clock on,
    // however long the machine takes to get there.
    int64_t now = 1000000;
    MACRO_PLAYER_HOST host = macro_player_host();
    host.now_ms = [&now] { return now; };
    set_macro_player_host(host);

    int parked_passes = 0;
    int longest_left = 0;
    bool seen_before_without_after = false;
    bool timer_fired_while_parked = false;
    QTimer other;   // some other work of the application, started once the frame is parked
    other.setSingleShot(true);
    QObject::connect(&other, &QTimer::timeout, [&] { timer_fired_while_parked = current_kframe()->state == PS_WAIT; });

    ASSERT_TRUE(Play(QStringLiteral("waits"), 60000, [&] {
        if (current_kframe()->state != PS_WAIT)
            return;
        if (++parked_passes == 1)
            other.start(0);
        longest_left = std::max(longest_left, macro_player_poll());
        if (Global("$r_before") == "1" && Global("$r_after").empty())
            seen_before_without_after = true;
        // Many idle passes later, and once the other work has run, the wait is over.
        if (parked_passes >= 20 && timer_fired_while_parked)
            now += 300;
    })) << qPrintable(g_messages.join(u'\n'));
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join(u'\n'));
    // The frame stayed parked across the idle passes, the poll telling how long is left.
    EXPECT_GE(parked_passes, 20);
    EXPECT_EQ(longest_left, 300);
    EXPECT_TRUE(seen_before_without_after);
    EXPECT_TRUE(timer_fired_while_parked);
    EXPECT_EQ(Global("$r_after"), "2");
}

TEST_P(MacroSuiteTest, MacroFilesCallEachOtherByName)
{
    ASSERT_TRUE(Play(QStringLiteral("calls_file"))) << qPrintable(g_messages.join(u'\n'));
    EXPECT_TRUE(g_messages.isEmpty()) << qPrintable(g_messages.join(u'\n'));
    EXPECT_EQ(Global("$r_twice"), "42");
    EXPECT_EQ(Global("$r_nested"), "20");
}

TEST_P(MacroSuiteTest, RemoteTextRunsOnlyPlainNamesFromTheMacroFolders)
{
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("twice.mcr")), folder.filePath(QStringLiteral("sub/twice.mcr"))));

    QString error;
    const QString caller = QStringLiteral("the automation link (a test's peer)");
    const KVAL* result = execute_remote_text(QStringLiteral("twice 8"), caller, error);
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(k_text(*result).toStdString(), "16");
    EXPECT_EQ(current_kframe(), bottom_kframe());

    // A path below the macro folder: local text may name it, remote text may not.
    EXPECT_EQ(k_text(*execute_command_text(QStringLiteral("sub\\twice 4"))).toStdString(), "8");
    execute_remote_text(QStringLiteral("sub\\twice 4"), caller, error);
    EXPECT_TRUE(error.contains(QStringLiteral("Command 'sub\\twice' not found"))) << qPrintable(error);
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_P(MacroSuiteTest, MissingMacroIsNotStarted)
{
    EXPECT_EQ(play_macro_file(QStringLiteral("not_in_the_suite")), 0);
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

INSTANTIATE_TEST_SUITE_P(Encodings, MacroSuiteTest,
                         ::testing::Values(ENCODING::utf8_lf, ENCODING::utf16_crlf, ENCODING::cp1252_cr),
                         [](const ::testing::TestParamInfo<ENCODING>& info) { return encoding_name(info.param); });
} // namespace
