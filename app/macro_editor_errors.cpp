#include "app/macro_editor_errors.h"

#include "editviews/kedit/kedit_doc.h"
#include "klang/kerror.h"
#include "klang/pgm.h"
#include "shell/child_frame.h"
#include "shell/idle_loop.h"

#include <QFileInfo>
#include <QString>

namespace
{
// The error record as it was last seen: a different one is a new error.
struct SEEN {
    QString message;
    uint32_t position = 0;
    QString name;
};
SEEN g_seen;

bool is_new(const K_ERROR_RECORD& record)
{
    return record.message != g_seen.message || record.position != g_seen.position || record.name != g_seen.name;
}

void remember(const K_ERROR_RECORD& record)
{
    g_seen.message = record.message;
    g_seen.position = record.position;
    g_seen.name = record.name;
}

bool same_file(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo first(a);
    const QFileInfo second(b);
    const QString canonical = first.canonicalFilePath();
    return canonical.isEmpty() ? first.absoluteFilePath() == second.absoluteFilePath()
                               : canonical == second.canonicalFilePath();
}

// A macro file's error is shown in the macro window, in the file. The window is the
// operator's: when it holds text he changed and has not saved, that text is never
// replaced, and the error stays only reported (its message box has said where it was).
// The file already open there was played from the window's text, so the place is right
// in it even when changed.
void place_file_error(const K_ERROR_RECORD& record)
{
    if (record.file.isEmpty())
        return;
    KEDIT_DOC* document = get_kedit_doc(true);
    if (!document || !document->View())
        return;
    if (!same_file(document->GetPathName(), record.file)) {
        if (document->IsModified())
            return;
        if (!document->ShowFile(record.file))
            return;
    }
    if (CHILD_FRAME* frame = frame_of_document(document))
        frame->ActivateFrame();
    document->SelectRange(int(record.position), 0);
}

void place_editor_error()
{
    const K_ERROR_RECORD& record = k_error_record();
    if (!is_new(record))
        return;
    remember(record);
    if (!record.show_location || record.position == 0)
        return;
    if (record.mode == PGM_MACRO_EDITOR) {
        if (KEDIT_DOC* document = get_kedit_doc(false))
            document->SelectRange(int(record.position), 0);
    } else if (record.mode == PGM_KFILE) {
        place_file_error(record);
    }
}
} // namespace

void install_macro_editor_errors()
{
    remember(k_error_record());
    IDLE_HOOKS& idle = idle_hooks();
    auto previous = idle.show_pending_error;
    idle.show_pending_error = [previous]() {
        if (previous)
            previous();
        place_editor_error();
    };
}
