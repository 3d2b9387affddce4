// A file written whole from bytes in memory, the way a document is saved: beside the
// target first and put in its place only when everything was written, so that a failed
// write never harms the file that was there. Unlike the file layer's save_whole_file it
// goes through the document save file: its refusals name the file, the program's own errors
// reach it, and tests can hand in a file that fails on purpose.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes as the file at path and returns true. On failure returns false with
// the reason in *why (when given): the file error's description, the text of the error
// the program raised or, when that has none, the thread's message text, and at the least
// a file error naming the path; a failure is never without a reason to show.
bool save_doc_bytes(const QString& path, const QByteArray& bytes, QString* why);
