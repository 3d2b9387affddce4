/*
 * Moves a small test graphic to and from an archive and stands in for a real document when one is
 * opened, saved or copied. Serialize keeps one field order for both directions: base part, schema,
 * text, face count, glyph flag, then the faces. A document read this way can hand its contents to
 * another through TakeLoadedContents, and both paths set `loaded`, which HasLoadedFile reports.
 * The picture methods depend on `store_picture` alone, so a test switches the stored picture on or
 * off with that one field.
 */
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
        // The value is read back and dropped, so that the archive still moves past what storing
        // wrote.
        if (archive.IsStoring())
            archive.WriteI32(7);
        else
            (void)archive.ReadI32();
    }
};
IMPLEMENT_KCLASS(TEST_STORED_PICTURE, KOBJ, 1, "fiTp")

// The test classes register as the program loads: the registry takes records in any order.
static const bool test_graphic_doc_classes_registered = (register_class_TEST_GRAPHIC_DOC(),
                                                         register_class_TEST_STORED_PICTURE(),
                                                         true);
} // namespace

void TEST_GRAPHIC_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        archive.WriteString(text);
        archive.WriteI32(int32_t(faces.size()));
        archive.WriteI32(stored_glyphs ? 1 : 0);
        for (const TEST_FACE& face : faces) {
            archive.WriteString(face.typeface);
            archive.WriteU8(face.bold ? 1 : 0);
        }
        return;
    }
    text = archive.ReadString();
    const int32_t count = archive.ReadI32();
    stored_glyphs = archive.ReadI32() != 0;
    // The count comes from the file, so it is checked before it drives the loop; 0 and 1000 are
    // both accepted.
    if (count < 0 || count > 1000)
        archive.Fail(ARCHIVE_ERROR::badIndex);
    // Faces from an earlier read must go first, or the new ones would be added behind them.
    faces.clear();
    for (int32_t i = 0; i < count; ++i) {
        TEST_FACE face;
        face.typeface = archive.ReadString();
        face.bold = archive.ReadU8() != 0;
        // A face the machine lacks is no error: the document loads and its warnings name it.
        if (!test_face_installed(face.typeface))
            GetLoadWarnings().AddMissingTypeface(face.typeface, face.bold, false);
        faces.push_back(face);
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
    // An unset texture matches nothing, not even an empty path.
    return !texture.isEmpty() && texture.compare(path, Qt::CaseInsensitive) == 0;
}

bool TEST_GRAPHIC_DOC::TakeLoadedContents(DIVUD_DOC& loaded_document)
{
    // The cast is unchecked: callers must pass a TEST_GRAPHIC_DOC.
    auto& source = static_cast<TEST_GRAPHIC_DOC&>(loaded_document);
    // Only what Serialize reads is copied here; `store_picture`, `texture` and the recorded calls
    // keep this document's values.
    text = source.text;
    faces = source.faces;
    stored_glyphs = source.stored_glyphs;
    loaded = true;
    TakeHeaderFields(loaded_document);
    return true;
}

bool test_face_installed(const QString& typeface)
{
    return typeface.compare(QLatin1String("DejaVu Sans"), Qt::CaseInsensitive) == 0;
}
