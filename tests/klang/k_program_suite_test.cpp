// The K-program conformance suite: every program under tests/klang/k_programs, and every
// program of builtin_cases.h written out as a macro file, runs headless twice: called by
// name from command text (execute_command_text) and played by the macro player from a Qt
// event loop the way the idle loop drives it. After each run `@returnval` must hold the
// value the program expects, or the run must fail with the expected message.
//
// A program file states what it expects in its first line:
//   # returnval: <INT|DOUBLE|STRING|OBJ> <the value's text>
//   # error: <a part of the message>
#include "builtin_cases.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "core/world_coords.h"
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
#include "klang/object_text.h"
#include "klang/pgm.h"
#include "klang/sysvar.h"
#include "klang/user_commands.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace
{
// What a program must leave: a value of a type, or a fault whose message holds the text.
struct EXPECTED {
    int type = builtin_case_error;
    QString value;
};

// The expectation line at the head of a program file; false when there is none.
bool parse_expectation(const QString& text, EXPECTED& expected)
{
    static const QRegularExpression value_line(QStringLiteral("^# returnval: (INT|DOUBLE|STRING|OBJ) ?(.*)$"));
    static const QRegularExpression error_line(QStringLiteral("^# error: (.+)$"));
    const QString first = text.section(u'\n', 0, 0).trimmed();
    if (const auto match = value_line.match(first); match.hasMatch()) {
        const QString type = match.captured(1);
        expected.type = type == u"INT" ? int(KT::INT)
                        : type == u"DOUBLE" ? int(KT::DOUBLE)
                        : type == u"STRING" ? int(KT::STRING)
                                            : int(KT::OBJ);
        expected.value = match.captured(2);
        return true;
    }
    if (const auto match = error_line.match(first); match.hasMatch()) {
        expected.type = builtin_case_error;
        expected.value = match.captured(1);
        return true;
    }
    return false;
}

// One program of the suite: the name it is called by, and what it must leave.
struct PROGRAM {
    QString name;
    QString text;
    EXPECTED expected;
};

enum class RUN { command_text, macro_player };

const char* run_name(RUN run)
{
    return run == RUN::command_text ? "CommandText" : "MacroPlayer";
}

// What a run left: @returnval's type and text, or builtin_case_error and the message.
struct OUTCOME {
    int type = builtin_case_error;
    QString value;
    double real = 0;
};

QStringList g_reports;   // messages, status lines and reported exceptions, in order
bool g_step_posted = false;

OUTCOME returnval()
{
    KVAL cell;
    get_sysvar_into(u"@returnval", cell);
    OUTCOME outcome;
    outcome.type = cell.type;
    outcome.value = k_text(cell);
    if (cell.type == KT::DOUBLE)
        outcome.real = k_real(cell);
    return outcome;
}

class KProgramSuiteTest : public ::testing::TestWithParam<RUN> {
protected:
    void SetUp() override
    {
        g_reports.clear();
        g_step_posted = false;
        set_default_world(720, 486, 640.0, 480.0);

        ktest::install_language_runtime([](const QString& text, int) { g_reports << text; },
                                        [](const QString& text) { g_reports << text; });
        install_user_command_hooks();
        install_object_text_hooks();
        install_declaration_action_hook();
        install_macro_player();
        start_command_language();

        MACRO_PLAYER_HOST host;
        host.post_step_message = [] {
            g_step_posted = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    g_step_posted = false;
                    macro_tick();
                },
                Qt::QueuedConnection);
        };
        host.status_text = [](const QString& text) { g_reports << text; };
        host.report_exception = [](const QString& text, int) { g_reports << text; };
        set_macro_player_host(host);

        ASSERT_TRUE(folder.isValid());
        s_folder = folder.path();
        MACRO_FILE_HOOKS files;
        files.macro_folder = [] { return s_folder; };
        set_macro_file_hooks(files);
    }
    void TearDown() override
    {
        // The programs seed the generator and pick colour spaces.
        ktest::reset_language_values();
        set_macro_file_hooks({});
        set_macro_player_host({});
        ktest::reset_language_state();
        free_user_commands();
        free_global_symbols();
        free_temporary_symbols();
        stop_command_language();
        KOBJ::FreeTempList();
    }

    // Copies the suite's files into the macro folder and returns its programs.
    std::vector<PROGRAM> SuitePrograms()
    {
        std::vector<PROGRAM> programs;
        const QString source = ktest::test_data_folder(QStringLiteral("k_programs"));
        EXPECT_FALSE(source.isEmpty()) << "tests/klang/k_programs not found";
        for (const QString& name : QDir(source).entryList(QDir::Files, QDir::Name)) {
            QFile in(QDir(source).filePath(name));
            EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << qPrintable(name);
            const QByteArray bytes = in.readAll();
            Write(name, bytes);
            if (!name.endsWith(QStringLiteral(".mcr")))
                continue;
            PROGRAM program{QFileInfo(name).completeBaseName(), QString::fromUtf8(bytes), {}};
            // Command text calls a built-in command before a macro file of its name.
            EXPECT_EQ(command_index()->Find(program.name, 0), nullptr) << qPrintable(name) << " is a command's name";
            EXPECT_TRUE(parse_expectation(program.text, program.expected))
                << qPrintable(name) << ": no expectation line";
            programs.push_back(program);
        }
        return programs;
    }

    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile out(folder.filePath(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Runs the program of the macro folder by its name the way the test is set up for.
    OUTCOME Run(const QString& name)
    {
        g_reports.clear();
        free_global_symbols();
        if (GetParam() == RUN::command_text) {
            try {
                execute_command_text(name);
            } catch (const DIVUD_EXCEPTION& e) {
                error_unwind(0);
                kframe_pop_to(bottom_kframe());
                return {builtin_case_error, e.Text()};
            }
            return returnval();
        }
        if (!play_macro_file(name))
            return {builtin_case_error, QStringLiteral("not started: ") + g_reports.join(u'\n')};
        QEventLoop loop;
        bool finished = false;
        QTimer idle;
        idle.setInterval(1);
        QObject::connect(&idle, &QTimer::timeout, [&] {
            if (!g_step_posted)
                macro_player_idle(true);
            if (!g_step_posted && current_kframe() == bottom_kframe() && macro_player_poll() == 0) {
                finished = true;
                loop.quit();
            }
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);   // only a guard against a hang
        idle.start();
        loop.exec();
        if (!finished)
            return {builtin_case_error, QStringLiteral("did not finish")};
        if (!g_reports.isEmpty())
            return {builtin_case_error, g_reports.join(u'\n')};
        return returnval();
    }

    static void Check(const OUTCOME& outcome, const EXPECTED& expected)
    {
        if (expected.type == builtin_case_error) {
            EXPECT_EQ(outcome.type, builtin_case_error) << "value " << qPrintable(outcome.value);
            EXPECT_TRUE(outcome.value.contains(expected.value)) << qPrintable(outcome.value);
            return;
        }
        EXPECT_EQ(outcome.type, expected.type) << qPrintable(outcome.value);
        if (expected.type == KT::DOUBLE)
            EXPECT_DOUBLE_EQ(outcome.real, expected.value.toDouble()) << qPrintable(outcome.value);
        else
            EXPECT_EQ(outcome.value, expected.value);
    }

    QTemporaryDir folder{test_root_dir() + QStringLiteral("/k-programs-XXXXXX")};
    static QString s_folder;
};
QString KProgramSuiteTest::s_folder;

TEST_P(KProgramSuiteTest, ProgramFilesLeaveTheirReturnValue)
{
    const std::vector<PROGRAM> programs = SuitePrograms();
    ASSERT_FALSE(programs.empty());
    for (const PROGRAM& program : programs) {
        SCOPED_TRACE(qPrintable(program.name));
        Check(Run(program.name), program.expected);
        EXPECT_EQ(current_kframe(), bottom_kframe());
    }
}

TEST_P(KProgramSuiteTest, BuiltInFunctionProgramsFromMacroFiles)
{
    std::vector<PROGRAM> programs;
    int n = 0;
    for (const BUILTIN_CASE& c : builtin_value_cases)
        programs.push_back({QStringLiteral("builtin_value_%1").arg(++n), QString::fromUtf8(c.program),
                            {c.type, QString::fromUtf8(c.value)}});
    n = 0;
    for (const BUILTIN_CASE& c : builtin_error_cases)
        programs.push_back({QStringLiteral("builtin_error_%1").arg(++n), QString::fromUtf8(c.program),
                            {builtin_case_error, QString::fromUtf8(c.value)}});
    for (const PROGRAM& program : programs) {
        SCOPED_TRACE(qPrintable(program.name + QStringLiteral(": ") + program.text));
        Write(program.name + QStringLiteral(".mcr"), program.text.toUtf8());
        Check(Run(program.name), program.expected);
    }
}

TEST_P(KProgramSuiteTest, RefusedColorSpaceLeavesTheOldOne)
{
    SuitePrograms();
    for (const char* refused : {"colorspace_ambiguous", "colorspace_number"}) {
        SCOPED_TRACE(refused);
        execute_command_text(QStringLiteral("@colorspace = \"ntsc\""));
        EXPECT_EQ(Run(QString::fromUtf8(refused)).type, builtin_case_error);
        EXPECT_EQ(k_text(*execute_command_text(QStringLiteral("@colorspace"))), "ntsc");
    }
}

// @fontlist has no owner in the language alone: a stand-in owner here hands out one
// object per subscript, so a program can read "@fontlist[3]" and the object read names
// its row and subscript.
std::vector<KPTR<KOBJ>> g_fonts;

void test_fontlist_get(KVAL& result, SYSVAR_ROW* row)
{
    const size_t at = size_t(row->current - row->min);
    if (g_fonts.size() <= at)
        g_fonts.resize(at + 1);
    if (!g_fonts[at])
        g_fonts[at] = new VAR;
    k_set_object(g_fonts[at].get(), result);
}

TEST_P(KProgramSuiteTest, SystemVariableTextNamesTheRowAndSubscript)
{
    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"fontlist", {test_fontlist_get, nullptr, nullptr});
    Write(QStringLiteral("reads_fonts.mcr"), "@fontlist[3]");
    const OUTCOME outcome = Run(QStringLiteral("reads_fonts"));
    ASSERT_EQ(outcome.type, KT::OBJ) << qPrintable(outcome.value);
    KVAL cell;
    get_sysvar_into(u"@returnval", cell);
    KOBJ* font = k_object_or_null(cell);
    ASSERT_EQ(g_fonts.size(), 3u);   // subscripts 1 to 3, only the third one made
    EXPECT_EQ(font, g_fonts[2].get());
    EXPECT_EQ(sysvar_reference_text(font), "@fontlist[3]");

    struct FORM {
        const char16_t* name;
        uint16_t subscript;
        const char* text;
    };
    const FORM forms[] = {
        {u"fontlist[3]", 0, "@fontlist[3]"},
        {u"fontlist", 8, "@fontlist[8]"},
        {u"fontlist", SV_ALL_ELEMENTS, "@fontlist"},
        {u"random", 0, "@random"},
    };
    for (const FORM& form : forms) {
        SCOPED_TRACE(form.text);
        SYSVAR_ROW* row = sysvar_lookup(QStringView(form.name), form.subscript);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(sysvar_text(row), form.text);
    }
    k_free(cell);
    restore_sysvar_accessors(u"fontlist", before);
    kframe_pop_to(bottom_kframe());
    k_free(bottom_kframe()->result);
    g_fonts.clear();
}

TEST_P(KProgramSuiteTest, MacroFileRunsAsACommandNamedByItsPath)
{
    Write(QStringLiteral("Twice.mcr"), "return $1 * 2");
    Write(QStringLiteral("uses_twice.mcr"), "Twice (Twice 5)");
    const OUTCOME outcome = Run(QStringLiteral("uses_twice"));
    EXPECT_EQ(outcome.value, "20") << "one file called twice in one run";

    // While a file runs, its command stands in the K-program list under its path.
    Write(QStringLiteral("lists_itself.mcr"), "$loaded = (cmd \"" + folder.filePath("lists_itself.mcr").toLower().toUtf8() +
                                                   "\")\nobjtype $loaded");
    EXPECT_EQ(Run(QStringLiteral("lists_itself")).value, "kcommand");
    // The list is emptied once the bottom frame is current again.
    EXPECT_EQ(head_cmdlist(SCOPE_K_PROGRAM)->GetFirstChild(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Runs, KProgramSuiteTest, ::testing::Values(RUN::command_text, RUN::macro_player),
                         [](const ::testing::TestParamInfo<RUN>& info) { return run_name(info.param); });
} // namespace
