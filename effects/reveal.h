// REVEAL: brings a graphic's text on air unit by unit, as if it were typed: letters, words
// or rows appear one after another at a steady rate over the rest of the graphic. It works
// on the title document itself, not on pre-rendered pictures: the letters' visibility is
// switched through DNODE::OverrideVisibility (their own shown flags are never touched and
// come back however the reveal ends) and the document is drawn again after each change.
//
// Live, the worker advances the fraction once per field of the target's frame clock and
// hands each new count to the main thread through a four-state handshake: 0 the worker may
// advance, 1 a new count to show, 2 shown and to be rendered, 3 rendered and to be
// presented. The main thread switches the letters and renders (documents change on it
// only); the worker presents the picture through the display (a MULTI_GRAPHIC of two) and
// waits, blocked, while the main thread has the picture.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "effects/effect.h"
#include "effects/reveal_handshake.h"
#include "klang/action.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class DNODE;
class EFFECT_JOB;
class KGEN_DOC;
class KGEN_RENDERER;
class MULTI_GRAPHIC;

class REVEAL : public EFFECT {
    DECLARE_KCLASS(REVEAL)

public:
    REVEAL();
    explicit REVEAL(const EFFECT_SETTINGS& settings);
    explicit REVEAL(const EFFECT* source);
    ~REVEAL() override;

    KOBJ* Clone() const override { return new REVEAL(this); }
    ACTION* GetAction() const override;
    // The command effect's form: a schema word of 1, then the effect body.
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_reveal; }
    bool AffectsLayers() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override;
    double GetPresetRate(int32_t preset) const override;
    bool IsUnitsAllowed(int32_t units) const override;
    int32_t GetDefaultUnits() const override { return units_chars_per_second; }
    double GetStepFraction(double) const override { return GetStep(); }
    // In chars/sec the steps the reveal lasts (StepCount of its units and rate); in other
    // units the base's count.
    int32_t ComputeFrameCount() const override;
    void Recompute() override;
    // One still frame at the field index into the local buffer (a private copy of the
    // preview document is revealed, never the document itself).
    void RenderFrame(int32_t field_index) override;
    int StartJob() override;
    int RunJobStep() override;
    void EndJob() override;

    // The fraction one step advances: in chars/sec rate / (units x raster rate), else the
    // base's; never 0, never above 1 (no units, no rate or a rate that is not a number
    // reveal everything in one step).
    double GetStep() const;
    // The units the reveal counts: once set up its total, before that those of the
    // document it would reveal.
    int32_t GetUnitCount() const;
    // Shows the first n units of the revealed document and hides the others; answers how
    // many units the document has.
    int ShowCount(int n);
    // The private copy made for single frames, else the preview document.
    KGEN_DOC* GetPreviewDocument() const;
    // The unit the graphic components choose: rows, words or letters.
    int32_t GetUnit() const;

    int32_t GetTotalCount() const { return m_total_count; }
    int32_t GetCurrentCount() const { return m_current_count.load(); }
    int32_t GetHandshake() const { return m_handshake.Get(); }
    MULTI_GRAPHIC* GetDisplay() const;
    KGEN_RENDERER* GetRenderer() const;
    bool HasJob() const { return m_job != nullptr; }
    // The step of the target's clock the live job waits for next: above the clock's step,
    // the job has made its pass for that step (-1 before the job runs).
    int64_t GetDueStep() const { return m_due_step.load(); }

    // The count live at fraction f: the whole part of total x f, the next integer when
    // within 1e-8 below it. For a single frame: of (total + 1) x f, at most total.
    static int32_t LiveCount(int32_t total, double f);
    static int32_t FrameCount(int32_t total, double f);
    // The step of a reveal of that many units at the rate (units a second) on a clock of
    // that many steps a second, and the steps it lasts: the first step count at which the
    // steps reach the end (within the live rounding), ceil(units / rate x steps a second).
    // Nothing to count, no rate, no clock or numbers that are not numbers: one step of
    // 1.0; never more steps than the longest frame count.
    static double StepOf(int32_t units, double rate, double steps_per_second);
    static int32_t StepCount(int32_t units, double rate, double steps_per_second);

    // ---- the steps of a live reveal (public for the job and the benchmark) ----
    // Main thread: the document laid out, its pending area rendered, and the changed band
    // copied into the display's draw buffer.
    void RenderAndPresent();
    // Worker: the display shows the buffer just drawn; the next is drawn into the other.
    void SwapBuffers();
    // The job's loop, on the worker that runs it.
    void RunJob(const EFFECT_THREAD* worker);
    // The display's pictures are also handed to this (the job's target, tests); null: to
    // the effect's target.
    void SetPresenter(std::function<void(const FBUF&)> presenter) { m_presenter = std::move(presenter); }

private:
    class OUTPUT;
    void Setup();
    void Restore();
    void Switch(DNODE* node, bool visible, const DRECT& world);
    void InvalidateDrawn(DNODE* node);
    int WalkUnits(KGEN_DOC* document, int n, bool apply);

    KOBJ* m_renderer = nullptr;   // counted KGEN_RENDERER
    int32_t m_total_count = -1;
    KOBJ* m_display = nullptr;    // counted MULTI_GRAPHIC
    KOBJ* m_display_owner = nullptr;   // counted FBUF giving the display its size
    std::unique_ptr<EFFECT_JOB> m_job;
    std::atomic<int32_t> m_current_count{-1};
    REVEAL_HANDSHAKE m_handshake;
    std::unique_ptr<KGEN_DOC> m_private_document;
    std::unique_ptr<OUTPUT> m_output;
    std::function<void(const FBUF&)> m_presenter;

    // The nodes whose visibility the reveal overrides, each with its own value, restored
    // at the end; and where each stands in the list.
    std::vector<std::pair<KPTR<DNODE>, uint8_t>> m_overridden;
    std::unordered_map<const DNODE*, size_t> m_overridden_at;
    // The band drawn into the other buffer last time: the draw buffer has not had it yet.
    INT_RECT m_last_band;
    std::atomic<int> m_stop{0};
    std::atomic<int64_t> m_due_step{-1};
};
