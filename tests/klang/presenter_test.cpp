// The presenter: answer keywords and default answers, the headless answers (nothing
// waits, notices reach the status line), the scripted presenter's queues, and
// installation.
#include "klang/presenter.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace
{
// The error hooks and the installed presenter belong to the whole process, not to the fixture
// object, so each test has to leave both as it found them.
class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hooks are saved whole and a copy with one changed member goes in, so the other hooks
        // keep working during the test.
        m_saved = error_ui_hooks();
        ERROR_UI_HOOKS hooks = m_saved;
        // The lambda captures nothing and cannot reach the fixture object, which is why the text
        // goes to a static member.
        hooks.status_text = [](const QString& text) { s_status = text; };
        set_error_ui_hooks(hooks);
        // Being static, s_status still holds what the test before wrote, and a stale text could
        // satisfy a later comparison.
        s_status.clear();
        set_message_text(QString());
    }
    void TearDown() override
    {
        set_error_ui_hooks(m_saved);
        set_presenter(nullptr);
    }

    static inline QString s_status;
    ERROR_UI_HOOKS m_saved;
};

TEST_F(PresenterTest, AnswerKeywordsAndDefaultButtons)
{
    // The last two rows use bare numbers: 8 and -1 must give the same empty keyword as
    // MB_ANSWER_NONE.
    const struct {
        int answer;
        const char* keyword;
    } keywords[] = {
        {MB_ANSWER_NONE, ""}, {MB_ANSWER_OK, "ok"},   {MB_ANSWER_CANCEL, "cancel"}, {MB_ANSWER_ABORT, "abort"},
        {MB_ANSWER_RETRY, "retry"}, {MB_ANSWER_IGNORE, "ignore"}, {MB_ANSWER_YES, "yes"}, {MB_ANSWER_NO, "no"},
        {8, ""},  {-1, ""},
    };
    for (const auto& k : keywords)
        EXPECT_EQ(message_box_answer_keyword(k.answer), QString(k.keyword)) << k.answer;

    // A question's default is its first button; a notice has no answer.
    const struct {
        // The bare numbers 6, 8 and -3 must come back as no answer, just as a notice does.
        int buttons;
        int answer;
    } defaults[] = {
        {MB_BUTTONS_OK, MB_ANSWER_NONE},           {MB_BUTTONS_OKCANCEL, MB_ANSWER_OK},
        {MB_BUTTONS_ABORTRETRYIGNORE, MB_ANSWER_ABORT}, {MB_BUTTONS_YESNOCANCEL, MB_ANSWER_YES},
        {MB_BUTTONS_YESNO, MB_ANSWER_YES},         {MB_BUTTONS_RETRYCANCEL, MB_ANSWER_RETRY},
        {MB_BUTTONS_SAVE_DONTSAVE_CANCEL, MB_ANSWER_YES},
        {6, MB_ANSWER_NONE},                       {8, MB_ANSWER_NONE}, {-3, MB_ANSWER_NONE},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(message_box_default_answer(d.buttons), d.answer) << d.buttons;
}

TEST_F(PresenterTest, HeadlessRunsNeverWait)
{
    // Built here rather than taken from presenter(), so the results do not depend on what is
    // installed.
    HEADLESS_PRESENTER headless;
    // A notice goes to the status line and answers nothing.
    EXPECT_EQ(headless.MessageBox("Render finished", MB_BUTTONS_OK, MB_ICON_INFORMATION), MB_ANSWER_NONE);
    EXPECT_EQ(s_status, QString("Render finished"));
    // SetUp emptied the message text, so a match can only come from the call above.
    EXPECT_EQ(current_message_text(), QString("Render finished"));
    // A question takes its default answer and leaves the status line alone.
    s_status.clear();
    EXPECT_EQ(headless.MessageBox("Overwrite?", MB_BUTTONS_YESNO, MB_ICON_QUESTION), MB_ANSWER_YES);
    EXPECT_TRUE(s_status.isEmpty());

    EXPECT_EQ(headless.AskString("Name", "first", "getstring"), std::optional<QString>("first"));

    // The initial 250 lies above the maximum of 100. With clip left alone the request gives back
    // 250 unchanged; with clip set the same request gives 100.
    NUMBER_REQUEST request;
    request.initial = 250;
    request.minimum = 0;
    request.maximum = 100;
    EXPECT_EQ(headless.AskNumber(request), std::optional<double>(250));
    request.clip = true;
    EXPECT_EQ(headless.AskNumber(request), std::optional<double>(100));

    COLOR_PERCENTS grey{50, 50, 50, 100};
    const std::optional<COLOR_PERCENTS> colour = headless.AskColor("Colour", grey, "getcolor");
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(colour->red, 50);
    EXPECT_EQ(colour->opacity, 100);
}

TEST_F(PresenterTest, ScriptedAnswersThenFallsBackToDefaults)
{
    // Each queue holds one entry and each question is put twice: the first call takes the entry,
    // the second finds the queue empty and gets the default.
    SCRIPTED_PRESENTER scripted;
    scripted.box_answers = {MB_ANSWER_NO};
    // A queued nullopt is an answer in its own right, a cancelled dialog, and must not be confused
    // with an empty queue, which gives the initial text "x".
    scripted.string_answers = {std::nullopt};
    scripted.number_answers = {7.5};

    EXPECT_EQ(scripted.MessageBox("Save?", MB_BUTTONS_YESNOCANCEL, MB_ICON_QUESTION), MB_ANSWER_NO);
    EXPECT_EQ(scripted.MessageBox("Save?", MB_BUTTONS_YESNOCANCEL, MB_ICON_QUESTION), MB_ANSWER_YES);
    EXPECT_EQ(scripted.last_buttons, MB_BUTTONS_YESNOCANCEL);
    EXPECT_EQ(scripted.last_icon, MB_ICON_QUESTION);

    EXPECT_EQ(scripted.AskString("Name", "x", "t"), std::nullopt);   // cancelled
    EXPECT_EQ(scripted.AskString("Name", "x", "t"), std::optional<QString>("x"));

    NUMBER_REQUEST request;
    request.initial = 3;
    EXPECT_EQ(scripted.AskNumber(request), std::optional<double>(7.5));
    EXPECT_EQ(scripted.AskNumber(request), std::optional<double>(3));

    scripted.ShowStatus("hello");
    EXPECT_EQ(scripted.statuses, QStringList{"hello"});
    EXPECT_EQ(s_status, QString("hello"));
    // The log keeps the order of the calls and includes those answered by default. The number
    // entries end after the colon because the request sets nothing but its initial value.
    EXPECT_EQ(scripted.asked,
              (QStringList{"box: Save?", "box: Save?", "string: Name", "string: Name", "number: ", "number: ",
                           "status: hello"}));
}

TEST_F(PresenterTest, InstallationAndScopes)
{
    // The address is kept so that the later checks prove the same object returns, not merely
    // another one of its type.
    PRESENTER* headless = &presenter();
    ASSERT_NE(dynamic_cast<HEADLESS_PRESENTER*>(headless), nullptr);
    SCRIPTED_PRESENTER outer;
    SCRIPTED_PRESENTER inner;
    {
        // Scopes nest like a stack: the end of the inner one brings back outer, not the headless
        // presenter, and the end of the outer one brings back what stood before both.
        PRESENTER_SCOPE outer_scope(&outer);
        EXPECT_EQ(&presenter(), &outer);
        {
            PRESENTER_SCOPE inner_scope(&inner);
            EXPECT_EQ(&presenter(), &inner);
        }
        EXPECT_EQ(&presenter(), &outer);
    }
    EXPECT_EQ(&presenter(), headless);
    // Null puts the headless presenter back.
    set_presenter(&outer);
    // set_presenter returns the presenter it replaces, here outer.
    EXPECT_EQ(set_presenter(nullptr), &outer);
    EXPECT_EQ(&presenter(), headless);
}
} // namespace
