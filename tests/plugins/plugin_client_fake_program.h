// A stand-in for the program on the other side of the plug-ins' client, in a thread of the
// test: it listens on the instance socket of its runtime folder, answers the messages, and
// plays the program's part of the request block as each test scripts it (wrong statuses,
// wrong sizes, going away mid-request). It sets its initialized event when made ready.
#pragma once

#include "core/plugin_request_block.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FAKE_MESSAGE {
    uint32_t message = 0;
    int64_t wparam = 0;
    int64_t lparam = 0;
};

class FAKE_PROGRAM {
public:
    // The socket and the names are those the client works out for the same folders.
    FAKE_PROGRAM(std::string socket_path, std::string memory_name, std::string event_name,
                 std::string initialized_name, bool ready = true);
    ~FAKE_PROGRAM();
    FAKE_PROGRAM(const FAKE_PROGRAM&) = delete;
    FAKE_PROGRAM& operator=(const FAKE_PROGRAM&) = delete;

    bool IsListening() const { return m_listen >= 0; }
    // Sets the initialized event (a program whose start is through).
    void SetReady();

    // Runs on the fake's thread for each message; its return is the message's answer.
    // Unset: plug-in requests answer 1, the rest 1.
    std::function<int64_t(FAKE_PROGRAM&, const FAKE_MESSAGE&)> on_message;

    // The block of the request in progress, under its lock: `write` changes it; the event is
    // set afterwards when the request asks for it. False when there is no block.
    bool WithBlock(const std::function<void(uint8_t* block, uint64_t size)>& write, bool set_event = true);
    // Takes the request as the program does (status -1, 0x80 in the flags).
    bool Take();
    // Answers an execute: the frame area filled with `pixel` (B, G, R, A as one number), status 0.
    bool AnswerFrame(uint32_t pixel);
    // Stops listening and removes the socket: the program has gone.
    void GoAway();

    std::vector<FAKE_MESSAGE> Messages();
    int Count(uint32_t message, int64_t wparam);

private:
    void Serve();
    void ServeConnection(int fd);

    std::string m_socket_path;
    std::string m_memory_name;
    std::string m_event_name;
    std::string m_initialized_name;
    plugin_block::NAMED_EVENT m_initialized;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<FAKE_MESSAGE> m_messages;
};
