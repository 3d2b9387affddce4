// The control family on real widgets: taking over items by id, hot keys parked while
// hidden, combos with underscores, display names, rows and the wheel, the radio focus rule
// of form views, and the file-list edit stepping round a folder.
#include "shell/controls/fcontrols.h"
#include "shell/controls/file_list_edit.h"
#include "shell/controls/gdi_xform.h"

#include "core/geometry.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "platform/private_message.h"

#include <QApplication>
#include <QPainter>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace
{
// Tests the control classes on widgets built in memory. The form tests build a bare QWidget from
// this table, let a control take over one of its items by id, and then check text, focus, hot keys
// or selection through the control's own calls. The table is only read, so each test starts from a
// fresh form and nothing carries over. No row has id 99, which stands for a missing item. The
// matrix, static text and caret tests need no table and set up their own objects.
const CONTROL_ROW rows[] = {
    {10, control_combo, nullptr, {10, 10, 120, 22}},
    {11, control_drop_list, nullptr, {10, 40, 120, 22}},
    {12, control_edit, u"start", {10, 70, 120, 22}},
    {20, control_radio_button, u"One", {10, 100, 80, 20}, true},
    {21, control_radio_button, u"Two", {10, 120, 80, 20}},
    {22, control_radio_button, u"Three", {10, 140, 80, 20}},
    {30, control_push_button, u"Go", {140, 10, 60, 24}},
};

TEST(ControlTable, ItemsAreTakenOverWithTheirPlaceTextAndTabOrder)
{
    QWidget form;
    build_controls(&form, rows);
    // Item 11 is built just before item 12, so it can prove the tab order later: the edit has to
    // sit where the replaced item sat in the focus chain, not at the end where a newly made widget
    // goes.
    QWidget* before = dlg_item(&form, 11);
    QWidget* item = dlg_item(&form, 12);
    ASSERT_NE(item, nullptr);
    // A new edit is enabled by default, so the disabled state checked below can only have come
    // from the replaced item.
    item->setEnabled(false);
    FEDIT edit;
    EXPECT_TRUE(edit.subclass_dlg_item(12, &form));
    EXPECT_EQ(dlg_item(&form, 12), &edit);
    EXPECT_EQ(edit.parentWidget(), &form);
    EXPECT_EQ(edit.geometry(), QRect(10, 70, 120, 22));
    EXPECT_EQ(edit.text(), "start");
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_EQ(before->nextInFocusChain(), &edit);
    EXPECT_EQ(dlg_item(&form, 99), nullptr);
}

TEST(ControlVisibility, HidingParksTheHotKeyAndShowingGivesItBack)
{
    QWidget form;
    build_controls(&form, rows);
    FBUTTON button;
    take_over_dlg_item(&button, 30, &form);
    set_window_hot_key(&button, QKeySequence(QStringLiteral("Alt+G")));
    button.SetVisible(false);
    EXPECT_TRUE(button.isHidden());
    EXPECT_TRUE(window_hot_key(&button).isEmpty());
    button.SetVisible(true);
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(window_hot_key(&button), QKeySequence(QStringLiteral("Alt+G")));

    // A control never hidden keeps whatever hot key it is given when shown.
    FBUTTON other;
    set_window_hot_key(&other, QKeySequence(QStringLiteral("Alt+H")));
    other.Show();
    EXPECT_EQ(window_hot_key(&other), QKeySequence(QStringLiteral("Alt+H")));
    // The earlier Show() must not have stored Alt+H as a parked key. With the key cleared, a
    // second Show() has nothing to give back and the key stays empty.
    set_window_hot_key(&other, QKeySequence());
    other.Show();
    EXPECT_TRUE(window_hot_key(&other).isEmpty());
}

// The entry with end_flag is still added and then ends the reading, so crawl is in the list and
// the entry after it is not. With the empty text skipped, the items are 0 lower_third, 1 full and
// 2 crawl.
const CHOICE_TABLE_ENTRY choices[] = {
    {u"lower_third", 1, nullptr, 0},
    {u"full", 2, nullptr, 0},
    {u"", 3, nullptr, 0},   // an empty item is not added
    {u"crawl", 4, nullptr, CHOICE_TABLE_ENTRY::end_flag},
    {u"never", 5, nullptr, 0},
};
// Pairs a stored text with the text shown for it; the null pair closes the table. lower_third has
// no pair and is therefore shown as it is stored.
const TEXT_PAIR names[] = {{u"full", u"Full Screen"}, {u"crawl", u"Crawl Line"}, {nullptr, nullptr}};

TEST(FCombo, ExchangeThroughUnderscoresAndDisplayNames)
{
    struct CASE {
        const char* name;
        int flags;
        const TEXT_PAIR* table;
        QStringList shown;
        QString load;
        int selected;
        QString saved;
    };
    // Each case loads a text, checks the selected row and saves again. In the first, lower_third
    // finds row 0 although the row reads "lower third", and saving puts the underscore back. In
    // the prefix case fu selects row 1, and saving gives the item's full text, not the two letters
    // loaded.
    const CASE cases[] = {
        {"underscores shown as blanks", FCOMBO::underscores_as_blanks, nullptr,
         {"lower third", "full", "crawl"}, "lower_third", 0, "lower_third"},
        {"display names", 0, names, {"lower_third", "Full Screen", "Crawl Line"}, "crawl", 2, "crawl"},
        {"a prefix selects the first match", 0, nullptr, {"lower_third", "full", "crawl"}, "fu", 1, "full"},
        {"an empty text selects nothing", 0, nullptr, {"lower_third", "full", "crawl"}, "", -1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        build_controls(&form, rows);
        FCOMBO combo;
        ASSERT_TRUE(combo.SubclassItem(10, &form, c.flags));
        EXPECT_TRUE(combo.isEditable());
        combo.FillFromChoiceTable(choices, c.table);
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i)
            shown << combo.itemText(i);
        EXPECT_EQ(shown, c.shown);
        QString text = c.load;
        combo.ExchangeText(exchange_load, text, c.table);
        EXPECT_EQ(combo.currentIndex(), c.selected);
        // The question mark makes the last case meaningful: an empty result proves that saving
        // wrote the string, not that it was left alone.
        QString saved = QStringLiteral("?");
        combo.ExchangeText(exchange_save, saved, c.table);
        EXPECT_EQ(saved, c.saved);
    }
}

TEST(FCombo, RowsSelectionAndWheel)
{
    QWidget form;
    build_controls(&form, rows);
    FCOMBO combo;
    combo.SubclassItem(10, &form, 0);
    combo.FillFromStringArray({"a", "bb", "a much longer item text"});
    // The drop width has to exceed the longest text measured in the combo's own font, so that some
    // room remains beside it.
    EXPECT_GT(combo.DropWidth(), QFontMetrics(combo.font()).horizontalAdvance("a much longer item text"));
    // Ten rows are asked for but there are three items, and the count is held to the items.
    combo.SetDropDownRows(10);
    EXPECT_EQ(combo.DropDownRows(), 3);

    // A real item is selected first, so that SelectIndex(-1) has both a selection and a text to
    // clear.
    combo.setCurrentIndex(1);
    combo.SelectIndex(-1);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(combo.currentText(), "");

    // A null table leaves the items alone.
    combo.FillFromChoiceTable(nullptr, nullptr);
    EXPECT_EQ(combo.count(), 3);

    combo.setCurrentIndex(0);
    struct CASE {
        const char* name;
        QPoint at;
        int expected;
    };
    // The order matters: the first case must leave row 0 selected, because the second starts from
    // it. One notch of -120 then moves to row 1.
    const CASE cases[] = {{"pointer outside: nothing turns", {500, 5}, 0}, {"pointer on the combo", {5, 5}, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QWheelEvent wheel(QPointF(c.at), QPointF(combo.mapToGlobal(c.at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent hands the event to the combo even when the position lies outside it, so the
        // combo itself has to compare the pointer with its own area.
        QApplication::sendEvent(&combo, &wheel);
        EXPECT_EQ(combo.currentIndex(), c.expected);
    }
}

TEST(ClipNameCombo, RestoresItsTextWhenNothingWasChosen)
{
    QWidget form;
    build_controls(&form, rows);
    CLIP_NAME_COMBO combo;
    combo.SubclassItem(10, &form, 0);
    combo.FillFromStringArray({"clip1", "clip2"});
    combo.SetRestoreText(QStringLiteral("news_open"));
    // With no row selected, closing the popup stands for an operator who opened the list and chose
    // nothing.
    combo.SelectIndex(-1);
    combo.hidePopup();
    EXPECT_EQ(combo.currentText(), "news_open");
    // A text put back by the restore is not a choice, so saving must leave the caller's string as
    // it was and not write news_open into it.
    QString text = QStringLiteral("untouched");
    combo.ExchangeText(exchange_save, text, nullptr);
    EXPECT_EQ(text, "untouched");
}

TEST(FEdit, SelectAllOnExchangeAndFocusLoss)
{
    QWidget form;
    build_controls(&form, rows);
    FEDIT edit;
    edit.subclass_dlg_item(12, &form);
    edit.SetSelectAll(true);
    QString value = QStringLiteral("headline");
    edit.ExchangeText(exchange_load, value);
    EXPECT_EQ(edit.text(), "headline");
    EXPECT_EQ(edit.selectedText(), "headline");
    form.show();
    // Qt gives a widget the keyboard focus only in the active window; without this the focus
    // changes below would not arrive.
    QApplication::setActiveWindow(&form);
    edit.setFocus();
    // Loading has already selected the text. Clearing that selection means the one found at the
    // end can only come from losing the focus.
    edit.deselect();
    dlg_item(&form, 30)->setFocus();
    EXPECT_EQ(edit.LastFocusWindow(), dlg_item(&form, 30));
    EXPECT_EQ(edit.selectedText(), "headline");
    EXPECT_EQ(edit.GetTextLength(), 8);
}

TEST(FFormView, FocusNeverComesBackToAnUncheckedRadioButton)
{
    struct CASE {
        const char* name;
        int remembered;
        int checked;
        int expected;
    };
    // Zero for checked means that no radio button is checked, since no row has id 0. The expected
    // id is the item that really holds the focus after the form received it.
    const CASE cases[] = {
        {"unchecked radio: the checked one of its group", 20, 22, 22},
        {"checked radio stays", 21, 21, 21},
        {"no checked radio in the group: unchanged", 21, 0, 21},
        {"not a radio button: unchanged", 30, 22, 30},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        FFORM_VIEW form(&window);
        build_controls(&form, rows);
        // A sibling of the form in the same window, placed below the form's 200 pixels, so the
        // focus can leave the form without leaving the window.
        QLineEdit outside(&window);
        outside.move(0, 300);
        window.resize(300, 340);
        form.resize(300, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        if (c.checked)
            static_cast<QRadioButton*>(dlg_item(&form, c.checked))->setChecked(true);
        form.SetRememberedFocus(dlg_item(&form, c.remembered));
        // The focus has to be elsewhere first. Only then does form.setFocus() bring it in from
        // outside and make the form choose the item to pass it to.
        outside.setFocus();
        form.setFocus();
        EXPECT_EQ(QApplication::focusWidget(), dlg_item(&form, c.expected));
        // Moving the focus must not check anything. With checked at 0 all three have to be
        // unchecked, which also shows that the trailing true in row 20 is not a check mark.
        for (int id : {20, 21, 22})
            EXPECT_EQ(static_cast<QRadioButton*>(dlg_item(&form, id))->isChecked(), id == c.checked);
    }
}

TEST(FileListEdit, StepsRoundTheFolder)
{
    QTemporaryDir folder;
    // Plain text order would put a10 before a2; the steps below expect a2, a10, b, so the numbers
    // count by value.
    for (const char* name : {"b", "a10", "a2"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FILE_LIST_EDIT edit(folder.path());
    ASSERT_EQ(edit.NameCount(), 3);
    struct STEP {
        int key;
        const char* shown;
    };
    // Up goes to later names, Down to earlier ones; past the last name the box is empty.
    const STEP steps[] = {
        {Qt::Key_Up, "a2"},   {Qt::Key_Up, "a10"}, {Qt::Key_Up, "b"},     {Qt::Key_Up, ""},
        {Qt::Key_Up, "a2"},   {Qt::Key_Down, "a2"}, {Qt::Key_Up, "a10"},  {Qt::Key_Down, "a2"},
    };
    int n = 0;
    for (const STEP& step : steps) {
        // Keys and names repeat in the table, so the step's number is what identifies a failure.
        SCOPED_TRACE(n++);
        QTest::keyClick(&edit, Qt::Key(step.key));
        EXPECT_EQ(edit.text(), QString::fromLatin1(step.shown));
    }
    // The message is posted, so it waits in the queue until sendPostedEvents delivers it. The last
    // step left a2 in the box, and one step up gives a10.
    post_private_message(&edit, WM_SPIN_STEP_UP, 0, 1);
    QCoreApplication::sendPostedEvents(&edit);
    EXPECT_EQ(edit.text(), "a10");
}

TEST(FileListEdit, ReleasingAnArrowReportsTheChange)
{
    QTemporaryDir folder;
    // Counts the commands reaching the parent whose high 16 bits carry EN_KILLFOCUS. The event is
    // still passed on to QWidget, so counting changes nothing in how the form works.
    struct FORM : QWidget {
        int committed = 0;
        bool event(QEvent* event) override
        {
            if (event->type() == PRIVATE_MESSAGE::EventType() &&
                static_cast<PRIVATE_MESSAGE*>(event)->number == WM_CONTROL_COMMAND &&
                (static_cast<PRIVATE_MESSAGE*>(event)->first >> 16) == EN_KILLFOCUS)
                ++committed;
            return QWidget::event(event);
        }
    } form;
    build_controls(&form, rows);
    // The folder is empty, so Up finds no name and the box ends up empty, although row 12 carries
    // the text "start".
    FILE_LIST_EDIT edit(folder.path());
    edit.subclass_dlg_item(12, &form);
    QTest::keyPress(&edit, Qt::Key_Up);
    // Pressing the key only steps; the parent hears of the change once, when the key is released.
    EXPECT_EQ(form.committed, 0);
    QTest::keyRelease(&edit, Qt::Key_Up);
    EXPECT_EQ(form.committed, 1);
    EXPECT_EQ(edit.text(), "");
}

TEST(DialogItemVisibility, FindsTheItemEachTime)
{
    QWidget form;
    build_controls(&form, rows);
    DIALOG_ITEM_VISIBILITY item;
    EXPECT_TRUE(item.Bind(30, &form));
    // The key is set on the widget after Bind, so hiding has to read it at that moment; a key
    // remembered at binding would be empty and Alt+G would not return.
    set_window_hot_key(dlg_item(&form, 30), QKeySequence(QStringLiteral("Alt+G")));
    item.SetVisible(false);
    EXPECT_TRUE(dlg_item(&form, 30)->isHidden());
    item.SetText(QStringLiteral("Stop"));
    EXPECT_EQ(static_cast<QPushButton*>(dlg_item(&form, 30))->text(), "Stop");
    item.SetVisible(true);
    EXPECT_FALSE(dlg_item(&form, 30)->isHidden());
    EXPECT_EQ(window_hot_key(dlg_item(&form, 30)), QKeySequence(QStringLiteral("Alt+G")));
    // Nothing has id 99. There is no result to compare here: the test passes when both calls do
    // nothing and return.
    DIALOG_ITEM_VISIBILITY missing;
    missing.Bind(99, &form);
    missing.SetVisible(false);
    missing.SetText(QStringLiteral("x"));
}
TEST(GdiXform, MatrixForRowVectors)
{
    GDI_XFORM xform;
    xform.Set(2, 3, 4, 5, 6, 7);
    DMATRIX matrix;
    xform_to_matrix(xform, matrix);
    // For row vectors the translation stands in the last row, at m[12] and m[13]. The point (1, 1)
    // therefore becomes x = 2 + 4 + 6 = 12 and y = 3 + 5 + 7 = 15.
    const double expected[16] = {2, 3, 0, 0, 4, 5, 0, 0, 0, 0, 1, 0, 6, 7, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix.m[i], expected[i]) << i;
    const DPOINT moved = DPOINT{1, 1}.Transformed(matrix);
    EXPECT_EQ(moved.x, 2 + 4 + 6);
    EXPECT_EQ(moved.y, 3 + 5 + 7);
}
TEST(StaticClearBgd, TheBackgroundShowsThroughAroundTheLetters)
{
    QWidget form;
    form.resize(120, 40);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 0));
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    STATIC_CLEAR_BGD note(&form);
    note.setGeometry(0, 0, 120, 40);
    note.text_colour = QColor(255, 0, 0);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(30);
    // The label is given a pointer to the local font, so the font has to be alive when grab()
    // paints.
    note.font = &font;
    note.SetText(QStringLiteral("WWW"));
    const QImage shot = form.grab().toImage();
    int red = 0, green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Only exact colours are counted. Smoothed pixels at the edges of the letters fall
            // into neither sum, which is why the limits below are loose lower bounds.
            red += c == QColor(255, 0, 0);
            green += c == QColor(0, 128, 0);
        }
    EXPECT_GT(red, 50);     // the letters in their colour and font
    EXPECT_GT(green, 1000); // the form's own colour around them
}

TEST(Caret, ShownOnlyWithTheFocus)
{
    QWidget window;
    QLineEdit other(&window);
    QWidget owner(&window);
    owner.setFocusPolicy(Qt::StrongFocus);
    owner.setGeometry(0, 30, 100, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    CARET caret(&owner);
    caret.Set(CARET::grey, 2, 20, 10, 5);
    other.setFocus();
    // Show() is refused while another widget has the focus, and it is called again once the owner
    // has it.
    caret.Show();
    EXPECT_FALSE(caret.IsShown());
    owner.setFocus();
    caret.Show();
    EXPECT_TRUE(caret.IsShown());
    QImage image(100, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    caret.Paint(painter);
    painter.end();
    // The caret is 2 wide and starts at column 10, so it covers columns 10 and 11; column 12 is
    // the first one that must stay white.
    EXPECT_NE(image.pixel(10, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(12, 5), qRgb(255, 255, 255));
    caret.Hide();
    EXPECT_FALSE(caret.IsShown());
}
} // namespace
