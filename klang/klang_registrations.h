// What the command language's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_klang() calls the parts in a fixed order,
// once; a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_klang();

// The parts, in the order register_klang() calls them. Parts that chain a routine another
// part set keep their places: the frames' clearing of temporaries frees the user commands'
// program commands, then the temporary symbols (the symbols' routine is set first and the
// user commands' one calls it).
void register_kparam();   // klang/kparam.cpp
void register_system_commands();   // klang/system_commands.cpp
void register_function_commands();   // klang/function_commands.cpp
void register_call_args();   // klang/call_args.cpp
void register_debug_options();   // klang/debug_options.cpp
void register_macro_player();   // klang/macro_player.cpp
void register_remote_files();   // klang/remote_files.cpp
void register_file_system_commands();   // klang/file_system_commands.cpp
void register_remote_caller();   // klang/remote_caller.cpp
void register_compiler();   // klang/compiler.cpp
void register_geometry_commands();   // klang/geometry_commands.cpp
void register_recorder();   // klang/recorder.cpp
void register_evaluate();   // klang/evaluate.cpp
void register_preference();   // klang/preference.cpp
void register_statement_commands();   // klang/statement_commands.cpp
void register_ksym();   // klang/ksym.cpp
void register_settings();   // klang/settings.cpp
void register_pgm();   // klang/pgm.cpp
void register_user_commands();   // klang/user_commands.cpp
void register_wait_commands();   // klang/wait_commands.cpp
