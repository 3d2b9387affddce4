// The command table of effects, sequences and motions held row by row: 63 rows with the
// placeholders of the rows still to come; each built row with its help text, flags, undo
// title and parameters.
#include "../effects/effects_fixture.h"

#include "klang/command_registry.h"
#include "klang/kcommand.h"
#include "core/resource_strings.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// One expected row of the command table. An empty help marks a row that should still be a
// placeholder, and then its flags, undo_title and params are not compared. An empty undo_title
// means the title resolves to no text. The order of params matters, because whole vectors are
// compared.
struct ROW {
    const char* name;
    const char* help;
    uint16_t flags;
    const char* undo_title;
    std::vector<std::string> params;
};

// The twelve parameters that the plain effect rows share. The longer lists below repeat these
// names in the same order at their front and append their own, so a change here has to be made in
// those lists too.
const std::vector<std::string> common = {"control", "time", "components", "name", "rate", "units",
                                         "insert", "play", "preset", "intime", "outtime", "channel"};
// The twelve common names followed by dve_plugin and apply_to, fourteen in all.
const std::vector<std::string> plugin = {"control", "time",     "components", "name",    "rate",
                                         "units",   "insert",   "play",       "preset",  "intime",
                                         "outtime", "channel", "dve_plugin", "apply_to"};

// The twelve common names followed by motionname and smooth; used by the motion row alone.
const std::vector<std::string> motion = {"control", "time",    "components", "name",    "rate",       "units",
                                         "insert",  "play",    "preset",     "intime",  "outtime",    "channel",
                                         "motionname", "smooth"};

// The twelve common names plus eight of its own, twenty in all. Rate and units pairs exist for
// rows 2 to 4, while the first row has no numbered pair.
const std::vector<std::string> crawl = {"control",   "time",      "components", "name",      "rate",
                                        "units",     "insert",    "play",       "preset",    "intime",
                                        "outtime",   "channel",   "row2_rate",  "row2_units", "row3_rate",
                                        "row3_units", "row4_rate", "row4_units", "continuous", "crawl_in_window"};

// The twelve common names plus roll_in_window, thirteen in all.
const std::vector<std::string> roll = {"control", "time",   "components", "name",   "rate",    "units",   "insert",
                                       "play",    "preset", "intime",     "outtime", "channel", "roll_in_window"};

// The rows of the table in its order; flags only for the rows built here.
const std::vector<ROW>& table()
{
    // Built once, on the first call, and then handed out by reference; the shared parameter lists
    // are copied into their rows at that point. Adding or removing a row here also means changing
    // the three counts of 63 in the test below.
    static const std::vector<ROW> rows = {
        {"motion_list", "Motion list controller", 0x420, "motion editing", {"function", "time", "smooth"}},
        {"null_effect", "Create a null effect K-object", 0x214, "", common},
        {"associated_effect", "Create an ASSOCIATED effect K-object", 0x214, "", common},
        {"motion", "Create a MOTION effect K-object", 0x214, "", motion},
        {"efx_plugin", "Create a PLUGIN effect K-object", 0x214, "", plugin},
        {"efx_clear", "Create a CLEAR effect K-object", 0x214, "", common},
        {"efx_cmd", "Create a COMMAND effect K-object", 0x214, "", common},
        {"efx_cut", "Create a CUT effect K-object", 0x214, "", common},
        {"roll", "Create a ROLL effect K-object", 0x214, "", roll},
        {"crawl", "Create a CRAWL effect K-object", 0x214, "", crawl},
        {"crawlpg_left", "Create a CRAWLPG_LEFT effect K-object", 0x214, "", common},
        {"crawlpg_right", "Create a CRAWLPG_RIGHT effect K-object", 0x214, "", common},
        {"reveal", "Create a REVEAL effect K-object", 0x214, "", common},
        {"push_up", "Create a PUSHUP effect K-object", 0x214, "", common},
        {"push_down", "Create a PUSHDOWN effect K-object", 0x214, "", common},
        {"push_left", "Create a PUSHLEFT effect K-object", 0x214, "", common},
        {"push_right", "Create a PUSHRIGHT effect K-object", 0x214, "", common},
        {"wipe_up", "Create a WIPEUP effect K-object", 0x214, "", common},
        {"wipe_down", "Create a WIPEDOWN effect K-object", 0x214, "", common},
        {"wipe_left", "Create a WIPELEFT effect K-object", 0x214, "", common},
        {"wipe_right", "Create a WIPERIGHT effect K-object", 0x214, "", common},
        {"slide_up", "Create a SLIDEUP effect K-object", 0x214, "", common},
        {"slide_down", "Create a SLIDEDOWN effect K-object", 0x214, "", common},
        {"slide_left", "Create a SLIDELEFT effect K-object", 0x214, "", common},
        {"slide_right", "Create a SLIDERIGHT effect K-object", 0x214, "", common},
        {"slideoff_up", "Create a SLIDEOFFUP effect K-object", 0x214, "", common},
        {"slideoff_down", "Create a SLIDEOFFDOWN effect K-object", 0x214, "", common},
        {"slideoff_left", "Create a SLIDEOFFLEFT effect K-object", 0x214, "", common},
        {"slideoff_right", "Create a SLIDEOFFRIGHT effect K-object", 0x214, "", common},
        {"dissolve", "Create a DISSOLVE effect K-object", 0x214, "", common},
        {"altpush_left", "Create a Alternate left/right push effect K-object", 0x214, "", common},
        {"altpush_right", "Create a Alternate right/left push effect K-object", 0x214, "", common},
        {"repeat_thru", "Create a REPEAT_THRU effect K-object", 0x214, "", common},
        {"climb", "Create a CLIMB effect K-object", 0x214, "", common},
        {"perform_effect", "Perform an effect", 0x410, "", {"effect", "swap", "validate_roll"}},
        {"effect_pause", "Pause effect playback", 0x410, "", {}},
        {"effect_resume", "Resume effect playback", 0x10, "", {}},
        {"effect_cancel", "Cancel effect playback", 0x400, "", {}},
        {"playback_rate", "Adjust current effect's playback rate", 0x410, "", {"amount", "type"}},
        {"finish_effect", "Complete the current effect", 0x410, "", {}},
        {"play_associated_effect", "Play the effect associated with the preview graphic", 0x400, "", {}},
        {"effect_frame", "Create single frame of effect", 0x14, "", {"effect", "frame", "field", "type"}},
        {"effect_save", "Save frames of an effect to disk", 0x0, "", {"name", "effect", "type", "frame1", "frame2"}},
        {"sequence_select", "Select a sequence event", 0x420, "event selection", {"event"}},
        {"sequence_edit", "Edit the selected event in the current sequence", 0x1620, "sequence editing", {"params"}},
        {"sequence_play", "Play the current sequence", 0x400, "", {"event", "swap"}},
        {"sequence_pause", "Pause the current sequence", 0x400, "", {}},
        {"sequence_resume", "Resume the current sequence", 0x0, "", {}},
        {"sequence_cancel", "Cancel the current sequence", 0x400, "", {}},
        {"sequence_options", "Set global options for sequence playback", 0x410, "",
         {"ignore_pauses", "ignore_delays", "ignore_stops", "ignore_channels"}},
        {"motion_cursor", "Move the motion cursor", 0x620, "", {"direction", "index", "select"}},
        {"motion_obj_edit", "Edit the current MOTION_OBJ", 0x1620, "sprite change", {"params"}},
        {"replace_motion_obj", "Replace current MOTION_OBJ with new one", 0x2620, "sprite replace", {"motion_obj"}},
        {"efx_preset", "Select an preset playback rate", 0x420, "reset effect preset", {"preset"}},
        {"sequence_preset", "Select a preset playback rate for current sequence effect", 0x420, "reset sequence preset",
         {"preset"}},
        {"sequence_cursor", "Move the sequence cursor", 0x620, "", {"direction", "index", "select"}},
        {"sequence_replace", "Replace current effect with new one", 0x2620, "sequence replace", {"effect"}},
        {"sequence_list", "Sequence list controller", 0x420, "sequence editing", {"function"}},
        {"readedl", "Import an EDL", 0x410, "", {"name", "reelname"}},
        {"sequence_offset_timecode", "Add offset to in/out timecodes in sequence", 0x400, "",
         {"offset", "add_or_subtract"}},
        {"sequence_paste_still_names", "Create sequence events from filenames in clipboard", 0x410, "",
         {"paste_with_stops"}},
        {"allow_cue_for_playback", "Control clip cueing on effect playback", 0x410, "", {"cue"}},
        {"limit_process_priority", "Limit process priority on effect playback w/ clip", 0, "", {"limit"}},
    };
    // Returning a reference is sound because the vector is static and lives until the program
    // ends.
    return rows;
}

// Turns the table's UTF-16 text into UTF-8 so that it compares directly with the narrow literals
// above. A null pointer becomes an empty string, so a missing text fails a comparison with an
// expected one instead of being dereferenced.
std::string utf8(const char16_t* text)
{
    return text ? QString::fromUtf16(text).toStdString() : std::string();
}

class EffectCommandTableTest : public EffectsTest {};

// Collects the registered rows by name first, then looks up the expected ones one by one. Since
// the lookup goes by name, the order of the registered rows plays no part in the result.
TEST_F(EffectCommandTableTest, EveryRowStandsInTheTableAndEachBuiltOneWithItsFlagsAndParameters)
{
    // Maps a command name to its registered row and to the placeholder flag of the table that
    // holds it. The rows are pointed to, not copied. When a name turns up twice, emplace keeps the
    // first one met, so the map's size counts distinct names.
    std::map<std::string, std::pair<const COMMAND_TABLE_ENTRY*, bool>> found;
    // More than one registered table may carry the number CT_EFFECTS, and their rows are gathered
    // together. A table ends at the row whose name is null, and a null row pointer is skipped. The
    // placeholder flag belongs to the whole table, so its rows all get the same value.
    for (const COMMAND_TABLE_REF& ref : registered_command_tables())
        if (ref.number == CT_EFFECTS)
            for (const COMMAND_TABLE_ENTRY* row = ref.rows; row && row->name; ++row)
                found.emplace(utf8(row->name), std::make_pair(row, ref.placeholder));
    // Guards the expected list itself: with a wrong count there the comparison below would mean
    // little, so the test stops.
    ASSERT_EQ(table().size(), 63u);
    // Not fatal, so that after a wrong count the loop below can still name the row that is
    // missing. Together with the lookups, the count also catches a registered name that the
    // expected list lacks.
    EXPECT_EQ(found.size(), 63u);
    int built = 0;
    for (const ROW& expected : table()) {
        // Adds the command's name to the failure messages from this turn of the loop, which
        // otherwise show just the differing values.
        SCOPED_TRACE(expected.name);
        const auto at = found.find(expected.name);
        // Has to come before the iterator is used, since the next line reads through it. A failure
        // here ends the whole test, not just this row.
        ASSERT_NE(at, found.end());
        const auto [row, placeholder] = at->second;
        // A row with a help text here is built; the others still stand in as placeholders.
        if (std::string(expected.help).empty()) {
            EXPECT_TRUE(placeholder);
            // The counter below is left alone, so an expected row without a help text also makes
            // the final count fall short of 63.
            continue;
        }
        EXPECT_FALSE(placeholder);
        ++built;
        EXPECT_EQ(utf8(row->help), expected.help);
        // The flags are compared as one whole value, so an extra bit fails as surely as a missing
        // one. For limit_process_priority they are left out, and the 0 in its expected row is
        // therefore not checked.
        if (std::string(expected.name) != "limit_process_priority")
            EXPECT_EQ(row->flags, expected.flags);
        // The row holds a reference to a string resource, not the text itself. Zero means there is
        // no title and gives an empty string, which matches an empty undo_title.
        const QString title = row->display_name ? resource_string(row->display_name) : QString();
        EXPECT_EQ(title.toStdString(), expected.undo_title);
        std::vector<std::string> params;
        // The parameter array has no terminating entry: its last real parameter carries the mark.
        // The name is therefore taken before IsLast is asked; the other way round the last
        // parameter would be lost, and without the break the loop would run past the array. A null
        // array leaves params empty, as effect_pause expects.
        for (const PARAMETER_TABLE_ENTRY* param = row->parameters; param; ++param) {
            params.push_back(utf8(param->name));
            if (param->IsLast())
                break;
        }
        // Compares number, spelling and order at once.
        EXPECT_EQ(params, expected.params);
    }
    // Shows that no expected row went through the placeholder branch, which skips the counter.
    EXPECT_EQ(built, 63);
}
} // namespace
