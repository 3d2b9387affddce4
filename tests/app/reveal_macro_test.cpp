// A reveal played by the real program: samples/sequence_reveal.mcr saves a card and a word
// as graphics, builds a sequence that cuts to the card and reveals the word over it, saves
// the sequence and plays it. Run as a process it reports the word on program and nothing
// playing, and the program's graphic saved after the play shows the whole word. Run inside
// this process on a step clock the test moves, the program channel is grabbed each time it
// shows a new picture while the reveal plays: the grabs hold more and more of the word, some
// of them only part of it, the last all of it.
//
// samples/reveal_save.mcr writes a reveal of a five-letter word to disk a field a file: as
// many fields as the reveal lasts, from no letter to the whole word, the letters coming in
// order.
#include "program_on_step_clock.h"
#include "saved_pictures.h"
#include "support/app_in_process.h"
#include "support/program_run.h"

#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/reveal.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/kframe.h"
#include "pixels/fbuf.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
QString seed_file()
{
    return sample_file(QStringLiteral("sequence_new.seq"));
}

// The white of the word's letters: the card and the background are far darker.
bool lit(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) > 200 && (pixel & 0xFF) > 200;
}

// The lit pixels of a picture inside a box (the whole picture when none), and the first and
// last columns that hold one (-1 when none does).
struct LIGHT {
    int64_t pixels = 0;
    int left = -1;
    int right = -1;
    int top = -1;
    int bottom = -1;
};

LIGHT light_of(const FBUF& picture, const LIGHT* box = nullptr)
{
    const int x0 = box ? std::max(box->left, 0) : 0;
    const int x1 = box ? std::min(box->right, picture.Width() - 1) : picture.Width() - 1;
    const int y0 = box ? std::max(box->top, 0) : 0;
    const int y1 = box ? std::min(box->bottom, picture.Height() - 1) : picture.Height() - 1;
    LIGHT light;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (!lit(picture.GetPixel(x, y)))
                continue;
            ++light.pixels;
            light.left = light.left < 0 ? x : std::min(light.left, x);
            light.right = std::max(light.right, x);
            light.top = light.top < 0 ? y : std::min(light.top, y);
            light.bottom = std::max(light.bottom, y);
        }
    return light;
}

// The box of the word, a few pixels wider on every side.
LIGHT word_box(const LIGHT& word)
{
    LIGHT box = word;
    box.left -= 4;
    box.right += 4;
    box.top -= 4;
    box.bottom += 4;
    return box;
}

class RevealMacro : public ProgramRun {};

TEST_F(RevealMacro, CutsToTheCardAndRevealsTheWord)
{
    ASSERT_TRUE(QFile::copy(seed_file(), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("sequence_reveal.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Reveal: on program Line, playing 0")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/cut_reveal.seq"));

    // Every letter is shown again at the end: white faces over the card.
    FBUF picture(720, 486);
    QString error;
    ASSERT_TRUE(read_saved_targa(Dir() + "/revealed.tga", picture, &error)) << error.toStdString();
    int white = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            white += (picture.GetPixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
    EXPECT_GT(white, 300);
}

TEST_F(RevealMacro, ARevealWrittenToDiskHoldsEachFieldItLastsWithTheLettersInOrder)
{
    ExpectCleanExit(Start({SamplePath("reveal_save.mcr")}));
    // Five letters at 20 a second on the program's clock of 60 fields a second (its
    // standard is NTSC until told otherwise) last 15 fields: the files hold field 0, with
    // nothing typed yet, to field 15, the end.
    const int steps = int(std::ceil(5.0 / 20.0 * 60.0));
    ASSERT_EQ(steps, REVEAL::StepCount(5, 20.0, 60.0));
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Reveal saved: %1 fields").arg(steps + 1))) << log.toStdString();
    QStringList expected;
    for (int i = 0; i <= steps; ++i)
        expected << QStringLiteral("typed%1.tga").arg(i, 2, 10, QLatin1Char('0'))
                 << QStringLiteral("typed%1_key.tga").arg(i, 2, 10, QLatin1Char('0'));
    expected.sort();
    EXPECT_EQ(QDir(Dir()).entryList({QStringLiteral("typed*.tga")}, QDir::Files, QDir::Name), expected);

    std::vector<LIGHT> fields;
    for (int i = 0; i <= steps; ++i) {
        FBUF picture(720, 486);
        QString error;
        ASSERT_TRUE(read_saved_targa(Dir() + QStringLiteral("/typed%1.tga").arg(i, 2, 10, QLatin1Char('0')), picture,
                                     &error))
            << error.toStdString();
        fields.push_back(light_of(picture));
    }
    // Nothing at the start, the whole word at the end; the letters come from the left, one
    // after another: the lit part only grows, rightwards, through every count from 0 to 5.
    const LIGHT& word = fields.back();
    EXPECT_EQ(fields.front().pixels, 0);
    ASSERT_GT(word.pixels, 300);
    std::vector<int64_t> levels;
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GE(fields[i].pixels, fields[i - 1].pixels);
            EXPECT_GE(fields[i].right, fields[i - 1].right);
        }
        if (fields[i].pixels > 0)
            EXPECT_EQ(fields[i].left, word.left);
        if (levels.empty() || levels.back() != fields[i].pixels)
            levels.push_back(fields[i].pixels);
    }
    EXPECT_EQ(levels.size(), 6u);
}

// The sample played inside this process, on a step clock the test moves.
class RevealOnProgram : public ProgramOnStepClock {
protected:
    // sequence_reveal.mcr working in the folder, without its closing "shutdown".
    static QString PreparedSample(const QString& folder)
    {
        QFile sample(sample_file(QStringLiteral("sequence_reveal.mcr")));
        if (!QFile::copy(seed_file(), folder + "/sequence_new.seq") || !sample.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(sample.readAll());
        text.replace(QStringLiteral("$folder = @working_dir"), QStringLiteral("$folder = \"%1\"").arg(folder));
        text.replace(QStringLiteral("\nshutdown"), QStringLiteral("\n"));
        const QString path = folder + QStringLiteral("/sequence_reveal_open.mcr");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return {};
        return path;
    }
};

TEST_F(RevealOnProgram, GrabsOfTheProgramWhileItPlaysShowPartOfTheWordAndTheLastAllOfIt)
{
    const QString folder = qEnvironmentVariable("TMPDIR") + QStringLiteral("/reveal_on_program");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString macro = PreparedSample(folder);
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));

    std::vector<KPTR<FBUF>> grabs;
    bool reveal_ran = false;
    int64_t shown_grabbed = -1;
    int64_t handed_at_step = -1;
    int64_t shown_at_step = -1;
    // The clock moves one field at a time. While the reveal's job runs it moves only once
    // the job has made its pass for the field (it waits for the next) and a picture it
    // handed over has been shown on program: however slow the machine, the reveal never
    // falls behind the clock, and every picture it presents is grabbed.
    const bool ended = run_events_until(
        [&] {
            SEQ_DOC* sequence = get_seq_doc(false);
            auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
            auto* reveal = sequence ? dynamic_cast<REVEAL*>(sequence->CurrentEffect()) : nullptr;
            const EFFECT_THREAD* worker = reveal ? reveal->GetWorker() : nullptr;
            const bool running = reveal && reveal->HasJob() && worker && !worker->IsIdle();
            if (running && output) {
                reveal_ran = true;
                if (output->FieldsShown() != shown_grabbed && output->Shown()) {
                    shown_grabbed = output->FieldsShown();
                    grabs.emplace_back(new FBUF(*output->Shown()));
                }
            }
            const bool caught_up =
                !running || !output ||
                (reveal->GetDueStep() > Now() &&
                 (output->FieldsHandedOver() == handed_at_step || output->FieldsShown() != shown_at_step));
            if (caught_up) {
                // Counted before the clock moves: what the job hands over for the next field
                // is awaited.
                handed_at_step = output ? output->FieldsHandedOver() : -1;
                shown_at_step = output ? output->FieldsShown() : -1;
                Advance();
            }
            return reveal_ran && get_playing_doc() == nullptr && current_kframe() == bottom_kframe();
        },
        300000);
    ASSERT_TRUE(ended) << "grabs " << grabs.size();
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_GE(grabs.size(), 2u);

    // The whole word as the program saved it after the play is the measure.
    FBUF full(720, 486);
    QString error;
    ASSERT_TRUE(read_saved_targa(folder + "/revealed.tga", full, &error)) << error.toStdString();
    const LIGHT word = light_of(full);
    ASSERT_GT(word.pixels, 300);
    const LIGHT box = word_box(word);

    std::vector<LIGHT> seen;
    for (const KPTR<FBUF>& grab : grabs)
        seen.push_back(light_of(*grab, &box));
    int partial = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0)
            EXPECT_GE(seen[i].pixels, seen[i - 1].pixels);
        // Some letters but not the last: the first letters, from the word's left.
        if (seen[i].pixels > 0 && seen[i].right < word.right - 2) {
            ++partial;
            EXPECT_LE(std::abs(seen[i].left - word.left), 1);
            EXPECT_LT(seen[i].pixels, word.pixels);
        }
    }
    EXPECT_EQ(seen.front().pixels, 0);
    EXPECT_GE(partial, 1);
    // The last grab holds the whole word.
    const LIGHT& last = seen.back();
    EXPECT_LE(std::abs(last.left - word.left), 1);
    EXPECT_LE(std::abs(last.right - word.right), 1);
    EXPECT_NEAR(double(last.pixels), double(word.pixels), 0.03 * double(word.pixels));
}
} // namespace
