// Whether a file lies in the folders the operator's preferences name for its kind of
// document (the default folder and the search path). Text that runs as commands (layer
// macros of a graphic, command events of a sequence or effect) is run only from files
// found there, so a file brought in from elsewhere cannot run commands on opening or play.
#pragma once

#include <QString>

// True when the path lies in the default folder of the kind or one of the folders of its
// search path (';'-separated), or below one of them. False without preferences.
bool path_in_preference_folders(const QString& path, int kind);
