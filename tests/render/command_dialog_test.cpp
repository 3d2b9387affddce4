// The command dialog on a real main window: `prompt font` builds pages of labelled fields
// of the kinds its parameters need, the line it builds reads back as what was typed
// (sums as they stand, several words and names in parentheses, choice keywords with
// their underscores, defaults left out and the later values named), a wrong value opens
// it again on that parameter, and where nobody can fill it in it is not opened at all.
#include "../shell/command_dialog_fixture.h"

namespace
{
// The dialog of the typefaces' `font`, whose parameters are of every kind.
class CommandDialogTest : public CommandDialogFixture {
protected:
    void SetUp() override
    {
        CommandDialogFixture::SetUp();
        font = find_command(QStringLiteral("font"));
        ASSERT_NE(font, nullptr);
        ClearDialogValues();
    }
};

QString test_output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}
} // namespace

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
