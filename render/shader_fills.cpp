#include "render/shader_fills.h"

#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "render/render_fills.h"

#include <algorithm>
#include <array>

namespace
{
class RAMP_FILL : public RENDER_FILL_LINK {
public:
    RAMP_FILL() : RENDER_FILL_LINK(fill_kind_ramp, kclass_code("rmps")) {}

    bool IsAvailable() const override { return true; }

    bool GetPicture(SHADER* shader, KGEN_RENDERER* renderer, FILL_PICTURE* out) override
    {
        auto* ramp = dynamic_cast<RAMP*>(shader);
        if (!ramp || !renderer || !out)
            return false;
        PIXARR* picture = ramp->GetImage(renderer);
        if (!picture)
            return false;
        out->picture = picture;
        out->opacity = ramp->opacity;
        out->group = ramp->group;
        // The ramp's own place: equal ramps over equal areas elsewhere share the pixels.
        const IPOINT origin = ramp->PixelOrigin();
        const auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        out->position = IPOINT(fit(int64_t(origin.x) + picture->OriginX()), fit(int64_t(origin.y) + picture->OriginY()));
        return true;
    }

    // One fill for a group of letters: equivalent ramps over one area (a word's, a row's,
    // the page's); letter ramps of equal values each have their own.
    bool SameFill(const SHADER* a, const SHADER* b) const override
    {
        const auto* x = dynamic_cast<const RAMP*>(a);
        const auto* y = dynamic_cast<const RAMP*>(b);
        if (!x || !y || !(x == y || x->IsEquivalent(y)))
            return false;
        return x->IsPlaced() == y->IsPlaced() && x->CornerQuad() == y->CornerQuad();
    }
};

// Shaders without pictures that this program draws as the renderer's rules say: a
// keyhole cut, a live-video detail in black.
class LIVE_FILL : public RENDER_FILL_LINK {
public:
    LIVE_FILL(int kind, uint32_t code) : RENDER_FILL_LINK(kind, code) {}
    bool IsAvailable() const override { return true; }
};

struct INSTALLED {
    bool done = false;
    std::array<RENDER_FILL_LINK*, 3> previous{};
};
INSTALLED g_installed;
RAMP_FILL g_ramp_fill;
LIVE_FILL g_keyhole_fill(fill_kind_keyhole, kclass_code("khol"));
LIVE_FILL g_video_fill(fill_kind_video, kclass_code("vid "));
} // namespace

void install_shader_fills()
{
    if (g_installed.done)
        return;
    g_installed.done = true;
    g_installed.previous[0] = set_render_fill_link(fill_kind_ramp, &g_ramp_fill);
    g_installed.previous[1] = set_render_fill_link(fill_kind_keyhole, &g_keyhole_fill);
    g_installed.previous[2] = set_render_fill_link(fill_kind_video, &g_video_fill);
}

void remove_shader_fills()
{
    if (!g_installed.done)
        return;
    set_render_fill_link(fill_kind_video, g_installed.previous[2]);
    set_render_fill_link(fill_kind_keyhole, g_installed.previous[1]);
    set_render_fill_link(fill_kind_ramp, g_installed.previous[0]);
    g_installed = INSTALLED();
}
