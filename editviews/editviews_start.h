// The editing views' part of the program's start: the links by which the title model,
// fonts, undo and preferences reach the current style and the keyboard. Installed with
// the command language and removed with it, in reverse order.
#pragma once

void install_edit_views();
void remove_edit_views();
