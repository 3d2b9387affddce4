// A sequence a remote caller set going that reaches an event whose graphic or motion the
// judge refuses when it is opened (a file in the caller's folder that is a second hard link
// of one outside: it passes when it is named and is refused when it is read) tells the
// operator why in the program's log: the run stops there with the judge's reason, never
// reported as a failure of the program to call its maker about, and nothing is read.
#include "remote_callers_fixture.h"

namespace remote_callers
{

namespace
{
class RemoteCallersSequence : public RemoteCallersNames {};

TEST_P(RemoteCallersSequence, AnEventsRefusedFileIsLoggedWithItsReason)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    const QString outside = Dir() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(inbox) && QDir().mkpath(outside));
    WriteFile(inbox + "/events.seq", SampleBytes(QStringLiteral("sequence_new.seq")));
    ASSERT_NO_FATAL_FAILURE(Begin());
    // The caller's own graphic and motion, then each copied outside and linked back in.
    ASSERT_NO_FATAL_FAILURE(MakeGraphicAndMotion(inbox));
    for (const char* name : {"bait.kvo", "fly.mot"}) {
        ASSERT_TRUE(QFile::copy(inbox + u'/' + QLatin1String(name), outside + u'/' + QLatin1String(name)));
        ASSERT_EQ(::link(QFile::encodeName(outside + u'/' + QLatin1String(name)).constData(),
                         QFile::encodeName(inbox + QStringLiteral("/linked_") + QLatin1String(name)).constData()),
                  0);
    }
    KERNEL_FOLDER_LOG elsewhere(outside);
    ASSERT_TRUE(elsewhere.IsWatching());
    const auto not_playing = [&] { return Run(QStringLiteral("@effect_playing")).text == u"0"; };

    const struct {
        const char* effect;
        QString event;
        QString file;
    } events[] = {
        {"cut", QStringLiteral("efx_cut name=\"%1/linked_bait.kvo\""), QStringLiteral("linked_bait.kvo")},
        {"motion", QStringLiteral("motion motionname=\"%1/linked_fly.mot\""), QStringLiteral("linked_fly.mot")},
    };
    for (const auto& event : events) {
        SCOPED_TRACE(event.effect);
        const QString stopped =
            QStringLiteral("The sequence stopped at the %1 effect. A remote caller may not read '%2/%3' (it has "
                           "another hard link).")
                .arg(QLatin1String(event.effect), inbox, event.file);
        for (const QString& text : {QStringLiteral("file_open \"%1/events.seq\"").arg(inbox), event.event.arg(inbox)}) {
            const ANSWER answer = Run(text);
            ASSERT_TRUE(answer.done) << text.toStdString() << ": " << answer.text.toStdString();
        }
        const qsizetype logged = Log().size();
        EXPECT_TRUE(Run(QStringLiteral("sequence_play event=1")).answered);
        // The run's line in the log names where it stopped and why.
        EXPECT_TRUE(wait_until([&] { return Log().mid(logged).contains(stopped); })) << Log().mid(logged).toStdString();
        EXPECT_TRUE(Run(QStringLiteral("sequence_cancel")).answered);
        EXPECT_TRUE(wait_until(not_playing));
        const QString since = Log().mid(logged);
        EXPECT_FALSE(since.contains(QStringLiteral("Please contact"))) << since.toStdString();
        EXPECT_FALSE(since.contains(QStringLiteral("Unexpected failure"))) << since.toStdString();
        EXPECT_EQ(elsewhere.Seen(), QStringList());
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("the refused events"));
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersSequence, ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::plugin),
                         transport_name);
} // namespace
} // namespace remote_callers
