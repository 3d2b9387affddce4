#include "model/kgen_doc.h"

#include "core/fstring.h"
#include "core/preference.h"
#include "model/dnode.h"
#include "model/layer.h"
#include "model/look.h"
#include "render/details.h"
#include "render/glyph_manager.h"
#include "render/shader.h"
#include "model/root.h"
#include "model/title_links.h"
#include "shell/checkpoint.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"

#include <QDir>
#include <QFileInfo>

IMPLEMENT_SERIAL_CLASS(KGEN_DOC, DIVUD_DOC, 1)

namespace
{
// Whether a path lies in a folder or below it.
bool path_is_below(const QString& path, const QString& folder)
{
    if (folder.trimmed().isEmpty())
        return false;
    const QString base = QDir::cleanPath(QFileInfo(folder.trimmed()).absoluteFilePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return file.startsWith(base.endsWith(u'/') ? base : base + u'/');
}

bool uses_live_kind(const DNODE* node, int wanted)
{
    const LOOK* look = node->GetLook();
    if (!look)
        return false;
    TITLE_RENDER_LINK& link = title_render_link();
    for (int i = 0; i < look->GetDetailCount(); ++i)
        if (const DETAIL* detail = look->DetailAt(i); detail && link.LiveShaderKind(detail->Shader()) == wanted)
            return true;
    return false;
}
} // namespace

KGEN_DOC::KGEN_DOC()
{
    SetKind(kind_graphic);
    KGEN_DOC::DeleteContents();
}

KGEN_DOC::~KGEN_DOC()
{
    ReleaseNodes();
}

void KGEN_DOC::ReleaseNodes()
{
    if (DNODE* current = GetCurrentNode())
        current->OnLoseCurrent();
    KOBJ::UnsetPtr(&m_current_node);
    KOBJ::UnsetPtr(&m_attach_node);
    DetachRoot();
}

void KGEN_DOC::DeleteContents()
{
    ReleaseNodes();
    {
        GLYPH_MANAGER_LOCK lock;
        get_glyph_manager()->MakeRoom(0);
    }
    m_selected_count = 0;
    m_extend_selection = 0;
    m_cache_refresh_pending = 0;
    m_glyph_recording = glyphs_never;
    m_layers_modified = 0;
    m_macro_refusal_reported = false;
    SetChangeLevel(3);
    DIVUD_DOC::DeleteContents();
}

bool KGEN_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    SetRoot(nullptr);
    SetModified(false);
    return true;
}

// ---------------------------------------------------------------------------------------
// The tree

ROOT* KGEN_DOC::GetRoot()
{
    if (!m_root)
        SetRoot(nullptr);
    return static_cast<ROOT*>(m_root);
}

ROOT* KGEN_DOC::GetRootIfAny() const
{
    return static_cast<ROOT*>(m_root);
}

void KGEN_DOC::SetRoot(ROOT* root)
{
    if (root && root == m_root)
        return;
    KPTR<ROOT> hold(root ? root : new ROOT(nullptr));
    DetachRoot();
    KOBJ::SetPtr(m_root, hold.get());
    hold->SetDocument(this);
    SetCurrentNode(hold.get());
}

void KGEN_DOC::DetachRoot()
{
    ROOT* root = GetRootIfAny();
    if (!root)
        return;
    KPTR<ROOT> hold(root);
    // The children go without undo records: the tree leaves the document as a whole.
    root->SetDocument(nullptr);
    root->DetachChildren();
    KOBJ::UnsetPtr(&m_root);
}

bool KGEN_DOC::ContainsNode(const KNODE* node) const
{
    const ROOT* root = GetRootIfAny();
    return root && node && root->IsAncestorOf(node);
}

DNODE* KGEN_DOC::GetCurrentNode() const
{
    return static_cast<DNODE*>(m_current_node);
}

void KGEN_DOC::SetCurrentNode(DNODE* node)
{
    if (!node)
        return;
    KPTR<DNODE> hold(node);
    if (DNODE* old = GetCurrentNode(); old && old != node)
        old->OnLoseCurrent();
    KOBJ::SetPtr(m_current_node, node);
    KOBJ::SetPtr(m_attach_node, node);
    node->OnBecomeCurrent();
    SetChangeLevel(1);
}

DNODE* KGEN_DOC::GetAttachNode() const
{
    return static_cast<DNODE*>(m_attach_node);
}

void KGEN_DOC::SetAttachNode(DNODE* node)
{
    KOBJ::SetPtr(m_attach_node, node);
}

void KGEN_DOC::NumberNodes()
{
    ROOT* root = GetRootIfAny();
    uint32_t index = 0;
    KNODE* previous = nullptr;
    for (KNODE* at = root; at; at = next_in_tree(at, root), ++index) {
        uint32_t code = DNODE::attach_root;
        if (at != root) {
            if (previous == at->GetParent())
                code = DNODE::attach_child;
            else if (previous && previous->GetParent() == at->GetParent())
                code = DNODE::attach_sibling;
            else
                code = DNODE::attach_after;
        }
        if (DNODE* node = as_dnode(at))
            node->SetTreePlace(index, code);
        previous = at;
    }
}

// ---------------------------------------------------------------------------------------
// Modified state and the stale area

void KGEN_DOC::SetModified(bool modified)
{
    m_layers_modified = modified ? 1 : 0;
    DIVUD_DOC::SetModified(modified);
    SetChangeLevel(3);
}

void KGEN_DOC::InvalidateRect(const DRECT& rect)
{
    m_dirty.UnionWith(rect);
}

void KGEN_DOC::TakeChangeStamp()
{
    m_change_stamp = next_kobj_serial();
}

// ---------------------------------------------------------------------------------------
// Selection

void KGEN_DOC::RecountSelection()
{
    ROOT* root = GetRootIfAny();
    int count = 0;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (at != root && (at->Flags() & KOBJ::flag_selected))
            ++count;
    m_selected_count = count;
}

void KGEN_DOC::SelectAll(bool on)
{
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && node != root)
            node->SetSelect(on);
}

bool KGEN_DOC::MayRunLayerMacros()
{
    const QString path = GetPathName();
    if (path.isEmpty())
        return true;
    if (PREFERENCE* preferences = current_preferences()) {
        if (path_is_below(path, preferences->GetGraphicDir()))
            return true;
        QStringList folders;
        FSTRING(preferences->GetSearchPath(PREFERENCE::kind_graphic)).SplitSemicolons(folders);
        for (const QString& folder : folders)
            if (path_is_below(path, folder))
                return true;
    }
    if (!m_macro_refusal_reported) {
        m_macro_refusal_reported = true;
        status_message_text(QStringLiteral("The layer macros of %1 were not run: the graphic was not opened from the "
                                           "graphics folders.")
                                .arg(path));
        log_status_message();
    }
    return false;
}

bool KGEN_DOC::OtherNodeUsesClipShader(const DNODE* node) const
{
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* other = as_dnode(at); other && other != node && other->UsesLiveShader() &&
                                         uses_live_kind(other, live_clip))
            return true;
    return false;
}

bool KGEN_DOC::OtherNodeUsesVideoShader(const DNODE* node) const
{
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* other = as_dnode(at); other && other != node && other->UsesLiveShader() &&
                                         uses_live_kind(other, live_video))
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------
// The current title document

KGEN_DOC* find_current_kgen_doc(bool create)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    if (auto* document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(kind_graphic, create_never)))
        return document;
    if (!create)
        return nullptr;
    // The program channel's graphic, else a new graphic window.
    auto* document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(select_program, create_never));
    if (!document)
        document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(kind_graphic, create_visible));
    if (document)
        manager->SetActiveDocument(document, true);
    return document;
}

KGEN_DOC* get_kgen_doc()
{
    return find_current_kgen_doc(true);
}

KGEN_DOC* get_kgen_doc_if_open()
{
    return find_current_kgen_doc(false);
}
