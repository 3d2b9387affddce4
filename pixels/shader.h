// SHADER: the base of everything that fills a detail or a background (flat colours,
// ramps, textures, keyholes, live video, clips). It adds to KOBJ the group over which a
// fill spreads and the stamp of the geometry it was last placed for, and the two steps
// the renderer asks of every shader: prepare the fill's picture and place it for a node.
#pragma once

#include "core/kobj.h"

#include <cstdint>

class DETAIL;
class GLYPH_DESC;
class GLYPH_MEMORY_OBJECT;
class KGEN_RENDERER;
class KNODE;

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

    // The glyph descriptor holding the shader's rendered fill for the renderer's raster
    // and quality; null for a shader without a picture (the base).
    virtual GLYPH_DESC* PrepareFill(KGEN_RENDERER* renderer);
    // Brings the fill's placement up to date for the node and detail about to be drawn;
    // the base has nothing to place.
    virtual void ApplyFill(KNODE* node, DETAIL* detail);
    // The glyph-memory part of shaders that own cached pictures; null for the others.
    virtual GLYPH_MEMORY_OBJECT* GetMemoryObject();

protected:
    SHADER();
};
