// A clip-server component for the tests, built as a maker would ship one (a shared library
// exporting the one C entry of video/clip_server_component.h): it keeps clips as files in
// its store folder ($FILE_CLIP_SERVER_STORE, else $XDG_DATA_HOME/file-clip-server), and plays
// the loaded one by decoding it with FFmpeg, writing each frame's MD5 (the frame's planes
// packed without padding, as `ffmpeg -f framemd5` hashes them) to frames.md5 in the store.
// A clip FFmpeg cannot decode is refused at load, with its reason as the error text.
//
// Built three ways: the component; with FILE_CLIP_SERVER_CATEGORY, one of another category;
// with FILE_CLIP_SERVER_NO_ENTRY, a plain library that exports no entry.
#include "video/clip_server_component.h"

#ifdef FILE_CLIP_SERVER_NO_ENTRY
// A library like any other: something to export, but not the component's entry.
extern "C" __attribute__((visibility("default"))) int file_clip_plain_library(void)
{
    return 1;
}
#else
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
#ifndef FILE_CLIP_SERVER_CATEGORY
#define FILE_CLIP_SERVER_CATEGORY VELLASTRO_CLIP_SERVER_CATEGORY
#endif
#ifndef FILE_CLIP_SERVER_CLASS_ID
#define FILE_CLIP_SERVER_CLASS_ID "{6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41}"
#endif

// One server's state, made by create and handed back to the table's functions as a void pointer.
// The status starts at 0, becomes 1 after a load and 2 after a completed play, and stop turns 2
// back into 1.
struct FILE_SERVER {
    std::string store;
    // Text of the last failure, held until error_text hands it over.
    std::string error;
    // Bare file name inside the clips folder, empty when no clip is loaded.
    std::string loaded;
    // The listing taken by first_clip_name; next is the index of the name to hand out after it.
    std::vector<std::string> names;
    size_t next = 0;
    int32_t status = 0;
};

FILE_SERVER* as_server(void* server)
{
    return static_cast<FILE_SERVER*>(server);
}

char* copy_text(const std::string& text)
{
    // Allocated with malloc because the caller gives the text back through free_text, which uses
    // free. The extra byte holds the terminating zero.
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::string store_folder()
{
    // A variable that is set but empty counts as unset. With neither variable given and
    // HOME=/home/op, the store is /home/op/.local/share/file-clip-server.
    if (const char* folder = std::getenv("FILE_CLIP_SERVER_STORE"); folder && *folder)
        return folder;
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        base = data;
    else
        base = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.local/share";
    return base + "/file-clip-server";
}

bool make_folder(const std::string& path)
{
    // A folder that is already there counts as success. mkdir makes one level only, so a missing
    // parent makes this fail.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string base_name(const std::string& path)
{
    // "/media/a.mov" gives "a.mov", a name without a slash comes back whole, and one ending in a
    // slash gives an empty text.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string clips_folder(const FILE_SERVER& server)
{
    return server.store + "/clips";
}

std::string av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string md5_hex(const uint8_t* bytes, int size)
{
    uint8_t sum[16];
    av_md5_sum(sum, bytes, size);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : sum) {
        // High half first, so the byte 0x3f becomes "3f".
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Decodes every frame of the file's video stream, handing each frame's MD5 on; empty when
// it went through, else why not.
template <class ON_FRAME>
std::string decode(const std::string& path, ON_FRAME on_frame)
{
    AVFormatContext* format = nullptr;
    int status = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    // A failed open leaves nothing to free, so returning here is fine. Later failures set the
    // error text instead and run on to the frees at the end.
    if (status < 0)
        return "cannot open it: " + av_text(status);
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> bytes;
    std::string error;
    int frames = 0;
    // Takes all the frames the decoder has ready. EAGAIN means it wants another packet and EOF
    // that it has been emptied, so both are normal ends; any other code sets the error, which
    // stops the read loop.
    const auto drain = [&]() {
        while ((status = avcodec_receive_frame(context, frame)) >= 0) {
            const auto pixels = AVPixelFormat(frame->format);
            // Alignment 1 leaves out row padding, which would otherwise change the hash. A 4x2
            // frame in yuv420p takes 8 + 2 + 2 = 12 bytes.
            const int size = av_image_get_buffer_size(pixels, frame->width, frame->height, 1);
            if (size <= 0) {
                error = "a frame of no known size";
                return false;
            }
            bytes.resize(size_t(size));
            av_image_copy_to_buffer(bytes.data(), size, frame->data, frame->linesize, pixels, frame->width,
                                    frame->height, 1);
            on_frame(frames++, md5_hex(bytes.data(), size));
            av_frame_unref(frame);
        }
        if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
            error = "cannot decode it: " + av_text(status);
            return false;
        }
        return true;
    };
    const AVCodec* codec = nullptr;
    int stream = -1;
    // The chain stops at the first step that fails, and a set error skips the reading and flushing
    // below.
    if ((status = avformat_find_stream_info(format, nullptr)) < 0)
        error = "no stream information: " + av_text(status);
    else if ((stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) < 0 || !codec)
        error = "no video stream";
    else if (!(context = avcodec_alloc_context3(codec)) ||
             avcodec_parameters_to_context(context, format->streams[stream]->codecpar) < 0 ||
             (status = avcodec_open2(context, codec, nullptr)) < 0)
        error = "no decoder: " + av_text(status);
    while (error.empty() && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0)
            drain();
        // Packets of other streams are released too, as av_read_frame hands out a new reference
        // each time.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so it gives up the frames it held
    // back for reordering. Without it the last frames of many clips would be missing.
    if (error.empty() && avcodec_send_packet(context, nullptr) >= 0)
        drain();
    if (error.empty() && frames == 0)
        error = "no frame in it";
    // These calls accept pointers that are still null, as the context is when no video stream was
    // found.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return error;
}

bool copy_file(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out)
        return false;
    // An empty source makes the copy fail, since inserting no characters sets the output stream's
    // fail bit.
    out << in.rdbuf();
    return bool(out);
}

int32_t delete_stored(FILE_SERVER* server, const char* name)
{
    // Only the last part of the name counts, so "old/a.mov" deletes "a.mov" from the clips folder.
    // A null name becomes empty and is refused.
    const std::string clip = base_name(name ? name : "");
    if (clip.empty() || std::remove((clips_folder(*server) + "/" + clip).c_str()) != 0) {
        server->error = "no clip " + clip + " is stored";
        return 0;
    }
    // Deleting the loaded clip unloads it, and the next run then answers that no clip is loaded.
    if (server->loaded == clip)
        server->loaded.clear();
    return 1;
}

void* create()
{
    // The caller owns the server and ends it with destroy. No folder is made until initialize.
    auto* server = new FILE_SERVER;
    server->store = store_folder();
    return server;
}

void destroy(void* server)
{
    delete as_server(server);
}

void free_text(char* text)
{
    std::free(text);
}

int32_t initialize(void* self)
{
    FILE_SERVER* server = as_server(self);
    // The store comes first because the clips folder lies inside it.
    if (make_folder(server->store) && make_folder(clips_folder(*server)))
        return 1;
    server->error = "cannot make the store " + server->store + ": " + std::strerror(errno);
    return 0;
}

int32_t kind(void*)
{
    return 1;
}

char* first_clip_name(void* self)
{
    FILE_SERVER* server = as_server(self);
    // Each call takes a fresh listing and starts again at its beginning, so clips stored or
    // deleted during a walk do not show until the next one.
    server->names.clear();
    server->next = 0;
    if (DIR* folder = ::opendir(clips_folder(*server).c_str())) {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                server->names.emplace_back(entry->d_name);
        ::closedir(folder);
    }
    // readdir gives no fixed order, so sorting makes the walk repeatable. With b.mov and a.mov
    // stored, this call gives a.mov, next_clip_name gives b.mov, and the call after that gives
    // null.
    std::sort(server->names.begin(), server->names.end());
    return server->next < server->names.size() ? copy_text(server->names[server->next++]) : nullptr;
}

char* next_clip_name(void* self)
{
    FILE_SERVER* server = as_server(self);
    return server->next < server->names.size() ? copy_text(server->names[server->next++]) : nullptr;
}

int32_t delete_named_clip(void* self, const char* name)
{
    return delete_stored(as_server(self), name);
}

char* error_text(void* self)
{
    FILE_SERVER* server = as_server(self);
    // The text is copied before it is cleared, so a failure is reported once and a second call
    // gives null.
    char* text = server->error.empty() ? nullptr : copy_text(server->error);
    server->error.clear();
    return text;
}

// `clip load`: the named file, once FFmpeg has read every frame of it, is stored.
int32_t send_request(void* self, const VELLASTRO_CLIP_REQUEST* request, int32_t, int32_t, int32_t)
{
    FILE_SERVER* server = as_server(self);
    const std::string path = request && request->clip_name ? request->clip_name : "";
    // The decode serves purely as a check here, so the hashes go to an empty callback. A refused
    // file leaves the store, the loaded clip and the status as they were.
    const std::string why = decode(path, [](int, const std::string&) {});
    if (!why.empty()) {
        server->error = "cannot read clip " + path + ": " + why;
        return 0;
    }
    // Clips are stored under their bare file name, so loading "x/a.mov" and then "y/a.mov" leaves
    // one clip, the second.
    const std::string clip = base_name(path);
    if (!copy_file(path, clips_folder(*server) + "/" + clip)) {
        server->error = "cannot store clip " + clip;
        return 0;
    }
    server->loaded = clip;
    server->status = 1;
    return 1;
}

// `clip play`: every frame of the loaded clip decoded, its MD5 written to the store's log.
int32_t run(void* self)
{
    FILE_SERVER* server = as_server(self);
    if (server->loaded.empty()) {
        server->error = "no clip is loaded";
        return 0;
    }
    // Opened for appending, so plays follow one another in the log. Frame numbers start again at 0
    // with each play, which marks where one begins.
    std::ofstream log(server->store + "/frames.md5", std::ios::app);
    // Reads the stored copy, so the file named at load may be gone by now.
    const std::string why = decode(clips_folder(*server) + "/" + server->loaded,
                                   [&](int index, const std::string& md5) { log << index << ' ' << md5 << '\n'; });
    if (!why.empty()) {
        server->error = "cannot play clip " + server->loaded + ": " + why;
        return 0;
    }
    // The clip is decoded within this call, so status 2 appears only once the whole play has
    // succeeded.
    server->status = 2;
    return 1;
}

int32_t go_to_frame(void*, int32_t, int32_t)
{
    // Accepted without effect, as are set_position and command: run starts the clip from its
    // beginning regardless.
    return 1;
}

int32_t set_position(void*, int32_t)
{
    return 1;
}

int32_t stop(void* self, int32_t)
{
    // Only a played clip goes back to loaded; with nothing loaded yet the status stays 0.
    if (as_server(self)->status == 2)
        as_server(self)->status = 1;
    return 1;
}

int32_t command(void*, int32_t, const char*, int32_t, int32_t)
{
    return 1;
}

int32_t get_status(void* self)
{
    return as_server(self)->status;
}

int32_t delete_clip(void* self, const VELLASTRO_CLIP_REQUEST* request)
{
    return delete_stored(as_server(self), request ? request->clip_name : nullptr);
}
} // namespace

extern "C" __attribute__((visibility("default"))) const VELLASTRO_CLIP_COMPONENT* vellastro_clip_component(void)
{
    // Static, so the returned pointer stays valid while the library is loaded. The entries are
    // matched by position and must keep the order of the struct's members.
    static const VELLASTRO_CLIP_COMPONENT table = {
        VELLASTRO_CLIP_COMPONENT_VERSION,
        FILE_CLIP_SERVER_CATEGORY,
        FILE_CLIP_SERVER_CLASS_ID,
        "File Clip Server",
        create,
        destroy,
        free_text,
        initialize,
        kind,
        first_clip_name,
        next_clip_name,
        delete_named_clip,
        error_text,
        send_request,
        run,
        go_to_frame,
        set_position,
        stop,
        command,
        get_status,
        delete_clip,
    };
    return &table;
}
#endif
