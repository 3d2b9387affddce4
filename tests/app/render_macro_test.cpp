// Rendering in the real program: samples/title_render.mcr builds a graphic of three shapes
// headless, the idle loop renders it while the macro waits, and the report shows the
// glyphs the renderer built in the glyph cache.
#include "support/program_run.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace
{
class RenderMacro : public ProgramRun {};
} // namespace

TEST_F(RenderMacro, TheIdleLoopRendersAGraphicBuiltHeadless)
{
    const QString sample = SamplePath("title_render.mcr");
    ASSERT_TRUE(QFileInfo::exists(sample)) << sample.toStdString();
    ExpectCleanExit(Start({sample}));

    const QString log = Log();
    const QRegularExpression report(
        QStringLiteral("Rendered 3 layers; the glyph cache holds (\\d+) of (\\d+) bytes"));
    const QRegularExpressionMatch match = report.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    // One glyph for each of the three shapes, well inside the budget.
    EXPECT_GT(match.captured(1).toLongLong(), 0);
    EXPECT_LT(match.captured(1).toLongLong(), match.captured(2).toLongLong());
    EXPECT_TRUE(log.contains("Vellastro Pro shutting down"));
}
