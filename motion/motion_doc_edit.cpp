// The editing operations of the motion document: channels, the points of the current
// channel's curve, the properties of the current object and the timing of objects. Each
// works on the document's selection, marks the document modified, updates the other views
// and, where listeners outside care, sends a motion message. Without a current object,
// description, parameter or curve an operation does nothing.

#include "motion/motion_doc.h"

#include "core/notification.h"
#include "effects/dve_plugin.h"
#include "geometry/curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_rules.h"
#include "motion/spline_motion_desc.h"

#include <algorithm>

namespace
{
// Channel numbers start at 1 and channel_count itself is valid, so 0 and channel_count + 1 are
// both refused.
bool is_channel(int channel)
{
    return channel >= 1 && channel <= channel_count;
}

} // namespace

// ---- channels ----

void MOTION_DOC::SetChannelActive(int channel, bool active, DOC_VIEW* sender)
{
    MOTION_PARAM* param = GetParam(channel, -1);
    if (!is_channel(channel) || !param)
        return;
    param->SetIgnored(!active);
    // For the two blur channels listeners get two messages, motion_structure_changed here and
    // motion_channel_changed below; the other channels send just the second.
    if (channel == channel_x_blur || channel == channel_y_blur)
        Notify(sender, motion_structure_changed);
    UpdateViews(hint_channel_active, sender, true);
    Notify(sender, motion_channel_changed);
}

// A number outside the channels, or a channel without a parameter, answers 0, the same as a
// channel in use. A caller cannot tell these cases apart from the result.
int MOTION_DOC::IsChannelIgnored(int channel) const
{
    const MOTION_PARAM* param = is_channel(channel) ? GetParam(channel, -1) : nullptr;
    return param && param->IsIgnored() ? 1 : 0;
}

// Puts a whole new curve on a channel. A null param stands for the current channel, so callers
// pass one just to reach another.
void MOTION_DOC::SetChannelCurve(CURVE* curve, DOC_VIEW* sender, MOTION_PARAM* param)
{
    if (!param)
        param = GetCurrentParam();
    if (!param)
        return;
    param->SetCurve(curve);
    // A channel that was ignored comes back into use with its new curve; otherwise the replacement
    // would have no effect until SetChannelActive was called.
    param->SetIgnored(false);
    param->CurveChanged();
    UpdateViews(hint_curve_replaced, sender, true);
    Notify(sender, motion_structure_changed);
}

// The object is given by the caller and need not be the current one, but the channel number is the
// current channel's. Nothing happens when that object has no motion or lacks the channel.
void MOTION_DOC::ResetCurrentChannel(MOTION_OBJ* object)
{
    SPLINE_MOTION_DESC* motion = object ? object->GetMotion() : nullptr;
    MOTION_PARAM* param = motion ? motion->Channel(m_current_channel) : nullptr;
    if (!param)
        return;
    param->ResetDefault(object);
    // The current object's parameter is told as well, since it may belong to another object than
    // the one just reset.
    if (MOTION_PARAM* current = GetCurrentParam())
        current->CurveChanged();
    UpdateViews(hint_motion_reloaded, nullptr, false);
    Notify(nullptr, motion_structure_changed);
}

// ---- points ----

CURVE* MOTION_DOC::GetCurrentCurve() const
{
    const MOTION_PARAM* param = GetCurrentParam();
    return param ? param->GetCurve() : nullptr;
}

const CURVE_POINT* MOTION_DOC::GetCurrentPoint() const
{
    const CURVE* curve = GetCurrentCurve();
    return curve ? curve->GetPoint(m_current_point) : nullptr;
}

int MOTION_DOC::GetCurrentPointType() const
{
    const CURVE_POINT* point = GetCurrentPoint();
    return point ? point->type : 0;
}

int MOTION_DOC::GetCurrentPointSmoothness() const
{
    const CURVE_POINT* point = GetCurrentPoint();
    return point ? point->smoothness : 0;
}

// The point is looked up first, so the curve is not asked about an index that has no point.
bool MOTION_DOC::CanCurrentPointBeSmooth() const
{
    const CURVE* curve = GetCurrentCurve();
    return curve && GetCurrentPoint() && curve->CanBeSmooth(m_current_point);
}

bool MOTION_DOC::CanCurrentPointBeSymmetric() const
{
    const CURVE* curve = GetCurrentCurve();
    return curve && GetCurrentPoint() && curve->CanBeSymmetric(m_current_point);
}

void MOTION_DOC::ShowCurrentPointValue()
{
    const CURVE_POINT* point = GetCurrentPoint();
    if (!point)
        return;
    // The frame is given the two values themselves, never the address of a buffer.
    if (motion_doc_hooks().show_point_value)
        motion_doc_hooks().show_point_value(point->x, point->y);
}

// A negative index is refused, but the upper end is not checked against the curve. Code that uses
// m_current_point therefore has to test it again, as the point operations below do. The modify
// flag lets a mere selection leave the document unmodified.
void MOTION_DOC::SetCurrentPoint(int32_t index, DOC_VIEW* sender, bool modify)
{
    if (index < 0)
        return;
    m_current_point = index;
    UpdateViews(hint_point_changed, sender, modify);
    ShowCurrentPointValue();
}

// Steps forward and wraps round: with 4 points, 2 goes to 3 and 3 goes to 0. An index left beyond
// the end, after a change to a shorter curve for instance, also goes to 0.
void MOTION_DOC::NextPoint(DOC_VIEW* sender)
{
    const CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0)
        return;
    const int32_t next = m_current_point + 1 >= curve->Count() ? 0 : m_current_point + 1;
    SetCurrentPoint(next, sender, false);
}

// The mirror of NextPoint: with 4 points, 0 goes to 3. The modify flag is false because stepping
// through points changes no data.
void MOTION_DOC::PrevPoint(DOC_VIEW* sender)
{
    const CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0)
        return;
    const int32_t previous = m_current_point <= 0 ? curve->Count() - 1 : m_current_point - 1;
    SetCurrentPoint(previous, sender, false);
}

void MOTION_DOC::ChannelCurveChanged(MOTION_PARAM* param)
{
    if (param)
        param->CurveChanged();
}

// Inserts a point and makes it the current one, using the index the insertion answers. An empty
// curve is left alone, and a negative index means that nothing was inserted, so the selection
// stays and no view is updated.
void MOTION_DOC::AddPoint(double x, double y, double z, DOC_VIEW* sender)
{
    CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0)
        return;
    const int32_t at = cmd_curve_util_insert(*curve, x, y, z);
    if (at < 0)
        return;
    m_current_point = at;
    ChannelCurveChanged(GetCurrentParam());
    UpdateViews(hint_point_added, sender, true);
    Notify(sender, motion_channel_changed);
    // The value bar shows the point its edits now go to.
    ShowCurrentPointValue();
}

// The first point (index 0) cannot be deleted, nor can a control point by itself. A joint goes
// through DeleteJoint, any other point through DeletePoint, and both answer the index from which
// the new selection is found.
void MOTION_DOC::DeletePoint(DOC_VIEW* sender)
{
    CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0 || m_current_point <= 0 || m_current_point >= curve->Count() ||
        curve->GetPointType(m_current_point) == curve_control)
        return;
    int32_t index = curve->IsJoint(m_current_point) ? curve->DeleteJoint(m_current_point)
                                                     : curve->DeletePoint(m_current_point);
    // The selection must not rest on a control point, so it walks back to the nearest earlier
    // point of another type. If the answer is 4 and points 4 and 3 are control points, point 2
    // becomes current. The walk ends at 0 at the latest.
    while (index > 0 && index < curve->Count() && curve->GetPointType(index) == curve_control)
        --index;
    // A negative answer from the deletion selects the first point.
    m_current_point = std::max(index, 0);
    ChannelCurveChanged(GetCurrentParam());
    UpdateViews(hint_point_deleted, sender, true);
    Notify(sender, motion_channel_changed);
    ShowCurrentPointValue();
}

// The arguments are distances, not a new position. The box is applied to the whole curve after the
// move: 0 to 1 in x, and the parameter's own limits in y. The value is shown last, so that the
// display agrees with the limited point and not with the requested one.
void MOTION_DOC::MovePoint(double dx, double dy, double dz, DOC_VIEW* sender)
{
    MOTION_PARAM* param = GetCurrentParam();
    CURVE* curve = param ? param->GetCurve() : nullptr;
    if (!curve || !curve->GetPoint(m_current_point))
        return;
    curve->MovePoint(m_current_point, dx, dy, dz);
    curve->ClampToBox(0.0, 1.0, param->GetLowerLimit(), param->GetUpperLimit());
    ChannelCurveChanged(param);
    UpdateViews(hint_point_moved, sender, true);
    Notify(sender, motion_channel_changed);
    ShowCurrentPointValue();
}

// Takes an absolute y and turns it into a distance, because the curve moves points by offsets: a
// point at 0.5 set to 0.8 moves by 0.3. Its x is unchanged. Parameter and index come from the
// caller, so the current point and its display are not touched.
void MOTION_DOC::SetPointValue(double y, int32_t index, MOTION_PARAM* param, DOC_VIEW* sender)
{
    CURVE* curve = param ? param->GetCurve() : nullptr;
    const CURVE_POINT* point = curve ? curve->GetPoint(index) : nullptr;
    if (!point)
        return;
    curve->MovePoint(index, 0.0, y - point->y, 0.0);
    ChannelCurveChanged(param);
    UpdateViews(hint_point_moved, sender, true);
    Notify(sender, motion_channel_changed);
}

// The first point and control points keep their type. Setting the type a point already has is no
// edit, so the document is not marked modified.
void MOTION_DOC::SetCurrentPointType(int type, DOC_VIEW* sender)
{
    CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0 || m_current_point <= 0 || m_current_point >= curve->Count())
        return;
    const uint8_t current = curve->GetPointType(m_current_point);
    if (current == curve_control || current == type)
        return;
    curve->SetPointType(m_current_point, uint8_t(type));
    ChannelCurveChanged(GetCurrentParam());
    UpdateViews(hint_point_moved, sender, true);
}

// Index 0 is not shut out here as it is in SetCurrentPointType; CanBeSmooth decides whether a
// point may take a smoothness. An unchanged value ends the call before anything is marked
// modified.
void MOTION_DOC::SetCurrentPointSmoothness(int smoothness, DOC_VIEW* sender)
{
    CURVE* curve = GetCurrentCurve();
    if (!curve || curve->Count() == 0 || !curve->GetPoint(m_current_point) ||
        curve->GetSmoothness(m_current_point) == smoothness || !curve->CanBeSmooth(m_current_point))
        return;
    curve->SetSmoothness(m_current_point, uint8_t(smoothness));
    ChannelCurveChanged(GetCurrentParam());
    UpdateViews(hint_point_moved, sender, true);
    Notify(sender, motion_channel_changed);
}

// ---- object properties ----

uint32_t MOTION_DOC::GetMotionKind() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    return object && object->GetMotion() ? object->GetMotion()->motion_kind : 0;
}

// Any kind but kind_plugin drops the plug-in, so that no plug-in stays behind on a motion that
// does not use it. SetDvePlugin does the reverse and sets the kind from the plug-in.
void MOTION_DOC::SetMotionKind(uint32_t kind, DOC_VIEW* sender)
{
    MOTION_OBJ* object = GetCurrentObject();
    SPLINE_MOTION_DESC* motion = object ? object->GetMotion() : nullptr;
    if (!motion)
        return;
    motion->motion_kind = kind;
    if (kind != SPLINE_MOTION_DESC::kind_plugin)
        motion->SetPlugin(nullptr);
    UpdateViews(hint_kind_changed, sender, true);
}

void MOTION_DOC::SetDvePlugin(const DVE_PLUGIN* plugin, DOC_VIEW* sender)
{
    MOTION_OBJ* object = GetCurrentObject();
    SPLINE_MOTION_DESC* motion = object ? object->GetMotion() : nullptr;
    if (!motion)
        return;
    // A null plug-in clears the stored one but leaves motion_kind as it is.
    if (plugin)
        motion->motion_kind = SPLINE_MOTION_DESC::kind_plugin;
    motion->SetPlugin(plugin);
    UpdateViews(hint_plugin_set, sender, true);
    Notify(sender, motion_channel_changed);
}

// The caller gets a separate object: changes to it do not reach the motion until it is handed back
// through SetDvePlugin.
DVE_PLUGIN* MOTION_DOC::CloneDvePlugin() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    const SPLINE_MOTION_DESC* motion = object ? object->GetMotion() : nullptr;
    return motion ? static_cast<DVE_PLUGIN*>(KOBJ::CloneOrNull(motion->GetPlugin())) : nullptr;
}

int MOTION_DOC::IsOutgoing() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    return object ? object->outgoing : 0;
}

// The flag and the direction of the motion belong together. Writing object->outgoing directly
// would change the side but leave the motion unreversed.
void MOTION_DOC::SetOutgoing(int flag, DOC_VIEW* sender)
{
    MOTION_OBJ* object = GetCurrentObject();
    if (!object || !object->GetMotion())
        return;
    object->outgoing = flag;
    object->GetMotion()->Reverse();
    UpdateViews(hint_outgoing_changed, sender, true);
    Notify(sender, motion_structure_changed);
}

int MOTION_DOC::GetCurrentKind() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    return object ? object->GetKind() : 0;
}

// A negative index stands for the current object, here and in the other queries that take an
// index.
int MOTION_DOC::IsWordOrCharObject(int32_t index) const
{
    const MOTION_OBJ* object = GetMotionObj(index < 0 ? m_current_object : index);
    const int kind = object ? object->GetKind() : 0;
    return kind == MOTION_OBJ::kind_word || kind == MOTION_OBJ::kind_character ? 1 : 0;
}

// The pointer leads into the object itself, so it must not be kept beyond the object's life.
const LAYER_DESC* MOTION_DOC::GetCurrentFirstLayer() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    return object ? &object->first_layer : nullptr;
}

QString MOTION_DOC::GetCurrentDetailRange() const
{
    const MOTION_OBJ* object = GetCurrentObject();
    return object ? object->detail_range : QString();
}

int MOTION_DOC::MovesUnitsSeparately(int32_t index) const
{
    const MOTION_OBJ* object = GetMotionObj(index < 0 ? m_current_object : index);
    return object ? object->MovesUnitsSeparately() : 0;
}

// An unchanged order returns early, so that choosing the same order again does not mark the
// document modified. No view is updated here.
void MOTION_DOC::SetCompositeOrder(uint32_t preview_over_program)
{
    if (m_preview_over_program == preview_over_program)
        return;
    SetModified(true);
    m_preview_over_program = preview_over_program;
}

// Tells how an object with the given properties would clash with the others in the list: 0 for no
// clash, 1 for a clash that rests on the kind or on an earlier object, 2 for another row, word or
// character object of the same kind on the same layer. The properties are passed in, so a change
// can be tested before it is made.
int MOTION_DOC::CheckConflict(int outgoing, int kind, const LAYER_DESC& first_layer,
                              const QString& detail_range) const
{
    const MOTION_OBJ* current = GetCurrentObject();
    bool passed = false;
    int answer = 0;
    for (KOBJ* element : m_objects) {
        const auto* other = dynamic_cast<const MOTION_OBJ*>(element);
        if (!other)
            break;
        // Objects met before this point are earlier than the current one, those after it later.
        // Without a current object passed stays false, and all objects count as earlier.
        if (other == current) {
            passed = true;
            continue;
        }
        // Outgoing and incoming objects do not clash with each other. The flags are compared as
        // true or false, so 1 and 2 are the same side.
        if ((other->outgoing != 0) != (outgoing != 0))
            continue;
        const int other_kind = other->GetKind();
        switch (kind) {
        case MOTION_OBJ::kind_graphic:
        case MOTION_OBJ::kind_all_layers:
            return 0;
        case MOTION_OBJ::kind_background:
            // A graphic object clashes with a background wherever it stands, but a second
            // background just when it comes first. With backgrounds A and B in that order, asking
            // for B gives 1 and asking for A gives 0.
            if (other_kind == MOTION_OBJ::kind_graphic)
                return 1;
            if (other_kind == MOTION_OBJ::kind_background && !passed)
                return 1;
            break;
        case MOTION_OBJ::kind_layer:
            // An object limited to a detail range is not compared with others; answer is still 0
            // at this point.
            if (!detail_range.isEmpty())
                return answer;
            if (other_kind != MOTION_OBJ::kind_layer || !other->detail_range.isEmpty())
                break;
            // Two objects on one named or numbered layer move it twice: the later one is
            // ignored, as for a layer pattern.
            if (other->first_layer == first_layer && !passed)
                return 1;
            break;
        case MOTION_OBJ::kind_row:
        case MOTION_OBJ::kind_word:
        case MOTION_OBJ::kind_character:
            if (!detail_range.isEmpty())
                return answer;
            if (other_kind <= MOTION_OBJ::kind_layer || !other->detail_range.isEmpty())
                break;
            // Position does not matter here, so passed is not asked. The 2 is kept while the scan
            // goes on, and no later object can lower it.
            if (other_kind == kind && other->first_layer == first_layer)
                answer = 2;
            break;
        default:
            return 0;
        }
    }
    return answer;
}

// ---- timing ----

MOTION_TIMING* MOTION_DOC::GetTiming(int32_t index) const
{
    const MOTION_OBJ* object = GetMotionObj(index < 0 ? m_current_object : index);
    return object && object->GetMotion() ? &object->GetMotion()->timing : nullptr;
}

double MOTION_DOC::GetStart(int32_t index) const
{
    const MOTION_TIMING* timing = GetTiming(index);
    return timing ? timing->start : 0.0;
}

// The fallback is 1, against 0 in GetStart, so a missing timing reads as the whole range.
double MOTION_DOC::GetEnd(int32_t index) const
{
    const MOTION_TIMING* timing = GetTiming(index);
    return timing ? timing->end : 1.0;
}

double MOTION_DOC::GetOverlap(int32_t index) const
{
    const MOTION_TIMING* timing = GetTiming(index);
    return timing ? timing->overlap : 0.0;
}

uint32_t MOTION_DOC::GetHoldBeforeMoving(int32_t index) const
{
    const MOTION_TIMING* timing = GetTiming(index);
    return timing ? timing->hold : 0;
}

int MOTION_DOC::IsLinked(int32_t index) const
{
    const MOTION_TIMING* timing = GetTiming(index);
    return timing ? int(timing->linked) : 0;
}

// Applies one change to the current object and, if its timing is linked, to the other objects of
// the same kind on the same first layer. The change is a function, so one loop serves all the
// timing values: a new start of 0.2 is copied to the others while their ends stay. The callers
// update the views.
void MOTION_DOC::SetLinkedTimingValue(const std::function<void(MOTION_TIMING&)>& set)
{
    MOTION_OBJ* current = GetCurrentObject();
    if (!current || !current->GetMotion())
        return;
    MOTION_TIMING& timing = current->GetMotion()->timing;
    set(timing);
    if (!timing.linked)
        return;
    for (KOBJ* element : m_objects) {
        auto* other = dynamic_cast<MOTION_OBJ*>(element);
        if (other && other != current && other->GetMotion() && other->GetKind() == current->GetKind() &&
            other->first_layer == current->first_layer)
            set(other->GetMotion()->timing);
    }
}

void MOTION_DOC::SetStart(double t, DOC_VIEW* sender)
{
    if (!GetTiming())
        return;
    SetLinkedTimingValue([t](MOTION_TIMING& timing) { timing.start = t; });
    UpdateViews(hint_start_changed, sender, true);
}

void MOTION_DOC::SetEnd(double t, DOC_VIEW* sender)
{
    if (!GetTiming())
        return;
    SetLinkedTimingValue([t](MOTION_TIMING& timing) { timing.end = t; });
    UpdateViews(hint_end_changed, sender, true);
}

void MOTION_DOC::SetOverlap(double v, DOC_VIEW* sender)
{
    if (!GetTiming())
        return;
    SetLinkedTimingValue([v](MOTION_TIMING& timing) { timing.overlap = v; });
    UpdateViews(hint_overlap_changed, sender, true);
}

void MOTION_DOC::SetHoldBeforeMoving(uint32_t w, DOC_VIEW* sender)
{
    if (!GetTiming())
        return;
    SetLinkedTimingValue([w](MOTION_TIMING& timing) { timing.hold = w; });
    UpdateViews(hint_hold_changed, sender, true);
}

void MOTION_DOC::SetLinked(int flag, DOC_VIEW* sender)
{
    MOTION_OBJ* current = GetCurrentObject();
    if (!current || !current->GetMotion())
        return;
    // The flag has to be stored before the setters below run, because SetLinkedTimingValue reads
    // it to decide whether to pass a value on.
    current->GetMotion()->timing.linked = uint32_t(flag);
    for (KOBJ* element : m_objects) {
        auto* other = dynamic_cast<MOTION_OBJ*>(element);
        // The flag goes to objects that also share the detail range, compared without regard to
        // case.
        if (other && other != current && other->GetMotion() && other->GetKind() == current->GetKind() &&
            other->first_layer == current->first_layer &&
            other->detail_range.compare(current->detail_range, Qt::CaseInsensitive) == 0)
            other->GetMotion()->timing.linked = uint32_t(flag);
    }
    // Linking brings the others to the current object's four values at once. Unlinking changes no
    // times, and the objects simply keep what they have.
    if (flag) {
        const MOTION_TIMING own = current->GetMotion()->timing;
        SetStart(own.start, sender);
        SetEnd(own.end, sender);
        SetHoldBeforeMoving(own.hold, sender);
        SetOverlap(own.overlap, sender);
    }
    UpdateViews(hint_linked_changed, sender, true);
    Notify(sender, motion_timing_link);
}

void MOTION_DOC::MoveRange(double base, double start_offset, double end_offset, double length, DOC_VIEW* sender)
{
    MOTION_TIMING* timing = GetTiming();
    if (!timing)
        return;
    const double start = base + start_offset;
    const double end = base + end_offset;
    if (start < 0.0) {
        timing->start = 0.0;
        timing->end = length;
    } else if (end > 1.0) {
        timing->start = 1.0 - length;
        timing->end = 1.0;
    } else {
        timing->start = start;
        timing->end = end;
    }
    UpdateViews(hint_range_moved, sender, true);
}

// The edits run from the last to the first, and the first one that applies governs the rest. If it
// answers 1, its adjustment is taken off the delta: 0.3 with an adjustment of 0.1 leaves 0.2 for
// the others. If it answers 2, the others are not applied. Answers of later edits are not looked
// at.
void MOTION_DOC::ApplyTimingEdits(const std::vector<TIMING_EDIT*>& edits, double delta, DOC_VIEW* sender)
{
    bool first = true;
    for (auto at = edits.rbegin(); at != edits.rend(); ++at) {
        TIMING_EDIT* edit = *at;
        MOTION_TIMING* timing = edit ? GetTiming(edit->GetObject()) : nullptr;
        // GetTiming reads a negative index as the current object, so an edit without an object
        // must be skipped here or it would change that one.
        if (!timing || edit->GetObject() < 0)
            continue;
        double adjustment = 0.0;
        const int answer = edit->Apply(*timing, delta, &adjustment);
        if (first) {
            first = false;
            if (answer == 1)
                delta -= adjustment;
            else if (answer == 2)
                break;
        }
    }
    UpdateViews(hint_range_moved, sender, true);
}

// The timing is replaced as a whole or not at all: if motion_timing_fault gives any text, the old
// values stay.
void MOTION_DOC::SetTiming(const MOTION_TIMING& timing, DOC_VIEW* sender)
{
    MOTION_TIMING* current = GetTiming();
    if (!current || !motion_timing_fault(timing).isEmpty())
        return;
    *current = timing;
    UpdateViews(hint_timing_replaced, sender, true);
}

// The time is stored before the views, the hook and the message, so whoever reacts to them already
// reads the new value.
void MOTION_DOC::SetCurrentTime(double t, DOC_VIEW* sender)
{
    m_current_time = t;
    UpdateViews(hint_time_changed, sender, true);
    if (motion_doc_hooks().effect_time)
        motion_doc_hooks().effect_time(t);
    Notify(sender, motion_time_changed);
}
