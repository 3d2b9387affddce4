// CHILD_FRAME: the frame of every document window on the desktop. Switching windows is
// part of the command language: a switch the operator makes is learned into the macro
// being recorded as a "view_show" line and recorded as an undo step that makes the
// previous window active again. Frames are placed by the current window layout when
// auto-cascade is on, refuse moving and sizing while windows are frozen, close their
// document through "file_close" and open dropped files through "file_open".
//
// CHILD_FRAME_ITER lists the frames of the desktop in z-order or by activation stamp.
// Frames and views are made by class name: a document's template names its frame and
// view classes, and the subsystem that builds a view registers it here; a template whose
// view is not built yet gets a blank view that shows the kind's name.
#pragma once

#include "platform/frame_window.h"
#include "platform/view_window.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class DIVUD_DOC;
class LAYOUT_ITEM;
class QMimeData;

class CHILD_FRAME : public MDI_CHILD_WINDOW {
    Q_OBJECT

public:
    explicit CHILD_FRAME(QWidget* parent = nullptr);
    ~CHILD_FRAME() override;

    // The document the frame's view shows; null without one.
    DIVUD_DOC* Document() const;

    // The template's frame style; without the sizing border (0x40000) the frame keeps its
    // size when layouts cascade it. A frame class may keep its size with the border too.
    void SetFrameStyle(uint32_t style) { m_frame_style = style; }
    uint32_t FrameStyle() const { return m_frame_style; }
    virtual bool IsFixedSize() const;

    // The activation stamp orders the iterator; layouts renew it when they show frames.
    uint32_t Stamp() const { return m_stamp; }
    void RenewStamp();
    bool InLayout() const { return m_in_layout; }
    void SetInLayout(bool mark) { m_in_layout = mark; }
    bool PlacementPending() const { return m_placement_pending; }
    bool ActiveMark() const { return m_active_mark; }
    // For every frame of the desktop: the active-frame flag becomes (mark and frame == this).
    void SetActiveMark(bool mark);

    // "view_show <keyword>[ number][ channel=b]" for this frame's document; empty when it
    // has none or its kind has no keyword.
    QString GetShowCommand() const;
    // Learned as a macro line while learning is active and view_show is not running.
    virtual void LearnCommand(const QString& text);
    // An undo step (titled after the text's command) that makes this frame's document
    // active again; nothing while undo is off, restoring, or the main frame closes.
    void RecordActivation(const QString& text);
    // With auto cascade on: the frame is placed by the current layout.
    void PlaceByLayout();
    // Show: title, top without activating, normal state, shown. Hide: minimised and hidden.
    void ShowFrame(bool show);
    // Back to the normal state from minimised or maximised.
    void GetPlacementState();
    // Visible and in the normal state.
    bool IsRestoredAndVisible() const { return isVisible() && !isMinimized() && !isMaximized(); }
    // The rectangle the frame has in the normal state, in desktop coordinates (kept while
    // it is minimised or maximised).
    QRect NormalRect() const;
    void SetNormalRect(const QRect& rect);
    // Activates the frame as the program does (not learned, not recorded as a switch);
    // show codes 0, 4, 6 and 7 leave the focus where it is.
    void ActivateFrame(int show_code = -1);
    // The operator brought this window to the top (its caption, the Window menu). A
    // window that takes no activation (the tools window) stays above the others while the
    // activation goes back to the window being edited, until the operator brings up
    // another window.
    void RaiseByOperator();
    // After an activation: the window kept on top goes above the one activated.
    static void KeepRaisedAbove(CHILD_FRAME* activated);
    static CHILD_FRAME* KeptOnTop();
    // Closes the document through the recorded command "file_close".
    void CloseByCommand();

    // The main frame's activation report: the frame activated and the one deactivated.
    static void OnMdiActivate(CHILD_FRAME* activated, CHILD_FRAME* deactivated);

    // The document is going: the frame closes without asking again.
    void DocumentGoing();

    // A frame that makes its own panes answers the view that holds them, already attached
    // to the document; null (the default): the frame shows the template's one view.
    virtual DOC_VIEW* CreateClient(DIVUD_DOC* document);

    bool QueryClose() override;
    // Becoming active: the switch is recorded and learned before the view takes the
    // document manager's current document with it.
    void OnActivate(bool active) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NoteNormalRect();
    void DisableFrozenMenuItems();

    uint32_t m_frame_style = 0xCE8000;
    uint32_t m_stamp = 0;
    bool m_in_layout = false;
    bool m_placement_pending = false;
    bool m_active_mark = false;
    bool m_document_going = false;
    QRect m_normal_rect;
};

// ---- program-wide flags of the child frames ----
// Both are cleared when read; the tool windows' frames set them when clicked.
void set_skip_next_caption_activation(bool skip);
bool take_skip_next_caption_activation();
void set_skip_next_activation_record(bool skip);
bool take_skip_next_activation_record();
// 1 while view_show runs (a switch it makes is learned as the command itself).
bool view_show_running();
void set_view_show_running(bool running);
// The macro recorder's suspension: switches made by the program are not learned.
bool learn_suspended();
bool set_learn_suspended(bool suspended);
struct LEARN_SUSPENSION {
    LEARN_SUSPENSION() : m_before(set_learn_suspended(true)) {}
    ~LEARN_SUSPENSION() { set_learn_suspended(m_before); }
    LEARN_SUSPENSION(const LEARN_SUSPENSION&) = delete;
    LEARN_SUSPENSION& operator=(const LEARN_SUSPENSION&) = delete;

private:
    bool m_before;
};
// Recording is on, learning is not suspended and no macro or program is playing.
bool learning_active();

// ---- the frames of the desktop ----
// Every child frame of the main frame's desktop, from the top of the z-order down.
std::vector<CHILD_FRAME*> desktop_frames_top_down();
// The main frame's active child frame, or null.
CHILD_FRAME* active_child_frame();

class CHILD_FRAME_ITER {
public:
    // filter: only frames whose document the item matches (their visibility is the
    // item's business); else all frames, or the visible ones. reversed: bottom first (or
    // by descending stamp). by_stamp: sorted by activation stamp instead of z-order.
    CHILD_FRAME_ITER(const LAYOUT_ITEM* filter, bool reversed, bool by_stamp, bool visible_only);
    CHILD_FRAME* Next();
    int Count() const { return int(m_frames.size()); }

private:
    std::vector<QPointer<CHILD_FRAME>> m_frames;
    size_t m_cursor = 0;
};

// ---- frames and views by class name ----
using VIEW_FACTORY = std::function<DOC_VIEW*(DIVUD_DOC* document)>;
using FRAME_FACTORY = std::function<CHILD_FRAME*()>;
// A class registered again replaces the first; an empty factory removes it.
void register_view_class(const QString& name, VIEW_FACTORY factory);
void register_frame_class(const QString& name, FRAME_FACTORY factory);
bool view_class_registered(const QString& name);
// A view of a registered class for the document; null when the class is not registered.
DOC_VIEW* make_registered_view(const QString& name, DIVUD_DOC* document);

// The frame and view of a document on the main frame's desktop: the template's classes,
// a blank view for a view class not built yet. No main frame: no frame (true).
bool create_document_frame(DIVUD_DOC* document, bool visible);
// The frames showing a document (first: the one made with it).
std::vector<CHILD_FRAME*> frames_of_document(const DIVUD_DOC* document);
CHILD_FRAME* frame_of_document(const DIVUD_DOC* document);

// Files dropped on a window or the desktop: file_open for each, in the order dropped.
void open_dropped_files(const QMimeData* data);

// The view a document gets while its own view class is not built: the kind's name.
class BLANK_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    explicit BLANK_VIEW(QWidget* parent = nullptr) : DOC_VIEW(parent) {}
    void OnDraw(QPainter& painter) override;
};
