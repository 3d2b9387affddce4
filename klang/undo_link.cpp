/*
 * Holds the one pointer through which undo steps reach their manager, and a recorder that logs
 * each step call before deciding whether it applies: a title, text, commit or abort changes
 * something only while a step is open.
 */
#include "klang/undo_link.h"

namespace
{
UNDO_LINK* g_link = nullptr;
} // namespace

UNDO_LINK::~UNDO_LINK()
{
    // Destroying a link that is not the registered one must leave the registration alone.
    if (g_link == this)
        g_link = nullptr;
}

UNDO_LINK* undo_link()
{
    return g_link;
}

void set_undo_link(UNDO_LINK* link)
{
    g_link = link;
}

bool undo_available()
{
    return g_link && g_link->IsEnabled() && !g_link->IsSuspended();
}

// ---------------------------------------------------------------------------------------
// RECORDING_UNDO_LINK

bool RECORDING_UNDO_LINK::BeginStep(bool continuation, bool macro)
{
    calls << QStringLiteral("begin %1 %2").arg(int(continuation)).arg(int(macro));
    if (!enabled || suspended || m_open)
        return false;
    m_open = true;
    // With no earlier step to join, a continuation is committed as a step of its own, so
    // steps.back() in CommitStep has an element.
    m_continuation = continuation && !steps.empty();
    m_step = STEP{};
    m_step.macro = macro;
    return true;
}

void RECORDING_UNDO_LINK::SetStepTitle(const QString& title)
{
    calls << QStringLiteral("title ") + title;
    if (m_open)
        m_step.title = title;
}

void RECORDING_UNDO_LINK::SetStepText(const QString& text)
{
    calls << QStringLiteral("text ") + text;
    if (m_open)
        m_step.text = text;
}

void RECORDING_UNDO_LINK::CommitStep()
{
    calls << QStringLiteral("commit");
    if (!m_open)
        return;
    m_open = false;
    if (m_continuation)
        ++steps.back().parts;
    else
        steps.push_back(m_step);
}

void RECORDING_UNDO_LINK::AbortStep()
{
    calls << QStringLiteral("abort");
    if (!m_open)
        return;
    m_open = false;
    ++aborted;
}
