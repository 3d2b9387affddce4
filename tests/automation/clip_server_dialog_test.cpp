// The Clip Server dialog driven by keys and clicks over a "ClipServer" key the test writes,
// with protocol components of its own installed (or none): the list in text order and the
// settings in the order of insertion, the buttons as the typed id and the chosen protocol
// allow, ids past 65535 kept apart, deleting, Cancel, the properties windows, and command
// 32601's question. A screenshot is saved for people to look at.
#include "automation/clip_server_dialog.h"

#include "klang/settings.h"
#include "klang/command_language.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "video/clip_edit.h"
#include "video/clip_server_list.h"
#include "video/clip_server_registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{
// Written in upper case with braces, the form the fake maker brings a QUuid to before comparing. A
// lower-case letter here would make the protocol count as not installed.
const QString alpha = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString beta = QStringLiteral("{66666666-7777-8888-9999-AAAAAAAAAAAA}");
// The protocol that offers no properties, and the one handed the video standard.
const QString plain = QString::fromUtf16(second_clip_protocol_text);
const QString by_standard = QStringLiteral("{37A22184-BD66-11D3-863E-00A0C982DFCD}");

QString display_name(const QString& protocol)
{
    if (protocol == alpha)
        return QStringLiteral("Alpha");
    if (protocol == beta)
        return QStringLiteral("Beta");
    if (protocol == plain)
        return QStringLiteral("Plain");
    if (protocol == by_standard)
        return QStringLiteral("Standard");
    // No name means the protocol is not one of the four; the maker's create relies on this to
    // refuse it.
    return QString();
}

// Filled by FAKE_EDIT::Properties and emptied in SetUp. It is a global because the maker creates
// the edits and a test never holds one.
std::vector<std::pair<QString, int32_t>> g_properties;   // protocol, value

class FAKE_EDIT final : public CLIP_EDIT {
public:
    explicit FAKE_EDIT(QString protocol) : m_protocol(std::move(protocol)) {}
    QString ProtocolName() override { return display_name(m_protocol); }
    bool Initialize() override { return true; }
    int32_t Kind() override { return 1; }
    QString FirstClipName() override { return {}; }
    QString NextClipName() override { return {}; }
    bool DeleteNamedClip(const QString&) override { return false; }
    QString ErrorText() override { return {}; }
    int32_t SendRequest(const CLIP_REQUEST&, int32_t, int32_t, int32_t) override { return 0; }
    int32_t Run() override { return 0; }
    int32_t GoToFrame(int32_t, int32_t) override { return 0; }
    int32_t SetPosition(int32_t) override { return 0; }
    int32_t Stop(int32_t) override { return 0; }
    int32_t Command(int32_t, const QString&, int32_t, int32_t) override { return 0; }
    int32_t GetStatus() override { return 0; }
    int32_t DeleteClip(const CLIP_REQUEST&) override { return 0; }
    int32_t Properties(QWidget*, int32_t value) override
    {
        g_properties.emplace_back(m_protocol, value);
        return 0;
    }

private:
    QString m_protocol;
};

CLIP_SERVER_MAKER fake_maker()
{
    CLIP_SERVER_MAKER maker;
    maker.create = [](const QUuid& protocol, QString* message) -> std::unique_ptr<CLIP_EDIT> {
        // QUuid::toString gives lower-case digits, so the text is raised to match the constants
        // above.
        const QString text = protocol.toString(QUuid::WithBraces).toUpper();
        if (display_name(text).isEmpty()) {
            *message = QStringLiteral("not installed");
            return nullptr;
        }
        return std::make_unique<FAKE_EDIT>(text);
    };
    // Fills two parallel lists: the name at an index belongs to the protocol at the same index, so
    // both are appended together.
    maker.installed = [](QStringList* names, QStringList* protocols) {
        for (const QString& protocol : {alpha, beta, plain, by_standard}) {
            names->append(display_name(protocol));
            protocols->append(protocol);
        }
    };
    return maker;
}

SETTINGS_KEY clip_key(bool write)
{
    return SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(clip_server_key), write, !write);
}

// One server as the settings hold it.
struct SERVER {
    int32_t id;
    const char* name;
    QString protocol;
};

// Writes the numbered values by hand instead of through the dialog, so that reading is tested
// apart from writing. Server n has the values ServerIdn, Namen, Protocoln and Inputn.
void write_servers(const std::vector<SERVER>& servers)
{
    // The old key goes first, or values of a longer earlier list would remain behind the new end.
    SETTINGS_STORE::DeleteKey(user_root, QString::fromUtf16(clip_server_key));
    SETTINGS_KEY key = clip_key(true);
    int n = 0;
    for (const SERVER& server : servers) {
        key.SetNumber(QStringLiteral("ServerId%1").arg(n), uint32_t(server.id));
        key.SetText(QStringLiteral("Name%1").arg(n), QString::fromUtf8(server.name));
        key.SetText(QStringLiteral("Protocol%1").arg(n), server.protocol);
        // None of the tests edits this value; finding it afterwards shows that the dialog left it
        // in place.
        key.SetNumber(QStringLiteral("Input%1").arg(n), 7);
        ++n;
    }
    // An id of -1 ends the list: two servers are followed by ServerId2 = -1.
    key.SetNumber(QStringLiteral("ServerId%1").arg(n), uint32_t(-1));
}

// Every value of the key as "name=value", sorted: what the settings hold.
QStringList stored_values()
{
    const SETTINGS_KEY key = clip_key(false);
    QStringList values;
    // A key that cannot be opened gives an empty list, the same as a key without values.
    if (!key.IsOpen())
        return values;
    for (const QString& name : key.ValueNames()) {
        // Numbers are stored unsigned and shown signed, so the end mark reads as -1 instead of
        // 4294967295. A value that is neither a number nor text is left out.
        if (const auto number = key.GetNumber(name))
            values << name + u'=' + QString::number(int32_t(*number));
        else if (const auto text = key.GetText(name))
            values << name + u'=' + *text;
    }
    // Sorted, so that comparisons do not depend on the order in which the store lists its names.
    values.sort();
    return values;
}

class ClipServerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are released and their file removed before the language starts, so each
        // test begins without the values of the one before.
        release_settings();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        start_command_language();
        m_presenter_before = set_presenter(&presenter);
        m_maker_before = set_clip_server_maker(fake_maker());
        // The list of servers is kept once it has been read, so it has to be dropped whenever the
        // settings or the maker change behind its back.
        invalidate_clip_server_list();
        g_properties.clear();
    }
    void TearDown() override
    {
        // The clip servers are released while the maker, the presenter and the language they were
        // made under are still in place.
        app_clip_servers().ReleaseClipServers(-1, false);
        set_clip_server_maker(m_maker_before);
        invalidate_clip_server_list();
        set_presenter(m_presenter_before);
        stop_command_language();
        release_settings();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
    }

    static QStringList Lines(const CLIP_SERVER_DIALOG& dialog)
    {
        QStringList lines;
        // The spaces around a line's text are trimmed; expected lines made with LineText need the
        // same trimming.
        for (int row = 0; row < dialog.Servers()->count(); ++row)
            lines << dialog.Servers()->item(row)->text().trimmed();
        return lines;
    }
    // "insert delete properties" with each word present while its button is enabled.
    static QString Buttons(const CLIP_SERVER_DIALOG& dialog)
    {
        QStringList on;
        if (dialog.Button(CLIP_SERVER_DIALOG::id_insert)->isEnabled())
            on << "insert";
        if (dialog.Button(CLIP_SERVER_DIALOG::id_delete)->isEnabled())
            on << "delete";
        if (dialog.Button(CLIP_SERVER_DIALOG::id_properties)->isEnabled())
            on << "properties";
        return on.join(u' ');
    }
    static void Click(CLIP_SERVER_DIALOG& dialog, int id)
    {
        QTest::mouseClick(dialog.Button(id), Qt::LeftButton);
    }
    static void TypeId(CLIP_SERVER_DIALOG& dialog, const QString& text)
    {
        // The old text is selected so that the typed keys replace it. An empty text would send no
        // key at all, so Delete clears the field instead. Key events make the line edit report an
        // edit as it does for an operator.
        dialog.ServerId()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(dialog.ServerId(), Qt::Key_Delete);
        else
            QTest::keyClicks(dialog.ServerId(), text);
    }
    // The operator picks a protocol by its name (none for an empty one).
    static void ChooseProtocol(CLIP_SERVER_DIALOG& dialog, const QString& name)
    {
        // A name that is not in the list gives -1, which leaves no protocol chosen.
        const int index = dialog.Protocol()->findText(name);
        dialog.Protocol()->setCurrentIndex(index);
        // Qt sends activated for a choice made by the user, not for setCurrentIndex, so it is sent
        // by hand.
        emit dialog.Protocol()->activated(index);
    }
    static void ClickLine(CLIP_SERVER_DIALOG& dialog, int row)
    {
        QListWidget* list = dialog.Servers();
        // An item view takes its mouse events on the viewport, and visualItemRect is given in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    static void Insert(CLIP_SERVER_DIALOG& dialog, const QString& id, const QString& name, const QString& protocol)
    {
        TypeId(dialog, id);
        dialog.Name()->selectAll();
        QTest::keyClicks(dialog.Name(), name);
        ChooseProtocol(dialog, protocol);
        // With a new id and a protocol chosen, Insert is the one button on. A failed check here
        // returns from this helper before the click, not from the test that called it.
        ASSERT_EQ(Buttons(dialog), "insert") << qPrintable(id);
        Click(dialog, CLIP_SERVER_DIALOG::id_insert);
    }

    // Answers questions from box_answers and records them in asked. It is installed by address, so
    // TearDown puts the earlier presenter back before the fixture goes.
    SCRIPTED_PRESENTER presenter;

private:
    PRESENTER* m_presenter_before = nullptr;
    CLIP_SERVER_MAKER m_maker_before;
};

TEST_F(ClipServerDialogTest, AnEmptyListWritesOnlyItsEnd)
{
    // No server has the id 0, so no line is selected at the start.
    CLIP_SERVER_DIALOG dialog(0);
    dialog.show();
    EXPECT_EQ(dialog.Servers()->count(), 0);
    EXPECT_EQ(dialog.Servers()->currentRow(), -1);
    EXPECT_EQ(Buttons(dialog), "");
    // The four installed protocols are offered even while the list of servers is empty.
    EXPECT_EQ(dialog.Protocol()->count(), 4);
    Click(dialog, CLIP_SERVER_DIALOG::id_ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(stored_values(), QStringList{"ServerId0=-1"});
}

TEST_F(ClipServerDialogTest, LinesStandInTextOrderAndAreWrittenAsInserted)
{
    CLIP_SERVER_DIALOG dialog(0);
    dialog.show();
    Insert(dialog, "1", "One", "Alpha");
    Insert(dialog, "2", "Two", "Beta");
    Insert(dialog, "10", "Ten", "Plain");
    // Lines are compared as text, so "10" stands before "2". The server inserted last is therefore
    // in row 1, not in row 2.
    const QStringList expected = {CLIP_SERVER_DIALOG::LineText(1, "One", "Alpha").trimmed(),
                                  CLIP_SERVER_DIALOG::LineText(10, "Ten", "Plain").trimmed(),
                                  CLIP_SERVER_DIALOG::LineText(2, "Two", "Beta").trimmed()};
    EXPECT_EQ(Lines(dialog), expected);
    // The inserted server is the selected one, its fields shown.
    EXPECT_EQ(dialog.Servers()->currentRow(), 1);
    EXPECT_EQ(dialog.ServerId()->text(), "10");
    EXPECT_EQ(dialog.Protocol()->currentText(), "Plain");
    EXPECT_EQ(Buttons(dialog), "delete") << "the plain protocol offers no properties";

    Click(dialog, CLIP_SERVER_DIALOG::id_ok);
    // The settings number the servers as they were inserted: Ten is the third and gets the index
    // 2, although its line is the second. The end mark follows at index 3.
    EXPECT_EQ(stored_values(), QStringList({"Name0=One", "Name1=Two", "Name2=Ten", "Protocol0=" + alpha,
                                            "Protocol1=" + beta, "Protocol2=" + plain, "ServerId0=1", "ServerId1=2",
                                            "ServerId2=10", "ServerId3=-1"}));
    // The list the clip commands use is read afresh.
    std::vector<int32_t> ids;
    // Null is passed for the two results that are not wanted here.
    clip_server_config(&ids, nullptr, nullptr);
    EXPECT_EQ(ids, std::vector<int32_t>({1, 2, 10}));
}

TEST_F(ClipServerDialogTest, TheTypedIdAndTheProtocolDecideTheButtons)
{
    // 65537 is 65536 + 1, so its low 16 bits are the id of the first server. A comparison cut to
    // 16 bits would select One instead of Far.
    write_servers({{1, "One", alpha}, {65537, "Far", beta}, {2, "Two", plain}});
    CLIP_SERVER_DIALOG dialog(65537);
    dialog.show();
    // The line of the initial id is selected: ids past 65535 are not cut to 16 bits.
    ASSERT_EQ(dialog.Servers()->count(), 3);
    EXPECT_EQ(dialog.ServerId()->text(), "65537");
    EXPECT_EQ(dialog.Name()->text(), "Far");
    EXPECT_EQ(Buttons(dialog), "delete properties");

    struct CASE {
        const char* typed;
        const char* protocol;   // chosen after typing; null: left as it is
        const char* buttons;
    };
    // The rows build on each other: the dialog is not reset between them, so a row without a
    // protocol starts from the choice and the buttons left by the row before. The two unusable
    // texts at the end keep the "insert" of 131073 for this reason.
    const CASE cases[] = {
        {"1", nullptr, ""},                            // another server's id
        {"65537", nullptr, "delete properties"},       // the selected server's own
        {"3", "Alpha", "insert"},                      // a new id with a protocol
        {"3", "", ""},                                 // ... and without one
        {"131073", "Beta", "insert"},                  // 65537 + 65536: apart from 65537
        {"x1", nullptr, "insert"},                     // not a number: nothing changes
        {"4294967295", nullptr, "insert"},             // too large for the list: nor this
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeId(dialog, QString::fromLatin1(c.typed));
        if (c.protocol)
            ChooseProtocol(dialog, QString::fromLatin1(c.protocol));
        EXPECT_EQ(Buttons(dialog), c.buttons);
    }
    // Insert with a number that does not fit inserts nothing.
    dialog.Button(CLIP_SERVER_DIALOG::id_insert)->click();
    // Insert was still enabled, with a number beyond the 32-bit signed range in the field. The
    // click has to leave the three servers alone.
    EXPECT_EQ(dialog.Servers()->count(), 3);

    // Choosing a line shows its server.
    ClickLine(dialog, 0);
    // Row 0 is server 1, as the text order here is 1, 2, 65537. Choosing a line replaces the
    // unusable text and brings the buttons back to those of a stored server.
    EXPECT_EQ(dialog.ServerId()->text(), "1");
    EXPECT_EQ(dialog.Protocol()->currentText(), "Alpha");
    EXPECT_EQ(Buttons(dialog), "delete properties");
}

TEST_F(ClipServerDialogTest, DeletingSelectsANeighbourAndTheLastClearsTheFields)
{
    write_servers({{5, "Five", alpha}, {6, "Six", beta}, {7, "Seven", alpha}});
    CLIP_SERVER_DIALOG dialog(5);
    dialog.show();
    ASSERT_EQ(dialog.Servers()->currentRow(), 0);
    // The first line goes and server 6 moves up into row 0, which stays selected.
    Click(dialog, CLIP_SERVER_DIALOG::id_delete);
    EXPECT_EQ(dialog.Servers()->currentRow(), 0);
    EXPECT_EQ(dialog.ServerId()->text(), "6") << "the new first line";

    // Server 7 is now the last line. With nothing after it, the selection falls back to the line
    // before.
    ClickLine(dialog, 1);
    Click(dialog, CLIP_SERVER_DIALOG::id_delete);
    EXPECT_EQ(dialog.Servers()->currentRow(), 0);
    EXPECT_EQ(dialog.ServerId()->text(), "6") << "the line before";

    Click(dialog, CLIP_SERVER_DIALOG::id_delete);
    EXPECT_EQ(dialog.Servers()->count(), 0);
    EXPECT_EQ(dialog.ServerId()->text(), "");
    EXPECT_EQ(dialog.Name()->text(), "");
    EXPECT_EQ(dialog.Protocol()->currentIndex(), -1);
    EXPECT_EQ(Buttons(dialog), "");
    EXPECT_TRUE(dialog.Ids().empty());

    // Values past the new end stay; the list ends at once.
    Click(dialog, CLIP_SERVER_DIALOG::id_ok);
    // OK writes the end mark at index 0 and does not clear what follows, so Input1 is still there.
    // Reading stops at the mark, and the list comes out empty.
    EXPECT_TRUE(stored_values().contains("ServerId0=-1"));
    EXPECT_TRUE(stored_values().contains("Input1=7"));
    std::vector<int32_t> ids;
    clip_server_config(&ids, nullptr, nullptr);
    EXPECT_TRUE(ids.empty());
}

TEST_F(ClipServerDialogTest, CancelLeavesTheSettingsAsTheyWere)
{
    write_servers({{1, "One", alpha}, {2, "Two", beta}});
    const QStringList before = stored_values();
    CLIP_SERVER_DIALOG dialog(0);
    dialog.show();
    Insert(dialog, "3", "Three", "Beta");
    ClickLine(dialog, 0);
    Click(dialog, CLIP_SERVER_DIALOG::id_delete);
    // The dialog's own list has changed, with 1 deleted and 3 inserted. That is what makes the
    // unchanged settings below a real check of Cancel.
    EXPECT_EQ(dialog.Ids(), std::vector<int32_t>({2, 3}));
    Click(dialog, CLIP_SERVER_DIALOG::id_cancel);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(stored_values(), before);
}

TEST_F(ClipServerDialogTest, WithNoProtocolInstalledTheListIsKeptAsItIs)
{
    // Replaces the fake maker for the rest of this test. TearDown still restores the maker that
    // stood before SetUp, as m_maker_before is not touched here.
    set_clip_server_maker({});
    write_servers({{1, "One", alpha}, {2, "Two", beta}});
    const QStringList before = stored_values();
    CLIP_SERVER_DIALOG dialog(2);
    dialog.show();
    EXPECT_EQ(dialog.Protocol()->count(), 0);
    // Without a component there is no protocol name to show, so a line has just the id and the
    // server's name.
    EXPECT_EQ(Lines(dialog), QStringList({"1    One", "2    Two"}));
    EXPECT_EQ(dialog.ServerId()->text(), "2");
    EXPECT_EQ(Buttons(dialog), "delete properties") << "offering properties follows the class id alone";
    // Properties of a protocol nobody can make does nothing.
    Click(dialog, CLIP_SERVER_DIALOG::id_properties);
    EXPECT_TRUE(g_properties.empty());
    TypeId(dialog, "9");
    EXPECT_EQ(Buttons(dialog), "") << "no protocol to choose";
    Click(dialog, CLIP_SERVER_DIALOG::id_ok);
    // OK writes the list back with its protocol ids unchanged, even though no component answers to
    // them. Otherwise opening the dialog on a machine without the components would lose the
    // servers.
    EXPECT_EQ(stored_values(), before);
}

TEST_F(ClipServerDialogTest, PropertiesAreHandedTheIdOrTheVideoStandard)
{
    // Both protocols offer properties but differ in the value they are handed: Alpha gets the
    // server's id 4, the other one the video standard.
    write_servers({{4, "Four", alpha}, {8, "Eight", by_standard}});
    CLIP_SERVER_DIALOG dialog(4);
    dialog.show();
    Click(dialog, CLIP_SERVER_DIALOG::id_properties);
    ClickLine(dialog, 1);
    ASSERT_EQ(dialog.ServerId()->text(), "8");
    Click(dialog, CLIP_SERVER_DIALOG::id_properties);
    ASSERT_EQ(g_properties.size(), 2u);
    EXPECT_EQ(g_properties[0], std::make_pair(alpha, int32_t(4)));
    EXPECT_EQ(g_properties[1].first, by_standard);
    // The standard in force is not fixed by this test, so it checks only that the id 8 was not
    // handed over.
    EXPECT_NE(g_properties[1].second, 8);
}

TEST_F(ClipServerDialogTest, ConfiguringAsksFirstAndNoChangesNothing)
{
    // A server in use, made through the fake protocol.
    write_servers({{5, "Five", alpha}});
    invalidate_clip_server_list();
    ASSERT_NE(app_clip_servers().GetClipServerByNumber(5, false, true), nullptr);
    ASSERT_EQ(app_clip_servers().Count(), 1);

    // No leaves the server that is in use as it was: it is still counted and still the current
    // one.
    presenter.box_answers = {MB_ANSWER_NO};
    EXPECT_FALSE(configure_clip_servers(nullptr));
    ASSERT_EQ(presenter.asked.size(), 1);
    EXPECT_TRUE(presenter.asked[0].startsWith("box: WARNING! Make sure there are no clips being played"));
    EXPECT_EQ(presenter.last_buttons, int(MB_BUTTONS_YESNO));
    EXPECT_EQ(app_clip_servers().Count(), 1);
    EXPECT_EQ(app_clip_servers().CurrentNumber(), 5);

    // Yes: the current server goes, then the dialog (closed here by Cancel).
    presenter.box_answers = {MB_ANSWER_YES};
    QString shown;
    // configure_clip_servers does not return while its dialog is open, so the closing is arranged
    // beforehand. The timer fires inside the dialog's own event loop, where the dialog is the
    // active modal widget. Were another window found, the title would stay empty and the check
    // below would fail.
    QTimer::singleShot(0, [&] {
        if (auto* dialog = qobject_cast<CLIP_SERVER_DIALOG*>(QApplication::activeModalWidget())) {
            shown = dialog->windowTitle();
            dialog->reject();
        }
    });
    // The answer is true although the dialog was cancelled: it tells that the operator agreed to
    // go on, not that the settings changed.
    EXPECT_TRUE(configure_clip_servers(nullptr));
    EXPECT_EQ(shown, "Clip Server");
    EXPECT_EQ(app_clip_servers().Count(), 0);

    // Nobody to ask: nothing happens.
    HEADLESS_PRESENTER headless;
    // Declared after the presenter it points to, so it is destroyed first.
    PRESENTER_SCOPE scope(&headless);
    EXPECT_FALSE(configure_clip_servers(nullptr));
}

TEST_F(ClipServerDialogTest, ScreenshotForPeople)
{
    // The three ids give the picture the text order 1, 10, 2, and the initial id 2 selects the
    // last line.
    write_servers({{1, "Studio A playout", alpha}, {2, "Studio B", beta}, {10, "Archive", plain}});
    CLIP_SERVER_DIALOG dialog(2);
    dialog.show();
    // Waits until the window is really on the screen, for at most a minute, before its picture is
    // taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
    const QImage shot = dialog.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The folder is found from the program's own place and not from the working directory, so the
    // picture lands in the same spot however the test is started.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/clip_server_dialog.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    // The path still contains "/../"; cleanPath folds it so that the printed one can be opened
    // directly.
    std::printf("clip server screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
}
} // namespace
