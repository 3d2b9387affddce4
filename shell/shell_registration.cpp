/*
 * Registers the program and its file types with the Linux desktop, for the current user. One
 * function writes a desktop entry with the launch command and the MIME types it opens, the other a
 * shared-mime-info package that ties those types to file extensions. Both draw on the same list of
 * document templates and the same naming function, which keeps the MIME names in the two files
 * identical. Each file goes through write_if_changed, so repeating the registration with the same
 * values leaves the disk untouched.
 */
#include "shell/shell_registration.h"

#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace
{
QString data_home()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    return configured.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : configured;
}

// Writes the text unless the file holds it already; true when the file holds it after.
bool write_if_changed(const QString& path, const QByteArray& text)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
        return true;
    existing.close();
    if (!make_program_folder_path(QFileInfo(path).path()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure leaves the
    // old file whole. A failed write also makes commit return false, which is why the result of
    // write is not looked at.
    QSaveFile file(path);
    if (!open_program_save_file(file))
        return false;
    file.write(text);
    return file.commit();
}

// The templates that name a file type, with the type id and extension.
struct FILE_TYPE {
    QString id;
    QString name;
    QString extension;
};
std::vector<FILE_TYPE> file_types(const DOC_MANAGER& manager)
{
    std::vector<FILE_TYPE> types;
    for (const DOC_TEMPLATE* doc_template : manager.AllTemplates()) {
        const QString id = doc_template->GetDocString(doc_string_reg_file_type_id);
        if (id.isEmpty())
            continue;
        // Templates may share a type id; the first one supplies the name and extension, since a
        // second entry would declare the same MIME type twice.
        bool known = false;
        for (const FILE_TYPE& type : types)
            known = known || type.id == id;
        if (!known)
            types.push_back({id, doc_template->GetDocString(doc_string_reg_file_type_name),
                             doc_template->GetDefaultExtension()});
    }
    return types;
}

// Text for an XML attribute or element.
QString xml_escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A desktop entry value: no line breaks; the path is quoted for Exec.
QString exec_quoted(const QString& path)
{
    // The value is unescaped twice by its reader, first as a desktop entry string and then as a
    // quoted Exec argument, so a$b is written a\\$b. Backslashes must be replaced first, or those
    // added for the other characters would be multiplied too. A percent sign is doubled because a
    // single one starts a field code such as %F.
    QString quoted = path;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\\\\\"));
    quoted.replace(QLatin1Char('"'), QStringLiteral("\\\\\""));
    quoted.replace(QLatin1Char('`'), QStringLiteral("\\\\`"));
    quoted.replace(QLatin1Char('$'), QStringLiteral("\\\\$"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
} // namespace

QString file_type_mime_name(const QString& type_id)
{
    // Keeps ASCII letters and digits in lower case: "Title.Document.1" gives
    // application/x-titledocument1. Ids that differ just in case or punctuation therefore share
    // one name.
    QString name;
    for (const QChar c : type_id.toLower())
        if (c.isLetterOrNumber() && c.unicode() < 128)
            name += c;
    return QStringLiteral("application/x-") + name;
}

QStringList registered_mime_types(const DOC_MANAGER& manager)
{
    QStringList names;
    for (const FILE_TYPE& type : file_types(manager))
        names << file_type_mime_name(type.id);
    return names;
}

bool register_shell_open(const QString& program_path, const DOC_MANAGER& manager)
{
    // A line break in the path would end the Exec line and start another entry line, so such a
    // path is refused.
    if (program_path.isEmpty() || program_path.contains(QLatin1Char('\n')))
        return false;
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Vellastro Pro\n"
                                  "Comment=Broadcast titling\nCategories=AudioVideo;Video;\n");
    text += QStringLiteral("Exec=%1 %F\n").arg(exec_quoted(program_path));
    const QStringList types = registered_mime_types(manager);
    if (!types.isEmpty())
        text += QStringLiteral("MimeType=%1;\n").arg(types.join(QLatin1Char(';')));
    return write_if_changed(data_home() + QStringLiteral("/applications/vellastro-pro.desktop"), text.toUtf8());
}

bool register_file_types(const DOC_MANAGER& manager)
{
    const std::vector<FILE_TYPE> types = file_types(manager);
    // With no types nothing is written, and a package file from an earlier run stays as it is.
    if (types.empty())
        return true;
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const FILE_TYPE& type : types) {
        text += QStringLiteral("  <mime-type type=\"%1\">\n").arg(xml_escaped(file_type_mime_name(type.id)));
        if (!type.name.isEmpty())
            text += QStringLiteral("    <comment>%1</comment>\n").arg(xml_escaped(type.name));
        // The extension carries its dot, so ".STY" becomes the pattern *.sty; an empty one or a
        // lone dot gets no pattern, as "*" or "*." would claim unrelated files.
        if (type.extension.size() > 1)
            text += QStringLiteral("    <glob pattern=\"*%1\"/>\n").arg(xml_escaped(type.extension.toLower()));
        text += QStringLiteral("  </mime-type>\n");
    }
    text += QStringLiteral("</mime-info>\n");
    return write_if_changed(data_home() + QStringLiteral("/mime/packages/vellastro-pro.xml"), text.toUtf8());
}
