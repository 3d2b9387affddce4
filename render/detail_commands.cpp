// The style table's value commands that make fonts and look details (`font`, `face`,
// `underline`, `frame`, `edge`, `shadow`), and the system variables "whiteface" and
// "underline_shader".
#include "render/details.h"
#include "render/font.h"

#include "core/math_builtins.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"
#include "klang/kcommand.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "render/color_shader.h"
#include "render/shader.h"

#include <QString>

namespace
{
// ---- validators ----

int valid_by(VALIDATOR id, KVAL& value)
{
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 1;   // the type check reports it
    double number = k_real(value);
    if (!validate_real(id, &number))
        return 0;
    // The blur range clamps instead while a spline is evaluated.
    if (number != k_real(value))
        k_set_real(number, value);
    return 1;
}

int blur_valid(KVAL& value, KPARAM*)
{
    return valid_by(validator_percent, value);
}

int priority_valid(KVAL& value, KPARAM*)
{
    return valid_by(validator_priority, value);
}

int filter_scale_valid(KVAL& value, KPARAM*)
{
    if (value.type != KT::INT && value.type != KT::DOUBLE)
        return 1;
    const double number = k_real(value);
    return number >= 1.0 && number <= 250.0 ? 1 : 0;
}

int keyboard_valid(KVAL& value, KPARAM*)
{
    if (value.type != KT::STRING)
        return 1;
    const QString name = k_text(value);
    if (name.isEmpty() || font_keyboard_loadable(name))
        return 1;
    return set_param_error_s(QStringLiteral("Illegal keyboard name \"%1\"").arg(name));
}

// ---- defaults by routine ----

void default_typeface(KVAL& value, KPARAM*)
{
    k_set_string(default_font_name(), value);
}

void default_keyboard(KVAL& value, KPARAM*)
{
    k_set_string(font_current_keyboard_name(), value);
}

// ---- cells ----

double real_arg(const KVAL& cell, double fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_real(cell);
}

int32_t int_arg(const KVAL& cell, int32_t fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell);
}

QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

// ---- glue ----

void glue_face(KVAL* c, int)
{
    glue::store_object(cmd_face(k_object_or_null(c[0]), real_arg(c[1], 0), glue::switch_arg(c[2]),
                                real_arg(c[3], 10), int_arg(c[4], detail_export_this)),
                       c[0]);
}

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
    glue::store_object(cmd_frame(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1), int_arg(c[3], 1),
                                 real_arg(c[4], 140), real_arg(c[5], 20), real_arg(c[6], 0), real_arg(c[7], 0),
                                 int_arg(c[8], 1), glue::switch_arg(c[9]), real_arg(c[10], 50),
                                 int_arg(c[11], detail_export_this)),
                       c[0]);
}

void glue_edge(KVAL* c, int)
{
    glue::store_object(cmd_edge(k_object_or_null(c[0]), real_arg(c[1], 0), int_arg(c[2], 1), int_arg(c[3], 1),
                                real_arg(c[4], 4), glue::switch_arg(c[5]), real_arg(c[6], 30),
                                int_arg(c[7], detail_import_previous), int_arg(c[8], detail_export_this)),
                       c[0]);
}

void glue_shadow(KVAL* c, int)
{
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
    v.size = real_arg(c[2], 1.0);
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
    glue::store_object(cmd_font(v), c[0]);
}

// ---- tables ----

constexpr uint32_t REAL = PT_REAL;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t SHADER_OBJ = PT_OBJECT | PAR_TEXT_DEFAULT;
constexpr uint32_t TEXT = PT_TEXT;
constexpr uint32_t INT_CONST = PT_INT | PAR_CONST_DEFAULT;
const uint32_t shader_class = kclass_code("shdr");

void real_default(KVAL& value, double number)
{
    k_set_real(number, value);
}
void real_0(KVAL& v, KPARAM*) { real_default(v, 0); }
void real_1(KVAL& v, KPARAM*) { real_default(v, 1); }
void real_4(KVAL& v, KPARAM*) { real_default(v, 4); }
void real_10(KVAL& v, KPARAM*) { real_default(v, 10); }
void real_20(KVAL& v, KPARAM*) { real_default(v, 20); }
void real_30(KVAL& v, KPARAM*) { real_default(v, 30); }
void real_40(KVAL& v, KPARAM*) { real_default(v, 40); }
void real_50(KVAL& v, KPARAM*) { real_default(v, 50); }
void real_100(KVAL& v, KPARAM*) { real_default(v, 100); }
void real_135(KVAL& v, KPARAM*) { real_default(v, 135); }
void real_140(KVAL& v, KPARAM*) { real_default(v, 140); }

// clang-format off
const CHOICE_TABLE_ENTRY export_choices[] = {
    {u"previous", 0, u"Export the shape exported from the previous detail", 0},
    {u"this", 1, u"Export this detail's shape only", 0},
    {u"merged", 2, u"Export the shape exported from the previous detail, merged with this detail's shape", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY import_choices[] = {
    {u"previous", 0, u"Import the shape exported by the previous detail", 0},
    {u"face", 1, u"Import the shape exported by the previous face", 0},
    {u"underline", 2, u"Import the shape exported by the previous underline", 0},
    {u"frame", 3, u"Import the shape exported by the last frame", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY underline_shape_choices[] = {
    {u"square", 1, u"Underline has squared ends", 0},
    {u"round", 2, u"Underline has rounded ends", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY frame_shape_choices[] = {
    {u"square", 1, u"Frame has squared ends", 0},
    {u"round", 2, u"Frame has rounded ends", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY edge_shape_choices[] = {
    {u"round", 1, nullptr, 0},
    {u"square", 2, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY edge_type_choices[] = {
    {u"filled", 1, u"Edge from character outline outward, fill interior", 0},
    {u"outer", 2, u"Edge from character outline outward", 0},
    {u"inner", 3, u"Edge from character outline inward", 0},
    {u"border", 4, u"Outer edge plus inner edge", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY shadow_type_choices[] = {
    {u"drop", 1, u"Standard drop shadow", 0},
    {u"deep", 2, u"Deep shadow (extruded shadow)", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY spacing_choices[] = {
    {u"proportional", 0, u"Characters have variable widths", 0},
    {u"monospace", 1, u"All characters have the same width", 0},
    {u"digits", 2, u"All digits have the same width. Other character widths vary.", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY capitalization_choices[] = {
    {u"normal", 0, u"Normal typing", 0},
    {u"smallcaps", 1, u"Lower case characters in small caps", 0},
    {u"allcaps", 2, u"All characters uppercased", 0},
    {u"allsmalls", 3, u"All characters lowercased", 0},
    {u"words", 4, u"Capitalize first letter of each word", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY filter_choices[] = {
    {u"hard", 0, nullptr, 0},
    {u"medium", 1, nullptr, 0},
    {u"soft", 2, nullptr, 0},
    {u"very_soft", 3, nullptr, 0},
    {u"custom", 4, nullptr, CHOICE_SECRET | CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY filter_type_choices[] = {
    {u"box_wide", 1, nullptr, 0},
    {u"tent_wide", 2, nullptr, 0},
    {u"gauss_wide", 3, nullptr, 0},
    {u"nice2_wide", 4, nullptr, 0},
    {u"box_narrow", 5, nullptr, 0},
    {u"tent_narrow", 6, nullptr, 0},
    {u"gauss_narrow", 7, nullptr, 0},
    {u"nice2_narrow", 8, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY orientation_choices[] = {
    {u"left_to_right", 1, u"Characters type left to right", 0},
    {u"right_to_left", 2, u"Characters type right to left", 0},
    {u"top_to_bottom", 3, u"Characters type top to bottom", 0},
    {u"top_to_bottom_rotated", 4, u"Characters type top to bottom, rotated 90 degrees", CHOICE_LAST},
};

#define P_SHADER(DEFAULT, HELP, EXTRA) {u"shader", HELP, SHADER_OBJ | (EXTRA), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), shader_class, nullptr, nullptr}
#define P_BLUR {u"blur", u"Blur amount (0-100)", REAL, blur_valid, nullptr, real_0, {}, 0, nullptr, nullptr}
#define P_HIDE {u"hide", u"Hide this detail?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}
#define P_PRIORITY(DEF) {u"priority", u"Priority for rendering", REAL, priority_valid, nullptr, DEF, {}, 0, nullptr, nullptr}
#define P_EXPORT(DEF) {u"export", u"Shape to export to next detail", CHOICE | PAR_LAST, nullptr, export_choices, nullptr, PARAM_DEFAULT(DEF), 0, nullptr, nullptr}
#define P_IMPORT {u"import", u"Shape to import for this detail", CHOICE, nullptr, import_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}

const PARAMETER_TABLE_ENTRY face_params[] = {
    P_SHADER(u"white", u"Shader used to render this detail", 0),
    P_BLUR,
    P_HIDE,
    P_PRIORITY(real_10),
    P_EXPORT(1),
};

const PARAMETER_TABLE_ENTRY underline_params[] = {
    P_SHADER(u"underline_shader", u"Shader for rendering", PAR_ALWAYS_WRITTEN),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, underline_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"height", u"Height (percent of default)", REAL, priority_valid, nullptr, real_100, {}, 0, nullptr, nullptr},
    {u"width", u"Extra width (font units)", REAL, priority_valid, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"offset", u"Vertical offset from default position (font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"hzoffset", u"Horizontal offset from default position (font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"spaces", u"Underline space characters?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(real_20),
    P_EXPORT(2),
};

const PARAMETER_TABLE_ENTRY frame_params[] = {
    P_SHADER(u"blue", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, frame_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"descender", u"Extend frame down to include descenders?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"height", u"Height (font units)", REAL, nullptr, nullptr, real_140, {}, 0, nullptr, nullptr},
    {u"width", u"Extra width (font units)", REAL, nullptr, nullptr, real_20, {}, 0, nullptr, nullptr},
    {u"hzoffset", u"Horizontal offset (font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"vtoffset", u"Vertical offset (font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"spaces", u"Frame spaces between characters?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(real_50),
    P_EXPORT(1),
};

const PARAMETER_TABLE_ENTRY edge_params[] = {
    P_SHADER(u"black", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"shape", u"Shape", CHOICE, nullptr, edge_shape_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"type", u"Type", CHOICE, nullptr, edge_type_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"size", u"Size (font units)", REAL, nullptr, nullptr, real_4, {}, 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(real_30),
    P_IMPORT,
    P_EXPORT(1),
};

const PARAMETER_TABLE_ENTRY shadow_params[] = {
    P_SHADER(u"black", u"Shader used to render this detail", 0),
    P_BLUR,
    {u"type", u"Type", CHOICE, nullptr, shadow_type_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"direction", u"Direction of shadow (degrees)", REAL, nullptr, nullptr, real_135, {}, 0, nullptr, nullptr},
    {u"distance", u"Distance (font units)", REAL, nullptr, nullptr, real_10, {}, 0, nullptr, nullptr},
    P_HIDE,
    P_PRIORITY(real_40),
    P_IMPORT,
    P_EXPORT(1),
};

const PARAMETER_TABLE_ENTRY font_params[] = {
    {u"typeface", u"Name of TYPEFACE", TEXT | PAR_FILE, nullptr, nullptr, default_typeface, {}, 0, nullptr, nullptr},
    {u"xform", u"Transform (note: no longer used)", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("xfrm"), nullptr, nullptr},
    {u"size", u"Size (in screen units)", REAL | PAR_LINES, nullptr, nullptr, real_1, {}, 0, nullptr, nullptr},
    {u"width", u"Width (compression percentage)", REAL, nullptr, nullptr, real_100, {}, 0, nullptr, nullptr},
    {u"kerning", u"Extra horizontal spacing (in font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"leading", u"Extra vertical spacing (in font units)", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"spacing", u"Letter spacing", CHOICE, nullptr, spacing_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"small_cap", u"Use small caps in place of lower case letters", SWITCH | PAR_SECRET, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"capitalization", u"Letter spacing", CHOICE, nullptr, capitalization_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ligature", u"Create ligatures (ae, fi, fl, oe, ...)", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"capsize", u"Archaic parameter maintained for compatibility", SWITCH | PAR_SECRET, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"xresolution", u"Horizontal subpixel resolution", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"yresolution", u"Vertical subpixel resolution", INT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"filter", u"Filter type", CHOICE, nullptr, filter_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"charlist", u"Pre-rendered characters", TEXT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"accent", u"Include accent characters in pre-rendered font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"name", u"Font name", TEXT | PAR_FILE | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"filtertype", u"Filter type", CHOICE | PAR_SECRET, nullptr, filter_type_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"filterscale", u"Filter scale (percent)", INT_CONST | PAR_SECRET, filter_scale_valid, nullptr, nullptr, PARAM_DEFAULT(50), 0, nullptr, nullptr},
    {u"bold", u"Use bold version of font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"italic", u"Use italic version of font", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"rotate", u"Rotation amount", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"skew", u"Skew amount", REAL, nullptr, nullptr, real_0, {}, 0, nullptr, nullptr},
    {u"keyboard", u"Keyboard layout", TEXT, keyboard_valid, nullptr, default_keyboard, {}, 0, nullptr, nullptr},
    {u"orientation", u"Typing orientation", CHOICE | PAR_SECRET, nullptr, orientation_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"contextual_quotes", u"Opening and closing quotes from context", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

COMMAND_TABLE_ENTRY style_value_rows[] = {
    COMMAND_ROW(u"edge", u"Create an EDGE detail", glue_edge, cmd_edge, edge_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"face", u"Create a FACE detail", glue_face, cmd_face, face_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"font", u"Create a FONT", glue_font, cmd_font, font_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"frame", u"Create a FRAME detail", glue_frame, cmd_frame, frame_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"shadow", u"Create a SHADOW detail", glue_shadow, cmd_shadow, shadow_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"underline", u"Create an UNDERLINE detail", glue_underline, cmd_underline, underline_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    {},
};
// clang-format on
#undef P_SHADER
#undef P_BLUR
#undef P_HIDE
#undef P_PRIORITY
#undef P_EXPORT
#undef P_IMPORT

const bool style_rows_registered = (register_command_rows(CT_STYLES, style_value_rows), true);

// ---- system variables ----

void whiteface_get(KVAL& result, SYSVAR_ROW*)
{
    KPTR<KOBJ> white(make_named_color(QStringLiteral("white")));
    glue::store_object(cmd_face(white.get(), 0.0, 0, 10.0, detail_export_this), result);
}

void underline_shader_get(KVAL& result, SYSVAR_ROW*)
{
    const DETAIL_STYLE_HOOKS& hooks = detail_style_hooks();
    const DETAIL* first = hooks.first_style_detail ? hooks.first_style_detail() : nullptr;
    KOBJ* shader = first && first->Shader() ? first->Shader()->Clone() : nullptr;
    if (!shader)
        shader = new KCOLOR(RGBA::White);
    glue::store_object(shader, result);
}

SHADER* shader_or_null(KOBJ* object)
{
    return dynamic_cast<SHADER*>(object);
}

template <class T>
T* finish_detail(T* detail, KOBJ* shader, double blur, int32_t hide, double priority, int32_t exported)
{
    detail->SetShader(shader_or_null(shader));
    detail->blur = blur;
    detail->hide = hide ? 1 : 0;
    detail->priority = priority;
    detail->exported = uint8_t(exported < 0 || exported > 2 ? detail_export_this : exported);
    return detail;
}

uint8_t import_of(int32_t import)
{
    return uint8_t(import < 0 || import > 3 ? detail_import_previous : import);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The commands

DETAIL* cmd_face(KOBJ* shader, double blur, int32_t hide, double priority, int32_t exported)
{
    return finish_detail(new FACE, shader, blur, hide, priority, exported);
}

DETAIL* cmd_underline(KOBJ* shader, double blur, int32_t shape, double height, double width, double offset,
                      double hzoffset, int32_t spaces, int32_t hide, double priority, int32_t exported)
{
    auto* detail = finish_detail(new UNDERLINE, shader, blur, hide, priority, exported);
    detail->shape = uint8_t(shape == 2 ? 2 : 1);
    detail->height = height;
    detail->width = width;
    detail->offset = offset;
    detail->hzoffset = hzoffset;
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
    detail->type = uint8_t(type >= 1 && type <= 4 ? type : 1);
    detail->size = size;
    detail->import = import_of(import);
    return detail;
}

DETAIL* cmd_shadow(KOBJ* shader, double blur, int32_t type, double direction, double distance, int32_t hide,
                   double priority, int32_t import, int32_t exported)
{
    auto* detail = finish_detail(new SHADOW, shader, blur, hide, priority, exported);
    detail->type = uint8_t(type == 2 ? 2 : 1);
    detail->direction = direction;
    detail->distance = distance;
    detail->import = import_of(import);
    return detail;
}

double default_detail_priority(uint32_t class_code)
{
    const char16_t* name = nullptr;
    if (class_code == kclass_code("face"))
        name = u"face";
    else if (class_code == kclass_code("ulin"))
        name = u"underline";
    else if (class_code == kclass_code("frm "))
        name = u"frame";
    else if (class_code == kclass_code("edg "))
        name = u"edge";
    else if (class_code == kclass_code("shad"))
        name = u"shadow";
    if (!name)
        return 0.0;
    for (const COMMAND_TABLE_ENTRY* row = style_value_rows; row->name; ++row) {
        if (QStringView(row->name) != QStringView(name))
            continue;
        for (const PARAMETER_TABLE_ENTRY* p = row->parameters;; ++p) {
            if (QStringView(p->name) == QStringView(u"priority") && p->default_routine) {
                KVAL cell;
                p->default_routine(cell, nullptr);
                return k_real(cell);
            }
            if (p->IsLast())
                break;
        }
    }
    return 0.0;
}

void install_detail_commands()
{
    (void)style_rows_registered;
    set_sysvar_accessors(u"whiteface", {whiteface_get, nullptr, nullptr});
    set_sysvar_accessors(u"underline_shader", {underline_shader_get, nullptr, nullptr});
}
