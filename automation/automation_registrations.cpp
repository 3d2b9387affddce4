/*
 * Runs the registration parts once per process, document classes before commands.
 */
#include "automation/automation_registrations.h"

#include "effects/effects_registrations.h"

void register_automation()
{
    static bool registered = false;
    if (registered)
        return;
    // Set first, so a nested call returns at once.
    registered = true;
    register_effects();
    register_auto_doc_classes();
    register_emem_doc_classes();
    register_automation_commands();
}
