// The private directory every test process runs in: XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR all point below it.
#pragma once

#include <QString>

QString test_root_dir();
