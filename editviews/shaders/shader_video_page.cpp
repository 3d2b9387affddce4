/*
 * Shows a VIDEO_SHDR's two switches and two offsets and makes a new one from them. Load ignores a
 * shader of another kind and leaves the controls as they were. Build needs nothing from the
 * current shader, since each value it passes on has a control here.
 */
#include "editviews/shaders/shader_video_page.h"

#include "editviews/shaders/shader_view.h"
#include "render/keyhole.h"
#include "shell/controls/num_edit.h"

#include <QCheckBox>

SHADER_VIDEO_PAGE::SHADER_VIDEO_PAGE(SHADER_VIEW* view) : SHADER_PAGE(view, SHADER_VIEW::page_video)
{
    m_scale = AddCheck(id_video_scale_to_fit, QStringLiteral("&Scale To Fit"), QRect(0, 0, 146, 20));
    m_scale->setChecked(true);
    m_aspect = AddCheck(id_video_keep_aspect, QStringLiteral("Ma&intain Aspect"), QRect(0, 24, 146, 20));
    m_aspect->setChecked(true);
    // Only the operator's clicks apply the change; the setChecked calls in Load do not emit
    // clicked, so loading does not send the shader back.
    for (QCheckBox* box : {m_scale, m_aspect})
        connect(box, &QCheckBox::clicked, this, [this] { ApplyChange(); });
    AddField(id_video_hoffset, QStringLiteral("H O&ffset"), QRect(0, 52, 146, 22), -100.0, 100.0, 0.0);
    AddField(id_video_voffset, QStringLiteral("V Offse&t"), QRect(0, 78, 146, 22), -100.0, 100.0, 0.0);
    setGeometry(0, 0, 300, 104);
}

SHADER_VIDEO_PAGE::~SHADER_VIDEO_PAGE() = default;

NUM_EDIT* SHADER_VIDEO_PAGE::Field(int id) const
{
    return qobject_cast<NUM_EDIT*>(Item(id));
}

void SHADER_VIDEO_PAGE::Load(SHADER* shader)
{
    auto* video = dynamic_cast<VIDEO_SHDR*>(shader);
    if (!video)
        return;
    m_scale->setChecked(video->scale_to_fit != 0);
    m_aspect->setChecked(video->maintain_aspect != 0);
    Field(id_video_hoffset)->SetValue(video->h_offset);
    Field(id_video_voffset)->SetValue(video->v_offset);
}

KPTR<SHADER> SHADER_VIDEO_PAGE::Build(SHADER*, bool& refused)
{
    double h_offset = 0, v_offset = 0;
    // Reading stops at the first refused offset, so the second field is not read after it. The
    // flag lets the caller tell this null from a failure.
    if (!Read(Field(id_video_hoffset), h_offset) || !Read(Field(id_video_voffset), v_offset)) {
        refused = true;
        return KPTR<SHADER>();
    }
    return KPTR<SHADER>(new VIDEO_SHDR(m_scale->isChecked(), m_aspect->isChecked(), h_offset, v_offset));
}

bool SHADER_VIDEO_PAGE::HandleAltKey(int key, bool run)
{
    const std::pair<int, int> keys[] = {{Qt::Key_S, id_video_scale_to_fit},
                                        {Qt::Key_I, id_video_keep_aspect},
                                        {Qt::Key_F, id_video_hoffset},
                                        {Qt::Key_T, id_video_voffset}};
    for (const auto& [letter, id] : keys)
        if (key == letter) {
            if (run)
                FocusItem(Item(id));
            return true;
        }
    return false;
}
