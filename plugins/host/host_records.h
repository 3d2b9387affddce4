// The host editors' records as the plug-ins and the test host read and write them: one table
// of fields (offset, width) per record. Numbers and texts keep the offsets the editors'
// interfaces give them; their pointers were 32 bits wide there and are 8 bytes here, so every
// pointer has a slot of its own after the record's other fields, 8-byte aligned (the old
// 4-byte slots stay unused). plugins/README.md lists the slots.
//
// Records are plain bytes (little-endian, unaligned fields read through memcpy): a host built
// by another compiler fills them by offset alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace host_records {

enum class KIND : uint8_t { u8, i16, i32, f64, text, pointer };

struct FIELD {
    uint32_t at;
    KIND kind;
    uint32_t bytes;   // the room of a text; the width of the others
};

constexpr FIELD u8(uint32_t at) { return {at, KIND::u8, 1}; }
constexpr FIELD i16(uint32_t at) { return {at, KIND::i16, 2}; }
constexpr FIELD i32(uint32_t at) { return {at, KIND::i32, 4}; }
constexpr FIELD f64(uint32_t at) { return {at, KIND::f64, 8}; }
constexpr FIELD text(uint32_t at, uint32_t room) { return {at, KIND::text, room}; }
constexpr FIELD pointer(uint32_t at) { return {at, KIND::pointer, 8}; }

// ---- The import interface (the Premiere builds) ----

// Standard parameters, passed with every selector.
namespace standard {
constexpr FIELD version = i32(0);
constexpr FIELD utility = pointer(8);   // -> the utility record
constexpr uint32_t size = 16;
} // namespace standard

// The utility record: a row of table pointers. The editor's 4-byte slot n*4 is slot n*8 here;
// a table is a row of function pointers, function n at n*8.
namespace utility {
constexpr FIELD memory_table = pointer(8);             // editor slot 4
constexpr FIELD pixel_buffer_table = pointer(24);      // editor slot 12
constexpr FIELD project_settings_table = pointer(32);  // editor slot 16
constexpr FIELD frame_render_table = pointer(40);      // editor slot 20
constexpr uint32_t size = 48;
} // namespace utility

// The memory table's functions (a handle is a pointer to the data's pointer).
using handle = char**;
namespace memory {
constexpr uint32_t allocate = 4;   // handle (int32_t size)
constexpr uint32_t size_of = 6;    // int32_t (handle)
constexpr uint32_t dispose = 7;    // void (handle)
using allocate_fn = handle (*)(int32_t size);
using size_fn = int32_t (*)(handle);
using dispose_fn = void (*)(handle);
} // namespace memory

// The project-settings table's first function: 0 and the value, or non-zero when the editor
// does not know the setting.
namespace project_settings {
constexpr uint32_t get = 0;
using get_fn = int32_t (*)(int32_t setting, int32_t* value);
enum : int32_t { width = 1, height = 2, time_scale = 12, pixel_aspect_num = 21, pixel_aspect_den = 22,
                 fields = 27 };
} // namespace project_settings

// The pixel-buffer table: the editor's frames (rows of width x 4 bytes, bottom row first).
namespace pixel_buffer {
constexpr uint32_t create = 3;    // void* (int32_t left, int32_t top, int32_t right, int32_t bottom)
constexpr uint32_t dispose = 4;   // void (void* frame)
constexpr uint32_t pixels = 5;    // uint8_t* (void* frame)
constexpr uint32_t release = 6;   // void (void* frame): the pixels are no longer used
using create_fn = void* (*)(int32_t left, int32_t top, int32_t right, int32_t bottom);
using dispose_fn = void (*)(void* frame);
using pixels_fn = uint8_t* (*)(void* frame);
using release_fn = void (*)(void* frame);
} // namespace pixel_buffer

// The frame-render table: the picture of the timeline under a clip.
namespace frame_render {
constexpr uint32_t render = 12;     // 0 when the frame at the position was rendered
constexpr uint32_t position = 13;   // the clip's position from its key; negative: none
using render_fn = int32_t (*)(int32_t zero, int32_t position, void* frame, int32_t whole_frames);
using position_fn = int32_t (*)(int32_t position_key);
} // namespace frame_render

// The file record.
namespace file {
constexpr FIELD reference = i16(0);     // interface versions below 3
constexpr FIELD name = text(14, 256);   // up to 255 characters
constexpr FIELD open_file = i32(270);   // interface version 3 and later: a descriptor, -1 none
constexpr FIELD clip_record = pointer(280);   // the editor's second pointer: the clip's own record
constexpr uint32_t size = 288;
} // namespace file
// The clip's own record that the file record's second pointer designates.
namespace clip {
constexpr FIELD name = text(10, 256);
constexpr uint32_t size = 266;
} // namespace clip

// The import-information record (selector 0): 32-bit values at 0 to 60.
namespace import_info {
constexpr uint32_t size = 64;
} // namespace import_info

// The image request (selector 5).
namespace image {
constexpr FIELD width = i32(4);
constexpr FIELD height = i32(8);
constexpr FIELD row_bytes = i32(44);
constexpr FIELD buffer_size = i32(52);
constexpr FIELD flags = i32(60);   // bit 0: a thumbnail or preview picture
constexpr FIELD rate = i32(68);
constexpr FIELD rate_divisor = i32(72);
constexpr FIELD start = i32(76);
constexpr FIELD end = i32(80);
constexpr FIELD current = i32(84);
constexpr FIELD buffer = pointer(96);           // editor slot 48
constexpr FIELD private_handle = pointer(104);  // editor slot 88
constexpr FIELD private_data = pointer(112);    // editor slot 92
constexpr uint32_t size = 120;
} // namespace image

// The compose-preferences record (selector 2).
namespace compose {
constexpr FIELD data_size = i32(4);
constexpr FIELD no_compose = u8(8);      // interface versions below 3
constexpr FIELD position_key = i32(9);
constexpr FIELD data = pointer(16);      // editor slot 0
constexpr uint32_t size = 24;
} // namespace compose

// The file-information record (selector 4).
namespace file_info {
constexpr FIELD has_video = u8(0);
constexpr FIELD has_audio = u8(1);
constexpr FIELD width = i32(2);
constexpr FIELD height = i32(6);
constexpr FIELD depth = i16(12);
constexpr FIELD alpha_kind = u8(22);
constexpr FIELD still = u8(31);
constexpr FIELD second_flag = u8(32);
constexpr FIELD aspect_num = i32(34);
constexpr FIELD aspect_den = i32(38);
constexpr FIELD private_handle = pointer(328);  // editor slot 322
constexpr FIELD prefs = pointer(336);           // editor slot 326
constexpr uint32_t size = 344;
} // namespace file_info

// The format record (selector 14).
namespace format {
constexpr FIELD type = i32(0);          // four characters, most significant byte first
constexpr FIELD value_57600 = i32(4);
constexpr FIELD description = text(12, 256);
constexpr FIELD maker = text(268, 32);
constexpr FIELD extension = text(300, 16);
constexpr uint32_t size = 316;
} // namespace format

// ---- The effect interface (the Speed Razor build) ----

namespace effect_interface {
constexpr FIELD size_field = i32(0);
constexpr FIELD first_id = text(4, 100);
constexpr FIELD second_id = text(104, 100);
constexpr FIELD value_204 = i32(204);
constexpr FIELD value_208 = i32(208);
constexpr FIELD value_212 = i32(212);
constexpr uint32_t least_size = 224;
} // namespace effect_interface

// The effect-information record: the pointers go in the room between its last number (1092)
// and the least size an editor gives (1132).
namespace effect_info {
constexpr FIELD size_field = i32(0);
constexpr FIELD has_icon = i32(28);
constexpr FIELD parameter_count = i32(1080);
constexpr FIELD name = pointer(1096);             // editor slot 12
constexpr FIELD description = pointer(1104);      // editor slot 16
constexpr FIELD icon = pointer(1112);             // editor slot 32
constexpr FIELD parameter_block = pointer(1120);  // editor slot 1076
constexpr uint32_t least_size = 1132;
} // namespace effect_info

// The record AVFILE_OpenEffect is given.
namespace effect_open {
constexpr FIELD file_name = text(24, 260);
constexpr uint32_t size = 284;
} // namespace effect_open

// The effect parameter record (set-up and execute).
namespace effect_params {
constexpr FIELD file_name = text(16, 260);
constexpr FIELD position = i32(1016);
constexpr FIELD duration = i32(1020);
constexpr FIELD value_1024 = i32(1024);
constexpr FIELD preview_level = i32(1032);
constexpr FIELD field_flags = i32(1036);
constexpr uint32_t output_at = 1076;             // 59 values
constexpr uint32_t output_values = 59;
constexpr FIELD output_width = i32(1080);
constexpr FIELD output_height = i32(1084);
constexpr FIELD skip = i32(1312);
constexpr FIELD buffer_size = i32(2120);
constexpr FIELD aspect_x = i32(2156);
constexpr FIELD aspect_y = i32(2160);
constexpr FIELD memory = pointer(2168);          // editor slot 8
constexpr FIELD host_folder = pointer(2176);     // editor slot 1044
constexpr FIELD new_folder = pointer(2184);      // editor slot 1048
constexpr FIELD buffer = pointer(2192);          // editor slot 2116
constexpr FIELD read_frame = pointer(2200);      // editor slot 2128
constexpr uint32_t size = 2208;
// The editor's frame-read callback: 1 when it filled the request.
using read_frame_fn = int32_t (*)(void* instance, int32_t kind, uint8_t* request);
} // namespace effect_params

// The image-frame request of AVFILE_ReadImageFrame.
namespace effect_frame {
constexpr FIELD buffer_size = i32(16);
constexpr uint32_t description_at = 20;
constexpr uint32_t second_description_at = 256;
constexpr uint32_t description_bytes = 236;
constexpr FIELD buffer = pointer(496);           // editor slot 12
constexpr uint32_t size = 504;
} // namespace effect_frame

// The background request handed to the frame-read callback: 32-bit values, the buffer's
// pointer (editor value 4) in the last 8 bytes.
namespace background {
constexpr uint32_t size = 512;
constexpr FIELD buffer = pointer(504);
} // namespace background

// ---- Access ----

inline int32_t get_i32(const void* record, FIELD f)
{
    int32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + f.at, 4);
    return v;
}
inline void set_i32(void* record, FIELD f, int32_t v)
{
    std::memcpy(static_cast<uint8_t*>(record) + f.at, &v, 4);
}
inline int16_t get_i16(const void* record, FIELD f)
{
    int16_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + f.at, 2);
    return v;
}
inline void set_i16(void* record, FIELD f, int16_t v)
{
    std::memcpy(static_cast<uint8_t*>(record) + f.at, &v, 2);
}
inline uint8_t get_u8(const void* record, FIELD f)
{
    return static_cast<const uint8_t*>(record)[f.at];
}
inline void set_u8(void* record, FIELD f, uint8_t v)
{
    static_cast<uint8_t*>(record)[f.at] = v;
}
template <class T = void>
T* get_ptr(const void* record, FIELD f)
{
    void* p = nullptr;
    std::memcpy(&p, static_cast<const uint8_t*>(record) + f.at, sizeof p);
    return static_cast<T*>(p);
}
inline void set_ptr(void* record, FIELD f, const void* p)
{
    std::memcpy(static_cast<uint8_t*>(record) + f.at, &p, sizeof p);
}
// A text field: up to its terminator, never past its room.
inline std::string get_text(const void* record, FIELD f)
{
    const char* at = reinterpret_cast<const char*>(record) + f.at;
    return std::string(at, strnlen(at, f.bytes));
}
// Writes at most room - 1 characters and the terminator; the rest of the room is zeroed.
inline void set_text(void* record, FIELD f, const std::string& value)
{
    char* at = reinterpret_cast<char*>(record) + f.at;
    std::memset(at, 0, f.bytes);
    std::memcpy(at, value.data(), value.size() < f.bytes ? value.size() : f.bytes - 1);
}
// Function n of a table of function pointers.
template <class FN>
FN table_function(const void* table, uint32_t n)
{
    if (!table)
        return nullptr;
    FN fn = nullptr;
    std::memcpy(&fn, static_cast<const uint8_t*>(table) + size_t(n) * 8, sizeof fn);
    return fn;
}

// Every field of every record, for the check that no two overlap and that each pointer is
// aligned and inside its record.
struct RECORD_FIELDS {
    const char* record;
    uint32_t size;
    const FIELD* fields;
    size_t count;
};
const RECORD_FIELDS* all_records(size_t* count);

} // namespace host_records
