// The editing markers: each kind's local rectangle on a typeface of known cap and x
// heights, what the kinds draw (the tab ruler's stops on the field's edges, the tab
// symbols' edges, hatch rows), the list's refresh, erase and draw cycle, and the picture
// of a field with its markers for people to look at.
#include "marker_fixture.h"

#include "klang/debug_options.h"
#include "core/memfile.h"
#include "platform/archive.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/marker_kinds.h"
#include "model/root.h"
#include "model/tablist.h"
#include "geometry/curve.h"
#include "render/char_class.h"
#include "render/font.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QSet>
#include <functional>
#include <memory>
#include <cmath>

namespace
{
bool white(const QImage& image, int x, int y)
{
    return (image.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
}

QImage black(int width = 640, int height = 480)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgb(0, 0, 0));
    return image;
}

void expect_rect(const DRECT& got, const DRECT& want, const char* what)
{
    EXPECT_NEAR(got.left, want.left, 1e-9) << what;
    EXPECT_NEAR(got.top, want.top, 1e-9) << what;
    EXPECT_NEAR(got.right, want.right, 1e-9) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
}

// Draws one free marker onto a black client through the view's matrix.
QImage drawn(MARKER* marker, double scale = 1.0)
{
    TEST_VIEW view(nullptr, black(), scale);
    marker->UpdateScreen(view.matrix);
    marker->Draw(*view.MarkerPainter(), view.ClientRect());
    return view.Surface();
}
} // namespace

// ---------------------------------------------------------------------------------------
// Local rectangles

TEST_F(MarkerTest, EachKindTakesItsLocalRectangleFromTheTypefaceAndTheField)
{
    // Cap height 0.7 and x-height 0.5 of the em; every character half an em wide.
    KPTR<FONT> font = Font();
    FIELD* field = AttachedField(DRECT(-300, 200, 300, -100), font.get(), u"A\tB"_qs);
    KPTR<TABLIST> tabs(new TABLIST({{tc_left, 50.0}}, u'.'));
    field->SetTabList(tabs.get());
    const std::vector<LETTER*> letters = Letters(field);
    KPTR<LETTER> speed(new LETTER(tc_speed, font.get(), nullptr, 0.0, 0.0, 1, 1.0));
    speed->AttachAt(letters[2], true);   // before B
    field->SetNeedsLayout();
    Settle();
    LETTER* a = letters[0];
    LETTER* tab = letters[1];
    LETTER* newline = Letters(field).back();
    ASSERT_EQ(tab->Code(), tc_tab);
    ASSERT_EQ(newline->Code(), tc_newline);

    // The tab ends at its stop, half way along the row: its symbol's right edge stands a
    // tenth of an x-height before it.
    const double tab_end = tab->AdvanceX() / em;
    KPTR<MA_TAB> tab_marker(MA_TAB::ForLetter(tab, false));
    const DPOINT right_edge = DPOINT(tab_marker->LocalRect().right, 0.0).Transformed(tab_marker->ObjectMatrix());
    EXPECT_NEAR(right_edge.x, 0.0 - 0.1 * 0.5 * em, 1e-6);
    EXPECT_EQ(tab_marker->Kind(), tc_left);

    const double safe_height = world_height();
    KPTR<CURVE> curve(CURVE::FromBox(-300, 0, 300, 0, 0));
    struct CASE {
        const char* kind;
        MARKER* marker;
        DRECT want;
    };
    KPTR<MARKER> made[] = {
        MA_QUAD::ForLetter(a, true),
        MA_IBEAM::ForLetter(a, true),
        MA_NEWLINE::ForLetter(newline, false),
        tab_marker.get(),
        MA_SPEED::ForLetter(speed.get(), false),
        MA_MARKED::ForNode(a, true, false),
        MA_FIELD::ForField(field, false),
        MA_TABLIST::ForField(field, false, safe_height),
        MA_SAFE::ForRoot(Document()->GetRoot(), get_safe_title_box()->rect),
    };
    const CASE cases[] = {
        {"box over the cursor letter", made[0].get(), DRECT(0, 0.7, 0.5, 0)},
        {"I-beam of the style's cap height", made[1].get(), DRECT(-0.7 / 8, 0.7, 0.7 / 8, 0)},
        {"newline", made[2].get(), DRECT(0, 0.5, 0.5, 0)},
        {"tab at the end of its advance", made[3].get(), DRECT(-0.175 + tab_end, 0.5, -0.05 + tab_end, 0)},
        {"speed code, no width of its own", made[4].get(), DRECT(0, 0.2, 0.15, 0)},
        {"marked letter", made[5].get(), DRECT(0, 0.7, 0.5, 0)},
        {"field box", made[6].get(), DRECT(-300, 200, 300, -100)},
        {"tab ruler on the bottom edge", made[7].get(), DRECT(-300, -100 + safe_height / 50, 300, -100)},
        {"safe title area", made[8].get(), get_safe_title_box()->rect},
    };
    for (const CASE& c : cases) {
        ASSERT_TRUE(c.marker) << c.kind;
        expect_rect(c.marker->LocalRect(), c.want, c.kind);
    }
    // The letters' markers stand at the letters' matrices.
    EXPECT_TRUE(made[5]->ObjectMatrix().NearlyEquals(a->WorldMatrix()));
    EXPECT_TRUE(made[0]->ObjectMatrix().NearlyEquals(a->GetCaretMatrix(false)));

    // A baseline marker only for a field with a baseline curve.
    EXPECT_EQ(MA_BASELINE::ForField(field, false), nullptr);
    ASSERT_TRUE(field->SetBaseline(curve.get()));
    KPTR<MA_BASELINE> baseline(MA_BASELINE::ForField(field, true));
    ASSERT_TRUE(baseline);
    expect_rect(baseline->LocalRect(), DRECT(-300, 200, 300, -100), "baseline");
}

TEST_F(MarkerTest, TabStopsAtNoughtAndAHundredPercentStandOnTheFieldsEdges)
{
    KPTR<FONT> font = Font();
    FIELD* field = AttachedField(DRECT(-200, 100, 200, -100), font.get(), u"x"_qs);
    KPTR<TABLIST> tabs(new TABLIST({{tc_left, 0.0}, {tc_right, 100.0}}, u'.'));
    field->SetTabList(tabs.get());
    Settle();
    KPTR<MA_TABLIST> ruler(MA_TABLIST::ForField(field, false, world_height()));
    const QImage image = drawn(ruler.get());
    // The field's left edge is client x 120, its right edge 520, its bottom y 340; the
    // ruler is 9.6 high.
    EXPECT_TRUE(white(image, 120, 335));
    EXPECT_TRUE(white(image, 520, 335));
    EXPECT_FALSE(white(image, 119, 335));
    EXPECT_FALSE(white(image, 121, 335));
    EXPECT_FALSE(white(image, 519, 335));
    EXPECT_FALSE(white(image, 521, 335));
    // The left stop's flag points into the field, the right stop's back from its edge.
    EXPECT_TRUE(white(image, 123, 330));
    EXPECT_TRUE(white(image, 517, 330));
    EXPECT_FALSE(white(image, 117, 330));
    EXPECT_FALSE(white(image, 523, 330));
}

TEST_F(MarkerTest, TabSymbolsShowTheEdgesOfTheirKind)
{
    // A 20-pixel symbol from client (320, 220) to (340, 240); p0 is its bottom left.
    struct CASE {
        int kind;
        bool top, left, right, bar;
    };
    const CASE cases[] = {
        {tc_left, true, true, false, false},
        {tc_center, true, true, true, false},
        {tc_right, true, false, true, false},
        {tc_decimal, false, false, true, true},
    };
    for (const CASE& c : cases) {
        KPTR<MA_TAB> tab(new MA_TAB(DRECT(0, 20, 20, 0), DMATRIX(), false, c.kind));
        const QImage image = drawn(tab.get());
        SCOPED_TRACE(c.kind);
        EXPECT_TRUE(tab->IsAxisAligned());
        EXPECT_TRUE(white(image, 325, 240));   // the bottom edge, always
        EXPECT_EQ(white(image, 325, 220), c.top);
        EXPECT_EQ(white(image, 320, 228), c.left);
        // An upright right edge stands two pixels inside.
        EXPECT_EQ(white(image, 338, c.bar ? 238 : 228), c.right);
        EXPECT_FALSE(white(image, 340, 228));
        EXPECT_FALSE(white(image, 339, 228));
        EXPECT_EQ(white(image, 325, 235), c.bar);   // the decimal bar a quarter up
        EXPECT_EQ(white(image, 330, 228), c.bar);   // and the stem down to it
    }
}

TEST_F(MarkerTest, HatchingFallsOnRowsThatAreMultiplesOfTwelve)
{
    KPTR<MA_MARKED> left(new MA_MARKED(DRECT(-50, 30, -1, -30), DMATRIX(), true, false));
    KPTR<MA_MARKED> right(new MA_MARKED(DRECT(0, 25, 50, -35), DMATRIX(), true, false));
    TEST_VIEW view(nullptr, black());
    for (MARKER* marker : {static_cast<MARKER*>(left.get()), static_cast<MARKER*>(right.get())}) {
        marker->UpdateScreen(view.matrix);
        marker->Draw(*view.MarkerPainter(), view.ClientRect());
    }
    const QImage& image = view.Surface();
    QSet<int> rows;
    for (const IPOINT& p : changed_pixels(image, black())) {
        EXPECT_EQ(p.y % 12, 0) << p.x << "," << p.y;
        EXPECT_EQ(p.x % 4, 0) << p.x << "," << p.y;   // one on, three off, in phase across markers
        rows.insert(p.y);
    }
    EXPECT_EQ(rows, QSet<int>({216, 228, 240, 252, 264}));
    // Rows of both markers line up.
    EXPECT_TRUE(white(image, 280, 216));
    EXPECT_TRUE(white(image, 340, 216));
    // Not highlighted: nothing.
    KPTR<MA_MARKED> plain(new MA_MARKED(DRECT(-50, 30, 50, -30), DMATRIX(), false, false));
    EXPECT_TRUE(changed_pixels(drawn(plain.get()), black()).empty());
}

TEST_F(MarkerTest, ARotatedOutlineIsTouchedAnywhereInItsBoundsAnUprightOneOnlyAlongItsEdges)
{
    TEST_VIEW view(nullptr, black());
    KPTR<MA_FIELD> upright(new MA_FIELD(DRECT(-100, 50, 100, -50), DMATRIX(), false));
    KPTR<MA_FIELD> turned(new MA_FIELD(DRECT(-100, 50, 100, -50), DMATRIX(DMATRIX::rotation_z, 30.0), false));
    upright->UpdateScreen(view.matrix);
    turned->UpdateScreen(view.matrix);
    EXPECT_TRUE(upright->IsAxisAligned());
    EXPECT_FALSE(turned->IsAxisAligned());
    const INT_RECT centre(315, 235, 325, 245), edge(215, 235, 222, 245);
    EXPECT_FALSE(upright->Touches(centre));
    EXPECT_TRUE(upright->Touches(edge));
    EXPECT_TRUE(turned->Touches(centre));
}

TEST_F(MarkerTest, FarOffNodesAndHugeZoomsSaturateAndDrawOnlyInsideTheClient)
{
    const QImage before = black();
    for (const double scale : {1.0, 1e9}) {
        KPTR<MA_FIELD> far(new MA_FIELD(DRECT(-1e12, 1e12, 1e12, 0.0), DMATRIX(), true));
        KPTR<MA_MARKED> hatch(new MA_MARKED(DRECT(-1e15, 1e15, 1e15, -1e15), DMATRIX(), true, true));
        KPTR<MA_NEWLINE> triangle(new MA_NEWLINE(DRECT(-1e13, 1e13, 1e13, -1e13), DMATRIX(), false, false));
        for (MARKER* marker : {static_cast<MARKER*>(far.get()), static_cast<MARKER*>(hatch.get()),
                               static_cast<MARKER*>(triangle.get())}) {
            const QImage image = drawn(marker, scale);
            const INT_RECT& b = marker->Bounds();
            EXPECT_GE(b.left, -marker_screen_limit);
            EXPECT_LE(b.right, marker_screen_limit);
            EXPECT_GE(b.top, -marker_screen_limit);
            EXPECT_LE(b.bottom, marker_screen_limit);
            EXPECT_FALSE(changed_pixels(image, before).empty());
        }
    }
}

TEST_F(MarkerTest, ARowEndCopiedFromItsListsPictureShowsWhatItDrawsInPlace)
{
    // A row end drawn by a marker of a list (which copies a picture of its triangle and
    // hatching where nothing is cut) against the same marker drawn alone through the
    // painter: the same pixels for every shape, place, phase and clip, drawn twice over
    // (the second time from the picture kept).
    struct CASE {
        const char* name;
        DRECT local;
        DMATRIX matrix;
        bool highlight;
        bool right_to_left;
        INT_RECT clip;
    };
    const INT_RECT client(0, 0, 640, 480);
    const DMATRIX turned = DMATRIX(DMATRIX::rotation_z, 30.0).Product(DMATRIX(DMATRIX::translation, -150.0, 90.0));
    const CASE cases[] = {
        {"upright on whole pixels", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 10.0, 20.0), false, false, client},
        {"between pixels", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 10.4, 20.6), false, false, client},
        {"hatched", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 40.0, 20.0), true, false, client},
        {"hatched a pixel on", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 41.0, 19.0), true, false, client},
        {"hatched two pixels on", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 42.0, 15.0), true, false, client},
        {"hatched three pixels on", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 43.0, 7.0), true, false, client},
        {"right to left, hatched", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, -80.0, -40.0), true, true, client},
        {"wide and flat", DRECT(0, 12, 90, 0), DMATRIX(DMATRIX::translation, -200.0, -150.0), true, false, client},
        {"turned", DRECT(0, 30, 30, 0), turned, true, false, client},
        {"above the client", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 0.0, 230.0), true, false, client},
        {"cut by the clip", DRECT(0, 24, 24, 0), DMATRIX(DMATRIX::translation, 100.0, 0.0), true, false,
         INT_RECT(0, 0, 430, 480)},
        {"a new shape where an old one stood", DRECT(0, 20, 16, 0), DMATRIX(DMATRIX::translation, 10.0, 20.0), true,
         false, client},
    };
    const QImage picture = banded_picture(640, 480);
    TEST_VIEW alone(nullptr, picture);
    TEST_VIEW listed(nullptr, picture);
    MARKER_LIST list(&listed);
    list.TakeContext();
    for (int round = 0; round < 2; ++round)
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.name);
            KPTR<MA_NEWLINE> free(new MA_NEWLINE(c.local, c.matrix, c.highlight, c.right_to_left));
            free->UpdateScreen(alone.matrix);
            free->Draw(*alone.MarkerPainter(), c.clip);
            KPTR<MA_NEWLINE> kept(new MA_NEWLINE(c.local, c.matrix, c.highlight, c.right_to_left));
            ASSERT_EQ(list.Add(kept.get()), kept.get());
            kept->Draw(*listed.MarkerPainter(), c.clip);
            EXPECT_EQ(changed_pixels(alone.Surface(), listed.Surface()).size(), 0u) << "round " << round;
        }
    EXPECT_FALSE(changed_pixels(listed.Surface(), picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)).empty());
}

// ---------------------------------------------------------------------------------------
// The list

class MarkerListTest : public MarkerTest {
protected:
    // "AB\tC" with a left stop at 50 %, the cursor at B and A and C selected (not one
    // block, so both are hatched).
    FIELD* TitleField()
    {
        // The new graphic's empty field goes first, so that only this one shows.
        while (LAYER* layer = Document()->GetFirstLayer())
            layer->Detach();
        KPTR<FONT> font = Font();
        FIELD* field = AttachedField(DRECT(-280, 150, 280, -120), font.get(), u"AB\tC"_qs);
        KPTR<TABLIST> tabs(new TABLIST({{tc_left, 50.0}, {tc_decimal, 80.0}}, u'.'));
        field->SetTabList(tabs.get());
        field->SetNeedsLayout();
        Settle();
        const std::vector<LETTER*> letters = Letters(field);
        letters[1]->MakeCurrent(false);
        letters[0]->SetSelect(true);
        letters[3]->SetSelect(true);
        Settle();
        Document()->ClearCacheRefresh();
        return field;
    }
    // A view over the banded picture whose list has been refreshed and drawn once.
    struct SHOWN {
        explicit SHOWN(KGEN_DOC* document) : view(document, banded_picture(640, 480)), list(&view)
        {
            list.Refresh();
            list.EraseStale(nullptr);
            list.Draw(nullptr);
        }
        TEST_VIEW view;
        MARKER_LIST list;
    };
    static std::vector<MARKER*> Markers(const MARKER_LIST& list)
    {
        std::vector<MARKER*> markers;
        for (int i = 0; i < list.Count(); ++i)
            markers.push_back(list.At(i));
        return markers;
    }
    static int CountOf(const MARKER_LIST& list, uint32_t code)
    {
        int n = 0;
        for (MARKER* marker : Markers(list))
            n += marker->ClassCode() == code;
        return n;
    }
};

TEST_F(MarkerListTest, ARefreshClaimsEveryNodesMarkersAndDrawingShowsThem)
{
    FIELD* field = TitleField();
    TEST_VIEW view(Document(), banded_picture(640, 480));
    MARKER_LIST list(&view);
    list.Refresh();
    EXPECT_EQ(CountOf(list, MA_SAFE::kclass_MA_SAFE.code), 1);
    EXPECT_EQ(CountOf(list, MA_FIELD::kclass_MA_FIELD.code), 1);
    EXPECT_EQ(CountOf(list, MA_TABLIST::kclass_MA_TABLIST.code), 1);
    EXPECT_EQ(CountOf(list, MA_IBEAM::kclass_MA_IBEAM.code), 1);   // the preference ibeam is on
    EXPECT_EQ(CountOf(list, MA_TAB::kclass_MA_TAB.code), 1);
    EXPECT_EQ(CountOf(list, MA_NEWLINE::kclass_MA_NEWLINE.code), 1);
    EXPECT_EQ(CountOf(list, MA_MARKED::kclass_MA_MARKED.code), 2);
    EXPECT_EQ(CountOf(list, MA_HANDLE::kclass_MA_HANDLE.code), 1);
    EXPECT_EQ(field->GetSelectionShape(), 1u);
    ASSERT_TRUE(list.FindHandles(true));
    EXPECT_FALSE(list.FindHandles(false));
    EXPECT_TRUE(list.EraseStale(nullptr));
    EXPECT_EQ(list.Draw(nullptr), list.Count());
    EXPECT_FALSE(changed_pixels(view.Surface(), banded_picture(640, 480)).empty());
    for (MARKER* marker : Markers(list))
        EXPECT_TRUE(marker->IsDrawn() && marker->InUse());
}

TEST_F(MarkerListTest, TwoRefreshesWithoutAChangeKeepTheSameMarkersAndRedrawNothing)
{
    TitleField();
    SHOWN shown_once(Document());
    TEST_VIEW& view = shown_once.view;
    MARKER_LIST& list = shown_once.list;
    const std::vector<MARKER*> first = Markers(list);
    const QImage shown = view.Surface();
    view.painted = INT_RECT();

    list.Refresh();
    EXPECT_TRUE(list.StaleArea().IsEmpty());
    EXPECT_TRUE(list.PendingArea().IsEmpty());
    EXPECT_TRUE(list.EraseStale(nullptr));
    EXPECT_EQ(list.Draw(nullptr), 0);
    EXPECT_EQ(Markers(list), first);
    EXPECT_TRUE(view.painted.IsEmpty());
    EXPECT_EQ(view.Surface(), shown);
}

// The world the client shows, which the nodes read to leave out what lies off the screen,
// follows the view's zoom and scrolling from refresh to refresh, and comes back with them.
TEST_F(MarkerListTest, TheWorldTheClientShowsFollowsTheView)
{
    TEST_VIEW view(Document(), banded_picture(640, 480));
    const DMATRIX first = view.matrix;
    DMATRIX zoomed = first;
    zoomed.Multiply(DMATRIX(DMATRIX::scale, 2.0, 2.0, 1.0));
    DMATRIX scrolled = first;
    scrolled.AddTranslation(50.0, -30.0, 0.0);
    MARKER_LIST kept(&view);
    const struct {
        const char* name;
        const DMATRIX& matrix;
    } views[] = {{"first", first}, {"again", first}, {"zoomed", zoomed}, {"scrolled", scrolled}, {"back", first}};
    for (const auto& at : views) {
        SCOPED_TRACE(at.name);
        view.matrix = at.matrix;
        kept.TakeContext();
        MARKER_LIST fresh(&view);
        fresh.TakeContext();
        EXPECT_EQ(kept.Context().world_rect, fresh.Context().world_rect);
    }
    EXPECT_EQ(kept.Context().world_rect, DRECT(-320.0, 240.0, 320.0, -240.0));
}

TEST_F(MarkerListTest, AChangeErasesAndRedrawsToWhatAFreshListWouldShow)
{
    FIELD* field = TitleField();
    const QImage picture = banded_picture(640, 480);
    SHOWN shown(Document());
    TEST_VIEW& view = shown.view;
    MARKER_LIST& list = shown.list;

    // C leaves the selection: its hatching goes and the selection's handles shrink.
    Letters(field)[3]->SetSelect(false);
    Settle();
    // The change of the selection asked for a cache refresh, which a pass of the view takes.
    Document()->ClearCacheRefresh();
    list.Refresh();
    EXPECT_FALSE(list.StaleArea().IsEmpty());
    EXPECT_TRUE(list.EraseStale(nullptr));
    list.Draw(nullptr);
    EXPECT_EQ(CountOf(list, MA_MARKED::kclass_MA_MARKED.code), 0);   // one run in one row now
    EXPECT_EQ(field->GetSelectionShape(), 0u);

    TEST_VIEW fresh_view(Document(), picture);
    MARKER_LIST fresh(&fresh_view);
    // The nodes hand their kept markers to the first list that asks: let them go first.
    list.Clear();
    fresh.Refresh();
    fresh.Draw(nullptr);
    EXPECT_EQ(changed_pixels(view.Surface(), fresh_view.Surface()).size(), 0u);
}

TEST_F(MarkerListTest, PaintingOverARectangleRedrawsTheMarkersThereAndTheHandlesLast)
{
    TitleField();
    const QImage picture = banded_picture(640, 480);
    SHOWN once(Document());
    TEST_VIEW& view = once.view;
    MARKER_LIST& list = once.list;
    const QImage shown = view.Surface();
    // The view paints the picture over the whole client, as a paint of an exposed window
    // does: first the markers there are hidden, then the picture comes, then the markers.
    const INT_RECT client = view.ClientRect();
    EXPECT_TRUE(list.EraseStale(&client));
    QPainter* painter = view.MarkerPainter();
    painter->drawImage(0, 0, picture);
    EXPECT_GT(list.Draw(&client), 0);
    EXPECT_EQ(view.Surface(), shown);
}

TEST_F(MarkerListTest, WithTheMarkersOptionOffNothingIsAddedOrDrawn)
{
    FIELD* field = TitleField();
    const QImage picture = banded_picture(640, 480);
    SHOWN shown(Document());
    TEST_VIEW& view = shown.view;
    MARKER_LIST& list = shown.list;
    ASSERT_GT(list.Count(), 0);

    DEBUG_OPTIONS* options = GetDebugOptions();
    const int32_t before = options->markers;
    options->markers = 0;
    list.Refresh();
    EXPECT_TRUE(list.EraseStale(nullptr));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Draw(nullptr), 0);
    EXPECT_EQ(view.Surface(), picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(field->MarkerSlot(slot)) << slot;
    EXPECT_FALSE(Document()->GetRoot()->SafeMarker());
    // Nothing new is added either.
    list.Refresh();
    EXPECT_EQ(list.Count(), 0);
    options->markers = before;
}

TEST_F(MarkerListTest, StaleMarkersWaitForAPainterAndTheListLetsGoWhenCleared)
{
    FIELD* field = TitleField();
    SHOWN shown(Document());
    TEST_VIEW& view = shown.view;
    MARKER_LIST& list = shown.list;
    const int count = list.Count();
    KPTR<MARKER> box(static_cast<MARKER*>(field->MarkerSlot(marker_field_box).get()));
    ASSERT_TRUE(box);
    field->DropMarkers();
    Document()->GetRoot()->DropMarkers();
    view.can_paint = false;
    GetPreferences()->safe_title = 0;
    list.Refresh();
    GetPreferences()->safe_title = 1;
    EXPECT_FALSE(list.EraseStale(nullptr));
    EXPECT_GE(list.Count(), count);   // the safe lines still to be erased
    EXPECT_EQ(CountOf(list, MA_SAFE::kclass_MA_SAFE.code), 1);
    view.can_paint = true;
    EXPECT_TRUE(list.EraseStale(nullptr));
    EXPECT_EQ(CountOf(list, MA_SAFE::kclass_MA_SAFE.code), 0);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(box->Owner(), nullptr);
}

TEST_F(MarkerListTest, AMarkerShowsInOneViewUntilThatViewLetsGo)
{
    TitleField();
    SHOWN first(Document());
    const int count = first.list.Count();
    TEST_VIEW other_view(Document(), banded_picture(640, 480));
    MARKER_LIST other(&other_view);
    other.Refresh();
    EXPECT_EQ(other.Count(), 0);
    first.list.Refresh();
    EXPECT_EQ(first.list.Count(), count);
    EXPECT_TRUE(first.list.StaleArea().IsEmpty());
    first.list.Clear();
    other.Refresh();
    EXPECT_EQ(other.Count(), count);
    other.Clear();
}

TEST_F(MarkerListTest, TheSelectionShapeTellsOneBlockFromScatteredLetters)
{
    KPTR<FONT> font = Font();
    // Rows of four letters each (the box is 4 letters wide, 24 units each).
    struct CASE {
        const char* what;
        const char* selected;   // one mark per letter of "abc\ndef\nghi\n", 'x' selected
        uint32_t shape;
    };
    const CASE cases[] = {
        {"one run in one row", ".xx.........", 0},
        {"a gap inside a row", "x.x.........", 1},
        {"whole consecutive rows", "....xxxx....", 0},
        {"into the next row partly", "..xxxx......", 1},
        {"a row left out", "xxxx....xxxx", 1},
    };
    for (const CASE& c : cases) {
        FIELD* field = AttachedField(DRECT(-48, 200, 48, -100), font.get(), u"abc\ndef\nghi"_qs);
        const std::vector<LETTER*> letters = Letters(field);
        ASSERT_EQ(letters.size(), 12u);
        letters[0]->MakeCurrent(false);
        for (size_t i = 0; i < letters.size(); ++i)
            letters[i]->SetSelect(c.selected[i] == 'x');
        Settle();
        TEST_VIEW view(Document(), black());
        MARKER_LIST list(&view);
        list.Refresh();
        EXPECT_EQ(field->GetSelectionShape(), c.shape) << c.what;
        list.Clear();
        field->Detach();
    }
}

// ---------------------------------------------------------------------------------------
// The picture

TEST_F(MarkerListTest, APictureOfAFieldWithItsMarkers)
{
    // Liberation Sans: a real cap and x height; the picture shows the letters drawn by the
    // painter under the markers, the cursor, the box, the ruler, hatching and handles.
    FONT_VALUES values;
    values.typeface = QStringLiteral("Liberation Sans");
    values.size = 56.0;
    KPTR<FONT> font(new FONT(values));
    while (LAYER* layer = Document()->GetFirstLayer())
        layer->Detach();
    FIELD* field = AttachedField(DRECT(-290, 160, 290, -140), font.get(), u"Evening\tNews\nat six\tLIVE"_qs);
    KPTR<TABLIST> tabs(new TABLIST({{tc_left, 62.0}, {tc_right, 95.0}}, u'.'));
    field->SetTabList(tabs.get());
    field->SetNeedsLayout();
    Settle();
    const std::vector<LETTER*> letters = Letters(field);
    letters[5]->MakeCurrent(false);
    for (int i : {0, 1, 2, 9, 10, 11})
        letters[size_t(i)]->SetSelect(true);
    Settle();
    Document()->ClearCacheRefresh();

    QImage picture(640, 480, QImage::Format_ARGB32_Premultiplied);
    {
        picture.fill(qRgb(24, 40, 88));
        QPainter painter(&picture);
        painter.setPen(QColor(250, 220, 80));
        QFont qfont(QStringLiteral("Liberation Sans"));
        qfont.setPixelSize(56);
        painter.setFont(qfont);
        for (LETTER* at : letters)
            if (!at->IsControlLike()) {
                const DPOINT place = DPOINT().Transformed(at->WorldMatrix());
                painter.drawText(QPointF(place.x + 320.0, 240.0 - place.y), QString(QChar(at->Code())));
            }
    }
    TEST_VIEW view(Document(), picture);
    MARKER_LIST list(&view);
    list.Refresh();
    list.Draw(nullptr);
    EXPECT_EQ(CountOf(list, MA_HANDLE::kclass_MA_HANDLE.code), 1);
    EXPECT_GE(CountOf(list, MA_MARKED::kclass_MA_MARKED.code), 6);
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    EXPECT_TRUE(view.Surface().save(folder + QStringLiteral("/markers.png")));
}

namespace
{
// A fresh list that asks every node of the document in pre-order (the letters that hold no
// marker and are neither selected nor control-like left out), painted over the picture and
// let go again.
QImage every_node_asked(KGEN_DOC* document, const QImage& picture)
{
    TEST_VIEW view(document, picture);
    MARKER_LIST list(&view);
    list.TakeContext();
    ROOT* root = document->GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_preorder(at, root)) {
        if (at->ClassCode() == LETTER::kclass_LETTER.code && static_cast<LETTER*>(at)->NeedsNoMarker())
            continue;
        if (DNODE* node = as_dnode(at))
            node->AddMarkers(&list);
    }
    list.EraseStale(nullptr);
    list.Draw(nullptr);
    QImage surface = view.Surface();
    list.Clear();
    return surface;
}
} // namespace

TEST_F(MarkerListTest, AKeptListShowsWhatAListAskingEveryNodeShowsAfterEachChange)
{
    // Two fields with rows, tabs and row ends, and a table of changes (the cursor moving
    // between the fields, letters selected in the other field, the selection cleared,
    // letters typed and taken away, a field going), played twice: once with one list kept
    // over all of them, once with a fresh list asking every node after each. The pictures
    // must be the same after every change; and letters of a field that can show no marker
    // hold none once the kept list has looked at them.
    const QImage picture = banded_picture(640, 480);
    const auto holding = [](FIELD* field) {
        int n = 0;
        for (LETTER* letter : Letters(field))
            n += letter->HoldsMarker();
        return n;
    };
    const auto play = [&](bool kept) {
        std::vector<QImage> pictures;
        Document()->SelectAll(false);
        while (LAYER* layer = Document()->GetFirstLayer())
            layer->Detach();
        KPTR<FONT> font = Font();
        FIELD* upper = AttachedField(DRECT(-300, 220, 300, 20), font.get(), u"AB\tC\nDE"_qs);
        KPTR<FIELD> lower(AttachedField(DRECT(-300, 0, 300, -220), font.get(), u"FG\nH\tI"_qs));
        Settle();
        Letters(upper)[1]->MakeCurrent(false);
        Settle();
        Document()->ClearCacheRefresh();
        struct CHANGE {
            const char* name;
            std::function<void()> apply;
            FIELD* idle;   // a field whose letters can show no marker afterwards (or null)
        };
        const CHANGE changes[] = {
            {"nothing", [] {}, lower.get()},
            {"the cursor to the lower field", [&] { Letters(lower.get())[0]->MakeCurrent(false); }, upper},
            {"letters of the upper field selected",
             [&] {
                 Letters(upper)[0]->SetSelect(true);
                 Letters(upper)[4]->SetSelect(true);
             },
             nullptr},
            {"the selection cleared", [&] { Document()->SelectAll(false); }, upper},
            {"a row end typed in the lower field",
             [&] {
                 Letters(lower.get())[0]->MakeCurrent(false);
                 Run(QStringLiteral("newline"));
             },
             upper},
            {"back to the upper field", [&] { Letters(upper)[3]->MakeCurrent(false); }, lower.get()},
            {"a letter taken from the lower field", [&] { Letters(lower.get())[1]->Detach(); }, lower.get()},
            {"the lower field goes", [&] { lower->Detach(); }, nullptr},
            {"the upper field's letters selected",
             [&] { Document()->SelectLetters(Letters(upper)[0], Letters(upper)[5]); }, nullptr},
        };
        std::unique_ptr<SHOWN> shown(kept ? new SHOWN(Document()) : nullptr);
        for (const CHANGE& change : changes) {
            SCOPED_TRACE(change.name);
            change.apply();
            Settle();
            Document()->ClearCacheRefresh();
            if (!kept) {
                pictures.push_back(every_node_asked(Document(), picture));
                continue;
            }
            shown->list.Refresh();
            shown->list.EraseStale(nullptr);
            shown->list.Draw(nullptr);
            pictures.push_back(shown->view.Surface());
            if (change.idle)
                EXPECT_EQ(holding(change.idle), 0);
        }
        return pictures;
    };
    const std::vector<QImage> kept = play(true);
    const std::vector<QImage> asked = play(false);
    ASSERT_EQ(kept.size(), asked.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(changed_pixels(kept[i], asked[i]).size(), 0u) << "change " << i;
}
