#include "platform/picture_printer.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace
{
// The header's lines at the page's width. A header wider than the page (a deep path) goes on
// over more lines: cut at the page's edge it would lose the file's own name. A line breaks
// after the last '/' that fits, where a path reads on naturally (and no line ends in a '-'
// that a reader of the page would take for a hyphen), else where the width ends.
QStringList picture_header_lines(const QString& header, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString rest = header;
    while (!rest.isEmpty()) {
        // The longest start of the rest that fits, at least one character.
        qsizetype low = 1, high = rest.size();
        while (low < high) {
            const qsizetype middle = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(rest.left(middle)) <= width)
                low = middle;
            else
                high = middle - 1;
        }
        qsizetype take = low;
        if (take < rest.size()) {
            if (const qsizetype slash = rest.lastIndexOf(u'/', take - 1); slash > 0)
                take = slash + 1;
            else if (take > 1 && rest.at(take - 1).isHighSurrogate())
                --take;
        }
        lines << rest.left(take);
        rest.remove(0, take);
    }
    return lines;
}
} // namespace

bool print_picture_page(QPagedPaintDevice& device, const PICTURE_PRINT_JOB& job)
{
    if (job.picture.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    QFont font(QStringLiteral("Sans Serif"), 10);
    // The header is a file's path, not prose: its letters stand as they are, never joined
    // into a ligature ("fi" printed as one glyph reads back from the page as another
    // character, and the name no longer matches the file's). Scripts that need shaping keep it.
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(font);
    const QFontMetrics metrics(font, &device);
    const int width = device.width();
    const int height = device.height();
    const QStringList lines = picture_header_lines(job.header, metrics, width);
    const int line_height = metrics.lineSpacing();
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(0, int(i) * line_height, width, line_height), Qt::AlignLeft | Qt::AlignVCenter,
                         lines[i]);
    // One empty line parts the header from the picture.
    const int header_height = int(std::max<qsizetype>(lines.size(), 1) + 1) * line_height;
    // The picture fills the rest of the page at its aspect.
    const double aspect =
        job.aspect > 0 ? job.aspect : double(job.picture.width()) / std::max(job.picture.height(), 1);
    const int room_height = std::max(height - header_height, 1);
    int picture_width = width;
    int picture_height = int(picture_width / aspect);
    if (picture_height > room_height) {
        picture_height = room_height;
        picture_width = int(picture_height * aspect);
    }
    painter.drawImage(QRect((width - picture_width) / 2, header_height, picture_width, picture_height), job.picture);
    return painter.end();
}

QString print_picture_to_pdf(const QString& path, const PICTURE_PRINT_JOB& job)
{
    const QFileInfo target(path);
    SCRATCH_BESIDE temporary(target.absoluteFilePath());
    if (!temporary.IsMade())
        return QStringLiteral("Cannot write in the folder of '%1': %2").arg(path, temporary.ErrorText());
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(temporary.Name());
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(job.document_name.isEmpty() ? job.header : job.document_name);
        if (!print_picture_page(printer, job))
            return QStringLiteral("Nothing could be printed to '%1'.").arg(path);
    }
    if (!temporary.MoveIntoPlace())
        return QStringLiteral("Cannot replace '%1'.").arg(path);
    return QString();
}

QString print_picture(QWidget* parent, const PICTURE_PRINT_JOB& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.document_name.isEmpty() ? job.header : job.document_name);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, parent);
    // One page: no range to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return print_picture_page(printer, job) ? QString() : QStringLiteral("The printer could not print.");
}

void preview_picture(QWidget* parent, const PICTURE_PRINT_JOB& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.document_name.isEmpty() ? job.header : job.document_name);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog dialog(&printer, parent);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&job](QPrinter* target) { print_picture_page(*target, job); });
    dialog.exec();
}
