#include "shell/controls/gdi_xform.h"

#include "core/geometry.h"

#include <algorithm>
#include <iterator>

void xform_to_matrix(const GDI_XFORM& xform, DMATRIX& matrix)
{
    std::fill(std::begin(matrix.m), std::end(matrix.m), 0.0);
    matrix.m[0] = xform.eM11;
    matrix.m[1] = xform.eM12;
    matrix.m[4] = xform.eM21;
    matrix.m[5] = xform.eM22;
    matrix.m[12] = xform.eDx;
    matrix.m[13] = xform.eDy;
    matrix.m[10] = 1;
    matrix.m[15] = 1;
}
