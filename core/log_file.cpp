#include "core/log_file.h"

#include "platform/regular_file.h"
#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QString logging_section = QStringLiteral("Logging");
const QString file_name_value = QStringLiteral("FileName");
const QString files_to_keep_value = QStringLiteral("NumFilesToKeep");
const QString max_bytes_value = QStringLiteral("MaxLogBytes");

std::atomic<LOG_PATH_TRANSLATOR> g_path_translator{nullptr};
const LOG_FILE* g_program_log = nullptr;

// The fault handler cannot lock, allocate or call localtime, so the program log keeps a
// copy of its current file name in one of two fixed buffers (switched, never rewritten
// while published) and the local time's offset from UTC as of its last entry.
constexpr size_t fault_path_size = 4096;
char g_fault_paths[2][fault_path_size];
std::atomic<int> g_fault_path_index{-1};   // -1: no file
std::atomic<long> g_utc_offset{0};

// Files are written the way a text-mode stream on the original system wrote them: each
// line feed becomes carriage return plus line feed; the size limit counts those bytes.
QByteArray file_bytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    return bytes;
}

QByteArray timestamp_text()
{
    const time_t now = std::time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    g_utc_offset.store(local.tm_gmtoff, std::memory_order_relaxed);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
    return QByteArray(text, qsizetype(length));
}

bool write_all(int fd, const char* bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

// Opens a log file for writing; only a regular file will do. O_NONBLOCK keeps a FIFO
// under the log's name from hanging the program until someone reads it.
int open_log(const QByteArray& path, int flags)
{
    const OPENED_DESCRIPTOR opened = open_program_file(QFile::decodeName(path), O_WRONLY | O_CREAT | flags, 0600);
    if (!opened.IsOpen())
        errno = opened.wrong_kind ? EINVAL : opened.os_error;
    return opened.fd;
}

// Creates every missing folder of path with mode 0700 (the log may hold what remote
// clients sent); folders that exist keep their mode.
void make_private_dirs(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += u'/' + part;
        int error = 0;
        if (!make_program_folder(prefix, 0700, &error) && error != EEXIST)
            return;
    }
}

bool is_within(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

bool has_drive_letter(const QString& name)
{
    return name.size() >= 2 && name[1] == u':' && name[0].isLetter() && name[0].unicode() < 128;
}

void publish_fault_path(const QString& path)
{
    if (path.isEmpty()) {
        g_fault_path_index.store(-1);
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    if (size_t(native.size()) >= fault_path_size) {
        g_fault_path_index.store(-1);
        return;
    }
    const int next = g_fault_path_index.load() == 0 ? 1 : 0;
    std::memcpy(g_fault_paths[next], native.constData(), size_t(native.size()) + 1);
    g_fault_path_index.store(next);
}

// ---- async-signal-safe pieces of the fault line ----

char* put_digits(char* out, long value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian calendar).
void civil_from_days(long days, long& year, long& month, long& day)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long day_of_era = days - era * 146097;
    const long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long mp = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// "YYYY/MM/DD HH:MM:SS " of the local time, from the cached UTC offset.
char* put_fault_timestamp(char* out)
{
    const long local = long(std::time(nullptr)) + g_utc_offset.load(std::memory_order_relaxed);
    long days = local / 86400;
    long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    long year = 0, month = 0, day = 0;
    civil_from_days(days, year, month, day);
    out = put_digits(out, year, 4);
    *out++ = '/';
    out = put_digits(out, month, 2);
    *out++ = '/';
    out = put_digits(out, day, 2);
    *out++ = ' ';
    out = put_digits(out, seconds / 3600, 2);
    *out++ = ':';
    out = put_digits(out, seconds / 60 % 60, 2);
    *out++ = ':';
    out = put_digits(out, seconds % 60, 2);
    *out++ = ' ';
    return out;
}

QString this_program_base_name()
{
    QString path;
    if (QCoreApplication::instance())
        path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QStringLiteral("VellastroPro") : name;
}

// A profile value may be a number or a text holding one; anything else counts as missing.
std::optional<int64_t> read_integer(const SETTINGS_KEY& key, const QString& name, bool is_signed)
{
    switch (key.TypeOf(name)) {
    case SETTINGS_KEY::number: {
        const uint32_t value = key.GetNumber(name).value_or(0);
        return is_signed ? int64_t(int32_t(value)) : int64_t(value);
    }
    case SETTINGS_KEY::text: {
        bool ok = false;
        const qlonglong value = key.GetText(name).value_or(QString()).trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return int64_t(value);
    }
    default: return std::nullopt;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// LOG_FILE

LOG_FILE::LOG_FILE()
{
    tzset();
}

LOG_FILE::~LOG_FILE()
{
    if (g_program_log == this) {
        publish_fault_path(QString());
        g_program_log = nullptr;
    }
}

void LOG_FILE::Configure(const QString& base_name, int count, int64_t size_limit)
{
    QStringList names;
    const QString base = log_resolve_file_name(base_name);
    if (!base.isEmpty()) {
        const QString folder = QFileInfo(base).path();
        if (is_within(folder, log_folder()))
            make_private_dirs(folder);
        count = std::clamp(count, 1, max_file_count);
        names.reserve(count);
        // Concatenated, not arg()-formatted: a '%' in the user's name must stay as it is.
        names.append(base + QStringLiteral(".txt"));
        for (int i = 1; i < count; ++i)
            names.append(base + u'_' + QString::number(i) + QStringLiteral(".txt"));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_size_limit = std::max<int64_t>(size_limit, 0);
    m_names = names;
    m_failure_told = false;
    if (g_program_log == this) {
        timestamp_text();   // primes the UTC offset for the fault line
        publish_fault_path(m_names.isEmpty() ? QString() : m_names.front());
    }
}

bool LOG_FILE::Write(const QString& text)
{
    try {
        const QByteArray bytes = file_bytes(text);
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_names.isEmpty())
            return false;
        const QString current = m_names.front();
        const QByteArray native = QFile::encodeName(current);
        int fd = open_log(native, O_APPEND);
        if (fd < 0) {
            TellFailure(current, errno);
            return false;
        }
        // The test comes before the entry, so a file may pass the limit by one entry.
        struct stat info{};
        if (::fstat(fd, &info) == 0 && int64_t(info.st_size) > m_size_limit) {
            WriteTimestamp(fd, file_bytes(QStringLiteral("End of Log\n")));
            ::close(fd);
            Rotate();
            fd = open_log(native, O_TRUNC);
            if (fd < 0) {
                TellFailure(current, errno);
                return false;
            }
        }
        bool written = WriteTimestamp(fd, bytes);
        int error = errno;
        if (::close(fd) != 0 && written) {
            written = false;
            error = errno;
        }
        if (!written)
            TellFailure(current, error);
        return written;
    } catch (...) {
        // Out of memory while building the entry: the log is the last place to complain.
        return false;
    }
}

QStringList LOG_FILE::FileNames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_names;
}

int64_t LOG_FILE::SizeLimit() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_size_limit;
}

// Called under the lock. The oldest goes, every other moves one name on; a file that is
// missing or will not move is passed over.
void LOG_FILE::Rotate()
{
    const qsizetype count = m_names.size();
    if (count == 0)
        return;
    remove_program_file(m_names.back());
    for (qsizetype i = count - 2; i >= 0; --i)
        rename_program_file(m_names[i], m_names[i + 1]);
}

// The timestamp and what follows it go out in one write on an O_APPEND descriptor, so
// another process appending to the same file cannot split an entry.
bool LOG_FILE::WriteTimestamp(int fd, const QByteArray& after)
{
    const QByteArray entry = timestamp_text() + after;
    return write_all(fd, entry.constData(), size_t(entry.size()));
}

void LOG_FILE::TellFailure(const QString& file, int error)
{
    if (m_failure_told)
        return;
    m_failure_told = true;
    std::fprintf(stderr, "VellastroPro: cannot write the log file %s: %s\n", file.toLocal8Bit().constData(),
                 std::strerror(error));
}

LOG_FILE& get_log_file()
{
    // Never destroyed: objects torn down at exit may still log.
    static LOG_FILE* const instance = [] {
        auto* log = new LOG_FILE;
        g_program_log = log;
        return log;
    }();
    return *instance;
}

// ---------------------------------------------------------------------------------------
// Free functions

void log_configure(const QString& base_name, int count, int64_t size_limit)
{
    get_log_file().Configure(base_name, count, size_limit);
}

bool log_write(const QString& text)
{
    return get_log_file().Write(text);
}

bool log_line(const QString& text)
{
    return log_write(text.endsWith(u'\n') ? text : text + u'\n');
}

void log_reset()
{
    get_log_file().Configure(QString(), 0, LOG_FILE::default_size_limit);
}

void log_write_fault_text(const char* text, size_t length)
{
    const int index = g_fault_path_index.load();
    if (index < 0 || !text)
        return;
    const int fd = ::open(g_fault_paths[index], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char line[512];
        char* out = put_fault_timestamp(line);
        for (size_t i = 0; i < length; ++i) {
            if (out > line + sizeof line - 2) {
                write_all(fd, line, size_t(out - line));
                out = line;
            }
            if (text[i] == '\n')
                *out++ = '\r';
            *out++ = text[i];
        }
        write_all(fd, line, size_t(out - line));
    }
    ::close(fd);
}

QString log_folder()
{
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    // A relative XDG path is to be ignored, as if unset.
    const QString base = state.startsWith('/') ? QFile::decodeName(state) : QDir::homePath() + "/.local/state";
    return QDir::cleanPath(base + "/vellastro-pro");
}

QString log_resolve_file_name(const QString& name)
{
    if (name.isEmpty())
        return QString();
    QString path = name;
    if (has_drive_letter(path)) {
        const LOG_PATH_TRANSLATOR translate = g_path_translator.load();
        path = translate ? translate(name) : QString();
        if (path.isEmpty())
            return QString();
    }
    path.replace(u'\\', u'/');
    if (!path.startsWith(u'/'))
        path = log_folder() + u'/' + path;
    return QDir::cleanPath(path);
}

QString log_default_file_name(const QString& program_base_name)
{
    return log_folder() + "/Log_" + program_base_name;
}

void set_log_path_translator(LOG_PATH_TRANSLATOR translator)
{
    g_path_translator.store(translator);
}

std::optional<LOG_SETTINGS> log_start(const LOG_SETTINGS& wanted, const QString& default_name)
{
    log_configure(wanted.file_name, wanted.files_to_keep, wanted.max_log_bytes);
    if (log_write(QStringLiteral("\n")))
        return wanted;
    const QString tried = log_resolve_file_name(wanted.file_name);
    if (tried.compare(log_resolve_file_name(default_name), Qt::CaseInsensitive) != 0) {
        log_configure(default_name, wanted.files_to_keep, wanted.max_log_bytes);
        if (log_write(QStringLiteral("\n"))) {
            LOG_SETTINGS worked = wanted;
            worked.file_name = default_name;
            return worked;
        }
    }
    log_configure(QString(), 0, wanted.max_log_bytes);
    std::fprintf(stderr, "VellastroPro: no log file can be written; logging is off\n");
    return std::nullopt;
}

LOG_SETTINGS log_read_profile(const QString& product_key, const QString& default_name)
{
    LOG_SETTINGS settings;
    settings.file_name = default_name;
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, product_key + u'\\' + logging_section, false, true);
    if (!key.IsOpen())
        return settings;
    if (key.TypeOf(file_name_value) == SETTINGS_KEY::text)
        settings.file_name = key.GetText(file_name_value).value_or(default_name);
    if (const auto count = read_integer(key, files_to_keep_value, true))
        settings.files_to_keep = int(std::clamp<int64_t>(*count, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
    // The limit is a registry double word: 0 to 4294967295 bytes.
    if (const auto limit = read_integer(key, max_bytes_value, false))
        settings.max_log_bytes = std::clamp<int64_t>(*limit, 0, std::numeric_limits<uint32_t>::max());
    return settings;
}

bool log_start_from_profile(const QString& product_key, const QString& program_base_name)
{
    const QString default_name =
        log_default_file_name(program_base_name.isEmpty() ? this_program_base_name() : program_base_name);
    const std::optional<LOG_SETTINGS> worked = log_start(log_read_profile(product_key, default_name), default_name);
    if (!worked)
        return false;
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, product_key + u'\\' + logging_section, true, false);
    key.SetText(file_name_value, worked->file_name);
    key.SetNumber(files_to_keep_value, uint32_t(worked->files_to_keep));
    key.SetNumber(max_bytes_value, uint32_t(std::clamp<int64_t>(worked->max_log_bytes, 0, std::numeric_limits<uint32_t>::max())));
    return true;
}
