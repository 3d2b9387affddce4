/*
 * Reports on a document or picture file and gathers the files a document refers to. Both jobs read
 * documents through read_document_file, which locates the file, finds its template and loads it
 * without a window, leaving the related paths in the document's load warnings. The report follows
 * those paths depth first and passes a chain of the files above the current one, so that circular
 * references end. The list instead uses its own growing result to know what it has already seen.
 * Report lines leave through write_line, and the finished text is shown once, by the call at depth
 * 0.
 */
#include "fileio/file_info.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "fileio/file_queries.h"
#include "fileio/file_road.h"
#include "fileio/fileio_registrations.h"
#include "fileio/picture_import.h"
#include "shell/recorded_calls.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/list_object.h"
#include "klang/presenter.h"
#include "platform/wait_cursor.h"
#include "klang/recorder.h"
#include "platform/serial_class.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/graphic_file_interface.h"
#include "pixels/video_standards.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace
{
// An empty member means the default road. The struct is handed out by reference, so a changed hook
// takes effect with the next line written.
FILE_INFO_HOOKS g_hooks;

// The kinds whose files are read into a document of the kind's class, as the templates
// make them; other kinds are read as plain documents.
constexpr int kinds_read_as_their_class[] = {kind_graphic, kind_macro,    kind_style,  kind_face,   kind_presets,
                                             kind_shader,  kind_sequence, kind_motion, kind_effect};

// Picks the class in three steps: that of an open document, the template's class for a listed
// kind, then plain DIVUD_DOC. The caller owns the result, which is null when the created object is
// not a document.
DIVUD_DOC* make_windowless_document(int kind)
{
    const SERIAL_CLASS* document_class = nullptr;
    const DOC_MANAGER* manager = get_doc_manager();
    // Without a manager or a template for the kind, the pointer stays null and the choice falls
    // through to the plain class.
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr;
    // The class of an open document of the kind, else the template's document class.
    if (const DIVUD_DOC* open = doc_template ? doc_template->GetCurrentDocument() : nullptr)
        document_class = open->GetSerialClass();
    // The list of kinds counts only when no document of the kind is open; an open one settles the
    // class even for a kind outside the list.
    if (!document_class && doc_template &&
        std::find(std::begin(kinds_read_as_their_class), std::end(kinds_read_as_their_class), kind) !=
            std::end(kinds_read_as_their_class))
        document_class = doc_template->GetDocumentClass();
    if (!document_class)
        document_class = SERIAL_CLASS_OF(DIVUD_DOC);
    SERIAL_OBJECT* made = document_class->CreateObject();
    auto* document = dynamic_cast<DIVUD_DOC*>(made);
    // Nobody else holds the created object, so one of the wrong class has to be deleted here
    // before null is returned.
    if (made && !document)
        delete made;
    // The plain class serves many kinds, so the kind must be set on the object;
    // write_document_lines later asks for it.
    if (document)
        document->SetKind(kind);
    return document;
}

// Goes by the file name alone. Without a document manager no file counts as a document: the report
// then treats it as a picture and read_document_file refuses it.
bool is_document_file(const QString& path)
{
    const DOC_MANAGER* manager = get_doc_manager();
    return manager && manager->IsDocumentFileName(path);
}

// A hook takes the line and the editor gets nothing. With neither a hook nor an editor function
// the line is dropped.
void write_line(const QString& line)
{
    if (g_hooks.write_line) {
        g_hooks.write_line(line);
        return;
    }
    if (const auto insert = macro_editor_link().insert_line)
        insert(line, true);
}

// The whole text of the editor, so it includes whatever stood there before the report if it was
// not cleared.
QString editor_text()
{
    const auto text = macro_editor_link().text;
    return text ? text() : QString();
}

// "1,234,567"
QString with_thousands(int64_t value)
{
    // Commas go in from the right, so the positions still to come do not shift. 1234567 has 7
    // digits: i = 4 gives 1234,567, then i = 1 gives 1,234,567. For 567 the loop starts at 0 and
    // ends at once, which avoids a leading comma.
    QString digits = QString::number(value < 0 ? -value : value);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

// A related file counts as found when its found path names a file that is there.
bool found(const QString& path)
{
    // A folder of that name does not count, so it is neither followed nor listed.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString standard_name_of(const VIDEO_RASTER& raster)
{
    QString name;
    video_standard_name(raster, name);
    return name;
}

// Declared ahead because it and report_related_files call each other, once per level of related
// files.
int show_file_info_in_chain(const QString& name, bool quiet, bool searchpath, int depth, QStringList& chain);

// The reports of the found related files, one level deeper; a file already reported higher
// in the chain is not followed again (two files naming each other would never end).
void report_related_files(DIVUD_DOC& document, bool quiet, bool searchpath, int depth, QStringList& chain)
{
    const LOAD_WARNINGS& warnings = document.GetLoadWarnings();
    // Raises the local copy only, so all files named by one document share a level: those of the
    // file asked for are level 1.
    ++depth;
    for (qsizetype i = 0; i < warnings.related_paths.size(); ++i) {
        const QString& path = warnings.related_paths[i];
        if (!found(path) || chain.contains(QFileInfo(path).absoluteFilePath()))
            continue;
        write_line(QStringLiteral(" "));
        // The number is the position in the full list, so skipped files leave gaps and it agrees
        // with the "Related File" rows above. The usage text goes in last, so a percent sign in it
        // cannot be taken for a place marker.
        write_line(QStringLiteral(">> ") + QStringLiteral("RELATED FILE %1 (LEVEL %2) used as %3")
                                                 .arg(i + 1)
                                                 .arg(depth)
                                                 .arg(warnings.related_usages.value(i)));
        // The result is ignored: a related file that fails has written its own line, and the
        // remaining ones are still reported.
        show_file_info_in_chain(path, quiet, searchpath, depth, chain);
    }
}

void write_document_lines(DIVUD_DOC& document)
{
    const int kind = document.GetKind();
    write_line(QStringLiteral("   Comment:    \"%1\"").arg(document.GetComment()));
    if (kind == kind_graphic || kind == kind_style) {
        const VIDEO_RASTER& raster = document.GetRaster();
        write_line(QStringLiteral("   Resolution: %1").arg(standard_name_of(raster)) +
                   QString::asprintf("   (%d x %d,  %f)", raster.Width(), raster.Height(), raster.aspect));
    } else {
        write_line(QStringLiteral("   Resolution: N/A"));
    }
    write_line(QStringLiteral("   Version:    ") + document.GetRelease() + QStringLiteral("     Build:  ") +
               QString::number(document.GetBuildNumber()));
    // Only the first table entry decides; an empty table or a first entry of 0 gives N/A.
    const std::vector<uint32_t>& pictures = document.GetPictureTable();
    if (!pictures.empty() && pictures.front() > 0)
        write_line(QStringLiteral("   Bitmap:     %1").arg(standard_name_of(document.GetRaster())));
    else
        write_line(QStringLiteral("   Bitmap:     N/A"));
    const auto* graphic = dynamic_cast<const GRAPHIC_FILE_INTERFACE*>(&document);
    // A document without the graphic interface gets -1, so it shares the N/A branch with a
    // negative recording value. Values from 2 up all print the third text.
    if (const int32_t glyphs = graphic ? graphic->GlyphRecording() : -1; glyphs >= 0) {
        switch (glyphs) {
        case 0: write_line(QStringLiteral("   Glyphs:     ALL")); break;
        case 1: write_line(QStringLiteral("   Glyphs:     NONE")); break;
        default: write_line(QStringLiteral("   Glyphs:     ALL (EXCEPT PRERENDERED)")); break;
        }
    } else {
        write_line(QStringLiteral("   Glyphs:     N/A"));
    }

    const LOAD_WARNINGS& warnings = document.GetLoadWarnings();
    if (!warnings.related_references.isEmpty()) {
        write_line(QStringLiteral(" "));
        for (qsizetype i = 0; i < warnings.related_references.size(); ++i) {
            write_line(QStringLiteral("   ") + QString::asprintf("Related File %3d:   ", int(i + 1)) +
                       warnings.related_references[i]);
            // value() gives an empty string past the end of the list, which then shows as not
            // found. The reference keeps that temporary alive.
            const QString& path = warnings.related_paths.value(i);
            write_line(QStringLiteral("   Found as:           ") +
                       (found(path) ? path : QStringLiteral("*** Not Found ***")));
        }
    }
    if (!warnings.truetype_files.isEmpty()) {
        write_line(QStringLiteral(" "));
        write_line(QStringLiteral("TRUETYPE FONTS"));
        for (qsizetype i = 0; i < warnings.truetype_files.size(); ++i) {
            const QString& path = warnings.truetype_files[i];
            write_line(QStringLiteral("   ") + QString::asprintf("TT Font %2d: ", int(i + 1)) +
                       QFileInfo(path).fileName());
            write_line(QStringLiteral("   Found as:   ") + (found(path) ? path : QStringLiteral("*** Not Found ***")));
        }
    }
}

// Returns 0 when the file is not located, has no readable status or cannot be loaded as a
// document; a picture gives 1 whatever its dimensions. The chain holds only the files above this
// one, so a file reached by two separate branches is reported under each.
int show_file_info_in_chain(const QString& name, bool quiet, bool searchpath, int depth, QStringList& chain)
{
    QString path;
    if (!locate_document_file(name, path, searchpath)) {
        write_line(name + QStringLiteral(" ") + QStringLiteral("was not found."));
        return 0;
    }
    // The title comes after the search, so a missing file leaves nothing but its "was not found"
    // line.
    if (depth == 0) {
        write_line(QStringLiteral("-- ") + QStringLiteral("FILE INFORMATION          ") + QString(36, u'-'));
        write_line(QStringLiteral(" "));
    }
    write_line(QStringLiteral("   File:       %1   ").arg(name));
    write_line(QStringLiteral("   Found as:   %1").arg(path));
    const QFileInfo status(path);
    // This return comes before the chain is extended, so there is nothing to take back.
    if (!status.isFile() || !status.isReadable()) {
        write_line(QStringLiteral("\n\nCouldn't get file status."));
        return 0;
    }
    write_line(QStringLiteral("   Size:       ") + with_thousands(status.size()));
    const QDateTime modified = status.lastModified();
    // A time that is invalid or before 1970 leaves a blank row in its place.
    if (modified.isValid() && modified.toSecsSinceEpoch() >= 0)
        write_line(QStringLiteral("   Modified:   ") + modified.toString(QStringLiteral("MM/dd/yy   hh:mm:ssAP")));
    else
        write_line(QStringLiteral("   "));

    // The same absolute form that report_related_files looks up, so a relative and a full spelling
    // of one file match.
    const QString reported = QFileInfo(path).absoluteFilePath();
    chain.append(reported);
    int result = 1;
    if (is_document_file(path)) {
        std::unique_ptr<DIVUD_DOC> document;
        {
            // The block limits the wait cursor to the reading; it is gone before the lines are
            // written.
            WAIT_CURSOR waiting;
            QString read_path;
            document = read_document_file(path, read_path, quiet, searchpath, true, related_for_report);
        }
        if (!document) {
            result = 0;
        } else {
            write_document_lines(*document);
            report_related_files(*document, quiet, searchpath, depth, chain);
        }
    } else {
        const PICTURE_IMPORT picture(false, path);
        write_line(QStringLiteral("   Dimensions: %1 x %2").arg(picture.Width()).arg(picture.Height()));
    }
    // Must run for a failed read too, hence before the return. An entry left behind would make
    // later siblings skip this file as if it stood above them.
    chain.removeLast();
    if (result == 0)
        return 0;

    if (depth == 0) {
        write_line(QStringLiteral(" "));
        const QString report = editor_text();
        // A hook gets even an empty report, while the message box is shown only when there is
        // text.
        if (g_hooks.show_report)
            g_hooks.show_report(report);
        else if (!report.isEmpty())
            presenter().MessageBox(report, MB_BUTTONS_OK, MB_ICON_INFORMATION);
    }
    return 1;
}

void report_read_error(bool quiet, const QString& name, const QString& text)
{
    report_error(quiet ? name : name + text);
}

// ---- glue ----

void glue_file_info(KVAL* cells, int)
{
    // Cell 0 is both the name and the place of the result; the arguments are all read before the
    // store overwrites it.
    k_set_int(cmd_file_info(glue::text_arg(cells[0]), glue::switch_arg(cells[1]), glue::switch_arg(cells[2]),
                            glue::switch_arg(cells[3])),
              cells[0]);
}

void glue_file_list(KVAL* cells, int)
{
    glue::store_object(cmd_file_list(glue::text_arg(cells[0]), glue::switch_arg(cells[1]),
                                     glue::switch_arg(cells[2]), glue::switch_arg(cells[3]),
                                     glue::switch_arg(cells[4])),
                       cells[0]);
}

const COMMAND_HANDLER handlers[] = {
    COMMAND_HANDLER_ROW(u"file_info", glue_file_info, cmd_file_info),
    COMMAND_HANDLER_ROW(u"file_list", glue_file_list, cmd_file_list),
    {nullptr, nullptr, nullptr},
};
} // namespace

FILE_INFO_HOOKS& file_info_hooks()
{
    return g_hooks;
}

// Checks run from cheap to costly: location, extension, template, then the load. The path is set
// just before the load, so it keeps the caller's value after an earlier failure but holds the
// located path when the load itself fails.
std::unique_ptr<DIVUD_DOC> read_document_file(const QString& name, QString& path, bool quiet, bool searchpath,
                                              bool collect_fonts, int related_mode)
{
    QString located;
    if (!locate_document_file(name, located, searchpath)) {
        report_read_error(quiet, name, QStringLiteral("was not found."));
        return nullptr;
    }
    if (!is_document_file(located)) {
        report_read_error(quiet, name, QStringLiteral("does not have a Kavo file extension."));
        return nullptr;
    }
    QString completed;
    DOC_TEMPLATE* doc_template = find_template_for_file(located, completed);
    if (!doc_template) {
        report_error(quiet ? name : QStringLiteral("Couldn't open ") + name);
        return nullptr;
    }
    std::unique_ptr<DIVUD_DOC> document(make_windowless_document(doc_template->GetKind()));
    if (!document)
        return nullptr;
    // The two settings below go in after Clear and before the load, so that a reset cannot wipe
    // them and the load finds them in place.
    LOAD_WARNINGS& warnings = document->GetLoadWarnings();
    warnings.Clear();
    warnings.truetype_flag = collect_fonts ? 1 : 0;
    warnings.related_file_mode = related_mode;
    path = located;
    // A read for information never stops to ask where a missing component is: the report
    // lists it as not found.
    if (!document->LoadFromFile(located, nullptr, 1) || warnings.HasText()) {
        // Warning text alone refuses the document, even when the load returned success.
        if (!quiet)
            warnings.ReportText(QStringLiteral("Could not open file '%1'.\n").arg(located));
        return nullptr;
    }
    return document;
}

int32_t cmd_file_info(const QString& name, bool quiet, bool searchpath, bool clear)
{
    const MACRO_EDITOR_LINK& editor = macro_editor_link();
    // Clearing first keeps older editor text out of the report shown at the end. The outcome of
    // the clear is not looked at, so the report is written either way.
    if (clear && editor.has_text && editor.has_text()) {
        // The macro editor is cleared as by `clear macro`, which asks first when the
        // preferences say so.
        call_clear(EXEC_RUN | EXEC_NO_LEARN, 4, -1);
    }
    return show_file_info(name, quiet, searchpath, 0);
}

// Starts an empty chain. A call with a depth above 0 therefore writes no title, shows nothing at
// the end and knows of no files above this one.
int show_file_info(const QString& name, bool quiet, bool searchpath, int depth)
{
    QStringList chain;
    return show_file_info_in_chain(name, quiet, searchpath, depth, chain);
}

// The lists are both input and output, and a file that cannot be read adds nothing and says
// nothing.
void collect_related_files(QStringList& related, QStringList& font_files, const QString& name, bool searchpath,
                           bool recursive, bool fonts)
{
    QString path;
    if (!locate_document_file(name, path, searchpath) || !is_document_file(path))
        return;
    std::unique_ptr<DIVUD_DOC> document;
    {
        WAIT_CURSOR waiting;
        QString read_path;
        document = read_document_file(path, read_path, true, searchpath, fonts, related_for_report);
    }
    if (!document)
        return;
    // Copied, not referenced, so that the document can be freed before the recursion; a deep chain
    // then keeps one document in memory at a time.
    const LOAD_WARNINGS warnings = document->GetLoadWarnings();
    document.reset();
    for (const QString& file : warnings.related_paths) {
        if (!found(file) || related.contains(file, Qt::CaseInsensitive))
            continue;
        // Appended before the recursion, which ends cycles. If A names B and B names A, B is
        // added, then A, and the second reading of A finds B already listed. The file asked for
        // can thus appear in its own list.
        related.append(file);
        if (recursive)
            collect_related_files(related, font_files, file, searchpath, recursive, fonts);
    }
    if (fonts)
        for (const QString& file : warnings.truetype_files)
            if (found(file) && !font_files.contains(file, Qt::CaseInsensitive))
                font_files.append(file);
}

// Related files are followed even when files is off, so their fonts can be listed alone. Files
// come before fonts, and a name that is not found gives an empty list.
KOBJ* cmd_file_list(const QString& name, bool searchpath, bool recursive, bool files, bool fonts)
{
    QStringList related;
    QStringList font_files;
    collect_related_files(related, font_files, name, searchpath, recursive, fonts);
    QStringList paths;
    if (files)
        paths << related;
    if (fonts)
        paths << font_files;
    auto* list = new LIST(int(paths.size()), LIST::homogeneous_type, false);
    // Lower-casing waits until here because the files had to be opened under their real names,
    // which matters where the file system heeds case.
    for (qsizetype i = 0; i < paths.size(); ++i)
        k_set_string(paths[i].toLower(), *list->Item(int(i)));
    return list;
}

void register_file_info()
{
    register_command_handlers(handlers);
}
