// The effect base: the frame count from rate and units, presets and their tables, the
// rules of transitions, cuts and clears, the factory by type code, equivalence, emptiness
// and the keywords of the settings.
#include "effects_fixture.h"

#include "klang/preference.h"
#include "effects/dissolve.h"
#include "effects/effect.h"
#include "effects/trans_effect.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <cmath>
#include <limits>

namespace
{
// Checks how an effect turns its settings into a length in steps, and how the transition classes
// narrow those settings. Most tests fill an EFFECT_SETTINGS or call setters, then read the result
// back through getters. Stored values and effective ones are checked apart, because a rate of 0
// makes the effective units come from the class. Rate, units, preset and raster feed the frame
// count, and the step fraction is its reciprocal. Other tests cover the factory, equivalence,
// emptiness, keywords and names. Tables of cases name each row so that a failure shows which one
// broke.
class EffectTest : public EffectsTest {};

// An effect whose preset table and default units a test chooses.
class RATED_EFFECT : public EFFECT {
public:
    explicit RATED_EFFECT(int32_t units) : m_default_units(units) {}
    // Overriding this lets a test choose which formula a rate of 0 falls back to, since GetUnits
    // answers with the class's default units at that rate.
    int32_t GetDefaultUnits() const override { return m_default_units; }

private:
    int32_t m_default_units;
};

TEST_F(EffectTest, TheFrameCountFollowsRateUnitsAndTheRaster)
{
    // One row is a raster, a rate with its units, and the length expected from them.
    struct CASE {
        const char* name;
        int standard;
        double rate;
        int32_t units;
        // Counted in steps, not whole frames: 10 frames on the NTSC raster give 20 here.
        int32_t frames;
    };
    // NaN compares false with any bound, and converting NaN or an out-of-range double to an
    // integer is undefined in C++, so a count has to be brought into range before it becomes an
    // int32_t.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Seconds multiply and pages divide: 2.0 s * 60 = 120 steps, while 50 / 2.5 pages a second =
    // 20. Lines a frame divide the raster's height: 486 / 16 = 30.375 frames, times 2 steps =
    // 60.75, cut to 60. Results below one step become 1, and results too large become
    // longest_frame_count. That is why a huge rate gives the longest run in seconds but a single
    // step in pages, and a tiny rate of pages gives the longest.
    const CASE cases[] = {
        {"2 seconds at 60 steps a second", vs_ntsc, 2.0, units_seconds, 120},
        {"10 frames are 20 steps", vs_ntsc, 10.0, units_frames, 20},
        {"2.5 pages a second at 50", vs_pal, 2.5, units_pages_per_second, 20},
        {"16 lines a frame on 486 lines (60.75 cut)", vs_ntsc, 16.0, units_lines_per_frame, 60},
        {"characters a second have no formula", vs_ntsc, 3.0, units_chars_per_second, 1},
        {"no units", vs_ntsc, 3.0, units_none, 1},
        {"units no table knows", vs_ntsc, 3.0, 77, 1},
        {"a part of a step is held to one", vs_ntsc, 0.001, units_seconds, 1},
        {"a rate below 0", vs_ntsc, -2.0, units_seconds, 1},
        {"a rate that is not a number", vs_ntsc, nan, units_seconds, 1},
        {"a huge rate of seconds", vs_ntsc, 1e300, units_seconds, EFFECT::longest_frame_count},
        {"an infinite rate of seconds", vs_ntsc, inf, units_seconds, EFFECT::longest_frame_count},
        {"pages at a huge rate", vs_ntsc, 1e300, units_pages_per_second, 1},
        {"pages at a tiny rate", vs_ntsc, 1e-300, units_pages_per_second, EFFECT::longest_frame_count},
        {"lines at a rate below 0", vs_ntsc, -16.0, units_lines_per_frame, 1},
    };
    for (const CASE& c : cases) {
        // The current raster and the effect's own are set to the same standard, so the expected
        // count holds whichever of the two a formula reads.
        set_current_raster(VIDEO_RASTER(c.standard), c.standard);
        EFFECT effect;
        effect.SetRaster(VIDEO_RASTER(c.standard));
        effect.SetRate(c.rate);
        effect.SetRateUnits(c.units);
        // The rate is set again after the units so that the row's rate is the last value given,
        // whatever the change of units did to it.
        effect.SetRate(c.rate);
        EXPECT_EQ(effect.ComputeFrameCount(), c.frames) << c.name;
        // The fraction is the reciprocal of the count, so 120 steps advance by 1/120 each and a
        // single step covers the whole effect.
        EXPECT_DOUBLE_EQ(effect.GetStepFraction(0.0), 1.0 / c.frames) << c.name;
    }
}

TEST_F(EffectTest, ARateOfZeroTakesTheClassUnitsAndNeverDividesByZero)
{
    // Pages a second or lines a frame by default: a rate of 0 would be a division by zero
    // (an endless job): it lasts one step, as units without a formula do.
    for (int32_t units : {units_pages_per_second, units_lines_per_frame}) {
        RATED_EFFECT rated(units);
        rated.SetRaster(VIDEO_RASTER(vs_ntsc));
        // Seconds are set on purpose: GetUnits below must still answer with the class's units,
        // which shows that the rate of 0 overrides the units set here.
        rated.SetRateUnits(units_seconds);
        rated.SetRate(0.0);
        EXPECT_EQ(rated.GetUnits(), units) << units;
        EXPECT_EQ(rated.ComputeFrameCount(), 1) << units;
        EXPECT_EQ(rated.GetStepFraction(0.0), 1.0) << units;
    }

    // A bare EFFECT has no units even by default, so its rate of 0 also ends as one full step.
    EFFECT plain;
    EXPECT_EQ(plain.GetType(), effect_none);
    EXPECT_EQ(plain.GetPreset(), 0);
    EXPECT_EQ(plain.GetRate(), 0.0);
    EXPECT_EQ(plain.GetUnits(), units_none);
    EXPECT_EQ(plain.ComputeFrameCount(), 1);
    EXPECT_EQ(plain.GetStepFraction(0.0), 1.0);
    EXPECT_FALSE(plain.GetInTime().IsSet());
}

TEST_F(EffectTest, PresetsComeFromTheTransitionTables)
{
    struct CASE {
        const char* name;
        int32_t preset;
        double rate;
        int32_t units;
        int32_t frames;
    };
    // The counts rest on 60 steps a second: preset 1 is 4.0 s * 60 = 240 steps, and preset 9 is
    // 0.25 s * 60 = 15.
    const CASE cases[] = {
        {"preset 0", 0, 1.0, units_seconds, 60},
        {"preset 1", 1, 4.0, units_seconds, 240},
        {"preset 8 runs half a second", 8, 0.5, units_seconds, 30},
        {"preset 9", 9, 0.25, units_seconds, 15},
    };
    for (const CASE& c : cases) {
        DISSOLVE dissolve;
        dissolve.SetPreset(c.preset);
        EXPECT_EQ(dissolve.GetPreset(), c.preset) << c.name;
        EXPECT_DOUBLE_EQ(dissolve.GetRate(), c.rate) << c.name;
        EXPECT_EQ(dissolve.GetUnits(), c.units) << c.name;
        EXPECT_EQ(dissolve.ComputeFrameCount(), c.frames) << c.name;
        // Choosing a preset must leave the saved rate and the stored rate in agreement.
        EXPECT_DOUBLE_EQ(dissolve.GetSavedRate(), dissolve.GetStoredRate()) << c.name;
    }
    // One slot for each preset, 0 to 9. The page rates checked are reciprocals of the seconds
    // above, so a preset lasts equally long in either unit: preset 1 is 4 seconds or 0.25 pages a
    // second.
    double table[10] = {};
    fill_preset_rates(table, units_pages_per_second);
    EXPECT_DOUBLE_EQ(table[1], 0.25);
    EXPECT_DOUBLE_EQ(table[9], 4.0);
    // The same table is filled again, so the 36.0 in slot 9 replaces the 4.0 left by the page
    // rates and serves as the mark for the check that follows.
    fill_line_preset_rates(table);
    EXPECT_DOUBLE_EQ(table[0], 16.0);
    EXPECT_DOUBLE_EQ(table[2], 8.0);
    EXPECT_DOUBLE_EQ(table[9], 36.0);
    // Other units leave a table alone.
    fill_preset_rates(table, units_frames);
    EXPECT_DOUBLE_EQ(table[9], 36.0);
}

TEST_F(EffectTest, PresetsOutsideTheTablesIndexNothing)
{
    struct CASE {
        const char* name;
        int32_t preset;
    };
    // 10 is the first index past a table of ten. The extremes of int32_t catch a range check that
    // tests only one end or overflows in its arithmetic.
    const CASE cases[] = {{"10", 10}, {"-2", -2}, {"huge", 0x7FFFFFFF}, {"most negative", int32_t(0x80000000)}};
    for (const CASE& c : cases) {
        DISSOLVE dissolve;
        // A valid preset goes in first, so that the refused one can be seen to leave it in place.
        dissolve.SetPreset(3);
        dissolve.SetPreset(c.preset);
        EXPECT_EQ(dissolve.GetPreset(), 3) << c.name;
        EXPECT_EQ(dissolve.GetPresetRate(c.preset), 0.0) << c.name;
        // The constructor has no earlier preset to keep, so it treats a bad one as custom and
        // takes the rate from the settings.
        EFFECT_SETTINGS settings;
        settings.preset = c.preset;
        settings.rate = 2.0;
        DISSOLVE made(settings);
        EXPECT_EQ(made.GetPreset(), EFFECT::custom_preset) << c.name;
        EXPECT_EQ(made.GetStoredRate(), 2.0) << c.name;
    }
    // A custom preset keeps the rate it has.
    DISSOLVE custom;
    custom.SetRate(7.0);
    custom.SetPreset(EFFECT::custom_preset);
    EXPECT_EQ(custom.GetStoredRate(), 7.0);
    EXPECT_EQ(custom.GetPreset(), EFFECT::custom_preset);
}

TEST_F(EffectTest, APresetOfZeroSignalsTheSpeedOfAPlayingEventWaitingForOne)
{
    DISSOLVE dissolve;
    // The signal needs both a stored rate of 0 and an attached sequence. Here only the first
    // holds, so the count stays at 0.
    dissolve.SetRate(0.0);
    dissolve.SetPreset(0);
    EXPECT_EQ(sequence.speed_signals, 0);
    dissolve.AttachSequence(&sequence, 0);
    dissolve.SetPreset(0);
    EXPECT_EQ(sequence.speed_signals, 1);
    // With a rate of its own the event no longer waits for a speed, so choosing preset 0 again
    // leaves the count at 1.
    dissolve.SetRate(2.0);
    dissolve.SetPreset(0);
    EXPECT_EQ(sequence.speed_signals, 1);
}

TEST_F(EffectTest, TransitionsKeepTheirUnitsAndComponentsValid)
{
    // Lines a frame belong to vertical transitions: a horizontal one falls back to seconds.
    DISSOLVE dissolve;
    // Starting from a numbered preset shows that the change of units is what turns it into a
    // custom one.
    dissolve.SetPreset(4);
    dissolve.SetRateUnits(units_lines_per_frame);
    EXPECT_EQ(dissolve.GetStoredUnits(), units_seconds);
    EXPECT_EQ(dissolve.GetPreset(), EFFECT::custom_preset);

    struct CASE {
        const char* name;
        int32_t components;
        int32_t cut;
        int32_t clear;
        int32_t dissolve;
    };
    // Cuts and dissolves accept layers and bgd, and replace the other values here with all. A
    // clear ends with all in each row.
    const CASE cases[] = {
        {"layers", components_layers, components_layers, components_all, components_layers},
        {"bgd", components_bgd, components_bgd, components_all, components_bgd},
        {"layer", components_layer, components_all, components_all, components_all},
        {"rows", components_rows, components_all, components_all, components_all},
        {"words", components_words, components_all, components_all, components_all},
    };
    for (const CASE& c : cases) {
        EFFECT_SETTINGS settings;
        settings.components = c.components;
        EXPECT_EQ(CUT_EFFECT(settings).GetComponents(), c.cut) << c.name;
        EXPECT_EQ(CLEAR_EFFECT(settings).GetComponents(), c.clear) << c.name;
        EXPECT_EQ(DISSOLVE(settings).GetComponents(), c.dissolve) << c.name;
    }

    // A cut or a clear is always one step: rate 0, preset 0, no units.
    EFFECT_SETTINGS settings;
    // Taken as given, these settings would last 5 s * 60 = 300 steps, so the single step below
    // shows that they were dropped.
    settings.rate = 5.0;
    settings.units = units_seconds;
    settings.preset = 7;
    const CUT_EFFECT cut(settings);
    const CLEAR_EFFECT clear(settings);
    // The casts give both pointers one type, which the braced list needs for its element type to
    // be deduced.
    for (const EFFECT* effect : {static_cast<const EFFECT*>(&cut), static_cast<const EFFECT*>(&clear)}) {
        EXPECT_EQ(effect->GetStoredRate(), 0.0);
        EXPECT_EQ(effect->GetPreset(), 0);
        EXPECT_EQ(effect->GetUnits(), units_seconds);   // the class's default for a rate of 0
        EXPECT_EQ(effect->GetStoredUnits(), units_none);
        EXPECT_EQ(effect->GetStepFraction(0.0), 1.0);
        // A rate of 0 can mean that an event waits for a speed, but for a cut or a clear it is
        // simply the length.
        EXPECT_FALSE(effect->WaitsForSpeed());
    }
}

TEST_F(EffectTest, RestrictedModeNarrowsTheComponents)
{
    GetPreferences()->restrict_mode = PREFERENCE::restrict_quiltmere;
    EFFECT effect;
    DISSOLVE dissolve;
    CUT_EFFECT cut;
    EXPECT_TRUE(effect.IsAllowedRestricted(components_all));
    EXPECT_TRUE(effect.IsAllowedRestricted(components_words));
    EXPECT_FALSE(effect.IsAllowedRestricted(components_layers));
    // Layers are valid for a dissolve or a cut outside this mode, so the refusal comes from the
    // restriction and not from the class's own rules.
    EXPECT_FALSE(dissolve.IsAllowedRestricted(components_layers));
    EXPECT_TRUE(dissolve.IsAllowedRestricted(components_bgd));
    EXPECT_FALSE(cut.IsAllowedRestricted(components_layers));
    EXPECT_TRUE(cut.IsAllowedRestricted(components_bgd));
}

TEST_F(EffectTest, TheFactoryMakesTheClassesItKnowsAndGivesBackTheSourceOtherwise)
{
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("/titles/news.qvx");
    settings.rate = 3.0;
    settings.units = units_seconds;
    settings.components = components_bgd;
    KPTR<DISSOLVE> source(new DISSOLVE(settings));
    struct CASE {
        const char* name;
        int32_t type;
        // False means the factory hands back the source pointer itself. The result is not null in
        // that case, so a caller must compare it with the source to learn that no new effect was
        // made.
        bool made;
    };
    const CASE cases[] = {
        {"a cut", effect_cut, true},          {"a clear", effect_clear, true},
        {"a dissolve", effect_dissolve, true}, {"a dip", 35, false},
        {"the plug-in effect", 42, false},    {"code 28", 28, false},
        {"below 1", 0, false},                {"above 42", 43, false},
        {"far away", 0x7FFFFFFF, false},
    };
    for (const CASE& c : cases) {
        EFFECT* made = create_effect_by_type(source.get(), c.type);
        ASSERT_NE(made, nullptr) << c.name;
        if (!c.made) {
            EXPECT_EQ(made, source.get()) << c.name;
            continue;
        }
        EXPECT_NE(made, source.get()) << c.name;
        EXPECT_EQ(made->GetType(), c.type) << c.name;
        EXPECT_EQ(made->GetName(), settings.name) << c.name;
        // The new effect is on the temp list, and the test holds it by a plain pointer without
        // deleting it.
        EXPECT_TRUE(made->OnTempList()) << c.name;
    }
    // Without a source: the class's defaults, with time codes of frame count 0.
    EFFECT* fresh = create_effect_by_type(nullptr, effect_dissolve);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetInTime().GetFrames(), 0);
    EXPECT_EQ(fresh->GetComponents(), components_all);
}

TEST_F(EffectTest, EquivalenceIsClassComponentsAndTheExactName)
{
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("/titles/News.qvx");
    // Marking the name final keeps it exactly as written, so the two spellings differ only in the
    // case of one letter.
    settings.name_final = true;
    DISSOLVE a(settings);
    DISSOLVE same(settings);
    settings.name = QStringLiteral("/titles/news.qvx");
    DISSOLVE other_case(settings);
    CUT_EFFECT cut(&a);
    // The rates now differ, yet the two must stay equivalent, because timing takes no part in the
    // comparison.
    same.SetRate(9.0);
    EXPECT_TRUE(a.IsEquivalent(&same));
    EXPECT_FALSE(a.IsEquivalent(&other_case));
    EXPECT_FALSE(a.IsEquivalent(&cut));
    EXPECT_FALSE(a.IsEquivalent(nullptr));
    same.SetComponents(components_bgd);
    EXPECT_FALSE(a.IsEquivalent(&same));
}

TEST_F(EffectTest, AnEmptyEventHasNothingSet)
{
    EXPECT_TRUE(EFFECT::IsEmpty(nullptr));
    EFFECT plain;
    EXPECT_TRUE(EFFECT::IsEmpty(&plain));
    // One setting moved from its default is enough to make a plain effect count as not empty.
    plain.SetDelay(1.0);
    EXPECT_FALSE(EFFECT::IsEmpty(&plain));
    // Nothing is set on this one: being a dissolve already makes it an event.
    DISSOLVE dissolve;
    EXPECT_FALSE(EFFECT::IsEmpty(&dissolve));
}

TEST_F(EffectTest, KeywordsNameTheCurrentValues)
{
    EFFECT_SETTINGS settings;
    settings.control = control_hold;
    settings.components = components_words;
    settings.channel = effect_channel_same;
    settings.units = units_pages_per_second;
    // The rate must not be 0 here, or the effective units would be the class's own instead of the
    // pages a second set above.
    settings.rate = 1.0;
    EFFECT effect;
    DISSOLVE dissolve(settings);
    EXPECT_EQ(dissolve.GetTypeKeyword(), QStringLiteral("dissolve"));
    EXPECT_EQ(dissolve.GetControlKeyword(), QStringLiteral("hold"));
    EXPECT_EQ(dissolve.GetComponentsKeyword(), QStringLiteral("all"));   // words: not for a dissolve
    EXPECT_EQ(dissolve.GetChannelKeyword(), QStringLiteral("same"));
    EXPECT_EQ(dissolve.GetUnitsKeyword(), QStringLiteral("pages/sec"));
    EXPECT_EQ(effect.GetTypeKeyword(), QStringLiteral("none"));
    EXPECT_EQ(DIP3().GetTypeKeyword(), QStringLiteral("dip3"));
    EXPECT_EQ(CUT_EFFECT().GetTypeKeyword(), QStringLiteral("cut"));
}

TEST_F(EffectTest, ANameIsMadeAbsoluteAgainstTheGraphicFolderUnlessFinal)
{
    GetPreferences()->graphic_dir = QStringLiteral("/graphics");
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("news/lower.qvx");
    EXPECT_EQ(DISSOLVE(settings).GetName(), QStringLiteral("/graphics/news/lower.qvx"));
    // The same relative name is used again, so the flag alone decides whether the folder is put in
    // front.
    settings.name_final = true;
    EXPECT_EQ(DISSOLVE(settings).GetName(), QStringLiteral("news/lower.qvx"));
}
} // namespace
