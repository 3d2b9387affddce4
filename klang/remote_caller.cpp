#include "klang/remote_caller.h"

#include "core/errors.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
// The marks of the frames that run a remote caller's or untrusted text; a frame leaves the
// map when it goes. Main thread only, as the frames are. Never destroyed: a frame that
// outlives the program's statics (the bottom frame) still looks itself up as it goes.
std::unordered_map<const KFRAME*, REMOTE_MARK>& named_frames()
{
    static auto* const frames = new std::unordered_map<const KFRAME*, REMOTE_MARK>;
    return *frames;
}

// The mark of the execute_remote_text or execute_untrusted_text under way (the next
// guarded frame takes it).
REMOTE_MARK g_pending_mark;

// The REMOTE_REPORTS that stand, innermost last.
std::vector<REMOTE_REPORTS*>& standing_reports()
{
    static auto* const reports = new std::vector<REMOTE_REPORTS*>;
    return *reports;
}

QString caller_or_default(const QString& caller)
{
    return caller.isEmpty() ? QStringLiteral("a remote caller") : caller;
}

void mark_frame(KFRAME* frame, REMOTE_MARK mark)
{
    if (!frame)
        return;
    frame->flags |= KF_QUIET;
    named_frames()[frame] = std::move(mark);
}

} // namespace

void name_remote_caller(KFRAME* frame, const QString& caller)
{
    mark_frame(frame, REMOTE_MARK{caller_or_default(caller), false});
}

void name_untrusted_frame(KFRAME* frame, const QString& what)
{
    mark_frame(frame, REMOTE_MARK{what.isEmpty() ? QStringLiteral("untrusted text") : what, true});
}

REMOTE_MARK running_frame_mark()
{
    const auto& frames = named_frames();
    if (frames.empty())
        return REMOTE_MARK{};
    for (KFRAME* frame = find_quiet_kframe(current_kframe()); frame; frame = find_quiet_kframe(frame->Caller()))
        if (const auto found = frames.find(frame); found != frames.end())
            return found->second;
    return REMOTE_MARK{};
}

void name_guarded_frame(KFRAME* frame)
{
    if (g_pending_mark.IsSet())
        mark_frame(frame, std::exchange(g_pending_mark, REMOTE_MARK{}));
}

void forget_remote_caller(const KFRAME* frame)
{
    auto& frames = named_frames();
    if (!frames.empty())
        frames.erase(frame);
}

REMOTE_REPORTS::REMOTE_REPORTS(const QString& caller) : m_caller(caller_or_default(caller))
{
    standing_reports().push_back(this);
}

REMOTE_REPORTS::~REMOTE_REPORTS()
{
    auto& reports = standing_reports();
    reports.erase(std::remove(reports.begin(), reports.end(), this), reports.end());
}

void note_remote_report(const QString& text)
{
    const REMOTE_MARK mark = current_remote_mark();
    if (!mark.IsSet() || mark.untrusted || text.isEmpty())
        return;
    auto& reports = standing_reports();
    for (auto at = reports.rbegin(); at != reports.rend(); ++at) {
        if ((*at)->m_caller != mark.caller)
            continue;
        if ((*at)->m_first.isEmpty())
            (*at)->m_first = text;
        return;
    }
}

const KVAL* execute_remote_text(const QString& text, const QString& caller, QString& error_text,
                                const QString& failure_text)
{
    error_text.clear();
    g_pending_mark = REMOTE_MARK{caller_or_default(caller), false};
    const REMOTE_REPORTS reports(caller);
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
    g_pending_mark = REMOTE_MARK{};
    // A command that showed why it did nothing and went on answers with that.
    if (error_text.isEmpty())
        error_text = reports.First();
    return error_text.isEmpty() ? value : nullptr;
}

KVAL* execute_untrusted_text(const QString& text, const QString& what, QString& error_text)
{
    g_pending_mark = REMOTE_MARK{what.isEmpty() ? QStringLiteral("untrusted text") : what, true};
    KVAL* value = nullptr;
    try {
        value = execute_command_guarded(text, error_text);
    } catch (...) {
        g_pending_mark = REMOTE_MARK{};
        throw;
    }
    g_pending_mark = REMOTE_MARK{};
    return value;
}

QString remote_result_text(const KVAL* value)
{
    if (!value)
        return QString();
    const QString text = k_text(*value);
    return text.isNull() ? QString() : text;
}

void register_remote_caller()
{
    set_remote_frame_mark(running_frame_mark);
    ERROR_UI_HOOKS errors = error_ui_hooks();
    errors.quiet_error_shown = note_remote_report;
    set_error_ui_hooks(errors);
}
