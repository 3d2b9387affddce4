// The preferences and settings the file road reads, with the values that hold before the
// objects exist (a program without the command language, a test). A preference flag comes
// from the document framework's hook when one is set, as the templates read theirs.
#pragma once

#include <QString>

// prompt_if_clearing, prompt_if_file_components_not_found, prompt_if_converting,
// use_bitmap, autoplay_macros. Defaults: prompt_if_file_components_not_found and
// use_bitmap on, the rest off.
bool file_preference(const char* name);
// The debug option prompt_if_converting (off when there are no debug options).
bool debug_prompt_if_converting();
// The SETTINGS fit choices (0 when there are no settings).
int settings_nonnative_aspect();
int settings_unknown_resolution();
// The graphic kind's default folder: the preference, else the template's, else the
// document manager's current folder.
QString graphic_default_folder();
// The program's title in messages ("Vellastro Pro").
QString application_title();
