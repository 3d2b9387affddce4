// Fonts: the `font` command, its archive form and schemas, comparison, setters and the
// command text that makes a font again.
#include "render/font.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "core/rescalable.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/typeface.h"
#include "shell/divud_doc.h"

#include <QByteArray>
#include <functional>
#include <QString>
#include <cstring>
#include "support/language_support.h"

#include <gtest/gtest.h>

namespace
{
using ktest::archived;
using ktest::run_text;
using ktest::TEXT_RESULT;
using ktest::creating_text;
// Reads one font back from bytes that archived() made. The cast is unchecked, so the bytes have to
// begin with a font's record. A read that fails leaves as an exception, which the test of refused
// archives relies on.
KPTR<FONT> loaded(const QByteArray& data)
{
    MEMORY_FILE file;
    file.Attach(data.constData(), data.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<FONT>(static_cast<FONT*>(archive.ReadObject(FONT::StaticSerialClass())));
}

// The font's own schema word follows the class record (marker, schema, name "FONT").
int stored_schema(const QByteArray& data)
{
    // The word is copied out of the bytes, so the data needs at least 12 of them. Offset 10 holds
    // only while the font is the first object in the archive and its class name has four letters.
    uint16_t schema = 0;
    std::memcpy(&schema, data.constData() + 10, 2);
    return schema;
}

// Runs command text and hands back the font it made. A command error is recorded as a failure but
// does not stop the test, and a result that is no object, or an object of another class, gives a
// null pointer; callers therefore check the pointer before using it.
KPTR<FONT> font_of(const QString& text)
{
    const TEXT_RESULT r = run_text(text);
    EXPECT_TRUE(r.error.isEmpty()) << text.toStdString() << ": " << r.error.toStdString();
    return KPTR<FONT>(r.value.type == KT::OBJ ? dynamic_cast<FONT*>(k_object_or_null(r.value)) : nullptr);
}

// Gives each test a fresh command index and a scripted presenter, and puts the process-wide hooks
// and presenter back afterwards, so one test's changes do not reach the next.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied before any other set-up step, so TearDown restores the hooks as they were before
        // the fixture touched anything.
        saved_ui = error_ui_hooks();
        ktest::install_language_runtime();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        install_color_commands();
        previous_presenter = set_presenter(&scripted);
    }
    void TearDown() override
    {
        // The presenter in use is a member of this fixture, so it has to be withdrawn before the
        // fixture is destroyed.
        set_presenter(previous_presenter);
        // A test that stopped in the middle of a command may leave frames on the stack; they are
        // popped while the command index still exists.
        kframe_pop_to(bottom_kframe());
        // Drops the keyboard_loadable function that the keyboard test installs; otherwise later
        // tests would accept "zz" as a layout.
        set_font_hooks(FONT_HOOKS());
        destroy_command_index();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }
    ERROR_UI_HOOKS saved_ui;
    SCRIPTED_PRESENTER scripted;
    PRESENTER* previous_presenter = nullptr;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Archive and schemas

TEST_F(FontTest, FontsArchiveAndReloadEqualWithTheirSchema)
{
    struct CASE {
        const char* text;
        int schema;
    };
    // The expected schema depends on what the font uses. Plain fonts, small caps, filters and
    // keyboards stay at 2, while allcaps, allsmalls, words and switched-off contextual quotes need
    // 5.
    const CASE cases[] = {
        {"font", 2},
        {"font size=0.5 width=80 kerning=3 leading=-2 spacing=digits -ligature bold=1 rotate=10 skew=5", 2},
        {"font capitalization=smallcaps", 2},
        {"font capitalization=allcaps", 5},
        {"font capitalization=allsmalls", 5},
        {"font capitalization=words", 5},
        {"font -contextual_quotes", 5},
        {"font filter=soft filtertype=box_narrow filterscale=250 xresolution=2 yresolution=3 charlist=\"ABC\"", 2},
        {"font keyboard=\"0000040D\" orientation=right_to_left -accent", 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<FONT> made = font_of(QString::fromLatin1(c.text));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetStoreSchema(), c.schema);
        const QByteArray data = archived(made.get());
        // The schema the font announces and the one in the bytes are checked separately, so a font
        // that promises 5 but writes 2 is caught.
        EXPECT_EQ(stored_schema(data), c.schema);
        KPTR<FONT> again = loaded(data);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->IsEquivalent(made.get()));
        // IsEquivalent ignores the filter type, as the comparison test below shows, so a filter
        // type lost in the archive would go unnoticed without this line.
        EXPECT_EQ(again->filter_type, made->filter_type);
        EXPECT_EQ(again->rotate, made->rotate);
        EXPECT_EQ(again->keyboard_id, made->keyboard_id);

        // The command text makes an equivalent font.
        const QString line = creating_text(made.get());
        // Closes the second loop, from font to command text and back to a font. The text goes into
        // the failure message because it is what has to be inspected.
        KPTR<FONT> remade = font_of(line);
        ASSERT_TRUE(remade) << line.toStdString();
        EXPECT_TRUE(remade->IsEquivalent(made.get())) << line.toStdString();
    }

    // Capitalization and small caps survive together.
    KPTR<FONT> caps = loaded(archived(font_of("font capitalization=allcaps").get()));
    EXPECT_EQ(caps->capitalization, font_caps_allcaps);
    EXPECT_EQ(caps->small_caps, 0);
    KPTR<FONT> small = loaded(archived(font_of("font capitalization=smallcaps").get()));
    EXPECT_EQ(small->small_caps, 1);
}

// A font without a size is one text line high (the world height over 6): letters typed
// in a new graphic are readable. A size stored before keeps its value, byte for byte, and
// its command text names it.
TEST_F(FontTest, TheDefaultSizeIsOneLineAndStoredSizesStay)
{
    EXPECT_DOUBLE_EQ(font_of("font")->size, world_height() / 6.0);
    EXPECT_DOUBLE_EQ(font_of("font")->size, text_line_height());
    for (const char* text : {"font size=1.", "font", "font size=32. -bold"}) {
        SCOPED_TRACE(text);
        KPTR<FONT> made = font_of(QString::fromLatin1(text));
        ASSERT_TRUE(made);
        // Taken from the finished font and not from the text, so limits or rounding applied during
        // construction do not disturb the comparison.
        const double size = made->size;
        const QByteArray data = archived(made.get());
        KPTR<FONT> again = loaded(data);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->size, size);
        // Storing the reloaded font must give the same bytes, which also catches changes in fields
        // other than the size.
        EXPECT_EQ(archived(again.get()), data);
        KPTR<FONT> remade = font_of(creating_text(again.get()));
        ASSERT_TRUE(remade);
        // An exact comparison: the command text has to carry enough digits to give back the
        // identical double, not just a close one.
        EXPECT_EQ(remade->size, size) << creating_text(again.get()).toStdString();
    }
}

TEST_F(FontTest, NewerSchemasAndCutArchivesAreRefused)
{
    KPTR<FONT> made = font_of("font");
    QByteArray data = archived(made.get());
    // Overwrites the low byte of the schema word that stored_schema() reads, turning 2 into 6, one
    // above the highest schema the cases above store.
    data[10] = char(6);   // a schema this reader does not know
    EXPECT_THROW(loaded(data), DIVUD_EXCEPTION);
    const QByteArray whole = archived(made.get());
    // Two bytes short at the end. Any exception type counts here, unlike the unknown schema, which
    // has to give a DIVUD_EXCEPTION.
    EXPECT_ANY_THROW(loaded(whole.left(whole.size() - 2)));
}

// ---------------------------------------------------------------------------------------
// Construction

TEST_F(FontTest, ValuesAreRoundedAndLimited)
{
    KPTR<FONT> big = font_of("font size=1000000000 width=33.333 kerning=1.005 filterscale=250");
    ASSERT_TRUE(big);
    // The size is capped at twice the world height, and the width is rounded to two decimals, so
    // 33.333 becomes 33.33.
    EXPECT_DOUBLE_EQ(big->size, 2.0 * world_height());
    EXPECT_DOUBLE_EQ(big->width, 33.33);
    EXPECT_EQ(big->filter_scale, 250);

    FONT_VALUES v;
    v.typeface = QStringLiteral("Arial");
    v.x_resolution = 0;
    v.y_resolution = 0;
    v.filter_scale = 900;
    v.keyboard = QStringLiteral("0000041E");
    // Calling cmd_font directly skips the refusal that command text meets: a filter scale of 900
    // is brought down to 250, where the text filterscale=251 is an error. Resolutions of 0 are
    // raised to 1, and the keyboard name is read as hexadecimal, giving 0x41E.
    KPTR<FONT> direct(cmd_font(v));
    EXPECT_EQ(direct->x_resolution, 1);
    EXPECT_EQ(direct->y_resolution, 1);
    EXPECT_EQ(direct->filter_scale, 250);
    EXPECT_EQ(direct->keyboard_id, 0x41E);

    // A transform adds its rotation and skew.
    KPTR<TFORM> xform(new TFORM);
    xform->SetRotation(0, 0, 30, false);
    v.xform = xform.get();
    v.rotate = 5;
    KPTR<FONT> turned(cmd_font(v));
    // 30 from the transform plus 5 from the rotate value gives 35.
    EXPECT_DOUBLE_EQ(turned->rotate, 35.0);
}

TEST_F(FontTest, BadKeyboardAndFilterScaleAreRefused)
{
    const TEXT_RESULT bad = run_text("font keyboard=\"zz\"");
    EXPECT_NE(bad.error.indexOf(QStringLiteral("Illegal keyboard name \"zz\"")), -1) << bad.error.toStdString();
    // 0 and 251 are refused, while the test above shows that 250 is still accepted.
    EXPECT_FALSE(run_text("font filterscale=0").error.isEmpty());
    EXPECT_FALSE(run_text("font filterscale=251").error.isEmpty());

    // The platform decides which layouts load.
    FONT_HOOKS hooks;
    // With a hook installed its answer decides, so the very name refused above now passes.
    hooks.keyboard_loadable = [](const QString& name) { return name == QStringLiteral("zz"); };
    set_font_hooks(hooks);
    EXPECT_TRUE(run_text("font keyboard=\"zz\"").error.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Comparison and setters

TEST_F(FontTest, ComparisonTakesTheRightFields)
{
    KPTR<FONT> base = font_of("font");
    struct CASE {
        const char* text;
        bool same_glyphs;
        bool equivalent;
    };
    // Three outcomes: the filter type changes neither comparison; kerning, ligatures and spacing
    // keep the glyphs but break equivalence; size, width, contextual quotes and filter scale break
    // both.
    const CASE cases[] = {
        {"font filtertype=box_wide", true, true},
        {"font kerning=2", true, false},
        {"font -ligature", true, false},
        {"font spacing=monospace", true, false},
        {"font size=2", false, false},
        {"font width=90", false, false},
        {"font -contextual_quotes", false, false},
        {"font filterscale=60", false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<FONT> other = font_of(QString::fromLatin1(c.text));
        ASSERT_TRUE(other);
        EXPECT_EQ(base->SameGlyphs(*other), c.same_glyphs);
        EXPECT_EQ(base->IsEquivalent(other.get()), c.equivalent);
    }

    // Similarity needs a look on both sides.
    KPTR<FONT> twin = font_of("font");
    // The two fonts are equal in every value but have no look yet, and that alone makes them not
    // similar.
    EXPECT_FALSE(base->IsSimilar(twin.get()));
    KPTR<DETAIL> face(cmd_face(nullptr, 0, 0, 10, 1));
    base->SetLook(face.get());
    twin->SetLook(face.get());
    EXPECT_TRUE(base->IsSimilar(twin.get()));

    // A clone is equivalent and has its own look.
    KPTR<KOBJ> copy(base->Clone());
    auto* cloned = static_cast<FONT*>(copy.get());
    EXPECT_TRUE(cloned->IsEquivalent(base.get()));
    // The pointers must differ, so a change to the clone's look does not reach the original.
    EXPECT_NE(cloned->Look(), base->Look());
}

TEST_F(FontTest, SettersTouchAndDeriveTheScale)
{
    KPTR<FONT> font = font_of("font size=0.5 width=50 rotate=12 skew=3");
    ASSERT_TRUE(font);
    const uint32_t before = font->Serial();
    // One call has to move three things together: the small_caps flag, the capitalization value
    // and the serial.
    font->SetSmallCap(true);
    EXPECT_EQ(font->small_caps, 1);
    EXPECT_EQ(font->capitalization, font_caps_smallcaps);
    EXPECT_NE(font->Serial(), before);
    font->SetSmallCap(false);
    EXPECT_EQ(font->capitalization, font_caps_normal);

    EXPECT_DOUBLE_EQ(font->GetScaleY(), font->size);
    // The width is a percentage of the size, so a width of 50 gives a horizontal scale of half the
    // size.
    EXPECT_DOUBLE_EQ(font->GetScaleX(), font->size * 0.5);
    EXPECT_EQ(font->GetTransform().rz, 12.0);
    EXPECT_EQ(font->GetTransform().kxy, 3.0);
    font->SetSize(font->size * 2);
    // Asked again after the size doubled, so a scale kept from the earlier calls would show.
    EXPECT_DOUBLE_EQ(font->GetScaleY(), font->size);

    // Rescaling multiplies and limits.
    const double size = font->size;
    font->Rescale(2.0);
    EXPECT_DOUBLE_EQ(font->size, size * 2.0);
    // The factor is far too large on purpose: the result stops at the same limit of twice the
    // world height that construction applies.
    font->Rescale(1e12);
    EXPECT_DOUBLE_EQ(font->size, 2.0 * world_height());

    const uint32_t stamp = font->Serial();
    font->SetKeyboard(QStringLiteral("00000C01"));
    // Unlike SetSmallCap, changing the keyboard leaves the serial alone.
    EXPECT_EQ(font->Serial(), stamp);
    EXPECT_EQ(font->keyboard_id, 0xC01);
}

// A font looks its typeface up once and keeps the answer while the font, the typeface and
// the live list stay as they are, also when the typeface was made after the font (as the
// first font of a face makes it); any of the three changing makes it look again.
TEST_F(FontTest, TheTypefaceIsLookedUpAgainOnlyAfterAChange)
{
    const QString name = QStringLiteral("Resolve Test Face");
    const QString other_name = QStringLiteral("Resolve Test Other Face");
    // Forgetting both names first makes sure the typeface is created after the font, even if an
    // earlier test had used the name; the serial comparison below depends on that.
    forget_typeface(name);
    forget_typeface(other_name);
    FONT_VALUES values;
    values.typeface = name;
    KPTR<FONT> font(new FONT(values));
    // Whether asking for the typeface looked it up: a look-up takes a fresh serial.
    const auto looks_up = [&font] {
        // Asking for a serial uses one up. If before is 100 and no look-up happens, the next call
        // returns 101; a look-up takes 101 itself, so the call returns 102 or more.
        const uint32_t before = next_kobj_serial();
        font->Typeface();
        return next_kobj_serial() != before + 1;
    };
    TYPEFACE* first = font->Typeface();
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->Serial(), font->Serial());
    struct CASE {
        const char* change;
        std::function<void()> make;
        bool looks_again;
    };
    KPTR<TYPEFACE> fresh;
    // The cases run in order on the same font, and each starts from the settled answer the
    // previous one left. Listing an unrelated typeface also forces a new look-up, because the list
    // as a whole has changed.
    const CASE cases[] = {
        {"nothing", [] {}, false},
        {"the font touched", [&] { font->SetSize(font->size * 2.0); }, true},
        {"the typeface touched", [&] { font->Typeface()->Touch(); }, true},
        {"another typeface listed", [&] { find_typeface(other_name); }, true},
        {"the typeface replaced in the list",
         [&] {
             fresh = new TYPEFACE(name, false, false, false);
             // An ASSERT inside this lambda leaves only the lambda, so on failure the loop still
             // goes on to its checks.
             ASSERT_TRUE(replace_live_typeface(font->Typeface(), fresh.get()));
         },
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.change);
        c.make();
        EXPECT_EQ(looks_up(), c.looks_again);
        // The second question must not look up again, which proves the new answer was kept.
        EXPECT_FALSE(looks_up());
    }
    // The replacement is the answer now; once the name is forgotten a new one is made.
    EXPECT_EQ(font->Typeface(), fresh.get());
    forget_typeface(name);
    // fresh still holds the replaced typeface, so its address cannot be reused and a different
    // pointer really means a new object.
    EXPECT_NE(font->Typeface(), fresh.get());
    EXPECT_EQ(font->Typeface()->name, name);
    forget_typeface(name);
    forget_typeface(other_name);
}

TEST_F(FontTest, DocumentFilesHoldRotationAsATransform)
{
    KPTR<FONT> made = font_of("font rotate=20 skew=4");
    ASSERT_TRUE(made);
    MEMFILE file;
    // The flag selects the document file form, in which the rotation is stored as a transform
    // object; archived() gives the memory form instead.
    file.SetFileArchiveFlag(1);
    {
        // The inner block ends the archive before the bytes are taken, so anything it writes on
        // closing is included.
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteObject(made.get());
    }
    const QByteArray data(reinterpret_cast<const char*>(file.Data()), file.Length());
    EXPECT_NE(data.indexOf("TFORM"), -1);
    EXPECT_EQ(archived(made.get()).indexOf("TFORM"), -1);   // memory images hold two doubles

    MEMFILE in;
    // The reading side needs the same flag, or it would expect two doubles where the transform
    // object stands.
    in.SetFileArchiveFlag(1);
    in.Attach(data.constData(), data.size());
    ARCHIVE archive(&in, ARCHIVE::load);
    KPTR<FONT> again(static_cast<FONT*>(archive.ReadObject(FONT::StaticSerialClass())));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rotate, 20.0);
    EXPECT_EQ(again->skew, 4.0);
    EXPECT_TRUE(again->IsEquivalent(made.get()));
}

TEST_F(FontTest, OldNativeFilesWithTheRotationAsNumbersStillRead)
{
    // Files of builds 1100 to 1130 (release 1) hold two numbers where the transform object
    // belongs; written that way, as the exchange form still writes them.
    KPTR<FONT> made = font_of("font rotate=90 skew=4");
    ASSERT_TRUE(made);
    DIVUD_DOC writer;
    // The .qvx path makes the font write two numbers although the file flag is set, which gives
    // the bytes the old native files held.
    writer.SetPathText(QStringLiteral("/titles/old.qvx"));
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    {
        ARCHIVE archive(&file, ARCHIVE::store, &writer);
        archive.WriteObject(made.get());
    }
    const QByteArray data(reinterpret_cast<const char*>(file.Data()), file.Length());
    // Stops here if a transform object was written after all, since the cases below would then
    // prove nothing about the numbers.
    ASSERT_EQ(data.indexOf("TFORM"), -1);

    struct CASE {
        const char* name;
        const char* path;
        int build;
        const char* release;
        bool reads;
    };
    // A .kvo file is read this way only with a build from 1100 to 1130 and a release 1 number, so
    // build 1120 with release 2.0 fails. The suffix matches in either case, and .qvx reads
    // whatever the table's build and release say.
    const CASE cases[] = {
        {"first build that wrote them", "/titles/old.kvo", 1100, "1.0", true},
        {"last build that wrote them", "/titles/old.KVO", 1130, "1.3", true},
        {"a later build", "/titles/old.kvo", 1131, "1.3", false},
        {"an earlier build", "/titles/old.kvo", 1099, "1.0", false},
        {"another release", "/titles/old.kvo", 1120, "2.0", false},
        {"the exchange form", "/titles/old.qvx", 1200, "2.0", true},
    };
    for (const CASE& c : cases) {
        DIVUD_DOC reader;
        reader.SetPathText(QString::fromUtf8(c.path));
        reader.SetBuildNumber(c.build);
        reader.SetRelease(QString::fromUtf8(c.release));
        MEMFILE in;
        in.SetFileArchiveFlag(1);
        in.Attach(data.constData(), data.size());
        // The font learns path, build and release through the document given to the archive, so
        // all three are set before reading.
        ARCHIVE archive(&in, ARCHIVE::load, &reader);
        try {
            KPTR<FONT> again(static_cast<FONT*>(archive.ReadObject(FONT::StaticSerialClass())));
            ASSERT_TRUE(again) << c.name;
            // Reached only when the read succeeded, so a case that should be refused fails here.
            EXPECT_TRUE(c.reads) << c.name;
            EXPECT_EQ(again->rotate, 90.0) << c.name;
            EXPECT_EQ(again->skew, 4.0) << c.name;
            EXPECT_TRUE(again->IsEquivalent(made.get())) << c.name;
        } catch (const ARCHIVE_ERROR& error) {
            EXPECT_FALSE(c.reads) << c.name;
            // When a transform object is expected, the number's bytes are taken for an object
            // record, and the read ends with badIndex.
            EXPECT_EQ(error.cause(), ARCHIVE_ERROR::badIndex) << c.name;
        }
        // Clears temporary objects after each case, including those left by a read that threw.
        KOBJ::FreeTempList();
    }
}
