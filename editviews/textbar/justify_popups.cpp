/*
 * Lets the operator pick the justification of the current text field and turns each pick into one
 * "justify" command with a horizontal and a vertical code. The current codes are not stored here
 * but read from the graphic document, once to check the right button when a dialog opens and again
 * when a choice is applied, so that picking the current value sends off. In both dialogs a click
 * goes to Choose, which runs the command and then accepts. The position dialog also holds the
 * keypad line paused until it closes. The picture functions at the end turn codes into picture
 * names for the bar.
 */
#include "editviews/textbar/justify_popups.h"

#include "editviews/textinput/keyboard.h"
#include "model/field.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "klang/execute.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Passed to "justify" for the direction that must stay as it is; it is no button's code.
constexpr int unchanged = 10;
// Doubles as the answer of the two code readers when there is no current field.
constexpr int off = 1;

// Rows appear in the pop-up in this order. Each code must be unique within its table because
// ButtonOfCode takes the first match.
const JUSTIFY_CHOICE horizontal_choices[] = {
    {1547, u"JUSTHLFT", u"Left", 2},  {1550, u"JUSTHCTR", u"Center", 4}, {1548, u"JUSTHRGT", u"Right", 3},
    {1551, u"JUSTHFUL", u"Full", 5},  {1545, u"JUSTHSPR", u"Spread", 6}, {1549, u"JUSTHOFF", u"Off", 1},
};
const JUSTIFY_CHOICE vertical_choices[] = {
    {1546, u"JUSTVTOP", u"Top", 7},  {1541, u"JUSTVCTR", u"Center", 4}, {1542, u"JUSTVBOT", u"Bottom", 8},
    {1543, u"JUSTVFUL", u"Full", 5}, {1544, u"JUSTVOFF", u"Off", 1},
};
// Position -> its button id (1531 for position 1 ... 1539 for 9; Off 1530).
constexpr int position_button_base = 1530;

// The picture name becomes the object name, while the button itself shows only the label text.
QToolButton* choice_button(QWidget* parent, int id, const QString& picture, const QString& label)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(picture);
    button->setText(label);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setProperty("control_id", id);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}
} // namespace

// The current layer only decides whether there is an answer; the field returned is the one the
// document gives for field_look.
FIELD* current_justified_field()
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    if (!graphic || !dynamic_cast<FIELD*>(graphic->GetCurrentLayer()))
        return nullptr;
    return graphic->GetCurrentField(KGEN_DOC::field_look);
}

// Unlike current_justified_field, this does not ask whether the current layer is a FIELD.
int current_horizontal_justification()
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    const FIELD* field = graphic ? graphic->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    return field ? field->GetHorizontal() : off;
}

int current_vertical_justification()
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    const FIELD* field = graphic ? graphic->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    return field ? field->GetVertical() : off;
}

LETTER* current_letter()
{
    // Asked without placing a cursor: looking changes nothing.
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    return graphic ? dynamic_cast<LETTER*>(graphic->GetCurrentNode()) : nullptr;
}

// Goes from the current letter to its field, and gives 0 when either is missing. Zero is also the
// index of the Off button in the position dialog.
int current_justify_position()
{
    LETTER* letter = current_letter();
    FIELD* field = letter ? letter->GetField() : nullptr;
    return field ? field->GetJustificationCell() : 0;
}

// With 2 (left) set, choosing 2 again runs justify with 1 and 10, while choosing 4 runs it with 4
// and 10.
void apply_horizontal_justification(int code)
{
    call_justify(EXEC_RUN, code == current_horizontal_justification() ? off : code, unchanged);
}

void apply_vertical_justification(int code)
{
    call_justify(EXEC_RUN, unchanged, code == current_vertical_justification() ? off : code);
}

// Compares positions, not codes. Without a current letter the position is 0, so 1 to 9 then always
// apply their codes.
void apply_justify_position(int position, int horizontal, int vertical)
{
    if (position == current_justify_position())
        call_justify(EXEC_RUN, off, off);
    else
        call_justify(EXEC_RUN, horizontal, vertical);
}

// ---- the pop-ups ----

JUSTIFY_POPUP::JUSTIFY_POPUP(KIND kind, const QPoint& top_left, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint), m_kind(kind)
{
    setObjectName(kind == horizontal ? QStringLiteral("HJUSTIFY_POPUP") : QStringLiteral("VJUSTIFY_POPUP"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    const JUSTIFY_CHOICE* rows = kind == horizontal ? horizontal_choices : vertical_choices;
    const int count = kind == horizontal ? int(std::size(horizontal_choices)) : int(std::size(vertical_choices));
    for (int i = 0; i < count; ++i) {
        const JUSTIFY_CHOICE& row = rows[i];
        QToolButton* button = choice_button(this, row.id, QString::fromUtf16(row.picture), QString::fromUtf16(row.label));
        layout->addWidget(button);
        // Both lists get an entry for each row under the same id; ButtonOfCode needs the pair to
        // get from a code to its button.
        m_buttons.emplace_back(row.id, button);
        m_codes.emplace_back(row.id, row.code);
        const int code = row.code;
        connect(button, &QToolButton::clicked, this, [this, code] { Choose(code); });
    }
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    move(top_left);
    const int current = kind == horizontal ? current_horizontal_justification() : current_vertical_justification();
    // A current code that this pop-up does not offer gives null, and then no button is checked.
    if (QToolButton* button = ButtonOfCode(current)) {
        button->setChecked(true);
        button->setFocus(Qt::OtherFocusReason);
    }
}

QToolButton* JUSTIFY_POPUP::Button(int id) const
{
    for (const auto& [button_id, button] : m_buttons)
        if (button_id == id)
            return button;
    return nullptr;
}

// Goes by way of the id: in the horizontal pop-up, code 4 leads to id 1550 and so to the Center
// button.
QToolButton* JUSTIFY_POPUP::ButtonOfCode(int code) const
{
    for (const auto& [id, button_code] : m_codes)
        if (button_code == code)
            return Button(id);
    return nullptr;
}

// The command runs while the pop-up is still open; accept closes it afterwards.
void JUSTIFY_POPUP::Choose(int code)
{
    if (m_kind == horizontal)
        apply_horizontal_justification(code);
    else
        apply_vertical_justification(code);
    accept();
}

// ---- the 3 x 3 dialog ----

int JUSTIFY_DIALOG::HorizontalOf(int position)
{
    // Indexed by position, with off at 0; left, center, right repeat in each row of three.
    // Position 6 gives 3 here and 4 in VerticalOf: right, at middle height.
    static constexpr int codes[] = {1, 2, 4, 3, 2, 4, 3, 2, 4, 3};
    return position >= 0 && position <= 9 ? codes[position] : off;
}

int JUSTIFY_DIALOG::VerticalOf(int position)
{
    // Runs of three from the bottom row up: 1 to 3 bottom, 4 to 6 center, 7 to 9 top.
    static constexpr int codes[] = {1, 8, 8, 8, 4, 4, 4, 7, 7, 7};
    return position >= 0 && position <= 9 ? codes[position] : off;
}

KEYPAD_LINE_PAUSE::KEYPAD_LINE_PAUSE()
{
    KEYBOARD* keyboard = get_keyboard();
    KEYPAD_ENTRY_LINE* line = keyboard ? keyboard->KeypadLine() : nullptr;
    if (!line)
        return;
    // The text has to be taken before the line is disabled. m_paused is set only when there was a
    // line, so otherwise Resume does nothing.
    m_text = line->GetEntry(-1, false);
    keyboard->DisableKeypadLine();
    m_paused = true;
}

void KEYPAD_LINE_PAUSE::Resume()
{
    if (!m_paused)
        return;
    // Cleared first, so that the destructor's call after an explicit Resume has no effect.
    m_paused = false;
    // The keyboard may have gone meanwhile (the program ending), or the line come back.
    KEYBOARD* keyboard = get_keyboard();
    if (!keyboard)
        return;
    if (!keyboard->KeypadLine())
        keyboard->EnableKeypadLine();
    // Fetched again because the line may just have been made. One that had already come back also
    // gets the saved text, replacing its own.
    if (KEYPAD_ENTRY_LINE* line = keyboard->KeypadLine())
        line->SetText(m_text);
}

// The pause starts in the initializer list, before any button exists.
JUSTIFY_DIALOG::JUSTIFY_DIALOG(const QRect& place, QWidget* parent)
    : QDialog(parent), m_keypad(std::make_unique<KEYPAD_LINE_PAUSE>())
{
    setObjectName(QStringLiteral("JUSTIFY_DIALOG"));
    setWindowTitle(QStringLiteral("Justify"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(1);
    // Position 8 gets id 1538, row 2 - 7 / 3 = 0 and column 7 % 3 = 1: top row, middle.
    for (int position = 1; position <= 9; ++position) {
        const QString picture = QStringLiteral("JUSTARR%1").arg(position);
        QToolButton* button = choice_button(this, position_button_base + position, picture, QString::number(position));
        m_buttons[position] = button;
        // Laid out as a numeric keypad: 7 8 9 on top, 1 2 3 at the bottom.
        grid->addWidget(button, 2 - (position - 1) / 3, (position - 1) % 3);
        connect(button, &QToolButton::clicked, this, [this, position] { Choose(position); });
    }
    // Off sits at index 0, so that the 0 key and position 0 find it like the other nine.
    m_buttons[0] = choice_button(this, position_button_base, QStringLiteral("JUSTOFF"), QStringLiteral("&Off"));
    grid->addWidget(m_buttons[0], 3, 0, 1, 3);
    connect(m_buttons[0], &QToolButton::clicked, this, [this] { Choose(0); });
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    grid->addWidget(cancel, 4, 0, 1, 3);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    // QRect::bottom() is top + height - 1, so a rectangle at top 100 with height 20 puts the
    // dialog at y 119. An empty rectangle leaves the placing to Qt.
    if (!place.isEmpty())
        move(place.left(), place.bottom());
    // Without a current letter this is 0, so Off is checked and has the focus.
    const int current = current_justify_position();
    if (QToolButton* button = PositionButton(current)) {
        button->setChecked(true);
        button->setFocus(Qt::OtherFocusReason);
    }
}

// A dialog destroyed without passing through done still brings the keypad line back, as its
// member's destructor resumes it.
JUSTIFY_DIALOG::~JUSTIFY_DIALOG() = default;

// QDialog's accept and reject both end here. A second call finds the pointer already empty and
// resumes nothing.
void JUSTIFY_DIALOG::done(int result)
{
    // Closed by a choice, Cancel or Esc: the keypad line is back before anything else runs.
    m_keypad.reset();
    QDialog::done(result);
}

QToolButton* JUSTIFY_DIALOG::PositionButton(int position) const
{
    return position >= 0 && position <= 9 ? m_buttons[position] : nullptr;
}

// Choosing 9 runs justify with 3 and 7, or with 1 and 1 when 9 is already the current position.
void JUSTIFY_DIALOG::Choose(int position)
{
    if (position == 0)
        call_justify(EXEC_RUN, off, off);
    else
        apply_justify_position(position, HorizontalOf(position), VerticalOf(position));
    accept();
}

void JUSTIFY_DIALOG::keyPressEvent(QKeyEvent* event)
{
    // The digits, on the main keyboard or the keypad, press their button first.
    const int key = event->key();
    // Qt numbers the digit keys consecutively, so the difference from Key_0 is the button's index.
    // With Ctrl or Alt held, the key goes on to QDialog.
    if (key >= Qt::Key_0 && key <= Qt::Key_9 &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        m_buttons[key - Qt::Key_0]->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- the bar's pictures ----

QString justify_button_picture(int position)
{
    return QStringLiteral("JUSTIFY%1").arg(position);
}

namespace
{
// Codes without a horizontal picture, such as 7 and 8, fall to the off picture along with 1.
QString horizontal_picture(int code)
{
    switch (code) {
    case 2: return QStringLiteral("JUSTHLFT");
    case 3: return QStringLiteral("JUSTHRGT");
    case 4: return QStringLiteral("JUSTHCTR");
    case 5: return QStringLiteral("JUSTHFUL");
    case 6: return QStringLiteral("JUSTHSPR");
    default: return QStringLiteral("JUSTHOFF");
    }
}

QString vertical_picture(int code)
{
    switch (code) {
    case 7: return QStringLiteral("JUSTVTOP");
    case 8: return QStringLiteral("JUSTVBOT");
    case 4: return QStringLiteral("JUSTVCTR");
    case 5: return QStringLiteral("JUSTVFUL");
    default: return QStringLiteral("JUSTVOFF");
    }
}
} // namespace

// On a vertical field the horizontal argument is ignored. Only top and bottom need translating; 4
// and 5 mean center and full in both directions.
QString horizontal_button_picture(int horizontal, int vertical, bool vertical_field)
{
    if (!vertical_field)
        return horizontal_picture(horizontal);
    // Across a vertical field the vertical code reads sideways: top as right, bottom as left.
    if (vertical == 7)
        return horizontal_picture(3);
    if (vertical == 8)
        return horizontal_picture(2);
    return horizontal_picture(vertical);
}

// The counterpart for the other button: on a vertical field left (2) shows as top and right (3) as
// bottom. Spread (6) has no vertical picture and shows as off.
QString vertical_button_picture(int horizontal, int vertical, bool vertical_field)
{
    if (!vertical_field)
        return vertical_picture(vertical);
    if (horizontal == 2)
        return vertical_picture(7);
    if (horizontal == 3)
        return vertical_picture(8);
    return vertical_picture(horizontal);
}
