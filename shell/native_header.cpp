// The native header of DIVUD_DOC and the pictures appended behind a document's body.

#include "shell/native_header.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/version.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/pixarr.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

// The formats are cumulative, so the tests run from the highest down: a header value of 7 with the
// flag clear and one picture gives 4, and StoreHeader then writes the picture count and cap size
// fields as well.
int native_header_format(int32_t header_value, bool cap_size_flag, int picture_count)
{
    if (header_value != 0)
        return 4;
    if (cap_size_flag)
        return 3;
    return picture_count > 1 ? 2 : 1;
}

namespace
{
// The text is set before the throw and the exception is marked already_reported. LoadHeader relies
// on this never returning: it goes on to use the class record its test has just passed.
[[noreturn]] void refuse(const QString& text)
{
    set_message_text(text);
    throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
}

// Leaves the file positioned just behind the four bytes, so a caller that goes on appending must
// seek back to the end first.
void write_u32_at(BYTE_FILE& file, int64_t position, uint32_t value)
{
    uint8_t bytes[4];
    qToLittleEndian(value, bytes);
    file.Seek(position);
    file.Write(bytes, 4);
}

// Null means no template or a template without a header class. StoreHeader then names the
// document's own class, and LoadHeader falls back to its looser match.
const SERIAL_CLASS* template_class(const DIVUD_DOC& document)
{
    const DOC_TEMPLATE* doc_template = document.FindTemplate();
    return doc_template ? doc_template->GetHeaderClass() : nullptr;
}

struct CLASS_RECORD {
    uint16_t schema = 0;
    QByteArray name;
};

// The class record as the archive writes it for a new class, without the tag.
CLASS_RECORD read_class_record(ARCHIVE& archive)
{
    CLASS_RECORD record;
    // A length of 0, or of 64 and up, returns with the name empty and its bytes still unread; 63
    // is the longest name accepted.
    record.schema = archive.ReadU16();
    const uint16_t length = archive.ReadU16();
    if (length == 0 || length >= native_header::class_name_limit)
        return record;   // an empty name: refused by the caller
    archive.Require(length);
    record.name.resize(length);
    archive.ReadBytes(record.name.data(), length);
    return record;
}
} // namespace

// --- Serialize ----------------------------------------------------------------------------

void DIVUD_DOC::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        StoreHeader(archive);
    else
        LoadHeader(archive);
}

void DIVUD_DOC::StoreHeader(ARCHIVE& archive)
{
    // The class named is the template's document class; a document without a template
    // (documents made by code, tests) names its own class.
    const SERIAL_CLASS* record = template_class(*this);
    if (!record)
        record = GetSerialClass();
    const bool file_save = archive_is_file_save(archive);

    archive.WriteBytes(native_header::magic, 4);
    // The preference is kept whole in the member, but the file carries only whether it is nonzero,
    // as 1 or 0.
    m_cap_size = cap_size_preference();
    const bool cap_size_flag = m_cap_size != 0;

    int count;
    // A file save asks the document how many pictures it will append. A memory image keeps the
    // table it has, with its offsets, since no pictures are written behind it here.
    if (file_save) {
        int pictures = 0;
        bool embedded = false;
        count = GetPictureCount(&pictures, &embedded);
    } else {
        count = static_cast<int>(m_picture_table.size());
    }
    if (count < 1)
        count = 1;
    m_header_value = GetHeaderValue();
    const int format = native_header_format(m_header_value, cap_size_flag, count);

    serialize_schema(archive, this, static_cast<uint16_t>(format));
    const auto name_length = static_cast<uint16_t>(std::strlen(record->name));
    archive.WriteU16(record->schema);
    archive.WriteU16(name_length);
    archive.WriteBytes(record->name, name_length);

    m_release = vellastro_release;
    m_build_number = vellastro_build_number;
    archive.WriteString(m_release);
    archive.WriteU32(m_build_number);

    archive.WriteI32(m_raster.Width());
    archive.WriteI32(m_raster.Height());
    archive.WriteF64(m_raster.aspect);
    archive.WriteF64(world_height());
    archive.WriteString(m_comment);

    if (format >= 2)
        archive.WriteU32(static_cast<uint32_t>(count));
    archive.File()->Flush();
    // Every later patch is reckoned from this position: the preview offset lies at it and table
    // entry i at 4 + 4 * i behind it. With a position of 200, entry 2 is patched at 212.
    m_preview_offset_position = archive.File()->Position();
    if (file_save) {
        // The real offsets are patched in once the body has been written.
        m_picture_table.assign(count, 0);
        m_preview_offset = 0;
    }
    // Remembers how many slots the header really has, because WritePictureTable asks for the count
    // again and may get a larger one.
    m_header_picture_count = count;
    archive.WriteU32(m_preview_offset);
    for (int i = 0; i < count; ++i)
        archive.WriteU32(m_picture_table[i]);
    // Format 4 passes this test too, so its cap size field is present even when the flag is clear.
    // The reader depends on that to find the header value.
    if (format >= 3)
        archive.WriteU32(cap_size_flag ? 1 : 0);
    if (format == 4)
        archive.WriteU32(static_cast<uint32_t>(m_header_value));
    // LoadHeader makes the same file-or-memory test, so these two fields must be written and read
    // under the same condition.
    if (!file_save) {
        archive.WriteString(m_path_name);
        archive.WriteU8(m_modified ? 1 : 0);
    }
}

void DIVUD_DOC::LoadHeader(ARCHIVE& archive)
{
    const QString doc_name = GetDocName();
    const QString refusal = QStringLiteral("Not a %1 document").arg(doc_name);

    uint8_t start[4];
    // The old mark is only two bytes long and its class record follows at once, so the other two
    // bytes are read only when the first two don't match it.
    archive.ReadBytes(start, 2);
    const bool old_form = start[0] == native_header::old_magic[0] && start[1] == native_header::old_magic[1];
    // The old form keeps format 1, which makes the later tests skip the picture count, cap size
    // and header value it doesn't have.
    int format = 1;
    if (old_form) {
        m_release = native_header::old_release;
        m_build_number = 0;
    } else {
        archive.ReadBytes(start + 2, 2);
        if (std::memcmp(start, native_header::magic, 4) != 0)
            refuse(refusal);
        format = archive.ReadU16();
    }

    if (!old_form && format > native_header::supported_format) {
        // Name the release and build that wrote the file; they follow the class record.
        QString release;
        uint32_t build = 0;
        // A header cut short here is still refused with the same message, with whatever was read
        // before the end: an empty release or build 0 if need be.
        try {
            read_class_record(archive);
            release = archive.ReadString();
            build = archive.ReadU32();
        } catch (const ARCHIVE_ERROR&) {
        }
        refuse(QStringLiteral("Incompatible %1 created with Release %2 Build %3")
                   .arg(schema_refusal_name(this), release)
                   .arg(build));
    }

    const CLASS_RECORD stored = read_class_record(archive);
    const SERIAL_CLASS* record =
        stored.name.isEmpty() ? nullptr : serial_class_find(stored.name.constData(), stored.name.size());
    if (!record || !record->IsDerivedFrom(SERIAL_CLASS_OF(DIVUD_DOC)))
        refuse(refusal);
    // The template's document class must match. Without a template a document class reads
    // only its own files; a plain document reads the header of any.
    const SERIAL_CLASS* expected = template_class(*this);
    if (!expected && GetSerialClass() != SERIAL_CLASS_OF(DIVUD_DOC))
        expected = GetSerialClass();
    if (expected && record != expected)
        refuse(refusal);
    // The schema must be equal, so both an older and a newer one are refused.
    if (stored.schema != record->schema)
        refuse(QStringLiteral("Unexpected %1 schema %2").arg(doc_name).arg(stored.schema));

    if (!old_form) {
        m_release = archive.ReadString();
        m_build_number = archive.ReadU32();
    }

    const int32_t width = archive.ReadI32();
    const int32_t height = archive.ReadI32();
    const double aspect = archive.ReadF64();
    const double stored_world_height = archive.ReadF64();
    m_raster.Set(width, height, aspect);
    m_output_raster = m_raster;
    // The box is centred on the origin: a stored height of 2 with aspect 1.5 runs from -1.5 to 1.5
    // across and from 1 down to -1.
    m_world_box = DRECT(-stored_world_height * aspect / 2.0, stored_world_height / 2.0,
                        stored_world_height * aspect / 2.0, -stored_world_height / 2.0);
    m_world_aspect = aspect;
    // A damaged world height would make every coordinate infinite: no rescaling then.
    const double current = world_height();
    // The scale takes stored coordinates to the current world: a stored height of 4 read where the
    // current one is 2 gives 0.5. A zero, negative, infinite or NaN height gives 1.
    m_world_scale = std::isfinite(stored_world_height) && stored_world_height > 0.0 && current > 0.0
                        ? current / stored_world_height
                        : 1.0;

    m_comment = archive.ReadString();

    uint32_t count = format >= 2 ? archive.ReadU32() : 1;
    m_preview_offset = archive.ReadU32();
    // Checked against the bytes that are there before anything is allocated.
    if (count > static_cast<uint64_t>(archive.BytesLeft()) / 4)
        archive.Fail(ARCHIVE_ERROR::endOfFile);
    // A count of zero is accepted and becomes one zero entry below, which ReadStoredPicture
    // answers with null.
    std::vector<uint32_t> table(count);
    for (uint32_t& entry : table)
        entry = archive.ReadU32();
    // Every entry is kept: a zero entry is an absent picture, later ones are still found.
    if (table.empty())
        table.assign(1, 0);
    m_picture_table = std::move(table);

    // Only the lowest bit counts, so a stored 3 reads as 1. Formats without these fields reset
    // both members to 0 instead of keeping values from an earlier read.
    m_cap_size = format >= 3 ? static_cast<int32_t>(archive.ReadU32() & 1) : 0;
    m_header_value = format == 4 ? static_cast<int32_t>(archive.ReadU32()) : 0;

    if (!archive_is_file_save(archive)) {
        m_path_name = archive.ReadString();
        m_modified = archive.ReadU8() != 0;
    }
}

void DIVUD_DOC::SerializeExtra(ARCHIVE& archive)
{
    // Only a save to a file makes the current world the document's own and its scale 1. Loads and
    // memory images leave the geometry alone and just empty the two lists.
    if (archive.IsStoring() && archive_is_file_save(archive)) {
        m_world_box = current_world_box();
        const double height = m_world_box.top - m_world_box.bottom;
        m_world_aspect = height > 0.0 ? (m_world_box.right - m_world_box.left) / height : m_world_aspect;
        m_world_scale = 1.0;
    }
    m_shared.RemoveAll();
    m_referenced.RemoveAll();
}

// --- Header-only reads --------------------------------------------------------------------

int DIVUD_DOC::ReadHeader(const QString& path)
{
    // The path stays set even when opening or reading fails. ReadPreview and ReadStoredPicture
    // open the file again by it.
    m_path_name = path;
    std::unique_ptr<BYTE_FILE> file = GetFile(path);
    if (!file)
        return 0;
    return ReadHeaderFrom(path, file.get());
}

int DIVUD_DOC::ReadHeaderFrom(const QString&, BYTE_FILE* file)
{
    if (!file)
        return 0;
    // A failure is reported only as 0, and members read before it keep their new values, so after
    // a 0 the document's header must not be relied on.
    try {
        file->Seek(0);
        ARCHIVE archive(file, ARCHIVE::load, this);
        LoadHeader(archive);
        m_shared.RemoveAll();
        m_referenced.RemoveAll();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// --- Appended pictures --------------------------------------------------------------------

KOBJ* DIVUD_DOC::GetPreviewObject()
{
    return nullptr;
}

int DIVUD_DOC::GetPictureCount(int* pictures, bool* embedded)
{
    if (pictures)
        *pictures = 0;
    if (embedded)
        *embedded = false;
    return 0;
}

KOBJ* DIVUD_DOC::MakePicture(int)
{
    m_output_raster = m_raster;
    return nullptr;
}

KOBJ* DIVUD_DOC::NewStoredPicture() const
{
    return new PIXARR;
}

QByteArray DIVUD_DOC::GetEmbeddedPicture()
{
    return QByteArray();
}

int32_t DIVUD_DOC::GetHeaderValue()
{
    return 0;
}

void DIVUD_DOC::WritePictures(BYTE_FILE& file)
{
    // The preview goes first, at the file's present position, and the pictures follow it.
    // StoreHeader must have run before, since both steps patch the header at the position it
    // recorded.
    WritePreview(file);
    WritePictureTable(file);
}

void DIVUD_DOC::WritePreview(BYTE_FILE& file)
{
    KOBJ* preview = GetPreviewObject();
    if (!preview)
        return;
    m_preview_offset = static_cast<uint32_t>(file.Position());
    {
        // The inner scope ends the archive before the end position is taken, so anything it still
        // writes on destruction is counted.
        ARCHIVE archive(&file, ARCHIVE::store, this);
        preview->Serialize(archive);
        SerializeExtra(archive);
    }
    if (m_preview_offset != 0) {
        // Patching moves the file position back into the header; without this return the pictures
        // would overwrite what follows it.
        const int64_t end = file.Position();
        write_u32_at(file, m_preview_offset_position, m_preview_offset);
        file.Seek(end);
    }
}

void DIVUD_DOC::WritePictureTable(BYTE_FILE& file)
{
    int pictures = 0;
    bool embedded = false;
    int count = GetPictureCount(&pictures, &embedded);
    if (count == 0)
        return;
    // The header holds as many entries as it was written with; never write past them.
    count = std::min(count, m_header_picture_count);
    // The count may exceed the pictures by a slot for the embedded block: a count of 3 with 2
    // pictures uses entries 0 and 1 for pictures and entry 2 for the block.
    pictures = std::min(pictures, count);
    m_picture_table.assign(count, 0);
    for (int i = 0; i < pictures; ++i) {
        KOBJ* picture = MakePicture(i);
        // A picture that can't be made leaves its entry zero, and the later ones keep their own
        // index.
        if (!picture)
            continue;
        m_picture_table[i] = static_cast<uint32_t>(file.Position());
        ARCHIVE archive(&file, ARCHIVE::store, this);
        picture->Serialize(archive);
        SerializeExtra(archive);
    }
    for (int i = 0; i < count; ++i)
        write_u32_at(file, m_preview_offset_position + 4 + 4 * i, m_picture_table[i]);
    file.Seek(file.Length());
    if (embedded) {
        const QByteArray block = GetEmbeddedPicture();
        if (!block.isEmpty()) {
            const int64_t position = file.Position();
            // The block is a little-endian 32-bit length followed by the bytes, and its table
            // entry points at the length. For a count of 3 the patch goes 12 bytes behind the
            // preview offset, which is entry 2.
            uint8_t length[4];
            qToLittleEndian(static_cast<uint32_t>(block.size()), length);
            file.Write(length, 4);
            file.Write(block.constData(), block.size());
            m_picture_table[count - 1] = static_cast<uint32_t>(position);
            write_u32_at(file, m_preview_offset_position + 4 * int64_t(count), m_picture_table[count - 1]);
        }
    }
    file.Seek(file.Length());
}

void DIVUD_DOC::SetFirstPictureOffset(BYTE_FILE& file, uint32_t offset)
{
    if (m_picture_table.empty())
        return;
    // The table in memory and the slot in the file change together, so ReadStoredPicture(0) finds
    // the new offset at once.
    m_picture_table[0] = offset;
    write_u32_at(file, m_preview_offset_position + 4, offset);
    file.Seek(file.Length());
}

KOBJ* DIVUD_DOC::ReadPreview()
{
    return ReadPictureAt(m_path_name, m_preview_offset);
}

KOBJ* DIVUD_DOC::ReadStoredPicture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_picture_table.size()))
        return nullptr;
    return ReadPictureAt(m_path_name, m_picture_table[index]);
}

KOBJ* DIVUD_DOC::ReadPictureAt(const QString& path, uint32_t offset)
{
    // Zero stands for an absent picture. An offset at or past the end of the file is turned away
    // below, before an object is made.
    if (offset == 0 || path.isEmpty())
        return nullptr;
    std::unique_ptr<BYTE_FILE> file = GetFile(path);
    if (!file || offset >= file->Length())
        return nullptr;
    KOBJ* picture = NewStoredPicture();
    if (!picture)
        return nullptr;
    KPTR<KOBJ> held(picture);
    try {
        file->Seek(offset);
        ARCHIVE archive(file.get(), ARCHIVE::load, this);
        picture->Serialize(archive);
        SerializeExtra(archive);
    } catch (const std::exception&) {
        return nullptr;   // a damaged picture is no picture; held frees it
    }
    // The temporary list takes the picture while held still has it, because held lets go on return
    // and the caller gets a bare pointer.
    picture->AddToTempList();
    return picture;
}
