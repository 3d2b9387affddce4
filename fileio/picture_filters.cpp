// File-type filters.

#include "fileio/picture_filters.h"

#include "fileio/file_dib.h"
#include "fileio/picture_import.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QStringList>

namespace
{
// Builds the filter texts of the file dialogs and answers lookups over them. The rows come from
// one switch in build_open_file_filter; the import list joins some of them and the pattern lookups
// take the same texts apart again, so a changed row shows in all of these. The document extensions
// are asked of the document manager and its hooks at each call, with built-in fallbacks when these
// give nothing. The two hook functions connect the export list and the library check to the
// picture import.
const DOC_TEMPLATE* graphic_template()
{
    const DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetTemplate(DIVUD_DOC::kind_graphic) : nullptr;
}

QString graphic_filter_name()
{
    const DOC_TEMPLATE* graphic = graphic_template();
    const QString name = graphic ? graphic->GetDocString(doc_string_filter_name) : QString();
    return name.isEmpty() ? QStringLiteral("Vellastro Graphics (*.qvx)") : name;
}

QString native_ext()
{
    const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
    return hooks.native_graphic_ext ? hooks.native_graphic_ext() : QStringLiteral(".kvo");
}

// Row 6's patterns, FlashPix only when the library reads it.
QString import_patterns()
{
    QString patterns = QStringLiteral("*.bmp;*.dib;*.rle;*.g;*.fw;*.jpg;*.pct;*.pcd;*.pcx;*.pic;*.psd;*.tga;*.tif;"
                                      "*.txt;*.tv;*.vii;*.wmf;*.20k");
    if (kit_reads_extension(QStringLiteral(".fpx")))
        patterns += QStringLiteral(";*.fpx");
    return patterns;
}

} // namespace

QString graphic_filter_ext_copy()
{
    const DOC_TEMPLATE* graphic = graphic_template();
    const QString ext = graphic ? graphic->GetDefaultExtension() : QString();
    return ext.isEmpty() ? QStringLiteral(".qvx") : ext;
}

// Row 0 ends without a '|', while rows 6 to 22 must end with one, because import_filter_list joins
// them with nothing in between.
QString build_open_file_filter(int row)
{
    const QString graphic = graphic_filter_ext_copy();
    const QString native = native_ext();
    switch (row) {
    case 0:
        return graphic_filter_name() + QStringLiteral("|*") + graphic;
    case 1:
        return family_files_filter();
    case 2:
        return QStringLiteral("All Files (*.*)|*.*|");
    case 3:
        // The two-argument arg fills both markers in one pass, so text put in for %1 is not
        // searched for %2. With .qvx and .kvo the patterns become *.qvx;*.txt;*.kvo.
        return QStringLiteral("Select (*%1,*.txt,*%2)|*%1;*.txt;*%2|").arg(graphic, native);
    case 4:
        return QStringLiteral("Automation (*.atx,*.aut) |*.atx;*.aut|");
    case 5:
        return QStringLiteral("All Graphic Files |*%1;*%2;*.txt;").arg(graphic, native) + import_patterns() + u'|';
    case 6:
        return QStringLiteral("All imports |") + import_patterns() + u'|';
    case 7:
        return QStringLiteral("Bitmap (*.bmp,*.dib,*.rle)|*.bmp;*.dib;*.rle|");
    case 8:
        return QStringLiteral("JPEG (*.jpg)|*.jpg|");
    case 9:
        return QStringLiteral("PICT (*.pct,*.pic)|*.pct;*.pic|");
    case 10:
        return QStringLiteral("Photo CD (*.pcd)|*.pcd|");
    case 11:
        return QStringLiteral("PCX (*.pcx)|*.pcx|");
    case 12:
        return QStringLiteral("Photoshop (*.psd)|*.psd|");
    case 13:
        return QStringLiteral("Quorvale (*.g)|*.g|");
    case 14:
        return QStringLiteral("Targa (*.tga)|*.tga|");
    case 15:
        return QStringLiteral("Text (*.TXT)|*.txt|");
    case 16:
        return QStringLiteral("TIFF (*.tif)|*.tif|");
    case 17:
        return QStringLiteral("VII (*.vii)|*.vii|");
    case 18:
        return QStringLiteral("Windows Metafile (*.wmf)|*.wmf|");
    case 19:
        return QStringLiteral("Ferrowend (*.FW)|*.fw|");
    case 20:
        return QStringLiteral("K-Series Pal Pics (*.20K)|*.20k|");
    case 21:
        return QStringLiteral("videoDesigner (*.TV)|*.tv|");
    case 22:
        return QStringLiteral("FlashPix (*.fpx)|*.fpx|");
    default:
        return QString();
    }
}

QString import_filter_list()
{
    QString list;
    for (int row = 6; row <= 21; ++row)
        list += build_open_file_filter(row);
    if (kit_reads_extension(QStringLiteral(".fpx")))
        list += build_open_file_filter(22);
    return list;
}

// Each single format's label must hold its extension directly before a ')': picture_type_of_file
// looks for the extension plus ')', so .tga is found through (*.tga). The first entry has no
// parentheses and so lets nothing through.
QString export_filter_list()
{
    return QStringLiteral(
        "All Export Types |*.bmp;*.g;*.fw;*.jpg;*.pct;*.pcx;*.psd;*.tga;*.tif;*.vii;*.wmf|Bitmap (*.bmp)|*.bmp|"
        "Ferrowend (*.fw)|*.fw|JPEG (*.jpg)|*.jpg|Macintosh PICT (*.pct)|*.pct|PCX (*.pcx)|*.pcx|"
        "Photoshop (*.psd)|*.psd|Quorvale (*.g)|*.g|Targa (*.tga)|*.tga|TIFF (*.tif)|*.tif|VII (*.vii)|*.vii|"
        "Windows Metafile (*.wmf)|*.wmf|");
}

QString filter_row_patterns(int row)
{
    const QString text = build_open_file_filter(row);
    const qsizetype bar = text.indexOf(u'|');
    // A row number out of range ends here, as its text is empty and has no '|'.
    if (bar < 0)
        return QString();
    QString patterns = text.mid(bar + 1);
    // Conditional because row 0 has no closing '|'. Row 7 gives *.bmp;*.dib;*.rle.
    if (patterns.endsWith(u'|'))
        patterns.chop(1);
    return patterns;
}

// Compares whole pattern lists, order included, not single extensions: *.bmp alone does not match
// row 7.
int find_filter_row(const QString& patterns)
{
    for (int row = 0; row < filter_row_count; ++row)
        if (filter_row_patterns(row).compare(patterns, Qt::CaseInsensitive) == 0)
            return row;
    return filter_row_count;
}

QString document_filter()
{
    const DOC_MANAGER* manager = get_doc_manager();
    QString ext = manager ? manager->GetDefaultExtension(DIVUD_DOC::kind_graphic) : QString();
    if (ext.isEmpty())
        ext = QStringLiteral(".qvx");
    // Closes with a '|', unlike row 0, so the text can stand in a longer list.
    return graphic_filter_name() + QStringLiteral("|*") + ext + u'|';
}

void install_picture_library_hooks()
{
    // Starts from the hooks in force and changes two fields, so the others, such as
    // render_document, stay as they were set.
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    hooks.imaging_kit_available = [] { return kit_available(); };
    // Lower case, because picture_type_of_file searches this text case-sensitively for an
    // extension it has already lowered.
    hooks.export_filter_list = [] { return export_filter_list().toLower(); };
    set_picture_import_hooks(hooks);
}

void uninstall_picture_library_hooks()
{
    // With these two fields empty the import takes the library as absent and skips its check
    // against the export list.
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    hooks.imaging_kit_available = nullptr;
    hooks.export_filter_list = nullptr;
    set_picture_import_hooks(hooks);
}
