// The X side of time_to_air and key_cost, apart from Qt (the X headers define names Qt
// uses): keys sent through XTest and the screen read with XGetImage on the root window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class X_SCREEN {
public:
    enum KEY { key_f3, key_return, key_control, key_alt };

    X_SCREEN() = default;
    ~X_SCREEN();
    X_SCREEN(const X_SCREEN&) = delete;
    X_SCREEN& operator=(const X_SCREEN&) = delete;

    // False when the display cannot be reached or has no XTest.
    bool Open(const std::string& display);
    // The connection closed (before the display goes).
    void Close();
    // The keyboard goes to the window.
    void Focus(unsigned long window);
    // The pixels of the screen's area, row after row; empty when it could not be read.
    std::string Read(int x, int y, int width, int height);
    // The key pressed with the modifiers held, then all released; the steady clock's time of
    // the press, in nanoseconds.
    int64_t Press(const std::vector<KEY>& modifiers, KEY key);
    // The key of a lower-case letter, a digit or a space pressed and released, as typed.
    void Type(char character);

private:
    void* m_display = nullptr;   // Display*
};
