/*
 * Carries out the sequence commands: each one fetches the sequence document without making one,
 * and returns quietly when there is none. Commands that change events take an undo checkpoint
 * first, let the document do the work and then set it modified; those that only move the cursor
 * take the smaller index checkpoint and leave the modified state alone. Playback commands turn on
 * what the document says of its own run, playing or paused. Event numbers count from 1 in a
 * command and from 0 in the document, so the conversion is made here.
 */
#include "effects/seq_commands.h"

#include "core/errors.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_commands.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/seq_doc.h"
#include "effects/sequence_undo_items.h"
#include "klang/call_args.h"
#include "klang/kerror.h"
#include "platform/view_window.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "model/doc_links.h"
#include "model/kgen_doc.h"
#include "shell/checkpoint_items.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>

namespace
{
// The sequence an editing command works on: none without a document or while it plays.
SEQ_DOC* editable_sequence()
{
    // Asked with false, so an editing command never brings a sequence document into being. A
    // paused run blocks editing just as a playing one does.
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence || sequence->IsPlaying() || sequence->IsPaused())
        return nullptr;
    return sequence;
}

QString clipboard_text()
{
    // The cast gives null when there is no application object or only a QCoreApplication, which
    // has no clipboard; the text is then empty.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const QClipboard* clipboard = application ? QGuiApplication::clipboard() : nullptr;
    return clipboard ? clipboard->text() : QString();
}
} // namespace

void cmd_sequence_select(int32_t event)
{
    if (event < 1)
        k_param_error_s(cmd_sequence_select, 1, QStringLiteral("Event number must be > 0"));
    SEQ_DOC* sequence = editable_sequence();
    // The cursor counts from 0: event 3 is cursor 2. Selecting the event already under the cursor
    // leaves no undo step.
    if (!sequence || sequence->GetCursor() == event - 1)
        return;
    record_sequence_index_checkpoint();
    sequence->SetCursor(event - 1);
}

void cmd_sequence_edit(const KVAL* values, int count)
{
    SEQ_DOC* sequence = editable_sequence();
    if (!sequence)
        return;
    // Taken before GetEvent, which may itself change the list: with the cursor at 5 and three
    // events, it adds empty events at 3, 4 and 5 before the edit.
    record_sequence_effect_checkpoint();
    EFFECT* event = sequence->GetEvent(sequence->GetCursor(), true);
    edit_object(event, values, count, EDIT_OPTIONS{});
    sequence->SetModified(true);
}

void cmd_sequence_replace(KOBJ* effect)
{
    SEQ_DOC* sequence = editable_sequence();
    // Null and an object that is not an EFFECT both end here as null, and the sequence stays as it
    // is.
    auto* event = dynamic_cast<EFFECT*>(effect);
    if (!sequence || !event)
        return;
    // The whole document is recorded, since SetEventAt may lengthen the list as well as replace
    // one event.
    record_saved_doc_checkpoint(sequence);
    sequence->SetEventAt(sequence->GetCursor(), event);
    sequence->SetModified(true);
}

void cmd_sequence_cursor(int32_t direction, int32_t index, int32_t)
{
    SEQ_DOC* sequence = editable_sequence();
    if (!sequence || direction == cursor_end)
        return;
    // Held in 64 bits so that a step or `index - 1` at the edge of the 32-bit range cannot
    // overflow.
    int64_t to = sequence->GetCursor();
    switch (direction) {
    case cursor_up: --to; break;
    case cursor_down: ++to; break;
    case cursor_goto_event: to = int64_t(index) - 1; break;
    case cursor_top: to = 0; break;
    // An empty sequence gives -1 here, which the test below turns away.
    case cursor_bottom: to = sequence->GetEventCount() - 1; break;
    default: break;
    }
    if (to < 0)
        return;
    record_sequence_index_checkpoint();
    // The cursor may stand one place past the last possible event, where moving down keeps it.
    sequence->SetCursor(int32_t(std::min<int64_t>(to, SEQ_DOC::max_events)));
}

void cmd_sequence_list(int32_t function)
{
    SEQ_DOC* sequence = editable_sequence();
    if (!sequence)
        return;
    record_saved_doc_checkpoint(sequence);
    if (function == sequence_list_delete) {
        // The document has no view of its own to give a current row: the marked events, or
        // the cursor event when none is marked.
        if (sequence->HasMarked())
            sequence->DeleteMarked();
        else
            sequence->DeleteEvent(sequence->GetCursor());
    } else {
        // An insert takes the place of the marked events. Deleting them does not move the cursor,
        // so the empty event goes in at the same cursor number, or at the tail if the list is now
        // shorter than that.
        if (sequence->HasMarked())
            sequence->DeleteMarked();
        sequence->InsertEvent(nullptr);
    }
    sequence->SetModified(true);
}

void cmd_sequence_offset_timecode(const QString& offset, int32_t add_or_subtract)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    const TIMECODE_VALUE time(offset);
    if (!sequence || !time.IsSet())
        return;
    record_saved_doc_checkpoint(sequence);
    sequence->OffsetTimecodes(time.GetFrames(), add_or_subtract != 0);
    sequence->SetModified(true);
}

void cmd_sequence_paste_still_names(int32_t paste_with_stops)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    const QString text = clipboard_text();
    if (!sequence || text.isEmpty())
        return;
    record_saved_doc_checkpoint(sequence);
    sequence->PasteStillNames(text, paste_with_stops != 0);
    sequence->SetModified(true);
}

void cmd_sequence_play(int32_t event, int32_t swap)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence)
        return;
    // Asked before IsPlaying, so that a paused sequence resumes whatever IsPlaying says of it;
    // event and swap are then ignored.
    if (sequence->IsPaused()) {
        sequence->Resume();
        return;
    }
    if (sequence->IsPlaying())
        return;
    // The sequence itself is not playing at this point, so a document found here is the effect
    // document, and the two may not play at once.
    if (DIVUD_DOC* playing = get_playing_doc(); playing && playing != sequence)
        throw DIVUD_EXCEPTION(QStringLiteral("Cannot play sequence while playing an effect"),
                              DIVUD_EXCEPTION::program_error);
    // Event 4 starts at index 3; 0 or less starts at the cursor.
    sequence->Play(event < 1 ? sequence->GetCursor() : event - 1, swap != 0);
}

void cmd_sequence_pause() {}

int32_t cmd_sequence_resume()
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence || !sequence->IsPaused())
        return 0;
    sequence->Resume();
    return 1;
}

void cmd_sequence_cancel()
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence)
        return;
    // The preview window shows the whole raster again once the run is over.
    if (KGEN_DOC* preview = effect_preview_document())
        update_all_views(preview);
    sequence->Cancel();
}

void cmd_sequence_options(int32_t ignore_pauses, int32_t ignore_delays, int32_t ignore_stops, int32_t ignore_channels)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence)
        return;
    // Each call sets all four switches, so a zero turns one off again and does not mean "leave
    // it".
    sequence->ignore_pauses = ignore_pauses != 0;
    sequence->ignore_delays = ignore_delays != 0;
    sequence->ignore_stops = ignore_stops != 0;
    sequence->ignore_channels = ignore_channels != 0;
}

void cmd_sequence_preset(int32_t) {}

void cmd_finish_effect()
{
    // With nothing playing both casts give null and nothing is skipped.
    DIVUD_DOC* playing = get_playing_doc();
    if (auto* sequence = dynamic_cast<SEQ_DOC*>(playing))
        sequence->Skip();
    else if (auto* effects = dynamic_cast<EFFECT_DOC*>(playing))
        effects->Sequence()->Skip();
}

void cmd_play_associated_effect()
{
    if (get_playing_doc())
        return;
    if (KGEN_DOC* preview = effect_preview_document())
        title_doc_link().PlayAssociatedEffect(preview, true);
}

void cmd_allow_cue_for_playback(int32_t cue)
{
    set_clip_cue_switch(cue);
}

// Neither document is made by asking. The sequence is asked first, so it is the answer if both
// should report that they play.
DIVUD_DOC* get_playing_doc()
{
    if (SEQ_DOC* sequence = get_seq_doc(false); sequence && sequence->IsPlaying())
        return sequence;
    EFFECT_DOC* effects = get_effect_doc(false);
    return effects && effects->IsPlaying() ? effects : nullptr;
}
