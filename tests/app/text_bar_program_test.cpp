// The text bar in the program as it starts, used as an operator uses it with the macro
// recorder on (switched on from the bar's own Record button): a typeface chosen from the
// list, a size typed and Enter, Bold, the edge switched on, Centre chosen in the
// horizontal pop-up. Each action writes one line into the macro window and one undo step
// takes it back; with text selected the typeface is one font_change and the letters are
// drawn anew; the keyboard goes back to the title after each action. The bar is the
// main window's bar -8 for the window commands, and the keyboard's text bar. While the
// Justify dialog is open the keypad's digits are the dialog's, not the keypad line's. The
// main frame's command 1970 and its key F18 open the same dialog, where the window system
// puts it.
#include "saved_pictures.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews/textbar/justify_popups.h"
#include "editviews/textbar/text_bar.h"
#include "editviews/textbar/typeface_names.h"
#include "editviews/textinput/keyboard.h"
#include "klang/execute.h"
#include "klang/recorder.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "core/kobj.h"
#include "model/look.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/controls/num_edit.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"
#include "support/app_in_process.h"
#include "video/channel_controller.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace
{
class TextBarProgram : public ProgramInProcess {
protected:
    static QString WriteMacro()
    {
        const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath("text_bar_title.mcr");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("view_show preview\n"
                   "field box=(fbox 100 -100 -300 300) look=(look (face @white))"
                   " font=(font \"Liberation Serif\" size=60.) horizontal=left string=\"Wide Title\""
                   " layer_name=\"Headline\" add=1\n");
        return path;
    }

    // The macro window's lines.
    static QStringList Learned()
    {
        QString text;
        KEDIT_DOC* editor = get_kedit_doc(false);
        if (!editor || !editor->GetText(text))
            return {};
        QStringList lines = text.split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

    // An action of the operator: exactly one new line, which ends with `learned` starting
    // as given; one undo takes back what `changed` saw change, the redo puts it back.
    void Step(const char* what, const std::function<void()>& action, const QString& learned,
              const std::function<bool()>& changed)
    {
        SCOPED_TRACE(what);
        const QStringList before = Learned();
        ASSERT_FALSE(changed());
        action();
        ASSERT_TRUE(WaitUntilSettled());
        const QStringList after = Learned();
        ASSERT_EQ(after.size(), before.size() + 1) << after.join(u'|').toStdString();
        EXPECT_TRUE(after.last().startsWith(learned)) << after.last().toStdString();
        EXPECT_TRUE(changed());
        UNDOER* undoer = get_undoer();
        ASSERT_NE(undoer, nullptr);
        undoer->Undo();
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_FALSE(changed());
        undoer->Redo();
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_TRUE(changed());
        // The keyboard is the title's again.
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && view && (focus == view || view->isAncestorOf(focus)))
            << (focus ? focus->metaObject()->className() : "no focus") << " active: "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
            << " popup: " << (QApplication::activePopupWidget() ? "yes" : "no");
    }

    // Chooses the row of the typeface list as a click in its drop-down does.
    void ChooseTypeface(const QString& name)
    {
        QComboBox* combo = bar->TypefaceCombo();
        const int row = combo->findText(name);
        ASSERT_GE(row, 0) << name.toStdString();
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        list->scrollTo(list->model()->index(row, 0));
        const QRect place = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place.center());
        if (combo->view()->isVisible()) {
            // A drop-down the platform does not show as a window: the choice as the
            // list makes it.
            combo->hidePopup();
            combo->setCurrentIndex(row);
            emit combo->activated(row);
        }
    }

    static FONT* StyleFont() { return require_style_doc()->GetFont(); }

    // The main window shown, the preview's title window the view, its field with nothing
    // selected.
    void ShowTitle(FIELD*& field)
    {
        MAIN_FRAME* main = get_main_frame();
        ASSERT_NE(main, nullptr);
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
        DIVUD_DOC* preview = get_channel_controller() ? get_channel_controller()->FindPreviewDocument() : nullptr;
        ASSERT_TRUE(preview && preview->GetView()) << read_program_log().toStdString();
        view = preview->GetView();
        auto* graphic = dynamic_cast<KGEN_DOC*>(preview);
        ASSERT_NE(graphic, nullptr);
        field = graphic->GetCurrentField(KGEN_DOC::field_look);
        ASSERT_NE(field, nullptr);
        execute_command_text("select what=clear");
        ASSERT_TRUE(WaitUntilSettled());
    }

    // The program started on the title macro, the bar found and the title shown.
    void StartOnTitle(FIELD*& field)
    {
        const QString macro = WriteMacro();
        ASSERT_FALSE(macro.isEmpty());
        ASSERT_TRUE(Start({macro}));
        ASSERT_TRUE(WaitUntilSettled());
        bar = get_text_bar();
        ASSERT_NE(bar, nullptr);
        ASSERT_NO_FATAL_FAILURE(ShowTitle(field));
    }

    TEXT_BAR* bar = nullptr;
    QWidget* view = nullptr;
};
} // namespace

TEST_F(TextBarProgram, EachBarActionIsOneLearnedLineAndOneUndoStep)
{
    const QString macro = WriteMacro();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled());
    MAIN_FRAME* main = get_main_frame();
    ASSERT_NE(main, nullptr);
    bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(main->BarWindow(-8), bar);
    EXPECT_EQ(keyboard_text_bar(), bar);

    // Shown and hidden as the window commands say.
    show_bar(-8, false);
    EXPECT_FALSE(is_kind_shown(-8, 2));
    show_bar(-8, true);
    EXPECT_TRUE(is_kind_shown(-8, 2));
    EXPECT_TRUE(bar->isVisible());

    FIELD* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(ShowTitle(field));

    // Recording on from the bar.
    ASSERT_FALSE(recording_on());
    QTest::mouseClick(bar->Button(id_macro_record), Qt::LeftButton);
    ASSERT_TRUE(recording_on());
    bar->OnUpdateCmdUI();
    EXPECT_TRUE(bar->Button(id_macro_record)->isChecked());

    if (StyleFont()->typeface_name.compare(QStringLiteral("DejaVu Sans"), Qt::CaseInsensitive) == 0)
        bar->ApplyFont(QStringLiteral("Liberation Sans"), 0.0);
    Step("DejaVu Sans from the list", [this] { ChooseTypeface(QStringLiteral("DejaVu Sans")); },
         QStringLiteral("font_edit typeface=\"DejaVu Sans\""),
         [] { return StyleFont()->typeface_name == QStringLiteral("DejaVu Sans"); });

    Step("size 48 and Enter",
         [this] {
             NUM_EDIT* size = bar->SizeField();
             size->setFocus();
             size->selectAll();
             QTest::keyClicks(size, QStringLiteral("48"));
             QTest::keyClick(size, Qt::Key_Return);
         },
         QStringLiteral("font_edit size=48"), [] { return std::abs(StyleFont()->size - 48.0) < 1e-6; });

    Step("Bold", [this] { QTest::mouseClick(bar->Button(id_bar_bold), Qt::LeftButton); }, QStringLiteral("bold"),
         [] { return StyleFont()->bold; });

    const uint32_t edge = kclass_code("edg ");
    const auto edge_shown = [edge] {
        const DETAIL* detail = require_style_doc()->GetLook()->FindDetail(edge);
        return detail != nullptr;
    };
    if (edge_shown())
        QTest::mouseClick(bar->Button(id_bar_edge), Qt::LeftButton);
    ASSERT_TRUE(WaitUntilSettled());
    Step("the edge switched on", [this] { QTest::mouseClick(bar->Button(id_bar_edge), Qt::LeftButton); },
         QStringLiteral("edge_shader"), edge_shown);

    // Centre chosen in the horizontal pop-up as it opens.
    const auto choose_centre = [this] {
        QTimer::singleShot(0, [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* popup = qobject_cast<JUSTIFY_POPUP*>(window); popup && popup->isVisible())
                    QTest::mouseClick(popup->Button(1550), Qt::LeftButton);
        });
        QTest::mouseClick(bar->Button(id_bar_hjustify), Qt::LeftButton);
    };
    Step("Centre in the pop-up", choose_centre, QStringLiteral("justify"),
         [field] { return field->GetHorizontal() == 4; });
    bar->OnUpdateCmdUI();
    EXPECT_EQ(bar->Picture(id_bar_hjustify), QStringLiteral("JUSTHCTR"));
    EXPECT_TRUE(bar->Button(id_bar_hjustify)->isChecked());

    // With the text selected, the typeface changes the letters: one font_change.
    execute_command_text("select what=all");
    ASSERT_TRUE(WaitUntilSettled());
    const QImage letters_before = view->grab().toImage();
    LETTER* first = field->GetFirstLetter(false);
    ASSERT_NE(first, nullptr);
    Step("Liberation Mono for the selection", [this] { ChooseTypeface(QStringLiteral("Liberation Mono")); },
         QStringLiteral("font_change \"Liberation Mono\""),
         [first] { return first->GetFont()->typeface_name == QStringLiteral("Liberation Mono"); });
    const QImage letters_after = view->grab().toImage();
    ASSERT_EQ(letters_before.size(), letters_after.size());
    int differing = 0;
    for (int y = 0; y < letters_after.height(); y += 2)
        for (int x = 0; x < letters_after.width(); x += 2)
            differing += letters_before.pixel(x, y) != letters_after.pixel(x, y);
    EXPECT_GT(differing, 50) << "the letters were not drawn anew";

    bar->OnUpdateCmdUI();
    EXPECT_TRUE(main->grab().toImage().save(test_output_path(QStringLiteral("text_bar.png")), "PNG"));
    QTest::mouseClick(bar->Button(id_macro_record), Qt::LeftButton);
    EXPECT_FALSE(recording_on());
}

TEST_F(TextBarProgram, TheJustifyDialogTakesTheKeypadFromTheKeypadLineWhileItIsOpen)
{
    FIELD* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOnTitle(field));
    MAIN_FRAME* main = get_main_frame();
    ASSERT_NE(main, nullptr);

    // The keypad line, as the preference "Keypad has enhanced functionality" makes it: the
    // keypad's digits typed in the title are its entry.
    KEYBOARD* keyboard = get_keyboard();
    ASSERT_NE(keyboard, nullptr);
    keyboard->EnableKeypadLine();
    ASSERT_NE(keyboard->KeypadLine(), nullptr);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_4, Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("42"));

    // The dialog of the Justify button and of the main frame's command, and the keypad's 5
    // typed into it as it opens.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the Justify button", [this] { QTest::mouseClick(bar->Button(id_bar_justify), Qt::LeftButton); }},
        {"the main frame's command", [main] { EXPECT_TRUE(main->RunCommand(id_justify_dialog)); }},
    };
    for (const auto& [way, open] : ways) {
        SCOPED_TRACE(way);
        field->SetJustification(2, 7);
        bool line_while_open = true;
        QTimer::singleShot(0, [&line_while_open, keyboard] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<JUSTIFY_DIALOG*>(window); dialog && dialog->isVisible()) {
                    line_while_open = keyboard->KeypadLine() != nullptr;
                    QTest::keyClick(dialog, Qt::Key_5, Qt::KeypadModifier);
                    // A digit the dialog did not see leaves it open: closed, so the test ends.
                    if (dialog->isVisible())
                        dialog->reject();
                }
        });
        open();
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_FALSE(line_while_open);
        EXPECT_EQ(field->GetHorizontal(), 4);
        EXPECT_EQ(field->GetVertical(), 4);
        // Closed, the line is back with its entry.
        ASSERT_NE(keyboard->KeypadLine(), nullptr);
        EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("42"));
    }
    // And it takes the keypad again.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("427"));
    keyboard->DisableKeypadLine();
}

TEST_F(TextBarProgram, TheMainFramesJustifyCommandAndItsKeyOpenTheThreeByThreeDialog)
{
    FIELD* field = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartOnTitle(field));
    field->SetJustification(2, 7);
    MAIN_FRAME* main = get_main_frame();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->AcceleratorOf(id_justify_dialog), QStringLiteral("F18"));
    show_bar(-8, true);
    QTest::mouseClick(bar->Button(id_macro_record), Qt::LeftButton);
    ASSERT_TRUE(recording_on());

    // The position pressed in the dialog as it opens; whether it had a parent.
    int opened = 0;
    bool parentless = false;
    const auto press_as_it_opens = [&opened, &parentless](int position) {
        QTimer::singleShot(0, [&opened, &parentless, position] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<JUSTIFY_DIALOG*>(window); dialog && dialog->isVisible()) {
                    ++opened;
                    parentless = dialog->parentWidget() == nullptr;
                    QTest::mouseClick(dialog->PositionButton(position), Qt::LeftButton);
                }
        });
    };
    Step("the command and 5",
         [&] {
             press_as_it_opens(5);
             EXPECT_TRUE(main->RunCommand(id_justify_dialog));
         },
         QStringLiteral("justify"), [field] { return field->GetHorizontal() == 4 && field->GetVertical() == 4; });
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(parentless);

    Step("F18 in the title and 9",
         [&] {
             press_as_it_opens(9);
             view->setFocus();
             QTest::keyClick(view, Qt::Key_F18);
         },
         QStringLiteral("justify"), [field] { return field->GetHorizontal() == 3 && field->GetVertical() == 7; });
    EXPECT_EQ(opened, 2);
    QTest::mouseClick(bar->Button(id_macro_record), Qt::LeftButton);
    EXPECT_FALSE(recording_on());
}

TEST_F(TextBarProgram, TheMacroButtonsBesideTheEffectBoxSayTheyWorkOnTheMacroAndTheBoxWhatItChooses)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitUntilSettled());
    show_bar(-8, true);
    bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    // The box beside Run names an effect: its tip says it chooses how the graphic goes to
    // air, never that anything plays from the bar.
    auto* effect_box = bar->findChild<QComboBox*>(QStringLiteral("graphic_type"));
    ASSERT_NE(effect_box, nullptr);
    EXPECT_TRUE(effect_box->toolTip().contains(QStringLiteral("Effect of the Graphic"))) << effect_box->toolTip().toStdString();
    EXPECT_TRUE(effect_box->toolTip().contains(QStringLiteral("Roll"))) << effect_box->toolTip().toStdString();
    struct CASE {
        int id;
        const char* caption;
        const char* tip;   // the tool tip's words
    };
    const CASE cases[] = {
        {id_macro_run, "Run Macro", "Play the current Macro (not the graphic's effect)"},
        {id_macro_record, "Rec Macro", "Record Macro"},
        {id_macro_pause, "Pause Macro", "Pause Macro"},
        {id_macro_stop, "Stop Macro", "Stop Macro"},
        {id_graphic_to_macro, "Graphic to Macro", "Graphic to Macro"},
        {id_sequence_to_macro, "Sequence to Macro", "Sequence to Macro"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.caption);
        QToolButton* button = bar->Button(c.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromLatin1(c.caption));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(c.tip));
        EXPECT_TRUE(button->statusTip().contains(QStringLiteral("Macro"))) << button->statusTip().toStdString();
    }
    // The main window wide enough for the whole bar, as on a desk's wide screen.
    get_main_frame()->resize(std::max(get_main_frame()->width(), bar->sizeHint().width() + 40), get_main_frame()->height());
    ASSERT_TRUE(run_events_until([&] { return bar->Button(id_macro_run)->isVisible(); }, 60000));
    bar->grab().save(test_output_path(QStringLiteral("text_bar_macro_buttons.png")), "PNG");
}
