// The import plug-ins' description resources as the editor reads them when it scans its
// plug-in folder: PiPL 16000, IMPT 1000 and (impt-qvx) TEXT 10000, byte for byte. On Linux
// they travel in the library's "vellastro_resources" section; the plug-in keeps a copy in
// that section so that a host (or a test) finds the bytes in the file.
//
// PiPL: a 16-bit 1, a 32-bit 0, a 32-bit count, then properties of vendor, key, 32-bit 0,
// 32-bit length and data padded to four bytes; four-character codes are stored with their
// bytes reversed ("MIB8" is the vendor 8BIM). Numbers are little-endian.
#pragma once

#include <cstdint>

namespace import_resources {

constexpr uint16_t pipl_id = 16000;
constexpr uint16_t impt_id = 1000;
constexpr uint16_t text_id = 10000;

#define VELLASTRO_PIPL_HEAD 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00
#define VELLASTRO_PIPL_KIND 'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'P', 'M', 'I'
#define VELLASTRO_PIPL_NAME                                                                                          \
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 10, 0, 0, 0, 9, 'V', 'e', 'l', 'l', 'a', 's', 't', 'r', 'o', \
        0, 0
#define VELLASTRO_PIPL_VERSIONS                                                                                   \
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'M', 'I', 'B', '8', 'R', 'V', 'S', \
        'e', 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0, \
        6, 40, 0

// impt-qvx: eMNA "Qvx Graphic" (11 characters: 12 bytes with the length, no padding).
inline constexpr uint8_t pipl_qvx[] = {
    VELLASTRO_PIPL_HEAD, VELLASTRO_PIPL_KIND, VELLASTRO_PIPL_NAME,
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 12, 0, 0, 0,
    11, 'Q', 'v', 'x', ' ', 'G', 'r', 'a', 'p', 'h', 'i', 'c',
    VELLASTRO_PIPL_VERSIONS};

// impt-vellastro: eMNA "Kavo Graphic" (12 characters: 13 bytes, padded to 16).
inline constexpr uint8_t pipl_vellastro[] = {
    VELLASTRO_PIPL_HEAD, VELLASTRO_PIPL_KIND, VELLASTRO_PIPL_NAME,
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 13, 0, 0, 0,
    12, 'K', 'a', 'v', 'o', ' ', 'G', 'r', 'a', 'p', 'h', 'i', 'c', 0, 0, 0,
    VELLASTRO_PIPL_VERSIONS};

#undef VELLASTRO_PIPL_HEAD
#undef VELLASTRO_PIPL_KIND
#undef VELLASTRO_PIPL_NAME
#undef VELLASTRO_PIPL_VERSIONS

// IMPT: a 16-bit 0 and the file-type code in reading order.
inline constexpr uint8_t impt_qvx[] = {0, 0, 'q', 'v', 'x', ' '};
inline constexpr uint8_t impt_vellastro[] = {0, 0, 'K', 'A', 'V', 'O'};

// TEXT (impt-qvx only): a 16-bit 0, the extension and two zero bytes.
inline constexpr uint8_t text_qvx[] = {0, 0, 'q', 'v', 'x', 0, 0};

} // namespace import_resources
