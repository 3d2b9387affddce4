#include "shell/controls/file_list_edit.h"

#include "shell/file_list.h"
#include "platform/private_message.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>

namespace
{
QString last_active_folder()
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(0) : nullptr;
    return doc_template ? doc_template->GetFolder() : QString();
}

// Every name of the folder: "*" is what "*.*" matches on the system the program came from.
std::unique_ptr<FILE_LIST> list_folder(QString folder)
{
    if (folder.isEmpty())
        return std::make_unique<FILE_LIST>();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return std::make_unique<FILE_LIST>(folder + QStringLiteral("*"), QString(), QString(), file_list_default_mask);
}
} // namespace

FILE_LIST_EDIT::FILE_LIST_EDIT(QWidget* parent) : FILE_LIST_EDIT(last_active_folder(), parent)
{
}

FILE_LIST_EDIT::FILE_LIST_EDIT(const QString& folder, QWidget* parent) : FEDIT(parent), m_list(list_folder(folder))
{
}

FILE_LIST_EDIT::~FILE_LIST_EDIT() = default;

int FILE_LIST_EDIT::NameCount() const
{
    return m_list->GetCount();
}

void FILE_LIST_EDIT::Step(int mode)
{
    const int index = m_list->Find(text(), mode);
    if (index != -1)
        m_list->SetCursor(index);
    setText(m_list->CurrentName());
}

int FILE_LIST_EDIT::StepNext()
{
    Step(FILE_LIST::find_after);
    return 1;
}

int FILE_LIST_EDIT::StepPrevious()
{
    Step(FILE_LIST::find_before);
    return 1;
}

bool FILE_LIST_EDIT::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        switch (message->number) {
        case WM_SPIN_STEP_UP: message->result = StepNext(); break;
        case WM_SPIN_STEP_DOWN: message->result = StepPrevious(); break;
        case WM_SPIN_DONE:
            notify_parent(this, EN_KILLFOCUS);
            message->result = 1;
            break;
        default: return FEDIT::event(event);
        }
        message->handled = true;
        return true;
    }
    return FEDIT::event(event);
}

void FILE_LIST_EDIT::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up) {
        StepNext();
        return;
    }
    if (event->key() == Qt::Key_Down) {
        StepPrevious();
        return;
    }
    FEDIT::keyPressEvent(event);
}

void FILE_LIST_EDIT::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (!event->isAutoRepeat())
            notify_parent(this, EN_KILLFOCUS);
        return;
    }
    FEDIT::keyReleaseEvent(event);
}

void DIALOG_ITEM_VISIBILITY::SetVisible(bool show)
{
    m_owner = dlg_item(m_parent, m_id);
    if (!m_owner)
        return;
    if (show)
        Show();
    else
        Hide();
}

void DIALOG_ITEM_VISIBILITY::SetText(const QString& text)
{
    m_owner = dlg_item(m_parent, m_id);
    if (!m_owner)
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(m_owner))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(m_owner))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(m_owner))
        edit->setText(text);
    else
        m_owner->setWindowTitle(text);
}
