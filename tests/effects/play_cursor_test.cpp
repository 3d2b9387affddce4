// The main frame's cursor while an effect plays, on the real main frame and effect form:
// the "no" cursor over the windows that wait for the run, the normal one over RUN, PAWS
// and STOP and over the motion and cast windows, set when the run starts under a mouse
// that stays put, and none left once the run is over. While a sequence plays its window's
// transport controls keep the normal cursor. The effect document's IsPlaybackButton
// answers for its own form only.
#include "seq_fixture.h"

#include "../platform/event_loop_support.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "effects/effect_view.h"
#include "effects/trans_effect.h"
#include "platform/control_table.h"
#include "platform/frame_window.h"
#include "platform/idle.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QCursor>
#include <QMenuBar>
#include <QTest>

namespace
{
class PlayCursorTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        doc = std::make_unique<EFFECT_DOC>();
        current() = doc.get();
        m_previous_source = set_effect_doc_source([](bool) { return current(); });
        m_previous_idle = idle_hooks();
        IDLE_HOOKS hooks = m_previous_idle;
        hooks.playing_document = []() -> DIVUD_DOC* {
            if (open() && open()->IsPlaying())
                return open();
            return current() && current()->IsPlaying() ? current() : nullptr;
        };
        set_idle_hooks(hooks);
        // Each pass is one the main frame's filter sees; nothing is wanted after it.
        idle.SetHandler([](int64_t) { return false; });

        main_frame = std::make_unique<MAIN_FRAME>(QStringLiteral("PlayCursorTest"), MAIN_FRAME_HOOKS{});
        main_frame->resize(900, 700);
        view = new EFFECT_VIEW(main_frame.get());
        view->AttachDocument(doc.get());
        view->OnInitialUpdate();
        view->setGeometry(0, 60, 880, 120);
        // A graphic window stands for the windows that wait while something plays.
        graphic = new QWidget(main_frame.get());
        graphic->setGeometry(0, 200, 200, 200);
        motion = WindowOf(kind_motion, motion_doc, QPoint(220, 200));
        cast = WindowOf(kind_cast, cast_doc, QPoint(440, 200));
        main_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main_frame.get()));
        KPTR<DISSOLVE> dissolve(new DISSOLVE());
        dissolve->SetRateUnits(units_frames);
        dissolve->SetRate(10.0);
        view->LoadEffectFields(dissolve.get());
        view->SetEffect(dissolve.get());
    }
    void TearDown() override
    {
        if (doc->IsPlaying()) {
            doc->Sequence()->Cancel();
            Finish();
        }
        main_frame.reset();
        set_idle_hooks(m_previous_idle);
        set_effect_doc_source(m_previous_source);
        current() = nullptr;
        doc.reset();
        SeqTest::TearDown();
    }
    static EFFECT_DOC*& current()
    {
        static EFFECT_DOC* document = nullptr;
        return document;
    }
    // A child frame of the main frame whose view shows a document of the kind.
    QWidget* WindowOf(int kind, DIVUD_DOC& document, QPoint at)
    {
        document.SetKind(kind);
        auto* frame = new CHILD_FRAME(main_frame.get());
        auto* window = new DOC_VIEW(frame);
        frame->SetView(window);
        window->AttachDocument(&document);
        frame->setGeometry(QRect(at, QSize(200, 200)));
        window->setGeometry(10, 30, 180, 160);
        return window;
    }
    void Finish()
    {
        for (int i = 0; i < 100000 && doc->IsPlaying(); ++i)
            doc->OnIdleWork();
    }
    // One idle pass, as the event loop runs it.
    void IdlePass()
    {
        const int64_t before = idle.PassCount();
        idle.Restart();
        ASSERT_TRUE(run_event_loop_until([&] { return idle.PassCount() > before; }));
    }
    // The mouse onto the middle of the window; the shape it shows there.
    static Qt::CursorShape Over(QWidget* window)
    {
        QTest::mouseMove(window, window->rect().center());
        return Shape();
    }
    static Qt::CursorShape Shape()
    {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    }

    IDLE_PROCESSOR idle;
    std::unique_ptr<EFFECT_DOC> doc;
    DIVUD_DOC motion_doc;
    DIVUD_DOC cast_doc;
    std::unique_ptr<MAIN_FRAME> main_frame;
    EFFECT_VIEW* view = nullptr;
    QWidget* graphic = nullptr;
    QWidget* motion = nullptr;
    QWidget* cast = nullptr;

private:
    EFFECT_DOC_SOURCE m_previous_source = nullptr;
    IDLE_HOOKS m_previous_idle;
};
} // namespace

TEST_F(PlayCursorTest, WhileAnEffectPlaysOnlyItsTransportAndTheMotionAndCastWindowsKeepTheNormalCursor)
{
    // Nothing plays: no cursor of the run's anywhere.
    EXPECT_EQ(Over(graphic), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The run starts under a mouse that stays where it is.
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    IdlePass();
    EXPECT_EQ(Shape(), Qt::ForbiddenCursor);

    const struct {
        const char* name;
        QWidget* window;
        Qt::CursorShape shape;
    } cases[] = {
        {"RUN", view->Item(EFFECT_VIEW::id_run), Qt::ArrowCursor},
        {"graphic", graphic, Qt::ForbiddenCursor},
        {"PAWS", view->Item(EFFECT_VIEW::id_pause), Qt::ArrowCursor},
        {"rate", view->Item(EFFECT_VIEW::id_rate), Qt::ForbiddenCursor},
        {"STOP", view->Item(EFFECT_VIEW::id_stop), Qt::ArrowCursor},
        {"motion window", motion, Qt::ArrowCursor},
        {"motion frame", motion->parentWidget(), Qt::ArrowCursor},
        {"menu bar", main_frame->menuBar(), Qt::ForbiddenCursor},
        {"cast window", cast, Qt::ArrowCursor},
        {"effect form", view->Form(), Qt::ForbiddenCursor},
    };
    for (const auto& item : cases) {
        ASSERT_NE(item.window, nullptr) << item.name;
        EXPECT_EQ(Over(item.window), item.shape) << item.name;
    }
    // Never more than the one cursor of ours on the stack.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Over(cast), Qt::ArrowCursor);
    EXPECT_EQ(Over(graphic), Qt::ForbiddenCursor);

    // The run ends with the mouse still over the graphic window: the normal cursor is back.
    doc->Sequence()->Cancel();
    Finish();
    ASSERT_FALSE(doc->IsPlaying());
    IdlePass();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Over(view->Item(EFFECT_VIEW::id_rate)), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PlayCursorTest, TheEffectDocumentAnswersForTheButtonsOfItsOwnForm)
{
    for (const int id : {EFFECT_VIEW::id_run, EFFECT_VIEW::id_pause, EFFECT_VIEW::id_stop})
        EXPECT_EQ(doc->IsPlaybackButton(view->Item(id)), id) << id;
    for (const int id : {EFFECT_VIEW::id_rate, EFFECT_VIEW::id_hold, EFFECT_VIEW::id_channel})
        EXPECT_EQ(doc->IsPlaybackButton(view->Item(id)), 0) << id;
    EXPECT_EQ(doc->IsPlaybackButton(view), 0);
    EXPECT_EQ(doc->IsPlaybackButton(graphic), 0);
    EXPECT_EQ(doc->IsPlaybackButton(nullptr), 0);
    // A window with RUN's id that is not in the form is not the document's.
    QWidget stray;
    set_dlg_item_id(&stray, EFFECT_VIEW::id_run);
    EXPECT_EQ(doc->IsPlaybackButton(&stray), 0);
    // Without a form, nothing is a playback button.
    EFFECT_DOC formless;
    EXPECT_EQ(formless.IsPlaybackButton(view->Item(EFFECT_VIEW::id_run)), 0);
}

TEST_F(PlayCursorTest, TheFrameGoingWhileTheRunPlaysLeavesNoCursorBehind)
{
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    EXPECT_EQ(Over(graphic), Qt::ForbiddenCursor);
    main_frame.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PlayCursorTest, WhileASequencePlaysOnlyItsWindowsTransportControlsKeepTheNormalCursor)
{
    // The sequence window with its transport controls and another control; a window of
    // another document with a control of the same id.
    DIVUD_DOC other_doc;
    QWidget* sequence_window = WindowOf(kind_sequence, *seq, QPoint(0, 420));
    QWidget* other_window = WindowOf(kind_graphic, other_doc, QPoint(220, 420));
    std::vector<QWidget*> transport;
    for (const int id : {1114, 1115, 1128}) {
        auto* control = new QWidget(sequence_window);
        set_dlg_item_id(control, id);
        control->setGeometry(10 + 50 * int(transport.size()), 10, 40, 20);
        transport.push_back(control);
    }
    auto* list = new QWidget(sequence_window);
    list->setGeometry(10, 60, 150, 60);
    auto* stranger = new QWidget(other_window);
    set_dlg_item_id(stranger, 1114);
    stranger->setGeometry(10, 10, 40, 20);
    main_frame->show();
    for (QWidget* window : {sequence_window, other_window})
        window->parentWidget()->show();

    for (const int control : {control_pause, control_none}) {
        EFFECT_SETTINGS settings;
        settings.control = control;
        seq->Events().AddTail(KPTR<EFFECT>(new CUT_EFFECT(settings)).get());
    }
    seq->Play(0, true);
    Drive();
    ASSERT_TRUE(seq->IsPlaying());

    for (QWidget* control : transport)
        EXPECT_EQ(Over(control), Qt::ArrowCursor) << dlg_item_id(control);
    EXPECT_EQ(Over(list), Qt::ForbiddenCursor);
    EXPECT_EQ(Over(stranger), Qt::ForbiddenCursor);
    EXPECT_EQ(Over(transport.front()), Qt::ArrowCursor);
    // The effect form's buttons are the effect's: they wait while the sequence plays.
    EXPECT_EQ(Over(view->Item(EFFECT_VIEW::id_run)), Qt::ForbiddenCursor);

    seq->Cancel();
    Drive();
    ASSERT_FALSE(seq->IsPlaying());
    IdlePass();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    main_frame.reset();
}
