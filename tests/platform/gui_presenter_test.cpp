// The GUI presenter: default answers when nobody can answer, and the dialogs' answers
// when somebody does (driven from inside the dialog on the offscreen platform).
#include "platform/gui_presenter.h"

#include "platform/idle.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace
{
// Presses the button with the given answer's standard button in a running box.
void press(QDialog* dialog, QMessageBox::StandardButton which)
{
    // This runs inside a before_exec hook, and a failed ASSERT returns from this helper only, so
    // the calling test carries on after it.
    auto* box = qobject_cast<QMessageBox*>(dialog);
    ASSERT_NE(box, nullptr);
    QAbstractButton* button = box->button(which);
    // button() gives null for a button the box does not have, so this also proves that the box
    // type under test offers the answer.
    ASSERT_NE(button, nullptr);
    button->click();
}
}   // namespace

// Each type is a button set with flags added, and the flags can move the default: 3 answers Yes,
// while 3 | 0x200 | 32 answers Cancel. A flag need not change the answer, as 1 | 48 still gives
// OK, and 4 | 0x200 gives Yes where 4 | 0x100 gives No.
TEST(GuiPresenter, DefaultAnswersOfBoxTypes)
{
    struct CASE {
        int type;
        int answer;
    };
    const CASE cases[] = {
        {0, BOX_OK},                 {1 | 48, BOX_OK},            {1 | 0x100, BOX_CANCEL},
        {2 | 0x100, BOX_RETRY},      {2 | 0x200, BOX_IGNORE},     {3, BOX_YES},
        {3 | 0x200 | 32, BOX_CANCEL}, {4 | 0x100, BOX_NO},         {4 | 0x200, BOX_YES},
        {5, BOX_RETRY},              {7, BOX_YES},                {7 | 0x100, BOX_NO},
        {9, BOX_OK},
    };
    for (const CASE& row : cases)
        EXPECT_EQ(box_default_answer(row.type), row.answer) << "type " << row.type;
    EXPECT_EQ(box_answer_name(BOX_NO), QStringLiteral("no"));
    // Zero is no answer, so it has an empty name and not some fallback word.
    EXPECT_TRUE(box_answer_name(0).isEmpty());
}

TEST(GuiPresenter, HeadlessQuestionsTakeTheirDefaultsAndAreLogged)
{
    GUI_PRESENTER presenter;
    QStringList log;
    presenter.SetLog([&](const QString& line) { log.append(line); });
    presenter.SetCaption(QStringLiteral("Vellastro Pro"));
    // Stops the test here if dialogs would really open, since no before_exec hook is set to close
    // them.
    ASSERT_TRUE(presenter.AnswersByDefault());   // offscreen

    EXPECT_EQ(presenter.MessageBox(QStringLiteral("Save changes?\nReally?"), 3 | 0x100 | 32), BOX_NO);
    EXPECT_EQ(presenter.AskText(QStringLiteral("Name"), QStringLiteral("Graphic1")), QStringLiteral("Graphic1"));
    // The proposed number is clipped to the range before it becomes the answer: 250 in 0 to 100
    // gives 100.
    EXPECT_EQ(presenter.AskNumber(QStringLiteral("Size"), 250, 0, 100, 2), 100.0);
    // The last argument is the number of decimals, and the default is rounded to it: 2.6 with none
    // gives 3.
    EXPECT_EQ(presenter.AskNumber(QStringLiteral("Count"), 2.6, 0, 10, 0), 3.0);
    // Neither a NaN nor a range whose ends are swapped may leak out as the answer; 5 to 1 still
    // gives a plain 1.
    EXPECT_EQ(presenter.AskNumber(QStringLiteral("Count"), std::nan(""), 5, 1, 0), 1.0);
    EXPECT_EQ(presenter.AskColor(QStringLiteral("Face"), QColor(10, 20, 30, 40)), QColor(10, 20, 30, 40));

    // One line for each question above: a box, a text, three numbers and a colour.
    ASSERT_EQ(log.size(), 6);
    // The line break in the question becomes a space, so one question stays one line of the log.
    EXPECT_TRUE(log[0].contains(QStringLiteral("Save changes? Really?")));
    EXPECT_TRUE(log[0].contains(QStringLiteral("\"no\"")));
    EXPECT_TRUE(log[0].contains(QStringLiteral("Vellastro Pro")));
    EXPECT_FALSE(log[0].contains(QLatin1Char('\n')));
}

TEST(GuiPresenter, ABoxShownToSomebodyAnswersWithThePressedButton)
{
    GUI_PRESENTER presenter;
    // Offscreen would otherwise choose the default answers, and the hooks below would have no
    // dialog to act on.
    presenter.SetAnswerMode(GUI_PRESENTER::ANSWER_DIALOGS);
    ASSERT_FALSE(presenter.AnswersByDefault());
    QStringList log;
    presenter.SetLog([&](const QString& line) { log.append(line); });

    // The hook stays set until it is replaced, so each question needs the right one in place
    // before it is asked.
    presenter.before_exec = [](QDialog* dialog) { press(dialog, QMessageBox::No); };
    EXPECT_EQ(presenter.MessageBox(QStringLiteral("Overwrite?"), 3), BOX_NO);

    presenter.before_exec = [](QDialog* dialog) { press(dialog, QMessageBox::Retry); };
    EXPECT_EQ(presenter.MessageBox(QStringLiteral("Disk busy"), 5), BOX_RETRY);

    // Closed without a button: Cancel where the box has one, else its default.
    presenter.before_exec = [](QDialog* dialog) { dialog->reject(); };
    EXPECT_EQ(presenter.MessageBox(QStringLiteral("Overwrite?"), 3), BOX_CANCEL);
    // Only answers taken by default are logged; the three given through dialogs so far left
    // nothing.
    EXPECT_TRUE(log.isEmpty());

    // No idle pass runs while a box waits.
    bool suspended = false;
    presenter.before_exec = [&](QDialog* dialog) {
        // The hook runs during MessageBox below, when idle already exists, so Current() can find
        // it although this lambda is written first.
        suspended = IDLE_PROCESSOR::Current() && IDLE_PROCESSOR::Current()->IsSuspended();
        press(dialog, QMessageBox::Ok);
    };
    IDLE_PROCESSOR idle;
    EXPECT_EQ(presenter.MessageBox(QStringLiteral("Done"), 0), BOX_OK);
    EXPECT_TRUE(suspended);
    // The suspension ends with the box, not with the presenter.
    EXPECT_FALSE(idle.IsSuspended());
}

TEST(GuiPresenter, TheSaveQuestionNamesItsButtons)
{
    // Set 7: Save, Don't Save, Cancel, answering Yes, No and Cancel.
    GUI_PRESENTER presenter;
    presenter.SetAnswerMode(GUI_PRESENTER::ANSWER_DIALOGS);
    const struct {
        QMessageBox::StandardButton pressed;
        int answer;
    } cases[] = {{QMessageBox::Yes, BOX_YES}, {QMessageBox::No, BOX_NO}, {QMessageBox::Cancel, BOX_CANCEL}};
    for (const auto& c : cases) {
        QStringList labels;
        presenter.before_exec = [&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            // The labels are read before the press, while the box is still waiting for its answer.
            for (QAbstractButton* button : box->buttons())
                labels << button->text();
            press(dialog, c.pressed);
        };
        EXPECT_EQ(presenter.MessageBox(QStringLiteral("Save changes to Untitled"), 7 | 32), c.answer);
        // Sorted so that the comparison does not depend on the order in which buttons() lists
        // them.
        labels.sort();
        EXPECT_EQ(labels, (QStringList{"Cancel", "Don't Save", "Save"}));
    }
}

TEST(GuiPresenter, QuestionsShownToSomebody)
{
    GUI_PRESENTER presenter;
    presenter.SetAnswerMode(GUI_PRESENTER::ANSWER_DIALOGS);

    presenter.before_exec = [](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->textValue(), QStringLiteral("old"));
        input->setTextValue(QStringLiteral("new name"));
        input->accept();
    };
    EXPECT_EQ(presenter.AskText(QStringLiteral("Name"), QStringLiteral("old")), QStringLiteral("new name"));

    presenter.before_exec = [](QDialog* dialog) { dialog->reject(); };
    // A cancelled question gives nullopt, which a caller can tell from an empty text or, below,
    // from the number 0.
    EXPECT_EQ(presenter.AskText(QStringLiteral("Name"), QStringLiteral("old")), std::nullopt);
    EXPECT_EQ(presenter.AskNumber(QStringLiteral("Size"), 1, 0, 10), std::nullopt);

    presenter.before_exec = [](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->doubleValue(), 10.0);   // the initial value clipped to the range
        input->setDoubleValue(7.25);
        input->accept();
    };
    // Here 99 is first offered as 10, the upper end, and the 7.25 typed over it comes back whole
    // because two decimals are allowed.
    EXPECT_EQ(presenter.AskNumber(QStringLiteral("Size"), 99, 0, 10, 2), 7.25);
}
