/*
 * Runs text searches and replacements from a state that outlives the dialog window. Before a
 * button acts, the controls are copied into that state, and the text command is then run from the
 * state alone, so a search also works with no dialog open. Whether a search succeeded is read back
 * from the document's selection, and the result decides which button Enter presses next. Closing
 * stores the controls and the window position, from which the next dialog is filled and placed.
 */
#include "model/find_replace_dialog.h"

#include "core/errors.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/text_commands.h"
#include "klang/execute.h"
#include "shell/main_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace
{
// Turns null by itself if the dialog is destroyed elsewhere, for instance together with its parent
// window.
QPointer<FIND_REPLACE_DIALOG> g_dialog;
constexpr int32_t select_clear = 29;


// The search the remembered state asks for; found when the match is selected.
bool search_remembered(bool find_only, bool quiet)
{
    const FIND_REPLACE_STATE& state = find_replace_state();
    if (state.find.isEmpty())
        return false;
    // The null replacement makes this a plain search. The direction goes in as 0 for down and 1
    // for up.
    call_text_find(EXEC_RUN, state.find, nullptr, state.match_case, state.whole_word, state.search_down ? 0 : 1, 0,
                   quiet ? 1 : 0);
    KGEN_DOC* document = get_kgen_doc_if_open();
    bool found = false;
    if (document && document->HasSelection()) {
        // The command's own result is not used: a match counts as found when the selected text
        // equals the search text. With match_case off, a search for "Title" accepts a selected
        // "TITLE".
        const QString selected = document->GetSelectedText(nullptr, nullptr, true);
        found = selected.compare(state.find, state.match_case ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    }
    if (!found && quiet) {
        if (document)
            document->RenderWhole();
        graphic_menu_message(find_only ? QStringLiteral("The string \"%1\" was not found.").arg(state.find)
                               : QStringLiteral("Finished searching for %1.").arg(state.find));
    }
    return found;
}
} // namespace

FIND_REPLACE_DIALOG::FIND_REPLACE_DIALOG(bool find_only, QWidget* parent) : QDialog(parent), m_find_only(find_only)
{
    setWindowTitle(find_only ? QStringLiteral("Find") : QStringLiteral("Replace"));
    setAttribute(Qt::WA_DeleteOnClose);
    const FIND_REPLACE_STATE& state = find_replace_state();
    auto* grid = new QGridLayout;
    auto* find_label = new QLabel(QStringLiteral("Fi&nd what:"));
    grid->addWidget(find_label, 0, 0);
    m_find = new QLineEdit(state.find);
    find_label->setBuddy(m_find);
    m_find->setObjectName(QStringLiteral("find_text"));
    grid->addWidget(m_find, 0, 1);
    if (!find_only) {
        auto* replace_label = new QLabel(QStringLiteral("Re&place with:"));
        grid->addWidget(replace_label, 1, 0);
        m_replace = new QLineEdit(state.replace);
        replace_label->setBuddy(m_replace);
        m_replace->setObjectName(QStringLiteral("replace_text"));
        grid->addWidget(m_replace, 1, 1);
    }
    m_whole_word = new QCheckBox(QStringLiteral("Match &whole word only"));
    m_whole_word->setChecked(state.whole_word);
    m_match_case = new QCheckBox(QStringLiteral("Match &case"));
    m_match_case->setChecked(state.match_case);
    grid->addWidget(m_whole_word, 2, 0, 1, 2);
    grid->addWidget(m_match_case, 3, 0, 1, 2);
    // The replace form keeps the direction buttons (what they remember counts) but hidden.
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    // Only the Down button is kept in a member, since Up is simply its opposite.
    auto* up = new QRadioButton(QStringLiteral("&Up"));
    m_down = new QRadioButton(QStringLiteral("&Down"));
    (state.search_down ? m_down : up)->setChecked(true);
    auto* directions = new QHBoxLayout(direction);
    directions->addWidget(up);
    directions->addWidget(m_down);
    if (find_only)
        grid->addWidget(direction, 4, 0, 1, 2);
    else
        direction->hide();

    auto* buttons = new QVBoxLayout;
    m_find_next = new QPushButton(QStringLiteral("&Find Next"));
    buttons->addWidget(m_find_next);
    connect(m_find_next, &QPushButton::clicked, this, [this]() { FindNext(); });
    if (!find_only) {
        m_replace_button = new QPushButton(QStringLiteral("&Replace"));
        m_replace_all = new QPushButton(QStringLiteral("Replace &All"));
        buttons->addWidget(m_replace_button);
        buttons->addWidget(m_replace_all);
        connect(m_replace_button, &QPushButton::clicked, this, [this]() { Replace(); });
        connect(m_replace_all, &QPushButton::clicked, this, [this]() { ReplaceAll(); });
    }
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    // Setting the layout on the dialog makes it the parent of the controls created above without
    // one, so they are deleted with it.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    SetDefault(m_find_next);
}

FIND_REPLACE_DIALOG::~FIND_REPLACE_DIALOG() = default;

void FIND_REPLACE_DIALOG::Remember()
{
    FIND_REPLACE_STATE& state = find_replace_state();
    state.find = m_find->text();
    // The Find form has no replace field; the text remembered from an earlier Replace dialog then
    // stays as it was.
    if (m_replace)
        state.replace = m_replace->text();
    state.match_case = m_match_case->isChecked();
    state.whole_word = m_whole_word->isChecked();
    // The Replace form stores "down" whatever its hidden buttons say, so a Find dialog opened
    // after it starts with Down checked.
    state.search_down = m_down->isChecked() || !m_find_only;
}

void FIND_REPLACE_DIALOG::SetDefault(QPushButton* button)
{
    // In the Find form the two replace buttons are null and are skipped.
    for (QPushButton* each : {m_find_next, m_replace_button, m_replace_all, m_cancel})
        if (each)
            each->setDefault(each == button);
}

// Searches for the state as last remembered and does not read the controls; FindNext calls
// Remember first for that reason. In the Replace form a match makes Replace the default button and
// a miss makes it Cancel.
bool FIND_REPLACE_DIALOG::RunFind(bool quiet)
{
    m_found = search_remembered(m_find_only, quiet);
    if (m_found) {
        SetDefault(m_find_only ? m_find_next : m_replace_button);
    } else {
        SetDefault(m_find_only ? m_find_next : m_cancel);
        m_find->deselect();
    }
    return m_found;
}

void FIND_REPLACE_DIALOG::FindNext()
{
    Remember();
    if (find_replace_state().find.isEmpty())
        return;
    RunFind(true);
}

void FIND_REPLACE_DIALOG::Replace()
{
    Remember();
    const FIND_REPLACE_STATE& state = find_replace_state();
    call_text_find(EXEC_RUN, state.find, &state.replace, state.match_case, state.whole_word, 0, 0, 0);
}

void FIND_REPLACE_DIALOG::ReplaceAll()
{
    Remember();
    const FIND_REPLACE_STATE& state = find_replace_state();
    // Differs from Replace only in the 1 after the direction, which asks for all matches instead
    // of one.
    call_text_find(EXEC_RUN, state.find, &state.replace, state.match_case, state.whole_word, 0, 1, 0);
}

void FIND_REPLACE_DIALOG::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (!ctrl) {
        // Any other key that reaches the dialog without Ctrl drops the found mark; Return and
        // Enter keep it.
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            m_found = false;
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_G: FindNext(); return;
    case Qt::Key_H:
        if (m_find_only)
            QApplication::beep();
        else
            Replace();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void FIND_REPLACE_DIALOG::showEvent(QShowEvent* event)
{
    FIND_REPLACE_STATE& state = find_replace_state();
    // Position 0, 0 stands for "not placed yet". With a frame 1200 wide whose top is at 30 and a
    // dialog 400 wide, x becomes 600 - 200 = 400 and y becomes 34.
    if (state.x == 0 && state.y == 0) {
        // First shown: centred over the main window's width, just below its top.
        const MAIN_FRAME* frame = get_main_frame();
        const int frame_width = frame ? frame->width() : 0;
        state.x = frame_width / 2 - width() / 2;
        state.y = (frame ? frame->geometry().top() : 0) + 4;
        m_found = false;
    }
    move(state.x, state.y);
    QDialog::showEvent(event);
}

void FIND_REPLACE_DIALOG::closeEvent(QCloseEvent* event)
{
    FIND_REPLACE_STATE& state = find_replace_state();
    // Cancel also ends here, so it keeps the edited texts and flags.
    Remember();
    state.x = pos().x();
    state.y = pos().y();
    // The deletion on close comes later, from the event loop. Clearing the pointer now keeps
    // open_find_replace_dialog from raising a dialog that is already closing.
    if (g_dialog == this)
        g_dialog = nullptr;
    QDialog::closeEvent(event);
}

FIND_REPLACE_DIALOG* find_replace_dialog()
{
    return g_dialog.data();
}

FIND_REPLACE_DIALOG* open_find_replace_dialog(bool find_only)
{
    // The open dialog keeps its form, even if find_only asks for the other one.
    if (g_dialog) {
        g_dialog->raise();
        g_dialog->activateWindow();
        return g_dialog;
    }
    // A new search starts from the cursor: the selection goes.
    if (KGEN_DOC* document = get_kgen_doc_if_open(); document && document->HasSelection())
        call_select(EXEC_RUN | EXEC_NO_LEARN, select_clear);
    g_dialog = new FIND_REPLACE_DIALOG(find_only, get_main_frame());
    g_dialog->show();
    return g_dialog;
}

bool find_replace_dialog_run_find(bool quiet)
{
    // Text typed since the last Remember is not part of this search.
    if (g_dialog)
        return g_dialog->RunFind(quiet);
    return search_remembered(true, quiet);
}

void close_find_replace_dialog()
{
    // Closing clears the remembered pointer and would only schedule the deletion: the
    // dialog is taken first and deleted here, with no event loop needed.
    FIND_REPLACE_DIALOG* dialog = g_dialog.data();
    g_dialog = nullptr;
    if (dialog) {
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        // The close event still runs and stores the texts, flags and position before the object
        // goes.
        dialog->close();
        delete dialog;
    }
}
