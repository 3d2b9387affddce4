#include "effects/effect_worker.h"

#include "core/kobj.h"
#include "core/log_file.h"
#include "effects/effect_thread.h"
#include "platform/process_end.h"

#include <QString>
#include <memory>

namespace
{
std::unique_ptr<EFFECT_THREAD> g_worker;
int g_holders = 0;

// A worker that ignores its stop cannot be killed safely (it may hold the object lock or
// a frame buffer being written): the program ends the way a fault ends it.
void worker_would_not_stop()
{
    log_write(QStringLiteral("The effect thread did not end within 5000 ms of being stopped; the program ends.\n"));
    end_process_abnormally(3);
}
} // namespace

EFFECT_THREAD* effect_worker()
{
    return g_worker.get();
}

void acquire_effect_worker()
{
    if (g_holders++ > 0 && g_worker)
        return;
    EFFECT_THREAD_OPTIONS options;
    options.after_job = [] { KOBJ::FreeTempList(); };
    options.stop_timeout = worker_would_not_stop;
    g_worker = std::make_unique<EFFECT_THREAD>(std::move(options));
}

void release_effect_worker()
{
    if (g_holders <= 0)
        return;
    if (--g_holders == 0)
        g_worker.reset();
}

int64_t effect_worker_thread_id()
{
    return g_worker ? g_worker->ThreadId() : 0;
}
