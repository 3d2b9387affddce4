/*
 * Records the cursor event or the cursor index for undo and puts it back later. The record
 * functions do nothing without an open sequence; Restore looks the document up again instead of
 * keeping a pointer, so an item can outlive the document it was made from.
 */
#include "effects/sequence_undo_items.h"

#include "effects/effect.h"
#include "effects/seq_doc.h"

DEFINE_CHECKPOINT_ITEM_KIND(SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(SEQUENCE_INDEX_CHECKPOINT_ITEM)

void register_sequence_undo_items()
{
    REGISTER_CHECKPOINT_ITEM_KIND(SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM, "sqef");
    REGISTER_CHECKPOINT_ITEM_KIND(SEQUENCE_INDEX_CHECKPOINT_ITEM, "sqc1");
}

SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM()
    : IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM)
{
}

void SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::Restore()
{
    SEQ_DOC* document = get_seq_doc(false);
    RestoreObject<EFFECT>(document, [&](EFFECT* event) {
        // A null event leaves the slot as it is, but the change level is set either way.
        if (event)
            document->SetEventAt(index, event);
        document->SetChangeLevel(3);
    });
}

void SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::SerializeFields(ARCHIVE& archive)
{
    checkpoint_fields(archive, index);
}

void record_sequence_effect_checkpoint()
{
    if (SEQ_DOC* document = get_seq_doc(false))
        checkpoint_record<SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM>([&](SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM& item) {
            // The index is stored first because the next line uses it to fetch the event. Both
            // must describe the same slot, or Restore would put the effect in the wrong place.
            item.index = document->GetCursor();
            item.image.StoreObjects({document->GetEvent(item.index, false)});
        });
}

SEQUENCE_INDEX_CHECKPOINT_ITEM::SEQUENCE_INDEX_CHECKPOINT_ITEM()
    : VALUE_CHECKPOINT_ITEM(&kclass_SEQUENCE_INDEX_CHECKPOINT_ITEM)
{
}

void SEQUENCE_INDEX_CHECKPOINT_ITEM::Restore()
{
    if (SEQ_DOC* document = get_seq_doc(false))
        document->SetCursor(value);
}

void record_sequence_index_checkpoint()
{
    // The cursor is read inside the callback, so it must be recorded before the command moves it.
    if (SEQ_DOC* document = get_seq_doc(false))
        checkpoint_record_value<SEQUENCE_INDEX_CHECKPOINT_ITEM>([&] { return document->GetCursor(); });
}
