// MOT_GRAPH_VIEW: a plain value graph (every channel but the two positions): the value
// grid in steps of the channel's default span, the quarter grid in time, the axes with
// their value ticks and numbers. The channel classes the splitter makes by name differ only
// in their title and clipboard format; what a channel's numbers mean (range, limits, step,
// default) comes from its MOTION_PARAM kind.
//
// MOT_POSITION_GRPH_VW: the X- and Y-position graphs, whose values are fractions between
// the two references the channel's position mode names: captions instead of numbers, and
// the fitted range kept in the view (the channel's references are its positions).
#pragma once

#include "motionedit/graphs/mot_graph_view_base.h"

#include <memory>
#include <vector>

class DROPDOWN_LABEL;
class FORM_SPIN;
class POSITION_MODE_LIST;
class QLineEdit;

class MOT_GRAPH_VIEW : public MOT_GRAPH_VIEW_BASE {
    Q_OBJECT
public:
    explicit MOT_GRAPH_VIEW(QWidget* parent = nullptr);
    void OnInitialUpdate() override;
    const std::vector<GRID_LINE>& ValueGrid() const { return m_value_grid; }
    const std::vector<GRID_LINE>& TimeGrid() const { return m_time_grid; }

protected:
    void DrawPlot(QPainter& painter) override;
    void BuildValueGrid();
    void BuildTimeGrid();
    void DrawGrid(QPainter& painter);
    void DrawAxes(QPainter& painter);
    void DrawValueTick(QPainter& painter, double value);

    std::vector<GRID_LINE> m_value_grid;
    std::vector<GRID_LINE> m_time_grid;
};

// One caption of a position graph: its value row, the text, and how far below the row.
struct POSITION_CAPTION {
    double value;
    QString text;
    int below;
    bool object_caption;
};
// The captions of a position mode (0..9) for the X or Y channel; the object caption is
// "(layer)" for a layer move (kind 1), "(object)" for an object move (kind 2).
std::vector<POSITION_CAPTION> position_mode_captions(int mode, bool x_channel, uint32_t motion_kind,
                                                     double start_value);
// The value lines of a mode: top, bottom, 1 and 0, and 0.5 for modes 2, 5, 8 and 9.
std::vector<double> position_mode_lines(int mode, double top, double bottom);

class MOT_POSITION_GRPH_VW : public MOT_GRAPH_VIEW {
    Q_OBJECT
public:
    explicit MOT_POSITION_GRPH_VW(bool x_channel, QWidget* parent = nullptr);
    ~MOT_POSITION_GRPH_VW() override;
    void OnInitialUpdate() override;
    int Mode() const;
    // The mode drop-down of the left margin, and the start value's edit and spin, which
    // exist only in "Absolute to Home" (mode 7).
    DROPDOWN_LABEL* Picker() const { return m_picker.get(); }
    QLineEdit* ValueEdit() const { return m_value_edit; }
    FORM_SPIN* ValueSpin() const { return m_value_spin; }
    // What the drop-down answers: a mode, or -1 when it closed without a choice.
    int OnModeChosen(int mode);
    // Into the channel's limits; a value just below zero is zero.
    double ClampValue(double value) const;
    bool IsXChannel() const { return m_x_channel; }
    // The captions as the last paint placed them (text, baseline point).
    const std::vector<std::pair<QString, QPoint>>& DrawnCaptions() const { return m_drawn; }

protected:
    void DrawPlot(QPainter& painter) override;
    bool StoresRangeInChannel() const override { return false; }
    double ModeKey() const override;
    bool IsDefaultAt(double t) const override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    class MODE_SOURCE;
    void DrawPositionAxes(QPainter& painter);
    // Loading reads the mode and start value from the channel; saving writes them back.
    void Exchange(bool saving);
    void PlaceValueControls(bool shown);
    void DeleteValueControls();
    void ShowValue();
    bool ChannelInUse() const;
    bool m_x_channel;
    std::unique_ptr<MODE_SOURCE> m_source;
    std::unique_ptr<DROPDOWN_LABEL> m_picker;
    QLineEdit* m_value_edit = nullptr;
    FORM_SPIN* m_value_spin = nullptr;
    int m_mode = 0;
    double m_start_value = -1.0;
    double m_spin_step = 0.1;
    int m_upper = 10;
    int m_lower = -10;
    bool m_exchanging = false;
    std::vector<std::pair<QString, QPoint>> m_drawn;
};

// The thirteen channel classes by the names the channel table gives the splitter.
struct GRAPH_CHANNEL_CLASS {
    const char* name;
    int param_number;
    const char16_t* title;
    int label_kind;
    int clip_kind;
};
const std::vector<GRAPH_CHANNEL_CLASS>& graph_channel_classes();
// A graph view of the class (null for a name no channel has).
MOT_GRAPH_VIEW_BASE* make_graph_view(const QString& name);
