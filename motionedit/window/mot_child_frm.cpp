/*
 * Builds the motion window, two lines of tool bars above a splitter with five panes, and routes
 * commands between them. Bar buttons go straight to RunCommand; menu commands arrive through
 * OnCommand, which first checks that this window is active. RunCommand calls the document, posts
 * playback messages through the motion notifier or offers the command to the panes, then refreshes
 * the buttons. The playing message comes back through OnNotify and locks or frees the window. The
 * channel table is shared with the panes and is renewed in the constructor, before CreateClient
 * asks it for the graph class.
 */
#include "motionedit/window/mot_child_frm.h"

#include "editviews/textinput/keyboard.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "motion/motion_doc.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_select_listview.h"
#include "motionedit/window/mot_timing_view.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_channel_table.h"
#include "motionedit/window/motion_clipboard.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QSplitterHandle>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// A row's position is its pane number, so the order has to agree with the splitter's pane
// constants. A null view_class marks the graph pane, whose class depends on the current channel
// and is handed to CreatePanes.
struct PANE_ROW {
    const char* view_class;
    int width;
};
// The panes in splitter order with the widths they start with.
const PANE_ROW pane_rows[MOT_SPLITTER::pane_count] = {
    {"MOT_SELECT_LISTVIEW", 120}, {"MOT_FORM_VIEW", 145}, {"MOT_PARAM_VIEW", 100}, {nullptr, 300},
    {"MOT_TIMING_VIEW", 300},
};

// The dedicated keyboard's stop and play keys.
constexpr int vk_dedicated_stop = 0xD0;
constexpr int vk_dedicated_play = 0xD1;

// Shared by the frame and the splitter so that both lock alike: playing with keep_enabled set
// gives false, playing without it gives true.
bool frame_locked_by_playing(bool playing, bool keep_enabled)
{
    return playing && !keep_enabled;
}

// The Motion menu's rows, which the frame runs while its window is worked in.
bool is_motion_menu_command(int id)
{
    // These are the ids OnCommand accepts besides copy, cut and paste; the other bar commands
    // reach RunCommand from their buttons.
    return id == id_motion_append || id == id_motion_clear || id == id_motion_insert || id == id_motion_delete;
}

// "Append Motion": the program's open dialog for motion files (where nobody can answer it,
// it is cancelled and logged); empty when cancelled.
QString choose_motion_to_append()
{
    DOC_MANAGER* manager = get_doc_manager();
    // Without a manager or a motion template this is null, and the dialog is still run, with -1 as
    // its kind.
    const DOC_TEMPLATE* motions = manager ? manager->GetTemplate(kind_motion) : nullptr;
    FILE_DIALOG dialog(true, 0, false, get_main_frame());
    QString default_ext;
    dialog.BuildFilter(motions, default_ext, QString());
    dialog.SetMustExist(true);
    QString path;
    if (!dialog.Run(path, motions ? kind_motion : -1, QStringLiteral("Append Motion"), true, false))
        return QString();
    return path;
}

// The window's client: the bars above the splitter. It is the document's view the frame
// shows; the panes are views of the document too.
class MOT_FRAME_BODY : public DOC_VIEW {
public:
    explicit MOT_FRAME_BODY(MOT_CHILD_FRM& frame) : m_frame(frame) {}
    void OnInitialUpdate() override
    {
        // CreatePanes attaches the document but does not initialise the views, so their first
        // update is passed on here, in pane order. The buttons follow last because their state is
        // asked from the panes.
        for (int pane = 0; pane < MOT_SPLITTER::pane_count; ++pane)
            if (DOC_VIEW* view = m_frame.Splitter()->Pane(pane))
                view->OnInitialUpdate();
        if (MOTION_DOC* document = m_frame.MotionDocument())
            document->ViewInitialised(0);
        m_frame.UpdateButtons();
    }
    // Document updates can change what the commands may do, so the buttons are worked out again
    // whatever the hint.
    void OnUpdate(DOC_VIEW*, intptr_t, void*) override { m_frame.UpdateButtons(); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys no control of the window took come here.
        if (!m_frame.HandleKey(*event))
            DOC_VIEW::keyPressEvent(event);
    }

private:
    MOT_CHILD_FRM& m_frame;
};

void set_motion_bar_enabled(QToolBar* bar, bool enabled)
{
    if (!bar)
        return;
    // Disabling also takes the check mark away. Enabling leaves it alone, as UpdateButtons sets
    // the marks of the point bar itself.
    for (QAction* action : bar->actions())
        if (!action->isSeparator()) {
            action->setEnabled(enabled);
            if (!enabled)
                action->setChecked(false);
        }
}
} // namespace

// ---- MOT_BLANK_PANE ----

MOT_BLANK_PANE::MOT_BLANK_PANE(const QString& view_class, QWidget* parent) : DOC_VIEW(parent), m_class(view_class)
{
    setObjectName(view_class);
}

void MOT_BLANK_PANE::OnInitialUpdate()
{
    if (auto* document = dynamic_cast<MOTION_DOC*>(GetDocument()))
        document->ViewInitialised(0);
}

// MakePane puts this pane where a view class could not be made, and the name drawn tells which
// one.
void MOT_BLANK_PANE::OnDraw(QPainter& painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_class);
}

// ---- MOT_SPLITTER ----

MOT_SPLITTER::MOT_SPLITTER(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("motion_splitter"));
    // A pane cannot be dragged down to nothing.
    setChildrenCollapsible(false);
    motion_notifier().Subscribe(motion_msg_playing, this);
}

void MOT_SPLITTER::SyncScroll(int position)
{
    // The pane may hold a blank placeholder instead of the timing view; the cast then gives null
    // and the position is dropped.
    if (auto* timing = qobject_cast<MOT_TIMING_VIEW*>(Pane(pane_timing)))
        timing->ScrollTo(position);
}

DOC_VIEW* MOT_SPLITTER::Pane(int pane) const
{
    // The panes are held by guarded pointers, so a view that has been destroyed reads as null,
    // just like a number out of range.
    return pane >= 0 && pane < pane_count ? m_panes[size_t(pane)].data() : nullptr;
}

DOC_VIEW* MOT_SPLITTER::MakePane(const QString& view_class, DIVUD_DOC* document)
{
    // An unregistered class gives a blank pane, so the splitter keeps its pane numbering. The
    // document is attached here, but the caller has to see to OnInitialUpdate.
    DOC_VIEW* view = make_registered_view(view_class, document);
    if (!view)
        view = new MOT_BLANK_PANE(view_class);
    view->setObjectName(view_class);
    view->AttachDocument(document);
    return view;
}

bool MOT_SPLITTER::CreatePanes(DIVUD_DOC* document, const QString& graph_class)
{
    QList<int> widths;
    for (int pane = 0; pane < pane_count; ++pane) {
        const QString view_class =
            pane_rows[pane].view_class ? QString::fromLatin1(pane_rows[pane].view_class) : graph_class;
        DOC_VIEW* view = MakePane(view_class, document);
        if (!view)
            return false;
        addWidget(view);
        m_panes[size_t(pane)] = view;
        widths << pane_rows[pane].width;
    }
    // Sizes are given by position, so they are set once the panes are all in. The widths add up to
    // 965; in a wider or narrower splitter they act as proportions, so at double that width the
    // graph pane gets about 600.
    setSizes(widths);
    return true;
}

// Puts a new view in the place of an old one while keeping the pane's number, widths and enabled
// state. An empty or invalid pane number changes nothing and gives null.
DOC_VIEW* MOT_SPLITTER::ReplaceView(int pane, const QString& view_class, DIVUD_DOC* document)
{
    DOC_VIEW* old = Pane(pane);
    if (!old)
        return nullptr;
    m_replacing = pane;
    // Taken before the exchange, so that the user's own pane widths can be put back after it.
    const QList<int> widths = sizes();
    // The focus must not go down with the pane: the channel tree takes it.
    const bool had_focus = old->isAncestorOf(QApplication::focusWidget()) || old->hasFocus();
    if (had_focus)
        if (DOC_VIEW* tree = Pane(pane_tree))
            tree->setFocus();
    DOC_VIEW* view = MakePane(view_class, document);
    // The splitter takes ownership of the new view and leaves the old one without a parent, so the
    // old one is deleted below.
    replaceWidget(pane, view);
    m_panes[size_t(pane)] = view;
    // Has to be read before the old view goes: a pane exchanged while the window is locked by
    // playing must start locked too.
    view->setEnabled(old->isEnabled());
    delete old;
    setSizes(widths);
    // The first update comes after the widths are restored, so the view already has its final
    // size.
    view->OnInitialUpdate();
    m_replacing = -1;
    return view;
}

intptr_t MOT_SPLITTER::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message != motion_msg_playing)
        return 0;
    // Whatever keeps the panes enabled, their sizes stay while anything plays.
    m_playing = wparam != 0;
    // Handle 0 is hidden in a QSplitter, so the five panes have their movable handles at 1 to 4.
    for (int handle = 1; handle < count(); ++handle)
        if (QSplitterHandle* bar = this->handle(handle))
            bar->setEnabled(!m_playing);
    // With wparam 1 and lparam 1 the handles above are fixed while the panes stay usable; with
    // lparam 0 the panes are disabled too.
    const bool enabled = !frame_locked_by_playing(wparam != 0, lparam != 0);
    for (const QPointer<DOC_VIEW>& pane : m_panes)
        if (pane)
            pane->setEnabled(enabled);
    return 0;
}

// ---- MOT_CHILD_FRM ----

MOT_CHILD_FRM::MOT_CHILD_FRM(QWidget* parent) : CHILD_FRAME(parent)
{
    setObjectName(QStringLiteral("MOT_CHILD_FRM"));
    // Each window starts with X position in its graph pane.
    MOTION_CHANNEL_TABLE::Release();
    // The new table has to stand before CreateClient, which reads its current channel to choose
    // the graph view.
    MOTION_CHANNEL_TABLE::Instance();
    motion_notifier().Subscribe(motion_msg_playing, this);

    // The hooks in force are copied, two of them are replaced and the rest stay. The untouched
    // copy is kept for the destructor to put back.
    MOTION_DOC_HOOKS hooks = motion_doc_hooks();
    m_previous_hooks = std::make_unique<MOTION_DOC_HOOKS>(hooks);
    // The hook is stored outside the window and may be called after it is gone; the guarded
    // pointer then makes the call do nothing.
    QPointer<MOT_CHILD_FRM> self(this);
    hooks.show_point_value = [self](double, double y) {
        if (self && self->m_value_bar)
            self->m_value_bar->ShowValue(y);
    };
    hooks.choose_append_file = [] { return choose_motion_to_append(); };
    set_motion_doc_hooks(hooks);

    m_main = get_main_frame();
    if (m_main)
        m_main->AddCommandTarget(this, true);
}

MOT_CHILD_FRM::~MOT_CHILD_FRM()
{
    // The main frame may already be gone or be another one when this window closes; the command
    // target is removed only from the frame it was added to.
    if (MAIN_FRAME* main = get_main_frame(); main && main == m_main)
        main->RemoveCommandTarget(this);
    if (m_previous_hooks)
        set_motion_doc_hooks(*m_previous_hooks);
    // The panes are child widgets and go down after this body, so they must not count on the table
    // in their destructors; MOT_PARAM_VIEW asks Exists() for that reason.
    MOTION_CHANNEL_TABLE::Release();
}

DOC_VIEW* MOT_CHILD_FRM::CreateClient(DIVUD_DOC* document)
{
    auto* body = new MOT_FRAME_BODY(*this);
    body->setObjectName(QStringLiteral("motion_window_body"));
    body->AttachDocument(document);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The four bars along the top, each as wide as its buttons: the action and point bars
    // on one line, the rate and value bars on the next.
    auto* band = new QWidget(body);
    band->setObjectName(QStringLiteral("motion_bars"));
    auto* lines = new QVBoxLayout(band);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // One runner serves the action, point and rate bars, so their buttons take the same path
    // through RunCommand and end with a button refresh.
    const auto run = [this](int id) { RunCommand(id); };
    m_action_bar = make_motion_action_toolbar(run, band);
    m_point_bar = make_motion_point_toolbar(run, band);
    m_rate_bar = new MOT_RATE_TOOLBAR(band);
    m_rate_bar->SetCommandRunner(run);
    m_value_bar = new MOT_VALUE_TOOLBAR(band);
    // A value entered in the bar goes to the graph pane; the other way round, the show_point_value
    // hook brings a point's value to the bar.
    m_value_bar->SetValueSink([this](double value) { SetGraphPointValue(value); });
    const std::initializer_list<std::initializer_list<QToolBar*>> rows = {
        {m_action_bar, m_point_bar}, {m_rate_bar, m_value_bar}};
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        for (QToolBar* bar : row) {
            // Keeps the layout from squeezing a bar below the width its buttons need; the stretch
            // after the bars takes the spare room.
            bar->setMinimumWidth(bar->sizeHint().width());
            line->addWidget(bar);
        }
        line->addStretch(1);
        lines->addLayout(line);
    }
    layout->addWidget(band);

    m_splitter = new MOT_SPLITTER(body);
    const MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    // The table is asked by its own channel index here, not by the document's channel number.
    if (!m_splitter->CreatePanes(document, table.GetGraphViewClass(table.GetCurrentChannel()))) {
        delete body;
        return nullptr;
    }
    // The stretch factor gives the splitter the height that the bars leave over.
    layout->addWidget(m_splitter, 1);
    return body;
}

MOTION_DOC* MOT_CHILD_FRM::MotionDocument() const
{
    return dynamic_cast<MOTION_DOC*>(Document());
}

DOC_VIEW* MOT_CHILD_FRM::GetGraphPane() const
{
    return m_splitter ? m_splitter->Pane(MOT_SPLITTER::pane_graph) : nullptr;
}

// Makes a table channel current and exchanges the graph pane for the view class that channel
// needs. Choosing the current channel again returns early, so its pane is not rebuilt.
void MOT_CHILD_FRM::SelectChannel(int index)
{
    MOTION_CHANNEL_TABLE& table = MOTION_CHANNEL_TABLE::Instance();
    if (index == table.GetCurrentChannel() || !m_splitter)
        return;
    // The document gets its channel number before the pane is replaced, because ReplaceView runs
    // the new view's first update and that must find the new channel. The table's own index moves
    // last.
    MOTION_DOC* document = MotionDocument();
    if (document)
        document->SetCurrentChannel(table.GetParamNumber(index), nullptr, false);
    m_splitter->ReplaceView(MOT_SPLITTER::pane_graph, table.GetGraphViewClass(index), document);
    table.SetCurrentChannel(index);
}

void MOT_CHILD_FRM::SetGraphPointValue(double value)
{
    // A graph pane without the MOTION_GRAPH_PANE interface, such as a blank one, ignores the
    // value.
    if (auto* graph = dynamic_cast<MOTION_GRAPH_PANE*>(GetGraphPane()))
        graph->SetPointValue(value);
}

void MOT_CHILD_FRM::SetValueRange(int lower, int upper, double step)
{
    if (m_value_bar)
        m_value_bar->SetRange(lower, upper, step);
}

bool MOT_CHILD_FRM::OfferToPanes(int id)
{
    if (!m_splitter)
        return false;
    // The pane with the focus first, then every pane in order.
    QWidget* focus = QApplication::focusWidget();
    // The focused pane goes first, since several panes may understand the same command. If it
    // declines, it is asked again in the second pass, so OnPaneCommand should change nothing when
    // it returns false.
    for (int pane = 0; pane < MOT_SPLITTER::pane_count; ++pane) {
        DOC_VIEW* view = m_splitter->Pane(pane);
        auto* commands = dynamic_cast<MOTION_PANE_COMMANDS*>(view);
        if (commands && view->isAncestorOf(focus) && commands->OnPaneCommand(id))
            return true;
    }
    for (int pane = 0; pane < MOT_SPLITTER::pane_count; ++pane)
        if (auto* commands = dynamic_cast<MOTION_PANE_COMMANDS*>(m_splitter->Pane(pane)))
            if (commands->OnPaneCommand(id))
                return true;
    return false;
}

// Carries out a command from a bar, the menu or a key. Document commands do nothing without a
// motion document, and the buttons are refreshed whichever case ran.
void MOT_CHILD_FRM::RunCommand(int id)
{
    MOTION_DOC* document = MotionDocument();
    switch (id) {
    case id_motion_append:
        if (document)
            document->OnAppendToMotion();
        break;
    case id_motion_clear:
        if (document)
            document->OnClearMotion();
        break;
    case id_motion_insert:
        if (document)
            document->OnInsertAction();
        break;
    case id_motion_delete:
        // A motion keeps at least one object: with two the delete goes ahead, with one it does
        // nothing. UpdateButtons and OnUpdateCommand use the same limit.
        if (document && document->GetObjectCount() >= 2)
            document->OnDeleteAction();
        break;
    case id_motion_stop: OnStop(); break;
    case id_motion_pause: OnPause(); break;
    case id_motion_play: OnPlay(); break;
    case id_motion_scrub:
        motion_notifier().Notify(this, motion_msg_scrub, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
        // The button shows what the effect view made of it once the message is delivered.
        QMetaObject::invokeMethod(this, [this] { UpdateButtons(); }, Qt::QueuedConnection);
        break;
    case id_motion_gpi:
        // The flag of the motion: no command, no undo step.
        if (document) {
            // Zero becomes 1 and anything else becomes 0. The document is marked as modified by
            // hand because no command records the change.
            document->SetWaitForGpi(document->GetWaitForGpi() ? 0 : 1);
            document->SetModified(true);
        }
        break;
    case id_motion_pgm_over_prv:
    case id_motion_prv_over_pgm:
        if (document) {
            // 0 puts program over preview and 1 preview over program; the message tells the
            // listeners after the document holds the new order.
            document->SetCompositeOrder(id == id_motion_pgm_over_prv ? 0 : 1);
            motion_notifier().Notify(this, motion_msg_composite_order, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
        }
        break;
    // The point bar's commands end up here, as their meaning belongs to the panes.
    default: OfferToPanes(id); break;
    }
    UpdateButtons();
}

void MOT_CHILD_FRM::OnPlay()
{
    // Only a rate above nothing plays: the rate bar tells what it shows.
    MOTION_RATE_QUERY query;
    // The query lives on the stack, so the message is sent and not posted: the answer is in before
    // the next line, and no listener gets the pointer after this method has returned.
    motion_notifier().Notify(this, motion_msg_ask_rate, 0, reinterpret_cast<intptr_t>(&query),
                             NOTIFY_CHANNEL::mode_send, nullptr);
    // No answer, or a rate of 0, leaves playback as it is.
    if (query.answered && query.rate > 0.0)
        motion_notifier().Notify(this, motion_msg_play, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

void MOT_CHILD_FRM::OnStop()
{
    // The message is posted, so the refresh at the end of RunCommand still sees the old state; the
    // buttons are set again when the playing message arrives.
    motion_notifier().Notify(this, motion_msg_stop, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

void MOT_CHILD_FRM::OnPause()
{
    motion_notifier().Notify(this, motion_msg_pause, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

// Works out the state of the buttons afresh from the playing flags, the document, the panes and
// the effect, so it can be called after whatever change.
void MOT_CHILD_FRM::UpdateButtons()
{
    const bool locked = frame_locked_by_playing(m_playing, m_keep_enabled);
    MOTION_DOC* document = MotionDocument();
    if (locked) {
        set_motion_bar_enabled(m_action_bar, false);
        set_motion_bar_enabled(m_point_bar, false);
    } else {
        // The whole action bar is enabled first, and delete is then narrowed to motions with two
        // or more objects.
        set_motion_bar_enabled(m_action_bar, true);
        if (QAction* remove = toolbar_action(*m_action_bar, id_motion_delete))
            remove->setEnabled(document && document->GetObjectCount() >= 2);
        for (QAction* action : m_point_bar->actions()) {
            if (action->isSeparator())
                continue;
            bool enabled = false;
            bool checked = false;
            bool handled = false;
            // Panes are asked in order until one handles the command, and its answer alone decides
            // the button.
            for (int pane = 0; pane < MOT_SPLITTER::pane_count && !handled; ++pane)
                if (auto* commands = dynamic_cast<MOTION_PANE_COMMANDS*>(m_splitter->Pane(pane)))
                    handled = commands->OnUpdatePaneCommand(action->data().toInt(), enabled, checked);
            // A command nobody handles is disabled.
            action->setEnabled(handled && enabled);
            action->setChecked(handled && checked);
        }
    }
    if (!m_rate_bar)
        return;
    EFFECT_DOC* effect = get_effect_doc(false);
    const bool paused = effect && effect->IsPaused();
    // Playing with m_keep_enabled set does not count as playback this window controls, so stop
    // stays disabled then.
    if (QAction* stop = m_rate_bar->Button(id_motion_stop))
        stop->setEnabled(effect && m_playing && !m_keep_enabled);
    if (QAction* pause = m_rate_bar->Button(id_motion_pause))
        pause->setEnabled(paused);
    m_rate_bar->SetPauseImage(paused);
    // Play looks pressed while the window is locked and the effect runs on; pausing releases the
    // button though the lock remains.
    m_rate_bar->SetPlayPressed(locked && !paused);
    for (int id : {id_motion_scrub, id_motion_gpi, id_motion_pgm_over_prv, id_motion_prv_over_pgm})
        if (QAction* action = m_rate_bar->Button(id))
            action->setEnabled(!locked);
    // Scrubbing is the effect's stepping; with no effect the button is left as it is.
    if (const EFFECT* stepping = effect ? effect->GetEffect() : nullptr)
        if (QAction* scrub = m_rate_bar->Button(id_motion_scrub))
            scrub->setChecked(stepping->IsStepping());
    if (document) {
        if (QAction* gpi = m_rate_bar->Button(id_motion_gpi))
            gpi->setChecked(document->GetWaitForGpi() != 0);
        // One value drives both order buttons, so exactly one of the two is checked. Without a
        // document they keep their last state.
        const bool preview_over = document->GetPreviewOverProgram() != 0;
        if (QAction* order = m_rate_bar->Button(id_motion_pgm_over_prv))
            order->setChecked(!preview_over);
        if (QAction* order = m_rate_bar->Button(id_motion_prv_over_pgm))
            order->setChecked(preview_over);
    }
}

intptr_t MOT_CHILD_FRM::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == motion_msg_playing) {
        // Both flags are kept because UpdateButtons and OnUpdateCommand need them long after the
        // message.
        m_playing = wparam != 0;
        m_keep_enabled = lparam != 0;
        UpdateButtons();
    }
    return 0;
}

bool MOT_CHILD_FRM::IsActiveWindow() const
{
    return active_child_frame() == this;
}

namespace
{
enum MOTION_FRAME_EDIT_ID : int { motion_frame_edit_copy = 57634, motion_frame_edit_cut = 57635, motion_frame_edit_paste = 57637 };

bool is_motion_frame_edit(int id)
{
    return id == motion_frame_edit_copy || id == motion_frame_edit_cut || id == motion_frame_edit_paste;
}

bool clipboard_has_motion_block(const char16_t* format_name)
{
    // An empty block counts the same as a missing one, so paste is not offered for it.
    return !motion_clip_block_on_clipboard(QString::fromUtf16(format_name)).isEmpty();
}
} // namespace

// Runs copy, cut or paste on whatever holds the focus inside this window. False means that nothing
// here took the command.
bool MOT_CHILD_FRM::RunEditCommand(int id)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return false;
    // A line edit comes before the panes, because it may sit inside one and its text is then what
    // the user means.
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        if (id == motion_frame_edit_copy)
            edit->copy();
        else if (id == motion_frame_edit_cut)
            edit->cut();
        else
            edit->paste();
        return true;
    }
    for (int pane = 0; pane < MOT_SPLITTER::pane_count; ++pane) {
        DOC_VIEW* view = m_splitter ? m_splitter->Pane(pane) : nullptr;
        // isAncestorOf does not count the widget itself, so a pane that holds the focus directly
        // needs its own test.
        if (!view || (view != focus && !view->isAncestorOf(focus)))
            continue;
        if (auto* list = qobject_cast<MOT_SELECT_LISTVIEW*>(view)) {
            if (id == motion_frame_edit_paste) {
                list->PasteObject();
            } else {
                // The object is copied before the delete takes it away. The delete goes through
                // RunCommand and its limit, so cutting from a motion with a single object only
                // copies it.
                list->CopyObject();
                if (id == motion_frame_edit_cut)
                    RunCommand(id_motion_delete);
            }
            return true;
        }
        if (auto* timing = qobject_cast<MOT_TIMING_VIEW*>(view)) {
            // The timing record is copied and pasted, never cut.
            if (id == motion_frame_edit_copy)
                timing->CopyTiming();
            else if (id == motion_frame_edit_paste)
                timing->PasteTiming();
            return id != motion_frame_edit_cut;
        }
        auto* commands = dynamic_cast<MOTION_PANE_COMMANDS*>(view);
        return commands && commands->OnPaneCommand(id);
    }
    return false;
}

// Decides whether copy, cut and paste are offered, walking the same focus order as RunEditCommand;
// a change to one usually needs the same change in the other.
bool MOT_CHILD_FRM::UpdateEditCommand(COMMAND_UI& ui)
{
    const int id = ui.id;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        // Copying needs selected text, cutting also a field that can be edited, and pasting an
        // editable field with text on the clipboard.
        if (id == motion_frame_edit_copy)
            ui.Enable(edit->hasSelectedText());
        else if (id == motion_frame_edit_cut)
            ui.Enable(edit->hasSelectedText() && !edit->isReadOnly());
        else
            ui.Enable(!edit->isReadOnly() && clip && clip->hasText());
        return true;
    }
    const MOTION_DOC* document = MotionDocument();
    for (int pane = 0; pane < MOT_SPLITTER::pane_count; ++pane) {
        DOC_VIEW* view = m_splitter ? m_splitter->Pane(pane) : nullptr;
        if (!view || (view != focus && !view->isAncestorOf(focus)))
            continue;
        if (qobject_cast<MOT_SELECT_LISTVIEW*>(view)) {
            if (id == motion_frame_edit_paste)
                ui.Enable(document && clipboard_has_motion_block(motion_object_format_name));
            else
                ui.Enable(document && document->GetCurrentObject());
            return true;
        }
        if (qobject_cast<MOT_TIMING_VIEW*>(view)) {
            // Returning false matches RunEditCommand, which does not handle cut for the timing
            // pane either.
            if (id == motion_frame_edit_cut)
                return false;
            if (id == motion_frame_edit_paste)
                ui.Enable(document && clipboard_has_motion_block(motion_timing_format_name));
            else
                ui.Enable(document && document->GetTiming());
            return true;
        }
        auto* commands = dynamic_cast<MOTION_PANE_COMMANDS*>(view);
        bool enabled = false;
        bool checked = false;
        // False from the pane means it does not know the command, which differs from knowing it
        // and reporting it disabled.
        if (!commands || !commands->OnUpdatePaneCommand(id, enabled, checked))
            return false;
        ui.Enable(enabled);
        return true;
    }
    return false;
}

bool MOT_CHILD_FRM::OnCommand(int id)
{
    // The frame stays a command target while another window is active, so it has to turn such
    // commands down itself.
    if (!IsActiveWindow())
        return false;
    if (is_motion_frame_edit(id))
        return RunEditCommand(id);
    if (!is_motion_menu_command(id))
        return false;
    RunCommand(id);
    return true;
}

bool MOT_CHILD_FRM::OnUpdateCommand(COMMAND_UI& ui)
{
    const int id = ui.id;
    if (!IsActiveWindow())
        return false;
    if (is_motion_frame_edit(id))
        return UpdateEditCommand(ui);
    if (!is_motion_menu_command(id))
        return false;
    const MOTION_DOC* document = MotionDocument();
    // With one object, append, clear and insert are enabled but delete is not; while playing locks
    // the window, the four are disabled.
    ui.Enable(document && !frame_locked_by_playing(m_playing, m_keep_enabled) &&
              (id != id_motion_delete || document->GetObjectCount() >= 2));
    return true;
}

// Handles the playback keys and returns true when one was used, which tells both callers to stop
// passing the event on.
bool MOT_CHILD_FRM::HandleKey(QKeyEvent& event)
{
    const int vk = virtual_key_of(event);
    const bool alt = event.modifiers() & Qt::AltModifier;
    // With Alt held, the stop key is left to others, while the play key below works with or
    // without Alt.
    if (vk == vk_dedicated_stop && !alt) {
        OnStop();
        return true;
    }
    if (vk == vk_dedicated_play) {
        OnPlay();
        return true;
    }
    if (alt && event.key() == Qt::Key_Pause) {
        OnPause();
        return true;
    }
    // The mask demands Ctrl and Shift without Alt: Ctrl+Shift+P plays, Ctrl+Shift+Alt+P does not.
    // Modifiers outside the mask are ignored.
    if (event.key() == Qt::Key_P &&
        (event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
            (Qt::ControlModifier | Qt::ShiftModifier)) {
        OnPlay();
        return true;
    }
    return false;
}

bool MOT_CHILD_FRM::eventFilter(QObject* watched, QEvent* event)
{
    // A filter sees the key before the watched object does, and returning true keeps it from
    // getting there.
    if (event->type() == QEvent::KeyPress && HandleKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return CHILD_FRAME::eventFilter(watched, event);
}

MOT_CHILD_FRM* motion_window()
{
    // The frames come topmost first, so with several motion windows open the uppermost is
    // returned; with none the result is null.
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        if (auto* motion = qobject_cast<MOT_CHILD_FRM*>(frame))
            return motion;
    return nullptr;
}

void register_mot_child_frm()
{
    // The class name is the key under which the frame is made; the window is created without a
    // parent.
    register_frame_class(QStringLiteral("MOT_CHILD_FRM"), []() -> CHILD_FRAME* { return new MOT_CHILD_FRM; });
}
