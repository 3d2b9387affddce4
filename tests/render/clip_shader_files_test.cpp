// The clip shader made and stored on its own: the sequence check when a shader is made
// (numbered names, a shorter sequence, pictures of another size), the archive form and its
// older schemas, a stored frame count no strip could hold, and its equivalence. (The shader
// in titles: tests/model/clip_shader_test.cpp.)
#include "glyph_cache_fixture.h"
#include "picture_test_files.h"
#include "shader_file_fixtures.h"

#include "core/memfile.h"
#include "platform/archive.h"
#include "render/clip_shader.h"
#include "shell/divud_doc.h"
#include "shell/file_name_iter.h"
#include "pixels/video_raster.h"

#include <QTemporaryDir>
#include <exception>

namespace
{
class ClipShaderTest : public ClipSequenceFixture<GlyphCacheTest> {};

using shader_files::store;

CLIP_SHDR* load(const QByteArray& bytes, DIVUD_DOC* document, bool file_save)
{
    return shader_files::load<CLIP_SHDR>(bytes, document, file_save);
}

// The shader's body from the name on, written field by field as a schema writes it.
QByteArray body_of_schema(uint16_t schema, double rate)
{
    // The inner block destroys the ARCHIVE before Data() and Length() are read, so that nothing
    // the archive might still hold back is missing from the bytes.
    MEMFILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteU16(schema);
        archive.WriteString(QStringLiteral("/clips/a001.tga"));
        // The frame count goes out as the bytes 04 00 00 00, the pattern that
        // AStoredFrameCountBeyondAnyStripIsDamage looks for and overwrites. Another value here
        // would need the same change there.
        archive.WriteU32(4);
        // Schema 5 puts its two fit choices between the frame count and the option byte, not at
        // the end, so the order of these blocks matters. They read back as nonnative_aspect 2 and
        // unknown_resolution 3; the older schemas give 1 for both.
        if (schema >= 5) {
            archive.WriteU32(2);
            archive.WriteU32(3);
        }
        if (schema >= 2)
            archive.WriteU8(7);
        if (schema >= 3) {
            archive.WriteU32(1);
            archive.WriteU8(1);
            archive.WriteU8(0);
            archive.WriteU32(9);
            // Schema 3 keeps the rate as a whole number, later ones as a double, so 29.97 survives
            // only from schema 4 on. Schemas 1 and 2 never come here and ignore the rate passed
            // in.
            if (schema == 3)
                archive.WriteI32(int32_t(rate));
            else
                archive.WriteF64(rate);
            archive.WriteU8(1);
            archive.WriteU8(0);
        }
        archive.WriteObject(nullptr);
    }
    // QByteArray copies the bytes, so the result outlives the local MEMFILE.
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}
} // namespace
TEST_F(ClipShaderTest, NumberedNamesCountUpInTheirDigits)
{
    // The digits keep their width while the number fits (009 to 010) and grow when it does not (99
    // to 100). A name without digits gets a 1, and a digit in the folder's name is left alone.
    const struct {
        const char* path;
        const char* next;
    } cases[] = {
        {"/clips/take009.tga", "/clips/take010.tga"},
        {"/clips/take99.tga", "/clips/take100.tga"},
        {"/clips/take.tga", "/clips/take1.tga"},
        {"/clips/9/take0.tga", "/clips/9/take1.tga"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_file_name(QString::fromLatin1(c.path)), QString::fromLatin1(c.next)) << c.path;
}

TEST_F(ClipShaderTest, TheSequenceCheckCountsTheFilesThatAreThere)
{
    WriteSequence(6, 20, 10);
    const struct {
        const char* name;
        int requested;
        int frames;
    } cases[] = {
        {"ten requested, six there", 10, 6},
        {"fewer requested than there", 4, 4},
        {"one requested", 1, 1},
        {"none requested", 0, 1},
    };
    // The count is the smaller of the files requested and the six on disk, but a request for none
    // still gives one frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<CLIP_SHDR> clip(Clip(c.requested));
        EXPECT_EQ(clip->frames, c.frames);
    }
    // A sequence shorter than requested is no error, so nothing may have been shown. This stands
    // before the missing file below and therefore makes no statement about that case.
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    // With even the first file missing the count is 0, unlike a request for 0 frames, which gives
    // 1.
    KPTR<CLIP_SHDR> nothing(new CLIP_SHDR(Path("none001.tga"), 5, 0, 0, 0, 0, 0, 25.0));
    EXPECT_EQ(nothing->frames, 0);
}

TEST_F(ClipShaderTest, APictureOfAnotherSizeEndsTheSequenceWithAMessage)
{
    WriteSequence(6, 20, 10);
    // The fourth of six pictures is replaced by one 40 wide. The check stops there, so the fifth
    // and sixth do not count although they still have the first size, and 3 frames remain.
    write_gradient_tga(Path("c004.tga"), 40, 10, 4);
    KPTR<CLIP_SHDR> clip(Clip(10));
    EXPECT_EQ(clip->frames, 3);
    EXPECT_TRUE(shown.contains(QStringLiteral("'c004.tga' has different dimensions. Restricted to 3 images.")))
        << shown.join(" | ").toStdString();
}

TEST_F(ClipShaderTest, TheArchiveKeepsTheSettingsAndOlderSchemasTakeTheirDefaults)
{
    // The raster has to be set before its rate is read: schemas 1 and 2 store no rate, and their
    // cases expect the rate of the current raster.
    set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    const int32_t raster_rate = current_format().rate;
    const struct {
        const char* name;
        uint16_t schema;
        double rate;
        int nonnative, unknown, option_1;
        uint32_t direction;
    } cases[] = {
        {"schema 1: defaults", 1, double(raster_rate), 1, 1, 1, 0},
        {"schema 2: the raster's rate", 2, double(raster_rate), 1, 1, 7, 0},
        {"schema 3: a whole rate", 3, 29.0, 1, 1, 7, 1},
        {"schema 4: a real rate", 4, 29.97, 1, 1, 7, 1},
        {"schema 5: the fit choices", 5, 29.97, 2, 3, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default shader is archived only to get a genuine object header. Everything after the
        // class name is then cut off and replaced by a body of the wanted schema.
        MEMFILE file;
        {
            ARCHIVE archive(&file, ARCHIVE::store);
            KPTR<CLIP_SHDR> shader(new CLIP_SHDR());
            archive.WriteObject(shader.get());
        }
        QByteArray whole(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
        // The class name is 9 characters long, so this is the offset just behind it. If the name
        // is not found, indexOf gives -1 and the sum is 8, which the assertion below rejects.
        const int at = whole.indexOf(QByteArray("CLIP_SHDR")) + 9;
        ASSERT_GT(at, 9);
        // The 99.0 for schemas 1 and 2 is never written by body_of_schema.
        whole = whole.left(at) + body_of_schema(c.schema, c.schema >= 3 ? c.rate : 99.0);
        KPTR<CLIP_SHDR> read(load(whole, nullptr, false));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name, QStringLiteral("/clips/a001.tga"));
        EXPECT_EQ(read->frames, 4);
        EXPECT_DOUBLE_EQ(read->rate, c.rate);
        EXPECT_EQ(read->nonnative_aspect, c.nonnative);
        EXPECT_EQ(read->unknown_resolution, c.unknown);
        EXPECT_EQ(read->option_1, c.option_1);
        EXPECT_EQ(read->direction, c.direction);
    }
    // Written always as schema 5, with no descriptor.
    KPTR<CLIP_SHDR> shader(new CLIP_SHDR());
    shader->name = QStringLiteral("/clips/a001.tga");
    shader->rate = 12.5;
    const QByteArray written = store(shader.get(), nullptr, false);
    const int at = written.indexOf(QByteArray("CLIP_SHDR")) + 9;
    // The schema number follows the class name directly, low byte first, so this single byte shows
    // it.
    EXPECT_EQ(uint8_t(written[at]), 5);
    KPTR<CLIP_SHDR> read(load(written, nullptr, false));
    EXPECT_TRUE(read->IsEquivalent(shader.get()));
    EXPECT_EQ(read->GetGlyphDesc(), nullptr);
}

TEST_F(ClipShaderTest, AStoredFrameCountBeyondAnyStripIsDamage)
{
    MEMFILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        KPTR<CLIP_SHDR> shader(new CLIP_SHDR());
        archive.WriteObject(shader.get());
    }
    QByteArray whole(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
    const int at = whole.indexOf(QByteArray("CLIP_SHDR")) + 9;
    QByteArray body = body_of_schema(5, 25.0);
    // The length is given because the pattern contains zero bytes; without it QByteArray would
    // stop after the first byte.
    const int frames_at = body.indexOf(QByteArray("\x04\x00\x00\x00", 4));
    ASSERT_GT(frames_at, 0);
    // Low byte first this is 0x7FFFFFFF, or 2147483647, the largest signed 32-bit value. Four
    // bytes replace four, so the fields behind it stay in place and only the count is wrong.
    body.replace(frames_at, 4, QByteArray("\xff\xff\xff\x7f", 4));
    EXPECT_THROW(load(whole.left(at) + body, nullptr, false), std::exception);
}

TEST_F(ClipShaderTest, EquivalenceIgnoresTheKeptOptionsButNotThePlayback)
{
    KPTR<CLIP_SHDR> a(new CLIP_SHDR());
    a->name = QStringLiteral("/Clips/A001.tga");
    KPTR<CLIP_SHDR> b(static_cast<CLIP_SHDR*>(a->Clone()));
    // The two names differ only in the case of their letters, and that must not break the
    // equivalence.
    b->name = QStringLiteral("/clips/a001.TGA");
    b->option_1 = 1;
    EXPECT_TRUE(a->IsEquivalent(b.get()));
    // The changes to b add up. A new rate ends the equivalence but not the similarity; the new
    // frame count further down ends the similarity too.
    b->rate = 30;
    EXPECT_FALSE(a->IsEquivalent(b.get()));
    EXPECT_TRUE(a->IsSimilar(b.get()));
    b->frames = 3;
    EXPECT_FALSE(a->IsSimilar(b.get()));
}
