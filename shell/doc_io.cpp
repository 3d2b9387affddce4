// Saving and loading documents in their native form.

#include "shell/doc_io.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "platform/regular_file.h"
#include "shell/desktop_startup.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/file_name_iter.h"
#include "shell/message_policy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// --- Save options -------------------------------------------------------------------------

namespace
{
// Holds the source that set_doc_save_options_source installs. It is a static inside a function, so
// it is built on first use and may be set from another file's static initialisation, whatever
// order that runs in.
DOC_SAVE_OPTIONS_SOURCE& options_source()
{
    static DOC_SAVE_OPTIONS_SOURCE source;
    return source;
}

DOC_SAVE_FILE_FACTORY& save_file_factory()
{
    static DOC_SAVE_FILE_FACTORY factory;
    return factory;
}

// Sorts the system's error number into the causes a FILE_ERROR can carry. Several numbers share a
// cause: a read-only file system (EROFS) counts as access denied and an exceeded quota (EDQUOT) as
// a full disk. Other numbers become generic, so a caller that wants the detail must pass the
// number and its text along, as Open does.
FILE_ERROR::Cause cause_of_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FILE_ERROR::badPath;
    case EACCES:
    case EPERM:
    case EROFS:
        return FILE_ERROR::accessDenied;
    case ENOSPC:
    case EDQUOT:
        return FILE_ERROR::diskFull;
    default:
        return FILE_ERROR::generic;
    }
}
} // namespace

void set_doc_save_options_source(DOC_SAVE_OPTIONS_SOURCE source)
{
    options_source() = std::move(source);
}

DOC_SAVE_OPTIONS doc_save_options()
{
    // An empty std::function tests false; the default-built options are then all zero, and DoSave
    // replaces the zero screen size with the document's raster.
    return options_source() ? options_source()() : DOC_SAVE_OPTIONS();
}

void set_doc_save_file_factory(DOC_SAVE_FILE_FACTORY factory)
{
    save_file_factory() = std::move(factory);
}

std::unique_ptr<DOC_SAVE_FILE> make_doc_save_file(const QString& target)
{
    if (save_file_factory())
        return save_file_factory()(target);
    return std::make_unique<DOC_SAVE_FILE>(target);
}

// --- DOC_SAVE_FILE ------------------------------------------------------------------------

DOC_SAVE_FILE::DOC_SAVE_FILE(const QString& target) : m_given(target), m_target(target)
{
    // A link is kept: the file it points to is the one replaced.
    const QFileInfo info(target);
    // exists() follows the link, so a link to a missing file fails the test and m_target stays the
    // link's own path.
    if (info.isSymLink() && info.exists())
        m_target = info.canonicalFilePath();
}

DOC_SAVE_FILE::~DOC_SAVE_FILE()
{
    // After a successful Commit m_file is null and this does nothing; in other cases it closes and
    // removes what Open left.
    Abort();
}

QString DOC_SAVE_FILE::TemporaryPath() const
{
    // Empty before Open and again after Commit or Abort, although m_temp_path itself keeps the
    // last name.
    return m_file ? m_temp_path : QString();
}

// Checks the target, makes the scratch file beside it and attaches a DISK_FILE to the descriptor.
// Nothing is done to the target here. Write, Seek, SetLength and Commit throw until this has
// succeeded. Each refusal is thrown before m_file is set, so a later Abort has nothing to remove.
void DOC_SAVE_FILE::Open()
{
    const QFileInfo info(m_target);
    // A path that ends in a slash, such as "shows/", has an empty file name and is refused like an
    // empty path.
    if (m_target.isEmpty() || info.fileName().isEmpty())
        throw FILE_ERROR(FILE_ERROR::badPath, m_target);
    // A folder, a pipe or a device of that name is not replaced by a file.
    if (is_special_file(m_target))
        throw FILE_ERROR(FILE_ERROR::notAFile, m_given);
    // A new file gets the usual permissions (the umask applies); a replaced one keeps its own.
    mode_t mode = 0666;
    struct stat existing;
    const QByteArray target_name = QFile::encodeName(m_target);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
    // 0644. When stat fails, mostly because the file is new, 0666 stays.
    if (::stat(target_name.constData(), &existing) == 0)
        mode = existing.st_mode & 07777;

    QString name;
    // The scratch file has to be in the target's own folder: a rename replaces a file in one step
    // only within one file system.
    const OPENED_DESCRIPTOR opened = open_scratch_beside(m_target, mode, &name);
    if (!opened.IsOpen()) {
        if (opened.os_error == EEXIST || opened.wrong_kind)
            throw FILE_ERROR(FILE_ERROR::generic, m_target, QStringLiteral("no temporary file name is free"));
        throw FILE_ERROR(cause_of_errno(opened.os_error), m_target,
                         QString::fromLocal8Bit(std::strerror(opened.os_error)), opened.os_error);
    }
    // The umask cuts the mode given at creation: 0664 under a umask of 022 would come out as 0644.
    // Setting it on the descriptor restores the full value. The result is ignored on purpose, so a
    // refused change of mode does not stop the save.
    if (mode != 0666)
        (void)::fchmod(opened.fd, mode);
    m_file = std::make_unique<DISK_FILE>();
    // The file is attached under the target's name rather than the scratch name, which is known
    // only to m_temp_path.
    m_file->Attach(opened.fd, m_target, true);
    m_temp_path = name;
    m_committed = false;
}

// The order matters: buffered bytes go to the system, fsync puts them on the disk, and only then
// does the rename make them visible under the target's name. Renaming earlier could leave a short
// or empty target after a power failure. If a step up to the rename throws, m_file is still set
// and m_committed still false, so Abort or the destructor removes the scratch file.
void DOC_SAVE_FILE::Commit()
{
    if (!m_file)
        throw FILE_ERROR(FILE_ERROR::generic, m_target);
    m_file->Flush();
    if (::fsync(m_file->Descriptor()) != 0)
        throw FILE_ERROR::FromSystem(errno, m_target);
    int error = 0;
    if (!move_scratch_into_place(m_temp_path, m_target, &error))
        throw FILE_ERROR::FromSystem(error, m_target);
    // Set before Close: should Close throw, a later Abort must not discard a scratch name that has
    // already been moved away.
    m_committed = true;
    m_file->Close();
    m_file.reset();
}

// May be called more than once and after Commit, since a null m_file ends it at once. The
// descriptor is closed before the scratch file is removed.
void DOC_SAVE_FILE::Abort()
{
    if (!m_file)
        return;
    m_file->Close();
    m_file.reset();
    if (!m_committed)
        discard_scratch(m_temp_path);
}

int64_t DOC_SAVE_FILE::Read(void* buffer, int64_t count)
{
    // With no file open, Read, Position and Length answer 0 and Flush does nothing, while Write,
    // Seek and SetLength throw, so that lost output cannot go unnoticed.
    return m_file ? m_file->Read(buffer, count) : 0;
}

void DOC_SAVE_FILE::Write(const void* buffer, int64_t count)
{
    if (!m_file)
        throw FILE_ERROR(FILE_ERROR::generic, m_target);
    m_file->Write(buffer, count);
}

int64_t DOC_SAVE_FILE::Seek(int64_t position)
{
    if (!m_file)
        throw FILE_ERROR(FILE_ERROR::generic, m_target);
    return m_file->Seek(position);
}

int64_t DOC_SAVE_FILE::Position() const
{
    return m_file ? m_file->Position() : 0;
}

int64_t DOC_SAVE_FILE::Length() const
{
    return m_file ? m_file->Length() : 0;
}

void DOC_SAVE_FILE::SetLength(int64_t length)
{
    if (!m_file)
        throw FILE_ERROR(FILE_ERROR::generic, m_target);
    m_file->SetLength(length);
}

void DOC_SAVE_FILE::Flush()
{
    if (m_file)
        m_file->Flush();
}

// --- Helpers ------------------------------------------------------------------------------

namespace
{
// Picks the text to show by the exception's real type. The fallback serves only a null pointer,
// which stands for something thrown that is no std::exception, and a foreign exception whose
// what() is empty. The program's own types return their text as it is, even when it is empty.
QString exception_text(const std::exception* exception, const QString& fallback)
{
    if (!exception)
        return fallback;
    if (auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(exception))
        return divud->Text();
    if (auto* archive = dynamic_cast<const ARCHIVE_ERROR*>(exception))
        return archive->Describe();
    if (auto* file = dynamic_cast<const FILE_ERROR*>(exception))
        return file->Describe();
    if (dynamic_cast<const std::bad_alloc*>(exception))
        return QStringLiteral("Out of memory.");
    const QString text = QString::fromLocal8Bit(exception->what());
    return text.isEmpty() ? fallback : text;
}

// The header fields that writing a header changes; put back when a save fails, so that
// the document still describes the file that is still there.
struct HEADER_STATE {
    QString release;
    int build;
    std::vector<uint32_t> table;
    uint32_t preview;
    int32_t cap_size;
    int32_t header_value;
};
} // namespace

// Opens the path for reading and hands the file to the caller. An empty path gives null and leaves
// *why untouched, so a caller cannot count on a reason. Only FILE_ERROR is turned into null; other
// exceptions pass through.
std::unique_ptr<BYTE_FILE> DIVUD_DOC::GetFile(const QString& path, QString* why) const
{
    if (path.isEmpty())
        return nullptr;
    auto file = std::make_unique<DISK_FILE>();
    try {
        file->Open(path, DISK_FILE::ReadOnly);
    } catch (const FILE_ERROR& error) {
        if (why)
            *why = error.Describe();
        return nullptr;
    }
    return file;
}

// --- Saving -------------------------------------------------------------------------------

int DIVUD_DOC::SaveNative(const QString& path, bool quiet, bool)
{
    return SaveNativeToFile(path, quiet);
}

// Saves the whole document and returns 1, or 0 after a std::exception. An empty path means the
// document's own. The body, the extra part and the pictures go into the scratch file, and Commit
// is the last step that can fail with the old file still there. Quiet suppresses the message but
// not the failure result.
int DIVUD_DOC::SaveNativeToFile(const QString& path, bool quiet)
{
    ClearFileLists();
    const QString target = path.isEmpty() ? m_path_name : path;
    m_saving_path = target;
    m_file_written = 0;

    std::unique_ptr<DOC_SAVE_FILE> file;
    try {
        file = make_doc_save_file(target);
        file->Open();
    } catch (const std::exception& error) {
        // Nothing has been serialised yet, so there are no header fields to put back; only
        // m_saving_path is cleared.
        if (!quiet)
            ReportSaveLoadException(target, &error, true, QString::fromLatin1(text_invalid_filename));
        m_saving_path.clear();
        return 0;
    }

    const HEADER_STATE before{m_release, GetBuildNumber(), m_picture_table, m_preview_offset, m_cap_size,
                              m_header_value};
    try {
        m_save_flags = quiet ? 1 : 0;
        {
            // The inner block ends this archive before WritePictures writes to the same file; left
            // open, the two could overlap on the file's position.
            ARCHIVE archive(file.get(), ARCHIVE::store, this);
            Serialize(archive);
            SerializeExtra(archive);
        }
        // The pictures and glyph records behind the body are archives of their own.
        WritePictures(*file);
        m_shared.RemoveAll();
        m_referenced.RemoveAll();
        // Commit stays inside the try, so a failed sync or rename also restores the header.
        // m_file_written becomes 1 only after it.
        file->Commit();
        m_file_written = 1;
        m_save_flags = 0;
    } catch (const std::exception& error) {
        // Drops the scratch file first, then puts back the six fields of the snapshot and empties
        // the object lists, so that the next save starts afresh.
        file->Abort();
        m_release = before.release;
        SetBuildNumber(before.build);
        m_picture_table = before.table;
        m_preview_offset = before.preview;
        m_cap_size = before.cap_size;
        m_header_value = before.header_value;
        m_shared.RemoveAll();
        m_referenced.RemoveAll();
        if (!quiet)
            ReportSaveLoadException(target, &error, true, QString::fromLatin1(text_failed_to_save));
        m_saving_path.clear();
        m_save_flags = 0;
        return 0;
    }
    // Outside the try: the new file is in place by now, so an exception from here must not bring
    // back the old header.
    return AfterSave(target);
}

int DIVUD_DOC::AfterSave(const QString& path)
{
    // Compared before SetPathText gives the document the new path; afterwards the two would be
    // equal and the template would not hear of a Save As.
    const bool same_path = path == m_path_name;
    SetModifiedFlag(false);
    SetPathText(path);
    if (m_template)
        desktop_add_recent_file(path);
    m_saving_path.clear();
    if (!same_path && m_template)
        m_template->SetSavedFile(path);
    if (const DIVUD_DOC_HOOKS& hooks = divud_doc_hooks(); hooks.files_of_kind_changed)
        hooks.files_of_kind_changed(m_kind);
    // Other windows on the same file no longer show what it holds.
    if (DOC_MANAGER* manager = get_doc_manager()) {
        for (DIVUD_DOC* other : manager->OpenDocuments()) {
            // Paths are compared as plain strings, so another spelling of the same file, or a link
            // to it, does not match.
            if (other && other != this && other->m_kind == m_kind && other->m_path_name == path)
                other->SetModified(true);
        }
    }
    return 1;
}

// Writes the given object, or the document itself when it is null, followed by the document's
// extra part. The caller owns the file and does any commit. Pictures are not written, the header
// is not put back on failure, and exceptions go to the caller, so the result is 1 whenever it
// returns.
int DIVUD_DOC::StoreToFile(BYTE_FILE& file, SERIAL_OBJECT* object)
{
    ARCHIVE archive(&file, ARCHIVE::store, this);
    (object ? object : this)->Serialize(archive);
    SerializeExtra(archive);
    return 1;
}

QString DIVUD_DOC::GetSaveAsTitle() const
{
    return QStringLiteral("Save %1 As").arg(GetDocName());
}

// Makes this document the active one if it is not, stores the comment and saves. The comment stays
// changed even when the save fails. Of the options only the selection is passed on.
int DIVUD_DOC::RunSaveCommand(const QString& name, const QString& comment, const DOC_SAVE_OPTIONS& options)
{
    DOC_MANAGER* manager = get_doc_manager();
    DIVUD_DOC* last_active = manager ? manager->GetDocument(select_last_active, create_never) : nullptr;
    if (manager && last_active != this)
        manager->SetActiveDocument(this, true);   // quiet: the last-active kinds stay
    m_comment = comment;
    return SaveNative(name, false, options.selection != 0);
}

// With a path it saves straight there; with an empty one it acts as Save As and asks for a name.
// Returns 1 when the file was saved, and 0 when the question was refused, the save failed or no
// document could be saved.
int DIVUD_DOC::DoSave(const QString& path, bool replace)
{
    DOC_SAVE_OPTIONS options = doc_save_options();
    // One missing dimension replaces both: a source giving 1920 by 0 yields the raster's width and
    // height, never a mix of the two.
    if (options.screen_width == 0 || options.screen_height == 0) {
        options.screen_width = m_raster.Width();
        options.screen_height = m_raster.Height();
    }
    QString comment = m_comment;
    QString name = path;
    const bool save_as = name.isEmpty();
    if (save_as) {
        if (!IsSaveable()) {
            DOC_MANAGER* manager = get_doc_manager();
            DIVUD_DOC* other = manager ? manager->GetDocument(select_saveable, create_never) : nullptr;
            // A document that cannot be saved passes the command to the last saveable one. The
            // tests for another, saveable document keep the call from coming back here again and
            // again.
            return other && other != this && other->IsSaveable() ? other->DoSave(path, replace) : 0;
        }
        if (!m_path_name.isEmpty())
            name = next_file_name(m_path_name);
        if (DOC_MANAGER* manager = get_doc_manager(); manager && m_kind == kind_graphic) {
            const QString extension = manager->GetDefaultExtension(m_kind);
            if (!extension.isEmpty() && name.endsWith(extension, Qt::CaseInsensitive))
                name.chop(extension.size());
        }
        if (!ask_document_save_name(*this, name, replace, comment, options))
            return 0;
    }
    m_file_written = 0;
    // Looked up before the save, because afterwards the file exists whether or not it is new.
    const bool existed = QFileInfo::exists(name);
    if (!RunSaveCommand(name, comment, options)) {
        // Only a file that this save made from nothing is taken away again; a file that
        // was there before is never touched by a failed save.
        if (save_as && m_file_written && !existed)
            remove_file(name);
        return 0;
    }
    return 1;
}

// Falls back to Save As when the document has no path or its file is there but read-only. A path
// whose file has vanished is saved to as it stands.
int DIVUD_DOC::DoFileSave()
{
    const QFileInfo info(m_path_name);
    if (m_path_name.isEmpty() || (info.exists() && !info.isWritable()))
        return DoSave(QString(), true);
    return DoSave(m_path_name, true);
}

// True means the caller may go on and drop or replace the contents. A positive answer saves and
// goes on only if that worked, zero goes on without saving, and a negative answer stops. An
// untitled document has an empty path, so a yes leads to the Save As question, and refusing that
// stops the caller too.
bool DIVUD_DOC::SaveModified()
{
    if (!IsModified())
        return true;
    QString name = m_path_name;
    if (name.isEmpty())
        name = m_title;
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    const int answer = ask_save_changes(QStringLiteral("Save changes to ") + name);
    if (answer > 0)
        return DoSave(m_path_name, true) != 0;
    return answer == 0;
}

bool DIVUD_DOC::AllowReplacement(const QString& work, bool may_ask)
{
    if (!IsModified())
        return true;
    // The unattended default of the save question would write over the operator's file (and
    // an untitled graphic has no name to write): where nobody started the work at the desk,
    // it goes on and the log keeps what was lost.
    const PREFERENCE* preferences = GetPreferences();
    // A question needs all three: the caller allows it, a person can see it, and either the open
    // began at the desk or the preference asks for it. Missing preferences count as no.
    const bool asked = may_ask && questions_reach_a_person() &&
                       (open_asked_at_the_desk() || (preferences && preferences->prompt_if_clearing));
    if (asked)
        return SaveModified();
    // The name the question would give: the file, else the window's title (without the mark
    // of the changes the line is about).
    QString name = m_path_name.isEmpty() ? m_title : m_path_name;
    if (name.endsWith(u'*'))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    log_write(QStringLiteral("%1 replaces the unsaved changes to %2: they were not saved\n").arg(work, name));
    return true;
}

void DIVUD_DOC::ReportSaveLoadException(const QString& path, const std::exception* exception, bool saving,
                                        const QString& default_message)
{
    // Running out of memory in a document without a template ends here, with no message and no
    // failed flag.
    if (dynamic_cast<const std::bad_alloc*>(exception) && !m_template)
        return;
    // Set before the text is chosen, so the failure is on record whichever message follows. The
    // saving flag only affects the bad-index case, which in a load gets the ordinary archive
    // message.
    m_load_warnings.failed = true;
    QString text;
    const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(exception);
    const auto* archive = dynamic_cast<const ARCHIVE_ERROR*>(exception);
    // A load or save with no file (a paste from the clipboard, a copy to it) says what
    // failed instead of naming a file that is not there.
    if (divud && path.isEmpty())
        text = QStringLiteral("%1\n%2").arg(default_message, divud->Text());
    else if (divud)
        text = QStringLiteral("File '%1': %2").arg(path, divud->Text());
    else if (archive && archive->cause() == ARCHIVE_ERROR::badIndex && saving)
        text = QStringLiteral("Trying to save too many objects.");
    else if (exception && (archive || dynamic_cast<const FILE_ERROR*>(exception)))
        text = QStringLiteral("%1\n%2").arg(default_message, exception_text(exception, QString()));
    else
        text = default_message;
    report_error(text);
    // Comes after the report, so that the reason is shown before the fatal handling starts.
    if (divud && divud->Code() == DIVUD_EXCEPTION::fatal)
        divud->HandleFatal();
}

// --- Loading ------------------------------------------------------------------------------

DIVUD_DOC* DIVUD_DOC::CreateLoadTarget() const
{
    // The serial class makes an object of this document's own run-time type, so the virtual
    // Serialize of that type does the reading. The result is null when none could be made or it is
    // no document; LoadFromFile owns it.
    return dynamic_cast<DIVUD_DOC*>(GetSerialClass()->CreateObject());
}

// This version serves only a plain DIVUD_DOC. For a derived class it returns false without copying
// anything, and LoadFromFile then reports that the contents cannot be taken over.
bool DIVUD_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    if (GetSerialClass() != SERIAL_CLASS_OF(DIVUD_DOC))
        return false;
    TakeHeaderFields(loaded);
    return true;
}

// Copies what a load reads in the base class. Path, kind, channel, number and template are left
// out, as they belong to the document and not to the file. The load warnings replace the present
// ones, so the warnings gathered during the read reach the caller.
void DIVUD_DOC::TakeHeaderFields(DIVUD_DOC& loaded)
{
    m_header_value = loaded.m_header_value;
    m_release = loaded.m_release;
    m_build_number = loaded.m_build_number;
    m_comment = loaded.m_comment;
    m_raster = loaded.m_raster;
    m_output_raster = loaded.m_output_raster;
    m_world_box = loaded.m_world_box;
    m_world_aspect = loaded.m_world_aspect;
    m_world_scale = loaded.m_world_scale;
    m_preview_offset = loaded.m_preview_offset;
    m_picture_table = loaded.m_picture_table;
    m_cap_size = loaded.m_cap_size;
    for (int i = 0; i < 6; ++i)
        m_file_lists[i] = loaded.m_file_lists[i];
    m_load_warnings = loaded.m_load_warnings;
    m_shared.RemoveAll();
    m_referenced.RemoveAll();
}

// Starts from the beginning, since a file handed in may have been read already. The flags and path
// are set only while reading; if Serialize throws they are not reset, which does no harm in
// LoadFromFile because the fresh document is then thrown away.
int DIVUD_DOC::LoadInto(DIVUD_DOC& target, const QString& path, BYTE_FILE* file, uint32_t flags)
{
    file->Seek(0);
    target.m_saving_path = path;
    target.m_save_flags = flags;
    {
        ARCHIVE archive(file, ARCHIVE::load, &target);
        target.Serialize(archive);
        target.SerializeExtra(archive);
    }
    target.m_save_flags = 0;
    target.m_saving_path.clear();
    return 1;
}

void DIVUD_DOC::RecordLoadFailure(const std::exception* exception, const QString& fallback)
{
    m_load_warnings.SetErrorText(exception_text(exception, fallback));
    struct FLAG {
        bool (*matches)(const std::exception*);
        LOAD_WARNINGS::ExceptionFlag flag;
    };
    // Each test is a dynamic_cast, so a derived exception also sets its base's flag. A null
    // exception sets none and leaves only the text.
    static const FLAG flags[] = {
        {[](const std::exception* e) { return dynamic_cast<const PLUGIN_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::plugin_exception},
        {[](const std::exception* e) { return dynamic_cast<const ROTATION_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::rotation_exception},
        {[](const std::exception* e) { return dynamic_cast<const SCALE_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::scale_exception},
        {[](const std::exception* e) { return dynamic_cast<const DVE_EFFECT_PROGRESS_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::dve_effect_progress_exception},
        {[](const std::exception* e) { return dynamic_cast<const BLUR_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::blur_exception},
        {[](const std::exception* e) { return dynamic_cast<const REF_SCHEME_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::ref_scheme_exception},
        {[](const std::exception* e) { return dynamic_cast<const MOTION_OBJ_EXCEPTION*>(e) != nullptr; },
         LOAD_WARNINGS::motion_obj_exception},
    };
    for (const FLAG& entry : flags)
        if (exception && entry.matches(exception))
            m_load_warnings.exception_flags[entry.flag] = true;
}

// Reads into a fresh document and takes its contents over at the end, so a failed read changes
// nothing here but the load warnings. A file passed in stays the caller's; one opened here is
// closed on return. Returns 1 on success, and 0 with the reason in m_load_warnings, showing no
// message itself.
int DIVUD_DOC::LoadFromFile(const QString& path, BYTE_FILE* file, uint32_t flags)
{
    m_load_warnings.Clear();
    const VIDEO_RASTER remembered = m_raster;
    std::unique_ptr<BYTE_FILE> opened;
    if (!file) {
        QString why;
        opened = GetFile(path, &why);
        if (!opened) {
            // A folder, pipe or device says so; other failures keep the plain text.
            m_load_warnings.SetErrorText(why == not_a_file_text(path)
                                             ? why
                                             : QStringLiteral("Cannot open the file '%1'").arg(path));
            return 0;
        }
        file = opened.get();
    }

    // The file is read into a fresh document; this one changes only once that succeeded.
    std::unique_ptr<DIVUD_DOC> fresh(CreateLoadTarget());
    if (!fresh) {
        m_load_warnings.SetErrorText(QStringLiteral("A %1 document cannot be read").arg(GetDocName()));
        return 0;
    }
    // The fresh document gets this one's identity and rasters before reading, so that code run by
    // Serialize finds the same surroundings.
    fresh->m_template = m_template;
    fresh->m_kind = m_kind;
    fresh->m_channel = m_channel;
    fresh->m_number = m_number;
    fresh->m_raster = m_raster;
    fresh->m_output_raster = m_output_raster;
    fresh->m_path_name = path;
    // What the read is asked to collect of the files the document uses.
    fresh->m_load_warnings.truetype_flag = m_load_warnings.truetype_flag;
    fresh->m_load_warnings.related_file_mode = m_load_warnings.related_file_mode;
    try {
        LoadInto(*fresh, path, file, flags);
    } catch (const std::exception& error) {
        RecordLoadFailure(&error, QString::fromLatin1(text_failed_to_open));
        return 0;
    } catch (...) {
        RecordLoadFailure(nullptr, QString::fromLatin1(text_failed_to_open));
        return 0;
    }

    // The document takes over what was read: the file is read once, so a file changed
    // meanwhile can never leave it half loaded or emptied.
    if (!TakeLoadedContents(*fresh)) {
        m_load_warnings.SetErrorText(QStringLiteral("A %1 document cannot take over what was read").arg(GetDocName()));
        return 0;
    }

    m_save_flags = 0;
    SetModified(false);
    SetPathText(path);
    if (m_template)
        desktop_add_recent_file(path);
    m_saving_path.clear();

    // The raster set before the load wins over the file's. If the document stood at 1920 by 1080
    // and the file holds 720 by 576, a graphic goes through SetRaster and counts as modified,
    // since it now differs from its file; other kinds just get the old raster back. This must
    // follow SetModified(false), or the mark would be lost.
    if (!m_raster.Matches(remembered)) {
        if (m_kind == kind_graphic) {
            SetRaster(remembered, 3);
            SetModified(true);
        } else {
            m_raster = remembered;
        }
    }
    return 1;
}

// Reads the file to its end and throws the bytes away; 1 means it opened and the reading ended.
// With full blocks, 150000 bytes take reads of 65536, 65536 and 18928, then one of 0 that ends the
// loop. Exceptions from Read are not caught here.
int DIVUD_DOC::ReadWholeFile(const QString& path)
{
    std::unique_ptr<BYTE_FILE> file = GetFile(path);
    if (!file) {
        ReportSaveLoadException(path, nullptr, false, QString::fromLatin1(text_failed_to_open));
        return 0;
    }
    char buffer[65536];
    while (file->Read(buffer, sizeof buffer) > 0) {
    }
    return 1;
}
