// Colour values, colour spaces and the colour commands: every edge case the colour
// arithmetic and the colour shader promise, byte for byte, as one table. Command cases
// run from command text through the language; the others call the arithmetic directly.
#include "pixels/kcolor.h"

#include "core/errors.h"
#include "klang/preference.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace
{
// Prints the channels as blue, green, red, alpha, the same order in which RGBA's constructor is
// called in the table. An expected "76 51 25 255" is therefore red 25, green 51, blue 76, not the
// order of the rgb command's arguments.
QString bytes(const RGBA& c)
{
    return QStringLiteral("%1 %2 %3 %4").arg(c.blue).arg(c.green).arg(c.red).arg(c.alpha);
}

// Alpha comes first here, unlike in the other two formatters. U and V are signed and centred on 0,
// so 75% red reads "255 65 -27 84": opaque, Y 65, U -27, V 84.
QString yuv_text(const YUVA& c)
{
    return QStringLiteral("%1 %2 %3 %4").arg(c.alpha).arg(c.y).arg(c.u).arg(c.v);
}

// Prints the stored fields unscaled, so values past their usual limits stay visible, as in "1024
// -3 1024 999". Saturation and value run to 1024: a channel of 191 gives 191 * 1024 / 255 =
// 766.99, which appears as 766.
QString hsv_text(const HSV_VALUE& h)
{
    return QStringLiteral("%1 %2 %3 %4").arg(h.hue).arg(h.saturation).arg(h.value).arg(h.alpha);
}

// The shortest text that reads back as the same double. Whole numbers come out bare, as "40",
// while 191 of 255 as a percentage needs all of "74.90196078431373", so a small drift in the
// arithmetic fails the comparison.
QString number(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Works on a copy, so a colour shared between cases keeps its value. At alpha 128 a channel of 255
// gives 255 * 128 / 256 = 127.5, cut to 127. The same shift at alpha 255 would turn 10 into 9,
// which is why a separate case expects opaque colours to stay as they are.
RGBA premultiplied(RGBA c)
{
    c.Premultiply();
    return c;
}

// Gives a word rather than a bool so that it can be joined to pixel bytes in one expected string,
// as in "135 255 255 255 legal".
QString legal(const RGBA& c)
{
    return IsLegalColour(c) ? QStringLiteral("legal") : QStringLiteral("illegal");
}

// The value of command text: a colour's pixel bytes, a number, or "error: <message>".
QString run(const QString& text)
{
    // Every outcome becomes text, so a failing command is compared like a value and cannot end the
    // table early.
    try {
        KVAL* cell = execute_command_text(text);
        if (!cell)
            return QStringLiteral("no value");
        // The object test must come before k_real, which is meant for the numeric results. An
        // object of another class, or a null one, makes the dynamic_cast null and is reported by
        // name instead of being dereferenced.
        if (cell->type == KT::OBJ) {
            const auto* colour = dynamic_cast<const KCOLOR*>(k_object_or_null(*cell));
            return colour ? bytes(colour->Pixel()) : QStringLiteral("not a colour");
        }
        return number(k_real(*cell));
    } catch (const DIVUD_EXCEPTION& e) {
        // A command that throws can leave its frames on the stack. The whole table runs within one
        // SetUp, so they are dropped here, before the next case executes its own text.
        kframe_pop_to(bottom_kframe());
        return QStringLiteral("error: ") + e.Text();
    }
}

// For cases that need the colour object itself rather than its bytes. The text must yield a value,
// since the cell is dereferenced at once. A value that is not a KCOLOR gives a null pointer, and
// an error passes on to the caller instead of becoming text as in run.
KPTR<KCOLOR> colour_of(const QString& text)
{
    KVAL* cell = execute_command_text(text);
    return KPTR<KCOLOR>(dynamic_cast<KCOLOR*>(k_object_or_null(*cell)));
}

QByteArray archived(const KCOLOR* colour)
{
    // The file is declared before the archive that points to it, so it is destroyed after it. The
    // returned QByteArray copies the bytes and remains valid once both are gone.
    MEMORY_FILE file;
    ARCHIVE archive(&file, ARCHIVE::store);
    archive.WriteObject(colour);
    return QByteArray(reinterpret_cast<const char*>(file.Data()), file.Length());
}

KPTR<KCOLOR> loaded(const QByteArray& data)
{
    // The counterpart of archived: data must be bytes that it wrote for a KCOLOR. The static_cast
    // does no check of its own and relies on the class handed to ReadObject.
    MEMORY_FILE file;
    file.Attach(data.constData(), data.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<KCOLOR>(static_cast<KCOLOR*>(archive.ReadObject(KCOLOR::StaticSerialClass())));
}

// Runs the body with shaped_video set as given (the preferences are installed for it).
template <class BODY>
auto with_shaped_video(int shaped, const BODY& body)
{
    // The body runs between installing and resetting the preferences, so anything that depends on
    // shaped_video has to happen inside it. Its result is kept in a local until after the reset,
    // which means the body must return a value; a void one would not compile.
    KPTR<PREFERENCE> preferences(new PREFERENCE);
    preferences->shaped_video = shaped;
    InstallPreferences(preferences.get());
    auto result = body();
    reset_preferences();
    return result;
}

// Prepares the command language so that cases can run plain command text, with the error hooks
// silenced. gtest calls SetUp and TearDown around each test, and the single table below is one
// test, so its cases share this state.
class KcolorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ui = error_ui_hooks();
        // Starts from a copy of the current hooks, so those not replaced below keep their values.
        // The message box and status text do nothing here, because many cases raise errors on
        // purpose.
        ERROR_UI_HOOKS ui = saved_ui;
        ui.message_box = [](const QString&, int) {};
        ui.status_text = [](const QString&) {};
        ui.beep = nullptr;
        set_error_ui_hooks(ui);
        install_kframe_error_hooks();
        install_pgm_hooks();
        install_compiler_hooks();
        install_evaluator();
        install_call_args_hooks();
        install_execute_executors();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        // Comes after the index has been rebuilt, so the colour commands are installed with the
        // fresh index in place.
        install_color_commands();
    }
    void TearDown() override
    {
        // Frames go first, while the command index still exists; the interface hooks return to
        // what SetUp found.
        kframe_pop_to(bottom_kframe());
        destroy_command_index();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }
    // The hooks as they were before SetUp, held for TearDown to put back.
    ERROR_UI_HOOKS saved_ui;
};
} // namespace

TEST_F(KcolorTest, EveryEdgeCaseByteForByte)
{
    // One row of the table. The function returns its result as text, which lets pixel arithmetic,
    // commands and archives share one comparison loop.
    struct CASE {
        const char* name;
        std::function<QString()> run;
        const char* expected;   // "error: x" means an error whose message contains x
    };
    const RGBA white128(255, 255, 255, 128);
    // Expected values are worked results, not samples. Scale by 1.5 shows both of its rules: 3
    // gives 4.5 and rounds to 5, 255 gives 382.5, rounds to 383 and keeps 383 - 256 = 127, and 200
    // gives 300 and keeps 44. In the composite case, red 200 seen through the remaining 127 of 255
    // adds 99.6, cut to 99, to the 100 already there, making 199.
    const CASE cases[] = {
        // Pixel arithmetic.
        {"premultiply 255 at alpha 128 gives 127 (a shift)", [&] { return bytes(premultiplied(white128)); }, "127 127 127 128"},
        {"premultiply at alpha 255 changes nothing", [] { return bytes(premultiplied(RGBA(10, 20, 30, 255))); }, "10 20 30 255"},
        {"premultiply at alpha 0 clears alpha too", [] { return bytes(premultiplied(RGBA(10, 20, 30, 0))); }, "0 0 0 0"},
        {"unpremultiply blue 64 at alpha 128", [] { RGBA c(64, 0, 0, 128); c.Unpremultiply(); return bytes(c); }, "128 0 0 128"},
        {"unpremultiply leaves alpha 0 and 255", [] { RGBA a(9, 9, 9, 0), b(9, 9, 9, 255); a.Unpremultiply(); b.Unpremultiply(); return bytes(a) + "|" + bytes(b); }, "9 9 9 0|9 9 9 255"},
        {"composite behind an alpha-128 red 100 of opaque red 200", [] { RGBA d(0, 0, 100, 128); d.CompositeBehind(RGBA(0, 0, 200, 255).Word()); return bytes(d); }, "0 0 199 255"},
        {"composite behind an opaque colour changes nothing", [] { RGBA d(1, 2, 3, 255); d.CompositeBehind(RGBA::White.Word()); return bytes(d); }, "1 2 3 255"},
        {"composite behind a clear colour takes the source", [] { RGBA d(0, 0, 0, 0); d.CompositeBehind(RGBA(5, 6, 7, 8).Word()); return bytes(d); }, "5 6 7 8"},
        {"clamp to alpha", [] { RGBA c(200, 50, 90, 60); c.ClampToAlpha(); return bytes(c); }, "60 50 60 60"},
        {"valid premultiplied values", [] { return QStringLiteral("%1%2%3%4").arg(RGBA(61, 0, 0, 60).IsValidPremultiplied()).arg(RGBA(0, 0, 0, 0).IsValidPremultiplied()).arg(RGBA(250, 0, 0, 255).IsValidPremultiplied()).arg(RGBA(60, 60, 60, 60).IsValidPremultiplied()); }, "0111"},
        {"scale rounds half up and keeps the low 8 bits", [] { RGBA c(100, 255, 3, 200); c.Scale(1.5); return bytes(c); }, "150 127 5 44"},
        {"IsLight of a sum of 383", [] { return QString::number(RGBA(127, 128, 128, 255).IsLight()); }, "1"},
        {"IsLight of a sum of 382", [] { return QString::number(RGBA(127, 127, 128, 255).IsLight()); }, "0"},
        {"COLORREF is red + green*256 + blue*65536", [] { return QString::number(RGBA(3, 2, 1, 9).ToColorRef(), 16) + " " + bytes(RGBA::FromColorRef(0x030201)); }, "30201 3 2 1 255"},
        {"archive word is B, G, R, A", [] { MEMORY_FILE f; ARCHIVE a(&f, ARCHIVE::store); RGBA(1, 2, 3, 4).Serialize(a); return QString(QByteArray(reinterpret_cast<const char*>(f.Data()), f.Length()).toHex()); }, "01020304"},

        // Legality.
        {"full yellow is illegal", [] { return legal(RGBA::Yellow); }, "illegal"},
        {"75% yellow is legal", [] { return legal(RGBA::Yellow75); }, "legal"},
        {"green 190 is legal at once", [] { return legal(RGBA(255, 190, 255, 255)); }, "legal"},
        {"full yellow's peak", [] { return QString::number(int(RGBA::Yellow.CompositePeak() * 100)); }, "133"},
        {"white is legal", [] { return legal(RGBA::White); }, "legal"},
        {"make legal raises blue first", [] { RGBA c = RGBA::Yellow; c.MakeLegal(); return bytes(c) + " " + legal(c); }, "135 255 255 255 legal"},

        // YUV.
        {"yuv of opaque white", [] { return yuv_text(rgb_to_yuv(RGBA::White.Word())); }, "255 235 0 0"},
        {"yuv of black", [] { return yuv_text(rgb_to_yuv(RGBA::Black.Word())); }, "255 16 0 0"},
        {"yuv of 75% red", [] { return yuv_text(rgb_to_yuv(RGBA::Red75.Word())); }, "255 65 -27 84"},
        {"Y 235 U 112 V 112 is illegal", [] { int l = -1; const RGBA c = yuv_to_rgb(YUVA(255, 235, 112, 112), &l); return bytes(c) + " " + QString::number(l); }, "255 120 255 255 0"},
        {"a cached result keeps its legality", [] { yuv_to_rgb(YUVA(255, 235, 112, 112)); return QString::number(yuv_is_legal(YUVA(255, 235, 112, 112))); }, "0"},
        {"Y 250 behaves as 235", [] { return bytes(yuv_to_rgb(YUVA(7, 250, 0, 0))) + "|" + bytes(yuv_to_rgb(YUVA(7, 235, 0, 0))); }, "255 255 255 7|255 255 255 7"},
        {"black in studio range is legal", [] { return QString::number(yuv_is_legal(YUVA(255, 16, 0, 0))); }, "1"},
        {"ntsc white", [] { return bytes(ntsc_to_rgb(YUVA(255, 223, 0, 0))); }, "255 255 255 255"},

        // HSV.
        {"hsv of black sets only the value", [] { HSV_VALUE h; h.Set(300, 500, 700, 9); rgb_to_hsv(h, RGBA::Black.Word()); return hsv_text(h); }, "300 500 0 255"},
        {"hsv of grey: saturation 0, hue kept", [] { HSV_VALUE h; h.Set(300, 500, 700, 9); rgb_to_hsv(h, RGBA::Grey.Word()); return hsv_text(h); }, "300 0 514 255"},
        {"hsv of 75% red", [] { HSV_VALUE h; rgb_to_hsv(h, RGBA::Red75.Word()); return hsv_text(h); }, "0 1024 766 255"},
        {"hue 1024 equals hue 0", [] { HSV_VALUE a, b; a.Set(1024, 1024, 1024, 255); b.Set(0, 1024, 1024, 255); return bytes(hsv_to_rgb(a)) + "|" + bytes(hsv_to_rgb(b)); }, "0 0 255 255|0 0 255 255"},
        {"Set limits at 1024 only", [] { HSV_VALUE h; h.Set(5000, -3, 1025, 999); return hsv_text(h); }, "1024 -3 1024 999"},
        {"a new record", [] { return hsv_text(HSV_VALUE()); }, "0 0 0 255"},

        // 4:2:2 rows.
        {"odd count leaves the last pixel", [] {
             // Two red pixels and a third of nines, converted in place. The pair shares its
             // chroma: both get Y 0x51, the first carries U 0x5a and the second V 0xf0, and alpha
             // stays in the last byte. The third pixel has no partner, so its bytes must survive.
             uint8_t row[12] = {0, 0, 255, 255, 0, 0, 255, 255, 9, 9, 9, 9};
             rgba_to_yuv422_row(row, row, 3);
             return QString(QByteArray(reinterpret_cast<const char*>(row), 12).toHex(' '));
         }, "00 51 5a ff 00 51 f0 ff 09 09 09 09"},
        {"a count of 1 converts nothing", [] {
             // With no complete pair there is nothing to convert, so the row must come back byte
             // for byte.
             uint8_t row[4] = {1, 2, 3, 4};
             yuv422_to_rgba_row(row, row, 1);
             return QString(QByteArray(reinterpret_cast<const char*>(row), 4).toHex(' '));
         }, "01 02 03 04"},
        {"4:2:2 white and back", [] {
             // White becomes Y 0xeb (235) with both chroma bytes at the neutral 0x80. The two
             // alphas differ, 200 and 100, to show that alpha stays with its own pixel although
             // the chroma is shared.
             uint8_t rgba[8] = {255, 255, 255, 200, 255, 255, 255, 100}, yuv[8], back[8];
             rgba_to_yuv422_row(rgba, yuv, 2);
             yuv422_to_rgba_row(yuv, back, 2);
             return QString(QByteArray(reinterpret_cast<const char*>(yuv), 8).toHex(' ')) + "|" +
                    QString(QByteArray(reinterpret_cast<const char*>(back), 8).toHex(' '));
         }, "00 eb 80 c8 00 eb 80 64|ff ff ff c8 ff ff ff 64"},

        // The colour commands.
        {"rgb 50 50 50 truncates to 127", [] { return run("rgb 50 50 50"); }, "127 127 127 255"},
        {"rgb 0 0 0 at opacity 50 has alpha 128", [] { return run("rgb 0 0 0 opacity=50"); }, "0 0 0 128"},
        {"rgb 100 at opacity 50, shaped", [] { return with_shaped_video(1, [] { return run("rgb 100 100 100 opacity=50"); }); }, "127 127 127 128"},
        {"rgb 100 at opacity 50, unshaped", [] { return with_shaped_video(0, [] { return run("rgb 100 100 100 opacity=50"); }); }, "255 255 255 128"},
        {"yuv Y 300 without clip", [] { return run("yuv 300 0 0"); }, "error: Y must be in the range 16-235"},
        {"yuv Y 300 with clip makes Y 235", [] { return run("component (yuv 300 0 0 -clip) y"); }, "235"},
        {"yuv U out of range", [] { return run("yuv 100 -113 0"); }, "error: must be between -112 and +112"},
        {"yuv opacity out of range", [] { return run("yuv 100 0 0 101"); }, "error: must be between 0 and 100"},
        {"yuv of an illegal colour is still made", [] { return run("yuv 235 112 112"); }, "255 120 255 255"},
        {"hsv hue 400 without clip", [] { return run("hsv 400 50 50"); }, "error: must be between 0 and 360"},
        {"hsv value out of range", [] { return run("hsv 40 50 -1"); }, "error: must be between 0 and 100"},
        {"rgb out of range", [] { return run("rgb 10 120 30"); }, "error: must be between 0 and 100"},
        {"rgb clipped", [] { return run("rgb 10 120 30 -clip"); }, "76 255 25 255"},
        {"component red of rgb 40 50 60", [] { return run("component (rgb 40 50 60) red"); }, "40"},
        {"component green of rgb 40 50 60", [] { return run("component (rgb 40 50 60) green"); }, "50"},
        {"component blue of rgb 40 50 60", [] { return run("component (rgb 40 50 60) blue"); }, "60"},
        {"component hue of an hsv colour", [] { return run("component (hsv 123.5 50 50) hue"); }, "123.5"},
        {"hsv saturation asked in hsl stays the stored one", [] { return run("component (hsv 200 37 80) saturation hsl"); }, "37"},
        {"reading red gives red 191", [] { return run("@red"); }, "0 0 191 255"},
        {"component red of @red", [] { return run("component @red red"); }, "74.90196078431373"},
        {"rgb 10 20 30 twice are equivalent", [] { return QString::number(colour_of("rgb 10 20 30")->IsEquivalent(colour_of("rgb 10 20 30").get())); }, "1"},
        {"an hsv colour of the same pixel is not", [] {
             // Both commands reach the same pixel: 30% of 255 is 76.5, cut to 76, and 20% and 10%
             // give 51 and 25. The final 0 shows that IsEquivalent looks at more than the pixel.
             KPTR<KCOLOR> rgb = colour_of("rgb 10 20 30");
             KPTR<KCOLOR> hsv = colour_of("hsv 210 66.6666 30");
             return bytes(rgb->Pixel()) + " " + bytes(hsv->Pixel()) + " " + QString::number(rgb->IsEquivalent(hsv.get()));
         }, "76 51 25 255 76 51 25 255 0"},
        {"an archive reads back the same, whatever shaped_video", [] {
             // The colour is made with shaped_video on, so its pixel is premultiplied: red 255
             // becomes 127, green 127 becomes 63 and blue 63 becomes 31. The temporary pointer
             // lasts until the end of this statement, long enough for archived to use it.
             const QByteArray stored = archived(with_shaped_video(1, [] { return colour_of("rgb 100 50 25 opacity=50"); }).get());
             QString text;
             // Reads the same bytes under both settings. With shaped_video off, the command itself
             // would leave red at 255, so "31 63 127 128" in both halves shows that loading keeps
             // the stored pixel. Archiving again checks the remaining stored bytes as well.
             for (int shaped : {0, 1}) {
                 with_shaped_video(shaped, [&] {
                     KPTR<KCOLOR> again = loaded(stored);
                     text += bytes(again->Pixel()) + (archived(again.get()) == stored ? " same|" : " changed|");
                     // An unused value, needed because with_shaped_video stores what its body
                     // returns.
                     return QString();
                 });
             }
             return text;
         }, "31 63 127 128 same|31 63 127 128 same|"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = c.run();
        const QString expected = QString::fromUtf8(c.expected);
        // For errors only the part after the seven characters of "error: " has to occur somewhere
        // in the message, so words around it, such as the name of the argument, may vary. Other
        // results must match exactly, and an unexpected error then shows its message as the actual
        // value.
        if (expected.startsWith("error: ")) {
            EXPECT_TRUE(got.startsWith("error: ") && got.contains(expected.mid(7))) << got.toStdString();
        } else {
            EXPECT_EQ(got.toStdString(), expected.toStdString());
        }
    }
}
