#include "automation/automation_input_thread.h"

#include "automation/auto_doc.h"
#include "automation/comm_channel.h"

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
                m_broken_reported = true;
                m_document->PostNotice(2, QString());
            }
        }
    }
}

void AUTOMATION_INPUT_THREAD::Pump()
{
    COMM_CHANNEL& channel = m_document->Channel();
    if (m_framer.Protocol() != m_document->Protocol())
        m_framer.SetProtocol(m_document->Protocol());
    const bool wide = m_document->IsWideInput();
    while (!m_stop.load() && !m_line_ready.load()) {
        if (!m_framer.IsComplete()) {
            AUTOMATION_FRAMER::STEP step = AUTOMATION_FRAMER::more;
            while (step == AUTOMATION_FRAMER::more && !m_stop.load()) {
                if (wide) {
                    char16_t c = 0;
                    if (!channel.ReadChar(&c))
                        return;
                    step = m_framer.AddChar(c);
                } else {
                    uint8_t byte = 0;
                    if (!channel.ReadByte(&byte))
                        return;
                    step = m_framer.AddByte(byte);
                }
                if (step == AUTOMATION_FRAMER::overflow) {
                    m_document->Log(QStringLiteral("Error: Input message longer than %1 characters dropped.")
                                        .arg(AUTOMATION_FRAMER::max_length));
                    if (m_framer.Protocol() == automation_iii)
                        m_document->Send(QString(iii_reply::malformed));
                    step = AUTOMATION_FRAMER::more;
                }
            }
            if (!m_framer.IsComplete())
                return;
        }
        // A message completed while an effect job holds input waits where it is.
        if (m_document->IsInputHeld())
            return;
        const QString message = m_framer.Message();
        m_framer.Clear();
        m_line_ready.store(true);
        if (!m_document->HandOn(message))
            m_line_ready.store(false);
    }
}
