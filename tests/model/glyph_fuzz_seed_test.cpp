// The glyph fuzz target's seeds: each is read the way the target reads it (its first byte
// chooses the reader), to its last byte, and holds what it is there for.
#include "render_test_support.h"

#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/ltr_glyph_desc.h"
#include "model/shape_glyph_desc.h"
#include "platform/archive.h"
#include "render/glyph.h"
#include "pixels/pixarr.h"
#include "render/ramp_glyph_desc.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

class GlyphFuzzSeedTest : public RenderTest {};

TEST_F(GlyphFuzzSeedTest, EverySeedReadsWholeAsItsReader)
{
    const QDir folder(source_path(QStringLiteral("fuzz/corpus/glyph")));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 6);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile seed(folder.filePath(name));
        ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
        const QByteArray bytes = seed.readAll();
        ASSERT_GT(bytes.size(), 1);
        const int mode = uint8_t(bytes[0]) % 3;
        MEMFILE file;
        file.Attach(bytes.constData() + 1, bytes.size() - 1);
        if (mode == 1)
            file.SetFileArchiveFlag(1);
        ARCHIVE reader(&file, ARCHIVE::load, mode == 1 ? document.get() : nullptr);
        if (mode == 2) {
            KPTR<GLYPH> glyph(static_cast<GLYPH*>(reader.ReadObject(GLYPH::StaticSerialClass())));
            ASSERT_TRUE(glyph);
            EXPECT_EQ(glyph->PictureCount(), 2);   // a face and an empty shadow
            EXPECT_GT(glyph->size, 0u);
        } else {
            KPTR<GLYPH_DESC> descriptor(
                static_cast<GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
            // A shape's descriptor, a letter's with its font and the pictures of its face,
            // edge and shadow, and a ramp's with its quad (and its picture in memory).
            if (auto* letter = dynamic_cast<LTR_GLYPH_DESC*>(descriptor.get())) {
                EXPECT_TRUE(letter->GetFont());
                EXPECT_EQ(letter->char_code, u'k');
                ASSERT_TRUE(letter->HasGlyph());
                EXPECT_EQ(letter->Glyph()->PictureCount(), 3);
            } else if (auto* ramp = dynamic_cast<RAMP_GLYPH_DESC*>(descriptor.get())) {
                EXPECT_EQ(ramp->quad.GetBounds(), INT_RECT(0, 0, 6, 4));
                if (ramp->HasGlyph())
                    EXPECT_EQ(ramp->Glyph()->FirstPicture()->Width(), 6);
            } else {
                ASSERT_NE(dynamic_cast<SHAPE_GLYPH_DESC*>(descriptor.get()), nullptr);
            }
            EXPECT_EQ(descriptor->HasGlyph(), mode == 0);
            EXPECT_EQ(descriptor->quality, mode == 1 ? GLYPH_DESC::file_quality : 4);
        }
        EXPECT_EQ(reader.BytesLeft(), 0);
    }
}
