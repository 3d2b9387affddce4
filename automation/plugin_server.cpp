#include "automation/plugin_server.h"

#include "platform/codepage.h"

#include <QByteArray>

#include <cstring>

#include <unistd.h>

using namespace plugin_block;

namespace
{
// Both sides wait this long for the block's lock.
constexpr int64_t plugin_lock_wait_ms = 20000;
constexpr uint32_t plugin_effect_restriction_mask = 0x40C0000;   // no reveal, crawl, roll
constexpr int32_t plugin_block_version = 3;

QString plugin_block_text(const uint8_t* text, uint32_t room, bool wide)
{
    if (!text_terminated(text, room, wide))
        return {};
    if (!wide)
        return cp1252_to_unicode(reinterpret_cast<const char*>(text),
                                 qsizetype(strnlen(reinterpret_cast<const char*>(text), room)));
    QString result;
    for (uint32_t at = 0; at + 1 < room; at += 2) {
        const char16_t unit = char16_t(text[at] | text[at + 1] << 8);
        if (unit == 0)
            break;
        result.append(QChar(unit));
    }
    return result;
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
    m_block.Close();
}

void PLUGIN_SERVER::Log(const QString& line) const
{
    if (m_hooks.log)
        m_hooks.log(line);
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
    return IsSetupPending() && (read_u32(m_copy.data(), flags_at) & 0x100000) != 0;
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

intptr_t PLUGIN_SERVER::HandleRequest(intptr_t code, intptr_t)
{
    switch (code) {
    case request_share:
        return Share();
    case request_setup:
    case request_execute:
    case request_layerinfo:
    case request_macro:
    case request_layer_list:
        return NotAvailableYet(int32_t(code));
    case request_abort:
        return Abort();
    case request_continue:
        // Only a pending set-up or execute continues, and neither is served yet.
        return 0;
    default:
        return 0;
    }
}

void PLUGIN_SERVER::WriteText(uint32_t at, uint32_t room, const QString& text, bool wide)
{
    uint8_t* block = m_block.Data();
    std::memset(block + at, 0, room);
    if (wide) {
        // Cut to whole code units with the terminator in the last place, never half a pair.
        qsizetype units = std::min<qsizetype>(text.size(), qsizetype(room / 2 - 1));
        if (units > 0 && units < text.size() && text.at(units - 1).isHighSurrogate())
            --units;
        for (qsizetype i = 0; i < units; ++i) {
            const char16_t unit = text.at(i).unicode();
            block[at + 2 * i] = uint8_t(unit);
            block[at + 2 * i + 1] = uint8_t(unit >> 8);
        }
        return;
    }
    const QByteArray bytes = unicode_to_cp1252(text);
    std::memcpy(block + at, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), qsizetype(room - 1))));
}

void PLUGIN_SERVER::WriteFailure(const QString& text, uint32_t code, int32_t status)
{
    uint8_t* block = m_block.Data();
    WriteText(error_text_at, error_text_bytes, text, (read_u32(block, flags_at) & flag_wide_out) != 0);
    write_u32(block, error_code_at, code);
    write_u32(block, status_at, uint32_t(status));
}

void PLUGIN_SERVER::CloseBlock()
{
    if (!m_block.IsOpen())
        return;
    // The plug-in no longer changes the flags while it waits: read without the lock.
    const bool wake = (read_u32(m_block.Data(), flags_at) & flag_wake_event) != 0;
    m_block.Close();
    if (wake) {
        NAMED_EVENT event;
        if (event.Open(m_names.event, nullptr))
            event.Set();
    }
}

bool PLUGIN_SERVER::Accept(int32_t code)
{
    std::string error;
    if (!m_block.Open(m_names.memory, &error)) {
        Log(QStringLiteral("Ext request error: %1\n").arg(QString::fromStdString(error)));
        return false;
    }
    const LOCK lock = m_block.Lock(plugin_lock_wait_ms);
    if (lock != LOCK::taken) {
        // Lost for the plug-in (its own time-out applies); a holder that died is logged.
        if (lock == LOCK::owner_died)
            Log(QStringLiteral("Ext request error: the plug-in ended while writing request %1\n").arg(code));
        m_block.Close();
        return false;
    }
    uint8_t* block = m_block.Data();
    const bool wide = (read_u32(block, flags_at) & flag_wide_in) != 0;
    const CHECK check = check_request(block, m_block.Size(), code != request_share && code != request_macro);
    if (check != CHECK::ok) {
        const QString text = QString::fromStdString(bad_data_text(m_hooks.program_name.toStdString()));
        Log(QStringLiteral("Ext request error: %1 (%2)\n").arg(text, QString::fromLatin1(check_name(check))));
        if (wide)
            write_u32(block, flags_at, read_u32(block, flags_at) | flag_wide_out);
        WriteFailure(text, code_general, status_failed);
        m_block.Unlock();
        m_request = code;
        m_result = 1;
        CloseBlock();
        return false;
    }
    std::memcpy(m_copy.data(), block, block_size);
    uint32_t flags = read_u32(block, flags_at) | flag_seen;
    if (wide)
        flags |= flag_wide_out;
    write_u32(block, flags_at, flags);
    write_u32(block, request_at, uint32_t(code));
    write_u32(block, status_at, uint32_t(status_taken));
    write_u32(m_copy.data(), flags_at, flags);
    write_u32(m_copy.data(), request_at, uint32_t(code));
    write_u32(m_copy.data(), status_at, uint32_t(status_taken));
    m_block.Unlock();

    m_request = code;
    m_result = -1;
    m_restrictions = flags & plugin_effect_restriction_mask;
    m_host_name = plugin_block_text(m_copy.data() + host_name_at, host_name_bytes, wide);

    if (!IsReady()) {
        if (code == request_execute || (code == request_setup && !m_initialized_set)) {
            if (m_block.Lock(plugin_lock_wait_ms) == LOCK::taken) {
                write_u32(block, flags_at, read_u32(block, flags_at) | flag_not_ready);
                m_block.Unlock();
            }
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
                    code_general);
        return false;
    }
    return true;
}

intptr_t PLUGIN_SERVER::ReportError(const QString& text, uint32_t code, bool cancelled)
{
    if (text.isEmpty())
        Log(QStringLiteral("Ext request error: %1\n").arg(code));
    else if (!(code == code_no_fit && read_i32(m_copy.data(), layer_number_at) > 0))
        Log(QStringLiteral("Ext request error: %1\n").arg(text));
    if (m_request != request_setup && code != code_no_fit && m_hooks.beep)
        m_hooks.beep();
    if (m_block.IsOpen()) {
        if (m_block.Lock(plugin_lock_wait_ms) == LOCK::taken) {
            WriteFailure(text, code, cancelled ? status_cancelled : status_failed);
            if (m_request == request_setup)
                write_u32(m_block.Data(), sub_request_at, cancelled ? 2 : 1);
            m_block.Unlock();
        } else {
            Log(QStringLiteral("Plugin Dll request %1 failed\n").arg(m_request));
        }
    }
    m_result = 1;
    CloseBlock();
    return 0;
}

intptr_t PLUGIN_SERVER::Share()
{
    if (!Accept(request_share))
        return 0;
    uint32_t first = 0;
    switch (read_u32(m_copy.data(), sub_request_at)) {
    case 1:
        first = 2;
        break;
    case 2:
    case 3:
    case 4:
        break;
    case 5:
        // Switching the program to the host's standard comes with the channel's side.
        return ReportError(QStringLiteral("Kavo: matching the host's video standard is not available yet"),
                           code_general);
    default:
        return ReportError(QStringLiteral("Unrecognized share request"), 0);
    }
    if (m_block.Lock(plugin_lock_wait_ms) == LOCK::taken) {
        uint8_t* block = m_block.Data();
        write_u32(block, automation_id_at, first);
        write_u32(block, share_reply_at, 0);
        write_u32(block, status_at, uint32_t(status_done));
        m_block.Unlock();
    }
    m_result = 0;
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::Abort()
{
    if (m_block.IsOpen() && m_block.Lock(plugin_lock_wait_ms) == LOCK::taken) {
        write_u32(m_block.Data(), request_at, uint32_t(request_abort));
        WriteFailure(QStringLiteral("Kavo plugin request aborted"), read_u32(m_block.Data(), error_code_at),
                     status_failed);
        m_block.Unlock();
    }
    m_request = request_abort;
    m_result = 1;
    CloseBlock();
    return 1;
}

intptr_t PLUGIN_SERVER::NotAvailableYet(int32_t code)
{
    if (!Accept(code))
        return 0;
    return ReportError(QStringLiteral("Kavo: plug-in request %1 is not available yet").arg(code), code_general);
}
