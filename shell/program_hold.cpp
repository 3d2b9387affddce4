#include "shell/program_hold.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/kframe.h"
#include "klang/remote_files.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/status_line.h"

namespace
{
const char16_t held_reason[] = u"Cannot change the program graphic while a sequence plays or is paused";
} // namespace

bool program_held_by_run()
{
    return idle_loop().PlayingDocument() != nullptr;
}

QString program_input_refusal(const DIVUD_DOC* document)
{
    if (!document || !program_held_by_run())
        return QString();
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager || manager->GetDocument(select_program, create_never) != document)
        return QString();
    return QString::fromUtf16(held_reason);
}

QString program_change_refusal(const DIVUD_DOC* document)
{
    // Outside a run nothing is held (asked first: it is the cheap question, and every
    // command that works on a graphic asks). The run's own command events work on the
    // graphic on air: that is what they are for.
    if (!program_held_by_run() || in_command_effect(current_kframe()))
        return QString();
    return program_input_refusal(document);
}

void show_refusal(const QString& reason)
{
    status_message_text(reason);
    log_write(reason + u'\n');
}

void refuse_command(const QString& reason)
{
    status_message_text(reason);
    // A remote caller's error is logged where its errors are.
    if (remote_caller_running())
        throw_error(reason);
    log_write(reason + u'\n');
}

bool refuse_program_change(const DIVUD_DOC* document)
{
    const QString reason = program_change_refusal(document);
    if (reason.isEmpty())
        return false;
    refuse_command(reason);
    return true;
}
