#include "effects/scroll_draw.h"

#include "effects/effect.h"
#include "effects/effect_rendering.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "model/kgen_doc.h"
#include "pixels/shader.h"
#include "pixels/fbuf.h"
#include "pixels/mix_rows.h"
#include "pixels/pixel_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A field of a whole HD raster and up is larger than the caches: its lines are written past
// them, as it is handed on whole and not read back by the thread that composes it.
bool past_caches(const FBUF& field)
{
    return int64_t(field.Width()) * field.Height() * 4 >= int64_t(4) << 20;
}

// Weighs two premultiplied dots: (s0 (256 - w) + s1 w + 128) / 256 per byte, two bytes a
// lane.
inline uint32_t weigh(uint32_t s0, uint32_t s1, uint32_t w1)
{
    const uint32_t w0 = 256 - w1;
    const uint32_t rb = (((s0 & 0x00FF00FFu) * w0 + (s1 & 0x00FF00FFu) * w1 + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = ((((s0 >> 8) & 0x00FF00FFu) * w0 + ((s1 >> 8) & 0x00FF00FFu) * w1 + 0x00800080u)) & 0xFF00FF00u;
    return rb | ag;
}

// src over dst, premultiplied.
inline uint32_t over(uint32_t src, uint32_t dst)
{
    const uint32_t keep = 255 - (src >> 24);
    if (keep == 0)
        return src;
    if (keep == 255)
        return dst;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t t = ((dst >> shift) & 0xFF) * keep + 128;
        const uint32_t v = std::min<uint32_t>(255, ((src >> shift) & 0xFF) + ((t + (t >> 8)) >> 8));
        out |= v << shift;
    }
    return out;
}

// The rows below are made for AVX2 and plain processors, the loader choosing at start-up. Not
// under ThreadSanitizer: its instrumented chooser would run before the sanitizer has started.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SCROLL_ROW_CLONES
#endif
#endif
#ifndef SCROLL_ROW_CLONES
#define SCROLL_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// out[i] := the weighed dots of two lines; run on vectors where the processor has them.
SCROLL_ROW_CLONES void weigh_row(uint32_t* __restrict out,
                                                                 const uint32_t* __restrict line0,
                                                                 const uint32_t* __restrict line1, int n, uint32_t w)
{
    for (int i = 0; i < n; ++i)
        out[i] = weigh(line0[i], line1[i], w);
}

// out[i] := out[i] with back[i] behind it, each byte of back x (255 - front alpha) / 255
// rounded (t = x k + 128, (t + t / 256) / 256, two bytes a lane): behind a transparent dot
// the picture comes through as it is, an opaque dot keeps itself.
SCROLL_ROW_CLONES void under_row(uint32_t* __restrict out,
                                                                 const uint32_t* __restrict back, int n)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t front = out[i];
        const uint32_t keep = 255 - (front >> 24);
        const uint32_t b = back[i];
        uint32_t rb = (b & 0x00FF00FFu) * keep + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        uint32_t ag = ((b >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
        ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
        out[i] = front + (rb | ag);
    }
}

// Line y of a picture across columns 0 .. width: its own pixels when it covers them all,
// else the scratch line holding what it covers (the rest transparent).
const uint32_t* picture_line(const PLACED_PICTURE& picture, int y, int width, std::vector<uint32_t>& scratch)
{
    if (picture.buffer && y >= picture.rect.top && y < picture.rect.bottom) {
        const uint32_t* row = picture.buffer->Row(picture.origin.y + (y - picture.rect.top));
        if (picture.rect.left <= 0 && picture.rect.right >= width)
            return row + picture.origin.x - picture.rect.left;
        scratch.assign(size_t(width), 0u);
        const int x0 = std::max(0, picture.rect.left);
        const int x1 = std::min(width, picture.rect.right);
        if (x0 < x1)
            std::memcpy(scratch.data() + x0, row + picture.origin.x + (x0 - picture.rect.left), size_t(x1 - x0) * 4);
        return scratch.data();
    }
    scratch.assign(size_t(width), 0u);
    return scratch.data();
}

// Whether line y of the raster may hold pixels of the picture (its flags, when it has them).
bool line_may_show(const PLACED_PICTURE& picture, int y)
{
    if (!picture.buffer || y < picture.rect.top || y >= picture.rect.bottom)
        return false;
    return !picture.lines || picture.lines[y - picture.rect.top] != 0;
}

// Line y of the field as the picture behind it gives it, every dot it does not cover
// transparent black: the whole line written once.
void copy_background_line(uint32_t* out, int width, const PLACED_PICTURE& background, int y)
{
    int x0 = 0, x1 = 0;
    if (background.buffer && y >= background.rect.top && y < background.rect.bottom) {
        x0 = std::clamp(background.rect.left, 0, width);
        x1 = std::clamp(background.rect.right, 0, width);
    }
    if (x0 >= x1) {
        std::memset(out, 0, size_t(width) * 4);
        return;
    }
    if (x0 > 0)
        std::memset(out, 0, size_t(x0) * 4);
    const uint32_t* back = background.buffer->Row(background.origin.y + (y - background.rect.top)) +
                           background.origin.x - background.rect.left;
    std::memcpy(out + x0, back + x0, size_t(x1 - x0) * 4);
    if (x1 < width)
        std::memset(out + x1, 0, size_t(width - x1) * 4);
}

// Lines y0 .. y1 of the field as copies of the background's (copy_background_line each): one
// copy of the whole run where the background covers the field's width and the lines of
// both lie one after the other in memory the same way, as a frame's do.
void copy_background_lines(FBUF& field, int y0, int y1, const PLACED_PICTURE& background)
{
    const int width = field.Width();
    if (y1 - y0 > 1 && background.buffer && y0 >= background.rect.top && y1 <= background.rect.bottom &&
        background.rect.left <= 0 && background.rect.right >= width) {
        auto back_line = [&](int y) {
            return background.buffer->Row(background.origin.y + (y - background.rect.top)) + background.origin.x -
                   background.rect.left;
        };
        const uint32_t* out0 = field.Row(y0);
        const uint32_t* back0 = back_line(y0);
        const ptrdiff_t step = field.Row(y0 + 1) - out0;
        bool one_block = step == width || step == -width;
        for (int y = y0 + 1; one_block && y < y1; ++y)
            one_block = field.Row(y) - out0 == step * (y - y0) && back_line(y) - back0 == step * (y - y0);
        if (one_block) {
            const int last = step > 0 ? y0 : y1 - 1;
            copy_pixel_row(field.Row(last), back_line(last), size_t(width) * size_t(y1 - y0), past_caches(field));
            return;
        }
    }
    for (int y = y0; y < y1; ++y)
        copy_background_line(field.Row(y), width, background, y);
}

// The background's line y across the whole field's width; null where it does not cover it all.
const uint32_t* whole_background_line(const PLACED_PICTURE& background, int y, int width)
{
    if (!background.buffer || y < background.rect.top || y >= background.rect.bottom || background.rect.left > 0 ||
        background.rect.right < width)
        return nullptr;
    return background.buffer->Row(background.origin.y + (y - background.rect.top)) + background.origin.x -
           background.rect.left;
}

// Line y of the field, already holding the front, with the background composited under it.
void under_background_line(uint32_t* out, int width, const PLACED_PICTURE& background, int y)
{
    if (!background.buffer || y < background.rect.top || y >= background.rect.bottom)
        return;
    const int x0 = std::clamp(background.rect.left, 0, width);
    const int x1 = std::clamp(background.rect.right, 0, width);
    if (x0 >= x1)
        return;
    const uint32_t* back = background.buffer->Row(background.origin.y + (y - background.rect.top)) +
                           background.origin.x - background.rect.left;
    under_row(out + x0, back + x0, x1 - x0);
}

// out[0 .. n) from the strip line0 | line1 (each width long) starting at whole dot ix,
// weighing each dot with the next by w.
void strip_line(uint32_t* out, const uint32_t* line0, const uint32_t* line1, int width, int ix, uint32_t w,
                bool composite)
{
    auto put = [&](int x, uint32_t value) { out[x] = composite ? over(value, out[x]) : value; };
    const int first = width - ix;   // dots taken from line 0
    if (w == 0) {
        if (!composite) {
            std::memcpy(out, line0 + ix, size_t(first) * 4);
            if (ix > 0)
                std::memcpy(out + first, line1, size_t(ix) * 4);
            return;
        }
        for (int x = 0; x < first; ++x)
            put(x, line0[ix + x]);
        for (int x = first; x < width; ++x)
            put(x, line1[x - first]);
        return;
    }
    if (!composite) {
        // Each dot weighed with the next, on vectors: line 0 from ix, the seam, line 1.
        weigh_row(out, line0 + ix, line0 + ix + 1, first - 1, w);
        out[first - 1] = weigh(line0[width - 1], line1[0], w);
        // ix < width: line 1's dot ix is the last read.
        weigh_row(out + first, line1, line1 + 1, ix, w);
        return;
    }
    for (int x = 0; x + 1 < first; ++x)
        put(x, weigh(line0[ix + x], line0[ix + x + 1], w));
    put(first - 1, weigh(line0[width - 1], line1[0], w));
    for (int x = first; x < width; ++x) {
        const int c = x - first;
        put(x, weigh(line1[c], c + 1 < width ? line1[c + 1] : 0u, w));
    }
}
} // namespace

void compose_under(FBUF& field, const PLACED_PICTURE& picture)
{
    if (!picture.buffer || !field.HasPixels())
        return;
    INT_RECT rect = picture.rect;
    rect.IntersectWith(INT_RECT(0, 0, field.Width(), field.Height()));
    // Bottom row first: that walks a frame's memory upward, which the prefetcher follows best.
    for (int y = rect.bottom - 1; y >= rect.top; --y) {
        uint32_t* out = field.Row(y);
        const uint32_t* back = picture.buffer->Row(picture.origin.y + (y - picture.rect.top)) + picture.origin.x -
                               picture.rect.left;
        under_row(out + rect.left, back + rect.left, rect.Width());
    }
}

int strip_weight(double fraction)
{
    if (!(fraction > 0.0))
        return 0;
    return int(std::min(256.0, std::floor(fraction * 256.0 + 0.5)));
}

void draw_crawl_band(FBUF& field, int top, int bottom, int width, const PLACED_PICTURE& a, const PLACED_PICTURE& b,
                     double offset, bool over_field)
{
    if (!field.HasPixels() || width <= 0 || !std::isfinite(offset))
        return;
    width = std::min(width, field.Width());
    top = std::max(top, 0);
    bottom = std::min(bottom, field.Height());
    offset = std::clamp(offset, 0.0, double(width) - 1e-9);
    int ix = int(offset);
    uint32_t w = uint32_t(strip_weight(offset - ix));
    if (w == 256) {
        w = 0;
        ++ix;
    }
    std::vector<uint32_t> scratch0;
    std::vector<uint32_t> scratch1;
    for (int y = top; y < bottom; ++y) {
        const uint32_t* line0 = picture_line(a, y, width, scratch0);
        const uint32_t* line1 = picture_line(b, y, width, scratch1);
        if (ix >= width)
            strip_line(field.Row(y), line1, line1, width, 0, 0, over_field);
        else
            strip_line(field.Row(y), line0, line1, width, ix, w, over_field);
    }
}

void draw_roll_column(FBUF& field, int height, const PLACED_PICTURE& a, const PLACED_PICTURE& b, double offset)
{
    if (!field.HasPixels() || height <= 0 || !std::isfinite(offset))
        return;
    height = std::min(height, field.Height());
    const int width = field.Width();
    offset = std::clamp(offset, 0.0, double(height) - 1e-9);
    int iy = int(offset);
    uint32_t w = uint32_t(strip_weight(offset - iy));
    if (w == 256) {
        w = 0;
        ++iy;
    }
    std::vector<uint32_t> scratch0;
    std::vector<uint32_t> scratch1;
    // Line v of the column: page a's line v, or page b's line v - height.
    auto line = [&](int v, std::vector<uint32_t>& scratch) -> const uint32_t* {
        if (v < height)
            return picture_line(a, v, width, scratch);
        return picture_line(b, v - height, width, scratch);
    };
    for (int y = 0; y < height; ++y) {
        uint32_t* out = field.Row(y);
        const int v = iy + y;
        const uint32_t* l0 = line(v, scratch0);
        if (w == 0) {
            std::memcpy(out, l0, size_t(width) * 4);
            continue;
        }
        const uint32_t* l1 = v + 1 < 2 * height ? line(v + 1, scratch1) : nullptr;
        if (!l1) {
            for (int x = 0; x < width; ++x)
                out[x] = weigh(l0[x], 0u, w);
            continue;
        }
        weigh_row(out, l0, l1, width, w);
    }
}

void compose_roll_field(FBUF& field, int height, const PLACED_PICTURE& a, const PLACED_PICTURE& b, double offset,
                        const PLACED_PICTURE& background)
{
    if (!field.HasPixels())
        return;
    const int width = field.Width();
    const bool column = height > 0 && std::isfinite(offset);
    height = std::min(std::max(height, 0), field.Height());
    if (column)
        offset = std::clamp(offset, 0.0, double(height) - 1e-9);
    int iy = column ? int(offset) : 0;
    uint32_t w = column ? uint32_t(strip_weight(offset - iy)) : 0;
    if (w == 256) {
        w = 0;
        ++iy;
    }
    std::vector<uint32_t> scratch0;
    std::vector<uint32_t> scratch1;
    const FBUF_WEIGH_UNDER_ROW weigh_under = fbuf_mix_form().weigh_under;
    const bool large = past_caches(field);
    // Line v of the column: page a's line v, or page b's line v - height.
    auto shows = [&](int v) { return v < height ? line_may_show(a, v) : line_may_show(b, v - height); };
    auto line = [&](int v, std::vector<uint32_t>& scratch) -> const uint32_t* {
        if (v < height)
            return picture_line(a, v, width, scratch);
        return picture_line(b, v - height, width, scratch);
    };
    // Whether line y shows anything of the pages.
    auto letters = [&](int y) {
        const int v = iy + y;
        const bool next = w != 0 && v + 1 < 2 * height;
        return y < height && column && (shows(v) || (next && shows(v + 1)));
    };
    auto draw_line = [&](int y) {
        uint32_t* out = field.Row(y);
        const int v = iy + y;
        const bool next = w != 0 && v + 1 < 2 * height;
        const uint32_t* l0 = line(v, scratch0);
        if (w == 0)
            std::memcpy(out, l0, size_t(width) * 4);
        else if (!next)
            for (int x = 0; x < width; ++x)
                out[x] = weigh(l0[x], 0u, w);
        else if (const uint32_t* back = whole_background_line(background, y, width)) {
            weigh_under(out, l0, line(v + 1, scratch1), back, width, w, large);
            return;
        } else
            weigh_row(out, l0, line(v + 1, scratch1), width, w);
        under_background_line(out, width, background, y);
    };
    // The lines in the order they lie in memory (a frame keeps its rows bottom-up), so the
    // reads and writes run forward through the buffers; a run of lines with no letters is
    // the background's, copied at once.
    const int lines = field.Height();
    const bool bottom_up = lines > 1 && field.Row(1) < field.Row(0);
    int run = 0;   // lines of the run so far, next to the line at hand
    for (int i = 0; i < lines; ++i) {
        const int y = bottom_up ? lines - 1 - i : i;
        if (!letters(y)) {
            ++run;
            continue;
        }
        if (run > 0)
            copy_background_lines(field, bottom_up ? y + 1 : y - run, bottom_up ? y + 1 + run : y, background);
        run = 0;
        draw_line(y);
    }
    if (run > 0)
        copy_background_lines(field, bottom_up ? 0 : lines - run, bottom_up ? run : lines, background);
}

void compose_crawl_field(FBUF& field, const std::vector<CRAWL_BAND>& bands,
                         const std::function<void(FBUF& field)>& draw, const PLACED_PICTURE& background)
{
    if (!field.HasPixels())
        return;
    const int width = field.Width();
    const int height = field.Height();
    std::vector<uint8_t> in_band(size_t(height), 0);
    for (const CRAWL_BAND& band : bands)
        for (int y = std::max(band.top, 0); y < std::min(band.bottom, height); ++y)
            in_band[size_t(y)] = 1;
    // The bands start out transparent, as the whole field would; the rows draw there alone.
    for (int y = 0; y < height; ++y)
        if (in_band[size_t(y)])
            std::memset(field.Row(y), 0, size_t(width) * 4);
    draw(field);
    for (int y = 0; y < height;) {
        if (in_band[size_t(y)]) {
            under_background_line(field.Row(y), width, background, y);
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < height && !in_band[size_t(end)])
            ++end;
        copy_background_lines(field, y, end, background);
        y = end;
    }
}

SCROLL_PAGE::operator bool() const
{
    return bool(job);
}

std::vector<uint8_t> lines_in_use(const PLACED_PICTURE& picture)
{
    std::vector<uint8_t> lines;
    if (!picture.buffer || picture.rect.IsEmpty())
        return lines;
    const int count = picture.rect.Height();
    const int span = picture.rect.Width();
    lines.resize(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        const uint32_t* row = picture.buffer->Row(picture.origin.y + i) + picture.origin.x;
        uint32_t any = 0;
        for (int x = 0; x < span; ++x)
            any |= row[x];
        lines[size_t(i)] = any != 0;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------
// SCROLL_PAGES

PLACED_PICTURE placed_job(const EFFECT_LOCAL_BUFFER* job)
{
    PLACED_PICTURE placed;
    const FBUF* buffer = job && !job->IsEmpty() ? job->Buffer() : nullptr;
    if (!buffer || !buffer->HasPixels())
        return placed;
    INT_RECT inside = job->Rect();
    inside.IntersectWith(buffer->ValidRect());
    if (inside.IsEmpty())
        return placed;
    placed.buffer = buffer;
    placed.origin = IPOINT(inside.left, inside.top);
    placed.rect = INT_RECT(inside.left + job->Offset().x, inside.top + job->Offset().y, inside.right + job->Offset().x,
                           inside.bottom + job->Offset().y);
    return placed;
}

SCROLL_PAGES::SCROLL_PAGES() = default;

SCROLL_PAGES::~SCROLL_PAGES() = default;

void SCROLL_PAGES::Keep(int64_t first, int count, int64_t end, const RENDER& render)
{
    // Each page's lines are looked at once, here on the main thread, not in every field.
    m_hold.Keep(first, count, end, [&render](int64_t number) {
        SCROLL_PAGE page;
        page.job = render(number);
        if (page.job)
            page.lines = lines_in_use(placed_job(page.job.get()));
        return page;
    });
}

void SCROLL_PAGES::Clear()
{
    m_hold.Clear();
}

int SCROLL_PAGES::Count() const
{
    return m_hold.Count();
}

namespace
{
PLACED_PICTURE placed_page(const SCROLL_PAGE* page)
{
    if (!page)
        return PLACED_PICTURE();
    PLACED_PICTURE placed = placed_job(page->job.get());
    if (placed.buffer && page->lines.size() == size_t(placed.rect.Height()))
        placed.lines = page->lines.data();
    return placed;
}
} // namespace

PLACED_PICTURE SCROLL_PAGES::PictureOf(int64_t page) const
{
    PLACED_PICTURE placed;
    m_hold.With(page, [&](const SCROLL_PAGE* a, const SCROLL_PAGE*) { placed = placed_page(a); });
    return placed;
}

void SCROLL_PAGES::WithPictures(int64_t a,
                                const std::function<void(const PLACED_PICTURE&, const PLACED_PICTURE&)>& draw) const
{
    m_hold.With(a, [&](const SCROLL_PAGE* first, const SCROLL_PAGE* second) {
        draw(placed_page(first), placed_page(second));
    });
}

// ---------------------------------------------------------------------------------------
// The jobs

int32_t held_field_count(double count)
{
    if (std::isnan(count))
        return 1;
    count = std::trunc(count);
    if (count < 1.0)
        return 1;
    if (count >= double(EFFECT::longest_frame_count))
        return EFFECT::longest_frame_count;
    return int32_t(count);
}

namespace
{
class SCROLL_JOB : public EFFECT_JOB {
public:
    SCROLL_JOB(EFFECT& effect, std::function<void(const EFFECT_THREAD*)> run, const EFFECT_THREAD* worker)
        : m_effect(effect), m_run(std::move(run)), m_worker(worker)
    {
    }
    void Run() override { m_run(m_worker); }
    EFFECT* GetEffect() const override { return &m_effect; }

private:
    EFFECT& m_effect;
    std::function<void(const EFFECT_THREAD*)> m_run;
    const EFFECT_THREAD* m_worker;
};
} // namespace

std::unique_ptr<EFFECT_JOB> make_scroll_job(EFFECT& effect, std::function<void(const EFFECT_THREAD*)> run)
{
    return std::make_unique<SCROLL_JOB>(effect, std::move(run), effect.GetWorker());
}

void submit_scroll_job(EFFECT& effect, std::unique_ptr<EFFECT_JOB>& job, std::function<void(const EFFECT_THREAD*)> run)
{
    job = make_scroll_job(effect, std::move(run));
    if (EFFECT_THREAD* worker = effect.GetWorker())
        worker->Submit(job.get());
}

void stop_scroll_job(std::unique_ptr<EFFECT_JOB>& job, std::atomic<int>& stop)
{
    if (!job)
        return;
    stop.store(1);
    if (EFFECT_THREAD* worker = effect_worker(); worker && worker->IsRunning(job.get()))
        worker->Cancel(true);
    job.reset();
}

void run_scroll_fields(EFFECT& effect, const EFFECT_THREAD* worker, const std::atomic<int>& stop,
                       std::atomic<int64_t>& drawn, const SCROLL_FIELDS& fields)
{
    if (effect.IsStepping())
        return;
    const auto cancelled = [&stop, worker] { return stop.load() != 0 || (worker && worker->IsCancelRequested()); };
    EFFECT_TARGET* target = effect.GetTarget();
    const int64_t start = target ? target->CurrentStep() : 0;
    const auto wait = [target](int64_t due, const std::function<bool()>& cancel) {
        return target ? target->WaitForStep(due, cancel) : due;
    };
    const std::function<bool()> cancel = cancelled;
    run_field_loop(start, wait, cancel, [&](int64_t n) {
        if (FBUF* field = target ? target->FieldBuffer() : nullptr) {
            fields.compose(n, *field);
            target->ShowField(field);
        }
        drawn.store(n);
        effect.SetShownPosition(fields.shown(n));
        return fields.finished(n);
    });
}

// ---------------------------------------------------------------------------------------
// The renderings

void add_static_rendering(EFFECT& effect, EFFECT* previous, KGEN_DOC* preview, KGEN_DOC* program,
                          const QString& creator, const std::function<EFFECT_RENDERING*()>& make)
{
    KPTR<EFFECT_RENDERING_BASE> still;
    EFFECT_RENDERING_BASE* before = previous ? previous->GetStaticRendering() : nullptr;
    SHADER* ours = preview ? preview->GetBackgroundShader() : nullptr;
    SHADER* theirs = program ? program->GetBackgroundShader() : nullptr;
    if (before && before->GetMode() == rendering_background && ours && theirs && ours->IsEquivalent(theirs))
        still = new LINKED_EFFECT_RENDERING(before, QStringLiteral("linked 'EFstatic_rendering' (bgd only) from prev. effect"),
                                            creator, false);
    else
        still = make();
    effect.SetStaticRendering(still.get());
    effect.Renderings().Add(still.get(), true);
}

void show_graphic_again(KGEN_DOC* document, bool stale)
{
    if (!document)
        return;
    if (stale)
        document->InvalidateRect(document->GetViewWorldRect());
    document->FlushDirtyRegion();
    document->RepaintNow();
    document->ShowDrawGraphic();
}

void add_program_rendering(EFFECT& effect, EFFECT* previous, int32_t mode, const QString& creator,
                           const std::function<EFFECT_RENDERING*()>& make)
{
    KPTR<EFFECT_RENDERING_BASE> on_air;
    EFFECT_RENDERING_BASE* before = previous ? previous->GetCurrentRendering() : nullptr;
    if (before && before->GetMode() == mode)
        on_air = new LINKED_EFFECT_RENDERING(before, QStringLiteral("linked 'EFpgm_rendering' from prev. effect"), creator,
                                             false);
    else
        on_air = make();
    effect.SetProgramRendering(on_air.get());
    effect.Renderings().Add(on_air.get(), true);
}

double scroll_step_per_field(double rate, int32_t units, int64_t travel, double fps, int screen_extent)
{
    if (!(rate > 0.0) || !std::isfinite(rate))
        return 0.0;
    double step = 2.0;
    switch (units) {
    case units_seconds: step = double(travel) / (fps * rate); break;
    case units_frames: step = double(travel) / (rate + rate); break;
    case units_pages_per_second: step = double(screen_extent) / (fps / rate); break;
    default: break;
    }
    return std::isfinite(step) && step > 0.0 ? step : 0.0;
}

KPTR<EFFECT_LOCAL_BUFFER> render_to_end(EFFECT_RENDERING& rendering, const DMATRIX& matrix)
{
    rendering.SetMatrix(matrix);
    int answer = EFFECT_RENDERING_BASE::step_continue;
    while (answer == EFFECT_RENDERING_BASE::step_continue)
        answer = rendering.Step();
    KPTR<EFFECT_LOCAL_BUFFER> job(rendering.GetJob());
    rendering.Reset();
    return job;
}

#undef SCROLL_ROW_CLONES
