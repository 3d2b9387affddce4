#include "effects/effects_start.h"

#include "effects/dissolve.h"
#include "effects/effect_rendering.h"
#include "effects/effect_worker.h"
#include "effects/trans_effect.h"
#include "klang/object_text.h"
#include "shell/main_frame.h"
#include "shell/priorities.h"
#include "shell/vellastro_app.h"

#include <functional>

namespace
{
bool g_installed = false;
bool g_installed_worker_hook = false;
EFFECT_RENDERING_HOOKS g_previous_rendering_hooks;

// "edit" re-creates an effect through its command and moves the settings over; the
// edited effect keeps its identity, its renderings and its playback.
void move_effect_settings(KOBJ* target, KOBJ* source)
{
    auto* edited = dynamic_cast<EFFECT*>(target);
    const auto* made = dynamic_cast<const EFFECT*>(source);
    if (edited && made)
        edited->TakeSettings(*made);
}

void refresh_main_frame()
{
    if (MAIN_FRAME* frame = get_main_frame())
        frame->RequestIdleUpdate();
}

bool program_closing()
{
    const DIVUD_APP* app = get_divud_app();
    return app && app->IsClosing();
}
} // namespace

void install_effects()
{
    if (g_installed)
        return;
    g_installed = true;
    for (const SERIAL_CLASS* effect_class :
         {SERIAL_CLASS_OF(EFFECT), SERIAL_CLASS_OF(CUT_EFFECT), SERIAL_CLASS_OF(CLEAR_EFFECT), SERIAL_CLASS_OF(DISSOLVE),
          SERIAL_CLASS_OF(DIP1), SERIAL_CLASS_OF(DIP2), SERIAL_CLASS_OF(DIP3), SERIAL_CLASS_OF(DIP4),
          SERIAL_CLASS_OF(DIP5), SERIAL_CLASS_OF(DIP6)})
        register_object_contents_mover(effect_class, move_effect_settings);

    // Another answer already there (a test's threads) is kept.
    PRIORITY_HOOKS priorities = priority_hooks();
    g_installed_worker_hook = !priorities.effect_worker_thread;
    if (g_installed_worker_hook) {
        priorities.effect_worker_thread = effect_worker_thread_id;
        set_priority_hooks(priorities);
    }

    g_previous_rendering_hooks = effect_rendering_hooks();
    set_effect_rendering_hooks({refresh_main_frame, program_closing});
}

void remove_effects()
{
    if (!g_installed)
        return;
    g_installed = false;
    if (g_installed_worker_hook) {
        PRIORITY_HOOKS priorities = priority_hooks();
        priorities.effect_worker_thread = nullptr;
        set_priority_hooks(priorities);
    }
    set_effect_rendering_hooks(g_previous_rendering_hooks);
}
