/*
 * Gives the document tests a small document and picture whose contents are easy to predict, and
 * helpers that spell out the same contents as bytes. Serialize handles storing and loading in one
 * order: the base class part, the schema, the number, then the text. A test can make storing fail
 * part way, or make the document refuse loaded contents, through flags on the object. The byte
 * helpers write little-endian values on any machine.
 */
#include "doc_test_docs.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "klang/preference.h"
#include "platform/archive.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstring>

IMPLEMENT_KCLASS(HDR_TEST_PIC, KOBJ, 1, "d1pc")
IMPLEMENT_SERIAL_CLASS(HDR_TEST_DOC, DIVUD_DOC, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool doc_test_docs_classes_registered = (register_class_HDR_TEST_PIC(),
                                                      register_class_HDR_TEST_DOC(),
                                                      true);

// Shared by all documents and never reset here, so tests should compare it before and after a
// load.
int HDR_TEST_DOC::body_reads = 0;

void HDR_TEST_PIC::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteI32(value);
    else
        value = archive.ReadI32();
}

void HDR_TEST_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    // The base class part has already been written when this throws, so the failure comes in the
    // middle of a save.
    if (archive.IsStoring() && fail_body)
        throw DIVUD_EXCEPTION("body cannot be written", DIVUD_EXCEPTION::already_reported);
    serialize_schema(archive, this, 1);
    if (archive.IsStoring()) {
        archive.WriteI32(value);
        archive.WriteString(text);
    } else {
        ++body_reads;
        value = archive.ReadI32();
        text = archive.ReadString();
    }
}

// The embedded picture counts in the result but not in count: two pictures plus an embedded one
// give a count of 2 and a result of 3.
int HDR_TEST_DOC::GetPictureCount(int* count, bool* has_embedded)
{
    *count = static_cast<int>(pictures.size());
    *has_embedded = !embedded.isEmpty();
    int entries = static_cast<int>(pictures.size());
    if (!embedded.isEmpty())
        ++entries;
    return entries;
}

KOBJ* HDR_TEST_DOC::MakePicture(int index)
{
    return index < static_cast<int>(pictures.size()) ? pictures[index].get() : nullptr;
}

bool HDR_TEST_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    // Refuses before anything is changed, so the document keeps its old contents.
    if (!movable)
        return false;
    auto& source = static_cast<HDR_TEST_DOC&>(loaded);
    value = source.value;
    text = source.text;
    TakeHeaderFields(loaded);
    return true;
}

QByteArray le16(uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray le32(uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

QByteArray f64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

QByteArray wide_string(const QString& text)
{
    // After the three marker bytes comes a one-byte length in UTF-16 units, so this suits short
    // texts only. "AB" gives FF FE FF 02 41 00 42 00.
    QByteArray bytes("\xFF\xFE\xFF", 3);
    bytes += char(text.size());
    for (QChar c : text)
        bytes += le16(c.unicode());
    return bytes;
}

QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QString fresh_folder(const QString& name)
{
    const QString path = test_root_dir() + "/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

void use_cap_size(int32_t cap_size)
{
    KPTR<PREFERENCE> preferences(new PREFERENCE);
    preferences->cap_size = cap_size;
    InstallPreferences(preferences.get());
}
