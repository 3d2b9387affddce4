#include "test_graphic_doc.h"

#include "core/archive_queries.h"
#include "platform/archive.h"

IMPLEMENT_SERIAL_CLASS(TEST_GRAPHIC_DOC, DIVUD_DOC, 1)

namespace
{
// The stored picture: one value is enough to give the picture table an entry.
class TEST_STORED_PICTURE : public KOBJ {
    DECLARE_KCLASS(TEST_STORED_PICTURE)

public:
    TEST_STORED_PICTURE() : KOBJ(&kclass_TEST_STORED_PICTURE) {}
    void Serialize(ARCHIVE& archive) override
    {
        if (archive.IsStoring())
            archive.WriteI32(7);
        else
            (void)archive.ReadI32();
    }
};
IMPLEMENT_KCLASS(TEST_STORED_PICTURE, KOBJ, 1, "fiTp")
} // namespace

void TEST_GRAPHIC_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        archive.WriteString(text);
        archive.WriteI32(int32_t(fonts.size()));
        archive.WriteI32(stored_glyphs ? 1 : 0);
        for (const KPTR<FONT>& font : fonts) {
            KOBJ* slot = font.get();
            KOBJ::SerializePtr(slot, archive, FONT::StaticSerialClass());
        }
        return;
    }
    text = archive.ReadString();
    const int32_t count = archive.ReadI32();
    stored_glyphs = archive.ReadI32() != 0;
    if (count < 0 || count > 1000)
        archive.Fail(ARCHIVE_ERROR::badIndex);
    fonts.clear();
    for (int32_t i = 0; i < count; ++i) {
        KOBJ* slot = nullptr;
        KOBJ::SerializePtr(slot, archive, FONT::StaticSerialClass());
        fonts.emplace_back(static_cast<FONT*>(slot));
        KOBJ::Release(slot);
    }
    loaded = true;
}

int TEST_GRAPHIC_DOC::GetPictureCount(int* pictures, bool* embedded)
{
    *pictures = store_picture ? 1 : 0;
    *embedded = false;
    return store_picture ? 1 : 0;
}

KOBJ* TEST_GRAPHIC_DOC::MakePicture(int index)
{
    return index == 0 && store_picture ? new TEST_STORED_PICTURE : nullptr;
}

void TEST_GRAPHIC_DOC::SetFitChoices(int nonnative_aspect, int unknown_resolution)
{
    fit_nonnative = nonnative_aspect;
    fit_unknown = unknown_resolution;
}

bool TEST_GRAPHIC_DOC::UsesItselfAsTexture(const QString& path) const
{
    return !texture.isEmpty() && texture.compare(path, Qt::CaseInsensitive) == 0;
}

bool TEST_GRAPHIC_DOC::TakeLoadedContents(DIVUD_DOC& loaded_document)
{
    auto& source = static_cast<TEST_GRAPHIC_DOC&>(loaded_document);
    text = source.text;
    fonts = source.fonts;
    stored_glyphs = source.stored_glyphs;
    loaded = true;
    TakeHeaderFields(loaded_document);
    return true;
}

FONT* test_font(const QString& typeface, bool bold)
{
    FONT_VALUES values;
    values.typeface = typeface;
    values.bold = bold ? 1 : 0;
    values.size = 0.1;
    return new FONT(values);
}
