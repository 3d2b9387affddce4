// CHANNEL_CONTROLLER: the slots of the preview and program title documents, the channel
// usage, the keyer state, the transfers between preview and program, the commands that
// drive them and the menu entries routed to the controller.
#include "video/channel_controller.h"

#include "core/errors.h"
#include "core/notification.h"
#include "core/preference.h"
#include "core/resource_strings.h"
#include "core/settings.h"
#include "core/settings_registry.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/command_text.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "shell/checkpoint_items.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/vellastro_app.h"
#include "video/hardware.h"
#include "video/title_channel_doc.h"
#include "video/tv_platform.h"
#include "video/video_standards.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <algorithm>
#include <utility>

TITLE_CHANNEL_DOC::~TITLE_CHANNEL_DOC() = default;

TITLE_CHANNEL_DOC* title_channel_doc(DIVUD_DOC* document)
{
    if (!document || document->GetKind() != DIVUD_DOC::kind_graphic)
        return nullptr;
    return dynamic_cast<TITLE_CHANNEL_DOC*>(document);
}

namespace
{
CHANNEL_CONTROLLER* g_controller = nullptr;
CHANNEL_CONTROLLER_HOOKS g_hooks;

// Undo step titles of the controller's commands.
enum : unsigned {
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
const bool titles_registered = (register_resource_strings(undo_titles, std::size(undo_titles)), true);

enum TRANSFER_FUNCTION : int { transfer_preview_to_program = 1, transfer_swap = 2, transfer_program_to_preview = 3 };

// ---- windows ----------------------------------------------------------------------------

// The frame of a document's view, or null.
QMdiSubWindow* frame_of(const DIVUD_DOC* document)
{
    DOC_VIEW* view = document ? document->GetView() : nullptr;
    return view ? child_frame_of(view) : nullptr;
}

// Where a frame stands, as a window placement records it.
struct FRAME_PLACEMENT {
    QRect normal;
    bool hidden = false;
    bool minimized = false;
    bool maximized = false;
};

FRAME_PLACEMENT read_placement(QMdiSubWindow* frame)
{
    FRAME_PLACEMENT placement;
    placement.hidden = frame->isHidden();
    placement.minimized = frame->isMinimized();
    placement.maximized = frame->isMaximized();
    if (!placement.minimized && !placement.maximized) {
        placement.normal = frame->geometry();
        return placement;
    }
    // The restored size of a minimised or maximised frame is the frame's own: read it by
    // restoring for a moment.
    QWidget* area = frame->parentWidget();
    if (area)
        area->setUpdatesEnabled(false);
    frame->showNormal();
    placement.normal = frame->geometry();
    if (placement.minimized)
        frame->showMinimized();
    else
        frame->showMaximized();
    if (placement.hidden)
        frame->hide();
    if (area)
        area->setUpdatesEnabled(true);
    return placement;
}

// Hidden or minimised: hidden first, the placement set, minimised, and hidden again.
void place_frame(QMdiSubWindow* frame, const FRAME_PLACEMENT& placement)
{
    const bool out_of_sight = placement.hidden || placement.minimized;
    if (out_of_sight)
        frame->hide();
    if (frame->isMinimized() || frame->isMaximized())
        frame->showNormal();
    frame->setGeometry(placement.normal);
    if (placement.maximized)
        frame->showMaximized();
    else if (out_of_sight)
        frame->showMinimized();
    else
        frame->show();
    if (placement.hidden)
        frame->hide();
}

QMdiArea* main_mdi_area()
{
    MAIN_FRAME* frame = get_main_frame();
    return frame ? frame->MdiArea() : nullptr;
}

// The active child frame, even while the main window itself is not active.
QMdiSubWindow* current_frame()
{
    QMdiArea* area = main_mdi_area();
    return area ? area->currentSubWindow() : nullptr;
}

void activate_frame(QMdiSubWindow* frame)
{
    if (!frame)
        return;
    // A disabled frame is enabled for the moment it takes the activation.
    const bool was_disabled = !frame->isEnabled();
    if (was_disabled)
        frame->setEnabled(true);
    if (QMdiArea* area = frame->mdiArea())
        area->setActiveSubWindow(frame);
    if (was_disabled)
        frame->setEnabled(false);
}

void show_frame(DIVUD_DOC* document)
{
    if (QMdiSubWindow* frame = frame_of(document))
        frame->show();
}

// ---- the rest of the program ---------------------------------------------------------------

bool title_documents_exist()
{
    const SERIAL_CLASS* record = serial_class_find("KGEN_DOC");
    return record && record->IsDerivedFrom(SERIAL_CLASS_OF(DIVUD_DOC));
}

void post_notification(NOTIFY_CHANNEL& channel, uint16_t message, uintptr_t wparam)
{
    channel.Notify(nullptr, message, wparam, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

HARDWARE* hardware()
{
    return get_hardware();
}

bool hardware_is_hidef()
{
    HARDWARE* settings = peek_hardware();
    return settings && settings->IsHiDef();
}

// The template whose file list read-next steps through: the kind of the last file opened
// into a graphic or automation document, graphics at first.
DOC_TEMPLATE* read_next_template()
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    const int kind = manager->GetLastOpenedKind();
    DOC_TEMPLATE* found = kind > 0 ? manager->GetTemplate(kind) : nullptr;
    return found ? found : manager->GetTemplate(kind_graphic);
}

bool valid_usage(int usage)
{
    return usage >= usage_offline && usage <= usage_dual_program;
}

// PAL/NTSC and 4:3/16:9 partners of the standard toggles.
int pal_ntsc_partner(int standard, int otherwise)
{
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
constexpr STANDARD_ITEM hidef_items[] = {
    {33233, vs_720p},    {33234, vs_1080i},    {33752, vs_720p59},    {33754, vs_1080i25},  {33755, vs_1080i29},
    {33757, vs_1080p23}, {33758, vs_1080p24},  {33753, vs_1080p23sf}, {33756, vs_1080p24sf}, {33620, vs_1080i23},
    {33621, vs_1080i24}, {33762, vs_1035i},    {33763, vs_1035i29},
};

// ---- the commands ----------------------------------------------------------------------------

CHANNEL_CONTROLLER& controller()
{
    if (!g_controller)
        k_error("the channel controller is not running");
    return *g_controller;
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
    if (SETTINGS* settings = GetSettings()) {
        settings->shaped_video = unshape;
        settings->expand_fill = expand_fill;
    }
}

void cmd_read_next(const QString& name)
{
    controller().ReadNext(name);
}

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
    const QString name = cells[0].type == KT::UNDEF ? QString() : k_text(cells[0]);
    cmd_read_next(name);
    k_free(cells[0]);
}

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
const CHOICE_TABLE_ENTRY transfer_choices[] = {
    {u"preview_to_program", transfer_preview_to_program, nullptr, 0},
    {u"swap", transfer_swap, nullptr, 0},
    {u"program_to_preview", transfer_program_to_preview, nullptr, CHOICE_LAST},
};

constexpr uint32_t REQUIRED_CHOICE = PT_CHOICE;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

// clang-format off
const PARAMETER_TABLE_ENTRY channel_params[] = {
    {u"usage", u"Channel usage", REQUIRED_CHOICE | PAR_LAST, nullptr, usage_choices, nullptr, {}, 0, nullptr, nullptr},
};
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

COMMAND_TABLE_ENTRY channel_rows[] = {
    {u"channel", u"Specify channel usage", glue_channel, k_implementation(cmd_channel), channel_params,
     CMD_UNDOABLE, title_channel_usage, 0, 0, 0, nullptr},
    {u"activate_channel", u"Make Video output active on this channel", glue_activate_channel,
     k_implementation(cmd_activate_channel), activate_channel_params, 0, 0, 0, 0, 0, nullptr},
    {u"keyer", u"Control Kavo's internal downstream keyer (Pgm A)", glue_keyer, k_implementation(cmd_keyer),
     keyer_params, CMD_UNDOABLE, title_keyer_status, 0, 0, 0, nullptr},
    {u"keyer_priority", u"Control Kavo's internal downstream keyer (Pgm A)", glue_keyer_priority,
     k_implementation(cmd_keyer_priority), keyer_priority_params, CMD_UNDOABLE, title_keyer_priority, 0, 0, 0, nullptr},
    {u"keyer_freeze", u"Freeze/Thaw input on Kavo's internal downstream keyer", glue_keyer_freeze,
     k_implementation(cmd_keyer_freeze), keyer_freeze_params, CMD_UNDOABLE, title_keyer_freeze, 0, 0, 0, nullptr},
    {u"transfer", u"Transfer graphic between Program and Preview", glue_transfer, k_implementation(cmd_transfer),
     transfer_params, CMD_UNDOABLE, title_channel_transfer, 0, 0, 0, nullptr},
    {u"show_key_output", u"Show key on program output", glue_show_key_output, k_implementation(cmd_show_key_output),
     show_key_output_params, 0, 0, 0, 0, 0, nullptr},
    {u"keyer_control", u"Keyer control", glue_keyer_control, k_implementation(cmd_keyer_control),
     keyer_control_params, CMD_SECRET, 0, 0, 0, 0, nullptr},
    {u"set_unshaper", u"Set output unshaping and expand_fill options", glue_set_unshaper,
     k_implementation(cmd_set_unshaper), set_unshaper_params, 0, 0, 0, 0, 0, nullptr},
    {u"read_next", u"Transfer Preview to Program, read next graphic into Preview", glue_read_next,
     k_implementation(cmd_read_next), read_next_params, CMD_UNDOABLE, title_read_next, 0, 0, 0, nullptr},
    {},
};
// clang-format on
const bool channel_rows_registered = (register_command_rows(CT_HARDWARE, channel_rows), true);

// Runs a command as the menu runs it: learned while recording, one undo step.
template <class ROUTINE>
void run_as_command(ROUTINE routine, const K_ARGS& args)
{
    call_routine_as_command(EXEC_RUN, routine, args);
}
} // namespace

// ---- hooks and the one controller -----------------------------------------------------------

void set_channel_controller_hooks(const CHANNEL_CONTROLLER_HOOKS& hooks)
{
    g_hooks = hooks;
}

const CHANNEL_CONTROLLER_HOOKS& channel_controller_hooks()
{
    return g_hooks;
}

CHANNEL_CONTROLLER* get_channel_controller()
{
    return g_controller;
}

void set_channel_controller(CHANNEL_CONTROLLER* controller)
{
    g_controller = controller;
}

int get_channel_usage()
{
    return settings_channel_usage();
}

bool is_video_offline()
{
    return get_channel_usage() == usage_offline;
}

// ---- construction ----------------------------------------------------------------------------

CHANNEL_CONTROLLER::CHANNEL_CONTROLLER() = default;

CHANNEL_CONTROLLER::~CHANNEL_CONTROLLER()
{
    if (m_keyer) {
        // Only the stored state: the windows may be gone already.
        m_keyer = 0;
        if (SETTINGS* settings = GetSettings())
            settings->keying = 0;
    }
    if (g_controller == this)
        g_controller = nullptr;
}

bool CHANNEL_CONTROLLER::Closing() const
{
    if (g_hooks.closing)
        return g_hooks.closing();
    DIVUD_APP* app = get_divud_app();
    return app && app->IsClosing();
}

DIVUD_DOC* CHANNEL_CONTROLLER::CurrentTitleDocument() const
{
    if (g_hooks.current_title_document)
        return g_hooks.current_title_document();
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    return graphics ? graphics->PeekCurrentDocument() : nullptr;
}

int CHANNEL_CONTROLLER::CurrentLetter() const
{
    const DIVUD_DOC* current = CurrentTitleDocument();
    if (!current)
        return letter_any;
    return current->GetChannel() == letter_a ? letter_a : letter_b;
}

// ---- usage and slots --------------------------------------------------------------------------

void CHANNEL_CONTROLLER::SetUsage(int usage)
{
    if (!valid_usage(usage))
        return;
    const int old = get_channel_usage();
    if (usage == usage_online) {
        if (old != usage_offline)
            return;
        usage = usage_program_preview;
    }
    if (SETTINGS* settings = GetSettings()) {
        if (hardware_is_hidef())
            settings->hidef_usage = usage;
        else
            settings->usage = usage;
    }
    ReattachAll();
    if (old == usage_ab_windows && usage != usage_ab_windows)
        MoveBDocumentsToA();
    if (g_hooks.layouts_changed)
        g_hooks.layouts_changed();
}

void CHANNEL_CONTROLLER::MoveBDocumentsToA()
{
    std::vector<DIVUD_DOC*> moving;
    DOC_ITERATOR graphics(kind_graphic, 0, channel_b, false);
    graphics.Start();
    while (DIVUD_DOC* document = graphics.Next())
        if (document->GetChannel() != letter_a)
            moving.push_back(document);
    std::sort(moving.begin(), moving.end(),
              [](const DIVUD_DOC* a, const DIVUD_DOC* b) { return a->GetNumber() < b->GetNumber(); });
    for (DIVUD_DOC* document : moving) {
        int highest = 0;
        DOC_ITERATOR a_documents(kind_graphic, 0, channel_a, false);
        a_documents.Start();
        while (DIVUD_DOC* other = a_documents.Next())
            if (other->GetChannel() == letter_a)
                highest = std::max(highest, other->GetNumber());
        document->SetChannelIndex(letter_a);
        document->SetChannel(highest + 1);
        document->UpdateTitle();
    }
}

void CHANNEL_CONTROLLER::ReattachAll()
{
    if (Closing())
        return;
    if (DIVUD_DOC* program = GetOrCreateDocument(DIVUD_DOC::display_program, letter_a))
        AttachDocument(program);
    if (DIVUD_DOC* preview = GetOrCreateDocument(DIVUD_DOC::display_preview, letter_a))
        AttachDocument(preview);
}

int CHANNEL_CONTROLLER::AttachDocument(DIVUD_DOC* document)
{
    if (!document || Closing() || document->GetNumber() < 1)
        return 0;
    if (get_channel_usage() == usage_dual_program)
        SetUsage(usage_program_preview);
    const int usage = get_channel_usage();

    // The role comes from the number (1 program, 2 and above preview), which is what the
    // display kind of a document with a view says; a document still without its view
    // takes the role its number gives it.
    const bool program = document->GetNumber() <= 1;
    const bool letter_is_a = document->GetChannel() == letter_a;
    DIVUD_DOC** slot = nullptr;
    VIDEO_CHANNEL* output = nullptr;
    if (letter_is_a && program) {
        slot = &m_program_a;
        output = GetOutputChannel(1);
    } else if (letter_is_a) {
        slot = &m_preview_a;
        output = usage == usage_program_preview ? GetOutputChannel(2) : nullptr;
    } else {
        slot = program ? &m_program_b : &m_preview_b;
    }
    // A document holds one role: it leaves any other slot it was in.
    for (DIVUD_DOC** other : {&m_preview_a, &m_program_a, &m_preview_b, &m_program_b})
        if (other != slot && *other == document)
            *other = nullptr;
    DIVUD_DOC* replaced = std::exchange(*slot, document);
    if (replaced && replaced != document)
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(replaced))
            title->ConnectOutput(nullptr, nullptr);

    TITLE_CHANNEL_DOC* title = title_channel_doc(document);
    TV_PLATFORM* platform = is_video_offline() ? nullptr : get_platform();
    const int result = title ? title->ConnectOutput(platform, output) : 0;
    if (output)
        output->SetAttached(result);
    return result;
}

DIVUD_DOC* CHANNEL_CONTROLLER::GetSlotDocument(int kind, int letter) const
{
    if (kind == DIVUD_DOC::display_render)
        return g_hooks.plugin_document ? g_hooks.plugin_document() : nullptr;
    const bool program = kind == DIVUD_DOC::display_program;
    DIVUD_DOC* a = program ? m_program_a : m_preview_a;
    DIVUD_DOC* b = program ? m_program_b : m_preview_b;
    if (letter == letter_a)
        return a;
    if (letter == letter_b)
        return b;
    // Any letter (no current title document): the A slot, else the B slot. Matching no
    // slot would make a new program window on every call.
    if (letter == letter_any)
        return a ? a : b;
    return nullptr;
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindPreviewWindow(int letter) const
{
    QMdiArea* area = main_mdi_area();
    if (!area)
        return nullptr;
    const QList<QMdiSubWindow*> stacked = area->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stacked.crbegin(); it != stacked.crend(); ++it) {
        auto* frame = qobject_cast<MDI_CHILD_WINDOW*>(*it);
        auto* document = frame ? dynamic_cast<DIVUD_DOC*>(frame->GetDocument()) : nullptr;
        if (!document || !title_channel_doc(document) || document->GetDisplayKind() != DIVUD_DOC::display_preview)
            continue;
        const int document_letter = document->GetChannel() == letter_a ? letter_a : letter_b;
        if (letter == letter_any || letter == document_letter)
            return document;
    }
    return nullptr;
}

DIVUD_DOC* CHANNEL_CONTROLLER::GetOrCreateDocument(int kind, int letter)
{
    if (DIVUD_DOC* document = FindDocument(kind, letter))
        return document;
    if (Closing())
        return nullptr;
    // Not activated; a program takes number 1 and the documents after it move up.
    const int channel = letter == letter_b ? letter_b : letter_a;
    const int position = kind == DIVUD_DOC::display_program ? 1 : 0;
    DIVUD_DOC* made = nullptr;
    if (g_hooks.create_title_document) {
        made = g_hooks.create_title_document(channel, position);
    } else if (title_documents_exist()) {
        made = new_document_of_kind(kind_graphic, position, channel, false);
        show_frame(made);
    }
    if (!made)
        return nullptr;
    AttachDocument(made);
    return made;
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindDocument(int kind, int letter)
{
    if (DIVUD_DOC* document = GetSlotDocument(kind, letter))
        return document;
    if (kind == DIVUD_DOC::display_program || kind == DIVUD_DOC::display_render)
        return nullptr;
    DIVUD_DOC* found = FindPreviewWindow(letter);
    if (found)
        AttachDocument(found);
    return found;
}

DIVUD_DOC* CHANNEL_CONTROLLER::GetPreviewDocument()
{
    return GetOrCreateDocument(DIVUD_DOC::display_preview, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::GetProgramDocument()
{
    return GetOrCreateDocument(DIVUD_DOC::display_program, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindPreviewDocument()
{
    return FindDocument(DIVUD_DOC::display_preview, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindProgramDocument()
{
    return FindDocument(DIVUD_DOC::display_program, CurrentLetter());
}

void CHANNEL_CONTROLLER::ForgetDocument(const DIVUD_DOC* document)
{
    if (!document)
        return;
    for (DIVUD_DOC** slot : {&m_preview_a, &m_program_a, &m_preview_b, &m_program_b})
        if (*slot == document)
            *slot = nullptr;
}

bool CHANNEL_CONTROLLER::CanCloseDocument(const DIVUD_DOC* document) const
{
    auto* title = const_cast<DIVUD_DOC*>(document);
    return !(title_channel_doc(title) && document->GetDisplayKind() == DIVUD_DOC::display_preview);
}

VIDEO_CHANNEL* CHANNEL_CONTROLLER::GetOutputChannel(int which) const
{
    TV_PLATFORM* platform = get_platform();
    if (!platform || is_video_offline())
        return nullptr;
    if (which == 1)
        return platform->GetOutputChannel();
    if (which == 2) {
        HARDWARE* settings = peek_hardware();
        return settings && settings->outputs > 1 ? platform->GetSecondOutputChannel() : nullptr;
    }
    return nullptr;
}

QString CHANNEL_CONTROLLER::GetChannelLabel(const DIVUD_DOC* document) const
{
    if (!document)
        return QString();
    int kind = document->GetDisplayKind();
    if (document->GetNumber() >= 2)
        kind = DIVUD_DOC::kind_graphic;
    const bool a = document->GetChannel() == letter_a;
    const int usage = get_channel_usage();
    switch (kind) {
    case DIVUD_DOC::display_program:
        if (!a)
            return QStringLiteral("Program B");
        return usage == usage_ab_windows || usage == usage_dual_program ? QStringLiteral("Program A")
                                                                         : QStringLiteral("Program");
    case DIVUD_DOC::kind_graphic:
        if (!a)
            return QStringLiteral("Graphic B");
        return usage == usage_ab_windows ? QStringLiteral("Graphic A") : QStringLiteral("Graphic");
    case DIVUD_DOC::display_render: return QStringLiteral("Render");
    default: return QString();
    }
}

// ---- moving graphics -------------------------------------------------------------------------

void CHANNEL_CONTROLLER::Transfer(int function)
{
    if (g_hooks.resume_waiting_sequence && g_hooks.resume_waiting_sequence() != 0)
        return;
    GetPreviewDocument();
    switch (function) {
    case transfer_preview_to_program: CopyPreviewToProgram(); break;
    case transfer_swap: SwapPreviewProgram(); break;
    case transfer_program_to_preview: CopyProgramToPreview(); return;
    default: return;
    }
    // The program's associated clips play with it, unless a sequence is in charge.
    TITLE_CHANNEL_DOC* program = title_channel_doc(GetProgramDocument());
    if (!program)
        return;
    const bool playing = g_hooks.playing_document ? g_hooks.playing_document() != nullptr
                                                  : idle_loop().PlayingDocument() != nullptr;
    if (playing || !program->GetAssociatedClip().isEmpty())
        return;
    const QString external = program->GetAssociatedExtClip();
    if (!external.isEmpty() && g_hooks.play_external_clip)
        g_hooks.play_external_clip(external);
}

void CHANNEL_CONTROLLER::CopyPreviewToProgram()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    DIVUD_DOC* program = GetProgramDocument();
    TITLE_CHANNEL_DOC* from = title_channel_doc(preview);
    TITLE_CHANNEL_DOC* to = title_channel_doc(program);
    if (!from || !to || from == to)
        return;
    to->CopyFrom(*from);
    to->SelectAll(0);
    ReattachAll();
}

void CHANNEL_CONTROLLER::CopyProgramToPreview()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    DIVUD_DOC* program = GetProgramDocument();
    TITLE_CHANNEL_DOC* from = title_channel_doc(program);
    TITLE_CHANNEL_DOC* to = title_channel_doc(preview);
    if (!from || !to || from == to)
        return;
    to->CopyFrom(*from);
    to->SelectAll(0);
    ReattachAll();
}

void CHANNEL_CONTROLLER::SwapPreviewProgram()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    DIVUD_DOC* program = GetProgramDocument();
    if (!preview || !program || preview == program)
        return;
    TITLE_CHANNEL_DOC* preview_title = title_channel_doc(preview);
    TITLE_CHANNEL_DOC* program_title = title_channel_doc(program);

    // Both up to date before they change places.
    for (TITLE_CHANNEL_DOC* title : {preview_title, program_title}) {
        if (!title)
            continue;
        if (is_video_offline())
            title->RenderPendingNow();
        else
            title->RenderToCompletion();
    }
    for (TITLE_CHANNEL_DOC* title : {program_title, preview_title})
        if (title)
            title->SelectAll(0);
    if (preview_title && program_title)
        program_title->ExchangeOutputs(*preview_title);

    QMdiSubWindow* active = current_frame();
    const bool program_was_current = CurrentTitleDocument() == program;

    DOC_MANAGER* manager = get_doc_manager();
    if (DIVUD_DOC* active_document = manager ? manager->GetDocument(select_last_active, create_never) : nullptr)
        record_active_doc_checkpoint(active_document);
    record_swap_checkpoint();

    QMdiSubWindow* preview_frame = frame_of(preview);
    QMdiSubWindow* program_frame = frame_of(program);
    FRAME_PLACEMENT preview_place;
    FRAME_PLACEMENT program_place;
    if (preview_frame)
        preview_place = read_placement(preview_frame);
    if (program_frame)
        program_place = read_placement(program_frame);

    const int preview_number = preview->GetNumber();
    preview->SetChannel(program->GetNumber());
    program->SetChannel(preview_number);
    if (preview->GetChannel() == letter_a)
        std::swap(m_preview_a, m_program_a);
    else
        std::swap(m_preview_b, m_program_b);

    if (preview_frame && program_frame) {
        // A minimised preview frame goes first, so the frame coming up takes its place
        // after it.
        if (preview_place.minimized && !program_place.minimized) {
            place_frame(preview_frame, program_place);
            place_frame(program_frame, preview_place);
        } else {
            place_frame(program_frame, preview_place);
            place_frame(preview_frame, program_place);
        }
    }
    program->UpdateTitle();
    preview->UpdateTitle();

    // The role that was current stays current.
    if (manager)
        manager->SetActiveDocument(program_was_current ? preview : program, false);
    if (active && active == preview_frame)
        activate_frame(program_frame);
    else if (active && active == program_frame)
        activate_frame(preview_frame);

    DIVUD_DOC* playing = g_hooks.playing_document ? g_hooks.playing_document() : idle_loop().PlayingDocument();
    if (QMdiSubWindow* playing_frame = frame_of(playing); playing_frame && playing_frame->isVisible()) {
        playing_frame->raise();
        if (playing->GetKind() == kind_sequence)
            activate_frame(playing_frame);
    }

    AttachDocument(preview);
    AttachDocument(program);
    post_notification(motion_notifier(), notify_motion_swap, 0);
}

void CHANNEL_CONTROLLER::ReadNext(const QString& name)
{
    SwapPreviewProgram();
    DIVUD_DOC* program = FindProgramDocument();
    if (QMdiSubWindow* frame = frame_of(program); frame && frame->isVisible())
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(program))
            title->RepaintNow();
    QString path = name;
    if (path.isEmpty())
        if (DOC_TEMPLATE* doc_template = read_next_template())
            path = doc_template->SeekFileList();
    DIVUD_DOC* preview = FindPreviewDocument();
    if (QMdiSubWindow* frame = frame_of(preview)) {
        activate_frame(frame);
        AttachDocument(preview);
    }
    if (preview)
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->SetActiveDocument(preview, false);
    if (path.isEmpty())
        return;
    if (g_hooks.open_file)
        g_hooks.open_file(path);
    else if (DIVUD_APP* app = get_divud_app())
        app->OpenFile(path, 0, nullptr, 0, 0, 0, 0, 0);
}

void CHANNEL_CONTROLLER::ShowProgramDrawBuffer()
{
    DIVUD_DOC* program = FindProgramDocument();
    if (TITLE_CHANNEL_DOC* title = title_channel_doc(program); title && program->GetView())
        title->ShowDrawGraphic();
}

// ---- keyer ----------------------------------------------------------------------------------

void CHANNEL_CONTROLLER::SetKeyer(int state)
{
    m_keyer = state;
    if (SETTINGS* settings = GetSettings())
        settings->keying = state;
    ReattachAll();
}

void CHANNEL_CONTROLLER::SetKeyOver(int over)
{
    m_key_over = over;
    if (SETTINGS* settings = GetSettings())
        settings->key_over = over;
}

void CHANNEL_CONTROLLER::SetKeyerFreeze(int state)
{
    m_keyer_freeze = state;
}

// ---- video standard -------------------------------------------------------------------------

int CHANNEL_CONTROLLER::ChosenStandard() const
{
    if (m_pending_standard)
        return m_pending_standard;
    HARDWARE* settings = peek_hardware();
    return settings ? settings->video_standard : vs_ntsc;
}

void CHANNEL_CONTROLLER::SetVideoStandard(int code, bool report)
{
    if (!video_standard_row(code) || code == vs_custom || code == vs_unknown || code == ChosenStandard())
        return;
    // The live standard stays: documents, rasters and outputs keep theirs until the next
    // start reads the choice back.
    HARDWARE* settings = hardware();
    m_pending_standard = settings && code == settings->video_standard ? 0 : code;
    if (SETTINGS* stored = GetSettings())
        stored->video_standard = code;
    SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("@settings"));
    if (key.IsOpen())
        key.SetText(QStringLiteral("video_standard"), quote_value_text(nullptr, choice_keyword(video_standard_choices, code)));
    if (report)
        presenter().MessageBox(
            QStringLiteral("The video standard change will take effect the next time the application is started."),
            MB_BUTTONS_OK, MB_ICON_INFORMATION);
}

// ---- menus ----------------------------------------------------------------------------------

bool CHANNEL_CONTROLLER::OnCommand(int id)
{
    switch (id) {
    case menu_single_program: {
        if (DIVUD_DOC* program_b = m_program_b; program_b && program_b->IsModified()) {
            PREFERENCE* preferences = GetPreferences();
            if (preferences && preferences->prompt_if_closing && !program_b->SaveModified())
                return true;
            program_b->SetModifiedFlag(false);
        }
        run_as_command(cmd_channel, {K_ARG(int32_t(usage_program_preview))});
        post_notification(channel_notifier(), notify_channel_usage, uintptr_t(get_channel_usage()));
        return true;
    }
    case menu_disable_second_channel:
        run_as_command(cmd_channel, {K_ARG(int32_t(usage_single_channel))});
        post_notification(channel_notifier(), notify_channel_usage, usage_single_channel);
        return true;
    case menu_transfer: run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_preview_to_program))}); return true;
    case menu_swap:
        run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_swap))});
        post_notification(channel_notifier(), notify_channels_swapped, 0);
        return true;
    case menu_copy_program: run_as_command(cmd_transfer, {K_ARG(int32_t(transfer_program_to_preview))}); return true;
    case menu_read_next: {
        DOC_TEMPLATE* doc_template = read_next_template();
        const QString next = doc_template ? doc_template->SeekFileList() : QString();
        if (next.isEmpty()) {
            QString folder = doc_template ? doc_template->GetFolder() : QString();
            while (folder.size() > 1 && (folder.endsWith(u'/') || folder.endsWith(u'\\')))
                folder.chop(1);
            presenter().MessageBox(QStringLiteral("%1 has no files that support 'Read Next'.").arg(folder),
                                   MB_BUTTONS_OK, MB_ICON_INFORMATION);
            return true;
        }
        run_as_command(cmd_read_next, {K_ARG(next)});
        return true;
    }
    case menu_keyer_off: run_as_command(cmd_keyer, {K_ARG(int32_t(0))}); return true;
    case menu_keyer_on: run_as_command(cmd_keyer, {K_ARG(int32_t(1))}); return true;
    case menu_key_priority: run_as_command(cmd_keyer_priority, {K_ARG(int32_t(m_key_over ? 0 : 1))}); return true;
    case menu_keyer_freeze: run_as_command(cmd_keyer_freeze, {K_ARG(int32_t(1))}); return true;
    case menu_keyer_thaw: run_as_command(cmd_keyer_freeze, {K_ARG(int32_t(0))}); return true;
    case menu_keyer_routing:
    case menu_keyer_routing_b: return true;
    case menu_show_key: {
        TITLE_CHANNEL_DOC* current = title_channel_doc(CurrentTitleDocument());
        run_as_command(cmd_show_key_output, {K_ARG(int32_t(current && current->GetShowKey() ? 0 : 1))});
        return true;
    }
    case menu_hardware_sheet:
        if (g_hooks.hardware_sheet)
            g_hooks.hardware_sheet();
        else
            presenter().ShowStatus(QStringLiteral("The hardware settings sheet is not available yet"));
        return true;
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

bool CHANNEL_CONTROLLER::OnUpdateCommand(int id, CHANNEL_MENU_STATE& state, QMenu* menu)
{
    const bool online = !is_video_offline();
    const int usage = get_channel_usage();
    const int standard = ChosenStandard();
    state = CHANNEL_MENU_STATE{};
    switch (id) {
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
        state.checked = VIDEO_RASTER(standard).aspect == aspect_16x9;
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

void CHANNEL_CONTROLLER::PruneChannelMenu(QMenu* menu)
{
    if (!menu)
        return;
    HARDWARE* settings = peek_hardware();
    TV_PLATFORM* platform = get_platform();
    // With one output there is no second channel to route.
    if (!settings || settings->outputs < 2 || !TV_PLATFORM::IsActive(platform)) {
        for (QAction* action : menu->actions()) {
            const int id = action->data().toInt();
            if (id == menu_single_program || id == menu_disable_second_channel || id == menu_pair_of_programs) {
                menu->removeAction(action);
                delete action;
            }
        }
    }
    // No separator at either end, nor two in a row.
    bool previous_separator = true;
    QAction* last = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() && previous_separator) {
            menu->removeAction(action);
            delete action;
            continue;
        }
        previous_separator = action->isSeparator();
        last = action;
    }
    if (last && last->isSeparator()) {
        menu->removeAction(last);
        delete last;
    }
}

// ---- the framework's side ----------------------------------------------------------------

namespace
{
// What the framework hooks held before the controller took them over.
struct INSTALLED {
    std::function<void(DIVUD_DOC*)> forget_document;
    std::function<bool(DIVUD_DOC*)> can_close_frame;
    std::function<void(DIVUD_DOC*)> attach_to_channel;
    std::function<int()> channel_usage;
    std::function<DIVUD_DOC*(int, bool)> output_document;
    std::function<int()> current_graphic_channel;
    std::function<void()> platform_state_check;
    std::function<void(int)> dump_video_allocations;
    bool active = false;
};
INSTALLED g_installed;

} // namespace

void install_channel_controller(CHANNEL_CONTROLLER* controller)
{
    DIVUD_DOC_HOOKS& documents = divud_doc_hooks();
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    DOC_MANAGER_HOOKS manager = doc_manager_hooks();
    IDLE_HOOKS& idle = idle_hooks();
    if (g_installed.active) {
        documents.forget_document = g_installed.forget_document;
        templates.can_close_frame = g_installed.can_close_frame;
        templates.attach_to_channel = g_installed.attach_to_channel;
        templates.channel_usage = g_installed.channel_usage;
        manager.output_document = g_installed.output_document;
        manager.current_graphic_channel = g_installed.current_graphic_channel;
        idle.platform_state_check = g_installed.platform_state_check;
        idle.dump_video_allocations = g_installed.dump_video_allocations;
        g_installed = INSTALLED{};
    }
    set_channel_controller(controller);
    if (!controller) {
        set_doc_template_hooks(templates);
        set_doc_manager_hooks(manager);
        return;
    }
    g_installed.active = true;
    g_installed.forget_document = documents.forget_document;
    g_installed.can_close_frame = templates.can_close_frame;
    g_installed.attach_to_channel = templates.attach_to_channel;
    g_installed.channel_usage = templates.channel_usage;
    g_installed.output_document = manager.output_document;
    g_installed.current_graphic_channel = manager.current_graphic_channel;
    g_installed.platform_state_check = idle.platform_state_check;
    g_installed.dump_video_allocations = idle.dump_video_allocations;

    documents.forget_document = [previous = g_installed.forget_document](DIVUD_DOC* document) {
        if (g_controller)
            g_controller->ForgetDocument(document);
        if (previous)
            previous(document);
    };
    templates.can_close_frame = [previous = g_installed.can_close_frame](DIVUD_DOC* document) {
        if (g_controller && !g_controller->CanCloseDocument(document))
            return false;
        return !previous || previous(document);
    };
    templates.attach_to_channel = [](DIVUD_DOC* document) {
        if (g_controller)
            g_controller->AttachDocument(document);
    };
    templates.channel_usage = []() { return get_channel_usage(); };
    manager.output_document = [](int selector, bool create) -> DIVUD_DOC* {
        if (!g_controller)
            return nullptr;
        if (selector == DIVUD_DOC::display_render)
            return g_controller->GetSlotDocument(selector, letter_any);
        if (selector == DIVUD_DOC::display_preview)
            return create ? g_controller->GetPreviewDocument() : g_controller->FindPreviewDocument();
        if (selector == DIVUD_DOC::display_program)
            return create ? g_controller->GetProgramDocument() : g_controller->FindProgramDocument();
        return nullptr;
    };
    idle.platform_state_check = []() { platform_state_check(get_platform()); };
    idle.dump_video_allocations = [](int argument) {
        if (TV_PLATFORM* platform = get_platform())
            platform->DumpAllocations(argument);
    };
    set_doc_template_hooks(templates);
    set_doc_manager_hooks(manager);
}
