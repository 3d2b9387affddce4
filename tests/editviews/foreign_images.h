// The foreign volume's disk images the edit views' tests read, built by
// tests/fileio/foreign_volume_image.py from the format's own tables, once a run and
// scenario, in a folder of the test run's own.
#pragma once

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

inline QString foreign_volume_image(const QString& scenario)
{
    const QString folder = test_root_dir() + "/foreign_images";
    const QString path = folder + "/" + scenario + ".img";
    if (QFile::exists(path))
        return path;
    QDir().mkpath(folder);
    QProcess python;
    python.start("/usr/bin/python3", {source_path("tests/fileio/foreign_volume_image.py"), scenario, path + ".part"});
    EXPECT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile::rename(path + ".part", path);
    return path;
}
