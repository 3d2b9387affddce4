// Opening and saving documents: the choice of document and template, the checks on names
// and extensions, the graphic's options, and the warnings reported once.

#include "fileio/file_road.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/notification.h"
#include "fileio/fileio_registrations.h"
#include "klang/remote_files.h"
#include "shell/file_preferences.h"
#include "fileio/file_queries.h"
#include "shell/graphic_file_interface.h"
#include "shell/checkpoint_items.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/file_dialog.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/message_policy.h"
#include "shell/program_hold.h"
#include "shell/divud_app.h"
#include "video/channel_controller.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileDialog>
#include <algorithm>

namespace
{
FILE_ROAD_HOOKS g_hooks;

constexpr uint16_t notice_file_opened = 9276;
constexpr uint32_t template_macro_text = 0x40;

QString open_head(const QString& shown)
{
    return QStringLiteral("Could not open file '%1'.\n").arg(shown);
}

GRAPHIC_FILE_INTERFACE* graphic_of(DIVUD_DOC* document)
{
    return dynamic_cast<GRAPHIC_FILE_INTERFACE*>(document);
}

DOC_TEMPLATE* template_of(DIVUD_DOC* document)
{
    return document ? document->FindTemplate() : nullptr;
}

DOC_MANAGER* manager()
{
    return get_doc_manager();
}

// Non-quiet failures of the road are shown through the error report (a message box, or the
// status line and the log for a remote command and an unattended run).
void tell(const QString& text, bool quiet)
{
    if (!quiet)
        report_error(text);
}

// The first open document of the kind (with unmodified_only, the first not modified),
// else a new one when the kind allows it; the refusal otherwise.
DIVUD_DOC* find_or_create_document(DOC_TEMPLATE* doc_template, bool unmodified_only, QString& reason)
{
    return doc_template->GetReusableDocument(unmodified_only, reason);
}

void set_current_file(DOC_TEMPLATE* doc_template, const QString& path, int last_active_kind, bool from_browser_too)
{
    if (!doc_template)
        return;
    doc_template->SetCurrentFile(path);
    // An automation file opened from a graphic moves the graphic's place in its list too.
    const bool graphic_context = last_active_kind == kind_graphic || (from_browser_too && last_active_kind == kind_browser);
    if (graphic_context && doc_template->GetKind() == kind_automation && manager())
        if (DOC_TEMPLATE* graphic = manager()->GetTemplate(kind_graphic))
            graphic->SetCurrentFile(path);
}

// A Windows-form name with a drive goes through the drive map before it is completed:
// the folders it could be completed against have no drives. False for an unmapped drive
// (the thread's message text names it).
bool translate_drive(QString& name)
{
    FSTRING translated(name);
    if (!translated.HasDrive() && !translated.IsUnc())
        return true;
    if (!translated.ToPosixPath())
        return false;
    name = translated;
    return true;
}

// A name that ends in a folder names no file: "titles/" would otherwise be saved as the
// hidden file "titles/.qvx".
bool names_no_file(const QString& name)
{
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString file_part = name.mid(slash + 1);
    return file_part.isEmpty() || file_part == QLatin1String(".") || file_part == QLatin1String("..");
}

bool has_stored_picture(const DIVUD_DOC* document)
{
    const std::vector<uint32_t>& table = document->GetPictureTable();
    return !table.empty() && table.front() > 0;
}
} // namespace

void set_file_road_hooks(const FILE_ROAD_HOOKS& hooks)
{
    g_hooks = hooks;
}

const FILE_ROAD_HOOKS& file_road_hooks()
{
    return g_hooks;
}

// ---- choosing ------------------------------------------------------------------------

DOC_TEMPLATE* find_template_for_file(const QString& name, QString& path)
{
    if (!manager())
        return nullptr;
    for (DOC_TEMPLATE* doc_template : manager()->AllTemplates()) {
        QString candidate = make_document_path(doc_template->GetFolder(), name, -1);
        if (!candidate.isEmpty() && doc_template->MatchFileExtension(candidate)) {
            path = candidate;
            return doc_template;
        }
    }
    return nullptr;
}

DIVUD_DOC* choose_document_for_file(const QString& name, QString& path, bool& already_open, bool keep_open,
                                    QString& reason)
{
    already_open = false;
    if (!manager())
        return nullptr;
    if (DIVUD_DOC* active = manager()->GetDocument(select_last_active, create_never)) {
        if (DOC_TEMPLATE* doc_template = template_of(active)) {
            QString candidate = make_document_path(doc_template->GetFolder(), name, -1);
            if (!candidate.isEmpty() && doc_template->MatchFileExtension(candidate)) {
                path = candidate;
                if (active->GetKind() != kind_graphic) {
                    if (DIVUD_DOC* holder = doc_template->FindDocumentByPath(path)) {
                        already_open = true;
                        return holder;
                    }
                }
                if (keep_open && active->IsModified())
                    return find_or_create_document(doc_template, true, reason);
                return active;
            }
        }
    }
    DOC_TEMPLATE* doc_template = find_template_for_file(name, path);
    if (!doc_template) {
        reason = QStringLiteral("Invalid file extension.");
        return nullptr;
    }
    if (doc_template->GetKind() == kind_graphic) {
        DIVUD_DOC* current = doc_template->GetCurrentDocument();
        if (current && (!keep_open || !current->IsModified()))
            return current;
    }
    if (DIVUD_DOC* holder = doc_template->FindDocumentByPath(path)) {
        already_open = true;
        return holder;
    }
    return find_or_create_document(doc_template, keep_open, reason);
}

bool locate_document_file(const QString& name, QString& path, bool search)
{
    if (FSTRING(name).IsAbsolutePath()) {
        const QString existing = file_system_path(name);
        if (!existing.isEmpty() && file_exists(existing)) {
            path = existing;
            return true;
        }
    }
    QString completed;
    DOC_TEMPLATE* doc_template = find_template_for_file(name, completed);
    if (!doc_template)
        return false;
    const QString file_part = FSTRING(completed).ToFileName();
    if (FSTRING(name).ToExt().compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0) {
        const QString folder = manager() ? manager()->GetCurrentDirectory() : get_working_directory();
        const QString in_working = file_system_path(make_document_path(folder, file_part, -1));
        if (!in_working.isEmpty() && file_exists(in_working)) {
            path = in_working;
            return true;
        }
    }
    return doc_template->FindInFolder(file_part, path) || (search && doc_template->FindOnSearchPath(file_part, path));
}

// ---- opening -------------------------------------------------------------------------

DIVUD_DOC* open_document_file(const QString& name, int quiet, DIVUD_DOC* target, int keep_open, int searchpath,
                              int nonnative_aspect, int unknown_resolution, int no_conversion)
{
    if (g_hooks.show_startup_messages_soon)
        g_hooks.show_startup_messages_soon();

    const FSTRING given(name);
    if (given.HasDrive() && !given.IsAbsolutePath()) {
        // Shown even when quiet: the name itself is wrong.
        report_error(open_head(name) + QStringLiteral("File name must be absolute if drive is specified."));
        return nullptr;
    }

    QString file_name = name;
    if (!translate_drive(file_name)) {
        tell(open_head(name) + current_message_text(), quiet);
        return nullptr;
    }

    QString path;
    bool already_open = false;
    QString reason;
    DIVUD_DOC* document = target;
    int last_active_kind = -1;
    if (!target) {
        if (DIVUD_DOC* active = manager() ? manager()->GetDocument(select_last_active, create_never) : nullptr)
            last_active_kind = active->GetKind();
        document = choose_document_for_file(file_name, path, already_open, keep_open != 0, reason);
    } else {
        // A relative name goes to the target's folder: the program never moves its own.
        const DOC_TEMPLATE* target_template = template_of(target);
        path = target_template ? make_document_path(target_template->GetFolder(), file_name, -1) : QString();
        if (path.isEmpty())
            path = file_name;
    }
    if (document && keep_open && already_open)
        return document;

    const QString head = open_head(path.isEmpty() ? name : searchpath ? QString(FSTRING(path).ToFileName()) : path);
    if (!document) {
        tell(head + reason, quiet);
        return nullptr;
    }
    // Nothing reads into the graphic on air while a run holds it but the run itself.
    if (refuse_program_change(document))
        return nullptr;

    // The file system's form of the name: a Windows-form name goes through the drive map.
    FSTRING translated(path);
    if (!translated.ToPosixPath()) {
        tell(head + current_message_text(), quiet);
        return nullptr;
    }
    path = translated;
    DOC_TEMPLATE* doc_template = template_of(document);
    if (!file_exists(path) && searchpath && doc_template) {
        QString found;
        if (doc_template->FindOnSearchPath(FSTRING(path).ToFileName(), found))
            path = found;
    }
    // A remote caller opens only what it may read: the data folders, never the settings.
    check_remote_read(path);
    if (!file_exists(path)) {
        tell(head + QStringLiteral("File not found."), quiet);
        return nullptr;
    }

    if (already_open && !document->IsModified() && document->GetKind() != kind_automation && doc_template &&
        (doc_template->GetFlags() & template_macro_text)) {
        const bool play_again = document->GetKind() == kind_macro &&
                                !(g_hooks.is_active_frame ? g_hooks.is_active_frame(document)
                                                          : desktop_frame_is_active(document)) &&
                                file_preference("autoplay_macros");
        if (!play_again) {
            if (doc_manager_hooks().activate_frame)
                doc_manager_hooks().activate_frame(document);
            return document;
        }
    }

    // A file a person chose at the desk never replaces their unsaved work unasked.
    if (document->IsModified() && (file_preference("prompt_if_clearing") || open_asked_at_the_desk()) &&
        !document->SaveModified())
        return nullptr;

    GRAPHIC_FILE_INTERFACE* graphic = graphic_of(document);
    if (graphic)
        graphic->SetFitChoices(nonnative_aspect, unknown_resolution);
    if (document->GetKind() != kind_automation)
        record_saved_doc_checkpoint(document);

    LOAD_WARNINGS& warnings = document->GetLoadWarnings();
    if (!document->OpenFile(path, quiet ? 1u : 0u)) {
        if (!quiet && !warnings.reported && !warnings.failed) {
            if (warnings.HasText())
                warnings.ReportText(head);
            else
                report_error(head);
        }
        if (graphic && !graphic->HasLoadedFile())
            graphic->ResetToNewGraphic();
        set_current_file(doc_template, path, last_active_kind, false);
        if (warnings.HasText())
            warnings.Clear();
        return nullptr;
    }

    set_current_file(doc_template, path, last_active_kind, true);
    if (!quiet && file_preference("prompt_if_file_components_not_found"))
        warnings.ReportWarnings(document, no_conversion != 0);
    if ((debug_prompt_if_converting() || file_preference("prompt_if_converting")) && has_stored_picture(document) &&
        !document->MatchesCurrentRaster() && !quiet && !no_conversion && g_hooks.convert_video_standard)
        g_hooks.convert_video_standard(document);
    if (g_hooks.emem_file_used)
        g_hooks.emem_file_used(path, document->GetKind());
    if (document->GetKind() == kind_motion && g_hooks.announce_motion)
        g_hooks.announce_motion(document);
    // The macro window is often kept hidden: whoever opens a macro into it sees it, however
    // the file was named.
    if (document->GetKind() == kind_macro)
        show_window_of_opened_file(document, path);
    return document;
}

void show_window_of_opened_file(DIVUD_DOC* document, const QString& path)
{
    if (!document || !doc_manager_hooks().activate_frame)
        return;
    // A macro that was played instead (the window kept its own file) leaves the window as
    // it was.
    if (document->GetKind() == kind_macro && QFileInfo(document->GetPathName()) != QFileInfo(path))
        return;
    doc_manager_hooks().activate_frame(document);
}

// ---- saving --------------------------------------------------------------------------

namespace
{
// The last active document for a save: the last active title while a browser is the
// last active window.
DIVUD_DOC* last_active_saving(DOC_MANAGER* docs)
{
    DIVUD_DOC* last_active = docs->GetDocument(select_last_active, create_never);
    if (last_active && is_tool_window_kind(last_active->GetKind()))
        return docs->GetDocument(kind_graphic, create_never);
    return last_active;
}
} // namespace

int save_document_file(const FILE_SAVE_ARGS& args)
{
    const bool quiet = args.quiet != 0;
    const QString save_failed = QStringLiteral("Could not save file.  ");
    if (args.name.isEmpty() || names_no_file(args.name)) {
        tell(save_failed + QStringLiteral("Missing file name."), quiet);
        return 0;
    }
    DOC_MANAGER* docs = manager();
    if (!docs) {
        tell(save_failed + QStringLiteral("No document\nof selected type."), quiet);
        return 0;
    }
    if (is_tool_window_kind(args.type)) {
        tell(save_failed + QStringLiteral("The browsers keep no files."), quiet);
        return 0;
    }
    // While a browser is the window worked in, the save is the title's.
    DIVUD_DOC* last_active = last_active_saving(docs);
    QString name = args.name;
    if (!translate_drive(name)) {
        tell(save_failed + current_message_text(), quiet);
        return 0;
    }
    const QString extension = FSTRING(name).ToExt();
    int kind = docs->ResolveSelector(args.type);
    if (is_tool_window_kind(kind))
        kind = kind_graphic;
    if (kind == select_all_kinds) {
        if (!extension.isEmpty()) {
            kind = docs->KindFromFileName(name);
            if (kind == select_all_kinds) {
                tell(save_failed + QStringLiteral("Unrecognized\nname extension: ") + extension, quiet);
                return 0;
            }
        } else if (last_active) {
            kind = last_active->GetKind();
        } else {
            tell(save_failed + QStringLiteral("No document\nof selected type."), quiet);
            return 0;
        }
    } else if (!extension.isEmpty()) {
        const int wanted = normalize_doc_kind(kind);
        const int extension_kind = docs->KindFromFileName(name);
        if (extension_kind != wanted) {
            if (last_active && last_active->GetKind() == kind_graphic && wanted == kind_graphic &&
                extension_kind == kind_automation) {
                // The graphic's texts go into the automation file; its own file stays.
                const DOC_TEMPLATE* automation = docs->GetTemplate(kind_automation);
                const QString target = make_document_path(automation ? automation->GetFolder() : QString(), name, -1);
                check_remote_write(target);
                if (!g_hooks.save_automation_record) {
                    tell(save_failed + QStringLiteral("Automation records cannot be written yet."), quiet);
                    return 0;
                }
                if (!g_hooks.save_automation_record(last_active, target))
                    return 0;
                if (DOC_TEMPLATE* graphic = template_of(last_active))
                    graphic->SetSavedFile(target);
                last_active->SetModified(false);
                return 1;
            }
            tell(save_failed + QStringLiteral("Name extension,\n") + extension +
                     QStringLiteral(", is invalid for selected file type."),
                 quiet);
            return 0;
        }
    }

    DOC_TEMPLATE* kind_template = docs->GetTemplate(kind);
    FSTRING path(make_document_path(kind_template ? kind_template->GetFolder() : docs->GetCurrentDirectory(), name,
                                    normalize_doc_kind(kind)));
    if (path.isEmpty() || !path.ToPosixPath()) {
        tell(save_failed + (path.isEmpty() ? QStringLiteral("Missing file name.") : current_message_text()), quiet);
        return 0;
    }
    DIVUD_DOC* document = docs->GetDocument(kind, create_never);
    if (!document || document->GetKind() == kind_automation) {
        tell(save_failed + QStringLiteral("No document\nof selected type."), quiet);
        return 0;
    }
    // Judged before anything of the document changes: a refused save leaves it as it was.
    check_remote_write(path);
    document->GetSaveWarnings().Clear();
    GRAPHIC_FILE_INTERFACE* graphic = graphic_of(document);
    if (graphic && graphic->UsesItselfAsTexture(path)) {
        tell(QStringLiteral("Could not save file '%1'. It uses itself as a texture.").arg(path), quiet);
        return 0;
    }
    document->SetComment(args.comment);
    if (graphic) {
        if (!args.selection)
            graphic->ClearSelectionMarks();
        GRAPHIC_SAVE_OPTIONS options;
        options.glyphs = args.glyphs;
        options.bitmap = uint8_t(args.bitmap != 0);
        options.compress = uint8_t(args.compress != 0);
        options.export_key = uint8_t(args.export_key != 0);
        options.auto_comment = uint8_t(args.auto_comment != 0);
        options.bmp_bits = uint8_t(args.bmp_bits);
        options.raster = VIDEO_RASTER(args.screen_width, args.screen_height, current_raster().aspect);
        graphic->SetSaveOptions(options);
        if (args.auto_comment)
            document->SetComment(graphic->GraphicText());
    }
    if (!document->SaveNative(path, quiet, args.selection != 0))
        return 0;
    if (!quiet)
        document->GetSaveWarnings().Report();
    if (g_hooks.emem_file_used)
        g_hooks.emem_file_used(path, document->GetKind());
    return 1;
}

int save_selected_document(const FILE_SAVE_ARGS& args)
{
    DIVUD_DOC* document = manager() ? manager()->GetDocument(args.type, create_never) : nullptr;
    if (document && is_tool_window_kind(document->GetKind()))
        document = is_tool_window_kind(args.type) ? nullptr : manager()->GetDocument(kind_graphic, create_never);
    if (!document || document->GetKind() == kind_automation) {
        // Shown whatever quiet says: there is nothing to save.
        report_error(QStringLiteral("Could not save file.  No document\nof selected type."));
        return 0;
    }
    FILE_SAVE_ARGS own = args;
    own.name = document->GetPathName();
    own.comment = document->GetComment();
    return save_document_file(own);
}

// ---- the program's entries -----------------------------------------------------------

bool open_file_from_outside(const QString& path)
{
    // A file named from outside is where it says; its name is shown in full when it is not.
    DIVUD_DOC* document = open_document_file(path, 0, nullptr, 0, 0, settings_nonnative_aspect(),
                                              settings_unknown_resolution(), 0);
    show_window_of_opened_file(document, path);
    if (document)
        graphic_notifier().Notify(nullptr, notice_file_opened, uintptr_t(document->GetKind()), intptr_t(document),
                                  NOTIFY_CHANNEL::mode_post, nullptr);
    return document != nullptr;
}

QStringList open_dialog_filters()
{
    // The pictures the graphic windows read, by their usual names (the imaging library
    // reads more, found under "All Files").
    static const char16_t* const picture_patterns[] = {u"*.bmp", u"*.tga", u"*.vii", u"*.jpg", u"*.jpeg", u"*.tif",
                                                       u"*.tiff", u"*.png", u"*.gif", u"*.psd", u"*.pcx", u"*.pct",
                                                       u"*.pic", u"*.g", u"*.fw", u"*.20k", u"*.tv"};
    DOC_MANAGER* docs = manager();
    QStringList every;
    QStringList kinds;
    const auto add_pattern = [&every](const QString& extension) {
        const QString pattern = u'*' + extension.toLower();
        if (extension.startsWith(u'.') && !every.contains(pattern))
            every << pattern;
    };
    if (docs)
        for (const DOC_TEMPLATE* t : docs->AllTemplates()) {
            const QString filter = t->GetDocString(doc_string_filter_name);
            if (!filter.isEmpty() && !kinds.contains(filter))
                kinds << filter;
            add_pattern(t->GetDefaultExtension());
        }
    // The native graphic's own name (what the graphic's save writes), automation records
    // and text.
    const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
    add_pattern(hooks.native_graphic_ext ? hooks.native_graphic_ext() : QStringLiteral(".kvo"));
    add_pattern(QStringLiteral(".atx"));
    add_pattern(QStringLiteral(".txt"));
    for (const char16_t* pattern : picture_patterns)
        add_pattern(QString::fromUtf16(pattern).mid(1));
    // The first filter is the one the dialog starts with: every kind the program opens.
    QStringList filters;
    filters << QStringLiteral("All %1 Files (%2)").arg(QCoreApplication::applicationName(), every.join(u' '));
    filters << kinds;
    filters << QStringLiteral("All Files (*)");
    return filters;
}

QString ask_file_to_open(const DOC_TEMPLATE* doc_template)
{
    DOC_MANAGER* docs = manager();
    if (!doc_template && docs)
        doc_template = docs->GetTemplate(select_last_active);
    if (!doc_template && docs)
        doc_template = docs->GetTemplate(kind_graphic);
    const QString folder = doc_template ? doc_template->GetFolder() : get_working_directory();
    const QString filters = open_dialog_filters().join(QStringLiteral(";;"));
    if (g_hooks.choose_file_to_open)
        return g_hooks.choose_file_to_open(folder, filters);
    if (const auto& dialog = installed_open_dialog())
        return dialog(folder, filters);
    if (!app_running_headless())
        return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open"), folder, filters);
    return QString();
}

bool open_file_from_menu()
{
    const QString name = ask_file_to_open(nullptr);
    if (name.isEmpty())
        return false;
    return open_file_from_outside(name);
}

void register_file_road()
{
    // Read-next opens its file by the open road.
    set_channel_open_road([](const QString& path) { open_document_file(path, 0, nullptr, 0, 0, 0, 0, 0); });
}
