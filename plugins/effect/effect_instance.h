// The effect plug-in's own records: the instance it makes for each effect on the editor's
// timeline (the graphic's file name and what its header says) and the parameter block the
// editor shows. The editor only holds pointers to them.
#pragma once

#include <cstdint>
#include <string>

struct GRAPHIC_FILE_INFO;

namespace effect_plugin {

constexpr uint32_t parameter_block_size = 236;
constexpr uint32_t parameter_id_at = 12;
inline constexpr const char* parameter_id = "575CE120-C7B3-11d0-AA07-000094753D70";
constexpr uint32_t file_name_room = 1000;

// Fields in the order the editor's interface lists them; the parameter block's pointer is
// 8 bytes here, so the record is 1056 bytes (1052 with a 4-byte pointer).
struct EFFECT_INSTANCE {
    int32_t own_size;
    int32_t parameter_count;
    uint8_t* parameter_block;
    int32_t header_values[2];   // the second and third of the header's seven values
    int32_t stored_width;       // the full-size picture
    int32_t stored_height;
    int16_t y_origin;           // of the picture in the frame record
    uint8_t flags;              // bit 0: the file holds a thumbnail
    uint8_t unused;
    int32_t kind;               // 14 to 17
    uint32_t frame_data_offset;
    uint32_t frame_data_size;
    int32_t frame_width;
    int32_t frame_height;
    char file_name[file_name_room];
};
constexpr int32_t instance_size = 1056;
static_assert(sizeof(EFFECT_INSTANCE) == instance_size, "the instance's fields in the interface's order");
constexpr uint8_t flag_thumbnail = 0x1;

// A zero-filled instance with its parameter block (size 236, the parameter's id at 12);
// null when memory runs out.
EFFECT_INSTANCE* create_instance();
void free_instance(EFFECT_INSTANCE* instance);
// Takes the graphic's name (at most 999 characters) and clears the header's fields; when
// the file opens and its header is good, the fields are filled from it. True when it was.
bool load_graphic_description(EFFECT_INSTANCE& instance, const std::string& file_name);
// The fields the header gives, as load_graphic_description stores them.
void store_header_fields(EFFECT_INSTANCE& instance, const GRAPHIC_FILE_INFO& info);

} // namespace effect_plugin
