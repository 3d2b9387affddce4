/*
 * Asks for the names of files to open or save, in a dialog of two layers. The base layer lists the
 * folder, its subfolders, the mount points and the filter types, and turns the typed text into a
 * full path. The derived layer adds document kinds, comments, file information, extension guessing
 * and the overwrite question. Run sets the start values, DoModal prepares the items once and shows
 * them, and OnOk closes the dialog unless OnFileNameOK refuses the name. Settings are edited in a
 * copy, which an accepted save writes back. The last part installs ready-made askers as hooks.
 */
#include "shell/file_dialog.h"

#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/settings.h"
#include "shell/file_list.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/divud_doc.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog_controls.h"
#include "shell/file_options.h"
#include "shell/file_name_iter.h"
#include "shell/message_policy.h"
#include "shell/read_into_window.h"
#include "shell/search_path_dialog.h"
#include "platform/regular_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>

namespace
{
// Shared by all dialogs of the run. An unset member means the built-in way: exec for run_modal,
// run_format_options for run_options.
FILE_DIALOG_HOOKS g_hooks;

// clang-format off
const CONTROL_ROW file_dialog_rows[] = {
    {FILE_DEL_DLG::id_name_label, control_label, u"File &Name:", {10, 8, 200, 18}},
    {FILE_DEL_DLG::id_name, control_edit, u"", {10, 28, 200, 24}},
    {FILE_DEL_DLG::id_file_list, control_list_box, u"", {10, 56, 200, 170}},
    {FILE_DEL_DLG::id_type_label, control_label, u"List Files of &Type:", {10, 232, 200, 18}},
    {FILE_DEL_DLG::id_type_box, control_drop_list, u"", {10, 252, 200, 26}},
    {FILE_DEL_DLG::id_comment_label, control_label, u"Co&mment:", {10, 286, 200, 18}},
    {FILE_DEL_DLG::id_comment, control_edit, u"", {10, 306, 414, 24}},
    {FILE_DEL_DLG::id_dir_label, control_label, u"&Directories:", {222, 8, 200, 18}},
    {FILE_DEL_DLG::id_folder_label, control_label, u"", {222, 28, 202, 24}},
    {FILE_DEL_DLG::id_dir_list, control_list_box, u"", {222, 56, 202, 170}},
    {FILE_DEL_DLG::id_drive_label, control_label, u"Dri&ves:", {222, 232, 200, 18}},
    {FILE_DEL_DLG::id_drive_box, control_drop_list, u"", {222, 252, 202, 26}},
    {FILE_DEL_DLG::id_ok, control_push_button, u"&OK", {436, 28, 96, 28}},
    {FILE_DEL_DLG::id_cancel, control_push_button, u"&Cancel", {436, 62, 96, 28}},
    {FILE_DEL_DLG::id_help, control_push_button, u"&Help", {436, 96, 96, 28}},
    {FILE_DEL_DLG::id_save_selection, control_push_button, u"Save &Selection", {436, 96, 96, 28}},
    {FILE_DEL_DLG::id_read_only, control_check_box, u"&Read Only", {436, 130, 96, 22}},
    {FILE_DEL_DLG::id_network, control_push_button, u"Net&work...", {436, 158, 96, 28}},
    {FILE_DEL_DLG::id_options, control_push_button, u"Opt&ions...", {436, 192, 96, 28}},
    {FILE_DEL_DLG::id_add_to_search_path, control_check_box, u"&Add directory to Search Path", {10, 286, 300, 22}},
    {FILE_DEL_DLG::id_info_frame, control_group_box, u"File info:", {10, 286, 522, 70}},
    {FILE_DEL_DLG::id_open_info, control_label, u"file open stat text", {20, 306, 500, 20}},
    {FILE_DEL_DLG::id_open_comment_info, control_label, u"file open stat comment", {20, 328, 500, 20}},
    {FILE_DEL_DLG::id_save_info, control_label, u"file save as stats", {10, 338, 522, 20}},
};
// clang-format on

// Items the table holds hidden: the comment, the information lines and their frame, the
// search-path box, and the buttons this system has nothing behind (help pages of the
// dialog, read-only opening, network drives: shares are mounted folders here).
const int hidden_items[] = {
    FILE_DEL_DLG::id_comment_label, FILE_DEL_DLG::id_comment, FILE_DEL_DLG::id_save_info,
    FILE_DEL_DLG::id_info_frame, FILE_DEL_DLG::id_add_to_search_path, FILE_DEL_DLG::id_help,
    FILE_DEL_DLG::id_read_only, FILE_DEL_DLG::id_network,
};

// An id without an item is passed over, so the callers can go through whole lists of ids without
// testing each one.
void show_item(QWidget* dialog, int id, bool show)
{
    if (QWidget* item = dlg_item(dialog, id))
        item->setVisible(show);
}

void set_item_text(QWidget* dialog, int id, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(dlg_item(dialog, id)))
        label->setText(text);
}

// A folder of that name does not count, and a link counts by its target: one that leads nowhere is
// reported as not existing.
bool file_exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool has_wildcard(const QString& text)
{
    return text.contains(u'*') || text.contains(u'?');
}

// "/a" becomes "/a/" and "/" stays "/", so joined paths get no double slash at the root. FillLists
// also relies on the closing slash when it compares path prefixes.
QString with_separator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The extension with its dot of the last component of a path; empty when none.
QString extension_of(const QString& path)
{
    const int slash = int(path.lastIndexOf(u'/'));
    const int dot = int(path.lastIndexOf(u'.'));
    // The dot must stand after the first character of the last component. "/a/b.c" has its slash
    // at 2 and its dot at 4, which gives ".c"; "/a/.b" has them at 2 and 3 and counts as having no
    // extension. A dot in a folder's name lies before the slash and is ignored.
    return dot > slash + 1 ? path.mid(dot) : QString();
}

// The path with its extension replaced (ext with or without its dot; empty removes it).
QString with_extension(const QString& path, const QString& ext)
{
    // Only the last extension is exchanged: "x.tar.gz" with "b" or ".b" gives "x.tar.b". A name
    // without an extension simply gets the new one.
    QString base = path;
    const QString old = extension_of(path);
    if (!old.isEmpty())
        base.chop(old.size());
    if (ext.isEmpty())
        return base;
    return base + (ext.startsWith(u'.') ? ext : u'.' + ext);
}

// The patterns of a filter entry as a list.
QStringList patterns_of(const QString& patterns)
{
    // "*.aut; *.atx" gives two patterns; the trimming lets the entries have spaces after the
    // semicolons.
    QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : list)
        pattern = pattern.trimmed();
    return list;
}

int ask(const QString& text, int buttons, int icon)
{
    return presenter().MessageBox(text, buttons, icon);
}

// Can be null; the callers in this file test it and then do without templates, documents or the
// current folder.
DOC_MANAGER* manager()
{
    return get_doc_manager();
}
} // namespace

FILE_DIALOG_HOOKS& file_dialog_hooks()
{
    return g_hooks;
}

// ---- the settings copy -------------------------------------------------------------------

FILE_DIALOG_SETTINGS FILE_DIALOG_SETTINGS::From(const SETTINGS& settings)
{
    // From and Into must name the same fields. One left out of Into could be edited in the dialog
    // but would not reach the settings.
    FILE_DIALOG_SETTINGS copy;
    copy.video_standard = settings.video_standard;
    copy.custom_hz_res = settings.custom_hz_res;
    copy.custom_vt_res = settings.custom_vt_res;
    copy.nonnative_aspect = settings.nonnative_aspect;
    copy.unknown_resolution = settings.unknown_resolution;
    copy.glyph_record = settings.glyph_record;
    copy.bitmap_record = settings.bitmap_record;
    copy.use_file_compression = settings.use_file_compression;
    copy.export_with_key = settings.export_with_key;
    copy.auto_comment = settings.auto_comment;
    return copy;
}

void FILE_DIALOG_SETTINGS::Into(SETTINGS& settings) const
{
    // Fields not named here keep their values in the target. run_format_options depends on this
    // when it lays the dialog's copy over a full clone.
    settings.video_standard = video_standard;
    settings.custom_hz_res = custom_hz_res;
    settings.custom_vt_res = custom_vt_res;
    settings.nonnative_aspect = nonnative_aspect;
    settings.unknown_resolution = unknown_resolution;
    settings.glyph_record = glyph_record;
    settings.bitmap_record = bitmap_record;
    settings.use_file_compression = use_file_compression;
    settings.export_with_key = export_with_key;
    settings.auto_comment = auto_comment;
}

FILE_DIALOG_SETTINGS FILE_DIALOG_SETTINGS::Current()
{
    const SETTINGS* settings = GetSettings();
    // Without a settings object the dialog works on default values, and Write then does nothing.
    return settings ? From(*settings) : FILE_DIALOG_SETTINGS();
}

void FILE_DIALOG_SETTINGS::Write() const
{
    if (SETTINGS* settings = GetSettings())
        Into(*settings);
}

// ---- FILE_DEL_DLG ------------------------------------------------------------------------

FILE_DEL_DLG::FILE_DEL_DLG(bool open, const QString& default_ext, const QString& file_name,
                           const std::vector<FILE_FILTER>& filters, QWidget* parent, int template_id)
    : DIVUD_DIALOG(template_id, parent), m_open(open), m_default_ext(default_ext), m_start_name(file_name),
      m_filters(filters)
{
    setWindowTitle(open ? QStringLiteral("Open") : QStringLiteral("Save As"));
    // The items must exist before the rest of the constructor runs, because hiding, taking over
    // and linking the labels all look them up by id.
    build_controls(this, file_dialog_rows);
    setFixedSize(542, 366);
    // This is the starting state only; FILE_DIALOG::ShowForMode shows some of these items again,
    // depending on open or save.
    for (int id : hidden_items)
        show_item(this, id, false);
    // The four items that make the folder's names a list to step through.
    take_over_dlg_item(new FILE_LISTBOX(this), id_file_list, this);
    take_over_dlg_item(new FILE_EDIT(this), id_name, this);
    take_over_dlg_item(new FILE_DIR_BOX(this), id_dir_list, this);
    take_over_dlg_item(new FILE_DRIVE_BOX(this), id_drive_box, this);
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(this, id_ok)))
        ok->setDefault(true);
    // Each label's key leads to the item it names.
    const int buddies[][2] = {{id_name_label, id_name},       {id_type_label, id_type_box},
                              {id_dir_label, id_dir_list},    {id_drive_label, id_drive_box},
                              {id_comment_label, id_comment}};
    // Linked after the four items were taken over, so that a label leads to the widget that now
    // answers to the id and not to the one from the table.
    for (const auto& pair : buddies)
        if (auto* label = qobject_cast<QLabel*>(dlg_item(this, pair[0])))
            label->setBuddy(dlg_item(this, pair[1]));
}

FILE_DEL_DLG::~FILE_DEL_DLG() = default;

// The cast checks the class, so this is null if the id belongs to a plain edit box. The accessors
// for the file, folder and drive lists work the same way and depend on the take-over in the
// constructor.
FILE_EDIT* FILE_DEL_DLG::NameBox() const
{
    return qobject_cast<FILE_EDIT*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_name));
}

FILE_LISTBOX* FILE_DEL_DLG::FileList() const
{
    return qobject_cast<FILE_LISTBOX*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_file_list));
}

FILE_DIR_BOX* FILE_DEL_DLG::DirList() const
{
    return qobject_cast<FILE_DIR_BOX*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_dir_list));
}

FILE_DRIVE_BOX* FILE_DEL_DLG::DriveBox() const
{
    return qobject_cast<FILE_DRIVE_BOX*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_drive_box));
}

QComboBox* FILE_DEL_DLG::TypeBox() const
{
    return qobject_cast<QComboBox*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_type_box));
}

QLabel* FILE_DEL_DLG::FolderLabel() const
{
    return qobject_cast<QLabel*>(dlg_item(const_cast<FILE_DEL_DLG*>(this), id_folder_label));
}

bool FILE_DEL_DLG::BuildFilter(const DOC_TEMPLATE* doc_template, QString& default_ext, const QString& extra_filter)
{
    // The list is rebuilt from nothing in a fixed order: the one template given or all of them,
    // the family files, all files, then the extra pairs. Filter indexes count from 1 in this
    // order, so a change of order changes what a remembered index means.
    m_filters.clear();
    std::vector<const DOC_TEMPLATE*> templates;
    if (doc_template)
        templates.push_back(doc_template);
    else if (const DOC_MANAGER* docs = manager())
        templates.assign(docs->AllTemplates().begin(), docs->AllTemplates().end());
    for (const DOC_TEMPLATE* t : templates) {
        const QString ext = t->GetDocString(doc_string_filter_ext);
        const QString name = t->GetDocString(doc_string_filter_name);
        // A template lacking either string gets no entry, so a position in m_filters is not a
        // position among the templates.
        if (ext.isEmpty() || name.isEmpty())
            continue;
        // The extension brings its own dot: ".aut" becomes "*.aut" and then "*.aut;*.atx". Because
        // of the semicolon GetSelectedTypeExt reports no single extension for this entry, and the
        // default extension is used instead.
        QString patterns = u'*' + ext;
        if (ext.compare(QStringLiteral(".aut"), Qt::CaseInsensitive) == 0)
            patterns += QStringLiteral(";*.atx");
        m_filters.push_back({name, patterns});
    }
    if (doc_template) {
        // Kept without its dot, ".aut" as "aut"; with_extension puts the dot back. Without a
        // template both the extension and the filter index stay as they were.
        default_ext = doc_template->GetDefaultExtension().mid(1);
        m_default_ext = default_ext;
        m_filter_index = 1;
    }
    // The product family's files: "name|patterns|".
    QString family = family_files_filter();
    // "A|*.a;*.b|" loses its last bar and is cut at the first one left, into the name "A" and the
    // patterns "*.a;*.b". Text with no bar, or with nothing before it, adds no entry.
    if (family.endsWith(u'|'))
        family.chop(1);
    const int bar = int(family.indexOf(u'|'));
    if (bar > 0)
        m_filters.push_back({family.left(bar), family.mid(bar + 1)});
    m_filters.push_back({QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")});
    const QStringList extra = extra_filter.split(u'|', Qt::SkipEmptyParts);
    // Names and patterns are taken in pairs, and a last part without a partner is dropped: of
    // three parts only the first two are used. Empty parts were removed by the split, so a pair
    // with an empty half would shift those after it.
    for (int i = 0; i + 1 < extra.size(); i += 2)
        m_filters.push_back({extra[i], extra[i + 1]});
    return true;
}

void FILE_DEL_DLG::SetFilterIndex(int index)
{
    // The index counts from 1 and the combo box from 0. A value out of range is stored all the
    // same and put right by Prepare. Setting the box from code does not emit activated, so the
    // file list is not refilled here.
    m_filter_index = index;
    if (QComboBox* types = TypeBox(); types && index >= 1 && index <= types->count())
        types->setCurrentIndex(index - 1);
}

bool FILE_DEL_DLG::SetFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // A refused folder leaves the current one in place; Prepare uses the false result to go on to
    // its next candidate.
    if (folder.isEmpty() || !info.isDir())
        return false;
    // Kept absolute and cleaned, without a closing slash except for the root. FillLists splits it
    // into parts and Run compares it with another cleaned path.
    m_folder = QDir::cleanPath(info.absoluteFilePath());
    // Before the dialog is prepared only the member is set; OnInitDialog fills the lists once the
    // items are wired.
    if (m_prepared)
        FillLists();
    return true;
}

void FILE_DEL_DLG::Prepare()
{
    if (QComboBox* types = TypeBox()) {
        types->clear();
        for (const FILE_FILTER& filter : m_filters)
            types->addItem(filter.name);
        // An index outside 1 to the number of filters falls back to the first filter. With no
        // filters it becomes 0, and the box is then set to -1, which means no entry.
        if (m_filter_index < 1 || m_filter_index > int(m_filters.size()))
            m_filter_index = m_filters.empty() ? 0 : 1;
        types->setCurrentIndex(m_filter_index - 1);
    }
    // The dialog's own folder: the one it was given, else the manager's current folder,
    // else home; never the process's working directory.
    if (m_folder.isEmpty() && !SetFolder(m_initial_folder)) {
        const DOC_MANAGER* docs = manager();
        // Home is used when there is no manager or when its current directory is not an existing
        // folder.
        if (!docs || !SetFolder(docs->GetCurrentDirectory()))
            SetFolder(QDir::homePath());
    }
    // The start name stands selected: what the person types replaces it.
    if (FILE_EDIT* box = NameBox()) {
        box->setText(m_start_name);
        box->selectAll();
    }
    if (FILE_LISTBOX* list = FileList())
        list->setSelectionMode(m_multiple ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
}

// Must run only once for a dialog, which the m_prepared test in DoModal ensures. Connecting twice
// would make one click on OK run OnOk two times.
void FILE_DEL_DLG::WireItems()
{
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(this, id_ok)))
        connect(ok, &QPushButton::clicked, this, [this]() { OnOk(); });
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(this, id_cancel)))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so filling
    // the box from code does not start another refill. The drive box is wired the same way.
    if (QComboBox* types = TypeBox())
        connect(types, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnTypeChosen(index); });
    if (FILE_DIR_BOX* dirs = DirList()) {
        connect(dirs, &QListWidget::itemActivated, this,
                [this, dirs](QListWidgetItem* item) { OnFolderActivated(dirs->row(item)); });
        // Moving the highlight only reports a change of selection; the folder itself changes when
        // a row is activated.
        connect(dirs, &QListWidget::currentRowChanged, this, [this]() { OnSelectionChanged(id_dir_list); });
    }
    if (FILE_DRIVE_BOX* drives = DriveBox())
        connect(drives, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnDriveChosen(index); });
    if (FILE_LISTBOX* files = FileList()) {
        connect(files, &QListWidget::itemSelectionChanged, this, [this, files]() {
            // Changes of selection during a refill are not choices, and letting them through could
            // replace the typed name.
            if (files->IsFilling())
                return;
            const QList<QListWidgetItem*> chosen = files->selectedItems();
            // A name chosen in the list (by the mouse, the keys or a step) is the name.
            if (!chosen.isEmpty() && NameBox()) {
                // Several names are joined with spaces for display only. OnOk takes multiple
                // choices from the list rows instead, since a name holding a space could not be
                // told apart in the joined text.
                QStringList names;
                for (QListWidgetItem* item : chosen)
                    names << item->text();
                NameBox()->setText(names.join(u' '));
            }
            OnSelectionChanged(id_file_list);
        });
        // The selection handler has already put the activated name in the box, so this can go the
        // same way as the OK button.
        connect(files, &QListWidget::itemActivated, this, [this]() { OnOk(); });
    }
}

void FILE_DEL_DLG::OnInitDialog()
{
    WireItems();
    FillLists();
    ApplyControlColors();
}

void FILE_DEL_DLG::FillLists()
{
    if (QLabel* label = FolderLabel()) {
        // A long folder keeps its end, the part that tells folders apart.
        label->setText(label->fontMetrics().elidedText(m_folder, Qt::ElideLeft, label->width()));
        label->setToolTip(m_folder);
    }
    // Folders: the path from the root down to the folder shown, then its subfolders.
    if (FILE_DIR_BOX* dirs = DirList()) {
        // Clearing the list and setting its row would otherwise emit currentRowChanged and refresh
        // the file information in the middle of the fill.
        const QSignalBlocker quiet(dirs);
        dirs->clear();
        QStringList parts = m_folder.split(u'/', Qt::SkipEmptyParts);
        QString path = QStringLiteral("/");
        // The row shows an indented name, while the full path travels in UserRole for
        // OnFolderActivated. For "/a/b" with a subfolder "c" the rows are "/", "a", "b" and "c",
        // indented by 0, 2, 4 and 6 spaces.
        auto add = [dirs](const QString& text, const QString& full, int depth) {
            auto* item = new QListWidgetItem(QString(depth * 2, u' ') + text, dirs);
            item->setData(Qt::UserRole, full);
        };
        add(QStringLiteral("/"), path, 0);
        int depth = 1;
        for (const QString& part : parts) {
            path = with_separator(path) + part;
            add(part, path, depth++);
        }
        // Taken before the subfolders are added, so it is the row of the folder shown: row 2 for
        // "/a/b".
        const int current = dirs->count() - 1;
        const QStringList subfolders =
            QDir(m_folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString& sub : subfolders)
            add(sub, with_separator(m_folder) + sub, depth);
        dirs->setCurrentRow(current);
    }
    // Drives: the mount points, the one holding the folder chosen.
    if (FILE_DRIVE_BOX* drives = DriveBox()) {
        const QSignalBlocker quiet(drives);
        drives->clear();
        QStringList roots;
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
            if (volume.isValid() && volume.isReady())
                roots << volume.rootPath();
        // The root stays on offer even when the volume list does not report it as ready.
        if (!roots.contains(QStringLiteral("/")))
            roots << QStringLiteral("/");
        roots.removeDuplicates();
        std::sort(roots.begin(), roots.end());
        int best = -1;
        for (int i = 0; i < roots.size(); ++i) {
            drives->addItem(roots[i]);
            const QString root = with_separator(roots[i]);
            // The longest mount point that holds the folder wins: for "/mnt/a/b" both "/" and
            // "/mnt/a" fit, and "/mnt/a" is taken. The closing slash on both sides keeps "/mnt/a"
            // from fitting "/mnt/ab".
            if (with_separator(m_folder).startsWith(root) && (best < 0 || root.size() > roots[best].size()))
                best = i;
        }
        drives->setCurrentIndex(best);
    }
    // Files of the type chosen, handed over in the folder's own order: the list sorts them.
    if (FILE_LISTBOX* files = FileList()) {
        QStringList patterns;
        // A pattern typed into the name box goes before the chosen type and stays in force,
        // through changes of folder too, until OnTypeChosen clears it.
        if (!m_pattern_override.isEmpty())
            patterns = patterns_of(m_pattern_override);
        else if (m_filter_index >= 1 && m_filter_index <= int(m_filters.size()))
            patterns = patterns_of(m_filters[m_filter_index - 1].patterns);
        else
            patterns << QStringLiteral("*");
        const QSignalBlocker quiet(files);
        files->BeginFill();
        const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& entry : entries) {
            if (!entry.isFile())
                continue;
            const QString name = entry.fileName();
            // The first pattern that fits ends the search, so a name that fits two, such as
            // "x.aut" with "*.aut;*.a*", is listed once.
            for (const QString& pattern : patterns)
                if (wildcard_match_nocase(pattern, name)) {
                    files->AddName(name);
                    break;
                }
        }
        files->EndFill();
    }
}

void FILE_DEL_DLG::OnFolderActivated(int row)
{
    FILE_DIR_BOX* dirs = DirList();
    if (!dirs || row < 0 || row >= dirs->count())
        return;
    // The path is read out before SetFolder runs, because the refill deletes the row that holds
    // it. The refill also blocks the list's signals, so the change has to be reported by hand
    // afterwards.
    SetFolder(dirs->item(row)->data(Qt::UserRole).toString());
    OnSelectionChanged(id_dir_list);
}

void FILE_DEL_DLG::OnDriveChosen(int index)
{
    if (FILE_DRIVE_BOX* drives = DriveBox(); drives && index >= 0)
        SetFolder(drives->itemText(index));
    OnSelectionChanged(id_drive_box);
}

void FILE_DEL_DLG::OnTypeChosen(int index)
{
    // The box counts from 0 and the filters from 1, so entry 0 becomes filter 1. The typed pattern
    // must be cleared before the refill, or it would still hide the chosen type.
    m_filter_index = index + 1;
    m_pattern_override.clear();
    FillLists();
}

void FILE_DEL_DLG::OnSelectionChanged(int) {}

// False accepts the name and true keeps the dialog open. The name is passed by reference so that a
// derived dialog can replace it, for example by adding an extension.
bool FILE_DEL_DLG::OnFileNameOK(QString&)
{
    return false;
}

void FILE_DEL_DLG::OnOk()
{
    FILE_EDIT* box = NameBox();
    const QString text = box ? box->text().trimmed() : QString();
    // With multiple choice, selected rows win over the text in the box. They go out as they are,
    // without OnFileNameOK, and m_path is the first of them.
    if (m_multiple && FileList() && FileList()->selectedItems().size() > 0) {
        m_paths.clear();
        for (QListWidgetItem* item : FileList()->selectedItems())
            m_paths << with_separator(m_folder) + item->text();
        m_path = m_paths.constFirst();
        accept();
        return;
    }
    if (text.isEmpty())
        return;
    QString full = text;
    // "~/a" becomes the home folder followed by "/a". Something like "~b" is an ordinary name in
    // the folder shown.
    if (full == u'~' || full.startsWith(QStringLiteral("~/")))
        full = QDir::homePath() + full.mid(1);
    else if (!full.startsWith(u'/'))
        full = with_separator(m_folder) + full;
    // Takes out the dots: "../x" typed in "/a/b" becomes "/a/x".
    full = QDir::cleanPath(full);
    // A folder is entered instead of returned. This comes before the wildcard test, so a folder
    // with a star in its name can still be entered.
    if (QFileInfo(full).isDir()) {
        SetFolder(full);
        if (box)
            box->clear();
        return;
    }
    const QFileInfo info(full);
    if (has_wildcard(info.fileName())) {
        // A pattern lists its folder (when there is one) through it.
        SetFolder(info.absolutePath());
        m_pattern_override = info.fileName();
        FillLists();
        return;
    }
    // The parent folder is checked before OnFileNameOK, which then only has to deal with the name
    // and its extension.
    if (!QFileInfo(info.absolutePath()).isDir()) {
        ask(QStringLiteral("%1\nPath does not exist.\nPlease verify the correct path was given.").arg(text),
            MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
        return;
    }
    // A copy that OnFileNameOK may change; the changed name is what gets returned.
    QString name = full;
    if (OnFileNameOK(name))
        return;
    m_path = name;
    m_paths = QStringList{name};
    accept();
}

int FILE_DEL_DLG::DoModal()
{
    // Start name, filters and folder must be set before the first call, because a later call on
    // the same dialog skips this part and shows the items as they were left.
    if (!m_prepared) {
        Prepare();
        m_prepared = true;
        OnInitDialog();
    }
    // Asked after the items are prepared, so a hook finds a filled dialog, and before the test for
    // a person, so it also works unattended.
    if (g_hooks.run_modal)
        return g_hooks.run_modal(*this);
    if (!questions_reach_a_person()) {
        log_write(QStringLiteral("The dialog \"%1\" was not shown: nobody can answer it\n").arg(windowTitle()));
        // To the caller this is the same as Cancel.
        return QDialog::Rejected;
    }
    return exec();
}

bool FILE_DEL_DLG::Run(QString& path, int kind, const QString& title, bool open, bool multiple)
{
    m_open = open;
    m_multiple = multiple;
    if (!title.isEmpty())
        setWindowTitle(title);
    // A kind of -1 means no template; the dialog then uses the folder and filter index set
    // beforehand.
    DOC_TEMPLATE* doc_template = kind != -1 && manager() ? manager()->GetTemplate(kind) : nullptr;
    QString kind_folder;
    if (doc_template) {
        kind_folder = doc_template->GetFolder();
        if (!kind_folder.isEmpty()) {
            // A kind's folder exists before the dialog opens in it.
            make_folder_path(kind_folder);
            m_initial_folder = kind_folder;
        }
        // The index is remembered separately for opening and saving. A value of 0 or less leaves
        // the present choice alone.
        const int remembered = int(doc_template->GetFilterIndex(open));
        if (remembered > 0)
            m_filter_index = remembered;
    }
    QString name = path;
    if (!name.isEmpty()) {
        // A name in the kind's own folder loses its path. Another full name moves the start
        // folder: "/a/b.c" starts in "/a" with "b.c" in the box. If "/a" does not exist, the full
        // name stays in the box.
        if (FSTRING(name).DirEquals(kind_folder)) {
            name = FSTRING(name).ToFileTitle();
        } else if (name.startsWith(u'/')) {
            // A full name starts the dialog in its folder.
            const QFileInfo info(name);
            if (info.absoluteDir().exists()) {
                m_initial_folder = info.absolutePath();
                name = info.fileName();
            }
        }
    }
    m_start_name = name;
    // On Cancel the caller's path is untouched, and neither the folder nor the filter is
    // remembered.
    if (DoModal() != QDialog::Accepted)
        return false;
    path = m_path;
    if (doc_template) {
        // A save hands its folder to the template each time, an open only when it ended outside
        // the kind's folder. The kind's folder is cleaned first because m_folder is, and a closing
        // slash would otherwise make equal folders differ.
        if (!open || QString::compare(m_folder, QDir::cleanPath(kind_folder), Qt::CaseInsensitive) != 0)
            doc_template->WatchFolder(m_folder);
        // A negative index would become a huge unsigned number, so it is raised to 0 first.
        doc_template->SetFilterIndex(uint32_t(std::max(m_filter_index, 0)), open);
    }
    return true;
}

// ---- FILE_DIALOG -------------------------------------------------------------------------

FILE_DIALOG::FILE_DIALOG(bool open, uint32_t second_flag, bool open_options, QWidget* parent, int template_id)
    : FILE_DEL_DLG(open, QString(), QString(), {}, parent, template_id), m_second_flag(second_flag),
      m_open_options(open_options), m_settings(FILE_DIALOG_SETTINGS::Current())
{
    m_auto_comment = m_settings.auto_comment != 0;
    if (open_options) {
        // Pictures of another shape are padded and unknown resolutions keep their height;
        // in the copy, so that only a confirmed dialog changes the settings.
        m_settings.nonnative_aspect = 2;
        m_settings.unknown_resolution = 1;
    }
    if (QPushButton* options = qobject_cast<QPushButton*>(dlg_item(this, id_options)))
        connect(options, &QPushButton::clicked, this, [this]() { OnOptions(); });
    if (QPushButton* selection = qobject_cast<QPushButton*>(dlg_item(this, id_save_selection)))
        connect(selection, &QPushButton::clicked, this, [this]() { OnSaveSelection(); });
    // Connected in the constructor, so the start name set by Prepare already reaches
    // OnNameChanged; that is why the method tests m_initialised before it touches the keypad line.
    if (FILE_EDIT* box = NameBox())
        connect(box, &QLineEdit::textChanged, this, [this]() { OnNameChanged(); });
}

FILE_DIALOG::~FILE_DIALOG() = default;

DIVUD_DOC* FILE_DIALOG::KindDocument() const
{
    DOC_MANAGER* docs = manager();
    // A kind of 0 or less has no document here, so callers must be ready for null.
    return docs && m_kind > 0 ? docs->GetDocument(m_kind, create_never) : nullptr;
}

bool FILE_DIALOG::OpenForTemplate(const DOC_TEMPLATE* doc_template, QString& path)
{
    // With -1 Run looks up no template, and BuildFilter offers the types of all templates. The
    // local extension is not needed afterwards, since BuildFilter also stores it in the dialog.
    m_kind = doc_template ? doc_template->GetKind() : -1;
    QString default_ext;
    BuildFilter(doc_template, default_ext, QString());
    return Run(path, m_kind, QStringLiteral("Open"), true, false);
}

bool FILE_DIALOG::OpenWithFilters(const QStringList& filters, const QString& folder, QString& path)
{
    m_kind = -1;
    m_filters.clear();
    for (const QString& filter : filters) {
        // "Name (*.a *.b)": the patterns are the words between the last brackets.
        const qsizetype open = filter.lastIndexOf(u'(');
        const qsizetype close = filter.lastIndexOf(u')');
        // Entries without a proper pair of brackets are left out, and so are empty brackets
        // further down.
        if (open < 0 || close < open)
            continue;
        const QStringList patterns =
            filter.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts);
        if (!patterns.isEmpty())
            m_filters.push_back({filter, patterns.join(u';')});
    }
    // When no entry was usable, the filters of all templates stand in, so the type box is not left
    // empty.
    if (m_filters.empty()) {
        QString default_ext;
        BuildFilter(nullptr, default_ext, QString());
    }
    m_filter_index = 1;
    SetInitialFolder(folder);
    return Run(path, m_kind, QStringLiteral("Open"), true, false);
}

bool FILE_DIALOG::PromptSaveAs(DIVUD_DOC& document, QString& path, bool replace, QString& comment,
                               DOC_SAVE_OPTIONS& options)
{
    // UpdateComment reads this document while the dialog runs, so it must stay alive until the
    // dialog is done.
    m_document = &document;
    DOC_TEMPLATE* doc_template = document.FindTemplate();
    m_kind = doc_template ? doc_template->GetKind() : document.GetKind();
    m_comment = comment;
    const QString filter_ext = doc_template ? doc_template->GetDefaultExtension() : QString();
    QString name = path;
    if (replace && name.isEmpty()) {
        // From the title: its first eight characters, up to the first character that does
        // not belong in a file name.
        name = document.GetTitle().left(8);
        // The title "ab cd#e" is cut at position 2 and gives "ab"; "abcdefghij" has nothing to cut
        // and gives "abcdefgh". A title that begins with one of these characters leaves only the
        // extension.
        const int cut = int(name.indexOf(QRegularExpression(QStringLiteral("[ #%;/\\\\]"))));
        if (cut >= 0)
            name.truncate(cut);
        name += filter_ext;
    }
    m_overwrite_prompt = true;
    QString default_ext;
    BuildFilter(doc_template, default_ext, QString());
    // An entry on the keypad line replaces both the given path and the name made from the title.
    // Its own extension is exchanged for the default one of the template.
    if (KEYPAD_LINE* keypad = get_keypad_line()) {
        keypad->MarkTaken();
        name = with_extension(keypad->GetEntry(-1, false), QString()) + filter_ext;
    }
    // Returning here on Cancel leaves path, comment and options as the caller passed them, and the
    // settings unwritten.
    if (!Run(name, m_kind, document.GetSaveAsTitle(), false, false))
        return false;
    if (KEYPAD_LINE* keypad = get_keypad_line())
        if (DOC_TEMPLATE* last = manager() ? manager()->GetTemplate(select_last_active) : nullptr)
            keypad->SetText(last->SeekFileList());
    // The dialog is closed by now but its items still exist, so the comment is read as the user
    // left it.
    if (auto* box = qobject_cast<QLineEdit*>(dlg_item(this, id_comment)))
        m_comment = box->text();
    path = name;
    comment = m_comment;
    // m_auto_comment is the flag the dialog works with, so it has to go back into the copy before
    // Write stores the copy.
    m_settings.auto_comment = m_auto_comment ? 1 : 0;
    options.glyphs = m_settings.glyph_record;
    options.bitmap = m_settings.bitmap_record;
    options.compress = m_settings.use_file_compression;
    options.export_key = m_settings.export_with_key;
    options.auto_comment = m_auto_comment ? 1 : 0;
    options.selection = m_save_selection ? 1 : 0;
    m_settings.Write();
    return true;
}

// The two groups share the same area at the bottom of the window, both starting at y 286, so just
// one of them may be visible.
void FILE_DIALOG::ShowForMode(bool save)
{
    show_item(this, id_comment, save);
    show_item(this, id_comment_label, save);
    show_item(this, id_save_info, save);
    show_item(this, id_open_info, !save);
    show_item(this, id_open_comment_info, !save);
    show_item(this, id_info_frame, !save);
}

void FILE_DIALOG::OnInitDialog()
{
    // The base call wires and fills the lists first; the name stepping below needs the filled file
    // list.
    FILE_DEL_DLG::OnInitDialog();
    // Removes the texts the control table gave these labels, so they do not show before a file is
    // described.
    for (int id : {id_open_info, id_save_info, id_open_comment_info})
        set_item_text(this, id, QString());
    ShowForMode(!m_open);
    DIVUD_DOC* document = KindDocument();
    const bool graphic = document && document->GetKind() == kind_graphic;
    // The Options button appears only for a graphic document, and only if a hook or a format's
    // options dialog stands behind it.
    show_item(this, id_options, graphic && (g_hooks.run_options || file_options_available(!m_open)));
    show_item(this, id_save_selection, graphic && !m_open);
    FILE_EDIT* box = NameBox();
    // When the name box asks for a first step, SelectNextName also refreshes the comment and the
    // information; otherwise that has to be done here.
    if (box && box->InitForKind(m_kind, m_open)) {
        SelectNextName();
    } else {
        UpdateComment();
        UpdateFileInfo();
    }
    // Whichever name the dialog starts with stands selected: typing replaces it.
    if (box)
        box->selectAll();
    // Set last, so that signals raised during the setup reach neither OnSelectionChanged's refresh
    // nor the keypad line.
    m_initialised = true;
}

void FILE_DIALOG::OnSelectionChanged(int id)
{
    if (!m_initialised)
        return;
    if (id == id_file_list || id == id_dir_list || id == id_drive_box) {
        UpdateComment();
        UpdateFileInfo();
    }
}

QString FILE_DIALOG::GetSelectedPath() const
{
    const FILE_EDIT* box = NameBox();
    // The folder shown and the text are joined as they stand, without the handling of "~", full
    // names and extensions that OnOk does. An empty box gives just the folder with a slash, so the
    // comment and information updates test the text first.
    return with_separator(m_folder) + (box ? box->text() : QString());
}

void FILE_DIALOG::HideCommentAndInfo()
{
    // The comment box stands for the whole group: without it nothing is hidden. OnInitDialog shows
    // part of the group again, so this only lasts when called after it.
    if (!dlg_item(this, id_comment))
        return;
    for (int id : {id_comment, id_comment_label, id_open_comment_info, id_save_info, id_open_info, id_info_frame})
        show_item(this, id, false);
}

void FILE_DIALOG::UpdateComment()
{
    // The text is fetched anew and replaces whatever stands in the comment box. An open takes it
    // from the file's header; a save takes it from the document being saved, or else from the
    // document of the kind. It stays empty if none of these applies or the header cannot be read.
    m_comment.clear();
    if (m_open) {
        const QString path = GetSelectedPath();
        const DOC_MANAGER* docs = manager();
        if (docs && NameBox() && !NameBox()->text().isEmpty() && docs->IsDocumentFileName(path)) {
            // Only the header is read, into a document of our own that nobody else sees.
            DIVUD_DOC header;
            if (header.ReadHeader(path))
                m_comment = header.GetComment();
        }
    } else if (m_document) {
        m_comment = m_document->GetComment();
    } else if (DIVUD_DOC* document = KindDocument()) {
        m_comment = document->GetComment();
    }
    if (auto* box = qobject_cast<QLineEdit*>(dlg_item(this, id_comment)))
        box->setText(m_comment);
}

void FILE_DIALOG::UpdateFileInfo()
{
    const int target = m_open ? id_open_info : id_save_info;
    if (!dlg_item(this, target))
        return;
    QString information;
    QString comment;
    // With no name both texts stay empty, which blanks the labels instead of leaving those of the
    // previous file.
    if (NameBox() && !NameBox()->text().isEmpty())
        describe_file(GetSelectedPath(), information, comment);
    if (m_open) {
        set_item_text(this, id_open_info, information);
        set_item_text(this, id_open_comment_info, comment);
    } else {
        // Both texts go into one arg call, so a "%2" inside the first is not taken for a place to
        // fill.
        set_item_text(this, id_save_info, QStringLiteral("%1  %2").arg(information, comment));
    }
}

QString FILE_DIALOG::GetSelectedTypeExt() const
{
    if (m_filter_index < 1 || m_filter_index > int(m_filters.size()))
        return QString();
    const QString pattern = m_filters[m_filter_index - 1].patterns;
    // Only a single plain pattern names an extension: "*.abc" gives "abc", while "*.*" and
    // "*.aut;*.atx" give nothing and CheckFileName uses the default extension.
    if (pattern == QStringLiteral("*.*") || pattern.contains(u';') || !pattern.startsWith(QStringLiteral("*.")))
        return QString();
    return pattern.mid(2);
}

// Returns 1 for a file that exists, 0 for none and -1 when the user declined the file found. The
// name is replaced by the path found. With 0 it gets the completed path if an extension was typed
// or the dialog saves; an open that searched in vain keeps it unchanged.
int FILE_DIALOG::CheckFileName(QString& name, bool open)
{
    const QString typed_ext = extension_of(NameBox() ? NameBox()->text() : name);
    if (typed_ext.compare(QStringLiteral(".gtf"), Qt::CaseInsensitive) == 0) {
        // Still-store entries: this system has no still store, so none is ever found.
        return 0;
    }
    const QString type_ext = GetSelectedTypeExt();
    QString path = name;
    // A name without an extension gets that of the chosen type, or the default one when the type
    // names none.
    if (typed_ext.isEmpty())
        path = with_extension(path, type_ext.isEmpty() ? m_default_ext : type_ext);
    if (file_exists(path)) {
        name = path;
        return 1;
    }
    // The search ends here for a typed extension, which is taken literally, and for a save, which
    // must not turn to an existing file of another kind.
    if (!typed_ext.isEmpty() || !open) {
        name = path;
        return 0;
    }
    // The default extension is worth a second try only if the chosen type gave the first one;
    // otherwise it has been tried above.
    if (!type_ext.isEmpty() && !m_default_ext.isEmpty()) {
        const QString other = with_extension(path, m_default_ext);
        if (file_exists(other)) {
            name = other;
            return 1;
        }
    }
    const DOC_MANAGER* docs = manager();
    if (!docs)
        return 0;
    // Last, each template's extension is tried in turn, and the first existing file wins, so the
    // order of the templates decides between two files with the same base name.
    for (const DOC_TEMPLATE* t : docs->AllTemplates()) {
        const QString ext = t->GetDocString(doc_string_filter_ext);
        if (ext.isEmpty() || ext.compare(QStringLiteral(".gtf"), Qt::CaseInsensitive) == 0)
            continue;
        QString found = with_extension(path, ext);
        // Both extensions belong to the same type, as in BuildFilter, and ".aut" is preferred when
        // both files exist.
        if (!file_exists(found) && ext == QStringLiteral(".aut"))
            found = with_extension(path, QStringLiteral(".atx"));
        if (!file_exists(found))
            continue;
        const DOC_TEMPLATE_HOOKS& preferences = doc_template_hooks();
        const QString flag = QStringLiteral("prompt_if_extension_differs");
        if (preferences.preference_flag ? preferences.preference_flag(flag) : default_preference_flag(flag)) {
            const QString question = QStringLiteral("Open %1 document %2?")
                                         .arg(t->GetDocString(doc_string_file_new_name), found);
            // A No ends the whole search; the templates after this one are not tried.
            if (ask(question, MB_BUTTONS_YESNO, MB_ICON_QUESTION) != MB_ANSWER_YES)
                return -1;
        }
        name = found;
        return 1;
    }
    return 0;
}

bool FILE_DIALOG::OnFileNameOK(QString& name)
{
    QString checked = name;
    const int found = CheckFileName(checked, m_open);
    // The user has just answered a question about this file, so the dialog stays open without a
    // further message.
    if (found < 0)
        return true;
    if (found == 1) {
        // Asked only in a save dialog that wants it, which PromptSaveAs turns on. Any answer but
        // Yes keeps the dialog open with the name still in the box.
        if (!m_open && m_overwrite_prompt &&
            ask(QStringLiteral("%1\nThis file already exists.\nReplace existing file?").arg(checked),
                MB_BUTTONS_YESNO, MB_ICON_EXCLAMATION) != MB_ANSWER_YES)
            return true;
        name = checked;
        return false;
    }
    // An open without this demand accepts a name that does not exist and leaves the rest to the
    // caller.
    if (m_open && m_must_exist) {
        ask(QStringLiteral("%1\nFile not found. \nPlease verify the correct name was given.").arg(checked),
            MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
        return true;
    }
    name = checked;
    return false;
}

bool FILE_DIALOG::HandleConfirmKey(int key, quint32 native_key)
{
    // The dedicated keyboard's keys arrive by their own codes: 171 opens, and its function
    // 21 (198 on this system) saves.
    const bool confirm = m_open ? (key == Qt::Key_F9 || native_key == 171) : (key == Qt::Key_F12 || native_key == 198);
    if (!confirm)
        return false;
    // The key counts as handled even if OnOk refuses the name and the dialog stays open.
    OnOk();
    return true;
}

void FILE_DIALOG::SelectNextName()
{
    FILE_EDIT* box = NameBox();
    if (!box)
        return;
    const QString text = box->text();
    // Opening steps through the names in the file list, while saving works out the next name from
    // the text. An empty name stays empty when saving.
    if (m_open)
        box->setText(FileList() ? FileList()->NextName(text) : text);
    else
        box->setText(text.isEmpty() ? text : next_file_name(text));
    // New text drops the selection, so it is selected again for typing over. Changing the text
    // does not refresh the comment and the information, hence the two calls below.
    box->selectAll();
    UpdateComment();
    UpdateFileInfo();
}

void FILE_DIALOG::SelectPreviousName()
{
    FILE_EDIT* box = NameBox();
    if (!box)
        return;
    const QString text = box->text();
    // The mirror of SelectNextName, except that an empty name is passed on when saving too.
    if (m_open)
        box->setText(FileList() ? FileList()->PreviousName(text) : text);
    else
        box->setText(previous_file_name(text));
    box->selectAll();
    UpdateComment();
    UpdateFileInfo();
}

namespace
{
// The file formats' options dialogs edit a copy of the settings holding this dialog's own
// copy; what their OK accepts comes back into the dialog's copy, so the settings change only
// with the file dialog's OK.
bool run_format_options(FILE_DIALOG& dialog, bool save, FILE_DIALOG_SETTINGS& settings)
{
    const FILE_OPTIONS_HOOKS& hooks = file_options_hooks();
    const SETTINGS* current = GetSettings();
    // Without settings or an options dialog for this direction the result is the same as Cancel,
    // and the copy stays as it is.
    if (!current || !file_options_available(save))
        return false;
    KPTR<SETTINGS> edited(static_cast<SETTINGS*>(current->Clone()));
    if (!edited)
        return false;
    // The clone starts with the stored settings. Laying the dialog's copy over it lets a second
    // visit to the options show what the first one accepted.
    settings.Into(*edited);
    if (save) {
        if (!hooks.save_options(&dialog, *edited))
            return false;
        // Only the fields that belong to saving come back here, and the two that belong to opening
        // further down. Whatever else the options dialog changed goes away with the clone.
        settings.auto_comment = edited->auto_comment;
        settings.glyph_record = edited->glyph_record;
        settings.bitmap_record = edited->bitmap_record;
        settings.use_file_compression = edited->use_file_compression;
        settings.export_with_key = edited->export_with_key;
        return true;
    }
    if (!hooks.open_options(&dialog, dialog.GetSelectedPath(), *edited))
        return false;
    settings.nonnative_aspect = edited->nonnative_aspect;
    settings.unknown_resolution = edited->unknown_resolution;
    return true;
}
} // namespace

void FILE_DIALOG::OnOptions()
{
    const bool save = !m_open;
    const bool before = m_auto_comment;
    const bool accepted = g_hooks.run_options ? g_hooks.run_options(*this, save, m_settings)
                                              : run_format_options(*this, save, m_settings);
    if (!accepted || m_open)
        return;
    m_auto_comment = m_settings.auto_comment != 0;
    // The comment is fetched again only when the flag goes from off to on. Switching it off, or
    // leaving it on, keeps the text in the box.
    if (m_auto_comment && m_auto_comment != before)
        UpdateComment();
}

void FILE_DIALOG::OnSaveSelection()
{
    // Set before OnOk, because PromptSaveAs reads the flag once the dialog has closed. If the name
    // was refused or the overwrite declined, it is taken back, so that a later plain OK saves the
    // whole.
    m_save_selection = true;
    OnOk();
    if (result() != QDialog::Accepted)
        m_save_selection = false;
}

void FILE_DIALOG::OnNameChanged()
{
    FILE_EDIT* box = NameBox();
    if (!box)
        return;
    // The "---" in the box goes to the keypad line as an empty text.
    if (KEYPAD_LINE* keypad = get_keypad_line(); keypad && m_initialised)
        keypad->SetText(box->text() == QStringLiteral("---") ? QString() : box->text());
    // An empty name must not leave a file selected in the list. The selection handler ignores an
    // empty selection, so nothing is written back into the box.
    if (box->text().isEmpty())
        if (FILE_LISTBOX* list = FileList())
            list->SetCurSel(-1);
}

// ---- where the program asks --------------------------------------------------------------

namespace
{
// Keeps the folder browser that was in place before the installation, so that uninstalling can put
// it back.
struct HELD {
    bool installed = false;
    std::function<QString(int, bool*)> browse_for_folder;
};
HELD g_held;
std::function<QString(const QString&, const QString&)> g_open_dialog;

QWidget* dialog_parent()
{
    // Null when no window of the program is active; the dialog then has no parent.
    return QApplication::activeWindow();
}

QString ask_open_name(const QString& folder, const QString& filters)
{
    FILE_DIALOG dialog(true, 0, false, dialog_parent());
    dialog.SetMustExist(true);
    QString path;
    // The filters come in one string separated by ";;", the form Qt's own file dialogs use. Cancel
    // gives an empty string.
    return dialog.OpenWithFilters(filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts), folder, path) ? path
                                                                                                          : QString();
}

QString ask_folder(int kind, bool* add_to_path)
{
    SEARCH_PATH_DIALOG dialog(true, dialog_parent());
    DOC_TEMPLATE* doc_template = manager() ? manager()->GetTemplate(kind) : nullptr;
    if (dialog.DoModalForTemplate(doc_template, true) != QDialog::Accepted)
        return QString();
    // Written only after an OK and only if the caller wants it; on Cancel the caller's flag keeps
    // its value.
    if (add_to_path)
        *add_to_path = dialog.AddState() != 0;
    return dialog.Folder();
}
} // namespace

void install_file_dialogs()
{
    // A second installation would store ask_folder as the earlier browser, and the real one could
    // not be put back.
    if (g_held.installed)
        return;
    g_held.installed = true;
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    // The exchange works on a copy of the hooks, so the new browser takes effect with the call
    // below.
    g_held.browse_for_folder = std::exchange(templates.browse_for_folder, ask_folder);
    set_doc_template_hooks(templates);
    g_open_dialog = ask_open_name;
}

void uninstall_file_dialogs()
{
    if (!g_held.installed)
        return;
    g_held.installed = false;
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    // The hooks are fetched afresh and just this one is put back, so changes made to the others
    // since the installation remain.
    templates.browse_for_folder = std::move(g_held.browse_for_folder);
    set_doc_template_hooks(templates);
    g_open_dialog = nullptr;
}

const std::function<QString(const QString&, const QString&)>& installed_open_dialog()
{
    // Empty while the dialogs are not installed, so it must be tested before it is called.
    return g_open_dialog;
}

bool file_dialogs_installed()
{
    return g_held.installed;
}

bool ask_document_save_name(DIVUD_DOC& document, QString& name, bool replace, QString& comment,
                            DOC_SAVE_OPTIONS& options)
{
    // To the caller this looks like Cancel: name, comment and options stay unchanged.
    if (!g_held.installed)
        return false;
    FILE_DIALOG dialog(false, 0, false, dialog_parent());
    return dialog.PromptSaveAs(document, name, replace, comment, options);
}
