// The macro window in the program as it starts: recording on, the lines played from the
// command bar are written into the window, without any installing by the test.
#include "editviews/kedit/kedit_doc.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/recorder.h"
#include "shell/command_bar/command_bar.h"
#include "support/app_in_process.h"

#include <QLineEdit>
#include <QTest>

namespace
{
class MacroWindowProgram : public ProgramInProcess {
};
} // namespace

TEST_F(MacroWindowProgram, LinesPlayedFromTheBarWhileRecordingShowInTheWindow)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitUntilSettled());
    COMMAND_BAR* bar = get_command_bar();
    ASSERT_NE(bar, nullptr);
    bar->show();
    execute_command_text(QStringLiteral("learn"));
    ASSERT_TRUE(recording_on());
    for (const char* line : {"$mwp_a = 1", "$mwp_b = $mwp_a + 1"}) {
        bar->Edit()->setText(QString::fromLatin1(line));
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        ASSERT_TRUE(WaitUntilSettled());
    }
    KEDIT_DOC* window = get_kedit_doc(false);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->View(), nullptr);
    QString text;
    ASSERT_TRUE(window->GetText(text));
    EXPECT_EQ(text, QStringLiteral("$mwp_a = 1\n$mwp_b = $mwp_a + 1\n"));
    execute_command_text(QStringLiteral("learn"));
    EXPECT_FALSE(recording_on());
}
