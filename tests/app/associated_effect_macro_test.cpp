// A graphic's associated effect played by the real program: samples/associated_effect.mcr
// saves a motion built from the language, associates it with a red card in the preview and
// plays it with play_associated_effect; the effect form plays it as a motion effect at the
// motion's own rate, so the command returns only once its three seconds are over.
#include "support/program_run.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
class AssociatedEffectMacro : public ProgramRun {};

TEST_F(AssociatedEffectMacro, PlaysTheGraphicsMotionThroughTheEffectForm)
{
    QProcess* process = Start({SamplePath("associated_effect.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Associated effect: motion saved 1, played for 2 seconds or more 1, playing after 0"))
        << log.toStdString();
    EXPECT_TRUE(QFileInfo(Dir() + QStringLiteral("/fade_in.mot")).isFile());
}
} // namespace
