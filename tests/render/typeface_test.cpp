// Typeface metrics against an independent reading of the same font files.
//
// Expected values come from fontTools (python3-fonttools 4.38, `ttx -t OS/2 -t hhea -t post
// -t kern -t hmtx`) on the Debian fonts checked here: DejaVu Sans 2.37
// (fonts-dejavu-core, DejaVuSans.ttf) and Liberation Sans 2 (fonts-liberation2,
// LiberationSans-Regular.ttf). Both have 2048 units to the em, so no rescaling applies.
#include "platform/font_lookup.h"
#include "render/fac_file.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
// Compares what the typeface code reports with table values held here in raw font units, then
// drives name lookup, the character cache, the kern table parser and the rules for custom names.
// Rows of the two tables feed the first three tests, and a kerning row finds its font row through
// the family name. The tests share the process-wide list of live typefaces and the face directory.
// A test that sets the directory therefore clears it again, and one that makes a custom typeface
// forgets it by name.
struct FONT_CASE {
    const char* family;
    const char* file;
    // The Windows descent is a positive distance below the baseline, while the hhea descent is
    // signed and negative below it. The leading sum in the metrics test relies on these signs.
    int win_ascent, win_descent, hhea_ascent, hhea_descent, line_gap;
    int underline_position, underline_thickness;
    int space_advance, zero_advance;
    int h_top, x_top;   // glyf yMax of 'H' and 'x'
};

// DejaVu Sans must stay the first row: the kern table test takes font_cases[0] and compares it
// with the DejaVu Sans kerning rows.
const FONT_CASE font_cases[] = {
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 1901, 483, 1901, -483, 0, -40, 90, 651,
     1303, 1493, 1120},
    {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 1854, 434, 1854, -434,
     67, -67, 150, 569, 1139, 1409, 1082},
};

struct KERN_CASE {
    const char* family;
    char16_t first, second;
    int amount;   // kern table value, 0 for a pair it does not hold
};

// Each family here needs a row in font_cases, or case_of returns null and the test stops. Rows
// with 0 check that an absent pair gives no kerning; a positive value, such as 57 for DejaVu's
// "AA", moves the letters apart.
const KERN_CASE kern_cases[] = {
    {"DejaVu Sans", u'A', u'V', -131}, {"DejaVu Sans", u'T', u'o', -348}, {"DejaVu Sans", u'L', u'T', -282},
    {"DejaVu Sans", u'A', u'A', 57},   {"DejaVu Sans", u'Y', u'o', -272}, {"DejaVu Sans", u'A', u'B', 0},
    {"Liberation Sans", u'A', u'V', -152}, {"Liberation Sans", u'T', u'o', -227},
    {"Liberation Sans", u'Y', u'o', -188}, {"Liberation Sans", u'F', u'A', -113},
    {"Liberation Sans", u'A', u'A', 0},
};

// Compares the names as text, not as pointers, and returns a pointer into the static table, or
// null for a family without a row.
const FONT_CASE* case_of(const char* family)
{
    for (const FONT_CASE& c : font_cases)
        if (QString::fromLatin1(c.family) == QLatin1String(family))
            return &c;
    return nullptr;
}

bool have_font(const FONT_CASE& c)
{
    return QFileInfo::exists(QString::fromLatin1(c.file));
}
} // namespace

TEST(TypefaceTest, MetricsMatchTheFontTables)
{
    for (const FONT_CASE& c : font_cases) {
        SCOPED_TRACE(c.family);
        // FAIL returns from the whole test, so a missing file also leaves the families after it
        // unchecked.
        if (!have_font(c))
            FAIL() << "font file missing (scripts/setup.sh installs it): " << c.file;
        TYPEFACE* typeface = find_typeface(QString::fromLatin1(c.family));
        ASSERT_NE(typeface, nullptr);
        // Checked before the metrics, since a substitute would carry another font's numbers.
        EXPECT_EQ(typeface->substituted, 0);
        EXPECT_EQ(typeface->valid, 1);
        EXPECT_EQ(typeface->font_file, QString::fromLatin1(c.file));
        // GDI: height = Windows ascent + descent, external leading = what the hhea line
        // gap adds beyond them.
        const int leading = std::max(0, c.line_gap - ((c.win_ascent + c.win_descent) -
                                                     (c.hhea_ascent - c.hhea_descent)));
        // For DejaVu Sans the height is 1901 + 483 + 0 = 2384. For Liberation Sans the hhea height
        // equals the Windows height of 2288, so the whole line gap of 67 counts and the height is
        // 2355.
        const double design = c.win_ascent + c.win_descent + leading;
        EXPECT_DOUBLE_EQ(typeface->design_height, design);
        EXPECT_DOUBLE_EQ(typeface->ascent, c.win_ascent / design);
        // The typeface keeps its descent negative, so the positive table value changes sign: -434
        // / 2355 for Liberation Sans, about -0.184.
        EXPECT_DOUBLE_EQ(typeface->descent, -c.win_descent / design);
        EXPECT_DOUBLE_EQ(typeface->underline_size, c.underline_thickness / design);
        EXPECT_DOUBLE_EQ(typeface->underline_position, c.underline_position / design);
        // Two scales are in use. Ascent, descent and underline are fractions of the design height,
        // while advances and letter heights are fractions of the 2048-unit em.
        EXPECT_DOUBLE_EQ(typeface->space_width, c.space_advance / 2048.0);
        EXPECT_DOUBLE_EQ(typeface->digit_width, c.zero_advance / 2048.0);
        EXPECT_DOUBLE_EQ(typeface->cap_height, c.h_top / 2048.0);
        EXPECT_DOUBLE_EQ(typeface->x_height, c.x_top / 2048.0);
        EXPECT_EQ(typeface->has_regular_face, 1);
        // The lookup asked for neither bold nor italic, yet both flags are expected: they tell
        // what the family offers, not the style of this typeface.
        EXPECT_EQ(typeface->has_bold_face, 1);
        EXPECT_EQ(typeface->has_upright_face, 1);
        EXPECT_EQ(typeface->has_italic_face, 1);
    }
}

TEST(TypefaceTest, KerningPairsMatchTheKernTable)
{
    for (const KERN_CASE& k : kern_cases) {
        SCOPED_TRACE(std::string(k.family) + " " + char(k.first) + char(k.second));
        const FONT_CASE* c = case_of(k.family);
        ASSERT_NE(c, nullptr);
        if (!have_font(*c))
            FAIL() << "font file missing (scripts/setup.sh installs it): " << c->file;
        TYPEFACE* typeface = find_typeface(QString::fromLatin1(k.family));
        ASSERT_NE(typeface, nullptr);
        // Kerning is a fraction of the design height, not of the em. "AV" in DejaVu Sans gives
        // -131 / 2384, about -0.055.
        EXPECT_DOUBLE_EQ(typeface->GetKerning(k.first, k.second), k.amount / typeface->design_height);
        // Read after GetKerning, which loads the table if need be; the count is -1 while no table
        // is loaded.
        EXPECT_GT(typeface->KerningCount(), 0);
    }
}

TEST(TypefaceTest, KerningTableSizeAndGposAgree)
{
    // ttx counts 2727 glyph pairs in DejaVu Sans's kern table; in characters there are at
    // least as many. Its GPOS pair adjustments, read through HarfBuzz, agree with the kern
    // table for the pairs checked here.
    const FONT_CASE& c = font_cases[0];
    if (!have_font(c))
        FAIL() << "font file missing (scripts/setup.sh installs it): " << c.file;
    QString error;
    // Opens the file directly, past the live typefaces and the family search, so the values below
    // are the font's own units.
    auto face = font_lookup::FONT_FACE::Open(QString::fromLatin1(c.file), 0, &error);
    ASSERT_TRUE(face) << error.toStdString();
    EXPECT_TRUE(face->HasKernTable());
    EXPECT_GE(face->KernTablePairs().size(), 2727u);
    for (const KERN_CASE& k : kern_cases) {
        if (QLatin1String(k.family) != QLatin1String(c.family))
            continue;
        SCOPED_TRACE(std::string(1, char(k.first)) + char(k.second));
        // Both sides are whole font units, so there is no division by the design height here. The
        // "AB" row also shows that a pair without kerning reads as 0.
        EXPECT_EQ(face->PairAdjustment(k.first, k.second), k.amount);
    }
}

TEST(TypefaceTest, MissingFaceIsSubstitutedUnderItsOwnName)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("NoSuchFace"));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->name, QStringLiteral("NoSuchFace"));
    EXPECT_EQ(typeface->substituted, 1);
    TYPEFACE* standard = find_typeface(QStringLiteral("Arial"));
    ASSERT_NE(standard, nullptr);
    // The substitute is a typeface object of its own that keeps the requested name. Only its
    // metrics match Arial's, as the comparisons below show.
    EXPECT_NE(standard, typeface);
    // Arial itself resolves through an alias to another family, and that does not count as a
    // substitution.
    EXPECT_EQ(standard->substituted, 0);
    EXPECT_DOUBLE_EQ(typeface->design_height, standard->design_height);
    EXPECT_DOUBLE_EQ(typeface->ascent, standard->ascent);
    EXPECT_DOUBLE_EQ(typeface->space_width, standard->space_width);
    // The second lookup finds the same live typeface.
    EXPECT_EQ(find_typeface(QStringLiteral("NoSuchFace")), typeface);
    // After a release the substituted face reads the default font again.
    release_typeface_gdi_resources();
    EXPECT_GT(typeface->GetCharWidth(u'A'), 0.0);
    EXPECT_EQ(typeface->name, QStringLiteral("NoSuchFace"));
}

TEST(TypefaceTest, ArialResolvesThroughAliasesToLiberationSans)
{
    font_lookup::FONT_MATCH match;
    ASSERT_TRUE(font_lookup::find_font(QStringLiteral("Arial"), false, false, &match));
    EXPECT_EQ(match.family, QStringLiteral("Liberation Sans"));
    EXPECT_TRUE(match.file.endsWith(QStringLiteral("LiberationSans-Regular.ttf"))) << match.file.toStdString();
    ASSERT_TRUE(font_lookup::find_font(QStringLiteral("Arial"), true, true, &match));
    EXPECT_TRUE(match.file.endsWith(QStringLiteral("LiberationSans-BoldItalic.ttf"))) << match.file.toStdString();
    // Fontconfig's own matching offers a nearest font for almost any name, so find_font has to
    // report a family that is not installed as not found.
    EXPECT_FALSE(font_lookup::find_font(QStringLiteral("NoSuchFace"), false, false, &match));
    EXPECT_FALSE(font_lookup::find_font(QString(), false, false, &match));
    // The path is empty for a missing family; it does not name the file of the font that would
    // stand in for it.
    EXPECT_TRUE(typeface_font_file(QStringLiteral("NoSuchFace"), false, false).isEmpty());
    EXPECT_TRUE(font_lookup::installed_families().contains(QStringLiteral("DejaVu Sans")));
}

TEST(TypefaceTest, LookupIsCaseSensitiveInTheLiveList)
{
    TYPEFACE* upper = find_typeface(QStringLiteral("DejaVu Sans"));
    TYPEFACE* lower = find_typeface(QStringLiteral("dejavu sans"));
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    // The live list compares names exactly, so two spellings give two typefaces. The search of
    // installed fonts ignores case, which is why the lower-case one is not a substitute.
    EXPECT_NE(upper, lower);
    EXPECT_EQ(lower->substituted, 0);
    // Bold is part of the key too: the same name in bold is another typeface.
    EXPECT_NE(find_typeface(QStringLiteral("DejaVu Sans"), true, false), upper);
}

TEST(TypefaceTest, CharactersAndWidths)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(typeface, nullptr);
    // A space has a width but no outline and a zero box.
    TFCHAR* space = typeface->GetChar(u' ');
    ASSERT_NE(space, nullptr);
    EXPECT_GT(space->width, 0.0);
    // The outline object exists even for a space and merely holds no points, so it can be read
    // without a null check here.
    EXPECT_EQ(space->outline->Count(), 0);
    EXPECT_EQ(space->box.top, 0);
    EXPECT_EQ(space->box.right, 0);
    // Control codes are measured as a space and have no character.
    EXPECT_EQ(typeface->GetChar(u'\t'), nullptr);
    EXPECT_DOUBLE_EQ(typeface->GetCharWidth(u'\t'), typeface->GetCharWidth(u' '));
    // 'H': box from its outline (y up), width from its advance, same character next time.
    TFCHAR* h = typeface->GetChar(u'H');
    ASSERT_NE(h, nullptr);
    // The width is the advance over the em, 1540 / 2048 or about 0.752, whereas the box below
    // stays in outline units.
    EXPECT_DOUBLE_EQ(h->width, 1540 / 2048.0);
    EXPECT_EQ(h->box.top, 1493);
    EXPECT_EQ(h->box.bottom, 0);
    EXPECT_GT(h->outline->Count(), 4);
    EXPECT_EQ(h->outline->TypeAt(0), POLYDATA::pt_moveto);
    // The same pointer shows that the character came from the typeface's cache and was not built a
    // second time.
    EXPECT_EQ(typeface->GetChar(u'H'), h);
    // A character the font lacks has width 0 and is not handed out.
    EXPECT_EQ(typeface->GetChar(char16_t(0xF8FF)), nullptr);
    EXPECT_DOUBLE_EQ(typeface->GetCharWidth(char16_t(0xF8FF)), 0.0);
    EXPECT_FALSE(typeface->HasChar(0));
    // The small-capital variant is scaled by x height / cap height.
    TFCHAR* small = typeface->GetChar(u'A', 1);
    TFCHAR* plain = typeface->GetChar(u'A', 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(plain, nullptr);
    // For DejaVu Sans this is 1120 / 1493, about 0.75, so a capital 1493 units high shrinks to the
    // 1120 of the x height.
    const double f = typeface->x_height / typeface->cap_height;
    EXPECT_DOUBLE_EQ(small->width, plain->width * f);
    // Box edges are whole units, so the scaled edge may be off by rounding; the width is a double
    // and is compared without such slack.
    EXPECT_NEAR(small->box.top, plain->box.top * f, 1.0);
}

TEST(TypefaceTest, OutlineOfAQuadraticGlyphClosesAtItsStart)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("Liberation Sans"));
    ASSERT_NE(typeface, nullptr);
    TFCHAR* o = typeface->GetChar(u'o');
    ASSERT_NE(o, nullptr);
    const POLYDATA& outline = *o->outline;
    ASSERT_GT(outline.Count(), 0);
    // Every figure starts with a move and ends with a line back to its start; Beziers
    // come in threes.
    int start = 0, beziers = 0;
    for (int i = 0; i < outline.Count(); ++i) {
        if (outline.TypeAt(i) == POLYDATA::pt_moveto) {
            start = i;
            // Checks the figure just finished, before its count is reset. At the very first move
            // the count is still 0 and passes.
            EXPECT_EQ(beziers % 3, 0);
            beziers = 0;
        } else if (outline.TypeAt(i) == POLYDATA::pt_bezierto) {
            ++beziers;
        }
        // The end test comes first, so that TypeAt is not asked for a point past the last one.
        const bool last = i + 1 == outline.Count() || outline.TypeAt(i + 1) == POLYDATA::pt_moveto;
        if (last) {
            EXPECT_EQ(outline.TypeAt(i), POLYDATA::pt_lineto);
            EXPECT_EQ(outline.PointAt(i), outline.PointAt(start));
        }
    }
    // The box is within the font's bounds for 'o' (fontTools glyf bounds: yMax 1102, yMin -20 in Liberation Sans).
    EXPECT_NEAR(o->box.top, 1102, 1);
    // Outline y grows upward, so the part of the round letter below the baseline gives a negative
    // bottom.
    EXPECT_NEAR(o->box.bottom, -20, 1);
}

TEST(TypefaceTest, PurgeDropsTypefacesHeldByNobodyElse)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(typeface, nullptr);
    // This reference keeps the typeface through the purge, and the next one does the same for 'K'.
    // The 'Q' and Liberation Sans have no holder besides their lists, so they go.
    KPTR<TYPEFACE> held(typeface);
    KPTR<TFCHAR> kept(typeface->GetChar(u'K'));
    typeface->GetChar(u'Q');
    find_typeface(QStringLiteral("Liberation Sans"));
    purge_unused_typefaces();
    EXPECT_EQ(find_live_typeface(QStringLiteral("Liberation Sans"), false, false), nullptr);
    EXPECT_EQ(find_live_typeface(QStringLiteral("DejaVu Sans"), false, false), typeface);
    EXPECT_EQ(typeface->FindLoadedChar(u'K'), kept.get());
    // FindLoadedChar only looks among the characters already loaded, so it can show that 'Q' is
    // gone. GetChar would load it again, as the next line does.
    EXPECT_EQ(typeface->FindLoadedChar(u'Q'), nullptr);
    EXPECT_NE(typeface->GetChar(u'Q'), nullptr);
}

TEST(TypefaceTest, CustomTypefaceNamesAndPaths)
{
    EXPECT_EQ(custom_typeface_name(QStringLiteral("/some/where/Logo.fac")), QStringLiteral("Logo (Kavo)"));
    // Backslashes separate folders here on every platform, and the suffix is recognised in either
    // case.
    EXPECT_EQ(custom_typeface_name(QStringLiteral("C:\\faces\\Logo.FAC")), QStringLiteral("Logo (Kavo)"));
    set_face_directory(QStringLiteral("/faces"));
    // The suffix in the name turns into an upper-case .FAC extension; a name without it, as below,
    // gets no extension.
    EXPECT_EQ(custom_typeface_path(QStringLiteral("Logo (Kavo)")), QStringLiteral("/faces/Logo.FAC"));
    EXPECT_EQ(custom_typeface_path(QStringLiteral("Logo")), QStringLiteral("/faces/Logo"));
    set_face_directory(QString());
    EXPECT_EQ(custom_typeface_path(QStringLiteral("Logo (Kavo)")), QStringLiteral("Logo.FAC"));
}

TEST(TypefaceTest, TypefaceNamesNeverReachOutsideTheFaceDirectory)
{
    // A good custom typeface file in the face directory, one beside it, one named like a
    // family (no suffix) and a file that is no typeface at all.
    const QString root = test_root_dir() + QStringLiteral("/names");
    const QString faces = root + QStringLiteral("/faces");
    QDir().mkpath(faces);
    KPTR<TYPEFACE> model(new TYPEFACE(QStringLiteral("Model (Kavo)"), false, false, true));
    QString error;
    // The three files have the same contents, so only the name and place of a file can decide
    // whether it loads.
    for (const QString& path : {faces + "/Inside.FAC", root + "/Outside.FAC", faces + "/Plain"})
        ASSERT_TRUE(save_fac_file(path, *model, &error)) << error.toStdString();
    // The constructor entered the model in the live list. It leaves the list here, while the KPTR
    // still holds the object.
    forget_typeface(QStringLiteral("Model (Kavo)"));
    set_face_directory(faces);

    const struct {
        const char* name;
        QString typeface;
        bool custom;
    } cases[] = {
        {"a custom name in the directory", QStringLiteral("Inside (Kavo)"), true},
        {"climbing out with ..", QStringLiteral("../Outside (Kavo)"), false},
        {"an absolute path", root + QStringLiteral("/Outside (Kavo)"), false},
        {"a backslash path", QStringLiteral("..\\Outside (Kavo)"), false},
        {"a family name without the custom suffix", QStringLiteral("Plain"), false},
        {"a system file", QStringLiteral("../../../../../../../../etc/passwd"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TYPEFACE* typeface = find_typeface(c.typeface);
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->custom, c.custom ? 1 : 0);
        // A refused name still yields a typeface, but one that stands on the default font and
        // keeps the name asked for.
        EXPECT_EQ(typeface->substituted, c.custom ? 0 : 1);
        EXPECT_EQ(typeface->name, c.typeface);
        // Takes the typeface out of the live list so that it does not outlive its case.
        forget_typeface(c.typeface);
    }
    EXPECT_TRUE(custom_typeface_path(QStringLiteral("../Outside (Kavo)")).isEmpty());
    EXPECT_TRUE(custom_typeface_path(QStringLiteral("..")).isEmpty());
    set_face_directory(QString());
}

TEST(TypefaceTest, CustomTypefaceHasDefaultsAndNoKerning)
{
    TYPEFACE* typeface = new TYPEFACE(QStringLiteral("Logo (Kavo)"), false, false, true);
    EXPECT_EQ(typeface->custom, 1);
    EXPECT_DOUBLE_EQ(typeface->ascent, 0.8);
    EXPECT_DOUBLE_EQ(typeface->x_height, 0.6);
    EXPECT_DOUBLE_EQ(typeface->GetKerning(u'A', u'V'), 0.0);
    // A custom typeface without the character returns null; no letter is borrowed from an
    // installed font.
    EXPECT_EQ(typeface->GetChar(u'A'), nullptr);
    EXPECT_FALSE(typeface->InitCustom(QString()));
    forget_typeface(QStringLiteral("Logo (Kavo)"));
}

TEST(KernTableTest, DamagedTablesGiveNoPairs)
{
    // One format-0 horizontal subtable with one pair (1, 2, -50).
    const uint8_t good[] = {0, 0, 0, 1, 0, 0, 0, 20, 0, 1, 0, 1, 0, 6, 0, 0, 0, 0, 0, 1, 0, 2, 0xFF, 0xCE};
    std::vector<font_lookup::GLYPH_KERNING> pairs;
    // The intact table has to parse first, so that the failures below can be put down to the
    // damage alone.
    ASSERT_TRUE(font_lookup::parse_kern_table(good, sizeof good, &pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].left, 1);
    EXPECT_EQ(pairs[0].right, 2);
    EXPECT_EQ(pairs[0].value, -50);

    struct DAMAGE {
        const char* what;
        size_t size;   // the good table cut short
    };
    const DAMAGE cases[] = {{"no header", 2}, {"subtable header cut", 8}, {"pairs cut", 22}};
    for (const DAMAGE& d : cases) {
        SCOPED_TRACE(d.what);
        // The list still holds the pair from the intact table, which would spoil the check that a
        // failed parse leaves nothing behind.
        pairs.clear();
        EXPECT_FALSE(font_lookup::parse_kern_table(good, d.size, &pairs));
        EXPECT_TRUE(pairs.empty());
    }
    // A pair count far beyond the bytes.
    uint8_t big[sizeof good];
    std::copy(std::begin(good), std::end(good), big);
    big[10] = 0xFF;   // nPairs high byte
    // All 24 bytes are passed, so only the count is wrong: with 0xFF as its high byte it claims at
    // least 65280 pairs.
    EXPECT_FALSE(font_lookup::parse_kern_table(big, sizeof big, &pairs));
}

TEST(TypefaceTest, NameListsAndReloadingSubstitutes)
{
    TYPEFACE_LIST installed(TYPEFACE_LIST::truetype);
    ASSERT_TRUE(installed.Fill());
    // Unlike the live list, this list of names ignores case.
    EXPECT_TRUE(installed.Contains(QStringLiteral("dejavu sans")));
    EXPECT_FALSE(installed.Contains(QStringLiteral("NoSuchFace")));

    const QString dir = test_root_dir() + QStringLiteral("/faces");
    ASSERT_TRUE(QDir().mkpath(dir));
    // The files stay empty, since the list is made from file names alone. Both spellings of the
    // extension count, and notes.txt is left out.
    for (const char* name : {"zeta.fac", "Logo.FAC", "alpha.fac", "notes.txt"}) {
        QFile file(dir + u'/' + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    set_face_directory(dir);
    TYPEFACE_LIST custom(TYPEFACE_LIST::custom);
    ASSERT_TRUE(custom.Fill());
    // The order ignores case; a plain comparison of character codes would put "Logo" before
    // "alpha".
    EXPECT_EQ(custom.Names(), QStringList({QStringLiteral("alpha (Kavo)"), QStringLiteral("Logo (Kavo)"),
                                           QStringLiteral("zeta (Kavo)")}));
    set_face_directory(QString());

    // Nothing installed since: the substitute stays.
    TYPEFACE* missing = find_typeface(QStringLiteral("NoSuchFace"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(reload_substituted_typefaces(), 0);
    EXPECT_EQ(find_live_typeface(QStringLiteral("NoSuchFace"), false, false), missing);
}

TEST(TypefaceTest, DumpListsLiveTypefacesAndTheirCharacters)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("DejaVu Sans"), true, false);
    ASSERT_NE(typeface, nullptr);
    typeface->GetChar(u'W');
    const QStringList lines = typeface_dump_lines();
    // The single reference is the live list's own. Holding the typeface in a KPTR here would raise
    // the count and change the line.
    EXPECT_TRUE(lines.contains(QStringLiteral("DejaVu Sans bold refs 1 chars %1").arg(typeface->Characters().GetCount())))
        << lines.join(u'\n').toStdString();
    // Its characters follow its own line; other tests may leave other typefaces alive.
    const qsizetype own = lines.indexOf(QStringLiteral("DejaVu Sans bold refs 1 chars %1").arg(typeface->Characters().GetCount()));
    // Without this stop, an index of -1 would start the loop below at the first line of the dump,
    // under another typeface.
    ASSERT_GE(own, 0);
    QStringList own_chars;
    // Character lines are indented by two spaces, so the first line without the indent belongs to
    // the next typeface and ends the run.
    for (qsizetype i = own + 1; i < lines.size() && lines[i].startsWith(QStringLiteral("  ")); ++i)
        own_chars << lines[i];
    EXPECT_EQ(own_chars.filter(QStringLiteral("  0057 variant 0")).size(), 1) << own_chars.join(u'\n').toStdString();
    // No "BT" families in the test set-up: no lines, and nothing else happens.
    for (const QString& line : fontlist_lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("font \"")));
    const auto members = font_lookup::family_members(QStringLiteral("DejaVu Sans"));
    bool bold_italic = false;
    for (const auto& m : members)
        bold_italic = bold_italic || (m.bold && m.italic);
    // One member must be bold and italic at once; a bold face and a separate italic one would not
    // satisfy this.
    EXPECT_TRUE(bold_italic);
}
