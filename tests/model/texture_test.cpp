// The texture shader in titles: the `texture` and `fbuf_to_texture` commands, frame-buffer
// names, the file check on an injected clock, the archive form in a graphic (names relative
// to the graphic, old drive-relative names), the group geometry, the descriptor it builds
// for a renderer, pictures drawn as backgrounds and as fills, the stand-in of a replaceable
// texture and embedding. (The shader made and stored on its own, its swatches and the
// shipped stand-ins: tests/render/texture_archive_test.cpp.)
#include "../render/picture_test_files.h"
#include "../render/shader_file_fixtures.h"
#include "render_test_support.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "shell/load_warnings.h"
#include "support/language_support.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "render/shipped_pictures.h"
#include "render/texture.h"
#include "render/txtr_glyph_desc.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace
{
// Builds textures from command text, from archives and from frame buffers, then checks their
// fields, the descriptors they make and the pixels they draw, using small Targa files written into
// the test's folder. Archive cases store a texture to bytes and load it against a KGEN_DOC whose
// path and build number settle how the name is read back. Drawing cases either make the texture
// the page background and render it whole, or call BuildDescriptor and PrepareFill directly with a
// renderer. The tests share fixture state: now_ms is the clock behind the file check, shown
// gathers messages, and document receives the warnings of a draw. Where a file's age matters,
// file_time has to be set from the file before the first comparison.
class TextureTest : public TextureFolderFixture<RenderTest> {
protected:
    TEXTURE* Texture(const QString& text) { return ktest::object_of<TEXTURE>(text); }
};

using shader_files::store;

// The result is typed KOBJ, so callers cast it to TEXTURE and hold it in a KPTR at once; a cast
// that fails leaves that pointer null. With file_save true the name is resolved against the
// document's path and build number, with false it comes back as it was stored.
KOBJ* load(const QByteArray& bytes, DIVUD_DOC* document, bool file_save, bool glyphs = false)
{
    return shader_files::load<TEXTURE, KOBJ>(bytes, document, file_save, glyphs);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The commands

TEST_F(TextureTest, TheTextureCommandRoundsAndRefusesAsItsRangesSay)
{
    // Fields a row does not mention are expected at their defaults: opacity 100, adjustments 0,
    // scale 100, autoscale 1. In refused rows the zeros are fillers, since the loop moves on
    // before comparing them.
    const struct {
        const char* name;
        const char* arguments;
        double opacity, tx, ty, sx;
        int autoscale;
        bool refused;
    } cases[] = {
        {"opacity to hundredths", "opacity=33.333", 33.33, 0, 0, 100, 1, false},
        {"a half away from zero", "tx=-0.005 ty=0.005", 100, -0.01, 0.01, 100, 1, false},
        {"scales are not rounded", "sx=33.333", 100, 0, 0, 33.333, 1, false},
        {"opacity above 100", "opacity=101", 0, 0, 0, 0, 0, true},
        {"opacity below 0", "opacity=-1", 0, 0, 0, 0, 0, true},
        {"adjustment beyond 1000", "tx=1000.5", 0, 0, 0, 0, 0, true},
        {"scale beyond 200", "sx=-200.5", 0, 0, 0, 0, 0, true},
        {"autoscale none", "autoscale=none", 100, 0, 0, 100, 0, false},
        {"scale_to_target fits", "autoscale=none scale_to_target=1", 100, 0, 0, 100, 1, false},
        {"the secret names", "autoscale=pad", 100, 0, 0, 100, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No a.tga is written, yet the accepted rows expect an empty error: the command may name a
        // file that is not there.
        const QString text = QStringLiteral("texture \"a.tga\" ") + QString::fromLatin1(c.arguments);
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        if (c.refused) {
            // A value out of range has to be an error, not be clamped: opacity=101 must not
            // quietly become 100.
            EXPECT_FALSE(result.error.isEmpty()) << "no error";
            continue;
        }
        ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        const auto* texture = dynamic_cast<const TEXTURE*>(k_object_or_null(result.value));
        ASSERT_NE(texture, nullptr);
        EXPECT_DOUBLE_EQ(texture->opacity, c.opacity);
        // The tie row tells the rounding modes apart: -0.005 is minus half a hundredth and must
        // become -0.01, where rounding halves upward would give 0. The scale row keeps 33.333
        // whole while opacity 33.333 becomes 33.33.
        EXPECT_DOUBLE_EQ(texture->tx, c.tx);
        EXPECT_DOUBLE_EQ(texture->ty, c.ty);
        EXPECT_DOUBLE_EQ(texture->sx, c.sx);
        EXPECT_EQ(texture->autoscale, c.autoscale);
    }
}

TEST_F(TextureTest, FrameBufferTexturesAreNamedFromOneCounterAndHoldTheirPicture)
{
    // Null is accepted and gives an undefined value, neither an error nor an empty texture.
    EXPECT_EQ(ktest::run_text(QStringLiteral("fbuf_to_texture null")).value.type, KT::UNDEF);
    KPTR<FBUF> buffer(gradient_picture(64, 48));
    KPTR<TEXTURE> first(cmd_fbuf_to_texture(buffer.get()));
    KPTR<TEXTURE> second(cmd_fbuf_to_texture(buffer.get()));
    ASSERT_TRUE(first && second);
    const QString prefix = QStringLiteral("!!Literal");
    ASSERT_TRUE(first->name.startsWith(prefix));
    // Textures made earlier in the same process may have moved the counter, so the two numbers are
    // compared with each other: if the first is 12, the second must be 13, even though both hold
    // the same buffer.
    EXPECT_EQ(second->name.mid(prefix.size()).toInt(), first->name.mid(prefix.size()).toInt() + 1);
    EXPECT_EQ(first->original_name, QStringLiteral("(from frame buffer)"));
    EXPECT_EQ(first->unknown_resolution, 1);
    EXPECT_EQ(first->autoscale, texture_autoscale_none);
    ASSERT_NE(first->OwnPicture(), nullptr);
    EXPECT_TRUE(first->OwnPicture()->HoldsOwnPicture());
    EXPECT_TRUE(first->OwnPicture()->IsRegistered());
    EXPECT_TRUE(first->IsResolutionIndependent());

    // A name the user gives that begins so is treated the same: no search, no file.
    KPTR<TEXTURE> literal(Texture(QStringLiteral("texture \"!!Literal77\"")));
    // The name must come back bare. An ordinary relative name would have been joined to the
    // graphics folder, as the next test shows.
    EXPECT_EQ(literal->name, QStringLiteral("!!Literal77"));
    EXPECT_TRUE(literal->IsFromFrameBuffer());
}

TEST_F(TextureTest, AFileNameIsMadeFullAndLookedForButAMissingFileIsNotReported)
{
    write_gradient_tga(Path("found.tga"), 8, 8);
    PREFERENCE* preferences = GetPreferences();
    // Has to be set before the commands run, because a bare name is completed from this folder
    // while the texture is being made.
    preferences->graphic_dir = folder.path();
    KPTR<TEXTURE> relative(Texture(QStringLiteral("texture \"found.tga\"")));
    EXPECT_EQ(relative->name, Path("found.tga"));
    KPTR<TEXTURE> missing(Texture(QStringLiteral("texture \"nothing.tga\"")));
    // The missing file gets the same full name as a found one, so a file put there later is
    // already correctly named; the silence checked below is part of the rule.
    EXPECT_EQ(missing->name, Path("nothing.tga"));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
}

// ---------------------------------------------------------------------------------------
// The file check

TEST_F(TextureTest, TheFileIsLookedAtOnceInElevenSeconds)
{
    const QString path = write_gradient_tga(Path("check.tga"), 8, 8);
    TEXTURE_VALUES v;
    KPTR<TEXTURE> cached(new TEXTURE(path, v));
    // The cached texture carries the time of the file its picture stands for. The comparisons
    // below turn on this value differing from the file's present time.
    cached->file_time = picture_file_seconds(path);
    KPTR<TEXTURE> asking(new TEXTURE(path, v));
    // This first question looks at the file and starts the interval, so the clock steps below
    // count from here.
    EXPECT_TRUE(asking->IsSimilar(cached.get()));

    // The file changes; within the interval the cached picture still serves, untouched.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // QFile can set a time only on an open file, and ReadWrite does not truncate, so the time
    // changes and the contents stay. The new time is an hour older, which shows that a difference
    // counts and not just a newer file.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    now_ms += TEXTURE::file_check_interval_ms - 1;
    EXPECT_TRUE(asking->IsSimilar(cached.get()));
    // Together the two steps make exactly one interval since the first look. At one millisecond
    // less the old answer stands; at the full interval the file is looked at again, so the limit
    // itself counts as due.
    now_ms += 1;
    EXPECT_FALSE(asking->IsSimilar(cached.get()));

    // A different name is enough to refuse, whatever the times say.
    KPTR<TEXTURE> other(new TEXTURE(Path("other.tga"), v));
    EXPECT_FALSE(asking->IsSimilar(other.get()));

    // The cached texture asked by a texture made anew each time, as each frame's pass asks
    // it: the file is looked at once in the interval all the same.
    cached->file_time = picture_file_seconds(path);
    const auto anew = [&] {
        KPTR<TEXTURE> texture(new TEXTURE(path, v));
        // Copied so that the two textures agree until the file itself is looked at; otherwise a
        // mismatch could come from an unset time and prove nothing about the check.
        texture->file_time = cached->file_time;
        return texture;
    };
    // Makes a look due, so the next line performs it on the cached texture and the interval starts
    // afresh there. The file is then changed behind it.
    now_ms += TEXTURE::file_check_interval_ms;
    EXPECT_TRUE(cached->IsSimilar(anew().get()));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    file.close();
    // The three frames add 300 ms to the last look. Each brings a new asking texture with no
    // memory of a look, so the answer holds only if the cached one remembers when the file was
    // last seen.
    for (int frame = 0; frame < 3; ++frame) {
        now_ms += 100;
        EXPECT_TRUE(cached->IsSimilar(anew().get())) << "frame " << frame;
    }
    now_ms += TEXTURE::file_check_interval_ms;
    EXPECT_FALSE(cached->IsSimilar(anew().get()));
}

// ---------------------------------------------------------------------------------------
// The archive form

TEST_F(TextureTest, ANameBelowTheGraphicsFolderIsStoredBareAndFoundAgainWhenBothMove)
{
    QDir().mkpath(Path("show/pictures"));
    write_gradient_tga(Path("show/pictures/sky.tga"), 8, 8);
    KGEN_DOC saving;
    saving.SetPathText(Path("show/title.qvx"));
    TEXTURE_VALUES v;
    KPTR<TEXTURE> texture(new TEXTURE(Path("show/pictures/sky.tga"), v));
    const QByteArray bytes = store(texture.get(), &saving, true);
    // The archive holds names as UTF-16, so the search text is turned into the same raw bytes, two
    // for each code unit. That lets the test look for a name without knowing where in the archive
    // it lies.
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    EXPECT_TRUE(bytes.contains(utf16(QStringLiteral("pictures/sky.tga"))));
    // The relative name alone would not prove much, since a full path also ends in it; the folder
    // must be absent from the bytes as well.
    EXPECT_FALSE(bytes.contains(utf16(Path("show"))));
    // The list of used textures keeps the full path even though the archive received the short
    // one.
    EXPECT_TRUE(saving.GetSaveWarnings().textures_used.contains(Path("show/pictures/sky.tga")));
    EXPECT_TRUE(saving.GetSaveWarnings().textures_missing.isEmpty());

    // The folder moves with its picture: the graphic finds it below its new place.
    ASSERT_TRUE(QDir().rename(Path("show"), Path("moved")));
    KGEN_DOC reading;
    reading.SetPathText(Path("moved/title.qvx"));
    KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, &reading, true)));
    ASSERT_TRUE(read);
    // The stored pictures/sky.tga is joined to the folder of the document being read, moved, and
    // not to the one it was saved from.
    EXPECT_EQ(read->name, Path("moved/pictures/sky.tga"));
    EXPECT_TRUE(reading.GetLoadWarnings().missing_textures.isEmpty());
    EXPECT_TRUE(reading.GetLoadWarnings().related_usages.contains(QStringLiteral("TEXTURE SHADER")));

    // A memory image (undo, the clipboard) keeps the name as it stands.
    KPTR<TEXTURE> kept(dynamic_cast<TEXTURE*>(load(store(read.get(), &reading, false), &reading, false)));
    EXPECT_EQ(kept->name, Path("moved/pictures/sky.tga"));
}

TEST_F(TextureTest, OldGraphicsNameTheirDriveWithOneBackslash)
{
    // The rows sit on both sides of the build limit, 399 and 400. Backslashes turn into slashes in
    // each of them, so \lib\sky.tga of build 399 becomes /lib/sky.tga, while sub\sky.tga of build
    // 400 is joined to the folder of old.kvo.
    const struct {
        const char* name;
        const char* stored;
        int build;
        const char* expected;   // relative to the test folder, or absolute
    } cases[] = {
        {"one backslash before build 400: the root", "\\lib\\sky.tga", 399, "/lib/sky.tga"},
        {"from build 400: below the graphic", "sub\\sky.tga", 400, "@/sub/sky.tga"},
        {"two backslashes: a network name left alone", "\\\\server\\share\\sky.tga", 399,
         "//server/share/sky.tga"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC writer;
        TEXTURE_VALUES v;
        KPTR<TEXTURE> texture(new TEXTURE(QString::fromLatin1(c.stored), v));
        // Set again after construction so that the archive receives the row's text exactly,
        // whatever the constructor made of the name.
        texture->name = QString::fromLatin1(c.stored);
        // Stored as a memory image without a document, which keeps the old spelling; the
        // conversion under test then happens entirely in the load.
        const QByteArray bytes = store(texture.get(), nullptr, false);
        KGEN_DOC reading;
        reading.SetPathText(Path("old.kvo"));
        // Must be set before the load, which decides by it how a leading backslash is read.
        reading.SetBuildNumber(c.build);
        KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, &reading, true)));
        ASSERT_TRUE(read);
        QString expected = QString::fromLatin1(c.expected);
        expected.replace(QStringLiteral("@"), folder.path());
        EXPECT_EQ(read->name, expected);
        // None of these files exists, so each is reported missing, and under its resolved name
        // rather than the stored spelling.
        EXPECT_TRUE(reading.GetLoadWarnings().missing_textures.contains(expected));
    }
}

TEST_F(TextureTest, AGraphicNamingAPipeOpensAtOnceAndReportsTheTextureMissing)
{
    const QString pipe = Path("pipe.tga");
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a load or a draw that simply opened the path would hang the test instead of failing
    // it.
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    TEXTURE_VALUES v;
    KPTR<TEXTURE> texture(new TEXTURE(pipe, v));
    texture->name = pipe;
    const QByteArray bytes = store(texture.get(), nullptr, false);
    KGEN_DOC reading;
    reading.SetPathText(Path("title.qvx"));
    KPTR<TEXTURE> read(dynamic_cast<TEXTURE*>(load(bytes, &reading, true)));
    ASSERT_TRUE(read);
    // The path does exist, so a plain existence test would not report it; a pipe has to count as a
    // missing picture.
    EXPECT_TRUE(reading.GetLoadWarnings().missing_textures.contains(pipe));
    // Drawn, it has no picture; nothing waited for a writer.
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_EQ(read->PrepareFill(renderer.get()), nullptr);
    // The draw reports to the document the renderer works for, while the load above reported to
    // the one being read. The two lists belong to different documents.
    EXPECT_TRUE(document->GetLoadWarnings().unrenderable_textures.contains(pipe));
}

// ---------------------------------------------------------------------------------------
// Descriptors and pictures

TEST_F(TextureTest, APictureOfTheRastersSizeIsABackgroundPixelForPixel)
{
    // Picture and raster are both 72 by 48, so the fit needs no resampling and the comparison
    // below can demand exact equality.
    const QString path = write_gradient_tga(Path("back.tga"), 72, 48, 1);
    TEXTURE_VALUES v;
    v.group = shader_group_page;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    background.background = texture.get();
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    RenderWhole(renderer.get());
    const FBUF& target = *renderer->Target();
    // Mismatches are counted, so a wrong picture gives one failure with a number instead of up to
    // 3456 separate ones.
    int different = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 72; ++x)
            different += target.GetPixel(x, y) != gradient_pixel(x, y, 72, 48, 1) ? 1 : 0;
    EXPECT_EQ(different, 0);
    // Never placed over a group, it is drawn at scale 1 whatever its scales say.
    texture->sx = 50;
    texture->autoscale = texture_autoscale_crop;
    // The descriptor is asked for again because the changed fields reach the matrix only when it
    // is built. A horizontal scale of 50 taken into account would put 0.5 in the matrix, and it
    // would no longer be the identity.
    texture->BuildDescriptor(renderer.get());
    EXPECT_TRUE(static_cast<TXTR_GLYPH_DESC*>(texture->GetGlyphDesc())->matrix.IsIdentity());
}

TEST_F(TextureTest, DescriptorsMatchByMatrixFitChoicesAndTheirSource)
{
    const QString path = write_gradient_tga(Path("m.tga"), 8, 8);
    TEXTURE_VALUES v;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    KPTR<FBUF> buffer(gradient_picture(8, 8));
    KPTR<TEXTURE> grabbed(cmd_fbuf_to_texture(buffer.get()));
    const VIDEO_RASTER current = render_current_raster();
    // Same size as the current raster, so the aspect is the one thing that can matter. The row
    // using it needs a current raster that is not itself 16:9.
    const VIDEO_RASTER other(current.Width(), current.Height(), 16.0 / 9.0);
    DMATRIX near;
    // The two matrices lie on either side of the tolerance of 1e-5: this one is 5e-6 from the
    // identity and must match, the other is 2e-5 away and must not.
    near.m[0] = 1.0 + 5e-6;
    DMATRIX far;
    far.m[0] = 1.0 + 2e-5;
    const struct {
        const char* name;
        TEXTURE* source;
        VIDEO_RASTER raster;
        DMATRIX other_matrix;
        int nonnative;
        int unknown;
        bool matches;
    } cases[] = {
        {"matrices within 1e-5", texture.get(), current, near, 0, 0, true},
        {"matrices further apart", texture.get(), current, far, 0, 0, false},
        {"on the current aspect the aspect fit does not matter", texture.get(), current, DMATRIX(), 2, 0, true},
        {"on another aspect it does", texture.get(), other, DMATRIX(), 2, 0, false},
        {"a Targa's resolution fit matters", texture.get(), current, DMATRIX(), 0, 1, false},
        {"a frame buffer's does not", grabbed.get(), current, DMATRIX(), 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both descriptors get the row's source and raster; the first has the identity and zero
        // fits, so a refusal can come only from the matrix or the fit choice the row gives the
        // second.
        KPTR<TXTR_GLYPH_DESC> a(new TXTR_GLYPH_DESC(c.source, c.raster, DMATRIX(), 0, 0, 1));
        KPTR<TXTR_GLYPH_DESC> b(new TXTR_GLYPH_DESC(c.source, c.raster, c.other_matrix, c.nonnative, c.unknown, 1));
        EXPECT_EQ(a->Matches(b.get()), c.matches);
    }
}

// A pass asks for the descriptor several times a frame and the answer is kept between the
// asks: a change of anything the descriptor is made from must still give the descriptor a
// texture made anew with the same values builds (or one that matches it), and a change
// that matters must replace the kept one.
TEST_F(TextureTest, AKeptDescriptorFollowsEveryChangeOfWhatItIsMadeFrom)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    // The settings are shared beyond this test, so the fits are put back at the end.
    const std::pair<int32_t, int32_t> saved_fits{settings->nonnative_aspect, settings->unknown_resolution};
    settings->nonnative_aspect = 0;
    settings->unknown_resolution = 0;
    const QString path = write_gradient_tga(Path("k.tga"), 16, 16, 1);
    const QString other_path = write_gradient_tga(Path("k2.tga"), 16, 16, 2);
    const VIDEO_RASTER current = render_current_raster();
    // On a raster of another aspect than the current one the aspect fit matters.
    const double other_aspect = current.aspect == aspect_16x9 ? aspect_4x3 : aspect_16x9;
    // Cases vary the aspect and the quality, which MakeRenderer is not given here, so the renderer
    // is put together by hand. The transform carries the whole world box onto the raster, whatever
    // its size.
    const auto renderer_of = [&](int width, int height, double aspect, int quality) {
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, width, height));
        return KPTR<KGEN_RENDERER>(new KGEN_RENDERER(document.get(), nullptr, INT_RECT(0, 0, width, height),
                                                     transform, VIDEO_RASTER(width, height, aspect), quality,
                                                     KGEN_RENDERER::mode_all));
    };
    struct CHANGE {
        const char* name;
        // The renderer is passed as a reference to its holder, so a case can put another one in
        // its place; the asks after the change then use the new raster or quality.
        std::function<void(TEXTURE&, KPTR<KGEN_RENDERER>&)> apply;
        bool replaces;   // the kept descriptor no longer serves
    };
    const CHANGE changes[] = {
        {"nothing", [](TEXTURE&, KPTR<KGEN_RENDERER>&) {}, false},
        {"the horizontal scale", [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.sx = 150; }, true},
        {"the vertical scale", [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.sy = 50; }, true},
        {"the group box", [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.group_quad.FromDrect(DRECT(-40, 10, 40, -10)); },
         true},
        {"the turn of the group box",
         [](TEXTURE& t, KPTR<KGEN_RENDERER>&) {
             // Swapping corners 0 with 1 and 2 with 3 leaves the same four points and the same box
             // but another orientation. A kept answer checked by the box's bounds alone would miss
             // it.
             std::swap(t.group_quad.p[0], t.group_quad.p[1]);
             std::swap(t.group_quad.p[2], t.group_quad.p[3]);
         },
         true},
        {"the fit to the box", [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.autoscale = texture_autoscale_crop; }, true},
        {"the group", [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.group = shader_group_page; }, true},
        {"the raster", [&](TEXTURE&, KPTR<KGEN_RENDERER>& r) { r = renderer_of(144, 96, current.aspect, 4); }, true},
        {"the quality", [&](TEXTURE&, KPTR<KGEN_RENDERER>& r) { r = renderer_of(72, 48, current.aspect, 1); }, true},
        {"the aspect fit on another aspect",
         [&](TEXTURE&, KPTR<KGEN_RENDERER>&) { settings->nonnative_aspect = 2; }, true},
        {"the resolution fit", [&](TEXTURE&, KPTR<KGEN_RENDERER>&) { settings->unknown_resolution = 1; }, true},
        {"the file", [&](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.name = other_path; }, true},
        // As when the cache hands the picture to another descriptor of the same picture.
        {"the picture gone from the descriptor",
         [](TEXTURE& t, KPTR<KGEN_RENDERER>&) { t.GetGlyphDesc()->ReleaseGlyph(); }, true},
    };
    for (const CHANGE& change : changes) {
        SCOPED_TRACE(change.name);
        // Two of the cases change these settings, so each round starts from zero again; otherwise
        // a later case would begin with a fit that is already changed.
        settings->nonnative_aspect = 0;
        settings->unknown_resolution = 0;
        const bool aspect_case = std::string(change.name) == "the aspect fit on another aspect";
        // The aspect fit has no effect on the current aspect, so its case starts on the other one.
        // The raster has to differ before the warm asks, or the case would test two changes at
        // once.
        KPTR<KGEN_RENDERER> renderer = renderer_of(72, 48, aspect_case ? other_aspect : current.aspect, 4);
        TEXTURE_VALUES v;
        v.autoscale = texture_autoscale_fit;
        KPTR<TEXTURE> texture(new TEXTURE(path, v));
        texture->group_quad.FromDrect(DRECT(-20, 20, 20, -20));
        texture->file_time = picture_file_seconds(path);
        // Warm: the picture made, and asked for again as every frame does.
        ASSERT_NE(shader_fill_pixels(texture.get(), renderer.get()), nullptr);
        for (int ask = 0; ask < 3; ++ask)
            texture->BuildDescriptor(renderer.get());
        const GLYPH_DESC* before = texture->GetGlyphDesc();
        ASSERT_NE(before, nullptr);

        change.apply(*texture, renderer);
        // The first ask may replace the descriptor and the second may answer from what is kept;
        // the checks below therefore see the state after both paths.
        for (int ask = 0; ask < 2; ++ask)
            texture->BuildDescriptor(renderer.get());
        const auto* kept = dynamic_cast<TXTR_GLYPH_DESC*>(texture->GetGlyphDesc());
        ASSERT_NE(kept, nullptr);
        // Identity is compared, not equality: a harmless round must keep the very same object, and
        // a change that matters must put another in its place.
        EXPECT_EQ(kept != before, change.replaces);

        // This texture has no kept descriptor, so what it builds is the reference answer. The
        // group box and file time are copied separately because the constructor is given just the
        // name and the values.
        KPTR<TEXTURE> anew(new TEXTURE(texture->name, texture->Values()));
        anew->group_quad = texture->group_quad;
        anew->file_time = texture->file_time;
        anew->BuildDescriptor(renderer.get());
        const auto* made = dynamic_cast<TXTR_GLYPH_DESC*>(anew->GetGlyphDesc());
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(kept->Matches(made));
        EXPECT_TRUE(kept->matrix.EqualsWithin(made->matrix, TXTR_GLYPH_DESC::matrix_tolerance));
        // Quality and raster are compared by themselves, so the test does not depend on Matches
        // taking them into account.
        EXPECT_EQ(kept->quality, made->quality);
        EXPECT_TRUE(kept->raster.Matches(made->raster));
    }
    settings->nonnative_aspect = saved_fits.first;
    settings->unknown_resolution = saved_fits.second;
}

// A warm texture drawn frame after frame still sees its file change once the file check
// is due, and not before.
TEST_F(TextureTest, AWarmTextureSeesItsFileChangeWhenTheCheckIsDue)
{
    const QString path = write_gradient_tga(Path("w.tga"), 72, 48, 1);
    TEXTURE_VALUES v;
    v.group = shader_group_page;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    texture->file_time = picture_file_seconds(path);
    background.background = texture.get();
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    RenderWhole(renderer.get());
    // The first drawing makes the picture and the second finds it ready, so the descriptor
    // remembered next is that of a warm texture.
    RenderWhole(renderer.get());
    const GLYPH_DESC* before = texture->GetGlyphDesc();
    ASSERT_NE(before, nullptr);

    // The file changes: written anew with another picture an hour older.
    write_gradient_tga(path, 72, 48, 2);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set explicitly because a file rewritten within moments could carry nearly the
    // same one; an hour's difference cannot be overlooked.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    for (int frame = 0; frame < 3; ++frame) {
        now_ms += 100;
        texture->BuildDescriptor(renderer.get());
        EXPECT_EQ(texture->GetGlyphDesc(), before) << "frame " << frame;
    }
    // A whole interval on top of the 300 ms already passed makes the look due, whichever earlier
    // ask last looked at the file.
    now_ms += TEXTURE::file_check_interval_ms;
    texture->BuildDescriptor(renderer.get());
    EXPECT_NE(texture->GetGlyphDesc(), before);
}

TEST_F(TextureTest, AReplaceableTexturesDescriptorIsNeverFinal)
{
    TEXTURE_VALUES v;
    v.replaceable = 1;
    KPTR<TEXTURE> texture(new TEXTURE(Path("gone.tga"), v));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_EQ(texture->PrepareFill(renderer.get()), nullptr);
    ASSERT_NE(texture->GetGlyphDesc(), nullptr);
    // A descriptor exists even though the fill failed, and its state stays 0, so the failure is
    // not settled and the real picture can still be taken up later.
    EXPECT_EQ(texture->GetGlyphDesc()->GetState(), 0);
    // Its stand-in is the program's own picture, centred on the rectangle.
    KPTR<TEXTURE> stand_in(texture->MakeMissingPlaceholder(shader_group_page, DRECT(-10, 20, 30, -20)));
    EXPECT_EQ(QFileInfo(stand_in->name).fileName(), QStringLiteral("txtr_not_found.tga"));
    // The rectangle runs from -10 to 30 across and from 20 to -20 down, so its centre is ((-10 +
    // 30) / 2, (20 - 20) / 2) = (10, 0).
    EXPECT_EQ(stand_in->anchor, DPOINT(10, 0));
    EXPECT_EQ(stand_in->replaceable, 0u);
    EXPECT_NE(stand_in->PrepareFill(renderer.get()), nullptr);

    // A picture of that name in the graphic folder comes first.
    write_gradient_tga(Path("txtr_not_found.tga"), 8, 8);
    GetPreferences()->graphic_dir = folder.path();
    KPTR<TEXTURE> own(texture->MakeMissingPlaceholder(shader_group_page, DRECT(-10, 20, 30, -20)));
    EXPECT_EQ(own->name, Path("txtr_not_found.tga"));
}

TEST_F(TextureTest, AReplaceableTextureWithoutItsPictureIsDrawnAsTheStandIn)
{
    TEXTURE_VALUES v;
    v.replaceable = 1;
    v.group = shader_group_page;
    KPTR<TEXTURE> texture(new TEXTURE(Path("gone.tga"), v));
    background.background = texture.get();
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(288, 192);
    RenderWhole(renderer.get());
    write_test_output(*renderer->Target(), QStringLiteral("texture_stand_in_288x192.png"));
    // The stand-in's white rim and its stripes: not the black of a texture without one.
    int white = 0, coloured = 0;
    for (int y = 0; y < 192; ++y)
        for (int x = 0; x < 288; ++x) {
            const uint32_t pixel = renderer->Target()->GetPixel(x, y);
            white += pixel == RGBA::White.Word() ? 1 : 0;
            coloured += pixel != RGBA::White.Word() && pixel != RGBA::Black.Word() ? 1 : 0;
        }
    // The raster has 55296 pixels, so the limits ask for about 2 percent pure white and 36 percent
    // neither white nor black. They are loose on purpose of testing the look, not the exact
    // scaling, of the picture.
    EXPECT_GT(white, 1000);
    EXPECT_GT(coloured, 20000);
}

TEST_F(TextureTest, AFrameBufferTextureWhoseOriginalWasDroppedDrawsNothing)
{
    KPTR<FBUF> buffer(gradient_picture(16, 16));
    KPTR<TEXTURE> texture(cmd_fbuf_to_texture(buffer.get()));
    // The only holder of the original lets go, and the cache empties.
    KPTR<TEXTURE> copy(static_cast<TEXTURE*>(texture->Clone()));
    texture.Reset();
    copy.Reset();
    {
        // The lock covers just the flush; the block ends before PrepareFill is called below.
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->Flush();
    }
    TEXTURE_VALUES v;
    // The prefix marks it as a frame-buffer texture, so no file is looked for, and no picture was
    // registered under this number. The draw has to end in a message and a null descriptor.
    KPTR<TEXTURE> orphan(new TEXTURE(QStringLiteral("!!Literal999999"), v));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_EQ(orphan->PrepareFill(renderer.get()), nullptr);
    EXPECT_TRUE(shown.contains(QStringLiteral("Original unnamed txtr not found."))) << shown.join(" | ").toStdString();
}

TEST_F(TextureTest, AFrameBufferTextureIsDrawnAtEveryRasterFromItsOriginal)
{
    KPTR<FBUF> buffer(gradient_picture(72, 48, 2));
    KPTR<TEXTURE> texture(new TEXTURE(*buffer, VIDEO_RASTER(72, 48, aspect_4x3), TEXTURE_VALUES()));
    texture->group = shader_group_page;
    background.background = texture.get();
    // The original's raster: a copy; twice the size: a derived picture of twice the size.
    KPTR<KGEN_RENDERER> same = MakeRenderer(72, 48);
    RenderWhole(same.get());
    // The far corner is a sharp test of a copy: a shift or a scale slightly off would show there
    // first.
    EXPECT_EQ(same->Target()->GetPixel(71, 47), gradient_pixel(71, 47, 72, 48, 2));
    KPTR<KGEN_RENDERER> larger = MakeRenderer(144, 96);
    RenderWhole(larger.get());
    const PIXARR* picture = shader_fill_pixels(texture.get(), larger.get());
    ASSERT_NE(picture, nullptr);
    // The picture comes at the raster's size, 144 by 96, rather than as the 72 by 48 original
    // stretched while drawing.
    EXPECT_EQ(picture->Width(), 144);
    EXPECT_EQ(picture->Height(), 96);
    // The original stays while a derived picture is registered.
    EXPECT_TRUE(texture->OwnPicture()->MustStayResident());
}

TEST_F(TextureTest, ScalesOfADetailFillGoIntoTheDescriptorsMatrix)
{
    // The scale is a percentage, so 150 gives 150 / 100 = 1.5 and -100 gives -1, a mirror image. A
    // value of 0.5 would give 0.005 and is raised to 0.01, which keeps the matrix from shrinking
    // towards nothing.
    const QString path = write_gradient_tga(Path("s.tga"), 16, 16);
    const struct {
        const char* name;
        double sx;
        double expected;
    } cases[] = {
        {"half a percent is drawn at 1 percent", 0.5, 0.01},
        {"a negative scale mirrors", -100, -1.0},
        {"as given", 150, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEXTURE_VALUES v;
        v.sx = c.sx;
        KPTR<TEXTURE> texture(new TEXTURE(path, v));
        texture->group_quad.FromDrect(DRECT(-10, 10, 10, -10));
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
        texture->BuildDescriptor(renderer.get());
        EXPECT_DOUBLE_EQ(static_cast<TXTR_GLYPH_DESC*>(texture->GetGlyphDesc())->matrix.m[0], c.expected);
    }
}

TEST_F(TextureTest, GroupGeometryFollowsTheNodeAndFallsBackUnderScrolling)
{
    const QString path = write_gradient_tga(Path("g.tga"), 16, 16);
    KPTR<LOOK> look(Look(QStringLiteral("look (face (texture \"") + path +
                         QStringLiteral("\" group=row hgroup=left vgroup=top))")));
    SHAPE* shape = AddShape(false, DRECT(-100, 50, 100, -50), look.get());
    shape->UpdateLayout();
    // The shader is read back from the shape's look after the layout, because that is the one
    // whose anchor and group box the layout filled in.
    auto* applied = dynamic_cast<TEXTURE*>(shape->GetLook()->DetailAt(0)->Shader());
    ASSERT_NE(applied, nullptr);
    // A row spans the world box's width; the anchor is the box's top left.
    const DRECT world = render_world_box();
    // The world box is centred on the origin, so its left edge is minus half its width. The height
    // still comes from the shape, since a row spans the full width but not the full height.
    EXPECT_DOUBLE_EQ(applied->anchor.x, -world.Width() / 2.0);
    EXPECT_DOUBLE_EQ(applied->anchor.y, shape->Area().top);
    EXPECT_FALSE(applied->group_quad.IsZero());

    // Crawling, a row group shows why it draws letter by letter.
    document->SetHorizontalScroll(1);
    // Clearing the stamp makes ApplyFill work out the geometry again; with the old stamp the
    // anchor from before the scroll change could stand. The same is done before each later call.
    applied->change_stamp = 0;
    applied->ApplyFill(shape, shape->GetLook()->DetailAt(0));
    EXPECT_TRUE(shown.contains(QStringLiteral("Can't use row-based txtr with hz scrolling.")));
    EXPECT_DOUBLE_EQ(applied->anchor.x, shape->Area().left);

    // The crawl's own copy of a graphic crawls whatever its scroll flags say.
    document->SetHorizontalScroll(0);
    applied->change_stamp = 0;
    applied->ApplyFill(shape, shape->GetLook()->DetailAt(0));
    // The anchor is back at the row's left edge, so the fallback below can come only from the
    // effect-copy flag.
    EXPECT_DOUBLE_EQ(applied->anchor.x, -world.Width() / 2.0);
    // The message was already shown once above; without clearing, the next search would find the
    // old one.
    shown.clear();
    document->SetEffectCopy(true);
    applied->change_stamp = 0;
    applied->ApplyFill(shape, shape->GetLook()->DetailAt(0));
    document->SetEffectCopy(false);
    EXPECT_TRUE(shown.contains(QStringLiteral("Can't use row-based txtr with hz scrolling.")));
    EXPECT_DOUBLE_EQ(applied->anchor.x, shape->Area().left);
}

TEST_F(TextureTest, EmbeddingKeepsThePictureInTheGraphic)
{
    const QString path = write_gradient_tga(Path("e.tga"), 72, 48, 4);
    TEXTURE_VALUES v;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    ASSERT_TRUE(texture->Embed());
    EXPECT_TRUE(texture->IsFromFrameBuffer());
    // Embedding turns it into a frame-buffer texture, and the file's path survives only as the
    // original name.
    EXPECT_EQ(texture->original_name, path);
    ASSERT_NE(texture->OwnPicture(), nullptr);
    // The file may go: the picture stays.
    QFile::remove(path);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    EXPECT_NE(shader_fill_pixels(texture.get(), renderer.get()), nullptr);

    TEXTURE_VALUES missing;
    KPTR<TEXTURE> nothing(new TEXTURE(Path("none.tga"), missing));
    EXPECT_FALSE(nothing->Embed());
    // A failed embedding must leave the texture a file texture. Turned into a frame-buffer one
    // without a picture, it would no longer look for its file.
    EXPECT_FALSE(nothing->IsFromFrameBuffer());
}

TEST_F(TextureTest, TheTitleDocumentFindsItselfUsedAsATexture)
{
    const QString path = Path("self.qvx");
    TEXTURE_VALUES v;
    KPTR<TEXTURE> texture(new TEXTURE(path, v));
    texture->name = path;
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
    look->DetailAt(0)->SetShader(texture.get());
    AddShape(false, DRECT(-10, 10, 10, -10), look.get());
    // No self.qvx is written, so the answer has to come from the names of the textures in the
    // shapes' looks, compared with the path asked about.
    EXPECT_TRUE(document->UsesItselfAsTexture(path));
    EXPECT_FALSE(document->UsesItselfAsTexture(Path("other.qvx")));
}
