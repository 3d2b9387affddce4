/*
 * Holds which source document the browser serves, which kind of file it lists and in which mode,
 * and routes the operator's pick back to that source. A change of source or kind updates the
 * views, which then fetch the file list from the document and fill from it. Notices about changed
 * files only raise a stale flag, and the next idle pass reloads the list and updates the views.
 * Installing puts a host object and several hooks in place and keeps the former ones, so removing
 * can restore them. Two keyboard commands show, switch or hide the browser through the main frame.
 */
#include "editviews/browsers/browser_doc.h"

#include "editviews/browsers/browser_view.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_texture_page.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "render/font.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/window_layout.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"
#include "editviews/editviews_registrations.h"

#include <QFileInfo>
#include <QPointer>

IMPLEMENT_SERIAL_CLASS(BROWSER_DOC, DIVUD_DOC, 1)

BROWSER_DOC::BROWSER_DOC() = default;

BROWSER_DOC::~BROWSER_DOC() = default;

void BROWSER_DOC::SetSource(BROWSER_SOURCE* source, int kind, int mode)
{
    if (source == m_source && kind == m_kind && mode == m_mode)
        return;
    // All three are stored before the refresh, because GetTypeName and the view's OnUpdate read
    // them back from here.
    m_source = source;
    m_kind = kind;
    m_mode = mode;
    UpdateTitle();
    update_all_views(this);
}

// Swaps the pointer alone. Neither the title nor the views are refreshed here, since the listed
// kind and mode stay the same.
void BROWSER_DOC::ReplaceSourceIfShowing(BROWSER_SOURCE* source, int kind, int mode)
{
    if (source != m_source && kind == m_kind && mode == m_mode)
        m_source = source;
}

// The pointer is not owned and is only compared here, never followed, so a source may be forgotten
// while it is being destroyed. Kind and mode stay, and the next GetFileList may attach the current
// title instead.
void BROWSER_DOC::ForgetSource(BROWSER_SOURCE* source)
{
    if (source && source == m_source)
        m_source = nullptr;
}

// Graphics and backgrounds fall back to the current title, typefaces to the style document and
// textures to the shader document. When the fallback cannot be had, m_source keeps its old value,
// so the browser is not left without a source by a change of mode.
void BROWSER_DOC::AttachDefaultSource(int kind, int mode)
{
    switch (mode) {
    case browse_graphics:
    case browse_backgrounds:
        if (KGEN_DOC* title = find_current_kgen_doc(false))
            m_source = title;
        break;
    case browse_typefaces:
        if (STYLE_DOC* style = get_style_doc(create_hidden))
            m_source = style;
        break;
    case browse_textures:
        if (SHADER_DOC* shaders = get_shader_doc(create_hidden))
            m_source = shaders;
        break;
    default: break;
    }
    (void)kind;
}

void BROWSER_DOC::SetMode(int kind, int mode)
{
    if (kind == m_kind && mode == m_mode)
        return;
    // Without a source the mode is left alone; GetFileList is the place that attaches a first one.
    if (!m_source)
        return;
    // The old kind tells a real change of listing from a change of purpose. Graphics to
    // backgrounds stays within kind 1, so the same files remain and the views need no refill.
    const int old_kind = m_kind;
    m_kind = kind;
    m_mode = mode;
    if (!m_source->AcceptsBrowse(kind, mode))
        AttachDefaultSource(kind, mode);
    UpdateTitle();
    if (kind != old_kind) {
        SelectCurrentItem();
        update_all_views(this);
    }
    // As a frame being hidden is told: its pane shows the listed folder again, and its
    // next showing selects the source's file. A file of the kind listed before is told of
    // no more.
    if (BROWSER_VIEW* view = View()) {
        view->RefreshStatus();
        for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
            if (auto* frame = qobject_cast<BROWSER_FRAME*>(up)) {
                frame->NoteHidden();
                break;
            }
    }
    if (kind != old_kind)
        status_message_text(QStringLiteral("Ready"));
}

// The source acts first and the stills link, when set, runs after it, so the stills grid is
// refilled from the state the pick has left.
void BROWSER_DOC::ApplyItem(const QString& item)
{
    if (!m_source)
        return;
    m_source->ApplyBrowserItem(item, m_mode);
    if (browser_links().show_first_still)
        browser_links().show_first_still();
}

// The folder changes through the cd call, not through the list, so a caller has to refresh its own
// view afterwards, as OnChangeDirectory does.
void BROWSER_DOC::ChangeFolder(const QString& folder)
{
    if (m_source)
        call_cd(EXEC_RUN, folder, m_kind);
}

FILE_ITERATOR* BROWSER_DOC::GetFileList()
{
    // Without a source the current title is served in graphics mode. The views are not
    // told: they are asking for the list and fill from it next.
    if (!m_source)
        if (KGEN_DOC* title = find_current_kgen_doc(false)) {
            // Set field by field and not through SetSource, whose view update would start a second
            // fill inside the one that is asking for this list.
            m_source = title;
            m_kind = 1;
            m_mode = browse_graphics;
            UpdateTitle();
        }
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(m_kind) : nullptr;
    return doc_template ? doc_template->GetFileList() : nullptr;
}

void BROWSER_DOC::SelectCurrentItem()
{
    FILE_ITERATOR* list = GetFileList();
    QString key;
    // Typefaces are looked up by the current font's typeface name, everything else by the title's
    // file name without its folder. An empty key, or one not in the list, ends at index 0.
    if (m_mode == browse_typefaces) {
        if (STYLE_DOC* style = get_style_doc(create_never))
            if (FONT* font = style->GetFont())
                key = font->typeface_name;
    } else if (KGEN_DOC* title = find_current_kgen_doc(true)) {
        key = QFileInfo(title->GetPathName()).fileName();
    }
    int index = 0;
    if (list && !key.isEmpty()) {
        // Find by exact name from the start (mode 0); the cursor it leaves is not ours.
        const int at = list->Find(key, 0);
        index = at >= 0 ? at : 0;
    }
    if (BROWSER_VIEW* view = View())
        view->SelectIndex(index);
}

// Only raises the flag. The reload waits for OnIdleWork, so several notices before the next pass
// cost a single reading of the folder.
int BROWSER_DOC::MarkStaleIfShowing(int kind)
{
    if (kind == m_kind)
        m_stale = true;
    return m_kind;
}

QString BROWSER_DOC::GetTypeName() const
{
    if (!m_source)
        return QString();
    // A source title "pictures" comes back as "Pictures " with a space at its end. The empty title
    // has to be turned away first, because title[0] needs a character to be there.
    QString title = m_source->GetBrowserTitle(m_mode);
    if (title.isEmpty())
        return QString();
    title[0] = title[0].toUpper();
    return title + QLatin1Char(' ');
}

// A stale list uses up the whole pass and returns 1, so the view's drawing work waits for a later
// one. The list is reloaded before the views are updated, or they would fill from the old entries.
int BROWSER_DOC::OnIdleWork()
{
    if (m_stale) {
        // Files came or went: the list is read again before the views fill from it.
        DOC_MANAGER* manager = get_doc_manager();
        if (DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(m_kind) : nullptr)
            if (FILE_ITERATOR* list = doc_template->GetFileList())
                list->Reload();
        UpdateTitle();
        update_all_views(this);
        m_stale = false;
        return 1;
    }
    BROWSER_VIEW* view = View();
    return view && view->isVisible() ? view->OnIdle() : 0;
}

BROWSER_VIEW* BROWSER_DOC::View() const
{
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* browser = qobject_cast<BROWSER_VIEW*>(view))
            return browser;
    return nullptr;
}

// Without create this is a pure lookup that opens nothing, which lets notices and hooks ask for
// the browser freely.
BROWSER_DOC* get_browser_doc(bool create)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<BROWSER_DOC*>(manager->GetDocument(kind_browser, create ? create_visible : create_never))
                   : nullptr;
}

BROWSER_LINKS& browser_links()
{
    static BROWSER_LINKS links;
    return links;
}

// ---------------------------------------------------------------------------------------
// The host the sources reach

namespace
{
// Looks the document up at each call and holds no pointer to it, so it goes on working after the
// browser is closed and opened again. Only Show may bring a browser into being.
class BROWSER_HOST : public BROWSER_SOURCE_HOST {
public:
    BROWSER_SOURCE* CurrentSource() const override
    {
        BROWSER_DOC* browser = get_browser_doc(false);
        return browser ? browser->Source() : nullptr;
    }
    void ForgetSource(BROWSER_SOURCE* source) override
    {
        if (BROWSER_DOC* browser = get_browser_doc(false))
            browser->ForgetSource(source);
    }
    void MarkStaleIfShowing(int kind) override
    {
        if (BROWSER_DOC* browser = get_browser_doc(false))
            browser->MarkStaleIfShowing(kind);
    }
    void Show(BROWSER_SOURCE* source, int kind, int mode) override
    {
        if (BROWSER_DOC* browser = get_browser_doc(true))
            browser->SetSource(source, kind, mode);
    }
    void TakeOverIfShowing(BROWSER_SOURCE* source, int kind, int mode) override
    {
        if (BROWSER_DOC* browser = get_browser_doc(false))
            browser->ReplaceSourceIfShowing(source, kind, mode);
    }
};

// Owns the host that is installed and remembers what stood in each place before, for
// remove_file_browser to put back.
struct INSTALLED {
    bool installed = false;
    BROWSER_HOST host;
    BROWSER_SOURCE_HOST* previous_host = nullptr;
    std::function<void()> previous_browse_typefaces;
    TEXTURE_BROWSER_OPENER previous_texture_opener;
    std::function<void(int)> previous_files_changed;
    std::function<void(int)> previous_saved_files_changed;
};
INSTALLED& installed()
{
    static INSTALLED state;
    return state;
}
} // namespace

void install_file_browser()
{
    INSTALLED& state = installed();
    if (state.installed)
        return;
    // Guards against a second install, which would save the browser's own hooks as the previous
    // ones and leave nothing else to restore.
    state.installed = true;
    state.previous_host = set_browser_source_host(&state.host);
    state.previous_browse_typefaces = style_view_links().browse_typefaces;
    style_view_links().browse_typefaces = [] {
        if (STYLE_DOC* style = get_style_doc(create_hidden))
            style->ShowInBrowser(kind_face, browse_typefaces);
    };
    state.previous_texture_opener = set_texture_browser_opener(
        [](BROWSER_SOURCE* source, int kind, int mode) {
            if (source)
                source->ShowInBrowser(kind, mode);
        });
    // The hooks are copied, one member is replaced and the whole set is written back, so the other
    // members keep their values.
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    state.previous_files_changed = hooks.files_changed;
    hooks.files_changed = [](int kind) {
        if (BROWSER_DOC* browser = get_browser_doc(false))
            browser->MarkStaleIfShowing(kind);
    };
    set_doc_template_hooks(hooks);
    // A document saved, a file deleted: the same refresh.
    state.previous_saved_files_changed = divud_doc_hooks().files_of_kind_changed;
    divud_doc_hooks().files_of_kind_changed = [](int kind) {
        if (BROWSER_DOC* browser = get_browser_doc(false))
            browser->MarkStaleIfShowing(kind);
    };
}

// Restores in the reverse order of installing. Anything hooked on top of the browser later must be
// taken off first, or these assignments overwrite it.
void remove_file_browser()
{
    INSTALLED& state = installed();
    if (!state.installed)
        return;
    divud_doc_hooks().files_of_kind_changed = state.previous_saved_files_changed;
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.files_changed = state.previous_files_changed;
    set_doc_template_hooks(hooks);
    set_texture_browser_opener(state.previous_texture_opener);
    style_view_links().browse_typefaces = state.previous_browse_typefaces;
    set_browser_source_host(state.previous_host);
    // The host lives inside this state, so the state is reset only after the former host is back
    // in place. The reset also clears the installed flag, and the browser can be installed again.
    state = INSTALLED{};
}

// ---- the dedicated keyboard's two browser keys ------------------------------------------

namespace
{
// A key brings the browser up in its mode, switches a browser showing another mode to it,
// and hides a browser already showing it.
class BROWSER_KEY_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_browser_key_typefaces && id != id_browser_key_graphics)
            return false;
        const bool typefaces = id == id_browser_key_typefaces;
        const int mode = typefaces ? browse_typefaces : browse_graphics;
        const int browse = typefaces ? id_browse_typefaces : id_browse_graphics;
        MAIN_FRAME* frame = get_main_frame();
        if (!frame)
            return true;
        // A browser that is shown in the other mode is only switched. Going on to the toggle would
        // hide it.
        BROWSER_DOC* browser = get_browser_doc(false);
        if (browser && is_kind_shown(kind_browser, layout_channel_any) && browser->Mode() != mode) {
            frame->RunCommand(browse);
            return true;
        }
        // The toggle comes before the browse command because BROWSER_COMMANDS, which carries that
        // command out, exists only while there is a browser view.
        if (toggle_kind(kind_browser, layout_channel_current))
            frame->RunCommand(browse);
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        return ui.id == id_browser_key_typefaces || ui.id == id_browser_key_graphics;
    }
};

// The weak pointer reads null once the frame is destroyed, so join_browser_keys does not call
// RemoveCommandTarget on a dead frame.
struct BROWSER_KEYS_JOIN {
    QPointer<MAIN_FRAME> frame;
    BROWSER_KEY_COMMANDS commands;
};
BROWSER_KEYS_JOIN& browser_keys()
{
    static BROWSER_KEYS_JOIN state;
    return state;
}
} // namespace

void join_browser_keys(MAIN_FRAME* frame)
{
    BROWSER_KEYS_JOIN& state = browser_keys();
    // Joining the same frame again does nothing, which keeps the command target from being added
    // to it twice.
    if (!frame || frame == state.frame)
        return;
    if (state.frame)
        state.frame->RemoveCommandTarget(&state.commands);
    state.frame = frame;
    frame->AddCommandTarget(&state.commands);
}

void register_browser_doc_classes()
{
    register_class_BROWSER_DOC();
}
