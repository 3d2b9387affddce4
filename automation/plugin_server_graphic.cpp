// Loading the graphic of a plug-in request: a script, a file or the graphic itself
// serialised, into the preview, a channel's graphic or the server's hidden graphic; the
// host's frame and its video standard.
#include "automation/plugin_server.h"
#include "automation/plugin_server_private.h"

#include "klang/remote_files.h"
#include "core/memfile.h"
#include "shell/load_warnings.h"
#include "klang/remote_caller.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "render/texture.h"
#include "pixels/video_standards.h"

#include <QFileInfo>
#include <memory>
#include <optional>

using namespace plugin_block;
using namespace plugin_server_detail;

namespace
{
// The form of a request's graphic: a record with pairs decides by its first pair, else the
// request's flag (a file when none is set).
uint32_t request_form(const uint8_t* record, uint32_t flags)
{
    // Both this choice and the loaders read the offsets as byte positions counted from the start
    // of the record, so 0 can stand for a pair that was not given.
    const uint32_t script_at = read_u32(record, record_script_offset_at);
    const uint32_t archive_at = read_u32(record, record_archive_offset_at);
    const uint32_t name_at = read_u32(record, record_name_offset_at);
    // Script comes before archive and archive before name. A record with an archive and a name but
    // no script is an archive request, whatever the flags say. A record size of 0 means no record
    // was sent, and its offsets are then ignored.
    if (read_u32(record, record_size_at) != 0 && (script_at || archive_at || name_at))
        return script_at ? flag_record_script : archive_at ? flag_record_archive : flag_record_file;
    // The flags rank differently from the pairs: a file flag beats an archive flag here, while an
    // archive pair beats a name pair above.
    return flags & flag_record_script    ? flag_record_script
           : flags & flag_record_file    ? flag_record_file
           : flags & flag_record_archive ? flag_record_archive
                                         : flag_record_file;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Loading the request's graphic

KGEN_DOC* PLUGIN_SERVER::SelectTargetGraphic()
{
    // A null result means there is no such graphic, and LoadNamedGraphic reports it as an error.
    // Values 1 to 3 go to the hook unchanged, and 4 gives null outright. Values without a case of
    // their own, 6 among them, get the hidden graphic.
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

// Returns 0 on success, else the code to report with the text in error. The loaders depend on
// m_target, so it is set before anything else. FinishLoad runs only after a load that succeeded.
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
    if (setup) {
        if (m_hooks.show_preview)
            m_hooks.show_preview(false);
        // A frame kept from an earlier request must not become this set-up's background when the
        // new request brings none.
        m_host_frame = nullptr;
    }
    m_alt_name.clear();

    const uint32_t form = request_form(m_record.data(), flags);
    const uint32_t record_size = read_u32(m_record.data(), record_size_at);
    // Here the target byte picks a graphic that already exists and nothing was sent to replace it.
    // FinishLoad then leaves its modified mark alone, so unsaved work in a channel's graphic still
    // counts as unsaved.
    const bool keep_state = form == flag_record_file && record_size == 0 && copy[target_graphic_at] != 0;
    if (!setup && form != flag_record_file) {
        // The script and archive forms work on the preview graphic, which is rendered.
        DropHiddenDocument();
    }
    // The script and archive loaders fill this graphic in place. LoadNamedGraphic gets its
    // address, because it may answer with a channel's graphic or the hidden one instead.
    KGEN_DOC* graphic = m_target;
    QString script;
    // What the load of a set-up's graphic found missing.
    std::optional<LOAD_WARNINGS> findings;
    int failed = 0;
    if (form == flag_record_script)
        failed = LoadScriptGraphic(graphic, &script, error);
    else if (form == flag_record_file)
        failed = LoadNamedGraphic(&graphic, &findings, error);
    else
        failed = LoadArchiveGraphic(graphic, &findings, error);
    if (failed != 0)
        return failed;
    FinishLoad(graphic, form, script, findings, keep_state);
    return 0;
}

int PLUGIN_SERVER::LoadScriptGraphic(KGEN_DOC* graphic, QString* script, QString* error)
{
    const uint8_t* record = m_record.data();
    if (const uint32_t script_at = read_u32(record, record_script_offset_at); script_at != 0)
        *script = plugin_block_text(record + script_at, read_u32(record, record_script_size_at), false);
    // The same script for the graphic it last built is not run again. FinishLoad records the pair
    // compared here, and drops it once another form loads into that graphic.
    const bool same = m_generated == graphic && *script == m_generating_text && !script->isEmpty();
    // An empty script is no error: it asks for a blank, upright graphic.
    if (script->isEmpty()) {
        ResetGraphic(graphic);
        ResetStyleTurn();
        return 0;
    }
    if (same)
        return 0;
    m_refresh_needed = true;
    ResetGraphic(graphic);
    ResetStyleTurn();
    // The script is run with the target as the active graphic. The graphic that was active before
    // is put back ahead of the error check below, so a failing script does not leave the operator
    // on another graphic.
    KGEN_DOC* remembered = m_hooks.active_graphic ? m_hooks.active_graphic() : nullptr;
    if (m_hooks.activate_graphic)
        m_hooks.activate_graphic(graphic);
    // The plug-in's script is a remote caller's text.
    QString script_error;
    execute_remote_text(*script, PeerName(), script_error, QStringLiteral("macro failure"));
    if (remembered && remembered != graphic && m_hooks.activate_graphic)
        m_hooks.activate_graphic(remembered);
    if (!script_error.isEmpty()) {
        *error = script_error;
        // The failed script may have built half a graphic. Forgetting the pair makes the same text
        // run again next time instead of passing as already built.
        m_generated = nullptr;
        return int(code_command_error);
    }
    return 0;
}

int PLUGIN_SERVER::LoadNamedGraphic(KGEN_DOC** graphic, std::optional<LOAD_WARNINGS>* findings, QString* error)
{
    const uint8_t* copy = m_copy.data();
    const uint8_t* record = m_record.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const bool wide_in = (flags & flag_wide_in) != 0;
    QString name;
    const uint32_t name_at = read_u32(record, record_name_offset_at);
    const uint32_t name_size = read_u32(record, record_name_size_at);
    if (read_u32(record, record_size_at) != 0 && name_at != 0 && name_size != 0) {
        name = plugin_block_text(record + name_at, name_size, wide_in);
        if (flags & flag_alt_file_name) {
            // The alternative name follows the first one's terminator, inside the pair.
            const uint64_t first = uint64_t(name.size() + 1) * (wide_in ? 2 : 1);
            // With a wide name of 9 characters, first is (9 + 1) * 2 = 20. In a pair of 40 bytes
            // the alternative name takes the 20 bytes from there on. If the first name fills the
            // pair, there is no second one.
            if (first < name_size) {
                m_alt_name = plugin_block_text(record + name_at + first, name_size - first, wide_in);
                m_alt_name_flag = true;
            }
        }
    }
    const QString folder = plugin_block_text(copy + folder_at, folder_bytes, false);
    QString held = name;
    const bool fresh = (flags & flag_new_graphic) != 0;
    // A new graphic without a name keeps the folder as its host file name, while name stays empty
    // so that nothing is opened.
    if (fresh && name.isEmpty()) {
        held = folder;
    } else if (!folder.isEmpty() && !name.isEmpty() && QFileInfo(name).isRelative()) {
        // The folder says where a relative name lies; the program's own current folder is
        // never changed for a request.
        name = QDir(folder).filePath(name);
        held = name;
    }
    if (m_request == request_setup)
        return LoadSetupFile(*graphic, name, held, fresh, findings, error);
    // No file is named but a target is, so an existing graphic is rendered as it stands and
    // nothing is read.
    if (name.isEmpty() && copy[target_graphic_at] != 0) {
        // Target 6 ends in GetDocument(true), which hands back the hidden graphic if there is one.
        // Dropping it first would lose the very picture asked for.
        if (copy[target_graphic_at] != 6)
            DropHiddenDocument();
        KGEN_DOC* selected = SelectTargetGraphic();
        if (!selected) {
            *error = QStringLiteral("No graphic?");
            return int(code_general);
        }
        // A channel's graphic is borrowed: m_hidden points to it while m_own_hidden, the owning
        // pointer, is left alone. The server must not delete a graphic reached this way.
        if (selected != m_target && selected != m_own_hidden.get())
            m_hidden = selected;
        *graphic = selected;
        m_host_file_name = held;
        return 0;
    }
    return LoadFileForRender(graphic, name, held, fresh, error);
}

// Loads into the preview graphic itself. The name and held are taken by value because browsing may
// replace both. A cancelled question or dialog returns code_user_cancelled without an error text,
// before the graphic has been touched.
int PLUGIN_SERVER::LoadSetupFile(KGEN_DOC* graphic, QString name, QString held, bool fresh,
                                 std::optional<LOAD_WARNINGS>* findings, QString* error)
{
    DropHiddenDocument();
    SetHostBackground(nullptr);
    // Three cases follow: a blank graphic, a file to read, or neither. The last applies when the
    // graphic is unmodified and already holds the named file, and it is then kept without reading
    // it again.
    if (name.isEmpty() || fresh) {
        graphic->SetGraphicType(graphic_cut);
        ResetGraphic(graphic);
        m_refresh_needed = true;
    } else if (graphic->IsModified() || !same_path(graphic->GetPathName(), name)) {
        if (!QFileInfo::exists(name)) {
            // Cancel ends the request, Yes opens the file dialog, and No clears the name, so the
            // set-up goes on with a blank graphic. Without an ask hook the answer counts as No.
            const int answer = m_hooks.ask ? m_hooks.ask(QStringLiteral("Do you wish to browse for %1?").arg(name)) : 0;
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
        // Tested after the browsing, so that a name picked in the dialog is checked too, and
        // before the reset, so that a refusal leaves the graphic as it was.
        if (const QString refusal = name.isEmpty() ? QString() : remote_read_refusal(name); !refusal.isEmpty()) {
            *error = refusal;
            return int(code_general);
        }
        graphic->SetGraphicType(graphic_cut);
        ResetGraphic(graphic);
        if (!name.isEmpty() && !graphic->OpenFile(name, 0)) {
            *error = QStringLiteral("Kavo: failed to read in graphic");
            return int(code_general);
        }
        if (!name.isEmpty())
            *findings = graphic->GetLoadWarnings();
        m_refresh_needed = true;
    }
    graphic->SelectAll(false);
    m_host_file_name = held;
    return 0;
}

int PLUGIN_SERVER::LoadFileForRender(KGEN_DOC** graphic, const QString& name, const QString& held, bool fresh,
                                     QString* error)
{
    const double aspect = GetRequestAspect();
    // The preview graphic can serve as it is when it holds this file unmodified and at the
    // request's aspect. That spares a second read of the same file.
    const bool reuse_target = !name.isEmpty() && !fresh && !m_target->IsModified() &&
                              same_path(m_target->GetPathName(), name) && near(m_target->GetRaster().aspect, aspect);
    if (reuse_target) {
        *graphic = m_target;
    } else {
        // A hidden graphic laid out for another aspect cannot be reused. One whose raster is still
        // empty has no aspect to disagree with and stays.
        if (m_own_hidden && !near(m_own_hidden->GetRaster().aspect, aspect) && !m_own_hidden->GetRaster().IsEmpty())
            DropHiddenDocument();
        // A borrowed channel graphic is let go first. Otherwise GetDocument would hand it back and
        // the file would be loaded over what the channel holds.
        if (m_hidden && m_hidden != m_own_hidden.get())
            m_hidden = nullptr;
        *graphic = GetDocument(true);
    }
    KGEN_DOC* loaded = *graphic;
    // A file already loaded and unmodified falls through both branches, so rendering it frame
    // after frame reads it once.
    if (name.isEmpty()) {
        ResetGraphic(loaded);
    } else if (loaded->IsModified() || !same_path(loaded->GetPathName(), name)) {
        if (const QString refusal = remote_read_refusal(name); !refusal.isEmpty()) {
            *error = refusal;
            return int(code_general);
        }
        stop_clip_playback();
        ResetGraphic(loaded);
        if (!QFileInfo::exists(name) || !loaded->OpenFile(name, 0)) {
            // A read that broke off may have left part of a graphic behind, so it is cleared again
            // before the failure is reported.
            ResetGraphic(loaded);
            *error = QStringLiteral("Kavo: failed to read in graphic");
            return int(code_general);
        }
        // The view draws only what changed since its last picture, and that picture belongs to the
        // graphic just replaced.
        if (loaded == m_own_hidden.get())
            RenewHiddenView();
    }
    if (loaded != m_hidden)
        m_refresh_needed = true;
    loaded->SelectAll(false);
    m_host_file_name = held;
    return 0;
}

int PLUGIN_SERVER::LoadArchiveGraphic(KGEN_DOC* graphic, std::optional<LOAD_WARNINGS>* findings, QString* error)
{
    // The graphic itself, serialised: read whole into a graphic of its own first, so that a
    // damaged one changes nothing.
    m_refresh_needed = true;
    const uint8_t* record = m_record.data();
    const uint32_t archive_at = read_u32(record, record_archive_offset_at);
    const uint32_t archive_size = read_u32(record, record_archive_size_at);
    // A missing archive gives a blank graphic and counts as success, as an empty script does.
    if (read_u32(record, record_size_at) == 0 || archive_at == 0 || archive_size == 0) {
        ResetGraphic(graphic);
        return 0;
    }
    auto loaded = std::make_unique<KGEN_DOC>();
    loaded->SetDocTemplate(graphic->GetDocTemplate());
    loaded->SetKind(graphic->GetKind());
    bool whole = true;
    try {
        MEMFILE file(32768);
        file.SetFileArchiveFlag(1);
        file.Write(record + archive_at, archive_size);
        // Writing leaves the position at the end of the data, so it goes back to the start before
        // the archive reads.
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
    // The names the graphic holds are the plug-in's, however they are used later.
    loaded->MarkNamesGivenBy(current_remote_mark());
    graphic->CopyFrom(*loaded, true, true);
    *findings = loaded->GetLoadWarnings();
    m_archive_loaded = true;
    return 0;
}

void PLUGIN_SERVER::FinishLoad(KGEN_DOC* graphic, uint32_t form, const QString& script,
                               std::optional<LOAD_WARNINGS>& findings, bool keep_state)
{
    const bool setup = m_request == request_setup;
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    if (setup) {
        // What this load could not find is told, as the open road tells it (a graphic
        // already shown, not read again, told its own when it was read).
        if (findings)
            findings->ReportWarnings(graphic, false);
        int host = 0, current = 0;
        // Switches only when a standard was found and it differs from the current one.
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
        // Once the background is set, the frame is held on to only for a set-up with both the push
        // and the background flag.
        if (!((flags & flag_preview_push) && (flags & flag_background)))
            m_host_frame = nullptr;
    }

    // Any other form loaded into the script-built graphic makes the remembered text stale. Were it
    // kept, sending that script again would be skipped as already built.
    if (form == flag_record_script) {
        m_generating_text = script;
        m_generated = graphic;
    } else if (graphic == m_generated) {
        m_generating_text.clear();
        m_generated = nullptr;
    }
    // A graphic just loaded counts as unmodified, which lets LoadFileForRender recognise it by its
    // path on the next request.
    if (!keep_state && graphic != m_target)
        graphic->SetModified(false);
    m_effect_type = graphic_effect_type(graphic);
    // The type found in the graphic replaces the one sent, in the private copy of the record.
    // Set-up and layer list requests keep what was sent.
    if (m_request != request_setup && m_request != request_layer_list) {
        write_u32(m_record.data(), record_effect_type_at, uint32_t(m_effect_type));
        if (m_effect_type != graphic_cut && graphic != m_target) {
            // Moving graphics play from the preview graphic.
            m_target->CopyFrom(*graphic, true, true);
            DropHiddenDocument();
        }
    }
    const int32_t mode = read_i32(m_record.data(), record_effect_mode_at);
    // Modes 0 to 4 and 6 are accepted. A 5, a 7 or a negative number becomes 0.
    m_effect_mode = (mode >= 0 && mode <= 4) || mode == 6 ? mode : 0;
}

// Leaves m_host_frame as it was when the lock or the layout fails. FinishLoad does not look at the
// result, so the request then goes on without a new frame.
bool PLUGIN_SERVER::ReadHostFrame()
{
    const uint8_t* copy = m_copy.data();
    const uint32_t flags = read_u32(copy, flags_at);
    const uint32_t offset = read_u32(copy, input_frame_offset_at);
    const uint32_t size = read_u32(copy, input_frame_size_at);
    std::vector<uint8_t> bytes;
    // Reserved ahead of the lock, so that the resize inside it needs no allocation while the block
    // is held.
    bytes.reserve(size);
    const LOCK lock = m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        bytes.resize(size);
        std::memcpy(bytes.data(), block + offset, size);
    });
    if (lock != LOCK::taken)
        return false;
    const uint32_t field_mode = read_u32(copy, field_mode_at);
    // In these modes the host sends one field, half the rows of a picture, and each row is written
    // twice below.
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
        // The first row received belongs to the highest row number, as in the loop below. One copy
        // does for the whole picture because the frame's memory begins with that row.
        std::memcpy(frame->Row(height - 1), pixels, size_t(frame_bytes(width, height, false)));
        frame->SetAlpha(255);
    } else {
        frame = new FBUF(width, field_pair ? height * 2 : height);
        frame->Allocate();
        const int32_t rows = frame->Height();
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* from = pixels + int64_t(row) * width * 4;
            // With 243 rows received the frame has 486: row 0 fills rows 485 and 484, and row 242
            // fills rows 1 and 0.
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
                // In a premultiplied pixel no colour exceeds its alpha. Red 200 with alpha 128
                // therefore shows that the frame is not premultiplied.
                over |= ((p >> 16) & 0xFF) > a || ((p >> 8) & 0xFF) > a || (p & 0xFF) > a;
            }
        }
        // Colour with alpha 0 throughout means the host left alpha unset, so the frame is made
        // opaque. A frame of zeros stays transparent. Otherwise colours are multiplied only if the
        // host did not declare them premultiplied and the scan found proof that they are not.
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
        // Removes only a background that this method set, so one belonging to the graphic itself
        // stays.
        graphic->SetSubBackgroundShader(nullptr, true);
        m_host_background = false;
    }
}

// Both results start as the current standard, so a caller sees no difference unless a host
// standard is found. False means none could be worked out.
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
    // Codes 25 and 26 are folded into 2 and 5, so that the comparison and the switch use one code
    // for each pair.
    const auto exact = [](const VIDEO_RASTER& r) {
        const int code = r.GetStandard();
        return code == 25 ? 2 : code == 26 ? 5 : code;
    };
    int standard = exact(raster);
    if (standard <= 0 && raster.aspect != aspect_4x3 && raster.aspect != aspect_16x9) {
        // Folding turns each ratio into a closeness of at most 1. Aspect 1.5 gives 1.125, folded
        // to 0.889, against 4:3 and 0.844 against 16:9, so 4:3 is taken. The later steps go on
        // with the replaced aspect.
        const auto folded = [](double v) { return v > 1.0 ? 1.0 / v : v; };
        const double to_4x3 = folded(raster.aspect * 0.75);
        const double to_16x9 = folded(raster.aspect * 0.5625);
        raster.aspect = to_16x9 > to_4x3 ? aspect_16x9 : aspect_4x3;
        standard = exact(raster);
    }
    if (standard <= 0) {
        // A size without a code of its own keeps the current standard if its shape is the same,
        // which avoids a needless switch.
        if (raster.SameShape(now))
            standard = *current;
        else
            standard = IdentifyVideoStandard(raster);
    }
    if (standard <= 0) {
        // The last resort goes by proportion against 720 / 572, about 1.259. A size of 720 by 480
        // gives 1.5 and takes 486 lines, while 720 by 576 gives 1.25 and takes 576.
        const bool ntsc = double(tv_width) / tv_height > 720.0 / 572.0;
        standard = exact(VIDEO_RASTER(720, ntsc ? 486 : 576, raster.aspect));
    }
    if (standard <= 0)
        return false;
    *host = standard;
    return true;
}

