/*
 * Runs the registration routines one after another behind a single process-wide flag.
 */
#include "app/app_registrations.h"

#include "motionedit/motionedit_registrations.h"
#include "automation/automation_registrations.h"

void register_app()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the calls, so a nested register_app() returns at once.
    registered = true;
    register_motionedit();
    register_automation();
    register_app_exit_steps();
    register_app_gpi();
    register_preference_pages();
}
