// The curve editor's point variables in a macro played by the real program, headless: the
// text "1" makes the selected Bezier end smooth, and a type the first point cannot take is
// refused with the reason in the log, which ends the macro there (the run ends with status
// 1, the line after it never runs).
#include "support/program_run.h"

namespace
{
class PointVariablesMacro : public ProgramRun {};

TEST_F(PointVariablesMacro, TheTextOneSmoothsAndTheFirstPointKeepsItsMoveto)
{
    const QString macro = WriteMacro(
        "points.mcr",
        "@root = root\n"
        "field box=(fbox 300 -300 -300 300) string=\"ON A CURVE\"\n"
        "baseline (curve moveto (point 0 0) lineto (point 100 0) bezier (point 110 50) (point 190 50) "
        "(point 200 0) lineto (point 300 0))\n"
        "view_show outline -noactivate\n"
        "curve_util nearest x=200 y=0\n"
        "@ptsmooth = \"1\"\n"
        "message_box (\"Point \" %% @ptindex %% \" after 1: \" %% @ptsmooth)\n"
        "curve_util nearest x=0 y=0\n"
        "@pttype = \"lineto\"\n"
        "message_box \"The first point took lineto\"\n"
        "shutdown\n");
    EXPECT_EQ(ExitCode(Start({macro})), std::optional<int>(1)) << Log().toStdString();
    const QString log = Log();
    EXPECT_TRUE(log.contains("Point 5 after 1: smooth")) << log.toStdString();
    EXPECT_TRUE(log.contains("Invalid assignment to @pttype")) << log.toStdString();
    EXPECT_TRUE(log.contains("the first point of a curve is always a moveto")) << log.toStdString();
    EXPECT_FALSE(log.contains("The first point took lineto")) << log.toStdString();
}
} // namespace
