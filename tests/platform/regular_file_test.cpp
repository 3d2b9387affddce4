// Opening names of a kind: regular files only for what the program reads and writes,
// character devices only for the devices it drives; everything else is refused at once.
// Every open and change asks the judge first and keeps to the way it answers: a folder
// swapped for a link after the judge looked leads nowhere, and the file opened is judged
// by what it is (a guarded file, a second hard link), not by its name.
#include "platform/regular_file.h"

#include "support/special_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// A read up to a limit gives what the file holds, or one byte past the limit, also when the
// file grows after its size was taken (as an appender writing while the file is read).
TEST(RegularFile, ReadUpToALimitStopsOneBytePastItWhateverTheFileDoes)
{
    const QString path = test_root_dir() + "/read_up_to.bin";
    struct CASE {
        const char* name;
        qint64 size;       // bytes in the file when it is opened
        qint64 skipped;    // bytes read before
        qint64 appended;   // bytes written after the open
        qint64 limit;
        qint64 expected;   // bytes the read gives
    };
    const CASE cases[] = {
        {"empty", 0, 0, 0, 100, 0},
        {"small under a large limit", 10, 0, 0, qint64(64) << 20, 10},
        {"exactly the limit", 100, 0, 0, 100, 100},
        {"past the limit", 150, 0, 0, 100, 101},
        {"from the middle", 100, 40, 0, 100, 60},
        {"grown after the open, within", 10, 0, 50, 100, 60},
        {"grown after the open, past", 10, 0, 300000, 100000, 100001},
        {"zero limit", 5, 0, 0, 0, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray content(c.size + c.appended, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char('a' + i % 26);
        QFile writer(path);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(writer.write(content.left(c.size)), c.size);
        writer.flush();
        QFile file(path);
        ASSERT_TRUE(open_regular_qfile(file));
        if (c.skipped)
            ASSERT_EQ(file.read(c.skipped).size(), c.skipped);
        ASSERT_EQ(writer.write(content.mid(c.size)), c.appended);
        writer.close();
        const QByteArray read = read_up_to(file, c.limit);
        EXPECT_EQ(read.size(), c.expected);
        EXPECT_EQ(read, content.mid(c.skipped, c.expected));
    }
}

TEST(RegularFile, OnlyRegularFilesOpenAndOthersAreRefusedAtOnce)
{
    const QString folder = test_root_dir() + "/regular_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_regular_file");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        for (int flags : {O_RDONLY, O_WRONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC}) {
            const OPENED_DESCRIPTOR opened = open_regular_file(special.path, flags);
            EXPECT_FALSE(opened.IsOpen()) << flags;
            EXPECT_TRUE(opened.wrong_kind) << flags;
        }
        QFile file(special.path);
        QString why;
        EXPECT_FALSE(open_regular_qfile(file, &why));
        EXPECT_EQ(why, "'" + special.path + "' is not a file");
        EXPECT_TRUE(is_special_file(special.path));
    }

    // A regular file opens, and reads and writes wait as usual afterwards.
    const QString plain = folder + "/plain.txt";
    const OPENED_DESCRIPTOR made = open_regular_file(plain, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(made.IsOpen());
    EXPECT_EQ(::fcntl(made.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::write(made.fd, "abc", 3), 3);
    ::close(made.fd);
    QFile file(plain);
    ASSERT_TRUE(open_regular_qfile(file));
    EXPECT_EQ(file.readAll(), "abc");
    EXPECT_FALSE(is_special_file(plain));

    // A missing name is no refusal: the system's reason comes back.
    const OPENED_DESCRIPTOR missing = open_regular_file(folder + "/missing", O_RDONLY);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.wrong_kind);
    EXPECT_EQ(missing.os_error, ENOENT);
}

TEST(RegularFile, ADeviceMustBeACharacterDevice)
{
    const QString folder = test_root_dir() + "/device_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_character_device");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        const OPENED_DESCRIPTOR opened = open_character_device(special.path, O_RDWR);
        const bool device = QString(special.kind) == "device";
        EXPECT_EQ(opened.IsOpen(), device);
        EXPECT_EQ(opened.wrong_kind, !device);
        if (opened.IsOpen())
            ::close(opened.fd);
    }
    QFile plain(folder + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(open_character_device(plain.fileName(), O_RDWR).wrong_kind);
}

TEST(RegularFile, ADiskIsABlockDeviceOrAnImageOpenedReadOnly)
{
    const QString folder = test_root_dir() + "/disk_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_disk_read_only");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        const OPENED_DISK disk = open_disk_read_only(special.path);
        EXPECT_FALSE(disk.IsOpen());
        EXPECT_TRUE(disk.wrong_kind);
    }
    EXPECT_EQ(open_disk_read_only(folder + "/missing").os_error, ENOENT);

    // An image past 4 GB (sparse): its last bytes are read where they are, not 4 GB lower.
    const QString image = folder + "/big.img";
    const std::uint64_t far = (std::uint64_t(1) << 32) + 2048;
    {
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "near", 4, 2048), 4);
        ASSERT_EQ(::pwrite(fd, "far!", 4, off_t(far)), 4);
        ::close(fd);
    }
    const OPENED_DISK disk = open_disk_read_only(image);
    ASSERT_TRUE(disk.IsOpen());
    EXPECT_EQ(disk.sector_size, 512u);
    EXPECT_EQ(disk.size, far + 4);
    EXPECT_EQ(::fcntl(disk.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(::fcntl(disk.fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[5] = {};
    ASSERT_TRUE(read_disk_bytes(disk.fd, far, bytes, 4));
    EXPECT_STREQ(bytes, "far!");
    ASSERT_TRUE(read_disk_bytes(disk.fd, 2048, bytes, 4));
    EXPECT_STREQ(bytes, "near");
    // A read that runs past the end fails rather than giving part of what was asked.
    EXPECT_FALSE(read_disk_bytes(disk.fd, far, bytes, 5));
    EXPECT_FALSE(read_disk_bytes(disk.fd, far + 4, bytes, 1));
    EXPECT_EQ(::write(disk.fd, "x", 1), -1);
    ::close(disk.fd);
    EXPECT_FALSE(read_disk_bytes(-1, 0, bytes, 1));
}

TEST(RegularFile, RemovableDrivesAreTheWholeDisksTheKernelMarksRemovable)
{
    // A block folder laid out as the kernel's: a fixed disk, a stick with its model, a card
    // reader with no card in it, and a folder with no removable mark at all.
    const QString blocks = test_root_dir() + "/removable_sys/block";
    const auto put = [&](const QString& relative, const QByteArray& value) {
        const QString path = blocks + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value);
    };
    put("sda/removable", "0\n");
    put("sda/size", "1000000\n");
    put("sdc/removable", "1\n");
    put("sdc/size", "2880\n");
    put("sdc/device/vendor", "ACME    \n");
    put("sdc/device/model", "Stick 3000      \n");
    put("mmcblk0/removable", "1\n");
    put("mmcblk0/size", "0\n");
    put("loop0/size", "8\n");
    const std::vector<REMOVABLE_DRIVE> drives = removable_drives(blocks, "/dev");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].device, "/dev/mmcblk0");
    EXPECT_EQ(drives[0].size, 0u);
    EXPECT_EQ(drives[0].description, "");
    EXPECT_EQ(drives[1].device, "/dev/sdc");
    EXPECT_EQ(drives[1].size, 2880u * 512u);
    EXPECT_EQ(drives[1].description, "ACME Stick 3000");
    EXPECT_TRUE(removable_drives(blocks + "/none", "/dev").empty());
}

namespace
{
// A judge that hears every path and refuses those with "refused" in their name, as the
// program's raises its refusal; the names it was asked to change, and to read.
QStringList g_judged;
QStringList g_judged_reads;
FILE_WAY recording_judge(const QString& path, FILE_ACCESS access)
{
    (access == FILE_ACCESS::change ? g_judged : g_judged_reads) << QFileInfo(path).fileName();
    if (path.contains(QStringLiteral("refused")))
        throw std::runtime_error("refused");
    return {};
}

struct JUDGE_SCOPE {
    explicit JUDGE_SCOPE(FILE_WAY (*way)(const QString&, FILE_ACCESS) = recording_judge)
    {
        g_judged.clear();
        g_judged_reads.clear();
        FILE_JUDGE judge;
        judge.way = way;
        m_previous = set_file_judge(judge);
    }
    ~JUDGE_SCOPE() { set_file_judge(m_previous); }
    FILE_JUDGE m_previous;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// Every change of the layer asks the judge about each path it touches before it acts; a
// refusal leaves the disk as it was, and the program's own functions ask nothing.
TEST(FileLayer, EveryChangeAsksTheJudgeAboutEachPathFirst)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dir = folder.path();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        QStringList judged;
    } cases[] = {
        {"a write-open", [&] { ::close(open_regular_file(dir + "/refused.txt", O_WRONLY | O_CREAT).fd); },
         {"refused.txt"}},
        {"a removal", [&] { remove_file(dir + "/refused_old.txt"); }, {"refused_old.txt"}},
        {"a rename's new name", [&] { rename_file(dir + "/old.txt", dir + "/refused_new.txt"); },
         {"old.txt", "refused_new.txt"}},
        {"a rename's old name", [&] { rename_file_no_replace(dir + "/refused_old.txt", dir + "/new.txt"); },
         {"refused_old.txt"}},
        {"a folder made", [&] { make_folder(dir + "/refused_folder"); }, {"refused_folder"}},
        {"a folder path made", [&] { make_folder_path(dir + "/refused_deep/inner"); }, {"refused_deep"}},
        {"a copy", [&] { copy_file(dir + "/old.txt", dir + "/refused_copy.txt"); }, {"refused_copy.txt"}},
        {"a whole file saved", [&] { save_whole_file(dir + "/refused_save.txt", "x"); }, {"refused_save.txt"}},
        {"a scratch beside its target", [&] { open_scratch_beside(dir + "/refused_doc.kvo", 0644, nullptr); },
         {"refused_doc.kvo"}},
        {"a Qt writer", [&] {
             QFile file(dir + "/refused_q.txt");
             open_qfile_for_writing(file, QIODevice::WriteOnly);
         }, {"refused_q.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir + "/old.txt", "old");
        write(dir + "/refused_old.txt", "kept");
        const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const JUDGE_SCOPE judge;
        EXPECT_ANY_THROW(c.change());
        EXPECT_EQ(g_judged, c.judged);
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(contents(dir + "/refused_old.txt"), "kept");
    }
    // What the judge allows is done; the program's own files ask it nothing.
    const JUDGE_SCOPE judge;
    EXPECT_TRUE(rename_file(dir + "/old.txt", dir + "/moved.txt"));
    EXPECT_TRUE(make_folder_path(dir + "/deep/inner"));
    EXPECT_TRUE(QFileInfo(dir + "/deep/inner").isDir());
    EXPECT_EQ(g_judged, QStringList({"old.txt", "moved.txt", "deep", "inner"}));
    g_judged.clear();
    EXPECT_TRUE(remove_program_file(dir + "/refused_old.txt"));
    EXPECT_TRUE(make_program_folder(dir + "/refused_own", 0700));
    const OPENED_DESCRIPTOR own = open_program_file(dir + "/refused_log.txt", O_WRONLY | O_CREAT | O_APPEND);
    EXPECT_TRUE(own.IsOpen());
    ::close(own.fd);
    EXPECT_TRUE(g_judged.isEmpty()) << g_judged.join(u' ').toStdString();
}

// The rename that never replaces: a taken name is refused with EEXIST and both files stay;
// a free one is taken.
TEST(FileLayer, ARenameThatNeverReplacesLeavesATakenNameAlone)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString from = folder.filePath("take_0001.kvo");
    const QString taken = folder.filePath("take_0002.kvo");
    const QString free = folder.filePath("take_0003.kvo");
    for (const auto& [path, bytes] : {std::pair{from, QByteArray("first")}, std::pair{taken, QByteArray("second")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    int error = 0;
    EXPECT_FALSE(rename_file_no_replace(from, taken, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(contents(from), "first");
    EXPECT_EQ(contents(taken), "second");
    EXPECT_TRUE(rename_file_no_replace(from, free, &error));
    EXPECT_EQ(contents(free), "first");
    EXPECT_FALSE(QFileInfo::exists(from));
    // The program's own form behaves alike.
    EXPECT_FALSE(rename_program_file_no_replace(free, taken, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(contents(taken), "second");
}

// Every open to read asks the judge as well; a refused read opens nothing.
TEST(FileLayer, EveryReadAsksTheJudgeFirst)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString refused = folder.filePath("refused.txt");
    {
        QFile file(refused);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    const struct {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"a descriptor", [&] { ::close(open_regular_file(refused, O_RDONLY).fd); }},
        {"a Qt file", [&] {
             QFile file(refused);
             open_regular_qfile(file);
         }},
        {"a disk image", [&] { ::close(open_disk_read_only(refused).fd); }},
        {"a plain descriptor", [&] { ::close(open_descriptor(refused, O_RDONLY)); }},
        {"a copy's source", [&] { copy_file(refused, folder.filePath("copy.txt")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JUDGE_SCOPE judge;
        EXPECT_ANY_THROW(c.read());
        EXPECT_EQ(g_judged_reads, QStringList{"refused.txt"});
        EXPECT_TRUE(g_judged.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("copy.txt")));
    }
}

// The folder below another, reached by the system's walk and part by part alike: a link or
// a file on the way stops it, and so does a way up out of the base.
TEST(FileLayer, AFolderBelowIsReachedWithoutFollowingALink)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString base = folder.path();
    ASSERT_TRUE(QDir().mkpath(base + "/a/b"));
    ASSERT_TRUE(QFile::link(base + "/a", base + "/link"));
    ASSERT_TRUE(QFile::link(base + "/a/b", base + "/a/link_to_b"));
    {
        QFile file(base + "/a/file");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const struct {
        const char* name;
        QString below;
        QString reached;   // empty: refused with error
        int error;
    } cases[] = {
        {"two folders down", "a/b", base + "/a/b", 0},
        {"the base itself", "", base, 0},
        {"a link on the way", "link/b", QString(), ELOOP},
        {"a link at the end", "a/link_to_b", QString(), ELOOP},
        {"a file on the way", "a/file/x", QString(), ENOTDIR},
        {"up out of the base", "../x", QString(), EXDEV},
    };
    const int base_fd = ::open(QFile::encodeName(base).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_fd, 0);
    for (const BENEATH_WALK walk : {BENEATH_WALK::system, BENEATH_WALK::part_by_part}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (walk == BENEATH_WALK::system ? " (the system's walk)" : " (part by part)"));
            errno = 0;
            const int fd = open_folder_beneath(base_fd, c.below, walk);
            if (c.reached.isEmpty()) {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, c.error) << std::strerror(errno);
                continue;
            }
            ASSERT_GE(fd, 0) << std::strerror(errno);
            struct stat opened;
            struct stat named;
            ASSERT_EQ(::fstat(fd, &opened), 0);
            ASSERT_EQ(::stat(QFile::encodeName(c.reached).constData(), &named), 0);
            EXPECT_EQ(opened.st_ino, named.st_ino);
            EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
            ::close(fd);
        }
    }
    ::close(base_fd);
}

namespace
{
// A tree with a data folder the judge holds callers to and a settings folder beside it,
// and a judge whose way starts at the data folder; what it refused is kept.
class JudgedWay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.isValid());
        root = m_tree.path();
        data = root + "/data";
        settings = root + "/settings";
        ASSERT_TRUE(QDir().mkpath(data + "/inbox/sw") && QDir().mkpath(settings));
        Write(settings + "/user.ini", "[settings]\nremote_shell=0\n");
        Write(settings + "/story.txt", "the operator's own");
        Write(data + "/inbox/sw/story.txt", "a story");
        Write(data + "/inbox/a.txt", "a");
        g_data = data;
        g_settings = settings;
        g_findings.clear();
        FILE_JUDGE judge;
        judge.way = way;
        judge.refuse_finding = refuse;
        judge.guarded_files = guarded;
        m_previous = set_file_judge(judge);
    }
    void TearDown() override
    {
        set_file_judge(m_previous);
        set_file_open_seam(nullptr);
        set_beneath_walk(BENEATH_WALK::system);
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Every name with what it holds.
    static QMap<QString, QByteArray> Listing(const QString& folder)
    {
        QMap<QString, QByteArray> listing;
        for (const QFileInfo& entry :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            listing.insert(entry.fileName(), entry.isSymLink() ? QByteArray("link") : contents(entry.filePath()));
        return listing;
    }

    // The way: below the data folder, without links, one link only; elsewhere, as named.
    static FILE_WAY way(const QString& path, FILE_ACCESS)
    {
        FILE_WAY found;
        if (path.startsWith(g_data + "/")) {
            found.folder = g_data;
            found.below = path.mid(g_data.size() + 1);
            found.one_link_only = true;
        }
        return found;
    }
    static void refuse(const QString& path, FILE_ACCESS, FILE_FINDING finding)
    {
        g_findings << QStringLiteral("%1 %2").arg(int(finding)).arg(QFileInfo(path).fileName());
        throw std::runtime_error("refused");
    }
    static QStringList guarded() { return {g_settings + "/user.ini"}; }

    static QString g_data;
    static QString g_settings;
    static QStringList g_findings;
    QString root;
    QString data;
    QString settings;

private:
    QTemporaryDir m_tree;
    FILE_JUDGE m_previous;
};
QString JudgedWay::g_data;
QString JudgedWay::g_settings;
QStringList JudgedWay::g_findings;

// The swap a hostile local process makes: the folder judged goes, a link to the settings
// folder takes its name.
QString g_swap_folder;
QString g_swap_target;
void swap_folder_for_link(const QString&)
{
    if (QFileInfo(g_swap_folder).isSymLink())
        return;
    ASSERT_EQ(::rename(QFile::encodeName(g_swap_folder).constData(),
                       QFile::encodeName(g_swap_folder + ".real").constData()),
              0);
    ASSERT_TRUE(QFile::link(g_swap_target, g_swap_folder));
}
} // namespace

// A folder swapped for a link into the settings folder between the judge's look and the
// open: every open, save, folder-make, removal, rename and copy is refused as a link on the
// way, by the system's walk and part by part, and the settings folder is as it was.
TEST_F(JudgedWay, ALinkSwappedInAfterTheJudgeLookedLeadsNowhere)
{
    const QString sw = data + "/inbox/sw";
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"a new file written", [&] { ::close(open_regular_file(sw + "/evil.txt", O_WRONLY | O_CREAT).fd); }},
        {"a file read", [&] { ::close(open_regular_file(sw + "/story.txt", O_RDONLY).fd); }},
        {"a file emptied", [&] { ::close(open_regular_file(sw + "/story.txt", O_WRONLY | O_TRUNC).fd); }},
        {"a whole file saved", [&] { save_whole_file(sw + "/evil.txt", "evil"); }},
        {"a folder made", [&] { make_folder(sw + "/made"); }},
        {"a folder path made", [&] { make_folder_path(sw + "/deep/er"); }},
        {"a file removed", [&] { remove_file(sw + "/story.txt"); }},
        {"a file moved in", [&] { rename_file(data + "/inbox/a.txt", sw + "/evil.txt"); }},
        {"a file copied in", [&] { copy_file(data + "/inbox/a.txt", sw + "/evil.txt"); }},
    };
    g_swap_folder = sw;
    g_swap_target = settings;
    const QMap<QString, QByteArray> before = Listing(settings);
    for (const BENEATH_WALK walk : {BENEATH_WALK::system, BENEATH_WALK::part_by_part}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (walk == BENEATH_WALK::system ? " (the system's walk)" : " (part by part)"));
            set_beneath_walk(walk);
            g_findings.clear();
            set_file_open_seam(swap_folder_for_link);
            EXPECT_ANY_THROW(c.act());
            set_file_open_seam(nullptr);
            EXPECT_FALSE(g_findings.isEmpty());
            for (const QString& finding : g_findings)
                EXPECT_TRUE(finding.startsWith(QString::number(int(FILE_FINDING::link_on_the_way)))) << finding.toStdString();
            EXPECT_EQ(Listing(settings), before);
            // The folder back for the next case.
            ASSERT_TRUE(QFile::remove(sw));
            ASSERT_EQ(::rename(QFile::encodeName(sw + ".real").constData(), QFile::encodeName(sw).constData()), 0);
        }
    }
    // Without a swap the same way reaches the folder: the judge's way is no refusal in itself.
    set_beneath_walk(BENEATH_WALK::system);
    g_findings.clear();
    EXPECT_TRUE(save_whole_file(sw + "/new.txt", "news"));
    EXPECT_EQ(contents(sw + "/new.txt"), "news");
    EXPECT_TRUE(make_folder_path(sw + "/deep/er"));
    EXPECT_TRUE(copy_file(data + "/inbox/a.txt", sw + "/copy.txt"));
    EXPECT_TRUE(rename_file(sw + "/copy.txt", sw + "/moved.txt"));
    EXPECT_TRUE(remove_file(sw + "/moved.txt"));
    EXPECT_TRUE(g_findings.isEmpty()) << g_findings.join(u' ').toStdString();
}

// What is opened is checked on its descriptor: a guarded file is refused under any name
// (a hard link, a symbolic link, its own), for reading, writing and being replaced, and it
// loses nothing; on a one-link way a file with a second hard link is refused, one without
// opens.
TEST_F(JudgedWay, TheOpenedFileIsJudgedByWhatItIsNotByItsName)
{
    const QString ini = settings + "/user.ini";
    const QString hard = root + "/elsewhere.txt";
    const QString soft = root + "/soft.txt";
    const QString in_data = data + "/inbox/ini.txt";
    ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(hard).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(ini).constData(), QFile::encodeName(in_data).constData()), 0);
    ASSERT_TRUE(QFile::link(ini, soft));
    Write(data + "/inbox/twin_a.txt", "twins");
    ASSERT_EQ(::link(QFile::encodeName(data + "/inbox/twin_a.txt").constData(),
                     QFile::encodeName(data + "/inbox/twin_b.txt").constData()),
              0);
    const QByteArray kept = contents(ini);
    const int guarded = int(FILE_FINDING::guarded_file);
    const int second = int(FILE_FINDING::second_link);
    const struct {
        const char* name;
        QString path;
        int flags;
        int finding;   // -1: opens
    } cases[] = {
        {"the guarded file read", ini, O_RDONLY, guarded},
        {"its hard link read", hard, O_RDONLY, guarded},
        {"its symbolic link read", soft, O_RDONLY, guarded},
        {"its hard link emptied", hard, O_WRONLY | O_TRUNC, guarded},
        {"its hard link appended to", hard, O_WRONLY | O_APPEND, guarded},
        {"its hard link in the data folder read", in_data, O_RDONLY, guarded},
        {"a data file with a twin read", data + "/inbox/twin_a.txt", O_RDONLY, second},
        {"a data file with a twin emptied", data + "/inbox/twin_b.txt", O_WRONLY | O_TRUNC, second},
        {"a data file of its own", data + "/inbox/a.txt", O_RDONLY, -1},
        {"a new file outside the data folder", root + "/new.txt", O_WRONLY | O_CREAT, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_findings.clear();
        if (c.finding < 0) {
            const OPENED_DESCRIPTOR opened = open_regular_file(c.path, c.flags);
            EXPECT_TRUE(opened.IsOpen()) << opened.os_error;
            ::close(opened.fd);
            EXPECT_TRUE(g_findings.isEmpty());
            continue;
        }
        EXPECT_ANY_THROW(::close(open_regular_file(c.path, c.flags).fd));
        EXPECT_EQ(g_findings, QStringList{QStringLiteral("%1 %2").arg(c.finding).arg(QFileInfo(c.path).fileName())});
    }
    EXPECT_EQ(contents(ini), kept);
    EXPECT_EQ(contents(data + "/inbox/twin_a.txt"), "twins");
    // Replaced by a save or a move, or copied, it is refused alike.
    g_findings.clear();
    EXPECT_ANY_THROW(save_whole_file(hard, "evil"));
    EXPECT_ANY_THROW(rename_file(data + "/inbox/a.txt", hard));
    EXPECT_ANY_THROW(copy_file(hard, root + "/copy.txt"));
    EXPECT_EQ(g_findings.size(), 3);
    EXPECT_EQ(contents(ini), kept);
    EXPECT_EQ(contents(hard), kept);
    EXPECT_FALSE(QFileInfo::exists(root + "/copy.txt"));
    // The program's own road to its files asks nothing.
    const OPENED_DESCRIPTOR own = open_program_file(ini, O_RDONLY);
    EXPECT_TRUE(own.IsOpen());
    ::close(own.fd);
}
