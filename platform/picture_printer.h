// A picture printed on one page under a header line: the graphic windows print their
// graphic this way. Like the text printer, only this file and that one know Qt's print
// support.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

class QPagedPaintDevice;
class QWidget;

struct PICTURE_PRINT_JOB {
    QString header;   // the line above the picture (a path, or a title)
    // The print's name as a document: the file name a print to a file proposes and a PDF's
    // title; empty: the header.
    QString document_name;
    QImage picture;
    // The picture's width over its height as shown (the video aspect), 0: its pixels'.
    double aspect = 0.0;
};

// Prints the header line and the picture, fitted under it and kept at its aspect, on
// one page of the device; false when nothing could be printed.
bool print_picture_page(QPagedPaintDevice& device, const PICTURE_PRINT_JOB& job);
// The job as a PDF file of one page (A4 landscape); the file is replaced only when the
// page printed. An empty text: printed; else why not.
QString print_picture_to_pdf(const QString& path, const PICTURE_PRINT_JOB& job);
// The print dialog (its page range disabled), then the page; an empty text when printed
// or cancelled, else why nothing was printed.
QString print_picture(QWidget* parent, const PICTURE_PRINT_JOB& job);
// The preview window of the page (modal).
void preview_picture(QWidget* parent, const PICTURE_PRINT_JOB& job);
