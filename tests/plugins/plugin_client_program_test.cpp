// Finding, starting and closing the program: the restart guard, the places it is looked for
// and what stops the search, the minute a started program has to become ready (on the test's
// clock), and the real program started headless in folders of its own, found, closed at
// shut-down, killed in the middle of a request, and started again after a run that was
// killed without being taken for ready before it is.
#include "plugin_client_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugin_client;
using namespace plugin_block;

namespace
{
class PluginClientProgram : public PluginClientFixture {
protected:
    void SetUp() override
    {
        PluginClientFixture::SetUp();
        m_machine = Home() + "/machine";
        globals.environment.push_back("VELLASTRO_MACHINE_DIR=" + m_machine);
        globals.host_executable = Home() + "/host/editor";
        QDir().mkpath(QString::fromStdString(Home() + "/host"));
    }

    void TearDown() override
    {
        for (const pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        PluginClientFixture::TearDown();
    }

    // The App Paths folder of a program in the machine's settings, as the store writes it.
    void Configure(const std::string& program, const std::string& folder)
    {
        QDir().mkpath(QString::fromStdString(m_machine));
        QFile file(QString::fromStdString(m_machine + "/machine.ini"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        const std::string line = "[Software]\nMicrosoft\\Windows\\CurrentVersion\\App%20Paths\\" + program +
                                 ".exe\\Path=sz:" + folder + "\n";
        file.write(line.c_str());
    }

    // A stand-in program: a script that notes where and how it was started, then waits.
    std::string Script(const std::string& folder, const std::string& name, mode_t mode = 0700)
    {
        QDir().mkpath(QString::fromStdString(folder));
        const std::string path = folder + "/" + name;
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\necho \"$PWD $*\" > '" + Home() + "/started'\nexec sleep 120\n").c_str());
        file.close();
        chmod(path.c_str(), mode);
        return path;
    }

    // What the stand-in noted, once it has (real time: the script runs on its own).
    std::string Started()
    {
        QFile file(QString::fromStdString(Home() + "/started"));
        for (int i = 0; i < 1000 && !file.exists(); ++i)
            QThread::msleep(10);
        if (!file.open(QIODevice::ReadOnly))
            return std::string();
        for (int i = 0; i < 1000 && file.size() == 0; ++i)
            QThread::msleep(10);
        return file.readAll().trimmed().toStdString();
    }

    void Adopt(pid_t pid)
    {
        if (pid > 0)
            m_started.push_back(pid);
    }

    std::string m_machine;
    std::vector<pid_t> m_started;
};

TEST_F(PluginClientProgram, TheRestartGuardHoldsForTenSecondsAfterTheProgramWentAway)
{
    globals.build = PLUGIN_BUILD::premiere_qvx;
    QDir().mkpath(QString::fromStdString(Home() + "/config/vellastro-pro"));
    QFile settings(QString::fromStdString(Home() + "/config/vellastro-pro/user.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Software]\nQuorvale%20Systems\\Vellastro\\DiagnosticsLevel=dword:00000001\n");
    settings.close();
    struct ROW {
        int64_t gone_ago;   // -1: never
        const char* shown;
    } rows[] = {
        {-1, "Couldn't start Kavo! No such file or directory"},
        {0, "Avoiding quick Kavo restart"},
        {restart_guard_ms - 1, "Avoiding quick Kavo restart"},
        {restart_guard_ms, "Couldn't start Kavo! No such file or directory"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.gone_ago);
        shown.clear();
        globals.last_failure_tick = row.gone_ago < 0 ? 0 : clock - row.gone_ago;
        EXPECT_FALSE(locate_and_start_main_program(globals));
        EXPECT_EQ(shown, std::vector<std::string>{row.shown});
        EXPECT_EQ(globals.program_process, -1);
        EXPECT_FALSE(globals.started_program);
    }
    // Without DiagnosticsLevel the Premiere builds say nothing at all.
    settings.remove();
    shown.clear();
    EXPECT_FALSE(locate_and_start_main_program(globals));
    EXPECT_TRUE(shown.empty());
}

TEST_F(PluginClientProgram, TheProgramIsLookedForInTheConfiguredFoldersThenBesideTheHost)
{
    Configure("vellastropro", "/opt/vellastro pro");
    Configure("vellastro", "/opt/old/");
    const std::string base = Home() + "/host/";
    struct ROW {
        bool with_base;
        std::vector<START_CANDIDATE> expected;
    } rows[] = {
        {true,
         {{"/opt/vellastro pro/", "vellastropro"}, {base + "vellastro/", "vellastropro"}, {base, "vellastropro"},
          {"/opt/old/", "vellastro"}, {base + "vellastro/", "vellastro"}, {base, "vellastro"}}},
        {false,
         {{"/opt/vellastro pro/", "vellastropro"}, {base + "vellastro/", "vellastropro"}, {"/opt/old/", "vellastro"},
          {base + "vellastro/", "vellastro"}}},
    };
    for (const ROW& row : rows) {
        const std::vector<START_CANDIDATE> got = start_candidates(globals, Home() + "/host", row.with_base);
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].folder, row.expected[i].folder) << i;
            EXPECT_EQ(got[i].program, row.expected[i].program) << i;
        }
    }
}

TEST_F(PluginClientProgram, OnlyAMissingFileMovesTheSearchOn)
{
    // The configured program cannot be run: the search ends there, with that reason, and
    // the one beside the host is never started. A folder deeper than the 251 characters a
    // Windows host reads is taken whole: its first characters would name another folder.
    struct CASE {
        const char* what;
        std::string folder;
    };
    const CASE cases[] = {
        {"a folder", Home() + "/configured"},
        {"a folder of more than 251 characters", Home() + "/" + std::string(150, 'c') + "/" + std::string(150, 'c')},
    };
    Script(Home() + "/host/vellastro", "vellastropro");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        QFile::remove(QString::fromStdString(m_machine + "/machine.ini"));
        Script(c.folder, "vellastropro", 0600);
        Configure("vellastropro", c.folder);
        EXPECT_EQ(start_candidates(globals, Home() + "/host", true).front().folder, c.folder + "/");
        EXPECT_FALSE(locate_and_start_main_program(globals, Home() + "/host"));
        EXPECT_EQ(shown, std::vector<std::string>{"Couldn't start Vellastro! Permission denied"});
        EXPECT_EQ(globals.program_process, -1);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Home() + "/started")));
    }
}

TEST_F(PluginClientProgram, AStartedProgramHasAMinuteToBecomeReady)
{
    // Found beside the host under its name in another case, started in its own folder
    // with "/dde" alone; it never answers: after 60 s on the clock the user is told.
    const std::string script = Script(Home() + "/host/vellastro", "VellastroPro");
    const int64_t started = clock;
    EXPECT_FALSE(locate_and_start_main_program(globals, Home() + "/host"));
    Adopt(globals.program_process);
    EXPECT_GE(clock - started, start_wait_ms);
    EXPECT_LT(clock - started, start_wait_ms + 1000);
    EXPECT_EQ(shown, std::vector<std::string>{"Vellastro not responding"});
    EXPECT_TRUE(globals.started_program) << "it is still closed at shut-down";
    EXPECT_GT(globals.program_process, 0);
    EXPECT_EQ(Started(), Home() + "/host/vellastro /dde");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_NE(std::string(cwd), Home() + "/host/vellastro") << "the host's working folder never changes";
}

TEST_F(PluginClientProgram, AProgramThatEndsWhileStartingIsReported)
{
    QDir().mkpath(QString::fromStdString(Home() + "/host/vellastro"));
    const std::string path = Home() + "/host/vellastro/vellastropro";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 3\n");
    file.close();
    chmod(path.c_str(), 0700);
    // The real clock: the script must end before the minute is up.
    globals.now_ms = nullptr;
    globals.sleep_ms = nullptr;
    EXPECT_FALSE(locate_and_start_main_program(globals, Home() + "/host"));
    EXPECT_EQ(shown, std::vector<std::string>{"Couldn't start Vellastro! the program ended with status 3"});
    EXPECT_EQ(globals.program_process, -1);
    EXPECT_FALSE(globals.started_program);
}

// ---- The real program ----

// A standard output for a program the client starts that holds it at its first write: a
// pipe filled to the brim, given to the program as the test's own output is while the
// client starts it (the client's program inherits it). Released, it is read to its end.
class HELD_OUTPUT {
public:
    HELD_OUTPUT()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_read = ends[0];
        m_write = ends[1];
        // Filled without waiting, then made to wait again: the program's write waits.
        fcntl(m_write, F_SETFL, O_NONBLOCK);
        const char chunk[4096] = {};
        while (write(m_write, chunk, sizeof chunk) > 0) {
        }
        while (write(m_write, chunk, 1) > 0) {
        }
        fcntl(m_write, F_SETFL, 0);
        m_stop = eventfd(0, EFD_CLOEXEC);
        std::fflush(stdout);
        m_own = dup(STDOUT_FILENO);
        if (m_own >= 0)
            dup2(m_write, STDOUT_FILENO);
    }

    ~HELD_OUTPUT()
    {
        GiveBackOwnOutput();
        if (m_reader.joinable()) {
            const uint64_t one = 1;
            (void)!write(m_stop, &one, sizeof one);
            m_reader.join();
        }
        for (int fd : {m_read, m_write, m_stop})
            if (fd >= 0)
                close(fd);
    }

    HELD_OUTPUT(const HELD_OUTPUT&) = delete;
    HELD_OUTPUT& operator=(const HELD_OUTPUT&) = delete;

    bool IsValid() const { return m_read >= 0 && m_stop >= 0 && m_own >= 0; }

    // Once the program has been started: the test's output is its own again.
    void GiveBackOwnOutput()
    {
        if (m_own < 0)
            return;
        std::fflush(stdout);
        dup2(m_own, STDOUT_FILENO);
        close(m_own);
        m_own = -1;
        close(m_write);
        m_write = -1;
    }

    // The program goes on: what it writes is read (and kept) from now on.
    void Release()
    {
        if (m_reader.joinable())
            return;
        m_reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                pollfd ends[2] = {{m_read, POLLIN, 0}, {m_stop, POLLIN, 0}};
                if (poll(ends, 2, -1) < 0 || (ends[1].revents & POLLIN))
                    return;
                const ssize_t got = read(m_read, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                std::lock_guard lock(m_mutex);
                m_text.append(buffer, size_t(got));
            }
        });
    }
    bool Released() const { return m_reader.joinable(); }

    // What the program wrote after it was released (the filling left out).
    std::string Text()
    {
        std::lock_guard lock(m_mutex);
        const size_t end = m_text.find_last_of('\0');
        return end == std::string::npos ? m_text : m_text.substr(end + 1);
    }

private:
    int m_read = -1;
    int m_write = -1;
    int m_stop = -1;
    int m_own = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::string m_text;
};

class PluginClientRealProgram : public PluginClientProgram {
protected:
    void SetUp() override
    {
        PluginClientProgram::SetUp();
        m_folders = std::make_unique<ProgramFolders>(QString::fromStdString(Home() + "/program"));
        ASSERT_TRUE(m_folders->IsValid());
        globals.environment.clear();
        for (const QString& entry : m_folders->Environment().toStringList())
            globals.environment.push_back(entry.toStdString());
        globals.environment.push_back("VELLASTRO_MACHINE_DIR=" + m_machine);
        // The program starts at the machine's pace, which a busy machine slows: the client's
        // minute runs on a clock at half the real speed (two minutes, as the program tests allow).
        globals.now_ms = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count() /
                   2;
        };
        globals.sleep_ms = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        Configure("vellastropro", QFileInfo(QStringLiteral(VELLASTRO_PROGRAM)).absolutePath().toStdString());
    }

    void TearDown() override
    {
        PluginClientProgram::TearDown();
        // A program that had to be killed leaves its initialized event: gone with the
        // test's folders (a program that closed took it with it).
        NAMED_EVENT::Remove(Name(initialized_event_name));
    }

    // The program's log, for a failure's message.
    std::string ProgramLog() const
    {
        const QDir folder(QString::fromStdString(Home() + "/program/state/vellastro-pro"));
        std::string text;
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files, QDir::Name)) {
            QFile log(file.absoluteFilePath());
            if (log.open(QIODevice::ReadOnly))
                text += "---- " + file.fileName().toStdString() + "\n" + log.readAll().toStdString();
        }
        return text;
    }

    // A set-up as the effect plug-in makes one: the graphic saved under the host's name.
    HOST_REQUEST SetupRequest(const std::string& name, uint32_t more_flags) const
    {
        HOST_REQUEST request;
        request.code = request_setup;
        request.width = 720;
        request.height = 486;
        request.aspect_from_project = false;
        request.folder = Home();
        request.extra_flags = flag_save_to_host_name | flag_host_file_name | more_flags;
        request.record = make_name_record(name, 17);
        return request;
    }

    // Waits (real time, only a guard against a hang) for a process of ours to end.
    static bool Ended(pid_t pid, int64_t guard_ms = 120000)
    {
        for (int64_t waited = 0; waited < guard_ms; waited += 50) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    std::unique_ptr<ProgramFolders> m_folders;
};

TEST_F(PluginClientRealProgram, IsStartedHeadlessFoundAndClosedAtShutDown)
{
    const MAIN_WINDOW window = locate_and_start_main_program(globals, Home() + "/host");
    const pid_t pid = globals.program_process;
    Adopt(pid);
    ASSERT_TRUE(window) << (shown.empty() ? std::string() : shown.front());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(globals.started_program);
    // The client finds the program under the key the program claims for its profile.
    EXPECT_EQ(window.socket_path, m_folders->InstancePath().toStdString());

    // A second look finds it without starting another.
    EXPECT_EQ(locate_and_start_main_program(globals, Home() + "/host").socket_path, window.socket_path);
    EXPECT_EQ(globals.program_process, pid);
    int64_t answer = 0;
    EXPECT_TRUE(send_window_message(window, message_activate, 0, 0, 60000, &answer));
    EXPECT_EQ(answer, 1);

    close_started_program(globals);
    EXPECT_FALSE(globals.started_program);
    EXPECT_EQ(globals.program_process, 0);
    EXPECT_TRUE(Ended(pid)) << "the program closes through its own closing path";
    m_started.clear();
    EXPECT_FALSE(find_main_window(globals));
}

// A macro request (code 7) as another host sends it: the program runs the text and answers.
// The client itself makes set-up and execute requests only; the test writes this one.
int32_t run_macro(PLUGIN_GLOBALS& globals, const MAIN_WINDOW& window, const std::string& text)
{
    // The text area holds the text and its terminator: a longer text would go unterminated.
    if (text.size() >= usual_text_size) {
        ADD_FAILURE() << "the macro does not fit the text area: " << text;
        return -103;
    }
    SHARED_REQUEST block;
    const uint32_t size = mapping_overhead;
    if (!block.Create(object_name(globals, memory_name), size, nullptr))
        return -100;
    uint8_t* data = block.Data();
    write_u32(data, version_at, 3);
    write_u32(data, text_offset_at, usual_text_offset);
    write_u32(data, text_size_at, usual_text_size);
    std::memcpy(data + usual_text_offset, text.c_str(), text.size() + 1);
    std::strcpy(reinterpret_cast<char*>(data + host_name_at), "Test");
    write_u32(data, status_at, uint32_t(status_written));
    block.Unlock();
    int64_t result = 0;
    if (!send_window_message(window, message_plugin_request, request_macro, 0, 120000, &result) || result == 0)
        return -101;
    // The macro runs inside the message: the answer is in.
    if (block.Lock(lock_wait_ms) != LOCK::taken)
        return -102;
    const int32_t status = read_i32(block.Data(), status_at);
    block.Unlock();
    return status;
}

TEST_F(PluginClientRealProgram, EditsASavedGraphicThenRendersItsFrames)
{
    const MAIN_WINDOW window = locate_and_start_main_program(globals, Home() + "/host");
    Adopt(globals.program_process);
    ASSERT_TRUE(window) << (shown.empty() ? std::string() : shown.front());
    // The macro, a remote caller's text, saves where a remote caller may write: the
    // program's data folder.
    const std::string data = Home() + "/program/data/VellastroPro";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
    const std::string saved = data + "/still.kvo";
    ASSERT_EQ(run_macro(globals, window, "type \"Still\"\nfile_save_as \"" + saved + "\" \"Still\""), status_done)
        << ProgramLog();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
    // An 8-bit name, and one the code page cannot hold: its record of 584 bytes puts the
    // areas after it, and the answer comes back in UTF-16.
    const std::string wide = data + "/\xe7\x94\xbb" "101.kvo";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(saved), QString::fromStdString(wide)));
    for (const std::string& name : {saved, wide}) {
        SCOPED_TRACE(name);
        shown.clear();
        const HOST_REQUEST setup = SetupRequest(name, 0);
        // The host ends the editing with a continue once it has polled a while (on its
        // clock: without the event; the execute then waits on the event the answer keeps).
        globals.use_event = false;
        int polls = 0;
        globals.sleep_ms = [&](int64_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            if (++polls == 5) {
                int64_t result = 0;
                EXPECT_TRUE(send_window_message(window, message_plugin_request, request_continue, 0, 60000, &result));
                EXPECT_EQ(result, 1);
            }
        };
        REQUEST_ANSWER answer;
        ASSERT_TRUE(run_setup_loop(globals, setup, window, nullptr, [&](const REQUEST_ANSWER& got) { answer = got; }))
            << (shown.empty() ? std::string() : shown.front());
        EXPECT_EQ(answer.status, status_done);
        EXPECT_EQ(answer.record_file_name, name);
        EXPECT_EQ(answer.record.size(), name == wide ? 584u : 324u);
        EXPECT_TRUE(globals.use_event) << "the program saw the request (0x80)";
        globals.sleep_ms = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

        HOST_REQUEST execute;
        execute.code = request_execute;
        execute.width = 64;
        execute.height = 48;
        execute.aspect_from_project = false;
        execute.record = answer.record;
        std::vector<uint8_t> frame;
        EXPECT_EQ(run_execute_loop(globals, execute, window,
                                   [&](const REQUEST_ANSWER& got) {
                                       frame.assign(size_t(64 * 48 * 4), 0xEE);
                                       EXPECT_TRUE(copy_answer_frame(got, frame.data(), 64 * 4));
                                   }),
                  0)
            << (shown.empty() ? std::string() : shown.front());
        ASSERT_EQ(frame.size(), size_t(64 * 48 * 4));
        EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0 && b != 0xEE; }))
            << "the title's text is drawn";
        EXPECT_TRUE(shown.empty());
    }
    const pid_t pid = globals.program_process;
    close_started_program(globals);
    // Closed, not killed: it leaves nothing under its names for a later start.
    EXPECT_TRUE(Ended(pid)) << "the program closes through its own closing path";
    m_started.clear();
}

// A run that was killed leaves its initialized event set under the names the next run in
// the same folders takes, and the next run listens on its socket well before it has made
// its request server. Held there (its standard output, a full pipe, stops it when it
// writes its log's name, after its socket and before its server), it is looked at by the
// client at least once: it is not taken for ready, and the first request it is sent once
// the client has found it is served.
TEST_F(PluginClientRealProgram, AnInitializedEventAKilledRunLeftDoesNotMakeTheNextStartReady)
{
    const bool first = bool(locate_and_start_main_program(globals, Home() + "/host"));
    const pid_t killed = globals.program_process;
    Adopt(killed);
    ASSERT_TRUE(first) << (shown.empty() ? std::string() : shown.front());
    kill(killed, SIGKILL);
    ASSERT_TRUE(Ended(killed));
    m_started.clear();
    {
        NAMED_EVENT left;
        ASSERT_TRUE(left.Open(Name(initialized_event_name), nullptr));
        ASSERT_TRUE(left.Wait(0)) << "the killed run's event is left set";
    }

    std::unique_ptr<HELD_OUTPUT> held = std::make_unique<HELD_OUTPUT>();
    ASSERT_TRUE(held->IsValid());
    int held_looks = 0;
    globals.sleep_ms = [&](int64_t ms) {
        held->GiveBackOwnOutput();   // the program has been started
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Its socket listens while it is held: once the client has looked at it in that
        // state, it goes on.
        if (!held->Released() && find_main_window(globals) && ++held_looks == 2)
            held->Release();
    };
    const MAIN_WINDOW window = locate_and_start_main_program(globals, Home() + "/host");
    held->GiveBackOwnOutput();
    held->Release();
    Adopt(globals.program_process);
    ASSERT_TRUE(window) << (shown.empty() ? std::string() : shown.front());
    EXPECT_GE(held_looks, 2) << "the client waited while the program was held";

    const std::string data = Home() + "/program/data/VellastroPro";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(data)));
    EXPECT_EQ(run_macro(globals, window, "type \"Again\"\nfile_save_as \"" + data + "/again.kvo\" \"Again\""),
              status_done)
        << ProgramLog() << "---- output\n" << held->Text();

    const pid_t pid = globals.program_process;
    close_started_program(globals);
    EXPECT_TRUE(Ended(pid)) << "the program closes through its own closing path";
    m_started.clear();
}

TEST_F(PluginClientRealProgram, KilledInTheMiddleOfASetUpItIsReportedGoneOnce)
{
    const MAIN_WINDOW window = locate_and_start_main_program(globals, Home() + "/host");
    const pid_t pid = globals.program_process;
    Adopt(pid);
    ASSERT_TRUE(window) << (shown.empty() ? std::string() : shown.front());

    // A set-up of a new graphic, which the program holds while the user would edit it;
    // the program is killed once the host has polled for a second.
    const HOST_REQUEST request = SetupRequest(Home() + "/rzr100.qvx", flag_new_graphic);
    int polls = 0;
    globals.sleep_ms = [&](int64_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (++polls == 10)
            kill(pid, SIGKILL);
    };
    ASSERT_TRUE(run_host_request(globals, request)) << shown.front();
    EXPECT_FALSE(run_setup_loop(globals, request, window, nullptr, nullptr));
    EXPECT_GE(polls, 10);
    EXPECT_EQ(shown, std::vector<std::string>{"Vellastro went away!"});
    EXPECT_NE(globals.last_failure_tick, 0);
    EXPECT_FALSE(globals.request.IsOpen());

    // Asked again at once, the host does not start it again.
    EXPECT_FALSE(locate_and_start_main_program(globals, Home() + "/host"));
    EXPECT_EQ(globals.program_process, -1);
    EXPECT_EQ(shown.size(), 1u);
    m_started.clear();
}
} // namespace
