// A motion built by the real program: samples/motion_list.mcr hears "No Motion!" before a
// motion window is open, then builds a motion with motion_list and motion_obj_edit, saves
// it, reads it back and saves it again (the same bytes), and clears it. The files are read
// here as the motion document reads them.
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "support/program_run.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
class MotionListMacro : public ProgramRun {};

QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(MotionListMacro, BuildsSavesReopensAndClearsAMotion)
{
    ExpectCleanExit(Start({QStringLiteral("verbose"), SamplePath("motion_list.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("No Motion!")) << log.toStdString();
    EXPECT_TRUE(log.contains("Motion: built 1, again 1, cleared 1")) << log.toStdString();

    const QByteArray built = bytes_of(Dir() + "/built.mot");
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(bytes_of(Dir() + "/again.mot").toHex(), built.toHex());

    MOTION_DOC motion;
    ASSERT_EQ(motion.OpenFile(Dir() + "/built.mot", 0), 1) << motion.GetLoadWarnings().ErrorText().toStdString();
    ASSERT_EQ(motion.GetObjectCount(), 3);
    EXPECT_EQ(motion.GetMotionObj(0)->outgoing, 1);
    EXPECT_EQ(motion.GetMotionObj(1)->outgoing, 0);
    const MOTION_OBJ* inserted = motion.GetMotionObj(2);
    EXPECT_EQ(inserted->GetKind(), MOTION_OBJ::kind_background);
    EXPECT_EQ(inserted->GetMotion()->timing.start, 0.25);
    EXPECT_EQ(inserted->GetMotion()->timing.end, 0.75);
    EXPECT_FALSE(inserted->GetMotion()->Channel(channel_opacity)->IsIgnored());
    EXPECT_EQ(motion.GetComment(), QStringLiteral("Built from the language"));

    MOTION_DOC cleared;
    ASSERT_EQ(cleared.OpenFile(Dir() + "/cleared.mot", 0), 1);
    EXPECT_EQ(cleared.GetObjectCount(), 0);
}
} // namespace
