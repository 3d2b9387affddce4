// What a remote caller hears through each door (the automation link, the session bus, a
// plug-in's macro request) when a command refuses what it asked: a command that shows why it
// did nothing and goes on (a save refused for its extension or its missing name, a graphic
// that cannot be read) answers the caller with that reason as its error, as a command that
// raises its refusal does; a command that did its work with a warning (a picture missing
// from the graphic it saved) answers done.
#include "remote_callers_fixture.h"

namespace remote_callers
{

namespace
{
class RemoteCallersRefusedCommands : public RemoteCallersProgram {};

TEST_P(RemoteCallersRefusedCommands, EveryRefusalIsTheCallersErrorWithTheReason)
{
    const QString inbox = DataFolder() + QStringLiteral("/inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    WriteFile(inbox + "/broken.kvo", QByteArray("kavo\x01\x00 not a graphic at all", 26));
    const QString settings = QFileInfo(SettingsFile()).absolutePath();
    ASSERT_NO_FATAL_FAILURE(Begin());
    for (const QString& text : {QStringLiteral("view_show preview"),
                                QStringLiteral("background_shader (texture \"%1/gone.jpg\" group=page)").arg(inbox)})
        ASSERT_TRUE(Run(text).done) << text.toStdString();
    const struct {
        const char* name;
        QString text;
        QString error;   // empty: done
        QString made;    // the file the command writes, or must not write
    } cases[] = {
        {"a save's extension of another kind", QStringLiteral("file_save_as \"%1/card.mot\"").arg(inbox),
         QStringLiteral("Could not save file.  Name extension,\n.mot, is invalid for selected file type."),
         inbox + "/card.mot"},
        {"a save without a name", QStringLiteral("file_save_as \"\""),
         QStringLiteral("Could not save file.  Missing file name."), QString()},
        {"a graphic that cannot be read", QStringLiteral("file_open \"%1/broken.kvo\"").arg(inbox),
         QStringLiteral("Could not open file '%1/broken.kvo'.\nCould not read file header.").arg(inbox), QString()},
        {"a name among the settings", QStringLiteral("file_save_as \"%1/card.kvo\"").arg(settings),
         QStringLiteral("A remote caller may not write '%1/card.kvo' (it is in the settings folder)").arg(settings),
         settings + "/card.kvo"},
        {"a save that warns of its missing picture", QStringLiteral("file_save_as \"%1/card.kvo\"").arg(inbox),
         QString(), inbox + "/card.kvo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ANSWER answer = Run(c.text);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.done, c.error.isEmpty()) << answer.text.toStdString();
        // The link's log line holds the error's first line; a plug-in's error field 255 bytes.
        if (!c.error.isEmpty())
            EXPECT_EQ(answer.text, GetParam() == TRANSPORT::link_pipe ? c.error.section(u'\n', 0, 0)
                                   : GetParam() == TRANSPORT::plugin  ? c.error.left(255)
                                                                      : c.error);
        if (!c.made.isEmpty())
            EXPECT_EQ(QFileInfo::exists(c.made), c.error.isEmpty());
        ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing(c.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersRefusedCommands,
                         ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::session_bus, TRANSPORT::plugin),
                         transport_name);
} // namespace
} // namespace remote_callers
