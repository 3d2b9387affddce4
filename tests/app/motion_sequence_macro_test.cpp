// A motion played by the real program: samples/motion_sequence.mcr saves two cards, makes
// the motion window's motion bring the second card in from the left while it fades in,
// saves it as a .mot file, and plays a sequence that cuts to the first (blue) card and
// plays the second (red) with the motion. Run as a process it reports the second card on
// program and nothing playing. Run inside this process on a step clock the test moves, the
// program window is grabbed while the motion plays: halfway through, the card is neither
// the blue graphic nor the red one; afterwards it is red. The grabs are kept in the build
// folder's test-output.
#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/kframe.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/spline_motion_desc.h"
#include "sequence_windows.h"
#include "shell/child_frame.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

namespace
{
QString seed_file()
{
    return sample_file(QStringLiteral("sequence_new.seq"));
}

class MotionSequenceMacro : public ProgramRun {};

TEST_F(MotionSequenceMacro, SavesAMotionAndPlaysItAsASequenceEvent)
{
    ASSERT_TRUE(QFile::copy(seed_file(), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("motion_sequence.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Motion sequence: motion 1, saved 1, opened 1, on program M2 card, playing 0"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Unexpected failure")) << log.toStdString();
    // The motion as saved: the incoming graphic comes in sideways.
    MOTION_DOC motion;
    ASSERT_EQ(motion.OpenFile(Dir() + "/slide_in.mot", 0), 1) << motion.GetLoadWarnings().ErrorText().toStdString();
    ASSERT_EQ(motion.GetObjectCount(), 2);
    EXPECT_FALSE(motion.GetMotionObj(1)->GetMotion()->Channel(channel_x_position)->IsIgnored());
    EXPECT_TRUE(motion.GetMotionObj(0)->GetMotion()->Channel(channel_x_position)->IsIgnored());
    EXPECT_TRUE(QFile::exists(Dir() + "/cut_motion.seq"));
}

class MotionSequenceWindows : public SequenceWindowsTest {};

bool mostly_blue(const QColor& c)
{
    return c.blue() > 120 && c.red() < 40;
}

bool mostly_red(const QColor& c)
{
    return c.red() > 120 && c.blue() < 40;
}

// Points across the card, in the frame's coordinates.
std::vector<QPoint> card_points(QWidget* view)
{
    std::vector<QPoint> points;
    for (int i = 1; i <= 9; ++i)
        points.push_back(view->mapTo(child_frame_of(view), QPoint(view->width() * i / 10, view->height() * 35 / 100)));
    return points;
}

TEST_F(MotionSequenceWindows, HalfwayTheProgramWindowShowsNeitherCard)
{
    const QString macro = PreparedSample(QStringLiteral("motion_sequence.mcr"));
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));

    struct GRAB {
        QImage image;
        double position;
    };
    std::vector<GRAB> during;
    QWidget* view = nullptr;
    const auto motion = [](const EFFECT& effect) { return effect.GetType() == effect_motion; };
    const bool ended = play_sequence_fields({&Advance, motion}, [&](const PROGRAM_FIELD& field) {
        view = field.program.GetView();
        if (during.size() < 80)
            during.push_back({Grab(view, QStringLiteral("motion_sequence_%1.png").arg(during.size())),
                              field.effect.GetShownPosition()});
    });
    ASSERT_TRUE(ended);
    ASSERT_FALSE(during.empty());
    EXPECT_FALSE(read_program_log().contains("Unexpected failure")) << read_program_log().toStdString();

    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels->FindProgramDocument();
    ASSERT_TRUE(program && program->GetView());
    view = program->GetView();
    const std::vector<QPoint> points = card_points(view);
    // Halfway: some point of the card is not the blue graphic's, and some not the red one's.
    int neither = 0, halfway = 0;
    for (const GRAB& grab : during) {
        if (grab.position < 0.3 || grab.position > 0.7 || grab.image.isNull())
            continue;
        ++halfway;
        bool not_blue = false, not_red = false;
        for (const QPoint& point : points) {
            const QColor colour = grab.image.pixelColor(point);
            not_blue = not_blue || !mostly_blue(colour);
            not_red = not_red || !mostly_red(colour);
        }
        neither += not_blue && not_red;
    }
    EXPECT_GT(halfway, 0);
    EXPECT_EQ(neither, halfway);
    const QImage after = Grab(view, QStringLiteral("motion_sequence_after.png"));
    for (const QPoint& point : points)
        EXPECT_TRUE(mostly_red(after.pixelColor(point))) << after.pixelColor(point).name().toStdString();
    EXPECT_EQ(get_playing_doc(), nullptr);
    EXPECT_TRUE(read_program_log().contains("on program M2 card, playing 0"));
}
} // namespace
