#include "automation/automation_queue.h"

#include "core/errors.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/remote_caller.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"

AUTOMATION_QUEUE::AUTOMATION_QUEUE(STARTER starter, CANCELLER canceller)
    : m_starter(std::move(starter)), m_canceller(std::move(canceller))
{
}

AUTOMATION_JOB* AUTOMATION_QUEUE::Job(int32_t id)
{
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second.get();
}

const AUTOMATION_JOB* AUTOMATION_QUEUE::Find(int32_t id) const
{
    const auto found = m_jobs.find(id);
    return found == m_jobs.end() ? nullptr : found->second.get();
}

int32_t AUTOMATION_QUEUE::Add(const QString& text, const QString& caller)
{
    const int32_t id = ++m_last_id;
    auto job = std::make_unique<AUTOMATION_JOB>();
    job->text = text;
    job->caller = caller;
    m_jobs.emplace(id, std::move(job));
    return id;
}

bool AUTOMATION_QUEUE::RunNext()
{
    while (m_current_id < m_last_id) {
        const int32_t id = ++m_current_id;
        AUTOMATION_JOB* job = Job(id);
        if (!job || job->status != job_queued)
            continue;
        job->status = job_running;
        // The text is copied: a failed start may delete nothing, but the job may go while
        // its program runs (a purge never reaches the current job, a clear at exit does).
        const QString text = job->text;
        try {
            if (m_starter)
                m_starter(text, id);
        } catch (const DIVUD_EXCEPTION& e) {
            if (AUTOMATION_JOB* failed = Job(id)) {
                failed->response = e.Text();
                failed->status = job_failed;
            }
        } catch (const std::exception&) {
            if (AUTOMATION_JOB* failed = Job(id))
                failed->status = job_failed;
        }
        return true;
    }
    return false;
}

void AUTOMATION_QUEUE::StoreResult(int32_t id, const KVAL* result)
{
    AUTOMATION_JOB* job = Job(id);
    // Only a job still running has ended well: a cancelled job's program goes on until
    // the player stops it, and must not turn into a done one then.
    if (!job || job->status != job_running)
        return;
    if (result) {
        const QString text = k_text(*result);
        if (!text.isNull())
            job->response = text;
    }
    job->status = job_done;
}

void AUTOMATION_QUEUE::StoreError(const QString& text)
{
    AUTOMATION_JOB* job = Job(m_current_id);
    if (!job || job->status != job_running)
        return;
    if (!text.isEmpty())
        job->response = text;
    job->status = job_failed;
}

bool AUTOMATION_QUEUE::IsRunning() const
{
    const AUTOMATION_JOB* job = Find(m_current_id);
    return job && job->status == job_running;
}

void AUTOMATION_QUEUE::Cancel(int32_t id)
{
    AUTOMATION_JOB* job = Job(id);
    if (!job)
        return;
    if (job->status == job_running) {
        // Marked first: the check unwinds the job's frames, and the end of its program
        // must find a cancelled job, not one to report as done.
        job->status = job_cancelled_running;
        if (m_canceller) {
            try {
                m_canceller();
            } catch (const DIVUD_EXCEPTION&) {
                // The check's exception ends nothing more here: it has told the operator.
            }
        }
    } else if (job->status == job_queued) {
        job->status = job_cancelled_queued;
    }
}

void AUTOMATION_QUEUE::CancelAll()
{
    // The newest job too: a client cancelling all expects nothing of its to run later.
    for (int32_t id = m_current_id > 0 ? m_current_id : 1; id <= m_last_id; ++id)
        Cancel(id);
}

void AUTOMATION_QUEUE::Purge()
{
    while (int64_t(m_current_id) - int64_t(m_purge_point) > automation_jobs_kept) {
        m_jobs.erase(m_purge_point);
        ++m_purge_point;
    }
}

void AUTOMATION_QUEUE::Clear()
{
    m_jobs.clear();
}

int32_t AUTOMATION_QUEUE::Status(int32_t id) const
{
    if (id > m_last_id)
        return job_id_not_yet;
    const AUTOMATION_JOB* job = Find(id);
    return job ? job->status : job_done;
}

bool AUTOMATION_QUEUE::AreComplete() const
{
    if (m_current_id != m_last_id)
        return false;
    const int32_t status = Status(m_current_id);
    return status != job_queued && status != job_running;
}

QString AUTOMATION_QUEUE::Response() const
{
    const int32_t status = Status(m_current_id);
    const int32_t id = status != job_queued && status != job_running ? m_current_id : m_current_id - 1;
    const AUTOMATION_JOB* job = Find(id);
    return job ? job->response : QString();
}

// ---------------------------------------------------------------------------------------
// The program's queue

namespace
{
// A job runs in a frame marked remote, so that its errors reach the status line and the
// log rather than a box, and then as a mode-9 program that reports its end with the id.
void start_job_program(const QString& text, int32_t id)
{
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    const AUTOMATION_JOB* job = automation_queue().Find(id);
    const QString named = job && !job->caller.isEmpty() ? job->caller : QStringLiteral("a queued job");
    KFRAME* remote = kframe_push();
    name_remote_caller(remote, QStringLiteral("%1, job %2").arg(named).arg(id));
    try {
        compile_command(text, PGM_JOB, id);
    } catch (...) {
        if (kframe_on_stack(caller))
            kframe_pop_to(caller);
        throw;
    }
}

void cancel_running_job()
{
    cancel_flag_set(1);
    cancel_check();
}

std::function<void(const KVAL*)> g_remote_macro_finished;

void job_program_finished(int32_t id, const KVAL* result)
{
    if (id > 0)
        store_automation_result(id, result);
    else if (g_remote_macro_finished)
        g_remote_macro_finished(result);
}
} // namespace

AUTOMATION_QUEUE& automation_queue()
{
    static AUTOMATION_QUEUE queue(start_job_program, cancel_running_job);
    return queue;
}

int32_t add_automation_job(const QString& text, const QString& caller)
{
    return automation_queue().Add(text, caller);
}

int run_next_automation_job()
{
    return automation_queue().RunNext() ? 1 : 0;
}

void store_automation_result(int32_t id, const KVAL* result)
{
    automation_queue().StoreResult(id, result);
}

void store_automation_error(const QString& text)
{
    automation_queue().StoreError(text);
}

bool is_automation_job_running()
{
    return automation_queue().IsRunning();
}

int32_t current_automation_job_id()
{
    return automation_queue().CurrentId();
}

void cancel_automation_job(int32_t id)
{
    automation_queue().Cancel(id);
}

void purge_automation_jobs()
{
    automation_queue().Purge();
}

void clear_automation_jobs()
{
    automation_queue().Clear();
}

int32_t automation_job_status(int32_t id)
{
    return automation_queue().Status(id);
}

void install_automation_queue(std::function<void(const KVAL* result)> remote_macro_finished)
{
    g_remote_macro_finished = std::move(remote_macro_finished);

    PGM_HOOKS pgm = pgm_hooks();
    pgm.job_finished = job_program_finished;
    set_pgm_hooks(pgm);

    MACRO_PLAYER_HOST host = macro_player_host();
    host.start_next_job = [] { return run_next_automation_job() != 0; };
    // An error that stops a job's program fails the job; the application's own report
    // comes after.
    host.report_exception = [before = host.report_exception](const QString& text, int code) {
        store_automation_error(text);
        if (before)
            before(text, code);
    };
    set_macro_player_host(host);

    idle_hooks().trim_automation_jobs = purge_automation_jobs;

    MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
    policy.automation_job_served = is_automation_job_running;
    policy.fail_automation_job = store_automation_error;
    set_message_policy_hooks(policy);
}
