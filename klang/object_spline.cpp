// Object splines: keys that are K objects other than quaternions. Every key object is
// turned into the action that re-creates it; each action value that varies between keys
// gets a sub-spline of its own; evaluation puts the sub-splines' values into a copy of the
// action and runs it. A transform's three rotations travel together as one quaternion, and
// the children of node trees get one child spline per child index.
#include "klang/spline.h"

#include "core/math_builtins.h"
#include "klang/action.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/system_commands.h"
#include "geometry/tform.h"

#include <cmath>
#include <vector>

namespace
{
// The cells of `xform` that hold rx, ry and rz.
constexpr int32_t rotation_x = 7;
constexpr int32_t rotation_y = 8;
constexpr int32_t rotation_z = 9;

// Object splines nest as deep as the trees they follow; a deeper tree is refused rather
// than run out of stack.
constexpr int max_nesting = KNODE::max_load_depth;
thread_local int t_nesting = 0;

class NESTING_SCOPE {
public:
    NESTING_SCOPE()
    {
        if (t_nesting >= max_nesting)
            k_error("spline: objects nested too deeply");
        ++t_nesting;
    }
    ~NESTING_SCOPE() { --t_nesting; }
    NESTING_SCOPE(const NESTING_SCOPE&) = delete;
    NESTING_SCOPE& operator=(const NESTING_SCOPE&) = delete;
};

// The key objects describe themselves in full (every value written out, so that keys
// compare value by value) while the current frame carries this flag.
class KNOT_ACTIONS_SCOPE {
public:
    KNOT_ACTIONS_SCOPE() : m_frame(current_kframe()), m_had(m_frame->flags & KF_KNOT_ACTIONS)
    {
        m_frame->flags |= KF_KNOT_ACTIONS;
    }
    ~KNOT_ACTIONS_SCOPE()
    {
        if (!m_had && kframe_on_stack(m_frame.get()))
            m_frame->flags &= ~KF_KNOT_ACTIONS;
    }
    KNOT_ACTIONS_SCOPE(const KNOT_ACTIONS_SCOPE&) = delete;
    KNOT_ACTIONS_SCOPE& operator=(const KNOT_ACTIONS_SCOPE&) = delete;

private:
    KPTR<KFRAME> m_frame;
    uint32_t m_had;
};

// The document's attach node, put back however the evaluation ends.
class ATTACH_NODE_SCOPE {
public:
    ATTACH_NODE_SCOPE()
    {
        const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
        if (hooks.attach_node)
            m_saved = hooks.attach_node();
    }
    ~ATTACH_NODE_SCOPE()
    {
        const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
        if (hooks.set_attach_node && (!hooks.attach_node || hooks.attach_node() != m_saved.get()))
            hooks.set_attach_node(m_saved.get());
    }
    ATTACH_NODE_SCOPE(const ATTACH_NODE_SCOPE&) = delete;
    ATTACH_NODE_SCOPE& operator=(const ATTACH_NODE_SCOPE&) = delete;

private:
    KPTR<KNODE> m_saved;
};

bool same_value(const KVAL& a, const KVAL& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case KT::INT: return a.payload.i == b.payload.i && (a.flags & KV_NULL) == (b.flags & KV_NULL);
    case KT::DOUBLE: return a.payload.d == b.payload.d;
    case KT::STRING: return k_text(a) == k_text(b);
    case KT::OBJ: {
        const KOBJ* x = k_object_or_null(a);
        const KOBJ* y = k_object_or_null(b);
        return x == y || (x && y && x->IsEquivalent(y));
    }
    default: return a.type == KT::UNDEF;
    }
}

KNODE* node_of(const KVAL& value)
{
    KOBJ* object = value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
    return object && object->IsKindOf(SERIAL_CLASS_OF(KNODE)) ? static_cast<KNODE*>(object) : nullptr;
}

QString class_name_of(const KVAL& value)
{
    const KOBJ* object = value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
    return object ? object->GetClassName() : k_type_name(value.type);
}

[[noreturn]] void hierarchy_mismatch(int32_t child, int32_t knot)
{
    const QString command = current_command_name();
    if (command == QLatin1String("halo_anim"))
        k_error("Keyframe mismatch, letter %d of keyframe %d", child, knot);
    if (command == QLatin1String("a.keyframe"))
        k_error("Keyframe mismatch, node %d of keyframe %d", child, knot);
    k_error("Spline hierarchy mismatch, child %d of knot %d", child, knot);
}
} // namespace

bool spline_result_is_display_node(const KOBJ* object)
{
    if (!object || !object->IsKindOf(SERIAL_CLASS_OF(KNODE)))
        return false;
    const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
    return !hooks.display_node_class || object->IsKindOf(hooks.display_node_class());
}

bool SPLINE::InTransformMode() const
{
    const KOBJ* first = m_kind == object ? k_object_or_null(m_knots.front().value) : nullptr;
    if (!first || !first->IsKindOf(SERIAL_CLASS_OF(TFORM)))
        return false;
    for (uint8_t type : m_types)
        if (type == spline_mspline)
            return false;
    return true;
}

void SPLINE::MakeKeyActions()
{
    KNOT_ACTIONS_SCOPE full_form;
    int32_t count = -1;
    for (int32_t i = 0; i < KeyCount(); ++i) {
        SPLINE_KNOT& knot = m_knots[size_t(i)];
        KOBJ* object = k_object(knot.value);
        KPTR<ACTION> action(object_command_action(object));
        if (!action || (count >= 0 && action->count != count))
            k_error("spline: object mismatch, knot %d (%s)", i + 1, object->GetClassName());
        count = action->count;
        knot.action = action;
    }
}

bool SPLINE::ParameterVaries(int32_t i) const
{
    const KVAL& first = m_knots.front().action->values[i];
    for (size_t k = 1; k < m_knots.size(); ++k)
        if (!same_value(m_knots[k].action->values[i], first))
            return true;
    return false;
}

void SPLINE::MakeParameterSplines()
{
    NESTING_SCOPE nesting;
    const ACTION* first = m_knots.front().action.get();
    const int32_t n = first->count;
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND, n));
    action->command = first->command;
    action->pos = first->pos;
    action->result_type = first->result_type;
    m_action = action;
    m_param_splines.assign(size_t(n), KPTR<SPLINE>());
    m_transform_mode = InTransformMode() && n > rotation_z;

    for (int32_t i = 0; i < n; ++i) {
        const KVAL& value = first->values[i];
        KVAL& cell = m_action->values[i];
        if (m_transform_mode && i == rotation_x) {
            MakeParameterSpline(i, true);
            k_set_object(nullptr, cell);
        } else if (m_transform_mode && (i == rotation_y || i == rotation_z)) {
            k_copy(&value, cell);   // written from the rotation at every evaluation
        } else if ((value.type == KT::INT || value.type == KT::DOUBLE || value.type == KT::OBJ) &&
                   ParameterVaries(i)) {
            MakeParameterSpline(i, false);
            if (value.type == KT::INT)
                k_set_int(0, cell);
            else if (value.type == KT::DOUBLE)
                k_set_real(0.0, cell);
            else
                k_set_object(nullptr, cell);
        } else {
            k_copy(&value, cell);
        }
        cell.param = value.param;
        cell.marks = value.marks;
        cell.pos = value.pos;
    }
}

void SPLINE::MakeParameterSpline(int32_t i, bool quaternion)
{
    KPTR<SPLINE> sub(CopyStructure());
    m_param_splines[size_t(i)] = sub;
    const int32_t n = KeyCount();
    if (quaternion) {
        QUAT previous;
        for (int32_t k = 0; k < n; ++k) {
            const KVAL* values = m_knots[size_t(k)].action->values;
            QUAT q;
            QuatFromAngles(k_real(values[rotation_x]), k_real(values[rotation_y]), k_real(values[rotation_z]), q);
            // q and -q are one rotation; keeping each key on the previous one's side of the
            // sphere makes the interpolation take the shorter way between them.
            if (k > 0 && previous.Dot(q) < 0.0)
                q = QUAT(-q.x, -q.y, -q.z, -q.w);
            previous = q;
            KPTR<KQUAT> key(new KQUAT(q));
            KVAL cell;
            k_set_object(key.get(), cell);
            sub->SetKeyValue(k, cell);
        }
        sub->Reset();
        sub->PrepareControls();
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        const KVAL& value = m_knots[size_t(k)].action->values[i];
        if (k > 0) {
            const bool fits = sub->Kind() == numeric ? (value.type == KT::INT || value.type == KT::DOUBLE)
                                                     : (value.type == KT::OBJ && k_object_or_null(value) &&
                                                        k_object_or_null(value)->IsSameClass(k_object_or_null(
                                                            m_knots.front().action->values[i])));
            if (!fits)
                k_error("spline: object mismatch, knot %d (%s)", k + 1, class_name_of(value));
        }
        sub->SetKeyValue(k, value);
    }
    sub->Reset();
    sub->Prepare();
}

void SPLINE::MatchHierarchy()
{
    NESTING_SCOPE nesting;
    DetachChildren();
    const int32_t n = KeyCount();
    const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
    std::vector<int32_t> interpolated;
    for (int32_t c = 0;; ++c) {
        const KNODE* reference = node_of(m_knots.front().value);
        const KNODE* first = reference ? reference->NthChild(c) : nullptr;
        if (!first)
            break;
        for (int32_t k = 1; k < n; ++k) {
            const KNODE* node = node_of(m_knots[size_t(k)].value);
            const KNODE* child = node ? node->NthChild(c) : nullptr;
            if (!child || child->ClassCode() != first->ClassCode())
                hierarchy_mismatch(c + 1, k + 1);
        }
        // The command that makes the parent makes this child again (a field's own row
        // end): a child spline would add a second.
        if (!hooks.made_by_parent || !hooks.made_by_parent(first))
            interpolated.push_back(c);
    }
    for (const int32_t c : interpolated)
        MakeChildSpline(c);
}

void SPLINE::CheckKeysInGraphic() const
{
    const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
    if (m_kind != object || !hooks.in_document)
        return;
    for (int32_t k = 0; k < KeyCount(); ++k) {
        const KOBJ* key = k_object_or_null(m_knots[size_t(k)].value);
        if (spline_result_is_display_node(key) && !hooks.in_document(static_cast<const KNODE*>(key)))
            k_param_error(cmd_splineval, 0,
                          "spline: knot %d is no longer in a graphic (a spline made with -nodynamic keeps what "
                          "it read from its keys)",
                          k + 1);
    }
}

void SPLINE::MakeChildSpline(int32_t c)
{
    KPTR<SPLINE> child(CopyStructure());
    AttachLastChild(child.get());
    for (int32_t k = 0; k < KeyCount(); ++k) {
        KVAL cell;
        k_set_object(node_of(m_knots[size_t(k)].value)->NthChild(c), cell);
        child->SetKeyValue(k, cell);
    }
    child->Reset();
    child->Prepare();
}

void SPLINE::EvaluateObject()
{
    NESTING_SCOPE nesting;
    if (!m_action)
        Prepare();
    ATTACH_NODE_SCOPE attach_node;
    KPTR<ACTION> action(m_action);
    for (int32_t i = 0; i < int32_t(m_param_splines.size()); ++i) {
        SPLINE* sub = m_param_splines[size_t(i)].get();
        if (!sub || (m_transform_mode && (i == rotation_y || i == rotation_z)))
            continue;
        sub->m_current_time = m_current_time;
        sub->Evaluate();
        if (m_transform_mode && i == rotation_x) {
            const auto* q = static_cast<const KQUAT*>(k_object_of_class(sub->CurrentValue(), SERIAL_CLASS_OF(KQUAT)));
            if (!q)
                k_error("must be a quaternion");
            double rx = 0.0, ry = 0.0, rz = 0.0;
            QuatToAngles(q->quat, &rx, &ry, &rz);
            const double angles[3] = {rx, ry, rz};
            for (int32_t a = 0; a < 3; ++a) {
                KVAL& cell = action->values[rotation_x + a];
                const uint8_t param = cell.param;
                k_set_real(angles[a], cell);
                cell.param = param;
            }
            continue;
        }
        KVAL& cell = action->values[i];
        const uint8_t param = cell.param;
        const uint32_t pos = cell.pos;
        k_copy(&sub->CurrentValue(), cell);
        cell.param = param;
        cell.pos = pos;
        cell.marks = 0;
    }

    run_actions_now(action.get());
    const KVAL& result = current_kframe()->result;
    KOBJ* made = result.type == KT::OBJ ? k_object_or_null(result) : nullptr;
    if (!made)
        k_error("spline: the command made no object");
    KPTR<KOBJ> hold(made);
    k_set_object(made, m_current);
    k_free(current_kframe()->result);

    // The objects the child splines make go under the new node.
    const TREE_COMMAND_HOOKS& hooks = tree_command_hooks();
    bool attach_set = false;
    for (KNODE* node = GetFirstChild(); node && node->IsKindOf(SERIAL_CLASS_OF(SPLINE)); node = node->GetNext()) {
        if (!attach_set && spline_result_is_display_node(made) && hooks.set_attach_node) {
            hooks.set_attach_node(static_cast<KNODE*>(made));
            attach_set = true;
        }
        auto* child = static_cast<SPLINE*>(node);
        child->m_current_time = m_current_time;
        child->Evaluate();
    }
}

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
} // namespace

// The routine of `splineval`; its row binds to it when the motion engine registers the
// spline commands' handlers.
void cmd_splineval(SPLINE* spline, double time, bool normalize, bool attach, bool geometric, KVAL& result)
{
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
