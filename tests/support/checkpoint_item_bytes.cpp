/*
 * Round-trips an item through an in-memory archive, using the item's own Serialize in both
 * directions.
 */
#include "support/checkpoint_item_bytes.h"

#include "core/memfile.h"
#include "platform/archive.h"
#include "shell/checkpoint.h"

QByteArray checkpoint_item_bytes(CHECKPOINT_ITEM* item)
{
    MEMORY_FILE file;
    {
        // The archive is destroyed at the inner brace, before the file's bytes are copied out.
        ARCHIVE archive(&file, ARCHIVE::store);
        item->Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

void read_checkpoint_item(CHECKPOINT_ITEM* item, const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    item->Serialize(archive);
}
