/*
 * Puts chosen groups of settings back to their defaults, with a small modal dialog to ask which.
 * The constructor loads the boxes from the remembered choices; accept reads them, runs the reset
 * and only then stores them, so Cancel leaves the memory as it was. The reset itself takes plain
 * flags and does not need the dialog. Where nobody can answer and no hook is set, the dialog is
 * not built at all.
 */
#include "shell/factory_defaults_dlg.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"

#include <QCheckBox>
#include <QPushButton>

namespace
{
FACTORY_DEFAULTS_DLG::CHOICES g_choices;
FACTORY_DEFAULTS_HOOKS g_hooks;

// The "clear" types emptied with the software settings: the style, then the style
// presets, then the shader presets, each of the last active document of its kind.
constexpr int32_t clear_style = 7;
constexpr int32_t clear_style_presets = 6;
constexpr int32_t clear_shader_presets = 5;

// clang-format off
const CONTROL_ROW factory_rows[] = {
    {-1, control_group_box, u"Reset to factory defaults", {10, 8, 220, 110}},
    {FACTORY_DEFAULTS_DLG::id_preferences, control_check_box, u"User preferences", {24, 32, 200, 22}},
    {FACTORY_DEFAULTS_DLG::id_software, control_check_box, u"Software settings", {24, 58, 200, 22}},
    {FACTORY_DEFAULTS_DLG::id_hardware, control_check_box, u"Hardware settings", {24, 84, 200, 22}},
    {FACTORY_DEFAULTS_DLG::id_ok, control_push_button, u"OK", {244, 12, 80, 24}},
    {FACTORY_DEFAULTS_DLG::id_cancel, control_push_button, u"Cancel", {244, 42, 80, 24}},
};
// clang-format on

// One step of the reset: its failure is reported where it happens and the others still run.
void run_step(const std::function<void()>& step)
{
    // Only DIVUD_EXCEPTION ends here. Another exception type leaves the reset midway, and accept
    // then neither stores the choices nor closes the dialog.
    try {
        step();
    } catch (const DIVUD_EXCEPTION&) {
    }
}
} // namespace

FACTORY_DEFAULTS_DLG::FACTORY_DEFAULTS_DLG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Factory Default Settings"));
    // The rows must be built first: the Check calls below find their boxes by id and use the
    // result without a null test.
    build_controls(this, factory_rows);
    setFixedSize(336, 128);
    // The hardware settings have their own pages; they are not reset from here.
    Check(id_hardware)->hide();
    Check(id_preferences)->setChecked(g_choices.preferences);
    Check(id_software)->setChecked(g_choices.software);
    Check(id_hardware)->setChecked(g_choices.hardware);
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(this, id_ok))) {
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &FACTORY_DEFAULTS_DLG::accept);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(this, id_cancel)))
        connect(cancel, &QPushButton::clicked, this, &FACTORY_DEFAULTS_DLG::reject);
}

FACTORY_DEFAULTS_DLG::~FACTORY_DEFAULTS_DLG() = default;

QCheckBox* FACTORY_DEFAULTS_DLG::Check(int id) const
{
    // Null both when no item has the id and when the item is not a check box.
    return qobject_cast<QCheckBox*>(dlg_item(const_cast<FACTORY_DEFAULTS_DLG*>(this), id));
}

void FACTORY_DEFAULTS_DLG::accept()
{
    CHOICES choices;
    choices.preferences = Check(id_preferences)->isChecked();
    choices.software = Check(id_software)->isChecked();
    // The hidden box still holds what the constructor gave it, so a value from SetLastChoices
    // survives an OK although the reset does not receive it.
    choices.hardware = Check(id_hardware)->isChecked();
    reset_to_factory_defaults(choices.preferences, choices.software);
    g_choices = choices;
    QDialog::accept();
}

FACTORY_DEFAULTS_DLG::CHOICES FACTORY_DEFAULTS_DLG::LastChoices()
{
    return g_choices;
}

void FACTORY_DEFAULTS_DLG::SetLastChoices(const CHOICES& choices)
{
    g_choices = choices;
}

void reset_to_factory_defaults(bool preferences, bool software)
{
    if (preferences)
        run_step([] { execute_command_undoable(QStringLiteral("@preference = preference")); });
    if (!software)
        return;
    // Each type has its own step: if 7 fails, 6 and 5 are still cleared and the settings default
    // still runs.
    for (const int32_t type : {clear_style, clear_style_presets, clear_shader_presets})
        run_step([type] { call_clear(EXEC_RUN, type, -1); });
    run_step([] { execute_command_undoable(QStringLiteral("@settings = settings")); });
    // Emptied even when a step above failed, but left alone when only the preferences were chosen.
    recent_files_clear();
}

void run_factory_defaults_dialog()
{
    // A hook counts as somebody to answer, so the dialog can be driven unattended.
    if (!questions_reach_a_person() && !g_hooks.run_modal) {
        const QString text = QStringLiteral("The Factory Default Settings dialog was not opened: nobody is there to answer it");
        presenter().ShowStatus(text);
        log_line(text);
        return;
    }
    FACTORY_DEFAULTS_DLG dialog(get_main_frame());
    if (g_hooks.run_modal)
        g_hooks.run_modal(dialog);
    else
        dialog.exec();
}

FACTORY_DEFAULTS_HOOKS& factory_defaults_hooks()
{
    return g_hooks;
}
