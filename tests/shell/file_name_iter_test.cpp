// The numbered-name step after a save and the wildcard folder iterator.

#include "shell/file_name_iter.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// The number that grows is the digit run right before the last extension, so "take.v2.sty" becomes
// "take.v3.sty". A carry keeps leading zeros in use ("clip09" gives "clip10") and widens the run
// only when it is all nines. Without such digits a 1 is added there, and digits in a folder name
// don't count, as "/g/dir.7/title" shows.
TEST(NextFileName, CountsTheTrailingDigitsOfTheName)
{
    struct CASE {
        const char* path;
        const char* next;
    };
    const CASE cases[] = {
        {"/g/news12.qvx", "/g/news13.qvx"},
        {"news", "news1"},
        {"/g/x99.qvx", "/g/x100.qvx"},
        {"/s/take.v2.sty", "/s/take.v3.sty"},
        {"clip09", "clip10"},
        {"a0", "a1"},
        {"999", "1000"},
        {"/g/dir.7/title", "/g/dir.7/title1"},
        {"C:\\titles\\news9.qvx", "C:\\titles\\news10.qvx"},
        {"x.", "x1."},
        {"", "1"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(next_file_name(QString::fromUtf8(c.path), 255), QString::fromUtf8(c.next)) << c.path;
}

TEST(NextFileName, RollsOverWhenTheGrownNameWouldNotFit)
{
    // Name and extension form one component: 251 + ".qvx" is full at 255.
    const QString full = QString(249, u'n') + "99";
    // Growing 99 to 100 would make 249 + 3 + 4 = 256 characters, one over the limit, so the digits
    // wrap to 00 at their old width.
    EXPECT_EQ(next_file_name("/g/" + full + ".qvx", 255), "/g/" + QString(249, u'n') + "00.qvx");
    const QString shorter = QString(248, u'n') + "99";
    // One letter fewer leaves room: 248 + 3 + 4 is exactly 255, which is still allowed.
    EXPECT_EQ(next_file_name("/g/" + shorter + ".qvx", 255), "/g/" + QString(248, u'n') + "100.qvx");

    // 255 characters ending in 99 on a real folder of this machine.
    const QString name = QString(253, u'n') + "99";
    EXPECT_EQ(next_file_name(test_root_dir() + "/" + name), test_root_dir() + "/" + QString(253, u'n') + "00");
    // Folders that don't exist yet must not change the limit, which here equals that of the
    // existing root.
    EXPECT_EQ(max_file_name_component(test_root_dir() + "/missing/deeper/x"), max_file_name_component(test_root_dir()));
}

class WildcardIterator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The closing slash lets the tests append a file name or a pattern directly.
        m_folder = m_dir.path() + u'/';
        for (const char* name : {"a1.qvx", "b.qvx", "a10.qvx", "a2.qvx", "x.aut", "y.atx", "z.txt"})
            Touch(QString::fromUtf8(name));
    }
    void Touch(const QString& name)
    {
        QFile file(m_folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir m_dir{test_root_dir() + "/iter-XXXXXX"};
    QString m_folder;
};

TEST_F(WildcardIterator, FirstPatternNarrowsOnlyTheFirstList)
{
    WILDCARD_FILE_ITERATOR it(m_folder + "a*.qvx");
    EXPECT_EQ(it.GetFolder(), m_folder);
    EXPECT_EQ(it.GetPattern(), "*.qvx");
    EXPECT_EQ(it.GetCount(), 3);
    // Digits compare as numbers: a2 follows a1, and a10 comes after both.
    EXPECT_EQ(it.NextPath(), m_folder + "a1.qvx");
    EXPECT_EQ(it.NextPath(), m_folder + "a2.qvx");
    // Reload lists by the kept "*.qvx", so b.qvx joins the three others, and the cursor returns to
    // before the first entry.
    it.Reload();
    EXPECT_EQ(it.GetCount(), 4);
    EXPECT_EQ(it.GetPos(), -1);

    it.SetPattern("*.txt");
    EXPECT_EQ(it.GetCount(), 1);
}

TEST_F(WildcardIterator, LaterPatternsSurviveReload)
{
    WILDCARD_FILE_ITERATOR it(m_folder + "*.aut;*.atx");
    EXPECT_EQ(it.GetPattern(), "*.aut;*.atx");
    EXPECT_EQ(it.GetCount(), 2);
    // The temporary QFile closes at the end of the statement, so the new file exists before Reload
    // lists the folder.
    QFile(m_folder + "w.atx").open(QIODevice::WriteOnly);
    it.Reload();
    EXPECT_EQ(it.GetCount(), 3);
}

TEST_F(WildcardIterator, CursorAndFind)
{
    WILDCARD_FILE_ITERATOR it(m_folder + "*.qvx");
    EXPECT_EQ(it.CurrentPath(), "");
    it.SetPos(3);
    EXPECT_EQ(it.CurrentPath(), m_folder + "b.qvx");
    // Stepping past the last entry parks the cursor at 4, the count, from where PrevPath returns
    // to entry 3. SetPos clamps to that same end.
    EXPECT_EQ(it.NextPath(), "");
    EXPECT_EQ(it.GetPos(), 4);
    EXPECT_EQ(it.PrevPath(), m_folder + "b.qvx");
    it.SetPos(99);
    EXPECT_EQ(it.GetPos(), 4);
    // In the order a1, a2, a10, b, the name a2 is at 1 and argument 2 gives the entry after it.
    // A10 matches a10 at 2 whatever its case, and -2 gives the entry before. The absent c.qvx
    // sorts behind b, so the answer is the end, 4.
    EXPECT_EQ(it.Find("a2.qvx", 2), 2);
    EXPECT_EQ(it.Find("A10.QVX", -2), 1);
    EXPECT_EQ(it.Find("c.qvx", 1), 4);

    // A folder that does not exist lists nothing.
    WILDCARD_FILE_ITERATOR none(m_folder + "missing/*.qvx");
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(none.NextPath(), "");
    EXPECT_EQ(none.Find("a", 0), -1);
}
}
