// A file's status only while nobody writes it; the list views' order.
#include "shell/controls/list_order.h"
#include "shell/file_status.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
TEST(FileStatus, IsGivenOnlyForAPlainFileNobodyWrites)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("title.qvx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("12345"), 5);
    file.flush();
    FILE_STATUS status;
    status.size = -7;
    // Open for writing (here, but it might be any process): no status, nothing touched.
    EXPECT_FALSE(get_file_status(path, status));
    EXPECT_EQ(status.size, -7);
    file.close();
    ASSERT_TRUE(get_file_status(path, status));
    EXPECT_EQ(status.size, 5);
    EXPECT_EQ(status.full_path, QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(status.modified.isValid());
    // Missing, a folder, nothing named: no status.
    for (const QString& other : {folder.filePath("missing"), folder.path(), QString()}) {
        FILE_STATUS untouched;
        untouched.size = -7;
        EXPECT_FALSE(get_file_status(other, untouched)) << other.toStdString();
        EXPECT_EQ(untouched.size, -7);
    }
}

TEST(ListViewOrder, IsAscendingBySignedData)
{
    const struct {
        intptr_t a, b;
        int order;
    } cases[] = {{1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {-3, 2, -1}, {2, -3, 1}, {INTPTR_MIN, INTPTR_MAX, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(lv_compare_item_data(c.a, c.b, 0), c.order) << c.a << " " << c.b;
}
} // namespace
