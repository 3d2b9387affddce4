// Execute, layer information and layer lists of the plug-in request server: the raster of
// a request, the layer answers, and the frame rendered for the host.
#include "automation/plugin_server.h"
#include "automation/plugin_server_private.h"

#include "klang/settings.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/scroll_pictures.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/raster_fit.h"
#include "render/texture.h"
#include "pixels/video_standards.h"

#include <algorithm>
#include <array>
#include <memory>

using namespace plugin_block;
using namespace plugin_server_detail;

namespace
{
// Two 32-bit reads are joined, the low word from `at` and the high word from `at` + 4. The bits
// then go into the double by memcpy, since reading them through a cast pointer would break the
// aliasing and alignment rules.
double read_f64(const uint8_t* block, uint32_t at)
{
    uint64_t bits = uint64_t(read_u32(block, at)) | uint64_t(read_u32(block, at + 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The mirror of read_f64: low word first, so that a value written here reads back bit for bit.
void write_f64(uint8_t* block, uint32_t at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    write_u32(block, at, uint32_t(bits));
    write_u32(block, at + 4, uint32_t(bits >> 32));
}

// Low byte first. The step through uint16_t keeps the sign: bytes FF FF read as -1, not 65535.
int16_t read_i16(const uint8_t* block, uint32_t at)
{
    return int16_t(uint16_t(block[at] | block[at + 1] << 8));
}

void write_i16(uint8_t* block, uint32_t at, int16_t value)
{
    block[at] = uint8_t(uint16_t(value));
    block[at + 1] = uint8_t(uint16_t(value) >> 8);
}

// The rows of a picture into the frame area: bottom row first, at most the picture's own
// rows and columns, every second memory row from `first` when `step` is 2.
void copy_rows(uint8_t* area, const FBUF& picture, int32_t width, int32_t rows, int first, int step)
{
    // A picture narrower than the area leaves the right end of each row as it was; a wider one is
    // cut on the right. The rows still lie `width` pixels apart in the area.
    const int32_t columns = std::min(width, picture.Width());
    for (int32_t row = 0; row < rows; ++row) {
        // With `first` 1 and `step` 2 the rows taken are 1, 3, 5 and so on, counted from the
        // bottom. Once that count passes the picture's height the remaining rows of the area stay
        // untouched.
        const int memory_row = first + row * step;
        if (memory_row >= picture.Height())
            break;
        // Memory row 0 is the bottom line.
        const uint32_t* from = picture.Row(picture.Height() - 1 - memory_row);
        // The row offset is widened to 64 bits before multiplying, because rows times width times
        // 4 can pass the range of a 32-bit int.
        std::memcpy(area + int64_t(row) * width * 4, from, size_t(columns) * 4);
    }
}

// The packed DIB head of a picture: BITMAPINFOHEADER with three masks, colour count 3.
std::array<uint8_t, dib_header_bytes> dib_head(int32_t width, int32_t height)
{
    // Starts all zero, so the header fields not set below (the resolutions and the count of
    // important colours) go out as 0.
    std::array<uint8_t, dib_header_bytes> head{};
    write_u32(head.data(), 0, 40);
    write_u32(head.data(), 4, uint32_t(width));
    // A positive height means a bottom-up picture in a DIB, which is the order copy_rows writes. A
    // negative one would show it upside down.
    write_u32(head.data(), 8, uint32_t(height));
    head[12] = 1;    // planes
    head[14] = 32;   // bits
    write_u32(head.data(), 16, 3);   // BI_BITFIELDS
    // The byte size of the pixels without the head, multiplied in 64 bits: 1920 x 1080 gives
    // 8294400.
    write_u32(head.data(), 20, uint32_t(int64_t(width) * height * 4));
    write_u32(head.data(), 32, 3);   // colour count: the three masks
    // The masks for red, green and blue follow directly on the 40-byte header, at bytes 40 to 51.
    write_u32(head.data(), 40, 0x00FF0000);
    write_u32(head.data(), 44, 0x0000FF00);
    write_u32(head.data(), 48, 0x000000FF);
    return head;
}

// The layer answer from the server's copy into the block: the area's text, the layer's
// name, count, boxes, kinds and id, and the graphic's effect type in the record.
void publish_layer_info(uint8_t* block, const uint8_t* copy, const QByteArray& text, uint32_t text_size,
                        int32_t effect_type)
{
    // The place of the text comes from the copy, like the values below; the block is only written
    // here. Offset 0 or size 0 means that the host gave no room for a text, and the rest of the
    // answer still goes out.
    const uint32_t offset = read_u32(copy, text_offset_at);
    if (offset != 0 && text_size > 0)
        put_text(block, offset, text_size, text);
    std::memcpy(block + layer_name_at, copy + layer_name_at, layer_name_bytes);
    // Signed values such as the boxes' left and top travel as plain 32-bit words, so negative
    // positions keep their bits.
    for (uint32_t at : {layer_count_at, layer_left_at, layer_top_at, layer_width_at, layer_height_at,
                        background_color_at, extent_left_at, extent_top_at, extent_width_at, extent_height_at,
                        automation_id_at})
        write_u32(block, at, read_u32(copy, at));
    block[layer_kind_at] = copy[layer_kind_at];
    block[background_kind_at] = copy[background_kind_at];
    block[string_usage_at] = copy[string_usage_at];
    // The effect type's offset counts from the start of the record, not of the block, hence the
    // shifted base.
    write_u32(block + record_at, record_effect_type_at, uint32_t(effect_type));
}

// The file of the first picture texture of a shape's look; empty when it has none.
QString picture_texture_file(const LAYER& layer)
{
    const LOOK* look = layer.GetLook();
    // The null test sits in the loop condition, so a layer without a look falls through to the
    // empty result.
    for (int i = 0; look && i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        const SHADER* shader = detail ? detail->Shader() : nullptr;
        // A null shader fails the cast and is passed over. A texture whose file name is empty does
        // not end the search either: the next detail is tried.
        if (dynamic_cast<const TEXTURE*>(shader)) {
            const QString file = title_doc_link().TextureFile(shader);
            if (!file.isEmpty())
                return file;
        }
    }
    return {};
}

// The graphic's background into a copy of the block: its kind, and a colour's value
// (straight unless the host takes premultiplied colours).
void put_background(uint8_t* copy, const KGEN_DOC& graphic)
{
    // Cleared before the tests, so a hidden or absent background answers kind 0 with colour 0 and
    // not what the copy held before.
    copy[background_kind_at] = 0;
    write_u32(copy, background_color_at, 0);
    if (graphic.IsBackgroundHidden())
        return;
    const SHADER* shader = graphic.GetBackgroundShader();
    // Kind 1 is a plain colour and 3 a picture texture; any other shader falls to 2. Only kind 1
    // fills in the colour value.
    if (const auto* colour = dynamic_cast<const KCOLOR*>(shader)) {
        copy[background_kind_at] = 1;
        RGBA value = colour->Pixel();
        // The colour is held premultiplied. A host without flag_premultiplied gets it divided by
        // its alpha: red 64 at alpha 128 goes out as about 128.
        if (!(read_u32(copy, flags_at) & flag_premultiplied))
            value.Unpremultiply();
        write_u32(copy, background_color_at, value.Word());
    } else if (dynamic_cast<const TEXTURE*>(shader)) {
        copy[background_kind_at] = 3;
    } else if (shader) {
        copy[background_kind_at] = 2;
    }
}

// Some layer's name gives it a role (a track of the host's editor).
bool has_role_layer(const KGEN_DOC& graphic)
{
    // RenderStill asks this before render_role_pass, so that graphics without such layers are
    // spared a second render.
    for (LAYER* layer = graphic.GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
        if (layer->GetNameRole() != 0)
            return true;
    return false;
}

// The graphic's second pass at the raster: the layers that stand for the host's tracks, in
// their colours, over nothing (or the associated clip's still). A graphic of another raster
// is drawn from a copy laid out for this one, as its first pass is. Null when nothing could
// be drawn.
KPTR<FBUF> render_role_pass(KGEN_DOC& graphic, const VIDEO_RASTER& raster)
{
    if (raster.IsEmpty())
        return {};
    KGEN_DOC* source = &graphic;
    // Declared before the renderer, so it is destroyed after it: the renderer draws from this
    // document when the rasters differ.
    std::unique_ptr<KGEN_DOC> copy;
    // A graphic without a raster of its own counts as laid out for the current render raster, the
    // same reading RenderStill uses for its first pass.
    const VIDEO_RASTER own = graphic.GetRaster().IsEmpty() ? render_current_raster() : graphic.GetRaster();
    if (!own.Matches(raster)) {
        copy = make_picture_copy(graphic);
        if (!copy)
            return {};
        // The new raster goes to the copy only; the graphic that was passed in keeps its layout.
        copy->SetRaster(raster, 0);
        copy->SetChangeLevel(3);
        source = copy.get();
    }
    const INT_RECT pixels(0, 0, raster.Width(), raster.Height());
    DMATRIX transform;
    // Maps the whole world box onto the full pixel rectangle, so this pass lines up pixel for
    // pixel with a first pass at the same raster.
    transform.SetBoxToRect(render_world_box(), pixels);
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(source, nullptr, pixels, transform, raster, render_quality,
                                                   KGEN_RENDERER::mode_all));
    renderer->RenderRoleMatte();
    const FBUF* drawn = renderer->Target();
    // The target is copied out because the renderer is let go when the function returns. A target
    // without pixels gives null, and the caller then keeps its first picture.
    return drawn && drawn->HasPixels() ? KPTR<FBUF>(new FBUF(*drawn)) : KPTR<FBUF>();
}

// A picture drawn at the graphic's own raster, converted to the requested one by the
// picture-fitting settings and placed where the fit puts it on a clear picture of the
// requested size. Null when it cannot be converted.
KPTR<FBUF> convert_to_request_raster(const FBUF& picture, const VIDEO_RASTER& own, const VIDEO_RASTER& raster,
                                     const QString& name)
{
    // Without settings both modes are 0, the values that FITTING_OFF also sets for a host that
    // does its own fitting.
    const SETTINGS* settings = GetSettings();
    const int fit_mode = settings ? settings->nonnative_aspect : 0;
    const int fit_argument = settings ? settings->unknown_resolution : 0;
    KPTR<FBUF> converted(picture.ConvertToRaster(raster, own, false, name, fit_mode, fit_argument, render_quality));
    if (!converted || !converted->HasPixels())
        return {};
    // Worked out with the same sizes and modes as the conversion above, so that ox and oy belong
    // to the converted picture. If one call changes, the other must follow.
    const RASTER_FIT fit = fit_picture_to_raster(picture.Width(), picture.Height(), own, raster, fit_mode, fit_argument);
    // The converted picture already covers the request exactly, so no second buffer is needed.
    if (fit.ox == 0 && fit.oy == 0 && converted->Width() == raster.Width() && converted->Height() == raster.Height())
        return converted;
    KPTR<FBUF> placed(new FBUF(raster.Width(), raster.Height()));
    if (!placed->HasPixels())
        return {};
    // What the fit leaves uncovered stays 0, which is transparent black. With ox 240, oy 0 and a
    // converted picture of 1440 x 1080, the area spans columns 240 to 1680 of a 1920 raster, and
    // 240 columns stay clear on either side.
    placed->Fill(0);
    // Only the part that lands on the raster is copied.
    const INT_RECT area(fit.ox, fit.oy, fit.ox + converted->Width(), fit.oy + converted->Height());
    placed->CopyFrom(*converted, &area);
    return placed;
}

// Serves the log line of CompleteRaster only. A code not listed, request_layer_list among them, is
// logged with an empty name.
const char* request_name(int32_t code)
{
    switch (code) {
    case request_setup: return "setup";
    case request_execute: return "execute";
    case request_layerinfo: return "layerinfo";
    case request_share: return "share";
    case request_macro: return "macro";
    default: return "";
    }
}
// Where a moving graphic's frame lies for the host, and how its fields are drawn, by the
// request's field mode: 0 to 2 count frames (doubled into fields; 2 the second field), 3
// and 4 fields of a pair.
struct FRAME_SPAN {
    // These defaults are also the answer for a field mode outside 0 to 4: position 0, duration 0,
    // interleaved fields.
    int32_t position = 0;
    int32_t duration = 0;
    int32_t how = interleave_fields;
};

FRAME_SPAN frame_span(const uint8_t* copy)
{
    FRAME_SPAN span;
    const uint32_t field_mode = read_u32(copy, field_mode_at);
    switch (field_mode) {
    case 0:
    case 1:
    case 2:
        // Doubled in 64 bits and then clamped, so a negative position becomes 0 and a huge one
        // stops at INT32_MAX instead of wrapping. Frame 10 becomes field 20, and in mode 2 field
        // 21.
        span.position = int32_t(std::clamp<int64_t>(int64_t(read_i32(copy, position_at)) * 2, 0, INT32_MAX));
        // The duration is not doubled with the position: the span carries its position in fields
        // and its duration in frames.
        span.duration = read_i32(copy, duration_at);
        span.how = field_mode == 0 ? interleave_fields : frame_per_field;
        // A position already clamped to INT32_MAX stays there, since adding one would overflow.
        if (field_mode == 2)
            span.position = span.position < INT32_MAX ? span.position + 1 : span.position;
        break;
    case 3:
    case 4:
        span.position = read_i32(copy, position_at);
        // The host counts fields here, so the position is taken as it is and the duration is
        // halved into frames: 60 fields become 30, and an odd 61 also becomes 30.
        span.duration = read_i32(copy, duration_at) / 2;
        span.how = interleave_fields;
        break;
    default:
        break;
    }
    return span;
}

// The operator's program graphic set aside while the effect document draws a frame over an
// empty one: copied, emptied, and put back as it was (its path, its modified mark, its
// raster). A program graphic that is empty and of its own already is left as it is.
class PROGRAM_SET_ASIDE {
public:
    // The raster is noted before anything is emptied. Emptying happens in this constructor but
    // restoring only in PutBack, not in a destructor, so the caller has to reach PutBack on every
    // way out after construction.
    explicit PROGRAM_SET_ASIDE(KGEN_DOC* program)
        : m_program(program), m_raster(program ? program->GetRaster() : VIDEO_RASTER())
    {
        // Nothing is set aside for a null program or for one that is unmodified and has no path.
        // Ready() is still true then, and PutBack does nothing.
        if (!program || (!program->IsModified() && program->GetPathName().isEmpty()))
            return;
        m_copy = std::make_unique<KGEN_DOC>();
        // The copy has to be complete before OnNewDocument empties the program graphic. The path
        // and the modified mark are kept apart, so that PutBack can set them whatever the copying
        // does to them.
        m_copy->CopyFrom(*program, false, true);
        m_path = program->GetPathName();
        m_modified = program->IsModified();
        // The test for a usable copy. If it fails the program graphic has not been touched yet;
        // dropping the copy also turns PutBack into a no-op.
        if (m_copy->HasLoadedFile()) {
            program->OnNewDocument();
        } else {
            m_copy.reset();
            m_ready = false;
        }
    }
    // False when the graphic could not be copied: it is left alone and nothing is drawn.
    bool Ready() const { return m_ready; }
    VIDEO_RASTER ProgramRaster() const { return m_raster; }
    void PutBack()
    {
        // Also makes a second call harmless, because the copy is dropped at the end of the first.
        if (!m_copy)
            return;
        // Content first, then path and modified mark: the saved values have to be the last word
        // over whatever the copying sets.
        m_program->CopyFrom(*m_copy, true, true);
        m_program->SetPathText(m_path);
        m_program->SetModified(m_modified);
        // Set only when the raster really differs and the saved one is not empty, so a program
        // graphic that had no raster is not given an empty one.
        if (!m_program->GetRaster().Matches(m_raster) && !m_raster.IsEmpty())
            m_program->SetRaster(m_raster, 0);
        m_program->UpdateTitle();
        m_copy.reset();
    }

private:
    // Not owned: it has to outlive this object up to PutBack.
    KGEN_DOC* m_program;
    VIDEO_RASTER m_raster;
    std::unique_ptr<KGEN_DOC> m_copy;
    QString m_path;
    bool m_modified = false;
    bool m_ready = true;
};

// The picture-fitting settings off while a frame is drawn for a host that fits it itself,
// and put back after.
class FITTING_OFF {
public:
    // With `off` false the pointer stays null, which turns both the constructor and the destructor
    // into no-ops.
    explicit FITTING_OFF(bool off) : m_settings(off ? GetSettings() : nullptr)
    {
        if (!m_settings)
            return;
        // Both values are saved before either is cleared; the destructor writes back exactly
        // these.
        m_aspect = m_settings->nonnative_aspect;
        m_resolution = m_settings->unknown_resolution;
        m_settings->nonnative_aspect = 0;
        m_settings->unknown_resolution = 0;
    }
    // Restoring in the destructor covers each way out of the scope. The settings are shared by the
    // program, so zeros left behind would change the fitting of later pictures.
    ~FITTING_OFF()
    {
        if (m_settings)
            m_settings->nonnative_aspect = m_aspect, m_settings->unknown_resolution = m_resolution;
    }
    // A copy would write the saved values back a second time, possibly over a setting changed in
    // between.
    FITTING_OFF(const FITTING_OFF&) = delete;
    FITTING_OFF& operator=(const FITTING_OFF&) = delete;

private:
    SETTINGS* m_settings;
    int32_t m_aspect = 0;
    int32_t m_resolution = 0;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Execute, layer information, layer list

bool PLUGIN_SERVER::AcceptWithGraphic(int32_t code)
{
    // After a refused Accept nothing below runs, and no error is reported from here.
    if (!Accept(code))
        return false;
    // Comes before the loading, so that the load finds the sizes, the aspect and the record flags
    // of the copy already filled in.
    CompleteRaster();
    QString error;
    // A nonzero result is the error code that goes to the host; a fixed text stands in when the
    // loader gave none.
    const int loaded = LoadRequestGraphic(&error);
    if (loaded != 0) {
        ReportError(error.isEmpty() ? QStringLiteral("Kavo: failed to read in graphic") : error, uint32_t(loaded));
        return false;
    }
    return true;
}

intptr_t PLUGIN_SERVER::Execute(int32_t code)
{
    // 0 means refused or failed. A failed load has already been reported by AcceptWithGraphic, so
    // nothing is added here.
    return AcceptWithGraphic(code) ? ExecuteAnswer() : 0;
}

// Expects an accepted request whose graphic is loaded and whose copy has been through
// CompleteRaster. It returns 1 once the answer is in the block, otherwise what ReportError
// returns.
intptr_t PLUGIN_SERVER::ExecuteAnswer()
{
    // Only an execute request gets a text for this; the others are answered with an empty text and
    // code 0.
    if (!IsReady())
        return ReportError(m_request == request_execute ? QStringLiteral("Kavo: stopped allowing processing")
                                                        : QString(),
                           0);
    // Has to come before either answer below, as it applies the host's layer number and
    // replacement text.
    PrepareRender();
    const int32_t width = read_i32(m_copy.data(), width_at);
    const int32_t height = read_i32(m_copy.data(), height_at);
    QString error;
    int outcome = 0;
    // Layer information alone is written when the host gave no frame room. A layerinfo request
    // with room also gets a picture, through RenderForHost. The size is read as signed, so
    // 0x80000000 and above count as no room.
    if (m_request == request_layerinfo && int32_t(read_u32(m_copy.data(), frame_size_at)) < 1)
        outcome = WriteLayerInfo(width, height, 0, &error);
    else
        outcome = RenderForHost(width, height, 0, &error);
    // Dropped before the outcome is judged, so success and failure both release it.
    m_render_copy.reset();
    if (outcome != 0)
        return ReportError(error.isEmpty() ? QStringLiteral("Kavo: failed to create bitmap") : error,
                           uint32_t(outcome));
    // Reached only on success; a failure leaves through ReportError instead.
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::LayerList()
{
    if (!AcceptWithGraphic(request_layer_list))
        return 0;
    QString error;
    // For a layer list this makes no copy of the graphic; it only starts the automatic updates,
    // and not even those for a bare list.
    PrepareRender();
    const int outcome = WriteLayerList(0, &error);
    m_render_copy.reset();
    if (outcome != 0) {
        // WriteLayerList returns code_no_fit without a text, so the message for the host is made
        // here.
        if (outcome == int(code_no_fit) && error.isEmpty())
            error = QStringLiteral("%1: Text area provided is too small").arg(m_hooks.program_name);
        return ReportError(error, uint32_t(outcome));
    }
    CloseBlock();
    return 1;
}

// ---------------------------------------------------------------------------------------
// The raster of a request

void PLUGIN_SERVER::CompleteRaster()
{
    // All filling in is done on the server's copy; the host's block is not changed by this method.
    uint8_t* copy = m_copy.data();
    // Logged before the gaps are filled, so the line shows what the host really sent, zeros
    // included.
    Log(QStringLiteral("Ext %1 request: tv_width=%2, tv_height=%3, width=%4, height=%5, aspect=%6, "
                       "aspect_width=%7, aspect_height=%8\n")
            .arg(QLatin1String(request_name(m_request)))
            .arg(read_i32(copy, tv_width_at))
            .arg(read_i32(copy, tv_height_at))
            .arg(read_i32(copy, width_at))
            .arg(read_i32(copy, height_at))
            .arg(read_f64(copy, aspect_at), 0, 'f', 6)
            .arg(read_i16(copy, aspect_x_at))
            .arg(read_i16(copy, aspect_y_at)));
    const VIDEO_RASTER& current = current_raster();
    // Each dimension is filled on its own: first from the requested size, then from the current
    // raster. A request of 720 x 486 with no tv size gets 720 x 486; one with no sizes at all gets
    // the current raster's.
    if (read_i32(copy, tv_height_at) == 0)
        put_i32(copy, tv_height_at, read_i32(copy, height_at) ? read_i32(copy, height_at) : current.Height());
    if (read_i32(copy, tv_width_at) == 0)
        put_i32(copy, tv_width_at, read_i32(copy, width_at) ? read_i32(copy, width_at) : current.Width());

    // The aspect counts as missing only when the number is 0 and the pair is incomplete; a pair
    // with a single zero is treated as no pair.
    if (read_f64(copy, aspect_at) == 0.0 && (read_i16(copy, aspect_x_at) == 0 || read_i16(copy, aspect_y_at) == 0)) {
        // For a setup, or while one is pending, the shape comes from the tv size, otherwise from
        // the size of the requested frame.
        int64_t w = IsSetupPending() || m_request == request_setup ? read_i32(copy, tv_width_at) : read_i32(copy, width_at);
        int64_t h = IsSetupPending() || m_request == request_setup ? read_i32(copy, tv_height_at)
                                                                   : read_i32(copy, height_at);
        const uint32_t field_mode = read_u32(copy, field_mode_at);
        // In the field modes the height is that of one field, so it is doubled before the
        // proportions are judged: 1920 x 540 counts as 1920 x 1080.
        if (field_mode == 3 || field_mode == 4)
            h *= 2;
        // Fills the pair and leaves the aspect number at 0, which is what sends GetRequestAspect
        // to the pair.
        const auto set_ratio = [&](int64_t x, int64_t y) {
            write_i16(copy, aspect_x_at, int16_t(x));
            write_i16(copy, aspect_y_at, int16_t(y));
        };
        // Also keeps the division below from meeting a zero height.
        if (w <= 0 || h <= 0) {
            set_ratio(4, 3);
        } else {
            // The tests run from sure to rough: current raster, its proportions, 4:3, 16:9, a
            // known standard, then a guess. If no raster or standard matches 720 x 486, its ratio
            // of 1.48 lies between 1.2 and 1.5 and it is taken as 4:3. An unknown 1000 x 400
            // becomes the pair 1000:400, that is square pixels.
            const double ratio = double(w) / double(h);
            // A result above 0 names a standard. An exact size is preferred to mere proportions,
            // and the standard's own aspect is used because its pixels need not be square.
            const int standard_exact = standard_for_size(int32_t(w), int32_t(h));
            const int standard_shape = standard_for_proportions(int32_t(w), int32_t(h));
            if (w == current.Width() && h == current.Height())
                write_f64(copy, aspect_at, current.aspect);
            else if (current.Height() > 0 && near(ratio, double(current.Width()) / current.Height()))
                write_f64(copy, aspect_at, current.aspect);
            else if (near(ratio, aspect_4x3))
                write_f64(copy, aspect_at, aspect_4x3);
            else if (near(ratio, aspect_16x9))
                write_f64(copy, aspect_at, aspect_16x9);
            else if (standard_exact > 0)
                write_f64(copy, aspect_at, VIDEO_RASTER(standard_exact).aspect);
            else if (standard_shape > 0)
                write_f64(copy, aspect_at, VIDEO_RASTER(standard_shape).aspect);
            else if (ratio >= 1.2 && ratio <= 1.5)
                set_ratio(4, 3);
            else
                set_ratio(w, h);
        }
    }

    uint32_t flags = read_u32(copy, flags_at);
    // The host's own choice stands; the kind of record is worked out only when none of the three
    // flags is set.
    if ((flags & (flag_record_file | flag_record_archive | flag_record_script)) == 0) {
        const uint8_t* record = m_record.data();
        const uint32_t size = read_u32(record, record_size_at);
        // An empty record is not looked into further. The order decides when several are filled
        // in: a name wins over a script, and a script over an archive. With none of them the
        // record counts as a file.
        if (size == 0 || read_u32(record, record_name_offset_at) != 0 || read_u32(record, record_name_size_at) != 0)
            flags |= flag_record_file;
        else if (read_u32(record, record_script_offset_at) != 0 || read_u32(record, record_script_size_at) != 0)
            flags |= flag_record_script;
        else if (read_u32(record, record_archive_offset_at) != 0 || read_u32(record, record_archive_size_at) != 0)
            flags |= flag_record_archive;
        else
            flags |= flag_record_file;
        write_u32(copy, flags_at, flags);
    }
}

double PLUGIN_SERVER::GetRequestAspect() const
{
    // The number wins over the pair. Only when it is 0 is the pair divided, so 16 and 9 give about
    // 1.778, and a pair with y 0 falls back to 4:3.
    const double aspect = read_f64(m_copy.data(), aspect_at);
    if (aspect != 0.0)
        return aspect;
    const int16_t y = read_i16(m_copy.data(), aspect_y_at);
    // Converted to double before the division; as integers 4 / 3 would give 1.
    return y != 0 ? double(read_i16(m_copy.data(), aspect_x_at)) / y : aspect_4x3;
}

VIDEO_RASTER PLUGIN_SERVER::RequestRaster(int32_t width, int32_t height) const
{
    const uint32_t field_mode = read_u32(m_copy.data(), field_mode_at);
    // The host names the height of one field, but drawing is done on the whole frame: 1920 x 540
    // gives a 1920 x 1080 raster. Callers keep the undoubled height for the size of the frame
    // area.
    if (field_mode == 3 || field_mode == 4)
        height *= 2;
    return VIDEO_RASTER(width, height, GetRequestAspect());
}

// ---------------------------------------------------------------------------------------
// Rendering for the host

void PLUGIN_SERVER::PrepareRender()
{
    // The copy of an earlier request goes first, so that GetDocument is asked without it.
    m_render_copy.reset();
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic)
        return;
    const uint32_t flags = read_u32(m_copy.data(), flags_at);
    const int32_t layer_number = read_i32(m_copy.data(), layer_number_at);
    if (m_request != request_layer_list) {
        const bool wide_in = (flags & flag_wide_in) != 0;
        // An empty result means no replacement text, and a text without a terminator inside the
        // area reads as empty too.
        m_request_text = plugin_block_text(m_text_area.data(), m_text_area.size(), wide_in);
        // The graphic can be drawn as it stands when no text replaces its own and the request is
        // for all of it, or for a layer of a graphic with at most one layer and no visible
        // background. Layer number -1 needs a copy, since the layers have to be hidden.
        const bool plain = m_request_text.isEmpty() && layer_number >= 0 &&
                           (layer_number == 0 || (graphic->GetLayerCount() < 2 && graphic->IsBackgroundHidden()));
        if (!plain) {
            auto copy = std::make_unique<KGEN_DOC>();
            // Template and kind first, then the empty document, then the content: OnNewDocument
            // after CopyFrom would throw the content away. RenderStill builds its temporary copy
            // in the same order.
            copy->SetDocTemplate(graphic->GetDocTemplate());
            copy->SetKind(graphic->GetKind());
            copy->OnNewDocument();
            copy->CopyFrom(*graphic, false, true);
            if (layer_number != 0) {
                // Layers count from 1 in list order. Number -1 matches none, so every layer is
                // hidden and the background alone is left.
                int number = 1;
                for (LAYER* layer = copy->GetFirstLayer(); layer; layer = layer->GetNextLayer(false), ++number) {
                    if (number == layer_number) {
                        // Only a text field takes the replacement. Another kind of layer is shown
                        // unchanged, and with no text sent the field keeps its own.
                        if (auto* field = dynamic_cast<FIELD*>(layer); field && !m_request_text.isEmpty())
                            field->SetText(m_request_text, false, false, false);
                    } else {
                        // Hidden, not removed: the layer count and the numbering stay those of the
                        // graphic.
                        layer->SetShow(0);
                    }
                }
                if (layer_number > 0)
                    copy->SetBackgroundHidden(true);
            } else if (!m_request_text.isEmpty()) {
                // With the whole graphic asked for, the text goes into its current field; a
                // graphic without one is drawn with its texts unchanged.
                if (FIELD* field = copy->GetCurrentField(KGEN_DOC::field_look))
                    field->SetText(m_request_text, false, false, false);
            }
            copy->SetModifiedFlag(true);
            // Handed over only when finished, so m_render_copy holds either nothing or a complete
            // copy.
            m_render_copy = std::move(copy);
        }
    }
    // Updates start on the graphic fetched above, not on the copy just made. Only shown text
    // fields whose usage is neither usage_string nor usage_none take part, and the host can switch
    // this off by flag.
    if (!(flags & flag_no_auto_update) && !(m_request == request_layer_list && (flags & flag_layer_list_bare))) {
        for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
            if (layer->GetShow() && dynamic_cast<FIELD*>(layer) && layer->StringUsage() != usage_string &&
                layer->StringUsage() != usage_none)
                layer->StartAutoUpdate();
    }
}

// Results go into the server's copy, with the text handed back apart; publish_layer_info moves
// them to the block later. It has to run before RenderStill, which reads the boxes and m_union_box
// it leaves.
bool PLUGIN_SERVER::ComputeLayerInfo(int32_t width, int32_t height, QString* text, QString* error)
{
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic) {
        *error = QStringLiteral("No graphic?");
        return false;
    }
    uint8_t* copy = m_copy.data();
    // Full frame height even in the field modes, so the boxes are given in frame lines and not
    // field lines.
    const VIDEO_RASTER raster = RequestRaster(width, height);
    m_effect_type = graphic_effect_type(graphic);
    const int count = graphic->GetLayerCount();
    write_u32(copy, layer_count_at, uint32_t(count));
    // Cleared so that a request for the whole graphic does not answer with the values of some
    // layer. The box fields are not cleared: they are written further down, and only when a box
    // was found.
    copy[layer_kind_at] = 0;
    copy[string_usage_at] = usage_none;
    write_u32(copy, automation_id_at, 0);
    std::memset(copy + layer_name_at, 0, layer_name_bytes);
    m_union_box = false;
    // For the whole graphic the text is fetched only when the host gave room for it; for the
    // background, number -1, it is fetched in either case.
    const bool has_area = read_u32(copy, text_offset_at) != 0;
    const int32_t layer_number = read_i32(copy, layer_number_at);
    DRECT box, drawn;
    bool boxes = false;
    if (layer_number == 0 || layer_number == -1) {
        if (has_area || layer_number == -1)
            *text = graphic->GetCurrentField(KGEN_DOC::field_look) ? graphic->GetCurrentFieldText() : QString();
        // The union box is given only for a scrollable graphic that plays as a cut and has a
        // hidden background. It makes RenderStill draw just the region the layers cover.
        if (layer_number == 0 && (read_u32(copy, host_flags_at) & host_union_box) && graphic->IsScrollable() &&
            graphic_effect_type(graphic) == graphic_cut && graphic->IsBackgroundHidden()) {
            m_union_box = true;
            // The first layer sets both boxes instead of being joined to them, so their start
            // values do not enter the union. Layers spanning 10 to 50 and 30 to 90 give 10 to 90.
            bool first = true;
            for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
                DRECT one, ink;
                layer->GetFreshWorldBounds(one);
                ink = layer->GetDrawnWorldBounds(nullptr);
                if (first) {
                    box = one, drawn = ink, first = false;
                } else {
                    box.UnionWith(one);
                    drawn.UnionWith(ink);
                }
            }
            // Without layers there is no box, and the box fields of the copy are left alone.
            boxes = !first;
        }
    }
    if (layer_number == -1) {
        put_background(copy, *graphic);
    }
    if (layer_number > 0) {
        // Numbers run from 1 to the count; a higher one is the host's error and ends the request.
        LAYER* layer = layer_number <= count ? graphic->GetLayer(layer_number) : nullptr;
        if (!layer) {
            *error = m_hooks.program_name + QStringLiteral(":Bad layer number");
            return false;
        }
        copy[string_usage_at] = layer->StringUsage();
        write_u32(copy, automation_id_at, layer->AutomationId());
        // A text field keeps kind 0 from above. Name role 11 is tested before the shapes, so a
        // rectangle with that role answers as kind 3 with a word of its name, not as kind 1 with
        // its picture file.
        if (auto* field = dynamic_cast<FIELD*>(layer)) {
            *text = field->GetText();
        } else if (layer->GetNameRole() == 11) {
            copy[layer_kind_at] = 3;
            layer->GetNameWord(*text, 1);
        } else if (dynamic_cast<RECTANGLE*>(layer)) {
            copy[layer_kind_at] = 1;
            *text = picture_texture_file(*layer);
        } else if (dynamic_cast<ELLIPSE*>(layer)) {
            copy[layer_kind_at] = 2;
            *text = picture_texture_file(*layer);
        }
        QString name;
        layer->GetLayerName(name);
        const bool wide = Wide();
        // Cut to the fixed room of the name including its terminator, so a long name arrives
        // shortened and not unterminated.
        const QByteArray encoded = encode_block_text(name, wide, layer_name_bytes);
        put_text(copy, layer_name_at, layer_name_bytes, encoded);
        // Two boxes are kept: the layer's defining bounds and the bounds of what it really draws.
        // The host chooses between them with flag_drawn_area in RenderStill.
        layer->GetFreshWorldBounds(box);
        drawn = layer->GetDrawnWorldBounds(nullptr);
        boxes = true;
    }
    if (boxes) {
        DMATRIX matrix;
        // World units become pixels of the requested raster, so the same layer answers with other
        // numbers at another size.
        matrix.SetBoxToRect(graphic->GetViewWorldRect(), INT_RECT(0, 0, raster.Width(), raster.Height()));
        INT_RECT defining, ink;
        defining.FromTransformedDRect(box, matrix);
        ink.FromTransformedDRect(drawn, matrix);
        put_i32(copy, layer_left_at, defining.left);
        put_i32(copy, layer_top_at, defining.top);
        put_i32(copy, layer_width_at, defining.Width());
        put_i32(copy, layer_height_at, defining.Height());
        put_i32(copy, extent_left_at, ink.left);
        put_i32(copy, extent_top_at, ink.top);
        // At least one pixel each way, so a layer that draws nothing still has a region that can
        // be rendered. The defining box above has no such floor.
        put_i32(copy, extent_width_at, std::max(1, ink.Width()));
        put_i32(copy, extent_height_at, std::max(1, ink.Height()));
    }
    return true;
}

int PLUGIN_SERVER::WriteLayerInfo(int32_t width, int32_t height, int32_t completion, QString* error)
{
    QString text;
    if (!ComputeLayerInfo(width, height, &text, error))
        return int(code_general);
    const uint32_t text_size = read_u32(m_copy.data(), text_size_at);
    // Text is encoded before the block is locked, which leaves only copying for the time the lock
    // is held.
    const QByteArray encoded = Encode(text, text_size);
    const int32_t effect_type = m_effect_type;
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        publish_layer_info(block, m_copy.data(), encoded, text_size, effect_type);
        // The status goes in after the answer it announces.
        put_i32(block, status_at, completion);
    });
    m_result = completion;
    return 0;
}

int PLUGIN_SERVER::WriteLayerList(int32_t completion, QString* error)
{
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic) {
        *error = QStringLiteral("No graphic?");
        return int(code_general);
    }
    uint8_t* copy = m_copy.data();
    const bool wide = Wide();
    const bool bare = (read_u32(copy, flags_at) & flag_layer_list_bare) != 0;
    const int count = graphic->GetLayerCount();
    write_u32(copy, layer_count_at, uint32_t(count));
    m_effect_type = graphic_effect_type(graphic);
    // The whole list is built first: it is written only when all of it fits.
    QByteArray list;
    const auto append_text = [&](const QString& text) {
        // The room is made large enough that nothing is cut: 5 characters in UTF-16 get 10 + 2 + 8
        // = 20 bytes. The terminator is added on the next line, because the encoder leaves it out.
        list += encode_block_text(text, wide, uint64_t(text.size()) * (wide ? 2 : 1) + (wide ? 2 : 1) + 8);
        list += wide ? QByteArray(2, '\0') : QByteArray(1, '\0');
    };
    // One entry is a kind byte, a usage byte, four bytes of id, then the text and the name, each
    // terminated. In 8-bit, text "Hi" with name "A" takes 6 + 3 + 2 = 11 bytes. The host has to
    // walk the list, as entries differ in length.
    for (int n = 1; n <= count; ++n) {
        // A null layer still gets an entry, with kind 0 and empty texts, so that the position in
        // the list stays the layer number.
        LAYER* layer = graphic->GetLayer(n);
        uint8_t kind = 0;
        QString text;
        if (layer && layer->GetNameRole() == 11) {
            kind = 3;
            layer->GetNameWord(text, 1);
        } else if (dynamic_cast<RECTANGLE*>(layer)) {
            kind = 1;
            text = picture_texture_file(*layer);
        } else if (dynamic_cast<ELLIPSE*>(layer)) {
            kind = 2;
            // The bare form leaves out only the texts of text fields; picture files and role words
            // are still listed.
            text = picture_texture_file(*layer);
        } else if (auto* field = dynamic_cast<FIELD*>(layer); field && !bare) {
            text = field->GetText();
        }
        QString name;
        if (layer)
            layer->GetLayerName(name);
        list += char(kind);
        list += char(layer ? layer->StringUsage() : usage_none);
        uint8_t id[4];
        // Written with the block's own word writer, so the id has the same byte order here as in
        // automation_id_at.
        write_u32(id, 0, layer ? layer->AutomationId() : 0);
        list += QByteArray(reinterpret_cast<const char*>(id), 4);
        append_text(text);
        append_text(name);
    }
    put_background(copy, *graphic);
    const uint32_t offset = read_u32(copy, text_offset_at);
    const uint32_t text_size = read_u32(copy, text_size_at);
    // Returns before the lock is taken, so a list that does not fit leaves the block as it was.
    if (offset == 0 || uint64_t(list.size()) > text_size)
        return int(code_no_fit);
    const int32_t effect_type = m_effect_type;
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        // The whole text area is cleared first, so no remains of a longer earlier list follow the
        // new one.
        std::memset(block + offset, 0, text_size);
        std::memcpy(block + offset, list.constData(), size_t(list.size()));
        std::memcpy(block + layer_name_at, copy + layer_name_at, layer_name_bytes);
        write_u32(block, layer_count_at, read_u32(copy, layer_count_at));
        block[background_kind_at] = copy[background_kind_at];
        write_u32(block, background_color_at, read_u32(copy, background_color_at));
        write_u32(block + record_at, record_effect_type_at, uint32_t(effect_type));
        put_i32(block, status_at, completion);
    });
    m_result = completion;
    return 0;
}

int PLUGIN_SERVER::RenderForHost(int32_t width, int32_t height, int32_t completion, QString* error)
{
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic) {
        *error = QStringLiteral("No graphic?");
        return int(code_general);
    }
    QString text;
    // Comes before any drawing because RenderStill takes the layer's region from what this writes
    // into the copy.
    if (!ComputeLayerInfo(width, height, &text, error))
        return int(code_general);
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t host_flags = read_u32(copy, host_flags_at);
    const VIDEO_RASTER raster = RequestRaster(width, height);
    const int32_t type = graphic_effect_type(graphic);

    KPTR<FBUF> picture;
    bool too_small = false;
    QString render_error;
    // A reveal, roll or crawl goes through the effect unless the host asked for a whole still.
    // That flag also wins for a cut and draws the full graphic, whatever layer number was given.
    if (type != graphic_cut && !(host_flags & host_whole_still)) {
        picture = RenderMovingFrame(graphic, type, completion, raster, &render_error);
    } else if (host_flags & host_whole_still) {
        if (FBUF* whole = graphic->RenderToFrameBuffer(raster, render_error, render_quality))
            picture = new FBUF(*whole);
    } else {
        picture = RenderStill(graphic, width, height, raster, &render_error, &too_small);
    }
    if (!picture && !too_small && render_error.isEmpty())
        render_error = QStringLiteral("Effect frame could not be created");

    // What changes the picture works on a copy: the graphic's own picture stays as it is.
    if (picture) {
        const bool composite = (flags & flag_background) && m_host_frame;
        const bool straight = !(flags & flag_premultiplied);
        if (composite || straight) {
            // One copy serves both changes. The host's frame goes behind while the picture is
            // still premultiplied, since the blend relies on that; dividing by alpha comes last.
            picture = new FBUF(*picture);
            if (composite)
                picture->CompositeBehind(m_host_frame.get());
            if (straight)
                picture->Unpremultiply();
        }
    }
    // Completion 0 is the final answer, so the host's frame is released. After any other status it
    // is kept for the picture that follows.
    if (completion == 0)
        m_host_frame = nullptr;
    return WriteFrameAnswer(picture.get(), too_small, text, render_error, width, height, completion, error);
}

KPTR<FBUF> PLUGIN_SERVER::RenderMovingFrame(KGEN_DOC* graphic, int32_t type, int32_t completion,
                                            const VIDEO_RASTER& raster, QString* render_error)
{
    // A frame of the moving graphic, through the effect that plays it.
    FRAME_SPAN span = frame_span(m_copy.data());
    // A preview that names no time would show the very start of the move. With position in fields
    // and duration in frames, 10 and 10 is a point halfway through.
    if (completion == status_preview && span.position == 0 && span.duration == 0)
        span.position = span.duration = 10;
    // A mode the effect type does not take is replaced, not refused: a reveal accepts 2, 4, 5 and
    // 6 and otherwise gets 2, while a roll or crawl accepts 0 and 2 and otherwise gets 0. Mode 3
    // thus becomes 2 or 0.
    int32_t mode = m_effect_mode;
    if (type == graphic_reveal) {
        if (mode != 2 && mode != 4 && mode != 5 && mode != 6)
            mode = 2;
    } else if (mode != 0 && mode != 2) {
        mode = 0;
    }
    // While a sequence plays or waits at a pause the channel's graphics are on air: the
    // frame is refused before the program graphic is touched, and the host hears why.
    if (const QString refused = effect_render_refusal(); !refused.isEmpty()) {
        *render_error = refused;
        return {};
    }
    // When there is no effect document the empty picture goes back without a text, and
    // RenderForHost supplies the message.
    EFFECT_DOC* effects = get_effect_doc(true);
    if (!effects)
        return {};
    // The effect moves the graphic in over an empty program graphic. The operator's program
    // graphic is set aside in a copy for the render, unless it is an empty graphic of its
    // own already, and put back after it as it was.
    KGEN_DOC* program = effect_program_document();
    // If the graphic to be drawn is the program graphic itself, it must not be set aside: that
    // would empty the very graphic the frame needs.
    if (program == graphic)
        program = nullptr;
    PROGRAM_SET_ASIDE set_aside(program);
    if (!set_aside.Ready()) {
        // Without a copy to put back the graphic is left alone, and no frame is drawn.
        *render_error = QStringLiteral("The program graphic could not be kept for the frame");
        return {};
    }
    // The effect lays both graphics out at the requested raster when its screen aspect is
    // another than the standard's; each gets its own raster back after.
    const VIDEO_RASTER standard = render_current_raster();
    const bool other_aspect = !near(standard.aspect, raster.aspect);
    // Both rasters are noted before either is changed. The program's comes from set_aside, which
    // read it before the graphic was emptied.
    const VIDEO_RASTER graphic_raster = graphic->GetRaster();
    const VIDEO_RASTER program_raster = set_aside.ProgramRaster();
    if (other_aspect) {
        if (program)
            program->SetRaster(raster, 0);
        graphic->SetRaster(raster, 0);
        graphic->SetChangeLevel(3);
    }
    const bool sub_shown = graphic->GetSubBackgroundShader() && !graphic->IsSubBackgroundHidden();
    // Hidden on the graphic itself for the length of the render, and shown again only if it was
    // shown before.
    if (sub_shown)
        graphic->SetSubBackgroundHidden(true);
    // From the set-aside down to PutBack there is no return. One added in between would have to
    // undo the hidden sub-background, both rasters and the emptied program graphic.
    KPTR<FBUF> picture(effects->RenderHostFrame(type, mode, span.position, span.duration, span.how, raster));
    if (sub_shown)
        graphic->SetSubBackgroundHidden(false);
    if (other_aspect) {
        if (program)
            program->SetRaster(program_raster, 0);
        graphic->SetRaster(graphic_raster, 0);
        // The layout is marked changed again after the raster is put back, just as it was when the
        // raster was replaced.
        graphic->SetChangeLevel(3);
        // What the program's view shows was drawn for the other raster.
        TITLE_RENDER_VIEW* view = program ? program->GetRenderView() : nullptr;
        if (KGEN_RENDERER* renderer = view ? view->GetRenderer() : nullptr)
            renderer->InvalidateRect(INT_RECT(0, 0, standard.Width(), standard.Height()));
    }
    // Last, because it brings back the program's content, path, mark and raster over whatever the
    // steps above left in the emptied graphic.
    set_aside.PutBack();
    return picture;
}

KPTR<FBUF> PLUGIN_SERVER::RenderStill(KGEN_DOC* graphic, int32_t width, int32_t height, const VIDEO_RASTER& raster,
                                      QString* render_error, bool* too_small)
{
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t host_flags = read_u32(copy, host_flags_at);
    const bool packed = (flags & flag_packed_dib) != 0;
    const uint64_t frame_size = read_u32(copy, frame_size_at);
    // Any layer number but 0, or a union box, asks for a region instead of the full frame.
    const bool area = read_i32(copy, layer_number_at) != 0 || m_union_box;
    INT_RECT box;
    if (!area) {
        // Checked before drawing, so no render is spent on a frame that cannot be delivered. A
        // size of 0 from frame_bytes counts as not fitting.
        const uint64_t needed = frame_bytes(width, height, packed);
        *too_small = needed == 0 || needed > frame_size;
    } else {
        // The host picks the drawn bounds or the defining ones; ComputeLayerInfo has put both into
        // the copy.
        const bool ink = (flags & flag_drawn_area) != 0;
        const int32_t left = read_i32(copy, ink ? extent_left_at : layer_left_at);
        const int32_t top = read_i32(copy, ink ? extent_top_at : layer_top_at);
        // Stored as left, top, width and height, while the rectangle takes edges: left 100 with
        // width 300 ends at 400.
        box.Set(left, top, left + read_i32(copy, ink ? extent_width_at : layer_width_at),
                top + read_i32(copy, ink ? extent_height_at : layer_height_at));
        // Only a packed answer has the region's own size. An unpacked one fills the host's width
        // and height, which WriteFrameAnswer checks.
        if (packed) {
            const uint64_t needed = frame_bytes(box.Width(), box.Height(), true);
            *too_small = needed == 0 || needed > frame_size;
        }
    }
    if (*too_small)
        return {};
    // With 0x20000 the picture-fitting settings are off for the render and put back.
    const FITTING_OFF fitting((host_flags & host_no_fitting) != 0);
    KGEN_DOC* source = graphic;
    std::unique_ptr<KGEN_DOC> temporary;
    const bool sub_shown = graphic->GetSubBackgroundShader() && !graphic->IsSubBackgroundHidden();
    // Selection and sub-background must not show in the host's picture. They are removed on a
    // temporary copy, so the graphic itself keeps both; without either, no copy is made.
    if (graphic->HasSelection() || sub_shown) {
        temporary = std::make_unique<KGEN_DOC>();
        temporary->SetDocTemplate(graphic->GetDocTemplate());
        temporary->SetKind(graphic->GetKind());
        temporary->OnNewDocument();
        temporary->CopyFrom(*graphic, false, true);
        temporary->SetSubBackgroundHidden(true);
        temporary->SelectAll(false);
        source = temporary.get();
    }
    const VIDEO_RASTER standard = render_current_raster();
    const VIDEO_RASTER own = source->GetRaster().IsEmpty() ? standard : source->GetRaster();
    FBUF* rendered = nullptr;
    // Declared outside the branches because `rendered` may point at its picture, which has to live
    // until `picture` below takes hold of it.
    KPTR<FBUF> converted;
    // An empty box, as when the background is asked for and no box was written, falls through to a
    // render of the full raster.
    if (area && !box.IsEmpty()) {
        rendered = source->RenderRegion(raster, box, *render_error, render_quality);
    } else if ((host_flags & host_own_raster) && !own.Matches(raster)) {
        // Drawn as the graphic stands, then converted as a picture of its raster is.
        if (FBUF* drawn = source->RenderToFrameBuffer(own, *render_error, render_quality)) {
            converted = convert_to_request_raster(*drawn, own, raster, source->GetPathName());
            if (!converted)
                *render_error = QStringLiteral("Effect frame could not be created");
        }
        rendered = converted.get();
    } else if (source == m_own_hidden.get() && m_hidden_view && own.Matches(raster) && raster.Matches(standard)) {
        // The hidden graphic's view holds its picture: only what changed is drawn.
        source->RenderToCompletion();
        rendered = m_hidden_view->Picture();
        // A view without a picture of the requested size is passed over, and the graphic is drawn
        // afresh.
        if (!rendered || !rendered->HasPixels() || rendered->Width() != raster.Width() ||
            rendered->Height() != raster.Height())
            rendered = source->RenderToFrameBuffer(raster, *render_error, render_quality);
    } else {
        rendered = source->RenderToFrameBuffer(raster, *render_error, render_quality);
    }
    KPTR<FBUF> picture(rendered);
    // The layers that stand for the host's tracks are drawn in a second pass, over the
    // whole picture (never a layer's area).
    if (picture && !area && has_role_layer(*source)) {
        if (KPTR<FBUF> roles = render_role_pass(*source, raster)) {
            // Copied before the second pass is laid over it; otherwise the role layers would be
            // left in a picture that the graphic or its view still holds.
            picture = new FBUF(*picture);
            picture->CompositeOver(*roles, nullptr, *picture, nullptr);
        }
    }
    return picture;
}

int PLUGIN_SERVER::WriteFrameAnswer(const FBUF* picture, bool too_small, const QString& text,
                                    const QString& render_error, int32_t width, int32_t height, int32_t completion,
                                    QString* error)
{
    const uint8_t* copy = m_copy.data();
    const bool packed = (read_u32(copy, flags_at) & flag_packed_dib) != 0;
    const uint32_t field_mode = read_u32(copy, field_mode_at);
    const bool field_pair = field_mode == 3 || field_mode == 4;
    const uint64_t frame_size = read_u32(copy, frame_size_at);
    const uint32_t text_size = read_u32(copy, text_size_at);
    const QByteArray encoded = Encode(text, text_size);
    const uint32_t frame_offset = read_u32(copy, frame_offset_at);
    int outcome = 0;
    // The size is tested again on the finished picture, since only now is it certain. A packed
    // answer goes by the picture's own size, an unpacked one by the host's width and height.
    if (frame_offset != 0 && !too_small && picture) {
        const uint64_t needed = packed ? frame_bytes(picture->Width(), picture->Height(), true)
                                       : frame_bytes(width, height, false);
        too_small = needed == 0 || needed > frame_size;
    }
    // Without a frame offset neither a small area nor a missing picture is an error: the layer
    // information goes out and the request succeeds.
    if (frame_offset != 0 && too_small) {
        *error = QStringLiteral("%1: Bitmap area provided is too small").arg(m_hooks.program_name);
        outcome = int(code_no_fit);
    } else if (frame_offset != 0 && !picture) {
        *error = m_hooks.program_name + QStringLiteral(":") + render_error;
        outcome = int(code_general);
    }
    // The layer information always goes out; the frame and the status only with a picture.
    const int32_t effect_type = m_effect_type;
    // Built outside the lock. The empty head for a missing picture only gives the variable a
    // value; it is written to the block only along with a picture.
    const auto head = picture ? dib_head(picture->Width(), picture->Height()) : dib_head(0, 0);
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        publish_layer_info(block, m_copy.data(), encoded, text_size, effect_type);
        // On failure the layer information is already in the block, but the status stays
        // untouched: the caller reports the error from the returned code.
        if (outcome != 0)
            return;
        if (frame_offset != 0 && picture) {
            uint8_t* area = block + frame_offset;
            if (packed) {
                std::memcpy(area, head.data(), head.size());
                copy_rows(area + head.size(), *picture, picture->Width(), picture->Height(), 0, 1);
            } else if (field_pair) {
                // Rows count from the bottom: mode 3 takes 1, 3, 5 and mode 4 takes 0, 2, 4. For a
                // 1080-line picture and 540 rows, mode 3 ends at memory row 1079, the picture's
                // top line.
                copy_rows(area, *picture, width, height, field_mode == 3 ? 1 : 0, 2);
            } else if (picture->Width() == width && picture->Height() == height) {
                // The whole picture in one move: its rows lie bottom first, end to end.
                std::memcpy(area, picture->Row(picture->Height() - 1), size_t(int64_t(width) * height * 4));
            } else {
                // A picture of another size is placed at the bottom left of the area and cut to
                // it; what it does not cover keeps its old bytes.
                copy_rows(area, *picture, width, height, 0, 1);
            }
        }
        // Written after the frame and under the same lock, so the status does not announce a frame
        // that is still being copied.
        put_i32(block, status_at, completion);
    });
    if (outcome != 0)
        return outcome;
    // A lost block is only logged, and the request still counts as answered. m_result is set on
    // this path too, but not when an outcome was returned above.
    if (lock == LOCK::lost)
        Log(QStringLiteral("Ext request error: the plug-in's block shrank while the frame was written\n"));
    m_result = completion;
    return 0;
}
