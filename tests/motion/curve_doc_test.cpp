// The curve document and the commands of curve editing: loading a copy of the current
// field's baseline, every curve_util function and the point commands on the cases the
// editor meets (the moveto or a control selected, joints, far clicks, Bezier ends turned
// into lines), `baseline` on an empty curve and on a vertical field, undo of an edit
// bringing back curve and selection, the memory image and its damage, the idle reload,
// stepping the selection, and the menu commands it turns off while it is active.
#include "spline_fixture.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/memfile.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_commands.h"
#include "motion/curve_doc.h"
#include "platform/archive.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/undo_scope.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace
{
// The curve view as the tests see it: whether it is shown, and what it was asked to do.
class TEST_VIEW_LINK : public CURVE_VIEW_LINK {
public:
    bool shown = false;
    int repaints = 0;
    int refits = 0;
    int draw_modes = 0;
    bool IsShown(CURVE_DOC*) override { return shown; }
    void Repaint(CURVE_DOC*) override { ++repaints; }
    void Refit(CURVE_DOC*) override { ++refits; }
    void EnterDrawMode(CURVE_DOC*) override { ++draw_modes; }
};

// A row of points as text: the type's letter and the coordinates, rounded.
QString points_text(const CURVE* curve)
{
    static const char letters[] = {'?', 'M', 'L', 'B', 'S', 'C'};
    QStringList parts;
    for (int32_t i = 0; curve && i < curve->Count(); ++i) {
        const CURVE_POINT& p = curve->Points()[size_t(i)];
        parts << QStringLiteral("%1%2,%3").arg(QChar(p.type < 6 ? letters[p.type] : '?')).arg(std::round(p.x)).arg(std::round(p.y));
    }
    return parts.join(u' ');
}

// moveto, a line, two Bezier segments end to end, a line.
const char* const base_curve = "(curve moveto (point 0 0) lineto (point 100 0) bezier (point 110 50) (point 190 50) "
                               "(point 200 0) bezier (point 210 -50) (point 290 -50) (point 300 0) lineto (point 400 0))";
const char* const base_points = "M0,0 L100,0 C110,50 C190,50 B200,0 C210,-50 C290,-50 B300,0 L400,0";

class CurveDocTest : public SplineTest {
protected:
    void SetUp() override
    {
        SplineTest::SetUp();
        m_previous_view = set_curve_view_link(&view);
        ASSERT_TRUE(get_kgen_doc());
        Run(QStringLiteral("field box=(fbox 200 -200 -300 300)"));
    }
    void TearDown() override
    {
        set_curve_view_link(m_previous_view);
        SplineTest::TearDown();
    }

    FIELD* Field() { return get_kgen_doc()->GetCurrentField(KGEN_DOC::field_look); }

    // The curve document editing a copy of the baseline the text gives, with a point
    // selected.
    CURVE_DOC* Edit(const QString& curve_text, int32_t selected)
    {
        Run(QStringLiteral("baseline ") + curve_text);
        CURVE_DOC* document = get_curve_doc(create_hidden);
        EXPECT_NE(document, nullptr);
        if (!document)
            return nullptr;
        document->LoadFromField(false);
        document->SetSelected(selected);
        return document;
    }

    TEST_VIEW_LINK view;

private:
    CURVE_VIEW_LINK* m_previous_view = nullptr;
};
} // namespace

TEST_F(CurveDocTest, ItEditsACopyOfTheFieldsBaseline)
{
    CURVE_DOC* document = Edit(QString::fromLatin1(base_curve), 3);
    ASSERT_TRUE(document);
    CURVE* own = Field()->GetBaseline();
    ASSERT_TRUE(own);
    EXPECT_NE(document->GetCurve(), own);
    EXPECT_TRUE(document->GetCurve()->IsEquivalent(own));
    EXPECT_EQ(document->GetKind(), 7);
    EXPECT_EQ(document->GetTypeName(), QStringLiteral("Baseline Edit"));
    EXPECT_TRUE(document->GetFieldMatrix() == Field()->ComputeWorldMatrix());
    EXPECT_EQ(document->GetFieldBaselineStamp(), own->Serial());
    EXPECT_EQ(document->GetFieldStamp(), Field()->Serial());
    EXPECT_EQ(get_curve_doc(create_never), document);
    // Edits stay with the copy until `baseline` runs.
    Run(QStringLiteral("curve_util move x=0 y=10"));
    EXPECT_EQ(points_text(own), QString::fromLatin1(base_points));
    EXPECT_NE(points_text(document->GetCurve()), QString::fromLatin1(base_points));
    // It is never written to a file.
    EXPECT_EQ(document->SaveNative(QDir::tempPath() + "/never.crv", true, false), 0);
    EXPECT_EQ(document->OpenFile(QStringLiteral("/nowhere/at/all"), 0), 1);
}

TEST_F(CurveDocTest, TheCurveUtilFunctions)
{
    struct CASE {
        const char* name;
        int32_t selected;
        const char* command;
        const char* points;   // null: unchanged
        int32_t selection;
    };
    const CASE cases[] = {
        {"delete with the moveto selected does nothing", 0, "curve_util delete", nullptr, 0},
        {"delete with a control selected does nothing", 2, "curve_util delete", nullptr, 2},
        {"delete a Bezier end between two segments merges them", 4, "curve_util delete",
         "M0,0 L100,0 C110,50 C290,-50 B300,0 L400,0", 4},
        {"delete a Bezier end before a line takes its controls", 7, "curve_util delete",
         "M0,0 L100,0 C110,50 C190,50 B200,0 L400,0", 5},
        {"delete the last line point", 8, "curve_util delete",
         "M0,0 L100,0 C110,50 C190,50 B200,0 C210,-50 C290,-50 B300,0", 7},
        {"move the selected point", 8, "curve_util move x=5 y=10",
         "M0,0 L100,0 C110,50 C190,50 B200,0 C210,-50 C290,-50 B300,0 L405,10", 8},
        {"nearest however far", 0, "curve_util nearest x=5000 y=5000", nullptr, 8},
        {"nearest on the spot", 0, "curve_util nearest x=189 y=49", nullptr, 3},
        {"insert on the line", 8, "curve_util insert x=50 y=10",
         "M0,0 L50,0 L100,0 C110,50 C190,50 B200,0 C210,-50 C290,-50 B300,0 L400,0", 1},
        {"add after the section", 1, "curve_util add x=500 y=0 point_type=lineto",
         "M0,0 L100,0 C110,50 C190,50 B200,0 C210,-50 C290,-50 B300,0 L400,0 L500,0", 9},
        {"translate the whole curve", 5, "curve_util translate x=10 y=-10",
         "M10,-10 L110,-10 C120,40 C200,40 B210,-10 C220,-60 C300,-60 B310,-10 L410,-10", 5},
        {"reverse", 0, "curve_util reverse",
         "M400,0 L300,0 C290,-50 C210,-50 B200,0 C190,50 C110,50 B100,0 L0,0", 0},
        {"lineto on a Bezier end turns its group into one point", 4, "curve_point_type lineto",
         "M0,0 L100,0 L200,0 C210,-50 C290,-50 B300,0 L400,0", 2},
        {"point type with the moveto selected does nothing", 0, "curve_point_type bezier", nullptr, 0},
        {"point type on a control does nothing", 3, "curve_point_type lineto", nullptr, 3},
        {"point type already there does nothing", 1, "curve_point_type lineto", nullptr, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CURVE_DOC* document = Edit(QString::fromLatin1(base_curve), c.selected);
        ASSERT_TRUE(document);
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(points_text(document->GetCurve()), QString::fromLatin1(c.points ? c.points : base_points));
        EXPECT_EQ(document->GetSelected(), c.selection);
    }
}

TEST_F(CurveDocTest, WholeCurveChangesAndSmoothness)
{
    CURVE_DOC* document = Edit(QStringLiteral("(curve (point 0 0) (point 100 0))"), 1);
    ASSERT_TRUE(document);
    Run(QStringLiteral("curve_util scale x=2 y=1 z=1"));
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M-50,0 L150,0"));
    // Turned about the origin.
    Run(QStringLiteral("curve_util rotate z=90"));
    const CURVE_POINT* end = document->GetCurve()->GetPoint(1);
    EXPECT_NEAR(end->x, 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(end->y), 150.0, 1e-9);
    Run(QStringLiteral("curve_transform (xform tx=10)"));
    EXPECT_NEAR(document->GetCurve()->GetPoint(1)->x, 10.0, 1e-9);
    Run(QStringLiteral("curve_append (curve (point 500 500) (point 600 500))"));
    EXPECT_EQ(document->GetCurve()->Count(), 4);
    EXPECT_EQ(document->GetCurve()->GetPointType(2), curve_moveto);

    // A Bezier end between two segments can be made smooth; the flag lands on the point.
    document = Edit(QString::fromLatin1(base_curve), 4);
    ASSERT_TRUE(document->CanSelectedBeSmooth());
    Run(QStringLiteral("curve_point_smoothness smooth"));
    EXPECT_EQ(document->GetSelectedSmoothness(), curve_smooth);
    // The moveto of an open section cannot.
    document->SetSelected(0);
    Run(QStringLiteral("curve_point_smoothness symmetric"));
    EXPECT_EQ(document->GetSelectedSmoothness(), curve_corner);
}

TEST_F(CurveDocTest, NothingHappensWithoutACurveDocumentOrOnAnEmptyCurve)
{
    // No document: every command is quietly nothing.
    EXPECT_EQ(get_curve_doc(create_never), nullptr);
    for (const char* command : {"curve_util delete", "curve_util move x=1", "curve_util insert x=1 y=1",
                                "curve_point_type lineto", "curve_point_smoothness smooth", "curve_transform",
                                "curve_append (curve (point 0 0) (point 1 1))"})
        EXPECT_EQ(ErrorOf(QString::fromLatin1(command)), QStringLiteral("no error")) << command;
    EXPECT_EQ(get_curve_doc(create_never), nullptr);

    // An empty curve: nothing to delete, insert, step or retype.
    Run(QStringLiteral("baseline (curve (point 0 0) (point 10 0))"));
    CURVE_DOC* document = get_curve_doc(create_hidden);
    ASSERT_TRUE(document);
    document->Clear();
    EXPECT_EQ(document->GetCurve()->Count(), 0);
    EXPECT_EQ(view.draw_modes, 1);
    for (const char* command : {"curve_util delete", "curve_util insert x=1 y=1", "curve_point_type lineto",
                                "curve_point_smoothness smooth", "curve_util nearest x=1 y=1"})
        Run(QString::fromLatin1(command));
    EXPECT_EQ(document->GetCurve()->Count(), 0);
    EXPECT_EQ(document->GetSelected(), 0);
    document->SelectNext();
    document->SelectPrev();
    EXPECT_EQ(document->GetSelected(), 0);
    // The first point added to an empty curve is its moveto.
    Run(QStringLiteral("curve_util add x=3 y=4"));
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M3,4"));
}

TEST_F(CurveDocTest, StepsWrapRound)
{
    CURVE_DOC* document = Edit(QStringLiteral("(curve (point 0 0) (point 10 0) (point 20 0))"), 0);
    ASSERT_TRUE(document);
    document->SelectPrev();
    EXPECT_EQ(document->GetSelected(), 2);
    document->SelectNext();
    EXPECT_EQ(document->GetSelected(), 0);
    document->SelectNext();
    EXPECT_EQ(document->GetSelected(), 1);
    EXPECT_GT(view.repaints, 0);
}

TEST_F(CurveDocTest, BaselineSetsStraightensOrIsRefusedByAVerticalField)
{
    const QString log_dir = test_root_dir() + QStringLiteral("/CurveDocTest.baseline");
    QDir(log_dir).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(log_dir));
    log_reset();
    log_configure(log_dir + "/run", 4, 500000);

    Run(QStringLiteral("baseline (curve (point 0 0) (point 100 50))"));
    ASSERT_TRUE(Field()->GetBaseline());
    EXPECT_EQ(points_text(Field()->GetBaseline()), QStringLiteral("M0,0 L100,50"));

    // A curve without points is a straight baseline.
    KPTR<CURVE> empty(new CURVE);
    cmd_baseline(empty.get());
    EXPECT_EQ(Field()->GetBaseline(), nullptr);
    Run(QStringLiteral("baseline (curve (point 0 0) (point 100 50))"));
    cmd_baseline(nullptr);
    EXPECT_EQ(Field()->GetBaseline(), nullptr);

    // A vertical field keeps its own, and says so on the status line and in the log.
    KPTR<FONT> down(static_cast<FONT*>(Field()->GetFont()->Clone()));
    down->orientation = 3;
    Field()->SetFont(down.get());
    Field()->MarkChanged();
    Field()->UpdateLayout();   // the orientation is the font's from the next layout on
    ASSERT_TRUE(Field()->IsVertical());
    shown.clear();
    Run(QStringLiteral("baseline (curve (point 0 0) (point 100 50))"));
    EXPECT_EQ(Field()->GetBaseline(), nullptr);
    EXPECT_TRUE(shown.contains(QStringLiteral("Can't alter baseline of vertical field"))) << shown.join(u'|').toStdString();
    QFile log(log_dir + "/run.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Can't alter baseline of vertical field")));
    log_reset();
}

TEST_F(CurveDocTest, UndoBringsBackTheCurveAndTheSelection)
{
    CURVE_DOC* document = Edit(QString::fromLatin1(base_curve), 1);
    ASSERT_TRUE(document);
    UNDO_SCOPE undoer;
    // One step moves the selection, the next moves the point.
    Run(QStringLiteral("curve_util nearest x=400 y=0"));
    EXPECT_EQ(document->GetSelected(), 8);
    Run(QStringLiteral("curve_util move x=0 y=30"));
    EXPECT_EQ(points_text(document->GetCurve()).section(u' ', -1), QStringLiteral("L400,30"));
    Run(QStringLiteral("curve_util delete"));
    EXPECT_EQ(document->GetSelected(), 7);
    EXPECT_EQ(undoer->UndoMenuText(), QStringLiteral("&Undo curve editing\tCtrl+Z"));

    undoer->Undo();   // the delete
    EXPECT_EQ(points_text(document->GetCurve()).section(u' ', -1), QStringLiteral("L400,30"));
    EXPECT_EQ(document->GetSelected(), 8);
    undoer->Undo();   // the move
    EXPECT_EQ(points_text(document->GetCurve()), QString::fromLatin1(base_points));
    EXPECT_EQ(document->GetSelected(), 8);
    undoer->Undo();   // the selection
    EXPECT_EQ(document->GetSelected(), 1);
    EXPECT_EQ(points_text(document->GetCurve()), QString::fromLatin1(base_points));

    // `baseline` has its own title.
    Run(QStringLiteral("baseline (curve (point 0 0) (point 10 0))"));
    EXPECT_EQ(undoer->UndoMenuText(), QStringLiteral("&Undo baseline\tCtrl+Z"));
}

TEST_F(CurveDocTest, MemoryImagesKeepTheSelectionAndRefuseOneOffTheCurve)
{
    CURVE_DOC* document = Edit(QString::fromLatin1(base_curve), 5);
    ASSERT_TRUE(document);
    const auto image_of = [](CURVE_DOC& doc, bool file) {
        MEMFILE image;
        image.SetFileArchiveFlag(file ? 1 : 0);
        doc.StoreToFile(image);
        return QByteArray(reinterpret_cast<const char*>(image.Data()), int(image.Length()));
    };
    const auto read_into = [](CURVE_DOC& doc, const QByteArray& bytes, bool file_image = false) {
        MEMFILE file;
        file.SetFileArchiveFlag(file_image ? 1 : 0);
        file.Write(bytes.constData(), bytes.size());
        file.Seek(0);
        ARCHIVE archive(&file, ARCHIVE::load, &doc);
        doc.Serialize(archive);
        doc.SerializeExtra(archive);
    };

    CURVE_DOC copy;
    read_into(copy, image_of(*document, false));
    EXPECT_EQ(points_text(copy.GetCurve()), QString::fromLatin1(base_points));
    EXPECT_EQ(copy.GetSelected(), 5);

    // A file image keeps no selection: it reads back at 0.
    CURVE_DOC from_file;
    from_file.SetSelected(3);
    read_into(from_file, image_of(*document, true), true);
    EXPECT_EQ(from_file.GetSelected(), 0);

    // A selected index past the curve is damage; the document keeps what it had.
    document->SetSelected(9);
    const QByteArray damaged = image_of(*document, false);
    document->SetSelected(5);
    CURVE_DOC target;
    target.SetSelected(0);
    const QString before = points_text(target.GetCurve());
    try {
        read_into(target, damaged);
        ADD_FAILURE() << "a selection off the curve was read";
    } catch (const DIVUD_EXCEPTION& error) {
        EXPECT_EQ(error.Text(), QStringLiteral("Error in input file: bad CURVE_DOC"));
    }
    EXPECT_EQ(points_text(target.GetCurve()), before);
    EXPECT_EQ(target.GetSelected(), 0);
    // The last point and an empty curve's 0 are fine.
    document->SetSelected(8);
    read_into(target, image_of(*document, false));
    EXPECT_EQ(target.GetSelected(), 8);
}

TEST_F(CurveDocTest, TheIdleReloadFollowsTheFieldWhileShown)
{
    CURVE_DOC* document = Edit(QStringLiteral("(curve (point 0 0) (point 10 0))"), 1);
    ASSERT_TRUE(document);
    Run(QStringLiteral("baseline (curve (point 0 0) (point 20 0) (point 30 0))"));
    // Hidden: nothing follows.
    view.shown = false;
    EXPECT_EQ(document->OnIdleWork(), 0);
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M0,0 L10,0"));
    view.shown = true;
    EXPECT_EQ(document->OnIdleWork(), 0);
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M0,0 L20,0 L30,0"));
    EXPECT_EQ(document->GetSelected(), 0);
    EXPECT_FALSE(document->IsModified());
    // Nothing changed: nothing reloads (the edit stays).
    Run(QStringLiteral("curve_util move x=1"));
    document->OnIdleWork();
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M1,0 L20,0 L30,0"));
    // ForceReload drops the edit at the next pass.
    document->ForceReload();
    document->OnIdleWork();
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M0,0 L20,0 L30,0"));
    // A change of resolution refits the view and reloads.
    Run(QStringLiteral("curve_util move x=1"));
    document->Rescale(2.0);
    EXPECT_EQ(view.refits, 1);
    EXPECT_EQ(points_text(document->GetCurve()), QStringLiteral("M0,0 L20,0 L30,0"));
}

TEST_F(CurveDocTest, TheEditorsDragIsNotUndoneByTheSmoothRule)
{
    // The point the document has selected on its own curve is the one being dragged; the
    // curve's smoothness rules leave it where the operator put it.
    CURVE_DOC* document = Edit(QString::fromLatin1(base_curve), 3);
    ASSERT_TRUE(document);
    EXPECT_EQ(curve_hooks().selected_point(document->GetCurve()), 3);
    EXPECT_EQ(curve_hooks().selected_point(Field()->GetBaseline()), -1);
    EXPECT_EQ(curve_hooks().selected_point(nullptr), -1);
}

TEST_F(CurveDocTest, EditingMenuCommandsAreOffWhileItIsActive)
{
    MAIN_FRAME frame(QStringLiteral("CurveDocTest"));
    // A target that would enable them all.
    class ENABLER : public COMMAND_TARGET {
    public:
        bool OnCommand(int) override { return true; }
        bool OnUpdateCommand(COMMAND_UI& ui) override
        {
            ui.Enable(true);
            return true;
        }
    } enabler;
    frame.AddCommandTarget(&enabler);
    CURVE_DOC* document = Edit(QStringLiteral("(curve (point 0 0) (point 10 0))"), 1);
    ASSERT_TRUE(document);
    const int ids[] = {57607, 33177, 57635, 57634, 57637};
    get_doc_manager()->SetActiveDocument(document, false);
    for (int id : ids)
        EXPECT_FALSE(frame.UpdateCommand(id).enabled) << id;
    get_doc_manager()->SetActiveDocument(get_kgen_doc(), false);
    for (int id : ids)
        EXPECT_TRUE(frame.UpdateCommand(id).enabled) << id;
    frame.RemoveCommandTarget(&enabler);
}
