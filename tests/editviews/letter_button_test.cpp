// Letter buttons and sample characters: a sample rendered once however often it is set,
// an equivalent look never rendered again and a real change always, a resize rendered
// again, live fills shown by their substitutes, the boxes of node samples, the wire frame
// while the picture is not ready, the private document never shown by a view or an output,
// and the two sample characters of a font by its language, its typeface and the sample
// text.
#include "editviews/style/letter_button.h"
#include "editviews/style/script_support.h"
#include "editviews_fixture.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/keyhole.h"
#include "render/kgen_renderer.h"
#include "render/texture.h"
#include "support/language_support.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Fixture for the tests below. Each test gets a fresh 72 by 56 button, a sample text reset to
// empty and a clock that the test moves by hand. The language scope is created before the button
// and released after it.
class LetterButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        button = std::make_unique<LETTER_BUTTON>();
        button->resize(72, 56);
        // The lambda reads the field through this at each call, so a test moves the button's time
        // by changing now and need not set the clock again.
        button->SetClock([this] { return now; });
        set_sample_text(QString());
    }
    void TearDown() override
    {
        // The button goes before the language scope, the reverse of SetUp. The sample text is
        // program-wide state, so it is emptied here as well and a test that sets it cannot affect
        // the next one.
        button.reset();
        set_sample_text(QString());
        language.reset();
        // The lock is a local that lives to the end of TearDown, so the flush runs under it.
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Flush();
    }
    // Runs the text as a klang expression and casts the resulting object to T. An error is
    // recorded without stopping the test, and a result that is no object or has another type gives
    // a null pointer, so callers that depend on the object assert it first.
    template <class T>
    KPTR<T> Make(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
        return KPTR<T>(result.value.type == KT::OBJ ? dynamic_cast<T*>(k_object_or_null(result.value)) : nullptr);
    }
    // Idle steps until the button has nothing more to do; how many it took.
    int RenderToEnd()
    {
        int steps = 0;
        // IdleRender returns true while work is left. The limit of 100000 steps keeps a rendering
        // that does not end from hanging the test run. A button with nothing to do gives 0.
        while (button->IdleRender() && steps < 100000)
            ++steps;
        return steps;
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    std::unique_ptr<LETTER_BUTTON> button;
    int64_t now = 1000;
};

TEST_F(LetterButton, ASampleSetTwiceRendersOnce)
{
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\""));
    KPTR<LOOK> look = Make<LOOK>(QStringLiteral("look (face (rgb 100 0 0)) (edge)"));
    // SetSample returns true when the sample differs from the current one and has to be rendered.
    // It draws nothing to completion itself; the picture comes from the idle steps that follow.
    EXPECT_TRUE(button->SetSample('A', 'a', font.get(), look.get(), 0xFF000000u, 1.0));
    RenderToEnd();
    ASSERT_NE(button->Picture(), nullptr);
    EXPECT_EQ(button->PassCount(), 1);
    EXPECT_EQ(button->Picture()->Width(), button->SampleSize().width());
    EXPECT_EQ(button->Picture()->Height(), button->SampleSize().height());
    // The private document is gone once the picture is there.
    EXPECT_EQ(button->Document(), nullptr);

    EXPECT_FALSE(button->SetSample('A', 'a', font.get(), look.get(), 0xFF000000u, 1.0));
    RenderToEnd();
    EXPECT_EQ(button->PassCount(), 1);

    // A copy of the look that is equivalent renders nothing new; a real change does.
    KPTR<LOOK> same(static_cast<LOOK*>(look->Clone()));
    // The clone is another object with the same content, so a comparison of addresses would
    // wrongly ask for a new pass.
    EXPECT_FALSE(button->SetSample('A', 'a', font.get(), same.get(), 0xFF000000u, 1.0));
    // Touch announces a change although no property was altered, and that alone must not cause a
    // rendering either.
    look->Touch();
    EXPECT_FALSE(button->SetSample('A', 'a', font.get(), look.get(), 0xFF000000u, 1.0));
    KPTR<LOOK> other = Make<LOOK>(QStringLiteral("look (face (rgb 0 100 0)) (edge)"));
    EXPECT_TRUE(button->SetSample('A', 'a', font.get(), other.get(), 0xFF000000u, 1.0));
    RenderToEnd();
    EXPECT_EQ(button->PassCount(), 2);

    // Each part of the sample's identity counts.
    struct CASE {
        const char* what;
        uint32_t first, second, background;
        double scale;
    };
    // The rows build on each other: each one differs from the sample set just before it in the
    // single part it names, starting from 'A', 'a', black and 1.0. Reordering them would change
    // several parts at once and hide which one counted.
    const CASE cases[] = {
        {"second character", 'A', 'b', 0xFF000000u, 1.0},
        {"first character", 'B', 'b', 0xFF000000u, 1.0},
        {"background", 'B', 'b', 0xFF0000FFu, 1.0},
        {"scale", 'B', 'b', 0xFF0000FFu, 0.5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(button->SetSample(c.first, c.second, font.get(), other.get(), c.background, c.scale));
        // No idle step runs between the two calls, so a sample still waiting to be rendered
        // already counts as the current one.
        EXPECT_FALSE(button->SetSample(c.first, c.second, font.get(), other.get(), c.background, c.scale));
    }
    // A resized button renders again at its new size.
    RenderToEnd();
    button->resize(90, 70);
    // The arguments equal those of the last table row, which has been rendered to the end, so the
    // new size is the sole reason for true here.
    EXPECT_TRUE(button->SetSample('B', 'b', font.get(), other.get(), 0xFF0000FFu, 0.5));
    RenderToEnd();
    ASSERT_NE(button->Picture(), nullptr);
    EXPECT_EQ(button->Picture()->Width(), button->SampleSize().width());
    // Null clears the sample.
    EXPECT_FALSE(button->SetSample('B', 'b', nullptr, other.get(), 0xFF0000FFu, 0.5));
    // False here means that there is nothing to render, not that the sample is unchanged: the old
    // picture and the button's copy of the look are both dropped.
    EXPECT_EQ(button->Picture(), nullptr);
    EXPECT_EQ(button->SampleLook(), nullptr);
}

TEST_F(LetterButton, TheSampleShowsItsCharactersInTheLook)
{
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\" size=40"));
    KPTR<LOOK> red = Make<LOOK>(QStringLiteral("look (face (rgb 100 0 0))"));
    ASSERT_TRUE(button->SetSample('W', 0, font.get(), red.get(), 0xFFFFFFFFu, 1.0));
    RenderToEnd();
    const QImage image = button->PictureImage();
    ASSERT_FALSE(image.isNull());
    int red_pixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The look's red of 100 must come out above 200 of 255. Edge pixels blended with the
            // ground may miss these limits, so the test asks for a modest number of clearly red
            // pixels.
            red_pixels += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red_pixels, 20);
    // The sample is the button's own copy.
    EXPECT_NE(button->SampleLook(), red.get());
}

// The reference is built with the button's own SamplePass and MakeCharacterDocument, so the
// comparison tests the scaling down and not the drawing of the letters.
TEST_F(LetterButton, AScaledSampleMatchesTheWholeRenderingResizedByImageMagick)
{
    // At scale one half the pass draws twice the button's size and the picture is warped
    // down; the reference is the same sample rendered whole and resized by `convert`.
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\" size=40"));
    KPTR<LOOK> look = Make<LOOK>(QStringLiteral("look (face (rgb 100 20 0)) (edge (rgb 0 0 60) size=4.)"));
    button->resize(80, 64);
    ASSERT_TRUE(button->SetSample('W', 'g', font.get(), look.get(), 0xFF000000u, 0.5));
    RenderToEnd();
    const QImage picture = button->PictureImage();
    ASSERT_FALSE(picture.isNull());

    const QSize size = button->SampleSize();
    const LETTER_BUTTON::PASS pass = LETTER_BUTTON::SamplePass(size, 0.5);
    ASSERT_EQ(pass.target.Width(), size.width() * 2);
    std::unique_ptr<KGEN_DOC> document = LETTER_BUTTON::MakeCharacterDocument('W', 'g', font.get(), look.get());
    // The renderer is given a plain pointer to the document. The document is declared first and so
    // is destroyed after the renderer.
    KPTR<KGEN_RENDERER> renderer(
        new KGEN_RENDERER(document.get(), nullptr, pass.target, pass.matrix, pass.raster, 4, KGEN_RENDERER::mode_all));
    renderer->Start();
    while (renderer->RenderStep())
        ;
    FBUF* whole = renderer->Target();
    QImage rendered(whole->Width(), whole->Height(), QImage::Format_ARGB32_Premultiplied);
    // Copying by rows keeps the result independent of how either buffer spaces its rows. The
    // pixels are taken over unconverted, so the image format has to be premultiplied ARGB like the
    // renderer's target.
    for (int y = 0; y < whole->Height(); ++y)
        std::copy(whole->Row(y), whole->Row(y) + whole->Width(), reinterpret_cast<uint32_t*>(rendered.scanLine(y)));
    QImage big(rendered.size(), QImage::Format_RGB32);
    // The button's picture stands on the window colour, so the reference is laid on the same
    // opaque ground before it is resized.
    big.fill(QColor::fromRgb(letter_button_window_colour()));
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&big);
        painter.drawImage(0, 0, rendered);
    }
    QTemporaryDir folder;
    const QString big_path = folder.filePath(QStringLiteral("whole.png"));
    const QString small_path = folder.filePath(QStringLiteral("resized.png"));
    ASSERT_TRUE(big.save(big_path));
    QProcess convert;
    pin_tool_locale(convert);
    // The exclamation mark makes ImageMagick use exactly this width and height. Without it the
    // aspect ratio is kept, and a side could differ from the picture's by a pixel or more.
    convert.start(QStringLiteral("convert"),
                  {big_path, QStringLiteral("-resize"), QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()),
                   small_path});
    ASSERT_TRUE(convert.waitForFinished(60000));
    ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
    const QImage reference = QImage(small_path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), picture.size());
    double sum = 0.0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor a = picture.pixelColor(x, y), b = reference.pixelColor(x, y);
            for (const int d : {a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()})
                sum += double(d) * d;
        }
    // Root of the mean squared difference over the three channels of all pixels. For 80 by 64
    // pixels that is 15360 values; if each were off by 12, the sum would be 2211840 and the result
    // 12.
    const double rmse = std::sqrt(sum / (3.0 * picture.width() * picture.height()));
    // Two resamplings (bilinear here, a Lanczos filter there) of the same picture: within
    // 12 levels of 255.
    EXPECT_LT(rmse, 12.0);
    picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../test-output/letter_button.png")));
}

TEST_F(LetterButton, LiveFillsShowTheirSubstitutes)
{
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font"));
    KPTR<LOOK> keyhole = Make<LOOK>(QStringLiteral("look (face (keyhole))"));
    ASSERT_TRUE(keyhole);
    ASSERT_TRUE(button->SetSample('A', 'a', font.get(), keyhole.get(), 0xFF000000u, 1.0));
    // No idle step has run yet, so the substitute is already in the button's copy of the look when
    // SetSampleNode's sibling SetSample returns.
    SHADER* shader = button->SampleLook()->DetailAt(0)->Shader();
    EXPECT_NE(dynamic_cast<TEXTURE*>(shader), nullptr);
    // The look given keeps its keyhole.
    EXPECT_NE(dynamic_cast<KEYHOLE*>(keyhole->DetailAt(0)->Shader()), nullptr);
}

TEST_F(LetterButton, NodeSamplesAreCentredOneTextLineLong)
{
    const double s = 10.0;
    struct CASE {
        const char* what;
        // Left, top, right, bottom with y pointing up, so top is the larger of the two heights.
        DRECT box;
        double sx, sy;
        double a, b;
    };
    // The longer side after scaling gets s as its half size and the other follows in proportion.
    // For the box 40 wide and 10 high with sy 2, the height becomes 20, half the width, which
    // gives 10 and 5. A negative scale counts by its size, and a box without width or height is
    // shown as a square.
    const CASE cases[] = {
        {"zero width", DRECT(5, 10, 5, -10), 1, 1, s, s},
        {"zero height", DRECT(-5, 3, 5, 3), 1, 1, s, s},
        {"twice as wide as high", DRECT(-20, 5, 20, -5), 1, 2, s, s / 2},
        {"twice as high as wide", DRECT(-5, 10, 5, -10), 1, 1, s / 2, s},
        {"square", DRECT(-7, 7, 7, -7), 1, 1, s, s},
        {"mirrored", DRECT(-20, 5, 20, -5), -1, 2, s, s / 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const DPOINT half = LETTER_BUTTON::NodeHalfSize(c.box, c.sx, c.sy, s);
        EXPECT_DOUBLE_EQ(half.x, c.a);
        EXPECT_DOUBLE_EQ(half.y, c.b);
    }
}

TEST_F(LetterButton, ARectangleSampleRendersOnceUntilItChanges)
{
    KPTR<LOOK> look = Make<LOOK>(QStringLiteral("look (face (rgb 0 0 100))"));
    KPTR<SHAPE> box = Make<SHAPE>(QStringLiteral("rectangle box=(fbox 50 -50 -100 100)"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(button->SetSampleNode(box.get(), look.get(), 0xFF000000u, 1.0));
    RenderToEnd();
    ASSERT_NE(button->Picture(), nullptr);
    EXPECT_FALSE(button->SetSampleNode(box.get(), look.get(), 0xFF000000u, 1.0));
    EXPECT_EQ(button->PassCount(), 1);
    // The same object is changed in place, so the button cannot tell by the pointer that the
    // sample is a new one.
    box->SetBoxRect(DRECT(-10, 50, 10, -50));
    box->Touch();
    EXPECT_TRUE(button->SetSampleNode(box.get(), look.get(), 0xFF000000u, 1.0));
    // The copy stands centred, its longer side one text line, whatever the node's place.
    ASSERT_NE(button->SampleNode(), nullptr);
    // Centred means that opposite sides differ in sign alone. The new box is 20 wide and 100 high,
    // so its top must lie farther out than its right side.
    const DRECT shown = button->SampleNode()->GetBox();
    EXPECT_NEAR(shown.top, -shown.bottom, 1e-9);
    EXPECT_NEAR(shown.right, -shown.left, 1e-9);
    EXPECT_GT(shown.top, shown.right);
}

TEST_F(LetterButton, AWireFrameShowsWhileTheRenderingTakesLong)
{
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\""));
    KPTR<LOOK> look = Make<LOOK>(QStringLiteral("look (face) (edge) (shadow)"));
    ASSERT_TRUE(button->SetSample('M', 'm', font.get(), look.get(), 0xFF000000u, 1.0));
    // Before the deadline nothing but the window colour; after it, the wire frame.
    button->IdleRender();
    button->Render(0);
    EXPECT_FALSE(button->PreviewShown());
    // Time stands still otherwise, so this jump is what takes the button past its deadline.
    now += 100000;
    button->Render(0);
    // Either outcome is right, because a rendering that was already finished needs no wire frame.
    EXPECT_TRUE(button->PreviewShown() || button->Picture() != nullptr);
    RenderToEnd();
    button->Render(0);
    EXPECT_FALSE(button->PreviewShown());
}

// The private document of every kind of sample is marked as a sample: the program's view
// maker is never asked for a view of it (so no output can be connected to it), where a plain
// title document gets one; its own renderer still draws it.
TEST_F(LetterButton, TheSampleDocumentNeverGetsAViewOrAnOutput)
{
    int made = 0;
    const TITLE_VIEW_MAKER previous = title_view_maker();
    set_title_view_maker([&made](KGEN_DOC& document) {
        ++made;
        return std::make_shared<OFFSCREEN_TITLE_VIEW>(document);
    });
    // Puts the former maker back on every way out, including the early return of a failed ASSERT.
    // The installed lambda refers to the local counter, which must not be used after the test has
    // ended.
    struct RESTORE {
        TITLE_VIEW_MAKER maker;
        ~RESTORE() { set_title_view_maker(maker); }
    } restore{previous};

    // The control case: a plain document does reach the counting maker, which gives the zero
    // counts below their meaning.
    KGEN_DOC plain;
    EXPECT_EQ(plain.GetSampleRendering(), 0u);
    EXPECT_NE(plain.GetRenderView(), nullptr);
    EXPECT_EQ(made, 1);

    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\""));
    KPTR<LOOK> look = Make<LOOK>(QStringLiteral("look (face (rgb 0 100 0))"));
    KPTR<SHAPE> box = Make<SHAPE>(QStringLiteral("rectangle box=(fbox 50 -50 -100 100)"));
    ASSERT_TRUE(font && look && box);
    // Kept as functions because the three share one button and each replaces the sample before it;
    // the loop sets one, checks it and renders it before the next.
    const std::function<bool()> samples[] = {
        [&] { return button->SetSample('A', 'a', font.get(), look.get(), 0xFF000000u, 1.0); },
        [&] { return button->SetSampleText(QStringLiteral("Sample"), font.get(), look.get(), 0xFF000000u, 1.0); },
        [&] { return button->SetSampleNode(box.get(), look.get(), 0xFF000000u, 1.0); },
    };
    const char* names[] = {"characters", "text", "node"};
    for (size_t i = 0; i < std::size(samples); ++i) {
        SCOPED_TRACE(names[i]);
        made = 0;
        ASSERT_TRUE(samples[i]());
        KGEN_DOC* document = button->Document();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetSampleRendering(), 1u);
        EXPECT_EQ(document->GetRenderView(), nullptr);
        // Flushing and connecting an output are further ways in which a view could be asked for.
        // Both must leave the count at 0, and the connection is refused with 0.
        document->FlushDirtyRegion();
        EXPECT_EQ(document->ConnectOutput(nullptr, nullptr), 0);
        EXPECT_EQ(made, 0);
        // The private document is gone once the picture is there, so the document pointer must not
        // be used from here on.
        RenderToEnd();
        EXPECT_NE(button->Picture(), nullptr);
        EXPECT_EQ(made, 0);
    }
    // The mark is set by the function that builds the document, so it also holds for a document
    // made without a button.
    std::unique_ptr<KGEN_DOC> characters = LETTER_BUTTON::MakeCharacterDocument('W', 0, font.get(), look.get());
    EXPECT_EQ(characters->GetSampleRendering(), 1u);
    EXPECT_EQ(characters->GetRenderView(), nullptr);
}

TEST_F(LetterButton, SampleCharactersFollowTheLanguageAndTheTypeface)
{
    struct CASE {
        const char* font;
        uint32_t first, second;
    };
    // Latin, Cyrillic and Greek give the capital and small form of their first letter. Hebrew has
    // no case, so its first two letters, alef and bet, are used.
    const CASE cases[] = {
        {"font typeface=\"DejaVu Sans\"", 'A', 'a'},
        // Russian: DejaVu covers Cyrillic.
        {"font typeface=\"DejaVu Sans\" keyboard=\"00000419\"", 0x0410, 0x0430},
        {"font typeface=\"DejaVu Sans\" keyboard=\"00000408\"", 0x0391, 0x03B1},
        {"font typeface=\"DejaVu Sans\" keyboard=\"0000040D\"", 0x05D0, 0x05D1},
        // An unknown language samples as Latin.
        {"font typeface=\"DejaVu Sans\" keyboard=\"00000407\"", 'A', 'a'},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.font);
        KPTR<FONT> font = Make<FONT>(QString::fromLatin1(c.font));
        ASSERT_TRUE(font);
        // Neither value is expected in any row, so an output left unset is noticed.
        uint32_t first = 1, second = 1;
        get_sample_characters(&first, &second, font.get());
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    KPTR<FONT> font = Make<FONT>(QStringLiteral("font typeface=\"DejaVu Sans\" keyboard=\"00000419\""));
    uint32_t first = 0, second = 0;
    // A sample text takes precedence over the language: the font is still Russian. A single
    // character serves as both samples, and of a longer text the first two are taken, so the 9 of
    // "Qz9" is ignored.
    set_sample_text(QStringLiteral("x"));
    get_sample_characters(&first, &second, font.get());
    EXPECT_EQ(first, uint32_t('x'));
    EXPECT_EQ(second, uint32_t('x'));
    set_sample_text(QStringLiteral("Qz9"));
    get_sample_characters(&first, &second, font.get());
    EXPECT_EQ(first, uint32_t('Q'));
    EXPECT_EQ(second, uint32_t('z'));
    set_sample_text(QString());
    // The primary language is the low ten bits of the layout's language identifier: 0x0419 & 0x3FF
    // is 0x19, Russian.
    EXPECT_EQ(font_primary_language(font.get()), 0x19);
}

TEST_F(LetterButton, ScriptSupportByLayoutAndTheTatweel)
{
    EXPECT_EQ(get_script_support(QStringLiteral("0000040D")).Kind(), SCRIPT_SUPPORT::kind_hebrew);
    // The hexadecimal digits may be in lower case, and regional variants count as their language:
    // 0x0C01 & 0x3FF is 1, Arabic.
    EXPECT_EQ(get_script_support(QStringLiteral("00000c01")).Kind(), SCRIPT_SUPPORT::kind_arabic);
    EXPECT_EQ(get_script_support(QStringLiteral("0000041E")).Kind(), SCRIPT_SUPPORT::kind_thai);
    EXPECT_EQ(get_script_support(QStringLiteral("00000409")).Kind(), SCRIPT_SUPPORT::kind_default);
    // The default support drops the bit above the low 16, so 0x1E041 becomes 0xE041.
    EXPECT_EQ(get_script_support(QStringLiteral("00000409")).MapTypedChar(0x1E041), 0xE041u);
    // 0xE005 and 0xE008 become the tatweel U+0640, while their outer neighbours 0xE004 and 0xE009
    // stay as they are. A set bit 16 is carried over: 0x1E006 gives 0x10000 + 0x0640.
    const struct {
        uint32_t in, out;
    } cases[] = {{0xE004, 0xE004}, {0xE005, 0x0640}, {0xE008, 0x0640}, {0xE009, 0xE009}, {0x1E006, 0x10640}};
    for (const auto& c : cases)
        EXPECT_EQ(private_use_to_tatweel(c.in), c.out) << c.in;
}
} // namespace
