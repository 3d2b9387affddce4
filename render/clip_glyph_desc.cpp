/*
 * Reads a clip's picture sequence into one tall pixel array and makes it the descriptor's glyph.
 * CreateGlyph opens the first picture and chooses the way: without a transform LoadFrames stacks
 * the pictures itself, with one ConvertClip asks the glyph manager for an untransformed strip of
 * the same clip and converts that. Both attach the finished array to a new GLYPH and only then
 * replace the old one. A picture that cannot be used sets state 1 and ends the work, while a
 * failed conversion throws.
 */
#include "render/clip_glyph_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "shell/file_preferences.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "render/clip_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/shader_files.h"
#include "render/txtr_glyph_desc.h"
#include "pixels/warper.h"
#include "shell/file_name_iter.h"
#include "shell/status_line.h"
#include "render/render_registrations.h"

#include <QFileInfo>
#include <cmath>
#include <memory>

IMPLEMENT_KCLASS(CLIP_GLYPH_DESC, GLYPH_DESC, 1, "cgd ")

CLIP_GLYPH_DESC::CLIP_GLYPH_DESC() : GLYPH_DESC(&kclass_CLIP_GLYPH_DESC) {}

CLIP_GLYPH_DESC::CLIP_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster_, const DMATRIX& matrix_,
                                 int32_t nonnative_aspect_, int32_t unknown_resolution_, int32_t quality_)
    : GLYPH_DESC(&kclass_CLIP_GLYPH_DESC, source, raster_, quality_), matrix(matrix_),
      nonnative_aspect(nonnative_aspect_), unknown_resolution(unknown_resolution_)
{
}

CLIP_SHDR* CLIP_GLYPH_DESC::GetSourceClipShader() const
{
    return dynamic_cast<CLIP_SHDR*>(SourceOwner());
}

bool CLIP_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    const auto* o = dynamic_cast<const CLIP_GLYPH_DESC*>(other);
    if (!o || !GLYPH_DESC::Matches(other))
        return false;
    if (!matrix.EqualsWithin(o->matrix, matrix_tolerance))
        return false;
    // The aspect choice is compared only when this raster's aspect differs from the current
    // raster's, so the answer can change with the current raster.
    if (raster.aspect != render_current_raster().aspect && nonnative_aspect != o->nonnative_aspect)
        return false;
    const CLIP_SHDR* clip = GetSourceClipShader();
    if (clip && clip->IsResolutionIndependent())
        return true;
    return unknown_resolution == o->unknown_resolution;
}

void CLIP_GLYPH_DESC::CreateGlyph()
{
    CLIP_SHDR* clip = GetSourceClipShader();
    if (!clip || !is_openable_picture_file(clip->name)) {
        SetState(1);
        return;
    }
    std::unique_ptr<PICTURE_IMPORT> opened;
    // An import already open for this file is borrowed; opened owns only one made here and closes
    // it at the end.
    PICTURE_IMPORT* import = find_current_picture_import(clip->name);
    if (!import) {
        opened = std::make_unique<PICTURE_IMPORT>(false, clip->name, 0);
        import = opened.get();
    }
    if (import->Type() == PIC_NONE) {
        SetState(1);
        return;
    }
    if (!matrix.IsIdentity()) {
        ConvertClip(*import);
    } else if (import->Type() == PIC_NATIVE) {
        LoadFrames(*import, raster, false);
    } else if (import->SourceRaster().Matches(raster)) {
        // The file already has the wanted raster, so its pixels are taken unscaled and the quality
        // becomes the 4 that LoadFrames asks of the reader.
        LoadFrames(*import, VIDEO_RASTER(0, 0, 0.0), false);
        quality = 4;
    } else {
        LoadFrames(*import, VIDEO_RASTER(0, 0, 0.0), true);
    }
    // Times at or before the start of 1970 become 0; later ones keep their low 32 bits. The
    // shader's IsEquivalent compares the result.
    const int64_t seconds = import->ModificationTime().toSecsSinceEpoch();
    clip->SetFileTime(seconds <= 0 ? 0u : uint32_t(uint64_t(seconds) & 0xFFFFFFFFu));
}

void CLIP_GLYPH_DESC::LoadFrames(PICTURE_IMPORT& import, const VIDEO_RASTER& at, bool rescale)
{
    const CLIP_SHDR* clip = GetSourceClipShader();
    if (!clip || import.Type() == PIC_NONE) {
        SetState(1);
        return;
    }
    const int header_width = import.Width();
    const int header_height = import.Height();
    PICTURE_CONVERSION settings;
    settings.quality = 4;
    KPTR<FBUF> picture(import.GetBitmap(at, settings, 0));
    const int32_t n = clip->frames;
    if (!picture || !picture->HasPixels() || n < 1) {
        SetState(1);
        return;
    }
    const int32_t w = picture->Width();
    const int32_t h = picture->Height();

    // Pictures of unknown resolution keep square pixels on the current raster.
    double s = 1.0;
    // A current raster 720 wide and 480 high with aspect 4/3 gives s = 720 / 640 = 1.125, so a
    // picture 200 wide becomes int(225.5) = 225 wide. The height stays as it is.
    if (rescale && unknown_resolution == 1) {
        const VIDEO_RASTER current = render_current_raster();
        if (current.Height() > 0 && current.aspect > 0.0)
            s = current.Width() / (current.Height() * current.aspect);
    }
    const int64_t strip_width = s == 1.0 ? int64_t(w) : int64_t(w * s + 0.5);
    // The strip is one picture: its size, reckoned in 64 bits, must be one a frame buffer
    // can hold, or no strip is made.
    const int64_t strip_height = int64_t(h) * int64_t(n);
    if (render_buffer_side(strip_width) == 0 || render_buffer_side(strip_height) == 0) {
        SetState(1);
        return;
    }
    DMATRIX scale;
    scale.SetScale(s, 1.0, 1.0);
    KPTR<FBUF> rescaled;
    // The result is either the caller's frame or the buffer in rescaled, which the next call
    // replaces, so each frame has to be packed before the next is prepared.
    const auto prepared = [&](FBUF* frame) -> FBUF* {
        if (s == 1.0)
            return frame;
        rescaled = new FBUF(int32_t(strip_width), h);
        if (!rescaled->HasPixels())
            return nullptr;
        rescaled->Fill(0);
        IMAGE_WARPER::WarpNow(*frame, *rescaled, scale, 4, 0);
        return rescaled.get();
    };

    const VIDEO_RASTER strip_raster = rescale ? raster : at;
    KPTR<PIXARR> strip(new PIXARR(PIXARR::kind_rgba, int32_t(strip_width), int32_t(strip_height), strip_raster));
    strip->SetOrigin(0, 0);
    const INT_RECT rect(0, 0, int32_t(strip_width), h);
    FBUF* first = prepared(picture.get());
    if (!first) {
        SetState(1);
        return;
    }
    strip->PackRowsFrom(*first, rect, 0);

    // A file with several pictures supplies picture i itself; otherwise each further picture comes
    // from the next file name.
    const bool numbered = import.PictureCount() < 2;
    QString file = import.FileName();
    std::unique_ptr<PICTURE_IMPORT> next_import;
    for (int32_t i = 1; i < n; ++i) {
        KPTR<FBUF> frame;
        if (numbered) {
            file = next_file_name(file);
            if (!is_openable_picture_file(file)) {
                SetState(1);
                return;
            }
            next_import = std::make_unique<PICTURE_IMPORT>(false, file, 0);
            if (next_import->Type() == PIC_NONE || next_import->Width() != header_width ||
                next_import->Height() != header_height) {
                SetState(1);
                return;
            }
            frame = next_import->GetBitmap(at, settings, 0);
        } else {
            frame = import.GetBitmap(at, settings, i);
        }
        // The decoded size is checked as well as the header, because rect and the row step below
        // rely on every frame being w by h.
        if (!frame || frame->Width() != w || frame->Height() != h) {
            SetState(1);
            return;
        }
        FBUF* packed = prepared(frame.get());
        if (!packed) {
            SetState(1);
            return;
        }
        // With h = 100 picture 3 fills rows 300 to 399. The product stays below the strip height
        // checked above.
        strip->PackRowsFrom(*packed, rect, i * h);
        status_message_text(QStringLiteral("Reading '%1'").arg(file));
    }
    strip->CloseBlocks();
    KPTR<GLYPH> glyph(new GLYPH);
    glyph->AttachLastChild(strip.get());
    glyph->complete = 1;
    glyph->RecomputeSize();
    // The old glyph is given up only now that the new one is complete, so no early return puts
    // half a strip in its place.
    ReleaseGlyph();
    SetGlyph(glyph.get());
}

void CLIP_GLYPH_DESC::ConvertClip(PICTURE_IMPORT& import)
{
    // The identity matrix sends this second descriptor's CreateGlyph to LoadFrames, so the
    // conversion does not call itself.
    KPTR<CLIP_GLYPH_DESC> native(
        new CLIP_GLYPH_DESC(Source(), import.SourceRaster(), DMATRIX(), nonnative_aspect, unknown_resolution, 4));
    GLYPH_DESC* served = nullptr;
    {
        GLYPH_MANAGER_LOCK lock;
        served = get_glyph_manager()->Share(native.get());
    }
    // The lock covers only the request; held keeps the shared descriptor while strip, which
    // belongs to its glyph, is read.
    KPTR<GLYPH_DESC> held(served);
    const PIXARR* strip = served && served->GetState() == 0 && served->Glyph() ? served->Glyph()->FirstPicture() : nullptr;
    if (!strip) {
        SetState(1);
        return;
    }
    const bool identity = matrix.IsIdentity();
    const bool prompt = identity && file_preference("prompt_if_converting") && import.Type() == PIC_NATIVE;
    const CLIP_SHDR* clip = GetSourceClipShader();
    int32_t made_quality = quality;
    PIXARR* converted = convert_texture_picture(*strip, raster, prompt, clip ? clip->name : QString(),
                                                nonnative_aspect, unknown_resolution, matrix, &made_quality);
    // CLIP_SHDR::PrepareFill catches this type and shows its text.
    if (!converted)
        throw GLYPH_EXCEPTION(QStringLiteral("Unable to render: resolution conversion failed"));
    quality = made_quality;
    KPTR<PIXARR> hold(converted);
    KPTR<GLYPH> glyph(new GLYPH);
    glyph->AttachLastChild(converted);
    glyph->complete = 1;
    glyph->RecomputeSize();
    ReleaseGlyph();
    SetGlyph(glyph.get());
}

// The two fit choices are not stored, so a descriptor read back has the default 0 and 1. The order
// here is the archive's layout for both reading and writing.
void CLIP_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
    GLYPH_DESC::Serialize(archive);
    matrix.Serialize(archive);
}

void register_clip_glyph_desc_classes()
{
    register_class_CLIP_GLYPH_DESC();
}
