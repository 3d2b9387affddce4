// Details: the painted layers of a letter's or shape's look. A LOOK holds an ordered list
// of them; each is drawn as a shape (the glyph itself, an underline bar, a frame box, an
// edge grown round an earlier shape, or a shadow cast from one) filled by its SHADER.
//
// DETAIL is the abstract base; FACE, UNDERLINE, FRAME, EDGE and SHADOW are the kinds made
// by the commands `face`, `underline`, `frame`, `edge` and `shadow` (detail_commands.cpp).
// Here too: the bar and box outlines of underlines and frames for one letter, and the
// bounds each kind adds to the extents of the node it decorates. The letter metrics come
// from the title model through DETAIL_METRICS, which the model fills in.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "klang/action.h"

#include <cstdint>

class POLYDATA;
class SHADER;

// `import`: the shape a detail is built on.
enum DETAIL_IMPORT : uint8_t {
    detail_import_previous = 0,
    detail_import_face = 1,
    detail_import_underline = 2,
    detail_import_frame = 3,
};
// `export`: the shape handed on to later details.
enum DETAIL_EXPORT : uint8_t {
    detail_export_previous = 0,
    detail_export_this = 1,
    detail_export_merged = 2,
};

// What a letter node tells a detail about itself, all in ems (1/2048 font units), y up.
// The title model fills it from its node and typeface.
struct DETAIL_METRICS {
    double advance = 0.0;              // the character's advance width
    double underline_position = 0.0;   // typeface underline position (negative: below)
    double underline_thickness = 0.0;
    double cap_height = 0.0;
    double ascent = 0.0;
    double descent = 0.0;              // negative
    double typeface_scale = 1.0;       // applied to ascent and descent for line height
    DRECT glyph_box;                   // the node's glyph box (character outline / 2048)
    // Screen aspect of the world box; 0 means "ask the current world box".
    double screen_aspect = 0.0;
};

// The extents record of a node, in ems: the current box, the four import boxes and the
// flags that widen the answer.
struct NODE_EXTENTS {
    DRECT current;
    DRECT face;
    DRECT previous;
    DRECT underline;
    DRECT frame;
    bool line_height = false;      // face boxes reach the typeface ascent and descent
    bool all_directions = false;   // offsets and shadows taken in every direction
    bool no_distance = false;      // shadows are not displaced

    // Empties every box.
    void Reset();
};

class DETAIL : public KOBJ {
    DECLARE_KCLASS(DETAIL)

public:
    ~DETAIL() override;

    SHADER* Shader() const;
    // Holds the shader by a counted reference (null allowed).
    void SetShader(SHADER* shader);

    double priority = 10.0;
    double blur = 0.0;
    uint8_t import = detail_import_previous;
    uint8_t exported = detail_export_this;   // the `export` field (a keyword in C++)
    uint8_t hide = 0;
    uint32_t hide_override = 0;
    uint8_t saved_hide = 0;
    uint8_t spans_letters = 0;

    // Effects that reveal details one by one hide them for a while.
    void SetTemporaryHide(uint8_t value);
    void RestoreHide();

    // Same class, priority, blur, export, import and the kind's own fields (exactly).
    bool IsSimilar(const KOBJ* other) const override;
    // Similar, same hide unless either is temporarily hidden, and equivalent shaders.
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSharable(SERIAL_OBJECT* document) const override;

    // The detail's contribution to a node's extents; the base adds nothing.
    virtual void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const;

    // The detail part of the archive (after the kind's schema word).
    void SerializeDetail(ARCHIVE& archive);

protected:
    explicit DETAIL(KCLASS* record);
    DETAIL(const DETAIL& other);
    // The values and a clone of the shader; the identity stays (kinds assign theirs after).
    DETAIL& operator=(const DETAIL& other);
    // The kind's own fields, compared exactly.
    virtual bool SameKindFields(const DETAIL& other) const;
    // Copies the shader as a clone and resets what a clone does not keep.
    void FinishClone(const DETAIL& source);

    KOBJ* m_shader = nullptr;

private:
    DETAIL();
};

class FACE : public DETAIL {
    DECLARE_KCLASS(FACE)

public:
    // Priority 10, export this, shader "@white".
    FACE();
    FACE(const FACE& other);

    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const override;
};

// A bar or box outline in font units with the shift to apply to it.
struct DETAIL_OUTLINE_SHIFT {
    double x = 0.0;
    double y = 0.0;
};

class UNDERLINE : public DETAIL {
    DECLARE_KCLASS(UNDERLINE)

public:
    // Priority 10, export merged, shape 1, spaces 1, height 100; shader "@underline_shader".
    UNDERLINE();
    UNDERLINE(const UNDERLINE& other);

    uint8_t shape = 1;   // 1 square ends, 2 round ends
    uint8_t spaces = 1;
    double height = 100.0;   // percent of the typeface's underline thickness
    double width = 0.0;      // hundredths of an em
    double hzoffset = 0.0;
    double offset = 0.0;

    // 2 when hzoffset is set, else 1.
    uint16_t StoreSchema() const;
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const override;

    // The bar for one letter in font units (2048 to the em); fills the outline and
    // returns the shift. vertical_offset replaces `offset` (bounds try both signs).
    DETAIL_OUTLINE_SHIFT BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline) const;
    DETAIL_OUTLINE_SHIFT BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline, double vertical_offset) const;

protected:
    bool SameKindFields(const DETAIL& other) const override;
};

class FRAME : public DETAIL {
    DECLARE_KCLASS(FRAME)

public:
    // Priority 40, export this, shape 1, spaces 1, descender 1, height 140, width 20;
    // shader "@blue".
    FRAME();
    FRAME(const FRAME& other);

    uint8_t shape = 1;
    uint8_t spaces = 1;
    uint8_t descender = 1;
    double height = 140.0;   // hundredths of an em
    double width = 20.0;
    double hzoffset = 0.0;
    double vtoffset = 0.0;

    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const override;

    DETAIL_OUTLINE_SHIFT BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline) const;
    DETAIL_OUTLINE_SHIFT BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline, double hz, double vt) const;

protected:
    bool SameKindFields(const DETAIL& other) const override;
};

class EDGE : public DETAIL {
    DECLARE_KCLASS(EDGE)

public:
    enum : uint8_t { type_filled = 1, type_outer = 2, type_inner = 3, type_border = 4 };
    // Priority 20, export this, shape 1, type 1, size 4; shader "@black".
    EDGE();
    EDGE(const EDGE& other);

    uint8_t shape = 1;   // 1 round, 2 square
    uint8_t type = type_filled;
    double size = 4.0;   // hundredths of an em

    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const override;

protected:
    bool SameKindFields(const DETAIL& other) const override;
};

class SHADOW : public DETAIL {
    DECLARE_KCLASS(SHADOW)

public:
    enum : uint8_t { type_drop = 1, type_deep = 2 };
    // Priority 30, export this, type drop, direction 135, distance 10; shader "@black".
    SHADOW();
    SHADOW(const SHADOW& other);

    uint8_t type = type_drop;
    double direction = 135.0;   // degrees clockwise from straight up
    double distance = 10.0;     // hundredths of an em

    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    void ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const override;

protected:
    bool SameKindFields(const DETAIL& other) const override;
};

// The bounds of a look's details for a node: resets the record, asks each detail in turn,
// widens by its blur, unites the results and hands on the previous box by `export`.
DRECT look_bounds(DETAIL* const* details, int count, NODE_EXTENTS& extents, const DETAIL_METRICS& metrics);

// The default of the `priority` parameter of the command named after the K tag ('face'
// gives 10); 0 when no such command is registered.
double default_detail_priority(uint32_t class_code);

// ---- the detail commands (detail_commands.cpp) ----
// Each makes one new detail; out-of-range values are refused by the parameter checks.
DETAIL* cmd_face(KOBJ* shader, double blur, int32_t hide, double priority, int32_t exported);
DETAIL* cmd_underline(KOBJ* shader, double blur, int32_t shape, double height, double width, double offset,
                      double hzoffset, int32_t spaces, int32_t hide, double priority, int32_t exported);
DETAIL* cmd_frame(KOBJ* shader, double blur, int32_t shape, int32_t descender, double height, double width,
                  double hzoffset, double vtoffset, int32_t spaces, int32_t hide, double priority, int32_t exported);
DETAIL* cmd_edge(KOBJ* shader, double blur, int32_t shape, int32_t type, double size, int32_t hide, double priority,
                 int32_t import, int32_t exported);
DETAIL* cmd_shadow(KOBJ* shader, double blur, int32_t type, double direction, double distance, int32_t hide,
                   double priority, int32_t import, int32_t exported);

// The first detail of the current style's look, through the style documents built later;
// null until they fill the hook (underline defaults then use "@white").
struct DETAIL_STYLE_HOOKS {
    DETAIL* (*first_style_detail)() = nullptr;
};
void set_detail_style_hooks(const DETAIL_STYLE_HOOKS& hooks);
const DETAIL_STYLE_HOOKS& detail_style_hooks();

// Installs the system variables "whiteface" and "underline_shader". Done at start-up.
void install_detail_commands();
