// The private directory every test process runs in: XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and TMPDIR point below it; XDG_RUNTIME_DIR (sockets) is a private folder
// of its own at a short path.
#pragma once

#include <QString>

QString test_root_dir();
// A file or folder of the source tree, named relative to its top ("samples/x.mcr"). The
// tree's place is compiled in, so a test program finds its data from any working folder.
QString source_path(const QString& relative);

// The file of a sample shipped with the sources (samples/<name>).
QString sample_file(const QString& name);
