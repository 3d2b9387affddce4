/*
 * Turns picture file names into the form stored with a graphic, and stored names back into files
 * that can be opened. Both directions rest on the document's folder: writing cuts it off the front
 * of a name, and locating puts it back before the name is translated and handed to the graphic
 * template's search. Whatever that search yields must still pass is_openable_picture_file before
 * it is reported as found.
 */
#include "render/shader_files.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "shell/file_preferences.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QFileInfo>

namespace
{
// Programs of builds below this one wrote a name beginning with one backslash for a file
// on the graphic's own drive.
constexpr int drive_relative_build = 400;
} // namespace

QString shader_document_folder(const DIVUD_DOC* document)
{
    if (!document)
        return QString();
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QString(FSTRING(path).ToDir(true));
}

bool is_openable_picture_file(const QString& path)
{
    return !path.isEmpty() && !FSTRING(path).IsUnc() && QFileInfo(path).isFile();
}

QString read_shader_string(ARCHIVE& archive)
{
    QString text = archive.ReadString();
    if (text.size() == 1 && text.at(0).unicode() == 0)
        text.clear();
    return text;
}

QString shader_name_to_write(ARCHIVE& archive, const QString& name)
{
    QString stored = name.trimmed();
    const DIVUD_DOC* document = archive_divud_doc(archive);
    // Outside a file save, or without a document, there is no folder to be relative to, so the
    // trimmed name keeps its full path.
    if (!archive_is_file_save(archive) || stored.isEmpty() || !document)
        return stored;
    // With the folder C:/art, c:/Art/pics/a.png becomes pics/a.png. The slash added in the
    // comparison keeps C:/artwork/a.png whole, and a root folder shortens nothing.
    const QString folder = shader_document_folder(document);
    // Below the graphic's folder the name is kept relative, with '/', so that the graphic
    // and its pictures can move together.
    if (!folder.isEmpty() && !FSTRING(folder).IsRootPath() && stored.startsWith(folder + u'/', Qt::CaseInsensitive))
        stored = stored.mid(folder.size() + 1);
    return stored;
}

DOC_TEMPLATE* graphic_document_template()
{
    const DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetTemplate(kind_graphic) : nullptr;
}

SHADER_FILE_LOOKUP locate_shader_file(DIVUD_DOC* document, const QString& stored, const QString& role)
{
    SHADER_FILE_LOOKUP result;
    const QString folder = shader_document_folder(document);
    FSTRING path(stored);
    // Two leading backslashes mark a network name, which must not be taken for a drive-relative
    // one.
    const bool one_backslash = stored.startsWith(u'\\') && !stored.startsWith(QStringLiteral("\\\\"));
    if (document && document->GetBuildNumber() < drive_relative_build && one_backslash) {
        // The graphic's drive: a mapped drive's folder, or the root of this file system.
        FSTRING drive;
        // When no mapped drive is found, the name goes on as stored.
        if (drive.FindMappedDrive(folder))
            path = FSTRING(drive + stored);
    } else if (!path.IsAbsolutePath() && !folder.isEmpty()) {
        path.PrependDir(folder);
    }
    {
        // The translation works on a copy, so a failed one leaves path as it was.
        FSTRING posix(path);
        if (posix.ToPosixPath())
            path = posix;
    }
    result.path = path;
    DOC_TEMPLATE* graphics = graphic_document_template();
    QString found;
    bool located = false;
    if (path.IsUnc()) {
        located = graphics && graphics->FindFile(FSTRING(path).ToFileName(), found);
    } else if (graphics) {
        // The question is suppressed without a document, with the preference off, or when bit 0 of
        // the save flags is set.
        const bool never_ask = !document || !file_preference("prompt_if_file_components_not_found") ||
                               (document->GetSaveFlags() & 1) != 0;
        located = graphics->LocateFile(path, found, role, &result.cancelled, never_ask);
    } else {
        // With no template to search, the full path itself is the candidate and the check below
        // decides.
        located = true;
        found = path;
    }
    // On failure found stays empty while path still holds the name that was looked for.
    if (located && is_openable_picture_file(found))
        result.found = found;
    return result;
}
