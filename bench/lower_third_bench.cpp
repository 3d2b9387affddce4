// A broadcast lower third at 1080p, from nothing to the composited frame: a panel and two
// lines of text ("BREAKING NEWS: CITY COUNCIL" at 64 px and "Live from the town hall,
// 6:30 PM" at 40 px in Liberation Sans Bold) with a white face, a 4 px black edge and a
// black shadow cast 7 px down and right, softened by a blur of 6 px, over a colour
// background.
// - Cold: the title is made, laid out and rendered with an empty glyph cache, against the
//   same title drawn by cairo with Pango (text paths filled and stroked, the shadow drawn
//   into a mask that is blurred and painted through), and by FreeType with HarfBuzz
//   (shaped, each glyph and its stroked border rasterized, composited by a plain
//   compositor of this file, vectorised by the compiler as an ordinary program's is).
//   Each iteration draws the text a hair larger than the last, a thousand sizes in turn,
//   so no side draws from glyphs it kept from an earlier frame.
// - Warm: the same frame rendered again with every glyph cached, against a memcpy of the
//   frame; and with one letter of the second line changed every round (laid out again and
//   rendered, its glyphs cached), against the same memcpy.
// Typefaces and Fontconfig are opened before anything is timed, as the program opens them
// when it starts. Both peers blur with the same running-sum box blur, two passes each way
// (a tent of 11 pixels, as the renderer's blur of 6 is).
//
// Before the runs each peer's frame is compared with ours (picture_match.h): a benchmark
// whose sides drew different pictures fails. Outlines are rasterized by three different
// scan converters and the edges by three different strokers, so the antialiased rims of the
// letters differ by some levels; a line of text pixels off, a colour given unpremultiplied or a
// shadow left out exceed the tolerance many times over.
// LOWER_THIRD_PICTURES=<folder> writes each side's frame there as a PNG before the runs.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/int_rect.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/renderer_link.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/font_lookup.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "render/typeface.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include <pango/pangocairo.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr double world_height = 480.0;
constexpr double pixels_per_unit = frame_height / world_height;

struct LINE {
    const char* text;
    double pixels;     // em size
    double x, baseline;   // pixels from the frame's top-left
};
constexpr LINE lines[] = {
    {"BREAKING NEWS: CITY COUNCIL", 64.0, 200.0, 860.0},
    {"Live from the town hall, 6:30 PM", 40.0, 200.0, 935.0},
};
constexpr double edge_pixels = 4.0;
constexpr double shadow_pixels = 7.0;   // at 135 degrees: down and to the right
constexpr double blur_pixels = 6.0;
// The panel, in pixels, and the colours (premultiplied BGRA words).
constexpr int panel_left = 160, panel_top = 770, panel_right = 1760, panel_bottom = 975;
constexpr uint32_t background_word = 0xFF46230Fu;   // opaque dark blue
constexpr uint8_t panel_alpha = 217;
constexpr uint8_t panel_red = 150, panel_green = 20, panel_blue = 20;

// Over the whole frame. The three sides agree to a mean of 0.8 (FreeType) and 1.3 (cairo)
// levels with 2.0 and 2.3 % of the pixels off by more than 8 levels, all on the rims of the
// edges and in the shadow; the text of both lines 6 and 3 px higher gives a mean of 2.7 and
// 3.7 %, the panel's colour given unpremultiplied 13.8 %.
constexpr PICTURE_TOLERANCE tolerance{1.5, 8, 0.03};

// The text sizes of an iteration: a thousand sizes a hair apart, in turn.
double jitter(int64_t iteration)
{
    return 1.0 + double(iteration % 1000) * 1e-5;
}

void start_qt()
{
    static int argc = 1;
    static char name[] = "lower_third_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QString liberation_bold_file()
{
    font_lookup::FONT_MATCH match;
    return font_lookup::find_font(QStringLiteral("Liberation Sans"), true, false, &match) ? match.file : QString();
}

// ---------------------------------------------------------------------------------------
// The peers' blur and compositing

// A box of width w over a line, by a running sum; the line keeps its length (samples past
// the ends count as 0).
void box_pass(uint8_t* line, int length, int stride, int width, std::vector<uint32_t>& scratch)
{
    scratch.assign(size_t(length), 0);
    const int before = width / 2, after = width - 1 - before;
    uint32_t sum = 0;
    for (int i = 0; i < std::min(after, length); ++i)
        sum += line[i * stride];
    for (int i = 0; i < length; ++i) {
        if (i + after < length)
            sum += line[(i + after) * stride];
        scratch[size_t(i)] = sum;
        if (i - before >= 0)
            sum -= line[(i - before) * stride];
    }
    for (int i = 0; i < length; ++i)
        line[i * stride] = uint8_t((scratch[size_t(i)] + uint32_t(width) / 2) / uint32_t(width));
}

// Two box passes of 6 each way: a tent of 11, as a blur of 6 pixels.
void blur_mask(std::vector<uint8_t>& mask, int width, int height)
{
    std::vector<uint32_t> scratch;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y)
            box_pass(mask.data() + size_t(y) * size_t(width), width, 1, 6, scratch);
        for (int x = 0; x < width; ++x)
            box_pass(mask.data() + x, height, width, 6, scratch);
    }
}

// A colour painted through an 8-bit mask placed at (left, top) of the frame, as an ordinary
// program writes it: the mask clipped to the frame once per row, then one branch-free loop
// over the row that the compiler vectorises (a clear mask dot leaves the frame's as it is:
// (d x 255 + 127) / 255 is d). The division by 255 is the exact shift form for these sums.
void paint_mask(uint32_t* frame, const std::vector<uint8_t>& mask, int width, int height, int left, int top,
                uint8_t red, uint8_t green, uint8_t blue)
{
    const int x0 = std::max(0, -left);
    const int x1 = std::min(width, frame_width - left);
    if (x0 >= x1)
        return;
    for (int y = 0; y < height; ++y) {
        const int fy = top + y;
        if (fy < 0 || fy >= frame_height)
            continue;
        const uint8_t* m = mask.data() + size_t(y) * size_t(width);
        uint32_t* row = frame + size_t(fy) * frame_width;
        for (int x = x0; x < x1; ++x) {
            const uint32_t a = m[x];
            const uint32_t keep = 255 - a;
            const uint32_t d = row[left + x];
            const auto mix = [&](int shift, uint32_t colour) {
                const uint32_t t = colour * a + ((d >> shift) & 0xFF) * keep + 127;
                return ((t + 1 + (t >> 8)) >> 8) << shift;
            };
            row[left + x] = mix(0, blue) | mix(8, green) | mix(16, red) | mix(24, 255);
        }
    }
}

void fill_frame(uint32_t* frame)
{
    std::fill(frame, frame + size_t(frame_width) * frame_height, background_word);
    std::vector<uint8_t> panel(size_t(panel_right - panel_left) * size_t(panel_bottom - panel_top), panel_alpha);
    paint_mask(frame, panel, panel_right - panel_left, panel_bottom - panel_top, panel_left, panel_top, panel_red,
               panel_green, panel_blue);
}

// ---------------------------------------------------------------------------------------
// FreeType and HarfBuzz

class FREETYPE_PEER {
public:
    FREETYPE_PEER()
    {
        FT_Init_FreeType(&m_library);
        const QByteArray file = liberation_bold_file().toLocal8Bit();
        if (file.isEmpty() || FT_New_Face(m_library, file.constData(), 0, &m_face) != 0)
            m_face = nullptr;
        if (m_face)
            m_font = hb_ft_font_create_referenced(m_face);
        FT_Stroker_New(m_library, &m_stroker);
        m_buffer = hb_buffer_create();
        m_frame.assign(size_t(frame_width) * frame_height, 0);
    }
    ~FREETYPE_PEER()
    {
        hb_buffer_destroy(m_buffer);
        if (m_font)
            hb_font_destroy(m_font);
        FT_Stroker_Done(m_stroker);
        if (m_face)
            FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }
    bool Ready() const { return m_face != nullptr; }
    const uint32_t* Frame() const { return m_frame.data(); }

    void Draw(double scale)
    {
        fill_frame(m_frame.data());
        for (const LINE& line : lines)
            DrawLine(line, line.pixels * scale);
    }

private:
    // A rendered glyph OR-ed into a mask at a pen position (26.6 fixed point).
    void Stamp(FT_Glyph glyph, FT_Vector pen, std::vector<uint8_t>& mask, int width, int height)
    {
        FT_Vector origin{pen.x & 63, -(pen.y & 63)};
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, &origin, 1) != 0) {
            FT_Done_Glyph(glyph);
            return;
        }
        const auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
        const FT_Bitmap& b = bitmap_glyph->bitmap;
        const int left = int(pen.x >> 6) + bitmap_glyph->left;
        const int top = int(pen.y >> 6) - bitmap_glyph->top;
        for (unsigned r = 0; r < b.rows; ++r) {
            const int y = top + int(r);
            if (y < 0 || y >= height)
                continue;
            const uint8_t* src = b.buffer + ptrdiff_t(r) * b.pitch;
            uint8_t* dst = mask.data() + size_t(y) * size_t(width);
            for (unsigned c = 0; c < b.width; ++c) {
                const int x = left + int(c);
                if (x >= 0 && x < width)
                    dst[x] = std::max(dst[x], src[c]);
            }
        }
        FT_Done_Glyph(glyph);
    }

    void DrawLine(const LINE& line, double pixels)
    {
        FT_Set_Char_Size(m_face, 0, FT_F26Dot6(std::lround(pixels * 64.0)), 72, 72);
        hb_ft_font_changed(m_font);
        hb_buffer_clear_contents(m_buffer);
        hb_buffer_add_utf8(m_buffer, line.text, -1, 0, -1);
        hb_buffer_guess_segment_properties(m_buffer);
        hb_shape(m_font, m_buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &count);
        int64_t advance = 0;
        for (unsigned i = 0; i < count; ++i)
            advance += pos[i].x_advance;
        // The line's masks: the text's advance and line height, with room for the edge and
        // the blur.
        const int margin = int(std::ceil(edge_pixels + 3 * blur_pixels)) + 2;
        const int ascent = int(m_face->size->metrics.ascender >> 6), descent = int(-m_face->size->metrics.descender >> 6);
        const int width = int(advance >> 6) + 2 * margin, height = ascent + descent + 2 * margin;
        std::vector<uint8_t> face(size_t(width) * size_t(height), 0), edged(face.size(), 0);
        FT_Stroker_Set(m_stroker, FT_Fixed(edge_pixels * 64.0), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Vector pen{margin * 64, (margin + ascent) * 64};
        for (unsigned i = 0; i < count; ++i) {
            if (FT_Load_Glyph(m_face, info[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                FT_Glyph glyph = nullptr;
                if (FT_Get_Glyph(m_face->glyph, &glyph) == 0) {
                    const FT_Vector at{pen.x + pos[i].x_offset, pen.y - pos[i].y_offset};
                    FT_Glyph border = nullptr;
                    if (FT_Glyph_Copy(glyph, &border) == 0 && FT_Glyph_StrokeBorder(&border, m_stroker, 0, 1) == 0)
                        Stamp(border, at, edged, width, height);
                    Stamp(glyph, at, face, width, height);
                }
            }
            pen.x += pos[i].x_advance;
        }
        // Edge and face fill together the edged shape: the shadow is cast from it.
        for (size_t k = 0; k < face.size(); ++k)
            edged[k] = std::max(edged[k], face[k]);
        std::vector<uint8_t> shadow = edged;
        blur_mask(shadow, width, height);
        const int left = int(std::lround(line.x)) - margin, top = int(std::lround(line.baseline)) - ascent - margin;
        const int offset = int(std::lround(shadow_pixels * std::sqrt(0.5)));
        paint_mask(m_frame.data(), shadow, width, height, left + offset, top + offset, 0, 0, 0);
        paint_mask(m_frame.data(), edged, width, height, left, top, 0, 0, 0);
        paint_mask(m_frame.data(), face, width, height, left, top, 255, 255, 255);
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    hb_font_t* m_font = nullptr;
    hb_buffer_t* m_buffer = nullptr;
    FT_Stroker m_stroker = nullptr;
    std::vector<uint32_t> m_frame;
};

// ---------------------------------------------------------------------------------------
// cairo and Pango

class CAIRO_PEER {
public:
    CAIRO_PEER()
    {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame_width, frame_height);
        m_cairo = cairo_create(m_surface);
        // Unhinted outlines at unrounded positions, as the other two sides draw them.
        m_options = cairo_font_options_create();
        cairo_font_options_set_hint_style(m_options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(m_options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(m_cairo, m_options);
        m_font = pango_font_description_from_string("Liberation Sans Bold");
        // Fontconfig and the font are found before anything is timed.
        PangoLayout* layout = pango_cairo_create_layout(m_cairo);
        pango_layout_set_font_description(layout, m_font);
        pango_layout_set_text(layout, "A", -1);
        pango_cairo_layout_path(m_cairo, layout);
        cairo_new_path(m_cairo);
        g_object_unref(layout);
    }
    ~CAIRO_PEER()
    {
        pango_font_description_free(m_font);
        cairo_font_options_destroy(m_options);
        cairo_destroy(m_cairo);
        cairo_surface_destroy(m_surface);
    }
    const uint32_t* Frame()
    {
        cairo_surface_flush(m_surface);
        return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(m_surface));
    }

    void Draw(double scale)
    {
        cairo_t* cr = m_cairo;
        cairo_set_source_rgb(cr, ((background_word >> 16) & 0xFF) / 255.0, ((background_word >> 8) & 0xFF) / 255.0,
                             (background_word & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgba(cr, panel_red / 255.0, panel_green / 255.0, panel_blue / 255.0, panel_alpha / 255.0);
        cairo_rectangle(cr, panel_left, panel_top, panel_right - panel_left, panel_bottom - panel_top);
        cairo_fill(cr);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, 2 * edge_pixels);
        for (const LINE& line : lines)
            DrawLine(line, line.pixels * scale);
    }

private:
    void DrawLine(const LINE& line, double pixels)
    {
        cairo_t* cr = m_cairo;
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_font_description_set_absolute_size(m_font, pixels * PANGO_SCALE);
        pango_layout_set_font_description(layout, m_font);
        pango_layout_set_text(layout, line.text, -1);
        const double top = line.baseline - double(pango_layout_get_baseline(layout)) / PANGO_SCALE;
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        // The shadow: the edged text in a mask, blurred, painted through in black.
        const int margin = int(std::ceil(edge_pixels + 3 * blur_pixels)) + 2;
        const int width = ink.width + 2 * margin, height = ink.height + 2 * margin;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        cairo_t* mc = cairo_create(mask);
        cairo_set_font_options(mc, m_options);
        cairo_translate(mc, margin - ink.x, margin - ink.y);
        pango_cairo_layout_path(mc, layout);
        cairo_set_line_join(mc, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(mc, 2 * edge_pixels);
        cairo_fill_preserve(mc);
        cairo_stroke(mc);
        cairo_destroy(mc);
        cairo_surface_flush(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        uint8_t* data = cairo_image_surface_get_data(mask);
        std::vector<uint8_t> packed(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(packed.data() + size_t(y) * size_t(width), data + ptrdiff_t(y) * stride, size_t(width));
        blur_mask(packed, width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(data + ptrdiff_t(y) * stride, packed.data() + size_t(y) * size_t(width), size_t(width));
        cairo_surface_mark_dirty(mask);
        const double offset = shadow_pixels * std::sqrt(0.5);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_mask_surface(cr, mask, line.x + ink.x - margin + offset, top + ink.y - margin + offset);
        cairo_surface_destroy(mask);
        // Edge and face.
        cairo_move_to(cr, line.x, top);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        g_object_unref(layout);
    }

    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cairo = nullptr;
    PangoFontDescription* m_font = nullptr;
    cairo_font_options_t* m_options = nullptr;
};

// ---------------------------------------------------------------------------------------
// Ours

struct BACKGROUND : RENDER_DOC_LINK {
    KPTR<SHADER> colour{new KCOLOR(RGBA::FromWord(background_word))};
    SHADER* GetBackgroundShader(DIVUD_DOC*) override { return colour.get(); }
    bool IsBackgroundHidden(DIVUD_DOC*) override { return false; }
};

DETAIL* with_shader(DETAIL* detail, const RGBA& colour)
{
    KPTR<KCOLOR> fill(new KCOLOR(colour));
    detail->SetShader(fill.get());
    return detail;
}

// White face, black edge, black blurred shadow, sized in hundredths of the em.
LOOK* text_look(double em_pixels)
{
    auto* look = new LOOK(3);
    look->SetAt(0, with_shader(new FACE, RGBA::White));
    auto* edge = new EDGE;
    edge->size = edge_pixels / em_pixels * 100.0;
    look->SetAt(1, with_shader(edge, RGBA::Black));
    auto* shadow = new SHADOW;
    shadow->direction = 135.0;
    shadow->distance = shadow_pixels / em_pixels * 100.0;
    shadow->blur = blur_pixels / em_pixels * 100.0;
    look->SetAt(2, with_shader(shadow, RGBA::Black));
    look->Update(false, true);
    return look;
}

// The renderer's colours are premultiplied, as the peers' painting of the panel makes them.
constexpr uint8_t premultiplied(uint8_t channel)
{
    return uint8_t((uint32_t(channel) * panel_alpha + 127) / 255);
}

LOOK* panel_look()
{
    auto* look = new LOOK(1);
    look->SetAt(0, with_shader(new FACE, RGBA(premultiplied(panel_blue), premultiplied(panel_green),
                                              premultiplied(panel_red), panel_alpha)));
    look->Update(false, true);
    return look;
}

DPOINT world_of(double x, double y)
{
    const double world_width = world_height * aspect_16x9;
    return DPOINT(x / pixels_per_unit - world_width / 2.0, world_height / 2.0 - y / pixels_per_unit);
}

class OURS {
public:
    OURS()
    {
        set_default_world(frame_width, frame_height, world_height * aspect_16x9, world_height);
        start_command_language();
        m_previous_link = set_title_render_link(&m_link);
        m_previous_doc_link = set_render_doc_link(&m_background);
        set_glyph_manager(&m_manager);
        m_document = std::make_unique<KGEN_DOC>();
        m_document->GetRoot();
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, frame_width, frame_height));
        m_renderer = new KGEN_RENDERER(m_document.get(), nullptr, INT_RECT(0, 0, frame_width, frame_height),
                                       transform, VIDEO_RASTER(frame_width, frame_height, aspect_16x9), 4,
                                       KGEN_RENDERER::mode_all);
        // The typeface is read once, as the program reads it when a title first names it.
        m_typeface = find_typeface(QStringLiteral("Liberation Sans"), true, false);
        for (const LINE& line : lines)
            m_looks.emplace_back(text_look(line.pixels));
        m_panel_look = panel_look();
        Calibrate();
    }
    ~OURS()
    {
        Clear();
        m_renderer.Reset();
        m_document.reset();
        m_manager.Flush();
        set_glyph_manager(nullptr);
        set_render_doc_link(m_previous_doc_link);
        set_title_render_link(m_previous_link);
    }
    bool Ready() const { return m_typeface && !m_typeface->substituted; }
    const uint32_t* Frame() const { return m_renderer->Target()->PixelBase(); }
    // The frame's rows top-down.
    std::vector<uint32_t> TopDown() const
    {
        std::vector<uint32_t> words(size_t(frame_width) * frame_height);
        for (int y = 0; y < frame_height; ++y)
            std::memcpy(words.data() + size_t(y) * frame_width, m_renderer->Target()->Row(y), size_t(frame_width) * 4);
        return words;
    }
    QImage Image() const
    {
        QImage image(frame_width, frame_height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < frame_height; ++y)
            std::memcpy(image.scanLine(y), m_renderer->Target()->Row(y), size_t(frame_width) * 4);
        return image;
    }
    GLYPH_MEMORY_MANAGER& Manager() { return m_manager; }
    void SetThreads(int threads) { m_renderer->worker_threads = threads; }

    // Untimed: the last title goes, and with it every glyph.
    void Clear()
    {
        m_document->GetRoot()->DetachChildren();
        KOBJ::FreeTempList();
        GLYPH_MANAGER_LOCK lock(&m_manager);
        m_manager.Flush();
    }
    // The title made and laid out, and the frame rendered.
    void Build(double scale)
    {
        const DPOINT panel_a = world_of(panel_left, panel_top), panel_b = world_of(panel_right, panel_bottom);
        KPTR<FBOX> panel_box(new FBOX(DRECT(panel_a.x, panel_a.y, panel_b.x, panel_b.y)));
        const QString name;
        auto* panel = new RECTANGLE(panel_box.get(), m_panel_look.get(), nullptr, 0, 1, 0, 0, &name, nullptr, QString(),
                                    6, 0.0, 0, QString());
        for (size_t i = 0; i < std::size(lines); ++i) {
            const LINE& line = lines[i];
            FONT_VALUES values;
            values.typeface = QStringLiteral("Liberation Sans");
            values.bold = 1;
            values.size = line.pixels * scale * m_size_per_pixel;
            KPTR<FONT> font(new FONT(values));
            FIELD_SETTINGS settings;
            settings.font = font.get();
            settings.wordwrap = 0;
            // The first baseline falls below the box's top by the drop measured for the line:
            // the text's baseline and left end where the peers put theirs.
            const double pixels = line.pixels * scale;
            const DPOINT a = world_of(line.x - m_lead[i] * pixels, line.baseline - pixels * m_drop[i]);
            const DPOINT b = world_of(panel_right, line.baseline + pixels * 0.5);
            KPTR<FBOX> box(new FBOX(DRECT(a.x, a.y, b.x, b.y)));
            auto* field = new FIELD(box.get(), m_looks[i].get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(),
                                    usage_none, 0.0, 0, QString());
            m_document->GetRoot()->AttachLastChild(field);
            field->SetText(QString::fromLatin1(line.text), false, false, false);
            field->LayoutIfNeeded();
        }
        // The last layer lies furthest back.
        m_document->GetRoot()->AttachLastChild(panel);
        Render();
    }
    void Render()
    {
        m_renderer->InvalidateRect(INT_RECT(0, 0, frame_width, frame_height));
        m_renderer->RenderAll();
    }
    // The text of a line of the built title replaced and laid out again (not rendered).
    bool SetLineText(size_t line, const QString& text)
    {
        size_t index = 0;
        for (KNODE* at = m_document->GetRoot()->GetFirstChild(); at; at = at->GetNext())
            if (auto* field = dynamic_cast<FIELD*>(at)) {
                if (index++ != line)
                    continue;
                field->SetText(text, false, false, false);
                field->LayoutIfNeeded();
                return true;
            }
        return false;
    }

private:
    // The font size that gives an em of one pixel, and the ascent in ems.
    void Calibrate()
    {
        m_size_per_pixel = 1.0;
        for (size_t i = 0; i < std::size(lines); ++i)
            m_drop[i] = m_typeface ? m_typeface->ascent : 0.9;
        Build(1.0);
        double pixels = 0.0;
        for (KNODE* at = m_document->GetRoot()->GetFirstChild(); at && pixels == 0.0; at = at->GetNext())
            if (auto* field = dynamic_cast<FIELD*>(at))
                if (LETTER* letter = field->GetFirstLetter(false))
                    if (auto* d = dynamic_cast<DNODE_GLYPH_DESC*>(letter->GetGlyphDesc()))
                        pixels = std::abs(d->transform.m[5]) / lines[0].pixels;
        if (pixels > 0.0)
            m_size_per_pixel = 1.0 / pixels;
        Clear();
    }

public:
    // The text of a line moved by pixels (down and right), in ems so that it scales.
    void Move(size_t line, double down, double right)
    {
        m_drop[line] -= double(down) / lines[line].pixels;
        m_lead[line] -= double(right) / lines[line].pixels;
    }

private:
    // The language reads the program's settings: from folders of the run's own.
    BENCH_FOLDERS m_folders;
    RENDERER_TITLE_LINK m_link;
    BACKGROUND m_background;
    GLYPH_MEMORY_MANAGER m_manager;
    TITLE_RENDER_LINK* m_previous_link = nullptr;
    RENDER_DOC_LINK* m_previous_doc_link = nullptr;
    std::unique_ptr<KGEN_DOC> m_document;
    KPTR<KGEN_RENDERER> m_renderer;
    TYPEFACE* m_typeface = nullptr;
    std::vector<KPTR<LOOK>> m_looks;
    KPTR<LOOK> m_panel_look;
    double m_size_per_pixel = 1.0;
    double m_drop[std::size(lines)] = {};
    double m_lead[std::size(lines)] = {};
};

struct SIDES {
    SIDES()
    {
        start_qt();
        ours = std::make_unique<OURS>();
        freetype = std::make_unique<FREETYPE_PEER>();
        cairo = std::make_unique<CAIRO_PEER>();
        if (!ours->Ready() || !freetype->Ready())
            return;
        // The field puts its first baseline by its own line metrics, not at the ascent
        // below the box's top that FreeType's size metrics give: each line is moved by the
        // whole pixels that put the top and left of its white face where FreeType with
        // HarfBuzz puts them, then by the quarter pixels each way that leave the least
        // difference over the line.
        freetype->Draw(1.0);
        ours->Clear();
        ours->Build(1.0);
        {
            const std::vector<uint32_t> frame = ours->TopDown();
            for (size_t i = 0; i < std::size(lines); ++i) {
                const IPOINT peer = face_start(freetype->Frame(), i), mine = face_start(frame.data(), i);
                ours->Move(i, peer.y - mine.y, peer.x - mine.x);
            }
        }
        for (size_t i = 0; i < std::size(lines); ++i)
            for (int axis = 0; axis < 2; ++axis) {
                double best_step = 0.0, least = -1.0;
                for (int quarter = -4; quarter <= 4; ++quarter) {
                    const double step = quarter / 4.0;
                    ours->Move(i, axis == 0 ? step : 0.0, axis == 1 ? step : 0.0);
                    ours->Clear();
                    ours->Build(1.0);
                    const double difference = line_difference(ours->TopDown().data(), freetype->Frame(), i);
                    if (least < 0.0 || difference < least) {
                        least = difference;
                        best_step = step;
                    }
                    ours->Move(i, axis == 0 ? -step : 0.0, axis == 1 ? -step : 0.0);
                }
                ours->Move(i, axis == 0 ? best_step : 0.0, axis == 1 ? best_step : 0.0);
            }
        ours->Clear();
        ours->Build(1.0);
        cairo->Draw(1.0);
        const std::vector<uint32_t> frame = ours->TopDown();
        freetype_difference = compare_pictures(frame.data(), frame_width, freetype->Frame(), frame_width, frame_width,
                                               frame_height, tolerance.levels);
        cairo_difference = compare_pictures(frame.data(), frame_width, cairo->Frame(), frame_width, frame_width,
                                            frame_height, tolerance.levels);
        std::printf("ours against FreeType with HarfBuzz: %s\n", freetype_difference.Describe(tolerance).c_str());
        std::printf("ours against cairo with Pango: %s\n", cairo_difference.Describe(tolerance).c_str());
        const QByteArray folder = qgetenv("LOWER_THIRD_PICTURES");
        if (!folder.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(folder));
            ours->Image().save(QString::fromLocal8Bit(folder + "/ours.png"), "PNG");
            Write(freetype->Frame(), folder + "/freetype_harfbuzz.png");
            Write(cairo->Frame(), folder + "/cairo_pango.png");
        }
        ours->Clear();
    }
    // The rows of the panel that hold a line's text.
    static std::pair<int, int> line_rows(size_t line)
    {
        const int split = int(std::lround((lines[0].baseline + lines[1].baseline) / 2.0));
        return line == 0 ? std::pair(panel_top, split) : std::pair(split, int(panel_bottom));
    }
    static double line_difference(const uint32_t* a, const uint32_t* b, size_t line)
    {
        const auto [top, bottom] = line_rows(line);
        return compare_pictures(a + size_t(top) * frame_width, frame_width, b + size_t(top) * frame_width, frame_width,
                                frame_width, bottom - top, tolerance.levels)
            .mean_levels;
    }
    // The top row and the left column of a line's white face in a frame (rows top-down).
    static IPOINT face_start(const uint32_t* frame, size_t line)
    {
        const auto [top, bottom] = line_rows(line);
        IPOINT start(frame_width, frame_height);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < frame_width; ++x)
                if (const uint32_t p = frame[size_t(y) * frame_width + size_t(x)];
                    ((p >> 16) & 0xFF) >= 0xF8 && ((p >> 8) & 0xFF) >= 0xF8 && (p & 0xFF) >= 0xF8) {
                    start.y = std::min(start.y, y);
                    start.x = std::min(start.x, x);
                }
        return start;
    }
    static void Write(const uint32_t* frame, const QByteArray& path)
    {
        QImage image(reinterpret_cast<const uchar*>(frame), frame_width, frame_height,
                     QImage::Format_ARGB32_Premultiplied);
        image.save(QString::fromLocal8Bit(path), "PNG");
    }
    std::unique_ptr<OURS> ours;
    std::unique_ptr<FREETYPE_PEER> freetype;
    std::unique_ptr<CAIRO_PEER> cairo;
    PICTURE_DIFFERENCE freetype_difference, cairo_difference;
};
SIDES& sides()
{
    static SIDES instance;
    return instance;
}

bool ready(benchmark::State& state)
{
    if (sides().ours->Ready() && sides().freetype->Ready())
        return true;
    state.SkipWithError("Liberation Sans Bold is not installed");
    return false;
}
} // namespace

// Ours and a peer from nothing, a hair larger each iteration; the last title goes untimed.
template <class PEER>
void cold_lower_third(benchmark::State& state, PEER& peer, const PICTURE_DIFFERENCE& difference, int threads = 1)
{
    if (!ready(state))
        return;
    sides().ours->SetThreads(threads);
    if (!difference.Within(tolerance)) {
        const std::string why = "the two frames differ: " + difference.Describe(tolerance);
        state.SkipWithError(why.c_str());
        return;
    }
    OURS& ours = *sides().ours;
    PAIR_TIMER timer;
    int64_t iteration = 0;
    for (auto _ : state) {
        const double scale = jitter(iteration++);
        ours.Clear();
        timer.Ours([&] { ours.Build(scale); });
        timer.Peer([&] { peer.Draw(scale); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    ours.Clear();
    ours.SetThreads(1);
}

static void BM_ColdLowerThirdVsCairoPango(benchmark::State& state)
{
    cold_lower_third(state, *sides().cairo, sides().cairo_difference);
}
BENCHMARK(BM_ColdLowerThirdVsCairoPango)->Unit(benchmark::kMillisecond);

static void BM_ColdLowerThirdVsFreeTypeHarfBuzz(benchmark::State& state)
{
    cold_lower_third(state, *sides().freetype, sides().freetype_difference);
}
BENCHMARK(BM_ColdLowerThirdVsFreeTypeHarfBuzz)->Unit(benchmark::kMillisecond);

// Ours on every core the process has; the peer on one, as it draws.
static void BM_ColdLowerThirdAllCoresVsFreeTypeHarfBuzz(benchmark::State& state)
{
    cold_lower_third(state, *sides().freetype, sides().freetype_difference, cores_available());
}
BENCHMARK(BM_ColdLowerThirdAllCoresVsFreeTypeHarfBuzz)->Unit(benchmark::kMillisecond);

static void warm_lower_third_vs_memcpy(benchmark::State& state, int threads)
{
    if (!ready(state))
        return;
    OURS& ours = *sides().ours;
    ours.SetThreads(threads);
    ours.Clear();
    ours.Build(1.0);
    // A warm frame is the cold frame again, to the byte.
    const std::vector<uint32_t> cold = ours.TopDown();
    ours.Render();
    if (ours.TopDown() != cold) {
        state.SkipWithError("the warm frame differs from the cold one");
        return;
    }
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { ours.Render(); });
        timer.Peer([&] {
            std::memcpy(copy.data(), ours.Frame(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    ours.Clear();
    ours.SetThreads(1);
}

// The warm title with one letter changed every round (the last letter of the second line
// turns from M to N and back, both glyphs cached after the first rounds): the field laid out
// again and the frame rendered, against a memcpy of the frame. Each text's warm frame is
// first compared with the same text rendered with the glyph cache empty.
static void BM_WarmLowerThirdOneLetterVsMemcpy(benchmark::State& state)
{
    if (!ready(state))
        return;
    OURS& ours = *sides().ours;
    ours.SetThreads(1);
    const QString texts[2] = {QString::fromLatin1(lines[1].text),
                              QString::fromLatin1(lines[1].text).chopped(1) + QLatin1Char('N')};
    std::vector<uint32_t> cold[2];
    for (int k = 0; k < 2; ++k) {
        ours.Clear();
        ours.Build(1.0);
        if (!ours.SetLineText(1, texts[k])) {
            state.SkipWithError("the title has no second line");
            return;
        }
        ours.Render();
        cold[k] = ours.TopDown();
    }
    if (cold[0] == cold[1]) {
        state.SkipWithError("the changed letter changed nothing in the frame");
        return;
    }
    ours.Clear();
    ours.Build(1.0);
    for (int k : {1, 0, 1, 0}) {
        ours.SetLineText(1, texts[k]);
        ours.Render();
        if (ours.TopDown() != cold[k]) {
            state.SkipWithError("a warm frame with the letter changed differs from the same text drawn cold");
            return;
        }
    }
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    int k = 1;
    for (auto _ : state) {
        timer.Ours([&] {
            ours.SetLineText(1, texts[k]);
            ours.Render();
        });
        timer.Peer([&] {
            std::memcpy(copy.data(), ours.Frame(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        k = 1 - k;
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    ours.Clear();
}
BENCHMARK(BM_WarmLowerThirdOneLetterVsMemcpy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

static void BM_WarmLowerThirdVsMemcpy(benchmark::State& state)
{
    warm_lower_third_vs_memcpy(state, 1);
}
BENCHMARK(BM_WarmLowerThirdVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_WarmLowerThirdAllCoresVsMemcpy(benchmark::State& state)
{
    warm_lower_third_vs_memcpy(state, cores_available());
}
BENCHMARK(BM_WarmLowerThirdAllCoresVsMemcpy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_ColdLowerThirdVsCairoPango", "cold 1080p lower third / cairo with Pango", 0.8},
                                    {"BM_ColdLowerThirdVsFreeTypeHarfBuzz",
                                     "cold 1080p lower third / FreeType with HarfBuzz", 0.8},
                                    {"BM_WarmLowerThirdVsMemcpy", "warm 1080p lower third / memcpy of the frame", 1.1},
                                    {"BM_WarmLowerThirdOneLetterVsMemcpy/min_time:1.000",
                                     "warm lower third, one letter changed / memcpy of the frame", 1.1},
                                    {"BM_ColdLowerThirdAllCoresVsFreeTypeHarfBuzz",
                                     "cold lower third, ours on all cores / FreeType + HarfBuzz", 0},
                                    {"BM_WarmLowerThirdAllCoresVsMemcpy", "the warm lower third on all cores / memcpy",
                                     0},
                                });
}
