/*
 * Runs the automation link and keeps the messages it exchanges as a document. Received text enters
 * through HandOn, which checks it and posts a notice; OnInputNotice then passes it through
 * Dispatch and HandleMessage to the handler for the current protocol, and replies leave through
 * Send, which queues them on the channel. Messages arriving meanwhile wait in m_queued, which
 * m_handover_lock guards together with m_in_flight, while both log buffers share m_log_lock.
 * Stored messages are backslash-separated text: ApplyTemplate splits one to find its graphic and
 * field texts, and MessageOfGraphic builds one from a graphic. The input thread is stopped before
 * its channel is closed and started only once the channel is set up.
 */
#include "automation/auto_doc.h"

#include "automation/automation_input_thread.h"
#include "automation/automation_link.h"
#include "automation/emem_doc.h"
#include "devices/comm_channel.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "klang/remote_files.h"
#include "core/remote_log.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "platform/codepage.h"
#include "shell/child_frame.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/status_line.h"
#include "automation/automation_registrations.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QtEndian>

IMPLEMENT_SERIAL_CLASS(AUTO_DOC, DIVUD_DOC, 1)

namespace
{
// Written ahead of the text in the format that is not .atx. Loading refuses a higher number, so
// raise it when the stored layout changes.
constexpr uint16_t schema = 1;
constexpr char16_t backslash = u'\\';
const QString no_data = QStringLiteral("Error in input file: AUTO_DOC has no data");

bool is_atx(const QString& path)
{
    return path.endsWith(QLatin1String(".atx"), Qt::CaseInsensitive);
}

QString base_name(const QString& path)
{
    // Backslashes become slashes first, because QFileInfo splits folders at a backslash on Windows
    // only. Just the last suffix is cut: "shows\news.v2.aut" gives "news.v2".
    return QFileInfo(QString(path).replace(backslash, u'/')).completeBaseName();
}

// The text of a field as a stored message holds it: its letters up to a last letter that
// ends a row, characters that are no text shown as blanks.
QString field_message_text(const FIELD* field)
{
    QString text = field->GetText();
    LETTER* last = const_cast<FIELD*>(field)->GetLastLetter(false);
    if (last && last->EndsRow() && !text.isEmpty())
        text.chop(1);
    return text;
}

// Gives null for a layer that is no field or whose usage is not replace, so callers test one
// pointer. A null layer also gives null, since the cast fails before StringUsage is read.
const FIELD* replace_field(const LAYER* layer)
{
    const auto* field = dynamic_cast<const FIELD*>(layer);
    return field && layer->StringUsage() == usage_replace ? field : nullptr;
}

// Compares either the base name with name or the full path with path, as by_base_name says; the
// other argument is ignored. Both comparisons are exact, including case, and the first match wins.
// Graphics without a path are skipped, so an empty path cannot match one.
KGEN_DOC* open_graphic_named(const QString& path, bool by_base_name, const QString& name)
{
    DOC_ITERATOR documents(kind_graphic, 0, channel_any, false);
    documents.Start();
    while (DIVUD_DOC* document = documents.Next()) {
        auto* graphic = dynamic_cast<KGEN_DOC*>(document);
        if (!graphic || graphic->GetPathName().isEmpty())
            continue;
        if (by_base_name ? base_name(graphic->GetPathName()) == name : graphic->GetPathName() == path)
            return graphic;
    }
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The document

AUTO_DOC::AUTO_DOC() : m_channel(std::make_unique<COMM_CHANNEL>()), m_notice_target(std::make_unique<QObject>())
{
    SetKind(kind_automation);
    ReadSettingsFlags();
}

AUTO_DOC::~AUTO_DOC()
{
    // The thread was given a pointer to this document, so it has to end before the channel and the
    // other members go.
    StopInputThread();
    m_channel->Close();
}

void AUTO_DOC::ReadSettingsFlags()
{
    SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    // A flag is on only when its value is exactly "1"; a missing key, a missing value or any other
    // text leaves it off.
    const auto flag = [&key](const char* name) {
        const std::optional<QString> text = key.IsOpen() ? key.GetText(QString::fromLatin1(name)) : std::nullopt;
        return text && *text == u"1";
    };
    ignore_non_ascii = flag("automation_ignore_ascian");
    dont_report_errors = flag("automation_dont_report_kavo_errors");
    ignore_y_during_effects = flag("automation_ignore_Y_during_effects");
    // Milliseconds, 1 to 10 minutes; anything else leaves the channel's own limit.
    const std::optional<QString> timeout =
        key.IsOpen() ? key.GetText(QStringLiteral("automation_write_timeout")) : std::nullopt;
    bool number = false;
    const qint64 milliseconds = timeout ? timeout->trimmed().toLongLong(&number) : 0;
    // Zero stands for no usable setting, and Connect then takes the channel's default. "2500"
    // gives 2500, while "0", "600001" and "abc" all give 0.
    write_timeout_ms = number && milliseconds >= 1 && milliseconds <= 600000 ? milliseconds : 0;
}

void AUTO_DOC::Serialize(ARCHIVE& archive)
{
    // A path set by StoreMessageTo wins, because that message goes to a file other than the one
    // this document is saved to. The extension of the chosen path alone decides the format, for
    // storing and loading alike.
    const QString path = m_format_path.isEmpty() ? GetSavingPath() : m_format_path;
    if (is_atx(path)) {
        if (archive.IsStoring()) {
            // These two bytes are the UTF-16 little-endian byte order mark, which loading looks
            // for below. Each code unit follows with its low byte first, so "A" is stored as 41
            // 00. An empty text still writes the mark, whereas the other format refuses it.
            QByteArray bytes("\xFF\xFE", 2);
            for (QChar c : m_text_to_save) {
                const char16_t unit = qToLittleEndian(c.unicode());
                bytes.append(reinterpret_cast<const char*>(&unit), 2);
            }
            archive.WriteBytes(bytes.constData(), bytes.size());
            return;
        }
        const int64_t length = archive.BytesLeft();
        if (length <= 0)
            throw DIVUD_EXCEPTION(no_data, DIVUD_EXCEPTION::already_reported);
        // Checked before the buffer is made, since its size comes straight from the length of the
        // file.
        if (length > max_file_bytes)
            throw DIVUD_EXCEPTION(QStringLiteral("The automation file is too long"), DIVUD_EXCEPTION::already_reported);
        QByteArray bytes(qsizetype(length), Qt::Uninitialized);
        archive.ReadBytes(bytes.data(), length);
        // With the mark, bytes are paired low first: 41 00 becomes "A". Each byte goes through
        // uint8_t because a signed char such as 0xE9 would extend its sign and spoil the upper
        // half of the code unit.
        if (bytes.startsWith("\xFF\xFE")) {
            m_loaded_text.clear();
            // A last odd byte is no code unit and is dropped.
            for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
                m_loaded_text.append(QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
        } else {
            // Without the mark the file is taken as one byte per character in code page 1252.
            m_loaded_text = cp1252_to_unicode(bytes);
        }
        return;
    }
    // Tested before the base class writes, so a refused message puts nothing into the archive.
    if (archive.IsStoring() && m_text_to_save.isEmpty())
        throw DIVUD_EXCEPTION(no_data, DIVUD_EXCEPTION::already_reported);
    DIVUD_DOC::Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteU16(schema);
        archive.WriteString(m_text_to_save);
        return;
    }
    // Read in the order of writing: base class part, number, text. A number lower than the current
    // one is accepted and read the same way.
    const uint16_t stored = archive.ReadU16();
    if (stored > schema)
        throw DIVUD_EXCEPTION(QStringLiteral("The automation file was written by a newer program"),
                              DIVUD_EXCEPTION::already_reported);
    m_loaded_text = archive.ReadString();
}

void AUTO_DOC::WritePictures(BYTE_FILE& file)
{
    // A stored message is the text alone: nothing follows it.
    if (!is_atx(GetSavingPath()))
        DIVUD_DOC::WritePictures(file);
}

bool AUTO_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* read = dynamic_cast<AUTO_DOC*>(&loaded);
    if (!read)
        return false;
    // An .atx file holds text alone, as Serialize returns there before reaching the base class, so
    // it has no header fields to take over.
    if (!is_atx(loaded.GetPathName()))
        TakeHeaderFields(loaded);
    m_loaded_text = read->m_loaded_text;
    return true;
}

// The result tells only whether the file was loaded. A template that cannot be found or opened
// still gives 1, because the result of ApplyTemplate is not passed on.
int AUTO_DOC::OpenFile(const QString& path, uint32_t flags)
{
    if (!LoadFromFile(path, nullptr, flags))
        return 0;
    m_opened_file_folder = QFileInfo(path).absolutePath() + u'/';
    ApplyTemplate(nullptr);
    return 1;
}

int AUTO_DOC::StoreMessage(const QString& path, const QString& text, bool quiet)
{
    const QString kept = m_text_to_save;
    // Serialize takes its text from this member, so the message is lent to it for the length of
    // the save and the earlier value is put back afterwards.
    m_text_to_save = text;
    const int stored = SaveNativeToFile(path, quiet);
    m_text_to_save = kept;
    return stored;
}

// Writes a message into a file the caller already holds, without going through the saving path. An
// exception caught while writing becomes false, and the members changed here are restored after
// the catch, so success and failure leave the document in the same state.
bool AUTO_DOC::StoreMessageTo(BYTE_FILE& file, const QString& path, const QString& text)
{
    const QString kept = std::exchange(m_text_to_save, text);
    m_format_path = path;
    bool stored = true;
    try {
        ARCHIVE archive(&file, ARCHIVE::store, this);
        Serialize(archive);
    } catch (const std::exception&) {
        stored = false;
    }
    // The message is a pass of its own: nothing it wrote stays held.
    SharedObjects().RemoveAll();
    ReferencedObjects().RemoveAll();
    m_format_path.clear();
    m_text_to_save = kept;
    return stored;
}

// ---------------------------------------------------------------------------------------
// Templates and fields

void AUTO_DOC::ResetTemplate()
{
    // The loaded text goes together with the fields cut from it, so ApplyTemplate and
    // TakeFieldText find nothing left of the old message.
    m_template_name.clear();
    m_loaded_text.clear();
    m_text_to_save.clear();
    m_message_fields.clear();
    m_remaining_fields = 0;
}

// Opens the graphic named in the loaded message and cuts out its field texts. For
// "W\news\title\Hello\World\\" and a line end, the message name is "news", the template "title"
// and the fields "Hello", "World" and one empty text from the doubled backslash, so
// m_remaining_fields is 3. Returns 1 only when a graphic was opened.
int AUTO_DOC::ApplyTemplate(KGEN_DOC* target)
{
    if (m_loaded_text.isEmpty()) {
        Log(QStringLiteral("AUT file has no data!"));
        return 0;
    }
    const QStringList parts = m_loaded_text.split(backslash);
    int at = 0;
    if (parts[0].isEmpty() || (parts[0][0] != u'W' && parts[0][0] != u'w'))
        return 0;
    // An upper-case message has its name at index 1. A lower-case one carries an extra part first,
    // so in "w\05\news\title" the name is at index 2.
    at = parts[0][0] == u'w' ? 2 : 1;   // the machine ID of a lower-case message
    // QStringList::value gives an empty string past the end, so a message cut short yields empty
    // names instead of reading outside the list.
    const QString message_name = parts.value(at++);
    QString template_name = parts.value(at++).trimmed();
    m_message_fields.clear();
    m_remaining_fields = 0;
    for (; at < parts.size(); ++at) {
        const QString& field = parts[at];
        // A part that begins with a line end closes the message; whatever follows it is no field.
        if (field.startsWith(u'\r') || field.startsWith(u'\n'))
            break;
        m_message_fields << field;
        ++m_remaining_fields;
    }
    const QString extension = get_graphic_filter_ext();
    // A name without the graphic extension loses its folder and last suffix before the extension
    // is added: "shows/title.old" becomes "title" plus the extension. A name that already ends in
    // it is kept whole.
    if (!extension.isEmpty() && !template_name.endsWith(extension, Qt::CaseInsensitive))
        template_name = QFileInfo(template_name).completeBaseName() + extension;
    m_template_name = template_name;
    status_message_text(QStringLiteral("template file: %1").arg(template_name));

    const PREFERENCE* preferences = current_preferences();
    // Without preferences nobody is prompted, and a missing template shows up only in the status
    // line and its log.
    const bool prompt = preferences && preferences->prompt_if_file_components_not_found;
    const QString found = LocateMessageFile(template_name, kind_graphic);
    DIVUD_DOC* graphic = nullptr;
    if (found.isEmpty()) {
        const QString text = QStringLiteral("Template file '%1' not found").arg(template_name);
        if (prompt)
            report_error_text(text);
        else {
            status_message_text(text);
            log_status_message();
        }
    } else {
        graphic = automation_open_file(found, target);
    }
    // A file not found, a failed open and a document that is no graphic all end as null here, and
    // the whole message is dropped with them.
    auto* title = dynamic_cast<KGEN_DOC*>(graphic);
    if (!title) {
        m_remaining_fields = 0;
        ResetTemplate();
        return 0;
    }
    title->CursorHome();
    // Must come before SetPathText, which replaces the name the graphic shows. MessageOfGraphic
    // later reads this alternate path to name the template instead of the message.
    title->SetAltPathName(title->GetPathName());
    // A message that came from a file lends its own path to the graphic, which then counts as
    // unmodified. One without a path uses the name carried inside the message.
    if (!GetPathName().isEmpty()) {
        title->SetPathText(GetPathName());
        title->SetModified(false);
    } else {
        title->SetPathText(message_name.trimmed() + extension);
    }
    return 1;
}

// Layer numbers count from 1. In "W\news\title\Hello\World" layer 2 reads index 3 + 2 - 1 = 4,
// "World"; a lower-case message starts one index later. Each successful request uses up one of
// m_remaining_fields whatever the layer number, and once they are gone the answer is empty.
QString AUTO_DOC::TakeFieldText(int layer_number)
{
    if (m_remaining_fields <= 0 || layer_number < 1)
        return {};
    const QStringList parts = m_loaded_text.split(backslash);
    const int first = (!parts.isEmpty() && parts[0].startsWith(u'w')) ? 4 : 3;
    const QString text = parts.value(first + layer_number - 1);
    --m_remaining_fields;
    SetModified(true);
    return text;
}

QString AUTO_DOC::GetFieldForLayer(const LAYER* layer)
{
    if (m_message_fields.isEmpty() || !layer)
        return {};
    SetModified(true);
    // Automation IDs count from 1 and the list from 0. ID 0 asks for index -1, which value()
    // answers with an empty string, as it does an ID beyond the last field. Unlike TakeFieldText,
    // this uses nothing up.
    return m_message_fields.value(int(layer->AutomationId()) - 1);
}

QString AUTO_DOC::MessageOfGraphic(KGEN_DOC* graphic, const QString& path)
{
    // For a path ending in "0100.aut", a template "title" and one field "Hello", the result is
    // "W\0100\title\Hello\\" and a line end.
    QString message = QStringLiteral("W\\") + base_name(path) + backslash;
    const QString own = graphic->GetAltPathName().isEmpty() ? graphic->GetPathName() : graphic->GetAltPathName();
    message += base_name(own) + backslash;
    // Without automation IDs the position of a field is its place among the replace fields in
    // layer order, and other layers take no place.
    if (!graphic->HasAutomationLayers()) {
        for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
            if (const FIELD* field = replace_field(layer))
                message += field_message_text(field) + backslash;
    } else {
        std::vector<LAYER*> layers;
        for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
            if (layer->AutomationId() != 0)
                layers.push_back(layer);
        // The sort is stable so that layers sharing an ID keep their layer order in the message.
        std::stable_sort(layers.begin(), layers.end(),
                         [](const LAYER* a, const LAYER* b) { return a->AutomationId() < b->AutomationId(); });
        uint32_t previous = 0;
        for (LAYER* layer : layers) {
            // Each unused ID gets a blank entry, so an entry's position equals its ID. With IDs 1
            // and 4, two blanks go between them and the last text lands fourth, where
            // GetFieldForLayer looks for it.
            for (uint32_t missing = previous + 1; missing < layer->AutomationId(); ++missing)
                message += QStringLiteral(" \\");
            previous = layer->AutomationId();
            const FIELD* field = replace_field(layer);
            // A layer that has an ID but is no replace field still writes a blank, or the entries
            // after it would move up.
            message += (field ? field_message_text(field) : QStringLiteral(" ")) + backslash;
        }
    }
    return message + QStringLiteral("\\\r\n");
}

int AUTO_DOC::SaveGraphicAsMessage(KGEN_DOC* graphic, const QString& path)
{
    if (!graphic)
        return 0;
    return StoreMessage(path, MessageOfGraphic(graphic, path), false);
}

// ---------------------------------------------------------------------------------------
// Queries

KGEN_DOC* AUTO_DOC::QueryGraphic() const
{
    // The graphic is looked up by path on each call and no pointer is kept, so one closed in the
    // meantime gives null.
    return m_query_document_path.isEmpty() ? nullptr : open_graphic_named(m_query_document_path, false, {});
}

// Collects one query over several calls: the first writes the heading, and each call adds the
// number and text of one layer. Nothing leaves until SendQuery, and layers offered while a query
// awaits its answer are ignored.
void AUTO_DOC::QueryLayer(KGEN_DOC* graphic, LAYER* layer)
{
    if (m_query_pending || !graphic || !layer)
        return;
    if (!m_channel->IsOpen()) {
        Log(QStringLiteral("Must initialize automation interface"));
        return;
    }
    if (!m_channel->IsConnected()) {
        Log(QStringLiteral("No automation system connected"));
        return;
    }
    if (graphic->GetPathName().isEmpty()) {
        Log(QStringLiteral("File name must be provided"));
        return;
    }
    m_query_document_path = graphic->GetPathName();
    if (m_query_reply.isEmpty()) {
        const QString path = graphic->GetPathName();
        const QString name = base_name(path);
        const bool stored = path.endsWith(QLatin1String(".aut"), Qt::CaseInsensitive) || is_atx(path);
        m_query_reply = QStringLiteral("X\\1\\") + (stored ? iii_query_name(name) : QStringLiteral("****")) +
                        backslash + name + backslash;
    }
    int number = 0;
    if (graphic->HasAutomationLayers()) {
        const int usage = layer->StringUsage();
        // A layer that cannot be asked for discards everything collected so far, not just its own
        // entry.
        if ((usage != usage_query && usage != usage_replace) || layer->AutomationId() == 0) {
            m_query_reply.clear();
            return;
        }
        number = int(layer->AutomationId()) - 1;
    } else {
        number = layer->GetLayerNumber() - 1;
    }
    // The number counts from zero and has at least two digits: ID 5 is sent as "04", ID 124 as
    // "123".
    m_query_reply += QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
    if (const auto* field = dynamic_cast<const FIELD*>(layer))
        m_query_reply += field->GetText();
    m_query_reply += backslash;
    // CheckQueryTimeout and CloseLink set this back to 0, finding the graphic through
    // m_query_document_path.
    graphic->SetAutomationWait(1);
}

void AUTO_DOC::SendQuery()
{
    if (!m_channel->IsConnected() || m_query_pending || m_query_reply.isEmpty())
        return;
    QString query = m_query_reply;
    // Emptied so that the next QueryLayer starts a new heading.
    m_query_reply.clear();
    iii_append_check_sum(&query);
    // Copied after the check sum is added, so the copy equals what is sent.
    m_query_copy = query;
    m_query_pending = true;
    Send(query);
    m_query_tick = tick_count_ms();
}

void AUTO_DOC::CheckQueryTimeout(int64_t now)
{
    // OnIdleWork makes this check, so a timeout is noticed at the first idle call after the limit,
    // not at the limit itself.
    if (!m_query_pending || now - m_query_tick < query_timeout_ms)
        return;
    m_query_reply.clear();
    m_query_copy.clear();
    m_query_pending = false;
    Log(QStringLiteral("Timeout waiting for Query Response."));
    if (KGEN_DOC* graphic = QueryGraphic())
        graphic->SetAutomationWait(0);
}

// ---------------------------------------------------------------------------------------
// The link

bool AUTO_DOC::IsLinkOpen() const
{
    return m_channel->IsOpen();
}

// Says that the link is switched on and open, not that a peer is there; IsLinkConnected answers
// that. Missing settings count as switched off.
bool AUTO_DOC::IsLinkEnabled() const
{
    const SETTINGS* settings = GetSettings();
    return m_enabled && Protocol() != automation_none && settings && settings->automation_enabled != 0 &&
           m_channel->IsOpen();
}

bool AUTO_DOC::IsLinkConnected() const
{
    return m_channel->IsConnected();
}

bool AUTO_DOC::IsLinkBroken() const
{
    return m_channel->IsBroken();
}

void AUTO_DOC::StopInputThread()
{
    // Done before the lock is taken: if the lock were held here, a thread waiting for it could
    // never finish.
    m_input_thread.reset();
    // Messages queued behind one in flight go with the thread that read them.
    std::lock_guard lock(m_handover_lock);
    m_queued.clear();
    // Left set, this would make QueueBehind store the first message of the next thread behind one
    // that will never finish.
    m_in_flight = false;
    m_queue_parked = false;
}

void AUTO_DOC::Connect(const QString& port)
{
    m_enabled = true;
    if (const SETTINGS* settings = GetSettings())
        m_wide_input = settings->automation_unicode != 0;
    m_query_reply.clear();
    m_query_copy.clear();
    ResetTemplate();
    if (m_channel->IsConnected()) {
        Log(QStringLiteral("Already connected through ") + m_channel->PortName());
        return;
    }
    // A channel that is open but has no peer is torn down and opened afresh, thread first.
    StopInputThread();
    m_channel->Close();
    if (!m_channel->OpenServer(port, QStringLiteral("Automation Interface"), COMM_CHANNEL::read_write, false,
                               ring_size)) {
        LogError(QStringLiteral("Couldn't open ") + port);
        Log(m_channel->GetInputErrorText());
        m_channel->Close();
        return;
    }
    m_channel->SetHoldWhenFull(true);
    m_channel->SetWriteTimeout(write_timeout_ms > 0 ? write_timeout_ms : COMM_CHANNEL::write_timeout_ms);
    // A serial peer that stops reading keeps its answers until it reads again.
    m_channel->SetStallNotice([this] { Log(m_channel->GetOutputErrorText()); });
    // The notice is only posted, so ResumeInput runs on the thread of the notice target and not
    // inside the channel's writer.
    m_channel->SetCaughtUpNotice([this] { PostNotice(3, QString()); });
    m_channel->SetRefusalNotice([this](int64_t process, const QString& why) {
        LogRefusal(QStringLiteral("A client (process %1) was refused: %2").arg(process).arg(why), why, process);
    });
    // Started last, so the thread finds the channel open with its limits and notices already set.
    m_input_thread = std::make_unique<AUTOMATION_INPUT_THREAD>(this);
    Log(QStringLiteral("Server created through ") + m_channel->PortName());
}

void AUTO_DOC::CloseLink()
{
    if (!m_channel->IsOpen())
        return;
    m_enabled = false;
    StopInputThread();
    m_channel->Close();
    m_query_pending = false;
    if (KGEN_DOC* graphic = QueryGraphic())
        graphic->SetAutomationWait(0);
    m_effect_job_running = false;
    // A hold left over from this link would park the queue of the next one at its first waiting
    // message.
    m_input_held.store(false);
    Log(QStringLiteral("Automation closed."));
}

bool AUTO_DOC::SetEnabled(bool on)
{
    if (!on) {
        CloseLink();
        // Set here as well because CloseLink returns early, without touching the flag, when the
        // channel is not open. Switching on only sets the flag; the channel is opened by Connect.
        m_enabled = false;
    } else {
        m_enabled = true;
    }
    return m_enabled;
}

void AUTO_DOC::SetType(int protocol)
{
    m_protocol.store(protocol);
    if (protocol == automation_emem)
        automation_show_emem_window();
}

void AUTO_DOC::Relisten()
{
    StopInputThread();
    m_channel->Relisten();
    // The peer that was asked is gone, so its answer is no longer awaited and new queries may be
    // collected.
    m_query_pending = false;
    m_input_thread = std::make_unique<AUTOMATION_INPUT_THREAD>(this);
}

int AUTO_DOC::OnIdleWork()
{
    // Clears up after a channel that closed by itself while its input thread object still exists.
    if (m_enabled && !m_channel->IsOpen() && m_input_thread) {
        StopInputThread();
        m_channel->Close();
    }
    if (m_channel->IsConnected() && m_query_pending)
        CheckQueryTimeout(tick_count_ms());
    return 0;
}

// ---------------------------------------------------------------------------------------
// Replies and the log

bool AUTO_DOC::Send(const QString& reply)
{
    if (reply.isEmpty())
        return false;
    if (dont_report_errors && is_iii_reportable_error(reply))
        return false;
    // The channel's writer thread writes the reply after those before it: whatever the peer
    // does, the thread that answers never waits on it. How it went is logged when the bytes
    // have left, or could not.
    const QString caller = CallerName();
    // True means queued, not delivered. The callback runs after Send has returned, so it holds its
    // own copies of the reply and of the caller's name, taken while that caller was still the
    // peer.
    const bool queued = m_channel->QueueText(reply, [this, reply, caller](COMM_CHANNEL::WRITE_OUTCOME outcome) {
        if (outcome != COMM_CHANNEL::write_sent && outcome != COMM_CHANNEL::write_not_tried)
            Log(m_channel->GetOutputErrorText());
        Log(automation_sent_text(reply, outcome == COMM_CHANNEL::write_sent));
        // A client that let a reply wait past the limit does not read its answers: it was let
        // go, and the pipe listens for the next, which starts unblocked.
        if (outcome == COMM_CHANNEL::write_dropped) {
            LogError(QStringLiteral("client not reading its answers: dropped"));
            remote_log(QStringLiteral("Dropped %1: client not reading its answers").arg(caller));
        }
    });
    if (!queued)
        Log(automation_sent_text(reply, false));
    return queued;
}

void AUTO_DOC::Log(const QString& line)
{
    QString text = line;
    if (!text.endsWith(QLatin1String("\r\n")))
        text += QLatin1String("\r\n");
    {
        std::lock_guard lock(m_log_lock);
        // Two buffers take each line: this one is emptied by TakePendingLog, the other keeps the
        // running log. Past log_limit the older half is cut off by character count, so the first
        // line left may be incomplete.
        m_pending_log += text;
        if (m_pending_log.size() > log_limit)
            m_pending_log = m_pending_log.mid(m_pending_log.size() / 2);
        if (m_log.size() > log_limit)
            m_log = m_log.mid(m_log.size() / 2);
        m_log += text;
    }
    // Called after the lock is released, so it cannot hold up other threads that log or deadlock
    // by reading the log. The two characters cut off are the line end ensured above.
    automation_unseen_log(text.chopped(2));
}

void AUTO_DOC::LogRefusal(const QString& text, const QString& reason, int64_t process)
{
    LogError(text);
    remote_log(QStringLiteral("Refused %1: %2").arg(CallerName(process), reason));
}

QString AUTO_DOC::CallerName(int64_t process) const
{
    QString where = m_channel->PortName();
    if (m_channel->PortKind() == COMM_CHANNEL::named_pipe) {
        // Zero or less means the process was not given, and the channel is asked for its current
        // peer. Only a named pipe adds a process, as in "the automation link (name, process
        // 1234)".
        if (process <= 0)
            process = m_channel->PeerProcess();
        if (process > 0)
            where += QStringLiteral(", process %1").arg(process);
    }
    return QStringLiteral("the automation link (%1)").arg(where);
}

QString AUTO_DOC::TakePendingLog()
{
    std::lock_guard lock(m_log_lock);
    // Reading and emptying happen under one lock, so each pending line is handed out once and none
    // is lost between the two.
    return std::exchange(m_pending_log, QString());
}

QString AUTO_DOC::LogText() const
{
    std::lock_guard lock(m_log_lock);
    return m_log;
}

void automation_log(AUTO_DOC* document, const QString& text)
{
    if (document)
        document->Log(text);
}

AUTO_DOC* get_automation_doc(int mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind_automation) : nullptr;
    if (!doc_template)
        return nullptr;
    // An open document is returned whatever the mode is; the mode matters only when one has to be
    // made.
    if (DIVUD_DOC* open = doc_template->GetCurrentDocument())
        return dynamic_cast<AUTO_DOC*>(open);
    if (mode == create_never)
        return nullptr;
    // The template makes no document of this kind on request (there is at most one, and
    // it owns the link): the automation document is made here, with its window.
    auto* made = new AUTO_DOC;
    doc_template->AddDocument(made);
    if (!made->OnNewDocument() || !create_document_frame(made, mode != create_hidden)) {
        // Removed from the template before it is deleted, or the template would keep a pointer to
        // freed memory.
        doc_template->RemoveDocument(made);
        delete made;
        return nullptr;
    }
    if (mode == create_hidden)
        for (CHILD_FRAME* frame : frames_of_document(made))
            frame->ShowFrame(false);
    made->UpdateTitle();
    if (mode == create_visible)
        manager->SetActiveDocument(made, true);
    return made;
}

// ---------------------------------------------------------------------------------------
// Input

void AUTO_DOC::PostNotice(int code, const QString& message)
{
    // The queued call runs on the thread that m_notice_target belongs to, in the order of posting.
    // Qt discards calls still waiting when that object is destroyed, so none reaches a document
    // that is gone.
    QMetaObject::invokeMethod(
        m_notice_target.get(), [this, code, message] { OnInputNotice(code, message); }, Qt::QueuedConnection);
}

// Returns true when the message was posted for dispatch, and false when it was settled here by a
// reply or a trigger.
bool AUTO_DOC::HandOn(const QString& received)
{
    const int protocol = Protocol();
    Log(automation_received_text(protocol, received));
    QString message = received;
    // The check gets a pointer to the message and may change it, so the code below goes by the
    // checked copy and not by the received text.
    const AUTOMATION_CHECK check = check_automation_message(protocol, &message, MachineId(), m_last_check_result);
    m_last_check_result = check.result;
    if (!check.log.isEmpty())
        Log(check.log);
    if (check.result == 0) {
        Send(check.reply);
        return false;
    }
    // An empty message gives 0, which matches none of the ranges below.
    const char16_t first = message.isEmpty() ? 0 : message[0].unicode();
    if (protocol == automation_emem) {
        if (first >= 0xE0 && first <= 0xFF) {
            const int number = LearnEmemItem();
            Send(emem_learn_reply(first, number));
            return false;
        }
        // A recall is answered at once in both cases, but only one whose register exists goes on
        // to be dispatched.
        if (first >= 0xC0 && first <= 0xDF) {
            const int32_t number = emem_recall_register(message);
            const bool found = number > 0 && emem_register_exists(number);
            Send(QString(QChar(found ? emem_recall_found : emem_recall_refused)));
            if (!found)
                return false;
        } else if (first == u'T') {
            automation_set_trigger();
            return false;
        }
    } else if (protocol == automation_pegs && first == pegs_trigger) {
        automation_set_trigger();
        return false;
    }
    {
        // Set before the notice is posted. In the other order, dispatch could finish and clear the
        // flag first, and setting it afterwards would leave it on with nothing in flight.
        std::lock_guard lock(m_handover_lock);
        m_in_flight = true;
    }
    PostNotice(0, message);
    return true;
}

bool AUTO_DOC::QueueBehind(const QString& message)
{
    // The test and the push share the lock under which HandleQueued finds the queue empty and
    // clears the flag, so a message cannot slip in just after that last look. False means the
    // message was not kept.
    std::lock_guard lock(m_handover_lock);
    if (!m_in_flight)
        return false;
    m_queued.push_back(message);
    return true;
}

void AUTO_DOC::OnInputNotice(int code, const QString& message)
{
    switch (code) {
    case 0:
        Dispatch(message);
        break;
    case 1:
        Log(QStringLiteral("Connection established."));
        remote_log(QStringLiteral("Connection established: ") + CallerName());
        break;
    case 3:
        // The channel's writer has caught up with the replies.
        ResumeInput();
        break;
    case 2:
        Log(QStringLiteral("Connection terminated."));
        remote_log(QStringLiteral("Connection terminated: ") + CallerName());
        // Only a pipe server that is still open waits for the next client; other links stay as
        // they are.
        if (m_channel->IsOpen() && m_channel->IsServer() && m_channel->PortKind() == COMM_CHANNEL::named_pipe)
            Relisten();
        break;
    default:
        break;
    }
}

void AUTO_DOC::Dispatch(const QString& message)
{
    HandleMessage(message);
    HandleQueued();
}

// Works through the waiting messages until none is left or the queue is parked. The lock covers
// only the choice of the next message, so more can be queued while one is being handled.
void AUTO_DOC::HandleQueued()
{
    for (;;) {
        QString next;
        {
            std::lock_guard lock(m_handover_lock);
            // What a dropped client sent and was not answered yet goes with it: it would
            // never see the answers, and one that sends again would have it run twice.
            if (m_channel->IsClientDropped())
                m_queued.clear();
            if (m_queued.empty()) {
                m_in_flight = false;
                break;
            }
            // Held input, or replies the peer is not taking, park the queue: what the peer
            // sent waits here, and the thread is free for everything else meanwhile.
            if (m_input_held.load() || m_channel->IsWriteBacklogged()) {
                // Returns with m_in_flight still set, so later messages keep queueing in order,
                // and without FinishMessage, since the work is not finished. ResumeInput takes it
                // up again.
                m_queue_parked = true;
                return;
            }
            next = std::move(m_queued.front());
            m_queued.pop_front();
        }
        Log(automation_received_text(Protocol(), next));
        HandleMessage(next);
    }
    if (m_input_thread)
        m_input_thread->FinishMessage();
}

void AUTO_DOC::ResumeInput()
{
    // The flag is cleared before the queue runs, because HandleQueued may park it again. With
    // nothing parked, the input thread is woken instead.
    if (std::exchange(m_queue_parked, false))
        HandleQueued();
    else if (m_input_thread)
        m_input_thread->Wake();
}

void AUTO_DOC::HandleMessage(const QString& message)
{
    // Everything a message of the link does is the peer's: files, folders and settings
    // are judged as a remote caller's.
    const REMOTE_CALLER_SCOPE caller(REMOTE_MARK{CallerName(), false});
    m_command_letter = message.left(1);
    m_dispatching = true;
    // A handler that fails past its own checks fails this message only: the link answers
    // it as a failed command and goes on with the next.
    try {
        HandleProtocolMessage(message);
    } catch (const std::exception& failure) {
        // The program's own exceptions carry their text as a QString; the text of others is read
        // in the local 8-bit encoding.
        const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(&failure);
        const QString what = divud ? divud->Text() : QString::fromLocal8Bit(failure.what());
        LogError(QStringLiteral("The message failed: %1").arg(what.isEmpty() ? QStringLiteral("no reason given") : what));
        // Only this protocol gets a failure reply; under the others the failure is just logged.
        if (Protocol() == automation_iii)
            Send(iii_reply::command_failed);
    } catch (...) {
        LogError(QStringLiteral("The message failed"));
        if (Protocol() == automation_iii)
            Send(iii_reply::command_failed);
    }
    // Reached after success and after either handler, so a failed message does not leave the
    // document marked as dispatching.
    m_dispatching = false;
}

void AUTO_DOC::HandleProtocolMessage(const QString& message)
{
    if (message.isEmpty())
        return;
    switch (Protocol()) {
    case automation_emem:
        HandleEmem(message);
        break;
    case automation_pegs:
        HandlePegs(message);
        break;
    case automation_iii:
        // Upper and lower case choose the same handler; toUpper leaves the two control codes
        // unchanged. Other letters are dropped without a reply.
        switch (QChar(message[0]).toUpper().unicode()) {
        case 0x01:
        case 0x03:
        case u'Y':
        case u'Z': HandleText(message); break;
        case u'K': HandleCommandText(message); break;
        case u'M': HandleDirectory(message); break;
        case u'R': HandleResponse(message); break;
        case u'U': HandleUpdate(message); break;
        case u'V': HandleEffect(message); break;
        case u'W': HandleStore(message, true); break;
        default: break;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// What the link asks of the rest of the program: the program's own answers.

bool AUTO_DOC::RunCommand(const QString& text, QString* result, QString* error)
{
    return run_automation_command(text, result, error);
}

bool AUTO_DOC::PerformEffect(int type, int rate)
{
    return automation_play_effect(type, rate);
}

QString AUTO_DOC::LocateInTemplate(const QString& name, int kind) const
{
    return automation_locate_in_template(name, kind);
}

QString AUTO_DOC::GraphicsFolder() const
{
    return automation_graphics_folder();
}

// HandOn puts the number returned here into its learn reply.
int AUTO_DOC::LearnEmemItem()
{
    return emem_learn_current();
}

bool AUTO_DOC::PlayMacro(const QString& name)
{
    return automation_play_macro(name);
}

void register_auto_doc_classes()
{
    register_class_AUTO_DOC();
}
