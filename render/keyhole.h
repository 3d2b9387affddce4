// The two shaders that stand for live video and carry no pixels of their own. KEYHOLE cuts
// the detail it fills out of the graphic, so that the video behind the graphic shows
// through (the renderer makes the picture transparent there); VIDEO_SHDR fills its detail
// with live video placed by its own settings (the renderer draws the detail black and keeps
// the shader in the render item; what fills it is the video platform's keying).
#pragma once

#include "klang/action.h"
#include "pixels/shader.h"

#include <cstdint>

class KEYHOLE : public SHADER {
    DECLARE_KCLASS(KEYHOLE)

public:
    static constexpr uint16_t archive_schema = 1;

    KEYHOLE();
    KEYHOLE(const KEYHOLE& other);

    void Serialize(ARCHIVE& archive) override;
    // The `keyhole` call, without arguments.
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
};

class VIDEO_SHDR : public SHADER {
    DECLARE_KCLASS(VIDEO_SHDR)

public:
    static constexpr uint16_t archive_schema = 1;

    // Scaled to fit with its aspect kept, no offsets.
    VIDEO_SHDR();
    VIDEO_SHDR(bool scale_to_fit, bool maintain_aspect, double h_offset, double v_offset);
    VIDEO_SHDR(const VIDEO_SHDR& other);

    uint8_t scale_to_fit = 1;
    uint8_t maintain_aspect = 1;   // offered only while scale_to_fit is on
    double h_offset = 0.0;
    double v_offset = 0.0;

    void Serialize(ARCHIVE& archive) override;
    // No command makes one again: none.
    ACTION* GetAction() const override { return nullptr; }
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // Both flags and both offsets exactly equal.
    bool IsEquivalent(const KOBJ* other) const override;
};

// The command `keyhole`: a new KEYHOLE of the letter group.
KOBJ* cmd_keyhole();
