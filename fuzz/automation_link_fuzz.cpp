// Fuzz target: bytes from an automation peer framed as the link's input thread frames
// them and handed to the automation document's own check and dispatcher, whose K messages
// reach the link's real command runner. The first byte picks the protocol (its low two
// bits), the machine ID (the next three), a two-byte link (bit 5: the rest is read as UTF-16
// code units, low byte first) and the setting that keeps errors back (bit 6). Every message
// is checked, handed on and handled on the main thread as the link handles it; nothing may
// escape the dispatcher and no command frame may be left behind.
//
// A K message's own text meets what a remote caller's text meets before it runs: the bound
// on its length, then the lexer, the parser and the compiler (a text they refuse is answered
// with their error). It is not run: what text does is the language's fuzz targets' business
// (klang_parse, klang_compile). A text that compiles runs one of a table of texts, picked by
// its own text, so that every kind of answer (no value, a value, an error, a wait, nested
// text, exit, shutdown) goes through the runner and the dispatcher, and nothing loops or
// touches files.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_automation_link fuzz/corpus/automation_link -max_total_time=60
#include "automation/auto_doc.h"
#include "automation/automation_link.h"
#include "automation/automation_protocol.h"
#include "automation/remote_text.h"
#include "fuzz/fuzz_language.h"
#include "klang/compiler.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/pgm.h"
#include "klang/user_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace
{
const char* const command_texts[] = {
    "beep",   "type \"x\"",    "global $t",       "6*7",  "\"on\" %% \" air\"", "1/0", "no_such_command",
    "wait 0", "system \"beep\"", "system \"1/0\"", "exit", "shutdown",          "$t = 5", "clock start 1",
};

QTemporaryDir* g_folder = nullptr;
int g_runs = 0;

// The bound, then the text compiled as the runner compiles it, without running it.
bool compiles(const QString& text, QString* error)
{
    if (const QString refusal = remote_text_refusal(text, QStringLiteral("the fuzzer")); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    try {
        KPTR<KCOMMAND> command(new_program_command(text, PGM_INTERNAL));
        compile_command_program(command.get());
    } catch (const DIVUD_EXCEPTION& failure) {
        *error = failure.Text();
    }
    if (kframe_on_stack(caller))
        kframe_pop_to(caller);
    // A command the text declared is not left for the fixed texts to meet.
    free_user_commands();
    return error->isEmpty();
}

bool run_chosen(const QString& text, QString* result, QString* error)
{
    if (!compiles(text, error))
        return false;
    const size_t pick = size_t(qHash(text, 0)) % std::size(command_texts);
    return run_automation_command(QString::fromLatin1(command_texts[pick]), result, error);
}

// The document of a fuzz run: its K messages go through run_chosen, its stored messages into
// the run's own folder, and no effect, macro or template file of the program is reached.
class FUZZ_AUTO_DOC : public AUTO_DOC {
protected:
    bool RunCommand(const QString& text, QString* result, QString* error) override
    {
        return run_chosen(text, result, error);
    }
    bool PerformEffect(int, int) override { return false; }
    QString LocateInTemplate(const QString&, int) const override { return QString(); }
    QString GraphicsFolder() const override { return g_folder->path(); }
    int LearnEmemItem() override { return 0; }
    bool PlayMacro(const QString&) override { return false; }
};

// What the input thread hands the document: the message checked there and, when it goes on,
// the main thread's handling, which the notice it posts starts.
void hand_on(AUTO_DOC& document, const QString& message)
{
    if (document.HandOn(message))
        QCoreApplication::sendPostedEvents(document.NoticeTarget(), QEvent::MetaCall);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    g_folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The stored messages of many runs are not kept.
    if (++g_runs % 1000 == 0) {
        QDir(g_folder->path()).removeRecursively();
        QDir().mkpath(g_folder->path());
    }
    const int protocol = data[0] & 3;
    const bool two_byte = (data[0] & 0x20) != 0;
    FUZZ_AUTO_DOC document;
    document.SetType(protocol);
    document.SetMachineId((data[0] >> 2) & 7);
    document.dont_report_errors = (data[0] & 0x40) != 0;
    AUTOMATION_FRAMER framer(protocol);
    if (two_byte) {
        for (size_t i = 1; i < size; i += 2) {
            const char16_t unit = char16_t(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0));
            if (framer.AddChar(unit) == AUTOMATION_FRAMER::complete) {
                const QString message = framer.Message();
                framer.Clear();
                hand_on(document, message);
            }
        }
    } else {
        AUTOMATION_BATCH batch;
        framer.FrameBytes(data, 1, qsizetype(size), &batch);
        for (qsizetype i = 0; i < batch.Count(); ++i) {
            if (batch.IsMessage(i))
                hand_on(document, batch.Text(i));
            else if (batch.IsBroken(i) && batch.BrokenCount(i) < 2)
                std::abort();   // a broken control form holds its control byte and its line end
        }
    }
    // Whatever ran for the link has ended, its frames with it.
    if (current_kframe() != bottom_kframe())
        std::abort();
    return 0;
}
