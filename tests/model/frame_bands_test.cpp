// Whole passes composite the frame band by band in a buffer of their own and keep the bands
// they composited: held here to the pixels of the steps (item by item, band by band as the
// render list goes), byte for byte, on tables of titles, sizes, backgrounds and changes.
#include "render_test_support.h"

#include "klang/preference.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/render_band_taker.h"

#include <QString>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The first pixel where two frames differ, or "" when they agree.
std::string first_difference(const FBUF& a, const FBUF& b)
{
    // The sizes are compared first because the loop below takes its limits from a alone and reads
    // b at the same coordinates.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return "the sizes differ";
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return "at " + std::to_string(x) + ", " + std::to_string(y) + ": " +
                       QString::number(a.GetPixel(x, y), 16).toStdString() + " against " +
                       QString::number(b.GetPixel(x, y), 16).toStdString();
    // An empty string means equal frames, so callers compare the result with "" and a failure
    // prints the first differing position and both values in hexadecimal.
    return {};
}

// Installs a fresh PREFERENCE with shaped_video set to 1 or 0. Nothing here puts the earlier one
// back, so a test that depends on the setting calls this for each title it builds.
void use_shaped_video(bool shaped)
{
    KPTR<PREFERENCE> preferences(new PREFERENCE);
    preferences->shaped_video = shaped ? 1 : 0;
    InstallPreferences(preferences.get());
}
} // namespace

// The renderers of one test share the fixture's document, glyph manager and background, so only
// one title exists at a time. Renderers that are to be compared must draw before the next title is
// built.
class FrameBandsTest : public RenderTest {
protected:
    // The renderer that composites item by item, as the steps do.
    KPTR<KGEN_RENDERER> StepsRenderer(int width, int height)
    {
        // Made exactly like the renderer under test, with frame_bands the one difference, so a
        // differing pixel comes from the way of compositing and not from the setup.
        KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(width, height);
        renderer->frame_bands = false;
        return renderer;
    }

    // Titles in pixels (y up from the bottom row) that reach past 300 x 300: over several
    // bands at every size tried.
    struct TITLE {
        const char* name;
        // Receives the fixture as an argument, which lets Titles() be static and its lambdas
        // capture nothing. The shapes go into the fixture's document through AddShape.
        std::function<void(FrameBandsTest&)> build;
    };
    // Rectangles are given as left, top, right, bottom with y counted upwards, so top is the
    // larger number. In a frame 300 rows high, DRECT(10, 290, 390, 200) covers rows 10 to 100 from
    // the top.
    static std::vector<TITLE> Titles()
    {
        return {
            {"nothing but the background", [](FrameBandsTest&) {}},
            {"opaque faces with shadows",
             [](FrameBandsTest& t) {
                 KPTR<LOOK> bar(t.Look("look (face (rgb 80 10 10)) (shadow (rgb 0 0 0))"));
                 KPTR<LOOK> disc(t.Look("look (face (rgb 10 80 10))"));
                 t.AddShape(false, DRECT(10, 290, 390, 200), bar.get(), "Bar");
                 t.AddShape(true, DRECT(30, 180, 200, 20), disc.get(), "Disc");
             }},
            {"a translucent word over bars with a translucent shadow",
             [](FrameBandsTest& t) {
                 KPTR<LOOK> word(t.Look("look (face (rgb 100 90 10 60))"));
                 KPTR<LOOK> bars(t.Look("look (face (rgb 80 10 10)) (shadow (rgb 0 0 0 50))"));
                 // The three word shapes overlap their neighbours by 50 pixels, from 90 to 140 and
                 // from 160 to 210, so translucent colour is blended over translucent colour and
                 // the order of blending shows in the pixels.
                 t.AddShape(true, DRECT(20, 250, 140, 130), word.get(), "Word");
                 t.AddShape(true, DRECT(90, 250, 210, 130), word.get(), "", true);
                 t.AddShape(true, DRECT(160, 250, 280, 130), word.get(), "", true);
                 t.AddShape(false, DRECT(0, 190, 330, 150), bars.get(), "Bars");
                 t.AddShape(false, DRECT(5, 110, 300, 31), bars.get(), "", true);
             }},
            {"a translucent panel taller than a band over grain",
             [](FrameBandsTest& t) {
                 KPTR<LOOK> grain(t.Look("look (face (rgb 90 90 20))"));
                 KPTR<LOOK> panel(t.Look("look (face (rgb 55 6 8 88))"));
                 // The panel spans 271 rows, from 9 to 280, so its blending has to carry on
                 // unchanged from one band into the next. As in the title before, the shape named
                 // as lying over the other is added first.
                 t.AddShape(false, DRECT(0, 280, 397, 9), panel.get(), "Panel");
                 t.AddShape(true, DRECT(7, 299, 389, 3), grain.get(), "grain");
             }},
            {"translucent pixel pictures stacked",
             [](FrameBandsTest& t) {
                 KPTR<LOOK> red(t.Look("look (face (rgb 100 0 0 60))"));
                 KPTR<LOOK> blue(t.Look("look (face (rgb 0 0 100))"));
                 t.AddShape(true, DRECT(3, 297, 301, 41), red.get(), "pixels");
                 t.AddShape(false, DRECT(50, 260, 399, 1), blue.get(), "pixels");
                 // This rectangle lies inside both of the others, so from 101 to 250 across and 60
                 // to 200 up three pictures are stacked on the same pixels.
                 t.AddShape(true, DRECT(101, 200, 250, 60), red.get(), "pixels");
             }},
            {"a keyhole layer through a panel",
             [](FrameBandsTest& t) {
                 KPTR<LOOK> panel(t.Look("look (face (rgb 20 40 80))"));
                 KPTR<LOOK> hole(t.Look("look (face (rgb 100 0 0))"));
                 t.AddShape(true, DRECT(60, 240, 260, 70), hole.get(), "hole")->SetKeyhole(true);
                 t.AddShape(false, DRECT(0, 290, 380, 20), panel.get(), "Panel");
             }},
        };
    }
    // Replaces the title before. Detaching the root's children removes the old shapes and flushing
    // the manager empties the glyph cache, so one title's pictures cannot serve the next. Both
    // have to happen before build adds the new shapes.
    void BuildTitle(const TITLE& title)
    {
        document->GetRoot()->DetachChildren();
        manager->Flush();
        title.build(*this);
    }
};

TEST_F(FrameBandsTest, WholePassesGiveThePixelsOfTheSteps)
{
    // At four bytes a pixel, a row of 400 takes 1600 bytes, a multiple of 16, while rows of 733
    // and 1921 pixels take 2932 and 7684 bytes and end between two 16-byte lines.
    const struct {
        const char* name;
        int width, height;
    } sizes[] = {
        {"400 x 300", 400, 300},
        {"odd sizes, bands that do not divide the height", 733, 419},
        {"a large frame of odd width", 1921, 1083},
    };
    const struct {
        const char* name;
        const char* colour;   // null: hidden, the clear colour
        bool shaped;
    } backgrounds[] = {
        {"a colour background", "rgb 10 20 40", true},
        {"no background", nullptr, true},
        {"a colour background, straight colours", "rgb 10 20 40", false},
    };
    // Three sizes, three backgrounds and six titles make 54 combinations, each drawn by four
    // renderers.
    for (const auto& size : sizes)
        for (const auto& back : backgrounds)
            for (const TITLE& title : Titles()) {
                SCOPED_TRACE(std::string(size.name) + ", " + back.name + ", " + title.name);
                use_shaped_video(back.shaped);
                // A null colour empties the fixture's background pointer. It is assigned on each
                // round, because the background of the round before would otherwise stay in force.
                background.background = back.colour ? Colour(QString::fromLatin1(back.colour)) : nullptr;
                BuildTitle(title);
                KPTR<KGEN_RENDERER> steps = StepsRenderer(size.width, size.height);
                KPTR<KGEN_RENDERER> bands = MakePixelRenderer(size.width, size.height);
                // Both forms with their bands shared among threads.
                KPTR<KGEN_RENDERER> shared_steps = StepsRenderer(size.width, size.height);
                KPTR<KGEN_RENDERER> shared_bands = MakePixelRenderer(size.width, size.height);
                // The steps on one thread are the reference. The other three differ from it in the
                // way of compositing, in the number of threads, or in both.
                steps->worker_threads = bands->worker_threads = 1;
                shared_steps->worker_threads = shared_bands->worker_threads = 4;
                const std::vector<KGEN_RENDERER*> others{bands.get(), shared_steps.get(), shared_bands.get()};
                RenderWhole(steps.get());
                for (KGEN_RENDERER* renderer : others) {
                    SCOPED_TRACE(renderer->worker_threads > 1 ? "on four threads" : "on one thread");
                    RenderWhole(renderer);
                    ASSERT_EQ(first_difference(*renderer->Target(), *steps->Target()), "");
                }
                // Equal pixels alone would not show that the band path ran, so the counts are
                // checked too. Composited and filled are added together because a title with
                // nothing but the background may need no band composited.
                EXPECT_GT(bands->FrameBandCounts().composited + bands->FrameBandCounts().filled, 0);
                EXPECT_EQ(steps->FrameBandCounts().composited + steps->FrameBandCounts().filled, 0);
                // Sharing the work among threads must not change which bands are composited and
                // which are merely filled, so the counts agree as well as the pixels.
                EXPECT_EQ(shared_bands->FrameBandCounts().composited, bands->FrameBandCounts().composited);
                EXPECT_EQ(shared_bands->FrameBandCounts().filled, bands->FrameBandCounts().filled);
                // A part of the frame whose edges fall on no band's edge and no 16-byte line.
                const INT_RECT part(37, 51, size.width - 29, size.height * 2 / 3 + 5);
                // For 400 x 300 the part is (37, 51, 371, 205). Each target is first filled with
                // one value, so the comparison also covers the pixels outside the part: a renderer
                // that writes beyond what the steps write is found out.
                for (KGEN_RENDERER* renderer : {steps.get(), bands.get(), shared_steps.get(), shared_bands.get()}) {
                    renderer->Target()->Fill(0xFF00FF00u);
                    renderer->InvalidateRect(part);
                    renderer->RenderAll();
                }
                for (KGEN_RENDERER* renderer : others) {
                    SCOPED_TRACE(renderer->worker_threads > 1 ? "a part, on four threads" : "a part, on one thread");
                    ASSERT_EQ(first_difference(*renderer->Target(), *steps->Target()), "");
                }
            }
}

TEST_F(FrameBandsTest, AWarmFrameWritesTheBandsKeptAndAChangeRedrawsOnlyTheBandsItCovers)
{
    // Each change is made to the title of four layers below, after a warm frame; then the
    // frame is invalidated whole or only where the change is.
    struct CHANGE {
        const char* name;
        // Gets the vector of looks so that it can edit one already in use (0 is the disc's, 1 the
        // panel's, 2 the word's) or add one that must live as long as its shape.
        std::function<void(std::vector<KPTR<LOOK>>&)> make;
        // Must hold everything the change alters, since in half of the runs nothing else is
        // invalidated. The disc spans 20 to 230 across and rows 190 to 270; its area, 17 to 236
        // and 187 to 276, leaves three pixels at the left and top and six at the right and bottom.
        INT_RECT area;   // pixels, rows from the top, that the change touches
    };
    const CHANGE changes[] = {
        {"a face colour changed",
         [this](std::vector<KPTR<LOOK>>& looks) {
             // The look is edited in place after its shape has been drawn, so the kept bands have
             // to be found out of date although the shape and its look are still the same objects.
             KPTR<SHADER> colour(Colour("rgb 0 90 90"));
             looks[0]->DetailAt(0)->SetShader(colour.get());
         },
         INT_RECT(17, 187, 236, 276)},
        {"a translucent panel made opaque: a group becomes an item alone",
         [this](std::vector<KPTR<LOOK>>& looks) {
             // The same colour without its fourth number, 88, which made the panel translucent.
             KPTR<SHADER> colour(Colour("rgb 55 6 8"));
             looks[1]->DetailAt(0)->SetShader(colour.get());
         },
         INT_RECT(0, 37, 400, 144)},
        {"a shape added",
         [this](std::vector<KPTR<LOOK>>& looks) {
             // The new look is put in the vector, which holds a reference to it until the run
             // ends.
             looks.emplace_back(Look("look (face (rgb 0 0 100 70))"));
             AddShape(true, DRECT(300, 290, 390, 240), looks.back().get(), "Added");
         },
         INT_RECT(297, 7, 393, 64)},
        {"the background changed",
         [this](std::vector<KPTR<LOOK>>&) { background.background = Colour("rgb 40 20 10"); },
         INT_RECT(0, 0, 400 * 32, 300)},
    };
    for (const CHANGE& change : changes)
        for (const int threads : {1, 4})
            for (const bool whole : {true, false}) {
                SCOPED_TRACE(std::string(change.name) +
                             (whole ? ", the whole frame invalidated" : ", its area invalidated") + ", on " +
                             std::to_string(threads) + " thread(s)");
                // Every run builds its title anew, because the change of the run before edited a
                // look, added a shape or replaced the background. BuildTitle is not used, as the
                // looks must stay within reach of the change.
                document->GetRoot()->DetachChildren();
                manager->Flush();
                background.background = Colour("rgb 10 20 40");
                std::vector<KPTR<LOOK>> looks;
                looks.emplace_back(Look("look (face (rgb 80 10 10)) (shadow (rgb 0 0 0 50))"));
                looks.emplace_back(Look("look (face (rgb 55 6 8 88))"));
                looks.emplace_back(Look("look (face (rgb 100 90 10 60))"));
                AddShape(true, DRECT(20, 110, 230, 30), looks[0].get(), "Disc");
                AddShape(false, DRECT(0, 260, 400, 160), looks[1].get(), "Panel");
                AddShape(true, DRECT(100, 280, 220, 200), looks[2].get(), "Word");
                AddShape(true, DRECT(180, 280, 300, 200), looks[2].get(), "", true);
                // Wide enough for bands of a few rows.
                constexpr int width = 400 * 32, height = 300;
                KPTR<KGEN_RENDERER> bands = MakePixelRenderer(width, height);
                bands->worker_threads = threads;
                RenderWhole(bands.get());
                // The counts run on from pass to pass, so later checks work with differences from
                // a copy taken earlier.
                const KGEN_RENDERER::FRAME_BAND_COUNTS cold = bands->FrameBandCounts();
                // More than one composited band is needed for a change to be able to leave one
                // alone. The shapes lie at about rows 20 to 140 and 190 to 270, which leaves bands
                // of plain background to be filled.
                ASSERT_GT(cold.composited, 1);
                ASSERT_GT(cold.filled, 0);
                // A copy of the pixels, since the same target is overwritten and drawn again
                // below.
                KPTR<FBUF> first(new FBUF(*bands->Target()));

                // Nothing changed: every band is written from the one kept.
                bands->Target()->Fill(0xFF00FF00u);
                // The target was just filled with another value, so the pass has to write every
                // pixel again; a frame merely left standing would not match.
                RenderWhole(bands.get());
                ASSERT_EQ(first_difference(*bands->Target(), *first), "");
                EXPECT_EQ(bands->FrameBandCounts().composited, cold.composited);
                // The kept count grows by exactly the number of bands composited in the cold pass.
                // Bands that are only filled do not count as kept.
                EXPECT_EQ(bands->FrameBandCounts().kept, cold.kept + cold.composited);

                change.make(looks);
                // Taken before anything is drawn with the change, so that the differences below
                // belong to the one pass that follows.
                const KGEN_RENDERER::FRAME_BAND_COUNTS before = bands->FrameBandCounts();
                if (whole)
                    bands->InvalidateRect(INT_RECT(0, 0, width, height));
                else
                    bands->InvalidateRect(change.area);
                bands->RenderAll();
                // This renderer is made after the change and so has no bands from before it. When
                // only the area was invalidated, the comparison also proves that the change
                // altered nothing outside that area.
                KPTR<KGEN_RENDERER> steps = StepsRenderer(width, height);
                RenderWhole(steps.get());
                ASSERT_EQ(first_difference(*bands->Target(), *steps->Target()), "");
                // Only bands the change reaches are composited again (the background reaches
                // every band).
                const int64_t rows_per_band =
                    std::max<int64_t>(1, KGEN_RENDERER::frame_band_bytes / (int64_t(width) * 4));
                // Bottom is exclusive, so the last row touched is bottom - 1. If a band had ten
                // rows, the area from 187 to 276 would reach bands 18 to 27: 275 / 10 - 187 / 10 +
                // 1 = 10.
                const int64_t reached = (change.area.bottom - 1) / rows_per_band - change.area.top / rows_per_band + 1;
                EXPECT_GT(bands->FrameBandCounts().composited, before.composited);
                // An upper limit and not an equality, because a band within the area may hold
                // plain background and be filled instead of composited.
                EXPECT_LE(bands->FrameBandCounts().composited - before.composited, reached);
                // Kept bands are expected only when the whole frame is drawn and the change
                // reaches fewer bands than were composited cold. The background's area takes in
                // every row, so then none need be kept.
                if (whole && reached < cold.composited)
                    EXPECT_GT(bands->FrameBandCounts().kept, before.kept);
            }
}

namespace
{
// Keeps what a renderer shows it: each band's pixels as they stand when it is shown, and
// the areas named unseen.
class RECORDING_SINK : public RENDER_BAND_SINK {
public:
    struct BAND {
        INT_RECT rect;
        std::vector<uint32_t> pixels;   // row by row
    };
    void BandDrawn(const FBUF& target, const INT_RECT& rect) override
    {
        // The pixels are copied during the call, with the rows packed one after another. Check can
        // then compare what was shown at that moment with the finished frame and catch a band
        // shown before it was final.
        BAND band{rect, {}};
        for (int y = rect.top; y < rect.bottom; ++y)
            band.pixels.insert(band.pixels.end(), target.Row(y) + rect.left, target.Row(y) + rect.right);
        bands.push_back(std::move(band));
    }
    void DrawnUnseen(const INT_RECT& rect) override { unseen.push_back(rect); }

    // "" when the bands are the frame's pixels, one below another, top to bottom, of one
    // width, and together every pixel of the area (the pass may draw more) once.
    std::string Check(const FBUF& frame, const INT_RECT& area) const
    {
        // Also guards the call to front() below.
        if (bands.empty())
            return "no band was shown";
        const INT_RECT& first = bands.front().rect;
        // The row at which the next band has to start. After a band of rows 0 to 20 it is 20: a
        // band starting at 25 would leave a gap and one at 15 would show rows twice, and both are
        // refused.
        int32_t next = first.top;
        for (const BAND& band : bands) {
            if (band.rect.left != first.left || band.rect.right != first.right || band.rect.top != next)
                return "a band (" + std::to_string(band.rect.left) + ", " + std::to_string(band.rect.top) + ", " +
                       std::to_string(band.rect.right) + ", " + std::to_string(band.rect.bottom) +
                       ") does not follow the one before, at row " + std::to_string(next);
            // Walks the packed copy in step with x and y, which are positions in the frame.
            const uint32_t* pixel = band.pixels.data();
            for (int y = band.rect.top; y < band.rect.bottom; ++y)
                for (int x = band.rect.left; x < band.rect.right; ++x, ++pixel)
                    if (*pixel != frame.Row(y)[x])
                        return "the band showed another pixel than the frame's at " + std::to_string(x) + ", " +
                               std::to_string(y);
            next = band.rect.bottom;
        }
        // The loop has shown that the bands join without gaps at one width, so this single
        // rectangle is exactly their union.
        const INT_RECT shown(first.left, first.top, first.right, next);
        return shown.ContainsRect(area) ? std::string() : "the bands do not cover the area";
    }

    std::vector<BAND> bands;
    // Neither list is emptied by the sink itself; a test that draws a second pass clears the bands
    // in between, or Check would see the frame start over.
    std::vector<INT_RECT> unseen;
};
} // namespace

TEST_F(FrameBandsTest, ASinkIsShownEveryPixelOfAPassAsItIsDrawnOrToldItWasNot)
{
    // The frame is the same with a sink as without; a pass composited band by band shows
    // each band once, top to bottom, its pixels already final; a pass by steps shows none
    // and names its area unseen.
    constexpr int width = 733, height = 419;
    const INT_RECT whole(0, 0, width, height);
    // Comes to (37, 51, 704, 284), since 838 / 3 is cut to 279.
    const INT_RECT part(37, 51, width - 29, height * 2 / 3 + 5);
    for (const int threads : {1, 4})
        for (const TITLE& title : Titles()) {
            SCOPED_TRACE(std::string(title.name) + ", on " + std::to_string(threads) + " thread(s)");
            use_shaped_video(true);
            background.background = Colour("rgb 10 20 40");
            BuildTitle(title);
            KPTR<KGEN_RENDERER> plain = MakePixelRenderer(width, height);
            plain->worker_threads = 1;
            RenderWhole(plain.get());

            // Declared before the renderer that points to it, so it is destroyed after that
            // renderer's KPTR has let go, even when an ASSERT leaves the test early.
            RECORDING_SINK sink;
            KPTR<KGEN_RENDERER> shown = MakePixelRenderer(width, height);
            shown->band_sink = &sink;
            shown->worker_threads = threads;
            RenderWhole(shown.get());
            ASSERT_EQ(first_difference(*shown->Target(), *plain->Target()), "");
            EXPECT_TRUE(sink.unseen.empty());
            EXPECT_GT(sink.bands.size(), 1u);
            EXPECT_EQ(sink.Check(*shown->Target(), whole), "");
            // Check alone would accept bands that reach beyond the area, so the first and last
            // rows are held to the frame's own edges here.
            EXPECT_EQ(sink.bands.front().rect.top, 0);
            EXPECT_EQ(sink.bands.back().rect.bottom, height);

            // A part of the frame: the bands of the pass, cut to its area.
            sink.bands.clear();
            shown->Target()->Fill(0xFF00FF00u);
            shown->InvalidateRect(part);
            shown->RenderAll();
            EXPECT_TRUE(sink.unseen.empty());
            EXPECT_EQ(sink.Check(*shown->Target(), part), "");

            RECORDING_SINK steps_sink;
            KPTR<KGEN_RENDERER> steps = StepsRenderer(width, height);
            steps->band_sink = &steps_sink;
            RenderWhole(steps.get());
            ASSERT_EQ(first_difference(*steps->Target(), *plain->Target()), "");
            EXPECT_TRUE(steps_sink.bands.empty());
            // An ASSERT, because the next line reads the first element.
            ASSERT_EQ(steps_sink.unseen.size(), 1u);
            EXPECT_EQ(steps_sink.unseen[0], whole);
            shown->band_sink = nullptr;
            steps->band_sink = nullptr;
        }
}

namespace
{
// Takes the bands into a frame of its own.
class FRAME_TAKER : public RENDER_BAND_TAKER {
public:
    // The frame starts out filled with a value of its own, so pixels that no band delivers show up
    // as a difference from the expected frame.
    FRAME_TAKER(int width, int height) : frame(new FBUF(width, height)) { frame->Fill(0x12345678u); }
    void BandTaken(const FBUF& source, const IPOINT& from, const INT_RECT& rect) override
    {
        // Here from is the place in source of the rect's top left corner, so source may be a
        // buffer smaller than the frame. With rect.top 40 and from.y 0, frame row 42 is copied
        // from source row 2. A pixel takes four bytes.
        for (int y = rect.top; y < rect.bottom; ++y)
            std::memcpy(frame->Row(y) + rect.left, source.Row(from.y + y - rect.top) + from.x,
                        size_t(rect.Width()) * 4);
        ++taken;
    }
    // A band of one colour arrives as a single pixel value without a source buffer, and the taker
    // has to spread it over the rect itself.
    void BandFilled(uint32_t word, const INT_RECT& rect) override
    {
        frame->Fill(word, &rect);
        ++filled;
    }
    void DrawnUnseen(const INT_RECT& rect) override { unseen.push_back(rect); }

    KPTR<FBUF> frame;
    int taken = 0;
    int filled = 0;
    std::vector<INT_RECT> unseen;
};
} // namespace

TEST_F(FrameBandsTest, ASinkThatTakesTheBandsGetsTheFrameAndTheTargetIsNotWrittenThere)
{
    // The bands a taker gets make the frame a renderer without one draws; the target keeps
    // what it held. A pass by steps draws the target and names its area unseen.
    constexpr int width = 733, height = 419;
    const INT_RECT whole(0, 0, width, height);
    for (const TITLE& title : Titles()) {
        SCOPED_TRACE(title.name);
        use_shaped_video(true);
        background.background = Colour("rgb 10 20 40");
        BuildTitle(title);
        KPTR<KGEN_RENDERER> plain = MakePixelRenderer(width, height);
        RenderWhole(plain.get());

        FRAME_TAKER taker(width, height);
        KPTR<KGEN_RENDERER> taking = MakePixelRenderer(width, height);
        // A taker is set through the same member as a plain sink, but it receives the bands in
        // place of the target instead of being shown what was drawn there.
        taking->band_sink = &taker;
        taking->Target()->Fill(0xFF00FF00u);
        RenderWhole(taking.get());
        ASSERT_EQ(first_difference(*taker.frame, *plain->Target()), "");
        EXPECT_TRUE(taker.unseen.empty());
        // Taken and filled are added because a title may consist of filled bands alone; more than
        // one shows that the frame came in pieces.
        EXPECT_GT(taker.taken + taker.filled, 1);
        KPTR<FBUF> untouched(new FBUF(width, height));
        untouched->Fill(0xFF00FF00u);
        // The target still holds its fill value in every pixel, so the pass delivered its bands to
        // the taker and wrote none of them here.
        EXPECT_EQ(first_difference(*taking->Target(), *untouched), "");

        FRAME_TAKER steps_taker(width, height);
        KPTR<KGEN_RENDERER> steps = StepsRenderer(width, height);
        steps->band_sink = &steps_taker;
        RenderWhole(steps.get());
        // Without frame bands a taker changes nothing about the drawing: the target gets the full
        // picture, no band is handed over, and the area is reported once as unseen.
        ASSERT_EQ(first_difference(*steps->Target(), *plain->Target()), "");
        EXPECT_EQ(steps_taker.taken + steps_taker.filled, 0);
        ASSERT_EQ(steps_taker.unseen.size(), 1u);
        EXPECT_EQ(steps_taker.unseen[0], whole);
        taking->band_sink = nullptr;
        steps->band_sink = nullptr;
    }
}
