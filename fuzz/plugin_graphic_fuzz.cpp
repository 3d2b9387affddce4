// Fuzz target: bytes read as a saved graphic by the plug-ins' reader: the native header up
// to the kind, the thumbnail and the full picture decoded (packed and at a wider stride),
// the frame record validated, the private record filled and read back, and the local
// import of a still and of a preview through the file's name. Whatever the reader accepts
// must lie inside the file; every input ends in a frame or a refusal, never a crash, a read
// outside the file or a huge allocation.
//
//   make fuzz FUZZ_SECONDS=60      (every target; this one is build-san/fuzz_plugin_graphic)
#include "plugins/reader/local_frames.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Pictures up to this many bytes are decoded; larger ones are refused by the header checks
// or would only take time.
constexpr uint64_t decode_limit = uint64_t(16) << 20;

void decode(int fd, const GRAPHIC_FILE_INFO& info, STORED_PICTURE which)
{
    int32_t width = 0, height = 0;
    stored_picture_size(info, which, &width, &height);
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) * 4 > decode_limit ||
        check_stored_picture(info, which) != GRAPHIC_READ_RESULT::ok)
        return;
    const int64_t packed = int64_t(width) * 4;
    for (const int64_t row_bytes : {packed, packed + 12}) {
        const uint64_t room = uint64_t(row_bytes) * uint64_t(height);
        std::vector<uint8_t> pixels(room + 1, 0x5A);
        read_stored_picture(fd, info, which, pixels.data(), row_bytes, room);
        if (pixels.back() != 0x5A)
            std::abort();   // written past the room it was given
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = ::memfd_create("plugin_graphic_fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;

    GRAPHIC_FILE_INFO info;
    if (read_graphic_header(fd, info) != GRAPHIC_READ_RESULT::ok)
        return 0;
    // What the header accepted lies inside the file.
    if (info.file_size != size || info.thumbnail_table_offset > size || info.picture_table_offset > size)
        std::abort();
    if (info.frame_data_offset != 0 &&
        (uint64_t(info.frame_data_offset) + info.frame_data_size > size || info.frame_width <= 0 ||
         info.frame_height <= 0))
        std::abort();
    decode(fd, info, STORED_PICTURE::thumbnail);
    decode(fd, info, STORED_PICTURE::full);

    // The private record as a plug-in fills it, and the local import through the file's name.
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    std::vector<uint8_t> record(324, 0);
    const uint32_t head[] = {324, 64, 0, 0, 0, 0, 0, 0, 64, 260};
    for (size_t i = 0; i < sizeof head / 4; ++i)
        for (int k = 0; k < 4; ++k)
            record[i * 4 + size_t(k)] = uint8_t(head[i] >> (8 * k));
    for (size_t i = 0; name[i]; ++i)
        record[64 + i] = uint8_t(name[i]);
    store_record_graphic_fields(record.data(), record.size(), info);
    LOCAL_FRAME_REQUEST request;
    if (!local_frame_request_from_record(record.data(), record.size(), request))
        std::abort();
    FRAME_CACHE cache;
    const int32_t width = request.full_width, height = request.full_height;
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) * 4 <= decode_limit &&
        check_stored_picture(info, STORED_PICTURE::full) == GRAPHIC_READ_RESULT::ok) {
        std::vector<uint8_t> host(size_t(width) * size_t(height) * 4);
        request.width = width;
        request.height = height;
        request.pixels = host.data();
        request.buffer_size = host.size();
        request.straight_alpha = true;
        import_frame_locally(request, cache);
    }
    std::vector<uint8_t> preview(37 * 23 * 4);
    request.preview = true;
    request.host = LOCAL_FRAME_HOST::speed_razor;
    request.width = 37;
    request.height = 23;
    request.row_bytes = 0;
    request.pixels = preview.data();
    request.buffer_size = preview.size();
    import_frame_locally(request, cache);
    return 0;
}
