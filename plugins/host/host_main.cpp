// vellastro-plugin-host: loads one plug-in as an editor would and runs the steps named on
// its command line, one line of results on standard output per step.
//
//   vellastro-plugin-host import <library> [version N] <steps>
//     new-title            compose a new title (selector 2 on a clip named "Vellastro"):
//                          "compose <result> <file name>"
//     background           the editor renders its timeline under a clip being composed
//     clip <file>          work on the clip of a file
//     info                 selector 4: "info <result> <width> <height> <still>"
//     compose              selector 2: "compose <result> <file name>"
//     frame <w> <h> <tga>  selector 5, the frame written as a Targa: "frame <result>"
//     frame-unread <w> <h> <tga>  the same with the clip's record as it was before the
//                          graphic's header was read: only the program can answer it
//     forget               selector 9: "forget <result>"
//   vellastro-plugin-host effect <library> <host folder> <new-graphics folder> <steps>
//     setup                set-up of the effect: "setup <result> <file name>"
//     frame <w> <h> <tga>  execute: "frame <result>"
// Initialisation comes first and shut-down last ("initialise <result>", "shutdown <result>").
// The exit status is 0 when every step could be run, whatever the plug-in answered.
#include "plugin_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using namespace plugin_host;

int usage()
{
    std::fprintf(stderr, "usage: vellastro-plugin-host import <library> [version N] <steps>\n"
                         "       vellastro-plugin-host effect <library> <host folder> <new folder> <steps>\n");
    return 2;
}

bool number(const std::string& text, int32_t* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL)
        return false;
    *value = int32_t(v);
    return true;
}

bool frame_step(const std::vector<std::string>& args, size_t& i, int32_t* w, int32_t* h, std::string* out)
{
    if (i + 3 >= args.size() || !number(args[i + 1], w) || !number(args[i + 2], h) || *w <= 0 || *h <= 0 ||
        *w > 16384 || *h > 16384)
        return false;
    *out = args[i + 3];
    i += 3;
    return true;
}

int run_import(const std::vector<std::string>& args)
{
    IMPORT_HOST host;
    std::string error;
    if (!host.Load(args[0], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    size_t i = 1;
    if (i + 1 < args.size() && args[i] == "version") {
        int32_t version = 0;
        if (!number(args[i + 1], &version))
            return usage();
        host.SetVersion(version);
        i += 2;
    }
    std::printf("initialise %d\n", host.Initialise());
    std::fflush(stdout);
    IMPORT_HOST::CLIP clip = host.MakeClip("");
    bool ok = true;
    for (; ok && i < args.size(); ++i) {
        const std::string& step = args[i];
        if (step == "new-title" || step == "compose") {
            if (step == "new-title")
                clip = host.MakeClip("Vellastro");
            const int32_t result = host.Compose(clip);
            std::printf("compose %d %s\n", result, get_text(clip.file.data(), host_records::file::name).c_str());
        } else if (step == "background") {
            host.OfferBackground(true);
        } else if (step == "clip" && i + 1 < args.size()) {
            clip = host.MakeClip(args[++i]);
        } else if (step == "info") {
            std::vector<uint8_t> info;
            const int32_t result = host.FileInfo(clip, &info);
            std::printf("info %d %d %d %d\n", result, host_records::get_i32(info.data(), host_records::file_info::width),
                        host_records::get_i32(info.data(), host_records::file_info::height),
                        host_records::get_u8(info.data(), host_records::file_info::still));
        } else if (step == "frame" || step == "frame-unread") {
            int32_t w = 0, h = 0;
            std::string out;
            if (!frame_step(args, i, &w, &h, &out))
                return usage();
            // frame-unread: the clip's record as it is before the graphic's header was read
            // (no kind, no stored pictures), so that only the program can answer.
            std::vector<uint8_t> kept;
            const int32_t record_size = plugin_host::handle_size(clip.private_data);
            if (step == "frame-unread" && clip.private_data && record_size >= 64) {
                uint8_t* record = reinterpret_cast<uint8_t*>(*clip.private_data);
                kept.assign(record, record + 64);
                std::memset(record + 8, 0, 4);
                std::memset(record + 40, 0, 24);
            }
            FRAME frame;
            const int32_t result = host.ImportFrame(clip, w, h, &frame);
            if (!kept.empty())
                std::memcpy(*clip.private_data, kept.data(), kept.size());
            std::printf("%s %d\n", step.c_str(), result);
            if (result == 0 && !write_targa(frame, out, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                ok = false;
            }
        } else if (step == "forget") {
            std::printf("forget %d\n", host.Forget(clip));
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            ok = false;
        }
        std::fflush(stdout);
    }
    if (clip.private_data)
        host.Forget(clip);
    std::printf("shutdown %d\n", host.ShutDown());
    if (IMPORT_HOST::LiveFrames() != 0)
        std::printf("frames left %d\n", IMPORT_HOST::LiveFrames());
    return ok ? 0 : 1;
}

int run_effect(const std::vector<std::string>& args)
{
    if (args.size() < 3)
        return usage();
    EFFECT_HOST host;
    std::string error;
    if (!host.Load(args[0], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    host.host_folder = args[1];
    host.new_folder = args[2];
    std::vector<uint8_t> query;
    std::printf("initialise %d\n", host.Query(&query));
    void* instance = nullptr;
    if (host.Open("", &instance) != 1 || !instance) {
        std::fprintf(stderr, "the effect could not be opened\n");
        return 1;
    }
    std::vector<uint8_t> params = host.MakeParams("", 720, 486);
    bool ok = true;
    for (size_t i = 3; ok && i < args.size(); ++i) {
        const std::string& step = args[i];
        if (step == "setup") {
            const int32_t result = host.Setup(instance, params);
            std::printf("setup %d %s\n", result, get_text(params.data(), host_records::effect_params::file_name).c_str());
        } else if (step == "frame") {
            int32_t w = 0, h = 0;
            std::string out;
            if (!frame_step(args, i, &w, &h, &out))
                return usage();
            host_records::set_i32(params.data(), host_records::effect_params::output_width, w);
            host_records::set_i32(params.data(), host_records::effect_params::output_height, h);
            FRAME frame;
            const int32_t result = host.Execute(instance, params, &frame);
            std::printf("frame %d\n", result);
            if (result == 1 && !write_targa(frame, out, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                ok = false;
            }
        } else {
            std::fprintf(stderr, "unknown step %s\n", step.c_str());
            ok = false;
        }
        std::fflush(stdout);
    }
    host.Close(instance, params);
    std::printf("shutdown %d\n", host.CloseInterface());
    return ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string kind = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (kind == "import")
        return run_import(args);
    if (kind == "effect")
        return run_effect(args);
    return usage();
}
