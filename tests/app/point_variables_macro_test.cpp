// The curve editor's point variables in a macro played by the real program, headless: the
// text "1" makes the selected Bezier end smooth, and a type or smoothness the selected point
// cannot take (lineto for the first point, symmetric for a moveto or for a Bezier end
// before a line) is refused with the reason in the log, which ends the macro there (the run
// ends with status 1, the line after it never runs).
#include "support/program_run.h"

namespace
{
class PointVariablesMacro : public ProgramRun {};

TEST_F(PointVariablesMacro, TheTextOneSmoothsAndWhatAPointCannotTakeIsRefused)
{
    const QString start =
        "@root = root\n"
        "field box=(fbox 300 -300 -300 300) string=\"ON A CURVE\"\n"
        "baseline (curve moveto (point 0 0) lineto (point 100 0) bezier (point 110 50) (point 190 50) "
        "(point 200 0) lineto (point 300 0))\n"
        "view_show outline -noactivate\n";
    struct CASE {
        const char* name;
        const char* lines;         // after the curve editor is open
        QStringList logged;        // each in the log
        const char* never_logged;  // the line after the refusal
    } cases[] = {
        {"lineto for the first point",
         "curve_util nearest x=200 y=0\n"
         "@ptsmooth = \"1\"\n"
         "message_box (\"Point \" %% @ptindex %% \" after 1: \" %% @ptsmooth)\n"
         "curve_util nearest x=0 y=0\n"
         "@pttype = \"lineto\"\n"
         "message_box \"The first point took lineto\"\n",
         {"Point 5 after 1: smooth", "Invalid assignment to @pttype", "the first point of a curve is always a moveto"},
         "The first point took lineto"},
        {"symmetric for the moveto",
         "curve_util nearest x=0 y=0\n"
         "@ptsmooth = \"symmetric\"\n"
         "message_box \"The moveto took symmetric\"\n",
         {"Invalid assignment to @ptsmooth", "the point has no curve on both sides to be smooth through"},
         "The moveto took symmetric"},
        {"symmetric for a Bezier end before a line",
         "curve_util nearest x=200 y=0\n"
         "@ptsmooth = \"symmetric\"\n"
         "message_box \"The end before a line took symmetric\"\n",
         {"Invalid assignment to @ptsmooth", "only a Bezier end before a handle can be symmetric"},
         "The end before a line took symmetric"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString macro = WriteMacro("points.mcr", start + QString::fromLatin1(c.lines) + "shutdown\n");
        EXPECT_EQ(ExitCode(Start({macro})), std::optional<int>(1)) << Log().toStdString();
        // The log holds the runs before too: what each case looks for is its own.
        const QString log = Log();
        for (const QString& line : c.logged)
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(c.never_logged))) << log.toStdString();
    }
}
} // namespace
