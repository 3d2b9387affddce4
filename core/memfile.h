// The memory file that undo checkpoints, the clipboard, the plug-in server and document
// storage archive into. Its flags tell serialisers what kind of archive they write.
#pragma once

#include "platform/byte_file.h"

#include <cstdint>

class MEMFILE : public MEMORY_FILE {
public:
    explicit MEMFILE(int64_t grow_by = 1024);

    // Empties the file for the next store; the growth size and the other flags stay.
    void Reset(uint32_t sharing);
    // Gives back the buffer beyond the length (a file kept for a while holds only its bytes).
    void Compact();

    // Archives over this file share equivalent objects.
    uint32_t SharingFlag() const { return m_sharing; }
    // Archives over this file store cached glyph descriptors, as document files do.
    uint32_t GlyphRecordFlag() const { return m_glyph_record; }
    // Archives over this file count as document-file saves.
    uint32_t FileArchiveFlag() const { return m_file_archive; }
    // Archives over this file keep who gave the names that objects keep (a remote caller's
    // mark): an image this run alone writes and reads back (undo's, a copy of a graphic),
    // never bytes that leave it or come from elsewhere (files, the clipboard, a plug-in).
    uint32_t GiverFlag() const { return m_givers; }
    // All three return the old value so a caller can put it back.
    uint32_t SetGlyphRecordFlag(uint32_t value);
    uint32_t SetFileArchiveFlag(uint32_t value);
    uint32_t SetGiverFlag(uint32_t value);

private:
    uint32_t m_sharing = 0;
    uint32_t m_glyph_record = 0;
    uint32_t m_file_archive = 0;
    uint32_t m_givers = 0;
};
