/*
 * Identifies the glyph of one letter and supplies the details it is built from.
 * make_letter_glyph_desc hands back the descriptor a letter already holds when it still fits, else
 * creates one from the font, the codes, the device matrix and the renderer's settings. Both the
 * constructor and a read in Serialize pack the two codes into the match key, while Matches makes
 * the full comparison. CreateWorkData starts a build by making an LTR_RENDER, which takes over the
 * codes and font and fetches typeface, character, outline and image when they are first needed.
 */
#include "model/ltr_glyph_desc.h"

#include "core/archive_queries.h"
#include "geometry/polydata.h"
#include "model/dnode_render.h"
#include "model/look.h"
#include "platform/archive.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "model/model_registrations.h"

IMPLEMENT_KCLASS(LTR_GLYPH_DESC, DNODE_GLYPH_DESC, 2, "fgd ")

namespace
{
// Shared by Matches and make_letter_glyph_desc, so the quick reuse test and the full comparison
// allow the same difference between transforms.
constexpr double transform_tolerance = 1e-5;

// The letter's build: everything from the descriptor's font and the typeface character of
// the shown code. The character and its outline are held for the build, so a typeface
// clean-up between slices cannot take them away.
class LTR_RENDER : public DNODE_RENDER {
public:
    // The codes and the font are taken once, here; the getters read these members and not the
    // descriptor. GetFont may give null, so each use of m_font below allows for that.
    explicit LTR_RENDER(LTR_GLYPH_DESC* descriptor)
        : DNODE_RENDER(descriptor), m_char_code(descriptor->char_code), m_display_code(descriptor->display_code),
          m_font(descriptor->GetFont())
    {
    }

    const LOOK* GetLook() override
    {
        // Asked at every step: the class is told by its code (a LOOK has no subclasses).
        const KOBJ* look = m_font ? m_font->Look() : nullptr;
        // The exact class code is compared, so a look of another class gives null and the
        // static_cast is reached only after a match.
        return look && look->ClassCode() == LOOK::kclass_LOOK.code ? static_cast<const LOOK*>(look) : nullptr;
    }
    uint16_t GetCharCode() override { return m_char_code; }
    const POLYDATA* GetOutline() override
    {
        // The flag is set before the lookup, so a null outcome is remembered too and a character
        // without an outline is not asked again.
        if (!m_outline_asked) {
            m_outline_asked = true;
            if (TFCHAR* character = GetChar())
                m_outline = character->GetOutline();
        }
        // An outline with no elements is reported as null, so a caller needs to test just the
        // pointer.
        return m_outline && m_outline->Count() > 0 ? m_outline.get() : nullptr;
    }
    bool HasImage() override { return GetImage() != nullptr; }
    const PIXARR* GetImage() override
    {
        if (!m_image_asked) {
            m_image_asked = true;
            TFCHAR* character = GetChar();
            // The cast gives null both for a character without a bitmap and for a bitmap of
            // another class; either way HasImage is false.
            m_image = character ? dynamic_cast<const PIXARR*>(character->bitmap) : nullptr;
        }
        return m_image;
    }
    double GetImageScale() override
    {
        TFCHAR* character = GetChar();
        return character ? character->GetCustomScale() : 1.0;
    }
    int GetFilter() override { return m_font ? m_font->filter : DNODE_RENDER::GetFilter(); }
    int GetFilterType() override { return m_font ? m_font->filter_type : DNODE_RENDER::GetFilterType(); }
    int GetFilterScale() override { return m_font ? m_font->filter_scale : DNODE_RENDER::GetFilterScale(); }
    double GetScaleFactor() override { return m_font ? m_font->GetTypefaceScale() : 1.0; }
    double GetAscent() override { return GetTypeface() ? GetTypeface()->ascent : DNODE_RENDER::GetAscent(); }
    double GetDescent() override
    {
        // Tested ahead of the typeface, so a font with small capitals has descent 0 whatever its
        // typeface says, even when no typeface is found.
        if (m_font && m_font->small_caps)
            return 0.0;
        return GetTypeface() ? GetTypeface()->descent : DNODE_RENDER::GetDescent();
    }
    double GetCapHeight() override
    {
        return GetTypeface() ? GetTypeface()->cap_height : DNODE_RENDER::GetCapHeight();
    }
    double GetUnderlineThickness() override
    {
        return GetTypeface() ? GetTypeface()->underline_size : DNODE_RENDER::GetUnderlineThickness();
    }
    double GetUnderlinePosition() override
    {
        return GetTypeface() ? GetTypeface()->underline_position : DNODE_RENDER::GetUnderlinePosition();
    }
    double GetAdvance() override
    {
        TFCHAR* character = GetChar();
        return character ? character->GetWidth() : 0.0;
    }

private:
    TYPEFACE* GetTypeface()
    {
        // Unlike the character and the outline, a missing typeface has no asked flag: while it is
        // null, each call tries the font again.
        if (!m_typeface && m_font)
            m_typeface = m_font->Typeface();
        return m_typeface.get();
    }
    // The character of the shown code, its small-capital form for a lower-case letter of
    // a font with small capitals.
    TFCHAR* GetChar()
    {
        if (!m_char_asked) {
            m_char_asked = true;
            if (TYPEFACE* typeface = GetTypeface()) {
                // The typed code picks the variant and the shown code picks the character. With
                // small capitals on, a typed 'a' asks for variant 1 and a typed 'A' for variant 0.
                // m_font is not null here, since a typeface can come only from it.
                const int variant = m_font->small_caps && is_lower_char(m_char_code) ? 1 : 0;
                m_char = typeface->GetChar(m_display_code, variant);
            }
        }
        return m_char.get();
    }

    uint16_t m_char_code;
    uint16_t m_display_code;
    KPTR<FONT> m_font;
    KPTR<TYPEFACE> m_typeface;
    KPTR<TFCHAR> m_char;
    KPTR<POLYDATA> m_outline;
    bool m_char_asked = false;
    bool m_outline_asked = false;
    bool m_image_asked = false;
    const PIXARR* m_image = nullptr;   // held by m_char
};
} // namespace

LTR_GLYPH_DESC::LTR_GLYPH_DESC() : DNODE_GLYPH_DESC(&kclass_LTR_GLYPH_DESC) {}

LTR_GLYPH_DESC::LTR_GLYPH_DESC(FONT* font, uint16_t char_code_, uint16_t display_code_, const DMATRIX& transform_,
                               const VIDEO_RASTER& raster_, int32_t quality_)
    : DNODE_GLYPH_DESC(&kclass_LTR_GLYPH_DESC, font ? font->GetGlyphMemory() : nullptr, transform_, raster_,
                       quality_),
      char_code(char_code_), display_code(display_code_)
{
    // Done in the body because the key needs both codes, which are set after the base constructor
    // has run.
    UpdateMatchKey();
}

void LTR_GLYPH_DESC::UpdateMatchKey()
{
    // The typed code fills the high half and the shown code the low half: 0x0061 and 0x0041 give
    // 0x00610041. Different pairs therefore give different keys, but font and transform are not
    // part of it.
    SetMatchKey(uint32_t(char_code) << 16 | display_code);
}

FONT* LTR_GLYPH_DESC::GetFont() const
{
    return dynamic_cast<FONT*>(SourceOwner());
}

bool LTR_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    // Null and descriptors of other classes both fail this cast and so do not match.
    const auto* o = dynamic_cast<const LTR_GLYPH_DESC*>(other);
    return o && GLYPH_DESC::Matches(other) && char_code == o->char_code && display_code == o->display_code &&
           transform.EqualsWithin(o->transform, transform_tolerance);
}

void LTR_GLYPH_DESC::CreateWorkData()
{
    m_work = std::make_unique<LTR_RENDER>(this);
}

void LTR_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    DNODE_GLYPH_DESC::Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteU16(char_code);
        archive.WriteU16(display_code);
        archive.WriteObject(GetFont());
        return;
    }
    // Older records hold a string and four bytes ahead of the codes. They are read and dropped,
    // since otherwise the codes would be taken from the wrong place in the stream.
    if (schema < 2) {
        (void)archive.ReadString();
        uint8_t legacy[4];
        archive.ReadBytes(legacy, sizeof legacy);
    }
    char_code = archive.ReadU16();
    display_code = archive.ReadU16();
    // Follows the codes directly, before the early return for a missing font, so the key agrees
    // with the codes in that case too.
    UpdateMatchKey();
    KPTR<FONT> font(static_cast<FONT*>(archive.ReadObject(FONT::StaticSerialClass())));
    if (!font)
        return;
    // A registered descriptor keeps the source it has; the font just read then serves only for the
    // typeface check below.
    if (!IsRegistered())
        SetSource(font->GetGlyphMemory());
    // A glyph stored for a typeface this machine does not have, or for a custom one, is
    // built here instead of being read back.
    const TYPEFACE* typeface = find_typeface(font->typeface_name, font->bold != 0, font->italic != 0);
    if (!typeface || typeface->substituted || typeface->custom) {
        path.clear();
        record_offset = 0;
    }
}

GLYPH_DESC* make_letter_glyph_desc(FONT* font, uint16_t char_code, uint16_t display_code, const DMATRIX& device,
                                   KGEN_RENDERER* renderer, KOBJ* present)
{
    if (!font || !renderer)
        return nullptr;
    const VIDEO_RASTER& raster = renderer->GetRaster();
    // A null present fails the cast and leads to a new descriptor. The source owner is checked for
    // null before it is compared, and the same font object is accepted without asking IsSimilar.
    // The result can be present itself, so the caller must not take it for a fresh object.
    if (auto* same = dynamic_cast<LTR_GLYPH_DESC*>(present);
        same && same->GetState() == 0 && same->char_code == char_code && same->display_code == display_code &&
        same->raster.Matches(raster) && same->quality == renderer->Quality() &&
        same->transform.EqualsWithin(device, transform_tolerance) && same->SourceOwner() &&
        (same->SourceOwner() == font || font->IsSimilar(same->SourceOwner())))
        return same;
    return new LTR_GLYPH_DESC(font, char_code, display_code, device, raster, renderer->Quality());
}

void register_ltr_glyph_desc_classes()
{
    register_class_LTR_GLYPH_DESC();
}
