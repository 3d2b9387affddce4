/*
 * Writes and reads custom typeface files, and fetches single characters from them on demand. A
 * save brings unloaded characters into memory, writes header, schema word, typeface and extra data
 * to a temporary file, appends the character images, patches their offsets into the part already
 * written and renames the result over the target. A read stops before the character images; a
 * later request seeks to the descriptor's offset in the file at file_path, provided file_time
 * still matches. Nothing in the layout written here marks whether the hooks ran, so a file must be
 * read with hooks that match those it was written with.
 */
#include "render/fac_file.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "platform/regular_file.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{
// The code appears twice, as the character and as unpadded hex: 'A' gives "A" and "41".
QString code_text(const QString& format, char16_t code)
{
    return format.arg(QChar(code)).arg(uint(code), 0, 16);
}

void report_fac_problem(const QString& text)
{
    // Prompt line, log and beep: the error layer's report does all three (the log once).
    report_error(text);
}

// The three exception types that carry their own text are tried first; what() is the fallback and
// is read as UTF-8.
QString describe(const std::exception& e)
{
    if (auto* a = dynamic_cast<const ARCHIVE_ERROR*>(&e))
        return a->Describe();
    if (auto* f = dynamic_cast<const FILE_ERROR*>(&e))
        return f->Describe();
    if (auto* d = dynamic_cast<const DIVUD_EXCEPTION*>(&e))
        return d->Text();
    return QString::fromUtf8(e.what());
}
} // namespace

QString TYPEFACE::GetFilePath() const
{
    return file_path.isEmpty() ? custom_typeface_path(name) : file_path;
}

// Offset 0 means there is no image to read, and that case returns null without a report. On
// success the character goes to AddChar; the local KPTR gives up its reference on return, so the
// caller must not count on it to keep the object.
TFCHAR* TYPEFACE::ReadCharFromFile(char16_t code)
{
    TFC_DESC* descriptor = FindDescriptor(code);
    if (!descriptor || descriptor->offset == 0)
        return nullptr;
    const QString path = GetFilePath();
    // Clearing the offset makes the next request for this character return at the first test, so a
    // failure is reported once and not on each use.
    auto fail = [&] {
        descriptor->offset = 0;
        report_fac_problem(code_text(QStringLiteral("Couldn't read custom character '%1' (hex %2) from disk"), code));
        return nullptr;
    };
    // A file changed since the typeface was read is not trusted.
    const QFileInfo info(path);
    // An invalid file_time skips the comparison and leaves the existence test alone.
    if (!info.exists() || (file_time.isValid() && info.lastModified() != file_time))
        return fail();
    KPTR<TFCHAR> character;
    try {
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        // An offset equal to the length already fails: in a file of 500 bytes the last readable
        // position is 499.
        if (int64_t(descriptor->offset) >= file.Length())
            return fail();
        file.Seek(descriptor->offset);
        ARCHIVE archive(&file, ARCHIVE::load);
        SERIAL_OBJECT* object = archive.ReadObject(SERIAL_CLASS_OF(TFCHAR));
        character = static_cast<TFCHAR*>(object);
    } catch (const std::exception&) {
        return fail();
    }
    // The code is compared because an offset can lead to a readable image that belongs to another
    // character.
    if (!character || character->code != code)
        return fail();
    AddChar(character.get());
    return character.get();
}

// Expects the typeface to be stored in this file already, since the last pass patches offsets into
// that part. Returns how many characters threw while being written.
int TYPEFACE::WriteChars(BYTE_FILE& file)
{
    int failures = 0;
    file.Seek(file.Length());
    for (KOBJ* object : m_descriptors) {
        auto* descriptor = static_cast<TFC_DESC*>(object);
        const char16_t code = descriptor->code;
        const int64_t start = file.Position();
        descriptor->offset = uint32_t(start);
        // The try sits inside the loop, so a character that fails is counted and the ones after it
        // are still written.
        try {
            TFCHAR* character = FindLoadedChar(code);
            if (!character)
                character = ReadCharFromFile(code);
            // Each image gets an archive of its own because ReadCharFromFile starts a new archive
            // at the offset; an image must not lean on anything an earlier archive stored.
            ARCHIVE archive(&file, ARCHIVE::store);
            archive.WriteObject(character);
            const int64_t written = file.Position() - start;
            // A null object takes two bytes in the archive, so a size below three means that no
            // character data was stored.
            if (written < 3)
                report_fac_problem(QStringLiteral("Size of '%1' (hex %2) is %3").arg(QChar(code)).arg(uint(code), 0, 16).arg(written));
        } catch (const std::exception&) {
            report_fac_problem(code_text(QStringLiteral("Couldn't save custom character '%1' (hex %2)"), code));
            ++failures;
        }
    }
    // The offsets are known only once the images are in place, which is why this is a second pass.
    for (KOBJ* object : m_descriptors)
        static_cast<TFC_DESC*>(object)->PatchOffset(file);
    file.Seek(file.Length());
    return failures;
}

void write_fac_file(BYTE_FILE& file, TYPEFACE& typeface, const FAC_DOCUMENT_HOOKS& hooks)
{
    file.Seek(0);
    file.SetLength(0);
    {
        // The block ends this archive before WriteChars opens its own archives on the same file.
        ARCHIVE archive(&file, ARCHIVE::store);
        if (hooks.header)
            hooks.header(archive);
        archive.WriteU16(fac_document_schema);
        archive.WriteObject(&typeface);
        if (hooks.extra)
            hooks.extra(archive);
    }
    // Each failed character has been reported; the file as a whole has failed.
    if (const int failures = typeface.WriteChars(file))
        throw DIVUD_EXCEPTION(QStringLiteral("%1 custom character(s) could not be saved").arg(failures),
                              DIVUD_EXCEPTION::already_reported);
}

bool save_fac_file(const QString& path, TYPEFACE& typeface, QString* error, const FAC_DOCUMENT_HOOKS& hooks)
{
    // A folder, pipe or device of that name is not replaced by a typeface.
    if (is_special_file(path)) {
        if (error)
            *error = not_a_file_text(path);
        return false;
    }
    // The temporary file lies beside the target, "a.fac.saving" for "a.fac", so the rename stays
    // within one folder.
    const QString temporary = path + QStringLiteral(".saving");
    try {
        // Characters not loaded yet are read from the old file before it is replaced.
        for (KOBJ* object : typeface.Descriptors()) {
            // WriteChars gives a descriptor its new offset before it looks for the character, so
            // the old offset has to be used here, while it still points into the old file.
            const char16_t code = static_cast<TFC_DESC*>(object)->code;
            if (!typeface.FindLoadedChar(code))
                typeface.ReadCharFromFile(code);
        }
        {
            // The block closes the file before the rename; some platforms refuse to rename a file
            // that is open.
            DISK_FILE file;
            file.Open(temporary, DISK_FILE::ReadWrite | DISK_FILE::Create);
            write_fac_file(file, typeface, hooks);
            file.Flush();
        }
        // rename() replaces the old file in one step: it is never missing on the way.
        if (!rename_file(temporary, path)) {
            if (error)
                *error = QStringLiteral("Could not replace %1").arg(path);
            remove_file(temporary);
            return false;
        }
    } catch (const std::exception& e) {
        remove_file(temporary);
        if (error)
            *error = describe(e);
        return false;
    }
    // The descriptors now hold offsets into the new file, so path and time must follow. With the
    // old time, ReadCharFromFile would refuse the file as changed. A failed save leaves both as
    // they were.
    typeface.file_path = path;
    typeface.file_time = QFileInfo(path).lastModified();
    return true;
}

TYPEFACE* read_fac_file(const QString& path, QString* error, const FAC_DOCUMENT_HOOKS& hooks)
{
    // The new object stays on the temporary list until the caller takes a reference.
    TYPEFACE* typeface = nullptr;
    try {
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        ARCHIVE archive(&file, ARCHIVE::load);
        if (hooks.header)
            hooks.header(archive);
        const uint16_t schema = archive.ReadU16();
        // Zero and schemas newer than this code are refused before the typeface is read; with the
        // constant at 1, only 1 passes.
        if (schema == 0 || schema > fac_document_schema)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::badSchema, path);
        typeface = static_cast<TYPEFACE*>(archive.ReadObject(SERIAL_CLASS_OF(TYPEFACE)));
        if (!typeface)
            throw ARCHIVE_ERROR(ARCHIVE_ERROR::badClass, path);
        if (hooks.extra)
            hooks.extra(archive);
    } catch (const std::exception& e) {
        if (error)
            *error = describe(e);
        return nullptr;
    }
    // Characters are read later, so the typeface has to remember which file its offsets refer to
    // and how old that file was.
    typeface->file_path = path;
    typeface->file_time = QFileInfo(path).lastModified();
    return typeface;
}

namespace
{
// A function's static is built on first use, so the hooks can be set during start-up whatever the
// order of other globals.
FAC_DOCUMENT_HOOKS& document_hooks()
{
    static FAC_DOCUMENT_HOOKS hooks;
    return hooks;
}
} // namespace

void set_fac_document_hooks(const FAC_DOCUMENT_HOOKS& hooks) { document_hooks() = hooks; }
const FAC_DOCUMENT_HOOKS& fac_document_hooks() { return document_hooks(); }
