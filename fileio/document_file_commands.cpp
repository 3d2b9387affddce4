#include "fileio/document_file_commands.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/notification.h"
#include "fileio/fileio_registrations.h"
#include "klang/preference.h"
#include "klang/remote_files.h"
#include "klang/settings_registry.h"
#include "shell/file_preferences.h"
#include "fileio/file_queries.h"
#include "fileio/file_road.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "platform/wait_cursor.h"
#include "klang/recorder.h"
#include "klang/remote_caller.h"
#include "klang/wait_commands.h"
#include "platform/codepage.h"
#include "shell/checkpoint_items.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/program_hold.h"
#include "shell/status_line.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The graphic channel's notice that a graphic was cleared.
constexpr uint16_t notice_graphic_cleared = 9278;

SHELL_HOOKS g_shell_hooks;

// An erase is told to the E-MEM list as an empty path with the erase's item kind.
void tell_emem_erased(int item_kind)
{
    const FILE_ROAD_HOOKS& hooks = file_road_hooks();
    if (hooks.emem_file_used)
        hooks.emem_file_used(QString(), item_kind);
}

void post_graphic_cleared(DIVUD_DOC* document)
{
    graphic_notifier().Notify(nullptr, notice_graphic_cleared, uintptr_t(document->GetKind()), intptr_t(document),
                              NOTIFY_CHANNEL::mode_post, nullptr);
}

// The document kind a clear choice works on; the graphic choices take the `doc` selector
// (-1: the graphic kind).
int clear_target(int32_t type, int32_t document)
{
    switch (type) {
    case clear_graphic:
    case clear_layers:
    case clear_background:
        return document == -1 ? kind_graphic : document;
    case clear_macro: return kind_macro;
    case clear_shader_presets: return kind_shader;
    case clear_style_presets: return kind_presets;
    case clear_style: return kind_style;
    case clear_curve: return kind_curve;
    case clear_sequence: return kind_sequence;
    case clear_motion: return kind_motion;
    default: return select_last_active;
    }
}

// The save-modified question of clearing, when the preferences ask for it; false when the
// operator cancelled.
bool may_clear(DIVUD_DOC* document)
{
    return !file_preference("prompt_if_clearing") || document->SaveModified();
}

// A relative name of a file command: against the folder the program works in (the process's
// own folder is never changed, so this is the folder it started in).
QString absolute_name(const QString& name, const QString& folder = QString())
{
    QString path = file_system_path(name);
    if (path.isEmpty())
        path = name;
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    const QString base = folder.isEmpty() ? get_working_directory() : file_system_path(folder);
    return QDir::cleanPath(QDir(base.isEmpty() ? get_working_directory() : base).absoluteFilePath(path));
}

QString errno_text(int error)
{
    FSTRING text;
    text.SetLastErrorText(error);
    return text;
}

// The folder of readtext and writetext: the directory, else the macro folder.
QString text_file_path(const QString& name, const QString& directory)
{
    QString folder = directory;
    if (folder.isEmpty())
        if (const PREFERENCE* preferences = GetPreferences())
            folder = preferences->macro_dir;
    return absolute_name(name, folder);
}

// The file writetext writes: a name given with a directory stays inside it (compared as
// the system reaches the paths, links resolved); without one it is taken against the
// macro folder.
QString text_file_target(const QString& name, const QString& directory)
{
    if (directory.isEmpty())
        return text_file_path(name, directory);
    QString folder = file_system_path(directory);
    QString file = file_system_path(name);
    return path_inside_folder(file.isEmpty() ? name : file, folder.isEmpty() ? directory : folder);
}

QByteArray encode_text(const QString& text, bool unicode)
{
    if (!unicode)
        return unicode_to_cp1252(text);
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

const QByteArray unicode_mark("\xFF\xFE", 2);

// The refusal of a text 8-bit text cannot hold, naming its first such character and the
// line of the text it stands in; empty when every character has its byte.
QString unwritable_in_8_bits(const QString& text, const QString& path)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n')
            ++line;
        if (cp1252_from_char(c) >= 0)
            continue;
        // A character beyond the first 65,536 stands as a pair of surrogates.
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(c, text[i + 1].unicode()) : char32_t(c);
        return QStringLiteral("Could not write '%1': the character '%2' (U+%3) in line %4 of the text has no "
                              "8-bit form (a new file takes it with unicode=1).")
            .arg(path, text.mid(i, pair ? 2 : 1), QString::number(uint32_t(code), 16).toUpper().rightJustified(4, u'0'))
            .arg(line);
    }
    return QString();
}

// A remote caller learns as its error why a text file could not be read or written (the
// operator's macros keep the answer of nothing read, 0 written).
void refuse_remote_text_file(const char* verb, const QString& path, const QString& reason)
{
    if (reason.isEmpty() || !remote_caller_running())
        return;
    const QString why = reason == not_a_file_text(path) ? QStringLiteral("it is not a file") : reason;
    refuse_remote_caller(QStringLiteral("Could not %1 '%2' (%3)").arg(QLatin1String(verb), path, why));
}

bool start_detached(const QString& program, const QStringList& arguments, const QString& directory, int* error)
{
    if (g_shell_hooks.start)
        return g_shell_hooks.start(program, arguments, directory, error);
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    if (process.startDetached())
        return true;
    *error = ::access(QFile::encodeName(program).constData(), X_OK) == 0 ? ENOEXEC : errno;
    return false;
}

// The shell call's codes for what could not be started.
int shell_code_of_errno(int error)
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM: return 8;
    case ENOEXEC: return 11;
    default: return -1;
    }
}

// What shell runs for a name: a program itself, else the desktop's opener. Returns the
// shell code of a failure, or 0 with program and arguments set.
int shell_command_for(int32_t operation, const QString& file, const QStringList& parameters, QString& program,
                      QStringList& arguments)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        // A bare program name is looked for along the PATH, as the shell call does.
        if (!file.contains(u'/') && (operation == shell_open || operation == shell_play)) {
            const QString found = QStandardPaths::findExecutable(QFileInfo(file).fileName());
            if (!found.isEmpty()) {
                program = found;
                arguments = parameters;
                return 0;
            }
        }
        return QFileInfo(info.absolutePath()).isDir() ? 2 : 3;
    }
    QString opener;
    switch (operation) {
    case shell_print:
    case shell_printto:
        opener = QStandardPaths::findExecutable(QStringLiteral("lp"));
        if (opener.isEmpty())
            return 31;
        program = opener;
        if (operation == shell_printto && !parameters.isEmpty())
            arguments << QStringLiteral("-d") << parameters.first();
        arguments << file;
        return 0;
    case shell_explore:
        if (!info.isDir())
            return 3;
        break;
    default:
        if (info.isFile() && info.isExecutable()) {
            program = info.absoluteFilePath();
            arguments = parameters;
            return 0;
        }
        break;
    }
    opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return 31;
    program = opener;
    arguments << info.absoluteFilePath();
    return 0;
}

// ---- glue ----

using glue::after_list;
using glue::switch_arg;
using glue::text_arg;

void glue_clear(KVAL* cells, int)
{
    cmd_clear(k_int(cells[0]), k_int(cells[1]));
}

void glue_file_append(KVAL* cells, int)
{
    k_set_int(cmd_file_append(k_text(cells[0]), k_int(cells[1])), cells[0]);
}

void glue_render(KVAL* cells, int)
{
    cmd_render(k_int(cells[0]));
}

void glue_file_delete(KVAL* cells, int)
{
    k_set_int(cmd_file_delete(k_text(cells[0]), switch_arg(cells[1]), switch_arg(cells[2])), cells[0]);
}

void glue_mkdir(KVAL* cells, int)
{
    k_set_int(cmd_mkdir(k_text(cells[0]), switch_arg(cells[1])), cells[0]);
}

void glue_cd(KVAL* cells, int)
{
    cmd_cd(k_text(cells[0]), k_int(cells[1]));
}

void glue_shell(KVAL* cells, int list_count)
{
    QStringList parameters;
    for (int i = 0; i < list_count; ++i)
        parameters << k_text(cells[4 + i]);
    k_set_int(cmd_shell(k_int(cells[0]), k_text(cells[1]), text_arg(cells[2]), switch_arg(cells[3]), parameters),
              cells[0]);
}

void glue_readtext(KVAL* cells, int)
{
    k_set_string(cmd_readtext(k_text(cells[0]), text_arg(cells[1])), cells[0]);
}

void glue_writetext(KVAL* cells, int list_count)
{
    QStringList list;
    for (int i = 0; i < list_count; ++i)
        list << k_text(cells[1 + i]);
    const int rest = after_list(1, list_count);
    k_set_int(cmd_writetext(k_text(cells[0]), list, switch_arg(cells[rest]), k_int(cells[rest + 1]),
                            switch_arg(cells[rest + 2]), switch_arg(cells[rest + 3]), text_arg(cells[rest + 4])),
              cells[0]);
}

const COMMAND_HANDLER handlers[] = {
    COMMAND_HANDLER_ROW(u"clear", glue_clear, cmd_clear),
    COMMAND_HANDLER_ROW(u"file_append", glue_file_append, cmd_file_append),
    COMMAND_HANDLER_ROW(u"render", glue_render, cmd_render),
    COMMAND_HANDLER_ROW(u"file_delete", glue_file_delete, cmd_file_delete),
    COMMAND_HANDLER_ROW(u"mkdir", glue_mkdir, cmd_mkdir),
    COMMAND_HANDLER_ROW(u"cd", glue_cd, cmd_cd),
    COMMAND_HANDLER_ROW(u"shell", glue_shell, cmd_shell),
    COMMAND_HANDLER_ROW(u"readtext", glue_readtext, cmd_readtext),
    COMMAND_HANDLER_ROW(u"writetext", glue_writetext, cmd_writetext),
    {nullptr, nullptr, nullptr},
};
} // namespace

SHELL_HOOKS& shell_hooks()
{
    return g_shell_hooks;
}

// ---- clear ----

namespace
{
std::vector<DOCUMENT_CLEARING>& clearings()
{
    static std::vector<DOCUMENT_CLEARING> added;
    return added;
}

// The routines of the graphic kind, when the document is a graphic.
const DOCUMENT_CLEARING* graphic_clearing(DIVUD_DOC& document)
{
    for (const DOCUMENT_CLEARING& clearing : clearings())
        if (clearing.is_graphic && clearing.is_graphic(document))
            return &clearing;
    return nullptr;
}

bool cleared_by(DIVUD_DOC& document, std::function<bool(DIVUD_DOC&)> DOCUMENT_CLEARING::*routine)
{
    for (const DOCUMENT_CLEARING& clearing : clearings())
        if (clearing.*routine && (clearing.*routine)(document))
            return true;
    return false;
}
} // namespace

void add_document_clearing(const DOCUMENT_CLEARING& clearing)
{
    clearings().push_back(clearing);
}

void cmd_clear(int32_t type, int32_t document_selector)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return;
    const int target = clear_target(type, document_selector);
    DIVUD_DOC* document = manager->GetDocument(target, create_visible);
    // The program graphic a run holds is cleared by nothing but the run.
    if (!document || refuse_program_change(document))
        return;

    if (type == clear_layers) {
        const DOCUMENT_CLEARING* graphic = graphic_clearing(*document);
        if (!graphic || !may_clear(document))
            return;
        WAIT_CURSOR waiting;
        if (graphic->clear_layers)
            graphic->clear_layers(*document);
        tell_emem_erased(FILE_ROAD_HOOKS::erased_layers);
        post_graphic_cleared(document);
        return;
    }
    if (type == clear_background) {
        const DOCUMENT_CLEARING* graphic = graphic_clearing(*document);
        if (!graphic)
            return;
        WAIT_CURSOR waiting;
        if (graphic->clear_background)
            graphic->clear_background(*document);
        tell_emem_erased(FILE_ROAD_HOOKS::erased_background);
        return;
    }

    record_saved_doc_checkpoint(document);
    // A curve or a motion list starts again empty without a question.
    if (!cleared_by(*document, &DOCUMENT_CLEARING::clear_unasked)) {
        if (document->GetKind() == kind_motion) {
            if (!document->OnNewDocument())
                return;
            document->SetModified(false);
            document->SetPathText(QString());
        } else {
            if (!may_clear(document))
                return;
            if (!cleared_by(*document, &DOCUMENT_CLEARING::clear_asked))
                document->OnNewDocument();
        }
    }
    if (target == kind_graphic || target == select_program) {
        tell_emem_erased(FILE_ROAD_HOOKS::erased_all);
        post_graphic_cleared(document);
    }
}

// ---- file_append and render ----

int32_t cmd_file_append(const QString& name, int32_t type)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return 0;
    // The display kinds make their documents first, falling through in this order.
    switch (type) {
    case select_program:
        manager->GetDocument(select_program, create_visible);
        [[fallthrough]];
    case select_preview:
        manager->GetDocument(select_preview, create_visible);
        [[fallthrough]];
    case select_render:
        manager->GetDocument(select_render, create_visible);
        break;
    default:
        break;
    }
    DIVUD_DOC* document = manager->GetDocument(select_last_active, create_never);
    if (!document)
        return 0;
    record_saved_doc_checkpoint(document);
    return document->AppendFile(name);
}

void cmd_render(int32_t type)
{
    wait_for_render(type);
}

// ---- files and folders ----

int32_t cmd_file_delete(const QString& name, bool quiet, bool confirm)
{
    const QString path = absolute_name(name);
    check_remote_write(path);
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        if (!quiet)
            report_error(errno_text(error));
        return 0;
    }
    if (confirm) {
        const int answer = presenter().MessageBox(QStringLiteral("Delete %1 ?").arg(name),
                                                  MB_BUTTONS_YESNOCANCEL, MB_ICON_QUESTION);
        if (answer != MB_ANSWER_YES)
            return 0;
    }
    if (DOC_MANAGER* manager = get_doc_manager()) {
        const int kind = manager->KindFromFileName(path);
        if (kind == kind_automation) {
            if (DOC_TEMPLATE* automation = manager->GetTemplate(kind_automation))
                automation->RefreshFileList();
        } else if (kind > 0) {
            if (const auto& changed = divud_doc_hooks().files_of_kind_changed)
                changed(kind);
        }
    }
    const bool folder = S_ISDIR(status.st_mode);
    if (int error = 0; !(folder ? remove_folder(path, &error) : remove_file(path, &error))) {
        if (!quiet)
            report_error(errno_text(error));
        return 0;
    }
    if (!folder)
        status_message_text(name + QStringLiteral("deleted"));
    return 1;
}

int32_t cmd_mkdir(const QString& name, bool quiet)
{
    const QString path = absolute_name(name);
    check_remote_write(path);
    int error = 0;
    if (make_folder(path, &error))
        return 1;
    if (!quiet)
        report_error(errno_text(error));
    return 0;
}

void cmd_cd(const QString& name, int32_t type)
{
    // The folder of a kind is a preference: where its documents, and the command text that
    // comes with them, are trusted from.
    check_remote_folder_change(QStringLiteral("cd"));
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(type == -1 ? select_last_active : type) : nullptr;
    if (doc_template)
        doc_template->WatchFolder(name);
}

// ---- shell ----

QString shell_error_text(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Operating system out of resources");
    case 2: return QStringLiteral("The specified file was not found");
    case 3: return QStringLiteral("The specified path was not found");
    case 5: return QStringLiteral("The operating system denied access to the file");
    case 8: return QStringLiteral("Not enough memory to complete the operation");
    case 11: return QStringLiteral("The .exe file is invalid");
    case 26: return QStringLiteral("A sharing violation occurred");
    case 27: return QStringLiteral("The file name association is incomplete or invalid");
    case 28: return QStringLiteral("The DDE transaction timed out");
    case 29: return QStringLiteral("The DDE transaction failed");
    case 30: return QStringLiteral("Other DDE transactions already in progress");
    case 31: return QStringLiteral("There is no application associated with the file extension");
    case 32: return QStringLiteral("The specified DLL was not found");
    default: return QStringLiteral("Unexpected error returned from shell");
    }
}

bool remote_shell_allowed()
{
    const SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    const std::optional<QString> text = key.IsOpen() ? key.GetText(QStringLiteral("remote_shell")) : std::nullopt;
    return text && *text == u"1";
}

int32_t cmd_shell(int32_t operation, const QString& name, const QString& directory, bool quiet,
                  const QStringList& parameters)
{
    // Text a remote caller sent (an automation peer, a macro queued over the session bus)
    // starts no program unless the operator allowed it.
    if (remote_caller_running() && !remote_shell_allowed())
        refuse_remote_caller(QStringLiteral("A remote caller may not start programs (the setting remote_shell is off)"));
    const QString folder = directory.isEmpty() ? QString() : absolute_name(directory);
    QString program;
    QStringList arguments;
    int code = shell_command_for(operation, absolute_name(name, folder), parameters, program, arguments);
    if (code == 0) {
        int error = 0;
        if (start_detached(program, arguments, folder, &error))
            return 1;
        code = shell_code_of_errno(error);
    }
    if (!quiet)
        presenter().MessageBox(shell_error_text(code), MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    return 0;
}

// ---- text files ----

QString cmd_readtext(const QString& name, const QString& directory)
{
    QString text;
    const QString path = text_file_path(name, directory);
    check_remote_read(path);
    QString reason;
    if (!read_text_file(path, text, &reason)) {
        text.clear();
        refuse_remote_text_file("read", path, reason);
    }
    // An empty text is still a text, not the null object.
    return text.isNull() ? QStringLiteral("") : text;
}

int32_t cmd_writetext(const QString& name, const QStringList& list, bool crlf, int32_t where, bool unicode, bool macro,
                      const QString& directory)
{
    const QString path = text_file_target(name, directory);
    check_remote_write(path);
    QString text;
    if (!list.isEmpty())
        text = list.join(u' ');
    else if (macro && macro_editor_link().text)
        text = macro_editor_link().text();
    if (crlf)
        text += QStringLiteral("\r\n");
    // Text has no zero character. Without one a remote caller cannot make a document of the
    // program's own (its header needs zero bytes), whose names would open as the operator's.
    if (text.contains(QChar(0)) && remote_caller_running())
        refuse_remote_caller(QStringLiteral("A remote caller may not write '%1' (the text holds the character 0)").arg(path));

    if (where == write_after || where == write_before) {
        if (!QFileInfo(path).isFile())
            where = write_replace;
        else
            unicode = is_unicode_text_file(path);
    }
    // A character the code page has no byte for would be written as '?' and the answer
    // would claim success: nothing is written and the text's first such character is named.
    if (!unicode) {
        const QString refusal = unwritable_in_8_bits(text, path);
        if (!refusal.isEmpty()) {
            report_error(refusal);
            return 0;
        }
    }
    const QByteArray bytes = encode_text(text, unicode);
    QString reason;
    const auto written = [&](bool done) {
        if (!done)
            refuse_remote_text_file("write", path, reason.isEmpty() ? QStringLiteral("it could not be written") : reason);
        return done ? 1 : 0;
    };
    switch (where) {
    case write_replace:
        return written(save_whole_file(path, unicode ? unicode_mark + bytes : bytes, &reason));
    case write_after: {
        QFile file(path);
        if (!open_qfile_for_writing(file, QIODevice::WriteOnly | QIODevice::Append, &reason))
            return written(false);
        return written(file.write(bytes) == bytes.size() && file.flush());
    }
    case write_before: {
        QFile old(path);
        if (!open_regular_qfile(old, &reason))
            return written(false);
        QByteArray content = old.readAll();
        if (old.error() != QFileDevice::NoError)
            return written(false);
        old.close();
        if (unicode)
            content = unicode_mark + bytes + content.mid(2);
        else
            content = bytes + content;
        return written(save_whole_file(path, content, &reason));
    }
    default:
        // Nothing is written for another place: not a success.
        return 0;
    }
}

void register_document_file_commands()
{
    register_command_handlers(handlers);
}
