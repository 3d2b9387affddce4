// The media module (media/media_api.h): ImageMagick and FFmpeg, loaded on first use so
// that a process that needs neither never maps them. The module is looked for where the
// build left it, then beside the program.
#pragma once

#include <QString>

struct MEDIA_API;

// The module's table, loaded once per process (thread-safe); null when it cannot be had,
// and then media_module_error() says why.
const MEDIA_API* media_module();
QString media_module_error();

// Loads the module at `path` (not remembered): its table, or null with the reason in
// `error` (the path and the loader's words). A module stays loaded once opened.
const MEDIA_API* media_module_load(const QString& path, QString& error);
