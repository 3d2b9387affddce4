// The colour shader: its archive form, the command text that makes a colour again, the
// named colours, the colour prompt, the language's colour hooks, and colours made from
// any numbers (damaged files, code) without reading outside a table.
#include "pixels/color_shader.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/builtins.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/shader.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdlib>
#include "support/language_support.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace
{
std::string bytes(const RGBA& c)
{
    return QStringLiteral("%1 %2 %3 %4").arg(c.blue).arg(c.green).arg(c.red).arg(c.alpha).toStdString();
}

QByteArray f64(double value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 8);   // the test host is little-endian
}

using ktest::archived;
using ktest::run_text;
using ktest::TEXT_RESULT;
using ktest::creating_text;
KPTR<KCOLOR> loaded(const QByteArray& data)
{
    MEMORY_FILE file;
    file.Attach(data.constData(), data.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<KCOLOR>(static_cast<KCOLOR*>(archive.ReadObject(KCOLOR::StaticSerialClass())));
}

// The class record the archive writes before a new object: marker, schema, name.
QByteArray class_record(int schema)
{
    return QByteArray::fromHex("ffff") + char(schema) + char(0) + char(6) + char(0) + QByteArray("KCOLOR");
}

KPTR<KCOLOR> colour_of(const QString& text)
{
    const TEXT_RESULT r = run_text(text);
    EXPECT_TRUE(r.error.isEmpty()) << text.toStdString() << ": " << r.error.toStdString();
    return KPTR<KCOLOR>(r.value.type == KT::OBJ ? dynamic_cast<KCOLOR*>(k_object_or_null(r.value)) : nullptr);
}

class ColorShaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ui = error_ui_hooks();
        saved_builtins = builtin_hooks();
        saved_params = kparam_hooks();
        ktest::install_language_runtime();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        install_color_commands();
        previous_presenter = set_presenter(&scripted);
    }
    void TearDown() override
    {
        set_presenter(previous_presenter);
        ktest::reset_language_state();
        set_builtin_hooks(saved_builtins);
        set_kparam_hooks(saved_params);
        destroy_command_index();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }
    ERROR_UI_HOOKS saved_ui;
    BUILTIN_HOOKS saved_builtins;
    KPARAM_HOOKS saved_params;
    SCRIPTED_PRESENTER scripted;
    PRESENTER* previous_presenter = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Archive form

TEST_F(ColorShaderTest, ArchiveFormIsSchemaPixelComponentsOpacityModel)
{
    KPTR<KCOLOR> colour(new KCOLOR(color_model_rgb, 40, 50, 60, 50));
    const QByteArray body = QByteArray::fromHex("0200") + QByteArray::fromHex("4c3f3380") + f64(0.4) + f64(0.5) +
                            f64(0.6) + f64(50.0) + char(color_model_rgb);
    ASSERT_EQ(bytes(colour->Pixel()), "76 63 51 128");   // 153, 127, 102 premultiplied at 128
    EXPECT_EQ(archived(colour.get()).toHex(), (class_record(2) + body).toHex());

    // Schema 1 has the same layout; the pixel is taken as stored, not recomputed.
    QByteArray schema1 = class_record(1) + body;
    schema1[class_record(1).size()] = 1;
    schema1[class_record(1).size() + 2] = char(0x11);   // blue as stored
    KPTR<KCOLOR> old = loaded(schema1);
    ASSERT_TRUE(old);
    EXPECT_EQ(bytes(old->Pixel()), "17 63 51 128");
    EXPECT_TRUE(old->IsEquivalent(colour.get()));   // the pixel is not compared

    // A newer schema and a cut archive are refused without a colour.
    QByteArray schema3 = class_record(2) + body;
    schema3[class_record(2).size()] = 3;
    EXPECT_THROW(loaded(schema3), DIVUD_EXCEPTION);
    const QByteArray whole = class_record(2) + body;
    for (int cut = class_record(2).size(); cut < whole.size(); cut += 3)
        EXPECT_ANY_THROW(loaded(whole.left(cut))) << cut;
}

TEST_F(ColorShaderTest, DamagedNumbersMakeASafeColour)
{
    // A model no command makes, and components no command allows, as a file may hold them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = 1e300;
    struct CASE {
        const char* name;
        uint8_t model;
        double c0, c1, c2, opacity;
        const char* pixel;
    };
    const CASE cases[] = {
        {"unknown model is opaque black", 9, 1, 1, 1, 100, "0 0 0 255"},
        {"rgb above 100 is held to 255", color_model_rgb, 300, huge, -50, 100, "0 255 255 255"},
        {"rgb NaN reads as 0", color_model_rgb, nan, 100, 100, 100, "255 255 0 255"},
        {"opacity above 100 is held to 255", color_model_rgb, 100, 100, 100, 250, "255 255 255 255"},
        {"opacity NaN is clear", color_model_rgb, 100, 100, 100, nan, "0 0 0 0"},
        {"hsv with negative numbers", color_model_hsv, -720, -50, -10, 100, "0 0 0 255"},
        {"hsv with huge numbers", color_model_hsv, huge, huge, huge, 100, "0 0 255 255"},
        {"hsl with negative numbers", color_model_hsl, -90, -400, -30, 100, "0 0 0 255"},
        {"hsl with huge numbers", color_model_hsl, huge, huge, huge, 100, "255 211 255 255"},
        {"yuv past a byte is held, not wrapped", color_model_yuv, 300, 500, -500, 100, "255 255 76 255"},
        {"ntsc with NaN", color_model_ntsc, nan, nan, nan, 100, "0 0 0 255"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<KCOLOR> colour(new KCOLOR(c.model, c.c0, c.c1, c.c2, c.opacity));
        EXPECT_EQ(bytes(colour->Pixel()), c.pixel);
        for (int component = -1; component <= 10; ++component)
            for (int space = 0; space <= 5; ++space)
                colour->GetComponent(component, space);   // answers something, reads nothing outside
        KPTR<ACTION> action(colour->GetAction());
    }

    // HSV records set by hand (Set has no lower limit) stay inside the tables.
    HSV_VALUE h;
    h.Set(-5000, -5000, -5000, 255);
    EXPECT_EQ(bytes(hsv_to_rgb(h)), "0 0 0 255");
    EXPECT_EQ(hsl_to_yuv(h).y, 16);
    h.Set(1024, 1024, 1024, 255);
    EXPECT_EQ(bytes(hsl_to_rgb(h)), bytes(hsl_to_rgb(HSV_VALUE{0, 1024, 1024, 255})));
}

// ---------------------------------------------------------------------------------------
// The command that makes a colour again

TEST_F(ColorShaderTest, CreateActionRecreatesTheColour)
{
    struct CASE {
        const char* made_by;
        const char* text;
        bool equivalent;   // the text's colour is equivalent to the original
    };
    const CASE cases[] = {
        {"rgb 12.3456 50 99.999", "rgb 12.35 50. 100.", false},
        {"rgb 10 20 30 opacity=40", "rgb 10. 20. 30. 40.", true},
        {"hsv 90 50 25", "hsv 90. 50. 25. space=hsv", true},
        {"hsv 90 50 25 space=hsl", "hsv 90. 50. 25. space=hsl", true},
        {"yuv 100 -20 30", "yuv 100. -20. 30.", true},
        {"hsv 100 20 30 space=ntsc", "yuv 100. 20. 30.", false},   // an NTSC colour goes through yuv
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.made_by);
        KPTR<KCOLOR> colour = colour_of(c.made_by);
        ASSERT_TRUE(colour);
        const QString text = creating_text(colour.get());
        EXPECT_EQ(text.toStdString(), c.text);
        KPTR<KCOLOR> again = colour_of(text);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->IsEquivalent(colour.get()), c.equivalent);
    }

    // A clear colour made with opacity 0 says so.
    EXPECT_EQ(creating_text(colour_of("rgb 0 0 0 0").get()).toStdString(), "rgb 0. 0. 0. 0.");

    // Knot values: a colour of another model is written as rgb of its pixel, and every
    // value is clipped; `edit` re-binding values clips as well.
    KPTR<KCOLOR> hsv = colour_of("hsv 0 100 100");
    KPTR<KCOLOR> rgb = colour_of("rgb 10 20 30");
    current_kframe()->flags |= KF_KNOT_ACTIONS;
    EXPECT_EQ(creating_text(hsv.get()).toStdString(), "rgb 100. 0. 0. -clip");
    EXPECT_EQ(creating_text(rgb.get()).toStdString(), "rgb 10. 20. 30. -clip");
    current_kframe()->flags &= ~KF_KNOT_ACTIONS;
    current_kframe()->flags |= KF_RECREATING;
    EXPECT_EQ(creating_text(hsv.get()).toStdString(), "hsv 0. 100. 100. space=hsv -clip");
    current_kframe()->flags &= ~KF_RECREATING;
}

// ---------------------------------------------------------------------------------------
// Named colours, prompt, language hooks

TEST_F(ColorShaderTest, NamedColoursAreTheSeventyFivePercentSet)
{
    struct CASE {
        const char* name;
        const char* pixel;
    };
    const CASE cases[] = {
        {"clear", "0 0 0 0"},         {"white", "255 255 255 255"}, {"light_grey", "192 192 192 255"},
        {"grey", "128 128 128 255"},  {"dark_grey", "64 64 64 255"}, {"black", "0 0 0 255"},
        {"red", "0 0 191 255"},       {"green", "0 191 0 255"},     {"blue", "191 0 0 255"},
        {"yellow", "0 191 191 255"},  {"magenta", "191 0 191 255"}, {"cyan", "191 191 0 255"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<KCOLOR> first = colour_of(QStringLiteral("@") + c.name);
        ASSERT_TRUE(first);
        EXPECT_EQ(bytes(first->Pixel()), c.pixel);
        EXPECT_EQ(first->Model(), color_model_rgb);
        EXPECT_EQ(first->ClassCode(), kclass_code("colr"));
        EXPECT_EQ(colour_of(QStringLiteral("@") + c.name).get(), first.get());   // the variable's own cell
        EXPECT_EQ(run_text(QStringLiteral("obj2str @") + c.name).error, QString());
    }
    EXPECT_EQ(make_named_color("purple"), nullptr);
}

TEST_F(ColorShaderTest, GetcolorStartsFromTheColourAndMakesAnRgbColour)
{
    // No answer queued: the prompt answers with what it was given.
    KPTR<KCOLOR> same = colour_of("getcolor \"Pick\" (hsv 120 100 50 opacity=30) title=\"Fill\"");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Model(), color_model_rgb);
    EXPECT_EQ(bytes(same->Pixel()), "0 38 0 77");   // 127 green at opacity 30: 127 * 77 >> 8
    EXPECT_EQ(scripted.asked.last(), "color: Pick");
    EXPECT_EQ(scripted.last_title, "Fill");

    // The default is white; answers outside 0..100 are held to it.
    scripted.color_answers.push_back(COLOR_PERCENTS{150, 50, -5, 100});
    KPTR<KCOLOR> answered = colour_of("getcolor");
    ASSERT_TRUE(answered);
    EXPECT_EQ(bytes(answered->Pixel()), "0 127 255 255");
    EXPECT_EQ(scripted.last_title, "getcolor");

    // Cancel: no object.
    scripted.color_answers.push_back(std::nullopt);
    const TEXT_RESULT cancelled = run_text("getcolor");
    EXPECT_TRUE(cancelled.error.isEmpty()) << cancelled.error.toStdString();
    EXPECT_EQ(k_object_or_null(cancelled.value), nullptr);
}

TEST_F(ColorShaderTest, LanguageHooksAnswerForColours)
{
    // Parameter text writes red, green and blue; a colour of another model by its colour.
    const struct {
        const char* made_by;
        const char* text;
    } cases[] = {
        {"rgb 10 20 30", "c=(rgb 10. 20. 30.)"},
        {"hsv 0 100 100", "c=(rgb 100. 0. 0.)"},
        {"yuv 235 0 0", "c=(rgb 100. 100. 100.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made_by);
        QString text;
        param_text_color(text, "c", colour_of(c.made_by).get(), nullptr);
        EXPECT_EQ(text.replace(QChar(4), QString()).toStdString(), c.text);
    }
    QString none;
    param_text_color(none, "c", colour_of("rgb 10 20 30").get(), colour_of("rgb 10 20 30").get());
    EXPECT_TRUE(none.isEmpty());

    // The yuv command tells of an illegal colour on the status line and makes it.
    EXPECT_TRUE(colour_of("yuv 235 112 112"));
    EXPECT_EQ(scripted.statuses, QStringList{"Not a legal color"});
    EXPECT_TRUE(colour_of("yuv 120 10 10"));
    EXPECT_EQ(scripted.statuses.size(), 1);

    // component of something that is no colour is refused, not followed.
    EXPECT_FALSE(run_text("component (box) red").error.isEmpty());
}

TEST_F(ColorShaderTest, ComponentsInOtherSpaces)
{
    struct CASE {
        const char* text;
        double expected;
    };
    const CASE cases[] = {
        {"component (rgb 100 100 100) y", 235},
        {"component (rgb 0 0 0) y", 16},
        {"component (rgb 75 0 0) u", -27},
        {"component (rgb 75 0 0) v", 84},
        {"component (yuv 100.5 -20.25 30) u", -20.25},
        {"component (yuv 100 20 30) red", 146 * 0.39215686274509803},
        {"component (rgb 100 0 0) hue", 0},
        {"component (rgb 0 100 0) hue", 1024 / 3 * 0.3515625},
        {"component (rgb 0 100 0) saturation", 100},
        {"component (rgb 40 40 40) value", 409 * 0.09765625},
        {"component (hsv 10 20 30 opacity=45) alpha", 45},
        {"component (hsv 200 37 80) value", 80},
        {"component (hsv 200 37 80 space=hsl) value hsl", 816 * 0.09765625},   // luminance 80 comes back
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        const TEXT_RESULT r = run_text(c.text);
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_NEAR(k_real(r.value), c.expected, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------
// Conversions against each other

TEST_F(ColorShaderTest, ConversionsComeBackClose)
{
    int worst_hsv = 0;
    int worst_hsl = 0;
    int worst_yuv = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const RGBA c(uint8_t(b), uint8_t(g), uint8_t(r), 255);
                HSV_VALUE hsv;
                rgb_to_hsv(hsv, c.Word());
                const RGBA from_hsv = hsv_to_rgb(hsv);
                HSV_VALUE hsl;
                rgb_to_hsl(c.Word(), hsl);
                const RGBA from_hsl = hsl_to_rgb(hsl);
                const RGBA from_yuv = yuv_to_rgb(rgb_to_yuv(c.Word()));
                const auto diff = [&](const RGBA& x) {
                    return std::max({std::abs(x.red - c.red), std::abs(x.green - c.green), std::abs(x.blue - c.blue)});
                };
                worst_hsv = std::max(worst_hsv, diff(from_hsv));
                worst_hsl = std::max(worst_hsl, diff(from_hsl));
                worst_yuv = std::max(worst_yuv, diff(from_yuv));
                EXPECT_EQ(from_hsv.alpha, 255);
            }
    EXPECT_LE(worst_hsv, 2);
    EXPECT_LE(worst_yuv, 4);
    EXPECT_LE(worst_hsl, 40);
}

TEST(ShaderBase, DefaultsOfEveryShader)
{
    KPTR<KCOLOR> colour(new KCOLOR(color_model_rgb, 1, 2, 3, 100));
    EXPECT_EQ(colour->group, shader_group_letter);
    EXPECT_EQ(colour->change_stamp, 0u);
    EXPECT_TRUE(colour->IsSharable(nullptr));
    EXPECT_TRUE(colour->IsKindOf(SHADER::StaticSerialClass()));

    KPTR<KOBJ> copy(colour->Clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), colour.get());
    EXPECT_TRUE(copy->IsEquivalent(colour.get()));
    EXPECT_EQ(bytes(static_cast<KCOLOR*>(copy.get())->Pixel()), bytes(colour->Pixel()));
    EXPECT_FALSE(colour->IsEquivalent(nullptr));
    KPTR<KOBJ> other(new KOBJ);
    EXPECT_FALSE(colour->IsEquivalent(other.get()));
}
