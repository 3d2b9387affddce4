#include "klang/remote_caller.h"

#include "core/errors.h"
#include "core/remote_files.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"

#include <unordered_map>
#include <utility>

namespace
{
// The names of the frames that run a remote caller's text; a frame leaves the map when
// it goes. Main thread only, as the frames are. Never destroyed: a frame that outlives the
// program's statics (the bottom frame) still looks itself up as it goes.
std::unordered_map<const KFRAME*, QString>& named_frames()
{
    static auto* const frames = new std::unordered_map<const KFRAME*, QString>;
    return *frames;
}

// The caller of the execute_remote_text under way (the next guarded frame takes it).
QString g_pending_caller;

const bool s_installed = (set_remote_caller_test(remote_caller_active), true);
} // namespace

void name_remote_caller(KFRAME* frame, const QString& caller)
{
    if (!frame)
        return;
    frame->flags |= KF_REMOTE;
    named_frames()[frame] = caller.isEmpty() ? QStringLiteral("a remote caller") : caller;
}

QString running_remote_caller()
{
    const auto& frames = named_frames();
    if (frames.empty())
        return QString();
    for (KFRAME* frame = find_remote_kframe(current_kframe()); frame; frame = find_remote_kframe(frame->Caller()))
        if (const auto found = frames.find(frame); found != frames.end())
            return found->second;
    return QString();
}

bool remote_caller_active()
{
    return !running_remote_caller().isEmpty();
}

void name_guarded_frame(KFRAME* frame)
{
    if (!g_pending_caller.isEmpty())
        name_remote_caller(frame, std::exchange(g_pending_caller, QString()));
}

void forget_remote_caller(const KFRAME* frame)
{
    auto& frames = named_frames();
    if (!frames.empty())
        frames.erase(frame);
}

const KVAL* execute_remote_text(const QString& text, const QString& caller, QString& error_text,
                                const QString& failure_text)
{
    error_text.clear();
    g_pending_caller = caller.isEmpty() ? QStringLiteral("a remote caller") : caller;
    const KVAL* value = nullptr;
    try {
        value = execute_command_guarded(text, error_text);
    } catch (const std::exception& failure) {
        // execute_command_guarded has put the frames back already; what failed is told to
        // the caller like a language error, and the program goes on.
        const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(&failure);
        const QString what = divud ? divud->Text() : QString::fromLocal8Bit(failure.what());
        error_text = !failure_text.isEmpty() ? failure_text
                     : QStringLiteral("The command failed: %1")
                           .arg(what.isEmpty() ? QStringLiteral("no reason given") : what);
        value = nullptr;
    } catch (...) {
        error_text = failure_text.isEmpty() ? QStringLiteral("The command failed") : failure_text;
        value = nullptr;
    }
    g_pending_caller.clear();
    return error_text.isEmpty() ? value : nullptr;
}

QString remote_result_text(const KVAL* value)
{
    if (!value)
        return QString();
    const QString text = k_text(*value);
    return text.isNull() ? QString() : text;
}
