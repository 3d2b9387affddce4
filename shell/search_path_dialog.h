// SEARCH_PATH_DIALOG: the program's folder picker. The file dialog run so that the operator
// chooses a folder and a file type rather than a file, optionally asking that the folder
// join the search path of its kind of file.
#pragma once

#include "shell/file_dialog.h"

class SEARCH_PATH_DIALOG : public FILE_DIALOG {
    Q_OBJECT
public:
    // show_add_box: offer "Add directory to Search Path".
    explicit SEARCH_PATH_DIALOG(bool show_add_box, QWidget* parent = nullptr);
    ~SEARCH_PATH_DIALOG() override;

    // The file type to start with (a pattern such as "*.sty"), and after OK the one chosen.
    void SetFilterPattern(const QString& pattern);
    QString GetFilterPattern() const { return m_filter_pattern; }
    // The file types offered instead of the template's own (the file browser offers the
    // picture types); empty: the template's.
    void SetFileTypes(const std::vector<FILE_FILTER>& types) { m_file_types = types; }
    // 1-based; a negative index looks the set pattern up.
    void SetPickerFilterIndex(int index) { m_picker_filter_index = index; }
    int GetPickerFilterIndex() const { return m_picker_filter_index; }
    // Runs for a template's kind: in its folder, with its file types. select: the title
    // "Select Directory", else "Change Directory". QDialog::Accepted when a folder was chosen.
    int DoModalForTemplate(const DOC_TEMPLATE* doc_template, bool select);
    // The state of the search-path box (1 until the operator changes it).
    int AddState() const { return m_add_state; }

    // OK takes the folder shown; no file name is checked.
    void OnOk() override;

protected:
    void OnInitDialog() override;

private:
    bool m_show_add_box;
    int m_add_state = 1;
    QString m_filter_pattern;
    int m_picker_filter_index = 0;
    std::vector<FILE_FILTER> m_file_types;
};
