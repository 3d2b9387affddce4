// Where a playing transition puts its fields, and the frame clock it keeps time by. Each
// pass of a transition's job composes its position into the target's field buffer and
// hands the field over whole; passes keep to the clock's steps (fields of interlaced
// standards), one pass per step.
//
// CHANNEL_EFFECT_TARGET shows the fields on a video channel as the title views show their
// pictures: as the draw graphic of a MULTI_GRAPHIC of two, through
// VIDEO_CHANNEL::ShowGraphic, drawing into the one not on air.
#pragma once

#include "core/kobj.h"
#include "pixels/video_raster.h"

#include <cstdint>
#include <functional>

class FBUF;
class MULTI_GRAPHIC;
class VIDEO_CHANNEL;

class EFFECT_TARGET {
public:
    virtual ~EFFECT_TARGET();
    // The buffer the next field is composed into, of the raster's size; what it holds is
    // undefined. Null: nothing is shown.
    virtual FBUF* FieldBuffer() = 0;
    // The field composed into FieldBuffer, handed over whole.
    virtual void ShowField(FBUF* field) = 0;
    // The frame clock in raster steps, 64 bits (the channels' 32-bit frame time cut
    // from it).
    virtual int64_t CurrentStep() = 0;
    // Returns once the clock has reached the step, or early when cancelled answers
    // true; the clock's step then.
    virtual int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) = 0;
};

class CHANNEL_EFFECT_TARGET : public EFFECT_TARGET {
public:
    CHANNEL_EFFECT_TARGET(VIDEO_CHANNEL* channel, const VIDEO_RASTER& raster);
    ~CHANNEL_EFFECT_TARGET() override;
    CHANNEL_EFFECT_TARGET(const CHANNEL_EFFECT_TARGET&) = delete;
    CHANNEL_EFFECT_TARGET& operator=(const CHANNEL_EFFECT_TARGET&) = delete;

    FBUF* FieldBuffer() override;
    void ShowField(FBUF* field) override;
    int64_t CurrentStep() override;
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override;

    MULTI_GRAPHIC* Output() const;

private:
    class DISPLAY;
    VIDEO_CHANNEL* m_channel;   // not owned
    KOBJ* m_owner = nullptr;    // counted FBUF giving the graphics their size
    KOBJ* m_output = nullptr;   // counted MULTI_GRAPHIC
    DISPLAY* m_display = nullptr;
};
