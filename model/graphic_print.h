// Print and Print Preview of a graphic window: the graphic as the renderer draws it, under
// a header line with the document's path (its kind and "Untitled" when it has none).
#pragma once

#include <QImage>
#include <QString>

class KGEN_DOC;

// The page's parts for the document: the header line and the whole graphic rendered.
// An untitled graphic's line is its window's title without the mark of a modified one
// ("Graphic - Untitled"), whatever the window shows besides.
QString graphic_print_header(KGEN_DOC* document);
// The name of the print as a document: what a print to a file proposes for the file and
// what a PDF gives as its title. A file name without a folder: the graphic file's name
// without its extension, or the untitled header; no character a file name cannot hold.
QString graphic_print_document_name(KGEN_DOC* document);
QImage graphic_print_picture(KGEN_DOC* document);
// With preview the preview window; else the printer, or the PDF file the links name
// (graphic_menu_links().print_to_file). Errors are reported.
void print_graphic(KGEN_DOC* document, bool preview);
