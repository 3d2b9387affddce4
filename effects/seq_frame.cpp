#include "effects/seq_frame.h"
#include "core/choice.h"

#include "klang/preference.h"
#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame_commands.h"
#include "effects/seq_view.h"
#include "klang/execute.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "video/tv_platform.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <algorithm>
#include <utility>

namespace
{
const char* const control_id_property = "control_id";
const char* const caption_property = "column_caption";
SCREEN_SIZE_SOURCE g_screen_size = nullptr;

bool sequence_playing()
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    return sequence && sequence->IsPlaying();
}

// The transport: RUN plays from the cursor, PAWS pauses or resumes, STOP cancels.
void run_transport(int id)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    if (!sequence)
        return;
    switch (id) {
    case sequence_run_id: call_sequence_play(EXEC_RUN, 0, 1); break;
    case sequence_pause_id:
        if (sequence->IsPaused())
            call_sequence_resume(EXEC_RUN);
        else
            sequence->Pause();
        break;
    case sequence_stop_id: call_sequence_cancel(EXEC_RUN); break;
    default: break;
    }
}
// The frame's part along each edge that a corner takes.
constexpr int corner_reach = 16;
} // namespace

int frame_border_hit(const QSize& window, const QPoint& point, int border, int corner)
{
    const int x = point.x();
    const int y = point.y();
    if (x < 0 || y < 0 || x >= window.width() || y >= window.height() || border <= 0)
        return hit_inside;
    const bool left = x < border;
    const bool right = x >= window.width() - border;
    const bool top = y < border;
    const bool bottom = y >= window.height() - border;
    if (!left && !right && !top && !bottom)
        return hit_inside;
    const int reach = std::max(border, corner);
    const bool near_left = x < reach;
    const bool near_right = x >= window.width() - reach;
    const bool near_top = y < reach;
    const bool near_bottom = y >= window.height() - reach;
    if ((top || left) && near_top && near_left)
        return hit_top_left;
    if ((top || right) && near_top && near_right)
        return hit_top_right;
    if ((bottom || left) && near_bottom && near_left)
        return hit_bottom_left;
    if ((bottom || right) && near_bottom && near_right)
        return hit_bottom_right;
    if (left)
        return hit_left;
    if (right)
        return hit_right;
    return top ? hit_top : hit_bottom;
}

bool is_narrow_screen(const QSize& screen)
{
    return screen.width() == 1024 && screen.height() == 768;
}

SCREEN_SIZE_SOURCE set_sequence_screen_size_source(SCREEN_SIZE_SOURCE source)
{
    return std::exchange(g_screen_size, source);
}

bool is_live_sequence_control(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        const int id = widget->property(control_id_property).toInt();
        if (id == sequence_stop_id || id == sequence_pause_id || id == sequence_run_id)
            return true;
    }
    return false;
}

SEQ_TITLE_BAR::SEQ_TITLE_BAR(bool channel_column, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    QStringList captions = {QStringLiteral("Event"), QStringLiteral("&Control"), QStringLiteral("&Time")};
    if (channel_column)
        captions << QStringLiteral("Channel");
    captions << QStringLiteral("&Effect") << QStringLiteral("&Layers") << QStringLiteral("File &Name")
             << QStringLiteral("&Rate") << QStringLiteral("&Units") << QStringLiteral("&In Time")
             << QStringLiteral("&Out Time");
    // Each caption is as wide as the words its column shows, so the list's cells are.
    const std::pair<const char16_t*, const char16_t*> widths[] = {
        {u"Event", u"0000"},      {u"&Control", u"pause"},  {u"&Time", u"00.00"},     {u"Channel", u"same"},
        {u"&Effect", u"dissolve"}, {u"&Layers", u"layers"}, {u"&Rate", u"00.00"},     {u"&Units", u"pages/sec"},
        {u"&In Time", u"00:00:00:00"}, {u"&Out Time", u"00:00:00:00"}, {u"File &Name", u"a graphic name.kvo"},
    };
    // The headings name columns: the marked letter is drawn underlined, never as an
    // ampersand, whether or not the bar has a list to lead to.
    for (const QString& caption : captions) {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::RichText);
        const qsizetype marked = caption.indexOf(u'&');
        label->setText(marked < 0 ? caption.toHtmlEscaped()
                                  : caption.left(marked).toHtmlEscaped() + QStringLiteral("<u>") +
                                        caption.mid(marked + 1, 1).toHtmlEscaped() + QStringLiteral("</u>") +
                                        caption.mid(marked + 2).toHtmlEscaped());
        label->setProperty(caption_property, true);
        for (const auto& [name, sample] : widths)
            if (caption == QString::fromUtf16(name))
                label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromUtf16(sample)) + 8);
        // The units column holds the longest of the units' words whole ("lines/frame"), in
        // the bold of the event under the cursor too.
        if (caption == QStringLiteral("&Units"))
            for (const CHOICE_TABLE_ENTRY* row = rate_unit_choices;; ++row) {
                QFont bold = label->font();
                bold.setBold(true);
                const int width = QFontMetrics(bold).horizontalAdvance(QString::fromUtf16(row->keyword)) + 8;
                label->setMinimumWidth(std::max(label->minimumWidth(), width));
                if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
                    break;
            }
        // The file name takes the room the other columns leave.
        row->addWidget(label, caption == QStringLiteral("File &Name") ? 1 : 0);
        m_captions.push_back(label);
    }
    const std::pair<int, const char*> buttons[] = {{1751, "&Options..."}, {33264, "&Browse..."},
                                                   {sequence_stop_id, "STOP"}, {sequence_pause_id, "PAWS"},
                                                   {sequence_run_id, "RUN"}};
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setProperty(control_id_property, id);
        button->setFocusPolicy(Qt::NoFocus);
        // The file name's column takes the room the window has beyond them.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button);
        if (id == sequence_stop_id || id == sequence_pause_id || id == sequence_run_id)
            connect(button, &QPushButton::clicked, this, [id = id] { run_transport(id); });
        else if (id == sequence_browse_id)
            // The graphics browser opens on the sequence: a graphic picked there fills the
            // event under the cursor, not the preview. Its window comes up (and stays up
            // when shown already) before it is given the sequence, which showing it would
            // not change.
            connect(button, &QPushButton::clicked, this, [] {
                SEQ_DOC* sequence = get_seq_doc(false);
                if (!sequence)
                    return;
                call_view_show(EXEC_RUN, kind_browser, 0, layout_channel_any, false, true);
                sequence->ShowInBrowser(DIVUD_DOC::kind_graphic, browse_graphics);
            });
        else
            button->setEnabled(false);
    }
    // The restricted product has no playback options.
    const PREFERENCE* preferences = current_preferences();
    if (preferences && preferences->IsRestricted())
        if (QPushButton* options = Button(sequence_options_id))
            options->hide();
}

std::vector<std::pair<int, int>> SEQ_TITLE_BAR::CaptionSpans() const
{
    std::vector<std::pair<int, int>> spans;
    for (const QLabel* label : m_captions)
        if (label)
            spans.emplace_back(label->x(), label->width());
    return spans;
}

void SEQ_TITLE_BAR::SetCaptionBuddy(QWidget* list)
{
    for (QLabel* label : m_captions)
        if (label)
            label->setBuddy(list);
}

void SEQ_TITLE_BAR::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout has placed the captions by now: the list's columns follow them.
    emit CaptionsPlaced();
}

QPushButton* SEQ_TITLE_BAR::Button(int id) const
{
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->property(control_id_property).toInt() == id)
            return button;
    return nullptr;
}

SEQ_FRAME::SEQ_FRAME(QWidget* parent) : CHILD_FRAME(parent), m_commands(make_sequence_commands(this))
{
    TV_PLATFORM* platform = get_platform();
    m_bar = new SEQ_TITLE_BAR(platform && platform->GetSecondOutputChannel() != nullptr, this);
    // The keys of the window's own menu items reach them only while it is worked in.
    const std::pair<QKeySequence, int> keys[] = {{QKeySequence(Qt::Key_Delete), id_sequence_delete_marked},
                                                 {QKeySequence(QStringLiteral("Ctrl+A")), id_sequence_select_all}};
    for (const auto& [key, command] : keys) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [command = command] {
            if (MAIN_FRAME* main = get_main_frame())
                main->RunCommand(command);
        });
    }
}

SEQ_FRAME::~SEQ_FRAME() = default;

bool SEQ_FRAME::IsLiveControlAt(const QPoint& global) const
{
    if (!m_bar)
        return false;
    return is_live_sequence_control(m_bar->childAt(m_bar->mapFromGlobal(global)));
}

void SEQ_FRAME::ShowPlayCursor(bool playing)
{
    if (!playing) {
        unsetCursor();
        return;
    }
    setCursor(Qt::ForbiddenCursor);
    if (m_bar)
        for (const int id : {sequence_stop_id, sequence_pause_id, sequence_run_id})
            if (QPushButton* button = m_bar->Button(id))
                button->setCursor(Qt::ArrowCursor);
}

void SEQ_FRAME::LockForPlay(bool playing)
{
    ShowPlayCursor(playing);
    if (auto* list = qobject_cast<SEQ_VIEW*>(widget()))
        list->SetLocked(playing);
    // The window's menu (move, size, minimise, close) is out of reach while it plays.
    if (QMenu* menu = systemMenu())
        menu->setEnabled(!playing);
}

int SEQ_FRAME::BorderHit(const QPoint& point) const
{
    const int border = std::max(1, style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this));
    return frame_border_hit(size(), point, border, corner_reach);
}

bool SEQ_FRAME::OnNarrowScreen() const
{
    if (g_screen_size)
        return is_narrow_screen(g_screen_size(this));
    const QScreen* shown_on = screen();
    return shown_on && is_narrow_screen(shown_on->size());
}

bool SEQ_FRAME::IgnoresPress(const QPoint& local, const QPoint& global) const
{
    if (sequence_playing())
        return !IsLiveControlAt(global);
    if (OnNarrowScreen()) {
        const int hit = BorderHit(local);
        return hit == hit_left || hit == hit_right;
    }
    return false;
}

bool SEQ_FRAME::QueryClose()
{
    if (sequence_playing())
        return false;
    return CHILD_FRAME::QueryClose();
}

void SEQ_FRAME::PlaceBar(QWidget* view)
{
    if (!m_bar || !view)
        return;
    if (m_bar->parentWidget() != view) {
        m_bar->setParent(view);
        m_bar->show();
        if (auto* list = qobject_cast<SEQ_VIEW*>(view)) {
            m_bar->SetCaptionBuddy(list->Table());
            QPointer<SEQ_TITLE_BAR> bar = m_bar;
            connect(m_bar, &SEQ_TITLE_BAR::CaptionsPlaced, list, [bar, list] {
                if (bar)
                    list->FollowCaptions(bar->CaptionSpans());
            });
        }
    }
    const int height = m_bar->sizeHint().height();
    // The list starts below the bar.
    view->setContentsMargins(0, height, 0, 0);
    m_bar->setGeometry(0, 0, view->width(), height);
    m_bar->raise();
}

bool SEQ_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        PlaceBar(widget());
    return CHILD_FRAME::eventFilter(watched, event);
}

void SEQ_FRAME::mousePressEvent(QMouseEvent* event)
{
    // The caption, its buttons and the borders take no clicks while the sequence plays.
    if (IgnoresPress(event->position().toPoint(), event->globalPosition().toPoint())) {
        // The drag it would start is no drag either: the frame's sizing would work from a
        // press it never saw.
        m_press_ignored = true;
        event->accept();
        return;
    }
    m_press_ignored = false;
    CHILD_FRAME::mousePressEvent(event);
}

void SEQ_FRAME::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_press_ignored) {
        if (event->buttons() == Qt::NoButton)
            m_press_ignored = false;
        event->accept();
        return;
    }
    CHILD_FRAME::mouseReleaseEvent(event);
}

void SEQ_FRAME::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (IgnoresPress(event->position().toPoint(), event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    CHILD_FRAME::mouseDoubleClickEvent(event);
}

void SEQ_FRAME::mouseMoveEvent(QMouseEvent* event)
{
    // While the sequence plays the borders keep the not-allowed cursor.
    if (sequence_playing() || (m_press_ignored && event->buttons() != Qt::NoButton)) {
        event->accept();
        return;
    }
    CHILD_FRAME::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton || !OnNarrowScreen())
        return;
    // The side borders and the corners show the arrow: the width stays as it is.
    switch (BorderHit(event->position().toPoint())) {
    case hit_left:
    case hit_right:
    case hit_top_left:
    case hit_top_right:
    case hit_bottom_left:
    case hit_bottom_right: setCursor(Qt::ArrowCursor); break;
    default: break;
    }
}

void SEQ_FRAME::contextMenuEvent(QContextMenuEvent* event)
{
    // The window's menu on its caption waits until the run is over.
    if (sequence_playing()) {
        event->accept();
        return;
    }
    CHILD_FRAME::contextMenuEvent(event);
}

void register_seq_frame()
{
    register_frame_class(QStringLiteral("SEQ_FRAME"), []() -> CHILD_FRAME* { return new SEQ_FRAME; });
}
