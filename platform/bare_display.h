// Focus and stacking on a display with no window manager (a bare X server, a kiosk). There
// nobody activates a window: the keyboard's shortcuts, which go to the active window, never
// fire, and a box closed leaves no window active. Nobody keeps a dialog above its owner
// either. What a window manager would do here the program does itself: a window shown or
// pressed is activated, a dialog shown is raised above its owner, a press on a window a
// modal box blocks leaves the keyboard with the box, and a dialog that goes hands the
// activation back to the window below it.
#pragma once

class QWidget;

// Looks after the program's top-level windows from now on; does nothing when a window
// manager runs or there are no widgets. The main window is activated at once.
void install_bare_display_focus(QWidget* main_window);
// Stops looking after them (the main window is going).
void remove_bare_display_focus();
// True while the program looks after its windows itself.
bool bare_display_focus_installed();
