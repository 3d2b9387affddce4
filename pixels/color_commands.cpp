// The colour commands and the named colours of the command language. The rows of `yuv`,
// `hsv`, `rgb` and `component` stand in the function table (klang/function_commands.cpp),
// which reaches these routines through its hooks; `getcolor` joins the macro and system
// table here as a block of its own.
#include "pixels/color_shader.h"

#include "klang/builtins.h"
#include "klang/command_registry.h"
#include "klang/kerror.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "klang/sysvar.h"
#include "pixels/pixels_registrations.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
const char* const y_range_text = "Y must be in the range 16-235";
const char* const uv_range_text = "must be between -112 and +112";
const char* const percent_range_text = "must be between 0 and 100";
const char* const hue_range_text = "must be between 0 and 360";

// Limits a value to its range; NaN takes the lower end (and so never passes unclipped).
double clamp_range(double value, double lo, double hi)
{
    if (std::isnan(value))
        return lo;
    return std::clamp(value, lo, hi);
}

struct RANGED {
    double given;
    double lo;
    double hi;
    const char* text;

    double Clamped() const { return clamp_range(given, lo, hi); }
    // NaN differs from every clamped value.
    bool Changed() const { return !(Clamped() == given); }
};

// Unless clip is set, the first value outside its range (in parameter order) is
// refused with its text, blamed on its parameter of the routine's command.
template <class ROUTINE>
void check_ranges(ROUTINE routine, const RANGED* values, int count, bool clip)
{
    if (clip)
        return;
    for (int i = 0; i < count; ++i)
        if (values[i].Changed())
            k_param_error_s(routine, i, QString::fromLatin1(values[i].text));
}

// ---- named colours ----

struct NAMED_COLOR {
    const char16_t* name;
    RGBA pixel;
};
const NAMED_COLOR named_colors[] = {
    {u"clear", RGBA::Clear},         {u"white", RGBA::White},     {u"light_grey", RGBA::LightGrey},
    {u"grey", RGBA::Grey},           {u"dark_grey", RGBA::DarkGrey}, {u"black", RGBA::Black},
    {u"red", RGBA::Red75},           {u"green", RGBA::Green75},   {u"blue", RGBA::Blue75},
    {u"yellow", RGBA::Yellow75},     {u"magenta", RGBA::Magenta75}, {u"cyan", RGBA::Cyan75},
};

void store_object(KOBJ* object, KVAL& cell)
{
    // A new object: the cell's count keeps it.
    KPTR<KOBJ> hold(object);
    k_set_object(object, cell);
}

void create_named_color(KVAL& result, SYSVAR_ROW* row)
{
    store_object(make_named_color(QString::fromUtf16(row->name)), result);
}

// ---- the language's hooks ----

KOBJ* hook_yuv(double y, double u, double v, double opacity, bool clip)
{
    return color_yuv(y, u, v, opacity, clip);
}

KOBJ* hook_hsv(double hue, double saturation, double value, double opacity, int space, bool clip)
{
    return color_hsv(hue, saturation, value, opacity, space, clip);
}

KOBJ* hook_rgb(double red, double green, double blue, double opacity, bool clip)
{
    return color_rgb(red, green, blue, opacity, clip);
}

double hook_component(KOBJ* color, int component, int space)
{
    return color_component(color, component, space);
}

// Red, green and blue as fractions: an RGB colour's own numbers, any other the opaque
// colour of its model (so an HSV colour is not written as if its numbers were RGB).
bool hook_colour_rgb(const KOBJ* object, double rgb[3])
{
    const auto* colour = dynamic_cast<const KCOLOR*>(object);
    if (!colour)
        return false;
    if (colour->Model() == color_model_rgb) {
        for (int i = 0; i < 3; ++i)
            rgb[i] = colour->Component(i);
        return true;
    }
    const RGBA pixel = colour->ComputeRGB();
    rgb[0] = pixel.red / 255.0;
    rgb[1] = pixel.green / 255.0;
    rgb[2] = pixel.blue / 255.0;
    return true;
}

// ---- getcolor ----

QString text_arg(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

void glue_getcolor(KVAL* cells, int)
{
    store_object(cmd_getcolor(text_arg(cells[0]), k_object_or_null(cells[1]), text_arg(cells[2])), cells[0]);
}

constexpr uint32_t TEXT_CONST = PT_TEXT | PAR_CONST_DEFAULT;

// clang-format off
const PARAMETER_TABLE_ENTRY getcolor_params[] = {
    {u"prompt", u"Prompt shown above the entries", TEXT_CONST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"color", u"Initial color", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"white"), kclass_code("colr"), nullptr, nullptr},
    {u"title", u"Title of the dialog", TEXT_CONST | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"getcolor"), 0, nullptr, nullptr},
};

COMMAND_TABLE_ENTRY color_system_rows[] = {
    {u"getcolor", u"Wait for user to enter a color, and return it", glue_getcolor, k_implementation(cmd_getcolor), getcolor_params, uint16_t(uint16_t(PT_OBJECT) | CMD_VALUE), 0, 0, 0, 0, nullptr},
    {},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// The commands

KCOLOR* color_yuv(double y, double u, double v, double opacity, bool clip)
{
    const RANGED values[] = {{y, 16, 235, y_range_text},
                             {u, -112, 112, uv_range_text},
                             {v, -112, 112, uv_range_text},
                             {opacity, 0, 100, percent_range_text}};
    check_ranges(cmd_yuv, values, int(std::size(values)), clip);
    const double cy = values[0].Clamped(), cu = values[1].Clamped(), cv = values[2].Clamped();
    // An illegal D-1 colour is made all the same; the operator is told.
    const YUVA probe(255, uint8_t(cy), int8_t(cu), int8_t(cv));
    if (!yuv_is_legal(probe))
        presenter().ShowStatus(QStringLiteral("Not a legal color"));
    return new KCOLOR(color_model_yuv, cy, cu, cv, values[3].Clamped());
}

KCOLOR* color_hsv(double hue, double saturation, double value, double opacity, int space, bool clip)
{
    const RANGED values[] = {{hue, 0, 360, hue_range_text},
                             {saturation, 0, 100, percent_range_text},
                             {value, 0, 100, percent_range_text},
                             {opacity, 0, 100, percent_range_text}};
    check_ranges(cmd_hsv, values, int(std::size(values)), clip);
    // The choice list offers hsv, hsl, yuv and ntsc; anything else from code means hsv.
    const uint8_t model = space >= color_model_hsv && space <= color_model_ntsc ? uint8_t(space) : uint8_t(color_model_hsv);
    // With yuv or ntsc the three numbers are stored unchanged as Y, U and V.
    return new KCOLOR(model, values[0].Clamped(), values[1].Clamped(), values[2].Clamped(), values[3].Clamped());
}

KCOLOR* color_rgb(double red, double green, double blue, double opacity, bool clip)
{
    const RANGED values[] = {{red, 0, 100, percent_range_text},
                             {green, 0, 100, percent_range_text},
                             {blue, 0, 100, percent_range_text},
                             {opacity, 0, 100, percent_range_text}};
    check_ranges(cmd_rgb, values, int(std::size(values)), clip);
    return new KCOLOR(color_model_rgb, values[0].Clamped(), values[1].Clamped(), values[2].Clamped(),
                      values[3].Clamped());
}

double color_component(const KOBJ* color, int component, int space)
{
    const auto* colour = dynamic_cast<const KCOLOR*>(color);
    if (!colour)
        k_param_error(cmd_component, 0, "must be a COLOR");
    return colour->GetComponent(component, space);
}

KCOLOR* cmd_getcolor(const QString& prompt, const KOBJ* initial, const QString& title)
{
    COLOR_PERCENTS start;
    if (const auto* colour = dynamic_cast<const KCOLOR*>(initial)) {
        start.red = colour->GetComponent(color_component_red, color_model_original);
        start.green = colour->GetComponent(color_component_green, color_model_original);
        start.blue = colour->GetComponent(color_component_blue, color_model_original);
        start.opacity = colour->Opacity();
    }
    const std::optional<COLOR_PERCENTS> answer = presenter().AskColor(prompt, start, title);
    if (!answer)
        return nullptr;
    // The prompt's entries hold 0..100; an answer from elsewhere is held to that too.
    return new KCOLOR(color_model_rgb, clamp_range(answer->red, 0, 100), clamp_range(answer->green, 0, 100),
                      clamp_range(answer->blue, 0, 100), clamp_range(answer->opacity, 0, 100));
}

KCOLOR* make_named_color(const QString& name)
{
    for (const NAMED_COLOR& named : named_colors)
        if (name == QStringView(named.name))
            return new KCOLOR(named.pixel);
    return nullptr;
}

void install_color_commands()
{
    BUILTIN_HOOKS builtins = builtin_hooks();
    builtins.yuv = hook_yuv;
    builtins.hsv = hook_hsv;
    builtins.rgb = hook_rgb;
    builtins.component = hook_component;
    set_builtin_hooks(builtins);

    KPARAM_HOOKS params = kparam_hooks();
    params.colour_rgb = hook_colour_rgb;
    set_kparam_hooks(params);

    for (const NAMED_COLOR& named : named_colors)
        set_sysvar_accessors(named.name, {nullptr, nullptr, create_named_color});
}

void register_color_commands()
{
    register_command_rows(CT_MACRO_SYSTEM, color_system_rows);
}
