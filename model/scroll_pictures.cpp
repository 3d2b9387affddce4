// Rolls and crawls as pictures. A roll is written as its pages one below another (a Targa
// strip, or a vii scroll that opens with a clear image); a crawl is first composed into
// one line of text starting at the screen's edge, then rendered in screen-wide tiles (a
// Targa picture of tiles) or in slices stacked in a strip (a vii crawl file).
//
// A roll is written from the graphic itself: only its background and sub-background are
// hidden while the pages are drawn, each page by a renderer of its own, so that the
// views' renderers keep their pictures and stale areas, and everything hidden is shown
// again however the writing ends. A crawl is composed first, which changes the graphic for
// good (tabs become spacers, rows are joined or indented), so the savers compose and draw
// it on a private copy; a still graphic is drawn from that copy as well.
#include "model/scroll_pictures.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "fileio/targa.h"
#include "fileio/vii_codec.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/typing.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "render/render_band_taker.h"
#include "pixels/video_raster.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int picture_quality = 4;
// A roll's Targa pages are drawn as many at a time as fit in this many bytes of frame.
constexpr int64_t stretch_bytes = int64_t(16) << 20;

VIDEO_RASTER raster_of(const KGEN_DOC& document)
{
    const VIDEO_RASTER raster = document.GetRaster();
    return raster.IsEmpty() ? render_current_raster() : raster;
}

bool is_extension(const QString& extension, const char* wanted)
{
    return extension.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// A page or tile for a file: a copy, so that a buffer the view still shows keeps its
// premultiplied colour, in the straight colour that picture files hold.
FBUF* straight_copy(const FBUF& picture, const INT_RECT* part = nullptr)
{
    FBUF* copy = nullptr;
    if (!part) {
        copy = new FBUF(picture);
    } else {
        copy = new FBUF(part->Width(), part->Height());
        if (copy->HasPixels()) {
            copy->Fill(0);
            const IPOINT from(part->left, part->top);
            copy->CopyFrom(picture, nullptr, &from);
        }
    }
    if (!copy->HasPixels()) {
        KPTR<FBUF> dropped(copy);
        return nullptr;
    }
    copy->Unpremultiply();
    return copy;
}

// The picture in straight colour, in place.
void make_straight(FBUF& picture)
{
    for (int y = 0; y < picture.Height(); ++y)
        targa_straight_row(picture.Row(y), picture.Row(y), picture.Width(), targa_straight_table());
}

// Pages `page` to `page + count - 1` of the graphic (the screen moved down by whole screen
// heights), drawn to the end by a renderer of its own as one picture, each page below the
// one before, in premultiplied colour: nothing a view holds (its renderer, its picture, its
// stale area) is used or touched. The pages of one picture are drawn one stretch after
// another into the same frame buffer (`canvas`, made by the first), cleared and drawn whole
// each time; the sink, if any, is shown the bands as they are drawn (a sink that takes them
// leaves the frame unwritten there). Null when they cannot be drawn.
FBUF* render_pages(KGEN_DOC& document, const VIDEO_RASTER& raster, int64_t page, int64_t count, KPTR<FBUF>& canvas,
                   RENDER_BAND_SINK* sink = nullptr)
{
    DRECT world = render_world_box();
    const double screen = world.top - world.bottom;
    world.Offset(0.0, -double(page) * screen);
    world.bottom = world.top - double(count) * screen;
    const INT_RECT pixels(0, 0, raster.Width(), int32_t(int64_t(raster.Height()) * count));
    DMATRIX transform;
    transform.SetBoxToRect(world, pixels);
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(&document, canvas.get(), pixels, transform, raster,
                                                   picture_quality, KGEN_RENDERER::mode_all));
    renderer->band_sink = sink;
    renderer->let_go_of_unseen_glyphs = false;
    renderer->InvalidateRect(pixels);
    renderer->InvalidateWorldRect(world);
    renderer->RenderAll();
    renderer->band_sink = nullptr;
    canvas = renderer->Target();
    renderer = nullptr;
    if (!canvas || !canvas->HasPixels())
        return nullptr;
    return canvas.get();
}

// A page's rows in a memory file, filled band by band as the page is drawn: each band
// goes straight into the file while the caches still hold it, and the page's frame is not
// written besides. Whole when the bands cover every row of the page across its width and
// no pixel was drawn unseen; else the page is drawn again into its frame and converted
// from there.
class PAGE_ROWS_SINK : public RENDER_BAND_TAKER {
public:
    explicit PAGE_ROWS_SINK(const TARGA_ROWS& rows) : m_rows(rows) {}
    void BandTaken(const FBUF& source, const IPOINT& from, const INT_RECT& rect) override
    {
        targa_fill_rows(m_rows, rect, source, from, targa_straight_table());
        Cover(rect);
    }
    void BandFilled(uint32_t word, const INT_RECT& rect) override
    {
        targa_fill_rows(m_rows, rect, word, targa_straight_table());
        Cover(rect);
    }
    void DrawnUnseen(const INT_RECT& rect) override
    {
        if (!rect.IsEmpty())
            m_unseen = true;
    }
    bool Whole() const { return !m_unseen && m_covered >= m_rows.rows; }

private:
    void Cover(const INT_RECT& rect)
    {
        if (rect.left <= 0 && rect.right >= m_rows.width && rect.top <= m_covered)
            m_covered = std::max(m_covered, rect.bottom);
    }

    TARGA_ROWS m_rows;
    int32_t m_covered = 0;   // rows from the top shown whole
    bool m_unseen = false;
};

// Why a save failed: shown unless quiet, else left as the status text.
void report_picture_failure(const BYTE_FILE& file, const QString& why, bool quiet)
{
    QString text = QStringLiteral("Could not save file '%1'.").arg(file.FilePath());
    if (!why.isEmpty())
        text += u'\n' + why + (why.endsWith(u'.') ? QString() : QStringLiteral("."));
    if (quiet)
        set_message_text(text);
    else
        report_error(text);
}

// The union of the world areas of the letters from first through last.
void unite_letter_areas(DRECT& united, LETTER* first, const LETTER* last)
{
    for (LETTER* letter = first; letter; letter = letter->GetNextLetter()) {
        DRECT area;
        letter->GetFreshWorldBounds(area);
        united.UnionWith(area);
        if (letter == last)
            break;
    }
}

// A letter of the row before a line break that both neighbours make unnecessary: text of
// kana and ideographs runs on without a space.
bool joins_without_space(const LETTER* letter)
{
    const LETTER* before = letter->GetPrevLetter();
    const LETTER* after = letter->GetNextLetter();
    return before && after && is_kana_or_ideograph(before->Code()) && is_kana_or_ideograph(after->Code());
}
} // namespace

// ---------------------------------------------------------------------------------------
// The plan of a vii crawl

bool plan_crawl_slices(int raster_width, int64_t crawl_width, int slice_height, CRAWL_SLICES& plan, QString& why)
{
    plan = CRAWL_SLICES();
    plan.margin = raster_width / 10;
    plan.usable = raster_width - 2 * plan.margin;
    if (plan.usable <= 0) {
        why = QStringLiteral("The raster has no width to crawl in.");
        return false;
    }
    if (crawl_width <= 0 || slice_height <= 0) {
        why = QStringLiteral("The crawl has no text.");
        return false;
    }
    if (raster_width > VII_CODEC::max_write_width) {
        why = QStringLiteral("A vii crawl can be at most %1 pixels wide.").arg(VII_CODEC::max_write_width);
        return false;
    }
    const int64_t u = plan.usable;
    plan.count = (u + crawl_width - 1) / u;
    plan.last = int(crawl_width % u == 0 ? u : crawl_width % u);
    plan.strip_height = (plan.count + 4) * int64_t(slice_height) + 30;
    if (plan.strip_height > VII_CODEC::max_rows || plan.count + 4 > 0xFFFE) {
        why = QStringLiteral("The crawl is too long for a vii file.");
        return false;
    }
    plan.words.reserve(size_t(plan.count + 4));
    plan.words.push_back(uint16_t(u));
    plan.words.push_back(uint16_t(raster_width - u));
    for (int64_t i = 1; i < plan.count; ++i)
        plan.words.push_back(uint16_t(u));
    plan.words.push_back(uint16_t(plan.last));
    plan.words.push_back(uint16_t(u));
    plan.words.push_back(uint16_t(raster_width - u));
    return true;
}

std::unique_ptr<KGEN_DOC> make_picture_copy(KGEN_DOC& source)
{
    auto copy = std::make_unique<KGEN_DOC>();
    copy->SetPathText(source.GetPathName());
    try {
        // The pictures are drawn from the copy: its names keep their givers.
        MEMFILE image(32768);
        image.SetGiverFlag(1);
        source.StoreToFile(image);
        image.Seek(0);
        ARCHIVE archive(&image, ARCHIVE::load, copy.get());
        copy->Serialize(archive);
        copy->SerializeExtra(archive);
    } catch (const std::exception&) {
        return nullptr;
    }
    // A roll information record never measured leaves the type to the graphic reading it.
    if (copy->GetGraphicType() != source.GetGraphicType())
        copy->SetGraphicType(source.GetGraphicType());
    if (source.IsVerticalScroll() != copy->IsVerticalScroll())
        copy->SetVerticalScroll(source.IsVerticalScroll() ? 1 : 0);
    if (source.IsHorizontalScroll() != copy->IsHorizontalScroll())
        copy->SetHorizontalScroll(source.IsHorizontalScroll() ? 1 : 0);
    if (source.IsBackgroundHidden())
        copy->SetBackgroundHidden(true);
    copy->SetSubBackgroundHidden(true);
    return copy;
}

// ---------------------------------------------------------------------------------------
// Saving

bool KGEN_DOC::SavePagePictures(BYTE_FILE& file, bool quiet, const QString& extension,
                                bool (*write_still)(BYTE_FILE& file, const FBUF& picture, QString& why))
{
    QString why;
    bool written = false;
    try {
        // A roll is drawn from the graphic itself; a crawl and a still from a copy.
        std::unique_ptr<KGEN_DOC> copy = m_graphic_type == graphic_roll ? nullptr : make_picture_copy(*this);
        if (m_graphic_type == graphic_roll) {
            written = WriteRollPictures(file, extension);
        } else if (!copy) {
            why = QStringLiteral("The graphic could not be copied.");
        } else if (m_graphic_type == graphic_crawl) {
            written = copy->WriteCrawlPictures(file, extension);
        } else {
            KPTR<FBUF> whole(copy->RenderWhole());
            KPTR<FBUF> straight(whole ? straight_copy(*whole) : nullptr);
            if (!straight)
                why = QStringLiteral("Couldn't create frame buffer");
            else
                written = write_still(file, *straight, why);
        }
    } catch (const FILE_ERROR& error) {
        why = QString::fromUtf8(error.what());
        written = false;
    }
    if (!written)
        report_picture_failure(file, why, quiet);
    return written;
}

bool KGEN_DOC::SaveTga(BYTE_FILE& file, bool quiet)
{
    return SavePagePictures(file, quiet, QStringLiteral(".tga"), [](BYTE_FILE& out, const FBUF& picture, QString&) {
        return write_targa(out, picture, 32, false, 0, 0) != 0;
    });
}

bool KGEN_DOC::SaveVii(BYTE_FILE& file, bool quiet)
{
    return SavePagePictures(file, quiet, QStringLiteral(".vii"), [](BYTE_FILE& out, const FBUF& picture, QString& why) {
        VII_CODEC codec;
        if (codec.WritePicture(out, picture) != 0)
            return true;
        why = codec.ErrorText();
        return false;
    });
}

// ---------------------------------------------------------------------------------------
// Rolls

bool KGEN_DOC::WriteRollPictures(BYTE_FILE& file, const QString& extension)
{
    const bool targa = is_extension(extension, ".tga");
    if (!targa && !is_extension(extension, ".vii"))
        return false;
    const VIDEO_RASTER raster = raster_of(*this);
    const int width = raster.Width();
    const int height = raster.Height();
    if (width <= 0 || height <= 0)
        return false;

    // The pages are drawn without the background (and without the sub-background, which a
    // roll's pictures never hold). Only the two flags change, and only for the renderers
    // made here: no stale area, change level or modified flag follows, and both are put
    // back on every way out.
    const uint32_t background_hidden = m_background_hidden;
    const uint32_t sub_background_hidden = m_sub_background_hidden;
    const auto restore = qScopeGuard([&] {
        m_background_hidden = background_hidden;
        m_sub_background_hidden = sub_background_hidden;
    });
    const auto hide_backgrounds = [this] {
        m_background_hidden = 1;
        m_sub_background_hidden = 1;
    };

    if (!targa) {
        const int pages = std::min(CountPages(), 49);
        if (pages <= 0)
            return false;
        // The clear first image and every page must fit the format's row count.
        if ((int64_t(pages) + 1) * height > VII_CODEC::max_rows)
            return false;
        VII_CODEC codec;
        if (!codec.BeginScroll(file, width))
            return false;
        KPTR<FBUF> clear(new FBUF(width, height));
        if (!clear->HasPixels())
            return false;
        clear->Fill(0);
        bool added = codec.AppendRows(file, *clear) != 0;
        hide_backgrounds();
        KPTR<FBUF> canvas;
        for (int page = 0; page < pages && added; ++page) {
            FBUF* picture = render_pages(*this, raster, page, 1, canvas);
            if (picture)
                make_straight(*picture);
            added = picture && codec.AppendRows(file, *picture) != 0;
        }
        codec.EndScroll(file);
        return added;
    }

    const DRECT screen = render_world_box();
    UpdateLayoutIfNeeded();
    const double low = IsVerticalScroll() ? GetScrollExtent().bottom : screen.bottom;
    const double page_height = screen.top - screen.bottom;
    const double depth = screen.top - low;
    if (!(page_height > 0.0) || !std::isfinite(depth) || depth <= 0.0)
        return false;
    // Sizes in 64 bits, checked against what a Targa header and a 32-bit record can say
    // before anything is rendered.
    const double rows = std::floor(depth * height / page_height);
    const double pages = std::ceil(depth / page_height);
    if (!(rows >= 1.0) || rows > targa_max_side || pages > targa_max_side)
        return false;
    const int64_t picture_height = int64_t(rows);
    if (int64_t(width) * picture_height * 4 + TARGA_HEADER::size > int64_t(UINT32_MAX))
        return false;
    // A file in memory takes room for the whole picture at once rather than growing page
    // by page (each growth may copy all that was written before); the rows fill it.
    if (auto* memory = dynamic_cast<MEMORY_FILE*>(&file))
        memory->Reserve(file.Position() + TARGA_HEADER::size + int64_t(width) * picture_height * 4);
    TARGA_STREAM stream;
    // Every row is written in turn, so the file is not cleared ahead of them.
    if (!targa_begin_stream(stream, file, width, int(picture_height), 0, 0, false))
        return false;
    hide_backgrounds();
    bool appended = false;
    KPTR<FBUF> canvas;
    auto* memory = dynamic_cast<MEMORY_FILE*>(&file);
    // A render pass walks every node of the graphic, on the page or not: the pages are drawn
    // a stretch of them a pass, as one taller picture, so that a roll of many screens does
    // not walk its whole tree once a page.
    const int64_t stretch = std::max<int64_t>(1, stretch_bytes / (int64_t(width) * height * 4));
    for (int64_t page = 0; page < int64_t(pages); page += stretch) {
        const int64_t count = std::min<int64_t>(stretch, int64_t(pages) - page);
        if (!memory) {
            // Made straight on the way into the file, in one pass over the pages.
            const FBUF* picture = render_pages(*this, raster, page, count, canvas);
            appended = picture && targa_append_rows(stream, file, *picture, targa_straight_table()) != 0;
        } else {
            // The pages' rows are taken in the file first and filled as their bands are drawn.
            const TARGA_ROWS rows = targa_take_rows(stream, *memory, int(int64_t(height) * count));
            PAGE_ROWS_SINK sink(rows);
            const FBUF* picture = render_pages(*this, raster, page, count, canvas, &sink);
            if (picture && !sink.Whole())
                picture = render_pages(*this, raster, page, count, canvas);
            appended = picture != nullptr;
            if (!appended)
                std::memset(rows.bytes, 0, size_t(rows.rows) * size_t(rows.width) * 4);
            else if (!sink.Whole())
                targa_fill_rows(rows, INT_RECT(0, 0, rows.width, rows.rows), *picture, IPOINT(0, 0),
                                targa_straight_table());
        }
        if (!appended)
            break;
    }
    targa_end_stream(stream, file);
    return appended;
}

// ---------------------------------------------------------------------------------------
// Crawls

bool KGEN_DOC::WriteCrawlPictures(BYTE_FILE& file, const QString& extension)
{
    const bool targa = is_extension(extension, ".tga");
    if (!targa && !is_extension(extension, ".vii"))
        return false;
    int64_t crawl_width = 0;
    int top = 0;
    int band = 0;
    if (!ComposeCrawl(&crawl_width, &top, &band))
        return false;
    const VIDEO_RASTER raster = raster_of(*this);
    const int width = raster.Width();
    const int height = raster.Height();
    if (width <= 0 || height <= 0 || band <= 0 || crawl_width <= 0)
        return false;
    const DRECT screen = render_world_box();
    const double world_width = screen.right - screen.left;
    const INT_RECT pixels(0, 0, width, height);

    if (!targa) {
        CRAWL_SLICES plan;
        QString why;
        if (!plan_crawl_slices(width, crawl_width, band, plan, why)) {
            set_message_text(why);
            return false;
        }
        KPTR<FBUF> strip(new FBUF(width, int(plan.strip_height)));
        if (!strip->HasPixels())
            return false;
        strip->Fill(0);
        for (int64_t i = 0; i < plan.count; ++i) {
            const int64_t x = i * plan.usable;
            DRECT world = screen;
            world.Offset(world_width * double(x) / width, 0.0);
            KPTR<FBUF> slice(RenderRect(raster, world, pixels, picture_quality, KGEN_RENDERER::mode_all));
            if (!slice || !slice->HasPixels())
                return false;
            const int slice_width = i == plan.count - 1 ? plan.last : plan.usable;
            const int row = int((i + 2) * band + 30);
            const INT_RECT place(plan.margin - 5, row, plan.margin + slice_width + 5, row + band);
            const IPOINT from(0, top);
            strip->CopyFrom(*slice, &place, &from);
        }
        strip->Unpremultiply();
        VII_CODEC codec;
        const int32_t layout[2] = {plan.margin, 30};
        return codec.WriteCrawl(file, *strip, plan.words, uint16_t(band), layout, uint16_t(top)) != 0;
    }

    const int64_t tiles = (crawl_width + width - 1) / width;
    if (tiles * band > int64_t(INT32_MAX) ||
        int64_t(width) * band * tiles * 4 + TARGA_HEADER::size > int64_t(UINT32_MAX))
        return false;
    TARGA_STREAM stream;
    if (!targa_begin_crawl_stream(stream, file, width, band, int(std::min<int64_t>(crawl_width, INT32_MAX)),
                                  int(tiles * band), top))
        return false;
    bool added = false;
    for (int64_t tile = 0; tile < tiles; ++tile) {
        DRECT world = screen;
        world.Offset(world_width * double(tile), 0.0);
        KPTR<FBUF> picture(RenderRect(raster, world, pixels, picture_quality, KGEN_RENDERER::mode_all));
        const INT_RECT rows(0, top, width, top + band);
        KPTR<FBUF> straight(picture ? straight_copy(*picture, &rows) : nullptr);
        added = straight && targa_append_rows(stream, file, *straight) != 0;
        if (!added)
            break;
    }
    targa_end_stream(stream, file);
    return added;
}

bool KGEN_DOC::ComposeCrawl(int64_t* width, int* top, int* height)
{
    if (width)
        *width = 0;
    if (top)
        *top = 0;
    if (height)
        *height = 0;
    SetSubBackgroundHidden(true);
    SetBackgroundHidden(true);
    SetVerticalScroll(0);
    TabsToSpacers();
    UpdateLayoutIfNeeded();
    SetCrawlRowsComposed(true);

    const DRECT screen = render_world_box();
    DRECT united(0.0, 0.0, 0.0, 0.0);
    if (!IsHorizontalScroll()) {
        LETTER* first = nullptr;
        LETTER* last = nullptr;
        if (!JoinCrawlRows(&first, &last))
            return false;
        unite_letter_areas(united, first, last);
        FIELD* field = first->GetField();
        if (field && field->GetOrientation() == 2)
            united.right = screen.right;
        else
            united.left = screen.left;
    } else {
        for (FIELD* field = GetField(1); field; field = field->GetNextField(false)) {
            field->SetJustification(just_off, just_unchanged);
            field->SetWordWrap(false);
            const int orientation = field->GetOrientation();
            for (int row = 0;; ++row) {
                LETTER* start = field->GetRowStart(row, false);
                if (!start)
                    break;
                LETTER* end = start->GetRowEnd(true);
                if (!(crawl_row_is_blank(start, end) && end && end->EndsRow()))
                    indent_crawl_row(start, orientation);
            }
        }
        UpdateLayoutIfNeeded();
        for (FIELD* field = GetField(1); field; field = field->GetNextField(false)) {
            unite_letter_areas(united, field->GetFirstLetter(false), nullptr);
            if (field->GetOrientation() == 2)
                united.right = screen.right;
            else
                united.left = screen.left;
        }
    }

    const VIDEO_RASTER raster = raster_of(*this);
    DMATRIX to_pixels;
    to_pixels.SetBoxToRect(screen, INT_RECT(0, 0, raster.Width(), raster.Height()));
    INT_RECT pixels;
    pixels.FromTransformedDRect(united, to_pixels);
    if (width)
        *width = int64_t(pixels.right) - pixels.left;
    if (top)
        *top = pixels.top - 1;
    if (height)
        *height = pixels.bottom - pixels.top + 2;
    return true;
}

bool KGEN_DOC::JoinCrawlRows(LETTER** first_out, LETTER** last_out)
{
    if (first_out)
        *first_out = nullptr;
    if (last_out)
        *last_out = nullptr;
    FIELD* field = GetField(1);
    if (!field)
        return false;
    bool deleted = false;
    for (LETTER* letter = field->GetFirstLetter(false);
         letter && (letter->IsSpace() || (letter->EndsRow() && letter->GetNextLetter()));
         letter = field->GetFirstLetter(false)) {
        DeleteLetter(letter);
        deleted = true;
    }
    if (deleted)
        UpdateLayoutIfNeeded();
    LETTER* first = field->GetFirstLetter(false);
    if (!first)
        return false;
    field->SetJustification(just_off, just_unchanged);
    field->SetWordWrap(false);

    LETTER* row_end = first->GetRowEnd(true);
    KPTR<LETTER> closing;
    if (row_end && field->GetVertical() == just_off) {
        if (row_end->Row() == 0)
            field->SetJustification(just_unchanged, just_bottom);
        else
            closing = static_cast<LETTER*>(KOBJ::CloneOrNull(row_end));
    }
    LETTER* kept_last = nullptr;   // the last letter that does not end a row
    for (LETTER* letter = field->GetLastLetter(false); letter; letter = letter->GetPrevLetter())
        if (!letter->EndsRow()) {
            kept_last = letter;
            break;
        }

    LETTER* last = first;
    for (LETTER* letter = first; letter;) {
        if (letter->EndsRow() || (letter->IsRowBreak() && letter->IsSpace())) {
            if (joins_without_space(letter)) {
                LETTER* before = letter->GetPrevLetter();
                KPTR<LETTER> hold(letter);
                letter->Detach();
                letter = before;
            } else {
                letter->SetCode(u' ');
                letter->SetRowBreak(false);
                letter->UpdateGeometry();
            }
        }
        if (letter->IsRowBreak()) {
            letter->SetRowBreak(false);
            letter->UpdateGeometry();
        }
        last = letter;
        if (letter == kept_last) {
            // Everything after it goes; without a kept row end the field keeps its final
            // letter, so the text still ends a row.
            LETTER* final_letter = closing ? nullptr : field->GetLastLetter(false);
            for (LETTER* after = letter->GetNextLetter(); after;) {
                LETTER* next = after->GetNextLetter();
                if (after != final_letter) {
                    KPTR<LETTER> hold(after);
                    after->Detach();
                }
                after = next;
            }
            break;
        }
        letter = letter->GetNextLetter();
    }
    if (closing)
        last->AttachUndoable(closing.get(), 'r');

    UpdateLayoutIfNeeded();
    indent_crawl_row(first, field->GetOrientation());
    UpdateLayoutIfNeeded();
    if (first_out)
        *first_out = field->GetFirstLetter(false) ? first : nullptr;
    if (last_out)
        *last_out = last;
    return true;
}

bool crawl_row_is_blank(LETTER* first, LETTER* last)
{
    bool blank = true;
    for (LETTER* letter = first; letter; letter = letter->GetNextLetter()) {
        blank = blank && letter->IsBlank();
        if (letter == last)
            break;
    }
    return blank;
}

void indent_crawl_row(LETTER* start, int orientation)
{
    if (!start || start->IsSpacer())
        return;
    FIELD* field = start->GetField();
    if (!field)
        return;
    const DRECT screen = render_world_box();
    const double box_left = field->GetBox().left;
    int code = 11;
    double offset = 0.0;
    if (orientation == 2) {
        code = 2;
        offset = screen.right - box_left;
    } else {
        double spaces = 0.0;
        LETTER* at = start;
        while (at && at->IsSpace() && at->GetNextLetter()) {
            if (FONT* font = at->GetFont())
                spaces += font->GetSpaceWidth();
            at = at->GetNextLetter();
        }
        DRECT area;
        at->GetFreshWorldBounds(area);
        const double x = area.left - spaces - box_left;
        offset = screen.left - (x + box_left);
    }
    if (is_zero_1e16(offset))
        return;
    KPTR<LETTER> indent(cmd_text_control(char16_t(code), start->GetFont(), start->GetLook(), offset, 0.0, 0, 0.0));
    if (!indent)
        return;
    start->AttachUndoable(indent.get(), 'l');
    start->MarkChanged();
}
