// MOT_TIMING_VIEW: the motion window's last pane. For each motion object a row, level with
// its line in the object list: a bar from the object's start to its end on a timeline that
// spans the motion, with handles at both ends, and for objects whose units move one after
// another a slider between "Simultaneous" and "Gap" (the relation to the object before)
// with the Pause and Sync flags. Dragging a handle or the bar edits the times (Ctrl-clicked
// bars move together and stop together); every edit goes to the motion document's timing
// operations.
#pragma once

#include "core/notification.h"
#include "motion/timing_drag.h"
#include "platform/view_window.h"

#include <QRect>
#include <QString>
#include <memory>
#include <vector>

class MOTION_DOC;

// One clickable region of the timing view. Kinds: 2 start handle, 3 end handle, 4 bar,
// 5 "Simultaneous" button, 6 "Sequential" button, 7 relation knob, 8 Pause flag, 9 Sync
// flag, 10 the whole row.
struct TIMING_REGION {
    enum KIND : int { in_handle = 2, out_handle = 3, bar = 4, simultaneous = 5, sequential = 6, knob = 7,
                      pause_flag = 8, sync_flag = 9, row = 10 };
    int kind = 0;
    QRect rect;
    int object = -1;
};

// The view's geometry for a client width: the timeline and the relation slider's two sides.
struct TIMING_GEOMETRY {
    int width = 0;
    int left = 18;       // the timeline's ends
    int right = 0;
    int slider_left = 0; // L: the end of the positive side
    int slider_right = 0; // R: the start of the negative side

    explicit TIMING_GEOMETRY(int client_width);
    // False when the pane is narrower than its margins: nothing can be edited then.
    bool Editable() const;
    int TimeToX(double t) const;
    double XToTime(int x, bool clamp_unit) const;
    int RelationToX(double v) const;
    double XToRelation(int x) const;
};

// "In %d;%ds Dur %d;%ds" and its kin: each time a fraction of the motion, shown as whole
// seconds and frames at half the raster rate.
QString format_timing_drag_text(int kind, double in, double out, double duration_frames, int raster_rate);
// The motion's length in frames for the rate and its units (0 seconds, 1 frames).
double motion_duration_frames(int units, double rate, int raster_rate);

class MOT_TIMING_VIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT
public:
    explicit MOT_TIMING_VIEW(QWidget* parent = nullptr);
    ~MOT_TIMING_VIEW() override;

    MOTION_DOC* Document() const;
    TIMING_GEOMETRY Geometry() const { return TIMING_GEOMETRY(width()); }
    // The regions as the view shows them now (kind, rectangle, object).
    const std::vector<TIMING_REGION>& Regions();
    const TIMING_REGION* FindRegion(int kind, int object);
    // The tool tip's text while a handle or bar is dragged; empty otherwise.
    const QString& DragText() const { return m_drag_text; }
    double DurationFrames() const { return m_duration_frames; }
    int SelectionCount() const { return int(m_selection.size()); }
    // Edit Copy and Paste of the current object's timing record (Cut is never offered).
    void CopyTiming();
    bool PasteTiming();
    // The rows' top in pixels, set by the object list as it scrolls.
    void ScrollTo(int position);
    int ScrollPosition() const { return m_scroll; }
    // The picture of the view as it paints it.
    QImage Render();

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnDraw(QPainter& painter) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct SELECTION_ENTRY;
    void BuildRegions();
    void Paint(QPainter& painter);
    void ResetInteraction();
    void AddSelection(const TIMING_REGION& region);
    int SelectionIndexOf(int object) const;
    void MoveTo(int x, bool with_offset);
    void UpdateDragText();

    std::vector<TIMING_REGION> m_regions;
    std::vector<std::unique_ptr<SELECTION_ENTRY>> m_selection;
    TIMING_REGION m_hit;
    int m_pressed = 0;
    bool m_button_down = false;
    int m_offset = 0;
    int m_scroll = 0;
    double m_grab = 0.0;
    double m_kept_in = 0.0;
    double m_kept_out = 0.0;
    double m_duration_frames = 0.0;
    QString m_drag_text;
};
