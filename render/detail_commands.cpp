// The style table's value commands that make fonts and look details (`font`, `face`,
// `underline`, `frame`, `edge`, `shadow`): their glue and implementations, bound by name
// to their rows (style_command_table.cpp); and the system variables "whiteface" and
// "underline_shader".
#include "render/details.h"
#include "render/font.h"

#include "core/math_builtins.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"
#include "klang/kcommand.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "pixels/color_shader.h"
#include "pixels/shader.h"
#include "render/render_registrations.h"

#include <QString>

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// ---- cells ----

// ---- glue ----

void glue_face(KVAL* c, int)
{
    // Cell c[0] is both the shader argument and the slot for the result. The command runs as an
    // argument of store_object, so the shader has been read and used before the cell is
    // overwritten.
    glue::store_object(cmd_face(k_object_or_null(c[0]), real_arg(c[1], 0), glue::switch_arg(c[2]),
                                real_arg(c[3], 10), int_arg(c[4], detail_export_this)),
                       c[0]);
}

// Cells follow the parameter order of cmd_underline, so a parameter added in the middle shifts
// every later index. This is the one detail whose export falls back to detail_export_merged; the
// other four pass detail_export_this.
void glue_underline(KVAL* c, int)
{
    glue::store_object(cmd_underline(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1),
                                     real_arg(c[3], 100), real_arg(c[4], 0), real_arg(c[5], 0), real_arg(c[6], 0),
                                     int_arg(c[7], 1), glue::switch_arg(c[8]), real_arg(c[9], 20),
                                     int_arg(c[10], detail_export_merged)),
                       c[0]);
}

void glue_frame(KVAL* c, int)
{
    // The fallback priorities differ per detail: face 10, underline 20, edge 30, shadow 40 and
    // frame 50. Changing one can alter its order relative to the others when a call leaves the
    // priority out.
    glue::store_object(cmd_frame(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1), int_arg(c[3], 1),
                                 real_arg(c[4], 140), real_arg(c[5], 20), real_arg(c[6], 0), real_arg(c[7], 0),
                                 int_arg(c[8], 1), glue::switch_arg(c[9]), real_arg(c[10], 50),
                                 int_arg(c[11], detail_export_this)),
                       c[0]);
}

void glue_edge(KVAL* c, int)
{
    // Edge and shadow take an import mode as well, in the cell just before the export mode. Both
    // are plain integers, so swapping c[7] and c[8] would still compile.
    glue::store_object(cmd_edge(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1), int_arg(c[3], 1),
                                real_arg(c[4], 4), glue::switch_arg(c[5]), real_arg(c[6], 30),
                                int_arg(c[7], detail_import_previous), int_arg(c[8], detail_export_this)),
                       c[0]);
}

void glue_shadow(KVAL* c, int)
{
    // There is no shape cell here: c[2] is the type and c[3] the direction, so the indices do not
    // line up with those of glue_edge.
    glue::store_object(cmd_shadow(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1), real_arg(c[3], 135),
                                  real_arg(c[4], 10), glue::switch_arg(c[5]), real_arg(c[6], 40),
                                  int_arg(c[7], detail_import_previous), int_arg(c[8], detail_export_this)),
                       c[0]);
}

void glue_font(KVAL* c, int)
{
    FONT_VALUES v;
    v.typeface = text_arg(c[0]);
    v.xform = k_object_or_null(c[1]);
    // The fallback size is asked for on each call, while the other numeric fallbacks are
    // constants.
    v.size = real_arg(c[2], default_font_size());
    v.width = real_arg(c[3], 100.0);
    v.kerning = real_arg(c[4], 0.0);
    v.leading = real_arg(c[5], 0.0);
    v.spacing = int_arg(c[6], 0);
    v.small_cap = glue::switch_arg(c[7]);
    v.capitalization = int_arg(c[8], 0);
    v.ligature = glue::switch_arg(c[9]);
    v.capsize = glue::switch_arg(c[10]);
    v.x_resolution = int_arg(c[11], 1);
    v.y_resolution = int_arg(c[12], 1);
    v.filter = int_arg(c[13], 1);
    v.character_list = text_arg(c[14]);
    v.accent = glue::switch_arg(c[15]);
    v.style_name = text_arg(c[16]);
    v.filter_type = int_arg(c[17], 3);
    v.filter_scale = int_arg(c[18], 50);
    v.bold = glue::switch_arg(c[19]);
    v.italic = glue::switch_arg(c[20]);
    v.rotate = real_arg(c[21], 0.0);
    v.skew = real_arg(c[22], 0.0);
    v.keyboard = text_arg(c[23]);
    v.orientation = int_arg(c[24], 1);
    v.contextual_quotes = glue::switch_arg(c[25]);
    // Cells 0 to 25 have been copied into v by now. The store has to stay last because it replaces
    // c[0], which held the typeface.
    glue::store_object(cmd_font(v), c[0]);
}

// ---- handlers of the style table's rows ----

// clang-format off
const COMMAND_HANDLER detail_handlers[] = {
    COMMAND_HANDLER_ROW(u"edge", glue_edge, cmd_edge),
    COMMAND_HANDLER_ROW(u"face", glue_face, cmd_face),
    COMMAND_HANDLER_ROW(u"font", glue_font, cmd_font),
    COMMAND_HANDLER_ROW(u"frame", glue_frame, cmd_frame),
    COMMAND_HANDLER_ROW(u"shadow", glue_shadow, cmd_shadow),
    COMMAND_HANDLER_ROW(u"underline", glue_underline, cmd_underline),
    {},
};
// clang-format on

// ---- system variables ----

void whiteface_get(KVAL& result, SYSVAR_ROW*)
{
    // The KPTR holds the color while cmd_face takes it and lets go on return. Each read of the
    // variable builds another face, with the same values glue_face falls back to: no blur, not
    // hidden, priority 10.
    KPTR<KOBJ> white(make_named_color(QStringLiteral("white")));
    glue::store_object(cmd_face(white.get(), 0.0, 0, 10.0, detail_export_this), result);
}

void underline_shader_get(KVAL& result, SYSVAR_ROW*)
{
    // White results when the hook is unset, when there is no first detail, when that detail has no
    // shader, or when Clone gives null. Handing out a clone keeps the caller from receiving the
    // detail's own shader object.
    const DETAIL_STYLE_HOOKS& hooks = detail_style_hooks();
    const DETAIL* first = hooks.first_style_detail ? hooks.first_style_detail() : nullptr;
    KOBJ* shader = first && first->Shader() ? first->Shader()->Clone() : nullptr;
    if (!shader)
        shader = new KCOLOR(RGBA::White);
    glue::store_object(shader, result);
}

// Null comes back for a null object and equally for one that is not a SHADER, so a wrong argument
// type ends up as a detail without a shader and raises no error here.
SHADER* shader_or_null(KOBJ* object)
{
    return dynamic_cast<SHADER*>(object);
}

// Sets the fields that all five details share. Returning T* instead of DETAIL* lets the callers go
// on to set fields of the concrete class without a cast.
template <class T>
T* finish_detail(T* detail, KOBJ* shader, double blur, int32_t hide, double priority, int32_t exported)
{
    detail->SetShader(shader_or_null(shader));
    detail->blur = blur;
    detail->hide = hide ? 1 : 0;
    detail->priority = priority;
    // The range is tested on the full int32_t before narrowing. 0 to 2 are kept and 3 or -1 become
    // detail_export_this; narrowing first would turn 256 into a valid-looking 0.
    detail->exported = uint8_t(exported < 0 || exported > 2 ? detail_export_this : exported);
    return detail;
}

// Accepts 0 to 3, one more value than the export mode; -1 or 4 gives detail_import_previous. As
// there, the test comes before the narrowing.
uint8_t import_of(int32_t import)
{
    return uint8_t(import < 0 || import > 3 ? detail_import_previous : import);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The commands

DETAIL* cmd_face(KOBJ* shader, double blur, int32_t hide, double priority, int32_t exported)
{
    // A face has nothing beyond the shared fields, so the result is returned directly. Like the
    // other commands it returns a newly allocated object, which the glue passes to store_object.
    return finish_detail(new FACE, shader, blur, hide, priority, exported);
}

DETAIL* cmd_underline(KOBJ* shader, double blur, int32_t shape, double height, double width, double offset,
                      double hzoffset, int32_t spaces, int32_t hide, double priority, int32_t exported)
{
    auto* detail = finish_detail(new UNDERLINE, shader, blur, hide, priority, exported);
    // Only 2 selects the second shape; 0, 3 or a negative number falls back to 1 without an error.
    detail->shape = uint8_t(shape == 2 ? 2 : 1);
    detail->height = height;
    detail->width = width;
    detail->offset = offset;
    detail->hzoffset = hzoffset;
    // Flags are reduced to 0 or 1 by testing for nonzero, so -1 and 256 both count as on. A bare
    // narrowing cast would lose 256.
    detail->spaces = spaces ? 1 : 0;
    return detail;
}

DETAIL* cmd_frame(KOBJ* shader, double blur, int32_t shape, int32_t descender, double height, double width,
                  double hzoffset, double vtoffset, int32_t spaces, int32_t hide, double priority, int32_t exported)
{
    auto* detail = finish_detail(new FRAME, shader, blur, hide, priority, exported);
    detail->shape = uint8_t(shape == 2 ? 2 : 1);
    detail->descender = descender ? 1 : 0;
    detail->height = height;
    detail->width = width;
    detail->hzoffset = hzoffset;
    detail->vtoffset = vtoffset;
    detail->spaces = spaces ? 1 : 0;
    return detail;
}

DETAIL* cmd_edge(KOBJ* shader, double blur, int32_t shape, int32_t type, double size, int32_t hide, double priority,
                 int32_t import, int32_t exported)
{
    auto* detail = finish_detail(new EDGE, shader, blur, hide, priority, exported);
    detail->shape = uint8_t(shape == 2 ? 2 : 1);
    // Four types are valid here, so 4 is kept while 0 and 5 become 1. The shape above allows only
    // 1 and 2.
    detail->type = uint8_t(type >= 1 && type <= 4 ? type : 1);
    detail->size = size;
    detail->import = import_of(import);
    return detail;
}

DETAIL* cmd_shadow(KOBJ* shader, double blur, int32_t type, double direction, double distance, int32_t hide,
                   double priority, int32_t import, int32_t exported)
{
    auto* detail = finish_detail(new SHADOW, shader, blur, hide, priority, exported);
    // Unlike the edge, a shadow has two types: 3 is valid for cmd_edge but becomes 1 here.
    detail->type = uint8_t(type == 2 ? 2 : 1);
    detail->direction = direction;
    detail->distance = distance;
    detail->import = import_of(import);
    return detail;
}

void install_detail_commands()
{
    // Fonts and details are edited in place (the command "edit" and the style editor).
    register_assignable_class<FONT>();
    register_assignable_class<FACE>();
    register_assignable_class<UNDERLINE>();
    register_assignable_class<FRAME>();
    register_assignable_class<EDGE>();
    register_assignable_class<SHADOW>();
    // Both variables get only the first accessor, the getter; the other two slots stay null. The
    // getters compute the value at each read, so no stored copy has to be kept in step with the
    // style.
    set_sysvar_accessors(u"whiteface", {whiteface_get, nullptr, nullptr});
    set_sysvar_accessors(u"underline_shader", {underline_shader_get, nullptr, nullptr});
}

void register_detail_commands()
{
    // Each row ties a command name to its glue and its cmd_ function. A new detail command needs
    // both functions and a row in detail_handlers, under the name its style table row uses.
    register_command_handlers(detail_handlers);
}
