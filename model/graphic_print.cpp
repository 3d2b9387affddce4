#include "model/graphic_print.h"

#include "core/errors.h"
#include "core/rescalable.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/picture_printer.h"
#include "render/fbuf.h"

#include <QApplication>

QString graphic_print_header(KGEN_DOC* document)
{
    if (!document)
        return QString();
    const QString path = document->GetPathName();
    return path.isEmpty() ? document->GetTitle() : path;
}

QImage graphic_print_picture(KGEN_DOC* document)
{
    const FBUF* buffer = document ? document->RenderWhole() : nullptr;
    if (!buffer || !buffer->HasPixels())
        return QImage();
    QImage picture(buffer->Width(), buffer->Height(), QImage::Format_RGB32);
    for (int y = 0; y < buffer->Height(); ++y) {
        const uint32_t* row = buffer->Row(y);
        auto* out = reinterpret_cast<uint32_t*>(picture.scanLine(y));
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
    job.picture = graphic_print_picture(document);
    const double height = world_height();
    job.aspect = height > 0 ? world_width() / height : 0.0;
    QWidget* parent = QApplication::activeWindow();
    if (preview) {
        preview_picture(parent, job);
        return;
    }
    QString error;
    if (const auto& to_file = graphic_menu_links().print_to_file; to_file && !to_file().isEmpty())
        error = print_picture_to_pdf(to_file(), job);
    else
        error = print_picture(parent, job);
    if (!error.isEmpty())
        report_error(error);
}
