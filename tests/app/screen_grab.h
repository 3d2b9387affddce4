// The screen of a virtual X display read by the tests as a screen grabber reads it. In a
// source of its own: xcb's C headers bring macros no other test source should see.
#pragma once

#include <QString>

// The root window of the display's screen as the X server holds it, read as a client of the
// display the way a screen grabber reads it, into a PNG file; false unless the server gives
// 32-bit pixels of a 24-bit TrueColor screen, least significant byte first (Xvfb's), and
// the file was written.
bool save_x_screen(const QString& display, const QString& path);
