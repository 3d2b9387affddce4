// Owner-drawn buttons: OWNERDRAW_BUTTON draws itself off-screen in four steps (prepare,
// frame, content, finish) and reaches the window in one copy; it shows its prompt on the
// status line while pressed, sends a command to the main window on a right click or a
// double click, keeps its own check state and answers the colour query at a point.
// BITMAP_BUTTON shows a bitmap (a checked one of its own, or the dither laid over the
// light grey), COLOR_BUTTON and WINDOW_COLOR_BUTTON a colour swatch, SPINBUT steps a
// numeric edit with auto-repeat, ARROW_BUTTON is a push button with a down triangle.
//
// Bitmaps are found by name (registered ones first, then ":/bitmaps/<name>.bmp") or by
// number; the spin button's own five are drawn by the program.
#pragma once

#include "core/kobj.h"
#include "platform/control_table.h"

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>

class KCOLOR;

// The item state bits of a draw (ODS_).
enum ITEM_STATE : int {
    ODS_SELECTED = 0x0001,
    ODS_DISABLED = 0x0004,
    ODS_CHECKED = 0x0008,
    ODS_FOCUS = 0x0010,
};

// Bitmaps by name for the buttons; an empty image removes one. The named image wins over
// the resource of that name.
void register_button_bitmap(const QString& name, const QImage& image);
QImage button_bitmap(const QString& name);
// Bitmaps by number: the spin button's (148, 149, 150, 224, 225) are drawn here; other
// numbers come from register_button_bitmap under "#<number>".
QImage button_bitmap(int number);

// The light grey of button faces in the program's bitmaps: what the dither and the grey
// look treat as background.
inline constexpr QRgb button_light_grey = 0xFFC0C0C0;

// The status prompts of buttons: the prompt of a control id (its string), and the idle
// prompt. The command of a right click or a double click goes to the main window.
struct OWNERDRAW_HOOKS {
    std::function<void(int id)> show_prompt;
    std::function<void()> show_idle_prompt;
    std::function<void(int command)> send_command;
    // The focus goes back to the last active document window (not presets, tools, browser).
    std::function<void()> return_focus;
};
void set_ownerdraw_hooks(const OWNERDRAW_HOOKS& hooks);
const OWNERDRAW_HOOKS& ownerdraw_hooks();

class OWNERDRAW_BUTTON : public QPushButton, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    enum STYLE : int {
        no_frame = 0x01,
        own_check_state = 0x04,
        keeps_focus = 0x08,
        checked_border = 0x10,
        own_checked_bitmap = 0x20,
        no_pressed_look = 0x80,
    };

    explicit OWNERDRAW_BUTTON(QWidget* parent = nullptr);
    ~OWNERDRAW_BUTTON() override;

    // Takes over the item; with a bitmap name the button takes the bitmap's size plus the
    // margins. False when there is no such item or the bitmap cannot be found.
    virtual bool SubclassItem(int id, QWidget* parent, int flags, const QString& bitmap_name = {});
    void SetRightClickCommand(int command) { m_right_command = command; }
    void SetDoubleClickCommand(int command) { m_double_command = command; }
    int Id() const { return m_id; }
    int Flags() const { return m_flags; }
    void SetFlags(int flags);

    // 0 unchecked, 1 checked, 2 indeterminate; a change repaints.
    virtual void SetCheck(int state);
    virtual int GetCheck() const { return m_check; }
    // The colour at a client point (not counted for the caller); null: none.
    virtual KCOLOR* GetColorAt(int x, int y);

    // The button as it draws for the item state (ODS_ bits), without touching the window.
    QImage Render(int item_state);
    // The item state the window's own state gives (pressed, focused, disabled, checked).
    int ItemState() const;
    // How many times the button was drawn (tests of needless repaints).
    int DrawCount() const { return m_draw_count; }
    const QRect& ContentRect() const { return m_content; }

protected:
    virtual void PrepareDraw(int item_state);
    virtual void DrawFrame(QPainter& painter);
    virtual void DrawContent(QPainter& painter);
    virtual void FinishDraw() {}

    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void ResizeToBitmap(const QImage& bitmap);
    void ReturnFocus();

    int m_id = 0;
    int m_right_command = 0;
    int m_double_command = 0;
    int m_flags = 0;
    int m_check = 0;
    QSize m_inner;
    QRect m_item;
    QRect m_content;
    QPoint m_press_offset;
    int m_margin_x = 7, m_margin_y = 7;
    int m_state = 0;
    QImage m_source;   // what the content step shows, selected by PrepareDraw
    int m_draw_count = 0;
    bool m_right_down = false;
};

class BITMAP_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    explicit BITMAP_BUTTON(QWidget* parent = nullptr) : OWNERDRAW_BUTTON(parent) {}
    bool SubclassWithBitmapName(int id, QWidget* parent, int flags, const QString& name);
    // The item's own caption names the bitmap.
    bool SubclassWithTextBitmap(int id, QWidget* parent, int flags);
    bool SubclassWithBitmapIds(int id, QWidget* parent, int flags, int normal, int checked);
    bool LoadBitmapNamed(const QString& name);
    bool LoadBitmapIds(int normal, int checked);
    bool SetBitmapIds(int normal, int checked);
    QString GetBitmapName() const { return m_name; }
    bool HasCheckedBitmap() const { return !m_checked_bitmap.isNull(); }

protected:
    void PrepareDraw(int item_state) override;

private:
    QImage m_normal_bitmap;
    QImage m_checked_bitmap;
    QString m_name;
    int m_normal_id = 0;
    int m_checked_id = 0;
};

class COLOR_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    explicit COLOR_BUTTON(QWidget* parent = nullptr);
    ~COLOR_BUTTON() override;
    // An equivalent colour changes nothing; another is kept as a copy and repainted.
    void SetColor(const KCOLOR* colour);
    KCOLOR* GetColor() const;
    // As 0x00BBGGRR.
    uint32_t GetColorRef() const;
    void SetColorRef(uint32_t colorref);
    KCOLOR* GetColorAt(int x, int y) override;

protected:
    void DrawContent(QPainter& painter) override;

private:
    KPTR<KCOLOR> m_colour;
};

// The swatches of the preference pages: never checked, and a click is a command to the
// parent (the focus stays where it is).
class WINDOW_COLOR_BUTTON : public COLOR_BUTTON {
    Q_OBJECT
public:
    explicit WINDOW_COLOR_BUTTON(QWidget* parent = nullptr) : COLOR_BUTTON(parent) {}
    void SetCheck(int) override;

protected:
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// What repeats a spin button's steps: started with an interval, stopped, and calling
// fire at each expiry. Tests hand in one driven by their own clock.
class REPEAT_TIMER {
public:
    virtual ~REPEAT_TIMER() = default;
    virtual void Start(int interval_ms) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    std::function<void()> fire;
};

class SPINBUT : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    // Zones: 0 at rest, 1 upper half, 2 lower half, 3 above the button, 4 below it.
    explicit SPINBUT(QWidget* parent = nullptr);
    ~SPINBUT() override;
    // No frame; the buddy is the edit it steps.
    bool SubclassItem(int id, QWidget* parent, QWidget* buddy);
    using OWNERDRAW_BUTTON::SubclassItem;
    void SetBuddy(QWidget* buddy) { m_buddy = buddy; }
    void SetRepeat(int interval_ms);
    void SetTimer(std::unique_ptr<REPEAT_TIMER> timer);
    int HitZone(QPoint at) const;
    int Zone() const { return m_zone; }
    // Live instances (the five zone bitmaps are shared between them).
    static int InstanceCount();

protected:
    void PrepareDraw(int item_state) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PostStep();
    int m_zone = 0;
    int m_repeat = 250;
    QPointer<QWidget> m_buddy;
    std::unique_ptr<REPEAT_TIMER> m_timer;
    bool m_captured = false;
};

class ARROW_BUTTON : public QPushButton, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit ARROW_BUTTON(QWidget* parent = nullptr) : QPushButton(parent) { Init(this); }
    // The button for the item state (ODS_ bits).
    QImage Render(int item_state) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The arrow's triangle: through (x, y), (x + w - 1, y) and (x + w / 2, y + w / 2),
// filled and outlined.
void draw_arrow_triangle(QPainter& painter, int x, int y, int w, const QColor& colour);
