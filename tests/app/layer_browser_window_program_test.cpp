// The layer browser on the real main frame of the running program: Shift+Ctrl+B opens it
// on the preview graphic's layers; dragging a layer over another reorders the title with
// the two commands the operator would type, learned and undone as one step; Escape ends a
// drag with nothing run; thumbnails come out as ImageMagick scales the layer drawn alone;
// the labels' tags. A screenshot is left for people to look at.
#include "editviews/browsers/layer_browser_doc.h"
#include "editviews/browsers/layer_browser_view.h"
#include "editviews/browsers/layer_thumbnails.h"
#include "../editviews/editviews_fixture.h"

#include "model/kgen_doc.h"
#include "model/layer.h"
#include "platform/idle.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/imagemagick_tools.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMdiArea>
#include <QPointer>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <cstring>
#include <memory>

namespace
{
const QStringList layer_names = {"A", "B", "C", "D", "E", "F"};

QString output_folder()
{
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    return output;
}

class LayerBrowser : public ProgramInProcess {
protected:
    void SetUp() override
    {
        document = StartOnAnEmptyPreview();
        ASSERT_NE(document, nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        // The empty preview's own layer goes first.
        document->ClearLayers();
        // Six rectangles across the screen, each a colour of its own, named A to F.
        for (int i = 0; i < layer_names.size(); ++i) {
            const double left = -320 + i * 100;
            ASSERT_EQ(Run(QStringLiteral("rectangle box=(fbox %1 %2 %3 %4) layer_name=%5")
                              .arg(150 - i * 20)
                              .arg(-100 + i * 20)
                              .arg(left)
                              .arg(left + 80)
                              .arg(layer_names[i])),
                      "");
        }
        // The empty text field the preview keeps for typing goes too.
        if (document->GetLayerCount() == 7 && NameOf(1).isEmpty()) {
            ASSERT_EQ(Run(QStringLiteral("layer_select which=layer number=1")), "");
            ASSERT_EQ(Run(QStringLiteral("layer_delete")), "");
        }
        ASSERT_EQ(Names(), QStringLiteral("ABCDEF"));
        ASSERT_EQ(document->GetLayerCount(), 6);
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
    }
    void TearDown() override
    {
        recorder.reset();
        Run("channel online");
        ProgramInProcess::TearDown();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }

    QString NameOf(int number) const
    {
        QString name;
        if (LAYER* layer = document->GetLayer(number))
            layer->GetLayerName(name);
        return name;
    }
    QString Names() const
    {
        QString names;
        for (int n = 1; n <= document->GetLayerCount(); ++n)
            names += NameOf(n);
        return names;
    }

    // Shift+Ctrl+B on the main window, as the operator opens the browser; its view once the
    // list holds every layer.
    BROWSER_LISTVIEW* OpenByShiftCtrlB()
    {
        main->activateWindow();
        QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        BROWSER_LISTVIEW* view = nullptr;
        run_events_until(
            [&] {
                LAYER_BROWSER_DOC* browser = get_layer_browser_doc();
                view = browser ? browser->View() : nullptr;
                return view && view->isVisible() && view->List()->count() == document->GetLayerCount();
            },
            20000);
        EXPECT_NE(view, nullptr) << "Shift+Ctrl+B shows no layer browser";
        if (view) {
            CHILD_FRAME* frame = frame_of_document(view->Document());
            // Three items a row, so that the drops below go across and down.
            frame->resize(3 * 120 + 60, 3 * 100 + 80);
            run_events_until([view] { return view->List()->visualItemRect(view->List()->item(3)).top() > 10; },
                             5000);
        }
        return view;
    }
    // Waits until the idle passes drew every thumbnail.
    bool ThumbnailsDrawn(BROWSER_LISTVIEW* view)
    {
        if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
            idle->Restart();
        return run_events_until(
            [view] {
                LAYER_THUMBNAILS* thumbnails = view->Thumbnails();
                if (!thumbnails)
                    return false;
                for (int i = 0; i < thumbnails->Count(); ++i)
                    if (!thumbnails->IsFresh(i))
                        return false;
                return true;
            },
            60000);
    }
    QPoint Centre(BROWSER_LISTVIEW* view, int row)
    {
        return view->List()->visualItemRect(view->List()->item(row)).center();
    }
    // A drag with the left button from one point of the list to another, by the mouse's
    // own events delivered as the window system delivers them: to the widget that holds
    // the mouse when one does (an explicit grab), else to the viewport pressed (the
    // press's implicit grab). `before_release` runs while the layer is held.
    void Drag(BROWSER_LISTVIEW* view, QPoint from, QPoint to, const std::function<void()>& before_release = nullptr)
    {
        QWidget* viewport = view->List()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        const QPoint step = (to - from) / 4;
        auto deliver = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
            QWidget* target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : viewport;
            const QPoint global = viewport->mapToGlobal(at);
            QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        for (int i = 1; i <= 4; ++i)
            deliver(QEvent::MouseMove, i == 4 ? to : from + step * i, Qt::NoButton, Qt::LeftButton);
        if (before_release)
            before_release();
        deliver(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        // Whatever the drag did, the mouse is free again: menus take their clicks.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }

    // The layer with that number alone, drawn whole by the program's renderer from a copy
    // of the title and scaled by ImageMagick to the thumbnail's picture size: the file.
    QString LayerAloneScaled(int number)
    {
        KGEN_DOC copy;
        copy.SetSampleRendering(1);
        copy.CopyFrom(*document, false, true);
        for (int n = 1; n <= copy.GetLayerCount(); ++n)
            copy.GetLayer(n)->SetShow(n == number ? 1 : 0);
        KPTR<FBUF> whole(copy.RenderPage(0, KGEN_RENDERER::mode_all, 4));
        if (!whole || !whole->HasPixels())
            return {};
        QImage page(whole->Width(), whole->Height(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < whole->Height(); ++y)
            std::memcpy(page.scanLine(y), whole->Row(y), size_t(whole->Width()) * 4);
        const QString source = QDir(test_root_dir()).filePath(QStringLiteral("layer%1.png").arg(number));
        const QString scaled = QDir(test_root_dir()).filePath(QStringLiteral("layer%1_small.png").arg(number));
        if (!page.convertToFormat(QImage::Format_RGB32).save(source))
            return {};
        QProcess convert;
        pin_tool_locale(convert);
        convert.start(QStringLiteral("convert"), {source, QStringLiteral("-resize"), QStringLiteral("85x64!"), scaled});
        if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
            return {};
        return scaled;
    }
    // The picture part of a thumbnail (without the state strip) as a file.
    QString ThumbnailPicture(LAYER_THUMBNAILS* thumbnails, int index)
    {
        const QString path = QDir(test_root_dir()).filePath(QStringLiteral("thumbnail%1_picture.png").arg(index));
        thumbnails->Image(index)
            .copy(0, 0, layer_browser::picture_width, layer_browser::picture_height)
            .convertToFormat(QImage::Format_RGB32)
            .save(path);
        return path;
    }

    MAIN_FRAME* main = nullptr;
    KGEN_DOC* document = nullptr;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};

TEST_F(LayerBrowser, DroppingLayerTwoOnFiveLearnsSelectAndSetAndOneUndoPutsItBack)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ThumbnailsDrawn(view));
    EXPECT_EQ(view->List()->item(1)->text(), QStringLiteral("2 - B"));

    const QStringList learned = recorder->Learned([&] { Drag(view, Centre(view, 1), Centre(view, 4)); });
    ASSERT_EQ(learned.size(), 2) << learned.join('\n').toStdString();
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("layer_select"))) << learned[0].toStdString();
    EXPECT_TRUE(learned[0].contains(QStringLiteral("2"))) << learned[0].toStdString();
    EXPECT_TRUE(learned[1].startsWith(QStringLiteral("layer_position"))) << learned[1].toStdString();
    EXPECT_TRUE(learned[1].contains(QStringLiteral("set"))) << learned[1].toStdString();
    EXPECT_TRUE(learned[1].contains(QStringLiteral("5"))) << learned[1].toStdString();
    // B lands right after the old fifth layer; the list follows at once.
    EXPECT_EQ(Names(), QStringLiteral("ACDEBF"));
    EXPECT_EQ(view->List()->item(4)->text(), QStringLiteral("5 - B"));
    EXPECT_FALSE(view->IsDragging());

    // One undo puts it back.
    ASSERT_EQ(Run(QStringLiteral("undo")), "");
    EXPECT_EQ(Names(), QStringLiteral("ABCDEF"));
    EXPECT_TRUE(run_events_until([view] { return view->List()->item(1)->text() == QStringLiteral("2 - B"); }, 20000));

    // Escape while the layer is held: the drag ends and nothing runs.
    const QStringList escaped = recorder->Learned([&] {
        Drag(view, Centre(view, 1), Centre(view, 3), [view] {
            ASSERT_TRUE(view->IsDragging());
            QTest::keyClick(view->List(), Qt::Key_Escape);
            EXPECT_FALSE(view->IsDragging());
        });
    });
    EXPECT_EQ(escaped.size(), 0) << escaped.join('\n').toStdString();
    EXPECT_EQ(Names(), QStringLiteral("ABCDEF"));

    // For people to look at.
    ASSERT_TRUE(ThumbnailsDrawn(view));
    const QImage shot = frame_of_document(view->Document())->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(output_folder() + QStringLiteral("/layer_browser.png")));
}

TEST_F(LayerBrowser, DropsOnEachSideSetTheNumberThatKeepsTheLayerWhereItWasDropped)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    struct CASE {
        const char* what;
        int from;   // rows
        int to;
        bool first_half;   // the drop point: the first item's left part
        const char* number;
        const char* names;
    };
    const CASE cases[] = {
        {"5 over 2: after 2, set 3", 4, 1, false, "3", "ABECDF"},
        {"3 over the first half of the first: set 1", 2, 0, true, "1", "CABDEF"},
        {"1 over 6: set 6", 0, 5, false, "6", "BCDEFA"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Names(), QStringLiteral("ABCDEF"));
        ASSERT_TRUE(run_events_until([&] { return view->List()->count() == 6; }, 20000));
        QPoint to = Centre(view, c.to);
        if (c.first_half)
            to.rx() = view->List()->visualItemRect(view->List()->item(c.to)).left() + 6;
        const QStringList learned = recorder->Learned([&] { Drag(view, Centre(view, c.from), to); });
        ASSERT_EQ(learned.size(), 2) << learned.join('\n').toStdString();
        EXPECT_TRUE(learned[1].endsWith(QString::fromLatin1(c.number))) << learned[1].toStdString();
        EXPECT_EQ(Names(), QString::fromLatin1(c.names));
        ASSERT_EQ(Run(QStringLiteral("undo")), "");
    }
    // A drop on the layer it came from runs nothing.
    const QStringList none = recorder->Learned([&] { Drag(view, Centre(view, 2), Centre(view, 2) + QPoint(10, 0)); });
    EXPECT_TRUE(none.isEmpty()) << none.join('\n').toStdString();
}

TEST_F(LayerBrowser, ThumbnailsAreTheLayerAloneAsImageMagickScalesIt)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ThumbnailsDrawn(view));
    LAYER_THUMBNAILS* thumbnails = view->Thumbnails();
    ASSERT_NE(thumbnails, nullptr);
    const int drawn = thumbnails->DrawCount();

    // The third layer alone, drawn whole by the program's renderer from a copy of the
    // title, scaled by ImageMagick; against the thumbnail's picture part.
    KGEN_DOC copy;
    copy.SetSampleRendering(1);
    copy.CopyFrom(*document, false, true);
    for (int n = 1; n <= copy.GetLayerCount(); ++n)
        copy.GetLayer(n)->SetShow(n == 3 ? 1 : 0);
    KPTR<FBUF> whole(copy.RenderPage(0, KGEN_RENDERER::mode_all, 4));
    ASSERT_TRUE(whole && whole->HasPixels());
    QImage page(whole->Width(), whole->Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < whole->Height(); ++y)
        std::memcpy(page.scanLine(y), whole->Row(y), size_t(whole->Width()) * 4);
    const QString root = test_root_dir();
    const QString source = QDir(root).filePath(QStringLiteral("layer3.png"));
    const QString reference = QDir(root).filePath(QStringLiteral("layer3_small.png"));
    const QString made = QDir(root).filePath(QStringLiteral("thumbnail.png"));
    const QString picture = QDir(root).filePath(QStringLiteral("thumbnail_picture.png"));
    ASSERT_TRUE(page.convertToFormat(QImage::Format_RGB32).save(source));
    const QImage image = thumbnails->Image(2);
    ASSERT_TRUE(image.save(made));
    EXPECT_EQ(imagemagick_size(made), QStringLiteral("104x64"));
    ASSERT_TRUE(image.copy(0, 0, layer_browser::picture_width, layer_browser::picture_height)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(picture));
    QProcess convert;
    pin_tool_locale(convert);
    convert.start(QStringLiteral("convert"), {source, QStringLiteral("-resize"), QStringLiteral("85x64!"), reference});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0);
    QFile::remove(output_folder() + QStringLiteral("/layer_thumbnail.png"));
    QFile::copy(made, output_folder() + QStringLiteral("/layer_thumbnail.png"));
    QFile::remove(output_folder() + QStringLiteral("/layer_thumbnail_reference.png"));
    QFile::copy(reference, output_folder() + QStringLiteral("/layer_thumbnail_reference.png"));
    // Drawn at its size rather than scaled down, edges land up to a pixel apart on a
    // black ground; the layer twelve pixels off measures 0.31, no layer at all 0.24.
    EXPECT_LT(imagemagick_rmse(picture, reference), 0.15);

    // Selecting changes no picture; an edit of one layer draws that one again only.
    ASSERT_EQ(Run(QStringLiteral("layer_select which=layer number=4")), "");
    run_events_until([] { return false; }, 200);
    EXPECT_EQ(thumbnails->DrawCount(), drawn);
    ASSERT_EQ(Run(QStringLiteral("show visible=0")), "");
    if (IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current())
        idle->Restart();
    EXPECT_TRUE(run_events_until([&] { return thumbnails->State(3) == 2 && thumbnails->IsFresh(3); }, 20000));
    EXPECT_EQ(thumbnails->DrawCount(), drawn + 1);
    // The toolbar follows the selected layer: hidden, unlocked.
    auto* frame = qobject_cast<BROWSER_CHILD_FRAME*>(frame_of_document(view->Document()));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->Button(id_browser_layer_hide)->isChecked());
    EXPECT_FALSE(frame->Button(id_browser_layer_show)->isChecked());
    // Show through the toolbar's own button.
    frame->Button(id_browser_layer_show)->trigger();
    EXPECT_EQ(document->GetLayer(4)->OwnShow(), 1);
}

// Layer 2 deleted by the Delete key in the list and put back by undo: the list holds each
// layer's own picture again, the restored one in its place rather than at the end.
TEST_F(LayerBrowser, DeleteAndUndoLeaveEachThumbnailShowingItsOwnLayer)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ThumbnailsDrawn(view));
    QTest::mouseClick(view->List()->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(view, 1));
    ASSERT_EQ(document->GetCurrentLayer(), document->GetLayer(2));
    QTest::keyClick(view->List(), Qt::Key_Delete);
    ASSERT_EQ(Names(), QStringLiteral("ACDEF"));
    ASSERT_TRUE(run_events_until([view] { return view->List()->count() == 5; }, 20000));
    ASSERT_TRUE(ThumbnailsDrawn(view));
    ASSERT_EQ(Run(QStringLiteral("undo")), "");
    ASSERT_EQ(Names(), QStringLiteral("ABCDEF"));
    ASSERT_TRUE(run_events_until([&] { return view->List()->count() == 6; }, 20000));
    ASSERT_TRUE(ThumbnailsDrawn(view));
    LAYER_THUMBNAILS* thumbnails = view->Thumbnails();
    ASSERT_NE(thumbnails, nullptr);
    ASSERT_EQ(thumbnails->Count(), 6);
    EXPECT_EQ(view->List()->item(1)->text(), QStringLiteral("2 - B"));
    // The same bound as for one thumbnail against its layer (edges up to a pixel apart);
    // another layer's picture measures twice that.
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row + 1);
        const QString reference = LayerAloneScaled(row + 1);
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_LT(imagemagick_rmse(ThumbnailPicture(thumbnails, row), reference), 0.15);
    }
}

// What the list and its toolbar do besides dragging: several layers picked with Ctrl held
// (the focused one current, all selected), Lock and Unlock on the selection and their
// states with mixed layers, zoom to layers and back (each thumbnail drawn again), and the
// context menu over an item and over empty space.
TEST_F(LayerBrowser, SelectionLockZoomAndTheContextMenu)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ThumbnailsDrawn(view));
    auto* frame = qobject_cast<BROWSER_CHILD_FRAME*>(frame_of_document(view->Document()));
    ASSERT_NE(frame, nullptr);
    QWidget* viewport = view->List()->viewport();

    // Three layers, the last clicked with Ctrl held keeping the others.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Centre(view, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, Centre(view, 3));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, Centre(view, 4));
    EXPECT_EQ(document->GetCurrentLayer(), document->GetLayer(5));
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(document->GetLayer(n)->IsSelected(), n == 2 || n == 4 || n == 5) << n;
    EXPECT_EQ(view->List()->selectedItems().size(), 3);

    // Lock and Unlock through the toolbar's buttons, on all three.
    struct CASE {
        const char* what;
        int button;
        bool locked;
    };
    const CASE cases[] = {
        {"lock", id_browser_layer_lock, true},
        {"unlock", id_browser_layer_unlock, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        frame->Button(c.button)->trigger();
        for (int n : {2, 4, 5})
            EXPECT_EQ(document->GetLayer(n)->IsLocked(), c.locked) << n;
        EXPECT_FALSE(document->GetLayer(3)->IsLocked());
        frame->UpdateButtons();
        EXPECT_EQ(frame->Button(id_browser_layer_lock)->isChecked(), c.locked);
        EXPECT_EQ(frame->Button(id_browser_layer_unlock)->isChecked(), !c.locked);
    }
    // Mixed: neither checked, both shown as undecided.
    ASSERT_EQ(Run(QStringLiteral("layer_select which=layer number=4")), "");
    ASSERT_EQ(Run(QStringLiteral("lock lock=1")), "");
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Centre(view, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, Centre(view, 3));
    frame->UpdateButtons();
    EXPECT_FALSE(frame->Button(id_browser_layer_lock)->isChecked());
    EXPECT_FALSE(frame->Button(id_browser_layer_unlock)->isChecked());
    EXPECT_TRUE(frame->Button(id_browser_layer_lock)->property("indeterminate").toBool());

    // Zoom to layers and back: the checks follow, and every thumbnail is drawn again.
    LAYER_THUMBNAILS* thumbnails = view->Thumbnails();
    ASSERT_NE(thumbnails, nullptr);
    for (int button : {id_browser_zoom_layers, id_browser_full_screen}) {
        SCOPED_TRACE(button);
        const int drawn = thumbnails->DrawCount();
        frame->Button(button)->trigger();
        EXPECT_EQ(thumbnails->IsZoomToLayers(), button == id_browser_zoom_layers);
        EXPECT_EQ(frame->Button(id_browser_zoom_layers)->isChecked(), button == id_browser_zoom_layers);
        EXPECT_EQ(frame->Button(id_browser_full_screen)->isChecked(), button == id_browser_full_screen);
        ASSERT_TRUE(ThumbnailsDrawn(view));
        EXPECT_EQ(thumbnails->DrawCount(), drawn + 6);
    }

    // The context menu: over an item its layer is selected; over empty space number 0.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, Centre(view, 0));
    struct MENU {
        const char* what;
        QPoint at;
        const char* learned;   // number 0 is the default, and not written
    };
    const QRect last = view->List()->visualItemRect(view->List()->item(5));
    const MENU menus[] = {
        {"over the third item", Centre(view, 2), "layer_select layer 3"},
        {"over empty space", QPoint(last.right() + 8, last.bottom() + 8), "layer_select layer"},
    };
    for (const MENU& m : menus) {
        SCOPED_TRACE(m.what);
        ASSERT_EQ(view->List()->itemAt(m.at) == nullptr, QString::fromLatin1(m.learned) == "layer_select layer");
        const QStringList learned = recorder->Learned([&] {
            QContextMenuEvent event(QContextMenuEvent::Mouse, m.at, viewport->mapToGlobal(m.at));
            QApplication::sendEvent(viewport, &event);
        });
        ASSERT_EQ(learned.size(), 1) << learned.join('\n').toStdString();
        EXPECT_EQ(learned[0], QString::fromLatin1(m.learned));
        EXPECT_TRUE(run_events_until([view] { return view->PopupMenu()->isVisible(); }, 5000));
        view->PopupMenu()->close();
    }
}

TEST_F(LayerBrowser, RenamingByTheLabelKeepsWhateverTheNameHolds)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    auto* frame = qobject_cast<BROWSER_CHILD_FRAME*>(frame_of_document(view->Document()));
    ASSERT_NE(frame, nullptr);
    struct CASE {
        const char* what;
        QString name;
        bool typed;   // typed key by key; else put in the editor whole (a control character)
        int learned;
    };
    const CASE cases[] = {
        {"a quote", QStringLiteral("a\""), true, 1},
        {"an option's text", QStringLiteral("lock=1"), true, 1},
        {"a control character", QStringLiteral("x") + QChar(4) + QStringLiteral("y"), false, 1},
        {"the same name again runs nothing", QStringLiteral("x") + QChar(4) + QStringLiteral("y"), false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        QTest::mouseClick(view->List()->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(view, 1));
        ASSERT_EQ(document->GetCurrentLayer(), document->GetLayer(2));
        ASSERT_TRUE(frame->RunCommand(id_browser_edit_layer_name));
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(run_events_until(
            [&] {
                editor = view->List()->findChild<QLineEdit*>();
                return editor && editor->isVisible() && view->IsEditingLabel();
            },
            5000));
        // The bare name while it is edited.
        EXPECT_EQ(editor->text(), NameOf(2).isEmpty() ? QStringLiteral("2") : NameOf(2));
        const QStringList learned = recorder->Learned([&] {
            if (c.typed) {
                editor->selectAll();
                QTest::keyClicks(editor, c.name);
            } else {
                editor->setText(c.name);
            }
            QTest::keyClick(editor, Qt::Key_Return);
            // The editor hands its text over from the event loop.
            EXPECT_TRUE(run_events_until([view] { return !view->IsEditingLabel(); }, 5000));
        });
        EXPECT_EQ(learned.size(), c.learned) << learned.join('\n').toStdString();
        EXPECT_EQ(NameOf(2), c.name);
        EXPECT_FALSE(document->GetLayer(2)->IsLocked());
        // The whole label again afterwards.
        EXPECT_EQ(view->List()->item(1)->text(), QStringLiteral("2 - ") + c.name);
    }
    // One undo after a rename gives the name before it back.
    const QString before = NameOf(2);
    QTest::mouseClick(view->List()->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(view, 1));
    ASSERT_TRUE(frame->RunCommand(id_browser_edit_layer_name));
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(run_events_until(
        [&] {
            editor = view->List()->findChild<QLineEdit*>();
            return editor && editor->isVisible() && view->IsEditingLabel();
        },
        5000));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Z"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(run_events_until([view] { return !view->IsEditingLabel(); }, 5000));
    ASSERT_EQ(NameOf(2), QStringLiteral("Z"));
    ASSERT_EQ(Run(QStringLiteral("undo")), "");
    EXPECT_EQ(NameOf(2), before);
    EXPECT_TRUE(run_events_until([&] { return view->List()->item(1)->text() == QStringLiteral("2 - ") + before; },
                                 5000));
}

// Close the active Graphic document, while the layer browser is the window worked in,
// closes the graphic it shows (learned as file_close of the graphic, not of the window
// worked in), and the browser stays.
TEST_F(LayerBrowser, CloseTheGraphicFromTheBrowserClosesTheGraphicAndKeepsTheBrowser)
{
    BROWSER_LISTVIEW* view = OpenByShiftCtrlB();
    ASSERT_NE(view, nullptr);
    CHILD_FRAME* frame = frame_of_document(view->Document());
    ASSERT_NE(frame, nullptr);
    main->MdiArea()->setActiveSubWindow(frame);
    ASSERT_TRUE(run_events_until([frame] { return active_child_frame() == frame; }, 5000));
    // Nothing to ask about: the graphic counts as saved.
    document->SetModifiedFlag(false);
    const QPointer<QObject> alive(frame);
    const QStringList learned = recorder->Learned([&] { EXPECT_TRUE(main->RunCommand(id_close_graphic)); });
    // The graphic's close, once, naming the graphic's kind, number and channel; the program
    // keeps its last graphic window (hidden) and shows the channel's preview again.
    ASSERT_FALSE(learned.isEmpty());
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("file_close vellastro_graphic %1").arg(document->GetNumber())))
        << learned.join('\n').toStdString();
    EXPECT_EQ(learned.filter(QStringLiteral("file_close")).size(), 1) << learned.join('\n').toStdString();
    EXPECT_TRUE(alive && frame->isVisible()) << "the browser closed instead";
}

TEST_F(LayerBrowser, LabelsTagAutomationAndClipLayers)
{
    LAYER* layer = document->GetLayer(3);
    ASSERT_NE(layer, nullptr);
    struct CASE {
        const char* what;
        int usage;
        uint32_t automation;
        bool automation_layers;
        const char* name;
        const char* label;
    };
    const CASE cases[] = {
        {"query numbered", usage_query, 2, true, "Name", "3 [Query-2]  - Name"},
        {"query off", usage_query, 0, true, "Name", "3 [Query-OFF]  - Name"},
        {"query without automation layers", usage_query, 2, false, "Name", "3 [Query]  - Name"},
        {"replace numbered", usage_replace, 7, true, "", "3 [Replace-7] "},
        {"macro", usage_macro, 4, true, "M", "3 [Macro]  - M"},
        {"sql", usage_sql, 0, false, "", "3 [SQL] "},
        {"clock off", usage_clock, 0, false, "T", "3 [Clock-OFF]  - T"},
        {"clock numbered", usage_clock, 1, false, "T", "3 [Clock-1]  - T"},
        {"no usage, no name", usage_none, 0, true, "", "3"},
        {"a clip", usage_none, 0, false, "C; shot", "3 [Clip-shot] - C; shot"},
        {"a name with a quote", usage_string, 0, false, "a\"", "3 - a\""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        layer->SetStringUsage(uint8_t(c.usage));
        layer->SetAutomationId(c.automation);
        layer->SetLayerName(QString::fromUtf8(c.name));
        EXPECT_EQ(layer_browser::label(3, layer, c.automation_layers), QString::fromUtf8(c.label));
    }
}
} // namespace
