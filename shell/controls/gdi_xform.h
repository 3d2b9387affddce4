// GDI_XFORM: the six-float world transform of the Windows drawing interface (as the
// render list's records carry it), and its 4 x 4 matrix for row vectors.
#pragma once

struct DMATRIX;

struct GDI_XFORM {
    float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
    void Set(float m11, float m12, float m21, float m22, float dx, float dy)
    {
        eM11 = m11, eM12 = m12, eM21 = m21, eM22 = m22, eDx = dx, eDy = dy;
    }
};

// m00 = eM11, m01 = eM12, m10 = eM21, m11 = eM22, m30 = eDx, m31 = eDy, m22 = m33 = 1,
// every other entry 0 (the translation in the last row).
void xform_to_matrix(const GDI_XFORM& xform, DMATRIX& matrix);
