// The commands of the shader presets, bound by name to their rows in the table of styles.
#include "editviews/shaders/shader_doc.h"

#include "editviews/editviews_registrations.h"
#include "klang/settings.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "pixels/shader.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"

namespace
{
// The shader document the commands work on: the one the shader window works through, else
// the document manager's when it exists; never made here.
SHADER_DOC* command_shader_doc()
{
    if (auto* hosted = dynamic_cast<SHADER_DOC*>(shader_target_host()))
        return hosted;
    return get_shader_doc(create_never);
}

// A number outside 1-18 is an error whether or not the document exists.
template <class ROUTINE>
void check_shader_number(ROUTINE routine, int32_t number)
{
    // The routine is passed along so that the error is reported against the command that was
    // called.
    if (number < 1 || number > SHADER_DOC::preset_count)
        k_param_error(routine, 0, "Shader numbers are 1 to %d", int(SHADER_DOC::preset_count));
}

void glue_set_shader_preset(KVAL* cells, int)
{
    cmd_set_shader_preset(glue::int_arg(cells[0], 0));
}

void glue_select_shader_preset(KVAL* cells, int)
{
    cmd_select_shader_preset(glue::int_arg(cells[0], 0));
}

// clang-format off
const COMMAND_HANDLER shader_handlers[] = {
    COMMAND_HANDLER_ROW(u"set_shader_preset", glue_set_shader_preset, cmd_set_shader_preset),
    COMMAND_HANDLER_ROW(u"select_shader_preset", glue_select_shader_preset, cmd_select_shader_preset),
    {},
};
// clang-format on

} // namespace

void cmd_set_shader_preset(int32_t number)
{
    check_shader_number(cmd_set_shader_preset, number);
    SHADER_DOC* shaders = command_shader_doc();
    if (!shaders)
        return;
    // Commands count from 1 and slots from 0, so preset 18 goes to slot 17. The temporary KPTR
    // keeps the current shader alive until SetPreset has cloned it.
    shaders->SetPreset(number - 1, shaders->GetCurrentShader().get());
    status_message("Shader preset %d set", number);
}

void cmd_select_shader_preset(int32_t number)
{
    check_shader_number(cmd_select_shader_preset, number);
    SHADER_DOC* shaders = command_shader_doc();
    if (!shaders)
        return;
    // The pointer is the document's own preset, not a copy; it goes on to the target as it is.
    shaders->SetCurrentShader(shaders->GetPreset(number - 1));
}

namespace
{
// The hooks that were in place before these were installed, kept so that the new ones can call
// them and removal can put them back.
struct SETTINGS_LINK {
    bool on = false;
    void (*apply_before)(SETTINGS*) = nullptr;
    void (*collect_before)(SETTINGS*) = nullptr;
};
SETTINGS_LINK g_settings_link;

// The earlier hook runs first and even gets null settings; the presets are applied only with
// settings and an existing document.
void apply_shader_presets(SETTINGS* settings)
{
    if (g_settings_link.apply_before)
        g_settings_link.apply_before(settings);
    if (SHADER_DOC* shaders = settings ? command_shader_doc() : nullptr)
        shaders->ApplySettings(*settings);
}

void collect_shader_presets(SETTINGS* settings)
{
    if (g_settings_link.collect_before)
        g_settings_link.collect_before(settings);
    if (SHADER_DOC* shaders = settings ? command_shader_doc() : nullptr)
        shaders->CollectSettings(*settings);
}
} // namespace

void install_shader_presets_settings()
{
    // Installing twice would save apply_shader_presets as its own predecessor, and it would then
    // call itself without end.
    if (g_settings_link.on)
        return;
    SETTINGS_HOOKS hooks = settings_hooks();
    g_settings_link = {true, hooks.apply_presets, hooks.collect_presets};
    hooks.apply_presets = apply_shader_presets;
    hooks.collect_presets = collect_shader_presets;
    set_settings_hooks(hooks);
}

void remove_shader_presets_settings()
{
    if (!g_settings_link.on)
        return;
    // The present hooks are read again, so members other than these two keep whatever was set
    // since the installation.
    SETTINGS_HOOKS hooks = settings_hooks();
    hooks.apply_presets = g_settings_link.apply_before;
    hooks.collect_presets = g_settings_link.collect_before;
    set_settings_hooks(hooks);
    // Clearing the link drops the saved pointers and lets a later install work again.
    g_settings_link = SETTINGS_LINK();
}

void register_shader_commands()
{
    register_command_handlers(shader_handlers);
}
