// The custom typeface window and the character editor on the real main frame of the running
// program, opened from the View menu's command: the block list, the labels in each display
// mode chosen by their Alt keys, scrolling by the arrow keys, cells past a block disabled,
// Delete learned as cface, Properties writing the metrics, the character editor's pins
// written without a command, its width marker read back by ImageMagick. Screenshots are
// left under build/test-output for people to look at.
#include "editviews/face/ccedit_window.h"
#include "editviews/face/face_commands.h"
#include "editviews/face/face_doc.h"
#include "editviews/face/face_window.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/textinput/unicode_blocks.h"
#include "../editviews/editviews_fixture.h"
#include "../editviews/face_letters.h"

#include "fileio/file_road.h"
#include "platform/idle.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"
#include "shell/read_into_window.h"
#include "render/typeface.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace
{
using face_letters::draw_letter;

// The box of the picture's pure red pixels as ImageMagick finds it (x, y, width, height);
// empty when there are none.
QRect red_box(const QString& path)
{
    QProcess convert;
    pin_tool_locale(convert);
    convert.start(QStringLiteral("convert"), {path, QStringLiteral("-alpha"), QStringLiteral("off"), QStringLiteral("-fill"),
                                              QStringLiteral("black"), QStringLiteral("+opaque"), QStringLiteral("#FF0000"),
                                              QStringLiteral("-format"), QStringLiteral("%@"), QStringLiteral("info:")});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
        return QRect();
    // WxH+X+Y
    const QString text = QString::fromLatin1(convert.readAllStandardOutput()).trimmed();
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[x+]")));
    if (parts.size() != 4)
        return QRect();
    return QRect(parts[2].toInt(), parts[3].toInt(), parts[0].toInt(), parts[1].toInt());
}

CHILD_FRAME* frame_of_view(QWidget* view)
{
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(up))
            return frame;
    return nullptr;
}

QString output_folder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    return folder;
}

class FaceWindow : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_NE(StartOnAnEmptyPreview(), nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        folder = QDir(test_root_dir()).filePath(QStringLiteral("face_window"));
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        letter_a = QDir(folder).filePath(QStringLiteral("a.png"));
        ASSERT_TRUE(draw_letter(letter_a, QStringLiteral("A"), 120));
        // The View menu's Custom Typeface, as the operator opens it.
        ASSERT_TRUE(main->RunCommand(id_view_face));
        face = get_face_doc(create_never);
        ASSERT_NE(face, nullptr);
        for (DOC_VIEW* v : views_of_document(face))
            if (auto* grid = qobject_cast<FACE_VIEW*>(v))
                view = grid;
        ASSERT_NE(view, nullptr);
        ASSERT_NE(frame_of_view(view), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_of_view(view)));
        ASSERT_NE(view->Bar(), nullptr);
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }

    // What the test did was no input event: the idle passes start again as after one.
    static bool IdleUntil(const std::function<bool()>& done)
    {
        if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
            idle->Restart();
        return run_events_until(done, 60000);
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        view->setFocus();
        QTest::keyClick(view, Qt::Key(key), modifiers);
    }

    void ClickCell(int index)
    {
        QTest::mouseClick(view->Cell(index), Qt::LeftButton, Qt::NoModifier, view->Cell(index)->rect().center());
    }

    void ChooseBlock(const char* name)
    {
        QComboBox* combo = view->Bar()->Blocks();
        const int index = combo->findText(QString::fromLatin1(name));
        ASSERT_GE(index, 0) << name;
        // Alt+C takes the operator to the list; the arrows walk it.
        Key(Qt::Key_C, Qt::AltModifier);
        ASSERT_TRUE(combo->hasFocus());
        while (combo->currentIndex() < index)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > index)
            QTest::keyClick(combo, Qt::Key_Up);
        ASSERT_EQ(combo->currentIndex(), index);
    }

    // The cell holding the code, in the grid as it is scrolled now.
    int IndexOf(int code) const { return code - view->FirstCode() - view->ScrollOffset(); }

    void ImportA() { ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), ""); }

    MAIN_FRAME* main = nullptr;
    FACE_DOC* face = nullptr;
    FACE_VIEW* view = nullptr;
    QString folder, letter_a;
};
} // namespace

TEST_F(FaceWindow, OpensOnTheFirstBlockWithWholeCellsAndLabelsInEachMode)
{
    QComboBox* combo = view->Bar()->Blocks();
    EXPECT_EQ(combo->count(), int(unicode_block_table_size) - 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Latin-1"));
    ASSERT_TRUE(run_events_until([&] { return view->CellCount() == 64; }, 60000))
        << view->Columns() << " x " << view->Rows();
    EXPECT_EQ(view->Columns(), face_grid::start_columns);
    EXPECT_EQ(view->Rows(), face_grid::start_rows);
    EXPECT_EQ(view->Selected(), 0);
    EXPECT_EQ(face->CurrentCharacter(), 0x20);
    EXPECT_TRUE(view->Bar()->Mode(face_display_key)->isChecked());
    ImportA();
    const int a = IndexOf('A');
    const int b = IndexOf('B');
    struct CASE {
        const char* name;
        int key;
        int mode;
        QString a_label;
        QString b_label;
    };
    const QString a_width = QString::asprintf("%4.2f", face->GetCharWidth('A'));
    ASSERT_GT(face->GetCharWidth('A'), 0.0);
    const CASE cases[] = {
        {"hex", Qt::Key_X, face_display_hex, QStringLiteral("0041"), QStringLiteral("0042")},
        {"dec", Qt::Key_D, face_display_dec, QStringLiteral("65"), QStringLiteral("66")},
        {"width: empty without a character", Qt::Key_W, face_display_width, a_width, QString()},
        {"key", Qt::Key_K, face_display_key, QStringLiteral("A"), QStringLiteral("B")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Key(c.key, Qt::AltModifier);
        ASSERT_TRUE(run_events_until([&] { return view->DisplayMode() == c.mode; }, 60000));
        EXPECT_TRUE(view->Bar()->Mode(c.mode)->isChecked());
        EXPECT_EQ(view->Label(a)->text(), c.a_label);
        EXPECT_EQ(view->Label(b)->text(), c.b_label);
    }

    // The imported character's cell shows its picture after the idle passes; a picture of
    // the window for people to look at.
    ClickCell(a);
    EXPECT_EQ(face->CurrentCharacter(), 'A');
    ASSERT_TRUE(IdleUntil([&] { return view->Cell(a)->HasPicture(); }));
    EXPECT_FALSE(view->Cell(b)->HasPicture());
    EXPECT_LE(view->Cell(a)->Picture().height(), view->Cell(a)->height());
    EXPECT_TRUE(frame_of_view(view)->grab().save(output_folder() + QStringLiteral("/face_window.png")));
}

TEST_F(FaceWindow, ArrowsWalkTheCellsAndScrollAtTheEdges)
{
    const int count = view->CellCount();
    const int columns = view->Columns();
    ClickCell(count - 1);
    ASSERT_EQ(view->Selected(), count - 1);
    const int last_code = face->CurrentCharacter();
    EXPECT_EQ(last_code, 0x20 + count - 1);

    // Right on the last visible cell scrolls one row and selects the next code.
    Key(Qt::Key_Right);
    EXPECT_EQ(view->ScrollOffset(), columns);
    EXPECT_EQ(face->CurrentCharacter(), last_code + 1);
    EXPECT_EQ(view->Selected(), count - columns);
    EXPECT_EQ(view->ScrollBar()->value(), 1);

    // Left on the first cell scrolls back up.
    ClickCell(0);
    const int first_code = face->CurrentCharacter();
    Key(Qt::Key_Left);
    EXPECT_EQ(view->ScrollOffset(), 0);
    EXPECT_EQ(face->CurrentCharacter(), first_code - 1);

    struct CASE {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int selected;   // -1: the last cell
        int code;       // -1: the block's last code
    };
    const CASE cases[] = {
        {"Ctrl+End: the bottom and the last cell", Qt::Key_End, Qt::ControlModifier, -1, -1},
        {"Ctrl+Home: the top and the first cell", Qt::Key_Home, Qt::ControlModifier, 0, 0x20},
        {"Down: one row down", Qt::Key_Down, Qt::NoModifier, columns, 0x20 + columns},
        {"Tab: the next cell", Qt::Key_Tab, Qt::NoModifier, columns + 1, 0x20 + columns + 1},
        {"Shift+Tab: the cell before", Qt::Key_Backtab, Qt::ShiftModifier, columns, 0x20 + columns},
        {"Up: one row up", Qt::Key_Up, Qt::NoModifier, 0, 0x20},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Key(c.key, c.modifiers);
        // The block's last code stands in the last cell that holds a code of it.
        if (c.code == -1) {
            EXPECT_EQ(face->CurrentCharacter(), 0xFF);
            EXPECT_TRUE(view->Cell(view->Selected())->isEnabled());
        } else {
            EXPECT_EQ(view->Selected(), c.selected);
            EXPECT_EQ(face->CurrentCharacter(), c.code);
        }
    }
}

TEST_F(FaceWindow, CellsPastTheBlockAreDisabledAndNeverSelected)
{
    ChooseBlock("Basic Arabic");   // 0x0600 ... 0x0652: 83 codes
    EXPECT_EQ(view->FirstCode(), 0x0600);
    EXPECT_EQ(view->LastCode(), 0x0652);
    Key(Qt::Key_End, Qt::ControlModifier);
    const int last = IndexOf(0x0652);
    ASSERT_GE(last, 0);
    ASSERT_LT(last, view->CellCount() - 1) << "the grid ends past the block";
    for (int i = 0; i < view->CellCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view->Cell(i)->isEnabled(), i <= last);
        EXPECT_EQ(view->Label(i)->isVisible(), i <= last);
    }
    // A cell past the block selects the nearest cell before it.
    view->SelectCell(view->CellCount() - 1);
    EXPECT_EQ(view->Selected(), last);
    EXPECT_EQ(face->CurrentCharacter(), 0x0652);

    // No character at a lone surrogate: that block shows no cell at all.
    ChooseBlock("Surrogates");
    for (int i = 0; i < view->CellCount(); ++i)
        EXPECT_FALSE(view->Cell(i)->isEnabled()) << i;
}

TEST_F(FaceWindow, DeleteIsLearnedAsCfaceAndTheCellEmpties)
{
    ImportA();
    const int a = IndexOf('A');
    ClickCell(a);
    ASSERT_TRUE(IdleUntil([&] { return view->Cell(a)->HasPicture(); }));
    ktest::LEARN_RECORDER recorder;
    const QStringList learned = recorder.Learned([&] { Key(Qt::Key_Delete); });
    ASSERT_EQ(learned.size(), 1) << learned.join('|').toStdString();
    // Learned as the command runs it again: cface, its function delete.
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("cface delete"))) << learned[0].toStdString();
    EXPECT_EQ(face->GetChar('A'), nullptr);
    ASSERT_TRUE(IdleUntil([&] { return !view->Cell(a)->HasPicture(); }));
}

TEST_F(FaceWindow, PropertiesWritesTheMetricsThroughTheDocument)
{
    ImportA();
    face->SetModified(false);
    struct ROW {
        int edit_id;
        double value;
        double (FACE_DOC::*get)() const;
    };
    const ROW rows[] = {
        {1729, 120, &FACE_DOC::GetFontSize},     {1638, 70, &FACE_DOC::GetCapHeight},
        {1640, 80, &FACE_DOC::GetAscender},      {1642, -25, &FACE_DOC::GetDescender},
        {1644, 5, &FACE_DOC::GetUnderlineSize},  {1646, -12, &FACE_DOC::GetUnderlinePos},
        {1648, 30, &FACE_DOC::GetSpaceWidth},    {1650, 55, &FACE_DOC::GetNumberWidth},
    };
    // The dialog is modal: it is answered once it is up, as the operator would.
    bool answered = false;
    double shown_size = -1;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<FACE_PROPERTIES_DIALOG*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(0, answer);
            return;
        }
        answered = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Custom Typeface Properties"));
        dialog->Edit(1729)->ReadValue(shown_size);
        for (const ROW& row : rows) {
            NUM_EDIT* edit = dialog->Edit(row.edit_id);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::number(row.value));
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    };
    QTimer::singleShot(0, answer);
    const double size_before = face->GetFontSize();
    QTest::mouseClick(view->Bar()->Properties(), Qt::LeftButton);
    ASSERT_TRUE(answered);
    EXPECT_DOUBLE_EQ(shown_size, size_before);
    for (const ROW& row : rows)
        EXPECT_DOUBLE_EQ((face->*row.get)(), row.value) << row.edit_id;
    EXPECT_TRUE(face->IsModified());
}

TEST_F(FaceWindow, TheCharacterEditorWritesPinsWithoutACommandAndItsMarkerFollowsTheWidth)
{
    ImportA();
    const int a = IndexOf('A');
    ClickCell(a);
    QTest::mouseDClick(view->Cell(a), Qt::LeftButton, Qt::NoModifier, view->Cell(a)->rect().center());
    CCEDIT_VIEW* editor = nullptr;
    ASSERT_TRUE(run_events_until(
        [&] {
            for (DOC_VIEW* v : views_of_document(face))
                if (auto* e = qobject_cast<CCEDIT_VIEW*>(v))
                    editor = e;
            return editor != nullptr;
        },
        60000));
    CHILD_FRAME* editor_frame = frame_of_view(editor);
    ASSERT_NE(editor_frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_frame));
    EXPECT_EQ(editor->Code(), 'A');
    EXPECT_EQ(editor_frame->windowTitle(), QStringLiteral("A  (0041)"));
    ASSERT_TRUE(IdleUntil([&] { return !editor->Sample()->Picture().isNull(); }));

    // The pins go to the typeface as typed, and nothing is learned.
    face->SetModified(false);
    auto type = [&](int id, double value) {
        NUM_EDIT* edit = editor->Edit(id);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::number(value));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    const double x_before = face->GetXPin('A'), y_before = face->GetYPin('A');
    ktest::LEARN_RECORDER recorder;
    const QStringList learned = recorder.Learned([&] {
        type(CCEDIT_VIEW::id_x_pin, 10);
        type(CCEDIT_VIEW::id_y_pin, 0);
    });
    EXPECT_TRUE(learned.isEmpty()) << learned.join('|').toStdString();
    EXPECT_EQ(face->GetXPin('A'), 10.0);
    EXPECT_EQ(face->GetYPin('A'), 0.0);
    EXPECT_TRUE(face->IsModified()) << "pins before: " << x_before << ", " << y_before;

    // The same pins again change nothing.
    face->SetModified(false);
    type(CCEDIT_VIEW::id_x_pin, 10);
    EXPECT_FALSE(face->IsModified());

    // The X at the end of the width line moves with the width, as the picture shows.
    const QString before_path = QDir(folder).filePath(QStringLiteral("char_editor_narrow.png"));
    const QString after_path = QDir(folder).filePath(QStringLiteral("char_editor_wider.png"));
    const DRECT world = current_world_box();
    const double scale = current_raster().Width() / (world.right - world.left);
    // Both ends inside the sample cell.
    const double width = std::round(30 / scale);
    type(CCEDIT_VIEW::id_width, width);
    ASSERT_DOUBLE_EQ(face->GetCharWidth('A'), width);
    editor->Sample()->repaint();
    ASSERT_TRUE(editor->Sample()->grab().save(before_path));
    const QRect before = red_box(before_path);
    ASSERT_FALSE(before.isEmpty()) << "the markers are drawn";
    const double wider = width + std::round(40 / scale);
    type(CCEDIT_VIEW::id_width, wider);
    EXPECT_DOUBLE_EQ(face->GetCharWidth('A'), wider);
    editor->Sample()->repaint();
    ASSERT_TRUE(editor->Sample()->grab().save(after_path));
    const QRect after = red_box(after_path);
    EXPECT_NEAR(after.right() - before.right(), (wider - width) * scale, 2.0);
    EXPECT_EQ(after.left(), before.left()) << "the pin stays";
    // The document's own title (modified now) leaves the editor's alone.
    EXPECT_EQ(editor_frame->windowTitle(), QStringLiteral("A  (0041)"));
    EXPECT_TRUE(editor_frame->grab().save(output_folder() + QStringLiteral("/char_editor.png")));

    // A picture larger than the sample's place enlarges the sample; the fields stand below it.
    ASSERT_GT(editor->Sample()->Picture().height(), CCEDIT_VIEW::sample_place.height());
    EXPECT_GE(editor->Sample()->width(), editor->Sample()->Picture().width());
    EXPECT_GE(editor->Sample()->height(), editor->Sample()->Picture().height());
    EXPECT_GT(editor->Edit(CCEDIT_VIEW::id_x_pin)->mapTo(editor, QPoint()).y(), editor->Sample()->geometry().bottom());

    // Deleted in the typeface window, the character opens in an empty sample.
    Key(Qt::Key_Delete);
    ASSERT_EQ(face->GetChar('A'), nullptr);
    Key(Qt::Key_Return);
    CCEDIT_VIEW* reopened = nullptr;
    ASSERT_TRUE(run_events_until(
        [&] {
            for (DOC_VIEW* v : views_of_document(face))
                if (auto* e = qobject_cast<CCEDIT_VIEW*>(v); e && e != editor)
                    reopened = e;
            return reopened != nullptr;
        },
        60000));
    ASSERT_TRUE(IdleUntil([&] { return reopened->Sample()->RenderedCode() == u'A'; }));
    EXPECT_TRUE(reopened->Sample()->Picture().isNull());
    EXPECT_EQ(reopened->Sample()->size(), CCEDIT_VIEW::sample_place.size());
}

TEST_F(FaceWindow, AResizedWindowShowsWholeCellsAndADraggedEdgeKeepsTheOtherOne)
{
    CHILD_FRAME* frame = frame_of_view(view);
    ASSERT_TRUE(run_events_until([&] { return view->CellCount() == 64; }, 60000));
    const int bar = view->Bar()->sizeHint().height();
    const int scroll = view->ScrollBar()->sizeHint().width();
    auto whole = [&] {
        return view->size() == FACE_VIEW::ClientFor(view->Columns(), view->Rows(), bar, scroll);
    };
    struct CASE {
        const char* name;
        QMargins drag;   // how far each edge is pulled out
        bool keeps_right;
        bool keeps_bottom;
    };
    const CASE cases[] = {
        {"the right and bottom edges pulled out", QMargins(0, 0, 57, 23), false, false},
        {"the left edge pulled out", QMargins(61, 0, 0, 0), true, false},
        {"the top edge pulled in", QMargins(0, -41, 0, 0), false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect before = frame->geometry();
        frame->setGeometry(before.marginsAdded(c.drag));
        ASSERT_TRUE(run_events_until(whole, 60000)) << view->width() << " x " << view->height();
        if (c.keeps_right)
            EXPECT_EQ(frame->geometry().right(), before.right());
        if (c.keeps_bottom)
            EXPECT_EQ(frame->geometry().bottom(), before.bottom());
    }
}

TEST_F(FaceWindow, TheKeypadOpensTheTypefaceItNamesOrTheNextOfTheFolder)
{
    DOC_TEMPLATE* faces = get_doc_manager()->GetTemplate(kind_face);
    ASSERT_NE(faces, nullptr);
    KEYBOARD* keyboard = get_keyboard();
    ASSERT_NE(keyboard, nullptr);
    // The keypad line as the enhanced keypad preference gives it.
    keyboard->EnableKeypadLine();
    struct RESTORE {
        DOC_TEMPLATE* faces;
        KEYBOARD* keyboard;
        QString watched = faces->GetWatchedFolder();
        QString face = face_directory();
        ~RESTORE()
        {
            keyboard->DisableKeypadLine();
            faces->WatchFolder(watched);
            set_face_directory(face);
        }
    } restore{faces, keyboard};
    ASSERT_EQ(Run(QStringLiteral("cd name=\"%1\" type=5").arg(folder)), "");
    ImportA();
    const QString twelve = QDir(folder).filePath(QStringLiteral("12.FAC"));
    const QString seven = QDir(folder).filePath(QStringLiteral("7.FAC"));
    ASSERT_EQ(face->SaveNative(twelve, true, false), 1);
    ASSERT_EQ(face->SaveNative(seven, true, false), 1);
    ASSERT_TRUE(IdleUntil([&] { return faces->GetFileList() && faces->GetFileList()->GetCount() == 2; }));
    KEYPAD_LINE* line = get_keypad_line();
    ASSERT_NE(line, nullptr);
    auto opened = [] {
        FACE_DOC* now = get_face_doc(create_never);
        return now ? QFileInfo(now->GetPathName()).canonicalFilePath() : QString();
    };
    // The keypad's digits and Enter, pressed in the window worked in.
    auto press = [&](const QString& digits) {
        for (QChar digit : digits)
            QTest::keyClick(view, Qt::Key(Qt::Key_0 + digit.digitValue()), Qt::KeypadModifier);
        QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    };
    press(QStringLiteral("12"));
    EXPECT_EQ(opened(), QFileInfo(twelve).canonicalFilePath());
    press(QStringLiteral("7"));
    EXPECT_EQ(opened(), QFileInfo(seven).canonicalFilePath());
    // Nothing typed: the next typeface of the folder, shown on the line.
    line->SetText(QString());
    press(QString());
    const QString shown = line->GetEntry(-1, false);
    EXPECT_TRUE(shown == QStringLiteral("12") || shown == QStringLiteral("7")) << shown.toStdString();
    EXPECT_EQ(QFileInfo(opened()).completeBaseName(), shown);
}

// A character imported again over one a cell shows is drawn anew, not from the pictures the
// view keeps of the characters it drew.
TEST_F(FaceWindow, AReplacedCharacterIsDrawnAgainInItsCell)
{
    const QString letter_o = QDir(folder).filePath(QStringLiteral("o.png"));
    ASSERT_TRUE(draw_letter(letter_o, QStringLiteral("O"), 120));
    ImportA();
    const int a = IndexOf('A');
    ASSERT_TRUE(IdleUntil([&] { return view->Cell(a)->HasPicture(); }));
    const QImage before = view->Cell(a)->Picture();
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_o)), "");
    ASSERT_TRUE(IdleUntil([&] { return view->Cell(a)->HasPicture() && view->Cell(a)->Picture() != before; }));
    // Scrolled away and back, the cell shows the same picture again.
    const QImage replaced = view->Cell(a)->Picture();
    Key(Qt::Key_PageDown);
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(IdleUntil([&] { return view->Cell(a)->HasPicture(); }));
    EXPECT_EQ(view->Cell(a)->Picture(), replaced);
}

// The window's File menu: its entries are in the menu bar while it is worked in, and they
// run cface as a learned command on the selected character.
TEST_F(FaceWindow, TheFileMenuImportsAndDeletesTheSelectedCharacterThroughCface)
{
    QMenu* file = main->TopMenu(QStringLiteral("File"));
    ASSERT_NE(file, nullptr);
    main->UpdateMenuBar();
    main->UpdateMenu(file);
    for (int id : {int(id_face_import), int(id_face_import_file), int(id_face_new), int(id_face_save), int(id_face_save_as)}) {
        QAction* item = MAIN_FRAME::FindMenuItem(file, id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(item->isVisible()) << id;
        EXPECT_TRUE(item->isEnabled()) << id;
    }
    ClickCell(IndexOf('A'));
    ASSERT_EQ(face->CurrentCharacter(), 'A');

    // The program's open dialog has tests of its own: here the hook behind it answers with
    // the picture, as the operator's choice would.
    const FILE_ROAD_HOOKS saved = file_road_hooks();
    struct PUT_BACK {
        const FILE_ROAD_HOOKS& hooks;
        ~PUT_BACK() { set_file_road_hooks(hooks); }
    } put_back{saved};
    bool answered = false;
    FILE_ROAD_HOOKS hooks = saved;
    hooks.choose_file_to_open = [&](const QString&, const QString&) {
        answered = true;
        return letter_a;
    };
    set_file_road_hooks(hooks);
    ktest::LEARN_RECORDER recorder;
    const QStringList imported = recorder.Learned([&] { ASSERT_TRUE(main->RunCommand(id_face_import_file)); });
    ASSERT_TRUE(answered);
    ASSERT_EQ(imported.size(), 1) << imported.join('|').toStdString();
    EXPECT_TRUE(imported[0].startsWith(QStringLiteral("cface importfile"))) << imported[0].toStdString();
    EXPECT_TRUE(imported[0].contains(QStringLiteral("a.png"))) << imported[0].toStdString();
    EXPECT_NE(face->GetChar('A'), nullptr);

    const QStringList deleted = recorder.Learned([&] { ASSERT_TRUE(main->RunCommand(id_face_delete)); });
    ASSERT_EQ(deleted.size(), 1) << deleted.join('|').toStdString();
    EXPECT_TRUE(deleted[0].startsWith(QStringLiteral("cface delete"))) << deleted[0].toStdString();
    EXPECT_EQ(face->GetChar('A'), nullptr);
}
