// The program's one rotating log: a few UTF-8 text files of bounded size, each entry
// stamped with the local time. Start-up configures it from the profile section "Logging";
// everything else writes through log_write, from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

class LOG_FILE {
public:
    static constexpr int64_t default_size_limit = 500000;
    // A count from the profile is only a number; a few thousand renames on every rotation
    // (or a list of two billion names) is not a log any more.
    static constexpr int max_file_count = 1000;

    LOG_FILE();
    ~LOG_FILE();
    LOG_FILE(const LOG_FILE&) = delete;
    LOG_FILE& operator=(const LOG_FILE&) = delete;

    // base_name is a path without extension; a relative one lies in log_folder(), which is
    // then created. An empty name turns logging off. count <= 1 keeps B.txt only; a
    // negative size limit counts as 0.
    void Configure(const QString& base_name, int count, int64_t size_limit);
    // Appends the timestamp and the text (the caller supplies the "\n"); false when
    // unconfigured or when the file cannot be opened or written. Never throws.
    bool Write(const QString& text);

    // The current file first, then the older ones.
    QStringList FileNames() const;
    int64_t SizeLimit() const;

private:
    void Rotate();
    bool WriteTimestamp(int fd, const QByteArray& after);
    void TellFailure(const QString& file, int error);

    mutable std::mutex m_lock;
    QStringList m_names;
    int64_t m_size_limit = default_size_limit;
    bool m_failure_told = false;   // stderr hears of a broken log once per configuration
};

LOG_FILE& get_log_file();

// The singleton's Configure and Write.
void log_configure(const QString& base_name, int count, int64_t size_limit);
bool log_write(const QString& text);
// An entry on a line of its own: log_write with a line end added when the text has none.
bool log_line(const QString& text);
// Back to the state before start-up: unconfigured, default limit.
void log_reset();

// For the fault handler: appends a timestamped line to the current file without taking
// the lock or allocating (async-signal-safe); no rotation. Does nothing when unconfigured.
void log_write_fault_text(const char* text, size_t length);

// "$XDG_STATE_HOME/vellastro-pro", else "~/.local/state/vellastro-pro".
QString log_folder();
// Where a configured name points: backslashes become slashes, a drive-letter name goes
// through the path translator (no translator: unusable, empty result), a relative name
// lies in log_folder().
QString log_resolve_file_name(const QString& name);
// The name start-up falls back to: "<log_folder()>/Log_<program base name>".
QString log_default_file_name(const QString& program_base_name);

// Filled in by the path helpers: turns a Windows-form name with a drive letter into a POSIX
// path through the drive map, or gives an empty text when the drive is unknown.
using LOG_PATH_TRANSLATOR = QString (*)(const QString& windows_path);
void set_log_path_translator(LOG_PATH_TRANSLATOR translator);

// The values of the profile section "Logging".
struct LOG_SETTINGS {
    QString file_name;   // as stored: absolute, relative to log_folder(), or Windows form
    int files_to_keep = 4;
    int64_t max_log_bytes = LOG_FILE::default_size_limit;
};

// The start-up step without the store: configures the log with wanted and writes the first
// line "\n"; when that fails and wanted names another file than default_name, tries
// default_name with the same limits. Gives the settings that worked, or nothing with
// logging switched off.
std::optional<LOG_SETTINGS> log_start(const LOG_SETTINGS& wanted, const QString& default_name);

// The start-up step: reads "Logging" below product_key of the user root (numbers or texts),
// runs log_start and on success writes the three values back, so the keys always exist
// after a start. program_base_name names the default file; empty: this program's file.
bool log_start_from_profile(const QString& product_key = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro"),
                            const QString& program_base_name = QString());
// The three values as start-up would read them (defaults for missing or unreadable ones).
LOG_SETTINGS log_read_profile(const QString& product_key, const QString& default_name);
