// How the crawl and the roll draw a field: the pages of a row (a crawl) or of a column (a
// roll) are read as one long strip, and the field shows the strip from a position that
// need not be a whole dot. A fractional position weighs each dot and its neighbour in the
// strip by 256 - w and w, so the weights always sum to 256 (an opaque dot stays opaque);
// a whole position is a plain copy, byte for byte.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "effects/field_compose.h"
#include "effects/scroll_share.h"

#include <cstdint>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <atomic>
#include <vector>
#include <mutex>

struct DMATRIX;
class EFFECT;
class EFFECT_JOB;
class EFFECT_LOCAL_BUFFER;
class EFFECT_THREAD;
class FBUF;

// The picture composited behind what the field holds, each byte x (255 - front alpha) / 255
// rounded: behind a transparent dot the picture comes through as it is, an opaque one
// stays opaque.
void compose_under(FBUF& field, const PLACED_PICTURE& picture);

// Which lines of a picture's rectangle hold anything but transparent black, top first (the
// flags a PLACED_PICTURE's lines point at).
std::vector<uint8_t> lines_in_use(const PLACED_PICTURE& picture);

// A page as a crawl row or a roll holds it: its picture and which of its lines hold pixels,
// found once when the page is made so that a field copies the background where the page
// window shows nothing.
struct SCROLL_PAGE {
    KPTR<EFFECT_LOCAL_BUFFER> job;
    std::vector<uint8_t> lines;
    explicit operator bool() const;
};

// The page pictures a crawl row or a roll holds while it plays: the main thread makes the
// pages around the position and lets the passed ones go; the worker reads them while it
// draws a field. Page numbers are the row's or the column's own.
class SCROLL_PAGES {
public:
    using RENDER = std::function<KPTR<EFFECT_LOCAL_BUFFER>(int64_t page)>;

    SCROLL_PAGES();
    ~SCROLL_PAGES();
    SCROLL_PAGES(const SCROLL_PAGES&) = delete;
    SCROLL_PAGES& operator=(const SCROLL_PAGES&) = delete;

    // Main thread: pages first .. first + count - 1 below `end` are made by render (those
    // it gives nothing for stay without a picture); every other picture is let go.
    void Keep(int64_t first, int count, int64_t end, const RENDER& render);
    void Clear();
    int Count() const;
    PLACED_PICTURE PictureOf(int64_t page) const;
    // Any thread: runs draw with the pictures of pages a and a + 1 (no picture: nothing
    // covered) while they cannot go.
    void WithPictures(int64_t a, const std::function<void(const PLACED_PICTURE&, const PLACED_PICTURE&)>& draw) const;

private:
    SCROLL_PAGE_HOLD<SCROLL_PAGE> m_hold;
};

// The picture a render job holds at its place on the raster.
PLACED_PICTURE placed_job(const EFFECT_LOCAL_BUFFER* job);

// The weight of the next dot for a fraction (0 to 1): the fraction in 256ths, rounded;
// 0 for a fraction that is not a number.
int strip_weight(double fraction);

// Lines top to bottom of the band of the field take the strip that runs from page a (the
// first picture) into page a + 1 (the second), both one raster wide (width), from dot
// `offset` of page a (0 <= offset < width). Pictures stand at their place on the raster;
// what they do not cover is transparent. over: the band is composited over what the field
// holds (rows after the first of a crawl); else it replaces it.
void draw_crawl_band(FBUF& field, int top, int bottom, int width, const PLACED_PICTURE& a, const PLACED_PICTURE& b,
                     double offset, bool over);

// The field (height lines) takes the column that runs from page a down into page b, from
// line `offset` of page a (0 <= offset < height).
void draw_roll_column(FBUF& field, int height, const PLACED_PICTURE& a, const PLACED_PICTURE& b, double offset);

// A roll's whole field in one pass, line by line: the field cleared, the column drawn as
// draw_roll_column draws it and the background composited under it, byte for byte, but
// each line of the field written once, and a line where the page window shows nothing
// (its pages' line flags) a copy of the background's.
void compose_roll_field(FBUF& field, int height, const PLACED_PICTURE& a, const PLACED_PICTURE& b, double offset,
                        const PLACED_PICTURE& background);

// A crawl's whole field: the field cleared, draw(field, over) draws the rows' bands, and the
// background composited under it, byte for byte; the lines outside every band [top, bottom)
// are written once, as copies of the background's, and only the bands are composited.
struct CRAWL_BAND {
    int top, bottom;
};
void compose_crawl_field(FBUF& field, const std::vector<CRAWL_BAND>& bands,
                         const std::function<void(FBUF& field)>& draw, const PLACED_PICTURE& background);

// ---- what the jobs of the crawl and the roll share ----

// A count of fields held to 1 .. 2^31 - 1 (not a number: 1).
int32_t held_field_count(double count);

// What one pass of a crawl's or a roll's job asks of its effect.
struct SCROLL_FIELDS {
    std::function<void(int64_t field, FBUF& buffer)> compose;   // field n into the buffer
    std::function<double(int64_t field)> shown;                 // the shown position of field n
    std::function<bool(int64_t field)> finished;                // field n was the last
};
// The job's loop on the worker: one pass per field of the effect's target's clock (a late
// pass draws the field the clock has reached: positions come from the field index, so a
// dropped field never shifts the timing), each field composed into the target's field
// buffer and handed over whole, until the last field or stop; drawn takes each field's
// number. Nothing in stepping mode (single frames are drawn on request).
void run_scroll_fields(EFFECT& effect, const EFFECT_THREAD* worker, const std::atomic<int>& stop,
                       std::atomic<int64_t>& drawn, const SCROLL_FIELDS& fields);
// A job that runs the given loop; the effect submits it to its worker.
std::unique_ptr<EFFECT_JOB> make_scroll_job(EFFECT& effect, std::function<void(const EFFECT_THREAD*)> run);
// Starts the job on the effect's worker (none without a sequence).
void submit_scroll_job(EFFECT& effect, std::unique_ptr<EFFECT_JOB>& job,
                       std::function<void(const EFFECT_THREAD*)> run);
// The job stops; the worker never outlives the job it runs (one still pending or running is
// cancelled and waited for).
void stop_scroll_job(std::unique_ptr<EFFECT_JOB>& job, std::atomic<int>& stop);

// ---- the renderings the crawl and the roll set up ----
class EFFECT_RENDERING;
class EFFECT_RENDERING_BASE;
class KGEN_DOC;
// The static picture: a link to the previous event's when that one renders the background
// only and both backgrounds are the same shader; otherwise the one `make` gives. Added to
// the effect's renderings as its static rendering.
void add_static_rendering(EFFECT& effect, EFFECT* previous, KGEN_DOC* preview, KGEN_DOC* program,
                          const QString& creator, const std::function<EFFECT_RENDERING*()>& make);
// The document's view draws the graphic again and puts it out: with stale, the whole world
// box it shows is drawn afresh (its pending redraw may have been dropped while the effect
// played in its place). Nothing without a document.
void show_graphic_again(KGEN_DOC* document, bool stale);

// The dots (or lines) a crawl or roll moves a field for a rate in seconds, frames or
// pages a second, given its travel and the screen's extent along the motion: 0 for a
// rate of 0, below 0 or not a number, and for a step that comes out so.
double scroll_step_per_field(double rate, int32_t units, int64_t travel, double fps, int screen_extent);

// Renders the rendering to its end through the matrix and takes its picture.
KPTR<EFFECT_LOCAL_BUFFER> render_to_end(EFFECT_RENDERING& rendering, const DMATRIX& matrix);
// The picture on air: a link to the previous event's current rendering when its mode is
// the one asked; otherwise the one `make` gives. Added as the effect's program rendering.
void add_program_rendering(EFFECT& effect, EFFECT* previous, int32_t mode, const QString& creator,
                           const std::function<EFFECT_RENDERING*()>& make);
