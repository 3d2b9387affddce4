/*
 * Makes and frees the record kept for one effect and fills it from a graphic file. The record
 * comes from calloc and goes with free, so it must stay plain data without constructors. Loading a
 * description first stores the name and clears what an earlier header gave, then reads the new
 * header and copies its values. A failed read therefore leaves the new name with empty fields, not
 * those of the previous graphic.
 */
#include "effect_instance.h"

#include "plugins/reader/graphic_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace effect_plugin {

EFFECT_INSTANCE* create_instance()
{
    auto* instance = static_cast<EFFECT_INSTANCE*>(std::calloc(1, sizeof(EFFECT_INSTANCE)));
    if (!instance)
        return nullptr;
    instance->own_size = instance_size;
    instance->parameter_count = 1;
    instance->kind = graphic_file::kind_still;
    auto* block = static_cast<uint8_t*>(std::calloc(1, parameter_block_size));
    // Both allocations succeed or none is kept, so a returned instance has its parameter block.
    if (!block) {
        std::free(instance);
        return nullptr;
    }
    const uint32_t size = parameter_block_size;
    std::memcpy(block, &size, 4);
    // The terminator is not copied; the zeros of calloc after the id serve as one.
    std::memcpy(block + parameter_id_at, parameter_id, std::strlen(parameter_id));
    instance->parameter_block = block;
    return instance;
}

void free_instance(EFFECT_INSTANCE* instance)
{
    if (!instance)
        return;
    std::free(instance->parameter_block);
    std::free(instance);
}

void store_header_fields(EFFECT_INSTANCE& instance, const GRAPHIC_FILE_INFO& info)
{
    instance.header_values[0] = info.values[1];
    instance.header_values[1] = info.values[2];
    stored_picture_size(info, STORED_PICTURE::full, &instance.stored_width, &instance.stored_height);
    int32_t thumb_width = 0, thumb_height = 0;
    stored_picture_size(info, STORED_PICTURE::thumbnail, &thumb_width, &thumb_height);
    // Both dimensions must be nonzero for the file to count as holding a thumbnail.
    instance.flags = thumb_width != 0 && thumb_height != 0 ? flag_thumbnail : 0;
    instance.y_origin = int16_t(info.frame_y_origin);
    instance.kind = info.kind;
    instance.frame_data_offset = info.frame_data_offset;
    instance.frame_data_size = info.frame_data_size;
    instance.frame_width = info.frame_width;
    instance.frame_height = info.frame_height;
}

bool load_graphic_description(EFFECT_INSTANCE& instance, const std::string& file_name)
{
    std::memset(instance.file_name, 0, sizeof instance.file_name);
    // At most 999 bytes go over the zeroed array, so a longer name is cut but still terminated.
    std::memcpy(instance.file_name, file_name.data(), std::min<size_t>(file_name.size(), file_name_room - 1));
    instance.header_values[0] = instance.header_values[1] = 0;
    instance.stored_width = instance.stored_height = 0;
    instance.y_origin = 0;
    instance.flags = 0;
    instance.kind = graphic_file::kind_still;
    instance.frame_data_offset = instance.frame_data_size = 0;
    instance.frame_width = instance.frame_height = 0;
    if (file_name.empty())
        return false;
    const int fd = ::open(instance.file_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    GRAPHIC_FILE_INFO info;
    const bool good = read_graphic_header(fd, info) == GRAPHIC_READ_RESULT::ok;
    ::close(fd);
    if (good)
        store_header_fields(instance, info);
    return good;
}

} // namespace effect_plugin
