/*
 * Moves a graphic's text, or the whole graphic, sideways across the screen one field at a time.
 * Setup cuts rows from a private copy of the preview and gives each a band of the screen, a travel
 * in pixels and a count of screen-wide pages. The main thread renders pages a little ahead of the
 * last field drawn, and the worker composes fields from them and the static picture. Both use the
 * rows, the last drawn field and the stop flag, so the worker must be stopped before the rows or
 * the copy are dropped. The page crawls share this path and build a single row of the whole
 * graphic.
 */
#include "effects/crawl.h"

#include "core/archive_queries.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "effects/effect_commands.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/roll_crawl_dialogs.h"
#include "effects/scroll_draw.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/scroll_pictures.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "pixels/shader.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

IMPLEMENT_KCLASS(CRAWL, EFFECT, 0, "crwl")
IMPLEMENT_KCLASS(CRAWLPG_LEFT, EFFECT, 0, "crpl")
IMPLEMENT_KCLASS(CRAWLPG_RIGHT, EFFECT, 0, "crpr")

namespace
{
// The newest archive form Serialize reads. StoredSchema answers at most this, so a new stored
// field has to raise both.
constexpr uint16_t highest_schema = 4;

// Without preferences the crawl counts as unrestricted.
bool restricted()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

INT_RECT raster_rect_of(const VIDEO_RASTER& raster)
{
    return INT_RECT(0, 0, raster.Width(), raster.Height());
}

// The maker hands the source to the copying constructor, so an effect changed into a crawl starts
// from the source's settings.
EFFECT* make_crawl(const EFFECT* source, const QString&)
{
    return new CRAWL(source);
}
EFFECT* make_crawl_left(const EFFECT* source, const QString&)
{
    return new CRAWLPG_LEFT(source);
}
EFFECT* make_crawl_right(const EFFECT* source, const QString&)
{
    return new CRAWLPG_RIGHT(source);
}

// The world box of letters first .. last (last null: to the field's end).
DRECT letters_box(LETTER* first, const LETTER* last)
{
    DRECT united;
    bool any = false;
    // A null last never equals a letter, so the walk then ends with the field. The first box is
    // taken even when it is empty; later empty ones are skipped.
    for (LETTER* letter = first; letter; letter = letter->GetNextLetter()) {
        DRECT area;
        letter->GetFreshWorldBounds(area);
        if (!area.IsEmpty() || !any) {
            if (any)
                united.UnionWith(area);
            else
                united = area;
            any = true;
        }
        if (letter == last)
            break;
    }
    return united;
}

// The world box of every layer of the graphic.
DRECT graphic_box(KGEN_DOC& document)
{
    DRECT united;
    bool any = false;
    // Layers are numbered from 1. When all of them are empty the box stays as constructed, and the
    // page row takes the whole world instead.
    for (int n = 1; n <= document.GetLayerCount(); ++n) {
        LAYER* layer = document.GetLayer(n);
        if (!layer)
            continue;
        DRECT box;
        layer->GetBoxForEdit(box, 0);
        if (box.IsEmpty())
            continue;
        if (any)
            united.UnionWith(box);
        else
            united = box;
        any = true;
    }
    return united;
}

// The graphic the crawl composes and measures: a copy of its own, marked as the effect's.
std::unique_ptr<KGEN_DOC> crawl_copy_of(KGEN_DOC& document)
{
    // ComposeCrawl and BuildRows change the document they are given, so they work on this copy. It
    // can be null, which callers must check.
    std::unique_ptr<KGEN_DOC> copy = make_picture_copy(document);
    if (copy)
        copy->SetEffectCopy(true);
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------------------
// CRAWLROW

CRAWLROW::CRAWLROW(CRAWL& owner, KGEN_DOC& document, LETTER* first, LETTER* last, double rate, int32_t units)
    : m_owner(owner), m_document(document), m_first(first), m_last(last)
{
    // The field's orientation decides from which edge the pages are counted; without a field they
    // go from left to right.
    FIELD* field = first ? first->GetField() : nullptr;
    m_walks_right = !field || field->GetOrientation() != 2;
    if (field)
        m_layer = std::max(1, document.GetLayerNumber(field->GetLayer()));
    m_text_box = letters_box(first, last);
    // The row begins at the world's edge and not at its first letter, so an indent stays in the
    // row as blank width and page 1 lines up with the screen.
    const DRECT world = render_world_box();
    if (m_walks_right)
        m_text_box.left = world.left;
    else
        m_text_box.right = world.right;
    Place(rate, units);
}

CRAWLROW::CRAWLROW(CRAWL& owner, KGEN_DOC& document, bool walks_right, double rate, int32_t units)
    : m_owner(owner), m_document(document), m_page_row(true), m_walks_right(walks_right)
{
    const DRECT world = render_world_box();
    m_text_box = graphic_box(document);
    if (m_text_box.IsEmpty())
        m_text_box = world;
    // Never narrower than the screen.
    m_text_box.left = std::min(m_text_box.left, world.left);
    m_text_box.right = std::max(m_text_box.right, world.right);
    // Sideways the box may reach beyond the screen, since that is what crawls past; up and down it
    // is cut to the screen, as nothing moves that way.
    m_text_box.top = std::max(m_text_box.top, world.top);
    m_text_box.bottom = std::min(m_text_box.bottom, world.bottom);
    Place(rate, units);
}

CRAWLROW::~CRAWLROW() = default;

// Works out the row's band, travel and page count from m_text_box, which both constructors must
// have set before the call.
void CRAWLROW::Place(double rate, int32_t units)
{
    SetRate(rate, units);
    const VIDEO_RASTER& raster = m_owner.GetRaster();
    const INT_RECT screen = raster_rect_of(raster);
    const int width = screen.Width();
    const DRECT world = render_world_box();
    DMATRIX to_raster;
    to_raster.SetBoxToRect(world, screen);
    INT_RECT pixels;
    pixels.FromTransformedDRect(m_text_box, to_raster);
    // The band gets one more line above and below; the intersection cuts it back where that leaves
    // the screen.
    pixels.top -= 1;
    pixels.bottom += 1;
    // Text width plus screen width, since the row starts wholly off one side and ends wholly off
    // the other: 5000 pixels of text on a 1920 screen travel 6920. It must be taken before the
    // intersection, which would cut the text's width to the screen's.
    m_travel = int64_t(pixels.right) + screen.right - pixels.left - screen.left;
    pixels.IntersectWith(screen);
    // A row with nothing on the screen gets travel 0, the mark by which AddRow refuses it.
    if (pixels.IsEmpty() || width <= 0 || m_travel <= 0) {
        m_travel = 0;
        m_page_count = 1;
        return;
    }
    m_screen = INT_RECT(0, pixels.top, width, pixels.bottom);
    // Pages: one screen of the world after another from the edge the text starts at; the
    // page that starts exactly at the far edge is still one (it shows nothing of the row).
    const double world_width = world.right - world.left;
    const double span = m_text_box.right - m_text_box.left;
    // Text 2.5 world widths long gives 3 pages and a count of 5: page 0 is the blank screen before
    // the text enters, pages 1 to 3 hold the text and page 4 starts at its far edge. The 1e-9
    // keeps a width of 3, computed a hair too large, from making 4 pages; the clamp keeps the cast
    // in range.
    const double pages = span > 0.0 && world_width > 0.0 ? std::ceil(span / world_width - 1e-9) : 0.0;
    m_page_count = 1 + int64_t(std::clamp(pages, 0.0, 1e12)) + 1;
}

// The part of the world a page shows, always one world width wide. With text from 0 to 2.5 widths,
// page 1 starts at 0, page 3 at 2 and page 4 at 2.5, held there by the clamp to the text's edge.
DRECT CRAWLROW::PageWindow(int64_t page) const
{
    const DRECT world = render_world_box();
    const double world_width = world.right - world.left;
    DRECT window(0.0, world.top, 0.0, world.bottom);
    const double step = double(std::max<int64_t>(page - 1, 0)) * world_width;
    if (m_walks_right) {
        window.left = std::min(m_text_box.left + step, m_text_box.right);
        window.right = window.left + world_width;
    } else {
        window.right = std::max(m_text_box.right - step, m_text_box.left);
        window.left = window.right - world_width;
    }
    return window;
}

void CRAWLROW::SetRate(double rate, int32_t units)
{
    m_rate.store(rate);
    m_units.store(units);
}

double CRAWLROW::PixelsPerField(double rate, int32_t units, int64_t travel, double fps, int width)
{
    return scroll_step_per_field(rate, units, travel, fps, width);
}

// Pixels per field at the present rate. It is computed at each call, so a rate set during play
// counts from the next field on.
double CRAWLROW::GetStep() const
{
    return PixelsPerField(m_rate.load(), m_units.load(), m_travel, double(current_rate()),
                          m_owner.GetRaster().Width());
}

// The position comes from the field number alone, with no running sum, so any field can be drawn
// by itself. At 4 pixels per field, field 100 stands at 400; the value stops at m_travel, which
// IsFinishedAt relies on.
double CRAWLROW::PositionAt(int64_t field) const
{
    const double position = GetStep() * double(std::max<int64_t>(field, 0));
    return std::min(position, double(m_travel));
}

KPTR<EFFECT_LOCAL_BUFFER> CRAWLROW::RenderPage(int64_t page)
{
    // Page 0 is the blank lead-in and has no picture; nor has a page at or past the count.
    if (page < 1 || page >= m_page_count)
        return {};
    const VIDEO_RASTER& raster = m_owner.GetRaster();
    const INT_RECT screen = raster_rect_of(raster);
    KPTR<EFFECT_RENDERING> rendering;
    // A page row renders all layers of the graphic; a text row renders its own layer only, and
    // there just the letters from m_first to m_last.
    if (m_page_row)
        rendering = new EFFECT_RENDERING(&m_document, raster, m_screen, IPOINT(), QStringLiteral("page rendering"),
                                         QStringLiteral("CRAWLROW::AddAnotherPageRendering"), 1, rendering_all_layers,
                                         nullptr, nullptr, 0, 0);
    else
        rendering = new EFFECT_RENDERING(&m_document, raster, m_screen, IPOINT(),
                                         QStringLiteral("row rendering for row %1").arg(page),
                                         QStringLiteral("CRAWLROW::AddAnotherTextRendering"), m_layer, m_layer,
                                         m_first.get(), m_last.get(), 0, 0);
    rendering->SetExtend(true, true, false, false);
    // The effect renders it (a rendering nobody owns draws nothing); it stays out of the
    // effect's list, which pre-renders every rendering it holds.
    rendering->SetOwner(&m_owner.Renderings());
    DMATRIX matrix;
    // The page's window is mapped to the whole screen, not to the band, so the text keeps its size
    // and height; m_screen limits what is rendered.
    matrix.SetBoxToRect(PageWindow(page), screen);
    return render_to_end(*rendering, matrix);
}

void CRAWLROW::KeepPages(int64_t first, int count)
{
    m_pages.Keep(first, count, m_page_count, [this](int64_t page) { return RenderPage(page); });
}

int CRAWLROW::PictureCount() const
{
    return m_pages.Count();
}

PLACED_PICTURE CRAWLROW::PagePicture(int64_t page) const
{
    return m_pages.PictureOf(page);
}

void CRAWLROW::Draw(FBUF& field, double position, bool over) const
{
    const int width = m_owner.GetRaster().Width();
    // The width test prevents a division by zero. A position that is not a number would pass the
    // clamp and make the cast to int64_t undefined.
    if (width <= 0 || m_screen.IsEmpty() || !std::isfinite(position))
        return;
    position = std::clamp(position, 0.0, double(m_travel));
    // The page at the screen's edge and how far it has moved on: position 2500 on a 1920 screen is
    // page 1 with offset 580. The band is filled from two neighbouring pictures.
    const auto a = int64_t(position / width);
    const double offset = std::fmod(position, double(width));
    m_pages.WithPictures(a, [&](const PLACED_PICTURE& first, const PLACED_PICTURE& second) {
        draw_crawl_band(field, m_screen.top, m_screen.bottom, width, first, second, offset, over);
    });
}

// ---------------------------------------------------------------------------------------
// CRAWL

CRAWL::CRAWL() : EFFECT(&kclass_CRAWL)
{
    Recompute();
}

CRAWL::CRAWL(const EFFECT_SETTINGS& settings, const std::array<double, 3>& row_rates,
             const std::array<int32_t, 3>& row_units, bool continuous, bool in_layer)
    : EFFECT(&kclass_CRAWL, settings), m_continuous(continuous), m_in_layer(in_layer)
{
    // The command gives rates for rows 2 to 4 only, which go to slots 1 to 3; slot 0 belongs to
    // row 1.
    for (size_t i = 0; i < 3; ++i) {
        m_row_rates[i + 1] = row_rates[i];
        m_row_units[i + 1] = row_units[i];
    }
    Recompute();
}

CRAWL::CRAWL(const EFFECT* source) : EFFECT(&kclass_CRAWL, source)
{
    InitFromSource(source);
    Recompute();
}

// This constructor and the next leave Recompute to the class being built: called from here, its
// virtual calls would still reach CRAWL's versions.
CRAWL::CRAWL(KCLASS* record, const EFFECT_SETTINGS& settings) : EFFECT(record, settings)
{
    // Rows 2 to 4 of a page crawl's command: rate 0 in seconds.
    for (size_t i = 1; i < max_rows; ++i)
        m_row_units[i] = units_seconds;
}

CRAWL::CRAWL(KCLASS* record, const EFFECT* source) : EFFECT(record, source)
{
    InitFromSource(source);
}

void CRAWL::InitFromSource(const EFFECT* source)
{
    // The cast alone would also accept the page crawls, which derive from CRAWL, hence the exact
    // type test below. From any other source the row rates keep their initial values.
    const auto* crawl = dynamic_cast<const CRAWL*>(source);
    // A crawl itself, not a page crawl.
    if (crawl && source->GetType() == effect_crawl && typeid(*source) == typeid(CRAWL)) {
        m_row_rates = crawl->m_row_rates;
        m_row_units = crawl->m_row_units;
        m_in_layer = crawl->m_in_layer;
    }
}

CRAWL::~CRAWL()
{
    // The worker's callbacks hold this object, so it must stop while the rows and the document
    // still exist.
    CRAWL::EndJob();
}

ACTION* CRAWL::GetAction() const
{
    return make_crawl(*this);
}

int CRAWL::GetRowCapacity() const
{
    return restricted() ? 1 : max_rows;
}

// Null for an index without a row; RenderFrame and the progress callback ask for row 0 even when
// there are no rows.
CRAWLROW* CRAWL::GetRow(int index) const
{
    return index >= 0 && index < m_row_count ? m_rows[size_t(index)].get() : nullptr;
}

void CRAWL::SetRowRate(int slot, double rate, int32_t units)
{
    // Slot 0 is refused: row 1 takes its rate through SetRate and SetRateUnits. The values stored
    // here are used when rows are next built; rows already standing keep theirs.
    if (slot < 1 || slot >= max_rows)
        return;
    m_row_rates[size_t(slot)] = rate;
    m_row_units[size_t(slot)] = units;
}

// The lowest schema that holds the effect's values, tested from the highest down because each
// schema includes the fields of those below. Own units for row 2 and no flags give 2; the layer
// flag gives 4 whatever else is set.
uint16_t CRAWL::StoredSchema() const
{
    if (m_in_layer)
        return 4;
    if (m_continuous)
        return 3;
    if (GetRowCapacity() == 1)
        return 1;
    for (size_t i = 1; i < max_rows; ++i)
        if (m_row_units[i] != units_none)
            return 2;
    return 1;
}

void CRAWL::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        const uint16_t schema = StoredSchema();
        serialize_schema(archive, this, schema);
        SerializeEffect(archive);
        // Reading below must take the same fields in the same order. Row 1 is not written here,
        // and units_none goes out as -1.
        if (schema >= 2)
            for (size_t i = 1; i < max_rows; ++i) {
                archive.WriteF64(m_row_rates[i]);
                archive.WriteI32(m_row_units[i] == units_none ? -1 : m_row_units[i]);
            }
        if (schema >= 3)
            archive.WriteU8(m_continuous ? 1 : 0);
        if (schema >= 4)
            archive.WriteU8(m_in_layer ? 1 : 0);
        return;
    }
    const uint16_t schema = serialize_schema(archive, this, highest_schema);
    SerializeEffect(archive);
    // A lower schema leaves the later fields as they were before the read.
    if (schema >= 2)
        for (size_t i = 1; i < max_rows; ++i) {
            const double rate = archive.ReadF64();
            const int32_t units = archive.ReadI32();
            m_row_rates[i] = rate;
            // A units value no list knows is the same as row 1's.
            m_row_units[i] = units < units_seconds || units > units_none ? units_none : units;
        }
    if (schema >= 3)
        m_continuous = archive.ReadU8() != 0;
    if (schema >= 4)
        m_in_layer = archive.ReadU8() != 0;
    // The row values are read even when restricted, as the archive must move past them, and only
    // then cleared.
    if (restricted())
        for (size_t i = 1; i < max_rows; ++i) {
            m_row_rates[i] = 0.0;
            m_row_units[i] = units_none;
        }
    Recompute();
}

bool CRAWL::IsAllowedRestricted(int32_t components) const
{
    // The layers crawl; restricted, the whole graphic.
    return restricted() ? components == components_all : components == components_layers;
}

// Also overwrites the separate rates of the other rows, through SyncRowRates.
void CRAWL::SetRate(double rate)
{
    m_rate = rate;
    m_preset = custom_preset;
    SyncRowRates();
}

double CRAWL::GetPresetRate(int32_t preset) const
{
    // Filled once, at the first call, in pages per second.
    static const auto table = [] {
        std::array<double, 10> rates{};
        fill_preset_rates(rates.data(), units_pages_per_second);
        return rates;
    }();
    if (preset < 0 || preset > last_preset)
        return 0.0;
    return table[size_t(preset)];
}

bool CRAWL::IsUnitsAllowed(int32_t units) const
{
    return units == units_seconds || units == units_frames || units == units_pages_per_second;
}

void CRAWL::SetRateUnits(int32_t units)
{
    EFFECT::SetRateUnits(units);
    SyncRowRates();
}

// Gives the effect's rate and units to every slot the crawl may use and to the rows already built,
// so a playing crawl changes speed without a rebuild.
void CRAWL::SyncRowRates()
{
    const double rate = GetRate();
    const int32_t units = GetUnits();
    for (int i = 0; i < GetRowCapacity(); ++i) {
        m_row_rates[size_t(i)] = rate;
        m_row_units[size_t(i)] = units;
    }
    for (int i = 0; i < m_row_count; ++i)
        m_rows[size_t(i)]->SetRate(rate, units);
}

// Without fill every slot goes back to units_none, which BuildRows reads as the effect's own rate.
// With fill only the slots at units_none take the present rate, and rates set for single rows
// stay.
void CRAWL::ResetRowRates(bool fill)
{
    for (size_t i = 0; i < max_rows; ++i) {
        if (!fill) {
            m_row_rates[i] = 0.0;
            m_row_units[i] = units_none;
        } else if (m_row_units[i] == units_none) {
            m_row_rates[i] = GetRate();
            m_row_units[i] = GetUnits();
        }
    }
}

void CRAWL::PrepareDocument(KGEN_DOC* document)
{
    // Only the program document is changed; the preview still has to be read for the rows.
    if (!document || document != effect_program_document())
        return;
    KGEN_DOC* preview = effect_preview_document();
    document->ClearLayers();
    if (preview && preview != document)
        if (SHADER* shader = preview->GetBackgroundShader()) {
            // The program gets a clone, so the two documents do not share one shader. Without a
            // shader in the preview, the program's background is left alone.
            KPTR<SHADER> copy(dynamic_cast<SHADER*>(shader->Clone()));
            document->SetBackgroundShader(copy.get(), preview->IsBackgroundHidden());
        }
}

bool CRAWL::HasOptions() const
{
    return !restricted();
}

void CRAWL::ShowOptions()
{
    edit_crawl_options(*this);
}

void CRAWL::Recompute()
{
    ApplyPreset();
    // Replacing units the crawl cannot use goes through SetRateUnits, so it also resets the rates
    // of all rows in use.
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_pages_per_second);
    if (!IsAllowedRestricted(m_components))
        m_components = restricted() ? components_all : components_layers;
}

// The composed width of the crawl. Any failure gives 0, and ComputeFrameCount then counts the
// crossing of the screen's width alone.
int64_t measure_crawl_extent(KGEN_DOC& document)
{
    std::unique_ptr<KGEN_DOC> copy = crawl_copy_of(document);
    if (!copy)
        return 0;
    int64_t width = 0;
    if (!copy->ComposeCrawl(&width, nullptr, nullptr))
        return 0;
    return std::max<int64_t>(width, 0);
}

// The length in fields, with two fields to a frame: 100 frames make 200. The default answer of 1
// also covers rates that are zero, negative or not a number where the rate is a divisor.
int32_t CRAWL::ComputeFrameCount() const
{
    const double rate = GetRate();
    const double fps = double(current_rate());
    const double width = double(m_raster.Width());
    switch (GetUnits()) {
    case units_seconds: return held_field_count(fps * rate);
    case units_frames: return held_field_count(2.0 * rate);
    case units_pages_per_second: {
        if (!(rate > 0.0) || !(width > 0.0))
            return 1;
        // Measured on a private copy: the preview keeps its background and its layout.
        KGEN_DOC* preview = effect_preview_document();
        const double extent = preview ? double(measure_crawl_extent(*preview)) : 0.0;
        // Extent plus one screen, in screens, times the fields per page. An extent of 3840 on a
        // 1920 screen is 3 pages; at 60 fields a second and 0.5 pages a second that makes 360
        // fields, plus 2.
        return held_field_count((extent + width) / width * (fps / rate) + 2.0);
    }
    case units_lines_per_frame:
        if (!(rate > 0.0))
            return 1;
        return held_field_count(double(m_raster.Height()) / (rate * 0.5) + 4.0);
    default: return 1;
    }
}

int CRAWL::StepRenderings()
{
    // Any answer but 0 from the base goes straight back, so the rows' pages wait until the base
    // has finished its own renderings.
    const int answer = EFFECT::StepRenderings();
    if (answer != 0)
        return answer;
    // The first pages of every row are there before the first field.
    KeepPagesFor(0);
    return 0;
}

int CRAWL::SetupRenderings()
{
    if (!HasOutput())
        return 0;
    // Reusable renderings are not enough: EndJob drops the rows and leaves the renderings, so the
    // rows must be there too.
    if (CanReuseRenderings() && m_row_count > 0)
        return 1;
    InitRows();
    return 1;
}

void CRAWL::AddRow(std::unique_ptr<CRAWLROW> row)
{
    // A refused row does not raise m_row_count, so the next row takes its slot. Ownership moves
    // only when the row is accepted.
    if (!row || row->GetTravel() == 0 || m_row_count >= max_rows)
        return;
    m_rows[size_t(m_row_count++)] = std::move(row);
}

void CRAWL::DropRows()
{
    for (auto& row : m_rows)
        row.reset();
    m_row_count = 0;
}

void CRAWL::InitRows()
{
    // The order matters: the worker draws the rows, and the rows refer to m_document, so each goes
    // before what it uses.
    StopJob();
    DropRows();
    m_document.reset();
    EFFECT::Prepare();
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    const INT_RECT screen = raster_rect_of(m_raster);
    EFFECT* previous = GetSequence() ? GetSequence()->GetItemEffect(GetPlayItem()) : nullptr;
    const bool background_shown = preview && !preview->IsBackgroundHidden();
    // Only an unrestricted crawl over a visible background separates the layers; otherwise whole
    // graphics are rendered and there is no static rendering to add.
    const int32_t mode = !restricted() && background_shown ? rendering_layers : rendering_entire;
    const QString creator = QStringLiteral("CRAWL::InitRows");

    // What does not crawl: the background and the layers behind the text.
    if (mode == rendering_layers)
        add_static_rendering(*this, previous, preview, program, creator, [&] {
            // With lower layers wanted, the static picture starts one past the first field's
            // layer: a field on layer 2 gives 3, and no field gives 1.
            int32_t first_layer = rendering_no_layer;
            if (StaticHasLowerLayers()) {
                FIELD* field = preview->GetField(1);
                const int layer = field ? preview->GetLayerNumber(field->GetLayer()) : 0;
                first_layer = 1 + layer;
            }
            auto* own = new EFFECT_RENDERING(preview, m_raster, screen, IPOINT(),
                                             QStringLiteral("'EFstatic_rendering' (lower layers + bgd)"), creator,
                                             first_layer, rendering_no_layer, nullptr, nullptr, 0, 0);
            own->SetExtend(true, true, true, true);
            return own;
        });
    if (preview) {
        KPTR<EFFECT_RENDERING> shown(new EFFECT_RENDERING(preview, m_raster, rendering_entire,
                                                          QStringLiteral("'EFpvw_rendering' (entire graphic)"), creator,
                                                          false));
        shown->SetExtend(true, true, true, true);
        SetPreviewRendering(shown.get());
        Renderings().Add(shown.get(), true);
    }
    if (program)
        add_program_rendering(*this, previous, mode, creator, [&] {
            auto* own = new EFFECT_RENDERING(program, m_raster, mode, QStringLiteral("'EFpgm_rendering'"), creator, false);
            own->SetExtend(true, true, true, true);
            return own;
        });
    m_first_page_index = Renderings().Count();
    if (!preview)
        return;
    // The rows are cut from a private copy: the preview keeps its layout and background.
    m_document = crawl_copy_of(*preview);
    if (m_document)
        BuildRows(*m_document);
}

// Fills the rows from the composed copy. A copy that cannot be composed leaves the crawl without
// rows, and it then lasts its frame count.
void CRAWL::BuildRows(KGEN_DOC& document)
{
    int64_t extent = 0;
    if (!document.ComposeCrawl(&extent, nullptr, nullptr))
        return;
    // Without horizontal scroll the whole first field is one row, from its first letter to its
    // last, at the effect's own rate.
    if (!document.IsHorizontalScroll()) {
        FIELD* field = document.GetField(1);
        LETTER* first = field ? field->GetFirstLetter(false) : nullptr;
        if (!first)
            return;
        AddRow(std::make_unique<CRAWLROW>(*this, document, first, field->GetLastLetter(false), GetRate(), GetUnits()));
        return;
    }
    const int capacity = GetRowCapacity();
    for (FIELD* field = document.GetField(1); field && m_row_count < capacity; field = field->GetNextField(false)) {
        for (int n = 0; m_row_count < capacity; ++n) {
            LETTER* start = field->GetRowStart(n, false);
            if (!start)
                break;
            LETTER* end = start->GetRowEnd(true);
            // Blank rows and rows holding nothing but their end mark take no slot, so they do not
            // use up the capacity.
            if (crawl_row_is_blank(start, end) || (end == start && end && end->EndsRow()))
                continue;
            const size_t slot = size_t(m_row_count);
            const bool own = m_row_units[slot] != units_none;
            AddRow(std::make_unique<CRAWLROW>(*this, document, start, end, own ? m_row_rates[slot] : GetRate(),
                                              own ? m_row_units[slot] : GetUnits()));
        }
    }
}

void CRAWL::KeepPagesFor(int64_t field_index)
{
    const int width = m_raster.Width();
    if (width <= 0)
        return;
    for (int i = 0; i < m_row_count; ++i) {
        CRAWLROW* row = m_rows[size_t(i)].get();
        const auto page = int64_t(row->PositionAt(field_index) / width);
        // The page at the edge, the one coming in and one in reserve: position 2500 at width 1920
        // keeps pages 1 to 3. This renders, so it is called on the main thread and not from the
        // worker's callbacks.
        row->KeepPages(page, 3);
    }
}

// Draws from kept pages only and renders nothing, so the worker can call it. KeepPagesFor must
// have run for this field or one shortly before it.
void CRAWL::ComposeField(int64_t field_index, FBUF& field) const
{
    std::vector<CRAWL_BAND> bands;
    bands.reserve(size_t(std::max(m_row_count, 0)));
    for (int i = 0; i < m_row_count; ++i) {
        const INT_RECT& screen = m_rows[size_t(i)]->GetScreenRect();
        bands.push_back(CRAWL_BAND{screen.top, screen.bottom});
    }
    compose_crawl_field(
        field, bands,
        [&](FBUF& target) {
            for (int i = 0; i < m_row_count; ++i) {
                const CRAWLROW* row = m_rows[size_t(i)].get();
                row->Draw(target, row->PositionAt(field_index), i > 0);
            }
        },
        placed_picture(GetStaticReference()));
}

namespace
{
// How far the crawl has come, from 0 to 1, measured on the first row. Without a row it is the
// share of the frame count: field 150 of 300 gives 0.5.
double shown_fraction(const CRAWLROW* row, int64_t field_index, int32_t frame_count)
{
    if (row && row->GetTravel() > 0)
        return row->PositionAt(field_index) / double(row->GetTravel());
    return std::min(1.0, double(field_index) / double(std::max(frame_count, 1)));
}
} // namespace

// Shows one field without the worker: its pages are made here and composed at once.
void CRAWL::RenderFrame(int32_t field_index)
{
    const int64_t n = std::max<int32_t>(field_index, 0);
    KeepPagesFor(n);
    if (FBUF* local = GetLocalBuffer(true))
        ComposeField(n, *local);
    SetShownPosition(shown_fraction(GetRow(0), n, ComputeFrameCount()));
    SetSecondPosition(GetRow(0) ? double(GetRow(0)->GetTravel()) : 1.0);
}

int CRAWL::StartJob()
{
    StopJob();
    m_job_state = 0;
    m_cached_rate = GetRate();
    // Kept so that RunJobStep notices a change of rate or units.
    m_cached_units = GetUnits();
    // Counted once, on the main thread, because counting may copy and compose the preview; the
    // worker's callbacks use this stored value.
    m_frame_count = ComputeFrameCount();
    m_drawn_field.store(-1);
    m_stop.store(0);
    // The worker may draw as soon as the job is submitted, so the first pages, the counters and
    // the stop flag must be set before that.
    KeepPagesFor(0);
    submit_scroll_job(*this, m_job, [this](const EFFECT_THREAD* worker) { RunJob(worker); });
    return 0;
}

int CRAWL::RunJobStep()
{
    EFFECT_THREAD* worker = GetWorker();
    if (!worker || !m_job)
        return 0;
    worker->Resume();
    // A new rate moves every row at the next field.
    if (GetRate() != m_cached_rate || GetUnits() != m_cached_units) {
        m_cached_rate = GetRate();
        m_cached_units = GetUnits();
        SyncRowRates();
    }
    // The pages ahead of the last field drawn are made here, on the main thread.
    KeepPagesFor(std::max<int64_t>(m_drawn_field.load(), 0));
    // An idle worker has run the job to its end, so 0 tells the caller that the effect is over.
    if (worker->IsIdle()) {
        m_job_state = 2;
        return 0;
    }
    return 1;
}

bool CRAWL::IsFinishedAt(int64_t field_index) const
{
    // Every moving row has crossed the screen; rows that do not move (rate 0) hold the
    // crawl for its frame count.
    bool still = m_row_count == 0;
    // A moving row still short of its travel keeps the crawl going, whatever the frame count says.
    // At 4 pixels per field, a travel of 6920 is done at field 1730.
    for (int i = 0; i < m_row_count; ++i) {
        const CRAWLROW* row = m_rows[size_t(i)].get();
        if (!(row->GetStep() > 0.0))
            still = true;
        else if (row->PositionAt(field_index) < double(row->GetTravel()))
            return false;
    }
    return !still || field_index >= m_frame_count;
}

void CRAWL::RunJob(const EFFECT_THREAD* worker)
{
    SCROLL_FIELDS fields;
    fields.compose = [this](int64_t n, FBUF& field) { ComposeField(n, field); };
    fields.shown = [this](int64_t n) { return shown_fraction(GetRow(0), n, m_frame_count); };
    fields.finished = [this](int64_t n) { return IsFinishedAt(n); };
    run_scroll_fields(*this, worker, m_stop, m_drawn_field, fields);
}

// InitRows, EndJob and Prepare drop the rows straight after this, so the worker must have left
// RunJob when it returns.
void CRAWL::StopJob()
{
    stop_scroll_job(m_job, m_stop);
}

void CRAWL::EndJob()
{
    // Noted before StopJob, which is given m_job. The drawn field is read only after the stop,
    // when the worker no longer changes it.
    const bool had_job = m_job != nullptr;
    StopJob();
    if (had_job && m_drawn_field.load() > 0)
        RestoreProgram();
    DropRows();
    m_document.reset();
    // Back to -1, so a second call, such as the destructor's, does not restore the program again.
    m_drawn_field.store(-1);
}

int CRAWL::Prepare()
{
    const int answer = EFFECT::Prepare();
    // Without rows, SetupRenderings cannot take its short way and builds everything anew.
    if (!CanReuseRenderings()) {
        StopJob();
        DropRows();
    }
    return answer;
}

void CRAWL::RestoreProgram()
{
    KGEN_DOC* program = effect_program_document();
    KGEN_DOC* preview = effect_preview_document();
    // When both are the same document, clearing its layers would erase the preview's graphic.
    if (!program || program == preview)
        return;
    program->ClearLayers();
    if (preview) {
        SHADER* shader = preview->GetBackgroundShader();
        // Unlike PrepareDocument, this also carries over a missing shader: the program's
        // background is then set to null.
        KPTR<SHADER> copy(shader ? dynamic_cast<SHADER*>(shader->Clone()) : nullptr);
        program->SetBackgroundShader(copy.get(), preview->IsBackgroundHidden());
    }
    // The program view is left with the background alone: the crawled text has left it.
    show_graphic_again(program, true);
}

// ---------------------------------------------------------------------------------------
// Page crawls

CRAWLPG_LEFT::CRAWLPG_LEFT() : CRAWL(&kclass_CRAWLPG_LEFT, EFFECT_SETTINGS())
{
    Recompute();
}

CRAWLPG_LEFT::CRAWLPG_LEFT(const EFFECT_SETTINGS& settings) : CRAWL(&kclass_CRAWLPG_LEFT, settings)
{
    Recompute();
}

CRAWLPG_LEFT::CRAWLPG_LEFT(const EFFECT* source) : CRAWL(&kclass_CRAWLPG_LEFT, source)
{
    Recompute();
}

CRAWLPG_LEFT::CRAWLPG_LEFT(KCLASS* record, const EFFECT_SETTINGS& settings) : CRAWL(record, settings) {}

CRAWLPG_LEFT::CRAWLPG_LEFT(KCLASS* record, const EFFECT* source) : CRAWL(record, source) {}

ACTION* CRAWLPG_LEFT::GetAction() const
{
    return make_crawlpg_left(*this);
}

// One row of the whole graphic, for both directions: the type decides whether the pages go from
// the left edge or the right. The copy's background is hidden so that it does not move with the
// text, and the layout is brought up to date before the row measures the layers.
void CRAWLPG_LEFT::BuildRows(KGEN_DOC& document)
{
    document.SetBackgroundHidden(true);
    document.UpdateLayoutIfNeeded();
    AddRow(std::make_unique<CRAWLROW>(*this, document, GetType() == effect_crawl_page_left, GetRate(), GetUnits()));
}

CRAWLPG_RIGHT::CRAWLPG_RIGHT() : CRAWLPG_LEFT(&kclass_CRAWLPG_RIGHT, EFFECT_SETTINGS())
{
    Recompute();
}

CRAWLPG_RIGHT::CRAWLPG_RIGHT(const EFFECT_SETTINGS& settings) : CRAWLPG_LEFT(&kclass_CRAWLPG_RIGHT, settings)
{
    Recompute();
}

CRAWLPG_RIGHT::CRAWLPG_RIGHT(const EFFECT* source) : CRAWLPG_LEFT(&kclass_CRAWLPG_RIGHT, source)
{
    Recompute();
}

ACTION* CRAWLPG_RIGHT::GetAction() const
{
    return make_crawlpg_right(*this);
}

void register_crawl()
{
    register_effect_maker(effect_crawl, make_crawl);
    register_effect_maker(effect_crawl_page_left, make_crawl_left);
    register_effect_maker(effect_crawl_page_right, make_crawl_right);
}

void register_crawl_classes()
{
    register_class_CRAWL();
    register_class_CRAWLPG_LEFT();
    register_class_CRAWLPG_RIGHT();
}
