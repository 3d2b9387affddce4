// The set-up of a plug-in request (the graphic edited for the host, ended by the File menu's
// host items) and the preview push to the host.
#include "automation/plugin_server.h"
#include "automation/plugin_server_private.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "editviews/style/style_doc.h"
#include "klang/remote_files.h"
#include "model/doc_links.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "platform/codepage.h"
#include "pixels/fbuf.h"
#include "render/shipped_pictures.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <sys/stat.h>

using namespace plugin_block;
using namespace plugin_server_detail;

namespace
{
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

// The reason the program may not save a graphic under a name a plug-in gave, on the
// operator's word (the host items): empty when it may. Hosts keep their titles beside their
// projects, so the name is not held to the data folders as a remote caller's own writes
// are; but it must name a graphic file, outside the settings folder and the program's own
// folders wherever the name leads, and be no symbolic link (the save replaces the file a
// link points to) and no file with another hard link.
QString host_file_reason(const QString& path)
{
    const QString extension = QStringLiteral(".") + QFileInfo(path).suffix();
    if (extension.compare(get_native_graphic_ext(), Qt::CaseInsensitive) != 0 &&
        extension.compare(get_graphic_filter_ext(), Qt::CaseInsensitive) != 0)
        return QStringLiteral("it is not a graphic file");
    struct stat found;
    if (::lstat(QFile::encodeName(path).constData(), &found) == 0) {
        if (S_ISLNK(found.st_mode))
            return QStringLiteral("it is a symbolic link");
        if (!S_ISREG(found.st_mode))
            return QStringLiteral("it is not a file");
        if (found.st_nlink > 1)
            return QStringLiteral("it has another hard link");
    }
    const QString target = resolved_path(path);
    if (path_in_settings_folders(target))
        return QStringLiteral("it is in the settings folder");
    for (const QString& own : {QCoreApplication::applicationDirPath(), shipped_picture_folder()})
        if (resolved_path_is_below(target, own))
            return QStringLiteral("it is in the program's folder");
    return QString();
}
} // namespace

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
            if (RefuseHostFile(m_host_file_name))
                return;
            // The document's save writes a temporary file and renames it over the old one.
            if (!graphic->DoSave(m_host_file_name, true) && !closing)
                return;
        }
    } else {
        if (as_new && !m_alt_name.isEmpty()) {
            if (RefuseHostFile(m_alt_name))
                return;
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

bool PLUGIN_SERVER::RefuseHostFile(const QString& path)
{
    const QString reason = host_file_reason(path);
    if (reason.isEmpty())
        return false;
    QString refusal;
    {
        // The plug-in gave the name: the refusal is noted in its name.
        const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{PeerName(), false});
        refusal = note_remote_refusal(QStringLiteral("A remote caller may not write '%1' (%2)").arg(path, reason));
    }
    // The host hears it as its error and the set-up ends; the operator, who asked for the
    // save, is shown why nothing was written. The graphic stays as the operator left it.
    ReportError(refusal, uint32_t(code_general), true);
    report_error(refusal);
    return true;
}

void PLUGIN_SERVER::ReturnWithoutUpdate(bool closing)
{
    if (!IsSetupPending())
        return;
    if (closing && m_target && m_target->IsModified())
        ResetGraphic(m_target);
    FinishSetup(status_cancelled);
}

void PLUGIN_SERVER::DocumentClosing(const DIVUD_DOC* document)
{
    if (!document || !IsSetupPending() || static_cast<const DIVUD_DOC*>(m_target) != document)
        return;
    ReportError(QStringLiteral("Kavo: the graphic's window was closed"), 0, true);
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

