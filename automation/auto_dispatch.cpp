// The automation document's main-thread handling of a message: the EMEM recalls and
// stores, PEGS macro recall, and the I.I.I. commands (message text, K, M, R, U, V, W).
#include "automation/auto_doc.h"

#include "automation/automation_input_thread.h"
#include "automation/automation_link.h"
#include "automation/emem_doc.h"
#include "devices/comm_channel.h"
#include "core/fstring.h"
#include "klang/remote_files.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/shape.h"
#include "platform/codepage.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace
{
// Turns a received automation message into work on graphics, message files and effects, and sends
// the peer its answer. Each handler takes the raw message, picks out its parts and calls the
// automation_ functions or the document's own helpers. The handlers share state that outlives a
// message: the current directory decides where names are read and written, the target buffer which
// graphic gets text, and the server buffer holds the last stored message for a later field update.
// An effect spans several messages: one prepares it, a later one starts it, and OnSequencePause
// and OnSequenceEnd report progress and release the input held meanwhile.
constexpr char16_t backslash = u'\\';
// Ends the text of a message that starts with code 1 or 3; the other text messages end at a
// backslash.
constexpr char16_t stx = 0x02;
// Besides adding a line break to the text, this code ends a directory name and a skipped remark
// inside a message.
constexpr char16_t new_line_code = 0xCE;

// Drops the folder and the last suffix only, so "/shows/a.b.aut" gives "a.b". HandleUpdate
// compares this with the message name to find the open graphics.
QString base_name_of(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

// Text for the layers of a graphic: by automation ID when it has automation layers, else
// the layer at the position.
void give_graphic_field(KGEN_DOC* graphic, int number, const QString& text)
{
    // A FIELD takes the text as its content, a SHAPE takes it as a picture path with backslashes
    // turned into slashes. Layers of other kinds are left as they are.
    const auto give = [&text](LAYER* layer) {
        if (auto* field = dynamic_cast<FIELD*>(layer))
            field->SetText(text, false, true, false);
        else if (auto* shape = dynamic_cast<SHAPE*>(layer))
            shape->SetPictureFile(QString(text).replace(backslash, u'/'));
    };
    // Automation IDs need not be unique: each layer that carries the number gets the text. Without
    // automation layers the number is a position counted from 1, and one outside the graphic is
    // ignored.
    if (graphic->HasAutomationLayers()) {
        for (LAYER* layer = graphic->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
            if (int(layer->AutomationId()) == number)
                give(layer);
    } else if (number >= 1 && number <= graphic->GetLayerCount()) {
        give(graphic->GetLayer(number));
    }
}

// "C:\dir\sub" (drive letter, colon, backslashes) as a folder of this machine through the
// drive map; the error code of the failure (errno) otherwise.
QString folder_of_drive_path(const QString& windows_path, int* error)
{
    // The error is written only on failure, so callers start it at 0 and tell failure by the empty
    // result.
    FSTRING path(windows_path);
    if (!path.ToPosixPath()) {
        *error = ENOENT;
        return {};
    }
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0) {
        *error = errno;
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ENOTDIR;
        return {};
    }
    // cleanPath strips a trailing slash except on the root, hence the test before adding one.
    // Callers append file names directly and rely on the slash being there.
    QString folder = QDir::cleanPath(path);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}
} // namespace

// Only 1 selects the first buffer; 0, 2 and 3 all lead to the second. The result can be null, and
// a pointer kept across a change of m_target_buffer or a swap has to be fetched again.
KGEN_DOC* AUTO_DOC::TargetGraphic() const
{
    return automation_target_graphic(m_target_buffer == 1 ? 1 : 2);
}

// The folder is the link's current directory, else the graphics folder, else the home folder. The
// name is not checked here: an empty one would give a file called just ".aut", so callers test it
// first.
QString AUTO_DOC::MessagePath(const QString& name) const
{
    QString folder = m_current_directory;
    if (folder.isEmpty())
        folder = GraphicsFolder();
    if (folder.isEmpty())
        folder = QDir::homePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + name + QStringLiteral(".aut");
}

// Looks for the name as given first and then, if it has no suffix, with each known extension in
// turn. The result is empty when nothing is found.
QString AUTO_DOC::LocateMessageFile(const QString& given, int kind) const
{
    if (given.trimmed().isEmpty())
        return {};
    const QString name = QString(given).replace(backslash, u'/');
    const auto exists = [](const QString& path) { return QFileInfo(path).isFile(); };
    // The order decides which of two files with the same name wins: the path itself (when
    // allowed), the current directory, the folder of the opened file, then the template folders.
    // An absolute path is never joined to those folders.
    const auto search = [&](const QString& candidate, int template_kind, bool itself) -> QString {
        if (itself && exists(candidate))
            return candidate;
        if (QDir::isAbsolutePath(candidate))
            return {};
        for (const QString& folder : {m_current_directory, m_opened_file_folder})
            if (!folder.isEmpty() && exists(folder + candidate))
                return folder + candidate;
        return LocateInTemplate(candidate, template_kind);
    };
    if (QString found = search(name, kind, true); !found.isEmpty())
        return found;
    // A name that already has a suffix is taken as complete. The suffix is whatever follows the
    // last dot, so "show.v2" counts as having one and no extension is tried.
    if (!QFileInfo(name).suffix().isEmpty())
        return {};
    // Earlier extensions win: with both "news.aut" and "news.seq" in the current directory, "news"
    // opens the first. An empty graphic extension is skipped, since it would only repeat the
    // search for the bare name.
    const QString graphic_extension = get_graphic_filter_ext();
    for (const QString& extension : {QStringLiteral(".aut"), QStringLiteral(".atx"), QStringLiteral(".seq"),
                                     graphic_extension, get_native_graphic_ext()}) {
        if (extension.isEmpty())
            continue;
        const int template_kind = extension == u".seq" ? int(kind_sequence) : int(kind_graphic);
        if (QString found = search(name + extension, template_kind, false); !found.isEmpty())
            return found;
    }
    return {};
}

// A file that cannot be opened into the target graphic is tried once more without one. A name that
// is not found is dropped silently, so a caller that must report it has to look it up itself.
void AUTO_DOC::OpenMessageFile(const QString& name, KGEN_DOC* target)
{
    const QString path = LocateMessageFile(name, kind_graphic);
    if (path.isEmpty())
        return;
    if (!automation_open_file(path, target) && target)
        automation_open_file(path, nullptr);
}

// ---- EMEM and PEGS ----

void AUTO_DOC::HandleEmem(const QString& message)
{
    // The message must not be empty, as its first character chooses the form: 0xC0 to 0xDF carries
    // a register recall, while L stores and R recalls by key number.
    const char16_t first = message[0].unicode();
    if (first >= 0xC0 && first <= 0xDF) {
        const int32_t number = emem_recall_register(message);
        if (number > 0 && emem_register_exists(number))
            automation_emem_recall(number);
        return;
    }
    if (first != u'L' && first != u'R')
        return;
    bool parsed = false;
    // The key number is three hexadecimal digits after seven characters, so "01A" there means 26.
    // A message too short to reach them yields an empty view, fails to parse and is ignored.
    const int number = QStringView(message).mid(7, 3).toInt(&parsed, 16);
    if (!parsed)
        return;
    if (first == u'L')
        automation_emem_store(number);
    else
        automation_emem_recall_key(number);
}

// A macro by this number takes precedence; only when none plays is the number used as a file name
// to open in the target graphic.
void AUTO_DOC::HandlePegs(const QString& message)
{
    const QString number = pegs_message_number(message);
    if (number.isEmpty()) {
        Log(QStringLiteral("Invalid Pegs command ignored!"));
        return;
    }
    if (PlayMacro(number))
        return;
    OpenMessageFile(number, TargetGraphic());
}

// ---- I.I.I.: message text (Y, Z, ^A, ^C) ----

void AUTO_DOC::HandleText(const QString& message)
{
    // The answer is collected while the text is read and sent at most once. A code that opens a
    // file sends it early, and errors met after that no longer change what the peer hears.
    QString reply = iii_reply::done;
    bool replied = false;
    const auto send_reply = [&] {
        if (!replied) {
            replied = true;
            Send(reply);
        }
    };
    if (ignore_y_during_effects && automation_effects_playing()) {
        send_reply();
        return;
    }
    const char16_t first = message[0].unicode();
    const bool control_form = first == 0x01 || first == 0x03;
    // The control form has one leading character before its text, the others a header whose length
    // is worked out from the message. Without an end mark the text runs to the end of the message.
    qsizetype at = control_form ? 1 : iii_header_length(message);
    qsizetype end = message.indexOf(QChar(control_form ? stx : backslash), at);
    if (end < 0)
        end = message.size();
    const bool wide = m_wide_input;
    KGEN_DOC* target = TargetGraphic();
    QString text;
    bool skip = false;
    char16_t previous_code = 0;
    for (qsizetype i = at; i < end; ++i) {
        const char16_t c = message[i].unicode();
        // On a two-byte link the private code points U+E0CA..U+E0FE carry the codes.
        char16_t code = 0;
        // U+E0CE becomes 0xCE, the same code as the single byte on a one-byte link, so one switch
        // serves both. U+E001 to U+E0C9 become 0xFFFF, which matches no case and is answered as
        // unrecognised.
        if (wide && c >= 0xE001 && c <= 0xE0FE)
            code = c >= 0xE0CA ? char16_t(c - 0xE000) : 0xFFFF;
        else if (!wide && c >= 0xCA && c <= 0xFE)
            code = c;
        // Everything in a remark is swallowed, including other codes, up to and including the
        // new-line code, which therefore adds no line break.
        if (skip) {
            if (code == new_line_code)
                skip = false;
            continue;
        }
        // Plain ASCII and the escape character go into the text before any code is considered; the
        // remaining control characters are dropped just below.
        if ((c >= 0x20 && c <= 0x7F) || c == 0x1B) {
            text += QChar(c);
            continue;
        }
        if (c < 0x20)
            continue;
        // These ten bytes stand for digits: 0xC3 gives '0' + 3, the character '3'.
        if (!wide && c >= 0xC0 && c <= 0xC9) {
            text += QChar(u'0' + (c - 0xC0));
            continue;
        }
        if (!code) {
            // The break leaves the whole character loop, so reading stops here; the text collected
            // so far is still given to the target and the answer still sent.
            if (ignore_non_ascii)
                break;
            // A byte of a one-byte link is Windows-1252 text.
            if (!wide) {
                const char byte = char(c);
                text += cp1252_to_unicode(&byte, 1);
            } else {
                text += QChar(c);
            }
            continue;
        }
        // Text gathers until a code uses or discards it. Codes that change the buffer or swap
        // preview and program must refresh target too, or the text that follows would go to the
        // former graphic.
        switch (code) {
        case 0xCA:
        case 0xCB:
        case 0xE9:
            text.clear();
            break;
        case 0xCD:
            if (target)
                target->ResetToNewGraphic();
            text.clear();
            break;
        case 0xCE:
            text += u'\n';
            break;
        case 0xD5: {
            // The character after this code selects the action: D changes directory, R starts a
            // remark, and a buffer code picks the target. Reading past the end gives 0, which
            // selects nothing.
            const char16_t next = i + 1 < end ? message[i + 1].unicode() : 0;
            if (next == u'D' || next == u'd') {
                qsizetype stop = i + 2;
                while (stop < end && message[stop].unicode() != new_line_code &&
                       message[stop].unicode() != 0xE0CE)
                    ++stop;
                int error = 0;
                QString folder;
                const QString spec = message.mid(i + 2, stop - i - 2);
                // The drive is written as a letter and a slash: "C/shows/news" becomes
                // "C:\shows\news" before it is mapped. Any other form leaves the folder empty with
                // error 0.
                if (spec.size() >= 2 && spec[1] == u'/') {
                    QString windows = spec.left(1) + u':' + backslash + spec.mid(2).remove(0, spec.mid(2).startsWith(backslash) ? 1 : 0);
                    windows.replace(u'/', backslash);
                    folder = folder_of_drive_path(windows, &error);
                }
                // The folder is remembered only if a remote peer may read it, because later names
                // are resolved against it. The check is made only once the folder is known to
                // exist.
                const QString refusal = folder.isEmpty() ? QString() : remote_read_refusal(folder);
                if (!refusal.isEmpty()) {
                    LogError(refusal);
                    if (!replied)
                        reply = iii_reply::bad_directory;
                } else if (!folder.isEmpty()) {
                    m_current_directory = folder;
                } else {
                    Log(QStringLiteral("Error <%1>: Can't change directory").arg(error));
                }
                // Leaves i on the terminator, and the loop's own step passes it, so the new-line
                // code that closes the directory name is not added to the text.
                i = stop;
            } else if (next == u'R' || next == u'r') {
                skip = true;
                ++i;
            } else if (next == 0xF7 || next == 0xE0F7) {
                const char16_t choice = i + 2 < end ? message[i + 2].unicode() : 0;
                int chosen = 0;
                if (choice == u'1' || choice == 0xC1)
                    chosen = 1;
                else if (choice == u'2' || choice == 0xC2)
                    chosen = 2;
                else if (choice == u'3' || choice == 0xC3)
                    chosen = 3;
                // With a digit given, both the buffer code and the digit are consumed. Without one
                // only the buffer code is, and the buffer toggles: 1 goes to 2, anything else to
                // 1.
                if (chosen) {
                    m_target_buffer = chosen;
                    i += 2;
                } else {
                    m_target_buffer = m_target_buffer == 1 ? 2 : 1;
                    ++i;
                }
                target = TargetGraphic();
                text.clear();
            }
            break;
        }
        case 0xDC:
            text += QChar(char16_t(0x05));
            break;
        case 0xF7:
            m_target_buffer = m_target_buffer == 1 ? 2 : 1;
            target = TargetGraphic();
            text.clear();
            break;
        case 0xF8:
            // The peer is answered before the file is opened, so its answer does not wait for the
            // load or depend on it. The text collected so far is the file name.
            send_reply();
            OpenMessageFile(text, target);
            text.clear();
            break;
        case 0xF9:
            automation_swap_preview_program();
            target = TargetGraphic();
            text.clear();
            break;
        case 0xFE:
            // Cancels an effect only when the last recorded code was 0xCD, the reset. Otherwise
            // the code just clears the text.
            if (previous_code == 0xCD) {
                automation_cancel_effect();
                m_effect_job_running = false;
                m_input_held.store(false);
            }
            text.clear();
            break;
        default:
            if (!replied)
                reply = iii_reply::unrecognised;
            break;
        }
        // The three clearing codes are not recorded, and plain characters never reach this point.
        // So 0xCD, 0xCA, 0xFE still counts as a reset followed by a cancel.
        if (code != 0xCA && code != 0xCB && code != 0xE9)
            previous_code = code;
    }
    // Empty text is not written, so a message that only carries codes leaves the graphic's field
    // text alone.
    if (!text.isEmpty() && target)
        target->SetFieldText(text);
    // The control form is acknowledged with a beep instead of the closing reply.
    if (control_form) {
        automation_beep();
        return;
    }
    send_reply();
}

// ---- I.I.I.: K, M, R ----

void AUTO_DOC::HandleCommandText(const QString& message)
{
    // An empty first field is the end marker: no command text was given.
    const std::optional<QString> text = iii_field(message, 0);
    if (!text || text->isEmpty()) {
        Send(iii_reply::malformed);
        return;
    }
    QString result;
    QString error;
    const bool ran = RunCommand(*text, &result, &error);
    if (ran && !result.isEmpty())
        Log(QStringLiteral("Result: ") + result);
    if (!ran)
        LogError(error);
    Send(ran ? QString(iii_reply::done) : QString(iii_reply::command_failed));
}

void AUTO_DOC::HandleDirectory(const QString& message)
{
    const qsizetype at = iii_header_length(message);
    // The text after the header must be a drive letter followed by a slash. The length is tested
    // first, so a message cut short is answered as malformed and not read past its end.
    if (at + 1 >= message.size() || message[at + 1] != u'/') {
        LogError(QStringLiteral("Drive not specified."));
        Send(iii_reply::malformed);
        return;
    }
    // The path is rebuilt in drive form: "C/shows/news\" gives "C:\shows\news". One backslash
    // right after the slash is passed over, as it would otherwise be taken for the end of the
    // path.
    QString windows = message.mid(at, 1) + u':' + backslash;
    qsizetype i = at + 2;
    if (i < message.size() && message[i] == backslash)
        ++i;
    for (; i < message.size() && message[i] != backslash && message[i].unicode() != new_line_code; ++i)
        windows += message[i] == u'/' ? QChar(backslash) : message[i];
    int error = 0;
    const QString folder = folder_of_drive_path(windows, &error);
    if (folder.isEmpty()) {
        Log(QStringLiteral("Error <%1>: Can't change directory").arg(error));
        Send(iii_reply::bad_directory);
        return;
    }
    // The folder decides where the link's names are read and written: only one the peer
    // may read.
    if (const QString refusal = remote_read_refusal(folder); !refusal.isEmpty()) {
        LogError(refusal);
        Send(iii_reply::bad_directory);
        return;
    }
    // Reached only when the folder exists and may be read; a failed request leaves the previous
    // directory in force.
    m_current_directory = folder;
    Send(iii_reply::done);
}

void AUTO_DOC::HandleResponse(const QString& message)
{
    // Only an answer to an outstanding query is used; any other is dropped without a reply.
    if (!m_query_pending)
        return;
    KGEN_DOC* graphic = QueryGraphic();
    // The graphic may have been closed or may have stopped waiting since the query was sent. The
    // query is then given up, so later answers are ignored as well.
    if (!graphic || !graphic->GetAutomationWait()) {
        Log(QStringLiteral("Document has been erased!"));
        m_query_pending = false;
        return;
    }
    if (m_query_copy.isEmpty()) {
        Log(QStringLiteral("Query has been erased!"));
        return;
    }
    // The query's layer numbers are its fields from the fourth on: "NN" and the text.
    QStringList numbers;
    for (int i = 3;; ++i) {
        const std::optional<QString> field = iii_field(m_query_copy, i - 1);
        if (!field || field->size() < 2)
            break;
        numbers << field->left(2);
    }
    // Answers pair with the query's layers by order, starting at field index 1 of the message. If
    // the message has fewer fields than were asked for, the remaining layers keep their text.
    for (int i = 0; i < numbers.size(); ++i) {
        const std::optional<QString> text = iii_field(message, i + 1);
        if (!text)
            break;
        bool ok = false;
        const int n = numbers[i].toInt(&ok);
        // Query numbers count from 0 and give_graphic_field from 1, so "03" addresses number 4.
        if (ok)
            give_graphic_field(graphic, n + 1, *text);
    }
    // The query's state is cleared before the graphic's wait is released.
    m_query_reply.clear();
    m_query_copy.clear();
    m_query_pending = false;
    graphic->SetAutomationWait(0);
}

// ---- I.I.I.: W and U ----

void AUTO_DOC::HandleStore(const QString& message, bool reply)
{
    // The message is kept even if saving it fails below, so HandleUpdate can still work on it
    // under its name. The reply flag silences only the success answer; failures are sent either
    // way.
    m_server_buffer = message;
    if (message.isEmpty()) {
        LogError(QStringLiteral("Server buffer is  empty"));
        return;
    }
    const QString name = iii_message_name(iii_field(message, 0).value_or(QString()));
    const QString path = name.isEmpty() ? QString() : MessagePath(name);
    if (path.isEmpty()) {
        LogError(QStringLiteral("Can't open file <%1>").arg(name));
        Send(iii_reply::file_not_found);
        return;
    }
    // The file layer would refuse the save too; asked first, the peer hears why.
    if (const QString refusal = remote_write_refusal(path); !refusal.isEmpty()) {
        LogError(refusal);
        Send(iii_reply::file_not_written);
        return;
    }
    // Written beside the old file and renamed into place: a failure keeps the old message.
    if (!StoreMessage(path, message, true)) {
        // The cause is judged after the failed save: an unwritable or missing folder is reported
        // as a file that cannot be opened, anything else as a write error.
        const bool folder_usable = QFileInfo(QFileInfo(path).absolutePath()).isWritable();
        if (!folder_usable) {
            LogError(QStringLiteral("Can't open file <%1>").arg(path));
            Send(iii_reply::file_not_found);
        } else {
            Log(QStringLiteral("Error writing file <%1>").arg(path));
            Send(iii_reply::file_not_written);
        }
        return;
    }
    automation_files_changed();
    if (reply)
        Send(iii_reply::done);
}

void AUTO_DOC::HandleUpdate(const QString& message)
{
    const std::optional<QString> name_field = iii_field(message, 0);
    const std::optional<QString> number_field = iii_field(message, 1);
    const std::optional<QString> text = iii_field(message, 2);
    if (!name_field || !number_field || !text) {
        if (!name_field)
            LogError(QStringLiteral("Server buffer is empty"));
        Send(iii_reply::malformed);
        return;
    }
    const QString name = iii_message_name(*name_field);
    bool numeric = false;
    const int n = number_field->trimmed().toInt(&numeric);
    if (name.isEmpty()) {
        LogError(QStringLiteral("Can't open file <%1>").arg(*name_field));
        Send(iii_reply::file_not_found);
        return;
    }
    if (!numeric) {
        Send(iii_reply::malformed);
        return;
    }
    QString stored;
    // The buffered message is used when it has the requested name, which saves reading the file.
    // Otherwise the buffer is stored under its own name first and then cleared, before the
    // requested message is read from disk.
    if (!m_server_buffer.isEmpty() &&
        iii_message_name(iii_field(m_server_buffer, 0).value_or(QString())) == name) {
        stored = m_server_buffer;
    } else {
        if (!m_server_buffer.isEmpty()) {
            HandleStore(m_server_buffer, false);
            m_server_buffer.clear();
        }
        const QString path = MessagePath(name);
        if (!QFileInfo(path).isFile()) {
            LogError(QStringLiteral("Can't open file <%1>").arg(path));
            Send(iii_reply::file_not_found);
            return;
        }
        // A separate document does the reading, so that loading the file does not replace this
        // document's own text and link state.
        AUTO_DOC reader;
        if (!reader.LoadFromFile(path, nullptr, 0) || reader.LoadedText().isEmpty()) {
            Log(QStringLiteral("Error reading file <%1>").arg(path));
            Send(iii_reply::file_not_found);
            return;
        }
        stored = reader.LoadedText();
    }
    // Graphics already open under the message's name are changed as well as the stored message.
    // Here the field number is used as it stands, without the +1 that HandleResponse adds.
    DOC_ITERATOR documents(kind_graphic, 0, channel_any, false);
    documents.Start();
    while (DIVUD_DOC* document = documents.Next())
        if (auto* graphic = dynamic_cast<KGEN_DOC*>(document);
            graphic && !graphic->GetPathName().isEmpty() && base_name_of(graphic->GetPathName()) == name)
            give_graphic_field(graphic, n, *text);
    const std::optional<QString> replaced = iii_replace_field(stored, n, *text);
    if (!replaced) {
        Log(QStringLiteral("Field  %1 must first be sent with W command!").arg(n));
        Send(iii_reply::no_such_field);
        return;
    }
    // Saves the changed message, makes it the new server buffer so that the next update of the
    // same name builds on it, and sends the peer its answer.
    HandleStore(*replaced, true);
}

// ---- I.I.I.: V (effects) ----

void AUTO_DOC::HandleEffect(const QString& message)
{
    const std::optional<QString> sub = iii_field(message, 0);
    m_effect_command = sub.value_or(QString());
    if (m_input_held.load()) {
        Send(iii_reply::input_held);
        return;
    }
    // This only acknowledges receipt. The outcome follows as a second message: an error line, or a
    // line starting with an asterisk when the command is complete.
    Send(iii_reply::done);
    const auto composite = [this](const QString& code) {
        return m_command_letter + backslash + m_effect_command + QStringLiteral("\\0000") + code +
               QStringLiteral("\\\\\r\n");
    };
    bool parsed = false;
    const int n = m_effect_command.toInt(&parsed);
    // While an effect job runs only command 6, which continues it, is let through; others would
    // overwrite the prepared effect still in use.
    if (m_effect_job_running && n != 6) {
        if (!dont_report_errors)
            Send(composite(QStringLiteral("5002")));
        return;
    }
    QString error;
    const auto field = [&message](int i) { return iii_field(message, i); };
    if (!parsed) {
        error = QStringLiteral("4192");
    } else if (n >= 0 && n <= 2) {
        const auto one = field(1);
        if (!one || !one->startsWith(u'1')) {
            error = QStringLiteral("4192");
        } else {
            const auto a = field(2), b = field(3), c = field(4), d = field(5), e = field(6);
            if (!a || !b || !c || !d || !e) {
                error = QStringLiteral("4191");
            } else {
                // A rate that is not a number converts to 0 and is refused along with a real 0.
                // The prepared values are set only after all checks, so a bad message keeps the
                // earlier preparation.
                const int rate = c->toInt();
                if (rate == 0) {
                    error = QStringLiteral("4192");
                } else {
                    m_effect_rate = rate;
                    m_effect_type = iii_effect_type(*a, *b, *e);
                    m_effect_slot = n;
                }
            }
        }
    } else if (n == 5) {
        const auto kind = field(1);
        const auto slot = field(2);
        // Command 5 names the slot counted from 1, while the prepared slot is the command number 0
        // to 2: after preparing with command 1, slot 2 is expected. Command 6 compares without the
        // offset.
        const bool slot_ok = slot && slot->toInt() == m_effect_slot + 1;
        if (kind == QStringLiteral("3")) {
            const auto name = field(3);
            if (!slot_ok)
                error = QStringLiteral("4192");
            // Looked up whole: the first 260 characters of a longer path name another file.
            else if (!name || LocateMessageFile(*name, kind_graphic).isEmpty())
                error = QStringLiteral("5000");
            else
                PerformPreparedEffect();
        } else if (kind == QStringLiteral("13")) {
            ResetTemplate();
            const auto name = field(3);
            const auto target = field(4);
            if (!slot_ok) {
                error = QStringLiteral("4192");
            } else if (!name || !target || (*target != u"0" && *target != u"1")) {
                error = QStringLiteral("4191");
            } else {
                // Rebuilds the request as a stored W message, with the name in both leading fields
                // and the remaining fields as content, so that ApplyTemplate can fill the graphic
                // from it.
                m_loaded_text = QStringLiteral("W\\") + *name + backslash + *name + backslash +
                                iii_fields_from(message, 5).toString();
                m_target_buffer = 0;
                KGEN_DOC* graphic = automation_target_graphic(*target == u"1" ? 1 : 2);
                // Target "1" fills the first buffer and plays nothing; target "0" fills the second
                // and then starts the prepared effect. Success returns without the completion line
                // sent at the end of this method.
                if (!ApplyTemplate(graphic))
                    error = QStringLiteral("5000");
                else if (*target == u"0")
                    PerformPreparedEffect();
                if (error.isEmpty())
                    return;
            }
        } else {
            error = QStringLiteral("4192");
        }
    } else if (n == 6) {
        const auto slot = field(1);
        if (!slot || slot->toInt() != m_effect_slot) {
            error = QStringLiteral("4192");
        } else if (m_effect_job_running) {
            // The trigger lets the waiting sequence go on, and input is held again until the next
            // pause or the end reports back.
            automation_set_trigger();
            m_input_held.store(true);
        } else {
            error = QStringLiteral("5002");
        }
    } else {
        error = QStringLiteral("4192");
    }
    if (!error.isEmpty()) {
        // Codes beginning with 5 can be silenced by the setting; those beginning with 4 are sent
        // regardless.
        const bool reportable = error.startsWith(u'5');
        if (!(reportable && dont_report_errors))
            Send(composite(error));
        return;
    }
    // A command that started or continued an effect holds the input, so its completion line is
    // left to OnSequencePause or OnSequenceEnd. Others, such as a preparation, are complete now.
    if (!m_input_held.load())
        Send(QStringLiteral("*") + m_command_letter + backslash + m_effect_command + QStringLiteral("\\\\\r\n"));
}

void AUTO_DOC::PerformPreparedEffect()
{
    if (!PerformEffect(m_effect_type, m_effect_rate))
        return;
    // Both flags are set only once the effect has started: one marks the job until its end, the
    // other makes further effect commands answer that input is held.
    m_effect_job_running = true;
    m_input_held.store(true);
}

// Reports the current command complete and lets input through again, but keeps the job marked as
// running, so that command 6 can continue it.
void AUTO_DOC::OnSequencePause()
{
    if (!m_effect_job_running && !m_input_held.load())
        return;
    Send(QStringLiteral("*") + m_command_letter + backslash + m_effect_command + QStringLiteral("\\\\\r\n"));
    m_input_held.store(false);
    ResumeInput();
}

void AUTO_DOC::OnSequenceEnd()
{
    if (!m_effect_job_running)
        return;
    Send(QStringLiteral("*") + m_command_letter + backslash +
         QStringLiteral("%1").arg(m_effect_slot, 2, 10, QLatin1Char('0')) + QStringLiteral("\\\\\r\n"));
    m_effect_job_running = false;
    // The hold is dropped before input is resumed, so that the next effect command is not refused
    // as arriving while input is held.
    m_input_held.store(false);
    ResumeInput();
}
