// The clip commands against a server that records every call: what each function sends and
// answers, the zoom factor, the pacing of load and play on an injected clock, the player
// kinds, and the answers without a server.
#include "support/language_support.h"

#include "core/errors.h"
#include "render/clip_commands.h"
#include "render/clip_goto.h"
#include "shell/status_line.h"
#include "video/clip_server.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// Most calls append one line to calls and return the fixed answer, so a test can compare both what
// was sent and what came back. IsReady, IsPlayerKind, the clip names and the error text leave no
// line.
class RECORDING_CLIP_SERVER : public CLIP_SERVER {
public:
    bool IsReady() override { return ready; }
    bool IsPlayerKind() override { return player; }
    int32_t SendRequest(const CLIP_REQUEST& r, int32_t a, int32_t b, int32_t c) override
    {
        last_request = r;
        // The line holds the server number, clip name, in and out points, then the three loose
        // arguments and last value_6. The expected strings in the tests follow this order.
        return note(QStringLiteral("send %1 %2 %3 %4 %5 %6 %7 %8")
                        .arg(r.server)
                        .arg(r.clip_name)
                        .arg(r.in_point)
                        .arg(r.out_point)
                        .arg(a)
                        .arg(b)
                        .arg(c)
                        .arg(r.value_6));
    }
    int32_t Run() override { return note(QStringLiteral("run")); }
    int32_t GoToFrame(int32_t frame, int32_t value) override
    {
        return note(QStringLiteral("goto %1 %2").arg(frame).arg(value));
    }
    int32_t SetPosition(int32_t value) override { return note(QStringLiteral("position %1").arg(value)); }
    int32_t Stop(int32_t value) override { return note(QStringLiteral("stop %1").arg(value)); }
    int32_t Command(int32_t function, const QString& name, int32_t in_point, int32_t out_point) override
    {
        return note(QStringLiteral("command %1 %2 %3 %4").arg(function).arg(name).arg(in_point).arg(out_point));
    }
    // The status has its own value, apart from answer, so a test can tell which of two calls
    // supplied a command's result.
    int32_t GetStatus() override
    {
        calls << QStringLiteral("status");
        return status;
    }
    int32_t DeleteClip(const CLIP_REQUEST& r) override
    {
        last_request = r;
        return note(QStringLiteral("delete %1 %2 %3").arg(r.clip_name).arg(r.in_point).arg(r.out_point));
    }
    int32_t DeleteAllClips() override { return note(QStringLiteral("delete all")); }
    // Rewinds and then shares NextClipName, so the first name is also used up and the next call
    // gives the second.
    QString FirstClipName() override
    {
        next = 0;
        return NextClipName();
    }
    QString NextClipName() override { return next < clips.size() ? clips[next++] : QString(); }
    QString GetErrorText() override { return QStringLiteral("tape not threaded"); }

    int32_t note(const QString& call)
    {
        calls << call;
        return answer;
    }

    bool ready = true;
    bool player = false;
    int32_t answer = 7;
    int32_t status = 0x1f;
    QStringList calls;
    CLIP_REQUEST last_request;
    QStringList clips{QStringLiteral("intro"), QStringLiteral("outro")};
    qsizetype next = 0;
};

class RECORDING_REGISTRY : public CLIP_SERVER_REGISTRY {
public:
    CLIP_SERVER* GetClipServerByNumber(int32_t number, bool report, bool create) override
    {
        asked << QStringLiteral("%1 %2 %3").arg(number).arg(report).arg(create);
        // Only number 3 has a server; any other number gets null, which is how the tests reach the
        // paths without one.
        return number == 3 ? &server : nullptr;
    }
    CLIP_SERVER* CurrentClipServer() override { return has_record ? &server : nullptr; }
    // The position is filled in even without a record, so a caller has to go by the returned flag
    // and not by the value.
    bool CurrentClipPosition(int32_t channel, int32_t* position) override
    {
        asked << QStringLiteral("position of %1").arg(channel);
        *position = 120;
        return has_record;
    }
    void ShutdownClipServers(int32_t number, int32_t flag) override
    {
        // Written into the server's own list, so a shutdown shows up in the same sequence as the
        // server calls.
        server.calls << QStringLiteral("shutdown %1 %2").arg(number).arg(flag);
    }

    RECORDING_CLIP_SERVER server;
    bool has_record = true;
    QStringList asked;
};

class ClipCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ktest::install_noting_runtime(&shown);
        previous_registry = set_clip_server_registry(&registry);
        // Time stands still unless a test moves now. The second function notes the requested wait
        // and answers true, meaning the wait was accepted, so no test really sleeps.
        previous_pacing = set_clip_pacing({[this] { return now; }, [this](int64_t ms) {
                                               parked << ms;
                                               return true;
                                           }});
    }
    void TearDown() override
    {
        // The pacing functions capture this fixture and the registry is one of its members, so
        // both must be replaced before the fixture is destroyed.
        set_clip_pacing(previous_pacing);
        set_clip_server_registry(previous_registry);
        set_status_line_hooks({});
        set_error_ui_hooks({});
    }
    // Number 3 is the one the recording registry knows, so these calls reach the recording server.
    int32_t Clip(int32_t function, const QString& name = QString(), int32_t intime = 0, int32_t outtime = 0)
    {
        return cmd_clip(function, 3, name, intime, outtime);
    }

    RECORDING_REGISTRY registry;
    CLIP_SERVER_REGISTRY* previous_registry = nullptr;
    CLIP_PACING previous_pacing;
    int64_t now = 50'000;
    QList<int64_t> parked;
    QStringList shown;
};
} // namespace

TEST_F(ClipCommandsTest, EachFunctionMakesItsCallAndGivesItsAnswer)
{
    // Load, play, stop and zoom have tests of their own below: the first two depend on the clock,
    // stop makes two calls, and zoom changes a value before sending it.
    const struct {
        const char* what;
        int32_t function;
        const char* call;
        int32_t result;
    } cases[] = {
        {"init asks whether the server is ready", clip_init, "", 1},
        {"delete hands the request", clip_delete, "delete intro 10 20", 7},
        {"empty deletes every clip", clip_empty, "delete all", 7},
        {"command passes everything", clip_command, "command 7 intro 10 20", 7},
        {"once", clip_once, "command 8 intro 10 20", 7},
        {"continuous", clip_continuous, "command 9 intro 10 20", 7},
        {"ping", clip_ping, "command 10 intro 10 20", 7},
        {"digital", clip_digital, "command 12 intro 10 20", 7},
        {"analog", clip_analog, "command 13 intro 10 20", 7},
        {"lose (and clear, its other name)", clip_lose, "command 14 intro 10 20", 7},
        {"cancel_render", clip_cancel_render, "command 16 intro 10 20", 7},
        {"status", clip_status, "status", 0x1f},
        {"goto on a server that is cued by clip load", clip_goto, "goto 10 0", 7},
        {"shutdown lets the interfaces go", clip_shutdown, "shutdown 3 0", 1},
        {"mute sends nothing", clip_mute, "", 0},
        {"unmute sends nothing", clip_unmute, "", 0},
        {"a value with no function", 6, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry.server.calls.clear();
        // Every function gets the same name and points, so the expected line shows what each one
        // passes on: delete keeps all three, while goto keeps only the in point 10.
        EXPECT_EQ(Clip(c.function, QStringLiteral("intro"), 10, 20), c.result);
        const QStringList expected = *c.call ? QStringList{QString::fromLatin1(c.call)} : QStringList{};
        EXPECT_EQ(registry.server.calls, expected);
    }
    EXPECT_EQ(registry.asked.value(0), QStringLiteral("3 1 1")) << "the server is made and its failure reported";
    // No wait was asked for although the clock never moved, so none of these functions is paced.
    EXPECT_TRUE(parked.isEmpty());
}

TEST_F(ClipCommandsTest, StopShowsTheServersStatusWordInHexadecimal)
{
    registry.server.status = 0x2ab;
    // Stop makes two calls and returns the status, not the 7 that the stop call itself answered.
    // The message shows it in capitals without a prefix, so 0x2ab appears as 2AB.
    EXPECT_EQ(Clip(clip_stop), 0x2ab);
    EXPECT_EQ(registry.server.calls, QStringList({QStringLiteral("stop 0"), QStringLiteral("status")}));
    EXPECT_TRUE(shown.contains(QStringLiteral("server status: 2AB"))) << shown.join(" | ").toStdString();
}

TEST_F(ClipCommandsTest, ZoomSendsOneTwoFourOrEight)
{
    // An in point above 0 wins over the name: "16" with 2 gives 2. With 0 the name is read as a
    // number, and "0x4" is accepted as hexadecimal. Values of 8 and up give 8, while 3, 5,
    // negative numbers and plain text fall back to 1 and are not rounded to a neighbour.
    const struct {
        const char* name;
        int32_t intime;
        int32_t factor;
    } cases[] = {
        {"0x4", 0, 4}, {"3", 0, 1},  {"16", 0, 8}, {"", 0, 1},     {"010", 0, 8}, {"2", 0, 2},
        {"0", 0, 1},   {"-4", 0, 1}, {"8", 0, 8},  {"16", 2, 2},   {"x", 4, 4},   {"", -3, 1},
        {"", 9, 8},    {"", 5, 1},   {"abc", 0, 1}, {"99999999999999", 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.intime));
        EXPECT_EQ(clip_zoom_factor(QString::fromLatin1(c.name), c.intime), c.factor);
        registry.server.calls.clear();
        Clip(clip_zoom, QString::fromLatin1(c.name), c.intime, 5);
        // The factor takes the place of the in point in the command; the name and the out point 5
        // go through unchanged.
        EXPECT_EQ(registry.server.calls,
                  QStringList{QStringLiteral("command 11 %1 %2 5").arg(QString::fromLatin1(c.name)).arg(c.factor)});
    }
}

TEST_F(ClipCommandsTest, TheFirstCallStartsBothTimesSoAFirstLoadWaits)
{
    // No time has passed since the times were started, so the full 2000 ms are asked for. The 0
    // means nothing was sent, and the same call has to be made again after the wait.
    EXPECT_EQ(Clip(clip_load, QStringLiteral("intro"), 100, 250), 0);
    EXPECT_EQ(parked, QList<int64_t>({2000}));
    EXPECT_TRUE(registry.server.calls.isEmpty());
    now += 2000;
    EXPECT_EQ(Clip(clip_load, QStringLiteral("intro"), 100, 250), 7);
    EXPECT_EQ(registry.server.calls.size(), 1);
}

TEST_F(ClipCommandsTest, PlayRightAfterLoadWaitsOutTheCueTime)
{
    EXPECT_EQ(Clip(clip_init), 1); // the times of the last load and play start now
    // 3000 ms is longer than the 2000 ms pause, so the load below goes out at once.
    now += 3000;
    EXPECT_EQ(Clip(clip_load, QStringLiteral("intro"), 100, 250), 7);
    EXPECT_TRUE(parked.isEmpty());
    // After the name and points come the loose arguments 1, 1 and 0, then the request's value_6,
    // which is 8.
    EXPECT_EQ(registry.server.calls, QStringList{QStringLiteral("send 3 intro 100 250 1 1 0 8")});
    const CLIP_REQUEST& r = registry.server.last_request;
    EXPECT_TRUE(r.second_name.isEmpty() && r.third_name.isEmpty());
    EXPECT_EQ(r.word, 0);
    EXPECT_EQ(r.flag_3, 1);
    EXPECT_EQ(r.value_3, -1);

    // 500 ms later: the play waits the other 1500 ms and is not sent yet.
    registry.server.calls.clear();
    now += 500;
    EXPECT_EQ(Clip(clip_play), 0);
    EXPECT_EQ(parked, QList<int64_t>({1500}));
    EXPECT_TRUE(registry.server.calls.isEmpty());
    // When the wait is over the play runs.
    now += 1500;
    // Exactly 2000 ms after the load is enough; the limit itself no longer waits.
    EXPECT_EQ(Clip(clip_play), 7);
    EXPECT_EQ(registry.server.calls, QStringList{QStringLiteral("run")});
    EXPECT_EQ(parked.size(), 1);

    // A load 1999 ms after the play waits 1 ms; 3 seconds after, not at all.
    now += 1999;
    EXPECT_EQ(Clip(clip_load, QStringLiteral("outro")), 0);
    EXPECT_EQ(parked.last(), 1);
    // The refused load does not restart the count: 1999 + 1001 makes 3000 ms since the play, so
    // this one is sent.
    now += 1001;
    EXPECT_EQ(Clip(clip_load, QStringLiteral("outro")), 7);
    now += 3000;
    EXPECT_EQ(Clip(clip_play), 7);
    // Only two waits were asked for in all, the 1500 and the 1, since the last play came 3000 ms
    // after its load.
    EXPECT_EQ(parked.size(), 2);
}

TEST_F(ClipCommandsTest, APlayThatCannotWaitGoesOnAtOnce)
{
    // A waiting function that answers false says the wait cannot be done, so load and play are
    // sent although no time has passed. TearDown still restores the pacing saved in SetUp.
    set_clip_pacing({[this] { return now; }, [](int64_t) { return false; }});
    EXPECT_EQ(Clip(clip_init), 1);
    EXPECT_EQ(Clip(clip_load, QStringLiteral("intro")), 7);
    EXPECT_EQ(Clip(clip_play), 7);
    // One send and one run; init only asks whether the server is ready and leaves no line.
    EXPECT_EQ(registry.server.calls.size(), 2);
}

TEST_F(ClipCommandsTest, PlayerKindsAreNeitherPacedNorCuedByLoad)
{
    // For a player kind, load answers 0 without asking for a wait or sending anything, and two
    // plays at the same instant both go out.
    registry.server.player = true;
    EXPECT_EQ(Clip(clip_load, QStringLiteral("intro")), 0);
    EXPECT_EQ(Clip(clip_play), 7);
    EXPECT_EQ(Clip(clip_play), 7);
    EXPECT_EQ(registry.server.calls, QStringList({QStringLiteral("run"), QStringLiteral("run")}));
    EXPECT_TRUE(parked.isEmpty());

    // goto follows the graphic's clip record: frame + flag 0 is the start, else the record.
    registry.server.calls.clear();
    EXPECT_EQ(Clip(clip_goto, QString(), -1), 7);
    EXPECT_EQ(Clip(clip_goto, QString(), 40), 7);
    // The in point 40 is not sent itself: the server gets 120, the position in the record. An in
    // point of -1 gives position 0.
    EXPECT_EQ(registry.server.calls, QStringList({QStringLiteral("position 0"), QStringLiteral("position 120")}));
    EXPECT_TRUE(registry.asked.contains(QStringLiteral("position of 0")));
    registry.has_record = false;
    EXPECT_EQ(kgen_clip_goto(40, -1, 1), 0);
}

TEST_F(ClipCommandsTest, ClipInfoWalksTheStoredNames)
{
    const struct {
        int32_t function;
        const char* text;
    } steps[] = {
        {clipinfo_first, "intro"}, {clipinfo_next, "outro"}, {clipinfo_next, ""},
        {clipinfo_next, ""},       {clipinfo_error, "tape not threaded"}, {1, ""},
    };
    // The steps share the server's place in its list, so their order matters. Past the last clip,
    // asking again keeps giving an empty name and does not start over.
    for (const auto& s : steps)
        EXPECT_EQ(cmd_clipinfo(s.function, 3), QString::fromLatin1(s.text)) << s.function;
    EXPECT_EQ(cmd_trelliva_info(QStringLiteral("intro"), 1), QString());
}

TEST_F(ClipCommandsTest, WithoutAServerNothingIsSent)
{
    // The registry has no server numbered 1, so even status and shutdown, which answer 0x1f and 1
    // for number 3, give 0 here.
    for (int32_t function : {clip_init, clip_play, clip_load, clip_status, clip_shutdown, clip_goto})
        EXPECT_EQ(cmd_clip(function, 1, QStringLiteral("intro"), 0, 0), 0) << function;
    EXPECT_EQ(cmd_clipinfo(clipinfo_first, 1), QString());
    EXPECT_TRUE(registry.server.calls.isEmpty());
    // The program's own registry has no server of any number.
    set_clip_server_registry(nullptr);
    EXPECT_EQ(cmd_clip(clip_init, 0, QString(), 0, 0), 0);
    EXPECT_EQ(cmd_clipinfo(clipinfo_error, 0), QString());
    EXPECT_EQ(kgen_clip_goto(0, 0, 0), 0);
    // Puts the fixture's registry back in place, so TearDown starts from the state that SetUp
    // left.
    set_clip_server_registry(&registry);
}
