// AUTOMATION_QUEUE: command text that outside clients queue through the session-bus server,
// numbered as jobs and run one at a time by the macro player when nothing else runs. A
// job's result or error text stays readable until the job falls more than 20 numbers
// behind the current one; the idle loop purges it then. Main thread only: bus calls, idle
// passes and the jobs' programs all run there, so the queue has no lock.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

struct KVAL;

// A job's status (AUTOMATION_JOB::status) and what a status query answers.
inline constexpr int32_t job_queued = 0;
inline constexpr int32_t job_running = -1;
inline constexpr int32_t job_done = 1;       // also an id that was purged or never queued
inline constexpr int32_t job_failed = 2;
inline constexpr int32_t job_cancelled_running = 3;
inline constexpr int32_t job_cancelled_queued = 4;
inline constexpr int32_t job_id_not_yet = 100;   // an id above the newest
// Jobs kept before the current one once the idle loop has purged.
inline constexpr int32_t automation_jobs_kept = 20;

struct AUTOMATION_JOB {
    QString text;
    QString caller;   // who queued it, for the log (the bus client)
    QString response;
    int32_t status = job_queued;
};

class AUTOMATION_QUEUE {
public:
    // Starts a job's text as a program of its own that reports its end through the
    // program hook (job_finished); a language error while compiling passes out.
    using STARTER = std::function<void(const QString& text, int32_t id)>;
    // Sets the cancel flag and runs the cancel check, which shows "Command canceled" and
    // unwinds the running program's frames.
    using CANCELLER = std::function<void()>;

    explicit AUTOMATION_QUEUE(STARTER starter = {}, CANCELLER canceller = {});

    // A new queued job with the text; its id (ids start at 1 and are never reused).
    int32_t Add(const QString& text, const QString& caller = QString());
    // Starts the first queued job after the current one; true when one was started.
    bool RunNext();
    // The job's program has ended: a running job is done, its response the result's text
    // when there is one. A failed or cancelled job keeps its status.
    void StoreResult(int32_t id, const KVAL* result);
    // The running job failed: the text (when given) becomes its response.
    void StoreError(const QString& text);
    bool IsRunning() const;
    // A running job is cancelled (status 3; the cancel check unwinds its program's
    // frames); a queued one will be passed over (status 4); others stay as they are.
    void Cancel(int32_t id);
    // Cancels the current job and every one after it, the newest included.
    void CancelAll();
    // Removes the jobs more than automation_jobs_kept numbers before the current one.
    void Purge();
    void Clear();

    int32_t Status(int32_t id) const;
    // The newest job is the current one and it has ended.
    bool AreComplete() const;
    // The current job's response once it has ended, else the response of the one before.
    QString Response() const;
    const AUTOMATION_JOB* Find(int32_t id) const;
    int32_t LastId() const { return m_last_id; }
    int32_t CurrentId() const { return m_current_id; }
    int32_t PurgePoint() const { return m_purge_point; }
    size_t Size() const { return m_jobs.size(); }

private:
    AUTOMATION_JOB* Job(int32_t id);

    std::map<int32_t, std::unique_ptr<AUTOMATION_JOB>> m_jobs;
    int32_t m_last_id = 0;
    int32_t m_current_id = 0;
    int32_t m_purge_point = 1;
    STARTER m_starter;
    CANCELLER m_canceller;
};

// The program's queue: its jobs start as mode-9 programs in frames marked remote.
AUTOMATION_QUEUE& automation_queue();

// The queue's operations as the rest of the program calls them.
int32_t add_automation_job(const QString& text, const QString& caller = QString());
int run_next_automation_job();
void store_automation_result(int32_t id, const KVAL* result);
void store_automation_error(const QString& text);
bool is_automation_job_running();
int32_t current_automation_job_id();
void cancel_automation_job(int32_t id);
void purge_automation_jobs();
void clear_automation_jobs();
int32_t automation_job_status(int32_t id);

// The program hooks that reach the queue: the end of a job's program, the macro player's
// next job and its error report, the idle loop's purge, the message policy's served job.
// remote_macro_finished (optional) takes the end of a program that is no queued job (id 0:
// the bus server's RunMacro). Keeps the hooks other parts set.
void install_automation_queue(std::function<void(const KVAL* result)> remote_macro_finished = {});
