// DVE plug-in records: the built-in table row by row where it matters (counts, defaults,
// bounds, order), setting effects and parameters with their refusals, equality, and the
// archive: refused in document files both ways, carried whole by memory images.
#include "core/errors.h"
#include "core/memfile.h"
#include "effects/dve_effect_table.h"
#include "effects/dve_plugin.h"
#include "platform/archive.h"

#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
// Both directions must give this exact text: the store that throws and the load that read()
// reports.
const QString refusal = QStringLiteral("Cannot read motion files with DVE plugins on this machine.");

// The archive lives only in the inner block, so whatever it still writes when it ends is in the
// image before the bytes are copied out. QByteArray copies them, so the result outlives the image.
// An exception from Serialize passes through to the caller.
QByteArray stored(DVE_PLUGIN& plugin, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        plugin.Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Turns the outcome of a load into text: an empty string for success, the message of a
// DIVUD_EXCEPTION, or a fixed phrase for an ARCHIVE_ERROR. The plug-in refusal arrives through the
// first catch as well. Any other exception escapes and fails the test.
QString read(DVE_PLUGIN& plugin, const QByteArray& bytes, bool file)
{
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    image.SetFileArchiveFlag(file ? 1 : 0);
    try {
        ARCHIVE archive(&image, ARCHIVE::load);
        plugin.Serialize(archive);
    } catch (const DIVUD_EXCEPTION& error) {
        return error.Text();
    } catch (const ARCHIVE_ERROR&) {
        return QStringLiteral("archive error");
    }
    return QString();
}
} // namespace

TEST(DvePluginTest, TheTable)
{
    EXPECT_EQ(GetDveEffectCount(), 10);
    const char* const names[] = {"Folds",       "Page Turn", "Ripple",       "Shards",    "Tiles",
                                 "Page Scroll", "Cylinder",  "Magic Carpet", "Accordion", "3D Ripple"};
    // In the order of names. Page Turn uses 12 of its 13 slots, so only slot 12 is filler;
    // Cylinder uses 5, so slots 5 to 12 are.
    const int used[] = {8, 12, 8, 9, 9, 5, 5, 7, 5, 9};
    // Not simply the used count less one: Tiles uses 9 slots and gives 8, but Page Turn uses 12
    // and gives 5.
    const int max_order[] = {6, 5, 5, 6, 8, 3, 3, 5, 3, 7};
    for (int e = 0; e < 10; ++e) {
        EXPECT_EQ(GetDveEffectName(e), QString(names[e]));
        EXPECT_EQ(GetDveParamCount(e), 13);
        EXPECT_EQ(dve_effect_desc(e)->used_slots, used[e]) << names[e];
        EXPECT_EQ(GetDveMaxOrder(e), max_order[e]) << names[e];
        for (int slot = 0; slot < 13; ++slot) {
            // A row carries its own slot number, which must match its position; a row moved or
            // inserted in the table shows up here.
            EXPECT_EQ(dve_effect_desc(e)->params[slot].slot, slot) << names[e];
            if (slot >= used[e]) {
                EXPECT_EQ(GetDveParamName(e, slot), QStringLiteral("UNUSED"));
                EXPECT_EQ(GetDveParamFlags(e, slot), dve_param_hidden);
                EXPECT_TRUE(GetDveParamDefault(e, slot) == DVE_PARAM_VALUE::Integer(0));
            }
            // The type of the minimum decides which member is compared for all three values, so a
            // row's bounds and default have to share one type.
            const DVE_PARAM_VALUE low = GetDveParamMin(e, slot), high = GetDveParamMax(e, slot),
                                  fallback = GetDveParamDefault(e, slot);
            if (low.type == DVE_PARAM_VALUE::type_real) {
                EXPECT_LE(low.real, fallback.real) << names[e] << " " << slot;
                EXPECT_LE(fallback.real, high.real) << names[e] << " " << slot;
            } else {
                EXPECT_LE(low.integer, fallback.integer) << names[e] << " " << slot;
                EXPECT_LE(fallback.integer, high.integer) << names[e] << " " << slot;
            }
        }
    }
    // A used slot can be hidden too: slot 3 is below Page Turn's 12 used slots, yet it has the
    // hidden flag and order -1.
    EXPECT_EQ(GetDveParamName(1, 3), QStringLiteral("Center"));
    EXPECT_EQ(GetDveParamOrder(1, 3), -1);
    EXPECT_EQ(GetDveParamFlags(1, 3), dve_param_hidden);
    EXPECT_EQ(GetDveParamName(9, 7), QStringLiteral("Index of Refraction"));
    EXPECT_TRUE(GetDveParamDefault(9, 7) == DVE_PARAM_VALUE::Real(1.05f));
    // Beyond the table: nothing.
    EXPECT_EQ(GetDveEffectName(10), QString());
    // Effects run from 0 to 9 and slots from 0 to 12, so -1, 10 and slot 13 are the nearest
    // indexes outside on each side tried.
    EXPECT_EQ(GetDveParamCount(-1), 0);
    EXPECT_EQ(GetDveParamName(0, 13), QString());
    EXPECT_EQ(GetDveParamDefault(10, 0).type, DVE_PARAM_VALUE::type_none);
    EXPECT_EQ(GetDveMaxOrder(10), 0);
}

TEST(DvePluginTest, TilesTakesItsDefaultsAndRefusesRowsBeyondItsBounds)
{
    KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
    ASSERT_TRUE(plugin->SetEffect(4));
    ASSERT_EQ(plugin->ValueCount(), 13);
    // Nine used slots, then four filler slots holding integer 0.
    const DVE_PARAM_VALUE expected[] = {
        DVE_PARAM_VALUE::Integer(10), DVE_PARAM_VALUE::Integer(10), DVE_PARAM_VALUE::Real(1.0f),
        DVE_PARAM_VALUE::Real(0.5f),  DVE_PARAM_VALUE::Real(0.5f),  DVE_PARAM_VALUE::Real(1.0f),
        DVE_PARAM_VALUE::Real(1.0f),  DVE_PARAM_VALUE::Real(2.5f),  DVE_PARAM_VALUE::Real(19.91f),
        DVE_PARAM_VALUE::Integer(0),  DVE_PARAM_VALUE::Integer(0),  DVE_PARAM_VALUE::Integer(0),
        DVE_PARAM_VALUE::Integer(0),
    };
    for (int slot = 0; slot < 13; ++slot) {
        DVE_PARAM_VALUE value;
        ASSERT_TRUE(plugin->GetParam(slot, &value));
        EXPECT_TRUE(value == expected[slot]) << slot;
    }
    struct CASE {
        const char* name;
        int slot;
        DVE_PARAM_VALUE value;
        bool stored;
        // SetParam takes its argument by reference and may change it; this is what the caller's
        // variable holds afterwards.
        DVE_PARAM_VALUE handed_back;
    };
    // A value out of bounds is refused and replaced by the nearest bound: 150 rows come back as
    // 100, and 0 as 1. A value of the wrong type or for a slot that does not exist is refused and
    // comes back unchanged.
    const CASE cases[] = {
        {"Rows 150", 0, DVE_PARAM_VALUE::Integer(150), false, DVE_PARAM_VALUE::Integer(100)},
        {"Rows 0", 0, DVE_PARAM_VALUE::Integer(0), false, DVE_PARAM_VALUE::Integer(1)},
        {"Rows 25", 0, DVE_PARAM_VALUE::Integer(25), true, DVE_PARAM_VALUE::Integer(25)},
        {"Rows as a real", 0, DVE_PARAM_VALUE::Real(25), false, DVE_PARAM_VALUE::Real(25)},
        {"Time Stagger 0.96", 3, DVE_PARAM_VALUE::Real(0.96f), false, DVE_PARAM_VALUE::Real(0.95f)},
        {"Time Stagger 0.95", 3, DVE_PARAM_VALUE::Real(0.95f), true, DVE_PARAM_VALUE::Real(0.95f)},
        {"slot 13", 13, DVE_PARAM_VALUE::Integer(1), false, DVE_PARAM_VALUE::Integer(1)},
    };
    for (const CASE& c : cases) {
        DVE_PARAM_VALUE value = c.value;
        // The cases share one record, so the old value is read afresh: after "Rows 25" slot 0
        // holds 25, and the refused real must leave that 25, not the default 10.
        const DVE_PARAM_VALUE before = [&] {
            DVE_PARAM_VALUE v;
            plugin->GetParam(c.slot, &v);
            return v;
        }();
        EXPECT_EQ(plugin->SetParam(c.slot, value), c.stored) << c.name;
        EXPECT_TRUE(value == c.handed_back) << c.name;
        DVE_PARAM_VALUE now;
        if (plugin->GetParam(c.slot, &now))
            EXPECT_TRUE(now == (c.stored ? c.value : before)) << c.name;
    }
    // Effect 10 does not exist: the record stays as it was.
    KPTR<DVE_PLUGIN> copy(static_cast<DVE_PLUGIN*>(plugin->Clone()));
    EXPECT_FALSE(plugin->SetEffect(10));
    // Without its top bit 0x8004 would be 4, the row already set, so the whole number has to be
    // checked.
    EXPECT_FALSE(plugin->SetEffect(0x8004));   // negative as 16 bits: no row either
    EXPECT_TRUE(plugin->IsEquivalent(copy.get()));
    // The name counts in equality, not only the effect and its values.
    copy->name = QStringLiteral("other");
    EXPECT_FALSE(plugin->IsEquivalent(copy.get()));
}

TEST(DvePluginTest, FilesRefuseTheRecordMemoryImagesCarryIt)
{
    KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
    plugin->SetEffect(1);
    DVE_PARAM_VALUE waves = DVE_PARAM_VALUE::Integer(7);
    plugin->SetParam(7, waves);
    plugin->name = QStringLiteral("turn");
    // Negative, to show that the sign survives; it is compared by itself below, so the check does
    // not depend on what equality covers.
    plugin->words[2] = -9;
    EXPECT_EQ([&] {
        try {
            stored(*plugin, true);
        } catch (const PLUGIN_EXCEPTION& error) {
            return error.Text();
        }
        return QString();
    }(),
              refusal);
    const QByteArray bytes = stored(*plugin, false);
    KPTR<DVE_PLUGIN> back(new DVE_PLUGIN);
    EXPECT_EQ(read(*back, bytes, false), QString());
    EXPECT_TRUE(back->IsEquivalent(plugin.get()));
    EXPECT_EQ(back->words[2], -9);
    KPTR<DVE_PLUGIN> from_file(new DVE_PLUGIN);
    // The same bytes loaded a moment ago; only the file flag differs.
    EXPECT_EQ(read(*from_file, bytes, true), refusal);
    // Damage: truncated, a raised schema, an effect beyond the table, a NaN value.
    for (int cut = 0; cut < bytes.size(); ++cut) {
        // A new record for each cut, so nothing left by one failed load reaches the next. The cuts
        // run from no bytes to one short of the whole.
        KPTR<DVE_PLUGIN> damaged(new DVE_PLUGIN);
        EXPECT_NE(read(*damaged, bytes.left(cut), false), QString()) << cut;
    }
    QByteArray raised = bytes;
    // The low byte of the 16-bit schema word, which comes first.
    raised[0] = 2;
    EXPECT_TRUE(read(*back, raised, false).startsWith("Incompatible"));
    QByteArray beyond = bytes;
    // The low byte of the effect index, after the two schema bytes: 1 becomes 10, the first index
    // past the table.
    beyond[2] = 10;
    EXPECT_TRUE(read(*back, beyond, false).startsWith("Error in input file"));
    QByteArray nan = bytes;
    // The first value (Quality, a real) follows the schema, the index, the count and its type.
    const float bad = std::numeric_limits<float>::quiet_NaN();
    // The offset is 8, so the float takes bytes 8 to 11. A NaN compares false with both bounds, so
    // a test for "below the minimum or above the maximum" alone would let it through.
    std::memcpy(nan.data() + 2 + 2 + 2 + 2, &bad, 4);
    EXPECT_TRUE(read(*back, nan, false).startsWith("Error in input file"));
}
