// The title document's life: a new graphic, the three modified flags and the rule that an
// empty untitled graphic is never modified, the window title of preview and program
// windows, the description, the graphic type with its scrolling, and emptying.
#include "klang/settings.h"
#include "model/rollinfo.h"
#include "klang/learning.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/view_window.h"
#include "render/char_class.h"
#include "pixels/color_shader.h"
#include "text_fixture.h"

namespace
{
// Exercises a title document's state without rendering: tests change it by direct calls or by
// running command text, then read back flags, titles and tree. The fixture adds nothing to the
// text fixture, whose Document() and Run() work on the same graphic. The tables reuse that
// document from row to row, so a test either starts a new graphic for each row or sets every value
// the row depends on. The second fixture, further down, checks the command text that a graphic is
// written as, and clears the command variables around each test to keep their numbered names
// predictable.
class KgenDocTest : public TextTest {};

TEST_F(KgenDocTest, ANewGraphicHoldsOneEmptyFieldOverAHiddenGreyBackground)
{
    // Made by code, a graphic has no tree until it is asked for one.
    KGEN_DOC bare;
    EXPECT_EQ(bare.GetRootIfAny(), nullptr);
    EXPECT_TRUE(bare.IsBlank());
    // Asking creates the tree. With nothing else in it, the root is both the current node and the
    // place where new nodes attach.
    ROOT* root = bare.GetRoot();
    EXPECT_EQ(root->Document(), &bare);
    EXPECT_EQ(bare.GetCurrentNode(), root);
    EXPECT_EQ(bare.GetAttachNode(), root);

    KGEN_DOC* document = Document();
    auto* background = dynamic_cast<KCOLOR*>(document->GetBackgroundShader());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->Pixel(), RGBA::DarkGrey);
    EXPECT_TRUE(document->IsBackgroundHidden());
    EXPECT_EQ(document->GetGraphicType(), graphic_cut);
    EXPECT_FALSE(document->IsScrollable());
    EXPECT_EQ(document->GetInsertMode(), 1u);
    EXPECT_TRUE(document->IsTitleActive());
    ASSERT_EQ(document->GetLayerCount(), 1);
    // Fields are counted from 1.
    FIELD* field = document->GetField(1);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field->GetFirstLetter(false), nullptr);
    // An empty field still holds one letter, its row end, and that is the current node. IsBlank()
    // must therefore accept this field as empty, just as it accepts a document with no tree.
    EXPECT_EQ(field->GetFirstLetter(false)->Code(), tc_newline);
    EXPECT_EQ(document->GetCurrentNode(), field->GetFirstLetter(false));
    EXPECT_TRUE(document->IsBlank());
    EXPECT_FALSE(document->IsModified());
}

TEST_F(KgenDocTest, AnEmptyUntitledGraphicIsNeverModified)
{
    struct CASE {
        const char* name;
        bool typed;
        bool named;
        bool shown_background;
        bool modified;
    };
    // The first row is the exception under test. Each other row changes one thing, and that alone
    // is enough for the graphic to count as modified.
    const CASE cases[] = {
        {"empty and untitled", false, false, false, false},
        {"typed into", true, false, false, true},
        {"with a name", false, true, false, true},
        {"with its background shown", false, false, true, true},
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        // Clears what the previous row typed, named or showed, so that the rows do not depend on
        // their order.
        document->OnNewDocument();
        if (c.typed)
            Run(QStringLiteral("type x"));
        if (c.named)
            document->SetPathText(QStringLiteral("/titles/named.qvx"));
        if (c.shown_background)
            document->SetBackgroundHidden(false);
        // Every row asks for the flag to be set. In the first row the request has no effect,
        // because the graphic is blank and has no name.
        document->SetModified(true);
        EXPECT_EQ(document->IsModified(), c.modified) << c.name;
        EXPECT_EQ(document->LayersModified(), c.modified) << c.name;
    }
}

TEST_F(KgenDocTest, EachFlagFollowsItsOwnChangesAndASaveClearsThemAll)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type News"));
    // Typing has marked the layers as changed, so the flags are cleared before the next change is
    // tried alone.
    document->SetModified(false);
    // A clip change raises its own flag and the overall one. IsModified() answers for the document
    // as a whole, while the other three tell which part changed.
    document->SetAssociatedClip(QStringLiteral("clip7"));
    EXPECT_TRUE(document->IsModified());
    EXPECT_TRUE(document->ClipModified());
    EXPECT_FALSE(document->LayersModified());
    EXPECT_FALSE(document->BackgroundModified());

    document->SetModified(false);
    // Showing the background counts as a background change, although the shader itself stays the
    // same.
    document->SetBackgroundHidden(false);
    EXPECT_TRUE(document->BackgroundModified());
    EXPECT_FALSE(document->LayersModified());
    EXPECT_FALSE(document->ClipModified());

    document->SetModifiedFlag(false);
    EXPECT_FALSE(document->IsModified() || document->LayersModified() || document->BackgroundModified() ||
                 document->ClipModified());
}

TEST_F(KgenDocTest, PreviewAndProgramTitlesNameTheAssociatedClips)
{
    struct CASE {
        const char* clip;
        const char* external;
        const char* ending;
    };
    // Two names give the plural "Clips:", one gives "Clip:", and the external clip carries the
    // prefix "Gldr:" in both forms. With neither, the brackets are left out.
    const CASE cases[] = {
        {"a", "b", " [Clips: a Gldr:b]"},
        {"", "b", " [Clip: Gldr:b]"},
        {"a", "", " [Clip: a]"},
        {"", "", "Untitled*"},
    };
    KGEN_DOC* document = Document();
    // The bracketed part depends on a window showing the document, so a view is attached for the
    // checks and detached before it goes out of scope.
    DOC_VIEW view;
    view.AttachDocument(document);
    document->SetChannel(2);   // a second graphic window shows the preview
    ASSERT_EQ(document->GetDisplayKind(), DIVUD_DOC::display_preview);
    for (const CASE& c : cases) {
        document->SetAssociatedClip(QString::fromUtf8(c.clip));
        document->SetAssociatedExtClip(QString::fromUtf8(c.external));
        EXPECT_TRUE(document->GetTitle().endsWith(QString::fromUtf8(c.ending))) << document->GetTitle().toStdString();
    }
    // Both clips are empty after the last row, so the effect stands alone in the brackets. Just
    // the file name of its path is shown.
    document->SetAssociatedEffect(QStringLiteral("/fx/open.efx"));
    EXPECT_TRUE(document->GetTitle().endsWith(QStringLiteral(" [Effect: open.efx]"))) << document->GetTitle().toStdString();
    view.AttachDocument(nullptr);
    // The effect is still set, but no window shows the document now, so the title built again here
    // has no brackets.
    document->UpdateTitle();
    EXPECT_FALSE(document->GetTitle().contains(u'[')) << document->GetTitle().toStdString();
}

TEST_F(KgenDocTest, TheDescriptionStopsOnceItPassesFiftyCharacters)
{
    KGEN_DOC* document = Document();
    // Drops the field that a new graphic comes with, leaving the four named ones as the only
    // layers.
    document->SetRoot(nullptr);
    for (const char* name : {"Headline of the evening", "Second caption line", "Lower third name", "Logo"})
        Run(QStringLiteral("field layer_name=\"%1\"").arg(QString::fromUtf8(name)));
    // Each name is cut to 20 characters and followed by a space. The total runs 21, then 41, then
    // 58; being past 50, it stops there, so "Logo" is left out and the last space stays. The limit
    // is tested between names, which is why the text can be longer than 50.
    EXPECT_EQ(document->GetDescription(),
              QStringLiteral("Headline of the even Second caption line Lower third name "));
}

TEST_F(KgenDocTest, TheGraphicTypeSetsScrollingAndTheBackground)
{
    struct CASE {
        int32_t type;
        bool compose_horizontal;
        uint8_t scroll;
        bool hidden;
    };
    // A crawl appears twice because its direction depends on the setting: horizontal when composed
    // horizontally, otherwise vertical like a roll. A reveal does not scroll.
    const CASE cases[] = {
        {graphic_roll, false, KGEN_DOC::scroll_vertical, true},
        {graphic_crawl, true, KGEN_DOC::scroll_horizontal, true},
        {graphic_crawl, false, KGEN_DOC::scroll_vertical, true},
        {graphic_reveal, false, 0, true},
    };
    for (const CASE& c : cases) {
        // Has to come before SetGraphicType(), which reads the setting when it works out the
        // scroll flags.
        GetSettings()->crawl_compose_horizontal = c.compose_horizontal ? 1 : 0;
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        document->SetGraphicType(c.type);
        EXPECT_EQ(document->GetScrollFlags(), c.scroll) << c.type;
        EXPECT_EQ(document->IsBackgroundHidden(), c.hidden) << c.type;
        EXPECT_EQ(document->GetRollInfo()->GetGraphicType(), c.type);
        // Emptying derives the scroll flags from the type again.
        document->SetVerticalScroll((c.scroll & KGEN_DOC::scroll_vertical) ? 0 : 1);
        // The line above has switched vertical scrolling to the opposite of what the type asks
        // for. A roll, for example, now has it off, so the right flags afterwards can only come
        // from deriving them again.
        document->DeleteContents();
        EXPECT_EQ(document->GetScrollFlags(), c.scroll) << c.type;
    }
    // The settings outlive this test, so the value goes back to 0 for the tests that follow.
    GetSettings()->crawl_compose_horizontal = 0;
}
} // namespace

namespace
{
class LearnTest : public TextTest {
protected:
    // Variable names are numbered past those in use: none are, whatever ran before.
    void SetUp() override
    {
        TextTest::SetUp();
        Run(QStringLiteral("free -variables"));
        // Comes after the variables are freed: the expected text names $FBOX1, $FONT1 and so on,
        // which needs both the counters and the names to start afresh.
        reset_learn_numbering();
    }
    void TearDown() override
    {
        // Done before the base teardown, while the fixture can still run commands.
        Run(QStringLiteral("free -variables"));
        TextTest::TearDown();
    }
};

TEST_F(LearnTest, TheGraphicIsWrittenAsTheCommandsThatRebuildIt)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type ab"));
    // Both letters show one look, which is no style's: written once, named by both.
    KPTR<LOOK> red(RunAs<LOOK>(QStringLiteral("look (face @red)")));
    FIELD* field = document->GetField(1);
    // The row end keeps its look. It is not written out in any case, as the expected lines show.
    for (LETTER* letter : Letters(field))
        if (letter->Code() != tc_newline)
            letter->SetLook(red.get());
    KPTR<KCOLOR> blue(new KCOLOR(RGBA::Blue));
    // This and the next four calls each put something into the lines before the tree: background,
    // scrolling, clip, and the effect with its rate.
    document->SetBackgroundShader(blue.get(), false);
    document->SetVerticalScroll(1);
    document->SetAssociatedClip(QStringLiteral("clip 7"));
    document->SetAssociatedEffect(QStringLiteral("/fx/open.efx"));
    document->SetEffectRate(true, 3.0);
    field->GetFirstLetter(false)->MakeCurrent(false);

    // The text ends with a line break, which would give an empty last entry if empty parts were
    // kept.
    const QStringList lines = document->Learn(true).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Checked with an assertion because the lines up to index 17 are read below without further
    // tests.
    ASSERT_GE(lines.size(), 18) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("background_shader (rgb "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("scroll vertical=on"));
    // The name is quoted because it contains a space; the effect's path on the next line has none
    // and stands bare.
    EXPECT_EQ(lines[2], QStringLiteral("associate_clip \"clip 7\""));
    // The rate 3.0 is written without digits after the point.
    EXPECT_EQ(lines[3], QStringLiteral("associate_effect /fx/open.efx -override_rate 3."));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("@resolution = "))) << lines[4].toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("@root    = root"));
    EXPECT_EQ(lines[6], QStringLiteral("{"));
    // The box and the font are written although they are the safe title box and the
    // current font: played in another run, those may be others.
    EXPECT_TRUE(lines[7].startsWith(QStringLiteral("\t$FBOX1   = fbox "))) << lines[7].toStdString();
    EXPECT_EQ(lines[8], QStringLiteral("\t$FONT1   = font"));
    EXPECT_EQ(lines[9], QStringLiteral("\tfield $FBOX1 @null font=$FONT1 string_usage=none"));
    EXPECT_EQ(lines[10], QStringLiteral("\t{"));
    // The look's parts come first, each under a variable that the next line names.
    EXPECT_TRUE(lines[11].startsWith(QStringLiteral("\t\t$KCOLOR1 = rgb "))) << lines[11].toStdString();
    // The parts are nested through their variables, innermost first: the colour goes into the face
    // and the face into the look, so each name is defined before it is used.
    EXPECT_EQ(lines[12], QStringLiteral("\t\t$FACE1   = face $KCOLOR1"));
    EXPECT_EQ(lines[13], QStringLiteral("\t\t$LOOK1   = look $FACE1"));
    EXPECT_EQ(lines[14], QStringLiteral("\t\tletter a $FONT1 $LOOK1"));
    // The second letter names $LOOK1 again instead of repeating the three definitions, because
    // both letters were given the same look object.
    EXPECT_EQ(lines[15], QStringLiteral("\t\tletter b $FONT1 $LOOK1"));
    // The field's own row end is not written: the field makes it again when the first
    // letter comes, and played back it would end in two.
    EXPECT_EQ(lines[16], QStringLiteral("\t}"));
    EXPECT_EQ(lines[17], QStringLiteral("}"));
    // The document keeps a copy of what Learn() returned. Joining the lines and adding the final
    // line break gives back the whole text, so there were no empty lines in it.
    EXPECT_EQ(document->GetLearnedText(), lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // Any change empties the kept text.
    Run(QStringLiteral("type c"));
    EXPECT_TRUE(document->GetLearnedText().isEmpty());
}
} // namespace
