// AUTOMATION_INPUT_THREAD: the automation link's reader. It sleeps on the channel's data
// event, reports a connection once when it comes and once when it breaks, and gathers the
// characters of the ring, taken in blocks, into messages of the link's protocol: on a
// one-byte link a whole block is framed at once into a batch, and the batch's messages are
// taken in order. A complete message is checked and answered where the protocol allows it
// on this thread; every other one is handed to the main thread, with the batch's next ones
// that need nothing of this thread queued behind it, and the thread takes no further
// message until the main thread has finished them (FinishMessage), so the replies of the two
// threads keep the order of the messages. Nor does it take one while the replies queued for
// the peer pile up unwritten (the channel's write backlog): a peer that sends without
// reading is held, as a full ring holds it.
// The thread never waits on the main thread: it is woken by its data event or by Stop and
// is joined.
#pragma once

#include "automation/automation_protocol.h"

#include <atomic>
#include <thread>

class AUTO_DOC;
class COMM_CHANNEL;

// The link's input taken from the channel's ring a block at a time and framed into
// messages. Bytes past the end of a complete message stay here for the next one; on a
// two-byte link an odd byte waits for its partner.
class AUTOMATION_INPUT_BLOCKS {
public:
    // More than a full ring holds, even of two-byte characters: one read takes all there is,
    // and a reader held by a full ring is let go once per ring rather than once per piece.
    static constexpr int block_size = 65536;

    // Frames what is held and then what the channel has buffered, until the message
    // completes or overflows (the framer's step) or no input is left (more).
    AUTOMATION_FRAMER::STEP Take(COMM_CHANNEL& channel, AUTOMATION_FRAMER& framer, bool wide);
    // A one-byte link: the batch emptied, then what is held, or else one block read of what
    // the channel has buffered, framed to its end into the batch. False when no message
    // completed and no input is left.
    bool TakeBatch(COMM_CHANNEL& channel, AUTOMATION_FRAMER& framer, AUTOMATION_BATCH& batch);
    // The input from where the framer stood after entry index of the last batch (-1: where
    // the batch began) is held again, to be framed anew (the protocol changed).
    void Rewind(const AUTOMATION_BATCH& batch, qsizetype index);
    // Bytes read from the channel and not framed yet.
    int Held() const { return m_end - m_at; }
    // Forgets what is held.
    void Discard() { m_at = m_end = m_batch_start = 0; }

private:
    uint8_t m_block[block_size];
    int m_at = 0;
    int m_end = 0;
    int m_batch_start = 0;   // where the last batch's framing began
};

class AUTOMATION_INPUT_THREAD {
public:
    explicit AUTOMATION_INPUT_THREAD(AUTO_DOC* document);
    // Stops and joins the thread.
    ~AUTOMATION_INPUT_THREAD();
    AUTOMATION_INPUT_THREAD(const AUTOMATION_INPUT_THREAD&) = delete;
    AUTOMATION_INPUT_THREAD& operator=(const AUTOMATION_INPUT_THREAD&) = delete;

    // The main thread has handled the message it was given: the next one may be read.
    void FinishMessage();
    // Wakes the thread to look at its input again (input no longer held).
    void Wake();
    // A message is complete and waits for the main thread (or for held input).
    bool IsLineReady() const { return m_line_ready.load(); }

private:
    void Run();
    void Pump();
    // A message was handed to the main thread: the batch's next ones that need nothing of
    // this thread (accepted, nothing to send or log) are queued behind it, each handled in
    // turn by the main thread without a hand-over of its own; the first that needs this
    // thread waits until the main thread has finished them all.
    void QueueBehindHandedOn();
    // An overlong message was dropped: logged, and refused on I.I.I.
    void ReportOverflow();
    void ReportBroken(qsizetype count);
    // The client was let go: what it sent and was not handed on is forgotten.
    void DropInput();
    // A message taken or framed and not finished yet: the break waits for it.
    bool HasMessageWaiting() const;

    AUTO_DOC* m_document;
    AUTOMATION_FRAMER m_framer;
    AUTOMATION_INPUT_BLOCKS m_input;
    AUTOMATION_BATCH m_batch;
    qsizetype m_batch_next = 0;   // the batch's first entry not yet taken
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_line_ready{false};
    bool m_connected_reported = false;
    bool m_broken_reported = false;
    std::thread m_thread;
};
