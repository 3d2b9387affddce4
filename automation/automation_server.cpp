#include "automation/automation_server.h"

#include "automation/automation_queue.h"
#include "automation/remote_text.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/remote_caller.h"
#include "platform/session_bus_object.h"
#include "shell/idle_loop.h"

const char automation_bus_name[] = "Kavo.AutoKavo3";
const char automation_object_path[] = "/CAutoKavo3";

namespace
{
const QString busy_text = QStringLiteral("RunMacro already in use");

QString out_arg(const char* name, const char* type)
{
    return QStringLiteral("      <arg name=\"%1\" type=\"%2\" direction=\"out\"/>\n")
        .arg(QLatin1String(name), QLatin1String(type));
}

const QString text_in = QStringLiteral("      <arg name=\"text\" type=\"s\" direction=\"in\"/>\n");

std::vector<SESSION_BUS_OBJECT::METHOD> bus_methods()
{
    const QString result = out_arg("result", "i");
    return {
        {QStringLiteral("RunMacro"), QStringLiteral("s"), text_in + result + out_arg("response", "s")},
        {QStringLiteral("SubmitMacro"), QStringLiteral("s"), text_in + result},
        {QStringLiteral("AreMacrosComplete"), QString(), result + out_arg("complete", "i")},
        {QStringLiteral("GetMacroResponse"), QString(), result + out_arg("response", "s")},
        {QStringLiteral("CancelLastMacro"), QString(), result},
        {QStringLiteral("CancelCurrentMacro"), QString(), result},
        {QStringLiteral("CancelAllMacros"), QString(), result},
    };
}

// The client as the log names it: its name on the bus and its process.
QString bus_caller(const BUS_CALL& call)
{
    QString client = call.Sender().isEmpty() ? QStringLiteral("unknown client") : QStringLiteral("client ") + call.Sender();
    if (const int64_t process = call.SenderProcess(); process > 0)
        client += QStringLiteral(", process %1").arg(process);
    return QStringLiteral("the session bus (%1)").arg(client);
}
} // namespace

struct AUTOMATION_SERVER::WAITING {
    ANSWER answer;
    KPTR<KFRAME> remote;   // the frame the text runs in
    QString error;
    bool in_call = true;   // RunMacro itself still runs: it answers
    bool finished = false; // the program reported its end meanwhile
    QString result;
    // An error the text showed and went on from, while it ran or later.
    std::unique_ptr<REMOTE_REPORTS> reports;
};

class AUTOMATION_SERVER::BUS {
public:
    SESSION_BUS_OBJECT object;
};

AUTOMATION_SERVER::AUTOMATION_SERVER() = default;

AUTOMATION_SERVER::~AUTOMATION_SERVER() = default;

bool AUTOMATION_SERVER::Open(QString* error, const QString& bus_address)
{
    if (!m_bus)
        m_bus = std::make_unique<BUS>();
    auto handler = [this](const BUS_CALL& call) {
        // All a call does is its client's (a job it queues carries the mark in its frames).
        const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{bus_caller(call), false});
        const QString& method = call.Method();
        const QVariantList& in = call.Arguments();
        if (method == QLatin1String("RunMacro")) {
            RunMacro(
                in.value(0).toString(),
                [call](int32_t result, const QString& response) { call.Reply({result, response}); }, bus_caller(call));
        } else if (method == QLatin1String("SubmitMacro")) {
            call.Reply({SubmitMacro(in.value(0).toString(), bus_caller(call))});
        } else if (method == QLatin1String("AreMacrosComplete")) {
            int32_t complete = 0;
            const int32_t result = AreMacrosComplete(&complete);
            call.Reply({result, complete});
        } else if (method == QLatin1String("GetMacroResponse")) {
            QString response;
            const int32_t result = GetMacroResponse(&response);
            call.Reply({result, response});
        } else if (method == QLatin1String("CancelLastMacro")) {
            call.Reply({CancelLastMacro()});
        } else if (method == QLatin1String("CancelCurrentMacro")) {
            call.Reply({CancelCurrentMacro()});
        } else if (method == QLatin1String("CancelAllMacros")) {
            call.Reply({CancelAllMacros()});
        }
    };
    const QString name = QString::fromLatin1(automation_bus_name);
    if (!m_bus->object.Open(name, QString::fromLatin1(automation_object_path), name, bus_methods(), handler, error,
                            bus_address))
        return false;
    // Jobs come only from the bus: without it the program's hooks stay as they were.
    install_automation_queue([this](const KVAL* result) { RemoteMacroFinished(result); });
    MACRO_PLAYER_HOST host = macro_player_host();
    host.report_exception = [this, before = host.report_exception](const QString& text, int code) {
        RemoteMacroFailed(text);
        if (before)
            before(text, code);
    };
    set_macro_player_host(host);
    idle_hooks().trim_automation_jobs = [this] {
        purge_automation_jobs();
        CheckWaitingMacro();
    };

    return true;
}

void AUTOMATION_SERVER::Close()
{
    // A client still waiting learns that its macro will not end, while the bus is there.
    if (m_waiting)
        Answer(run_macro_failed, QStringLiteral("The program closed before the macro ended"));
    if (m_bus)
        m_bus->object.Close();
}

bool AUTOMATION_SERVER::IsOpen() const
{
    return m_bus && m_bus->object.IsOpen();
}

bool AUTOMATION_SERVER::RunMacroBusy() const
{
    return m_busy;
}

void AUTOMATION_SERVER::RunMacro(const QString& text, ANSWER answer, const QString& client)
{
    if (m_busy) {
        answer(run_macro_busy, busy_text);
        return;
    }
    if (const QString refusal = remote_text_refusal(text, client); !refusal.isEmpty()) {
        answer(run_macro_failed, refusal);
        return;
    }
    m_busy = true;
    m_waiting = std::make_unique<WAITING>();
    m_waiting->answer = std::move(answer);
    WAITING* waiting = m_waiting.get();
    waiting->reports = std::make_unique<REMOTE_REPORTS>(client.isEmpty() ? QStringLiteral("the session bus") : client);
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    try {
        // The text runs as the player runs programs, not in place: a wait parks its frame
        // instead of holding the whole program (and every other client) up. What needs
        // no wait is run to its end here, so the answer comes at once; a program that
        // waits is answered when it ends (the program hook, with id 0).
        KFRAME* remote = kframe_push();
        name_remote_caller(remote, client.isEmpty() ? QStringLiteral("the session bus") : client);
        waiting->remote = remote;
        compile_command(text, PGM_JOB, 0);
        while (kframe_on_stack(remote) && macro_player_poll() == 1)
            macro_tick();
    } catch (const std::exception& e) {
        // The compiler's errors (nothing ran), or a fault the player passed on.
        const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(&e);
        RemoteMacroFailed(divud ? divud->Text() : QString::fromLocal8Bit(e.what()));
        if (kframe_on_stack(caller))
            kframe_pop_to(caller);
    } catch (...) {
        // Whatever else fails, the client is answered and the next RunMacro is not busy.
        RemoteMacroFailed(QString());
        if (kframe_on_stack(caller))
            kframe_pop_to(caller);
    }
    waiting->in_call = false;
    if (!waiting->error.isEmpty()) {
        if (kframe_on_stack(waiting->remote.get()))
            kframe_pop_to(caller);
        Answer(run_macro_failed, waiting->error);
        return;
    }
    if (waiting->finished) {
        Answer(0, waiting->result);
        return;
    }
    if (!kframe_on_stack(waiting->remote.get())) {
        // Ended without its program reporting: the value it left went to the caller.
        const QString response = k_text(current_kframe()->result);
        Answer(0, response.isNull() ? QString() : response);
        return;
    }
    // Waiting: the idle loop takes the program on from here, and may be asleep.
    idle_loop().RequestIdleUpdate();
}

void AUTOMATION_SERVER::Answer(int32_t result, const QString& response)
{
    std::unique_ptr<WAITING> waiting = std::move(m_waiting);
    m_busy = false;
    if (!waiting || !waiting->answer)
        return;
    // A command that showed why it did nothing and went on answers with that.
    if (result == 0 && waiting->reports && !waiting->reports->First().isEmpty())
        waiting->answer(run_macro_failed, waiting->reports->First());
    else
        waiting->answer(result, response);
}

void AUTOMATION_SERVER::RemoteMacroFinished(const KVAL* result)
{
    if (!m_waiting)
        return;
    if (m_waiting->in_call) {
        // RunMacro answers once it has seen whether an error unwound the program.
        const QString text = result ? k_text(*result) : QString();
        m_waiting->finished = true;
        m_waiting->result = text.isNull() ? QString() : text;
        return;
    }
    if (!m_waiting->error.isEmpty()) {
        Answer(run_macro_failed, m_waiting->error);
        return;
    }
    const QString text = result ? k_text(*result) : QString();
    Answer(0, text.isNull() ? QString() : text);
}

void AUTOMATION_SERVER::RemoteMacroFailed(const QString& text)
{
    if (m_waiting && m_waiting->error.isEmpty())
        m_waiting->error = text.isEmpty() ? QStringLiteral("The macro stopped on an error") : text;
}

void AUTOMATION_SERVER::CheckWaitingMacro()
{
    if (!m_waiting || kframe_on_stack(m_waiting->remote.get()))
        return;
    // The frames went without the program reporting (an unwind that kept the program
    // alive): the client still gets its answer.
    if (!m_waiting->error.isEmpty())
        Answer(run_macro_failed, m_waiting->error);
    else
        Answer(0, QString());
}

int32_t AUTOMATION_SERVER::SubmitMacro(const QString& text, const QString& caller)
{
    // A job too long to be parsed is not queued; the refusal is in the logs.
    if (!remote_text_refusal(text, caller.isEmpty() ? QStringLiteral("the session bus") : caller).isEmpty())
        return run_macro_failed;
    add_automation_job(text, caller.isEmpty() ? QStringLiteral("the session bus") : caller);
    // The job starts at the next idle pass; the loop may be asleep.
    idle_loop().RequestIdleUpdate();
    return 0;
}

int32_t AUTOMATION_SERVER::AreMacrosComplete(int32_t* complete) const
{
    *complete = automation_queue().AreComplete() ? 1 : 0;
    return 0;
}

int32_t AUTOMATION_SERVER::GetMacroResponse(QString* response) const
{
    *response = automation_queue().Response();
    return 0;
}

int32_t AUTOMATION_SERVER::CancelLastMacro()
{
    cancel_automation_job(automation_queue().LastId());
    return 0;
}

int32_t AUTOMATION_SERVER::CancelCurrentMacro()
{
    cancel_automation_job(automation_queue().CurrentId());
    // The next job starts at the next idle pass.
    idle_loop().RequestIdleUpdate();
    return 0;
}

int32_t AUTOMATION_SERVER::CancelAllMacros()
{
    automation_queue().CancelAll();
    idle_loop().RequestIdleUpdate();
    return 0;
}

// ---------------------------------------------------------------------------------------

AUTOMATION_SERVER& automation_server()
{
    static AUTOMATION_SERVER server;
    return server;
}

void start_automation_server()
{
    QString error;
    if (automation_server().Open(&error))
        log_write(QStringLiteral("The automation server is on the session bus as %1\n")
                      .arg(QLatin1String(automation_bus_name)));
    else
        log_write(QStringLiteral("The automation server is not on the session bus: %1; the program runs without it\n")
                      .arg(error));
}

void stop_automation_server()
{
    automation_server().Close();
    clear_automation_jobs();
}
