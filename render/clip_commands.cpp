/*
 * Runs the clip commands: the glue functions unpack the argument cells, call the matching cmd_
 * function and store its answer in cell 0. Loads and plays on servers not of the player kind share
 * g_pacing: a load stamps the time the next play waits on, and a play the time the next load waits
 * on. A command that has to wait returns 0 before it loads or starts anything, and the parked
 * frame runs the whole statement again later.
 */
#include "render/clip_commands.h"

#include "core/math_builtins.h"
#include "klang/action.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "render/clip_goto.h"
#include "render/render_registrations.h"
#include "shell/status_line.h"
#include "video/clip_server.h"

#include <cstdlib>
#include <limits>
#include <optional>

namespace
{
// A server's time between a cue and a play.
constexpr int64_t cue_time_ms = 2000;

// The two times are both unset or both set: set_clip_pacing clears them together and first_run
// fills them together, so code after first_run may dereference either.
struct PACING_STATE {
    CLIP_PACING pacing;
    std::optional<int64_t> last_load;
    std::optional<int64_t> last_play;
};
PACING_STATE g_pacing;

int64_t pacing_now()
{
    return g_pacing.pacing.now ? g_pacing.pacing.now() : tick_count_ms();
}

// The statement of the current frame that performs the running command: the action
// whose next sibling the frame will run next.
ACTION* running_statement(KFRAME* frame)
{
    // The running action may lie inside the statement, so the search climbs through the parents;
    // it gives up with null at the first node that is no ACTION.
    KNODE* at = frame->running_action;
    while (at) {
        auto* action = dynamic_cast<ACTION*>(at);
        if (!action)
            return nullptr;
        KNODE* next = action->GetNext();
        if (next == frame->next_action || (!next && !frame->next_action && !dynamic_cast<ACTION*>(action->GetParent())))
            return action;
        at = action->GetParent();
    }
    return nullptr;
}

// The macro player's wait: the frame sleeps in the wait state and runs the statement
// again when it wakes.
bool park_running_program(int64_t milliseconds)
{
    KFRAME* frame = current_kframe();
    if (!frame || find_sync_kframe(frame))
        return false;
    ACTION* statement = running_statement(frame);
    if (!statement)
        return false;
    // The frame would otherwise go on with the following statement; pointing it back at this one
    // makes the command run again after the wait.
    frame->next_action = statement;
    frame->wake_time = tick_count_ms() + milliseconds;
    set_frame_state(PS_WAIT);
    return true;
}

// Both times start at the first clip command, so a load or play issued then on a paced server has
// the full 2000 ms to wait, as if the other had just happened.
void first_run()
{
    if (g_pacing.last_load && g_pacing.last_play)
        return;
    const int64_t now = pacing_now();
    g_pacing.last_load = now;
    g_pacing.last_play = now;
}

// Waits out the rest of the cue time since the other call; true when the command waits
// and runs again later.
bool paced(int64_t since)
{
    // With since 5000 and a clock at 5600 the rest is 5000 + 2000 - 5600 = 1400 ms. A clock that
    // reads earlier than since would give more than 2000, and such a rest is ignored instead of
    // waited out.
    const int64_t delay = since + cue_time_ms - pacing_now();
    if (delay <= 0 || delay > cue_time_ms)
        return false;
    return g_pacing.pacing.park ? g_pacing.pacing.park(delay) : park_running_program(delay);
}

CLIP_REQUEST request_for(int32_t server, const QString& name, int32_t intime, int32_t outtime)
{
    CLIP_REQUEST request;
    request.server = uint16_t(server);
    request.clip_name = name;
    request.in_point = intime;
    request.out_point = outtime;
    return request;
}

void glue_clip(KVAL* c, int)
{
    k_set_int(cmd_clip(glue::int_arg(c[0], 0), glue::int_arg(c[1], 0), glue::text_arg(c[2]), glue::int_arg(c[3], 0),
                       glue::int_arg(c[4], 0)),
              c[0]);
}

// The commands answer text, the empty text included: a null text would be stored as the
// null value, which reads as the number 0.
void store_text(const QString& text, KVAL& cell)
{
    k_set_string(text.isNull() ? QString(QLatin1String("")) : text, cell);
}

void glue_clipinfo(KVAL* c, int)
{
    store_text(cmd_clipinfo(glue::int_arg(c[0], clipinfo_first), glue::int_arg(c[1], 0)), c[0]);
}

void glue_trelliva_info(KVAL* c, int)
{
    store_text(cmd_trelliva_info(glue::text_arg(c[0]), glue::int_arg(c[1], 1)), c[0]);
}

// clang-format off
const COMMAND_HANDLER clip_handlers[] = {
    COMMAND_HANDLER_ROW(u"clip", glue_clip, cmd_clip),
    COMMAND_HANDLER_ROW(u"clipinfo", glue_clipinfo, cmd_clipinfo),
    COMMAND_HANDLER_ROW(u"trelliva_info", glue_trelliva_info, cmd_trelliva_info),
    {},
};
} // namespace

// The old times may come from another clock, so they are dropped and not compared with the new
// one.
CLIP_PACING set_clip_pacing(CLIP_PACING pacing)
{
    CLIP_PACING previous = std::move(g_pacing.pacing);
    g_pacing.pacing = std::move(pacing);
    g_pacing.last_load.reset();
    g_pacing.last_play.reset();
    return previous;
}

// The same sum as in paced, without parking. Any function but clip_play is treated as a load, and
// the first question starts both times through first_run just as a command would.
int64_t clip_pacing_delay(int32_t function)
{
    first_run();
    const int64_t since = function == clip_play ? *g_pacing.last_load : *g_pacing.last_play;
    const int64_t delay = since + cue_time_ms - pacing_now();
    return delay > 0 && delay <= cue_time_ms ? delay : 0;
}

int32_t clip_zoom_factor(const QString& name, int32_t intime)
{
    int64_t factor = intime;
    if (intime == 0) {
        if (name.isEmpty()) {
            factor = 1;
        } else {
            const QByteArray text = name.toLatin1();
            // Base 0 lets the prefix choose the radix: "0x4" gives 4 and "010" gives 8. Text
            // without a leading number gives 0, which ends as 1.
            factor = std::strtoll(text.constData(), nullptr, 0);
        }
    }
    if (factor == 1 || factor == 2 || factor == 4 || factor == 8)
        return int32_t(factor);
    return factor > 8 ? 8 : 1;
}

int32_t cmd_clip(int32_t function, int32_t server_number, const QString& name, int32_t intime, int32_t outtime)
{
    first_run();
    CLIP_SERVER* server = clip_server_registry().GetClipServerByNumber(server_number, true, true);
    if (!server)
        return 0;
    switch (function) {
    case clip_init: return server->IsReady() ? 1 : 0;
    case clip_play: {
        const bool player = server->IsPlayerKind();
        // Player kinds are neither delayed nor stamped. For the others a wait ends the command
        // here with 0, before Run, so the clip is not started until the rerun.
        if (!player && paced(*g_pacing.last_load))
            return 0;
        const int32_t result = server->Run();
        if (!player)
            g_pacing.last_play = pacing_now();
        return result;
    }
    case clip_stop: {
        server->Stop(0);
        const int32_t status = server->GetStatus();
        status_message_text(QStringLiteral("server status: ") + QString::number(uint32_t(status), 16).toUpper());
        return status;
    }
    case clip_load: {
        if (server->IsPlayerKind())
            return 0;
        if (paced(*g_pacing.last_play))
            return 0;
        const int32_t result = server->SendRequest(request_for(server_number, name, intime, outtime), 1, 1, 0);
        g_pacing.last_load = pacing_now();
        return result;
    }
    case clip_delete: return server->DeleteClip(request_for(server_number, name, intime, outtime));
    case clip_empty: return server->DeleteAllClips();
    case clip_command:
    case clip_once:
    case clip_continuous:
    case clip_ping:
    case clip_digital:
    case clip_analog:
    case clip_lose:
    case clip_cancel_render: return server->Command(function, name, intime, outtime);
    case clip_zoom: return server->Command(clip_zoom, name, clip_zoom_factor(name, intime), outtime);
    case clip_shutdown: clip_server_registry().ShutdownClipServers(server_number, 0); return 1;
    case clip_status: return server->GetStatus();
    case clip_goto:
        if (!server->IsPlayerKind())
            return server->GoToFrame(intime, 0);
        // With flag 1 only an intime of -1 leads to position 0; other values go to the clip
        // record's position.
        return kgen_clip_goto(intime, -1, 1);
    case clip_mute:
    case clip_unmute:
    default: return 0;
    }
}

QString cmd_clipinfo(int32_t function, int32_t server_number)
{
    CLIP_SERVER* server = clip_server_registry().GetClipServerByNumber(server_number, true, true);
    if (!server)
        return QString();
    switch (function) {
    case clipinfo_first: return server->FirstClipName();
    case clipinfo_next: return server->NextClipName();
    case clipinfo_error: return server->GetErrorText();
    default: return QString();
    }
}

QString cmd_trelliva_info(const QString&, int32_t)
{
    return QString();
}

void register_clip_commands()
{
    // clang-format on
    register_command_handlers(clip_handlers);
}
