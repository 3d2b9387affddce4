// MOT_CHILD_FRM: the motion document's window. One row of five panes in a splitter (the
// object list, the object form, the channel tree, the graph of the current channel and
// the timing view) under four toolbars. The transport buttons and keys become messages on
// motion_notifier for the effect form, which plays the motion; while a sequence or motion
// plays the panes and bars are disabled unless the playback keeps them enabled, and the
// panes cannot be resized.
//
// Panes are made by view class: a class another part of the editor has not registered
// yet (register_view_class) is a blank pane that shows its class name.
#pragma once

#include "core/notification.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"
#include "shell/main_frame.h"

#include <QPointer>
#include <QSplitter>
#include <array>
#include <memory>

class MOTION_DOC;
class MOT_RATE_TOOLBAR;
class MOT_VALUE_TOOLBAR;
class QToolBar;
struct MOTION_DOC_HOOKS;

// The pitch of a motion object's row in the object list and the timing view.
inline constexpr int motion_row_height = 55;

// What a pane answers of the window's commands (the point-editing bar, the action bar).
class MOTION_PANE_COMMANDS {
public:
    virtual ~MOTION_PANE_COMMANDS() = default;
    virtual bool OnPaneCommand(int id) = 0;
    // False when the pane does not handle the command.
    virtual bool OnUpdatePaneCommand(int id, bool& enabled, bool& checked) = 0;
};

// What the graph pane does for the value bar and the window.
class MOTION_GRAPH_PANE {
public:
    virtual ~MOTION_GRAPH_PANE() = default;
    // The current point takes the value the operator typed.
    virtual void SetPointValue(double value) = 0;
};

// A pane whose class is not built yet: it shows its class name, reports its first update
// to the document and follows the playback state like every pane.
class MOT_BLANK_PANE : public DOC_VIEW {
    Q_OBJECT
public:
    explicit MOT_BLANK_PANE(const QString& view_class, QWidget* parent = nullptr);
    const QString& ViewClass() const { return m_class; }
    void OnInitialUpdate() override;
    void OnDraw(QPainter& painter) override;

private:
    QString m_class;
};

class MOT_SPLITTER : public QSplitter, public NOTIFY_TARGET {
    Q_OBJECT
public:
    enum PANE : int { pane_list, pane_form, pane_tree, pane_graph, pane_timing, pane_count };

    explicit MOT_SPLITTER(QWidget* parent = nullptr);
    DOC_VIEW* Pane(int pane) const;
    // The pane made anew with a view of the class, as wide as the old one.
    DOC_VIEW* ReplaceView(int pane, const QString& view_class, DIVUD_DOC* document);
    // Makes the five panes of the document; false when one could not be made.
    bool CreatePanes(DIVUD_DOC* document, const QString& graph_class);
    bool IsPlaying() const { return m_playing; }
    bool IsReplacing() const { return m_replacing >= 0; }
    // The object list scrolled to `position`: the timing view's rows follow.
    void SyncScroll(int position);
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    DOC_VIEW* MakePane(const QString& view_class, DIVUD_DOC* document);
    std::array<QPointer<DOC_VIEW>, pane_count> m_panes;
    int m_replacing = -1;
    bool m_playing = false;
};

class MOT_CHILD_FRM : public CHILD_FRAME, public NOTIFY_TARGET, public COMMAND_TARGET {
    Q_OBJECT
public:
    explicit MOT_CHILD_FRM(QWidget* parent = nullptr);
    ~MOT_CHILD_FRM() override;

    DOC_VIEW* CreateClient(DIVUD_DOC* document) override;

    MOT_SPLITTER* Splitter() const { return m_splitter; }
    QToolBar* ActionBar() const { return m_action_bar; }
    QToolBar* PointBar() const { return m_point_bar; }
    MOT_RATE_TOOLBAR* RateBar() const { return m_rate_bar; }
    MOT_VALUE_TOOLBAR* ValueBar() const { return m_value_bar; }
    MOTION_DOC* MotionDocument() const;

    // ---- services for the panes ----
    // The channel tree chose a channel (screen index): the document's current channel and
    // the graph pane follow; the same channel again changes nothing.
    void SelectChannel(int index);
    DOC_VIEW* GetGraphPane() const;
    void SetGraphPointValue(double value);
    void SetValueRange(int lower, int upper, double step);

    // ---- commands ----
    // Every command of the window's bars, menu and keys.
    void RunCommand(int id);
    void OnPlay();
    void OnStop();
    void OnPause();
    bool IsPlaying() const { return m_playing; }
    bool KeepEnabled() const { return m_keep_enabled; }
    // The enabled and checked states of the bars' buttons, as the window shows them now.
    void UpdateButtons();

    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;
    // The Edit menu's Copy, Cut and Paste while the window is the active one go where the
    // focus is: a text field's text, the object list's objects, the timing view's record, or
    // a pane that answers them as pane commands. Elsewhere they pass on.
    bool OnCommand(int id) override;
    bool OnUpdateCommand(COMMAND_UI& ui) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // The dedicated keyboard's stop and play keys, Alt+Pause and Ctrl+Shift+P (Play); true
    // when taken.
    bool HandleKey(QKeyEvent& event);

private:
    bool OfferToPanes(int id);
    bool IsActiveWindow() const;
    bool RunEditCommand(int id);
    bool UpdateEditCommand(COMMAND_UI& ui);

    MOT_SPLITTER* m_splitter = nullptr;
    QToolBar* m_action_bar = nullptr;
    QToolBar* m_point_bar = nullptr;
    MOT_RATE_TOOLBAR* m_rate_bar = nullptr;
    MOT_VALUE_TOOLBAR* m_value_bar = nullptr;
    // The main frame the window's commands were offered to; reached only while it is
    // still the program's main frame (the windows go after it when the program closes).
    MAIN_FRAME* m_main = nullptr;
    std::unique_ptr<MOTION_DOC_HOOKS> m_previous_hooks;
    bool m_playing = false;
    bool m_keep_enabled = false;
};

// The motion window of the main frame's desktop, else null.
MOT_CHILD_FRM* motion_window();
