// IMAGE_WARPER: maps one frame buffer into another through a 4 x 4 projective transform
// (source pixel (u, v) to destination pixel (x, y)) at one of six quality levels:
// 0-1 nearest neighbour, 2-3 bilinear, 4-5 a two-pass separable warp whose 1-D
// resampling reads from a pyramid of half-size copies of each line, so that strong
// reductions stay free of aliasing. Incremental: every Step does one output line.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FBUF;

// What the warper asks of the application: the wait cursor shown while a long Run works.
struct IMAGE_WARPER_HOOKS {
    std::function<void()> begin_wait_cursor;
    std::function<void()> end_wait_cursor;
};
void set_image_warper_hooks(const IMAGE_WARPER_HOOKS& hooks);

class IMAGE_WARPER {
public:
    enum : int {
        stage_setup = 0,
        stage_rows = 1,              // two-pass, upright: source rows into the intermediate
        stage_columns = 2,           // two-pass, upright: intermediate columns out
        stage_transposed_rows = 3,   // two-pass, transposed: source columns into the intermediate
        stage_transposed_columns = 4,
        stage_general = 5,           // nearest or bilinear through the exact inverse
        stage_axis_nearest = 6,      // nearest neighbour, no rotation
        stage_background = 8,
        stage_idle = 9,
    };
    enum : int { method_nearest = 0, method_bilinear = 1, method_filtered = 2 };
    static constexpr int max_quality = 5;

    // Keeps counted references to both buffers. The clip is the destination's valid
    // rectangle, cut to the given one when there is one; a null background means none
    // (RGBA::Clear). Quality outside 0..5 is limited to that range.
    IMAGE_WARPER(FBUF* source, FBUF* destination, const DMATRIX& transform, bool run_now, int quality,
                 const INT_RECT* clip = nullptr, const uint32_t* background = nullptr);
    ~IMAGE_WARPER();
    IMAGE_WARPER(const IMAGE_WARPER&) = delete;
    IMAGE_WARPER& operator=(const IMAGE_WARPER&) = delete;

    // 1 while work remains, 0 when finished.
    int Step();
    void Run();
    // Releases every buffer and reference, empties the clip; stage 9.
    void Reset();

    int Stage() const { return m_stage; }
    int Method() const { return m_method; }
    bool Transposed() const { return m_transposed; }
    const INT_RECT& Clip() const { return m_clip; }
    // Deepest pyramid level read by the last resampled line (tests look at it).
    int DeepestLevel() const { return m_deepest_level; }

    // One reduction of a line of n >= 2 samples into (n + 1) / 2.
    static void Halve(const int16_t* in, int n, int16_t* out);
    // Resamples a line of n values at count output positions (16.16, sample k at k);
    // positions holds count + 1 entries (the last only gives the final step). Returns the
    // deepest level used. The reduced levels are built in `scratch` when given (a warp
    // passes the same one for every line), else in storage of the call's own.
    static int ResampleLine(const int16_t* in, int n, const int32_t* positions, int count, int16_t* out,
                            int16_t border = 0, std::vector<int16_t>* scratch = nullptr);

    // Runs a warp at once on buffers the caller keeps alive (no references are taken).
    static void WarpNow(const FBUF& source, FBUF& destination, const DMATRIX& transform, int quality,
                        uint32_t background);

private:
    struct WORK;
    IMAGE_WARPER();
    void Start(const DMATRIX& transform, int quality, const INT_RECT* clip, const uint32_t* background);
    void Setup();
    void StepAxisNearest();
    void StepGeneral();
    void StepFirstPass(bool transposed);
    void StepSecondPass(bool transposed);
    void StepBackground();
    void Finish();

    KPTR<FBUF> m_source_ref;
    KPTR<FBUF> m_destination_ref;
    KPTR<FBUF> m_intermediate;
    KPTR<FBUF> m_temporary;
    const FBUF* m_source = nullptr;
    FBUF* m_destination = nullptr;        // written: the temporary during a clipped filtered warp
    FBUF* m_real_destination = nullptr;   // the caller's
    DMATRIX m_transform;
    DMATRIX m_inverse;                    // destination to source, row-vector form
    bool m_invertible = false;
    INT_RECT m_clip;
    INT_RECT m_real_clip;
    uint32_t m_background = 0;
    int m_stage = stage_idle;
    int m_line = 0;
    int m_quality = 0;
    int m_method = 0;
    bool m_transposed = false;
    bool m_clipped_temporary = false;
    bool m_wait_cursor = false;
    int m_deepest_level = 0;
    std::unique_ptr<WORK> m_work;
};

// Puts the warper behind FBUF_HOOKS::warp, so that FBUF::StretchFrom and
// FBUF::ConvertToRaster resample. Start-up calls it; calling it again is harmless.
void install_image_warper();
