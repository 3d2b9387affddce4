// The shader window's ramp page: the four corner swatches, the ramp sample (a click picks
// the corner colour of its quadrant, a right click stores the colour being edited there),
// the highlight switch and colour, and the option controls (opacity, scales, the
// highlight's size, angle and offsets, the group) that show in the Options display.
#pragma once

#include "editviews/shaders/shader_page.h"

#include <array>

class COLOR_BUTTON;
class KCOLOR;
class RAMP;
class RAMP_BUTTON;

// The items of the ramp page.
enum SHADER_RAMP_PAGE_ID : int {
    id_ramp_corner_swatch = 942,   // to 945: top left, top right, bottom left, bottom right
    id_ramp_sample = 853,
    id_ramp_hilite = 1576,
    id_ramp_hilite_colour = 808,
    id_ramp_opacity = 959,
    id_ramp_hscale = 957,
    id_ramp_vscale = 958,
    id_ramp_size = 961,
    id_ramp_angle = 976,
    id_ramp_hoffset = 962,
    id_ramp_voffset = 963,
    id_ramp_group = 981,
};

class SHADER_RAMP_PAGE : public SHADER_PAGE {
    Q_OBJECT
public:
    explicit SHADER_RAMP_PAGE(SHADER_VIEW* view);
    ~SHADER_RAMP_PAGE() override;

    void Load(SHADER* shader) override;
    // The ramp of the four corners, the numbers in the ramp's own order and the group.
    KPTR<SHADER> Build(SHADER* current, bool& refused) override;
    bool HandleAltKey(int key, bool run) override;
    // The option controls show in the Options display only.
    void ShowOptions(bool shown);

    COLOR_BUTTON* Corner(int i) const { return m_corners[size_t(i)]; }
    COLOR_BUTTON* HiliteColour() const { return m_hilite_colour; }
    RAMP_BUTTON* Sample() const { return m_sample; }
    NUM_EDIT* Field(int id) const;
    FCOMBO* Group() const { return m_group; }
    QCheckBox* Hilite() const { return m_hilite; }
    QWidget* Options() const { return m_options; }

private:
    std::array<COLOR_BUTTON*, 4> m_corners{};
    RAMP_BUTTON* m_sample = nullptr;
    QCheckBox* m_hilite = nullptr;
    COLOR_BUTTON* m_hilite_colour = nullptr;
    QWidget* m_options = nullptr;
    FCOMBO* m_group = nullptr;
};
