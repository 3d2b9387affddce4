// KEYBOARD: the program's one keyboard object. It sees every key first (before any
// window): it keeps the modifier helpers' state, gives the keypad line its keys, maps
// the dedicated keyboard's function keys onto the text bar when the preference
// kestrelpad_function_keys is on, and runs the accelerators of dedicated keys that the
// window system cannot name. It owns the dedicated keyboard's device and request queue
// (keyboard_device.h) and offers the lamp and display operations, which do nothing
// without a device or with the lights preference off.
//
// Keys are named by their virtual-key numbers, as the dedicated keyboard's key map is
// written. On this system: the usual keys map from their toolkit names (F13-F24 are
// 124-135, the browser and media keys 166-183); the dedicated keys the toolkit has no
// name for arrive either as the private key values 0x01F00000 + number or, from the
// device's own key map, as vendor keysyms 0x11000000 + number.
#pragma once

#include "shell/read_into_window.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

class KEYBOARD_DEVICE;
class KEYBOARD_QUEUE;
class QEvent;
class QKeyEvent;

// ---- virtual keys ----
inline constexpr int vk_shift = 16;
inline constexpr int vk_control = 17;
inline constexpr int vk_menu = 18;
inline constexpr int vk_f1 = 112;
inline constexpr int vk_f12 = 123;
inline constexpr int vk_f21 = 132;
inline constexpr int qt_key_dedicated_base = 0x01F00000;
inline constexpr uint32_t keysym_dedicated_base = 0x11000000;
// The virtual-key number of a key event; 0 for a key without one.
int virtual_key_of(const QKeyEvent& event);
// The toolkit key of a virtual-key number (a private value for a dedicated key it has no
// name for); 0 for none.
int qt_key_of_virtual_key(int key);

// The modifier helpers: whether the key is down as of the input being handled.
bool shift_key_down();
bool ctrl_key_down();
bool alt_key_down();
bool f21_key_down();
bool key212_down();
bool key213_down();
bool key214_down();
// Any key by its virtual-key number (the keys the helpers above track).
bool virtual_key_down(int key);

// ---- accelerators of the dedicated keys ----
// The dedicated key of an accelerator command: 33469 slot 29; 33543, 33545, 33547, 33549
// slot 19; 57603 and 57604 slot 21; 0xFFFF (never matches) for any other command.
int accelerator_key_for_command(int command, int os_major = 5);
// The shortcut text of such an accelerator with its modifiers; empty when the toolkit has
// no name for the key (the keyboard object then runs the command itself).
QString dedicated_accelerator_text(int command);

// The text bar as the function keys reach it: its typeface list, its size field and its
// buttons by control id. The text bar installs it.
class KEYBOARD_TEXT_BAR {
public:
    virtual ~KEYBOARD_TEXT_BAR() = default;
    // False when the bar has no typeface list.
    virtual bool HasTypefaceList() = 0;
    // Focuses the list when it is closed, then opens or closes its drop-down.
    virtual void ToggleTypefaceList() = 0;
    // Focuses the size field with all its text selected.
    virtual void FocusSizeField() = 0;
    // The control's command, posted.
    virtual void PostCommand(int control_id) = 0;
};
// Not owned; returns the one installed before.
KEYBOARD_TEXT_BAR* set_keyboard_text_bar(KEYBOARD_TEXT_BAR* bar);
KEYBOARD_TEXT_BAR* keyboard_text_bar();

// The keypad line the keyboard owns while the preference enhanced_keypad is on: the entry
// line of the shell with the key filter that feeds it. Its maker is installed by the
// keypad line's window; without one the keyboard makes none.
class KEYPAD_ENTRY_LINE : public KEYPAD_LINE {
public:
    // Takes a numeric-keypad key press (no modifier down); true when it used it.
    virtual bool FilterKey(const QKeyEvent& event) = 0;
};
class KEYBOARD;
using KEYPAD_LINE_MAKER = std::function<std::unique_ptr<KEYPAD_ENTRY_LINE>(KEYBOARD& keyboard)>;
KEYPAD_LINE_MAKER set_keypad_line_maker(KEYPAD_LINE_MAKER maker);

class KEYBOARD : public QObject {
    Q_OBJECT

public:
    // Takes the start-up layout, opens the device (a queue when it opened) and switches
    // every lamp off. With watch_keys it sees every key of the application first.
    explicit KEYBOARD(bool watch_keys = true);
    // All lamps off, the keypad line freed, the queue stopped, the device closed, the
    // start-up layout active again.
    ~KEYBOARD() override;

    // The application's first look at an event; true when it is consumed.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);

    bool HasDevice() const { return m_device != nullptr; }
    bool LightsOff() const { return m_lights_off; }
    KEYBOARD_QUEUE* Queue() const { return m_queue.get(); }

    // Lamps by the virtual-key number of their key; a key without a lamp is ignored.
    void SetKeyLight(int key, bool on);
    void FlashKeyLight(int key);
    void ResetLights();
    // The 2 x 20 display.
    void ClearDisplay();
    void SendDisplayByte(uint8_t byte, bool command);
    void WriteDisplayText(const QString& text, int position);

    void EnableKeypadLine();
    void DisableKeypadLine();
    KEYPAD_ENTRY_LINE* KeypadLine() const { return m_keypad_line.get(); }
    void EnableLights() { m_lights_off = false; }
    void DisableLights() { m_lights_off = true; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Post(uint32_t code, uint32_t value);
    // Steps 5 and 6 of the key handling: the function keys on the text bar.
    bool FunctionKey(int key, const QKeyEvent& event);
    bool DedicatedAccelerator(int key, const QKeyEvent& event);
    void NoteKeyState(QEvent* event);

    QString m_startup_layout;
    std::shared_ptr<KEYBOARD_DEVICE> m_device;
    std::unique_ptr<KEYBOARD_QUEUE> m_queue;
    std::unique_ptr<KEYPAD_ENTRY_LINE> m_keypad_line;
    bool m_lights_off = false;
    bool m_watching = false;
};

// The program's keyboard object; null before start-up made it.
KEYBOARD* get_keyboard();
// Makes the keyboard object and installs it (start-up); the caller owns it.
std::unique_ptr<KEYBOARD> create_keyboard();
// Forgets the key state the helpers report (a keyboard object that goes, tests).
void reset_key_state();
