/*
 * Builds the outline, box and width of single typeface characters, the first two in units of 2048
 * to the em and the width in ems, and archives them. A character made for a typeface gets its
 * shape in its constructor, from the font face or by tracing a bitmap, and SetOrigin can later
 * shift that shape. GetWidth, GetBox and GetOutline scale the stored values for a custom typeface,
 * using the reference height that tracing left in the typeface. A small descriptor class remembers
 * where its offset was written in the file, so the number can be overwritten later.
 */
#include "render/tfchar.h"

#include "core/archive_queries.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/font_lookup.h"
#include "render/char_class.h"
#include "render/curve_tracer.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "geometry/polydata.h"
#include "render/typeface.h"
#include "pixels/video_raster.h"
#include "render/render_registrations.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(TFCHAR, KOBJ, 1, "tfch")
IMPLEMENT_KCLASS(TFC_DESC, KOBJ, 1, "tfcd")

POLYDATA* typeface_parse_outline(const uint8_t* bytes, size_t size);   // typeface.cpp

namespace
{
const SERIAL_CLASS* bitmap_class()
{
    // The pixel array class registers itself when it is linked in; until then any K
    // object is taken and checked by its own reader.
    const SERIAL_CLASS* record = serial_class_find("PIXARR");
    return record ? record : SERIAL_CLASS_OF(KOBJ);
}

// Text control codes keep no glyph; U+E005..U+E008 draw as the tatweel.
char16_t glyph_code_of(char16_t code)
{
    if (code >= 0xE005 && code <= 0xE008)
        return 0x0640;
    return code;
}
} // namespace

TFCHAR::TFCHAR() : KOBJ(&kclass_TFCHAR) {}

// Without a typeface the character keeps an empty outline, since InitFromFont dereferences the
// typeface and must not run.
TFCHAR::TFCHAR(TYPEFACE* owner, char16_t c, int v) : KOBJ(&kclass_TFCHAR), code(c), typeface(owner), variant(v)
{
    outline = new POLYDATA;
    if (typeface) {
        typeface->AddChar(this);
        InitFromFont();
    }
}

// The glyph code is set here because the bitmap path, unlike InitFromFont, never derives it. The
// picture has to be in place before InitFromBitmap, which traces it.
TFCHAR::TFCHAR(TYPEFACE* owner, char16_t c, int v, PIXARR* picture, int threshold)
    : KOBJ(&kclass_TFCHAR), code(c), glyph_code(glyph_code_of(c)), typeface(owner), variant(v)
{
    outline = new POLYDATA;
    if (picture)
        KOBJ::SetPtr(bitmap, picture);
    if (typeface)
        typeface->AddChar(this);
    InitFromBitmap(threshold);
}

// The bitmap is a raw pointer managed through SetPtr and UnsetPtr, so it has to be let go by hand,
// unlike the outline in its KPTR.
TFCHAR::~TFCHAR()
{
    if (bitmap)
        KOBJ::UnsetPtr(&bitmap);
}

// The lock is held to the end of the method, so the face is fetched, measured and read for its
// outline under it. When no outline can be parsed, the empty one from the constructor and the
// untouched box remain.
void TFCHAR::InitFromFont()
{
    TYPEFACE_LOCK lock(typeface);
    glyph_code = glyph_code_of(code);
    font_lookup::FONT_FACE* face = typeface->Face();
    int32_t advance = 0;
    if (glyph_code == 0xFFFF || !face || !face->Advance(glyph_code, &advance)) {
        width = 0.0;
    } else {
        // An advance of 1024 gives a width of 0.5 em. A glyph the face knows but gives no positive
        // advance gets a quarter em, while a glyph it lacks has width 0.
        width = advance / 2048.0;
        if (width <= 0.0)
            width = 0.25;
    }
    if (face && !is_control_code(code)) {
        const std::vector<uint8_t> native = face->NativeOutline(glyph_code);
        POLYDATA* parsed = native.empty() ? nullptr : typeface_parse_outline(native.data(), native.size());
        if (parsed) {
            outline = parsed;
            // A nonzero variant shrinks the capital to the x-height: with x_height 1000 and
            // cap_height 1500, a width of 0.6 becomes 0.4. The box is measured afterwards, so it
            // matches the scaled outline.
            if (variant != 0 && typeface->cap_height > 0.0) {
                const double f = typeface->x_height / typeface->cap_height;
                outline->Scale(f);
                width *= f;
            }
            box = outline->GetBounds(true);
            origin_x = origin_y = 0.0;
        }
    }
}

// Turns the bitmap into an outline whose zero point is the picture's origin. An absent or empty
// picture skips the tracer and takes the rectangle path, so the outline is set either way.
void TFCHAR::TraceBitmap(int threshold)
{
    auto* picture = dynamic_cast<PIXARR*>(bitmap);
    const int32_t w = picture ? picture->Width() : 0, h = picture ? picture->Height() : 0;
    // A pixel is a pixel of the raster the picture was placed in (the bitmap's own size
    // when it names none), so a character keeps the size it had on the screen.
    int32_t raster_w = w, raster_h = h;
    if (picture && picture->Raster().Width() > 0 && picture->Raster().Height() > 0) {
        raster_w = picture->Raster().Width();
        raster_h = picture->Raster().Height();
    }
    CURVE_TRACER tracer = CURVE_TRACER::ForCharacters();
    tracer.SetRaster(raster_w, raster_h);
    const INT_RECT frame(0, 0, w, h);
    KPTR<POLYDATA> traced;
    if (w > 0 && h > 0) {
        KPTR<FBUF> buffer = picture->ToFbuf();
        if (buffer && buffer->HasPixels())
            traced = tracer.Trace(*buffer, raster_w, raster_h, &frame, threshold);
    }
    trace_error = tracer.Error();
    // Nothing at the threshold (or a failed trace) leaves the bitmap's box.
    if (!traced)
        traced = tracer.RectToOutline(frame);
    // Picture rows count downwards, so without a picture the origin falls on the bottom left
    // corner of the frame, pixel (0, h). The offset below moves that point to (0, 0) of the
    // outline.
    const DPOINT origin = picture ? tracer.PixelToWorld(picture->OriginX(), picture->OriginY(), false)
                                  : tracer.PixelToWorld(0, h, false);
    traced->Offset(-tracer.WorldToOutline(origin.x), -tracer.WorldToOutline(origin.y));
    outline = traced;
}

void TFCHAR::InitFromBitmap(int threshold)
{
    TraceBitmap(threshold);
    box = outline->GetBounds(true);
    // The width comes from the traced shape, not from the bitmap: a box 1024 units wide gives 0.5
    // em, and blank columns around the shape add nothing.
    width = (box.right - box.left) / 2048.0;
    origin_x = origin_y = 0.0;
    // The first character traced sets the typeface's em: its box is one em high.
    if (typeface && typeface->reference_height == 0.0)
        typeface->reference_height = std::abs(box.top - box.bottom) / 2048.0 / 6.0;
}

void TFCHAR::SetOrigin(double x, double y)
{
    SetOrigin(x, y, current_raster());
}

// Moves the origin to (x, y), in ems, for both the bitmap and the outline. The old origin is saved
// first because the outline already includes it and may only be shifted by the difference.
void TFCHAR::SetOrigin(double x, double y, const VIDEO_RASTER& raster)
{
    const double old_x = origin_x, old_y = origin_y;
    origin_x = x;
    origin_y = y;
    if (auto* picture = dynamic_cast<PIXARR*>(bitmap)) {
        double aspect = raster.aspect;
        // The negated test also catches a NaN aspect; the fallback is the aspect of square pixels,
        // or 1 for a raster without height.
        if (!(aspect > 0.0))
            aspect = raster.Height() > 0 ? double(raster.Width()) / raster.Height() : 1.0;
        // A raster counts as six units high: at 1920 by 1080 with aspect 16/9 both directions give
        // 180 pixels per unit. The y is measured up from the bottom of the picture, so y = 0.5 in
        // a picture 200 pixels high lands on row 110.
        picture->SetOrigin(int32_t(std::trunc(raster.Width() / (aspect * 6.0) * x)),
                           picture->Height() - int32_t(std::trunc(raster.Height() / 6.0 * y)));
    }
    if (!outline)
        return;
    // The outline may be shared, so it is made private before the shift; otherwise other holders
    // would see their shape move.
    outline.CopyOnWrite();
    // The clamp comes before the conversion because a double outside the int32_t range has no
    // defined result. The limits are symmetric.
    const auto units = [](double em) {
        return int32_t(std::clamp(std::trunc(em * 2048.0), -2147483647.0, 2147483647.0));
    };
    // The shape moves against the origin: raising x from 0 to 0.5 shifts the outline 1024 units to
    // the left. The box is measured again afterwards, while the width stays as it was.
    outline->Offset(units(-(x - old_x)), units(-(y - old_y)));
    box = outline->GetBounds(true);
}

// Brings the typeface's reference character to one em: if its box was 4096 units high,
// reference_height is 4096 / 2048 / 6 = 1/3 and the scale is 0.5. An unset height gives 1 instead
// of a division by zero.
double TFCHAR::GetCustomScale() const
{
    if (!typeface || !typeface->custom || typeface->reference_height <= 0.0)
        return 1.0;
    return 1.0 / (6.0 * typeface->reference_height);
}

double TFCHAR::GetWidth() const
{
    return typeface && typeface->custom ? width * GetCustomScale() : width;
}

// The stored box stays unscaled, so repeated calls do not compound the scale. Right and bottom get
// one unit more after truncation to cover the lost fraction: at scale 0.5 a right edge of 1001
// becomes 500 + 1 = 501.
INT_RECT TFCHAR::GetBox()
{
    if (!typeface || !typeface->custom)
        return box;
    const double s = GetCustomScale();
    scaled_box = INT_RECT(int32_t(std::trunc(box.left * s)), int32_t(std::trunc(box.top * s)),
                          int32_t(std::trunc(box.right * s)) + 1, int32_t(std::trunc(box.bottom * s)) + 1);
    return scaled_box;
}

// For a custom typeface each call makes a fresh scaled copy, held by scaled_outline until the next
// call replaces it. A caller that needs it longer must hold its own reference.
POLYDATA* TFCHAR::GetOutline()
{
    if (!typeface || !typeface->custom || !outline)
        return outline.get();
    auto* copy = new POLYDATA(*outline);
    copy->Scale(GetCustomScale());
    scaled_outline = copy;
    return copy;
}

// Both branches must keep the same field order. The typeface and variant are not stored, so a
// character read back needs its typeface set elsewhere before custom scaling applies.
void TFCHAR::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, archive_schema);
    if (archive.IsStoring()) {
        archive.WriteString(name);
        archive.WriteI32(box.left);
        archive.WriteI32(box.top);
        archive.WriteI32(box.right);
        archive.WriteI32(box.bottom);
        outline.Serialize(archive);
        KOBJ::SerializePtr(bitmap, archive, bitmap_class());
        archive.WriteU16(code);
        archive.WriteF64(width);
        archive.WriteF64(origin_x);
        archive.WriteF64(origin_y);
        return;
    }
    name = archive.ReadString();
    box.left = archive.ReadI32();
    box.top = archive.ReadI32();
    box.right = archive.ReadI32();
    box.bottom = archive.ReadI32();
    outline.Serialize(archive);
    KOBJ::SerializePtr(bitmap, archive, bitmap_class());
    code = archive.ReadU16();
    width = archive.ReadF64();
    origin_x = archive.ReadF64();
    origin_y = archive.ReadF64();
    // The glyph code is not in the archive; it is derived again from the code just read.
    glyph_code = glyph_code_of(code);
}

TFC_DESC::TFC_DESC() : KOBJ(&kclass_TFC_DESC) {}
TFC_DESC::TFC_DESC(char16_t c) : KOBJ(&kclass_TFC_DESC), code(c) {}

// The file position has to be taken after the code and before the offset is written, since
// PatchOffset later overwrites the four bytes at that place.
void TFC_DESC::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        archive.WriteU16(code);
        // The archive writes straight through, so the file position is exact here.
        offset_position = archive.File() ? uint32_t(archive.File()->Position()) : 0;
        archive.WriteU32(offset);
        return;
    }
    code = archive.ReadU16();
    offset = archive.ReadU32();
}

// Needs an earlier store that recorded the position. It writes the current offset lowest byte
// first, 0x1234 as 34 12 00 00, then returns the file to where it stood so that writing can go on.
// When the four bytes would not lie inside the file, nothing is written and the result is false.
bool TFC_DESC::PatchOffset(BYTE_FILE& file) const
{
    const int64_t end = file.Position();
    if (int64_t(offset_position) + 4 > file.Length())
        return false;
    file.Seek(offset_position);
    const uint8_t bytes[4] = {uint8_t(offset), uint8_t(offset >> 8), uint8_t(offset >> 16), uint8_t(offset >> 24)};
    file.Write(bytes, 4);
    file.Seek(end);
    return true;
}

void register_tfchar_classes()
{
    register_class_TFCHAR();
    register_class_TFC_DESC();
}
