/*
 * Builds the controls that describe a clip shader and turns what they show into a CLIP_SHDR for
 * the shader window's target. Control takes two paths: the playback controls are read by Build,
 * which copies the current clip while file and frame count still match, whereas a new name or
 * count goes through LoadClip, which makes a clip afresh and gives it to the view. SameClip
 * decides, for the fields being left, whether loading is needed at all. Load runs the other way,
 * from a shader into the controls.
 */
#include "editviews/shaders/shader_cap_page.h"

#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_texture_page.h"
#include "editviews/shaders/shader_view.h"
#include "shell/file_preferences.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "render/clip_shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/status_line.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace
{
// The aspect choices a loaded clip is made with: non-native pictures padded; an unknown
// resolution keeps the picture's height, unless the settings keep it already or leave such
// pictures unscaled. The settings themselves are not changed.
constexpr int32_t clip_nonnative_aspect = 2;   // pad
// Settings 1 and 3 pass through unchanged and any other value becomes 1, so a setting of 2 gives 1
// and a setting of 3 stays 3.
int32_t clip_unknown_resolution()
{
    const int32_t settings = settings_unknown_resolution();
    return settings == 1 || settings == 3 ? settings : 1;   // preserve_height, no_scaling
}
} // namespace

SHADER_CAP_PAGE::SHADER_CAP_PAGE(SHADER_VIEW* view) : SHADER_PAGE(view, SHADER_VIEW::page_cap)
{
    auto* label = new QLabel(QStringLiteral("File name:"), this);
    label->setGeometry(0, 0, 146, 18);
    auto* name = new FEDIT(this);
    name->setGeometry(0, 20, 216, 22);
    set_dlg_item_id(name, id_cap_name);
    m_name = name;
    label->setBuddy(m_name);
    connect(m_name, &QLineEdit::editingFinished, this, [this] { NameFinished(); });
    m_open = new QPushButton(QStringLiteral("Open..."), this);
    m_open->setGeometry(222, 19, 76, 24);
    set_dlg_item_id(m_open, id_cap_open);
    connect(m_open, &QPushButton::clicked, this, [this] { OpenFile(); });

    m_frames = AddField(id_cap_frames, QStringLiteral("Frames:"), QRect(0, 50, 146, 22), 0.0, 1000.0, 1000.0, true);
    // The frame count loads the clip again rather than applying it.
    disconnect(m_frames, &QLineEdit::editingFinished, this, nullptr);
    // Leaving the field must run the SameClip check and load, so the page's own slot takes the
    // place of the connections just removed.
    connect(m_frames, &QLineEdit::editingFinished, this, [this] { FramesFinished(); });

    auto* options = new QGroupBox(QStringLiteral("CAP Options"), this);
    options->setGeometry(0, 80, 298, 84);
    auto* directions = new QButtonGroup(this);
    m_forward = new QRadioButton(QStringLiteral("Forward"), options);
    m_forward->setGeometry(8, 20, 90, 20);
    set_dlg_item_id(m_forward, id_cap_forward);
    m_forward->setChecked(true);
    m_backward = new QRadioButton(QStringLiteral("Backward"), options);
    m_backward->setGeometry(104, 20, 100, 20);
    set_dlg_item_id(m_backward, id_cap_backward);
    directions->addButton(m_forward, 0);
    directions->addButton(m_backward, 1);
    m_oscillate = AddCheck(id_cap_oscillate, QStringLiteral("Oscillate"), QRect(8, 46, 90, 20), options);
    m_continuous = AddCheck(id_cap_continuous, QStringLiteral("Continuous"), QRect(104, 46, 110, 20), options);
    m_continuous->setChecked(true);
    // Qt emits clicked for a user's click but not for setChecked, so Load can set these buttons
    // without applying the clip back to the target.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{m_forward, m_backward, m_oscillate,
                                                                          m_continuous})
        connect(button, &QAbstractButton::clicked, this, [this] { ApplyChange(); });

    m_rate = AddField(id_cap_rate, QStringLiteral("Rate:"), QRect(0, 172, 146, 22), 0.0, 1000.0, 60.0);
    m_rate->SetValue(60.0);
    auto* fps = new QLabel(QStringLiteral("Fps"), this);
    fps->setGeometry(150, 172, 40, 22);
    m_frames->SetValue(new_file_frames);
    setGeometry(0, 0, 300, 200);
}

SHADER_CAP_PAGE::~SHADER_CAP_PAGE() = default;

// A null shader or one that is not a clip leaves the controls as they were, so the page goes on
// showing its last values.
void SHADER_CAP_PAGE::Load(SHADER* shader)
{
    auto* clip = dynamic_cast<CLIP_SHDR*>(shader);
    if (!clip)
        return;
    m_name->setText(shader_page_shown_name(clip->name));
    m_frames->SetValue(clip->frames);
    (clip->direction == 1 ? m_backward : m_forward)->setChecked(true);
    m_oscillate->setChecked(clip->oscillate != 0);
    m_continuous->setChecked(clip->continuous != 0);
    m_rate->SetValue(clip->rate);
}

// An unreadable count answers false, as does a count that differs: with a clip of 40 frames and
// 1000 in the field the answer is false even for the same file. Names are compared without regard
// to case.
bool SHADER_CAP_PAGE::SameClip() const
{
    SHADER_DOC* document = m_view->GetShaderDocument();
    const KPTR<SHADER> current = document ? document->GetCurrentShader() : KPTR<SHADER>();
    auto* clip = dynamic_cast<CLIP_SHDR*>(current.get());
    if (!clip)
        return false;
    const QString file = shader_page_typed_name(m_name->text());
    double frames = 0;
    if (!m_frames->ReadValue(frames))
        return false;
    return file.compare(clip->name, Qt::CaseInsensitive) == 0 && int32_t(frames) == clip->frames;
}

// Both numbers are read before anything is made. When either cannot be read, refused is set and
// the result is null, which lets the caller tell bad input from a built shader.
KPTR<SHADER> SHADER_CAP_PAGE::Build(SHADER* current, bool& refused)
{
    int frames = 0;
    double rate = 0;
    if (!ReadInt(m_frames, frames) || !Read(m_rate, rate)) {
        refused = true;
        return KPTR<SHADER>();
    }
    const QString file = shader_page_typed_name(m_name->text());
    const uint32_t direction = m_backward->isChecked() ? 1u : 0u;
    const uint8_t oscillate = m_oscillate->isChecked() ? 1 : 0;
    const uint8_t continuous = m_continuous->isChecked() ? 1 : 0;
    auto* clip = dynamic_cast<CLIP_SHDR*>(current);
    if (clip && file.compare(clip->name, Qt::CaseInsensitive) == 0 && frames == clip->frames) {
        // Copying the clip keeps everything the page has no control for, its aspect choices among
        // them, and leaves the current shader itself untouched; only the four playback values are
        // replaced.
        KPTR<CLIP_SHDR> copy(new CLIP_SHDR(*clip));
        copy->direction = direction;
        copy->oscillate = oscillate;
        copy->rate = rate;
        copy->continuous = continuous;
        return KPTR<SHADER>(copy.get());
    }
    return KPTR<SHADER>(new CLIP_SHDR(file, frames, clip_nonnative_aspect, 1, direction, oscillate,
                                      continuous, rate));
}

// The LOADING guard lives until the method returns, so a field losing focus while a clip is being
// loaded cannot start a second load. An unreadable number ends the call with the target unchanged.
void SHADER_CAP_PAGE::LoadClip()
{
    SHADER_VIEW::LOADING loading(m_view);
    if (!loading.Started())
        return;
    int frames = 0;
    double rate = 0;
    if (!ReadInt(m_frames, frames) || !Read(m_rate, rate))
        return;
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(shader_page_typed_name(m_name->text()), frames,
                                       clip_nonnative_aspect, clip_unknown_resolution(),
                                       m_backward->isChecked() ? 1u : 0u, m_oscillate->isChecked() ? 1 : 0,
                                       m_continuous->isChecked() ? 1 : 0, rate));
    if (!get_kgen_doc_if_open())
        return;
    // The result only decides, together with a frame count above 1, whether the status line is
    // cleared; the clip is given to the target either way.
    if (SayIfNotReady(clip.get(), clip->name) && clip->frames > 1)
        clear_status_message();
    m_view->GiveShader(clip.get());
    // The page is loaded again only after the target has received the clip; done earlier, it would
    // be filled from the shader being replaced.
    m_view->ReloadPage();
}

// SameClip has to be asked before the count is set to 1000. The other way round, a clip of 40
// frames would compare as different and be loaded again each time its name field was merely left.
void SHADER_CAP_PAGE::NameFinished()
{
    // The page put away while the form shows another shader: nothing was asked for.
    if (m_view->IsUpdating() || SameClip())
        return;
    m_frames->SetValue(new_file_frames);
    LoadClip();
}

// Unlike NameFinished this keeps the count typed: changing 40 to 25 loads the same file with 25
// frames asked for.
void SHADER_CAP_PAGE::FramesFinished()
{
    if (m_view->IsUpdating() || SameClip())
        return;
    LoadClip();
}

// An empty path leaves the page and the target alone. A chosen file is loaded without asking
// SameClip, so choosing the current file again reads it afresh.
void SHADER_CAP_PAGE::OpenFile()
{
    auto* clip = dynamic_cast<CLIP_SHDR*>(m_view->Remembered(SHADER_VIEW::page_cap));
    const QString path = AskForFile(QStringLiteral("Select CAP file"), clip ? clip->name : QString());
    if (path.isEmpty())
        return;
    m_name->setText(shader_page_shown_name(path));
    m_frames->SetValue(new_file_frames);
    LoadClip();
}

// Enter in the name field loads even when nothing was changed, which gives a way to read the same
// file again; in the frames field an unchanged clip is not loaded. False tells the caller that the
// key was not used here.
bool SHADER_CAP_PAGE::HandleEnter(QWidget* focus)
{
    if (focus == m_name) {
        m_frames->SetValue(new_file_frames);
        LoadClip();
        return true;
    }
    if (focus == m_frames) {
        FramesFinished();
        return true;
    }
    return false;
}
