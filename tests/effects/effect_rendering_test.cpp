// Renderings: the destination of a part of a graphic, the list stepping, pictures that are
// the full render's pixels at their place, empty parts, linking to the previous event's
// pictures (a cut after a cut renders once), the set-up by graphic components, and a
// document that shows after a rendering exactly what it showed before, however the
// rendering ends.
#include "effects_fixture.h"

#include "core/geometry.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "effects/dissolve.h"
#include "effects/effect.h"
#include "effects/trans_effect.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"

#include <stdexcept>

namespace
{
// The raster that the tests here render to. The literal rectangles of 720 by 486 dots below repeat
// its size, so a change here has to be carried into them as well.
const VIDEO_RASTER ntsc(720, 486, aspect_4x3);

// Helpers shared by the tests: a layer can be placed by dots instead of world units, a reference
// picture comes from a separate full render, and a document's state is compared as serialized
// bytes. Together they let a test state its expectations in whole dots and exact pixels.
class EffectRenderingTest : public EffectsTest {
protected:
    // A rectangle layer of the world box, face only in the colour (percent RGB).
    static LAYER* AddRectangle(KGEN_DOC& document, const DRECT& box, const char* rgb = "100 0 0")
    {
        // The look is built from text, so a different colour needs only another rgb string. The
        // cast gives null if the text does not describe a look.
        KPTR<LOOK> look(dynamic_cast<LOOK*>(ktest::object_of_text(QStringLiteral("look (face (rgb %1))").arg(rgb))));
        KPTR<FBOX> fbox(new FBOX(box));
        const QString name;
        auto* shape = new RECTANGLE(fbox.get(), look.get(), nullptr, 0, 1, 0, 0, &name, nullptr, QString(), 6, 0.0, 0,
                                    QString());
        // Once attached, the shape belongs to the document's tree. The pointer handed back is for
        // looking at the layer, and callers must not delete it.
        document.GetRoot()->AttachLastChild(shape);
        return shape;
    }

    // The world box of the raster's dots (left, top)-(right, bottom), each edge half a dot
    // inside so the covering dots are exactly those.
    static DRECT WorldOfDots(int left, int top, int right, int bottom)
    {
        // World y grows upwards while dot rows count downwards, so y is subtracted from world.top
        // and its scale is taken as top minus bottom. For dots 101 to 200 the edges lie at 101.5
        // and 199.5: the first dot touched is 101, the last is 199, and the covering rectangle
        // ends at 200, its right side being exclusive.
        const DRECT world = render_world_box();
        const double x_scale = world.Width() / ntsc.Width();
        const double y_scale = (world.top - world.bottom) / ntsc.Height();
        return DRECT(world.left + (left + 0.5) * x_scale, world.top - (top + 0.5) * y_scale,
                     world.left + (right - 0.5) * x_scale, world.top - (bottom - 0.5) * y_scale);
    }

    // The whole document rendered at the raster as the title views render it.
    static KPTR<FBUF> FullRender(KGEN_DOC& document, int mode)
    {
        // This maps the world box onto the raster just as the pixel test does for its own dots, so
        // the reference and the rendering's picture can be compared dot by dot.
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, ntsc.Width(), ntsc.Height()));
        KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(&document, nullptr, INT_RECT(0, 0, ntsc.Width(), ntsc.Height()),
                                                       transform, ntsc, 4, mode));
        // The whole raster is invalidated before RenderAll, so the reference picture covers every
        // dot and not just some changed area.
        renderer->InvalidateRect(INT_RECT(0, 0, ntsc.Width(), ntsc.Height()));
        renderer->RenderAll();
        return KPTR<FBUF>(renderer->Target());
    }

    // Steps the list until it answers 0. The limit turns a list that never finishes into a failure
    // instead of a hang. ASSERT_LT returns from this helper only, so the calling test carries on
    // and its own checks must still cope with an unfinished rendering.
    static void StepToEnd(EFFECT_RENDERING_LIST& list)
    {
        list.started = true;
        for (int steps = 0; list.Step() != 0; ++steps)
            ASSERT_LT(steps, 100000);
    }

    // Two equal results mean that nothing the document serializes has changed, which covers show
    // flags of layers, letters and details without naming each one. Take the reference after all
    // deliberate changes to the document, or those changes count as differences.
    static QByteArray DocumentBytes(KGEN_DOC& document)
    {
        MEMFILE image;
        {
            // The archive lives in its own scope so that it is gone, with anything it writes on
            // its way out, before the image's bytes are copied.
            ARCHIVE archive(&image, ARCHIVE::store, &document);
            document.GetRoot()->Serialize(archive);
        }
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }
};

TEST_F(EffectRenderingTest, TheDestinationCoversTheLayersOnEvenLinesAndSizes)
{
    const INT_RECT raster(0, 0, 720, 486);
    // The destination is expressed from its own origin, with width and height as right and bottom.
    // The offset says where that origin lies on the raster.
    struct CASE {
        const char* name;
        INT_RECT dots;
        bool extend;
        INT_RECT destination;
        IPOINT offset;
    };
    // Worked through for the first case: top 51 goes to the even 50, then one dot more on each
    // side gives 100, 49, 201, 151. The width of 101 is rounded up to 102 and the height is
    // already 102. Clipping comes after the rounding, which is why the corner case keeps an odd
    // size: -1 to 11 is 12 dots, and cutting at 0 leaves 11.
    const CASE cases[] = {
        {"top 51 becomes 50, a dot more each side, even sizes", INT_RECT(101, 51, 200, 150), false,
         INT_RECT(0, 0, 102, 102), IPOINT(100, 49)},
        {"every side extended reaches the raster", INT_RECT(101, 51, 200, 150), true, INT_RECT(0, 0, 720, 486),
         IPOINT(0, 0)},
        {"an even top stays", INT_RECT(10, 20, 30, 40), false, INT_RECT(0, 0, 22, 22), IPOINT(9, 19)},
        {"clipped at the raster's corner", INT_RECT(0, 0, 10, 10), false, INT_RECT(0, 0, 11, 11), IPOINT(0, 0)},
        {"beyond the raster", INT_RECT(800, 600, 900, 700), false, INT_RECT(), IPOINT(799, 599)},
        {"nothing covered", INT_RECT(), false, INT_RECT(), IPOINT(0, 0)},
    };
    for (const CASE& c : cases) {
        // Starts at a value that no case expects, so an offset that was never written cannot pass
        // by chance.
        IPOINT offset(-1, -1);
        const INT_RECT destination = effect_destination_rect(c.dots, raster, c.extend, c.extend, c.extend, c.extend,
                                                             &offset);
        EXPECT_EQ(destination, c.destination) << c.name;
        // An empty destination has no place on the raster, so its offset is not compared. The
        // offsets listed for the last two cases are therefore not checked.
        if (!destination.IsEmpty())
            EXPECT_EQ(offset, c.offset) << c.name;
    }
}

TEST_F(EffectRenderingTest, ALayersPictureIsTheFullRendersPixelsAtItsPlace)
{
    // With the background hidden, a dot that no layer touches stays 0. The counts of painted dots
    // and of dots outside the picture both rely on that.
    program->SetBackgroundHidden(true);
    LAYER* layer = AddRectangle(*program, WorldOfDots(101, 51, 200, 150));
    EFFECT_RENDERING_LIST list;
    KPTR<EFFECT_RENDERING> rendering(
        new EFFECT_RENDERING(program.get(), ntsc, rendering_layers, QStringLiteral("layers"), QString(), false));
    list.Add(rendering.get(), true);
    StepToEnd(list);
    ASSERT_EQ(rendering->State(), EFFECT_RENDERING::state_done);

    // First confirms that the layer really covers the intended dots. Otherwise a wrong offset
    // below could come from the helper's rounding and not from the rendering.
    DRECT area;
    layer->GetBoxForEdit(area, 0);
    DMATRIX to_dots;
    to_dots.SetBoxToRect(render_world_box(), INT_RECT(0, 0, 720, 486));
    INT_RECT dots;
    dots.FromTransformedDRect(area, to_dots);
    EXPECT_EQ(dots, INT_RECT(101, 51, 200, 150));
    EXPECT_EQ(rendering->GetOffset(), IPOINT(100, 49));
    EXPECT_EQ(rendering->GetSourceRect(), INT_RECT(0, 0, 102, 102));

    EFFECT_LOCAL_BUFFER* job = rendering->GetJob();
    ASSERT_NE(job, nullptr);
    ASSERT_NE(job->Buffer(), nullptr);
    // The placed rectangle is the source rectangle moved by the offset: 100 + 102 = 202 and 49 +
    // 102 = 151.
    EXPECT_EQ(job->PlacedRect(), INT_RECT(100, 49, 202, 151));
    const KPTR<FBUF> full = FullRender(*program, KGEN_RENDERER::mode_layers);
    int differing = 0;
    int painted = 0;
    for (int y = 0; y < 102; ++y)
        for (int x = 0; x < 102; ++x) {
            // Picture dot (x, y) belongs to raster dot (x + 100, y + 49). Comparing whole pixel
            // values demands an exact match, including the rectangle's edges and the transparent
            // border around it.
            const uint32_t pixel = job->Buffer()->GetPixel(x, y);
            differing += pixel != full->GetPixel(x + 100, y + 49);
            painted += pixel != 0;
        }
    EXPECT_EQ(differing, 0);
    // Guards against two blank pictures agreeing with each other. The rectangle covers 99 by 99 =
    // 9801 dots, so the bound of 8100 leaves room for its edges.
    EXPECT_GT(painted, 90 * 90);
    // Nothing the picture leaves out was painted in the full render.
    int outside = 0;
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < 720; ++x)
            if ((x < 100 || x >= 202 || y < 49 || y >= 151) && full->GetPixel(x, y) != 0)
                ++outside;
    EXPECT_EQ(outside, 0);
}

TEST_F(EffectRenderingTest, EmptyPartsGiveEmptyJobsAndAShownBackgroundTheWholeRaster)
{
    // Layers of a graphic without layers: an empty job, transparent when drawn.
    EFFECT_RENDERING_LIST list;
    KPTR<EFFECT_RENDERING> layers(
        new EFFECT_RENDERING(preview.get(), ntsc, rendering_layers, QStringLiteral("none"), QString(), false));
    list.Add(layers.get(), true);
    // A small layer on a shown background: the whole raster.
    MakeSolid(*program, 0xFF102030);
    // The layer covers only 20 by 20 dots, so a destination taken from the layers alone would be
    // far smaller than the raster expected below.
    AddRectangle(*program, WorldOfDots(300, 200, 320, 220));
    KPTR<EFFECT_RENDERING> entire(
        new EFFECT_RENDERING(program.get(), ntsc, rendering_entire, QStringLiteral("all"), QString(), false));
    list.Add(entire.get(), true);
    StepToEnd(list);

    ASSERT_NE(layers->GetJob(), nullptr);
    EXPECT_TRUE(layers->GetJob()->IsEmpty());
    EXPECT_TRUE(layers->IsFinished());
    // The buffer starts opaque white, so reading 0 afterwards proves that drawing an empty job
    // clears what was there and does not simply leave it alone.
    KPTR<FBUF> drawn(new FBUF(4, 4));
    drawn->Fill(0xFFFFFFFF);
    layers->GetJob()->DrawInto(drawn.get(), 0, nullptr);
    EXPECT_EQ(drawn->GetPixel(1, 1), 0u);

    EXPECT_EQ(entire->GetSourceRect(), INT_RECT(0, 0, 720, 486));
    ASSERT_NE(entire->GetJob()->Buffer(), nullptr);
    // Dot (5, 5) lies well outside the small layer, so it has to show the background colour.
    EXPECT_EQ(entire->GetJob()->Buffer()->GetPixel(5, 5), 0xFF102030u);
}

TEST_F(EffectRenderingTest, AListStepsEachRenderingThenEndsOnceMore)
{
    MakeSolid(*program, 0xFF0000FF);
    MakeSolid(*preview, 0xFF00FF00);
    EFFECT_RENDERING_LIST list;
    KPTR<EFFECT_RENDERING> a(new EFFECT_RENDERING(program.get(), ntsc, rendering_entire, "a", QString(), false));
    KPTR<EFFECT_RENDERING> b(new EFFECT_RENDERING(preview.get(), ntsc, rendering_entire, "b", QString(), false));
    list.Add(a.get(), true);
    list.Add(b.get(), true);
    std::vector<int> answers;
    // Starting from -1 lets the loop run at least once, and the final 0 is recorded too. The size
    // limit stops a list that never ends.
    for (int answer = -1; answer != 0 && answers.size() < 100000;) {
        answer = list.Step();
        answers.push_back(answer);
    }
    // Four is the least possible: one step for each of the two renderings, one for ending the
    // pass, and the closing 0.
    ASSERT_GE(answers.size(), 4u);
    EXPECT_EQ(answers.back(), 0);
    for (size_t i = 0; i + 1 < answers.size(); ++i)
        EXPECT_EQ(answers[i], 1) << i;
    EXPECT_TRUE(a->IsFinished());
    EXPECT_TRUE(b->IsFinished());
    // A finished pass keeps answering 0 until its cursor is reset.
    EXPECT_EQ(list.Step(), 0);
    // Only the cursor goes back. The renderings stay in the list, so there is a pass to walk again
    // and the next step answers 1.
    list.ResetCursor();
    EXPECT_EQ(list.Step(), 1);

    // An empty list ends at once: ending, then done.
    EFFECT_RENDERING_LIST empty;
    EXPECT_EQ(empty.Step(), 1);
    EXPECT_EQ(empty.Step(), 0);
    // A rendering without a list ends without a job.
    KPTR<EFFECT_RENDERING> alone(new EFFECT_RENDERING(program.get(), ntsc, rendering_entire, "x", QString(), false));
    for (int i = 0; i < 10 && alone->Step() != 0; ++i) {
    }
    EXPECT_EQ(alone->GetJob(), nullptr);
}

TEST_F(EffectRenderingTest, ACutAfterACutRendersTheGraphicOnAirOnce)
{
    MakeSolid(*program, 0xFF0000FF);
    MakeSolid(*preview, 0xFF00FF00);
    KPTR<CUT_EFFECT> first(new CUT_EFFECT());
    // With no previous effect to link to, the cut has to render the program's graphic itself,
    // which the type check on its program rendering confirms.
    ASSERT_EQ(first->SetupRenderings(), 1);
    EXPECT_NE(dynamic_cast<EFFECT_RENDERING*>(first->GetProgramRendering()), nullptr);
    RenderAll(*first);
    // Remembered by address so that the second cut can be shown to use this very job and not an
    // equal copy of it.
    EFFECT_LOCAL_BUFFER* on_air = first->GetPreviewRendering()->GetJob();
    ASSERT_NE(on_air, nullptr);
    // The end of the event keeps what stays on air for the next one.
    first->Start();
    EXPECT_EQ(first->Renderings().Count(), 1);
    EXPECT_EQ(first->GetProgramRendering(), nullptr);
    EXPECT_EQ(first->GetCurrentRendering(), first->GetPreviewRendering());

    KPTR<CUT_EFFECT> second(new CUT_EFFECT());
    // The previous effect has to be set before SetupRenderings, because the set-up is where the
    // choice between linking and rendering anew is made.
    second->SetPrevious(first.get());
    ASSERT_EQ(second->SetupRenderings(), 1);
    auto* linked = dynamic_cast<LINKED_EFFECT_RENDERING*>(second->GetProgramRendering());
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->name, QStringLiteral("linked 'EFpgm_rendering' (entire graphic) from prev. effect"));
    // Counts the renderings that do work of their own. A linked one fails this cast, so one
    // remains: the second cut's preview. The total alone would not tell the two kinds apart.
    int own = 0;
    for (int i = 0; i < second->Renderings().Count(); ++i)
        own += dynamic_cast<EFFECT_RENDERING*>(second->Renderings().GetAt(i)) != nullptr;
    EXPECT_EQ(own, 1);
    RenderAll(*second);
    EXPECT_EQ(second->GetProgramRendering()->GetJob(), on_air);
    EXPECT_TRUE(second->RenderingsReady(true));
}

TEST_F(EffectRenderingTest, TheSetUpFollowsTheGraphicComponents)
{
    MakeSolid(*preview, 0xFF00FF00);
    // Modes are held as plain integers so that -1 can stand for an effect without a static
    // reference.
    struct CASE {
        const char* name;
        int32_t components;
        bool restricted;
        bool preview_background_hidden;
        int32_t preview_mode;
        int32_t program_mode;
        int32_t static_mode;   // -1: none
    };
    const CASE cases[] = {
        {"all: entire graphic, nothing still", components_all, false, false, rendering_entire, rendering_entire, -1},
        {"layers over a shown background: the background stays", components_layers, false, false, rendering_layers,
         rendering_layers, rendering_background},
        {"layers over a hidden background: nothing stays", components_layers, false, true, rendering_layers,
         rendering_layers, -1},
        {"restricted: always the entire graphic", components_layers, true, false, rendering_entire, rendering_entire,
         -1},
    };
    for (const CASE& c : cases) {
        // The restriction and the hidden flag are read during the set-up, so both are in place
        // before the dissolve sets up its renderings.
        GetPreferences()->restrict_mode = c.restricted ? PREFERENCE::restrict_quiltmere : PREFERENCE::restrict_native;
        preview->SetBackgroundHidden(c.preview_background_hidden);
        KPTR<DISSOLVE> dissolve(new DISSOLVE());
        dissolve->SetComponents(c.components);
        ASSERT_EQ(dissolve->SetupRenderings(), 1) << c.name;
        EXPECT_EQ(dissolve->GetPreviewRendering()->GetMode(), c.preview_mode) << c.name;
        EXPECT_EQ(dissolve->GetProgramRendering()->GetMode(), c.program_mode) << c.name;
        const EFFECT_RENDERING_BASE* still = dissolve->GetStaticReference();
        EXPECT_EQ(still ? still->GetMode() : -1, c.static_mode) << c.name;
        // Each own rendering of the set-up covers the whole raster.
        EXPECT_EQ(dissolve->Renderings().Count(), c.static_mode < 0 ? 2 : 3) << c.name;
    }
    // The last case leaves the restricted mode on. Without this line the dissolve below would be
    // given entire graphics despite asking for layers, and its checks would fail.
    GetPreferences()->restrict_mode = PREFERENCE::restrict_native;

    // A layers effect after an entire-graphic one renders the program layers anew.
    preview->SetBackgroundHidden(true);
    // The cut is rendered and started first, so a finished picture of the whole graphic is on
    // offer. The dissolve must still refuse it, because that picture has the background mixed in
    // with the layers.
    KPTR<CUT_EFFECT> before(new CUT_EFFECT());
    before->SetupRenderings();
    RenderAll(*before);
    before->Start();
    KPTR<DISSOLVE> layers(new DISSOLVE());
    layers->SetComponents(components_layers);
    layers->SetPrevious(before.get());
    layers->SetupRenderings();
    EXPECT_NE(dynamic_cast<EFFECT_RENDERING*>(layers->GetProgramRendering()), nullptr);
    EXPECT_EQ(layers->FindLayersRendering(preview.get()), layers->GetPreviewRendering());
    // The program has no layers: its layers picture is what shows of its background.
    EXPECT_EQ(layers->FindBackgroundRendering(program.get()), layers->GetProgramRendering());
    EXPECT_EQ(layers->FindBackgroundRendering(nullptr), nullptr);
    // The entire-graphic cut answers with its preview picture for the document. The dissolve
    // answers null although it has a preview rendering, since that one holds just the layers.
    EXPECT_EQ(before->GetRenderingForDocument(preview.get()), before->GetPreviewRendering());
    EXPECT_EQ(layers->GetRenderingForDocument(preview.get()), nullptr);
}

TEST_F(EffectRenderingTest, ADocumentShowsWhatItShowedHoweverARenderingEnds)
{
    for (const char* rgb : {"100 0 0", "0 100 0", "0 0 100"})
        AddRectangle(*program, WorldOfDots(100, 100, 200, 200), rgb);
    // Layer 3 is hidden by the document itself before the reference bytes are taken. A rendering
    // that simply showed every layer when it finished would be caught by the comparison.
    program->GetLayer(3)->SetShow(0);
    const QByteArray before = DocumentBytes(*program);

    // Only layer 2: layers 1 and 3 are hidden while it renders, and shown as before after.
    {
        EFFECT_RENDERING_LIST list;
        // The two numbers after the strings are the first and last layer to render, counted from
        // 1, so 2, 2 leaves only the middle one of the three.
        KPTR<EFFECT_RENDERING> middle(new EFFECT_RENDERING(program.get(), ntsc, INT_RECT(0, 0, 720, 486), IPOINT(),
                                                           "middle", QString(), 2, 2, nullptr, nullptr, 0, 0));
        list.Add(middle.get(), true);
        list.started = true;
        // Two steps bring the rendering to the point where the hiding is in force but the picture
        // is not finished, the only time at which the overrides can be observed.
        list.Step();
        list.Step();
        EXPECT_EQ(program->GetLayer(1)->GetShow(), 0);
        EXPECT_EQ(middle->OverrideCount(), 1);   // layer 3 was hidden already
        StepToEnd(list);
        EXPECT_EQ(middle->OverrideCount(), 0);
        EXPECT_EQ(DocumentBytes(*program), before);
    }

    // A rendering let go while it still hides layers puts them back.
    {
        EFFECT_RENDERING_LIST list;
        KPTR<EFFECT_RENDERING> first(new EFFECT_RENDERING(program.get(), ntsc, INT_RECT(0, 0, 720, 486), IPOINT(),
                                                          "first", QString(), 1, 1, nullptr, nullptr, 0, 0));
        list.Add(first.get(), true);
        list.started = true;
        list.Step();
        list.Step();
        EXPECT_EQ(program->GetLayer(2)->GetShow(), 0);
        // Clearing drops the list's hold, and the end of this block drops the test's own. The
        // document is compared after the block, when nothing keeps the half-finished rendering
        // alive.
        list.Clear();
    }
    EXPECT_EQ(DocumentBytes(*program), before);
    EXPECT_FALSE(program->GetLayer(1)->ShowOverridden());

    // A rendering whose render fails: the error passes on, the document is as it was.
    class FAILING_BACKGROUND : public RENDER_DOC_LINK {
    public:
        // Reports the background as shown so that the renderer asks for its shader, and throws at
        // that point. The failure thus arises inside a step and not during the set-up.
        SHADER* GetBackgroundShader(DIVUD_DOC*) override { throw std::runtime_error("no background today"); }
        bool IsBackgroundHidden(DIVUD_DOC*) override { return false; }
    } failing;
    // The link is shared by all rendering and points at a local object, so the earlier one is kept
    // and put back below before that object goes out of scope.
    RENDER_DOC_LINK* previous = set_render_doc_link(&failing);
    program->SetBackgroundHidden(false);
    // A new reference is needed because showing the background may change what the document
    // serializes. The earlier bytes would then differ for a reason unrelated to the failure.
    const QByteArray shown_background = DocumentBytes(*program);
    EFFECT_RENDERING_LIST list;
    KPTR<EFFECT_RENDERING> broken(new EFFECT_RENDERING(program.get(), ntsc, INT_RECT(0, 0, 720, 486), IPOINT(),
                                                       "broken", QString(), 2, rendering_no_layer, nullptr, nullptr,
                                                       0, 0));
    list.Add(broken.get(), true);
    list.started = true;
    bool thrown = false;
    try {
        for (int steps = 0; list.Step() != 0 && steps < 100000; ++steps) {
        }
    } catch (const std::runtime_error&) {
        // The flag separates the expected error from a loop that merely ended or ran into its step
        // limit, since both of those would also arrive here without an exception.
        thrown = true;
    }
    set_render_doc_link(previous);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(broken->OverrideCount(), 0);
    EXPECT_EQ(DocumentBytes(*program), shown_background);
    EXPECT_NE(program->GetLayer(1)->GetShow(), 0);
}

TEST_F(EffectRenderingTest, LettersAndDetailsOutsideTheRangesComeBackAsTheyWere)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("DejaVu Sans");
    values.size = 60.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KPTR<LOOK> look(dynamic_cast<LOOK*>(ktest::object_of_text(QStringLiteral("look (face @white) (edge size=4.)"))));
    KPTR<FBOX> box(new FBOX(DRECT(-200, 100, 200, -100)));
    auto* field = new FIELD(box.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0, 0,
                            QString());
    program->GetRoot()->AttachLastChild(field);
    field->SetText(QStringLiteral("ABCD"), false, false, false);
    // Laid out before the letters are collected and the reference bytes are taken, so that layout
    // work done by the rendering cannot pass for a lasting change.
    field->LayoutIfNeeded();
    std::vector<LETTER*> letters;
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
        letters.push_back(at);
    ASSERT_GE(letters.size(), 4u);
    const QByteArray before = DocumentBytes(*program);

    // Letters B and C, and of their looks the face only.
    EFFECT_RENDERING_LIST list;
    // Layer 1 is the field. The letter range runs from letters[1] to letters[2], both included,
    // and the closing 1, 1 is the range of details, counted from 1.
    KPTR<EFFECT_RENDERING> range(new EFFECT_RENDERING(program.get(), ntsc, INT_RECT(0, 0, 720, 486), IPOINT(),
                                                      "letters", QString(), 1, 1, letters[1], letters[2], 1, 1));
    list.Add(range.get(), true);
    list.started = true;
    list.Step();
    list.Step();
    ASSERT_EQ(range->State(), EFFECT_RENDERING::state_rendering);
    EXPECT_EQ(letters[0]->GetShow(), 0);
    EXPECT_NE(letters[1]->GetShow(), 0);
    EXPECT_NE(letters[2]->GetShow(), 0);
    EXPECT_EQ(letters[3]->GetShow(), 0);
    const LOOK* shown = letters[1]->GetLook();
    ASSERT_NE(shown, nullptr);
    // The look has two details, the face at index 0 and the edge at index 1. Detail range 1 to 1
    // therefore keeps index 0 visible and hides index 1.
    ASSERT_EQ(shown->GetDetailCount(), 2);
    EXPECT_EQ(shown->DetailAt(0)->hide, 0);
    EXPECT_NE(shown->DetailAt(1)->hide, 0);
    EXPECT_GT(range->OverrideCount(), 0);
    // Let go half way: every letter and detail as it was.
    list.Clear();
    // The list and this pointer both hold the rendering, so both have to let go before the letters
    // are checked.
    range.Reset();
    for (LETTER* letter : letters)
        EXPECT_FALSE(letter->ShowOverridden());
    // The look is fetched again from the letter, so the check concerns whichever look the letter
    // has now and not the one seen during the rendering.
    EXPECT_EQ(letters[1]->GetLook()->DetailAt(1)->hide, 0);
    EXPECT_EQ(DocumentBytes(*program), before);
}

TEST_F(EffectRenderingTest, PrepareKeepsOnlyWhatStaysOnAir)
{
    MakeSolid(*program, 0xFF0000FF);
    MakeSolid(*preview, 0xFF00FF00);
    // The preview needs both a layer and a shown background here. The shown background is what
    // adds the third rendering, the still one, to the two layer pictures.
    AddRectangle(*preview, WorldOfDots(10, 10, 50, 50));
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetComponents(components_layers);
    dissolve->SetupRenderings();
    EXPECT_EQ(dissolve->Renderings().Count(), 3);
    RenderAll(*dissolve);
    // Kept by address so that the checks after Prepare show these same objects surviving, in this
    // order, and not replacements made anew.
    EFFECT_RENDERING_BASE* kept_preview = dissolve->GetPreviewRendering();
    EFFECT_RENDERING_BASE* kept_static = dissolve->GetStaticReference();
    dissolve->Prepare();
    EXPECT_EQ(dissolve->Renderings().Count(), 2);
    EXPECT_EQ(dissolve->Renderings().GetAt(0), kept_preview);
    EXPECT_EQ(dissolve->Renderings().GetAt(1), kept_static);
    // Only the program's picture is dropped, since that graphic is leaving the air. From here on
    // callers must expect null for it.
    EXPECT_EQ(dissolve->GetProgramRendering(), nullptr);
    EXPECT_FALSE(dissolve->HasBothRenderings());
}
} // namespace
