// The message-box policy: one table decides where a notice goes when nobody may be there
// to close it; questions are always asked; only a warning someone was shown holds a playing
// program for them to read it. Caught exceptions are never lost.
#include "shell/message_policy.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/status_line.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
// Filled by error hooks that capture nothing, so these lists live outside the fixture. They
// outlast a single test, which is why SetUp empties them. g_unwinds holds unwind levels as decimal
// text, so a level of 4 is stored as "4".
QStringList g_unwinds;
// Gains one "close" entry for each time the error layer asks for the main window to be closed
// after a fatal exception.
QStringList g_closes;

class MessagePolicyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Suite and test name together give each test its own directory. Removing it first keeps
        // entries of an earlier run out of the counts made on the log.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = test_root_dir() + "/" + info->test_suite_name() + "." + info->name();
        QDir(m_dir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir));
        log_reset();
        log_configure(m_dir + "/run", 4, 500000);
        g_unwinds.clear();
        g_closes.clear();

        // Copied before the hooks are replaced below, so TearDown can put back what was there when
        // the test began.
        m_errors_before = error_ui_hooks();
        m_idle_before = idle_hooks();
        start_command_language();
        // Starts from the hooks now in force and replaces two of them; a default-constructed set
        // would drop the others.
        ERROR_UI_HOOKS errors = error_ui_hooks();
        errors.unwind_frames = [](int level) { g_unwinds << QString::number(level); };
        errors.close_main_window_after_fatal = [] {
            g_closes << QStringLiteral("close");
            return true;
        };
        set_error_ui_hooks(errors);

        // A fresh set this time. Its text hook captures this fixture, so it must be replaced
        // before the fixture is destroyed, as TearDown does.
        STATUS_LINE_HOOKS status;
        status.main_window_exists = [] { return true; };
        status.set_status_text = [this](const QString& text) { shown << text; };
        status.verbose = [] { return false; };
        status.beep = [](int, int) {};
        set_status_line_hooks(status);
        install_status_line();

        // The lambdas read state at the moment the policy asks, so a test switches a condition by
        // assigning a field, without installing anything again.
        MESSAGE_POLICY_HOOKS hooks;
        hooks.automation_link_active = [this] { return state.automation_link_active; };
        hooks.renderer_mode = [this] { return state.renderer_mode; };
        hooks.remote_macro_running = [this] { return state.remote_macro_running; };
        hooks.automation_job_served = [this] { return state.automation_job_served; };
        hooks.plugin_request_pending = [this] { return state.plugin_request_pending; };
        hooks.automation_log = [this](const QString& line) { automation_log << line; };
        hooks.fail_automation_job = [this](const QString& text) { failed_jobs << text; };
        set_message_policy_hooks(hooks);

        // The scripted presenter has to be in place before the policy is installed, because the
        // policy wraps whichever presenter it finds. The previous one is kept for TearDown.
        m_presenter_before = set_presenter(&scripted);
        install_message_policy();
    }
    void TearDown() override
    {
        // The policy layer comes off before the presenter beneath it is exchanged. The default
        // hook sets that follow replace lambdas pointing into this fixture, which would otherwise
        // dangle once the test object is gone.
        uninstall_message_policy();
        set_presenter(m_presenter_before);
        set_message_policy_hooks(MESSAGE_POLICY_HOOKS());
        set_status_line_hooks(STATUS_LINE_HOOKS());
        stop_command_language();
        set_error_ui_hooks(m_errors_before);
        // Also undoes the change IdleLoopExceptionsReachTheReport makes to the idle hooks, which
        // that test leaves in place.
        set_idle_hooks(m_idle_before);
        set_message_text(QString());
        log_reset();
    }

    // Returns the log's messages without their two leading fields, by cutting each line after its
    // second space: "p q Disk full" has spaces at 1 and 3, so mid(4) gives "Disk full". A line
    // with fewer than two spaces is kept whole, and a file that can't be opened gives an empty
    // list.
    QStringList LogEntries() const
    {
        QFile file(m_dir + "/run.txt");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList entries;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const qsizetype first = line.indexOf(' ');
            const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
            entries << (second < 0 ? line : line.mid(second + 1));
        }
        return entries;
    }
    // Compares whole entries, not parts of them: "Idle: x" in the log does not satisfy
    // Logged("x"). A test must therefore spell out the full text, prefix included.
    bool Logged(const QString& text) const { return LogEntries().contains(text); }
    // The anchor keeps entries that begin with "box: ", so other things recorded in asked don't
    // count as windows.
    QStringList Boxes() const { return scripted.asked.filter(QRegularExpression("^box: ")); }

    QString m_dir;
    ERROR_UI_HOOKS m_errors_before;
    IDLE_HOOKS m_idle_before;
    PRESENTER* m_presenter_before = nullptr;
    SCRIPTED_PRESENTER scripted;
    // Starts with the conditions at their defaults, which stand for an attended run; tests raise
    // the ones they need.
    MESSAGE_POLICY_STATE state;
    QStringList shown;
    QStringList automation_log;
    QStringList failed_jobs;
};

// ---- the table ----

TEST(MessagePolicyTable, RoutesNoticesAwayFromUnattendedRunsOnly)
{
    struct CASE {
        const char* name;
        MESSAGE_POLICY_STATE state;
        int type;
        MESSAGE_ROUTE expected;
    };
    // The arguments follow the order of the struct's fields, since the result is built by
    // aggregate initialisation. Reordering the fields would silently give the rows of the table
    // another meaning.
    auto with = [](bool link, bool renderer, bool remote, bool job, bool plugin) {
        return MESSAGE_POLICY_STATE{link, renderer, remote, job, plugin};
    };
    // Buttons and icon travel in one int, so the route has to be chosen from the button part
    // alone: an added stop icon must not turn a notice into a question.
    const int ok = MB_BUTTONS_OK, ok_stop = int(MB_BUTTONS_OK) | MB_ICON_STOP;
    // Besides one row per condition, the table fixes precedence where several hold: link before
    // renderer, renderer before plug-in request. The last rows show that a box with a choice to
    // make goes to route_box even with all five conditions set.
    const CASE cases[] = {
        {"attended notice is shown", with(0, 0, 0, 0, 0), ok, route_box},
        {"automation link: automation log", with(1, 0, 0, 0, 0), ok, route_automation_log},
        {"renderer mode: status and log", with(0, 1, 0, 0, 0), ok_stop, route_status_and_log},
        {"remote macro: status and log", with(0, 0, 1, 0, 0), ok, route_status_and_log},
        {"automation job: status and log", with(0, 0, 0, 1, 0), ok, route_status_and_log},
        {"plug-in request: log only", with(0, 0, 0, 0, 1), ok, route_log_only},
        {"link wins over everything", with(1, 1, 1, 1, 1), ok, route_automation_log},
        {"renderer wins over a plug-in request", with(0, 1, 0, 0, 1), ok, route_status_and_log},
        {"question with the link active is asked", with(1, 0, 0, 0, 0), MB_BUTTONS_YESNO, route_box},
        {"question in renderer mode is asked", with(0, 1, 0, 0, 0), MB_BUTTONS_OKCANCEL, route_box},
        {"every condition, retry/cancel: asked", with(1, 1, 1, 1, 1), int(MB_BUTTONS_RETRYCANCEL) | MB_ICON_STOP, route_box},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(message_box_route(c.state, c.type), c.expected)
            << c.name << ": got " << message_route_name(message_box_route(c.state, c.type));
}

// ---- what each route does ----

TEST_F(MessagePolicyTest, NoticeWithTheAutomationLinkGoesToStatusLogAndAutomationLog)
{
    // Set after SetUp installed the policy; the hook picks it up at the next message.
    state.automation_link_active = true;
    // The result is 0, not MB_ANSWER_OK, so a caller can tell that nobody pressed a button.
    EXPECT_EQ(do_message_box("Layer 4 is empty", int(MB_BUTTONS_OK) | MB_ICON_EXCLAMATION), 0);
    EXPECT_TRUE(Boxes().isEmpty()) << "no window opens";
    EXPECT_EQ(shown.last(), "Layer 4 is empty");
    EXPECT_TRUE(Logged("Layer 4 is empty"));
    // The automation log gets the text with "Error: " in front, while the status line and the log
    // file get it bare.
    EXPECT_EQ(automation_log, QStringList({"Error: Layer 4 is empty"}));

    // The error layer's reports take the same path.
    report_error("Typeface missing");
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(automation_log.last(), "Error: Typeface missing");

    // A question is still put to the operator.
    scripted.box_answers = {MB_ANSWER_NO};
    // The link is still active here. The button set alone sends this one to the presenter, and the
    // queued answer comes back unchanged.
    EXPECT_EQ(do_message_box("Overwrite?", int(MB_BUTTONS_YESNO) | MB_ICON_QUESTION), MB_ANSWER_NO);
    EXPECT_EQ(Boxes(), QStringList({"box: Overwrite?"}));
}

TEST_F(MessagePolicyTest, EachUnattendedConditionKeepsNoticesOutOfWindows)
{
    struct CASE {
        const char* name;
        // A pointer to member lets one loop raise a different field per row.
        bool MESSAGE_POLICY_STATE::*condition;
        bool on_status_line;
    };
    const CASE cases[] = {
        {"renderer", &MESSAGE_POLICY_STATE::renderer_mode, true},
        {"remote macro", &MESSAGE_POLICY_STATE::remote_macro_running, true},
        {"automation job", &MESSAGE_POLICY_STATE::automation_job_served, true},
        {"plug-in request", &MESSAGE_POLICY_STATE::plugin_request_pending, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the condition of the row before; otherwise two would hold at once and precedence,
        // not the row's own condition, would decide the route.
        state = MESSAGE_POLICY_STATE();
        state.*c.condition = true;
        shown.clear();
        const QString text = QStringLiteral("notice during %1").arg(c.name);
        EXPECT_EQ(do_message_box(text, int(MB_BUTTONS_OK) | MB_ICON_INFORMATION), 0);
        EXPECT_TRUE(Boxes().isEmpty());
        EXPECT_TRUE(Logged(text));
        // Checked in both directions: the plug-in row expects the text to be absent from the
        // status line, although the log has it.
        EXPECT_EQ(shown.contains(text), c.on_status_line);
    }
    // None of the rows raises the link condition, so nothing may have reached the automation log
    // in the whole loop.
    EXPECT_TRUE(automation_log.isEmpty());
}

TEST_F(MessagePolicyTest, AttendedBoxesAreShownAndWarningsLogged)
{
    // Answers are taken in order, one per box, so two boxes need two entries.
    scripted.box_answers = {MB_ANSWER_OK, MB_ANSWER_OK};
    EXPECT_EQ(do_message_box("Saved", int(MB_BUTTONS_OK) | MB_ICON_INFORMATION), MB_ANSWER_OK);
    EXPECT_EQ(do_message_box("Disk full", int(MB_BUTTONS_OK) | MB_ICON_STOP), MB_ANSWER_OK);
    EXPECT_EQ(Boxes(), QStringList({"box: Saved", "box: Disk full"}));
    // The icon is split off from the combined int before the presenter sees it; this is the value
    // of the second box.
    EXPECT_EQ(scripted.last_icon, MB_ICON_STOP);
    EXPECT_TRUE(Logged("Disk full")) << "a stop box is logged";
    EXPECT_FALSE(Logged("Saved")) << "an information box is not";
}

TEST_F(MessagePolicyTest, EveryWarningIsLoggedOnce)
{
    const struct {
        const char* name;
        int answer;   // what the presenter gives: 0 none (nobody was shown a box)
    } cases[] = {
        {"shown to a person", MB_ANSWER_OK},
        {"headless: the presenter logged it", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative answer queues nothing. The row before has used up its single answer, so the
        // presenter has none to give and the second row runs as one where nobody was shown a box.
        if (c.answer >= 0)
            scripted.box_answers = {c.answer};
        const QString text = QStringLiteral("Warning %1").arg(c.name);
        do_message_box(text, int(MB_BUTTONS_OK) | MB_ICON_EXCLAMATION);
        // An exact count of 1 catches both mistakes: a warning lost (0) and one logged by
        // presenter and policy alike (2).
        EXPECT_EQ(LogEntries().count(text), 1) << LogEntries().join(" | ").toStdString();
    }
}

// A presenter that logs a warning as it puts its box up (the program's does, on a display):
// the log holds the text while the box waits, and the policy does not log it again once it
// is answered. A box opened inside it (shown the plain way) is logged after its answer,
// and the outer box keeps its own mark.
TEST_F(MessagePolicyTest, AWarningLoggedAsItsBoxComesUpIsLoggedOnce)
{
    // Logs the warning itself before answering, checks the log at that moment, and may open a
    // second box before the first is answered. That nesting shows whether the mark for "already
    // logged" belongs to one box or is shared by both.
    struct LOGGING_PRESENTER : SCRIPTED_PRESENTER {
        // A local struct has no access to the fixture's members, so the log reader is handed in as
        // a function.
        std::function<QStringList()> log;
        QString inner;          // a box opened from inside the first one
        bool logged_while_up = false;
        int MessageBox(const QString& text, int buttons, int icon) override
        {
            // The inner box takes the plain path and makes no log mark of its own. The test also
            // ends the recursion: without it, the inner box would open itself again without end.
            if (text == inner)
                return SCRIPTED_PRESENTER::MessageBox(text, buttons, icon);
            // Tells the policy that this text is in the log, so it must not add it again when the
            // answer arrives.
            log_box_as_shown(text);
            // Read before any answer is given, so a policy that logged after the box closed could
            // not make this true.
            logged_while_up = log().count(text) == 1;
            // Opened after the outer box was marked and before it is answered, the order in which
            // an inner box could overwrite or use up the outer mark.
            if (!inner.isEmpty())
                do_message_box(inner, int(MB_BUTTONS_OK) | MB_ICON_STOP);
            return SCRIPTED_PRESENTER::MessageBox(text, buttons, icon);
        }
    };
    const struct {
        const char* name;
        const char* inner;
    } cases[] = {
        {"alone", ""},
        {"with a box opened from inside it", "Inner error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOGGING_PRESENTER logging;
        logging.log = [this] { return LogEntries(); };
        logging.inner = QString::fromLatin1(c.inner);
        // With an inner box, the inner one takes the first answer and the outer the second. Alone,
        // one is left over and vanishes with the presenter.
        logging.box_answers = {MB_ANSWER_OK, MB_ANSWER_OK};
        // The layer is taken off, the presenter exchanged and the layer put back, so that the
        // policy wraps logging and not scripted.
        uninstall_message_policy();
        set_presenter(&logging);
        install_message_policy();
        const QString text = QStringLiteral("Warning shown %1").arg(QLatin1String(c.name));
        EXPECT_EQ(do_message_box(text, int(MB_BUTTONS_OK) | MB_ICON_EXCLAMATION), MB_ANSWER_OK);
        EXPECT_TRUE(logging.logged_while_up);
        EXPECT_EQ(LogEntries().count(text), 1) << LogEntries().join(" | ").toStdString();
        // The inner text was not marked by the presenter, so this one entry must come from the
        // policy, written after the inner answer.
        if (!logging.inner.isEmpty())
            EXPECT_EQ(LogEntries().count(logging.inner), 1) << LogEntries().join(" | ").toStdString();
        // logging is local to this pass of the loop, so it must be unhooked before the scope ends.
        uninstall_message_policy();
        set_presenter(&scripted);
        install_message_policy();
    }
}

TEST_F(MessagePolicyTest, OnlyAWarningShownToAPersonHoldsThePlayingProgram)
{
    // A program is playing; the player's clock stands still, so a hold shows as the time
    // left of it.
    MACRO_PLAYER_HOST host = macro_player_host();
    // Taken before the clock is changed, so the real host can be restored at the end.
    const MACRO_PLAYER_HOST before = host;
    // With time fixed at 1000, a hold of 2000 ms still has exactly 2000 left when polled, and the
    // expected value can be compared for equality.
    host.now_ms = [] { return int64_t(1000); };
    set_macro_player_host(host);
    // A frame in state PS_MACRO is enough to make a program count as playing; no macro text has to
    // be compiled or run.
    KFRAME* frame = kframe_push();
    frame->state = PS_MACRO;
    const struct {
        const char* name;
        int answer;   // what the presenter gives: -1 nothing (headless: no box was shown)
        int icon;
        int poll;     // the player's answer afterwards: 2000 ms left, or 1 (go on now)
    } cases[] = {
        {"a warning shown to a person", MB_ANSWER_OK, MB_ICON_EXCLAMATION, 2000},
        {"an error shown to a person", MB_ANSWER_OK, MB_ICON_STOP, 2000},
        {"a warning nobody was shown", -1, MB_ICON_EXCLAMATION, 1},
        {"an error nobody was shown", -1, MB_ICON_STOP, 1},
        {"information shown to a person", MB_ANSWER_OK, MB_ICON_INFORMATION, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with -1 leave the queue empty, the row before having used its answer, so no person
        // stands behind those boxes.
        if (c.answer >= 0)
            scripted.box_answers = {c.answer};
        do_message_box(QString::fromLatin1(c.name), int(MB_BUTTONS_OK) | c.icon);
        EXPECT_EQ(macro_player_poll(), c.poll);
        macro_hold_after_message(0);   // what is left of a hold goes
        // Confirms that the hold is gone, so a row expecting 1 can't be upset by the 2000 ms of
        // the row before.
        EXPECT_EQ(macro_player_poll(), 1);
    }
    // Removes the pushed frame before the real clock returns, so that neither a playing frame nor
    // a frozen time reaches later tests.
    kframe_pop_to(bottom_kframe());
    set_macro_player_host(before);
}

// A warning holds a playing macro so that a person can read its box; where nobody can see
// one, the macro goes on at once (a headless run refusing 91 files once took two minutes).
TEST_F(MessagePolicyTest, AWarningHoldsAPlayingMacroOnlyWhereSomeoneSeesTheBox)
{
    // A presenter that shows its boxes stands for a display here (SCRIPTED_PRESENTER answers
    // as a person would); the headless one is the program's own without a display.
    HEADLESS_PRESENTER nobody;
    const struct {
        const char* name;
        PRESENTER* shower;
        bool held;
    } cases[] = {
        {"a person sees the box", &scripted, true},
        {"nobody can see it", &nobody, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uninstall_message_policy();
        set_presenter(c.shower);
        install_message_policy();
        // No hold left from before: with nothing playing this clears it.
        macro_hold_after_message(0);
        // A real compiled macro this time, unlike the bare frame of the test above, so the poll
        // speaks for a program with a step waiting.
        KFRAME* playing = compile_command(QStringLiteral("message_box \"next\""), PGM_MACRO_EDITOR);
        ASSERT_NE(playing, nullptr);
        // The baseline: with 1 before the warning, a larger value afterwards can come from the
        // hold alone.
        ASSERT_EQ(macro_player_poll(), 1) << "the program's first step is due";
        // Queued in both rows but used in the first; in the second the headless presenter stands
        // in front and scripted is not asked.
        scripted.box_answers = {MB_ANSWER_OK};
        const QString text = QStringLiteral("Could not open file: ") + c.name;
        do_message_box(text, int(MB_BUTTONS_OK) | MB_ICON_EXCLAMATION);
        // The clock runs here, so the time left is not exact and the held row asks for more than 2
        // instead of a fixed number. One reading is kept, as a second could differ.
        const int poll = macro_player_poll();
        if (c.held)
            EXPECT_GT(poll, 2) << "a timed wait: the hold's milliseconds left";
        else
            EXPECT_EQ(poll, 1) << "the next step is due at once";
        // Logged once either way.
        EXPECT_EQ(LogEntries().count(text), 1);
        // Drops the compiled program without playing it; its own message_box command would
        // otherwise put up a box.
        kframe_unwind_to(bottom_kframe(), true);
    }
}

TEST_F(MessagePolicyTest, MessageBoxCommandFollowsThePolicy)
{
    // In renderer mode the default (OK) box is not shown and gives no answer.
    state.renderer_mode = true;
    KVAL* result = execute_command_text("message_box \"Render finished\"");
    ASSERT_NE(result, nullptr);
    // The policy's 0 reaches the command language as empty text, so a macro can tell "not shown"
    // from a pressed button.
    EXPECT_EQ(k_text(*result), "");
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(shown.last(), "Render finished");

    // A yes/no question is asked even there.
    scripted.box_answers = {MB_ANSWER_YES, MB_ANSWER_NO};
    // The two identical commands take the queued answers in turn, showing that the result follows
    // the button and not the question.
    EXPECT_EQ(k_text(*execute_command_text("message_box \"Go on?\" buttons=yesno icon=question")), "yes");
    EXPECT_EQ(k_text(*execute_command_text("message_box \"Go on?\" buttons=yesno icon=question")), "no");

    // `message` shows its items literally on the status line.
    execute_command_text("message \"100%\" \"%s\" done");
    // Percent signs survive because the items are joined with spaces and not used as a format
    // string.
    EXPECT_EQ(shown.last(), "100% %s done");
}

// ---- caught exceptions ----

TEST_F(MessagePolicyTest, CaughtExceptionsAreLoggedShownAndUnwound)
{
    struct CASE {
        const char* name;
        // Each row carries its own call, so DIVUD exceptions, standard ones and a null pointer can
        // share one loop. The exceptions are captured by reference and are declared before the
        // table for that reason.
        std::function<int()> report;
        // Serves twice: it is the value the report returns and the level handed to unwind_frames.
        // The fatal row has 5, the others 4.
        int expected_code;
        bool new_box;
        bool closes;
    };
    const DIVUD_EXCEPTION reported("Bad layer number", DIVUD_EXCEPTION::already_reported);
    const DIVUD_EXCEPTION program("Program error in pixels", DIVUD_EXCEPTION::program_error);
    const DIVUD_EXCEPTION fatal("Video board lost", DIVUD_EXCEPTION::fatal);
    const std::runtime_error other("socket closed");
    const CASE cases[] = {
        {"already reported: not shown again", [&] { return report_divud_exception(&reported, "Idle"); }, 4, false, false},
        {"program error", [&] { return report_divud_exception(&program, "Idle"); }, 4, false, false},
        {"fatal: shown, main window closed", [&] { return report_divud_exception(&fatal, "Idle"); }, 5, true, true},
        {"other exception: shown", [&] { return report_divud_exception(&other, "Idle"); }, 4, true, false},
        {"unknown exception: shown", [&] { return report_divud_exception(nullptr, "Idle"); }, 4, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes, unwinds and closes are counted per row, so what earlier rows recorded has to go
        // first.
        scripted.asked.clear();
        g_unwinds.clear();
        g_closes.clear();
        EXPECT_EQ(c.report(), c.expected_code);
        // Comparing the whole list proves that one report unwinds exactly once, and at the level
        // it returned.
        EXPECT_EQ(g_unwinds, QStringList({QString::number(c.expected_code)}));
        EXPECT_EQ(Boxes().size(), c.new_box ? 1 : 0);
        EXPECT_EQ(g_closes.size(), c.closes ? 1 : 0);
    }
    // The log has all kinds, including those that opened no box. An exception of the program's own
    // type is written as source and text; others get "unexpected error: " between the two, and a
    // null pointer reads "unknown exception".
    EXPECT_TRUE(Logged("Idle: Bad layer number"));
    EXPECT_TRUE(Logged("Idle: unexpected error: socket closed"));
    EXPECT_TRUE(Logged("Idle: unexpected error: unknown exception"));
    // No automation job was being served, so there was none to fail.
    EXPECT_TRUE(failed_jobs.isEmpty());
}

TEST_F(MessagePolicyTest, UnattendedExceptionsAreLoggedAndFailTheServedJob)
{
    state.automation_job_served = true;
    const std::runtime_error other("decoder crashed");
    report_divud_exception(&other, "Idle");
    EXPECT_TRUE(Boxes().isEmpty()) << "nobody is there to close a box";
    EXPECT_TRUE(Logged("Idle: unexpected error: decoder crashed"));
    const DIVUD_EXCEPTION divud("Clip not found", DIVUD_EXCEPTION::already_reported);
    // Called without a source this time, so the job receives the bare text "Clip not found" with
    // no prefix.
    report_divud_exception(&divud);
    // Both exceptions fail the job, even the one marked already_reported: that mark spares a
    // person a second box but must not hide the failure from whoever sent the job.
    EXPECT_EQ(failed_jobs, QStringList({"Idle: unexpected error: decoder crashed", "Clip not found"}));
}

TEST_F(MessagePolicyTest, MessageHandlerExceptionsGiveTheHandlersResult)
{
    // Without an exception the handler's own value passes through untouched.
    EXPECT_EQ(guard_message_handler(0x0111, true, [] { return 7; }), 7);
    // For a DIVUD_EXCEPTION the second argument decides the result: true gives 1 here, false gives
    // 0 on the next line.
    EXPECT_EQ(guard_message_handler(0x0111, true, []() -> int { throw DIVUD_EXCEPTION("x", 0); }), 1);
    EXPECT_EQ(guard_message_handler(0x2420, false, []() -> int { throw DIVUD_EXCEPTION("x", 0); }), 0);
    // Other exceptions give 0 even though the second argument is true, and so does a thrown int,
    // which has no text to report.
    EXPECT_EQ(guard_message_handler(0x0111, true, []() -> int { throw std::logic_error("broken"); }), 0);
    EXPECT_EQ(guard_message_handler(0x0111, true, []() -> int { throw 42; }), 0);
    // Four of the five calls threw, so there are four unwinds; the call that returned 7 added
    // none.
    EXPECT_EQ(g_unwinds, QStringList({"4", "4", "4", "4"}));
    // The source named in the report is built from the message number, written as four hexadecimal
    // digits.
    EXPECT_TRUE(Logged("Message 0x0111: unexpected error: broken"));
    EXPECT_TRUE(Logged("Message 0x0111: unexpected error: unknown exception"));
}

TEST_F(MessagePolicyTest, IdleLoopExceptionsReachTheReport)
{
    // The idle loop is shared by the process, so it is reset before and after, leaving no progress
    // from this test to others.
    idle_loop().Reset();
    // idle_hooks() gives a reference, so this assignment changes the installed hooks directly and
    // the next idle pass will throw.
    idle_hooks().open_documents = []() -> std::vector<DIVUD_DOC*> { throw std::runtime_error("document list torn"); };
    // Must return normally: the loop catches the exception and hands it to the report, or the test
    // itself would end here.
    idle_loop().OnIdle(0);
    EXPECT_TRUE(Logged("Idle processing: unexpected error: document list torn"));
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_EQ(g_unwinds.last(), "4");
    idle_loop().Reset();
}

TEST_F(MessagePolicyTest, PolicyPresenterWrapsTheInstalledOneOnce)
{
    EXPECT_EQ(&presenter(), message_policy_presenter());
    install_message_policy();   // twice: still one layer
    scripted.string_answers = {QString("typed")};
    EXPECT_EQ(presenter().AskString("Name", "", "getstring"), std::optional<QString>("typed"));
    presenter().ShowStatus("through the status line");
    EXPECT_EQ(shown.last(), "through the status line");
    // This proves the single layer: had the second install wrapped the policy in itself, one
    // uninstall would uncover the inner layer instead of scripted.
    uninstall_message_policy();
    EXPECT_EQ(&presenter(), &scripted);
    install_message_policy();
}
} // namespace

// Closing a modified document asks about saving only where a person can answer; the
// question has its own buttons and its answers mean save, don't save and stay.
TEST_F(MessagePolicyTest, TheSaveQuestionIsPutOnlyToAPerson)
{
    const DOC_TEMPLATE_HOOKS& templates = doc_template_hooks();
    // The hook is checked for being set before it is called below; calling an empty std::function
    // would throw.
    ASSERT_TRUE(templates.person_can_answer);
    EXPECT_TRUE(questions_reach_a_person());
    EXPECT_TRUE(templates.person_can_answer());
    const struct {
        const char* name;
        bool MESSAGE_POLICY_STATE::*condition;
    } unattended[] = {
        {"automation link", &MESSAGE_POLICY_STATE::automation_link_active},
        {"renderer mode", &MESSAGE_POLICY_STATE::renderer_mode},
        {"remote macro", &MESSAGE_POLICY_STATE::remote_macro_running},
        {"automation job", &MESSAGE_POLICY_STATE::automation_job_served},
        {"plug-in request", &MESSAGE_POLICY_STATE::plugin_request_pending},
    };
    for (const auto& c : unattended) {
        SCOPED_TRACE(c.name);
        state = MESSAGE_POLICY_STATE();
        state.*c.condition = true;
        EXPECT_FALSE(questions_reach_a_person());
    }
    // With the last condition cleared, the scope object below is the only thing that can change
    // the answer.
    state = MESSAGE_POLICY_STATE();
    {
        // A close that command text or another process asked for.
        const UNATTENDED_CLOSE_SCOPE unattended;
        EXPECT_FALSE(questions_reach_a_person());
    }
    // The scope has ended and with it its effect, so a later close by the user asks again.
    EXPECT_TRUE(questions_reach_a_person());

    // A headless run's presenter answers by default: nobody to ask there either.
    HEADLESS_PRESENTER headless;
    // The presenter is replaced directly, over the installed policy. Installing again must then
    // wrap the new one, and the answer must follow the presenter beneath.
    set_presenter(&headless);
    install_message_policy();
    EXPECT_FALSE(questions_reach_a_person());
    set_presenter(&scripted);
    install_message_policy();
    EXPECT_TRUE(questions_reach_a_person());

    const struct {
        int pressed;
        int meaning;   // 1 save, 0 don't save, -1 cancel
    } answers[] = {{MB_ANSWER_YES, 1}, {MB_ANSWER_NO, 0}, {MB_ANSWER_CANCEL, -1}};
    // The three buttons map to three distinct results. Confusing 0 with -1 would throw away a
    // document the user wanted to keep open.
    for (const auto& a : answers) {
        scripted.box_answers = {a.pressed};
        EXPECT_EQ(ask_save_changes("Save changes to /t/news.qvx"), a.meaning);
        EXPECT_EQ(scripted.last_buttons, int(MB_BUTTONS_SAVE_DONTSAVE_CANCEL));
    }
    // Uninstalled, the hook is as it was and the save question is put to nobody: save.
    uninstall_message_policy();
    EXPECT_FALSE(doc_template_hooks().person_can_answer);
    // Queued as a trap: if the question were asked after all, Cancel would give -1 and the
    // expected 1 would fail.
    scripted.box_answers = {MB_ANSWER_CANCEL};
    scripted.asked.clear();
    EXPECT_EQ(ask_save_changes("Save changes to /t/news.qvx"), 1);
    EXPECT_TRUE(scripted.asked.isEmpty());
    // Put back so that TearDown finds the policy installed, as it does after the other tests.
    install_message_policy();
}
