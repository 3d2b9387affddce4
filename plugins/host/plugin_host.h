// A small host editor for the plug-ins: loads a plug-in library with dlopen as an editor
// does and drives it through its exports, keeping the records an editor keeps (host_records.h).
// IMPORT_HOST plays the import interface (impt-qvx, impt-vellastro); EFFECT_HOST the effect
// interface (vellastro). Plain C++ and POSIX: it shares nothing with the plug-ins but the
// records.
#pragma once

#include "host_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plugin_host {

// The editor's project, as its project-settings function tells it.
struct PROJECT {
    int32_t width = 720;
    int32_t height = 486;
    int32_t aspect_num = 9;
    int32_t aspect_den = 10;
};

// A loaded library: dlopen'd on Load, dlclose'd on Unload (or when the object goes).
class LIBRARY {
public:
    LIBRARY() = default;
    ~LIBRARY() { Unload(); }
    LIBRARY(const LIBRARY&) = delete;
    LIBRARY& operator=(const LIBRARY&) = delete;
    bool Load(const std::string& path, std::string* error);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    void* Symbol(const char* name, std::string* error) const;
    const std::string& Path() const { return m_path; }

private:
    void* m_handle = nullptr;
    std::string m_path;
};

// The editor's memory table: handles whose size it remembers. Counts what is live, so that a
// test sees a plug-in dispose what it allocated.
host_records::handle allocate_handle(int32_t size);
int32_t handle_size(host_records::handle h);
void dispose_handle(host_records::handle h);
int live_handles();

// A frame the host got: rows as the host's buffer holds them (bottom row first), B, G, R, A.
struct FRAME {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;
    std::vector<uint8_t> pixels;
};
// Writes an uncompressed 32-bit Targa (bottom row first, 8 alpha bits) of the frame.
bool write_targa(const FRAME& frame, const std::string& path, std::string* error);

class IMPORT_HOST {
public:
    using entry_fn = int32_t (*)(int32_t selector, void* standard, void* first, void* second);

    IMPORT_HOST();
    ~IMPORT_HOST();
    IMPORT_HOST(const IMPORT_HOST&) = delete;
    IMPORT_HOST& operator=(const IMPORT_HOST&) = delete;

    bool Load(const std::string& library, std::string* error);
    void Unload();
    LIBRARY& Library() { return m_library; }

    // The editor's interface version (3 and later: open files, settings function) and project.
    void SetVersion(int32_t version) { host_records::set_i32(m_standard.data(), host_records::standard::version, version); }
    int32_t Version() const { return host_records::get_i32(m_standard.data(), host_records::standard::version); }
    PROJECT& Project();

    // The editor renders its timeline under a clip being composed (a picture of bands); the
    // frames it made and has not yet disposed are counted.
    void OfferBackground(bool offer);
    static int LiveFrames();

    // One selector with the host's standard parameters.
    int32_t Call(int32_t selector, void* first, void* second);

    // Selector 0; the import-information record it filled.
    int32_t Initialise();
    const std::vector<uint8_t>& ImportInfo() const { return m_import_info; }
    // Selector 1.
    int32_t ShutDown();

    // The clip the host works on: its file record and its private-data handle.
    struct CLIP {
        std::vector<uint8_t> file = std::vector<uint8_t>(host_records::file::size);
        std::vector<uint8_t> clip_record = std::vector<uint8_t>(host_records::clip::size);
        host_records::handle private_data = nullptr;
        std::vector<uint8_t> prefs;   // impt-vellastro: the clip's saved preferences
        CLIP();
    };
    // A clip of a file (no open file); the name "Vellastro" asks for a new title.
    CLIP MakeClip(const std::string& name) const;

    // Selector 4 with a fresh file-information record; the record is kept in `info`.
    int32_t FileInfo(CLIP& clip, std::vector<uint8_t>* info);
    // Selector 2: compose the clip (for a new title the file record then names the file).
    int32_t Compose(CLIP& clip);
    // Selector 5: one frame into a buffer of width x height at row bytes, at a position.
    int32_t ImportFrame(CLIP& clip, int32_t width, int32_t height, FRAME* frame, int32_t flags = 0,
                        int32_t position = 0, int32_t duration = 1, int32_t buffer_size = -1);
    // Selector 9, then the host's handle goes.
    int32_t Forget(CLIP& clip);
    // Selectors 7 and 8 (impt-qvx, version 3 and later).
    int32_t OpenFile(CLIP& clip);
    int32_t CloseFile(CLIP& clip);
    // Selector 14.
    int32_t DescribeFormat(int32_t index, std::vector<uint8_t>* record);

private:
    LIBRARY m_library;
    entry_fn m_entry = nullptr;
    std::vector<uint8_t> m_standard;
    std::vector<uint8_t> m_utility;
    std::vector<uint8_t> m_import_info;
};

class EFFECT_HOST {
public:
    EFFECT_HOST() = default;
    EFFECT_HOST(const EFFECT_HOST&) = delete;
    EFFECT_HOST& operator=(const EFFECT_HOST&) = delete;

    bool Load(const std::string& library, std::string* error);
    void Unload() { m_library.Unload(); }
    LIBRARY& Library() { return m_library; }

    int32_t Query(std::vector<uint8_t>* record, uint32_t size = host_records::effect_interface::least_size);
    int32_t GetInfo(void* instance, std::vector<uint8_t>* record,
                    uint32_t size = host_records::effect_info::least_size);
    int32_t Open(const std::string& file, void** instance);
    // The effect parameter record a timeline keeps for one effect.
    std::vector<uint8_t> MakeParams(const std::string& file, int32_t width, int32_t height) const;
    int32_t Setup(void* instance, std::vector<uint8_t>& params, int32_t call_kind = 1);
    // One frame into `frame` (width x height from the record, packed rows).
    int32_t Execute(void* instance, std::vector<uint8_t>& params, FRAME* frame, int32_t call_kind = 1,
                    int32_t buffer_size = -1);
    int32_t ReadImageFrame(void* instance, int32_t width, int32_t height, FRAME* frame);
    int32_t Close(void* instance, std::vector<uint8_t>& params);
    int32_t About();
    int32_t CloseInterface();

    std::string host_folder;   // the editor's program folder
    std::string new_folder;    // where new graphics go

private:
    template <class FN>
    FN Export(const char* name) const;
    LIBRARY m_library;
};

} // namespace plugin_host
