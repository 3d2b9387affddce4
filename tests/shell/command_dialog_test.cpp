// The command dialog on a real main window: `prompt font` builds pages of labelled fields
// of the kinds its parameters need, the line it builds reads back as what was typed
// (sums as they stand, several words and names in parentheses, choice keywords with
// their underscores, defaults left out and the later values named), a wrong value opens
// it again on that parameter, and where nobody can fill it in it is not opened at all.
#include "support/desktop_test_support.h"

#include "core/errors.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "platform/control_table.h"
#include "shell/command_bar/command_bar.h"
#include "shell/command_bar/command_dialog.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/file_list_edit.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <array>

namespace
{
class CommandDialogTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_idle = idle_hooks();
        m_dialog_hooks = command_dialog_hooks();
        bar = create_command_bar(frame);
        install_command_dialog();
        font = find_command(QStringLiteral("font"));
        ASSERT_NE(font, nullptr);
        ClearDialogValues();
    }
    void TearDown() override
    {
        ClearDialogValues();
        command_dialog_hooks() = m_dialog_hooks;
        idle_hooks() = m_idle;
        DesktopTest::TearDown();
    }

    void ClearDialogValues()
    {
        if (font)
            for (KPARAM* param = font->FirstParam(); param; param = param->NextParam())
                k_free(param->dialog_value);
    }

    // The slot of the parameter of that name.
    static int SlotOf(COMMAND_DIALOG& dialog, const char* name)
    {
        for (int i = 0; i < dialog.SlotCount(); ++i)
            if (dialog.Param(i)->Name() == QLatin1String(name))
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // Runs a line as the bar does, to its end; a language error is reported, not thrown.
    void RunToEnd(const QString& line)
    {
        const KFRAME* bottom = bottom_kframe();
        try {
            execute_command_text(line);
            run_until_frame(bottom);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom);
        }
    }

    COMMAND_BAR* bar = nullptr;
    KCOMMAND* font = nullptr;

private:
    IDLE_HOOKS m_idle;
    COMMAND_DIALOG_HOOKS m_dialog_hooks;
};

QString test_output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}
} // namespace

TEST_F(CommandDialogTest, PromptStandsInTheMacroAndSystemTable)
{
    KCOMMAND* prompt = command_index()->Find(QStringLiteral("prompt"), 0);
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(command_index()->IsPlaceholder(prompt->row));
    EXPECT_EQ(prompt->row->flags & (CMD_NO_LEARN | CMD_OWN_RESULT | CMD_LIST_POSITIONAL),
              CMD_NO_LEARN | CMD_OWN_RESULT | CMD_LIST_POSITIONAL);
}

TEST_F(CommandDialogTest, PromptFontShowsPagesOfLabelledFields)
{
    int opened = 0;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        ++opened;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("font: Create a FONT"));
        ASSERT_EQ(dialog.SlotCount(), font->ParamCount());
        // Two columns a page: more parameters than one page holds go on to the next.
        ASSERT_GT(dialog.Tabs()->count(), 1);
        EXPECT_EQ(dialog.Tabs()->tabText(0), QStringLiteral("Page 1"));
        EXPECT_EQ(dialog.Tabs()->tabText(1), QStringLiteral("Page 2"));
        EXPECT_EQ(dialog.Tabs()->currentIndex(), 0);
        int last_page = 0;
        int id = COMMAND_DIALOG::first_control_id;
        for (int i = 0; i < dialog.SlotCount(); ++i) {
            SCOPED_TRACE(dialog.Param(i)->Name().toStdString());
            EXPECT_EQ(dialog.Label(i)->text(), dialog.Param(i)->Description());
            EXPECT_GE(dialog.PageOf(i), last_page);
            last_page = dialog.PageOf(i);
            // Consecutive ids: the label first, then the entry, then its spin button.
            EXPECT_EQ(dlg_item(&dialog, id++), dialog.Label(i));
            EXPECT_EQ(dlg_item(&dialog, id++), dialog.Entry(i));
            if (dialog.Spin(i))
                EXPECT_EQ(dlg_item(&dialog, id++), dialog.Spin(i));
            EXPECT_LT(dialog.Entry(i)->geometry().bottom(), dialog.Label(i)->geometry().top());
        }
        EXPECT_EQ(last_page, dialog.Tabs()->count() - 1);
        struct CASE {
            const char* param;
            const char* kind;
            bool spin;
        };
        const CASE cases[] = {
            {"typeface", "FILE_LIST_EDIT", true}, {"xform", "FEDIT", false}, {"size", "NUM_EDIT", true},
            {"spacing", "FCOMBO", false},         {"bold", "QCheckBox", false}, {"charlist", "FEDIT", false},
        };
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.param);
            const int slot = SlotOf(dialog, c.param);
            EXPECT_STREQ(dialog.Entry(slot)->metaObject()->className(), c.kind);
            EXPECT_EQ(dialog.Spin(slot) != nullptr, c.spin);
        }
        // A keyword with "_" is shown with a blank.
        auto* filter = qobject_cast<QComboBox*>(dialog.Entry(SlotOf(dialog, "filter")));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->currentText(), QStringLiteral("medium"));
        EXPECT_GE(filter->findText(QStringLiteral("very soft")), 0);
        // Secret choices are not offered.
        EXPECT_LT(filter->findText(QStringLiteral("custom")), 0);

        dialog.resize(dialog.sizeHint());
        dialog.show();
        const QString shot = test_output_path(QStringLiteral("command_dialog_font.png"));
        EXPECT_TRUE(dialog.grab().save(shot)) << shot.toStdString();
        dialog.reject();
    };
    RunToEnd(QStringLiteral("prompt font"));
    EXPECT_EQ(opened, 1);
    // A name that is no command says so and opens nothing.
    RunToEnd(QStringLiteral("prompt $x no_such_command_at_all"));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(presenter.asked.join(u'\n').contains(QStringLiteral("Command 'no_such_command_at_all' not found")))
        << presenter.asked.join(u'\n').toStdString();
}

TEST_F(CommandDialogTest, TheLineReadsBackAsTheFieldsWereFilled)
{
    struct CASE {
        const char* name;
        const char* param;
        const char* typed;   // a check box: "1" ticks it
        const char* text;
    };
    const CASE cases[] = {
        {"a sum stands as it is", "size", "3+4", "font size=3+4"},
        {"two numbers apart go in parentheses", "size", "3 4", "font size=(3 4)"},
        {"a name in a number field goes in parentheses", "size", "pi", "font size=(pi)"},
        {"a keyword with a blank is written with its underscore", "filter", "very soft", "font filter=very_soft"},
        {"a default left alone is not written; the next value is named (a real as reals are written)", "kerning", "5", "font kerning=5."},
        {"a switch after a default is still written as its option", "bold", "1", "font -bold"},
        {"the first value is written without its name", "typeface", "Times", "font Times"},
        {"nothing changed is the command alone", "width", "", "font"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDialogValues();
        QString text;
        command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
            const int slot = SlotOf(dialog, c.param);
            QWidget* entry = dialog.Entry(slot);
            const QString typed = QString::fromLatin1(c.typed);
            if (auto* check = qobject_cast<QCheckBox*>(entry))
                check->setChecked(typed == u'1');
            else if (auto* combo = qobject_cast<QComboBox*>(entry))
                combo->setCurrentIndex(combo->findText(typed));
            else if (auto* edit = qobject_cast<QLineEdit*>(entry); edit && !typed.isEmpty())
                edit->setText(typed);
            text = dialog.CommandText();
            // "Command" puts the line into the bar without running it.
            dialog.PutIntoCommandBar();
            EXPECT_EQ(bar->Line(), text);
            dialog.reject();
        };
        command_dialog_run(font, 0);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
    }
}

TEST_F(CommandDialogTest, DefaultsShowsEveryDefaultAgain)
{
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        auto* size = qobject_cast<QLineEdit*>(dialog.Entry(SlotOf(dialog, "size")));
        auto* bold = qobject_cast<QCheckBox*>(dialog.Entry(SlotOf(dialog, "bold")));
        const QString size_default = size->text();
        EXPECT_FALSE(size_default.isEmpty());
        size->setText(QStringLiteral("12"));
        bold->setChecked(true);
        dialog.ShowDefaults();
        EXPECT_EQ(size->text(), size_default);
        EXPECT_FALSE(bold->isChecked());
        EXPECT_EQ(dialog.CommandText(), QStringLiteral("font"));
        dialog.reject();
    };
    command_dialog_run(font, 0);
}

TEST_F(CommandDialogTest, OkRunsTheLineAndAWrongValueOpensItOnThatParameter)
{
    Recording() = true;
    QList<int> opened_on;
    QList<int> pages;
    int keyboard_slot = -1;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        opened_on << dialog.FirstParam();
        pages << dialog.Tabs()->currentIndex();
        keyboard_slot = SlotOf(dialog, "keyboard");
        if (opened_on.size() == 1) {
            qobject_cast<QLineEdit*>(dialog.Entry(keyboard_slot))->setText(QStringLiteral("no_such_keyboard_layout"));
            dialog.Ok();
        } else {
            // Opened again, the field still holds what was typed.
            EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.Entry(keyboard_slot))->text(),
                      QStringLiteral("no_such_keyboard_layout"));
            EXPECT_EQ(dialog.PageOf(keyboard_slot), dialog.Tabs()->currentIndex());
            dialog.reject();
        }
    };
    command_dialog_run(font, 0);
    ASSERT_EQ(opened_on.size(), 1);
    // The line went to the bar and to the recording, and runs as the dialog's program.
    EXPECT_EQ(bar->Line(), QStringLiteral("font keyboard=no_such_keyboard_layout"));
    ASSERT_FALSE(Learned().isEmpty());
    EXPECT_EQ(Learned().last(), QStringLiteral("font keyboard=no_such_keyboard_layout"));
    const KFRAME* bottom = bottom_kframe();
    try {
        run_until_frame(bottom);
    } catch (const DIVUD_EXCEPTION&) {
        kframe_pop_to(bottom);
    }
    EXPECT_TRUE(k_error_record().message.contains(QStringLiteral("[font:keyboard]")))
        << k_error_record().message.toStdString();
    // The idle loop places the user at the error: the dialog on the wrong parameter.
    idle_hooks().show_pending_error();
    ASSERT_EQ(opened_on.size(), 2);
    EXPECT_EQ(opened_on[1], keyboard_slot);
    // Once only.
    idle_hooks().show_pending_error();
    EXPECT_EQ(opened_on.size(), 2);
}

TEST_F(CommandDialogTest, NobodyThereToFillItInOpensNothingAndGoesOn)
{
    int opened = 0;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        ++opened;
        dialog.reject();
    };
    HEADLESS_PRESENTER headless;
    {
        PRESENTER_SCOPE scope(&headless);
        RunToEnd(QStringLiteral("prompt font; $after_prompt = 1"));
    }
    EXPECT_EQ(opened, 0);
    const KVAL* after = execute_command_text(QStringLiteral("$after_prompt"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(k_int(*after), 1);
}

TEST_F(CommandDialogTest, AUserCommandPlacesItselfAndItsListKeepsItsBlanks)
{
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
    const CASE cases[] = {
        {"the list last, as it stands", "Ann", "hello there", false, "dialog_greet Ann hello there"},
        {"after a value left out, the list is named", "", "hello there", false, "dialog_greet words=hello there"},
        {"a switch before the list", "Ann", "hi", true, "dialog_greet Ann -loud hi"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (KPARAM* param = greet->FirstParam(); param; param = param->NextParam())
            k_free(param->dialog_value);
        QString text;
        command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("dialog_greet: Greet someone"));
            ASSERT_EQ(dialog.Tabs()->count(), 2);
            EXPECT_EQ(dialog.Tabs()->tabText(0), QStringLiteral("Page 1"));
            EXPECT_EQ(dialog.Tabs()->tabText(1), QStringLiteral("Style"));
            // The prompt box, moved onto the screen, sizes the pages.
            EXPECT_EQ(dialog.Tabs()->widget(0)->minimumSize(), QSize(440, 300));
            qobject_cast<QLineEdit*>(dialog.Entry(0))->setText(QString::fromLatin1(c.who));
            qobject_cast<QLineEdit*>(dialog.Entry(1))->setText(QString::fromLatin1(c.words));
            qobject_cast<QCheckBox*>(dialog.Entry(2))->setChecked(c.loud);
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
    ASSERT_EQ(memory->ParamCount(), 0);
    int opened = 0;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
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

TEST_F(CommandDialogTest, TheBarsPromptButtonOpensTheDialogOfTheCommandTyped)
{
    QStringList opened;
    command_dialog_hooks().run_modal = [&](COMMAND_DIALOG& dialog) {
        opened << dialog.Command()->Name();
        dialog.reject();
    };
    bar->show();
    bar->Edit()->setText(QStringLiteral("$f = font size=3"));
    bar->Prompt();
    EXPECT_EQ(opened, QStringList({"font"}));
    // Cancel runs nothing and leaves the line as it was.
    EXPECT_EQ(bar->Line(), QStringLiteral("$f = font size=3"));
    EXPECT_TRUE(bar->History().isEmpty());
}

TEST(CommandDialogLayout, ParametersFlowDownTwoColumnsAPage)
{
    // Usable height 265: three rows a column (label bottoms 80, 159, 238).
    struct CASE {
        const char* name;
        std::vector<uint32_t> positions;
        std::vector<std::array<int, 3>> expected;   // page, entry left, entry top
    };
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
        ASSERT_EQ(places.size(), c.expected.size());
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(places[i].page, c.expected[i][0]);
            EXPECT_EQ(places[i].entry.left(), c.expected[i][1]);
            EXPECT_EQ(places[i].entry.top(), c.expected[i][2]);
            EXPECT_EQ(places[i].label.top(), places[i].entry.top() + 24);
        }
    }
    // A parameter with its own boxes takes them and leaves the running place alone.
    DIALOG_SLOT_REQUEST boxed;
    boxed.boxed = true;
    boxed.prompt_box = QRect(100, 200, 50, 20);
    boxed.data_box = QRect(160, 200, 80, 20);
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
