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
// user commands' one calls it); the command executors come before the macro player, which
// replaces the one for commands as written with its own.
void register_execute();   // klang/execute.cpp
void register_object_text();   // klang/object_text.cpp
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
void register_spline_commands();   // klang/spline_commands.cpp
void register_path_commands();   // klang/path_commands.cpp
void register_recorder();   // klang/recorder.cpp
void register_evaluate();   // klang/evaluate.cpp
void register_preference();   // klang/preference.cpp
void register_statement_commands();   // klang/statement_commands.cpp
void register_ksym();   // klang/ksym.cpp
void register_settings();   // klang/settings.cpp
void register_pgm();   // klang/pgm.cpp
void register_user_commands();   // klang/user_commands.cpp
void register_wait_commands();   // klang/wait_commands.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_action_classes();   // klang/action.cpp
void register_compiler_classes();   // klang/compiler.cpp
void register_debug_options_classes();   // klang/debug_options.cpp
void register_kcommand_classes();   // klang/kcommand.cpp
void register_kframe_classes();   // klang/kframe.cpp
void register_kparam_classes();   // klang/kparam.cpp
void register_kquat_classes();   // klang/kquat.cpp
void register_ksym_classes();   // klang/ksym.cpp
void register_list_object_classes();   // klang/list_object.cpp
void register_pgm_classes();   // klang/pgm.cpp
void register_preference_classes();   // klang/preference.cpp
void register_settings_classes();   // klang/settings.cpp
void register_spline_classes();   // klang/spline.cpp
