/*
 * Turns motion objects and timing records into byte blocks and back, and carries such blocks to
 * and from the system clipboard. Writing runs an archive over a memory file and packs the
 * resulting image. Reading unpacks the image, loads it through an archive, insists that nothing is
 * left over and then applies the motion rules before the caller gets a result. Putting and
 * fetching derive the MIME type from the format name with the same function, so both must be given
 * the same name.
 */
#include "motionedit/window/motion_clipboard.h"

#include "core/memfile.h"
#include "motion/motion_obj.h"
#include "motion/motion_rules.h"
#include "motion/motion_timing.h"
#include "motionedit/window/motion_choice_lists.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "shell/clipboard_envelope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>
#include <functional>

namespace
{
constexpr int64_t clip_growth = 4096;

// A standard exception while writing or packing ends here as an empty block, which
// put_motion_clip_block refuses, so a failed copy leaves the clipboard as it was.
QByteArray store_block(const std::function<void(ARCHIVE&)>& write)
{
    MEMFILE image(clip_growth);
    try {
        {
            // The inner scope destroys the archive before the image is packed, so nothing it might
            // still hold back can be missing from the block.
            ARCHIVE archive(&image, ARCHIVE::store, nullptr);
            write(archive);
        }
        return pack_clipboard_envelope(image.Data(), image.Length());
    } catch (const std::exception&) {
        return {};
    }
}

// Reads the block's image; false with the reason when it is damaged or holds more.
bool load_block(const QByteArray& block, QString* why, const std::function<void(ARCHIVE&)>& read)
{
    MEMFILE image(clip_growth);
    QString reason;
    if (!unpack_clipboard_envelope(block, image, &reason)) {
        if (why)
            *why = reason;
        return false;
    }
    try {
        ARCHIVE archive(&image, ARCHIVE::load, nullptr);
        read(archive);
        // A record followed by 3 stray bytes loads without error but is still refused here, with
        // the 3 named in the reason.
        if (archive.BytesLeft() != 0) {
            if (why)
                *why = QStringLiteral("The clipboard data holds %1 bytes more than its record").arg(archive.BytesLeft());
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        if (why)
            *why = QStringLiteral("The clipboard data is damaged: %1").arg(QString::fromLocal8Bit(error.what()));
        return false;
    }
}
} // namespace

QByteArray motion_object_clip_block(const MOTION_OBJ& object)
{
    return store_block([&object](ARCHIVE& archive) { archive.WriteObject(&object); });
}

QByteArray motion_timing_clip_block(const MOTION_TIMING& timing)
{
    // The same Serialize also loads, so it works on a changeable record; the copy keeps the
    // caller's timing const.
    MOTION_TIMING copy(timing);
    return store_block([&copy](ARCHIVE& archive) { copy.Serialize(archive); });
}

KPTR<MOTION_OBJ> read_motion_object_clip_block(const QByteArray& block, QString* why)
{
    KPTR<MOTION_OBJ> object;
    const bool read = load_block(block, why, [&object](ARCHIVE& archive) {
        // Only a motion object kind is made: any other class the bytes name is refused
        // before anything of it is made.
        SERIAL_OBJECT* made = archive.ReadObject(MOTION_OBJ::StaticSerialClass());
        // A null object is made a failure here because the rule check after loading dereferences
        // the pointer.
        if (!made)
            archive.Fail(ARCHIVE_ERROR::badClass);
        object = KPTR<MOTION_OBJ>(static_cast<MOTION_OBJ*>(static_cast<KOBJ*>(made)));
    });
    if (!read)
        return KPTR<MOTION_OBJ>();
    if (const QString fault = motion_object_fault(*object); !fault.isEmpty()) {
        if (why)
            *why = fault;
        return KPTR<MOTION_OBJ>();
    }
    return object;
}

bool read_motion_timing_clip_block(const QByteArray& block, MOTION_TIMING& timing, QString* why)
{
    // Loading goes into a local record, since a failure may come halfway through; the caller's
    // timing is assigned only after the rule check has passed.
    MOTION_TIMING read;
    if (!load_block(block, why, [&read](ARCHIVE& archive) { read.Serialize(archive); }))
        return false;
    if (const QString fault = motion_timing_fault(read); !fault.isEmpty()) {
        if (why)
            *why = fault;
        return false;
    }
    timing = read;
    return true;
}

bool put_motion_clip_block(const QString& format_name, const QByteArray& block)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || block.isEmpty())
        return false;
    // No delete is needed: setMimeData hands the object to the clipboard and replaces everything
    // that was there.
    auto* data = new QMimeData;
    data->setData(motion_clip_mime_type(format_name), block);
    clipboard->setMimeData(data);
    return true;
}

QByteArray motion_clip_block_on_clipboard(const QString& format_name)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // The mime data still belongs to the clipboard and may be null, so the caller gets the bytes
    // and not the pointer.
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    const QString type = motion_clip_mime_type(format_name);
    return data && data->hasFormat(type) ? data->data(type) : QByteArray();
}
