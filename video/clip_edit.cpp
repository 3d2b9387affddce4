/*
 * Puts a readiness check between the program and one clip-server component. The constructor takes
 * the component over and initialises it once; from then on the stored result decides whether an
 * operation is passed on or answered with 0, false or an empty name. Kind and error text need only
 * a component, so they still work after a failed start.
 */
#include "video/clip_edit.h"

#include <utility>

CLIP_EDIT::~CLIP_EDIT() = default;

CLIP_SERVER_WRAPPER::CLIP_SERVER_WRAPPER(std::unique_ptr<CLIP_EDIT> edit) : m_edit(std::move(edit))
{
    // Tests the member, since the parameter is already empty after the move.
    m_ready = m_edit && m_edit->Initialize();
}

CLIP_SERVER_WRAPPER::~CLIP_SERVER_WRAPPER() = default;

int32_t CLIP_SERVER_WRAPPER::GetKind()
{
    return m_edit ? m_edit->Kind() : 0;
}

bool CLIP_SERVER_WRAPPER::IsPlayerKind()
{
    const int32_t kind = GetKind();
    return kind == 2 || kind == 4;
}

int32_t CLIP_SERVER_WRAPPER::SendRequest(const CLIP_REQUEST& request, int32_t a, int32_t b, int32_t c)
{
    // A 0 from here may be the component's own result or mean that it was not ready.
    return IsReady() ? m_edit->SendRequest(request, a, b, c) : 0;
}

int32_t CLIP_SERVER_WRAPPER::Run()
{
    return IsReady() ? m_edit->Run() : 0;
}

int32_t CLIP_SERVER_WRAPPER::GoToFrame(int32_t frame, int32_t value)
{
    return IsReady() ? m_edit->GoToFrame(frame, value) : 0;
}

int32_t CLIP_SERVER_WRAPPER::SetPosition(int32_t value)
{
    return IsReady() ? m_edit->SetPosition(value) : 0;
}

int32_t CLIP_SERVER_WRAPPER::Stop(int32_t value)
{
    return IsReady() ? m_edit->Stop(value) : 0;
}

int32_t CLIP_SERVER_WRAPPER::Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point)
{
    return IsReady() ? m_edit->Command(function, name, in_point, out_point) : 0;
}

int32_t CLIP_SERVER_WRAPPER::GetStatus()
{
    return IsReady() ? m_edit->GetStatus() : 0;
}

int32_t CLIP_SERVER_WRAPPER::DeleteClip(const CLIP_REQUEST& request)
{
    return IsReady() ? m_edit->DeleteClip(request) : 0;
}

int32_t CLIP_SERVER_WRAPPER::DeleteAllClips()
{
    if (!IsReady())
        return 0;
    QString previous;
    for (bool first = true;; first = false) {
        // Asks for the first name afresh on every pass, as each deletion changes the list: with
        // clips A and B it deletes A, then B, then gets an empty name and returns 1.
        const QString name = m_edit->FirstClipName();
        if (name.isEmpty())
            return 1;
        // A server that keeps naming the clip it has just deleted never empties.
        if (!first && name == previous)
            return 0;
        if (!m_edit->DeleteNamedClip(name))
            return 0;
        previous = name;
    }
}

QString CLIP_SERVER_WRAPPER::FirstClipName()
{
    return IsReady() ? m_edit->FirstClipName() : QString();
}

QString CLIP_SERVER_WRAPPER::NextClipName()
{
    return IsReady() ? m_edit->NextClipName() : QString();
}

QString CLIP_SERVER_WRAPPER::GetErrorText()
{
    QString text;
    if (m_edit)
        text = m_edit->ErrorText();
    // The component's text wins and leaves the kept one for a later call; the exchange hands the
    // kept text out only once.
    if (text.isEmpty())
        text = std::exchange(m_kept_error, QString());
    return text;
}

bool CLIP_SERVER_WRAPPER::CurrentClipPosition(int32_t channel, int32_t* position)
{
    // When not ready, the position is left unwritten.
    return IsReady() && m_edit->CurrentClipPosition(channel, position);
}
