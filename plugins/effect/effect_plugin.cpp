// vellastro, the video-effect plug-in of the Speed Razor editor: placed on the timeline it
// shows a graphic of the program over the video. Its set-up has the user compose the
// graphic in VellastroPro (which saves it to a file); each frame is read from that file when
// it can be, else rendered by the program. Nine exports, all AVFILE_.
#include "effect_instance.h"
#include "effect_resources.h"
#include "graphic_naming.h"

#include "host_records.h"
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"
#include "plugins/reader/graphic_file.h"
#include "plugins/reader/local_frames.h"
#include "plugins/reader/reader_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace host_records;
using effect_plugin::EFFECT_INSTANCE;
namespace pc = plugin_client;

// The icon, kept in the library's file as the editor's resource.
__attribute__((used, section("vellastro_resources"))) const auto kept_icon = effect_resources::icon;

inline constexpr const char* effect_name = " Vellastro";
inline constexpr const char* effect_description = "This video effect adds a Vellastro text graphic.";
inline constexpr const char* interface_first_id = "4BC41DD1-8EB3-11d2-AD75-00A0248C208C";
inline constexpr const char* interface_second_id = "4BC41DD2-8EB3-11d2-AD75-00A0248C208C";
inline constexpr const char* about_text = "Add Vellastro Text Graphic\n\n"
                                          "Vellastro Pro (c) Quorvale Systems. All rights reserved.";
constexpr int32_t default_width = 720;
constexpr int32_t default_height = 486;
// Levels up to this one are previews. Their frames are not put into the cache by this code, so
// that a full-quality request does not get one back.
constexpr int32_t preview_level_limit = 20;

// What the effects of one loaded plug-in share: the connection to the program, with the lock that
// serializes set-up and execute, and the frames already made.
struct EFFECT_STATE {
    pc::PLUGIN_GLOBALS globals;
    FRAME_CACHE cache;
};
// Made when the library loads and gone after AVFILE_CloseInterfaceEffect or unloading. It is null
// as well when memory ran out at loading, so the exports test it before use.
EFFECT_STATE* g_state = nullptr;

void show_diagnostic_on_stderr(const std::string& caption, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

void create_state()
{
    if (g_state)
        return;
    // nothrow, because this runs while the library is being loaded and an exception must not leave
    // the constructor function.
    g_state = new (std::nothrow) EFFECT_STATE;
    if (!g_state)
        return;
    pc::PLUGIN_GLOBALS& g = g_state->globals;
    g.build = pc::PLUGIN_BUILD::speed_razor;
    // -1 stands for no started program; a process number is above zero.
    g.program_process = -1;
    g.use_event = true;
    g.diagnostic = show_diagnostic_on_stderr;
    // Read once from the machine's settings, so a change takes effect when the plug-in is loaded
    // again. A missing value counts as off.
    const auto messages = pc::read_setting_number(g, pc::SETTINGS_ROOT::machine, pc::plugin_settings_key,
                                                  "ProcessInsyncMessagesWhileCompose");
    g.process_messages_while_composing = messages && *messages != 0;
}

void free_state()
{
    if (!g_state)
        return;
    // The cache is emptied by its own function before the state that holds it is deleted, and the
    // pointer is cleared so that a second call does nothing.
    frame_cache_free(g_state->cache);
    delete g_state;
    g_state = nullptr;
}

void show(const std::string& text)
{
    // Without a state there are no globals to report through, so the text goes straight to stderr;
    // the about text thus appears even then.
    if (g_state)
        pc::show_diagnostic(g_state->globals, text);
    else
        show_diagnostic_on_stderr("Vellastro", text);
}

std::string text_at(const uint8_t* record, FIELD field)
{
    return get_text(record, field);
}

// The raster the editor asks for: 720 by 486 when it gives a zero width or height.
void raster_of(const uint8_t* params, int32_t* width, int32_t* height)
{
    *width = get_i32(params, effect_params::output_width);
    *height = get_i32(params, effect_params::output_height);
    // One zero is enough to replace both values, so a given width is not combined with a default
    // height. Negative values pass, and the callers' size checks deal with them.
    if (*width == 0 || *height == 0) {
        *width = default_width;
        *height = default_height;
    }
}

void zero_buffer(const uint8_t* params)
{
    uint8_t* buffer = get_ptr<uint8_t>(params, effect_params::buffer);
    const int32_t size = get_i32(params, effect_params::buffer_size);
    // The size is signed in the record; a negative one would turn into a huge count for memset.
    if (buffer && size > 0)
        std::memset(buffer, 0, size_t(size));
}

// What the set-up and the execute send besides the code: the effect's raster, timing, aspect
// and field order, and a fresh private record naming its graphic.
pc::HOST_REQUEST effect_request(int32_t code, const EFFECT_INSTANCE& instance, const uint8_t* params,
                                const std::string& file_name, bool has_file)
{
    pc::HOST_REQUEST request;
    request.code = code;
    raster_of(params, &request.width, &request.height);
    request.position = get_i32(params, effect_params::position);
    request.duration = get_i32(params, effect_params::duration);
    request.aspect_from_project = false;
    // The record's 32-bit value is cut to its low 16 bits, as the request holds a 16-bit one.
    request.aspect_x = int16_t(get_i32(params, effect_params::aspect_x) & 0xFFFF);
    request.aspect_y = int16_t(get_i32(params, effect_params::aspect_y) & 0xFFFF);
    request.host_flags = get_i32(params, effect_params::preview_level) <= preview_level_limit ? 1 : 0;
    const int32_t field_flags = get_i32(params, effect_params::field_flags);
    // Bit 0x8 turns fields on and bit 0x20 then picks which: 0x00 gives 0, 0x08 gives 2 and 0x28
    // gives 1. Bit 0x20 alone has no effect.
    request.field_mode = (field_flags & 0x8) ? ((field_flags & 0x20) ? 1 : 2) : 0;
    request.extra_flags = plugin_block::flag_premultiplied | plugin_block::flag_host_file_name |
                          plugin_block::flag_save_to_host_name;
    // Set-up sets this for an effect that had no graphic yet; execute passes has_file as true,
    // since it has a name by then.
    if (!has_file)
        request.extra_flags |= plugin_block::flag_new_graphic;
    request.record = pc::make_name_record(file_name, instance.kind);
    // The two values written below take bytes 8 to 15, so a shorter record is left alone.
    if (request.record.size() >= 16) {
        set_i32(request.record.data(), i32(8), instance.kind);
        set_i32(request.record.data(), i32(12), 0);
    }
    return request;
}

// The picture under the effect, asked from the editor through its frame-read callback.
void ask_background(pc::HOST_REQUEST& request, EFFECT_INSTANCE* instance, const uint8_t* params)
{
    const auto read_frame = get_ptr<void>(params, effect_params::read_frame);
    // Without the callback the request keeps no background function and no background size.
    if (!read_frame)
        return;
    auto callback = reinterpret_cast<effect_params::read_frame_fn>(read_frame);
    const int32_t width = request.width, height = request.height;
    request.background_width = width;
    request.background_height = height;
    // Copied out of the editor's record, so the function stored below owns what it needs and does
    // not read params when it is called.
    std::vector<uint8_t> description(params + effect_params::output_at,
                                     params + effect_params::output_at + effect_params::output_values * 4);
    const int32_t value_1024 = get_i32(params, effect_params::value_1024);
    const int32_t aspect_x = get_i32(params, effect_params::aspect_x);
    const int32_t aspect_y = get_i32(params, effect_params::aspect_y);
    // Everything is captured by value, but the instance is captured as a pointer and must outlive
    // the request.
    request.render_background = [=](std::vector<uint8_t>& pixels) {
        // The client hands an empty picture: it is sized here, to the effect's raster.
        const uint64_t whole = uint64_t(width) * uint64_t(height) * 4;
        // The size is computed in 64 bits and must fit the record's signed 32-bit fields; 720 by
        // 486 needs 1399680 bytes. False tells the client that there is no background.
        if (width <= 0 || height <= 0 || whole > uint64_t(INT32_MAX))
            return false;
        pixels.assign(size_t(whole), 0);
        uint8_t asked[background::size] = {};
        const int32_t bytes = int32_t(whole);
        // Writes by slot number, four bytes each: slot 5 is at byte 20 and slot 124 at byte 496.
        auto value = [&](int index, int32_t v) { set_i32(asked, i32(uint32_t(index) * 4), v); };
        value(0, int32_t(background::size));
        value(1, -1);
        value(2, value_1024);
        value(3, 0);
        value(5, bytes);
        // Has to come before the values below: the copy starts at slot 6 and would otherwise
        // overwrite those it covers, such as the raster with its defaults applied.
        std::memcpy(asked + 6 * 4, description.data(), description.size());
        value(6 + 1, width);
        value(6 + 2, height);
        value(6 + 30, bytes);
        value(124, aspect_x);
        value(125, aspect_y);
        // The pixels already have their final size, so this address stays valid during the call;
        // resizing them after this line could move them.
        set_ptr(asked, background::buffer, pixels.data());
        return callback(instance, 1, asked) == 1;
    };
}

} // namespace

// Plain C names let the editor find the functions by name, and the visibility exports them even
// from a build that hides its symbols by default.
#define VELLASTRO_EXPORT extern "C" __attribute__((visibility("default")))
// The exports are declared with the types the editor calls them through: an instance is its
// opaque handle (void*), the records are bytes. A call through another function type would
// be undefined.

VELLASTRO_EXPORT int32_t AVFILE_QueryInterfaceEffect(uint8_t* record)
{
    // The caller states the record's size in the record itself; a shorter one is refused before
    // anything is written.
    if (!record || get_i32(record, effect_interface::size_field) < int32_t(effect_interface::least_size))
        return 0;
    set_text(record, effect_interface::first_id, interface_first_id);
    set_text(record, effect_interface::second_id, interface_second_id);
    set_i32(record, effect_interface::value_204, 5);
    set_i32(record, effect_interface::value_208, 2);
    set_i32(record, effect_interface::value_212, 1);
    return 1;
}

VELLASTRO_EXPORT int32_t AVFILE_GetInfoEffect(void* handle, int32_t /*effect*/, uint8_t* record)
{
    EFFECT_INSTANCE* const instance = static_cast<EFFECT_INSTANCE*>(handle);
    if (!record || get_i32(record, effect_info::size_field) < int32_t(effect_info::least_size))
        return 0;
    set_i32(record, i32(4), 0);
    set_i32(record, i32(8), 0);
    set_i32(record, i32(12), 0);   // the 4-byte pointer slots stay empty
    set_i32(record, i32(16), 0);
    // These point to constants in the library, so they are valid while it stays loaded and are not
    // the editor's to free.
    set_ptr(record, effect_info::name, effect_name);
    set_ptr(record, effect_info::description, effect_description);
    set_i32(record, i32(20), 2);
    set_i32(record, i32(24), 0);
    // The icon's pixels, 40 bytes past the start of its bitmap resource.
    std::memset(record + 32, 0, 64 - 32);
    set_i32(record, effect_info::has_icon, 1);
    set_ptr(record, effect_info::icon, kept_icon.data() + effect_resources::icon_header_bytes);
    set_i32(record, i32(64), 8);
    set_i32(record, i32(1076), 0);
    // The block is lent from the instance and goes with it in AVFILE_CloseEffect. A null handle is
    // allowed and gives an empty block with a count of 0.
    set_ptr(record, effect_info::parameter_block, instance ? instance->parameter_block : nullptr);
    set_i32(record, effect_info::parameter_count, instance ? instance->parameter_count : 0);
    for (uint32_t at : {1084u, 1088u, 1092u})
        set_i32(record, i32(at), 0);
    return 1;
}

VELLASTRO_EXPORT int32_t AVFILE_OpenEffect(void** place, void* /*unused*/, uint8_t* record)
{
    if (!place)
        return 0;
    EFFECT_INSTANCE* instance = effect_plugin::create_instance();
    if (!instance)
        return 0;
    // The result of loading is not used: an effect whose graphic cannot be read still opens. The
    // instance keeps the name, and execute and set-up go on from that.
    const std::string name = record ? text_at(record, effect_open::file_name) : std::string();
    if (!name.empty())
        effect_plugin::load_graphic_description(*instance, name);
    *place = instance;
    return 1;
}

VELLASTRO_EXPORT int32_t AVFILE_SetupEffectParamsVideo(void* handle, int32_t call_kind, uint8_t* params)
{
    EFFECT_INSTANCE* const instance = static_cast<EFFECT_INSTANCE*>(handle);
    // Only kind 1 has work to do; others are answered as done without looking at the handle or the
    // record.
    if (call_kind != 1)
        return 1;
    if (!g_state || !instance || !params)
        return 0;
    pc::PLUGIN_GLOBALS& g = g_state->globals;
    // Held to the end, through the whole set-up loop, so an execute from another thread waits
    // until the user has finished.
    std::lock_guard<std::mutex> lock(g.call_lock);
    // A set-up starts with no failure on record, whatever an earlier call ran into.
    g.last_failure_tick = 0;
    // The new graphic's name first: with no name free the program is not started for nothing.
    std::string file_name = instance->file_name;
    const bool has_file = !file_name.empty();
    const char* new_folder = get_ptr<const char>(params, effect_params::new_folder);
    if (!has_file) {
        std::string message;
        file_name = effect_naming::new_graphic_name(new_folder ? new_folder : "", &message);
        if (file_name.empty()) {
            show(message);
            return 0;
        }
    }
    const char* host_folder = get_ptr<const char>(params, effect_params::host_folder);
    // An empty window means that the program is neither running nor could be started, and nothing
    // has been changed in the instance yet.
    const pc::MAIN_WINDOW window = pc::locate_and_start_main_program(g, host_folder ? host_folder : "");
    if (!window)
        return 0;
    pc::HOST_REQUEST request = effect_request(plugin_block::request_setup, *instance, params, file_name, has_file);
    request.folder = new_folder ? new_folder : "";
    ask_background(request, instance, params);

    // The answer arrives through a callback during the loop. The taken flag tells an answer with
    // an empty name from a loop that ended with no answer at all.
    std::string answered;
    bool taken = false;
    const auto take_answer = [&](const pc::REQUEST_ANSWER& answer) {
        taken = true;
        answered = answer.record_file_name;
    };
    // On failure the editor's record and the instance keep their old graphic; the request's
    // objects are closed on this way out too.
    if (!pc::run_setup_loop(g, request, window, {}, take_answer) || !taken) {
        pc::close_request_objects(g);
        return 0;
    }
    pc::close_request_objects(g);
    set_text(params, effect_params::file_name, answered);
    // The user may have saved the graphic under its old name, and frames cached for that name
    // would then show the old picture.
    if (!answered.empty())
        frame_cache_drop(g_state->cache, answered.c_str());
    // Also called for an empty answer, which clears the name and fields; the effect then counts as
    // having no graphic.
    effect_plugin::load_graphic_description(*instance, answered);
    return 1;
}

VELLASTRO_EXPORT int32_t AVFILE_ExecuteEffectVideo(void* handle, int32_t call_kind, uint8_t* params)
{
    EFFECT_INSTANCE* const instance = static_cast<EFFECT_INSTANCE*>(handle);
    // Tested before the call kind, so a set skip field gives 0 for other kinds as well.
    if (!params || get_i32(params, effect_params::skip) != 0)
        return 0;
    if (call_kind != 1)
        return 1;
    if (!g_state || !instance)
        return 0;
    // The record the editor keeps names the graphic; the instance's name stands in for it.
    std::string file_name = text_at(params, effect_params::file_name);
    if (file_name.empty())
        file_name = instance->file_name;
    // An effect without a graphic is not an error: the frame is zeroed and reported as done.
    if (file_name.empty()) {
        zero_buffer(params);
        return 1;
    }
    int32_t width = 0, height = 0;
    raster_of(params, &width, &height);
    // Computed in 64 bits, since a large width and height would overflow 32; 720 by 486 gives
    // 1399680.
    const int64_t expected = int64_t(width) * height * 4;
    const int32_t size = get_i32(params, effect_params::buffer_size);
    uint8_t* buffer = get_ptr<uint8_t>(params, effect_params::buffer);
    // This also catches a negative size and a negative width or height. The call still reports
    // success, with as much of the buffer zeroed as the record says there is.
    if (!buffer || width <= 0 || height <= 0 || size < expected) {
        char text[160];
        std::snprintf(text, sizeof text, "Video output buffer too small: width=%d height=%d size=%d expected=%lld",
                      width, height, size, static_cast<long long>(expected));
        show(text);
        zero_buffer(params);
        return 1;
    }
    pc::PLUGIN_GLOBALS& g = g_state->globals;
    std::lock_guard<std::mutex> lock(g.call_lock);
    // The header fields belong to the instance's last name, so they are read again when the
    // editor's record names another file. This has to happen before the kind, flags and stored
    // sizes are taken below.
    if (file_name != instance->file_name)
        effect_plugin::load_graphic_description(*instance, file_name);
    const int32_t level = get_i32(params, effect_params::preview_level);
    const int32_t position = get_i32(params, effect_params::position);
    const int32_t duration = get_i32(params, effect_params::duration);

    LOCAL_FRAME_REQUEST local;
    local.host = LOCAL_FRAME_HOST::speed_razor;
    // Points into file_name, which must stay unchanged while local is in use.
    local.file_name = file_name.c_str();
    local.kind = instance->kind;
    local.has_thumbnail = (instance->flags & effect_plugin::flag_thumbnail) != 0;
    local.full_width = instance->stored_width;
    local.full_height = instance->stored_height;
    local.preview = level <= preview_level_limit;
    local.position = position;
    local.duration = duration;
    local.width = width;
    local.height = height;
    local.row_bytes = 0;
    local.pixels = buffer;
    local.buffer_size = uint64_t(size);
    // A frame decoded from the file is kept as one the program gave would be, so that the
    // editor's next request for it (a still at any position) is a copy from the cache, not
    // another decode and unpremultiply. A hit is not stored again.
    const bool cached = !local.preview && frame_cache_find(g_state->cache, local.file_name, width, height, local.kind,
                                                           position, duration) != nullptr;
    // The file is tried first, so the program is found or started only when the frame cannot be
    // had without it.
    if (import_frame_locally(local, g_state->cache) == GRAPHIC_READ_RESULT::ok) {
        if (!local.preview && !cached)
            frame_cache_store(g_state->cache, file_name.c_str(), width, height, instance->kind, position, duration,
                              buffer);
        return 1;
    }

    const char* host_folder = get_ptr<const char>(params, effect_params::host_folder);
    const pc::MAIN_WINDOW window = pc::locate_and_start_main_program(g, host_folder ? host_folder : "");
    if (!window)
        return 0;
    const pc::HOST_REQUEST request = effect_request(plugin_block::request_execute, *instance, params, file_name, true);
    bool copied = false;
    // Called during the execute loop, while the lock is held; it writes into the editor's buffer
    // directly.
    const auto take_answer = [&](const pc::REQUEST_ANSWER& answer) {
        // An answer of another size is passed over and copied stays false, so the call ends with
        // 0.
        if (answer.width != width || answer.height != height || !pc::copy_answer_frame(answer, buffer, uint64_t(width) * 4))
            return;
        copied = true;
        // Done before the frame is stored, so a later hit gives the editor finished pixels that
        // must not be unpremultiplied again.
        unpremultiply_frame(buffer, width, height);
        if (level > preview_level_limit)
            frame_cache_store(g_state->cache, file_name.c_str(), width, height, instance->kind, position, duration,
                              buffer);
    };
    const int32_t result = pc::run_execute_loop(g, request, window, take_answer);
    pc::close_request_objects(g);
    // A loop that ended well is not enough: without a copied frame the buffer holds no picture,
    // and the editor has to learn of it.
    return result == 0 && copied ? 1 : 0;
}

VELLASTRO_EXPORT int32_t AVFILE_ReadImageFrame(void* handle, uint8_t* frame_request)
{
    EFFECT_INSTANCE* const instance = static_cast<EFFECT_INSTANCE*>(handle);
    if (!instance || !frame_request)
        return 0;
    // Builds the record an execute call would get and leaves the work to that export. With zeros
    // elsewhere, the skip field is off and the host folder is null, which is passed on as an empty
    // text. The lock is taken in there and must not be taken here, because a std::mutex cannot be
    // locked twice by one thread.
    std::vector<uint8_t> params(effect_params::size, 0);
    set_text(params.data(), effect_params::file_name, instance->file_name);
    std::memcpy(params.data() + effect_params::output_at, frame_request + effect_frame::description_at,
                effect_frame::description_bytes);
    // One above the limit, 21, asks for the full picture and not a preview.
    set_i32(params.data(), effect_params::preview_level, preview_level_limit + 1);
    // Position 0 of duration 1 makes it the only frame of its graphic.
    set_i32(params.data(), effect_params::position, 0);
    set_i32(params.data(), effect_params::duration, 1);
    set_ptr(params.data(), effect_params::buffer, get_ptr<void>(frame_request, effect_frame::buffer));
    set_i32(params.data(), effect_params::buffer_size, get_i32(frame_request, effect_frame::buffer_size));
    const int32_t result = AVFILE_ExecuteEffectVideo(instance, 1, params.data());
    // The description is repeated in the second place even when no frame was made; memmove allows
    // the two areas to overlap.
    std::memmove(frame_request + effect_frame::second_description_at, frame_request + effect_frame::description_at,
                 effect_frame::description_bytes);
    return result;
}

VELLASTRO_EXPORT int32_t AVFILE_CloseEffect(void* handle, void* /*unused*/, uint8_t* params)
{
    EFFECT_INSTANCE* const instance = static_cast<EFFECT_INSTANCE*>(handle);
    if (!g_state)
        return 4;
    if (params) {
        // Frames of this graphic are dropped by name, so another effect that shows the same file
        // has its next frame made again.
        const std::string name = text_at(params, effect_params::file_name);
        if (!name.empty())
            frame_cache_drop(g_state->cache, name.c_str());
        // The editor's memory block (malloc'd) goes with the effect.
        std::free(get_ptr<void>(params, effect_params::memory));
        // Cleared so that a second close with the same record frees null, which does nothing.
        set_ptr(params, effect_params::memory, nullptr);
    }
    // Frees the parameter block too, so the pointer handed out by AVFILE_GetInfoEffect ends here.
    // A null handle is accepted.
    effect_plugin::free_instance(instance);
    return 1;
}

VELLASTRO_EXPORT int32_t AVFILE_AboutEffect()
{
    show(about_text);
    return 1;
}

// The editor is done with the plug-in: a program this plug-in started is closed here, as at
// unloading, since the state that knows about it goes now.
VELLASTRO_EXPORT int32_t AVFILE_CloseInterfaceEffect()
{
    // The program and the request's objects are closed through the globals, so both must go before
    // free_state deletes them.
    if (g_state) {
        pc::close_started_program(g_state->globals);
        pc::close_request_objects(g_state->globals);
    }
    free_state();
    return 1;
}

namespace {
// Runs when the library is loaded, before the editor can call an export, so the exports find the
// state in place.
__attribute__((constructor)) void on_load()
{
    create_state();
}

__attribute__((destructor)) void on_unload()
{
    // Nothing is left to do when the editor has already called AVFILE_CloseInterfaceEffect;
    // otherwise the same steps are taken here in the same order.
    if (!g_state)
        return;
    pc::close_started_program(g_state->globals);
    pc::close_request_objects(g_state->globals);
    free_state();
}
} // namespace
