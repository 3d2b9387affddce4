// A foreign message turned into command text: the lines of a whole conversion (fonts with
// edge and shadow details, colours, fields per run of font and colour, rows, letters),
// native typefaces getting a field per character, quotation marks in typeface names,
// unsigned character bytes, row messages refused each time alike, the macro file written
// whole.
#include "editviews/foreign/foreign_script_writer.h"
#include "foreign_images.h"

#include "core/fstring.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <gtest/gtest.h>

using foreign_images::OPENED;
using foreign_images::text_only;

namespace
{
// The result of ConvertMessage is dropped here, so a refused conversion shows only as different
// lines in the caller's comparison. Names are taken by slot, the first for font 1, and an empty
// list leaves the slots without a mapped name.
QStringList converted(const QString& scenario, int number, const QStringList& names = {})
{
    OPENED opened(scenario);
    CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::message, text_only());
    writer.SetFontNames(names);
    // Message number "number" is looked up under NEWS first; when it is not found there, LONG is
    // passed as the first name instead.
    opened.volume.ConvertMessage(opened.volume.FindMessage("NEWS", std::uint16_t(number)) ? "NEWS" : "LONG", "NEWS",
                                 std::uint16_t(number), &writer);
    writer.Finish();
    return writer.Lines();
}
} // namespace

// Compares the script line by line, with its order, tabs and trailing spaces, so a change to the
// writer's text has to be made here too.
TEST(ForeignScriptWriter, AWholeMessageBecomesFontsColoursAndFields)
{
    // Only two names are handed in, so slot 3 falls back to the default font. The space at the end
    // stays because no size follows it.
    const QString unmapped = "\t$font3 = font \"" + default_font_name() + "\" ";
    QStringList expected = {
        "clear graphic",
        "layer_select layer 1",
        "layer_delete",
        "@root = root",
        "{",
        "\t$font1 = font \"Helvetica \"\"Neue\"\"\" size=58.00",
        "\t$edge1 = edge size=4.00 ",
        "\t$font2 = font \"Times\" size=37.00",
        "\t$shadow2 = shadow type=deep distance=6.00 direction=0.",
        unmapped, // font number 0xFFFF: no font file, no size
    };
    // Font lines are written up to slot 16 whether or not the message uses them; these have
    // neither an edge nor a shadow line.
    for (int slot = 4; slot <= 16; ++slot)
        expected << QString("\t$font%1 = font \"%2\" ").arg(slot).arg(default_font_name());
    // Colour parts are written as percentages with two decimals, not as bytes: 128 of 255 would
    // print as 50.20.
    expected << "\t$faceColor1 = rgb 50.20 100.00 0.00"
             << "\t$edgeColor1 = rgb 0.00 0.00 0.00"
             << "\t$faceColor2 = rgb 0.00 0.00 100.00"
             << "\t$edgeColor2 = rgb 0.00 100.00 100.00";
    // Slots without a colour of their own still get a face and an edge line, in black, which makes
    // eight pairs.
    for (int c = 3; c <= 8; ++c)
        expected << QString("\t$faceColor%1 = rgb 0.00 0.00 0.00").arg(c) << QString("\t$edgeColor%1 = rgb 0.00 0.00 0.00").arg(c);
    // The four lines that end a field. They come before the next field opens and once more at the
    // end of the message, but not before the first field, when nothing is open yet.
    const QString close[] = {"\t}", "\tselect field", "\ttext_to_field", "\tlayer_position to_front"};
    expected << "\tnewline"
             << "\t$face0 = face $faceColor1"
             << "\t$edge0 = $edge1"
             << "\tedit $edge0 $edgeColor1"
             << "\t$look0 = look $face0 $edge0 "
             << "\tfield (box2fbox (box 120 121 64 65)) font=$font1 look=$look0 -add wordwrap=0 tablist=@null "
             << "\t{"
             << "\t\tletter (ascii2str 72) #H";
    // A change of font or colour closes the open field before the next one starts. For example
    // field(2, 2, 120, 84, false) expects $shadow0 = $shadow2, coloured with $edgeColor2, and the
    // box 120 121 84 85.
    const auto field = [&](int font, int colour, int line, int dot, bool edge) {
        for (const QString& l : close)
            expected << l;
        expected << QString("\t$face0 = face $faceColor%1").arg(colour);
        const QString detail = edge ? "edge" : "shadow";
        // The two-argument arg fills %1 and %2 in one go and leaves %3 for the font number: "edge"
        // and font 1 give $edge0 = $edge1.
        expected << QString("\t$%1 = $%2%3").arg(detail + "0", detail).arg(font)
                 << QString("\tedit $%1 $edgeColor%2").arg(detail + "0").arg(colour)
                 << QString("\t$look0 = look $face0 $%1 ").arg(detail + "0")
                 << QString("\tfield (box2fbox (box %1 %2 %3 %4)) font=$font%5 look=$look0 -add wordwrap=0 tablist=@null ")
                        .arg(line)
                        .arg(line + 1)
                        .arg(dot)
                        .arg(dot + 1)
                        .arg(font)
                 << "\t{";
    };
    field(2, 2, 120, 84, false);
    expected << "\t\tletter (ascii2str 69) #E";
    field(1, 1, 120, 104, true);
    expected << "\t\tletter (ascii2str 76) #L";
    // Font 1's field is closed only when the next letter needs another font, so the newline falls
    // before the closing lines.
    expected << "\t\tnewline"; // the row starts inside the open field
    field(2, 2, 160, 124, false);
    expected << "\t\tletter (ascii2str 76) #L";
    field(1, 1, 160, 144, true);
    expected << "\t\tletter (ascii2str 79) #O";
    for (const QString& l : close)
        expected << l;
    expected << "}";
    // The quotation marks in the first name must come out doubled in the $font1 line. Joining the
    // lines into one string lets gtest print a line-by-line difference on failure.
    const QStringList lines = converted("first", 1, {"Helvetica \"Neue\"", "Times"});
    EXPECT_EQ(lines.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST(ForeignScriptWriter, ANativeTypefaceGivesEachCharacterItsOwnPlacedField)
{
    const QStringList lines = converted("first", 1, {"Helvetica", "Kavo Sans"});
    // Slot 2's font line has its name and no size; every character in it is a field of its
    // own, closed with the pending position line.
    EXPECT_TRUE(lines.contains("\t$font2 = font \"Kavo Sans\" "));
    // Two letters of this message, E and the second L, use font 2, hence two position lines.
    EXPECT_EQ(lines.filter("position 0.0 $font2:size").size(), 2);
    // indexOf gives -1 when the letter is missing; stopping here keeps mid from comparing
    // unrelated lines.
    const qsizetype at = lines.indexOf("\t\tletter (ascii2str 69) #E");
    ASSERT_GT(at, 0);
    EXPECT_EQ(lines.mid(at + 1, 5),
              (QStringList{"\t}", "\tselect field", "\ttext_to_field", "\tlayer_position to_front",
                           "\tposition 0.0 $font2:size"}));
}

// Feeds the writer rows and characters directly, without a volume, so each record's effect shows
// in the last line written.
TEST(ForeignScriptWriter, LettersTakeTheirByteUnsignedAndCommentOnlyPrintableOnes)
{
    CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::message, text_only());
    CHYRON_ROW_RECORD row;
    row.line = 40;
    // Code 0xC8 must print as 200, where a signed char would give -56. Space, line feed and 0x7F
    // get no comment text; a raw line feed there would split the script line.
    const struct {
        std::uint8_t code;
        const char* line;
    } cases[] = {
        {'A', "\t\tletter (ascii2str 65) #A"},
        {0xC8, "\t\tletter (ascii2str 200)"},
        {'#', "\t\tletter (ascii2str 35) ##"},
        {0x20, "\t\tletter (ascii2str 32)"},
        {0x0A, "\t\tletter (ascii2str 10)"},
        {0x7F, "\t\tletter (ascii2str 127)"},
    };
    bool first_case = true;
    for (const auto& c : cases) {
        // A second row between the first two letters: its newline goes into the open field.
        if (!first_case && c.code == 0xC8) {
            writer.VisitRow(row);
            EXPECT_EQ(writer.Lines().back(), "\t\tnewline");
        }
        first_case = false;
        CHYRON_CHAR_RECORD character;
        character.row = &row;
        character.code = c.code;
        character.colour = 3; // no colour block: a bare face
        writer.VisitChar(character);
        EXPECT_EQ(writer.Lines().back(), c.line);
    }
    // contains matches whole lines, so this holds only if nothing follows "face ".
    EXPECT_TRUE(writer.Lines().contains("\t$face0 = face "));
    EXPECT_EQ(writer.Lines().filter("field (box2fbox").size(), 1); // one run across two rows, one field
}

// Each conversion gets a new writer but shares one opened volume, so state left in the volume by
// the first pass would show up in the second.
TEST(ForeignScriptWriter, ConvertingTwiceWritesTheSameLinesAndRowMessagesAreRefusedEachTime)
{
    OPENED opened("edges");
    const auto convert = [&](std::uint16_t number, bool* result) {
        CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::message, text_only());
        *result = opened.volume.ConvertMessage("NEWS", "NEWS", number, &writer);
        writer.Finish();
        return writer.Lines();
    };
    const QStringList bare = {"clear graphic", "layer_select layer 1", "layer_delete", "@root = root", "{", "}"};
    for (std::uint16_t number : {std::uint16_t(1), std::uint16_t(2), std::uint16_t(7)}) {
        SCOPED_TRACE(number);
        // The two flags start out different, so their later equality has to come from the
        // conversions.
        bool first_result = false, second_result = true;
        const QStringList first = convert(number, &first_result);
        const QStringList second = convert(number, &second_result);
        EXPECT_EQ(first, second);
        EXPECT_EQ(first_result, second_result);
        // Message 2 is the refused one: it returns false, yet the opening lines and the closing
        // brace are still written.
        if (number == 2) {
            EXPECT_FALSE(first_result);
            EXPECT_EQ(first, bare);
        } else {
            EXPECT_TRUE(first_result);
            EXPECT_GT(first.size(), bare.size() + 16); // the font lines at least
        }
    }
}

TEST(ForeignScriptWriter, ShadowDirectionsAndQuotedNames)
{
    const char* directions[] = {"135.", "180.", "225.", "270.", "315.", "0.", "45.", "90."};
    // Codes 0 to 7 go up in steps of 45 degrees from 135 and wrap at 360: code 5 is 135 + 225 =
    // 360, written "0.". Codes 8 to 15 give an empty string.
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(shadow_direction_text(code), code < 8 ? QString(directions[code]) : QString()) << code;
    EXPECT_EQ(k_quoted_text("A \"B\" C"), "A \"\"B\"\" C");
}

TEST(ForeignScriptWriter, TheMacroFileHoldsTheLinesAndIsReplacedWhole)
{
    const QString folder = test_root_dir() + "/writer_macro";
    QDir().mkpath(folder);
    const QString path = folder + "/converted.mcr";
    {
        // The inner block closes this file, flushing the old text to disk before the writer
        // replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old text that is longer than nothing\n");
    }
    OPENED opened("first");
    QStringList lines;
    {
        CHYRON_SCRIPT_WRITER writer(path, CHYRON_SCRIPT_WRITER::PURPOSE::message, text_only());
        ASSERT_TRUE(opened.volume.ConvertMessage("NEWS", "NEWS", 1, &writer));
        ASSERT_TRUE(writer.Finish());
        lines = writer.Lines();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every line ends in a newline, the last one included, which join alone would not add.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), lines.join('\n') + '\n');
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"converted.mcr"}); // no temporary left

    // A macro path in a folder that is not there: the conversion runs, the write fails.
    CHYRON_SCRIPT_WRITER writer(folder + "/missing/x.mcr", CHYRON_SCRIPT_WRITER::PURPOSE::message, text_only());
    QString why;
    // Nothing was visited, so the failure comes from writing the file alone, and the reason must
    // be filled in.
    EXPECT_FALSE(writer.Finish(&why));
    EXPECT_FALSE(why.isEmpty());
}
