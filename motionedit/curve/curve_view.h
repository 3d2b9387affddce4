// The curve editor: CURVE_FRAME and CURVE_VIEW, the window of the baseline document
// (kind 7). The view shows a snapshot of the current graphic with the curve of the
// document drawn over it in the text field's coordinates; the operator draws freehand
// curves, polylines, rectangles and ellipses, picks and drags points, moves, scales and
// turns the whole curve and finally makes it the field's baseline. Every change is a
// command of the language run through its record stub, so it is one undo step and is
// learned while recording. The view answers the document's CURVE_VIEW_LINK, the
// Baseline menu's commands and the graphic toolbar's checks while it is active.
//
// Rubber lines and boxes are drawn over the picture at each paint (a widget has no
// inverting ink); the snapshot is kept between paints and taken again on activation.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

class CURVE;
class CURVE_DOC;
class POLYDATA;
struct COMMAND_UI;

// The Baseline menu's and the view's commands.
enum CURVE_VIEW_COMMAND : int {
    id_curve_draw = 33199,
    id_curve_polyline = 33388,
    id_curve_edit = 33389,
    id_curve_loose_fit = 33414,
    id_curve_tight_fit = 33415,
    id_curve_insert_point = 33394,
    id_curve_delete_point = 33179,
    id_curve_add_point = 33178,
    id_curve_close_section = 33180,
    id_curve_open_section = 33181,
    id_curve_reverse = 33429,
    id_curve_next_point = 33411,
    id_curve_prev_point = 33413,
    id_curve_type_moveto = 33182,
    id_curve_type_lineto = 33183,
    id_curve_type_bezier = 33185,
    id_curve_type_mspline = 33184,
    id_curve_cusp = 33186,
    id_curve_smooth = 33187,
    id_curve_symmetric = 33188,
    id_curve_apply = 33381,
    id_curve_accept = 33189,
    id_curve_cancel = 33382,
    id_curve_status_position = 33224,
};

// The clear commands that empty the curve ("clear" of type curve).
inline constexpr int curve_clear_commands[] = {57633, 33228, 33200, 33547, 33548, 33549, 33550};

class CURVE_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit CURVE_FRAME(QWidget* parent = nullptr);
    // The close box: the curve is emptied first (the next opening starts from the field's
    // own), then the window goes by the recorded "file_close".
    bool QueryClose() override;
    // The client area fitted to the video aspect, the frame moved by the difference.
    void FitClientToVideoAspect();

protected:
    void changeEvent(QEvent* event) override;
};

class CURVE_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    enum MODE : int {
        mode_draw = 0,
        mode_polyline = 1,
        mode_rectangle = 2,
        mode_ellipse = 3,
        mode_edit = 4,
        mode_scale = 5,
        mode_move = 6,
        mode_rotate = 7,
        mode_insert = 8,
    };
    // The fitter's error tolerances, fractions of a text line.
    static constexpr double loose_tolerance = 0.24;
    static constexpr double tight_tolerance = 0.08;
    // A scale drag never takes a factor below this (a drag past the window's edge).
    static constexpr double min_scale_factor = 0.01;

    explicit CURVE_VIEW(QWidget* parent = nullptr);
    ~CURVE_VIEW() override;

    CURVE_DOC* GetCurveDocument() const;
    int Mode() const { return m_mode; }
    // The mode and its cursor.
    void SetMode(int mode);
    bool LooseFit() const { return m_loose_fit; }
    bool Dragging() const { return m_dragging; }
    bool Captured() const { return m_captured; }
    const std::vector<QPoint>& Stroke() const { return m_stroke; }
    // A stroke drawn elsewhere (client points, the first a moveto), to be fitted.
    void SetStroke(std::vector<QPoint> stroke) { m_stroke = std::move(stroke); }

    // ---- the mapping ----
    // Field matrix x world box onto the client rectangle; invalid (nothing is edited)
    // while the client has no area or the matrix cannot be inverted.
    void UpdateMatrix();
    bool MatrixValid() const { return m_matrix_valid; }
    const DMATRIX& ViewMatrix() const { return m_matrix; }
    DPOINT ScreenToWorld(const QPointF& point) const;
    QPointF WorldToScreen(const DPOINT& point) const;

    // ---- what the window shows ----
    // The snapshot: the current graphic as its title view shows it, at this view's size.
    void GrabGraphic();
    void DropSnapshot() { m_snapshot = QImage(); }
    bool HasSnapshot() const { return !m_snapshot.isNull(); }
    // The outline again from the document's curve (and the matrix with it).
    void RebuildOutline();
    // The picture the view paints, into an image of the client's size.
    QImage Render();
    void Paint(QPainter& painter);

    // ---- the gestures' ends ----
    // The stroke fitted into a curve in curve coordinates; null for no fit. The stroke
    // is emptied.
    KPTR<CURVE> FitStroke();
    // Ends a polyline: 2 points or more become a curve appended; back to drawing.
    void FinishLine();
    void Nudge(int arrow, bool ctrl);

    // ---- commands ----
    bool OnCommand(int id);
    bool OnUpdateCommand(COMMAND_UI& ui);
    // The status pane's text for the mouse position.
    QString StatusPosition() const;
    // The document changed: outline again when it changed since the last one.
    void Refresh();
    // The window is the active one on the desktop.
    bool IsActiveEditor() const;

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    void OnDraw(QPainter& painter) override;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    class COMMANDS;

    void SetCursorForMode();
    // The move from the down point, on the dominant axis with Ctrl.
    QPoint Displacement(const QPoint& to, bool ctrl) const;
    void ExtendStroke(const QPoint& to);
    void AppendCurve(CURVE* curve);
    void EndGesture(const QPoint& up, bool ctrl);
    // The curve as the drag would leave it (modes 4 to 7), for the feedback outline.
    KPTR<CURVE> DragPreview(const QPoint& to, bool ctrl) const;
    void ToolsSelectTool();
    void ApplyBaseline(bool close);
    void DeletePoint();
    bool SelectedSectionClosed() const;
    QPainterPath OutlinePath(const CURVE* curve) const;
    // Where a point drag's picture changes: around the points the preview moved (and their
    // neighbours, which hold the segments and handles through them), markers included.
    // The whole window while the curve has mspline runs (a run's fit reaches far).
    QRect DragChange(const CURVE* curve, const CURVE* preview) const;

    DMATRIX m_matrix;
    DMATRIX m_inverse;
    bool m_matrix_valid = false;
    std::vector<QPoint> m_stroke;        // client points; the first is the moveto
    QPainterPath m_outline;
    bool m_has_outline = false;
    uint32_t m_outline_stamp = 0;
    bool m_show_curve = true;
    QPoint m_down;
    QPoint m_mouse;
    bool m_polyline_started = false;
    bool m_cancel = false;
    bool m_dragging = false;
    bool m_captured = false;
    bool m_ctrl = false;
    bool m_loose_fit = true;
    int m_mode = mode_draw;
    QImage m_snapshot;
    QRect m_drag_change;                 // what the last point-drag feedback painted over
    std::unique_ptr<COMMANDS> m_commands;
};

// The curve editor's view of the curve document, when its window is open.
CURVE_VIEW* curve_view_of(const CURVE_DOC* document);
