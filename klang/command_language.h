// Start and end of the command language for the program: the command index and the
// links the language's own tables make into the objects they create. The parts of the
// language that need nothing but static tables install themselves when the library loads.
#pragma once

// Builds the command index and connects the object classes to their commands, then
// installs the subsystems above the language (see set_language_subsystems). A second call
// without stop_command_language does nothing.
void start_command_language();
// Unwinds the call and compile frames to the bottom, removes the subsystems above the
// language, then frees the system-variable references and the command index.
void stop_command_language();

// What the application puts into the language at its start and takes out at its end: the
// commands, variables and hooks of every subsystem above the language, in the order they
// need. The application sets it once, when its library loads; unset, the language runs on
// its own tables.
struct LANGUAGE_SUBSYSTEMS {
    // After the language's own tables and hooks are in place.
    void (*install)() = nullptr;
    // After the frames are unwound and the serial ports closed, before the index goes.
    void (*uninstall)() = nullptr;
};
void set_language_subsystems(const LANGUAGE_SUBSYSTEMS& subsystems);
