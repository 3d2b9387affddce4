// The trackers of the motion editor's timing view: dragging a bar's start edge, its end
// edge or the whole bar. The view makes one from the hit region under the mouse, calls
// Begin with the object's timing and Drag with each offset measured from the press; the
// tracker keeps start and end inside 0..1 and in order, and says how far the mouse ran
// past a limit.
#pragma once

#include <cstdint>
#include <memory>

class MOTION_DOC;
class MOTION_TIMING;

// A hit region of the timing view.
struct TIMING_HIT {
    enum CODE : uint32_t { code_none = 0, code_start = 2, code_end = 3, code_bar = 4 };

    uint32_t code = code_none;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t object = -1;   // the motion object whose bar it is
    uint32_t extra = 0;    // the view's own word; the trackers do not read it
};

// Whether the last drag steps ran into a limit.
class DRAG_LIMIT_STATE {
public:
    enum STATE : uint32_t { not_limited = 0, limited_first = 1, limited_again = 2 };

    virtual ~DRAG_LIMIT_STATE();
    uint32_t GetLimitState() const { return limit_state; }

protected:
    // A limited step: 0 becomes 1, 1 or 2 becomes 2.
    uint32_t Advance();

    uint32_t limit_state = not_limited;
};

class TIMING_DRAG : public DRAG_LIMIT_STATE {
public:
    static constexpr double epsilon = 0.0001;

    ~TIMING_DRAG() override;
    int32_t GetObject() const { return m_hit->object; }
    const TIMING_HIT& GetHit() const { return *m_hit; }
    // Applies the whole offset since the drag began; returns the new limit state and,
    // only for a limited step, writes how far past the limit the offset went.
    virtual uint32_t Drag(MOTION_TIMING& timing, double offset, double* overshoot) = 0;
    // Takes the base time(s) from the timing; not limited.
    virtual void Begin(const MOTION_TIMING& timing) = 0;

protected:
    explicit TIMING_DRAG(std::unique_ptr<TIMING_HIT> hit);
    std::unique_ptr<TIMING_HIT> m_hit;
};

class TIMING_DRAG_START : public TIMING_DRAG {
public:
    TIMING_DRAG_START(double base, std::unique_ptr<TIMING_HIT> hit);
    uint32_t Drag(MOTION_TIMING& timing, double offset, double* overshoot) override;
    void Begin(const MOTION_TIMING& timing) override;

private:
    double m_base;
};

class TIMING_DRAG_END : public TIMING_DRAG {
public:
    TIMING_DRAG_END(double base, std::unique_ptr<TIMING_HIT> hit);
    uint32_t Drag(MOTION_TIMING& timing, double offset, double* overshoot) override;
    void Begin(const MOTION_TIMING& timing) override;

private:
    double m_base;
};

class TIMING_DRAG_MOVE : public TIMING_DRAG {
public:
    TIMING_DRAG_MOVE(double base_start, double base_end, std::unique_ptr<TIMING_HIT> hit);
    uint32_t Drag(MOTION_TIMING& timing, double offset, double* overshoot) override;
    void Begin(const MOTION_TIMING& timing) override;

private:
    double m_base_start;
    double m_base_end;
};

// The tracker for the hit's code (2 start, 3 end, 4 bar) with the object's times from the
// document; null for any other code. The tracker takes over the hit.
std::unique_ptr<TIMING_DRAG> make_timing_drag(const MOTION_DOC& document, std::unique_ptr<TIMING_HIT> hit);
