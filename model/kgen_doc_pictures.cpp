// The pictures a title document makes of itself: the whole screen at any raster, any pixel
// region of the plane (tiled from screens when it reaches beyond one), the thumbnail and
// page pictures of the native file and its embedded roll or crawl picture, the extent of a
// scrolling graphic, and the rendering of graphic and text files for the picture import.
#include "model/kgen_doc.h"

#include "shell/load_warnings.h"
#include "fileio/picture_import.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/scroll_pictures.h"
#include "model/title_model.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/texture.h"
#include "pixels/warper.h"
#include "pixels/video_raster.h"

#include <cmath>

namespace
{
// The quality the document's own pictures are rendered at.
constexpr int document_quality = 4;

const QString& no_frame_buffer()
{
    static const QString text = QStringLiteral("Couldn't create frame buffer");
    return text;
}

VIDEO_RASTER raster_of(const KGEN_DOC& document)
{
    const VIDEO_RASTER raster = document.GetRaster();
    return raster.IsEmpty() ? render_current_raster() : raster;
}

// Floor division, for tiles left of and above the screen.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A transparent frame buffer of the size, or null when its pixels cannot be had (sizes are
// checked before anything is allocated).
FBUF* new_clear_buffer(int64_t width, int64_t height)
{
    if (width <= 0 || height <= 0 || width > KGEN_RENDERER::max_picture_side ||
        height > KGEN_RENDERER::max_picture_side)
        return nullptr;
    auto* buffer = new FBUF(int(width), int(height));
    if (!buffer->HasPixels()) {
        KPTR<FBUF> dropped(buffer);
        return nullptr;
    }
    buffer->Fill(0);
    return buffer;
}

// The world rectangle a field's text covers (its text extent is in field units).
DRECT field_text_world(FIELD* field)
{
    const DRECT extent = field->TextExtent();
    const DPOINT a = field->FieldToWorld(DPOINT(extent.left, extent.top));
    const DPOINT b = field->FieldToWorld(DPOINT(extent.right, extent.bottom));
    return DRECT(std::min(a.x, b.x), std::max(a.y, b.y), std::max(a.x, b.x), std::min(a.y, b.y));
}

// The world area of every letter of the field that has one. The field and what holds it
// are brought up to date once, then each letter from them (as a fresh area of each letter
// would, without walking up the tree for every letter).
template <class VISIT>
void for_each_letter_area(FIELD* field, VISIT visit)
{
    DRECT area;
    field->GetFreshWorldBounds(area);
    for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
        letter->UpdateCaches();
        letter->GetWorldBounds(area);
        if (!area.IsEmpty())
            visit(area);
    }
}

FBUF* render_document_file(const QString& path, const VIDEO_RASTER& target, const PICTURE_CONVERSION& settings,
                           QString& error)
{
    KGEN_DOC document;
    document.OnNewDocument();
    if (!document.OpenFile(path, 1)) {
        error = document.GetLoadWarnings().ErrorText();
        return nullptr;
    }
    const LOAD_WARNINGS& warnings = document.GetLoadWarnings();
    if (warnings.HasText() || warnings.HasWarnings()) {
        error = QStringLiteral("Could not render title (missing elements)");
        return nullptr;
    }
    if (target.IsEmpty()) {
        error = no_frame_buffer();
        return nullptr;
    }
    DMATRIX transform;
    const INT_RECT pixels(0, 0, target.Width(), target.Height());
    transform.SetBoxToRect(render_world_box(), pixels);
    FBUF* picture = nullptr;
    {
        // A renderer of its own: the document and its view go when this returns.
        KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(&document, nullptr, pixels, transform, target,
                                                       settings.quality, KGEN_RENDERER::mode_all));
        renderer->RenderAll();
        if (FBUF* drawn = renderer->Target(); drawn && drawn->HasPixels())
            picture = new FBUF(*drawn);
    }
    if (!picture || !picture->HasPixels()) {
        KPTR<FBUF> lost(picture);
        error = no_frame_buffer();
        return nullptr;
    }
    picture->AddToTempList();
    return picture;
}

struct INSTALLED_HOOK {
    bool done = false;
    std::function<FBUF*(const QString&, const VIDEO_RASTER&, const PICTURE_CONVERSION&, QString&)> previous;
};
INSTALLED_HOOK& installed_hook()
{
    static INSTALLED_HOOK state;
    return state;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Frame buffers of the graphic

FBUF* KGEN_DOC::RenderToFrameBuffer(const VIDEO_RASTER& raster, QString& error, int quality)
{
    const VIDEO_RASTER standard = render_current_raster();
    const VIDEO_RASTER own = raster_of(*this);
    KPTR<FBUF> picture;
    if (raster.Matches(standard) && own.Matches(standard)) {
        picture = RenderWhole();
    } else if (own.Matches(raster)) {
        RenderToCompletion();
        picture = RenderPage(0, KGEN_RENDERER::mode_all, document_quality);
    } else if (!raster.IsEmpty()) {
        // Through a copy, so that this graphic keeps its raster and its layers (and no
        // undo step records a graphic that lives for one call).
        if (std::unique_ptr<KGEN_DOC> copy = make_picture_copy(*this)) {
            copy->SetRaster(raster, 0);
            copy->SetChangeLevel(3);
            picture = copy->RenderPage(0, KGEN_RENDERER::mode_all, quality);
            if (picture)
                picture = new FBUF(*picture);   // the copy's renderer goes with the copy
        }
    }
    if (!picture || !picture->HasPixels()) {
        error = no_frame_buffer();
        return nullptr;
    }
    FBUF* result = picture.get();
    result->AddToTempList();
    return result;
}

FBUF* KGEN_DOC::RenderRegion(const VIDEO_RASTER& raster, const INT_RECT& target, QString& error, int quality)
{
    const int64_t width = raster.Width();
    const int64_t height = raster.Height();
    const INT_RECT screen(0, 0, int32_t(width), int32_t(height));
    if (target == screen)
        return RenderToFrameBuffer(raster, error, quality);
    const int64_t target_width = int64_t(target.right) - target.left;
    const int64_t target_height = int64_t(target.bottom) - target.top;
    if (width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0) {
        error = no_frame_buffer();
        return nullptr;
    }
    KPTR<FBUF> result(new_clear_buffer(target_width, target_height));
    if (!result) {
        error = no_frame_buffer();
        return nullptr;
    }

    if (target.left >= 0 && target.top >= 0 && target.right <= width && target.bottom <= height) {
        KPTR<FBUF> full(RenderToFrameBuffer(raster, error, quality));
        if (!full)
            return nullptr;
        const IPOINT from(target.left, target.top);
        result->CopyFrom(*full, nullptr, &from);
    } else {
        // Screens of layers only, side by side and one below another; each tile gives the
        // part of it that lies in the target. The last column and row are those holding
        // the target's last pixel, so a target ending on a screen's edge renders no tile
        // beyond it.
        const DRECT world = render_world_box();
        const double world_width = world.right - world.left;
        const double world_height = world.top - world.bottom;
        const int64_t first_column = floor_div(target.left, width);
        const int64_t last_column = floor_div(int64_t(target.right) - 1, width);
        const int64_t first_row = floor_div(target.top, height);
        const int64_t last_row = floor_div(int64_t(target.bottom) - 1, height);
        for (int64_t row = first_row; row <= last_row; ++row)
            for (int64_t column = first_column; column <= last_column; ++column) {
                const int64_t tile_left = column * width;
                const int64_t tile_top = row * height;
                const int64_t left = std::max<int64_t>(target.left, tile_left);
                const int64_t top = std::max<int64_t>(target.top, tile_top);
                const int64_t right = std::min<int64_t>(target.right, tile_left + width);
                const int64_t bottom = std::min<int64_t>(target.bottom, tile_top + height);
                if (left >= right || top >= bottom)
                    continue;
                DRECT tile = world;
                tile.Offset(double(column) * world_width, -double(row) * world_height);
                KPTR<FBUF> picture(RenderRect(raster, tile, screen, quality, KGEN_RENDERER::mode_layers));
                if (!picture || !picture->HasPixels()) {
                    error = no_frame_buffer();
                    return nullptr;
                }
                const INT_RECT place(int32_t(left - target.left), int32_t(top - target.top),
                                     int32_t(right - target.left), int32_t(bottom - target.top));
                const IPOINT from(int32_t(left - tile_left), int32_t(top - tile_top));
                result->CopyFrom(*picture, &place, &from);
            }
    }
    FBUF* picture = result.get();
    picture->AddToTempList();
    return picture;
}

// ---------------------------------------------------------------------------------------
// The native file's pictures

KOBJ* KGEN_DOC::MakeThumbnail()
{
    const VIDEO_RASTER raster = raster_of(*this);
    const int width = int(0.2 * raster.Width() + 0.5);
    const int height = int(0.2 * raster.Height() + 0.5);
    if (width <= 0 || height <= 0)
        return nullptr;
    KPTR<FBUF> page(RenderPage(0, KGEN_RENDERER::mode_all, document_quality));
    KPTR<FBUF> small(new_clear_buffer(width, height));
    if (!page || !page->HasPixels() || !small)
        return nullptr;
    // The warper's filtered reduction, so that fine text does not break up.
    DMATRIX scale;
    scale.SetRectScale(page->ValidRect(), small->ValidRect());
    IMAGE_WARPER::WarpNow(*page, *small, scale, 4, 0);
    const VIDEO_RASTER small_raster(width, height, raster.aspect);
    auto* thumbnail = new PIXARR(*small, &small_raster);
    thumbnail->AddToTempList();
    return thumbnail;
}

KOBJ* KGEN_DOC::MakePagePicture(int page)
{
    if (page == 0 && IsBlank() && !IsBackgroundHidden()) {
        // A background taken from a frame buffer is stored by the background itself.
        const auto* texture = dynamic_cast<const TEXTURE*>(GetBackgroundShader());
        if (texture && texture->IsFromFrameBuffer())
            return nullptr;
    }
    const int mode = IsScrollable() && !IsBackgroundHidden() ? KGEN_RENDERER::mode_layers : KGEN_RENDERER::mode_all;
    KPTR<FBUF> picture(RenderPage(page, mode, document_quality));
    if (!picture || !picture->HasPixels())
        return nullptr;
    const VIDEO_RASTER raster = raster_of(*this);
    auto* stored = new PIXARR(*picture, &raster);
    stored->AddToTempList();
    return stored;
}

QByteArray KGEN_DOC::RenderPictureFile()
{
    // Whatever picture format the installation names, the record embedded in the file is
    // the uncompressed 32-bit Targa image that the editor plug-ins read.
    MEMORY_FILE file(32768);
    if (!SaveTga(file, true) || file.Length() <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

// ---------------------------------------------------------------------------------------
// How far a scrolling graphic reaches

DRECT KGEN_DOC::GetScrollExtent()
{
    const DRECT world = render_world_box();
    DRECT extent = world;
    UpdateLayoutIfNeeded();
    if (IsVerticalScroll()) {
        double low = world.top;
        for (FIELD* field = GetField(1); field; field = field->GetNextField(false)) {
            low = std::min(low, field_text_world(field).bottom);
            for_each_letter_area(field, [&low](const DRECT& area) { low = std::min(low, area.bottom); });
        }
        extent.bottom = low;
    }
    if (IsHorizontalScroll() && world.Width() > 0.0) {
        double rightmost = world.left;
        for (FIELD* field = GetField(1); field; field = field->GetNextField(false))
            for_each_letter_area(field, [&rightmost](const DRECT& area) { rightmost = std::max(rightmost, area.right); });
        const double screens = std::ceil((rightmost - world.left) / world.Width());
        if (std::isfinite(screens))
            extent.right = std::max(world.right, world.left + screens * world.Width());
    }
    return extent;
}

// Without a view the graphic measures itself.
bool TITLE_DOC_LINK::ScrollExtent(KGEN_DOC* document, DRECT* extent)
{
    if (!document || !extent)
        return false;
    *extent = document->GetScrollExtent();
    return true;
}

// ---------------------------------------------------------------------------------------
// The picture import's rendering of documents

void install_document_pictures()
{
    INSTALLED_HOOK& state = installed_hook();
    if (state.done)
        return;
    state.done = true;
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    state.previous = hooks.render_document;
    hooks.render_document = render_document_file;
    set_picture_import_hooks(hooks);
}

void remove_document_pictures()
{
    INSTALLED_HOOK& state = installed_hook();
    if (!state.done)
        return;
    state.done = false;
    PICTURE_IMPORT_HOOKS hooks = picture_import_hooks();
    hooks.render_document = state.previous;
    set_picture_import_hooks(hooks);
    state.previous = nullptr;
}
