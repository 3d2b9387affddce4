// The program's composition as far as this test program links it: the subsystems up to the
// title model and its link to the renderer put into the command language when it starts, in
// the order the whole program installs them (app/install_subsystems.cpp), and taken out
// when it stops. Installed when the test program loads; its entry point registers the floor
// and those below it first (register_tested_floors below, model/model_registrations.h), as
// the program's composition does.
//
// The current style's look (@look), which the title model's commands take by default, is
// served by the style windows, a floor above: here a stand-in serves it as the program does
// before a style document opens, with the first style preset's look, and keeps a look given
// to it as the style document would.
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/look.h"
#include "model/model_registrations.h"
#include "support/shared_state.h"
#include "model/renderer_link.h"
#include "model/title_model.h"
#include "render/base_subsystems.h"

#include <QString>

namespace
{
KPTR<LOOK> g_style_look;
SYSVAR_ACCESSORS g_look_before;

void style_look_get(KVAL& result, SYSVAR_ROW*)
{
    if (!g_style_look) {
        QString error;
        const KVAL* made = execute_command_guarded(QStringLiteral("look (face @white)"), error);
        g_style_look = made && error.isEmpty() ? dynamic_cast<LOOK*>(k_object_or_null(*made)) : nullptr;
    }
    k_set_object(g_style_look.get(), result);
}

int style_look_set(const KVAL& value, SYSVAR_ROW*)
{
    auto* look = dynamic_cast<LOOK*>(k_object_or_null(value));
    if (!look)
        return 0;
    g_style_look = look;
    return 1;
}

void install_model_floor()
{
    install_base_subsystems();
    install_title_model();
    install_renderer();
    g_look_before = set_sysvar_accessors(u"look", {style_look_get, style_look_set, nullptr});
}

void remove_model_floor()
{
    restore_sysvar_accessors(u"look", g_look_before);
    g_style_look.Reset();
    remove_renderer();
    remove_title_model();
}

const bool model_floor_installed = (set_language_subsystems({install_model_floor, remove_model_floor}), true);
} // namespace

void register_tested_floors()
{
    register_model();
}
