// Plain text printed in pages: each page carries a title centred above its lines and its
// page number centred below them. The text editors of the program print this way; the
// printer dialog and the preview window live here too, so that only this file knows Qt's
// print support.
#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QWidget;

struct TEXT_PRINT_JOB {
    QString title;
    // One printed line each; a line wider than the page is cut at its right edge.
    QStringList lines;
    QFont font;
    // The pages printed, 1-based; last_page 0 runs to the end.
    int first_page = 1;
    int last_page = 0;
};

// Text lines on a page with room for `rows` lines of the font: eight rows go to the
// title, the page number and the space around them. A page with room for 8 rows or fewer
// still prints one line, so that small pages end instead of printing nothing forever.
int text_lines_per_page(int rows);
// Pages of a text; an empty text still prints one page with its title.
int text_page_count(int line_count, int lines_per_page);

// Prints the job's pages on a paged device (a printer, a PDF writer) that is not painted
// on yet; the number of pages printed, 0 when nothing could be printed.
int print_text_pages(QPagedPaintDevice& device, const TEXT_PRINT_JOB& job);

struct TEXT_PRINT_RESULT {
    int pages = 0;        // printed; 0 with an error, or when the operator cancelled
    QString error;        // why nothing was printed; empty when cancelled or printed
};
// The job as a PDF file on pages of the given size in millimetres and zero margins (the
// printer's PDF output); the file is replaced only when the whole job printed.
TEXT_PRINT_RESULT print_text_to_pdf(const QString& path, const QSizeF& page_mm, const TEXT_PRINT_JOB& job);
// With ask, the print dialog chooses the printer and the page range (its range replaces
// the job's); without, the default printer prints the job as it is. No printer installed:
// an error, nothing printed.
TEXT_PRINT_RESULT print_text(QWidget* parent, const TEXT_PRINT_JOB& job, bool ask);
// The preview window of the job's pages (modal, with a display only).
void preview_text(QWidget* parent, const TEXT_PRINT_JOB& job);
