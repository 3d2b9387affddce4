// SHADER: the base of everything that fills a detail or a background (flat colours,
// ramps, textures, keyholes, live video, clips). It adds to KOBJ the group over which a
// fill spreads and the stamp of the geometry it was last placed for. The shaders whose
// fill is a picture answer the renderer's two steps besides (prepare the picture, place it
// for a node: render/picture_fill.h).
#pragma once

#include "core/kobj.h"

#include <cstdint>

// Node kinds a fill spreads over (the group choice of ramps and textures).
enum SHADER_GROUP : uint8_t {
    shader_group_letter = 21,
    shader_group_word = 23,
    shader_group_row = 24,
    shader_group_page = 39,
};

class SHADER : public KOBJ {
    DECLARE_KCLASS(SHADER)

public:
    // A group of 0 stores the letter group.
    explicit SHADER(KCLASS* record, uint8_t group = 0);
    // A copy keeps the source's class, group and geometry stamp.
    SHADER(const SHADER& other);

    uint8_t group = shader_group_letter;
    // The largest node change stamp the shader last computed its geometry for; 0 new.
    uint32_t change_stamp = 0;

protected:
    SHADER();
};
