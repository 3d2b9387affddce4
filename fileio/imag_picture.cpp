// videoDesigner "IMAG" pictures: the header, the coded rows, the JPEG form and the group
// conversion, registered with the picture import as type 11.

#include "fileio/imag_picture.h"

#include "fileio/byte_order.h"
#include "fileio/fileio_registrations.h"
#include "fileio/jpeg_import.h"
#include "fileio/picture_import.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"

#include <QtEndian>
#include <algorithm>
#include <new>
#include <vector>

// Turns a file of composite samples into a frame of colour pixels. The import calls one function
// for the size and another for the pixels; the latter checks the frame and header, then follows
// either the coded rows or the JPEG form. Both end in the same group conversion, which makes one
// colour from four samples. The header is read at the file's current position, but the picture
// data is sought from the file's start, so the file must stand at its start when a read begins.
bool imag_read_header(BYTE_FILE& file, IMAG_HEADER& header)
{
    uint8_t bytes[IMAG_HEADER::size];
    if (file.Read(bytes, IMAG_HEADER::size) != IMAG_HEADER::size)
        return false;
    header.magic = le32(bytes);
    header.file_size = le32(bytes + 4);
    header.flags = bytes[74];
    header.must_be_set = le32(bytes + 76);
    header.jpeg_offset = le32(bytes + 80);
    return header.magic == IMAG_HEADER::magic_value;
}

namespace
{
// The colour of a group: level and the two colour differences, luma above black, the
// BT.601 matrix in steps of 1/16384. Branch-free, so that rows of groups vectorise.
inline uint32_t group_colour(int s0, int s1, int s2, int s3, bool opaque)
{
    // Halvings are shifts: they round towards minus infinity.
    const int level = (((s3 + s2) >> 1) + ((s1 + s0) >> 1)) >> 1;
    // Half the difference of a sample pair is a colour difference, and half its sum is the level:
    // 180 and 160 give a difference of 10 around 170.
    const int a = std::clamp((s0 - s1) >> 1, -65, 65);
    const int b = std::clamp((s2 - s3) >> 1, -65, 65);
    const int above_black = level - IMAG_COLOUR::black_level;
    const int luma = std::clamp(above_black, 0, 200);
    // The test uses the value before clamping, because luma is 0 both at and below black: level 70
    // can be opaque, level 69 cannot.
    const uint32_t alpha = opaque && above_black >= 0 ? 255u : 0u;
    // Adding 8192, half of 16384, rounds to the nearest step. Four samples of 170 give luma 100
    // and no differences, so each channel is (3226400 + 8192) >> 14 = 197.
    const int r = std::clamp((32264 * luma - 30503 * a - 20227 * b + 8192) >> 14, 0, 255);
    const int g = std::clamp((32264 * luma + 8967 * a + 20558 * b + 8192) >> 14, 0, 255);
    const int bl = std::clamp((32264 * luma + 36595 * a - 55750 * b + 8192) >> 14, 0, 255);
    return alpha << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(bl);
}
} // namespace

uint32_t IMAG_COLOUR::operator()(const uint8_t* group)
{
    const int s0 = group[0], s1 = group[1], s2 = group[2], s3 = group[3];
    const int level = (((s3 + s2) >> 1) + ((s1 + s0) >> 1)) >> 1;
    const int a = (s0 - s1) >> 1;
    const int b = (s2 - s3) >> 1;
    // The pixel depends only on these three values and the opacity, which is fixed for the object,
    // so groups with different samples may still share a colour.
    if (m_cached && level == m_level && a == m_a && b == m_b)
        return m_pixel;
    m_cached = true;
    m_level = level;
    m_a = a;
    m_b = b;
    m_pixel = group_colour(s0, s1, s2, s3, m_opaque);
    return m_pixel;
}

void imag_groups_row_to_pixels(const uint8_t* groups, int group_count, uint32_t* pixels, IMAG_COLOUR& colour)
{
    // A whole row is cheaper computed straight through than compared group by group.
    const bool opaque = colour.Opaque();
    // Only the opacity comes from the colour object; its remembered group is neither used nor
    // changed. The pixels must have room for twice the group count.
    for (int i = 0; i < group_count; ++i) {
        const uint8_t* g = groups + 4 * i;
        const uint32_t pixel = group_colour(g[0], g[1], g[2], g[3], opaque);
        pixels[2 * i] = pixel;
        pixels[2 * i + 1] = pixel;
    }
}

void imag_groups_to_pixels(const FBUF& source, FBUF& destination, int mode)
{
    IMAG_COLOUR colour(mode);
    const int rows = std::min(source.Height(), destination.Height());
    // A source pixel is one whole group but fills two destination pixels, so 760 by 760 converts
    // 380 groups a row.
    const int groups = std::min(source.Width(), destination.Width() / 2);
    for (int r = 0; r < rows; ++r)
        imag_groups_row_to_pixels(reinterpret_cast<const uint8_t*>(source.Row(r)), groups, destination.Row(r),
                                  colour);
}

namespace
{
constexpr int frame_width = IMAG_HEADER::width;
constexpr int frame_height = IMAG_HEADER::height;

// Coded rows over the bytes read from the data start. Every count is checked against the
// bytes there; rows and packets that name places outside the frame are read and dropped.
class ROW_DECODER {
public:
    ROW_DECODER(const uint8_t* data, size_t size, FBUF& frame, int mode)
        : m_data(data), m_size(size), m_frame(frame), m_colour(mode)
    {
    }

    enum RESULT { row_done, bad_marker, data_ended };

    // Starts at a row's marker and, on success, leaves the position at the next one. When the data
    // ends inside a row, the packets before that point are already in the frame.
    RESULT DecodeRow()
    {
        if (!Has(6))
            return data_ended;
        if (qFromLittleEndian<uint16_t>(m_data + m_at) != 1)
            return bad_marker;
        const int32_t number = qFromLittleEndian<int32_t>(m_data + m_at + 2);
        m_at += 6;
        // A row numbered 5 goes to row 5 whatever came before it; one numbered 579 or more goes to
        // the place given by the count of rows read so far.
        const int64_t place = number <= IMAG_HEADER::last_placed_row ? number : m_row_counter;
        // Dropped rows count too, so the caller's loop ends after 486 coded rows even if some of
        // them name the same place or none.
        ++m_row_counter;
        // A null row lets the packets of a dropped row be stepped over, which keeps the position
        // right for the next marker.
        uint32_t* row = place >= 0 && place < frame_height ? m_frame.Row(int(place)) : nullptr;
        int pixel = 0;
        // The last packet may run past the row's end. Its bytes are still consumed in full, and
        // Put cuts off the extra pixels.
        while (pixel < frame_width) {
            if (!Has(2))
                return data_ended;
            const int count = qFromLittleEndian<int16_t>(m_data + m_at);
            m_at += 2;
            // A count of -3 is followed by 12 bytes for 6 pixels, a count of 5 by 4 bytes for 10
            // pixels.
            if (count < 0) {
                // -count groups, two pixels each.
                const size_t bytes = size_t(-count) * 4;
                if (!Has(bytes))
                    return data_ended;
                const uint8_t* group = m_data + m_at;
                for (int i = 0; i < -count; ++i, group += 4, pixel += 2)
                    Put(row, pixel, 2, group);
                m_at += bytes;
            } else {
                // One group for the next 2 x count pixels (none for a count of 0).
                if (!Has(4))
                    return data_ended;
                Put(row, pixel, 2 * count, m_data + m_at);
                pixel += 2 * count;
                m_at += 4;
            }
        }
        return row_done;
    }

    int64_t RowCounter() const { return m_row_counter; }

private:
    // The subtraction cannot wrap, because the position moves on only by bytes that this check has
    // already found present.
    bool Has(size_t bytes) const { return m_size - m_at >= bytes; }

    // Pixels past the row's end are not written.
    void Put(uint32_t* row, int first, int count, const uint8_t* group)
    {
        if (!row || first >= frame_width || count <= 0)
            return;
        const uint32_t colour = m_colour(group);
        std::fill(row + first, row + std::min(first + count, frame_width), colour);
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    FBUF& m_frame;
    IMAG_COLOUR m_colour;
    int64_t m_row_counter = 0;
};

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool read_coded_rows(BYTE_FILE& file, int64_t length, FBUF& frame, int mode, QString* error)
{
    const int64_t start = IMAG_HEADER::coded_rows_start;
    if (length < IMAG_HEADER::smallest_file)
        return fail(error, QStringLiteral("The videoDesigner file is too short to hold a row"));
    // Past this check the length less the start is at least 1, so the conversion to an unsigned
    // size below is sound.
    if (length <= start)
        return fail(error, QStringLiteral("The videoDesigner picture holds no rows"));
    // The read buffer is the size of the data the file really holds.
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(length - start));
    } catch (const std::bad_alloc&) {
        return fail(error, QStringLiteral("Could not allocate %1 bytes").arg(length - start));
    }
    file.Seek(start);
    const int64_t got = file.Read(data.data(), int64_t(data.size()));
    // Cut to what was really read, so that the decoder's checks never count bytes the file did not
    // deliver.
    data.resize(size_t(std::max<int64_t>(got, 0)));
    ROW_DECODER decoder(data.data(), data.size(), frame, mode);
    while (decoder.RowCounter() < frame_height) {
        switch (decoder.DecodeRow()) {
        case ROW_DECODER::row_done:
            break;
        case ROW_DECODER::bad_marker:
            // A bad marker is found before the row is counted, so the number shown is that of the
            // damaged row, counted from 0.
            return fail(error, QStringLiteral("Row %1 of the videoDesigner picture is damaged")
                                   .arg(decoder.RowCounter()));
        case ROW_DECODER::data_ended:
            return fail(error, QStringLiteral("The videoDesigner picture ends before its last row"));
        }
    }
    return true;
}

bool read_jpeg_form(BYTE_FILE& file, int64_t length, const IMAG_HEADER& header, FBUF& frame, int mode,
                    QString* error)
{
    // The picture starts on the block after the section before it.
    const int64_t blocks = (int64_t(header.jpeg_offset) + 255) / 256;
    // An offset of 600 rounds up to 3 blocks, and the block more puts the start at byte 1024.
    const int64_t start = 256 * (1 + blocks);
    if (start >= length)
        return fail(error, QStringLiteral("The videoDesigner picture's JPEG data is missing"));
    // Decoding into a buffer of its own keeps a refused picture out of the frame. The zero fill
    // turns into clear black wherever a smaller JPEG picture leaves samples unset.
    KPTR<FBUF> samples(new FBUF(frame_width, frame_height));
    samples->Fill(0);
    file.Seek(start);
    QString refused;
    // With false the decoder turns each luma and chroma pair into its sum and difference, the form
    // the group conversion expects.
    if (!jpeg_decode_packed(file, *samples, false, refused))
        return fail(error, refused);
    imag_groups_to_pixels(*samples, frame, mode);
    return true;
}

bool imag_header(PICTURE_IMPORT& record, BYTE_FILE& file)
{
    IMAG_HEADER header;
    if (!imag_read_header(file, header)) {
        record.SetErrorText(QStringLiteral("File is not a videoDesigner 'IMAG' file"));
        return false;
    }
    // The size is fixed for the format, so nothing in the header is consulted for it.
    record.SetSize(frame_width, frame_height);
    record.SetHasAlpha(false);
    return true;
}

bool imag_pixels(PICTURE_IMPORT& record, BYTE_FILE& file, FBUF& frame)
{
    QString error;
    if (read_imag_picture(file, frame, record.Mode(), &error))
        return true;
    record.SetErrorText(error);
    return false;
}

} // namespace

int read_imag_picture(BYTE_FILE& file, FBUF& frame, int mode, QString* error)
{
    // The row decoder writes up to 760 pixels into any of 486 rows without asking the frame, so it
    // relies on this check.
    if (frame.Width() != frame_width || frame.Height() != frame_height || !frame.HasPixels())
        return fail(error, QStringLiteral("A videoDesigner picture is 760 x 486 pixels"));
    IMAG_HEADER header;
    if (!imag_read_header(file, header))
        return fail(error, QStringLiteral("File is not a videoDesigner 'IMAG' file"));
    if (header.must_be_set == 0)
        return fail(error, QStringLiteral("The videoDesigner file holds no picture"));
    // Tested before the JPEG flag, so a picture with both flags set is refused.
    if (header.flags & IMAG_HEADER::flag_unreadable)
        return fail(error, QStringLiteral("The videoDesigner picture is marked unreadable"));
    // Sized from the file itself, never from what its header says.
    const int64_t length = file.Length();
    if (header.flags & IMAG_HEADER::flag_jpeg)
        return read_jpeg_form(file, length, header, frame, mode, error);
    return read_coded_rows(file, length, frame, mode, error);
}

void register_imag_picture()
{
    register_picture_format(PIC_IMAG, {imag_header, imag_pixels});
}
