// The handler of `path` (a row of the geometry table), bound by name to the language's
// routine (klang/path.h).
#include "klang/path.h"

#include "geometry/curve.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/klang_registrations.h"
#include "klang/spline.h"

namespace
{
// The curve of an object parameter; another object is refused as the binding would.
const CURVE* curve_argument(const KVAL& cell, int index)
{
    KOBJ* object = cell.type == KT::OBJ ? k_object_or_null(cell) : nullptr;
    if (!object)
        return nullptr;
    if (const auto* curve = dynamic_cast<const CURVE*>(object))
        return curve;
    k_param_error(cmd_path, index, "CURVE required");
}

void glue_path(KVAL* cells, int)
{
    const CURVE* path = curve_argument(cells[0], 0);
    if (!path)
        k_param_error(cmd_path, 0, "Missing required parameter");
    const CURVE* path2 = curve_argument(cells[1], 1);
    KPTR<CURVE> hold(const_cast<CURVE*>(path));
    glue::store_object(cmd_path(path, path2, glue::int_arg(cells[2], corners_discontinuous),
                                cells[3].type == KT::UNDEF || glue::switch_arg(cells[3]), glue::switch_arg(cells[4]),
                                glue::real_arg(cells[5], 0.01)),
                       cells[0]);
}

// clang-format off
const COMMAND_HANDLER path_handlers[] = {
    COMMAND_HANDLER_ROW(u"path", glue_path, cmd_path),
    {},
};
// clang-format on

} // namespace

void register_path_commands()
{
    register_command_handlers(path_handlers);
}
