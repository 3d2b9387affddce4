// The local import: a frame from the cache or the graphic file, before the program is asked.

#include "plugins/reader/local_frames.h"

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

using namespace graphic_file;

namespace
{
// The descriptor of an open file, closed on every way out.
class OPEN_FILE {
public:
    // O_CLOEXEC keeps the descriptor from leaking into programs the host process starts. A failed
    // open leaves -1, so Fd() has to be tested before use.
    explicit OPEN_FILE(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~OPEN_FILE()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor number twice, and the second close could hit a file
    // opened in between.
    OPEN_FILE(const OPEN_FILE&) = delete;
    OPEN_FILE& operator=(const OPEN_FILE&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

bool has_size(int32_t width, int32_t height)
{
    return width > 0 && height > 0;
}
} // namespace

bool local_frame_request_from_record(const uint8_t* record, size_t record_size, LOCAL_FRAME_REQUEST& request)
{
    RECORD_GRAPHIC_FIELDS fields;
    if (!read_record_graphic_fields(record, record_size, fields) || !fields.name || !*fields.name)
        return false;
    // The name still points into the record, so the record must outlive the request. Host, preview
    // flag, timing and buffer fields are left for the caller to fill.
    request.file_name = fields.name;
    request.kind = fields.kind;
    request.has_thumbnail = fields.has_thumbnail;
    request.full_width = fields.full_width;
    request.full_height = fields.full_height;
    return true;
}

void local_frame_timing(int32_t rate_divisor, int32_t start, int32_t end, int32_t current, int32_t* position,
                        int32_t* duration)
{
    // Working in 64 bits keeps end minus start, and the lowest value divided by -1, from
    // overflowing. Division truncates: with divisor 3, start 0, end 100 and current 50, position
    // is 16 and duration 33.
    const int64_t divisor = rate_divisor == 0 ? 1 : rate_divisor;
    *position = int32_t(int64_t(current) / divisor);
    *duration = int32_t((int64_t(end) - int64_t(start)) / divisor);
}

GRAPHIC_READ_RESULT import_frame_locally(const LOCAL_FRAME_REQUEST& request, const FRAME_CACHE& cache)
{
    const bool speed_razor = request.host == LOCAL_FRAME_HOST::speed_razor;
    if (!request.file_name || !*request.file_name || !request.pixels || !has_size(request.width, request.height) ||
        request.width > max_side || request.height > max_side)
        return GRAPHIC_READ_RESULT::not_produced;
    const int64_t packed = int64_t(request.width) * 4;
    const int64_t row_bytes = speed_razor || request.row_bytes == 0 ? packed : request.row_bytes;
    // Checked before the first write to the host's buffer. A 720 x 486 frame with rows 3000 bytes
    // apart needs 485 x 3000 + 2880 = 1457880 bytes.
    if (!rows_fit(row_bytes, request.height, packed, request.buffer_size))
        return GRAPHIC_READ_RESULT::destination_too_small;

    if (!request.preview) {
        if (const uint8_t* hit = frame_cache_find(cache, request.file_name, request.width, request.height,
                                                  request.kind, request.position, request.duration)) {
            // The cached frame is what the host was given: straight already when it asked so.
            if (row_bytes == packed)
                std::memcpy(request.pixels, hit, size_t(packed) * size_t(request.height));
            else
                for (int64_t y = 0; y < request.height; ++y)
                    std::memcpy(request.pixels + y * row_bytes, hit + y * packed, size_t(packed));
            // Returning here skips the unpremultiply step, which must not run twice: at alpha 128
            // a colour of 64 becomes 128, and a second pass would push it to 255.
            return GRAPHIC_READ_RESULT::ok;
        }
        // After a cache miss only a still stored at exactly the host's size can come from the
        // file, and the record alone settles that without opening it.
        if (request.kind != kind_still || request.full_width != request.width ||
            request.full_height != request.height)
            return GRAPHIC_READ_RESULT::not_produced;
    } else if (!request.has_thumbnail && !has_size(request.full_width, request.full_height)) {
        return GRAPHIC_READ_RESULT::not_produced;
    }

    const OPEN_FILE file(request.file_name);
    if (file.Fd() < 0)
        return GRAPHIC_READ_RESULT::cannot_open;
    GRAPHIC_FILE_INFO info;
    if (const GRAPHIC_READ_RESULT header = read_graphic_header(file.Fd(), info); header != GRAPHIC_READ_RESULT::ok)
        return header;
    int32_t full_width = 0, full_height = 0;
    stored_picture_size(info, STORED_PICTURE::full, &full_width, &full_height);

    // Stays not_produced when the file's own header no longer matches what the record promised, so
    // the program is asked after all.
    GRAPHIC_READ_RESULT result = GRAPHIC_READ_RESULT::not_produced;
    if (request.preview) {
        STORED_PICTURE which = STORED_PICTURE::full;
        int32_t width = full_width, height = full_height;
        // The Premiere builds never fall back here; with only a thumbnail they leave with
        // not_produced just below.
        if (!has_size(width, height) && speed_razor) {
            which = STORED_PICTURE::thumbnail;
            stored_picture_size(info, which, &width, &height);
        }
        if (!has_size(width, height))
            return GRAPHIC_READ_RESULT::not_produced;
        // The picture is checked against the file before its buffer is allocated.
        if (const GRAPHIC_READ_RESULT checked = check_stored_picture(info, which); checked != GRAPHIC_READ_RESULT::ok)
            return checked;
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[bytes]);
        if (!picture)
            return GRAPHIC_READ_RESULT::out_of_memory;
        // Decoding into a separate buffer means a failed preview leaves the host's pixels
        // untouched, while the direct decode below may leave some rows written.
        result = read_stored_picture(file.Fd(), info, which, picture.get(), 0, bytes);
        if (result == GRAPHIC_READ_RESULT::ok)
            scale_picture(picture.get(), width, height, request.pixels, request.width, request.height, row_bytes);
    } else if (info.kind == kind_still && full_width == request.width && full_height == request.height) {
        // Decoded straight into the host's buffer.
        result = read_stored_picture(file.Fd(), info, STORED_PICTURE::full, request.pixels, row_bytes,
                                     request.buffer_size);
    }
    // Runs last because scaling must blend premultiplied colours; blending straight ones would let
    // the colour of transparent pixels bleed into their neighbours.
    if (result == GRAPHIC_READ_RESULT::ok && (speed_razor || request.straight_alpha))
        unpremultiply_rows(request.pixels, request.width, request.height, row_bytes);
    return result;
}
