/*
 * Puts a 4-byte little-endian length in front of an archive image and takes it off again, checking
 * that length against the bytes present before the image is attached.
 */
#include "shell/clipboard_envelope.h"

#include "platform/byte_file.h"

#include <QtEndian>
#include <limits>

QByteArray pack_clipboard_envelope(const uint8_t* image, int64_t n)
{
    // The 4 is the length field; keeping room for it means n + 4 below cannot overflow.
    if (n < 0 || n > int64_t(std::numeric_limits<uint32_t>::max()) - 4 ||
        n > int64_t(std::numeric_limits<qsizetype>::max()) - 4 || (n > 0 && !image))
        return {};
    QByteArray block(qsizetype(n + 4), Qt::Uninitialized);
    qToLittleEndian<uint32_t>(uint32_t(n), block.data());
    if (n > 0)
        memcpy(block.data() + 4, image, size_t(n));
    return block;
}

bool unpack_clipboard_envelope(const QByteArray& block, MEMORY_FILE& image, QString* why)
{
    auto refuse = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (block.size() < 4)
        return refuse(QStringLiteral("The clipboard data is too short (%1 bytes)").arg(block.size()));
    const uint32_t n = qFromLittleEndian<uint32_t>(block.constData());
    // Compared in 64 bits: a 10-byte block holds 6 image bytes, so a length of 6 passes and 7 is
    // refused.
    if (int64_t(n) > int64_t(block.size()) - 4)
        return refuse(QStringLiteral("The clipboard data claims %1 bytes but holds %2").arg(n).arg(block.size() - 4));
    image.Attach(block.constData() + 4, int64_t(n));
    image.Seek(0);
    return true;
}
