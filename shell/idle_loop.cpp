#include "shell/idle_loop.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "core/memory.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "klang/wait_commands.h"
#include "platform/idle.h"
#include "platform/process_end.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/shell_registrations.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <new>
#include <unistd.h>

namespace
{
IDLE_HOOKS g_hooks;

// Nothing leaves an idle pass, not even a failure while reporting a failure.
template <class WORK>
void Guarded(WORK work) noexcept
{
    try {
        work();
    } catch (...) {
        log_write(QStringLiteral("Idle processing: a failure while reporting a failure\n"));
    }
}

void post_step_message()
{
    if (g_hooks.post_step_message)
        g_hooks.post_step_message();
    else if (macro_player_host().post_step_message)
        macro_player_host().post_step_message();
}

// The step of a timed wait: one timer, restarted by every pass that finds the wait
// still running, so a wait costs one wake-up at its end instead of a pass per message.
void post_step_after(int delay_ms)
{
    if (g_hooks.post_step_later) {
        g_hooks.post_step_later(delay_ms);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        post_step_message();
        return;
    }
    static QTimer* const timer = [app] {
        auto* made = new QTimer(app);
        made->setSingleShot(true);
        made->setTimerType(Qt::PreciseTimer);
        QObject::connect(made, &QTimer::timeout, made, [] { post_step_message(); });
        return made;
    }();
    timer->start(delay_ms);
}

// The end of a typing pause: idle passes start again from count 0 then, as after a
// message. One timer, restarted by every pass that finds the pause still running; a pause
// ended by its key's release has had its passes already.
void wake_after(int delay_ms)
{
    if (g_hooks.wake_later) {
        g_hooks.wake_later(delay_ms);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [] {
            if (IDLE_PROCESSOR* processor = IDLE_PROCESSOR::Current(); processor && idle_loop().TypingDeadline() != 0)
                processor->Restart();
        });
    }
    timer->start(delay_ms);
}

bool at_base_frame()
{
    return current_kframe() == bottom_kframe();
}

// The base frame carries a source of its own when a program runs in it (mode non-zero).
bool base_frame_has_source()
{
    const KOBJ* program = bottom_kframe()->Program();
    return program && kframe_hooks().program_mode && kframe_hooks().program_mode(program) != 0;
}
} // namespace

void set_idle_hooks(const IDLE_HOOKS& hooks)
{
    g_hooks = hooks;
}

IDLE_HOOKS& idle_hooks()
{
    return g_hooks;
}

IDLE_LOOP& idle_loop()
{
    static IDLE_LOOP loop;
    return loop;
}

// ---------------------------------------------------------------------------------------
// Small services

int64_t IDLE_LOOP::Now() const
{
    return g_hooks.now_ms ? g_hooks.now_ms() : tick_count_ms();
}

std::vector<DIVUD_DOC*> IDLE_LOOP::OpenDocuments() const
{
    if (g_hooks.open_documents)
        return g_hooks.open_documents();
    std::vector<DIVUD_DOC*> documents;
    DOC_ITERATOR it(select_all_kinds, 0, channel_any, false);
    while (DIVUD_DOC* doc = it.Next())
        documents.push_back(doc);
    return documents;
}

void IDLE_LOOP::RefreshStatus()
{
    if (g_hooks.refresh_status_bar)
        g_hooks.refresh_status_bar();
}

void IDLE_LOOP::PostStep()
{
    post_step_message();
}

// The end of a pass with a program waiting: a due step is posted; a timed wait posts its
// step when it ends; any other wait (a trigger, input, rendering) is ended by a message,
// an input or a timer, which starts idle work again. Either way the loop sleeps.
void IDLE_LOOP::StepWhenDue(int poll)
{
    if (poll == 1)
        PostStep();
    else if (poll > 2)
        post_step_after(poll);
}

void IDLE_LOOP::Report(const std::exception* exception)
{
    if (g_hooks.report_exception) {
        g_hooks.report_exception(exception);
        return;
    }
    int code = DIVUD_EXCEPTION::program_error;
    if (const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(exception)) {
        if (divud->Code() != 0)
            code = divud->Code();
        divud->HandleFatal();
    } else {
        // Not shown when raised: the log keeps what went wrong.
        log_write(QStringLiteral("Idle processing: %1\n")
                      .arg(exception ? QString::fromLocal8Bit(exception->what()) : QStringLiteral("unknown exception")));
    }
    if (error_ui_hooks().unwind_frames)
        error_ui_hooks().unwind_frames(code);
}

void IDLE_LOOP::OutOfMemory(DIVUD_DOC*)
{
    // The original started the document afresh to make room; an operator's graphic is
    // never thrown away here: caches go, and the operator hears of it.
    if (g_hooks.flush_glyph_cache)
        g_hooks.flush_glyph_cache();
    if (g_hooks.release_typeface_fonts)
        g_hooks.release_typeface_fonts();
    const QString text = QStringLiteral("Overflowed memory limits!");
    log_write(text + QLatin1Char('\n'));
    if (g_hooks.memory_message)
        g_hooks.memory_message(text);
    else
        presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
}

// Temporaries of the finished command: only while no command runs.
void IDLE_LOOP::ServeLanguageAtBase(bool full)
{
    if (!at_base_frame())
        return;
    KOBJ::FreeTempList();
    mem_free_temps();
    kframe_clear_result(false);
    if (g_hooks.trim_automation_jobs)
        g_hooks.trim_automation_jobs();
    if (!full)
        return;
    close_ports_when_idle();
    if (!base_frame_has_source() && g_hooks.show_pending_error)
        g_hooks.show_pending_error();
}

// ---------------------------------------------------------------------------------------
// Documents

DIVUD_DOC* IDLE_LOOP::PlayingDocument() const
{
    return g_hooks.playing_document ? g_hooks.playing_document() : nullptr;
}

int IDLE_LOOP::GetPlayState() const
{
    DIVUD_DOC* doc = PlayingDocument();
    if (!doc)
        return 0;
    return g_hooks.play_state ? g_hooks.play_state(doc) : doc->GetPlayState();
}

bool IDLE_LOOP::AnyDocumentBusy() const
{
    for (DIVUD_DOC* doc : OpenDocuments())
        if (g_hooks.is_busy ? g_hooks.is_busy(doc) : doc->IsBusy())
            return true;
    return false;
}

bool IDLE_LOOP::IsEffectPlayerActive() const
{
    return g_hooks.effect_player_active && g_hooks.effect_player_active();
}

void IDLE_LOOP::ForgetDocument(const DIVUD_DOC* document)
{
    if (document && m_priority_document == document) {
        m_priority_document = nullptr;
        m_priority_flag = false;
    }
}

void IDLE_LOOP::Reset()
{
    *this = IDLE_LOOP();
}

// ---------------------------------------------------------------------------------------
// The application's state

void IDLE_LOOP::SetBusy(bool busy, bool refresh)
{
    if (busy == m_rendering_busy)
        return;
    m_rendering_busy = busy;
    if (busy)
        m_busy_start = Now();
    if (refresh)
        RefreshStatus();
}

void IDLE_LOOP::SetTypingDeadline(bool on)
{
    m_typing_deadline = on ? Now() + typing_pause_ms : 0;
}

void IDLE_LOOP::RequestIdleUpdate()
{
    if (m_idle_update_requested)
        return;
    m_idle_update_requested = true;
    if (g_hooks.post_wake_up)
        g_hooks.post_wake_up();
}

bool IDLE_LOOP::IsIdleMessage(int message, int timer_id)
{
    return message != timer_message || timer_id == refresh_timer_id;
}

// ---------------------------------------------------------------------------------------
// The pass

int IDLE_LOOP::PassPlayState()
{
    if (!m_idle_switch)
        return 1;
    if (m_typing_deadline != 0) {
        if (Now() < m_typing_deadline)
            return 1;
        m_typing_deadline = 0;
    }
    for (DIVUD_DOC* doc : OpenDocuments()) {
        const int state = g_hooks.play_state ? g_hooks.play_state(doc) : doc->GetPlayState();
        if (state != 0)
            return state;
    }
    return 0;
}

// The count a quiet pass serves: the pump's, unless passes went to a playing document or
// were held back earlier in this idle period. The rotation and the period's first work
// then stand where those passes found them, and no message may come to start a new
// period (a sequence that ends in its own step, a pause that ends in the middle of a
// period): the quiet passes count from 0 again, as after a message.
int IDLE_LOOP::QuietCount(int count)
{
    if (count <= 0) {
        m_passes_held = false;
        m_recounting = false;
        return count;
    }
    if (m_passes_held) {
        m_passes_held = false;
        m_recounting = true;
        m_quiet_count = 0;
    }
    if (!m_recounting)
        return count;
    const int quiet = m_quiet_count;
    if (m_quiet_count < INT_MAX)
        ++m_quiet_count;
    return quiet;
}

// A pass held back with nothing playing. A typing pause needs no passes until it ends, and
// nothing but the clock ends it: the loop sleeps and is woken at its end. The switch is
// turned on again by a command (a message) and keeps asking, as it always did.
int IDLE_LOOP::WaitForTypingPause()
{
    if (!m_idle_switch || m_typing_deadline == 0)
        return 1;
    wake_after(int(std::clamp<int64_t>(m_typing_deadline - Now(), 1, typing_pause_ms)));
    return 0;
}

int IDLE_LOOP::OnIdle(int count)
{
    m_last_slice_result = 0;
    try {
        const int play_state = PassPlayState();
        if (play_state != 0) {
            m_passes_held = true;
            return PlayingPass(count, play_state);
        }
        return QuietPass(QuietCount(count));
    } catch (const std::bad_alloc& e) {
        Guarded([&] {
            OutOfMemory(nullptr);
            Report(&e);
        });
    } catch (const std::exception& e) {
        Guarded([&] { Report(&e); });
    } catch (...) {
        Guarded([&] { Report(nullptr); });
    }
    return m_last_slice_result;
}

int IDLE_LOOP::PlayingPass(int count, int play_state)
{
    DIVUD_DOC* playing = PlayingDocument();
    // Switched off, or typing: nothing plays, so the pass does nothing at all.
    if (!playing)
        return WaitForTypingPause();
    m_idle_update_requested = false;
    if (count >= 0) {
        if (g_hooks.free_temporary_maps)
            g_hooks.free_temporary_maps();
        if (count == 0)
            ServeLanguageAtBase(false);
    }
    if (play_state > 1 && macro_player_poll() == 1)
        PostStep();
    return g_hooks.idle_work ? g_hooks.idle_work(playing, count) : playing->OnIdleWork();
}

int IDLE_LOOP::QuietPass(int count)
{
    if (macro_player_poll() == 1) {
        if (count <= 0)
            RefreshStatus();
        PostStep();
        return 0;   // the step runs from its message; the pump waits for it
    }
    if (const DEBUG_OPTIONS* options = current_debug_options(); options && options->gm_sanity && g_hooks.glyph_cache_check)
        g_hooks.glyph_cache_check();
    m_idle_update_requested = false;

    if (count == 0) {
        ServeLanguageAtBase(true);
        if (g_hooks.status_idle_clear)
            g_hooks.status_idle_clear();
        if (g_hooks.platform_state_check)
            g_hooks.platform_state_check();
        DocumentSliceStep(0);
        if (g_hooks.purge_unused_typefaces)
            g_hooks.purge_unused_typefaces();
    }
    if (macro_player_poll() == 1) {
        PostStep();
        return 0;
    }
    if (count <= 1) {
        if (g_hooks.base_idle)
            g_hooks.base_idle(count);
        return 1;
    }

    if (g_hooks.platform_state_check)
        g_hooks.platform_state_check();
    if (count == 2 && !m_rendering_busy)
        m_busy_start = Now();
    const int slice = DocumentSliceStep(count);
    m_last_slice_result = slice;
    if (Now() - m_busy_start > busy_status_refresh_ms)
        RefreshStatus();
    if (slice != 0)
        return 1;

    // No render work is left.
    m_rendering_busy = false;
    if (g_hooks.purge_unused_typefaces)
        g_hooks.purge_unused_typefaces();
    if (const int poll = macro_player_poll(); poll != 0) {
        StepWhenDue(poll);
        return 0;
    }
    if (!PlayingDocument() && g_hooks.release_typeface_resources)
        g_hooks.release_typeface_resources();
    if (g_hooks.poll_watched_folders)
        g_hooks.poll_watched_folders();
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->OnIdle();
    RefreshStatus();
    if (g_hooks.arm_refresh_timer)
        g_hooks.arm_refresh_timer();
    return 0;
}

int IDLE_LOOP::DocumentSliceStep(int count)
{
    const std::vector<DIVUD_DOC*> documents = OpenDocuments();
    const auto is_open = [&documents](const DIVUD_DOC* doc) {
        return doc && std::find(documents.begin(), documents.end(), doc) != documents.end();
    };

    if (count == 0) {
        m_visit_index = 0;
        m_slice_counter = 0;
        DIVUD_DOC* priority = g_hooks.last_active_document ? g_hooks.last_active_document() : nullptr;
        if (!g_hooks.last_active_document)
            if (DOC_MANAGER* manager = get_doc_manager())
                priority = manager->GetDocument(select_last_active, create_never);
        if (DIVUD_DOC* live = g_hooks.live_program_document ? g_hooks.live_program_document() : nullptr)
            priority = live;
        m_priority_document = priority;
        m_priority_flag = priority != nullptr;
        return 0;
    }

    // A priority document that closed since the rotation started is no longer served.
    if (m_priority_flag && !is_open(m_priority_document)) {
        m_priority_flag = false;
        m_priority_document = nullptr;
        m_visit_index = 0;
        m_slice_counter = 0;
    }
    DIVUD_DOC* doc = nullptr;
    if (m_priority_flag) {
        doc = m_priority_document;
    } else {
        int position = 0;
        for (DIVUD_DOC* candidate : documents) {
            if (position == m_visit_index && candidate == m_priority_document) {
                ++m_visit_index;   // the priority document had its turn first
                ++position;
                continue;
            }
            if (position == m_visit_index) {
                doc = candidate;
                break;
            }
            ++position;
        }
    }
    if (!doc)
        return 0;

    int result = 0;
    try {
        result = g_hooks.idle_work ? g_hooks.idle_work(doc, m_slice_counter) : doc->OnIdleWork();
    } catch (const std::bad_alloc&) {
        // The end of this document's work for the period, so the loop does not spin on it.
        OutOfMemory(doc);
        result = 0;
    }
    if (result != 0) {
        ++m_slice_counter;
        return 1;
    }
    if (m_priority_flag) {
        m_priority_flag = false;
        m_visit_index = 0;
        m_slice_counter = 0;
    } else {
        m_slice_counter = 0;
        ++m_visit_index;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Render slices

int idle_slice_ms()
{
    const DEBUG_OPTIONS* options = current_debug_options();
    const int value = options ? options->idle_slice : default_idle_slice_ms;
    return std::max(value, 1);
}

RENDER_SLICE::RENDER_SLICE()
    : m_start(g_hooks.now_ms ? g_hooks.now_ms() : tick_count_ms()), m_limit(idle_slice_ms())
{
}

bool RENDER_SLICE::Expired() const
{
    if (g_hooks.input_pending ? g_hooks.input_pending() : input_pending())
        return true;
    const int64_t now = g_hooks.now_ms ? g_hooks.now_ms() : tick_count_ms();
    return now - m_start >= m_limit;
}

// ---------------------------------------------------------------------------------------
// Commands

void cmd_set_idle(int32_t on)
{
    idle_loop().SetIdleSwitch(on != 0);
}

void cmd_suicide(int32_t number)
{
    switch (number) {
    case suicide_fault_number:
        // The fault reporting's own path: a processor fault caught in a guarded block.
        try {
            throw SE_EXCEPTION(0xC0000005u, 0, true, true, 0);
        } catch (const SE_EXCEPTION& fault) {
            presenter().MessageBox(fault.Describe(), MB_BUTTONS_OK, MB_ICON_STOP);
        }
        break;
    case suicide_event_number:
        report_nt_event(QStringLiteral("Suicide command"), QStringLiteral("blablabla"), 2, 2196);
        break;
    case suicide_exit_number:
        // No shut-down, but the lock, the socket and the undo files do not outlive it.
        end_process_abnormally(3);
    default: break;
    }
}

void cmd_dump_tv_allocations(int32_t number)
{
    if (number == dump_allocations_number && g_hooks.dump_video_allocations)
        g_hooks.dump_video_allocations(0);
}

namespace
{
void glue_set_idle(KVAL* cells, int)
{
    cmd_set_idle(k_int(cells[0]));
}

void glue_suicide(KVAL* cells, int)
{
    cmd_suicide(k_int(cells[0]));
}

void glue_dump_tv_allocations(KVAL* cells, int)
{
    cmd_dump_tv_allocations(k_int(cells[0]));
}

constexpr uint16_t DIAGNOSTIC = CMD_SECRET | CMD_OWN_RESULT;

// clang-format off
const PARAMETER_TABLE_ENTRY set_idle_params[] = {
    {u"on", u"Idle processing on", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY magic_number_params[] = {
    {u"", u"magic number", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

COMMAND_TABLE_ENTRY idle_rows[] = {
    {u"dump_tv_allocations", u"Diagnostic command", glue_dump_tv_allocations, k_implementation(cmd_dump_tv_allocations),
     magic_number_params, DIAGNOSTIC, 0, 0, 0, 0, nullptr},
    {u"set_idle", u"Debugging tool", glue_set_idle, k_implementation(cmd_set_idle), set_idle_params, DIAGNOSTIC,
     0, 0, 0, 0, nullptr},
    {u"suicide", u"Causes abnormal termination", glue_suicide, k_implementation(cmd_suicide), magic_number_params,
     DIAGNOSTIC, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

void register_idle_loop()
{
    register_command_rows(CT_FILES_WINDOWS, idle_rows);
}
