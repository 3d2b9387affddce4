// The request server against a plug-in in the same process: the plug-in creates the mapping,
// writes its request and releases the lock, as a real one does, then sends the code. What
// the server writes back (status, texts, codes, flags) and whether it wakes the plug-in.
#include "automation/plugin_server.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstring>
#include <memory>
#include <string>

#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plugin_block;

namespace
{

// The process id in each name keeps tests running in other processes away from these objects, and
// the leading slash is what POSIX shared memory names need. Within one process every test gets the
// same three names, so each has to leave them free for the next.
PLUGIN_SERVER_NAMES test_names()
{
    const std::string tail = "-test-" + std::to_string(getpid());
    return {std::string("/") + memory_name + tail, std::string("/") + event_name + tail,
            std::string("/") + initialized_event_name + tail};
}

// Both ends of the exchange live in one process. A test puts a request into the block through
// Write, calls HandleRequest itself and then reads the answer through the pointer Write returned,
// which it does before closing plug_in.
struct PluginServer : ::testing::Test {
    PLUGIN_SERVER_NAMES names = test_names();
    QStringList log;
    int beeps = 0;
    // Held by pointer so that it can be built from names in SetUp and destroyed in the middle of a
    // test, as the one on the initialized event does.
    std::unique_ptr<PLUGIN_SERVER> server;
    SHARED_REQUEST plug_in;
    NAMED_EVENT wake;

    void SetUp() override
    {
        PLUGIN_SERVER_HOOKS hooks;
        // Both hooks capture the fixture, so the server must not outlive it; TearDown destroys it
        // first.
        hooks.log = [this](const QString& line) { log << line; };
        hooks.beep = [this] { ++beeps; };
        hooks.preview_graphic = [] { return nullptr; };   // no graphic: the program shuts down
        server = std::make_unique<PLUGIN_SERVER>(hooks, names);
        server->SetReady(true);
    }
    void TearDown() override
    {
        plug_in.Close();
        wake.Close();
        server.reset();
    }

    // A request as a plug-in writes it (64 x 48, a file named in the record); `change` edits it
    // before the lock is released.
    uint8_t* Write(uint32_t flags = 0, const std::function<void(uint8_t*)>& change = {})
    {
        std::string error;
        // The frame takes 64 * 48 * 4 = 12288 bytes on top of the overhead. The same product goes
        // into frame_size_at below, so the record agrees with the mapping.
        const uint32_t size = mapping_overhead + 64 * 48 * 4;
        // Create returns with the lock held, so the whole record is filled in before Unlock lets
        // the server at it.
        EXPECT_TRUE(plug_in.Create(names.memory, size, &error)) << error;
        if (flags & flag_wake_event)
            EXPECT_TRUE(wake.Create(names.event, true, &error)) << error;
        uint8_t* b = plug_in.Data();
        write_u32(b, version_at, 3);
        write_u32(b, frame_offset_at, usual_frame_offset);
        write_u32(b, frame_size_at, 64 * 48 * 4);
        write_u32(b, text_offset_at, usual_text_offset);
        write_u32(b, text_size_at, usual_text_size);
        write_u32(b, width_at, 64);
        write_u32(b, height_at, 48);
        write_u32(b, flags_at, flags);
        write_u32(b, status_at, uint32_t(status_written));
        // The flag sets the width of the host name: "XPRI" goes in as UTF-16, 10 bytes with its
        // terminator, "Premiere" as single bytes.
        if (flags & flag_wide_in) {
            const char16_t name[] = u"XPRI";
            std::memcpy(b + host_name_at, name, sizeof name);
        } else {
            std::strcpy(reinterpret_cast<char*>(b + host_name_at), "Premiere");
        }
        // Runs after the defaults and before the unlock, so a test can override any field, such as
        // the version, and the server sees only the edited record.
        if (change)
            change(b);
        plug_in.Unlock();
        return b;
    }
    QString ErrorText(const uint8_t* b) const
    {
        // The width is taken from the flags as they stand in the block after the answer, not from
        // those the test asked for.
        if (read_u32(b, flags_at) & flag_wide_out)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(b + error_text_at));
        return QString::fromLatin1(reinterpret_cast<const char*>(b + error_text_at));
    }
};

TEST_F(PluginServer, ShareRequestsAnswerTheirPairOrFail)
{
    // Here result is what HandleRequest returns and first is the automation id expected in the
    // block afterwards, which is compared only in rows that end in status_done.
    const struct {
        const char* name;
        uint32_t sub_request;
        intptr_t result;
        int32_t status;
        uint32_t first;
        const char* text;
    } rows[] = {
        {"share 1", 1, 1, status_done, 2, ""},
        {"share 3", 3, 1, status_done, 0, ""},
        {"share 9", 9, 0, status_failed, 0, "Unrecognized share request"},
    };
    for (const auto& row : rows) {
        uint8_t* b = Write(0, [&](uint8_t* block) {
            write_u32(block, sub_request_at, row.sub_request);
            // 77 is no row's expected answer, so finding 2 or 0 there later proves that the server
            // replaced it.
            write_u32(block, automation_id_at, 77);
        });
        EXPECT_EQ(server->HandleRequest(request_share, 0), row.result) << row.name;
        EXPECT_EQ(read_i32(b, status_at), row.status) << row.name;
        EXPECT_EQ(read_u32(b, request_at), uint32_t(request_share)) << row.name;
        EXPECT_NE(read_u32(b, flags_at) & flag_seen, 0u) << row.name;
        if (row.status == status_done)
            EXPECT_EQ(read_u32(b, automation_id_at), row.first) << row.name;
        EXPECT_EQ(ErrorText(b), QString::fromLatin1(row.text)) << row.name;
        EXPECT_EQ(server->HostName(), QStringLiteral("Premiere"));
        EXPECT_FALSE(server->IsExecutePending());
        // The next row creates its mapping under the same name.
        plug_in.Close();
    }
}

TEST_F(PluginServer, ABlockThatFailsItsChecksIsAnsweredBadDataWithCode13)
{
    // One wrong field is enough: the rest of the record is as Write fills it for requests that
    // succeed.
    uint8_t* b = Write(0, [](uint8_t* block) { write_u32(block, total_size_at, 99999); });
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_EQ(read_u32(b, error_code_at), code_general);
    EXPECT_EQ(ErrorText(b), QStringLiteral("VellastroPro: Bad data received"));
    EXPECT_EQ(read_u32(b, flags_at) & flag_seen, 0u);   // never taken
    // Result() is 1 although HandleRequest returned 0, so the one cannot be used in place of the
    // other.
    EXPECT_EQ(server->Result(), 1);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Ext request error: VellastroPro: Bad data received")));
    plug_in.Close();

    // The server serves on.
    b = Write(0, [](uint8_t* block) { write_u32(block, sub_request_at, 1); });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done);
}

TEST_F(PluginServer, SetUpAndMacroOfAnotherVersionFailWithCode13InTheHostsWidth)
{
    // The first pass is a narrow host without an event, the second a wide host that asks to be
    // woken. Both must get the same text, each in its own width.
    for (uint32_t flags : {0u, uint32_t(flag_wide_in | flag_wake_event)}) {
        uint8_t* b = Write(flags, [](uint8_t* block) { write_u32(block, version_at, 2); });
        EXPECT_EQ(server->HandleRequest(request_macro, 0), 0);
        EXPECT_EQ(read_i32(b, status_at), status_failed);
        EXPECT_EQ(read_u32(b, error_code_at), code_general);
        EXPECT_EQ(ErrorText(b),
                  QStringLiteral("VellastroPro has version 3 of effect. Can't handle plug-in version 2"));
        // Each side is reduced to yes or no, because the flag that asks for wide text and the one
        // that reports it are separate names whose bits need not match.
        EXPECT_EQ((read_u32(b, flags_at) & flag_wide_out) != 0, (flags & flag_wide_in) != 0);
        if (flags & flag_wake_event) {
            // A wait of 0 does not block, so it succeeds only if the event was already set when
            // HandleRequest returned.
            EXPECT_TRUE(wake.Wait(0));   // woken at the end of the request
            EXPECT_EQ(server->HostName(), QStringLiteral("XPRI"));
        }
        plug_in.Close();
        wake.Close();
    }
}

TEST_F(PluginServer, NotReadyRefusesAnExecuteWithTheRetryFlag)
{
    server->SetReady(false);
    // The request itself is in order, so readiness alone causes the refusal.
    uint8_t* b = Write();
    EXPECT_EQ(server->HandleRequest(request_execute, 0), 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_NE(read_u32(b, flags_at) & flag_not_ready, 0u);
    EXPECT_EQ(ErrorText(b), QStringLiteral("Kavo: not allowing processing"));
    plug_in.Close();

    // A share while not ready fails with an empty text, and the log gives the code.
    b = Write(0, [](uint8_t* block) { write_u32(block, sub_request_at, 1); });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    // QString() equals any empty string, null or not, so this asks only that the text starts with
    // its terminator.
    EXPECT_EQ(ErrorText(b), QString());
    EXPECT_EQ(log.last(), QStringLiteral("Ext request error: 0\n"));
}

TEST_F(PluginServer, ASetUpWithoutAPreviewGraphicFailsAndKeepsTheRestrictions)
{
    // The two bits together are 0xC0000. Types 14 and 16 are refused below while 15 and 17 pass,
    // so the restriction picks out single types and not a range.
    uint8_t* b = Write(0x80000 | 0x40000);
    EXPECT_EQ(server->HandleRequest(request_setup, 0), 0);
    EXPECT_EQ(read_i32(b, status_at), status_failed);
    EXPECT_EQ(read_u32(b, sub_request_at), 1u);
    EXPECT_EQ(read_u32(b, error_code_at), code_general);
    // This failure comes from the fixture's preview_graphic hook, which returns null.
    EXPECT_EQ(ErrorText(b), QStringLiteral("VellastroPro shutting down. Cannot process request."));
    EXPECT_FALSE(server->IsSetupPending());
    // The restrictions of the latest request outlive it.
    EXPECT_FALSE(server->AllowsEffectType(14));
    EXPECT_FALSE(server->AllowsEffectType(16));
    EXPECT_TRUE(server->AllowsEffectType(15));
    EXPECT_TRUE(server->AllowsEffectType(17));
}

TEST_F(PluginServer, CodesOutsideTheProtocolAndContinueWithNothingPendingReturn0)
{
    // Write is not called in this test, so every code here has to be turned down without a block
    // to answer into.
    for (intptr_t code : {intptr_t(0), intptr_t(2), intptr_t(9), intptr_t(11), intptr_t(19), intptr_t(20),
                          intptr_t(21), intptr_t(0x2420)})
        EXPECT_EQ(server->HandleRequest(code, 0), 0) << code;
    // No mapping at all: nothing to take.
    EXPECT_EQ(server->HandleRequest(request_share, 0), 0);
}

TEST_F(PluginServer, AbortWithNothingOpenStillEndsTheServersRequest)
{
    // Unlike the codes above, an abort returns 1 with no block present, and it is recorded as the
    // current request.
    EXPECT_EQ(server->HandleRequest(request_abort, 0), 1);
    EXPECT_EQ(server->CurrentRequest(), request_abort);
    EXPECT_EQ(server->Result(), 1);
}

TEST_F(PluginServer, APlugInThatDiedHoldingTheLockLosesOnlyItsRequest)
{
    // The child gets a copy of the whole fixture, server included. It must leave through _exit,
    // which runs no destructors: a normal return would go on into the test's clean-up, and request
    // would be destroyed instead of being left locked.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SHARED_REQUEST request;
        _exit(request.Create(names.memory, mapping_overhead, nullptr) ? 0 : 2);   // dies holding the lock
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Waiting first makes sure the lock's holder is really gone. A status of 0 means a normal exit
    // with code 0; the child's code 2 for a failed Create would show up as 512 on Linux.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(server->HandleRequest(request_share, 0), 0);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().contains(QStringLiteral("ended while writing")));
    // The child had no chance to clean up, so its mapping is still there under this name. Removing
    // the name lets Write start on a new one.
    shm_unlink(names.memory.c_str());

    uint8_t* b = Write(0, [](uint8_t* block) { write_u32(block, sub_request_at, 2); });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done);
}

// A plug-in killed after it sent its request: the server answers into the block it left,
// in time, and serves the next one.
TEST_F(PluginServer, APlugInKilledAfterSendingIsAnsweredAndTheServerServesOn)
{
    // Made before the fork so that both processes share it. The child's byte tells the parent that
    // the request is complete and unlocked, so the kill cannot land halfway through the writing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SHARED_REQUEST request;
        // The mapping has no room for a frame and no frame fields are set; a share request is
        // answered without them.
        if (!request.Create(names.memory, mapping_overhead, nullptr))
            _exit(2);
        write_u32(request.Data(), version_at, 3);
        write_u32(request.Data(), sub_request_at, 1);
        write_u32(request.Data(), status_at, uint32_t(status_written));
        request.Unlock();
        const char go = 1;
        (void)!write(ready[1], &go, 1);
        pause();   // until killed, the request left behind
        _exit(0);
    }
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    // SIGKILL cannot be caught, so the child cleans up nothing, and after waitpid it no longer
    // exists when the request is handled.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1) << log.join(QString()).toStdString();
    shm_unlink(names.memory.c_str());

    uint8_t* b = Write(0, [](uint8_t* block) { write_u32(block, sub_request_at, 1); });
    EXPECT_EQ(server->HandleRequest(request_share, 0), 1);
    EXPECT_EQ(read_i32(b, status_at), status_done);
    // The same pair as "share 1" in the table: the killed plug-in's request has left nothing
    // behind that changes the answer.
    EXPECT_EQ(read_u32(b, automation_id_at), 2u);
}

TEST_F(PluginServer, TheInitializedEventIsSetOnceReadyAndAStaleOneIsCleared)
{
    NAMED_EVENT initialized;
    // Opened by name, as another process would do it, so it also proves that the server created
    // the event.
    ASSERT_TRUE(initialized.Open(names.initialized_event, nullptr));
    EXPECT_TRUE(initialized.Wait(0));   // set by the fixture's SetReady
    initialized.Close();

    // A new run replaces the event the last one left set.
    server.reset();
    // Takes the same names, which is why the fixture's server is destroyed first. The hooks stay
    // empty, as no request is sent to this one.
    PLUGIN_SERVER again(PLUGIN_SERVER_HOOKS{}, names);
    ASSERT_TRUE(initialized.Open(names.initialized_event, nullptr));
    // The event can be opened but is not set: it exists from construction on, and only SetReady
    // sets it.
    EXPECT_FALSE(initialized.Wait(0));
    again.SetReady(true);
    EXPECT_TRUE(initialized.Wait(0));
}

} // namespace
