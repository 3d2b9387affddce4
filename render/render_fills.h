// The fills the renderer draws from pictures that other parts make: textures, ramps,
// keyholes, clips and live video. Each kind stands as one RENDER_FILL_LINK slot that its
// shader's part installs. Until then the default link of a kind claims its shaders by class
// code, has no picture, and the renderer draws what the rules give for a fill without one
// (a black shape, a cleared background, a cut for a keyhole) and reports once per renderer
// that the fill is not available yet.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"

#include <QString>
#include <cstdint>

class KGEN_RENDERER;
class PIXARR;
class SHADER;

enum RENDER_FILL_KIND : int {
    fill_kind_texture = 0,
    fill_kind_ramp = 1,
    fill_kind_keyhole = 2,
    fill_kind_clip = 3,
    fill_kind_video = 4,
    fill_kind_count = 5,
};

// Groups of a texture's spread and its placement choices.
inline constexpr int texture_group_letter = 21;
inline constexpr int texture_group_word = 23;
inline constexpr int texture_group_page = 39;
inline constexpr int texture_hgroup_left_right = 3;

// A fill's picture for one renderer and how it is placed.
struct FILL_PICTURE {
    PIXARR* picture = nullptr;   // held by the shader while it lives
    double opacity = 100.0;      // percent
    // Textures.
    int group = texture_group_letter;
    int hgroup = 1;
    int vgroup = 1;
    double tx = 0.0;
    double ty = 0.0;
    DPOINT anchor;              // world
    DRECT group_box;            // world
    uint32_t group_stamp = 0;
    bool replaceable = false;
    // Ramps: the pixel position of the picture's origin.
    IPOINT position;
};

class RENDER_FILL_LINK {
public:
    RENDER_FILL_LINK(int kind, uint32_t class_code);
    virtual ~RENDER_FILL_LINK();

    int Kind() const { return m_kind; }
    // The shaders of this kind (default: by class code).
    virtual bool Claims(const SHADER* shader) const;
    // False while the kind cannot be drawn here; the renderer then reports it once.
    virtual bool IsAvailable() const;
    // The shader's picture for the renderer's raster and quality, prepared when needed;
    // false when it has none.
    virtual bool GetPicture(SHADER* shader, KGEN_RENDERER* renderer, FILL_PICTURE* out);
    // A texture marked replaceable.
    virtual bool IsReplaceable(const SHADER* shader) const;
    // A replaceable texture's stand-in: the picture "txtr_not_found.tga" of the group,
    // centred on the world box; null when none can be made.
    virtual SHADER* MakeSubstitute(const SHADER* shader, const DRECT& box, int group);
    // Two fills of one group paint as one: the same spread and equivalent shaders.
    virtual bool SameFill(const SHADER* a, const SHADER* b) const;
    // The words the report uses ("Texture fills").
    virtual QString Name() const;

private:
    int m_kind;
    uint32_t m_class_code;
};

// The installed link of a kind (the default when none is installed); set returns the
// previous one. Not owned.
RENDER_FILL_LINK& render_fill_link(int kind);
RENDER_FILL_LINK* set_render_fill_link(int kind, RENDER_FILL_LINK* link);
// The kind whose link claims the shader; -1 for none (colours and unknown classes).
int render_fill_kind(const SHADER* shader);

// The world offset of a texture's anchor inside its picture (texture_picture_origin):
// W, H the world box, Wp, Hp the raster.
DPOINT texture_picture_origin(const FILL_PICTURE& fill, int32_t picture_width, int32_t picture_height, double W,
                              double H, int32_t Wp, int32_t Hp);
// A kind-1 picture w wide: the source's left half on the left, its right half on the
// right, transparent between; w = 0 gives an empty 1 x 1 picture. On the temporary list.
PIXARR* split_picture_to_width(int32_t width, const PIXARR& source);
