#include "platform/picture_printer.h"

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
#include <QTemporaryFile>
#include <cstdio>

bool print_picture_page(QPagedPaintDevice& device, const PICTURE_PRINT_JOB& job)
{
    if (job.picture.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    QFont font(QStringLiteral("Sans Serif"), 10);
    painter.setFont(font);
    const QFontMetrics metrics(font, &device);
    const int width = device.width();
    const int height = device.height();
    const int header_height = metrics.lineSpacing() * 2;
    painter.drawText(QRect(0, 0, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, job.header);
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
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX.tmp"));
    if (!temporary.open())
        return QStringLiteral("Cannot write in the folder of '%1': %2").arg(path, temporary.errorString());
    temporary.close();
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(temporary.fileName());
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(job.document_name.isEmpty() ? job.header : job.document_name);
        if (!print_picture_page(printer, job))
            return QStringLiteral("Nothing could be printed to '%1'.").arg(path);
    }
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0)
        return QStringLiteral("Cannot replace '%1'.").arg(path);
    temporary.setAutoRemove(false);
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
