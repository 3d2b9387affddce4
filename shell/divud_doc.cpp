/*
 * Keeps a document's state in memory: its title, its links to template and manager, its views, its
 * rasters and the object lists of a serialisation pass. A new document takes raster, world box and
 * cap size from the current environment. A change of path or modified state leads to UpdateTitle,
 * which composes the text from virtual name methods; the desktop hears of it only when the text
 * differs. Template flags decide whether a document can count as modified at all. On destruction
 * the desktop, the hook and the manager are told in that order.
 */
#include "shell/divud_doc.h"

#include "core/int_rect.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/version.h"
#include "klang/execute.h"
#include "klang/preference.h"
#include "platform/archive.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/shell_registrations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

IMPLEMENT_SERIAL_CLASS(DIVUD_DOC, SERIAL_OBJECT, 1)

// --- Hooks --------------------------------------------------------------------------------

DIVUD_DOC_HOOKS& divud_doc_hooks()
{
    // Built on the first call, so code that fills the table does not depend on the order of static
    // initialisation.
    static DIVUD_DOC_HOOKS hooks;
    return hooks;
}

DIVUD_DOC* archive_divud_doc(const ARCHIVE& archive)
{
    return dynamic_cast<DIVUD_DOC*>(archive.Document());
}

namespace
{
// The world source's raster, shown at the world's aspect.
VIDEO_RASTER current_video_raster()
{
    const INT_RECT rect = current_raster_rect();
    const double height = world_height();
    VIDEO_RASTER raster;
    // A world height of zero or less gives 4:3 instead of a division by zero; a world of 16 by 9
    // gives about 1.78.
    raster.Set(rect.right - rect.left, rect.bottom - rect.top, height > 0.0 ? world_width() / height : 4.0 / 3.0);
    return raster;
}

} // namespace

int32_t cap_size_preference()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->cap_size : 0;
}

int normalize_doc_kind(int kind)
{
    return kind == DIVUD_DOC::display_preview || kind == DIVUD_DOC::display_program ||
                   kind == DIVUD_DOC::display_render
               ? DIVUD_DOC::kind_graphic
               : kind;
}

// --- Construction -------------------------------------------------------------------------

DIVUD_DOC::DIVUD_DOC()
    : m_release(vellastro_release), m_build_number(vellastro_build_number), m_picture_table(1, 0),
      m_cap_size(cap_size_preference())
{
    m_raster = current_video_raster();
    m_output_raster = m_raster;
    m_world_box = current_world_box();
    m_world_aspect = m_raster.aspect;
}

DIVUD_DOC::~DIVUD_DOC()
{
    // A frame shows its view's document, and a view attached to a document is in its list:
    // a document without views (an undo step's scratch document, one per deleted letter)
    // has no frame to tell, and the desktop's windows are not searched for one.
    if (!m_views.empty())
        desktop_document_going(this);
    const DIVUD_DOC_HOOKS& hooks = divud_doc_hooks();
    if (hooks.forget_document)
        hooks.forget_document(this);
    // The manager that knows the document forgets it: its template's, else the program's.
    const DOC_TEMPLATE* doc_template = GetDocTemplate();
    DOC_MANAGER* manager =
        doc_template && doc_template->GetManager() ? doc_template->GetManager() : get_doc_manager();
    if (manager)
        manager->ForgetDocument(this);
    // Inside a destructor this runs the class's own SetModifiedFlag, not an override, because the
    // derived part is already gone.
    SetModifiedFlag(false);
}

// Path, modified flag, kind, channel, number and rasters stay as they are; a caller that wants
// them reset does so itself, as OnNewDocument does for the path and the flag.
void DIVUD_DOC::DeleteContents()
{
    UpdateTitle();
    m_comment.clear();
    m_release = vellastro_release;
    m_build_number = vellastro_build_number;
    m_shared.RemoveAll();
    m_referenced.RemoveAll();
    ClearPictureTable();
    m_preview_offset = 0;
    m_cap_size = cap_size_preference();
    m_load_warnings.Clear();
}

bool DIVUD_DOC::OnNewDocument()
{
    SetModifiedFlag(false);
    DeleteContents();
    m_path_name.clear();
    // DeleteContents composed the title while the old path was still set, so it is composed again
    // now that the path is empty.
    UpdateTitle();
    return true;
}

// --- Templates, titles and paths ----------------------------------------------------------

DOC_TEMPLATE* DIVUD_DOC::FindTemplate() const
{
    if (m_template)
        return m_template;
    DOC_MANAGER* manager = get_doc_manager();
    // The test for a positive kind keeps kind_none and the negative display selectors out of the
    // template lookup.
    return manager && m_kind > 0 ? manager->GetTemplate(m_kind) : nullptr;
}

QString DIVUD_DOC::GetDocName() const
{
    if (const DOC_TEMPLATE* doc_template = FindTemplate())
        return doc_template->GetDocString(doc_string_doc_name);
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("VellastroPro") : name;
}

bool DIVUD_DOC::IsSaveable() const
{
    DOC_TEMPLATE* doc_template = FindTemplate();
    if (!doc_template)
        return false;
    return (doc_template->GetFlags() & template_not_saveable) == 0;
}

// A document without a template is not saveable, so it reports unmodified even with the flag set
// and its title gets no star.
bool DIVUD_DOC::IsModified() const
{
    return m_modified && IsSaveable();
}

void DIVUD_DOC::SetModified(bool modified)
{
    // Compares the reported state, not the raw flag: on a document that cannot be saved the flag
    // may change while the title needs no update.
    const bool was = IsModified();
    SetModifiedFlag(modified);
    if (IsModified() != was)
        UpdateTitle();
    idle_loop().RequestIdleUpdate();
}

void DIVUD_DOC::SetPathText(const QString& path)
{
    m_path_name = path;
    UpdateTitle();
}

QString DIVUD_DOC::GetFullPath() const
{
    if (m_path_name.isEmpty())
        return QString();
    const QFileInfo info(m_path_name);
    // Takes only the document's own template, without FindTemplate's fallback to the kind, so a
    // document not yet given one shows just its file name.
    DOC_TEMPLATE* doc_template = m_template;
    if (!doc_template)
        return info.fileName();
    // Only the last suffix is dropped: "show.v1.abc" becomes "show.v1".
    if (doc_template->GetFlags() & template_bare_title)
        return info.completeBaseName();
    const QString folder = doc_template->GetFolder();
    if (!folder.isEmpty()) {
        const QString relative = QDir(folder).relativeFilePath(m_path_name);
        // With the folder /a/b, /a/b/c/x shows as c/x, while /a/d/x would come out as ../d/x and
        // so shows its whole path. The second test catches an absolute result, which Qt returns
        // for a file on another drive.
        if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
            return relative;
    }
    return m_path_name;
}

QString DIVUD_DOC::GetUntitledName() const
{
    return QStringLiteral("Untitled");
}

QString DIVUD_DOC::GetTypeName() const
{
    if (!m_template)
        return QString();
    QString name = m_template->GetDocString(doc_string_file_new_name);
    // The first document of a type carries no number; the second gets ".2".
    if (m_number > 1)
        name += QStringLiteral(".%1").arg(m_number);
    return name;
}

// For a type name "Macro", number 2 and a modified file shown as "x.abc", the title is "Macro.2 -
// x.abc*". Without a template the type part and the dash are left out.
void DIVUD_DOC::UpdateTitle()
{
    QString title = GetTypeName();
    QString path_text = GetFullPath();
    if (path_text.isEmpty())
        path_text = GetUntitledName();
    if (IsModified())
        path_text += QLatin1Char('*');
    if (!path_text.isEmpty())
        title += (title.isEmpty() ? QString() : QStringLiteral(" - ")) + path_text;
    if (title != m_title)
        SetTitle(title);
}

void DIVUD_DOC::SetTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    desktop_title_changed(this);
}

int DIVUD_DOC::NewLikeThis()
{
    return call_file_new(EXEC_RUN, m_kind, m_channel);
}

// The reverse of normalize_doc_kind: a graphic without views is the render (-10), with views
// number 2 or higher is the preview (-5), and number 0 or 1 is the program (-6). Other kinds pass
// through.
int DIVUD_DOC::GetDisplayKind() const
{
    if (m_kind != kind_graphic)
        return m_kind;
    if (m_views.empty())
        return display_render;
    return m_number >= 2 ? display_preview : display_program;
}

QStringList DIVUD_DOC::GetFileExtensions() const
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return {};
    return {manager->GetDefaultExtension(m_kind)};
}

// --- Rasters and change level -------------------------------------------------------------

void DIVUD_DOC::SetRaster(const VIDEO_RASTER& raster, int)
{
    // The output raster and the world aspect taken at construction do not follow this change.
    m_raster = raster;
}

void DIVUD_DOC::ResetRaster()
{
    SetRaster(current_video_raster(), 0);
}

bool DIVUD_DOC::MatchesCurrentRaster() const
{
    return m_raster.Matches(current_video_raster());
}

// At level 3 a request for 1 or 2 is dropped; at level 2 a 1 is dropped but a 3 is taken.
void DIVUD_DOC::SetChangeLevel(int level)
{
    // A lesser redraw request never lowers a greater one; 0 (redrawn) always holds.
    if (level == 1 && (m_change_level == 2 || m_change_level == 3))
        return;
    if (level == 2 && m_change_level == 3)
        return;
    m_change_level = level;
}

void DIVUD_DOC::ClearFileLists()
{
    for (QStringList& list : m_file_lists)
        list.clear();
}

// --- Views --------------------------------------------------------------------------------

void DIVUD_DOC::AddView(DOC_VIEW* view)
{
    // Null and repeated views are ignored, so ViewCount counts each view once.
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void DIVUD_DOC::RemoveView(DOC_VIEW* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    // Without this GetView would go on returning the removed view; now it falls back to the first
    // one left, or null.
    if (m_active_view == view)
        m_active_view = nullptr;
}

DOC_VIEW* DIVUD_DOC::GetView() const
{
    if (m_active_view)
        return m_active_view;
    return m_views.empty() ? nullptr : m_views.front();
}

void DIVUD_DOC::SetActiveView(DOC_VIEW* view)
{
    m_active_view = view;
    DOC_MANAGER* manager = get_doc_manager();
    // Clearing the active view with null leaves the manager's active document alone.
    if (view && manager)
        manager->SetActiveDocument(this, false);
}

// --- Pass lists ---------------------------------------------------------------------------

KOBJ* DIVUD_DOC::ShareEquivalent(KOBJ* object)
{
    for (KOBJ* shared : m_shared) {
        if (shared->IsEquivalent(object)) {
            // Relinking the list inside the loop works only because the function returns at once.
            // Objects used recently stay in front, so the linear search finds repeats sooner.
            m_shared.MoveToHead(shared);
            return shared;
        }
    }
    m_shared.AddHead(object);
    return object;
}

bool DIVUD_DOC::GetLoadScale(double* world_scale, bool* cap_size_differs, int32_t* cap_size) const
{
    // The size handed back is the operator's present setting, not the document's: a document with
    // 1 under a setting of 0 yields true and 0. All three pointers are written unchecked, so
    // callers must pass valid ones.
    const int32_t current_cap_size = cap_size_preference();
    *world_scale = GetWorldScale();
    *cap_size_differs = GetCapSize() != current_cap_size;
    *cap_size = current_cap_size;
    return true;
}

void DIVUD_DOC::NoteReferencedObject(KOBJ* object)
{
    m_referenced.AddTail(object);
}

void register_divud_doc_classes()
{
    register_class_DIVUD_DOC();
}
