// MOT_PARAM_FORM_VIEW: the motion window's parameter form. It sets the simple parameters of
// the current motion object without curves: where the object comes from horizontally and
// vertically, its size and opacity at the end away from home, and the easing of each of
// these five channels (or Ignore). The edited point of a channel is its first on the
// preview side and its last on the program side.
//
// Every change goes through the motion document and marks the motion modified, the mode
// drop-downs and Ignore included (else the change is lost when the window closes). A
// position curve of no easing class keeps its curve when its mode changes.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"

#include <QImage>
#include <QPoint>
#include <array>
#include <functional>

class CHAR_FILTER_EDIT;
class CURVE;
class FORM_SPIN;
class MOTION_DOC;
class MOTION_PARAM;
class QAction;
class QComboBox;
class QMenu;
class QPushButton;

// The easing menu's commands.
enum EASE_COMMAND : int {
    ease_cmd_in = 1809, ease_cmd_in_out = 1810, ease_cmd_in_fast = 1811, ease_cmd_linear = 1812,
    ease_cmd_out_in = 1813, ease_cmd_out = 1814, ease_cmd_out_fast = 1815, ease_cmd_ignore = 1842,
};

// What an Ease button shows for a channel: its picture and the menu entry checked (0 and
// 0 for a curve of no easing class).
struct EASE_STATE {
    int picture = 0;
    int command = 0;
};
// By the curve's class, the ignore flag and the side (0 preview, 1 program).
EASE_STATE ease_state_of(const CURVE* curve, bool ignored, int side);
// The new curve of the command's easing class from the channel's curve, keeping its first
// and last values; null for another command or without a curve.
CURVE* make_ease_curve(int command, const CURVE& from);
// An Ease button's picture by its number: 440 Ignore, 448..454 the preview side (rising from
// a marked start at the lower left), 462..468 the program side (falling to a marked end at
// the lower right). Unknown numbers: a null image.
QImage ease_picture(int number);
// The mark at the start or end of an easing picture, and where it stands (16x16).
inline constexpr QRgb ease_mark_colour = 0xFF0000FF;
QPoint ease_mark_pixel(int number);

// The end modes the parameter form offers: {text, mode, first value, second value}.
struct END_MODE_ROW {
    const char16_t* text;
    int mode;
    double first;
    double second;
};
// Horizontal (x) or vertical rows, five each.
const END_MODE_ROW* end_mode_rows(bool vertical, int* count);
// The end mode a curve shows in offset mode, by its first point (last false) or last point:
// 265 at 1.0, 521 at 0.0, else 0.
int end_mode_of_curve(const CURVE* curve, bool last);
// The two values of a mode's row; both 0 when no row has it.
void get_end_mode_values(bool vertical, int mode, double* first, double* second);

// How the easing menu is tracked at the point (global): the chosen action, or null.
// Unset: shown and waited for where a person can answer, else not opened (logged).
using EASE_MENU_TRACKER = std::function<QAction*(QMenu& menu, const QPoint& at)>;
EASE_MENU_TRACKER set_ease_menu_tracker(EASE_MENU_TRACKER tracker);

class MOT_PARAM_FORM_VIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT
public:
    enum ITEM : int {
        id_x_mode = 1665, id_y_mode = 1668, id_x_scale = 1673, id_y_scale = 1674, id_opacity = 1686,
        id_opacity_spin = 4723, id_x_scale_spin = 4724, id_y_scale_spin = 4725,
        id_ease_x_scale = 1757, id_ease_x = 1758, id_ease_y_scale = 1759, id_ease_y = 1760, id_ease_opacity = 2451,
    };

    explicit MOT_PARAM_FORM_VIEW(QWidget* parent = nullptr);
    ~MOT_PARAM_FORM_VIEW() override;

    MOTION_DOC* Document() const;
    QWidget* Item(int id) const;
    QComboBox* ModeCombo(bool vertical) const { return vertical ? m_y_mode : m_x_mode; }
    CHAR_FILTER_EDIT* PercentEdit(int id) const;
    FORM_SPIN* PercentSpin(int edit_id) const;
    QPushButton* EaseButton(int id) const;
    // The picture an Ease button shows (0: none set).
    int EasePicture(int button_id) const;

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

    // Loading shows the current object; saving writes the pending control only.
    void DoDataExchange(bool saving);
    // The edited point of a curve on the document's side.
    int PointIndex(const CURVE* curve) const;

    void OnPositionModeChanged(int combo_id);
    void OnPercentEditChanged(int edit_id);
    void OnEaseButton(int button_id);
    void OnEaseCurve(int command);
    void OnEaseIgnore();

private:
    struct PERCENT_ROW {
        int edit;
        int spin;
        int channel;
        int button;
    };
    static const std::array<PERCENT_ROW, 3> percent_rows;
    static int ChannelOfButton(int button_id);
    void BuildControls();
    void ShowEaseMenu(int button_id);
    void FinishEaseCommand(bool enable);
    void EnableChannelControls(int button_id, bool enable);
    void SetEasePicture(int button_id, int picture);
    void LoadPosition(bool vertical);
    void LoadPercent(const PERCENT_ROW& row);
    void SavePosition(bool vertical);
    void SavePercent(const PERCENT_ROW& row);
    // The value passed through the spin's bounds; out of them the edit is rewritten.
    double ClampPercent(CHAR_FILTER_EDIT* edit, double value);

    QComboBox* m_x_mode = nullptr;
    QComboBox* m_y_mode = nullptr;
    std::array<CHAR_FILTER_EDIT*, 3> m_edits{};
    std::array<FORM_SPIN*, 3> m_spins{};
    std::array<QPushButton*, 5> m_buttons{};
    int m_pending_id = 0;
    int m_pending_channel = 0;
    bool m_exchanging = false;
};
