/*
 * Plays the editor's side of two plug-in interfaces: it loads a library, lays out the byte records
 * a call needs, calls into the plug-in and copies back what the host keeps. The import host sends
 * numbered selectors to one entry point and offers its callbacks through tables reached from the
 * standard and utility records; the effect host looks up a named export for each call. The
 * callback tables, the project and the live counts belong to the whole file, so import hosts share
 * them, and constructing another host resets the project. An effect host's Load must succeed
 * before its other calls, which use the looked-up address untested.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace plugin_host {

using namespace host_records;

// ---------------------------------------------------------------------------------------
// The library

bool LIBRARY::Load(const std::string& path, std::string* error)
{
    // An earlier library goes first, so a failed Load leaves nothing loaded.
    Unload();
    // Drops any stale message, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded after it.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (error)
            *error = dlerror();
        return false;
    }
    // Set on success only and not cleared by Unload, so Path() goes on naming the last library
    // that loaded.
    m_path = path;
    return true;
}

void LIBRARY::Unload()
{
    if (m_handle)
        dlclose(m_handle);
    // The null handle makes a repeated Unload, or the destructor after one, do nothing.
    m_handle = nullptr;
}

void* LIBRARY::Symbol(const char* name, std::string* error) const
{
    // With no library loaded the result is null and the error text stays untouched.
    if (!m_handle)
        return nullptr;
    dlerror();
    void* symbol = dlsym(m_handle, name);
    if (!symbol && error)
        *error = std::string(name) + " is not exported by " + m_path;
    return symbol;
}

// ---------------------------------------------------------------------------------------
// The editor's memory table

namespace {
// A handle points at the data's pointer, which comes first in its block.
struct HANDLE_BLOCK {
    // Must stay the first member: a handle is this member's address, and handle_size and
    // dispose_handle cast it back to the whole block.
    char* data;
    // The size asked for, without the spare byte allocate_handle adds.
    int32_t size;
};
int g_live_handles = 0;

// The project the settings function answers from: one host at a time.
PROJECT g_project;

// Function n sits at index n, which is the n*8 offset table_function reads; the slots nobody fills
// stay null.
void* g_memory_table[8] = {};
void* g_settings_table[1] = {};

// Answers from g_project at the time of the call, so changes made through Project() show at once.
// An unknown setting, time_scale among them, returns 1 and leaves *value as it was.
int32_t project_setting(int32_t which, int32_t* value)
{
    switch (which) {
    case project_settings::width: *value = g_project.width; return 0;
    case project_settings::height: *value = g_project.height; return 0;
    case project_settings::pixel_aspect_num: *value = g_project.aspect_num; return 0;
    case project_settings::pixel_aspect_den: *value = g_project.aspect_den; return 0;
    case project_settings::fields: *value = 0; return 0;
    default: return 1;
    }
}

// The editor's frames: a picture of bands, rows bottom first.
struct HOST_FRAME {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
};
// Counts frames created and not yet disposed, across all hosts.
int g_live_frames = 0;
void* g_pixel_table[8] = {};
void* g_render_table[16] = {};

// Right and bottom are exclusive: 0, 0, 720, 486 gives 720 x 486 pixels, or 1,399,680 zeroed
// bytes. An empty, reversed or oversized rectangle gives null and is not counted.
void* create_frame(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (right <= left || bottom <= top || right - left > 16384 || bottom - top > 16384)
        return nullptr;
    auto* frame = new HOST_FRAME{right - left, bottom - top, {}};
    frame->pixels.assign(size_t(frame->width) * size_t(frame->height) * 4, 0);
    ++g_live_frames;
    return frame;
}
void dispose_frame(void* frame)
{
    if (!frame)
        return;
    delete static_cast<HOST_FRAME*>(frame);
    --g_live_frames;
}
// The pointer holds until the frame is disposed, since the pixel vector is not resized after
// creation.
uint8_t* frame_pixels(void* frame)
{
    return frame ? static_cast<HOST_FRAME*>(frame)->pixels.data() : nullptr;
}
// Nothing to undo: frame_pixels hands out the vector's own storage without locking or copying it.
void release_frame(void*) {}
// The key is taken as the position itself, so a negative key yields the negative position that
// means none.
int32_t clip_position(int32_t key)
{
    return key;
}
// Fills the frame with a pattern that depends on the position, so pictures taken at different
// positions can be told apart. The first and last arguments play no part.
int32_t render_timeline(int32_t, int32_t position, void* frame, int32_t)
{
    auto* f = static_cast<HOST_FRAME*>(frame);
    if (!f)
        return 1;
    for (int32_t y = 0; y < f->height; ++y)
        for (int32_t x = 0; x < f->width; ++x) {
            uint8_t* p = f->pixels.data() + (size_t(y) * size_t(f->width) + size_t(x)) * 4;
            // The sum wraps at 256: x 250 at position 10 gives 260, stored as 4. Positions 256
            // apart therefore look the same.
            p[0] = uint8_t(x + position);
            p[1] = uint8_t(y);
            p[2] = 128;
            p[3] = 255;
        }
    return 0;
}
} // namespace

// Makes two allocations, the block and its zeroed data, and counts the handle only when both
// succeed. The result must be freed through dispose_handle, which releases both.
handle allocate_handle(int32_t size)
{
    if (size < 0)
        return nullptr;
    auto* block = static_cast<HANDLE_BLOCK*>(std::malloc(sizeof(HANDLE_BLOCK)));
    if (!block)
        return nullptr;
    // The spare zero byte gives a handle of size 0 real storage and keeps a text that fills the
    // whole size terminated.
    block->data = static_cast<char*>(std::calloc(size_t(size) + 1, 1));
    block->size = size;
    if (!block->data) {
        std::free(block);
        return nullptr;
    }
    ++g_live_handles;
    return &block->data;
}

int32_t handle_size(handle h)
{
    return h ? reinterpret_cast<HANDLE_BLOCK*>(h)->size : 0;
}

// Takes only handles from allocate_handle, once each; null is ignored and leaves the count alone.
void dispose_handle(handle h)
{
    if (!h)
        return;
    auto* block = reinterpret_cast<HANDLE_BLOCK*>(h);
    std::free(block->data);
    std::free(block);
    --g_live_handles;
}

int live_handles()
{
    return g_live_handles;
}

bool write_targa(const FRAME& frame, const std::string& path, std::string* error)
{
    // The header has 16 bits for each side, hence the 65535 limit. Rows may be wider than width *
    // 4, but the pixels must cover every full row.
    if (frame.width <= 0 || frame.height <= 0 || frame.width > 0xFFFF || frame.height > 0xFFFF ||
        frame.row_bytes < frame.width * 4 || frame.pixels.size() < size_t(frame.row_bytes) * size_t(frame.height)) {
        if (error)
            *error = "not a whole frame";
        return false;
    }
    uint8_t head[18] = {};
    head[2] = 2;   // uncompressed true colour
    // Sizes go low byte first: a width of 720 (0x02D0) is stored as 0xD0, 0x02.
    head[12] = uint8_t(frame.width);
    head[13] = uint8_t(frame.width >> 8);
    head[14] = uint8_t(frame.height);
    head[15] = uint8_t(frame.height >> 8);
    head[16] = 32;
    head[17] = 8;   // 8 alpha bits, bottom row first
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head;
    // Writes the visible part of each row and skips any padding. The rows need no reversal,
    // because the header declares the bottom row first. The loop stops at the first short write.
    for (int32_t row = 0; ok && row < frame.height; ++row)
        ok = std::fwrite(frame.pixels.data() + size_t(row) * size_t(frame.row_bytes), 1, size_t(frame.width) * 4,
                         out) == size_t(frame.width) * 4;
    // fclose stands before ok so that the file is closed even after a failed write; its own result
    // counts because buffered bytes may only fail to reach the disk here.
    ok = std::fclose(out) == 0 && ok;
    if (!ok && error)
        *error = "cannot write " + path;
    return ok;
}

// ---------------------------------------------------------------------------------------
// The import host

IMPORT_HOST::CLIP::CLIP()
{
    // Zero is a valid descriptor, so the zeroed record needs an explicit -1 for no open file.
    set_i32(file.data(), file::open_file, -1);
    // Points into the vector's heap storage. Moving the clip keeps that storage, so the pointer
    // survives the return from MakeClip; resizing clip_record would break it.
    set_ptr(file.data(), file::clip_record, clip_record.data());
}

// The records start zeroed, so the pixel-buffer and frame-render pointers stay null until
// OfferBackground sets them.
IMPORT_HOST::IMPORT_HOST()
    : m_standard(standard::size), m_utility(utility::size), m_import_info(import_info::size)
{
    g_memory_table[memory::allocate] = reinterpret_cast<void*>(&allocate_handle);
    g_memory_table[memory::size_of] = reinterpret_cast<void*>(&handle_size);
    g_memory_table[memory::dispose] = reinterpret_cast<void*>(&dispose_handle);
    g_settings_table[project_settings::get] = reinterpret_cast<void*>(&project_setting);
    set_ptr(m_utility.data(), utility::memory_table, g_memory_table);
    set_ptr(m_utility.data(), utility::project_settings_table, g_settings_table);
    set_ptr(m_standard.data(), standard::utility, m_utility.data());
    SetVersion(3);
    // Back to the defaults, so that settings changed through an earlier host do not carry over.
    g_project = PROJECT();
}

IMPORT_HOST::~IMPORT_HOST() = default;

PROJECT& IMPORT_HOST::Project()
{
    return g_project;
}

bool IMPORT_HOST::Load(const std::string& library, std::string* error)
{
    if (!m_library.Load(library, error))
        return false;
    m_entry = reinterpret_cast<entry_fn>(m_library.Symbol("xImportEntry", error));
    // A library without the entry point is unloaded again, as this host cannot drive it.
    if (!m_entry) {
        m_library.Unload();
        return false;
    }
    return true;
}

void IMPORT_HOST::Unload()
{
    // Cleared along with the library, so a later Call returns -1 instead of jumping into unloaded
    // code.
    m_entry = nullptr;
    m_library.Unload();
}

// The tables are filled either way; what a plug-in sees depends on the two pointers in this host's
// utility record, which are null when nothing is offered.
void IMPORT_HOST::OfferBackground(bool offer)
{
    g_pixel_table[pixel_buffer::create] = reinterpret_cast<void*>(&create_frame);
    g_pixel_table[pixel_buffer::dispose] = reinterpret_cast<void*>(&dispose_frame);
    g_pixel_table[pixel_buffer::pixels] = reinterpret_cast<void*>(&frame_pixels);
    g_pixel_table[pixel_buffer::release] = reinterpret_cast<void*>(&release_frame);
    g_render_table[frame_render::render] = reinterpret_cast<void*>(&render_timeline);
    g_render_table[frame_render::position] = reinterpret_cast<void*>(&clip_position);
    set_ptr(m_utility.data(), utility::pixel_buffer_table, offer ? g_pixel_table : nullptr);
    set_ptr(m_utility.data(), utility::frame_render_table, offer ? g_render_table : nullptr);
}

int IMPORT_HOST::LiveFrames()
{
    return g_live_frames;
}

int32_t IMPORT_HOST::Call(int32_t selector, void* first, void* second)
{
    // A result of -1 can thus mean that no plug-in is loaded, and the plug-in was never called.
    return m_entry ? m_entry(selector, m_standard.data(), first, second) : -1;
}

int32_t IMPORT_HOST::Initialise()
{
    // Cleared in place, so values from an earlier Initialise cannot pass for new ones.
    std::fill(m_import_info.begin(), m_import_info.end(), 0);
    return Call(0, m_import_info.data(), nullptr);
}

int32_t IMPORT_HOST::ShutDown()
{
    return Call(1, nullptr, nullptr);
}

IMPORT_HOST::CLIP IMPORT_HOST::MakeClip(const std::string& name) const
{
    CLIP clip;
    set_text(clip.file.data(), file::name, name);
    return clip;
}

// Offers the project's size and the clip's current handle, then keeps whatever handle the plug-in
// leaves in the record. The handle is taken back whatever the result, so one allocated before a
// failure is not lost to the host.
int32_t IMPORT_HOST::FileInfo(CLIP& clip, std::vector<uint8_t>* info)
{
    info->assign(file_info::size, 0);
    set_i32(info->data(), file_info::width, g_project.width);
    set_i32(info->data(), file_info::height, g_project.height);
    set_ptr(info->data(), file_info::private_handle, clip.private_data);
    if (!clip.prefs.empty())
        set_ptr(info->data(), file_info::prefs, clip.prefs.data());
    const int32_t result = Call(4, clip.file.data(), info->data());
    clip.private_data = get_ptr<char*>(info->data(), file_info::private_handle);
    return result;
}

int32_t IMPORT_HOST::Compose(CLIP& clip)
{
    std::vector<uint8_t> compose(compose::size);
    // The editor gives room for the preferences it keeps (impt-qvx asks for one byte).
    std::vector<uint8_t> data(1024);
    set_ptr(compose.data(), compose::data, data.data());
    set_i32(compose.data(), compose::data_size, int32_t(data.size()));
    const int32_t result = Call(2, clip.file.data(), compose.data());
    // The first 32-bit value of the data is read as the length of the preferences. A value of 200
    // keeps the first 200 bytes; values below 64 or above the 1024 offered, including negative
    // ones seen as unsigned, leave clip.prefs unchanged. The result of the call is not consulted.
    const uint32_t size = uint32_t(get_i32(data.data(), i32(0)));
    if (size >= 64 && size <= data.size())
        clip.prefs.assign(data.begin(), data.begin() + size);
    return result;
}

int32_t IMPORT_HOST::ImportFrame(CLIP& clip, int32_t width, int32_t height, FRAME* frame, int32_t flags,
                                 int32_t position, int32_t duration, int32_t buffer_size)
{
    frame->width = width;
    frame->height = height;
    frame->row_bytes = width * 4;
    // A fill other than zero shows which pixels the plug-in left unwritten.
    frame->pixels.assign(size_t(frame->row_bytes) * size_t(height), 0xCD);
    std::vector<uint8_t> request(image::size);
    set_i32(request.data(), image::width, width);
    set_i32(request.data(), image::height, height);
    set_i32(request.data(), image::row_bytes, frame->row_bytes);
    set_ptr(request.data(), image::buffer, frame->pixels.data());
    // A negative buffer_size reports the real size; other values are passed as given, so a caller
    // can state a size that differs from the allocation.
    set_i32(request.data(), image::buffer_size, buffer_size < 0 ? int32_t(frame->pixels.size()) : buffer_size);
    set_i32(request.data(), image::flags, flags);
    set_i32(request.data(), image::rate, 30);
    set_i32(request.data(), image::rate_divisor, 1);
    set_i32(request.data(), image::start, 0);
    set_i32(request.data(), image::end, duration);
    set_i32(request.data(), image::current, position);
    set_ptr(request.data(), image::private_handle, clip.private_data);
    // Private data is what the handle points at, so the handle is followed once. A clip without a
    // handle passes its saved preferences instead, and one with neither leaves the field null.
    if (clip.private_data)
        set_ptr(request.data(), image::private_data, *clip.private_data);
    else if (!clip.prefs.empty())
        set_ptr(request.data(), image::private_data, clip.prefs.data());
    return Call(5, clip.file.data(), request.data());
}

// Passes the handle to the plug-in and then drops it whatever the result. The host does not
// dispose it, so a handle the plug-in keeps still shows in live_handles().
int32_t IMPORT_HOST::Forget(CLIP& clip)
{
    const int32_t result = Call(9, clip.file.data(), clip.private_data);
    clip.private_data = nullptr;
    return result;
}

int32_t IMPORT_HOST::OpenFile(CLIP& clip)
{
    std::vector<uint8_t> handle_record(8, 0);
    set_i32(handle_record.data(), i32(0), -1);
    // The descriptor record comes first and the file record second, unlike the other clip calls,
    // where the file record comes first.
    const int32_t result = Call(7, handle_record.data(), clip.file.data());
    // Only a successful open changes the clip's descriptor.
    if (result == 0)
        set_i32(clip.file.data(), file::open_file, get_i32(handle_record.data(), i32(0)));
    return result;
}

int32_t IMPORT_HOST::CloseFile(CLIP& clip)
{
    std::vector<uint8_t> handle_record(8, 0);
    set_i32(handle_record.data(), i32(0), get_i32(clip.file.data(), file::open_file));
    const int32_t result = Call(8, handle_record.data(), nullptr);
    // The clip counts as closed even when the plug-in reports an error, so the old descriptor is
    // not used again.
    set_i32(clip.file.data(), file::open_file, -1);
    return result;
}

int32_t IMPORT_HOST::DescribeFormat(int32_t index, std::vector<uint8_t>* record)
{
    record->assign(format::size, 0);
    // The index travels as a number in the pointer argument and must not be dereferenced.
    return Call(14, reinterpret_cast<void*>(intptr_t(index)), record->data());
}

// ---------------------------------------------------------------------------------------
// The effect host

template <class FN>
FN EFFECT_HOST::Export(const char* name) const
{
    // The cast checks nothing, so FN must match the export's real signature. No error text is
    // asked for, because Load has already looked up these names.
    return reinterpret_cast<FN>(m_library.Symbol(name, nullptr));
}

bool EFFECT_HOST::Load(const std::string& library, std::string* error)
{
    if (!m_library.Load(library, error))
        return false;
    // These are all the names the methods below pass to Export; a call to a further export needs
    // its name here too, since the callers do not test for null.
    for (const char* name : {"AVFILE_QueryInterfaceEffect", "AVFILE_GetInfoEffect", "AVFILE_OpenEffect",
                             "AVFILE_SetupEffectParamsVideo", "AVFILE_ExecuteEffectVideo", "AVFILE_ReadImageFrame",
                             "AVFILE_CloseEffect", "AVFILE_AboutEffect", "AVFILE_CloseInterfaceEffect"})
        if (!m_library.Symbol(name, error)) {
            m_library.Unload();
            return false;
        }
    return true;
}

// The size sets both the allocation and the record's own size field, so a caller can try other
// sizes; it must at least hold that 4-byte field.
int32_t EFFECT_HOST::Query(std::vector<uint8_t>* record, uint32_t size)
{
    record->assign(size, 0);
    set_i32(record->data(), effect_interface::size_field, int32_t(size));
    return Export<int32_t (*)(uint8_t*)>("AVFILE_QueryInterfaceEffect")(record->data());
}

int32_t EFFECT_HOST::GetInfo(void* instance, std::vector<uint8_t>* record, uint32_t size)
{
    // The fill makes fields the plug-in skipped stand out from real zeros. It also fills the
    // pointer fields, so read those only after the plug-in has set them.
    record->assign(size, 0xEE);
    set_i32(record->data(), effect_info::size_field, int32_t(size));
    return Export<int32_t (*)(void*, int32_t, uint8_t*)>("AVFILE_GetInfoEffect")(instance, 0, record->data());
}

int32_t EFFECT_HOST::Open(const std::string& file, void** instance)
{
    // The record lives only for this call, and set_text cuts the file name to 259 characters.
    std::vector<uint8_t> record(effect_open::size);
    set_text(record.data(), effect_open::file_name, file);
    return Export<int32_t (*)(void**, void*, uint8_t*)>("AVFILE_OpenEffect")(instance, nullptr, record.data());
}

std::vector<uint8_t> EFFECT_HOST::MakeParams(const std::string& file, int32_t width, int32_t height) const
{
    std::vector<uint8_t> params(effect_params::size);
    set_text(params.data(), effect_params::file_name, file);
    set_i32(params.data(), effect_params::position, 0);
    set_i32(params.data(), effect_params::duration, 1);
    set_i32(params.data(), effect_params::preview_level, 21);
    set_i32(params.data(), effect_params::output_width, width);
    set_i32(params.data(), effect_params::output_height, height);
    // These point into the host's own strings: after changing either folder, make new parameters,
    // and do not use the record once the host is gone.
    set_ptr(params.data(), effect_params::host_folder, host_folder.c_str());
    set_ptr(params.data(), effect_params::new_folder, new_folder.c_str());
    return params;
}

// Works on the caller's record in place, so what the plug-in writes there is what Execute passes
// on.
int32_t EFFECT_HOST::Setup(void* instance, std::vector<uint8_t>& params, int32_t call_kind)
{
    return Export<int32_t (*)(void*, int32_t, uint8_t*)>("AVFILE_SetupEffectParamsVideo")(instance, call_kind,
                                                                                          params.data());
}

int32_t EFFECT_HOST::Execute(void* instance, std::vector<uint8_t>& params, FRAME* frame, int32_t call_kind,
                             int32_t buffer_size)
{
    // The size comes from the record, so a change made during set-up decides how large the buffer
    // is.
    frame->width = get_i32(params.data(), effect_params::output_width);
    frame->height = get_i32(params.data(), effect_params::output_height);
    frame->row_bytes = frame->width * 4;
    // Negative sides count as zero, which keeps the conversion to size_t from giving a huge
    // number.
    const size_t bytes = size_t(std::max(frame->row_bytes, 0)) * size_t(std::max(frame->height, 0));
    // At least one byte is allocated so that the buffer pointer is not null for an empty picture;
    // the reported size is still 0.
    frame->pixels.assign(std::max<size_t>(bytes, 1), 0xCD);
    // The pointer stays in the record after the call and refers to this frame's pixels until the
    // next Execute replaces it.
    set_ptr(params.data(), effect_params::buffer, frame->pixels.data());
    set_i32(params.data(), effect_params::buffer_size, buffer_size < 0 ? int32_t(bytes) : buffer_size);
    return Export<int32_t (*)(void*, int32_t, uint8_t*)>("AVFILE_ExecuteEffectVideo")(instance, call_kind,
                                                                                      params.data());
}

int32_t EFFECT_HOST::ReadImageFrame(void* instance, int32_t width, int32_t height, FRAME* frame)
{
    frame->width = width;
    frame->height = height;
    frame->row_bytes = width * 4;
    frame->pixels.assign(size_t(width) * size_t(height) * 4, 0xCD);
    std::vector<uint8_t> request(effect_frame::size);
    set_ptr(request.data(), effect_frame::buffer, frame->pixels.data());
    set_i32(request.data(), effect_frame::buffer_size, int32_t(frame->pixels.size()));
    // The output description: the width and height are its 2nd and 3rd values.
    set_i32(request.data(), i32(effect_frame::description_at + 4), width);
    // With the description at 20, the width lands at byte 24 and the height at byte 28.
    set_i32(request.data(), i32(effect_frame::description_at + 8), height);
    return Export<int32_t (*)(void*, uint8_t*)>("AVFILE_ReadImageFrame")(instance, request.data());
}

int32_t EFFECT_HOST::Close(void* instance, std::vector<uint8_t>& params)
{
    return Export<int32_t (*)(void*, void*, uint8_t*)>("AVFILE_CloseEffect")(instance, nullptr, params.data());
}

int32_t EFFECT_HOST::About()
{
    return Export<int32_t (*)()>("AVFILE_AboutEffect")();
}

int32_t EFFECT_HOST::CloseInterface()
{
    return Export<int32_t (*)()>("AVFILE_CloseInterfaceEffect")();
}

} // namespace plugin_host
