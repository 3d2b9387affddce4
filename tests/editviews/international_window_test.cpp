// The character map on the real desktop: the block list, the cells of a block (blank past
// its end and for codes never offered), clicks typing through "letter" as a key would, New
// line, the map following the style's typeface on the next idle pass, a screenshot for
// people to look at, and New, Print and the recent files held back while it is active.
#include "editviews/textinput/international_window.h"
#include "editviews/textinput/unicode_blocks.h"
#include "editviews/style/style_doc.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "render/font.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/idle_loop.h"
#include "support/desktop_test_support.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Drives the character map as an operator would, with real mouse clicks and key presses, and
// checks the outcome from three sides: the codes the cells show, the commands learned while
// recording is on, and the letters that end up in the current graphic. A test begins with Show,
// which brings up a graphic to type into before it opens the map. The helpers then pick a block,
// click a cell or read the text back. The tests of the typeface and of the File menu also change
// state outside the map, the current style and the active window, and check how the map or the
// menu responds.
class InternationalWindow : public DesktopTest {
protected:
    // Returns null when the document has no window or the view is of another type, so callers
    // assert on the result before using it. The checks inside are EXPECT rather than ASSERT
    // because a fatal assertion can stand only in a function returning void.
    INTERNATIONAL_VIEW* Show()
    {
        Preview();
        DIVUD_DOC* document = Open(kind_international);
        EXPECT_NE(dynamic_cast<INTERNATIONAL_DOC*>(document), nullptr);
        CHILD_FRAME* window = FrameOf(document);
        auto* view = window ? dynamic_cast<INTERNATIONAL_VIEW*>(window->GetView()) : nullptr;
        if (view)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        return view;
    }
    // Takes a cell index, not a character code: in Latin-1, which starts at 0x20, "é" (0xE9) is
    // cell 0xE9 - 0x20 = 201.
    static void Click(INTERNATIONAL_VIEW* view, int cell)
    {
        QTest::mouseClick(view->Grid(), Qt::LeftButton, Qt::NoModifier, view->Cell(cell).rect.center());
    }
    static void SelectBlock(INTERNATIONAL_VIEW* view, const char* name)
    {
        const int index = view->BlockCombo()->findText(QString::fromLatin1(name));
        ASSERT_GE(index, 0) << name;
        view->BlockCombo()->setFocus();
        // The list opened by the keyboard and the block chosen in it, as the operator does.
        view->BlockCombo()->setCurrentIndex(0);
        // One Down press moves one entry, so starting from entry 0 takes exactly index presses;
        // the check after the loop catches a list that skipped or stopped early.
        for (int i = 0; i < index; ++i)
            QTest::keyClick(view->BlockCombo(), Qt::Key_Down);
        ASSERT_EQ(view->BlockCombo()->currentIndex(), index);
    }
    // A blank cell reports code 0, so counting the nonzero codes counts the cells that show a
    // character.
    static int ShownCount(INTERNATIONAL_VIEW* view)
    {
        int shown = 0;
        for (int i = 0; i < INTERNATIONAL_VIEW::cell_count; ++i)
            shown += view->ShownCode(i) ? 1 : 0;
        return shown;
    }
    // Walks the letters of the current field from the first to the last. With no graphic open or
    // no field the result is empty, so comparing before and after still works.
    static QString Typed()
    {
        KGEN_DOC* graphic = get_kgen_doc_if_open();
        FIELD* field = graphic ? graphic->GetCurrentField(0) : nullptr;
        QString text;
        for (LETTER* at = field ? field->GetFirstLetter(false) : nullptr; at; at = at->GetNextLetter())
            text += QChar(at->Code());
        return text;
    }
};
} // namespace

TEST_F(InternationalWindow, OpensOnLatin1AndListsEveryBlockButTheEndMarker)
{
    INTERNATIONAL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    // The table's last entry only marks its end, hence one less than its size; the search for its
    // name below must find nothing.
    EXPECT_EQ(view->BlockCombo()->count(), int(unicode_block_table_size) - 1);
    EXPECT_EQ(view->BlockCombo()->currentText(), QStringLiteral("Latin-1"));
    EXPECT_EQ(view->BlockCombo()->findText(QStringLiteral("ZEEND")), -1);
    // The block runs from 0x20 to 0xFF, 224 codes. The controls 0x7F to 0x9F take 33 of them away,
    // which leaves 191 cells shown.
    EXPECT_EQ(view->FirstCode(), 0x20);
    EXPECT_EQ(view->ShownCode(0), u' ');
    EXPECT_EQ(view->ShownCode(0xE9 - 0x20), u'é');
    // 0x7F-0x9F are controls: blank cells.
    EXPECT_EQ(ShownCount(view), 224 - 33);
}

TEST_F(InternationalWindow, ACellTypesItsCharacterAndNewLineTypesCode10)
{
    INTERNATIONAL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    // Recording covers only the two clicks, so the count of 2 below means one command for the cell
    // and one for New line.
    Recording() = true;
    Learned().clear();
    Click(view, 0xE9 - 0x20);
    QTest::mouseClick(view->NewLineButton(), Qt::LeftButton);
    Recording() = false;
    ASSERT_EQ(Learned().size(), 2) << Learned().join('|').toStdString();
    EXPECT_TRUE(Learned()[0].startsWith(QStringLiteral("letter"))) << Learned()[0].toStdString();
    EXPECT_TRUE(Learned()[0].contains(QStringLiteral("é"))) << Learned()[0].toStdString();
    EXPECT_TRUE(Learned()[1].contains(QStringLiteral("10"))) << Learned()[1].toStdString();
    EXPECT_TRUE(Typed().contains(QStringLiteral("é"))) << Typed().toStdString();
}

TEST_F(InternationalWindow, BlocksShowTheirCodesAndBlankCellsAddNothing)
{
    INTERNATIONAL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    struct CASE {
        const char* block;
        int shown;
        char16_t first_shown;
        char16_t last_shown;
        int blank_cell; // a cell whose click must add nothing; -1: none
    };
    // The counts follow from the code ranges: Specials shows 0xFFF0 to 0xFFFD, 14 codes, and Basic
    // Arabic 0x0600 to 0x0652, 83. The two blocks with 260 fill the whole grid, 0x4E00 to 0x4F03
    // for example, so they have no blank cell to click.
    const CASE cases[] = {
        {"Specials", 14, 0xFFF0, 0xFFFD, 20},
        {"Surrogates", 0, 0, 0, 0},
        {"CJK Unified Ideographs", 260, 0x4E00, 0x4F03, -1},
        {"Arabic Presentation Forms-A", 260, 0xFB50, 0xFC53, -1},
        {"Basic Arabic", 83, 0x0600, 0x0652, 100},
        // The controls 0x7F-0x9F are blank: cell 190 shows 0xDE.
        {"Latin-1", 191, 0x20, 0xDE, 0x80 - 0x20},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.block);
        SelectBlock(view, c.block);
        EXPECT_EQ(ShownCount(view), c.shown);
        // Surrogates shows nothing, and shown - 1 would then be cell -1.
        if (c.shown) {
            EXPECT_EQ(view->ShownCode(0), c.first_shown);
            // The cell at shown - 1 is the last one shown only where a block has no gap. Latin-1
            // has one, so its cell 190 is 0x20 + 190 = 0xDE, although the block goes on to 0xFF.
            EXPECT_EQ(view->ShownCode(c.shown - 1), c.last_shown);
        }
        if (c.blank_cell >= 0) {
            const QString before = Typed();
            Recording() = true;
            Learned().clear();
            Click(view, c.blank_cell);
            Recording() = false;
            EXPECT_TRUE(Learned().isEmpty()) << Learned().join('|').toStdString();
            EXPECT_EQ(Typed(), before);
        }
    }
}

TEST_F(InternationalWindow, TheMapFollowsTheStylesTypefaceOnTheNextIdlePass)
{
    INTERNATIONAL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    const QString before = view->FaceName();
    // Picks whichever of the two typefaces is not in use, so the edit is a real change whatever
    // the style starts with.
    const QString other = before == QStringLiteral("DejaVu Serif") ? QStringLiteral("DejaVu Sans")
                                                                   : QStringLiteral("DejaVu Serif");
    const ktest::TEXT_RESULT result = ktest::run_text(QStringLiteral("font_edit typeface=\"%1\"").arg(other));
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    EXPECT_EQ(view->FaceName(), before) << "nothing changes before the idle pass";
    auto* document = dynamic_cast<INTERNATIONAL_DOC*>(get_doc_manager()->GetDocument(kind_international, create_never));
    ASSERT_NE(document, nullptr);
    // The idle pass is called directly, so the test doesn't depend on when the event loop would
    // run it. A nonzero result means the map was updated.
    EXPECT_NE(document->OnIdleWork(), 0);
    EXPECT_EQ(view->FaceName(), other);
    EXPECT_EQ(view->MapFont().family(), other);
    EXPECT_EQ(document->OnIdleWork(), 0) << "an unchanged style changes nothing";

    // A picture of the map for people to look at.
    SelectBlock(view, "Latin-1");
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    // Saving a picture does not create missing folders, so the folder has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(view->grab().save(folder + QStringLiteral("/international.png")));
}

TEST_F(InternationalWindow, NewPrintAndTheRecentFilesAreHeldWhileTheMapIsActive)
{
    recent_files_clear();
    // The recent files item can be enabled only with an entry behind it, so the list is emptied
    // and given exactly one.
    recent_files_add(QDir(test_root_dir()).filePath(QStringLiteral("recent.kvo")));
    DIVUD_DOC* graphic = Preview();
    INTERNATIONAL_VIEW* view = Show();
    ASSERT_NE(view, nullptr);
    CHILD_FRAME* map = FrameOf(get_international_doc(create_never));
    ASSERT_NE(map, nullptr);
    QMenu* file = frame->TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    struct STATE {
        bool new_item;
        bool recent;
        bool print;
    };
    // The menu is updated before its items are read, so that their state matches the window active
    // at that moment. A missing item fails the check and then reads as disabled instead of being
    // dereferenced.
    const auto read = [&] {
        frame->UpdateMenu(file);
        QAction* new_item = MAIN_FRAME::FindMenuItem(file, 57600);
        QAction* recent = MAIN_FRAME::FindMenuItem(file, 57616);
        EXPECT_TRUE(new_item && recent);
        return STATE{new_item && new_item->isEnabled(), recent && recent->isEnabled(),
                     frame->UpdateCommand(57607).enabled};
    };

    frame->MdiArea()->setActiveSubWindow(map);
    ASSERT_EQ(active_child_frame(), map);
    const STATE held = read();
    EXPECT_FALSE(held.new_item);
    EXPECT_FALSE(held.recent);
    EXPECT_FALSE(held.print);
    // Ctrl+N's command makes nothing while the map is active.
    const int documents = manager->CountDocuments(kind_international) + manager->CountDocuments(kind_graphic);
    frame->RunCommand(57600);
    EXPECT_EQ(manager->CountDocuments(kind_international) + manager->CountDocuments(kind_graphic), documents);

    // Another window active: New, Print and the recent file are there again.
    frame->MdiArea()->setActiveSubWindow(FrameOf(graphic));
    ASSERT_EQ(active_child_frame(), FrameOf(graphic));
    const STATE free = read();
    EXPECT_TRUE(free.new_item);
    EXPECT_TRUE(free.recent);
    // The graphic window's own menu answers Print.
    EXPECT_TRUE(free.print);
    recent_files_clear();
}
