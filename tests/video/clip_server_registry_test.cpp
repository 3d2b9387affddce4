// The configured clip servers, the wrapper over a component and the application's
// registry, with components made by a fake maker (the program itself makes none): the
// list read from the settings up to its first incomplete group, the lookups both ways,
// the cache and its invalidation, the registry's four failure texts, one creation for two
// asks, the deletion of every clip, and a transfer's external clip reaching a server (the
// clip commands and the go-to reaching one are the renderer's: tests/render).
#include "clip_server_fixture.h"
#include "video_test_support.h"

#include "platform/settings_store.h"
#include "video/channel_controller.h"
#include "video/clip_edit.h"
#include "video/clip_server_list.h"
#include "video/clip_server_registry.h"

#include <QFile>
#include <QStringList>
#include <QUuid>
#include <map>

namespace
{
// Checks the path from the settings to a component. Configure writes server groups, the list is
// read from them and cached, the registry finds a number's protocol and has the fixture's maker
// build a fake from the prototype, and a wrapper drives it. The fake writes its calls to the
// shared log, which the tests compare as a whole to prove both what was asked and what was not.
// The settings, the cached list and the registry outlive a single step, so a test that changes the
// configuration must invalidate the list before a lookup can see it.
class ClipServerTest : public CLIP_SERVER_FIXTURE<TitleWindowsTest> {};
} // namespace

// A gap hides what comes after it: in the second case group 1 is complete, yet group 0 has no
// number and the list is empty.
TEST_F(ClipServerTest, TheListEndsAtItsFirstIncompleteGroup)
{
    const struct {
        const char* name;
        std::function<void()> configure;
        std::vector<int32_t> numbers;
    } cases[] = {
        {"nothing configured", [] {}, {}},
        {"a first group without a number",
         [] {
             Configure(0, nullptr, "first", protocol_a);
             Configure(1, "2", "second", protocol_b);
         },
         {}},
        {"two groups, the third without a protocol",
         [] {
             Configure(0, "4", "first", protocol_a);
             Configure(1, "2", "second", protocol_b);
             Configure(2, "6", "third", QString());
         },
         {4, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise groups written by an earlier case would fill the gaps of this one.
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        c.configure();
        std::vector<int32_t> numbers;
        QStringList names, protocols;
        // Reads the settings directly: the third case gets 4 and 2 here although the lookup of the
        // case before left an empty list in the cache.
        clip_server_config(&numbers, &names, &protocols);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(names.size(), qsizetype(c.numbers.size()));
        // The lookup below does use the cache, so the list kept from the previous case has to go
        // first.
        invalidate_clip_server_list();
        // Group 0 holds this protocol with number 4 in the one case that has a list; -1 means not
        // found.
        EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_a)), c.numbers.empty() ? -1 : 4);
    }
}

// Number 3 stands in two groups and protocol_a in two, so the lookups have to choose. Protocol_a
// gives 3 from group 0, not 8 from group 2, while number 3 gives protocol_b from group 1.
TEST_F(ClipServerTest, LookupsBothWaysAndTheCache)
{
    Configure(0, "3", "first", protocol_a);
    Configure(1, "3", "second", protocol_b);
    Configure(2, "8", "third", protocol_a);
    // A protocol that is no class id still counts as present, but reads as a null id.
    Configure(3, "9", "fourth", QStringLiteral("not a class id"));
    // By protocol the first server; the protocol of a number is its last entry's.
    EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_a)), 3);
    EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_b)), 3);
    EXPECT_EQ(clip_server_protocol_of(3), QUuid::fromString(protocol_b));
    EXPECT_EQ(clip_server_protocol_of(8), QUuid::fromString(protocol_a));
    EXPECT_TRUE(clip_server_protocol_of(9).isNull());
    // No group has number 5; the answer is the same null id as for the unreadable protocol of 9.
    EXPECT_TRUE(clip_server_protocol_of(5).isNull());
    // A null id matches no server, not even number 9, whose own protocol reads as null.
    EXPECT_EQ(clip_server_find_by_protocol(QUuid()), -1);

    // The cached list holds until it is invalidated; then the settings are read again.
    QFile::remove(SETTINGS_STORE::FilePath(user_root));
    Configure(0, "7", "only", protocol_b);
    // The settings now say 7; the 3 comes from the list cached before they changed.
    EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_b)), 3);
    invalidate_clip_server_list();
    EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_b)), 7);
    EXPECT_EQ(clip_server_find_by_protocol(QUuid::fromString(protocol_a)), -1);
}

// Walks through the failures in the order a request can meet them: no number, not made yet, maker
// gives nothing, component does not initialize. Only then does a creation succeed, so it also
// shows that earlier failures do not block a later one.
TEST_F(ClipServerTest, TheRegistrysFourTextsAndOneCreationForTwoAsks)
{
    Configure(0, "5", "server", protocol_a);
    APP_CLIP_SERVERS& servers = app_clip_servers();
    QString error;
    EXPECT_EQ(servers.FindOrCreateClipServer(-1, &error, true), nullptr);
    EXPECT_EQ(error, QStringLiteral("No clip server selected"));
    EXPECT_EQ(servers.FindOrCreateClipServer(5, &error, false), nullptr);
    EXPECT_EQ(error, QStringLiteral("Clip server 5 has not been previously initialized."));
    // The maker now returns null. Its own message, "no component", does not appear in the
    // registry's text.
    make = false;
    EXPECT_EQ(servers.FindOrCreateClipServer(5, &error, true), nullptr);
    EXPECT_EQ(error, QStringLiteral("Clip server could not be created."));
    make = true;
    // The maker copies the prototype at creation, so these values must be set before the ask.
    prototype.ready = false;
    prototype.error = QStringLiteral("no tape");
    EXPECT_EQ(servers.FindOrCreateClipServer(5, &error, true), nullptr);
    // The component's own text follows on a second line after a space.
    EXPECT_EQ(error, QStringLiteral("Clip server 5 failed to initialize.\n no tape"));
    // A component that failed to initialize is not kept, so the next ask makes a new one.
    EXPECT_EQ(servers.Count(), 0);

    prototype.ready = true;
    // The failed asks above logged creations too, which would spoil the count of one below.
    log.clear();
    CLIP_SERVER* first = servers.FindOrCreateClipServer(5, &error, true);
    ASSERT_NE(first, nullptr);
    // Success empties the text; it still held the failure from before.
    EXPECT_EQ(error, QString());
    EXPECT_EQ(servers.FindOrCreateClipServer(5, &error, true), first);
    EXPECT_EQ(log, QStringList{QStringLiteral("create ") + protocol_a});
    EXPECT_EQ(servers.CurrentNumber(), 5);
    EXPECT_EQ(servers.CurrentClipServer(), first);

    // A failure asked to be reported reaches the operator.
    presenter.asked.clear();
    // The second argument asks for the report and the third forbids creating, so number 6 fails
    // without a call to the maker.
    EXPECT_EQ(servers.GetClipServerByNumber(6, true, false), nullptr);
    EXPECT_TRUE(presenter.asked.contains(QStringLiteral("box: Clip server 6 has not been previously initialized.")))
        << presenter.asked.join(u'|').toStdString();

    // The registry lets go of its servers here, so first must not be used any more.
    servers.ReleaseClipServers(-2, false);
    EXPECT_EQ(servers.Count(), 0);
    EXPECT_EQ(servers.CurrentClipServer(), nullptr);
}

TEST_F(ClipServerTest, TheProgramAloneMakesNoServer)
{
    // An empty maker in place of the fixture's. TearDown restores the one from before the fixture,
    // so nothing needs undoing here.
    set_clip_server_maker({});
    Configure(0, "5", "server", protocol_a);
    QString error;
    EXPECT_EQ(app_clip_servers().FindOrCreateClipServer(5, &error, true), nullptr);
    EXPECT_EQ(error, QStringLiteral("Clip server could not be created."));
    QStringList names, protocols;
    // A configured protocol is not an installed one: the settings name protocol_a, yet the list is
    // empty.
    clip_server_protocols_installed(&names, &protocols);
    EXPECT_TRUE(protocols.isEmpty());
    // A preset text shows that an unknown protocol leaves the output as it was.
    QString name = QStringLiteral("untouched");
    clip_server_protocol_name(QUuid::fromString(protocol_a), &name);
    EXPECT_EQ(name, QStringLiteral("untouched"));
}

// The wrapper is built by hand here, without registry or maker. Success is 1 and needs the list to
// end up empty. The last case matters most: the fake reports the delete of a as done but still
// lists it, and the answer must be 0 after one delete, where repeating until the list is empty
// would never end.
TEST_F(ClipServerTest, DeletingEveryClip)
{
    const struct {
        const char* name;
        QStringList clips;
        bool refuse;
        bool keeps;
        int32_t result;
        QStringList deletes;
    } cases[] = {
        {"no clips", {}, false, false, 1, {}},
        {"two clips", {"a", "b"}, false, false, 1, {"delete a", "delete b"}},
        {"the first delete refused", {"a", "b"}, true, false, 0, {"delete a"}},
        {"a clip named again after its delete", {"a"}, false, true, 0, {"delete a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto edit = std::make_unique<FAKE_CLIP_EDIT>();
        // The fake writes through this pointer without testing it, so it must be set before any
        // call.
        edit->log = &log;
        edit->clips = c.clips;
        edit->refuse_delete = c.refuse;
        edit->keeps_clips = c.keeps;
        // Everything about the fake is set before this line, as the move leaves edit null.
        CLIP_SERVER_WRAPPER server(std::move(edit));
        EXPECT_EQ(server.DeleteAllClips(), c.result);
        EXPECT_EQ(log, c.deletes);
    }
    // Not ready: nothing is asked.
    auto edit = std::make_unique<FAKE_CLIP_EDIT>();
    edit->ready = false;
    edit->log = &log;
    CLIP_SERVER_WRAPPER server(std::move(edit));
    log.clear();
    EXPECT_EQ(server.DeleteAllClips(), 0);
    EXPECT_EQ(server.FirstClipName(), QString());
    EXPECT_TRUE(log.isEmpty());
    // The kept text stands in for an empty component text, once.
    server.SetKeptError(QStringLiteral("kept"));
    // The fake's own error text is empty, which lets the kept one through.
    EXPECT_EQ(server.GetErrorText(), QStringLiteral("kept"));
    EXPECT_EQ(server.GetErrorText(), QString());
}

TEST_F(ClipServerTest, TheConfiguredServersLeaveOutBothClipProtocols)
{
    APP_CLIP_SERVERS& servers = app_clip_servers();
    // Starts as true so that the false expected below must have been written by the call.
    bool found = true;
    QFile::remove(SETTINGS_STORE::FilePath(user_root));
    // Only the two clip protocols configured: none found, nothing made.
    Configure(0, "3", "player", QString::fromUtf16(external_clip_protocol_text));
    Configure(1, "4", "second", QString::fromUtf16(second_clip_protocol_text));
    invalidate_clip_server_list();
    EXPECT_EQ(servers.FindConfiguredClipServer(&found, false, true), nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(log.isEmpty());
    // Two others after them: both fetched in order, the last one returned.
    Configure(2, "7", "a", protocol_a);
    Configure(3, "8", "b", protocol_b);
    invalidate_clip_server_list();
    CLIP_SERVER* last = servers.FindConfiguredClipServer(&found, false, true);
    EXPECT_TRUE(found);
    // The two clip protocols come first in the settings but cause no creation.
    EXPECT_EQ(log, (QStringList{QStringLiteral("create ") + protocol_a, QStringLiteral("create ") + protocol_b}));
    EXPECT_NE(last, nullptr);
    // Asked without creating, so the registry must already hold number 8 and return the same
    // object.
    EXPECT_EQ(last, servers.GetClipServerByNumber(8, false, false));
    EXPECT_EQ(servers.CurrentNumber(), 8);
    // Without creating, servers not made yet are not found, though configured.
    Reset();
    EXPECT_EQ(servers.FindConfiguredClipServer(&found, false, false), nullptr);
    // Found tells that a server is configured, the pointer that one is made, so a caller has to
    // look at both.
    EXPECT_TRUE(found);
}

// The outcome is read from the log alone. A server of another kind is still created, since its
// kind is known only from the component, but gets no request. The kind-3 server gets the clip's
// name with its own number 12, and then a run.
TEST_F(ClipServerTest, ATransferPlaysTheExternalClipOnAKind3Server)
{
    channels->SetUsage(usage_program_preview);
    CHANNEL_CONTROLLER_HOOKS hooks = channel_controller_hooks();
    // With no hook to play the clip, the transfer is left to the configured server.
    hooks.play_external_clip = nullptr;
    hooks.playing_document = []() -> DIVUD_DOC* { return nullptr; };
    set_channel_controller_hooks(hooks);
    const struct {
        const char* name;
        bool configured;
        int32_t kind;
        QStringList calls;
    } cases[] = {
        {"no server of the protocol", false, 3, {}},
        {"a server of another kind", true, 1, {QStringLiteral("create ") + QString::fromUtf16(external_clip_protocol_text)}},
        {"a kind-3 server", true, 3,
         {QStringLiteral("create ") + QString::fromUtf16(external_clip_protocol_text),
          QStringLiteral("request ext.mov 12 1 0 0"), QStringLiteral("run")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Releases the server of the case before. Otherwise the kind-1 server would still be held
        // under number 12, and the last case would log neither a creation nor a request.
        Reset();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        if (c.configured)
            Configure(0, "12", "player", QString::fromUtf16(external_clip_protocol_text));
        invalidate_clip_server_list();
        // Set before the transfer, because the component copies its kind from the prototype when
        // it is made.
        prototype.kind = c.kind;
        log.clear();
        Program()->external_clip = QStringLiteral("ext.mov");
        // An empty answer means the command itself succeeded, which it does even when no server
        // plays the clip.
        ASSERT_EQ(Run(QStringLiteral("transfer")), QString());
        EXPECT_EQ(log, c.calls);
        Program()->external_clip.clear();
    }
}
