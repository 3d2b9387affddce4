// DOC_MANAGER: the registry of document templates by kind, and the one place that answers
// which document is meant (the last active document of a category, the program or
// preview title document, the plug-in server's hidden document, or the document of a
// kind, made on demand). DOC_ITERATOR walks the open documents with filters for kind,
// number, channel and path.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class DIVUD_DOC;
class DOC_TEMPLATE;

// Document kinds.
enum DOC_KIND : int {
    kind_graphic = 1, kind_macro = 2, kind_style = 3, kind_stills = 4, kind_face = 5, kind_presets = 6,
    kind_curve = 7, kind_shader = 8, kind_international = 9, kind_tools = 10, kind_automation = 11,
    kind_browser = 12, kind_sequence = 13, kind_sample = 14, kind_emem = 15, kind_motion = 16,
    kind_effect = 17, kind_chyron_import = 19, kind_layer_browser = 21, kind_clip_edit = 22,
    kind_clocks = 25, kind_cast = 26,
};
inline constexpr int max_doc_kind = 30;

// The browsers (of files and of the graphic's layers): tools with one window each, never
// made anew and never saved; a save while one is active saves the title.
inline bool is_tool_window_kind(int kind)
{
    return kind == kind_browser || kind == kind_layer_browser;
}

// Values that stand for a kind or a document where a kind is expected.
enum DOC_SELECTOR : int {
    select_last_active = 0,
    select_all_kinds = -1,        // iterators; no kind elsewhere
    select_not_macro = -2,
    select_not_tool = -3,         // neither presets, tools nor browser
    select_saveable = -4,
    select_preview = -5,
    select_program = -6,
    select_status_bar = -7,       // window-kind choices only
    select_text_bar = -8,         // window-kind choices only
    select_render = -10,          // the plug-in server's hidden title document
};

// Channel modes of the iterator (the channel choices "a", "b", "any", "current").
enum DOC_CHANNEL_MODE { channel_a = 0, channel_b = 1, channel_any = 2, channel_current = 3 };

// Creation modes of GetDocument.
enum DOC_CREATION_MODE { create_never = 0, create_visible = 1, create_keep_active = 2, create_hidden = 3 };

// What the manager needs of the channel controller, the plug-in server and the main frame.
struct DOC_MANAGER_HOOKS {
    // The preview (-5), program (-6) or plug-in server's (-10) title document; created when
    // missing only with create set. Default: none.
    std::function<DIVUD_DOC*(int selector, bool create)> output_document;
    // The channel of the current title document; -1 when there is none. Default: the
    // graphic template's current document's channel.
    std::function<int()> current_graphic_channel;
    // The main frame's active child window, and re-activating it afterwards.
    std::function<void*()> active_child;
    std::function<void(void* child)> reactivate_child;
    // Activates or hides the document's frame; activate answers false without a frame.
    std::function<bool(DIVUD_DOC* document)> activate_frame;
    std::function<void(DIVUD_DOC* document)> hide_frame;
    // The main frame refreshes its activation (no document for -2, -3, -4) and updates its
    // menus and bars for the active document.
    std::function<void()> refresh_main_frame;
    std::function<void(DIVUD_DOC* document)> active_document_changed;
    // Opens a second window onto the active document with the template's frame.
    std::function<void(DOC_TEMPLATE* doc_template)> open_view_window;
    // A new document was made: recorded for undo; the window layout places it.
    std::function<void(DIVUD_DOC* document)> record_new_document;
    std::function<void(DIVUD_DOC* document)> place_new_window;
    // The native graphic extension of the file family. Default ".kvo".
    std::function<QString()> native_graphic_ext;
};
void set_doc_manager_hooks(const DOC_MANAGER_HOOKS& hooks);
const DOC_MANAGER_HOOKS& doc_manager_hooks();

// The file family's own files as a file-type filter, "All Kavo Files |patterns|": the
// native extension, ".atx" and every template's extension, each once.
QString family_files_filter();

class DOC_MANAGER {
public:
    DOC_MANAGER();
    ~DOC_MANAGER();
    DOC_MANAGER(const DOC_MANAGER&) = delete;
    DOC_MANAGER& operator=(const DOC_MANAGER&) = delete;

    // Takes ownership; kinds 1 to 30 also join the kind's list.
    void AddTemplate(DOC_TEMPLATE* doc_template, int kind);
    DOC_TEMPLATE* GetTemplate(int kind) const;
    int ResolveSelector(int value) const;
    DOC_TEMPLATE* FirstTemplate() const;
    DOC_TEMPLATE* NextTemplate(const DOC_TEMPLATE* doc_template) const;
    // Every registered template in registration order.
    const std::vector<DOC_TEMPLATE*>& AllTemplates() const { return m_all; }
    // The template of kinds 1 to 30 whose view class is the given one.
    DOC_TEMPLATE* FindTemplateByView(const QString& view_class) const;

    DIVUD_DOC* GetDocument(int selector, int mode);
    DIVUD_DOC* ActivateDocument(int selector, int mode);
    void SetActiveDocument(DIVUD_DOC* document, bool quiet);
    void ForgetDocument(DIVUD_DOC* document);
    void ForgetKind(int kind);
    // The kind recorded for a category: 0 any, 1 not macro, 2 not tool, 3 saveable.
    int GetLastActiveKind(int category) const;
    // The kind of the last file opened into a graphic or automation document.
    int GetLastOpenedKind() const { return m_last_opened_kind; }
    void SetLastOpenedKind(int kind) { m_last_opened_kind = kind; }

    QString GetStartDirectory() const { return m_start_directory; }
    QString GetCurrentDirectory() const { return m_current_directory; }
    void SetCurrentDirectory(const QString& folder) { m_current_directory = folder; }

    QString GetDefaultExtension(int kind) const;
    int KindFromFileName(const QString& name) const;
    bool IsDocumentFileName(const QString& name) const;
    int CountDocuments(int kind) const;
    // Every open document of every template, in registration order.
    std::vector<DIVUD_DOC*> OpenDocuments() const;
    void OpenViewWindow(const QString& view_class);
    int GetCurrentGraphicChannel();

    // Polls the folder watch of every template (the idle pass).
    void OnIdle();
    // Closes every document of every template without questions.
    void CloseAllDocumentsNow();

private:
    std::vector<DOC_TEMPLATE*> m_kind_templates[max_doc_kind + 1];
    int m_last_active[4];
    QString m_start_directory;
    QString m_current_directory;
    std::vector<DOC_TEMPLATE*> m_all;   // owned
    int m_last_opened_kind = -1;
};

// The manager of the running program; null before one is installed.
DOC_MANAGER* get_doc_manager();
// True while a template closes all its documents (false without a manager).
bool closing_all_documents();
void set_doc_manager(DOC_MANAGER* manager);
// The process's current directory (at most 260 characters); empty when it cannot be read.
QString get_working_directory();

// The windows made active on purpose so far (a view_show, a window chosen by name, a
// window switch undone): undo and redo keep the active window unless their step chose one.
void note_window_chosen();
uint64_t windows_chosen();

// Makes a document of the kind through its template (position 0: after the highest),
// records it for undo, and shows a visible one.
DIVUD_DOC* new_document_of_kind(int kind, int position, int channel, bool visible);

class DOC_ITERATOR {
public:
    DOC_ITERATOR(int kind, int number, int channel_mode, bool single, const QString& path = QString());
    // Number 0, any channel, single.
    DOC_ITERATOR(int kind, const QString& path);
    void Start();
    DIVUD_DOC* Next();

private:
    int m_kind;
    int m_number;
    int m_channel_mode;
    bool m_single;
    QString m_path;
    DOC_TEMPLATE* m_template = nullptr;
    int m_position = 0;
    DIVUD_DOC* m_preset = nullptr;
    bool m_done = false;
};
