// The line road between a test and the real program it runs as a peer in a process of its
// own: the test writes one command a line on the peer's standard input and reads the
// answers, one line each, from its standard output. Each peer keeps only its commands.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <functional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace peer
{
// Where a peer writes its answers.
inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// A command: a line that is its word alone or, for one that takes an argument, its word, a
// blank and the argument (the rest of the line), which is what it runs with.
struct COMMAND {
    using RUN = std::function<void(const QByteArray& argument)>;

    COMMAND(const char* word_, RUN run_) : word(word_), takes_argument(true), run(std::move(run_)) {}
    COMMAND(const char* word_, std::function<void()> run_)
        : word(word_), takes_argument(false), run([run_ = std::move(run_)](const QByteArray&) { run_(); })
    {
    }

    QByteArray word;
    bool takes_argument;
    RUN run;
};

// Reads the test's lines from the event loop while it lives and runs each line's command
// once the whole line is there; a line no command takes is answered "unknown <line>". At
// the input's end it stops reading and the program goes on.
class COMMAND_READER {
public:
    explicit COMMAND_READER(std::vector<COMMAND> commands) : m_commands(std::move(commands))
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, qApp, [this] { Read(); });
    }

private:
    void Read()
    {
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(buffer, got);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(end).trimmed();
            m_pending.remove(0, end + 1);
            Run(line);
        }
    }

    void Run(const QByteArray& line)
    {
        for (const COMMAND& command : m_commands) {
            if (!command.takes_argument && line == command.word) {
                command.run(QByteArray());
                return;
            }
            if (command.takes_argument && line.startsWith(command.word + ' ')) {
                command.run(line.mid(command.word.size() + 1));
                return;
            }
        }
        out() << "unknown " << line << Qt::endl;
    }

    std::vector<COMMAND> m_commands;
    QSocketNotifier m_input{STDIN_FILENO, QSocketNotifier::Read};
    QByteArray m_pending;
};
} // namespace peer
