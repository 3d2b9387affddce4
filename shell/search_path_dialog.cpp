/*
 * Runs the file dialog as a folder chooser. DoModalForTemplate prepares the title, folder, file
 * types and starting type before the modal loop, OnInitDialog then adapts the controls, and OnOk
 * builds the path from the folder shown. The chosen type is kept as both an index and a pattern,
 * so a later run of the same object starts from it.
 */
#include "shell/search_path_dialog.h"

#include "platform/control_table.h"
#include "shell/doc_template.h"
#include "shell/file_dialog_controls.h"
#include "shell/read_into_window.h"

#include <QCheckBox>

SEARCH_PATH_DIALOG::SEARCH_PATH_DIALOG(bool show_add_box, QWidget* parent)
    : FILE_DIALOG(true, 0, false, parent, 1292), m_show_add_box(show_add_box)
{
    // The box's state is copied out at every toggle, so AddState answers without asking the
    // control.
    if (auto* box = qobject_cast<QCheckBox*>(dlg_item(this, id_add_to_search_path)))
        connect(box, &QCheckBox::toggled, this, [this](bool on) { m_add_state = on ? 1 : 0; });
}

SEARCH_PATH_DIALOG::~SEARCH_PATH_DIALOG() = default;

void SEARCH_PATH_DIALOG::SetFilterPattern(const QString& pattern)
{
    m_filter_pattern = pattern;
    // A negative index makes the next run look the pattern up; without it the index of an earlier
    // run would win.
    m_picker_filter_index = -1;
}

int SEARCH_PATH_DIALOG::DoModalForTemplate(const DOC_TEMPLATE* doc_template, bool select)
{
    setWindowTitle(select ? QStringLiteral("Select Directory") : QStringLiteral("Change Directory"));
    if (doc_template && !doc_template->GetFolder().isEmpty())
        SetInitialFolder(doc_template->GetFolder());
    QString default_ext;
    BuildFilter(doc_template, default_ext, QString());
    if (!m_file_types.empty())
        m_filters = m_file_types;
    int index = m_picker_filter_index;
    // Indexes count from 1. With -1 and a pattern equal to that of the third filter the result is
    // 3; with no match, or with 0, it is 1.
    if (index < 0 || index == 0) {
        index = 1;
        if (m_picker_filter_index < 0 && !m_filter_pattern.isEmpty())
            for (size_t i = 0; i < m_filters.size(); ++i)
                if (m_filters[i].patterns == m_filter_pattern) {
                    index = int(i) + 1;
                    break;
                }
    }
    m_picker_filter_index = index;
    m_filter_index = index;
    const int result = DoModal();
    if (result == QDialog::Accepted) {
        m_picker_filter_index = m_filter_index;
        // The index is checked against the list before it is used, so an index outside it leaves
        // the earlier pattern in place.
        if (m_filter_index >= 1 && m_filter_index <= int(m_filters.size()))
            m_filter_pattern = m_filters[m_filter_index - 1].patterns;
    }
    return result;
}

void SEARCH_PATH_DIALOG::OnInitDialog()
{
    FILE_DIALOG::OnInitDialog();
    HideCommentAndInfo();
    if (FILE_EDIT* box = NameBox()) {
        box->hide();
        KEYPAD_LINE* keypad = get_keypad_line();
        const QString entry = keypad ? keypad->GetEntry(-1, false) : QString();
        // OnOk appends this text to the folder: with /srv/art shown and no keypad entry the path
        // becomes /srv/art/---, so the folder is the part before the last slash.
        box->setText(entry.isEmpty() ? QStringLiteral("---") : entry);
    }
    if (auto* add = qobject_cast<QCheckBox*>(dlg_item(this, id_add_to_search_path))) {
        add->setVisible(m_show_add_box);
        if (m_show_add_box) {
            // Signals are held back so that showing the stored state is not taken for a toggle by
            // the operator.
            const QSignalBlocker quiet(add);
            add->setChecked(m_add_state != 0);
        }
    }
    if (FILE_DIR_BOX* dirs = DirList())
        dirs->setFocus();
}

void SEARCH_PATH_DIALOG::OnOk()
{
    // The folder shown is the answer (the name box only carries the keypad entry).
    FILE_EDIT* box = NameBox();
    m_path = m_folder + u'/' + (box ? box->text() : QString());
    m_paths = QStringList{m_path};
    accept();
}
