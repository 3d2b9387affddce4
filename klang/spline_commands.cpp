// The handlers of `spline` and `splineval` (rows of the geometry table), bound by name to
// the language's routines (klang/spline.h).
#include "klang/spline.h"

#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/klang_registrations.h"

namespace
{
// The six optional arguments are read from the cell index that after_list gives, so their place
// depends on the length of the list.
void glue_spline(KVAL* cells, int list_count)
{
    const int at = glue::after_list(0, list_count);
    SPLINE_BUILD_PARAMS params;
    params.time = glue::real_arg(cells[at], 0.0);
    params.increment = glue::real_arg(cells[at + 1], 1.0);
    params.tension = glue::real_arg(cells[at + 2], 0.0);
    params.continuity = glue::real_arg(cells[at + 3], 0.0);
    params.bias = glue::real_arg(cells[at + 4], 0.0);
    // An omitted dynamic argument means on, so switch_arg is asked only when the cell holds
    // something.
    params.dynamic = cells[at + 5].type == KT::UNDEF || glue::switch_arg(cells[at + 5]);
    glue::store_object(cmd_spline(list_count > 0 ? cells : nullptr, list_count, params), cells[0]);
}

void glue_splineval(KVAL* cells, int)
{
    // The cast yields null for an object of another class, which therefore gets the same refusal
    // as a cell holding no object.
    auto* spline = cells[0].type == KT::OBJ ? dynamic_cast<SPLINE*>(k_object_or_null(cells[0])) : nullptr;
    if (!spline)
        k_param_error(cmd_splineval, 0, "Missing required parameter");
    if (cells[1].type == KT::UNDEF)
        k_param_error(cmd_splineval, 1, "Missing required parameter");
    const double time = k_real(cells[1]);
    // The spline is held for the whole evaluation. The result is built in a separate cell and
    // moved over cells[0], where the spline came from, only at the end.
    KPTR<SPLINE> hold(spline);
    KVAL result;
    cmd_splineval(spline, time, glue::switch_arg(cells[2]), glue::switch_arg(cells[3]), glue::switch_arg(cells[4]),
                  result);
    k_move(result, cells[0]);
}

// clang-format off
const COMMAND_HANDLER spline_handlers[] = {
    COMMAND_HANDLER_ROW(u"spline", glue_spline, cmd_spline),
    COMMAND_HANDLER_ROW(u"splineval", glue_splineval, cmd_splineval),
    {},
};
// clang-format on

} // namespace

void register_spline_commands()
{
    register_command_handlers(spline_handlers);
}
