/*
 * Keeps a graphic as a tree of nodes under one root, with a background, a current node and the
 * clip and effect associated with it. DeleteContents brings all of this to the empty state, for
 * the constructor as well, and OnNewDocument builds a root, a background and a first field on top.
 * Edits report through the SetModified family, which tells layers, background and clip apart, and
 * through InvalidateRect, which collects the area to redraw. Commands find the graphic they work
 * on through find_current_kgen_doc, which can open one or refuse it while a run holds the program.
 */
#include "model/kgen_doc.h"

#include "core/fstring.h"
#include "klang/preference.h"
#include "klang/preference_folders.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "model/model_registrations.h"
#include "model/rollinfo.h"
#include "klang/command_registry.h"
#include "klang/command_text.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/learning.h"
#include "model/doc_links.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/ramp.h"
#include "render/glyph_manager.h"
#include "pixels/shader.h"
#include "model/root.h"
#include "model/title_links.h"
#include "model/title_undo_items.h"
#include "geometry/curve.h"
#include "shell/checkpoint.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/program_hold.h"
#include "shell/status_line.h"
#include "video/channel_controller.h"
#include "fileio/document_file_commands.h"

#include <QDir>
#include <QFileInfo>

IMPLEMENT_SERIAL_CLASS(KGEN_DOC, DIVUD_DOC, 1)

namespace
{
// The settings in use, when the language that makes them runs.
const SETTINGS* running_settings()
{
    // Null without a command index, so callers must have an answer of their own for that case, as
    // the constructor and ScrollFlagsFromType do.
    return command_index() ? GetSettings() : nullptr;
}

bool uses_live_kind(const DNODE* node, int wanted)
{
    // A node without a look uses no shader at all. Details can be null too, and are tested before
    // their shader is asked for.
    const LOOK* look = node->GetLook();
    if (!look)
        return false;
    TITLE_RENDER_LINK& link = title_render_link();
    for (int i = 0; i < look->GetDetailCount(); ++i)
        if (const DETAIL* detail = look->DetailAt(i); detail && link.LiveShaderKind(detail->Shader()) == wanted)
            return true;
    return false;
}

// `clear` empties a graphic's layers and background, each saved for undo first.
bool is_title_graphic(DIVUD_DOC& document)
{
    return dynamic_cast<KGEN_DOC*>(&document) != nullptr;
}
void graphic_layers_cleared(DIVUD_DOC& document)
{
    if (auto* graphic = dynamic_cast<KGEN_DOC*>(&document)) {
        record_saved_layers_checkpoint(graphic);
        graphic->ClearLayers();
    }
}
void graphic_background_cleared(DIVUD_DOC& document)
{
    if (auto* graphic = dynamic_cast<KGEN_DOC*>(&document)) {
        record_background_shader_checkpoint(graphic);
        graphic->ClearBackground();
    }
}
} // namespace

// The roll information is made in the initialiser list because DeleteContents, called at the end
// of the constructor, already invalidates it.
KGEN_DOC::KGEN_DOC() : m_rollinfo(std::make_unique<ROLLINFO>(this))
{
    SetKind(kind_graphic);
    if (const SETTINGS* settings = running_settings()) {
        m_nonnative_aspect = settings->nonnative_aspect;
        m_unknown_resolution = settings->unknown_resolution;
    }
    // Named with its class because a virtual call from a constructor would not reach a derived
    // class anyway.
    KGEN_DOC::DeleteContents();
}

KGEN_DOC::~KGEN_DOC()
{
    // The views, the style and the effects were told when the graphic was emptied last;
    // the document manager may be going too, so nothing is asked of it here.
    ReleaseNodes();
}

void KGEN_DOC::ReleaseNodes()
{
    // The current node is told while the tree is still whole; after that the two node references
    // are dropped, and the root goes last.
    if (DNODE* current = GetCurrentNode())
        current->OnLoseCurrent();
    KOBJ::UnsetPtr(&m_current_node);
    KOBJ::UnsetPtr(&m_attach_node);
    DetachRoot();
}

void KGEN_DOC::DeleteContents()
{
    TITLE_DOC_LINK& link = title_doc_link();
    // Must come before m_background_hidden is set below, since it asks whether the background
    // being removed was on show.
    if (!m_background_hidden)
        InvalidateRect(current_world_box());
    ReleaseNodes();
    m_background.Reset();
    m_background_hidden = 1;
    m_crawl_rows_composed = 0;
    // The graphic type is not reset here, so the scroll flags are worked out from it again instead
    // of being cleared.
    ScrollFlagsFromType();
    m_learned_text.clear();
    m_alt_path_name.clear();
    link.GraphicGoingAway(this);
    m_selected_count = 0;
    m_extend_selection = 0;
    SetChangeLevel(3);
    // The display buffer is dropped only where there are views to show it.
    if (ViewCount() > 0)
        link.DiscardDisplayBuffer(this);
    m_main_view_index = 0;
    m_linked_document = nullptr;
    m_title_active = 0;
    m_cache_refresh_pending = 0;
    m_glyph_recording = glyphs_never;
    m_record_bitmap = 0;
    m_compress_exports = 1;
    m_export_key = 1;
    m_automation_wait = 0;
    m_glyph_records.reset();
    m_rollinfo->Invalidate();
    m_layers_modified = 0;
    m_background_modified = 0;
    m_background_guard = 0;
    m_render_layers = 0;
    m_render_background = 0;
    m_clip_modified = 0;
    m_clip_guard = 0;
    m_associated_clip.clear();
    m_associated_ext_clip.clear();
    m_associated_effect.clear();
    m_associated_clip_mark = {};
    m_associated_effect_mark = {};
    m_rate_override = 0;
    m_effect_rate = 1.0;
    m_macro_refusal_reported = false;
    link.MakeGlyphRoom();
    // Asks with the lookup that opens nothing: get_kgen_doc could put up a new graphic window in
    // the middle of emptying this one.
    if (this == get_kgen_doc_if_open())
        link.RefreshStyle();
    if (ViewCount() > 0 && IsScrollable())
        link.ResetScrollPosition(this);
    DIVUD_DOC::DeleteContents();
}

bool KGEN_DOC::OnNewDocument()
{
    // While this is 0 UpdateTitle returns at once, so no title is shown for a graphic that is half
    // built. If the base class fails, the title stays off.
    m_title_active = 0;
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    m_title_active = 0;
    m_has_loaded_file = false;
    // The new graphic has a grey background ready but hidden; it appears once something clears the
    // hidden flag.
    m_background = new KCOLOR(RGBA::DarkGrey);
    m_background_hidden = 1;
    // A null argument makes SetRoot create an empty root, which the first field below needs to
    // hang from.
    SetRoot(nullptr);
    try {
        GetCurrentField(field_place_cursor);
    } catch (const std::exception&) {
        // A graphic without its first field is still a graphic.
    }
    m_title_active = 1;
    // Building the field may have marked the graphic as changed, so the marks are cleared after
    // it, and the title is written last.
    SetModified(false);
    UpdateTitle();
    return true;
}

void KGEN_DOC::ScrollFlagsFromType()
{
    // Writes the flags directly and marks nothing as modified, unlike SetGraphicType, because here
    // the flags are merely brought in line with a type that is already set.
    switch (m_graphic_type) {
    case graphic_roll: m_scroll_flags = scroll_vertical; break;
    case graphic_crawl: {
        // A crawl is composed in rows that scroll vertically unless the settings ask for
        // horizontal composing; without settings it is vertical.
        const SETTINGS* settings = running_settings();
        m_scroll_flags = settings && settings->crawl_compose_horizontal ? scroll_horizontal : scroll_vertical;
        break;
    }
    default: m_scroll_flags = 0; break;
    }
}

// ---------------------------------------------------------------------------------------
// The tree

ROOT* KGEN_DOC::GetRoot()
{
    // Makes the root on first use and so can change the document. Code that merely looks at the
    // tree uses GetRootIfAny and must expect null.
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
    // Setting the same root again is ignored, but a null argument gets past this test and replaces
    // the present tree with an empty root.
    if (root && root == m_root)
        return;
    // The new root is held before the old one is detached, so it stays alive until the document
    // has its own reference.
    KPTR<ROOT> hold(root ? root : new ROOT(nullptr));
    DetachRoot();
    KOBJ::SetPtr(m_root, hold.get());
    hold->SetDocument(this);
    // The current node may still belong to the tree that has just left; making the root current
    // lets that node go and moves the attach node as well.
    SetCurrentNode(hold.get());
}

void KGEN_DOC::DetachRoot()
{
    ROOT* root = GetRootIfAny();
    if (!root)
        return;
    // Keeps the root alive after the document's reference is dropped at the end, so the calls in
    // between have a valid object.
    KPTR<ROOT> hold(root);
    // What the tree drew must go from the picture with it (the views, the channels and
    // the pictures saved later show the document, not what was there).
    root->InvalidateDrawnAreas();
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
    // A null node is ignored, so the current node cannot be cleared from here; ReleaseNodes does
    // that.
    if (!node)
        return;
    KPTR<DNODE> hold(node);
    // The old node is told before the pointer changes, and the new one after it. Making the same
    // node current again skips the first call but repeats the second.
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
    // Moves the attach node alone; the next SetCurrentNode puts it back on the current node.
    KOBJ::SetPtr(m_attach_node, node);
}

void KGEN_DOC::NumberNodes()
{
    ROOT* root = GetRootIfAny();
    // Gives the nodes their position in a pre-order walk and a code for how each one hangs on the
    // node before it. The index also counts nodes that are not a DNODE, so the numbers stored can
    // have gaps.
    uint32_t index = 0;
    KNODE* previous = nullptr;
    for (KNODE* at = root; at; at = next_in_preorder(at, root), ++index) {
        uint32_t code = DNODE::attach_root;
        if (at != root) {
            // Take a root with children A and B, where A has a child a1. A and a1 follow their
            // parents and are children; B follows a1, which has another parent, so it is "after".
            // Without a1, B would follow A directly and be a sibling.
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

bool KGEN_DOC::BlankForModified() const
{
    // All three must hold: no content, a hidden background and no file path. A blank graphic with
    // a path can still be marked as modified.
    return IsBlank() && m_background_hidden && GetFullPath().isEmpty();
}

void KGEN_DOC::SetModifiedFlag(bool modified)
{
    ++m_content_count;
    const uint32_t value = modified ? 1 : 0;
    // While SetBackgroundModified or SetClipModified has its guard up, the value goes to that one
    // part. Without a guard it goes to all three, so a guard left raised would send later changes
    // to the wrong part.
    if (m_background_guard) {
        m_background_modified = value;
    } else if (m_clip_guard) {
        m_clip_modified = value;
    } else {
        m_layers_modified = value;
        m_background_modified = value;
        m_clip_modified = value;
    }
    DIVUD_DOC::SetModifiedFlag(modified);
}

void KGEN_DOC::SetModified(bool modified)
{
    // An untitled graphic with nothing in it has nothing to lose.
    const bool value = modified && !BlankForModified();
    m_layers_modified = m_background_modified = m_clip_modified = value ? 1 : 0;
    DIVUD_DOC::SetModified(value);
    // The change level rises and the learned text goes even when the flag is being cleared; the
    // roll information is dropped just for a real modification.
    SetChangeLevel(3);
    m_learned_text.clear();
    title_doc_link().GraphicChanged(this);
    if (value)
        m_rollinfo->Invalidate();
}

void KGEN_DOC::SetBackgroundModified(bool modified)
{
    const bool value = modified && !BlankForModified();
    m_background_modified = value ? 1 : 0;
    m_background_guard = 1;
    // The document as a whole stays modified while its layers are: clearing the background's mark
    // with m_layers_modified at 1 still passes true.
    DIVUD_DOC::SetModified(m_layers_modified || value);
    m_background_guard = 0;
    SetChangeLevel(3);
    m_rollinfo->Invalidate();
}

void KGEN_DOC::SetClipModified(bool modified)
{
    // A change of clip or effect leaves the picture alone, so neither the change level nor the
    // roll information is touched. There is no test for a blank graphic either: an empty untitled
    // one can be marked through here.
    m_clip_modified = modified ? 1 : 0;
    m_clip_guard = 1;
    DIVUD_DOC::SetModified(modified);
    m_clip_guard = 0;
}

void KGEN_DOC::InvalidateRect(const DRECT& rect)
{
    // The count rises with each stale area as well as with each call of SetModifiedFlag, so a
    // changed count means that the content may differ.
    ++m_content_count;
    m_dirty.UnionWith(rect);
}

void KGEN_DOC::TakeChangeStamp()
{
    m_change_stamp = next_kobj_serial();
}

bool KGEN_DOC::MayRunLayerMacros()
{
    // Macros run for a graphic without a path and for one from the graphics folders. For other
    // paths the answer is no, and that is reported once until DeleteContents resets the mark,
    // however often the layers ask.
    const QString path = GetPathName();
    if (path.isEmpty())
        return true;
    if (path_in_preference_folders(path, PREFERENCE::kind_graphic))
        return true;
    if (!m_macro_refusal_reported) {
        m_macro_refusal_reported = true;
        // The path last: the status bar shows the start of a long text.
        status_message_text(QStringLiteral("Layer macros were not run: the graphic was not opened from the graphics "
                                           "folders: %1")
                                .arg(path));
        log_status_message();
    }
    return false;
}

bool KGEN_DOC::OtherNodeUsesClipShader(const DNODE* node) const
{
    ROOT* root = GetRootIfAny();
    // The node passed in is left out, so a node about to give up its clip shader can ask whether
    // another one still needs it. A null node leaves nobody out.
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

bool KGEN_DOC::LayerUsesClipShader(int layer_number, bool active_only) const
{
    if (active_only)
        return false;
    // Layer numbers start at 1. A smaller number gives no layer, the loop does not run and the
    // answer is false.
    LAYER* layer = layer_number >= 1 ? GetLayer(layer_number) : nullptr;
    for (KNODE* at = layer; at; at = next_in_tree(at, layer)) {
        DNODE* node = as_dnode(at);
        if (!node || !node->UsesLiveShader())
            continue;
        // A letter that is not shown does not count, even if its look holds the clip shader.
        if (dynamic_cast<const LETTER*>(node) && node->GetShow() == 0)
            continue;
        if (uses_live_kind(node, live_clip))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Window title, description and the graphic as command text

QString KGEN_DOC::GetTypeName() const
{
    if (CHANNEL_CONTROLLER* controller = get_channel_controller())
        return controller->GetChannelLabel(this);
    return DIVUD_DOC::GetTypeName();
}

void KGEN_DOC::UpdateTitle()
{
    // OnNewDocument and DeleteContents hold titles back through this flag.
    if (!m_title_active)
        return;
    QString text = GetFullPath();
    if (text.isEmpty())
        text = GetUntitledName();
    if (IsModified())
        text += u'*';
    // The notes in brackets belong to a graphic that has a view and is on the preview or program
    // display. A modified graphic with one clip might read "Preview - name* [Clip: opening]".
    const int display = GetDisplayKind();
    if (ViewCount() > 0 && (display == display_preview || display == display_program)) {
        if (!m_alt_path_name.isEmpty()) {
            FSTRING shown(m_alt_path_name);
            if (DOC_TEMPLATE* graphics = FindTemplate())
                shown.MakeRelativePath(graphics->GetFolder());
            text += QStringLiteral(" [template: %1]").arg(shown);
        }
        const QString& clip = m_associated_clip;
        const QString& external = m_associated_ext_clip;
        // With both clips set they share one bracket, the external one behind "Gldr:"; with a
        // single clip the label is in the singular.
        if (!clip.isEmpty() && !external.isEmpty())
            text += QStringLiteral(" [%1: %2 Gldr:%3]").arg(QStringLiteral("Clips"), clip, external);
        else if (!clip.isEmpty())
            text += QStringLiteral(" [%1: %2]").arg(QStringLiteral("Clip"), clip);
        else if (!external.isEmpty())
            text += QStringLiteral(" [%1: %2]").arg(QStringLiteral("Clip"), QStringLiteral("Gldr:") + external);
        if (!m_associated_effect.isEmpty()) {
            const DOC_MANAGER* manager = get_doc_manager();
            // The label follows the kind that the document manager reads from the file name.
            // Without a manager, or for another kind, it stays empty and the file name is shown
            // all the same.
            const int kind = manager ? manager->KindFromFileName(m_associated_effect) : 0;
            const QString label = kind == 16 ? QStringLiteral("Motion") : kind == 17 ? QStringLiteral("Effect") : QString();
            text += QStringLiteral(" [%1: %2]").arg(label, QFileInfo(m_associated_effect).fileName());
        }
    }
    QString title = GetTypeName();
    if (!text.isEmpty())
        title += (title.isEmpty() ? QString() : QStringLiteral(" - ")) + text;
    // The window is not touched when the text is unchanged, as this runs after many small edits.
    if (title != GetTitle())
        SetTitle(title);
}

QString KGEN_DOC::GetDescription() const
{
    QString text;
    for (LAYER* layer = GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
        QString name;
        layer->GetLayerName(name);
        // A name gives at most 20 characters and a space, and the walk stops once the text is past
        // 50, so the result has at most 71 characters. Three names of 20 or more end it at 63.
        text += name.left(20) + u' ';
        if (text.size() > 50)
            break;
    }
    return text;
}

bool KGEN_DOC::NeedsDisplayUpdate() const
{
    // The link takes a graphic that is not const, hence the cast.
    auto* self = const_cast<KGEN_DOC*>(this);
    TITLE_DOC_LINK& link = title_doc_link();
    if (ViewCount() == 0 || link.RenderingSuspended(self))
        return false;
    // Waiting render work is reason enough by itself; otherwise a change level other than zero
    // decides.
    if (link.HasRenderWork(self))
        return true;
    return GetChangeLevel() != 0;
}

QString KGEN_DOC::GetCurrentFieldText()
{
    FIELD* field = GetCurrentField(field_place_cursor);
    return field ? field->GetWords() : QString();
}

bool KGEN_DOC::SetCurrentFieldBaseline(CURVE* curve)
{
    FIELD* field = GetCurrentField(field_place_cursor);
    return field && field->SetBaseline(curve);
}

bool KGEN_DOC::HasStoredGlyphs() const
{
    ROOT* root = GetRootIfAny();
    TITLE_DOC_LINK& link = title_doc_link();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && node->GetGlyphDesc() && link.GlyphIsStored(node->GetGlyphDesc()))
            return true;
    return false;
}

namespace
{
// A learned command line: the name and its values, separated by the value marker.
QString learned_line(const QString& name, const QStringList& values)
{
    // The marker stands before each value and not between values, so a command without values is
    // just its name.
    QString line = name;
    for (const QString& value : values)
        line += QChar(marker_blank) + value;
    return line;
}
} // namespace

QString KGEN_DOC::Learn(bool with_text)
{
    // The macro editor is emptied before the first line is produced. Without text the lines go to
    // the learn hook alone and the returned text is empty.
    if (with_text)
        title_doc_link().ClearMacroEditor();
    QString text;
    const auto sink = [with_text, &text](const QString& line) {
        if (const auto learn = command_registry_hooks().learn_line)
            learn(line);
        if (with_text) {
            // Only the text is wrapped for display; the hook gets the line as it was made.
            FSTRING shown(line);
            text += shown.WrapCommandText() + QStringLiteral("\r\n");
        }
    };

    // The lines the graphic's own commands would learn: background, scrolling and the
    // associated clip and effect.
    SHADER* background = GetBackgroundShader();
    // A hidden background is learned as "clear", so its shader is not part of what is learned.
    if (m_background_hidden || !background)
        sink(learned_line(QStringLiteral("clear"), QStringList{QStringLiteral("background")}));
    else
        sink(learned_line(QStringLiteral("background_shader"),
                          QStringList{u'(' + object_to_command_text(background, int(EXEC_RAW_SEPARATORS)) + u')'}));
    if (IsScrollable()) {
        // The horizontal value comes first, by position. If it is missing, the vertical one has to
        // be named: both give "on" and "on", vertical alone gives "vertical=on".
        QStringList values;
        if (IsHorizontalScroll())
            values << QStringLiteral("on");
        if (IsVerticalScroll())
            values << (IsHorizontalScroll() ? QStringLiteral("on") : QStringLiteral("vertical=on"));
        sink(learned_line(QStringLiteral("scroll"), values));
    }
    if (!m_associated_clip.isEmpty())
        sink(learned_line(QStringLiteral("associate_clip"), QStringList{quote_value_text(nullptr, m_associated_clip)}));
    if (!m_associated_effect.isEmpty()) {
        QStringList values{quote_value_text(nullptr, m_associated_effect)};
        // The same holds for the rate: after "-override_rate" it stands bare, otherwise it is
        // written as "rate=" and the number.
        if (m_rate_override)
            values << QStringLiteral("-override_rate");
        if (m_effect_rate != 2.0)
            values << (m_rate_override ? QString() : QStringLiteral("rate=")) + real_number_text(m_effect_rate);
        sink(learned_line(QStringLiteral("associate_effect"), values));
    }

    // The raster, then the tree: each as one learn call. The tree is this graphic's, which
    // need not be the current one.
    {
        LEARN_SESSION session(sink);
        session.ExpressSysvar(QStringLiteral("@resolution"));
    }
    {
        LEARN_SESSION session(sink);
        session.ExpressObject(QStringLiteral("@root"), GetRoot());
    }
    // Kept for later until SetModified or DeleteContents clears it; a call without text leaves the
    // stored one as it was.
    if (with_text)
        m_learned_text = text;
    return text;
}

// ---------------------------------------------------------------------------------------
// Modes and playout attributes

void KGEN_DOC::SetInsertMode(bool insert)
{
    // The checkpoint is taken before the mode changes, so that undo finds the old mode.
    record_kgen_data_checkpoint();
    m_insert_mode = insert ? 1 : 0;
    if (FIELD* field = GetCurrentField(field_look))
        field->DropMarkers();
    SetChangeLevel(1);
}

void KGEN_DOC::SetAssociatedClip(const QString& name)
{
    // Without a giver the association is credited to the remote mark in force at the time of the
    // call.
    SetAssociatedClip(name, current_remote_mark());
}

void KGEN_DOC::SetAssociatedClip(const QString& name, const REMOTE_MARK& giver)
{
    m_associated_clip = name;
    m_associated_clip_mark = giver;
    // Goes through the clip's own flag, so the layers and the background are not marked for a
    // change that does not draw anything; the title is then rewritten because it can name the
    // clip.
    SetClipModified(true);
    UpdateTitle();
}

void KGEN_DOC::SetAssociatedExtClip(const QString& name)
{
    m_associated_ext_clip = name;
    SetClipModified(true);
    UpdateTitle();
}

void KGEN_DOC::SetAssociatedEffect(const QString& name)
{
    SetAssociatedEffect(name, current_remote_mark());
}

void KGEN_DOC::SetAssociatedEffect(const QString& name, const REMOTE_MARK& giver)
{
    m_associated_effect = name;
    m_associated_effect_mark = giver;
    SetClipModified(true);
    UpdateTitle();
}

void KGEN_DOC::SetEffectRate(bool override_rate, double rate)
{
    // Sets neither a modified flag nor the title; a caller that wants the change noticed has to
    // see to that.
    m_rate_override = override_rate ? 1 : 0;
    m_effect_rate = rate;
}

void KGEN_DOC::SetGraphicType(int32_t type)
{
    // A new type marks the graphic as modified. For the same type the roll information is still
    // dropped if it was made for another one.
    if (type != m_graphic_type) {
        m_graphic_type = type;
        SetModified(true);
    } else if (m_rollinfo->GetGraphicType() != type) {
        m_rollinfo->Invalidate();
    }
    // The flags are compared before and after, so setting the type a graphic already has does not
    // mark it as modified for its scrolling.
    const auto set_both = [this](int vertical, int horizontal) {
        const uint8_t before = m_scroll_flags;
        SetVerticalScroll(vertical);
        SetHorizontalScroll(horizontal);
        if (m_scroll_flags != before)
            SetModified(true);
    };
    // A roll scrolls vertically and a crawl as the settings say; both hide the background.
    if (type == graphic_roll) {
        set_both(1, 0);
        SetBackgroundHidden(true);
    } else if (type == graphic_crawl) {
        const SETTINGS* settings = running_settings();
        const bool horizontal = settings && settings->crawl_compose_horizontal;
        set_both(horizontal ? 0 : 1, horizontal ? 1 : 0);
        SetBackgroundHidden(true);
    } else {
        set_both(0, 0);
        // Leaving a roll or crawl brings a hidden background back, except for a plain colour,
        // which stays hidden. A new graphic, with its hidden grey, therefore keeps it hidden.
        if (m_background_hidden && !dynamic_cast<KCOLOR*>(GetBackgroundShader()))
            SetBackgroundHidden(false);
    }
}

// ---------------------------------------------------------------------------------------
// Background

SHADER* KGEN_DOC::GetBackgroundShader() const
{
    return m_background.get();
}

SHADER* KGEN_DOC::GetSubBackgroundShader() const
{
    return m_sub_background.get();
}

void KGEN_DOC::SetBackgroundHidden(bool hidden)
{
    // Nothing is redrawn or marked when the state is already the one asked for. No checkpoint is
    // taken here, so a caller that wants undo records it first, as SetBackgroundShader does.
    if ((m_background_hidden != 0) == hidden)
        return;
    m_background_hidden = hidden ? 1 : 0;
    InvalidateRect(GetViewWorldRect());
    SetBackgroundModified(true);
}

void KGEN_DOC::SetBackgroundShader(SHADER* shader, bool hidden)
{
    // Null hides the background and keeps the shader it has, ready to be shown again.
    if (!shader) {
        SetBackgroundHidden(true);
        return;
    }
    // One checkpoint covers both changes, the shader and its visibility, and must come before the
    // first of them.
    if (shader != GetBackgroundShader() || hidden != (m_background_hidden != 0))
        record_background_shader_checkpoint(this);
    SetBackgroundHidden(hidden);
    if (shader == GetBackgroundShader())
        return;
    m_background = shader;
    // A ramp behind the layers spans the screen, wherever it was placed before.
    if (auto* ramp = dynamic_cast<RAMP*>(shader)) {
        DQUAD screen;
        screen.FromDrect(current_world_box());
        ramp->SpanArea(screen);
    }
    // A hidden shader changes nothing on screen, so no area becomes stale, but the background
    // still counts as modified.
    if (!hidden)
        InvalidateRect(GetViewWorldRect());
    SetBackgroundModified(true);
}

void KGEN_DOC::SetSubBackgroundHidden(bool hidden)
{
    if ((m_sub_background_hidden != 0) == hidden)
        return;
    m_sub_background_hidden = hidden ? 1 : 0;
    // The sub-background is not marked as modified: switching it raises the change level for a
    // redraw, and even that is skipped when there is no shader to show.
    if (GetSubBackgroundShader()) {
        InvalidateRect(GetViewWorldRect());
        SetChangeLevel(2);
    }
}

// ---------------------------------------------------------------------------------------
// The current title document

namespace
{
// A command that builds or edits the current graphic (the title model's and the styles'
// commands) finds nothing to work on where that graphic is the program graphic a run
// holds: the refusal is said, and the command does nothing. What else asks for the current
// graphic (the windows that show it, the commands that only read it) finds it as ever.
bool graphic_command_refused(const KGEN_DOC* document)
{
    // Outside a run nothing is refused, and the command is not looked at.
    if (!program_held_by_run())
        return false;
    const KCOMMAND* command = performing_command();
    const int table = command ? command_table_of(command->row) : 0;
    // refuse_program_change is asked last and only for the two tables, because it reports the
    // refusal; asking it for other commands would announce a refusal that does not happen.
    return (table == CT_TITLE_MODEL || table == CT_STYLES) && refuse_program_change(document);
}
} // namespace

KGEN_DOC* find_current_kgen_doc(bool create)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    // The run's command events work on the graphic on air, whichever window the operator
    // works in meanwhile (a graphic window worked in keeps its own graphic current).
    if (program_held_by_run() && in_command_effect(current_kframe()))
        if (auto* program = dynamic_cast<KGEN_DOC*>(manager->GetDocument(select_program, create_never)))
            return program;
    // Looks for an open graphic first and creates none, so both kinds of caller get the same
    // graphic when there is one.
    auto* document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(kind_graphic, create_never));
    if (!document && create) {
        // The program channel's graphic, else a new graphic window.
        document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(select_program, create_never));
        if (!document)
            document = dynamic_cast<KGEN_DOC*>(manager->GetDocument(kind_graphic, create_visible));
        // The graphic found or made becomes the active one, so the next lookup can find it without
        // creating another.
        if (document)
            manager->SetActiveDocument(document, true);
    }
    // A refusal comes back as null even when creating was allowed, so callers have to test the
    // result, as cmd_justify does.
    return document && graphic_command_refused(document) ? nullptr : document;
}

KGEN_DOC* get_kgen_doc()
{
    // May open a graphic window, so it suits commands that need something to work on.
    return find_current_kgen_doc(true);
}

KGEN_DOC* get_kgen_doc_if_open()
{
    // Creates nothing; null also stands for "no graphic open".
    return find_current_kgen_doc(false);
}

void register_kgen_doc()
{
    // Hands over the test and the two clearing functions as callbacks, so the clearing code can
    // serve graphics without knowing their class.
    add_document_clearing({.is_graphic = is_title_graphic,
        .clear_layers = graphic_layers_cleared,
        .clear_background = graphic_background_cleared});
}

void register_kgen_doc_classes()
{
    register_class_KGEN_DOC();
}
