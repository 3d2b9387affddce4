/*
 * Breaks a list of text lines into numbered pages and paints them on a Qt paged device. The PDF,
 * printer and preview functions each prepare a QPrinter and pass it with the job to
 * print_text_pages, which measures the font on that device, settles the page range and has
 * print_pages draw it. The page count comes back the same way, and the PDF and printer functions
 * turn a 0 into an error text. Page size and margins must be set before print_text_pages runs,
 * because it derives the lines per page from the device's height.
 */
#include "platform/text_printer.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstdio>

namespace
{
// Rows above and below a page's lines: the title sits in the second row, the lines start
// in the fifth, and the page number sits in the second row after the page's room for lines.
constexpr int rows_around_lines = 8;
constexpr int title_row = 1;
constexpr int first_line_row = 4;

struct PAGE_GEOMETRY {
    int lines_per_page;
    int line_height;
    int width;
    bool roomy;   // the rows around the lines fit
};

void print_pages(QPainter& painter, QPagedPaintDevice& device, const TEXT_PRINT_JOB& job, int first, int last,
                 const PAGE_GEOMETRY& page)
{
    const QFontMetrics metrics(painter.font());
    const int ascent = metrics.ascent();
    // On a page too small for the rows around the lines, the title, the line and the
    // number follow each other directly.
    const int title_at = page.roomy ? title_row : 0;
    const int lines_at = page.roomy ? first_line_row : 1;
    // With 60 rows a page holds 52 lines in rows 4 to 55, and the number lands in row 57; on a
    // cramped page the three texts take rows 0, 1 and 2.
    const int number_at = lines_at + page.lines_per_page + (page.roomy ? 1 : 0);
    const auto centred = [&](int row, const QString& text) {
        const int text_width = metrics.horizontalAdvance(text);
        // drawText places the baseline, hence the ascent added to the row's top. A text wider than
        // the page starts at the left edge, so it loses its end and not its beginning.
        painter.drawText(QPoint(std::max((page.width - text_width) / 2, 0), row * page.line_height + ascent), text);
    };
    for (int number = first; number <= last; ++number) {
        // The painter starts on a fresh page, so a break comes only between pages and no blank one
        // follows the last.
        if (number != first)
            device.newPage();
        centred(title_at, job.title);
        // At 52 lines per page, page 3 takes indexes 104 to 155, or fewer when the text ends
        // sooner. The product is 64-bit so that it cannot overflow int.
        const int64_t begin = int64_t(number - 1) * page.lines_per_page;
        const int64_t end = std::min<int64_t>(begin + page.lines_per_page, job.lines.size());
        int row = lines_at;
        for (int64_t i = begin; i < end; ++i, ++row)
            painter.drawText(QPoint(0, row * page.line_height + ascent), job.lines[qsizetype(i)]);
        centred(number_at, QString::number(number));
    }
}

QPrinter* pdf_printer(QPrinter& printer, const QString& path, const QSizeF& page_mm)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(page_mm, QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    return &printer;
}
} // namespace

int text_lines_per_page(int rows)
{
    return rows > rows_around_lines ? rows - rows_around_lines : 1;
}

int text_page_count(int line_count, int lines_per_page)
{
    if (line_count <= 0)
        return 1;
    lines_per_page = std::max(lines_per_page, 1);
    // Rounds up: at 52 lines per page, 104 lines give 155 / 52 = 2 pages and 105 give 156 / 52 =
    // 3.
    return int((int64_t(line_count) + lines_per_page - 1) / lines_per_page);
}

int print_text_pages(QPagedPaintDevice& device, const TEXT_PRINT_JOB& job)
{
    // The line pitch is the font's height with its leading, measured on the device itself.
    const QFontMetrics metrics(job.font, &device);
    const int line_height = std::max(metrics.lineSpacing(), 1);
    const int rows = device.height() / line_height;
    const int lines_per_page = text_lines_per_page(rows);
    const int pages = text_page_count(int(job.lines.size()), lines_per_page);
    const int first = std::max(job.first_page, 1);
    const int last = job.last_page <= 0 ? pages : std::min(job.last_page, pages);
    // A range of 7 to 9 in a 5-page text becomes 7 to 5 and is refused before a painter opens the
    // device.
    if (first > last)
        return 0;
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    painter.setFont(job.font);
    print_pages(painter, device, job, first, last,
                PAGE_GEOMETRY{lines_per_page, line_height, device.width(), rows > rows_around_lines});
    return painter.end() ? last - first + 1 : 0;
}

TEXT_PRINT_RESULT print_text_to_pdf(const QString& path, const QSizeF& page_mm, const TEXT_PRINT_JOB& job)
{
    TEXT_PRINT_RESULT result;
    if (page_mm.width() <= 0 || page_mm.height() <= 0) {
        result.error = QStringLiteral("The page has no size.");
        return result;
    }
    // The pages go to a file beside the target, which replaces the target when all of
    // them are written: a failed print leaves an earlier file as it was.
    const QFileInfo target(path);
    SCRATCH_BESIDE temporary(target.absoluteFilePath());
    if (!temporary.IsMade()) {
        result.error = QStringLiteral("Cannot write in the folder of '%1': %2").arg(path, temporary.ErrorText());
        return result;
    }
    QPrinter printer(QPrinter::HighResolution);
    pdf_printer(printer, temporary.Name(), page_mm);
    result.pages = print_text_pages(printer, job);
    if (result.pages == 0) {
        result.error = QStringLiteral("Nothing could be printed to '%1'.").arg(path);
        return result;
    }
    // print_text_pages has ended its painter by now, so the PDF is written out before it takes the
    // target's place.
    if (!temporary.MoveIntoPlace()) {
        result.pages = 0;
        result.error = QStringLiteral("Cannot replace '%1'.").arg(path);
        return result;
    }
    return result;
}

TEXT_PRINT_RESULT print_text(QWidget* parent, const TEXT_PRINT_JOB& job, bool ask)
{
    TEXT_PRINT_RESULT result;
    if (QPrinterInfo::availablePrinterNames().isEmpty() && !ask) {
        result.error = QStringLiteral("No printer is installed.");
        return result;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.title);
    TEXT_PRINT_JOB chosen = job;
    if (ask) {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (dialog.exec() != QDialog::Accepted)
            return result;
        if (printer.printRange() == QPrinter::PageRange) {
            chosen.first_page = printer.fromPage();
            chosen.last_page = printer.toPage();
        }
    }
    result.pages = print_text_pages(printer, chosen);
    if (result.pages == 0)
        result.error = QStringLiteral("The printer could not print.");
    return result;
}

void preview_text(QWidget* parent, const TEXT_PRINT_JOB& job)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.title);
    QPrintPreviewDialog dialog(&printer, parent);
    // The preview can ask again, as after a change of page setup, and each request lays the pages
    // out afresh. Capturing job by reference works because exec returns only after the window
    // closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&job](QPrinter* target) { print_text_pages(*target, job); });
    dialog.exec();
}
