// FILE_LIST: scanning a folder in natural order, bounds, the attribute mask, the Find
// modes and the cursor.

#include "shell/file_list.h"

#include "core/fstring.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "fileio_test_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Checks FILE_LIST both against a real folder and as a plain list of names, along with
// wildcard_match_nocase and describe_file. Tests that need files use this fixture's temporary
// folder; the others build a sorted list with list_of. The cursor rule runs through many of them:
// it ranges from -1, before the first name, to the count, just past the last, and the stepping
// calls move it before they read.
class FileListFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash lets names and patterns be appended directly.
        m_folder = m_dir.path() + u'/';
    }
    // Leaves an empty file: the QFile closes when it goes out of scope, and DescribeFile relies on
    // the size being 0.
    void Touch(const QString& name)
    {
        QFile file(m_folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }
    QTemporaryDir m_dir{test_root_dir() + "/list-XXXXXX"};
    QString m_folder;
};

// The list comes back sorted, so the indexes expected by the tests refer to sorted order, not to
// the order of the arguments.
FILE_LIST list_of(std::initializer_list<const char*> names)
{
    FILE_LIST list;
    for (const char* name : names)
        list.Add(QString::fromUtf8(name));
    list.Sort();
    return list;
}

TEST_F(FileListFolder, ScanListsMatchingFilesInNaturalOrder)
{
    for (const char* name : {"t1.kvo", "t10.kvo", "t2.kvo", "T3.kvo", "other.qvx", ".hidden.kvo"})
        Touch(QString::fromUtf8(name));
    // A folder whose name fits the pattern, so only the attribute mask can keep it out.
    ASSERT_TRUE(QDir(m_folder).mkdir("sub.kvo"));

    // Empty bounds set no limit. The default mask drops .hidden.kvo and sub.kvo, which leaves four
    // names, with t10 after T3 because the digits compare as a number.
    FILE_LIST list(m_folder + "*.kvo", QString(), QString());
    EXPECT_EQ(list.Names(), QStringList({"t1.kvo", "t2.kvo", "T3.kvo", "t10.kvo"}));
    EXPECT_EQ(list.GetFolder(), m_folder);
    EXPECT_EQ(list.GetCursor(), -1);

    // A second pattern matching the same files lists them again (matching ignores case).
    FILE_LIST twice(m_folder + "*.kvo;*.KVO", QString(), QString());
    // Four files times two patterns: duplicates are kept.
    EXPECT_EQ(twice.GetCount(), 8);

    // Bounds are inclusive and compare in natural order.
    FILE_LIST bounded(m_folder + "*.kvo", "t2.kvo", "t3.kvo");
    // The bound t3.kvo takes in T3.kvo, so bounds ignore case too; t10.kvo lies beyond it because
    // 10 is greater than 3.
    EXPECT_EQ(bounded.Names(), QStringList({"t2.kvo", "T3.kvo"}));

    // Without the mask, hidden entries and folders are listed too.
    FILE_LIST everything(m_folder + "*.kvo", QString(), QString(), 0);
    EXPECT_TRUE(everything.Names().contains(".hidden.kvo"));
    EXPECT_TRUE(everything.Names().contains("sub.kvo"));

    // "*.*" takes every name, with or without an extension.
    Touch("plain");
    FILE_LIST all(m_folder + "*.*", QString(), QString());
    EXPECT_TRUE(all.Names().contains("plain"));
    // The four t files, other.qvx and plain; the hidden file and the folder stay masked.
    EXPECT_EQ(all.GetCount(), 6);
}

TEST_F(FileListFolder, MissingFolderOrNoMatchGivesEmptyList)
{
    // In turn: a folder that does not exist, a pattern without a match, an empty pattern, and
    // separators with nothing between them.
    for (const QString& pattern : {m_folder + "nothing/*.kvo", m_folder + "*.none", QString(), QString(";;")}) {
        FILE_LIST list(pattern, QString(), QString());
        EXPECT_EQ(list.GetCount(), 0) << pattern.toStdString();
        EXPECT_TRUE(list.NextName().isEmpty());
        EXPECT_TRUE(list.PrevPath().isEmpty());
        EXPECT_TRUE(list.CurrentPath().isEmpty());
        EXPECT_EQ(list.Find("x", FILE_LIST::find_exact), -1);
        // Searching forward without a hit gives the count, which is 0 for an empty list, while an
        // exact search gives -1.
        EXPECT_EQ(list.Find("x", FILE_LIST::find_at_or_after), 0);
    }
}

TEST(FileList, NaturalOrderKeepsLeadingZerosFirst)
{
    // a01 and a1 have the same numeric value, so the leading zero decides between them; a10
    // follows a2 because 10 is greater than 2.
    const FILE_LIST list = list_of({"b", "a10", "a2", "a1", "a01"});
    EXPECT_EQ(list.Names(), QStringList({"a01", "a1", "a2", "a10", "b"}));
}

TEST(FileList, FindModes)
{
    struct CASE {
        const char* name;
        int mode;
        int expected;
    };
    // Modes -2 and 2 look strictly before and after the name, -1 and 1 also accept the name
    // itself, and 0 wants an exact hit. With a, c, e at 0, 1, 2, "d" gives 1 for mode -1 and 2 for
    // mode 1. Running off the front gives -1, off the back the count 3. "C" finds c, so case is
    // ignored.
    const CASE ace[] = {
        {"c", -2, 0}, {"c", 2, 2},  {"d", -1, 1}, {"d", 0, -1}, {"d", 1, 2}, {"z", -1, 2},
        {"z", 0, -1}, {"z", 2, 3},  {"a", -2, -1}, {"a", -1, 0}, {"e", 2, 3}, {"b", -2, 0},
        {"b", 2, 1},  {"C", 0, 1},  {"0", -1, -1}, {"0", 1, 0},
    };
    const FILE_LIST list = list_of({"a", "c", "e"});
    for (const CASE& c : ace)
        EXPECT_EQ(list.Find(c.name, c.mode), c.expected) << c.name << " mode " << c.mode;

    // Natural order matters here: a3 falls between a2 at 0 and a10 at 1, so mode 1 gives 1.
    const CASE numbered[] = {
        {"a10", 2, 2}, {"a10", -2, 0}, {"a3", 1, 1}, {"a3", 0, -1}, {"c", 1, 3}, {"c", -1, 2},
        // Modes other than the five: the index when found, else -1, the count past the end.
        {"b", 3, 2}, {"a3", 3, -1}, {"c", 3, 3},
    };
    const FILE_LIST names = list_of({"a2", "a10", "b"});
    for (const CASE& c : numbered)
        EXPECT_EQ(names.Find(c.name, c.mode), c.expected) << c.name << " mode " << c.mode;
}

TEST(FileList, CursorStopsAtBothEnds)
{
    FILE_LIST list = list_of({"a", "b", "c"});
    EXPECT_EQ(list.NextName(), "a");
    EXPECT_EQ(list.NextName(), "b");
    EXPECT_EQ(list.NextName(), "c");
    EXPECT_EQ(list.NextName(), "");
    EXPECT_EQ(list.GetCursor(), 3);
    EXPECT_EQ(list.NextName(), "");
    EXPECT_EQ(list.GetCursor(), 3);
    // PrevPath steps first and then reads: the cursor goes from 3 to 2, the index of "c".
    EXPECT_EQ(list.PrevPath(), "c");   // back onto the last name

    list.SetCursor(0);
    EXPECT_EQ(list.PrevPath(), "");
    EXPECT_EQ(list.GetCursor(), -1);

    // SetCursor clamps to the range from -1 to the count: 10 becomes 3, and -5 below becomes -1.
    list.SetCursor(10);
    EXPECT_EQ(list.GetCursor(), 3);
    EXPECT_EQ(list.CurrentName(), "");
    list.SetCursor(-5);
    EXPECT_EQ(list.GetCursor(), -1);

    // PathAt also moves the cursor to the index it returns; an index outside the list returns
    // nothing and leaves the cursor where it was.
    EXPECT_EQ(list.PathAt(1), "b");
    EXPECT_EQ(list.GetCursor(), 1);
    EXPECT_EQ(list.PathAt(7), "");
    EXPECT_EQ(list.GetCursor(), 1);
}

TEST(FileList, RemoveShortensListAndKeepsCursorInside)
{
    FILE_LIST list = list_of({"a", "b", "c"});
    // Removing an unknown name changes nothing.
    list.Remove("x");
    EXPECT_EQ(list.GetCount(), 3);
    // The cursor stands past the end at 3. Once "B" has removed "b", regardless of case, two names
    // are left and the cursor must drop to 2, so that PrevPath still reaches the last one.
    list.SetCursor(3);
    list.Remove("B");
    EXPECT_EQ(list.Names(), QStringList({"a", "c"}));
    EXPECT_EQ(list.GetCursor(), 2);
    EXPECT_EQ(list.PrevPath(), "c");
}

TEST(FileList, SortedListStaysMarkedUntilClear)
{
    FILE_LIST list = list_of({"b", "a"});
    list.Add("0");
    list.Sort();   // already sorted once: the new name stays where it was added
    EXPECT_EQ(list.Names(), QStringList({"a", "b", "0"}));
    // Clear drops the sorted mark together with the names, so the Sort below takes effect again.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    list.Add("b");
    list.Add("a");
    list.Sort();
    EXPECT_EQ(list.Names(), QStringList({"a", "b"}));
}

TEST(FileList, WildcardMatching)
{
    struct CASE {
        const char* pattern;
        const char* name;
        bool match;
    };
    // A question mark needs exactly one character, so "ac" fails "a?c". The ".*" ending also fits
    // names without a dot. "*a*b" fails on "xxaxxbxx" because the text must end with the b.
    const CASE cases[] = {
        {"*.kvo", "A.KVO", true},   {"*.kvo", "a.kvox", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},       {"*.*", "plain", true},     {"news*.*", "news", true},
        {"*a*b*", "xxaxxbxx", true}, {"*a*b", "xxaxxbxx", false}, {"", "", true},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(wildcard_match_nocase(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)), c.match)
            << c.pattern << " " << c.name;
}

TEST_F(FileListFolder, DescribeFile)
{
    ftest::LANGUAGE_SCOPE language;
    DOC_MANAGER manager;
    // The global pointer refers to a local object, so it is reset at the end of the test, before
    // the manager is destroyed.
    set_doc_manager(&manager);
    register_standard_templates(manager);
    VIDEO_RASTER pal;
    pal.Set(720, 576, 4.0 / 3.0);
    VIDEO_RASTER ntsc;
    ntsc.Set(720, 486, 4.0 / 3.0);
    set_current_raster(pal, 0);
    set_world_height(480.0);
    // Names a raster by its height alone, which is enough to tell the two rasters of this test
    // apart.
    set_video_standard_namer([&](const VIDEO_RASTER& raster, QString& name) {
        name = raster.Height() == 576 ? "PAL" : "NTSC";
        return true;
    });

    // A graphic saved at PAL, described while the system runs PAL and then NTSC.
    DIVUD_DOC* doc = manager.GetTemplate(kind_graphic)->NewDocument(false, channel_a, 0);
    ASSERT_NE(doc, nullptr);
    doc->SetComment("Late news");
    const QString graphic = m_folder + "news.qvx";
    ASSERT_EQ(doc->SaveNative(graphic, true, false), 1);

    // Both strings start non-empty, so a value that was not written would show up in the checks.
    QString information = "untouched";
    QString comment = "stale";
    describe_file(graphic, information, comment);
    const QRegularExpression form(R"(^\d\d/\d\d/\d\d   \d\d:\d\d:\d\d[AP]M   [\d,]+$)");
    EXPECT_TRUE(form.match(information).hasMatch()) << information.toStdString();
    EXPECT_TRUE(information.endsWith("   " + FSTRING().FormatThousands(QFileInfo(graphic).size())));
    // The file's raster equals the current one, so no standard is added. After the switch to NTSC
    // below, the same file gets PAL behind its comment.
    EXPECT_EQ(comment, "\"Late news\"");

    set_current_raster(ntsc, 0);
    describe_file(graphic, information, comment);
    EXPECT_EQ(comment, "\"Late news\"   PAL");

    // A missing file leaves the information alone; a plain file gets no comment.
    information = "untouched";
    // The two outputs differ on failure: the information keeps its old text, but the comment is
    // cleared.
    describe_file(m_folder + "missing.qvx", information, comment);
    EXPECT_EQ(information, "untouched");
    EXPECT_EQ(comment, "");
    Touch("notes.txt");
    describe_file(m_folder + "notes.txt", information, comment);
    EXPECT_TRUE(information.endsWith("   0"));
    EXPECT_EQ(comment, "");
    // A damaged document file adds nothing and does not fail.
    QFile bad(m_folder + "bad.qvx");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The hex escape ends after 05 because g is not a hex digit. The file is closed before it is
    // described, so the bytes are on disk by then.
    bad.write("kavo\x05garbage");
    bad.close();
    describe_file(m_folder + "bad.qvx", information, comment);
    EXPECT_EQ(comment, "");

    // Namer, raster and manager are process-wide, so they are put back for the tests that follow.
    set_video_standard_namer({});
    reset_video_world();
    set_doc_manager(nullptr);
}
}
