/*
 * Puts the macro editor's selection at the place of a new error while the program is idle. The
 * installer wraps the idle loop's error hook: each call runs the earlier hook first, then compares
 * the current error record with the copy in g_seen. Because that copy is updated at once, an
 * unchanged record moves the selection only once.
 */
#include "shell/macro_editor_errors.h"

#include "editviews/kedit/kedit_doc.h"
#include "klang/kerror.h"
#include "klang/pgm.h"
#include "shell/idle_loop.h"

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

void place_editor_error()
{
    const K_ERROR_RECORD& record = k_error_record();
    if (!is_new(record))
        return;
    // Remembered before the tests below, so a record they turn down is not examined again until it
    // changes.
    remember(record);
    if (!record.show_location || record.mode != PGM_MACRO_EDITOR || record.position == 0)
        return;
    // The length 0 marks a position and selects no text.
    if (KEDIT_DOC* document = get_kedit_doc(false))
        document->SelectRange(int(record.position), 0);
}
} // namespace

void install_macro_editor_errors()
{
    // An error already on record at this point counts as seen and does not move the selection.
    remember(k_error_record());
    IDLE_HOOKS& idle = idle_hooks();
    auto previous = idle.show_pending_error;
    idle.show_pending_error = [previous]() {
        if (previous)
            previous();
        place_editor_error();
    };
}
