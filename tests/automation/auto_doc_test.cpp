// The automation document: its stored-message files, and the link driven over a pipe by
// a raw client as an automation system would drive it (W and U, the reply codes, EMEM
// learn, PEGS recall, endless messages, a peer leaving, a flood).
#include "automation/auto_doc.h"
#include "automation/automation_input_thread.h"
#include "devices/comm_channel.h"
#include "support/comm_test_support.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "shell/load_warnings.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/program_folders.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <optional>

namespace
{
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The automation document with the test answering what the link asks of the rest of the
// program: what a test leaves unset answers as if that part of the program were not there.
class TEST_AUTO_DOC : public AUTO_DOC {
public:
    std::function<bool(const QString& text, QString* result, QString* error)> run_command;
    std::function<bool(int type, int rate)> perform_effect;
    std::function<QString(const QString& name, int kind)> locate_in_template;
    std::function<QString()> graphics_folder;
    std::function<int()> emem_learn;
    std::function<bool(const QString& name)> play_macro;

protected:
    bool RunCommand(const QString& text, QString* result, QString* error) override
    {
        if (run_command)
            return run_command(text, result, error);
        *error = QStringLiteral("Commands cannot run here");
        return false;
    }
    bool PerformEffect(int type, int rate) override { return perform_effect && perform_effect(type, rate); }
    QString LocateInTemplate(const QString& name, int kind) const override
    {
        return locate_in_template ? locate_in_template(name, kind) : QString();
    }
    QString GraphicsFolder() const override { return graphics_folder ? graphics_folder() : QString(); }
    int LearnEmemItem() override { return emem_learn ? emem_learn() : 0; }
    bool PlayMacro(const QString& name) override { return play_macro && play_macro(name); }
};

class AutoDocFiles : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString Path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
};

class AutoDocLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        language.emplace(false);
        // The link's messages are stored in the operator's graphics folder, a folder the
        // peer may write.
        language->Preferences()->SetSearchPath(PREFERENCE::kind_graphic, folder.path());
        MakeDocument();
    }
    // A new document of machine 1, storing the link's messages in the test's folder.
    void MakeDocument()
    {
        document = std::make_unique<TEST_AUTO_DOC>();
        document->graphics_folder = [this] { return folder.path(); };
        document->SetMachineId(1);
    }
    void TearDown() override
    {
        StopReading();
        if (client >= 0)
            ::close(client);
        document.reset();
        language.reset();
    }

    // Opens the link on a pipe of the test's own and connects a client to it, which reads
    // the replies unless told not to.
    void Open(int protocol, bool reading = true)
    {
        document->SetType(protocol);
        static std::atomic<int> serial{0};
        const QString pipe = QStringLiteral("auto_doc_test_%1_%2").arg(::getpid()).arg(++serial);
        document->Connect(pipe);
        ASSERT_TRUE(document->IsLinkOpen()) << document->LogText().toStdString();
        client = connect_socket(document->Channel().SocketPath());
        ASSERT_GE(client, 0);
        if (reading)
            StartReading();
        ASSERT_TRUE(WaitFor([this] { return document->LogText().contains(u"Connection established."); }));
    }

    // Runs the main thread's queued work until the condition holds (bounded only as a
    // guard against a hang, not as a measure of speed).
    static bool WaitFor(const std::function<bool()>& done)
    {
        const int64_t guard = tick_count_ms() + 60000;
        while (!done()) {
            if (tick_count_ms() > guard)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Reads count bytes of replies while the main thread handles the messages. The replies
    // are read on a thread of their own, as a peer in another process reads them: the
    // main thread that answers never waits on itself.
    QByteArray Replies(qsizetype count)
    {
        WaitFor([&] {
            std::lock_guard lock(received_lock);
            return received.size() >= count || peer_closed;
        });
        std::lock_guard lock(received_lock);
        const QByteArray got = received.left(count);
        received.remove(0, got.size());
        return got;
    }

    void StartReading()
    {
        reading = std::thread([this, fd = client] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                std::lock_guard lock(received_lock);
                if (n <= 0) {
                    peer_closed = true;
                    return;
                }
                received.append(buffer, n);
            }
        });
    }

    void StopReading()
    {
        if (client >= 0)
            ::shutdown(client, SHUT_RDWR);
        if (reading.joinable())
            reading.join();
        std::lock_guard lock(received_lock);
        received.clear();
        peer_closed = false;
    }

    QByteArray Exchange(const QByteArray& message, qsizetype reply_length)
    {
        write_all(client, message);
        return Replies(reply_length);
    }

    std::optional<ktest::LANGUAGE_SCOPE> language;
    QTemporaryDir folder;
    std::unique_ptr<TEST_AUTO_DOC> document;
    int client = -1;
    std::thread reading;
    std::mutex received_lock;
    QByteArray received;
    bool peer_closed = false;
};
} // namespace

TEST_F(AutoDocFiles, AtxIsUtf16WithMarkAndEightBitAtxIsWindows1252)
{
    AUTO_DOC document;
    const QString message = QStringLiteral("W\\0012\\NEWS\\J\u00F6e \u20AC\\\\\r\n");
    ASSERT_EQ(document.StoreMessage(Path("a.atx"), message, true), 1);
    const QByteArray bytes = read_file(Path("a.atx"));
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    EXPECT_EQ(bytes.size(), 2 + 2 * message.size());   // no terminator
    // What a UTF-16 reader takes from it: iconv, which reads the mark, and Qt's decoder.
    QProcess iconv;
    pin_tool_locale(iconv);
    iconv.start(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-16"), QStringLiteral("-t"),
                                          QStringLiteral("UTF-8"), Path("a.atx")});
    ASSERT_TRUE(iconv.waitForFinished(60000));
    EXPECT_EQ(iconv.exitCode(), 0) << iconv.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(iconv.readAllStandardOutput()), message);
    QStringDecoder utf16(QStringDecoder::Utf16);
    EXPECT_EQ(QString(utf16(bytes)), message);

    AUTO_DOC reader;
    ASSERT_EQ(reader.LoadFromFile(Path("a.atx"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), message);

    write_file(Path("b.atx"), QByteArray("W\\n\\t\\\x80\xE9\\\\\r\n"));
    ASSERT_EQ(reader.LoadFromFile(Path("b.atx"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), QStringLiteral("W\\n\\t\\\u20AC\u00E9\\\\\r\n"));

    // An empty file has no data, and the document keeps what it had.
    write_file(Path("c.atx"), QByteArray());
    EXPECT_EQ(reader.LoadFromFile(Path("c.atx"), nullptr, 0), 0);
    EXPECT_EQ(reader.GetLoadWarnings().ErrorText(), "Error in input file: AUTO_DOC has no data");
    EXPECT_EQ(reader.LoadedText(), QStringLiteral("W\\n\\t\\\u20AC\u00E9\\\\\r\n"));
}

// Two "replace" fields with the automation IDs 3 and 1, in that order in the graphic: the
// message names the file and the graphic's own file, gives the fields in the order of their
// IDs with one blank field for the missing 2, ends with a double backslash and CR LF, and
// is written as a stored message that reads back the same.
TEST_F(AutoDocFiles, ReplaceFieldsOfIds1And3SaveWithABlankFor2)
{
    ktest::LANGUAGE_SCOPE language(true);
    KGEN_DOC* graphic = get_kgen_doc();
    ASSERT_NE(graphic, nullptr);
    graphic->OnNewDocument();
    ASSERT_TRUE(ktest::run_text(QStringLiteral("type Smith")).error.isEmpty());
    FIELD* smith = graphic->GetField(1);
    ASSERT_NE(smith, nullptr);
    smith->SetStringUsage(usage_replace);
    smith->SetAutomationId(3);
    KPTR<FIELD> joe(ktest::object_of<FIELD>(QStringLiteral("field string_usage=replace automation_id=1")));
    ASSERT_TRUE(joe);
    joe->SetText(QStringLiteral("Joe"), false, true, false);
    ASSERT_TRUE(graphic->HasAutomationLayers());
    graphic->SetAltPathName(QStringLiteral("/graphics/NEWS.qvx"));

    const QString expected = QStringLiteral("W\\0012\\NEWS\\Joe\\ \\Smith\\\\\r\n");
    EXPECT_EQ(AUTO_DOC::MessageOfGraphic(graphic, Path("0012.aut")), expected);
    AUTO_DOC writer;
    ASSERT_EQ(writer.SaveGraphicAsMessage(graphic, Path("0012.aut")), 1);
    AUTO_DOC reader;
    ASSERT_EQ(reader.LoadFromFile(Path("0012.aut"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), expected);
}

TEST_F(AutoDocFiles, AutRoundTripsAndRefusesAnEmptyMessage)
{
    AUTO_DOC document;
    const QString message = QStringLiteral("W\\0012\\NEWS\\Joe\\Smith\\\\\r\n");
    ASSERT_EQ(document.StoreMessage(Path("m.aut"), message, true), 1);
    AUTO_DOC reader;
    ASSERT_EQ(reader.LoadFromFile(Path("m.aut"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), message);

    // An empty message is not written, and the file there stays.
    EXPECT_EQ(document.StoreMessage(Path("m.aut"), QString(), true), 0);
    ASSERT_EQ(reader.LoadFromFile(Path("m.aut"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), message);

    // A damaged file is refused without changing the document.
    QByteArray bytes = read_file(Path("m.aut"));
    bytes.chop(10);
    write_file(Path("cut.aut"), bytes);
    EXPECT_EQ(reader.LoadFromFile(Path("cut.aut"), nullptr, 0), 0);
    EXPECT_EQ(reader.LoadedText(), message);
}

TEST_F(AutoDocLink, StoresAMessageAndUpdatesOneOfItsFields)
{
    Open(automation_iii);
    EXPECT_EQ(Exchange("W\\0012\\NEWS\\Joe\\Smith\\\\\r\n", 3), "*\r\n");
    AUTO_DOC reader;
    ASSERT_EQ(reader.LoadFromFile(folder.filePath("0012.aut"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), "W\\0012\\NEWS\\Joe\\Smith\\\\\n");

    EXPECT_EQ(Exchange("U\\0012\\2\\Jim\\\\\r\n", 3), "*\r\n");
    ASSERT_EQ(reader.LoadFromFile(folder.filePath("0012.aut"), nullptr, 0), 1);
    EXPECT_EQ(reader.LoadedText(), "W\\0012\\NEWS\\Joe\\Jim\\\\\n");

    // A field the message does not have, and names that leave no file name.
    EXPECT_EQ(Exchange("U\\0012\\3\\Al\\\\\r\n", 6), "4194\r\n");
    EXPECT_TRUE(document->LogText().contains(u"Field  3 must first be sent with W command!"));
    EXPECT_EQ(Exchange("W\\..\\NEWS\\x\\\\\r\n", 6), "5000\r\n");
    EXPECT_EQ(Exchange("U\\.\\1\\x\\\\\r\n", 6), "5000\r\n");
    EXPECT_EQ(Exchange("U\\0099\\1\\x\\\\\r\n", 6), "5000\r\n");
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("...aut")));
}

TEST_F(AutoDocLink, BadMessagesGetTheirReplyCodes)
{
    Open(automation_iii);
    const struct {
        QByteArray message;
        QByteArray reply;
    } cases[] = {
        {"W\\0012\\NEWS\\Joe\\\\00\r\n", "400B\r\n"},
        {"W\\0012\\NEWS\\Joe\\ab\r\n", "4190\r\n"},
        {"Q\\x\\\\\r\n", "4192\r\n"},
        {"v\\x\\6\\1\\\\\r\n", "4193\r\n"},
        {"K\\\\\r\n", "4191\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exchange(c.message, c.reply.size()), c.reply) << c.message.constData();
    // A message for machine 3 is ignored: the next reply is the next message's.
    EXPECT_EQ(Exchange("v\\3\\6\\1\\\\\r\nQ\\\\\r\n", 6), "4192\r\n");
}

TEST_F(AutoDocLink, AnEndlessMessageIsDroppedAndTheLinkGoesOn)
{
    Open(automation_iii);
    write_all(client, QByteArray(200000, 'x'));
    EXPECT_EQ(Exchange("\r\nQ\\\\\r\n", 12), "4191\r\n4192\r\n");
    EXPECT_EQ(document->LogText().count(u"Input message longer than 65536 characters dropped."), 1);
}

// A message whose handling fails past its own checks fails alone: it is answered as a
// failed command and logged, and the link serves the next one. (The command runner stands
// in here: the real one lets nothing through, so a handler that throws must be made.)
TEST_F(AutoDocLink, AHandlerThatThrowsFailsItsMessageOnly)
{
    document->run_command = [](const QString& text, QString* result, QString*) -> bool {
        if (text == u"fail")
            throw std::runtime_error("String required");
        if (text == u"odd")
            throw 7;
        *result = text;
        return true;
    };
    Open(automation_iii);
    EXPECT_EQ(Exchange("K\\fail\\\\\r\nK\\odd\\\\\r\nK\\ok\\\\\r\n", 15), "5002\r\n5002\r\n*\r\n");
    const QString log = document->LogText();
    EXPECT_TRUE(log.contains(u"Error: The message failed: String required")) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Error: The message failed\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(u"Result: ok")) << log.toStdString();
    EXPECT_FALSE(document->IsDispatching());
}

// A stray control byte opens a form that only an STX would end; a line end before the STX
// ends it there, in error and logged with its count, and every line after it is answered.
TEST_F(AutoDocLink, AStrayControlByteEndsAtTheLineEnd)
{
    const struct {
        const char* name;
        bool wide;
        QString input;
        QByteArray replies;
        int count;   // characters of the broken form, its line end included
    } cases[] = {
        {"0x01 and a line, CR LF", false, QStringLiteral("\x01" "abc\r\nQ\\\\\r\n"), "4191\r\n4192\r\n", 5},
        {"0x03 alone before LF", false, QStringLiteral("\x03\nQ\\\\\r\n"), "4191\r\n4192\r\n", 2},
        {"two-byte link", true, QStringLiteral("\x01" "x\nQ\\\\\r\n"), "4191\r\n4192\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SETTINGS* settings = GetSettings();
        ASSERT_NE(settings, nullptr);
        const int was = settings->automation_unicode;
        settings->automation_unicode = c.wide ? 1 : 0;
        Open(automation_iii);
        settings->automation_unicode = was;
        // A flood behind it is not swallowed either.
        QString input = c.input;
        QByteArray replies = c.replies;
        for (int i = 0; i < 100; ++i) {
            input += QStringLiteral("Q\\\\\r\n");
            replies += "4192\r\n";
        }
        const QByteArray sent = c.wide ? QByteArray(reinterpret_cast<const char*>(input.utf16()), input.size() * 2)
                                       : input.toLatin1();
        EXPECT_EQ(Exchange(sent, replies.size()), replies);
        EXPECT_EQ(document->LogText().count(
                      QStringLiteral("Error: A control message of %1 characters ended at a line end before its STX")
                          .arg(c.count)),
                  1)
            << document->LogText().toStdString();
        StopReading();
        ::close(client);
        client = -1;
        document->CloseLink();
        MakeDocument();
    }
}

TEST_F(AutoDocLink, AFloodIsAnsweredWhole)
{
    int commands = 0;
    document->run_command = [&commands](const QString&, QString*, QString*) {
        ++commands;
        return true;
    };
    Open(automation_iii);
    // Far more than the ring holds, sent while the main thread is not yet handling them.
    constexpr int count = 3000;
    QByteArray flood;
    for (int i = 0; i < count; ++i)
        flood += "K\\beep\\\\\r\n";
    std::thread sender([this, flood] { write_all(client, flood); });
    const QByteArray replies = Replies(3 * count);
    sender.join();
    EXPECT_EQ(replies.count("*\r\n"), count) << document->Channel().GetOutputErrorText().toStdString();
    EXPECT_EQ(commands, count);
}

// Messages answered on the input thread (refusals) and on the main thread (commands) come
// in one write, framed together (commands queued behind one another on the main thread):
// the replies and the log keep the order of the messages.
TEST_F(AutoDocLink, RepliesOfBothThreadsKeepTheOrderOfTheMessages)
{
    int commands = 0;
    document->run_command = [&commands](const QString&, QString*, QString*) {
        ++commands;
        return true;
    };
    Open(automation_iii);
    QByteArray flood, expected;
    int sent_commands = 0;
    for (int i = 0; i < 400; ++i) {
        for (const char kind : QByteArray("KKQKKKW")) {
            if (kind == 'K') {
                flood += "K\\beep\\\\\r\n";
                expected += "*\r\n";
                ++sent_commands;
            } else if (kind == 'Q') {
                flood += "Q\\x\\\\\r\n";
                expected += "4192\r\n";
            } else {
                flood += "W\\0012\\NEWS\\Joe\\\\00\r\n";
                expected += "400B\r\n";
            }
        }
    }
    std::thread sender([this, flood] { write_all(client, flood); });
    const QByteArray replies = Replies(expected.size());
    sender.join();
    EXPECT_EQ(replies, expected);
    EXPECT_EQ(commands, sent_commands);
    // The log tells each message, and each reply once it has left: the replies in the order
    // of the messages, each after its message, whichever thread handled it. Read back from
    // the end (the log's beginning is cut), each message meets its own reply first; until
    // the last replies are logged, the last messages meet none.
    qsizetype matched = 0;
    const auto replies_follow_their_messages = [this, &matched] {
        const QStringList lines = document->LogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        std::deque<QString> later_replies;
        matched = 0;
        for (qsizetype at = lines.size() - 1; at >= 0; --at) {
            if (lines[at].startsWith(u"Sent: ")) {
                later_replies.push_back(lines[at]);
            } else if (lines[at].startsWith(u"Got: ")) {
                const char16_t kind = lines[at][5].unicode();
                const QString reply = kind == u'K'   ? QStringLiteral("Sent: *")
                                      : kind == u'Q' ? QStringLiteral("Sent: 4192")
                                                     : QStringLiteral("Sent: 400B");
                if (later_replies.empty() || later_replies.front() != reply)
                    return false;
                later_replies.pop_front();
                ++matched;
            }
        }
        return true;
    };
    EXPECT_TRUE(WaitFor([&] { return replies_follow_their_messages() && matched >= 100; }))
        << matched << " matched in\n" << document->LogText().right(3000).toStdString();
}

TEST_F(AutoDocLink, AFloodWhileAnEffectHoldsInputWaitsAndIsAnsweredWhole)
{
    std::vector<int> effects;
    document->perform_effect = [&effects](int type, int rate) {
        effects.push_back(type * 1000 + rate);
        return true;
    };
    int commands = 0;
    document->run_command = [&commands](const QString&, QString*, QString*) {
        ++commands;
        return true;
    };
    Open(automation_iii);
    EXPECT_EQ(Exchange("V\\0\\1\\H\\A\\5\\x\\1\\\\\r\n", 3 + 8), "*\r\n*V\\0\\\\\r\n");
    const QString graphic = folder.filePath("news.vgr");
    write_file(graphic, "graphic");
    EXPECT_EQ(Exchange("V\\5\\3\\1\\" + graphic.toLocal8Bit() + "\\\\\r\n", 3), "*\r\n");
    ASSERT_EQ(effects, std::vector<int>{12005});   // a push-wipe to the left at rate 5
    ASSERT_TRUE(document->IsInputHeld());
    // A flood larger than the ring arrives while input is held: the reader holds the peer.
    constexpr int count = 3000;
    QByteArray flood;
    for (int i = 0; i < count; ++i)
        flood += "K\\beep\\\\\r\n";
    std::thread sender([this, flood] { write_all(client, flood); });
    // A V message would be refused with 5003 while held; the playback's end releases input.
    document->OnSequenceEnd();
    const QByteArray replies = Replies(9 + 3 * count);
    sender.join();
    EXPECT_TRUE(replies.startsWith("*V\\00\\\\\r\n")) << replies.left(40).constData();
    EXPECT_EQ(replies.count("*\r\n"), count);
    EXPECT_EQ(commands, count);
    EXPECT_FALSE(document->IsInputHeld());
}

// A graphic named without its extension is found in the graphics folder under the graphic
// extension or the native one (.kvo), and the prepared effect plays.
TEST_F(AutoDocLink, AnEffectsGraphicIsFoundByItsNameAlone)
{
    std::vector<int> effects;
    document->perform_effect = [&effects](int type, int) {
        effects.push_back(type);
        return true;
    };
    document->locate_in_template = [this](const QString& name, int) {
        const QString path = folder.filePath(name);
        return QFileInfo(path).isFile() ? path : QString();
    };
    write_file(folder.filePath("native.kvo"), "graphic");
    Open(automation_iii);
    EXPECT_EQ(Exchange("V\\0\\1\\P\\B\\5\\x\\1\\\\\r\n", 3 + 8), "*\r\n*V\\0\\\\\r\n");
    EXPECT_EQ(Exchange("V\\5\\3\\1\\native\\\\\r\n", 3), "*\r\n");
    EXPECT_EQ(effects, std::vector<int>{2});   // a push up
    document->OnSequenceEnd();
    EXPECT_EQ(Replies(9), "*V\\00\\\\\r\n");
    // No such graphic under any extension: 5000.
    EXPECT_EQ(Exchange("V\\5\\3\\1\\missing\\\\\r\n", 3 + 16), "*\r\nV\\5\\00005000\\\\\r\n");
}

// An effect's graphic is looked up by its whole name, however deep its folder: the first 260
// characters of a longer name are another file, which must neither stand in for a missing
// graphic nor hide the one that is there.
TEST_F(AutoDocLink, AnEffectsGraphicIsLookedUpByItsWholeName)
{
    std::vector<int> effects;
    document->perform_effect = [&effects](int type, int) {
        effects.push_back(type);
        return true;
    };
    // <folder>/<d x 100>/<n ...>.qvx, 300 characters, below a short base so that the cut
    // falls inside the file's own name whatever TMPDIR is.
    const std::unique_ptr<QTemporaryDir> base = make_short_folder();
    ASSERT_TRUE(base->isValid());
    const QString deep = base->path() + QStringLiteral("/") + QString(100, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString whole = deep + QLatin1Char('/') + QString(300 - deep.size() - 5, u'n') + QStringLiteral(".qvx");
    ASSERT_EQ(whole.size(), 300);
    const QString cut = whole.left(260);
    Open(automation_iii);
    EXPECT_EQ(Exchange("V\\0\\1\\P\\B\\5\\x\\1\\\\\r\n", 3 + 8), "*\r\n*V\\0\\\\\r\n");
    const QByteArray play = "V\\5\\3\\1\\" + QFile::encodeName(whole) + "\\\\\r\n";

    // Only the cut name's file is there: the graphic is missing.
    write_file(cut, "another graphic");
    EXPECT_EQ(Exchange(play, 3 + 16), "*\r\nV\\5\\00005000\\\\\r\n");
    EXPECT_TRUE(effects.empty());

    // Only the whole name's file is there: the effect plays.
    ASSERT_TRUE(QFile::remove(cut));
    write_file(whole, "graphic");
    EXPECT_EQ(Exchange(play, 3), "*\r\n");
    EXPECT_EQ(effects, std::vector<int>{2});   // a push up
    document->OnSequenceEnd();
    EXPECT_EQ(Replies(9), "*V\\00\\\\\r\n");
}

TEST_F(AutoDocLink, APeerLeavingMidMessageIsReportedOnceAndTheNextIsServed)
{
    Open(automation_iii);
    write_all(client, "W\\0012\\NE");
    StopReading();
    ::close(client);
    client = -1;
    ASSERT_TRUE(WaitFor([this] { return document->LogText().contains(u"Connection terminated."); }));
    client = connect_socket(document->Channel().SocketPath());
    ASSERT_GE(client, 0);
    StartReading();
    ASSERT_TRUE(WaitFor([this] { return document->LogText().count(u"Connection established.") == 2; }));
    EXPECT_EQ(Exchange("Q\\\\\r\n", 6), "4192\r\n");
    EXPECT_EQ(document->LogText().count(u"Connection terminated."), 1);
}

// A peer that sends many messages in one write and leaves at once: every message it sent is
// handled, in order, before the break is told, and the break is told once.
TEST_F(AutoDocLink, APeerLeavingAfterAFloodHasEveryMessageHandledFirst)
{
    std::vector<QString> commands;
    document->run_command = [&commands](const QString& text, QString*, QString*) {
        commands.push_back(text);
        return true;
    };
    Open(automation_iii);
    constexpr int count = 2500;
    QByteArray flood;
    for (int i = 0; i < count; ++i)
        flood += "K\\beep " + QByteArray::number(i) + "\\\\\r\n";
    std::thread sender([this, flood] { write_all(client, flood); });
    sender.join();
    StopReading();
    ::close(client);
    client = -1;
    ASSERT_TRUE(WaitFor([this] { return document->LogText().contains(u"Connection terminated."); }));
    ASSERT_EQ(commands.size(), size_t(count));
    for (int i = 0; i < count; i += 499)
        EXPECT_EQ(commands[size_t(i)], QStringLiteral("beep %1").arg(i));
    const QString log = document->LogText();
    EXPECT_EQ(log.count(u"Connection terminated."), 1);
}

// A client that sends its messages and then shuts down its sending side (as shell tools do)
// has not hung up: what it sent runs, its answers reach it, and only then does its end of
// the pipe close. The pipe listens for the next: five such clients in turn are each answered.
TEST_F(AutoDocLink, AClientThatFinishedSendingGetsItsAnswersBeforeTheClose)
{
    std::vector<QString> commands;
    document->run_command = [&commands](const QString& text, QString*, QString*) {
        commands.push_back(text);
        return true;
    };
    Open(automation_iii);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            client = connect_socket(document->Channel().SocketPath());
            ASSERT_GE(client, 0);
            StartReading();
        }
        write_all(client, "K\\beep " + QByteArray::number(round) + "\\\\\r\nQ\\\\\r\n");
        ASSERT_EQ(::shutdown(client, SHUT_WR), 0);
        // Read to the end of the stream, which comes once the program has let the client go.
        ASSERT_TRUE(WaitFor([this] {
            std::lock_guard lock(received_lock);
            return peer_closed;
        }));
        {
            std::lock_guard lock(received_lock);
            EXPECT_EQ(received, "*\r\n4192\r\n");
        }
        ASSERT_EQ(commands.size(), size_t(round + 1));
        EXPECT_EQ(commands.back(), QStringLiteral("beep %1").arg(round));
        StopReading();
        ::close(client);
        client = -1;
    }
    EXPECT_TRUE(WaitFor([this] { return document->LogText().count(u"Connection terminated.") == 5; }));
    EXPECT_FALSE(document->LogText().contains(u"Did not send")) << document->LogText().toStdString();
}

// Input in two-byte characters ("CMD in Unicode") is framed a character at a time: its
// messages are handled in order, and a character beyond one byte reaches the handler.
TEST_F(AutoDocLink, TwoByteInputIsHandledInOrder)
{
    std::vector<QString> commands;
    document->run_command = [&commands](const QString& text, QString*, QString*) {
        commands.push_back(text);
        return true;
    };
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const int was = settings->automation_unicode;
    settings->automation_unicode = 1;
    Open(automation_iii);
    settings->automation_unicode = was;
    ASSERT_TRUE(document->IsWideInput());
    QString text;
    QByteArray expected;
    for (int i = 0; i < 50; ++i) {
        text += QStringLiteral("K\\beep \u20AC%1\\\\\r\n").arg(i);
        expected += "*\r\n";
    }
    text += QStringLiteral("Q\\\\\r\n");
    expected += "4192\r\n";
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(Exchange(wide, expected.size()), expected);
    ASSERT_EQ(commands.size(), 50u);
    EXPECT_EQ(commands.front(), QStringLiteral("beep \u20AC0"));
    EXPECT_EQ(commands.back(), QStringLiteral("beep \u20AC49"));
}

TEST_F(AutoDocLink, EmemLearnIsAnsweredWithItsRegister)
{
    document->emem_learn = [] { return 5; };
    Open(automation_emem);
    EXPECT_EQ(Exchange("\xE4", 4), QByteArray("\xC4\x5E\x01\x05"));
    // Machine 2's learn is not ours.
    EXPECT_EQ(Exchange("\xE8\xE4", 4), QByteArray("\xC4\x5E\x01\x05"));
}

TEST_F(AutoDocLink, PegsRecallRunsTheMacroOfItsNumber)
{
    QStringList played;
    document->play_macro = [&played](const QString& name) {
        played << name;
        return true;
    };
    Open(automation_pegs);
    write_all(client, "\xB3\xC7\xCB\xCB\xC5\xA0");
    ASSERT_TRUE(WaitFor([&played] { return !played.isEmpty(); }));
    EXPECT_EQ(played, QStringList{"1005"});
}

TEST_F(AutoDocLink, ConnectingTwiceAndClosingAreLogged)
{
    Open(automation_iii);
    const QString port = document->Channel().PortName();
    document->Connect(port);
    EXPECT_TRUE(document->LogText().contains(QStringLiteral("Already connected through ") + port));
    document->CloseLink();
    EXPECT_TRUE(document->LogText().endsWith(QStringLiteral("Automation closed.\r\n")));
    EXPECT_EQ(document->InputThread(), nullptr);
}

// A client that sends without reading its answers until a reply waits past the write limit
// is dropped, once: what it sent and was not answered yet is not run (it would never see the
// answers, and a system that sends again on silence would have it run twice). The pipe
// listens again, and the next client is answered, each of its commands run once.
TEST_F(AutoDocLink, AClientNotReadingItsAnswersIsDroppedAndTheNextIsAnswered)
{
    std::atomic<int> commands{0};
    document->run_command = [&commands](const QString&, QString*, QString*) {
        ++commands;
        return true;
    };
    document->write_timeout_ms = 200;
    Open(automation_iii, false);   // the client reads nothing
    constexpr int flood = 3000;
    // Sent until the link lets the client go (its sends fail then).
    std::thread sender([this] {
        const QByteArray bytes = QByteArray("K\\beep\\\\\r\n").repeated(flood);
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t sent = ::send(client, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            at += sent;
        }
    });
    const bool terminated = WaitFor([this] { return document->LogText().contains(u"Connection terminated."); });
    ::shutdown(client, SHUT_RDWR);
    sender.join();
    ::close(client);
    client = -1;
    ASSERT_TRUE(terminated) << document->LogText().right(2000).toStdString();
    const int run_for_the_dropped = commands.load();
    EXPECT_LT(run_for_the_dropped, flood);
    EXPECT_EQ(document->LogText().count(u"Error: client not reading its answers: dropped"), 1);
    EXPECT_EQ(document->LogText().count(u"Output error: Timed out. Client not reading?"), 1);

    client = connect_socket(document->Channel().SocketPath());
    ASSERT_GE(client, 0);
    StartReading();
    ASSERT_TRUE(WaitFor([this] { return document->LogText().count(u"Connection established.") == 2; }));
    EXPECT_EQ(Exchange("K\\beep\\\\\r\nK\\beep\\\\\r\nQ\\\\\r\nK\\beep\\\\\r\n", 15), "*\r\n*\r\n4192\r\n*\r\n");
    EXPECT_EQ(commands.load(), run_for_the_dropped + 3);
    EXPECT_EQ(document->LogText().count(u"client not reading its answers"), 1);
}

// A serial peer cannot be let go: while it reads nothing, its answers wait for the port (the
// link is write-blocked, says so once, and takes no further input meanwhile, which holds the
// peer), and once the peer reads again every answer comes, in order, none lost and none sent
// twice.
TEST_F(AutoDocLink, ASerialPeerThatReadsAgainGetsEveryAnswer)
{
    PTY_PAIR pty;
    ASSERT_TRUE(pty.IsValid());
    pty.MapTo(QStringLiteral("COM7"));
    document->write_timeout_ms = 200;
    document->SetType(automation_iii);
    document->Connect(QStringLiteral("COM7"));
    ASSERT_TRUE(document->IsLinkConnected()) << document->LogText().toStdString();
    // Bad messages, each answered on the input thread, sent while the peer reads nothing and
    // the port takes them, until the link finds its answers stalled.
    ASSERT_EQ(::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK), 0);
    const QByteArray message = "Q\\\\\r\n";
    QByteArray unsent;
    int64_t sent = 0;
    const bool blocked = WaitFor([&] {
        if (unsent.isEmpty())
            unsent = message.repeated(100);
        const ssize_t written = ::write(pty.master, unsent.constData(), size_t(unsent.size()));
        if (written > 0) {
            sent += written;
            unsent.remove(0, written);
        }
        return document->Channel().IsWriteBlocked();
    });
    ASSERT_TRUE(blocked) << document->LogText().right(2000).toStdString();
    EXPECT_EQ(document->Channel().OutputErrorText(), "Timed out. Client not reading?");
    const QString stalled = QStringLiteral("Output error: Timed out. Client not reading?");
    EXPECT_TRUE(WaitFor([&] { return document->LogText().count(stalled) == 1; }))
        << document->LogText().right(2000).toStdString();
    EXPECT_TRUE(document->IsLinkConnected());

    // The peer reads again, ends the message it was in the middle of, and sends one whose
    // answer is its own.
    std::atomic<bool> reading{true};
    std::mutex got_lock;
    QByteArray got;
    std::thread reader([&] {
        while (reading.load()) {
            const QByteArray some = read_some(pty.master, 65536, 20);
            std::lock_guard lock(got_lock);
            got += some;
        }
    });
    write_all(pty.master, message.right((message.size() - sent % message.size()) % message.size()));
    const int64_t messages = (sent + message.size() - 1) / message.size();
    write_all(pty.master, "W\\0012\\NEWS\\Joe\\\\00\r\n");
    const QByteArray expected = QByteArray("4192\r\n").repeated(messages) + "400B\r\n";
    const bool answered = WaitFor([&] {
        std::lock_guard lock(got_lock);
        return got.size() >= expected.size();
    });
    reading.store(false);
    reader.join();
    EXPECT_TRUE(answered) << document->LogText().right(2000).toStdString();
    EXPECT_TRUE(got == expected) << got.size() << " bytes for " << expected.size();
    EXPECT_TRUE(WaitFor([this] { return document->LogText().endsWith(u"Sent: 400B\r\n"); }));
    EXPECT_FALSE(document->Channel().IsWriteBlocked());
    const QString log = document->LogText();
    // (The log keeps its last 12,000 characters or more: the stall is behind them by now.)
    EXPECT_LE(log.count(stalled), 1) << log.right(2000).toStdString();
    EXPECT_FALSE(log.contains(u"Did not send") || log.contains(u"dropped")) << log.right(2000).toStdString();
    document->CloseLink();
}
