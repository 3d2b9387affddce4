// A glyph record read back from an archive: its stored size is never trusted. (Glyphs and
// their descriptors for titles: tests/model/glyph_test.cpp.)
#include "glyph_cache_fixture.h"
#include "glyph_test_pictures.h"

#include "core/memfile.h"
#include "pixels/pixarr.h"
#include "platform/archive.h"
#include "render/glyph.h"

#include <QByteArray>
#include <vector>

namespace
{
using glyph_pictures::coverage_picture;
using glyph_pictures::memory_bytes;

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
