// The layer edit of the motion object form with the operator's keys: emptied it shows
// "All Remaining"; a typed name completes from the list of layer names only when the
// character makes the text longer after no deletion; the spin's steps go to the next
// layer's name or number and never below 0 from a name; a number is read back as a number
// and shown by its known name. The graphic's layers are stood in through the layer lookup
// hooks, the one road by which the edit reads a graphic, so that no title has to be built.
#include "motionedit/forms/range_edit.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// The stand-in graphic: layers 1..4, named Title, Tag, (none), Logo.
const ARCHIVE_DOCUMENT* stand_in_graphic(int selector)
{
    static const int marker = 0;
    return selector == -6 || selector == -5 ? reinterpret_cast<const ARCHIVE_DOCUMENT*>(&marker) : nullptr;
}
int stand_in_count(const ARCHIVE_DOCUMENT*)
{
    return 4;
}
QString stand_in_name(const ARCHIVE_DOCUMENT*, int n)
{
    static const char* names[] = {"", "Title", "Tag", "", "Logo"};
    return n >= 1 && n <= 4 ? QString::fromLatin1(names[n]) : QString();
}

class RangeEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = layer_lookup_hooks();
        LAYER_LOOKUP_HOOKS hooks = previous;
        hooks.channel_document = stand_in_graphic;
        hooks.layer_count = stand_in_count;
        hooks.layer_name = stand_in_name;
        set_layer_lookup_hooks(hooks);
        list.addItems({"Title", "Tag"});
        edit.SetCompleter(&list);
        edit.SelectSide(1);
        edit.show();
        edit.setFocus();
    }
    void TearDown() override { set_layer_lookup_hooks(previous); }

    LAYER_LOOKUP_HOOKS previous;
    QListWidget list;
    RANGE_EDIT edit;
};

TEST_F(RangeEdit, EmptiedItShowsAllRemaining)
{
    edit.setText(QStringLiteral("Tag"));
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "All Remaining");
}

TEST_F(RangeEdit, CompletesOnlyWhenTheTextGrowsAfterNoDeletion)
{
    edit.setText(QStringLiteral("All Remaining"));
    struct STEP {
        char key; // 8: backspace
        const char* text;
        const char* selected;
    } steps[] = {
        {'T', "T", ""},        // typed over the longer selection: no completion
        {'i', "Title", "tle"}, // completes, the rest selected
        {8, "Ti", ""},         // the selection goes
        {'t', "Tit", ""},      // the first character after a deletion does not complete
    };
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    for (const STEP& s : steps) {
        if (s.key == 8)
            QTest::keyClick(&edit, Qt::Key_Backspace);
        else
            QTest::keyClick(&edit, s.key);
        EXPECT_EQ(edit.text(), s.text) << s.text;
        EXPECT_EQ(edit.selectedText(), s.selected) << s.text;
    }
    // The next one does: "Titl" grows into "Title" again.
    QTest::keyClick(&edit, 'l');
    EXPECT_EQ(edit.text(), "Title");
    EXPECT_EQ(edit.selectedText(), "e");
    // Lower case does not complete a name that differs in case.
    edit.setText(QString());
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&edit, QStringLiteral("ta"));
    EXPECT_EQ(edit.text(), "ta");
}

TEST_F(RangeEdit, StepsThroughLayersByNameOrNumber)
{
    struct CASE {
        const char* text;
        int delta;
        const char* shown;
    } cases[] = {
        {"Title", 1, "Tag"},           {"Tag", 1, "3"},          // layer 3 has no name
        {"3", 1, "Logo"},              {"7", 1, "8"},            // no such layer: the digits
        {"Unknown", -1, "All Remaining"}, // a name that is none: 0 + delta, raised to 0
        {"1", -1, "All Remaining"},     {"All Remaining", 1, "Title"},
        {"0", -1, "All Remaining"},     {"-4", 1, "All Remaining"}, // never below 0
    };
    for (const CASE& c : cases) {
        edit.setText(QString::fromLatin1(c.text));
        edit.StepLayer(c.delta, 1);
        EXPECT_EQ(edit.text(), c.shown) << c.text << " " << c.delta;
    }
}

TEST_F(RangeEdit, ReadsNumbersAndNamesBackAndColoursUnknownLayers)
{
    struct CASE {
        const char* typed;
        int kind;
        int number;
        const char* shown_after;
        bool good;
    } cases[] = {
        {"0", INT_STRING::kind_number, 0, "All Remaining", true},
        {"2", INT_STRING::kind_number, 2, "2", true},
        {"7", INT_STRING::kind_number, 7, "7", false},
        {"Tag", INT_STRING::kind_name, 0, "Tag", true},
        {"Nothing", INT_STRING::kind_name, 0, "Nothing", false},
    };
    for (const CASE& c : cases) {
        edit.setText(QString::fromLatin1(c.typed));
        LAYER_DESC layer;
        edit.ExchangeLayer(true, layer);
        EXPECT_EQ(layer.kind, c.kind) << c.typed;
        EXPECT_EQ(layer.number, c.number) << c.typed;
        EXPECT_EQ(edit.text(), c.shown_after) << c.typed;
        EXPECT_EQ(edit.TextNamesALayer(), c.good) << c.typed;
        EXPECT_EQ(edit.palette().color(QPalette::Text) == QColor(255, 0, 0), !c.good) << c.typed;
    }
    LAYER_DESC zero(INT_STRING(0, QString(), INT_STRING::kind_number));
    edit.ExchangeLayer(false, zero);
    EXPECT_EQ(edit.text(), "All Remaining");
}
} // namespace
