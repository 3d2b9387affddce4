/*
 * Saving, failed saving, loading and the question about unsaved changes run here against real
 * files, and the files and documents are then compared with their state before. The fixture gives
 * a test a fresh folder and its own templates, and puts back the dialog hooks and keypad line it
 * replaced. Failures come from a save file factory whose files throw once a byte budget is spent;
 * answers come from a scripted dialog callback or a scripted presenter. Hooks and factory are
 * global, so a test removes the factory right after the save it is meant to break.
 */
#include "doc_test_docs.h"
#include "error_boxes.h"
#include "test_doc_manager.h"

#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/file_error.h"
#include "shell/desktop_startup.h"
#include "shell/doc_io.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/frame_commands.h"
#include "shell/message_policy.h"
#include "shell/read_into_window.h"
#include "support/language_scope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <optional>

namespace
{
// A save file that runs out of room once a number of bytes has been written.
class FAILING_SAVE_FILE : public DOC_SAVE_FILE {
public:
    // The limit counts bytes over the file's whole life, not per write. With 0, the first write
    // that carries a byte fails.
    FAILING_SAVE_FILE(const QString& target, int64_t limit) : DOC_SAVE_FILE(target), m_limit(limit) {}
    void Write(const void* buffer, int64_t count) override
    {
        // With a limit of 100 and 90 bytes written the room is 10. A write of 10 still passes, as
        // it ends exactly on the limit; a write of 30 puts out 10 bytes and then throws, the way a
        // full disk leaves a file cut short.
        const int64_t room = m_limit - m_written;
        if (count > room) {
            if (room > 0)
                DOC_SAVE_FILE::Write(buffer, room);
            // Marks the budget as spent, so a later write of even one byte finds no room and
            // throws too.
            m_written = m_limit;
            throw FILE_ERROR(FILE_ERROR::diskFull, Target());
        }
        DOC_SAVE_FILE::Write(buffer, count);
        // Counted after the base class has written, so a write that throws there does not use up
        // the budget.
        m_written += count;
    }

private:
    int64_t m_limit;
    int64_t m_written = 0;
};

class DocIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These hooks are shared by the whole program, so whatever an earlier test set is dropped
        // before the first document exists.
        DIVUD_DOC_HOOKS& hooks = divud_doc_hooks();
        hooks = DIVUD_DOC_HOOKS();
        folder = fresh_folder("io");
        // The program's templates: kind 3 (styles) is saveable, and its document class is
        // the test class. Every kind's folder is the test's.
        DOC_TEMPLATE_HOOKS template_hooks;
        template_hooks.get_default_dir = [this](int) { return folder; };
        documents.emplace(template_hooks);
        for (DOC_TEMPLATE* doc_template : documents->Manager().AllTemplates())
            doc_template->SetHeaderClass(SERIAL_CLASS_OF(HDR_TEST_DOC));
        // Kept whole because AnswerSaveDialog replaces run_modal; TearDown puts this copy back.
        m_dialog_hooks = file_dialog_hooks();
        // The call hands back the line that was in use, which TearDown needs to restore it.
        m_keypad_before = set_keypad_line(nullptr);
    }
    // The dialogs and their callback go first, because the callback holds a pointer to this
    // fixture. The documents are destroyed before the document hooks are reset under them.
    void TearDown() override
    {
        uninstall_file_dialogs();
        file_dialog_hooks() = m_dialog_hooks;
        m_language.reset();
        set_keypad_line(m_keypad_before);
        documents.reset();
        divud_doc_hooks() = DIVUD_DOC_HOOKS();
        // Covers a test that ends with FailAfter's factory still installed; left in place, it
        // would break the saves of the next test.
        set_doc_save_file_factory(nullptr);
    }

    // The operator at the program's save dialog: proposed gets the file it offers (empty
    // when it offers no name), then the name is typed (a file of the folder; empty: Cancel)
    // with the comment (null: the one shown) and OK pressed.
    void AnswerSaveDialog(QString* proposed, const QString& chosen, const QString& comment = QString())
    {
        // The settings the dialog reads come with the command language.
        if (!m_language)
            m_language.emplace();
        install_file_dialogs();
        // The callback copies the strings but holds proposed as a bare pointer, so that variable
        // must live as long as the dialog can run. Calling AnswerSaveDialog again replaces the
        // callback, which is how one test gives several answers in turn.
        file_dialog_hooks().run_modal = [this, proposed, chosen, comment](FILE_DEL_DLG& dialog) {
            const QString shown = dialog.NameBox()->text();
            if (proposed)
                *proposed = shown.isEmpty() ? QString() : QDir(dialog.Folder()).filePath(shown);
            // Cancel leaves here with the offer already noted and the name and comment boxes
            // untouched.
            if (chosen.isEmpty())
                return int(QDialog::Rejected);
            // Only the file name is typed below, so the file lands in whatever folder the dialog
            // shows. This check ties that to the test's folder.
            EXPECT_EQ(QDir::cleanPath(dialog.Folder()), QDir::cleanPath(folder));
            if (!comment.isNull())
                qobject_cast<QLineEdit*>(dlg_item(&dialog, FILE_DEL_DLG::id_comment))->setText(comment);
            dialog.NameBox()->setText(QFileInfo(chosen).fileName());
            // The dialog's own OK handler runs, and its result is read back instead of assumed, so
            // a name that it refuses is reported here and not as an unexplained failed save.
            dialog.OnOk();
            EXPECT_EQ(dialog.result(), int(QDialog::Accepted)) << chosen.toStdString();
            return dialog.result();
        };
    }

    // Gives each save file its own budget of bytes. The factory stays in force until it is set to
    // null, so callers install it after the saves that have to succeed.
    static void FailAfter(int64_t bytes)
    {
        set_doc_save_file_factory([bytes](const QString& target) -> std::unique_ptr<DOC_SAVE_FILE> {
            return std::make_unique<FAILING_SAVE_FILE>(target, bytes);
        });
    }
    QStringList FolderEntries() const
    {
        // Hidden entries and folders count too, so a leftover temporary with a dot name is seen.
        // Sorting by name lets tests compare against a fixed list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // cmp, as an outside reader sees the two files; a byte comparison where cmp is missing.
    static bool SameFiles(const QString& a, const QString& b)
    {
        const QString cmp = QStandardPaths::findExecutable("cmp");
        if (cmp.isEmpty())
            return read_file(a) == read_file(b);
        // cmp exits with 0 for equal contents; a difference, an unreadable file or a failed start
        // gives another value and counts as not the same.
        return QProcess::execute(cmp, {"-s", a, b}) == 0;
    }

    // Optional, so that SetUp can build it after the hooks are chosen and TearDown can destroy it
    // at a set point.
    std::optional<TEST_DOC_MANAGER> documents;
    QString folder;
    FILE_DIALOG_HOOKS m_dialog_hooks;
    KEYPAD_LINE* m_keypad_before = nullptr;
    std::optional<ktest::LANGUAGE_SCOPE> m_language;
    ERROR_BOXES errors;
    // Refers to the list that ERROR_BOXES keeps. Reports gather there, so tests clear it before
    // they count.
    QStringList& reports = ERROR_BOXES::Shown();
};

// A good save sets the reference, then a larger version of the same document fails to save in
// several ways. The file, the folder and what the document records about its file must stay as the
// good save left them.
TEST_F(DocIoTest, FailedSaveLeavesThePreviousFileByteIdentical)
{
    struct ROW {
        const char* name;
        int64_t limit;   // -1: the file never fails
        bool fail_body;
    } rows[] = {
        {"disk full after 100 bytes", 100, false},
        {"disk full at the first byte", 0, false},
        {"disk full in the second picture", 214, false},
        {"the body cannot be written", -1, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder + "/show.kvo";
        // The copy lies in the parent folder, where FolderEntries does not see it.
        const QString kept = folder + "/../show-before.kvo";
        HDR_TEST_DOC document;
        document.SetKind(3);
        document.value = 1;
        document.text = QString(40, 'a');
        ASSERT_EQ(document.SaveNativeToFile(path, true), 1);
        // QFile::copy refuses to overwrite, so the previous row's copy has to go first.
        QFile::remove(kept);
        ASSERT_TRUE(QFile::copy(path, kept));
        // Taken between the two saves: the two pictures added below must not show in the table
        // when the save that would have written them fails.
        const std::vector<uint32_t> table = document.GetPictureTable();

        document.value = 2;
        document.text = QString(60, 'b');
        document.pictures.emplace_back(new HDR_TEST_PIC(8));
        document.pictures.emplace_back(new HDR_TEST_PIC(9));
        document.fail_body = row.fail_body;
        document.SetModified(true);
        // The last row keeps the ordinary save file; there the failure comes from the document's
        // own body.
        if (row.limit >= 0)
            FailAfter(row.limit);
        reports.clear();
        EXPECT_EQ(document.SaveNativeToFile(path, false), 0);
        set_doc_save_file_factory(nullptr);

        EXPECT_TRUE(SameFiles(path, kept));
        EXPECT_EQ(FolderEntries(), QStringList{"show.kvo"}) << "no temporary file is left behind";
        EXPECT_TRUE(document.IsModified());
        EXPECT_EQ(document.GetPathName(), path);
        EXPECT_EQ(document.GetPictureTable(), table) << "the document still describes the file on disk";
        EXPECT_TRUE(document.GetSavingPath().isEmpty());
        EXPECT_EQ(reports.size(), 1);
        // The first save of this same document succeeded, so the flag speaks of the latest
        // attempt.
        EXPECT_FALSE(document.FileWritten());
    }
}

// The name is chosen and accepted in the dialog, and the disk fills up only afterwards, during the
// writing.
TEST_F(DocIoTest, FailedSaveAsLeavesAnExistingFileUntouchedAndMakesNoNewOne)
{
    const QString other = folder + "/other.kvo";
    const QByteArray other_bytes("another document's file, not ours");
    write_file(other, other_bytes);

    struct ROW {
        const char* name;
        QString chosen;
        bool existed;
    } rows[] = {
        {"over an existing file", other, true},
        {"to a new name", folder + "/fresh.kvo", false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        HDR_TEST_DOC document;
        document.SetKind(3);
        document.text = QString(80, 'x');
        // The number at the end matters: the dialog is expected to offer the name counted up, and
        // going from 9 to 10 shows that the whole number is raised, not just its last character.
        const QString own = folder + "/TITLE9.kvo";
        ASSERT_EQ(document.SaveNativeToFile(own, true), 1);
        document.SetModified(true);

        QString proposed;
        AnswerSaveDialog(&proposed, row.chosen);
        FailAfter(100);
        EXPECT_EQ(document.DoSave(QString(), true), 0);
        set_doc_save_file_factory(nullptr);

        EXPECT_EQ(proposed, folder + "/TITLE10.kvo");
        // A target that existed is still there, and a new one has not appeared, not even cut
        // short.
        EXPECT_EQ(QFileInfo::exists(row.chosen), row.existed);
        if (row.existed) {
            EXPECT_EQ(read_file(other), other_bytes);
        }
        // A failed Save As must not move the document to the chosen name.
        EXPECT_EQ(document.GetPathName(), own);
        EXPECT_TRUE(document.IsModified());
        QFile::remove(own);
    }
}

// One untitled document goes through three attempts: no dialog installed, Cancel, and a name with
// a comment. The last shows that the earlier refusals did not spoil it for a later save.
TEST_F(DocIoTest, SaveAsWithoutAnAnswerSavesNothing)
{
    HDR_TEST_DOC document;
    document.SetKind(3);
    EXPECT_EQ(document.DoSave(QString(), true), 0) << "no dialog: Cancel";
    EXPECT_TRUE(FolderEntries().isEmpty());

    QString proposed;
    AnswerSaveDialog(&proposed, QString());
    EXPECT_EQ(document.DoSave(QString(), true), 0) << "Cancel";
    EXPECT_TRUE(FolderEntries().isEmpty());

    AnswerSaveDialog(&proposed, folder + "/named.kvo", "chosen comment");
    EXPECT_EQ(document.DoSave(QString(), true), 1);
    EXPECT_FALSE(proposed.startsWith(folder + "/TITLE")) << "an untitled document is offered no file name of its own";
    EXPECT_EQ(document.GetPathName(), folder + "/named.kvo");
    EXPECT_EQ(document.GetComment(), "chosen comment");
    EXPECT_TRUE(document.FileWritten());
}

// Saving to a link's name must write through to the file it points to. Renaming a new file over
// the link would turn it into a plain file and leave the target old.
TEST_F(DocIoTest, SaveReplacesTheFileInPlaceKeepingItsModeAndLinks)
{
    const QString target = folder + "/real.kvo";
    const QString link = folder + "/link.kvo";
    write_file(target, "old contents");
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(QFile::link(target, link));

    HDR_TEST_DOC document;
    document.value = 77;
    ASSERT_EQ(document.SaveNativeToFile(link, true), 1);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Qt reports the rights of the running user as User flags, next to the Owner flags that were
    // set. The test's user owns the file, so the two pairs agree.
    EXPECT_EQ(QFile::permissions(target), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                       QFileDevice::ReadGroup);
    HDR_TEST_DOC reloaded;
    // Loaded by the target's name and not the link's, which proves that the new contents reached
    // the real file.
    ASSERT_EQ(reloaded.LoadFromFile(target, nullptr, 0), 1);
    EXPECT_EQ(reloaded.value, 77);
    EXPECT_EQ(FolderEntries(), (QStringList{"link.kvo", "real.kvo"}));
}

TEST_F(DocIoTest, UnwritableTargetsFailWithAReport)
{
    write_file(folder + "/plain", "x");
    struct ROW {
        const char* name;
        QString path;
    } rows[] = {
        {"missing folder", folder + "/no/such/folder/a.kvo"},
        {"a folder", folder},
        {"no name at all", QString()},
        {"below a plain file", folder + "/plain/a.kvo"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Quiet decides about the error box alone; the save returns 0 both times.
        for (bool quiet : {true, false}) {
            reports.clear();
            HDR_TEST_DOC document;
            EXPECT_EQ(document.SaveNativeToFile(row.path, quiet), 0);
            EXPECT_EQ(reports.size(), quiet ? 0 : 1);
            // front() needs a non-empty list, and the size check above does not stop the test when
            // it fails.
            if (!quiet && !reports.isEmpty()) {
                EXPECT_TRUE(reports.front().startsWith("Invalid filename.")) << reports.front().toStdString();
            }
            EXPECT_TRUE(document.GetSavingPath().isEmpty());
        }
    }
    // The missing folders were not created on the way to the failure.
    EXPECT_EQ(FolderEntries(), QStringList{"plain"});
}

TEST_F(DocIoTest, FailedLoadLeavesTheDocumentAsItWas)
{
    HDR_TEST_DOC source;
    source.value = 10;
    source.text = "complete body";
    const QString good = folder + "/good.kvo";
    ASSERT_EQ(source.SaveNativeToFile(good, true), 1);
    const QByteArray bytes = read_file(good);

    struct ROW {
        const char* name;
        QByteArray bytes;   // empty: no file
    } rows[] = {
        {"no file", QByteArray()},
        {"body cut short", bytes.left(bytes.size() - 6)},
        {"not a document", QByteArray("just some text that is not a document")},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        {
            HDR_TEST_DOC document;
            document.SetKind(3);
            // After this load the value and comment are edited while the text stays as read, so
            // the checks cover both edited and loaded content.
            ASSERT_EQ(document.LoadFromFile(good, nullptr, 0), 1);
            document.value = 11;
            document.SetComment("edited");
            document.SetModified(true);

            const QString bad = folder + "/bad.kvo";
            QFile::remove(bad);
            if (!row.bytes.isEmpty())
                write_file(bad, row.bytes);
            EXPECT_EQ(document.LoadFromFile(bad, nullptr, 0), 0);
            EXPECT_FALSE(document.GetLoadWarnings().ErrorText().isEmpty());
            EXPECT_EQ(document.value, 11);
            EXPECT_EQ(document.text, "complete body");
            EXPECT_EQ(document.GetComment(), "edited");
            // Still the file of the last good load, not the one just tried.
            EXPECT_EQ(document.GetPathName(), good);
            EXPECT_TRUE(document.IsModified());
        }
    }
}

TEST_F(DocIoTest, LoadingReadsTheFileOnce)
{
    // A second reading could find the file changed (cut, replaced) after the document was
    // emptied for it: the document takes over the one reading, or refuses the load.
    HDR_TEST_DOC source;
    source.value = 5;
    source.text = "loaded";
    const QString path = folder + "/count.kvo";
    ASSERT_EQ(source.SaveNativeToFile(path, true), 1);
    const struct {
        const char* name;
        bool movable;
        int result;
        int32_t value;
        const char* text;
    } cases[] = {
        {"the body moves over", true, 1, 5, "loaded"},
        {"a body that cannot move: refused, nothing lost", false, 0, 9, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HDR_TEST_DOC document;
        document.movable = c.movable;
        document.value = 9;
        document.text = "kept";
        document.SetTitle("Kept title");
        // The counter is static and shared by the documents of the class, so it is zeroed right
        // before the load being measured.
        HDR_TEST_DOC::body_reads = 0;
        EXPECT_EQ(document.LoadFromFile(path, nullptr, 0), c.result);
        // Holds for both rows: a refused load does not go back to the file either.
        EXPECT_EQ(HDR_TEST_DOC::body_reads, 1);
        EXPECT_EQ(document.value, c.value);
        EXPECT_EQ(document.text, c.text);
        EXPECT_EQ(document.GetLoadWarnings().ErrorText().isEmpty(), c.result == 1);
        if (!c.result) {
            EXPECT_EQ(document.GetTitle(), "Kept title");
        }
    }
}

TEST_F(DocIoTest, SavingTellsTheOtherWindowsOnTheFileAndTheTemplate)
{
    const QString path = folder + "/shared.kvo";
    // Open in their kinds' templates, where the manager finds them.
    HDR_TEST_DOC* saver = documents->Adopt(kind_style, new HDR_TEST_DOC);
    HDR_TEST_DOC* same_file = documents->Adopt(kind_style, new HDR_TEST_DOC);
    HDR_TEST_DOC* other_kind = documents->Adopt(kind_face, new HDR_TEST_DOC);
    HDR_TEST_DOC* other_file = documents->Adopt(kind_style, new HDR_TEST_DOC);
    // Three bystanders: the same path and kind, the same path in another kind, and the same kind
    // with another path. None is marked modified here, so a mark found on one after the save came
    // from the save.
    same_file->SetPathText(path);
    other_kind->SetPathText(path);
    other_file->SetPathText(folder + "/elsewhere.kvo");
    saver->SetModified(true);

    // The template shows the name after its last saved file on the keypad line.
    QStringList keypad, recent;
    // Starts from the hooks in force and changes one, so the default folder set by the fixture
    // stays.
    DOC_TEMPLATE_HOOKS template_hooks = doc_template_hooks();
    template_hooks.set_keypad_text = [&](const QString& text) { keypad << text; };
    set_doc_template_hooks(template_hooks);
    // The recent files are kept while the desktop keeps them; a headless save adds none.
    const QStringList recent_before = recent_files();
    ASSERT_EQ(saver->SaveNativeToFile(path, true), 1);
    EXPECT_EQ(recent_files(), recent_before);
    desktop_step_recent_files(QStringLiteral("Software\\DocIoTest"));
    // A failed ASSERT returns from the test at once; the destructor makes sure the list is emptied
    // and the desktop shut down on that way out too.
    struct RECENT_KEPT {
        ~RECENT_KEPT()
        {
            recent_files_clear();
            desktop_shutdown();
        }
    } recent_kept;
    recent_files_clear();
    saver->SetModified(true);
    ASSERT_EQ(saver->SaveNativeToFile(path, true), 1);
    // The list is collected and emptied after each of the two saves that follow, so path appears
    // twice in recent only if both saves added it.
    recent << recent_files();
    recent_files_clear();
    EXPECT_FALSE(saver->IsModified());
    EXPECT_TRUE(same_file->IsModified());
    EXPECT_FALSE(other_kind->IsModified());
    EXPECT_FALSE(other_file->IsModified());
    ASSERT_EQ(saver->SaveNativeToFile(QString(), true), 1) << "again, under its own name";
    recent << recent_files();
    EXPECT_EQ(documents->Template(kind_style)->GetSavedFile(), path);
    EXPECT_EQ(keypad.size(), 1) << "only a new name is the kind's last saved file";
    EXPECT_EQ(recent, (QStringList{path, path}));
}

TEST_F(DocIoTest, SaveModifiedFollowsTheAnswer)
{
    struct ROW {
        const char* name;
        int answer;
        bool modified;
        bool result;
        bool saved;
    } rows[] = {
        {"yes saves", 1, true, true, true},
        {"no lets it go", 0, true, true, false},
        {"cancel keeps it", -1, true, false, false},
        {"unmodified is not asked", -1, false, true, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder + "/ask.kvo";
        HDR_TEST_DOC document;
        document.SetKind(3);
        // Gives the document a file name, so the question can name it and a yes needs no save
        // dialog.
        ASSERT_EQ(document.SaveNativeToFile(path, true), 1);
        const QByteArray before = read_file(path);
        // Changed in the unmodified row as well: a save that should not happen would alter the
        // file and be noticed.
        document.value = 1234;
        document.SetModified(row.modified);
        // The operator answers the message policy's question.
        SCRIPTED_PRESENTER person;
        PRESENTER_SCOPE scope(&person);
        install_message_policy();
        // The unmodified row has Cancel ready, so asking by mistake would also turn its result to
        // false.
        person.box_answers = {row.answer > 0 ? MB_ANSWER_YES : row.answer == 0 ? MB_ANSWER_NO : MB_ANSWER_CANCEL};
        const bool result = document.SaveModified();
        uninstall_message_policy();
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(read_file(path) != before, row.saved);
        // Keeps the entries that contain "box: ", which must be exactly one question or none.
        EXPECT_EQ(person.asked.filter("box: "),
                  row.modified ? QStringList{"box: Save changes to " + path} : QStringList{});
        QFile::remove(path);
    }
}
} // namespace
