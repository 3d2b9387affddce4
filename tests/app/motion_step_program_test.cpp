// The effect form following the motion window's time cursor in the real program, run
// inside this process: samples/motion_step.mcr puts a blue card on program and a red one on
// preview and brings up the motion window and the effect form. A move of the motion
// document's time (what the motion window's time cursor does; its editor is not part of
// this program) reaches the form through the motion notifier, and the form plays the
// motion's frame at that time through the effect document in stepping mode: the job's
// single frame goes to the program window, which keeps it once the run is over. Each frame
// shown is the picture effect_frame gives of that field (ImageMagick's compare). With the
// motion window hidden, its next move ends stepping and the program window shows its own
// graphic again.
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/effect_view.h"
#include "effects/program_output.h"
#include "editviews/titleview/kgen_view.h"
#include "fileio/picture_import.h"
#include "motion/motion_doc.h"
#include "pixels/fbuf.h"
#include "sequence_windows.h"
#include "shell/child_frame.h"
#include "support/app_in_process.h"
#include "video/channel_controller.h"
#include "support/tool_locale.h"

#include <QProcess>
#include <vector>

namespace
{
class MotionStepProgram : public SequenceWindowsTest {};

int64_t pixels_differing(const QString& a, const QString& b)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

bool write_targa(const QString& path, const FBUF& picture)
{
    PICTURE_IMPORT writer;
    return writer.export_picture_file(path, picture, 32, false, false) == 1;
}

TEST_F(MotionStepProgram, EachTimeCursorMovePutsTheMotionFrameOnTheProgramWindow)
{
    const QString macro = PreparedSample(QStringLiteral("motion_step.mcr"));
    ASSERT_FALSE(macro.isEmpty());
    const QString folder = qEnvironmentVariable("TMPDIR");
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_TRUE(read_program_log().contains("Motion step: ready")) << read_program_log().toStdString();

    EFFECT_DOC* document = get_effect_doc(false);
    EFFECT_VIEW* form = effect_view_of(document);
    MOTION_DOC* motion = get_motion_doc(0);
    ASSERT_TRUE(document && form && motion);
    CHILD_FRAME* motion_window = frame_of_document(motion);
    ASSERT_NE(motion_window, nullptr);
    ASSERT_TRUE(motion_window->isVisible());
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    DIVUD_DOC* program = channels ? channels->FindProgramDocument() : nullptr;
    auto* program_view = program ? dynamic_cast<KGEN_VIEW*>(program->GetView()) : nullptr;
    ASSERT_NE(program_view, nullptr);
    auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
    ASSERT_NE(output, nullptr);

    struct STEP {
        double time;
        int32_t index;
        QString shown;
    };
    std::vector<STEP> steps = {{0.3, 0, {}}, {0.6, 0, {}}, {0.1, 0, {}}};
    for (STEP& step : steps) {
        SCOPED_TRACE(step.time);
        motion->SetCurrentTime(step.time, nullptr);
        ASSERT_TRUE(run_events_until([&] { return !document->IsPlaying(); }, 120000));
        ASSERT_TRUE(form->IsStepping());
        EFFECT* effect = form->GetEffect();
        ASSERT_TRUE(effect && effect->GetType() == effect_motion);
        const int32_t count = effect->ComputeFrameCount();
        step.index = int32_t(step.time * count);
        // Played through the effect document: the form's own effect stands at the step.
        EXPECT_DOUBLE_EQ(effect->GetShownPosition(), std::min(1.0, double(step.index) / double(count)));
        // The program window shows the frame the job handed over, after the run too.
        FBUF* shown = output->Shown();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(program_view->PlayedPicture(), shown);
        // Something of the cards on it.
        int64_t drawn = 0;
        for (int y = 0; y < shown->Height(); y += 4)
            for (int x = 0; x < shown->Width(); x += 4)
                drawn += (shown->GetPixel(x, y) >> 24) != 0;
        EXPECT_GT(drawn, 1000);
        step.shown = QStringLiteral("%1/step_%2.tga").arg(folder).arg(step.index);
        ASSERT_TRUE(write_targa(step.shown, *shown));
    }

    // Hidden, the motion window's next move ends stepping: the program shows its graphic
    // once it is drawn anew (the last frame on air stays until then).
    motion_window->hide();
    motion->SetCurrentTime(0.5, nullptr);
    ASSERT_TRUE(run_events_until([&] { return !document->IsPlaying(); }, 120000));
    EXPECT_FALSE(form->IsStepping());
    EXPECT_TRUE(run_events_until([&] { return program_view->PlayedPicture() == nullptr; }, 120000));

    // Each frame shown is effect_frame's picture of its field.
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.time);
        KPTR<EFFECT> reference(create_effect_by_type(form->GetEffect(), effect_motion));
        KPTR<FBUF> frame(cmd_effect_frame(reference.get(), step.index / 2, step.index % 2, frame_per_field));
        ASSERT_TRUE(frame);
        const QString expected = QStringLiteral("%1/frame_%2.tga").arg(folder).arg(step.index);
        ASSERT_TRUE(write_targa(expected, *frame));
        EXPECT_EQ(pixels_differing(step.shown, expected), 0);
    }
}
} // namespace
