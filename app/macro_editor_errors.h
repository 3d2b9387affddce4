// Where the user is put after an error in the macro window's text: its caret goes before
// the failing token once the text's program has ended. An error in a macro file opens the
// file in the window at the failing token, unless the window holds unsaved changes to
// other text. (The command bar and the command
// dialog place the errors of the lines they ran themselves.)
#pragma once

// Chains the placement into the idle loop's pending-error hook. Errors recorded before
// this call are never placed.
void install_macro_editor_errors();
