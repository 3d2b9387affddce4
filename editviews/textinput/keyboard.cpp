#include "editviews/textinput/keyboard.h"

#include "klang/preference.h"
#include "editviews/textinput/keyboard_device.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <iterator>

namespace
{
// What the helpers report: the modifiers and keys as of the input last seen by the
// keyboard object (main thread only). Without one they ask the toolkit.
struct KEY_STATE {
    bool watched = false;
    Qt::KeyboardModifiers modifiers;
    std::set<int> down;
};
KEY_STATE g_keys;

KEYBOARD* g_keyboard = nullptr;
constexpr int quit_drain_ms = 500;
KEYBOARD_TEXT_BAR* g_text_bar = nullptr;

KEYPAD_LINE_MAKER& keypad_line_maker()
{
    static KEYPAD_LINE_MAKER maker;
    return maker;
}

// The keys the toolkit names, by their virtual-key numbers.
struct KEY_ROW {
    int qt_key;
    int vk;
};
// clang-format off
constexpr KEY_ROW key_rows[] = {
    {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9}, {Qt::Key_Backtab, 9}, {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
    {Qt::Key_Shift, 16}, {Qt::Key_Control, 17}, {Qt::Key_Alt, 18}, {Qt::Key_AltGr, 18}, {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20}, {Qt::Key_Escape, 27}, {Qt::Key_Space, 32}, {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34}, {Qt::Key_End, 35}, {Qt::Key_Home, 36}, {Qt::Key_Left, 37}, {Qt::Key_Up, 38},
    {Qt::Key_Right, 39}, {Qt::Key_Down, 40}, {Qt::Key_Print, 44}, {Qt::Key_Insert, 45}, {Qt::Key_Delete, 46},
    {Qt::Key_NumLock, 144}, {Qt::Key_ScrollLock, 145},
    // Browser and media keys keep their usual numbers; the dedicated keyboard uses some.
    {Qt::Key_Back, 166}, {Qt::Key_Forward, 167}, {Qt::Key_Refresh, 168}, {Qt::Key_Stop, 169},
    {Qt::Key_Search, 170}, {Qt::Key_Favorites, 171}, {Qt::Key_HomePage, 172}, {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeDown, 174}, {Qt::Key_VolumeUp, 175}, {Qt::Key_MediaNext, 176}, {Qt::Key_MediaPrevious, 177},
    {Qt::Key_MediaStop, 178}, {Qt::Key_MediaTogglePlayPause, 179}, {Qt::Key_MediaPlay, 179},
    {Qt::Key_LaunchMail, 180}, {Qt::Key_LaunchMedia, 181}, {Qt::Key_Launch0, 182}, {Qt::Key_Launch1, 183},
};
// clang-format on

// The keypad's keys as numbers: digits 96-105, then * + separator - . /.
int keypad_key(int qt_key)
{
    if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9)
        return 96 + (qt_key - Qt::Key_0);
    switch (qt_key) {
    case Qt::Key_Asterisk: return 106;
    case Qt::Key_Plus: return 107;
    case Qt::Key_Minus: return 109;
    case Qt::Key_Period:
    case Qt::Key_Comma: return 110;
    case Qt::Key_Slash: return 111;
    case Qt::Key_Enter: return 13;
    default: return 0;
    }
}

bool no_modifier(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

bool function_keys_on()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences && preferences->kestrelpad_function_keys != 0;
}

bool something_plays()
{
    const IDLE_HOOKS& hooks = idle_hooks();
    return hooks.playing_document && hooks.playing_document() != nullptr;
}

// The dedicated accelerators: command, key slot and the modifiers of the entry.
struct ACCELERATOR_ROW {
    int command;
    int slot;
    Qt::KeyboardModifiers modifiers;
};
const ACCELERATOR_ROW accelerator_rows[] = {
    {33469, 29, Qt::NoModifier},
    {33543, 19, Qt::NoModifier},
    {33547, 19, Qt::ControlModifier},
    {33549, 19, Qt::ShiftModifier | Qt::ControlModifier},
    {33545, 19, Qt::AltModifier},
    {57604, 21, Qt::NoModifier},
    {57603, 21, Qt::AltModifier},
};

// The keys of fixed number (136-216) and their commands by modifiers. The toolkit names a
// few of them (Refresh, Stop, Volume Up, the media keys), but no shortcut holds those: the
// keyboard object runs them all, so each runs its command once whatever the toolkit calls it.
struct FIXED_KEY_ROW {
    int key;
    int plain, ctrl, shift_ctrl, alt;
};
// clang-format off
constexpr FIXED_KEY_ROW fixed_key_rows[] = {
    {136, 32799, 0, 0, 0}, {137, 32801, 0, 0, 0},
    // The graphics and typeface browsers.
    {138, 33378, 0, 0, 0}, {175, 33377, 0, 0, 0},
    // Presets 1 to 8 selected, and with Alt the style stored in them.
    {139, 33057, 0, 0, 33190}, {140, 33058, 0, 0, 33191}, {141, 33059, 0, 0, 33192}, {142, 33060, 0, 0, 33193},
    {143, 33061, 0, 0, 33194}, {152, 33062, 0, 0, 33195}, {153, 33063, 0, 0, 33196}, {154, 33064, 0, 0, 33197},
    {155, 1198, 0, 0, 0}, {156, 1197, 0, 0, 0}, {157, 32831, 0, 0, 0}, {158, 32830, 0, 0, 0},
    // The transform modes: move, scale, rotate and skew, kerning and leading.
    {159, 32923, 0, 0, 0}, {168, 32913, 0, 0, 0}, {204, 32906, 0, 0, 0}, {205, 32909, 0, 0, 0},
    {169, 33544, 33548, 33550, 33546},
    {171, 33241, 0, 0, 0}, {173, 57670, 0, 0, 0},
    // The shader editor's commands (the key of slot 29 has the fifth).
    {176, 33465, 0, 0, 0}, {177, 33466, 0, 0, 0}, {178, 33467, 0, 0, 0}, {179, 33468, 0, 0, 0},
    {181, 33470, 0, 0, 0}, {182, 33471, 0, 0, 0}, {183, 33472, 0, 0, 0},
    {200, 32812, 0, 0, 0}, {201, 33425, 0, 0, 0}, {206, 32816, 0, 0, 32829},
    {207, 32810, 0, 0, 0}, {208, 33283, 0, 0, 0}, {209, 33282, 0, 0, 0}, {210, 32814, 0, 0, 0},
    {211, 32815, 33428, 0, 0},
    {215, 33542, 33553, 33555, 33273}, {216, 33541, 33554, 33556, 33272},
};
// clang-format on

// The command of a fixed key with these modifiers; 0 for none.
int fixed_key_command(int key, Qt::KeyboardModifiers modifiers)
{
    for (const FIXED_KEY_ROW& row : fixed_key_rows) {
        if (row.key != key)
            continue;
        if (modifiers == Qt::NoModifier)
            return row.plain;
        if (modifiers == Qt::ControlModifier)
            return row.ctrl;
        if (modifiers == (Qt::ShiftModifier | Qt::ControlModifier))
            return row.shift_ctrl;
        if (modifiers == Qt::AltModifier)
            return row.alt;
        return 0;
    }
    return 0;
}

// What a function key does while the preference maps them onto the text bar.
struct FUNCTION_KEY_DECISION {
    bool consumed = false;
    bool toggle_typeface_list = false;
    bool focus_size_field = false;
    int post_command = 0;
};

FUNCTION_KEY_DECISION decide_function_key(int key, Qt::KeyboardModifiers modifiers, KEYBOARD_TEXT_BAR* bar)
{
    FUNCTION_KEY_DECISION decision;
    const int n = key - vk_f1 + 1;
    if (n < 1 || n > 12)
        return decision;
    const bool plain = no_modifier(modifiers);
    decision.consumed = true;
    // F3 to F8: the plain and Ctrl commands; Alt is tested first, then Shift, so that
    // Ctrl+Shift counts as Shift.
    struct COLOUR_KEY {
        int plain, ctrl;
    };
    static constexpr COLOUR_KEY colour_keys[] = {{537, 541}, {530, 538}, {535, 539}, {536, 540}, {542, 543}, {544, 545}};
    if (n >= 3 && n <= 8) {
        if (modifiers & Qt::AltModifier)
            decision.consumed = n != 4;   // Alt+F4 still closes the window
        else if (!(modifiers & Qt::ShiftModifier))
            decision.post_command = (modifiers & Qt::ControlModifier) ? colour_keys[n - 3].ctrl : colour_keys[n - 3].plain;
        return decision;
    }
    switch (n) {
    case 1:
        // Without the typeface list F1 is left to the rest of the program.
        if (plain) {
            decision.consumed = bar && bar->HasTypefaceList();
            decision.toggle_typeface_list = decision.consumed;
        }
        break;
    case 2: decision.focus_size_field = plain; break;
    case 9: decision.post_command = plain ? 766 : 0; break;
    case 10: decision.post_command = plain ? 768 : 0; break;
    case 11:
        // F11 with a modifier reaches the accelerators (Ctrl+F11 among them).
        decision.consumed = plain;
        decision.post_command = plain ? 769 : 0;
        break;
    case 12: decision.post_command = plain ? 33072 : 0; break;
    default: break;
    }
    return decision;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Virtual keys and the helpers

int virtual_key_of(const QKeyEvent& event)
{
    const int key = event.key();
    if (event.modifiers() & Qt::KeypadModifier)
        if (const int pad = keypad_key(key))
            return pad;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 65 + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return 48 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return vk_f1 + (key - Qt::Key_F1);
    for (const KEY_ROW& row : key_rows)
        if (row.qt_key == key)
            return row.vk;
    if (key > qt_key_dedicated_base && key <= qt_key_dedicated_base + 255)
        return key - qt_key_dedicated_base;
    // The device's key map: vendor keysyms the toolkit passes through unnamed.
    const uint32_t native = event.nativeVirtualKey();
    if ((key == 0 || key == Qt::Key_unknown) && native > keysym_dedicated_base &&
        native <= keysym_dedicated_base + 255)
        return int(native - keysym_dedicated_base);
    return 0;
}

int qt_key_of_virtual_key(int key)
{
    if (key >= 65 && key <= 90)
        return Qt::Key_A + (key - 65);
    if (key >= 48 && key <= 57)
        return Qt::Key_0 + (key - 48);
    if (key >= vk_f1 && key <= vk_f1 + 23)
        return Qt::Key_F1 + (key - vk_f1);
    for (const KEY_ROW& row : key_rows)
        if (row.vk == key)
            return row.qt_key;
    if (key > 0 && key <= 255)
        return qt_key_dedicated_base + key;
    return 0;
}

bool virtual_key_down(int key)
{
    if (key == vk_shift)
        return shift_key_down();
    if (key == vk_control)
        return ctrl_key_down();
    if (key == vk_menu)
        return alt_key_down();
    return g_keys.down.count(key) != 0;
}

namespace
{
Qt::KeyboardModifiers current_modifiers()
{
    return g_keys.watched ? g_keys.modifiers : QGuiApplication::keyboardModifiers();
}
} // namespace

bool shift_key_down()
{
    return current_modifiers() & Qt::ShiftModifier;
}

bool ctrl_key_down()
{
    return current_modifiers() & Qt::ControlModifier;
}

bool alt_key_down()
{
    return current_modifiers() & Qt::AltModifier;
}

bool f21_key_down()
{
    return g_keys.down.count(vk_f21) != 0;
}

bool key212_down()
{
    return g_keys.down.count(212) != 0;
}

bool key213_down()
{
    return g_keys.down.count(213) != 0;
}

bool key214_down()
{
    return g_keys.down.count(214) != 0;
}

void reset_key_state()
{
    g_keys = KEY_STATE();
}

// ---------------------------------------------------------------------------------------
// Accelerators

int accelerator_key_for_command(int command, int os_major)
{
    for (const ACCELERATOR_ROW& row : accelerator_rows)
        if (row.command == command)
            return dedicated_key_code(row.slot, os_major);
    return 0xFFFF;
}

QString dedicated_accelerator_text(int command)
{
    for (const ACCELERATOR_ROW& row : accelerator_rows) {
        if (row.command != command)
            continue;
        const int qt_key = qt_key_of_virtual_key(dedicated_key_code(row.slot));
        if (qt_key == 0 || qt_key > qt_key_dedicated_base)
            return QString();
        return QKeySequence(QKeyCombination(row.modifiers, Qt::Key(qt_key))).toString(QKeySequence::PortableText);
    }
    return QString();
}

KEYBOARD_TEXT_BAR* set_keyboard_text_bar(KEYBOARD_TEXT_BAR* bar)
{
    KEYBOARD_TEXT_BAR* previous = g_text_bar;
    g_text_bar = bar;
    return previous;
}

KEYBOARD_TEXT_BAR* keyboard_text_bar()
{
    return g_text_bar;
}

KEYPAD_LINE_MAKER set_keypad_line_maker(KEYPAD_LINE_MAKER maker)
{
    KEYPAD_LINE_MAKER previous = std::move(keypad_line_maker());
    keypad_line_maker() = std::move(maker);
    return previous;
}

// ---------------------------------------------------------------------------------------
// KEYBOARD

KEYBOARD::KEYBOARD(bool watch_keys)
{
    m_startup_layout = get_current_layout_name();
    if (std::unique_ptr<KEYBOARD_DEVICE> device = open_keyboard_device()) {
        m_device = std::move(device);
        m_queue = std::make_unique<KEYBOARD_QUEUE>(m_device);
    }
    Post(keyboard_all_lamps_off, 0);
    if (watch_keys && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_watching = true;
        g_keys = KEY_STATE();
        g_keys.watched = true;
    }
}

KEYBOARD::~KEYBOARD()
{
    if (m_watching && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (m_watching)
        reset_key_state();
    if (g_keyboard == this)
        g_keyboard = nullptr;
    Post(keyboard_all_lamps_off, 0);
    DisableKeypadLine();
    // The queue drops what it still holds when it stops: the lamps would stay lit after
    // the program ended. The last requests are given a moment to go out.
    if (m_queue)
        m_queue->Drain(quit_drain_ms);
    m_queue.reset();
    m_device.reset();
    activate_keyboard_layout(m_startup_layout);
}

KEYBOARD* get_keyboard()
{
    return g_keyboard;
}

std::unique_ptr<KEYBOARD> create_keyboard()
{
    auto keyboard = std::make_unique<KEYBOARD>(true);
    g_keyboard = keyboard.get();
    return keyboard;
}

bool KEYBOARD::Post(uint32_t code, uint32_t value)
{
    // A full ring loses the request; nobody waits on a lamp.
    return m_queue && m_queue->Post(code, value);
}

void KEYBOARD::SetKeyLight(int key, bool on)
{
    const uint16_t lamp = lamp_of_key(key);
    if (m_lights_off || lamp == no_lamp)
        return;
    Post(keyboard_set_lamp, uint32_t(lamp | (on ? 0x40 : 0)) << 16);
}

void KEYBOARD::FlashKeyLight(int key)
{
    const uint16_t lamp = lamp_of_key(key);
    if (m_lights_off || lamp == no_lamp)
        return;
    Post(keyboard_flash_lamp, uint32_t(lamp | 0x40) << 16);
}

void KEYBOARD::ResetLights()
{
    if (!m_lights_off)
        Post(keyboard_all_lamps_off, 0);
}

void KEYBOARD::ClearDisplay()
{
    SendDisplayByte(display_clear, true);
}

void KEYBOARD::SendDisplayByte(uint8_t byte, bool command)
{
    if (m_lights_off)
        return;
    const KEYBOARD_REQUEST_ENTRY request = display_byte_request(byte, command);
    Post(request.code, request.value);
}

void KEYBOARD::WriteDisplayText(const QString& text, int position)
{
    if (m_lights_off || !m_queue)
        return;
    for (const KEYBOARD_REQUEST_ENTRY& request : display_text_requests(text, position))
        Post(request.code, request.value);
}

void KEYBOARD::EnableKeypadLine()
{
    DisableKeypadLine();
    ClearDisplay();
    if (const KEYPAD_LINE_MAKER& maker = keypad_line_maker())
        m_keypad_line = maker(*this);
    if (m_keypad_line)
        set_keypad_line(m_keypad_line.get());
}

void KEYBOARD::DisableKeypadLine()
{
    if (!m_keypad_line)
        return;
    if (get_keypad_line() == m_keypad_line.get())
        set_keypad_line(nullptr);
    ClearDisplay();
    m_keypad_line.reset();
}

// ---------------------------------------------------------------------------------------
// Keys

void KEYBOARD::NoteKeyState(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        g_keys.modifiers = key->modifiers();
        if (key->isAutoRepeat())
            break;
        if (const int vk = virtual_key_of(*key)) {
            if (event->type() == QEvent::KeyPress)
                g_keys.down.insert(vk);
            else
                g_keys.down.erase(vk);
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        g_keys.modifiers = static_cast<QMouseEvent*>(event)->modifiers();
        break;
    case QEvent::ApplicationDeactivate:
        // Keys released while another program has the keyboard never reach us.
        g_keys.down.clear();
        break;
    default:
        break;
    }
}

bool KEYBOARD::FunctionKey(int key, const QKeyEvent& event)
{
    const FUNCTION_KEY_DECISION decision = decide_function_key(key, event.modifiers(), g_text_bar);
    if (!decision.consumed)
        return false;
    KEYBOARD_TEXT_BAR* bar = g_text_bar;
    if (bar) {
        if (decision.toggle_typeface_list)
            bar->ToggleTypefaceList();
        else if (decision.focus_size_field)
            bar->FocusSizeField();
        else if (decision.post_command)
            bar->PostCommand(decision.post_command);
    }
    return true;
}

bool KEYBOARD::DedicatedAccelerator(int key, const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    int command = fixed_key_command(key, modifiers);
    // A slot's key the toolkit names is the main frame's shortcut (its accelerator text).
    if (!command && qt_key_of_virtual_key(key) > qt_key_dedicated_base)
        for (const ACCELERATOR_ROW& row : accelerator_rows)
            if (dedicated_key_code(row.slot) == key && row.modifiers == modifiers)
                command = row.command;
    if (!command)
        return false;
    MAIN_FRAME* frame = get_main_frame();
    if (!frame)
        return false;
    // A command without a handler does nothing; the key is spent either way.
    frame->RunCommand(command);
    return true;
}

bool KEYBOARD::PreTranslateMessage(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    if (something_plays())
        return false;
    const auto& key_event = *static_cast<QKeyEvent*>(event);
    if (m_keypad_line && no_modifier(key_event.modifiers()) && m_keypad_line->FilterKey(key_event))
        return true;
    const int key = virtual_key_of(key_event);
    if (!function_keys_on() || key < vk_f1 || key > vk_f12)
        return false;
    return FunctionKey(key, key_event);
}

bool KEYBOARD::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove &&
        type != QEvent::ApplicationDeactivate)
        return false;
    // A key the focus widget ignores travels up to its parents, through this filter each
    // time (and a key from the window system passes the window first): only a key taken
    // here has effects, and a taken key travels no further, so seeing it again is harmless.
    NoteKeyState(event);
    if (type == QEvent::ShortcutOverride) {
        // Function keys the keyboard takes must not fire the frame's shortcuts first.
        const auto& key_event = *static_cast<QKeyEvent*>(event);
        const int key = virtual_key_of(key_event);
        if (function_keys_on() && !something_plays() &&
            decide_function_key(key, key_event.modifiers(), g_text_bar).consumed)
            event->accept();
        return false;
    }
    if (type != QEvent::KeyPress)
        return false;
    if (PreTranslateMessage(watched, event))
        return true;
    const auto& key_event = *static_cast<QKeyEvent*>(event);
    return DedicatedAccelerator(virtual_key_of(key_event), key_event);
}
