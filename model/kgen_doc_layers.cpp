// The title document's background and whole-graphic operations: the sub-background, the
// background colour and its tests, replacing the background, its key, the layers or the
// textures from files, clearing the layers, copying another graphic, the layer limit and
// the questions asked of the whole tree. The commands that run them ("subbackground_shader",
// "scroll" and the five "replace_*") are at the end.
//
// Whatever reads a file reads it whole before the graphic changes: a file that cannot be
// read, or is damaged, leaves layers, background and sub-background as they were.
#include "model/kgen_doc.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "fileio/file_queries.h"
#include "fileio/file_road.h"
#include "fileio/picture_import.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/remote_files.h"
#include "model/doc_links.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/model_registrations.h"
#include "model/root.h"
#include "model/title_links.h"
#include "model/title_render_view.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "render/texture.h"
#include "shell/checkpoint.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/program_hold.h"
#include "shell/status_line.h"
#include "video/channel_controller.h"
#include "pixels/video_raster.h"

#include <QFileInfo>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace
{
// The most layers a graphic may have while the restricted mode 1 is on.
constexpr int restricted_layers = 5;
// Memory images of whole graphics grow in steps of this many bytes.
constexpr int64_t image_growth = 32768;

DOC_TEMPLATE* graphic_template(const KGEN_DOC& document)
{
    if (DOC_TEMPLATE* own = document.GetDocTemplate())
        return own;
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetTemplate(kind_graphic) : nullptr;
}

void report_missing_file(const QString& path)
{
    report_error(QStringLiteral("File not found or not a picture: %1").arg(path));
}

// A file whose picture can be read: a plain file (never a pipe or a device, which would
// be waited on or read for ever) with a header of a picture kind. A refusal is said by
// the caller.
bool is_picture_file(const QString& path)
{
    const QString file = file_system_path(path);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    try {
        PICTURE_IMPORT import(false, file);
        import.MarkReported();
        return import.Type() != PIC_NONE && import.ErrorText().isEmpty() && import.FileErrorCause() == 0;
    } catch (const std::exception&) {
        // The picture is opened through the file layer, whose judge may refuse a remote
        // caller the file it found (another hard link, a link on the way): the caller
        // hears it as its error, with the reason.
        if (remote_caller_running())
            throw;
        return false;
    }
}

// Every texture filling a detail of a node's look, with the detail's place.
template <class VISIT>
void for_each_detail_texture(const DNODE* node, VISIT&& visit)
{
    const LOOK* look = node ? node->GetLook() : nullptr;
    for (int i = 0; look && i < look->GetDetailCount(); ++i)
        if (const DETAIL* detail = look->DetailAt(i))
            if (auto* texture = dynamic_cast<TEXTURE*>(detail->Shader()))
                if (visit(texture, i))
                    return;
}

// The texture at the detail index of the node's own look (copied on write first).
TEXTURE* own_detail_texture(DNODE* node, int index)
{
    node->RecordUndo();
    node->UnshareRefs();
    const LOOK* look = node->GetLook();
    const DETAIL* detail = look && index < look->GetDetailCount() ? look->DetailAt(index) : nullptr;
    return detail ? dynamic_cast<TEXTURE*>(detail->Shader()) : nullptr;
}

// A texture takes another picture file: what it had built of the old one goes.
void rename_texture(TEXTURE& texture, const QString& path)
{
    texture.name = path;
    texture.name_mark = current_remote_mark();
    texture.original_name = path;
    texture.file_time = 0;
    texture.SetGlyphDesc(nullptr);
}

// The name a texture of the old name takes: the new name when absolute, else the new
// name in the texture's own folder.
QString renamed_path(const QString& current, const QString& new_name)
{
    if (QFileInfo(new_name).isAbsolute())
        return new_name;
    const QString folder = QFileInfo(current).path();
    return folder.isEmpty() || folder == QStringLiteral(".") ? new_name : folder + u'/' + new_name;
}

// The file a texture's name leads to, as a remote caller's read is judged.
QString texture_file_name(const QString& name)
{
    const QString file = file_system_path(name);
    return file.isEmpty() ? name : file;
}

bool names_file(const TEXTURE& texture, const QString& old_name)
{
    return QFileInfo(texture.name).fileName().compare(old_name, Qt::CaseInsensitive) == 0;
}

// Both graphics show the same sub-background, or neither shows one: the picture of one is
// the picture of the other.
bool same_sub_background_shown(const KGEN_DOC& one, const KGEN_DOC& other)
{
    const SHADER* a = one.IsSubBackgroundHidden() ? nullptr : one.GetSubBackgroundShader();
    const SHADER* b = other.IsSubBackgroundHidden() ? nullptr : other.GetSubBackgroundShader();
    return a == b || (a && b && a->IsEquivalent(b));
}

// Puts back what an operation changes for its own time, on every way out.
class SUB_BACKGROUND_KEEPER {
public:
    SUB_BACKGROUND_KEEPER(KPTR<SHADER>& shader, uint32_t& hidden) :
        m_slot(shader), m_hidden_slot(hidden), m_shader(shader.get()), m_hidden(hidden)
    {
    }
    ~SUB_BACKGROUND_KEEPER()
    {
        m_slot = m_shader.get();
        m_hidden_slot = m_hidden;
    }
    SUB_BACKGROUND_KEEPER(const SUB_BACKGROUND_KEEPER&) = delete;
    SUB_BACKGROUND_KEEPER& operator=(const SUB_BACKGROUND_KEEPER&) = delete;

private:
    KPTR<SHADER>& m_slot;
    uint32_t& m_hidden_slot;
    KPTR<SHADER> m_shader;
    uint32_t m_hidden;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Background

void KGEN_DOC::ClearBackground()
{
    SetBackgroundHidden(true);
}

void KGEN_DOC::SetSubBackgroundShader(SHADER* shader, bool hidden)
{
    if (!shader) {
        const bool was_shown = GetSubBackgroundShader() && !m_sub_background_hidden;
        SetSubBackgroundHidden(true);
        if (was_shown)
            SetBackgroundModified(true);
        return;
    }
    if (!dynamic_cast<TEXTURE*>(shader))
        return;
    SetSubBackgroundHidden(hidden);
    if (shader == GetSubBackgroundShader())
        return;
    m_sub_background = shader;
    InvalidateRect(GetViewWorldRect());
    SetChangeLevel(2);
}

KOBJ* KGEN_DOC::GetBackgroundColor() const
{
    if (auto* colour = dynamic_cast<KCOLOR*>(GetBackgroundShader()); colour && !m_background_hidden)
        return colour;
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->GetWindowColor() : nullptr;
}

bool KGEN_DOC::IsBackgroundOnly() const
{
    return !m_background_hidden && IsBlank();
}

bool KGEN_DOC::HasFrameBufferBackground() const
{
    const auto* texture = dynamic_cast<const TEXTURE*>(GetBackgroundShader());
    return IsBackgroundOnly() && texture && texture->IsFromFrameBuffer();
}

TEXTURE* KGEN_DOC::MakeBackgroundTexture(const QString& path, int nonnative_aspect, int unknown_resolution)
{
    TEXTURE_VALUES values;
    values.opacity = 100.0;
    values.group = shader_group_letter;
    values.hgroup = texture_center;
    values.vgroup = texture_middle;
    values.nonnative_aspect = nonnative_aspect;
    values.unknown_resolution = unknown_resolution;
    return new TEXTURE(path, values);
}

bool KGEN_DOC::ReplaceBackground(const QString& path, int nonnative_aspect, int unknown_resolution)
{
    DOC_TEMPLATE* graphics = graphic_template(*this);
    QString name = path;
    if (!graphics || !graphics->MatchFileExtension(name)) {
        report_missing_file(path);
        return false;
    }
    KPTR<TEXTURE> texture(MakeBackgroundTexture(name, nonnative_aspect, unknown_resolution));
    // A remote caller reads only what it may: the name the texture found is judged here,
    // where a refusal is the caller's error, and the picture read below is opened through
    // the file layer, which holds that open to the way judged.
    if (!texture->name.isEmpty())
        check_remote_read(texture->name);
    // The texture would only say so when it is drawn, as a black background: a name that
    // leads nowhere, or to no picture (a pipe, a device, a file of another kind), is
    // refused now, with the background as it was.
    if (texture->name.isEmpty() || !is_picture_file(texture->name)) {
        report_missing_file(path);
        return false;
    }
    SHADER* current = GetBackgroundShader();
    if (!current || !texture->IsEquivalent(current))
        SetBackgroundShader(texture.get(), false);
    m_read_hold_off = title_service_link().Now() + 1000;
    if (ViewCount() > 0)
        title_doc_link().RefreshNow(this);
    graphics->SetCurrentFile(texture->name);
    return true;
}

bool KGEN_DOC::ReplaceBackgroundKey(const QString& path)
{
    if (!GetRenderView())
        return false;
    DOC_TEMPLATE* graphics = graphic_template(*this);
    QString name = path;
    if (!graphics || !graphics->MatchFileExtension(name)) {
        report_missing_file(path);
        return false;
    }
    KPTR<FBUF> key;
    try {
        PICTURE_IMPORT import(false, name, 4);
        if (import.Type() == PIC_NONE)
            return false;
        key = import.GetBitmap(GetRaster().IsEmpty() ? current_raster() : GetRaster(), PICTURE_CONVERSION());
    } catch (const std::exception&) {
        // The picture is read through the file layer, whose judge may refuse a remote
        // caller the name: the caller hears it.
        if (remote_caller_running())
            throw;
        return false;
    }
    if (!key)
        return false;

    const int mode = IsBackgroundOnly() ? 0 : 1;
    KPTR<FBUF> rendered(RenderPage(0, mode, 4));
    if (!rendered)
        return false;
    KPTR<FBUF> keyed(new FBUF(*rendered));
    if (keyed->Width() == key->Width() && keyed->Height() == key->Height()) {
        keyed->Unpremultiply();
        for (int y = 0; y < keyed->Height(); ++y) {
            uint32_t* row = keyed->Row(y);
            const uint32_t* picture = key->Row(y);
            for (int x = 0; x < keyed->Width(); ++x) {
                // Luminance on the 10-bit video scale: the 8-bit luma shifted up by two.
                const uint32_t luma = uint32_t(rgb_to_yuv(picture[x]).y) << 2;
                const uint32_t alpha = luma * 255 / 1024;
                row[x] = (row[x] & 0x00FFFFFFu) | (alpha << 24);
            }
        }
        keyed->Premultiply();
    }
    TEXTURE_VALUES values;
    values.opacity = 100.0;
    values.group = shader_group_letter;
    values.hgroup = texture_center;
    values.vgroup = texture_middle;
    const VIDEO_RASTER raster = GetRaster().IsEmpty() ? current_raster() : GetRaster();
    KPTR<TEXTURE> texture(new TEXTURE(*keyed, raster, values));
    SetBackgroundShader(texture.get(), false);
    return true;
}

// ---------------------------------------------------------------------------------------
// The whole graphic

struct KGEN_DOC::RASTER_STATE {
    struct KEPT_TRANSFORM {
        KPTR<LAYER> layer;
        KPTR<TFORM> xform;
    };
    VIDEO_RASTER raster;
    std::vector<KEPT_TRANSFORM> layers;
};

std::shared_ptr<KGEN_DOC::RASTER_STATE> KGEN_DOC::KeepRasterState()
{
    auto state = std::make_shared<RASTER_STATE>();
    state->raster = GetRaster();
    // Copies: a layer that owns its transform alone changes it in place.
    for (int n = 1; LAYER* layer = GetLayer(n); ++n) {
        TFORM* xform = layer->GetTform(false);
        state->layers.push_back({layer, xform ? static_cast<TFORM*>(xform->Clone()) : nullptr});
    }
    return state;
}

void KGEN_DOC::PutBackRasterState(const RASTER_STATE& state)
{
    DIVUD_DOC::SetRaster(state.raster, 0);
    for (const RASTER_STATE::KEPT_TRANSFORM& kept : state.layers) {
        kept.layer->SetTform(kept.xform ? static_cast<TFORM*>(kept.xform->Clone()) : nullptr);
        kept.layer->MarkChanged();
    }
    if (ROOT* root = GetRootIfAny())
        for (KNODE* at = root; at; at = next_in_tree(at, root))
            if (DNODE* node = as_dnode(at))
                node->UpdateCaches();
}

void KGEN_DOC::SetRaster(const VIDEO_RASTER& raster, int mode)
{
    const double old_aspect = GetRaster().aspect;
    const double new_aspect = raster.aspect;
    const auto usable = [](double aspect) { return std::isfinite(aspect) && aspect > 0.0; };
    double sx = 1.0;
    double sy = 1.0;
    if (old_aspect != new_aspect && usable(old_aspect) && usable(new_aspect))
        aspect_scale_factors(old_aspect, new_aspect, mode, &sx, &sy);
    ROOT* root = GetRootIfAny();
    if ((sx == 1.0 && sy == 1.0) || !root || !GetFirstLayer()) {
        DIVUD_DOC::SetRaster(raster, mode);
        return;
    }

    // The whole graphic with its raster, so that undo gives back both as one: for the
    // graphic whose nodes undo records, not for a private copy rendered at another raster.
    if (node_undo_model().TreeDocument() == this)
        record_saved_doc_checkpoint(this);
    const std::shared_ptr<RASTER_STATE> before = KeepRasterState();
    const bool modified = IsModified();
    const uint32_t layers_modified = m_layers_modified;
    const uint32_t background_modified = m_background_modified;
    const uint32_t clip_modified = m_clip_modified;
    try {
        DIVUD_DOC::SetRaster(raster, mode);
        for (const RASTER_STATE::KEPT_TRANSFORM& kept : before->layers) {
            kept.layer->SetOrigin(0.0, 0.0, 0.0, 0);
            kept.layer->Scale(1.0, sx, sy, 1.0, 1);
        }
        for (KNODE* at = root; at; at = next_in_tree(at, root))
            if (DNODE* node = as_dnode(at))
                node->UpdateCaches();
    } catch (...) {
        PutBackRasterState(*before);
        SetModifiedFlag(modified);
        m_layers_modified = layers_modified;
        m_background_modified = background_modified;
        m_clip_modified = clip_modified;
        throw;
    }
}

void KGEN_DOC::ClearLayers()
{
    KPTR<SHADER> background(GetBackgroundShader());
    const uint32_t hidden = m_background_hidden;
    // Emptying must not repaint a background that stays.
    m_background_hidden = 1;
    OnNewDocument();
    if (background)
        m_background = background.get();
    m_background_hidden = hidden;
}

bool KGEN_DOC::ReplaceLayers(const QString& path, int search)
{
    KPTR<SHADER> background(GetBackgroundShader());
    const uint32_t hidden = m_background_hidden;
    const int nonnative_aspect = m_nonnative_aspect;
    const int unknown_resolution = m_unknown_resolution;
    SUB_BACKGROUND_KEEPER keep_sub_background(m_sub_background, m_sub_background_hidden);
    KPTR<ROOT> old_root(GetRootIfAny());

    // The graphic as it is, to come back to when the open fails after it emptied the
    // graphic (an open that fails leaves a graphic read from no file as a new one).
    MEMFILE image(image_growth);
    image.SetGiverFlag(1);
    const QString old_path = GetPathName();
    const bool old_modified = IsModified();
    bool have_image = true;
    try {
        StoreToFile(image);
    } catch (const std::exception&) {
        have_image = false;
    }

    DIVUD_DOC* opened = nullptr;
    // A remote caller hears why the open failed (a refusal of the name above all), once
    // the graphic is as it was; the operator sees it reported.
    std::exception_ptr failure;
    try {
        opened = open_document_file(path, 0, this, 0, search, 0, 1, 0);
    } catch (const std::exception& error) {
        if (remote_caller_running())
            failure = std::current_exception();
        else
            report_error(QString::fromUtf8(error.what()));
        opened = nullptr;
    }
    m_nonnative_aspect = nonnative_aspect;
    m_unknown_resolution = unknown_resolution;
    if (opened != this) {
        const bool changed = GetRootIfAny() != old_root.get() || GetBackgroundShader() != background.get() ||
                             m_background_hidden != hidden;
        if (changed && have_image)
            RestoreImage(image, old_path, old_modified);
        if (failure)
            std::rethrow_exception(failure);
        return false;
    }
    SetModified(true);
    if (background)
        m_background = background.get();
    m_background_hidden = hidden;
    InvalidateRect(GetViewWorldRect());
    return true;
}

bool KGEN_DOC::RestoreImage(MEMFILE& image, const QString& path, bool modified)
{
    std::unique_ptr<DIVUD_DOC> fresh(CreateLoadTarget());
    if (!fresh)
        return false;
    fresh->SetDocTemplate(GetDocTemplate());
    fresh->SetKind(GetKind());
    fresh->SetPathText(path);
    try {
        image.Seek(0);
        ARCHIVE archive(&image, ARCHIVE::load, fresh.get());
        fresh->Serialize(archive);
        fresh->SerializeExtra(archive);
    } catch (const std::exception&) {
        return false;
    }
    if (!TakeLoadedContents(*fresh))
        return false;
    SetPathText(path);
    SetModified(modified);
    UpdateTitle();
    InvalidateRect(GetViewWorldRect());
    SetChangeLevel(3);
    return true;
}

void KGEN_DOC::CopyFrom(KGEN_DOC& source, bool update_views, bool force)
{
    if (&source == this)
        return;
    const QString path = source.GetPathName();
    if (!force && !IsModified() && !source.IsModified() && natural_compare_nocase(path, GetPathName()) == 0) {
        const bool skip = !path.isEmpty() || (IsBlank() && source.IsBlank() && m_background_hidden &&
                                              source.m_background_hidden);
        if (skip) {
            m_linked_document = nullptr;
            return;
        }
    }

    // With video online what is copied is the source as it shows, drawn to its end.
    const RENDER_ENVIRONMENT& environment = render_environment();
    const bool video_online = environment.video_offline && !environment.video_offline();
    if (video_online)
        source.RenderToCompletion();

    // The copy is read into a fresh graphic first: one that cannot be written or read
    // whole leaves this graphic as it was. The source's path lets relative names resolve.
    MEMFILE image(image_growth);
    std::unique_ptr<DIVUD_DOC> fresh(CreateLoadTarget());
    if (!fresh)
        return;
    fresh->SetDocTemplate(GetDocTemplate());
    fresh->SetKind(GetKind());
    fresh->SetChannelIndex(GetChannel());
    fresh->SetChannel(GetNumber());
    fresh->SetPathText(path);
    try {
        source.StoreToFile(image);
        image.Seek(0);
        ARCHIVE archive(&image, ARCHIVE::load, fresh.get());
        fresh->Serialize(archive);
        fresh->SerializeExtra(archive);
    } catch (const std::exception&) {
        return;
    }

    const DRECT before = GetViewWorldRect();
    {
        // The sub-background belongs to this window, not to the graphic copied.
        SUB_BACKGROUND_KEEPER keep_sub_background(m_sub_background, m_sub_background_hidden);
        record_saved_doc_checkpoint(this);
        if (!TakeLoadedContents(*fresh))
            return;
    }
    // The copy went through the graphic's stored form, which keeps no marks.
    TakeNameMarksFrom(source);
    SetPathText(path);
    SetModified(source.IsModified());
    UpdateTitle();
    UpdateLayoutIfNeeded();

    // This graphic's view takes over what the source's view shows: the source's picture,
    // which is now this graphic's too, and where a scrolling graphic is scrolled to. Taken
    // after the contents, whose arrival lets the view's old picture go. A view that took
    // no picture draws the graphic again; without a source view a scrolling graphic is
    // shown from its top left corner.
    bool picture_taken = false;
    if (m_render_view && source.m_render_view && m_render_view != source.m_render_view)
        picture_taken = m_render_view->TakeDisplayStateFrom(*source.m_render_view) &&
                        same_sub_background_shown(*this, source);
    else if (IsScrollable() && (m_render_view || ViewCount() > 0))
        title_doc_link().ResetScrollPosition(this);
    // A picture taken is as far behind the graphic as the source's was.
    m_view_behind = picture_taken && source.m_view_behind;
    if (picture_taken) {
        // What the source had not yet passed to its view is still to be drawn here.
        ClearDirtyRect();
        const DRECT pending = source.GetDirtyRect();
        if (pending.IsEmpty()) {
            SetChangeLevel(0);
        } else {
            InvalidateRect(pending);
            SetChangeLevel(3);
        }
    } else {
        InvalidateRect(before);
        SetChangeLevel(3);
    }
    if (update_views && ViewCount() > 0)
        title_doc_link().RefreshNow(this);
    if (video_online)
        RenderToCompletion();
}

bool KGEN_DOC::IsWithinLayerLimit(int layers)
{
    const PREFERENCE* preferences = current_preferences();
    return !preferences || preferences->restrict_mode != 1 || layers <= restricted_layers;
}

bool KGEN_DOC::CanAddLayer() const
{
    const PREFERENCE* preferences = current_preferences();
    return !preferences || preferences->LayersUnlimited() || GetLayerCount() < restricted_layers;
}

void KGEN_DOC::RepairLayerLimit()
{
    if (IsWithinLayerLimit(GetLayerCount()))
        return;
    const QString text = QStringLiteral("Too many layers!");
    const auto& playing = channel_controller_hooks().playing_document;
    if (playing && playing()) {
        // No box may stop playout.
        status_message_text(text);
        log_status_message();
        error_beep();
    } else {
        report_error(text);
    }
    KPTR<FBUF> picture;
    {
        SUB_BACKGROUND_KEEPER keep_sub_background(m_sub_background, m_sub_background_hidden);
        m_sub_background_hidden = 1;
        picture = RenderWhole();
    }
    if (!picture)
        return;
    TEXTURE_VALUES values;
    values.opacity = 100.0;
    values.group = shader_group_letter;
    values.hgroup = texture_center;
    values.vgroup = texture_middle;
    const VIDEO_RASTER raster = GetRaster().IsEmpty() ? current_raster() : GetRaster();
    m_background = new TEXTURE(*picture, raster, values);
    m_background_hidden = 0;
    SetRoot(nullptr);
}

// ---------------------------------------------------------------------------------------
// Questions about the tree

bool KGEN_DOC::HasLayerWithUsage(int usage, int layer) const
{
    for (LAYER* at = GetFirstLayer(); at; at = at->GetNextLayer(false))
        if (at->StringUsage() == usage && (layer == 0 || GetLayerNumber(at) == layer))
            return true;
    return false;
}

bool KGEN_DOC::HasTimedLayers(int layer) const
{
    for (LAYER* at = GetFirstLayer(); at; at = at->GetNextLayer(false)) {
        if (layer != 0 && GetLayerNumber(at) != layer)
            continue;
        const int usage = at->StringUsage();
        if ((usage == usage_clock || usage == usage_macro) && at->Frequency() > 0.0)
            return true;
    }
    return false;
}

SHADER* KGEN_DOC::FindReplaceableTexture(DNODE** node) const
{
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        DNODE* dnode = as_dnode(at);
        TEXTURE* found = nullptr;
        for_each_detail_texture(dnode, [&found](TEXTURE* texture, int) {
            if (texture->replaceable)
                found = texture;
            return found != nullptr;
        });
        if (found) {
            if (node)
                *node = dnode;
            return found;
        }
    }
    if (node)
        *node = nullptr;
    return nullptr;
}

bool KGEN_DOC::UsesTextureFile(const QString& path) const
{
    const auto same = [&path](const TEXTURE* texture) {
        return texture && !texture->name.isEmpty() && texture->name.compare(path, Qt::CaseInsensitive) == 0;
    };
    if (same(dynamic_cast<const TEXTURE*>(GetBackgroundShader())))
        return true;
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        const DNODE* node = as_dnode(at);
        const LOOK* look = node ? node->GetLook() : nullptr;
        if (!look || !(look->SummaryFlags() & LOOK::has_texture))
            continue;
        bool found = false;
        for_each_detail_texture(node, [&](TEXTURE* texture, int) { return found = same(texture); });
        if (found)
            return true;
    }
    return false;
}

namespace
{
// Every texture of the graphic that is drawn from a picture file, in the order the graphic
// stores them: the background's, those filling the details of its nodes, and (when asked
// for: it belongs to the window, not to the graphic) the sub-background's.
template <class VISIT>
void for_each_file_texture(const KGEN_DOC& document, bool with_sub_background, VISIT&& visit)
{
    const auto from_file = [](TEXTURE* texture) {
        return texture && !texture->name.isEmpty() && !texture->IsFromFrameBuffer();
    };
    if (auto* texture = dynamic_cast<TEXTURE*>(document.GetBackgroundShader()); from_file(texture))
        visit(*texture);
    if (auto* texture = dynamic_cast<TEXTURE*>(document.GetSubBackgroundShader());
        with_sub_background && from_file(texture))
        visit(*texture);
    ROOT* root = document.GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        for_each_detail_texture(as_dnode(at), [&](TEXTURE* texture, int) {
            if (from_file(texture))
                visit(*texture);
            return false;
        });
}

// What the judge says of an associated name the graphic opens later: a name that says its
// folder is judged there (the clip's still lies beside the clip); a plain name is found
// among the data folders when it is used.
QString associated_name_refusal(const QString& name, bool folder_only)
{
    const QFileInfo given(name.trimmed());
    if (name.trimmed().isEmpty() || !given.isAbsolute())
        return QString();
    return remote_read_refusal(folder_only ? given.absolutePath() : given.absoluteFilePath());
}
} // namespace

void KGEN_DOC::MarkNamesGivenBy(const REMOTE_MARK& giver)
{
    if (!giver.IsSet())
        return;
    for_each_file_texture(*this, true, [&](TEXTURE& texture) { texture.name_mark = giver; });
    if (!m_associated_clip.isEmpty())
        m_associated_clip_mark = giver;
    if (!m_associated_effect.isEmpty())
        m_associated_effect_mark = giver;
}

void KGEN_DOC::TakeNameMarksFrom(const KGEN_DOC& source)
{
    // The copy holds the source's textures in the source's order.
    std::vector<REMOTE_MARK> marks;
    for_each_file_texture(source, false, [&](TEXTURE& texture) { marks.push_back(texture.name_mark); });
    std::size_t at = 0;
    for_each_file_texture(*this, false, [&](TEXTURE& texture) {
        if (at < marks.size())
            texture.name_mark = marks[at];
        ++at;
    });
    m_associated_clip_mark = source.m_associated_clip_mark;
    m_associated_effect_mark = source.m_associated_effect_mark;
}

QString KGEN_DOC::RemoteNameRefusal() const
{
    if (!remote_errand_running())
        return QString();
    QString refusal;
    for_each_file_texture(*this, true, [&](TEXTURE& texture) {
        if (refusal.isEmpty() && texture.name_mark.IsSet())
            refusal = remote_read_refusal(texture.name);
    });
    if (refusal.isEmpty() && m_associated_clip_mark.IsSet())
        refusal = associated_name_refusal(m_associated_clip, true);
    if (refusal.isEmpty() && m_associated_effect_mark.IsSet())
        refusal = associated_name_refusal(m_associated_effect, false);
    return refusal;
}

void KGEN_DOC::ReplaceTexture(const QString& path)
{
    // The picture is read when it is drawn, by then for no caller: a remote caller's name is
    // judged now.
    check_remote_read(texture_file_name(path));
    DNODE* node = nullptr;
    if (!FindReplaceableTexture(&node) || !node)
        return;
    int index = -1;
    for_each_detail_texture(node, [&index](TEXTURE* texture, int at) {
        if (texture->replaceable)
            index = at;
        return index >= 0;
    });
    TEXTURE* texture = index >= 0 ? own_detail_texture(node, index) : nullptr;
    if (!texture)
        return;
    FSTRING name(path);
    name.DriveToUnc();
    rename_texture(*texture, name);
    node->MarkChanged();
    node->InvalidateArea();
    SetModified(true);
}

int KGEN_DOC::ReplaceTextureByName(const QString& old_name, const QString& new_name)
{
    // The pictures are read when they are drawn, by then for no caller: a remote caller's
    // names are judged first, every one, before any texture takes its new name.
    if (remote_caller_running()) {
        if (QFileInfo(new_name).isAbsolute())
            check_remote_read(texture_file_name(new_name));
        ROOT* root = GetRootIfAny();
        for (KNODE* at = root; at; at = next_in_tree(at, root))
            for_each_detail_texture(as_dnode(at), [&](TEXTURE* texture, int) {
                if (names_file(*texture, old_name))
                    check_remote_read(texture_file_name(renamed_path(texture->name, new_name)));
                return false;
            });
        if (auto* background = dynamic_cast<TEXTURE*>(GetBackgroundShader());
            background && names_file(*background, old_name))
            check_remote_read(texture_file_name(renamed_path(background->name, new_name)));
    }
    int replaced = 0;
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        std::vector<int> spots;
        for_each_detail_texture(node, [&](TEXTURE* texture, int index) {
            if (names_file(*texture, old_name))
                spots.push_back(index);
            return false;
        });
        if (spots.empty())
            continue;
        for (const int index : spots) {
            TEXTURE* texture = own_detail_texture(node, index);
            if (!texture)
                continue;
            rename_texture(*texture, renamed_path(texture->name, new_name));
            ++replaced;
        }
        node->MarkChanged();
        node->InvalidateArea();
        SetModified(true);
    }
    auto* background = dynamic_cast<TEXTURE*>(GetBackgroundShader());
    if (background && names_file(*background, old_name)) {
        // The background's texture may be shared with an undo record: a copy takes the name.
        KPTR<TEXTURE> copy(static_cast<TEXTURE*>(background->Clone()));
        rename_texture(*copy, renamed_path(background->name, new_name));
        SetBackgroundShader(copy.get(), m_background_hidden != 0);
        InvalidateRect(GetViewWorldRect());
        SetModified(true);
        ++replaced;
    }
    return replaced;
}

// ---------------------------------------------------------------------------------------
// The commands

namespace
{
using glue::int_arg;
using glue::switch_arg;
using glue::text_arg;

// The title document a file command works on: -5 the preview's, -6 the program's, -10
// the plug-in server's (when there is one), any other the current one.
KGEN_DOC* document_of_type(int32_t type)
{
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    KGEN_DOC* document = nullptr;
    if (type == select_preview && channels)
        document = dynamic_cast<KGEN_DOC*>(channels->GetPreviewDocument());
    else if (type == select_program && channels)
        document = dynamic_cast<KGEN_DOC*>(channels->GetProgramDocument());
    else if (type == select_render && channel_controller_hooks().plugin_document)
        document = dynamic_cast<KGEN_DOC*>(channel_controller_hooks().plugin_document());
    else
        document = get_kgen_doc();
    // A file replaces nothing of the program graphic a run holds.
    return refuse_program_change(document) ? nullptr : document;
}

void cmd_subbackground_shader(KOBJ* shader, int32_t hide)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->SetSubBackgroundShader(dynamic_cast<SHADER*>(shader), hide != 0);
}

void cmd_scroll(int32_t horizontal, int32_t vertical)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // 0 off, 1 on, 2 (or anything else) unchanged.
    if (horizontal == 0 || horizontal == 1)
        document->SetHorizontalScroll(horizontal);
    if (vertical == 0 || vertical == 1)
        document->SetVerticalScroll(vertical);
    for (FIELD* field = document->GetField(1); field; field = field->GetNextField(false))
        field->SetNeedsLayout();
    document->InvalidateRect(document->GetViewWorldRect());
    document->SetChangeLevel(3);
}

int32_t cmd_replace_background(const QString& name, int32_t type, int32_t nonnative_aspect, int32_t unknown_resolution)
{
    KGEN_DOC* document = document_of_type(type);
    return document && document->ReplaceBackground(name, nonnative_aspect, unknown_resolution) ? 1 : 0;
}

int32_t cmd_replace_bgd_key(const QString& name, int32_t type)
{
    KGEN_DOC* document = document_of_type(type);
    return document && document->ReplaceBackgroundKey(name) ? 1 : 0;
}

int32_t cmd_replace_layers(const QString& name, int32_t type, int32_t nonnative_aspect)
{
    KGEN_DOC* document = document_of_type(type);
    return document && document->ReplaceLayers(name, nonnative_aspect) ? 1 : 0;
}

int32_t cmd_replace_texture(const QString& name, int32_t type)
{
    KGEN_DOC* document = document_of_type(type);
    if (!document)
        return 0;
    document->ReplaceTexture(name);
    return 1;
}

int32_t cmd_replace_texture_by_name(const QString& old_name, const QString& new_name, int32_t type)
{
    KGEN_DOC* document = document_of_type(type);
    return document ? document->ReplaceTextureByName(old_name, new_name) : 0;
}

void glue_subbackground_shader(KVAL* c, int)
{
    cmd_subbackground_shader(k_object_or_null(c[0]), switch_arg(c[1]));
}

void glue_scroll(KVAL* c, int)
{
    cmd_scroll(int_arg(c[0], 2), int_arg(c[1], 2));
}

void glue_replace_background(KVAL* c, int)
{
    k_set_int(cmd_replace_background(text_arg(c[0]), int_arg(c[1], -1), int_arg(c[2], 0), int_arg(c[3], 0)), c[0]);
}

void glue_replace_bgd_key(KVAL* c, int)
{
    k_set_int(cmd_replace_bgd_key(text_arg(c[0]), int_arg(c[1], -1)), c[0]);
}

void glue_replace_layers(KVAL* c, int)
{
    k_set_int(cmd_replace_layers(text_arg(c[0]), int_arg(c[1], -1), int_arg(c[2], 0)), c[0]);
}

void glue_replace_texture(KVAL* c, int)
{
    k_set_int(cmd_replace_texture(text_arg(c[0]), int_arg(c[1], -1)), c[0]);
}

void glue_replace_texture_by_name(KVAL* c, int)
{
    k_set_int(cmd_replace_texture_by_name(text_arg(c[0]), text_arg(c[1]), int_arg(c[2], -1)), c[0]);
}

// clang-format off
const COMMAND_HANDLER background_handlers[] = {
    COMMAND_HANDLER_ROW(u"subbackground_shader", glue_subbackground_shader, cmd_subbackground_shader),
    COMMAND_HANDLER_ROW(u"scroll", glue_scroll, cmd_scroll),
    COMMAND_HANDLER_ROW(u"replace_background", glue_replace_background, cmd_replace_background),
    COMMAND_HANDLER_ROW(u"replace_bgd_key", glue_replace_bgd_key, cmd_replace_bgd_key),
    COMMAND_HANDLER_ROW(u"replace_layers", glue_replace_layers, cmd_replace_layers),
    COMMAND_HANDLER_ROW(u"replace_texture", glue_replace_texture, cmd_replace_texture),
    COMMAND_HANDLER_ROW(u"replace_texture_by_name", glue_replace_texture_by_name, cmd_replace_texture_by_name),
    {},
};
// clang-format on

} // namespace

void register_kgen_doc_layers()
{
    register_command_handlers(background_handlers);
}
