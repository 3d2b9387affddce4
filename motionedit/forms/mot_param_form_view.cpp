/*
 * Shows and edits the position, size, opacity and easing of the current motion object. Loading
 * runs from a document hint through OnUpdate and DoDataExchange(false) to LoadPosition and
 * LoadPercent. Storing runs the other way: a control's handler records itself in m_pending_id, and
 * DoDataExchange(true) hands that one control to SavePosition or SavePercent. The easing buttons
 * skip this exchange; their menu changes the channel through the document and ends in
 * FinishEaseCommand. m_exchanging is set during these changes so that the updates they cause do
 * not reload the form halfway.
 */
#include "motionedit/forms/mot_param_form_view.h"

#include "core/log_file.h"
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_doc.h"
#include "motion/motion_param.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_choice_lists.h"
#include "platform/control_table.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/message_policy.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace
{
// When set, it is called in place of opening the easing menu. There is one for the whole process,
// not one per form.
EASE_MENU_TRACKER g_ease_tracker;

// Channel numbers as MOTION_DOC::GetParam takes them. The two scale channels, 3 and 4, are written
// as plain numbers in percent_rows and ChannelOfButton, and those two places must agree.
constexpr int param_channel_x = 1;
constexpr int param_channel_y = 2;
constexpr int param_channel_opacity = 10;
// The preset that both offset rows store. Their modes differ above the low byte only: 265 & 0xFF
// and 521 & 0xFF are both 9.
constexpr int offset_mode = 9;
// Must stay out of ease_rows: ease_picture draws it as a case of its own before it looks up a row.
constexpr int ignore_picture = 440;
// The deferred-refresh bit of this form in the document's idle work.
constexpr uint32_t param_form_refresh_bit = 16;

// Each row gives the text, the mode and the curve's first and second value for an object that is
// not outgoing; SavePosition swaps the two values for an outgoing one. The offset rows need
// exactly 1.0 and 0.0 as first value, because end_mode_of_curve recognises them by it.
const END_MODE_ROW x_end_rows[] = {
    {u"Left to Home", 0, 1.0, 0.0},   {u"Center to Home", 6, 1.0, 0.0}, {u"Right to Home", 1, 1.0, 0.0},
    {u"Offset Left", 265, 1.0, 0.5},  {u"Offset Right", 521, 0.0, 0.5},
};
// Modes 6, 265 and 521 occur in the horizontal table too, so a mode has a meaning only together
// with its direction. That is why the direction travels with it through these functions.
const END_MODE_ROW y_end_rows[] = {
    {u"Top to Home", 3, 1.0, 0.0},  {u"Center to Home", 6, 1.0, 0.0}, {u"Bottom to Home", 4, 1.0, 0.0},
    {u"Offset Top", 265, 1.0, 0.5}, {u"Offset Bottom", 521, 0.0, 0.5},
};

// One easing class: its command, its pictures on either side and how the picture's curve
// runs from 0 to 1.
struct EASE_ROW {
    int command;
    int preview_picture;
    int program_picture;
    // Used for drawing only; the motion itself runs on the curve classes. It has to give 0 at t =
    // 0 and 1 at t = 1, or the line would miss the mark that ease_picture puts at its end.
    double (*shape)(double t);
};
// A picture number may occur once in both picture columns together, since ease_row_of_picture
// searches them at the same time and learns the side from the column that matched.
const EASE_ROW ease_rows[] = {
    {ease_cmd_linear, 448, 463, [](double t) { return t; }},
    {ease_cmd_in, 449, 464, [](double t) { return t * t; }},
    {ease_cmd_in_fast, 450, 465, [](double t) { return t * t * t; }},
    {ease_cmd_out, 452, 466, [](double t) { return 1 - (1 - t) * (1 - t); }},
    {ease_cmd_out_fast, 451, 467, [](double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }},
    {ease_cmd_in_out, 453, 462, [](double t) { return t * t * (3 - 2 * t); }},
    {ease_cmd_out_in, 454, 468,
     [](double t) { return t < 0.5 ? 0.5 - 0.5 * std::pow(1 - 2 * t, 2.0) : 0.5 + 0.5 * std::pow(2 * t - 1, 2.0); }},
};

// Finds the easing from the curve's class, as the curve is asked for no number of its own. A cast
// of a null pointer gives null, so a missing curve falls through to 0 like one of no easing class.
int ease_command_of(const CURVE* curve)
{
    if (dynamic_cast<const CONSTANT_CURVE*>(curve))
        return ease_cmd_linear;
    if (dynamic_cast<const ACCELERATE_CURVE*>(curve))
        return ease_cmd_in;
    if (dynamic_cast<const ACCEL_FAST_CURVE*>(curve))
        return ease_cmd_in_fast;
    if (dynamic_cast<const DECELERATE_CURVE*>(curve))
        return ease_cmd_out;
    if (dynamic_cast<const DECEL_FAST_CURVE*>(curve))
        return ease_cmd_out_fast;
    if (dynamic_cast<const ACCEL_DECEL_CURVE*>(curve))
        return ease_cmd_in_out;
    if (dynamic_cast<const DECEL_ACCEL_CURVE*>(curve))
        return ease_cmd_out_in;
    return 0;
}

const EASE_ROW* ease_row_of_command(int command)
{
    for (const EASE_ROW& row : ease_rows)
        if (row.command == command)
            return &row;
    return nullptr;
}

// Writes to program on a match only, so the caller sets it beforehand.
const EASE_ROW* ease_row_of_picture(int picture, bool* program)
{
    for (const EASE_ROW& row : ease_rows)
        if (row.preview_picture == picture || row.program_picture == picture) {
            *program = row.program_picture == picture;
            return &row;
        }
    return nullptr;
}

constexpr int ease_picture_size = 16;
constexpr QRgb ease_face = 0xFFC0C0C0;

// Rounds to the nearest whole percent, halves away from zero: 49.5 becomes "50" and 33.3 becomes
// "33".
QString percent_text(double value)
{
    return QString::asprintf("%d", int(std::lround(value)));
}
} // namespace

// ---- tables and pictures ----

const END_MODE_ROW* end_mode_rows(bool vertical, int* count)
{
    *count = vertical ? int(std::size(y_end_rows)) : int(std::size(x_end_rows));
    return vertical ? y_end_rows : x_end_rows;
}

int end_mode_of_curve(const CURVE* curve, bool last)
{
    const CURVE_POINT* point = curve && curve->Count() > 0 ? curve->GetPoint(last ? curve->Count() - 1 : 0) : nullptr;
    if (!point)
        return 0;
    if (point->y == 1.0)
        return 265;
    if (point->y == 0.0)
        return 521;
    return 0;
}

// Leaves both values at 0.0 for a mode the table does not have. The values are those of an object
// that is not outgoing.
void get_end_mode_values(bool vertical, int mode, double* first, double* second)
{
    int count = 0;
    const END_MODE_ROW* rows = end_mode_rows(vertical, &count);
    *first = *second = 0.0;
    for (int n = 0; n < count; ++n)
        if (rows[n].mode == mode) {
            *first = rows[n].first;
            *second = rows[n].second;
            return;
        }
}

// Ignored is tested before the curve, so an ignored channel shows the struck-out picture whatever
// easing its curve has. Side 1 takes the program picture and any other value the preview picture.
EASE_STATE ease_state_of(const CURVE* curve, bool ignored, int side)
{
    if (ignored)
        return {ignore_picture, ease_cmd_ignore};
    const EASE_ROW* row = ease_row_of_command(ease_command_of(curve));
    if (!row)
        return {};
    return {side == 1 ? row->program_picture : row->preview_picture, row->command};
}

// Builds a curve of the command's class from the old one, which is left as it is. The caller owns
// the result. The ignore command has no class and gives null.
CURVE* make_ease_curve(int command, const CURVE& from)
{
    switch (command) {
    case ease_cmd_linear: return new CONSTANT_CURVE(from);
    case ease_cmd_in: return new ACCELERATE_CURVE(from);
    case ease_cmd_in_fast: return new ACCEL_FAST_CURVE(from);
    case ease_cmd_out: return new DECELERATE_CURVE(from);
    case ease_cmd_out_fast: return new DECEL_FAST_CURVE(from);
    case ease_cmd_in_out: return new ACCEL_DECEL_CURVE(from);
    case ease_cmd_out_in: return new DECEL_ACCEL_CURVE(from);
    default: return nullptr;
    }
}

// The mark sits where the drawn line is at zero: the start at (2, 13) for the preview side, the
// end at (13, 13) for the program side. With one pixel around it, it still fits the 16 by 16
// picture.
QPoint ease_mark_pixel(int number)
{
    bool program = false;
    if (!ease_row_of_picture(number, &program))
        return {-1, -1};
    // A 3x3 mark whose middle is this pixel.
    return program ? QPoint(ease_picture_size - 3, ease_picture_size - 3) : QPoint(2, ease_picture_size - 3);
}

// Draws the button's picture from the row's shape instead of loading a bitmap. A number that is in
// no row gives a null image.
QImage ease_picture(int number)
{
    QImage image(ease_picture_size, ease_picture_size, QImage::Format_RGB32);
    image.fill(ease_face);
    // The line runs within x 2 to 13 and y 13 to 2: low is the row of value 0, and span is the 11
    // pixels up to value 1.
    const int low = ease_picture_size - 3;
    const int span = ease_picture_size - 5;
    if (number == ignore_picture) {
        // A struck-out flat line: the channel plays no part.
        QPainter painter(&image);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawLine(2, low, ease_picture_size - 3, low);
        painter.setPen(QColor(0, 0, 0));
        painter.drawLine(3, 3, ease_picture_size - 4, ease_picture_size - 4);
        painter.drawLine(ease_picture_size - 4, 3, 3, ease_picture_size - 4);
        return image;
    }
    bool program = false;
    const EASE_ROW* row = ease_row_of_picture(number, &program);
    if (!row)
        return {};
    for (int x = 2; x <= 2 + span; ++x) {
        const double t = double(x - 2) / span;
        // The preview side rises from its start; the program side falls to its end.
        const double value = program ? 1.0 - row->shape(t) : row->shape(t);
        // Image rows count downwards, so a greater value gives a smaller y. For the preview
        // picture of t * t at x = 8, t is 6/11, the value times 11 is about 3.27, rounded 3, and y
        // is 13 - 3 = 10.
        const int y = low - int(std::lround(value * span));
        image.setPixel(x, std::clamp(y, 0, ease_picture_size - 1), 0xFF000000);
    }
    const QPoint mark = ease_mark_pixel(number);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            image.setPixel(mark.x() + dx, mark.y() + dy, ease_mark_colour);
    return image;
}

// Returns the tracker that was set before, so that a caller can put it back. An empty one brings
// back the ordinary menu.
EASE_MENU_TRACKER set_ease_menu_tracker(EASE_MENU_TRACKER tracker)
{
    return std::exchange(g_ease_tracker, std::move(tracker));
}

// ---- the form ----

const std::array<MOT_PARAM_FORM_VIEW::PERCENT_ROW, 3> MOT_PARAM_FORM_VIEW::percent_rows = {{
    {id_x_scale, id_x_scale_spin, 3, id_ease_x_scale},
    {id_y_scale, id_y_scale_spin, 4, id_ease_y_scale},
    {id_opacity, id_opacity_spin, param_channel_opacity, id_ease_opacity},
}};

MOT_PARAM_FORM_VIEW::MOT_PARAM_FORM_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("MOT_PARAM_FORM_VIEW"));
    BuildControls();
    motion_notifier().Subscribe(motion_msg_playing, this);
}

// The notifier was given a plain pointer to this form, so the form must be taken off its list
// before it is gone.
MOT_PARAM_FORM_VIEW::~MOT_PARAM_FORM_VIEW()
{
    motion_notifier().Unsubscribe(this);
}

// Creates the controls empty; the choices and ranges follow in OnInitialUpdate. m_edits and
// m_spins run parallel to percent_rows, while m_buttons holds the two position buttons first and
// the percent rows from index 2.
void MOT_PARAM_FORM_VIEW::BuildControls()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    const auto make_button = [this](int id) {
        auto* button = new QPushButton(this);
        set_dlg_item_id(button, id);
        button->setObjectName(QStringLiteral("item_%1").arg(id));
        button->setFixedSize(ease_picture_size + 8, ease_picture_size + 6);
        button->setIconSize(QSize(ease_picture_size, ease_picture_size));
        button->setToolTip(QStringLiteral("Ease"));
        button->setFocusPolicy(Qt::TabFocus);
        // The id is captured by value because the connection outlives this function.
        connect(button, &QPushButton::clicked, this, [this, id] { OnEaseButton(id); });
        return button;
    };
    const auto make_combo = [this](int id, bool vertical) {
        auto* combo = new QComboBox(this);
        set_dlg_item_id(combo, id);
        combo->setObjectName(QStringLiteral("item_%1").arg(id));
        // Only the operator's choices are changes; the form's own loading is not.
        connect(combo, &QComboBox::activated, this, [this, id](int) { OnPositionModeChanged(id); });
        (void)vertical;
        return combo;
    };

    auto* position = new QGroupBox(QStringLiteral("Position"), this);
    auto* position_grid = new QGridLayout(position);
    m_x_mode = make_combo(id_x_mode, false);
    m_y_mode = make_combo(id_y_mode, true);
    position_grid->addWidget(new QLabel(QStringLiteral("&Horizontal"), position), 0, 0);
    position_grid->addWidget(m_x_mode, 0, 1);
    m_buttons[0] = make_button(id_ease_x);
    position_grid->addWidget(m_buttons[0], 0, 2);
    position_grid->addWidget(new QLabel(QStringLiteral("&Vertical"), position), 1, 0);
    position_grid->addWidget(m_y_mode, 1, 1);
    m_buttons[1] = make_button(id_ease_y);
    position_grid->addWidget(m_buttons[1], 1, 2);
    // The buddy lets the letter marked with & in the label move the focus to the combo. The labels
    // were not kept in variables, so they are fetched back from their grid cells.
    static_cast<QLabel*>(position_grid->itemAtPosition(0, 0)->widget())->setBuddy(m_x_mode);
    static_cast<QLabel*>(position_grid->itemAtPosition(1, 0)->widget())->setBuddy(m_y_mode);
    outer->addWidget(position);

    auto* size = new QGroupBox(QStringLiteral("Size"), this);
    auto* size_grid = new QGridLayout(size);
    auto* opacity = new QGroupBox(QStringLiteral("Opacity"), this);
    auto* opacity_grid = new QGridLayout(opacity);
    const char16_t* const labels[] = {u"&Horizontal", u"&Vertical", nullptr};
    // The place of a row decides its box: the first two go to Size and the third to Opacity.
    // Reordering percent_rows would move the controls and give them the wrong labels.
    for (size_t n = 0; n < percent_rows.size(); ++n) {
        const PERCENT_ROW& row = percent_rows[n];
        QGroupBox* box = n < 2 ? size : opacity;
        QGridLayout* grid = n < 2 ? size_grid : opacity_grid;
        auto* edit = new CHAR_FILTER_EDIT(box);
        set_dlg_item_id(edit, row.edit);
        edit->setObjectName(QStringLiteral("item_%1").arg(row.edit));
        edit->SetDigitsAllowed(true);
        edit->SetAllowedChars(QStringLiteral("\b\t "));
        // Three characters are enough for 100, though 999 can be typed as well; ClampPercent
        // brings that down to the bound.
        edit->setMaxLength(3);
        edit->setFixedWidth(40);
        m_edits[n] = edit;
        auto* spin = new FORM_SPIN(box);
        set_dlg_item_id(spin, row.spin);
        spin->setObjectName(QStringLiteral("item_%1").arg(row.spin));
        m_spins[n] = spin;
        const int edit_id = row.edit;
        // Qt sends textEdited for typing but not for setText, so loading a value or rewriting a
        // clamped one does not store it again.
        connect(edit, &QLineEdit::textEdited, this, [this, edit_id](const QString&) { OnPercentEditChanged(edit_id); });
        // Leaving an edit the operator did not type into stores nothing: the whole percent
        // it shows may stand for a finer value.
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, edit_id] {
            if (edit->isModified())
                OnPercentEditChanged(edit_id);
        });
        connect(spin, &FORM_SPIN::Stepped, this, [this, edit, spin](int) {
            // The spin writes its position into the edit beside it, as the operator's typing.
            edit->setText(QString::number(spin->Position()));
            // Has to be called here because setText sends no textEdited. It also clears the edit's
            // modified flag, so leaving the edit afterwards stores nothing a second time.
            OnPercentEditChanged(dlg_item_id(edit));
        });
        const int line = n < 2 ? int(n) : 0;
        if (labels[n]) {
            auto* label = new QLabel(QString::fromUtf16(labels[n]), box);
            label->setBuddy(edit);
            grid->addWidget(label, line, 0);
        }
        grid->addWidget(edit, line, 1);
        grid->addWidget(spin, line, 2);
        grid->addWidget(new QLabel(QStringLiteral("%"), box), line, 3);
        m_buttons[2 + n] = make_button(row.button);
        grid->addWidget(m_buttons[2 + n], line, 4);
    }
    outer->addWidget(size);
    outer->addWidget(opacity);
    outer->addStretch(1);
}

// Null without a document or with one of another kind. The Load and Save methods use the result
// untested, relying on DoDataExchange, which has checked it before it calls them.
MOTION_DOC* MOT_PARAM_FORM_VIEW::Document() const
{
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

QWidget* MOT_PARAM_FORM_VIEW::Item(int id) const
{
    return dlg_item(const_cast<MOT_PARAM_FORM_VIEW*>(this), id);
}

CHAR_FILTER_EDIT* MOT_PARAM_FORM_VIEW::PercentEdit(int id) const
{
    for (size_t n = 0; n < percent_rows.size(); ++n)
        if (percent_rows[n].edit == id)
            return m_edits[n];
    return nullptr;
}

// Takes the id of the edit beside the spin, not the spin's own id.
FORM_SPIN* MOT_PARAM_FORM_VIEW::PercentSpin(int edit_id) const
{
    for (size_t n = 0; n < percent_rows.size(); ++n)
        if (percent_rows[n].edit == edit_id)
            return m_spins[n];
    return nullptr;
}

QPushButton* MOT_PARAM_FORM_VIEW::EaseButton(int id) const
{
    for (QPushButton* button : m_buttons)
        if (button && dlg_item_id(button) == id)
            return button;
    return nullptr;
}

// Reads the number that SetEasePicture keeps as a property on the button, since an icon cannot be
// asked which picture it shows. It is 0 when the button is unknown or shows none.
int MOT_PARAM_FORM_VIEW::EasePicture(int button_id) const
{
    const QPushButton* button = EaseButton(button_id);
    return button ? button->property("picture").toInt() : 0;
}

void MOT_PARAM_FORM_VIEW::SetEasePicture(int button_id, int picture)
{
    QPushButton* button = EaseButton(button_id);
    if (!button)
        return;
    // A curve of no easing class shows no picture rather than the last channel's.
    button->setProperty("picture", picture);
    button->setIcon(picture ? QIcon(QPixmap::fromImage(ease_picture(picture))) : QIcon());
}

int MOT_PARAM_FORM_VIEW::ChannelOfButton(int button_id)
{
    switch (button_id) {
    case id_ease_x: return param_channel_x;
    case id_ease_y: return param_channel_y;
    case id_ease_x_scale: return 3;
    case id_ease_y_scale: return 4;
    case id_ease_opacity: return param_channel_opacity;
    default: return 0;
    }
}

// The lists and ranges must be ready before the first load: LoadPosition picks among the combo's
// entries, and ClampPercent takes its bounds from the spin.
void MOT_PARAM_FORM_VIEW::OnInitialUpdate()
{
    for (bool vertical : {false, true}) {
        QComboBox* combo = ModeCombo(vertical);
        combo->clear();
        int count = 0;
        const END_MODE_ROW* rows = end_mode_rows(vertical, &count);
        // The mode travels as the entry's data; loading and saving go by it, not by the text or
        // the index.
        for (int n = 0; n < count; ++n)
            combo->addItem(QString::fromUtf16(rows[n].text), rows[n].mode);
    }
    for (FORM_SPIN* spin : m_spins)
        spin->SetRange(0, 100);
    if (MOTION_DOC* document = Document())
        document->ViewInitialised(0);
    DoDataExchange(false);
}

// Object changes and the idle refresh go through the document, which decides whether to reload now
// or later. Changes of a single channel reload at once.
void MOT_PARAM_FORM_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void*)
{
    MOTION_DOC* document = Document();
    if (is_object_hint(hint) || hint == hint_idle_refresh) {
        if (document)
            document->ReloadPaneOrDefer(m_exchanging, param_form_refresh_bit, [this] { DoDataExchange(false); });
        return;
    }
    switch (hint) {
    case hint_store_forms: DoDataExchange(true); break;
    // The form passes itself as sender with the changes it makes through the document. Reloading
    // on its own change would rewrite a number while the operator is still typing it.
    case hint_channel_active:
    case hint_point_changed:
    case hint_point_added:
    case hint_point_deleted:
    case hint_point_moved:
    case hint_curve_replaced:
        // Another pane changed a channel this form shows: the form follows at once instead
        // of showing the old value until the next object change.
        if (sender != this && !m_exchanging)
            DoDataExchange(false);
        break;
    default: break;
    }
}

void MOT_PARAM_FORM_VIEW::OnActivateView(bool active)
{
    if (active)
        if (MOTION_DOC* document = Document())
            document->SetActiveView(this);
}

// Disables the whole form while a motion plays. Qt remembers which child controls were disabled on
// their own, so those of an ignored channel stay disabled when the form is enabled again.
intptr_t MOT_PARAM_FORM_VIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t)
{
    if (message == motion_msg_playing)
        setEnabled(wparam == 0);
    return 0;
}

// The form edits one end of the curve: the last point of an outgoing object, otherwise the first.
// With five points that is index 4 or 0. An empty or missing curve gives 0, so the caller still
// has to check the point.
int MOT_PARAM_FORM_VIEW::PointIndex(const CURVE* curve) const
{
    const MOTION_DOC* document = Document();
    if (!curve || curve->Count() == 0)
        return 0;
    return document && document->IsOutgoing() == 1 ? curve->Count() - 1 : 0;
}

// Leaves the easing button itself enabled, since its menu is the way to give an ignored channel an
// easing again.
void MOT_PARAM_FORM_VIEW::EnableChannelControls(int button_id, bool enable)
{
    switch (button_id) {
    case id_ease_x: m_x_mode->setEnabled(enable); break;
    case id_ease_y: m_y_mode->setEnabled(enable); break;
    default:
        for (size_t n = 0; n < percent_rows.size(); ++n)
            if (percent_rows[n].button == button_id) {
                m_edits[n]->setEnabled(enable);
                m_spins[n]->setEnabled(enable);
            }
        break;
    }
}

// Returns a value inside the range unchanged, fraction included, and leaves the edit's text alone.
// Anything else becomes the bound and is written back: 250 gives 100 and the text "100". The lower
// bound itself takes this path too, which turns "00" into "0".
double MOT_PARAM_FORM_VIEW::ClampPercent(CHAR_FILTER_EDIT* edit, double value)
{
    const FORM_SPIN* spin = PercentSpin(dlg_item_id(edit));
    const double lower = spin ? spin->Lower() : 0;
    const double upper = spin ? spin->Upper() : 100;
    if (value > lower && value <= upper)
        return value;
    value = value <= lower ? lower : upper;
    edit->setText(percent_text(value));
    return value;
}

void MOT_PARAM_FORM_VIEW::LoadPosition(bool vertical)
{
    MOTION_DOC* document = Document();
    const int channel = vertical ? param_channel_y : param_channel_x;
    auto* param = dynamic_cast<POSN_MOTION_PARAM*>(document->GetParam(channel));
    QComboBox* combo = ModeCombo(vertical);
    const int button = vertical ? id_ease_y : id_ease_x;
    if (!param) {
        combo->setEnabled(false);
        return;
    }
    // Preset 9 does not say which of the two offsets is meant, so the edited end of the curve
    // decides: at 1.0 it is mode 265, at 0.0 mode 521. An index above 0 means that the last point
    // is the edited one.
    int mode = param->GetPreset();
    if (mode == offset_mode)
        mode = end_mode_of_curve(param->GetCurve(), PointIndex(param->GetCurve()) > 0);
    const EASE_STATE state = ease_state_of(param->GetCurve(), param->IsIgnored(), document->IsOutgoing());
    SetEasePicture(button, state.picture);
    combo->setEnabled(!param->IsIgnored());
    // A mode the list does not have leaves the selection as it was.
    int count = 0;
    end_mode_rows(vertical, &count);
    // The combo's own count is a limit too, as it has no entries until OnInitialUpdate has filled
    // it.
    for (int n = 0; n < std::min(count, combo->count()); ++n)
        if (combo->itemData(n).toInt() == mode) {
            combo->setCurrentIndex(n);
            break;
        }
}

void MOT_PARAM_FORM_VIEW::LoadPercent(const PERCENT_ROW& row)
{
    MOTION_DOC* document = Document();
    MOTION_PARAM* param = document->GetParam(row.channel);
    CHAR_FILTER_EDIT* edit = PercentEdit(row.edit);
    FORM_SPIN* spin = PercentSpin(row.edit);
    if (!param) {
        edit->setEnabled(false);
        spin->setEnabled(false);
        return;
    }
    // The enabled state and the picture are set before the point is looked up, so they are right
    // even for a channel that has no value to show.
    edit->setEnabled(!param->IsIgnored());
    spin->setEnabled(!param->IsIgnored());
    const EASE_STATE state = ease_state_of(param->GetCurve(), param->IsIgnored(), document->IsOutgoing());
    SetEasePicture(row.button, state.picture);
    const CURVE* curve = param->GetCurve();
    const CURVE_POINT* point = curve ? curve->GetPoint(PointIndex(curve)) : nullptr;
    if (!point)
        return;
    // Curves hold fractions and the form shows percents: 0.333 becomes 33.3, shown as "33" with
    // the spin at 33. The channel keeps 0.333, because loading writes to the controls only.
    double value = point->y * 100.0;
    // Out of the spin's range the edit shows the bound; inside it the whole percent.
    value = ClampPercent(edit, value);
    edit->setText(percent_text(value));
    spin->SetPosition(int(std::lround(value)));
}

// Stores the mode in two parts, the preset and the curve's end values. LoadPosition needs both to
// find an offset mode again.
void MOT_PARAM_FORM_VIEW::SavePosition(bool vertical)
{
    MOTION_DOC* document = Document();
    const int channel = vertical ? param_channel_y : param_channel_x;
    auto* param = dynamic_cast<POSN_MOTION_PARAM*>(document->GetParam(channel));
    QComboBox* combo = ModeCombo(vertical);
    // Without a selection there is nothing chosen to store.
    if (!param || combo->currentIndex() < 0)
        return;
    const int chosen = combo->currentData().toInt();
    // Only the low byte is a preset: 521 is stored as 9, and the curve's values made below keep
    // the difference from 265.
    param->SetPreset(chosen & 0xFF, !vertical, -1.0);
    double first = 0.0, second = 0.0;
    get_end_mode_values(vertical, chosen, &first, &second);
    // The tables describe the way to the home position, and an outgoing object goes the other way:
    // "Left to Home" runs from 1.0 to 0.0, and for an outgoing object from 0.0 to 1.0.
    if (document->IsOutgoing() == 1)
        std::swap(first, second);
    const CURVE* old = param->GetCurve();
    KPTR<CURVE> made(old ? old->MakeWithValues(first, second) : nullptr);
    // A curve of no easing class has no class to remake: it stays, under the new mode.
    KPTR<CURVE> curve = made ? made : KPTR<CURVE>(const_cast<CURVE*>(old));
    // Read before the curve is replaced and put back afterwards, so that a new position mode does
    // not change whether the channel takes part.
    const bool ignored = param->IsIgnored();
    document->SetChannelCurve(curve.get(), this, param);
    param->SetIgnored(ignored);
    motion_notifier().Notify(this, motion_channel_changed, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

// Brings the typed number into range, moves the spin along with it and then changes the one point
// at the edited end. The rest of the curve is not rebuilt, unlike in SavePosition.
void MOT_PARAM_FORM_VIEW::SavePercent(const PERCENT_ROW& row)
{
    MOTION_DOC* document = Document();
    MOTION_PARAM* param = document->GetParam(row.channel);
    CHAR_FILTER_EDIT* edit = PercentEdit(row.edit);
    bool ok = false;
    double value = edit->text().trimmed().toDouble(&ok);
    // An empty edit stores nothing: the operator is still typing.
    if (!param || !ok)
        return;
    value = ClampPercent(edit, value);
    PercentSpin(row.edit)->SetPosition(int(std::lround(value)));
    const CURVE* curve = param->GetCurve();
    const int index = PointIndex(curve);
    const CURVE_POINT* point = curve ? curve->GetPoint(index) : nullptr;
    // An unchanged value stops here, so the document is not told of a change that is none: "50"
    // over a point at 0.5 stores nothing.
    if (!point || point->y == value / 100.0)
        return;
    document->SetPointValue(value / 100.0, index, param, this);
}

// Loads everything but stores just the control named in m_pending_id. Without a document or a
// current object it does nothing.
void MOT_PARAM_FORM_VIEW::DoDataExchange(bool saving)
{
    MOTION_DOC* document = Document();
    if (!document || !document->GetCurrentObject())
        return;
    m_exchanging = true;
    if (!saving) {
        LoadPosition(true);
        LoadPosition(false);
        for (const PERCENT_ROW& row : {percent_rows[1], percent_rows[0], percent_rows[2]})
            LoadPercent(row);
    } else {
        // Storing all rows would spoil values nobody touched: a scale of 0.333 is shown as "33"
        // and would come back as 0.33.
        switch (m_pending_id) {
        case id_x_mode: SavePosition(false); break;
        case id_y_mode: SavePosition(true); break;
        default:
            for (const PERCENT_ROW& row : percent_rows)
                if (m_pending_id == row.edit || m_pending_id == row.spin)
                    SavePercent(row);
            break;
        }
        // Cleared so that a later hint_store_forms does not store the same control again.
        m_pending_id = 0;
        m_pending_channel = 0;
    }
    m_exchanging = false;
}

void MOT_PARAM_FORM_VIEW::OnPositionModeChanged(int combo_id)
{
    m_pending_id = combo_id;
    m_pending_channel = combo_id == id_y_mode ? param_channel_y : param_channel_x;
    DoDataExchange(true);
}

void MOT_PARAM_FORM_VIEW::OnPercentEditChanged(int edit_id)
{
    for (const PERCENT_ROW& row : percent_rows)
        if (row.edit == edit_id) {
            m_pending_id = edit_id;
            m_pending_channel = row.channel;
            DoDataExchange(true);
        }
}

// Both pending fields must be set before the menu opens: ShowEaseMenu reads the channel to check
// the current entry, and the commands read the channel and the button after the choice.
void MOT_PARAM_FORM_VIEW::OnEaseButton(int button_id)
{
    m_pending_id = button_id;
    m_pending_channel = ChannelOfButton(button_id);
    ShowEaseMenu(button_id);
}

// Offers the easings for the pending channel and carries out the choice before it returns. Closing
// the menu without a choice changes nothing in the motion and clears the pending fields.
void MOT_PARAM_FORM_VIEW::ShowEaseMenu(int button_id)
{
    QPushButton* button = EaseButton(button_id);
    MOTION_DOC* document = Document();
    if (!button || !document)
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ease_menu"));
    const struct {
        const char16_t* text;
        int id;
    } entries[] = {
        {u"&Ignore", ease_cmd_ignore},      {nullptr, 0},
        {u"&Linear", ease_cmd_linear},      {u"Ease &in ", ease_cmd_in},
        {u"&Ease in fast", ease_cmd_in_fast}, {u"E&ase in and out", ease_cmd_in_out},
        {u"Ease &out", ease_cmd_out},       {u"Ease out &fast", ease_cmd_out_fast},
        {u"Ease o&ut and in", ease_cmd_out_in},
    };
    const MOTION_PARAM* param = document->GetParam(m_pending_channel);
    // Only the checked entry matters here, which the side does not change.
    const EASE_STATE state = param ? ease_state_of(param->GetCurve(), param->IsIgnored(), 1) : EASE_STATE{};
    for (const auto& entry : entries) {
        if (!entry.text) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf16(entry.text));
        action->setData(entry.id);
        action->setCheckable(true);
        action->setChecked(entry.id == state.command);
    }
    const QPoint at = button->mapToGlobal(button->rect().bottomLeft() + QPoint(0, 1));
    QAction* chosen = nullptr;
    // An installed tracker comes first. Otherwise the menu opens only if someone can answer it,
    // because exec does not return until the menu is closed.
    if (g_ease_tracker)
        chosen = g_ease_tracker(menu, at);
    else if (questions_reach_a_person())
        chosen = menu.exec(at);
    else
        log_line(QStringLiteral("The easing menu was not opened: nobody is there to answer it"));
    // The chosen action belongs to the menu, which ends with this function, so its command is read
    // here. 0 stands for no choice.
    const int command = chosen ? chosen->data().toInt() : 0;
    if (command == ease_cmd_ignore)
        OnEaseIgnore();
    else if (command != 0)
        OnEaseCurve(command);
    else
        m_pending_id = m_pending_channel = 0;
}

// Replaces the channel's curve by one of the chosen class made from the old one. The pending
// fields must still name the channel and its button when this runs.
void MOT_PARAM_FORM_VIEW::OnEaseCurve(int command)
{
    MOTION_DOC* document = Document();
    MOTION_PARAM* param = document ? document->GetParam(m_pending_channel) : nullptr;
    const CURVE* old = param ? param->GetCurve() : nullptr;
    KPTR<CURVE> curve(old ? make_ease_curve(command, *old) : nullptr);
    // Covers a missing document, channel or curve as well as a command without a class.
    if (!curve) {
        m_pending_id = m_pending_channel = 0;
        return;
    }
    m_exchanging = true;
    document->SetChannelCurve(curve.get(), this, param);
    m_exchanging = false;
    FinishEaseCommand(true);
}

// Switches the channel off and leaves its curve alone.
void MOT_PARAM_FORM_VIEW::OnEaseIgnore()
{
    MOTION_DOC* document = Document();
    if (!document || !document->GetParam(m_pending_channel)) {
        m_pending_id = m_pending_channel = 0;
        return;
    }
    m_exchanging = true;
    // Through the document, so the motion is marked modified and the tree's box follows.
    document->SetChannelActive(m_pending_channel, false, this);
    m_exchanging = false;
    FinishEaseCommand(false);
}

// Runs after the document has changed, so the picture comes from the channel's new state and not
// from the command. The pending id is a button id here, which EnableChannelControls and
// SetEasePicture both expect, so it is cleared last.
void MOT_PARAM_FORM_VIEW::FinishEaseCommand(bool enable)
{
    MOTION_DOC* document = Document();
    const MOTION_PARAM* param = document ? document->GetParam(m_pending_channel) : nullptr;
    EnableChannelControls(m_pending_id, enable);
    if (param)
        SetEasePicture(m_pending_id,
                       ease_state_of(param->GetCurve(), param->IsIgnored(), document->IsOutgoing()).picture);
    m_pending_id = 0;
    m_pending_channel = 0;
}

// Makes the form known by name, so that a window can create it without knowing the class. The
// factory does not use the document it is given; the form asks for its document each time it needs
// it.
void register_mot_param_form_view()
{
    register_view_class(QStringLiteral("MOT_PARAM_FORM_VIEW"),
                        [](DIVUD_DOC*) -> DOC_VIEW* { return new MOT_PARAM_FORM_VIEW; });
}
