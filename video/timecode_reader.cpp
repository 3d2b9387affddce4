// The reader's worker. Everything that touches the channel, the reply and the probe runs
// here; the main thread only posts commands and reads the atomic words.
#include "video/timecode_reader.h"

#include "devices/comm_channel.h"
#include "video/timecode_reply.h"
#include "video/timecode_value.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace
{
// The receive wait is cut into slices so that a command is taken promptly.
constexpr int64_t receive_slice_ms = 50;
constexpr int32_t ring_size = 4096;
} // namespace

TIMECODE_READER::TIMECODE_READER(OWNER owner) : m_owner(std::move(owner))
{
    m_thread = std::thread([this] { Main(); });
}

TIMECODE_READER::~TIMECODE_READER()
{
    m_stop = true;
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void TIMECODE_READER::StartOn(const QString& port, int32_t target, int32_t units_per_second)
{
    COMMAND command;
    command.start = true;
    command.port = port;
    command.target = target;
    command.units_per_second = units_per_second;
    // Armed from the moment of asking, so the owner never sees a started reader idle.
    Post(std::move(command));
}

void TIMECODE_READER::Cancel()
{
    Post(COMMAND{});
}

bool TIMECODE_READER::HasPendingCommands() const
{
    std::lock_guard lock(m_mutex);
    return !m_commands.empty();
}

void TIMECODE_READER::Post(COMMAND command)
{
    {
        // Armed (or disarmed) from the moment of asking, so the owner never sees a started
        // reader idle; the worker sets the same word again as it takes each command in turn.
        std::lock_guard lock(m_mutex);
        m_active = command.start;
        if (command.start)
            m_target = command.target;
        m_commands.push_back(std::move(command));
    }
    m_wake.Set();
}

void TIMECODE_READER::Main()
{
    COMM_CHANNEL channel;
    TIMECODE_REPLY reply;
    while (!m_stop) {
        // Reset before the commands are taken: a command posted after this point sets the
        // event again and is seen on the next round.
        m_wake.Reset();
        if (!TakeCommands(channel, reply))
            break;
        if (!m_active || !m_port_open) {
            m_wake.Wait(-1);
            continue;
        }
        channel.GetDataEvent().Wait(receive_slice_ms);
        Receive(channel, reply);
        if (reply.IsComplete())
            Judge(channel, reply);
    }
    ClosePort(channel);
}

bool TIMECODE_READER::TakeCommands(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    for (;;) {
        if (m_stop)
            return false;
        COMMAND command;
        {
            std::lock_guard lock(m_mutex);
            if (m_commands.empty())
                return true;
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        if (!command.start) {
            m_active = false;
            ClosePort(channel);
            reply.Reset(reply.Expected());
            continue;
        }
        // A later command in the queue decides; this one only opens the port for it.
        m_port = command.port;
        m_units_per_second = command.units_per_second;
        m_active = true;
        if (!OpenPort(channel)) {
            // Nothing is armed when the port cannot be had.
            std::lock_guard lock(m_mutex);
            if (m_commands.empty())
                m_active = false;
            continue;
        }
        Flush(channel, reply);
        SendRequest(channel, reply);
    }
}

bool TIMECODE_READER::OpenPort(COMM_CHANNEL& channel)
{
    // A new port, or the same one after a Cancel, is opened afresh.
    if (channel.IsOpen() && channel.PortName() != normalize_port_name(m_port))
        ClosePort(channel);
    if (channel.OpenServer(m_port, QStringLiteral("Timecode Thread"), COMM_CHANNEL::read_write, false, ring_size) !=
        1) {
        m_port_open = false;
        if (m_owner.failed)
            m_owner.failed(channel.GetInputErrorText());
        return false;
    }
    m_port_open = true;
    return true;
}

void TIMECODE_READER::ClosePort(COMM_CHANNEL& channel)
{
    channel.Close();
    m_port_open = false;
}

void TIMECODE_READER::Flush(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    channel.DiscardInput();
    reply.Reset(timecode_reply_length(m_protocol));
}

void TIMECODE_READER::Receive(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    uint8_t byte = 0;
    while (!reply.IsComplete() && channel.ReadByte(&byte))
        reply.Add(byte);
}

bool TIMECODE_READER::Write(COMM_CHANNEL& channel, const QByteArray& bytes)
{
    for (const char byte : bytes)
        if (channel.WriteByte(uint8_t(byte)) != 1)
            return false;
    return true;
}

void TIMECODE_READER::SendRequest(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    if (m_protocol == timecode_protocol_unknown) {
        // The probe's last reply stays in the buffer as the first reading.
        Probe(channel, reply);
        return;
    }
    // What is still buffered answers an older request: the next reply starts clean.
    Flush(channel, reply);
    ++m_requests;
    Write(channel, timecode_request(m_protocol));
}

bool TIMECODE_READER::Interrupted()
{
    if (m_stop)
        return true;
    std::lock_guard lock(m_mutex);
    return !m_commands.empty();
}

bool TIMECODE_READER::AwaitAnswer(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    // A source answers at once or not at all: the wait ends with the answer, with a
    // command, or when the probe's time is up (silence is the answer then).
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(m_probe_wait_ms.load());
    for (;;) {
        Receive(channel, reply);
        if (reply.IsComplete())
            return true;
        if (Interrupted())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
        if (left <= 0)
            return true;
        channel.GetDataEvent().Wait(std::min<int64_t>(left, receive_slice_ms));
    }
}

bool TIMECODE_READER::Probe(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    m_protocol = timecode_protocol_unknown;
    Flush(channel, reply);
    ++m_requests;
    Write(channel, timecode_request(timecode_protocol_stx));
    if (!AwaitAnswer(channel, reply))
        return false;
    const uint8_t first = reply.First();
    if (first >= '0' && first <= '9') {
        m_protocol = timecode_protocol_stx;
        reply.SetExpected(timecode_reply_length(timecode_protocol_stx));
        return true;
    }
    Flush(channel, reply);
    Write(channel, timecode_rm_setup());
    if (!AwaitAnswer(channel, reply))
        return false;
    if (reply.Count() == 0)
        return false;   // the source said nothing: the next Start asks again
    Flush(channel, reply);
    ++m_requests;
    Write(channel, timecode_request(timecode_protocol_rm));
    m_protocol = timecode_protocol_rm;
    // The reply is gathered on by the worker's loop when it is not whole yet.
    AwaitAnswer(channel, reply);
    reply.SetExpected(timecode_reply_length(timecode_protocol_rm));
    return true;
}

void TIMECODE_READER::Judge(COMM_CHANNEL& channel, TIMECODE_REPLY& reply)
{
    reply.SetExpected(timecode_reply_length(m_protocol));
    // The decoder allows no more than 23:59:59, so the count needs no holding to a day.
    const int32_t reading = decode_timecode_reply(reply, m_units_per_second);
    m_reading = reading;
    reply.Reset(reply.Expected());
    const int32_t target = m_target;
    // An unset reading (a spoiled reply) counts as below the target: ask again.
    if (reading == TIMECODE_VALUE::unset || reading < target) {
        SendRequest(channel, reply);
        return;
    }
    if (reading > target)
        ++m_passed;
    m_active = false;
    ClosePort(channel);
    if (m_owner.reached)
        m_owner.reached();
}
