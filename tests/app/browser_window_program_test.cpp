// The file browser on the real main frame of the running program, recording on: Ctrl+L
// opens it on the graphics folder, typed letters jump by prefix on the browser's clock,
// Enter hands the file to the title document as a learned file_open; the style window's
// Browse turns it into the typeface browser; miniatures come out as ImageMagick scales
// the same pictures and are made again only when a file changes; scrolling and the wheel.
// A screenshot is left for people to look at.
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/browser_view.h"
#include "editviews/browsers/minipic_button.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/style/style_doc.h"
#include "../editviews/editviews_fixture.h"

#include "klang/command_registry.h"
#include "klang/kframe.h"
#include "klang/presenter.h"

#include "model/kgen_doc.h"
#include "platform/idle.h"
#include "pixels/fbuf.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/search_path_dialog.h"
#include "fileio/picture_filters.h"
#include "klang/settings.h"
#include "shell/main_frame.h"
#include "shell/doc_template.h"
#include "shell/status_line.h"
#include "support/app_in_process.h"
#include "support/imagemagick_tools.h"
#include "support/test_pictures.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <memory>

namespace
{
const QStringList picture_names = {QStringLiteral("aardvark.bmp"), QStringLiteral("about.bmp"),
                                   QStringLiteral("alpha.bmp"),    QStringLiteral("bravo.bmp"),
                                   QStringLiteral("charlie.bmp"),  QStringLiteral("delta.bmp")};

using ktest::test_picture;

QImage image_of(const FBUF& buffer)
{
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < buffer.Height(); ++y)
        std::memcpy(image.scanLine(y), buffer.Row(y), size_t(buffer.Width()) * 4);
    return image.convertToFormat(QImage::Format_RGB32);
}

class FileBrowser : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        folder = QDir(test_root_dir()).filePath(QStringLiteral("browse"));
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int i = 0; i < picture_names.size(); ++i)
            ASSERT_TRUE(test_picture(i).save(QDir(folder).filePath(picture_names[i])));
        ASSERT_EQ(Run(QStringLiteral("cd name=\"%1\" type=1").arg(folder)), "");
        // Every picture, not the native graphics alone.
        ASSERT_EQ(Run(QStringLiteral("edit @settings browse_graphics_filter=graphics")), "");
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
        BROWSER_VIEW::SetClock([this] { return now_ms; });
    }
    void TearDown() override
    {
        BROWSER_VIEW::SetClock(nullptr);
        recorder.reset();
        Run("channel online");
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }

    // Ctrl+L on the main window, as the operator opens the browser; its view once the
    // first cell shows a file.
    BROWSER_VIEW* OpenByCtrlL()
    {
        main->activateWindow();
        QTest::keyClick(main, Qt::Key_L, Qt::ControlModifier);
        BROWSER_VIEW* view = nullptr;
        run_events_until(
            [&] {
                BROWSER_DOC* browser = get_browser_doc(false);
                view = browser ? browser->View() : nullptr;
                return view && view->isVisible() && view->CellShown(0);
            },
            20000);
        EXPECT_NE(view, nullptr) << "Ctrl+L shows no browser";
        if (!view)
            return nullptr;
        // Four columns by two rows, dragged out by the frame's bottom-right corner.
        CHILD_FRAME* frame = frame_of_document(view->Document());
        // The first snapping settles first: the frame's margins are read from it.
        run_events_until([] { return false; }, 200);
        const QSize grid(4 * browser_cells::cell_width + 30, 2 * browser_cells::cell_height + 30);
        frame->resize(frame->size() + grid - view->size());
        run_events_until([view] { return view->Columns() == 4 && view->Rows() == 2; }, 5000);
        EXPECT_EQ(view->Columns(), 4);
        EXPECT_EQ(view->Rows(), 2);
        return view;
    }
    // Letters typed at the focused cell: the browser's clock moves by the pause before the
    // first, by 300 ms before each after it.
    void Type(BROWSER_VIEW* view, const QString& letters, int64_t pause_ms)
    {
        for (QChar c : letters) {
            now_ms += c == letters.front() ? pause_ms : 300;
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(target, c.toLatin1());
        }
    }
    // Waits until the idle passes made every miniature.
    bool MiniaturesMade(BROWSER_VIEW* view)
    {
        // What the test did was no input event: the idle passes start again as after one.
        if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
            idle->Restart();
        return run_events_until(
            [view] {
                for (int i = 0; view->Cell(i); ++i)
                    if (view->CellShown(i) && !view->Miniature(i)->HasPicture())
                        return false;
                return true;
            },
            60000);
    }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    QString folder;
    int64_t now_ms = 100000;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};

TEST_F(FileBrowser, CtrlLTypeAheadAndEnterLearnsFileOpen)
{
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    BROWSER_DOC* browser = view->Document();
    EXPECT_EQ(browser->Kind(), 1);
    EXPECT_EQ(browser->Mode(), browse_graphics);
    EXPECT_EQ(browser->Source(), static_cast<BROWSER_SOURCE*>(document));
    EXPECT_EQ(view->LabelText(1), QStringLiteral("about.bmp"));
    EXPECT_EQ(QFileInfo(frame_of_document(browser)->findChild<QLabel*>(QStringLiteral("browser_folder"))->text()),
              QFileInfo(folder));

    struct CASE {
        const char* what;
        const char* letters;
        int64_t pause_ms;   // the clock's step before the first letter
        const char* selected;
    };
    const CASE cases[] = {
        {"one letter: the first of its names", "a", 2000, "aardvark.bmp"},
        {"two within a second: both letters", "ab", 2000, "about.bmp"},
        {"the second letter a second late starts again", "ab", 0, nullptr},
        {"a letter after a pause starts a new search", "c", 1500, "charlie.bmp"},
        {"no name starts so: the selection stays", "q", 1500, "charlie.bmp"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.selected) {
            Type(view, QString::fromLatin1(c.letters), c.pause_ms);
            EXPECT_EQ(QFileInfo(view->SelectedPath()).fileName(), QString::fromLatin1(c.selected));
        } else {
            Type(view, QStringLiteral("a"), 2000);
            Type(view, QStringLiteral("b"), 1000);   // exactly a second: a new search for "b"
            EXPECT_EQ(QFileInfo(view->SelectedPath()).fileName(), QStringLiteral("bravo.bmp"));
        }
    }

    // Enter hands the selected file to the title document: one learned file_open.
    Type(view, QStringLiteral("ab"), 300);
    ASSERT_EQ(QFileInfo(view->SelectedPath()).fileName(), QStringLiteral("about.bmp"));
    const QStringList learned = recorder->Learned([&] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        QTest::keyClick(target, Qt::Key_Return);
    });
    ASSERT_EQ(learned.size(), 1) << learned.join('\n').toStdString();
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("file_open"))) << learned[0].toStdString();
    EXPECT_TRUE(learned[0].contains(QStringLiteral("about.bmp"))) << learned[0].toStdString();

    // For people to look at.
    ASSERT_TRUE(MiniaturesMade(view));
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    const QImage shot = frame_of_document(browser)->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(output + QStringLiteral("/browser.png")));
}

// A picture picked in the browser over a title that was typed into: the person who picked
// it is asked first, and Cancel keeps the title as it was. The same open run as command text
// (a macro line) follows prompt_if_clearing, which is off: it asks nobody.
TEST_F(FileBrowser, APickOverAModifiedTitleAsksFirstAndCancelKeepsIt)
{
    ASSERT_EQ(Run("field box=(fbox 100 -100 -250 250)\ntype \"Kept\""), "");
    ASSERT_TRUE(document->IsModified());
    const int layers = document->GetLayerCount();
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    Type(view, QStringLiteral("ab"), 2000);
    ASSERT_EQ(QFileInfo(view->SelectedPath()).fileName(), QStringLiteral("about.bmp"));

    SCRIPTED_PRESENTER person;
    PRESENTER_SCOPE scope(&person);
    person.box_answers = {MB_ANSWER_CANCEL};
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
    QTest::keyClick(target, Qt::Key_Return);
    run_event_pass();
    ASSERT_EQ(person.asked.size(), 1) << person.asked.join('\n').toStdString();
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(document->GetLayerCount(), layers);
    EXPECT_TRUE(document->GetFullPath().isEmpty()) << document->GetFullPath().toStdString();

    // A command-bar line asks nobody (and so opens the picture over the title).
    person.asked.clear();
    const KFRAME* bottom = bottom_kframe();
    run_command_line(QStringLiteral("file_open \"%1\"").arg(QDir(folder).filePath("about.bmp")));
    run_until_frame(bottom);
    EXPECT_TRUE(person.asked.isEmpty()) << person.asked.join('\n').toStdString();
}

TEST_F(FileBrowser, MiniaturesScaleAsImageMagickDoesAndAreMadeAgainOnlyAfterAChange)
{
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(MiniaturesMade(view));
    MINIPIC_BUTTON* cell = view->Miniature(2);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(QFileInfo(cell->GetPath()).fileName(), QStringLiteral("alpha.bmp"));
    ASSERT_NE(cell->Picture(), nullptr);

    // Read back by an outside tool: the size, and the picture against ImageMagick's own
    // scaling of the same file.
    const QString made = QDir(test_root_dir()).filePath(QStringLiteral("miniature.png"));
    const QString reference = QDir(test_root_dir()).filePath(QStringLiteral("reference.png"));
    ASSERT_TRUE(image_of(*cell->Picture()).save(made));
    EXPECT_EQ(imagemagick_size(made), QStringLiteral("85x64"));
    QProcess convert;
    pin_tool_locale(convert);
    convert.start(QStringLiteral("convert"), {cell->GetPath(), QStringLiteral("-resize"), QStringLiteral("85x64!"), reference});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0);
    EXPECT_LT(imagemagick_rmse(made, reference), 0.08);

    // A refill with nothing changed makes nothing again; a touched file is made again at
    // the next idle pass.
    const int loads = cell->LoadCount();
    view->SelectIndex(0);
    view->SelectIndex(2);
    run_events_until([] { return false; }, 100);
    EXPECT_EQ(cell->LoadCount(), loads);
    QFile file(cell->GetPath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    view->SelectIndex(2);
    EXPECT_FALSE(cell->HasPicture());
    ASSERT_TRUE(MiniaturesMade(view));
    EXPECT_EQ(cell->LoadCount(), loads + 1);
}

TEST_F(FileBrowser, TheStyleWindowsBrowseShowsTheTypefaceBrowser)
{
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    BROWSER_DOC* browser = view->Document();
    ASSERT_TRUE(main->RunCommand(id_browse_typefaces));
    EXPECT_EQ(browser->Kind(), 5);
    EXPECT_EQ(browser->Mode(), browse_typefaces);
    EXPECT_EQ(browser->Source(), static_cast<BROWSER_SOURCE*>(get_style_doc(create_never)));
    EXPECT_EQ(browser->GetTypeName(), QStringLiteral("Typeface Browser "));
    EXPECT_TRUE(browser->GetTitle().startsWith(QStringLiteral("Typeface Browser "))) << browser->GetTitle().toStdString();
    // The same item again changes nothing; graphics again brings the title document back.
    const QString title = browser->GetTitle();
    ASSERT_TRUE(main->RunCommand(id_browse_typefaces));
    EXPECT_EQ(browser->GetTitle(), title);
    ASSERT_TRUE(main->RunCommand(id_browse_graphics));
    EXPECT_EQ(browser->Source(), static_cast<BROWSER_SOURCE*>(document));
    EXPECT_EQ(browser->GetTypeName(), QStringLiteral("Graphic Browser "));
}

TEST_F(FileBrowser, ScrollingKeepsTheFileAndTheWheelMovesOneRow)
{
    // Twenty-six files, three columns by two rows.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(test_picture(i).scaled(72, 48).save(QDir(folder).filePath(QStringLiteral("x%1.bmp").arg(i, 2, 10, QLatin1Char('0')))));
    ASSERT_EQ(Run(QStringLiteral("cd name=\"%1\" type=1").arg(folder)), "");
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    view->Resize(QSize(3 * browser_cells::cell_width + 20, 2 * browser_cells::cell_height + 20));
    ASSERT_EQ(view->Columns(), 3);
    ASSERT_EQ(view->Rows(), 2);
    view->SelectIndex(4);   // alpha? the fifth file
    const QString fifth = view->SelectedPath();
    ASSERT_FALSE(fifth.isEmpty());

    struct CASE {
        const char* what;
        int code;
        int first_row;
        bool same_file;
    };
    const CASE cases[] = {
        {"a line down keeps the file", BROWSER_VIEW::line_down, 1, true},
        {"a line up keeps the file", BROWSER_VIEW::line_up, 0, true},
        {"a page down moves past it", BROWSER_VIEW::page_down, 2, false},
        {"top", BROWSER_VIEW::top, 0, false},
        {"bottom: the last row first", BROWSER_VIEW::bottom, 8, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.same_file)
            ASSERT_EQ(view->SelectedPath(), fifth);
        view->Scroll(c.code);
        EXPECT_EQ(view->FirstRow(), c.first_row);
        if (c.same_file)
            EXPECT_EQ(view->SelectedPath(), fifth);
    }

    // The wheel: one row a message, whatever its size; Control leaves it alone.
    view->Scroll(BROWSER_VIEW::top);
    for (int delta : {-120, -960, 360}) {
        const int before = view->FirstRow();
        QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_EQ(view->FirstRow(), before + (delta < 0 ? 1 : -1)) << delta;
    }
    const int before = view->FirstRow();
    QWheelEvent control(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &control);
    EXPECT_EQ(view->FirstRow(), before);
}

// The browser document's rules as the operator meets them: a source that goes leaves the
// browser without one (picks, browse items and the title's type name then do nothing);
// saving a graphic marks the browser stale only while it lists graphics; the current
// title's file is selected when it is listed, the first file otherwise.
TEST_F(FileBrowser, ASourceThatGoesLeavesNoneAndSavingMarksOnlyTheListedKind)
{
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    BROWSER_DOC* browser = view->Document();

    // An untitled graphic: its file is in no folder, so the first file is selected.
    browser->SelectCurrentItem();
    EXPECT_EQ(QFileInfo(view->SelectedPath()).fileName(), QStringLiteral("aardvark.bmp"));

    // Saved into the listed folder as a graphic: the browser is stale while it lists
    // graphics, and the next idle pass lists the new file.
    ASSERT_TRUE(main->RunCommand(id_browse_typefaces));
    const QString saved = QDir(folder).filePath(QStringLiteral("zz_saved.qvx"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as name=\"%1\" type=1").arg(saved)), "");
    EXPECT_FALSE(browser->IsStale()) << "typefaces listed: a saved graphic is not theirs";
    ASSERT_TRUE(main->RunCommand(id_browse_graphics));
    ASSERT_EQ(Run(QStringLiteral("file_save_as name=\"%1\" type=1").arg(saved)), "");
    EXPECT_TRUE(browser->IsStale());
    if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
        idle->Restart();
    EXPECT_TRUE(run_events_until([browser] { return !browser->IsStale(); }, 20000));

    // The title document saved last is the source; selecting the current item finds it.
    browser->SelectCurrentItem();
    EXPECT_EQ(QFileInfo(view->SelectedPath()).fileName(), QStringLiteral("zz_saved.qvx"));

    // A source that goes while it is served. A stand-in: the program keeps one title per
    // channel, so no second title can be made and closed here; what is looked at is the
    // interface's own end.
    struct GOING_SOURCE : BROWSER_SOURCE {
        QString GetBrowserTitle(int) override { return QStringLiteral("going browser"); }
        void ApplyBrowserItem(const QString&, int) override { ADD_FAILURE() << "a gone source picked"; }
        bool AcceptsBrowse(int kind, int mode) override { return kind == 1 && mode == browse_graphics; }
    };
    auto going = std::make_unique<GOING_SOURCE>();
    going->ShowInBrowser(1, browse_graphics);
    ASSERT_EQ(browser->Source(), static_cast<BROWSER_SOURCE*>(going.get()));
    EXPECT_EQ(browser->GetTypeName(), QStringLiteral("Going browser "));
    going.reset();
    EXPECT_EQ(browser->Source(), nullptr);
    EXPECT_EQ(browser->GetTypeName(), QString());
    EXPECT_EQ(browser->Mode(), browse_graphics) << "the mode stays";
    const QStringList learned = recorder->Learned([&] {
        browser->ApplyItem(QDir(folder).filePath(QStringLiteral("about.bmp")));
        browser->SetMode(kind_face, browse_typefaces);
    });
    EXPECT_TRUE(learned.isEmpty()) << learned.join('\n').toStdString();
    EXPECT_EQ(browser->Mode(), browse_graphics);
}
} // namespace

namespace
{
// The browser's File menu entry, updated as opening the menu does; null when it is not
// there.
QAction* browser_menu_item(MAIN_FRAME* main, int id)
{
    QMenu* file = main->TopMenu(QStringLiteral("&File"));
    if (!file)
        return nullptr;
    main->UpdateMenu(file);
    return MAIN_FRAME::FindMenuItem(file, id);
}

// Change Directory / FileType: the folder dialog offers the picture types with the one in
// use chosen; the folder and type picked list that folder through that type, learned as
// "cd", and the type is kept in the settings.
TEST_F(FileBrowser, ChangeDirectoryListsTheChosenFolderThroughTheChosenPictureType)
{
    const QString other = QDir(test_root_dir()).filePath(QStringLiteral("other"));
    QDir(other).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(other));
    for (const char* name : {"kilo.bmp", "lima.jpg", "mike.bmp", "november.jpg"})
        ASSERT_TRUE(test_picture(int(qstrlen(name))).scaled(72, 48).save(QDir(other).filePath(QString::fromLatin1(name))));
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    QAction* item = browser_menu_item(main, id_browser_change_folder);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());

    struct SCOPE {
        std::function<int(FILE_DEL_DLG&)> saved = file_dialog_hooks().run_modal;
        ~SCOPE() { file_dialog_hooks().run_modal = saved; }
    } scope;
    QString title;
    QStringList types;
    QStringList labels;
    QString preselected;
    bool cancel = true;
    file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
        title = dialog.windowTitle();
        types.clear();
        labels.clear();
        for (const FILE_FILTER& type : dialog.Filters()) {
            types << type.patterns;
            labels << type.name;
        }
        preselected = dialog.TypeBox()->currentText();
        if (cancel) {
            dialog.reject();
            return int(QDialog::Rejected);
        }
        dialog.SetFolder(other);
        dialog.SetFilterIndex(int(types.indexOf(filter_row_patterns(8))) + 1);
        emit dialog.TypeBox()->activated(dialog.TypeBox()->currentIndex());
        static_cast<SEARCH_PATH_DIALOG&>(dialog).OnOk();
        return dialog.result();
    };

    // Cancel: nothing changes.
    const QStringList nothing = recorder->Learned([&] { item->trigger(); });
    EXPECT_TRUE(nothing.isEmpty()) << nothing.join('\n').toStdString();
    EXPECT_EQ(title, QStringLiteral("Change Directory"));
    // The browser's first type (both kinds of graphic), then the select row, all graphic
    // files, every import and single type: the graphics and picture types only, in the open
    // dialog's order.
    ASSERT_GE(types.size(), 19);
    EXPECT_EQ(types[0], QStringLiteral("*.qvx;*.kvo"));
    EXPECT_EQ(types[1], filter_row_patterns(3));
    EXPECT_EQ(types[2], filter_row_patterns(5));
    for (int row = 6; row <= 21; ++row)
        EXPECT_EQ(types[row - 3], filter_row_patterns(row)) << row;
    EXPECT_FALSE(types.contains(filter_row_patterns(2))) << "all files is no picture type";
    EXPECT_EQ(preselected, build_open_file_filter(settings_browse_graphics_filter()).section(u'|', 0, 0));
    EXPECT_EQ(labels.value(0), QStringLiteral("Kavo Graphics (*.kvo, *.qvx)"));
    EXPECT_EQ(QFileInfo(view->SelectedPath()).dir(), QDir(folder));

    // OK with another folder and JPEG.
    cancel = false;
    const QStringList learned = recorder->Learned([&] { item->trigger(); });
    ASSERT_EQ(learned.size(), 1) << learned.join('\n').toStdString();
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("cd"))) << learned[0].toStdString();
    EXPECT_TRUE(run_events_until([&] { return view->LabelText(0) == QStringLiteral("lima.jpg"); }, 20000));
    EXPECT_EQ(view->LabelText(1), QStringLiteral("november.jpg"));
    EXPECT_FALSE(view->CellShown(2));
    EXPECT_EQ(view->SelectedIndex(), 0);
    EXPECT_EQ(view->FilterPattern(), filter_row_patterns(8));
    EXPECT_EQ(settings_browse_graphics_filter(), 8);
    EXPECT_EQ(QFileInfo(frame_of_document(view->Document())->findChild<QLabel*>(QStringLiteral("browser_folder"))->text()),
              QFileInfo(other));
    // Opened again, the type in use comes first.
    cancel = true;
    item->trigger();
    EXPECT_EQ(preselected, QStringLiteral("JPEG (*.jpg)"));
}

// A graphic saved with a selection is labelled "pop"; the headers behind the labels are
// read once per version of a file, and again after it changed.
TEST_F(FileBrowser, GraphicsSavedWithASelectionAreLabelledPopFromHeadersReadOncePerVersion)
{
    ASSERT_EQ(Run(QStringLiteral("rectangle box=(fbox 100 -100 -200 200)")), "");
    // Its selection saved alone: the file says how many nodes it pops on.
    ASSERT_EQ(Run(QStringLiteral("select what=layers")), "");
    const QString popped = QDir(folder).filePath(QStringLiteral("echo.qvx"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as name=\"%1\" type=1 selection=1").arg(popped)), "");
    ASSERT_EQ(Run(QStringLiteral("select what=clear")), "");
    const QString plain = QDir(folder).filePath(QStringLiteral("foxtrot.qvx"));
    ASSERT_EQ(Run(QStringLiteral("file_save_as name=\"%1\" type=1").arg(plain)), "");
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    view->Resize(QSize(4 * browser_cells::cell_width + 20, 2 * browser_cells::cell_height + 20));

    struct CASE {
        int index;
        const char* label;
    };
    const CASE cases[] = {
        {0, "aardvark.bmp"},
        {5, "delta.bmp"},
        {6, "echo.qvx \"pop\""},
        {7, "foxtrot.qvx"},
    };
    ASSERT_TRUE(run_events_until([&] { return view->LabelText(7).startsWith(QStringLiteral("foxtrot")); }, 20000));
    for (const CASE& c : cases)
        EXPECT_EQ(view->LabelText(c.index), QString::fromLatin1(c.label)) << c.index;

    // Refilled with nothing changed: no header is read again.
    const int reads = view->HeaderReads();
    view->SelectIndex(1);
    view->SelectIndex(6);
    EXPECT_EQ(view->HeaderReads(), reads);
    // Saved again whole: read again, and no longer "pop".
    ASSERT_EQ(Run(QStringLiteral("file_save_as name=\"%1\" type=1").arg(popped)), "");
    QFile file(popped);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    view->SelectIndex(6);
    EXPECT_EQ(view->LabelText(6), QStringLiteral("echo.qvx"));
    EXPECT_GT(view->HeaderReads(), reads);
}

// The dedicated keyboard's two browser keys, as the main frame runs the commands they are
// bound to: each shows the browser in its own mode, switches a browser showing the other
// mode, and hides one that shows its mode already.
TEST_F(FileBrowser, TheBrowserKeysShowSwitchToAndHideTheirMode)
{
    struct CASE {
        const char* what;
        int command;
        bool shown;
        int kind;
    };
    const CASE cases[] = {
        {"typefaces key: shown listing typefaces", id_browser_key_typefaces, true, 5},
        {"graphics key: switched to graphics", id_browser_key_graphics, true, 1},
        {"graphics key again: hidden", id_browser_key_graphics, false, 1},
        {"graphics key: shown listing graphics", id_browser_key_graphics, true, 1},
        {"typefaces key: switched to typefaces", id_browser_key_typefaces, true, 5},
        {"typefaces key again: hidden", id_browser_key_typefaces, false, 5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(main->RunCommand(c.command));
        BROWSER_DOC* browser = get_browser_doc(false);
        ASSERT_NE(browser, nullptr);
        CHILD_FRAME* frame = frame_of_document(browser);
        EXPECT_TRUE(run_events_until([&] { return frame && frame->isVisible() == c.shown; }, 20000));
        EXPECT_EQ(browser->Kind(), c.kind);
    }
}

// With the settings' first picture type, "Kavo Graphics (*.kvo, *.qvx)", the browser lists
// both kinds of graphic the program saves: the titles Save As writes under the graphic
// template's extension and the native ones. Picked again in the folder dialog as the first
// type, it is the settings' first choice again.
TEST_F(FileBrowser, TheFirstPictureTypeListsBothKindsOfSavedTitle)
{
    ASSERT_EQ(Run(QStringLiteral("edit @settings browse_graphics_filter=kavo_graphics")), "");
    ASSERT_EQ(Run(QStringLiteral("rectangle box=(fbox 100 -100 -200 200)")), "");
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(QDir(folder).filePath(QStringLiteral("title.kvo")))), "");
    ASSERT_EQ(Run(QStringLiteral("file_save_as \"%1\"").arg(QDir(folder).filePath(QStringLiteral("saved.qvx")))), "");
    main->activateWindow();
    QTest::keyClick(main, Qt::Key_L, Qt::ControlModifier);
    BROWSER_VIEW* view = nullptr;
    ASSERT_TRUE(run_events_until(
        [&] {
            BROWSER_DOC* browser = get_browser_doc(false);
            view = browser ? browser->View() : nullptr;
            return view && view->isVisible() && view->CellShown(1);
        },
        20000));
    EXPECT_EQ(view->LabelText(0), QStringLiteral("saved.qvx"));
    EXPECT_EQ(view->LabelText(1), QStringLiteral("title.kvo"));
    EXPECT_FALSE(view->CellShown(2)) << view->LabelText(2).toStdString();

    // Another type, then the first again, through the folder dialog.
    struct SCOPE {
        std::function<int(FILE_DEL_DLG&)> saved = file_dialog_hooks().run_modal;
        ~SCOPE() { file_dialog_hooks().run_modal = saved; }
    } scope;
    int pick = 0;
    file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
        dialog.SetFolder(folder);
        dialog.SetFilterIndex(pick + 1);
        emit dialog.TypeBox()->activated(dialog.TypeBox()->currentIndex());
        static_cast<SEARCH_PATH_DIALOG&>(dialog).OnOk();
        return dialog.result();
    };
    QAction* item = browser_menu_item(main, id_browser_change_folder);
    ASSERT_NE(item, nullptr);
    struct CASE {
        int pick;   // the row of the dialog's type list
        int setting;
        const char* first_label;
    };
    const CASE cases[] = {{2, 5, "aardvark.bmp"}, {0, 0, "saved.qvx"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pick);
        pick = c.pick;
        item->trigger();
        EXPECT_EQ(settings_browse_graphics_filter(), c.setting);
        EXPECT_TRUE(run_events_until([&] { return view->LabelText(0) == QString::fromLatin1(c.first_label); }, 20000))
            << view->LabelText(0).toStdString();
    }
}

// A file told of in the status line while graphics are listed (picked with the keys) is
// told of no more once the browser lists typefaces; the window's pane names their folder.
TEST_F(FileBrowser, AModeSwitchLeavesNoFileOfTheOtherKindInTheStatusLine)
{
    BROWSER_VIEW* view = OpenByCtrlL();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->Cell(0), Qt::LeftButton);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
    QTest::keyClick(target, Qt::Key_Right);
    const QString name = QFileInfo(view->SelectedPath()).completeBaseName();
    ASSERT_EQ(name, QStringLiteral("about"));
    ASSERT_TRUE(current_message_text().startsWith(name + QLatin1Char(':'))) << current_message_text().toStdString();
    const QString graphics_folder =
        frame_of_document(view->Document())->findChild<QLabel*>(QStringLiteral("browser_folder"))->text();
    ASSERT_TRUE(main->RunCommand(id_browse_typefaces));
    ASSERT_EQ(view->Document()->Kind(), 5);
    EXPECT_FALSE(current_message_text().contains(name)) << current_message_text().toStdString();
    const QString shown =
        frame_of_document(view->Document())->findChild<QLabel*>(QStringLiteral("browser_folder"))->text();
    EXPECT_EQ(QFileInfo(shown), QFileInfo(get_doc_manager()->GetTemplate(5)->GetFolder())) << shown.toStdString();
    EXPECT_NE(shown, graphics_folder);
}
} // namespace
