/*
 * Runs the registrations once, the core's first; a static flag turns later calls into no-ops.
 */
#include "geometry/geometry_registrations.h"

#include "core/core_registrations.h"

void register_geometry()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    register_core();
    register_curve_classes();
    register_polydata_classes();
    register_tform_classes();
}
