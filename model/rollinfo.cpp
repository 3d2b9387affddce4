/*
 * Keeps one title's roll measurements and graphic type in a record that goes into the document's
 * archive. The getters pass through Compute, which runs the single measurer shared by all records
 * and then stores the document's type beside the measured bit. Invalidate clears that byte, so the
 * next getter measures again. Serialize measures before it writes a file, then picks the schema
 * from the result.
 */
#include "model/rollinfo.h"

#include "core/archive_queries.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "model/model_registrations.h"

IMPLEMENT_SERIAL_CLASS(ROLLINFO, SERIAL_OBJECT, 1)

namespace
{
ROLLINFO_MEASURER g_measurer = nullptr;

// Effect type codes and the flag bits that carry them.
struct TYPE_BITS {
    int32_t type;
    uint8_t bits;
};
// Matched against the flags with the measured bit masked off: a measured roll has 0xC1, and 0xC1 &
// 0xFE gives 0xC0.
constexpr TYPE_BITS type_bits_table[] = {
    {graphic_reveal, 0x20},
    {graphic_roll, 0xC0},
    {graphic_crawl, 0x80},
    {graphic_cut, 0x40},
};

// The archive writes the document's native ".kvo" file (not the ".qvx" exchange form).
bool writes_native_file(const ARCHIVE& archive)
{
    if (!archive_is_file_save(archive))
        return false;
    const DIVUD_DOC* document = archive_divud_doc(archive);
    if (!document)
        return false;
    // A non-empty saving path wins over the document's own path, so the extension tested is that
    // of the file being written.
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.endsWith(get_native_graphic_ext(), Qt::CaseInsensitive);
}
} // namespace

ROLLINFO_MEASURER set_rollinfo_measurer(ROLLINFO_MEASURER measurer)
{
    const ROLLINFO_MEASURER previous = g_measurer;
    g_measurer = measurer;
    return previous;
}

void ROLLINFO::CopyValues(const ROLLINFO& other)
{
    flags = other.flags;
    roll_height = other.roll_height;
    recorded_height = other.recorded_height;
    row_count = other.row_count;
    blank_row_count = other.blank_row_count;
    first_row_line = other.first_row_line;
    last_row_line = other.last_row_line;
    reserved = other.reserved;
    height_copy = other.height_copy;
}

void ROLLINFO::Compute()
{
    // When this returns early the values stay as they are, -1 in a fresh record. The measurer has
    // to set the measured bit, or every getter call would measure again.
    if (!m_document || (flags & flag_measured) || !g_measurer)
        return;
    g_measurer(*this, *m_document);
    StoreGraphicType();
}

int32_t ROLLINFO::GetRollHeight()
{
    Compute();
    return roll_height;
}

int32_t ROLLINFO::GetRecordedHeight()
{
    Compute();
    return recorded_height;
}

int32_t ROLLINFO::GetRowCount()
{
    Compute();
    return row_count;
}

int32_t ROLLINFO::GetBlankRowCount()
{
    Compute();
    return blank_row_count;
}

void ROLLINFO::Invalidate()
{
    // The other values keep their old numbers until a measurer overwrites them; only the flags
    // tell whether they are current.
    flags = 0;
    if (m_document && m_document == get_kgen_doc_if_open())
        recorded_height = -1;
}

int32_t ROLLINFO::GetGraphicType() const
{
    if (flags == 0)
        return m_document ? m_document->GetGraphicType() : graphic_cut;
    const uint8_t bits = flags & type_bits;
    for (const TYPE_BITS& entry : type_bits_table)
        if (entry.bits == bits && entry.type != graphic_cut)
            return entry.type;
    return graphic_cut;
}

void ROLLINFO::StoreGraphicType()
{
    if (!m_document)
        return;
    const int32_t type = m_document->GetGraphicType();
    // Replaces the old type bits but keeps the measurement: 0x81 (measured crawl) becomes 0xC1
    // when the document is now a roll.
    for (const TYPE_BITS& entry : type_bits_table)
        if (entry.type == type)
            flags = uint8_t((flags & flag_measured) | entry.bits);
}

void ROLLINFO::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        if (archive_is_file_save(archive))
            Compute();
        StoreGraphicType();
        // Chosen after Compute, because measuring may have just filled in the blank-row count.
        const uint16_t schema = writes_native_file(archive) && blank_row_count != -1 ? 2 : 1;
        serialize_schema(archive, this, schema);
        archive.WriteU8(flags);
        // The order must match the reading list below. The blank-row count comes last, so both
        // schemas share the same beginning.
        for (int32_t value : {roll_height, recorded_height, row_count, first_row_line, last_row_line, reserved,
                              height_copy})
            archive.WriteI32(value);
        if (schema >= 2)
            archive.WriteI32(blank_row_count);
        return;
    }
    const uint16_t schema = serialize_schema(archive, this, 2);
    flags = archive.ReadU8();
    for (int32_t* value : {&roll_height, &recorded_height, &row_count, &first_row_line, &last_row_line, &reserved,
                           &height_copy})
        *value = archive.ReadI32();
    blank_row_count = schema >= 2 ? archive.ReadI32() : -1;
}

void register_rollinfo_classes()
{
    register_class_ROLLINFO();
}
