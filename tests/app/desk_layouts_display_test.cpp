// Every built-in layout on a real X display (a virtual one, Xvfb) at the sizes operators
// work on, the main window filling the screen: each panel gets at least the size its form
// needs or scrolls it (never cuts it), no label shows a bare ampersand, and the typeface
// boxes and the presets name a face that is installed and draws the text. A picture of the
// screen is kept for each layout in the build folder's test-output for people to look at.
// The checks reach the program's widgets, so they run in a copy of this program started on
// the display (the program is started inside that copy).
#include "saved_pictures.h"
#include "virtual_display.h"

#include "editviews/style/presets_window.h"
#include "editviews/textbar/typeface_names.h"
#include "klang/execute.h"
#include "platform/control_table.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "support/app_in_process.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>

namespace
{
// The display this copy was started on; empty in the run that starts the copies.
QString copy_display()
{
    return qEnvironmentVariable("VELLASTRO_TEST_DISPLAY");
}

const char* const display_sizes[] = {"1920x1080", "1024x768"};

bool family_installed(const QString& family)
{
    return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

// What an operator would see wrong in one layout, as lines of text (empty: nothing).
class DeskLayoutsOnADisplay : public ProgramInProcess {
protected:
    void SetUp() override
    {
        if (copy_display().isEmpty())
            GTEST_SKIP() << "runs in the copy started on a display";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }

    MAIN_FRAME* Main() const { return static_cast<MAIN_FRAME*>(app->MainFrame()); }

    // The window system's answers are in and the program has settled.
    bool Settle() { return run_events_until([] { return false; }, 100) || WaitUntilSettled(); }

    // Panels whose form is cut: smaller than the form needs and not scrolling it.
    static QString CutForms()
    {
        QString cut;
        for (CHILD_FRAME* frame : desktop_frames_top_down()) {
            if (!frame->isVisible() || frame->isMinimized())
                continue;
            const QSize least = frame->LeastSize();
            if (least.isEmpty())
                continue;
            QScrollArea* scroller = frame->FormScroller();
            const bool narrow = frame->width() < least.width();
            const bool short_ = frame->height() < least.height();
            const bool scrolls_across = scroller && scroller->horizontalScrollBar()->isVisible();
            const bool scrolls_down = scroller && scroller->verticalScrollBar()->isVisible();
            if ((narrow && !scrolls_across) || (short_ && !scrolls_down) ||
                (scroller && scroller->widget()->width() < scroller->widget()->minimumWidth()))
                cut += QStringLiteral(" '%1' %2 x %3 (its form needs %4 x %5);")
                           .arg(frame->windowTitle())
                           .arg(frame->width())
                           .arg(frame->height())
                           .arg(least.width())
                           .arg(least.height());
        }
        return cut;
    }

    // Windows of the layout that lie over one another, as text.
    static QString Overlaps()
    {
        QString over;
        std::vector<CHILD_FRAME*> shown;
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->isVisible() && !frame->isMinimized())
                shown.push_back(frame);
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    over += QStringLiteral(" '%1' over '%2';").arg(shown[i]->windowTitle(), shown[j]->windowTitle());
        return over;
    }

    // Graphic windows that another window of the layout covers in part: the raster is not
    // shown whole.
    static QString CoveredGraphics()
    {
        QString covered;
        const std::vector<CHILD_FRAME*> frames = desktop_frames_top_down();
        for (size_t i = 0; i < frames.size(); ++i) {
            CHILD_FRAME* graphic = frames[i];
            const DIVUD_DOC* document = graphic->Document();
            if (!graphic->isVisible() || graphic->isMinimized() || !document ||
                document->GetKind() != DIVUD_DOC::kind_graphic)
                continue;
            for (size_t j = 0; j < i; ++j)
                if (frames[j]->isVisible() && !frames[j]->isMinimized() &&
                    frames[j]->geometry().intersects(graphic->geometry()))
                    covered += QStringLiteral(" '%1' under '%2';").arg(graphic->windowTitle(), frames[j]->windowTitle());
        }
        return covered;
    }

    // Panels that scroll their form (their titles).
    static QStringList ScrollingForms()
    {
        QStringList scrolling;
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->isVisible() && !frame->isMinimized() && frame->FormScroller() &&
                (frame->FormScroller()->horizontalScrollBar()->isVisible() ||
                 frame->FormScroller()->verticalScrollBar()->isVisible()))
                scrolling << frame->windowTitle();
        return scrolling;
    }

    // Every label of the main window, shown or on a page not shown, whose text has a
    // mnemonic that leads nowhere: it is drawn with its ampersand.
    QString BareAmpersands() const
    {
        QString bare;
        for (QLabel* label : Main()->findChildren<QLabel*>()) {
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            // Rich text shows what its markup makes; plain text shows a mnemonic's ampersand
            // unless it leads to a field.
            const bool shown = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText().contains(u'&')
                                    : text_has_mnemonic(label->text()) && !label->buddy();
            if (shown)
                bare += QStringLiteral(" '%1' (%2);").arg(label->text(), label->parentWidget()->metaObject()->className());
        }
        return bare;
    }

    // Typeface boxes and preset labels that name no installed face or nothing.
    QString FacesNotDrawn() const
    {
        QString wrong;
        for (TYPEFACE_COMBO* box : Main()->findChildren<TYPEFACE_COMBO*>())
            if (box->isVisible() && !family_installed(box->currentText()))
                wrong += QStringLiteral(" typeface box '%1' in %2;")
                             .arg(box->currentText(), box->parentWidget()->metaObject()->className());
        for (PRESETS_VIEW* presets : Main()->findChildren<PRESETS_VIEW*>()) {
            if (!presets->isVisible())
                continue;
            for (QLabel* label : presets->findChildren<QLabel*>())
                if (!label->text().isEmpty() && !family_installed(label->toolTip()))
                    wrong += QStringLiteral(" preset label '%1' (%2);").arg(label->text(), label->toolTip());
        }
        return wrong;
    }
};

TEST_F(DeskLayoutsOnADisplay, EveryBuiltInLayoutShowsItsPanelsWholeWithTheirNamesAndFaces)
{
    ASSERT_TRUE(Start({}));
    MAIN_FRAME* main = Main();
    ASSERT_NE(main, nullptr);
    // The operator gives the program the whole screen (no window manager here to maximise it).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    main->setGeometry(screen);
    ASSERT_TRUE(run_events_until([&] { return main->geometry() == screen; }, 60000)) << "the main window stays "
                                                                                        << main->width() << " x "
                                                                                        << main->height();
    ASSERT_TRUE(Settle());

    LAYOUT_LIST* list = get_layout_list();
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->Count(); ++i)
        if (const LAYOUT* layout = list->GetLayout(i); layout && !layout->user_defined)
            names << layout->name;
    ASSERT_GE(names.size(), 6);
    const bool large = screen.width() >= 1920;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        call_window(EXEC_RUN, window_load_layout, name);
        ASSERT_TRUE(Settle());
        QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_FALSE(shot.isNull());
        QString file = QStringLiteral("layout_%1_%2.png").arg(screen.width()).arg(name);
        file.replace(' ', '_');
        EXPECT_TRUE(shot.save(test_output_path(file), "PNG"));

        EXPECT_EQ(CutForms().toStdString(), "");
        EXPECT_EQ(BareAmpersands().toStdString(), "");
        EXPECT_EQ(FacesNotDrawn().toStdString(), "");
        // Program and preview lie whole above the sequence window.
        if (name == QLatin1String("Sequence Playback")) {
            EXPECT_EQ(CoveredGraphics().toStdString(), "");
        }
        // The panels of styling lie side by side.
        if (name == QLatin1String("Style Edit")) {
            EXPECT_EQ(Overlaps().toStdString(), "");
        }
        // Where the screen has the room, the forms need not scroll.
        if (large) {
            EXPECT_EQ(ScrollingForms().join(", ").toStdString(), "");
        }
    }
}

class DeskLayoutsOnDisplays : public VirtualDisplayRun {};

// The run that starts a display of each size and a copy of this program on it.
TEST_F(DeskLayoutsOnDisplays, EachSizeInACopyOfItsOwn)
{
    if (!copy_display().isEmpty())
        GTEST_SKIP() << "this is a copy started on a display";
    for (const char* size : display_sizes) {
        SCOPED_TRACE(size);
        StartDisplay(QString::fromLatin1(size));
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELLASTRO_TEST_DISPLAY", m_display);
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DeskLayoutsOnADisplay.*"});
        ASSERT_TRUE(copy.waitForStarted(60000));
        // Only a guard against a hang: the copy's own tests decide.
        ASSERT_TRUE(copy.waitForFinished(480000)) << "the copy on " << size << " did not end";
        const QString output = QString::fromLocal8Bit(copy.readAll());
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        StopDisplay();
    }
}
} // namespace
