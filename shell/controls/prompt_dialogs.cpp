/*
 * Runs the number and colour prompts on top of controls built from tables. Each constructor first
 * builds the plain items, then attaches numeric edits and spin buttons to them by id, and loads
 * the initial values last. In the colour dialog the four edits hold the state: the swatch and
 * Value read from them, and a picked colour is written into them. Control notifications arrive in
 * event, which either loads a pick or refreshes the swatch. OK goes through accept, which closes a
 * dialog only when its edits pass their checks.
 */
#include "shell/controls/prompt_dialogs.h"

#include "core/fstring.h"
#include "platform/control_table.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/dialog_buttons.h"

#include <QPushButton>
#include <cmath>

namespace
{
// clang-format off
const CONTROL_ROW number_rows[] = {
    {GET_NUMBER_DIALOG::id_prompt, control_label, u"", {10, 10, 220, 18}},
    {GET_NUMBER_DIALOG::id_edit, control_edit, u"", {10, 34, 120, 22}},
    {GET_NUMBER_DIALOG::id_spin, control_owner_button, u"", {132, 35, 15, 20}},
    {GET_NUMBER_DIALOG::id_ok, control_push_button, u"OK", {170, 34, 70, 24}},
    {GET_NUMBER_DIALOG::id_cancel, control_push_button, u"Cancel", {170, 64, 70, 24}},
};

// The constructor finds these items again by id, so each edit, spin button and swatch row has to
// keep the id it is attached with there.
const CONTROL_ROW color_rows[] = {
    {GET_COLOR_DIALOG::id_prompt, control_label, u"", {10, 8, 260, 18}},
    {1922, control_label, u"Red", {10, 34, 60, 18}},
    {GET_COLOR_DIALOG::id_red, control_edit, u"", {74, 32, 60, 22}},
    {GET_COLOR_DIALOG::id_red_spin, control_owner_button, u"", {136, 33, 15, 20}},
    {1924, control_label, u"Green", {10, 62, 60, 18}},
    {GET_COLOR_DIALOG::id_green, control_edit, u"", {74, 60, 60, 22}},
    {GET_COLOR_DIALOG::id_green_spin, control_owner_button, u"", {136, 61, 15, 20}},
    {1926, control_label, u"Blue", {10, 90, 60, 18}},
    {GET_COLOR_DIALOG::id_blue, control_edit, u"", {74, 88, 60, 22}},
    {GET_COLOR_DIALOG::id_blue_spin, control_owner_button, u"", {136, 89, 15, 20}},
    {1930, control_label, u"Opacity", {10, 118, 60, 18}},
    {GET_COLOR_DIALOG::id_opacity, control_edit, u"", {74, 116, 60, 22}},
    {GET_COLOR_DIALOG::id_opacity_spin, control_owner_button, u"", {136, 117, 15, 20}},
    {GET_COLOR_DIALOG::id_swatch, control_owner_button, u"", {170, 32, 56, 56}},
    {GET_COLOR_DIALOG::id_eyedropper, control_owner_button, u"Pick", {170, 96, 56, 26}},
    {GET_COLOR_DIALOG::id_ok, control_push_button, u"OK", {240, 32, 70, 24}},
    {GET_COLOR_DIALOG::id_cancel, control_push_button, u"Cancel", {240, 62, 70, 24}},
};
// clang-format on

PROMPT_EYEDROPPER& prompt_eyedropper()
{
    // Constructed on first use, so an eyedropper can be installed even while other static objects
    // are being initialised.
    static PROMPT_EYEDROPPER eyedropper;
    return eyedropper;
}
} // namespace

PROMPT_EYEDROPPER set_prompt_eyedropper(PROMPT_EYEDROPPER eyedropper)
{
    // After the swap the parameter holds the previous eyedropper, which a caller can keep and
    // install again later.
    std::swap(prompt_eyedropper(), eyedropper);
    return eyedropper;
}

GET_NUMBER_DIALOG::GET_NUMBER_DIALOG(const NUMBER_REQUEST& request, QWidget* parent)
    : QDialog(parent), m_request(request)
{
    setWindowTitle(request.title.isEmpty() ? QStringLiteral("getnum") : request.title);
    build_controls(this, number_rows);
    setFixedSize(250, 98);
    if (auto* label = qobject_cast<QLabel*>(dlg_item(this, id_prompt)))
        label->setText(request.prompt.isEmpty() ? QStringLiteral("Enter a number") : request.prompt);
    // Attached after build_controls, which makes the item with this id, and before the spin
    // button, which is handed the edit it steps. The dialog is the parent and deletes both.
    m_edit = new NUM_EDIT(this);
    // The prompt's number types are the edit's display flags: integer shows truncated,
    // rounded keeps hundredths.
    m_edit->SubclassWithBuddy(id_edit, this, request.type & (NUM_EDIT::integer_display | NUM_EDIT::hundredths), 0);
    m_edit->SetRange(request.minimum, request.maximum);
    m_edit->SetStep(request.increment);
    m_spin = new SPINBUT(this);
    m_spin->SubclassItem(id_spin, this, m_edit);
    wire_ok_cancel(this);
    double initial = request.initial;
    m_edit->ExchangeDouble(exchange_load, initial, false);
    // The answer starts as the edit's own value, so Value has a result before any accept, and
    // accept has one to start from.
    m_value = m_edit->Value();
    m_edit->setFocus();
    m_edit->selectAll();
}

GET_NUMBER_DIALOG::~GET_NUMBER_DIALOG() = default;

void GET_NUMBER_DIALOG::accept()
{
    double value = m_value;
    // Clipping brings a number into the range; text that is no number is refused either
    // way, and the dialog stays open.
    if (m_request.clip && !m_edit->HoldsOneNumber()) {
        m_edit->Refuse(false);
        return;
    }
    // The last argument asks for the range check, which a clipping request goes without. On
    // failure m_value keeps its former number and the dialog stays open.
    if (!m_edit->ExchangeDouble(exchange_save, value, !m_request.clip))
        return;
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    if (m_request.type == NUMBER_INTEGER)
        value = std::round(value);
    m_value = value;
    QDialog::accept();
}

GET_COLOR_DIALOG::GET_COLOR_DIALOG(const QString& prompt, const COLOR_PERCENTS& initial, const QString& title,
                                   QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("getcolor") : title);
    build_controls(this, color_rows);
    setFixedSize(320, 150);
    if (auto* label = qobject_cast<QLabel*>(dlg_item(this, id_prompt)))
        label->setText(prompt);
    // Index order is red, green, blue, opacity; SetPercents and Value use the same order on
    // m_edits, so all of them have to change together.
    const int edits[4] = {id_red, id_green, id_blue, id_opacity};
    const int spins[4] = {id_red_spin, id_green_spin, id_blue_spin, id_opacity_spin};
    for (int i = 0; i < 4; ++i) {
        m_edits[i] = new NUM_EDIT(this);
        m_edits[i]->SubclassWithBuddy(edits[i], this, 0, 0);
        m_edits[i]->SetRange(0, 100);
        m_edits[i]->SetStep(1);
        m_spins[i] = new SPINBUT(this);
        m_spins[i]->SubclassItem(spins[i], this, m_edits[i]);
    }
    m_swatch = new COLOR_BUTTON(this);
    m_swatch->SubclassItem(id_swatch, this, 0);
    // An installed maker may still return null; both that and no maker at all lead to the plain
    // item below.
    if (prompt_eyedropper().make)
        m_pick = prompt_eyedropper().make(this, id_eyedropper);
    if (!m_pick) {
        // Nothing to pick with: the button says so by being disabled.
        m_pick = dlg_item(this, id_eyedropper);
        if (m_pick)
            m_pick->setEnabled(false);
    }
    wire_ok_cancel(this);
    // Comes last because it uses all four edits and the swatch without checking them for null.
    SetPercents(initial);
}

void GET_COLOR_DIALOG::accept()
{
    // Stops at the first edit that fails, so one problem is reported at a time. The numbers read
    // are dropped, since Value reads the edits again.
    for (NUM_EDIT* edit : m_edits) {
        double value = 0;
        if (!edit->ExchangeDouble(exchange_save, value, true))
            return;
    }
    QDialog::accept();
}

GET_COLOR_DIALOG::~GET_COLOR_DIALOG() = default;

// Gives null for an id that belongs to none of the four edits, such as that of a spin button.
NUM_EDIT* GET_COLOR_DIALOG::Edit(int id) const
{
    for (NUM_EDIT* edit : m_edits)
        if (edit && dlg_item_id(edit) == id)
            return edit;
    return nullptr;
}

void GET_COLOR_DIALOG::SetPercents(const COLOR_PERCENTS& colour)
{
    const double values[4] = {colour.red, colour.green, colour.blue, colour.opacity};
    for (int i = 0; i < 4; ++i)
        m_edits[i]->SetValue(values[i]);
    // The swatch is filled from what the edits now hold, not from the argument, so the two agree.
    UpdateSwatch();
}

COLOR_PERCENTS GET_COLOR_DIALOG::Value() const
{
    double values[4];
    // Matters while the user is still typing: 150 counts as 100 and -5 as 0, so the swatch gets a
    // colour within range before OK has checked anything.
    for (int i = 0; i < 4; ++i)
        values[i] = std::clamp(m_edits[i]->GetValue(), 0.0, 100.0);
    return COLOR_PERCENTS{values[0], values[1], values[2], values[3]};
}

void GET_COLOR_DIALOG::UpdateSwatch()
{
    const COLOR_PERCENTS c = Value();
    KPTR<KCOLOR> colour = new KCOLOR(color_model_rgb, c.red, c.green, c.blue, c.opacity);
    m_swatch->SetColor(colour.get());
}

bool GET_COLOR_DIALOG::event(QEvent* event)
{
    // A finished change in any edit (focus loss, spin end, arrow released) shows the colour;
    // a pick of the eyedropper loads the colour picked into the edits.
    if (event->type() == PRIVATE_MESSAGE::EventType() &&
        static_cast<PRIVATE_MESSAGE*>(event)->number == WM_CONTROL_COMMAND) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        const PROMPT_EYEDROPPER& eyedropper = prompt_eyedropper();
        // The code sits above the low 16 bits and the item's id in them: 0x00050781 is code 5 from
        // item 1921, the eyedropper.
        const int code = int(message->first >> 16);
        const int id = int(message->first & 0xFFFF);
        const KCOLOR* picked = nullptr;
        // Both id and code have to match, and a button and a reader must exist. Any other control
        // command, or a pick without a colour, leaves picked null and just refreshes the swatch.
        if (id == id_eyedropper && m_pick && eyedropper.picked && code == eyedropper.picked_notification)
            picked = eyedropper.picked(m_pick);
        // Asks for red, green and blue by name, so a picked colour of another model still fills
        // the right edits; SetPercents then updates the swatch too.
        if (picked)
            SetPercents(COLOR_PERCENTS{picked->GetComponent(color_component_red, color_model_original),
                                       picked->GetComponent(color_component_green, color_model_original),
                                       picked->GetComponent(color_component_blue, color_model_original),
                                       picked->Opacity()});
        else
            UpdateSwatch();
        message->handled = true;
        return true;
    }
    return QDialog::event(event);
}
