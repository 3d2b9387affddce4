// The curve editor in the real program, run inside the test's process: the preview graphic
// emptied, a text field typed on it, and the baseline editor opened from the Layer menu's
// Edit Baseline, as the operator opens it. Gestures go to the real window as QTest mouse
// and key events; the macro recorder's lines are caught as the macro window would show them.
#pragma once

#include "recording_program_fixture.h"

#include "editviews/editviews_fixture.h"
#include "editviews/titleview/tools_doc.h"
#include "model/kgen_doc.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "motionedit/curve/curve_view.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"

#include <QTest>
#include <memory>

namespace curve_editor_test
{
// The title every test edits: one line of text in a field across the lower middle.
inline const char* const title_field =
    "field box=(fbox 40 -160 -300 300) look=(look (face @white)) font=(font \"Liberation Sans\" size=56.) "
    "string=\"ON THE CURVE\"";

class CurveEditorFixture : public RecordingProgramFixture {
protected:
    void SetUp() override
    {
        RecordingProgramFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Run(QStringLiteral("@root = root\n") + QString::fromLatin1(title_field)));
        // The tools window whose tools and arrow modes the editor follows.
        ASSERT_NE(get_tools_doc(create_hidden), nullptr);
    }
    bool Run(const QString& text)
    {
        const QString error = ktest::run_text(text).error;
        EXPECT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        return error.isEmpty() && WaitUntilSettled();
    }

    // The lines learned while the action runs; they join the run's macro.
    QStringList Learn(const std::function<void()>& action)
    {
        const QStringList lines = recorder->Learned(action);
        macro << lines;
        return lines;
    }

    // Edit Baseline from the Layer menu: the editor's window, shown and active, its
    // document loaded from the field. Null (a failure noted) when it did not come.
    CURVE_VIEW* Open()
    {
        Learn([&] { main->RunCommand(33177); });
        CURVE_DOC* curve_doc = get_curve_doc(create_never);
        CHILD_FRAME* frame = curve_doc ? frame_of_document(curve_doc) : nullptr;
        if (!frame) {
            ADD_FAILURE() << "Edit Baseline opened no window";
            return nullptr;
        }
        auto* view = frame->findChild<CURVE_VIEW*>();
        if (!view) {
            ADD_FAILURE() << "the window shows no curve view";
            return nullptr;
        }
        const bool ready = run_events_until(
            [&] { return frame->isVisible() && active_child_frame() == frame && view->MatrixValid(); }, 60000);
        EXPECT_TRUE(ready) << "the curve window did not become the active one";
        frame->setFocus();
        view->setFocus();
        return ready ? view : nullptr;
    }

    CURVE_DOC* CurveDoc() const { return get_curve_doc(create_never); }
    int32_t PointCount() const
    {
        const CURVE_DOC* d = CurveDoc();
        return d && d->GetCurve() ? d->GetCurve()->Count() : -1;
    }

    // A menu or bar command as the frame runs it, and the posted commands it leads to.
    void Command(int id)
    {
        main->RunCommand(id);
        run_event_pass();
    }
    bool WaitForMode(CURVE_VIEW* view, int mode)
    {
        return run_events_until([&] { return view->Mode() == mode; }, 20000);
    }

    // A drag from a to b through the points between, with the modifiers held.
    static void Drag(QWidget* view, QPoint a, QPoint b, int steps = 8, Qt::KeyboardModifiers mods = {})
    {
        QTest::mousePress(view, Qt::LeftButton, mods, a);
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(view, a + (b - a) * i / steps);
        QTest::mouseRelease(view, Qt::LeftButton, mods, b);
    }
    // A path of points with the button held throughout.
    static void Stroke(QWidget* view, const std::vector<QPoint>& points)
    {
        QTest::mousePress(view, Qt::LeftButton, {}, points.front());
        for (size_t i = 1; i < points.size(); ++i)
            QTest::mouseMove(view, points[i]);
        QTest::mouseRelease(view, Qt::LeftButton, {}, points.back());
    }
    // Where a point of the document's curve is on the screen.
    static QPoint OnScreen(const CURVE_VIEW* view, int32_t index)
    {
        const CURVE_POINT* p = view->GetCurveDocument()->GetCurve()->GetPoint(index);
        return p ? view->WorldToScreen(DPOINT(p->x, p->y)).toPoint() : QPoint();
    }

    QStringList macro;
};
} // namespace curve_editor_test
