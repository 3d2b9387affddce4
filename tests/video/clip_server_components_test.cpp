// The clip-server components found in the clip-server folders: the component the tests
// build (tests/support/file_clip_server.cpp: clips kept as files, played through FFmpeg) is
// installed and made through the program's own maker; a truncated copy, a plain library,
// one of another category, a text file and a second copy of the same class id are skipped
// and named in the log. The table check refuses what a component could get wrong.
#include "core/log_file.h"
#include "support/test_env.h"
#include "video/clip_edit.h"
#include "video/clip_server_component.h"
#include "video/clip_server_components.h"
#include "video/clip_server_list.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// Builds component folders, lets the program scan them, and compares what it accepts, logs and
// plays with what is expected. The fixture points the log, the component folders, the maker and
// the component's store at one temporary directory, and this shared program state must be put back
// after each test. One test reads the scan's results and log, one drives a real component from
// load to delete through the wrapper, and the last checks hand-made tables without any library.
// The class id below is the built component's own, so it must match the one compiled into it.
const QString component_class_id = QStringLiteral("{6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41}");

// Joins the log files from the last name listed to the first. A file that does not open adds
// nothing, so a missing log shows up as a failed search in the caller.
QString log_text()
{
    QString all;
    const QStringList names = get_log_file().FileNames();
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(*it);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

// A negative count copies the whole file, any other at most that many bytes, which is how the
// tests cut a library or a movie short. An empty source counts as copied, since 0 bytes written
// equals 0 read.
bool copy_bytes(const QString& from, const QString& to, qint64 count = -1)
{
    QFile in(from);
    QFile out(to);
    // The source is opened first, so a missing one leaves no empty target behind.
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = count < 0 ? in.readAll() : in.read(count);
    return out.write(bytes) == bytes.size();
}

// A movie FFmpeg writes from its test pattern; empty when ffmpeg is missing.
QString make_clip(const QString& folder, const QString& name)
{
    const QString path = folder + "/" + name;
    QProcess ffmpeg;
    // Must come before start, because a child process takes its settings as they are when it
    // starts.
    pin_tool_locale(ffmpeg);
    // One second at 10 frames a second gives 10 frames, the count the playing test expects. The
    // ffv1 codec is lossless, and -y keeps ffmpeg from stopping to ask about an existing file.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=duration=1:size=64x48:rate=10", "-c:v", "ffv1", path});
    // The wait also fails when ffmpeg never started, so the exit code is looked at only after a
    // real run.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

// The frames' MD5s as `ffmpeg -f framemd5` gives them, in order.
QStringList framemd5(const QString& path)
{
    QProcess ffmpeg;
    pin_tool_locale(ffmpeg);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "framemd5", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    QStringList sums;
    // Header lines start with # and are dropped. The sum is the last comma-separated field: "0, 3,
    // 3, 1, 9216, ab12" gives "ab12".
    for (const QString& line : QString::fromUtf8(ffmpeg.readAllStandardOutput()).split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            sums << line.section(',', -1).trimmed();
    return sums;
}

// Each test gets its own empty component folder. The log is set up before any scan so that the
// skip lines land in it, and the former maker is kept to be restored at the end. The directory
// itself goes last, when the member is destroyed after TearDown.
class ClipServerComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path() + "/clip-servers";
        ASSERT_TRUE(QDir().mkpath(m_folder));
        log_configure(m_dir.path() + "/log", 1, 1000000);
        m_maker_before = set_clip_server_maker(clip_server_component_maker());
        set_clip_server_component_folders({m_folder});
        // The component takes its store folder from the environment; the playing test later reads
        // frames.md5 there.
        qputenv("FILE_CLIP_SERVER_STORE", (m_dir.path() + "/store").toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("FILE_CLIP_SERVER_STORE");
        set_clip_server_component_folders({});
        set_clip_server_maker(m_maker_before);
        log_reset();
    }

    QTemporaryDir m_dir;
    QString m_folder;
    CLIP_SERVER_MAKER m_maker_before;
};

// The letters put a_files.so first by name, and f_again.so with the same class id after it, so the
// later file is the one expected to be refused.
TEST_F(ClipServerComponents, TheBuiltComponentIsFoundAndTheOthersAreSkippedByName)
{
    const QString component = m_folder + "/a_files.so";
    ASSERT_TRUE(copy_bytes(QStringLiteral(FILE_CLIP_SERVER), component));
    const struct {
        const char* file;
        std::function<bool(const QString&)> make;
        // Only the start of the logged reason: the duplicate's line goes on after "is that of".
        const char* reason;
    } skipped[] = {
        {"b_truncated.so", [](const QString& to) { return copy_bytes(QStringLiteral(FILE_CLIP_SERVER), to, 2000); },
         "it does not load"},
        {"c_plain.so", [](const QString& to) { return copy_bytes(QStringLiteral(PLAIN_CLIP_LIBRARY), to); },
         "it has no entry vellastro_clip_component"},
        {"d_other_category.so",
         [](const QString& to) { return copy_bytes(QStringLiteral(WRONG_CATEGORY_CLIP_SERVER), to); },
         "it is of another category ({00000000-0000-0000-0000-0000000000AB})"},
        {"e_text.so",
         [](const QString& to) {
             QFile file(to);
             return file.open(QIODevice::WriteOnly) && file.write("not a library\n") > 0;
         },
         "it does not load"},
        {"f_again.so", [](const QString& to) { return copy_bytes(QStringLiteral(FILE_CLIP_SERVER), to); },
         "its class id {6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41} is that of"},
    };
    // Every file must be in place before the first query below, since that scan's result is kept.
    for (const auto& s : skipped)
        ASSERT_TRUE(s.make(m_folder + "/" + s.file)) << s.file;

    QStringList names;
    QStringList protocols;
    clip_server_protocols_installed(&names, &protocols);
    // Comparing whole lists also proves that none of the five other files added an entry.
    EXPECT_EQ(names, QStringList{QStringLiteral("File Clip Server")});
    EXPECT_EQ(protocols, QStringList{component_class_id});
    const QString log = log_text();
    for (const auto& s : skipped) {
        SCOPED_TRACE(s.file);
        // One arg call with three values fills the places in a single pass, so a % sign in the
        // folder's path cannot be taken for a place.
        const QString line = QStringLiteral("Clip server component %1/%2 skipped: %3")
                                 .arg(m_folder, QString::fromLatin1(s.file), QString::fromLatin1(s.reason));
        EXPECT_TRUE(log.contains(line)) << log.toStdString();
    }
    EXPECT_TRUE(log.contains("Clip server component " + component + ": " + component_class_id + " File Clip Server"));

    // Scanned once until the list is invalidated: a component added since is found after.
    ASSERT_TRUE(QFile::remove(m_folder + "/f_again.so"));
    // Both copies have to go: with f_again.so left, the rescan would find the same class id again.
    ASSERT_TRUE(QFile::remove(component));
    names.clear();
    clip_server_protocols_installed(&names, nullptr);
    // Still one, although its file is gone: the answer comes from the kept list.
    EXPECT_EQ(names.size(), 1);
    invalidate_clip_server_list();
    names.clear();
    clip_server_protocols_installed(&names, nullptr);
    // The rescan meets only the four files that were refused before.
    EXPECT_TRUE(names.isEmpty());
}

// Follows one clip through a server: load, list, run, compare the frames, refuse a bad file,
// delete. The component is made straight from its class id, so no server needs to be configured.
TEST_F(ClipServerComponents, AServerKeepsClipsAsFilesAndPlaysThemThroughFFmpeg)
{
    ASSERT_TRUE(copy_bytes(QStringLiteral(FILE_CLIP_SERVER), m_folder + "/files.so"));
    const QString clip = make_clip(m_dir.path(), QStringLiteral("pattern.mkv"));
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg made no clip";
    QString message;
    std::unique_ptr<CLIP_EDIT> edit = clip_server_create(QUuid::fromString(component_class_id), &message);
    ASSERT_NE(edit, nullptr) << message.toStdString();
    EXPECT_EQ(edit->ProtocolName(), QStringLiteral("File Clip Server"));
    // The wrapper takes ownership and edit is null from here on, so the protocol name had to be
    // asked before.
    CLIP_SERVER_WRAPPER server(std::move(edit));
    ASSERT_TRUE(server.IsReady()) << server.GetErrorText().toStdString();
    EXPECT_FALSE(server.IsPlayerKind());

    CLIP_REQUEST load;
    load.clip_name = clip;
    EXPECT_EQ(server.SendRequest(load, 1, 1, 0), 1) << server.GetErrorText().toStdString();
    // The request held a full path; the server lists the clip by its file name alone.
    EXPECT_EQ(server.FirstClipName(), QStringLiteral("pattern.mkv"));
    EXPECT_EQ(server.NextClipName(), QString());
    EXPECT_EQ(server.Run(), 1) << server.GetErrorText().toStdString();
    EXPECT_EQ(server.GetStatus(), 2);
    // Read straight after Run with no wait, so the test relies on every frame having been written
    // by then.
    QFile played(m_dir.path() + "/store/frames.md5");
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    QStringList sums;
    for (const QString& line : QString::fromUtf8(played.readAll()).split('\n', Qt::SkipEmptyParts))
        sums << line.section(' ', 1);
    const QStringList expected = framemd5(clip);
    // Without this count two empty lists would compare equal and the next check would prove
    // nothing.
    EXPECT_EQ(expected.size(), 10);
    EXPECT_EQ(sums, expected);

    // A file FFmpeg cannot read is refused, and says why.
    const QString unreadable = m_dir.path() + "/broken.mkv";
    // The first 100 bytes of the movie, too few to hold its frames.
    ASSERT_TRUE(copy_bytes(clip, unreadable, 100));
    CLIP_REQUEST broken;
    broken.clip_name = unreadable;
    EXPECT_EQ(server.SendRequest(broken, 1, 1, 0), 0);
    // The rest of the text depends on FFmpeg, so only the part before it is compared.
    EXPECT_TRUE(server.GetErrorText().startsWith("cannot read clip " + unreadable + ": "));

    EXPECT_EQ(server.DeleteClip(load), 1);
    // Empty also shows that the refused broken.mkv left no entry in the store.
    EXPECT_EQ(server.FirstClipName(), QString());
    // Deleting from an already empty store counts as success.
    EXPECT_EQ(server.DeleteAllClips(), 1);
}

// Fills the create field of the table below; a call would give no component.
void* no_server()
{
    return nullptr;
}

TEST(ClipComponentTable, WhatAComponentGetsWrongIsNamed)
{
    // A whole table passes; each case breaks one thing of it.
    VELLASTRO_CLIP_COMPONENT base{};
    // The table starts zeroed, so an operation that is not set here stays null and the check can
    // name it as lacking.
    base.version = VELLASTRO_CLIP_COMPONENT_VERSION;
    base.category = VELLASTRO_CLIP_SERVER_CATEGORY;
    base.class_id = "{6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41}";
    base.name = "Named";
    base.create = no_server;
    base.destroy = [](void*) {};
    // Nothing to free, as the text operations of this table return null.
    base.free_text = [](char*) {};
    base.initialize = [](void*) { return 1; };
    base.kind = [](void*) { return 1; };
    base.first_clip_name = [](void*) -> char* { return nullptr; };
    base.next_clip_name = [](void*) -> char* { return nullptr; };
    base.delete_named_clip = [](void*, const char*) { return 0; };
    base.error_text = [](void*) -> char* { return nullptr; };
    base.send_request = [](void*, const VELLASTRO_CLIP_REQUEST*, int32_t, int32_t, int32_t) { return 0; };
    base.run = [](void*) { return 0; };
    base.go_to_frame = [](void*, int32_t, int32_t) { return 0; };
    base.set_position = [](void*, int32_t) { return 0; };
    base.stop = [](void*, int32_t) { return 0; };
    base.command = [](void*, int32_t, const char*, int32_t, int32_t) { return 0; };
    base.get_status = [](void*) { return 0; };
    base.delete_clip = [](void*, const VELLASTRO_CLIP_REQUEST*) { return 0; };

    const struct {
        const char* name;
        std::function<void(VELLASTRO_CLIP_COMPONENT&)> change;
        // Empty when the table must be accepted.
        const char* reason;
    } cases[] = {
        {"a whole table", [](VELLASTRO_CLIP_COMPONENT&) {}, ""},
        {"another version", [](VELLASTRO_CLIP_COMPONENT& t) { t.version = 2; },
         "its table is of version 2; this program reads version 1"},
        {"no category", [](VELLASTRO_CLIP_COMPONENT& t) { t.category = nullptr; }, "it is of another category ()"},
        {"another category", [](VELLASTRO_CLIP_COMPONENT& t) { t.category = "{00000000-0000-0000-0000-000000000001}"; },
         "it is of another category ({00000000-0000-0000-0000-000000000001})"},
        {"a class id that is none", [](VELLASTRO_CLIP_COMPONENT& t) { t.class_id = "files"; },
         "its class id \"files\" is no class id"},
        {"an operation missing", [](VELLASTRO_CLIP_COMPONENT& t) { t.run = nullptr; }, "it lacks the operation run"},
        {"the free function missing", [](VELLASTRO_CLIP_COMPONENT& t) { t.free_text = nullptr; },
         "it lacks the operation free_text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's damage does not reach the next.
        VELLASTRO_CLIP_COMPONENT table = base;
        c.change(table);
        QUuid id;
        QString name;
        EXPECT_EQ(check_clip_component(&table, &id, &name), QString::fromUtf8(c.reason));
        // Id and name are compared only for the accepted table.
        if (!*c.reason) {
            EXPECT_EQ(id, QUuid::fromString(component_class_id));
            EXPECT_EQ(name, QStringLiteral("Named"));
        }
    }
    EXPECT_EQ(check_clip_component(nullptr, nullptr, nullptr), QStringLiteral("its entry gives no table"));
    // Texts are UTF-8 up to their NUL; bad bytes are replaced, never read past.
    EXPECT_EQ(clip_component_text(nullptr), QString());
    // The bytes C3 A9 are one letter in UTF-8, so five bytes give four characters.
    EXPECT_EQ(clip_component_text("Caf\xc3\xa9"), QStringLiteral(u"Café"));
    // The literal is split because b is a hex digit and would otherwise join the escape. FF occurs
    // nowhere in UTF-8 and becomes one replacement character, while the b after it is kept.
    EXPECT_EQ(clip_component_text("a\xff" "b"), QStringLiteral(u"a\uFFFDb"));
}
} // namespace
