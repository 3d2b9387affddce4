// The texture shader made and stored on its own: equivalence, the archive form (the least
// schema that holds the values, older schemas, frame-buffer pictures), swatches and the
// shipped stand-in pictures. (The commands, names relative to a graphic, descriptors and
// pictures drawn in titles: tests/model/texture_test.cpp.)
#include "glyph_cache_fixture.h"
#include "picture_test_files.h"
#include "shader_file_fixtures.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "pixels/pixarr.h"
#include "platform/archive.h"
#include "render/glyph.h"
#include "render/shipped_pictures.h"
#include "render/texture.h"
#include "render/txtr_glyph_desc.h"
#include "shell/divud_doc.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <utility>

namespace
{
// The glyph cache fixture is set up first, then the folder and the test's clock; on the way out
// the previous clock goes back before the cache fixture is torn down.
class TextureTest : public TextureFolderFixture<GlyphCacheTest> {};

using shader_files::store;

// The archive is told to expect a TEXTURE, but the result stays a plain KOBJ, so each test that
// uses it casts it and checks for null.
KOBJ* load(const QByteArray& bytes, DIVUD_DOC* document, bool file_save, bool glyphs = false)
{
    return shader_files::load<TEXTURE, KOBJ>(bytes, document, file_save, glyphs);
}
} // namespace

TEST_F(TextureTest, EquivalenceComparesNamesWithoutCaseAndEveryValue)
{
    TEXTURE_VALUES v;
    KPTR<TEXTURE> a(new TEXTURE(QStringLiteral("/pictures/Sky.TGA"), v));
    KPTR<TEXTURE> b(new TEXTURE(QStringLiteral("/pictures/sky.tga"), v));
    EXPECT_TRUE(a->IsEquivalent(b.get()));
    // One differing value is enough to break equivalence, even with matching names.
    b->opacity = 50;
    EXPECT_FALSE(a->IsEquivalent(b.get()));
}

TEST_F(TextureTest, TheSchemaWrittenIsTheLeastThatHoldsTheValues)
{
    // Each row changes one value from the plain case: a replaceable or cropped texture needs
    // schema 4, and a scale even slightly off 100 needs 6.
    const struct {
        const char* name;
        double sy;
        uint32_t replaceable;
        uint8_t autoscale;
        uint16_t schema;
    } cases[] = {
        {"plain", 100, 0, texture_autoscale_none, 3},
        {"replaceable", 100, 1, texture_autoscale_none, 4},
        {"cropped", 100, 0, texture_autoscale_crop, 4},
        {"scaled", 99.99, 0, texture_autoscale_none, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEXTURE_VALUES v;
        v.sy = c.sy;
        v.replaceable = c.replaceable;
        v.autoscale = c.autoscale;
        // An opacity with a fraction must survive the round trip, and it does not raise the
        // schema, since the plain case still expects 3.
        v.opacity = 42.5;
        KPTR<TEXTURE> texture(new TEXTURE(QStringLiteral("/pictures/a.tga"), v));
        const QByteArray bytes = store(texture.get(), nullptr, false);
        // The two bytes are copied from memory as they lie and searched for right after the class
        // name, which is where the archive puts the schema number.
        const QByteArray schema_word(reinterpret_cast<const char*>(&c.schema), 2);
        EXPECT_TRUE(bytes.contains(QByteArray("TEXTURE") + schema_word)) << bytes.toHex().toStdString();
        KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, nullptr, false)));
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->IsEquivalent(texture.get()));
        EXPECT_EQ(read->name, QStringLiteral("/pictures/a.tga"));
    }
}

TEST_F(TextureTest, OlderSchemasReadWithTheirDefaults)
{
    // A schema-5 body written field by field: no original name from schema 2 on is
    // missing here, and no scales.
    MEMFILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        TEXTURE_VALUES v;
        // Scales other than 100 force schema 6, whose body ends with the fields that are cut off
        // below.
        v.sx = v.sy = 50;
        v.replaceable = 1;
        KPTR<TEXTURE> texture(new TEXTURE(QStringLiteral("/p/b.tga"), v));
        archive.WriteObject(texture.get());
    }
    QByteArray bytes(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
    // Skipping the seven letters of the class name lands on the low byte of the schema number.
    const int at = bytes.indexOf(QByteArray("TEXTURE")) + 7;
    // Confirms that the patch below hits the schema byte; at any other offset it would damage the
    // body instead.
    ASSERT_EQ(uint8_t(bytes[at]), 6);
    bytes[at] = 5;
    // This works only while these 18 bytes are the last ones written; a field added after the
    // scales would have to be cut as well.
    bytes.chop(2 + 8 + 8);   // the reserved word and the two scales
    KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, nullptr, false)));
    ASSERT_TRUE(read);
    // The stored 50 went with the cut bytes, so 100 can only be the reader's default, while
    // replaceable still comes from the body.
    EXPECT_EQ(read->sx, 100.0);
    EXPECT_EQ(read->sy, 100.0);
    EXPECT_EQ(read->replaceable, 1u);

    // A schema above 6 is refused.
    bytes[at] = 7;
    EXPECT_THROW(load(bytes, nullptr, false), DIVUD_EXCEPTION);
}

TEST_F(TextureTest, AFrameBufferTextureCarriesItsPictureAndReadsUnderANewName)
{
    KPTR<FBUF> buffer(gradient_picture(40, 30, 3));
    KPTR<TEXTURE> texture(cmd_fbuf_to_texture(buffer.get()));
    // The picture travels only when the glyph flag is set, and loading has to pass the same flag
    // as storing.
    const QByteArray bytes = store(texture.get(), nullptr, false, true);
    KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, nullptr, false, true)));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsFromFrameBuffer());
    // The original is still alive while the copy is read, so the two must not share a name.
    EXPECT_NE(read->name, texture->name);
    ASSERT_NE(read->OwnPicture(), nullptr);
    EXPECT_TRUE(read->OwnPicture()->HoldsOwnPicture());
    const PIXARR* picture = read->OwnPicture()->Glyph()->FirstPicture();
    ASSERT_NE(picture, nullptr);
    KPTR<FBUF> pixels(picture->ToFbuf());
    // The first and last pixels of the 40 x 30 picture and one inside it would show a shift, a
    // flip or a wrong row length.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{39, 29}, std::pair{17, 11}})
        EXPECT_EQ(pixels->GetPixel(x, y), gradient_pixel(x, y, 40, 30, 3));

    // Without pictures in the archive (a plain memory image) no descriptor is written.
    KPTR<TEXTURE> bare(dynamic_cast<TEXTURE*>(load(store(texture.get(), nullptr, false, false), nullptr, false)));
    EXPECT_EQ(bare->GetGlyphDesc(), nullptr);
}

TEST_F(TextureTest, ASwatchShowsThePictureOverTheWindowColourOrBlack)
{
    const QString path = write_gradient_tga(Path("w.tga"), 72, 48, 5);
    TEXTURE_VALUES v;
    // At full opacity the window colour cannot mix into the pixel compared below.
    v.opacity = 100;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    KPTR<FBUF> swatch(new FBUF(36, 24));
    texture->DrawSwatch(*swatch);
    // Half the size: the middle pixel is the picture's middle.
    const uint32_t middle = swatch->GetPixel(18, 12);
    // Swatch pixel (18, 12) maps to (36, 24) in the 72 x 48 picture; shrinking may blend
    // neighbours, so one colour channel is compared with a tolerance of 12.
    EXPECT_NEAR(int((middle >> 16) & 255), int((gradient_pixel(36, 24, 72, 48, 5) >> 16) & 255), 12);
    TEXTURE_VALUES none;
    KPTR<TEXTURE> missing(new TEXTURE(Path("none.tga"), none));
    // The swatch still holds the first picture, so a black pixel proves that the missing one was
    // painted over it.
    missing->DrawSwatch(*swatch);
    EXPECT_EQ(swatch->GetPixel(18, 12), RGBA::Black.Word());
}

TEST_F(TextureTest, TheShippedStandInsAreWrittenOnce)
{
    const QString path = shipped_picture_path(QStringLiteral("TXTR_NOT_FOUND.TGA"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile());
    // The time is taken before the second request, so a rewrite of the file would show as a later
    // one.
    const QDateTime written = QFileInfo(path).lastModified();
    // Names are matched without regard to case, and both spellings give the same path.
    EXPECT_EQ(shipped_picture_path(QStringLiteral("txtr_not_found.tga")), path);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    EXPECT_FALSE(shipped_picture_path(QStringLiteral("clip_not_found.tga")).isEmpty());
    // A name that is not among the shipped pictures gives an empty path.
    EXPECT_TRUE(shipped_picture_path(QStringLiteral("other.tga")).isEmpty());
}
