// The selected point's system variables (@pt, @ptcount, @ptindex, @pttype, @ptsmooth) on
// empty and filled curves and without a curve document, the writes that change the point
// and those refused; and the record stubs of the curve commands, each one undo step.
#include "spline_fixture.h"

#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_commands.h"
#include "motion/curve_doc.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/undo_scope.h"

namespace
{
// The view stays out of it: nothing is shown, nothing repaints.
class QUIET_VIEW_LINK : public CURVE_VIEW_LINK {
public:
    bool IsShown(CURVE_DOC*) override { return false; }
    void Repaint(CURVE_DOC*) override {}
};

// moveto, a line, one Bezier segment (two controls and its end), a line.
const char* const filled_curve = "(curve moveto (point 0 0) lineto (point 100 0) bezier (point 110 50) "
                                 "(point 190 50) (point 200 0) lineto (point 300 0))";

class CurveVariablesTest : public SplineTest {
protected:
    // The quiet link goes in before the first command runs, so no command of the test reaches a
    // real view. The previous link is kept because TearDown has to put it back. The field box
    // gives the `baseline` command in Edit a field to work on.
    void SetUp() override
    {
        SplineTest::SetUp();
        m_previous_view = set_curve_view_link(&m_view);
        ASSERT_TRUE(get_kgen_doc());
        Run(QStringLiteral("field box=(fbox 200 -200 -300 300)"));
    }
    // m_view is a member of the fixture, so the global link must stop pointing at it before the
    // fixture is destroyed. This undoes SetUp in reverse order.
    void TearDown() override
    {
        set_curve_view_link(m_previous_view);
        SplineTest::TearDown();
    }

    // The curve document on a copy of the filled curve (or emptied), the point selected.
    CURVE_DOC* Edit(bool empty, int32_t selected)
    {
        // The curve reaches the document through the field: `baseline` sets it there and
        // LoadFromField takes it from there. Each call therefore starts from the same six points,
        // whatever an earlier case wrote. Points are counted from 0, handles included: 0 moveto, 1
        // lineto, 2 and 3 the Bezier controls, 4 the Bezier end, 5 lineto.
        Run(QStringLiteral("baseline ") + QString::fromLatin1(filled_curve));
        CURVE_DOC* document = get_curve_doc(create_hidden);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        document->LoadFromField(false);
        if (empty)
            document->GetCurve()->SetPoints({});
        // The selection comes last, since loading or emptying the curve changes the points it
        // refers to. With an empty curve, index 0 names no point, which is what the empty case
        // wants.
        document->SetSelected(selected);
        return document;
    }

    // A value that is not text gives a marker instead of a conversion, so a variable that turns
    // into a number fails the comparison even if its digits match.
    QString Text(const QString& expression)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(expression);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(expression) << ": " << qPrintable(result.error);
        return result.value.type == KT::STRING ? k_text(result.value) : QStringLiteral("<not text>");
    }

private:
    QUIET_VIEW_LINK m_view;
    CURVE_VIEW_LINK* m_previous_view = nullptr;
};
} // namespace

TEST_F(CurveVariablesTest, ReadingThePointVariables)
{
    struct CASE {
        const char* name;
        bool document;
        bool empty;
        int32_t selected;
        // The index is as the language shows it, counted from 1, while `selected` counts from 0:
        // selecting 4 reads as 5. Without a point both numbers are 0.
        int count, index;
        const char* type;
        int smooth;
        double x, y;         // @pt's, when there is one
    };
    // The case without a document has to stay first: Edit creates one for the later cases and
    // nothing in the loop closes it again. The rows with a point cover a moveto, a line point, a
    // Bezier end and the last point of the curve.
    const CASE cases[] = {
        {"no curve document", false, false, 0, 0, 0, "0", 0, 0, 0},
        {"an empty curve", true, true, 0, 0, 0, "0", 0, 0, 0},
        {"the first point", true, false, 0, 6, 1, "moveto", 0, 0, 0},
        {"a line point", true, false, 1, 6, 2, "lineto", 0, 100, 0},
        {"a Bezier end", true, false, 4, 6, 5, "bezier", 0, 200, 0},
        {"the last point", true, false, 5, 6, 6, "lineto", 0, 300, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.document)
            ASSERT_TRUE(Edit(c.empty, c.selected));
        EXPECT_EQ(Number(QStringLiteral("@ptcount")), c.count);
        EXPECT_EQ(Number(QStringLiteral("@ptindex")), c.index);
        EXPECT_EQ(Text(QStringLiteral("@pttype")), QString::fromLatin1(c.type));
        EXPECT_EQ(Text(QStringLiteral("@ptsmooth")), QStringLiteral("none"));
        const bool has_point = c.count > 0;
        // The cast gives null for a result that is not a point, so one check covers both sides: a
        // point must come when the curve has one and must not come otherwise.
        auto* pt = dynamic_cast<PT*>(Run(QStringLiteral("@pt")));
        EXPECT_EQ(pt != nullptr, has_point);
        // EXPECT_EQ does not end the test, so the pointer is tested again before it is read.
        if (pt && has_point) {
            EXPECT_DOUBLE_EQ(pt->point.x, c.x);
            EXPECT_DOUBLE_EQ(pt->point.y, c.y);
        }
    }
}

TEST_F(CurveVariablesTest, WritingTypeAndSmoothness)
{
    struct CASE {
        const char* name;
        int32_t selected;
        const char* assignment;
        const char* error;      // null: taken
        const char* type;       // @pttype afterwards
        const char* smooth;     // @ptsmooth afterwards
    };
    // Point 4 has a handle before it but a line after it, so it can be smooth but not symmetric. A
    // refused write must leave type and smoothness as Edit loaded them, which is why the refused
    // rows still list both. A handle has no type word: @pttype reads "5" for point 2.
    const CASE cases[] = {
        {"smooth by keyword", 4, "@ptsmooth = \"smooth\"", nullptr, "bezier", "smooth"},
        {"smooth by number", 4, "@ptsmooth = 1", nullptr, "bezier", "smooth"},
        {"smooth by the text of its number", 4, "@ptsmooth = \"1\"", nullptr, "bezier", "smooth"},
        {"none by the text of its number", 4, "@ptsmooth = \"0\"", nullptr, "bezier", "none"},
        {"symmetric where a line leaves the point is refused", 4, "@ptsmooth = \"symmetric\"",
         "Invalid assignment to @ptsmooth", "bezier", "none"},
        {"symmetric on the moveto is refused", 0, "@ptsmooth = \"symmetric\"", "Invalid assignment to @ptsmooth",
         "moveto", "none"},
        {"none by number", 4, "@ptsmooth = 0", nullptr, "bezier", "none"},
        {"an unknown smoothness word", 4, "@ptsmooth = \"banana\"", "Invalid assignment to @ptsmooth", "bezier",
         "none"},
        {"a smoothness out of range", 4, "@ptsmooth = 7", "Invalid assignment to @ptsmooth", "bezier", "none"},
        {"a line point made a Bezier", 5, "@pttype = \"bezier\"", nullptr, "bezier", "none"},
        {"an unknown point type", 1, "@pttype = \"banana\"", "Invalid assignment to @pttype", "lineto", "none"},
        {"a type word in capitals", 1, "@pttype = \"BEZIER\"", "Invalid assignment to @pttype", "lineto", "none"},
        {"the first point keeps its moveto", 0, "@pttype = \"lineto\"", "Invalid assignment to @pttype", "moveto",
         "none"},
        {"a Bezier handle keeps its type", 2, "@pttype = \"lineto\"", "Invalid assignment to @pttype", "5", "none"},
    };
    // Without a document nothing is taken.
    ASSERT_EQ(get_curve_doc(create_never), nullptr);
    // Only the start of the message is compared, so text that follows it does not matter.
    EXPECT_TRUE(ErrorOf(QStringLiteral("@ptsmooth = 1")).startsWith(QStringLiteral("Invalid assignment to @ptsmooth")));
    EXPECT_TRUE(ErrorOf(QStringLiteral("@pttype = \"lineto\"")).startsWith(QStringLiteral("Invalid assignment to @pttype")));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The curve is loaded anew for each row, so a row that succeeds, such as making point 5 a
        // Bezier, cannot change what the next one starts from.
        CURVE_DOC* document = Edit(false, c.selected);
        ASSERT_TRUE(document);
        const QString error = ErrorOf(QString::fromLatin1(c.assignment));
        if (c.error) {
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.error))) << qPrintable(error);
        } else {
            // ErrorOf reports success as the text "no error", not as an empty string.
            EXPECT_EQ(error, QStringLiteral("no error"));
        }
        EXPECT_EQ(Text(QStringLiteral("@pttype")), QString::fromLatin1(c.type));
        EXPECT_EQ(Text(QStringLiteral("@ptsmooth")), QString::fromLatin1(c.smooth));
    }
    // Read-only rows stay read-only.
    EXPECT_NE(ErrorOf(QStringLiteral("@ptcount = 3")), QStringLiteral("no error"));
}

TEST_F(CurveVariablesTest, TheRecordStubsEachMakeOneUndoStep)
{
    CURVE_DOC* document = Edit(false, 1);
    ASSERT_TRUE(document);
    // The scope opens after Edit, so the steps counted below start with the first stub and not
    // with the `baseline` that Edit runs.
    UNDO_SCOPE undoer;
    // The curve is asked for at each call instead of being held, so the count stays right if a
    // command or an undo puts another curve into the document.
    const auto count = [&] { return document->GetCurve()->Count(); };

    // Point 1 starts at y 0, so a y of 10 shows that the move took effect, and the last undo below
    // can look for 0 again.
    call_curve_util(EXEC_RUN, curve_move, 5.0, 10.0, 0.0, curve_lineto);
    EXPECT_DOUBLE_EQ(document->GetSelectedPoint()->y, 10.0);
    EXPECT_EQ(undoer->UndoMenuText(), QStringLiteral("&Undo curve editing\tCtrl+Z"));

    KPTR<CURVE> square(CURVE::FromBox(0, 0, 10, 10, 0));
    call_curve_append(EXEC_RUN, square.get());
    // The box brings five points, added to the six already there.
    EXPECT_EQ(count(), 11);

    // Point 4 is still the Bezier end after the append, because the new points follow the old
    // ones. It is changed before point 1, so its index is used before a type change earlier in the
    // curve.
    document->SetSelected(4);
    call_curve_point_smoothness(EXEC_RUN, curve_smooth);
    EXPECT_EQ(document->GetSelectedSmoothness(), curve_smooth);
    document->SetSelected(1);
    call_curve_point_type(EXEC_RUN, curve_bezier);
    EXPECT_EQ(document->GetSelectedType(), curve_bezier);

    // Each was one step: undone one by one back to the curve the field gave.
    undoer->Undo();
    // Undo runs backwards: the type of point 1, the smoothness of point 4, the appended box, then
    // the move. Each check looks at the one thing its step changed, so two commands merged into
    // one step would show up here.
    EXPECT_EQ(document->GetCurve()->GetPointType(1), curve_lineto);
    undoer->Undo();
    EXPECT_EQ(document->GetCurve()->GetSmoothness(4), curve_corner);
    undoer->Undo();
    EXPECT_EQ(count(), 6);
    undoer->Undo();
    EXPECT_DOUBLE_EQ(document->GetCurve()->GetPoint(1)->y, 0.0);

    // `baseline` hands the curve to the field, as its own step.
    call_baseline(EXEC_RUN, square.get());
    EXPECT_EQ(undoer->UndoMenuText(), QStringLiteral("&Undo baseline\tCtrl+Z"));
    const CURVE* own = get_kgen_doc()->GetCurrentField(KGEN_DOC::field_look)->GetBaseline();
    ASSERT_TRUE(own);
    // The shapes are compared, not the pointers, so the test holds whether the field keeps this
    // curve or a copy.
    EXPECT_TRUE(own->IsEquivalent(square.get()));
}
