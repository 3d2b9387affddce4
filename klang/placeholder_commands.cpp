// Commands whose names are known now and whose implementations come later: the one list
// of them. Each becomes a row of its table that accepts any arguments and raises
// "command '<name>' is not available yet". When a table brings the real row of a name,
// the real row wins and the placeholder steps aside; take the name out of this list then.
//
// Every placeholder has a glue and an implementation of its own, so the lookup by routine
// tells them apart and each can name itself.
#include "klang/command_registry.h"
#include "klang/kerror.h"
#include "klang/kval.h"

#include <QString>
#include <array>
#include <utility>
#include <vector>

namespace
{
constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t INT_RESULT = uint16_t(PT_INT);
constexpr uint16_t ANY_RESULT = uint16_t(PT_ANY);

struct PLACEHOLDER {
    int table;
    const char16_t* name;
    const char16_t* help;   // where already known
    uint16_t flags;
};

// clang-format off
constexpr PLACEHOLDER placeholders[] = {
    // Custom typeface utility.
    {CT_CUSTOM_TYPEFACE, u"cface", nullptr, 0},

    // Baseline curves.
    {CT_BASELINE_CURVES, u"curve_util", nullptr, 0},
    {CT_BASELINE_CURVES, u"baseline", nullptr, 0},
    {CT_BASELINE_CURVES, u"curve_append", nullptr, 0},
    {CT_BASELINE_CURVES, u"curve_point_smoothness", nullptr, 0},
    {CT_BASELINE_CURVES, u"curve_point_type", nullptr, 0},
    {CT_BASELINE_CURVES, u"curve_transform", nullptr, 0},

    // Effects, sequences and motions.
    {CT_EFFECTS, u"motion_list", nullptr, 0},
    {CT_EFFECTS, u"null_effect", nullptr, 0},
    {CT_EFFECTS, u"associated_effect", nullptr, 0},
    {CT_EFFECTS, u"motion", nullptr, 0},
    {CT_EFFECTS, u"efx_plugin", nullptr, 0},
    {CT_EFFECTS, u"efx_clear", u"Create a CLEAR effect K-object", 0},
    {CT_EFFECTS, u"efx_cmd", nullptr, 0},
    {CT_EFFECTS, u"efx_cut", u"Create a CUT effect K-object", 0},
    {CT_EFFECTS, u"roll", nullptr, 0},
    {CT_EFFECTS, u"crawl", nullptr, 0},
    {CT_EFFECTS, u"crawlpg_left", nullptr, 0},
    {CT_EFFECTS, u"crawlpg_right", nullptr, 0},
    {CT_EFFECTS, u"reveal", nullptr, 0},
    {CT_EFFECTS, u"push_up", nullptr, 0},
    {CT_EFFECTS, u"push_down", nullptr, 0},
    {CT_EFFECTS, u"push_left", nullptr, 0},
    {CT_EFFECTS, u"push_right", nullptr, 0},
    {CT_EFFECTS, u"wipe_up", nullptr, 0},
    {CT_EFFECTS, u"wipe_down", nullptr, 0},
    {CT_EFFECTS, u"wipe_left", nullptr, 0},
    {CT_EFFECTS, u"wipe_right", nullptr, 0},
    {CT_EFFECTS, u"slide_up", nullptr, 0},
    {CT_EFFECTS, u"slide_down", nullptr, 0},
    {CT_EFFECTS, u"slide_left", nullptr, 0},
    {CT_EFFECTS, u"slide_right", nullptr, 0},
    {CT_EFFECTS, u"slideoff_up", nullptr, 0},
    {CT_EFFECTS, u"slideoff_down", nullptr, 0},
    {CT_EFFECTS, u"slideoff_left", nullptr, 0},
    {CT_EFFECTS, u"slideoff_right", nullptr, 0},
    {CT_EFFECTS, u"dissolve", nullptr, 0},
    {CT_EFFECTS, u"altpush_left", nullptr, 0},
    {CT_EFFECTS, u"altpush_right", nullptr, 0},
    {CT_EFFECTS, u"repeat_thru", nullptr, 0},
    {CT_EFFECTS, u"climb", nullptr, 0},
    {CT_EFFECTS, u"perform_effect", nullptr, 0},
    {CT_EFFECTS, u"effect_pause", nullptr, 0},
    {CT_EFFECTS, u"effect_resume", nullptr, 0},
    {CT_EFFECTS, u"effect_cancel", nullptr, 0},
    {CT_EFFECTS, u"playback_rate", nullptr, 0},
    {CT_EFFECTS, u"finish_effect", nullptr, 0},
    {CT_EFFECTS, u"play_associated_effect", nullptr, 0},
    {CT_EFFECTS, u"effect_frame", nullptr, 0},
    {CT_EFFECTS, u"effect_save", nullptr, 0},
    {CT_EFFECTS, u"sequence_select", nullptr, 0},
    {CT_EFFECTS, u"sequence_edit", nullptr, 0},
    {CT_EFFECTS, u"sequence_play", nullptr, 0},
    {CT_EFFECTS, u"sequence_pause", nullptr, 0},
    {CT_EFFECTS, u"sequence_resume", nullptr, 0},
    {CT_EFFECTS, u"sequence_cancel", nullptr, 0},
    {CT_EFFECTS, u"sequence_options", nullptr, 0},
    {CT_EFFECTS, u"motion_cursor", nullptr, 0},
    {CT_EFFECTS, u"motion_obj_edit", nullptr, 0},
    {CT_EFFECTS, u"replace_motion_obj", nullptr, 0},
    {CT_EFFECTS, u"efx_preset", nullptr, 0},
    {CT_EFFECTS, u"sequence_preset", nullptr, 0},
    {CT_EFFECTS, u"sequence_cursor", nullptr, 0},
    {CT_EFFECTS, u"sequence_replace", nullptr, 0},
    {CT_EFFECTS, u"sequence_list", nullptr, 0},
    {CT_EFFECTS, u"readedl", nullptr, 0},
    {CT_EFFECTS, u"sequence_offset_timecode", nullptr, 0},
    {CT_EFFECTS, u"sequence_paste_still_names", nullptr, 0},
    {CT_EFFECTS, u"allow_cue_for_playback", nullptr, 0},

    // The current style's editing commands and clearing a document (title model).
    {CT_STYLES, u"font_edit", u"Edit the current font", 0},
    {CT_STYLES, u"detail_edit", u"Edit current detail", 0},
    {CT_STYLES, u"detail_insert", u"Insert a detail into the current look", 0},
    {CT_STYLES, u"detail_delete", u"Delete a detail from the current look", 0},
    {CT_FILES_WINDOWS, u"clear", u"Clear a document", 0},

    // Macro language and system: rows that need the macro editor or the command dialog.
    // A graphic's replaceable texture (title model).
    {CT_FILES_WINDOWS, u"replace_texture", nullptr, 0},
    {CT_MACRO_SYSTEM, u"learn", u"Express a variable(s) as a series of Kavo commands in the Macro editor", CMD_VALUE | INT_RESULT},
    {CT_MACRO_SYSTEM, u"prompt", u"Call up a dialog box for entering parameters for this command", CMD_NO_LEARN | CMD_OWN_RESULT},

    // Automation and database link.
    {CT_AUTOMATION, u"odbc_connect", nullptr, 0},
    {CT_AUTOMATION, u"odbc_disconnect", nullptr, 0},
    {CT_AUTOMATION, u"sql", nullptr, 0},
    {CT_AUTOMATION, u"automation_init", nullptr, 0},
    {CT_AUTOMATION, u"automation_close", nullptr, 0},
    {CT_AUTOMATION, u"automation_identify", nullptr, 0},
    {CT_AUTOMATION, u"automation_buffer", nullptr, 0},
    {CT_AUTOMATION, u"sql_select_from", nullptr, 0},

    // Hardware calibrations and the module list.
    {CT_HARDWARE, u"save_calibrations", nullptr, 0},
    {CT_HARDWARE, u"show_modules", nullptr, 0},

    // Geometry objects still to come: keyframe splines and paths.
    {CT_GEOMETRY, u"spline", u"Create a SPLINE", CMD_SECRET | CMD_VALUE | OBJ_RESULT},
    {CT_GEOMETRY, u"splineval", u"Evaluate a SPLINE at a specific time", CMD_SECRET | CMD_VALUE | ANY_RESULT},
    {CT_GEOMETRY, u"path", u"Create a SPLINE of XFORMs along a 'path' CURVE", CMD_SECRET | CMD_VALUE | OBJ_RESULT},
};
// clang-format on
constexpr size_t placeholder_count = std::size(placeholders);

[[noreturn]] void raise_not_available(size_t index)
{
    k_error("command '%s' is not available yet", QString::fromUtf16(placeholders[index].name));
}

template <size_t INDEX>
void placeholder_routine()
{
    raise_not_available(INDEX);
}

template <size_t INDEX>
void placeholder_glue(KVAL*, int)
{
    raise_not_available(INDEX);
}

template <size_t... INDEX>
constexpr std::array<K_GLUE, sizeof...(INDEX)> make_glues(std::index_sequence<INDEX...>)
{
    return {&placeholder_glue<INDEX>...};
}

template <size_t... INDEX>
std::array<K_IMPLEMENTATION, sizeof...(INDEX)> make_routines(std::index_sequence<INDEX...>)
{
    return {k_implementation(&placeholder_routine<INDEX>)...};
}

// Any arguments at all, taken as written: whatever the call says, it reaches the glue,
// which gives the one message.
const PARAMETER_TABLE_ENTRY placeholder_params[] = {
    {u"arguments", u"Arguments of the command", PT_ANY | PAR_LIST | PAR_OPTIONAL | PAR_AS_GIVEN | PAR_LAST,
     nullptr, nullptr, nullptr, PARAM_DEFAULT(), 0, nullptr, nullptr},
};

struct PLACEHOLDER_TABLES {
    // Per table number, the rows ending in a row whose name is null.
    std::array<std::vector<COMMAND_TABLE_ENTRY>, command_table_count + 1> rows;
};

PLACEHOLDER_TABLES* build_tables()
{
    static const std::array<K_GLUE, placeholder_count> glues = make_glues(std::make_index_sequence<placeholder_count>());
    static const std::array<K_IMPLEMENTATION, placeholder_count> routines =
        make_routines(std::make_index_sequence<placeholder_count>());
    // Never freed: commands that outlive the index may still point at their rows at exit.
    auto* tables = new PLACEHOLDER_TABLES;
    for (size_t i = 0; i < placeholder_count; ++i) {
        const PLACEHOLDER& p = placeholders[i];
        COMMAND_TABLE_ENTRY row{};
        row.name = p.name;
        row.help = p.help;
        row.glue = glues[i];
        row.implementation = routines[i];
        row.parameters = placeholder_params;
        row.flags = uint16_t(p.flags | CMD_LIST_POSITIONAL);
        tables->rows[size_t(p.table)].push_back(row);
    }
    for (auto& table : tables->rows)
        if (!table.empty())
            table.push_back(COMMAND_TABLE_ENTRY{});
    return tables;
}
} // namespace

COMMAND_TABLE_ENTRY* placeholder_command_rows(int number)
{
    static PLACEHOLDER_TABLES* const tables = build_tables();
    if (number < 1 || number > command_table_count)
        return nullptr;
    auto& rows = tables->rows[size_t(number)];
    return rows.empty() ? nullptr : rows.data();
}
