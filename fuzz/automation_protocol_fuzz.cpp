// Fuzz target: bytes from an automation peer gathered into messages and checked, as the
// link's input thread does. The first byte picks the protocol (its low two bits), the
// machine ID (the next three) and whether the link is two-byte (bit 5: then the rest is
// read as UTF-16 code units, low byte first). Every complete message is checked and taken
// apart the way its handlers take it apart. No message may pass the length limit, a
// recall register must be 1 to 64, a PEGS number four digits, and a field replaced in a
// stored message must read back.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_automation_protocol fuzz/corpus/automation_protocol -max_total_time=60
#include "automation/automation_protocol.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace
{
void take_apart(int protocol, QString message, int32_t machine, int* last_result)
{
    if (message.size() > AUTOMATION_FRAMER::max_length)
        std::abort();
    (void)automation_received_text(protocol, message);
    const AUTOMATION_CHECK check = check_automation_message(protocol, &message, machine, *last_result);
    *last_result = check.result;
    if (check.result == 0)
        return;
    if (protocol == automation_emem) {
        const int32_t reg = emem_recall_register(message);
        if (reg != -1 && (reg < 1 || reg > 64))
            std::abort();
    } else if (protocol == automation_pegs) {
        const QString number = pegs_message_number(message);
        if (!number.isEmpty() && (number.size() != 4 || number.toInt() < 0))
            std::abort();
    } else if (protocol == automation_iii) {
        for (int i = 0; i < 8; ++i)
            (void)iii_field(message, i);
        (void)iii_fields_from(message, 3);
        if (const auto name = iii_field(message, 0)) {
            const QString stored = iii_message_name(*name);
            if (stored == u"." || stored == u".." || stored.contains(u'/') || stored.contains(u'\\'))
                std::abort();
        }
        for (int n = 1; n < 4; ++n) {
            const auto replaced = iii_replace_field(message, n, u"fuzz");
            if (replaced && iii_field(*replaced, n + 1) != QStringLiteral("fuzz"))
                std::abort();
        }
        const auto a = iii_field(message, 2), b = iii_field(message, 3), e = iii_field(message, 6);
        const int type = iii_effect_type(a.value_or(QString()), b.value_or(QString()), e.value_or(QString()));
        if (type < 1 || type > 25)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int protocol = data[0] & 3;
    const int32_t machine = (data[0] >> 2) & 7;
    const bool two_byte = (data[0] & 0x20) != 0;
    AUTOMATION_FRAMER framer(protocol);
    int last_result = 1;
    std::vector<QString> single;   // the messages of a one-byte link, and where one overflowed
    for (size_t i = 1; i < size; i += two_byte ? 2 : 1) {
        AUTOMATION_FRAMER::STEP step;
        if (two_byte)
            step = framer.AddChar(char16_t(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)));
        else
            step = framer.AddByte(data[i]);
        if (framer.Message().size() > AUTOMATION_FRAMER::max_length)
            std::abort();
        if (step == AUTOMATION_FRAMER::complete) {
            if (!two_byte)
                single.push_back(framer.Message());
            take_apart(protocol, framer.Message(), machine, &last_result);
            framer.Clear();
        }
        if (step == AUTOMATION_FRAMER::overflow)
            single.push_back(QStringLiteral("(overflow)"));
        if (step == AUTOMATION_FRAMER::broken)
            single.push_back(QStringLiteral("(broken %1)").arg(framer.BrokenCount()));
    }
    if (two_byte)
        return 0;
    // The input thread frames whole blocks: cut anyhow, they give the same messages.
    AUTOMATION_FRAMER blocks(protocol);
    std::vector<QString> framed;
    static constexpr size_t cuts[] = {7, 1, 64, 3, 8192};
    size_t at = 1;
    for (size_t cut = 0; at < size; ++cut) {
        const size_t end = std::min(size, at + cuts[cut % std::size(cuts)]);
        while (at < end) {
            AUTOMATION_FRAMER::STEP step = AUTOMATION_FRAMER::more;
            at += size_t(blocks.AddBytes(data + at, qsizetype(end - at), &step));
            if (blocks.Message().size() > AUTOMATION_FRAMER::max_length)
                std::abort();
            if (step == AUTOMATION_FRAMER::complete) {
                framed.push_back(blocks.Message());
                blocks.Clear();
            } else if (step == AUTOMATION_FRAMER::overflow) {
                framed.push_back(QStringLiteral("(overflow)"));
            } else if (step == AUTOMATION_FRAMER::broken) {
                framed.push_back(QStringLiteral("(broken %1)").arg(blocks.BrokenCount()));
            }
        }
    }
    if (framed != single)
        std::abort();
    // Or a block at a time into a batch, as the input thread frames a one-byte link.
    AUTOMATION_FRAMER batches(protocol);
    AUTOMATION_BATCH batch;
    std::vector<QString> batched;
    at = 1;
    for (size_t cut = 0; at < size; ++cut) {
        const size_t end = std::min(size, at + cuts[(cut + 2) % std::size(cuts)]);
        batch.Clear();
        batches.FrameBytes(data, qsizetype(at), qsizetype(end), &batch);
        if (batches.Message().size() > AUTOMATION_FRAMER::max_length)
            std::abort();
        for (qsizetype i = 0; i < batch.Count(); ++i) {
            batched.push_back(batch.IsOverflow(i)  ? QStringLiteral("(overflow)")
                              : batch.IsBroken(i) ? QStringLiteral("(broken %1)").arg(batch.BrokenCount(i))
                                                  : batch.Text(i));
            if (!batch.IsMessage(i))
                continue;
            // A batch's message checked where it stands answers as its text does.
            QString text = batch.Text(i);
            const AUTOMATION_CHECK as_text = check_automation_message(protocol, &text, machine, 1);
            const AUTOMATION_CHECK as_bytes = check_automation_bytes(protocol, batch.Bytes(i), machine, 1);
            if (as_bytes.result != as_text.result || as_bytes.reply != as_text.reply || as_bytes.log != as_text.log)
                std::abort();
        }
        at = end;
    }
    if (batched != single)
        std::abort();
    return 0;
}
