// The clip shader and its descriptor in titles: the strip of pictures one below the other,
// a sequence that lost a file, the strip size limit, a clip fill drawn as its first picture,
// and the names a title stores. (The shader's own sequence check and archive forms:
// tests/render/clip_shader_files_test.cpp.)
#include "../render/picture_test_files.h"
#include "../render/shader_file_fixtures.h"
#include "render_test_support.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "shell/load_warnings.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "render/clip_glyph_desc.h"
#include "render/clip_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "shell/file_name_iter.h"
#include "pixels/video_raster.h"

#include <QFile>
#include <QTemporaryDir>

namespace
{
class ClipShaderTest : public ClipSequenceFixture<RenderTest> {};

using shader_files::store;

CLIP_SHDR* load(const QByteArray& bytes, DIVUD_DOC* document, bool file_save)
{
    return shader_files::load<CLIP_SHDR>(bytes, document, file_save);
}
} // namespace

TEST_F(ClipShaderTest, ThePicturesLieOneBelowTheOtherInOneStrip)
{
    WriteSequence(3, 30, 20);
    KPTR<CLIP_SHDR> clip(Clip(3));
    ASSERT_EQ(clip->frames, 3);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    GLYPH_DESC* descriptor = clip->PrepareFill(renderer.get());
    ASSERT_NE(descriptor, nullptr);
    const PIXARR* strip = descriptor->Glyph()->FirstPicture();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Width(), 30);
    EXPECT_EQ(strip->Height(), 60);
    KPTR<FBUF> pixels(strip->ToFbuf());
    for (int i = 0; i < 3; ++i)
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{29, 19}, std::pair{11, 7}})
            EXPECT_EQ(pixels->GetPixel(x, i * 20 + y), gradient_pixel(x, y, 30, 20, i + 1)) << i;
    EXPECT_NE(dynamic_cast<CLIP_SHDR*>(descriptor->SourceOwner())->file_time, 0u);
    // A second detail of the same clip is served by the same strip.
    KPTR<CLIP_SHDR> twin(Clip(3));
    EXPECT_EQ(twin->PrepareFill(renderer.get()), descriptor);
}

TEST_F(ClipShaderTest, AClipThatLostAFileGivesNoPartialStrip)
{
    WriteSequence(3, 30, 20);
    KPTR<CLIP_SHDR> clip(Clip(3));
    ASSERT_EQ(clip->frames, 3);
    ASSERT_TRUE(QFile::remove(Path("c003.tga")));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_EQ(clip->PrepareFill(renderer.get()), nullptr);
    ASSERT_NE(clip->GetGlyphDesc(), nullptr);
    EXPECT_NE(clip->GetGlyphDesc()->GetState(), 0);
    EXPECT_EQ(clip->GetGlyphDesc()->Glyph(), nullptr);
    EXPECT_TRUE(document->GetLoadWarnings().unrenderable_cap_files.contains(Path("c001.tga")));
}

TEST_F(ClipShaderTest, AStripTallerThanAnyPictureIsRefused)
{
    WriteSequence(2, 30, 20);
    KPTR<CLIP_SHDR> clip(Clip(2));
    // As a damaged graphic could claim: more pictures than any strip can hold.
    clip->frames = 2000;
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_EQ(clip->PrepareFill(renderer.get()), nullptr);
    EXPECT_NE(clip->GetGlyphDesc()->GetState(), 0);
    EXPECT_TRUE(document->GetLoadWarnings().unrenderable_cap_files.contains(Path("c001.tga")));
}

TEST_F(ClipShaderTest, AClipFillShowsItsFirstPictureAsAPageTextureDoes)
{
    WriteSequence(2, 72, 48);
    KPTR<CLIP_SHDR> clip(Clip(2));
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
    look->DetailAt(0)->SetShader(clip.get());
    const DRECT world = render_world_box();
    AddShape(false, world, look.get());
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    RenderWhole(renderer.get());
    int same = 0;
    for (int y = 4; y < 44; ++y)
        for (int x = 4; x < 68; ++x)
            same += renderer->Target()->GetPixel(x, y) == gradient_pixel(x, y, 72, 48, 1) ? 1 : 0;
    EXPECT_EQ(same, 64 * 40);
}

TEST_F(ClipShaderTest, NamesAreStoredRelativeAndFoundAgainOnlyFromFiles)
{
    WriteSequence(2, 20, 10);
    KPTR<CLIP_SHDR> clip(Clip(2));
    KGEN_DOC saving;
    saving.SetPathText(Path("title.qvx"));
    const QByteArray bytes = store(clip.get(), &saving, true);
    EXPECT_TRUE(saving.GetSaveWarnings().cap_files_used.contains(Path("c001.tga")));
    EXPECT_TRUE(saving.GetSaveWarnings().cap_files_missing.isEmpty());

    // From a file: found below the graphic, one related file per picture.
    KGEN_DOC reading;
    reading.SetPathText(Path("title.qvx"));
    KPTR<CLIP_SHDR> read(load(bytes, &reading, true));
    EXPECT_EQ(read->name, Path("c001.tga"));
    EXPECT_EQ(reading.GetLoadWarnings().related_references,
              QStringList({QStringLiteral("c001.tga"), QStringLiteral("c002.tga")}));
    EXPECT_TRUE(reading.GetLoadWarnings().missing_cap_files.isEmpty());

    // Held in memory: the stored, relative name, no search and nothing recorded.
    KGEN_DOC memory;
    memory.SetPathText(Path("title.qvx"));
    KPTR<CLIP_SHDR> kept(load(bytes, &memory, false));
    EXPECT_EQ(kept->name, QStringLiteral("c001.tga"));
    EXPECT_TRUE(memory.GetLoadWarnings().related_references.isEmpty());
    EXPECT_TRUE(memory.GetLoadWarnings().missing_cap_files.isEmpty());
}
