// Custom typeface files (.FAC): the face document's header, its schema word, the TYPEFACE
// (descriptors and metrics), the document's extra data, then one archive image per
// character at the offset its descriptor records. The face document owns the header and
// the extra data and reaches them through FAC_DOCUMENT_HOOKS; without hooks the file
// holds the typeface part alone.
#pragma once

#include <QString>

#include <functional>

class ARCHIVE;
class BYTE_FILE;
class TYPEFACE;

struct FAC_DOCUMENT_HOOKS {
    // Write or read the native header before the schema word.
    std::function<void(ARCHIVE&)> header;
    // Write or read the document's extra data after the typeface.
    std::function<void(ARCHIVE&)> extra;
};

inline constexpr uint16_t fac_document_schema = 1;

// Writes the file from its start. Throws the archive's or the file's errors, and a
// DIVUD_EXCEPTION (already reported) when a character could not be written.
void write_fac_file(BYTE_FILE& file, TYPEFACE& typeface, const FAC_DOCUMENT_HOOKS& hooks = {});
// Saves to a path (through a temporary file renamed into place); false with the reason.
bool save_fac_file(const QString& path, TYPEFACE& typeface, QString* error,
                   const FAC_DOCUMENT_HOOKS& hooks = {});
// Reads the typeface part of a file (characters stay on disk until asked for). Null with
// the reason on a damaged file. The typeface is named "Custom Typeface" and reads its
// characters from this path.
TYPEFACE* read_fac_file(const QString& path, QString* error, const FAC_DOCUMENT_HOOKS& hooks = {});

// The hooks find_typeface reads custom typeface files with (the face document sets them).
void set_fac_document_hooks(const FAC_DOCUMENT_HOOKS& hooks);
const FAC_DOCUMENT_HOOKS& fac_document_hooks();
