// A whole pass composited band by band: the background and every item of the render list
// meet in a band buffer that stays in the caches, and the band reaches the target in one
// write. The pixels are those of the steps of render_list.cpp (every rule is per pixel, so
// the order of bands and items does not change them); the tests hold the two to each other.
#include "render/frame_bands.h"

#include "pixels/abuf.h"
#include "render/band_workers.h"
#include "pixels/color_shader.h"
#include "render/kgen_renderer.h"
#include "pixels/pixel_rows.h"
#include "render/render_band_taker.h"
#include "render/render_fills.h"
#include "pixels/shader.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <unistd.h>

namespace
{
// Whether a target of this size is written past the caches: only when it cannot stay in
// the last-level cache (half of it, the rest for the pictures), as streaming stores cost
// more than plain ones whenever the frame would have stayed there.
bool stream_target(int64_t bytes)
{
    static const int64_t last_level = [] {
        const long size = sysconf(_SC_LEVEL3_CACHE_SIZE);
        return size > 0 ? int64_t(size) : int64_t(8) << 20;
    }();
    return bytes >= std::max<int64_t>(last_level / 2, 4 << 20);
}

inline uint32_t alpha_of(uint32_t colour)
{
    return colour >> 24;
}

// Whether two rectangles share a pixel (the test of INT_RECT::IntersectWith, without the
// intersection: it runs for every item and band).
inline bool meets(const INT_RECT& a, const INT_RECT& b)
{
    return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// A band whose drawing broke off is not kept as if it were drawn.
void forget_unfinished(FRAME_BANDS& frame, const FRAME_BAND_JOB& job)
{
    if (job.what != FRAME_BAND_JOB::composited && job.what != FRAME_BAND_JOB::mended)
        return;
    FRAME_BAND& band = frame.bands[size_t(job.whole.top / frame.rows)];
    band.rect = INT_RECT();
    band.key.clear();
    band.rects.clear();
    band.runs.clear();
    band.pictures.clear();
}

// Where a band kept and the same band drawn now differ, when they differ only in items that
// changed in place (the same runs, as many items in each): the union of each such item's
// rectangle then and now, inside the band. False when the band has to be drawn whole. A
// run's rectangle alone is not compared: it is the union of its items', and a run's pixels
// are those of its items.
bool changed_in_place(const FRAME_BAND& band, const FRAME_BANDS& frame, const INT_RECT& whole, INT_RECT* changed)
{
    const std::vector<uint64_t>& key = frame.key;
    if (band.key.size() != key.size() || band.runs != frame.runs || key.empty() || band.key.back() != key.back())
        return false;
    INT_RECT area;
    for (size_t t = 0; t < frame.runs.size(); ++t) {
        const uint64_t* then = &band.key[3 * t];
        const uint64_t* now = &key[3 * t];
        if (then[0] == now[0] && then[1] == now[1] && then[2] == now[2])
            continue;
        if (frame.runs[t]) {
            if (then[2] != now[2])
                return false;
            continue;
        }
        INT_RECT r = band.rects[t];
        if (r.IntersectWith(whole))
            area.UnionWith(r);
        r = frame.rects[t];
        if (r.IntersectWith(whole))
            area.UnionWith(r);
    }
    *changed = area;
    return true;
}

// The rows top to bottom (exclusive) of a picture as one stretch of memory, lowest address
// first, when they lie packed there (a frame keeps its rows bottom-up, one after another):
// a band is then written as one run in memory order, as a copy of the frame would go,
// rather than row by row backwards. Null when they do not.
template <class PICTURE>
auto packed_rows(PICTURE& picture, int32_t top, int32_t bottom, size_t width) -> decltype(picture.Row(0))
{
    auto* last = picture.Row(bottom - 1);
    for (int32_t y = top; y < bottom - 1; ++y)
        if (picture.Row(y) != last + size_t(bottom - 1 - y) * width)
            return nullptr;
    return last;
}

uint64_t rect_word(const INT_RECT& rect, bool horizontal)
{
    return horizontal ? (uint64_t(uint32_t(rect.left)) << 32) | uint32_t(rect.right)
                      : (uint64_t(uint32_t(rect.top)) << 32) | uint32_t(rect.bottom);
}
} // namespace

bool KGEN_RENDERER::PlainBackground(uint32_t* word)
{
    if (!m_target || !m_target->HasPixels() || !m_document)
        return false;
    RENDER_DOC_LINK& link = render_doc_link();
    SHADER* background_shader = link.GetBackgroundShader(m_document);
    SHADER* sub = link.GetSubBackgroundShader(m_document);
    if (sub && !link.IsSubBackgroundHidden(m_document) && render_fill_link(fill_kind_texture).Claims(sub))
        return false;
    if (m_mode == mode_layers || link.IsBackgroundHidden(m_document)) {
        *word = m_clear_colour;
        return true;
    }
    if (!background_shader) {
        *word = RGBA::Green.Word();
        return true;
    }
    if (const auto* colour = dynamic_cast<const KCOLOR*>(background_shader)) {
        RGBA pixel = colour->Pixel();
        pixel.CompositeBehind(m_clear_colour);
        *word = pixel.Word();
        return true;
    }
    if (render_fill_kind(background_shader) >= 0)
        return false;
    *word = RGBA::Green.Word();
    return true;
}

bool KGEN_RENDERER::PlanFrameBands()
{
    if (!m_frame_bands)
        m_frame_bands = std::make_unique<FRAME_BANDS>();
    FRAME_BANDS& frame = *m_frame_bands;
    frame.active = false;
    frame.taker = nullptr;
    frame.segments.clear();
    frame.reach = INT_RECT();
    // A frame buffer of another class may draw its own way.
    if (!m_target || m_pass_dirty.IsEmpty())
        return false;
    if (const FBUF& target = *m_target; typeid(target) != typeid(FBUF) || !PlainBackground(&frame.background))
        return false;
    const bool alpha = m_alpha && m_alpha->HasPixels();
    frame.item_rects.resize(m_items_end);
    for (size_t i = m_first_item; i < m_items_end; ++i)
        frame.item_rects[i] = GetItemRect(m_items[i]);
    bool by_steps = false;
    m_next_item = m_first_item;
    while (!by_steps && m_next_item < m_items_end) {
        FRAME_SEGMENT segment;
        if (const size_t last = FindGroupEnd(); last != no_item) {
            segment.first = m_next_item;
            segment.last = last;
            segment.group = true;
            m_next_item = last + 1;
            const RENDER_ITEM& fill = m_items[last];
            // Fills of pictures are drawn by the steps.
            if (fill.texture || fill.ramp || fill.clip) {
                by_steps = true;
                break;
            }
            for (size_t i = segment.first; i <= last; ++i)
                segment.rect.UnionWith(frame.item_rects[i]);
            // Drawn only inside the pass; the band kept whole holds all of it.
            if (INT_RECT inside = segment.rect; !inside.IntersectWith(m_pass_dirty) || !alpha)
                continue;
            segment.direct = segment.first == last && fill.picture && fill.picture->Kind() == PIXARR::kind_coverage;
            RGBA colour = RGBA::FromWord(fill.colour);
            if (color_shaped_video())
                colour.Unpremultiply();
            colour.alpha = 255;
            segment.colour = colour.Word();
        } else {
            segment.first = segment.last = m_next_item++;
            const RENDER_ITEM& item = m_items[segment.first];
            // Drawn only while an effect is performed: left to the steps.
            if (item.associated) {
                by_steps = true;
                break;
            }
            segment.rect = frame.item_rects[segment.first];
            if (INT_RECT inside = segment.rect; !item.picture || !inside.IntersectWith(m_pass_dirty))
                continue;
        }
        frame.segments.push_back(segment);
        frame.reach.UnionWith(segment.rect);
    }
    if (by_steps) {
        m_next_item = m_first_item;
        frame.segments.clear();
        return false;
    }
    // Coverage a group of an earlier pass left in the alpha buffer is cleared first: groups
    // merge into it.
    if (alpha && !m_coverage_rect.IsEmpty())
        m_alpha->Fill(0, &m_coverage_rect);
    m_coverage_rect = INT_RECT();
    const int64_t width = m_target->Width();
    frame.rows = int32_t(std::clamp<int64_t>(frame_band_bytes / (std::max<int64_t>(width, 1) * 4), 1, 1 << 20));
    frame.stream = stream_target(width * m_target->Height() * 4);
    frame.bands.resize(size_t((int64_t(m_target->Height()) + frame.rows - 1) / frame.rows));
    frame.next_top = m_pass_dirty.top;
    frame.taker = dynamic_cast<RENDER_BAND_TAKER*>(band_sink);
    frame.active = true;
    return true;
}

int KGEN_RENDERER::CompositeFrameBand()
{
    FRAME_BANDS& frame = *m_frame_bands;
    if (!frame.active || frame.next_top >= m_pass_dirty.bottom || !m_target) {
        frame.active = false;
        return 0;
    }
    // The bands go to the target, not to a taker that wants them in order: the threads
    // can share them.
    if (!frame.taker && worker_threads > 1)
        return CompositeFrameBandsTogether();
    FRAME_BAND_JOB job;
    if (frame.parts.empty())
        frame.parts.resize(1);
    PlanFrameBand(frame.next_top / frame.rows, job, frame.parts.front());
    frame.next_top = job.whole.bottom;
    if (job.rect.IsEmpty())
        return 1;
    if (frame.taker && job.what == FRAME_BAND_JOB::filled) {
        frame.taker->BandFilled(frame.background, job.rect);
        return 1;
    }
    try {
        // A taker gets the band's buffer; the target is not written.
        if (frame.taker)
            ComposeFrameBandJob(job);
        else
            DrawFrameBandJob(job);
    } catch (...) {
        forget_unfinished(frame, job);
        throw;
    }
    if (frame.taker) {
        frame.taker->BandTaken(*job.buffer, job.from, job.rect);
        return 1;
    }
    if (band_sink)
        band_sink->BandDrawn(*m_target, job.rect);
    return 1;
}

int KGEN_RENDERER::CompositeFrameBandsTogether()
{
    FRAME_BANDS& frame = *m_frame_bands;
    std::vector<FRAME_BAND_JOB>& jobs = frame.jobs;
    jobs.clear();
    while (frame.next_top < m_pass_dirty.bottom) {
        FRAME_BAND_JOB& job = jobs.emplace_back();
        // A pass narrower than the frame draws every band in part: each has its own buffer.
        if (frame.parts.size() < jobs.size())
            frame.parts.resize(jobs.size());
        PlanFrameBand(frame.next_top / frame.rows, job, frame.parts[jobs.size() - 1]);
        frame.next_top = job.whole.bottom;
        if (job.rect.IsEmpty())
            jobs.pop_back();
    }
    try {
        run_band_pieces(jobs.size(), worker_threads, [this, &jobs](size_t i) { DrawFrameBandJob(jobs[i]); });
    } catch (...) {
        for (const FRAME_BAND_JOB& job : jobs)
            forget_unfinished(frame, job);
        throw;
    }
    if (band_sink)
        for (const FRAME_BAND_JOB& job : jobs)
            band_sink->BandDrawn(*m_target, job.rect);
    return 1;
}

void KGEN_RENDERER::PlanFrameBand(int32_t index, FRAME_BAND_JOB& job, KPTR<FBUF>& part)
{
    FRAME_BANDS& frame = *m_frame_bands;
    const FBUF& target = *m_target;
    // A band is kept whole, as wide as the target; the pass writes the part of it inside.
    const int32_t band_top = int32_t(int64_t(index) * frame.rows);
    job.whole = INT_RECT(0, band_top, target.Width(),
                         int32_t(std::min<int64_t>(int64_t(band_top) + frame.rows, target.Height())));
    job.rect = job.whole;
    job.rect.IntersectWith(m_pass_dirty);
    if (job.rect.IsEmpty()) {
        job.rect = INT_RECT();
        return;
    }
    const INT_RECT& whole = job.whole;

    // What the band is drawn from: every segment that reaches it, with its items.
    std::vector<uint64_t>& key = frame.key;
    key.clear();
    frame.rects.clear();
    frame.runs.clear();
    frame.pictures.clear();
    // A band outside all the pass draws is background alone, without a look at each segment.
    const size_t segment_count = meets(frame.reach, whole) ? frame.segments.size() : 0;
    for (size_t s = 0; s < segment_count; ++s) {
        const FRAME_SEGMENT& segment = frame.segments[s];
        if (!meets(segment.rect, whole))
            continue;
        INT_RECT area = segment.rect;
        area.IntersectWith(whole);
        key.push_back(rect_word(segment.rect, true));
        key.push_back(rect_word(segment.rect, false));
        key.push_back(uint64_t(segment.group) | uint64_t(segment.direct) << 1 | uint64_t(segment.colour) << 32);
        frame.rects.push_back(segment.rect);
        frame.runs.push_back(1);
        for (size_t i = segment.first; i <= segment.last; ++i) {
            const RENDER_ITEM& item = m_items[i];
            if (!meets(frame.item_rects[i], area))
                continue;
            key.push_back(uint64_t(reinterpret_cast<uintptr_t>(item.picture.get())));
            key.push_back((uint64_t(uint32_t(item.x)) << 32) | uint32_t(item.y));
            key.push_back(uint64_t(item.colour) << 32 | uint64_t(item.opacity) << 8 | uint64_t(item.spans) << 1 |
                          uint64_t(bool(item.keyhole) || (item.keyhole_layer && !draw_keyholes)));
            INT_RECT drawn = frame.item_rects[i];
            drawn.IntersectWith(area);
            frame.rects.push_back(drawn);
            frame.runs.push_back(0);
            frame.pictures.push_back(item.picture.get());
        }
    }
    if (key.empty()) {
        job.what = FRAME_BAND_JOB::filled;
        ++m_frame_band_counts.filled;
        return;
    }
    key.push_back(uint64_t(frame.background) << 32 | uint64_t(color_shaped_video()) << 1 | uint64_t(draw_keyholes));
    FRAME_BAND& band = frame.bands[size_t(index)];
    job.from = IPOINT(job.rect.left - whole.left, job.rect.top - whole.top);
    INT_RECT changed;
    if (band.pixels && band.rect == whole && band.key == key) {
        job.what = FRAME_BAND_JOB::kept;
        job.buffer = band.pixels.get();
        ++m_frame_band_counts.kept;
    } else if (job.rect == whole && band.pixels && band.rect == whole &&
               changed_in_place(band, frame, whole, &changed)) {
        // Only the items that changed are drawn again, with whatever lies under and over them
        // there; the rest of the band kept stands.
        job.what = FRAME_BAND_JOB::mended;
        job.changed = changed;
        job.buffer = band.pixels.get();
        band.key.swap(key);
        band.rects.swap(frame.rects);
        band.runs.swap(frame.runs);
        band.pictures.assign(frame.pictures.begin(), frame.pictures.end());
        if (!changed.IsEmpty()) {
            if (!part || part->Width() < changed.Width() || part->Height() < changed.Height())
                part = new FBUF(std::max(changed.Width(), part ? part->Width() : 0), frame.rows);
            job.scratch = part.get();
        }
        ++m_frame_band_counts.composited;
    } else if (job.rect == whole) {
        // Kept from here on: the drawing that follows fills the buffer.
        job.what = FRAME_BAND_JOB::composited;
        band.rect = INT_RECT();
        band.key.clear();
        band.pictures.clear();
        if (!band.pixels || band.pixels->Width() != whole.Width() || band.pixels->Height() != whole.Height())
            band.pixels = new FBUF(whole.Width(), whole.Height());
        band.rect = whole;
        band.key.swap(key);
        band.rects.swap(frame.rects);
        band.runs.swap(frame.runs);
        band.pictures.assign(frame.pictures.begin(), frame.pictures.end());
        job.buffer = band.pixels.get();
        ++m_frame_band_counts.composited;
    } else {
        // Part of a band: drawn in a buffer of the pass, the band kept stays as it was.
        job.what = FRAME_BAND_JOB::part;
        if (!part || part->Width() < job.rect.Width() || part->Height() < job.rect.Height())
            part = new FBUF(std::max(job.rect.Width(), part ? part->Width() : 0), frame.rows);
        job.buffer = part.get();
        job.from = IPOINT(0, 0);
        ++m_frame_band_counts.composited;
    }
}

void KGEN_RENDERER::ComposeFrameBandJob(const FRAME_BAND_JOB& job) const
{
    const uint32_t background = m_frame_bands->background;
    if (job.what == FRAME_BAND_JOB::composited) {
        job.buffer->Fill(background);
        DrawFrameBand(*job.buffer, job.whole);
    } else if (job.what == FRAME_BAND_JOB::part) {
        const INT_RECT local(0, 0, job.rect.Width(), job.rect.Height());
        job.buffer->Fill(background, &local);
        DrawFrameBand(*job.buffer, job.rect);
    } else if (job.what == FRAME_BAND_JOB::mended && job.scratch) {
        // Drawn the way a part of a band is, then put in its place in the band kept.
        const INT_RECT& changed = job.changed;
        const INT_RECT local(0, 0, changed.Width(), changed.Height());
        job.scratch->Fill(background, &local);
        DrawFrameBand(*job.scratch, changed);
        const size_t width = size_t(changed.Width());
        for (int32_t y = changed.top; y < changed.bottom; ++y)
            std::memcpy(job.buffer->Row(y - job.whole.top) + (changed.left - job.whole.left),
                        job.scratch->Row(y - changed.top), width * 4);
    }
}

void KGEN_RENDERER::DrawFrameBandJob(const FRAME_BAND_JOB& job) const
{
    const FRAME_BANDS& frame = *m_frame_bands;
    FBUF& target = *m_target;
    const INT_RECT& rect = job.rect;
    const size_t width = size_t(rect.Width());
    const bool whole_rows = rect.left == 0 && int64_t(width) == int64_t(target.Width());
    uint32_t* run = whole_rows ? packed_rows(target, rect.top, rect.bottom, width) : nullptr;
    const size_t run_length = width * size_t(rect.Height());
    if (job.what == FRAME_BAND_JOB::filled) {
        if (run) {
            fill_pixel_row(run, run_length, frame.background, frame.stream);
            return;
        }
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            fill_pixel_row(target.Row(y) + rect.left, width, frame.background, frame.stream);
        return;
    }
    ComposeFrameBandJob(job);
    if (const FBUF& buffer = *job.buffer; run && job.from.x == 0 && int64_t(buffer.Width()) == int64_t(width))
        if (const uint32_t* from = packed_rows(buffer, job.from.y, job.from.y + rect.Height(), width)) {
            copy_pixel_row(run, from, run_length, frame.stream);
            return;
        }
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        copy_pixel_row(target.Row(y) + rect.left, job.buffer->Row(job.from.y + y - rect.top) + job.from.x, width,
                       frame.stream);
}

// The band buffer holds the target's rectangle rect; the alpha buffer stays in the
// target's pixels.
void KGEN_RENDERER::DrawFrameBand(FBUF& band, const INT_RECT& rect) const
{
    const auto local = [&](INT_RECT r) {
        r.left -= rect.left;
        r.right -= rect.left;
        r.top -= rect.top;
        r.bottom -= rect.top;
        return r;
    };
    const std::vector<INT_RECT>& item_rects = m_frame_bands->item_rects;
    for (const FRAME_SEGMENT& segment : m_frame_bands->segments) {
        INT_RECT area = segment.rect;
        if (!meets(area, rect))
            continue;
        area.IntersectWith(rect);
        if (!segment.group) {
            const RENDER_ITEM& item = m_items[segment.first];
            const INT_RECT& at = item_rects[segment.first];
            const IPOINT offset(area.left - at.left, area.top - at.top);
            const INT_RECT to = local(area);
            if (item.keyhole || (item.keyhole_layer && !draw_keyholes))
                item.picture->MaskFbuf(band, true, &to, &offset);
            else if (item.picture->Kind() == PIXARR::kind_coverage)
                item.picture->PaintCoverage(band, item.colour, &to, &offset);
            else
                BlendPixarr(*item.picture, band, item.opacity, nullptr, &to, &offset);
            continue;
        }
        if (segment.direct) {
            const RENDER_ITEM& fill = m_items[segment.last];
            const INT_RECT& at = item_rects[segment.last];
            INT_RECT r = area;
            if (!r.IntersectWith(at))
                continue;
            const IPOINT offset(r.left - at.left, r.top - at.top);
            const INT_RECT to = local(r);
            fill.picture->PaintThrough(band, segment.colour, uint8_t(alpha_of(fill.colour)), &to, &offset);
            continue;
        }
        bool merged = false;
        for (size_t i = segment.first; i <= segment.last; ++i) {
            const RENDER_ITEM& item = m_items[i];
            const INT_RECT& at = item_rects[i];
            INT_RECT r = area;
            if (!item.picture || !r.IntersectWith(at))
                continue;
            const IPOINT offset(r.left - at.left, r.top - at.top);
            item.picture->AccumulateCoverage(*m_alpha, uint8_t(alpha_of(item.colour)), item.spans, &r, &offset);
            merged = true;
        }
        if (!merged)
            continue;
        const INT_RECT to = local(area);
        const IPOINT mask_at(area.left, area.top);
        band.PaintThroughMask(*m_alpha, segment.colour, &to, &mask_at);
        m_alpha->Fill(0, &area);
    }
}
