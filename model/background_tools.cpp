// The title document's background tools: test pictures made at the raster's size, and the
// tools that render the graphic, process the picture and keep it as the background. A
// picture becomes the background through a texture that holds its own copy, so the
// working buffers go when the operation ends.
#include "model/background_tools.h"

#include "core/world_coords.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/model_registrations.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "model/title_undo_items.h"
#include "platform/wait_cursor.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "render/texture.h"
#include "pixels/video_raster.h"

#include <QString>

namespace
{
// The keyer test's instruction panel, as the operator reads it on the picture.
constexpr char16_t keyer_test_instructions[] =
    u"This graphic contains 1 unkeyable and 1 keyable ramp at the top. Key this over black and view on a waveform "
    u"monitor. The goal is to make the 2 ramps match. Correct linear keying will appear as 1 straight line from "
    u"full white to black.";

// The flags the document renders its own pictures with.
constexpr int picture_flags = 4;

VIDEO_RASTER raster_of(const KGEN_DOC& document)
{
    const VIDEO_RASTER raster = document.GetRaster();
    return raster.IsEmpty() ? render_current_raster() : raster;
}

// A new picture of the raster's size, held by the result; empty for a raster without
// pixels (an allocation that fails is reported and thrown by the buffer).
KPTR<FBUF> raster_picture(const VIDEO_RASTER& raster)
{
    if (raster.Width() <= 0 || raster.Height() <= 0)
        return {};
    return KPTR<FBUF>(new FBUF(raster.Width(), raster.Height()));
}

// The texture copies the pixels, so the picture may go as soon as this returns.
void install_background(KGEN_DOC& document, const FBUF& picture, const VIDEO_RASTER& raster)
{
    KPTR<TEXTURE> texture(new TEXTURE(picture, raster, TEXTURE_VALUES{}));
    document.SetBackgroundShader(texture.get(), false);
}

// The test pictures are made at the current raster, whatever the graphic was made for.
template <class DRAW>
void make_test_picture(KGEN_DOC& document, DRAW draw)
{
    const VIDEO_RASTER raster = render_current_raster();
    KPTR<FBUF> picture = raster_picture(raster);
    if (!picture)
        return;
    draw(*picture);
    install_background(document, *picture, raster);
}

// A copy of the graphic rendered whole: the renderer's own buffer may be the one the
// view shows, and the tools change the pixels they are given.
KPTR<FBUF> rendered_copy(KGEN_DOC& document)
{
    KPTR<FBUF> rendered(document.RenderWhole());
    if (!rendered || !rendered->HasPixels())
        return {};
    return KPTR<FBUF>(new FBUF(*rendered));
}

// The layers go, the background stays; the layers are saved for undo first, as clearing
// them by command does.
void clear_layers(KGEN_DOC& document)
{
    record_saved_layers_checkpoint(&document);
    document.ClearLayers();
}

// Render, change the pixels, drop the layers, keep the picture as the background.
template <class PROCESS>
void process_whole_graphic(KGEN_DOC& document, PROCESS process)
{
    KPTR<FBUF> picture = rendered_copy(document);
    if (!picture)
        return;
    process(*picture);
    const VIDEO_RASTER raster = raster_of(document);
    clear_layers(document);
    install_background(document, *picture, raster);
}

// Render the background (the whole graphic when it is only a background), cut a key into
// it and keep it; the layers stay.
template <class CUT>
void mask_background(KGEN_DOC& document, CUT cut)
{
    WAIT_CURSOR wait;
    const VIDEO_RASTER raster = raster_of(document);
    const int mode = document.IsBackgroundOnly() ? KGEN_RENDERER::mode_all : KGEN_RENDERER::mode_background;
    KPTR<FBUF> rendered(document.RenderRect(raster, render_world_box(),
                                            INT_RECT(0, 0, raster.Width(), raster.Height()), picture_flags, mode));
    if (!rendered || !rendered->HasPixels())
        return;
    KPTR<FBUF> picture(new FBUF(*rendered));
    cut(*picture);
    install_background(document, *picture, raster);
    document.RenderToCompletion();
}

uint32_t pixel_of(const KOBJ* colour, RGBA fallback)
{
    const auto* kcolor = dynamic_cast<const KCOLOR*>(colour);
    return (kcolor ? kcolor->Pixel() : fallback).Word();
}

// ---- glue ----

void glue_multiburst(KVAL* c, int)
{
    cmd_multiburst(glue::switch_arg(c[0]) ? 1 : 0);
}

void glue_bordertest(KVAL* c, int)
{
    cmd_bordertest(glue::switch_arg(c[0]) ? 1 : 0, glue::int_arg(c[1], 2), k_object_or_null(c[2]));
}

void glue_unshape(KVAL* c, int)
{
    cmd_unshape(glue::int_arg(c[0], 0), glue::int_arg(c[1], 0));
}

void glue_duplicate_line(KVAL* c, int)
{
    cmd_duplicate_line(glue::int_arg(c[0], 0));
}

void glue_motion_suppress(KVAL* c, int)
{
    cmd_motion_suppress(glue::int_arg(c[0], 1), glue::switch_arg(c[1]) ? 1 : 0);
}

void glue_mask_key_luma(KVAL* c, int)
{
    cmd_mask_key_luma(k_object_or_null(c[0]), glue::int_arg(c[1], 10), glue::int_arg(c[2], 0));
}

void glue_mask_key_color(KVAL* c, int)
{
    cmd_mask_key_color(k_object_or_null(c[0]), glue::int_arg(c[1], 10));
}

// clang-format off
const COMMAND_HANDLER background_tool_handlers[] = {
    COMMAND_HANDLER_ROW(u"colorbars", nullptr, cmd_colorbars),
    COMMAND_HANDLER_ROW(u"multiburst", glue_multiburst, cmd_multiburst),
    COMMAND_HANDLER_ROW(u"bordertest", glue_bordertest, cmd_bordertest),
    COMMAND_HANDLER_ROW(u"keyer_test", nullptr, cmd_keyer_test),
    COMMAND_HANDLER_ROW(u"layers_to_bgd", nullptr, cmd_layers_to_bgd),
    COMMAND_HANDLER_ROW(u"bgd_to_layer", nullptr, cmd_bgd_to_layer),
    COMMAND_HANDLER_ROW(u"unshape", glue_unshape, cmd_unshape),
    COMMAND_HANDLER_ROW(u"duplicate_line", glue_duplicate_line, cmd_duplicate_line),
    COMMAND_HANDLER_ROW(u"motion_suppress", glue_motion_suppress, cmd_motion_suppress),
    COMMAND_HANDLER_ROW(u"mask_key_luma", glue_mask_key_luma, cmd_mask_key_luma),
    COMMAND_HANDLER_ROW(u"mask_key_color", glue_mask_key_color, cmd_mask_key_color),
    {},
};
} // namespace

// ---------------------------------------------------------------------------------------
// Test pictures

void KGEN_DOC::MakeColorBars()
{
    make_test_picture(*this, [](FBUF& picture) { picture.DrawColorBars(); });
}

void KGEN_DOC::MakeMultiburst(int key)
{
    make_test_picture(*this, [key](FBUF& picture) { picture.DrawMultiburst(key != 0); });
}

void KGEN_DOC::MakeBorderTest(int key, int border_size, uint32_t border_colour)
{
    make_test_picture(*this, [=](FBUF& picture) { picture.DrawBorderTest(key != 0, border_size, border_colour); });
}

void KGEN_DOC::MakeKeyerTest()
{
    make_test_picture(*this, [](FBUF& picture) { picture.DrawKeyerTest(); });
    // Five narrow grey bars woven into the picture, then a panel that tells the operator
    // what to look for. The bars' layers go once woven, by the graphic's own clearing
    // rather than the general `clear` command, which the test does not need to wait for.
    execute_command_undoable(QStringLiteral("@root = root"));
    execute_command_undoable(QStringLiteral("$a=0;for $b=1 $b<=5 $b+=1;rectangle (fbox 100. 20. -205.+$a -195.+$a) "
                                            "(look (face (hsv 0. 0. 75.)));$a+=100;end;layers_to_bgd;"));
    clear_layers(*this);
    execute_command_undoable(
        QStringLiteral("rectangle (fbox -100 -240 -280 280) look=(look (face (hsv 0. 0. 75.)));field (fbox -120. -220. "
                       "-230. 230.) auto_size=shrink_to_fit -add look=(look (face (hsv 0. 0. 0.))) "
                       "font=(font size=20) string=\"") +
        QString::fromUtf16(keyer_test_instructions) + QLatin1Char('"'));
}

// ---------------------------------------------------------------------------------------
// Between the layers and the background

void KGEN_DOC::LayersToBackground()
{
    TITLE_RENDER_VIEW* view = GetRenderView();
    if (!view || !view->GetRenderer())
        return;
    // The sub-background is not part of the picture: it stays under the new background.
    const bool sub_background_hidden = IsSubBackgroundHidden();
    SetSubBackgroundHidden(true);
    try {
        KPTR<FBUF> rendered(RenderWhole());
        if (rendered && rendered->HasPixels())
            install_background(*this, *rendered, raster_of(*this));
    } catch (...) {
        SetSubBackgroundHidden(sub_background_hidden);
        throw;
    }
    SetSubBackgroundHidden(sub_background_hidden);
}

void KGEN_DOC::BackgroundToLayer()
{
    KPTR<SHADER> old(GetBackgroundShader());
    if (!old || IsBackgroundHidden())
        return;
    // A grabbed frame stays the background.
    if (const auto* texture = dynamic_cast<const TEXTURE*>(old.get()); texture && texture->IsFromFrameBuffer())
        return;
    record_background_shader_checkpoint(this);
    SetBackgroundHidden(true);
    m_background = new KCOLOR(RGBA(64, 64, 64, 255));

    KPTR<LOOK> look(new LOOK());
    look->SetDetailShader(kclass_code("face"), old.get());
    const DRECT world = render_world_box();
    KPTR<FBOX> box(new FBOX(world));
    KPTR<RECTANGLE> layer(new RECTANGLE(box.get(), look.get(), nullptr, 0, 1, 0, 0, nullptr, nullptr, QString(),
                                        usage_none, 0.0, 0, QString()));
    layer->SetOrigin(world.left + (world.right - world.left) * 0.5, world.bottom + (world.top - world.bottom) * 0.5,
                     0.0, 0);
    GetRoot()->AttachUndoable(layer.get(), 'e');
    cmd_layer_select(4, 0);
}

// ---------------------------------------------------------------------------------------
// Tools on the rendered picture

void KGEN_DOC::Unshape(int widen, int threshold)
{
    process_whole_graphic(*this, [widen, threshold](FBUF& picture) {
        picture.Unpremultiply();
        picture.Unshape(widen, threshold);
    });
}

void KGEN_DOC::DuplicateLine(int line)
{
    process_whole_graphic(*this, [line](FBUF& picture) { picture.DuplicateRow(line); });
}

void KGEN_DOC::SuppressMotion(int field, int interpolate)
{
    process_whole_graphic(*this,
                          [field, interpolate](FBUF& picture) { picture.SuppressMotion(field, interpolate != 0); });
}

void KGEN_DOC::MaskKeyLuma(int level, int tolerance, int sense)
{
    mask_background(*this, [=](FBUF& picture) { picture.MaskKeyLuma(level, tolerance, sense); });
}

void KGEN_DOC::MaskKeyColor(uint32_t colour, int tolerance)
{
    mask_background(*this, [=](FBUF& picture) { picture.MaskKeyColor(colour, tolerance); });
}

// ---------------------------------------------------------------------------------------
// The commands

void cmd_colorbars()
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->MakeColorBars();
}

void cmd_multiburst(int32_t key)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->MakeMultiburst(key);
}

void cmd_bordertest(int32_t key, int32_t border_size, KOBJ* border_color)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->MakeBorderTest(key, border_size, pixel_of(border_color, RGBA::White));
}

void cmd_keyer_test()
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->MakeKeyerTest();
}

void cmd_layers_to_bgd()
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->LayersToBackground();
}

void cmd_bgd_to_layer()
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    const int before = document->GetLayerCount();
    document->BackgroundToLayer();
    if (document->GetLayerCount() > before)
        post_graphic_hint(HINT_LAYER_ADDED, -1);
}

void cmd_unshape(int32_t widen, int32_t threshold)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->Unshape(widen, threshold);
}

void cmd_duplicate_line(int32_t line)
{
    if (KGEN_DOC* document = get_kgen_doc()) {
        document->DuplicateLine(line);
        post_graphic_hint(HINT_LAYER_TEXT_CHANGED, 0);
    }
}

void cmd_motion_suppress(int32_t field_number, int32_t interpolate)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->SuppressMotion(field_number, interpolate);
}

void cmd_mask_key_luma(KOBJ* clear_threshold, int32_t tolerance, int32_t mask_sense)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    const auto* colour = dynamic_cast<const KCOLOR*>(clear_threshold);
    const int level = colour ? int(colour->GetComponent(0, 0)) : 0;
    document->MaskKeyLuma(level, tolerance, mask_sense);
}

void cmd_mask_key_color(KOBJ* color, int32_t tolerance)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // The tool compares against colours without their alpha folded in.
    RGBA pixel = RGBA::FromWord(pixel_of(color, RGBA::Black));
    pixel.Unpremultiply();
    document->MaskKeyColor(pixel.Word(), tolerance);
}

void register_background_tools()
{
    // clang-format on
    register_command_handlers(background_tool_handlers);
}
