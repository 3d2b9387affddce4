// The one-frame cache. Names are paths and compare exactly: on Linux two names that differ
// in letter case are two files.

#include "plugins/reader/local_frames.h"

#include <cstdlib>
#include <cstring>

const uint8_t* frame_cache_find(const FRAME_CACHE& cache, const char* name, int32_t width, int32_t height,
                                int32_t kind, int32_t position, int32_t duration)
{
    if (!cache.pixels || !name || cache.width != width || cache.height != height ||
        std::strcmp(cache.name, name) != 0)
        return nullptr;
    const bool moving = kind == graphic_file::kind_reveal || kind == graphic_file::kind_roll ||
                        kind == graphic_file::kind_crawl;
    if (moving && (cache.position != position || cache.duration != duration))
        return nullptr;
    return cache.pixels;
}

bool frame_cache_store(FRAME_CACHE& cache, const char* name, int32_t width, int32_t height, int32_t kind,
                       int32_t position, int32_t duration, const uint8_t* pixels)
{
    // The copy is made before the old frame goes, so that the cached frame itself may be
    // stored again; a name cut to the room could match another file's, so it is not kept.
    const size_t length = name ? std::strlen(name) : 0;
    uint8_t* copy = nullptr;
    uint64_t bytes = 0;
    if (pixels && length > 0 && length < size_t(FRAME_CACHE::name_room) && width > 0 && height > 0) {
        bytes = uint64_t(width) * uint64_t(height) * 4;
        if (bytes <= graphic_file::max_picture_bytes)
            copy = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    }
    if (copy)
        std::memcpy(copy, pixels, size_t(bytes));
    frame_cache_free(cache);
    if (!copy)
        return false;
    std::memcpy(cache.name, name, length + 1);
    cache.width = width;
    cache.height = height;
    cache.kind = kind;
    cache.position = position;
    cache.duration = duration;
    cache.pixels = copy;
    return true;
}

void frame_cache_drop(FRAME_CACHE& cache, const char* name)
{
    if (cache.pixels && name && std::strcmp(cache.name, name) == 0)
        frame_cache_free(cache);
}

void frame_cache_free(FRAME_CACHE& cache)
{
    std::free(cache.pixels);
    cache.pixels = nullptr;
    cache.name[0] = '\0';
    cache.width = cache.height = 0;
    cache.kind = cache.position = cache.duration = 0;
}
