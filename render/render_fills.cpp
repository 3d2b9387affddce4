/*
 * Holds one slot per fill kind and finds the link that draws a shader. render_fill_kind asks the
 * links in kind order which one claims it, and the number it returns leads back to that link
 * through render_fill_link. An installed link hides the built-in default, which stays ready so
 * that a lookup has something to return. The two picture helpers at the end use none of this
 * state.
 */
#include "render/render_fills.h"

#include "core/kobj.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "pixels/shader.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
// The table is indexed by kind, so its rows must keep the order of RENDER_FILL_KIND.
struct DEFAULT_FILL {
    uint32_t code;
    const char* name;
};
// The class codes of the shaders of each kind, and how the report names them.
constexpr DEFAULT_FILL default_fills[fill_kind_count] = {
    {kclass_code("txrs"), "Texture fills"}, {kclass_code("rmps"), "Ramp fills"},
    {kclass_code("khol"), "Keyhole fills"}, {kclass_code("clip"), "Clip fills"},
    {kclass_code("vid "), "Live video fills"},
};

struct LINKS {
    std::array<RENDER_FILL_LINK, fill_kind_count> defaults{
        RENDER_FILL_LINK(fill_kind_texture, default_fills[0].code), RENDER_FILL_LINK(fill_kind_ramp, default_fills[1].code),
        RENDER_FILL_LINK(fill_kind_keyhole, default_fills[2].code), RENDER_FILL_LINK(fill_kind_clip, default_fills[3].code),
        RENDER_FILL_LINK(fill_kind_video, default_fills[4].code)};
    std::array<RENDER_FILL_LINK*, fill_kind_count> installed{};
};

LINKS& links()
{
    // Made on first use, so a link can be installed even while static objects of other files are
    // being constructed.
    static LINKS all;
    return all;
}
} // namespace

RENDER_FILL_LINK::RENDER_FILL_LINK(int kind, uint32_t class_code) : m_kind(kind), m_class_code(class_code) {}

RENDER_FILL_LINK::~RENDER_FILL_LINK() = default;

bool RENDER_FILL_LINK::Claims(const SHADER* shader) const
{
    return shader && shader->ClassCode() == m_class_code;
}

bool RENDER_FILL_LINK::IsAvailable() const
{
    return false;
}

bool RENDER_FILL_LINK::GetPicture(SHADER*, KGEN_RENDERER*, FILL_PICTURE*)
{
    return false;
}

bool RENDER_FILL_LINK::IsReplaceable(const SHADER*) const
{
    return false;
}

SHADER* RENDER_FILL_LINK::MakeSubstitute(const SHADER*, const DRECT&, int)
{
    return nullptr;
}

bool RENDER_FILL_LINK::SameFill(const SHADER* a, const SHADER* b) const
{
    // Two nulls do not count as the same fill.
    return a && b && (a == b || a->IsEquivalent(b));
}

QString RENDER_FILL_LINK::Name() const
{
    return m_kind >= 0 && m_kind < fill_kind_count ? QString::fromLatin1(default_fills[m_kind].name) : QString();
}

RENDER_FILL_LINK& render_fill_link(int kind)
{
    LINKS& all = links();
    if (kind < 0 || kind >= fill_kind_count)
        kind = fill_kind_texture;
    RENDER_FILL_LINK* installed = all.installed[size_t(kind)];
    return installed ? *installed : all.defaults[size_t(kind)];
}

RENDER_FILL_LINK* set_render_fill_link(int kind, RENDER_FILL_LINK* link)
{
    if (kind < 0 || kind >= fill_kind_count)
        return nullptr;
    // The slot keeps the bare pointer, so a link must stay alive while it is installed. Null
    // brings the default back.
    RENDER_FILL_LINK*& slot = links().installed[size_t(kind)];
    RENDER_FILL_LINK* previous = slot;
    slot = link;
    return previous;
}

int render_fill_kind(const SHADER* shader)
{
    if (!shader)
        return -1;
    for (int kind = 0; kind < fill_kind_count; ++kind)
        if (render_fill_link(kind).Claims(shader))
            return kind;
    return -1;
}

DPOINT texture_picture_origin(const FILL_PICTURE& fill, int32_t picture_width, int32_t picture_height, double W,
                              double H, int32_t Wp, int32_t Hp)
{
    // A picture 960 wide on a raster of 1920 with W = 16 gives pw = 8. Centred, x0 is 4 - 8 = -4;
    // hgroup 0 gives -8 and hgroup 2 gives 0. With no tx, MakeTextureFill turns these into picture
    // columns 480, 0 and 960, the points laid on the anchor.
    const double pw = Wp != 0 ? picture_width * W / Wp : 0.0;
    const double ph = Hp != 0 ? picture_height * H / Hp : 0.0;
    double x0 = pw / 2.0 - W / 2.0;
    if (fill.group != texture_group_page) {
        if (fill.hgroup == 0)
            x0 = -W / 2.0;
        else if (fill.hgroup == 2)
            x0 = pw - W / 2.0;
    }
    double y0 = H / 2.0 - ph / 2.0;
    if (fill.group != texture_group_page) {
        // The lower edge is 3 here, where the horizontal choice uses 2 for the right; a vgroup of
        // 2 stays centred.
        if (fill.vgroup == 0)
            y0 = H / 2.0;
        else if (fill.vgroup == 3)
            y0 = H / 2.0 - ph;
    }
    return DPOINT(W * fill.tx * 0.01 + x0, y0 - H * fill.ty * 0.01);
}

PIXARR* split_picture_to_width(int32_t width, const PIXARR& source)
{
    const int32_t w = render_buffer_side(width);
    const int32_t h = render_buffer_side(source.Height());
    KPTR<FBUF> buffer(new FBUF(w > 0 ? w : 1, w > 0 && h > 0 ? h : 1));
    if (buffer->HasPixels())
        buffer->Fill(0);
    if (w > 0 && h > 0 && buffer->HasPixels()) {
        // An odd column goes to the left: w = 5 over a source 10 wide takes columns 0 to 2 and 8
        // to 9. With w = 24 the whole source stands at both ends, with 4 clear columns between.
        const int32_t left = w / 2 + (w % 2);   // the source's left columns
        const int32_t right = w / 2;            // and its rightmost ones
        std::vector<uint32_t> row(size_t(std::max(source.Width(), 1)));
        for (int32_t y = 0; y < h; ++y) {
            source.DecodeRow(y, 0, source.Width(), row.data());
            uint32_t* out = buffer->Row(y);
            for (int32_t x = 0; x < std::min(left, source.Width()); ++x)
                out[x] = row[size_t(x)];
            for (int32_t k = 0; k < std::min(right, source.Width()); ++k)
                out[w - 1 - k] = row[size_t(source.Width() - 1 - k)];
        }
    }
    VIDEO_RASTER raster = source.Raster();
    auto* picture = new PIXARR(*buffer, &raster);
    picture->SetOrigin(source.OriginX(), source.OriginY());
    // The caller gets a plain pointer, so one that keeps the picture takes its own reference, as
    // MakeTextureFill does with a KPTR.
    picture->AddToTempList();
    return picture;
}
