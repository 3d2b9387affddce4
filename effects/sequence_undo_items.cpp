#include "effects/sequence_undo_items.h"

#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "platform/archive.h"

DEFINE_CHECKPOINT_ITEM_KIND(SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(SEQUENCE_INDEX_CHECKPOINT_ITEM)

void register_sequence_undo_items()
{
    REGISTER_CHECKPOINT_ITEM_KIND(SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM, "sqef");
    REGISTER_CHECKPOINT_ITEM_KIND(SEQUENCE_INDEX_CHECKPOINT_ITEM, "sqc1");
}

SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM()
    : CHECKPOINT_ITEM(&kclass_SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM)
{
}

SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::~SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM() = default;

void SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::Snapshot()
{
    image.Compact();
}

void SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::Restore()
{
    SEQ_DOC* document = get_seq_doc(false);
    if (!document || image.IsEmpty())
        return;
    checkpoint_guarded_restore(document, [&] {
        KPTR<KOBJ> effect(checkpoint_image_object(image, EFFECT::StaticSerialClass()));
        if (auto* event = dynamic_cast<EFFECT*>(effect.get()))
            document->SetEventAt(index, event);
        document->SetChangeLevel(3);
    });
}

void SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteI32(index);
    else
        index = archive.ReadI32();
    image.Serialize(archive);
}

void record_sequence_effect_checkpoint()
{
    if (!checkpoint_recording_on())
        return;
    SEQ_DOC* document = get_seq_doc(false);
    if (!document)
        return;
    KPTR<SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM> item(new SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM);
    item->index = document->GetCursor();
    item->image.StoreObjects({document->GetEvent(item->index, false)});
    checkpoint_item_record(item.get());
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
    if (!checkpoint_recording_on())
        return;
    SEQ_DOC* document = get_seq_doc(false);
    if (!document)
        return;
    KPTR<SEQUENCE_INDEX_CHECKPOINT_ITEM> item(new SEQUENCE_INDEX_CHECKPOINT_ITEM);
    item->value = document->GetCursor();
    checkpoint_item_record(item.get());
}
