// What the rest of the program calls of the clocks window (clocks_view.h holds the window).
#pragma once

// Installs the clocks: the view class of the clocks window and the clock texts of title
// layers (the `clock` command's routine registers itself). Once per process; the start-up
// calls it.
void install_clocks();
// Takes back what install_clocks put in (tests).
void uninstall_clocks();
// The View Clocks button of a clock layer: shows the clocks window and selects the clock
// of the number (none for 0).
void view_clocks(int number);
