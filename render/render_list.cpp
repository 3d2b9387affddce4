// The compositing half of a render pass: the render items of the nodes that met the pass,
// sorted back to front and composited band by band into the target over the background.
// What one node adds to the list is the title model's (model/node_render_items.h).
#include "core/fstring.h"
#include "core/geometry.h"
#include "pixels/abuf.h"
#include "render/band_workers.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_fills.h"
#include "render/render_title_access.h"
#include "shell/checkpoint.h"

#include <algorithm>
#include <cmath>

namespace
{
inline uint32_t alpha_of(uint32_t colour)
{
    return colour >> 24;
}

bool shaped()
{
    return color_shaped_video();
}

// A band of items drawn together holds this many bytes of the target's rows at least: their
// pictures are read by turns, a band's rows of each at a time, and short runs of each cost
// more in waiting for memory than the band's rows cost in room (they stay in the
// second-level cache with the pictures' rows read into them). An item alone keeps the band
// its size gives.
constexpr int64_t least_stacked_band_bytes = 64 << 10;

// Two items change places. Their references change slots, never counts: sorting takes no
// lock per move, as copying references would.
void swap_items(RENDER_ITEM& a, RENDER_ITEM& b)
{
    static_assert(sizeof(RENDER_ITEM) == 88, "every member of RENDER_ITEM is swapped here");
    std::swap(a.picture.Slot(), b.picture.Slot());
    std::swap(a.colour, b.colour);
    std::swap(a.x, b.x);
    std::swap(a.y, b.y);
    std::swap(a.depth, b.depth);
    std::swap(a.texture.Slot(), b.texture.Slot());
    std::swap(a.ramp.Slot(), b.ramp.Slot());
    std::swap(a.keyhole.Slot(), b.keyhole.Slot());
    std::swap(a.clip.Slot(), b.clip.Slot());
    std::swap(a.video.Slot(), b.video.Slot());
    std::swap(a.order, b.order);
    std::swap(a.detail_kind, b.detail_kind);
    std::swap(a.spans_letters, b.spans_letters);
    std::swap(a.spans, b.spans);
    std::swap(a.opacity, b.opacity);
    std::swap(a.keyhole_layer, b.keyhole_layer);
    std::swap(a.associated, b.associated);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Collection and sorting

int KGEN_RENDERER::BuildRenderList()
{
    ClearRenderList();
    if (m_mode == mode_background || !m_document)
        return 0;
    // One walk: the array keeps its room from pass to pass (ClearRenderList keeps it), so it
    // grows only when a pass holds more items than any before it. A walk that only counts
    // would cost as much as the walk that collects: every node works out its items for it.
    m_items.resize(1);
    m_first_item = m_items_end = 1;
    SortPassNodes();
    CollectRenderItems();
    // Sorted as places, then moved there by swaps along the cycles of the order. The order
    // is total (the collection order breaks every tie), as a sort of the items would be.
    std::vector<uint32_t> order(m_items_end - m_first_item);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint32_t(m_first_item + i);
    const double epsilon = get_epsilon();
    std::sort(order.begin(), order.end(),
              [this, epsilon](uint32_t a, uint32_t b) { return CompareItems(m_items[a], m_items[b], epsilon) < 0; });
    std::vector<bool> placed(order.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        // The item for place j comes from order[j]; what was at place i travels along.
        for (size_t j = i; !placed[j];) {
            placed[j] = true;
            const size_t from = order[j] - m_first_item;
            if (from == i)
                break;
            swap_items(m_items[m_first_item + j], m_items[m_first_item + from]);
            j = from;
        }
    }
    m_next_item = m_first_item;
    m_group_start = m_group_end = m_single_item = m_single_end = no_item;
    m_group_direct = false;
    return ItemCount();
}

void KGEN_RENDERER::CollectRenderItems()
{
    m_layer_counter = 0;
    render_title_access().CollectRenderItems(*this);
}

int KGEN_RENDERER::CompareItems(const RENDER_ITEM& a, const RENDER_ITEM& b, double epsilon)
{
    // As is_zero_1e16 tests it.
    if (const double step = a.depth - b.depth; !(step >= -epsilon && step <= epsilon))
        return a.depth > b.depth ? -1 : 1;
    if (alpha_of(a.colour) != alpha_of(b.colour))
        return alpha_of(a.colour) < alpha_of(b.colour) ? -1 : 1;
    if (a.order != b.order)
        return a.order > b.order ? -1 : 1;
    return 0;
}

void KGEN_RENDERER::AddRenderItem(PIXARR* picture, double depth, const IPOINT& position, int opacity, SHADER* shader,
                                  const DETAIL* detail, bool keyhole_layer, bool shaded_shape, bool associated,
                                  KOBJ* node)
{
    if (!picture)
        return;
    if (m_items_end >= m_items.size())
        m_items.emplace_back();
    RENDER_ITEM& item = m_items[m_items_end];
    item = RENDER_ITEM();
    item.picture = picture;
    item.x = position.x;
    item.y = position.y;
    item.depth = depth;
    item.order = int32_t(m_items_end - m_first_item);
    item.opacity = uint8_t(std::clamp(opacity, 0, 100) * 255 / 100);
    const auto* colour = dynamic_cast<const KCOLOR*>(shader);
    if (picture->Kind() == PIXARR::kind_rgba) {
        item.colour = RGBA::Black.Word();
        if (colour)
            item.opacity = colour->Pixel().alpha;
    } else if (colour) {
        item.colour = colour->Pixel().Word();
    } else if (const int kind = render_fill_kind(shader); kind >= 0) {
        RENDER_FILL_LINK& link = render_fill_link(kind);
        FILL_PICTURE fill;
        switch (kind) {
        case fill_kind_texture:
            if (!quick) {
                if (link.GetPicture(shader, this, &fill) && fill.picture) {
                    item.texture = shader;
                } else if (link.IsReplaceable(shader) && shaded_shape && node) {
                    KPTR<SHADER> substitute(
                        link.MakeSubstitute(shader, render_title_access().DrawnBounds(node, detail), texture_group_letter));
                    if (substitute && link.GetPicture(substitute.get(), this, &fill) && fill.picture)
                        item.texture = substitute.get();
                }
            }
            break;
        case fill_kind_ramp:
            if (link.GetPicture(shader, this, &fill) && fill.picture)
                item.ramp = shader;
            break;
        case fill_kind_keyhole: item.keyhole = shader; break;
        case fill_kind_clip:
            if (link.GetPicture(shader, this, &fill) && fill.picture)
                item.clip = shader;
            break;
        case fill_kind_video: item.video = shader; break;
        default: break;
        }
        if (!(kind == fill_kind_texture && quick))
            ReportFillUnavailable(kind);
        item.colour = RGBA::Black.Word();
    }
    item.keyhole_layer = keyhole_layer;
    item.associated = associated;
    item.detail_kind = detail ? detail->ClassCode() : 0;
    item.spans_letters = detail ? detail->spans_letters : 0;
    item.spans = item.spans_letters != 0;
    ++m_items_end;
}

void KGEN_RENDERER::ClearRenderList()
{
    m_items.clear();
    m_first_item = m_items_end = m_next_item = 1;
    m_group_start = m_group_end = m_single_item = m_single_end = no_item;
    m_band_rect = INT_RECT();
    m_band_height = 0;
}

const RENDER_ITEM* KGEN_RENDERER::Item(int index) const
{
    const size_t at = m_first_item + size_t(std::max(index, 0));
    return index >= 0 && at < m_items_end ? &m_items[at] : nullptr;
}

// ---------------------------------------------------------------------------------------
// Bands

INT_RECT KGEN_RENDERER::GetItemRect(const RENDER_ITEM& item) const
{
    if (!item.picture)
        return INT_RECT();
    const int64_t left = int64_t(item.x) - item.picture->OriginX();
    const int64_t top = int64_t(item.y) - item.picture->OriginY();
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return INT_RECT(fit(left), fit(top), fit(left + item.picture->Width()), fit(top + item.picture->Height()));
}

INT_RECT KGEN_RENDERER::NextBand()
{
    INT_RECT band = m_band_rect;
    if (band.IsEmpty())
        return INT_RECT();
    band.bottom = int32_t(std::min<int64_t>(int64_t(band.top) + std::max(m_band_height, 1), band.bottom));
    m_band_rect.top = band.bottom;
    return band;
}

void KGEN_RENDERER::SetBandHeight()
{
    const int64_t width = m_band_rect.Width();
    const int64_t height = m_band_rect.Height();
    if (width <= 0 || height <= 0) {
        m_band_height = 0;
        return;
    }
    // Items drawn together share a band: it covers at most the band's pixels in all.
    const int64_t stacked = m_single_item != no_item ? int64_t(m_single_end - m_single_item) : 1;
    if (width * height * stacked <= band_pixels ||
        (no_yield && render_environment().playing && render_environment().playing()))
        m_band_height = int32_t(height);
    else if (stacked == 1)
        m_band_height = int32_t(band_pixels / (width * stacked) + 1);
    else
        m_band_height = int32_t(std::min<int64_t>(
            std::max<int64_t>(band_pixels / (width * stacked) + 1, least_stacked_band_bytes / (width * 4)), height));
}

int KGEN_RENDERER::CompositeRenderBand()
{
    if (m_items.empty()) {
        ClearRenderList();
        return 0;
    }
    const INT_RECT band = NextBand();
    const bool band_done = m_band_rect.top >= m_band_rect.bottom;

    if (m_single_item != no_item) {
        if (m_whole_pass && worker_threads > 1 && !band_done && StackSharesBands()) {
            // A pass run to its end: every band of the stacked items at once, shared among
            // the threads (each band's rows are its own).
            std::vector<INT_RECT> bands{band};
            while (m_band_rect.top < m_band_rect.bottom)
                bands.push_back(NextBand());
            run_band_pieces(bands.size(), worker_threads, [this, &bands](size_t b) {
                for (size_t i = m_single_item; i < m_single_end; ++i)
                    DrawItemBand(m_items[i], bands[b]);
            });
            m_single_item = m_single_end = no_item;
            return 1;
        }
        for (size_t i = m_single_item; i < m_single_end; ++i)
            DrawItemBand(m_items[i], band);
        if (band_done)
            m_single_item = m_single_end = no_item;
        return 1;
    }
    if (m_group_start != no_item && m_group_start < m_group_end) {
        AccumulateBand(m_items[m_group_start], band);
        if (band_done) {
            ++m_group_start;
            if (m_group_start < m_group_end) {
                m_band_rect = GetItemRect(m_items[m_group_start]);
                m_band_rect.IntersectWith(m_group_rect);
            } else {
                m_band_rect = m_group_rect;
            }
            SetBandHeight();
        }
        return 1;
    }
    if (m_group_start != no_item) {
        PaintGroupBand(band);
        if (band_done) {
            m_group_start = m_group_end = no_item;
            m_group_direct = false;
        }
        return 1;
    }
    if (const size_t last = FindGroupEnd(); last != no_item) {
        const size_t first = m_next_item;
        m_next_item = last + 1;
        if (PrepareGroup(first, last)) {
            m_group_start = first;
            m_group_end = last + 1;
            m_band_rect = GetItemRect(m_items[first]);
            m_band_rect.IntersectWith(m_group_rect);
            SetBandHeight();
        }
        return 1;
    }
    if (m_next_item < m_items_end) {
        // Items that each stand alone and follow each other are drawn band by band
        // together, in their order: the same pixels as one after the other, while a band
        // of the target stays in the caches for all of them.
        m_single_item = m_next_item++;
        m_band_rect = GetItemRect(m_items[m_single_item]);
        while (m_next_item < m_items_end && m_next_item - m_single_item < max_stacked_items &&
               StandsAlone(m_items[m_next_item]))
            m_band_rect.UnionWith(GetItemRect(m_items[m_next_item++]));
        m_single_end = m_next_item;
        m_band_rect.IntersectWith(m_pass_dirty);
        if (m_band_rect.IsEmpty())
            m_single_item = m_single_end = no_item;
        else
            SetBandHeight();
        return 1;
    }
    ClearRenderList();
    return 0;
}

void KGEN_RENDERER::CompositeRenderList()
{
    const bool was_whole = std::exchange(m_whole_pass, true);
    try {
        while (CompositeRenderBand() != 0) {
        }
    } catch (...) {
        m_whole_pass = was_whole;
        throw;
    }
    m_whole_pass = was_whole;
}

bool KGEN_RENDERER::StackSharesBands() const
{
    // Drawn while an effect is performed asks the program, which only its own thread may.
    for (size_t i = m_single_item; i < m_single_end; ++i)
        if (m_items[i].associated)
            return false;
    return true;
}

bool KGEN_RENDERER::StandsAlone(const RENDER_ITEM& item) const
{
    if (item.keyhole || (item.keyhole_layer && !draw_keyholes) || item.associated)
        return true;
    // An opaque plain colour gains nothing from grouping.
    if (!item.texture && !item.ramp && !item.clip && alpha_of(item.colour) == 255 && item.spans_letters == 0)
        return true;
    return !item.picture || item.picture->Kind() == PIXARR::kind_rgba;
}

size_t KGEN_RENDERER::FindGroupEnd()
{
    size_t last = no_item;
    for (size_t i = m_next_item; i < m_items_end; ++i) {
        const RENDER_ITEM& item = m_items[i];
        if (StandsAlone(item))
            break;
        if (i > m_next_item) {
            const RENDER_ITEM& first = m_items[m_next_item];
            if (!is_zero_1e16(item.depth - first.depth) || item.detail_kind != first.detail_kind)
                break;
            if (item.texture) {
                if (!first.texture || !render_fill_link(fill_kind_texture).SameFill(item.texture.get(), first.texture.get()))
                    break;
            } else if (item.ramp) {
                if (!first.ramp || !render_fill_link(fill_kind_ramp).SameFill(item.ramp.get(), first.ramp.get()))
                    break;
            } else if (first.texture || first.ramp || first.clip ||
                       (item.colour & 0x00FFFFFFu) != (first.colour & 0x00FFFFFFu)) {
                break;
            }
        }
        last = i;
    }
    return last;
}

bool KGEN_RENDERER::PrepareGroup(size_t first, size_t last)
{
    if (m_alpha && !m_coverage_rect.IsEmpty())
        m_alpha->Fill(0, &m_coverage_rect);
    m_coverage_rect = INT_RECT();
    m_group_rect = INT_RECT();
    for (size_t i = first; i <= last; ++i)
        m_group_rect.UnionWith(GetItemRect(m_items[i]));
    m_group_rect.IntersectWith(m_pass_dirty);
    if (m_group_rect.IsEmpty() || !m_alpha || !m_alpha->HasPixels())
        return false;
    RENDER_ITEM& scratch = m_items[0];
    const RENDER_ITEM& fill = m_items[last];
    m_group_direct = first == last && !fill.texture && !fill.ramp && !fill.clip && fill.picture &&
                     fill.picture->Kind() == PIXARR::kind_coverage;
    if (fill.texture || fill.ramp || fill.clip) {
        if (!(fill.ramp && !fill.texture ? MakeRampFill(fill, scratch) : MakeTextureFill(fill, scratch)))
            return false;
        m_group_rect.IntersectWith(GetItemRect(scratch));
        if (m_group_rect.IsEmpty())
            return false;
    }
    return true;
}

void KGEN_RENDERER::AccumulateBand(const RENDER_ITEM& item, const INT_RECT& band)
{
    if (m_group_direct)
        return;
    const INT_RECT at = GetItemRect(item);
    INT_RECT rect = band;
    if (!item.picture || !rect.IntersectWith(at))
        return;
    const IPOINT offset(rect.left - at.left, rect.top - at.top);
    item.picture->AccumulateCoverage(*m_alpha, uint8_t(alpha_of(item.colour)), item.spans, &rect, &offset);
    m_coverage_rect.UnionWith(rect);
}

void KGEN_RENDERER::PaintGroupBand(const INT_RECT& band)
{
    if (band.IsEmpty() || m_group_end == no_item || !m_target)
        return;
    const RENDER_ITEM& fill = m_items[m_group_end - 1];
    if (!fill.texture && !fill.ramp && !fill.clip) {
        // The group's opacity is in the merged coverage: the colour goes on at full strength.
        RGBA colour = RGBA::FromWord(fill.colour);
        if (shaped())
            colour.Unpremultiply();
        colour.alpha = 255;
        if (m_group_direct) {
            // The merged coverage of one picture is its own, scaled by the opacity.
            const INT_RECT item_rect = GetItemRect(fill);
            INT_RECT rect = band;
            if (!rect.IntersectWith(item_rect))
                return;
            const IPOINT offset(rect.left - item_rect.left, rect.top - item_rect.top);
            fill.picture->PaintThrough(*m_target, colour.Word(), uint8_t(alpha_of(fill.colour)), &rect, &offset);
            return;
        }
        const IPOINT at(band.left, band.top);
        m_target->PaintThroughMask(*m_alpha, colour.Word(), &band, &at);
        return;
    }
    const RENDER_ITEM& scratch = m_items[0];
    if (!scratch.picture || !(fill.texture || fill.ramp || fill.clip))
        return;
    const INT_RECT at = GetItemRect(scratch);
    INT_RECT rect = band;
    if (!rect.IntersectWith(at))
        return;
    const IPOINT offset(rect.left - at.left, rect.top - at.top);
    BlendPixarr(*scratch.picture, *m_target, scratch.opacity, m_alpha.get(), &rect, &offset);
}

void KGEN_RENDERER::DrawItemBand(const RENDER_ITEM& item, const INT_RECT& band)
{
    const INT_RECT at = GetItemRect(item);
    INT_RECT rect = band;
    if (!item.picture || !m_target || !rect.IntersectWith(at))
        return;
    if (item.associated) {
        const RENDER_ENVIRONMENT& environment = render_environment();
        if (!environment.effect_performing || !environment.effect_performing())
            return;
    }
    const IPOINT offset(rect.left - at.left, rect.top - at.top);
    if (item.keyhole || (item.keyhole_layer && !draw_keyholes)) {
        item.picture->MaskFbuf(*m_target, true, &rect, &offset);
        return;
    }
    if (item.picture->Kind() == PIXARR::kind_coverage)
        item.picture->PaintCoverage(*m_target, item.colour, &rect, &offset);
    else {
        // The target keeps its rows bottom up, so bands drawn downwards walk its memory
        // backwards, which the processor's own prefetching does not follow: the rows of the
        // band that comes next (what is left of the band rectangle) are asked for meanwhile.
        const int32_t ahead_rows = m_band_rect.top < m_band_rect.bottom ? band.Height() : 0;
        BlendPixarr(*item.picture, *m_target, item.opacity, nullptr, &rect, &offset, ahead_rows);
    }
}

bool KGEN_RENDERER::MakeTextureFill(const RENDER_ITEM& item, RENDER_ITEM& scratch)
{
    // A clip's picture is placed as a page texture's.
    const bool clip = !item.texture && item.clip;
    FILL_PICTURE fill;
    if (!render_fill_link(clip ? fill_kind_clip : fill_kind_texture)
             .GetPicture(clip ? item.clip.get() : item.texture.get(), this, &fill) ||
        !fill.picture)
        return false;
    scratch = item;
    scratch.colour = RGBA::White.Word();
    scratch.picture = fill.picture;
    if (fill.hgroup == texture_hgroup_left_right &&
        (fill.group == texture_group_letter || fill.group == texture_group_word)) {
        INT_RECT box;
        box.FromTransformedDRect(fill.group_box, m_transform);
        KPTR<PIXARR> split(split_picture_to_width(int32_t(std::clamp<int64_t>(int64_t(box.Width()) + 8, 0, INT32_MAX)),
                                                  *fill.picture));
        scratch.picture = split.get();
    }
    const PIXARR& picture = *scratch.picture;
    scratch.opacity = uint8_t(std::clamp<int64_t>(std::isfinite(fill.opacity) ? int64_t(std::trunc(fill.opacity)) : 0, 0,
                                                  100) *
                              255 / 100);
    const DRECT world = render_world_box();
    const double W = world.Width(), H = world.Height();
    const int32_t Wp = m_raster.Width(), Hp = m_raster.Height();
    const DPOINT anchor = fill.anchor.Transformed(m_transform);
    const DPOINT origin = texture_picture_origin(fill, picture.Width(), picture.Height(), W, H, Wp, Hp);
    const double qx = W != 0.0 ? origin.x * Wp / W + Wp / 2.0 : 0.0;
    const double qy = H != 0.0 ? -origin.y * Hp / H + Hp / 2.0 : 0.0;
    auto whole = [](double v) { return std::isfinite(v) ? int64_t(std::trunc(std::clamp(v, -1e9, 1e9))) : 0; };
    int64_t x = whole(anchor.x) - whole(qx + 0.5) + picture.OriginX();
    const int64_t y = whole(anchor.y) - whole(qy + 0.5) + picture.OriginY();
    if (fill.hgroup == texture_hgroup_left_right && anchor.x - std::floor(anchor.x) >= 0.5 && qx - std::floor(qx) >= 0.5)
        ++x;
    scratch.x = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    scratch.y = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    return true;
}

bool KGEN_RENDERER::MakeRampFill(const RENDER_ITEM& item, RENDER_ITEM& scratch)
{
    FILL_PICTURE fill;
    if (!render_fill_link(fill_kind_ramp).GetPicture(item.ramp.get(), this, &fill) || !fill.picture)
        return false;
    scratch = item;
    scratch.colour = RGBA::White.Word();
    scratch.picture = fill.picture;
    scratch.x = fill.position.x;
    scratch.y = fill.position.y;
    // The ramp's opacity goes through a factor (99.9 gives 254), unlike the texture's. The
    // factor is taken as 255 / 100: 2.55 as a double makes 100 percent 254 and 20 percent 50.
    scratch.opacity = uint8_t(
        std::clamp<int64_t>(std::isfinite(fill.opacity) ? int64_t(std::trunc(fill.opacity * 255.0 / 100.0)) : 0, 0, 255));
    return true;
}
