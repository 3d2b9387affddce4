// Whether a window manager looks after the top-level windows. On X11 without one (a bare
// virtual display, a kiosk session) nobody maximises, decorates or places a window: what
// the program asks of the window manager it then does itself.
#pragma once

// True unless the program runs on X11 and no window manager has announced itself there
// (neither the EWMH check window nor the ICCCM selection of the screen). Other platforms
// (Wayland, offscreen) place windows themselves: true.
bool window_manager_running();
