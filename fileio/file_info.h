// What a document file is and which files it needs: the application's reader of a document
// file into a windowless document (its header and the related-file lists its load
// warnings collect), the report of `file_info` written into the macro editor, and the list
// of `file_list`. The directory copy reads referred files through the same reader.
//
// A chain of files that refer to each other is reported and listed once per file: the
// report does not follow a file already reported higher in its chain, the list does not
// follow a file it already holds.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class DIVUD_DOC;
class KOBJ;

// The related mode of a read: 1 for the directory copy, 2 for reports and lists.
enum RELATED_MODE : int { related_for_copy = 1, related_for_report = 2 };

// Reads the file into a new windowless document of its kind; path receives the located
// path. Null when the file is not found, is no document file, has no template or cannot be
// read (each reported unless quiet; the three name checks show only the name when quiet).
// The caller owns the document.
std::unique_ptr<DIVUD_DOC> read_document_file(const QString& name, QString& path, bool quiet, bool searchpath,
                                              bool collect_fonts, int related_mode);

// `file_info`: 1 when the report was made.
int32_t cmd_file_info(const QString& name, bool quiet, bool searchpath, bool clear);
// The report lines of one file at a depth (0 for the file asked for); 1 or 0.
int show_file_info(const QString& name, bool quiet, bool searchpath, int depth);

// `file_list`: a LIST of the lower-cased paths of the files the file refers to.
KOBJ* cmd_file_list(const QString& name, bool searchpath, bool recursive, bool files, bool fonts);
// Adds the found paths of the files the file refers to (and, with fonts, of its TrueType
// font files) to the lists, each path once (compared without regard to case).
void collect_related_files(QStringList& related, QStringList& font_files, const QString& name, bool searchpath,
                           bool recursive, bool fonts);

// Where the report's lines go; tests put in their own and put it back. Unset: the macro
// editor (made when missing), and the whole editor text shown at the end.
struct FILE_INFO_HOOKS {
    std::function<void(const QString& line)> write_line;
    std::function<void(const QString& report)> show_report;
};
FILE_INFO_HOOKS& file_info_hooks();
