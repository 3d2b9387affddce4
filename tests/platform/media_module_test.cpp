// The media module: found where the build left it, and a module that cannot be had is a
// clear error, never a crash.
#include "platform/media_module.h"

#include "media/media_api.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

TEST(MediaModule, TheBuiltModuleLoadsWithItsVersion)
{
    const MEDIA_API* media = media_module();
    ASSERT_NE(media, nullptr) << media_module_error().toStdString();
    EXPECT_TRUE(media_module_error().isEmpty());
    EXPECT_EQ(media->version, media_api_version);
    // Loaded once: every caller gets the same table.
    EXPECT_EQ(media_module(), media);
    ASSERT_TRUE(media->imaging_start());
    EXPECT_TRUE(media->imaging_can_read("PNG"));
}

TEST(MediaModule, AModuleThatCannotBeLoadedIsAnErrorNamingItAndWhy)
{
    const QString folder = test_root_dir() + "/media_module";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString not_a_library = folder + "/libvellastro_media.so";
    {
        QFile file(not_a_library);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shared object\n");
    }
    // A library that is no media module: the C library this test runs on (found through a
    // function the sanitizers do not intercept, which would place it in the test program).
    Dl_info info = {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const QString other_library = QFile::decodeName(info.dli_fname);

    const struct {
        const char* name;
        QString path;
        const char* words;
    } cases[] = {
        {"missing", folder + "/nowhere/libvellastro_media.so", "cannot be loaded"},
        {"no shared object", not_a_library, "cannot be loaded"},
        {"no media module", other_library, "has no vellastro_media_api"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error = "left over";
        EXPECT_EQ(media_module_load(c.path, error), nullptr);
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.words)) << error.toStdString();
        // The loader's own words follow the path.
        EXPECT_GT(error.size(), error.indexOf(c.path) + c.path.size() + 2) << error.toStdString();
    }
    // The module the program uses is not disturbed by a failed load.
    EXPECT_NE(media_module(), nullptr);
    QDir(folder).removeRecursively();
}
