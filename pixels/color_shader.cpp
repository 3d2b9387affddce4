#include "pixels/color_shader.h"

#include "core/archive_queries.h"
#include "klang/preference.h"
#include "klang/builtins.h"
#include "klang/kframe.h"
#include "platform/archive.h"
#include "pixels/pixels_registrations.h"

#include <algorithm>
#include <cmath>
#include <limits>

IMPLEMENT_KCLASS(KCOLOR, SHADER, 2, "colr")

namespace
{
constexpr uint16_t kcolor_schema = 2;
// 100/255, the factor between a byte and a percentage.
constexpr double percent_of_byte = 0.39215686274509803;

// Truncation toward zero that never leaves the 32-bit range (NaN reads as 0): colours
// loaded from a file or made by code may hold any double.
int32_t trunc_to_int(double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

uint8_t trunc_to_byte(double x)
{
    return uint8_t(std::clamp(trunc_to_int(x), 0, 255));
}
} // namespace

bool color_shaped_video()
{
    // While the preferences are being made (their window colour is a named colour) the
    // default holds: shaped.
    const PREFERENCE* preferences = current_preferences();
    return !preferences || preferences->shaped_video != 0;
}

// ---------------------------------------------------------------------------------------
// Construction

KCOLOR::KCOLOR() : SHADER(&kclass_KCOLOR)
{
}

KCOLOR::KCOLOR(uint8_t model, double c0, double c1, double c2, double opacity) : SHADER(&kclass_KCOLOR)
{
    Set(model, c0, c1, c2, opacity);
}

KCOLOR::KCOLOR(const RGBA& pixel) : SHADER(&kclass_KCOLOR)
{
    RGBA colour = pixel;
    colour.Unpremultiply();
    Set(color_model_rgb, colour.red * percent_of_byte, colour.green * percent_of_byte, colour.blue * percent_of_byte,
        colour.alpha * percent_of_byte);
}

KCOLOR::KCOLOR(const KCOLOR& other)
    : SHADER(other), m_pixel(other.m_pixel), m_opacity(other.m_opacity), m_model(other.m_model)
{
    std::copy(std::begin(other.m_component), std::end(other.m_component), m_component);
}

KOBJ* KCOLOR::Clone() const
{
    return new KCOLOR(*this);
}

void KCOLOR::Set(uint8_t model, double c0, double c1, double c2, double opacity)
{
    m_model = model;
    m_opacity = opacity;
    switch (model) {
    case color_model_rgb:
        m_component[0] = c0 * 0.01;
        m_component[1] = c1 * 0.01;
        m_component[2] = c2 * 0.01;
        break;
    case color_model_hsv:
    case color_model_hsl:
        m_component[0] = c0 * (1.0 / 360.0);
        m_component[1] = c1 * 0.01;
        m_component[2] = c2 * 0.01;
        break;
    default:
        m_component[0] = c0;
        m_component[1] = c1;
        m_component[2] = c2;
        break;
    }

    RGBA pixel = ComputeRGB();
    // Opacity 50 gives 128, 100 gives 255; outside 0..100 it is held to a byte.
    pixel.alpha = trunc_to_byte((opacity * 255.0 + 50.0) * 0.01);
    if (pixel.alpha != 255 && color_shaped_video())
        pixel.Premultiply();
    m_pixel = pixel;
}

// ---------------------------------------------------------------------------------------
// Conversions

RGBA KCOLOR::ComputeRGB() const
{
    switch (m_model) {
    case color_model_rgb: {
        // Truncated, not rounded: 50 percent is 127.
        return RGBA(trunc_to_byte(m_component[2] * 255.0), trunc_to_byte(m_component[1] * 255.0),
                    trunc_to_byte(m_component[0] * 255.0), 255);
    }
    case color_model_hsv:
    case color_model_hsl: {
        HSV_VALUE hsv;
        hsv.Set(trunc_to_int(m_component[0] * 1024.0), trunc_to_int(m_component[1] * 1024.0),
                trunc_to_int(m_component[2] * 1024.0), 255);
        return m_model == color_model_hsv ? hsv_to_rgb(hsv) : hsl_to_rgb(hsv);
    }
    case color_model_yuv:
    case color_model_ntsc: {
        // Values past a byte (an hsv colour stored in a YUV space) are held to its range
        // rather than wrapped; the conversions then limit them to theirs.
        const YUVA yuv(255, uint8_t(std::clamp(trunc_to_int(m_component[0]), 0, 255)),
                       int8_t(std::clamp(trunc_to_int(m_component[1]), -128, 127)),
                       int8_t(std::clamp(trunc_to_int(m_component[2]), -128, 127)));
        return m_model == color_model_yuv ? yuv_to_rgb(yuv) : ntsc_to_rgb(yuv);
    }
    default:
        return RGBA(0, 0, 0, 255);
    }
}

void HSV_VALUE::FromColor(const KCOLOR& colour)
{
    if (colour.Model() == color_model_hsv) {
        hue = trunc_to_int(colour.Component(0) * 1024.0);
        saturation = trunc_to_int(colour.Component(1) * 1024.0);
        value = trunc_to_int(colour.Component(2) * 1024.0);
        alpha = trunc_to_int(colour.Opacity() * 2.55);
        return;
    }
    // The opaque colour of the model, so that the answers depend neither on opacity nor
    // on whether the pixel was premultiplied.
    rgb_to_hsv(*this, colour.ComputeRGB().Word());
}

double KCOLOR::GetComponent(int component, int space) const
{
    if (space == color_model_original)
        space = m_model;
    const RGBA rgb = ComputeRGB();
    const YUVA yuv = rgb_to_yuv(rgb.Word());
    HSV_VALUE hsv;
    if (space == color_model_hsl)
        yuv_to_hsl(yuv, hsv);
    else
        hsv.FromColor(*this);

    // The stored numbers answer when the colour's own model (not the space asked for)
    // holds the component.
    switch (component) {
    case color_component_y:
        return m_model == color_model_yuv ? m_component[0] : double(yuv.y);
    case color_component_u:
        return m_model == color_model_yuv ? m_component[1] : double(yuv.u);
    case color_component_v:
        return m_model == color_model_yuv ? m_component[2] : double(yuv.v);
    case color_component_red:
        return m_model == color_model_rgb ? m_component[0] * 100.0 : rgb.red * percent_of_byte;
    case color_component_green:
        return m_model == color_model_rgb ? m_component[1] * 100.0 : rgb.green * percent_of_byte;
    case color_component_blue:
        return m_model == color_model_rgb ? m_component[2] * 100.0 : rgb.blue * percent_of_byte;
    case color_component_hue:
        return m_model == color_model_hsv ? m_component[0] * 360.0 : hsv.GetHueDegrees();
    case color_component_saturation:
        return m_model == color_model_hsv ? m_component[1] * 100.0 : hsv.GetSaturationPercent();
    case color_component_alpha:
        // The opacity in percent, as the colour was made with it.
        return m_opacity;
    default:
        return m_model == color_model_hsv ? m_component[2] * 100.0 : hsv.GetValuePercent();
    }
}

// ---------------------------------------------------------------------------------------
// Archive, equivalence, command text

void KCOLOR::Serialize(ARCHIVE& archive)
{
    // Schemas 1 and 2 share the layout. The pixel is taken as stored on loading, so a
    // colour reads back the same whatever shaped_video is now.
    serialize_schema(archive, this, kcolor_schema);
    m_pixel.Serialize(archive);
    if (archive.IsStoring()) {
        for (double c : m_component)
            archive.WriteF64(c);
        archive.WriteF64(m_opacity);
        archive.WriteU8(m_model);
    } else {
        for (double& c : m_component)
            c = archive.ReadF64();
        m_opacity = archive.ReadF64();
        m_model = archive.ReadU8();
    }
}

bool KCOLOR::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const KCOLOR*>(other);
    if (!o)
        return false;
    return m_component[0] == o->m_component[0] && m_component[1] == o->m_component[1] &&
           m_component[2] == o->m_component[2] && m_opacity == o->m_opacity && m_model == o->m_model;
}

ACTION* KCOLOR::GetAction() const
{
    const KFRAME* frame = current_kframe();
    const uint32_t flags = frame ? frame->flags : 0;
    // Knot values turned into arguments, and `edit` re-binding values, clip rather than
    // refuse what lies outside the ranges.
    const bool clip = (flags & (KF_KNOT_ACTIONS | KF_RECREATING)) != 0;
    const double opacity = m_opacity == 0.0 ? m_pixel.alpha * 100.0 * (1.0 / 255.0) : m_opacity;
    const auto pixel_rgb = [&]() {
        return make_rgb_action(m_pixel.red * percent_of_byte, m_pixel.green * percent_of_byte,
                               m_pixel.blue * percent_of_byte, opacity, clip);
    };

    if ((flags & KF_KNOT_ACTIONS) && m_model != color_model_rgb)
        return pixel_rgb();
    switch (m_model) {
    case color_model_rgb: {
        const auto percent = [](double c) { return std::trunc(c * 100.0 * 100.0 + 0.5) * 0.01; };
        return make_rgb_action(percent(m_component[0]), percent(m_component[1]), percent(m_component[2]), opacity,
                               clip);
    }
    case color_model_yuv:
    case color_model_ntsc:
        // An NTSC colour is expressed through `yuv`.
        return make_yuv_action(m_component[0], m_component[1], m_component[2], opacity, clip);
    case color_model_hsv:
    case color_model_hsl:
        return make_hsv_action(m_component[0] * 360.0, m_component[1] * 100.0, m_component[2] * 100.0, opacity,
                               m_model, clip);
    default:
        // A model no command makes (a damaged file): the pixel it shows.
        return pixel_rgb();
    }
}

void register_color_shader_classes()
{
    register_class_KCOLOR();
}
