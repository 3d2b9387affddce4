/*
 * Moves a graphic up the raster as a strip of screen-high pages: page 0 is the graphic on air, the
 * pages after it are cut from the new one. SetupRenderings measures the travel and prepares the
 * first pictures, StartJob fixes the step and submits RunJob to a worker, and RunJobStep keeps
 * drawing pages ahead of it. The worker joins two neighbouring pages per field in ComposeField;
 * m_step, m_stop and m_drawn_field are the atomics the two sides share. EndJob stops the worker
 * before pages, graphic and views are let go. ValidateRate separately looks for steps that do not
 * fall on whole lines and offers other rates or row spacing.
 */
#include "effects/roll.h"

#include "core/archive_queries.h"
#include "core/log_file.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/titleview/roll_view_hooks.h"
#include "effects/effect_commands.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/field_compose.h"
#include "effects/roll_crawl_dialogs.h"
#include "model/rollinfo.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "pixels/shader.h"
#include "render/kgen_renderer.h"
#include "shell/status_line.h"
#include "pixels/video_raster.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <typeinfo>

IMPLEMENT_KCLASS(ROLL, EFFECT, 0, "roll")

namespace
{
constexpr uint16_t highest_schema = 3;
// Marks m_roll_end as not measured yet. GetScrollValue compares with it exactly, which works
// because SetupRenderings assigns this same constant and does no arithmetic on it.
constexpr double unset_roll_end = 123987654332465.84;

bool restricted()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

bool near_zero(double value)
{
    return std::fabs(value) < 1e-6;
}

EFFECT* make_roll_effect(const EFFECT* source, const QString&)
{
    return new ROLL(source);
}

// A function-local static is built on first use, so the hook can be set or asked for at any time,
// even before this file's own globals would have been initialised.
ROLL_SAVE_CHECK& save_check()
{
    static ROLL_SAVE_CHECK g_check;
    return g_check;
}

ROLL_ADJUST_CHOOSER& chooser()
{
    static ROLL_ADJUST_CHOOSER g_chooser;
    return g_chooser;
}

// World y to a raster line of the current raster (0 at the world's top).
double line_of(double world_y)
{
    const DRECT world = render_world_box();
    const double height = world.top - world.bottom;
    const int lines = render_current_raster().Height();
    return height > 0.0 ? (world.top - world_y) * lines / height : 0.0;
}

// Rounds halves away from zero: the cast cuts towards zero, so the half has to carry the sign of
// the value. 2.5 becomes 3 and -2.5 becomes -3.
int rounded(double value)
{
    return int(value + (value < 0.0 ? -0.5 : 0.5));
}

// Every letter of each row (all rows, or rows that hold their row end only) takes the
// amount more row spacing.
bool add_spacing(KGEN_DOC& document, double amount, bool blank_only)
{
    FIELD* field = document.GetField(1);
    if (!field || field->GetRowCount() < 2 || !std::isfinite(amount))
        return false;
    for (int n = 0;; ++n) {
        LETTER* start = field->GetRowStart(n, false);
        if (!start)
            break;
        LETTER* end = start->GetRowEnd(true);
        // A blank row is one whose first letter is also its row end. Row 0 is left out even when
        // blank, which matches measure_rollinfo, where a blank row is counted only if it follows
        // another row end.
        if (blank_only && !(start == end && n > 0))
            continue;
        for (LETTER* letter = start; letter; letter = letter->GetNextLetter()) {
            letter->SetRowSpacing(letter->GetRowSpacing() + amount);
            // The letters form one chain across all rows, so the walk has to stop at this row's
            // end; otherwise later rows would be widened again for each row before them.
            if (letter == end)
                break;
        }
    }
    document.UpdateLayoutIfNeeded();
    return true;
}

QString format_rate(double rate, const QString& units)
{
    return QString::asprintf("%.3f %s", rate, units.toUtf8().constData());
}

QString format_lines(double amount)
{
    if (amount < 1.0)
        return QStringLiteral("less than 1 line");
    return QString::asprintf("%.1f ", amount) + QStringLiteral("lines");
}
} // namespace

// ---------------------------------------------------------------------------------------
// Services of the title model the roll needs

DRECT clamp_roll_extent(const DRECT& extent)
{
    const DRECT world = render_world_box();
    DRECT clamped = extent;
    clamped.bottom = std::min(clamped.bottom, clamped.top - (world.top - world.bottom));
    clamped.right = std::max(clamped.right, clamped.left + (world.right - world.left));
    return clamped;
}

DRECT scroll_extent_snapped(KGEN_DOC& document)
{
    const DRECT world = render_world_box();
    DRECT extent = document.GetScrollExtent();
    const double height = world.top - world.bottom;
    const int lines = render_current_raster().Height();
    if (height > 0.0 && lines > 0 && std::isfinite(extent.bottom)) {
        const double line = std::round((world.top - extent.bottom) * lines / height);
        extent.bottom = world.top - line * height / lines;
    }
    return extent;
}

// Gives the extent, the travel in lines, the world y at which the screen's top ends, and the
// number of pages. With 1000 lines and an extent 2.5 screens tall starting at the world's top,
// below is 1500, the travel 2500, and the depth of 2.5 screens rounds up to 3 pages, so page_count
// is 4 with page 0.
ROLL_GEOMETRY roll_geometry(KGEN_DOC& document, int lines)
{
    ROLL_GEOMETRY geometry;
    const DRECT world = render_world_box();
    const double world_height = world.top - world.bottom;
    geometry.extent = scroll_extent_snapped(document);
    const double extent_height = geometry.extent.top - geometry.extent.bottom;
    // The travel: one screen for a graphic one screen tall or shorter (it ends at its place,
    // the top of its first page at the top of the screen), else the screen and whatever of
    // the graphic lies below the first screen, in lines (it ends with the bottom of its
    // extent at the bottom of the screen).
    if (near_zero(extent_height - world_height) || extent_height < world_height || !(world_height > 0.0)) {
        geometry.travel = lines;
        geometry.roll_end = world.top;
    } else {
        const DRECT clamped = clamp_roll_extent(geometry.extent);
        geometry.roll_end = clamped.bottom + world_height;
        const double below = (clamped.top - clamped.bottom - world_height) * lines / world_height;
        // The limits are applied before the cast to an integer, since converting a double that is
        // too large or not representable is undefined. The screen's own lines are added because
        // the graphic starts wholly below the screen.
        geometry.travel = int64_t(lines) + std::min<int64_t>(rounded(std::min(below, 1e15)), int64_t(1) << 40);
    }
    // Page 0 is the graphic on air; pages 1 on one screen of the graphic after another,
    // down to the extent's bottom.
    const double depth = world.top - geometry.extent.bottom;
    // The small amount taken off before rounding up keeps a depth of 2.0000000001 screens at 2
    // pages, so rounding error cannot add an empty page. Even an empty graphic gets one page,
    // hence a page_count of at least 2.
    const double pages = world_height > 0.0 ? std::ceil(depth / world_height - 1e-9) : 1.0;
    geometry.page_count = 1 + std::max<int64_t>(1, int64_t(std::clamp(pages, 1.0, 1e12)));
    return geometry;
}

bool add_row_spacing(KGEN_DOC& document, double amount)
{
    return add_spacing(document, amount, false);
}

bool add_blank_row_spacing(KGEN_DOC& document, double amount)
{
    return add_spacing(document, amount, true);
}

// Fills the record from the laid-out graphic in raster lines. A graphic that does not scroll
// vertically counts as one screen high. Row figures are taken only when there is a first field and
// no second; otherwise the blank count is -1, which ValidateRate passes on as unknown, as distinct
// from 0 for none.
void measure_rollinfo(ROLLINFO& record, KGEN_DOC& document)
{
    const int lines = render_current_raster().Height();
    const bool vertical = document.IsVerticalScroll();
    int32_t height = lines;
    if (vertical) {
        const DRECT extent = document.GetScrollExtent();
        height = std::max(0, rounded(line_of(extent.bottom)) - rounded(line_of(extent.top)));
    }
    record.roll_height = height;
    // Only the first measurement sets this. Later ones change roll_height alone, so the difference
    // between the two tells AdjustRowSpacing how much height has been added since.
    if (record.recorded_height == -1)
        record.recorded_height = height;
    FIELD* field = document.GetField(1);
    if (vertical && field && !document.GetField(2)) {
        record.row_count = field->GetRowCount();
        LETTER* first = field->GetFirstLetter(false);
        LETTER* last = field->GetLastLetter(false);
        DRECT area;
        if (first) {
            first->GetFreshWorldBounds(area);
            record.first_row_line = int32_t(line_of(area.top) + 0.5);
        } else {
            record.first_row_line = 0;
        }
        if (last) {
            last->GetFreshWorldBounds(area);
            record.last_row_line = int32_t(line_of(area.bottom) + 0.5);
        } else {
            record.last_row_line = -1;
        }
        // Rows that follow a row end and hold nothing but their own row end.
        int32_t blank = 0;
        for (LETTER* letter = first; letter; letter = letter->GetNextLetter()) {
            if (!letter->EndsRow())
                continue;
            LETTER* next = letter->GetNextLetter();
            // Two row ends in a row mean the second row holds nothing else. Letters A, end, end,
            // B, end give one blank row.
            if (next && next->EndsRow())
                ++blank;
        }
        record.blank_row_count = blank;
    } else {
        record.row_count = 0;
        record.blank_row_count = -1;
        record.first_row_line = 0;
        record.last_row_line = -1;
    }
    record.reserved = 0;
    record.height_copy = height;
    record.flags = ROLLINFO::flag_measured;
}

// Installs a new hook and returns the one before it, so a caller can put the old one back.
// AdjustRowSpacing skips the check when the hook is empty.
ROLL_SAVE_CHECK set_roll_save_check(ROLL_SAVE_CHECK next)
{
    ROLL_SAVE_CHECK previous = std::move(save_check());
    save_check() = std::move(next);
    return previous;
}

// Same exchange for the chooser. While it is empty, ValidateRate asks nobody, writes a log line
// and keeps the rate.
ROLL_ADJUST_CHOOSER set_roll_adjust_chooser(ROLL_ADJUST_CHOOSER next)
{
    ROLL_ADJUST_CHOOSER previous = std::move(chooser());
    chooser() = std::move(next);
    return previous;
}

// An amount of -1.0 stands for no spacing offer; when all four hold it, only the two rates can be
// chosen.
bool ROLL_ADJUST_OFFER::RatesOnly() const
{
    return std::all_of(spacing.begin(), spacing.end(), [](double amount) { return amount == -1.0; });
}

// The position of a caption is the choice number that ValidateRate switches on: 0 and 1 are the
// rates, 2 to 5 the spacing amounts 0 to 3. An unusable choice therefore still gets a caption,
// disabled, so that the ones after it keep their numbers.
std::vector<ROLL_ADJUST_CAPTION> roll_adjust_captions(const ROLL_ADJUST_OFFER& offer)
{
    std::vector<ROLL_ADJUST_CAPTION> captions;
    if (offer.RatesOnly()) {
        captions.push_back({QStringLiteral("Increase rate to ") + format_rate(offer.faster_rate, offer.units_keyword), true});
        captions.push_back({QStringLiteral("Decrease rate to ") + format_rate(offer.slower_rate, offer.units_keyword), true});
        return captions;
    }
    // Spacing is offered only in seconds or frames, where the rate is a duration. The faster rate
    // is then the smaller number, so the wording turns round from increase to decrease.
    captions.push_back({QStringLiteral("Decrease duration to ") + format_rate(offer.faster_rate, offer.units_keyword), true});
    captions.push_back({QStringLiteral("Increase duration to ") + format_rate(offer.slower_rate, offer.units_keyword), true});
    const char* verbs[4] = {"Increase all row spacing by ", "Decrease all row spacing by ",
                            "Increase blank row spacing by ", "Decrease blank row spacing by "};
    const char* no_help[4] = {"Increasing all row spacing won't help", "Decreasing all row spacing won't help",
                              "Increasing blank row spacing won't help", "Decreasing blank row spacing won't help"};
    for (size_t i = 0; i < 4; ++i) {
        if (i >= 2 && offer.blank_rows_unknown) {
            captions.push_back({QStringLiteral("Old file cannot determine - re-record"), false});
            continue;
        }
        if (!offer.usable[i] || offer.spacing[i] == -1.0) {
            captions.push_back({QString::fromLatin1(no_help[i]), false});
            continue;
        }
        captions.push_back({QString::fromLatin1(verbs[i]) + format_lines(std::fabs(offer.spacing[i])), true});
    }
    return captions;
}

// ---------------------------------------------------------------------------------------
// ROLL

ROLL::ROLL() : EFFECT(&kclass_ROLL)
{
    m_components = components_layers;
    Recompute();
}

// A roll in a layer starts from the layers components whatever the settings say, but Recompute has
// the last word and sets all components where the restricted preference forbids layers.
ROLL::ROLL(const EFFECT_SETTINGS& settings, bool in_layer) : EFFECT(&kclass_ROLL, settings), m_in_layer(in_layer)
{
    if (in_layer)
        m_components = components_layers;
    Recompute();
}

ROLL::ROLL(const EFFECT* source) : EFFECT(&kclass_ROLL, source)
{
    InitFromSource(source);
    Recompute();
}

// Takes over the in-layer flag only from an object that is exactly a ROLL. The typeid test
// excludes classes derived from it, which the dynamic_cast alone would let through; the flag then
// keeps its own value.
void ROLL::InitFromSource(const EFFECT* source)
{
    const auto* roll = dynamic_cast<const ROLL*>(source);
    if (roll && source->GetType() == effect_roll && typeid(*source) == typeid(ROLL))
        m_in_layer = roll->m_in_layer;
}

// The job is ended here, while the members its callbacks use through this still exist. The call is
// qualified because a destructor does not reach overrides in derived classes anyway.
ROLL::~ROLL()
{
    ROLL::EndJob();
}

ACTION* ROLL::GetAction() const
{
    return make_roll(*this);
}

// Schema 1 is the effect body alone and is enough for an ordinary roll; only the in-layer flag
// needs schema 3. Schema 2 is still read but not written.
uint16_t ROLL::StoredSchema() const
{
    return m_in_layer ? 3 : 1;
}

// The fields have to be read in exactly the order they are written: effect body, then from schema
// 2 one byte and the legacy rate, then from schema 3 the in-layer byte. A schema 3 archive
// therefore also carries the schema 2 fields.
void ROLL::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        const uint16_t schema = StoredSchema();
        serialize_schema(archive, this, schema);
        SerializeEffect(archive);
        if (schema >= 2) {
            archive.WriteU8(0);
            archive.WriteF64(m_legacy_rate);
        }
        if (schema >= 3)
            archive.WriteU8(m_in_layer ? 1 : 0);
        return;
    }
    const uint16_t schema = serialize_schema(archive, this, highest_schema);
    SerializeEffect(archive);
    if (schema >= 2) {
        archive.ReadU8();   // the legacy flag is always 0, whatever was stored
        m_legacy_rate = archive.ReadF64();
    }
    if (schema >= 3)
        m_in_layer = archive.ReadU8() != 0;
    // The rate and units may have changed with the load, so an earlier answer of ValidateRate no
    // longer counts.
    m_validated = false;
    Recompute();
}

bool ROLL::IsAllowedRestricted(int32_t components) const
{
    return components == components_all || (components == components_layers && !restricted());
}

void ROLL::SetName(const QString& name)
{
    if (name != m_name)
        m_validated = false;
    EFFECT::SetName(name);
}

// Setting the same rate keeps the validation, a different one drops it, so ValidateRate asks again
// only after a real change. The preset becomes custom in both cases, since the rate no longer
// comes from the table.
void ROLL::SetRate(double rate)
{
    if (rate != m_rate)
        m_validated = false;
    m_rate = rate;
    m_preset = custom_preset;
}

double ROLL::GetPresetRate(int32_t preset) const
{
    // The table is filled once, on the first call, and shared by all rolls. A preset outside 0 to
    // last_preset answers 0.0 without touching it.
    static const auto table = [] {
        std::array<double, 10> rates{};
        fill_line_preset_rates(rates.data());
        return rates;
    }();
    if (preset < 0 || preset > last_preset)
        return 0.0;
    return table[size_t(preset)];
}

bool ROLL::IsUnitsAllowed(int32_t units) const
{
    return units == units_seconds || units == units_frames || units == units_pages_per_second ||
           units == units_lines_per_frame;
}

void ROLL::SetRateUnits(int32_t units)
{
    if (units != m_units)
        m_validated = false;
    EFFECT::SetRateUnits(units);
}

bool ROLL::HasOptions() const
{
    return !restricted();
}

void ROLL::ShowOptions()
{
    edit_roll_options(*this);
}

// Brings the settings into a state the roll can play: units it does not know become pages per
// second, and components not allowed under the present preference become all.
void ROLL::Recompute()
{
    ApplyPreset();
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_pages_per_second);
    if (!IsAllowedRestricted(m_components))
        m_components = components_all;
}

// Gives the lines the graphic moves in one field. A frame has two fields, so 3 lines per frame is
// 1.5 lines a field, whatever the travel; a rate that is zero, negative or not finite gives 0,
// which callers take as no movement.
double ROLL::LinesPerField(double rate, int32_t units, int64_t travel, double fps, int height)
{
    if (units == units_lines_per_frame)
        return rate > 0.0 && std::isfinite(rate) ? rate * 0.5 : 0.0;
    return scroll_step_per_field(rate, units, travel, fps, height);
}

// Once set up, the measured travel is used, so changes to the preview graphic cannot alter the
// step during a roll. Before that the preview is measured on each call, and without one the travel
// is a single screen.
int64_t ROLL::StepTravel() const
{
    if (m_step_travel >= 0)
        return m_step_travel;
    KGEN_DOC* preview = effect_preview_document();
    return preview ? roll_geometry(*preview, m_raster.Height()).travel : m_raster.Height();
}

double ROLL::GetStep() const
{
    return LinesPerField(GetRate(), GetUnits(), StepTravel(), double(current_rate()), m_raster.Height());
}

bool ROLL::CheckStep(double x, int adjust, double* lower, double* upper)
{
    if (adjust <= 0 || !std::isfinite(x))
        return true;
    const double up = std::ceil(x);
    // A step a hair under an integer is taken as that integer: plain truncation would make
    // 2.9999999 into 2 and report a mismatch that is only rounding error.
    const double n = near_zero(up - x) ? up : std::trunc(x);
    double low = 0.0;
    double high = 0.0;
    if (adjust < 3) {
        if (near_zero(x - n))
            return true;
        low = n;
        high = n + 1.0;
    } else {
        const auto whole = int64_t(n);
        if ((whole & 1) == 0 && near_zero(x - n))
            return true;
        // Clearing the lowest bit gives the even number at or below the step, so 3 goes to 2 and 4
        // stays 4.
        low = double(whole & ~int64_t(1));
        high = low + 2.0;
    }
    // A lower step of 0 would mean a roll that does not move, and StepToRate divides by the step.
    // A step of 0.5 is therefore offered 0.3 and 1.
    if (low == 0.0)
        low = 0.3;
    if (lower)
        *lower = low;
    if (upper)
        *upper = high;
    return false;
}

double ROLL::StepToRate(double step, int32_t units, double travel, double fps, int height, double rate)
{
    if (step == 0.0)
        return rate;
    switch (units) {
    case units_seconds: return travel / step / fps;
    case units_frames: return travel / step * 0.5;
    case units_pages_per_second: return fps * step / double(height);
    case units_lines_per_frame: return step * 2.0;
    default: return rate;
    }
}

int32_t ROLL::ComputeFrameCount() const
{
    // The roll ends where its travel ends, whatever the graphic's height: the field whose
    // position first reaches the travel (positions step x n, held at the travel).
    const double travel = double(StepTravel());
    const double step = GetStep();
    if (!(step > 0.0) || !(travel > 0.0))
        return 1;
    // A travel of 2500 at 3 lines a field is 833.33 fields, so 834. The small amount taken off
    // keeps an exact quotient with rounding error from costing one more field. IsFinishedAt comes
    // to the same field from the other side, as 834 x 3 is the first product to reach 2500.
    return held_field_count(std::ceil(travel / step - 1e-9));
}

int ROLL::SetupRenderings()
{
    if (!HasOutput())
        return 0;
    if (CanReuseRenderings() && m_set_up) {
        // Played from the renderings it has: no graphic is being rolled. The pages not
        // drawn yet still come from the graphic, loaded again for this play.
        ReleaseDocument();
        m_page_document = effect_preview_document();
        return 1;
    }
    // The worker has to be stopped before the pages are cleared and the measurements reset,
    // because its fields are composed from them.
    StopJob();
    ReleaseDocument();
    m_page_document = nullptr;
    m_pages.Clear();
    EFFECT::Prepare();
    m_validated = false;
    m_set_up = false;
    m_step_travel = -1;
    m_screen_height = m_raster.Height();
    m_roll_end = unset_roll_end;
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    m_document = preview;
    m_page_document = preview;
    // Without a preview graphic the setup still counts as done, but m_set_up stays false.
    // KeepPagesFor then draws nothing and ComposeField shows only the background.
    if (!preview)
        return 1;
    preview->SetRolling(true);
    const DRECT world = render_world_box();
    const ROLL_GEOMETRY geometry = roll_geometry(*preview, m_raster.Height());
    m_extent = geometry.extent;
    m_travel = geometry.travel;
    m_roll_end = geometry.roll_end;
    m_step_travel = m_travel;
    m_mode = !restricted() && m_components != components_all ? rendering_layers : rendering_entire;
    const QString creator = QStringLiteral("ROLL::AddTextRenderings");
    EFFECT* previous = GetSequence() ? GetSequence()->GetItemEffect(GetPlayItem()) : nullptr;
    // Only a roll by layers whose graphic shows its background needs a static picture: the
    // background stands still while the text passes over it. When the entire graphic rolls, the
    // background moves with it.
    if (m_mode == rendering_layers && !preview->IsBackgroundHidden())
        add_static_rendering(*this, previous, preview, program, creator, [&] {
            auto* own = new EFFECT_RENDERING(preview, m_raster, rendering_background,
                                             QStringLiteral("'EFstatic_rendering' (bgd only)"), creator, false);
            own->SetExtend(true, true, true, true);
            return own;
        });
    // The graphic's first page, pre-rendered: what the roll brings to air first.
    {
        KPTR<EFFECT_RENDERING> first(new EFFECT_RENDERING(preview, m_raster, m_mode,
                                                          QStringLiteral("Roll data - page 1"), creator, false));
        first->SetExtend(true, true, true, true);
        DMATRIX matrix;
        // Maps exactly one world box onto the raster, the same mapping RenderPage uses for page 1,
        // so this picture can serve as that page.
        matrix.SetBoxToRect(world, INT_RECT(0, 0, m_raster.Width(), m_raster.Height()));
        first->SetMatrix(matrix);
        SetPreviewRendering(first.get());
        Renderings().Add(first.get(), true);
    }
    if (program)
        add_program_rendering(*this, previous, m_mode, creator, [&] {
            auto* own = new EFFECT_RENDERING(program, m_raster, m_mode, QStringLiteral("'EFpgm_rendering'"), creator,
                                             HasSingleFrameRequest());
            own->SetExtend(true, true, true, true);
            return own;
        });
    m_page_count = geometry.page_count;
    m_set_up = true;
    return 1;
}

// Draws one page of the strip, or returns nothing when there is no source for it. Page 0 is the
// program's picture and page 1 the first preview rendering while it still has one finished; other
// pages are rendered here to the end before the call returns.
KPTR<EFFECT_LOCAL_BUFFER> ROLL::RenderPage(int64_t page)
{
    if (page == 0) {
        EFFECT_RENDERING_BASE* program = GetProgramRendering();
        if (!program)
            return {};
        if (!program->IsFinished()) {
            // A single frame's program rendering starts out done with nothing drawn: the
            // graphic on air is drawn now, so the field never shows a hole in its place.
            program->Restart();
            // The step limit keeps a rendering that never reports its end from holding the caller
            // for good.
            for (int steps = 0; steps < (1 << 20) && program->Step() == EFFECT_RENDERING_BASE::step_continue; ++steps) {
            }
        }
        return KPTR<EFFECT_LOCAL_BUFFER>(program->GetJob());
    }
    KGEN_DOC* graphic = PageDocument();
    if (!graphic || page >= m_page_count)
        return {};
    if (page == 1)
        if (EFFECT_RENDERING_BASE* first = GetPreviewRendering(); first && first->IsFinished())
            return KPTR<EFFECT_LOCAL_BUFFER>(first->GetJob());
    const DRECT world = render_world_box();
    const double world_height = world.top - world.bottom;
    DRECT window = world;
    // Page 1 starts at the world's top and each further page one world height lower, so page 3
    // shows the window from two to three screens down.
    window.top = world.top - double(page - 1) * world_height;
    window.bottom = window.top - world_height;
    KPTR<EFFECT_RENDERING> rendering(new EFFECT_RENDERING(graphic, m_raster, m_mode,
                                                          QStringLiteral("Roll data - page %1").arg(page),
                                                          QStringLiteral("ROLL::AddTextRenderings"), false));
    rendering->SetExtend(true, true, true, true);
    rendering->SetOwner(&Renderings());
    DMATRIX matrix;
    matrix.SetBoxToRect(window, INT_RECT(0, 0, m_raster.Width(), m_raster.Height()));
    return render_to_end(*rendering, matrix);
}

// Pages are fetched only once the base answers 0; until then its answer is passed on. Field 0 is
// where play begins, so the first pages are ready before the job starts.
int ROLL::StepRenderings()
{
    const int answer = EFFECT::StepRenderings();
    if (answer != 0)
        return answer;
    KeepPagesFor(0);
    return 0;
}

// Lines travelled at a field, held at the travel so that later fields repeat the last position.
// Negative field numbers count as 0.
double ROLL::PositionAt(int64_t field) const
{
    const double position = GetStep() * double(std::max<int64_t>(field, 0));
    return std::min(position, double(m_travel));
}

void ROLL::KeepPagesFor(int64_t field_index)
{
    const int lines = m_raster.Height();
    if (lines <= 0 || !m_set_up)
        return;
    // With 1000 lines and 2 lines a field, field 1250 stands at 2500, so page 2 is at the top of
    // the screen. The drawing happens on the caller's side; ComposeField only looks pages up.
    const auto page = int64_t(PositionAt(field_index) / lines);
    m_pages.Keep(page, 3, m_page_count, [this](int64_t number) { return RenderPage(number); });
    // The graphic's first page, pre-rendered as the preview rendering, goes once the roll
    // has passed it (drawn again should it be needed), so no more than three pictures live.
    if (page > 1)
        if (EFFECT_RENDERING_BASE* first = GetPreviewRendering(); first && first->GetJob())
            first->DropJob();
}

// Runs on the worker during a live roll and for single frames in RenderFrame. It reads the step
// from m_step rather than GetStep, which may have to measure the preview graphic. At position 2500
// on 1000 lines it asks for page 2 and the one after it, with an offset of 500 lines.
void ROLL::ComposeField(int64_t field_index, FBUF& field) const
{
    const int lines = m_raster.Height();
    const PLACED_PICTURE background = placed_picture(GetStaticReference());
    if (lines > 0 && m_set_up) {
        const double position = std::min(m_step.load() * double(std::max<int64_t>(field_index, 0)), double(m_travel));
        const auto a = int64_t(position / lines);
        const double offset = std::fmod(position, double(lines));
        m_pages.WithPictures(a, [&](const PLACED_PICTURE& first, const PLACED_PICTURE& second) {
            compose_roll_field(field, lines, first, second, offset, background);
        });
        return;
    }
    compose_roll_field(field, 0, PLACED_PICTURE(), PLACED_PICTURE(), 0.0, background);
}

void ROLL::RenderFrame(int32_t field_index)
{
    const int64_t n = std::max<int32_t>(field_index, 0);
    // The step is stored and the pages fetched before composing, because ComposeField is const and
    // relies on both being there.
    m_step.store(GetStep());
    KeepPagesFor(n);
    if (FBUF* local = GetLocalBuffer(true))
        ComposeField(n, *local);
    SetShownPosition(m_travel > 0 ? PositionAt(n) / double(m_travel) : 1.0);
    SetSecondPosition(double(m_travel));
}

// Everything the worker reads is set before the job is submitted: the step, the cleared stop flag,
// the drawn field at -1 for none yet, and the first pages. An earlier job is stopped first, since
// it uses the same members.
int ROLL::StartJob()
{
    StopJob();
    m_frame_count = ComputeFrameCount();
    m_step.store(GetStep());
    m_drawn_field.store(-1);
    m_stop.store(0);
    m_job_done = false;
    KeepPagesFor(0);
    submit_scroll_job(*this, m_job, [this](const EFFECT_THREAD* worker) { RunJob(worker); });
    return 0;
}

// Called repeatedly while the roll plays: 1 means the worker is still busy, 0 that it has finished
// or that there is no job. Each call tops up the pages from the field the worker last reported,
// with -1 before the first one taken as field 0.
int ROLL::RunJobStep()
{
    EFFECT_THREAD* worker = GetWorker();
    if (!worker || !m_job)
        return 0;
    worker->Resume();
    KeepPagesFor(std::max<int64_t>(m_drawn_field.load(), 0));
    // Moved once a field past the first is out: a roll cut short puts its views back too.
    UpdateMotionFlag();
    if (!worker->IsIdle())
        return 1;
    // Set only when the worker came to rest by itself. RestoreViews reads it to tell a completed
    // roll from one cut short.
    m_job_done = true;
    return 0;
}

bool ROLL::IsFinishedAt(int64_t field_index) const
{
    const double step = m_step.load();
    // With no step the position never reaches the travel, so the frame count decides;
    // ComputeFrameCount is 1 in that case and the roll ends at field 1.
    if (!(step > 0.0))
        return field_index >= m_frame_count;
    return step * double(field_index) >= double(m_travel);
}

void ROLL::RunJob(const EFFECT_THREAD* worker)
{
    SCROLL_FIELDS fields;
    fields.compose = [this](int64_t n, FBUF& field) { ComposeField(n, field); };
    fields.shown = [this](int64_t n) {
        const double position = std::min(m_step.load() * double(n), double(m_travel));
        return m_travel > 0 ? position / double(m_travel) : 1.0;
    };
    fields.finished = [this](int64_t n) { return IsFinishedAt(n); };
    run_scroll_fields(*this, worker, m_stop, m_drawn_field, fields);
}

void ROLL::StopJob()
{
    stop_scroll_job(m_job, m_stop);
}

// The order matters: the worker is stopped before the pages go, and the views are restored before
// m_set_up and m_job_done are cleared, because RestoreViews depends on how the job ended. A second
// call finds m_set_up false and leaves the views alone.
void ROLL::EndJob()
{
    StopJob();
    m_pages.Clear();
    ReleaseDocument();
    m_page_document = nullptr;
    if (m_set_up)
        RestoreViews();
    m_set_up = false;
    m_job_done = false;
    m_drawn_field.store(-1);
}

// Takes back the rolling mark that SetupRenderings put on the graphic. The pointer is cleared in
// either case, so a repeated call does nothing.
void ROLL::ReleaseDocument()
{
    // The graphic is one of the channel's two while it can still be ours to unmark; one
    // that is neither may have gone with its window and is not touched.
    if (m_document && (m_document == effect_preview_document() || m_document == effect_program_document()))
        m_document->SetRolling(false);
    m_document = nullptr;
}

KGEN_DOC* ROLL::PageDocument() const
{
    // Only while it is still one of the channel's graphics: one that is neither may have
    // gone with its window.
    KGEN_DOC* graphic = m_page_document;
    if (graphic && (graphic == effect_preview_document() || graphic == effect_program_document()))
        return graphic;
    return nullptr;
}

// Answers the world y at the top of the screen once the roll has ended, or false before the setup
// has measured it or the roll has started. The output argument is untouched on false.
bool ROLL::GetScrollValue(double& world_top) const
{
    if (m_roll_end == unset_roll_end || !HasStarted())
        return false;
    world_top = m_roll_end;
    return true;
}

QString ROLL::StaticBackgroundWarning() const
{
    if (GetStep() < 2.0 && AffectsLayers())
        return QStringLiteral("Roll will look smoother if no static background!");
    return QString();
}

namespace
{
// The view shows the graphic's last screen: the scroll range from its extent, the text
// cursor kept in sight, scrolled to the bottom.
void show_bottom(ROLL_VIEW_HOOKS* view)
{
    if (!view)
        return;
    view->UpdateScrollSizes();
    view->KeepCursorVisible();
    view->ScrollToBottom();
}
} // namespace

// Puts the view where the roll will end before the graphic is shown there. A travel of one screen
// or less needs nothing, because such a graphic ends at its normal place at the top.
void ROLL::PrepareViews(KGEN_DOC* document)
{
    if (!document || !HasStarted() || m_travel <= m_raster.Height())
        return;
    show_bottom(roll_view_hooks(document));
    // The program's output takes what the preview's holds: the two show the same end.
    KGEN_DOC* preview = effect_preview_document();
    if (document == preview)
        if (ROLL_VIEW_HOOKS* from = roll_view_hooks(preview))
            if (ROLL_VIEW_HOOKS* to = roll_view_hooks(effect_program_document()); to && to != from)
                if (FBUF* source = from->OutputDrawBuffer())
                    if (FBUF* target = to->OutputDrawBuffer())
                        target->CopyFrom(*source);
    // The output already holds the final picture, so what is still marked for redrawing is
    // dropped.
    document->DiscardDirtyRegion();
}

void ROLL::PrepareDocument(KGEN_DOC* document)
{
    PrepareViews(document);
}

// Gives the graphics back to their views after a roll that has started. A long graphic is left
// scrolled to its bottom; a graphic of one screen gets the final picture put out directly.
void ROLL::RestoreViews()
{
    if (!HasStarted())
        return;
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    const bool one_screen = m_travel <= m_raster.Height();
    if (!one_screen)
        show_bottom(roll_view_hooks(preview));
    show_graphic_again(preview, true);
    if (!one_screen && preview) {
        // The view stands at the bottom now: the idle loop redraws what it shows, and a roll
        // cut short leaves its whole extent stale (the view may hold a screen of the middle).
        preview->SetChangeLevel(2);
        if (!m_job_done)
            preview->InvalidateRect(m_extent);
    }
    if (one_screen && preview)
        if (ROLL_VIEW_HOOKS* view = roll_view_hooks(preview)) {
            // What the roll ended on: the graphic's page with the static picture behind it.
            KPTR<FBUF> picture(new FBUF(m_raster.Width(), m_raster.Height()));
            picture->Fill(0);
            draw_roll_column(*picture, m_raster.Height(), placed_picture(GetPreviewRendering()), PLACED_PICTURE(),
                             0.0);
            // The static picture goes in last but underneath: it fills in behind the page already
            // drawn, as it does in the roll's fields.
            compose_under(*picture, placed_picture(GetStaticReference()));
            view->PutOutPicture(*picture);
        }
    // Preview and program can be the same document, which must not be shown again twice.
    if (program != preview)
        show_graphic_again(program, true);
}

// Only for a roll in a layer: the program graphic's layers are cleared and it is rendered to the
// end before its view draws into the buffer being shown.
void ROLL::PrepareInLayer()
{
    if (!m_in_layer)
        return;
    KGEN_DOC* program = effect_program_document();
    if (!program)
        return;
    program->ClearLayers();
    program->RenderToCompletion();
    // The roll draws over what is on air.
    if (ROLL_VIEW_HOOKS* view = roll_view_hooks(program))
        view->DrawIntoShownBuffer();
}

// Answers 1 when the rate was found unsuitable and an offer was made or logged, 0 when there was
// nothing to object to or nothing to measure. An empty name means the preview graphic; a named one
// is read from its file unless the preview holds it unmodified. The result is remembered until
// name, rate or units change, and force overrides that.
int ROLL::ValidateRate(const QString& graphic_name, bool force)
{
    if (m_validated && !force)
        return 0;
    KGEN_DOC* preview = effect_preview_document();
    // Declared out here so that the reader lives as long as info, which comes from it, is in use.
    std::unique_ptr<KGEN_DOC> reader;
    ROLLINFO* info = nullptr;
    if (graphic_name.isEmpty() ||
        (preview && graphic_name.compare(preview->GetPathName(), Qt::CaseInsensitive) == 0 && !preview->IsModified())) {
        if (!preview || (preview->IsBlank() && preview->IsBackgroundHidden()))
            return 0;
        info = preview->GetRollInfo();
    } else {
        QString path = graphic_name;
        if (QFileInfo(path).suffix().isEmpty())
            path += get_native_graphic_ext();
        reader = std::make_unique<KGEN_DOC>();
        info = reader->ReadRollInfo(path);
    }
    if (!info)
        return 0;
    m_validated = true;
    const SETTINGS* settings = GetSettings();
    const int adjust = settings ? settings->roll_adjust : 0;
    const double fps = double(current_rate());
    const int lines = m_raster.Height();
    const int32_t units = GetUnits();
    const double rate = GetRate();
    const int32_t height = info->GetRollHeight();
    const double step = LinesPerField(rate, units, height, fps, lines);
    double lower = 0.0;
    double upper = 0.0;
    if (CheckStep(step, adjust, &lower, &upper))
        return 0;
    ROLL_ADJUST_OFFER offer;
    offer.units_keyword = GetUnitsKeyword();
    // The upper step gives the faster rate. For 3000 lines in seconds at fps 50, a step of 2.4
    // with neighbours 2 and 3 leads to 20 seconds as the faster rate and 30 as the slower.
    offer.faster_rate = StepToRate(upper, units, height, fps, lines, rate);
    offer.slower_rate = StepToRate(lower, units, height, fps, lines, rate);
    const int32_t rows = info->GetRowCount();
    const int32_t blank = info->GetBlankRowCount();
    const int32_t recorded = info->GetRecordedHeight();
    // Spacing helps only where the rate is a duration, since the step then grows with the height.
    // In pages per second or lines per frame the step does not depend on the height, so taller
    // rows would change nothing.
    if (units != units_pages_per_second && units != units_lines_per_frame && rows >= 2 && recorded > 0) {
        const double l0 = recorded;
        const double step0 = LinesPerField(rate, units, recorded, fps, lines);
        double lo = 0.0;
        double hi = 0.0;
        if (step0 > 0.0 && !CheckStep(step0, adjust, &lo, &hi)) {
            // At a fixed duration step and height are proportional. A recorded height of 2400 with
            // a step of 2.4 needs 3000 lines for a step of 3, so it grows by 600; over 25 rows
            // that is 600 / 24 = 25 lines a row. For a step of 2 it shrinks by 400.
            const double grow = l0 * hi / step0 - l0;
            const double shrink = l0 * lo / step0 - l0;
            offer.spacing[0] = grow / (rows - 1);
            offer.spacing[1] = shrink / (rows - 1);
            // An amount is offered only if the graphic stays at least one screen tall with it,
            // because below that the travel is fixed at one screen and no longer follows the
            // height.
            offer.usable[0] = l0 + offer.spacing[0] * (rows - 1) >= lines;
            offer.usable[1] = l0 + offer.spacing[1] * (rows - 1) >= lines;
            if (blank > 0) {
                offer.spacing[2] = grow / blank;
                offer.spacing[3] = shrink / blank;
                offer.usable[2] = l0 + offer.spacing[2] * blank >= lines;
                offer.usable[3] = l0 + offer.spacing[3] * blank >= lines;
            }
            offer.blank_rows_unknown = blank == -1;
        }
    }
    int choice = -1;
    if (chooser()) {
        choice = chooser()(offer);
    } else {
        // Headless or remote: nothing to ask; the roll keeps its rate.
        log_write(QStringLiteral("Roll '%1': a step of %2 lines a field will show interlace artefacts; rates %3 or %4 "
                                 "would not. Kept as it is.\n")
                      .arg(m_name)
                      .arg(step, 0, 'f', 3)
                      .arg(offer.faster_rate, 0, 'f', 3)
                      .arg(offer.slower_rate, 0, 'f', 3));
    }
    switch (choice) {
    case 0: SetRate(offer.faster_rate); break;
    case 1: SetRate(offer.slower_rate); break;
    case 2:
    case 3:
    case 4:
    case 5:
        // Choices 2 to 5 index the four amounts; those below 4 apply to all rows, 4 and 5 to blank
        // rows only.
        if (offer.usable[size_t(choice - 2)])
            AdjustRowSpacing(graphic_name, choice < 4, offer.spacing[size_t(choice - 2)], rows, recorded, height);
        break;
    default: return 1;
    }
    // Set once more because SetRate clears it when the rate changes, and the rate just chosen
    // would otherwise be questioned again.
    m_validated = true;
    return 1;
}

bool ROLL::AdjustRowSpacing(const QString& graphic_name, bool all_rows, double amount, int32_t rows,
                            int32_t recorded_height, int32_t roll_height)
{
    if (rows < 2)
        return false;
    // The amount was worked out from the recorded height, so spacing added since then is taken
    // off. With 25 rows, an amount of 25 lines, a recorded height of 2400 and a present one of
    // 2640, 240 / 24 = 10 is already there and 15 lines remain. The result is in lines and has to
    // be converted to world units for the letters.
    const double lines = amount - double(roll_height - recorded_height) / double(rows - 1);
    const double world = dots_to_world(lines);
    KGEN_DOC* preview = effect_preview_document();
    const bool in_place = graphic_name.isEmpty() ||
                          (preview && graphic_name.compare(preview->GetPathName(), Qt::CaseInsensitive) == 0);
    // The graphic in the preview is changed in place and not saved here. Any other is opened in a
    // document of its own, changed and written back to its file.
    if (in_place) {
        if (!preview || !(all_rows ? add_row_spacing(*preview, world) : add_blank_row_spacing(*preview, world)))
            return false;
        status_message_text(QStringLiteral("Row spacing adjusted"));
        return true;
    }
    QString path = graphic_name;
    if (QFileInfo(path).suffix().isEmpty())
        path += get_native_graphic_ext();
    KGEN_DOC document;
    if (document.OpenFile(path, 0) != 1)
        return false;
    // The save under the file's own name is prepared first: declined, nothing changes.
    if (save_check() && !save_check()(document, path))
        return false;
    if (!(all_rows ? add_row_spacing(document, world) : add_blank_row_spacing(document, world)))
        return false;
    // The save replaces the file whole or not at all: a failed write keeps the old one.
    if (document.SaveNative(path, true, false) != 1) {
        status_message_text(QStringLiteral("Row spacing could not be saved to '%1'").arg(path));
        return false;
    }
    status_message_text(QStringLiteral("Row spacing adjusted"));
    return true;
}

void register_roll()
{
    register_effect_maker(effect_roll, make_roll_effect);
}

void register_roll_classes()
{
    register_class_ROLL();
}
