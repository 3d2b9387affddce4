// The automation and E-MEM windows: the boxes follow the type, Default Doc is for I.I.I.
// only, a new port reconnects, the status log is cut to its second half, and pictures of
// both windows.
#include "automation/auto_doc.h"
#include "automation/auto_view.h"
#include "devices/comm_channel.h"
#include "automation/emem_doc.h"
#include "automation/emem_view.h"
#include "klang/settings.h"
#include "support/language_scope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include <vector>

namespace
{
class AutoView : public ::testing::Test {
protected:
    void SetUp() override
    {
        language.emplace(false);
        SETTINGS* settings = GetSettings();
        ASSERT_NE(settings, nullptr);
        settings->automation_enabled = 0;
        settings->automation_type = 3;
        settings->automation_hostname = QStringLiteral("auto_view_%1_a").arg(::getpid());
        document = std::make_unique<AUTO_DOC>();
        view = std::make_unique<AUTO_VIEW>();
        view->AttachDocument(document.get());
        view->OnInitialUpdate();
        view->resize(900, 220);
    }
    void TearDown() override
    {
        view.reset();
        document.reset();
        language.reset();
    }

    void ChooseType(int type)
    {
        view->TypeList()->setCurrentIndex(type);
        emit view->TypeList()->activated(type);
    }

    static void SavePicture(QWidget* widget, const QString& name)
    {
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(folder);
        EXPECT_TRUE(shot.save(folder + u'/' + name));
    }

    std::optional<ktest::LANGUAGE_SCOPE> language;
    std::unique_ptr<AUTO_DOC> document;
    std::unique_ptr<AUTO_VIEW> view;
};
} // namespace

TEST_F(AutoView, TheBoxesFollowTheType)
{
    const struct {
        int type;
        bool boxes;
        bool default_doc;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, false}, {3, true, true}};
    for (const auto& c : cases) {
        ChooseType(c.type);
        EXPECT_EQ(view->EnabledBox()->isEnabled(), c.boxes) << c.type;
        EXPECT_EQ(view->UnicodeBox()->isEnabled(), c.boxes) << c.type;
        EXPECT_EQ(view->DefaultDocList()->isEnabled(), c.default_doc) << c.type;
        EXPECT_EQ(view->DefaultDocLabel()->isEnabled(), c.default_doc) << c.type;
        EXPECT_TRUE(view->PortEdit()->isEnabled());
    }
    // None switches both boxes off.
    ChooseType(3);
    view->EnabledBox()->click();
    view->UnicodeBox()->click();
    EXPECT_TRUE(view->EnabledBox()->isChecked());
    EXPECT_TRUE(view->UnicodeBox()->isChecked());
    ChooseType(0);
    EXPECT_FALSE(view->EnabledBox()->isChecked());
    EXPECT_FALSE(view->UnicodeBox()->isChecked());
    view->OnIdle();
    EXPECT_FALSE(document->IsLinkOpen());
    EXPECT_EQ(GetSettings()->automation_unicode, 0);
}

TEST_F(AutoView, ANewPortReconnects)
{
    ChooseType(3);
    view->EnabledBox()->click();
    ASSERT_TRUE(document->IsLinkOpen()) << document->LogText().toStdString();
    EXPECT_TRUE(document->Channel().PortName().endsWith(QStringLiteral("AUTO_VIEW_%1_A").arg(::getpid())));
    SavePicture(view.get(), QStringLiteral("automation_window.png"));

    // The window waits between closing the old link and opening the new one; the test's
    // clock sees what stands at that moment.
    std::vector<int64_t> pauses;
    bool closed_while_waiting = false;
    const AUTO_VIEW::PAUSE previous = AUTO_VIEW::SetPause([&](int64_t milliseconds) {
        pauses.push_back(milliseconds);
        closed_while_waiting = !document->IsLinkOpen() && document->LogText().endsWith(u"Automation closed.\r\n");
    });
    const QString second = QStringLiteral("auto_view_%1_b").arg(::getpid());
    view->PortEdit()->clear();
    QTest::keyClicks(view->PortEdit(), second);
    EXPECT_TRUE(view->IsChanged());
    view->OnIdle();
    AUTO_VIEW::SetPause(previous);
    EXPECT_EQ(pauses, std::vector<int64_t>{100});
    EXPECT_TRUE(closed_while_waiting);
    EXPECT_FALSE(view->IsChanged());
    EXPECT_TRUE(document->Channel().PortName().endsWith(second.toUpper()));
    const QString log = document->LogText();
    EXPECT_LT(log.indexOf(u"Automation closed."), log.lastIndexOf(u"Server created through"));
    EXPECT_EQ(GetSettings()->automation_hostname, second);
    EXPECT_EQ(view->AppliedPort(), second);
    // The window shows what the document logged.
    EXPECT_TRUE(view->LogEdit()->toPlainText().contains(u"Automation closed."));
}

TEST_F(AutoView, ALongLogKeepsItsSecondHalf)
{
    view->AppendLog(QString(30000, u'x'));
    view->AppendLog(QStringLiteral("new line\r\n"));
    EXPECT_EQ(view->LogText().size(), 15000 + 10);
    EXPECT_TRUE(view->LogText().endsWith(QStringLiteral("new line\r\n")));
    // The line of 15,008 characters shows its first 1,000 and its length.
    EXPECT_EQ(view->LogEdit()->toPlainText(), QString(1000, u'x') + QStringLiteral(" \u2026 (15008 characters)"));
}

namespace
{
// What the edit shows of a whole log: a line to a block (CR LF as one break, no empty line
// after the last one), a line longer than 1,000 characters as its first 1,000 (999 when the
// thousandth begins a surrogate pair) and its length, a character that would break the line
// (a CR or LF alone, a paragraph or line separator) as a blank.
QString shown_form(const QString& log)
{
    QStringList lines = log.split(QStringLiteral("\r\n"));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.size() > 1000) {
            const int keep = line[999].isHighSurrogate() ? 999 : 1000;
            line = line.left(keep) + QStringLiteral(" \u2026 (%1 characters)").arg(line.size());
        }
        for (QChar& c : line)
            if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
                c = u' ';
    }
    return lines.join(u'\n');
}
} // namespace

// The edit is changed only where the log changes (cut at its top, added to at its end), and
// shows after every addition what the whole log would give, every line of it, long ones cut.
TEST_F(AutoView, TheEditShowsTheLogThroughEveryCut)
{
    const auto line = [](int length, QChar fill) { return QString(length, fill) + QStringLiteral("\r\n"); };
    const QString pair = QStringLiteral("\U0001F600");   // a surrogate pair
    const struct {
        const char* name;
        std::vector<QString> added;
    } cases[] = {
        {"long lines, then short ones", {line(30000, u'a'), line(16000, u'b'), line(65000, u'c'), line(5, u'd'),
                                         line(7, u'e'), line(3, u'f'), line(20000, u'g'), line(2, u'h')}},
        {"a text without a line end, continued", {QString(30000, u'x'), QStringLiteral("new line\r\n"),
                                                  QStringLiteral("half"), QStringLiteral(" and the rest\r\n")}},
        // 24,001 characters whose half ends between a CR and its LF.
        {"a cut between CR and LF", {QString(11999, u'y') + QStringLiteral("\r\n") + QString(12000, u'z'),
                                     QStringLiteral("next\r\n"), QStringLiteral("\r\n"), line(1, u'w')}},
        {"many short lines past the limit again and again", std::vector<QString>(4000, line(20, u's'))},
        {"lines about the shown length, continued past it",
         {line(999, u'a'), line(1000, u'b'), line(1001, u'c'), QString(600, u'd'), QString(600, u'e'),
          QStringLiteral("\r\n"), QString(999, u'f') + pair + QStringLiteral("\r\n")}},
        {"a CR ending one addition, its LF the next",
         {QString(1200, u'g') + u'\r', QStringLiteral("\nnext\r\n"), QStringLiteral("x\r"), QStringLiteral("y\r\n")}},
        {"breaks inside a line", {QStringLiteral("a\nb\rc\u2029d\u2028e\r\n"), line(3, u'f')}},
        {"an empty log line, then long lines cut again and again",
         {QStringLiteral("\r\n"), line(65530, u'h'), line(16380, u'i'), line(65530, u'j'), line(5, u'k'),
          line(65530, u'l')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The Clear button empties log and edit alike.
        view->AppendLog(QStringLiteral("before\r\n"));
        for (QPushButton* button : view->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Clear"))
                button->click();
        ASSERT_TRUE(view->LogText().isEmpty());
        ASSERT_TRUE(view->LogEdit()->toPlainText().isEmpty());
        for (size_t i = 0; i < c.added.size(); ++i) {
            const QString before = view->LogText();
            view->AppendLog(c.added[i]);
            const QString kept = before.size() > AUTO_VIEW::log_limit ? before.mid(before.size() / 2) : before;
            ASSERT_EQ(view->LogText(), kept + c.added[i]) << "addition " << i;
            const QString whole = shown_form(view->LogText());
            const QString shown = view->LogEdit()->toPlainText();
            qsizetype differs = 0;
            while (differs < std::min(shown.size(), whole.size()) && shown[differs] == whole[differs])
                ++differs;
            ASSERT_TRUE(shown == whole) << "addition " << i << ": the edit differs from character " << differs
                                        << " on, showing \"" << shown.mid(differs, 40).toStdString()
                                        << "\" for \"" << whole.mid(differs, 40).toStdString() << "\"";
        }
    }
}

TEST_F(AutoView, TheEmemWindowShowsRegistersAndTheCurrentItem)
{
    EMEM_DOC list;
    EMEM_VIEW window;
    window.AttachDocument(&list);
    window.OnInitialUpdate();
    window.resize(600, 200);
    list.SetCurrent(QStringLiteral("/g/news.vgr"), emem_read, 1);
    list.Learn();
    list.SetCurrent(QString(), emem_erase_layers, 0);
    list.Learn();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.CurrentText(), "Current Key: ERASE LAYERS;  Current File: <empty>");
    EXPECT_EQ(window.ListText(), "Reg:    1    Key: READ MESSAGE    File: /g/news.vgr\n"
                                 "Reg:    2    Key: ERASE LAYERS    File: <empty>");
    SavePicture(&window, QStringLiteral("emem_window.png"));
}
