// DOC_TEMPLATE: one kind of document with its document strings, flags, current document,
// creation rules, folder, sorted file list and folder watch, and the rules by which a
// file that a document refers to is found again. Templates register themselves with the
// document manager, which owns them; a template owns the open documents it created.
// Frames and views attach through DOC_TEMPLATE_HOOKS once the windows exist.
#pragma once

#include "platform/folder_watch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DIVUD_DOC;
class DOC_MANAGER;
class FILE_ITERATOR;
struct SERIAL_CLASS;
struct CHOICE_TABLE_ENTRY;

// Template flags.
enum DOC_TEMPLATE_FLAGS : uint32_t {
    template_keep_last = 0x2,          // closing the last document of the kind hides it
    template_no_save_question = 0x4,   // never asked about saving
    template_bare_title = 0x8,         // shown by bare file name
    template_not_saveable = 0x10,      // not saveable, never the last active document
};

// Frame styles.
inline constexpr uint32_t frame_style_sizable = 0xCE8000;
inline constexpr uint32_t frame_style_fixed = 0xCC8000;   // the tools window

// MFC's document-string fields.
enum DOC_STRING_INDEX {
    doc_string_window_title = 0,
    doc_string_doc_name = 1,
    doc_string_file_new_name = 2,
    doc_string_filter_name = 3,
    doc_string_filter_ext = 4,
    doc_string_reg_file_type_id = 5,
    doc_string_reg_file_type_name = 6,
};

// Answers of a question (the message-box button ids).
enum DOC_ANSWER { answer_ok = 1, answer_cancel = 2, answer_yes = 6, answer_no = 7 };

// What the templates need of the settings, the windows and the rest of the program.
// Unset members take the defaults given.
struct DOC_TEMPLATE_HOOKS {
    // The kind's folder and search path (PREFERENCE). Default: an in-memory value per
    // preference field, the folder starting as the manager's current directory.
    std::function<QString(int kind)> get_default_dir;
    std::function<void(int kind, const QString& folder)> set_default_dir;
    std::function<QString(int kind)> get_search_path;
    std::function<void(int kind, const QString& path)> set_search_path;
    // A preference flag by its parameter name ("prompt_if_closing",
    // "prompt_if_file_components_not_found", "auto_cascade"). Default:
    // default_preference_flag.
    std::function<bool(const QString& name)> preference_flag;
    // Whether a person can answer a question now: not a headless, renderer, unattended or
    // remote run. Without one, closing a modified document does not ask about saving (as
    // with prompt_if_closing off). Default: yes.
    std::function<bool()> person_can_answer;
    // A Yes/No/Cancel (or OK) question; returns a DOC_ANSWER. Default: a message box, and
    // without one (no display) the default answer, logged.
    std::function<int(const QString& text, bool yes_no_cancel, int default_answer)> ask;
    // A notice for the operator (refused creation). Default: a message box, else the log.
    std::function<void(const QString& text)> notify;
    // The current channel usage (5: dual program). Default 0.
    std::function<int()> channel_usage;
    // A document of the kind became current (event 9313 on the document channel).
    std::function<void(DIVUD_DOC* document)> current_document_changed;
    // The files of a kind changed (the browser marks itself stale).
    std::function<void(int kind)> files_changed;
    // A file in the watched folder of a kind was written (after the file list was read
    // again): what was read from such files may be read again.
    std::function<void(int kind)> folder_contents_changed;
    // The watch of a kind's folder was armed on that folder (its folder was set).
    std::function<void(int kind, const QString& folder)> folder_watched;
    // Names in the watched folder of a kind changed, or a file was written there (before
    // folder_contents_changed): lists made from the folder are made again.
    std::function<void(int kind)> folder_changed;
    // Picture type of a file name (16: not a picture). Default: by extension.
    std::function<int(const QString& name)> picture_type;
    // Frames: create one for a new document (visible or hidden); false refuses the
    // document. Default: no frame, accepted.
    std::function<bool(DIVUD_DOC* document, bool visible)> create_frame;
    // A document closes (or, the last of a kept kind, is hidden): its owner was asked, and
    // it is still whole. Default: nothing.
    std::function<void(DIVUD_DOC* document)> document_closing;
    // Whether the document's frame lets it close (asks, hides kept documents). Default true.
    std::function<bool(DIVUD_DOC* document)> can_close_frame;
    // The browse step of LocateFile: a folder, or empty when cancelled; add_to_path set
    // when the operator asked to add it to the search path. Default: cancelled.
    std::function<QString(int kind, bool* add_to_path)> browse_for_folder;
    // Runs the command that opens a file (file_open). Default: nothing.
    std::function<void(const QString& path)> open_file;
    // The graphic document was created: attach it to its channel slot.
    std::function<void(DIVUD_DOC* document)> attach_to_channel;
    // The kind's folder changed: the main frame refreshes its caption.
    std::function<void()> refresh_caption;
    // Text for the keypad line after a file was opened or saved; unset: no keypad line.
    std::function<void(const QString& text)> set_keypad_text;
};
// The preference flags by parameter name as the preferences in force say (before there
// are any: 1 for prompt_if_file_components_not_found and use_bitmap, else 0).
bool default_preference_flag(const QString& name);
// Whether closing (or exiting with) a modified document asks to save it: prompt_if_closing
// is on and a person can answer (the hook above). Otherwise it goes without a question.
bool ask_to_save_on_close();
void set_doc_template_hooks(const DOC_TEMPLATE_HOOKS& hooks);
const DOC_TEMPLATE_HOOKS& doc_template_hooks();

// Asks through the hook; the default answer without a display.
int ask_document_question(const QString& text, bool yes_no_cancel, int default_answer);

// The picture type of a file name through the hook (16: not a picture).
int doc_picture_type(const QString& name);

// The document strings of the program's resources by id ("\nStyle\nStyle\n..."); empty
// for an unknown id.
QString document_string_resource(int id);

class DOC_TEMPLATE {
public:
    using DOC_FACTORY = std::function<DIVUD_DOC*()>;

    // Document strings from the resource of the id. Registers with the manager (which
    // then owns the template) unless manager is null and no manager is installed.
    DOC_TEMPLATE(int resource_id, DOC_FACTORY make_document, const QString& frame_class,
                 const QString& view_class, int kind, uint32_t frame_style, uint32_t flags,
                 DOC_MANAGER* manager = nullptr);
    // The same with the document strings given as text.
    DOC_TEMPLATE(int resource_id, DOC_FACTORY make_document, const QString& frame_class,
                 const QString& view_class, int kind, uint32_t frame_style, uint32_t flags,
                 const QString& doc_strings, DOC_MANAGER* manager = nullptr);
    virtual ~DOC_TEMPLATE();
    DOC_TEMPLATE(const DOC_TEMPLATE&) = delete;
    DOC_TEMPLATE& operator=(const DOC_TEMPLATE&) = delete;

    int GetKind() const { return m_kind; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetFrameStyle() const { return m_frame_style; }
    int GetResourceId() const { return m_resource_id; }
    QString GetFrameClass() const { return m_frame_class; }
    QString GetViewClass() const { return m_view_class; }
    DOC_MANAGER* GetManager() const { return m_manager; }
    // False when the field is absent.
    bool GetDocString(QString& text, int index) const;
    QString GetDocString(int index) const;
    QString GetDefaultExtension() const { return GetDocString(doc_string_filter_ext); }
    // The class the template's documents are made of: the class registered under the name
    // the template was given (the program's templates name their document classes), null
    // while none is. A read of the kind's files without a window makes a document of it,
    // and whether it is there says whether the kind's documents are more than plain ones.
    const SERIAL_CLASS* GetDocumentClass() const;
    void SetDocumentClassName(const QString& name) { m_document_class = name.toLatin1(); }
    // The class a document of this template names in its header and requires of a file read
    // into it. Null (the program's templates leave it so): the document's own class decides.
    const SERIAL_CLASS* GetHeaderClass() const { return m_header_class; }
    void SetHeaderClass(const SERIAL_CLASS* header_class) { m_header_class = header_class; }

    // ---- the open documents of this template ----
    int GetDocumentCount() const { return int(m_documents.size()); }
    DIVUD_DOC* GetDocumentAt(int index) const;
    bool HasDocument(const DIVUD_DOC* document) const;
    // Takes ownership of a document made elsewhere (loaders, tests) and stamps its kind.
    void AddDocument(DIVUD_DOC* document);
    // Gives up a document without deleting it; the manager forgets it.
    void RemoveDocument(DIVUD_DOC* document);

    // ---- current document, creation, closing ----
    // The remembered current document; GetCurrentDocument picks one when none is.
    DIVUD_DOC* PeekCurrentDocument() const { return m_current; }
    DIVUD_DOC* GetCurrentDocument();
    void SetCurrentDocument(DIVUD_DOC* document);
    virtual bool CanCreateDocument(QString& message, int channel);
    // channel: 0 a, 1 b, 2 any, 3 current; position 0 numbers it after the highest.
    virtual DIVUD_DOC* NewDocument(bool visible, int channel, int position);
    DIVUD_DOC* GetReusableDocument(bool unmodified_only, QString& message);
    DIVUD_DOC* FindDocumentByPath(const QString& name);
    // Runs the file-open command for the path; always null.
    DIVUD_DOC* OpenDocumentFile(const QString& path, bool visible);
    // Asks about saving first (when the preferences say so) and lets the frame refuse;
    // only a close that goes ahead forgets, renumbers and deletes the document. True
    // when the document is gone.
    bool CloseDocument(DIVUD_DOC* document);
    bool SaveAllModified();
    // Closes every document of the template; with ask false no question is asked and
    // kept kinds close too. True when all closed.
    bool CloseAllDocuments(bool ask);
    void CloseAllDocumentsNow();
    bool IsClosingAll() const { return m_closing_all; }

    // ---- file name matching ----
    bool MatchFileExtension(QString& name) const;

    // ---- folder, file list, watch ----
    virtual QString GetFolder() const;
    // Stores the folder as the kind's folder and watches it.
    virtual void WatchFolder(const QString& folder);
    QString GetWatchedFolder() const { return m_watched_folder; }
    bool IsWatching() const;
    // Polls the watch without blocking (the idle pass); serves at most one change.
    virtual void OnIdle();
    virtual void OnFolderNamesChanged();
    virtual void OnFolderContentsChanged() {}
    FILE_ITERATOR* GetFileList();
    virtual void CreateFileList();
    void RefreshFileList();
    bool HasFileList() const { return m_file_list != nullptr; }
    QString SeekFileList();
    void SetCurrentFile(const QString& path);
    void SetSavedFile(const QString& path);
    QString GetCurrentFile() const { return m_current_file; }
    QString GetSavedFile() const { return m_saved_file; }
    uint32_t GetFilterIndex(bool open) const { return open ? m_open_filter : m_save_filter; }
    void SetFilterIndex(uint32_t index, bool open) { (open ? m_open_filter : m_save_filter) = index; }

    // ---- finding referenced files ----
    bool FindInFolder(const QString& name, QString& found) const;
    bool FindOnSearchPath(const QString& name, QString& found) const;
    bool FindFile(const QString& name, QString& found) const;
    bool LocateFile(const QString& path, QString& found, const QString& role, bool* cancelled, bool never_ask);
    QString BrowseForMissingFile();
    QString GetSearchPath() const;
    void AddToSearchPath(const QString& folder);
    bool IsOnSearchPath(const QString& folder) const;

protected:
    // A new document of the template's class; the base uses the factory.
    virtual DIVUD_DOC* CreateDocumentObject();

private:
    void Register(DOC_MANAGER* manager);
    void StopWatching();

    int m_resource_id;
    DOC_FACTORY m_make_document;
    QByteArray m_document_class;
    const SERIAL_CLASS* m_header_class = nullptr;
    QString m_frame_class;
    QString m_view_class;
    QStringList m_doc_strings;
    DOC_MANAGER* m_manager = nullptr;

    int m_kind;
    DIVUD_DOC* m_current = nullptr;
    uint32_t m_frame_style;
    uint32_t m_flags;
    QString m_current_file;
    QString m_saved_file;
    std::unique_ptr<FILE_ITERATOR> m_file_list;
    FOLDER_WATCH m_watch;
    uint32_t m_open_filter = 0;
    uint32_t m_save_filter = 0;
    QString m_watched_folder;
    std::vector<DIVUD_DOC*> m_documents;   // owned
    bool m_closing_all = false;
    bool m_ask_on_close_all = false;
    // Changes read from the watch and not yet served.
    bool m_names_changed = false;
    bool m_contents_changed = false;
};

// Completes a file name against a base folder; a kind (not -1) adds its default extension
// to a name without one. Empty when the name cannot be completed.
QString make_document_path(const QString& base, const QString& name, int kind);

// ---- kind names and the window-kind choices ----
inline constexpr int kind_table_size = 33;
extern QString kind_keywords[kind_table_size];
extern QString kind_titles[kind_table_size];
// Fixed-address tables (command rows may point at them); before the build they hold the
// three output-window rows.
extern CHOICE_TABLE_ENTRY output_window_choices[];
extern CHOICE_TABLE_ENTRY window_kind_choices[];
extern CHOICE_TABLE_ENTRY file_kind_choices[];
// Fills the kind tables from the manager's templates; run once all are registered.
void build_kind_choice_tables(DOC_MANAGER& manager);
QString window_kind_keyword(int kind);

// The templates of the program, registered in the fixed order. Document classes that do
// not exist yet are made by the factory hook, else as plain DIVUD_DOC.
struct STANDARD_TEMPLATE_ROW {
    int kind;
    int resource_id;             // 0: the text below
    const char16_t* doc_strings; // given text, or null
    const char16_t* doc_class;
    const char16_t* frame_class;
    const char16_t* view_class;
    uint32_t flags;
    uint32_t frame_style;
};
extern const STANDARD_TEMPLATE_ROW standard_template_rows[];
extern const int standard_template_count;
void register_standard_templates(DOC_MANAGER& manager,
                                 const std::function<DIVUD_DOC*(const QString& doc_class)>& make_document = {});
