// The envelope of the program's own clipboard formats: the length n of an archive image
// (32 bits, little-endian), then the n bytes of the image. The clipboard is outside
// input: another program may have put anything under our format's name.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class MEMORY_FILE;

// The block for an image of n bytes; empty when n does not fit the 32-bit length.
QByteArray pack_clipboard_envelope(const uint8_t* image, int64_t n);
// The image of a block into the memory file, rewound to its start. A block shorter than
// its length field, or whose length runs past its end, is refused: false, the reason in
// why, and the file left as it was. Bytes past the image are ignored.
bool unpack_clipboard_envelope(const QByteArray& block, MEMORY_FILE& image, QString* why = nullptr);
