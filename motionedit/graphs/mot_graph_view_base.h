// MOT_GRAPH_VIEW_BASE: the graph pane of the motion window, one channel of the current
// motion object as value over time. It keeps the mapping between the curve and the
// pixels, paints into a back buffer it keeps between paints, follows the document's hints
// and the rate and playback messages, and does all editing of the channel curve: picking
// and dragging keyframes, scrubbing the time cursor, inserting, deleting, stepping and
// nudging points, the point-editing bar's commands, and copying and pasting the curve.
// Every change goes through MOTION_DOC's operations (no command runs, no undo step).
//
// The view always shows the channel that was current when it was made: the splitter makes
// a new view of the channel's class when the channel tree chooses another.
#pragma once

#include "core/notification.h"
#include "geometry/curve.h"
#include "motionedit/graphs/graph_geometry.h"
#include "motionedit/window/mot_child_frm.h"
#include "platform/view_window.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <memory>
#include <vector>

class CURVE;
class MOTION_DOC;
class MOTION_PARAM;
class MOT_CHILD_FRM;

// COLORREF 0x00BBGGRR as the graphs' colour tables give them.
QColor graph_colour(uint32_t colorref);

// The title under the plot. The X-scale and Y-scale kinds say when the blur of their axis
// drives the object instead of the ignored scale channel.
class GRAPH_LABEL {
public:
    enum KIND : int { plain, x_scale, y_scale };
    GRAPH_LABEL(const QString& text, const QFont* font, KIND kind = plain);
    const QString& Text() const { return m_text; }
    void SetText(const QString& text);
    const QRect& Rect() const { return m_rect; }
    // Centred in the area with its bottom a pixel above the area's; nothing when empty or
    // wider than the area.
    void Draw(QPainter& painter, const QRect& area);
    void Update(const MOTION_DOC& document);

private:
    QString m_plain;
    QString m_text;
    const QFont* m_font;
    QRect m_rect;
    KIND m_kind;
};

// The point-editing bar's and the Edit menu's commands the graph answers.
enum GRAPH_COMMAND : int {
    id_graph_edit_points = 33654, id_graph_insert_points = 33655, id_graph_delete_points = 33656,
    id_graph_next_point = 33658, id_graph_previous_point = 33659, id_graph_move = 33660, id_graph_line = 33661,
    id_graph_curve = 33662, id_graph_cusp = 33663, id_graph_smooth = 33664, id_graph_symmetrical = 33665,
    id_graph_reset = 33737, id_graph_copy = 57634, id_graph_cut = 57635, id_graph_paste = 57637,
};
// What the channel tree asks the graph pane for the Edit menu's states.
enum GRAPH_PANE_MESSAGE : uint32_t { graph_msg_can_cut = 9267, graph_msg_can_copy = 9268, graph_msg_can_paste = 9269 };

class MOT_GRAPH_VIEW_BASE : public DOC_VIEW,
                            public MOTION_PANE_COMMANDS,
                            public MOTION_GRAPH_PANE,
                            public NOTIFY_TARGET {
    Q_OBJECT
public:
    enum TOOL_MODE : int { tool_edit = 2, tool_insert = 6 };
    static constexpr int hint_view_joined = 117;

    explicit MOT_GRAPH_VIEW_BASE(QWidget* parent = nullptr);
    ~MOT_GRAPH_VIEW_BASE() override;

    MOTION_DOC* Document() const;
    MOTION_PARAM* Param() const;
    CURVE* Curve() const;
    // The document's channel number this view edits.
    int Channel() const;

    // ---- mapping ----
    QRect PlotRect() const { return graph_plot_rect(rect()); }
    int ValueToY(double v) const;
    int TimeToX(double t) const;
    double XToTime(int x) const;
    const GRAPH_MAPPING& Mapping() const { return m_mapping; }
    double RangeTop() const { return m_top; }
    double RangeBottom() const { return m_bottom; }
    double MotionFrames() const { return m_motion_frames; }
    const std::vector<CURVE_POINT>& PixelPoints() const { return m_pixel_points; }
    int ToolMode() const { return m_tool; }
    int Constraint() const { return m_constraint; }
    int HoverPoint() const { return m_hover; }
    int ClipKind() const { return m_clip_kind; }
    GRAPH_LABEL* Label() const { return m_label.get(); }
    // The picture the last paint made.
    const QImage& BackBuffer() const { return m_back; }

    // What the picture shows changed: the next paint draws it afresh.
    void Invalidate();
    // The range, mapping and pixel curve made again from the channel, then a repaint.
    void RebuildAndRedraw();
    virtual void FitRangeToCurve();
    virtual void BuildCurveMatrix();
    void UpdateInverseMatrix();
    void RebuildPixelCurve();

    // ---- editing ----
    void SetPointValue(double value) override;
    bool OnPaneCommand(int id) override;
    bool OnUpdatePaneCommand(int id, bool& enabled, bool& checked) override;
    void OnEditCopy();
    // False with the reason shown when the clipboard holds no curve of the view's kind.
    bool OnEditPaste();
    bool CanPaste() const;

    // ---- DOC_VIEW ----
    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    void OnDraw(QPainter& painter) override;
    intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

protected:
    // The plot drawn into the back buffer by the derived view.
    virtual void DrawPlot(QPainter& painter) = 0;
    // Position graphs keep the fitted range to themselves.
    virtual bool StoresRangeInChannel() const { return true; }
    // What else a derived view's picture depends on (the position mode).
    virtual double ModeKey() const { return 0.0; }
    // The end marker: whether the channel rests at its default at the side's end.
    virtual bool IsDefaultAt(double t) const;

    void SetClipKind(int kind) { m_clip_kind = kind; }
    void SetLabel(std::unique_ptr<GRAPH_LABEL> label) { m_label = std::move(label); }
    const QFont& LabelFont() const { return m_label_font; }
    MOT_CHILD_FRM* Frame() const;
    bool IsIgnored() const;
    QColor Foreground() const { return m_foreground; }

    // Paint steps shared by every graph.
    void BeginOffscreen();
    void DrawValueLine(QPainter& painter, double v, const QRect& area);
    // A dotted line (Qt::DotLine's look) along a row or a column of the back buffer.
    void DrawDots(QPainter& painter, QPoint from, QPoint to, const QColor& colour);
    void DrawSpanMarks(QPainter& painter);
    void DrawCurve(QPainter& painter);
    void DrawTimeCursor(QPainter& painter);
    void AddHitRegion(int kind, const QRect& area) { m_hit_regions.push_back({kind, area}); }

    void SetRate(int units, double rate);
    void FullReset();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

    double m_top = 1.0;
    double m_bottom = 0.0;

private:
    void DragPointTo(int x, int y);
    void MovePointTo(int x, int y);
    void Nudge(double dt, double dv);
    void DeletePoint();
    void SetSegmentType(int type);
    void UpdateCursor();
    // The tool, with the cursor and the window's point bar following it.
    void SetTool(int tool);
    bool HandleKey(QKeyEvent& event);

    // Everything the picture is drawn from; an unchanged key repaints from the back buffer.
    struct PICTURE_KEY {
        uint64_t serial = 0;
        QSize size;
        double time = -1.0;
        int point = -1;
        int object = -1;
        int outgoing = -1;
        uint32_t kind = 0;
        bool ignored = false;
        double mode = 0.0;
        bool pressed = false;
        bool operator==(const PICTURE_KEY&) const = default;
    };
    PICTURE_KEY CurrentPictureKey() const;
    uint64_t m_serial = 1;
    PICTURE_KEY m_painted;

    struct HIT_REGION {
        int kind;
        QRect area;
    };
    std::vector<HIT_REGION> m_hit_regions;
    int m_press_region = 0;
    QColor m_foreground;
    QImage m_back;
    QFont m_label_font;
    GRAPH_MAPPING m_mapping;
    // Pixels back to the curve: the mapping a drag started with.
    GRAPH_MAPPING m_inverse;
    QPainterPath m_pixel_path;
    std::vector<CURVE_POINT> m_pixel_points;
    bool m_has_pixel_curve = false;
    int m_hover = -1;
    QPoint m_press;
    // The pixel of this view's last drag step; a press forgets it.
    QPoint m_last_drag{-0x7FFFFFFF, -0x7FFFFFFF};
    int m_tool = tool_edit;
    int m_constraint = 0;
    bool m_button_down = false;
    bool m_pointer_hidden = false;
    int m_clip_kind = -1;
    double m_motion_frames = 0.0;
    std::unique_ptr<GRAPH_LABEL> m_label;
};
