// ROLL: moves a graphic up the screen, the way end credits roll. The graphic on air leaves
// at the top while the new one (the preview graphic, which scrolls vertically) rolls in
// from the bottom, and the roll stops when the bottom of the new graphic's scroll extent
// reaches the bottom of the screen. The new graphic is a column of screen-high pages; field
// n shows the column from line step x n (never accumulated), the static background behind.
//
// Live, the job makes one pass per field of the target's frame clock; the main thread
// renders the pages ahead of the position and frees the passed ones (at most three).
//
// A step that is not a whole number of lines a field shows interlace artefacts: the speed
// advisor (ValidateRate) offers rates, or changes of the graphic's row spacing, that give
// a smooth step. It asks through a chooser (the dialogs of the program); without one
// (headless, remote) it logs what it would have offered and keeps the rate.
#pragma once

#include "core/geometry.h"
#include "effects/effect.h"
#include "effects/scroll_draw.h"
#include "klang/action.h"

#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

class EFFECT_JOB;
class KGEN_DOC;
class ROLLINFO;

// What the advisor offers: two rates and four spacing amounts (raster lines; -1.0 none),
// with whether each spacing option can help and whether the blank-row count is known.
struct ROLL_ADJUST_OFFER {
    double faster_rate = 0.0;
    double slower_rate = 0.0;
    QString units_keyword;
    std::array<double, 4> spacing{-1.0, -1.0, -1.0, -1.0};
    std::array<bool, 4> usable{false, false, false, false};
    bool blank_rows_unknown = false;
    // Only the rates are offered (the rate-only dialog).
    bool RatesOnly() const;
};
// The chosen option 0 to 5, or -1 for Ignore.
using ROLL_ADJUST_CHOOSER = std::function<int(const ROLL_ADJUST_OFFER&)>;
// Returns the chooser that was installed.
ROLL_ADJUST_CHOOSER set_roll_adjust_chooser(ROLL_ADJUST_CHOOSER chooser);

// Whether the spacing advisor may write a graphic file back under its own name. The
// effects' start installs the program's save dialog (confirm_roll_spacing_save); none
// installed (the effects alone, without the program around them): it may.
using ROLL_SAVE_CHECK = std::function<bool(KGEN_DOC& document, const QString& path)>;
// Returns the check that was installed.
ROLL_SAVE_CHECK set_roll_save_check(ROLL_SAVE_CHECK check);

// The captions of the dialogs' options, in option order 0 to 5, and whether each is
// enabled (the rate-only dialog has options 0 and 1 only).
struct ROLL_ADJUST_CAPTION {
    QString text;
    bool enabled = true;
};
std::vector<ROLL_ADJUST_CAPTION> roll_adjust_captions(const ROLL_ADJUST_OFFER& offer);

// The world rectangle a vertically scrolling graphic covers, its bottom on a raster line;
// kept at least one screen tall and one screen wide.
DRECT scroll_extent_snapped(KGEN_DOC& document);
DRECT clamp_roll_extent(const DRECT& extent);
// Where a roll of the graphic goes: its snapped extent, the world y at which it stops, its
// travel in raster lines (`lines` a screen) and its pages (page 0 the graphic on air).
struct ROLL_GEOMETRY {
    DRECT extent;
    double roll_end = 0.0;
    int64_t travel = 0;
    int64_t page_count = 2;
};
ROLL_GEOMETRY roll_geometry(KGEN_DOC& document, int lines);
// Adds a spacing (world units) below every row of the graphic's first field from first to
// last letter (null: the whole field), or below its blank rows only, and lays it out again;
// false when the field has fewer than two rows.
bool add_row_spacing(KGEN_DOC& document, double amount);
bool add_blank_row_spacing(KGEN_DOC& document, double amount);
// The roll's measurement of a title (installed as the ROLLINFO measurer).
void measure_rollinfo(ROLLINFO& record, KGEN_DOC& document);

class ROLL : public EFFECT {
    DECLARE_KCLASS(ROLL)

public:
    ROLL();
    ROLL(const EFFECT_SETTINGS& settings, bool in_layer);
    explicit ROLL(const EFFECT* source);
    ~ROLL() override;

    KOBJ* Clone() const override { return new ROLL(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_roll; }
    bool IsAllowedRestricted(int32_t components) const override;
    void SetName(const QString& name) override;
    void SetRate(double rate) override;
    double GetPresetRate(int32_t preset) const override;
    bool IsUnitsAllowed(int32_t units) const override;
    void SetRateUnits(int32_t units) override;
    int32_t GetDefaultUnits() const override { return units_lines_per_frame; }
    EFFECT_RENDERING_BASE* GetCurrentRendering() const override { return nullptr; }
    bool HasOptions() const override;
    // The "Roll Options" form.
    void ShowOptions() override;
    double GetStepFraction(double) const override { return GetStep(); }
    int32_t ComputeFrameCount() const override;
    void Recompute() override;
    int SetupRenderings() override;
    int StepRenderings() override;
    void RenderFrame(int32_t field_index) override;
    int StartJob() override;
    int RunJobStep() override;
    void EndJob() override;

    // Raster lines per field of a rate in its units over a travel (fps fields a second, a
    // screen `height` lines): seconds: the travel in rate seconds; frames: in rate frames;
    // pages/sec: rate screens a second; lines/frame: half the rate; others 2.0. A rate of
    // 0, below 0 or not a number gives 0.
    static double LinesPerField(double rate, int32_t units, int64_t travel, double fps, int height);
    double GetStep() const;
    // Smooth, or the lower and upper smooth steps, by the roll_adjust setting (0 none,
    // 1 good, 2 better, 3 best).
    static bool CheckStep(double step, int adjust, double* lower, double* upper);
    // A step back to a rate in the units (T the travel the step is computed from).
    static double StepToRate(double step, int32_t units, double travel, double fps, int height, double rate);

    // The advisor: 1 when it offered a choice, 0 otherwise.
    int ValidateRate(const QString& graphic_name, bool force);
    bool IsValidated() const { return m_validated; }
    // Adds the amount (raster lines, less the growth since the height was recorded) to
    // every row's spacing (all) or every blank row's of the graphic; a named file is read,
    // changed and written back (the old file kept when the write fails).
    bool AdjustRowSpacing(const QString& graphic_name, bool all_rows, double amount, int32_t rows,
                          int32_t recorded_height, int32_t roll_height);
    // The step is below 2 lines and the background is a static picture: the message.
    QString StaticBackgroundWarning() const;
    // After the roll started: the document's view shows its bottom; hooks of the views.
    void PrepareViews(KGEN_DOC* document);
    void PrepareDocument(KGEN_DOC* document) override;
    // After a roll that moved: the preview's and the program's views draw their graphics
    // again and put them out (what the roll showed in their place goes).
    void RestoreViews();
    // In a layer: the program's layers are cleared and drawn at once.
    void PrepareInLayer();
    // Once the event's graphic is found: a roll in a layer prepares the program for it.
    void AfterGraphicLoaded() override { PrepareInLayer(); }
    bool IsInLayer() const { return m_in_layer; }
    void SetInLayer(bool in_layer) { m_in_layer = in_layer; }

    int64_t GetTravel() const { return m_travel; }
    int64_t GetPageCount() const { return m_page_count; }
    double PositionAt(int64_t field) const;
    // Field n into the field buffer: the column at its position, the static picture behind.
    void ComposeField(int64_t field_index, FBUF& field) const;
    void KeepPagesFor(int64_t field_index);
    int PictureCount() const { return m_pages.Count(); }
    void RunJob(const EFFECT_THREAD* worker);
    int64_t GetDrawnField() const { return m_drawn_field.load(); }
    uint16_t StoredSchema() const;
    bool GetScrollValue(double& world_top) const override;

private:
    void InitFromSource(const EFFECT* source);
    void StopJob();
    // The graphic being rolled loses its mark and the roll lets it go.
    void ReleaseDocument();
    bool IsFinishedAt(int64_t field_index) const;
    // The travel the step is computed from: the set-up's, else the preview graphic's.
    int64_t StepTravel() const;
    KPTR<EFFECT_LOCAL_BUFFER> RenderPage(int64_t page);
    // The graphic the pages are drawn from, while it is still one of the channel's.
    KGEN_DOC* PageDocument() const;

    bool m_validated = false;
    bool m_set_up = false;
    KGEN_DOC* m_document = nullptr;   // not owned: the preview graphic
    KGEN_DOC* m_page_document = nullptr;   // not owned: the graphic the pages come from
    DRECT m_extent;
    double m_roll_end = 123987654332465.84;
    int32_t m_mode = 0;
    int64_t m_travel = 0;
    int64_t m_step_travel = -1;
    int64_t m_page_count = 1;
    int32_t m_screen_height = 0;
    double m_legacy_rate = 100.0;
    bool m_in_layer = false;
    SCROLL_PAGES m_pages;
    std::unique_ptr<EFFECT_JOB> m_job;
    std::atomic<int64_t> m_drawn_field{-1};
    std::atomic<int> m_stop{0};
    bool m_job_done = false;   // the job ran to its end (not cut short)
    std::atomic<double> m_step{0.0};
    int32_t m_frame_count = 1;
};
