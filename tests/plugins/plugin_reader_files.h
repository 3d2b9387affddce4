// What the reader's tests share: saved graphics built byte by byte (the native header as
// the plug-ins read it, run-coded pictures, a Targa frame record) so that each test can
// damage exactly the field it is about, and the file written to a test's folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace reader_test
{
using BYTES = std::vector<uint8_t>;

inline void put_u16(BYTES& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void put_u32(BYTES& out, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(value >> (8 * k)));
}
inline void set_u32(BYTES& out, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out[at + size_t(k)] = uint8_t(value >> (8 * k));
}
inline void set_u16(BYTES& out, size_t at, uint16_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}
inline uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// Run-coded rows: counts and pixels as 32-bit words.
struct CODED_ROW {
    BYTES bytes;
    CODED_ROW& Run(int32_t count, uint32_t pixel)
    {
        put_u32(bytes, uint32_t(count));
        put_u32(bytes, pixel);
        return *this;
    }
    CODED_ROW& Literal(const std::vector<uint32_t>& pixels)
    {
        put_u32(bytes, uint32_t(-int32_t(pixels.size())));
        for (uint32_t p : pixels)
            put_u32(bytes, p);
        return *this;
    }
    CODED_ROW& Whole(uint32_t pixel) { return Run(0, pixel); }
};

// A picture record as the program writes one: a count byte and its 5-byte entries, the
// 42-byte header (width at 2, height at 6, table size at 34, data size at 38), the row
// table and the rows.
struct PICTURE {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<CODED_ROW> rows;   // the first is the first stored row
    uint8_t entries = 1;

    BYTES Record() const
    {
        BYTES out;
        out.push_back(entries);
        for (int i = 0; i < entries * 5; ++i)
            out.push_back(uint8_t(i == 1 ? 1 : 0));
        BYTES header(42, 0);
        set_u32(header, 0, 0x0103);   // kind and part bytes (not read)
        set_u32(header, 2, uint32_t(width));
        set_u32(header, 6, uint32_t(height));
        uint32_t data = 0;
        for (const CODED_ROW& row : rows)
            data += uint32_t(row.bytes.size());
        set_u32(header, 34, uint32_t(rows.size() * 4));
        set_u32(header, 38, data);
        out.insert(out.end(), header.begin(), header.end());
        uint32_t offset = 0;
        for (const CODED_ROW& row : rows) {
            put_u32(out, offset);
            offset += uint32_t(row.bytes.size());
        }
        for (const CODED_ROW& row : rows)
            out.insert(out.end(), row.bytes.begin(), row.bytes.end());
        return out;
    }
};

// A picture of one colour in every row (one run of the whole width per row).
inline PICTURE plain_picture(int32_t width, int32_t height, uint32_t pixel)
{
    PICTURE picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        picture.rows.push_back(CODED_ROW().Run(width, pixel));
    return picture;
}

// A frame record: the size, the 18-byte Targa header and the pixels.
struct FRAME_RECORD {
    uint16_t x_origin = 0, y_origin = 0, width = 0, height = 0;
    uint8_t image_type = 2, depth = 32, id_length = 0, color_map = 0;
    uint32_t data_size = 0;   // bytes of pixels
    std::optional<uint32_t> stated_size;   // the record's size field, when not 18 + data

    BYTES Record() const
    {
        BYTES out;
        put_u32(out, stated_size ? *stated_size : 18 + data_size);
        BYTES targa(18, 0);
        targa[0] = id_length;
        targa[1] = color_map;
        targa[2] = image_type;
        set_u16(targa, 8, x_origin);
        set_u16(targa, 10, y_origin);
        set_u16(targa, 12, width);
        set_u16(targa, 14, height);
        targa[16] = depth;
        targa[17] = 0x28;
        out.insert(out.end(), targa.begin(), targa.end());
        for (uint32_t i = 0; i < data_size; ++i)
            out.push_back(uint8_t(i * 7));
        return out;
    }
};

// A saved graphic: the header fields in order, padded to `header_room` bytes, the records
// behind it and their offsets patched in. offsets gives the picture table when set (the
// records' offsets are then not used).
struct GRAPHIC {
    uint16_t version = 2;
    std::string class_name = "KGEN_DOC";
    std::string magic = "kavo";
    BYTES first_text = {3, '1', '.', '0'};
    BYTES second_text = {0};
    uint8_t kind_byte = 0x41;   // a still with the measured bit
    std::optional<PICTURE> thumbnail;
    std::optional<PICTURE> full;
    std::optional<FRAME_RECORD> frame;
    size_t header_room = 512;

    // Where the picture table starts (known after Bytes()).
    size_t table_at = 0;

    BYTES Bytes()
    {
        BYTES out(magic.begin(), magic.end());
        put_u16(out, version);
        put_u16(out, 1);
        put_u16(out, uint16_t(class_name.size()));
        out.insert(out.end(), class_name.begin(), class_name.end());
        out.insert(out.end(), first_text.begin(), first_text.end());
        for (uint32_t v : {422u, 720u, 486u, 0x55555555u, 0x3FF55555u, 0u, 0x407E0000u})
            put_u32(out, v);
        out.insert(out.end(), second_text.begin(), second_text.end());
        // Stills: the thumbnail and the full picture. With a frame record: n = 3, an empty
        // third entry and the record last.
        const uint32_t count = frame ? 3 : 1;
        if (version >= 2)
            put_u32(out, count);
        table_at = out.size();
        for (uint32_t i = 0; i <= count; ++i)
            put_u32(out, 0);
        if (version >= 3)
            put_u32(out, 0);
        if (version >= 4)
            put_u32(out, 0);
        put_u16(out, 3);   // the body's schema
        put_u16(out, 2);   // the roll record's schema
        out.push_back(kind_byte);
        if (out.size() < header_room)
            out.resize(header_room, 0xEE);
        const auto append = [&](const BYTES& record, size_t entry) {
            set_u32(out, table_at + 4 * entry, uint32_t(out.size()));
            out.insert(out.end(), record.begin(), record.end());
        };
        if (thumbnail)
            append(thumbnail->Record(), 0);
        if (full)
            append(full->Record(), 1);
        if (frame)
            append(frame->Record(), count);
        return out;
    }
};

// A file in the folder with the bytes; its path.
inline std::string write_file(const std::string& folder, const std::string& name, const BYTES& bytes)
{
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        (void)written;
        ::close(fd);
    }
    return path;
}

// The descriptor of a file with the bytes, unlinked at once (closed by the caller).
class BYTES_FILE {
public:
    BYTES_FILE(const std::string& folder, const BYTES& bytes)
    {
        const std::string path = write_file(folder, "bytes.kvo", bytes);
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::unlink(path.c_str());
    }
    ~BYTES_FILE()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BYTES_FILE(const BYTES_FILE&) = delete;
    BYTES_FILE& operator=(const BYTES_FILE&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};
} // namespace reader_test
