// The program made known to the desktop environment, the freedesktop way: a desktop entry
// that opens files through the program (a second start hands its file to the running
// instance), and MIME types for the document kinds that name a file type. Files are
// written under $XDG_DATA_HOME only when their contents change, each in one atomic save.
#pragma once

#include <QString>
#include <QStringList>

class DOC_MANAGER;

// "<data home>/applications/vellastro-pro.desktop" for the program file and the MIME
// types of the manager's templates. True when it is there afterwards.
bool register_shell_open(const QString& program_path, const DOC_MANAGER& manager);
// "<data home>/mime/packages/vellastro-pro.xml": one type per template with a file type
// id, matched by its extension. True when it is there afterwards (or nothing to write).
bool register_file_types(const DOC_MANAGER& manager);
// The MIME type of a template's file type id ("application/x-vellastrofiletype").
QString file_type_mime_name(const QString& type_id);
// The MIME types the manager's templates register, in kind order.
QStringList registered_mime_types(const DOC_MANAGER& manager);
