#include "automation/automation_input_thread.h"

#include "automation/auto_doc.h"
#include "devices/comm_channel.h"

AUTOMATION_INPUT_THREAD::AUTOMATION_INPUT_THREAD(AUTO_DOC* document)
    : m_document(document), m_framer(document->Protocol())
{
    m_thread = std::thread([this] { Run(); });
}

AUTOMATION_INPUT_THREAD::~AUTOMATION_INPUT_THREAD()
{
    m_stop.store(true);
    m_document->Channel().GetDataEvent().Set();
    if (m_thread.joinable())
        m_thread.join();
}

void AUTOMATION_INPUT_THREAD::FinishMessage()
{
    m_line_ready.store(false);
    Wake();
}

void AUTOMATION_INPUT_THREAD::Wake()
{
    m_document->Channel().GetDataEvent().Set();
}

void AUTOMATION_INPUT_THREAD::Run()
{
    COMM_CHANNEL& channel = m_document->Channel();
    while (!m_stop.load()) {
        channel.GetDataEvent().Wait(-1);
        if (m_stop.load())
            break;
        if (channel.IsConnected()) {
            if (!m_connected_reported) {
                m_connected_reported = true;
                m_broken_reported = false;
                m_document->PostNotice(1, QString());
            }
            Pump();
        } else {
            m_connected_reported = false;
            if (!m_broken_reported && channel.IsBroken()) {
                // What the peer sent before it left is handed on first; the break is told
                // once the reader has read it all and every complete message has gone (a
                // message cut short is dropped). A client the link let go takes what it
                // sent and was not handed on yet with it.
                // What the reader stored and Pump has not taken counts too: Pump holds the
                // input while the replies are backlogged, and the replies to a peer that is
                // gone are let go only as the writer comes to them (it then wakes this loop).
                if (channel.IsClientDropped())
                    DropInput();
                else
                    Pump();
                if (HasMessageWaiting() || !channel.IsInputEnded() ||
                    (!channel.IsClientDropped() && channel.InputWaiting() > 0))
                    continue;
                m_broken_reported = true;
                m_document->PostNotice(2, QString());
            }
        }
    }
}

void AUTOMATION_INPUT_THREAD::Pump()
{
    COMM_CHANNEL& channel = m_document->Channel();
    if (m_framer.Protocol() != m_document->Protocol()) {
        // What was framed under the old protocol and not taken yet is framed anew.
        if (m_batch_next < m_batch.Count())
            m_input.Rewind(m_batch, m_batch_next - 1);
        m_batch.Clear();
        m_batch_next = 0;
        m_framer.SetProtocol(m_document->Protocol());
    }
    const bool wide = m_document->IsWideInput();
    // Input waits while the peer is not taking the replies it has already asked for: a
    // client that floods without reading costs the program no more than a backlog.
    while (!m_stop.load() && !m_line_ready.load() && !channel.IsClientDropped() && !channel.IsWriteBacklogged()) {
        if (wide) {
            if (!m_framer.IsComplete()) {
                AUTOMATION_FRAMER::STEP step = m_input.Take(channel, m_framer, wide);
                while (step == AUTOMATION_FRAMER::overflow || step == AUTOMATION_FRAMER::broken) {
                    if (step == AUTOMATION_FRAMER::overflow)
                        ReportOverflow();
                    else
                        ReportBroken(m_framer.BrokenCount());
                    if (m_stop.load())
                        return;
                    step = m_input.Take(channel, m_framer, wide);
                }
                if (step != AUTOMATION_FRAMER::complete)
                    return;
            }
        } else {
            if (m_batch_next == m_batch.Count()) {
                m_batch_next = 0;
                if (!m_input.TakeBatch(channel, m_framer, m_batch))
                    return;
            }
            if (m_batch.IsOverflow(m_batch_next)) {
                ++m_batch_next;
                ReportOverflow();
                continue;
            }
            if (m_batch.IsBroken(m_batch_next)) {
                ReportBroken(m_batch.BrokenCount(m_batch_next++));
                continue;
            }
        }
        // A message completed while an effect job holds input waits where it is.
        if (m_document->IsInputHeld())
            return;
        QString message;
        if (wide) {
            message = m_framer.Message();
            m_framer.Clear();
        } else {
            message = m_batch.Text(m_batch_next++);
        }
        m_line_ready.store(true);
        if (!m_document->HandOn(message))
            m_line_ready.store(false);
        else if (!wide)
            QueueBehindHandedOn();
    }
}

void AUTOMATION_INPUT_THREAD::QueueBehindHandedOn()
{
    // Every I.I.I. message the check accepts goes to the main thread as it stands.
    if (m_framer.Protocol() != automation_iii || m_document->Protocol() != automation_iii)
        return;
    while (m_batch_next < m_batch.Count() && m_batch.IsMessage(m_batch_next) && !m_stop.load() &&
           !m_document->IsInputHeld()) {
        const AUTOMATION_CHECK check = check_automation_bytes(automation_iii, m_batch.Bytes(m_batch_next),
                                                              m_document->MachineId(), m_document->m_last_check_result);
        if (check.result != 1 || !check.reply.isEmpty() || !check.log.isEmpty())
            return;
        if (!m_document->QueueBehind(m_batch.Text(m_batch_next)))
            return;
        m_document->m_last_check_result = check.result;
        ++m_batch_next;
    }
}

void AUTOMATION_INPUT_THREAD::ReportOverflow()
{
    const QString text =
        QStringLiteral("Input message longer than %1 characters dropped.").arg(AUTOMATION_FRAMER::max_length);
    m_document->LogRefusal(text, text);
    if (m_framer.Protocol() == automation_iii)
        m_document->Send(QString(iii_reply::malformed));
}

void AUTOMATION_INPUT_THREAD::ReportBroken(qsizetype count)
{
    // Answered as a message in error; what follows the line end is a message of its own.
    m_document->Log(QStringLiteral("Error: A control message of %1 characters ended at a line end before its STX; "
                                   "it was dropped.")
                        .arg(count));
    m_document->m_last_check_result = 0;
    m_document->Send(QString(iii_reply::malformed));
}

void AUTOMATION_INPUT_THREAD::DropInput()
{
    m_batch.Clear();
    m_batch_next = 0;
    m_framer.Clear();
    m_input.Discard();
    m_document->Channel().DiscardInput();
}

bool AUTOMATION_INPUT_THREAD::HasMessageWaiting() const
{
    return m_line_ready.load() || m_framer.IsComplete() || m_batch_next < m_batch.Count();
}

AUTOMATION_FRAMER::STEP AUTOMATION_INPUT_BLOCKS::Take(COMM_CHANNEL& channel, AUTOMATION_FRAMER& framer, bool wide)
{
    for (;;) {
        if (wide) {
            while (m_end - m_at >= 2) {
                const char16_t unit = char16_t(m_block[m_at] | (m_block[m_at + 1] << 8));
                m_at += 2;
                const AUTOMATION_FRAMER::STEP step = framer.AddChar(unit);
                if (step != AUTOMATION_FRAMER::more)
                    return step;
            }
        } else if (m_at < m_end) {
            AUTOMATION_FRAMER::STEP step = AUTOMATION_FRAMER::more;
            m_at += int(framer.AddBytes(m_block + m_at, m_end - m_at, &step));
            if (step != AUTOMATION_FRAMER::more)
                return step;
        }
        // What is left (an odd byte of a two-byte link) moves to the front.
        const int left = m_end - m_at;
        if (left > 0 && m_at > 0)
            m_block[0] = m_block[m_at];
        m_at = 0;
        m_end = left;
        const int64_t count = channel.ReadBlock(m_block + m_end, block_size - m_end);
        if (count <= 0)
            return AUTOMATION_FRAMER::more;
        m_end += int(count);
    }
}

bool AUTOMATION_INPUT_BLOCKS::TakeBatch(COMM_CHANNEL& channel, AUTOMATION_FRAMER& framer, AUTOMATION_BATCH& batch)
{
    batch.Clear();
    for (;;) {
        if (m_at < m_end) {
            m_batch_start = m_at;
            framer.FrameBytes(m_block, m_at, m_end, &batch);
            m_at = m_end;
            if (!batch.IsEmpty())
                return true;
        }
        m_at = m_end = 0;
        const int64_t count = channel.ReadBlock(m_block, block_size);
        if (count <= 0)
            return false;
        m_end = int(count);
    }
}

void AUTOMATION_INPUT_BLOCKS::Rewind(const AUTOMATION_BATCH& batch, qsizetype index)
{
    m_at = int(index < 0 ? m_batch_start : batch.InputEnd(index));
}
