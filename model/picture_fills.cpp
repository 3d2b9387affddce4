/*
 * Connects textures and clips to the renderer, the title document and picture import by swapping
 * links and hooks held in one global record. Installing puts this code's links in place and keeps
 * the ones they displace; removing puts those back. In between, the renderer asks a link for a
 * shader's picture and gets a FILL_PICTURE with its placement, and the document asks which file a
 * texture shows. Changing that file drops the texture's glyph descriptor, so the old picture is no
 * longer held through it.
 */
#include "model/picture_fills.h"

#include "fileio/picture_import.h"
#include "model/doc_links.h"
#include "render/clip_shader.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_fills.h"
#include "render/texture.h"
#include "render/txtr_glyph_desc.h"

namespace
{
FILL_PICTURE texture_fill(const TEXTURE& texture, PIXARR* picture)
{
    FILL_PICTURE fill;
    fill.picture = picture;
    fill.opacity = texture.opacity;
    fill.group = texture.group;
    fill.hgroup = texture.hgroup;
    fill.vgroup = texture.vgroup;
    fill.tx = texture.tx;
    fill.ty = texture.ty;
    fill.anchor = texture.anchor;
    // The group quad may be turned or skewed, but the fill carries only its bounds in world
    // coordinates. The stamp goes with it as the mark of the group placement that SameFill
    // compares.
    fill.group_box = texture.group_quad.GetWorldBounds();
    fill.group_stamp = texture.change_stamp;
    fill.replaceable = texture.replaceable != 0;
    return fill;
}

// The class codes are constants: these links are made before the classes register.
class TEXTURE_FILL_LINK : public RENDER_FILL_LINK {
public:
    TEXTURE_FILL_LINK() : RENDER_FILL_LINK(fill_kind_texture, kclass_code("txrs")) {}

    bool IsAvailable() const override { return true; }
    bool GetPicture(SHADER* shader, KGEN_RENDERER* renderer, FILL_PICTURE* out) override
    {
        auto* texture = dynamic_cast<TEXTURE*>(shader);
        PIXARR* picture = texture ? shader_fill_pixels(texture, renderer) : nullptr;
        // Without a picture the call fails and leaves out untouched, so a caller must check the
        // result before reading it.
        if (!picture)
            return false;
        *out = texture_fill(*texture, picture);
        return true;
    }
    bool IsReplaceable(const SHADER* shader) const override { return texture_is_replaceable(shader); }
    SHADER* MakeSubstitute(const SHADER* shader, const DRECT& box, int group) override
    {
        const auto* texture = dynamic_cast<const TEXTURE*>(shader);
        return texture ? texture->MakeMissingPlaceholder(group, box) : nullptr;
    }
    // Textures of one group paint as one: equivalent, and placed for the same group (the
    // page, or the same members).
    bool SameFill(const SHADER* a, const SHADER* b) const override
    {
        const auto* first = dynamic_cast<const TEXTURE*>(a);
        const auto* second = dynamic_cast<const TEXTURE*>(b);
        if (!first || !second)
            return false;
        if (first == second)
            return true;
        // Page textures need no stamp check, as the page is the same for all of them. For other
        // groups, equal settings are not enough: two equivalent textures with change stamps 7 and
        // 8 were placed separately and do not paint as one.
        return (first->group == shader_group_page || first->change_stamp == second->change_stamp) &&
               first->IsEquivalent(second);
    }
};

// A clip fill shows its first picture as a page texture does.
class CLIP_FILL_LINK : public RENDER_FILL_LINK {
public:
    CLIP_FILL_LINK() : RENDER_FILL_LINK(fill_kind_clip, kclass_code("clip")) {}

    bool IsAvailable() const override { return true; }
    bool GetPicture(SHADER* shader, KGEN_RENDERER* renderer, FILL_PICTURE* out) override
    {
        auto* clip = dynamic_cast<CLIP_SHDR*>(shader);
        PIXARR* picture = clip ? clip->FirstPicture(renderer) : nullptr;
        if (!picture)
            return false;
        // Only the picture and its placement are set here; the remaining members keep the defaults
        // of FILL_PICTURE.
        FILL_PICTURE fill;
        fill.picture = picture;
        fill.group = shader_group_page;
        fill.hgroup = texture_center;
        fill.vgroup = texture_middle;
        const DRECT world = render_world_box();
        fill.group_box = world;
        // The anchor is the middle of the world box, in line with the center and middle grouping:
        // edges at 0 and 4 give 2.
        fill.anchor = DPOINT((world.left + world.right) / 2.0, (world.top + world.bottom) / 2.0);
        *out = fill;
        return true;
    }
};

// The title document's question about the file a texture shows; everything else goes on
// to the link that was there.
class PICTURE_DOC_LINK : public TITLE_DOC_LINK_CHAIN {
public:
    QString TextureFile(const KOBJ* shader) override
    {
        // An empty name counts as no answer, so shaders that are not textures, and frame-buffer
        // textures, fall through to the previous link.
        const QString file = texture_file_of(shader);
        return !file.isEmpty() ? file : Previous().TextureFile(shader);
    }
};

// The links live here by value because the renderer and the document are handed their addresses;
// the record must outlast the time they are installed. The previous pointers are meaningful only
// while done is true.
struct INSTALLED {
    bool done = false;
    TEXTURE_FILL_LINK textures;
    CLIP_FILL_LINK clips;
    PICTURE_DOC_LINK document;
    RENDER_FILL_LINK* previous_textures = nullptr;
    RENDER_FILL_LINK* previous_clips = nullptr;
    std::function<KOBJ*(KOBJ*, const VIDEO_RASTER&)> previous_glyph_maker;
};
INSTALLED g_installed;
} // namespace

bool texture_is_replaceable(const KOBJ* shader)
{
    const auto* texture = dynamic_cast<const TEXTURE*>(shader);
    return texture && texture->replaceable != 0;
}

void set_texture_file(KOBJ* shader, const QString& path)
{
    auto* texture = dynamic_cast<TEXTURE*>(shader);
    // Other shaders and textures not marked replaceable are ignored without any report to the
    // caller.
    if (!texture || texture->replaceable == 0)
        return;
    texture->name = path;
    texture->name_mark = current_remote_mark();
    texture->file_time = 0;
    // The descriptor belongs to the old file's picture, so it goes along with the old name and
    // file time. Touch comes last, once the texture is wholly in its new state.
    texture->SetGlyphDesc(nullptr);
    texture->Touch();
}

QString texture_file_of(const KOBJ* shader)
{
    const auto* texture = dynamic_cast<const TEXTURE*>(shader);
    return texture && !texture->IsFromFrameBuffer() ? texture->name : QString();
}

void install_picture_shaders()
{
    // A second install would save this code's own links as the previous ones, and the document
    // link would then chain to itself.
    if (g_installed.done)
        return;
    g_installed.done = true;
    g_installed.previous_textures = set_render_fill_link(fill_kind_texture, &g_installed.textures);
    g_installed.previous_clips = set_render_fill_link(fill_kind_clip, &g_installed.clips);
    g_installed.document.previous = set_title_doc_link(&g_installed.document);
    // The hooks are copied, changed in one member and set again, which keeps the other import
    // hooks as they were.
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    g_installed.previous_glyph_maker = hooks.make_texture_glyph;
    hooks.make_texture_glyph = make_texture_glyph;
    set_picture_import_hooks(hooks);
}

void remove_picture_shaders()
{
    if (!g_installed.done)
        return;
    // What was saved at install goes back as it was, so a link set on top of these since then must
    // be taken off first.
    set_render_fill_link(fill_kind_texture, g_installed.previous_textures);
    set_render_fill_link(fill_kind_clip, g_installed.previous_clips);
    set_title_doc_link(g_installed.document.previous);
    g_installed.document.previous = nullptr;
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    hooks.make_texture_glyph = g_installed.previous_glyph_maker;
    set_picture_import_hooks(hooks);
    // Clearing the flag lets a later install save the links afresh.
    g_installed.done = false;
}
