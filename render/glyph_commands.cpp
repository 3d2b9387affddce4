// The glyph cache as the command language sees it: the commands "cacheclear" and
// "glyphmgrdump" (rows of the title model's table), the system variables
// "@glyph_cache_used" and "@glyph_cache_max", and the figures of the memory report.
#include "render/glyph_manager.h"

#include "core/memory.h"
#include "klang/command_handlers.h"
#include "klang/file_system_commands.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "render/render_registrations.h"
#include "render/typeface.h"
#include "shell/status_line.h"

#include <algorithm>
#include <limits>

namespace
{
GLYPH_CACHE_HOOKS g_hooks;

// What installation replaced, kept so that removal can put it back. The installed flag makes a
// second installation do nothing; without it the getters of this file would be saved as if they
// were the earlier accessors.
struct SAVED {
    bool installed = false;
    SYSVAR_ACCESSORS used;
    SYSVAR_ACCESSORS max;
    TYPEFACE_HOOKS typefaces;
};
SAVED g_saved;

// Byte counts are 64-bit but the command language and the status text take 32-bit integers, so
// values past either end stick there: a budget of 4096 MB, 4294967296 bytes, reads as 2147483647
// instead of wrapping to 0.
int32_t held_to_int(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void glue_cacheclear(KVAL* cells, int)
{
    cmd_cacheclear(glue::switch_arg(cells[0]) ? 1 : 0);
}

void glyph_cache_used_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(held_to_int(get_glyph_manager()->Used()), result);
}

void glyph_cache_max_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(held_to_int(get_glyph_manager()->GetBudget()), result);
}

int64_t cache_limit()
{
    return get_glyph_manager()->GetBudget();
}

int64_t cache_used()
{
    return get_glyph_manager()->Used();
}

// Their rows stand in the title model's table (model/title_command_table.cpp).
const COMMAND_HANDLER glyph_cache_handlers[] = {
    COMMAND_HANDLER_ROW(u"cacheclear", glue_cacheclear, cmd_cacheclear),
    COMMAND_HANDLER_ROW(u"glyphmgrdump", nullptr, cmd_glyphmgrdump),
    {},
};

} // namespace

void set_glyph_cache_hooks(const GLYPH_CACHE_HOOKS& hooks)
{
    g_hooks = hooks;
}

void cmd_cacheclear(int32_t)
{
    // force_all is accepted and changes nothing: every object goes either way.
    status_message_text(QStringLiteral("Clearing glyph cache ..."));
    get_glyph_manager()->Flush();
    // The hook is optional and runs after the flush, so it no longer finds the old entries in the
    // manager.
    if (g_hooks.letter_button_defaults)
        g_hooks.letter_button_defaults();
    status_message_text(QStringLiteral("Glyph cache cleared"));
}

void cmd_glyphmgrdump()
{
    status_message_text(QString::asprintf("cache: %d  heap: %d", held_to_int(get_glyph_manager()->GetBudget()),
                                          held_to_int(heap_max_get())));
}

void install_glyph_cache_commands()
{
    if (g_saved.installed)
        return;
    g_saved.installed = true;
    g_saved.used = set_sysvar_accessors(u"glyph_cache_used", {glyph_cache_used_get, nullptr, nullptr});
    g_saved.max = set_sysvar_accessors(u"glyph_cache_max", {glyph_cache_max_get, nullptr, nullptr});
    set_memory_report_hooks({cache_limit, cache_used});
    g_saved.typefaces = typeface_hooks();
    // A copy of the saved set with one member exchanged, so the other typeface hooks keep working
    // while this one is installed.
    TYPEFACE_HOOKS typefaces = g_saved.typefaces;
    typefaces.clear_glyph_cache = [] { cmd_cacheclear(0); };
    set_typeface_hooks(typefaces);
}

void remove_glyph_cache_commands()
{
    if (!g_saved.installed)
        return;
    // Puts back the set saved at installation, replacing whatever is current by then. The memory
    // report has no saved set and goes back to an empty one.
    set_typeface_hooks(g_saved.typefaces);
    set_memory_report_hooks({});
    restore_sysvar_accessors(u"glyph_cache_max", g_saved.max);
    restore_sysvar_accessors(u"glyph_cache_used", g_saved.used);
    // Resetting the record also clears the installed flag, so a later installation starts afresh.
    g_saved = SAVED();
}

void register_glyph_commands()
{
    register_command_handlers(glyph_cache_handlers);
}
