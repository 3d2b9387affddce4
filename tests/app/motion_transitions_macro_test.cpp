// The transitions made of motions played by the real program: samples/motion_transitions.mcr
// saves five titles and plays a sequence that cuts to the first and goes on with a push up,
// a wipe left, a climb, an alternate push and a slide right. Run as a process it reports the
// first title on program again and nothing playing. Run inside this process on a step clock
// the test moves, the program window is grabbed at every field: halfway through each
// transition the picture is neither the title before it nor the one after it. The grabs are
// kept in the build folder's test-output for people to look at.
#include "effects/effect.h"
#include "effects/effect_thread.h"
#include "effects/program_output.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/kframe.h"
#include "sequence_windows.h"
#include "shell/child_frame.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QFile>
#include <QImage>
#include <map>
#include <vector>

namespace
{
class MotionTransitionsMacro : public ProgramRun {};

TEST_F(MotionTransitionsMacro, PlaysFiveTransitionsAndEndsOnTheFirstTitle)
{
    ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), Dir() + "/sequence_new.seq"));
    ExpectCleanExit(Start({SamplePath("motion_transitions.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Motion transitions: saved 1, opened 1, on program T1 top, playing 0"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Unexpected failure")) << log.toStdString();
    EXPECT_FALSE(log.contains("not available yet")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(Dir() + "/transitions.seq"));
}

class MotionTransitionsWindows : public SequenceWindowsTest {};

struct GRAB {
    QImage image;
    double position;
};

TEST_F(MotionTransitionsWindows, HalfwayEachTransitionShowsNeitherNeighbour)
{
    const QString macro = PreparedSample(QStringLiteral("motion_transitions.mcr"));
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));

    // The grabs of each event's effect in the order they played (cut, push up, wipe left,
    // climb, alternate push, slide right).
    std::vector<const EFFECT*> order;
    std::map<const EFFECT*, std::vector<GRAB>> grabs;
    std::vector<int32_t> types;
    const bool ended = play_sequence_fields({&Advance}, [&](const PROGRAM_FIELD& field) {
        if (!grabs.count(&field.effect)) {
            order.push_back(&field.effect);
            types.push_back(field.effect.GetType());
        }
        std::vector<GRAB>& kept = grabs[&field.effect];
        if (kept.size() < 120)
            kept.push_back({Grab(field.program.GetView(),
                                 QStringLiteral("motion_transitions_%1_%2.png").arg(order.size()).arg(kept.size())),
                            field.effect.GetShownPosition()});
    });
    ASSERT_TRUE(ended);
    EXPECT_FALSE(read_program_log().contains("Unexpected failure")) << read_program_log().toStdString();
    EXPECT_TRUE(read_program_log().contains("on program T1 top, playing 0")) << read_program_log().toStdString();
    const std::vector<int32_t> expected_types = {effect_cut, 2, 8, effect_climb, 30, 13};
    ASSERT_EQ(types, expected_types);

    // What each event left on program: its last grab at the end.
    const auto settled = [&](size_t event) -> QImage {
        const std::vector<GRAB>& kept = grabs[order[event]];
        return !kept.empty() && kept.back().position >= 1.0 ? kept.back().image : QImage();
    };
    for (size_t event = 1; event < order.size(); ++event) {
        SCOPED_TRACE(types[event]);
        const QImage before = settled(event - 1);
        const QImage after = settled(event);
        ASSERT_FALSE(before.isNull());
        ASSERT_FALSE(after.isNull());
        EXPECT_NE(before, after);
        int halfway = 0, neither = 0;
        for (const GRAB& grab : grabs[order[event]]) {
            if (grab.position < 0.3 || grab.position > 0.7 || grab.image.isNull())
                continue;
            ++halfway;
            neither += grab.image != before && grab.image != after;
        }
        EXPECT_GT(halfway, 0);
        EXPECT_EQ(neither, halfway);
    }
}
} // namespace
