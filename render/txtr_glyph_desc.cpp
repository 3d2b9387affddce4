/*
 * Makes the pixels of a texture for one target raster and matrix and puts them in a glyph of the
 * descriptor. CreateGlyph picks the source: a frame-buffer texture goes to CreateFromOwnPicture, a
 * named one to ReadPicture, which loads straight from the import or converts. ConvertPicture asks
 * the glyph manager for a descriptor with the file's own raster and no transform; when that one
 * has to be made, it takes the direct path. A picture that cannot be had ends in state 1, while a
 * failed conversion of a file's picture throws. Calls to the manager are made inside
 * GLYPH_MANAGER_LOCK.
 */
#include "render/txtr_glyph_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "klang/remote_files.h"
#include "shell/file_preferences.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/raster_fit.h"
#include "pixels/pixarr.h"
#include "render/texture.h"
#include "shell/status_line.h"
#include "render/render_registrations.h"

#include <QFileInfo>
#include <cmath>
#include <memory>

IMPLEMENT_KCLASS(TXTR_GLYPH_DESC, GLYPH_DESC, 1, "tgd ")

TXTR_GLYPH_DESC::TXTR_GLYPH_DESC() : GLYPH_DESC(&kclass_TXTR_GLYPH_DESC) {}

TXTR_GLYPH_DESC::TXTR_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster_, const DMATRIX& matrix_,
                                 int32_t nonnative_aspect_, int32_t unknown_resolution_, int32_t quality_)
    : GLYPH_DESC(&kclass_TXTR_GLYPH_DESC, source, raster_, quality_), matrix(matrix_),
      nonnative_aspect(nonnative_aspect_), unknown_resolution(unknown_resolution_)
{
}

// Null as well when the owner is of another class, so callers test the result before using it.
TEXTURE* TXTR_GLYPH_DESC::GetSourceTexture() const
{
    return dynamic_cast<TEXTURE*>(SourceOwner());
}

// For a replaceable texture the change is dropped without a word to the caller: BecomeFinal then
// leaves the descriptor open to another attempt.
void TXTR_GLYPH_DESC::SetState(int32_t state)
{
    const TEXTURE* texture = GetSourceTexture();
    if (!texture || texture->replaceable == 0)
        GLYPH_DESC::SetState(state);
}

// The base's state is hidden here, not cleared: the texture is asked at each call, so the stored
// value shows again once replaceable is 0.
int32_t TXTR_GLYPH_DESC::GetState() const
{
    const TEXTURE* texture = GetSourceTexture();
    return texture && texture->replaceable != 0 ? 0 : GLYPH_DESC::GetState();
}

// Two descriptors that match can share one picture, so whatever changes the pixels has to be
// compared here. With the tolerance, matrix elements 1.0 and 1.000004 count as equal, 1.0 and
// 1.0001 do not.
bool TXTR_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    const auto* o = dynamic_cast<const TXTR_GLYPH_DESC*>(other);
    if (!o || !GLYPH_DESC::Matches(other))
        return false;
    if (!matrix.EqualsWithin(o->matrix, matrix_tolerance))
        return false;
    // On the current raster's aspect no fit between aspects is made: the choice then
    // does not matter.
    if (raster.aspect != render_current_raster().aspect && nonnative_aspect != o->nonnative_aspect)
        return false;
    // A resolution-independent texture takes no part in the choice for unknown resolutions, so a
    // difference there does not keep descriptors apart.
    const TEXTURE* texture = GetSourceTexture();
    if (texture && texture->IsResolutionIndependent())
        return true;
    return unknown_resolution == o->unknown_resolution;
}

// The other descriptors of the source are derived from the own picture, so it may leave memory
// only when the count is exactly 1. With two descriptors, or with no source to ask, it stays.
bool TXTR_GLYPH_DESC::MustStayResident() const
{
    const GLYPH_MEMORY_OBJECT* source = Source();
    return HoldsOwnPicture() && (!source || source->DescriptorCount() != 1);
}

void TXTR_GLYPH_DESC::TakePicture(PIXARR* picture)
{
    // Counted before ReleaseGlyph, so that a picture from the temporary list, or one still hanging
    // in the old glyph, outlives the release.
    KPTR<PIXARR> hold(picture);
    ReleaseGlyph();
    KPTR<GLYPH> glyph(new GLYPH);
    SetGlyph(glyph.get());
    AttachImage(picture);
    glyph->complete = 1;
}

// Ends with a glyph, with state 1 or with an exception; only a frame-buffer texture may come back
// with none of them, when its original is not found or gives no picture.
void TXTR_GLYPH_DESC::CreateGlyph()
{
    TEXTURE* texture = GetSourceTexture();
    if (!texture) {
        BecomeFinal();
        return;
    }
    if (texture->IsFromFrameBuffer()) {
        CreateFromOwnPicture();
        return;
    }
    const QString path = texture->name;
    // Only regular files are pictures; a network name is not opened.
    if (path.isEmpty() || FSTRING(path).IsUnc() || !QFileInfo(path).isFile()) {
        BecomeFinal();
        return;
    }
    // The picture is read the way its name's giver may reach it, whoever draws it now.
    const REMOTE_CALLER_SCOPE giver(texture->name_mark);
    // A GLYPH_EXCEPTION, such as ConvertPicture's, passes on in every case. Another
    // DIVUD_EXCEPTION is turned into the final state only when the name carries a mark or a remote
    // caller is running.
    try {
        ReadPicture(*texture, path);
    } catch (const GLYPH_EXCEPTION&) {
        throw;
    } catch (const DIVUD_EXCEPTION&) {
        if (!texture->name_mark.IsSet() && !remote_caller_running())
            throw;
        // The judge's refusal of a remote caller's picture, noted in the logs with the
        // caller's name: the texture is drawn as one whose picture cannot be had.
        BecomeFinal();
    }
}

void TXTR_GLYPH_DESC::ReadPicture(TEXTURE& source, const QString& path)
{
    TEXTURE* texture = &source;
    // Owns the import only when it was opened here; one found already open for this path is
    // borrowed and stays open afterwards.
    std::unique_ptr<PICTURE_IMPORT> opened;
    PICTURE_IMPORT* import = find_current_picture_import(path);
    if (!import) {
        opened = std::make_unique<PICTURE_IMPORT>(false, path, 0);
        import = opened.get();
    }
    if (import->Type() == PIC_NONE) {
        BecomeFinal();
        return;
    }
    // A transform needs the converted path even when the rasters agree. Without one, a native
    // picture or one already on the wanted raster loads directly, which is also what ends the
    // detour through ConvertPicture's native descriptor.
    if (!matrix.IsIdentity()) {
        ConvertPicture(*import);
    } else if (import->Type() == PIC_NATIVE) {
        LoadDirect(*import);
    } else if (import->SourceRaster().Matches(raster)) {
        LoadDirect(*import);
        quality = 4;
    } else {
        ConvertPicture(*import);
    }
    // Times at or before the epoch become 0, later ones keep their low 32 bits: 4294967301 seconds
    // would be stored as 5.
    const int64_t seconds = import->ModificationTime().toSecsSinceEpoch();
    texture->SetFileTime(seconds <= 0 ? 0u : uint32_t(uint64_t(seconds) & 0xFFFFFFFFu));
}

// The import may answer with a complete glyph or a bare pixel array; a pixel array gets a glyph
// through TakePicture, and anything else makes the descriptor final.
void TXTR_GLYPH_DESC::LoadDirect(PICTURE_IMPORT& import)
{
    PICTURE_CONVERSION settings;
    settings.quality = quality;
    KPTR<KOBJ> loaded(import.LoadPicture(raster, settings));
    GLYPH* glyph = dynamic_cast<GLYPH*>(loaded.get());
    if (!glyph) {
        if (auto* picture = dynamic_cast<PIXARR*>(loaded.get())) {
            picture->SetOrigin(0, 0);
            TakePicture(picture);
            if (const TEXTURE* texture = GetSourceTexture(); texture && texture->IsFromFrameBuffer())
                holds_own_picture = 1;
            return;
        }
        BecomeFinal();
        return;
    }
    KPTR<GLYPH> hold(glyph);
    // A glyph still owned by a frame-buffer texture's descriptor is released there before it is
    // taken here; the counts in loaded and hold keep it alive in between.
    if (GLYPH_DESC* previous = glyph->owner; previous && previous != this) {
        const auto* other = dynamic_cast<const TXTR_GLYPH_DESC*>(previous);
        const TEXTURE* its_texture = other ? other->GetSourceTexture() : nullptr;
        if (its_texture && its_texture->IsFromFrameBuffer())
            previous->ReleaseGlyph();
    }
    ReleaseGlyph();
    SetGlyph(glyph);
    glyph->complete = 1;
    if (const TEXTURE* texture = GetSourceTexture(); texture && texture->IsFromFrameBuffer())
        holds_own_picture = 1;
}

void TXTR_GLYPH_DESC::ConvertPicture(PICTURE_IMPORT& import)
{
    TEXTURE* texture = GetSourceTexture();
    // Identity matrix and the file's own raster: every size and transform of this file asks for
    // the same descriptor, so the decoded picture is shared.
    KPTR<TXTR_GLYPH_DESC> native(
        new TXTR_GLYPH_DESC(Source(), import.SourceRaster(), DMATRIX(), nonnative_aspect, unknown_resolution, 4));
    GLYPH_DESC* served = nullptr;
    {
        GLYPH_MANAGER_LOCK lock;
        // Share may answer with an equal descriptor that exists already, so the picture is taken
        // from served and not from native. The count in held keeps it after the lock is gone.
        served = get_glyph_manager()->Share(native.get());
    }
    KPTR<GLYPH_DESC> held(served);
    const PIXARR* picture = served && served->GetState() == 0 && served->Glyph() ? served->Glyph()->FirstPicture() : nullptr;
    if (!picture) {
        BecomeFinal();
        return;
    }
    const bool identity = matrix.IsIdentity();
    // The question is asked only for a plain change of raster of a native picture; warped pictures
    // and other file types convert without it.
    const bool prompt = identity && file_preference("prompt_if_converting") && import.Type() == PIC_NATIVE;
    int32_t made_quality = quality;
    PIXARR* converted = convert_texture_picture(*picture, raster, prompt, texture ? texture->name : QString(),
                                                nonnative_aspect, unknown_resolution, matrix, &made_quality);
    if (!converted)
        throw GLYPH_EXCEPTION(QStringLiteral("Unable to render: resolution conversion failed"));
    quality = made_quality;
    TakePicture(converted);
}

// Derives this descriptor's picture from the one that holds the original. The early returns leave
// the state as it was, so a missing original does not make the descriptor final.
void TXTR_GLYPH_DESC::CreateFromOwnPicture()
{
    GLYPH_DESC* original = nullptr;
    {
        GLYPH_MANAGER_LOCK lock;
        original = get_glyph_manager()->FindOwnPicture(Source());
    }
    if (!original) {
        const QString text = QStringLiteral("Original unnamed txtr not found.");
        status_message_text(text);
        log_status_message();
        status_beep(500, 50);
        return;
    }
    KPTR<GLYPH_DESC> held(original);
    // The original's glyph may have left memory; it is brought back from its stored form, as there
    // is no file to read again.
    if (!original->Glyph())
        original->LoadStoredGlyph();
    // When this descriptor is itself the original, loading was all there was to do: converting
    // would replace the only copy by a derived one.
    if (original == this)
        return;
    const PIXARR* picture = original->Glyph() ? original->Glyph()->FirstPicture() : nullptr;
    if (!picture)
        return;
    int32_t made_quality = quality;
    PIXARR* converted =
        convert_texture_picture(*picture, raster, file_preference("prompt_if_converting"),
                                QStringLiteral("unnamed texture"), nonnative_aspect, unknown_resolution, matrix,
                                &made_quality);
    if (!converted)
        return;
    quality = made_quality;
    TakePicture(converted);
}

void TXTR_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    GLYPH_DESC::Serialize(archive);
    if (archive.IsStoring() || schema >= 2) {
        matrix.Serialize(archive);
        return;
    }
    // Schema 1 kept the raster on both sides of the matrix: width and height before it, the aspect
    // after it. The reads must keep that order.
    const int32_t width = archive.ReadI32();
    const int32_t height = archive.ReadI32();
    matrix.Serialize(archive);
    const double aspect = archive.ReadF64();
    // A damaged raster is held to sane sides; the conversion refuses what it cannot make.
    const auto side = [](int32_t v) { return v < 0 || v > KGEN_RENDERER::max_picture_side ? 0 : v; };
    // A side of -5 or one above max_picture_side becomes 0, and so does an aspect that is NaN, 0
    // or 100; an aspect of 1.2 is kept.
    raster.Set(side(width), side(height), std::isfinite(aspect) && aspect > 0.0 && aspect < 100.0 ? aspect : 0.0);
}

// The result is on the temporary list, so a caller who keeps it must count it, as TakePicture
// does. A null quality stands for 4.
PIXARR* convert_texture_picture(const PIXARR& picture, const VIDEO_RASTER& target, bool prompt, const QString& name,
                                int32_t nonnative_aspect, int32_t unknown_resolution, const DMATRIX& matrix,
                                int32_t* quality)
{
    if (matrix.IsIdentity()) {
        const RASTER_FIT fit = fit_picture_to_raster(picture.Width(), picture.Height(), picture.Raster(), target,
                                                     nonnative_aspect, unknown_resolution);
        // A fit that changes nothing copies the picture: resampling it would only blur it.
        if (fit.sx == 1.0 && fit.sy == 1.0 && fit.ox == 0 && fit.oy == 0) {
            // ConvertToRaster, which is handed prompt on the other path, is not reached here, so
            // the report is made separately.
            if (prompt)
                report_raster_conversion(target, picture.Raster(), name, nonnative_aspect, unknown_resolution);
            auto* copy = new PIXARR(picture);
            copy->SetRaster(target);
            copy->AddToTempList();
            return copy;
        }
    }
    PIXARR* converted = picture.ConvertToRaster(target, prompt, name, nonnative_aspect, unknown_resolution, matrix,
                                                quality ? *quality : 4);
    if (converted)
        converted->AddToTempList();
    return converted;
}

// Null when the object is not a pixel array. The glyph comes back without an owner; LoadDirect
// gives it one.
KOBJ* make_texture_glyph(KOBJ* pixel_array, const VIDEO_RASTER&)
{
    auto* picture = dynamic_cast<PIXARR*>(pixel_array);
    if (!picture)
        return nullptr;
    picture->SetOrigin(0, 0);
    auto* glyph = new GLYPH;
    glyph->AttachLastChild(picture);
    // Measured after the picture is attached, since the size comes from the child.
    glyph->RecomputeSize();
    glyph->complete = 1;
    return glyph;
}

void register_txtr_glyph_desc_classes()
{
    register_class_TXTR_GLYPH_DESC();
}
