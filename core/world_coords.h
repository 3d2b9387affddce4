// Small K objects that carry positions through the command language: FBOX, a rectangle
// in world units (y up, origin at the centre of the raster); KBOX, a rectangle in dots
// and lines of the raster (y down); PT, a point of three doubles. FBOX and PT follow a
// change of the world resolution through their RESCALABLE part. With them, the
// conversions between world coordinates and raster positions that their commands run.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "core/rescalable.h"

#include <optional>

class FBOX : public KOBJ, public RESCALABLE {
    DECLARE_KCLASS(FBOX)

public:
    FBOX();
    explicit FBOX(const DRECT& rect);
    FBOX(double left, double top, double right, double bottom);
    FBOX(const FBOX& other);

    DRECT rect;

    void Serialize(ARCHIVE& archive) override;
    KNODE* GetAction() const override;
    void EditDone(KOBJ*) override {}
    KOBJ* Clone() const override { return new FBOX(*this); }
    RESCALABLE* GetRescalable() override { return this; }
    bool IsSharable(SERIAL_OBJECT*) const override { return true; }
    bool IsEquivalent(const KOBJ* other) const override;

    // Scales every coordinate and takes a fresh change stamp.
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }
};

class KBOX : public KOBJ {
    DECLARE_KCLASS(KBOX)

public:
    KBOX();
    explicit KBOX(const INT_RECT& rect);
    KBOX(const KBOX& other);

    // The maker of the "box" command: each pair is put in order first, so the smaller of
    // top and bottom becomes the top and the smaller of left and right the left.
    static KBOX* MakeOrdered(int32_t top, int32_t bottom, int32_t left, int32_t right);

    INT_RECT rect;

    void Serialize(ARCHIVE& archive) override;
    KNODE* GetAction() const override;
    void EditDone(KOBJ*) override {}
    KOBJ* Clone() const override { return new KBOX(*this); }
    // Same class and the same rectangle.
    bool IsEquivalent(const KOBJ* other) const override;
};

class PT : public KOBJ, public RESCALABLE {
    DECLARE_KCLASS(PT)

public:
    PT();
    PT(double x, double y, double z = 0.0);
    PT(const PT& other);

    DPOINT3 point;

    void Serialize(ARCHIVE& archive) override;
    KNODE* GetAction() const override;
    void EditDone(KOBJ*) override {}
    KOBJ* Clone() const override { return new PT(*this); }
    RESCALABLE* GetRescalable() override { return this; }
    // Same class and the same three coordinates.
    bool IsEquivalent(const KOBJ* other) const override;

    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }
};

// What these objects need of the command language, which fills the hooks in. Unset
// hooks: no action is made, and a parameter error is raised as a plain user error.
struct WORLD_ACTION_VALUE {
    const char* parameter;
    double value;   // integer parameters carry whole numbers
};
struct WORLD_COORDS_HOOKS {
    // The action that calls a creating command with the given parameter values.
    KNODE* (*make_action)(const char* command, const WORLD_ACTION_VALUE* values, int count) = nullptr;
    // Reports a refused parameter value of the running command by throwing.
    void (*parameter_error)(const char* parameter, const QString& text) = nullptr;
};
void set_world_coords_hooks(const WORLD_COORDS_HOOKS& hooks);
const WORLD_COORDS_HOOKS& world_coords_hooks();

// The commands. A parameter left out takes its default: for "fbox" the world box's
// sides, for "box" line 0, the raster height, dot 0 and the raster width, for
// box2fbox the screen box and for fbox2box the screen fbox. Each returns a new object.
FBOX* cmd_fbox(std::optional<double> top = {}, std::optional<double> bottom = {},
               std::optional<double> left = {}, std::optional<double> right = {});
KBOX* cmd_box(std::optional<int32_t> top = {}, std::optional<int32_t> bottom = {},
              std::optional<int32_t> left = {}, std::optional<int32_t> right = {});
PT* cmd_point(double x, double y, double z = 0.0);
FBOX* cmd_box2fbox(const KBOX* box = nullptr);
KBOX* cmd_fbox2box(const FBOX* fbox = nullptr);

// World coordinates and raster positions; truncation is toward zero.
int32_t cmd_world2dot(double world_x);
int32_t cmd_world2line(double world_y);
double cmd_dot2world(int32_t dot);
double cmd_line2world(int32_t line);

// The parameter ranges of those four (all bounds inclusive): world x within half the
// world width of 0, world y within half the world height, dots 1 to the raster width,
// lines 1 to the raster height.
bool is_valid_world_x(double value);
bool is_valid_world_y(double value);
bool is_valid_dot(int32_t value);
bool is_valid_line(int32_t value);

// The system variables "screenbox" (a new KBOX of the raster) and "screenfbox" (a new
// FBOX of the world box).
KBOX* get_screenbox_variable();
FBOX* get_screenfbox_variable();
