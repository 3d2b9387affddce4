// The short private folders of program_folders.h, apart from the rest of it: the test entry
// point of every test program makes its runtime folder with them, the core's included.
#include "support/program_folders.h"

#include <QFile>

std::unique_ptr<QTemporaryDir> make_short_folder()
{
    auto dir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vr-XXXXXX"));
    if (dir->isValid())
        QFile::setPermissions(dir->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

std::unique_ptr<QTemporaryDir> make_short_runtime_dir()
{
    return make_short_folder();
}
