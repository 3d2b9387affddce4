// The command dialog on a real main window: `prompt` stands in the macro and system table,
// a user's command places its own parameters and its list keeps its blanks, a command
// without parameters shows one empty page; the parameters' places on the pages and the
// prompt box kept on the screen. (The dialog of a command of the typefaces, with fields of
// every kind, is tested with the typefaces.)
#include "command_dialog_fixture.h"

#include <array>

namespace
{
// This adds nothing to the fixture and only gives these tests a suite name of their own. The
// fixture's `font` stays null here, so its clearing of dialog values does nothing for the commands
// below.
class CommandDialogTest : public CommandDialogFixture {};
} // namespace

TEST_F(CommandDialogTest, PromptStandsInTheMacroAndSystemTable)
{
    // Finding the name is not enough, since a row can also be a placeholder; the second check
    // rules that out.
    KCOMMAND* prompt = command_index()->Find(QStringLiteral("prompt"), 0);
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(command_index()->IsPlaceholder(prompt->row));
    // The flags are masked and compared with the whole set, so one missing flag fails the test,
    // while other flags on the row do not matter.
    EXPECT_EQ(prompt->row->flags & (CMD_NO_LEARN | CMD_OWN_RESULT | CMD_LIST_POSITIONAL),
              CMD_NO_LEARN | CMD_OWN_RESULT | CMD_LIST_POSITIONAL);
}

TEST_F(CommandDialogTest, AUserCommandPlacesItselfAndItsListKeepsItsBlanks)
{
    // The parameter lines fix both the slot order and the pages. $who and $words stay on the first
    // page, and position=page on $loud opens the second, titled by page_name.
    execute_command_text(QStringLiteral("command dialog_greet \"Greet someone\" -global prompt_box=(box 0 300 -40 400)\n"
                                        "parameter $who description=\"Who\"\n"
                                        "parameter $words -list description=\"Words\"\n"
                                        "parameter $loud type=switch position=page page_name=\"Style\" description=\"Loud\"\n"
                                        "end"));
    KCOMMAND* greet = find_command(QStringLiteral("dialog_greet"));
    ASSERT_NE(greet, nullptr);
    struct CASE {
        const char* name;
        const char* who;
        const char* words;
        bool loud;
        const char* text;
    };
    // A list takes the rest of the line, so it has to come last: the switch is written before it
    // although $loud is declared after $words. With $who empty, a bare "hello there" would begin
    // at the place of $who, so the text names the list instead.
    const CASE cases[] = {
        {"the list last, as it stands", "Ann", "hello there", false, "dialog_greet Ann hello there"},
        {"after a value left out, the list is named", "", "hello there", false, "dialog_greet words=hello there"},
        {"a switch before the list", "Ann", "hi", true, "dialog_greet Ann -loud hi"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without dialog values, so nothing kept from the case before can fill an
        // entry. The fixture clears only those of `font`, which is why the loop does it for this
        // command.
        for (KPARAM* param = greet->FirstParam(); param; param = param->NextParam())
            k_free(param->dialog_value);
        QString text;
        // The hook stands in for the modal loop, so the dialog is examined and closed without a
        // user. It captures locals by reference, which is sound because it is called inside
        // command_dialog_run, and TearDown puts the earlier hook back. A failed ASSERT in it
        // leaves only the lambda; the text then stays empty and the comparison after the run fails
        // too.
        command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("dialog_greet: Greet someone"));
            ASSERT_EQ(dialog.Tabs()->count(), 2);
            EXPECT_EQ(dialog.Tabs()->tabText(0), QStringLiteral("Page 1"));
            EXPECT_EQ(dialog.Tabs()->tabText(1), QStringLiteral("Style"));
            // The prompt box, moved onto the screen, sizes the pages.
            EXPECT_EQ(dialog.Tabs()->widget(0)->minimumSize(), QSize(440, 300));
            // Slots 0, 1 and 2 are $who, $words and $loud. The casts depend on the entry types: a
            // line edit for a value or a list, a check box for a switch.
            qobject_cast<QLineEdit*>(dialog.Entry(0))->setText(QString::fromLatin1(c.who));
            qobject_cast<QLineEdit*>(dialog.Entry(1))->setText(QString::fromLatin1(c.words));
            qobject_cast<QCheckBox*>(dialog.Entry(2))->setChecked(c.loud);
            // The text is built from what the entries hold now, and it is copied out because the
            // dialog is not used after the hook returns.
            text = dialog.CommandText();
            dialog.reject();
        };
        command_dialog_run(greet, 0);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    }
}

TEST_F(CommandDialogTest, ACommandWithoutParametersShowsOneEmptyPage)
{
    KCOMMAND* memory = find_command(QStringLiteral("memory"));
    ASSERT_NE(memory, nullptr);
    // The test needs a command without parameters; if `memory` is ever given one, choose another
    // command here.
    ASSERT_EQ(memory->ParamCount(), 0);
    int opened = 0;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        // The checks in the hook count only if it is called, so the counter proves that the dialog
        // opened, and opened once.
        ++opened;
        EXPECT_EQ(dialog.SlotCount(), 0);
        ASSERT_EQ(dialog.Tabs()->count(), 1);
        EXPECT_EQ(dialog.Tabs()->tabText(0), QStringLiteral("Page 1"));
        EXPECT_EQ(dialog.CommandText(), QStringLiteral("memory"));
        dialog.reject();
    };
    command_dialog_run(memory, 0);
    EXPECT_EQ(opened, 1);
}

TEST(CommandDialogLayout, ParametersFlowDownTwoColumnsAPage)
{
    // Usable height 265: three rows a column (label bottoms 80, 159, 238).
    struct CASE {
        const char* name;
        std::vector<uint32_t> positions;
        std::vector<std::array<int, 3>> expected;   // page, entry left, entry top
    };
    // A row is 79 high, so entries stand at 10, 89 and 168. A fourth at 247 would put its label
    // bottom at 317, past 265, so it goes to the second column at 285, and the seventh goes to a
    // new page. A skip adds 78, one less than a row: skip1 after one row gives 10 + 79 + 78 = 167,
    // and skip2 at the start gives 10 + 2 * 78 = 166.
    const CASE cases[] = {
        {"rows, then the second column, then a new page",
         {0, 0, 0, 0, 0, 0, 0},
         {{0, 10, 10}, {0, 10, 89}, {0, 10, 168}, {0, 285, 10}, {0, 285, 89}, {0, 285, 168}, {1, 10, 10}}},
        {"col moves to the second column", {0, PAR_POS_NEW_COLUMN}, {{0, 10, 10}, {0, 285, 10}}},
        {"col in the second column does nothing",
         {PAR_POS_NEW_COLUMN, PAR_POS_NEW_COLUMN},
         {{0, 285, 10}, {0, 285, 89}}},
        {"page starts a new page", {0, PAR_POS_NEW_PAGE}, {{0, 10, 10}, {1, 10, 10}}},
        {"skip1 leaves a row", {0, PAR_POS_SKIP_ONE}, {{0, 10, 10}, {0, 10, 167}}},
        {"skip2 leaves two rows, not a page", {PAR_POS_SKIP_TWO}, {{0, 10, 166}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DIALOG_SLOT_REQUEST> requests;
        for (uint32_t position : c.positions) {
            DIALOG_SLOT_REQUEST request;
            request.position = position;
            requests.push_back(request);
        }
        const std::vector<DIALOG_SLOT_PLACE> places = layout_command_dialog(requests, 265);
        // The sizes must agree before the loop indexes both lists by the same i.
        ASSERT_EQ(places.size(), c.expected.size());
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(places[i].page, c.expected[i][0]);
            EXPECT_EQ(places[i].entry.left(), c.expected[i][1]);
            EXPECT_EQ(places[i].entry.top(), c.expected[i][2]);
            // The label stands below its entry, 24 down from the entry's top, in every case.
            EXPECT_EQ(places[i].label.top(), places[i].entry.top() + 24);
        }
    }
    // A parameter with its own boxes takes them and leaves the running place alone.
    DIALOG_SLOT_REQUEST boxed;
    boxed.boxed = true;
    boxed.prompt_box = QRect(100, 200, 50, 20);
    boxed.data_box = QRect(160, 200, 80, 20);
    // Places come back in the order of the requests. The plain request is second, yet it gets the
    // first free place (10, 10), because the boxed one used up no row.
    const auto places = layout_command_dialog({boxed, DIALOG_SLOT_REQUEST()}, 265);
    EXPECT_EQ(places[0].label, boxed.prompt_box);
    EXPECT_EQ(places[0].entry, boxed.data_box);
    EXPECT_EQ(places[1].entry.topLeft(), QPoint(10, 10));
}

TEST(CommandDialogLayout, APromptBoxStaysOnTheScreen)
{
    struct CASE {
        const char* name;
        int left, top, right, bottom;
        QRect expected;
    };
    // The right and bottom passed in are exclusive, while a QRect made from two points includes
    // its last one, so 450 becomes 449. From -40 to 360 is 400 wide and becomes 0 to 399. A bottom
    // of 900 is cut rather than moved, so the top stays at 600 and the last row is 767.
    const CASE cases[] = {
        {"inside: as it is", 50, 60, 450, 360, QRect(QPoint(50, 60), QPoint(449, 359))},
        {"a negative left moves right to 0, keeping its width", -40, 0, 360, 300, QRect(QPoint(0, 0), QPoint(399, 299))},
        {"a bottom past 768 is cut there", 0, 600, 400, 900, QRect(QPoint(0, 600), QPoint(399, 767))},
        {"less than 100 high reaches down to 100", 0, 0, 400, 50, QRect(QPoint(0, 0), QPoint(399, 99))},
        {"less than 100 wide reaches right to 100", 0, 0, 30, 300, QRect(QPoint(0, 0), QPoint(99, 299))},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(command_dialog_rect(c.left, c.top, c.right, c.bottom), c.expected);
    }
}
