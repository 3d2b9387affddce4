// KCOLOR: the solid colour of the system. It fills details and backgrounds as the
// simplest shader and is the colour value passed between subsystems (ramp corners,
// highlight and window colours, chroma keys). A colour remembers the model it was made
// in (RGB, HSV, HSL, D-1 YUV, NTSC) and its three numbers, and keeps beside them the
// pixel the renderer fills with. It is immutable once made and may be shared.
//
// Also here: the colour commands (`yuv`, `hsv`, `rgb`, `component`, `getcolor`) and the
// twelve named colours of the command language, installed by install_color_commands.
#pragma once

#include "klang/action.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"

#include <QString>
#include <cstdint>

// Colour models (the stored model byte, and the `space` choices).
enum KCOLOR_MODEL : uint8_t {
    color_model_original = 0,   // as a space: the colour's own model
    color_model_rgb = 1,
    color_model_hsv = 2,
    color_model_hsl = 3,
    color_model_yuv = 4,
    color_model_ntsc = 5,
};

// The `component` choices.
enum KCOLOR_COMPONENT : int {
    color_component_y = 0,
    color_component_u = 1,
    color_component_v = 2,
    color_component_red = 3,
    color_component_green = 4,
    color_component_blue = 5,
    color_component_hue = 6,
    color_component_saturation = 7,
    color_component_value = 8,
    color_component_alpha = 9,
};

class KCOLOR : public SHADER {
    DECLARE_KCLASS(KCOLOR)

public:
    // Pixel 0, components and model 0: what an archive fills.
    KCOLOR();
    // The model's numbers as the commands take them (RGB in percent; HSV and HSL hue in
    // degrees, the others in percent; YUV and NTSC as they stand) and opacity in percent.
    KCOLOR(uint8_t model, double c0, double c1, double c2, double opacity);
    // An RGB colour of a pixel (un-premultiplied first): each byte as a percentage.
    explicit KCOLOR(const RGBA& pixel);
    KCOLOR(const KCOLOR& other);

    // Stores model and opacity, the components in the model's stored form (RGB and
    // percentages as fractions 0..1, hues in turns, YUV and NTSC unchanged), then computes
    // the pixel: the model's opaque colour with alpha (opacity * 255 + 50) * 0.01,
    // premultiplied while shaped_video is on. A later change of the preference leaves it.
    void Set(uint8_t model, double c0, double c1, double c2, double opacity);
    // The opaque colour of the stored model (alpha 255); black for an unknown model.
    RGBA ComputeRGB() const;
    // One component (KCOLOR_COMPONENT) in a space (KCOLOR_MODEL; 0 the colour's own).
    double GetComponent(int component, int space) const;

    RGBA Pixel() const { return m_pixel; }
    double Component(int index) const { return index >= 0 && index < 3 ? m_component[index] : 0.0; }
    double Opacity() const { return m_opacity; }
    uint8_t Model() const { return m_model; }

    void Serialize(ARCHIVE& archive) override;
    // The `rgb`, `hsv` or `yuv` call that makes the colour again, built and not run.
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return true; }
    // Same components, opacity and model (the pixel is not compared).
    bool IsEquivalent(const KOBJ* other) const override;

private:
    RGBA m_pixel;
    double m_component[3] = {0, 0, 0};
    double m_opacity = 0;
    uint8_t m_model = 0;
};

// True while colours are made premultiplied: the preference shaped_video, on (its
// default) until the preferences exist.
bool color_shaped_video();

// ---- the colour commands (their rows live in klang/function_commands.cpp) ----
// Values are clamped to their ranges; unless clip is set a value that had to be
// clamped raises the parameter's range error and no colour is made.
KCOLOR* color_yuv(double y, double u, double v, double opacity, bool clip);
KCOLOR* color_hsv(double hue, double saturation, double value, double opacity, int space, bool clip);
KCOLOR* color_rgb(double red, double green, double blue, double opacity, bool clip);
double color_component(const KOBJ* color, int component, int space);
// The colour prompt: starts from the colour's red, green, blue and opacity; a new RGB
// colour, or null when the operator cancelled.
KCOLOR* cmd_getcolor(const QString& prompt, const KOBJ* initial, const QString& title);

// The named colour of a system variable ("white", "red" ...): a new colour of its
// constant; null for another name.
KCOLOR* make_named_color(const QString& name);

// Fills the language's colour hooks (the function table's colour routines, the colour
// text of parameters) and the named colours' system variables. Done at start-up.
void install_color_commands();
