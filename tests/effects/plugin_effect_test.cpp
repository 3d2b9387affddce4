// Plug-in events: the units and components efx_plugin ends with, the still frame (the
// cut's picture, its position held to 1.0 past the count), the archive of every schema
// (the older ones with their DVE pattern record read whole and dropped), the record
// carried whole by memory images, a sequence (and an effect file) that reopens with cuts
// and one warning, and
// a save with a DVE record that fails leaving the file saved before byte for byte.
#include "seq_fixture.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "effects/dve_plugin.h"
#include "effects/dve_type_ref.h"
#include "effects/effect_doc.h"
#include "effects/plugin_effect.h"
#include "effects/trans_effect.h"
#include "shell/load_warnings.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

namespace
{
class PluginEffectTest : public SeqTest {};

// Little-endian bytes as the archive writes them.
struct BYTES {
    QByteArray bytes;
    // Low byte first, so 0xBEEF becomes EF BE. Each writer returns the object, which lets a test
    // chain a whole record in archive order.
    BYTES& u16(uint16_t v)
    {
        bytes.append(char(v & 0xFF)).append(char(v >> 8));
        return *this;
    }
    BYTES& i32(int32_t v)
    {
        // The cast to unsigned keeps the shifts free of sign extension; -1 comes out as four FF
        // bytes.
        for (int i = 0; i < 4; ++i)
            bytes.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
        return *this;
    }
    BYTES& f64(double v)
    {
        char raw[8];
        // The double's bytes are taken in the host's own order, so this matches the other writers
        // on a little-endian host.
        std::memcpy(raw, &v, 8);
        bytes.append(raw, 8);
        return *this;
    }
    // The body of an effect with default choices, no name and the rate in seconds.
    BYTES& effect_body(double rate)
    {
        // The body is 38 bytes: 18 on this line, 4 in the name's place, then 16 for the rate and
        // the two integers after it. A change in what the effect base class stores must be
        // followed here, or the schema cases below no longer line up.
        u16(3).i32(-1).f64(0.0).i32(-1);
        bytes.append(char(0xFF)).append(char(0xFE)).append(char(0xFF)).append(char(0));
        return f64(rate).i32(0).i32(-1);
    }
};

QByteArray stored(KOBJ& object)
{
    MEMFILE image;
    {
        // The archive must be gone before the image is read, hence the inner scope.
        ARCHIVE archive(&image, ARCHIVE::store);
        object.Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Sets the rate and its unit together, so a test's number does not depend on the default unit; the
// other settings keep their defaults.
EFFECT_SETTINGS rate_in_seconds(double rate)
{
    EFFECT_SETTINGS settings;
    settings.rate = rate;
    settings.units = units_seconds;
    return settings;
}

TEST_F(PluginEffectTest, EfxPluginEndsWithUnitsAndComponentsAPluginAccepts)
{
    struct CASE {
        const char* name;
        const char* command;
        int32_t units;
        int32_t preset;
        int32_t components;
        int32_t apply_to;
    };
    // Each row gives the command and the values the event must end with. In the first, lines per
    // frame are asked for and seconds are stored; in the second, frames are kept but rows turn
    // into all components.
    const CASE cases[] = {
        {"lines per frame become seconds with a custom rate",
         "efx_plugin insert=0 rate=2 units=\"lines/frame\"", units_seconds, -1, components_all, 0},
        {"rows become all", "efx_plugin insert=0 rate=2 units=frames components=rows", units_frames, -1,
         components_all, 0},
        {"layers, seconds and the program stay", "efx_plugin insert=0 rate=1 components=layers apply_to=program",
         units_seconds, -1, components_layers, 1},
        {"the background and both channels", "efx_plugin insert=0 components=bgd apply_to=pvw_pgm", units_seconds,
         -1, components_bgd, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A result of another class makes the cast null, which the assertion below catches before
        // the pointer is used.
        auto* effect = dynamic_cast<PLUGIN_EFFECT*>(Run(QString::fromUtf8(c.command)));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetType(), effect_plugin);
        EXPECT_EQ(effect->GetStoredUnits(), c.units);
        EXPECT_EQ(effect->GetPreset(), c.preset);
        EXPECT_EQ(effect->GetComponents(), c.components);
        EXPECT_EQ(effect->GetApplyTo(), c.apply_to);
        EXPECT_EQ(effect->GetPlugin(), nullptr);
        // Only the text before the first character of code 4 is compared, which is the command's
        // name; the parameters after it are left out.
        EXPECT_TRUE(effect->ToCommandText().section(QChar(4), 0, 0) == QStringLiteral("efx_plugin"));
    }
    // Made by name (an archive's class) it applies to both channels.
    KPTR<PLUGIN_EFFECT> made(new PLUGIN_EFFECT());
    EXPECT_EQ(made->GetApplyTo(), PLUGIN_EFFECT::apply_both);
    // The record is taken with the event, and the event inserted into the sequence.
    KPTR<DVE_PLUGIN> record(new DVE_PLUGIN());
    // The record is given an effect before it is passed on, and the event must then hold this very
    // object, as the pointer comparison below checks.
    ASSERT_TRUE(record->SetEffect(4));
    EFFECT* inserted = cmd_efx_plugin(control_none, 0.0, components_all, QString(), 1.0, units_seconds, 1, 0, -1,
                                      QStringLiteral("null"), QStringLiteral("null"), effect_channel_none,
                                      record.get(), PLUGIN_EFFECT::apply_program);
    // A count of exactly 1 also shows that the four commands above, run with insert=0, put nothing
    // into the sequence.
    ASSERT_EQ(seq->GetEventCount(), 1);
    EXPECT_EQ(seq->GetEvent(0), inserted);
    EXPECT_EQ(dynamic_cast<PLUGIN_EFFECT*>(inserted)->GetPlugin(), record.get());
}

TEST_F(PluginEffectTest, TheStillFrameIsTheCutsPictureAtThePositionOfTheIndexHeldTo1)
{
    MakeSolid(*preview, 0xFF2040C0u);
    KPTR<PLUGIN_EFFECT> plugin(new PLUGIN_EFFECT(rate_in_seconds(1.0), nullptr, PLUGIN_EFFECT::apply_preview));
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    // The casts give both pointers one type, as the initializer list needs. Both effects are
    // rendered to the end before either draws a frame.
    for (EFFECT* effect : {static_cast<EFFECT*>(plugin.get()), static_cast<EFFECT*>(cut.get())}) {
        effect->SetupRenderings();
        RenderAll(*effect);
    }
    // The cut is drawn once, and its buffer is the reference picture for every case below.
    cut->RenderFrame(0);
    const int32_t count = plugin->ComputeFrameCount();
    // With more than two frames the middle index differs from the first and the last. For a count
    // of 61 it is 30, at position 30/61, and the index past the count is 190, held to 1.0.
    ASSERT_GT(count, 2);
    struct CASE {
        const char* name;
        int32_t index;
        double position;
    };
    const CASE cases[] = {
        {"the first", 0, 0.0},
        {"halfway", count / 2, double(count / 2) / double(count)},
        {"the last", count, 1.0},
        {"past the count", count * 3 + 7, 1.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        plugin->RenderFrame(c.index);
        EXPECT_DOUBLE_EQ(plugin->GetShownPosition(), c.position);
        ASSERT_NE(plugin->GetLocalBuffer(false), nullptr);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both pictures byte by byte.
        EXPECT_TRUE(pixels_of(*plugin->GetLocalBuffer(false)) == pixels_of(*cut->GetLocalBuffer(false)));
    }
}

TEST_F(PluginEffectTest, TheArchiveOfEverySchema)
{
    // Written: schema 2, the command effect's form, a null record, the channel.
    KPTR<PLUGIN_EFFECT> plugin(new PLUGIN_EFFECT(rate_in_seconds(1.5), nullptr, PLUGIN_EFFECT::apply_program));
    // The expected image is 46 bytes: two leading words, the 38-byte body, a zero word for the
    // null record and the word 1 for the program channel.
    EXPECT_EQ(stored(*plugin), BYTES().u16(2).u16(1).effect_body(1.5).u16(0).u16(1).bytes);

    struct CASE {
        const char* name;
        QByteArray bytes;
        const char* outcome;   // "loaded" or the refusal's text
        int32_t apply_to;
    };
    // The two older schemas end with three words of pattern record and carry no channel, so the
    // event read from them must apply to both channels (2).
    const auto legacy = [](uint16_t schema, uint16_t code) {
        return BYTES().u16(schema).u16(1).effect_body(2.0).u16(3).u16(code).u16(0).bytes;
    };
    // A channel word of 9 must also come out as 2, while the preview's 0 is kept as it is. Only
    // the schema above 2 is to be refused.
    const CASE cases[] = {
        {"schema 0 with no pattern", legacy(0, 0), "loaded", 2},
        {"schema 1 naming a page turn: read whole, dropped", legacy(1, 9), "loaded", 2},
        {"schema 2 with a null record and the preview", BYTES().u16(2).u16(1).effect_body(2.0).u16(0).u16(0).bytes,
         "loaded", 0},
        {"schema 2 with a channel no choice has", BYTES().u16(2).u16(1).effect_body(2.0).u16(0).u16(9).bytes, "loaded",
         2},
        {"schema 3 is newer than this program", BYTES().u16(3).u16(1).effect_body(2.0).u16(0).u16(0).bytes,
         "refused", 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each read as a sequence file reads it, with a trailing word that must be next.
        SEQ_DOC target;
        // The extra word checks the length of the read: if the event took a byte too few or too
        // many, the word read after it would not be 0xBEEF.
        const QByteArray bytes = c.bytes + BYTES().u16(0xBEEF).bytes;
        MEMFILE image;
        // Marks the memory as a file's archive. MemoryImagesCarryTheRecordWhole leaves this mark
        // off, and there the record survives.
        image.SetFileArchiveFlag(1);
        image.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        KPTR<PLUGIN_EFFECT> read(new PLUGIN_EFFECT());
        QString outcome = QStringLiteral("loaded");
        // Only the program's own exception counts as a refusal; one of another type leaves the
        // block and fails the test.
        try {
            ARCHIVE archive(&image, ARCHIVE::load, &target);
            read->Serialize(archive);
            EXPECT_EQ(archive.ReadU16(), 0xBEEF);
        } catch (const DIVUD_EXCEPTION&) {
            outcome = QStringLiteral("refused");
        }
        EXPECT_EQ(outcome.toStdString(), c.outcome);
        // After a refusal the event may be partly read, so none of its values are checked.
        if (outcome != QStringLiteral("loaded"))
            continue;
        EXPECT_EQ(read->GetStoredRate(), 2.0);
        EXPECT_EQ(read->GetPlugin(), nullptr);
        EXPECT_EQ(read->GetApplyTo(), c.apply_to);
        // Comparing the whole list checks the text and the number at once: each loaded event
        // leaves exactly one note, even when its record was null.
        EXPECT_EQ(target.GetLoadWarnings().notes, QStringList{dve_plugin_refusal_text()});
    }
}

TEST_F(PluginEffectTest, MemoryImagesCarryTheRecordWhole)
{
    KPTR<DVE_PLUGIN> record(new DVE_PLUGIN());
    ASSERT_TRUE(record->SetEffect(2));
    record->name = QStringLiteral("ripple");
    KPTR<PLUGIN_EFFECT> plugin(new PLUGIN_EFFECT(rate_in_seconds(1.0), record.get(), PLUGIN_EFFECT::apply_program));
    MEMFILE image;
    {
        ARCHIVE out(&image, ARCHIVE::store);
        // The event is stored through a pointer to the base class, so the image must also tell
        // which class to make. The empty pointer that reads it back has to come out as a
        // PLUGIN_EFFECT.
        KPTR<EFFECT> held(plugin.get());
        held.Serialize(out);
    }
    image.Seek(0);
    KPTR<EFFECT> back;
    {
        ARCHIVE in(&image, ARCHIVE::load);
        back.Serialize(in);
    }
    auto* read = dynamic_cast<PLUGIN_EFFECT*>(back.get());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetPlugin(), nullptr);
    // The record read back is another object, so it is compared by content and not by address.
    EXPECT_TRUE(read->GetPlugin()->IsEquivalent(record.get()));
    EXPECT_EQ(read->GetApplyTo(), PLUGIN_EFFECT::apply_program);
    // A copy has its own record.
    KPTR<PLUGIN_EFFECT> copy(static_cast<PLUGIN_EFFECT*>(plugin->Clone()));
    ASSERT_NE(copy->GetPlugin(), nullptr);
    // The address must differ while the content matches: a copy sharing the record would change
    // along with the original.
    EXPECT_NE(copy->GetPlugin(), record.get());
    EXPECT_TRUE(copy->GetPlugin()->IsEquivalent(record.get()));
}

TEST_F(PluginEffectTest, ASequenceWithPluginEventsReopensWithCutsAndOneWarning)
{
    // The folder and the files saved in it are removed when this object goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EFFECT_SETTINGS settings = rate_in_seconds(1.5);
    // The name and the control are set so that the reopened cut can be checked for them, which
    // shows that it takes over the event's settings.
    settings.name = folder.filePath(QStringLiteral("card.kvo"));
    settings.name_final = true;
    settings.control = control_pause;
    seq->InsertEvent(new PLUGIN_EFFECT(settings, nullptr, PLUGIN_EFFECT::apply_preview));
    // The cursor moves behind the first event so that the second goes after it. The named event is
    // then at index 0, where it is looked for after loading.
    seq->SetCursor(1);
    seq->InsertEvent(new PLUGIN_EFFECT(rate_in_seconds(0.5), nullptr, PLUGIN_EFFECT::apply_program));
    const QString path = folder.filePath(QStringLiteral("plugins.seq"));
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);

    SEQ_DOC loaded;
    ASSERT_EQ(loaded.OpenFile(path, 0), 1);
    ASSERT_EQ(loaded.GetEventCount(), 2);
    const EFFECT* first = loaded.GetEvent(0);
    EXPECT_EQ(first->GetType(), effect_cut);
    EXPECT_EQ(first->GetName(), settings.name);
    EXPECT_EQ(first->GetControl(), control_pause);
    EXPECT_EQ(loaded.GetEvent(1)->GetType(), effect_cut);
    // Both events are plug-ins, yet the document gives the warning text once.
    EXPECT_EQ(loaded.GetLoadWarnings().WarningTexts(&loaded, false), QStringList{dve_plugin_refusal_text()});

    // An effect file holding one opens with a cut of the same settings too.
    EFFECT_DOC effects;
    KPTR<PLUGIN_EFFECT> single(new PLUGIN_EFFECT(settings, nullptr, PLUGIN_EFFECT::apply_program));
    // The same settings go through an effect document this time, so the single-effect file is held
    // to the same replacement and warning as the sequence.
    effects.SetEffect(single.get());
    const QString efx = folder.filePath(QStringLiteral("plugin.efx"));
    ASSERT_EQ(effects.SaveNative(efx, true, false), 1);
    EFFECT_DOC reopened;
    ASSERT_EQ(reopened.OpenFile(efx, 0), 1);
    ASSERT_NE(reopened.GetEffect(), nullptr);
    EXPECT_EQ(reopened.GetEffect()->GetType(), effect_cut);
    EXPECT_EQ(reopened.GetEffect()->GetName(), settings.name);
    EXPECT_EQ(reopened.GetLoadWarnings().WarningTexts(&reopened, false), QStringList{dve_plugin_refusal_text()});
}

TEST_F(PluginEffectTest, ASaveWithADveRecordFailsAndLeavesTheFileAsItWas)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("show.seq"));
    seq->InsertEvent(new CUT_EFFECT());
    ASSERT_EQ(seq->SaveNative(path, true, false), 1);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes of the good save are kept in memory, as the next save goes to the same path.
    const QByteArray old_bytes = before.readAll();
    before.close();

    KPTR<DVE_PLUGIN> record(new DVE_PLUGIN());
    ASSERT_TRUE(record->SetEffect(0));
    seq->SetCursor(1);
    seq->InsertEvent(new PLUGIN_EFFECT(rate_in_seconds(1.0), record.get(), PLUGIN_EFFECT::apply_preview));
    // SaveNative reports failure by returning 0, where the successful save above returned 1.
    EXPECT_EQ(seq->SaveNative(path, true, false), 0);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == old_bytes);
    // Hidden files are listed too, so a temporary file left beside the sequence by the failed save
    // would show up here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("show.seq")});

    // Without the record the same event is saved.
    KPTR<PLUGIN_EFFECT> bare(new PLUGIN_EFFECT(rate_in_seconds(1.0), nullptr, PLUGIN_EFFECT::apply_preview));
    seq->SetCursor(1);
    // Index 1 is the event with the record; the cut at index 0 stays. The bare event then takes
    // its place, so the record is the only difference from the save that failed.
    seq->DeleteEvent(1);
    seq->InsertEvent(bare.get());
    EXPECT_EQ(seq->SaveNative(path, true, false), 1);
}
} // namespace
