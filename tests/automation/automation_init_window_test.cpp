// automation_init on a desktop with the program's templates: without an automation window
// it opens one (there is no other way for a macro to reach the link) and connects through
// the host it names; with one open it connects that one, and never makes a second.
#include "automation/auto_doc.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "support/desktop_test_support.h"
#include "support/program_folders.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

namespace
{
class AutomationInitWindow : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The link's socket is named in the runtime folder, and a socket's name holds at
        // most 107 bytes: the folder lies at a short path of its own, whatever TMPDIR is.
        // The test runs under a TMPDIR deeper than any machine's, so that a folder made
        // below TMPDIR would fail it here rather than only on such a machine.
        m_saved_tmpdir = qgetenv("TMPDIR");
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        const QString deep_tmpdir = test_root_dir() +
                                    QStringLiteral("/a-temporary-folder-as-deep-as-some-machines-have-it/") +
                                    QString(40, QLatin1Char('t'));
        QDir().mkpath(deep_tmpdir);
        qputenv("TMPDIR", deep_tmpdir.toLocal8Bit());
        m_runtime = make_short_runtime_dir();
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toLocal8Bit());
        if (SETTINGS* settings = GetSettings()) {
            m_saved_settings = {settings->automation_enabled, settings->automation_type, settings->automation_hostname};
            settings->automation_enabled = 0;   // the window leaves the link to the command
            settings->automation_type = 3;
        }
        ASSERT_TRUE(m_runtime->isValid());
    }
    void TearDown() override
    {
        if (AUTO_DOC* automation = find_automation_doc()) {
            automation->CloseLink();
            manager->GetTemplate(kind_automation)->CloseDocument(automation);
        }
        Settle();
        if (SETTINGS* settings = GetSettings()) {
            settings->automation_enabled = m_saved_settings.enabled;
            settings->automation_type = m_saved_settings.type;
            settings->automation_hostname = m_saved_settings.host;
        }
        qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
        qputenv("TMPDIR", m_saved_tmpdir);
        DesktopTest::TearDown();
    }

    static int AutomationDocuments()
    {
        int count = 0;
        DOC_ITERATOR it(kind_automation, 0, channel_any, false);
        while (it.Next())
            ++count;
        return count;
    }

    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_saved_runtime;
    QByteArray m_saved_tmpdir;
    struct {
        int32_t enabled = 0;
        int32_t type = 0;
        QString host;
    } m_saved_settings;
};
} // namespace

TEST_F(AutomationInitWindow, OpensTheWindowOnceAndConnectsThroughTheHost)
{
    ASSERT_EQ(find_automation_doc(), nullptr);
    execute_command_text(QStringLiteral("automation_init \"news_link\""));
    AUTO_DOC* automation = find_automation_doc();
    ASSERT_NE(automation, nullptr);
    EXPECT_NE(FrameOf(automation), nullptr);
    EXPECT_TRUE(automation->IsLinkOpen());
    EXPECT_EQ(GetSettings()->automation_hostname, QStringLiteral("news_link"));
    EXPECT_TRUE(automation->LogText().contains(QStringLiteral("Server created through"))) << automation->LogText().toStdString();

    // A second call reaches the same window; closing leaves the window open.
    execute_command_text(QStringLiteral("automation_init \"news_link\""));
    EXPECT_EQ(find_automation_doc(), automation);
    EXPECT_EQ(AutomationDocuments(), 1);
    execute_command_text(QStringLiteral("automation_close"));
    EXPECT_FALSE(automation->IsLinkOpen());
    EXPECT_EQ(find_automation_doc(), automation);
}
