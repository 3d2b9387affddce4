#include "model/field_baseline.h"

#include "klang/kval.h"
#include "klang/list_object.h"
#include "geometry/curve.h"
#include "klang/path.h"
#include "klang/sampled_path.h"
#include "klang/spline.h"
#include "geometry/tform.h"

#include <QString>
#include <cmath>

namespace
{
// The object a key holds; null for a number.
const KOBJ* object_of(const KVAL& value)
{
    return value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
}

// The length of the strokes of a spline of transforms, as the geometric times measure it:
// the distance between consecutive origins, a jump to a moveto counting nothing.
double stroke_length(const SPLINE& spline)
{
    double total = 0.0;
    DPOINT3 previous;
    for (int32_t i = 0; i < spline.KeyCount(); ++i) {
        const auto* xform = dynamic_cast<const TFORM*>(object_of(spline.Value(i)));
        if (!xform)
            return 0.0;
        const XFORM_PARAMS& v = xform->Values();
        const DPOINT3 origin(v.ox, v.oy, v.oz);
        if (i > 0 && spline.Type(i) != spline_moveto)
            total += origin.Distance(previous);
        previous = origin;
    }
    return total;
}
} // namespace

FIELD_BASELINE::FIELD_BASELINE(const CURVE& curve, double tolerance)
{
    // The text layout runs in the middle of edits and paints: a curve it cannot follow is
    // told back quietly and the rows stay straight.
    QString problem;
    KPTR<SPLINE> spline(outline2spl_xform(&curve, tolerance, 1, 1, &problem));
    const double total = spline ? stroke_length(*spline) : 0.0;
    if (!spline || !(total > 0.0) || !std::isfinite(total))
        return;
    spl_euclid_xform(*spline);
    m_spline = spline;
    m_knots = spline->TimeTable();
    m_row_lengths = spline->SectionEndTimes();
    for (int i = 0; i < m_row_lengths->UsedCount(); ++i)
        m_lengths.push_back(k_real(*m_row_lengths->Item(i)));
    // The frames are taken at key times; the table turns distances into them.
    m_path = std::make_unique<SAMPLED_PATH>(*spline, m_knots.get());
    if (m_path->IsEmpty())
        m_lengths.clear();
}

FIELD_BASELINE::~FIELD_BASELINE() = default;

SPLINE* FIELD_BASELINE::Spline() const
{
    return m_spline.get();
}

LIST* FIELD_BASELINE::KnotTable() const
{
    return m_knots.get();
}

LIST* FIELD_BASELINE::RowLengthList() const
{
    return m_row_lengths.get();
}

void FIELD_BASELINE::FrameAtLength(double s, DPOINT* point, DPOINT* direction) const
{
    *point = DPOINT();
    *direction = DPOINT(1.0, 0.0);
    if (!m_path || m_path->IsEmpty())
        return;
    if (!std::isfinite(s))
        s = 0.0;
    const DMATRIX frame = m_path->FrameAtLength(s);
    *point = DPOINT(frame.m[12], frame.m[13]);
    const double length = std::hypot(frame.m[0], frame.m[1]);
    if (length > 0.0 && std::isfinite(length))
        *direction = DPOINT(frame.m[0] / length, frame.m[1] / length);
}
