#include "editviews/face/face_doc.h"

#include "core/errors.h"
#include "core/rescalable.h"
#include "editviews/face/ccedit_window.h"
#include "editviews/face/face_commands.h"
#include "editviews/face/face_window.h"
#include "editviews/textbar/typeface_names.h"
#include "fileio/file_road.h"
#include "klang/execute.h"
#include "fileio/picture_import.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/view_window.h"
#include "platform/wait_cursor.h"
#include "render/fac_file.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "shell/desktop_startup.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/native_header.h"
#include "shell/read_into_window.h"
#include "pixels/video_raster.h"
#include "editviews/editviews_registrations.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

IMPLEMENT_SERIAL_CLASS(FACE_DOC, DIVUD_DOC, 1)

namespace
{
constexpr int kind_face_document = 5;
// The alpha a pixel needs to be traced.
constexpr int face_trace_threshold = 20;

// What the operator reads: rounded to the line grid, halves away from zero on both sides
// (the grid's own rounding takes a negative half up: -25 % would read -24.99).
double shown(double value)
{
    return value < 0 ? -round_to_line_grid(-value, 10000) : round_to_line_grid(value, 10000);
}

double world_height_now()
{
    const DRECT box = current_world_box();
    return box.top - box.bottom;
}

// The header and extra data of a face document in a .FAC file, for readers that have no
// document of their own (a title's typeface read from its file).
FAC_DOCUMENT_HOOKS reader_hooks()
{
    FAC_DOCUMENT_HOOKS hooks;
    hooks.header = [](ARCHIVE& archive) {
        // A typeface file written without a document (its typeface part alone) starts with
        // its schema word: it is read as it is.
        BYTE_FILE* file = archive.File();
        if (!file)
            return;
        const int64_t start = file->Position();
        uint8_t first[4] = {};
        const int64_t got = file->Read(first, 4);
        file->Seek(start);
        const bool native = got == 4 && std::memcmp(first, native_header::magic, 4) == 0;
        const bool old_form = got >= 2 && first[0] == native_header::old_magic[0] && first[1] == native_header::old_magic[1];
        if (!native && !old_form)
            return;
        auto reader = std::make_unique<FACE_DOC>();
        reader->DIVUD_DOC::Serialize(archive);
    };
    hooks.extra = [](ARCHIVE&) {};
    return hooks;
}

// A picture's pixels are premultiplied video: no colour above its alpha. Pixels that break
// the rule are clamped; true when any did.
bool clamp_to_shaped_video(FBUF& picture)
{
    bool clamped = false;
    for (int y = 0; y < picture.Height(); ++y) {
        uint32_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            if (p == 0 || a == 255)
                continue;
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 0 && r <= a && g <= a && b <= a)
                continue;
            clamped = true;
            row[x] = a == 0 ? 0u : (a << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(b, a);
        }
    }
    return clamped;
}

INT_RECT opaque_bounds(const FBUF& picture)
{
    int left = picture.Width(), top = picture.Height(), right = 0, bottom = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const uint32_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            if ((row[x] >> 24) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    return right > left ? INT_RECT(left, top, right, bottom) : INT_RECT();
}

bool usable(double value)
{
    return std::isfinite(value) && std::fabs(value) <= FACE_DOC::value_limit;
}
} // namespace

FACE_DOC::FACE_DOC() = default;

FACE_DOC::~FACE_DOC()
{
    if (m_typeface && m_typeface->name == EditingName())
        forget_typeface(EditingName());
}

TYPEFACE* FACE_DOC::Typeface() const
{
    return m_typeface.get();
}

TFCHAR* FACE_DOC::GetChar(int code) const
{
    if (!m_typeface || code <= 0 || code > 0xFFFF)
        return nullptr;
    return m_typeface->GetChar(char16_t(code));
}

// ---- typeface metrics ----

double FACE_DOC::GetFontSize() const
{
    return m_typeface ? shown(world_height_now() * m_typeface->reference_height) : 0.0;
}

bool FACE_DOC::SetFontSize(double value)
{
    // Widths are stored per font size: a size of nothing would divide them by zero.
    const double height = world_height_now();
    if (!m_typeface || !std::isfinite(value) || !(value > 0.0) || !(height > 0.0))
        return false;
    m_typeface->reference_height = value / height;
    MarkModified();
    return true;
}

double FACE_DOC::GetMetric(double TYPEFACE::*field) const
{
    return m_typeface ? shown(m_typeface.get()->*field * 100.0) : 0.0;
}

bool FACE_DOC::SetMetric(double TYPEFACE::*field, double value, double factor)
{
    if (!m_typeface || !std::isfinite(value))
        return false;
    m_typeface.get()->*field = value * factor;
    MarkModified();
    return true;
}

double FACE_DOC::GetCapHeight() const { return GetMetric(&TYPEFACE::cap_height); }
bool FACE_DOC::SetCapHeight(double value) { return SetMetric(&TYPEFACE::cap_height, value, 0.01); }
double FACE_DOC::GetAscender() const { return GetMetric(&TYPEFACE::ascent); }
bool FACE_DOC::SetAscender(double value) { return SetMetric(&TYPEFACE::ascent, value, 0.01); }
double FACE_DOC::GetDescender() const { return GetMetric(&TYPEFACE::descent); }
bool FACE_DOC::SetDescender(double value) { return SetMetric(&TYPEFACE::descent, value, 0.01); }
double FACE_DOC::GetUnderlineSize() const { return GetMetric(&TYPEFACE::underline_size); }
bool FACE_DOC::SetUnderlineSize(double value) { return SetMetric(&TYPEFACE::underline_size, value, 0.01); }
double FACE_DOC::GetUnderlinePos() const { return GetMetric(&TYPEFACE::underline_position); }
bool FACE_DOC::SetUnderlinePos(double value) { return SetMetric(&TYPEFACE::underline_position, value, 0.01); }
double FACE_DOC::GetSpaceWidth() const { return GetMetric(&TYPEFACE::space_width); }
bool FACE_DOC::SetSpaceWidth(double value) { return SetMetric(&TYPEFACE::space_width, value, 0.01); }
double FACE_DOC::GetNumberWidth() const { return GetMetric(&TYPEFACE::digit_width); }
bool FACE_DOC::SetNumberWidth(double value) { return SetMetric(&TYPEFACE::digit_width, value, 0.01); }

// ---- character metrics ----

double FACE_DOC::GetXPin(int code) const
{
    const TFCHAR* character = GetChar(code);
    return character ? shown(character->origin_x * world_units_per_line()) : 0.0;
}

double FACE_DOC::GetYPin(int code) const
{
    const TFCHAR* character = GetChar(code);
    return character ? shown(character->origin_y * world_units_per_line()) : 0.0;
}

double FACE_DOC::GetCharWidth(int code) const
{
    const TFCHAR* character = GetChar(code);
    return character ? shown(character->GetWidth() * GetFontSize()) : 0.0;
}

bool FACE_DOC::SetPins(int code, double x, double y)
{
    TFCHAR* character = GetChar(code);
    const double line = world_units_per_line();
    if (!character || !usable(x) || !usable(y) || !(line > 0.0))
        return false;
    // Equal as the operator sees them: on the same step of the line grid.
    if (shown(x) == GetXPin(code) && shown(y) == GetYPin(code))
        return false;
    character->SetOrigin(x / line, y / line);
    m_typeface->AddEditedChar(character);
    MarkModified();
    return true;
}

bool FACE_DOC::SetCharWidth(int code, double width)
{
    TFCHAR* character = GetChar(code);
    const double size = GetFontSize();
    const double scale = character ? character->GetCustomScale() : 0.0;
    if (!character || !usable(width) || !(size > 0.0) || !(scale > 0.0))
        return false;
    if (shown(width) == GetCharWidth(code))
        return false;
    character->width = width / size / scale;
    m_typeface->AddEditedChar(character);
    MarkModified();
    return true;
}

bool FACE_DOC::SetCharExtent(int code, int bottom, int top)
{
    TFCHAR* character = GetChar(code);
    if (!character)
        return false;
    // A dot is a line of the raster the picture was placed in: six lines of a raster's
    // height make one em of 2048 units, as when the picture was traced.
    int raster_height = current_raster().Height();
    if (const auto* picture = dynamic_cast<const PIXARR*>(character->bitmap); picture && picture->Raster().Height() > 0)
        raster_height = picture->Raster().Height();
    if (raster_height <= 0)
        return false;
    const auto units = [raster_height](int dots) {
        const double value = std::round(dots * 6.0 * 2048.0 / raster_height);
        return int32_t(std::clamp(value, -2147483647.0, 2147483647.0));
    };
    const int32_t new_bottom = units(bottom), new_top = units(top);
    if (character->box.bottom == new_bottom && character->box.top == new_top)
        return true;
    character->box.bottom = new_bottom;
    character->box.top = new_top;
    m_typeface->AddEditedChar(character);
    MarkModified();
    RefreshViews();
    return true;
}

// ---- characters from pictures ----

bool FACE_DOC::ImportFile(const QString& path)
{
    WAIT_CURSOR wait;
    PICTURE_IMPORT import(true, path);
    KPTR<FBUF> picture;
    if (import.Type() != PIC_NONE && import.ErrorText().isEmpty())
        picture = import.GetBitmap(current_raster(), PICTURE_CONVERSION{});
    if (!picture) {
        import.ReportError(this, false);
        return false;
    }
    if (clamp_to_shaped_video(*picture))
        report_error(QStringLiteral("imported graphic is not valid 'shaped' video"));
    return AddCharacterFromPicture(*picture);
}

bool FACE_DOC::AddCharacterFromPicture(const FBUF& picture)
{
    if (!m_typeface || m_current <= 0 || m_current > 0xFFFF || !picture.HasPixels())
        return false;
    const INT_RECT opaque = opaque_bounds(picture);
    if (opaque.IsEmpty())
        return false;
    VIDEO_RASTER placement = current_raster();
    if (placement.Width() <= 0 || placement.Height() <= 0)
        placement = VIDEO_RASTER(picture.Width(), picture.Height(), double(picture.Width()) / picture.Height());
    KPTR<PIXARR> bitmap = new PIXARR(picture, &placement, &opaque);
    // The character's origin is the bottom of the picture it came from, so characters
    // imported from the same lines of the screen share a baseline.
    bitmap->SetOrigin(-opaque.left, picture.Height() - opaque.top);
    KPTR<TFCHAR> character = new TFCHAR(m_typeface.get(), char16_t(m_current), 0, bitmap.get(), face_trace_threshold);
    if (!character->trace_error.isEmpty())
        report_error(character->trace_error);
    m_typeface->AddEditedChar(character.get());
    MarkModified();
    RefreshViews();
    update_all_views(this);
    return true;
}

bool FACE_DOC::ImportCurrentGraphic()
{
    WAIT_CURSOR wait;
    KGEN_DOC* title = find_current_kgen_doc(false);
    if (!title)
        return false;
    const bool hidden = title->IsSubBackgroundHidden();
    title->SetSubBackgroundHidden(true);
    KPTR<FBUF> picture;
    try {
        picture = title->RenderWhole();
    } catch (...) {
        // The title keeps its sub-background however the render ended.
        title->SetSubBackgroundHidden(hidden);
        throw;
    }
    title->SetSubBackgroundHidden(hidden);
    return picture && AddCharacterFromPicture(*picture);
}

bool FACE_DOC::DeleteCharacter()
{
    if (!m_typeface || m_current <= 0 || m_current > 0xFFFF)
        return false;
    m_typeface->DeleteChar(char16_t(m_current));
    MarkModified();
    RefreshViews();
    update_all_views(this);
    return true;
}

void FACE_DOC::MarkModified()
{
    if (!m_typeface)
        return;
    SetModified(true);
    m_change_stamp = next_kobj_serial();
}

void FACE_DOC::RefreshViews()
{
    for (DOC_VIEW* view : views_of_document(this)) {
        if (auto* grid = qobject_cast<FACE_VIEW*>(view))
            grid->RefreshCurrent();
        else if (auto* editor = qobject_cast<CCEDIT_VIEW*>(view))
            editor->RefreshIfCurrent();
    }
}

int FACE_DOC::OnIdleWork()
{
    int more = 0;
    for (DOC_VIEW* view : views_of_document(this)) {
        if (!view->isVisible())
            continue;
        if (auto* grid = qobject_cast<FACE_VIEW*>(view))
            more = grid->IdleStep();
        else if (auto* editor = qobject_cast<CCEDIT_VIEW*>(view))
            more = editor->IdleStep();
    }
    return more;
}

bool FACE_DOC::HasWindowCommand(int id) const
{
    switch (id) {
    case id_face_import:
    case id_face_import_file:
    case id_face_delete:
    case id_face_new:
    case id_face_save:
    case id_face_save_as:
    case id_face_clear_all:
    case id_face_select_all:
        return true;
    default:
        return false;
    }
}

bool FACE_DOC::OnKeyboardCommand(int id)
{
    switch (id) {
    case id_face_import: call_cface(cface_import, 0); return true;
    case id_face_import_file: {
        DOC_MANAGER* manager = get_doc_manager();
        const QString path = ask_file_to_open(manager ? manager->GetTemplate(kind_stills) : nullptr);
        if (!path.isEmpty())
            call_cface(cface_importfile, 0, path);
        return true;
    }
    case id_face_delete: call_cface(cface_delete, 0); return true;
    case id_face_new: {
        DOC_TEMPLATE* face_template = FindTemplate();
        if (face_template)
            face_template->NewDocument(true, 0, 0);
        return true;
    }
    case id_face_save: DoFileSave(); return true;
    case id_face_save_as: DoSave(QString(), true); return true;
    // Taken and ignored: nothing to clear or select in this window.
    case id_face_clear_all:
    case id_face_select_all: return true;
    default: return DIVUD_DOC::OnKeyboardCommand(id);
    }
}

// ---- document ----

void FACE_DOC::DeleteContents()
{
    m_change_stamp = 0;
    if (m_typeface && m_typeface->name == EditingName())
        forget_typeface(EditingName());
    m_typeface.Reset();
    m_current = -1;
    m_name.clear();
    DIVUD_DOC::DeleteContents();
}

bool FACE_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    forget_typeface(EditingName());
    m_typeface = new TYPEFACE(EditingName(), false, false, true);
    // The first character traced gives the typeface its em.
    m_typeface->reference_height = 0.0;
    return true;
}

void FACE_DOC::Serialize(ARCHIVE& archive)
{
    // The .FAC body is written and read by fac_file (SaveNative, OpenFile): the typeface's
    // characters follow the archive at offsets patched in afterwards.
    DIVUD_DOC::Serialize(archive);
}

int FACE_DOC::SaveNative(const QString& path, bool quiet, bool)
{
    if (!m_typeface)
        return 0;
    FAC_DOCUMENT_HOOKS hooks;
    hooks.header = [this](ARCHIVE& archive) { DIVUD_DOC::Serialize(archive); };
    hooks.extra = [this](ARCHIVE& archive) { SerializeExtra(archive); };
    QString error;
    if (!save_fac_file(path, *m_typeface, &error, hooks)) {
        const QString text = QStringLiteral("Could not save %1: %2").arg(path, error);
        if (quiet)
            set_message_text(text);
        else
            report_error(text);
        return 0;
    }
    SetPathText(path);
    SetModified(false);
    desktop_add_recent_file(path);
    if (DOC_TEMPLATE* doc_template = FindTemplate())
        doc_template->SetSavedFile(path);
    ReloadSaved(path);
    return 1;
}

void FACE_DOC::ReloadSaved(const QString& path)
{
    refresh_typeface_names();
    // The next use of the typeface reads the new file; pictures drawn from the old one go.
    forget_typeface(custom_typeface_name(path));
    get_glyph_manager()->Flush();
    update_all_views(this);
    // The current style's font needs no setting again: a font resolves its typeface anew
    // once the typeface it held is forgotten, so the style draws the new characters.
}

int FACE_DOC::OpenFile(const QString& path, uint32_t)
{
    FAC_DOCUMENT_HOOKS hooks;
    hooks.header = [this](ARCHIVE& archive) { DIVUD_DOC::Serialize(archive); };
    hooks.extra = [this](ARCHIVE& archive) { SerializeExtra(archive); };
    QString error;
    KPTR<TYPEFACE> read = read_fac_file(path, &error, hooks);
    if (!read) {
        report_error(QStringLiteral("Could not open file '%1'.\n%2").arg(path, error));
        return 0;
    }
    if (m_typeface && m_typeface.get() != read.get() && m_typeface->name == EditingName())
        forget_typeface(EditingName());
    m_typeface = read;
    m_current = -1;
    SetPathText(path);
    SetModified(false);
    update_all_views(this);
    return 1;
}

QString FACE_DOC::KeypadTypefacePath(const QString& entry)
{
    // A name from the keypad or the face list: its file name in the face folder.
    QString file = QFileInfo(entry).fileName();
    if (file.isEmpty())
        return QString();
    if (!file.endsWith(QStringLiteral(".fac"), Qt::CaseInsensitive))
        file += QStringLiteral(".FAC");
    return custom_typeface_path(custom_typeface_name(file));
}

bool FACE_DOC::OpenKeypadFile()
{
    KEYPAD_LINE* keypad = get_keypad_line();
    const QString path = KeypadTypefacePath(keypad ? keypad->GetEntry(-1, false) : QString());
    if (path.isEmpty())
        return false;
    execute_command_undoable(QStringLiteral("file_open \"%1\"").arg(QString(path).replace(u'"', QStringLiteral("\"\""))));
    return true;
}

bool FACE_DOC::OpenNextFile()
{
    KEYPAD_LINE* keypad = get_keypad_line();
    if (keypad && keypad->GetEntry(-1, false).isEmpty()) {
        DOC_TEMPLATE* faces = FindTemplate();
        const QString next = faces ? faces->SeekFileList() : QString();
        if (next.isEmpty())
            return false;
        keypad->SetText(QFileInfo(next).completeBaseName());
    }
    return OpenKeypadFile();
}

void FACE_DOC::ReadKeypadFile()
{
    OpenNextFile();
}

FACE_DOC* get_face_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<FACE_DOC*>(manager->GetDocument(kind_face_document, create_mode)) : nullptr;
}

int reload_changed_typefaces()
{
    int reloaded = 0;
    std::vector<KPTR<TYPEFACE>> custom;
    for (KOBJ* object : live_typefaces()) {
        auto* typeface = static_cast<TYPEFACE*>(object);
        if (typeface->custom && typeface->name != FACE_DOC::EditingName())
            custom.emplace_back(typeface);
    }
    for (const KPTR<TYPEFACE>& typeface : custom) {
        const QString path = custom_typeface_path(typeface->name);
        if (path.isEmpty())
            continue;
        const QFileInfo file(path);
        if (!file.isFile() || file.lastModified() == typeface->file_time)
            continue;
        // Read as a title would read it, listed; it then takes the old one's place, and
        // fonts resolve their typeface again.
        TYPEFACE* fresh = load_custom_typeface(typeface->name, typeface->bold, typeface->italic);
        if (!fresh)
            continue;
        if (replace_live_typeface(typeface.get(), fresh))
            ++reloaded;
    }
    if (reloaded)
        get_glyph_manager()->Flush();
    return reloaded;
}

namespace
{
QString face_canonical_folder(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}
} // namespace

void set_face_folder(const QString& folder)
{
    // Held whole: a relative folder would follow the working folder wherever it goes.
    const QString canonical = face_canonical_folder(folder);
    const bool changed = canonical != face_directory();
    set_face_directory(canonical);
    if (!changed)
        return;
    refresh_typeface_names();
    get_glyph_manager()->Flush();
}

bool face_folder_is_its_own()
{
    const QString face = face_canonical_folder(face_directory());
    DOC_MANAGER* manager = get_doc_manager();
    if (face.isEmpty() || !manager)
        return !face.isEmpty();
    for (int kind : {int(kind_graphic), int(kind_style), int(kind_macro), int(kind_motion)}) {
        const DOC_TEMPLATE* other = manager->GetTemplate(kind);
        if (other && face_canonical_folder(other->GetFolder()) == face)
            return false;
    }
    return true;
}

void face_folder_changed()
{
    refresh_typeface_names();
    // A folder shared with graphics, styles, macros or motions changes for their files too;
    // the glyphs drawn from custom typefaces go only when the folder holds typefaces alone.
    if (face_folder_is_its_own())
        get_glyph_manager()->Flush();
}

namespace
{
struct FACE_DOCUMENT_INSTALL {
    bool installed = false;
    std::function<void(int kind)> previous_contents_changed;
    std::function<void(int kind, const QString& folder)> previous_folder_watched;
    std::function<void(int kind)> previous_folder_changed;
};
FACE_DOCUMENT_INSTALL& face_install()
{
    static FACE_DOCUMENT_INSTALL state;
    return state;
}
} // namespace

void install_face_document()
{
    FACE_DOCUMENT_INSTALL& state = face_install();
    if (state.installed)
        return;
    state.installed = true;
    set_fac_document_hooks(reader_hooks());
    // A .FAC file written in the watched face folder (by this program or another) is read
    // again by the typefaces that came from it, so titles draw its new characters.
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    state.previous_contents_changed = hooks.folder_contents_changed;
    hooks.folder_contents_changed = [previous = state.previous_contents_changed](int kind) {
        if (previous)
            previous(kind);
        if (kind == kind_face_document && reload_changed_typefaces() > 0)
            refresh_typeface_names();
    };
    state.previous_folder_watched = hooks.folder_watched;
    hooks.folder_watched = [previous = state.previous_folder_watched](int kind, const QString& folder) {
        if (previous)
            previous(kind, folder);
        if (kind == kind_face_document)
            set_face_folder(folder);
    };
    state.previous_folder_changed = hooks.folder_changed;
    hooks.folder_changed = [previous = state.previous_folder_changed](int kind) {
        if (previous)
            previous(kind);
        if (kind == kind_face_document)
            face_folder_changed();
    };
    set_doc_template_hooks(hooks);
    // The folder the face template already has, when it was set before this was installed.
    if (DOC_MANAGER* manager = get_doc_manager())
        if (const DOC_TEMPLATE* faces = manager->GetTemplate(kind_face_document); faces && faces->IsWatching())
            set_face_folder(faces->GetFolder());
}

void remove_face_document()
{
    FACE_DOCUMENT_INSTALL& state = face_install();
    if (!state.installed)
        return;
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.folder_contents_changed = state.previous_contents_changed;
    hooks.folder_watched = state.previous_folder_watched;
    hooks.folder_changed = state.previous_folder_changed;
    set_doc_template_hooks(hooks);
    set_fac_document_hooks({});
    state = FACE_DOCUMENT_INSTALL();
}

void register_face_doc_classes()
{
    register_class_FACE_DOC();
}
