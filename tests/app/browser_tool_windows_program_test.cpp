// The two browsers (of files, Ctrl+L, and of the graphic's layers, Shift+Ctrl+B) are tools
// with one window each: while either is the window worked in, File New is off, the command
// `file_new` is refused with a message and makes no second browser, and `file_save_as`
// saves the title behind it rather than the browser.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/layer_browser_doc.h"
#include "../editviews/editviews_fixture.h"

#include "model/kgen_doc.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>

namespace
{
class BrowserToolWindows : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
    }
    void TearDown() override
    {
        ktest::run_text(QStringLiteral("channel online"));
        ProgramInProcess::TearDown();
    }
    // The windows of the main frame that show a document of the kind.
    int WindowsOfKind(int kind) const
    {
        int count = 0;
        for (QMdiSubWindow* window : main->MdiArea()->subWindowList())
            if (auto* child = qobject_cast<CHILD_FRAME*>(window); child && child->Document() &&
                                                                   child->Document()->GetKind() == kind)
                ++count;
        return count;
    }
    bool NewEnabled() const
    {
        QMenu* file = main->TopMenu(QStringLiteral("&File"));
        EXPECT_NE(file, nullptr);
        if (!file)
            return false;
        main->UpdateMenu(file);
        QAction* item = MAIN_FRAME::FindMenuItem(file, id_file_new);
        EXPECT_NE(item, nullptr);
        return item && item->isEnabled();
    }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
};

TEST_F(BrowserToolWindows, NewIsRefusedAndSaveSavesTheTitleWhileABrowserIsActive)
{
    struct CASE {
        const char* what;
        int kind;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const char* refusal;
    };
    const CASE cases[] = {
        {"the file browser", kind_browser, Qt::ControlModifier, Qt::Key_L, "Browser"},
        {"the layer browser", kind_layer_browser, Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_B, "Layers"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        main->activateWindow();
        QTest::keyClick(main, c.key, c.modifiers);
        DIVUD_DOC* browser = nullptr;
        ASSERT_TRUE(run_events_until(
            [&] {
                browser = get_doc_manager()->GetDocument(c.kind, create_never);
                CHILD_FRAME* frame = browser ? frame_of_document(browser) : nullptr;
                return frame && frame->isVisible();
            },
            20000));
        CHILD_FRAME* frame = frame_of_document(browser);
        main->MdiArea()->setActiveSubWindow(frame);
        ASSERT_TRUE(run_events_until([frame] { return active_child_frame() == frame; }, 5000));
        ASSERT_EQ(get_doc_manager()->GetLastActiveKind(0), c.kind);
        EXPECT_FALSE(NewEnabled());

        // The command, as a macro line: refused, by name, and no second window.
        const ktest::TEXT_RESULT refused = ktest::run_text(QStringLiteral("file_new"));
        EXPECT_TRUE(refused.error.contains(QString::fromLatin1(c.refusal))) << refused.error.toStdString();
        run_events_until([] { return false; }, 100);
        EXPECT_EQ(get_doc_manager()->CountDocuments(c.kind), 1);
        EXPECT_EQ(WindowsOfKind(c.kind), 1);
        // Ctrl+N's command makes nothing either.
        const int graphics = get_doc_manager()->CountDocuments(kind_graphic);
        main->RunCommand(id_file_new);
        EXPECT_EQ(get_doc_manager()->CountDocuments(c.kind), 1);
        EXPECT_EQ(get_doc_manager()->CountDocuments(kind_graphic), graphics);

        // Save as: the title, under the name given.
        const QString path = QDir(test_root_dir()).filePath(QStringLiteral("saved_%1.kvo").arg(c.kind));
        QFile::remove(path);
        ASSERT_EQ(ktest::run_text(QStringLiteral("rectangle box=(fbox 10 -10 -20 20)")).error, "");
        ASSERT_EQ(active_child_frame(), frame);
        const ktest::TEXT_RESULT saved = ktest::run_text(QStringLiteral("file_save_as \"%1\"").arg(path));
        EXPECT_EQ(saved.error, "");
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(document->GetPathName()).fileName(), QFileInfo(path).fileName());
        // The browser is not saved, nor made into a file of its own.
        EXPECT_TRUE(browser->GetPathName().isEmpty());
    }
}
} // namespace
