/*
 * Snapshots motion and curve editing state and writes it back on undo. A record function, called
 * before the change, reads the open document into an item through the checkpoint helpers; Restore
 * later looks the document up afresh and hands it the saved object or index. Items keep no pointer
 * to a document, so it may be closed between the two steps.
 */
#include "motion/motion_undo_items.h"

#include "motion/curve_doc.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "geometry/curve.h"
#include "shell/doc_manager.h"

DEFINE_CHECKPOINT_ITEM_KIND(SAVED_MOTION_EDIT_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(MOTION_INDEX_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(CURVE_INDEX_CHECKPOINT_ITEM)

void register_motion_undo_items()
{
    REGISTER_CHECKPOINT_ITEM_KIND(SAVED_MOTION_EDIT_CHECKPOINT_ITEM, "moed");
    REGISTER_CHECKPOINT_ITEM_KIND(MOTION_INDEX_CHECKPOINT_ITEM, "moc1");
    REGISTER_CHECKPOINT_ITEM_KIND(CURVE_INDEX_CHECKPOINT_ITEM, "ck12");
}

namespace
{
// The open documents, never created.
MOTION_DOC* open_motion_doc()
{
    return get_motion_doc(create_never);
}

CURVE_DOC* open_curve_doc()
{
    return get_curve_doc(create_never);
}
} // namespace

SAVED_MOTION_EDIT_CHECKPOINT_ITEM::SAVED_MOTION_EDIT_CHECKPOINT_ITEM()
    : IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_MOTION_EDIT_CHECKPOINT_ITEM)
{
}

void SAVED_MOTION_EDIT_CHECKPOINT_ITEM::Restore()
{
    MOTION_DOC* document = open_motion_doc();
    // The change level is set after the object is swapped in, and also when the callback gets a
    // null replacement, in which case the current object stays.
    RestoreObject<MOTION_OBJ>(document, [&](MOTION_OBJ* replacement) {
        if (replacement)
            document->ReplaceCurrentObject(replacement);
        document->SetChangeLevel(3);
    });
}

void record_motion_edit_checkpoint()
{
    if (MOTION_DOC* document = open_motion_doc())
        checkpoint_record<SAVED_MOTION_EDIT_CHECKPOINT_ITEM>([&](SAVED_MOTION_EDIT_CHECKPOINT_ITEM& item) {
            item.image.StoreObjects({document->GetCurrentObject()});
        });
}

MOTION_INDEX_CHECKPOINT_ITEM::MOTION_INDEX_CHECKPOINT_ITEM() : VALUE_CHECKPOINT_ITEM(&kclass_MOTION_INDEX_CHECKPOINT_ITEM) {}

void MOTION_INDEX_CHECKPOINT_ITEM::Restore()
{
    if (MOTION_DOC* document = open_motion_doc())
        document->SetCurrentObject(value, true);
}

void record_motion_index_checkpoint()
{
    if (MOTION_DOC* document = open_motion_doc())
        checkpoint_record_value<MOTION_INDEX_CHECKPOINT_ITEM>([&] { return document->GetCurrentObjectIndex(); });
}

CURVE_INDEX_CHECKPOINT_ITEM::CURVE_INDEX_CHECKPOINT_ITEM() : VALUE_CHECKPOINT_ITEM(&kclass_CURVE_INDEX_CHECKPOINT_ITEM) {}

// The document may have closed or its curve lost points since the recording. With 4 points, 0 to 3
// are put back and 4 is dropped; 0 passes even for a curve without points, and a negative value
// does not.
void CURVE_INDEX_CHECKPOINT_ITEM::Restore()
{
    CURVE_DOC* document = open_curve_doc();
    const CURVE* curve = document ? document->GetCurve() : nullptr;
    // A selection the curve no longer has is not put back.
    if (curve && (value == 0 || (value > 0 && value < curve->Count())))
        document->SetSelected(value);
}

void record_curve_index_checkpoint()
{
    if (CURVE_DOC* document = open_curve_doc())
        checkpoint_record_value<CURVE_INDEX_CHECKPOINT_ITEM>([&] { return document->GetSelected(); });
}
