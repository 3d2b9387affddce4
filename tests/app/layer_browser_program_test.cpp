// Three awkward layer names with the layer browser shown, played headless by the real
// program twice: samples/layer_browser.mcr names the layers (a quote, the control
// character 4, text that reads like an option) and saves the graphic; the second run
// opens the file. Both read every name back whole and find nothing locked.
#include "support/program_run.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
class LayerBrowserProgram : public ProgramRun {};

TEST_F(LayerBrowserProgram, AwkwardNamesStayWholeAndLockNothingAndReopenTheSame)
{
    const QString names = QStringLiteral(" [a\"] [x") + QChar(4) + QStringLiteral("y] [lock=1], layers 3, locked 0");

    ExpectCleanExit(Start({SamplePath("layer_browser.mcr")}));
    const QString built = Log();
    EXPECT_TRUE(built.contains("Layer browser: saved 1" + names)) << built.toStdString();
    EXPECT_FALSE(built.contains("is not available yet")) << built.toStdString();
    ASSERT_TRUE(QFileInfo(Dir() + "/layer_browser.kvo").isFile());

    ExpectCleanExit(Start({SamplePath("layer_browser.mcr")}));
    const QString again = Log();
    EXPECT_TRUE(again.contains("Layer browser: read 1" + names)) << again.toStdString();
}
} // namespace
