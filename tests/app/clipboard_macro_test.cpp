// Cut, copy and paste played by the real program: samples/clipboard.mcr copies the
// current style's detail, pastes it after itself and cuts it again, through the
// program's own clipboard.
#include "support/program_run.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{
class ClipboardMacro : public ProgramRun {};

int faces(const QString& line)
{
    return int(line.count(QStringLiteral("(face")));
}

TEST_F(ClipboardMacro, CopiesPastesAndCutsTheStylesDetail)
{
    ExpectCleanExit(Start({SamplePath("clipboard.mcr")}));
    const QString log = Log();
    const QString before = QRegularExpression("Before: ([^\n]*)").match(log).captured(1);
    EXPECT_EQ(faces(before), 1) << log.toStdString();
    const QString after_paste = QRegularExpression("After paste: ([^\n]*)").match(log).captured(1);
    const QString after_cut = QRegularExpression("After cut: ([^\n]*)").match(log).captured(1);
    EXPECT_EQ(faces(after_paste), 2) << after_paste.toStdString();
    EXPECT_EQ(faces(after_cut), 1) << after_cut.toStdString();
    EXPECT_TRUE(after_cut.contains("(edge")) << after_cut.toStdString();
}
} // namespace
