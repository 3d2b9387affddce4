// The native header that every document file begins with, fixed to the byte because the
// host-editor plug-ins parse it too. All integers little-endian; strings in the archive's
// Unicode text form.
//
//   "kavo" | format u16 (1-4) | class schema u16 | name length u16 | class name
//   | release string | build u32 | raster width i32 | raster height i32 | aspect f64
//   | world height f64 | comment string | [format >= 2: picture count u32]
//   | preview offset u32 | picture table u32 x count | [format >= 3: cap size u32]
//   | [format 4: header value u32] | [memory images: path string, modified u8]
//
// The old form, read but never written, begins with C0 DE and the class record and has
// no format, release, build, picture count, cap size or header value.
#pragma once

#include <cstdint>

namespace native_header
{
inline constexpr char magic[4] = {'k', 'a', 'v', 'o'};
inline constexpr uint8_t old_magic[2] = {0xC0, 0xDE};
inline constexpr uint16_t supported_format = 4;
inline constexpr int class_name_limit = 64;   // a stored name must be shorter
inline constexpr const char* old_release = "0.8";
} // namespace native_header

// The format version a header is written with: 4 with a header value, else 3 with the
// cap-size flag, else 2 with more than one picture-table entry, else 1.
int native_header_format(int32_t header_value, bool cap_size_flag, int picture_count);
