// The shader window's video page (shown only for a shader that already is a video fill):
// scale to fit, keep the aspect, and the two offsets.
#pragma once

#include "editviews/shaders/shader_page.h"

enum SHADER_VIDEO_PAGE_ID : int {
    id_video_scale_to_fit = 1020,
    id_video_keep_aspect = 1021,
    id_video_hoffset = 1024,
    id_video_voffset = 1025,
};

class SHADER_VIDEO_PAGE : public SHADER_PAGE {
    Q_OBJECT
public:
    explicit SHADER_VIDEO_PAGE(SHADER_VIEW* view);
    ~SHADER_VIDEO_PAGE() override;

    void Load(SHADER* shader) override;
    KPTR<SHADER> Build(SHADER* current, bool& refused) override;
    bool HandleAltKey(int key, bool run) override;

    QCheckBox* ScaleToFit() const { return m_scale; }
    QCheckBox* KeepAspect() const { return m_aspect; }
    NUM_EDIT* Field(int id) const;

private:
    QCheckBox* m_scale = nullptr;
    QCheckBox* m_aspect = nullptr;
};
