// The plug-in request server (automation/plugin_server.h): the server itself, its
// dispatcher, the acceptance of a request, its failures, and the small requests (share,
// abort, continue, macro). Execute, layer information and layer lists are in
// plugin_server_render.cpp, loading a request's graphic in plugin_server_graphic.cpp, the
// set-up and the preview push in plugin_server_setup.cpp.
#include "automation/plugin_server.h"
#include "automation/plugin_server_private.h"

#include "automation/remote_text.h"
#include "core/errors.h"
#include "editviews/style/style_doc.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/remote_caller.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/title_render_view.h"
#include "platform/codepage.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "shell/doc_manager.h"

#include <QTimer>
#include <chrono>
#include <memory>

using namespace plugin_block;
using namespace plugin_server_detail;

namespace plugin_server_detail
{
// Gives an empty text both for an empty one and for one without a terminator inside `room`. A
// caller that must tell them apart tests the terminator first, as Macro does.
QString plugin_block_text(const uint8_t* text, uint64_t room, bool wide)
{
    if (!text_terminated(text, room, wide))
        return {};
    if (!wide)
        return cp1252_to_unicode(reinterpret_cast<const char*>(text),
                                 qsizetype(strnlen(reinterpret_cast<const char*>(text), size_t(room))));
    QString result;
    // Reads 16-bit units low byte first: 41 00 is "A". An odd last byte of the room is left out,
    // as it cannot form a unit.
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
        // A reader stops at the first terminator, so what follows a NUL inside the text would be
        // lost anyway and is cut here.
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        bytes.truncate(qsizetype(std::min<uint64_t>(uint64_t(bytes.size()), room - 1)));
        return bytes;
    }
    // One unit is kept back for the terminator: a room of 9 bytes holds 4 units, so at most 3
    // units of text (6 bytes) come out. A room of 1 byte gives 0 instead of wrapping below zero.
    qsizetype units = qsizetype(std::min<uint64_t>(uint64_t(text.size()), room / 2 == 0 ? 0 : room / 2 - 1));
    // Lowering `units` to the position of the NUL also ends the loop.
    for (qsizetype i = 0; i < units; ++i)
        if (text.at(i).unicode() == 0)
            units = i;
    // Only a text that was cut loses a trailing high surrogate; one that ends in it by itself is
    // passed on whole.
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

// The effect document's clip stops before the program's graphics serve a request.
void stop_clip_playback()
{
    if (EFFECT_DOC* effects = get_effect_doc(false))
        effects->StopClipPlayback();
}
} // namespace plugin_server_detail

PLUGIN_SERVER_NAMES PLUGIN_SERVER_NAMES::for_user(uid_t user)
{
    return {posix_name(memory_name, user), posix_name(event_name, user), posix_name(initialized_event_name, user)};
}

PLUGIN_SERVER::PLUGIN_SERVER(PLUGIN_SERVER_HOOKS hooks, PLUGIN_SERVER_NAMES names)
    : m_hooks(std::move(hooks)), m_names(std::move(names))
{
    // An initialized event left by a run that crashed would tell plug-ins we are ready.
    std::string error;
    // A failure here is logged and the server still comes up.
    if (!m_initialized.Create(m_names.initialized_event, true, &error))
        Log(QStringLiteral("Plugin initialized event: %1").arg(QString::fromStdString(error)));
}

// The timer goes first, so no push can run into a closed block. The hidden graphic forgets its
// view before the view is destroyed, and the view, which was built on that graphic, goes before
// the graphic itself.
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

// Without a hook this is a steady clock, so a change of the system time does not stretch or
// shorten measured intervals. Its values are good for differences, not as a time of day.
int64_t PLUGIN_SERVER::Now() const
{
    if (m_hooks.clock_ms)
        return m_hooks.clock_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Looks at the private copy, not the block. Accept adds flag_wide_out to that copy when the
// plug-in wrote wide texts, so answers go back in the width of the request.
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
    // The event is set once and stays set when readiness is lost later. Accept relies on
    // m_initialized_set to tell a program still starting from one that is busy or closing.
    if (ready && !m_initialized_set) {
        m_initialized.Set();
        m_initialized_set = true;
    }
}

// A closing program is not ready, whatever SetReady last said.
bool PLUGIN_SERVER::IsReady() const
{
    return m_ready && !(m_hooks.closing && m_hooks.closing());
}

// An m_result of -1 stands for a request accepted but not yet answered; an answer turns it into 0
// for done or 1 for failed.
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

// A set bit forbids its type, and types without a case are allowed. With m_restrictions at
// 0x80000, type 16 is refused while 14 and 15 pass. Accept takes the bits anew from the flags of a
// request that passes its check.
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

// The render copy comes before the hidden graphic, and that before the target. With `create` a
// hidden graphic is made only when neither of the first two exists, and later calls return that
// same one until DropHiddenDocument. The server owns it through m_own_hidden; callers get a plain
// pointer that dies with it.
KGEN_DOC* PLUGIN_SERVER::GetDocument(bool create)
{
    if (m_render_copy)
        return m_render_copy.get();
    if (m_hidden)
        return m_hidden;
    if (create) {
        m_own_hidden = std::make_unique<KGEN_DOC>();
        // Template and kind are taken over before OnNewDocument runs, so the new graphic is set up
        // with them in place.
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
    // m_generated may point at the graphic about to be destroyed, so it is cleared while the
    // comparison is still possible.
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
    // The assignment below destroys the old view, so the graphic must let go of it first.
    m_own_hidden->SetRenderView(nullptr);
    m_hidden_view = std::make_unique<OFFSCREEN_TITLE_VIEW>(*m_own_hidden);
    m_own_hidden->SetRenderView(m_hidden_view.get());
}

void PLUGIN_SERVER::ResetGraphic(KGEN_DOC* graphic)
{
    if (!graphic)
        return;
    graphic->OnNewDocument();
    // The remembered text described what the graphic held before it was made new; kept, it would
    // pass for the text of a fresh graphic.
    if (graphic == m_generated)
        m_generating_text.clear();
    // The server's own graphic gets a fresh view after each reset, as it does when GetDocument
    // creates it.
    if (graphic == m_own_hidden.get())
        RenewHiddenView();
}

void PLUGIN_SERVER::ResetStyleTurn()
{
    STYLE_DOC* style = get_style_doc(create_never);
    const FONT* font = style ? style->PeekFont() : nullptr;
    // With nothing turned or skewed no command runs, so the operator's undo list gets no empty
    // step.
    if (!font || (font->rotate == 0.0 && font->skew == 0.0))
        return;
    // As the operator's own style command: one step, undone as one.
    try {
        execute_command_undoable(QStringLiteral("font_edit rotate=0. skew=0."));
    } catch (const DIVUD_EXCEPTION& failure) {
        // The failure stops here, so the request that asked for the reset goes on.
        Log(QStringLiteral("Ext request error: %1\n").arg(failure.Text()));
    }
}

// ---------------------------------------------------------------------------------------
// Requests

intptr_t PLUGIN_SERVER::HandleRequest(intptr_t code, intptr_t parameter)
{
    // All a request does is the plug-in's; the texts it runs name the peer as it is known
    // once the block is read.
    const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{PeerName(), false});
    // The caller mark lives until this function returns, so it covers whatever the chosen handler
    // runs. An unknown code returns 0 without opening the block.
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

// Ends a request on our side and wakes the plug-in if it asked for that. Handlers write their
// answer and status before they call it, because the plug-in may read the block as soon as the
// event is set. A second call finds the block closed and does nothing, so the event is not set
// twice for one request.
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
        // The event is opened by name for each wake-up; if it is gone, nobody is waiting and the
        // wake-up is skipped.
        if (event.Open(m_names.event, nullptr))
            event.Set();
    }
}

// Opens the block, checks it and takes a private copy for the handler. True means the block is
// open, m_result is -1 and the copies belong to this request. False means the failure has been
// logged or answered as far as possible and the block is closed, so a handler just returns 0.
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
    // Both widths are prepared before the lock is taken: the plug-in's choice is known only from
    // the block, and encoding inside would hold the lock longer.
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
        // The check comes before the copying because the steps below use sizes and offsets read
        // from the block. A request that fails it gets only the error text, code and status, plus
        // flag_wide_out if it wrote wide, so that it can read the text.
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
        // Clearing first keeps the end of a longer, earlier record from showing behind a shorter
        // one. At least the record's head is copied, even when its size field says less.
        std::memset(m_record.data(), 0, m_record.size());
        std::memcpy(m_record.data(), block + record_at, std::max<uint32_t>(record_size, record_head_size));
        // An offset of 0 means the request brings no text, and m_text_area stays empty.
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
        // The copy was made before these fields changed, so they are written there too; Wide and
        // the tests for pending requests read the copy.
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
        // Close and not CloseBlock: no answer was written, so the plug-in's event is left alone.
        m_block.Close();
        return false;
    }
    if (check != CHECK::ok) {
        Log(QStringLiteral("Ext request error: %1 (%2)\n").arg(bad_text, QString::fromLatin1(check_name(check))));
        // Recorded as a failed request, so nothing later takes it for one still pending.
        // CloseBlock then wakes the plug-in to read the error.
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
        // An execute is told "not ready" whenever the program is not; a set-up only before the
        // first readiness. A set-up that arrives while the program closes, for example, gets a
        // plain failure with an empty text and no flag.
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
    // Only set-up and macro insist on the exact version; other requests get past this point with a
    // different one.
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

// Answers the open request with a failure and clears up after it. The error goes into the block
// first, then CloseBlock wakes the plug-in, and only then is a pending set-up unwound. It returns
// 0 on each path, so handlers can end with "return ReportError(...)". Without an open block it
// still logs and clears up.
intptr_t PLUGIN_SERVER::ReportError(const QString& text, uint32_t code, bool minimise, bool cancelled)
{
    const bool setup = m_request == request_setup;
    if (IsSetupPending() && m_hooks.minimise_box)
        m_hooks.minimise_box(true);
    // An empty text is logged by its code alone. A no-fit for a numbered layer or a union box is
    // answered but kept out of the log.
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
            // A set-up also reports its outcome here: 2 when cancelled, 1 when it failed.
            if (setup)
                write_u32(block, sub_request_at, cancelled ? 2 : 1);
        });
        if (lock != LOCK::taken)
            Log(QStringLiteral("Plugin Dll request %1 failed\n").arg(m_request));
    }
    // Asked before m_result becomes 1, as Abort asks before it changes the request: only a set-up
    // that was still open is unwound.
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
    // Decided before the host's background comes off, so nothing that step does to the graphic can
    // sway the answer. A graphic the user has changed is kept.
    const bool reset = reset_unmodified && target && !target->IsModified();
    SetHostBackground(nullptr);
    if (reset)
        ResetGraphic(target);
    m_host_frame = nullptr;
    // With the target forgotten, a second unwind finds nothing to reset.
    m_target = nullptr;
}

intptr_t PLUGIN_SERVER::Share()
{
    if (!Accept(request_share))
        return 0;
    CompleteRaster();
    uint32_t first = 0;
    // Sub-request 1 is answered with 2 in the automation id field. Requests 2 to 4 get 0 there and
    // need no work, and 5 first brings the video standard in line with the host's. Other values
    // are refused.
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
        // The standard is switched only when the host's was matched and differs from the current
        // one, so a repeated request changes nothing.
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

// Works with or without an open block: without one there is nobody to write to, but a pending
// set-up is still unwound and a push ended.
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
    // The outcome matters to a set-up alone; an execute renders again whatever it is. With neither
    // pending the result is 0.
    if (IsSetupPending())
        return FinishSetup(int32_t(outcome));
    // An execute answers within its request: one whose block is still open renders again.
    if (IsExecutePending() && m_block.IsOpen())
        return ExecuteAnswer();
    return 0;
}


// ---------------------------------------------------------------------------------------
// Macro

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
    // Nothing to run counts as a failure, with neither text nor code.
    if (text.isEmpty())
        return ReportError(QString(), 0);
    // Tested before the preview is shown or another graphic activated, so a refused macro leaves
    // the operator's graphic in front.
    if (const QString refusal = remote_text_refusal(text, PeerName()); !refusal.isEmpty())
        return ReportError(refusal, 0);
    if (m_hooks.show_preview)
        m_hooks.show_preview(true);
    KGEN_DOC* remembered = nullptr;
    // The style the operator works with is kept while the macro works on another graphic.
    KPTR<FONT> kept_font;
    KPTR<LOOK> kept_look;
    int kept_detail = 0;
    STYLE_DOC* style = nullptr;
    // Zero runs the macro on whatever is active, and then neither graphic nor style is put back
    // afterwards.
    if (m_copy[target_graphic_at] != 0) {
        // Must be read before the target is activated, or the way back would be lost.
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
    // Comes before the error is reported, so a macro that failed also returns the operator to the
    // earlier graphic.
    if (remembered && m_hooks.activate_graphic)
        m_hooks.activate_graphic(remembered);
    // The macro may have closed the style document: it is looked for again.
    if (style && style == get_style_doc(create_never)) {
        // A font or look that was absent before the macro is not forced back to nothing; only one
        // that was kept is set again.
        if (kept_font)
            style->SetFont(kept_font.get());
        if (kept_look)
            style->SetLook(kept_look.get());
        style->SetDetailIndex(kept_detail);
    }
    if (!error.isEmpty())
        return ReportError(error, 0);
    const uint32_t text_size = read_u32(m_copy.data(), text_size_at);
    // The result has to fit the area that brought the macro, terminator included: with 5 bytes, a
    // narrow "12345" goes back as "1234".
    const QByteArray encoded = Encode(result, text_size);
    m_block.Locked(plugin_lock_wait_ms, [&](uint8_t* block) {
        // Offset and size come from the copy taken at acceptance, so the answer lands in the area
        // the request was accepted with. If either is 0 the result is dropped, flag_macro_text is
        // not added, and the request still ends as done.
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

