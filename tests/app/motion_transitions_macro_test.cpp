// The transitions made of motions played by the real program: samples/motion_transitions.mcr
// saves five titles and plays a sequence that cuts to the first and goes on with a push up,
// a wipe left, a climb, an alternate push and a slide right. Run as a process it reports the
// first title on program again and nothing playing. Run inside this process on a step clock
// the test moves, the program window is grabbed at every field: halfway through each
// transition the picture is neither the title before it nor the one after it, and once the
// climb moves the incoming title's card is on air in place of the outgoing one. The grabs
// are kept in the build folder's test-output for people to look at.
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
#include <algorithm>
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

    // Once the climb moves, the incoming title's card is on air where the cards are and the
    // outgoing one is gone (a still part of the outgoing title): at a point of the card that
    // no row of either title covers, the first field shows the outgoing card's colour and
    // the fields once it moves the incoming one's, so the incoming rows (which start
    // halfway) never arrive over the outgoing card, nor does the card change at the last
    // field.
    const size_t climb = size_t(std::find(types.begin(), types.end(), int32_t(effect_climb)) - types.begin());
    ASSERT_GT(climb, size_t(0));
    const QImage going = settled(climb - 1);
    const QImage coming = settled(climb);
    ASSERT_FALSE(going.isNull());
    ASSERT_FALSE(coming.isNull());
    ASSERT_EQ(going.size(), coming.size());
    // Each card is its title's commonest colour.
    const auto commonest = [](const QImage& image) {
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        return std::max_element(counts.begin(), counts.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    };
    const QRgb going_card = commonest(going);
    const QRgb coming_card = commonest(coming);
    ASSERT_NE(going_card, coming_card);
    const auto card_in_both = [&](int x, int y) {
        return going.pixel(x, y) == going_card && coming.pixel(x, y) == coming_card;
    };
    // The point: a few lines above the lowest line where both titles show their card, below
    // every row, in the middle of that line.
    QPoint point(-1, -1);
    for (int y = going.height() - 1; y >= 0 && point.x() < 0; --y) {
        std::vector<int> across;
        for (int x = 0; x < going.width(); ++x)
            if (card_in_both(x, y))
                across.push_back(x);
        if (!across.empty())
            point = QPoint(across[across.size() / 2], y - 4);
    }
    ASSERT_GE(point.y(), 0);
    ASSERT_TRUE(card_in_both(point.x(), point.y()));
    // (A grab's position is the effect's as the field is shown, a field ahead at most.)
    int moving = 0;
    for (const GRAB& grab : grabs[order[climb]]) {
        if (grab.image.isNull())
            continue;
        if (grab.position <= 0.0) {
            EXPECT_EQ(grab.image.pixel(point), going_card) << "at the start";
            continue;
        }
        if (grab.position < 0.1)
            continue;
        ++moving;
        EXPECT_EQ(grab.image.pixel(point), coming_card) << "at " << grab.position;
    }
    EXPECT_GT(moving, 0);
}
} // namespace
