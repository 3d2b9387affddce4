/*
 * Carries a TEXTURE into the form's controls and back. Load fills the controls from the target's
 * texture; Build reads them into a TEXTURE_VALUES and makes a new texture, leaving the one it was
 * given unchanged. The click and focus handlers do not change the target themselves: they go
 * through the view or its document. The file box decides which way Build goes, to a texture read
 * from a file or to one that holds its picture in memory. The free functions look for a picture
 * file and try to read it.
 */
#include "editviews/shaders/shader_texture_page.h"

#include "core/errors.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_view.h"
#include "shell/file_preferences.h"
#include "fileio/picture_import.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "render/clip_shader.h"
#include "render/texture.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/status_line.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace
{
// A static inside the function is built at the first call, so it is ready even when another file's
// initialisers install an opener. An empty function means there is no browser.
TEXTURE_BROWSER_OPENER& browser_opener()
{
    static TEXTURE_BROWSER_OPENER opener;
    return opener;
}

// Each of these tables serves three times: it fills its list in the constructor, shows a value in
// Load and turns the choice back into a value in Build. One list must use the same table in all
// three places.
const std::vector<SHADER_PAGE_CHOICE> group_rows = {
    {"letter", shader_group_letter}, {"word", shader_group_word}, {"page", shader_group_page}, {"row", shader_group_row}};
const std::vector<SHADER_PAGE_CHOICE> hgroup_rows = {
    {"left", texture_left}, {"center", texture_center}, {"right", texture_right}, {"left+right", texture_left_right}};
const std::vector<SHADER_PAGE_CHOICE> vgroup_rows = {
    {"top", texture_top}, {"middle", texture_middle}, {"baseline", texture_baseline}, {"bottom", texture_bottom}};
// The command's keywords: "scale", "clip" and "pad" are older names of fit, crop and preserve.
const std::vector<SHADER_PAGE_CHOICE> autoscale_rows = {
    {"none", texture_autoscale_none}, {"fit", texture_autoscale_fit},   {"scale", texture_autoscale_fit},
    {"crop", texture_autoscale_crop}, {"clip", texture_autoscale_crop}, {"preserve", texture_autoscale_preserve},
    {"pad", texture_autoscale_preserve}};

// The fields: item, label, range, the texture command's default, where.
struct TEXTURE_FIELD {
    int id;
    const char* label;
    double minimum, maximum, default_value;
    QRect where;
};
const TEXTURE_FIELD texture_fields[] = {
    {id_texture_opacity, "Opacit&y", 0.0, 100.0, 100.0, {0, 150, 146, 22}},
    {id_texture_hscale, "H Scale", -200.0, 200.0, 100.0, {0, 176, 146, 22}},
    {id_texture_vscale, "V Scale", -200.0, 200.0, 100.0, {0, 202, 146, 22}},
    {id_texture_hoffset, "H O&ffset", -1000.0, 1000.0, 0.0, {152, 150, 146, 22}},
    {id_texture_voffset, "&V Offset", -1000.0, 1000.0, 0.0, {152, 176, 146, 22}},
};

// Alt keys of the page: the control each one focuses.
struct TEXTURE_KEY {
    int key;
    int id;
};
// Through the view, C, M, X, K, V and A never get this far: it tries the kind radios' keys before
// the page's, so a row with one of those letters would have no effect.
const TEXTURE_KEY texture_keys[] = {
    {Qt::Key_F, id_texture_hoffset},   {Qt::Key_H, id_texture_halign},  {Qt::Key_L, id_texture_valign},
    {Qt::Key_N, id_texture_from_file}, {Qt::Key_R, id_texture_replace}, {Qt::Key_S, id_texture_autoscale},
    {Qt::Key_T, id_texture_voffset},   {Qt::Key_U, id_texture_group},   {Qt::Key_Y, id_texture_opacity},
};

// Such a name stands for a picture in memory, not for a file: TypedFile gives it no path or
// extension, and Build does not embed it.
bool starts_as_frame_buffer_name(const QString& name)
{
    return name.startsWith(QString::fromUtf16(TEXTURE::frame_buffer_prefix));
}

// Sets the form's fields into a texture (the name and the aspect choices stay).
void put_values(TEXTURE& texture, const TEXTURE_VALUES& values)
{
    // A value added to TEXTURE_VALUES needs a line here as well, or a change to it would be lost
    // for pictures kept in memory.
    texture.opacity = values.opacity;
    texture.group = values.group;
    texture.hgroup = values.hgroup;
    texture.vgroup = values.vgroup;
    texture.tx = values.tx;
    texture.ty = values.ty;
    texture.sx = values.sx;
    texture.sy = values.sy;
    texture.replaceable = values.replaceable;
    texture.autoscale = values.autoscale;
}
} // namespace

TEXTURE_BROWSER_OPENER set_texture_browser_opener(TEXTURE_BROWSER_OPENER opener)
{
    TEXTURE_BROWSER_OPENER previous = std::move(browser_opener());
    browser_opener() = std::move(opener);
    return previous;
}

bool picture_file_readable(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // An importer that throws counts as an unreadable file, so callers get a plain yes or no and
    // need no handler of their own.
    try {
        PICTURE_IMPORT import(false, path);
        return import.ErrorText().isEmpty() && import.FileErrorCause() == 0;
    } catch (...) {
        return false;
    }
}

bool shader_picture_ready(const SHADER* shader)
{
    if (const auto* texture = dynamic_cast<const TEXTURE*>(shader)) {
        if (texture->IsFromFrameBuffer())
            return texture->OwnPicture() != nullptr;
        // A file not found by way of the default graphic folder comes back empty; the stored name
        // is then tried as it stands.
        const QString located = locate_texture_file(texture->name, graphic_default_folder());
        return picture_file_readable(located.isEmpty() ? texture->name : located);
    }
    if (const auto* clip = dynamic_cast<const CLIP_SHDR*>(shader))
        return clip->frames > 0 && picture_file_readable(clip->name);
    return false;
}

SHADER_TEXTURE_PAGE::SHADER_TEXTURE_PAGE(SHADER_VIEW* view) : SHADER_PAGE(view, SHADER_VIEW::page_texture)
{
    m_from_file = AddCheck(id_texture_from_file, QStringLiteral("File &name:"), QRect(0, 0, 150, 20));
    // The signal is clicked, not toggled: Load sets the boxes with setChecked, which does not emit
    // clicked, so showing a texture never builds one.
    connect(m_from_file, &QCheckBox::clicked, this, [this] { FileBoxClicked(); });
    auto* name = new FEDIT(this);
    name->setGeometry(0, 22, 216, 22);
    set_dlg_item_id(name, id_texture_name);
    m_name = name;
    connect(m_name, &QLineEdit::editingFinished, this, [this] { LoadTextureFile(); });

    m_sample = new SHADER_BUTTON(this);
    m_sample->setGeometry(222, 0, 78, 58);
    set_dlg_item_id(m_sample, id_texture_sample);
    m_sample->setToolTip(QStringLiteral("TextureSampleButton"));

    m_browse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_browse->setGeometry(0, 50, 80, 24);
    set_dlg_item_id(m_browse, id_texture_browse);
    // The opener is looked up at each click, so one installed after the page was made is used too.
    connect(m_browse, &QPushButton::clicked, this, [this] {
        if (browser_opener())
            browser_opener()(m_view->GetShaderDocument(), 1, browse_textures);
    });
    m_open = new QPushButton(QStringLiteral("&Open..."), this);
    m_open->setGeometry(84, 50, 80, 24);
    set_dlg_item_id(m_open, id_texture_open);
    connect(m_open, &QPushButton::clicked, this, [this] { OpenFile(); });
    m_replace = AddCheck(id_texture_replace, QStringLiteral("Auto Replace"), QRect(0, 78, 146, 20));
    connect(m_replace, &QCheckBox::clicked, this, [this] { ApplyChange(); });

    AddList(id_texture_group, QStringLiteral("Gro&up"), QRect(0, 100, 146, 44), group_rows);
    AddList(id_texture_autoscale, QStringLiteral("Auto Scale"), QRect(152, 100, 146, 44), autoscale_rows);
    for (const TEXTURE_FIELD& field : texture_fields)
        AddField(field.id, QString::fromLatin1(field.label), field.where, field.minimum, field.maximum,
                 field.default_value);
    AddList(id_texture_halign, QStringLiteral("&H Alignment"), QRect(0, 228, 146, 44), hgroup_rows);
    AddList(id_texture_valign, QStringLiteral("V A&lignment"), QRect(152, 228, 146, 44), vgroup_rows);
    setGeometry(0, 0, 300, 274);
}

SHADER_TEXTURE_PAGE::~SHADER_TEXTURE_PAGE() = default;

NUM_EDIT* SHADER_TEXTURE_PAGE::Field(int id) const
{
    // Gives null for an id whose control is not a NUM_EDIT. Load uses the result without a test,
    // so the ids it passes must be ones that AddField made in the constructor.
    return qobject_cast<NUM_EDIT*>(Item(id));
}

FCOMBO* SHADER_TEXTURE_PAGE::List(int id) const
{
    return qobject_cast<FCOMBO*>(Item(id));
}

void SHADER_TEXTURE_PAGE::RefreshFileBox()
{
    SHADER_DOC* document = m_view->GetShaderDocument();
    SHADER_TARGET* target = document ? document->CurrentTarget() : nullptr;
    // Only a target that takes frame buffer pictures lets the operator change the box; for the
    // others it just shows where the picture comes from.
    m_from_file->setEnabled(target && target->AcceptsFrameBufferTexture());
    m_browse->setEnabled(bool(browser_opener()));
}

void SHADER_TEXTURE_PAGE::Load(SHADER* shader)
{
    auto* texture = dynamic_cast<TEXTURE*>(shader);
    if (!texture)
        return;
    const std::pair<int, double> values[] = {
        {id_texture_opacity, texture->opacity}, {id_texture_hscale, texture->sx}, {id_texture_vscale, texture->sy},
        {id_texture_hoffset, texture->tx},      {id_texture_voffset, texture->ty},
    };
    for (const auto& [id, value] : values)
        Field(id)->SetValue(value);
    ShowChoice(List(id_texture_group), group_rows, texture->group);
    ShowChoice(List(id_texture_halign), hgroup_rows, texture->hgroup);
    ShowChoice(List(id_texture_valign), vgroup_rows, texture->vgroup);
    ShowChoice(List(id_texture_autoscale), autoscale_rows, texture->autoscale);
    m_replace->setChecked(texture->replaceable != 0);
    const bool in_memory = texture->IsFromFrameBuffer();
    m_name->setText(in_memory ? QString::fromLatin1(unnamed_text) : shader_page_shown_name(texture->name));
    m_name->setEnabled(!in_memory);
    m_from_file->setChecked(!in_memory);
    RefreshFileBox();
    m_sample->SetShader(texture);
    m_last_folder = graphic_default_folder();
}

QString SHADER_TEXTURE_PAGE::TypedFile() const
{
    const QString typed = m_name->text().trimmed();
    if (typed.isEmpty() || starts_as_frame_buffer_name(typed))
        return typed;
    QString file = shader_page_typed_name(typed);
    // A typed "sky" has no suffix and takes the graphic extension, while "sky.v2" already has the
    // suffix "v2" and stays as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += shader_page_graphic_extension();
    return file;
}

KPTR<SHADER> SHADER_TEXTURE_PAGE::Build(SHADER* current, bool& refused)
{
    TEXTURE_VALUES values;
    const std::pair<int, double*> fields[] = {
        {id_texture_opacity, &values.opacity}, {id_texture_hscale, &values.sx}, {id_texture_vscale, &values.sy},
        {id_texture_hoffset, &values.tx},      {id_texture_voffset, &values.ty},
    };
    // The first refused field ends the build. The refused flag tells the caller that the null
    // result is a bad entry, not a failure to make the texture.
    for (const auto& [id, value] : fields)
        if (!Read(Field(id), *value)) {
            refused = true;
            return KPTR<SHADER>();
        }
    values.group = uint8_t(ChoiceValue(List(id_texture_group), group_rows));
    values.hgroup = uint8_t(ChoiceValue(List(id_texture_halign), hgroup_rows));
    values.vgroup = uint8_t(ChoiceValue(List(id_texture_valign), vgroup_rows));
    values.autoscale = uint8_t(ChoiceValue(List(id_texture_autoscale), autoscale_rows));
    values.replaceable = m_replace->isChecked() ? 1u : 0u;
    auto* kept = dynamic_cast<TEXTURE*>(current);
    // These two values have no control on the page, so they can only come from the current
    // texture; without this a change of opacity alone would reset them.
    if (kept) {
        values.nonnative_aspect = kept->nonnative_aspect;
        values.unknown_resolution = kept->unknown_resolution;
    }
    const bool from_file = m_from_file->isChecked();
    // A picture kept in memory stays the one it is; only its placement changes.
    if (!from_file && kept && kept->IsFromFrameBuffer()) {
        // The change goes into a copy, so the current texture keeps its old placement until the
        // target is given the new one.
        KPTR<TEXTURE> copy(new TEXTURE(*kept));
        put_values(*copy, values);
        return KPTR<SHADER>(copy.get());
    }
    const QString file = TypedFile();
    KPTR<TEXTURE> made(new TEXTURE(file, values));
    // The same file read before: what was learned of it still holds.
    if (kept && !kept->IsFromFrameBuffer() && made->name.compare(kept->name, Qt::CaseInsensitive) == 0)
        made->SetFileTime(kept->file_time);
    // The box is cleared but a file is named: its picture is taken into the texture. An empty name
    // has nothing to take in, and a frame buffer name is not a file.
    if (!from_file && !file.isEmpty() && !starts_as_frame_buffer_name(file))
        made->Embed();
    return KPTR<SHADER>(made.get());
}

void SHADER_TEXTURE_PAGE::LoadTextureFile()
{
    // The guard has to last to the end of the function: a message or focus change during the load
    // can finish the edit again, and that second call returns at the test below.
    SHADER_VIEW::LOADING loading(m_view);
    if (!loading.Started())
        return;
    SHADER_DOC* document = m_view->GetShaderDocument();
    if (!document)
        return;
    bool refused = false;
    KPTR<SHADER> made = m_view->BuildPage(this, refused);
    if (!made || !get_kgen_doc_if_open())
        return;
    // The cast holds because this page's Build makes only TEXTUREs. When the picture is ready, an
    // older message about a missing one is cleared.
    if (SayIfNotReady(made.get(), static_cast<const TEXTURE*>(made.get())->name))
        clear_status_message();
    // The swatch shows the texture named at once, whatever the target then shows.
    if (m_view->GiveShader(made.get()))
        m_sample->SetShader(made.get());
}

void SHADER_TEXTURE_PAGE::FileBoxClicked()
{
    if (m_from_file->isChecked()) {
        // A file is wanted: none is named yet.
        m_name->clear();
        m_name->setEnabled(true);
        // Build reads the name field, so the field is emptied before this call. The message comes
        // after it, so that the missing name is what is said last.
        m_view->Apply();
        status_message_text(QString::fromLatin1(name_missing_text));
        log_status_message();
        error_beep();
    } else {
        m_view->Apply();
    }
    // Reloaded whatever Apply answered: after a refusal the box and the name go back to what the
    // target's texture really is.
    m_view->ReloadPage();
}

void SHADER_TEXTURE_PAGE::OpenFile()
{
    SHADER_DOC* document = m_view->GetShaderDocument();
    if (!document)
        return;
    QString remembered;
    // The dialog starts from the last file texture shown. A picture kept in memory has no file to
    // start from, so nothing is passed on.
    if (auto* texture = dynamic_cast<TEXTURE*>(m_view->Remembered(SHADER_VIEW::page_texture)))
        if (!texture->IsFromFrameBuffer())
            remembered = texture->name;
    const QString path = AskForFile(QStringLiteral("Select texture file"), remembered);
    if (!path.isEmpty())
        document->UseTextureFile(path);
}

bool SHADER_TEXTURE_PAGE::HandleAltKey(int key, bool run)
{
    if (key == Qt::Key_B || key == Qt::Key_O) {
        // With run false the answer is only whether the key belongs to the page. A disabled button
        // ignores click(), but its key still counts as taken.
        if (run)
            (key == Qt::Key_B ? m_browse : m_open)->click();
        return true;
    }
    for (const TEXTURE_KEY& row : texture_keys)
        if (key == row.key) {
            if (run)
                FocusItem(Item(row.id));
            return true;
        }
    return false;
}

bool SHADER_TEXTURE_PAGE::HandleEnter(QWidget* focus)
{
    // The view calls this from its event filter and then swallows the key, so the line edit does
    // not see Enter and does not load the same name a second time.
    if (focus != m_name)
        return false;
    LoadTextureFile();
    return true;
}
