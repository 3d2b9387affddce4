/*
 * Edits a ramp of four corner colours with an optional highlight, its scales, opacity and offsets.
 * Load spreads a RAMP over the swatches, the sample and the option fields; Build makes a new RAMP
 * from the controls alone and ignores the current shader, so a value without a control would be
 * lost. A click on a swatch builds nothing: it hands the swatch's colour to the view as the edited
 * one. The option fields are made, filled, read and focused by item id, and sit in a sub-widget
 * that ShowOptions shows or hides as one.
 */
#include "editviews/shaders/shader_ramp_page.h"

#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_view.h"
#include "platform/control_table.h"
#include "pixels/kcolor.h"
#include "render/ramp.h"
#include "pixels/shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"

#include <QCheckBox>
#include <QLabel>

namespace
{
// The order here is the order of the rows in the list. AddList, ShowChoice and ChoiceValue all use
// this one table, so a row added here needs no change elsewhere in the page.
const std::vector<SHADER_PAGE_CHOICE> group_rows = {
    {"letter", shader_group_letter}, {"word", shader_group_word}, {"page", shader_group_page}, {"row", shader_group_row}};

// The option fields: item, label, range and the ramp command's default; the key that
// focuses each in the Options display.
struct RAMP_FIELD {
    int id;
    const char* label;
    double minimum, maximum, default_value;
    int key;
};
// The order sets the layout: entries 0 to 3 fill the left column, the others the right one. An
// eighth entry would land at y 3 * 26 = 78 in the right column, where the group list stands. A new
// entry also needs its line in Load and in Build, which name the ids themselves.
const RAMP_FIELD ramp_fields[] = {
    {id_ramp_opacity, "Opacit&y", 0.0, 100.0, 100.0, Qt::Key_Y},
    {id_ramp_hscale, "H Scal&e", 1.0, 1000.0, 100.0, Qt::Key_E},
    {id_ramp_vscale, "V &Scale", 1.0, 1000.0, 100.0, Qt::Key_S},
    {id_ramp_size, "Si&ze", 0.0, 100.0, 6.0, Qt::Key_Z},
    {id_ramp_angle, "A&ngle", -3600000.0, 3600000.0, 45.0, Qt::Key_N},
    {id_ramp_hoffset, "H O&ffset", -200.0, 200.0, 0.0, Qt::Key_F},
    {id_ramp_voffset, "&V Offset", -200.0, 200.0, 0.0, Qt::Key_T},
};

// A colour of the swatch, opaque white when it holds none.
KPTR<KCOLOR> swatch_colour(const COLOR_BUTTON* swatch)
{
    // The fallback means Build never passes a null colour to the RAMP constructor.
    if (KCOLOR* colour = swatch->GetColor())
        return KPTR<KCOLOR>(colour);
    return KPTR<KCOLOR>(new KCOLOR(RGBA::White));
}
} // namespace

SHADER_RAMP_PAGE::SHADER_RAMP_PAGE(SHADER_VIEW* view) : SHADER_PAGE(view, SHADER_VIEW::page_ramp)
{
    // Index order is top left, top right, bottom left, bottom right, the same as in Load and
    // Build. The sample fits between the columns, from x 44 to 108, with 4 pixels free on each
    // side.
    const QRect corner_places[4] = {{0, 0, 40, 30}, {112, 0, 40, 30}, {0, 36, 40, 30}, {112, 36, 40, 30}};
    for (int i = 0; i < 4; ++i) {
        auto* swatch = new COLOR_BUTTON(this);
        swatch->setGeometry(corner_places[i]);
        // The swatch ids, like the right-click commands from id_ramp_corner on, are counted up
        // from a base, so each set needs four consecutive numbers.
        set_dlg_item_id(swatch, id_ramp_corner_swatch + i);
        swatch->setToolTip(QStringLiteral("RampColor%1").arg(i + 1));
        swatch->SetRightClickCommand(id_ramp_corner + i);
        connect(swatch, &QPushButton::clicked, this, [this, swatch] { m_view->SetEditedColour(swatch->GetColor()); });
        m_corners[size_t(i)] = swatch;
    }
    m_sample = new RAMP_BUTTON(this);
    m_sample->setGeometry(44, 0, 64, 66);
    set_dlg_item_id(m_sample, id_ramp_sample);
    connect(m_sample, &RAMP_BUTTON::QuadrantClicked, this, [this](bool right) {
        if (right)
            m_view->SetRampColour(m_sample->GetQuadrant());
        else
            m_view->SetEditedColour(m_sample->GetCornerColor());
    });

    m_hilite = AddCheck(id_ramp_hilite, QStringLiteral("Hi&lite"), QRect(160, 0, 100, 20));
    // Connected to clicked and not toggled, because the setChecked in Load emits toggled and would
    // apply the page while it is being filled.
    connect(m_hilite, &QCheckBox::clicked, this, [this] { ApplyChange(); });
    m_hilite_colour = new COLOR_BUTTON(this);
    m_hilite_colour->setGeometry(160, 24, 50, 30);
    set_dlg_item_id(m_hilite_colour, id_ramp_hilite_colour);
    m_hilite_colour->setToolTip(QStringLiteral("HiliteColor"));
    m_hilite_colour->SetRightClickCommand(id_ramp_hilight);
    connect(m_hilite_colour, &QPushButton::clicked, this,
            [this] { m_view->SetEditedColour(m_hilite_colour->GetColor()); });

    m_options = new QWidget(this);
    m_options->setGeometry(0, 74, 300, 150);
    int row = 0;
    for (const RAMP_FIELD& field : ramp_fields) {
        const int column = row < 4 ? 0 : 1;
        const int line = row < 4 ? row : row - 4;
        AddField(field.id, QString::fromLatin1(field.label), QRect(column * 152, line * 26, 146, 22), field.minimum,
                 field.maximum, field.default_value, false, m_options);
        ++row;
    }
    m_group = AddList(id_ramp_group, QStringLiteral("Gro&up"), QRect(152, 78, 146, 44), group_rows, m_options);
    m_options->hide();
    setGeometry(0, 0, 300, 230);
}

SHADER_RAMP_PAGE::~SHADER_RAMP_PAGE() = default;

// Null when the id belongs to no numeric field. Load and Build use the result unchecked, so they
// may pass only ids from ramp_fields.
NUM_EDIT* SHADER_RAMP_PAGE::Field(int id) const
{
    return qobject_cast<NUM_EDIT*>(Item(id));
}

void SHADER_RAMP_PAGE::ShowOptions(bool shown)
{
    m_options->setVisible(shown);
}

void SHADER_RAMP_PAGE::Load(SHADER* shader)
{
    auto* ramp = dynamic_cast<RAMP*>(shader);
    if (!ramp)
        return;
    KCOLOR* corners[4] = {ramp->TopLeft(), ramp->TopRight(), ramp->BottomLeft(), ramp->BottomRight()};
    // A corner for which the ramp has no colour leaves its swatch as it was.
    for (int i = 0; i < 4; ++i)
        if (corners[i])
            m_corners[size_t(i)]->SetColor(corners[i]);
    if (KCOLOR* hilite = ramp->HilightColour())
        m_hilite_colour->SetColor(hilite);
    m_hilite->setChecked(ramp->hilight_enabled != 0);
    const std::pair<int, double> values[] = {
        {id_ramp_opacity, ramp->opacity},          {id_ramp_hscale, ramp->hscale},
        {id_ramp_vscale, ramp->vscale},            {id_ramp_size, ramp->hilight_thickness},
        {id_ramp_angle, ramp->hilight_direction},  {id_ramp_hoffset, ramp->hilight_hoffset},
        {id_ramp_voffset, ramp->hilight_voffset},
    };
    for (const auto& [id, value] : values)
        Field(id)->SetValue(value);
    ShowChoice(m_group, group_rows, ramp->group);
    m_sample->SetRamp(ramp);
}

KPTR<SHADER> SHADER_RAMP_PAGE::Build(SHADER*, bool& refused)
{
    // Read in the order of the form; the first field out of range stops it.
    double opacity = 0, hscale = 0, vscale = 0, size = 0, angle = 0, hoffset = 0, voffset = 0;
    const std::pair<int, double*> fields[] = {
        {id_ramp_opacity, &opacity}, {id_ramp_hscale, &hscale},   {id_ramp_vscale, &vscale},
        {id_ramp_size, &size},       {id_ramp_angle, &angle},     {id_ramp_hoffset, &hoffset},
        {id_ramp_voffset, &voffset},
    };
    // An opacity of 120, outside 0 to 100, ends the loop at once and no later field is read.
    // refused is only ever set here, never cleared, so the caller must start it at false.
    for (const auto& [id, value] : fields)
        if (!Read(Field(id), *value)) {
            refused = true;
            return KPTR<SHADER>();
        }
    KPTR<KCOLOR> corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = swatch_colour(m_corners[size_t(i)]);
    KPTR<KCOLOR> hilite = swatch_colour(m_hilite_colour);
    // The constructor takes vscale before hscale, the reverse of the order in the form, and then
    // the offsets, angle and size. All of these are doubles, so the compiler would not notice a
    // swap. The group values must fit in 8 bits.
    return KPTR<SHADER>(new RAMP(corners[0].get(), corners[1].get(), corners[2].get(), corners[3].get(), opacity,
                                 vscale, hscale, m_hilite->isChecked(), hoffset, voffset, angle, size, hilite.get(),
                                 uint8_t(ChoiceValue(m_group, group_rows))));
}

bool SHADER_RAMP_PAGE::HandleAltKey(int key, bool run)
{
    if (key == Qt::Key_I) {
        if (run)
            FocusItem(m_hilite);
        return true;
    }
    if (!m_options->isVisibleTo(this))
        return false;
    if (key == Qt::Key_U) {
        if (run)
            FocusItem(m_group);
        return true;
    }
    for (const RAMP_FIELD& field : ramp_fields)
        if (key == field.key) {
            if (run)
                FocusItem(Field(field.id));
            return true;
        }
    return false;
}
