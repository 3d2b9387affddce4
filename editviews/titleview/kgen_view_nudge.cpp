// Alt+arrow nudges of the title view: one command each, so one undo step each.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/kgen_view_press.h"

void KGEN_VIEW::NudgeLeft(int what)
{
    Nudge(0, what, false);
}

void KGEN_VIEW::NudgeRight(int what)
{
    Nudge(1, what, false);
}

void KGEN_VIEW::NudgeUp(int what, bool ctrl)
{
    Nudge(2, what, ctrl);
}

void KGEN_VIEW::NudgeDown(int what, bool ctrl)
{
    Nudge(3, what, ctrl);
}

void KGEN_VIEW::Nudge(int, int, bool)
{
    RefreshIfNoSlice();
}
