/*
 * Answers a serialiser's questions about its archive from the file beneath it. A disk file gets a
 * fixed answer, a MEMFILE answers from its own flags, and another kind of memory file gets false
 * or 0. The schema functions turn to the archive's document instead: storing writes the supported
 * number, loading compares the stored one with it and refuses a newer form by name. Except for the
 * file status query, the functions that look at the file need an archive that has one.
 */
#include "core/archive_queries.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/serial_class.h"

#include <QFileInfo>

namespace
{
const MEMFILE* archive_memfile(const ARCHIVE& archive)
{
    return dynamic_cast<const MEMFILE*>(archive.File());
}
}

ARCHIVE_DOCUMENT* archive_document(const ARCHIVE& archive)
{
    return dynamic_cast<ARCHIVE_DOCUMENT*>(archive.Document());
}

bool archive_is_file_save(const ARCHIVE& archive)
{
    if (!archive.File()->IsMemoryFile())
        return true;
    const MEMFILE* memfile = archive_memfile(archive);
    return memfile && memfile->FileArchiveFlag();
}

bool archive_shares_objects(const ARCHIVE& archive)
{
    if (!archive.File()->IsMemoryFile())
        return true;
    const MEMFILE* memfile = archive_memfile(archive);
    return memfile && memfile->SharingFlag();
}

bool archive_stores_glyphs(const ARCHIVE& archive)
{
    if (!archive.File()->IsMemoryFile())
        return true;
    const MEMFILE* memfile = archive_memfile(archive);
    return memfile && memfile->GlyphRecordFlag();
}

bool archive_keeps_givers(const ARCHIVE& archive)
{
    if (!archive.File()->IsMemoryFile())
        return false;
    const MEMFILE* memfile = archive_memfile(archive);
    return memfile && memfile->GiverFlag();
}

// For a disk file the value is ignored, and the 1 agrees with what archive_stores_glyphs answers
// there.
uint32_t archive_set_glyph_flag(ARCHIVE& archive, uint32_t value)
{
    if (!archive.File()->IsMemoryFile())
        return 1;
    auto* memfile = dynamic_cast<MEMFILE*>(archive.File());
    return memfile ? memfile->SetGlyphRecordFlag(value) : 0;
}

bool archive_file_status(const ARCHIVE& archive, ARCHIVE_FILE_STATUS* status)
{
    const BYTE_FILE* file = archive.File();
    if (!file)
        return false;
    status->path = file->FilePath();
    status->size = file->Length();
    status->modified_msecs = 0;
    // A disk file without a path keeps time 0 and still succeeds. If the named file is gone the
    // result is false, with path and size already filled in.
    if (!file->IsMemoryFile() && !status->path.isEmpty()) {
        const QFileInfo info(status->path);
        if (!info.exists())
            return false;
        status->modified_msecs = info.lastModified().toMSecsSinceEpoch();
    }
    return true;
}

bool archive_has_stored(const ARCHIVE& archive, const SERIAL_OBJECT* object)
{
    return archive.IsStored(object);
}

QString schema_refusal_name(const SERIAL_OBJECT* object)
{
    if (!object)
        return QStringLiteral("Object");
    if (const auto* document = dynamic_cast<const ARCHIVE_DOCUMENT*>(object))
        if (QString name = document->GetSchemaName(); !name.isEmpty())
            return name;
    return QString::fromLatin1(object->GetSerialClass()->name);
}

uint16_t serialize_schema(ARCHIVE& archive, const SERIAL_OBJECT* object, uint16_t supported)
{
    if (archive.IsStoring()) {
        archive.WriteU16(supported);
        return supported;
    }
    // This test comes before the read because an old file has no schema word: reading one would
    // swallow two bytes of the object's own data.
    const ARCHIVE_DOCUMENT* document = archive_document(archive);
    if (document && document->IsOldFormat())
        return 1;
    const uint16_t stored = archive.ReadU16();
    // With 3 supported, a stored 2 is returned so that the caller can read the older layout; a
    // stored 4 goes on to the refusal.
    if (stored <= supported)
        return stored;

    const QString text = QString("Incompatible %1 created with Release %2 Build %3")
                             .arg(schema_refusal_name(object), document ? document->GetRelease() : QString())
                             .arg(document ? document->GetBuildNumber() : 0);
    set_message_text(text);
    throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
}
