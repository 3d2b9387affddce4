/*
 * Turns mouse offsets into new bar times, with one tracker class for each draggable part. Begin
 * records the base times and clears the limit state; each Drag then works from that base and not
 * from the last result, so rounding and clamping do not add up over a drag. A clamped step goes
 * through Advance, which tells the first limited step from those after it.
 */
#include "motion/timing_drag.h"

#include "motion/motion_doc.h"
#include "motion/motion_timing.h"

DRAG_LIMIT_STATE::~DRAG_LIMIT_STATE() = default;

uint32_t DRAG_LIMIT_STATE::Advance()
{
    limit_state = limit_state == not_limited ? limited_first : limited_again;
    return limit_state;
}

// A null hit is replaced by a default one, object -1, because GetObject and GetHit dereference
// m_hit without a test.
TIMING_DRAG::TIMING_DRAG(std::unique_ptr<TIMING_HIT> hit) : m_hit(hit ? std::move(hit) : std::make_unique<TIMING_HIT>())
{
}

TIMING_DRAG::~TIMING_DRAG() = default;

// ---- the start edge ----

TIMING_DRAG_START::TIMING_DRAG_START(double base, std::unique_ptr<TIMING_HIT> hit)
    : TIMING_DRAG(std::move(hit)), m_base(base)
{
}

void TIMING_DRAG_START::Begin(const MOTION_TIMING& timing)
{
    m_base = timing.start;
    limit_state = not_limited;
}

uint32_t TIMING_DRAG_START::Drag(MOTION_TIMING& timing, double offset, double* overshoot)
{
    // With base 0.2, end 0.5 and offset 0.6, v is 0.8, start becomes 0.4999 and the overshoot is
    // 0.3001. Below 0 the overshoot is negative.
    const double v = m_base + offset;
    double start = v < 0.0 ? 0.0 : v;
    // The upper limit is applied last and wins.
    if (start > timing.end - epsilon)
        start = timing.end - epsilon;
    timing.start = start;
    // Exact comparison is right here: without a clamp, start is a plain copy of v.
    if (start == v) {
        limit_state = not_limited;
        return limit_state;
    }
    if (overshoot)
        *overshoot = v - start;
    return Advance();
}

// ---- the end edge ----

TIMING_DRAG_END::TIMING_DRAG_END(double base, std::unique_ptr<TIMING_HIT> hit)
    : TIMING_DRAG(std::move(hit)), m_base(base)
{
}

void TIMING_DRAG_END::Begin(const MOTION_TIMING& timing)
{
    m_base = timing.end;
    limit_state = not_limited;
}

uint32_t TIMING_DRAG_END::Drag(MOTION_TIMING& timing, double offset, double* overshoot)
{
    // With base 0.8 and offset 0.3, v is 1.1, end becomes 1 and the overshoot is 0.1.
    const double v = m_base + offset;
    double end = v > 1.0 ? 1.0 : v;
    // The lower limit is applied last and wins.
    if (end < timing.start + epsilon)
        end = timing.start + epsilon;
    timing.end = end;
    if (end == v) {
        limit_state = not_limited;
        return limit_state;
    }
    if (overshoot)
        *overshoot = v - end;
    return Advance();
}

// ---- the whole bar ----

TIMING_DRAG_MOVE::TIMING_DRAG_MOVE(double base_start, double base_end, std::unique_ptr<TIMING_HIT> hit)
    : TIMING_DRAG(std::move(hit)), m_base_start(base_start), m_base_end(base_end)
{
}

void TIMING_DRAG_MOVE::Begin(const MOTION_TIMING& timing)
{
    m_base_start = timing.start;
    m_base_end = timing.end;
    limit_state = not_limited;
}

uint32_t TIMING_DRAG_MOVE::Drag(MOTION_TIMING& timing, double offset, double* overshoot)
{
    const double s = m_base_start + offset;
    const double e = m_base_end + offset;
    // The length comes from the base times, so a bar pushed against a limit keeps it: 0.2..0.5
    // moved by 0.6 ends as 0.7..1.0 with overshoot 0.1.
    const double length = m_base_end - m_base_start;
    if (s < 0.0) {
        timing.start = 0.0;
        timing.end = length;
        if (overshoot)
            *overshoot = s;
        return Advance();
    }
    if (e > 1.0) {
        timing.end = 1.0;
        timing.start = 1.0 - length;
        if (overshoot)
            *overshoot = e - 1.0;
        return Advance();
    }
    timing.start = s;
    timing.end = e;
    limit_state = not_limited;
    return limit_state;
}

std::unique_ptr<TIMING_DRAG> make_timing_drag(const MOTION_DOC& document, std::unique_ptr<TIMING_HIT> hit)
{
    if (!hit)
        return nullptr;
    // Read before the hit is handed over to the tracker.
    const int32_t object = hit->object;
    switch (hit->code) {
    case TIMING_HIT::code_start:
        return std::make_unique<TIMING_DRAG_START>(document.GetStart(object), std::move(hit));
    case TIMING_HIT::code_end:
        return std::make_unique<TIMING_DRAG_END>(document.GetEnd(object), std::move(hit));
    case TIMING_HIT::code_bar:
        return std::make_unique<TIMING_DRAG_MOVE>(document.GetStart(object), document.GetEnd(object), std::move(hit));
    default:
        return nullptr;
    }
}
