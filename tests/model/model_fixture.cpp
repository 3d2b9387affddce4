/*
 * Starts the command language for each test and turns model objects into archive bytes and back,
 * with no file on disk. SetUp opens the language scope and TearDown closes it, so Document, Run
 * and ErrorOf have it in between. The byte helpers at the bottom all pass through one writer and
 * one reader, which a single flag switches between memory image and file save.
 */
#include "model_fixture.h"

#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "support/language_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

ModelTest::ModelTest() = default;
ModelTest::~ModelTest() = default;

void ModelTest::SetUp()
{
    m_language.emplace(true);
}

void ModelTest::TearDown()
{
    m_language.reset();
}

KGEN_DOC* ModelTest::Document()
{
    return get_kgen_doc();
}

KOBJ* ModelTest::Run(const QString& text)
{
    return ktest::object_of_text(text);
}

QString ModelTest::ErrorOf(const QString& text)
{
    return ktest::error_of_text(text);
}

namespace
{
QByteArray bytes_of(const KOBJ* object, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    image.SetGlyphRecordFlag(file ? 1 : 0);
    {
        // The archive ends with this block, before the image's data and length are read, so
        // anything its destructor writes is included.
        ARCHIVE archive(&image, ARCHIVE::store);
        archive.WriteObject(object);
    }
    // This constructor copies the bytes, which must outlive the local image.
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

KOBJ* object_of(const QByteArray& bytes, bool file)
{
    MEMFILE image;
    image.SetFileArchiveFlag(file ? 1 : 0);
    image.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&image, ARCHIVE::load);
    return static_cast<KOBJ*>(archive.ReadObject(KOBJ::StaticSerialClass()));
}
} // namespace

QByteArray memory_bytes(const KOBJ* object)
{
    return bytes_of(object, false);
}

QByteArray file_bytes(const KOBJ* object)
{
    return bytes_of(object, true);
}

KOBJ* read_memory_object(const QByteArray& bytes)
{
    return object_of(bytes, false);
}

KOBJ* read_file_object(const QByteArray& bytes)
{
    return object_of(bytes, true);
}

void ModelTest::CopyThroughImage(KGEN_DOC* document, KGEN_DOC& copy)
{
    MEMFILE image;
    document->StoreToFile(image);
    // Storing leaves the position behind the written data; loading has to begin at the first byte.
    image.Seek(0);
    ARCHIVE archive(&image, ARCHIVE::load, &copy);
    copy.Serialize(archive);
}
