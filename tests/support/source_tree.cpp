// Where the source tree is, compiled in: a test program finds its data from any working
// folder. This file compiles alone; the path is given to it by the build.
#include "support/test_env.h"

#include <QDir>

#ifndef VELLASTRO_SOURCE_DIR
#error "VELLASTRO_SOURCE_DIR names the source tree (tests/CMakeLists.txt gives it to this file alone)"
#endif

QString source_path(const QString& relative)
{
    return QDir::cleanPath(QStringLiteral(VELLASTRO_SOURCE_DIR "/") + relative);
}

QString sample_file(const QString& name)
{
    return source_path(QStringLiteral("samples/") + name);
}
