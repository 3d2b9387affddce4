// What the language's serial commands stand on: the one input reader behind `input` and
// `inputbyte` (it collects bytes from a channel until a line, a terminator, a length or a
// deadline ends it, polled by the macro player or waited for in place), the list of
// channels the commands have opened, and writing a text or a byte for `output` and
// `outputbyte`. Main thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class COMM_CHANNEL;

class COMM_INPUT_READER {
public:
    struct OPTIONS {
        int32_t length = 1;       // most bytes to take; with one_line, 1 means 256
        int terminator = 0;       // a byte that ends the text unseen; 0 for none
        bool one_line = false;    // CR ends the text; LF ends it after some text, else is skipped
        bool ignore_nul = false;  // NUL is skipped rather than ending the text
    };

    // Text mode: forgets the last text and reads from the port until done. deadline: a tick
    // count in ms, 0 for none (the caller decides; see IsExpired).
    void StartText(std::shared_ptr<COMM_CHANNEL> port, const OPTIONS& options, int64_t deadline);
    // Byte mode: done when one byte has come; the byte value keeps the last byte received.
    void StartByte(std::shared_ptr<COMM_CHANNEL> port);
    // Takes what the port has buffered; true when done.
    bool Poll();
    // Polls until done or past the deadline, sleeping on the port's data event in slices of
    // at most 50 ms and calling yield between them (so an event loop can keep running). True
    // when done.
    bool WaitUntilDone(const std::function<void()>& yield = {});

    bool IsDone() const { return m_done; }
    bool IsExpired(int64_t now) const { return m_deadline != 0 && now >= m_deadline; }
    int64_t Deadline() const { return m_deadline; }
    QByteArray Received() const { return m_received; }
    // The received bytes as text (Windows-1252): the value of @input.
    QString Text() const;
    int32_t Count() const { return int32_t(m_received.size()); }
    // The last byte received (0 before any): the value of @inputbyte.
    int ByteValue() const { return m_byte_value; }
    bool IsByteMode() const { return m_byte_mode; }
    const std::shared_ptr<COMM_CHANNEL>& Port() const { return m_port; }

private:
    std::shared_ptr<COMM_CHANNEL> m_port;
    QByteArray m_received;
    int32_t m_max_length = 1;
    int m_byte_value = 0;
    int64_t m_deadline = 0;
    int m_terminator = 0;
    bool m_one_line = false;
    bool m_done = true;
    bool m_byte_mode = false;
    bool m_ignore_nul = false;
};

// The program's one reader.
COMM_INPUT_READER& get_comm_input_reader();

// The channels the serial commands have opened, one per normalised port name.
class COMM_PORT_LIST {
public:
    // The channel with that name, or null.
    std::shared_ptr<COMM_CHANNEL> Find(QStringView name) const;
    void Add(std::shared_ptr<COMM_CHANNEL> channel);
    // Closes every channel and empties the list (the idle pass with no program running).
    void CloseAll();
    int Count() const { return int(m_channels.size()); }

    // The channel for a port name: from the list (opened again when it was closed), else the
    // channel of the automation link when it has that name, else a new client channel
    // (mode 2, one-byte, ring 4096) added to the list. Null when opening fails, with
    // *message the channel's "I/O error: ..." text for the caller to report.
    std::shared_ptr<COMM_CHANNEL> OpenPort(const QString& name, QString* message);

    // Filled in by the automation link: its channel when its name (normalised) is the one
    // given, else null.
    std::function<std::shared_ptr<COMM_CHANNEL>(const QString& normalized_name)> automation_channel;

    static constexpr int32_t ring_size = 4096;

private:
    std::vector<std::shared_ptr<COMM_CHANNEL>> m_channels;
};

COMM_PORT_LIST& get_comm_port_list();

// `output`: the text in the channel's characters, followed by a carriage return when cr is
// set; with wait, returns once the bytes have left (at most 5000 ms). False on failure, the
// reason in the channel's output error text.
bool comm_output_text(COMM_CHANNEL& port, QStringView text, bool cr, bool wait);
// `outputbyte`.
bool comm_output_byte(COMM_CHANNEL& port, uint8_t byte, bool wait);
