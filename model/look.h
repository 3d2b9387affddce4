// LOOK: the style chain of a display node, an ordered list of details (face, edge,
// shadow, frame, underline), each filled by a shader. Looks are shared by reference
// between nodes, styles and presets and copied on write; every change of the list ends
// in LOOK::Update, which keeps a summary of the details (underline and frame runs, fills
// fitted per node) and a representative colour for editor displays. Also here: the
// command `look` and the library of preset looks (look_presets.cpp).
#pragma once

#include "core/kobj.h"
#include "klang/action.h"
#include "pixels/kcolor.h"

#include <QString>
#include <cstdint>
#include <vector>

class DETAIL;
class SHADER;
struct KVAL;
struct LOAD_WARNINGS;

class LOOK : public KOBJ {
    DECLARE_KCLASS(LOOK)

public:
    // Summary flags.
    enum : uint32_t {
        has_underline = 0x01,
        underline_spaces = 0x02,
        has_frame = 0x04,
        frame_spaces = 0x08,
        has_texture = 0x10,
        has_ramp = 0x20,
        fitted_per_node = has_texture | has_ramp,
    };
    // A stored count above this is refused.
    static constexpr uint32_t max_archive_count = 1000000;

    LOOK();
    // count null slots, filled by the caller.
    explicit LOOK(int count);
    // Clones of every detail, then Update(1, 0).
    LOOK(const LOOK& other);
    // The same into this look, which keeps its identity (an edit in place).
    LOOK& operator=(const LOOK& other);
    ~LOOK() override;

    int GetDetailCount() const { return int(m_details.size()); }
    DETAIL* DetailAt(int index) const;
    DETAIL* FindDetail(uint32_t tag) const;
    int IndexOf(const DETAIL* detail) const;
    uint32_t CountOfKind(uint32_t tag) const;
    // Stores the reference at the index (inside the list).
    void SetAt(int index, DETAIL* detail);
    // A clone of the detail at the index (held to 0..count).
    void InsertAt(const DETAIL* detail, int index);
    // A detail of the kind made by its command with its defaults, put before the first
    // detail whose priority is not below the kind's default.
    DETAIL* InsertNewOfKind(uint32_t tag);
    void RemoveAt(int index);
    void Remove(const DETAIL* detail);
    // Null: removes the first detail of the kind. Else the first detail of the kind (made
    // when missing) takes a clone of the shader unless it holds an equivalent one, and is
    // shown; returns that detail.
    DETAIL* SetDetailShader(uint32_t tag, SHADER* shader);
    // Each priority at least the previous one plus 1, the first at least -1.
    void RenumberPriorities();
    // Recomputes the summary and colour when a detail or shader is newer than the look
    // (or with force). With unshare, ramps and textures become private to the look.
    void Update(bool unshare, bool force);
    // Live shaders this system cannot show become transparent colours; counted in the
    // warnings when given. Always true.
    bool CheckLiveShaders(LOAD_WARNINGS* warnings);
    bool IsLegal() { return CheckLiveShaders(nullptr); }
    SHADER* GetVideoShader() const;
    SHADER* GetClipShader() const;
    void RemoveVideoShaders();
    void RemoveClipShaders();
    // Some ramp or texture spreads over words, rows or the page.
    bool HasSpanningFill() const;

    uint32_t SummaryFlags() const { return m_flags; }
    RGBA Colour() const { return m_colour; }

    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT* document) const override;
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override;

private:
    void ReleaseDetails();
    // The look's stamp is reset so the next update recomputes.
    void ResetStamp();
    void ReplaceLiveShaders(int kind, SHADER* replacement_model, int* count);
    // Same count and each detail the same as the other's at its index by the test.
    bool SameDetails(const KOBJ* other, bool (*same)(const KOBJ*, const KOBJ*)) const;

    std::vector<KOBJ*> m_details;   // counted DETAILs
    uint32_t m_flags = 0;
    RGBA m_colour;
    uint32_t m_stamp = 0;
};

// Shader kinds, as the render link tells them (the shader classes come with the renderer).
bool is_texture_shader(const KOBJ* shader);
bool is_ramp_shader(const KOBJ* shader);

// The command `look`: a look of clones of the details (objects of the list).
LOOK* cmd_look(const KVAL* details, int count);

// ---- preset looks ----
inline constexpr int preset_look_total = 320;
int preset_look_count();
// "01-1" to "40-8"; empty outside 0..319.
QString preset_look_name(int index);
// The command text of a preset; empty where this build has none.
QString preset_look_text(int index);
// A clone of the preset, built from its text on first use; null outside 0..319 or when
// the text makes no look.
LOOK* get_preset_look(int index);
LOOK* find_preset_look(const QString& name);
void release_preset_looks();
// The look library the main frame makes for the look browser (held by a counted reference).
KOBJ* get_look_library();
void set_look_library(KOBJ* library);
