/*
 * Applies one geometric edit, or a show or lock change, to the selection of the current graphic. A
 * cmd_ routine packs its arguments into a NODE_EDIT, the document walks the selection and calls
 * edit_node for the nodes it visits, and a NODE_EDIT_SCOPE collects the numbers of the layers
 * touched. Notify comes after the walk, when that list is complete. The call_ functions pass the
 * same arguments to the same routines through call_routine_as_command.
 */
#include "model/node_commands.h"

#include "klang/execute.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/model_hints.h"
#include "core/int_rect.h"
#include "core/rescalable.h"

#include <vector>

namespace
{
enum OPERATION {
    op_origin, op_translate, op_move, op_position, op_scale, op_resize, op_width, op_height, op_rotate, op_skew,
    op_scale_pinned, op_resize_pinned, op_show, op_lock,
};

// One command's operation with its arguments, handed to every node visited.
struct NODE_EDIT {
    OPERATION operation;
    // Their meaning depends on the operation: x and y for origin and moves, the overall and the
    // two axis factors for scale and resize, the angle or the size in a alone, and zero or not
    // zero in a for show and lock.
    double a = 0.0, b = 0.0, c = 0.0;
    int pin = DNODE::pin_none;
    // 1 adds to the present state; the commands with an absolute argument put 0 here when it is
    // set.
    int relative = 1;
};

void edit_node(DNODE* node, void* context)
{
    // One NODE_EDIT serves the whole walk, so it is only read here; a change would leak into the
    // nodes that follow.
    const auto& e = *static_cast<const NODE_EDIT*>(context);
    // Keeps a hold on the node until the edit is done, whatever the edit does to the tree around
    // it.
    KPTR<DNODE> hold(node);
    switch (e.operation) {
    case op_origin: node->SetOrigin(e.a, e.b, 0.0, e.relative); break;
    case op_translate: node->Translate(e.a, e.b, 0.0, e.relative); break;
    case op_move: node->Move(e.a, e.b, 0.0, e.relative); break;
    case op_position: node->Position(e.a, e.b, 0.0, e.relative); break;
    // The edits stay in the plane: the depth factor is fixed at 1.0 here, as the z distance is
    // fixed at 0.0 in the moves above.
    case op_scale: node->Scale(e.a, e.b, e.c, 1.0, e.relative); break;
    case op_resize: node->Resize(e.a, e.b, e.c, 1.0, e.relative); break;
    case op_width: node->SetWidth(e.a); break;
    case op_height: node->SetHeight(e.a); break;
    case op_rotate: node->Rotate(0.0, 0.0, e.a, e.relative); break;
    case op_skew: node->Skew(e.a, 0.0, 0.0, 0.0, 0.0, 0.0, e.pin, e.relative); break;
    // The pinned forms pass 1 as their last argument and do not read e.relative. A pin that is not
    // SW, SE or NE is handled as NW.
    case op_scale_pinned:
        switch (e.pin) {
        case DNODE::pin_sw: node->ScalePinSW(e.a, e.b, e.c, 1.0, 1); break;
        case DNODE::pin_se: node->ScalePinSE(e.a, e.b, e.c, 1.0, 1); break;
        case DNODE::pin_ne: node->ScalePinNE(e.a, e.b, e.c, 1.0, 1); break;
        default: node->ScalePinNW(e.a, e.b, e.c, 1.0, 1); break;
        }
        break;
    case op_resize_pinned:
        switch (e.pin) {
        case DNODE::pin_sw: node->ResizePinSW(e.a, e.b, e.c, 1.0, 1); break;
        case DNODE::pin_se: node->ResizePinSE(e.a, e.b, e.c, 1.0, 1); break;
        case DNODE::pin_ne: node->ResizePinNE(e.a, e.b, e.c, 1.0, 1); break;
        default: node->ResizePinNW(e.a, e.b, e.c, 1.0, 1); break;
        }
        break;
    case op_show:
        // Nodes that are not layers are passed over. The undo record comes first so that it holds
        // the old show state, and the references are unshared before the write so that the change
        // stays with this layer.
        if (auto* layer = dynamic_cast<LAYER*>(node)) {
            layer->RecordUndo();
            layer->UnshareRefs();
            layer->SetShow(uint8_t(e.a != 0.0 ? 1 : 0));
            layer->MarkChanged();
            // Caches filled from the old show state are stale, the children's too.
            layer->Touch();
            // The loop reaches the direct children of the layer.
            for (KNODE* child = layer->GetFirstChild(); child; child = child->GetNext())
                child->Touch();
        }
        break;
    case op_lock:
        if (auto* layer = dynamic_cast<LAYER*>(node))
            layer->SetLocked(e.a != 0.0);
        break;
    }
}

// The layers the command touched, and the views told of them.
class NODE_EDIT_SCOPE {
public:
    // The document is kept as a plain pointer and must outlive the scope.
    explicit NODE_EDIT_SCOPE(KGEN_DOC* document) : m_document(document) {}
    ~NODE_EDIT_SCOPE() = default;
    // A copy would have a list of its own, while the walk goes on filling the one whose address
    // Layers() gave out.
    NODE_EDIT_SCOPE(const NODE_EDIT_SCOPE&) = delete;
    NODE_EDIT_SCOPE& operator=(const NODE_EDIT_SCOPE&) = delete;

    std::vector<int>* Layers() { return &m_layers; }
    // Has to be called explicitly, since the destructor tells the views nothing. One touched layer
    // is posted; none or several go out as a list, so an empty walk sends a count of 0. The list
    // is sent, not posted, because it dies with the scope.
    void Notify() const
    {
        if (m_layers.size() == 1)
            post_graphic_hint(HINT_LAYER_TEXT_CHANGED, m_document->GetCurrentLayerNumber());
        else
            send_layer_list_hint(HINT_LAYERS_CHANGED, m_layers);
    }

private:
    KGEN_DOC* m_document;
    std::vector<int> m_layers;
};

// The selection routines as the commands use them: applying to the selection (with the
// field styles following) or visiting each selected node (a field standing for its letters).
void apply(KGEN_DOC* document, int what, const NODE_EDIT& edit, NODE_EDIT_SCOPE& scope)
{
    // The cast only fits the walker's untyped context pointer; edit_node turns it back into a
    // const reference.
    document->ApplyToSelection(what, edit_node, const_cast<NODE_EDIT*>(&edit), scope.Layers());
    document->SyncFieldStyles();
}

void for_each(KGEN_DOC* document, int what, const NODE_EDIT& edit, NODE_EDIT_SCOPE& scope)
{
    document->ForEachSelectedNode(what, edit_node, const_cast<NODE_EDIT*>(&edit), scope.Layers());
}

KGEN_DOC* current_document()
{
    return get_kgen_doc();
}

bool current_layer_locked(KGEN_DOC* document)
{
    // Without a current layer the answer is false, so the callers carry on.
    const LAYER* layer = document->GetCurrentLayer();
    return layer && layer->IsLocked();
}

// Does not look at the layer's lock, which cmd_lock depends on: a locked layer must still be
// reached to be unlocked.
void run_apply(int what, const NODE_EDIT& edit)
{
    KGEN_DOC* document = current_document();
    if (!document)
        return;
    NODE_EDIT_SCOPE scope(document);
    apply(document, what, edit, scope);
    scope.Notify();
}

// The edit is taken by value because the pixel conversion writes into it.
void run_for_each(int what, NODE_EDIT edit, bool pixel, bool honour_lock)
{
    KGEN_DOC* document = current_document();
    if (!document || (honour_lock && current_layer_locked(document)))
        return;
    // Converted once before the walk, so the nodes visited share one world distance. Only a and b
    // are converted, which fits the x and y of the moves.
    if (pixel) {
        edit.a = raster_dots_to_world(edit.a);
        edit.b = raster_lines_to_world(edit.b);
    }
    NODE_EDIT_SCOPE scope(document);
    for_each(document, what, edit, scope);
    scope.Notify();
}

// The corner of a box a pin names.
DPOINT pinned_corner(const DRECT& box, int pin)
{
    switch (pin) {
    case DNODE::pin_sw: return DPOINT(box.left, box.bottom);
    case DNODE::pin_se: return DPOINT(box.right, box.bottom);
    case DNODE::pin_ne: return DPOINT(box.right, box.top);
    default: return DPOINT(box.left, box.top);
    }
}

// Scaling or sizing with a pinned corner.
void scale_pinned(KGEN_DOC* document, double s, double sx, double sy, int pin, int what, bool resize,
                  NODE_EDIT_SCOPE& scope)
{
    // In this case each node pins its own corner, and a single pass is enough.
    if (!document->IsFieldWithoutSelection()) {
        NODE_EDIT edit{resize ? op_resize_pinned : op_scale_pinned, s, sx, sy, pin, 1};
        apply(document, what, edit, scope);
        return;
    }
    // Letters of the current field: scaled, then moved so the selection keeps the corner,
    // unless the text flowed into another number of rows.
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    // Row count and box must both be taken before the scaling, as they are what the result is
    // compared with.
    const int rows = field ? field->GetRowCount() : 0;
    DRECT before;
    document->GetSelectionBox(before);
    apply(document, what, NODE_EDIT{resize ? op_resize : op_scale, s, sx, sy, DNODE::pin_none, 1}, scope);
    // Without a field, or with a changed row count, the text stays where the scaling left it. With
    // the rows unchanged, the two boxes can be compared corner by corner.
    if (!field || field->GetRowCount() != rows)
        return;
    DRECT after;
    document->GetSelectionBox(after);
    const DPOINT from = pinned_corner(before, pin);
    const DPOINT to = pinned_corner(after, pin);
    // Moves by the old corner less the new one: a corner that went from (1, 2) to (1.5, 1) gives a
    // move of (-0.5, 1), which brings it back.
    apply(document, what, NODE_EDIT{op_move, from.x - to.x, from.y - to.y}, scope);
}

bool is_pin(int pin)
{
    // Holds only while the four corners are numbered without a gap from pin_sw to pin_nw and
    // pin_none lies outside that range.
    return pin >= DNODE::pin_sw && pin <= DNODE::pin_nw;
}
} // namespace

double raster_dots_to_world(double dots)
{
    const INT_RECT raster = current_raster_rect();
    const DRECT world = current_world_box();
    const int32_t width = raster.right - raster.left;
    // The share of the raster's width times the world's width: 90 dots on a raster 720 wide, with
    // a world 8 wide, give 90 * 8 / 720 = 1. An empty raster gives 0 and avoids the division.
    return width != 0 ? dots * (world.right - world.left) / width : 0.0;
}

double raster_lines_to_world(double lines)
{
    const INT_RECT raster = current_raster_rect();
    const DRECT world = current_world_box();
    const int32_t height = raster.bottom - raster.top;
    // The raster is measured bottom less top and the world top less bottom, so positive lines give
    // a positive distance when the world's top is the larger value: 120 lines of 480 in a world 6
    // high give 1.5.
    return height != 0 ? lines * (world.top - world.bottom) / height : 0.0;
}

void cmd_origin(double x, double y, int32_t what)
{
    // The last 0 makes the origin absolute, where a NODE_EDIT is relative by default.
    run_apply(what, NODE_EDIT{op_origin, x, y, 0.0, DNODE::pin_none, 0});
}

void cmd_translate(double x, double y, int32_t what, int32_t pixel)
{
    run_for_each(what, NODE_EDIT{op_translate, x, y}, pixel != 0, false);
}

void cmd_move(double x, double y, int32_t what, int32_t pixel)
{
    run_for_each(what, NODE_EDIT{op_move, x, y}, pixel != 0, false);
}

void cmd_position(double x, double y, int32_t what, int32_t pixel)
{
    // Of the three commands that take pixels, this one alone leaves a locked current layer
    // untouched.
    run_for_each(what, NODE_EDIT{op_position, x, y}, pixel != 0, true);
}

void cmd_scale(double s, double sx, double sy, int32_t pin, int32_t what, int32_t absolute)
{
    KGEN_DOC* document = current_document();
    if (!document || current_layer_locked(document))
        return;
    NODE_EDIT_SCOPE scope(document);
    // The absolute argument counts only without a pinned corner; scale_pinned works with relative
    // factors in both of its ways.
    if (is_pin(pin))
        scale_pinned(document, s, sx, sy, pin, what, false, scope);
    else
        apply(document, what, NODE_EDIT{op_scale, s, sx, sy, DNODE::pin_none, absolute ? 0 : 1}, scope);
    scope.Notify();
}

void cmd_size(double s, double sx, double sy, int32_t pin, int32_t what)
{
    KGEN_DOC* document = current_document();
    if (!document || current_layer_locked(document))
        return;
    NODE_EDIT_SCOPE scope(document);
    if (is_pin(pin))
        scale_pinned(document, s, sx, sy, pin, what, true, scope);
    else
        apply(document, what, NODE_EDIT{op_resize, s, sx, sy}, scope);
    scope.Notify();
    // Posted in addition to what Notify sent, and only when a corner was pinned.
    if (is_pin(pin))
        post_graphic_hint(HINT_LAYER_TEXT_CHANGED, document->GetCurrentLayerNumber());
}

void cmd_width(double width, int32_t what)
{
    run_apply(what, NODE_EDIT{op_width, width});
}

void cmd_height(double height, int32_t what)
{
    run_apply(what, NODE_EDIT{op_height, height});
}

void cmd_rotate(double rz, int32_t what, int32_t absolute)
{
    run_apply(what, NODE_EDIT{op_rotate, rz, 0.0, 0.0, DNODE::pin_none, absolute ? 0 : 1});
}

void cmd_skew(double skew, int32_t pin, int32_t what, int32_t absolute)
{
    // The pin goes to Skew as it was given, without the is_pin test that scale and size make.
    run_apply(what, NODE_EDIT{op_skew, skew, 0.0, 0.0, pin, absolute ? 0 : 1});
}

void cmd_show(int32_t visible)
{
    // The flag travels as 1.0 or 0.0 in the edit's first number and is compared with 0.0 again in
    // edit_node.
    run_apply(KGEN_DOC::what_selected, NODE_EDIT{op_show, double(visible != 0)});
    // The layout is brought up to date once after the whole walk, when the show states of the
    // selected layers are final.
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->UpdateLayoutIfNeeded();
}

void cmd_lock(int32_t lock)
{
    run_apply(KGEN_DOC::what_selected, NODE_EDIT{op_lock, double(lock != 0)});
}

// ---------------------------------------------------------------------------------------
// Record stubs

int32_t call_origin(uint32_t flags, double x, double y, int32_t what)
{
    // The values in braces follow the parameter order of the routine, here and in the stubs below,
    // so a parameter added to a routine has to be added at the same place in its stub.
    return call_routine_as_command(flags, cmd_origin, {x, y, what});
}

int32_t call_translate(uint32_t flags, double x, double y, int32_t what, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_translate, {x, y, what, pixel});
}

int32_t call_move(uint32_t flags, double x, double y, int32_t what, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_move, {x, y, what, pixel});
}

int32_t call_position(uint32_t flags, double x, double y, int32_t what, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_position, {x, y, what, pixel});
}

int32_t call_scale(uint32_t flags, double s, double sx, double sy, int32_t pin, int32_t what, int32_t absolute)
{
    // The last three values share one type, so the compiler would accept them in a wrong order.
    return call_routine_as_command(flags, cmd_scale, {s, sx, sy, pin, what, absolute});
}

int32_t call_size(uint32_t flags, double s, double sx, double sy, int32_t pin, int32_t what)
{
    return call_routine_as_command(flags, cmd_size, {s, sx, sy, pin, what});
}

int32_t call_width(uint32_t flags, double width, int32_t what)
{
    return call_routine_as_command(flags, cmd_width, {width, what});
}

int32_t call_height(uint32_t flags, double height, int32_t what)
{
    return call_routine_as_command(flags, cmd_height, {height, what});
}

int32_t call_rotate(uint32_t flags, double rz, int32_t what, int32_t absolute)
{
    return call_routine_as_command(flags, cmd_rotate, {rz, what, absolute});
}

int32_t call_skew(uint32_t flags, double skew, int32_t pin, int32_t what, int32_t absolute)
{
    // As in scale, the pin comes before what, unlike the moves, where what directly follows the
    // coordinates.
    return call_routine_as_command(flags, cmd_skew, {skew, pin, what, absolute});
}

int32_t call_show(uint32_t flags, int32_t visible)
{
    return call_routine_as_command(flags, cmd_show, {visible});
}

int32_t call_lock(uint32_t flags, int32_t lock)
{
    return call_routine_as_command(flags, cmd_lock, {lock});
}
