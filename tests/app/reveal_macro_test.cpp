// A reveal played by the real program: samples/sequence_reveal.mcr saves a card and a line
// of text as graphics, builds a sequence that cuts to the card and reveals the line over
// it, and plays it. Run as a process it reports the line on program and nothing playing.
// Run inside this process on a step clock the test moves, the program window is grabbed
// while the reveal plays: some grabs show part of the line (more white than the card alone,
// less than the whole line), and the last shows it all. The grabs are kept in the build
// folder's test-output.
#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/reveal.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/kframe.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <atomic>
#include <vector>

namespace
{
QString seed_file()
{
    return sample_file(QStringLiteral("sequence_new.seq"));
}

class RevealMacro : public ProgramRun {};

TEST_F(RevealMacro, CutsToTheCardAndRevealsTheLine)
{
    ASSERT_TRUE(QFile::copy(seed_file(), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("sequence_reveal.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Reveal: on program Line, playing 0")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/cut_reveal.seq"));
}

std::atomic<int64_t> g_step{0};
int64_t test_clock()
{
    return g_step.load();
}

class RevealWindows : public ProgramInProcess {
protected:
    void SetUp() override { m_previous_clock = set_step_clock(test_clock); }
    void TearDown() override
    {
        ProgramInProcess::TearDown();
        set_step_clock(m_previous_clock);
    }

    // The sample in the temporary folder, working there, without its closing "shutdown".
    static QString PreparedSample()
    {
        const QString folder = qEnvironmentVariable("TMPDIR");
        QFile::remove(folder + "/sequence_new.seq");
        if (!QFile::copy(seed_file(), folder + "/sequence_new.seq"))
            return {};
        QFile sample(sample_file(QStringLiteral("sequence_reveal.mcr")));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        QStringList kept;
        for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n')) {
            if (line.trimmed() == "shutdown")
                continue;
            kept << (line.startsWith("$folder = @working_dir") ? "$folder = \"" + folder + "\"" : line);
        }
        const QString path = QDir(folder).filePath(QStringLiteral("sequence_reveal_open.mcr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(kept.join(u'\n').toUtf8());
        return path;
    }

    // The view's own pixels (no window frame), kept in the build folder's test-output.
    static QImage Grab(QWidget* view, const QString& name)
    {
        if (!view)
            return {};
        const QImage shot = view->grab().toImage();
        const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../test-output");
        QDir().mkpath(folder);
        shot.save(folder + u'/' + name, "PNG");
        return shot;
    }

private:
    STEP_CLOCK m_previous_clock = nullptr;
};

int white_pixels(const QImage& shot)
{
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    return count;
}

TEST_F(RevealWindows, GrabsWhileTheRevealPlaysShowPartOfTheLine)
{
    const QString macro = PreparedSample();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    std::vector<QImage> during;
    int64_t last_shown = -1;
    // The clock moves one field a look. A reveal hands a picture over only when its count
    // changes, and it cannot pass a count before the main thread has drawn it: every count
    // is shown whatever the machine's speed.
    const bool ended = run_events_until(
        [&] {
            ++g_step;
            SEQ_DOC* sequence = get_seq_doc(false);
            auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
            EFFECT* effect = sequence ? sequence->CurrentEffect() : nullptr;
            const bool revealing = effect && effect->GetType() == effect_reveal && effect->GetWorker() &&
                                   !effect->GetWorker()->IsIdle();
            if (!sequence || !output)
                return false;
            CHANNEL_CONTROLLER* channels = get_channel_controller();
            DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
            if (sequence->IsPlaying() && revealing && program && program->GetView() &&
                output->FieldsShown() != last_shown) {
                last_shown = output->FieldsShown();
                if (during.size() < 40)
                    during.push_back(Grab(program->GetView(), QStringLiteral("sequence_reveal_%1.png").arg(during.size())));
            }
            return get_playing_doc() == nullptr && last_shown >= 0 && current_kframe() == bottom_kframe();
        },
        120000);
    ASSERT_TRUE(ended);
    ASSERT_FALSE(during.empty());

    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels->FindProgramDocument();
    ASSERT_TRUE(program && program->GetView());
    const QImage after = Grab(program->GetView(), QStringLiteral("sequence_reveal_after.png"));
    const int whole = white_pixels(after);
    // The first grab shows the card alone; some later ones part of the line, more than
    // nothing and less than all of it.
    const int none = white_pixels(during.front());
    EXPECT_LT(none, whole);
    int partial = 0;
    for (const QImage& shot : during) {
        const int white = white_pixels(shot);
        partial += white > none && white < whole;
    }
    EXPECT_GT(partial, 0);
}
} // namespace
