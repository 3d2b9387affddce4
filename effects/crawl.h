// CRAWL: moves text across the screen from right to left, the way news tickers do. The
// graphic's text is cut into up to four rows; each row is a strip of screen-wide pages
// (page 0 empty, then the text from the screen edge it starts from) and moves at its own
// speed. A field shows every row at its position, step x n dots for field n (never
// accumulated), over the static picture of whatever does not crawl.
//
// Live, the job makes one pass per field of the target's frame clock and draws field n
// into the target's field buffer, handed over whole. The worker reads finished pages only;
// the main thread renders the pages ahead of the position and frees the passed ones, so a
// row holds at most three page pictures however long its text.
//
// CRAWLPG_LEFT and CRAWLPG_RIGHT crawl the whole graphic as one row (crawl.cpp too).
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "effects/effect.h"
#include "effects/field_compose.h"
#include "effects/scroll_draw.h"
#include "klang/action.h"

#include <array>
#include <atomic>
#include <memory>

class CRAWL;
class EFFECT_JOB;
class EFFECT_LOCAL_BUFFER;
class KGEN_DOC;
class LETTER;

inline constexpr int32_t effect_crawl_page_left = 32;
inline constexpr int32_t effect_crawl_page_right = 33;

class CRAWLROW {
public:
    // A row of text: the letters first to last of the crawl document.
    CRAWLROW(CRAWL& owner, KGEN_DOC& document, LETTER* first, LETTER* last, double rate, int32_t units);
    // A page row: the whole graphic, at least one screen wide; its pages are taken from its
    // left edge rightwards (walks right) or from its right edge leftwards.
    CRAWLROW(CRAWL& owner, KGEN_DOC& document, bool walks_right, double rate, int32_t units);
    ~CRAWLROW();
    CRAWLROW(const CRAWLROW&) = delete;
    CRAWLROW& operator=(const CRAWLROW&) = delete;

    // Dots from the start to the end: the row's pixel width plus the screen's.
    int64_t GetTravel() const { return m_travel; }
    // Dots per field (0.0 for a rate of 0, not a number or below 0).
    double GetStep() const;
    // Dots per field of a rate in its units over a travel, fps fields a second, a screen
    // width dots wide: seconds: the travel in rate seconds; frames: in rate frames;
    // pages/sec: rate screens a second; others 2.0.
    static double PixelsPerField(double rate, int32_t units, int64_t travel, double fps, int width);
    // step x n, at most the travel.
    double PositionAt(int64_t field) const;
    // Pages, the empty start page 0 included.
    int64_t GetPageCount() const { return m_page_count; }
    // The world rectangle page p (1 on) renders.
    DRECT PageWindow(int64_t page) const;
    const INT_RECT& GetScreenRect() const { return m_screen; }
    bool WalksRight() const { return m_walks_right; }
    const DRECT& GetTextBox() const { return m_text_box; }
    double GetRate() const { return m_rate.load(); }
    int32_t GetUnits() const { return m_units.load(); }
    void SetRate(double rate, int32_t units);

    // Main thread: the pictures of pages first .. first + count - 1 are made (page 0 has
    // none); every other picture is let go.
    void KeepPages(int64_t first, int count);
    // Pictures held now, and the one of a page (nothing covered when it has none).
    int PictureCount() const;
    PLACED_PICTURE PagePicture(int64_t page) const;
    // Any thread: the row at a position into the field; over: composited over the field.
    // A page without a picture yet is not drawn.
    void Draw(FBUF& field, double position, bool over) const;

private:
    void Place(double rate, int32_t units);
    KPTR<EFFECT_LOCAL_BUFFER> RenderPage(int64_t page);

    CRAWL& m_owner;
    KGEN_DOC& m_document;
    KPTR<LETTER> m_first;
    KPTR<LETTER> m_last;
    int32_t m_layer = 1;
    bool m_page_row = false;
    DRECT m_text_box;
    INT_RECT m_screen;
    bool m_walks_right = true;
    int64_t m_travel = 0;
    int64_t m_page_count = 1;
    std::atomic<double> m_rate{0.0};
    std::atomic<int32_t> m_units{units_none};

    SCROLL_PAGES m_pages;
};

class CRAWL : public EFFECT {
    DECLARE_KCLASS(CRAWL)

public:
    static constexpr int max_rows = 4;

    CRAWL();
    // The creating command's constructor: rows 2 to 4 rates and units (5: as row 1).
    CRAWL(const EFFECT_SETTINGS& settings, const std::array<double, 3>& row_rates,
          const std::array<int32_t, 3>& row_units, bool continuous, bool in_layer);
    // From another effect: the rows and the in-layer flag only from a crawl.
    explicit CRAWL(const EFFECT* source);
    ~CRAWL() override;

    KOBJ* Clone() const override { return new CRAWL(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_crawl; }
    bool AffectsLayers() const override { return true; }
    bool TransfersToProgram() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override;
    void SetRate(double rate) override;
    double GetPresetRate(int32_t preset) const override;
    int32_t GetEndHoldCount() const override { return 2; }
    bool IsUnitsAllowed(int32_t units) const override;
    void SetRateUnits(int32_t units) override;
    int32_t GetDefaultUnits() const override { return units_pages_per_second; }
    void PrepareDocument(KGEN_DOC* document) override;
    EFFECT_RENDERING_BASE* GetCurrentRendering() const override { return nullptr; }
    bool HasOptions() const override;
    // The "Crawl Options" form.
    void ShowOptions() override;
    int32_t ComputeFrameCount() const override;
    int StepRenderings() override;
    void Recompute() override;
    int SetupRenderings() override;
    // Field n (2 x frame + field) into the local buffer.
    void RenderFrame(int32_t field_index) override;
    int StartJob() override;
    int RunJobStep() override;
    void EndJob() override;
    int Prepare() override;

    // ---- rows ----
    int GetRowCapacity() const;
    int GetRowCount() const { return m_row_count; }
    CRAWLROW* GetRow(int index) const;
    // Slot 0 is row 1 (the effect's own rate), slots 1 to 3 rows 2 to 4.
    double GetRowRate(int slot) const { return m_row_rates[size_t(slot)]; }
    int32_t GetRowUnits(int slot) const { return m_row_units[size_t(slot)]; }
    void SetRowRate(int slot, double rate, int32_t units);
    bool IsContinuous() const { return m_continuous; }
    bool IsInLayer() const { return m_in_layer; }
    void SetInLayer(bool in_layer) { m_in_layer = in_layer; }
    void SyncRowRates();
    void ResetRowRates(bool fill);
    // The schema the archive writes.
    uint16_t StoredSchema() const;

    // Set-up: the static, preview and program renderings, the private copy and its rows.
    void InitRows();
    virtual void BuildRows(KGEN_DOC& document);
    KGEN_DOC* GetCrawlDocument() const { return m_document.get(); }
    // The field one pass draws: transparent, every row at its position for field n, the
    // static picture behind.
    void ComposeField(int64_t field_index, FBUF& field) const;
    // The pages every row needs around field n are made; the passed ones are let go.
    void KeepPagesFor(int64_t field_index);
    // The job's loop, on the worker that runs it.
    void RunJob(const EFFECT_THREAD* worker);
    // Last field the job drew (-1 before the first).
    int64_t GetDrawnField() const { return m_drawn_field.load(); }
    bool HasJob() const { return m_job != nullptr; }
    // The program keeps its background only: the crawled text has left the screen.
    void RestoreProgram();
    // Every row has reached its travel at field n, or n is past the frame count.
    bool IsFinishedAt(int64_t field_index) const;

protected:
    CRAWL(KCLASS* record, const EFFECT_SETTINGS& settings);
    CRAWL(KCLASS* record, const EFFECT* source);
    void AddRow(std::unique_ptr<CRAWLROW> row);
    void DropRows();
    // The static rendering's first layer: 1 + the first field's layer; none for page crawls.
    virtual bool StaticHasLowerLayers() const { return true; }

    std::array<double, max_rows> m_row_rates{};
    std::array<int32_t, max_rows> m_row_units{units_none, units_none, units_none, units_none};
    bool m_continuous = false;
    bool m_in_layer = false;

private:
    void InitFromSource(const EFFECT* source);
    void StopJob();

    std::unique_ptr<KGEN_DOC> m_document;
    std::array<std::unique_ptr<CRAWLROW>, max_rows> m_rows;
    int m_row_count = 0;
    int m_first_page_index = 0;
    int32_t m_job_state = 0;
    std::unique_ptr<EFFECT_JOB> m_job;
    std::atomic<int64_t> m_drawn_field{-1};
    std::atomic<int> m_stop{0};
    int32_t m_frame_count = 1;
    double m_cached_rate = 0.0;
    int32_t m_cached_units = units_none;
};

// The whole graphic crawls as one row: its pages from the left edge (CRAWLPG_LEFT) or the
// right edge (CRAWLPG_RIGHT); the background stays.
class CRAWLPG_LEFT : public CRAWL {
    DECLARE_KCLASS(CRAWLPG_LEFT)

public:
    CRAWLPG_LEFT();
    explicit CRAWLPG_LEFT(const EFFECT_SETTINGS& settings);
    explicit CRAWLPG_LEFT(const EFFECT* source);
    KOBJ* Clone() const override { return new CRAWLPG_LEFT(this); }
    ACTION* GetAction() const override;
    int32_t GetType() const override { return effect_crawl_page_left; }
    bool HasOptions() const override { return false; }
    void BuildRows(KGEN_DOC& document) override;

protected:
    CRAWLPG_LEFT(KCLASS* record, const EFFECT_SETTINGS& settings);
    CRAWLPG_LEFT(KCLASS* record, const EFFECT* source);
    bool StaticHasLowerLayers() const override { return false; }
};

class CRAWLPG_RIGHT : public CRAWLPG_LEFT {
    DECLARE_KCLASS(CRAWLPG_RIGHT)

public:
    CRAWLPG_RIGHT();
    explicit CRAWLPG_RIGHT(const EFFECT_SETTINGS& settings);
    explicit CRAWLPG_RIGHT(const EFFECT* source);
    KOBJ* Clone() const override { return new CRAWLPG_RIGHT(this); }
    ACTION* GetAction() const override;
    int32_t GetType() const override { return effect_crawl_page_right; }
};

// The crawl extent in dots of a graphic, measured on a private copy (the graphic itself is
// left as it is); 0 when there is nothing to crawl.
int64_t measure_crawl_extent(KGEN_DOC& document);
