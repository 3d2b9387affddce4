/*
 * Saves two pieces of style state for undo and puts them back: the remembered font and look as a
 * stored image, and the current preset as a number. The record functions read the documents into
 * an item, and Restore looks the document up again and writes the piece back.
 */
#include "editviews/style/style_undo_items.h"

#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "platform/archive.h"
#include "render/font.h"
#include "model/look.h"
#include "shell/doc_manager.h"

DEFINE_CHECKPOINT_ITEM_KIND(LETTER_STYLE_CHECKPOINT_ITEM)
DEFINE_CHECKPOINT_ITEM_KIND(PRESET_SELECT_CHECKPOINT_ITEM)

void register_style_undo_items()
{
    REGISTER_CHECKPOINT_ITEM_KIND(LETTER_STYLE_CHECKPOINT_ITEM, "ckp9");
    REGISTER_CHECKPOINT_ITEM_KIND(PRESET_SELECT_CHECKPOINT_ITEM, "ckp8");
}

LETTER_STYLE_CHECKPOINT_ITEM::LETTER_STYLE_CHECKPOINT_ITEM() : IMAGE_CHECKPOINT_ITEM(&kclass_LETTER_STYLE_CHECKPOINT_ITEM) {}

void LETTER_STYLE_CHECKPOINT_ITEM::Restore()
{
    if (image.IsEmpty())
        return;
    STYLE_DOC* style = get_style_doc(create_never);
    if (!style)
        return;
    checkpoint_guarded_restore(nullptr, [&] {
        // Font and look are read one after the other through one archive.
        std::vector<SERIAL_OBJECT*> objects = image.LoadObjects(2, KOBJ::StaticSerialClass());
        // Held before the class check, so that its throw doesn't leave the loaded objects without
        // a holder. A short list reads as null.
        KPTR<KOBJ> font(objects.size() > 0 ? static_cast<KOBJ*>(objects[0]) : nullptr);
        KPTR<KOBJ> look(objects.size() > 1 ? static_cast<KOBJ*>(objects[1]) : nullptr);
        // Both are checked before either is set, so a wrong look can't leave the font restored
        // alone. Null passes, as nothing may have been remembered.
        if ((font && !font->IsKindOf(FONT::StaticSerialClass())) || (look && !look->IsKindOf(LOOK::StaticSerialClass())))
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::badClass);
        style->SetRememberedFont(dynamic_cast<FONT*>(font.get()));
        style->SetRememberedLook(dynamic_cast<LOOK*>(look.get()));
    });
}

void record_letter_style_checkpoint()
{
    checkpoint_record<LETTER_STYLE_CHECKPOINT_ITEM>([](LETTER_STYLE_CHECKPOINT_ITEM& item) {
        STYLE_DOC* style = get_style_doc(create_never);
        // Without a document two nulls are stored, which keeps the order of font, then look.
        item.image.StoreObjects({style ? style->GetRememberedFont() : nullptr, style ? style->GetRememberedLook() : nullptr});
    });
}

PRESET_SELECT_CHECKPOINT_ITEM::PRESET_SELECT_CHECKPOINT_ITEM()
    : VALUE_CHECKPOINT_ITEM(&kclass_PRESET_SELECT_CHECKPOINT_ITEM)
{
}

void PRESET_SELECT_CHECKPOINT_ITEM::Restore()
{
    if (PRESETS_DOC* presets = get_presets_doc(create_never))
        presets->SelectPreset(value);
}

void record_preset_select_checkpoint()
{
    checkpoint_record_value<PRESET_SELECT_CHECKPOINT_ITEM>([] {
        PRESETS_DOC* presets = get_presets_doc(create_never);
        // 0 stands for a missing document as well as for no match.
        return presets ? presets->FindCurrentPreset() : 0;
    });
}
