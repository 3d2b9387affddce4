/*
 * Draws the buttons into off-screen images, turns their mouse input into commands, prompts and
 * step messages, and finds their bitmaps by name or number. In the OWNERDRAW_BUTTON family a paint
 * turns widget state into ODS_ bits and runs PrepareDraw, DrawFrame, DrawContent and FinishDraw in
 * that order, since each step reads members set by the one before. Subclasses join in by choosing
 * m_source in PrepareDraw or by replacing DrawContent. The bitmap registry and the hooks are
 * shared by all buttons, and an unset hook falls back to the status line, main frame or document
 * manager. ARROW_BUTTON stands apart with a Render of its own.
 */
#include "shell/controls/ownerdraw_button.h"

#include "core/fstring.h"
#include "platform/gdi_objects.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "shell/controls/fcontrols.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <map>

// ---- bitmaps and hooks ----

namespace
{
std::map<QString, QImage>& named_bitmaps()
{
    // A function-local static is built on first use, so a bitmap can be registered even during
    // another file's static initialisation.
    static std::map<QString, QImage> bitmaps;
    return bitmaps;
}

// One set for the whole process. Each member is tested before its call, so a partly filled struct
// keeps the default behaviour for the rest.
OWNERDRAW_HOOKS g_hooks;

void show_prompt(int id)
{
    if (g_hooks.show_prompt)
        g_hooks.show_prompt(id);
    else
        status_message_text(FSTRING::LoadResourceString(unsigned(id)));
}

void show_idle_prompt()
{
    if (g_hooks.show_idle_prompt)
        g_hooks.show_idle_prompt();
    else
        status_message_text(QStringLiteral("Ready"));
}

void send_command(int command)
{
    // With neither a hook nor a main frame the command is dropped silently.
    if (g_hooks.send_command)
        g_hooks.send_command(command);
    else if (MAIN_FRAME* frame = get_main_frame())
        frame->RunCommand(command);
}

// The spin button's bitmap of a zone: two halves with their triangles, the pressed half sunk.
QImage draw_spin_bitmap(int zone)
{
    // 15 by 20 gives each half 10 rows: the upper half is rows 0 to 9, the lower 10 to 19.
    QImage image(15, 20, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    const QColor light = Qt::white, dark(128, 128, 128), black = Qt::black;
    for (int half = 0; half < 2; ++half) {
        const QRect r(0, half * 10, 15, 10);
        // Zones 3 and 4 (pointer dragged off the top or bottom) sink the same half as 1 and 2, so
        // the picture stays pressed while the steps go on.
        const bool pressed = (half == 0 && (zone == 1 || zone == 3)) || (half == 1 && (zone == 2 || zone == 4));
        p.setPen(pressed ? dark : light);
        // The first pair of lines stops one pixel short, leaving the top right and bottom left
        // corners to the second pair.
        p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
        p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
        p.setPen(pressed ? light : dark);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        const int shift = pressed ? 1 : 0;
        // The triangle is built around (cx, cy). For the upper half at rest that is (7, 4), giving
        // corners (4, 5), (10, 5) and (7, 2); pressed, all of them move by (1, 1).
        const int cx = 7 + shift, cy = r.top() + 4 + shift;
        p.setPen(black);
        p.setBrush(black);
        QPolygon triangle;
        if (half == 0)
            triangle << QPoint(cx - 3, cy + 1) << QPoint(cx + 3, cy + 1) << QPoint(cx, cy - 2);
        else
            triangle << QPoint(cx - 3, cy - 1) << QPoint(cx + 3, cy - 1) << QPoint(cx, cy + 2);
        p.drawPolygon(triangle);
    }
    return image;
}
} // namespace

void set_ownerdraw_hooks(const OWNERDRAW_HOOKS& hooks)
{
    // Replaces all four hooks together; to change one, start from a copy of ownerdraw_hooks().
    g_hooks = hooks;
}

const OWNERDRAW_HOOKS& ownerdraw_hooks()
{
    return g_hooks;
}

void register_button_bitmap(const QString& name, const QImage& image)
{
    if (image.isNull())
        named_bitmaps().erase(name);
    else
        named_bitmaps()[name] = image.convertToFormat(QImage::Format_RGB32);
}

// Gives a null image when nothing is found, which callers test with isNull(). Both sources end up
// as RGB32, so the pixel comparisons in DrawContent meet one format.
QImage button_bitmap(const QString& name)
{
    if (name.isEmpty())
        return {};
    const auto found = named_bitmaps().find(name);
    if (found != named_bitmaps().end())
        return found->second;
    QImage resource(QStringLiteral(":/bitmaps/%1.bmp").arg(name));
    return resource.isNull() ? resource : resource.convertToFormat(QImage::Format_RGB32);
}

QImage button_bitmap(int number)
{
    // Must stay in step with the table in SPINBUT::PrepareDraw, which maps zones 0 to 4 to these
    // same numbers. Any other number goes through the lookup by name: 300 becomes "#300".
    switch (number) {
    case 148: return draw_spin_bitmap(0);
    case 149: return draw_spin_bitmap(1);
    case 150: return draw_spin_bitmap(2);
    case 224: return draw_spin_bitmap(3);
    case 225: return draw_spin_bitmap(4);
    default: return button_bitmap(QStringLiteral("#%1").arg(number));
    }
}

// ---- OWNERDRAW_BUTTON ----

OWNERDRAW_BUTTON::OWNERDRAW_BUTTON(QWidget* parent) : QPushButton(parent)
{
    Init(this);
}

OWNERDRAW_BUTTON::~OWNERDRAW_BUTTON() = default;

void OWNERDRAW_BUTTON::SetFlags(int flags)
{
    m_flags = flags;
    // 7 is the frame of a raised button: 3 pixels left and top plus 4 right and bottom, as
    // DrawFrame lays them out. Without a frame the picture fills the whole button.
    m_margin_x = m_margin_y = (flags & no_frame) ? 0 : 7;
}

bool OWNERDRAW_BUTTON::SubclassItem(int id, QWidget* parent, int flags, const QString& bitmap_name)
{
    m_id = id;
    // Comes before ResizeToBitmap, which adds the margins chosen here. The id and flags are stored
    // even if the item is then not found.
    SetFlags(flags);
    if (!take_over_dlg_item(this, id, parent))
        return false;
    setFocusPolicy((flags & keeps_focus) ? Qt::StrongFocus : Qt::NoFocus);
    if (!bitmap_name.isEmpty()) {
        // The bitmap only gives the size here and is not kept; what is shown is chosen in
        // PrepareDraw.
        const QImage bitmap = button_bitmap(bitmap_name);
        if (bitmap.isNull())
            return false;
        ResizeToBitmap(bitmap);
    }
    return true;
}

void OWNERDRAW_BUTTON::ResizeToBitmap(const QImage& bitmap)
{
    // A 20 by 20 bitmap makes a framed button of 27 by 27, or 20 by 20 with no_frame.
    resize(bitmap.width() + m_margin_x, bitmap.height() + m_margin_y);
}

void OWNERDRAW_BUTTON::SetCheck(int state)
{
    if (state == m_check)
        return;
    m_check = state;
    update();
}

KCOLOR* OWNERDRAW_BUTTON::GetColorAt(int, int)
{
    return nullptr;
}

int OWNERDRAW_BUTTON::ItemState() const
{
    // ODS_CHECKED here comes from Qt's own check state; PrepareDraw discards it and uses
    // GetCheck() instead.
    int state = 0;
    if (isDown())
        state |= ODS_SELECTED;
    if (!isEnabled())
        state |= ODS_DISABLED;
    if (hasFocus())
        state |= ODS_FOCUS;
    if (isChecked())
        state |= ODS_CHECKED;
    return state;
}

// Sets the geometry and effective state for the later steps. An override calls this first and
// picks its m_source afterwards, because m_source is cleared here.
void OWNERDRAW_BUTTON::PrepareDraw(int item_state)
{
    m_item = QRect(QPoint(0, 0), size());
    // Undoes the sum in ResizeToBitmap to get the picture's size back; clamped so that a button
    // smaller than its margins gives an empty size, not a negative one.
    m_inner = QSize(std::max(0, width() - m_margin_x), std::max(0, height() - m_margin_y));
    // The check bit is set again only for buttons with own_check_state, so without that flag
    // SetCheck has no effect on the frame or the dither.
    m_state = item_state & ~ODS_CHECKED;
    if (m_flags & own_check_state) {
        const int check = GetCheck();
        if (check > 0)
            m_state |= ODS_CHECKED;
        // Indeterminate looks checked and greyed.
        if (check == 2)
            m_state |= ODS_DISABLED;
    }
    if (!(m_flags & keeps_focus))
        m_state &= ~ODS_FOCUS;
    m_source = QImage();
}

// Paints the frame and also sets m_content and m_press_offset, which DrawContent needs. On a 27 by
// 27 button the raised content is 20 by 20 at (3, 3); pressed it is 21 by 21 at (4, 4), with the
// picture one pixel further in.
void OWNERDRAW_BUTTON::DrawFrame(QPainter& p)
{
    // R and B are one past the last pixel, unlike QRect::right() and bottom(), so widths below are
    // plain differences.
    const int L = m_item.left(), T = m_item.top(), R = m_item.left() + m_item.width(),
              B = m_item.top() + m_item.height();
    // Empty or reversed spans are skipped, which lets the fixed offsets below work on very small
    // buttons.
    auto fill = [&p](int l, int t, int r, int b, const QBrush& brush) {
        if (r > l && b > t)
            p.fillRect(QRect(l, t, r - l, b - t), brush);
    };
    if (m_flags & no_frame) {
        m_content = m_item;
        m_press_offset = QPoint(0, 0);
        return;
    }
    // Focus can count here only with keeps_focus, since PrepareDraw strips the bit otherwise.
    const bool framed = (m_state & ODS_FOCUS) || ((m_state & ODS_CHECKED) && (m_flags & checked_border));
    const QBrush& border = framed ? brush_window_frame() : brush_button_face();
    fill(L, T, R, T + 2, border);
    fill(L, B - 2, R, B, border);
    fill(L, T + 2, L + 2, B - 2, border);
    fill(R - 2, T + 2, R, B - 2, border);
    if (!framed) {
        // Unframed, a one-pixel outline runs inside the two-pixel border. Its lines start 2 pixels
        // in from the ends, so the corners stay face-coloured and look rounded.
        fill(L + 2, T + 1, R - 2, T + 2, brush_window_frame());
        fill(L + 2, B - 2, R - 2, B - 1, brush_window_frame());
        fill(L + 1, T + 2, L + 2, B - 2, brush_window_frame());
        fill(R - 2, T + 2, R - 1, B - 2, brush_window_frame());
    }
    // With no_pressed_look a held button falls through to the raised or checked look below.
    if ((m_state & ODS_SELECTED) && !(m_flags & no_pressed_look)) {
        fill(L + 2, T + 2, R - 2, T + 4, brush_button_shadow());
        fill(L + 2, T + 4, L + 4, B - 2, brush_button_shadow());
        m_content = QRect(L + 4, T + 4, R - 2 - (L + 4), B - 2 - (T + 4));
        m_press_offset = QPoint(1, 1);
    } else if (!(m_state & ODS_CHECKED)) {
        fill(L + 2, B - 4, R - 2, B - 2, brush_button_shadow());
        fill(R - 4, T + 2, R - 2, B - 4, brush_button_shadow());
        fill(L + 2, T + 2, R - 3, T + 3, brush_button_highlight());
        fill(L + 2, T + 3, L + 3, B - 3, brush_button_highlight());
        m_content = QRect(L + 3, T + 3, R - 4 - (L + 3), B - 4 - (T + 3));
        m_press_offset = QPoint(0, 0);
    } else {
        fill(L + 2, T + 2, R - 2, T + 3, brush_button_shadow());
        fill(L + 2, T + 3, L + 3, B - 2, brush_button_shadow());
        m_content = QRect(L + 3, T + 3, R - 2 - (L + 3), B - 2 - (T + 3));
        m_press_offset = QPoint(1, 1);
    }
}

// Needs a painter that is open on a QImage: the device is cast to one and its pixels are written
// directly. The painter is ended around those writes and begun again, which resets its pen, brush
// and other settings.
void OWNERDRAW_BUTTON::DrawContent(QPainter& p)
{
    const QRect image(m_content.topLeft() + m_press_offset, m_inner);
    QImage* target = static_cast<QImage*>(p.device());
    // Points outside the picture count as background, so without a picture the dither covers the
    // whole content area.
    auto source_grey = [this](int x, int y) {
        return x < 0 || y < 0 || x >= m_source.width() || y >= m_source.height() ||
               (m_source.pixel(x, y) | 0xFF000000) == button_light_grey;
    };
    if (!(m_state & ODS_DISABLED)) {
        if (!m_source.isNull())
            p.drawImage(image.topLeft(), m_source, QRect(QPoint(0, 0), m_inner));
    } else {
        p.fillRect(m_content, QColor(192, 192, 192));
        if (!m_source.isNull()) {
            p.end();
            // Embossed: white one step down and right, dark grey over it, wherever the
            // picture is not background.
            for (const auto& [offset, colour] : {std::pair{QPoint(1, 1), QRgb(0xFFFFFFFF)},
                                                 std::pair{QPoint(0, 0), QRgb(0xFF808080)}})
                for (int y = 0; y < m_inner.height(); ++y)
                    for (int x = 0; x < m_inner.width(); ++x) {
                        const QPoint at = image.topLeft() + offset + QPoint(x, y);
                        if (!source_grey(x, y) && target->rect().contains(at))
                            target->setPixel(at, colour);
                    }
            p.begin(target);
        }
    }
    // Lays the dither over the background of the content area, leaving the picture's own pixels
    // alone. Skipped when the button has a separate checked bitmap.
    if ((m_state & ODS_CHECKED) && !(m_flags & own_checked_bitmap)) {
        p.end();
        const QImage& pattern = checked_pattern();
        const bool disabled = m_state & ODS_DISABLED;
        for (int y = m_content.top(); y <= m_content.bottom(); ++y)
            for (int x = m_content.left(); x <= m_content.right(); ++x) {
                const int sx = x - image.left(), sy = y - image.top();
                const bool in_image = sx >= 0 && sy >= 0 && sx < m_inner.width() && sy < m_inner.height();
                bool covered = in_image && !source_grey(sx, sy);
                // The embossed look also put white one pixel down and right of each picture pixel,
                // so a point is covered too if its upper left neighbour belongs to the picture.
                if (disabled && sx - 1 >= 0 && sy - 1 >= 0 && sx - 1 < m_inner.width() && sy - 1 < m_inner.height())
                    covered = covered || !source_grey(sx - 1, sy - 1);
                // The pattern is indexed from the button's corner, not the content's, so it does
                // not shift when the content rectangle does.
                if (!covered && target->rect().contains(x, y))
                    target->setPixel(x, y, pattern.pixel(x % pattern.width(), y % pattern.height()));
            }
        p.begin(target);
    }
}

QImage OWNERDRAW_BUTTON::Render(int item_state)
{
    ++m_draw_count;
    // At least 1 by 1, because a painter cannot open on the null image that an empty size would
    // give.
    QImage offscreen(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    offscreen.fill(system_colour(COLOR_BTNFACE));
    PrepareDraw(item_state);
    QPainter painter(&offscreen);
    DrawFrame(painter);
    DrawContent(painter);
    painter.end();
    FinishDraw();
    m_source = QImage();
    return offscreen;
}

void OWNERDRAW_BUTTON::paintEvent(QPaintEvent*)
{
    // One copy to the window: the button never flickers while it is drawn.
    const QImage picture = Render(ItemState());
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}

bool OWNERDRAW_BUTTON::event(QEvent* event)
{
    if (event->type() == PRIVATE_MESSAGE::EventType()) {
        auto* message = static_cast<PRIVATE_MESSAGE*>(event);
        // The answer travels as an integer inside the message, and the pointer in it is not
        // counted for the asker. GetColorAt is virtual, so colour buttons answer with their own
        // colour.
        if (message->number == WM_QUERY_COLOR_AT) {
            const QPoint at = colour_query_point(message->first, message->second);
            message->result = reinterpret_cast<intptr_t>(GetColorAt(at.x(), at.y()));
            message->handled = true;
            return true;
        }
    }
    return QPushButton::event(event);
}

void OWNERDRAW_BUTTON::ReturnFocus()
{
    if (m_flags & keeps_focus)
        return;
    if (g_hooks.return_focus)
        g_hooks.return_focus();
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->ActivateDocument(-3, 0);
}

void OWNERDRAW_BUTTON::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Without a command the right button does nothing, not even capture.
        if (m_right_command == 0)
            return;
        m_right_down = true;
        // The grab brings the release here even if the pointer has left the button, so
        // m_right_down and the prompt are reset.
        grabMouse();
        show_prompt(m_right_command);
        return;
    }
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        show_prompt(m_id);
}

void OWNERDRAW_BUTTON::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (!m_right_down)
            return;
        m_right_down = false;
        releaseMouse();
        show_idle_prompt();
        // Letting go outside the button cancels the command, but the prompt and the focus are
        // still restored.
        if (rect().contains(event->position().toPoint()))
            send_command(m_right_command);
        ReturnFocus();
        return;
    }
    show_idle_prompt();
    // Becomes null if the button is destroyed while the base class emits its click signal; without
    // it ReturnFocus would read a dead object.
    QPointer<OWNERDRAW_BUTTON> alive(this);
    QPushButton::mouseReleaseEvent(event);
    // The click may have closed the form that held the button.
    if (alive && event->button() == Qt::LeftButton)
        ReturnFocus();
}

void OWNERDRAW_BUTTON::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's default handling passes a double click on to mousePressEvent, so the second press shows
    // the prompt again and the command follows it.
    QPushButton::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_double_command != 0) {
        send_command(m_double_command);
        ReturnFocus();
    }
}

// ---- BITMAP_BUTTON ----

bool BITMAP_BUTTON::SubclassWithBitmapName(int id, QWidget* parent, int flags, const QString& name)
{
    if (!OWNERDRAW_BUTTON::SubclassItem(id, parent, flags))
        return false;
    // No bitmap name went to SubclassItem, so the size is set in this call.
    return LoadBitmapNamed(name);
}

bool BITMAP_BUTTON::SubclassWithTextBitmap(int id, QWidget* parent, int flags)
{
    if (!OWNERDRAW_BUTTON::SubclassItem(id, parent, flags))
        return false;
    return LoadBitmapNamed(text());
}

bool BITMAP_BUTTON::SubclassWithBitmapIds(int id, QWidget* parent, int flags, int normal, int checked)
{
    if (!OWNERDRAW_BUTTON::SubclassItem(id, parent, flags))
        return false;
    return LoadBitmapIds(normal, checked);
}

// The name is stored only on success. After a failure the normal picture is empty and the size
// unchanged.
bool BITMAP_BUTTON::LoadBitmapNamed(const QString& name)
{
    m_normal_bitmap = QImage();
    const QImage bitmap = button_bitmap(name);
    if (bitmap.isNull())
        return false;
    m_normal_bitmap = bitmap;
    m_name = name;
    ResizeToBitmap(bitmap);
    // A normal bitmap "BOLD" would look for "BOLD_CHK". A missing one is no failure: the checked
    // state is then shown by the dither.
    m_checked_bitmap = button_bitmap(name + QStringLiteral("_CHK"));
    if (!m_checked_bitmap.isNull())
        m_flags |= own_checked_bitmap;
    return true;
}

bool BITMAP_BUTTON::LoadBitmapIds(int normal, int checked)
{
    m_normal_bitmap = QImage();
    m_checked_bitmap = QImage();
    m_normal_id = normal;
    m_checked_id = checked;
    // Number 0 means no picture: the call succeeds, both images are empty and the size stays.
    if (normal == 0)
        return true;
    m_normal_bitmap = button_bitmap(normal);
    if (m_normal_bitmap.isNull())
        return false;
    ResizeToBitmap(m_normal_bitmap);
    if (checked != 0) {
        m_checked_bitmap = button_bitmap(checked);
        if (!m_checked_bitmap.isNull())
            m_flags |= own_checked_bitmap;
    }
    return true;
}

bool BITMAP_BUTTON::SetBitmapIds(int normal, int checked)
{
    const bool loaded = LoadBitmapIds(normal, checked);
    // Repaints after a failure too, since the old pictures are already gone by then.
    update();
    return loaded;
}

void BITMAP_BUTTON::PrepareDraw(int item_state)
{
    // Must run first: it works out the checked bit tested below and would clear a source chosen
    // earlier.
    OWNERDRAW_BUTTON::PrepareDraw(item_state);
    m_source = (m_state & ODS_CHECKED) && !m_checked_bitmap.isNull() ? m_checked_bitmap : m_normal_bitmap;
}

// ---- COLOR_BUTTON ----

COLOR_BUTTON::COLOR_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
    m_colour = new KCOLOR(RGBA::White);
}

COLOR_BUTTON::~COLOR_BUTTON() = default;

void COLOR_BUTTON::SetColor(const KCOLOR* colour)
{
    // The pointer test covers two nulls as well as the button's own colour handed back to it.
    if (colour == m_colour.get() || (colour && m_colour && colour->IsEquivalent(m_colour.get())))
        return;
    m_colour = static_cast<KCOLOR*>(KOBJ::CloneOrNull(colour));
    update();
}

KCOLOR* COLOR_BUTTON::GetColor() const
{
    return m_colour.get();
}

uint32_t COLOR_BUTTON::GetColorRef() const
{
    // No colour reads as 0, the same value as black.
    return m_colour ? m_colour->Pixel().ToColorRef() : 0;
}

void COLOR_BUTTON::SetColorRef(uint32_t colorref)
{
    KPTR<KCOLOR> colour = new KCOLOR(RGBA::FromColorRef(colorref));
    // Goes through SetColor, so an equivalent colour causes no repaint.
    SetColor(colour.get());
}

KCOLOR* COLOR_BUTTON::GetColorAt(int, int)
{
    return m_colour.get();
}

// Replaces the base step entirely, so a swatch has neither the embossed nor the dithered look;
// only the frame shows its state.
void COLOR_BUTTON::DrawContent(QPainter& p)
{
    p.fillRect(m_content, brush_button_face());
    if (!m_colour)
        return;
    // The colour bytes as stored: transparency is not shown.
    const RGBA pixel = m_colour->Pixel();
    // The inset leaves a one-pixel rim of button face: a 20 by 20 content area shows an 18 by 18
    // swatch.
    p.fillRect(m_content.adjusted(1, 1, -1, -1), QColor(pixel.red, pixel.green, pixel.blue));
}

void WINDOW_COLOR_BUTTON::SetCheck(int)
{
    // The argument is ignored and the state held at 0, so a parent that checks its buttons cannot
    // sink a swatch.
    m_check = 0;
    update();
}

void WINDOW_COLOR_BUTTON::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler is not called, so the pressed look is cleared by hand and Qt emits no
    // click; the parent hears through notify_parent instead.
    setDown(false);
    if (rect().contains(event->position().toPoint()))
        notify_parent(this, 0);
    else
        show_idle_prompt();
    update();
}

// ---- SPINBUT ----

namespace
{
int& spin_instances()
{
    static int count = 0;
    return count;
}

class QT_REPEAT_TIMER : public REPEAT_TIMER {
public:
    // fire is tested at each expiry, so it may be assigned after construction, as SetTimer does.
    // The connection ends with m_timer, so the captured pointer cannot outlive the object.
    QT_REPEAT_TIMER() { QObject::connect(&m_timer, &QTimer::timeout, [this] { if (fire) fire(); }); }
    void Start(int interval_ms) override { m_timer.start(interval_ms); }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

SPINBUT::SPINBUT(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
    ++spin_instances();
    SetFlags(no_frame);
    SetTimer(std::make_unique<QT_REPEAT_TIMER>());
    resize(15, 20);
}

SPINBUT::~SPINBUT()
{
    --spin_instances();
}

int SPINBUT::InstanceCount()
{
    return spin_instances();
}

// The timer must not be null. The button owns it, and a timer it replaces is destroyed; the new
// one does not run until Start is called.
void SPINBUT::SetTimer(std::unique_ptr<REPEAT_TIMER> timer)
{
    m_timer = std::move(timer);
    m_timer->fire = [this] { PostStep(); };
}

bool SPINBUT::SubclassItem(int id, QWidget* parent, QWidget* buddy)
{
    const bool taken = OWNERDRAW_BUTTON::SubclassItem(id, parent, no_frame);
    // The buddy and the size are set even when the item was not found; the result reports only the
    // takeover.
    m_buddy = buddy;
    resize(15, 20);
    return taken;
}

void SPINBUT::SetRepeat(int interval_ms)
{
    m_repeat = interval_ms;
    m_timer->Start(interval_ms);
}

// Only the height counts, so dragging sideways keeps the zone. At height 20, y = -1 gives 3, 0 to
// 9 give 1, 10 to 19 give 2, and 20 gives 4.
int SPINBUT::HitZone(QPoint at) const
{
    if (at.y() < 0)
        return 3;
    if (at.y() >= height())
        return 4;
    return at.y() < height() / 2 ? 1 : 2;
}

void SPINBUT::PrepareDraw(int item_state)
{
    OWNERDRAW_BUTTON::PrepareDraw(item_state);
    static const int numbers[5] = {148, 149, 150, 224, 225};
    m_source = button_bitmap(numbers[std::clamp(m_zone, 0, 4)]);
    // The picture has a fixed size, so the margin-based size from the base class is replaced by
    // the bitmap's own.
    m_inner = m_source.size();
}

void SPINBUT::PostStep()
{
    // The buddy pointer turns null when the edit is destroyed, and zone 0 means nothing is held; a
    // timer tick in either case does nothing.
    if (!m_buddy || m_zone == 0)
        return;
    const bool up = m_zone == 1 || m_zone == 3;
    post_private_message(m_buddy, up ? WM_SPIN_STEP_UP : WM_SPIN_STEP_DOWN, 0, 1);
}

// Does not call the base class, so Qt neither marks the button as down nor emits a click; the zone
// alone carries the pressed state. Double clicks come here as well, so each fast press steps.
void SPINBUT::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_captured = true;
    m_zone = HitZone(event->position().toPoint());
    repaint();
    if (m_buddy) {
        // The first step goes out at once and the timer adds one every 250 ms while the button is
        // held.
        PostStep();
        m_timer->Start(250);
    }
}

void SPINBUT::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_captured)
        return;
    const int zone = HitZone(event->position().toPoint());
    // Moves within a zone must not restart the timer, or steady motion would keep putting off the
    // next step.
    if (zone == m_zone)
        return;
    m_zone = zone;
    // Dragged above or below the button, the steps come every 10 ms.
    m_timer->Start(zone == 3 || zone == 4 ? 10 : 250);
    repaint();
}

void SPINBUT::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stopped first, so the timer cannot post a step after WM_SPIN_DONE.
    m_timer->Stop();
    m_captured = false;
    if (m_buddy)
        post_private_message(m_buddy, WM_SPIN_DONE, 0, 0);
    m_zone = 0;
    repaint();
}

// ---- ARROW_BUTTON ----

void draw_arrow_triangle(QPainter& painter, int x, int y, int w, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 0));
    painter.setBrush(colour);
    // With an odd w the tip is centred: x = 0, y = 0, w = 9 gives (0, 0), (8, 0) and (4, 4).
    const QPoint points[3] = {QPoint(x, y), QPoint(x + w - 1, y), QPoint(x + w / 2, y + w / 2)};
    painter.drawPolygon(points, 3);
    painter.restore();
}

QImage ARROW_BUTTON::Render(int state) const
{
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter p(&image);
    QRect r(QPoint(0, 0), size());
    p.fillRect(r, system_colour(COLOR_BTNFACE));
    if (state & ODS_FOCUS) {
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(system_colour(COLOR_BTNFACE));
        // An outline drawn with a pen reaches one pixel beyond the rectangle's width and height,
        // hence the -1. The edge below then moves inside this focus line.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (state & ODS_SELECTED) {
        p.setPen(QPen(system_colour(COLOR_BTNSHADOW), 0));
        p.setBrush(system_colour(COLOR_BTNFACE));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    } else {
        // A raised edge: light outside top-left, darkest outside bottom-right, then the
        // highlight and the shadow inside them.
        auto edge = [&p](QRect e, const QColor& top_left, const QColor& bottom_right) {
            p.setPen(QPen(top_left, 0));
            p.drawLine(e.topLeft(), e.topRight());
            p.drawLine(e.topLeft(), e.bottomLeft());
            p.setPen(QPen(bottom_right, 0));
            p.drawLine(e.bottomLeft(), e.bottomRight());
            p.drawLine(e.topRight(), e.bottomRight());
        };
        // In each ring the lower right lines are drawn last and take the two corners they share
        // with the upper left ones.
        edge(r, system_colour(COLOR_BTNHIGHLIGHT), system_colour(COLOR_3DDKSHADOW));
        edge(r.adjusted(1, 1, -1, -1), system_colour(COLOR_BTNFACE), system_colour(COLOR_BTNSHADOW));
    }
    // Leaves about 3 pixels on each side and makes the width odd so the tip is centred. A 20 by 20
    // button gives w = 13, x = 3, y = 7, so the tip is at (9, 13).
    int w = width() - 6;
    if (w % 2 == 0)
        --w;
    int x = (width() - w) / 2;
    int y = (height() - w / 2) / 2;
    QColor colour = system_colour(COLOR_3DDKSHADOW);
    // Disabled takes precedence over pressed, so a greyed arrow does not shift.
    if (state & ODS_DISABLED) {
        colour = system_colour(COLOR_BTNSHADOW);
    } else if (state & ODS_SELECTED) {
        ++x;
        ++y;
    }
    // Buttons 6 pixels wide or narrower have no room for an arrow and show only their edge.
    if (w > 0)
        draw_arrow_triangle(p, x, y, w, colour);
    return image;
}

void ARROW_BUTTON::paintEvent(QPaintEvent*)
{
    int state = 0;
    if (isDown())
        state |= ODS_SELECTED;
    if (hasFocus())
        state |= ODS_FOCUS;
    if (!isEnabled())
        state |= ODS_DISABLED;
    const QImage picture = Render(state);
    QPainter painter(this);
    painter.drawImage(0, 0, picture);
}
