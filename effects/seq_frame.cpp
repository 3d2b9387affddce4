#include "effects/seq_frame.h"

#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/execute.h"
#include "video/tv_platform.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace
{
const char* const control_id_property = "control_id";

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
} // namespace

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
    for (const QString& caption : captions)
        row->addWidget(new QLabel(caption, this));
    const std::pair<int, const char*> buttons[] = {{1751, "&Options..."}, {33264, "&Browse..."},
                                                   {sequence_stop_id, "STOP"}, {sequence_pause_id, "PAWS"},
                                                   {sequence_run_id, "RUN"}};
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setProperty(control_id_property, id);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        if (id == sequence_stop_id || id == sequence_pause_id || id == sequence_run_id)
            connect(button, &QPushButton::clicked, this, [id = id] { run_transport(id); });
        else
            button->setEnabled(false);
    }
}

QPushButton* SEQ_TITLE_BAR::Button(int id) const
{
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button->property(control_id_property).toInt() == id)
            return button;
    return nullptr;
}

SEQ_FRAME::SEQ_FRAME(QWidget* parent) : CHILD_FRAME(parent)
{
    TV_PLATFORM* platform = get_platform();
    m_bar = new SEQ_TITLE_BAR(platform && platform->GetSecondOutputChannel() != nullptr, this);
}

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

void SEQ_FRAME::PlaceBar(QWidget* view)
{
    if (!m_bar || !view)
        return;
    if (m_bar->parentWidget() != view) {
        m_bar->setParent(view);
        m_bar->show();
    }
    m_bar->setGeometry(0, 0, view->width(), m_bar->sizeHint().height());
}

bool SEQ_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        PlaceBar(widget());
    return CHILD_FRAME::eventFilter(watched, event);
}

void SEQ_FRAME::mousePressEvent(QMouseEvent* event)
{
    // The caption and the borders take no clicks while the sequence plays.
    if (sequence_playing() && !IsLiveControlAt(event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    CHILD_FRAME::mousePressEvent(event);
}

void register_seq_frame()
{
    register_frame_class(QStringLiteral("SEQ_FRAME"), []() -> CHILD_FRAME* { return new SEQ_FRAME; });
}
