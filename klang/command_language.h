// Start and end of the command language for the program: the command index and the
// links the language's own tables make into the objects they create. The parts of the
// language that need nothing but static tables install themselves when the library loads.
#pragma once

// Builds the command index and connects the object classes to their commands. A second
// call without stop_command_language does nothing.
void start_command_language();
// Unwinds the call and compile frames to the bottom, then frees the system-variable
// references and the command index.
void stop_command_language();
