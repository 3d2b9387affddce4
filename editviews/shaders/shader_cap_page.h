// The shader window's CAP page (shown only for a shader that already is a clip): the
// clip's first file, its number of frames, direction, oscillation, continuous play and
// rate. A new file name (typed, or chosen with Open...) asks for up to 1000 frames and
// loads the clip; a new frame count loads it again; the playback choices apply to the
// clip as it is. A clip keeps its aspect choices to itself: loading one leaves the
// settings as they were.
#pragma once

#include "editviews/shaders/shader_page.h"

class CLIP_SHDR;
class QPushButton;
class QRadioButton;

enum SHADER_CAP_PAGE_ID : int {
    id_cap_name = 1031,
    id_cap_open = 2393,
    id_cap_frames = 1033,
    id_cap_forward = 2406,
    id_cap_backward = 2407,
    id_cap_oscillate = 2399,
    id_cap_continuous = 1005,
    id_cap_rate = 1018,
};

class SHADER_CAP_PAGE : public SHADER_PAGE {
    Q_OBJECT
public:
    // The frames asked for when a new file is named.
    static constexpr int new_file_frames = 1000;

    explicit SHADER_CAP_PAGE(SHADER_VIEW* view);
    ~SHADER_CAP_PAGE() override;

    void Load(SHADER* shader) override;
    // The current clip with the playback choices replaced when it is of the file and frame
    // count shown, else a new clip of them.
    KPTR<SHADER> Build(SHADER* current, bool& refused) override;
    bool HandleEnter(QWidget* focus) override;

    // A clip of the file and frames shown given to the target (guarded against re-entry);
    // one that cannot be read is said on the status line.
    void LoadClip();
    // The file name left: a file other than the clip's asks for 1000 frames and loads.
    void NameFinished();
    // The frame count left: a count other than the clip's loads again.
    void FramesFinished();
    void OpenFile();

    QLineEdit* Name() const { return m_name; }
    NUM_EDIT* Frames() const { return m_frames; }
    NUM_EDIT* Rate() const { return m_rate; }
    QRadioButton* Forward() const { return m_forward; }
    QRadioButton* Backward() const { return m_backward; }
    QCheckBox* Oscillate() const { return m_oscillate; }
    QCheckBox* Continuous() const { return m_continuous; }

private:
    // Whether the current shader is a clip of the file and frame count shown.
    bool SameClip() const;

    QLineEdit* m_name = nullptr;
    QPushButton* m_open = nullptr;
    NUM_EDIT* m_frames = nullptr;
    NUM_EDIT* m_rate = nullptr;
    QRadioButton* m_forward = nullptr;
    QRadioButton* m_backward = nullptr;
    QCheckBox* m_oscillate = nullptr;
    QCheckBox* m_continuous = nullptr;
};
