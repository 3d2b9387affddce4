/*
 * Answers questions about preferences, settings and folders, with a fallback at each step, so that
 * a caller needs no null tests of its own. The settings are asked for only once command_index() is
 * non-null, while a PREFERENCE that exists already is used regardless. Nothing is cached, so each
 * call sees the current values.
 */
#include "shell/file_preferences.h"

#include "klang/debug_options.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <cstring>

namespace
{
// The objects are made through the command language; before it runs there are none.
PREFERENCE* preferences()
{
    if (PREFERENCE* current = current_preferences())
        return current;
    return command_index() ? GetPreferences() : nullptr;
}

SETTINGS* settings()
{
    return command_index() ? GetSettings() : nullptr;
}
} // namespace

bool file_preference(const char* name)
{
    const DOC_TEMPLATE_HOOKS& hooks = doc_template_hooks();
    if (hooks.preference_flag)
        return hooks.preference_flag(QString::fromLatin1(name));
    const PREFERENCE* p = preferences();
    const auto is = [name](const char* field) { return std::strcmp(name, field) == 0; };
    // This name and the next are tested ahead of the null check because they default to on; the
    // ones after it default to off.
    if (is("prompt_if_file_components_not_found"))
        return p ? p->prompt_if_file_components_not_found != 0 : true;
    if (is("use_bitmap"))
        return p ? p->use_bitmap != 0 : true;
    if (!p)
        return false;
    if (is("prompt_if_clearing"))
        return p->prompt_if_clearing != 0;
    if (is("prompt_if_converting"))
        return p->prompt_if_converting != 0;
    if (is("autoplay_macros"))
        return p->autoplay_macros != 0;
    // An unknown name reads as off without any message, so a misspelt one goes unnoticed.
    return false;
}

bool debug_prompt_if_converting()
{
    const DEBUG_OPTIONS* options = current_debug_options();
    return options && options->prompt_if_converting != 0;
}

int settings_nonnative_aspect()
{
    const SETTINGS* s = settings();
    return s ? s->nonnative_aspect : 0;
}

int settings_unknown_resolution()
{
    const SETTINGS* s = settings();
    return s ? s->unknown_resolution : 0;
}

QString graphic_default_folder()
{
    if (PREFERENCE* p = preferences()) {
        const QString folder = p->GetDefaultDir(kind_graphic);
        // An empty preference folder counts as not set and falls through to the template.
        if (!folder.isEmpty())
            return folder;
    }
    const DOC_MANAGER* manager = get_doc_manager();
    // The template's folder is returned even when it is empty; the current folder is used only
    // without a graphic template.
    if (const DOC_TEMPLATE* graphic = manager ? manager->GetTemplate(kind_graphic) : nullptr)
        return graphic->GetFolder();
    return manager ? manager->GetCurrentDirectory() : get_working_directory();
}

QString application_title()
{
    return QStringLiteral("Vellastro Pro");
}
