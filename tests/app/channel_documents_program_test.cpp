// What the program and preview windows hold as titles go to air from the desk: a take and a
// swap from the Channel menu, and a cut, a dissolve, a motion, a roll and a crawl each played
// as an event of the sequence, then sequences of them. After every step each window's
// title bar names the graphic its document holds, and what the screen shows of the window
// is that graphic as the program renders it in a run of its own (saved as a Targa there,
// read back by ImageMagick): no window shows one title under another's name, and no title is
// lost. The
// letters of a window that changed size (a swap trades the windows' places) are drawn at
// its new size, its markers where the graphic now is. The pictures of each step are kept in
// the build folder's test-output.
#include "editviews/titleview/kgen_view.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "saved_pictures.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QScrollBar>
#include <map>

namespace
{
// The graphics the steps play: each on a background of its own colour, with a word on it.
struct GRAPHIC {
    const char* name;
    const char* background;   // rgb
    const char* body;         // what is made on it
};
const GRAPHIC graphics[] = {
    {"news", "0 0 70",
     "field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font \"Liberation Sans\" size=64.) "
     "horizontal=center string=\"NEWS\" layer_name=\"News\""},
    {"jane", "70 0 0",
     "field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font \"Liberation Sans\" size=64.) "
     "horizontal=center string=\"JANE\" layer_name=\"Jane\""},
    // One screen of rows: a roll of it ends where it started, the screen filled.
    {"credits", "0 50 0",
     "scroll vertical=on\nfont_edit size=40.\ntype \"Credits\"\nnewline\ntype \"Director\"\nnewline\ntype \"Camera\""},
    {"ticker", "50 50 0",
     "field box=(fbox 20 -20 -280 280) look=(look (face @white)) font=(font \"Liberation Sans\" size=48.) "
     "string=\"TICKER\" layer_name=\"Ticker\""},
    // What a crawl leaves on program: the crawled graphic's background alone.
    {"ticker_ground", "50 50 0", ""},
};

// A picture brought to a small grid of mean colours: the program window and the picture
// rendered apart differ in size and the preview carries editing markers; a title on another
// background or a word elsewhere still differs by far.
QImage grid_of(const QImage& picture)
{
    return picture.convertToFormat(QImage::Format_RGB32).scaled(24, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The largest difference of a colour channel over the cells.
int largest_difference(const QImage& a, const QImage& b)
{
    const QImage one = grid_of(a);
    const QImage two = grid_of(b);
    int largest = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = one.pixel(x, y);
            const QRgb q = two.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

class ChannelDocuments : public ProgramInProcess {
protected:
    void SetUp() override
    {
        m_folder = QDir(qEnvironmentVariable("TMPDIR")).filePath("channel_documents");
        QDir(m_folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_folder));
        QFile::remove(m_folder + "/sequence_new.seq");
        ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), m_folder + "/sequence_new.seq"));
        MakeGraphicsAndTheirPictures();
        ASSERT_TRUE(StartOnAnEmptyPreview());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        channels = get_channel_controller();
        ASSERT_NE(channels, nullptr);
        // The channels online, as a fresh profile has them on the real desk: while a run plays
        // no window draws its own graphic (offline they go on drawing and are never stale).
        Run(QStringLiteral("channel program_preview"));
        // The program and preview windows side by side, as the desk lays them out for
        // playback: the screen shows each whole.
        Run(QStringLiteral("file_open \"%1/sequence_new.seq\"\nview_show sequence\nview_show program\nview_show preview\n"
                           "window load_layout \"Sequence Playback\"")
                .arg(m_folder));
    }

    // The graphics saved by a run of the program of its own, which also saves each as a
    // Targa; ImageMagick makes the pictures the windows are held to.
    void MakeGraphicsAndTheirPictures()
    {
        QString macro = QStringLiteral("view_show preview\n");
        for (const GRAPHIC& graphic : graphics) {
            const QString path = Path(graphic.name);
            macro += QStringLiteral("@root = root\nbackground_shader (rgb %1)\n%2\nfile_save_as \"%3.kvo\" \"%4\"\n")
                         .arg(QString::fromLatin1(graphic.background), QString::fromLatin1(graphic.body), path,
                              QString::fromLatin1(graphic.name));
        }
        // A rolling graphic is saved as a picture of its first screen once it rolls no more
        // (a picture holds no scroll).
        for (const GRAPHIC& graphic : graphics)
            macro += QStringLiteral("file_open \"%1.kvo\"\nscroll vertical=off\nfile_save_as \"%1.tga\"\n")
                         .arg(Path(graphic.name));
        macro += QStringLiteral("shutdown\n");
        QFile file(m_folder + "/make.mcr");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(macro.toUtf8());
        file.close();

        ProgramFolders folders;
        ASSERT_TRUE(folders.IsValid());
        QProcess apart;
        apart.setProcessEnvironment(folders.Environment());
        apart.setWorkingDirectory(m_folder);
        apart.start(QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro"), {file.fileName()});
        ASSERT_TRUE(apart.waitForFinished(300000));
        ASSERT_EQ(apart.exitCode(), 0) << "the graphics were not made by " << file.fileName().toStdString();
        for (const GRAPHIC& graphic : graphics) {
            const QString png = Path(graphic.name) + ".png";
            QString error;
            run_tool(QString::fromLatin1(convert_tool), {Path(graphic.name) + ".tga", "-auto-orient", "-alpha", "off", png}, error);
            const QImage picture(png);
            ASSERT_FALSE(picture.isNull()) << graphic.name << ": " << error.toStdString();
            m_pictures[graphic.name] = picture;
        }
    }

    QString Path(const char* name) const { return m_folder + u'/' + QString::fromLatin1(name); }

    void Run(const QString& text)
    {
        const QString error = ktest::run_text(text).error;
        ASSERT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        ASSERT_TRUE(WaitUntilSettled());
    }

    // A menu item picked with the preview worked in.
    void Pick(const QString& words, const QString& menu_title = QStringLiteral("&Channel"))
    {
        if (CHILD_FRAME* frame = frame_of_document(channels->FindPreviewDocument()))
            frame->ActivateFrame();
        QMenu* menu = main->TopMenu(menu_title);
        ASSERT_NE(menu, nullptr);
        emit menu->aboutToShow();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (!chosen && !action->menu() && action->text().remove('&').contains(words))
                chosen = action;
        ASSERT_NE(chosen, nullptr) << words.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << words.toStdString();
        emit menu->triggered(chosen);
        ASSERT_TRUE(WaitUntilSettled());
    }

    // One event of each kind at a time, the sequence emptied first; or several.
    void PlayEvents(const QStringList& events)
    {
        if (SEQ_DOC* sequence = get_seq_doc(false))
            sequence->Clear();
        QString text = QStringLiteral("view_show sequence\n");
        for (const QString& event : events)
            text += event + QStringLiteral("\nsequence_cursor down\n");
        Run(text);
        SEQ_DOC* sequence = get_seq_doc(false);
        ASSERT_NE(sequence, nullptr);
        ASSERT_EQ(sequence->GetEventCount(), events.size()) << text.toStdString();
        // Played from the desk: RUN in the sequence window, from the first event.
        Run(QStringLiteral("sequence_cursor top"));
        auto* window = qobject_cast<SEQ_FRAME*>(frame_of_document(sequence));
        ASSERT_TRUE(window && window->Bar());
        QPushButton* run = window->Bar()->Button(sequence_run_id);
        ASSERT_NE(run, nullptr);
        QTest::mouseClick(run, Qt::LeftButton);
        // The run goes on in the idle passes after the command.
        ASSERT_TRUE(run_events_until([&] { return !sequence->IsPlaying() && !idle_loop().PlayingDocument(); }, 600000));
        // Nobody touches the desk after the click: the windows draw what they hold by
        // themselves (the idle passes are not started again for them, as a command would).
        ASSERT_TRUE(run_events_until(
            [&] {
                for (DIVUD_DOC* document : {channels->FindProgramDocument(), channels->FindPreviewDocument()})
                    if (auto* view = document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr;
                        view && (view->HasRenderWorkDue() || view->PlayedPicture()))
                        return false;
                return true;
            },
            120000))
            << "the windows never drew what they hold after the run";
    }

    QString Event(const char* kind, const char* name) const
    {
        const QString rate = QString::fromLatin1(kind) == QStringLiteral("efx_cut") ? QString()
                           : QString::fromLatin1(kind) == QStringLiteral("crawl") || QString::fromLatin1(kind) == QStringLiteral("roll")
                               ? QStringLiteral(" rate=2 units=pages/sec")
                               : QStringLiteral(" rate=0.2 units=seconds");
        return QStringLiteral("%1 name=\"%2.kvo\"%3").arg(QString::fromLatin1(kind), Path(name), rate);
    }

    // The window of the document: its title names the graphic (or none), its picture is
    // that graphic's.
    // An untitled graphic (name empty) shows the picture named apart.
    void ExpectWindowHolds(DIVUD_DOC* document, const char* role, const char* name, const QString& step,
                           const char* picture_name = nullptr)
    {
        SCOPED_TRACE(role);
        ASSERT_NE(document, nullptr);
        CHILD_FRAME* frame = frame_of_document(document);
        ASSERT_NE(frame, nullptr);
        const QString title = frame->windowTitle();
        const QString held = QFileInfo(document->GetPathName()).completeBaseName();
        EXPECT_EQ(held, QString::fromLatin1(name)) << "the document holds " << held.toStdString();
        const QString named = *name ? QString::fromLatin1(name) + ".kvo" : QStringLiteral("Untitled");
        EXPECT_TRUE(title.contains(named)) << "the title bar reads " << title.toStdString();
        auto* view = dynamic_cast<QWidget*>(document->GetView());
        ASSERT_NE(view, nullptr);
        // The picture, without the scroll bars of a rolling graphic's window.
        QRect picture_area = view->rect();
        for (QScrollBar* bar : view->findChildren<QScrollBar*>())
            if (bar->isVisible()) {
                if (bar->orientation() == Qt::Vertical)
                    picture_area.setRight(std::min(picture_area.right(), bar->x() - 1));
                else
                    picture_area.setBottom(std::min(picture_area.bottom(), bar->y() - 1));
            }
        // What the screen shows (a fresh paint of the view would show what it would draw now,
        // not what the operator sees).
        QCoreApplication::sendPostedEvents();
        const QImage shown = screen_picture(view, picture_area);
        ASSERT_FALSE(shown.isNull()) << "the screen shows nothing of the " << role << " window";
        shown.save(test_output_path(QStringLiteral("channels_%1_%2.png").arg(step, QString::fromLatin1(role))), "PNG");
        if (!picture_name)
            picture_name = name;
        const auto picture = m_pictures.find(picture_name);
        ASSERT_NE(picture, m_pictures.end());
        // A graphic window draws its editing markers (an empty field's outline may cross the
        // whole screen) over the picture it shows: that picture is held to the graphic too.
        // The program window shows none: what is seen there is.
        auto* title_view = dynamic_cast<KGEN_VIEW*>(document->GetView());
        ASSERT_NE(title_view, nullptr);
        // The markers (an empty field's outline, the text cursor) move the screen's mean
        // colours by less than another title would.
        if (title_view->ShowsMarkers()) {
            const QImage* under = title_view->DisplayBuffer();
            ASSERT_NE(under, nullptr);
            EXPECT_LT(largest_difference(*under, picture->second), 24)
                << "the " << role << " window's picture is not " << picture_name;
        }
        EXPECT_LT(largest_difference(shown, picture->second), title_view->ShowsMarkers() ? 96 : 24)
            << "the " << role << " window does not show " << picture_name << "; see channels_" << step.toStdString()
            << "_" << role << ".png";
    }

    MAIN_FRAME* main = nullptr;
    CHANNEL_CONTROLLER* channels = nullptr;
    QString m_folder;
    std::map<std::string, QImage> m_pictures;
};

TEST_F(ChannelDocuments, EveryWindowShowsTheTitleItNamesAfterEachTakeSwapAndEffect)
{
    struct STEP {
        const char* label;
        const char* menu;                 // a Channel menu item, or
        std::vector<std::pair<const char*, const char*>> events;   // events played (kind, graphic), or
        const char* open;                 // a graphic opened into the preview
        const char* program;              // what each window holds after it
        const char* preview;
        const char* program_picture = nullptr;   // when the program is untitled
        const char* preview_picture = nullptr;   // when the preview is
    };
    const STEP steps[] = {
        {"open_news", nullptr, {}, "news", nullptr, "news"},
        {"take", "Take Preview to Program", {}, nullptr, "news", "news"},
        {"open_jane", nullptr, {}, "jane", "news", "jane"},
        {"swap", "Swap Preview and Program", {}, nullptr, "jane", "news"},
        {"cut", nullptr, {{"efx_cut", "news"}}, nullptr, "news", "jane"},
        {"dissolve", nullptr, {{"dissolve", "jane"}}, nullptr, "jane", "news"},
        {"motion", nullptr, {{"push_up", "news"}}, nullptr, "news", "jane"},
        {"roll", nullptr, {{"roll", "credits"}}, nullptr, "credits", "news"},
        {"sequence", nullptr, {{"efx_cut", "news"}, {"dissolve", "jane"}, {"push_up", "news"}, {"roll", "credits"}}, nullptr,
         "credits", "credits"},
        // Runs after which the windows used to show a title from before the run.
        {"two_cuts", nullptr, {{"efx_cut", "jane"}, {"efx_cut", "news"}}, nullptr, "news", "news"},
        {"cut_dissolve_dissolve", nullptr, {{"efx_cut", "jane"}, {"dissolve", "news"}, {"dissolve", "jane"}}, nullptr,
         "jane", "jane"},
        // A crawl leaves the program its background and no title of its own.
        {"crawl", nullptr, {{"crawl", "ticker"}}, nullptr, "", "ticker", "ticker_ground"},
        // What the crawl left goes back to the preview whole.
        {"motion_after_crawl", nullptr, {{"push_up", "jane"}}, nullptr, "jane", "", nullptr, "ticker_ground"},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.label);
        if (step.menu) {
            Pick(QString::fromLatin1(step.menu));
        } else if (step.open) {
            Run(QStringLiteral("view_show preview\nfile_open \"%1.kvo\"").arg(Path(step.open)));
        } else {
            QStringList events;
            for (const auto& [kind, name] : step.events)
                events << Event(kind, name);
            PlayEvents(events);
        }
        const QString label = QString::fromLatin1(step.label);
        if (step.program)
            ExpectWindowHolds(channels->FindProgramDocument(), "program", step.program, label, step.program_picture);
        ExpectWindowHolds(channels->FindPreviewDocument(), "preview", step.preview, label, step.preview_picture);
    }
}
} // namespace
namespace
{
// The letters of a graphic window made smaller and larger are drawn at the new size, where
// the layout puts them (they kept the glyphs of the size before: crowded, or spread apart).
TEST_F(ChannelDocuments, AGraphicWindowResizedDrawsItsLettersAtTheNewSize)
{
    Run(QStringLiteral("view_show preview\nfile_open \"%1.kvo\"").arg(Path("news")));
    DIVUD_DOC* preview = channels->FindPreviewDocument();
    ASSERT_NE(preview, nullptr);
    CHILD_FRAME* frame = frame_of_document(preview);
    ASSERT_NE(frame, nullptr);
    const QSize sizes[] = {{260, 200}, {700, 520}, {400, 300}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        // In the desk's corner and in front, so that the screen shows the window whole.
        frame->move(0, 0);
        frame->raise();
        frame->resize(size);
        ASSERT_TRUE(WaitUntilSettled());
        ExpectWindowHolds(preview, "preview", "news", QStringLiteral("resized_%1").arg(size.width()));
    }
}

// read_next takes the preview to program and opens the graphic it names into the preview,
// by the program's own open road.
TEST_F(ChannelDocuments, ReadNextTakesThePreviewAndOpensTheNamedGraphicIntoIt)
{
    Run(QStringLiteral("view_show preview\nfile_open \"%1.kvo\"").arg(Path("news")));
    Run(QStringLiteral("read_next name=\"%1.kvo\"").arg(Path("jane")));
    ExpectWindowHolds(channels->FindProgramDocument(), "program", "news", QStringLiteral("read_next"));
    ExpectWindowHolds(channels->FindPreviewDocument(), "preview", "jane", QStringLiteral("read_next"));
}

// The operator brings a hidden program window back from the View menu, not only by a take.
TEST_F(ChannelDocuments, ViewProgramShowsTheHiddenProgramWindow)
{
    Run(QStringLiteral("view_hide program"));
    CHILD_FRAME* program = frame_of_document(channels->FindProgramDocument());
    ASSERT_NE(program, nullptr);
    ASSERT_FALSE(program->isVisible());
    Pick(QStringLiteral("Program"), QStringLiteral("&View"));
    EXPECT_TRUE(run_events_until([&] { return program->isVisible(); }, 60000));
    main->grab().save(test_output_path(QStringLiteral("channels_view_program.png")), "PNG");
}
} // namespace
