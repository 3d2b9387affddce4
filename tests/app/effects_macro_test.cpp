// Effects made by their commands in the real program: samples/effects.mcr makes a cut, a
// dissolve and a clear, edits the dissolve in place and writes all three back as the
// commands that make them.
#include "support/program_run.h"

#include <gtest/gtest.h>

namespace
{
class EffectsMacro : public ProgramRun {};

TEST_F(EffectsMacro, MakesEditsAndWritesBackACutADissolveAndAClear)
{
    QProcess* process = Start({SamplePath("effects.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    // A cut and a clear write their one-step rate (no units, preset 0); the clear moves the
    // whole graphic (2) though asked for the layers.
    EXPECT_TRUE(log.contains("Effects: efx_cut units=none preset=0 | dissolve pause rate=1.5 "
                             "intime=\"00:00:01:00\" | efx_clear units=none preset=0 | rate 1.5, clear moves 2"))
        << log.toStdString();
}
} // namespace
