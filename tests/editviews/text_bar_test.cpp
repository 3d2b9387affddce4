// The text bar on its own: the typeface list (Fontconfig's TrueType families, one list
// for every combo, read again only when the installed fonts changed), the size field's
// refusals, names carried whole into the command, the style switches, the justification
// pop-ups and their pictures, the graphic types by the host's permissions, and the detail
// switches. Every action is checked for the one learned line and the one undo step it
// makes.
#include "editviews/textbar/justify_popups.h"
#include "editviews/textbar/text_bar.h"
#include "editviews/textbar/text_bar_style.h"
#include "editviews/textbar/typeface_names.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/style/style_doc.h"
#include "model/look.h"
#include "render/details.h"
#include "pixels/shader.h"
#include "editviews_fixture.h"
#include "klang/presenter.h"
#include "klang/recorder.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "platform/font_lookup.h"
#include "render/font.h"
#include "render/typeface.h"
#include "shell/controls/num_edit.h"
#include "shell/desktop_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "editviews/textinput/keyboard.h"
#include "keyboard_fake.h"
#include "core/rescalable.h"
#include "render/fac_file.h"
#include "support/test_env.h"
#include "shell/undoer.h"
#include "support/font_rename.h"
#include "support/undo_scope.h"
#include "support/tool_locale.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRawFont>
#include <QSet>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>

namespace
{
QSet<QString> folded(const QStringList& names)
{
    QSet<QString> set;
    for (const QString& name : names)
        if (!name.isEmpty())
            set.insert(name.toCaseFolded());
    return set;
}

// The lines learned while the scope lives, with recording on.
struct LEARNING_SCOPE {
    MACRO_EDITOR_LINK saved = macro_editor_link();
    static inline QStringList lines;
    LEARNING_SCOPE()
    {
        lines.clear();
        MACRO_EDITOR_LINK link;
        link.insert_line = [](const QString& text, bool) { lines << text; };
        set_macro_editor_link(link);
        sysvar_store_int(u"recording", 1);
    }
    ~LEARNING_SCOPE()
    {
        sysvar_store_int(u"recording", 0);
        set_macro_editor_link(saved);
    }
};

// The bar's links set by a test, put back after.
struct LINKS_SCOPE {
    TEXT_BAR_LINKS saved = text_bar_links();
    ~LINKS_SCOPE() { text_bar_links() = saved; }
};

class TextBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        before = set_presenter(&answers);
        bar = std::make_unique<TEXT_BAR>();
        require_style_doc();
    }
    void TearDown() override
    {
        bar.reset();
        set_presenter(before);
        language.reset();
    }
    static STYLE_DOC* Style() { return require_style_doc(); }
    static FONT* StyleFont() { return Style()->GetFont(); }
    // The size typed into the field and Enter pressed.
    void TypeSize(const QString& text)
    {
        bar->SizeField()->setText(text);
        QTest::keyClick(bar->SizeField(), Qt::Key_Return);
    }
    int BoxesAsked() const
    {
        int boxes = 0;
        for (const QString& line : answers.asked)
            boxes += line.startsWith(QStringLiteral("box:"));
        return boxes;
    }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    SCRIPTED_PRESENTER answers;
    PRESENTER* before = nullptr;
    std::unique_ptr<TEXT_BAR> bar;
};
} // namespace

TEST_F(TextBar, TheTypefaceListIsFontconfigsTrueTypeFamiliesInOneListForEveryCombo)
{
    QProcess fc_list;
    pin_tool_locale(fc_list);
    fc_list.start(QStringLiteral("fc-list"), {QStringLiteral("--format"), QStringLiteral("%{family[0]}\n"),
                                             QStringLiteral(":fontformat=TrueType")});
    ASSERT_TRUE(fc_list.waitForFinished(60000));
    const QStringList listed = QString::fromUtf8(fc_list.readAllStandardOutput()).split(u'\n');
    QStringList ours;
    for (const QString& name : typeface_names())
        if (!is_custom_typeface_name(name))
            ours << name;
    EXPECT_EQ(folded(ours), folded(listed));
    EXPECT_TRUE(folded(ours).contains(QStringLiteral("dejavu sans")));
    // Sorted without regard to case, each family once.
    QStringList sorted = ours;
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(ours, sorted);
    EXPECT_EQ(folded(ours).size(), ours.size());

    // A second bar shows the very same list.
    TEXT_BAR second;
    EXPECT_EQ(second.TypefaceCombo()->model(), bar->TypefaceCombo()->model());
    EXPECT_EQ(bar->TypefaceCombo()->model(), typeface_name_model());
}

TEST_F(TextBar, ANewFontIsListedOnceTheFontsChangedAndTheListIsNotReadAgainOtherwise)
{
    // The per-user font folder Fontconfig reads (below the test's private data folder).
    const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("fonts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    font_lookup::rescan_fonts();
    const int fills = typeface_name_fills();
    ASSERT_TRUE(font_lookup::fonts_up_to_date());
    EXPECT_FALSE(refresh_typeface_names_if_changed());
    EXPECT_EQ(typeface_name_fills(), fills);

    // Fontconfig's times have whole seconds: the font arrives in a later second than the
    // last look.
    const std::time_t looked = std::time(nullptr);
    while (std::time(nullptr) == looked)
        QTest::qWait(20);
    font_lookup::FONT_MATCH match;
    ASSERT_TRUE(font_lookup::find_font(QStringLiteral("DejaVu Sans"), false, false, &match));
    const QString family = QStringLiteral("Zebra Sans%1").arg(std::time(nullptr) % 10);
    ASSERT_TRUE(font_rename::write_renamed_font(match.file, QDir(folder).filePath(QStringLiteral("zebra.ttf")),
                                                QStringLiteral("DejaVu Sans"), family));
    EXPECT_FALSE(font_lookup::fonts_up_to_date());
    EXPECT_TRUE(refresh_typeface_names_if_changed());
    EXPECT_EQ(typeface_name_fills(), fills + 1);
    EXPECT_TRUE(typeface_names().contains(family));
    EXPECT_TRUE(bar->TypefaceCombo()->findText(family) >= 0);
    // The family is one the renderer reads now.
    EXPECT_TRUE(font_lookup::find_font(family, false, false, nullptr));

    QFile::remove(QDir(folder).filePath(QStringLiteral("zebra.ttf")));
    const std::time_t removed = std::time(nullptr);
    while (std::time(nullptr) == removed)
        QTest::qWait(20);
    QFile(QDir(folder).filePath(QStringLiteral("touch"))).open(QIODevice::WriteOnly);
    QFile::remove(QDir(folder).filePath(QStringLiteral("touch")));
    refresh_typeface_names_if_changed();
    EXPECT_FALSE(typeface_names().contains(family));
}

TEST_F(TextBar, ASizeOutOfRangeOrNotANumberGivesTheFieldsMessageAndNoCommand)
{
    UNDO_SCOPE undoer;
    LEARNING_SCOPE learning;
    bar->ShowStyleFont();
    const double size = StyleFont()->size;
    const uint32_t stamp = style_change_stamp();
    for (const char* text : {"0", "1e9", "nan", "NaN", "inf", "12abc", ""}) {
        SCOPED_TRACE(text);
        const int boxes = BoxesAsked();
        TypeSize(QString::fromLatin1(text));
        EXPECT_EQ(BoxesAsked(), boxes + 1);
        EXPECT_TRUE(answers.asked.last().contains(QStringLiteral("Please enter a number between")));
        EXPECT_EQ(StyleFont()->size, size);
    }
    EXPECT_EQ(style_change_stamp(), stamp);
    EXPECT_TRUE(learning.lines.isEmpty());
    EXPECT_FALSE(undoer->CanUndo());

    // The same size within 1e-6 and Enter: nothing either, and no message.
    const int boxes = BoxesAsked();
    TypeSize(QString::number(bar->ShownSize() + 1e-7, 'g', 17));
    EXPECT_EQ(BoxesAsked(), boxes);
    EXPECT_EQ(style_change_stamp(), stamp);
    EXPECT_TRUE(learning.lines.isEmpty());

    // A size in range: one learned line, one step that undoes it.
    const double wanted = bar->SizeField()->Minimum() * 3;
    TypeSize(QString::number(wanted, 'g', 10));
    EXPECT_NEAR(StyleFont()->size, wanted, 1e-6);
    ASSERT_EQ(learning.lines.size(), 1);
    EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("font_edit size=")));
    undoer->Undo();
    EXPECT_EQ(StyleFont()->size, size);
}

TEST_F(TextBar, TypefaceNamesReachTheCommandWholeWhateverTheyHold)
{
    UNDO_SCOPE undoer;
    // A quote, the separator of parameter texts with what looks like a parameter after it,
    // a blank and a backslash: each is the typeface's name, and nothing else changes.
    const QString names[] = {QStringLiteral("a\""), QStringLiteral("x") + QChar(4) + QStringLiteral("lock=1"),
                             QStringLiteral("b c"), QStringLiteral("d\\e")};
    // Command text shows the separator as a blank, inside the quotes all the same.
    const auto as_run = [](QString name) { return name.replace(QChar(4), u' '); };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const double size = StyleFont()->size;
        const int boxes = BoxesAsked();
        bar->ApplyFont(name, 0.0);
        EXPECT_EQ(StyleFont()->typeface_name, as_run(name));
        EXPECT_EQ(StyleFont()->size, size);
        EXPECT_EQ(BoxesAsked(), boxes);
    }
    // The same through the selected text's command.
    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters = ktest::letters_of(field, true);
    ASSERT_EQ(letters.size(), 2u);
    get_kgen_doc()->SelectLetters(letters[0], letters[0]);
    const double size = letters[0]->GetFont()->size;
    bar->ApplyFont(QStringLiteral("q\"") + QChar(4) + QStringLiteral("size=3"), 0.0);
    EXPECT_EQ(letters[0]->GetFont()->typeface_name, QStringLiteral("q\" size=3"));
    EXPECT_EQ(letters[0]->GetFont()->size, size);
}

// A typeface name that is not installed ("Arial" on a machine with the Liberation faces)
// shows in the typeface box as the family the renderer draws it with, never as a blank
// box; the style keeps the name it was given, and the family shown is no change of it.
TEST_F(TextBar, AMissingTypefaceShowsTheFamilyThatDrawsIt)
{
    UNDO_SCOPE undoer;
    const QString names[] = {QStringLiteral("Arial"), QStringLiteral("Times New Roman"),
                             QStringLiteral("Courier New"), QStringLiteral("Helvetica"),
                             QStringLiteral("No Such Face At All"), QStringLiteral("Liberation Serif")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        bar->ApplyFont(name, 0.0);
        ASSERT_EQ(StyleFont()->typeface_name, name);
        bar->ShowStyleFont();
        // The family of the file the renderer reads for the name.
        TYPEFACE* typeface = find_typeface(name);
        ASSERT_NE(typeface, nullptr);
        ASSERT_FALSE(typeface->font_file.isEmpty());
        const QString drawn = QRawFont(typeface->font_file, 12).familyName();
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_EQ(bar->TypefaceCombo()->currentText(), drawn);
        EXPECT_GE(bar->TypefaceCombo()->currentIndex(), 0);
        // The box's name given back, as a person leaving the box does: the style keeps its own.
        bar->ApplyFont(bar->TypefaceCombo()->currentText(), 0.0);
        EXPECT_EQ(StyleFont()->typeface_name, name);
    }
}

TEST_F(TextBar, WithSelectedTextTheTypefaceChangesOnlyTheSelectionInOneStep)
{
    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    UNDO_SCOPE undoer;
    LEARNING_SCOPE learning;
    std::vector<LETTER*> letters = ktest::letters_of(field, true);
    ASSERT_EQ(letters.size(), 2u);
    get_kgen_doc()->SelectLetters(letters[1], letters[1]);
    bar->ShowStyleFont();
    const QString before = StyleFont()->typeface_name;
    ASSERT_NE(before, QStringLiteral("Liberation Serif"));
    bar->ApplyFont(QStringLiteral("Liberation Serif"), 0.0);
    EXPECT_EQ(letters[1]->GetFont()->typeface_name, QStringLiteral("Liberation Serif"));
    EXPECT_EQ(letters[0]->GetFont()->typeface_name, before);
    ASSERT_EQ(learning.lines.size(), 1);
    EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("font_change \"Liberation Serif\"")));
    undoer->Undo();
    EXPECT_EQ(letters[1]->GetFont()->typeface_name, before);
    EXPECT_FALSE(undoer->CanUndo());
}

TEST_F(TextBar, BoldItalicAndSmallCapsToggleTheStyleAndShowItsState)
{
    ktest::typed_field(QStringLiteral("ab"));
    get_kgen_doc()->SelectAll(false);
    bar->ApplyFont(QStringLiteral("DejaVu Sans"), 0.0);
    for (int id : {int(id_bar_bold), int(id_bar_italic)}) {
        SCOPED_TRACE(id);
        UNDO_SCOPE undoer;
        LEARNING_SCOPE learning;
        bar->OnUpdateCmdUI();
        QToolButton* button = bar->Button(id);
        ASSERT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->isChecked());
        button->click();
        EXPECT_TRUE(id == id_bar_bold ? StyleFont()->bold : StyleFont()->italic);
        EXPECT_TRUE(button->isChecked());
        ASSERT_EQ(learning.lines.size(), 1);
        EXPECT_TRUE(learning.lines[0].startsWith(id == id_bar_bold ? QStringLiteral("bold") : QStringLiteral("italic")))
            << learning.lines[0].toStdString();
        button->click();
        EXPECT_FALSE(id == id_bar_bold ? StyleFont()->bold : StyleFont()->italic);
        EXPECT_FALSE(button->isChecked());
        undoer->Undo();
        EXPECT_TRUE(id == id_bar_bold ? StyleFont()->bold : StyleFont()->italic);
        undoer->Undo();
        EXPECT_FALSE(id == id_bar_bold ? StyleFont()->bold : StyleFont()->italic);
    }
    bar->Button(id_bar_small_cap)->click();
    EXPECT_EQ(StyleFont()->small_caps, 1);
}

TEST_F(TextBar, TheDetailSwitchesShowAndHideTheirDetail)
{
    ktest::typed_field(QStringLiteral("ab"));
    get_kgen_doc()->SelectAll(false);
    ASSERT_TRUE(ktest::run_text(QStringLiteral("look_replace (look (face))")).error.isEmpty());
    const uint32_t edge = kclass_code("edg ");
    DETAIL_SHADER_BUTTON* swatch = bar->DetailSwatch(id_bar_edge_color);
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->Tag(), edge);
    bar->OnUpdateCmdUI();
    EXPECT_EQ(swatch->GetCheck(), 0);
    EXPECT_FALSE(bar->Button(id_bar_edge)->isChecked());
    EXPECT_TRUE(bar->Button(id_bar_face)->isChecked());
    UNDO_SCOPE undoer;
    LEARNING_SCOPE learning;
    bar->Button(id_bar_edge)->click();
    EXPECT_EQ(swatch->GetCheck(), 1);
    EXPECT_TRUE(bar->Button(id_bar_edge)->isChecked());
    ASSERT_EQ(learning.lines.size(), 1);
    EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("edge_shader"))) << learning.lines[0].toStdString();
    // The swatch shows the edge's shader.
    const DETAIL* detail = Style()->GetLook()->FindDetail(edge);
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(bar->DetailSwatch(id_bar_edge_color)->GetSwatchShader()->IsEquivalent(detail->Shader()));
    undoer->Undo();
    EXPECT_EQ(swatch->GetCheck(), 0);
    bar->Button(id_bar_edge)->click();
    bar->Button(id_bar_edge)->click();
    EXPECT_EQ(swatch->GetCheck(), 0);
}

namespace
{
// The dialog's button pressed as soon as it runs.
struct PRESS {
    int id = 0;          // a pop-up's button id
    int position = -1;   // or the 3 x 3 dialog's position
    int key = 0;         // or a key typed into the dialog
    QString checked;     // the picture of the button checked when it opened
};
void press_in_dialogs(PRESS& press)
{
    text_bar_links().run_dialog = [&press](QDialog* dialog) {
        if (auto* popup = qobject_cast<JUSTIFY_POPUP*>(dialog)) {
            for (QToolButton* button : popup->findChildren<QToolButton*>())
                if (button->isChecked())
                    press.checked = button->objectName();
            popup->Button(press.id)->click();
        } else if (auto* grid = qobject_cast<JUSTIFY_DIALOG*>(dialog)) {
            for (int p = 0; p <= 9; ++p)
                if (grid->PositionButton(p)->isChecked())
                    press.checked = grid->PositionButton(p)->objectName();
            if (press.key)
                QTest::keyClick(grid, Qt::Key(press.key));
            else
                grid->PositionButton(press.position)->click();
        }
    };
}
} // namespace

TEST_F(TextBar, TheJustificationPopupsSetTheCodeAndTheSameCodeSwitchesItOff)
{
    LINKS_SCOPE links;
    PRESS press;
    press_in_dialogs(press);
    // Without a title document the pop-ups show Off, and Off runs with horizontal off.
    press.id = 1549;
    bar->Button(id_bar_hjustify)->click();
    EXPECT_EQ(press.checked, QStringLiteral("JUSTHOFF"));

    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    UNDO_SCOPE undoer;
    LEARNING_SCOPE learning;
    struct ROW {
        int button;       // the bar's button
        int choice;       // the pop-up's button
        int h_before, v_before, h_after, v_after;
    };
    const ROW rows[] = {
        {id_bar_hjustify, 1550, 2, 7, 4, 7},   // Center on a left field: centred
        {id_bar_hjustify, 1550, 4, 7, 1, 7},   // Center on a centred field: off
        {id_bar_hjustify, 1545, 4, 8, 6, 8},   // Spread
        {id_bar_vjustify, 1541, 2, 4, 2, 1},   // vertical Center on a centred field: off
        {id_bar_vjustify, 1546, 2, 8, 2, 7},   // Top
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.choice);
        field->SetJustification(row.h_before, row.v_before);
        learning.lines.clear();
        press.id = row.choice;
        bar->Button(row.button)->click();
        EXPECT_EQ(field->GetHorizontal(), row.h_after);
        EXPECT_EQ(field->GetVertical(), row.v_after);
        EXPECT_EQ(learning.lines.size(), 1);
        undoer->Undo();
        EXPECT_EQ(field->GetHorizontal(), row.h_before);
        EXPECT_EQ(field->GetVertical(), row.v_before);
    }
    // The pop-up opened on a centred field had Center checked.
    field->SetJustification(4, 7);
    press.id = 1549;
    bar->Button(id_bar_hjustify)->click();
    EXPECT_EQ(press.checked, QStringLiteral("JUSTHCTR"));
}

TEST_F(TextBar, TheThreeByThreeDialogTakesDigitsAndTheSamePositionTwiceIsOff)
{
    LINKS_SCOPE links;
    PRESS press;
    press_in_dialogs(press);
    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    for (int position = 1; position <= 9; ++position) {
        EXPECT_NE(JUSTIFY_DIALOG::HorizontalOf(position), 1);
        EXPECT_NE(JUSTIFY_DIALOG::VerticalOf(position), 1);
    }
    EXPECT_EQ(JUSTIFY_DIALOG::HorizontalOf(7), 2);
    EXPECT_EQ(JUSTIFY_DIALOG::VerticalOf(7), 7);
    EXPECT_EQ(JUSTIFY_DIALOG::HorizontalOf(3), 3);
    EXPECT_EQ(JUSTIFY_DIALOG::VerticalOf(3), 8);

    press.key = Qt::Key_5;
    bar->Button(id_bar_justify)->click();
    EXPECT_EQ(field->GetHorizontal(), 4);
    EXPECT_EQ(field->GetVertical(), 4);
    bar->OnUpdateCmdUI();
    EXPECT_EQ(bar->Picture(id_bar_justify), QStringLiteral("JUSTIFY5"));
    EXPECT_TRUE(bar->Button(id_bar_justify)->isChecked());
    EXPECT_EQ(bar->Picture(id_bar_hjustify), QStringLiteral("JUSTHCTR"));
    EXPECT_EQ(bar->Picture(id_bar_vjustify), QStringLiteral("JUSTVCTR"));
    bar->Button(id_bar_justify)->click();
    EXPECT_EQ(press.checked, QStringLiteral("JUSTARR5"));
    EXPECT_EQ(field->GetHorizontal(), 1);
    EXPECT_EQ(field->GetVertical(), 1);
    bar->OnUpdateCmdUI();
    EXPECT_EQ(bar->Picture(id_bar_justify), QStringLiteral("JUSTIFY0"));
    EXPECT_FALSE(bar->Button(id_bar_hjustify)->isChecked());

    press.key = 0;
    press.position = 9;
    bar->Button(id_bar_justify)->click();
    EXPECT_EQ(field->GetHorizontal(), 3);
    EXPECT_EQ(field->GetVertical(), 7);
}

TEST_F(TextBar, TheMainFramesJustifyCommandOpensTheThreeByThreeDialogWithoutAPlaceOrAParent)
{
    LINKS_SCOPE links;
    PRESS press;
    press_in_dialogs(press);
    // What each dialog was like as it ran.
    int opened = 0;
    bool parentless = false;
    bool placed_by_us = true;
    const auto press_it = text_bar_links().run_dialog;
    text_bar_links().run_dialog = [&](QDialog* dialog) {
        ++opened;
        parentless = dialog->parentWidget() == nullptr;
        placed_by_us = dialog->testAttribute(Qt::WA_Moved);
        press_it(dialog);
    };
    const std::function<bool()> query_before = set_swatch_playing_query(nullptr);
    set_swatch_playing_query(query_before);
    const IDLE_HOOKS idle_before = idle_hooks();
    {
        const MAIN_FRAME_HOOKS hooks;
        MAIN_FRAME frame(QStringLiteral("TextBarTest"), hooks);
        TEXT_BAR* placed = create_text_bar(&frame);
        ASSERT_NE(placed, nullptr);
        // The bar is hidden, as the program starts it: the frame's command still reaches it.
        placed->hide();
        EXPECT_EQ(frame.AcceleratorOf(id_justify_dialog), QStringLiteral("F18"));

        // Without a title document: Off is the current choice, and choosing it leaves
        // everything off (the command works on the graphic text commands make for
        // themselves when none is open).
        ASSERT_EQ(get_kgen_doc_if_open(), nullptr);
        press.position = 0;
        EXPECT_TRUE(frame.RunCommand(id_justify_dialog));
        EXPECT_EQ(opened, 1);
        EXPECT_TRUE(parentless);
        EXPECT_FALSE(placed_by_us);
        EXPECT_EQ(press.checked, QStringLiteral("JUSTOFF"));
        EXPECT_EQ(current_horizontal_justification(), 1);
        EXPECT_EQ(current_vertical_justification(), 1);

        // With a field: the current field's position is checked, a digit chooses, one
        // learned line and one undo step.
        FIELD* field = ktest::typed_field(QStringLiteral("ab"));
        ASSERT_NE(field, nullptr);
        field->SetJustification(2, 7);
        UNDO_SCOPE undoer;
        LEARNING_SCOPE learning;
        press.position = -1;
        press.key = Qt::Key_5;
        press.checked.clear();
        EXPECT_TRUE(frame.RunCommand(id_justify_dialog));
        EXPECT_EQ(opened, 2);
        EXPECT_TRUE(parentless);
        EXPECT_FALSE(placed_by_us);
        EXPECT_EQ(press.checked, QStringLiteral("JUSTARR7"));
        EXPECT_EQ(field->GetHorizontal(), 4);
        EXPECT_EQ(field->GetVertical(), 4);
        ASSERT_EQ(learning.lines.size(), 1);
        EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("justify"))) << learning.lines[0].toStdString();
        undoer->Undo();
        EXPECT_EQ(field->GetHorizontal(), 2);
        EXPECT_EQ(field->GetVertical(), 7);

        frame.RemoveCommandTarget(placed);
        delete placed;
        // Without the bar nobody answers the command.
        EXPECT_FALSE(frame.RunCommand(id_justify_dialog));
        EXPECT_EQ(opened, 2);
    }
    watch_font_changes(false);
    set_swatch_playing_query(query_before);
    idle_hooks() = idle_before;
}

namespace
{
// A keypad line that takes the keypad's digits, as the keyboard's own does.
struct DIGIT_PAD_LINE : KEYPAD_ENTRY_LINE {
    QString text;
    QString GetEntry(int, bool) override { return text; }
    void SetText(const QString& shown) override { text = shown; }
    void MarkTaken() override {}
    bool FilterKey(const QKeyEvent& event) override
    {
        if (!(event.modifiers() & Qt::KeypadModifier) || event.key() < Qt::Key_0 || event.key() > Qt::Key_9)
            return false;
        text += QChar(u'0' + (event.key() - Qt::Key_0));
        return true;
    }
};
} // namespace

TEST_F(TextBar, WhileTheThreeByThreeDialogIsOpenTheKeypadsDigitsAreItsOwnAndTheLineComesBack)
{
    LINKS_SCOPE links;
    KEYBOARD_DEVICE_SCOPE no_device(nullptr);
    // The maker put back when the test ends, however it ends (after the keyboard went).
    struct MAKER_SCOPE {
        KEYPAD_LINE_MAKER before = set_keypad_line_maker(
            [](KEYBOARD&) -> std::unique_ptr<KEYPAD_ENTRY_LINE> { return std::make_unique<DIGIT_PAD_LINE>(); });
        ~MAKER_SCOPE() { set_keypad_line_maker(before); }
    } maker;
    std::unique_ptr<KEYBOARD> keyboard = create_keyboard();
    keyboard->EnableKeypadLine();
    ASSERT_NE(keyboard->KeypadLine(), nullptr);
    keyboard->KeypadLine()->SetText(QStringLiteral("12"));
    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    field->SetJustification(2, 7);

    // The keypad's 5 pressed in the open dialog: the dialog's, not the line's.
    bool line_while_open = true;
    text_bar_links().run_dialog = [&](QDialog* dialog) {
        line_while_open = keyboard->KeypadLine() != nullptr || get_keypad_line() != nullptr;
        QTest::keyClick(dialog, Qt::Key_5, Qt::KeypadModifier);
    };
    bar->Button(id_bar_justify)->click();
    EXPECT_FALSE(line_while_open);
    EXPECT_EQ(field->GetHorizontal(), 4);
    EXPECT_EQ(field->GetVertical(), 4);
    // Closed: the line is there again with its text, and takes the keypad again.
    ASSERT_NE(keyboard->KeypadLine(), nullptr);
    EXPECT_EQ(get_keypad_line(), keyboard->KeypadLine());
    EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("12"));
    QLineEdit elsewhere;
    QTest::keyClick(&elsewhere, Qt::Key_3, Qt::KeypadModifier);
    EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("123"));
    EXPECT_TRUE(elsewhere.text().isEmpty());

    // Cancelled (Esc) it comes back all the same.
    text_bar_links().run_dialog = [&](QDialog* dialog) {
        line_while_open = keyboard->KeypadLine() != nullptr;
        QTest::keyClick(dialog, Qt::Key_Escape);
    };
    bar->Button(id_bar_justify)->click();
    EXPECT_FALSE(line_while_open);
    ASSERT_NE(keyboard->KeypadLine(), nullptr);
    EXPECT_EQ(keyboard->KeypadLine()->GetEntry(-1, false), QStringLiteral("123"));
    EXPECT_EQ(field->GetHorizontal(), 4);

    // Without a keypad line the dialog makes none.
    keyboard->DisableKeypadLine();
    text_bar_links().run_dialog = [&](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_5, Qt::KeypadModifier); };
    bar->Button(id_bar_justify)->click();
    EXPECT_EQ(keyboard->KeypadLine(), nullptr);
    EXPECT_EQ(get_keypad_line(), nullptr);
    EXPECT_EQ(field->GetHorizontal(), 1);
}

TEST(TypefaceSizes, AFixedProportionsTypefaceBringsItsSizeAndLeavingItGivesTheOldOneBack)
{
    struct ROW {
        const char* what;
        double old_ratio, new_ratio, remembered;
        double size;
        bool remember;
    };
    const double height = 600.0;
    const ROW rows[] = {
        {"ordinary to ordinary", 0.0, 0.0, 40.0, 0.0, false},
        {"ordinary to fixed", 0.0, 0.25, 40.0, 150.0, true},
        {"fixed to ordinary", 0.25, 0.0, 40.0, 40.0, false},
        {"fixed to ordinary, nothing remembered", 0.25, 0.0, 0.0, 0.0, false},
        {"fixed to another fixed", 0.25, 0.1, 40.0, 60.0, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        const TYPEFACE_SIZE_CHANGE change = size_for_typeface_change(row.old_ratio, row.new_ratio, row.remembered, height);
        EXPECT_DOUBLE_EQ(change.size, row.size);
        EXPECT_EQ(change.remember, row.remember);
    }
}

namespace
{
// Custom typefaces in a face directory of the test's own, each with the size of its own
// (a fraction of the world height) its file keeps; 0 keeps none.
struct CUSTOM_FACES {
    QString saved_directory = face_directory();
    QString folder = test_root_dir() + QStringLiteral("/text_bar_faces");
    QStringList names;
    CUSTOM_FACES()
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        set_face_directory(folder);
    }
    ~CUSTOM_FACES()
    {
        for (const QString& name : names)
            forget_typeface(name);
        set_face_directory(saved_directory);
        QDir(folder).removeRecursively();
    }
    QString Add(const QString& file, double own_size)
    {
        const QString name = file + custom_typeface_suffix();
        KPTR<TYPEFACE> typeface(new TYPEFACE(name, false, false, true));
        typeface->scale = own_size;
        QString error;
        EXPECT_TRUE(save_fac_file(folder + u'/' + file + QStringLiteral(".FAC"), *typeface, &error))
            << error.toStdString();
        forget_typeface(name);
        names << name;
        return name;
    }
};
} // namespace

TEST_F(TextBar, ACustomTypefaceTakesItsOwnSizeAndTheOrdinaryOneGetsTheSizeTypedBack)
{
    CUSTOM_FACES faces;
    const QString logo = faces.Add(QStringLiteral("Logo"), 0.25);
    const QString small = faces.Add(QStringLiteral("Small"), 0.1);
    const QString free = faces.Add(QStringLiteral("Free"), 0.0);
    EXPECT_DOUBLE_EQ(typeface_own_size(logo), 0.25);
    EXPECT_DOUBLE_EQ(typeface_own_size(free), 0.0);
    EXPECT_DOUBLE_EQ(typeface_own_size(QStringLiteral("DejaVu Sans")), 0.0);
    // A custom name without its file stands in as the default font: no size of its own.
    EXPECT_DOUBLE_EQ(typeface_own_size(QStringLiteral("Gone") + custom_typeface_suffix()), 0.0);

    bar->ApplyFont(QStringLiteral("DejaVu Sans"), 0.0);
    const double height = world_height();
    const double grid = height / 1000.0;
    UNDO_SCOPE undoer;
    LEARNING_SCOPE learning;
    const double before = StyleFont()->size;
    // A size typed (not entered) and the custom typeface chosen in the list: the
    // typeface's own size, in one learned step; the size typed is kept in the style.
    const double typed = bar->SizeField()->Minimum() * 7;
    ASSERT_GT(std::fabs(typed - before), 1.0);
    bar->SizeField()->setText(QString::number(typed, 'g', 10));
    bar->TypefaceCombo()->setEditText(logo);
    bar->ApplyTypefaceAndSize();
    EXPECT_EQ(StyleFont()->typeface_name, logo);
    EXPECT_NEAR(StyleFont()->size, height * 0.25, grid);
    EXPECT_NEAR(bar->ShownSize(), height * 0.25, grid);
    ASSERT_EQ(learning.lines.size(), 1);
    EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("font_edit typeface=")));
    EXPECT_TRUE(learning.lines[0].contains(QStringLiteral("size=")));
    EXPECT_NEAR(Style()->GetRememberedSize(), typed, 1e-9);

    // From one custom typeface to another: that one's own size; the size kept stays.
    bar->ApplyFont(small, 0.0);
    EXPECT_NEAR(StyleFont()->size, height * 0.1, grid);
    EXPECT_NEAR(Style()->GetRememberedSize(), typed, 1e-9);

    // Back to an ordinary typeface: the size typed before.
    bar->ApplyFont(QStringLiteral("DejaVu Sans"), 0.0);
    EXPECT_EQ(StyleFont()->typeface_name, QStringLiteral("DejaVu Sans"));
    EXPECT_NEAR(StyleFont()->size, typed, grid);
    EXPECT_EQ(learning.lines.size(), 3);
    // One undo step each.
    undoer->Undo();
    EXPECT_EQ(StyleFont()->typeface_name, small);
    undoer->Undo();
    undoer->Undo();
    EXPECT_EQ(StyleFont()->typeface_name, QStringLiteral("DejaVu Sans"));
    EXPECT_NEAR(StyleFont()->size, before, 1e-9);
    EXPECT_FALSE(undoer->CanUndo());

    // A custom typeface without a size of its own takes the size as it is.
    bar->ShowStyleFont();
    bar->ApplyFont(free, 0.0);
    EXPECT_EQ(StyleFont()->typeface_name, free);
    EXPECT_NEAR(StyleFont()->size, before, grid);
    undoer->Undo();

    // With text selected the selection takes the typeface's size (one "font_change").
    FIELD* field = ktest::typed_field(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters = ktest::letters_of(field, true);
    ASSERT_EQ(letters.size(), 2u);
    get_kgen_doc()->SelectLetters(letters[0], letters[0]);
    learning.lines.clear();
    bar->ShowStyleFont();
    bar->ApplyFont(logo, 0.0);
    EXPECT_EQ(letters[0]->GetFont()->typeface_name, logo);
    // (A graphic of its own raster may stand in another world height.)
    EXPECT_NEAR(letters[0]->GetFont()->size, world_height() * 0.25, grid);
    ASSERT_EQ(learning.lines.size(), 1);
    EXPECT_TRUE(learning.lines[0].startsWith(QStringLiteral("font_change"))) << learning.lines[0].toStdString();
    undoer->Undo();
    EXPECT_EQ(letters[0]->GetFont()->typeface_name, StyleFont()->typeface_name);
}

TEST(TextBarPictures, TheJustificationButtonsSwapTheirSourcesInAVerticalField)
{
    struct ROW {
        int h, v;
        bool vertical;
        const char* horizontal_picture;
        const char* vertical_picture;
    };
    const ROW rows[] = {
        {1, 1, false, "JUSTHOFF", "JUSTVOFF"}, {2, 7, false, "JUSTHLFT", "JUSTVTOP"},
        {3, 8, false, "JUSTHRGT", "JUSTVBOT"}, {4, 4, false, "JUSTHCTR", "JUSTVCTR"},
        {5, 5, false, "JUSTHFUL", "JUSTVFUL"}, {6, 9, false, "JUSTHSPR", "JUSTVOFF"},
        {2, 7, true, "JUSTHRGT", "JUSTVTOP"},  {3, 8, true, "JUSTHLFT", "JUSTVBOT"},
        {4, 5, true, "JUSTHFUL", "JUSTVCTR"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.h << "/" << row.v << (row.vertical ? " vertical" : ""));
        EXPECT_EQ(horizontal_button_picture(row.h, row.v, row.vertical), QLatin1String(row.horizontal_picture));
        EXPECT_EQ(vertical_button_picture(row.h, row.v, row.vertical), QLatin1String(row.vertical_picture));
    }
    EXPECT_EQ(justify_button_picture(0), QStringLiteral("JUSTIFY0"));
    EXPECT_EQ(justify_button_picture(7), QStringLiteral("JUSTIFY7"));
}

TEST_F(TextBar, GraphicTypesFollowTheHostsPermissionsAndAreNotRefilledWhileTheyStay)
{
    LINKS_SCOPE links;
    QSet<int> allowed{14, 15, 16};
    text_bar_links().allows_graphic_type = [&allowed](int type) { return allowed.contains(type); };
    const auto items = [this] {
        QStringList texts;
        for (int i = 0; i < bar->GraphicTypeCombo()->count(); ++i)
            texts << bar->GraphicTypeCombo()->itemText(i);
        return texts.join(u',');
    };
    bar->FillGraphicTypes();
    EXPECT_EQ(items(), QStringLiteral("Still,Roll,Crawl,Reveal"));
    EXPECT_FALSE(bar->FillGraphicTypes());
    allowed = {16};
    EXPECT_TRUE(bar->FillGraphicTypes());
    EXPECT_EQ(items(), QStringLiteral("Still,Crawl"));
    EXPECT_EQ(bar->GraphicTypeCombo()->currentIndex(), 0);
    EXPECT_FALSE(bar->FillGraphicTypes());
    allowed = {};
    bar->OnUpdateCmdUI();
    EXPECT_EQ(items(), QStringLiteral("Still"));

    // A choice sets the graphic's type.
    allowed = {14, 15, 16};
    bar->FillGraphicTypes();
    KGEN_DOC* graphic = get_kgen_doc();
    ASSERT_NE(graphic, nullptr);
    bar->GraphicTypeCombo()->setCurrentIndex(1);
    emit bar->GraphicTypeCombo()->activated(1);
    EXPECT_EQ(graphic->GetGraphicType(), 15);
    bar->GraphicTypeCombo()->setCurrentIndex(3);
    EXPECT_EQ(bar->SelectedGraphicType(), 14);
    bar->GraphicTypeCombo()->setItemData(3, 99);
    EXPECT_EQ(bar->SelectedGraphicType(), 17);
}

// Without an answer of its own the bar asks the main frame's plug-in request server which
// graphic types the host allows; without a server, or from one that does not say, every type.
TEST_F(TextBar, GraphicTypesAskTheFramesPluginRequestServer)
{
    LINKS_SCOPE links;
    text_bar_links().allows_graphic_type = nullptr;
    struct HOST : PLUGIN_REQUEST_SERVER {
        intptr_t HandleRequest(intptr_t, intptr_t) override { return 0; }
    };
    struct RESTRICTING_HOST : HOST {
        QSet<int> refused;
        bool AllowsEffectType(int32_t type) const override { return !refused.contains(type); }
    };
    HOST silent;
    RESTRICTING_HOST no_reveal_or_crawl;
    no_reveal_or_crawl.refused = {14, 16};
    RESTRICTING_HOST no_roll;
    no_roll.refused = {15};
    struct CASE {
        const char* name;
        PLUGIN_REQUEST_SERVER* server;
        const char* items;
    };
    const CASE cases[] = {
        {"no server", nullptr, "Still,Roll,Crawl,Reveal"},
        {"a server that does not say", &silent, "Still,Roll,Crawl,Reveal"},
        {"reveal and crawl refused", &no_reveal_or_crawl, "Still,Roll"},
        {"roll refused", &no_roll, "Still,Crawl,Reveal"},
    };
    PLUGIN_REQUEST_SERVER* current = nullptr;
    MAIN_FRAME_HOOKS hooks;
    hooks.plugin_server = [&current] { return current; };
    MAIN_FRAME frame(QStringLiteral("TextBarTest"), hooks);
    ASSERT_EQ(get_main_frame(), &frame);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        current = c.server;
        bar->FillGraphicTypes();
        QStringList texts;
        for (int i = 0; i < bar->GraphicTypeCombo()->count(); ++i)
            texts << bar->GraphicTypeCombo()->itemText(i);
        EXPECT_EQ(texts.join(u','), QLatin1String(c.items));
    }
}

TEST_F(TextBar, TakeLooksAndSpellWaitForTheirPartsAndRecordFollowsTheRecorder)
{
    LINKS_SCOPE links;
    bar->OnUpdateCmdUI();
    EXPECT_FALSE(bar->Button(id_bar_take)->isEnabled());
    EXPECT_FALSE(bar->Button(id_bar_looks)->isEnabled());
    EXPECT_FALSE(bar->Button(id_bar_spell)->isEnabled());
    int taken = 0;
    text_bar_links().take = [&taken] { ++taken; };
    bar->OnUpdateCmdUI();
    ASSERT_TRUE(bar->Button(id_bar_take)->isEnabled());
    bar->Button(id_bar_take)->click();
    EXPECT_EQ(taken, 1);

    sysvar_store_int(u"recording", 0);
    bar->OnUpdateCmdUI();
    EXPECT_FALSE(bar->Button(id_macro_record)->isChecked());
    sysvar_store_int(u"recording", 1);
    bar->OnUpdateCmdUI();
    EXPECT_TRUE(bar->Button(id_macro_record)->isChecked());
    sysvar_store_int(u"recording", 0);
    // Nothing runs: Pause and Stop have nothing to act on.
    EXPECT_FALSE(bar->Button(id_macro_pause)->isEnabled());
    EXPECT_FALSE(bar->Button(id_macro_stop)->isEnabled());
}

TEST_F(TextBar, InTheMainWindowItIsBarMinusEightAndItsSwatchesWaitWhileSomethingPlays)
{
    bool playing = false;
    MAIN_FRAME_HOOKS hooks;
    hooks.playing = [&playing] { return playing; };
    const std::function<bool()> query_before = set_swatch_playing_query(nullptr);
    set_swatch_playing_query(query_before);
    const IDLE_HOOKS idle_before = idle_hooks();
    {
        MAIN_FRAME frame(QStringLiteral("TextBarTest"), hooks);
        TEXT_BAR* placed = create_text_bar(&frame);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(get_text_bar(), placed);
        EXPECT_EQ(frame.BarWindow(-8), placed);
        EXPECT_EQ(keyboard_text_bar(), placed);
        // Wide enough for every swatch to stand in the bar itself.
        frame.resize(2000, 600);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        show_bar(-8, false);
        EXPECT_FALSE(is_kind_shown(-8, 2));
        EXPECT_TRUE(placed->isHidden());
        show_bar(-8, true);
        EXPECT_TRUE(is_kind_shown(-8, 2));

        ktest::typed_field(QStringLiteral("ab"));
        get_kgen_doc()->SelectAll(false);
        placed->OnUpdateCmdUI();
        SHADER_BUTTON* face = placed->DetailSwatch(id_bar_face_color);
        ASSERT_NE(face, nullptr);
        QApplication::processEvents();
        playing = true;
        placed->OnUpdateCmdUI();
        ASSERT_TRUE(ktest::run_text(QStringLiteral("face_shader (rgb 100 0 0)")).error.isEmpty());
        placed->OnUpdateCmdUI();
        face->repaint();
        EXPECT_TRUE(face->IsPaintPostponed());
        playing = false;
        placed->OnUpdateCmdUI();
        EXPECT_FALSE(face->IsPaintPostponed());
        frame.RemoveCommandTarget(placed);
        delete placed;
        EXPECT_EQ(keyboard_text_bar(), nullptr);
    }
    watch_font_changes(false);
    set_swatch_playing_query(query_before);
    idle_hooks() = idle_before;
}

TEST_F(TextBar, ItsIdleUpdateLeavesTheCurrentLayerAndTheCursorAlone)
{
    ktest::typed_field(QStringLiteral("ab"));
    ASSERT_TRUE(
        ktest::run_text(QStringLiteral("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))"))
            .error.isEmpty());
    KGEN_DOC* graphic = get_kgen_doc();
    ASSERT_TRUE(ktest::run_text(QStringLiteral("layer_select layer 2")).error.isEmpty());
    DNODE* current = graphic->GetCurrentNode();
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(dynamic_cast<FIELD*>(current), nullptr);
    const int layer = graphic->GetCurrentLayerNumber();
    bar->OnUpdateCmdUI();
    COMMAND_UI ui;
    ui.id = id_bar_spell;
    bar->OnUpdateCommand(ui);
    EXPECT_EQ(graphic->GetCurrentNode(), current);
    EXPECT_EQ(graphic->GetCurrentLayerNumber(), layer);
    // No field is current: the justification buttons are off.
    EXPECT_EQ(bar->Picture(id_bar_justify), QStringLiteral("JUSTIFY0"));
    EXPECT_FALSE(bar->Button(id_bar_hjustify)->isChecked());
}
