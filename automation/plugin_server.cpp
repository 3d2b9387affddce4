#include "automation/plugin_server.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "core/settings.h"
#include "editviews/style/style_doc.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "fileio/load_warnings.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/remote_caller.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/doc_links.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/scroll_pictures.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "platform/archive.h"
#include "platform/codepage.h"
#include "render/color_shader.h"
#include "render/details.h"
#include "render/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "render/raster_fit.h"
#include "render/texture.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "video/video_standards.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace plugin_block;

namespace
{
// Both sides wait this long for the block's lock.
constexpr int64_t plugin_lock_wait_ms = 20000;
constexpr uint32_t plugin_effect_restriction_mask = 0x40C0000;   // no reveal, crawl, roll
constexpr int32_t plugin_block_version = 3;
constexpr uint32_t flag_edit_locked = 0x100000;
constexpr uint32_t flag_layer_list_bare = 0x1000000;
constexpr uint32_t flag_no_auto_update = 0x2000000;
constexpr uint32_t host_whole_still = 0x1;
constexpr uint32_t host_own_raster = 0x10000;
constexpr uint32_t host_no_fitting = 0x20000;
constexpr uint32_t host_union_box = 0x40000;
constexpr int render_quality = 4;

QString plugin_block_text(const uint8_t* text, uint64_t room, bool wide)
{
    if (!text_terminated(text, room, wide))
        return {};
    if (!wide)
        return cp1252_to_unicode(reinterpret_cast<const char*>(text),
                                 qsizetype(strnlen(reinterpret_cast<const char*>(text), size_t(room))));
    QString result;
    for (uint64_t at = 0; at + 1 < room; at += 2) {
        const char16_t unit = char16_t(text[at] | text[at + 1] << 8);
        if (unit == 0)
            break;
        result.append(QChar(unit));
    }
    return result;
}

// A text as the block carries it, cut so that it fits `room` bytes with its terminator
// (never half a surrogate pair); the terminator itself is not included.
QByteArray encode_block_text(const QString& text, bool wide, uint64_t room)
{
    if (room == 0)
        return {};
    if (!wide) {
        QByteArray bytes = unicode_to_cp1252(text);
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        bytes.truncate(qsizetype(std::min<uint64_t>(uint64_t(bytes.size()), room - 1)));
        return bytes;
    }
    qsizetype units = qsizetype(std::min<uint64_t>(uint64_t(text.size()), room / 2 == 0 ? 0 : room / 2 - 1));
    for (qsizetype i = 0; i < units; ++i)
        if (text.at(i).unicode() == 0)
            units = i;
    if (units > 0 && units < text.size() && text.at(units - 1).isHighSurrogate())
        --units;
    QByteArray bytes(units * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = text.at(i).unicode();
        bytes[2 * i] = char(uint8_t(unit));
        bytes[2 * i + 1] = char(uint8_t(unit >> 8));
    }
    return bytes;
}

// The file name pair of an answer's record: 260 bytes of 8-bit text or 520 of UTF-16, with
// room for at most 259 characters and the terminator either way.
constexpr uint32_t answer_record_name_bytes = 260;
constexpr uint32_t answer_record_wide_name_bytes = 520;
constexpr qsizetype answer_record_name_chars = 259;

// A graphic's file name as the answer's record carries it, or the reason it cannot go. A name
// cut to the field, or one the code page changes, names another file: it is refused, never cut.
QString encode_answer_record_name(const QString& name, bool wide, QByteArray* data)
{
    if (name.contains(QChar(0)))
        return QStringLiteral("Graphic file name cannot be passed to the host");
    if (name.size() > answer_record_name_chars)
        return QStringLiteral("Graphic file name too long for the host: %1 characters, at most %2")
            .arg(name.size())
            .arg(answer_record_name_chars);
    if (wide) {
        *data = encode_block_text(name, true, answer_record_wide_name_bytes);
        data->resize(answer_record_wide_name_bytes, '\0');
        return {};
    }
    *data = unicode_to_cp1252(name);
    if (cp1252_to_unicode(*data) != name)
        return QStringLiteral("Graphic file name has characters the host's 8-bit names cannot carry");
    data->resize(answer_record_name_bytes, '\0');
    return {};
}

// Writes an encoded text into a room of the block, terminated, the rest zero.
void put_text(uint8_t* block, uint64_t at, uint64_t room, const QByteArray& encoded)
{
    std::memset(block + at, 0, size_t(room));
    std::memcpy(block + at, encoded.constData(), size_t(std::min<uint64_t>(uint64_t(encoded.size()), room)));
}

void put_i32(uint8_t* block, uint32_t at, int32_t value)
{
    write_u32(block, at, uint32_t(value));
}

double read_f64(const uint8_t* block, uint32_t at)
{
    uint64_t bits = uint64_t(read_u32(block, at)) | uint64_t(read_u32(block, at + 4)) << 32;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void write_f64(uint8_t* block, uint32_t at, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    write_u32(block, at, uint32_t(bits));
    write_u32(block, at + 4, uint32_t(bits >> 32));
}

int16_t read_i16(const uint8_t* block, uint32_t at)
{
    return int16_t(uint16_t(block[at] | block[at + 1] << 8));
}

void write_i16(uint8_t* block, uint32_t at, int16_t value)
{
    block[at] = uint8_t(uint16_t(value));
    block[at + 1] = uint8_t(uint16_t(value) >> 8);
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

bool same_path(const QString& a, const QString& b)
{
    return !a.isEmpty() && QDir::cleanPath(a).compare(QDir::cleanPath(b), Qt::CaseInsensitive) == 0;
}

int32_t graphic_effect_type(const KGEN_DOC* graphic)
{
    const int32_t type = graphic ? graphic->GetGraphicType() : graphic_cut;
    return type == graphic_reveal || type == graphic_roll || type == graphic_crawl ? type : graphic_cut;
}

// The rows of a picture into the frame area: bottom row first, at most the picture's own
// rows and columns, every second memory row from `first` when `step` is 2.
void copy_rows(uint8_t* area, const FBUF& picture, int32_t width, int32_t rows, int first, int step)
{
    const int32_t columns = std::min(width, picture.Width());
    for (int32_t row = 0; row < rows; ++row) {
        const int memory_row = first + row * step;
        if (memory_row >= picture.Height())
            break;
        // Memory row 0 is the bottom line.
        const uint32_t* from = picture.Row(picture.Height() - 1 - memory_row);
        std::memcpy(area + int64_t(row) * width * 4, from, size_t(columns) * 4);
    }
}

// The packed DIB head of a picture: BITMAPINFOHEADER with three masks, colour count 3.
std::array<uint8_t, dib_header_bytes> dib_head(int32_t width, int32_t height)
{
    std::array<uint8_t, dib_header_bytes> head{};
    write_u32(head.data(), 0, 40);
    write_u32(head.data(), 4, uint32_t(width));
    write_u32(head.data(), 8, uint32_t(height));
    head[12] = 1;    // planes
    head[14] = 32;   // bits
    write_u32(head.data(), 16, 3);   // BI_BITFIELDS
    write_u32(head.data(), 20, uint32_t(int64_t(width) * height * 4));
    write_u32(head.data(), 32, 3);   // colour count: the three masks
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
    const uint32_t offset = read_u32(copy, text_offset_at);
    if (offset != 0 && text_size > 0)
        put_text(block, offset, text_size, text);
    std::memcpy(block + layer_name_at, copy + layer_name_at, layer_name_bytes);
    for (uint32_t at : {layer_count_at, layer_left_at, layer_top_at, layer_width_at, layer_height_at,
                        background_color_at, extent_left_at, extent_top_at, extent_width_at, extent_height_at,
                        automation_id_at})
        write_u32(block, at, read_u32(copy, at));
    block[layer_kind_at] = copy[layer_kind_at];
    block[background_kind_at] = copy[background_kind_at];
    block[string_usage_at] = copy[string_usage_at];
    write_u32(block + record_at, record_effect_type_at, uint32_t(effect_type));
}

// The file of the first picture texture of a shape's look; empty when it has none.
QString picture_texture_file(const LAYER& layer)
{
    const LOOK* look = layer.GetLook();
    for (int i = 0; look && i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        const SHADER* shader = detail ? detail->Shader() : nullptr;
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
    copy[background_kind_at] = 0;
    write_u32(copy, background_color_at, 0);
    if (graphic.IsBackgroundHidden())
        return;
    const SHADER* shader = graphic.GetBackgroundShader();
    if (const auto* colour = dynamic_cast<const KCOLOR*>(shader)) {
        copy[background_kind_at] = 1;
        RGBA value = colour->Pixel();
        if (!(read_u32(copy, flags_at) & flag_premultiplied))
            value.Unpremultiply();
        write_u32(copy, background_color_at, value.Word());
    } else if (dynamic_cast<const TEXTURE*>(shader)) {
        copy[background_kind_at] = 3;
    } else if (shader) {
        copy[background_kind_at] = 2;
    }
}

// The effect document's clip stops before the program's graphics serve a request.
void stop_clip_playback()
{
    if (EFFECT_DOC* effects = get_effect_doc(false))
        effects->StopClipPlayback();
}

// Some layer's name gives it a role (a track of the host's editor).
bool has_role_layer(const KGEN_DOC& graphic)
{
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
    std::unique_ptr<KGEN_DOC> copy;
    const VIDEO_RASTER own = graphic.GetRaster().IsEmpty() ? render_current_raster() : graphic.GetRaster();
    if (!own.Matches(raster)) {
        copy = make_picture_copy(graphic);
        if (!copy)
            return {};
        copy->SetRaster(raster, 0);
        copy->SetChangeLevel(3);
        source = copy.get();
    }
    const INT_RECT pixels(0, 0, raster.Width(), raster.Height());
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), pixels);
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(source, nullptr, pixels, transform, raster, render_quality,
                                                   KGEN_RENDERER::mode_all));
    renderer->RenderRoleMatte();
    const FBUF* drawn = renderer->Target();
    return drawn && drawn->HasPixels() ? KPTR<FBUF>(new FBUF(*drawn)) : KPTR<FBUF>();
}

// A picture drawn at the graphic's own raster, converted to the requested one by the
// picture-fitting settings and placed where the fit puts it on a clear picture of the
// requested size. Null when it cannot be converted.
KPTR<FBUF> convert_to_request_raster(const FBUF& picture, const VIDEO_RASTER& own, const VIDEO_RASTER& raster,
                                     const QString& name)
{
    const SETTINGS* settings = GetSettings();
    const int fit_mode = settings ? settings->nonnative_aspect : 0;
    const int fit_argument = settings ? settings->unknown_resolution : 0;
    KPTR<FBUF> converted(picture.ConvertToRaster(raster, own, false, name, fit_mode, fit_argument, render_quality));
    if (!converted || !converted->HasPixels())
        return {};
    const RASTER_FIT fit = fit_picture_to_raster(picture.Width(), picture.Height(), own, raster, fit_mode, fit_argument);
    if (fit.ox == 0 && fit.oy == 0 && converted->Width() == raster.Width() && converted->Height() == raster.Height())
        return converted;
    KPTR<FBUF> placed(new FBUF(raster.Width(), raster.Height()));
    if (!placed->HasPixels())
        return {};
    placed->Fill(0);
    // Only the part that lands on the raster is copied.
    const INT_RECT area(fit.ox, fit.oy, fit.ox + converted->Width(), fit.oy + converted->Height());
    placed->CopyFrom(*converted, &area);
    return placed;
}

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
} // namespace

PLUGIN_SERVER_NAMES PLUGIN_SERVER_NAMES::for_user(uid_t user)
{
    return {posix_name(memory_name, user), posix_name(event_name, user), posix_name(initialized_event_name, user)};
}

PLUGIN_SERVER::PLUGIN_SERVER(PLUGIN_SERVER_HOOKS hooks, PLUGIN_SERVER_NAMES names)
    : m_hooks(std::move(hooks)), m_names(std::move(names))
{
    // An initialized event left by a run that crashed would tell plug-ins we are ready.
    std::string error;
    if (!m_initialized.Create(m_names.initialized_event, true, &error))
        Log(QStringLiteral("Plugin initialized event: %1").arg(QString::fromStdString(error)));
}

PLUGIN_SERVER::~PLUGIN_SERVER()
{
    m_push_timer.reset();
    m_block.Close();
    m_render_copy.reset();
    if (m_own_hidden)
        m_own_hidden->SetRenderView(nullptr);
    m_hidden_view.reset();
    m_own_hidden.reset();
}

void PLUGIN_SERVER::Log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
}

int64_t PLUGIN_SERVER::Now() const
{
    if (m_hooks.clock_ms)
        return m_hooks.clock_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool PLUGIN_SERVER::Wide() const
{
    return (read_u32(m_copy.data(), flags_at) & flag_wide_out) != 0;
}

QByteArray PLUGIN_SERVER::Encode(const QString& text, uint32_t room) const
{
    return encode_block_text(text, Wide(), room);
}

void PLUGIN_SERVER::SetReady(bool ready)
{
    m_ready = ready;
    if (ready && !m_initialized_set) {
        m_initialized.Set();
        m_initialized_set = true;
    }
}

bool PLUGIN_SERVER::IsReady() const
{
    return m_ready && !(m_hooks.closing && m_hooks.closing());
}

bool PLUGIN_SERVER::IsExecutePending() const
{
    return (m_request == request_execute || m_request == request_layerinfo) && m_result == -1;
}

bool PLUGIN_SERVER::IsEditLocked() const
{
    return IsSetupPending() && (read_u32(m_copy.data(), flags_at) & flag_edit_locked) != 0;
}

bool PLUGIN_SERVER::IsWideSetupPending() const
{
    return IsSetupPending() && (read_u32(m_copy.data(), flags_at) & flag_wide_in) != 0;
}

bool PLUGIN_SERVER::AllowsEffectType(int32_t effect_type) const
{
    switch (effect_type) {
    case 14: return (m_restrictions & 0x40000) == 0;
    case 15: return (m_restrictions & 0x4000000) == 0;
    case 16: return (m_restrictions & 0x80000) == 0;
    default: return true;
    }
}

QString PLUGIN_SERVER::GetHostName() const
{
    return m_host_name.isEmpty() ? QStringLiteral("Editor") : m_host_name;
}

QString PLUGIN_SERVER::PeerName() const
{
    QString peer = QStringLiteral("host %1").arg(GetHostName());
    if (m_peer_process > 0)
        peer += QStringLiteral(", process %1").arg(m_peer_process);
    return QStringLiteral("a plug-in (%1)").arg(peer);
}

KGEN_DOC* PLUGIN_SERVER::PreviewGraphic() const
{
    return m_hooks.preview_graphic ? m_hooks.preview_graphic() : effect_preview_document();
}

KGEN_DOC* PLUGIN_SERVER::GetDocument(bool create)
{
    if (m_render_copy)
        return m_render_copy.get();
    if (m_hidden)
        return m_hidden;
    if (create) {
        m_own_hidden = std::make_unique<KGEN_DOC>();
        if (m_target) {
            m_own_hidden->SetDocTemplate(m_target->GetDocTemplate());
            m_own_hidden->SetKind(m_target->GetKind());
        }
        m_own_hidden->OnNewDocument();
        RenewHiddenView();
        m_hidden = m_own_hidden.get();
        return m_hidden;
    }
    return m_target;
}

void PLUGIN_SERVER::ReleaseDocument()
{
    // Others wait for the end of an execute; the server itself lets the hidden graphic go
    // while it loads the request's graphic (DropHiddenDocument).
    if (IsExecutePending())
        return;
    DropHiddenDocument();
}

void PLUGIN_SERVER::DropHiddenDocument()
{
    if (m_generated == m_own_hidden.get())
        m_generated = nullptr;
    if (m_own_hidden)
        m_own_hidden->SetRenderView(nullptr);
    m_hidden_view.reset();
    m_own_hidden.reset();
    m_hidden = nullptr;
}

void PLUGIN_SERVER::RenewHiddenView()
{
    if (!m_own_hidden)
        return;
    m_own_hidden->SetRenderView(nullptr);
    m_hidden_view = std::make_unique<OFFSCREEN_TITLE_VIEW>(*m_own_hidden);
    m_own_hidden->SetRenderView(m_hidden_view.get());
}

void PLUGIN_SERVER::ResetGraphic(KGEN_DOC* graphic)
{
    if (!graphic)
        return;
    graphic->OnNewDocument();
    if (graphic == m_generated)
        m_generating_text.clear();
    if (graphic == m_own_hidden.get())
        RenewHiddenView();
}

void PLUGIN_SERVER::ResetStyleTurn()
{
    STYLE_DOC* style = get_style_doc(create_never);
    const FONT* font = style ? style->PeekFont() : nullptr;
    if (!font || (font->rotate == 0.0 && font->skew == 0.0))
        return;
    // As the operator's own style command: one step, undone as one.
    try {
        execute_command_undoable(QStringLiteral("font_edit rotate=0. skew=0."));
    } catch (const DIVUD_EXCEPTION& failure) {
        Log(QStringLiteral("Ext request error: %1\n").arg(failure.Text()));
    }
}

// ---------------------------------------------------------------------------------------
// Requests

intptr_t PLUGIN_SERVER::HandleRequest(intptr_t code, intptr_t parameter)
{
    switch (code) {
    case request_setup:
        return Setup();
    case request_execute:
    case request_layerinfo:
        return Execute(int32_t(code));
    case request_share:
        return Share();
    case request_macro:
        return Macro();
    case request_layer_list:
        return LayerList();
    case request_abort:
        return Abort();
    case request_continue:
        return Continue(parameter);
    default:
        return 0;
    }
}

void PLUGIN_SERVER::CloseBlock()
{
    if (!m_block.IsOpen())
        return;
    // The plug-in never changes flag 0x40 while it waits: what acceptance saw holds.
    const bool wake = m_wake;
    m_block.Close();
    m_wake = false;
    if (wake) {
        NAMED_EVENT event;
        if (event.Open(m_names.event, nullptr))
            event.Set();
    }
}

bool PLUGIN_SERVER::Accept(int32_t code)
{
    std::string error;
    if (m_block.IsOpen()) {
        // A request still open (a set-up, a push) gives way to the new one, as an abort.
        if (IsSetupPending())
            UnwindSetup(true);
        EndPush();
        m_block.Close();
    }
    if (!m_block.Open(m_names.memory, &error)) {
        Log(QStringLiteral("Ext request error: %1\n").arg(QString::fromStdString(error)));
        return false;
    }
    const QString bad_text = QString::fromStdString(bad_data_text(m_hooks.program_name.toStdString()));
    const QByteArray bad_narrow = encode_block_text(bad_text, false, error_text_bytes);
    const QByteArray bad_wide = encode_block_text(bad_text, true, error_text_bytes);
    const bool raster = code != request_share && code != request_macro;
    CHECK check = CHECK::ok;
    bool wide = false;
    m_text_area.clear();
    m_text_area.reserve(0);
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        const uint64_t size = m_block.Size();
        wide = (read_u32(block, flags_at) & flag_wide_in) != 0;
        m_wake = (read_u32(block, flags_at) & flag_wake_event) != 0;
        check = check_request(block, size, raster);
        if (check != CHECK::ok) {
            if (wide)
                write_u32(block, flags_at, read_u32(block, flags_at) | flag_wide_out);
            put_text(block, error_text_at, error_text_bytes, wide ? bad_wide : bad_narrow);
            write_u32(block, error_code_at, code_general);
            put_i32(block, status_at, status_failed);
            return;
        }
        std::memcpy(m_copy.data(), block, block_size);
        m_peer_process = read_u32(block, uint32_t(creator_pid_offset(size)));
        // The record may run on past the block's 1416 bytes into the gap before the areas.
        const uint32_t record_size = read_u32(block + record_at, record_size_at);
        std::memset(m_record.data(), 0, m_record.size());
        std::memcpy(m_record.data(), block + record_at, std::max<uint32_t>(record_size, record_head_size));
        const uint32_t text_offset = read_u32(block, text_offset_at);
        if (text_offset != 0) {
            m_text_area.resize(read_u32(block, text_size_at));
            std::memcpy(m_text_area.data(), block + text_offset, m_text_area.size());
        }
        uint32_t flags = read_u32(block, flags_at) | flag_seen;
        if (wide)
            flags |= flag_wide_out;
        write_u32(block, flags_at, flags);
        write_u32(block, request_at, uint32_t(code));
        put_i32(block, status_at, status_taken);
        write_u32(m_copy.data(), flags_at, flags);
        write_u32(m_copy.data(), request_at, uint32_t(code));
        put_i32(m_copy.data(), status_at, status_taken);
    });
    if (lock != LOCK::taken) {
        // Lost for the plug-in (its own time-out applies); a holder that died is logged.
        if (lock == LOCK::owner_died)
            Log(QStringLiteral("Ext request error: the plug-in ended while writing request %1\n").arg(code));
        else if (lock == LOCK::lost)
            Log(QStringLiteral("Ext request error: the plug-in's block of request %1 shrank\n").arg(code));
        if (code == request_setup && m_hooks.minimise)
            m_hooks.minimise();
        m_block.Close();
        return false;
    }
    if (check != CHECK::ok) {
        Log(QStringLiteral("Ext request error: %1 (%2)\n").arg(bad_text, QString::fromLatin1(check_name(check))));
        m_request = code;
        m_result = 1;
        CloseBlock();
        return false;
    }

    m_request = code;
    m_result = -1;
    m_restrictions = read_u32(m_copy.data(), flags_at) & plugin_effect_restriction_mask;
    m_host_name = plugin_block_text(m_copy.data() + host_name_at, host_name_bytes, wide);

    if (!IsReady()) {
        if (code == request_execute || (code == request_setup && !m_initialized_set)) {
            m_block.Locked(plugin_lock_wait_ms, [](uint8_t* block) {
                write_u32(block, flags_at, read_u32(block, flags_at) | flag_not_ready);
            });
            ReportError(QStringLiteral("Kavo: not allowing processing"), 0);
        } else {
            ReportError(QString(), 0);
        }
        return false;
    }
    const int32_t version = read_i32(m_copy.data(), version_at);
    if ((code == request_setup || code == request_macro) && version != plugin_block_version) {
        ReportError(QStringLiteral("%1 has version %2 of effect. Can't handle plug-in version %3")
                        .arg(m_hooks.program_name)
                        .arg(plugin_block_version)
                        .arg(version),
                    code_general, code == request_setup);
        return false;
    }
    return true;
}

intptr_t PLUGIN_SERVER::ReportError(const QString& text, uint32_t code, bool minimise, bool cancelled)
{
    const bool setup = m_request == request_setup;
    if (IsSetupPending() && m_hooks.minimise_box)
        m_hooks.minimise_box(true);
    if (text.isEmpty())
        Log(QStringLiteral("Ext request error: %1\n").arg(code));
    else if (!(code == code_no_fit && (read_i32(m_copy.data(), layer_number_at) > 0 || m_union_box)))
        Log(QStringLiteral("Ext request error: %1\n").arg(text));
    if (!setup && code != code_no_fit && m_hooks.beep)
        m_hooks.beep();
    if (IsReady() && minimise && m_hooks.minimise)
        m_hooks.minimise();
    if (m_block.IsOpen()) {
        const QByteArray encoded = Encode(text, error_text_bytes);
        const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
            put_text(block, error_text_at, error_text_bytes, encoded);
            write_u32(block, error_code_at, code);
            put_i32(block, status_at, cancelled ? status_cancelled : status_failed);
            if (setup)
                write_u32(block, sub_request_at, cancelled ? 2 : 1);
        });
        if (lock != LOCK::taken)
            Log(QStringLiteral("Plugin Dll request %1 failed\n").arg(m_request));
    }
    const bool was_pending = IsSetupPending();
    m_result = 1;
    CloseBlock();
    m_host_frame = nullptr;
    if (setup && was_pending)
        UnwindSetup(true);
    else
        SetHostBackground(nullptr);
    return 0;
}

// A set-up that ends without an answer: the minimise box back, the host's background
// off the graphic, the graphic reset when the user did not change it, the push stopped.
void PLUGIN_SERVER::UnwindSetup(bool reset_unmodified)
{
    EndPush();
    if (m_hooks.minimise_box)
        m_hooks.minimise_box(true);
    KGEN_DOC* target = m_target;
    const bool reset = reset_unmodified && target && !target->IsModified();
    SetHostBackground(nullptr);
    if (reset)
        ResetGraphic(target);
    m_host_frame = nullptr;
    m_target = nullptr;
}

intptr_t PLUGIN_SERVER::Share()
{
    if (!Accept(request_share))
        return 0;
    CompleteRaster();
    uint32_t first = 0;
    switch (read_u32(m_copy.data(), sub_request_at)) {
    case 1:
        first = 2;
        break;
    case 2:
    case 3:
    case 4:
        break;
    case 5: {
        int host = 0, current = 0;
        if (MatchHostStandard(&host, &current) && host != current && m_hooks.set_video_standard)
            m_hooks.set_video_standard(host);
        break;
    }
    default:
        return ReportError(QStringLiteral("Unrecognized share request"), 0);
    }
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        write_u32(block, automation_id_at, first);
        write_u32(block, share_reply_at, 0);
        put_i32(block, status_at, status_done);
    });
    m_result = 0;
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::Abort()
{
    if (m_block.IsOpen()) {
        const QByteArray encoded = Encode(QStringLiteral("Kavo plugin request aborted"), error_text_bytes);
        m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
            write_u32(block, request_at, uint32_t(request_abort));
            put_text(block, error_text_at, error_text_bytes, encoded);
            put_i32(block, status_at, status_failed);
        });
    }
    // A set-up given up is unwound as a failed one is.
    const bool setup = IsSetupPending();
    m_request = request_abort;
    m_result = 1;
    CloseBlock();
    if (setup) {
        Log(QStringLiteral("Ext request error: Kavo plugin request aborted\n"));
        UnwindSetup(true);
    }
    EndPush();
    m_host_frame = nullptr;
    return 1;
}

intptr_t PLUGIN_SERVER::Continue(intptr_t outcome)
{
    if (IsSetupPending())
        return FinishSetup(int32_t(outcome));
    // An execute answers within its request: one whose block is still open renders again.
    if (IsExecutePending() && m_block.IsOpen())
        return ExecuteAnswer();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Execute, layer information, layer list, macro

bool PLUGIN_SERVER::AcceptWithGraphic(int32_t code)
{
    if (!Accept(code))
        return false;
    CompleteRaster();
    QString error;
    const int loaded = LoadRequestGraphic(&error);
    if (loaded != 0) {
        ReportError(error.isEmpty() ? QStringLiteral("Kavo: failed to read in graphic") : error, uint32_t(loaded));
        return false;
    }
    return true;
}

intptr_t PLUGIN_SERVER::Execute(int32_t code)
{
    return AcceptWithGraphic(code) ? ExecuteAnswer() : 0;
}

intptr_t PLUGIN_SERVER::ExecuteAnswer()
{
    if (!IsReady())
        return ReportError(m_request == request_execute ? QStringLiteral("Kavo: stopped allowing processing")
                                                        : QString(),
                           0);
    PrepareRender();
    const int32_t width = read_i32(m_copy.data(), width_at);
    const int32_t height = read_i32(m_copy.data(), height_at);
    QString error;
    int outcome = 0;
    if (m_request == request_layerinfo && int32_t(read_u32(m_copy.data(), frame_size_at)) < 1)
        outcome = WriteLayerInfo(width, height, 0, &error);
    else
        outcome = RenderForHost(width, height, 0, &error);
    m_render_copy.reset();
    if (outcome != 0)
        return ReportError(error.isEmpty() ? QStringLiteral("Kavo: failed to create bitmap") : error,
                           uint32_t(outcome));
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::LayerList()
{
    if (!AcceptWithGraphic(request_layer_list))
        return 0;
    QString error;
    PrepareRender();
    const int outcome = WriteLayerList(0, &error);
    m_render_copy.reset();
    if (outcome != 0) {
        if (outcome == int(code_no_fit) && error.isEmpty())
            error = QStringLiteral("%1: Text area provided is too small").arg(m_hooks.program_name);
        return ReportError(error, uint32_t(outcome));
    }
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::Macro()
{
    if (!Accept(request_macro))
        return 0;
    CompleteRaster();
    const bool wide_in = (read_u32(m_copy.data(), flags_at) & flag_wide_in) != 0;
    // A text that runs on past its room is damaged data, not an empty macro.
    if (!m_text_area.empty() && !text_terminated(m_text_area.data(), m_text_area.size(), wide_in))
        return ReportError(QString::fromStdString(bad_data_text(m_hooks.program_name.toStdString())), code_general);
    const QString text = plugin_block_text(m_text_area.data(), m_text_area.size(), wide_in);
    if (text.isEmpty())
        return ReportError(QString(), 0);
    if (m_hooks.show_preview)
        m_hooks.show_preview(true);
    KGEN_DOC* remembered = nullptr;
    // The style the operator works with is kept while the macro works on another graphic.
    KPTR<FONT> kept_font;
    KPTR<LOOK> kept_look;
    int kept_detail = 0;
    STYLE_DOC* style = nullptr;
    if (m_copy[target_graphic_at] != 0) {
        remembered = m_hooks.active_graphic ? m_hooks.active_graphic() : nullptr;
        KGEN_DOC* selected = SelectTargetGraphic();
        if (selected && m_hooks.activate_graphic)
            m_hooks.activate_graphic(selected);
        style = remembered ? get_style_doc(create_never) : nullptr;
        if (style) {
            kept_font = style->GetFont();
            kept_look = style->GetLook();
            kept_detail = style->GetDetailIndex();
        }
    }
    QString error;
    // Run for a remote caller: what a remote caller may not do (start programs, write
    // outside the data folders) is refused, and errors come back as text, never a box.
    const QString result =
        remote_result_text(execute_remote_text(text, PeerName(), error, QStringLiteral("macro failure")));
    if (remembered && m_hooks.activate_graphic)
        m_hooks.activate_graphic(remembered);
    // The macro may have closed the style document: it is looked for again.
    if (style && style == get_style_doc(create_never)) {
        if (kept_font)
            style->SetFont(kept_font.get());
        if (kept_look)
            style->SetLook(kept_look.get());
        style->SetDetailIndex(kept_detail);
    }
    if (!error.isEmpty())
        return ReportError(error, 0);
    const uint32_t text_size = read_u32(m_copy.data(), text_size_at);
    const QByteArray encoded = Encode(result, text_size);
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        const uint32_t offset = read_u32(m_copy.data(), text_offset_at);
        uint32_t flags = read_u32(block, flags_at);
        if (offset != 0 && text_size > 0) {
            put_text(block, offset, text_size, encoded);
            flags |= flag_macro_text;
        }
        write_u32(block, flags_at, flags);
        put_i32(block, status_at, status_done);
    });
    m_result = 0;
    CloseBlock();
    return 1;
}

// ---------------------------------------------------------------------------------------
// The raster of a request

void PLUGIN_SERVER::CompleteRaster()
{
    uint8_t* copy = m_copy.data();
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
    if (read_i32(copy, tv_height_at) == 0)
        put_i32(copy, tv_height_at, read_i32(copy, height_at) ? read_i32(copy, height_at) : current.Height());
    if (read_i32(copy, tv_width_at) == 0)
        put_i32(copy, tv_width_at, read_i32(copy, width_at) ? read_i32(copy, width_at) : current.Width());

    if (read_f64(copy, aspect_at) == 0.0 && (read_i16(copy, aspect_x_at) == 0 || read_i16(copy, aspect_y_at) == 0)) {
        int64_t w = IsSetupPending() || m_request == request_setup ? read_i32(copy, tv_width_at) : read_i32(copy, width_at);
        int64_t h = IsSetupPending() || m_request == request_setup ? read_i32(copy, tv_height_at)
                                                                   : read_i32(copy, height_at);
        const uint32_t field_mode = read_u32(copy, field_mode_at);
        if (field_mode == 3 || field_mode == 4)
            h *= 2;
        const auto set_ratio = [&](int64_t x, int64_t y) {
            write_i16(copy, aspect_x_at, int16_t(x));
            write_i16(copy, aspect_y_at, int16_t(y));
        };
        if (w <= 0 || h <= 0) {
            set_ratio(4, 3);
        } else {
            const double ratio = double(w) / double(h);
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
    if ((flags & (flag_record_file | flag_record_archive | flag_record_script)) == 0) {
        const uint8_t* record = m_record.data();
        const uint32_t size = read_u32(record, record_size_at);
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
    const double aspect = read_f64(m_copy.data(), aspect_at);
    if (aspect != 0.0)
        return aspect;
    const int16_t y = read_i16(m_copy.data(), aspect_y_at);
    return y != 0 ? double(read_i16(m_copy.data(), aspect_x_at)) / y : aspect_4x3;
}

VIDEO_RASTER PLUGIN_SERVER::RequestRaster(int32_t width, int32_t height) const
{
    const uint32_t field_mode = read_u32(m_copy.data(), field_mode_at);
    if (field_mode == 3 || field_mode == 4)
        height *= 2;
    return VIDEO_RASTER(width, height, GetRequestAspect());
}

// ---------------------------------------------------------------------------------------
// Rendering for the host

void PLUGIN_SERVER::PrepareRender()
{
    m_render_copy.reset();
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic)
        return;
    const uint32_t flags = read_u32(m_copy.data(), flags_at);
    const int32_t layer_number = read_i32(m_copy.data(), layer_number_at);
    if (m_request != request_layer_list) {
        const bool wide_in = (flags & flag_wide_in) != 0;
        m_request_text = plugin_block_text(m_text_area.data(), m_text_area.size(), wide_in);
        const bool plain = m_request_text.isEmpty() && layer_number >= 0 &&
                           (layer_number == 0 || (graphic->GetLayerCount() < 2 && graphic->IsBackgroundHidden()));
        if (!plain) {
            auto copy = std::make_unique<KGEN_DOC>();
            copy->SetDocTemplate(graphic->GetDocTemplate());
            copy->SetKind(graphic->GetKind());
            copy->OnNewDocument();
            copy->CopyFrom(*graphic, false, true);
            if (layer_number != 0) {
                int number = 1;
                for (LAYER* layer = copy->GetFirstLayer(); layer; layer = layer->GetNextLayer(false), ++number) {
                    if (number == layer_number) {
                        if (auto* field = dynamic_cast<FIELD*>(layer); field && !m_request_text.isEmpty())
                            field->SetText(m_request_text, false, false, false);
                    } else {
                        layer->SetShow(0);
                    }
                }
                if (layer_number > 0)
                    copy->SetBackgroundHidden(true);
            } else if (!m_request_text.isEmpty()) {
                if (FIELD* field = copy->GetCurrentField(KGEN_DOC::field_look))
                    field->SetText(m_request_text, false, false, false);
            }
            copy->SetModifiedFlag(true);
            m_render_copy = std::move(copy);
        }
    }
    if (!(flags & flag_no_auto_update) && !(m_request == request_layer_list && (flags & flag_layer_list_bare))) {
        for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
            if (layer->GetShow() && dynamic_cast<FIELD*>(layer) && layer->StringUsage() != usage_string &&
                layer->StringUsage() != usage_none)
                layer->StartAutoUpdate();
    }
}

bool PLUGIN_SERVER::ComputeLayerInfo(int32_t width, int32_t height, QString* text, QString* error)
{
    KGEN_DOC* graphic = GetDocument(false);
    if (!graphic) {
        *error = QStringLiteral("No graphic?");
        return false;
    }
    uint8_t* copy = m_copy.data();
    const VIDEO_RASTER raster = RequestRaster(width, height);
    m_effect_type = graphic_effect_type(graphic);
    const int count = graphic->GetLayerCount();
    write_u32(copy, layer_count_at, uint32_t(count));
    copy[layer_kind_at] = 0;
    copy[string_usage_at] = usage_none;
    write_u32(copy, automation_id_at, 0);
    std::memset(copy + layer_name_at, 0, layer_name_bytes);
    m_union_box = false;
    const bool has_area = read_u32(copy, text_offset_at) != 0;
    const int32_t layer_number = read_i32(copy, layer_number_at);
    DRECT box, drawn;
    bool boxes = false;
    if (layer_number == 0 || layer_number == -1) {
        if (has_area || layer_number == -1)
            *text = graphic->GetCurrentField(KGEN_DOC::field_look) ? graphic->GetCurrentFieldText() : QString();
        if (layer_number == 0 && (read_u32(copy, host_flags_at) & host_union_box) && graphic->IsScrollable() &&
            graphic_effect_type(graphic) == graphic_cut && graphic->IsBackgroundHidden()) {
            m_union_box = true;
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
            boxes = !first;
        }
    }
    if (layer_number == -1) {
        put_background(copy, *graphic);
    }
    if (layer_number > 0) {
        LAYER* layer = layer_number <= count ? graphic->GetLayer(layer_number) : nullptr;
        if (!layer) {
            *error = m_hooks.program_name + QStringLiteral(":Bad layer number");
            return false;
        }
        copy[string_usage_at] = layer->StringUsage();
        write_u32(copy, automation_id_at, layer->AutomationId());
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
        const QByteArray encoded = encode_block_text(name, wide, layer_name_bytes);
        put_text(copy, layer_name_at, layer_name_bytes, encoded);
        layer->GetFreshWorldBounds(box);
        drawn = layer->GetDrawnWorldBounds(nullptr);
        boxes = true;
    }
    if (boxes) {
        DMATRIX matrix;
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
    const QByteArray encoded = Encode(text, text_size);
    const int32_t effect_type = m_effect_type;
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        publish_layer_info(block, m_copy.data(), encoded, text_size, effect_type);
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
        list += encode_block_text(text, wide, uint64_t(text.size()) * (wide ? 2 : 1) + (wide ? 2 : 1) + 8);
        list += wide ? QByteArray(2, '\0') : QByteArray(1, '\0');
    };
    for (int n = 1; n <= count; ++n) {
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
        write_u32(id, 0, layer ? layer->AutomationId() : 0);
        list += QByteArray(reinterpret_cast<const char*>(id), 4);
        append_text(text);
        append_text(name);
    }
    put_background(copy, *graphic);
    const uint32_t offset = read_u32(copy, text_offset_at);
    const uint32_t text_size = read_u32(copy, text_size_at);
    if (offset == 0 || uint64_t(list.size()) > text_size)
        return int(code_no_fit);
    const int32_t effect_type = m_effect_type;
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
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
    if (!ComputeLayerInfo(width, height, &text, error))
        return int(code_general);
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t host_flags = read_u32(copy, host_flags_at);
    const uint32_t field_mode = read_u32(copy, field_mode_at);
    const bool field_pair = field_mode == 3 || field_mode == 4;
    const bool packed = (flags & flag_packed_dib) != 0;
    const VIDEO_RASTER raster = RequestRaster(width, height);
    const int32_t type = graphic_effect_type(graphic);
    const int32_t layer_number = read_i32(copy, layer_number_at);
    const uint64_t frame_size = read_u32(copy, frame_size_at);

    KPTR<FBUF> picture;
    bool too_small = false;
    QString render_error;
    if (type != graphic_cut && !(host_flags & host_whole_still)) {
        // A frame of the moving graphic, through the effect that plays it.
        int32_t position = 0, duration = 0, how = interleave_fields;
        switch (field_mode) {
        case 0:
        case 1:
        case 2:
            position = int32_t(std::clamp<int64_t>(int64_t(read_i32(copy, position_at)) * 2, 0, INT32_MAX));
            duration = read_i32(copy, duration_at);
            how = field_mode == 0 ? interleave_fields : frame_per_field;
            if (field_mode == 2)
                position = position < INT32_MAX ? position + 1 : position;
            break;
        case 3:
        case 4:
            position = read_i32(copy, position_at);
            duration = read_i32(copy, duration_at) / 2;
            how = interleave_fields;
            break;
        default:
            break;
        }
        if (completion == status_preview && position == 0 && duration == 0)
            position = duration = 10;
        int32_t mode = m_effect_mode;
        if (type == graphic_reveal) {
            if (mode != 2 && mode != 4 && mode != 5 && mode != 6)
                mode = 2;
        } else if (mode != 0 && mode != 2) {
            mode = 0;
        }
        if (EFFECT_DOC* effects = get_effect_doc(true)) {
            // The effect moves the graphic in over an empty program graphic. The operator's
            // program graphic is set aside in a copy for the render, unless it is an empty
            // graphic of its own already, and put back after it as it was.
            KGEN_DOC* program = effect_program_document();
            if (program == graphic)
                program = nullptr;
            const VIDEO_RASTER program_raster = program ? program->GetRaster() : VIDEO_RASTER();
            std::unique_ptr<KGEN_DOC> set_aside;
            QString set_aside_path;
            bool set_aside_modified = false;
            bool program_ready = true;
            if (program && (program->IsModified() || !program->GetPathName().isEmpty())) {
                set_aside = std::make_unique<KGEN_DOC>();
                set_aside->CopyFrom(*program, false, true);
                set_aside_path = program->GetPathName();
                set_aside_modified = program->IsModified();
                if (set_aside->HasLoadedFile()) {
                    program->OnNewDocument();
                } else {
                    // Without a copy to put back the graphic is left alone, and no frame is drawn.
                    set_aside.reset();
                    program_ready = false;
                    render_error = QStringLiteral("The program graphic could not be kept for the frame");
                }
            }
            // The effect lays both graphics out at the requested raster when its screen
            // aspect is another than the standard's; each gets its own raster back after.
            const VIDEO_RASTER standard = render_current_raster();
            const bool other_aspect = !near(standard.aspect, raster.aspect);
            const VIDEO_RASTER graphic_raster = graphic->GetRaster();
            if (other_aspect) {
                if (program)
                    program->SetRaster(raster, 0);
                graphic->SetRaster(raster, 0);
                graphic->SetChangeLevel(3);
            }
            const bool sub_shown = graphic->GetSubBackgroundShader() && !graphic->IsSubBackgroundHidden();
            if (sub_shown)
                graphic->SetSubBackgroundHidden(true);
            if (program_ready)
                picture = effects->RenderHostFrame(type, mode, position, duration, how, raster);
            if (sub_shown)
                graphic->SetSubBackgroundHidden(false);
            if (other_aspect) {
                if (program)
                    program->SetRaster(program_raster, 0);
                graphic->SetRaster(graphic_raster, 0);
                graphic->SetChangeLevel(3);
                // What the program's view shows was drawn for the other raster.
                TITLE_RENDER_VIEW* view = program ? program->GetRenderView() : nullptr;
                if (KGEN_RENDERER* renderer = view ? view->GetRenderer() : nullptr)
                    renderer->InvalidateRect(INT_RECT(0, 0, standard.Width(), standard.Height()));
            }
            if (set_aside) {
                program->CopyFrom(*set_aside, true, true);
                program->SetPathText(set_aside_path);
                program->SetModified(set_aside_modified);
                if (!program->GetRaster().Matches(program_raster) && !program_raster.IsEmpty())
                    program->SetRaster(program_raster, 0);
                program->UpdateTitle();
            }
        }
    } else if (host_flags & host_whole_still) {
        if (FBUF* whole = graphic->RenderToFrameBuffer(raster, render_error, render_quality))
            picture = new FBUF(*whole);
    } else {
        const bool area = layer_number != 0 || m_union_box;
        INT_RECT box;
        if (!area) {
            const uint64_t needed = frame_bytes(width, height, packed);
            too_small = needed == 0 || needed > frame_size;
        } else {
            const bool ink = (flags & flag_drawn_area) != 0;
            const int32_t left = read_i32(copy, ink ? extent_left_at : layer_left_at);
            const int32_t top = read_i32(copy, ink ? extent_top_at : layer_top_at);
            box.Set(left, top, left + read_i32(copy, ink ? extent_width_at : layer_width_at),
                    top + read_i32(copy, ink ? extent_height_at : layer_height_at));
            if (packed) {
                const uint64_t needed = frame_bytes(box.Width(), box.Height(), true);
                too_small = needed == 0 || needed > frame_size;
            }
        }
        if (!too_small) {
            // With 0x20000 the picture-fitting settings are off for the render and put back.
            struct FITTING {
                SETTINGS* settings = nullptr;
                int32_t aspect = 0, resolution = 0;
                ~FITTING()
                {
                    if (settings)
                        settings->nonnative_aspect = aspect, settings->unknown_resolution = resolution;
                }
            } fitting;
            if ((host_flags & host_no_fitting) && (fitting.settings = GetSettings())) {
                fitting.aspect = fitting.settings->nonnative_aspect;
                fitting.resolution = fitting.settings->unknown_resolution;
                fitting.settings->nonnative_aspect = 0;
                fitting.settings->unknown_resolution = 0;
            }
            KGEN_DOC* source = graphic;
            std::unique_ptr<KGEN_DOC> temporary;
            const bool sub_shown = graphic->GetSubBackgroundShader() && !graphic->IsSubBackgroundHidden();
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
            KPTR<FBUF> converted;
            if (area && !box.IsEmpty()) {
                rendered = source->RenderRegion(raster, box, render_error, render_quality);
            } else if ((host_flags & host_own_raster) && !own.Matches(raster)) {
                // Drawn as the graphic stands, then converted as a picture of its raster is.
                if (FBUF* drawn = source->RenderToFrameBuffer(own, render_error, render_quality)) {
                    converted = convert_to_request_raster(*drawn, own, raster, source->GetPathName());
                    if (!converted)
                        render_error = QStringLiteral("Effect frame could not be created");
                }
                rendered = converted.get();
            } else if (source == m_own_hidden.get() && m_hidden_view && own.Matches(raster) &&
                       raster.Matches(standard)) {
                // The hidden graphic's view holds its picture: only what changed is drawn.
                source->RenderToCompletion();
                rendered = m_hidden_view->Picture();
                if (!rendered || !rendered->HasPixels() || rendered->Width() != raster.Width() ||
                    rendered->Height() != raster.Height())
                    rendered = source->RenderToFrameBuffer(raster, render_error, render_quality);
            } else {
                rendered = source->RenderToFrameBuffer(raster, render_error, render_quality);
            }
            picture = rendered;
            // The layers that stand for the host's tracks are drawn in a second pass, over
            // the whole picture (never a layer's area).
            if (picture && !area && has_role_layer(*source)) {
                if (KPTR<FBUF> roles = render_role_pass(*source, raster)) {
                    picture = new FBUF(*picture);
                    picture->CompositeOver(*roles, nullptr, *picture, nullptr);
                }
            }
        }
    }
    if (!picture && !too_small && render_error.isEmpty())
        render_error = QStringLiteral("Effect frame could not be created");

    // What changes the picture works on a copy: the graphic's own picture stays as it is.
    if (picture) {
        const bool composite = (flags & flag_background) && m_host_frame;
        const bool straight = !(flags & flag_premultiplied);
        if (composite || straight) {
            picture = new FBUF(*picture);
            if (composite)
                picture->CompositeBehind(m_host_frame.get());
            if (straight)
                picture->Unpremultiply();
        }
    }
    if (completion == 0)
        m_host_frame = nullptr;

    const uint32_t text_size = read_u32(copy, text_size_at);
    const QByteArray encoded = Encode(text, text_size);
    const uint32_t frame_offset = read_u32(copy, frame_offset_at);
    int outcome = 0;
    if (frame_offset != 0 && !too_small && picture) {
        const uint64_t needed = packed ? frame_bytes(picture->Width(), picture->Height(), true)
                                       : frame_bytes(width, height, false);
        too_small = needed == 0 || needed > frame_size;
    }
    if (frame_offset != 0 && too_small) {
        *error = QStringLiteral("%1: Bitmap area provided is too small").arg(m_hooks.program_name);
        outcome = int(code_no_fit);
    } else if (frame_offset != 0 && !picture) {
        *error = m_hooks.program_name + QStringLiteral(":") + render_error;
        outcome = int(code_general);
    }
    // The layer information always goes out; the frame and the status only with a picture.
    const int32_t effect_type = m_effect_type;
    const FBUF* frame = picture.get();
    const auto head = frame ? dib_head(frame->Width(), frame->Height()) : dib_head(0, 0);
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        publish_layer_info(block, m_copy.data(), encoded, text_size, effect_type);
        if (outcome != 0)
            return;
        if (frame_offset != 0 && frame) {
            uint8_t* area = block + frame_offset;
            if (packed) {
                std::memcpy(area, head.data(), head.size());
                copy_rows(area + head.size(), *frame, frame->Width(), frame->Height(), 0, 1);
            } else if (field_pair) {
                copy_rows(area, *frame, width, height, field_mode == 3 ? 1 : 0, 2);
            } else if (frame->Width() == width && frame->Height() == height) {
                // The whole picture in one move: its rows lie bottom first, end to end.
                std::memcpy(area, frame->Row(frame->Height() - 1), size_t(int64_t(width) * height * 4));
            } else {
                copy_rows(area, *frame, width, height, 0, 1);
            }
        }
        put_i32(block, status_at, completion);
    });
    if (outcome != 0)
        return outcome;
    if (lock == LOCK::lost)
        Log(QStringLiteral("Ext request error: the plug-in's block shrank while the frame was written\n"));
    m_result = completion;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Loading the request's graphic

KGEN_DOC* PLUGIN_SERVER::SelectTargetGraphic()
{
    switch (m_copy[target_graphic_at]) {
    case 1:
    case 2:
    case 3:
        return m_hooks.channel_graphic ? m_hooks.channel_graphic(m_copy[target_graphic_at]) : nullptr;
    case 4:
        return nullptr;
    case 5:
        return m_target ? m_target : PreviewGraphic();
    default:
        return GetDocument(true);
    }
}

int PLUGIN_SERVER::LoadRequestGraphic(QString* error)
{
    m_target = PreviewGraphic();
    if (!m_target) {
        *error = QStringLiteral("%1 shutting down. Cannot process request.").arg(m_hooks.program_name);
        return int(code_general);
    }
    const bool setup = m_request == request_setup;
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const bool wide_in = (flags & flag_wide_in) != 0;
    if (setup) {
        if (m_hooks.show_preview)
            m_hooks.show_preview(false);
        m_host_frame = nullptr;
    }
    m_alt_name.clear();

    // The form: a record with pairs decides by its first pair; else the flag.
    const uint8_t* record = m_record.data();
    const uint32_t record_size = read_u32(record, record_size_at);
    const uint32_t script_at = read_u32(record, record_script_offset_at);
    const uint32_t archive_at = read_u32(record, record_archive_offset_at);
    const uint32_t name_at = read_u32(record, record_name_offset_at);
    uint32_t form = 0;
    if (record_size != 0 && (script_at || archive_at || name_at))
        form = script_at ? flag_record_script : archive_at ? flag_record_archive : flag_record_file;
    else
        form = flags & flag_record_script ? flag_record_script
               : flags & flag_record_file ? flag_record_file
                                          : flags & flag_record_archive ? flag_record_archive : flag_record_file;

    KGEN_DOC* graphic = m_target;
    QString script;
    // What the load of a set-up's graphic found missing.
    std::optional<LOAD_WARNINGS> findings;
    const bool keep_state = form == flag_record_file && record_size == 0 && copy[target_graphic_at] != 0;
    if (!setup && form != flag_record_file) {
        // The script and archive forms work on the preview graphic, which is rendered.
        DropHiddenDocument();
    }
    if (form == flag_record_script) {
        if (script_at != 0)
            script = plugin_block_text(record + script_at, read_u32(record, record_script_size_at), false);
        const bool same = m_generated == graphic && script == m_generating_text && !script.isEmpty();
        if (script.isEmpty()) {
            ResetGraphic(graphic);
            ResetStyleTurn();
        } else if (!same) {
            m_refresh_needed = true;
            ResetGraphic(graphic);
            ResetStyleTurn();
            KGEN_DOC* remembered = m_hooks.active_graphic ? m_hooks.active_graphic() : nullptr;
            if (m_hooks.activate_graphic)
                m_hooks.activate_graphic(graphic);
            QString script_error;
            execute_remote_text(script, PeerName(), script_error, QStringLiteral("macro failure"));
            if (remembered && remembered != graphic && m_hooks.activate_graphic)
                m_hooks.activate_graphic(remembered);
            if (!script_error.isEmpty()) {
                *error = script_error;
                m_generated = nullptr;
                return int(code_command_error);
            }
        }
    } else if (form == flag_record_file) {
        QString name;
        const uint32_t name_size = read_u32(record, record_name_size_at);
        if (record_size != 0 && name_at != 0 && name_size != 0) {
            name = plugin_block_text(record + name_at, name_size, wide_in);
            if (flags & flag_alt_file_name) {
                // The alternative name follows the first one's terminator, inside the pair.
                const uint64_t first = uint64_t(name.size() + 1) * (wide_in ? 2 : 1);
                if (first < name_size) {
                    m_alt_name = plugin_block_text(record + name_at + first, name_size - first, wide_in);
                    m_alt_name_flag = true;
                }
            }
        }
        const QString folder = plugin_block_text(copy + folder_at, folder_bytes, false);
        QString held = name;
        const bool fresh = (flags & flag_new_graphic) != 0;
        if (fresh && name.isEmpty()) {
            held = folder;
        } else if (!folder.isEmpty() && !name.isEmpty() && QFileInfo(name).isRelative()) {
            // The folder says where a relative name lies; the program's own current
            // folder is never changed for a request.
            name = QDir(folder).filePath(name);
            held = name;
        }
        if (setup) {
            DropHiddenDocument();
            SetHostBackground(nullptr);
            if (name.isEmpty() || fresh) {
                graphic->SetGraphicType(graphic_cut);
                ResetGraphic(graphic);
                m_refresh_needed = true;
            } else if (graphic->IsModified() || !same_path(graphic->GetPathName(), name)) {
                if (!QFileInfo::exists(name)) {
                    const int answer =
                        m_hooks.ask ? m_hooks.ask(QStringLiteral("Do you wish to browse for %1?").arg(name)) : 0;
                    if (answer < 0)
                        return int(code_user_cancelled);
                    if (answer > 0) {
                        const QString chosen = m_hooks.browse ? m_hooks.browse(name) : QString();
                        if (chosen.isEmpty())
                            return int(code_user_cancelled);
                        name = chosen;
                    } else {
                        name.clear();
                    }
                    held = name;
                }
                graphic->SetGraphicType(graphic_cut);
                ResetGraphic(graphic);
                if (!name.isEmpty() && !graphic->OpenFile(name, 0)) {
                    *error = QStringLiteral("Kavo: failed to read in graphic");
                    return int(code_general);
                }
                if (!name.isEmpty())
                    findings = graphic->GetLoadWarnings();
                m_refresh_needed = true;
            }
            graphic->SelectAll(false);
            m_host_file_name = held;
        } else if (name.isEmpty() && copy[target_graphic_at] != 0) {
            if (copy[target_graphic_at] != 6)
                DropHiddenDocument();
            KGEN_DOC* selected = SelectTargetGraphic();
            if (!selected) {
                *error = QStringLiteral("No graphic?");
                return int(code_general);
            }
            if (selected != m_target && selected != m_own_hidden.get())
                m_hidden = selected;
            graphic = selected;
            m_host_file_name = held;
        } else {
            const double aspect = GetRequestAspect();
            const bool reuse_target = !name.isEmpty() && !fresh && !m_target->IsModified() &&
                                      same_path(m_target->GetPathName(), name) &&
                                      near(m_target->GetRaster().aspect, aspect);
            if (reuse_target) {
                graphic = m_target;
            } else {
                if (m_own_hidden && !near(m_own_hidden->GetRaster().aspect, aspect) &&
                    !m_own_hidden->GetRaster().IsEmpty())
                    DropHiddenDocument();
                if (m_hidden && m_hidden != m_own_hidden.get())
                    m_hidden = nullptr;
                graphic = GetDocument(true);
            }
            if (name.isEmpty()) {
                ResetGraphic(graphic);
            } else if (graphic->IsModified() || !same_path(graphic->GetPathName(), name)) {
                stop_clip_playback();
                ResetGraphic(graphic);
                if (!QFileInfo::exists(name) || !graphic->OpenFile(name, 0)) {
                    ResetGraphic(graphic);
                    *error = QStringLiteral("Kavo: failed to read in graphic");
                    return int(code_general);
                }
                if (graphic == m_own_hidden.get())
                    RenewHiddenView();
            }
            if (graphic != m_hidden)
                m_refresh_needed = true;
            graphic->SelectAll(false);
            m_host_file_name = held;
        }
    } else {
        // The graphic itself, serialised: read whole into a graphic of its own first, so
        // that a damaged one changes nothing.
        m_refresh_needed = true;
        const uint32_t archive_size = read_u32(record, record_archive_size_at);
        if (record_size == 0 || archive_at == 0 || archive_size == 0) {
            ResetGraphic(graphic);
        } else {
            auto loaded = std::make_unique<KGEN_DOC>();
            loaded->SetDocTemplate(graphic->GetDocTemplate());
            loaded->SetKind(graphic->GetKind());
            bool whole = true;
            try {
                MEMFILE file(32768);
                file.SetFileArchiveFlag(1);
                file.Write(record + archive_at, archive_size);
                file.Seek(0);
                ARCHIVE archive(&file, ARCHIVE::load, loaded.get());
                loaded->Serialize(archive);
                loaded->SerializeExtra(archive);
            } catch (const std::exception&) {
                whole = false;
            }
            if (!whole) {
                *error = QString::fromStdString(bad_data_text(m_hooks.program_name.toStdString()));
                return int(code_general);
            }
            graphic->CopyFrom(*loaded, true, true);
            findings = loaded->GetLoadWarnings();
            m_archive_loaded = true;
        }
    }

    if (setup) {
        // What this load could not find is told, as the open road tells it (a graphic
        // already shown, not read again, told its own when it was read).
        if (findings)
            findings->ReportWarnings(graphic, false);
        int host = 0, current = 0;
        if (MatchHostStandard(&host, &current) && host != current && m_hooks.set_video_standard)
            m_hooks.set_video_standard(host);
    }
    // The host's frame: a set-up's background, or what an execute composites behind.
    const bool wants_frame = setup || (flags & flag_background);
    if (wants_frame && read_u32(copy, input_frame_offset_at) != 0 && read_u32(copy, input_frame_size_at) != 0 &&
        !(flags & flag_ignore_input))
        ReadHostFrame();
    if (setup) {
        if (m_host_frame)
            SetHostBackground(m_host_frame.get());
        if (!((flags & flag_preview_push) && (flags & flag_background)))
            m_host_frame = nullptr;
    }

    if (form == flag_record_script) {
        m_generating_text = script;
        m_generated = graphic;
    } else if (graphic == m_generated) {
        m_generating_text.clear();
        m_generated = nullptr;
    }
    if (!keep_state && graphic != m_target)
        graphic->SetModified(false);
    m_effect_type = graphic_effect_type(graphic);
    if (m_request != request_setup && m_request != request_layer_list) {
        write_u32(m_record.data(), record_effect_type_at, uint32_t(m_effect_type));
        if (m_effect_type != graphic_cut && graphic != m_target) {
            // Moving graphics play from the preview graphic.
            m_target->CopyFrom(*graphic, true, true);
            DropHiddenDocument();
        }
    }
    const int32_t mode = read_i32(record, record_effect_mode_at);
    m_effect_mode = (mode >= 0 && mode <= 4) || mode == 6 ? mode : 0;
    return 0;
}

bool PLUGIN_SERVER::ReadHostFrame()
{
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t offset = read_u32(copy, input_frame_offset_at);
    const uint32_t size = read_u32(copy, input_frame_size_at);
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        bytes.resize(size);
        std::memcpy(bytes.data(), block + offset, size);
    });
    if (lock != LOCK::taken)
        return false;
    const uint32_t field_mode = read_u32(copy, field_mode_at);
    const bool field_pair = field_mode == 3 || field_mode == 4;
    KPTR<FBUF> frame;
    HOST_FRAME layout;
    const bool packed = (flags & flag_packed_dib) != 0;
    if (!host_frame_layout(bytes.data(), bytes.size(), packed, read_i32(copy, width_at), read_i32(copy, height_at),
                           &layout))
        return false;
    const int32_t width = layout.width;
    const int32_t height = layout.height;
    const uint8_t* pixels = bytes.data() + layout.pixels_at;
    if (packed) {
        frame = new FBUF(width, height);
        frame->Allocate();
        std::memcpy(frame->Row(height - 1), pixels, size_t(frame_bytes(width, height, false)));
        frame->SetAlpha(255);
    } else {
        frame = new FBUF(width, field_pair ? height * 2 : height);
        frame->Allocate();
        const int32_t rows = frame->Height();
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* from = pixels + int64_t(row) * width * 4;
            if (field_pair) {
                std::memcpy(frame->Row(rows - 1 - 2 * row), from, size_t(width) * 4);
                std::memcpy(frame->Row(rows - 2 - 2 * row), from, size_t(width) * 4);
            } else {
                std::memcpy(frame->Row(rows - 1 - row), from, size_t(width) * 4);
            }
        }
        bool any_alpha = false, any_colour = false, over = false;
        for (int32_t y = 0; y < rows; ++y) {
            const uint32_t* row = frame->Row(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                const uint32_t a = p >> 24;
                any_alpha |= a != 0;
                any_colour |= (p & 0xFFFFFF) != 0;
                over |= ((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a;
            }
        }
        if (!any_alpha && any_colour)
            frame->SetAlpha(255);
        else if (!(flags & flag_premultiplied) && over)
            frame->Premultiply();
    }
    m_host_frame = frame;
    return true;
}

void PLUGIN_SERVER::SetHostBackground(FBUF* frame)
{
    KGEN_DOC* graphic = m_target;
    if (!IsReady() || !graphic)
        return;
    if (frame) {
        KPTR<TEXTURE> texture(
            new TEXTURE(*frame, VIDEO_RASTER(frame->Width(), frame->Height(), GetRequestAspect()), TEXTURE_VALUES()));
        graphic->SetSubBackgroundShader(texture.get(), false);
        graphic->RenderToCompletion();
        m_host_background = true;
    } else if (m_host_background) {
        graphic->SetSubBackgroundShader(nullptr, true);
        m_host_background = false;
    }
}

bool PLUGIN_SERVER::MatchHostStandard(int* host, int* current) const
{
    const VIDEO_RASTER& now = current_raster();
    *host = *current = now.GetStandard();
    const int32_t tv_width = read_i32(m_copy.data(), tv_width_at);
    const int32_t tv_height = read_i32(m_copy.data(), tv_height_at);
    if (tv_width <= 0 || tv_height <= 0)
        return true;
    VIDEO_RASTER raster(tv_width, tv_height, GetRequestAspect());
    if (raster.Matches(now))
        return true;
    const auto exact = [](const VIDEO_RASTER& r) {
        const int code = r.GetStandard();
        return code == 25 ? 2 : code == 26 ? 5 : code;
    };
    int standard = exact(raster);
    if (standard <= 0 && raster.aspect != aspect_4x3 && raster.aspect != aspect_16x9) {
        const auto folded = [](double v) { return v > 1.0 ? 1.0 / v : v; };
        const double to_4x3 = folded(raster.aspect * 0.75);
        const double to_16x9 = folded(raster.aspect * 0.5625);
        raster.aspect = to_16x9 > to_4x3 ? aspect_16x9 : aspect_4x3;
        standard = exact(raster);
    }
    if (standard <= 0) {
        if (raster.SameShape(now))
            standard = *current;
        else
            standard = IdentifyVideoStandard(raster);
    }
    if (standard <= 0) {
        const bool ntsc = double(tv_width) / tv_height > 720.0 / 572.0;
        standard = exact(VIDEO_RASTER(720, ntsc ? 486 : 576, raster.aspect));
    }
    if (standard <= 0)
        return false;
    *host = standard;
    return true;
}

// ---------------------------------------------------------------------------------------
// Set-up editing

intptr_t PLUGIN_SERVER::Setup()
{
    if (!Accept(request_setup))
        return 0;
    m_end_mode = 0;
    stop_clip_playback();
    CompleteRaster();
    QString error;
    const int loaded = LoadRequestGraphic(&error);
    if (loaded != 0)
        return ReportError(error.isEmpty() ? QStringLiteral("Kavo: failed to read in graphic") : error,
                           uint32_t(loaded), true);
    if (m_hooks.activate_graphic)
        m_hooks.activate_graphic(m_target);
    if (m_refresh_needed) {
        // Another graphic is edited now: nothing of the one before can be undone into it.
        if (UNDOER* undoer = get_undoer(); undoer && undoer->Disable())
            undoer->Enable();
        m_refresh_needed = false;
    }
    // The style follows the text at the cursor again.
    if (get_style_doc(create_never))
        title_doc_link().SetStyleFollowFlag(0);
    if (m_hooks.minimise_box)
        m_hooks.minimise_box(false);
    if (m_hooks.show_preview)
        m_hooks.show_preview(false);
    return 1;
}

void PLUGIN_SERVER::EndSetup(bool closing, bool as_new)
{
    if (!IsSetupPending() || !m_target)
        return;
    KGEN_DOC* graphic = m_target;
    m_end_mode = closing ? (as_new ? 5 : 3) : (as_new ? 6 : 4);
    const uint32_t flags = read_u32(m_copy.data(), flags_at);
    if (flags & flag_save_to_host_name) {
        if ((graphic->IsModified() || !same_path(graphic->GetPathName(), m_host_file_name)) &&
            !m_host_file_name.isEmpty()) {
            // The document's save writes a temporary file and renames it over the old one.
            if (!graphic->DoSave(m_host_file_name, true) && !closing)
                return;
        }
    } else {
        if (as_new && !m_alt_name.isEmpty()) {
            if (!graphic->DoSave(m_alt_name, true) && !closing)
                return;
        } else if (!graphic->IsModified() && !graphic->GetPathName().isEmpty()) {
        } else if ((flags & flag_host_file_name) && !graphic->IsModified() && graphic->GetPathName().isEmpty()) {
        } else {
            graphic->DoFileSave();
            if (!closing && graphic->IsModified())
                return;
            if (graphic->GetPathName().isEmpty()) {
                if (flags & flag_host_file_name) {
                } else if (closing) {
                    ReturnWithoutUpdate(true);
                    return;
                } else {
                    return;
                }
            }
        }
    }
    if (!closing) {
        FinishSetup(0);
        return;
    }
    if (graphic->IsModified()) {
        ReturnWithoutUpdate(true);
    } else {
        FinishSetup(0);
    }
}

void PLUGIN_SERVER::ReturnWithoutUpdate(bool closing)
{
    if (!IsSetupPending())
        return;
    if (closing && m_target && m_target->IsModified())
        ResetGraphic(m_target);
    FinishSetup(status_cancelled);
}

bool PLUGIN_SERVER::AskSaveOnClose()
{
    if (!IsSetupPending())
        return true;
    int answer = 0;
    if (m_target && m_target->IsModified())
        answer = m_hooks.ask ? m_hooks.ask(QStringLiteral("Do you want to save to %1?").arg(GetHostName())) : 0;
    if (answer < 0)
        return false;
    if (answer > 0)
        EndSetup(true, false);
    else
        ReturnWithoutUpdate(true);
    return true;
}

int PLUGIN_SERVER::FinishSetup(int32_t outcome)
{
    if (!IsSetupPending())
        return 0;
    EndPush();
    m_host_frame = nullptr;
    if (m_target)
        m_target->SelectAll(false);
    if (outcome == status_cancelled) {
        ReportError(QStringLiteral("Kavo cancelled"), 0, true, true);
        return 0;
    }
    if (!IsReady()) {
        ReportError(QStringLiteral("Kavo: stopped allowing processing"), 0);
        return 0;
    }
    QString error;
    const bool minimise = !m_alt_name_flag && outcome != -4 && outcome != -5;
    if (!WriteSetupAnswer(outcome, &error, minimise)) {
        ReportError(error.isEmpty() ? QStringLiteral("Kavo: setup failed to return graphic.") : error, 0, true);
        return 0;
    }
    if (m_hooks.minimise_box)
        m_hooks.minimise_box(true);
    m_result = outcome;
    CloseBlock();
    KGEN_DOC* graphic = m_target;
    const bool reset = m_alt_name.isEmpty() && graphic && !graphic->IsModified();
    SetHostBackground(nullptr);
    if (reset)
        ResetGraphic(graphic);
    m_target = nullptr;
    return 1;
}

bool PLUGIN_SERVER::WriteSetupAnswer(int32_t outcome, QString* error, bool minimise)
{
    KGEN_DOC* graphic = m_target;
    if (!graphic) {
        *error = QStringLiteral("No graphic?");
        return false;
    }
    m_effect_type = graphic_effect_type(graphic);
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t limit = read_u32(copy, record_limit_at);
    const bool wide = Wide();
    QByteArray data;
    uint32_t pair = 0;
    if (flags & flag_record_script) {
        QString script = graphic == m_generated ? m_generating_text : QString();
        if (script.isEmpty())
            script = graphic->Learn(true);
        data = unicode_to_cp1252(script);
        data.append('\0');
        pair = record_script_offset_at;
    } else if (flags & flag_record_file) {
        QString name;
        if (flags & (flag_save_to_host_name | flag_host_file_name)) {
            name = m_host_file_name;
        } else {
            if (graphic->IsModified()) {
                *error = QStringLiteral("Graphic cannot be saved. Is modified");
                return false;
            }
            name = graphic->GetPathName();
            if (name.isEmpty()) {
                *error = QStringLiteral("Graphic has not been saved to disk");
                return false;
            }
        }
        if (limit != 0 && limit < (wide ? answer_record_wide_name_bytes : answer_record_name_bytes)) {
            *error = QString::fromLatin1(record_overflow_text);
            return false;
        }
        if (const QString problem = encode_answer_record_name(name, wide, &data); !problem.isEmpty()) {
            *error = problem;
            return false;
        }
        pair = record_name_offset_at;
    } else if (flags & flag_record_archive) {
        try {
            MEMFILE file(32768);
            file.SetGlyphRecordFlag(1);
            file.SetFileArchiveFlag(1);
            graphic->StoreToFile(file);
            data = QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
        } catch (const std::exception&) {
            *error = QStringLiteral("Graphic data serialize failed.");
            return false;
        }
        if (limit != 0 && uint64_t(data.size()) > limit) {
            *error = QString::fromLatin1(record_overflow_text);
            return false;
        }
        pair = record_archive_offset_at;
    } else {
        *error = QString::fromStdString(bad_data_text(m_hooks.program_name.toStdString()));
        return false;
    }
    // The answer goes only where it fits: never over another area or past the end.
    const uint64_t record_size = record_head_size + uint64_t(data.size());
    if (minimise && m_hooks.minimise)
        m_hooks.minimise();
    const QString field_text = graphic->GetCurrentField(KGEN_DOC::field_look) ? graphic->GetCurrentFieldText() : QString();
    QString layer_name;
    if (LAYER* layer = graphic->GetCurrentLayer())
        layer->GetLayerName(layer_name);
    const uint32_t text_size = read_u32(copy, text_size_at);
    const QByteArray text = Encode(field_text, text_size);
    const QByteArray name = Encode(layer_name, layer_name_bytes);
    const int32_t effect_type = m_effect_type;
    const int32_t effect_mode = m_effect_mode;
    const int32_t end_mode = m_end_mode;
    bool fits = true;
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        if (!record_answer_fits(block, m_block.Size(), record_size)) {
            fits = false;
            return;
        }
        uint8_t* record = block + record_at;
        std::memset(record, 0, size_t(record_size));
        write_u32(record, record_size_at, uint32_t(record_size));
        write_u32(record, record_head_size_at, record_head_size);
        write_u32(record, record_effect_type_at, uint32_t(effect_type));
        write_u32(record, record_effect_mode_at, uint32_t(effect_mode));
        write_u32(record, pair, record_head_size);
        write_u32(record, pair + 4, uint32_t(data.size()));
        std::memcpy(record + record_head_size, data.constData(), size_t(data.size()));
        const uint32_t offset = read_u32(m_copy.data(), text_offset_at);
        if (offset != 0 && text_size > 0)
            put_text(block, offset, text_size, text);
        if (outcome == -4 || outcome == -5)
            std::memcpy(block + layer_name_at, m_copy.data() + layer_name_at, layer_name_bytes);
        else
            put_text(block, layer_name_at, layer_name_bytes, name);
        write_u32(block, sub_request_at, uint32_t(end_mode));
        put_i32(block, status_at, outcome);
    });
    if (!fits) {
        *error = QString::fromLatin1(record_overflow_text);
        return false;
    }
    return lock == LOCK::taken;
}

// ---------------------------------------------------------------------------------------
// The preview push

bool PLUGIN_SERVER::UpdateHostPreview()
{
    if (!IsSetupPending() || !(read_u32(m_copy.data(), flags_at) & flag_preview_push) || IsPushPending())
        return false;
    const int32_t width = read_i32(m_copy.data(), tv_width_at);
    const int32_t height = read_i32(m_copy.data(), tv_height_at);
    QString error;
    // The pushed frame is rendered from the graphic being edited.
    KGEN_DOC* hidden = m_hidden;
    m_hidden = nullptr;
    const int outcome = RenderForHost(width, height, status_preview, &error);
    m_hidden = hidden;
    m_result = -1;
    if (outcome != 0) {
        Log(QStringLiteral("Ext request error: %1\n").arg(error.isEmpty() ? QString::number(outcome) : error));
        return false;
    }
    if (m_wake) {
        NAMED_EVENT event;
        if (event.Open(m_names.event, nullptr))
            event.Set();
    }
    // The host is waited for on a timer: the program goes on serving meanwhile.
    m_push_deadline = std::max<int64_t>(1, Now() + push_deadline_ms);
    if (!m_push_timer) {
        m_push_timer = std::make_unique<QTimer>();
        m_push_timer->setInterval(push_poll_ms);
        QObject::connect(m_push_timer.get(), &QTimer::timeout, [this] { PollPush(); });
    }
    m_push_timer->start();
    stop_clip_playback();
    return true;
}

void PLUGIN_SERVER::EndPush()
{
    m_push_deadline = 0;
    if (m_push_timer)
        m_push_timer->stop();
}

void PLUGIN_SERVER::PollPush()
{
    if (!IsPushPending())
        return;
    if (!IsSetupPending() || !m_block.IsOpen()) {
        EndPush();
        return;
    }
    if (!m_block.CreatorAlive()) {
        // The plug-in went away: nobody waits for this set-up any more.
        Log(QStringLiteral("Plugin Dll request %1 failed: the plug-in ended\n").arg(status_preview));
        EndPush();
        m_result = 1;
        CloseBlock();
        UnwindSetup(true);
        return;
    }
    bool acknowledged = false;
    CHECK check = CHECK::ok;
    std::array<uint8_t, block_size> again{};
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        if (read_i32(block, status_at) != status_written)
            return;
        put_i32(block, status_at, status_taken);
        // Checked where it lies: the record may run on past the block's bytes, which a copy
        // of the block alone does not hold.
        check = check_request(block, m_block.Size(), true);
        if (check == CHECK::ok)
            std::memcpy(again.data(), block, block_size);
        acknowledged = true;
    });
    if (lock != LOCK::taken) {
        Log(QStringLiteral("Plugin Dll request %1 failed\n").arg(status_preview));
        EndPush();
        return;
    }
    if (acknowledged) {
        // The host may have changed its sizes; what the server set stays its own.
        const uint32_t flags = read_u32(m_copy.data(), flags_at);
        if (check == CHECK::ok) {
            m_copy = again;
            write_u32(m_copy.data(), flags_at, flags);
            put_i32(m_copy.data(), status_at, status_taken);
        }
        m_result = -1;
        CompleteRaster();
        EndPush();
        return;
    }
    if (Now() >= m_push_deadline) {
        Log(QStringLiteral("Plugin Dll request timed out\n"));
        EndPush();
    }
}
