/*
 * Turns an arrow key and the state around it into one NUDGE_COMMAND and, on request, into command
 * text. nudge_command works out the step, settles the mode and hands over to one helper for
 * moving, scaling, rotating or kerning. A helper starts from a default command and fills in just
 * the fields its kind uses, so the rest stay neutral (offsets 0, factors 1, no pin). Nothing is
 * run or stored here: the result depends on the input alone, and CommandText reads nothing but the
 * finished command.
 */
#include "editviews/titleview/nudge.h"

#include "core/fstring.h"

#include <QStringList>

// A step_size other than 1 counts as coarse, and a cursor_unit other than 1 as a share of the
// world height.
NUDGE_STEP nudge_move_step(int step_size, int cursor_unit, double world_height)
{
    const bool fine = step_size == 1;
    if (cursor_unit == 1)
        return {fine ? 1.0 : 10.0, 1};
    // With a world height of 500 the fine step is 1 and the coarse one 10, both with pixel 0.
    return {(fine ? 0.002 : 0.02) * world_height, 0};
}

double unit_step(int step_size)
{
    return step_size == 1 ? 1.0 : 10.0;
}

double scale_step(int step_size)
{
    return step_size == 1 ? 1.01 : 1.1;
}

// A selection wins over the keys. With several keys held, 212 goes before 213 and 213 before 214.
int nudge_scope(bool key212, bool key213, bool key214, bool has_selection)
{
    if (has_selection)
        return nudge_selected;
    if (key212)
        return nudge_rowend;
    if (key213)
        return nudge_row;
    if (key214)
        return nudge_field;
    return nudge_selected;
}

namespace
{
NUDGE_COMMAND horizontal_move(const NUDGE_INPUT& in, double signed_step, int pixel)
{
    NUDGE_COMMAND command;
    command.pixel = pixel;
    // A selection or a scope key already says what moves, so the tab rules below are left for
    // plain Alt.
    if (in.has_selection || in.what != nudge_selected) {
        command.kind = NUDGE_COMMAND::position;
        command.x = signed_step;
        command.what = in.what;
        return command;
    }
    // Nothing selected: the tab under the cursor moves its stop, otherwise the rest of
    // the row (to the next tab, or to the row's end) moves.
    if (in.cursor_on_tab) {
        command.kind = NUDGE_COMMAND::move_tab_stop;
        command.x = signed_step;
        return command;
    }
    command.kind = NUDGE_COMMAND::position;
    command.x = signed_step;
    command.what = in.tab_follows_in_row ? nudge_tabend : nudge_rowend;
    return command;
}

NUDGE_COMMAND vertical_move(const NUDGE_INPUT& in, double signed_step, int pixel)
{
    NUDGE_COMMAND command;
    command.pixel = pixel;
    // Without a selection, plain Alt and the row key shift the row as a whole. The rowend and
    // field scopes still go through position, now with y set and x left at 0.
    if (!in.has_selection && (in.what == nudge_selected || in.what == nudge_row)) {
        command.kind = NUDGE_COMMAND::shift_row;
        command.amount = signed_step;
        return command;
    }
    command.kind = NUDGE_COMMAND::position;
    command.y = signed_step;
    command.what = in.what;
    return command;
}

NUDGE_COMMAND scale_nudge(const NUDGE_INPUT& in)
{
    const double factor = scale_step(in.step_size);
    NUDGE_COMMAND command;
    // A field is scaled as a node; for other nodes, such as letters, the size command is used with
    // the same factors.
    command.kind = in.current_is_field ? NUDGE_COMMAND::scale : NUDGE_COMMAND::size;
    command.what = in.what;
    command.clears_fixed_aspect = true;
    const bool horizontal = in.arrow == nudge_left || in.arrow == nudge_right;
    if (horizontal) {
        // Left uses the reciprocal of Right, so one undoes the other but for rounding: coarse 1.1
        // against about 0.909, not 0.9.
        command.sx = in.arrow == nudge_right ? factor : 1.0 / factor;
        command.pin = pin_nw;
    } else {
        // Up and Down change s, the overall factor; with Ctrl they change sy alone. The factor not
        // chosen stays 1.
        const double f = in.arrow == nudge_up ? factor : 1.0 / factor;
        if (in.ctrl)
            command.sy = f;
        else
            command.s = f;
        command.pin = pin_sw;
    }
    // Letters on a baseline curve are sized about themselves.
    if (!in.current_is_field && in.on_baseline_curve)
        command.pin = pin_none;
    return command;
}

NUDGE_COMMAND rotate_nudge(const NUDGE_INPUT& in)
{
    const double angle = unit_step(in.step_size);
    NUDGE_COMMAND command;
    command.what = in.what;
    switch (in.arrow) {
    case nudge_left:
    case nudge_right:
        command.kind = NUDGE_COMMAND::skew;
        command.amount = in.arrow == nudge_right ? angle : -angle;
        command.pin = pin_sw;
        break;
    case nudge_up:
    case nudge_down:
        // Up turns by a positive angle and Down by a negative one; the pin keeps its default,
        // none, unlike for skew.
        command.kind = NUDGE_COMMAND::rotate;
        command.amount = in.arrow == nudge_up ? angle : -angle;
        break;
    }
    return command;
}

NUDGE_COMMAND kern_nudge(const NUDGE_INPUT& in, const NUDGE_STEP& step)
{
    NUDGE_COMMAND command;
    command.pixel = step.pixel;
    const bool horizontal = in.arrow == nudge_left || in.arrow == nudge_right;
    // In a vertical field the arrows turn with the text: left and right lead, up and down kern.
    const bool lead = in.vertical_field ? horizontal : !horizontal;
    if (lead) {
        command.kind = NUDGE_COMMAND::leading;
        command.direction = 6;
        if (in.vertical_field) {
            // Leading counts positive downwards, which is why Up is negative in a horizontal
            // field. In a vertical field Left takes the positive sign instead.
            command.amount = in.arrow == nudge_left ? step.amount : -step.amount;
            command.select = in.has_selection ? 1 : 0;
        } else {
            command.amount = in.arrow == nudge_up ? -step.amount : step.amount;
        }
        return command;
    }
    command.kind = NUDGE_COMMAND::kern;
    command.direction = 4;
    command.what = in.what;
    // Kerning counts positive to the right or, in a vertical field, for Down: a coarse pixel step
    // gives Left -10 and Right 10.
    if (in.vertical_field)
        command.amount = in.arrow == nudge_up ? -step.amount : step.amount;
    else
        command.amount = in.arrow == nudge_left ? -step.amount : step.amount;
    return command;
}

QString number(double value)
{
    return double_to_cstring(value);
}

QString scope_keyword(int what)
{
    switch (what) {
    case nudge_rowend: return QStringLiteral("rowend");
    case nudge_row: return QStringLiteral("row");
    case nudge_field: return QStringLiteral("field");
    case nudge_tabend: return QStringLiteral("tabend");
    // A scope outside the four above, nudge_selected included, is written as selected.
    default: return QStringLiteral("selected");
    }
}

QString pin_keyword(int pin)
{
    switch (pin) {
    case pin_sw: return QStringLiteral("sw");
    case pin_nw: return QStringLiteral("nw");
    default: return QStringLiteral("none");
    }
}
} // namespace

NUDGE_COMMAND nudge_command(const NUDGE_INPUT& in)
{
    // Moving and kerning share this step; scaling and rotating take theirs from step_size alone,
    // whatever the cursor unit.
    const NUDGE_STEP step = nudge_move_step(in.step_size, in.cursor_unit, in.world_height);
    int mode = in.arrow_mode;
    // Without a selection the other modes have nothing to act on: they move.
    if (mode != 0 && !in.has_selection && in.what == nudge_selected)
        mode = 0;
    switch (mode) {
    case 1: return scale_nudge(in);
    case 2: return rotate_nudge(in);
    case 3: return kern_nudge(in, step);
    // Mode 0 and a mode outside 1 to 3 fall through to the moves below.
    default: break;
    }
    switch (in.arrow) {
    case nudge_left: return horizontal_move(in, -step.amount, step.pixel);
    case nudge_right: return horizontal_move(in, step.amount, step.pixel);
    case nudge_up: return vertical_move(in, step.amount, step.pixel);
    case nudge_down: return vertical_move(in, -step.amount, step.pixel);
    }
    // Reached just for an arrow outside the enum: the command has kind none and its text is empty.
    return {};
}

QString NUDGE_COMMAND::CommandText() const
{
    QStringList words;
    // Called last in a case, so that the switch follows the keyword arguments. Kinds that take no
    // pixel step leave it out.
    const auto pixel_switch = [&] {
        if (pixel)
            words << QStringLiteral("-pixel");
    };
    switch (kind) {
    case position:
        // Both offsets are written even though a nudge sets one of them; the other goes out as 0.
        words << QStringLiteral("position") << QStringLiteral("x=") + number(x) << QStringLiteral("y=") + number(y)
              << QStringLiteral("what=") + scope_keyword(what);
        pixel_switch();
        break;
    case shift_row:
        words << QStringLiteral("shift_row") << QStringLiteral("amount=") + number(amount);
        pixel_switch();
        break;
    case scale:
    case size:
        words << (kind == scale ? QStringLiteral("scale") : QStringLiteral("size")) << QStringLiteral("s=") + number(s)
              << QStringLiteral("sx=") + number(sx) << QStringLiteral("sy=") + number(sy)
              << QStringLiteral("pin=") + pin_keyword(pin) << QStringLiteral("what=") + scope_keyword(what);
        break;
    case skew:
        words << QStringLiteral("skew") << QStringLiteral("skew=") + number(amount)
              << QStringLiteral("pin=") + pin_keyword(pin) << QStringLiteral("what=") + scope_keyword(what);
        break;
    case rotate:
        words << QStringLiteral("rotate") << QStringLiteral("rz=") + number(amount)
              << QStringLiteral("what=") + scope_keyword(what);
        break;
    case kern:
        words << QStringLiteral("kern") << QStringLiteral("kern=") + number(amount) << QStringLiteral("direction=right")
              << QStringLiteral("what=") + scope_keyword(what);
        pixel_switch();
        break;
    case leading:
        words << QStringLiteral("leading") << QStringLiteral("amount=") + number(amount)
              << QStringLiteral("direction=down");
        if (select)
            words << QStringLiteral("-select");
        pixel_switch();
        break;
    case none:
    case move_tab_stop: return QString();
    }
    return words.join(QLatin1Char(' '));
}
