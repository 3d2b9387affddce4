/*
 * Keeps the eighteen preset shaders and connects the shader window to whatever target is being
 * edited. Reading or setting the current shader first attaches the style document if no target is
 * set, then goes through the target, so the document holds no copy of the edited shader, only a
 * white stand-by colour for when there is no target. Clipboard pastes and files from the texture
 * browser end in the same SetCurrentShader, except a colour pasted into the colour being edited.
 * Presets are cloned on their way in from commands and to and from the settings. The target is a
 * plain pointer, so it has to be detached before it goes away.
 */
#include "editviews/shaders/shader_doc.h"

#include "editviews/shaders/shader_texture_page.h"

#include "core/archive_queries.h"
#include "klang/settings.h"
#include "editviews/shaders/shader_view.h"
#include "editviews/style/style_doc.h"
#include "fileio/picture_import.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "pixels/shader.h"
#include "render/texture.h"
#include "shell/checkpoint_items.h"
#include "shell/clipboard.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"
#include "editviews/editviews_registrations.h"

#include <QApplication>
#include <QFileInfo>

IMPLEMENT_SERIAL_CLASS(SHADER_DOC, DIVUD_DOC, 1)

namespace
{
// A ramp of one hue from light down to dark and back (the corners top left, top right,
// bottom left, bottom right), its highlight and whether the highlight is off.
QString ramp_text(const QString& light, const QString& dark, const QString& hilight, bool hilight_off)
{
    // All four arguments are filled in one pass, so %1 and %2 stand for the same colours at both
    // their places. %3 carries its own trailing space and vanishes completely when the highlight
    // is on.
    return QStringLiteral("(ramp %1 %2 %2 %1 %3hilight_direction=30. hilight_thickness=5. hilight_color=%4 "
                          "group=word)")
        .arg(light, dark, hilight_off ? QStringLiteral("-hilight_enabled ") : QString(), hilight);
}

// From 7 on the numbers form pairs sharing one ramp: the odd one has its highlight on, the even
// one off, so 8 is the ramp of 7 with -hilight_enabled. Pair 9 and 10 differs in the highlight
// colour too. A number outside 1 to 18 gives an empty text.
QString preset_text(int n)
{
    static const QString white = QStringLiteral("(rgb 100. 100. 100.)");
    switch (n) {
    case 1: return QStringLiteral("hsv 360. 99.1 83.9");
    case 2: return QStringLiteral("hsv 45.8 96.6 99.2");
    case 3: return QStringLiteral("hsv 64.3 60. 98.3");
    case 4: return QStringLiteral("hsv 115.9 98.3 89.");
    case 5: return QStringLiteral("hsv 180. 45. 100.");
    case 6: return QStringLiteral("hsv 305.1 97.4 100.");
    case 7:
    case 8:
        return ramp_text(QStringLiteral("(hsv 6.101695 .862069 82.20339)"),
                         QStringLiteral("(hsv 6.101695 .862069 27.966102)"), white, n == 8);
    case 9:
    case 10:
        return ramp_text(QStringLiteral("(hsv 48.813559 98.275862 80.508475)"),
                         QStringLiteral("(hsv 48.813559 98.275862 41.525424)"),
                         n == 10 ? QStringLiteral("(hsv 64.3 60. 98.3)") : white, n == 10);
    case 11:
    case 12:
        return ramp_text(QStringLiteral("(hsv 356.949153 98.275862 100.)"),
                         QStringLiteral("(hsv 356.949153 98.275862 36.440678)"),
                         QStringLiteral("(hsv 356.949153 56.034483 98.305085)"), n == 12);
    case 13:
    case 14:
        return ramp_text(QStringLiteral("(hsv 118.983051 98.275862 98.305085)"),
                         QStringLiteral("(hsv 118.983051 98.275862 16.101695)"),
                         QStringLiteral("(hsv 118.983051 75. 99.152542)"), n == 14);
    case 15:
    case 16:
        return ramp_text(QStringLiteral("(hsv 180. 50. 98.3)"), QStringLiteral("(hsv 237.966102 97.413793 33.898305)"),
                         QStringLiteral("(hsv 186.3 75. 98.7)"), n == 16);
    case 17:
    case 18:
        return ramp_text(QStringLiteral("(hsv 302.033898 99.137931 99.152542)"),
                         QStringLiteral("(hsv 237.966102 97.413793 33.898305)"),
                         QStringLiteral("(hsv 305.084746 71.551724 100.)"), n == 18);
    default: return QString();
    }
}

// The shader a default text makes; null without the language or when it is no shader.
KPTR<SHADER> shader_of_text(const QString& text)
{
    // An empty text or a missing command index ends here, before anything is executed.
    if (text.isEmpty() || !command_index())
        return KPTR<SHADER>();
    QString error;
    const KVAL* result = execute_command_guarded(text, error);
    if (!result || !error.isEmpty())
        return KPTR<SHADER>();
    // The KPTR takes hold of the object, so it outlives the value it came from. A result of
    // another kind gives null through the cast.
    return KPTR<SHADER>(dynamic_cast<SHADER*>(k_object_or_null(*result)));
}

// Each call makes a new object, so no two slots share one grey.
KPTR<SHADER> dark_grey()
{
    return KPTR<SHADER>(new KCOLOR(color_model_rgb, 30.0, 30.0, 30.0, 100.0));
}
} // namespace

QString default_shader_preset_text(int n)
{
    return preset_text(n);
}

// Filling the slots here means GetPreset has a shader for slots 0 to 17 even before defaults,
// settings or a file arrive.
SHADER_DOC::SHADER_DOC()
{
    for (KPTR<SHADER>& preset : m_presets)
        preset = dark_grey();
}

// The host is known by plain pointer, so it is cleared when it is this document; another host
// stays registered.
SHADER_DOC::~SHADER_DOC()
{
    if (shader_target_host() == this)
        set_shader_target_host(nullptr);
}

// The pointer is borrowed: a caller that keeps it beyond the next change of the slot must hold it
// in a KPTR.
SHADER* SHADER_DOC::GetPreset(int slot) const
{
    return slot >= 0 && slot < preset_count ? m_presets[slot].get() : nullptr;
}

void SHADER_DOC::SetPreset(int slot, const SHADER* shader)
{
    if (slot >= 0 && slot < preset_count && shader) {
        // The checkpoint comes before the change, so that it records the old preset for undo. A
        // bad slot or a null shader records nothing, yet the buttons are refreshed all the same.
        record_saved_doc_checkpoint(this);
        // The clone keeps the preset apart from the shader it came from, which may go on being
        // edited.
        m_presets[slot] = static_cast<SHADER*>(KOBJ::CloneOrNull(shader));
        SetModified(true);
    }
    RefreshButtons();
}

void SHADER_DOC::SetDefaults()
{
    for (int n = 1; n <= preset_count; ++n) {
        KPTR<SHADER> made = shader_of_text(preset_text(n));
        // A text that makes no shader, as when the language is not there, leaves dark grey instead
        // of a null slot. Number 1 fills slot 0.
        m_presets[n - 1] = made ? made : dark_grey();
    }
    RefreshButtons();
    SetModified(true);
}

// An entry that is null or no shader leaves its slot as it was. The document ends unmodified,
// since its presets now come from the settings.
void SHADER_DOC::ApplySettings(const SETTINGS& settings)
{
    for (int i = 0; i < preset_count; ++i)
        if (auto* shader = dynamic_cast<SHADER*>(settings.shader[i].get()))
            m_presets[i] = static_cast<SHADER*>(KOBJ::CloneOrNull(shader));
    RefreshButtons();
    SetModified(false);
}

// The settings get clones, so later changes to either side do not reach the other.
void SHADER_DOC::CollectSettings(SETTINGS& settings) const
{
    for (int i = 0; i < preset_count; ++i)
        settings.shader[i] = KOBJ::CloneOrNull(m_presets[i].get());
}

// The count goes up whether or not a callback is set.
void SHADER_DOC::RefreshButtons()
{
    ++m_refreshes;
    if (refresh_buttons)
        refresh_buttons();
}

void SHADER_DOC::AttachStyleTarget()
{
    if (m_target)
        return;
    STYLE_DOC* style = get_style_doc(0);
    if (!style)
        return;
    // The style document becomes the target through the host: make sure it is this one.
    SHADER_TARGET_HOST* before = set_shader_target_host(this);
    static_cast<SHADER_TARGET*>(style)->Activate();
    // The former host is put back even when it was null, so attaching a target does not change
    // which host is registered.
    if (before != this)
        set_shader_target_host(before);
    // Activate may have set the target already through the host; it is set directly only when that
    // did not happen.
    if (!m_target)
        SetTarget(style);
}

// The result is a KPTR so that the caller's shader stays alive if the target replaces its own
// meanwhile. The white colour is made once and reused until ResetTarget drops it.
KPTR<SHADER> SHADER_DOC::GetCurrentShader()
{
    AttachStyleTarget();
    if (m_target)
        return KPTR<SHADER>(m_target->GetShader());
    if (!m_fallback)
        m_fallback = new KCOLOR(color_model_rgb, 100.0, 100.0, 100.0, 100.0);
    return m_fallback;
}

// True means that a target received the shader, not that the target accepted it; a null shader is
// passed on too.
bool SHADER_DOC::SetCurrentShader(SHADER* shader)
{
    AttachStyleTarget();
    if (!m_target)
        return false;
    m_target->SetShader(shader);
    return true;
}

void SHADER_DOC::SetTarget(SHADER_TARGET* target)
{
    m_target = target;
    UpdateTitle();
    update_all_views(this);
}

// Setting the same target again is what renews the title and all views. Notices from targets other
// than the current one are ignored.
void SHADER_DOC::NotifyChanged(SHADER_TARGET* target)
{
    if (target && target == m_target)
        SetTarget(target);
}

void SHADER_DOC::DetachTarget(SHADER_TARGET* target)
{
    if (!target || target != m_target)
        return;
    // The pointer is cleared before the title is renewed, because GetTypeName asks a target that
    // is set for its name.
    m_target = nullptr;
    m_target_flag = 0;
    UpdateTitle();
    if (close_window)
        close_window();
}

void SHADER_DOC::ResetTarget()
{
    m_target = nullptr;
    m_target_flag = 0;
    m_fallback.Reset();
    SetModifiedFlag(false);
}

// A target named "face" puts "Face " in front of the base type name. An empty name is not indexed,
// but still adds the space.
QString SHADER_DOC::GetTypeName() const
{
    QString title;
    if (m_target) {
        title = m_target->GetName();
        if (!title.isEmpty())
            title[0] = title[0].toUpper();
        title += QLatin1Char(' ');
    }
    return title + DIVUD_DOC::GetTypeName();
}

void SHADER_DOC::UpdateTitle()
{
    DIVUD_DOC::UpdateTitle();
    if (!m_target)
        return;
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* shaders = qobject_cast<SHADER_VIEW*>(view))
            shaders->SetTitle(GetTitle());
}

// The order is the file format: the base document, the schema, then the presets from slot 0 to 17.
// Changing it would make existing files unreadable.
void SHADER_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, body_schema);
    for (KPTR<SHADER>& preset : m_presets) {
        preset.Serialize(archive);
        // A file with a preset missing is damaged: refused as a whole.
        if (!archive.IsStoring() && !preset)
            archive.Fail(ARCHIVE_ERROR::badClass);
    }
}

bool SHADER_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<SHADER_DOC*>(&loaded);
    if (!other)
        return false;
    // The type is checked before this point, so a document of another kind is turned down with the
    // present contents intact.
    DeleteContents();
    TakeHeaderFields(loaded);
    // The shaders are shared with the loaded document rather than cloned; the KPTRs of both keep
    // them alive.
    for (int i = 0; i < preset_count; ++i)
        m_presets[i] = other->m_presets[i].get();
    RefreshButtons();
    return true;
}

void SHADER_DOC::DeleteContents()
{
    // The swatch being edited stays attached: undo restores the presets through here, and
    // a redo that runs the command again must find the same target.
    SHADER_TARGET* target = m_target;
    // ResetTarget also drops the stand-by colour and the modified flag, which do not come back;
    // only the target pointer is restored. The presets are not emptied here, and
    // TakeLoadedContents overwrites them right after.
    ResetTarget();
    m_target = target;
    DIVUD_DOC::DeleteContents();
}

bool SHADER_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    // The program's one shader document is the host of the swatches' targets.
    if (!shader_target_host())
        set_shader_target_host(this);
    SetDefaults();
    return true;
}

// ---------------------------------------------------------------------------------------
// Clipboard

namespace
{
bool is_texture(const KPTR<SHADER>& shader)
{
    return dynamic_cast<TEXTURE*>(shader.get()) != nullptr;
}
} // namespace

// Whatever is not a texture is offered as a colour, a ramp included; CopyFormat then looks for the
// colour being edited.
int SHADER_DOC::GetCopyFormat()
{
    return is_texture(GetCurrentShader()) ? clip_format_shader : clip_format_color;
}

bool SHADER_DOC::CanCopyFormat(int format)
{
    if (format == clip_format_shader)
        return true;
    return format == clip_format_color && !is_texture(GetCurrentShader());
}

bool SHADER_DOC::CanPasteFormat(int format)
{
    return format == clip_format_color || format == clip_format_shader;
}

bool SHADER_DOC::CopyFormat(int format, bool, ARCHIVE& archive, QString& text)
{
    KPTR<KOBJ> object;
    const SERIAL_CLASS* kind = nullptr;
    const KPTR<SHADER> current = GetCurrentShader();
    if (format == clip_format_shader) {
        object = current.get();
        kind = SHADER::StaticSerialClass();
    } else if (format == clip_format_color && !is_texture(current)) {
        // The colour being edited goes first, so that a ramp can give one of its colours. Without
        // that callback only a shader that is itself a colour can be copied, and a ramp ends in
        // false before anything is written to the archive.
        object = edited_colour ? static_cast<KOBJ*>(edited_colour()) : dynamic_cast<KCOLOR*>(current.get());
        kind = KCOLOR::StaticSerialClass();
    }
    if (!object)
        return false;
    KOBJ* stored = object.get();
    // The class written here must match the pointer type PasteFormat reads: SHADER for the shader
    // format, KCOLOR for the colour format.
    KOBJ::SerializePtr(stored, archive, kind);
    text = object->ToCommandText();
    return true;
}

bool SHADER_DOC::PasteFormat(int format, ARCHIVE& archive)
{
    if (format == clip_format_shader) {
        KPTR<SHADER> shader;
        shader.Serialize(archive);
        return shader && SetCurrentShader(shader.get());
    }
    if (format != clip_format_color)
        return false;
    KPTR<KCOLOR> colour;
    colour.Serialize(archive);
    if (!colour)
        return false;
    // A texture has no colour to edit, so a pasted colour replaces it whole. Otherwise the paste
    // changes just the colour being edited, which leaves the rest of a ramp in place.
    if (is_texture(GetCurrentShader()) || !set_edited_colour)
        return SetCurrentShader(colour.get());
    set_edited_colour(colour.get());
    return true;
}

// ---------------------------------------------------------------------------------------
// Textures from the browser, idle work

bool SHADER_DOC::UseTextureFile(const QString& path)
{
    // The located name serves only to test that the file can be read; the texture is made with the
    // path as given. When nothing is located, the path itself is tested.
    const QString located = locate_texture_file(resolve_picture_path(path), QString());
    if (!picture_file_readable(located.isEmpty() ? path : located)) {
        status_message_text(QStringLiteral("Error accessing '%1'.").arg(path));
        error_beep();
        return false;
    }
    // The current texture's values with the new file, else a new texture's.
    const KPTR<SHADER> shown = GetCurrentShader();
    auto* current = dynamic_cast<TEXTURE*>(shown.get());
    // Values are copied from the current texture so that a new picture keeps its other choices;
    // the two aspect values are then overwritten from the settings when there are any.
    TEXTURE_VALUES values = current ? current->Values() : TEXTURE_VALUES();
    if (const SETTINGS* settings = GetSettings()) {
        values.nonnative_aspect = settings->nonnative_aspect;
        values.unknown_resolution = settings->unknown_resolution;
    }
    KPTR<TEXTURE> texture(new TEXTURE(path, values));
    return SetCurrentShader(texture.get());
}

QString SHADER_DOC::GetBrowserTitle(int)
{
    return QStringLiteral("Texture Browser");
}

void SHADER_DOC::ApplyBrowserItem(const QString& item, int)
{
    UseTextureFile(item);
}

bool SHADER_DOC::AcceptsBrowse(int kind, int mode)
{
    return kind == 1 && mode == browse_textures;
}

int SHADER_DOC::OnIdleWork()
{
    bool changed = false;
    // One changed view is enough: the others are not asked once it is found, since the update goes
    // to all views of the document.
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* shaders = qobject_cast<SHADER_VIEW*>(view))
            changed = changed || shaders->ShownShaderChanged();
    if (changed)
        update_all_views(this);
    int more = 0;
    // Each visible shader view gets its idle step even after another has asked for more; the
    // answers are merged bit by bit into the result.
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* shaders = qobject_cast<SHADER_VIEW*>(view); shaders && shaders->isVisible())
            more |= shaders->OnIdleUpdate(0);
    return more;
}

// Null without a document manager, or when the manager gives no document of this class, so callers
// have to test the result.
SHADER_DOC* get_shader_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<SHADER_DOC*>(manager->GetDocument(kind_shader, create_mode)) : nullptr;
}

void register_shader_doc_classes()
{
    register_class_SHADER_DOC();
}
