// Crawls as pictures: the cut into vii slices, the composition of the text into one line
// that starts at the screen's edge, and the Targa and vii files written from it.
#include "render_test_support.h"

#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/scroll_pictures.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "render/font.h"

#include <QtEndian>
#include <cmath>

// Checks the path from a crawl's text to its picture files: the slice plan as plain arithmetic,
// the joining of rows into one line, and the files saved from that line. The plan is tested first
// with fixed numbers, and the last test then uses the same function to work out what a saved vii
// file must contain. Composing changes the text, so the last test composes a separate copy for its
// expected sizes and checks at the end that saving left the document's own rows alone.
TEST(CrawlSlices, TheWordListNamesEverySliceAndTheLastIsNeverEmpty)
{
    using WORDS = std::vector<uint16_t>;
    // A slice is the raster less a margin of a tenth on both sides: 720 - 2 * 72 = 576. The word
    // list opens and closes with the pair 576, 144, and the slice widths stand between. A width of
    // 577 gives slices of 576 and 1, while 576 gives one slice and no empty second one. In each
    // planned case the strip height is the number of words times the 20 rows, plus 30.
    const struct {
        const char* name;
        int raster_width;
        int64_t crawl_width;
        bool planned;
        WORDS words;
        int64_t strip_height;   // with slices 20 rows high
    } cases[] = {
        {"exactly one slice wide: one slice of u", 720, 576, true, {576, 144, 576, 576, 144}, 5 * 20 + 30},
        {"one pixel more: a second slice one pixel wide", 720, 577, true, {576, 144, 576, 1, 576, 144}, 6 * 20 + 30},
        {"three whole slices", 720, 3 * 576, true, {576, 144, 576, 576, 576, 576, 144}, 7 * 20 + 30},
        {"a raster one pixel wide: no margin, slices of one", 1, 2, true, {1, 0, 1, 1, 1, 0}, 6 * 20 + 30},
        {"a raster of width 0 leaves no slice width", 0, 10, false, {}, 0},
        {"no text", 720, 0, false, {}, 0},
        {"longer than a vii picture holds", 720, int64_t(576) * 2000, false, {}, 0},
        {"wider than a vii row holds", 4000, 100, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRAWL_SLICES plan;
        QString why;
        EXPECT_EQ(plan_crawl_slices(c.raster_width, c.crawl_width, 20, plan, why), c.planned);
        if (!c.planned) {
            // A refusal has to give a reason; what the plan holds then is not checked.
            EXPECT_FALSE(why.isEmpty());
            continue;
        }
        EXPECT_EQ(plan.words, c.words);
        EXPECT_EQ(plan.strip_height, c.strip_height);
        // The division is whole-number, so a raster of 720 has a margin of 72 and a raster of 1
        // has none, which leaves a slice width of 1 instead of nothing.
        EXPECT_EQ(plan.margin, c.raster_width / 10);
    }
}

class CrawlPicturesTest : public ProgramLinkRenderTest {
protected:
    void SetUp() override
    {
        ProgramLinkRenderTest::SetUp();
        white = Look("look (face (rgb 100 100 100))");
    }
    // Puts the field into the document's tree before its text is set, then lays it out, so callers
    // can use its rows and letter positions at once. The returned pointer is a plain one into that
    // tree.
    FIELD* AddText(const QString& text, const DRECT& box)
    {
        FONT_VALUES values;
        values.typeface = QStringLiteral("DejaVu Sans");
        values.size = 50.0;
        KPTR<FONT> font(new FONT(values));
        FIELD_SETTINGS settings;
        settings.font = font.get();
        // Wrapping is turned off so that the rows come from the newlines in the test's text.
        settings.wordwrap = 0;
        KPTR<FBOX> fbox(new FBOX(box));
        auto* field = new FIELD(fbox.get(), white.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(),
                                usage_none, 0.0, 0, QString());
        document->GetRoot()->AttachLastChild(field);
        field->SetText(text, false, false, false);
        field->LayoutIfNeeded();
        return field;
    }
    // The field's text as its letters hold it, control letters left out.
    static QString Letters(FIELD* field)
    {
        QString text;
        for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
            if (letter->Code() >= 32 || letter->Code() == 10)
                text += QChar(letter->Code());
        return text;
    }
    // Counts control letters too, which Letters() leaves out, so it also notices an added letter
    // that has no visible text.
    static int Count(FIELD* field)
    {
        int count = 0;
        for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
            ++count;
        return count;
    }
    KPTR<LOOK> white;
};

TEST_F(CrawlPicturesTest, RowsJoinIntoOneLineThatStartsAtTheScreensLeftEdge)
{
    // No typeface here draws ideographs, so their letters have no area to place.
    const struct {
        const char* name;
        QString text;
        QString joined;
        bool placed;
    } cases[] = {
        {"three rows of Latin text: each row end a space", "One\nTwo\nThree", "One Two Three\n", true},
        {"a newline between two ideographs goes", QString::fromUtf8("日本\n語"), QString::fromUtf8("日本語\n"), false},
    };
    const DRECT screen = render_world_box();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty tree, so the join meets only the field added next.
        document->SetRoot(nullptr);
        FIELD* field = AddText(c.text, DRECT(-100, 100, 200, -200));
        LETTER* first = nullptr;
        LETTER* last = nullptr;
        ASSERT_TRUE(document->JoinCrawlRows(&first, &last));
        // The newline at the end is the field's closing letter, not a row break that was missed:
        // "One\nTwo\nThree" has two breaks, and both became spaces.
        EXPECT_EQ(Letters(field), c.joined);
        ASSERT_TRUE(first);
        EXPECT_EQ(field->GetRowCount(), 1);
        if (!c.placed)
            continue;
        DRECT area;
        first->GetFreshWorldBounds(area);
        // The field's box starts at -100, but the first letter is measured against the screen's
        // left edge, which is where a composed crawl has to begin.
        EXPECT_NEAR(area.left, screen.left, 1e-6);

        // The row starts at the edge now: indenting it again adds nothing.
        const int letters = Count(field);
        indent_crawl_row(first, field->GetOrientation());
        EXPECT_EQ(Count(field), letters);
    }
}

TEST_F(CrawlPicturesTest, TheViiAndTargaCrawlsHoldTheSlicesAndTilesOfTheComposedLine)
{
    AddText(QStringLiteral("A crawl across more than one screen of text, and on"), DRECT(-300, 50, 300, -100));
    document->SetGraphicType(graphic_crawl);
    // What the savers compose on their copy.
    std::unique_ptr<KGEN_DOC> composed = make_picture_copy(*document);
    ASSERT_TRUE(composed);
    int64_t width = 0;
    int top = 0;
    int height = 0;
    ASSERT_TRUE(composed->ComposeCrawl(&width, &top, &height));
    // More than one screen is required, or the slicing and tiling below would be tested with a
    // single piece only.
    ASSERT_GT(width, 720);
    ASSERT_GT(height, 2);
    CRAWL_SLICES plan;
    QString why;
    ASSERT_TRUE(plan_crawl_slices(720, width, height, plan, why));

    MEMORY_FILE vii;
    ASSERT_TRUE(document->SaveVii(vii, true));
    VII_CODEC codec;
    uint8_t header[VII_CODEC::header_size];
    ASSERT_EQ(codec.ReadHeader(vii, header), 1);
    EXPECT_EQ(codec.Type(), VII_CODEC::type_crawl);
    EXPECT_EQ(codec.Width(), 720);
    EXPECT_EQ(codec.Height(), plan.strip_height);
    // The header holds the number of words at byte 12 and the position of the word table at byte
    // 14, both little-endian.
    const uint16_t count = qFromLittleEndian<uint16_t>(header + 12);
    const uint32_t table = qFromLittleEndian<uint32_t>(header + 14);
    ASSERT_EQ(count, plan.words.size());
    // The whole table, two bytes a word, must lie inside the file before the loop reads it
    // straight from memory.
    ASSERT_LE(int64_t(table) + 2 * count, vii.Length());
    std::vector<uint16_t> words;
    for (int i = 0; i < count; ++i)
        words.push_back(qFromLittleEndian<uint16_t>(vii.Data() + table + 2 * i));
    EXPECT_EQ(words, plan.words);
    // This is the plan's margin for a raster of 720: 720 / 10 = 72.
    EXPECT_EQ(header[20], 72);
    EXPECT_EQ(header[21], 30);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(header + 22), height);
    FBUF strip(720, int(plan.strip_height));
    ASSERT_EQ(codec.ReadPicture(vii, strip), 1);
    EXPECT_FALSE(strip.IsTransparent());

    MEMORY_FILE targa;
    ASSERT_TRUE(document->SaveTga(targa, true));
    TARGA_HEADER tga;
    tga.FromBytes(targa.Data());
    // Rounds up to whole screens: a width of 1500 gives (1500 + 719) / 720 = 3 tiles, and 1440
    // gives exactly 2.
    const int64_t tiles = (width + 719) / 720;
    EXPECT_EQ(tga.width, 720);
    EXPECT_EQ(tga.height, height);
    // This is how much of the last tile the line fills: 60 for a width of 1500. An exact multiple
    // such as 1440 gives 720, not 0.
    EXPECT_EQ(tga.x_origin, width % 720 == 0 ? 720 : width % 720);
    EXPECT_EQ(tga.y_origin, uint16_t(top));
    // Tiles are stored at full width with four bytes a pixel, even when the last is partly filled,
    // and nothing follows them in the file.
    EXPECT_EQ(targa.Length(), TARGA_HEADER::size + tiles * height * 720 * 4);
    // The graphic itself was not composed.
    EXPECT_FALSE(document->CrawlRowsComposed());
}
