// MA_HANDLE: the selection handles of the current layer while it is selected (or of the
// selected letters of the current field): the outline of the box, eight small handles
// around it and, for rotation, the rotation centre. It answers which handle a client
// point hits and which mouse cursor goes with it, and turns a mouse drag into a move,
// scale, rotation, skew or size change, shown as a rubber-band outline; the title view
// reads the result when the drag ends and runs the command. It draws in exclusive-or:
// every draw is undone by an erase over the same pixels, which is why what was drawn is
// remembered.
#pragma once

#include "model/marker.h"

class QCursor;

class MA_HANDLE : public MARKER {
    DECLARE_KCLASS(MA_HANDLE)

public:
    // What a client point hits.
    enum HIT : int {
        hit_none = 0, hit_left = 1, hit_top = 2, hit_bottom = 3, hit_right = 4,
        hit_top_left = 5, hit_top_right = 6, hit_bottom_right = 7, hit_bottom_left = 8,
        hit_top_middle = 9, hit_bottom_middle = 10, hit_right_middle = 11, hit_left_middle = 12,
        hit_inside = 13,
    };
    // The handles in the order they are kept.
    enum HANDLE : int {
        top_left = 0, top_middle, top_right, middle_left, middle_right, bottom_left, bottom_middle, bottom_right,
        handle_count,
    };
    // The mouse cursors: the two fallbacks and the nine of the handles.
    enum CURSOR : int {
        cursor_default = 0, cursor_arrow, cursor_move, cursor_size_nwse, cursor_size_nesw, cursor_size_ns,
        cursor_size_we, cursor_rotate, cursor_skew, cursor_leading, cursor_kern,
    };
    // What a drag step gives, every value rounded to 0.01 (halves away from zero).
    struct DRAG_RESULT {
        double move_x = 0.0;
        double move_y = 0.0;
        double scale_x = 1.0;
        double scale_y = 1.0;
        double rotation = 0.0;   // degrees, about z
        double shear = 0.0;      // degrees, skew xy
        double size = 0.0;       // kern or leading amount
    };

    // The local rectangle, the node's transform parameters and the pivot the parameters
    // are taken into (outline 0 for a text field, whose box has its own marker).
    MA_HANDLE(const DRECT& local, const XFORM_PARAMS& params, const DMATRIX& pivot, bool highlight, bool outline);
    // For a selected layer: its box, its transform, its parent's world matrix. For a text
    // field that is not selected itself: the box of its selected letters in its own
    // coordinates, the identity transform about the first selected letter, the field's
    // world matrix (null when it holds no selected letter).
    static MA_HANDLE* ForNode(DNODE* node);

    // Also the transform parameters, the pivot and the outline flag.
    bool IsEquivalent(const KOBJ* other) const override;
    // The base geometry, the bounds widened by 4 pixels and moved 2 up and left, and the
    // handle squares.
    void UpdateScreen(const DMATRIX& view) override;
    // Shows the handles of the arrow mode and the outline, unless already shown.
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    INT_RECT PaintArea() const override;
    // Hides what is shown by drawing it again.
    void Erase(QPainter& painter, const INT_RECT& clip);

    // The hit code of a client point (kept as the drag's code).
    int HitTest(const IPOINT& point);
    // The cursor for the arrow mode and the kept hit code; elsewhere the default or the
    // plain arrow, as asked.
    int GetCursor(bool want_default) const;
    // One drag step from the press to the current client point: the drag result and the
    // dragged parameters, then the handles and the last outline hidden and the dragged
    // outline shown (when the view can paint).
    void Drag(const IPOINT& start, const IPOINT& current, bool constrain);
    // The drag is over: the rubber band is hidden, so the next draw shows the marker as it
    // was (the result and the hit code stay for the view to read).
    void EndDrag();

    const XFORM_PARAMS& Params() const { return m_params; }
    const XFORM_PARAMS& DraggedParams() const { return m_dragged; }
    const DRAG_RESULT& Result() const { return m_result; }
    const DMATRIX& Pivot() const { return m_pivot; }
    const INT_RECT& HandleRect(int handle) const { return m_handles[handle]; }
    IPOINT RotationCentre() const { return m_centre; }
    int HitCode() const { return int(m_hit); }
    void SetHitCode(int code) { m_hit = uint32_t(code); }
    int ToolMode() const { return int(m_tool_mode); }
    bool HandlesShown() const { return m_handles_shown != 0; }
    bool OutlineDrawn() const { return m_outline_drawn != 0; }
    const QUAD& LastOutline() const { return m_last_outline; }
    bool HasOutline() const { return m_outline != 0; }

private:
    void InvertHandles(QPainter& painter, int mode, const INT_RECT& clip) const;
    void DrawOutline(QPainter& painter, const QUAD& quad, bool dotted, const INT_RECT& clip) const;
    // The handles shown in an arrow mode.
    static bool Shows(int mode, int handle);
    DPOINT ToWorld(const IPOINT& point) const;

    XFORM_PARAMS m_params;
    DRAG_RESULT m_result;
    XFORM_PARAMS m_dragged;
    INT_RECT m_handles[handle_count];
    uint32_t m_handles_shown = 0;
    uint32_t m_tool_mode = 0;
    uint32_t m_hit = 0;
    QUAD m_last_outline;
    uint32_t m_outline_dotted = 0;
    uint32_t m_outline_drawn = 0;
    DMATRIX m_pivot;
    uint32_t m_outline = 1;
    // What the screen holds, so that an erase undoes exactly what the draw did.
    uint32_t m_shown_mode = 0;
    INT_RECT m_shown_clip;
    INT_RECT m_outline_clip;
    IPOINT m_centre;
    DMATRIX m_view;
};

// The mouse cursor of a cursor code (the nine handle cursors are all different).
QCursor handle_cursor_shape(int cursor);
