// Text editing played by the real program: samples/text_editing.mcr types three rows,
// replaces a selected word and every match of another, deletes a row, sets a tab stop at
// the cursor and lifts a word into a field of its own; the report reads the rows back.
#include "support/program_run.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{
class TextEditingMacro : public ProgramRun {};

TEST_F(TextEditingMacro, EditsTheTitleByCommands)
{
    QProcess* process = Start({SamplePath("text_editing.mcr")});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains("Edited: [Evening headlines] [Weather at nine], layers 2, stops tablist")) << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression("stops tablist[^\\n]*center"))) << log.toStdString();
}
} // namespace
