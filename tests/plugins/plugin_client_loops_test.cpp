// The set-up and execute loops against a fake program: the answer read back and copied,
// every status and size a peer may write, a program that never takes the request, one that
// goes away in the middle, one that is still starting, the preview push of a set-up.
#include "plugin_client_fixture.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

using namespace plugin_client;
using namespace plugin_block;

namespace
{
// Execute and Setup follow the same path: write the request with run_host_request, find the fake's
// window, then run the loop that waits for the answer. Both return early when the request cannot
// be made.
class PluginClientLoops : public PluginClientFixture {
protected:
    // Diagnostics on for the Premiere builds: the user's settings as the store writes them.
    void EnableDiagnostics()
    {
        // The fixture names this config folder as XDG_CONFIG_HOME. The call belongs before the
        // request, since the tests expect the very first diagnostic to be shown.
        QDir().mkpath(QString::fromStdString(Home() + "/config/vellastro-pro"));
        QFile file(QString::fromStdString(Home() + "/config/vellastro-pro/user.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Software]\nQuorvale%20Systems\\Vellastro\\%25key=\n"
                   "Quorvale%20Systems\\Vellastro\\DiagnosticsLevel=dword:00000001\n");
    }

    // Runs an execute of `request` against the fake; its result, the frame copied at a
    // stride 8 bytes wider than a row.
    int32_t Execute(const HOST_REQUEST& request, std::vector<uint8_t>* frame = nullptr)
    {
        // -1 lies outside the results the tests expect (0, 4, 5, 7 and 13), so a request that was
        // never made cannot pass for an answer.
        if (!run_host_request(globals, request))
            return -1;
        const MAIN_WINDOW window = find_main_window(globals);
        EXPECT_TRUE(window);
        // For a width of 8 this is 40 bytes: 32 of pixels and a gap of 8.
        const uint64_t stride = uint64_t(request.width) * 4 + 8;
        return run_execute_loop(globals, request, window, [&](const REQUEST_ANSWER& answer) {
            if (!frame)
                return;
            // The 0xEE filling shows which bytes the copy left alone. The copy is made inside the
            // callback because the mapping is expected to be gone once the loop has returned.
            frame->assign(stride * uint64_t(request.height), 0xEE);
            EXPECT_TRUE(copy_answer_frame(answer, frame->data(), stride));
        });
    }

    bool Setup(const HOST_REQUEST& request, REQUEST_ANSWER* taken = nullptr)
    {
        if (!run_host_request(globals, request))
            return false;
        const MAIN_WINDOW window = find_main_window(globals);
        EXPECT_TRUE(window);
        // The answer is handed over only through the callback, so `taken` keeps what the caller
        // put in it when the set-up brings no answer.
        return run_setup_loop(globals, request, window, nullptr, [&](const REQUEST_ANSWER& answer) {
            if (taken)
                *taken = answer;
        });
    }

    HOST_REQUEST SetupRequest() const
    {
        // The qualified name is needed: the Execute of this class hides the fixture's, which only
        // builds a request.
        HOST_REQUEST request = PluginClientFixture::Execute();
        request.code = request_setup;
        return request;
    }

    bool MappingGone() const
    {
        // Opening without O_CREAT fails with ENOENT once the name has been unlinked. Any other
        // error gives false, so a permission problem is not mistaken for a closed mapping.
        const int fd = shm_open(Name(memory_name).c_str(), O_RDONLY, 0);
        if (fd >= 0)
            close(fd);
        return fd < 0 && errno == ENOENT;
    }
};

// A set-up answer as the program writes it: a fresh record naming the file, and a status.
void write_setup_answer(uint8_t* block, int32_t status, const char* name)
{
    // The record is 324 bytes: a head of 64, then a name field of 260. Clearing it first leaves
    // zeros after the name, which may have 259 characters at most to keep its end inside the
    // field.
    uint8_t* record = block + record_at;
    std::memset(record, 0, 64 + 260);
    write_u32(record, record_size_at, 64 + 260);
    write_u32(record, record_head_size_at, 64);
    write_u32(record, record_effect_type_at, 17);
    write_u32(record, record_name_offset_at, 64);
    write_u32(record, record_name_size_at, 260);
    std::strcpy(reinterpret_cast<char*>(record + 64), name);
    // The bit is added to the flags already there, so what the host asked for stays readable.
    write_u32(block, flags_at, read_u32(block, flags_at) | flag_seen);
    write_u32(block, status_at, uint32_t(status));
}

// Drives one request from end to end: the handler takes it and fills the frame, the loop hands
// over the answer, and the rows are compared pixel by pixel.
TEST_F(PluginClientLoops, AnExecuteCopiesTheProgramsFrameIntoTheHostsRows)
{
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        // The socket answer is 1 only if both steps reached the block; if Take fails, AnswerFrame
        // is not tried.
        if (message.message == message_plugin_request && message.wparam == request_execute)
            return self.Take() && self.AnswerFrame(0x80402010u) ? 1 : 0;
        return 1;
    };
    std::vector<uint8_t> frame;
    ASSERT_EQ(Execute(PluginClientFixture::Execute(8, 4), &frame), 0);
    EXPECT_TRUE(shown.empty()) << shown.front();
    for (int y = 0; y < 4; ++y) {
        // Rows start 40 bytes apart, the stride Execute uses for a width of 8. Byte 32 is the
        // first one after the eight pixels.
        const uint8_t* row = frame.data() + y * 40;
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(read_u32(row, uint32_t(x * 4)), 0x80402010u) << x << "," << y;
        EXPECT_EQ(row[32], 0xEE) << "the gap after a row stays the host's";
    }
    EXPECT_TRUE(MappingGone()) << "the request's objects are closed after the answer";
    EXPECT_EQ(program.Count(message_plugin_request, request_abort), 0);
}

TEST_F(PluginClientLoops, TheLoopsMakeTheRequestWhenTheCallerHasNot)
{
    EnableDiagnostics();
    globals.build = PLUGIN_BUILD::premiere_qvx;
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.message == message_plugin_request && message.wparam == request_execute)
            return self.Take() && self.AnswerFrame(0x0A0B0C0Du) ? 1 : 0;
        return 1;
    };
    // The window is looked up here because the test skips the Execute helper, and with it
    // run_host_request; the loop has to make the request itself.
    const MAIN_WINDOW window = find_main_window(globals);
    ASSERT_TRUE(window);
    uint32_t first = 0;
    EXPECT_EQ(run_execute_loop(globals, PluginClientFixture::Execute(), window,
                               [&](const REQUEST_ANSWER& answer) { first = read_u32(answer.frame, 0); }),
              0);
    EXPECT_EQ(first, 0x0A0B0C0Du);
    EXPECT_TRUE(shown.empty());

    // A record the client refuses: no request, and the host hears why.
    HOST_REQUEST bad = PluginClientFixture::Execute();
    // 63 is one byte less than the record's head of 64, the largest size that is still too short.
    write_u32(bad.record.data(), record_size_at, 63);
    EXPECT_EQ(run_execute_loop(globals, bad, window, nullptr), 4);
    EXPECT_EQ(shown, std::vector<std::string>{"Saved parameters no good"});
    shown.clear();
    // The same bad record as a set-up: a second text follows the first, and the count below shows
    // that no set-up message reached the program.
    bad.code = request_setup;
    EXPECT_FALSE(run_setup_loop(globals, bad, window, nullptr, nullptr));
    EXPECT_EQ(shown, (std::vector<std::string>{"Saved parameters no good", "CreateSharedMemory failed"}));
    EXPECT_EQ(program.Count(message_plugin_request, request_setup), 0);
    EXPECT_TRUE(MappingGone());
}

// What a peer may write in place of an answer, and what the user is told.
struct STATUS_CASE {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int32_t status;
    const char* error_text;   // null: none written
    // Comes back as the result of a failed execute when the host can accept it: 5 gives 5, while 0
    // and 301 both give 13.
    int32_t error_code;
    const char* shown;        // what the Premiere build shows
    int32_t result;
    // True for the statuses the client does not know; a plain failure has already ended the
    // request, so no abort follows it.
    bool abort_posted;
};

class PluginClientStatuses : public PluginClientLoops, public ::testing::WithParamInterface<STATUS_CASE> {};

TEST_P(PluginClientStatuses, EachStatusGivesItsText)
{
    // The handler writes the row into the block in place of a real answer, and the test then
    // checks the four things that depend on it: result, text, abort and closed mapping.
    const STATUS_CASE& row = GetParam();
    EnableDiagnostics();
    globals.build = PLUGIN_BUILD::premiere_qvx;
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [&row](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.wparam != request_execute || message.message != message_plugin_request)
            return 1;
        self.WithBlock([&row](uint8_t* block, uint64_t) {
            // A null text leaves the field as the client made it. A text of 256 bytes or more
            // fills the field with no zero at its end, so the reader has to stop at the field's
            // size.
            if (row.error_text) {
                std::memset(block + error_text_at, 0, error_text_bytes);
                std::memcpy(block + error_text_at, row.error_text,
                            std::min<size_t>(std::strlen(row.error_text), error_text_bytes));
            }
            write_u32(block, error_code_at, uint32_t(row.error_code));
            write_u32(block, status_at, uint32_t(row.status));
        });
        return 1;
    };
    EXPECT_EQ(Execute(PluginClientFixture::Execute()), row.result);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], row.shown);
    EXPECT_EQ(program.Count(message_plugin_request, request_abort), row.abort_posted ? 1 : 0);
    EXPECT_TRUE(MappingGone());
}

// An error text longer than its field: it comes back cut at the field's 256 bytes.
const std::string long_text(300, 'x');
// Both strings need static lifetime, because the table rows keep only the pointers from c_str().
const std::string field_text(256, 'x');

// Unknown statuses are tried on both sides of the known ones: 5 and 2 above, -6 below. The text
// "ignored" goes with -6 to show that an error text counts only with the failed status.
INSTANTIATE_TEST_SUITE_P(
    Peer, PluginClientStatuses,
    ::testing::Values(
        STATUS_CASE{"UnknownStatus", 5, nullptr, 0, "unidentified GetCurrentStatus returned", 13, true},
        STATUS_CASE{"NegativeUnknown", -6, "ignored", 0, "unidentified GetCurrentStatus returned", 13, true},
        STATUS_CASE{"JustAboveFailed", 2, nullptr, 0, "unidentified GetCurrentStatus returned", 13, true},
        STATUS_CASE{"FailedWithHostCode", 1, "Kavo: failed to read in graphic", 5, "Kavo: failed to read in graphic",
                    5, false},
        STATUS_CASE{"FailedWithCodeOutsideTheHosts", 1, "too big", 301, "too big", 13, false},
        STATUS_CASE{"FailedWithoutText", 1, "", 0, "Kavo failure", 13, false},
        STATUS_CASE{"FailedWithATextFillingItsField", 1, long_text.c_str(), 7, field_text.c_str(), 7,
                    false}),
    [](const ::testing::TestParamInfo<STATUS_CASE>& info) { return std::string(info.param.name); });

// Sizes and places in an answer that do not match what was sent.
struct SIZE_CASE {
    const char* name;
    // The request the row sends: compared with request_setup to choose between Setup and Execute.
    int32_t code;
    // Changes one field of an answer that is otherwise good, so the text shown can only come from
    // that field.
    std::function<void(uint8_t* block)> spoil;
    const char* shown;
};

class PluginClientSizes : public PluginClientLoops, public ::testing::WithParamInterface<SIZE_CASE> {};

TEST_P(PluginClientSizes, AWrongSizeIsRefusedWithItsText)
{
    const SIZE_CASE& row = GetParam();
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [&row](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        // Aborts and other messages are answered without touching the block, so the spoiled answer
        // is written for the request alone.
        if (message.message != message_plugin_request || (message.wparam != 3 && message.wparam != 4))
            return 1;
        self.WithBlock([&row](uint8_t* block, uint64_t) {
            // Executes get a valid record too; otherwise a row that spoils the frame might be
            // refused for its record. The spoiling happens under the same lock, before the client
            // can take the block.
            write_setup_answer(block, 0, "/graphics/new.qvx");
            row.spoil(block);
        });
        return 1;
    };
    HOST_REQUEST request = row.code == request_setup ? SetupRequest() : PluginClientFixture::Execute();
    // A refused set-up is only false, while a refused execute has the result 13.
    if (row.code == request_setup)
        EXPECT_FALSE(Setup(request));
    else
        EXPECT_EQ(Execute(request), 13);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], row.shown);
    EXPECT_TRUE(MappingGone());
}

// The record rows play against its 324 bytes. A name of 300 at offset 64 would end at 364, past
// the record; offset 8 lies inside the head of 64; and 260 letters fill the name field, leaving no
// room for the closing zero.
INSTANTIATE_TEST_SUITE_P(
    Peer, PluginClientSizes,
    ::testing::Values(
        SIZE_CASE{"FrameMovedIntoTheBlock", 4, [](uint8_t* b) { write_u32(b, frame_offset_at, 100); },
                  "Error trying to read shared memory"},
        SIZE_CASE{"FrameGrownPastTheMapping", 4, [](uint8_t* b) { write_u32(b, frame_size_at, 1u << 30); },
                  "Error trying to read shared memory"},
        SIZE_CASE{"TextAreaMoved", 4, [](uint8_t* b) { write_u32(b, text_offset_at, 2000); },
                  "Error trying to read shared memory"},
        SIZE_CASE{"TextAreaGrown", 3, [](uint8_t* b) { write_u32(b, text_size_at, 100000); },
                  "Error trying to read shared memory"},
        SIZE_CASE{"RecordShorterThanItsHead", 3, [](uint8_t* b) { write_u32(b + record_at, 0, 63); },
                  "Saved parameters no good"},
        SIZE_CASE{"NoRecordForASetUp", 3, [](uint8_t* b) { write_u32(b + record_at, 0, 0); },
                  "Saved parameters no good"},
        SIZE_CASE{"RecordOverTheTextArea", 3, [](uint8_t* b) { write_u32(b + record_at, 0, 521); },
                  "Saved parameters too large?"},
        SIZE_CASE{"RecordOfFourGigabytes", 4, [](uint8_t* b) { write_u32(b + record_at, 0, 0xFFFFFFFFu); },
                  "Saved parameters too large?"},
        SIZE_CASE{"NamePastTheRecord", 3, [](uint8_t* b) { write_u32(b + record_at, record_name_size_at, 300); },
                  "Saved parameters no good"},
        SIZE_CASE{"NameInTheHead", 3, [](uint8_t* b) { write_u32(b + record_at, record_name_offset_at, 8); },
                  "Saved parameters no good"},
        SIZE_CASE{"NameWithoutItsEnd",
                  3,
                  [](uint8_t* b) { std::memset(b + record_at + 64, 'a', 260); },
                  "Saved parameters no good"}),
    [](const ::testing::TestParamInfo<SIZE_CASE>& info) { return std::string(info.param.name); });

TEST_F(PluginClientLoops, ARequestNeverTakenIsAbortedAfterTwentySecondsWithoutProgress)
{
    FAKE_PROGRAM& program = StartFake();
    // The message is delivered but the block is never touched, so the client sees no progress at
    // all.
    program.on_message = [](FAKE_PROGRAM&, const FAKE_MESSAGE&) -> int64_t { return 0; };
    for (const int32_t code : {request_setup, request_execute}) {
        SCOPED_TRACE(code);
        shown.clear();
        // The clock moves only when the client sleeps through globals.sleep_ms, so the wait costs
        // no real time and can be measured closely.
        const int64_t started = clock;
        if (code == request_setup)
            EXPECT_FALSE(Setup(SetupRequest()));
        else
            EXPECT_EQ(Execute(PluginClientFixture::Execute()), 13);
        EXPECT_GE(clock - started, no_progress_ms);
        EXPECT_LT(clock - started, no_progress_ms + 1000);
        EXPECT_EQ(Shown("Vellastro not responding"), 1);
        EXPECT_EQ(shown.size(), 1u);
        // One fake serves both rounds and keeps its messages, so the aborts add up: 1 after the
        // set-up, 2 after the execute.
        EXPECT_EQ(program.Count(message_plugin_request, request_abort), code == request_setup ? 1 : 2);
        EXPECT_EQ(globals.last_failure_tick, 0) << "not responding is not gone";
    }
}

TEST_F(PluginClientLoops, AProgramThatGoesAwayMidRequestIsReportedOnceAndNotRestartedAtOnce)
{
    for (const int32_t code : {request_setup, request_execute}) {
        SCOPED_TRACE(code);
        shown.clear();
        // The first round leaves a failure time behind; cleared here, it cannot hold back the
        // second.
        globals.last_failure_tick = 0;
        FAKE_PROGRAM& program = StartFake();
        program.on_message = [code](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
            if (message.message == message_plugin_request && message.wparam == code) {
                // Taken first, so the program is lost in the middle of a request. GoAway closes
                // only the listening socket; the connection being served still gets its answer of
                // 1.
                self.Take();
                self.GoAway();
            }
            return 1;
        };
        if (code == request_setup)
            EXPECT_FALSE(Setup(SetupRequest()));
        else
            EXPECT_EQ(Execute(PluginClientFixture::Execute()), 13);
        EXPECT_EQ(shown, std::vector<std::string>{"Vellastro went away!"});
        // Equality holds only if the client does not sleep after noting the loss.
        EXPECT_EQ(globals.last_failure_tick, clock);
        EXPECT_TRUE(MappingGone());

        // Within ten seconds nothing is started (the effect plug-in says nothing of it).
        clock += restart_guard_ms - 1;
        // One millisecond before the guard runs out, the last moment at which a start must still
        // be refused. A program_process of -1 confirms that none was launched.
        EXPECT_FALSE(locate_and_start_main_program(globals, Home()));
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_EQ(globals.program_process, -1);
        fake.reset();
    }
}

TEST_F(PluginClientLoops, AProgramStillStartingIsAskedAgainOnceItIsReady)
{
    // The initialized event exists but is not set, which is how the client can tell a program that
    // is still starting.
    FAKE_PROGRAM& program = StartFake(false);
    int executes = 0;
    program.on_message = [&executes](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.message != message_plugin_request || message.wparam != request_execute)
            return 1;
        // The first execute is refused with the not-ready flag, the second is answered with a
        // frame. The count of exactly 2 below shows that the client waits for the event instead of
        // asking over and over.
        if (++executes == 1) {
            self.WithBlock([](uint8_t* block, uint64_t) {
                std::strcpy(reinterpret_cast<char*>(block + error_text_at), "Kavo: not allowing processing");
                write_u32(block, flags_at, read_u32(block, flags_at) | flag_not_ready);
                write_u32(block, status_at, uint32_t(status_failed));
            });
            return 0;
        }
        return self.Take() && self.AnswerFrame(0x01020304u) ? 1 : 0;
    };
    int sleeps = 0;
    on_sleep = [&] {
        // Sleeps happen on the test's thread, so the program becomes ready while the client is
        // waiting; the equality makes this happen once.
        if (++sleeps == 50)
            fake->SetReady();
    };
    std::vector<uint8_t> frame;
    // A raster of 2 by 2 has a stride of 16 bytes here, so the copied frame is 32 bytes long.
    EXPECT_EQ(Execute(PluginClientFixture::Execute(2, 2), &frame), 0);
    EXPECT_EQ(executes, 2);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(read_u32(frame.data(), 0), 0x01020304u);
}

TEST_F(PluginClientLoops, AProgramThatKeepsRefusingOnceReadyIsNotAskedForEver)
{
    // A program that is closing says "not ready" though its start was through long ago.
    FAKE_PROGRAM& program = StartFake(true);
    // The event is set from the beginning, so waiting for it cannot hold the client back. Every
    // execute gets the same refusal, and only a limit in the client can end the exchange.
    program.on_message = [](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.message == message_plugin_request && message.wparam == request_execute)
            self.WithBlock([](uint8_t* block, uint64_t) {
                std::strcpy(reinterpret_cast<char*>(block + error_text_at), "Kavo: stopped allowing processing");
                write_u32(block, flags_at, read_u32(block, flags_at) | flag_not_ready);
                write_u32(block, status_at, uint32_t(status_failed));
            });
        return 0;
    };
    const int64_t started = clock;
    EXPECT_EQ(Execute(PluginClientFixture::Execute()), 13);
    EXPECT_EQ(shown, std::vector<std::string>{"Kavo: stopped allowing processing"});
    // The two bounds belong together: the client must give up within the time it allows for
    // starting, yet have asked more than once before that.
    EXPECT_LE(clock - started, initialized_wait_ms + 1000);
    EXPECT_GT(program.Count(message_plugin_request, request_execute), 1);
}

// How a set-up ends: the answer with status 0 and the continue's outcomes -4 and -5 carry
// the graphic; a cancel is the user's, told (or not) as a refusal.
struct SETUP_END {
    const char* name;
    PLUGIN_BUILD build;
    int32_t status;
    const char* error_text;
    // True when the loop must hand over an answer; the record's file name is checked only then.
    bool succeeds;
    const char* shown;   // null: nothing
};

class PluginClientSetupEnds : public PluginClientLoops, public ::testing::WithParamInterface<SETUP_END> {};

TEST_P(PluginClientSetupEnds, TheEndGivesTheAnswerOrItsText)
{
    // Each row is one ending written straight into the block, with no separate take before it. No
    // abort may follow, since the program has ended the request itself.
    const SETUP_END& row = GetParam();
    EnableDiagnostics();
    globals.build = row.build;
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [&row](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.message == message_plugin_request && message.wparam == request_setup)
            self.WithBlock([&row](uint8_t* block, uint64_t) {
                // The helper leaves the error text alone, so it is added afterwards, still under
                // the same hold of the lock.
                write_setup_answer(block, row.status, "/graphics/edited.qvx");
                std::strcpy(reinterpret_cast<char*>(block + error_text_at), row.error_text);
            });
        return 1;
    };
    REQUEST_ANSWER answer;
    EXPECT_EQ(Setup(SetupRequest(), &answer), row.succeeds);
    if (row.succeeds)
        EXPECT_EQ(answer.record_file_name, "/graphics/edited.qvx");
    EXPECT_EQ(shown, row.shown ? std::vector<std::string>{row.shown} : std::vector<std::string>{});
    EXPECT_EQ(program.Count(message_plugin_request, request_abort), 0);
    EXPECT_EQ(program.Count(message_activate, 0), 1) << "the program is brought forward for the set-up";
}

// The same cancel, -3, is shown by one build and kept quiet by the other. The last row proves that
// the quiet build still reports a real failure, with the stock text standing in for an empty one.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PluginClientSetupEnds,
    ::testing::Values(SETUP_END{"Updated", PLUGIN_BUILD::premiere_qvx, 0, "", true, nullptr},
                      SETUP_END{"ContinuedKeepingTheLayerName", PLUGIN_BUILD::premiere_qvx, -4, "", true, nullptr},
                      SETUP_END{"ContinuedOtherwise", PLUGIN_BUILD::speed_razor, -5, "", true, nullptr},
                      SETUP_END{"CancelledInPremiere", PLUGIN_BUILD::premiere_qvx, -3, "Kavo cancelled", false,
                                "Kavo cancelled"},
                      SETUP_END{"CancelledInSpeedRazor", PLUGIN_BUILD::speed_razor, -3, "Kavo cancelled", false,
                                nullptr},
                      SETUP_END{"FailedInSpeedRazor", PLUGIN_BUILD::speed_razor, 1, "", false, "Kavo failure"}),
    [](const ::testing::TestParamInfo<SETUP_END>& info) { return std::string(info.param.name); });

TEST_F(PluginClientLoops, APreviewFramePushedDuringASetUpIsShownAndAcknowledged)
{
    EnableDiagnostics();
    globals.build = PLUGIN_BUILD::premiere_qvx;
    // The project's size decides the frame area kept for previews: 8 by 4 pixels of 4 bytes are
    // 128 bytes, the size checked below.
    globals.project_width = 8;
    globals.project_height = 4;
    std::vector<std::vector<uint8_t>> frames;
    int closed = 0;
    globals.playback.open = [] { return true; };
    globals.playback.is_open = [] { return true; };
    globals.playback.show_frame = [&](const uint8_t* pixels, uint64_t bytes) {
        // The pixels are copied because the test looks at them after the loop has ended and the
        // request's objects are closed.
        frames.emplace_back(pixels, pixels + bytes);
    };
    globals.playback.close = [&] { ++closed; };
    uint32_t flags_sent = 0;
    FAKE_PROGRAM& program = StartFake();
    program.on_message = [&](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
        if (message.message == message_plugin_request && message.wparam == request_setup) {
            self.Take();
            self.WithBlock([&](uint8_t* block, uint64_t) {
                // Read after Take, so flag_seen is among the bits; the check below masks out the
                // two it is about.
                flags_sent = read_u32(block, flags_at);
                for (uint32_t i = 0; i < read_u32(block, frame_size_at); i += 4)
                    write_u32(block, read_u32(block, frame_offset_at) + i, 0xFF0000FFu);
                // The status changes after the pixels are in place, within one hold of the lock,
                // so a preview is never announced with a half-filled frame.
                write_u32(block, status_at, uint32_t(status_preview));
            });
        }
        return 1;
    };
    // Once the host has said it showed the frame (-2), the program goes on and the user
    // updates the graphic.
    on_sleep = [&] {
        fake->WithBlock([](uint8_t* block, uint64_t) {
            // This runs at each sleep and does nothing until the host has put the status back. The
            // answer it then writes changes the status to 0, so it is not written again.
            if (read_i32(block, status_at) == status_written)
                write_setup_answer(block, 0, "/graphics/pushed.qvx");
        });
    };
    HOST_REQUEST request = SetupRequest();
    REQUEST_ANSWER answer;
    ASSERT_TRUE(Setup(request, &answer)) << (shown.empty() ? "" : shown.front());
    EXPECT_EQ(flags_sent & (flag_preview_push | flag_background), flag_preview_push | flag_background);
    // One push must give one frame, however many times the host sleeps before the update comes.
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 8u * 4 * 4) << "a frame area of the project's size was kept for it";
    EXPECT_EQ(read_u32(frames[0].data(), 0), 0xFF0000FFu);
    EXPECT_EQ(answer.record_file_name, "/graphics/pushed.qvx");
    EXPECT_GE(closed, 1);
    EXPECT_TRUE(shown.empty());
}

TEST_F(PluginClientLoops, TheEventWakesTheHostAndTheAnswerSaysWhetherToKeepUsingIt)
{
    for (const bool seen : {true, false}) {
        SCOPED_TRACE(seen);
        // Set again for each round, as the client itself may switch it off.
        globals.use_event = true;
        uint32_t flags_sent = 0;
        FAKE_PROGRAM& program = StartFake();
        program.on_message = [&](FAKE_PROGRAM& self, const FAKE_MESSAGE& message) -> int64_t {
            if (message.message == message_plugin_request && message.wparam == request_execute)
                self.WithBlock([&](uint8_t* block, uint64_t) {
                    flags_sent = read_u32(block, flags_at);
                    // The first round adds flag_seen; the second writes the flags back unchanged,
                    // like a program that does not know the bit. Both answers are good, so the
                    // result is 0 either way and only use_event differs.
                    write_u32(block, flags_at, seen ? flags_sent | flag_seen : flags_sent);
                    write_u32(block, status_at, uint32_t(status_done));
                });
            return 1;
        };
        EXPECT_EQ(Execute(PluginClientFixture::Execute()), 0);
        EXPECT_TRUE(flags_sent & flag_wake_event);
        EXPECT_EQ(globals.use_event, seen);
        // StartFake builds the new fake before it lets go of the old one, whose destructor would
        // then unlink the socket path they share. Letting go of it here keeps the next round's
        // socket in place.
        fake.reset();
    }
}
} // namespace
