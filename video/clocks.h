// What the rest of the program calls of the clocks window (clocks_view.h holds the window).
#pragma once

#include <QString>

// Installs the clocks: the view class of the clocks window and the clock texts of title
// layers (the `clock` command's routine registers itself). Once per process; the start-up
// calls it.
void install_clocks();
// Takes back what install_clocks put in (tests).
void uninstall_clocks();
// The text of title layers bound to the clock of the number (0 for the first): what the
// clocks window shows of it, the clocks document made hidden when there is none yet.
// False while the clocks are not installed or there is no such clock.
bool installed_clock_text(int number, QString* text);
// The View Clocks button of a clock layer: shows the clocks window and selects the clock
// of the number (none for 0).
void view_clocks(int number);
