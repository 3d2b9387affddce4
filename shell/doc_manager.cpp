// The document manager: templates by kind, the last active kind of each category, the
// selectors, and the document iterator.

#include "shell/doc_manager.h"

#include "core/fstring.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"

#include <QDir>
#include <QSet>
#include <algorithm>

namespace
{
// Answers which document is meant when code names a kind, a category or a special selector, and
// walks the open documents. A lookup turns a selector into a kind, the kind into the first
// template listed for it, and that template into its current document, which is made if the mode
// allows. SetActiveDocument fills the slots that later lookups read; ForgetDocument and ForgetKind
// empty them. Hooks carry the work of frames and output channels, and an unset hook is skipped or
// replaced by a default. The iterator finds templates through the installed manager and yields
// nothing without one.
DOC_MANAGER_HOOKS g_hooks;
DOC_MANAGER* g_manager = nullptr;

// Categories of the last active kinds.
enum { category_any, category_not_macro, category_not_tool, category_saveable, category_count };

// Maps the four selectors that stand for a remembered kind to their slot in m_last_active; -1
// tells ResolveSelector to keep the value as it is. The enum order above is also the index order
// that GetLastActiveKind takes from its callers.
int category_of_selector(int selector)
{
    switch (selector) {
    case select_last_active:
        return category_any;
    case select_not_macro:
        return category_not_macro;
    case select_not_tool:
        return category_not_tool;
    case select_saveable:
        return category_saveable;
    default:
        return -1;
    }
}

// These three name a title document on an output and have no slot. GetTemplate maps them to
// kind_graphic, while GetDocument leaves them to the output_document hook.
bool is_output_selector(int selector)
{
    return selector == select_preview || selector == select_program || selector == select_render;
}

}

bool closing_all_documents()
{
    if (g_manager)
        for (const DOC_TEMPLATE* t : g_manager->AllTemplates())
            if (t->IsClosingAll())
                return true;
    return false;
}

void set_doc_manager_hooks(const DOC_MANAGER_HOOKS& hooks)
{
    g_hooks = hooks;
}

const DOC_MANAGER_HOOKS& doc_manager_hooks()
{
    return g_hooks;
}

namespace
{
// Only counts up, so a caller learns of a choice by comparing two readings.
uint64_t g_windows_chosen = 0;
}

void note_window_chosen()
{
    ++g_windows_chosen;
}

uint64_t windows_chosen()
{
    return g_windows_chosen;
}

DOC_MANAGER* get_doc_manager()
{
    return g_manager;
}

void set_doc_manager(DOC_MANAGER* manager)
{
    g_manager = manager;
}

QString get_working_directory()
{
    // No 260-character limit here: a longer folder is still the folder we started in.
    return QDir::currentPath();
}

// ---- DOC_MANAGER ----

DOC_MANAGER::DOC_MANAGER()
{
    // Minus one marks an empty slot; it lies outside 1 to 30, so GetTemplate answers null for it.
    std::fill(std::begin(m_last_active), std::end(m_last_active), -1);
    m_start_directory = get_working_directory();
    m_current_directory = m_start_directory;
}

DOC_MANAGER::~DOC_MANAGER()
{
    // Templates go in reverse order of registration; their documents with them.
    std::vector<DOC_TEMPLATE*> all;
    // The lists are emptied before the deletions because a template's destructor calls
    // ForgetDocument for its documents, and that walks m_all: it would otherwise touch templates
    // already deleted.
    all.swap(m_all);
    for (auto& list : m_kind_templates)
        list.clear();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        delete *it;
    // Done after the deletions, so get_doc_manager still answers while documents are destroyed.
    // Another manager installed meanwhile stays in place.
    if (g_manager == this)
        g_manager = nullptr;
}

void DOC_MANAGER::AddTemplate(DOC_TEMPLATE* doc_template, int kind)
{
    // A template listed twice would be deleted twice by the destructor.
    if (!doc_template || std::find(m_all.begin(), m_all.end(), doc_template) != m_all.end())
        return;
    m_all.push_back(doc_template);
    // A template of a kind outside 1 to 30 is still idled, closed and deleted with the rest
    // through m_all, but GetTemplate and the walk from kind to kind do not reach it.
    if (kind >= 1 && kind <= max_doc_kind)
        m_kind_templates[kind].push_back(doc_template);
}

int DOC_MANAGER::ResolveSelector(int value) const
{
    const int category = category_of_selector(value);
    return category < 0 ? value : m_last_active[category];
}

DOC_TEMPLATE* DOC_MANAGER::GetTemplate(int kind) const
{
    // A selector is replaced by the kind in its slot: with 3 recorded for select_not_macro, -2
    // leads to kind 3. Of several templates of one kind the earliest registered answers; the
    // others are reached through FindTemplateByView.
    kind = is_output_selector(kind) ? kind_graphic : ResolveSelector(kind);
    if (kind < 1 || kind > max_doc_kind || m_kind_templates[kind].empty())
        return nullptr;
    return m_kind_templates[kind].front();
}

DOC_TEMPLATE* DOC_MANAGER::FirstTemplate() const
{
    for (int kind = 1; kind <= max_doc_kind; ++kind)
        if (!m_kind_templates[kind].empty())
            return m_kind_templates[kind].front();
    return nullptr;
}

DOC_TEMPLATE* DOC_MANAGER::NextTemplate(const DOC_TEMPLATE* doc_template) const
{
    if (!doc_template)
        return nullptr;
    // Steps by kind number, so gaps and further templates of the same kind are passed over: with
    // kinds 1, 3 and 5 registered, the template after 3 is the first one of 5. The test for kind
    // >= 1 keeps a template of a negative kind from indexing below the array.
    for (int kind = doc_template->GetKind() + 1; kind <= max_doc_kind; ++kind)
        if (kind >= 1 && !m_kind_templates[kind].empty())
            return m_kind_templates[kind].front();
    return nullptr;
}

DOC_TEMPLATE* DOC_MANAGER::FindTemplateByView(const QString& view_class) const
{
    if (view_class.isEmpty())
        return nullptr;
    for (int kind = 1; kind <= max_doc_kind; ++kind)
        for (DOC_TEMPLATE* t : m_kind_templates[kind])
            if (t->GetViewClass() == view_class)
                return t;
    return nullptr;
}

DIVUD_DOC* DOC_MANAGER::GetDocument(int selector, int mode)
{
    int kind = ResolveSelector(selector);
    // An empty slot resolves to -1, the value of select_all_kinds, so asking for the last active
    // document before there was one ends here, even with a creating mode.
    if (kind == select_all_kinds)
        return nullptr;
    DIVUD_DOC* doc = nullptr;
    DOC_TEMPLATE* doc_template = nullptr;
    if (is_output_selector(kind)) {
        // The channel controller and the plug-in server make these themselves.
        return g_hooks.output_document ? g_hooks.output_document(kind, true) : nullptr;
    }
    doc_template = GetTemplate(kind);
    if (!doc_template)
        return nullptr;
    doc = doc_template->GetCurrentDocument();
    // GetCurrentDocument falls back to the first open document, so the code below runs only when
    // the template has no document at all.
    if (doc || mode == create_never)
        return doc;

    // The active child is noted before NewDocument, since a new frame may take the activation, and
    // is restored afterwards. With create_visible it is not noted, so the new window may stay in
    // front.
    void* active_child = nullptr;
    if ((mode == create_keep_active || mode == create_hidden) && g_hooks.active_child)
        active_child = g_hooks.active_child();
    doc = doc_template->NewDocument(mode != create_hidden, channel_a, 0);
    if (doc && mode == create_hidden && g_hooks.hide_frame)
        g_hooks.hide_frame(doc);
    if (active_child && g_hooks.reactivate_child)
        g_hooks.reactivate_child(active_child);
    // Quiet, so the document becomes current in its template while the last active slots keep
    // their kinds: making a document on demand does not change what select_last_active means.
    if (doc)
        SetActiveDocument(doc, true);
    return doc;
}

DIVUD_DOC* DOC_MANAGER::ActivateDocument(int selector, int mode)
{
    DIVUD_DOC* doc = GetDocument(selector, mode);
    if (doc) {
        if (g_hooks.activate_frame)
            g_hooks.activate_frame(doc);
        return doc;
    }
    if ((selector == select_not_macro || selector == select_not_tool || selector == select_saveable) &&
        g_hooks.refresh_main_frame)
        g_hooks.refresh_main_frame();
    return nullptr;
}

void DOC_MANAGER::SetActiveDocument(DIVUD_DOC* document, bool quiet)
{
    if (!document)
        return;
    DOC_TEMPLATE* doc_template = document->GetDocTemplate();
    if (!doc_template)
        doc_template = GetTemplate(document->GetKind());
    // Each slot keeps its old kind when the new one does not belong to its category. A style (3)
    // followed by a macro (2) leaves 2 in the any and not-tool slots and 3 in the not-macro slot;
    // the saveable slot depends on the template's flags.
    if (!quiet) {
        const int kind = document->GetKind();
        m_last_active[category_any] = kind;
        if (kind != kind_macro)
            m_last_active[category_not_macro] = kind;
        if (kind != kind_presets && kind != kind_tools && kind != kind_browser)
            m_last_active[category_not_tool] = kind;
        if (doc_template && !(doc_template->GetFlags() & template_not_saveable))
            m_last_active[category_saveable] = kind;
    }
    if (doc_template)
        doc_template->SetCurrentDocument(document);
    if (g_hooks.active_document_changed)
        g_hooks.active_document_changed(document);
}

void DOC_MANAGER::ForgetDocument(DIVUD_DOC* document)
{
    if (!document)
        return;
    // Only the current document of its template takes its kind off the slots.
    for (DOC_TEMPLATE* t : m_all) {
        // PeekCurrentDocument is used because GetCurrentDocument could pick another document here
        // and announce it through a hook.
        if (t->PeekCurrentDocument() == document) {
            t->SetCurrentDocument(nullptr);
            ForgetKind(t->GetKind());
        }
    }
}

void DOC_MANAGER::ForgetKind(int kind)
{
    for (int& slot : m_last_active)
        if (slot == kind)
            slot = -1;
}

int DOC_MANAGER::GetLastActiveKind(int category) const
{
    return category >= 0 && category < category_count ? m_last_active[category] : -1;
}

QString DOC_MANAGER::GetDefaultExtension(int kind) const
{
    const DOC_TEMPLATE* t = GetTemplate(kind);
    return t ? t->GetDefaultExtension() : QString();
}

int DOC_MANAGER::KindFromFileName(const QString& name) const
{
    const QString ext = FSTRING(name).ToExt();
    if (ext.isEmpty())
        return -1;
    // Kinds are tried in ascending order, so an extension shared by two kinds goes to the lower
    // one. The templates' own extensions come before the fixed rules for .atx and pictures.
    for (int kind = 1; kind <= max_doc_kind; ++kind) {
        const DOC_TEMPLATE* t = GetTemplate(kind);
        const QString own = t ? t->GetDefaultExtension() : QString();
        if (!own.isEmpty() && own.compare(ext, Qt::CaseInsensitive) == 0)
            return kind;
    }
    if (ext.compare(QLatin1String(".atx"), Qt::CaseInsensitive) == 0)
        return kind_automation;
    // 16 is the answer of doc_picture_type for a name that is not a picture.
    if (doc_picture_type(name) != 16)
        return kind_graphic;
    return -1;
}

bool DOC_MANAGER::IsDocumentFileName(const QString& name) const
{
    const QString ext = FSTRING(name).ToExt();
    if (ext.isEmpty())
        return false;
    for (int kind = 1; kind <= max_doc_kind; ++kind) {
        const DOC_TEMPLATE* t = GetTemplate(kind);
        const QString own = t ? t->GetDefaultExtension() : QString();
        if (!own.isEmpty() && own.compare(ext, Qt::CaseInsensitive) == 0)
            return true;
    }
    // The native extension counts even when no template is registered for it. Picture names are
    // not accepted here as they are in KindFromFileName, unless a template has that extension as
    // its own.
    const QString native = g_hooks.native_graphic_ext ? g_hooks.native_graphic_ext() : QStringLiteral(".kvo");
    return ext.compare(native, Qt::CaseInsensitive) == 0 || ext.compare(QLatin1String(".atx"), Qt::CaseInsensitive) == 0;
}

std::vector<DIVUD_DOC*> DOC_MANAGER::OpenDocuments() const
{
    std::vector<DIVUD_DOC*> documents;
    for (const DOC_TEMPLATE* t : m_all)
        for (int i = 0; i < t->GetDocumentCount(); ++i)
            documents.push_back(t->GetDocumentAt(i));
    return documents;
}

int DOC_MANAGER::CountDocuments(int kind) const
{
    if (kind == select_all_kinds)
        return 0;
    // Counts by the document's own kind over every template, so two templates of one kind add up.
    // CloseDocument relies on this total to recognise the last document of a kept kind.
    kind = normalize_doc_kind(kind);
    int count = 0;
    for (const DOC_TEMPLATE* t : m_all)
        for (int i = 0; i < t->GetDocumentCount(); ++i)
            if (t->GetDocumentAt(i)->GetKind() == kind)
                ++count;
    return count;
}

void DOC_MANAGER::OpenViewWindow(const QString& view_class)
{
    DOC_TEMPLATE* t = FindTemplateByView(view_class);
    if (t && g_hooks.open_view_window)
        g_hooks.open_view_window(t);
}

int DOC_MANAGER::GetCurrentGraphicChannel()
{
    if (g_hooks.current_graphic_channel)
        return g_hooks.current_graphic_channel();
    DOC_TEMPLATE* t = GetTemplate(kind_graphic);
    DIVUD_DOC* doc = t ? t->GetCurrentDocument() : nullptr;
    return doc ? doc->GetChannel() : -1;
}

void DOC_MANAGER::OnIdle()
{
    // A copy is walked, so a template registered during the pass cannot invalidate the loop.
    for (DOC_TEMPLATE* t : std::vector<DOC_TEMPLATE*>(m_all))
        t->OnIdle();
}

void DOC_MANAGER::CloseAllDocumentsNow()
{
    for (DOC_TEMPLATE* t : std::vector<DOC_TEMPLATE*>(m_all))
        t->CloseAllDocumentsNow();
}

DIVUD_DOC* new_document_of_kind(int kind, int position, int channel, bool visible)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* t = manager ? manager->GetTemplate(kind) : nullptr;
    DIVUD_DOC* doc = t ? t->NewDocument(visible, channel, position) : nullptr;
    if (!doc)
        return nullptr;
    // NewDocument undoes its own work on failure, so only a finished document reaches the undo
    // record.
    if (g_hooks.record_new_document)
        g_hooks.record_new_document(doc);
    if (visible) {
        if (g_hooks.activate_frame)
            g_hooks.activate_frame(doc);
        const auto& template_hooks = doc_template_hooks();
        if (template_hooks.preference_flag && template_hooks.preference_flag(QStringLiteral("auto_cascade")) &&
            g_hooks.place_new_window)
            g_hooks.place_new_window(doc);
    }
    return doc;
}

// ---- DOC_ITERATOR ----

DOC_ITERATOR::DOC_ITERATOR(int kind, int number, int channel_mode, bool single, const QString& path)
    : m_kind(kind), m_number(number), m_channel_mode(channel_mode), m_single(single), m_path(path)
{
    Start();
}

DOC_ITERATOR::DOC_ITERATOR(int kind, const QString& path) : DOC_ITERATOR(kind, 0, channel_any, true, path) {}

void DOC_ITERATOR::Start()
{
    m_position = 0;
    m_preset = nullptr;
    m_done = false;
    m_template = nullptr;
    // A single request for all kinds without a path means the active document. The changed m_kind
    // stays, so a later Start repeats the same choice.
    if (m_single && m_path.isEmpty() && m_kind == select_all_kinds)
        m_kind = select_last_active;
    const DOC_MANAGER* manager = get_doc_manager();
    if (!manager) {
        m_done = true;
        return;
    }
    m_template = m_kind == select_all_kinds ? manager->FirstTemplate() : manager->GetTemplate(m_kind);
    // The render document comes from a hook in Next, so it needs no template.
    if (!m_template && m_kind != select_render) {
        m_done = true;
        return;
    }
    // An unfiltered single request yields the current document instead of the first in the list. A
    // path, a number, channel a or b, or an output selector turns this shortcut off and makes Next
    // search.
    if (m_template && m_single && m_path.isEmpty() && m_number == 0 &&
        (m_channel_mode == channel_any || m_channel_mode == channel_current) && !is_output_selector(m_kind))
        m_preset = m_template->GetCurrentDocument();
}

DIVUD_DOC* DOC_ITERATOR::Next()
{
    if (m_done)
        return nullptr;
    if (m_preset) {
        m_done = true;
        return m_preset;
    }
    if (m_kind == select_render) {
        m_done = true;
        // Passing false means that a search never creates the hidden document.
        DIVUD_DOC* doc = g_hooks.output_document ? g_hooks.output_document(select_render, false) : nullptr;
        if (!doc || (!m_path.isEmpty() && doc->GetPathName().compare(m_path, Qt::CaseInsensitive) != 0))
            return nullptr;
        return doc;
    }
    const DOC_MANAGER* manager = get_doc_manager();
    // -2 means not asked yet, as -1 already stands for no current channel. The channel is looked
    // up once per call at most, and only when a document passes the earlier filters.
    int current_channel = -2;
    while (m_template) {
        if (m_position >= m_template->GetDocumentCount()) {
            if (m_kind != select_all_kinds || !manager) {
                m_template = nullptr;
                break;
            }
            m_template = manager->NextTemplate(m_template);
            m_position = 0;
            continue;
        }
        // The position already points past the returned document. If the caller closes that
        // document before the next call, the later ones move down and one of them is skipped.
        DIVUD_DOC* doc = m_template->GetDocumentAt(m_position++);
        if (!m_path.isEmpty() && doc->GetPathName().compare(m_path, Qt::CaseInsensitive) != 0)
            continue;
        if ((m_kind == select_preview || m_kind == select_program) && doc->GetDisplayKind() != m_kind)
            continue;
        if (m_number > 0 && doc->GetNumber() != m_number)
            continue;
        if ((m_channel_mode == channel_a || m_channel_mode == channel_b) && doc->GetChannel() != m_channel_mode)
            continue;
        if (m_channel_mode == channel_current) {
            if (current_channel == -2)
                current_channel = get_doc_manager() ? get_doc_manager()->GetCurrentGraphicChannel() : -1;
            if (current_channel < 0 || doc->GetChannel() != current_channel)
                continue;
        }
        if (m_single)
            m_done = true;
        return doc;
    }
    m_done = true;
    return nullptr;
}

QString family_files_filter()
{
    QString row = QStringLiteral("All Kavo Files |");
    QSet<QString> listed;
    // Each new extension adds one pattern, so with .kvo, .atx and .sty the result is "All Kavo
    // Files |*.kvo;*.atx;*.sty;|".
    const auto add = [&](const QString& ext) {
        if (ext.isEmpty() || listed.contains(ext))
            return;
        listed.insert(ext);
        row += u'*' + ext + u';';
    };
    add(g_hooks.native_graphic_ext ? g_hooks.native_graphic_ext() : QStringLiteral(".kvo"));
    add(QStringLiteral(".atx"));
    if (const DOC_MANAGER* manager = get_doc_manager())
        for (const DOC_TEMPLATE* doc_template : manager->AllTemplates())
            add(doc_template->GetDefaultExtension());
    return row + u'|';
}
