// writetext and readtext byte for byte, shell's argument passing and failure texts, and
// the folder commands, called as the command language calls them.
#include "fileio/document_file_commands.h"

#include "core/errors.h"
#include "klang/remote_files.h"
#include "klang/settings_registry.h"
#include "fileio_test_support.h"
#include "klang/kframe.h"
#include "klang/remote_caller.h"
#include "klang/presenter.h"
#include "shell/message_policy.h"
#include "support/language_scope.h"
#include "support/test_env.h"
#include "test_graphic_doc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Writes the low byte of each unit first and adds no mark: Ω, U+03A9, becomes A9 03. A character
// beyond 16 bits is two QChars and so gives four bytes.
QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// The byte order mark of little-endian UTF-16, with its length given.
const QByteArray mark("\xFF\xFE", 2);

// Each test works in an emptied folder of its own, with boxes going to a scripted presenter that
// records and answers them. The commands are called directly, and their results are checked in the
// files, the recorded boxes and the returned number.
class DocumentFileCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_root_dir() + "/document_file_commands";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        saved_shell = shell_hooks();
        // The presenter is a member of the fixture, so the former one has to be back before the
        // fixture is destroyed.
        saved_presenter = set_presenter(&scripted);
    }
    void TearDown() override
    {
        shell_hooks() = saved_shell;
        set_presenter(saved_presenter);
    }
    QByteArray Read(const QString& name)
    {
        QFile file(folder + u'/' + name);
        // A marker instead of an empty array, so that a file which isn't there can be told from
        // one with nothing in it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString folder;
    SHELL_HOOKS saved_shell;
    SCRIPTED_PRESENTER scripted;
    PRESENTER* saved_presenter = nullptr;
};

// A replaced or new file takes its encoding from the unicode argument. Text put before or after
// the contents of an existing file follows that file's mark instead, whatever the argument says;
// several rows set the two against each other.
TEST_F(DocumentFileCommands, WritetextPutsTheTextWhereItIsAskedInTheFilesOwnEncoding)
{
    struct CASE {
        const char* name;
        bool exists;
        QByteArray before;
        QStringList list;
        bool crlf;
        int where;
        bool unicode;
        int result;
        QByteArray after;
    };
    // The items of the list are joined with a blank, and crlf adds a line end: "Café" and "au
    // lait" become one line, with é as the single byte E9. Text put before a UTF-16 file goes
    // behind its mark, so "new" and "old" give one mark and "newold".
    const CASE cases[] = {
        {"8-bit replace", true, "old", {"Café", "au lait"}, true, write_replace, false, 1, "Caf\xE9 au lait\r\n"},
        {"UTF-16 replace", false, {}, {"Ω"}, false, write_replace, true, 1, mark + utf16("Ω")},
        {"8-bit after", true, "one\r\n", {"two"}, false, write_after, true, 1, "one\r\ntwo"},
        {"after a UTF-16 file stays UTF-16", true, mark + utf16("one"), {"Ω"}, false, write_after, false, 1,
         mark + utf16("oneΩ")},
        {"before a UTF-16 file keeps one mark", true, mark + utf16("old"), {"new"}, false, write_before, false, 1,
         mark + utf16("newold")},
        {"8-bit before", true, "old", {"new"}, true, write_before, true, 1, "new\r\nold"},
        {"before a missing file writes it anew", false, {}, {"new"}, false, write_before, false, 1, "new"},
        {"before a missing file in UTF-16", false, {}, {"new"}, false, write_before, true, 1, mark + utf16("new")},
        {"another place writes nothing", true, "old", {"new"}, false, 7, false, 0, "old"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows for a missing file need the one left by the row before to be gone.
        QFile::remove(folder + "/text.txt");
        if (c.exists)
            Write("text.txt", c.before);
        EXPECT_EQ(cmd_writetext("text.txt", c.list, c.crlf, c.where, c.unicode, false, folder), c.result);
        // Compared as hex, so that a difference in the mark, the zero bytes or the line ends is
        // readable in the failure.
        EXPECT_EQ(Read("text.txt").toHex().toStdString(), c.after.toHex().toStdString());
    }
    // A folder that is not there: nothing written, 0.
    EXPECT_EQ(cmd_writetext("text.txt", {"x"}, false, write_replace, false, false, folder + "/none"), 0);
}

// 8-bit text is Windows-1252: a character it has no byte for was once written as '?' and
// the answer claimed success. Now nothing is written, the answer is 0, and the message
// names the file, the character and the line of the text it stands in.
TEST_F(DocumentFileCommands, WritetextRefusesACharacterEightBitTextCannotHold)
{
    struct CASE {
        const char* name;
        bool exists;
        QByteArray before;
        QStringList list;
        int where;
        bool unicode;
        const char* refusal;   // what the message says after the file's name; empty: written
        QByteArray after;
    };
    const CASE cases[] = {
        {"a new 8-bit file", false, {}, {"Alpha\nBeta", "Ω"}, write_replace, false,
         "the character 'Ω' (U+03A9) in line 2 of the text has no 8-bit form", "<missing>"},
        {"an 8-bit file kept whole", true, "old", {"Ω"}, write_replace, false,
         "the character 'Ω' (U+03A9) in line 1 of the text has no 8-bit form", "old"},
        {"after an 8-bit file, whatever unicode says", true, "old", {"x", "Ω"}, write_after, true,
         "the character 'Ω' (U+03A9) in line 1 of the text has no 8-bit form", "old"},
        {"before an 8-bit file: a character beyond 16 bits", true, "old", {"😀"}, write_before, false,
         "the character '😀' (U+1F600) in line 1 of the text has no 8-bit form", "old"},
        {"the euro sign has its byte", false, {}, {"€5"}, write_replace, false, "", "\x80" "5"},
        {"a new UTF-16 file takes any character", false, {}, {"Ω😀"}, write_replace, true, "",
         mark + utf16("Ω😀")},
        {"after a UTF-16 file", true, mark + utf16("a"), {"Ω"}, write_after, false, "", mark + utf16("aΩ")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(folder + "/text.txt");
        if (c.exists)
            Write("text.txt", c.before);
        ftest::REPORT_CAPTURE capture;
        // An empty refusal marks the rows whose text is written, so the expected answer needs no
        // column of its own.
        const bool refused = *c.refusal != 0;
        EXPECT_EQ(cmd_writetext("text.txt", c.list, false, c.where, c.unicode, false, folder), refused ? 0 : 1);
        EXPECT_EQ(Read("text.txt").toHex().toStdString(), c.after.toHex().toStdString());
        if (!refused) {
            EXPECT_TRUE(ftest::REPORT_CAPTURE::boxes.isEmpty());
            continue;
        }
        ASSERT_EQ(ftest::REPORT_CAPTURE::boxes.size(), 1);
        // Both places are filled by one call of arg, so a percent sign in the folder's path can't
        // be taken for a place to fill.
        EXPECT_EQ(ftest::REPORT_CAPTURE::boxes[0], QStringLiteral("Could not write '%1/text.txt': %2 (a new file takes "
                                                                   "it with unicode=1).")
                                                       .arg(folder, QString::fromUtf8(c.refusal)));
    }
}

TEST_F(DocumentFileCommands, ReadtextReadsBothEncodingsAndAMissingFileIsEmpty)
{
    Write("ansi.txt", "Caf\xE9\r\n");
    // The mark at the start is what tells the two files apart; it isn't part of the text read
    // back.
    Write("wide.txt", mark + utf16("Ω line"));
    EXPECT_EQ(cmd_readtext("ansi.txt", folder), QStringLiteral("Café\r\n"));
    EXPECT_EQ(cmd_readtext("wide.txt", folder), QStringLiteral("Ω line"));
    const QString missing = cmd_readtext("missing.txt", folder);
    EXPECT_TRUE(missing.isEmpty());
    // A missing file reads as an empty string, not a null one, and no box is shown for it.
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(scripted.asked.isEmpty());
}

TEST_F(DocumentFileCommands, ShellStartsAProgramWithEachParameterAsOneArgument)
{
    // Static, because the start hook captures nothing and can only reach variables like these.
    static QString program;
    static QStringList arguments;
    static QString directory;
    static int failure = 0;
    shell_hooks().start = [](const QString& p, const QStringList& a, const QString& d, int* error) {
        program = p, arguments = a, directory = d;
        *error = failure;
        return failure == 0;
    };
    const QString script = folder + "/tool.sh";
    Write("tool.sh", "#!/bin/sh\n");
    // The script must exist and be executable to get as far as the start hook. It is never run,
    // since the hook only notes what it was given.
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    failure = 0;
    // A relative name is looked up in the folder given, so the hook receives the full path. The
    // semicolon, blanks and quotes reach it unchanged, each parameter as one argument.
    EXPECT_EQ(cmd_shell(shell_open, "tool.sh", folder, false, {"one;two", "\"three\" 'four'"}), 1);
    EXPECT_EQ(program, script);
    EXPECT_EQ(arguments, QStringList({"one;two", "\"three\" 'four'"}));
    EXPECT_EQ(directory, folder);

    struct CASE {
        const char* name;
        QString file;
        int error;
        const char* text;
    };
    // The first two rows leave the error at 0, with which the hook would report success. Their
    // messages must therefore come from looking at the path before the start, which also tells a
    // missing file from a missing folder. The other rows turn the hook's errno into a text.
    const CASE cases[] = {
        {"no such file", folder + "/none.sh", 0, "The specified file was not found"},
        {"no such folder", folder + "/nowhere/none.sh", 0, "The specified path was not found"},
        {"refused", script, EACCES, "The operating system denied access to the file"},
        {"not a program", script, ENOEXEC, "The .exe file is invalid"},
        {"anything else", script, EIO, "Unexpected error returned from shell"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        failure = c.error;
        // Emptied for each row, so that the first box is the one this failure showed.
        scripted.asked.clear();
        EXPECT_EQ(cmd_shell(shell_open, c.file, QString(), false, {}), 0);
        ASSERT_FALSE(scripted.asked.isEmpty());
        EXPECT_EQ(scripted.asked.first(), QStringLiteral("box: ") + QString::fromUtf8(c.text));
        // Quiet: the same failure, nothing shown.
        scripted.asked.clear();
        EXPECT_EQ(cmd_shell(shell_open, c.file, QString(), true, {}), 0);
        EXPECT_TRUE(scripted.asked.isEmpty());
    }
}

TEST_F(DocumentFileCommands, FoldersAreMadeAndOnlyEmptyOnesDeleted)
{
    const QString made = folder + "/made";
    EXPECT_EQ(cmd_mkdir(made, true), 1);
    EXPECT_TRUE(QFileInfo(made).isDir());
    // The folder is there already, so making it again answers 0.
    EXPECT_EQ(cmd_mkdir(made, true), 0);
    Write("made/inside.txt", "x");
    // A folder with a file in it is kept, and the answer is 0. The same call succeeds further
    // down, once the file has been deleted.
    EXPECT_EQ(cmd_file_delete(made, true, false), 0);
    EXPECT_TRUE(QFileInfo(made).isDir());
    // Asked first: anything but yes keeps the file.
    scripted.box_answers.push_back(MB_ANSWER_NO);
    EXPECT_EQ(cmd_file_delete(made + "/inside.txt", true, true), 0);
    ASSERT_FALSE(scripted.asked.isEmpty());
    EXPECT_EQ(scripted.asked.last(), QStringLiteral("box: Delete ") + made + QStringLiteral("/inside.txt ?"));
    EXPECT_TRUE(QFileInfo::exists(made + "/inside.txt"));
    EXPECT_EQ(cmd_file_delete(made + "/inside.txt", true, false), 1);
    EXPECT_EQ(cmd_file_delete(made, true, false), 1);
    EXPECT_FALSE(QFileInfo::exists(made));
    // Deleting what is no longer there answers 0 and throws nothing.
    EXPECT_EQ(cmd_file_delete(made, true, false), 0);
}
} // namespace

TEST_F(DocumentFileCommands, ARemoteCallerStartsNoProgramUnlessTheSettingAllowsIt)
{
    static int started = 0;
    // A static keeps its value when the test is repeated in one run, so the count is set back
    // here.
    started = 0;
    shell_hooks().start = [](const QString&, const QStringList&, const QString&, int*) { return ++started, true; };
    Write("tool.sh", "#!/bin/sh\n");
    QFile::setPermissions(folder + "/tool.sh", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, ObjectRegKeyPath(QStringLiteral("@settings")), true, false);
    ASSERT_TRUE(key.IsOpen());
    // Written explicitly, so that the result doesn't depend on what the settings held before.
    key.SetText(QStringLiteral("remote_shell"), QStringLiteral("0"));

    EXPECT_EQ(cmd_shell(shell_open, "tool.sh", folder, true, {}), 1);   // the operator's own text
    // Remembered so that the frame pushed next can be taken off again. Naming a caller on that
    // frame is what makes the commands that follow count as remote.
    KFRAME* before = current_kframe();
    name_remote_caller(kframe_push(), QStringLiteral("the automation link (a test's peer)"));
    bool refused = false;
    try {
        cmd_shell(shell_open, "tool.sh", folder, true, {});
    } catch (const DIVUD_EXCEPTION&) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    // Still 1, from the operator's own call: the refusal came before the start hook was reached.
    EXPECT_EQ(started, 1);
    key.SetText(QStringLiteral("remote_shell"), QStringLiteral("1"));
    // The remote frame is still in place and only the setting has changed, so it is read at each
    // call.
    EXPECT_EQ(cmd_shell(shell_open, "tool.sh", folder, true, {}), 1);
    EXPECT_EQ(started, 2);
    kframe_pop_to(before);
    key.SetText(QStringLiteral("remote_shell"), QStringLiteral("0"));
}

// Text of a remote caller writes, deletes and makes nothing outside the user's data folders
// and never among the settings; the operator's own text may. A name given with a directory
// stays inside it whoever sends it. Each row runs once for a remote caller, once locally.
TEST_F(DocumentFileCommands, ARemoteCallerChangesNoFileOutsideTheDataFolders)
{
    // The preferences name the data folders.
    const ktest::LANGUAGE_SCOPE language;
    const QString inbox =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/VellastroPro/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    const QString settings = QFileInfo(SETTINGS_STORE::FilePath(user_root)).absolutePath();
    ASSERT_TRUE(QDir().mkpath(settings));
    // Returns a call to be made later. It captures by copy, because name and directory are gone by
    // the time the row runs.
    const auto writetext = [](const QString& name, const QString& directory = QString()) {
        return [=] { return cmd_writetext(name, {QStringLiteral("text")}, true, write_replace, false, false, directory); };
    };
    enum ANSWER { refused, written };
    const struct {
        const char* name;
        std::function<int()> run;
        ANSWER remote;
        ANSWER local;
        QString changed;   // the file or folder the row makes (or deletes)
    } cases[] = {
        {"writetext outside", writetext(folder + "/new.txt"), refused, written, folder + "/new.txt"},
        {"writetext among the settings", writetext(settings + "/notes.txt"), refused, written, settings + "/notes.txt"},
        {"writetext into the data folder", writetext(inbox + "/story.txt"), written, written, inbox + "/story.txt"},
        {"writetext up out of its directory", writetext("../escape.txt", inbox), refused, refused,
         inbox + "/../escape.txt"},
        {"writetext inside its directory", writetext("sub.txt", inbox), written, written, inbox + "/sub.txt"},
        {"mkdir outside", [this] { return cmd_mkdir(folder + "/made", true); }, refused, written, folder + "/made"},
        {"file_delete outside", [this] { return cmd_file_delete(folder + "/keep.txt", true, false); }, refused,
         written, folder + "/keep.txt"},
    };
    // The remote round comes first and the local one last, which the check on keep.txt after the
    // loop relies on: the final row run is the operator's own delete.
    for (const bool remote : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (remote ? " (remote)" : " (local)"));
            Write("keep.txt", "kept");
            // The row's file or folder must be absent at the start, and one of these two lines
            // removes it, whichever it is. For the delete row this is keep.txt itself, so it is
            // written again just below.
            QFile::remove(c.changed);
            QDir(c.changed).removeRecursively();
            if (QString(c.name).startsWith("file_delete"))
                Write("keep.txt", "kept");
            // True only for the delete row. A command that goes through must turn this round,
            // whether it makes or deletes, and a refused one must leave it, so one pair of checks
            // serves all the rows.
            const bool existed = QFileInfo::exists(c.changed);
            KFRAME* before = current_kframe();
            if (remote)
                name_remote_caller(kframe_push(), QStringLiteral("a test caller"));
            QString error;
            // A value no row expects, so a command that threw can't pass for one that answered 1.
            int result = -1;
            try {
                result = c.run();
            } catch (const DIVUD_EXCEPTION& e) {
                error = e.Text();
            }
            // Reached after a refusal too, since the exception is caught above; the remote frame
            // must not stay for the next row.
            kframe_pop_to(before);
            const ANSWER expected = remote ? c.remote : c.local;
            if (expected == refused) {
                EXPECT_FALSE(error.isEmpty());
                EXPECT_EQ(QFileInfo::exists(c.changed), existed);
            } else {
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(result, 1);
                EXPECT_NE(QFileInfo::exists(c.changed), existed);
            }
            // The row that climbs out of its directory is refused for both callers, for a reason
            // that has nothing to do with being remote. It is left out by its name, so renaming
            // the rows affects this check.
            if (remote && expected == refused && !QString(c.name).contains("directory"))
                EXPECT_TRUE(error.startsWith(QStringLiteral("A remote caller may not write '"))) << error.toStdString();
        }
    }
    EXPECT_EQ(Read("keep.txt"), "<missing>") << "deleted by the operator's own text";
    // This file was written into the folder of the real settings file, outside the folder that
    // SetUp empties, so it is removed by hand.
    QFile::remove(settings + "/notes.txt");

    // The folders of the preferences are a guard too: a remote caller leaves them.
    KFRAME* before = current_kframe();
    name_remote_caller(kframe_push(), QStringLiteral("a test caller"));
    EXPECT_THROW(cmd_cd(folder, -1), DIVUD_EXCEPTION);
    // EXPECT_THROW has caught the exception, so this line runs and the remote frame doesn't reach
    // the next test.
    kframe_pop_to(before);
}

namespace
{
// What the routines a test kind adds for `clear` saw. They take only the documents named
// here, so the kinds of the program (when loaded) clear theirs as before.
struct CLEARING_SEEN {
    DIVUD_DOC* graphic = nullptr;         // taken as a graphic
    DIVUD_DOC* taken_unasked = nullptr;   // emptied without a question
    DIVUD_DOC* taken_asked = nullptr;     // emptied once it may be
    int layers = 0, background = 0, unasked = 0, asked = 0;
};
// One state for the whole program, because the added routines capture nothing and outlive the
// test. The test sets it before each row and empties it at the end.
CLEARING_SEEN& seen()
{
    static CLEARING_SEEN state;
    return state;
}

void add_test_clearing()
{
    // The static's initialiser runs once, so the routines are added a single time even if the test
    // is repeated; a second set would count each clearing twice.
    static const bool added = (add_document_clearing({
                                   .is_graphic = [](DIVUD_DOC& document) { return &document == seen().graphic; },
                                   .clear_layers = [](DIVUD_DOC&) { ++seen().layers; },
                                   .clear_background = [](DIVUD_DOC&) { ++seen().background; },
                                   .clear_unasked =
                                       [](DIVUD_DOC& document) {
                                           // Only the document named for this row is taken. While
                                           // the pointer is null, no document can match it, and
                                           // the answer is false.
                                           if (&document != seen().taken_unasked)
                                               return false;
                                           ++seen().unasked;
                                           return true;
                                       },
                                   .clear_asked =
                                       [](DIVUD_DOC& document) {
                                           if (&document != seen().taken_asked)
                                               return false;
                                           ++seen().asked;
                                           return true;
                                       },
                               }),
                               true);
    (void)added;
}
} // namespace

// `clear` reaches the documents of the kinds above the file layer only through the routines
// those kinds add: a graphic's layers after the save question, its background without one,
// a kind that empties itself unasked, and one that does it only once the question allowed it.
TEST(DocumentClearing, ClearUsesTheRoutinesTheKindsAddAndAsksOnlyWhereTheyWaitForIt)
{
    enum TAKER { none, as_graphic, unasked, asked };
    struct CASE {
        const char* name;
        int32_t type;
        TAKER taker;
        int answer;   // to the save question: 0 no (clear), -1 cancel
        int questions, layers, background, unasked_runs, asked_runs;
    };
    // The rows that must not ask, yet do clear, carry the answer Cancel: a question asked by
    // mistake would then show both in its count and in a clearing that didn't happen.
    const CASE cases[] = {
        {"layers of a graphic, after the question", clear_layers, as_graphic, 0, 1, 1, 0, 0, 0},
        {"layers kept when the question is cancelled", clear_layers, as_graphic, -1, 1, 0, 0, 0, 0},
        {"layers of a document that is no graphic", clear_layers, none, 0, 0, 0, 0, 0, 0},
        {"background of a graphic, unasked", clear_background, as_graphic, -1, 0, 0, 1, 0, 0},
        {"background of a document that is no graphic", clear_background, none, 0, 0, 0, 0, 0, 0},
        {"a kind emptied unasked", clear_graphic, unasked, -1, 0, 0, 0, 1, 0},
        {"a kind emptied after the question", clear_graphic, asked, 0, 1, 0, 0, 0, 1},
        {"a kind kept when the question is cancelled", clear_graphic, asked, -1, 1, 0, 0, 0, 0},
    };
    add_test_clearing();
    const ktest::LANGUAGE_SCOPE language;
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("document_clearing"), [](const QString& doc_class) -> DIVUD_DOC* {
        return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
    });
    // Switches on the question that the counts below expect.
    world.preferences[QStringLiteral("prompt_if_clearing")] = true;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DIVUD_DOC* document = world.Open(kind_graphic);
        ASSERT_NE(document, nullptr);
        // The save question is about unsaved changes, so the document has to have some.
        document->SetModified(true);
        // Emptied first, so that the counts and the document of the row before don't carry over.
        seen() = {};
        seen().graphic = c.taker == as_graphic ? document : nullptr;
        seen().taken_unasked = c.taker == unasked ? document : nullptr;
        seen().taken_asked = c.taker == asked ? document : nullptr;
        // The operator answers the message policy's save question.
        SCRIPTED_PRESENTER person;
        PRESENTER_SCOPE scope(&person);
        install_message_policy();
        person.box_answers = {c.answer == 0 ? MB_ANSWER_NO : MB_ANSWER_CANCEL};
        cmd_clear(c.type, -1);
        // Taken out before the presenter that answers it goes out of scope at the end of the
        // round.
        uninstall_message_policy();
        // Only the save question is counted; other boxes don't disturb the number.
        EXPECT_EQ(person.asked.filter(QStringLiteral("box: Save changes to ")).size(), c.questions);
        EXPECT_EQ(seen().layers, c.layers);
        EXPECT_EQ(seen().background, c.background);
        EXPECT_EQ(seen().unasked, c.unasked_runs);
        EXPECT_EQ(seen().asked, c.asked_runs);
        // Marked as unchanged, so that closing has no changes left to ask about.
        document->SetModified(false);
        world.Manager().CloseAllDocumentsNow();
    }
    // The routines stay added after this test. With null pointers they take no document, and none
    // of them is compared with one that has been closed.
    seen() = {};
}
