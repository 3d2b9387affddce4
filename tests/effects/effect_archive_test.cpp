// The archive form of effects, byte for byte: the smallest schema that carries the values,
// the default choices as -1, the schema words of the transition, cut and dissolve levels,
// every schema read (the legacy DVE record of schema 5 and its refusal), and a graphic
// named by a file looked up beside that file.
#include "effects_fixture.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "effects/dissolve.h"
#include "effects/dve_type_ref.h"
#include "effects/trans_effect.h"
#include "shell/load_warnings.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>

namespace
{
class EffectArchiveTest : public EffectsTest {};

// Little-endian bytes as the archive writes them.
class BYTES {
public:
    // The bytes are split by shifting, low byte first, whatever the machine's own order: 0xFFFE
    // becomes FE FF. Each writer returns the object itself, so a chain of calls reads in the order
    // of the stored fields.
    BYTES& u16(uint16_t v)
    {
        m_bytes.append(char(v & 0xFF)).append(char(v >> 8));
        return *this;
    }
    BYTES& i32(int32_t v)
    {
        // Made unsigned first, so the shifts work on the plain bit pattern: -1 gives four FF
        // bytes, and the mark for an unset time gives 00 00 00 80.
        const auto u = uint32_t(v);
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((u >> (8 * i)) & 0xFF));
        return *this;
    }
    BYTES& f64(double v)
    {
        // Copies the double as it lies in memory, which is the archive's order on a little-endian
        // machine.
        char raw[8];
        std::memcpy(raw, &v, 8);
        m_bytes.append(raw, 8);
        return *this;
    }
    // The wide string form: 0xFF, 0xFFFE, the length, UTF-16 units. The length takes one
    // byte below 255, else 0xFF and 16 bits below 0xFFFE, else 0xFF, 0xFFFF and 32 bits
    // (a path below a deep folder is longer than 255 characters).
    BYTES& text(const QString& v)
    {
        // "news.qvx" gives FF FE FF 08 and then 16 bytes, two for each character; an empty name is
        // just FF FE FF 00.
        m_bytes.append(char(0xFF));
        u16(0xFFFE);
        const auto length = uint32_t(v.size());
        // 254 is the longest length that fits in the single byte, because FF there announces a
        // longer form: 255 is written as FF FF 00.
        if (length < 0xFF) {
            m_bytes.append(char(length));
        } else if (length < 0xFFFE) {
            m_bytes.append(char(0xFF));
            u16(uint16_t(length));
        } else {
            m_bytes.append(char(0xFF));
            // In the same way FFFF announces the 32-bit form, and 0xFFFE goes there too: a length
            // of 65534 is written as FF FF FF FE FF 00 00.
            u16(0xFFFF);
            i32(int32_t(length));
        }
        for (QChar c : v)
            u16(c.unicode());
        return *this;
    }
    BYTES& raw(const char* v)
    {
        // Neither a length nor a closing zero is added; the caller writes the length itself, as
        // the class name in the dip test shows.
        m_bytes.append(v);
        return *this;
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The effect body of a stored dissolve (after its two schema words).
BYTES dissolve_levels()
{
    // The transition level and the dissolve level. Each call builds a new object, so the cases can
    // chain their own fields onto it without sharing bytes.
    return BYTES().u16(1).u16(1);
}

// The document is needed only where names depend on its folder, as in the last test. The inner
// block ends the archive before the image is read, so the copy has everything it wrote.
QByteArray stored(KOBJ& object, KGEN_DOC* document = nullptr, bool file = false)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    {
        ARCHIVE archive(&image, ARCHIVE::store, document);
        object.Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Lets exceptions out, so a test can check their type; load_error() is the wrapper for tests that
// want the text.
void load(KOBJ& object, const QByteArray& bytes, KGEN_DOC* document = nullptr, bool file = false)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    image.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    ARCHIVE archive(&image, ARCHIVE::load, document);
    object.Serialize(archive);
}

// The message of what loading throws, or "loaded".
QString load_error(KOBJ& object, const QByteArray& bytes)
{
    // Success has a word of its own because the outcome is compared by its beginning, and any text
    // begins with an empty string.
    try {
        load(object, bytes);
    } catch (const DIVUD_EXCEPTION& error) {
        return error.Text();
    } catch (const ARCHIVE_ERROR&) {
        return QStringLiteral("archive error");
    }
    return QStringLiteral("loaded");
}

TEST_F(EffectArchiveTest, TheSmallestSchemaCarriesTheValues)
{
    struct CASE {
        const char* name;
        std::function<void(DISSOLVE&)> set;
        QByteArray body;
    };
    // After the schema word come control, delay, components, name, rate, units and preset. Schema
    // 4 adds the in and out times, 0x80000000 standing for a time not set, and schema 6 adds the
    // channel directly after them, without the DVE record that schema 5 has there. The smallest
    // form that can hold the values is expected, so an out time alone gives 4 and a channel gives
    // 6.
    const CASE cases[] = {
        {"defaults: schema 3, choices as -1", [](DISSOLVE&) {},
         dissolve_levels().u16(3).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0).bytes()},
        {"an out time only: schema 4", [](DISSOLVE& d) { d.SetOutTime(TIMECODE_VALUE(120)); },
         dissolve_levels().u16(4).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0)
             .i32(int32_t(0x80000000)).i32(120).bytes()},
        {"channel same: schema 6 with 4 at the end",
         [](DISSOLVE& d) {
             // Nearly every field leaves its default here, so a swapped or dropped one changes the
             // bytes. No preset is set, yet -1 is expected in its place, since the rate and units
             // are no longer those of the default choice.
             d.SetChannel(effect_channel_same);
             d.SetControl(control_pause);
             d.SetDelay(2.5);
             d.SetComponents(components_bgd);
             d.SetName(QStringLiteral("a.qvx"));
             d.SetRate(3.0);
             d.SetRateUnits(units_frames);
         },
         dissolve_levels().u16(6).i32(1).f64(2.5).i32(1).text("a.qvx").f64(3.0).i32(1).i32(-1)
             .i32(int32_t(0x80000000)).i32(int32_t(0x80000000)).i32(4).bytes()},
    };
    for (const CASE& c : cases) {
        DISSOLVE dissolve;
        c.set(dissolve);
        const QByteArray bytes = stored(dissolve);
        // Compared as hex, so a failure prints readable bytes.
        EXPECT_EQ(bytes.toHex(), c.body.toHex()) << c.name;
        DISSOLVE back;
        load(back, bytes);
        // Storing the loaded effect again compares all stored fields at once, including those
        // without a check of their own below.
        EXPECT_EQ(stored(back).toHex(), bytes.toHex()) << c.name;
        EXPECT_EQ(back.GetChannel(), dissolve.GetChannel()) << c.name;
        EXPECT_EQ(back.GetControl(), dissolve.GetControl()) << c.name;
        // Loading must also bring the saved rate into line with the rate just read.
        EXPECT_EQ(back.GetSavedRate(), back.GetStoredRate()) << c.name;
    }

    // Cut and clear carry one more word; a plain effect none.
    CUT_EFFECT cut;
    // Six bytes are three words: two level words and the effect schema 3, the same start as a
    // default dissolve.
    EXPECT_EQ(stored(cut).left(6).toHex(), BYTES().u16(1).u16(1).u16(3).bytes().toHex());
    CLEAR_EFFECT clear;
    EXPECT_EQ(stored(clear).left(6).toHex(), BYTES().u16(1).u16(1).u16(3).bytes().toHex());
    // Without the level words the effect schema comes first.
    EFFECT plain;
    EXPECT_EQ(stored(plain).left(2).toHex(), BYTES().u16(3).bytes().toHex());
}

TEST_F(EffectArchiveTest, EverySchemaIsReadAndTheDefaultsComeBack)
{
    // The lowest 32-bit number marks a time that was not given; 0 could not, being a time itself.
    const int32_t unset = int32_t(0x80000000);
    struct CASE {
        const char* name;
        QByteArray body;
        // Only the beginning of the message, since the text may go on with details.
        QString outcome;
        // The fields from here on count only for cases that load; the refused ones fill them with
        // zeros that are not compared.
        int32_t control;
        int32_t components;
        int32_t preset;
        int32_t units;
        int32_t out_frames;
    };
    // Schema 1 holds name, rate, units and a flag that turns the control to pause; schema 2 holds
    // control, delay, name, rate and units. Neither has components or a preset, so these come back
    // as all and -1. Units of 0 are seconds, 1 frames and -1 none. From schema 3 on the preset is
    // stored: 4 is kept, but 12, which no table has, becomes -1 while the load still succeeds. In
    // schema 5 the DVE record follows the two times.
    const CASE cases[] = {
        {"schema 1 with its flag set: pause, all, custom",
         dissolve_levels().u16(1).text("x").f64(2.0).i32(0).i32(1).bytes(), "loaded", control_pause,
         components_all, -1, units_seconds, unset},
        {"schema 1 without the flag",
         dissolve_levels().u16(1).text("x").f64(2.0).i32(-1).i32(0).bytes(), "loaded", control_none,
         components_all, -1, units_none, unset},
        {"schema 2", dissolve_levels().u16(2).i32(3).f64(1.0).text("").f64(2.0).i32(1).bytes(), "loaded",
         control_goto, components_all, -1, units_frames, unset},
        {"schema 3", dissolve_levels().u16(3).i32(-1).f64(0.0).i32(1).text("").f64(1.0).i32(0).i32(4).bytes(),
         "loaded", control_none, components_bgd, 4, units_seconds, unset},
        {"schema 4", dissolve_levels().u16(4).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0)
                         .i32(unset).i32(60).bytes(),
         "loaded", control_none, components_all, 0, units_seconds, 60},
        {"schema 5 with a DVE record of pattern none",
         dissolve_levels().u16(5).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0).i32(unset).i32(30)
             .u16(3).u16(0).u16(0).bytes(),
         "loaded", control_none, components_all, 0, units_seconds, 30},
        {"schema 5 with a DVE pattern",
         dissolve_levels().u16(5).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0).i32(unset).i32(30)
             .u16(3).u16(9).u16(0).bytes(),
         dve_plugin_refusal_text(), 0, 0, 0, 0, 0},
        {"schema 6 with channel -1",
         dissolve_levels().u16(6).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(-1).i32(0).i32(unset).i32(unset)
             .i32(-1).bytes(),
         "loaded", control_none, components_all, 0, units_none, unset},
        {"a preset no table has", dissolve_levels().u16(3).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0)
                                      .i32(12).bytes(),
         "loaded", control_none, components_all, -1, units_seconds, unset},
        {"schema 7", dissolve_levels().u16(7).bytes(), "Incompatible", 0, 0, 0, 0, 0},
        {"schema 0", dissolve_levels().u16(0).bytes(), "Error in input file: bad DISSOLVE", 0, 0, 0, 0, 0},
        {"a transition level of 2", BYTES().u16(1).u16(2).bytes(), "Incompatible", 0, 0, 0, 0, 0},
        {"cut short", dissolve_levels().u16(3).i32(-1).bytes(), "archive error", 0, 0, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        DISSOLVE dissolve;
        const QString outcome = load_error(dissolve, c.body);
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << c.name << ": " << qPrintable(outcome);
        // After a failed load there are no values to rely on.
        if (c.outcome != QStringLiteral("loaded"))
            continue;
        EXPECT_EQ(dissolve.GetControl(), c.control) << c.name;
        EXPECT_EQ(dissolve.GetComponents(), c.components) << c.name;
        EXPECT_EQ(dissolve.GetPreset(), c.preset) << c.name;
        EXPECT_EQ(dissolve.GetStoredUnits(), c.units) << c.name;
        EXPECT_EQ(dissolve.GetOutTime().GetFrames(), c.out_frames) << c.name;
        // One expectation serves all loaded cases: schemas 1 to 5 have no channel field, and the
        // schema 6 case stores -1.
        EXPECT_EQ(dissolve.GetChannel(), effect_channel_none) << c.name;
    }
    // The refusal is the plug-in exception, which a document's load notes as such.
    DISSOLVE dissolve;
    // The same bytes as the refused case above: a DVE record of schema 3 with code 9. They are
    // loaded directly because load_error() keeps only the text and loses the exception's type.
    const QByteArray pattern = dissolve_levels().u16(5).i32(-1).f64(0.0).i32(-1).text("").f64(1.0).i32(0).i32(0)
                                   .i32(unset).i32(30).u16(3).u16(9).u16(0).bytes();
    EXPECT_THROW(load(dissolve, pattern), PLUGIN_EXCEPTION);
}

TEST_F(EffectArchiveTest, ADipIsReadByItsClassAndPlaysAsADissolve)
{
    // A stored pointer puts the class before the body: the word FFFF, a zero word, the name's
    // length 4 and its four letters. The body then has three level words, one more than a
    // dissolve, before effect schema 3.
    const QByteArray bytes = BYTES()
                                 .u16(0xFFFF)
                                 .u16(0)
                                 .u16(4)
                                 .raw("DIP3")
                                 .u16(1)
                                 .u16(1)
                                 .u16(1)
                                 .u16(3)
                                 .i32(-1)
                                 .f64(0.0)
                                 .i32(-1)
                                 .text("")
                                 .f64(1.0)
                                 .i32(0)
                                 .i32(0)
                                 .bytes();
    MEMFILE image;
    image.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    ARCHIVE archive(&image, ARCHIVE::load);
    KPTR<EFFECT> effect;
    // The pointer is empty, so the object must be made from the class name in the bytes. The
    // checks below depend on it, hence the ASSERT first.
    effect.Serialize(archive);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->GetType(), 36);
    EXPECT_NE(dynamic_cast<DIP3*>(effect.get()), nullptr);
    EXPECT_NE(dynamic_cast<DISSOLVE*>(effect.get()), nullptr);
    // The stored rate of 1.0 in seconds comes to 60 frames.
    EXPECT_EQ(effect->ComputeFrameCount(), 60);
    // Written again, byte for byte.
    MEMFILE again;
    {
        ARCHIVE out(&again, ARCHIVE::store);
        // Stored through the pointer, not the object, so the class name in front of the body is
        // written too.
        effect.Serialize(out);
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(again.Data()), qsizetype(again.Length())).toHex(),
              bytes.toHex());
}

TEST_F(EffectArchiveTest, TheDveRecordMapsOldCodesAndRefusesPatterns)
{
    struct CASE {
        const char* name;
        QByteArray bytes;
        bool refused;
        // The code the record holds after the load, whether or not it was refused.
        int32_t code;
    };
    // Schema 3 is a 16-bit code and an extra word. Schema 1 is a 32-bit old code and a text, and
    // schema 2 adds the extra word after them. The numbering differs: 0 means none in schema 3 but
    // a page turn in the old codes, where none is 5. An old code without a translation, such as
    // 99, becomes -1 and is refused as well.
    const CASE cases[] = {
        {"schema 3, none", BYTES().u16(3).u16(0).u16(7).bytes(), false, 0},
        {"schema 3, ripple", BYTES().u16(3).u16(6).u16(0).bytes(), true, 6},
        {"schema 1, old code 5 is none", BYTES().u16(1).i32(5).text("old").bytes(), false, 0},
        {"schema 1, old code 0 is pageturn_tl", BYTES().u16(1).i32(0).text("old").bytes(), true, 1},
        {"schema 2, old code 5 with its extra value", BYTES().u16(2).i32(5).text("").u16(9).bytes(), false, 0},
        {"schema 2, an old code beyond the table", BYTES().u16(2).i32(99).text("").u16(0).bytes(), true, -1},
    };
    for (const CASE& c : cases) {
        DVE_TYPE_REF record;
        MEMFILE image;
        image.Attach(reinterpret_cast<const uint8_t*>(c.bytes.constData()), c.bytes.size());
        ARCHIVE archive(&image, ARCHIVE::load);
        bool refused = false;
        try {
            record.Serialize(archive);
        } catch (const PLUGIN_EXCEPTION& error) {
            refused = true;
            EXPECT_EQ(error.Text(), QStringLiteral("Cannot read motion files with DVE plugins on this machine."));
        }
        EXPECT_EQ(refused, c.refused) << c.name;
        // Checked after a refusal too, so the record must take over the translated code before it
        // throws.
        EXPECT_EQ(record.code, c.code) << c.name;
        if (!c.refused) {
            // The keyword follows from the code and not from the stored text: the schema 1 case
            // stores "old" and still ends with "none".
            EXPECT_EQ(record.keyword, QStringLiteral("none")) << c.name;
        }
    }
    // Written as schema 3: the code and the extra value carried as they are.
    DVE_TYPE_REF none;
    // A new record has code 0, which may be stored; the 7 shows that the extra word is not reset
    // on the way.
    none.extra = 7;
    MEMFILE image;
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        none.Serialize(archive);
    }
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length())).toHex(),
              BYTES().u16(3).u16(0).u16(7).bytes().toHex());
}

TEST_F(EffectArchiveTest, AGraphicNamedInAFileIsFoundBesideIt)
{
    // A real folder with a real file, because the lookup with and without the extension depends on
    // what is on the disk. An empty file is enough, as only its name matters here.
    const QString folder = test_root_dir() + QStringLiteral("/effects");
    QDir().mkpath(folder);
    QFile graphic(folder + QStringLiteral("/news.qvx"));
    ASSERT_TRUE(graphic.open(QIODevice::WriteOnly));
    graphic.close();

    // Drive T stands for the folder while the test runs; the map lives in the user's
    // settings, so it is taken out again however the test ends.
    const QString map_key = QString::fromUtf16(drive_map_key);
    // A failed ASSERT returns from the test at once, but destructors still run. The guard
    // therefore exists before the value is written, and the settings key opened in the block below
    // is closed again long before the guard deletes it.
    struct DRIVE_MAP {
        ~DRIVE_MAP() { SETTINGS_STORE::DeleteKey(user_root, key); }
        QString key;
    } drive_map{map_key};
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, map_key, true, false);
        ASSERT_TRUE(key.SetText("T", folder));
    }

    KGEN_DOC document;
    // Only the folder of this path matters: names are written relative to it and looked up in it.
    // The sequence file itself is not created.
    document.SetPathText(folder + QStringLiteral("/show.seq"));
    EFFECT_SETTINGS settings;
    settings.name = folder + QStringLiteral("/news.qvx");
    settings.name_final = true;
    DISSOLVE dissolve(settings);
    // A file save writes the name relative to the file's folder; a memory image keeps it.
    const QByteArray file = stored(dissolve, &document, true);
    // The search includes the string's mark and length, so the end of a full path cannot pass for
    // the short name: that path would carry a greater length.
    EXPECT_TRUE(file.contains(BYTES().text("news.qvx").bytes()));
    EXPECT_TRUE(stored(dissolve, &document, false).contains(BYTES().text(settings.name).bytes()));

    struct CASE {
        const char* name;
        QString stored;
        // The expected absolute name. The missing graphic has one too, so a file that cannot be
        // found does not lose its reference.
        QString found;
    };
    const CASE cases[] = {
        {"beside the file", QStringLiteral("news.qvx"), folder + QStringLiteral("/news.qvx")},
        {"without its extension", QStringLiteral("news"), folder + QStringLiteral("/news.qvx")},
        {"missing: made absolute and kept", QStringLiteral("gone.qvx"), folder + QStringLiteral("/gone.qvx")},
        {"a Windows name through the drive map", QStringLiteral("T:\\news.qvx"), folder + QStringLiteral("/news.qvx")},
        {"a Windows name without its extension", QStringLiteral("T:\\news"), folder + QStringLiteral("/news.qvx")},
    };
    for (const CASE& c : cases) {
        // The warnings belong to the document, which all cases share; cleared here, the size
        // checked below counts this load alone.
        document.GetLoadWarnings().Clear();
        DISSOLVE back;
        load(back,
             dissolve_levels().u16(3).i32(-1).f64(0.0).i32(-1).text(c.stored).f64(1.0).i32(0).i32(0).bytes(),
             &document, true);
        // Cleaned of doubled separators and dots, so the comparison is about the place and not the
        // spelling.
        EXPECT_EQ(QDir::cleanPath(back.GetName()), c.found) << c.name;
        // One entry is expected even when the graphic is found. ASSERT stops the test before the
        // first element of an empty list could be read.
        ASSERT_EQ(document.GetLoadWarnings().related_usages.size(), 1) << c.name;
        EXPECT_EQ(document.GetLoadWarnings().related_usages[0], QStringLiteral("GRAPHIC FOR EFFECT")) << c.name;
        // The entry keeps the name as it was stored, such as "T:\\news", and not the path it was
        // resolved to.
        EXPECT_EQ(document.GetLoadWarnings().related_references[0], c.stored) << c.name;
    }

    // A Windows name given to an effect becomes the mapped drive's folder.
    EFFECT_SETTINGS windows;
    // No archive or document takes part here: building the effect from its settings is enough to
    // translate the drive, which is still mapped because the guard lives until the test ends.
    windows.name = QStringLiteral("T:\\news.qvx");
    EXPECT_EQ(QDir::cleanPath(DISSOLVE(windows).GetName()), folder + QStringLiteral("/news.qvx"));
}
} // namespace
