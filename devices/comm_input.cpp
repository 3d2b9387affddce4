/*
 * Collects serial input, keeps the list of opened channels and writes output to them. StartText or
 * StartByte sets up a read, Poll takes bytes from the channel until an end condition holds, and
 * WaitUntilDone repeats Poll against the deadline. Both modes share one reader, so a new start
 * replaces the read in progress. OpenPort finds, reopens or creates the channel by its normalised
 * name.
 */
#include "devices/comm_input.h"

#include "devices/comm_channel.h"
#include "core/math_builtins.h"
#include "platform/codepage.h"

#include <algorithm>

void COMM_INPUT_READER::StartText(std::shared_ptr<COMM_CHANNEL> port, const OPTIONS& options, int64_t deadline)
{
    m_port = std::move(port);
    m_received.clear();
    // The limit is at least 1, so Poll cannot finish on an empty text for its size alone; with
    // one_line, a length of 0 or 1 becomes 256.
    m_max_length = std::max<int32_t>(1, options.length);
    if (options.one_line && m_max_length == 1)
        m_max_length = 256;
    m_terminator = options.terminator;
    m_one_line = options.one_line;
    m_ignore_nul = options.ignore_nul;
    m_deadline = deadline;
    m_byte_mode = false;
    m_done = false;
}

void COMM_INPUT_READER::StartByte(std::shared_ptr<COMM_CHANNEL> port)
{
    m_port = std::move(port);
    // No deadline, so a wait in byte mode has no time limit; m_received is left alone and Text()
    // still gives the last text.
    m_deadline = 0;
    m_byte_mode = true;
    m_done = false;
}

bool COMM_INPUT_READER::Poll()
{
    if (m_done)
        return true;
    if (!m_port)
        return m_done = true;
    uint8_t byte = 0;
    if (m_byte_mode) {
        if (m_port->ReadByte(&byte)) {
            m_byte_value = byte;
            m_done = true;
        }
        return m_done;
    }
    // The size is tested first, so no byte is taken and lost once the text is full; what follows
    // the ending byte stays in the channel for the next read.
    while (m_received.size() < m_max_length && m_port->ReadByte(&byte)) {
        if (m_terminator != 0 && byte == m_terminator)
            return m_done = true;
        if (m_one_line && byte == 13)
            return m_done = true;
        if (m_one_line && byte == 10) {
            // With "AB", CR, LF, "CD", CR the first read ends at the CR; the second meets the LF
            // while still empty, skips it and gives "CD".
            if (!m_received.isEmpty())
                return m_done = true;
            continue;   // the LF that ends the previous line
        }
        if (byte == 0) {
            if (m_ignore_nul)
                continue;
            return m_done = true;
        }
        m_received.append(char(byte));
    }
    if (m_received.size() >= m_max_length)
        m_done = true;
    return m_done;
}

bool COMM_INPUT_READER::WaitUntilDone(const std::function<void()>& yield)
{
    // Polling comes before the deadline test, so input already buffered counts even when time has
    // run out.
    while (!Poll()) {
        const int64_t now = tick_count_ms();
        if (IsExpired(now))
            return false;
        const int64_t slice = m_deadline == 0 ? 50 : std::clamp<int64_t>(m_deadline - now, 1, 50);
        m_port->GetDataEvent().Wait(slice);
        if (yield)
            yield();
    }
    return true;
}

QString COMM_INPUT_READER::Text() const
{
    return cp1252_to_unicode(m_received);
}

COMM_INPUT_READER& get_comm_input_reader()
{
    static COMM_INPUT_READER reader;
    return reader;
}

std::shared_ptr<COMM_CHANNEL> COMM_PORT_LIST::Find(QStringView name) const
{
    const QString normalized = normalize_port_name(name);
    for (const auto& channel : m_channels)
        if (channel->PortName() == normalized)
            return channel;
    return nullptr;
}

void COMM_PORT_LIST::Add(std::shared_ptr<COMM_CHANNEL> channel)
{
    if (channel)
        m_channels.push_back(std::move(channel));
}

void COMM_PORT_LIST::CloseAll()
{
    for (const auto& channel : m_channels)
        channel->Close();
    m_channels.clear();
}

std::shared_ptr<COMM_CHANNEL> COMM_PORT_LIST::OpenPort(const QString& name, QString* message)
{
    const QString normalized = normalize_port_name(name);
    std::shared_ptr<COMM_CHANNEL> channel = Find(normalized);
    // The link's channel is returned as it is, neither opened nor listed here, so CloseAll does
    // not reach it.
    if (!channel && automation_channel)
        if (auto link = automation_channel(normalized))
            return link;
    bool fresh = false;
    if (!channel) {
        channel = std::make_shared<COMM_CHANNEL>();
        fresh = true;
    }
    if (!channel->IsOpen() &&
        !channel->OpenClient(normalized, COMM_CHANNEL::read_write, false, ring_size)) {
        if (message)
            *message = channel->GetInputErrorText();
        return nullptr;
    }
    // Added only after a successful open, so a failed new port leaves no entry behind.
    if (fresh)
        Add(channel);
    return channel;
}

COMM_PORT_LIST& get_comm_port_list()
{
    static COMM_PORT_LIST list;
    return list;
}

bool comm_output_text(COMM_CHANNEL& port, QStringView text, bool cr, bool wait)
{
    QString line = text.toString();
    if (cr)
        line += u'\r';
    if (!port.WriteText(line))
        return false;
    return !wait || port.Flush();
}

bool comm_output_byte(COMM_CHANNEL& port, uint8_t byte, bool wait)
{
    if (!port.WriteByte(byte))
        return false;
    return !wait || port.Flush();
}
