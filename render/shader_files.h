// What the picture shaders (textures and clips) share about the files they name: where a
// graphic's folder is, which names may be opened, how a name is written relative to the
// graphic and found again when it is read.
#pragma once

#include <QString>

class ARCHIVE;
class DIVUD_DOC;
class DOC_TEMPLATE;

// The folder of the document an archive reads or writes (its saving path first).
QString shader_document_folder(const DIVUD_DOC* document);
// A regular file that is not a network name: only such a file is opened as a picture, so
// a pipe or a device named in a graphic never blocks.
bool is_openable_picture_file(const QString& path);
// A stored one-character string whose character is 0 stands for an empty one.
QString read_shader_string(ARCHIVE& archive);
// The name as a file archive writes it: relative to the document's folder when it lies
// below it (compared without regard to case), else as it is (trimmed).
QString shader_name_to_write(ARCHIVE& archive, const QString& name);

// Finding a stored name again while a document file is read.
struct SHADER_FILE_LOOKUP {
    QString path;        // the name made full (and translated) as it was looked for
    QString found;       // the file found; empty when none
    bool cancelled = false;
};
// The stored name below the document's folder (a name of a build below 400 beginning with
// one backslash: on the graphic's drive), translated, then looked for by the graphic
// template's locator with the role in its question (asking unless the preferences or a
// quiet load say not to). Network names are not opened: only their file name is looked
// for in the graphic folders.
SHADER_FILE_LOOKUP locate_shader_file(DIVUD_DOC* document, const QString& stored, const QString& role);
// The graphic document template, or null.
DOC_TEMPLATE* graphic_document_template();
