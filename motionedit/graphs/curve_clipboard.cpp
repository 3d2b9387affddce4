/*
 * Turns a channel curve into a block of bytes and back, and moves such blocks to and from the
 * system clipboard. curve_clip_block stores the curve's archive image and packs it;
 * read_curve_clip_block undoes both steps and checks the curve against the channel rules before
 * clamping it. The clipboard functions pass blocks on without looking inside them.
 */
#include "motionedit/graphs/curve_clipboard.h"

#include "core/memfile.h"
#include "geometry/curve.h"
#include "motion/motion_rules.h"
#include "motionedit/window/motion_choice_lists.h"
#include "platform/archive.h"
#include "shell/clipboard_envelope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>

namespace
{
constexpr int64_t curve_clip_growth = 4096;
} // namespace

QByteArray curve_clip_block(const CURVE& curve)
{
    MEMFILE image(curve_clip_growth);
    try {
        // Serialize both stores and loads, so it runs on a copy of the const curve. The inner
        // scope ends the archive before the image is packed.
        CURVE copy(curve);
        {
            ARCHIVE archive(&image, ARCHIVE::store, nullptr);
            copy.Serialize(archive);
        }
        return pack_clipboard_envelope(image.Data(), image.Length());
    } catch (const std::exception&) {
        // An empty block stands for failure; put_curve_clip_block refuses it and leaves the
        // clipboard as it was.
        return {};
    }
}

KPTR<CURVE> read_curve_clip_block(const QByteArray& block, double lower_limit, double upper_limit, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return KPTR<CURVE>();
    };
    MEMFILE image(curve_clip_growth);
    QString reason;
    if (!unpack_clipboard_envelope(block, image, &reason))
        return refuse(reason);
    KPTR<CURVE> curve(new CURVE);
    try {
        ARCHIVE archive(&image, ARCHIVE::load, nullptr);
        curve->Serialize(archive);
        if (archive.BytesLeft() != 0)
            return refuse(QStringLiteral("The clipboard data holds %1 bytes more than its curve").arg(archive.BytesLeft()));
    } catch (const std::exception& error) {
        return refuse(QStringLiteral("The clipboard data is damaged: %1").arg(QString::fromLocal8Bit(error.what())));
    }
    const QString fault = channel_curve_fault(*curve);
    if (!fault.isEmpty())
        return refuse(fault);
    // Written as a negation so that a limit that is not a number is refused as well.
    if (!(lower_limit <= upper_limit))
        return refuse(QStringLiteral("The channel has no range of values"));
    // Handles may stand outside the box; the keyframes may not.
    curve->ClampToBox(0.0, 1.0, lower_limit, upper_limit);
    curve->SetKeepsScale(true);
    return curve;
}

bool put_curve_clip_block(int kind, const QByteArray& block)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || block.isEmpty() || kind < 0 || kind >= curve_clip_kinds)
        return false;
    // The clipboard takes ownership of the data, which replaces its former contents.
    auto* data = new QMimeData;
    data->setData(curve_clip_mime_type(kind), block);
    clipboard->setMimeData(data);
    return true;
}

QByteArray curve_clip_block_on_clipboard(int kind)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || kind < 0 || kind >= curve_clip_kinds)
        return {};
    const QString type = curve_clip_mime_type(kind);
    return data->hasFormat(type) ? data->data(type) : QByteArray();
}

bool clipboard_has_curve(int kind)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Asks for the format's presence alone; the block may still be refused when it is read.
    return data && kind >= 0 && kind < curve_clip_kinds && data->hasFormat(curve_clip_mime_type(kind));
}
