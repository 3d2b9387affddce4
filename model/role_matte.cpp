// The role matte the editor plug-ins ask for: the graphic as the editor's tracks see it.
// A copy of the document is rendered, never the document itself: in the copy every node is
// hidden but the layers that carry an associated text, and each of those shows only its
// face, filled by the track the text names (video magenta, lines cyan, a clip its still).
// The background is the still of the graphic's associated clip, or nothing.
#include "model/render_title_access.h"

#include "core/fstring.h"
#include "klang/undo_link.h"
#include "klang/remote_files.h"
#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "render/shader_files.h"
#include "render/shipped_pictures.h"
#include "render/texture.h"
#include "shell/checkpoint.h"
#include "shell/doc_template.h"
#include "shell/undoer.h"

#include <memory>

namespace
{
// The name with its extension (after the last dot of its last part) replaced, or added.
QString with_extension(const QString& name, const QString& extension)
{
    QString path = name;
    {
        FSTRING posix(path);
        if (posix.ToPosixPath())
            path = posix;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash + 1)
        path.truncate(dot);
    return path + u'.' + extension;
}

// The still of a clip (its name with ".bmp") where the graphic template finds it, read the
// way the giver of the clip's name may reach it; else the program's "clip not found"
// picture. Placed as a clip's still stands over its group.
TEXTURE* clip_still_texture(const QString& clip, uint8_t group, const REMOTE_MARK& giver = {})
{
    QString found;
    DOC_TEMPLATE* graphics = graphic_document_template();
    bool still = false;
    {
        const REMOTE_CALLER_SCOPE finding(giver);
        still = !clip.isEmpty() && graphics && graphics->FindFile(with_extension(clip, QStringLiteral("bmp")), found);
    }
    if (!still)
        found = QString::fromUtf16(clip_not_found_name);
    TEXTURE_VALUES values;
    values.opacity = 100.0;
    values.group = group;
    values.hgroup = texture_center;
    values.vgroup = texture_middle;
    values.tx = 0.0;
    values.ty = 0.0;
    values.sx = 100.0;
    values.sy = 100.0;
    values.replaceable = 0;
    values.nonnative_aspect = 0;
    values.unknown_resolution = 1;
    values.autoscale = texture_autoscale_crop;
    auto* texture = new TEXTURE(found, values);
    texture->name_mark = still ? giver : REMOTE_MARK{};
    return texture;
}

// The copy is nobody's to undo: while it is made and changed no step may record it.
class NO_UNDO_SCOPE {
public:
    NO_UNDO_SCOPE() : m_undoer(get_undoer()), m_link(undo_link()) { set_undoer(nullptr); }
    ~NO_UNDO_SCOPE()
    {
        set_undoer(m_undoer);
        set_undo_link(m_link);
    }
    NO_UNDO_SCOPE(const NO_UNDO_SCOPE&) = delete;
    NO_UNDO_SCOPE& operator=(const NO_UNDO_SCOPE&) = delete;

private:
    UNDOER* m_undoer;
    UNDO_LINK* m_link;
};

// The application is busy for the length of the matte, unless it already was.
class BUSY_SCOPE {
public:
    BUSY_SCOPE()
    {
        RENDER_ENVIRONMENT& environment = render_environment();
        m_set = !(environment.busy && environment.busy()) && environment.set_busy;
        if (m_set)
            environment.set_busy(true);
    }
    ~BUSY_SCOPE()
    {
        RENDER_ENVIRONMENT& environment = render_environment();
        if (m_set && environment.set_busy)
            environment.set_busy(false);
    }
    BUSY_SCOPE(const BUSY_SCOPE&) = delete;
    BUSY_SCOPE& operator=(const BUSY_SCOPE&) = delete;

private:
    bool m_set = false;
};

// A layer of an editor track: shown, its look its own, every detail hidden but the first
// face, which takes the track's fill. The text is emptied, so that the layer is drawn as
// any other and not kept for an effect.
void show_track(LAYER* layer, const QString& associated)
{
    layer->SetShow(1);
    layer->UnshareRefs();
    if (LOOK* look = layer->GetLook()) {
        FACE* face = nullptr;
        for (int k = 0; k < look->GetDetailCount(); ++k) {
            DETAIL* detail = look->DetailAt(k);
            if (!detail)
                continue;
            detail->hide = 1;
            if (!face)
                face = dynamic_cast<FACE*>(detail);
        }
        if (face) {
            face->hide = 0;
            switch (LAYER::RoleOf(associated)) {
            case role_v1:
            case role_v2: {
                KPTR<SHADER> fill(new KCOLOR(RGBA::Magenta75));
                face->SetShader(fill.get());
                break;
            }
            case role_clip: {
                const QStringList words = associated.split(u';');
                KPTR<TEXTURE> still(clip_still_texture(words.size() > 1 ? words[1] : QString(), shader_group_letter));
                face->SetShader(still.get());
                still->ApplyFill(layer, face);
                break;
            }
            case role_l1:
            case role_l2:
            case role_l3: {
                KPTR<SHADER> fill(new KCOLOR(RGBA::Cyan75));
                face->SetShader(fill.get());
                break;
            }
            default:
                break;
            }
        }
        // The details changed in place: the look's summary is worked out again.
        look->Update(true, true);
    }
    layer->SetAssociated(QString());
}
} // namespace

void render_role_matte(KGEN_RENDERER& renderer)
{
    KGEN_DOC* const original = rendered_title(renderer);
    if (!original)
        return;
    BUSY_SCOPE busy;
    std::unique_ptr<KGEN_DOC> copy;
    {
        NO_UNDO_SCOPE no_undo;
        copy = std::make_unique<KGEN_DOC>();
        copy->CopyFrom(*original);
    }
    renderer.DrawStandIn(copy.get(), [&] {
        const DRECT world = render_world_box();
        NO_UNDO_SCOPE no_undo;
        copy->InvalidateRect(world);
        copy->UpdateLayoutIfNeeded();
        renderer.InvalidateWorldRect(copy->GetDirtyRect());

        const QString clip = copy->GetAssociatedClip();
        if (clip.isEmpty()) {
            copy->SetBackgroundHidden(true);
        } else {
            KPTR<TEXTURE> still(clip_still_texture(clip, shader_group_page, copy->GetAssociatedClipMark()));
            copy->SetBackgroundShader(still.get(), false);
        }

        ROOT* root = copy->GetRootIfAny();
        for (KNODE* at = root; at; at = next_in_tree(at, root)) {
            DNODE* node = as_dnode(at);
            if (!node)
                continue;
            node->UpdateCaches();
            DRECT area = node->Area();
            if (area.IsEmpty() || !area.IntersectWith(world))
                continue;
            node->SetShow(0);
            auto* layer = dynamic_cast<LAYER*>(node);
            const QString* associated = layer ? layer->GetAssociatedBuffer() : nullptr;
            if (associated && !associated->isEmpty())
                show_track(layer, QString(*associated));
        }
    });
}
