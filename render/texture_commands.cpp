// The routines of `texture` and `fbuf_to_texture`, bound by name to their rows in the
// title model's command table.
#include "render/texture.h"

#include "core/fstring.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/remote_files.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "render/render_registrations.h"

#include <memory>

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::switch_arg;
using glue::text_arg;

constexpr double hundredth = 0.01;

// The slots c[0] to c[14] are read in the order of cmd_texture's parameters. Slot c[0] carries the
// picture name in and the finished texture out, so the store can only come after the call has used
// the name. The autoscale handed on for slot c[14] is fit, unlike the none of a default
// TEXTURE_VALUES.
void glue_texture(KVAL* c, int)
{
    glue::store_object(cmd_texture(text_arg(c[0]), real_arg(c[1], 100.0), int_arg(c[2], shader_group_letter),
                                   int_arg(c[3], texture_center), int_arg(c[4], texture_middle), real_arg(c[5], 0.0),
                                   real_arg(c[6], 0.0), int_arg(c[7], 0), int_arg(c[8], 0), switch_arg(c[9]) ? 1 : 0,
                                   int_arg(c[10], 0), switch_arg(c[11]) ? 1 : 0, real_arg(c[12], 100.0),
                                   real_arg(c[13], 100.0), int_arg(c[14], texture_autoscale_fit)),
                       c[0]);
}

// An object that is not a frame buffer goes through the same path as none at all:
// cmd_fbuf_to_texture answers null and that null is what gets stored.
void glue_fbuf_to_texture(KVAL* c, int)
{
    glue::store_object(cmd_fbuf_to_texture(k_object_or_null(c[0])), c[0]);
}

// clang-format off
const COMMAND_HANDLER texture_handlers[] = {
    COMMAND_HANDLER_ROW(u"texture", glue_texture, cmd_texture),
    COMMAND_HANDLER_ROW(u"fbuf_to_texture", glue_fbuf_to_texture, cmd_fbuf_to_texture),
    {},
};
} // namespace

TEXTURE* cmd_texture(const QString& name, double opacity, int32_t group, int32_t hgroup, int32_t vgroup, double tx,
                     double ty, int32_t nonnative_aspect, int32_t unknown_resolution, int32_t scale_to_target,
                     int32_t, int32_t replaceable, double sx, double sy, int32_t autoscale)
{
    TEXTURE_VALUES v;
    // Rounding to hundredths turns an opacity of 33.337 into 33.34; the scales sx and sy below are
    // taken unrounded.
    v.opacity = round_to_multiple(opacity, hundredth);
    // The placement choices are narrowed to a byte without a range check, so a group of 256
    // arrives as 0, which the constructor takes as letter.
    v.group = uint8_t(group);
    v.hgroup = uint8_t(hgroup);
    v.vgroup = uint8_t(vgroup);
    v.tx = round_to_multiple(tx, hundredth);
    v.ty = round_to_multiple(ty, hundredth);
    v.sx = sx;
    v.sy = sy;
    v.replaceable = replaceable != 0 ? 1u : 0u;
    v.nonnative_aspect = nonnative_aspect;
    v.unknown_resolution = unknown_resolution;
    // A nonzero scale_to_target wins over autoscale: with scale_to_target 1 and autoscale 2 (crop)
    // the texture still gets 1 (fit).
    v.autoscale = uint8_t(scale_to_target != 0 ? texture_autoscale_fit : autoscale);
    // The texture stays owned here until the name has been checked, so an error thrown by the
    // check frees it; release then hands it to the caller.
    std::unique_ptr<TEXTURE> texture(new TEXTURE(name, v));
    // The picture is opened only when the texture is drawn, under the mark it keeps; a
    // remote caller whose name the judge would refuse there learns it now, as its error.
    if (!texture->name.isEmpty() && !texture->IsFromFrameBuffer())
        check_remote_read(texture->name);
    return texture.release();
}

TEXTURE* cmd_fbuf_to_texture(KOBJ* fbuf)
{
    // The cast gives null both for a null pointer and for an object of another class, so one test
    // covers both.
    const auto* buffer = dynamic_cast<const FBUF*>(fbuf);
    if (!buffer)
        return nullptr;
    // The group and the scales are left out because the frame-buffer constructor sets them itself,
    // whatever it is given.
    TEXTURE_VALUES v;
    v.opacity = 100.0;
    v.hgroup = texture_center;
    v.vgroup = texture_middle;
    v.nonnative_aspect = 0;
    v.unknown_resolution = 1;
    v.autoscale = texture_autoscale_none;
    v.replaceable = 0;
    return new TEXTURE(*buffer, render_current_raster(), v);
}

void register_texture_commands()
{
    // clang-format on
    register_command_handlers(texture_handlers);
}
