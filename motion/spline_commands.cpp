// The routines of `spline` and `splineval` (rows of the geometry table), bound by name.
#include "motion/spline.h"

#include "core/math_builtins.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/system_commands.h"

#include <cmath>

namespace
{
// Dynamic splines give back what they made for one evaluation, also when it fails.
class RELEASE_SCOPE {
public:
    explicit RELEASE_SCOPE(SPLINE* spline) : m_spline(spline) {}
    ~RELEASE_SCOPE()
    {
        if (m_spline->Dynamic())
            m_spline->Release();
    }
    RELEASE_SCOPE(const RELEASE_SCOPE&) = delete;
    RELEASE_SCOPE& operator=(const RELEASE_SCOPE&) = delete;

private:
    KPTR<SPLINE> m_spline;
};

void glue_spline(KVAL* cells, int list_count)
{
    const int at = glue::after_list(0, list_count);
    SPLINE_BUILD_PARAMS params;
    params.time = glue::real_arg(cells[at], 0.0);
    params.increment = glue::real_arg(cells[at + 1], 1.0);
    params.tension = glue::real_arg(cells[at + 2], 0.0);
    params.continuity = glue::real_arg(cells[at + 3], 0.0);
    params.bias = glue::real_arg(cells[at + 4], 0.0);
    params.dynamic = cells[at + 5].type == KT::UNDEF || glue::switch_arg(cells[at + 5]);
    glue::store_object(cmd_spline(list_count > 0 ? cells : nullptr, list_count, params), cells[0]);
}

void glue_splineval(KVAL* cells, int)
{
    auto* spline = cells[0].type == KT::OBJ ? dynamic_cast<SPLINE*>(k_object_or_null(cells[0])) : nullptr;
    if (!spline)
        k_param_error(cmd_splineval, 0, "Missing required parameter");
    if (cells[1].type == KT::UNDEF)
        k_param_error(cmd_splineval, 1, "Missing required parameter");
    const double time = k_real(cells[1]);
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

const bool s_registered = (register_command_handlers(spline_handlers), true);
} // namespace

void cmd_splineval(SPLINE* spline, double time, bool normalize, bool attach, bool geometric, KVAL& result)
{
    (void)s_registered;
    if (!spline)
        k_param_error(cmd_splineval, 0, "Missing required parameter");
    if (!std::isfinite(time))
        k_param_error(cmd_splineval, 1, "Time must be a finite number");
    if (spline->KeyCount() == 0)
        k_error("The spline has no keys");
    // Interpolated values may overshoot the ranges of the commands that rebuild objects
    // from them; the range checks clamp meanwhile.
    SPLINEVAL_SCOPE clamping;
    spline->RestoreWorkingTimes();
    if (geometric)
        spline->SetGeometricTimes();
    if (normalize)
        spline->NormalizeTimes();
    {
        RELEASE_SCOPE release(spline);
        if (spline->Dynamic()) {
            // Made again from its keys: keys that have left the graphic would make it wrong.
            spline->CheckKeysInGraphic();
            spline->Prepare();
        }
        spline->SetCurrentTime(time);
        EvaluateSpline(*spline);
    }
    k_copy(&spline->CurrentValue(), result);
    result.param = 0;
    result.marks = 0;

    KOBJ* object = result.type == KT::OBJ ? k_object_or_null(result) : nullptr;
    if (!spline_result_is_display_node(object))
        return;
    auto* node = static_cast<KNODE*>(object);
    if (!attach && node->GetParent())
        cmd_detach(node, DETACH_NODE);
    else if (attach && !node->GetParent())
        cmd_attach(node, nullptr, false);
}
