// The commands of the channel controller and the menu entries routed to it: each entry
// runs its command as the operator would type it (learned while recording, one undo
// step), or chooses the video standard for the next start.
#include "video/channel_controller.h"
#include "video/channel_commands.h"

#include "core/notification.h"
#include "klang/preference.h"
#include "core/resource_strings.h"
#include "klang/settings.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "shell/doc_template.h"
#include "video/hardware.h"
#include "video/hardware_sheet.h"
#include "video/title_channel_doc.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "video/video_registrations.h"

#include <QAction>
#include <QMenu>

namespace
{
// Undo step titles of the controller's commands.
enum : unsigned {
    // These numbers tie each undoable row of channel_rows to its text in undo_titles, so a new one
    // needs an entry in that table as well as a place in its row.
    title_channel_usage = 4601,
    title_keyer_status = 4602,
    title_keyer_priority = 4603,
    title_keyer_freeze = 4604,
    title_channel_transfer = 4605,
    title_read_next = 4606,
};
const RESOURCE_STRING undo_titles[] = {
    {title_channel_usage, u"channel usage"},   {title_keyer_status, u"keyer status"},
    {title_keyer_priority, u"keyer priority"}, {title_keyer_freeze, u"keyer freeze"},
    {title_channel_transfer, u"channel transfer"}, {title_read_next, u"read next"},
};

// PAL/NTSC and 4:3/16:9 partners of the standard toggles.
int pal_ntsc_partner(int standard, int otherwise)
{
    // The three pairs map both ways, so choosing the same entry twice comes back to the start. A
    // standard outside them gives the caller's fallback: vs_1080i with vs_pal as the fallback
    // gives vs_pal.
    switch (standard) {
    case vs_vga: return vs_palvga;
    case vs_palvga: return vs_vga;
    case vs_ntsc: return vs_pal;
    case vs_pal: return vs_ntsc;
    case vs_ntsc_16x9: return vs_pal_16x9;
    case vs_pal_16x9: return vs_ntsc_16x9;
    default: return otherwise;
    }
}

// Swaps a standard for its partner of the other screen shape. A standard with no pair here comes
// back unchanged, so the toggle then chooses the same standard again.
int aspect_partner(int standard)
{
    switch (standard) {
    case vs_ntsc: return vs_ntsc_16x9;
    case vs_ntsc_16x9: return vs_ntsc;
    case vs_pal: return vs_pal_16x9;
    case vs_pal_16x9: return vs_pal;
    case vs_dpsntsc: return vs_dpsntsc_16x9;
    case vs_dpsntsc_16x9: return vs_dpsntsc;
    case vs_pal572: return vs_pal572_16x9;
    case vs_pal572_16x9: return vs_pal572;
    default: return standard;
    }
}

// The menu entries that choose one high-definition standard each.
struct STANDARD_ITEM {
    int id;
    int standard;
};
// OnCommand and OnUpdateCommand both search this table in their default branch, so one row gives
// an entry its action and its check mark. The ids must differ from those the two switches handle
// by name, since the table is reached last.
constexpr STANDARD_ITEM hidef_items[] = {
    {33233, vs_720p},    {33234, vs_1080i},    {33752, vs_720p59},    {33754, vs_1080i25},  {33755, vs_1080i29},
    {33757, vs_1080p23}, {33758, vs_1080p24},  {33753, vs_1080p23sf}, {33756, vs_1080p24sf}, {33620, vs_1080i23},
    {33621, vs_1080i24}, {33762, vs_1035i},    {33763, vs_1035i29},
};

// Gives the commands a controller they can use without a test of their own. It counts on k_error
// not returning, because the line after it dereferences the pointer.
CHANNEL_CONTROLLER& controller()
{
    CHANNEL_CONTROLLER* controller = get_channel_controller();
    if (!controller)
        k_error("the channel controller is not running");
    return *controller;
}

void cmd_channel(int32_t usage)
{
    controller().SetUsage(usage);
}

void cmd_activate_channel(int32_t) {}

void cmd_keyer(int32_t state)
{
    controller().SetKeyer(state);
}

void cmd_keyer_priority(int32_t over)
{
    controller().SetKeyOver(over);
}

void cmd_keyer_freeze(int32_t state)
{
    controller().SetKeyerFreeze(state);
}

void cmd_transfer(int32_t function)
{
    controller().Transfer(function);
}

// Sets the key display of the current title document, where any non-zero value means on. When
// there is no title to act on, the command ends without an error; only a missing controller raises
// one.
void cmd_show_key_output(int32_t on)
{
    DIVUD_DOC* current = controller().CurrentTitleDocument();
    if (TITLE_CHANNEL_DOC* title = title_channel_doc(current)) {
        title->SetShowKey(on != 0);
        current->SetChangeLevel(3);
    }
}

void cmd_keyer_control(int32_t frame_based)
{
    controller().SetKeyerFrameBased(frame_based);
}

void cmd_set_unshaper(int32_t unshape, int32_t expand_fill)
{
    // The options go straight into the settings, so this command works without a channel
    // controller. Both values are stored as given, and with no settings nothing happens.
    if (SETTINGS* settings = GetSettings()) {
        settings->shaped_video = unshape;
        settings->expand_fill = expand_fill;
    }
}

void cmd_read_next(const QString& name)
{
    controller().ReadNext(name);
}

// Shared adapter for the commands that take one integer: the value is taken from the cell before
// the routine runs, and the cell is released after it.
void glue_one_int(KVAL* cells, void (*routine)(int32_t))
{
    routine(k_int(cells[0]));
    k_free(cells[0]);
}

void glue_channel(KVAL* cells, int) { glue_one_int(cells, cmd_channel); }
void glue_activate_channel(KVAL* cells, int) { glue_one_int(cells, cmd_activate_channel); }
void glue_keyer(KVAL* cells, int) { glue_one_int(cells, cmd_keyer); }
void glue_keyer_priority(KVAL* cells, int) { glue_one_int(cells, cmd_keyer_priority); }
void glue_keyer_freeze(KVAL* cells, int) { glue_one_int(cells, cmd_keyer_freeze); }
void glue_transfer(KVAL* cells, int) { glue_one_int(cells, cmd_transfer); }
void glue_show_key_output(KVAL* cells, int) { glue_one_int(cells, cmd_show_key_output); }
void glue_keyer_control(KVAL* cells, int) { glue_one_int(cells, cmd_keyer_control); }

void glue_set_unshaper(KVAL* cells, int)
{
    cmd_set_unshaper(k_int(cells[0]), k_int(cells[1]));
    k_free(cells[0]);
}

void glue_read_next(KVAL* cells, int)
{
    // An undefined cell becomes a null string instead of going through k_text. The text is held in
    // a QString of its own before the cell is released.
    const QString name = cells[0].type == KT::UNDEF ? QString() : k_text(cells[0]);
    cmd_read_next(name);
    k_free(cells[0]);
}

// The tables are passed on without a count, so CHOICE_LAST has to stay on the final entry. A
// choice added at the end must take the flag over from the one before it.
const CHOICE_TABLE_ENTRY channel_choices[] = {
    {u"a", 0, nullptr, 0},       {u"b", 1, nullptr, 0},     {u"any", 2, nullptr, 0},
    {u"current", 3, nullptr, 0}, {u"other", 4, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY keyer_state_choices[] = {
    {u"off", 0, nullptr, 0},
    {u"on", 1, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY key_over_choices[] = {
    {u"under", 0, nullptr, 0},
    {u"over", 1, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY keyer_freeze_choices[] = {
    {u"thaw", 0, nullptr, 0},
    {u"freeze", 1, nullptr, CHOICE_LAST},
};
// The words stand for the same constants the menu entries pass, so a typed transfer and a chosen
// one reach Transfer with the same value.
const CHOICE_TABLE_ENTRY transfer_choices[] = {
    {u"preview_to_program", transfer_preview_to_program, nullptr, 0},
    {u"swap", transfer_swap, nullptr, 0},
    {u"program_to_preview", transfer_program_to_preview, nullptr, CHOICE_LAST},
};

// Without PAR_CONST_DEFAULT the parameter has no default, and its rows leave that column as {}.
// The two combinations below carry the flag, and their rows fill the column with PARAM_DEFAULT.
constexpr uint32_t REQUIRED_CHOICE = PT_CHOICE;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

// clang-format off
const PARAMETER_TABLE_ENTRY channel_params[] = {
    {u"usage", u"Channel usage", REQUIRED_CHOICE | PAR_LAST, nullptr, usage_choices, nullptr, {}, 0, nullptr, nullptr},
};
// The default 3 is the value of "current" in channel_choices, so the two tables must be changed
// together.
const PARAMETER_TABLE_ENTRY activate_channel_params[] = {
    {u"channel", u"For Kavo graphic windows, which channel", CHOICE | PAR_LAST, nullptr, channel_choices, nullptr,
     PARAM_DEFAULT(3), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY keyer_params[] = {
    {u"state", u"Keyer state", REQUIRED_CHOICE | PAR_LAST, nullptr, keyer_state_choices, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY keyer_priority_params[] = {
    {u"over", u"Key video over graphic", REQUIRED_CHOICE | PAR_LAST, nullptr, key_over_choices, nullptr, {}, 0, nullptr,
     nullptr},
};
const PARAMETER_TABLE_ENTRY keyer_freeze_params[] = {
    {u"state", u"Keyer input state", REQUIRED_CHOICE | PAR_LAST, nullptr, keyer_freeze_choices, nullptr, {}, 0,
     nullptr, nullptr},
};
// A transfer typed without a function takes preview to program, the same direction as the
// menu_transfer entry.
const PARAMETER_TABLE_ENTRY transfer_params[] = {
    {u"function", u"Transfer function", CHOICE | PAR_LAST, nullptr, transfer_choices, nullptr,
     PARAM_DEFAULT(transfer_preview_to_program), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY show_key_output_params[] = {
    {u"on", u"Show key?", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY keyer_control_params[] = {
    {u"frame_based", u"Frame based?", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr,
     nullptr},
};
const PARAMETER_TABLE_ENTRY set_unshaper_params[] = {
    {u"unshape", u"unshaping on?", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"expand_fill", u"expand fill on?", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr,
     nullptr},
};
const PARAMETER_TABLE_ENTRY read_next_params[] = {
    {u"name", u"File name", PT_TEXT | PAR_FILE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(u""), 0, nullptr, nullptr},
};

// Each row joins a command word to its glue routine, its implementation and its parameters. The
// parameter order must match the cell order the glue reads. Rows marked CMD_UNDOABLE carry an undo
// title and the others have 0 there. The table is registered without a count, so the empty row
// must stay last.
COMMAND_TABLE_ENTRY channel_rows[] = {
    {u"channel", u"Specify channel usage", glue_channel, k_implementation(cmd_channel), channel_params,
     CMD_UNDOABLE | CMD_OWN_RESULT, title_channel_usage, 0, 0, 0, nullptr},
    {u"activate_channel", u"Make Video output active on this channel", glue_activate_channel,
     k_implementation(cmd_activate_channel), activate_channel_params, CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"keyer", u"Control Kavo's internal downstream keyer (Pgm A)", glue_keyer, k_implementation(cmd_keyer),
     keyer_params, CMD_UNDOABLE | CMD_OWN_RESULT, title_keyer_status, 0, 0, 0, nullptr},
    {u"keyer_priority", u"Control Kavo's internal downstream keyer (Pgm A)", glue_keyer_priority,
     k_implementation(cmd_keyer_priority), keyer_priority_params, CMD_UNDOABLE | CMD_OWN_RESULT, title_keyer_priority, 0, 0, 0, nullptr},
    {u"keyer_freeze", u"Freeze/Thaw input on Kavo's internal downstream keyer", glue_keyer_freeze,
     k_implementation(cmd_keyer_freeze), keyer_freeze_params, CMD_UNDOABLE | CMD_OWN_RESULT, title_keyer_freeze, 0, 0, 0, nullptr},
    {u"transfer", u"Transfer graphic between Program and Preview", glue_transfer, k_implementation(cmd_transfer),
     transfer_params, CMD_UNDOABLE | CMD_OWN_RESULT, title_channel_transfer, 0, 0, 0, nullptr},
    {u"show_key_output", u"Show key on program output", glue_show_key_output, k_implementation(cmd_show_key_output),
     show_key_output_params, CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"keyer_control", u"Keyer control", glue_keyer_control, k_implementation(cmd_keyer_control),
     keyer_control_params, CMD_SECRET | CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"set_unshaper", u"Set output unshaping and expand_fill options", glue_set_unshaper,
     k_implementation(cmd_set_unshaper), set_unshaper_params, CMD_OWN_RESULT, 0, 0, 0, 0, nullptr},
    {u"read_next", u"Transfer Preview to Program, read next graphic into Preview", glue_read_next,
     k_implementation(cmd_read_next), read_next_params, CMD_UNDOABLE | CMD_OWN_RESULT, title_read_next, 0, 0, 0, nullptr},
    {},
};

// Runs a command as the menu runs it: learned while recording, one undo step.
template <class ROUTINE>
void run_as_command(ROUTINE routine, const K_ARGS& args)
{
    // The result is dropped, so the menu code after a call goes on to its notifications and
    // windows without asking how the command ended.
    call_routine_as_command(EXEC_RUN, routine, args);
}

void post_notification(NOTIFY_CHANNEL& channel, uint16_t message, uintptr_t wparam)
{
    channel.Notify(nullptr, message, wparam, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}
} // namespace

// ---- record stubs ---------------------------------------------------------------------------

int32_t call_channel(uint32_t flags, int32_t usage)
{
    // These stubs differ from run_as_command in that the caller chooses the flags and gets the
    // result back. The arguments must match the routine's parameters in number, order and type.
    return call_routine_as_command(flags, cmd_channel, {K_ARG(usage)});
}

int32_t call_keyer(uint32_t flags, int32_t state)
{
    return call_routine_as_command(flags, cmd_keyer, {K_ARG(state)});
}

int32_t call_keyer_priority(uint32_t flags, int32_t over)
{
    return call_routine_as_command(flags, cmd_keyer_priority, {K_ARG(over)});
}

int32_t call_keyer_freeze(uint32_t flags, int32_t state)
{
    return call_routine_as_command(flags, cmd_keyer_freeze, {K_ARG(state)});
}

int32_t call_transfer(uint32_t flags, int32_t function)
{
    return call_routine_as_command(flags, cmd_transfer, {K_ARG(function)});
}

int32_t call_show_key_output(uint32_t flags, bool on)
{
    // The bool is widened to int32_t so that the argument has the type cmd_show_key_output takes.
    return call_routine_as_command(flags, cmd_show_key_output, {K_ARG(int32_t(on))});
}

int32_t call_read_next(uint32_t flags, const QString& name)
{
    return call_routine_as_command(flags, cmd_read_next, {K_ARG(name)});
}

// ---- menus ----------------------------------------------------------------------------------

namespace
{
// Taken to air from the desk, the title is seen where the operator works: a hidden program
// window comes up (as a command, so a macro being learned gets the line) above the others,
// and the window worked in keeps the keyboard, so that typing never edits what is on air.
void show_program_window()
{
    // A program window that is already shown is left exactly as it is: it is neither moved nor
    // raised.
    if (!get_main_frame() || is_kind_shown(select_program, layout_channel_current))
        return;
    // Taken before the window is shown, because showing it may change which frame is active.
    CHILD_FRAME* worked_in = active_child_frame();
    call_view_show(EXEC_RUN, select_program, 0, layout_channel_current, false, false);
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    CHILD_FRAME* program = channels ? frame_of_document(channels->FindProgramDocument()) : nullptr;
    // The keyboard goes back only if the show moved it away, and not when the operator was already
    // working in the program's own frame.
    if (worked_in && worked_in != program && active_child_frame() != worked_in)
        worked_in->ActivateFrame();
    if (!program)
        return;
    // What goes to air is shown beside the preview it came from, not over it.
    if (DIVUD_DOC* preview = channels->FindPreviewDocument())
        place_beside_window(program, frame_of_document(preview));
    // Raised last, so that neither reactivating the other window nor the placing beside the
    // preview leaves it covered.
    program->raise();
}
} // namespace

// Returns true for every id it knows, even when the operator cancelled or there was nothing to do;
// false means that the id belongs to someone else.
bool CHANNEL_CONTROLLER::OnCommand(int id)
{
    switch (id) {
    case menu_single_program: {
        // The question comes before the command, while the second program's changes can still be
        // saved. If SaveModified returns false, the usage stays as it was and no notification is
        // posted.
        if (DIVUD_DOC* program_b = m_program_b; program_b && program_b->IsModified()) {
            // Asked as a closing window asks: prompt_if_closing, and only where a person can answer.
            if (ask_to_save_on_close() && !program_b->SaveModified())
                return true;
            // Reached after a save, after the operator declined one, or where nobody can be asked.
            // Clearing the flag means the document no longer counts as modified when the command
            // runs.
            program_b->SetModifiedFlag(false);
        }
        run_as_command(cmd_channel, {K_ARG(int32_t(usage_program_preview))});
        // The usage is read again after the command, so listeners get the one now in force rather
        // than the one asked for.
        post_notification(channel_notifier(), notify_channel_usage, uintptr_t(get_channel_usage()));
        return true;
    }
    case menu_disable_second_channel:
        run_as_command(cmd_channel, {K_ARG(int32_t(usage_single_channel))});
        post_notification(channel_notifier(), notify_channel_usage, usage_single_channel);
        return true;
    case menu_transfer:
        run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_preview_to_program))});
        show_program_window();
        return true;
    case menu_swap:
        run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_swap))});
        // This notification belongs to the menu entry: cmd_transfer itself only calls Transfer.
        post_notification(channel_notifier(), notify_channels_swapped, 0);
        show_program_window();
        return true;
    // This direction changes the preview and not what is on air, so the program window is not
    // brought up.
    case menu_copy_program: run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_program_to_preview))}); return true;
    case menu_read_next: {
        DOC_TEMPLATE* doc_template = read_next_template();
        // The file is found before the command runs and is passed to it by name. If none is found,
        // the operator is told and no transfer takes place.
        const QString next = doc_template ? doc_template->SeekFileList() : QString();
        if (next.isEmpty()) {
            QString folder = doc_template ? doc_template->GetFolder() : QString();
            // Trailing separators of either kind are cut for the message, so "titles//" reads
            // "titles". The size test keeps a lone "/" whole and stops the loop on an empty
            // folder.
            while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
                folder.chop(1);
            presenter().MessageBox(QStringLiteral("%1 has no files that support 'Read Next'.").arg(folder),
                                   MB_BUTTONS_OK, MB_ICON_INFORMATION);
            return true;
        }
        run_as_command(cmd_read_next, {K_ARG(next)});
        show_program_window();
        return true;
    }
    case menu_keyer_off: run_as_command(cmd_keyer, {K_ARG(int32_t(0))}); return true;
    case menu_keyer_on: run_as_command(cmd_keyer, {K_ARG(int32_t(1))}); return true;
    // One entry serves both ways: it sends the opposite of the present priority, 0 when the key is
    // over and 1 when it is not.
    case menu_key_priority: run_as_command(cmd_keyer_priority, {K_ARG(int32_t(m_key_over ? 0 : 1))}); return true;
    case menu_keyer_freeze: run_as_command(cmd_keyer_freeze, {K_ARG(int32_t(1))}); return true;
    case menu_keyer_thaw: run_as_command(cmd_keyer_freeze, {K_ARG(int32_t(0))}); return true;
    // The routing ids are accepted with no action here; their use is in OnUpdateCommand, where
    // they prune the menu.
    case menu_keyer_routing:
    case menu_keyer_routing_b: return true;
    case menu_show_key: {
        TITLE_CHANNEL_DOC* current = title_channel_doc(CurrentTitleDocument());
        // With no current title the key counts as not shown, so the command is sent with 1 and
        // then finds no document to change.
        run_as_command(cmd_show_key_output, {K_ARG(int32_t(current && current->GetShowKey() ? 0 : 1))});
        return true;
    }
    case menu_hardware_sheet:
        // An installed hook runs in place of the sheet, not in addition to it.
        if (channel_controller_hooks().hardware_sheet)
            channel_controller_hooks().hardware_sheet();
        else
            run_hardware_sheet();
        return true;
    // This entry and the next toggle the same pairs and differ only in the fallback. With vs_ntsc
    // chosen, both give vs_pal; with vs_1080i chosen, this one gives vs_pal and the next vs_ntsc.
    // They start from the chosen standard, so a second choice before the restart builds on the
    // first.
    case menu_standard_pal_ntsc: SetVideoStandard(pal_ntsc_partner(ChosenStandard(), vs_pal), true); return true;
    case menu_standard_ntsc_pal: SetVideoStandard(pal_ntsc_partner(ChosenStandard(), vs_ntsc), true); return true;
    case menu_standard_aspect: SetVideoStandard(aspect_partner(ChosenStandard()), true); return true;
    default:
        for (const STANDARD_ITEM& item : hidef_items)
            if (item.id == id) {
                SetVideoStandard(item.standard, true);
                return true;
            }
        return false;
    }
}

// Fills in how one entry is to look and returns false for ids it does not know. The menu may be
// null, in which case only the state is worked out and nothing is pruned.
bool CHANNEL_CONTROLLER::OnUpdateCommand(int id, CHANNEL_MENU_STATE& state, QMenu* menu)
{
    const bool online = !is_video_offline();
    const int usage = get_channel_usage();
    const int standard = ChosenStandard();
    // Reset before the switch, so each case sets only what differs from the defaults and nothing
    // is left over from the entry asked about before.
    state = CHANNEL_MENU_STATE{};
    switch (id) {
    // The two usage entries show which usage is in force by their check mark, but are always
    // reported as disabled.
    case menu_single_program:
        state.checked = usage == usage_program_preview;
        state.enabled = false;
        return true;
    case menu_disable_second_channel:
        state.checked = usage == usage_single_channel;
        state.enabled = false;
        return true;
    case menu_keyer_off:
        state.checked = m_keyer == 0;
        state.enabled = online;
        // Pruning hangs on the update of certain entries, so it can run many times on one menu.
        // That does no harm, because a menu already pruned has nothing more to lose.
        if (menu)
            PruneChannelMenu(menu);
        return true;
    case menu_keyer_on:
        state.checked = m_keyer != 0;
        state.enabled = online;
        return true;
    case menu_key_priority:
        state.checked = m_key_over == 1;
        state.enabled = online;
        return true;
    case menu_keyer_routing:
    case menu_keyer_routing_b:
        if (menu)
            PruneChannelMenu(menu);
        return true;
    case menu_show_key: {
        TITLE_CHANNEL_DOC* current = title_channel_doc(CurrentTitleDocument());
        state.checked = current && current->GetShowKey();
        return true;
    }
    case menu_standard_pal_ntsc: state.checked = video_standard_family(standard) == family_pal; return true;
    case menu_standard_ntsc_pal: state.checked = video_standard_family(standard) == family_ntsc; return true;
    case menu_standard_aspect:
        // The aspect comes from a temporary raster of the chosen standard, which can differ from
        // the one now running.
        state.checked = VIDEO_RASTER(standard).aspect == aspect_16x9;
        // High-definition standards have no partner in aspect_partner, so the toggle is disabled
        // for them.
        state.enabled = video_standard_family(standard) != family_hd;
        return true;
    case menu_transfer:
    case menu_swap:
    case menu_copy_program:
    case menu_read_next:
    case menu_keyer_freeze:
    case menu_keyer_thaw:
    case menu_hardware_sheet: return true;
    default:
        for (const STANDARD_ITEM& item : hidef_items)
            if (item.id == id) {
                state.checked = standard == item.standard;
                return true;
            }
        return false;
    }
}

// Removes the entries that make no sense with one output, then tidies the separators that this
// leaves behind. Removed actions are deleted, so a caller must not keep pointers to them, and
// nothing here puts them back if a second output appears later.
void CHANNEL_CONTROLLER::PruneChannelMenu(QMenu* menu)
{
    if (!menu)
        return;
    HARDWARE* settings = peek_hardware();
    TV_PLATFORM* platform = get_platform();
    // With one output there is no second channel to route.
    if (!settings || settings->outputs < 2 || !TV_PLATFORM::IsActive(platform)) {
        // QMenu::actions returns the list by value, so removing entries while walking it is sound.
        // An action without data reads as id 0, which must therefore not be one of the ids tested
        // here.
        for (QAction* action : menu->actions()) {
            const int id = action->data().toInt();
            if (id == menu_single_program || id == menu_disable_second_channel || id == menu_pair_of_programs) {
                menu->removeAction(action);
                // In Qt removeAction only detaches the action from the menu, so it has to be
                // deleted separately.
                delete action;
            }
        }
    }
    // No separator at either end, nor two in a row.
    bool previous_separator = true;
    QAction* last = nullptr;
    for (QAction* action : menu->actions()) {
        // The flag starts true, so a leading separator is dropped like the second of a pair. For
        // example, separator, A, separator, separator, B, separator becomes A, separator, B,
        // separator here, and the step after the loop takes the last one.
        if (action->isSeparator() && previous_separator) {
            menu->removeAction(action);
            delete action;
            continue;
        }
        previous_separator = action->isSeparator();
        last = action;
    }
    // Pairs are already gone, so at most one separator can be left at the end. In a menu of
    // nothing but separators the loop removes them all and last stays null.
    if (last && last->isSeparator()) {
        menu->removeAction(last);
        delete last;
    }
}

void register_channel_commands()
{
    // The titles are registered with an explicit count, unlike the command rows, which end at
    // their empty row.
    register_resource_strings(undo_titles, std::size(undo_titles));
    // clang-format on
    register_command_rows(CT_FILES_WINDOWS, channel_rows);
}
