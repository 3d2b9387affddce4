// What the files of the plug-in request server share: the block's waits and flags that the
// server itself defines, and the small readers and writers of the block's texts and
// numbers. Private to automation/plugin_server*.cpp.
#pragma once

#include "core/plugin_request_block.h"
#include "model/kgen_doc.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plugin_server_detail
{
using namespace plugin_block;

constexpr int64_t plugin_lock_wait_ms = 20000;
constexpr uint32_t plugin_effect_restriction_mask = 0x40C0000;   // no reveal, crawl, roll
constexpr int32_t plugin_block_version = 3;
constexpr uint32_t flag_edit_locked = 0x100000;
constexpr uint32_t flag_layer_list_bare = 0x1000000;
constexpr uint32_t flag_no_auto_update = 0x2000000;
constexpr uint32_t host_whole_still = 0x1;
constexpr uint32_t host_own_raster = 0x10000;
constexpr uint32_t host_no_fitting = 0x20000;
constexpr uint32_t host_union_box = 0x40000;
constexpr int render_quality = 4;

// A text of the block in its room: 8-bit (Windows-1252) or UTF-16, up to its terminator;
// empty when no terminator ends it inside the room.
QString plugin_block_text(const uint8_t* text, uint64_t room, bool wide);

// A text as the block carries it, cut so that it fits `room` bytes with its terminator
// (never half a surrogate pair); the terminator itself is not included.
QByteArray encode_block_text(const QString& text, bool wide, uint64_t room);

// The effect document's clip stops before the program's graphics serve a request.
void stop_clip_playback();

// Writes an encoded text into a room of the block, terminated, the rest zero.
inline void put_text(uint8_t* block, uint64_t at, uint64_t room, const QByteArray& encoded)
{
    std::memset(block + at, 0, size_t(room));
    std::memcpy(block + at, encoded.constData(), size_t(std::min<uint64_t>(uint64_t(encoded.size()), room)));
}

inline void put_i32(uint8_t* block, uint32_t at, int32_t value)
{
    write_u32(block, at, uint32_t(value));
}

inline bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

inline bool same_path(const QString& a, const QString& b)
{
    return !a.isEmpty() && QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

inline int32_t graphic_effect_type(const KGEN_DOC* graphic)
{
    const int32_t type = graphic ? graphic->GetGraphicType() : graphic_cut;
    return type == graphic_reveal || type == graphic_roll || type == graphic_crawl ? type : graphic_cut;
}
} // namespace plugin_server_detail
