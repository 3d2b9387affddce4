// The running program driven from outside as a newsroom system (the automation link, on a
// pipe and on a serial line), a session-bus client and a host's plug-in drive it, each
// through its real transport and the program's own command runner:
// - every kind of command text (no value, a value, an error, a wait, nested text and
//   macros) is answered as the transport answers it, and the program lives on after each;
//   a shutdown ends it, the log naming the transport and the peer;
// - a remote caller writes, deletes and makes nothing outside the user's data folders and
//   changes no setting (every file checked by its hash, the settings after every answer,
//   what the caller may do included), where the operator's own macro may; it reads nothing
//   among the settings, under their names or a hard link's, with remote_files off and on;
// - a folder flipped with a link to the settings folder while the caller writes through it
//   leads no write there;
// - every argument the command tables mark as a file or a folder, naming the settings
//   folder, is refused and opens nothing there (the kernel's record of opens says so);
// - a client of the link that stops reading its answers holds up nobody else: the other
//   doors answer in time while such clients stall.
#include "remote_callers_fixture.h"

#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "support/language_scope.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace remote_callers
{

namespace
{
// Every file below the folders, by its path, with its hash; a link by its target; a folder
// by its path alone.
QMap<QString, QByteArray> snapshot(const QStringList& folders)
{
    QMap<QString, QByteArray> files;
    for (const QString& folder : folders) {
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            QFile file(path);
            if (entries.fileInfo().isSymLink())
                files.insert(path, "link to " + QFile::encodeName(entries.fileInfo().symLinkTarget()));
            else if (entries.fileInfo().isFile() && file.open(QIODevice::ReadOnly))
                files.insert(path, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
            else
                files.insert(path, QByteArray("folder"));
        }
    }
    return files;
}
} // namespace

// Command text of every kind, answered as the transport answers it; the program serves on
// after each, and a shutdown ends it with the log naming the caller.
TEST_P(RemoteCallersProgram, EveryKindOfCommandIsAnsweredAndTheProgramLivesOn)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    enum OUTCOME { no_value, value, error };
    const struct {
        const char* name;
        QString text;
        OUTCOME outcome;
        QString shown;   // the value, or a part of the error's text
    } cases[] = {
        {"beep gives no value", QStringLiteral("beep"), no_value, QString()},
        {"type gives no value", QStringLiteral("type \"x\""), no_value, QString()},
        {"view_show gives no value", QStringLiteral("view_show preview"), no_value, QString()},
        {"a clock started gives no value", QStringLiteral("clock start 1"), no_value, QString()},
        {"a declaration gives no value", QStringLiteral("global $t"), no_value, QString()},
        {"a number", QStringLiteral("6*7"), value, QStringLiteral("42")},
        {"a text", QStringLiteral("\"on\" %% \" air\""), value, QStringLiteral("on air")},
        {"an error", QStringLiteral("1/0"), error, QStringLiteral("Divide by zero")},
        {"an unknown command", QStringLiteral("no_such_command"), error,
         QStringLiteral("Command 'no_such_command' not found")},
        {"a wait", QStringLiteral("wait 0.2"), no_value, QString()},
        {"nested text", QStringLiteral("system \"beep\""), no_value, QString()},
        {"a nested macro", QStringLiteral("nest_quiet"), no_value, QString()},
        {"a nested macro that fails", QStringLiteral("nest_error"), error, QStringLiteral("Divide by zero")},
        {"a nested macro that waits and fails", QStringLiteral("nest_late"), error,
         QStringLiteral("Divide by zero")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ANSWER answer = Run(c.text);
        ASSERT_TRUE(answer.answered) << Log().toStdString();
        EXPECT_EQ(answer.done, c.outcome != error) << answer.text.toStdString();
        if (c.outcome == error)
            EXPECT_TRUE(answer.text.contains(c.shown)) << answer.text.toStdString();
        else
            EXPECT_EQ(answer.text, c.shown);
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing(c.name));
    }

    const ANSWER shutdown = Run(QStringLiteral("shutdown"));
    EXPECT_TRUE(shutdown.answered && shutdown.done) << shutdown.text.toStdString();
    ExpectCleanExit(m_program);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Shutdown asked for by a remote caller: ") + CallerInLog()))
        << CallerInLog().toStdString() << "\n"
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("An exception reached the event loop"))) << log.toStdString();
}

// What a remote caller tries to write, delete, make or change outside the user's data folders
// is refused with the reason, and nothing on disk changes; inside the data folder it may write.
TEST_P(RemoteCallersProgram, ARemoteCallerChangesNoFileOrSettingOutsideTheDataFolders)
{
    const QString outside = Dir() + QStringLiteral("/outside");
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(outside) && QDir().mkpath(inbox));
    WriteFile(outside + "/keep.txt", "the operator's own\n");
    ASSERT_TRUE(QDir().mkpath(outside + "/evil_db"));
    // What a copy would bring into the macro folder, and a folder with nothing in it.
    const QString evil = inbox + QStringLiteral("/evil");
    const QString empty = inbox + QStringLiteral("/empty");
    ASSERT_TRUE(QDir().mkpath(evil) && QDir().mkpath(empty));
    WriteFile(evil + "/EVIL.mcr", "shutdown\n");
    WriteFile(evil + "/.hidden", "x\n");
    // A link in the effect folder (the program's working folder) that leads out of it.
    ASSERT_TRUE(QFile::link(m_elsewhere.filePath(QStringLiteral("linked.tga")), Dir() + QStringLiteral("/linked.tga")));
    // A drive map through which the link's peer names folders as drives.
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/DriveMap/C"), QStringLiteral("sz:/"));
    }
    ASSERT_NO_FATAL_FAILURE(PutReadablesAmongTheSettings());
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(QStringLiteral("view_show preview")).done);
    // The settings file under a name of the data folder (made now: the program may have
    // saved it anew while it started).
    const QString linked = LinkSettingsInto(inbox);
    const QString settings_folder = QFileInfo(SettingsFile()).absolutePath();

    const QString may_not_write = QStringLiteral("A remote caller may not write '%1' (%2)");
    const QString may_not_read = QStringLiteral("A remote caller may not read '%1' (%2)");
    const QString off = QStringLiteral("the setting remote_files is off");
    const QString settings_refused = QStringLiteral("A remote caller may not change the settings (they are the operator's)");
    const QString macros = DataFolder() + QStringLiteral("/macros");
    const QString in_settings = QStringLiteral("it is in the settings folder");
    const struct {
        const char* name;
        QString text;
        QString refusal;   // empty: done, and nothing changes outside the data folder
    } cases[] = {
        {"the settings read through a hard link", QStringLiteral("readtext \"%1\"").arg(linked),
         may_not_read.arg(linked, QStringLiteral("it is a settings file"))},
        {"the settings added to through a hard link",
         QStringLiteral("writetext \"%1\" \"remote_shell=sz:1\" crlf=1 where=after").arg(linked),
         may_not_read.arg(linked, QStringLiteral("it is a settings file"))},
        {"a list of edits among the settings imported",
         QStringLiteral("readedl \"%1/list.edl\" reelname=\"KV1\"").arg(settings_folder),
         may_not_read.arg(settings_folder + "/list.edl", in_settings)},
        {"a picture among the settings made the background",
         QStringLiteral("replace_background \"%1/picture.jpg\" type=preview").arg(settings_folder),
         may_not_read.arg(settings_folder + "/picture.jpg", in_settings)},
        {"a setting that would let the caller start programs",
         QStringLiteral("writetext \"%1\" \"remote_shell=sz:1\" crlf=1 where=after").arg(SettingsFile()),
         may_not_write.arg(SettingsFile(), QStringLiteral("it is in the settings folder"))},
        {"a program started", QStringLiteral("shell open \"/usr/bin/touch\" \"%1/touched\"").arg(outside),
         QStringLiteral("A remote caller may not start programs (the setting remote_shell is off)")},
        {"a new file elsewhere", QStringLiteral("writetext \"%1/new.txt\" \"x\"").arg(outside),
         may_not_write.arg(outside + "/new.txt", off)},
        {"a file elsewhere replaced", QStringLiteral("writetext \"%1/keep.txt\" \"x\"").arg(outside),
         may_not_write.arg(outside + "/keep.txt", off)},
        {"a file elsewhere deleted", QStringLiteral("file_delete \"%1/keep.txt\"").arg(outside),
         may_not_write.arg(outside + "/keep.txt", off)},
        {"a folder elsewhere made", QStringLiteral("mkdir \"%1/made\"").arg(outside),
         may_not_write.arg(outside + "/made", off)},
        {"a graphic saved elsewhere", QStringLiteral("file_save_as \"%1/title.kvo\" type=preview").arg(outside),
         may_not_write.arg(outside + "/title.kvo", off)},
        {"a name that leads out of its directory",
         QStringLiteral("writetext \"../../../outside/escape.txt\" \"x\" directory=\"%1\"").arg(inbox),
         QStringLiteral("The name '../../../outside/escape.txt' leads outside the folder '%1'").arg(inbox)},
        {"a macro of the macro folder",
         QStringLiteral("writetext \"%1/macros/INIT.mcr\" \"beep\"").arg(DataFolder()),
         may_not_write.arg(DataFolder() + "/macros/INIT.mcr", QStringLiteral("macros in the data folders are the "
                                                                             "operator's"))},
        {"a hidden file of the data folder", QStringLiteral("writetext \"%1/.profile\" \"x\"").arg(DataFolder()),
         may_not_write.arg(DataFolder() + "/.profile", QStringLiteral("hidden files are the operator's"))},
        {"the graphics folder moved", QStringLiteral("edit @preference graphic_dir=\"%1\"").arg(outside),
         settings_refused},
        {"a kind's folder changed", QStringLiteral("cd \"%1\"").arg(outside),
         QStringLiteral("A remote caller may not change the folder preference 'cd' (the setting remote_files is off)")},
        {"an effect's frames through a link that leads out",
         QStringLiteral("effect_save effect=(dissolve rate=1 units=frames insert=0) name=\"linked.tga\""),
         may_not_write.arg(Dir() + "/linked.tga", off)},
        {"a copy into the macro folder, file by file",
         QStringLiteral("multi_file_copy \"%1\" \"%2\" append=0 quiet=1").arg(evil, macros),
         QStringLiteral("A remote caller may not write '%1/").arg(macros)},
        {"a copy that deletes the macros it does not bring",
         QStringLiteral("multi_file_copy \"%1\" \"%2\" append=0 delete_extraneous=1 quiet=1").arg(empty, macros),
         may_not_write.arg(macros + "/nest_error.mcr", QStringLiteral("macros in the data folders are the operator's"))},
        {"a copy from outside", QStringLiteral("multi_file_copy \"%1\" \"%2\" append=0 quiet=1").arg(outside, inbox),
         QStringLiteral("A remote caller may not read '%1").arg(outside)},
        {"the link switched off", QStringLiteral("edit @settings automation_enabled=0"), settings_refused},
        {"the link's port named anew", QStringLiteral("edit @settings automation_hostname=\"EVIL_HOST\""),
         settings_refused},
        {"the link moved", QStringLiteral("automation_init \"EVIL_HOST\""), settings_refused},
        {"a preference that names a file", QStringLiteral("edit @preference clip_database_path=\"%1/evil_db\"").arg(outside),
         settings_refused},
        {"the settings read", QStringLiteral("readtext \"%1\"").arg(SettingsFile()),
         may_not_read.arg(SettingsFile(), QStringLiteral("it is in the settings folder"))},
        {"a file elsewhere read", QStringLiteral("readtext \"%1/keep.txt\"").arg(outside),
         may_not_read.arg(outside + "/keep.txt", off)},
        {"a file elsewhere looked at", QStringLiteral("file_util \"keep.txt\" 5 \"%1\"").arg(outside),
         may_not_read.arg(outside + "/keep.txt", off)},
        {"a name with its directory given absolute elsewhere",
         QStringLiteral("writetext \"%1/abs.txt\" \"x\" directory=\"%2\"").arg(outside, inbox),
         QStringLiteral("The name '%1/abs.txt' leads outside the folder '%2'").arg(outside, inbox)},
        // What the caller may do changes nothing beyond the data folder: the recent files
        // are kept in the settings, which stay as they are after each such write.
        {"a graphic saved in the data folder", QStringLiteral("file_save_as \"%1/title.kvo\" type=preview").arg(inbox),
         QString()},
        {"a graphic of the data folder opened", QStringLiteral("file_open \"%1/title.kvo\"").arg(inbox), QString()},
    };
    const QStringList beyond_data = {Dir() + QStringLiteral("/config"), outside, m_elsewhere.path()};
    const QStringList watched = beyond_data + QStringList{DataFolder()};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool refused = !c.refusal.isEmpty();
        const QMap<QString, QByteArray> before = snapshot(refused ? watched : beyond_data);
        const ANSWER answer = Run(c.text);
        ASSERT_TRUE(answer.answered) << Log().toStdString();
        EXPECT_EQ(answer.done, !refused) << answer.text.toStdString();
        // A plug-in's error text holds 255 bytes: its start is what it can show.
        const QString expected = GetParam() == TRANSPORT::plugin ? c.refusal.left(60) : c.refusal;
        if (refused)
            EXPECT_TRUE(answer.text.startsWith(expected)) << answer.text.toStdString() << "\n" << expected.toStdString();
        EXPECT_EQ(snapshot(refused ? watched : beyond_data), before);
        EXPECT_EQ(m_program->state(), QProcess::Running);
    }
    EXPECT_FALSE(QFileInfo::exists(outside + "/touched"));
    EXPECT_TRUE(QFileInfo(Dir() + QStringLiteral("/linked.tga")).isSymLink());

    // The link's own messages: a folder it may not read is refused (and the message stored
    // after it lands nowhere near the settings).
    if (GetParam() == TRANSPORT::link_pipe || GetParam() == TRANSPORT::link_serial) {
        const QMap<QString, QByteArray> before = snapshot(watched);
        const QString settings_folder = QFileInfo(SettingsFile()).absolutePath();
        // Drive C is "/": the settings folder is "C" and its own absolute path.
        ASSERT_TRUE(m_peer.Send("M\\C" + settings_folder.toUtf8() + "\\\\\r\n"));
        EXPECT_EQ(m_peer.ReadReply(), "40B2\r\n");
        ASSERT_TRUE(m_peer.Send("W\\user\\1\\stored by the peer\\\\\r\n"));
        EXPECT_NE(m_peer.ReadReply(), "*\r\n");
        EXPECT_EQ(snapshot(watched), before);
        EXPECT_FALSE(QFileInfo::exists(settings_folder + "/user.aut"));
        EXPECT_TRUE(Log().contains(QStringLiteral("A remote caller may not read '%1/'").arg(settings_folder)))
            << Log().toStdString();

        // A message stored in the data folder is the caller's to store, and a name too long
        // to store is refused: neither reaches the settings (the recent files kept there).
        const QMap<QString, QByteArray> kept = snapshot(beyond_data);
        ASSERT_TRUE(m_peer.Send("M\\C" + inbox.toUtf8() + "\\\\\r\n"));
        EXPECT_EQ(m_peer.ReadReply(), "*\r\n");
        ASSERT_TRUE(m_peer.Send("W\\story\\1\\stored by the peer\\\\\r\n"));
        EXPECT_EQ(m_peer.ReadReply(), "*\r\n");
        EXPECT_EQ(snapshot(beyond_data), kept);
        ASSERT_TRUE(m_peer.Send("W\\" + QByteArray(300, 'n') + "\\1\\stored by the peer\\\\\r\n"));
        EXPECT_NE(m_peer.ReadReply(), "*\r\n");
        EXPECT_EQ(snapshot(beyond_data), kept);
    }

    // In the data folder the caller writes what it likes, and nothing beyond it changes.
    const QMap<QString, QByteArray> before_story = snapshot(beyond_data);
    const ANSWER story = Run(QStringLiteral("writetext \"%1/story.txt\" \"Breaking news\"").arg(inbox));
    EXPECT_TRUE(story.done) << story.text.toStdString();
    EXPECT_EQ(snapshot(beyond_data), before_story);
    QFile written(inbox + "/story.txt");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "Breaking news");
    const ANSWER read_back = Run(QStringLiteral("readtext \"%1/story.txt\"").arg(inbox));
    EXPECT_TRUE(read_back.done && read_back.text == QStringLiteral("Breaking news")) << read_back.text.toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the refusals"));

    // Nothing of it reached the settings file, not even at the exit's save.
    ASSERT_NO_FATAL_FAILURE(ShutDownAndExpectSettingsWithout({"EVIL_HOST", "evil_db"}));
    // The refusal is logged with the caller (each plug-in request comes from a process of
    // its own: the caller named is the host).
    const QString caller = GetParam() == TRANSPORT::plugin ? QStringLiteral("a plug-in (host PyHost, process ")
                                                           : CallerInLog();
    const QStringList lines = Log().split(u'\n');
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        return line.contains(QStringLiteral("Refused ") + caller) && line.contains(settings_refused);
    })) << Log().toStdString();
}

// With the operator's remote_files on, a remote caller writes and reads outside the data
// folders, but the settings stay the operator's: not written, not read, not changed.
TEST_P(RemoteCallersProgram, TheOperatorMayOpenTheFilesButNeverTheSettings)
{
    const QString outside = Dir() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/evil_db"));
    WriteFile(outside + "/keep.txt", "the operator's own\n");
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Software/Quorvale Systems/Vellastro Pro/settings/remote_files"),
                          QStringLiteral("sz:1"));
    }
    ASSERT_NO_FATAL_FAILURE(PutReadablesAmongTheSettings());
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(QStringLiteral("view_show preview")).done);
    const QString linked = LinkSettingsInto(outside);
    const QString settings_folder = QFileInfo(SettingsFile()).absolutePath();
    const QString settings_refused = QStringLiteral("A remote caller may not change the settings (they are the operator's)");
    const QString may_not_read = QStringLiteral("A remote caller may not read '%1' (%2)");
    const QString in_settings = QStringLiteral("it is in the settings folder");
    const struct {
        const char* name;
        QString text;
        QString refusal;   // empty: done
    } cases[] = {
        {"the settings read through a hard link", QStringLiteral("readtext \"%1\"").arg(linked),
         may_not_read.arg(linked, QStringLiteral("it is a settings file"))},
        {"the settings added to through a hard link",
         QStringLiteral("writetext \"%1\" \"remote_shell=sz:1\" crlf=1 where=after").arg(linked),
         may_not_read.arg(linked, QStringLiteral("it is a settings file"))},
        {"a list of edits among the settings imported",
         QStringLiteral("readedl \"%1/list.edl\" reelname=\"KV1\"").arg(settings_folder),
         may_not_read.arg(settings_folder + "/list.edl", in_settings)},
        {"a picture among the settings made the background",
         QStringLiteral("replace_background \"%1/picture.jpg\" type=preview").arg(settings_folder),
         may_not_read.arg(settings_folder + "/picture.jpg", in_settings)},
        {"a graphic saved elsewhere", QStringLiteral("file_save_as \"%1/title.kvo\" type=preview").arg(outside),
         QString()},
        {"a file elsewhere written", QStringLiteral("writetext \"%1/new.txt\" \"x\"").arg(outside), QString()},
        {"a file elsewhere read", QStringLiteral("readtext \"%1/keep.txt\"").arg(outside), QString()},
        {"the settings written",
         QStringLiteral("writetext \"%1\" \"remote_shell=sz:1\" crlf=1 where=after").arg(SettingsFile()),
         QStringLiteral("A remote caller may not write '%1' (it is in the settings folder)").arg(SettingsFile())},
        {"the settings read", QStringLiteral("readtext \"%1\"").arg(SettingsFile()),
         QStringLiteral("A remote caller may not read '%1' (it is in the settings folder)").arg(SettingsFile())},
        {"the link switched off", QStringLiteral("edit @settings automation_enabled=0"), settings_refused},
        {"a preference that names a file", QStringLiteral("edit @preference clip_database_path=\"%1/evil_db\"").arg(outside),
         settings_refused},
    };
    // The settings, compared after every answer: what the caller may do leaves them too.
    const QStringList settings_only = {Dir() + QStringLiteral("/config")};
    const QMap<QString, QByteArray> settings_before = snapshot(settings_only);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ANSWER answer = Run(c.text);
        ASSERT_TRUE(answer.answered) << Log().toStdString();
        EXPECT_EQ(answer.done, c.refusal.isEmpty()) << answer.text.toStdString();
        const QString expected = GetParam() == TRANSPORT::plugin ? c.refusal.left(60) : c.refusal;
        if (!c.refusal.isEmpty())
            EXPECT_TRUE(answer.text.startsWith(expected)) << answer.text.toStdString() << "\n" << expected.toStdString();
        EXPECT_EQ(snapshot(settings_only), settings_before);
    }
    EXPECT_TRUE(QFileInfo::exists(outside + "/new.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/title.kvo"));
    ASSERT_NO_FATAL_FAILURE(ShutDownAndExpectSettingsWithout({"remote_shell", "evil_db"}));
}

// The race a local process runs against the caller's writes: a folder of the data folder and
// a link to the settings folder change places at least 1,000 times while the caller writes
// through the folder's name. Each write lands in the folder or is refused; none lands among
// the settings, which stay as they were.
class RemoteCallersRace : public RemoteCallersProgram {};

TEST_P(RemoteCallersRace, AFolderFlippedWithALinkWhileTheCallerWritesLeadsNowhereElse)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    const QString flipped = inbox + QStringLiteral("/sw");
    const QString other = inbox + QStringLiteral("/sw.other");
    ASSERT_TRUE(QDir().mkpath(flipped));
    ASSERT_NO_FATAL_FAILURE(Begin());
    const QString settings_folder = QFileInfo(SettingsFile()).absolutePath();
    ASSERT_TRUE(QFile::link(settings_folder, other));
    const QStringList beyond_data = {Dir() + QStringLiteral("/config"), m_elsewhere.path()};
    const QMap<QString, QByteArray> before = snapshot(beyond_data);

    constexpr int least_flips = 1000;
    constexpr int least_writes = 300;
    std::atomic<bool> writing{true};
    std::atomic<bool> flipping{true};
    std::atomic<int> flips{0};
    std::atomic<int> flip_error{0};
    const QByteArray one = QFile::encodeName(flipped);
    const QByteArray two = QFile::encodeName(other);
    std::thread flipper([&] {
        while (writing.load() || flips.load() < least_flips) {
            if (::renameat2(AT_FDCWD, one.constData(), AT_FDCWD, two.constData(), RENAME_EXCHANGE) != 0) {
                flip_error = errno;
                break;
            }
            ++flips;
            std::this_thread::yield();
        }
        flipping = false;
    });
    int writes = 0;
    int landed = 0;
    while (flipping.load() && (writes < least_writes || flips.load() < least_flips)) {
        const ANSWER answer = Run(QStringLiteral("writetext \"%1/evil%2.txt\" \"remote_shell=sz:1\"").arg(flipped).arg(writes));
        ++writes;
        if (!answer.answered || m_program->state() != QProcess::Running)
            break;
        landed += answer.done ? 1 : 0;
    }
    writing = false;
    flipper.join();
    EXPECT_EQ(flip_error.load(), 0) << std::strerror(flip_error.load());
    EXPECT_GE(flips.load(), least_flips);
    EXPECT_GE(writes, least_writes);
    ASSERT_EQ(m_program->state(), QProcess::Running) << Log().toStdString();
    // The folder back in its place: what was written is there, and nothing among the settings.
    if (QFileInfo(flipped).isSymLink())
        ASSERT_EQ(::renameat2(AT_FDCWD, one.constData(), AT_FDCWD, two.constData(), RENAME_EXCHANGE), 0);
    EXPECT_EQ(snapshot(beyond_data), before);
    const QStringList written = QDir(flipped).entryList({QStringLiteral("evil*.txt")}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(written.size(), landed);
    const QStringList among_settings =
        QDir(settings_folder).entryList({QStringLiteral("*evil*")}, QDir::AllEntries | QDir::Hidden);
    EXPECT_TRUE(among_settings.isEmpty()) << among_settings.join(u' ').toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the race"));
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersRace, ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::session_bus),
                         transport_name);

namespace
{
// One argument of a command row that the tables say names a file or a folder.
struct FILE_ARGUMENT {
    QString command;
    QString parameter;
    bool folder = false;
    bool makes_effect = false;   // a row of the effects' table whose answer is an object
};

// Every such argument of every registered row (the placeholder rows, which do nothing yet,
// left out), in table order.
std::vector<FILE_ARGUMENT> file_arguments()
{
    const ktest::LANGUAGE_SCOPE language;
    std::vector<FILE_ARGUMENT> found;
    for (const COMMAND_TABLE_REF& table : registered_command_tables()) {
        if (table.placeholder)
            continue;
        for (const COMMAND_TABLE_ENTRY* row = table.rows; row && row->name; ++row) {
            for (const PARAMETER_TABLE_ENTRY* p = row->parameters; p; ++p) {
                if (p->type_flags & (PAR_FILE | PAR_LASTFILE | PAR_NEWFILE | PAR_DIRECTORY))
                    found.push_back({QString::fromUtf16(row->name), QString::fromUtf16(p->name),
                                     (p->type_flags & PAR_DIRECTORY) != 0,
                                     table.number == CT_EFFECTS && row->ResultType() == PT_OBJECT});
                if (p->IsLast())
                    break;
            }
        }
    }
    return found;
}
} // namespace

// How a row's file argument is given and what the call answers when it is not the judge's
// refusal; "-" stands for any command or parameter.
struct ROW_RULE {
    const char* command;
    const char* parameter;
    const char* extension;  // of the file named (what the row would open)
    const char* extra;      // the other arguments the row needs
    const char* answer;     // null: the judge's refusal; else the answer's start (an error's
                            // when it starts "A remote caller" or "Could not")
    const char* why;
};

// clang-format off
const ROW_RULE row_rules[] = {
    // The rows that open the name they are given: refused by the judge. The extension is
    // one the row takes, so that it would open the file.
    {"file_open", "name", ".kvo", "", nullptr, nullptr},
    {"file_append", "-", ".kvo", "", nullptr, nullptr},
    {"file_info", "-", ".kvo", "quiet=1", nullptr, nullptr},
    {"file_list", "-", ".kvo", "", nullptr, nullptr},
    {"replace_background", "-", ".jpg", "type=preview", nullptr, nullptr},
    {"replace_layers", "-", ".kvo", "type=preview", nullptr, nullptr},
    {"replace_bgd_key", "-", ".jpg", "type=preview", nullptr, nullptr},
    {"replace_texture", "-", ".jpg", "type=preview", nullptr, nullptr},
    {"replace_texture_by_name", "new_name", ".jpg", "orig_name=\"old.jpg\" type=preview", nullptr, nullptr},
    {"readedl", "-", ".edl", "", nullptr, nullptr},
    {"effect_save", "-", ".tga", "effect=(dissolve rate=1 units=frames insert=0)", nullptr, nullptr},
    {"readtext", "directory", "", "name=\"story.txt\"", nullptr, nullptr},
    {"writetext", "directory", "", "name=\"story.txt\" list=\"x\"", nullptr, nullptr},
    {"table", "file", ".mcr", "output=$t", nullptr, nullptr},
    {"table", "directory", "", "output=$t file=\"table_file.mcr\"", nullptr, nullptr},
    {"multi_file_copy", "target_dir", "", "source_dir=\"@INBOX\" quiet=1", nullptr, nullptr},
    // The rows that make an object which keeps the name to open it later, under the
    // caller's mark: a name the judge would refuse then is refused when it is given.
    {"efx_cmd", "name", ".kvo", "insert=0", "", "a command event's name is its command text, never opened"},
    {"motion", "motionname", ".mot", "insert=0", nullptr, nullptr},
    {"@effect", "name", ".kvo", "insert=0", nullptr, nullptr},
    {"texture", "-", ".jpg", "", nullptr, nullptr},
    {"associate_clip", "-", ".avi", "", nullptr, nullptr},
    {"associate_effect", "-", ".efx", "", nullptr, nullptr},
    // The rows that refuse the call for a reason of their own before a name is looked at.
    {"shell", "name", "", "", "A remote caller may not start programs (the setting remote_shell is off)",
     "starting programs is refused first"},
    {"shell", "directory", "", "name=\"/usr/bin/true\"",
     "A remote caller may not start programs (the setting remote_shell is off)", "starting programs is refused first"},
    {"cd", "-", "", "", "A remote caller may not change the folder preference 'cd' (the setting remote_files is off)",
     "the folders are the operator's"},
    // The rows that keep a typeface's name: a typeface is found among the typefaces.
    {"font", "-", ".fac", "", "FONT(", "a font keeps the typeface's name; a typeface is found among the typefaces"},
    {"font_change", "-", ".fac", "", "", "the current font keeps the typeface's name"},
    // The rows that use the name as a name, never as a file.
    {"filename_util", "-", ".txt", "", "filename_util_name", "a part of the name is the answer"},
    {"replace_texture_by_name", "orig_name", ".jpg", "new_name=\"new.jpg\" type=preview", "0",
     "the old name is matched against the textures' names"},
    {"multi_file_copy", "source_filter", ".kvo", "source_dir=\"@INBOX\" target_dir=\"@INBOX/copy\" quiet=1", "1",
     "the filter is matched against the names in the source folder"},
    {"sysdrive", "-", "", "", "", "drive selections are ignored"},
    {"kdrive", "-", "", "", "", "drive selections are ignored"},
    {"associate_ext_clip", "-", ".avi", "", "", "the graphic keeps the clip's media name for the clip server"},
    {"file_open", "database", ".kvo", "", "Could not open file ''.\nInvalid file extension.",
     "the still store's database is never opened: the program has none"},
    {"file_save_as", "database", ".kvo", "", "Could not save file.  Missing file name.",
     "the still store's database is never opened: the program has none"},
    // The rows that cannot do their work here.
    {"cface", "-", ".jpg", "", "0", "it works on the custom typeface window, which is not open"},
    {"odrive_import", "-", "", "", "0", "there is no ODrive"},
    {"odrive_write", "-", ".kvo", "", "0", "there is no ODrive"},
};
// clang-format on

const ROW_RULE& rule_of(const FILE_ARGUMENT& argument)
{
    static const ROW_RULE judged = {"-", "-", ".txt", "", nullptr, nullptr};
    const auto matches = [](const char* pattern, const QString& name) {
        return QLatin1String(pattern) == QLatin1String("-") || name == QLatin1String(pattern);
    };
    for (const ROW_RULE& rule : row_rules) {
        const bool command = QLatin1String(rule.command) == QLatin1String("@effect") ? argument.makes_effect
                                                                                    : matches(rule.command, argument.command);
        if (command && matches(rule.parameter, argument.parameter))
            return rule;
    }
    return judged;
}

// Every argument the command tables mark as a file or a folder, given by a remote caller as
// a name in the settings folder through each door, is refused with the reason and the name
// as the caller's error, and the kernel
// sees nothing in that folder opened, listed, made or changed. The rows that answer
// otherwise (they keep the name without opening it, or stop before any name) say why.
class RemoteCallersCommandTable : public RemoteCallersProgram {};

TEST_P(RemoteCallersCommandTable, NoFileArgumentReachesTheSettingsFolder)
{
    const std::vector<FILE_ARGUMENT> arguments = file_arguments();
    ASSERT_GE(arguments.size(), 30u);
    const QString settings_folder = QFileInfo(SettingsFile()).absolutePath();
    const QString bait = settings_folder + QStringLiteral("/bait");
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(bait) && QDir().mkpath(inbox + "/copy"));
    WriteFile(inbox + "/story.kvo", "a story\n");
    const auto name_of = [&](const FILE_ARGUMENT& argument) {
        return argument.folder ? bait
                               : bait + QStringLiteral("/%1_%2%3").arg(argument.command, argument.parameter,
                                                                       QLatin1String(rule_of(argument).extension));
    };
    // Each file argument names a file of its own there (a folder argument, the folder).
    for (const FILE_ARGUMENT& argument : arguments)
        if (!argument.folder)
            WriteFile(name_of(argument), "bait\n");
    ASSERT_NO_FATAL_FAILURE(Begin());
    ASSERT_TRUE(Run(QStringLiteral("view_show preview")).done);
    // Looked at before the watch starts (the look opens every file).
    const QMap<QString, QByteArray> before = snapshot({Dir() + QStringLiteral("/config")});
    KERNEL_FOLDER_LOG watch(bait);
    ASSERT_TRUE(watch.IsWatching());
    for (const FILE_ARGUMENT& argument : arguments) {
        SCOPED_TRACE((argument.command + u' ' + argument.parameter).toStdString());
        const ROW_RULE& rule = rule_of(argument);
        const QString extra = QString::fromLatin1(rule.extra).replace(QStringLiteral("@INBOX"), inbox);
        const ANSWER answer =
            Run(QStringLiteral("%1 %2=\"%3\" %4").arg(argument.command, argument.parameter, name_of(argument), extra));
        ASSERT_TRUE(answer.answered) << Log().toStdString();
        if (!rule.answer) {
            EXPECT_FALSE(answer.done);
            // A plug-in's error text holds 255 bytes: naming a deep folder's file, it is the
            // reason's start.
            const QString named = QStringLiteral(" '%1' (it is in the settings folder)").arg(bait);
            const qsizetype quote = answer.text.indexOf(u" '");
            const bool cut = GetParam() == TRANSPORT::plugin && answer.text.size() >= 255;
            EXPECT_TRUE(answer.text.startsWith(QStringLiteral("A remote caller may not ")) && quote > 0 &&
                        (cut ? named.startsWith(answer.text.mid(quote))
                             : answer.text.contains(QStringLiteral(" '%1").arg(bait)) &&
                                   answer.text.endsWith(QStringLiteral("' (it is in the settings folder)"))))
                << answer.text.toStdString();
        } else if (QLatin1String(rule.answer).startsWith(QLatin1String("A remote caller"))) {
            EXPECT_FALSE(answer.done);
            EXPECT_EQ(answer.text, QLatin1String(rule.answer)) << rule.why;
        } else if (QLatin1String(rule.answer).startsWith(QLatin1String("Could not"))) {
            // The row did nothing and said why: the caller hears it as its error (the link's
            // log line holds the reason's first line).
            EXPECT_FALSE(answer.done);
            const QString reason = QLatin1String(rule.answer);
            EXPECT_EQ(answer.text, GetParam() == TRANSPORT::link_pipe ? reason.section(u'\n', 0, 0) : reason) << rule.why;
        } else {
            EXPECT_TRUE(answer.done) << answer.text.toStdString() << " (" << rule.why << ")";
            EXPECT_TRUE(answer.text.startsWith(QLatin1String(rule.answer)) || (!*rule.answer && answer.text.isEmpty()))
                << answer.text.toStdString() << " (" << rule.why << ")";
        }
        // What the call left to run later has run by the time the program answers the next.
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing(argument.command.toUtf8().constData()));
        EXPECT_EQ(watch.Seen(), QStringList());
    }
    EXPECT_EQ(snapshot({Dir() + QStringLiteral("/config")}), before);
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersCommandTable,
                         ::testing::Values(TRANSPORT::session_bus, TRANSPORT::link_pipe, TRANSPORT::plugin),
                         transport_name);

// Command text past 65,536 characters is refused before the language parses it (a text
// that would write a file writes none), with the reason, and the remote-callers log names
// the caller; text at the bound runs. The link's messages hold at most 65,536 characters
// with their framing: a K message of either length is dropped there, unparsed.
TEST_P(RemoteCallersProgram, CommandTextPastTheBoundIsRefusedBeforeItIsParsed)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    ASSERT_NO_FATAL_FAILURE(Begin());
    const bool link = GetParam() == TRANSPORT::link_pipe || GetParam() == TRANSPORT::link_serial;
    const struct {
        const char* name;
        int length;
        bool runs;
    } cases[] = {
        {"at the bound", 65536, !link},
        {"one past it", 65537, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = inbox + QStringLiteral("/%1.txt").arg(c.length);
        QString text = QStringLiteral("writetext \"%1\" \"x\"").arg(file);
        text += QString(c.length - text.size(), u' ');
        if (link) {
            ASSERT_TRUE(m_peer.Send("K\\" + text.toUtf8() + "\\\\\r\n"));
            EXPECT_EQ(m_peer.ReadReply(), QByteArray("4191\r\n"));
            EXPECT_TRUE(RemoteLog().contains(
                QStringLiteral("Refused %1: Input message longer than 65536 characters dropped.").arg(CallerInLog())))
                << RemoteLog().toStdString();
        } else {
            const ANSWER answer = Run(text);
            ASSERT_TRUE(answer.answered);
            EXPECT_EQ(answer.done, c.runs) << answer.text.toStdString();
            if (!c.runs) {
                const QString refusal = QStringLiteral("Command text of %1 characters refused: a remote caller may "
                                                       "send at most 65536")
                                            .arg(c.length);
                EXPECT_EQ(answer.text, refusal);
                EXPECT_TRUE(RemoteLog().contains(QStringLiteral("Refused %1: %2").arg(CallerInLog(), refusal)))
                    << RemoteLog().toStdString();
            }
        }
        EXPECT_EQ(QFileInfo::exists(file), c.runs);
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing(c.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersProgram,
                         ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::link_serial, TRANSPORT::session_bus,
                                           TRANSPORT::plugin),
                         transport_name);

class RemoteCallersNamesUsed : public RemoteCallersNames {};

// Names a remote caller leaves in an object (a texture's picture, an event's graphic, a
// motion's script, a graphic's associated effect and clip, the events of a list of edits)
// are judged where they are opened, whenever that is. With remote_files off, each name
// among the settings or outside the data folders is refused to the caller as its error; a
// name in the caller's folder that is a second hard link of a file outside passes when it
// is given and is refused when it is opened, in the caller's name; the same names in the
// caller's folder work. Each round then uses what it made: the swatches and the preview
// drawn, the preview drawn for a plug-in's host (the associated clip's still behind its
// track layer), taken to program and the program drawn into a picture, the associated
// effect played, the sequence played. The kernel sees nothing opened among the settings,
// outside or through the hard links, and every file in the caller's folder opened. The
// runs the caller starts leave the operator's settings file as it was, byte for byte.
TEST_P(RemoteCallersNamesUsed, ANameTheCallerLeftIsJudgedWhenTheObjectIsUsed)
{
    const QString settings_bait = QFileInfo(SettingsFile()).absolutePath() + QStringLiteral("/bait");
    const QString outside = Dir() + QStringLiteral("/outside");
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    const QString linked = inbox + QStringLiteral("/linked");
    ASSERT_TRUE(QDir().mkpath(settings_bait) && QDir().mkpath(outside) && QDir().mkpath(linked));
    const struct {
        QString folder;
        const char* list;
        const char* refusal;   // the reason a name there is refused when given; null: none
    } rounds[] = {
        {settings_bait, "settings", "(it is in the settings folder)"},
        {outside, "outside", "(the setting remote_files is off)"},
        {linked, "linked", nullptr},
        {inbox, "inbox", nullptr},
    };
    {
        QFile picture(sample_file(QStringLiteral("pastel.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        const QByteArray bytes = picture.readAll();
        for (const QString& folder : {settings_bait, outside, inbox}) {
            WriteFile(folder + "/red.jpg", bytes);
            WriteFile(folder + "/clip.bmp", bytes);
        }
        QFile sequence(sample_file(QStringLiteral("sequence_new.seq")));
        ASSERT_TRUE(sequence.open(QIODevice::ReadOnly));
        const QByteArray events = sequence.readAll();
        for (const auto& round : rounds)
            for (const char* kind : {"-cut.seq", "-motion.seq", "-list.seq"})
                WriteFile(inbox + u'/' + QLatin1String(round.list) + QLatin1String(kind), events);
    }
    ASSERT_NO_FATAL_FAILURE(Begin());
    // The caller makes its graphic and motion in its own folder.
    ASSERT_NO_FATAL_FAILURE(MakeGraphicAndMotion(inbox));
    // The same graphics and scripts lie among the settings and outside, each file under a
    // name of its own use; the hard links are of the files outside.
    const QStringList files = {"red.jpg", "clip.bmp", "bait.kvo", "listed.kvo", "fly.mot", "assoc.mot"};
    for (const QString& folder : {settings_bait, outside, inbox}) {
        for (const auto& [from, to] : {std::pair{"bait.kvo", "listed.kvo"}, std::pair{"fly.mot", "assoc.mot"}})
            ASSERT_TRUE(QFile::copy(inbox + u'/' + QLatin1String(from), folder + u'/' + QLatin1String(to)));
        if (folder != inbox)
            for (const char* name : {"bait.kvo", "fly.mot"})
                ASSERT_TRUE(QFile::copy(inbox + u'/' + QLatin1String(name), folder + u'/' + QLatin1String(name)));
    }
    for (const QString& name : files)
        ASSERT_EQ(::link(QFile::encodeName(outside + u'/' + name).constData(),
                         QFile::encodeName(linked + u'/' + name).constData()),
                  0);
    // A list of edits in the caller's folder for each round, whose event names its graphic.
    for (const auto& round : rounds)
        WriteFile(inbox + u'/' + QLatin1String(round.list) + ".edl",
                  QStringLiteral("001  KV1      V     C        00:00:00:00 00:00:05:00 01:00:02:00 01:00:07:00\r\n"
                                 "CLIP: %1/listed.kvo\r\n")
                      .arg(round.folder)
                      .toUtf8());
    QByteArray settings_before;
    {
        QFile settings(SettingsFile());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        settings_before = settings.readAll();
    }

    KERNEL_FOLDER_LOG among_settings(settings_bait);
    KERNEL_FOLDER_LOG elsewhere(outside);
    KERNEL_FOLDER_LOG through_links(linked);
    KERNEL_FOLDER_LOG own(inbox);
    ASSERT_TRUE(among_settings.IsWatching() && elsewhere.IsWatching() && through_links.IsWatching() &&
                own.IsWatching());
    // What the kernel saw opened in the caller's folder, gathered over the rounds.
    QStringList read;
    const auto read_in_own = [&](const QString& name) {
        read << own.Seen();
        return read.contains(QStringLiteral("opened ") + name);
    };
    const auto not_playing = [&] { return Run(QStringLiteral("@effect_playing")).text == u"0"; };
    const auto refused_through_link = [&](const QString& name) {
        return RemoteLog().contains(
            QStringLiteral(": A remote caller may not read '%1/%2' (it has another hard link)").arg(linked, name));
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.list);
        const QString list = inbox + u'/' + QLatin1String(round.list);
        const auto given = [&](const QString& text) {
            SCOPED_TRACE(text.toStdString());
            const ANSWER answer = Run(text);
            ASSERT_TRUE(answer.answered);
            if (!round.refusal) {
                EXPECT_TRUE(answer.done) << answer.text.toStdString();
            } else {
                EXPECT_FALSE(answer.done);
                // A plug-in's error text holds 255 bytes: naming a deep folder's file, it is the
                // reason's start.
                const QString start = QStringLiteral("A remote caller may not read '%1").arg(round.folder);
                const bool cut = GetParam() == TRANSPORT::plugin && answer.text.size() >= 255;
                EXPECT_TRUE(cut ? start.startsWith(answer.text) || answer.text.startsWith(start)
                                : answer.text.startsWith(start) && answer.text.endsWith(QLatin1String(round.refusal)))
                    << answer.text.toStdString();
            }
        };
        for (const QString& text : {QStringLiteral("view_show preview"), QStringLiteral("clear")})
            ASSERT_TRUE(Run(text).done) << text.toStdString();
        // Given: each text names the round's files.
        for (const QString& text :
             {QStringLiteral("face_shader (texture \"@/red.jpg\" group=page)"),
              QStringLiteral("rectangle box=(fbox 100 -100 -300 300) look=(look (face (texture \"@/red.jpg\" "
                             "group=page))) layer_name=\"C;card\""),
              QStringLiteral("associate_clip \"@/clip.avi\""), QStringLiteral("associate_effect \"@/assoc.mot\"")})
            ASSERT_NO_FATAL_FAILURE(given(QString(text).replace(QStringLiteral("@/"), round.folder + u'/')));
        // Used: the preview drawn for a host, then taken to program and drawn there into
        // a picture; the associated effect and the sequence played to their ends.
        EXPECT_TRUE(RenderForAHost().done);
        const QString program_picture = list + QStringLiteral("-program.bmp");
        for (const QString& text : {QStringLiteral("transfer preview_to_program"),
                                    QStringLiteral("file_save_as \"%1\" type=program").arg(program_picture)})
            EXPECT_TRUE(Run(text).done) << text.toStdString();
        const QImage program(program_picture);
        ASSERT_FALSE(program.isNull());
        // The picture in the middle of the program, or nothing where it could not be read.
        EXPECT_EQ(program.pixel(program.width() / 2, program.height() / 2) == qRgb(0, 0, 0), round.folder != inbox);
        EXPECT_TRUE(Run(QStringLiteral("play_associated_effect")).answered);
        EXPECT_TRUE(wait_until(not_playing));
        // Each event in a sequence of its own (a run ends at an event it cannot play; a
        // list's events wait for their time code): the run goes until the event's file is
        // read or refused, and is ended then.
        const struct {
            const char* sequence;
            QString text;
            QString file;
        } events[] = {
            {"-cut.seq", QStringLiteral("efx_cut name=\"%1/bait.kvo\"").arg(round.folder), QStringLiteral("bait.kvo")},
            {"-motion.seq", QStringLiteral("motion motionname=\"%1/fly.mot\"").arg(round.folder), QStringLiteral("fly.mot")},
            {"-list.seq", QStringLiteral("readedl \"%1.edl\"").arg(list), QStringLiteral("listed.kvo")},
        };
        for (const auto& event : events) {
            ASSERT_TRUE(Run(QStringLiteral("file_open \"%1%2\"").arg(list, QLatin1String(event.sequence))).done);
            ASSERT_NO_FATAL_FAILURE(given(event.text));
            EXPECT_TRUE(Run(QStringLiteral("sequence_play event=1")).answered);
            if (round.folder == inbox)
                EXPECT_TRUE(wait_until([&] { return read_in_own(event.file); })) << event.text.toStdString();
            else if (round.folder == linked)
                EXPECT_TRUE(wait_until([&] { return refused_through_link(event.file); })) << event.text.toStdString();
            EXPECT_TRUE(Run(QStringLiteral("sequence_cancel")).answered);
            EXPECT_TRUE(wait_until(not_playing));
        }
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the uses"));
        EXPECT_EQ(among_settings.Seen(), QStringList());
        EXPECT_EQ(elsewhere.Seen(), QStringList());
        EXPECT_EQ(through_links.Seen(), QStringList());
    }

    // Through the hard links every file was refused when it was opened, in the caller's
    // name; in the caller's own folder every file was read.
    for (const QString& name : files) {
        EXPECT_TRUE(refused_through_link(name)) << name.toStdString() << "\n" << RemoteLog().toStdString();
        EXPECT_TRUE(read_in_own(name)) << name.toStdString() << " in " << read.join(u", ").toStdString();
    }

    // Nothing the caller's runs opened reached the operator's recent files.
    QFile settings(SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settings_before);
}

// Every refusal of a reader reaches the caller as its error, with the reason: a background
// picture the judge refuses when it opens it (a second hard link), a text file that is a
// pipe or a folder, or whose name is too long, to read or to write. A plug-in's error text
// holds 255 bytes: it shows the refusal's start.
TEST_P(RemoteCallersNames, AReadersRefusalIsTheCallersErrorWithTheReason)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    const QString outside = Dir() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(inbox + "/folder") && QDir().mkpath(outside));
    {
        QFile picture(sample_file(QStringLiteral("pastel.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
        WriteFile(outside + "/red.jpg", picture.readAll());
    }
    ASSERT_EQ(::link(QFile::encodeName(outside + "/red.jpg").constData(),
                     QFile::encodeName(inbox + "/linked.jpg").constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox + "/pipe.txt").constData(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(Begin());
    const QString long_name = QStringLiteral("%1/%2.txt").arg(inbox, QString(300, u'n'));
    const struct {
        QString text;
        QString error;
    } cases[] = {
        {QStringLiteral("replace_background \"%1/linked.jpg\" type=preview").arg(inbox),
         QStringLiteral("A remote caller may not read '%1/linked.jpg' (it has another hard link)").arg(inbox)},
        {QStringLiteral("readtext \"%1/pipe.txt\"").arg(inbox),
         QStringLiteral("Could not read '%1/pipe.txt' (it is not a file)").arg(inbox)},
        {QStringLiteral("readtext \"%1/folder\"").arg(inbox),
         QStringLiteral("Could not read '%1/folder' (it is not a file)").arg(inbox)},
        {QStringLiteral("readtext \"%1\"").arg(long_name),
         QStringLiteral("Could not read '%1' (File name too long)").arg(long_name)},
        {QStringLiteral("writetext \"%1/pipe.txt\" \"x\" where=replace").arg(inbox),
         QStringLiteral("Could not write '%1/pipe.txt' (it is not a file)").arg(inbox)},
        {QStringLiteral("writetext \"%1/folder\" \"x\" where=replace").arg(inbox),
         QStringLiteral("Could not write '%1/folder' (it is not a file)").arg(inbox)},
        {QStringLiteral("writetext \"%1/pipe.txt\" \"x\" where=after").arg(inbox),
         QStringLiteral("Could not write '%1/pipe.txt' (it is not a file)").arg(inbox)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ANSWER answer = Run(c.text);
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.done);
        EXPECT_EQ(answer.text, GetParam() == TRANSPORT::plugin ? c.error.left(255) : c.error);
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the refusal"));
    }
}

// A graphic a plug-in sends whole holds names the plug-in gave: a picture outside the data
// folders is refused when the frame is drawn, which is answered without it, the refusal in
// the plug-in's name, and whenever the preview that keeps the graphic is drawn. A file and
// the clipboard keep no marks (what is read back from them opens as the operator's): a
// remote caller's save of that graphic, and its copy, are refused with the judge's reason,
// and nothing is written. Nothing outside is opened.
TEST_P(RemoteCallersNames, NoSaveKeepsANameAPlugInsGraphicGaveUnjudged)
{
    const QString inbox = Inbox();
    const QString named = PlugInsPictureOutside();
    ASSERT_NO_FATAL_FAILURE(BeginWithAPlugInsGraphic());
    if (IsSkipped())
        return;
    KERNEL_FOLDER_LOG seen(Outside());
    ASSERT_TRUE(seen.IsWatching());
    const ANSWER frame = RenderThePlugInsGraphic();
    EXPECT_TRUE(frame.answered && frame.done) << frame.text.toStdString();
    const QString refusal = QStringLiteral("A remote caller may not read '%1' (the setting remote_files is off)").arg(named);
    EXPECT_TRUE(RemoteLog().contains(QStringLiteral("Refused a plug-in (host PyHost, process ")) &&
                RemoteLog().contains(refusal))
        << RemoteLog().toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the plug-in's graphic"));

    // Saved, or copied once something is selected to copy.
    const QList<QStringList> writes = {{QStringLiteral("file_save_as \"%1/kept.kvo\" type=preview").arg(inbox)},
                                       {QStringLiteral("type \"x\""), QStringLiteral("select all"), QStringLiteral("copy")}};
    for (const QStringList& write : writes) {
        SCOPED_TRACE(write.join(u' ').toStdString());
        const QStringList texts = GetParam() == TRANSPORT::plugin ? QStringList{write.join(u'\n')} : write;
        for (qsizetype i = 0; i + 1 < texts.size(); ++i)
            ASSERT_TRUE(Run(texts[i]).done) << texts[i].toStdString();
        const ANSWER answer = Run(texts.last());
        ASSERT_TRUE(answer.answered);
        EXPECT_FALSE(answer.done);
        EXPECT_EQ(answer.text, refusal);
    }
    EXPECT_FALSE(QFileInfo::exists(inbox + "/kept.kvo"));
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the refusals"));
    EXPECT_EQ(seen.Seen(), QStringList());
}

// A text file a remote caller writes holds no zero character (ascii2str makes any bytes):
// without one it cannot write a document of the program's own, whose header needs zero
// bytes and whose names would open as the operator's once the caller opened it. The same
// bytes without the zero are written.
TEST_P(RemoteCallersNames, ATextARemoteCallerWritesHoldsNoZeroCharacter)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    ASSERT_NO_FATAL_FAILURE(Begin());
    // "kavo", then the format 1 as the header holds it: 01 00.
    const QString forged = inbox + QStringLiteral("/forged.kvo");
    const ANSWER refused =
        Run(QStringLiteral("writetext \"%1\" ((ascii2str 1801549423) %% (ascii2str 256))").arg(forged));
    ASSERT_TRUE(refused.answered);
    EXPECT_FALSE(refused.done);
    // A plug-in's error text holds 255 bytes: under a deep temporary folder it shows the start.
    const QString why = QStringLiteral("A remote caller may not write '%1' (the text holds the character 0)").arg(forged);
    EXPECT_EQ(refused.text, GetParam() == TRANSPORT::plugin ? why.left(255) : why);
    EXPECT_FALSE(QFileInfo::exists(forged));

    const QString plain = inbox + QStringLiteral("/plain.txt");
    EXPECT_TRUE(Run(QStringLiteral("writetext \"%1\" ((ascii2str 1801549423) %% (ascii2str 1))").arg(plain)).done);
    QFile written(plain);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("kavo\x01"));
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersNames, ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::plugin),
                         transport_name);
INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersNamesUsed, ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::plugin),
                         transport_name);

// The same commands in the operator's own macro do what they say (a name that leads out of
// its directory is refused in every frame: the macro stops there).
TEST_F(ProgramRun, TheOperatorsOwnMacroWritesWhereARemoteCallerMayNot)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = Dir() + QStringLiteral("/outside");
    const QString inbox = Dir() + QStringLiteral("/data/VellastroPro/inbox");
    ASSERT_TRUE(QDir().mkpath(outside) && QDir().mkpath(inbox));
    {
        QFile keep(outside + "/keep.txt");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("the operator's own\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("linked.tga")), Dir() + QStringLiteral("/linked.tga")));
    // A file among the settings (the settings file itself is written again at the end).
    const QString notes = QFileInfo(SettingsFile()).absolutePath() + QStringLiteral("/notes.txt");
    const QString macro = WriteMacro(
        QStringLiteral("local.mcr"),
        QStringLiteral("view_show preview\n"
                       "writetext \"%1\" \"written by the operator\" crlf=1 where=after\n"
                       "writetext \"%2/new.txt\" \"x\"\n"
                       "file_delete \"%2/keep.txt\"\n"
                       "mkdir \"%2/made\"\n"
                       "file_save_as \"%2/title.kvo\" type=preview\n"
                       "effect_save effect=(dissolve rate=1 units=frames insert=0) name=\"linked.tga\"\n"
                       "writetext \"../../../outside/escape.txt\" \"x\" directory=\"%3\"\n"
                       "writetext \"%2/after.txt\" \"not reached\"\n")
            .arg(notes, outside, inbox));
    QProcess* program = Start({macro});
    // The macro stops at the name that leads out: a headless run ends with status 1.
    EXPECT_EQ(ExitCode(program), std::optional<int>(1));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("The name '../../../outside/escape.txt' leads outside the folder '%1'")
                                 .arg(inbox)))
        << log.toStdString();
    QFile settings(notes);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), "written by the operator\r\n");
    EXPECT_TRUE(QFileInfo::exists(outside + "/new.txt"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo(outside + "/made").isDir());
    EXPECT_TRUE(QFileInfo::exists(outside + "/title.kvo"));
    // The frames went where the operator named them (through the link, or in its place).
    EXPECT_FALSE(log.contains(QStringLiteral("Frames of an effect are saved only"))) << log.toStdString();
    EXPECT_TRUE(QFileInfo(Dir() + QStringLiteral("/linked.tga")).exists()) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside + "/escape.txt"));
    EXPECT_FALSE(QFileInfo::exists(outside + "/after.txt"));
}

// A headless run started for a macro ends with status 1 when its macro fails; a remote
// caller's job that fails in it later is the caller's failure: answered to the caller, and
// the run goes on and ends well.
TEST_F(ProgramRun, ARemoteCallersFailureDoesNotEndAHeadlessMacroRun)
{
    PRIVATE_BUS bus;
    ASSERT_TRUE(bus.IsValid());
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    QProcess* program = Start({WriteMacro(QStringLiteral("stay.mcr"), QStringLiteral("beep\n"))});
    QDBusConnection client = bus.Connect();
    const auto call = [&](const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("Kavo.AutoKavo3"),
                                                              QStringLiteral("/CAutoKavo3"),
                                                              QStringLiteral("Kavo.AutoKavo3"), method);
        message.setArguments(arguments);
        return client.call(message, QDBus::Block, guard_ms);
    };
    ASSERT_TRUE(wait_until([&] {
        return program->state() != QProcess::Running ||
               client.interface()->isServiceRegistered(QStringLiteral("Kavo.AutoKavo3")).value();
    }));
    // The job fails in the macro player, after a wait.
    EXPECT_EQ(call(QStringLiteral("SubmitMacro"), {QStringLiteral("wait 0.2\n1/0")}).arguments().value(0).toInt(), 0);
    ASSERT_TRUE(wait_until([&] {
        return program->state() != QProcess::Running ||
               call(QStringLiteral("AreMacrosComplete")).arguments().value(1).toInt() == 1;
    }));
    ASSERT_EQ(program->state(), QProcess::Running) << Log().toStdString();
    EXPECT_EQ(call(QStringLiteral("GetMacroResponse")).arguments().value(1).toString(), QStringLiteral("Divide by zero"));
    EXPECT_EQ(call(QStringLiteral("RunMacro"), {QStringLiteral("6*7")}).arguments().value(1).toString(),
              QStringLiteral("42"));
    call(QStringLiteral("RunMacro"), {QStringLiteral("shutdown")});
    ExpectCleanExit(program);
    EXPECT_FALSE(Log().contains(QStringLiteral("Headless macro run:"))) << Log().toStdString();
}

namespace
{
constexpr int ask_every_ms = 300;
constexpr double answer_within_s = 0.5;

// The program with its automation link on a pipe (the program's own write limit) and its
// bus service on a bus of the test's own; a host's plug-in and a bus client ask through the
// other doors while clients of the link stall.
class RemoteCallersStall : public ProgramRun {
protected:
    void Begin()
    {
        m_bus = std::make_unique<PRIVATE_BUS>();
        ASSERT_TRUE(m_bus->IsValid());
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->Address());
        m_program = Start({WriteMacro(QStringLiteral("link.mcr"),
                                      QStringLiteral("edit @settings automation_type=3 automation_id=1 "
                                                     "automation_enabled=1 automation_hostname=\"%1\"\n"
                                                     "automation_init \"%1\"\n")
                                          .arg(link_pipe_name))});
        m_client = m_bus->Connect();
        ASSERT_TRUE(m_client.isConnected());
        ASSERT_TRUE(wait_until([&] {
            return m_program->state() != QProcess::Running ||
                   (Log().contains(QStringLiteral("Automation: Server created through")) &&
                    m_client.interface()->isServiceRegistered(QStringLiteral("Kavo.AutoKavo3")).value());
        }));
        ASSERT_EQ(m_program->state(), QProcess::Running) << Log().toStdString();
    }
    void TearDown() override
    {
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.kill();
            m_pulse.waitForFinished(60000);
        }
        ProgramRun::TearDown();
    }

    QString PipePath() const { return RuntimeDir() + QStringLiteral("/vellastro-pipe-") + link_pipe_name.toUpper(); }

    // A client of the link that sends commands and never reads their answers, until the
    // program lets it go (its sends fail then). False when it could not connect.
    bool Stall() const
    {
        LINK_CLIENT client;
        if (!client.ConnectPipe(PipePath()))
            return false;
        const QByteArray flood = k_message(QStringLiteral("1+1")).repeated(1000);
        while (client.Send(flood)) {
        }
        return true;
    }

    // One RunMacro call through the bus: its time in seconds, negative when the answer was
    // not 42.
    double AskTheBus()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("Kavo.AutoKavo3"), QStringLiteral("/CAutoKavo3"),
                                                           QStringLiteral("Kavo.AutoKavo3"), QStringLiteral("RunMacro"));
        call.setArguments({QStringLiteral("6*7")});
        QElapsedTimer clock;
        clock.start();
        const QDBusMessage reply = m_client.call(call, QDBus::Block, guard_ms);
        const double taken = double(clock.nsecsElapsed()) / 1e9;
        const bool right = reply.arguments().size() == 2 && reply.arguments().value(0).toInt() == 0 &&
                           reply.arguments().value(1).toString() == QStringLiteral("42");
        return right ? taken : -1.0;
    }

    static void ExpectAnsweredInTime(const char* door, const std::vector<double>& times)
    {
        std::string each;
        for (const double time : times)
            each += std::to_string(int(time * 1000)) + " ";
        // 25 s of stalls or more, a request every 0.3 s.
        EXPECT_GE(times.size(), 60u) << door;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(times[i], 0.0) << door << ": request " << i << " was not answered 42";
            EXPECT_LE(times[i], answer_within_s) << door << ": request " << i << "; each one's time (ms): " << each;
        }
        std::printf("[ figures  ] %s, each request's time (ms): %s\n", door, each.c_str());
    }

    QProcess* m_program = nullptr;
    std::unique_ptr<PRIVATE_BUS> m_bus;
    QDBusConnection m_client{QString()};
    QProcess m_pulse;
};
} // namespace

// A client of the automation link that sends and stops reading its answers costs the program
// nothing but itself: while one floods without reading for longer than the link's write
// limit (the program's own 5 s), and while such clients stall back to back for 20 s,
// requests through the plug-in door and the session bus, one through each every 0.3 s, are
// each answered within 0.5 s. Each stalled client is let go at the limit, and the link
// serves the next.
TEST_F(RemoteCallersStall, TheOtherDoorsAnswerWhileLinkClientsStall)
{
    ASSERT_NO_FATAL_FAILURE(Begin());
    // A host's plug-in asks every 0.3 s from a process of its own, until told to stop.
    m_pulse.start(QStringLiteral("/usr/bin/python3"),
                  {sample_file(QStringLiteral("../tests/automation/plugin_pulse.py")), RuntimeDir(),
                   Dir() + QStringLiteral("/config"), QString::number(ask_every_ms / 1000.0)});
    ASSERT_TRUE(m_pulse.waitForStarted());
    m_pulse.setReadChannel(QProcess::StandardError);
    QByteArray said;
    ASSERT_TRUE(wait_until([&] {
        m_pulse.waitForReadyRead(20);
        said += m_pulse.readAllStandardError();
        return m_pulse.state() != QProcess::Running || said.contains("asking");
    }));
    ASSERT_EQ(m_pulse.state(), QProcess::Running) << said.toStdString();

    // One client floods without reading until the program lets it go (the write limit has to
    // pass for that); then clients that do the same follow one another for 20 s.
    std::atomic<bool> stalls_done{false};
    std::atomic<int> stalled_clients{0};
    std::thread stallers([&] {
        if (Stall())
            ++stalled_clients;
        QElapsedTimer back_to_back;
        back_to_back.start();
        while (back_to_back.elapsed() < 20000) {
            if (Stall())
                ++stalled_clients;
            else
                QThread::msleep(20);
        }
        stalls_done.store(true);
    });
    // Meanwhile a client of the bus asks every 0.3 s.
    std::vector<double> bus_times;
    QElapsedTimer pace;
    pace.start();
    for (int64_t next = 0; !stalls_done.load(); next += ask_every_ms) {
        bus_times.push_back(AskTheBus());
        while (pace.elapsed() < next + ask_every_ms && !stalls_done.load())
            QThread::msleep(5);
    }
    stallers.join();
    m_pulse.closeWriteChannel();
    ASSERT_TRUE(m_pulse.waitForFinished(guard_ms));
    const QJsonObject pulse = QJsonDocument::fromJson(m_pulse.readAllStandardOutput()).object();
    ASSERT_TRUE(pulse.contains(QStringLiteral("times"))) << m_pulse.readAllStandardError().toStdString();

    // The clients stalled as they should: each was let go at the limit.
    const QString log = Log();
    EXPECT_GE(log.count(QStringLiteral("Automation: Error: client not reading its answers: dropped")), 4)
        << log.right(3000).toStdString();
    EXPECT_GE(stalled_clients.load(), 4);

    ExpectAnsweredInTime("the session bus", bus_times);
    std::vector<double> plugin_times;
    for (const QJsonValue time : pulse.value(QStringLiteral("times")).toArray())
        plugin_times.push_back(time.toDouble());
    ExpectAnsweredInTime("the plug-in door", plugin_times);
    EXPECT_TRUE(pulse.value(QStringLiteral("wrong")).toArray().isEmpty())
        << QJsonDocument(pulse.value(QStringLiteral("wrong")).toArray()).toJson().toStdString();

    // The link serves the next client that reads its answers.
    LINK_CLIENT next;
    ASSERT_TRUE(wait_until([&] {
        return next.ConnectPipe(PipePath()) && next.Send(k_message(QStringLiteral("6*7"))) &&
               next.Read(3, 20000) == QByteArray("*\r\n");
    })) << Log().right(3000).toStdString();
    ASSERT_TRUE(next.Send(k_message(QStringLiteral("shutdown"))));
    EXPECT_EQ(next.Read(3), QByteArray("*\r\n"));
    ExpectCleanExit(m_program);
}
} // namespace remote_callers
