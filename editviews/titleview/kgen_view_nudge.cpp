// Alt+arrow nudges of the title view: the command each arrow forms in the tools window's
// arrow mode (nudge.h), run as a command, so one undo step each.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/kgen_view_press.h"

#include "klang/preference.h"
#include "editviews/style/style_view.h"
#include "editviews/titleview/nudge.h"
#include "editviews/titleview/view_commands.h"
#include "editviews/titleview/view_input.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/text_commands.h"
#include "render/kgen_renderer.h"

namespace
{
// The character code Nudge compares the cursor's letter with to tell whether the cursor stands on
// a tab.
constexpr char16_t code_tab = 9;
} // namespace

// Left and right have no ctrl parameter and pass false, so in.ctrl can be true only for the up and
// down arrows.
void KGEN_VIEW::NudgeLeft(int what)
{
    Nudge(nudge_left, what, false);
}

void KGEN_VIEW::NudgeRight(int what)
{
    Nudge(nudge_right, what, false);
}

void KGEN_VIEW::NudgeUp(int what, bool ctrl)
{
    Nudge(nudge_up, what, ctrl);
}

void KGEN_VIEW::NudgeDown(int what, bool ctrl)
{
    Nudge(nudge_down, what, ctrl);
}

// Gathers the document's and the tools window's state into a NUDGE_INPUT, lets nudge_command
// choose the command and its amounts from that alone, then runs the choice. The arrow is cast to
// NUDGE_ARROW unchecked, so callers must pass one of the nudge_ values, as the four methods above
// do.
void KGEN_VIEW::Nudge(int arrow, int what, bool ctrl)
{
    KGEN_DOC* document = Document();
    if (!document)
        return;
    NUDGE_INPUT in;
    in.arrow = NUDGE_ARROW(arrow);
    in.ctrl = ctrl;
    in.has_selection = document->HasSelection();
    // A selection overrides the caller's what: it counts only when nothing is selected.
    in.what = in.has_selection ? nudge_selected : what;
    in.arrow_mode = view_arrow_mode();
    in.step_size = view_step_size();
    const PREFERENCE* preference = GetPreferences();
    in.cursor_unit = preference ? preference->cursor_unit : PREFERENCE::cursor_pixels;
    in.world_height = render_world_box().Height();
    DNODE* current = document->GetCurrentNode();
    // With no current node both casts give null: this flag is false and on_baseline_curve keeps
    // its initial value.
    in.current_is_field = dynamic_cast<FIELD*>(current) != nullptr;
    if (auto* letter = dynamic_cast<LETTER*>(current))
        in.on_baseline_curve = letter->GetField() && letter->GetField()->GetBaseline();
    if (FIELD* field = document->GetCurrentField(KGEN_DOC::field_look)) {
        const int orientation = field->GetOrientation();
        in.vertical_field = orientation == 3 || orientation == 4;
    }
    LETTER* cursor = document->GetCursorLetter();
    in.cursor_on_tab = cursor && cursor->Code() == code_tab;
    in.tab_follows_in_row = tab_follows_in_row(cursor);

    const NUDGE_COMMAND c = nudge_command(in);
    switch (c.kind) {
    // Arguments go by position, so their order matters; the int32_t casts fix the type K_ARG
    // receives whatever the field's own type.
    case NUDGE_COMMAND::position:
        run_view_command(u"position", {K_ARG(c.x), K_ARG(c.y), K_ARG(int32_t(c.what)), K_ARG(int32_t(c.pixel))});
        break;
    case NUDGE_COMMAND::shift_row:
        run_view_command(u"shift_row", {K_ARG(c.amount), K_ARG(int32_t(c.pixel))});
        break;
    // The one kind that calls its function directly here, with c.x as the amount and pixel reduced
    // to a bool.
    case NUDGE_COMMAND::move_tab_stop: move_tab_stop(c.x, c.pixel != 0); break;
    case NUDGE_COMMAND::scale:
        run_view_command(u"scale", {K_ARG(c.s), K_ARG(c.sx), K_ARG(c.sy), K_ARG(int32_t(c.pin)),
                                    K_ARG(int32_t(c.what)), K_ARG(int32_t(0))});
        break;
    // Takes the same first five arguments as scale, but without the trailing zero.
    case NUDGE_COMMAND::size:
        run_view_command(u"size", {K_ARG(c.s), K_ARG(c.sx), K_ARG(c.sy), K_ARG(int32_t(c.pin)), K_ARG(int32_t(c.what))});
        break;
    case NUDGE_COMMAND::skew:
        run_view_command(u"skew", {K_ARG(c.amount), K_ARG(int32_t(c.pin)), K_ARG(int32_t(c.what)), K_ARG(int32_t(0))});
        break;
    case NUDGE_COMMAND::rotate:
        run_view_command(u"rotate", {K_ARG(c.amount), K_ARG(int32_t(c.what)), K_ARG(int32_t(0))});
        break;
    case NUDGE_COMMAND::kern:
        run_view_command(u"kern", {K_ARG(c.amount), K_ARG(int32_t(c.direction)), K_ARG(int32_t(c.what)),
                                   K_ARG(int32_t(c.pixel))});
        break;
    case NUDGE_COMMAND::leading:
        run_view_command(u"leading", {K_ARG(c.amount), K_ARG(int32_t(c.direction)), K_ARG(int32_t(c.select)),
                                      K_ARG(int32_t(c.pixel)), K_ARG(int32_t(c.individual))});
        break;
    // No command runs, yet the steps after the switch still do.
    case NUDGE_COMMAND::none: break;
    }
    // Tested apart from the kind, and after the command has been run.
    if (c.clears_fixed_aspect)
        style_view_clear_fixed_aspect();
    RefreshIfNoSlice();
}
