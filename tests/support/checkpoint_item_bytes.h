// An undo item's fields as an undo step holds them.
#pragma once

#include <QByteArray>

class CHECKPOINT_ITEM;

// The item's fields as it writes them into an undo step, and the item read back from such
// bytes (archive errors pass on).
QByteArray checkpoint_item_bytes(CHECKPOINT_ITEM* item);
void read_checkpoint_item(CHECKPOINT_ITEM* item, const QByteArray& bytes);
