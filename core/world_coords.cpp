/*
 * Converts positions between world units, measured from the centre with y up, and raster dots and
 * lines with y down, and wraps the results in objects the command language can hold. The commands
 * fill left-out parameters from the world box or raster as it is at the call, then return a new
 * object. Objects are compared by value and can describe themselves as the command that makes
 * them, through the hooks set with set_world_coords_hooks.
 */
#include "core/world_coords.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "core/core_registrations.h"

#include <algorithm>
#include <cmath>
#include <iterator>

IMPLEMENT_KCLASS(FBOX, KOBJ, 1, "fbox")
IMPLEMENT_KCLASS(KBOX, KOBJ, 1, "box ")
IMPLEMENT_KCLASS(PT, KOBJ, 1, "pt ")

namespace
{
// Read and replaced without a lock, so the hooks belong in place before other threads use these
// commands.
WORLD_COORDS_HOOKS s_hooks;

constexpr uint16_t fbox_schema = 1;
constexpr uint16_t kbox_schema = 1;
constexpr uint16_t pt_schema = 1;

// Null without a hook, which callers of GetAction must expect. The values live in the calling
// GetAction's frame, so a hook has to copy what it keeps.
KNODE* make_action(const char* command, const WORLD_ACTION_VALUE* values, int count)
{
    return s_hooks.make_action ? s_hooks.make_action(command, values, count) : nullptr;
}

// cmd_fbox relies on control not coming back: it builds its box right after the checks.
[[noreturn]] void parameter_error(const char* parameter, const QString& text)
{
    if (s_hooks.parameter_error)
        s_hooks.parameter_error(parameter, text);
    throw_error(text);   // the hook must not return; without one, a plain user error
}

// A conversion over an empty world or raster has no answer; 0 rather than a division
// by zero.
double scaled(double value, double numerator, double denominator)
{
    return denominator == 0.0 ? 0.0 : value * numerator / denominator;
}
} // namespace

void set_world_coords_hooks(const WORLD_COORDS_HOOKS& hooks)
{
    s_hooks = hooks;
}

const WORLD_COORDS_HOOKS& world_coords_hooks()
{
    return s_hooks;
}

// --- FBOX ------------------------------------------------------------------------------

FBOX::FBOX() : KOBJ(&kclass_FBOX)
{
}

FBOX::FBOX(const DRECT& r) : KOBJ(&kclass_FBOX), rect(r)
{
}

FBOX::FBOX(double left, double top, double right, double bottom)
    : KOBJ(&kclass_FBOX), rect(left, top, right, bottom)
{
}

// Both bases are named because a base left out of a written copy constructor would be
// default-constructed, and a clone would lose that part's state.
FBOX::FBOX(const FBOX& other) : KOBJ(other), RESCALABLE(other), rect(other.rect)
{
}

void FBOX::Serialize(ARCHIVE& archive)
{
    // The order of these calls is the stored layout, so a change of order would misread existing
    // data.
    serialize_schema(archive, this, fbox_schema);
    rect.Serialize(archive);
    // Stays last: a rescale works on coordinates already loaded, and reading them afterwards would
    // undo it.
    RescaleOnLoad(archive);
}

KNODE* FBOX::GetAction() const
{
    // Names and order follow the parameters of cmd_fbox.
    const WORLD_ACTION_VALUE values[] = {
        {"top", rect.top}, {"bottom", rect.bottom}, {"left", rect.left}, {"right", rect.right}};
    return make_action("fbox", values, int(std::size(values)));
}

bool FBOX::IsEquivalent(const KOBJ* other) const
{
    // Goes first because the static_cast below assumes that other really is an FBOX.
    if (!KOBJ::IsEquivalent(other))
        return false;
    const DRECT& o = static_cast<const FBOX*>(other)->rect;
    // Exact comparison: boxes that differ only by rounding are not equivalent.
    return rect.top == o.top && rect.bottom == o.bottom && rect.left == o.left && rect.right == o.right;
}

void FBOX::Rescale(double factor)
{
    Touch();
    rect.Scale(factor);
}

// --- KBOX ------------------------------------------------------------------------------

KBOX::KBOX() : KOBJ(&kclass_KBOX)
{
}

KBOX::KBOX(const INT_RECT& r) : KOBJ(&kclass_KBOX), rect(r)
{
}

KBOX::KBOX(const KBOX& other) : KOBJ(other), rect(other.rect)
{
}

// Takes top, bottom, left, right, while INT_RECT wants left, top, right, bottom. MakeOrdered(50,
// 10, 7, 3) gives top 10, bottom 50, left 3, right 7.
KBOX* KBOX::MakeOrdered(int32_t top, int32_t bottom, int32_t left, int32_t right)
{
    return new KBOX(INT_RECT(std::min(left, right), std::min(top, bottom), std::max(left, right),
                             std::max(top, bottom)));
}

void KBOX::Serialize(ARCHIVE& archive)
{
    // No rescale step follows: dots and lines do not depend on the world resolution.
    serialize_schema(archive, this, kbox_schema);
    rect.Serialize(archive);
}

KNODE* KBOX::GetAction() const
{
    // A double holds every 32-bit integer exactly, so nothing is lost here.
    const WORLD_ACTION_VALUE values[] = {
        {"top", double(rect.top)}, {"bottom", double(rect.bottom)}, {"left", double(rect.left)},
        {"right", double(rect.right)}};
    return make_action("box", values, int(std::size(values)));
}

bool KBOX::IsEquivalent(const KOBJ* other) const
{
    return KOBJ::IsEquivalent(other) && rect == static_cast<const KBOX*>(other)->rect;
}

// --- PT --------------------------------------------------------------------------------

PT::PT() : KOBJ(&kclass_PT)
{
}

PT::PT(double x, double y, double z) : KOBJ(&kclass_PT), point(x, y, z)
{
}

PT::PT(const PT& other) : KOBJ(other), RESCALABLE(other), point(other.point)
{
}

void PT::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, pt_schema);
    point.Serialize(archive);
    RescaleOnLoad(archive);
}

KNODE* PT::GetAction() const
{
    const WORLD_ACTION_VALUE values[] = {{"x", point.x}, {"y", point.y}, {"z", point.z}};
    return make_action("point", values, int(std::size(values)));
}

bool PT::IsEquivalent(const KOBJ* other) const
{
    return KOBJ::IsEquivalent(other) && point == static_cast<const PT*>(other)->point;
}

// z is scaled with the others: factor 2 takes (1, -3, 0.5) to (2, -6, 1).
void PT::Rescale(double factor)
{
    Touch();
    point.x *= factor;
    point.y *= factor;
    point.z *= factor;
}

// --- Commands --------------------------------------------------------------------------

FBOX* cmd_fbox(std::optional<double> top, std::optional<double> bottom, std::optional<double> left,
               std::optional<double> right)
{
    const DRECT world = current_world_box();
    // Defaults are filled in before the checks, so a single given side can be refused: in a world
    // from 2 down to -2, top -3 alone lies under the default bottom.
    const double t = top.value_or(world.top);
    const double b = bottom.value_or(world.bottom);
    const double l = left.value_or(world.left);
    const double r = right.value_or(world.right);
    // Equal sides are accepted: an empty box can be made.
    if (b > t)
        parameter_error("top", "top must be greater than bottom");
    if (l > r)
        parameter_error("left", "right must be greater than left");
    return new FBOX(l, t, r, b);
}

KBOX* cmd_box(std::optional<int32_t> top, std::optional<int32_t> bottom, std::optional<int32_t> left,
              std::optional<int32_t> right)
{
    const INT_RECT raster = current_raster_rect();
    // Sides out of order are swapped, not refused, defaults included: on a raster 100 lines high,
    // top 150 alone gives a box from 100 to 150.
    return KBOX::MakeOrdered(top.value_or(0), bottom.value_or(raster.Height()), left.value_or(0),
                             right.value_or(raster.Width()));
}

PT* cmd_point(double x, double y, double z)
{
    return new PT(x, y, z);
}

FBOX* cmd_box2fbox(const KBOX* box)
{
    const INT_RECT rect = box ? box->rect : INT_RECT(0, 0, current_raster_rect().Width(), current_raster_rect().Height());
    DMATRIX dots_to_world;
    dots_to_world.SetDotsToWorld();
    // Two opposite corners are enough for the rectangle. They are not sorted afterwards, so a KBOX
    // with its sides out of order gives an FBOX in the same state.
    const DPOINT corner1 = DPOINT(rect.left, rect.top).Transformed(dots_to_world);
    const DPOINT corner2 = DPOINT(rect.right, rect.bottom).Transformed(dots_to_world);
    return new FBOX(corner1.x, corner1.y, corner2.x, corner2.y);
}

KBOX* cmd_fbox2box(const FBOX* fbox)
{
    const DRECT rect = fbox ? fbox->rect : current_world_box();
    DMATRIX world_to_dots;
    world_to_dots.SetWorldToDots();
    INT_RECT dots;
    dots.FromTransformedDRect(rect, world_to_dots);
    // Puts the sides in order even when the FBOX was built directly with its top under its bottom.
    return KBOX::MakeOrdered(dots.top, dots.bottom, dots.left, dots.right);
}

int32_t cmd_world2dot(double world_x)
{
    const double w = current_raster_rect().Width();
    const double world_w = world_width();
    // On 720 dots and a world 4 wide, x = 1 gives (1 + 2) * 720 / 4 = 540. On 719 dots x = 0 gives
    // 359.5, cut to 359, the dot cmd_dot2world takes back to 0.
    return truncate_to_int(scaled(world_x + world_w / 2.0, w, world_w));
}

int32_t cmd_world2line(double world_y)
{
    const double h = current_raster_rect().Height();
    const double world_h = world_height();
    return truncate_to_int(scaled(world_h / 2.0 - world_y, h, world_h));
}

double cmd_dot2world(int32_t dot)
{
    const int32_t w = current_raster_rect().Width();
    // The half width is an integer half: 719 dots put the centre at dot 359.
    return scaled(double(dot) - w / 2, world_width(), w);
}

double cmd_line2world(int32_t line)
{
    const int32_t h = current_raster_rect().Height();
    // Subtracting in double keeps an extreme line number from overflowing.
    return scaled(double(h / 2) - line, world_height(), h);
}

bool is_valid_world_x(double value)
{
    const double half = world_width() / 2.0;
    // A NaN fails both comparisons and is refused.
    return value >= -half && value <= half;
}

bool is_valid_world_y(double value)
{
    const double half = world_height() / 2.0;
    return value >= -half && value <= half;
}

bool is_valid_dot(int32_t value)
{
    // With a raster width of 0 no dot is valid.
    return value >= 1 && value <= current_raster_rect().Width();
}

bool is_valid_line(int32_t value)
{
    return value >= 1 && value <= current_raster_rect().Height();
}

KBOX* get_screenbox_variable()
{
    // Only the size is used, so the box starts at 0, 0 whatever the raster's own origin.
    const INT_RECT raster = current_raster_rect();
    return new KBOX(INT_RECT(0, 0, raster.Width(), raster.Height()));
}

FBOX* get_screenfbox_variable()
{
    return new FBOX(current_world_box());
}

// A class added above needs its call here too.
void register_world_coords_classes()
{
    register_class_FBOX();
    register_class_KBOX();
    register_class_PT();
}
