// Names a remote caller gave stay judged through undo and redo: a plug-in's graphic whose
// background is a picture outside the data folders, with a card the caller adds filled with
// a picture in its folder that is a second hard link of one outside (it passes when it is
// given and is refused when it is opened), then each kind of undoable change (the
// background replaced, the card's fill changed, the card deleted, the layers cleared) made
// by the caller or by the operator, undone, redone and undone again. After each step the
// operator's own work draws the preview into a picture, and the kernel sees neither picture
// opened; the caller's save of the graphic is refused with the judge's reason. A caller's
// text that redo runs again is the caller's whoever asks for the redo: the picture through
// the hard link, given by the caller, is refused when the operator's redo has made it
// again and the operator's work draws it.
#include "remote_callers_fixture.h"

namespace remote_callers
{

namespace
{
class RemoteCallersUndo : public RemoteCallersNames {
protected:
    // The operator's own macro, played as a file the operator opens, and waited for: its
    // last line writes the mark.
    void PlayAsTheOperator(const QString& text)
    {
        const QString mark = Dir() + QStringLiteral("/operator_%1.done").arg(++m_played);
        const QString macro = WriteMacro(QStringLiteral("operator_%1.mcr").arg(m_played),
                                         text + QStringLiteral("\nwritetext \"%1\" \"done\"\n").arg(mark));
        INSTANCE_REQUEST request;
        request.message = instance_open_file;
        request.text = macro;
        ASSERT_EQ(Send(QStringLiteral("VellastroMainClass"), request).value_or(-1), 1);
        ASSERT_TRUE(wait_until([&] { return QFileInfo::exists(mark); })) << Log().toStdString();
    }
    // The operator's work draws the preview (a picture saved from it).
    void DrawnByTheOperator()
    {
        const QString picture = Dir() + QStringLiteral("/drawn_%1.bmp").arg(m_played + 1);
        ASSERT_NO_FATAL_FAILURE(PlayAsTheOperator(QStringLiteral("file_save_as \"%1\" type=preview").arg(picture)));
        EXPECT_TRUE(QFileInfo::exists(picture));
    }

    int m_played = 0;
};

TEST_P(RemoteCallersUndo, ANameTheCallerGaveIsJudgedAfterUndoAndRedo)
{
    const QString inbox = Inbox();
    const QString named = PlugInsPictureOutside();
    ASSERT_NO_FATAL_FAILURE(BeginWithAPlugInsGraphic());
    if (IsSkipped())
        return;
    ASSERT_EQ(::link(QFile::encodeName(Outside() + "/r.jpg").constData(), QFile::encodeName(inbox + "/linked.jpg").constData()),
              0);
    KERNEL_FOLDER_LOG seen(Outside());
    KERNEL_FOLDER_LOG own(inbox);
    ASSERT_TRUE(seen.IsWatching() && own.IsWatching());
    const ANSWER frame = RenderThePlugInsGraphic();
    ASSERT_TRUE(frame.answered && frame.done) << frame.text.toStdString();
    const QString refusal = QStringLiteral("A remote caller may not read '%1' (the setting remote_files is off)").arg(named);
    ASSERT_TRUE(RemoteLog().contains(refusal)) << RemoteLog().toStdString();
    const QString card = QStringLiteral("rectangle box=(fbox 100 -100 -300 300) look=(look (face (texture \"%1/linked.jpg\" "
                                        "group=page))) layer_name=\"card\"")
                             .arg(inbox);
    ASSERT_TRUE(Run(card).done);

    // Judged still: drawn by the operator's work, neither picture is opened; while the
    // plug-in's background stands, the caller's save is refused with the reason, and
    // nothing is written.
    const auto still_judged = [&](const std::string& step, bool background_stands) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(DrawnByTheOperator());
        EXPECT_EQ(seen.Seen(), QStringList());
        EXPECT_FALSE(own.Seen().contains(QStringLiteral("opened linked.jpg")));
        if (!background_stands)
            return;
        const ANSWER saved = Run(QStringLiteral("file_save_as \"%1/kept.kvo\" type=preview").arg(inbox));
        ASSERT_TRUE(saved.answered);
        EXPECT_FALSE(saved.done);
        EXPECT_EQ(saved.text, refusal);
        EXPECT_FALSE(QFileInfo::exists(inbox + "/kept.kvo"));
    };
    ASSERT_NO_FATAL_FAILURE(still_judged("as the plug-in sent it", true));
    const struct {
        const char* name;
        QStringList change;   // the caller's texts
        QString by_operator;  // else the operator's macro
        bool background;      // the change replaces the background
    } changes[] = {
        {"the background replaced", {QStringLiteral("background_shader (rgb 0 0 80)")}, QString(), true},
        {"the card's fill changed", {QStringLiteral("select all"), QStringLiteral("face_shader (rgb 80 0 0)")}, QString(),
         false},
        {"the card deleted", {QStringLiteral("layer_delete")}, QString(), false},
        {"the layers cleared", {QStringLiteral("clear type=layers")}, QString(), false},
        {"the background replaced by the operator", {}, QStringLiteral("background_shader (rgb 0 80 0)"), true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // A plug-in's macro request shows the preview first: what must run in another
        // window goes in one request.
        const QStringList texts = GetParam() == TRANSPORT::plugin && !c.change.isEmpty()
                                      ? QStringList{c.change.join(u'\n')}
                                      : c.change;
        for (const QString& text : texts) {
            const ANSWER answer = Run(text);
            ASSERT_TRUE(answer.done) << text.toStdString() << ": " << answer.text.toStdString();
        }
        if (!c.by_operator.isEmpty())
            ASSERT_NO_FATAL_FAILURE(PlayAsTheOperator(c.by_operator));
        for (const char* step : {"undo", "redo", "undo"}) {
            ASSERT_TRUE(Run(QLatin1String(step)).done) << step;
            ASSERT_NO_FATAL_FAILURE(still_judged(step, !c.background || step == std::string("undo")));
        }
    }

    // The caller's picture through the hard link, made again by the operator's redo, is
    // still the caller's.
    ASSERT_TRUE(Run(QStringLiteral("background_shader (texture \"%1/linked.jpg\" group=page)").arg(inbox)).done);
    ASSERT_NO_FATAL_FAILURE(PlayAsTheOperator(QStringLiteral("undo\nredo")));
    ASSERT_NO_FATAL_FAILURE(DrawnByTheOperator());
    EXPECT_FALSE(own.Seen().contains(QStringLiteral("opened linked.jpg")));
    EXPECT_TRUE(RemoteLog().contains(
        QStringLiteral("A remote caller may not read '%1/linked.jpg' (it has another hard link)").arg(inbox)))
        << RemoteLog().toStdString();
    EXPECT_EQ(seen.Seen(), QStringList());
    ASSERT_NO_FATAL_FAILURE(ExpectAliveAndServing("undo and redo"));
}

INSTANTIATE_TEST_SUITE_P(Transports, RemoteCallersUndo, ::testing::Values(TRANSPORT::link_pipe, TRANSPORT::plugin),
                         transport_name);
} // namespace
} // namespace remote_callers
