// File > Copy Files and Copy Directories on the main frame, with their real dialogs, the
// program's file and folder dialogs answered as an operator would, and the copy on its
// worker thread under the real progress dialog: a file added twice is listed once, a
// deleted entry hands the selection on, a second opening shows the last OK's values, and a
// Cancel pressed while the copy is held in the middle keeps the progress dialog up until
// the engine has stopped, the results following. Screenshots go to test-output.
#include "fileio/copy_dialogs.h"
#include "fileio/copy_threads.h"
#include "platform/control_table.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/desktop_test_support.h"
#include "support/test_env.h"

#include <algorithm>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace
{
// A gate the worker waits at until the test opens it.
class GATE {
public:
    // The flag is set under the mutex, so a waiter can't test it and then miss the notification.
    // Nothing closes the gate again: a Wait after Open returns at once.
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both a gate opened before the wait began and a wake-up without a
        // notification.
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Gives each test a fresh source tree and an empty target. The tests replace the modal loops with
// lambdas that press the dialogs' buttons, then start a menu command through the frame; the
// lambdas run inside that command, and the checks follow when it returns.
class CopyDialogs : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Hooks and settings are shared by the whole program, and the tests' lambdas refer to
        // their own locals. What is saved here goes back in TearDown, so that no lambda is called
        // after its test has ended.
        saved_copy = copy_dialog_hooks();
        saved_files = file_dialog_hooks();
        saved_settings = copy_settings();
        // Default settings, so that a dialog doesn't open with the values of an earlier test.
        copy_settings() = COPY_SETTINGS();
        folder = test_root_dir() + "/copy_dialogs";
        // Files left by an earlier run would spoil the checks on what was copied, above all the
        // one that expects an empty target.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + "/source/sub");
        QDir().mkpath(folder + "/target");
        for (const char* name : {"source/a.kvo", "source/b.kvo", "source/c.kvo", "source/sub/d.kvo"})
            Write(folder + "/" + name, name);
    }
    void TearDown() override
    {
        set_copy_file_hook(nullptr);
        copy_dialog_hooks() = saved_copy;
        file_dialog_hooks() = saved_files;
        copy_settings() = saved_settings;
        DesktopTest::TearDown();
    }
    static void Write(const QString& path, const char* text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes reach the disk when the QFile closes at the end of this function, so the file
        // is complete once Write returns.
        file.write(text);
    }
    static void Shoot(QWidget& dialog, const char* name)
    {
        // The window must be on the screen before it is grabbed. The wait allows 60 seconds, and a
        // failure leaves only this helper: the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QImage shot = dialog.grab().toImage();
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        const QString file = out + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("copy dialogs screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }
    static void Click(QWidget& dialog, int id)
    {
        QWidget* item = dlg_item(&dialog, id);
        // A missing control ends this helper, not the test, so the steps after it still run and
        // the dialog can still be closed.
        ASSERT_NE(item, nullptr) << id;
        QTest::mouseClick(item, Qt::LeftButton);
    }
    // The program's file dialogs, answered: a file name typed in the folder, or the folder
    // itself taken.
    void AnswerFileDialogs(const QString& in_folder, const QString& name)
    {
        // Folder and name are captured by value, because the lambda runs later, when a button of
        // the copy dialog opens a file dialog. The answer holds until the next call, so two clicks
        // on Add get the same one. An empty name takes the folder itself.
        file_dialog_hooks().run_modal = [in_folder, name](FILE_DEL_DLG& dialog) {
            dialog.SetFolder(in_folder);
            dialog.NameBox()->setText(name);
            dialog.OnOk();
            return dialog.result();
        };
    }
    static bool Checked(QWidget& dialog, int id)
    {
        // The cast of a missing control, or of one that is no button, gives null, which reads as
        // not checked.
        auto* button = qobject_cast<QAbstractButton*>(dlg_item(&dialog, id));
        return button && button->isChecked();
    }
    static QString Text(QWidget& dialog, int id)
    {
        auto* edit = qobject_cast<QLineEdit*>(dlg_item(&dialog, id));
        return edit ? edit->text() : QString();
    }

    COPY_DIALOG_HOOKS saved_copy;
    FILE_DIALOG_HOOKS saved_files;
    COPY_SETTINGS saved_settings;
    QString folder;
};

TEST_F(CopyDialogs, TheEntriesAreEnabledOnceTheirDialogsAreThere)
{
    // The menu is never opened here, so its entries are brought up to date by hand before their
    // state is read.
    frame->UpdateMenu(frame->TopMenu("&File"));
    for (int id : {id_copy_files, id_copy_directories, id_block_file_utility}) {
        QAction* item = MAIN_FRAME::FindMenuItem(frame->TopMenu("&File"), id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->isEnabled()) << id;
    }
}

TEST_F(CopyDialogs, AFileAddedTwiceIsListedOnceAndDeletingHandsTheSelectionOn)
{
    QStringList seen;
    // Stands in for the modal loop: it shows the dialog, drives it by clicks and returns its
    // result, while RunCommand below is still waiting for it.
    copy_dialog_hooks().run_modal = [&](COPY_LIST_DLG& dialog) {
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Copy Files ..."));
        for (const char* name : {"a.kvo", "a.kvo", "b.kvo", "c.kvo"}) {
            AnswerFileDialogs(folder + "/source", QString::fromLatin1(name));
            Click(dialog, COPY_LIST_DLG::id_add);
        }
        seen << dialog.Entries().join(u',');
        Shoot(dialog, "copy_files.png");
        QListWidget* list = dialog.List();
        struct STEP {
            const char* name;
            int select;      // the row selected before Delete; -1 none
            int count;       // entries after
            int current;     // the selected row after
        };
        // The steps share one list and shorten it from three entries. With a, b, c listed,
        // deleting row 2 leaves a, b and selects row 1; deleting row 0 leaves b, which is now row
        // 0; deleting that empties the list.
        const STEP steps[] = {
            {"nothing selected: nothing happens", -1, 3, -1},
            {"the last: the new last is selected", 2, 2, 1},
            {"the first: the one that took its place", 0, 1, 0},
            {"the only one: no selection left", 0, 0, -1},
        };
        for (const STEP& step : steps) {
            SCOPED_TRACE(step.name);
            list->setCurrentRow(step.select);
            // Row -1 makes no row current; the selection is cleared as well, so that neither can
            // give Delete an entry to remove.
            if (step.select < 0)
                list->clearSelection();
            Click(dialog, COPY_LIST_DLG::id_delete);
            EXPECT_EQ(list->count(), step.count);
            // An empty list counts as -1 without asking the widget for its row.
            EXPECT_EQ(list->count() ? list->currentRow() : -1, step.current);
        }
        Click(dialog, COPY_LIST_DLG::id_cancel);
        return dialog.result();
    };
    EXPECT_TRUE(frame->RunCommand(id_copy_files));
    // One item means the dialog was opened exactly once, and it guards the access to seen[0].
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], folder + "/source/a.kvo," + folder + "/source/b.kvo," + folder + "/source/c.kvo");
    // Cancel remembers nothing.
    EXPECT_TRUE(copy_settings().files.isEmpty());
}

TEST_F(CopyDialogs, ASecondOpeningShowsTheLastOkAndTheCopyFollowsIt)
{
    copy_dialog_hooks().run_modal = [&](COPY_LIST_DLG& dialog) {
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Copy Directories ..."));
        // With no name given, the source folder itself is the answer, and Add is pressed twice on
        // it. The second opening must still show it as a single entry.
        AnswerFileDialogs(folder + "/source", QString());
        Click(dialog, COPY_LIST_DLG::id_add);
        Click(dialog, COPY_LIST_DLG::id_add);
        // A new answer is needed before Select, or the target would become the source folder.
        AnswerFileDialogs(folder + "/target", QString());
        Click(dialog, COPY_LIST_DLG::id_select);
        QTest::keyClicks(dlg_item(&dialog, COPY_LIST_DLG::id_filter), QStringLiteral("*.kvo"));
        Click(dialog, COPY_LIST_DLG::id_subdirectories);   // off
        Click(dialog, COPY_LIST_DLG::id_related);          // off
        Click(dialog, COPY_LIST_DLG::id_never);
        Shoot(dialog, "copy_directories.png");
        Click(dialog, COPY_LIST_DLG::id_ok);
        return dialog.result();
    };
    EXPECT_TRUE(frame->RunCommand(id_copy_directories));
    // The folder's own files, not its subfolder's.
    for (const char* name : {"a.kvo", "b.kvo", "c.kvo"})
        EXPECT_TRUE(QFileInfo::exists(folder + "/target/" + name)) << name;
    EXPECT_FALSE(QFileInfo::exists(folder + "/target/sub"));
    ASSERT_FALSE(presenter.asked.isEmpty());
    // The last box shown holds the results. Three files were copied, a, b and c: the fourth,
    // d.kvo, lies in the subfolder that was switched off.
    EXPECT_TRUE(presenter.asked.back().contains(QStringLiteral("Copied:  3"))) << presenter.asked.back().toStdString();

    // The switches start as the opposite of what is expected below, so a second dialog that never
    // opened would fail the checks instead of passing them by default.
    struct SEEN {
        QStringList entries;
        QString target;
        QString filter;
        bool subdirectories = true;
        bool related = true;
        bool never = false;
        bool append = true;
    } seen;
    copy_dialog_hooks().run_modal = [&](COPY_LIST_DLG& dialog) {
        dialog.show();
        seen = {dialog.Entries(), Text(dialog, COPY_LIST_DLG::id_target), Text(dialog, COPY_LIST_DLG::id_filter),
                Checked(dialog, COPY_LIST_DLG::id_subdirectories), Checked(dialog, COPY_LIST_DLG::id_related),
                Checked(dialog, COPY_LIST_DLG::id_never), Checked(dialog, COPY_LIST_DLG::id_append)};
        // Cancelled, because this opening only reads what the dialog shows; OK would start a
        // second copy.
        Click(dialog, COPY_LIST_DLG::id_cancel);
        return dialog.result();
    };
    EXPECT_TRUE(frame->RunCommand(id_copy_directories));
    EXPECT_EQ(seen.entries, QStringList{folder + "/source"});
    EXPECT_EQ(seen.target, folder + "/target");
    EXPECT_EQ(seen.filter, QStringLiteral("*.kvo"));
    EXPECT_FALSE(seen.subdirectories);
    EXPECT_FALSE(seen.related);
    EXPECT_TRUE(seen.never);
    EXPECT_FALSE(seen.append);
}

// Notes whether the progress dialog was still up when the results came.
class RESULTS_WATCH : public SCRIPTED_PRESENTER {
public:
    // Looks at the progress dialog at the moment the results arrive, then hands the box on, so
    // that it is still recorded and answered as usual.
    int MessageBox(const QString& text, int buttons, int icon) override
    {
        if (text.startsWith(QStringLiteral("FILE COPY RESULTS")))
            progress_up_at_results = progress && progress->isVisible();
        return SCRIPTED_PRESENTER::MessageBox(text, buttons, icon);
    }
    // Becomes null when the dialog is deleted, so a progress dialog already destroyed counts as
    // closed.
    QPointer<QWidget> progress;
    // Starts as true, so the test fails if the results never come.
    bool progress_up_at_results = true;
};

TEST_F(CopyDialogs, CancelInTheMiddleClosesTheProgressWhenTheEngineHasStopped)
{
    RESULTS_WATCH watch;
    // Declared after the presenter it installs, so it is undone before that presenter goes away.
    PRESENTER_SCOPE scope(&watch);
    GATE gate;
    // Counted on the worker thread and read on the main one.
    std::atomic<int> held{0};
    bool up_after_cancel = false;
    QString shown_file;
    set_copy_file_hook([&](const QString&) {
        // fetch_add returns the count before the call: the first file gets 0 and is held, a later
        // one would pass straight through. The final count of 1 therefore shows that the engine
        // asked for no second file after Cancel.
        if (held.fetch_add(1) != 0)
            return;
        // On the main thread, inside the progress dialog's own loop: press Cancel, look,
        // then let the worker go on.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                auto* progress = qobject_cast<MULTI_FILE_COPY_DLG*>(QApplication::activeModalWidget());
                if (progress) {
                    watch.progress = progress;
                    Shoot(*progress, "multi_file_copy.png");
                    QTest::mouseClick(dlg_item(progress, MULTI_FILE_COPY_DLG::id_cancel), Qt::LeftButton);
                    // Read while the worker still stands at the gate, so the engine can't have
                    // stopped yet: the dialog must be visible with the request noted.
                    up_after_cancel = progress->isVisible() && progress->CancelRequested();
                    shown_file = progress->CurrentFile();
                }
                // Opened even when no progress dialog was found; otherwise the worker would wait
                // for ever and the test would hang.
                gate.Open();
            },
            Qt::QueuedConnection);
        // The call above was only queued, so the worker stops here while the main thread runs it.
        // The locals it refers to stay alive, because RunCommand returns only after the copy has
        // ended.
        gate.Wait();
    });
    // The dialog takes its entries and target from these settings, so pressing OK is enough to
    // start the copy.
    copy_settings().folders = {folder + "/source"};
    copy_settings().target_folder = folder + "/target";
    copy_dialog_hooks().run_modal = [&](COPY_LIST_DLG& dialog) {
        dialog.show();
        Click(dialog, COPY_LIST_DLG::id_ok);
        return dialog.result();
    };
    EXPECT_TRUE(frame->RunCommand(id_copy_directories));
    EXPECT_EQ(held.load(), 1);
    EXPECT_TRUE(up_after_cancel);
    EXPECT_EQ(shown_file, folder + "/source/a.kvo");
    EXPECT_FALSE(watch.progress_up_at_results);
    // Stopped before the first file was written: nothing copied, no error.
    EXPECT_TRUE(QDir(folder + "/target").isEmpty());
    ASSERT_FALSE(watch.asked.isEmpty());
    EXPECT_TRUE(watch.asked.back().contains(QStringLiteral("Copied:  0"))) << watch.asked.back().toStdString();
    EXPECT_FALSE(watch.asked.back().contains(QStringLiteral("Copy failed")));
}
} // namespace

namespace
{
TEST_F(CopyDialogs, OkWaitsForATargetThatIsAFolderNamedInFull)
{
    // Each target typed, then Copy (OK): refused with its message and the dialog left open,
    // or, for a folder that is not there, made after the question.
    Write(folder + "/a_file", "x");
    struct CASE {
        const char* name;
        QString target;
        std::vector<int> answers;
        QString told;           // the beginning of a box
        bool accepted;
    };
    // The order matters for "new/deeper": the case that declines to make it comes first and finds
    // it missing, the next one makes it, and the check after the loop finds it there.
    const CASE cases[] = {
        {"empty", QString(), {}, "box: Please give the target folder.", false},
        {"blanks", QStringLiteral("   "), {}, "box: Please give the target folder.", false},
        {"relative", QStringLiteral("backup"), {}, "box: The target folder 'backup' is not a full path", false},
        {"a file", folder + "/a_file", {}, "box: The target '", false},
        {"not there, not made", folder + "/new/deeper", {MB_ANSWER_NO}, "box: The target folder '", false},
        {"not there, made", folder + "/new/deeper", {MB_ANSWER_YES}, "box: The target folder '", true},
        // The system's reason follows the sentence after a blank.
        {"not there, cannot be made", folder + "/a_file/deeper", {MB_ANSWER_YES},
         "box: Couldn't create the target folder '" + folder + "/a_file/deeper'. Not a directory", false},
        {"a folder", folder + "/target", {}, QString(), true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.asked.clear();
        presenter.box_answers.assign(c.answers.begin(), c.answers.end());
        bool open_after_ok = false;
        copy_dialog_hooks().run_modal = [&](COPY_LIST_DLG& dialog) {
            dialog.show();
            auto* target = qobject_cast<QLineEdit*>(dlg_item(&dialog, COPY_LIST_DLG::id_target));
            // Emptied first, because keyClicks adds to what the field already holds, and for an
            // empty target it types nothing.
            target->clear();
            QTest::keyClicks(target, c.target);
            Click(dialog, COPY_LIST_DLG::id_ok);
            // An accepted OK closes the dialog. If it is still up, the target was refused, and
            // Cancel is needed to leave it.
            open_after_ok = dialog.isVisible();
            if (open_after_ok)
                Click(dialog, COPY_LIST_DLG::id_cancel);
            return dialog.result();
        };
        // True for refused and accepted targets alike: it says that the command ran, not that
        // anything was copied.
        EXPECT_TRUE(frame->RunCommand(id_copy_files));
        EXPECT_EQ(open_after_ok, !c.accepted);
        const QStringList boxes = presenter.asked.filter(QRegularExpression(QStringLiteral("^box: ")));
        if (!c.told.isEmpty()) {
            ASSERT_FALSE(boxes.isEmpty());
            // Any box may match, since a case that goes through shows the results after its
            // question.
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const QString& box) { return box.startsWith(c.told); }))
                << boxes.join(" | ").toStdString();
        }
        // An accepted copy of an empty list ends in its results; a refused one in none.
        EXPECT_EQ(boxes.filter(QStringLiteral("FILE COPY RESULTS")).size(), c.accepted ? 1 : 0)
            << presenter.asked.join(" | ").toStdString();
        // A refused target isn't remembered: the setting keeps the empty value it was given at the
        // end of the round before.
        EXPECT_EQ(copy_settings().target_folder, c.accepted ? c.target : QString());
        copy_settings() = COPY_SETTINGS();
    }
    EXPECT_TRUE(QFileInfo(folder + "/new/deeper").isDir());
}
} // namespace
