// The look browser in the running program: the text bar's Looks button and View > Look
// Browser open it over the main window, a look picked and confirmed is learned as
// look_replace and taken back by one undo, Cancel changes nothing, a reopening selects
// the look chosen last; the main frame's samples start as placeholders and are drawn one
// per idle step, the visible ones first, each the picture ImageMagick makes of a larger
// rendering of the same sample. A screenshot is left for people to look at.
#include "editviews/browsers/look_browser_dialog.h"
#include "editviews/browsers/style_thumbnails.h"
#include "editviews/style/style_doc.h"
#include "editviews/textbar/text_bar.h"
#include "../editviews/editviews_fixture.h"

#include "model/kgen_doc.h"
#include "model/look.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/imagemagick_tools.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
// What the operator does in the look browser once it is up and its samples are drawn:
// the action gets the dialog. Waited for by a poll of the modal window, never a time.
class WHEN_LOOKS_SHOWN : public QObject {
public:
    explicit WHEN_LOOKS_SHOWN(std::function<void(LOOK_BROWSER_DIALOG*)> action) : m_action(std::move(action))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }
    bool done = false;

private:
    void Poll()
    {
        auto* dialog = qobject_cast<LOOK_BROWSER_DIALOG*>(QApplication::activeModalWidget());
        STYLE_THUMBNAILS* cache = get_style_thumbnails();
        if (done || !dialog || !dialog->isVisible() || !cache || !cache->RenderingFinished())
            return;
        done = true;
        m_poll.stop();
        m_action(dialog);
    }
    std::function<void(LOOK_BROWSER_DIALOG*)> m_action;
    QTimer m_poll;
};

void click_item(LOOK_BROWSER_DIALOG* dialog, int index)
{
    QListWidget* list = dialog->List();
    list->scrollToItem(list->item(index));
    const QRect place = list->visualItemRect(list->item(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
}

void click(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

class LookBrowser : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_NE(StartOnAnEmptyPreview(), nullptr);
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        LOOK_BROWSER_DIALOG::SetLastSelected(0);
        // A look of its own, unlike every preset.
        ASSERT_EQ(Run(QStringLiteral("look_replace (look (face (rgb 10 80 30)) (edge size=5.))")), "");
        recorder = std::make_unique<ktest::LEARN_RECORDER>();
    }
    void TearDown() override
    {
        recorder.reset();
        LOOK_BROWSER_DIALOG::SetLastSelected(0);
        ProgramInProcess::TearDown();
    }
    static QString Run(const QString& text) { return ktest::run_text(text).error; }
    static KPTR<LOOK> CurrentLook()
    {
        STYLE_DOC* style = get_style_doc(create_never);
        return KPTR<LOOK>(style ? static_cast<LOOK*>(style->GetLook()->Clone()) : nullptr);
    }
    QAction* MenuItem()
    {
        QMenu* view = main->TopMenu(QStringLiteral("&View"));
        if (!view)
            return nullptr;
        main->UpdateMenu(view);
        return MAIN_FRAME::FindMenuItem(view, id_look_browser);
    }

    MAIN_FRAME* main = nullptr;
    std::unique_ptr<ktest::LEARN_RECORDER> recorder;
};

TEST_F(LookBrowser, TheTextBarsLooksButtonPicksALookLearnedAsLookReplaceAndOneUndoTakesItBack)
{
    const KPTR<LOOK> before = CurrentLook();
    ASSERT_TRUE(before);
    KPTR<LOOK> preset(find_preset_look(QStringLiteral("01-1")));
    ASSERT_TRUE(preset);
    ASSERT_FALSE(before->IsEquivalent(preset.get()));

    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    bar->show();
    bar->OnUpdateCmdUI();
    QToolButton* looks = bar->Button(id_bar_looks);
    ASSERT_TRUE(looks && looks->isEnabled());

    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    QString title, label;
    QSize initial, after_shrinking;
    WHEN_LOOKS_SHOWN operator_([&](LOOK_BROWSER_DIALOG* dialog) {
        title = dialog->windowTitle();
        label = dialog->findChild<QLabel*>(QStringLiteral("look_label"))->text();
        // Narrower than it opened is refused.
        initial = dialog->InitialSize();
        dialog->resize(initial.width() / 2, initial.height() / 2);
        after_shrinking = dialog->size();
        click_item(dialog, 0);
        EXPECT_TRUE(dialog->grab().toImage().save(output + QStringLiteral("/look_browser.png")));
        click(dialog, "look_ok");
    });
    const QStringList learned = recorder->Learned([&] { QTest::mouseClick(looks, Qt::LeftButton); });
    ASSERT_TRUE(operator_.done) << "the Looks button showed no look browser";
    EXPECT_EQ(title, QStringLiteral("Look Browser"));
    EXPECT_EQ(label, QStringLiteral("Looks:"));
    EXPECT_GE(after_shrinking.width(), initial.width());
    EXPECT_GE(after_shrinking.height(), initial.height());

    ASSERT_EQ(learned.size(), 1) << learned.join('\n').toStdString();
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("look_replace"))) << learned[0].toStdString();
    EXPECT_TRUE(CurrentLook()->IsEquivalent(preset.get()));
    EXPECT_EQ(LOOK_BROWSER_DIALOG::LastSelected(), 0);

    ASSERT_EQ(Run(QStringLiteral("undo")), "");
    EXPECT_TRUE(CurrentLook()->IsEquivalent(before.get()));
}

TEST_F(LookBrowser, TheMenuReopensOnTheLastLookAndCancelOrEscapeChangesNothing)
{
    const KPTR<LOOK> before = CurrentLook();
    QAction* item = MenuItem();
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    // The look chosen in an earlier opening.
    LOOK_BROWSER_DIALOG::SetLastSelected(100);

    struct CASE {
        const char* what;
        std::function<void(LOOK_BROWSER_DIALOG*)> action;
    };
    int selected = -1, first = 0, last = 0;
    bool ok_enabled = true;
    const CASE cases[] = {
        {"Cancel",
         [&](LOOK_BROWSER_DIALOG* dialog) {
             selected = dialog->SelectedIndex();
             dialog->VisibleRange(&first, &last);
             click(dialog, "look_cancel");
         }},
        {"another look picked, then Escape",
         [&](LOOK_BROWSER_DIALOG* dialog) {
             click_item(dialog, 9);
             ok_enabled = dialog->findChild<QPushButton*>(QStringLiteral("look_ok"))->isEnabled();
             QTest::keyClick(dialog, Qt::Key_Escape);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        WHEN_LOOKS_SHOWN operator_(c.action);
        const QStringList learned = recorder->Learned([&] { item->trigger(); });
        ASSERT_TRUE(operator_.done);
        EXPECT_TRUE(learned.isEmpty()) << learned.join('\n').toStdString();
        EXPECT_TRUE(CurrentLook()->IsEquivalent(before.get()));
    }
    EXPECT_EQ(selected, 100);
    EXPECT_LE(first, 100);
    EXPECT_GE(last, 100);
    // Every look of the library can be confirmed.
    EXPECT_TRUE(ok_enabled);
    EXPECT_EQ(LOOK_BROWSER_DIALOG::LastSelected(), 100);
}

// A double click on 29-3 (a texture face with a shadow) over selected text, its events
// delivered as the window system delivers them (what follows the dialog's end goes to the
// window under the mouse): look_replace is learned alone, and the title is drawn with the
// texture.
TEST_F(LookBrowser, DoubleClickingATextureLookLearnsLookReplaceAndTheTitleShowsTheTexture)
{
    ASSERT_EQ(Run(QStringLiteral("field box=(fbox 120 -120 -300 300) string=\"HH\" font=(font size=200.)")), "");
    ASSERT_EQ(Run(QStringLiteral("layer_select which=last")), "");
    ASSERT_EQ(Run(QStringLiteral("select what=all")), "");
    const int index = 28 * 8 + 2;
    ASSERT_EQ(preset_look_name(index), QStringLiteral("29-3"));
    QAction* item = MenuItem();
    ASSERT_NE(item, nullptr);
    WHEN_LOOKS_SHOWN operator_([&](LOOK_BROWSER_DIALOG* dialog) {
        QListWidget* list = dialog->List();
        list->scrollToItem(list->item(index));
        const QPoint at = list->visualItemRect(list->item(index)).center();
        const QPoint global = list->viewport()->mapToGlobal(at);
        const QEvent::Type sequence[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                         QEvent::MouseButtonPress, QEvent::MouseButtonDblClick,
                                         QEvent::MouseButtonRelease};
        for (QEvent::Type type : sequence) {
            // After the dialog is gone, what is left goes to the window under the mouse.
            QWidget* target = dialog && dialog->isVisible() ? list->viewport() : QApplication::widgetAt(global);
            if (!target)
                continue;
            const bool down = type != QEvent::MouseButtonRelease;
            QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton,
                              down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
    });
    const QStringList learned = recorder->Learned([&] { item->trigger(); });
    ASSERT_TRUE(operator_.done);
    ASSERT_EQ(learned.size(), 1) << learned.join('\n').toStdString();
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("look_replace"))) << learned[0].toStdString();
    KPTR<LOOK> preset(find_preset_look(QStringLiteral("29-3")));
    ASSERT_TRUE(preset);
    EXPECT_TRUE(CurrentLook()->IsEquivalent(preset.get()));
    EXPECT_EQ(LOOK_BROWSER_DIALOG::LastSelected(), index);

    // The title drawn: the stripes' orange is there.
    KGEN_DOC* title = get_kgen_doc_if_open();
    ASSERT_NE(title, nullptr);
    KPTR<FBUF> page(title->RenderPage(0, KGEN_RENDERER::mode_all, 4));
    ASSERT_TRUE(page && page->HasPixels());
    int orange = 0;
    for (int y = 0; y < page->Height(); ++y)
        for (int x = 0; x < page->Width(); ++x) {
            const RGBA pixel = RGBA::FromWord(page->Row(y)[x]);
            orange += std::abs(pixel.red - 240) < 12 && std::abs(pixel.green - 140) < 12 && pixel.blue < 40;
        }
    EXPECT_GT(orange, 50);
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    QImage picture(page->Width(), page->Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < page->Height(); ++y)
        std::memcpy(picture.scanLine(y), page->Row(y), size_t(page->Width()) * 4);
    EXPECT_TRUE(picture.save(output + QStringLiteral("/look_browser_texture_title.png")));
}

TEST_F(LookBrowser, SamplesStartAsPlaceholdersAndAreDrawnVisibleFirstAsImageMagickScalesThem)
{
    STYLE_THUMBNAILS cache;
    EXPECT_EQ(cache.GetLookCount(), -1);
    EXPECT_EQ(cache.GetLookImages(), nullptr);
    cache.BuildLooks(0);
    ASSERT_EQ(cache.GetLookCount(), preset_look_count());
    EXPECT_EQ(cache.GetLookName(0), QStringLiteral("01-1"));
    EXPECT_EQ(cache.GetLookName(319), QStringLiteral("40-8"));
    EXPECT_EQ((*cache.GetLookImages())[0], STYLE_THUMBNAILS::Placeholder());
    EXPECT_EQ(cache.DrawCount(), 0);

    // The visible range first, the next in turn without one, then the first left anywhere.
    struct STEP {
        const char* what;
        int first, last;
        int drawn;
    };
    const STEP steps[] = {
        {"the top rows shown", 0, 2, 0},
        {"the same rows", 0, 2, 1},
        {"scrolled to the end", 317, 319, 317},
        {"still there", 317, 319, 318},
        {"nothing shown: the next in turn", 0, -1, 319},
        {"the next wraps to the first left", 0, -1, 2},
        {"rows drawn already: the next in turn", 317, 319, 3},
    };
    for (const STEP& s : steps) {
        SCOPED_TRACE(s.what);
        int drawn = -1;
        EXPECT_EQ(cache.IdleStep(s.first, s.last, &drawn), 1);
        EXPECT_EQ(drawn, s.drawn);
        EXPECT_TRUE(cache.IsFresh(drawn));
    }
    int steps_left = 0;
    while (cache.IdleStep(0, -1))
        ++steps_left;
    EXPECT_EQ(steps_left, preset_look_count() - int(std::size(steps)));
    EXPECT_TRUE(cache.RenderingFinished());
    EXPECT_EQ(cache.IdleStep(0, 319), 0);
    // Drawn once each, every one a sample of its own: neither the placeholder nor the bare
    // background, and no two of a group alike, but for two looks that differ only in laying
    // a texture over the row or over the whole page: the sample's row stands in the middle
    // of the page, so both lay the picture at the same place.
    EXPECT_EQ(cache.DrawCount(), preset_look_count());
    const QImage placeholder = STYLE_THUMBNAILS::Placeholder().convertToFormat(QImage::Format_RGB32);
    QImage bare(placeholder.size(), QImage::Format_RGB32);
    bare.fill(STYLE_THUMBNAILS::Background());
    const auto row_or_page = [](int a, int b) {
        QString first = preset_look_text(a), second = preset_look_text(b);
        return first != second && first.replace(QStringLiteral("group=page"), QStringLiteral("group=row")) ==
                                      second.replace(QStringLiteral("group=page"), QStringLiteral("group=row"));
    };
    for (int group = 0; group < preset_look_count() / 8; ++group) {
        for (int position = 0; position < 8; ++position) {
            const int index = group * 8 + position;
            SCOPED_TRACE(cache.GetLookName(index).toStdString());
            const QImage sample = (*cache.GetLookImages())[index].convertToFormat(QImage::Format_RGB32);
            EXPECT_NE(sample, placeholder);
            EXPECT_NE(sample, bare);
            for (int other = group * 8; other < index; ++other)
                if (!row_or_page(index, other))
                    EXPECT_NE(sample, (*cache.GetLookImages())[size_t(other)].convertToFormat(QImage::Format_RGB32))
                        << cache.GetLookName(other).toStdString();
        }
    }

    // Read back by ImageMagick: the size, and against its own scaling of the same sample
    // drawn four times larger.
    const QString made = QDir(test_root_dir()).filePath(QStringLiteral("look_sample.png"));
    const QString large = QDir(test_root_dir()).filePath(QStringLiteral("look_large.png"));
    const QString reference = QDir(test_root_dir()).filePath(QStringLiteral("look_reference.png"));
    ASSERT_TRUE((*cache.GetLookImages())[0].save(made));
    const QImage bigger = cache.RenderSample(0, QSize(256, 192));
    ASSERT_FALSE(bigger.isNull());
    ASSERT_TRUE(bigger.save(large));
    EXPECT_EQ(imagemagick_size(made), QStringLiteral("64x48"));
    QProcess convert;
    pin_tool_locale(convert);
    convert.start(QStringLiteral("convert"), {large, QStringLiteral("-resize"), QStringLiteral("64x48!"), reference});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0);
    // Red letters on white: the small sample's letters lie on whole pixels, up to half a
    // pixel from where the larger drawing puts them, and their edges make the difference.
    EXPECT_LT(imagemagick_rmse(made, reference), 0.13);
    // Not a blank: the sample differs from its background.
    const QString blank = QDir(test_root_dir()).filePath(QStringLiteral("look_blank.png"));
    QImage background(64, 48, QImage::Format_RGB32);
    background.fill(STYLE_THUMBNAILS::Background());
    ASSERT_TRUE(background.save(blank));
    EXPECT_GT(imagemagick_rmse(made, blank), 0.05);

    // Built with samples at once: those are fresh from the start.
    STYLE_THUMBNAILS eager;
    eager.BuildLooks(2);
    EXPECT_TRUE(eager.IsFresh(0) && eager.IsFresh(1) && !eager.IsFresh(2));
    int drawn = -1;
    eager.IdleStep(0, -1, &drawn);
    EXPECT_EQ(drawn, 2);
}
} // namespace
