// Aston pages into command lines: the fixture disk's page against golden lines (runs,
// accents, quotes, edges and shadows, positions, the background), the header's records
// case by case, a run's look, and names from the disk kept out of commands and paths.
#include "fileio/aston_page.h"

#include "aston_fixture.h"
#include "core/fstring.h"
#include "fileio/aston_disk.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>

namespace
{
// Stands in for the program around the converter: the hooks answer from the tables here and note
// what they were asked, so no command is run and no picture is written.
struct CAPTURE {
    QStringList lines;
    QHash<QString, QString> remembered;
    QStringList logo_fonts;
    QStringList backgrounds;
    // Filled by a test before it converts: font name on the disk to typeface. Without an entry the
    // lookup gives an empty string, which stands for a font that has no mapping yet.
    QHash<QString, QString> mapping;

    // The lambdas hold a pointer to this object, so it must stay where it is and outlive the
    // converter. The tests declare it before the converter, which is therefore destroyed first.
    ASTON_PAGE_HOOKS Hooks()
    {
        ASTON_PAGE_HOOKS hooks;
        hooks.mapped_typeface = [this](const QString& font) { return mapping.value(font); };
        hooks.logo_typeface = [this](ASTON_DISK&, const QString& font) {
            logo_fonts << font;
            return font + QStringLiteral(" (Kavo)");
        };
        hooks.remember_mapping = [this](const QString& font, const QString& face) { remembered.insert(font, face); };
        hooks.background_file = [this](const QByteArray& bytes, const QString& name) {
            // Keeps the name and the byte count instead of the bytes, enough to tell which picture
            // was handed over and whether it was whole.
            backgrounds << QStringLiteral("%1 %2").arg(name).arg(bytes.size());
            return QStringLiteral("/conversion/Image/") + name;
        };
        hooks.run_line = [this](const QString& line) { lines << line; };
        return hooks;
    }
};

QByteArray be(uint64_t v, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(v >> (8 * i)));
    return out;
}

// A header with the background name and the records given.
QByteArray header_bytes(const QByteArray& background, const QByteArray& records)
{
    // The fixed block is 508 bytes and the records start right behind it. The name overwrites as
    // many zeros as it has letters, so the length stays 508 and zeros end the name.
    QByteArray header(508, '\0');
    header.replace(384, background.size(), background);
    return header + records;
}

// Builds one font record up to its closing carriage return. The two fields between slashes are
// hexadecimal digits; the default first one ends in 1E, which gives size 30. The head carries the
// tag, the number and its separator, so a case can spoil any of them.
QByteArray font_record(const QByteArray& head, const QByteArray& name, const QByteArray& kind,
                       const QByteArray& first = "000000000000000000000000001E", const QByteArray& second = "")
{
    return head + "x/" + name + "." + kind + "/" + first + "/" + second + "/note\r";
}
} // namespace

TEST(AstonPage, FixturePageGivesTheGoldenLines)
{
    QString error;
    const QString folder = aston_test::build_fixture(QStringLiteral("aston_page"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    ASTON_DISK disk;
    ASSERT_EQ(disk.Open(folder + "/disk.img"), 1);

    CAPTURE capture;
    // One mapped face contains quotes, so the golden lines also show how a quote inside a
    // command's argument is written. ROSE is left out on purpose: it has to go through the
    // logo_typeface hook.
    capture.mapping = {{"Helv", "Times"}, {"BIG", "Big \"Serif\""}};
    ASTON_PAGE_CONVERTER converter(capture.Hooks());
    ASSERT_TRUE(converter.Convert(disk, "/USERS/JOHN/NEWS/PAGE1"));
    // Empty lines in the golden file are dropped, so they may be used there for spacing. The order
    // of all other lines counts.
    const QStringList golden = QString::fromUtf8(ftest::read_bytes(source_path("tests/fileio/aston_page_golden.txt")))
                                   .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(capture.lines, golden) << capture.lines.join(u'\n').toStdString();
    // The font numbered 256 ended the records: LATE after it was never read.
    EXPECT_EQ(capture.remembered,
              (QHash<QString, QString>{{"Helv", "Times"}, {"BIG", "Big \"Serif\""}, {"ROSE", "ROSE (Kavo)"}}));
    EXPECT_EQ(capture.logo_fonts, QStringList{"ROSE"});
    // The hook is given the picture's bytes as they lie on the disk, as many as in back.s0,
    // although the name it gets already has the Targa ending.
    EXPECT_EQ(capture.backgrounds,
              QStringList{QStringLiteral("BACK.TGA %1").arg(ftest::read_bytes(folder + "/back.s0").size())});

    // Without a background name the background is left alone; an unmapped font takes the
    // default typeface.
    CAPTURE plain;
    ASTON_PAGE_CONVERTER plain_converter(plain.Hooks());
    // The closing slash is part of the check: the page's folder may be given with or without one.
    ASSERT_TRUE(plain_converter.Convert(disk, "/USERS/JOHN/NEWS/PLAIN/"));
    EXPECT_TRUE(plain.backgrounds.isEmpty());
    EXPECT_FALSE(plain.lines.join(u'\n').contains("replace_background"));
    EXPECT_TRUE(plain.lines.contains(QStringLiteral(
        "@font = FONT typeface=\"%1\" size=45 xresolution=1 yresolution=1 ").arg(default_font_name())));
    EXPECT_EQ(plain.remembered.value("Helv"), default_font_name());

    // A page whose files are not both there converts nothing.
    CAPTURE none;
    ASTON_PAGE_CONVERTER none_converter(none.Hooks());
    // This folder exists and holds the page folders, but not a page's own two files. Convert must
    // say false before it has run a single line.
    EXPECT_FALSE(none_converter.Convert(disk, "/USERS/JOHN/NEWS"));
    EXPECT_TRUE(none.lines.isEmpty());
}

TEST(AstonPage, HeaderRecordsCaseByCase)
{
    // After each case the font names and one colour are compared. A record that cannot be read
    // ends the reading but leaves what was stored before it, so a font placed behind the bad
    // record shows whether reading stopped.
    struct CASE {
        const char* name;
        QByteArray records;
        QStringList fonts;          // names by number, as far as read
        // In the first case the stored bytes 33 22 FF 11 become 0x11FF33: fourth, third and first
        // byte, with the second left out. 0xFFFFFF is the table's starting white, so it means that
        // entry 5 was not touched.
        uint32_t colour5_face_top;  // entry 5's face top afterwards
    } cases[] = {
        {"colour and fonts of every tag", "C005" + be(0x3322FF11, 4) + QByteArray(28, '\0') +
                                              font_record("F1=", "A", "OM") + font_record("G2,", "B", "OM") +
                                              font_record("T0,", "C", "XX") + "S" + font_record("F3=", "D", "OM"),
         {"C", "A", "B"}, 0x11FF33},
        {"a colour number with blanks and a sign", "C+05" + be(0x00000001, 4) + QByteArray(28, '\0'), {}, 0x010000},
        {"a colour number past 255 ends the records", "C256" + QByteArray(32, '\1') + font_record("F0=", "A", "OM"),
         {}, 0xFFFFFF},
        {"a colour record cut short ends them", "C005" + QByteArray(10, '\1'), {}, 0xFFFFFF},
        {"a font numbered 256 ends them, the earlier kept",
         font_record("F0=", "A", "OM") + font_record("F256=", "B", "OM") + font_record("F1=", "C", "OM"), {"A"},
         0xFFFFFF},
        {"a font number that is not a number ends them",
         font_record("F0=", "A", "OM") + font_record("F1x=", "B", "OM") + font_record("F2=", "C", "OM"), {"A"},
         0xFFFFFF},
        {"an empty font number ends them", font_record("F=", "A", "OM"), {}, 0xFFFFFF},
        {"a font number with a leading blank", font_record("F 1=", "A", "OM"), {"", "A"}, 0xFFFFFF},
        {"a font record without its end ends them", "F0=x/A.OM/00/00", {}, 0xFFFFFF},
        {"unknown tag bytes are skipped", "zz\n" + font_record("F0=", "A", "OM") + "V" + font_record("F1=", "B", "OM"),
         {"A"}, 0xFFFFFF},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CAPTURE capture;
        ASTON_PAGE_CONVERTER converter(capture.Hooks());
        // No disk is needed for these records, hence the null pointer. A number larger than the
        // count so far leaves empty names in between: font 1 alone gives "" and "A". An S or a V
        // among the tags ends the records, so the fonts written after them do not appear.
        converter.ReadHeader(nullptr, header_bytes("", c.records));
        QStringList fonts;
        for (const QString& font : converter.FontNames())
            fonts << font;
        EXPECT_EQ(fonts, c.fonts);
        EXPECT_EQ(converter.Colours(5)[0], c.colour5_face_top);
    }
    // A header no longer than its block converts nothing.
    CAPTURE capture;
    ASTON_PAGE_CONVERTER converter(capture.Hooks());
    // Filled with the letter F, which is a font tag, so the test would fail if the fixed block
    // itself were searched for records.
    converter.ReadHeader(nullptr, QByteArray(508, 'F'));
    EXPECT_TRUE(converter.FontNames().empty());
}

TEST(AstonPage, RunLooksAndFieldRuns)
{
    CAPTURE capture;
    ASTON_PAGE_CONVERTER converter(capture.Hooks());
    // Font 0: edge divisor 20000, size 10; font 1: bold 0 with italic set; font 2: divisor
    // 4000 at size 3, shadow direction's high bits dropped.
    converter.ReadHeader(nullptr, header_bytes("", font_record("F0=", "E", "OM", "004E20000000000000000000000A") +
                                                       font_record("F1=", "I", "OM", "0000000000000000050000000014") +
                                                       font_record("F2=", "S", "OM", "000FA000000100000000000000" "03",
                                                                   "00000000000000000000FFFF1F40")));
    const TITLE_ATTRIBUTES edge = converter.RunAttributes(0, 0);
    EXPECT_EQ(edge.edge_size, 1);   // 16000 / 20000 is 0: raised to 1
    EXPECT_EQ(edge.size, 10);
    const TITLE_ATTRIBUTES italic = converter.RunAttributes(0, 1);
    EXPECT_FALSE(italic.bold);
    EXPECT_FALSE(italic.italic);    // a zero bold value clears italic too
    const TITLE_ATTRIBUTES shadow = converter.RunAttributes(0, 2);
    EXPECT_EQ(shadow.edge_size, 12);   // 16000 / 4000 * 3
    EXPECT_TRUE(shadow.bold);
    EXPECT_EQ(shadow.shadow_distance, 6);
    // The record holds FFFF, of which the low 12 bits remain.
    EXPECT_EQ(shadow.shadow_direction, 0xFFF);
    EXPECT_EQ(shadow.face_top, 0xFFFFFFu);   // the colour table starts white

    // Fields: no DC0 mark converts nothing; the codes make runs.
    auto field = [](const QByteArray& codes, int x = 32, int y = 64) {
        QByteArray record(92, '\0');
        record.replace(6, 4, be(uint32_t(y), 4));
        record.replace(10, 4, be(uint32_t(x), 4));
        record[90] = 0x10;
        record[91] = 0x01;
        return record + codes;
    };
    // A character is a two-byte code whose high byte is zero: "A" becomes 00 41.
    auto text = [](const char* s) {
        QByteArray out;
        for (const char* p = s; *p; ++p)
            out += be(uint8_t(*p), 2);
        return out;
    };
    // The codes used are C0xx for a colour, F0xx for a font, E0xx for an accent and 1000 for the
    // end of a field; the fields start behind a mark of six FF bytes.
    struct CASE {
        const char* name;
        QByteArray dc0;
        QStringList types;
        // Places are in sixteenths, and y is taken from the field's largest font size. With font 0
        // at size 10, x=32 y=64 gives 32/16 = 2 and 10 - 64/16 = 6; x=-40 y=1000 gives -2 and 10 -
        // 62 = -52, fractions cut towards zero. The field after the font change is back at font 0:
        // 10 - 16/16 = 9.
        QStringList moves;
    } cases[] = {
        {"no mark converts nothing", QByteArray(5, char(0xFF)) + field(text("A")), {}, {}},
        {"two colours in a row make no empty run",
         QByteArray(6, char(0xFF)) + field(be(0xC001, 2) + be(0xC002, 2) + text("ab") + be(0x1000, 2)),
         {"TYPE \"ab\""}, {"MOVE  x=2 y=6 what=field -pixel"}},
        {"accents: a blank before, none before a blank",
         QByteArray(6, char(0xFF)) + field(text("a") + be(0xE041, 2) + text("e") + be(0xE000, 2) + text(" b") +
                                           be(0x1000, 2)),
         {"TYPE \"a e b\""}, {"MOVE  x=2 y=6 what=field -pixel"}},
        {"another code clears the accent mark",
         QByteArray(6, char(0xFF)) + field(be(0xE000, 2) + be(0x7700, 2) + text("e") + be(0x1000, 2)),
         {"TYPE \"e\""}, {"MOVE  x=2 y=6 what=field -pixel"}},
        {"control characters and quotes in the text",
         QByteArray(6, char(0xFF)) + field(text("a\"\r\x01z") + be(0x1000, 2)), {"TYPE \"a\"\"z\""},
         {"MOVE  x=2 y=6 what=field -pixel"}},
        {"a font change splits the runs, the largest size places the field",
         QByteArray(6, char(0xFF)) + field(text("a") + be(0xF002, 2) + text("b") + be(0x1000, 2) + be(0x1000, 2),
                                           -40, 1000) +
             field(text("c") + be(0x1000, 2), 16, 16),
         {"TYPE \"a\"", "TYPE \"b\"", "TYPE \"c\""},
         {"MOVE  x=-2 y=-52 what=field -pixel", "MOVE  x=1 y=9 what=field -pixel"}},
        {"a field without text is not moved",
         QByteArray(6, char(0xFF)) + field(be(0x1000, 2)) + field(text("d") + be(0x1000, 2)), {"TYPE \"d\""},
         {"MOVE  x=2 y=6 what=field -pixel"}},
        {"a field cut inside its codes still ends", QByteArray(6, char(0xFF)) + field(text("qr")).chopped(1),
         {"TYPE \"q\""}, {"MOVE  x=2 y=6 what=field -pixel"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // One converter serves all cases because the fonts read above are needed, so the collected
        // lines have to be emptied before each.
        capture.lines.clear();
        converter.ConvertFields(c.dc0);
        QStringList types, moves;
        int fields = 0;
        for (const QString& line : capture.lines) {
            if (line.startsWith("TYPE "))
                types << line;
            if (line.startsWith("MOVE "))
                moves << line;
            if (line == "FIELD -add box=$fbox1")
                ++fields;
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(moves, c.moves);
        // A field that is moved must also have been added as a box once, and a field without text
        // must give neither line.
        EXPECT_EQ(fields, moves.size());
        if (!c.types.isEmpty())
            EXPECT_EQ(capture.lines.value(0), "clear");
    }
}

TEST(AstonPage, NamesFromTheDiskNeverSteerCommandsOrPaths)
{
    // Separators, colons, quotes and control characters go and the rest closes up; leading dots go
    // too, so a name of dots alone ends up empty.
    struct CASE {
        const char* name;
        const char* given;
        const char* bare;
    } cases[] = {
        {"a plain name", "BACK", "BACK"},
        {"folders dropped", "../../etc/passwd", "etcpasswd"},
        {"a drive and backslashes", "C:\\WINDOWS\\X", "CWINDOWSX"},
        {"quotes and control characters", "A\"B\r\nC", "ABC"},
        {"only dots", "...", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aston_bare_file_name(QString::fromLatin1(c.given)), QString::fromLatin1(c.bare));
    }
    // Inside a quoted argument a quote is doubled, so it cannot end the argument early, and
    // control characters are dropped, so a name cannot start a new command line.
    EXPECT_EQ(aston_quoted("a\"b\x01\n"), "\"a\"\"b\"");

    // User, folder and font names become folders and files below the conversion folder as
    // they stand: only a name that could name nothing else is used.
    const struct {
        const char* given;
        bool usable;
    } folder_names[] = {
        {"JOHN", true}, {"NEWS 2", true}, {"a", true},
        {"a/../../../..", false}, {"..", false}, {".OLD", false}, {"", false},
        {"C:X", false}, {"A\\B", false}, {"TAB\tX", false}, {"Q\"", false},
    };
    // Here a doubtful name is refused as a whole instead of being trimmed. A leading dot is enough
    // for that, so .OLD fails although it holds no separator.
    for (const auto& f : folder_names)
        EXPECT_EQ(aston_name_usable(QString::fromLatin1(f.given)), f.usable) << f.given;

    // A background name with a folder in it finds no picture and runs no command.
    QString error;
    const QString folder = aston_test::build_fixture(QStringLiteral("aston_page_names"), {}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    ASTON_DISK disk;
    ASSERT_EQ(disk.Open(folder + "/disk.img"), 1);
    for (const char* background : {"../IMAGE/BACK", "/BACK", "NONE"}) {
        SCOPED_TRACE(background);
        CAPTURE capture;
        ASTON_PAGE_CONVERTER converter(capture.Hooks());
        // The single S makes the header longer than its fixed block, without which nothing of it
        // would be read. ReadHeader has to come first, since ConvertBackground works from the name
        // it stored.
        converter.ReadHeader(&disk, header_bytes(background, "S"));
        converter.ConvertBackground(disk);
        EXPECT_TRUE(capture.lines.isEmpty());
        EXPECT_TRUE(capture.backgrounds.isEmpty());
    }
}
