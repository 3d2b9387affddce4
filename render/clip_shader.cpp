/*
 * Holds a clip fill's settings, finds out how many pictures its sequence has, and supplies them as
 * one strip. CheckSequence settles name and frames when a shader is made from a name, and ReadName
 * takes them from an archive. PrepareFill keeps or replaces m_glyph_desc, has the glyph manager
 * share it, and returns it only when it has a glyph; FirstPicture cuts the first picture from that
 * glyph's strip. Serialize stores the settings but no pictures, yet can still read a descriptor
 * with pictures and hand it to the manager.
 */
#include "render/clip_shader.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "shell/file_preferences.h"
#include "shell/load_warnings.h"
#include "fileio/picture_import.h"
#include "platform/archive.h"
#include "render/clip_glyph_desc.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_title_access.h"
#include "render/shader_files.h"
#include "shell/divud_doc.h"
#include "shell/file_name_iter.h"
#include "shell/status_line.h"
#include "pixels/video_raster.h"
#include "render/render_registrations.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <vector>

IMPLEMENT_KCLASS(CLIP_SHDR, SHADER, 1, "clip")

namespace
{
// A picture's header, read without its pixels; type 16 when there is none.
struct PICTURE_HEADER {
    int type = PIC_NONE;
    int width = 0;
    int height = 0;
    int count = 0;
    VIDEO_RASTER raster;
};

PICTURE_HEADER read_header(const QString& path)
{
    PICTURE_HEADER header;
    if (!is_openable_picture_file(path))
        return header;
    PICTURE_IMPORT import(false, path, 0);
    header.type = import.Type();
    header.width = import.Width();
    header.height = import.Height();
    header.count = import.PictureCount();
    header.raster = import.SourceRaster();
    return header;
}

void report_restricted(const QString& format, const QString& path, int count)
{
    status_message_text(format.arg(FSTRING(path).ToFileName()).arg(count));
    status_beep(500, 50);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

CLIP_SHDR::CLIP_SHDR() : SHADER(&kclass_CLIP_SHDR, shader_group_letter) {}

CLIP_SHDR::CLIP_SHDR(const QString& name_, int32_t frames_, int32_t nonnative_aspect_, int32_t unknown_resolution_,
                     uint32_t direction_, uint8_t oscillate_, uint8_t continuous_, double rate_)
    : SHADER(&kclass_CLIP_SHDR, shader_group_letter), name(name_), frames(frames_),
      nonnative_aspect(nonnative_aspect_), unknown_resolution(unknown_resolution_), direction(direction_),
      oscillate(oscillate_), rate(rate_), continuous(continuous_)
{
    // frames_ is only the wish; the call replaces frames with the number found.
    CheckSequence(frames_);
}

// The descriptor and the cut first picture are left out and the GLYPH_MEMORY_OBJECT part starts
// new, so a copy prepares its own fill while keeping the settings and the file time.
CLIP_SHDR::CLIP_SHDR(const CLIP_SHDR& other)
    : SHADER(other), GLYPH_MEMORY_OBJECT(), name(other.name), frames(other.frames),
      nonnative_aspect(other.nonnative_aspect), unknown_resolution(other.unknown_resolution),
      option_1(other.option_1), direction(other.direction), oscillate(other.oscillate), option_2(other.option_2),
      option_3(other.option_3), rate(other.rate), continuous(other.continuous), option_4(other.option_4),
      file_time(other.file_time)
{
}

CLIP_SHDR::~CLIP_SHDR() = default;

KOBJ* CLIP_SHDR::Clone() const
{
    return new CLIP_SHDR(*this);
}

GLYPH_MEMORY_OBJECT* CLIP_SHDR::CloneForCache()
{
    return new CLIP_SHDR(*this);
}

void CLIP_SHDR::SetGlyphDesc(GLYPH_DESC* descriptor)
{
    m_glyph_desc = descriptor;
}

// Sets name to a full path where it can and frames to the number of pictures that fit together. An
// empty name or an unreadable first picture gives 0 frames.
void CLIP_SHDR::CheckSequence(int32_t requested)
{
    if (name.isEmpty()) {
        frames = 0;
        return;
    }
    FSTRING path(name);
    {
        FSTRING posix(path);
        if (posix.ToPosixPath())
            path = posix;
    }
    FSTRING full;
    const QString folder = graphic_default_folder();
    if (!path.IsUnc() && !folder.isEmpty() && full.MakeAbsolutePath(folder, path, true))
        path = full;
    name = path;
    const PICTURE_HEADER first = read_header(name);
    if (first.type == PIC_NONE) {
        frames = 0;
        return;
    }
    // A file that holds several pictures uses them all, whatever was requested: 30 pictures with
    // 10 requested give 30. A count of 0 is taken as 1.
    int32_t n = std::max(first.count, 1);
    if (n == 1 && requested >= 2) {
        QString next = name;
        // n is both the count so far and the number shown in the messages. With 5 requested and
        // the third file missing, n goes from 1 to 2 and the loop ends silently with 2 frames;
        // only a wrong size or resolution is reported.
        while (n < requested) {
            next = next_file_name(next);
            const PICTURE_HEADER header = read_header(next);
            if (header.type == PIC_NONE)
                break;
            if (header.width != first.width || header.height != first.height) {
                report_restricted(QStringLiteral("'%1' has different dimensions. Restricted to %2 images."), next, n);
                break;
            }
            if (!header.raster.Matches(first.raster)) {
                report_restricted(QStringLiteral("'%1' has different resolution. Restricted to %2 images."), next, n);
                break;
            }
            ++n;
        }
    }
    frames = n;
}

// ---------------------------------------------------------------------------------------
// Queries

bool CLIP_SHDR::IsResolutionIndependent() const
{
    // Taken from the file's type on each call. CLIP_GLYPH_DESC::Matches relies on it to ignore
    // unknown_resolution for such pictures.
    const int type = picture_type_of_file(name);
    return type == PIC_NATIVE || type == PIC_FW_STILL;
}

// option_1 to option_4 take no part. file_time is set when the pictures are read, so two shaders
// with equal settings can differ while only one of them has been read, or when the file changed in
// between.
bool CLIP_SHDR::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const CLIP_SHDR*>(other);
    return o && name.compare(o->name, Qt::CaseInsensitive) == 0 && frames == o->frames &&
           nonnative_aspect == o->nonnative_aspect && unknown_resolution == o->unknown_resolution &&
           direction == o->direction && oscillate == o->oscillate && rate == o->rate &&
           continuous == o->continuous && file_time == o->file_time;
}

bool CLIP_SHDR::IsSimilar(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const CLIP_SHDR*>(other);
    return o && name.compare(o->name, Qt::CaseInsensitive) == 0 && frames == o->frames;
}

// ---------------------------------------------------------------------------------------
// The fill

GLYPH_DESC* CLIP_SHDR::PrepareFill(KGEN_RENDERER* renderer)
{
    if (name.isEmpty() || !renderer)
        return nullptr;
    KPTR<CLIP_GLYPH_DESC> made(new CLIP_GLYPH_DESC(this, renderer->GetRaster(), DMATRIX(), nonnative_aspect,
                                                   unknown_resolution, renderer->Quality()));
    GLYPH_DESC* kept = m_glyph_desc.get();
    // A match is not enough: the kept descriptor must also have a glyph or a record offset. One
    // that failed and has neither is replaced, so the next fill tries the files again.
    if (!(kept && kept->Matches(made.get()) && (kept->Glyph() || kept->record_offset > 0)))
        m_glyph_desc = made.get();
    GLYPH_DESC* descriptor = m_glyph_desc.get();
    if (descriptor->HasGlyph())
        return descriptor;
    try {
        GLYPH_MANAGER_LOCK lock;
        m_glyph_desc = get_glyph_manager()->Share(descriptor);
    } catch (const GLYPH_EXCEPTION& error) {
        // The throw skipped the assignment, so m_glyph_desc still holds this descriptor, and state
        // 1 makes the test below fail.
        descriptor->SetState(1);
        status_beep(500, 50);
        status_message_text(error.Text());
        log_status_message();
    }
    descriptor = m_glyph_desc.get();
    if (!descriptor || descriptor->GetState() != 0 || !descriptor->HasGlyph()) {
        if (DIVUD_DOC* document = renderer->Document())
            document->GetLoadWarnings().AddUnrenderableCapFile(name);
        return nullptr;
    }
    return descriptor;
}

PIXARR* CLIP_SHDR::FirstPicture(KGEN_RENDERER* renderer)
{
    GLYPH_DESC* descriptor = PrepareFill(renderer);
    PIXARR* strip = descriptor && descriptor->Glyph() ? descriptor->Glyph()->FirstPicture() : nullptr;
    // At least 1 frame keeps the division below from dividing by 0, and a height of at least
    // frames gives each picture a row or more.
    if (!strip || frames < 1 || strip->Width() <= 0 || strip->Height() < frames)
        return nullptr;
    // m_cut_from holds the strip the picture was cut from, so the same strip gives the same
    // picture without decoding again.
    if (strip == m_cut_from.get() && m_first_picture)
        return m_first_picture.get();
    const int32_t width = strip->Width();
    // A strip of 1440 rows with 3 frames gives 480, and picture 0 lies in rows 0 to 479.
    const int32_t height = strip->Height() / frames;
    KPTR<FBUF> buffer(new FBUF(width, height));
    if (!buffer->HasPixels())
        return nullptr;
    for (int32_t y = 0; y < height; ++y)
        strip->DecodeRow(y, 0, width, buffer->Row(y));
    const VIDEO_RASTER at = strip->Raster();
    KPTR<PIXARR> first(new PIXARR(*buffer, &at));
    first->SetOrigin(0, 0);
    m_cut_from = strip;
    m_first_picture = first.get();
    return m_first_picture.get();
}

// ---------------------------------------------------------------------------------------
// Archive form

void CLIP_SHDR::ReadName(ARCHIVE& archive)
{
    const QString stored = read_shader_string(archive).trimmed();
    name = stored;
    uint32_t stored_frames = archive.ReadU32();
    // Checked before the cast and before the loop below, which runs once per frame.
    if (stored_frames > uint32_t(max_frames))
        ThrowBadInput();
    frames = int32_t(stored_frames);
    DIVUD_DOC* document = archive_divud_doc(archive);
    if (!archive_is_file_save(archive) || name.isEmpty() || !document)
        return;
    const SHADER_FILE_LOOKUP lookup = locate_shader_file(document, stored, QStringLiteral("file"));
    LOAD_WARNINGS& warnings = document->GetLoadWarnings();
    if (!lookup.found.isEmpty()) {
        if (lookup.found.compare(lookup.path, Qt::CaseInsensitive) != 0) {
            // The file turned up under another path, so the document differs from its saved form
            // until it is written with the new name.
            document->SetModified(true);
        }
        name = lookup.found;
        if (read_header(name).type == PIC_NONE)
            warnings.AddMissingCapFile(name);
    } else {
        name = lookup.path;
        warnings.AddMissingCapFile(name);
    }
    // The two names step together, so each stored name is paired with the path where that picture
    // is expected.
    QString reference = stored;
    QString path = name;
    for (int32_t i = 0; i < frames; ++i) {
        warnings.AddRelatedFile(reference, path, QStringLiteral("CAP SHADER"));
        reference = next_file_name(reference);
        path = next_file_name(path);
    }
    // Thrown last, so the new name and the warnings are already recorded; the exception is marked
    // as reported.
    if (lookup.cancelled)
        throw DIVUD_EXCEPTION(QStringLiteral("Cancelled"), DIVUD_EXCEPTION::already_reported);
}

void CLIP_SHDR::NoteSavedFile(ARCHIVE& archive) const
{
    DIVUD_DOC* document = archive_divud_doc(archive);
    const QString path = name.trimmed();
    if (!archive_is_file_save(archive) || path.isEmpty() || !document)
        return;
    SAVE_WARNINGS& warnings = document->GetSaveWarnings();
    warnings.AddCapFileUsed(path);
    const PICTURE_HEADER header = read_header(path);
    if (header.type == PIC_NONE)
        warnings.AddCapFileMissing(path);
    else if (!header.raster.Matches(render_current_raster()))
        warnings.AddCapFileNonNative(path);
}

void CLIP_SHDR::Serialize(ARCHIVE& archive)
{
    // The order of these writes is the archive's layout and must match the reads below, which also
    // tell older schemas apart.
    if (archive.IsStoring()) {
        serialize_schema(archive, this, archive_schema);
        archive.WriteString(shader_name_to_write(archive, name));
        archive.WriteU32(uint32_t(std::max(frames, 0)));
        archive.WriteU32(uint32_t(nonnative_aspect));
        archive.WriteU32(uint32_t(unknown_resolution));
        archive.WriteU8(option_1);
        archive.WriteU32(direction);
        archive.WriteU8(oscillate);
        archive.WriteU8(option_2);
        archive.WriteU32(option_3);
        archive.WriteF64(rate);
        archive.WriteU8(continuous);
        archive.WriteU8(option_4);
        // The pictures are read again from their files.
        archive.WriteObject(nullptr);
        NoteSavedFile(archive);
        return;
    }

    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    ReadName(archive);
    if (schema >= 5) {
        nonnative_aspect = int32_t(archive.ReadU32());
        unknown_resolution = int32_t(archive.ReadU32());
    } else {
        nonnative_aspect = 1;
        unknown_resolution = 1;
    }
    option_1 = schema >= 2 ? archive.ReadU8() : 1;
    if (schema >= 3) {
        direction = archive.ReadU32();
        oscillate = archive.ReadU8();
        option_2 = archive.ReadU8();
        option_3 = archive.ReadU32();
        // Schema 3 holds the rate as a 32-bit integer, later ones as a double.
        rate = schema == 3 ? double(archive.ReadI32()) : archive.ReadF64();
        continuous = archive.ReadU8();
        option_4 = archive.ReadU8();
    } else {
        option_2 = 1;
        direction = 0;
        oscillate = 0;
        option_3 = 0;
        continuous = 0;
        option_4 = 0;
        // Archives before schema 3 hold no rate, so the clip takes the current format's.
        rate = current_format().rate;
    }
    KOBJ* read = dynamic_cast<KOBJ*>(archive.ReadObject(GLYPH_DESC::StaticSerialClass()));
    if (!read)
        return;
    auto* descriptor = dynamic_cast<CLIP_GLYPH_DESC*>(read);
    // Only a clip's descriptor can hold a clip's pictures.
    if (!descriptor)
        read->ThrowBadInput();
    KPTR<CLIP_GLYPH_DESC> held(descriptor);
    m_glyph_desc = descriptor;
    if (descriptor->IsRegistered() || !(descriptor->Glyph() || descriptor->record_offset > 0))
        return;
    // The source comes first because Matches asks it for the clip. It is a copy taken after the
    // settings are read, so later changes to this shader do not reach the shared descriptor.
    descriptor->SetSource(CloneForCache());
    GLYPH_MANAGER_LOCK lock;
    m_glyph_desc = get_glyph_manager()->FindOrRegister(descriptor);
}

void register_clip_shader_classes()
{
    register_class_CLIP_SHDR();
}
