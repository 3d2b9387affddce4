// The program's own open and save dialog. FILE_DEL_DLG lists a folder through the file
// types of the document templates and runs for a document kind, remembering the kind's
// folder and chosen type in its template (Delete File uses it with multiple selection).
// FILE_DIALOG adds the name proposals and stepping, the completion of a name typed
// without extension, the comment and the file information of the name shown, and the
// open and save options.
//
// A dialog keeps its own folder: the process's working directory is never read or
// changed. It edits a copy of the settings it touches and writes them only on OK, so
// Cancel leaves everything as it was.
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

class DIVUD_DOC;
class DOC_TEMPLATE;
class FILE_DEL_DLG;
class FILE_DIALOG;
class FILE_DIR_BOX;
class FILE_DRIVE_BOX;
class FILE_EDIT;
class FILE_LISTBOX;
class QComboBox;
class QLabel;
struct DOC_SAVE_OPTIONS;

// The settings a file dialog and its options dialogs may change; read when the dialog is
// made, written back only when it is confirmed.
class SETTINGS;

struct FILE_DIALOG_SETTINGS {
    int32_t video_standard = 2;
    int32_t custom_hz_res = 640;
    int32_t custom_vt_res = 480;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 0;
    int32_t glyph_record = 1;
    int32_t bitmap_record = 1;
    int32_t use_file_compression = 0;
    int32_t export_with_key = 1;
    int32_t auto_comment = 0;

    // The settings in use (the defaults when there are none).
    static FILE_DIALOG_SETTINGS Current();
    // Into the settings in use.
    void Write() const;
    // From and into any settings object (the copies the options dialogs edit).
    static FILE_DIALOG_SETTINGS From(const SETTINGS& settings);
    void Into(SETTINGS& settings) const;
};

struct FILE_DIALOG_HOOKS {
    // Runs a dialog until it is closed and returns its result (QDialog::Accepted or
    // Rejected). Unset: the dialog runs modally where a person can answer it, and is
    // cancelled (and logged) where nobody can.
    std::function<int(FILE_DEL_DLG& dialog)> run_modal;
    // The save- or open-options dialog of the Options button, editing the dialog's copy of
    // the settings; true on OK. Unset: the file formats' options dialogs of
    // shell/file_options.h, and no button where they offer none.
    std::function<bool(FILE_DIALOG& dialog, bool save, FILE_DIALOG_SETTINGS& settings)> run_options;
};
FILE_DIALOG_HOOKS& file_dialog_hooks();

// One entry of the file-type list: the name shown and its ';'-separated patterns.
struct FILE_FILTER {
    QString name;
    QString patterns;
};

class FILE_DEL_DLG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    // Item numbers of the dialog.
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_help = 1038, id_save_selection = 1039, id_read_only = 1040,
        id_network = 1037, id_folder_label = 1088, id_name_label = 1090, id_type_label = 1089,
        id_drive_label = 1091, id_dir_label = 1092, id_file_list = 1120, id_dir_list = 1121,
        id_type_box = 1136, id_drive_box = 1137, id_name = 1152, id_comment = 1282, id_comment_label = 1287,
        id_open_info = 1598, id_open_comment_info = 1601, id_save_info = 1602, id_info_frame = 1603,
        id_options = 1616, id_add_to_search_path = 1816,
    };
    // Open (else save); the default extension without its dot ("qvx"); the name to start
    // with; a file-type list to start with.
    FILE_DEL_DLG(bool open, const QString& default_ext = QString(), const QString& file_name = QString(),
                 const std::vector<FILE_FILTER>& filters = {}, QWidget* parent = nullptr, int template_id = 192);
    ~FILE_DEL_DLG() override;

    // The file-type list: the entries of one template (which then becomes the type shown
    // first and gives the default extension), or of every template; the entry for all the
    // family's files, all files, and the extra pairs ("name|patterns|name|patterns").
    bool BuildFilter(const DOC_TEMPLATE* doc_template, QString& default_ext, const QString& extra_filter);
    // Runs the dialog for a kind (-1: none): the kind's folder (made when missing) and
    // remembered type to start with; a chosen folder becomes the kind's folder. path: the
    // name to start with, then the chosen path. True on OK.
    virtual bool Run(QString& path, int kind, const QString& title, bool open, bool multiple);
    // Runs the dialog (through the hooks); QDialog::Accepted on OK.
    virtual int DoModal();

    bool IsOpen() const { return m_open; }
    // The folder the dialog starts in (when no kind gives one) and the folder it shows.
    void SetInitialFolder(const QString& folder) { m_initial_folder = folder; }
    QString Folder() const { return m_folder; }
    // Shows another folder (a missing one is refused: false).
    bool SetFolder(const QString& folder);
    const std::vector<FILE_FILTER>& Filters() const { return m_filters; }
    // 1-based; 0 before a type was chosen.
    int FilterIndex() const { return m_filter_index; }
    void SetFilterIndex(int index);
    QString DefaultExt() const { return m_default_ext; }
    // The chosen path, and all chosen paths with multiple selection.
    QString PathName() const { return m_path; }
    QStringList PathNames() const { return m_paths; }

    FILE_EDIT* NameBox() const;
    FILE_LISTBOX* FileList() const;
    FILE_DIR_BOX* DirList() const;
    FILE_DRIVE_BOX* DriveBox() const;
    QComboBox* TypeBox() const;
    QLabel* FolderLabel() const;

    // The OK button: a folder is entered, a pattern lists the folder through it, a name is
    // checked and accepted.
    virtual void OnOk();
    // The folder list and the file list again for the folder and the type shown.
    void FillLists();

protected:
    // Sets the items up once they all exist, before the dialog shows.
    virtual void OnInitDialog();
    // The check of a name before it is accepted; true refuses it (the dialog stays). The
    // name may be completed.
    virtual bool OnFileNameOK(QString& name);
    // The selection of the file list, the folder list or the drive box changed.
    virtual void OnSelectionChanged(int id);
    // The item tables' labels and lines of the dialog.
    void Prepare();

    bool m_open;
    bool m_multiple = false;
    bool m_prepared = false;
    QString m_default_ext;
    QString m_start_name;
    QString m_initial_folder;
    QString m_folder;
    std::vector<FILE_FILTER> m_filters;
    int m_filter_index = 0;
    QString m_path;
    QStringList m_paths;

private:
    void WireItems();
    void OnFolderActivated(int row);
    void OnDriveChosen(int index);
    void OnTypeChosen(int index);
    QString m_pattern_override;   // a pattern typed into the name box
};

class FILE_DIALOG : public FILE_DEL_DLG {
    Q_OBJECT
public:
    // open: an open dialog, else a save dialog. open_options: the open-options dialog
    // starts with non-native pictures padded and unknown resolutions keeping their height.
    explicit FILE_DIALOG(bool open, uint32_t second_flag = 0, bool open_options = false, QWidget* parent = nullptr,
                         int template_id = 192);
    ~FILE_DIALOG() override;

    // The open dialog for a template's kind (every template's types without one). path:
    // the name to start with, then the chosen path. True on OK.
    // The open dialog with the given type list ("Name (*.a *.b)" entries, the first shown
    // first) in the given folder, for no one kind. True on OK.
    bool OpenWithFilters(const QStringList& filters, const QString& folder, QString& path);
    bool OpenForTemplate(const DOC_TEMPLATE* doc_template, QString& path);
    // The save dialog of a document: the name proposed (path, or from the title when
    // replace is set and path is empty), the comment and the save options. False on
    // Cancel, with nothing written.
    bool PromptSaveAs(DIVUD_DOC& document, QString& path, bool replace, QString& comment, DOC_SAVE_OPTIONS& options);
    // The dialog's folder and the name box's text.
    QString GetSelectedPath() const;
    void HideCommentAndInfo();
    void UpdateComment();
    void UpdateFileInfo();

    // 1: the file exists (name completed), 0: not found, -1: the operator declined a file
    // found under another kind's extension.
    int CheckFileName(QString& name, bool open);
    // The extension of the chosen file type without "*." (empty for several patterns or
    // all files).
    QString GetSelectedTypeExt() const;

    // Accepts the dialog on its confirm keys (F12 saving, F9 opening, and the dedicated
    // keyboard's keys); true when the key was one.
    bool HandleConfirmKey(int key, quint32 native_key);
    void SelectNextName();
    void SelectPreviousName();

    int Kind() const { return m_kind; }
    QString Comment() const { return m_comment; }
    bool AutoComment() const { return m_auto_comment; }
    bool SaveSelection() const { return m_save_selection; }
    // The dialog's copy of the settings (written into the settings in use on OK).
    FILE_DIALOG_SETTINGS& Settings() { return m_settings; }
    void SetOverwritePrompt(bool on) { m_overwrite_prompt = on; }
    void SetMustExist(bool on) { m_must_exist = on; }

    void OnOptions();
    void OnSaveSelection();
    void OnNameChanged();

protected:
    void OnInitDialog() override;
    bool OnFileNameOK(QString& name) override;
    void OnSelectionChanged(int id) override;
    void ShowForMode(bool save);
    DIVUD_DOC* KindDocument() const;

    QString m_comment;
    int m_kind = 0;
    uint32_t m_second_flag;
    bool m_open_options;
    bool m_overwrite_prompt = false;
    bool m_auto_comment;
    bool m_must_exist = false;
    bool m_initialised = false;
    bool m_save_selection = false;
    FILE_DIALOG_SETTINGS m_settings;
    DIVUD_DOC* m_document = nullptr;   // the document being saved
};

// Puts the dialogs where the program asks: the save dialog of documents, the open dialog
// of File > Open and the folder choice of a file a document cannot find. Undone by
// uninstall_file_dialogs.
void install_file_dialogs();
void uninstall_file_dialogs();
// File > Open's dialog while the dialogs are installed: a file name, or empty when
// cancelled. Unset while they are not. The file road asks it when no chooser of its own
// is set.
const std::function<QString(const QString& folder, const QString& filters)>& installed_open_dialog();
bool file_dialogs_installed();
// A document's Save As dialog (FILE_DIALOG::PromptSaveAs) while the dialogs are installed:
// false on Cancel. Without them nobody is asked: false, as for Cancel.
bool ask_document_save_name(DIVUD_DOC& document, QString& name, bool replace, QString& comment,
                            DOC_SAVE_OPTIONS& options);
