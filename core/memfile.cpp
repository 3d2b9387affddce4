/*
 * Empties or trims a growable memory buffer between stores and swaps the flags that describe its
 * archive; each swap hands back the old value for later restoring.
 */
#include "core/memfile.h"

#include <utility>

MEMFILE::MEMFILE(int64_t grow_by) : MEMORY_FILE(grow_by)
{
}

void MEMFILE::Reset(uint32_t sharing)
{
    Close();
    m_sharing = sharing;
}

void MEMFILE::Compact()
{
    ShrinkToLength();
}

uint32_t MEMFILE::SetGlyphRecordFlag(uint32_t value)
{
    return std::exchange(m_glyph_record, value);
}

uint32_t MEMFILE::SetFileArchiveFlag(uint32_t value)
{
    return std::exchange(m_file_archive, value);
}

uint32_t MEMFILE::SetGiverFlag(uint32_t value)
{
    return std::exchange(m_givers, value);
}
