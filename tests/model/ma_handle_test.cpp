// The selection handles: where the handles stand, what each tool mode hits around a box,
// the cursors, the drag steps, and exclusive-or drawing undone byte for byte.
#include "marker_fixture.h"

#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/root.h"
#include "model/marker_kinds.h"
#include "model/shape.h"
#include "core/world_coords.h"

#include <QCursor>
#include <QPixmap>
#include <QSet>
#include <cmath>

namespace
{
class MODE_LINK : public MARKER_HOST_LINK {
public:
    int ArrowMode() override { return mode; }
    int mode = 0;
};

// Box (-100, 50) to (100, -50) at one world unit to the pixel: client (220, 190) to
// (420, 290); five pixels out, the handles stand at x 215, 320, 425 and y 185, 240, 295.
class HandleTest : public MarkerTest {
protected:
    void SetUp() override
    {
        MarkerTest::SetUp();
        m_previous_host = set_marker_host_link(&m_mode);
    }
    void TearDown() override
    {
        m_list.reset();
        m_view.reset();
        set_marker_host_link(m_previous_host);
        MarkerTest::TearDown();
    }
    // A handle marker of the box in a list of a view over the picture; drawn once in the
    // mode so that it knows it.
    MA_HANDLE* Handle(int mode, bool highlight = true, const DRECT& box = DRECT(-100, 50, 100, -50),
                      double scale = 1.0, const QImage& picture = banded_picture(640, 480))
    {
        m_mode.mode = mode;
        m_view = std::make_unique<TEST_VIEW>(nullptr, picture, scale);
        m_list = std::make_unique<MARKER_LIST>(m_view.get());
        m_list->TakeContext();
        KPTR<MA_HANDLE> handle(new MA_HANDLE(box, XFORM_PARAMS(), DMATRIX(), highlight, true));
        m_list->Add(handle.get());
        m_list->Draw(nullptr);
        return handle.get();
    }

    MODE_LINK m_mode;
    MARKER_HOST_LINK* m_previous_host = nullptr;
    std::unique_ptr<TEST_VIEW> m_view;
    std::unique_ptr<MARKER_LIST> m_list;
};

IPOINT centre_of(const INT_RECT& r)
{
    return IPOINT((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}
} // namespace

TEST_F(HandleTest, OnATinyBoxTheHandlesStayThreeHandleDistancesFromTheCentre)
{
    MA_HANDLE* handle = Handle(0, true, DRECT(0, 1, 1, 0));
    // d is five pixels; the box's centre is client (320.5, 239.5).
    const double cx = 320.5, cy = 239.5, far = 3 * 5 - 1;
    for (int i = 0; i < MA_HANDLE::handle_count; ++i) {
        const IPOINT at = centre_of(handle->HandleRect(i));
        const bool left = i == MA_HANDLE::top_left || i == MA_HANDLE::middle_left || i == MA_HANDLE::bottom_left;
        const bool right = i == MA_HANDLE::top_right || i == MA_HANDLE::middle_right || i == MA_HANDLE::bottom_right;
        const bool top = i <= MA_HANDLE::top_right, bottom = i >= MA_HANDLE::bottom_left;
        if (left || right)
            EXPECT_GE(std::fabs(at.x - cx), far) << i;
        if (top || bottom)
            EXPECT_GE(std::fabs(at.y - cy), far) << i;
        EXPECT_EQ(handle->HandleRect(i).Width(), 8);
        EXPECT_EQ(handle->HandleRect(i).Height(), 8);
        for (int j = 0; j < i; ++j) {
            INT_RECT both = handle->HandleRect(i);
            EXPECT_FALSE(both.IntersectWith(handle->HandleRect(j))) << i << " " << j;
        }
    }
}

TEST_F(HandleTest, HitCodesFollowTheToolMode)
{
    struct CASE {
        const char* where;
        IPOINT point;
        int code[4];   // modes 0, 1, 2, 3
    };
    const CASE cases[] = {
        {"top-right handle", {425, 185}, {6, 6, 6, 0}},
        {"top-left handle", {215, 185}, {5, 5, 13, 0}},
        {"bottom-right handle", {425, 295}, {7, 7, 13, 0}},
        {"bottom-left handle", {215, 295}, {8, 8, 13, 0}},
        {"near a handle", {421 + 11, 185 - 11}, {6, 6, 6, 0}},
        {"top-middle handle", {320, 185}, {9, 9, 2, 9}},
        {"bottom-middle handle", {320, 295}, {10, 10, 3, 10}},
        {"left-middle handle", {215, 240}, {12, 12, 1, 12}},
        {"right-middle handle", {425, 240}, {11, 11, 4, 11}},
        {"left edge", {221, 260}, {1, 1, 1, 0}},
        {"top edge", {280, 191}, {2, 2, 2, 0}},
        {"right edge", {419, 215}, {4, 4, 4, 0}},
        {"bottom edge", {260, 289}, {3, 3, 3, 0}},
        {"inside", {320, 240}, {13, 13, 13, 0}},
        {"far away", {50, 50}, {0, 0, 0, 0}},
    };
    for (int mode = 0; mode < 4; ++mode) {
        MA_HANDLE* handle = Handle(mode);
        EXPECT_EQ(handle->ToolMode(), mode);
        for (const CASE& c : cases) {
            EXPECT_EQ(handle->HitTest(c.point), c.code[mode]) << c.where << " in mode " << mode;
            EXPECT_EQ(handle->HitCode(), c.code[mode]);
        }
    }
}

TEST_F(HandleTest, NineDistinctCursors)
{
    struct CASE {
        int mode, code, cursor;
    };
    const CASE cases[] = {
        {0, 13, MA_HANDLE::cursor_move},      {0, 1, MA_HANDLE::cursor_move},       {0, 5, MA_HANDLE::cursor_size_nwse},
        {0, 7, MA_HANDLE::cursor_size_nwse},  {0, 6, MA_HANDLE::cursor_size_nesw},  {0, 8, MA_HANDLE::cursor_size_nesw},
        {0, 9, MA_HANDLE::cursor_size_ns},    {0, 10, MA_HANDLE::cursor_size_ns},   {0, 11, MA_HANDLE::cursor_size_we},
        {0, 12, MA_HANDLE::cursor_size_we},   {1, 4, MA_HANDLE::cursor_move},       {1, 8, MA_HANDLE::cursor_size_nesw},
        {2, 13, MA_HANDLE::cursor_rotate},    {2, 3, MA_HANDLE::cursor_rotate},     {2, 6, MA_HANDLE::cursor_skew},
        {2, 5, MA_HANDLE::cursor_default},    {3, 9, MA_HANDLE::cursor_leading},    {3, 10, MA_HANDLE::cursor_leading},
        {3, 11, MA_HANDLE::cursor_kern},      {3, 12, MA_HANDLE::cursor_kern},      {3, 13, MA_HANDLE::cursor_default},
        {0, 0, MA_HANDLE::cursor_default},    {4, 13, MA_HANDLE::cursor_default},
    };
    for (const CASE& c : cases) {
        MA_HANDLE* handle = Handle(c.mode);
        handle->SetHitCode(c.code);
        EXPECT_EQ(handle->GetCursor(true), c.cursor) << c.mode << " " << c.code;
        if (c.cursor == MA_HANDLE::cursor_default)
            EXPECT_EQ(handle->GetCursor(false), MA_HANDLE::cursor_arrow);
    }
    // The nine shapes differ from each other and from the plain arrow.
    QSet<QString> seen;
    for (int cursor = MA_HANDLE::cursor_arrow; cursor <= MA_HANDLE::cursor_kern; ++cursor) {
        const QCursor shape = handle_cursor_shape(cursor);
        QString key = QString::number(int(shape.shape()));
        if (shape.shape() == Qt::BitmapCursor) {
            const QImage image = shape.pixmap().toImage();
            key += QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                                  image.sizeInBytes())
                                           .toBase64());
        }
        EXPECT_FALSE(seen.contains(key)) << cursor;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 10);
}

TEST_F(HandleTest, DragStepsGiveMovesScalesRotationsSkewsAndSizes)
{
    struct CASE {
        const char* what;
        int mode;
        IPOINT start, current;
        bool constrain;
        int code;
        MA_HANDLE::DRAG_RESULT result;
    };
    using R = MA_HANDLE::DRAG_RESULT;
    const CASE cases[] = {
        {"move by an edge", 0, {419, 260}, {449, 230}, false, 4, R{30, 30, 1, 1, 0, 0, 0}},
        {"constrained move by the right edge keeps y", 0, {419, 260}, {449, 230}, true, 4, R{30, 0, 1, 1, 0, 0, 0}},
        {"constrained move by the top edge keeps x", 1, {280, 191}, {300, 171}, true, 2, R{0, 20, 1, 1, 0, 0, 0}},
        {"inside ignores the constraint", 0, {320, 240}, {330, 250}, true, 13, R{10, -10, 1, 1, 0, 0, 0}},
        {"corner", 0, {425, 185}, {465, 180}, false, 6, R{0, 0, 1.2, 1.05, 0, 0, 0}},
        {"constrained corner keeps the aspect", 0, {425, 185}, {465, 180}, true, 6, R{0, 0, 1.2, 1.2, 0, 0, 0}},
        {"corner past the opposite one", 0, {425, 295}, {100, 100}, false, 7, R{0, 0, 0, 0, 0, 0, 0}},
        {"bottom-left corner", 0, {215, 295}, {195, 305}, false, 8, R{0, 0, 1.1, 1.1, 0, 0, 0}},
        {"right-middle handle", 0, {425, 240}, {445, 250}, false, 11, R{0, 0, 1.1, 1, 0, 0, 0}},
        {"left-middle handle past the right edge", 0, {215, 240}, {500, 240}, false, 12, R{0, 0, 0, 1, 0, 0, 0}},
        {"rotation a quarter turn", 2, {370, 240}, {320, 190}, false, 13, R{0, 0, 1, 1, 90, 0, 0}},
        {"skew by the top-right handle", 2, {425, 185}, {445, 185}, false, 6, R{0, 0, 1, 1, 0, 2.1, 0}},
        {"kern", 3, {425, 240}, {445, 240}, false, 11, R{0, 0, 1.1, 1, 0, 0, 20}},
        {"leading", 3, {320, 185}, {320, 175}, false, 9, R{0, 0, 1, 1.1, 0, 0, 10}},
    };
    for (const CASE& c : cases) {
        MA_HANDLE* handle = Handle(c.mode);
        ASSERT_EQ(handle->HitTest(c.start), c.code) << c.what;
        handle->Drag(c.start, c.current, c.constrain);
        const R& r = handle->Result();
        EXPECT_DOUBLE_EQ(r.move_x, c.result.move_x) << c.what;
        EXPECT_DOUBLE_EQ(r.move_y, c.result.move_y) << c.what;
        EXPECT_DOUBLE_EQ(r.scale_x, c.result.scale_x) << c.what;
        EXPECT_DOUBLE_EQ(r.scale_y, c.result.scale_y) << c.what;
        EXPECT_DOUBLE_EQ(r.rotation, c.result.rotation) << c.what;
        EXPECT_DOUBLE_EQ(r.shear, c.result.shear) << c.what;
        EXPECT_DOUBLE_EQ(r.size, c.result.size) << c.what;
        // The dragged parameters carry the result.
        const XFORM_PARAMS& p = handle->DraggedParams();
        EXPECT_DOUBLE_EQ(p.sx, r.scale_x) << c.what;
        EXPECT_DOUBLE_EQ(p.sy, r.scale_y) << c.what;
        EXPECT_DOUBLE_EQ(p.rz, r.rotation) << c.what;
        EXPECT_DOUBLE_EQ(p.kxy, r.shear) << c.what;
        EXPECT_NEAR(p.tx, r.move_x + (p.ox - r.move_x), 1e-9) << c.what;
    }
}

TEST_F(HandleTest, ScalingAndSkewingKeepTheOppositeCornerAndTheRubberBandFollows)
{
    MA_HANDLE* handle = Handle(0);
    handle->HitTest(IPOINT(425, 185));
    handle->Drag(IPOINT(425, 185), IPOINT(465, 180), true);
    const DMATRIX dragged = handle->DraggedParams().ToMatrix();
    // The bottom left corner stays; the top right one goes to 1.2 times the size.
    const DPOINT bottom_left = DPOINT(-100, -50).Transformed(dragged);
    const DPOINT top_right = DPOINT(100, 50).Transformed(dragged);
    EXPECT_NEAR(bottom_left.x, -100, 1e-9);
    EXPECT_NEAR(bottom_left.y, -50, 1e-9);
    EXPECT_NEAR(top_right.x, 140, 1e-9);
    EXPECT_NEAR(top_right.y, 70, 1e-9);
    // The rubber band is that box in client pixels, drawn solid; the handles are hidden.
    EXPECT_FALSE(handle->HandlesShown());
    EXPECT_TRUE(handle->OutlineDrawn());
    const QUAD& band = handle->LastOutline();
    EXPECT_EQ(band.p[0], IPOINT(220, 290));
    EXPECT_EQ(band.p[2], IPOINT(460, 170));

    MA_HANDLE* skewed = Handle(2);
    skewed->HitTest(IPOINT(425, 185));
    skewed->Drag(IPOINT(425, 185), IPOINT(445, 185), false);
    const DPOINT pivot = DPOINT(-100, -50).Transformed(skewed->DraggedParams().ToMatrix());
    EXPECT_NEAR(pivot.x, -100, 1e-9);
    EXPECT_NEAR(pivot.y, -50, 1e-9);
    // The top edge leans right.
    const DPOINT corner = DPOINT(100, 50).Transformed(skewed->DraggedParams().ToMatrix());
    EXPECT_GT(corner.x, 100);
}

TEST_F(HandleTest, DragValuesAreRoundedToHundredthsHalvesAwayFromZero)
{
    // Eight pixels to the unit: one pixel is 0.125 of a unit.
    MA_HANDLE* handle = Handle(0, true, DRECT(-30, 20, 30, -20), 8.0);
    ASSERT_EQ(handle->HitTest(IPOINT(320, 240)), MA_HANDLE::hit_inside);
    handle->Drag(IPOINT(320, 240), IPOINT(321, 239), false);
    EXPECT_DOUBLE_EQ(handle->Result().move_x, 0.13);
    EXPECT_DOUBLE_EQ(handle->Result().move_y, 0.13);
    handle->Drag(IPOINT(320, 240), IPOINT(319, 241), false);
    EXPECT_DOUBLE_EQ(handle->Result().move_x, -0.13);
    EXPECT_DOUBLE_EQ(handle->Result().move_y, -0.13);
    handle->Drag(IPOINT(320, 240), IPOINT(323, 240), false);
    EXPECT_DOUBLE_EQ(handle->Result().move_x, 0.38);   // 0.375
}

TEST_F(HandleTest, ExclusiveOrDrawingIsUndoneByteForByte)
{
    const QImage picture = banded_picture(640, 480).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const int mode : {0, 2, 3}) {
        for (const bool highlight : {true, false}) {
            SCOPED_TRACE(mode * 10 + highlight);
            MA_HANDLE* handle = Handle(mode, highlight, DRECT(-100, 50, 100, -50), 1.0, picture);
            const QImage shown = m_view->Surface();
            EXPECT_FALSE(changed_pixels(shown, picture).empty());
            EXPECT_TRUE(handle->HandlesShown());
            // A second draw without an erase changes nothing.
            handle->Draw(*m_view->MarkerPainter(), m_view->ClientRect());
            EXPECT_EQ(m_view->Surface(), shown);
            // Erasing restores every byte.
            handle->Erase(*m_view->MarkerPainter(), m_view->ClientRect());
            EXPECT_EQ(m_view->Surface(), picture);
            // A drag shows the rubber band; its end hides it, and the list shows the
            // handles again as they were.
            handle->Draw(*m_view->MarkerPainter(), m_view->ClientRect());
            handle->HitTest(IPOINT(320, 240));
            handle->Drag(IPOINT(320, 240), IPOINT(340, 230), false);
            handle->Drag(IPOINT(320, 240), IPOINT(350, 220), false);
            handle->EndDrag();
            EXPECT_EQ(m_view->Surface(), picture);
            m_list->Draw(nullptr);
            EXPECT_EQ(m_view->Surface(), shown);
        }
    }
}

TEST_F(HandleTest, TheCurrentSelectedLayerHasHandlesAndAFieldItsSelectedLetters)
{
    m_mode.mode = 0;
    KPTR<FONT> font = Font();
    FIELD* field = AttachedField(DRECT(-200, 100, 200, -100), font.get(), u"abcd"_qs);
    Settle();
    TEST_VIEW view(Document(), banded_picture(640, 480));
    MARKER_LIST list(&view);
    Document()->ClearCacheRefresh();

    // The field itself, current and selected: its box, its own transform.
    Document()->SetCurrentNode(field);
    field->SetSelect(true);
    // A change of the selection asks for a cache refresh as well: taken here too.
    Document()->ClearCacheRefresh();
    list.Refresh();
    MA_HANDLE* handle = list.FindHandles(true);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->LocalRect(), DRECT(-200, 100, 200, -100));
    EXPECT_TRUE(handle->Highlight());
    EXPECT_FALSE(handle->HasOutline());   // the field's box marker shows it

    // Letters b and c selected, the cursor in the field: the box of those letters, the
    // pivot the field's world matrix, the origin at b.
    const std::vector<LETTER*> letters = Letters(field);
    letters[0]->MakeCurrent(false);
    letters[1]->SetSelect(true);
    letters[2]->SetSelect(true);
    Settle();
    // A layout with selected letters asks for a cache refresh: the next refresh drops the
    // handles (tested below), so it is taken here.
    Document()->ClearCacheRefresh();
    list.Refresh();
    handle = list.FindHandles(true);
    ASSERT_TRUE(handle);
    EXPECT_FALSE(handle->Highlight());
    EXPECT_NEAR(handle->LocalRect().left, letters[1]->GetPlacedX(true), 1e-9);
    EXPECT_NEAR(handle->LocalRect().right, letters[1]->GetPlacedX(true) + 2 * 0.5 * em, 1e-9);
    EXPECT_NEAR(handle->Params().ox, letters[1]->GetPlacedX(true), 1e-9);
    EXPECT_TRUE(handle->Pivot().NearlyEquals(field->WorldMatrix()));

    // A pending cache refresh drops the handles for one refresh.
    Document()->RequestCacheRefresh();
    list.Refresh();
    EXPECT_FALSE(list.FindHandles(true));
    EXPECT_FALSE(Document()->IsCacheRefreshPending());
    list.Refresh();
    EXPECT_TRUE(list.FindHandles(true));

    // A selected shape layer that is not current gets a hatched frame instead; the
    // current one, selected, gets handles with an outline of its own.
    KPTR<FBOX> box(new FBOX(DRECT(0, 0, 50, -50)));
    KPTR<RECTANGLE> shape(new RECTANGLE(box.get(), nullptr, nullptr, 0, 1, 0, 0, nullptr, nullptr, QString(),
                                        usage_none, 0.0, 0, QString()));
    Document()->GetRoot()->AttachUndoable(shape.get(), 'e');
    shape->SetSelect(true);
    Settle();
    list.Refresh();
    int frames = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (auto* frame = dynamic_cast<MA_MARKED*>(list.At(i)))
            frames += frame->IsFrame() && frame->Highlight();
    EXPECT_EQ(frames, 1);
    Document()->SetExtendSelection(1);
    Document()->SetCurrentNode(shape.get());
    Document()->SetExtendSelection(0);
    list.Refresh();
    handle = list.FindHandles(true);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->HasOutline());
    EXPECT_EQ(handle->LocalRect(), DRECT(0, 0, 50, -50));
    list.Clear();
}
