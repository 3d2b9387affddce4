// Importing an edit decision list into the open sequence: one list written with carriage
// returns, line feeds and both gives the same events (cuts at record in and out, clears,
// a dissolve of 30 frames to the graphic and one to "clear", "KV" reels or the reel named,
// 001 to 999 against 1000 and 99, a key making nothing); the reader's edges (events of
// more than ten lines, surplus "CLIP:" lines, a qualifier and "(F)", a short line);
// empty, missing and special files; a clip name that looks like commands staying a name;
// a sequence made where there was none; and an import learned once that plays back to the
// same events.
#include "seq_fixture.h"

#include "effects/dissolve.h"
#include "effects/edl_import.h"
#include "effects/seq_commands.h"
#include "effects/trans_effect.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace
{
// The list: two title lines and a comment between the events, a clip named on the line
// after its event, two-line events with a cut and a dissolve, a key, and numbers of four
// and two digits at the end that start no event.
const char* const list_lines[] = {
    "TITLE: EVENING NEWS OPEN",
    "FCM: NON-DROP FRAME",
    "001  BL       V     C        00:00:00:00 00:00:02:00 01:00:00:00 01:00:02:00",
    "002  KV1      V     C        00:00:00:00 00:00:05:00 01:00:02:00 01:00:07:00",
    "* FROM CLIP NAME: HEADLINE",
    "CLIP: headline.kvo",
    "003  VTR2     V     C        00:10:00:00 00:10:04:00 01:00:07:00 01:00:11:00",
    "004  VTR3     V     C        00:20:00:00 00:20:01:00 01:00:11:00 01:00:12:00",
    "005  BL       V     C        00:00:00:00 00:00:00:00 01:00:12:00 01:00:12:00",
    "005  KV1      V     D    030 00:00:00:00 00:00:04:00 01:00:12:00 01:00:16:00",
    "CLIP: lower third.kvo",
    "006  KV2      V     C        00:00:00:00 00:00:03:00 01:00:16:00 01:00:19:00",
    "CLIP: strap.kvo",
    "006  VTR1     V     D    015 00:30:00:00 00:30:02:00 01:00:19:00 01:00:21:00",
    "007  KV1      V     K    B   00:00:00:00 00:00:01:00 01:00:21:00 01:00:22:00",
    "008  VTR1     V     C        00:30:02:00 00:30:04:00 01:00:22:00 01:00:24:00",
    "099  KV3      V     C        00:00:00:00 00:00:02:00 01:00:24:00 01:00:26:00",
    "CLIP: a\" ; shell \"x",
    "100  AX       V     C        00:00:00:00 00:00:02:00 01:00:26:00 01:00:28:00",
    "999  KV9      V     C        00:00:00:00 00:00:02:00 01:00:28:00 01:00:30:00",
    "1000 KV1      V     C        00:00:00:00 00:00:02:00 01:00:30:00 01:00:32:00",
    "99   KV1      V     C        00:00:00:00 00:00:02:00 01:00:32:00 01:00:34:00",
};

QByteArray list_text(const char* line_end)
{
    QByteArray text;
    for (const char* line : list_lines)
        text += QByteArray(line) + line_end;
    return text;
}

// An event as the test reads it: its kind, graphic (the file name only: names are made
// absolute against the graphic folder), rate in frames and record times.
struct EVENT {
    int32_t type;
    const char* name;
    double rate;
    const char* in_time;
    const char* out_time;
};

std::string describe(const EVENT& e)
{
    return std::to_string(e.type) + " '" + e.name + "' " + std::to_string(int(e.rate)) + " " + e.in_time + "-" +
           e.out_time;
}

const std::vector<EVENT> kv_reels = {
    {effect_clear, "", 0, "", ""},
    {effect_cut, "headline.kvo", 0, "01:00:02:00", "01:00:07:00"},
    {effect_clear, "", 0, "01:00:07:00", "01:00:11:00"},
    {effect_dissolve, "lower third.kvo", 30, "01:00:12:00", "01:00:16:00"},
    {effect_cut, "strap.kvo", 0, "01:00:16:00", "01:00:19:00"},
    {effect_dissolve, "clear", 15, "01:00:19:00", "01:00:21:00"},
    {effect_clear, "", 0, "01:00:22:00", "01:00:24:00"},
    {effect_cut, "a\" ; shell \"x", 0, "01:00:24:00", "01:00:26:00"},
    {effect_clear, "", 0, "01:00:26:00", "01:00:28:00"},
    {effect_cut, "KV9", 0, "01:00:28:00", "01:00:30:00"},
};

const std::vector<EVENT> reel_kv1 = {
    {effect_clear, "", 0, "", ""},
    {effect_cut, "headline.kvo", 0, "01:00:02:00", "01:00:07:00"},
    {effect_clear, "", 0, "01:00:07:00", "01:00:11:00"},
    {effect_dissolve, "lower third.kvo", 30, "01:00:12:00", "01:00:16:00"},
    {effect_clear, "", 0, "01:00:16:00", "01:00:19:00"},
    {effect_clear, "", 0, "01:00:22:00", "01:00:24:00"},
};

class EdlImportTest : public SeqTest {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // readedl as typed, the names as quoted values.
    QString Import(const QString& path, const QString& reel = QString())
    {
        return ErrorOf(QStringLiteral("readedl name=%1 reelname=%2").arg(quoted(path), quoted(reel)));
    }
    static QString quoted(const QString& text)
    {
        return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    }
    std::vector<EVENT> Events()
    {
        m_names.clear();
        m_times.clear();
        std::vector<EVENT> events;
        for (int32_t i = 0; i < seq->GetEventCount(); ++i) {
            EFFECT* event = seq->GetEvent(i);
            m_names.push_back(event->GetName().isEmpty() ? std::string() : QFileInfo(event->GetName()).fileName().toStdString());
            m_times.push_back(event->GetInTime().GetText().toStdString());
            m_times.push_back(event->GetOutTime().GetText().toStdString());
        }
        for (int32_t i = 0; i < seq->GetEventCount(); ++i) {
            EFFECT* event = seq->GetEvent(i);
            const bool timed = event->GetControl() == control_tcode;
            events.push_back({event->GetType(), m_names[size_t(i)].c_str(),
                              event->GetType() == effect_dissolve ? event->GetStoredRate() : 0.0,
                              m_times[size_t(2 * i)].c_str(), m_times[size_t(2 * i + 1)].c_str()});
            if (i > 0) {
                EXPECT_TRUE(timed) << i;
                // Cuts and clears keep no rate.
                if (event->GetType() == effect_dissolve)
                    EXPECT_EQ(event->GetStoredUnits(), units_frames) << i;
            } else {
                EXPECT_EQ(event->GetControl(), control_none);
            }
        }
        return events;
    }
    void ExpectEvents(const std::vector<EVENT>& expected)
    {
        const std::vector<EVENT> got = Events();
        std::string want_text;
        std::string got_text;
        for (const EVENT& e : expected)
            want_text += describe(e) + "\n";
        for (const EVENT& e : got)
            got_text += describe(e) + "\n";
        EXPECT_EQ(got_text, want_text);
    }

    QTemporaryDir m_dir;
    std::vector<std::string> m_names;
    std::vector<std::string> m_times;
};

TEST_F(EdlImportTest, EveryLineEndGivesTheSameEventsForTheGraphicsReel)
{
    struct CASE {
        const char* name;
        const char* line_end;
        const char* reel;
        const std::vector<EVENT>* events;
    };
    const CASE cases[] = {
        {"carriage returns, KV reels", "\r", "", &kv_reels},
        {"line feeds, KV reels", "\n", "", &kv_reels},
        {"both, KV reels", "\r\n", "", &kv_reels},
        {"carriage returns, the reel KV1 only", "\r", "KV1", &reel_kv1},
        {"line feeds, the reel KV1 only", "\n", "KV1", &reel_kv1},
        {"both, the reel KV1 only", "\r\n", "KV1", &reel_kv1},
        // Reel names are told apart with case.
        {"the reel kv1 matches none", "\r\n", "kv1", nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        seq->Clear();
        shown.clear();
        const QString path = Write(QStringLiteral("list.edl"), list_text(c.line_end));
        EXPECT_EQ(Import(path, QString::fromLatin1(c.reel)), QStringLiteral("no error"));
        if (c.events)
            ExpectEvents(*c.events);
        else
            ExpectEvents({{effect_clear, "", 0, "", ""}});
        EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
    }
}

TEST_F(EdlImportTest, EmptyMissingAndSpecialFilesMakeNoEvents)
{
    const QString empty = Write(QStringLiteral("empty.edl"), QByteArray());
    const QString missing = m_dir.filePath(QStringLiteral("missing.edl"));
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.edl"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct CASE {
        const char* name;
        QString path;
        bool message;
        QString reason;
    };
    const CASE cases[] = {
        {"an empty file, silently", empty, false, QString()},
        {"a missing file", missing, true, QStringLiteral("No such file or directory")},
        // Opened, a pipe without a writer would hold the program for ever.
        {"a pipe", fifo, true, QStringLiteral("'%1' is not a file").arg(fifo)},
        {"a folder", m_dir.path(), true, QStringLiteral("'%1' is not a file").arg(m_dir.path())},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        seq->Clear();
        shown.clear();
        EXPECT_EQ(Import(c.path), QStringLiteral("no error"));
        EXPECT_EQ(seq->GetEventCount(), 0);
        const QString message = QStringLiteral("Could not open file '%1'.\n%2").arg(c.path, c.reason);
        EXPECT_EQ(shown, c.message ? QStringList{message} : QStringList())
            << shown.join(" | ").toStdString();
    }
}

TEST_F(EdlImportTest, TheReaderKeepsToTenLinesAnEventAndItsOwnLines)
{
    // Twelve lines of one event, five "CLIP:" lines for two lines, a qualifier with
    // "(F)" and a duration, a line short of its last time (taken from the next line),
    // and a "CLIP:" before any event line read as an event line of its own.
    QByteArray text;
    for (int i = 0; i < 12; ++i)
        text += "010  KV" + QByteArray::number(i) + "  V  C  00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\r\n";
    text += "011  BL   V  C  00:00:00:00 00:00:01:00 01:00:01:00 01:00:02:00\n"
            "011  KV1  V  D  020 00:00:00:00 00:00:01:00 01:00:02:00 01:00:03:00\n";
    for (int i = 0; i < 5; ++i)
        text += "CLIP: extra" + QByteArray::number(i) + ".kvo\n";
    text += "012  KV2  V  K  O  (F) 010 00:00:00:00 00:00:01:00 01:00:03:00\r"
            "01:00:04:00\r"
            "013  KV3  V  C  00:00:00:00 00:00:01:00 01:00:04:00 01:00:05:00\r";
    const QString whole = QString::fromLatin1(text);

    EDL_EVENT records;
    qsizetype position = 0;
    ASSERT_EQ(ReadEdl(whole, position, records), 10);
    EXPECT_EQ(records[9].reel, QStringLiteral("KV9"));

    ASSERT_EQ(ReadEdl(whole, position, records), 2);
    EXPECT_EQ(records[0].clip, QStringLiteral("BL"));
    // The black line is passed over: the first clip names the dissolve's line, the second
    // would name a line the event does not have.
    EXPECT_EQ(records[1].clip, QStringLiteral("extra0.kvo"));
    EXPECT_EQ(records[1].duration, 20);
    EXPECT_EQ(records[1].transition, QStringLiteral("D"));

    ASSERT_EQ(ReadEdl(whole, position, records), 1);
    EXPECT_EQ(records[0].transition, QStringLiteral("KO"));
    EXPECT_EQ(records[0].duration, 10);
    EXPECT_EQ(records[0].record_in.GetText(), QStringLiteral("01:00:03:00"));
    EXPECT_EQ(records[0].record_out.GetText(), QStringLiteral("01:00:04:00"));

    ASSERT_EQ(ReadEdl(whole, position, records), 1);
    EXPECT_EQ(records[0].reel, QStringLiteral("KV3"));
    EXPECT_EQ(ReadEdl(whole, position, records), 0);
    EXPECT_EQ(position, whole.size());

    const QString clip_first = QStringLiteral("CLIP: KV4 V C 00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\r");
    position = 0;
    ASSERT_EQ(ReadEdl(clip_first, position, records), 1);
    EXPECT_EQ(records[0].reel, QStringLiteral("KV4"));
}

TEST_F(EdlImportTest, EventNumbersAreThreeDigitsFromOneTo999)
{
    const std::pair<const char*, bool> cases[] = {
        {"001", true}, {"099", true}, {"100", true}, {"999", true},
        {"000", false}, {"1000", false}, {"99", false}, {"0a1", false}, {"CLIP:", true}, {"clip:", false},
    };
    for (const auto& [number, starts] : cases) {
        SCOPED_TRACE(number);
        const QString text = QStringLiteral("junk\r") + QString::fromLatin1(number) + QStringLiteral(" KV1 V C\r");
        EXPECT_EQ(edl_find_event(text, 0), starts ? 5 : -1);
    }
}

TEST_F(EdlImportTest, BytesAreWindows1252AndNamesStayValues)
{
    // "Café" in the code page; the clip reaches the cut as a name, never as command text.
    const QByteArray text = "001  KV1  V  C  00:00:00:00 00:00:01:00 01:00:00:00 01:00:01:00\r\n"
                            "CLIP: Caf\xe9 \xab\x80\xbb.kvo\r\n";
    EXPECT_EQ(Import(Write(QStringLiteral("accents.edl"), text)), QStringLiteral("no error"));
    ASSERT_EQ(seq->GetEventCount(), 2);
    EXPECT_EQ(QFileInfo(seq->GetEvent(1)->GetName()).fileName(), QString::fromUtf8("Café «€».kvo"));
}

TEST_F(EdlImportTest, WithoutASequenceOneIsMade)
{
    auto made = std::make_unique<SEQ_DOC>();
    SEQ_DOC* const spare = made.get();
    static SEQ_DOC* s_spare = nullptr;
    s_spare = spare;
    open() = nullptr;
    const SEQ_DOC_SOURCE previous = set_seq_doc_source([](bool create) {
        if (create && !open())
            open() = s_spare;
        return open();
    });
    const QString path = Write(QStringLiteral("list.edl"), list_text("\r\n"));
    EXPECT_EQ(Import(path), QStringLiteral("no error"));
    EXPECT_EQ(open(), spare);
    EXPECT_EQ(spare->GetEventCount(), int32_t(kv_reels.size()));
    set_seq_doc_source(previous);
    open() = seq.get();
    s_spare = nullptr;
}

TEST_F(EdlImportTest, ALearnedImportPlaysBackToTheSameEventsOnce)
{
    static QStringList s_learned;
    s_learned.clear();
    const COMMAND_REGISTRY_HOOKS saved = command_registry_hooks();
    COMMAND_REGISTRY_HOOKS hooks = saved;
    hooks.recording = [] { return true; };
    hooks.learn_line = [](const QString& line) { s_learned << QString(line).replace(QChar(4), u' '); };
    set_command_registry_hooks(hooks);
    const QString path = Write(QStringLiteral("list.edl"), list_text("\r"));
    // As a menu or the command dialog runs it: at the bottom frame, where commands are learned.
    call_routine_as_command(EXEC_RUN, cmd_readedl, {K_ARG(path), K_ARG(QString())});
    set_command_registry_hooks(saved);
    ASSERT_EQ(s_learned.size(), 1) << s_learned.join(" | ").toStdString();
    EXPECT_TRUE(s_learned[0].startsWith(QStringLiteral("readedl "))) << s_learned[0].toStdString();
    ExpectEvents(kv_reels);

    seq->Clear();
    EXPECT_EQ(ErrorOf(s_learned[0]), QStringLiteral("no error"));
    ExpectEvents(kv_reels);
}
} // namespace
