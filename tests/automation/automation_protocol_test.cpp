/*
 * Checks how incoming link bytes become messages and how those messages are judged, answered,
 * taken apart and logged under the EMEM, PEGS, I.I.I. and None protocols. Three helpers push the
 * same input through the framer by single bytes, by blocks and by batches, and return a comparable
 * record, so the single-byte route can serve as the reference for the other two. The batch route
 * also runs the finished messages through both checkers, one taking text and one taking bytes,
 * which must agree. The remaining tests call the protocol functions directly with literal messages
 * and expected answers. Random inputs come from generators with fixed seeds, so a failure repeats
 * on the next run.
 */
#include "automation/automation_protocol.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
// Bytes as a one-byte link delivers them, written with \x escapes.
QByteArray bytes(const char* text)
{
    // The length is found by looking for the terminator, so a NUL inside the literal would cut the
    // input short. Inputs that hold a NUL are built with an explicit length instead. A \x escape
    // also swallows any hex digit after it, which is why some literals are split in two, as in
    // "\x01" "a\n".
    return QByteArray(text);
}

// What one run over an input produced. Overflows are only counted, so two runs compare equal even
// if a dropped message fell at a different place among the others.
struct FRAMED {
    std::vector<QString> messages;   // each message as it completed; a broken control form as "(broken N)"
    int overflows = 0;
};

// One spelling shared by the three helpers and the expected tables, so a broken form can be
// compared like an ordinary message. The count takes in the opening control byte and the line end:
// ^A, "one" and CR give 5.
QString broken_entry(qsizetype count)
{
    return QStringLiteral("(broken %1)").arg(count);
}

// The reference route. Only a complete message needs a Clear from the caller; after an overflow or
// a broken form the framer carries on by itself with the next byte.
FRAMED frame(int protocol, const QByteArray& input)
{
    AUTOMATION_FRAMER framer(protocol);
    FRAMED out;
    for (char c : input) {
        // Plain char may be signed, and 0xE4 would then widen to a negative number; the cast keeps
        // it at 228.
        const auto step = framer.AddByte(uint8_t(c));
        if (step == AUTOMATION_FRAMER::overflow)
            ++out.overflows;
        if (step == AUTOMATION_FRAMER::broken)
            out.messages.push_back(broken_entry(framer.BrokenCount()));
        if (step == AUTOMATION_FRAMER::complete) {
            // The message has to be read before Clear empties the framer. Without the Clear the
            // framer would stay complete and drop the bytes that follow.
            out.messages.push_back(framer.Message());
            framer.Clear();
        }
    }
    return out;
}

// The same through AddBytes, the input cut into blocks of the given sizes in turn.
FRAMED frame_in_blocks(int protocol, const QByteArray& input, const std::vector<int>& sizes)
{
    // The framer outlives the blocks, because a message cut by a block border must be continued
    // from the next block.
    AUTOMATION_FRAMER framer(protocol);
    FRAMED out;
    const auto* data = reinterpret_cast<const uint8_t*>(input.constData());
    qsizetype at = 0;
    for (size_t turn = 0; at < input.size(); ++turn) {
        // The sizes are used in rotation and the last block is clipped to the input. With 3, 1, 7
        // the blocks are 0..3, 3..4, 4..11, 11..14 and so on.
        const qsizetype end = std::min<qsizetype>(input.size(), at + sizes[turn % sizes.size()]);
        while (at < end) {
            AUTOMATION_FRAMER::STEP step = AUTOMATION_FRAMER::more;
            // AddBytes stops at the first event and returns how many bytes it used, so the rest of
            // the block is offered again from the new position. A block holding three short
            // messages therefore takes at least three calls.
            const qsizetype taken = framer.AddBytes(data + at, end - at, &step);
            at += taken;
            if (step == AUTOMATION_FRAMER::overflow)
                ++out.overflows;
            if (step == AUTOMATION_FRAMER::broken)
                out.messages.push_back(broken_entry(framer.BrokenCount()));
            if (step == AUTOMATION_FRAMER::complete) {
                out.messages.push_back(framer.Message());
                framer.Clear();
            }
            // Stopping short of the block's end is allowed only to report an event. The step
            // "more" with bytes left over would mean the caller cannot tell why the call returned.
            if (step == AUTOMATION_FRAMER::more && at < end)
                ADD_FAILURE() << "AddBytes stopped early without a reason";
        }
    }
    return out;
}

// The same through FrameBytes, a batch to each block; an overflow stands as "(overflow)".
FRAMED frame_in_batches(int protocol, const QByteArray& input, const std::vector<int>& sizes)
{
    AUTOMATION_FRAMER framer(protocol);
    AUTOMATION_BATCH batch;
    FRAMED out;
    const auto* data = reinterpret_cast<const uint8_t*>(input.constData());
    qsizetype at = 0;
    for (size_t turn = 0; at < input.size(); ++turn) {
        const qsizetype end = std::min<qsizetype>(input.size(), at + sizes[turn % sizes.size()]);
        // The batch holds the results of one block only, while the unfinished message stays in the
        // framer. Without this Clear the earlier messages would be collected a second time.
        batch.Clear();
        // The block is given as two offsets into the whole input, not as a pointer to its start,
        // and InputEnd answers in the same offsets.
        framer.FrameBytes(data, at, end, &batch);
        for (qsizetype i = 0; i < batch.Count(); ++i) {
            if (batch.IsOverflow(i)) {
                ++out.overflows;
                // Overflow and broken entries keep their place in the batch but carry no bytes, so
                // a reader must ask for the kind before using the content.
                EXPECT_TRUE(batch.Bytes(i).isEmpty());
            } else if (batch.IsBroken(i)) {
                out.messages.push_back(broken_entry(batch.BrokenCount(i)));
                EXPECT_TRUE(batch.Bytes(i).isEmpty());
            } else {
                out.messages.push_back(batch.Text(i));
                // Checked where it stands, a batch's message answers as its text does.
                QString text = batch.Text(i);
                // The text check may change the string it is given, so it gets a copy of its own.
                // The last argument, 1, says that the message before was accepted; with 0 a
                // control form would be refused.
                const AUTOMATION_CHECK as_text = check_automation_message(protocol, &text, 1, 1);
                const AUTOMATION_CHECK as_bytes = check_automation_bytes(protocol, batch.Bytes(i), 1, 1);
                EXPECT_EQ(as_bytes.result, as_text.result) << batch.Text(i).toStdString();
                EXPECT_EQ(as_bytes.reply, as_text.reply) << batch.Text(i).toStdString();
            }
            // An entry ends inside the block that completed it, even if it began in an earlier
            // one, and the ends strictly rise. For the block 4..11 the allowed values are 5 to 11,
            // since the end lies just past the last byte used.
            if (batch.InputEnd(i) <= at || batch.InputEnd(i) > end || (i > 0 && batch.InputEnd(i) <= batch.InputEnd(i - 1)))
                ADD_FAILURE() << "input end " << batch.InputEnd(i) << " outside the block " << at << ".." << end;
        }
        at = end;
    }
    return out;
}

// Latin-1 maps a byte to the character of the same number, so \xE4 stays one character, U+00E4.
// Read as UTF-8, bytes such as \xC4^ would not survive. Like the byte helper, this stops at a NUL.
QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

// The text is passed with one closing backslash. The append adds the second backslash, two
// lower-case hex digits and CR LF, and the sum covers both backslashes.
QString with_sum(QString text)
{
    iii_append_check_sum(&text);
    return text;
}
} // namespace

TEST(AutomationFramer, EachProtocolEndsItsMessagesWhereTheProtocolSays)
{
    // Several inputs end in the middle of a message, such as the second \xC4^ after a four-byte
    // recall or the last T without its CR. These tails must not appear in the result. EMEM keeps
    // the CR that ends a message, while I.I.I. turns it into LF.
    const struct {
        const char* name;
        int protocol;
        QByteArray input;
        std::vector<QString> messages;
    } cases[] = {
        {"EMEM learn is whole in one byte", automation_emem, bytes("\xE4\xE5"), {latin("\xE4"), latin("\xE5")}},
        {"EMEM recall takes four", automation_emem, bytes("\xC4^\x01\x05\xC4^"), {latin("\xC4^\x01\x05")}},
        {"EMEM L and T wait for CR", automation_emem, bytes("L000002046\rT000002\rT"),
         {latin("L000002046\r"), latin("T000002\r")}},
        {"EMEM other byte at once", automation_emem, bytes("QZ"), {latin("Q"), latin("Z")}},
        {"PEGS trigger at once", automation_pegs, bytes("\xB1\xB1"), {latin("\xB1"), latin("\xB1")}},
        {"PEGS recall up to A0", automation_pegs, bytes("\xB3\xC7\xCB\xCB\xC5\xA0"),
         {latin("\xB3\xC7\xCB\xCB\xC5\xA0")}},
        {"PEGS C3 form", automation_pegs, bytes("\xC3\xC7\xCB\xC5\xA0"), {latin("\xC3\xC7\xCB\xC5\xA0")}},
        {"I.I.I. LF ends", automation_iii, bytes("Y\\hi\\\\\n"), {latin("Y\\hi\\\\\n")}},
        {"I.I.I. CR becomes LF", automation_iii, bytes("Y\\hi\\\\\r"), {latin("Y\\hi\\\\\n")}},
        {"I.I.I. CR LF gives one message", automation_iii, bytes("Y\\a\\\\\r\nY\\b\\\\\r\n"),
         {latin("Y\\a\\\\\n"), latin("Y\\b\\\\\n")}},
        {"I.I.I. leading blanks and NULs dropped", automation_iii, QByteArray("  \0Y\\a\\\\\n", 9),
         {latin("Y\\a\\\\\n")}},
        {"I.I.I. ^A form up to STX", automation_iii, bytes("\x01one two\x02"), {latin("\x01one two\x02")}},
        // A control form that meets a line end before its STX ends there, broken; what
        // follows is read as messages of its own (the LF of a CR LF is an empty line).
        {"I.I.I. ^A form broken by CR", automation_iii, bytes("\x01one\rtwo\\\\\r\n"),
         {broken_entry(5), latin("two\\\\\n")}},
        {"I.I.I. ^C form broken by CR LF", automation_iii, bytes("\x03x\r\nY\\a\\\\\r\n"),
         {broken_entry(3), latin("Y\\a\\\\\n")}},
        {"I.I.I. stray ^A before a line", automation_iii, bytes("\x01\nK\\1\\\\\n"),
         {broken_entry(2), latin("K\\1\\\\\n")}},
        {"I.I.I. ^A form right after a broken one", automation_iii, bytes("\x01" "a\n\x03" "b\x02"),
         {broken_entry(3), latin("\x03" "b\x02")}},
        {"None never completes", automation_none, bytes("Y\\a\\\\\r\n\xE4"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame(c.protocol, c.input).messages, c.messages) << c.name;
    }
}

// The input thread frames the blocks it reads, a message at a time or a block into a batch:
// whatever the cut, the messages and the dropped overlong ones are those of the bytes added
// one at a time.
TEST(AutomationFramer, BlocksFrameAsSingleBytesDo)
{
    std::mt19937 random(7);
    static const char letters[] = "Y\\ab\r\n\0\x01\x02\xB3\xC3\xA0\xE4\xC4^ LRT";
    static const char lines[] = "Y\\a\\\\\r\nY\\b\\\\\r\n  \0W\\x\0y\\\\\n\x01one\rtwo\x02";
    // The literal holds a NUL in its middle, so the length comes from sizeof; the 1 taken off is
    // the terminator.
    const QByteArray alphabet(letters, sizeof letters - 1);
    // Besides ordinary lines, the fixed inputs probe the length limit: a line that reaches it
    // exactly with its LF, one that runs past it, a normal line that must still come through, and
    // one three times as long.
    std::vector<QByteArray> inputs = {
        QByteArray(lines, sizeof lines - 1),
        QByteArray(AUTOMATION_FRAMER::max_length - 1, 'y') + "\n" + QByteArray(AUTOMATION_FRAMER::max_length, 'z') +
            "\r\nY\\ok\\\\\r\n" + QByteArray(3 * AUTOMATION_FRAMER::max_length, 'w') + "\n",
    };
    for (int i = 0; i < 40; ++i) {
        QByteArray input;
        for (int k = 0; k < 400; ++k)
            input += alphabet[int(random() % uint32_t(alphabet.size()))];
        inputs.push_back(input);
    }
    // Lines whose bodies are runs of bytes near the line ends (a tab, 0x0B, 0x0E) and high
    // ones, each ended by CR, LF or a NUL at every place within a word.
    static const char body[] = "\t\x0B\x0E\x7F\x80\xFF" "aY\\ ";
    for (int i = 0; i < 20; ++i) {
        QByteArray input;
        for (int line = 0; line < 30; ++line) {
            input += "YW"[line % 2];
            // A line takes its letter, 0 to 39 body bytes and one ending byte, 2 to 41 in all, so
            // both the starts and the ends of the lines drift against any fixed word size.
            const int length = int(random() % 40);
            for (int k = 0; k < length; ++k)
                input += body[random() % (sizeof body - 1)];
            // Index 2 picks the NUL written in the literal, not its terminator.
            input += "\r\n\0"[random() % 3];
        }
        inputs.push_back(input);
    }
    for (int protocol : {automation_none, automation_emem, automation_pegs, automation_iii}) {
        for (const QByteArray& input : inputs) {
            const FRAMED single = frame(protocol, input);
            // Blocks of one byte must match the reference directly, 3, 1, 7 cut messages at uneven
            // places, and 100000 takes a 400-byte random input whole.
            for (const std::vector<int>& sizes : {std::vector<int>{1}, {3, 1, 7}, {64}, {100000}}) {
                const FRAMED blocks = frame_in_blocks(protocol, input, sizes);
                EXPECT_EQ(blocks.messages, single.messages) << protocol << " " << sizes.size();
                EXPECT_EQ(blocks.overflows, single.overflows) << protocol;
                const FRAMED batches = frame_in_batches(protocol, input, sizes);
                EXPECT_EQ(batches.messages, single.messages) << protocol << " " << sizes.size();
                EXPECT_EQ(batches.overflows, single.overflows) << protocol;
            }
        }
    }
}

// The sum is taken in wide steps; it must stay the sum of the characters modulo 256, for
// characters beyond one byte and for texts long enough to gather its lanes more than once.
TEST(AutomationCheck, IiiCheckSumIsTheSumOfTheCharacters)
{
    std::mt19937 random(11);
    // The lengths stand just below, at and just above 4 and 1024, where a sum taken in groups
    // would go wrong at its edges. Length 0 must give 0.
    for (int length : {0, 1, 3, 4, 5, 8, 61, 1023, 1024, 1025, 1029, 4100}) {
        QString text;
        uint32_t expected = 0;
        for (int i = 0; i < length; ++i) {
            // Positions 0, 7, 14 and so on get characters near the top of the 16-bit range,
            // 0xFFFF, 0xFFF8, 0xFFF1, which fill wide lanes quickly; the others lie between 0x20
            // and 0xFF. Even 4,100 characters of 0xFFFF add up to about 269 million, so the
            // expected sum fits its 32 bits.
            const char16_t c = (i % 7 == 0) ? char16_t(0xFFFF - i) : char16_t(0x20 + random() % 0xE0);
            text.append(QChar(c));
            expected += c;
        }
        EXPECT_EQ(iii_check_sum(text), int(expected & 0xFF)) << length;
        // A one-byte link's message is summed as its bytes: sent with a sum over the bytes,
        // it passes the check; one byte changed, it does not.
        QByteArray line;
        for (int i = 0; i < length; ++i)
            line += char(0x20 + random() % 0xE0);
        // A backslash among the random bytes would add a field, and two together would read as the
        // end marker, so the check would no longer be about the sum alone.
        line.replace('\\', 'x');
        QString text_line = QString::fromLatin1("Y\\" + line + "\\");
        iii_append_check_sum(&text_line);
        QByteArray sent = text_line.toLatin1();
        EXPECT_EQ(check_automation_bytes(automation_iii, sent, 1, 1).result, 1) << length;
        // Flipping this bit moves the sum by 64 up or down, which can never vanish modulo 256. For
        // length 3 the byte is the first of the body; for length 1 it is the backslash after the
        // Y.
        sent[1 + length / 2] = char(sent[1 + length / 2] ^ 0x40);
        if (length > 0)
            EXPECT_EQ(check_automation_bytes(automation_iii, sent, 1, 1).reply, iii_reply::check_sum_mismatch) << length;
        // The view starts one character in, so the sum also begins off its usual boundary.
        // Dropping the first character, 0xFFFF, must lower the result by 255 modulo 256. An empty
        // text has no first character, hence the two guards.
        EXPECT_EQ(iii_check_sum(QStringView(text).mid(std::min(length, 1))),
                  int((expected - (length ? text[0].unicode() : 0)) & 0xFF))
            << length;
    }
}

TEST(AutomationFramer, AnEndlessMessageIsDroppedOnceAndItsTailIsSkipped)
{
    AUTOMATION_FRAMER framer(automation_iii);
    int overflows = 0;
    // No Clear is called between the bytes, so the single overflow shows that the framer itself
    // remembers that it is skipping.
    for (qsizetype i = 0; i < AUTOMATION_FRAMER::max_length * 3; ++i)
        overflows += framer.AddByte('x') == AUTOMATION_FRAMER::overflow;
    EXPECT_EQ(overflows, 1);
    EXPECT_LE(framer.Message().size(), AUTOMATION_FRAMER::max_length);
    EXPECT_TRUE(framer.IsSkipping());
    // The end of the long message is not a message; the next line is.
    EXPECT_EQ(framer.AddByte('\r'), AUTOMATION_FRAMER::more);
    // The LF left from the CR LF must not count as a message. If it did, the loop would stop there
    // and the text comparison below would fail.
    for (char c : QByteArray("\nY\\ok\\\\\n"))
        if (framer.AddByte(uint8_t(c)) == AUTOMATION_FRAMER::complete)
            break;
    ASSERT_TRUE(framer.IsComplete());
    EXPECT_EQ(framer.Message(), latin("Y\\ok\\\\\n"));

    // The longest message that still ends is kept whole.
    AUTOMATION_FRAMER exact(automation_iii);
    for (qsizetype i = 0; i < AUTOMATION_FRAMER::max_length - 1; ++i)
        ASSERT_EQ(exact.AddByte('y'), AUTOMATION_FRAMER::more);
    EXPECT_EQ(exact.AddByte('\n'), AUTOMATION_FRAMER::complete);
    // The limit includes the line end: max_length - 1 characters and the LF are exactly
    // max_length.
    EXPECT_EQ(exact.Message().size(), AUTOMATION_FRAMER::max_length);
}

TEST(AutomationFramer, ACompleteMessageTakesNothingMoreUntilCleared)
{
    AUTOMATION_FRAMER framer(automation_emem);
    EXPECT_EQ(framer.AddByte(0xE4), AUTOMATION_FRAMER::complete);
    // The answer is still "complete", but for the old message: 0xE5 is not stored. A caller has to
    // take the message, call Clear and then offer the byte again, as the lines below do.
    EXPECT_EQ(framer.AddByte(0xE5), AUTOMATION_FRAMER::complete);
    EXPECT_EQ(framer.Message(), latin("\xE4"));
    framer.Clear();
    EXPECT_EQ(framer.AddChar(0xE5), AUTOMATION_FRAMER::complete);
    EXPECT_EQ(framer.Message(), latin("\xE5"));
}

TEST(AutomationCheck, IiiMessagesGetTheirReplyCodes)
{
    // An empty reply with result 0 means the message is ignored in silence, as for a lower-case
    // letter whose machine ID is another's: v\3\6\1 is dropped by machine 1 and taken by machine
    // 3. Upper-case letters carry no ID, so the 0012 in the W messages is an ordinary field. An
    // expected {} also matches an empty string, since Qt compares null and empty strings as equal.
    const struct {
        const char* name;
        QString message;
        int32_t machine;
        int result;
        QString reply;
    } cases[] = {
        {"plain W", latin("W\\0012\\NEWS\\Joe\\Smith\\\\\n"), 1, 1, {}},
        {"good sum", with_sum(latin("W\\0012\\NEWS\\Joe\\Smith\\")), 1, 1, {}},
        {"upper-case sum digits", latin("Y\\a\\\\") + QStringLiteral("%1\n").arg(
                                       iii_check_sum(u"Y\\a\\\\"), 2, 16, QLatin1Char('0')).toUpper(), 1, 1, {}},
        {"wrong sum", latin("W\\0012\\NEWS\\Joe\\\\00\n"), 1, 0, iii_reply::check_sum_mismatch},
        {"bad sum digits", latin("W\\0012\\\\0g\n"), 1, 0, iii_reply::malformed},
        {"no double backslash", latin("W\\0012\\NEWS\\Joe\\ab\n"), 1, 0, iii_reply::no_end_marker},
        {"no backslash", latin("W0012\n"), 1, 0, iii_reply::malformed},
        {"unknown letter Q", latin("Q\\x\\\\\n"), 1, 0, iii_reply::unrecognised},
        {"lower-case for us", latin("v\\1\\6\\1\\\\\n"), 1, 1, {}},
        {"lower-case for machine 3", latin("v\\3\\6\\1\\\\\n"), 1, 0, {}},
        {"machine 3 takes it", latin("v\\3\\6\\1\\\\\n"), 3, 1, {}},
        {"machine ID a letter", latin("v\\x\\6\\1\\\\\n"), 1, 0, iii_reply::bad_machine_id},
        {"lower-case without ID", latin("vx\\\\\n"), 1, 0, iii_reply::malformed},
        {"^A after an accepted message", latin("\x01text\x02"), 1, 1, {}},
    };
    for (const auto& c : cases) {
        QString message = c.message;
        const AUTOMATION_CHECK check = check_automation_message(automation_iii, &message, c.machine, 1);
        EXPECT_EQ(check.result, c.result) << c.name;
        EXPECT_EQ(check.reply, c.reply) << c.name;
        // A batch's message is checked as its bytes, with the same answer.
        const QByteArray bytes = c.message.toLatin1();
        // The bytes come from the table and not from the local copy, which the text check may have
        // emptied by now.
        const AUTOMATION_CHECK as_bytes = check_automation_bytes(automation_iii, bytes, c.machine, 1);
        EXPECT_EQ(as_bytes.result, c.result) << c.name;
        EXPECT_EQ(as_bytes.reply, c.reply) << c.name;
    }
    // The ^A form follows only an accepted message; an unknown letter empties the message.
    QString control = latin("\x03text\x02");
    EXPECT_EQ(check_automation_message(automation_iii, &control, 1, 0).result, 0);
    QString unknown = latin("Q\\\\\n");
    check_automation_message(automation_iii, &unknown, 1, 1);
    EXPECT_TRUE(unknown.isEmpty());
}

TEST(AutomationCheck, EmemAndPegsAreAddressedAndFormed)
{
    const struct {
        const char* name;
        int protocol;
        QString message;
        int32_t machine;
        int result;
        QString reply;
        // The register is -1 when the message names none or is refused. In L000002046 the first
        // six digits are the machine mask and the last three the register, read as hex: 046 gives
        // 0x46, which is 70. Machine 1 is taken at masks 2 and 3 but not at 4, so its bit is the
        // one worth 2.
        int32_t emem_register;
        QString log;
    } cases[] = {
        {"learn from machine 1", automation_emem, latin("\xE4"), 1, 1, {}, -1, {}},
        {"learn for machine 2", automation_emem, latin("\xE4"), 2, 0, {}, -1, {}},
        {"ID past 7 is logged", automation_emem, latin("\xE4"), 9, 0, {}, -1,
         QStringLiteral("ID must be 0-7 for 300 series EMEM.")},
        {"recall of four", automation_emem, latin("\xC4^\x01\x05"), 1, 1, {}, -1, {}},
        {"short recall refused", automation_emem, latin("\xC4^"), 1, 0, QString(QChar(0xFE)), -1, {}},
        {"L into 046", automation_emem, latin("L000002046\r"), 1, 1, {}, 0x46, {}},
        {"R for machine 1 of mask 3", automation_emem, latin("R000003010\r"), 1, 1, {}, 0x10, {}},
        {"L for another machine", automation_emem, latin("L000004046\r"), 1, 0, {}, -1, {}},
        {"L with a bad register", automation_emem, latin("L00000204x\r"), 1, 0, {}, -1, {}},
        {"T with a short mask", automation_emem, latin("T\r"), 1, 0, {}, -1, {}},
        {"T for us", automation_emem, latin("T000002\r"), 1, 1, {}, -1, {}},
        {"PEGS trigger", automation_pegs, latin("\xB1"), 1, 1, {}, -1, {}},
        {"PEGS recall", automation_pegs, latin("\xB3\xC7\xCB\xCB\xC5\xA0"), 1, 1, {}, -1, {}},
        {"PEGS other", automation_pegs, latin("A"), 1, 0, {}, -1, {}},
    };
    for (const auto& c : cases) {
        QString message = c.message;
        // Only the text check runs here. The batch helper compares the byte check with it for
        // these protocols too, but there only by result and reply, not by register or log.
        const AUTOMATION_CHECK check = check_automation_message(c.protocol, &message, c.machine, 1);
        EXPECT_EQ(check.result, c.result) << c.name;
        EXPECT_EQ(check.reply, c.reply) << c.name;
        EXPECT_EQ(check.emem_register, c.emem_register) << c.name;
        EXPECT_EQ(check.log, c.log) << c.name;
    }
}

TEST(AutomationProtocol, EmemRepliesAndPegsNumbers)
{
    // The reply has the form of a recall command, so the recall parser must read the same register
    // back from it. Registers run from 1 to 64; 0 and 65 give -1, and so does a second character
    // other than ^.
    EXPECT_EQ(emem_learn_reply(0xE4, 5), latin("\xC4^\x01\x05"));
    EXPECT_EQ(emem_recall_register(latin("\xC4^\x01\x05")), 5);
    EXPECT_EQ(emem_recall_register(latin("\xC4^\x01\x40")), 64);
    EXPECT_EQ(emem_recall_register(latin("\xC4^\x01\x41")), -1);   // past the 64 registers
    // The NUL is appended as a character, because a literal passed through the Latin-1 helper
    // would end before it.
    EXPECT_EQ(emem_recall_register(QString::fromUtf16(u"\u00C4^\u0001") + QChar(0)), -1);
    EXPECT_EQ(emem_recall_register(latin("\xC4x\x01\x05")), -1);

    // Leading B3 bytes are skipped however many there are, while a leading C3 is itself the first
    // digit, the 9 of 9423. Anything but exactly four digits before A0 gives an empty string.
    EXPECT_EQ(pegs_message_number(latin("\xB3\xC7\xCB\xCB\xC5\xA0")), "1005");
    EXPECT_EQ(pegs_message_number(latin("\xB3\xB3\xB3\xC1\xC2\xC3\xC6\xA0")), "7896");
    EXPECT_EQ(pegs_message_number(latin("\xC3\xC4\xC8\xC9\xA0")), "9423");
    EXPECT_EQ(pegs_message_number(latin("\xB3\xC7\xCB\xC5\xA0")), "");      // three digits
    EXPECT_EQ(pegs_message_number(latin("\xB3\xC7\xCB\xCB\xCB\xC5\xA0")), "");
    EXPECT_EQ(pegs_message_number(latin("\xB3\xC7\xCB\x41\xC5\xA0")), "");  // not a key
}

TEST(AutomationProtocol, IiiFieldsNamesAndEffects)
{
    const QString w = latin("W\\0012\\NEWS\\Joe\\Smith\\\\\r\n");
    // Fields are counted from 0 after the letter. Field 4 is the empty one inside the double
    // backslash and still exists, but field 5 has no closing backslash, so it is nullopt rather
    // than empty. After a lower-case letter the machine ID is passed over, which makes "beep"
    // field 0.
    EXPECT_EQ(iii_field(w, 0), "0012");
    EXPECT_EQ(iii_field(w, 3), "Smith");
    EXPECT_EQ(iii_field(w, 4), "");
    EXPECT_EQ(iii_field(w, 5), std::nullopt);
    EXPECT_EQ(iii_field(latin("k\\1\\beep\\\\\n"), 0), "beep");
    EXPECT_EQ(iii_field(latin("K\\\n"), 0), std::nullopt);

    // The numbers here run one behind those of iii_field: 2 replaces Smith, which iii_field calls
    // 3, and 1 replaces Joe. Number 0 is refused, and so is one that reaches the end marker or
    // lies past it. The rest of the message, line end included, stays as it was.
    EXPECT_EQ(iii_replace_field(w, 2, u"Jim"), latin("W\\0012\\NEWS\\Joe\\Jim\\\\\r\n"));
    EXPECT_EQ(iii_replace_field(w, 1, u"Al"), latin("W\\0012\\NEWS\\Al\\Smith\\\\\r\n"));
    EXPECT_EQ(iii_replace_field(w, 3, u"x"), std::nullopt);   // the end marker
    EXPECT_EQ(iii_replace_field(w, 9, u"x"), std::nullopt);
    EXPECT_EQ(iii_replace_field(w, 0, u"x"), std::nullopt);
    EXPECT_EQ(iii_replace_field(latin("w\\3\\n\\t\\a\\\\\n"), 1, u"b"), latin("w\\3\\n\\t\\b\\\\\n"));

    const struct {
        const char* field;
        const char* name;
    } names[] = {{"0012", "0012"}, {"  news.aut ", "news"}, {"../../etc/passwd", "passwd"},
                 {"C:\\msg\\a.b.c", "a.b"}, {"..", ""}, {".", ""}, {"", ""}, {"dir/..", ""}};
    // Both kinds of slash end a folder part, outer blanks go, and only the last extension is
    // removed, so a.b.c becomes a.b. Names made only of dots come out empty, so a caller must
    // expect an empty name.
    for (const auto& n : names)
        EXPECT_EQ(iii_message_name(latin(n.field)), latin(n.name)) << n.field;
    EXPECT_EQ(iii_message_name(QString(300, u'a')).size(), 260);
    // A deep path keeps its own name, never a piece of a folder's.
    EXPECT_EQ(iii_message_name(QLatin1Char('/') + QString(300, u'd') + QStringLiteral("\\news.aut")), "news");

    const struct {
        const char *a, *b, *e;
        int type;
    } effects[] = {{"H", "A", "1", 12}, {"h", "a", "2", 13}, {"H", "B", "1", 10}, {"H", "B", "0", 11},
                   {"H", "C", "1", 1},  {"P", "A", "1", 4},  {"R", "B", "", 23},  {"W", "A", "x", 9},
                   {"Q", "A", "1", 17}, {"", "", "", 17}};
    // The letters count in either case. A combination that is not known falls back to 17, as do
    // three empty fields.
    for (const auto& e : effects)
        EXPECT_EQ(iii_effect_type(latin(e.a), latin(e.b), latin(e.e)), e.type) << e.a << e.b << e.e;

    // Only a number from 0 to 999 would need the padding to four digits; a negative number or a
    // word passes through unchanged.
    EXPECT_EQ(iii_query_name("12"), "0012");
    EXPECT_EQ(iii_query_name("999"), "0999");
    EXPECT_EQ(iii_query_name("1000"), "1000");
    EXPECT_EQ(iii_query_name("-5"), "-5");
    EXPECT_EQ(iii_query_name("news"), "news");

    QString query = latin("X\\1\\0012\\0012\\00Joe\\");
    iii_append_check_sum(&query);
    // The expected ending is built by hand to pin its format: a backslash, two digits padded with
    // a zero, then CR LF.
    EXPECT_TRUE(query.endsWith(QStringLiteral("\\%1\r\n").arg(
        iii_check_sum(latin("X\\1\\0012\\0012\\00Joe\\\\")), 2, 16, QLatin1Char('0'))));
    QString checked = query;
    EXPECT_EQ(check_automation_message(automation_iii, &checked, 1, 1).reply, "4192\r\n");   // X is ours only
}

TEST(AutomationProtocol, LogTextsShowControlBytes)
{
    // A lone EMEM code is shown as lower-case hex with a blank after it, while a text message
    // keeps its letters and shows only control and high bytes, as upper-case hex in angle
    // brackets.
    EXPECT_EQ(automation_received_text(automation_emem, latin("\xE4")), "Got: e4 ");
    EXPECT_EQ(automation_received_text(automation_emem, latin("L0\r")), "Got: L0<0D>");
    EXPECT_EQ(automation_received_text(automation_iii, latin("Y\\\xC5\\\\\n")), "Got: Y\\<C5>\\\\<0A>");
    // The flag tells whether the text went out and only changes the opening words. The CR LF of a
    // sent text is kept as it is, not shown as hex.
    EXPECT_EQ(automation_sent_text(u"*\r\n", true), "Sent: *\r\n");
    EXPECT_EQ(automation_sent_text(latin("\xC4^\x01\x05"), false), "Did not send: c4 5e 01 05 ");
    EXPECT_TRUE(is_iii_reportable_error(iii_reply::command_failed));
    EXPECT_FALSE(is_iii_reportable_error(iii_reply::input_held));
}
