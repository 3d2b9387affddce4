/*
 * Cuts Windows and POSIX paths into parts, joins them, and turns drive letters into folders and
 * back, comparing each result with a table row. SCOPED_TRACE puts the row's input into the failure
 * text, since the loops run many rows in one test. The in-place operations return a bool, and a
 * refused one must leave the string as it was, so both are checked together. The drive tests share
 * a fixture that writes a letter-to-folder map into the user's settings before each test and
 * deletes it afterwards; the test for an empty map relies on that deletion.
 */
#include "core/choice.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "platform/settings_store.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
// ---- splitting ----

TEST(FstringPathParts, SplitsPosixAndWindowsForms)
{
    // The three folder columns differ in small ways. For "C:\\a\\b.txt" they are "C:\\a",
    // "C:\\a\\" and "\\a": without the last separator, with it, and without drive or last
    // separator. A root keeps its separator even when stripped, because "C:" and "C:\\" mean
    // different places. Only the last dot starts an extension, so "x.tar.gz" gives ".gz", and a
    // dot that begins the name starts none, so ".hidden" is all name.
    const struct {
        const char* path;
        const char* drive;
        const char* dir_stripped;
        const char* dir;
        const char* dir_no_drive;
        const char* file_name;
        const char* name;
        const char* ext;
    } rows[] = {
        {"C:\\a\\b.txt", "C:", "C:\\a", "C:\\a\\", "\\a", "b.txt", "b", ".txt"},
        {"/home/u/title.kvo", "", "/home/u", "/home/u/", "/home/u", "title.kvo", "title", ".kvo"},
        {"C:\\", "C:", "C:\\", "C:\\", "\\", "", "", ""},
        {"/", "", "/", "/", "/", "", "", ""},
        {"/x.kvo", "", "/", "/", "/", "x.kvo", "x", ".kvo"},
        {"x.tar.gz", "", "", "", "", "x.tar.gz", "x.tar", ".gz"},
        {"/a/.hidden", "", "/a", "/a/", "/a", ".hidden", ".hidden", ""},
        {"/a/..", "", "/a", "/a/", "/a", "..", "..", ""},
        {"file.", "", "", "", "", "file.", "file", "."},
        {"C:name.kvo", "C:", "C:", "C:", "", "name.kvo", "name", ".kvo"},
        {"1:2/x", "", "1:2", "1:2/", "1:2", "x", "x", ""},   // no drive without a letter
        {"\\\\srv\\share\\f.kvo", "", "\\\\srv\\share", "\\\\srv\\share\\", "\\\\srv\\share", "f.kvo", "f", ".kvo"},
        {"dir/sub/", "", "dir/sub", "dir/sub/", "dir/sub", "", "", ""},
        {"mixed\\a/b.c", "", "mixed\\a", "mixed\\a/", "mixed\\a", "b.c", "b", ".c"},
        {"/a.d/b", "", "/a.d", "/a.d/", "/a.d", "b", "b", ""},
        {"", "", "", "", "", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const FSTRING path(row.path);
        // Each part is cut from a fresh copy, so no result can depend on what an earlier call did
        // to its string.
        EXPECT_EQ(FSTRING(path).ToDrive(), QString(row.drive));
        EXPECT_EQ(FSTRING(path).ToDir(true), QString(row.dir_stripped));
        EXPECT_EQ(FSTRING(path).ToDir(false), QString(row.dir));
        EXPECT_EQ(FSTRING(path).ToDirNoDrive(true), QString(row.dir_no_drive));
        EXPECT_EQ(FSTRING(path).ToFileName(), QString(row.file_name));
        // The title is checked against the file name column, so it keeps its extension: "b.txt",
        // not "b".
        EXPECT_EQ(FSTRING(path).ToFileTitle(), QString(row.file_name));
        EXPECT_EQ(FSTRING(path).ToName(), QString(row.name));
        EXPECT_EQ(FSTRING(path).ToExt(), QString(row.ext));

        // The outputs start as "?" so that an empty part must really be written. A path without a
        // drive would otherwise pass even if SplitPath left the old text in place.
        QString drive = "?", dir = "?", name = "?", ext = "?";
        path.SplitPath(&drive, &dir, &name, &ext);
        EXPECT_EQ(drive, QString(row.drive));
        // SplitPath gives the folder without drive and without the last separator, "\\a" for
        // "C:\\a\\b.txt".
        EXPECT_EQ(dir, QString(row.dir_no_drive));
        EXPECT_EQ(name, QString(row.name));
        EXPECT_EQ(ext, QString(row.ext));
    }
    FSTRING("C:\\a\\b").SplitPath(nullptr, nullptr, nullptr, nullptr);   // parts not wanted
}

TEST(FstringPathParts, KindsOfPath)
{
    // Having a drive, being absolute and being a root are separate questions. "C:x" has a drive
    // but is not absolute, "\\" is a root but not absolute, and "/" is both. Two leading
    // separators of either kind make a path UNC, and a UNC path is absolute as well. "C:\\x\\"
    // ends in a separator but is no root, since a folder name remains.
    const struct {
        const char* path;
        bool unc, absolute, root, drive, dot;
    } rows[] = {
        {"/x", false, true, false, false, false},
        {"\\\\srv\\s", true, true, false, false, false},
        {"//srv/s", true, true, false, false, false},
        {"C:\\x", false, true, false, true, false},
        {"C:/x", false, true, false, true, false},
        {"C:x", false, false, false, true, false},
        {"\\x", false, false, false, false, false},   // rooted on no drive: not absolute
        {"x.kvo", false, false, false, false, true},
        {"/", false, true, true, false, false},
        {"\\", false, false, true, false, false},
        {"C:\\", false, true, true, true, false},
        {"C:\\x\\", false, true, false, true, false},
        {"", false, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const FSTRING path(row.path);
        EXPECT_EQ(path.IsUnc(), row.unc);
        EXPECT_EQ(path.IsAbsolutePath(), row.absolute);
        EXPECT_EQ(path.IsRootPath(), row.root);
        EXPECT_EQ(path.HasDrive(), row.drive);
        EXPECT_EQ(path.HasDot(), row.dot);
    }
}

TEST(FstringPathParts, SetExtension)
{
    // The new extension may come with or without its dot, and an empty one removes the old
    // extension together with its dot. In "/a.d/b" the dot belongs to the folder, so "x" is
    // appended to give "/a.d/b.x" and the folder name is not cut.
    const struct {
        const char* path;
        const char* ext;
        bool ok;
        const char* result;
    } rows[] = {
        {"/a/b.txt", "kvo", true, "/a/b.kvo"},
        {"/a/b.txt", ".kvo", true, "/a/b.kvo"},
        {"/a/b", ".kvo", true, "/a/b.kvo"},
        {"/a/b.txt", "", true, "/a/b"},
        {"C:\\a\\b.c", "d", true, "C:\\a\\b.d"},
        {"/a.d/b", "x", true, "/a.d/b.x"},
        {"", "kvo", false, ""},
        {"/a/", "kvo", false, "/a/"},   // names a folder, not a file
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        FSTRING path(row.path);
        EXPECT_EQ(path.SetExt(QString(row.ext)), row.ok);
        // In the rows that fail, the result column repeats the input, so this also proves that a
        // refused call changes nothing.
        EXPECT_EQ(path, QString(row.result));
    }
}

TEST(FstringPathParts, DirectoryEquality)
{
    // Slash and backslash count as the same separator here, which is why "C:\\a\\x.kvo" lies in
    // "c:/a". The whole folder has to match: "/a/bc" is not "/a/b". A path without a folder equals
    // no folder, not even an empty one.
    const struct {
        const char* path;
        const char* dir;
        bool equal;
    } rows[] = {
        {"/a/b/c.kvo", "/a/b", true},
        {"/a/b/c.kvo", "/a/b/", true},     // a trailing separator is ignored
        {"/a/b/c.kvo", "/A/B", false},     // names are case-sensitive
        {"C:\\a\\x.kvo", "c:/a", true},    // drive letters are not
        {"/x.kvo", "/", true},
        {"x.kvo", "", false},
        {"", "/a", false},
        {"x.kvo", "x", false},             // no directory at all
        {"/a/bc/x", "/a/b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(FSTRING(row.path).DirEquals(QString(row.dir)), row.equal);
    }
}

TEST(FstringPathParts, BaseFolderSplit)
{
    // The whole text is taken as a folder, so its last part stays in the directory. Splitting
    // "/home/u/v1.2" as a file path would give the name "v1" and the extension ".2" instead. A
    // trailing separator is dropped unless it is the root itself.
    const struct {
        const char* base;
        const char* drive;
        const char* dir;
    } rows[] = {
        {"C:\\dir", "C:", "\\dir"},
        {"C:\\dir\\", "C:", "\\dir"},
        {"/home/u/titles", "", "/home/u/titles"},
        {"/home/u/v1.2", "", "/home/u/v1.2"},   // a dot in a folder name is no extension
        {"/", "", "/"},
        {"C:\\", "C:", "\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.base);
        QString drive, dir;
        FSTRING(row.base).SplitBaseDir(&drive, &dir);
        EXPECT_EQ(drive, QString(row.drive));
        EXPECT_EQ(dir, QString(row.dir));
    }
}

// ---- joining ----

TEST(FstringPathJoin, MakeAbsolutePath)
{
    // The join flag decides what becomes of a folder in the path. "\\other\\x.kvo" on "C:\\dir"
    // gives "C:\\other\\x.kvo" without it, keeping only the drive of the base, and
    // "C:\\dir\\other\\x.kvo" with it. An absolute path such as "/b/x.kvo" is taken whole even
    // when joining. A drive-relative path needs a base on the same drive, compared without case,
    // and the result shows the letter as the path wrote it. The base itself must be absolute, so
    // "" and "titles" fail.
    const struct {
        const char* base;
        const char* path;
        bool join;
        const char* result;   // null: fails
    } rows[] = {
        {"C:\\dir", "D:x.kvo", false, nullptr},
        {"C:\\dir", "x.kvo", false, "C:\\dir\\x.kvo"},
        {"C:\\dir", "C:x.kvo", false, "C:\\dir\\x.kvo"},
        {"c:\\dir", "C:x.kvo", false, "C:\\dir\\x.kvo"},
        {"C:\\dir\\", "x.kvo", false, "C:\\dir\\x.kvo"},
        {"C:\\dir", "sub\\x.kvo", true, "C:\\dir\\sub\\x.kvo"},
        {"C:\\dir", "\\other\\x.kvo", false, "C:\\other\\x.kvo"},
        {"C:\\dir", "\\other\\x.kvo", true, "C:\\dir\\other\\x.kvo"},
        {"/home/u/titles", "x.kvo", false, "/home/u/titles/x.kvo"},
        {"/home/u/titles", "sub/x.kvo", true, "/home/u/titles/sub/x.kvo"},
        {"/home/u/titles", "sub/x.kvo", false, "/sub/x.kvo"},   // without join its own folder wins
        {"/home/u/v1.2", "x.kvo", false, "/home/u/v1.2/x.kvo"},
        {"/", "x.kvo", false, "/x.kvo"},
        {"/a", "/b/x.kvo", true, "/b/x.kvo"},
        {"/a", "C:\\b\\x", false, "C:\\b\\x"},
        {"/a", "C:x", false, nullptr},                       // a POSIX base has no drive
        {"\\\\srv\\share", "C:x", false, nullptr},
        {"\\\\srv\\share", "x.kvo", false, "\\\\srv\\share\\x.kvo"},
        {"", "x.kvo", false, nullptr},
        {"titles", "x.kvo", false, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString("%1 + %2").arg(row.base, row.path).toStdString());
        // The old content shows that a failed call leaves its target alone.
        FSTRING text("unchanged");
        EXPECT_EQ(text.MakeAbsolutePath(row.base, row.path, row.join), row.result != nullptr);
        EXPECT_EQ(text, QString(row.result ? row.result : "unchanged"));
    }
    FSTRING self("x.kvo");   // the path may be the string itself
    // Here the argument is the same object as the target, so the call must finish reading the path
    // before it overwrites the text.
    EXPECT_TRUE(self.MakeAbsolutePath("/t", self, false));
    EXPECT_EQ(self, QString("/t/x.kvo"));
}

TEST(FstringPathJoin, MakeRelativePath)
{
    // The base must end at a folder boundary and something must remain below it. The separator
    // between them goes too, so "/a/b/s/c.kvo" under "/a" becomes "b/s/c.kvo". Drive letters match
    // without case but folder names do not, and a relative path fails even when its text begins
    // with the base.
    const struct {
        const char* path;
        const char* base;
        const char* result;   // null: unchanged, fails
    } rows[] = {
        {"/a/b/c.kvo", "/a/b", "c.kvo"},
        {"/a/b/c.kvo", "/a/b/", "c.kvo"},
        {"/a/b/s/c.kvo", "/a", "b/s/c.kvo"},
        {"C:\\Dir\\x.kvo", "c:\\Dir", "x.kvo"},
        {"/x/y", "/", "x/y"},
        {"/a/bc/x", "/a/b", nullptr},   // not a folder boundary
        {"/a/b", "/a/b", nullptr},      // nothing below the base
        {"/A/b/x", "/a/b", nullptr},
        {"rel/x", "rel", nullptr},
        {"/a/x", "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        FSTRING path(row.path);
        EXPECT_EQ(path.MakeRelativePath(QString(row.base)), row.result != nullptr);
        EXPECT_EQ(path, QString(row.result ? row.result : row.path));
    }
}

TEST(FstringPathJoin, PrependDir)
{
    // Exactly one separator ends up between folder and path, whether the folder ends in one, the
    // path starts with a backslash, or neither does. An inserted separator follows the folder's
    // style: "/" after "/home/u", "\\" after "C:\\dir". A path that is absolute or names a drive
    // is refused, and so is an empty text on either side.
    const struct {
        const char* path;
        const char* dir;
        const char* result;   // null: unchanged, fails
    } rows[] = {
        {"x.kvo", "/home/u", "/home/u/x.kvo"},
        {"x.kvo", "/home/u/", "/home/u/x.kvo"},
        {"\\x.kvo", "C:\\dir", "C:\\dir\\x.kvo"},
        {"sub\\x", "C:\\dir\\", "C:\\dir\\sub\\x"},
        {"/abs", "/d", nullptr},
        {"C:\\abs", "/d", nullptr},
        {"C:x", "/d", nullptr},
        {"", "/d", nullptr},
        {"x", "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        FSTRING path(row.path);
        EXPECT_EQ(path.PrependDir(QString(row.dir)), row.result != nullptr);
        EXPECT_EQ(path, QString(row.result ? row.result : row.path));
    }
}

// ---- drive translation ----

class FstringDriveMap : public ::testing::Test {
protected:
    // Runs before each test of the fixture. A failed ASSERT here makes the framework skip the test
    // body, so no test runs on a half-written map.
    void SetUp() override
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(drive_map_key), true, false);
        ASSERT_TRUE(key.IsOpen());
        // Each entry serves a rule. D and e are nested folders, to show which one wins; e is also
        // a lower-case letter with a trailing slash. F is relative and must not count, and Z is a
        // network folder.
        const char* map[][2] = {
            {"C", "/srv/c"}, {"D", "/data"}, {"e", "/data/e/"}, {"F", "relative"}, {"Z", "//nas/share"},
        };
        for (const auto& entry : map)
            ASSERT_TRUE(key.SetText(entry[0], entry[1]));
    }
    // The map lives in the user's settings: leave them as found for whatever runs next in
    // this process.
    void TearDown() override { SETTINGS_STORE::DeleteKey(user_root, QString::fromUtf16(drive_map_key)); }
};

TEST_F(FstringDriveMap, ConnectionOfADrive)
{
    // The letter may come in either case and with or without its colon. The folder comes back as
    // it was stored, so E keeps its trailing slash.
    const struct {
        const char* drive;
        const char* folder;   // null: not mapped
    } rows[] = {
        {"C:", "/srv/c"}, {"c", "/srv/c"}, {"E:", "/data/e/"}, {"Q:", nullptr},
        {"F:", nullptr},   // only an absolute folder counts
        {"", nullptr},     {"CC", nullptr}, {"1:", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.drive);
        FSTRING text("unchanged");
        EXPECT_EQ(text.GetConnection(QString(row.drive)), row.folder != nullptr);
        EXPECT_EQ(text, QString(row.folder ? row.folder : "unchanged"));
    }
}

TEST_F(FstringDriveMap, DriveToUncAndBack)
{
    // The folder and the rest are joined with one slash: "E:\\f" gives "/data/e/f" although the
    // stored folder ends in a slash, and "C:\\" gives "/srv/c" with none at the end. Paths that
    // need no translation succeed unchanged. "C:x" fails here, whereas ToPosixPath accepts it.
    const struct {
        const char* path;
        const char* result;   // null: unchanged, fails
    } to_folder[] = {
        {"C:\\titles\\a.kvo", "/srv/c/titles/a.kvo"},
        {"c:/x", "/srv/c/x"},
        {"C:\\", "/srv/c"},
        {"E:\\f", "/data/e/f"},
        {"", ""},
        {"/already/posix", "/already/posix"},
        {"\\\\srv\\share\\x", "\\\\srv\\share\\x"},
        {"rel\\x", nullptr},
        {"C:x", nullptr},
        {"Q:\\x", nullptr},
    };
    for (const auto& row : to_folder) {
        SCOPED_TRACE(row.path);
        FSTRING path(row.path);
        EXPECT_EQ(path.DriveToUnc(), row.result != nullptr);
        EXPECT_EQ(path, QString(row.result ? row.result : row.path));
    }
    // "/data/e/x" lies below both D and E, and the longer folder wins: "E:\\x", not "D:\\e\\x". A
    // match must end at a folder boundary, so "/datax/y" is not on D. A mapped folder itself
    // becomes the root of its drive.
    const struct {
        const char* path;
        const char* result;
    } to_drive[] = {
        {"/srv/c/titles/a.kvo", "C:\\titles\\a.kvo"},
        {"/srv/c", "C:\\"},
        {"/data/e/x", "E:\\x"},   // the deepest folder
        {"/data/x", "D:\\x"},
        {"\\\\nas\\share\\clip.avi", "Z:\\clip.avi"},
        {"", ""},
        {"/datax/y", nullptr},
        {"/nowhere/x", nullptr},
        {"rel/x", nullptr},
    };
    for (const auto& row : to_drive) {
        SCOPED_TRACE(row.path);
        FSTRING path(row.path);
        EXPECT_EQ(path.UncToDrive(), row.result != nullptr);
        EXPECT_EQ(path, QString(row.result ? row.result : row.path));
    }
    FSTRING drive;
    // This search stores only the letter and its colon, not a translated path, and finds nothing
    // for an empty text, which UncToDrive accepts.
    EXPECT_TRUE(drive.FindMappedDrive(u"/srv/c/x"));
    EXPECT_EQ(drive, QString("C:"));
    EXPECT_FALSE(drive.FindMappedDrive(u""));
}

TEST_F(FstringDriveMap, PosixPathOfEitherForm)
{
    // A path relative to a drive starts at the mapped folder, so "C:x.kvo" becomes "/srv/c/x.kvo".
    // Text without a drive needs no map and only has its backslashes turned.
    const struct {
        const char* text;
        const char* path;
    } rows[] = {
        {"C:\\Titles\\A.kvo", "/srv/c/Titles/A.kvo"},
        {"C:x.kvo", "/srv/c/x.kvo"},
        {"d:", "/data"},
        {"sub\\x.kvo", "sub/x.kvo"},
        {"/p/q", "/p/q"},
        {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FSTRING text(row.text);
        EXPECT_TRUE(text.ToPosixPath());
        EXPECT_EQ(text, QString(row.path));
    }
    // An unmapped drive must leave the text alone and also put a message that names the drive
    // where current_message_text finds it.
    FSTRING unmapped("Q:\\x");
    EXPECT_FALSE(unmapped.ToPosixPath());
    EXPECT_EQ(unmapped, QString("Q:\\x"));
    EXPECT_EQ(current_message_text(), QString("Drive Q: is not mapped to a folder"));
}

TEST_F(FstringDriveMap, DotsNeverClimbAboveTheMappedFolder)
{
    // On the drive "C:\\.." is "C:\\": the folder a drive is mapped to is its root.
    const struct {
        const char* text;
        const char* path;
    } rows[] = {
        {"C:\\..\\..\\etc\\passwd", "/srv/c/etc/passwd"},
        {"C:/../../../../etc/passwd", "/srv/c/etc/passwd"},
        {"C:..\\x.kvo", "/srv/c/x.kvo"},
        {"C:\\titles\\..\\a.kvo", "/srv/c/a.kvo"},
        {"C:\\titles\\.\\a.kvo", "/srv/c/titles/a.kvo"},
        {"C:\\a\\..\\..\\b\\..\\..", "/srv/c"},
        {"E:\\..\\x", "/data/e/x"},
    };
    // In "C:\\a\\..\\..\\b\\..\\.." the first ".." removes a, the second finds nothing left and is
    // dropped, and b goes the same way, which leaves "/srv/c". The dots must be resolved on the
    // drive's part before the folder is put in front; afterwards they would eat into "/srv/c".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        FSTRING text(row.text);
        EXPECT_TRUE(text.ToPosixPath());
        EXPECT_EQ(text, QString(row.path));
        FSTRING unc(row.text);
        // DriveToUnc refuses "C:..\\x.kvo", so it is tried only where a separator follows the
        // colon. The size test comes first because it guards the index.
        if (unc.size() > 2 && (unc[2] == u'\\' || unc[2] == u'/')) {
            EXPECT_TRUE(unc.DriveToUnc());
            EXPECT_EQ(unc, QString(row.path));
        }
    }
}

// A plain TEST, so no map is written, and the fixture's deletion keeps an earlier one from showing
// up here. The message gives the letter in upper case although the path has "c:".
TEST(FstringDriveMapEmpty, EveryDriveIsAnErrorNamingIt)
{
    FSTRING text("c:\\x.kvo");
    EXPECT_FALSE(text.ToPosixPath());
    EXPECT_EQ(current_message_text(), QString("Drive C: is not mapped to a folder"));
    EXPECT_FALSE(text.DriveToUnc());
    EXPECT_EQ(text, QString("c:\\x.kvo"));
    FSTRING posix("/x");
    EXPECT_FALSE(posix.UncToDrive());
}

// ---- the filename_util routine ----

TEST(FstringFilenameUtil, ExtractsEachPart)
{
    // Part 0 is the folder, 1 the drive, 2 the full file name, 3 the name and 4 the extension with
    // its dot. A number outside 0 to 4 gives an empty text, not an error.
    const struct {
        const char* name;
        int part;
        const char* result;
    } rows[] = {
        {"C:\\a\\b.txt", 0, "C:\\a"},
        {"C:\\a\\b.txt", 1, "C:"},
        {"C:\\a\\b.txt", 2, "b.txt"},
        {"C:\\a\\b.txt", 3, "b"},
        {"C:\\a\\b.txt", 4, ".txt"},
        {"C:\\a\\b.txt", 5, ""},
        {"C:\\a\\b.txt", -1, ""},
        {"/home/u/t.kvo", 0, "/home/u"},
        {"/home/u/t.kvo", 1, ""},
        {"C:\\", 0, "C:\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString("%1 part %2").arg(row.name).arg(row.part).toStdString());
        EXPECT_EQ(cmd_filename_util(row.name, row.part), QString(row.result));
    }
    // The keyword table and the part numbers must stay in step: "extension" has to mean the same 4
    // as in the rows above, and five entries cover 0 to 4.
    EXPECT_EQ(choice_value(filename_util_part_choices, "extension"), 4);
    EXPECT_EQ(choice_keyword(filename_util_part_choices, 2), QString("simple"));
    EXPECT_EQ(choice_count(filename_util_part_choices), 5);
}
}
