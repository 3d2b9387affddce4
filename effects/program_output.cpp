#include "effects/program_output.h"

#include "effects/effect.h"
#include "effects/effect_documents.h"
#include "effects/effect_rendering.h"
#include "effects/field_compose.h"
#include "effects/field_exchange.h"
#include "effects/seq_frame.h"
#include "editviews/titleview/kgen_view.h"
#include "model/kgen_doc.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/child_frame.h"
#include "klang/execute.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/window_layout.h"
#include "shell/main_frame.h"
#include "pixels/video_raster.h"

#include <QCursor>
#include <QMetaObject>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace
{
KGEN_VIEW* program_view()
{
    KGEN_DOC* program = effect_program_document();
    return program ? dynamic_cast<KGEN_VIEW*>(program->GetView()) : nullptr;
}

std::unique_ptr<PROGRAM_OUTPUT> g_output;
SEQUENCE_OUTPUT* g_previous = nullptr;
} // namespace

// The three buffers and the clock.
class PROGRAM_OUTPUT::FIELDS : public EFFECT_TARGET {
public:
    FBUF* FieldBuffer() override
    {
        const VIDEO_RASTER raster = render_current_raster();
        return exchange.Composing(raster.Width(), raster.Height());
    }
    void ShowField(FBUF* field) override
    {
        // The field goes to the program window as soon as the main thread can take it, not
        // at the next step of the sequence (a field later on the screen).
        if (exchange.HandOver(field) && waker)
            QMetaObject::invokeMethod(waker.get(), present, Qt::QueuedConnection);
    }
    int64_t CurrentStep() override { return current_step_time(); }
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled) override
    {
        for (;;) {
            const int64_t now = CurrentStep();
            const int32_t rate = current_rate();
            if (now >= step || rate <= 0 || (cancelled && cancelled())) {
                waiting_for.store(-1);
                return std::max(now, rate <= 0 ? step : now);
            }
            waiting_for.store(step);
            const int64_t wait_ms = std::clamp<int64_t>((step - now) * 1000 / rate, 1, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        }
    }

    FIELD_EXCHANGE exchange;
    // The step the worker waits for, -1 while it does not wait.
    std::atomic<int64_t> waiting_for{-1};
    // Made on the main thread with the output; a present queued when the output is gone is
    // dropped with it.
    std::unique_ptr<QObject> waker;
    std::function<void()> present;
};

// The cursors of the windows that wait while a run plays, and what each had before.
class PROGRAM_OUTPUT::HELD_CURSORS {
public:
    struct HELD {
        QPointer<QWidget> widget;
        bool had_own = false;
        QCursor cursor;
    };
    std::vector<HELD> held;
};

PROGRAM_OUTPUT::PROGRAM_OUTPUT() : m_fields(new FIELDS), m_held_cursors(std::make_unique<HELD_CURSORS>())
{
    m_fields->waker = std::make_unique<QObject>();
    // One field a step: a field handed over in the step another was shown in waits for the
    // sequence's next step (the next event's first field does not cut the last one short).
    m_fields->present = [this] {
        if (current_step_time() != m_presented_step)
            Present();
    };
}

PROGRAM_OUTPUT::~PROGRAM_OUTPUT()
{
    delete m_fields;
}

EFFECT_TARGET* PROGRAM_OUTPUT::Target()
{
    return effect_program_document() ? m_fields : nullptr;
}

void PROGRAM_OUTPUT::Attach()
{
    if (m_attached)
        return;
    m_attached = true;
    m_shown_count = 0;
    m_fields->exchange.Reset();
}

void PROGRAM_OUTPUT::Present()
{
    if (!m_attached)
        return;
    FBUF* field = m_fields->exchange.TakeFresh();
    if (!field)
        return;
    ++m_shown_count;
    m_presented_step = current_step_time();
    if (KGEN_VIEW* view = program_view())
        view->ShowPlayedPicture(field);
}

void PROGRAM_OUTPUT::Detach()
{
    m_attached = false;
    // Each window draws the graphic its document now holds anew, whole: what it showed
    // before the run is stale. The program window holds the last field on air until its
    // own picture is finished.
    KGEN_DOC* program = effect_program_document();
    for (KGEN_DOC* document : {program, effect_preview_document()})
        if (auto* view = document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr)
            view->RedrawWhole(document == program);
}

void PROGRAM_OUTPUT::ShowResult(EFFECT* effect)
{
    KGEN_DOC* preview = effect_preview_document();
    auto* view = preview ? dynamic_cast<KGEN_VIEW*>(preview->GetView()) : nullptr;
    if (!m_attached || !effect || !view || preview == effect_program_document())
        return;
    const VIDEO_RASTER raster = render_current_raster();
    KPTR<FBUF> picture(new FBUF(raster.Width(), raster.Height()));
    const EFFECT_RENDERING_BASE* incoming = effect->GetPreviewRendering();
    const EFFECT_RENDERING_BASE* still = effect->GetStaticReference();
    // A background coming in behind what stays: the still part in front of it.
    if (incoming && incoming->GetMode() == rendering_background && still && still->GetJob()) {
        compose_copy(*picture, placed_picture(still));
        compose_behind(*picture, placed_picture(incoming));
    } else {
        compose_copy(*picture, placed_picture(incoming));
        compose_behind(*picture, placed_picture(still));
    }
    view->ShowPlayedPicture(picture.get());
}

void PROGRAM_OUTPUT::Transfer(EFFECT* effect, bool copy_back)
{
    KGEN_VIEW* going = program_view();
    SEQUENCE_OUTPUT::Transfer(effect, copy_back);
    // The swap activates the window of the role that had the keys; never the program's
    // for the run's sake.
    GiveKeysBack();
    KGEN_VIEW* coming = program_view();
    if (!m_attached || coming == going)
        return;
    // The program shows what is on air until the next effect's first field replaces it:
    // the window that comes to program takes the field shown last (painting its own graphic
    // would flash whatever its document holds by then), the one that goes to preview shows
    // its own graphic again.
    if (FBUF* shown = m_fields->exchange.Shown(); shown && coming)
        coming->ShowPlayedPicture(shown);
    if (going && going->PlayedPicture())
        going->ShowPlayedPicture(nullptr);
}

FBUF* PROGRAM_OUTPUT::Shown() const
{
    return m_fields->exchange.Shown();
}

bool PROGRAM_OUTPUT::FieldWaiting() const
{
    return m_fields->exchange.HasFresh();
}

int64_t PROGRAM_OUTPUT::WorkerWaitsForStep() const
{
    return m_fields->waiting_for.load();
}

int64_t PROGRAM_OUTPUT::FieldsHandedOver() const
{
    return m_fields->exchange.HandedOver();
}

void PROGRAM_OUTPUT::LockUserInterface(bool locked)
{
    MAIN_FRAME* frame = get_main_frame();
    if (!frame)
        return;
    // Noted before the bars wait (a bar that lets go of the keyboard hands it to a window).
    if (locked && !m_worked_in)
        m_worked_in = std::make_unique<WORKED_IN_WINDOW>();
    // The bars and menus wait while the sequence plays; the windows are kept from clicks
    // by the main frame's filter.
    if (QMenuBar* menus = frame->menuBar())
        menus->setEnabled(!locked);
    for (QToolBar* bar : frame->findChildren<QToolBar*>())
        bar->setEnabled(!locked);
    // The text bar and the command bar wait too.
    for (const int selector : {-8, -9})
        if (QWidget* bar = frame->BarWindow(selector))
            bar->setEnabled(!locked);
    if (SEQ_DOC* sequence = get_seq_doc(false))
        for (CHILD_FRAME* child : frames_of_document(sequence))
            if (auto* sequence_frame = qobject_cast<SEQ_FRAME*>(child))
                sequence_frame->LockForPlay(locked);
    if (locked) {
        HoldCursors(frame);
        return;
    }
    GiveCursorsBack();
    // The keyboard goes back to the window worked in, whatever window the run activated.
    if (const std::unique_ptr<WORKED_IN_WINDOW> worked_in = std::move(m_worked_in))
        worked_in->Restore();
}

void PROGRAM_OUTPUT::HoldCursors(MAIN_FRAME* frame)
{
    GiveCursorsBack();
    // The windows that wait show the not-allowed cursor, those with a cursor of their own
    // too; the sequence, motion and cast windows keep theirs.
    const auto hold = [this](QWidget* widget) {
        m_held_cursors->held.push_back({widget, widget->testAttribute(Qt::WA_SetCursor), widget->cursor()});
        widget->setCursor(Qt::ForbiddenCursor);
    };
    for (CHILD_FRAME* child : desktop_frames_top_down()) {
        const DIVUD_DOC* document = child->Document();
        const int kind = document ? document->GetKind() : 0;
        if (qobject_cast<SEQ_FRAME*>(child) || kind == kind_sequence || kind == kind_motion || kind == kind_cast)
            continue;
        hold(child);
        for (QWidget* inner : child->findChildren<QWidget*>())
            if (inner->testAttribute(Qt::WA_SetCursor))
                hold(inner);
    }
    for (QWidget* bar : {static_cast<QWidget*>(frame->menuBar()), frame->BarWindow(-8), frame->BarWindow(-9)})
        if (bar)
            hold(bar);
}

void PROGRAM_OUTPUT::GiveCursorsBack()
{
    std::vector<HELD_CURSORS::HELD>& held = m_held_cursors->held;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (!it->widget)
            continue;
        if (it->had_own)
            it->widget->setCursor(it->cursor);
        else
            it->widget->unsetCursor();
    }
    held.clear();
}

void PROGRAM_OUTPUT::ShowProgramWindow(bool activate)
{
    if (!get_main_frame())
        return;
    // The program window is where the run goes to air here: it is shown as a command, so
    // a macro being learned gets the line. It does not take the keyboard: the window the
    // operator worked in keeps it, and letters meant for that window never reach the
    // graphic on air.
    call_view_show(EXEC_RUN, select_program, 0, layout_channel_current, true, false);
    GiveKeysBack();
    if (!activate)
        return;
    // What activating the program window did for the run's command events stays: the
    // program graphic is the current graphic they work on, unless the window worked in
    // shows a graphic of its own (then that one stays current, as its window has the keys).
    DOC_MANAGER* manager = get_doc_manager();
    const CHILD_FRAME* active = active_child_frame();
    const DIVUD_DOC* worked_in = active ? active->Document() : nullptr;
    if (manager && (!worked_in || worked_in->GetKind() != kind_graphic))
        if (DIVUD_DOC* program = manager->GetDocument(select_program, create_never))
            manager->SetActiveDocument(program, true);
}

void PROGRAM_OUTPUT::GiveKeysBack()
{
    DOC_MANAGER* manager = get_doc_manager();
    const CHILD_FRAME* active = active_child_frame();
    if (m_worked_in && manager && active && active->Document() == manager->GetDocument(select_program, create_never))
        m_worked_in->Restore();
}

bool PROGRAM_OUTPUT::WindowHidden()
{
    SEQ_DOC* sequence = get_seq_doc(false);
    const std::vector<CHILD_FRAME*> frames = sequence ? frames_of_document(sequence) : std::vector<CHILD_FRAME*>();
    return !frames.empty() && !frames.front()->isVisible();
}

void install_program_output()
{
    if (g_output)
        return;
    g_output = std::make_unique<PROGRAM_OUTPUT>();
    g_previous = set_sequence_output(g_output.get());
}

void remove_program_output()
{
    if (!g_output)
        return;
    set_sequence_output(g_previous);
    g_output.reset();
}
