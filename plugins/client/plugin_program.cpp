// Finding, starting, waking and closing the program. Its "main window" is the socket it
// listens on in the user's runtime folder, named after the main window class; messages go
// to it in the program's single-instance form ("VINS", the message, wParam, lParam, no text;
// answered "VANS" and the result).
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace plugin_client {

namespace {
constexpr uint32_t request_magic = 0x534E4956;   // "VINS"
constexpr uint32_t answer_magic = 0x534E4156;    // "VANS"
constexpr size_t request_bytes = 4 + 4 + 8 + 8 + 4;
constexpr size_t answer_bytes = 4 + 8;
// How long a posted message waits to be taken (it is not waited on beyond that).
constexpr int64_t post_wait_ms = 2000;
// How often a starting program is looked at.
constexpr int64_t start_poll_ms = 100;

} // namespace

std::string program_instance_key(const PLUGIN_GLOBALS& globals)
{
    // The profile's settings folder as the system reaches it: the program makes it before
    // it claims its key, so it exists whenever the program runs.
    std::string folder = settings_file(globals, SETTINGS_ROOT::user);
    folder = folder.substr(0, folder.rfind('/'));
    // Before the program has made it, the part that exists is resolved and the rest
    // appended, as the program resolves it.
    std::string rest;
    for (std::string existing = folder; !existing.empty();) {
        if (char* real = realpath(existing.c_str(), nullptr)) {
            folder = std::string(real == std::string("/") && !rest.empty() ? "" : real) + rest;
            std::free(real);
            break;
        }
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos)
            break;
        rest = existing.substr(slash) + rest;
        existing = existing.substr(0, slash);
    }
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : folder) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(main_window_class) + "-" + digits;
}

namespace
{
std::string socket_path(const PLUGIN_GLOBALS& globals)
{
    return runtime_dir(globals) + "/" + program_instance_key(globals);
}

// A socket connected to the program's, or -1. `busy` tells that something listens but
// takes no more connections now.
int connect_to(const std::string& path, bool* busy)
{
    *busy = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *busy = errno == EAGAIN;
        close(fd);
        return -1;
    }
    // Whoever listens there must be this user (the folder is the user's own anyway).
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

int64_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for the socket to be ready for `events` until the deadline (monotonic ms).
bool wait_ready(int fd, short events, int64_t deadline)
{
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int got = poll(&entry, 1, int(left > INT_MAX ? INT_MAX : left));
        if (got > 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
}

void put_u32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void put_i64(uint8_t* at, int64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(uint64_t(value) >> (8 * i));
}

bool exchange(const MAIN_WINDOW& window, uint32_t message, int64_t wparam, int64_t lparam, int64_t timeout_ms,
              int64_t* result)
{
    // A program busy elsewhere may have a full queue of connections: it is asked again
    // until the time is up.
    const int64_t deadline = monotonic_ms() + timeout_ms;
    bool busy = false;
    int fd = connect_to(window.socket_path, &busy);
    while (fd < 0 && busy && monotonic_ms() < deadline) {
        const timespec pause{0, 5 * 1000000};
        nanosleep(&pause, nullptr);
        fd = connect_to(window.socket_path, &busy);
    }
    if (fd < 0)
        return false;
    uint8_t request[request_bytes] = {};
    put_u32(request, request_magic);
    put_u32(request + 4, message);
    put_i64(request + 8, wparam);
    put_i64(request + 16, lparam);
    put_u32(request + 24, 0);
    size_t sent = 0;
    while (sent < request_bytes) {
        const ssize_t wrote = send(fd, request + sent, request_bytes - sent, MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += size_t(wrote);
        } else if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, deadline)) {
                close(fd);
                return false;
            }
        } else {
            close(fd);
            return false;
        }
    }
    uint8_t answer[answer_bytes];
    size_t got = 0;
    while (got < answer_bytes) {
        const ssize_t read_now = recv(fd, answer + got, answer_bytes - got, 0);
        if (read_now > 0) {
            got += size_t(read_now);
        } else if (read_now < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_ready(fd, POLLIN, deadline)) {
                close(fd);
                return false;
            }
        } else {
            close(fd);   // closed without an answer
            return false;
        }
    }
    close(fd);
    if (plugin_block::read_u32(answer, 0) != answer_magic)
        return false;
    if (result) {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = value << 8 | answer[4 + i];
        *result = int64_t(value);
    }
    return true;
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string with_slash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string host_executable(const PLUGIN_GLOBALS& globals)
{
    if (!globals.host_executable.empty())
        return globals.host_executable;
    char path[PATH_MAX + 1];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// A folder the program may be started in: absolute, a folder, and one we may enter.
bool usable_folder(const std::string& folder)
{
    struct stat facts {};
    return !folder.empty() && folder[0] == '/' && stat(folder.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode) &&
           access(folder.c_str(), X_OK) == 0;
}

// The program's file in a folder: the exact name first, then one that differs only in the
// letters' case (the names the plug-ins know are those of a system that ignores case).
std::string program_file(const std::string& folder, const std::string& program)
{
    const std::string exact = folder + program;
    struct stat facts {};
    if (lstat(exact.c_str(), &facts) == 0)
        return exact;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return exact;
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != program.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(program[i]));
        if (same && (found.empty() || name < found))
            found = name;
    }
    closedir(dir);
    return folder + (found.empty() ? program : found);
}

std::vector<std::string> spawn_environment(const PLUGIN_GLOBALS& globals)
{
    std::vector<std::string> out;
    if (!globals.environment.empty())
        return globals.environment;
    for (char** entry = environ; entry && *entry; ++entry)
        out.emplace_back(*entry);
    return out;
}

// The program's initialized event is set: it takes requests.
bool initialized_set(PLUGIN_GLOBALS& globals)
{
    plugin_block::NAMED_EVENT event;
    if (!event.Open(object_name(globals, plugin_block::initialized_event_name), nullptr))
        return false;
    return event.Wait(0);
}

std::string cut(std::string text, size_t most)
{
    if (text.size() > most)
        text.resize(most);
    return text;
}

// The program process is no longer ours to watch: reaped when it has ended.
void forget_process(PLUGIN_GLOBALS& globals, pid_t set_to)
{
    if (globals.program_process > 0) {
        int status = 0;
        waitpid(globals.program_process, &status, WNOHANG);
    }
    globals.program_process = set_to;
}
} // namespace

// ---- The window ----

MAIN_WINDOW find_main_window(PLUGIN_GLOBALS& globals)
{
    const std::string path = socket_path(globals);
    bool busy = false;
    const int fd = connect_to(path, &busy);
    if (fd >= 0)
        close(fd);
    if (fd >= 0 || busy)
        return MAIN_WINDOW{path};
    return MAIN_WINDOW{};
}

bool send_window_message(const MAIN_WINDOW& window, uint32_t message, int64_t wparam, int64_t lparam,
                         int64_t timeout_ms, int64_t* result)
{
    return window && exchange(window, message, wparam, lparam, timeout_ms, result);
}

bool post_window_message(const MAIN_WINDOW& window, uint32_t message, int64_t wparam, int64_t lparam)
{
    return window && exchange(window, message, wparam, lparam, post_wait_ms, nullptr);
}

void activate_main_window(PLUGIN_GLOBALS&, const MAIN_WINDOW& window)
{
    // The program raises its main window (and whatever dialog is on it), restoring it.
    post_window_message(window, message_activate, 0, 0);
}

// ---- Starting ----

std::string host_language_argument(const std::string&)
{
    return std::string();
}

std::vector<START_CANDIDATE> start_candidates(PLUGIN_GLOBALS& globals, const std::string& base_folder,
                                              bool with_base_itself)
{
    const std::string base = with_slash(base_folder);
    const auto configured = [&](const char* program) {
        const std::optional<std::string> path = read_setting_text(
            globals, SETTINGS_ROOT::machine, std::string(app_paths_key) + program + ".exe", "Path");
        // Taken whole: the folder's first characters alone would name another folder, whose
        // program would be started in its place.
        return path ? with_slash(*path) : std::string();
    };
    std::vector<START_CANDIDATE> out;
    for (const char* program : {"vellastropro", "vellastro"}) {
        out.push_back({configured(program), program});
        out.push_back({base.empty() ? std::string() : base + "vellastro/", program});
        if (with_base_itself)
            out.push_back({base, program});
    }
    return out;
}

pid_t start_main_program(PLUGIN_GLOBALS& globals, const std::string& path, const std::vector<std::string>& arguments,
                         int* error)
{
    *error = 0;
    if (path.empty() || path[0] != '/') {
        *error = ENOENT;
        return -1;
    }
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = spawn_environment(globals);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The program runs in its own folder and session, with nothing of the host's but its
    // environment: no open files past the standard ones, no input, default signals.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_of(path).c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        *error = failed;
        return -1;
    }
    return pid;
}

MAIN_WINDOW locate_and_start_main_program(PLUGIN_GLOBALS& globals, const std::string& folder)
{
    if (MAIN_WINDOW window = find_main_window(globals))
        return window;
    if (globals.program_process != -1)
        forget_process(globals, -1);

    // A program found gone moments ago is not started again at once.
    if (globals.last_failure_tick != 0 && now_ms(globals) - globals.last_failure_tick < restart_guard_ms) {
        if (is_premiere(globals.build))
            show_diagnostic(globals, "Avoiding quick Kavo restart");
        return MAIN_WINDOW{};
    }

    const std::string executable = host_executable(globals);
    const bool premiere = is_premiere(globals.build);
    const std::string base = premiere || folder.empty() ? folder_of(executable) : with_slash(folder);
    std::vector<std::string> arguments{"/dde"};
    if (const std::string language = host_language_argument(executable); !language.empty())
        arguments.push_back(language);

    // Only a missing file moves on to the next candidate; any other failure is the answer.
    pid_t pid = -1;
    int error = ENOENT;
    for (const START_CANDIDATE& candidate : start_candidates(globals, base, premiere)) {
        if (!usable_folder(candidate.folder))
            continue;
        pid = start_main_program(globals, program_file(candidate.folder, candidate.program), arguments, &error);
        if (pid > 0 || error != ENOENT)
            break;
    }
    if (pid <= 0) {
        show_diagnostic(globals, plugin_text(globals.build, text_cannot_start) + cut(std::strerror(error), 99));
        return MAIN_WINDOW{};
    }

    globals.program_process = pid;
    globals.started_program = true;
    // Ready when its socket answers and it has set its initialized event; a program that
    // is not ready within the minute is reported, and still closed at shut-down.
    const int64_t started = now_ms(globals);
    for (;;) {
        MAIN_WINDOW window = find_main_window(globals);
        if (window && initialized_set(globals))
            return window;
        int status = 0;
        if (globals.program_process > 0 && waitpid(globals.program_process, &status, WNOHANG) == globals.program_process) {
            // It ended: when it handed over to a copy that is starting, that one is waited for.
            globals.program_process = -1;
            globals.started_program = false;
            if (!window) {
                const std::string why = WIFEXITED(status) ? "the program ended with status " +
                                                                std::to_string(WEXITSTATUS(status))
                                                          : "the program was ended by signal " +
                                                                std::to_string(WTERMSIG(status));
                show_diagnostic(globals, plugin_text(globals.build, text_cannot_start) + why);
                return MAIN_WINDOW{};
            }
        }
        if (now_ms(globals) - started >= start_wait_ms) {
            show_resource_diagnostic(globals, text_not_responding);
            return MAIN_WINDOW{};
        }
        sleep_ms(globals, start_poll_ms);
    }
}

void close_started_program(PLUGIN_GLOBALS& globals)
{
    if (globals.started_program) {
        if (MAIN_WINDOW window = find_main_window(globals)) {
            activate_main_window(globals, window);
            // The program's own closing path (it asks what its closing asks).
            post_window_message(window, message_syscommand, sc_close, 0);
        }
        globals.started_program = false;
    }
    if (globals.program_process != 0 && globals.program_process != -1)
        forget_process(globals, 0);
}

} // namespace plugin_client
