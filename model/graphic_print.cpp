/*
 * Turns a document into a print job, made of a header, a file-safe name, a picture and an aspect
 * ratio, and sends it to a preview, a PDF file or the printer. The name builds on the header when
 * the document has no path, and the picture is copied from a fresh rendering. Only the PDF and
 * printer routes report an error.
 */
#include "model/graphic_print.h"

#include "core/errors.h"
#include "core/rescalable.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/picture_printer.h"
#include "pixels/fbuf.h"

#include <QApplication>
#include <QFileInfo>

QString graphic_print_header(KGEN_DOC* document)
{
    if (!document)
        return QString();
    const QString path = document->GetPathName();
    if (!path.isEmpty())
        return path;
    // The window's title would carry the modified mark and the clip and template notes.
    const QString kind = document->GetTypeName();
    // An unnamed document of kind "Roll" would give "Roll - " and its untitled name.
    return kind.isEmpty() ? document->GetUntitledName() : kind + QStringLiteral(" - ") + document->GetUntitledName();
}

QString graphic_print_document_name(KGEN_DOC* document)
{
    if (!document)
        return QString();
    const QString path = document->GetPathName();
    // Only the last suffix is dropped, so "news.v2.abc" gives "news.v2".
    QString name = path.isEmpty() ? graphic_print_header(document) : QFileInfo(path).completeBaseName();
    // Control characters and those that file names cannot hold on Windows become "_", so "a/b"
    // gives "a_b".
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringView(u"/\\*?:\"<>|").contains(c))
            c = u'_';
    return name.trimmed();
}

QImage graphic_print_picture(KGEN_DOC* document)
{
    // Without a document or pixels the result is a null image, which callers must expect.
    const FBUF* buffer = document ? document->RenderWhole() : nullptr;
    if (!buffer || !buffer->HasPixels())
        return QImage();
    QImage picture(buffer->Width(), buffer->Height(), QImage::Format_RGB32);
    for (int y = 0; y < buffer->Height(); ++y) {
        const uint32_t* row = buffer->Row(y);
        auto* out = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        // The top byte is forced to 0xFF, as Format_RGB32 expects, so the buffer's alpha is
        // dropped: 0x80123456 becomes 0xFF123456.
        for (int x = 0; x < buffer->Width(); ++x)
            out[x] = 0xFF000000u | (row[x] & 0x00FFFFFFu);
    }
    return picture;
}

void print_graphic(KGEN_DOC* document, bool preview)
{
    if (!document)
        return;
    PICTURE_PRINT_JOB job;
    job.header = graphic_print_header(document);
    job.document_name = graphic_print_document_name(document);
    job.picture = graphic_print_picture(document);
    const double height = world_height();
    // A height of zero gives an aspect of 0 instead of a division by zero.
    job.aspect = height > 0 ? world_width() / height : 0.0;
    QWidget* parent = QApplication::activeWindow();
    if (preview) {
        preview_picture(parent, job);
        return;
    }
    QString error;
    // A missing hook or an empty path sends the job to the printer.
    if (const auto& to_file = graphic_menu_links().print_to_file; to_file && !to_file().isEmpty())
        error = print_picture_to_pdf(to_file(), job);
    else
        error = print_picture(parent, job);
    if (!error.isEmpty())
        report_error(error);
}
