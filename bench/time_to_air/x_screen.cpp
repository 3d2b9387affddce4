/*
 * Drives an X server as a user would and reads back what it shows. Open makes the one connection,
 * kept in m_display, that the other calls use until Close, so it must succeed before them. Keys go
 * through XTest to whichever window has the focus, so Focus comes before Press and Type.
 */
#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>

namespace
{
Display* display_of(void* display)
{
    return static_cast<Display*>(display);
}

// XTest takes key codes, which depend on the server's keyboard mapping, so the symbol is looked up
// at each call.
KeyCode code_of(Display* display, X_SCREEN::KEY key)
{
    switch (key) {
    case X_SCREEN::key_f3: return XKeysymToKeycode(display, XK_F3);
    case X_SCREEN::key_return: return XKeysymToKeycode(display, XK_Return);
    case X_SCREEN::key_control: return XKeysymToKeycode(display, XK_Control_L);
    case X_SCREEN::key_alt: return XKeysymToKeycode(display, XK_Alt_L);
    }
    return 0;
}
} // namespace

X_SCREEN::~X_SCREEN()
{
    Close();
}

void X_SCREEN::Close()
{
    if (m_display)
        XCloseDisplay(display_of(m_display));
    // A second Close, such as the destructor's after an explicit one, then does nothing.
    m_display = nullptr;
}

bool X_SCREEN::Open(const std::string& name)
{
    Display* display = XOpenDisplay(name.c_str());
    m_display = display;
    int event = 0, error = 0, major = 0, minor = 0;
    return display && XTestQueryExtension(display, &event, &error, &major, &minor);
}

void X_SCREEN::Focus(unsigned long window)
{
    Display* display = display_of(m_display);
    XSetInputFocus(display, Window(window), RevertToParent, CurrentTime);
    // Waits until the server has handled the focus change, so that keys sent next find it done.
    XSync(display, False);
}

std::string X_SCREEN::Read(int x, int y, int width, int height)
{
    Display* display = display_of(m_display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    // bytes_per_line counts any padding, so a row can be longer than its pixels. The copy comes
    // first because XDestroyImage frees the data too.
    std::string bytes(image->data, size_t(image->bytes_per_line) * size_t(image->height));
    XDestroyImage(image);
    return bytes;
}

int64_t X_SCREEN::Press(const std::vector<KEY>& modifiers, KEY key)
{
    Display* display = display_of(m_display);
    for (const KEY modifier : modifiers)
        XTestFakeKeyEvent(display, code_of(display, modifier), True, CurrentTime);
    // The modifiers are handled by the server before the clock is read, so their round trip is not
    // in the measured time.
    XSync(display, False);
    // The press leaves now: the time is taken before it is written to the server.
    const int64_t pressed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    XTestFakeKeyEvent(display, code_of(display, key), True, CurrentTime);
    // Sends the press at once instead of leaving it buffered with the releases.
    XFlush(display);
    XTestFakeKeyEvent(display, code_of(display, key), False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        XTestFakeKeyEvent(display, code_of(display, *it), False, CurrentTime);
    XFlush(display);
    return pressed;
}

void X_SCREEN::Type(char character)
{
    Display* display = display_of(m_display);
    const char name[2] = {character, 0};
    // A letter or digit is its own keysym name, but a space is not.
    const KeySym symbol = character == ' ' ? XK_space : XStringToKeysym(name);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}
