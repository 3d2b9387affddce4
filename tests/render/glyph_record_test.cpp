// A glyph record read back from an archive: its stored size is never trusted. (Glyphs and
// their descriptors for titles: tests/model/glyph_test.cpp.)
#include "glyph_cache_fixture.h"

#include "core/memfile.h"
#include "pixels/pixarr.h"
#include "platform/archive.h"
#include "render/glyph.h"

#include <QByteArray>
#include <vector>

namespace
{
const VIDEO_RASTER raster_720(720, 486, aspect_4x3);

// A picture of count coverage bytes of the value.
PIXARR* coverage_picture(int32_t width, int32_t height, uint8_t value)
{
    auto* picture = new PIXARR(PIXARR::kind_coverage, width, height, raster_720);
    std::vector<uint8_t> bytes(size_t(width) * size_t(height), value);
    picture->PackCoverageRows(bytes.data(), width, height, 0);
    picture->CloseBlocks();
    return picture;
}

QByteArray memory_bytes(KOBJ* object)
{
    MEMFILE file;
    ARCHIVE writer(&file, ARCHIVE::store);
    writer.WriteObject(object);
    return QByteArray(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
}

class GlyphTest : public GlyphCacheTest {};
} // namespace

TEST_F(GlyphTest, AGlyphsStoredSizeIsNeverTrusted)
{
    KPTR<GLYPH> glyph(new GLYPH);
    KPTR<PIXARR> picture(coverage_picture(30, 3, 200));
    glyph->AttachLastChild(picture.get());
    glyph->complete = 1;
    glyph->RecomputeSize();
    QByteArray bytes = memory_bytes(glyph.get());
    // The stored size word, right after the box (four zero words).
    const QByteArray size_word(reinterpret_cast<const char*>(&glyph->size), 4);
    const qsizetype at = bytes.lastIndexOf(size_word);
    ASSERT_GT(at, 0);
    bytes.replace(at, 4, QByteArray("\xff\xff\x00\x00", 4));
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE reader(&file, ARCHIVE::load);
    KPTR<GLYPH> read(static_cast<GLYPH*>(reader.ReadObject(GLYPH::StaticSerialClass())));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size, picture->DataSize());
    EXPECT_EQ(read->complete, 1);
    EXPECT_EQ(read->PictureCount(), 1);
}
