// The automation link's place in the program: what the automation document asks of the
// rest of the program, the text services it gives to "query" and "replace" layers, the
// automation record of the file road, the message policy's questions, and the sequence's
// pause and end notices (filled once at start-up).
#include "automation/automation_link.h"

#include "automation/auto_doc.h"
#include "automation/auto_view.h"
#include "devices/comm_channel.h"
#include "automation/emem_doc.h"
#include "automation/remote_text.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/seq_doc.h"
#include "effects/sequence_links.h"
#include "fileio/file_road.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/remote_caller.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/title_links.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/message_policy.h"
#include "shell/program_hold.h"
#include "shell/status_line.h"
#include "shell/divud_app.h"
#include "video/channel_controller.h"

#include <QPointer>

namespace
{
// "query" and "replace" layers reach the open automation document.
class AUTOMATION_SERVICE_LINK : public TITLE_SERVICE_LINK {
public:
    TITLE_SERVICE_LINK* previous = nullptr;

    TITLE_SERVICE_LINK& Previous() { return previous ? *previous : fallback; }
    uint64_t Now() override { return Previous().Now(); }
    void WakeViewAt(KGEN_DOC* document, uint64_t tick) override { Previous().WakeViewAt(document, tick); }
    bool AutomationQuery(LAYER* layer) override
    {
        AUTO_DOC* automation = find_automation_doc();
        if (!automation || !layer)
            return false;
        automation->QueryLayer(layer->GetDocument(), layer);
        return true;
    }
    bool AutomationText(LAYER* layer, bool by_layer, QString* text) override
    {
        AUTO_DOC* automation = find_automation_doc();
        if (!automation || !layer)
            return false;
        // Without a message to take from, the layer keeps its text.
        if (by_layer ? automation->MessageFields().isEmpty() : automation->RemainingFields() <= 0)
            return false;
        *text = by_layer ? automation->GetFieldForLayer(layer) : automation->TakeFieldText(layer->GetLayerNumber());
        return true;
    }
    bool ClockText(int number, QString* text) override { return Previous().ClockText(number, text); }
    QString LocateFile(const QString& name, int kind) override { return Previous().LocateFile(name, kind); }

private:
    TITLE_SERVICE_LINK fallback;
};

AUTOMATION_SERVICE_LINK g_service_link;
bool g_installed = false;

// The caller the log names for what the link's text did: the port and, on a pipe, the
// process of the client.
QString link_caller()
{
    const AUTO_DOC* automation = find_automation_doc();
    return automation ? automation->CallerName() : QStringLiteral("the automation link");
}

bool save_automation_record(DIVUD_DOC* graphic, const QString& path)
{
    auto* title = dynamic_cast<KGEN_DOC*>(graphic);
    if (!title)
        return false;
    AUTO_DOC writer;
    return writer.SaveGraphicAsMessage(title, path) != 0;
}

// The sequence posts its notices; the automation document hears them on the main thread.
void notify_sequence(bool ended)
{
    AUTO_DOC* automation = find_automation_doc();
    if (!automation)
        return;
    QPointer<QObject> guard = automation->NoticeTarget();
    QMetaObject::invokeMethod(
        guard.data(),
        [ended] {
            if (AUTO_DOC* open = find_automation_doc())
                ended ? open->OnSequenceEnd() : open->OnSequencePause();
        },
        Qt::QueuedConnection);
}

bool answer_pending(KGEN_DOC* preview)
{
    AUTO_DOC* automation = find_automation_doc();
    return automation && preview && automation->IsQueryPending() && preview->GetAutomationWait() != 0;
}
} // namespace

// A command that gives no value answers like one that gives an empty one; nothing the
// text does reaches past here as an exception.
bool run_automation_command(const QString& text, QString* result, QString* error)
{
    const QString caller = link_caller();
    if (const QString refusal = remote_text_refusal(text, caller); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    QString error_text;
    const KVAL* value = execute_remote_text(text, caller, error_text);
    if (!error_text.isEmpty()) {
        *error = error_text;
        return false;
    }
    *result = remote_result_text(value);
    return true;
}

void install_automation_link()
{
    if (g_installed)
        return;
    g_installed = true;
    register_automation_views();

    EMEM_DOC_HOOKS& registers = emem_doc_hooks();
    registers.read_message = [](const QString& file) { automation_open_file(file, nullptr); };
    // A register erases nothing of the program graphic a run holds.
    registers.erase_layers = [] {
        if (KGEN_DOC* graphic = get_kgen_doc_if_open(); graphic && !refuse_program_change(graphic))
            graphic->ClearLayers();
    };
    registers.erase_background = [] {
        if (KGEN_DOC* graphic = get_kgen_doc_if_open(); graphic && !refuse_program_change(graphic))
            graphic->ClearBackground();
    };
    registers.erase_all = [] {
        if (KGEN_DOC* graphic = get_kgen_doc(); graphic && !refuse_program_change(graphic))
            graphic->ResetToNewGraphic();
    };

    g_service_link.previous = set_title_service_link(&g_service_link);

    FILE_ROAD_HOOKS road = file_road_hooks();
    road.save_automation_record = save_automation_record;
    static_assert(FILE_ROAD_HOOKS::erased_layers == emem_erase_layers &&
                  FILE_ROAD_HOOKS::erased_background == emem_erase_background &&
                  FILE_ROAD_HOOKS::erased_all == emem_erase_all);
    road.emem_file_used = [](const QString& path, int kind) {
        EMEM_DOC* list = get_emem_doc(create_never);
        if (!list)
            return;
        if (path.isEmpty())
            list->SetCurrent(QString(), kind, 0);   // a clear: kind is what was erased
        else
            list->SetCurrent(path, emem_read, kind);
    };
    set_file_road_hooks(road);

    MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
    policy.automation_link_active = [] {
        const AUTO_DOC* automation = find_automation_doc();
        return automation && automation->IsDispatching();
    };
    policy.automation_log = [](const QString& line) { automation_log(find_automation_doc(), line); };
    set_message_policy_hooks(policy);

    SEQUENCE_LINK_HOOKS sequence = sequence_link_hooks();
    sequence.sequence_paused = [] { notify_sequence(false); };
    sequence.sequence_ended = [] { notify_sequence(true); };
    sequence.automation_answer_pending = answer_pending;
    set_sequence_link_hooks(sequence);
}

void close_automation_link()
{
    if (AUTO_DOC* automation = find_automation_doc())
        automation->CloseLink();
}

// ---- what the automation document asks of the rest of the program ----

KGEN_DOC* automation_target_graphic(int target)
{
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    if (!channels)
        return nullptr;
    return dynamic_cast<KGEN_DOC*>(target == 1 ? channels->GetProgramDocument() : channels->GetPreviewDocument());
}

void automation_set_trigger()
{
    if (DIVUD_APP* app = get_divud_app())
        app->SetTriggerEvent();
}

void automation_swap_preview_program()
{
    QString error;
    execute_remote_text(QStringLiteral("transfer swap"), link_caller(), error);
}

bool automation_effects_playing()
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    if (sequence && (sequence->IsPlaying() || sequence->IsPaused()))
        return true;
    const EFFECT_DOC* effects = get_effect_doc(false);
    return effects && (effects->IsPlaying() || effects->IsPaused());
}

bool automation_play_effect(int type, int rate)
{
    EFFECT* source = create_effect_by_type(nullptr, 1);
    if (!source)
        return false;
    source->SetRate(double(rate));
    EFFECT* effect = create_effect_by_type(source, type);
    try {
        cmd_perform_effect(effect, 0, 0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void automation_cancel_effect()
{
    cmd_effect_cancel();
}

DIVUD_DOC* automation_open_file(const QString& path, DIVUD_DOC* target)
{
    // Without a running application there is nothing to open into.
    if (!get_divud_app())
        return nullptr;
    DIVUD_DOC* document = open_document_file(path, 1, target, 0, 0, 0, 0, 0);
    if (auto* graphic = dynamic_cast<KGEN_DOC*>(document))
        graphic->RenderToCompletion();
    else if (auto* sequence = dynamic_cast<SEQ_DOC*>(document))
        sequence->Play(0, false);
    return document;
}

QString automation_locate_in_template(const QString& name, int kind)
{
    DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* documents = manager ? manager->GetTemplate(kind) : nullptr;
    QString found;
    return documents && documents->FindFile(name, found) ? found : QString();
}

QString automation_graphics_folder()
{
    DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    return graphics ? graphics->GetFolder() : QString();
}

bool automation_play_macro(const QString& name)
{
    return play_macro_file(name) != 0;
}

void automation_emem_recall(int register_number)
{
    if (EMEM_DOC* list = get_emem_doc(create_never))
        list->Recall(register_number);
}

void automation_emem_store(int register_number)
{
    if (EMEM_DOC* list = get_emem_doc(create_never))
        list->Store(register_number);
}

void automation_emem_recall_key(int register_number)
{
    if (EMEM_DOC* list = get_emem_doc(create_never))
        list->RecallKey(register_number);
}

void automation_show_emem_window()
{
    get_emem_doc(create_visible);
}

void automation_beep()
{
    if (const STATUS_LINE_HOOKS& status = status_line_hooks(); status.beep)
        status.beep(1200, 40);
}

void automation_files_changed()
{
    if (const DIVUD_DOC_HOOKS& documents = divud_doc_hooks(); documents.files_of_kind_changed)
        documents.files_of_kind_changed(kind_automation);
}

void automation_unseen_log(const QString& line)
{
    // Headless, nobody sees the automation window: its log goes to the program's log too,
    // as the message boxes nobody sees do.
    if (app_running_headless())
        log_line(QStringLiteral("Automation: ") + line);
}
