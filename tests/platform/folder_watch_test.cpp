// Folder watches: what each reports, watches shared on one folder, a folder that goes away,
// and more watches at once than the system gives a user inotify instances.
#include "platform/folder_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
} // namespace

TEST(FolderWatch, ReportsNamesAndContentsApartAndTakesThemOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FOLDER_WATCH watch;
    ASSERT_TRUE(watch.Watch(native(dir.path()))) << qPrintable(watch.Error());
    EXPECT_EQ(watch.TakeChanges(), 0u);

    const QString file = dir.filePath(QStringLiteral("one.txt"));
    // A new file is a new name, and what was written into it.
    ASSERT_NO_FATAL_FAILURE(write_file(file, "first"));
    EXPECT_EQ(watch.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed | FOLDER_WATCH::contents_changed));
    EXPECT_EQ(watch.TakeChanges(), 0u);

    ASSERT_NO_FATAL_FAILURE(write_file(file, "second"));
    EXPECT_EQ(watch.TakeChanges(), uint32_t(FOLDER_WATCH::contents_changed));

    ASSERT_TRUE(QFile::rename(file, dir.filePath(QStringLiteral("two.txt"))));
    EXPECT_EQ(watch.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed));
    EXPECT_TRUE(watch.IsWatching());
}

TEST(FolderWatch, TwoWatchesOfOneFolderEachSeeEveryChangeAndEndApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FOLDER_WATCH first;
    FOLDER_WATCH second;
    ASSERT_TRUE(first.Watch(native(dir.path())));
    ASSERT_TRUE(second.Watch(native(dir.path())));

    ASSERT_NO_FATAL_FAILURE(write_file(dir.filePath(QStringLiteral("a")), "a"));
    // The first's poll reads the change for both.
    EXPECT_TRUE(first.TakeChanges() & FOLDER_WATCH::names_changed);
    EXPECT_TRUE(second.TakeChanges() & FOLDER_WATCH::names_changed);

    // Ending one leaves the kernel's watch to the other.
    first.Stop();
    EXPECT_FALSE(first.IsWatching());
    ASSERT_NO_FATAL_FAILURE(write_file(dir.filePath(QStringLiteral("b")), "b"));
    EXPECT_TRUE(second.TakeChanges() & FOLDER_WATCH::names_changed);
    EXPECT_EQ(first.TakeChanges(), 0u);

    // Watching again after a stop works, and the two still see the same change.
    ASSERT_TRUE(first.Watch(native(dir.path())));
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("a"))));
    EXPECT_EQ(second.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed));
    EXPECT_EQ(first.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed));
}

TEST(FolderWatch, AFolderThatGoesAwayEndsItsWatchesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gone = dir.filePath(QStringLiteral("gone"));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(gone));
    ASSERT_TRUE(QDir().mkpath(kept));
    FOLDER_WATCH on_gone;
    FOLDER_WATCH also_on_gone;
    FOLDER_WATCH on_kept;
    ASSERT_TRUE(on_gone.Watch(native(gone)));
    ASSERT_TRUE(also_on_gone.Watch(native(gone)));
    ASSERT_TRUE(on_kept.Watch(native(kept)));

    ASSERT_TRUE(QDir(gone).removeRecursively());
    const uint32_t lost = on_gone.TakeChanges();
    EXPECT_TRUE(lost & FOLDER_WATCH::folder_lost);
    EXPECT_TRUE(lost & FOLDER_WATCH::names_changed);
    EXPECT_FALSE(on_gone.IsWatching());
    EXPECT_TRUE(also_on_gone.TakeChanges() & FOLDER_WATCH::folder_lost);
    EXPECT_FALSE(also_on_gone.IsWatching());
    EXPECT_EQ(on_gone.TakeChanges(), 0u);

    // The other folder's watch goes on; a folder made again at the old name is watched anew.
    ASSERT_NO_FATAL_FAILURE(write_file(QDir(kept).filePath(QStringLiteral("k")), "k"));
    EXPECT_EQ(on_kept.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed | FOLDER_WATCH::contents_changed));
    ASSERT_TRUE(QDir().mkpath(gone));
    ASSERT_TRUE(on_gone.Watch(native(gone)));
    ASSERT_NO_FATAL_FAILURE(write_file(QDir(gone).filePath(QStringLiteral("g")), "g"));
    EXPECT_EQ(on_gone.TakeChanges(), uint32_t(FOLDER_WATCH::names_changed | FOLDER_WATCH::contents_changed));
    EXPECT_EQ(on_kept.TakeChanges(), 0u);
}

TEST(FolderWatch, AMissingFolderOrAFileIsRefusedWithTheReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FOLDER_WATCH watch;
    EXPECT_FALSE(watch.Watch(native(dir.filePath(QStringLiteral("none")))));
    EXPECT_FALSE(watch.IsWatching());
    EXPECT_FALSE(watch.Error().isEmpty());
    const QString file = dir.filePath(QStringLiteral("plain"));
    ASSERT_NO_FATAL_FAILURE(write_file(file, "x"));
    EXPECT_FALSE(watch.Watch(native(file)));
    EXPECT_FALSE(watch.Error().isEmpty());
    EXPECT_EQ(watch.TakeChanges(), 0u);
}

// Each running copy of the program watches several folders; a handful of copies at once
// went past the 128 inotify instances a user has when each watch took one of its own.
TEST(FolderWatch, MoreFoldersThanAUserHasInstancesAreAllWatched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int count = 300;
    std::vector<std::unique_ptr<FOLDER_WATCH>> watches;
    for (int i = 0; i < count; ++i) {
        const QString folder = dir.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        watches.push_back(std::make_unique<FOLDER_WATCH>());
        ASSERT_TRUE(watches.back()->Watch(native(folder))) << i << ": " << qPrintable(watches.back()->Error());
    }
    ASSERT_NO_FATAL_FAILURE(write_file(dir.filePath(QStringLiteral("%1/f").arg(count - 1)), "f"));
    for (int i = 0; i < count - 1; ++i)
        EXPECT_EQ(watches[i]->TakeChanges(), 0u) << i;
    EXPECT_EQ(watches.back()->TakeChanges(), uint32_t(FOLDER_WATCH::names_changed | FOLDER_WATCH::contents_changed));
}
