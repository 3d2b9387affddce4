// Print and Print Preview of a graphic window: the graphic as the renderer draws it, under
// a header line with the document's path (its title when it has none).
#pragma once

#include <QImage>
#include <QString>

class KGEN_DOC;

// The page's parts for the document: the header line and the whole graphic rendered.
QString graphic_print_header(KGEN_DOC* document);
QImage graphic_print_picture(KGEN_DOC* document);
// With preview the preview window; else the printer, or the PDF file the links name
// (graphic_menu_links().print_to_file). Errors are reported.
void print_graphic(KGEN_DOC* document, bool preview);
