// The foreign volume's disk images the edit views' tests read, built by
// tests/fileio/foreign_volume_image.py from the format's own tables, once a run and
// scenario, in a folder of the test run's own; a volume opened on one, and a runner that
// keeps the converted lines as text alone.
#pragma once

#include "editviews/foreign/foreign_script_writer.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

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
    pin_tool_locale(python);
    python.start("/usr/bin/python3", {source_path("tests/fileio/foreign_volume_image.py"), scenario, path + ".part"});
    EXPECT_TRUE(python.waitForFinished(-1));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile::rename(path + ".part", path);
    return path;
}

namespace foreign_images
{
struct OPENED {
    RAW_DISK_READER reader;
    CHYRON_VOLUME volume{&reader};
    explicit OPENED(const QString& scenario)
    {
        EXPECT_TRUE(reader.Open(foreign_volume_image(scenario), 4, "SCRIBEVOL3"));
        EXPECT_TRUE(volume.Load());
    }
};

// The lines alone, without running them: what such a test checks is their text; the real
// runner runs them in ForeignConversion.RealRunnerBuildsTheFieldsOfTheMessage.
inline CHYRON_SCRIPT_WRITER::LINE_RUNNER text_only()
{
    return [](const QString&) {};
}
} // namespace foreign_images
