#include "render_test_support.h"

#include "core/archive_queries.h"
#include "klang/debug_options.h"
#include "core/errors.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "pixels/shader.h"
#include "shell/status_line.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"
#include "render/font.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

IMPLEMENT_KCLASS(TEST_GLYPH_DESC, DNODE_GLYPH_DESC, 1, "tgly")

// The test classes register as the program loads: the registry takes records in any order.
static const bool render_test_support_classes_registered = (register_class_TEST_GLYPH_DESC(), true);

// One list serves all tests of the program, so SetUp empties it before handing it to the runtime
// that notes messages.
QStringList RenderTest::shown;

namespace
{
// Nothing here sets the count back to zero, so a test has to compare the values before and after.
std::atomic<int64_t> g_builds{0};

// One detail's picture a slice.
class TEST_BUILD : public GLYPH_BUILD {
public:
    // A bare pointer is enough, as the descriptor owns this build through its m_work.
    explicit TEST_BUILD(TEST_GLYPH_DESC* descriptor) : m_descriptor(descriptor) {}

    // Takes one step, or steps until finished when asked to complete. A failing step gives 0 at
    // once. The result 1 only says that no step failed, so the caller must ask GetState whether
    // the build is done.
    int Run(bool to_completion) override
    {
        do {
            if (!Step())
                return 0;
        } while (to_completion && m_state != state_finished);
        return 1;
    }
    int GetState() const override { return m_state; }

private:
    bool Step()
    {
        // The source may be something other than a shape. The name then stays empty and none of
        // the special names below applies.
        auto* shape = dynamic_cast<SHAPE*>(m_descriptor->SourceOwner());
        QString name;
        if (shape)
            shape->GetLayerName(name);
        // The layer name picks the kind of failure: a plain false here, an exception for the next
        // two. It is looked at before anything is drawn, so such a shape never gets a picture.
        if (name == QStringLiteral("broken"))
            return false;
        if (name == QStringLiteral("no memory"))
            throw std::bad_alloc();
        if (name == QStringLiteral("throws"))
            throw std::runtime_error("test glyph");
        const LOOK* look = shape ? shape->GetLook() : nullptr;
        // This branch runs once. It raises m_detail, and the next step finds no look and finishes.
        if (!shape && m_detail == 0) {
            // Not a shape: one empty picture.
            ++m_detail;
            KPTR<PIXARR> picture(new PIXARR(PIXARR::kind_coverage, 4, 4, m_descriptor->raster));
            const uint8_t zeros[16] = {};
            picture->PackCoverageRows(zeros, 4, 4, 0);
            picture->CloseBlocks();
            m_descriptor->AttachImage(picture.get());
            return true;
        }
        // A shape without a look finishes with no picture at all. A look of two details takes
        // three steps: two pictures, then this one.
        if (!look || m_detail >= look->GetDetailCount()) {
            m_descriptor->Glyph()->complete = 1;
            m_state = state_finished;
            return true;
        }
        // The counter moves on before the drawing, so the next step takes the next detail.
        const int index = m_detail++;
        KPTR<PIXARR> picture(Picture(*shape, index));
        m_descriptor->AttachImage(picture.get());
        return true;
    }

    // Returns a new picture that the caller must take over. The shape's own space runs from 0 to
    // its aspect across and 0 to 1 down, and the descriptor's transform carries it to pixels.
    PIXARR* Picture(SHAPE& shape, int index) const
    {
        const double a = shape.GetAspect().right;
        const bool ellipse = shape.ClassCode() == kclass_code("elip");
        const double* m = m_descriptor->transform.m;
        double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
        // All four corners are carried over, so the box also encloses a turned or slanted shape.
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, std::pair{a, 0.0}, std::pair{a, 1.0}, std::pair{0.0, 1.0}}) {
            const double x = u * m[0] + v * m[4] + m[12];
            const double y = u * m[1] + v * m[5] + m[13];
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
        // The box grows outward to whole pixels: an extent from 10.3 to 20.6 starts at 10 and is
        // 11 wide. A very thin shape still gets one pixel.
        const int32_t left = int32_t(std::floor(min_x)), top = int32_t(std::floor(min_y));
        const int32_t width = std::max(int32_t(std::ceil(max_x)) - left, 1);
        const int32_t height = std::max(int32_t(std::ceil(max_y)) - top, 1);
        const double det = m[0] * m[5] - m[1] * m[4];
        QString name;
        shape.GetLayerName(name);
        const bool grain = name == QStringLiteral("grain");
        // The 2 by 2 part of the transform, inverted. The minus signs are left out here and
        // applied where u and v are worked out.
        const double inverse[4] = {m[5] / det, m[4] / det, m[0] / det, m[1] / det};
        std::vector<uint8_t> coverage(size_t(width) * size_t(height), 0);
        for (int32_t py = 0; py < height; ++py)
            for (int32_t px = 0; px < width; ++px) {
                int inside = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        // Sixteen points a pixel, at 1/8, 3/8, 5/8 and 7/8 each way. The
                        // translation is taken off first because the inverse covers only the 2 by
                        // 2 part.
                        const double X = left + px + (sx + 0.5) / 4.0 - m[12];
                        const double Y = top + py + (sy + 0.5) / 4.0 - m[13];
                        const double u = X * inverse[0] - Y * inverse[1];
                        const double v = Y * inverse[2] - X * inverse[3];
                        if (ellipse) {
                            // Scaled so that the ellipse filling the box becomes the unit circle.
                            const double du = (u - a / 2.0) / (a / 2.0), dv = (v - 0.5) / 0.5;
                            inside += du * du + dv * dv <= 1.0 ? 1 : 0;
                        } else {
                            inside += u >= 0.0 && u <= a && v >= 0.0 && v <= 1.0 ? 1 : 0;
                        }
                    }
                // Rounds sixteenths to a byte: 16 points give 255, 8 give 128, 1 gives 16 and none
                // gives 0.
                uint8_t value = uint8_t((inside * 255 + 8) / 16);
                // Covered pixels get a pattern from 1 to 254, so the outline stays while
                // neighbours differ. Pixel 3, 2 gets 1 + (21 + 26) % 254 = 48.
                if (grain && value != 0)
                    value = uint8_t(1 + (px * 7 + py * 13) % 254);
                coverage[size_t(py) * size_t(width) + size_t(px)] = value;
            }
        PIXARR* picture = nullptr;
        if (name == QStringLiteral("pixels")) {
            // Translucent pixels of several colours where the shape covers.
            KPTR<FBUF> pixels(new FBUF(width, height));
            for (int32_t py = 0; py < height; ++py)
                for (int32_t px = 0; px < width; ++px) {
                    const uint32_t c = coverage[size_t(py) * size_t(width) + size_t(px)];
                    // This is the pixel's alpha and hides the aspect of the same name outside.
                    // Full coverage gives 85, 170 or 255 in turn. The colours are fractions of it
                    // and never exceed it, as premultiplied pixels require.
                    const uint32_t a = c * (1 + uint32_t(px + 2 * py) % 3) / 3;
                    pixels->SetPixel(px, py, a << 24 | (a * uint32_t(px % 5) / 4) << 16 | (a / 2) << 8 | a * 3 / 4);
                }
            picture = new PIXARR(*pixels, &m_descriptor->raster);
        } else {
            picture = new PIXARR(PIXARR::kind_coverage, width, height, m_descriptor->raster);
            picture->PackCoverageRows(coverage.data(), width, height, 0);
            picture->CloseBlocks();
        }
        const int32_t shift = 3 * index;
        // The origin is the negated position. Each further detail lies 3 pixels right and down of
        // the one before: with left 10 and top 5, detail 0 has the origin -10, -5 and detail 2 has
        // -16, -11.
        picture->SetOrigin(-left - shift, -top - shift);
        return picture;
    }

    TEST_GLYPH_DESC* m_descriptor;
    // The next detail to draw; for a source that is no shape it only tells the first step from the
    // second.
    int m_detail = 0;
    int m_state = 1;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Test glyphs

TEST_GLYPH_DESC::TEST_GLYPH_DESC() : DNODE_GLYPH_DESC(&kclass_TEST_GLYPH_DESC) {}

// A null shape is allowed and leaves the descriptor without a source.
TEST_GLYPH_DESC::TEST_GLYPH_DESC(SHAPE* shape, const DMATRIX& transform_, const VIDEO_RASTER& raster_,
                                 int32_t quality_)
    : DNODE_GLYPH_DESC(&kclass_TEST_GLYPH_DESC, shape ? shape->GetGlyphMemory() : nullptr, transform_, raster_,
                       quality_)
{
}

TEST_GLYPH_DESC::TEST_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const DMATRIX& transform_, const VIDEO_RASTER& raster_,
                                 int32_t quality_)
    : DNODE_GLYPH_DESC(&kclass_TEST_GLYPH_DESC, source, transform_, raster_, quality_)
{
}

// Null and descriptors of another class never match. The transforms may differ by 1e-5, so
// rounding alone does not make a second glyph.
bool TEST_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    const auto* o = dynamic_cast<const TEST_GLYPH_DESC*>(other);
    return o && GLYPH_DESC::Matches(other) && transform.EqualsWithin(o->transform, 1e-5);
}

void TEST_GLYPH_DESC::CreateWorkData()
{
    // Counted when the build is set up, so one that fails later is counted too.
    ++g_builds;
    m_work = std::make_unique<TEST_BUILD>(this);
}

void TEST_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    // The schema goes ahead of the base class's data; the class adds no values of its own.
    serialize_schema(archive, this, 1);
    DNODE_GLYPH_DESC::Serialize(archive);
}

int64_t test_glyph_builds()
{
    return g_builds.load();
}

KOBJ* TEST_GLYPH_LINK::MakeShapeGlyph(SHAPE* shape, const DMATRIX& device, const DMATRIX&, KGEN_RENDERER* renderer)
{
    if (!shape || !renderer)
        return nullptr;
    // The shape's present glyph is kept only if raster, quality and transform still fit the
    // renderer and its source is still similar to the shape. A shape edited since then fails the
    // last test and gets a new descriptor.
    if (auto* present = dynamic_cast<TEST_GLYPH_DESC*>(shape->GetGlyphDesc());
        present && present->GetState() == 0 && present->raster.Matches(renderer->GetRaster()) &&
        present->quality == renderer->Quality() && present->transform.EqualsWithin(device, 1e-5) &&
        present->SourceOwner() && present->SourceOwner()->IsSimilar(shape))
        return present;
    return new TEST_GLYPH_DESC(shape, device, renderer->GetRaster(), renderer->Quality());
}

SHADER* TEST_BACKGROUND::GetBackgroundShader(DIVUD_DOC*)
{
    return background.get();
}

bool TEST_BACKGROUND::IsBackgroundHidden(DIVUD_DOC*)
{
    // Without a shader the background counts as hidden, so it is shown exactly when
    // GetBackgroundShader has something to give.
    return !background;
}

// ---------------------------------------------------------------------------------------
// The fixture

RenderTest::RenderTest() = default;
RenderTest::~RenderTest() = default;

void RenderTest::SetUp()
{
    shown.clear();
    ktest::install_noting_runtime(&shown);
    // The world of a fresh run: no standard set yet, the default world source in use.
    reset_video_world();
    set_default_world(720, 486, 640.0, 480.0);
    start_command_language();
    // Each setter returns what was installed before, which TearDown puts back. Links and manager
    // are in place before the document is made.
    m_previous_link = set_title_render_link(&link);
    m_previous_doc_link = set_render_doc_link(&background);
    manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
    m_previous_manager = set_glyph_manager(manager.get());
    // The options are made by their command, so the command language has to be running by now.
    options = GetDebugOptions();
    document = std::make_unique<KGEN_DOC>();
    document->GetRoot();
}

void RenderTest::TearDown()
{
    // The document goes first, while the manager and the links it was used with are still
    // installed. The manager is flushed next, then uninstalled, and only then destroyed.
    document.reset();
    background.background.Reset();
    KOBJ::FreeTempList();
    manager->Flush();
    set_glyph_manager(m_previous_manager);
    manager.reset();
    set_render_doc_link(m_previous_doc_link);
    set_title_render_link(m_previous_link);
    // Frames a test left behind are dropped while the command language still runs.
    kframe_pop_to(bottom_kframe());
    stop_command_language();
    reset_debug_options();
    reset_preferences();
    reset_video_world();
    KOBJ::FreeTempList();
    set_status_line_hooks({});
    set_error_ui_hooks({});
}

LOOK* RenderTest::Look(const QString& text)
{
    // Null when the text makes no look, so a mistyped command shows up as a null pointer in the
    // test.
    return dynamic_cast<LOOK*>(ktest::object_of_text(text));
}

SHADER* RenderTest::Colour(const QString& text)
{
    return dynamic_cast<SHADER*>(ktest::object_of_text(text));
}

// The shape is attached to the document's root, and the bare pointer is for the test's use only.
// The name becomes the layer name, by which TEST_BUILD chooses its special behaviours.
SHAPE* RenderTest::AddShape(bool ellipse, const DRECT& box, LOOK* look, const QString& name, bool same_priority)
{
    KPTR<FBOX> fbox(new FBOX(box));
    const uint8_t same = same_priority ? 1 : 0;
    SHAPE* shape = nullptr;
    if (ellipse)
        shape = new ELLIPSE(fbox.get(), look, nullptr, same, 1, 0, 0, &name, QString(), 6, 0.0, 0, QString());
    else
        shape = new RECTANGLE(fbox.get(), look, nullptr, same, 1, 0, 0, &name, nullptr, QString(), 6, 0.0, 0, QString());
    document->GetRoot()->AttachLastChild(shape);
    return shape;
}

KPTR<KGEN_RENDERER> RenderTest::MakeRenderer(int width, int height, int mode)
{
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, width, height));
    auto* renderer = new KGEN_RENDERER(document.get(), nullptr, INT_RECT(0, 0, width, height), transform,
                                       VIDEO_RASTER(width, height, aspect_4x3), 4, mode);
    // Each reading moves the time on by clock_step, so timing depends on the number of readings
    // and not on the machine's speed. The function holds this fixture's pointer, so the renderer
    // must not outlive the test.
    renderer->SetClock([this] { return simulated_ms += clock_step; });
    return KPTR<KGEN_RENDERER>(renderer);
}

KPTR<KGEN_RENDERER> RenderTest::MakePixelRenderer(int width, int height, int mode)
{
    DMATRIX transform;
    // One world unit is one pixel, with y pointing up: in a frame 50 high, world y 45 falls on row
    // 5.
    transform.SetBoxToRect(DRECT(0, height, width, 0), INT_RECT(0, 0, width, height));
    auto* renderer = new KGEN_RENDERER(document.get(), nullptr, INT_RECT(0, 0, width, height), transform,
                                       VIDEO_RASTER(width, height, aspect_4x3), 4, mode);
    renderer->SetClock([this] { return simulated_ms += clock_step; });
    return KPTR<KGEN_RENDERER>(renderer);
}

void RenderTest::RenderWhole(KGEN_RENDERER* renderer)
{
    // Marking the full target makes the result independent of what was invalidated before.
    renderer->InvalidateRect(INT_RECT(0, 0, renderer->Target()->Width(), renderer->Target()->Height()));
    renderer->RenderAll();
}

QImage image_of(const FBUF& buffer)
{
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    // Copied row by row through scanLine, so the image has memory of its own and may outlive the
    // buffer.
    for (int y = 0; y < buffer.Height(); ++y)
        std::copy(buffer.Row(y), buffer.Row(y) + buffer.Width(), reinterpret_cast<uint32_t*>(image.scanLine(y)));
    return image;
}

QString write_test_output(const FBUF& buffer, const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    image_of(buffer).save(path, "PNG");
    return path;
}

// Returns the number of pixels that differ in any channel, or -1 when there is no reference or its
// size is different, so that case cannot pass for a match. Our picture is written first, and its
// path is set even then.
int pixels_differing_from_reference(const FBUF& buffer, const QString& name, QString* written)
{
    *written = write_test_output(buffer, name);
    QImage reference(source_path(QStringLiteral("tests/model/reference/") + name));
    const QImage ours = image_of(buffer);
    if (reference.isNull() || reference.size() != ours.size())
        return -1;
    // Both pictures need the same format, as reading pixels back from premultiplied values rounds
    // them.
    reference = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int different = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            different += ours.pixel(x, y) != reference.pixel(x, y) ? 1 : 0;
    return different;
}

void ProgramLinkRenderTest::SetUp()
{
    RenderTest::SetUp();
    // The base fixture has installed the test link by now; the program's own replaces it, and
    // m_previous keeps the test link for TearDown.
    m_previous = set_title_render_link(&program_link);
}

void ProgramLinkRenderTest::TearDown()
{
    // Undone in the reverse order, so the base class finds its own link in place when it cleans
    // up.
    set_title_render_link(m_previous);
    RenderTest::TearDown();
}

// Makes a field without word wrap, attaches it to the root and only then gives it its text. The
// layout is brought up to date before returning, so the caller can measure or render at once.
FIELD* ProgramLinkRenderTest::AddText(const QString& text, const QString& typeface, double size, LOOK* look,
                                      const DRECT& box)
{
    FONT_VALUES values;
    values.typeface = typeface;
    values.size = size;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<FBOX> fbox(new FBOX(box));
    auto* field = new FIELD(fbox.get(), look, nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                            0, QString());
    document->GetRoot()->AttachLastChild(field);
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
    return field;
}
