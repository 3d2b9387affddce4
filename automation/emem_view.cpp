/*
 * Shows the E-MEM list as plain text, the current item in a line above the registers.
 * OnInitialUpdate hands the document a receiver, and OnNotice turns each notice into a redraw of
 * the part it names. Both redraws read their texts from the document again, so a missed notice is
 * made good by the next one of the same kind.
 */
#include "automation/emem_view.h"

#include "automation/emem_doc.h"

#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QVBoxLayout>

EMEM_VIEW::EMEM_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_current = new QLineEdit(this);
    m_current->setReadOnly(true);
    m_current->setText(QStringLiteral("Current data not set"));
    m_list = new QPlainTextEdit(this);
    m_list->setReadOnly(true);
    layout->addWidget(m_current);
    layout->addWidget(m_list);
    // Both lines only show: the keyboard stays with the window, so the desk's keys (Ctrl+C,
    // Ctrl+N...) reach the desk rather than a read-only edit.
    m_current->setFocusPolicy(Qt::NoFocus);
    m_list->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
}

EMEM_DOC* EMEM_VIEW::GetEmemDocument() const
{
    return dynamic_cast<EMEM_DOC*>(GetDocument());
}

void EMEM_VIEW::OnInitialUpdate()
{
    // The document keeps this receiver, so it can outlast the window. The QPointer turns null when
    // the view is destroyed, and a late notice is dropped.
    if (EMEM_DOC* document = GetEmemDocument())
        document->SetNoticeReceiver([view = QPointer<EMEM_VIEW>(this)](int notice) {
            if (view)
                view->OnNotice(notice);
        });
    // The current line keeps the constructor's text until the first current_changed notice.
    ShowList();
}

void EMEM_VIEW::OnNotice(int notice)
{
    if (notice == EMEM_DOC::list_changed)
        ShowList();
    else if (notice == EMEM_DOC::current_changed)
        ShowCurrent();
}

void EMEM_VIEW::ShowList()
{
    const EMEM_DOC* document = GetEmemDocument();
    if (!document)
        return;
    QStringList lines;
    for (int i = 0; i < document->Count(); ++i) {
        const QString file = document->FileText(i);
        // Key 7 is padded to four columns ("Reg:    7"). Kind and file go in through one arg call,
        // so a "%3" inside a kind text is not replaced by the file.
        lines << QStringLiteral("Reg: %1    Key: %2    File: %3")
                     .arg(document->KeyOf(i), 4)
                     .arg(document->KindText(i), file.isEmpty() ? QStringLiteral("<empty>") : file);
    }
    // An empty list clears the window too.
    m_list->setPlainText(lines.join(u'\n'));
}

void EMEM_VIEW::ShowCurrent()
{
    const EMEM_DOC* document = GetEmemDocument();
    if (!document)
        return;
    const QString file = document->FileText(-1);
    m_current->setText(QStringLiteral("Current Key: ") + document->KindText(-1) + QStringLiteral(";  Current File: ") +
                       (file.isEmpty() ? QStringLiteral("<empty>") : file));
}

QString EMEM_VIEW::CurrentText() const
{
    return m_current->text();
}

QString EMEM_VIEW::ListText() const
{
    return m_list->toPlainText();
}
