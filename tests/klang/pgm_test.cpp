// Programs and macro files: the text a program loads (every encoding a macro file may
// come in, the macro editor's unsaved text, reading once per compilation), the end of an
// automation job's program, and the lookup of macro files by name along the macro folders,
// with the restriction on names that come from a remote client.
#include "core/errors.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/pgm.h"
#include "klang/remote_caller.h"
#include "klang/user_commands.h"
#include "platform/codepage.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace
{
// The message of what the body raised; empty when nothing was raised.
QString raised(const std::function<void()>& body)
{
    // The exception is caught here, so a test can look at the message and go on. A body that
    // raises nothing gives a null string, and an error without text gives "<empty>", so the two
    // can't be mistaken for each other.
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        error_unwind(0);
        return e.Text().isEmpty() ? QStringLiteral("<empty>") : e.Text();
    }
    return QString();
}

// Missing folders are made first, so a test can name a nested path at once. The bytes reach the
// disk when the local QFile is destroyed on return. ASSERT_TRUE leaves only this helper: the
// calling test goes on after a failed open.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Puts the byte order mark first and then two bytes for each code unit. U+20AC becomes AC 20 in
// little-endian order and 20 AC in big-endian.
QByteArray utf16_bytes(const QString& text, bool little_endian)
{
    QByteArray bytes = little_endian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    // Iterating a QString yields UTF-16 code units, so a character beyond the basic plane passes
    // here twice: U+1F600 is D83D DE00, written little-endian as 3D D8 00 DE.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char low = char(u & 0xFF);
        const char high = char(u >> 8);
        bytes.append(little_endian ? low : high);
        bytes.append(little_endian ? high : low);
    }
    return bytes;
}

// What the test's macro editor holds open: path -> text (a null text: no view).
QHash<QString, QString> g_editor;
// The four folder settings below are read by the hooks at the time of each call, not when the
// hooks are installed. A test may therefore set or clear them half-way and the next lookup sees
// the change.
QString g_current_folder;
QString g_sequence_folder;
QString g_macro_folder;
QStringList g_search_path;
QList<QPair<int, QString>> g_finished_jobs;

// Replaces the sources of macro text and macro folders by the globals above and records finished
// jobs. SetUp clears the globals because they outlive the fixture, which googletest makes anew for
// each test.
class PgmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        g_editor.clear();
        g_current_folder.clear();
        g_sequence_folder.clear();
        g_macro_folder.clear();
        g_search_path.clear();
        g_finished_jobs.clear();
        clear_added_macro_folders();

        ktest::install_language_runtime();
        ktest::reset_language_state();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();

        MACRO_FILE_HOOKS hooks;
        // Gives two answers: the return value says whether the document is open, and text receives
        // its contents. An entry with a null text is thus still open, and a caller that only wants
        // to know may pass a null pointer.
        hooks.editor_document = [](const QString& path, QString* text) {
            if (!g_editor.contains(path))
                return false;
            if (text)
                *text = g_editor.value(path);
            return true;
        };
        hooks.current_folder = [] { return g_current_folder; };
        hooks.sequence_folder = [] { return g_sequence_folder; };
        hooks.macro_folder = [] { return g_macro_folder; };
        hooks.search_path = [] { return g_search_path; };
        set_macro_file_hooks(hooks);

        // Taken after the language runtime is installed, so TearDown puts back the hooks as they
        // stood at that point.
        saved_pgm = pgm_hooks();
        // Starts from a copy of the current hooks, so that replacing job_finished leaves the
        // others working.
        PGM_HOOKS pgm = pgm_hooks();
        pgm.job_finished = [](int32_t job, const KVAL* result) {
            g_finished_jobs.append({job, result ? k_text(*result) : QStringLiteral("<none>")});
        };
        set_pgm_hooks(pgm);
    }
    void TearDown() override
    {
        // The macro file hooks are emptied rather than restored. Otherwise later tests would go on
        // reading the globals of this fixture.
        set_macro_file_hooks({});
        set_pgm_hooks(saved_pgm);
        clear_added_macro_folders();
        ktest::reset_language_state();
        destroy_command_index();
    }

    QString Path(const QString& relative) const { return root.path() + u'/' + relative; }

    // QTemporaryDir replaces the XXXXXX with a unique ending and deletes the folder with the
    // fixture, so files written below it don't carry over to another test.
    QTemporaryDir root{test_root_dir() + QStringLiteral("/pgm-XXXXXX")};
    PGM_HOOKS saved_pgm;
};

// ---- the text of a macro file ----

struct DECODE_CASE {
    const char* name;
    QByteArray bytes;
    QString text;
};

TEST(MacroText, EveryEncodingOfAMacroFileGivesItsText)
{
    // The sample mixes the three line ends, which must come through unchanged. In Windows-1252 its
    // accented letter is the byte E9 followed by a space (20). UTF-8 would need a continuation
    // byte there, so those bytes can't pass as UTF-8 and the fallback is taken.
    const QString sample = QStringLiteral("$a = \"caf\u00E9 \u20AC\"\r\n$b = 2\r$c = 3\n");
    // The odd byte case reads FF FE 61 00 62 00 63: the mark, "a", "b" and half a unit, which is
    // dropped. In the case for 80 to 9F the first byte, 80, can't begin a UTF-8 character, so the
    // whole text is taken as Windows-1252.
    const DECODE_CASE cases[] = {
        {"UTF-16 little-endian after its mark", utf16_bytes(sample, true), sample},
        {"UTF-16 big-endian after its mark", utf16_bytes(sample, false), sample},
        {"UTF-16 keeps characters beyond the basic plane", utf16_bytes(QStringLiteral("x\U0001F600"), true),
         QStringLiteral("x\U0001F600")},
        {"UTF-16 drops a trailing odd byte", utf16_bytes(QStringLiteral("ab"), true) + QByteArray("c"),
         QStringLiteral("ab")},
        {"a lone mark is an empty text", QByteArray("\xFF\xFE", 2), QString()},
        {"UTF-8 without a mark", sample.toUtf8(), sample},
        {"UTF-8 after its mark", QByteArray("\xEF\xBB\xBF") + sample.toUtf8(), sample},
        {"Windows-1252 when the bytes are no UTF-8", unicode_to_cp1252(sample), sample},
        {"Windows-1252 for the bytes 80 to 9F", QByteArray("\x80\x93x\x94"), QStringLiteral("\u20AC\u201Cx\u201D")},
        {"plain ASCII", QByteArray("return 1"), QStringLiteral("return 1")},
        {"empty", QByteArray(), QString()},
    };
    for (const DECODE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // QString compares null and empty as equal, so the cases that expect QString() accept
        // either.
        EXPECT_EQ(decode_macro_text(c.bytes), c.text);
    }
}

TEST_F(PgmTest, LoadingReadsTheFileOnceUntilUnloaded)
{
    const QString path = Path(QStringLiteral("once.mcr"));
    write_file(path, utf16_bytes(QStringLiteral("$first = 1"), true));
    KPTR<PGM> program(new PGM);
    program->path = path;
    program->LoadText();
    EXPECT_EQ(program->text, "$first = 1");
    EXPECT_EQ(program->loaded, 1);

    // The file changes both text and encoding while the program is loaded. The old text must stay
    // until UnloadText sets loaded back to 0; only then does LoadText read again, and it judges
    // the encoding afresh.
    write_file(path, QByteArray("$second = 2"));
    program->LoadText();
    EXPECT_EQ(program->text, "$first = 1") << "a loaded program does not read again";
    program->UnloadText();
    EXPECT_EQ(program->loaded, 0);
    EXPECT_TRUE(program->text.isEmpty());
    program->LoadText();
    EXPECT_EQ(program->text, "$second = 2");
}

TEST_F(PgmTest, TextHandedOverStaysAsItIs)
{
    KPTR<PGM> program(new PGM);
    program->text = QStringLiteral("$x = 1");
    // Without a path there is nothing to read, and loaded stays 0. UnloadText must then leave the
    // text alone, since it could not be fetched again.
    program->LoadText();
    program->UnloadText();
    EXPECT_EQ(program->text, "$x = 1");
    EXPECT_EQ(program->loaded, 0);
}

TEST_F(PgmTest, UnreadableFileIsAnErrorAndLeavesTheProgramUnloaded)
{
    // A pipe would block the reader for good; it is no macro file.
    const QString fifo = Path(QStringLiteral("pipe.mcr"));
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {Path(QStringLiteral("missing.mcr")), root.path(), fifo}) {
        SCOPED_TRACE(qPrintable(path));
        // A new program for each path, so that the state left by one failure can't hide the next.
        KPTR<PGM> program(new PGM);
        program->path = path;
        const QString error = raised([&] { program->LoadText(); });
        EXPECT_TRUE(error.contains(QStringLiteral("Could not read K program '%1'").arg(path))) << qPrintable(error);
        EXPECT_EQ(program->loaded, 0);
        EXPECT_TRUE(program->text.isEmpty());
    }
}

TEST_F(PgmTest, MacroOpenInTheEditorRunsTheEditedText)
{
    const QString path = Path(QStringLiteral("edited.mcr"));
    write_file(path, QByteArray("return 1"));
    // The file says 1 and the editor says 2, so the text shows which source was used. The hook
    // compares paths as strings, so the key has to be spelled exactly like program->path.
    g_editor.insert(path, QStringLiteral("return 2"));
    KPTR<PGM> program(new PGM);
    program->path = path;
    program->LoadText();
    EXPECT_EQ(program->text, "return 2");

    // Open without a view: the text is empty, the file is not read.
    g_editor.insert(path, QString());
    // Without this the program would count as loaded and keep "return 2", and the changed editor
    // entry would not be asked for.
    program->UnloadText();
    program->LoadText();
    EXPECT_TRUE(program->text.isEmpty());
    // An empty text can be a loaded one: loaded, not the text, tells whether the source has been
    // consulted.
    EXPECT_EQ(program->loaded, 1);
}

TEST_F(PgmTest, ProgramOfAFileCompilesWithEveryLineEnd)
{
    const char* texts[] = {"$a = 4\n$b = $a * 2\nreturn $b\n", "$a = 4\r\n$b = $a * 2\r\nreturn $b\r\n",
                           "$a = 4\r$b = $a * 2\rreturn $b\r"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString path = Path(QStringLiteral("ends.mcr"));
        write_file(path, QByteArray(text));
        // The command is made with an empty text and gets its path afterwards, so the compiler has
        // to load the file itself.
        KPTR<KCOMMAND> command(new_program_command(QString(), PGM_KFILE));
        PGM* program = command_pgm(command.get());
        program->path = path;
        compile_command_program(command.get());
        EXPECT_NE(program->FirstAction(), nullptr);
        EXPECT_EQ(program->loaded, 0) << "the compiler forgets the text when done";
        EXPECT_TRUE(program->text.isEmpty());

        KPTR<ACTION> start(new ACTION(ACTION::KFUNC, 0));
        start->command = command.get();
        // The caller's frame has to be noted before the call, because run_until_frame needs it to
        // know where to stop. The result is then read from the current frame: $a is 4, $b is 4 *
        // 2, so "8" is returned.
        KFRAME* caller = current_kframe();
        call_kfunc_action(start.get());
        run_until_frame(caller);
        EXPECT_EQ(k_text(current_kframe()->result), "8");
    }
}

TEST_F(PgmTest, FrameProgramIsTheRunningCommandsProgram)
{
    KPTR<KCOMMAND> command(new_program_command(QStringLiteral("$x = 1"), PGM_INTERNAL));
    EXPECT_EQ(frame_program(nullptr), nullptr);
    KFRAME* frame = kframe_push();
    // A frame may exist without a command; it has no program, just like a null frame.
    frame->command = nullptr;
    EXPECT_EQ(frame_program(frame), nullptr);
    frame->command = command.get();
    EXPECT_EQ(frame_program(frame), command_pgm(command.get()));
    EXPECT_EQ(command_pgm(command.get())->mode, PGM_INTERNAL);
    // Takes off the frame pushed above, so the stack is left as the test found it.
    kframe_pop();
}

TEST_F(PgmTest, ProgramOfAJobHandsTheResultToTheQueueWhenItEnds)
{
    // A job's program is made by compile_command; it ends when its command goes.
    KFRAME* caller = current_kframe();
    // The text has no return, so the value of its last statement, 6 * 7, is what the job reports.
    // The number 31 must come back unchanged with it.
    compile_command(QStringLiteral("$r = 6 * 7"), PGM_JOB, 31);
    run_until_frame(caller);
    ASSERT_EQ(g_finished_jobs.size(), 1);
    EXPECT_EQ(g_finished_jobs[0].first, 31);
    EXPECT_EQ(g_finished_jobs[0].second, "42");

    // Programs of other modes hand nothing on.
    execute_command_text(QStringLiteral("$r = 1"));
    // The count is still 1 from the job before, so the plain command text added no entry.
    EXPECT_EQ(g_finished_jobs.size(), 1);

    // A command defined inside a job's program takes its mode, not its job: the job is
    // reported once.
    g_finished_jobs.clear();
    // The program calls inner, whose 5 becomes the value of the last statement and so the job's
    // result. If inner carried the job number as well, its own end would add a second entry.
    compile_command(QStringLiteral("command inner\nreturn 5\nend\n$r = inner"), PGM_JOB, 32);
    run_until_frame(caller);
    ASSERT_EQ(g_finished_jobs.size(), 1);
    EXPECT_EQ(g_finished_jobs[0].first, 32);
    EXPECT_EQ(g_finished_jobs[0].second, "5");
}

TEST_F(PgmTest, RecompilingOrEndingAProgramReleasesItsRecursiveLocalCommands)
{
    install_user_command_hooks();
    const QString text = QStringLiteral(
        "command down\nparameter $n\nif $n > 0\ndown ($n - 1)\nend\nreturn $n\nend\n$r = down 2");
    // The counter covers the live commands of the whole process, including those other code holds,
    // so only differences from this value mean anything.
    const int before = KCOMMAND::kclass_KCOMMAND.instance_count;
    KPTR<KCOMMAND> command(new_program_command(text, PGM_KFILE));
    PGM* program = command_pgm(command.get());
    compile_command_program(command.get());
    ASSERT_NE(program->local_commands->GetFirstChild(), nullptr);
    // Two more than before: the program's own command and its local command down. The program is
    // only compiled here, never run.
    ASSERT_EQ(KCOMMAND::kclass_KCOMMAND.instance_count, before + 2);

    // The local command calls itself: only releasing its body lets it go.
    program->ClearCompiled();
    EXPECT_EQ(program->local_commands->GetFirstChild(), nullptr);
    EXPECT_EQ(KCOMMAND::kclass_KCOMMAND.instance_count, before + 1);

    compile_command_program(command.get());
    // Temporary objects can still hold references after compiling; they are released first so that
    // the count shows only lasting ones.
    KOBJ::FreeTempList();
    ASSERT_EQ(KCOMMAND::kclass_KCOMMAND.instance_count, before + 2);
    // Drops the test's reference to the command, and its program goes with it. This time
    // ClearCompiled isn't called by the test, so ending the program has to break the
    // self-reference of down. The pointer program must not be used from here on.
    command = nullptr;
    EXPECT_EQ(KCOMMAND::kclass_KCOMMAND.instance_count, before);
}

// ---- finding macro files by name ----

struct FIND_CASE {
    const char* name;        // what the program calls
    bool sequence;           // search the sequence folder
    const char* expected;    // below the root; "" not found
    bool in_editor = false;
};

TEST_F(PgmTest, MacroFilesAreFoundAlongTheFoldersInOrder)
{
    // current/    a.mcr  both.mcr
    // sequence/   a.mcr  seq.mcr
    // macros/     a.mcr  both.mcr  only.mcr  Mixed.MCR  dotted.txt  sub/deep.mcr  plain (no extension)
    // path1/      path.mcr  twice.mcr  x.y.mcr
    // path2/      twice.mcr  late.mcr
    // added/      added.mcr
    for (const char* file : {"current/a.mcr", "current/both.mcr", "sequence/a.mcr", "sequence/seq.mcr",
                             "macros/a.mcr", "macros/both.mcr", "macros/only.mcr", "macros/Mixed.MCR",
                             "macros/dotted.txt", "macros/sub/deep.mcr", "macros/plain", "path1/path.mcr",
                             "path1/twice.mcr", "path1/x.y.mcr", "path2/twice.mcr", "path2/late.mcr",
                             "added/added.mcr"})
        write_file(Path(QString::fromUtf8(file)), QByteArray("return 1"));
    g_current_folder = Path(QStringLiteral("current"));
    g_sequence_folder = Path(QStringLiteral("sequence"));
    g_macro_folder = Path(QStringLiteral("macros"));
    g_search_path = {Path(QStringLiteral("path1")), Path(QStringLiteral("path2"))};
    add_macro_folder(Path(QStringLiteral("added")));
    // This document exists only in the editor's table, not on disk, so finding it proves that the
    // editor is asked as well as the file system.
    g_editor.insert(Path(QStringLiteral("current/open.mcr")), QStringLiteral("return 5"));

    // Each entry's first field only labels the trace; the name looked up is at the same index in
    // names below. For "x.y" the part after the dot counts as an extension, so .mcr isn't added
    // and path1/x.y.mcr is missed, while "x.y.mcr" finds it.
    const FIND_CASE cases[] = {
        {"the current folder comes first", false, "current/a.mcr"},
        {"the sequence folder only when asked", true, "current/a.mcr"},
        {"the macro folder after the current one", false, "macros/only.mcr"},
        {"a name with its extension", false, "macros/only.mcr"},
        {"case is ignored after the exact name", false, "macros/Mixed.MCR"},
        {"another extension stays", false, "macros/dotted.txt"},
        {"a folder below the macro folder", false, "macros/sub/deep.mcr"},
        {"Windows separators", false, "macros/sub/deep.mcr"},
        {"the search path in its order", false, "path1/twice.mcr"},
        {"the later search folder", false, "path2/late.mcr"},
        {"the added folders last", false, "added/added.mcr"},
        {"a dotted name gets no extension in the search path", false, ""},
        {"a dotted name with its extension", false, "path1/x.y.mcr"},
        {"an open editor document wins", false, "current/open.mcr", true},
        {"nowhere", false, ""},
        {"empty", false, ""},
    };
    const char* names[] = {"a", "a", "only", "only.mcr", "MIXED", "dotted.txt", "sub/deep", "sub\\deep", "twice",
                           "late", "added", "x.y", "x.y.mcr", "open", "nowhere", ""};
    // The two arrays are paired by index, so a case added to one alone must stop the test before
    // the loop reads past the end.
    ASSERT_EQ(std::size(names), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const FIND_CASE& c = cases[i];
        SCOPED_TRACE(c.name);
        // Starts as true so that the lookup has to write false itself, also when it finds nothing.
        bool in_editor = true;
        const QString found = find_macro_file(QString::fromUtf8(names[i]), c.sequence, &in_editor, false);
        const QString expected = *c.expected ? Path(QString::fromUtf8(c.expected)) : QString();
        EXPECT_EQ(found, expected);
        EXPECT_EQ(in_editor, c.in_editor);
    }

    // The sequence folder is searched before the macro folders when asked.
    EXPECT_EQ(find_macro_file(QStringLiteral("seq"), true, nullptr, false), Path(QStringLiteral("sequence/seq.mcr")));
    EXPECT_TRUE(find_macro_file(QStringLiteral("seq"), false, nullptr, false).isEmpty());
    // The name "a" exists in the current, sequence and macro folders. With the current folder
    // gone, the next in order shows: the sequence folder when asked for, otherwise the macro
    // folder.
    g_current_folder.clear();
    EXPECT_EQ(find_macro_file(QStringLiteral("a"), true, nullptr, false), Path(QStringLiteral("sequence/a.mcr")));
    EXPECT_EQ(find_macro_file(QStringLiteral("a"), false, nullptr, false), Path(QStringLiteral("macros/a.mcr")));
    // An absolute name is looked up as it stands.
    EXPECT_EQ(find_macro_file(Path(QStringLiteral("path2/late")), false, nullptr, false),
              Path(QStringLiteral("path2/late.mcr")));
}

TEST_F(PgmTest, MacroFolderDefaultsToTheUsersDataFolder)
{
    const QString expected = test_root_dir() + QStringLiteral("/data/VellastroPro/macros");
    EXPECT_EQ(default_macro_folder(), expected);
    // Until here the fixture's hook answers for the macro folder. With no hook installed,
    // macro_folder falls back to the default.
    set_macro_file_hooks({});
    EXPECT_EQ(macro_folder(), expected);
    write_file(expected + QStringLiteral("/init.mcr"), QByteArray("return 1"));
    EXPECT_EQ(find_macro_file(QStringLiteral("INIT"), false, nullptr, false), expected + QStringLiteral("/init.mcr"));

    add_macro_folder(Path(QStringLiteral("x")));
    // Adding a folder twice lists it once, so a single removal is enough to take it out again.
    add_macro_folder(Path(QStringLiteral("x")));
    EXPECT_EQ(macro_folders(), QStringList({expected, Path(QStringLiteral("x"))}));
    remove_macro_folder(Path(QStringLiteral("x")));
    EXPECT_EQ(macro_folders(), QStringList({expected}));
}

TEST_F(PgmTest, NotFoundIsReportedWhenAsked)
{
    // This folder is never created: a missing macro folder counts as nothing found and raises no
    // error by itself.
    g_macro_folder = Path(QStringLiteral("macros"));
    EXPECT_TRUE(raised([] { find_macro_file(QStringLiteral("ghost"), false, nullptr, false); }).isEmpty());
    // The last argument decides how a miss is reported: false returns an empty path, true raises
    // an error naming the command.
    const QString error = raised([] { find_macro_file(QStringLiteral("ghost"), false, nullptr, true); });
    EXPECT_TRUE(error.contains(QStringLiteral("Command 'ghost' not found"))) << qPrintable(error);
}

TEST_F(PgmTest, RemoteTextFindsOnlyPlainNamesInTheMacroFolders)
{
    write_file(Path(QStringLiteral("macros/ok.mcr")), QByteArray("return 1"));
    write_file(Path(QStringLiteral("macros/sub/deep.mcr")), QByteArray("return 1"));
    write_file(Path(QStringLiteral("current/cur.mcr")), QByteArray("return 1"));
    write_file(Path(QStringLiteral("elsewhere/secret.mcr")), QByteArray("return 1"));
    g_macro_folder = Path(QStringLiteral("macros"));
    g_current_folder = Path(QStringLiteral("current"));
    g_sequence_folder = Path(QStringLiteral("elsewhere"));
    g_editor.insert(Path(QStringLiteral("current/open.mcr")), QStringLiteral("return 5"));

    struct REMOTE_CASE {
        const char* name;
        bool found;
    };
    // The refused names fall into two groups. Some aren't plain names, because of a separator, a
    // drive colon or "..". Others are plain but lie only in the current folder, the sequence
    // folder or the editor, which remote text doesn't search.
    const REMOTE_CASE cases[] = {
        {"ok", true},
        {"OK.MCR", true},
        {"sub/deep", false},
        {"sub\\deep", false},
        {"../elsewhere/secret", false},
        {"..", false},
        {"C:secret", false},
        {"cur", false},      // the current folder is not a macro folder
        {"secret", false},   // nor is the sequence's
        {"open", false},     // nor are the editor's documents
    };
    // The same names from local text are found where they are.
    EXPECT_FALSE(find_macro_file(QStringLiteral("sub/deep"), false, nullptr, false).isEmpty());
    // Shows that the file exists and can be found locally, so the later miss comes from the
    // restriction and not from a missing file.
    EXPECT_FALSE(find_macro_file(Path(QStringLiteral("elsewhere/secret")), false, nullptr, false).isEmpty());

    // The name is put on the lower frame only. The lookup must notice it from the unnamed frame
    // pushed next, since a program started by remote text stays under the same restriction.
    name_remote_caller(kframe_push(), QStringLiteral("the automation link (a test's peer)"));
    kframe_push();   // a program started by the remote text, nested below it
    ASSERT_TRUE(macro_lookup_is_remote());
    for (const REMOTE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The sequence folder is asked for on purpose: "secret" lies there and must still not be
        // found.
        EXPECT_EQ(!find_macro_file(QString::fromUtf8(c.name), true, nullptr, false).isEmpty(), c.found);
    }
    EXPECT_TRUE(find_macro_file(Path(QStringLiteral("macros/ok")), false, nullptr, false).isEmpty())
        << "an absolute path is no plain name, even into a macro folder";
    const QString error = raised([] { find_macro_file(QStringLiteral("/etc/passwd"), false, nullptr, true); });
    EXPECT_TRUE(error.contains(QStringLiteral("Command '/etc/passwd' not found"))) << qPrintable(error);
    // Removes both frames together; with the named one gone, lookups count as local again.
    kframe_pop_to(bottom_kframe());
    EXPECT_FALSE(macro_lookup_is_remote());
}

TEST(MacroNames, PlainNames)
{
    // Two dots are refused only as the whole name, so "a..b" is plain. Separators of either kind,
    // a colon, a control character such as a tab, and an empty name are refused.
    const std::pair<const char*, bool> cases[] = {
        {"init", true},   {"my macro.mcr", true}, {"a..b", true},  {"", false},         {".", false},
        {"..", false},    {"a/b", false},         {"a\\b", false}, {"c:x", false},      {"/abs", false},
        {"tab\tname", false},
    };
    for (const auto& [name, plain] : cases)
        EXPECT_EQ(is_plain_macro_name(QString::fromUtf8(name)), plain) << name;
}
} // namespace
