// Text fields: text set with escapes and style presets, text read back in full UTF-16, the
// archive versions 1 to 5, equivalence, tab stops by number and the tab list's archive
// checks, the rows of an empty field, the justification cells, the command "field" and
// its command text, and undo of a justification.
#include "model/field.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "model/root.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/text_links.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "render/details.h"
#include "geometry/curve.h"
#include "platform/archive.h"
#include "render/char_class.h"
#include "render/font.h"
#include "shell/divud_doc.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "text_fixture.h"

#include <QtEndian>

namespace
{
// Style presets 1 (a font of size 20) and 2 (a look) for the escapes.
class PRESET_LINK : public TITLE_TEXT_LINK {
public:
    // A number without a preset gives null. The escape cases rely on that: F7 leaves the letter in
    // the field's own font, and 0 goes back to the field's own style.
    FONT* PresetFont(int n) override { return n == 1 ? font.get() : nullptr; }
    LOOK* PresetLook(int n) override { return n == 2 ? look.get() : nullptr; }
    SHADER* PresetShader(int n) override { return n == 0 ? shader.get() : nullptr; }
    KPTR<FONT> font;
    KPTR<LOOK> look;
    KPTR<SHADER> shader;
};

// Installs the presets as the program's text link for the length of a test. The link is a plain
// pointer to a member of the fixture, so it must be put back before the fixture goes.
class FieldTest : public AttachedTextTest {
protected:
    void SetUp() override
    {
        AttachedTextTest::SetUp();
        m_presets.font = MakeFont(CELL_TYPEFACE::Name(), 20.0);
        m_presets.look = KPTR<LOOK>(new LOOK);
        // The base SetUp has to run first, and the link that was there is kept for TearDown to
        // restore.
        m_previous = set_title_text_link(&m_presets);
    }
    void TearDown() override
    {
        // The old link goes back before the presets are released, so no lookup can reach a font or
        // look that is gone.
        set_title_text_link(m_previous);
        m_presets.font.Reset();
        m_presets.look.Reset();
        AttachedTextTest::TearDown();
    }
    KPTR<FONT> Cells() { return MakeFont(CELL_TYPEFACE::Name(), 10.0); }
    // The field's codes as text, and per letter '.' for the field's font, 'p' for the preset
    // font, and the same for the look.
    static QString Codes(FIELD* field)
    {
        QString text;
        for (LETTER* at : Letters(field))
            text += at->Code() == tc_newline ? QChar(u'/') : QChar(at->Code());
        return text;
    }
    // Two marks a letter, font first, then look, compared by pointer: a look with equal contents
    // but of its own still shows as '.'. The closing newline counts too, so "ab" gives six marks.
    QString Styles(FIELD* field) const
    {
        QString marks;
        for (LETTER* at : Letters(field)) {
            marks += at->GetFont() == m_presets.font.get() ? u'p' : u'.';
            marks += at->GetLook() == m_presets.look.get() ? u'p' : u'.';
        }
        return marks;
    }
    PRESET_LINK m_presets;
    TITLE_TEXT_LINK* m_previous = nullptr;
};

TEST_F(FieldTest, SetTextTakesEscapesAlwaysAndStylePresetsWhenAsked)
{
    struct CASE {
        const char16_t* text;
        bool parse;
        const char16_t* codes;
        const char* styles;
    };
    // An escape's five digits are cut to 16 bits: 00065 is 'A', 70000 - 65536 = 4464 is U+1170,
    // and 65536 becomes 0, which ends the text. In the marks, F sets the font, L the look, and S
    // both where the preset exists: after L2, S1 adds the font and keeps the look. The closing
    // newline keeps the field's own style whatever came before it.
    const CASE cases[] = {
        {u"ab", false, u"ab/", "......"},
        {u"\x1bU00065x", false, u"Ax/", "......"},
        {u"\x1bU70000q", false, u"\u1170q/", "......"},
        // Fewer than five characters after U before the end: the escape is a letter.
        {u"\x1bU0006", false, u"\x1bU0006/", ".............."},
        {u"a\x1bU", false, u"a\x1bU/", "........"},
        // Not all digits, or a code of 0: the text ends there.
        {u"\x1bU00a65bc", false, u"/", ".."},
        {u"z\x1bU65536q", false, u"z/", "...."},
        {u"x\x1bZy", false, u"x\x1bZy/", ".........."},
        {u"x\x1b", false, u"x\x1b/", "......"},
        {u"x\x1bS", false, u"x\x1bS/", "........"},
        {u"a\x1b" u"F1b\x1b" u"S0c", false, u"abc/", "..p....."},
        {u"\x1bL2x\x1bS1y\x1bL0z", false, u"xyz/", ".pppp..."},
        {u"\x1b" u"F7x", false, u"x/", "...."},
        {u"\u00a0a\u00cf\u00a1b", true, u"ab/", "p.pp.."},
        {u"\u00a0a", false, u"\u00a0a/", "......"},
    };
    KPTR<FONT> font = Cells();
    for (const CASE& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString());
        // The second argument turns on the single-character presets; the escapes work without it.
        // The last one appends instead of replacing.
        field->SetText(text, c.parse, false, false);
        EXPECT_EQ(Codes(field.get()), QString::fromUtf16(c.codes));
        EXPECT_EQ(Styles(field.get()), QString::fromLatin1(c.styles));
        EXPECT_EQ(field->GetCursorLetter(), field->GetFirstLetter(false));
    }
    // A preset colour gives the letters after it a look of their own with that face; each
    // time it comes the letters after it take a new look.
    {
        KPTR<LOOK> look(new LOOK(1));
        KPTR<KCOLOR> blue(new KCOLOR(RGBA(100, 0, 0, 255)));
        look->SetAt(0, new FACE);
        look->DetailAt(0)->SetShader(blue.get());
        m_presets.shader = new KCOLOR(RGBA(0, 100, 0, 255));
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString());
        // The field gets its look before the text is set, so that the letters made start from it.
        // The qualified call runs DNODE's own SetLook, past any override.
        field->DNODE::SetLook(look.get());
        // Expected looks: a keeps the field's, b and c share a new one, and d has another new one,
        // although both preset characters bring the same colour.
        field->SetText(QString::fromUtf16(u"a\u00a8bc\u00a8d"), true, false, false);
        ASSERT_EQ(Codes(field.get()), QStringLiteral("abcd/"));
        const std::vector<LETTER*> letters = Letters(field.get());
        // The checks below index letters 0 to 3, so a shorter list has to end the test here.
        ASSERT_GE(letters.size(), 4u);
        // Gives the colour word of the first detail's shader, or 0 when that shader is not a
        // KCOLOR.
        const auto face = [](const LETTER* letter) {
            const auto* colour = dynamic_cast<const KCOLOR*>(letter->GetLook()->DetailAt(0)->Shader());
            return colour ? colour->Pixel().Word() : 0u;
        };
        EXPECT_EQ(letters[0]->GetLook(), look.get());
        EXPECT_EQ(letters[1]->GetLook(), letters[2]->GetLook());
        EXPECT_NE(letters[1]->GetLook(), letters[3]->GetLook());
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(face(letters[i]), RGBA(0, 100, 0, 255).Word()) << i;
        EXPECT_EQ(face(letters[0]), RGBA(100, 0, 0, 255).Word());
        // TearDown releases the font and the look but not the shader, so it is let go here, while
        // the base fixture is still up.
        m_presets.shader.Reset();
    }
    // A character 0 ends the text too.
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString());
    // The length 3 is needed: without it fromUtf16 would stop at the 0 itself, and SetText would
    // never see the b.
    field->SetText(QString::fromUtf16(u"a\0b", 3), false, false, false);
    EXPECT_EQ(Codes(field.get()), QStringLiteral("a/"));
    // Appending keeps what is there and adds no newline.
    field->SetText(QStringLiteral("cd"), false, false, true);
    EXPECT_EQ(Codes(field.get()), QStringLiteral("a/cd"));
}

TEST_F(FieldTest, TextComesBackInUtf16AndWordsOneSpaceApart)
{
    KPTR<FONT> font = Cells();
    const QString text = QString::fromUtf16(u"\u03a9\u20ac \u4e2d\u0416  x\ty");
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), text);
    // The tab and the closing newline both come back as a space, while the double space stays.
    // GetWords below folds that double space into one.
    EXPECT_EQ(field->GetText(), QString::fromUtf16(u"\u03a9\u20ac \u4e2d\u0416  x y "));
    EXPECT_EQ(field->GetName(), field->GetText());
    EXPECT_EQ(field->GetWords(), QString::fromUtf16(u"\u03a9\u20ac \u4e2d\u0416 x y "));
    // Ten characters and the closing newline make 11. Without spaces, the tab and the newline, 6
    // are left, in four words.
    EXPECT_EQ(field->CountLetters(true), 11);
    EXPECT_EQ(field->CountLetters(false), 6);
    EXPECT_EQ(field->CountWords(), 4);
}

TEST_F(FieldTest, StoresTheSmallestVersionThatHoldsItsValues)
{
    struct CASE {
        const char* what;
        uint16_t version;
        std::function<void(FIELD*)> set;
    };
    // Each setter needs a value that a lower version does not hold, and the number is the version
    // expected for it. The plain field shows that the settings shared by all the cases fit in
    // version 1.
    const CASE cases[] = {
        {"plain", 1, [](FIELD*) {}},
        {"baseline", 2,
         [](FIELD* f) {
             KPTR<CURVE> curve(CURVE::FromLine(DPOINT(0, 0), DPOINT(100, 0)));
             f->SetBaseline(curve.get());
         }},
        {"aspect", 3, [](FIELD* f) { f->SetAutoSize(auto_size_scale); }},
        {"automation", 4, [](FIELD* f) { f->SetAutomationId(7); }},
        {"macro", 5, [](FIELD* f) { f->SetUpdateMacro(QStringLiteral("upper $1")); }},
    };
    KPTR<FONT> font = Cells();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.horizontal = just_center;
        settings.vertical = just_bottom;
        settings.extra_space = 2.5;
        settings.wordwrap = 0;
        // The names are wrapped because comparing two char pointers would compare addresses, not
        // text. Only the scaling case keeps the aspect.
        settings.maintain_aspect = QLatin1String(c.what) == QLatin1String("aspect") ? 1 : 0;
        KPTR<FBOX> box(new FBOX(DRECT(-10, 20, 30, -40)));
        KPTR<FIELD> field(new FIELD(box.get(), nullptr, nullptr, settings, 0, 1, 0, 0, nullptr,
                                    QStringLiteral("initial"), usage_macro, 1.5, 0, QString()));
        c.set(field.get());
        // Both kinds of archive must give the same version and the same values back.
        for (const bool file : {false, true}) {
            const QByteArray bytes = file ? file_bytes(field.get()) : memory_bytes(field.get());
            // After the class record (tag, schema, name length, "FIELD") comes the version.
            ASSERT_GT(bytes.size(), 13);
            // Tag, schema and name length take six bytes and "FIELD" five, which puts the version
            // at offset 11. It is read as little-endian whatever the host's byte order.
            EXPECT_EQ(qFromLittleEndian<uint16_t>(bytes.constData() + 11), c.version);
            // The cast gives null for an object of another class, which the next line turns into a
            // failure before the pointer is used.
            KPTR<FIELD> back(dynamic_cast<FIELD*>(file ? read_file_object(bytes) : read_memory_object(bytes)));
            ASSERT_TRUE(back);
            EXPECT_TRUE(back->IsEquivalent(field.get()));
            EXPECT_EQ(back->String(), QStringLiteral("initial"));
            EXPECT_EQ(back->StringUsage(), usage_macro);
            EXPECT_EQ(back->Frequency(), 1.5);
            EXPECT_EQ(back->AutomationId(), field->AutomationId());
            EXPECT_EQ(back->UpdateMacro(), field->UpdateMacro());
            // Checked by itself because IsEquivalent does not compare word wrap; a lost flag would
            // pass the check above.
            EXPECT_FALSE(back->GetWordWrap());
            EXPECT_EQ(back->ExtraSpace(), 2.5);
            EXPECT_EQ(back->GetHorizontal(), just_center);
            EXPECT_EQ(back->GetVertical(), just_bottom);
            EXPECT_EQ(back->GetBaseline() != nullptr, c.version == 2);
            // Layout is not taken over from the archive: a field just read still has to be laid
            // out. It also has a tab list, though none was set here.
            EXPECT_TRUE(back->NeedsLayout());
            ASSERT_TRUE(back->GetTabList());
        }
        // Cut short anywhere, the field is refused as damaged.
        const QByteArray whole = memory_bytes(field.get());
        // The first cut, at 12, leaves one byte of the two-byte version; the later ones fall seven
        // bytes apart through the rest. The class record before it stays whole, so it is the
        // field's own reading that has to fail.
        for (qsizetype cut = 12; cut < whole.size(); cut += 7)
            EXPECT_ANY_THROW(KPTR<KOBJ>(read_memory_object(whole.left(cut)))) << cut;
    }
}

TEST_F(FieldTest, EquivalenceLeavesOutWordWrap)
{
    KPTR<FONT> font = Cells();
    KPTR<FIELD> a = MakeField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("x"), just_left, just_top, true);
    // Differs from a in its letters as well as in word wrap, and neither counts. The third field
    // differs from a in justification alone, and that does.
    KPTR<FIELD> b = MakeField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("y"), just_left, just_top, false);
    KPTR<FIELD> c = MakeField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("x"), just_right, just_top, true);
    // All three share one look, so that a difference in looks cannot decide the result.
    b->DNODE::SetLook(a->GetLook());
    c->DNODE::SetLook(a->GetLook());
    EXPECT_TRUE(a->IsEquivalent(b.get()));
    EXPECT_FALSE(a->IsEquivalent(c.get()));
    KPTR<FIELD> copy(static_cast<FIELD*>(a->Clone()));
    EXPECT_TRUE(copy->IsEquivalent(a.get()));
    // A clone takes the field's settings but not its letters, and is still equivalent.
    EXPECT_EQ(copy->GetFirstChild(), nullptr);
}

TEST_F(FieldTest, TabStopsByNumberAndTheTabListsArchiveChecks)
{
    KPTR<TABLIST> list(new TABLIST({{tc_left, 10.0}, {tc_right, 80.0}}, u','));
    // Orientation 2 runs right to left and counts the stops from the other end, so number 2 is the
    // one at 80 in the first pass and the one at 10 in the second.
    for (const int orientation : {1, 2}) {
        KPTR<FONT> font = Cells();
        font->orientation = uint8_t(orientation);
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString());
        field->SetTabList(list.get());
        const bool rtl = orientation == 2;
        EXPECT_EQ(field->GetTab(0).position, rtl ? 80.0 : 10.0);
        EXPECT_EQ(field->GetTab(2).position, rtl ? 10.0 : 80.0);
        // A number past the last stop gives position 0, with the type that fits the reading
        // direction.
        EXPECT_EQ(field->GetTab(3).position, 0.0);
        EXPECT_EQ(field->GetTab(3).type, rtl ? tc_right : tc_left);
        EXPECT_EQ(field->DecimalChar(), u',');
    }
    KPTR<TABLIST> back(dynamic_cast<TABLIST*>(read_memory_object(memory_bytes(list.get()))));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsEquivalent(list.get()));
    // A count above 100000, or beyond the bytes there are, is refused before anything is made.
    QByteArray bytes = memory_bytes(list.get());
    // Found from the end: two stops of 9 bytes are 18, and the 8 bytes besides include the count
    // itself, so it starts 26 bytes before the end.
    const qsizetype count_at = bytes.size() - 8 - 2 * 9;
    // 3 is far below the limit and must fail because the archive has bytes for two stops only. The
    // bytes are changed in place, so each pass overwrites the count of the one before.
    for (const uint32_t count : {100001u, 3u, 0xFFFFFFFFu}) {
        qToLittleEndian<uint32_t>(count, bytes.data() + count_at);
        EXPECT_ANY_THROW(KPTR<KOBJ>(read_memory_object(bytes))) << count;
    }
}

TEST_F(FieldTest, AnEmptyFieldHasOneRowAsWideAsItsBox)
{
    KPTR<FONT> font = Cells();
    KPTR<FIELD> field = MakeField(DRECT(-40, 100, 160, -100), font.get(), QString());
    // Takes out the letters MakeField left, the newline among them, so that the field has no
    // children at all. The qualified call runs KNODE's Detach, past any override.
    while (KNODE* child = field->GetLastChild())
        child->KNODE::Detach();
    EXPECT_EQ(field->GetFirstLetter(false), nullptr);
    // The argument true makes the missing newline; with false, as just above, the field stays
    // empty and the answer is null.
    LETTER* made = field->GetFirstLetter(true);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsNewline());
    EXPECT_EQ(field->GetLastLetter(false), made);
    EXPECT_EQ(field->GetRowCount(), 1);
    // The box runs from -40 to 160, and the lone newline takes all 200 units.
    EXPECT_DOUBLE_EQ(made->AdvanceX(), 200.0);
    EXPECT_EQ(field->GetRowStart(0, false), made);
    EXPECT_EQ(field->GetRowStart(1, false), nullptr);
    // Asking for row 2 with true makes the rows up to it, so the count goes from 1 to 3. The call
    // with false before it must not have made one.
    EXPECT_NE(field->GetRowStart(2, true), nullptr);
    EXPECT_EQ(field->GetRowCount(), 3);
}

TEST_F(FieldTest, JustificationCellsOfTheKeypadGrid)
{
    struct CASE {
        int h, v, cell, vertical_cell;
    };
    // Cells are numbered as on a number pad, with 7 8 9 on top. For vertical text the grid is
    // turned a quarter clockwise: left top moves from 7 to 9, right top from 9 to 3. Full,
    // baseline and off have no cell and give 0.
    const CASE cases[] = {
        {just_left, just_top, 7, 9},    {just_right, just_top, 9, 3},     {just_center, just_top, 8, 6},
        {just_left, just_bottom, 1, 7}, {just_right, just_bottom, 3, 1},  {just_center, just_bottom, 2, 4},
        {just_left, just_center, 4, 8}, {just_right, just_center, 6, 2},  {just_center, just_center, 5, 5},
        {just_full, just_top, 0, 0},    {just_left, just_baseline, 0, 0}, {just_off, just_off, 0, 0},
    };
    for (const CASE& c : cases) {
        for (const int orientation : {1, 3}) {
            KPTR<FONT> font = Cells();
            font->orientation = uint8_t(orientation);
            KPTR<FIELD> field = MakeField(DRECT(0, 100, 200, -100), font.get(), QString(), c.h, c.v);
            EXPECT_EQ(field->GetJustificationCell(), orientation == 1 ? c.cell : c.vertical_cell)
                << c.h << " " << c.v << " " << orientation;
        }
    }
}

TEST_F(FieldTest, TheFieldCommandMakesALayerAndItsTextMakesItAgain)
{
    KGEN_DOC* document = Document();
    // With no root to begin with, the command has to supply one for the field to hang from.
    document->SetRoot(nullptr);
    KPTR<FIELD> field(RunAs<FIELD>(QStringLiteral(
        "field box=(fbox 100 -100 -200 200) look=(look (face @white)) font=(font \"Cells (Kavo)\" size=10.) "
        "horizontal=center vertical=bottom extra_space=3. auto_size=shrink_to_fit string=\"Hello\" "
        "layer_name=\"Title\" automation_id=2")));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetParent(), static_cast<KNODE*>(document->GetRoot()));
    EXPECT_EQ(field->GetHorizontal(), just_center);
    EXPECT_EQ(field->GetVertical(), just_bottom);
    EXPECT_EQ(field->GetAutoSize(), auto_size_shrink);
    EXPECT_EQ(field->StringUsage(), usage_string);
    EXPECT_EQ(field->ExtraSpace(), 3.0);
    // The command does not name word wrap, so the field must follow the preference, whichever way
    // it is set.
    EXPECT_EQ(field->GetWordWrap(), GetPreferences()->wordwrap != 0);

    const QString again = ktest::creating_text(field.get());
    // With attach=0 the copy stays out of the graphic, so it does not count among the layers
    // below.
    KPTR<FIELD> copy(RunAs<FIELD>(again + QStringLiteral(" attach=0")));
    ASSERT_TRUE(copy) << again.toStdString();
    EXPECT_TRUE(copy->IsEquivalent(field.get())) << again.toStdString();
    EXPECT_EQ(copy->GetParent(), nullptr);

    // A restricted graphic takes five layers, fields among them.
    GetPreferences()->restrict_mode = PREFERENCE::restrict_quiltmere;
    // The titled field is the first layer and these four make five, so the next command is the one
    // refused. The count at the end shows that the refused field was not left behind.
    for (int i = 0; i < 4; ++i)
        Run(QStringLiteral("field font=(font \"Cells (Kavo)\") look=(look (face @red))"));
    EXPECT_TRUE(ErrorOf(QStringLiteral("field font=(font \"Cells (Kavo)\") look=(look (face @red))"))
                    .contains(QStringLiteral("Too many layers!")));
    EXPECT_EQ(document->GetLayerCount(), 5);
}

TEST_F(FieldTest, JustifyChangesTheCurrentFieldAndUndoPutsItBack)
{
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(DRECT(0, 100, 200, -100), font.get(), QStringLiteral("abc"));
    // The command finds its field through the current node, here a letter inside it.
    Document()->SetCurrentNode(field->GetFirstLetter(false));
    // The scope has to be open before the command runs, or there would be nothing for Undo to put
    // back.
    UNDO_SCOPE undoer;
    Run(QStringLiteral("justify horizontal=right"));
    EXPECT_EQ(field->GetHorizontal(), just_right);
    // Only the horizontal setting was named, so the vertical one must stay as it was.
    EXPECT_EQ(field->GetVertical(), just_off);
    EXPECT_DOUBLE_EQ(Rows(field)[0].end, 200.0);
    undoer->Undo();
    EXPECT_EQ(field->GetHorizontal(), just_off);
    EXPECT_DOUBLE_EQ(Rows(field)[0].start, 0.0);
}
} // namespace

// Setting a field's text again keeps the letters at its start that the text makes again
// just as they stand (with their glyphs and layout), and no other: afterwards the field
// stores byte for byte what a field given the same text from nothing stores, so undo,
// files and peers cannot tell the two apart.
TEST_F(FieldTest, SetTextKeepsOnlyTheLettersItWouldMakeAgainAsTheyStand)
{
    struct CASE {
        const char* what;
        const char16_t* before;
        std::function<void(const std::vector<LETTER*>&)> change;   // to the letters laid out
        const char16_t* after;
        size_t kept;   // letters at the start that stay the same objects
    };
    const auto nothing = [](const std::vector<LETTER*>&) {};
    KPTR<LOOK> other_look(new LOOK);
    // Letters are kept as one run from the start, and the first that differs ends it: with l[0]
    // selected nothing is kept, though b and c are untouched. The newline counts, so the same
    // "abc" keeps 4. From "abcd" to "ab" it keeps 2, because the third letter was c and is now the
    // newline.
    const CASE cases[] = {
        {"the last letter changed", u"abcM", nothing, u"abcN", 3},
        {"the same text", u"abc", nothing, u"abc", 4},
        {"shorter", u"abcd", nothing, u"ab", 2},
        {"longer", u"ab", nothing, u"abcd", 2},
        {"a letter put in", u"abc", nothing, u"axbc", 1},
        {"a look of its own", u"abc", [&](const std::vector<LETTER*>& l) { l[1]->DNODE::SetLook(other_look.get()); },
         u"abc", 1},
        {"selected", u"abc", [](const std::vector<LETTER*>& l) { l[0]->SetSelect(true); }, u"abc", 0},
        {"moved by offsets", u"abc", [](const std::vector<LETTER*>& l) { l[1]->SetOffsets(0.0, 2.0); }, u"abc", 1},
        {"scaled", u"abc", [](const std::vector<LETTER*>& l) { l[0]->Scale(2.0, 1.0, 1.0, 1.0, 0); }, u"abc", 0},
        {"hidden", u"abc", [](const std::vector<LETTER*>& l) { l[2]->SetShow(0); }, u"abc", 2},
        {"a preset font from an escape", u"abc", nothing, u"a\x1b" u"F1bc", 1},
    };
    KPTR<FONT> font = Cells();
    const DRECT box(0, 100, 200, -100);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        FIELD* field = AttachedField(box, font.get(), QString::fromUtf16(c.before));
        // The change is made to letters of the attached field, and the layout brought up to date
        // after it, so SetText meets them in a finished state.
        c.change(Letters(field));
        field->LayoutIfNeeded();
        // Held, so that no letter let go comes back at the same address.
        std::vector<KPTR<LETTER>> before;
        for (LETTER* letter : Letters(field))
            before.emplace_back(letter);
        field->SetText(QString::fromUtf16(c.after), false, false, false);
        field->LayoutIfNeeded();
        const std::vector<LETTER*> after = Letters(field);
        size_t kept = 0;
        // Counts how many leading letters are the same objects, stopping at the end of the shorter
        // list.
        while (kept < std::min(before.size(), after.size()) && before[kept].get() == after[kept])
            ++kept;
        EXPECT_EQ(kept, c.kept);
        // Past the kept run no old letter may turn up again, not even further along, as b and c
        // might when x is put in before them.
        for (size_t i = kept; i < after.size(); ++i)
            for (const KPTR<LETTER>& old : before)
                EXPECT_NE(after[i], old.get()) << "letter " << i << " was kept out of its place";
        // In the selected case the replaced letter must leave the document's selection as well as
        // the field.
        EXPECT_FALSE(Document()->HasSelection());
        EXPECT_EQ(field->GetCursorLetter(), field->GetFirstLetter(false));
        // The measure for the rest: a field that starts empty, gets the same text and is laid out
        // too, so that nothing but the reuse of letters could make the two differ.
        FIELD* fresh = AttachedField(box, font.get(), QString());
        fresh->SetText(QString::fromUtf16(c.after), false, false, false);
        fresh->LayoutIfNeeded();
        EXPECT_EQ(Codes(field), Codes(fresh));
        EXPECT_EQ(Styles(field), Styles(fresh));
        // Compared inside EXPECT_TRUE, so a failure prints the message below instead of two long
        // byte arrays.
        EXPECT_TRUE(memory_bytes(field) == memory_bytes(fresh))
            << "the field stores other bytes than a field given the text anew";
    }
}
