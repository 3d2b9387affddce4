// The current field of a title document, the blank test, the adoption of the style by a
// blank graphic, the scroll setters and the flush of the stale area to the views.
#include "klang/settings.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/view_window.h"
#include "render/char_class.h"
#include "render/font.h"
#include "text_fixture.h"

namespace
{
// Exercises the state a KGEN_DOC keeps around its layers: which field is current, whether the
// graphic is still blank, how its scroll settings are recorded, and what stale area is waiting for
// the views. Most tests build up the fixture's document with commands through Run and then
// question it. The first uses a new document for each case instead, because the lookup it tests
// may itself create the root, field and letter. In the last, COUNTING_VIEW stands in for a window,
// and changes collect in the document until a flush hands them over.
class CurrentFieldTest : public TextTest {};

// A view that counts its updates and keeps the stale area it was shown.
class COUNTING_VIEW : public DOC_VIEW {
public:
    // The hint must be the document itself, since it is cast without a check. The area is copied
    // during the call because the flush empties it afterwards; a null hint still counts as an
    // update.
    void OnUpdate(DOC_VIEW*, intptr_t, void* hint) override
    {
        ++updates;
        if (auto* document = static_cast<KGEN_DOC*>(hint))
            seen = document->GetDirtyRect();
    }
    int updates = 0;
    DRECT seen;
};

TEST_F(CurrentFieldTest, TheLookupMakesWhatItIsAskedFor)
{
    struct CASE {
        int flags;
        bool field;
        // Whether the lookup also makes a first letter and puts the cursor on it.
        bool letter_current;
    };
    // With 0 the lookup only looks; 1 and 2 make a field without letters; 4 also makes its first
    // letter and makes it current.
    const CASE cases[] = {{0, false, false}, {2, true, false}, {1, true, false}, {4, true, true}};
    for (const CASE& c : cases) {
        KGEN_DOC document;
        FIELD* field = document.GetCurrentField(c.flags);
        EXPECT_EQ(field != nullptr, c.field) << c.flags;
        if (!c.field) {
            // A lookup that finds nothing must not leave even an empty root behind.
            EXPECT_EQ(document.GetRootIfAny(), nullptr) << c.flags;
            continue;
        }
        EXPECT_EQ(document.GetRoot()->GetFirstChild(), field) << c.flags;
        // While the new field has no letter the attach node is still the root; once a letter is
        // current it no longer is.
        EXPECT_EQ(document.GetAttachNode() == document.GetRoot(), !c.letter_current) << c.flags;
        EXPECT_EQ(field->GetFirstLetter(false) != nullptr, c.letter_current) << c.flags;
        if (c.letter_current)
            EXPECT_EQ(document.GetCurrentNode(), field->GetFirstLetter(false));
    }
}

TEST_F(CurrentFieldTest, TheLookupStartsAtTheAttachNode)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type abc"));
    FIELD* first = document->GetField(1);
    // Held by a KPTR, so the field stays alive while it is detached from the tree below.
    KPTR<FIELD> second = MakeField(DRECT(-100, -50, 100, -150), nullptr, QStringLiteral("xyz"));
    KPTR<RECTANGLE> shape(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    KPTR<RECTANGLE> last(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    document->GetRoot()->AttachUndoable(second.get(), 'e');
    second->Detach();
    // The second field now comes after shape and before last, so shape has a field behind it and
    // last has none.
    shape->AttachUndoable(second.get(), 'r');

    // A letter of a field: that field, and the cursor stays where it is.
    LETTER* b = first->GetFirstLetter(false)->GetNextLetter();
    // The cursor goes into the first field and the attach node into the second, so the lookup
    // shows which of the two it follows.
    b->MakeCurrent(false);
    document->SetAttachNode(second->GetFirstLetter(false));
    EXPECT_EQ(document->GetCurrentField(KGEN_DOC::field_place_cursor), second.get());
    EXPECT_EQ(document->GetCurrentNode(), b);
    // A layer that is no field: the first field after it, else the graphic's first.
    document->SetAttachNode(shape.get());
    EXPECT_EQ(document->GetCurrentField(0), second.get());
    document->SetAttachNode(last.get());
    // No field follows this rectangle, so the search falls back to the graphic's first.
    EXPECT_EQ(document->GetCurrentField(0), first);

    // Field numbers count from 1. Zero and negative numbers also give the first field, while a
    // number past the end, here 3 of 2, gives null.
    EXPECT_EQ(document->GetField(0), first);
    EXPECT_EQ(document->GetField(-3), first);
    EXPECT_EQ(document->GetField(2), second.get());
    EXPECT_EQ(document->GetField(3), nullptr);
}

TEST_F(CurrentFieldTest, OnlyAFieldWithItsNewlineIsBlank)
{
    struct CASE {
        const char* name;
        const char* text;   // run in a new graphic
        bool blank;
    };
    const CASE cases[] = {
        {"new", "", true},
        {"a typed character", "type x", false},
        {"a second newline", "newline", false},
        {"a shape", "rectangle", false},
        {"a second field", "field", false},
        {"a newline moved up", "", false},
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        // Every case starts again from a new graphic, which holds one field with only its newline.
        document->OnNewDocument();
        // This case and "new" both have an empty text, so the name tells them apart. QByteArray
        // compares the characters, not the pointers.
        if (QByteArray(c.name) == "a newline moved up") {
            LETTER* newline = document->GetField(1)->GetFirstLetter(false);
            // No letter is added; the moved newline alone must stop the graphic from being blank.
            newline->SetOffsets(0.0, 2.0);
        } else if (c.text[0]) {
            Run(QString::fromUtf8(c.text));
        }
        EXPECT_EQ(document->IsBlank(), c.blank) << c.name;
    }
}

TEST_F(CurrentFieldTest, ABlankGraphicTakesTheStyleItsOperatorChooses)
{
    KGEN_DOC* document = Document();
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 40.0);
    KPTR<LOOK> look(RunAs<LOOK>(QStringLiteral("look (face @red)")));
    document->AdoptStyleIfBlank(font.get(), look.get());
    FIELD* field = document->GetField(1);
    EXPECT_EQ(field->GetFont(), font.get());
    EXPECT_EQ(field->GetLook(), look.get());
    // The newline takes the style along with its field.
    EXPECT_EQ(field->GetFirstLetter(false)->GetFont(), font.get());
    EXPECT_EQ(field->GetFirstLetter(false)->GetLook(), look.get());

    Run(QStringLiteral("type x"));
    KPTR<FONT> other = MakeFont(CELL_TYPEFACE::Name(), 20.0);
    // With x typed the graphic is no longer blank, so the field keeps the 40 font instead of
    // taking the 20 one.
    document->AdoptStyleIfBlank(other.get(), look.get());
    EXPECT_EQ(field->GetFont(), font.get());
}

TEST_F(CurrentFieldTest, ScrollSettersRecordAndStampEvenWithoutAChange)
{
    SETTINGS* settings = GetSettings();
    // The settings are shared, so the test starts from a known value.
    settings->crawl_compose_horizontal = 0;
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type x"));
    document->SetGraphicType(graphic_roll);
    document->SetHorizontalScroll(1);
    EXPECT_EQ(settings->crawl_compose_horizontal, 0);   // a roll leaves the choice alone
    document->SetGraphicType(graphic_crawl);
    document->SetHorizontalScroll(1);
    EXPECT_EQ(settings->crawl_compose_horizontal, 1);
    document->SetHorizontalScroll(0);
    EXPECT_EQ(settings->crawl_compose_horizontal, 0);

    document->SetModified(false);
    // Taken after the modified flag is cleared, so that only the setter can account for a higher
    // stamp.
    const uint32_t stamp = document->GetChangeStamp();
    // Passes the value already held: the graphic stays unmodified, but the stamp still rises. The
    // opposite value below does mark it modified.
    document->SetVerticalScroll(document->IsVerticalScroll() ? 1 : 0);
    EXPECT_FALSE(document->IsModified());
    EXPECT_GT(document->GetChangeStamp(), stamp);
    document->SetVerticalScroll(document->IsVerticalScroll() ? 0 : 1);
    EXPECT_TRUE(document->IsModified());
}

TEST_F(CurrentFieldTest, AFlushTellsTheViewsOnlyWhatChanged)
{
    KGEN_DOC* document = Document();
    COUNTING_VIEW view;
    view.AttachDocument(document);
    document->FlushDirtyRegion();   // what the new graphic left
    view.updates = 0;

    document->FlushDirtyRegion();
    EXPECT_EQ(view.updates, 0);   // nothing changed: two comparisons
    // A raised change level is enough to reach the views, even with an empty area.
    document->SetChangeLevel(1);
    document->FlushDirtyRegion();
    EXPECT_EQ(view.updates, 1);
    EXPECT_TRUE(view.seen.IsEmpty());

    // While the graphic waits for automation data nothing reaches the views.
    document->SetAutomationWait(1);
    document->InvalidateRect(DRECT(0, 10, 10, 0));
    document->FlushDirtyRegion();
    document->InvalidateRect(DRECT(20, 30, 30, 20));
    document->FlushDirtyRegion();
    EXPECT_EQ(view.updates, 1);
    document->SetAutomationWait(0);
    document->FlushDirtyRegion();
    EXPECT_EQ(view.updates, 2);
    // The two areas held back are joined into one: left 0 and top 30 to right 30 and bottom 0,
    // with y growing upwards.
    EXPECT_EQ(view.seen, DRECT(0, 30, 30, 0));
    EXPECT_TRUE(document->GetDirtyRect().IsEmpty());
    // A flush that reaches the views also resets the change level, so the next one has nothing to
    // tell.
    EXPECT_EQ(document->GetChangeLevel(), 0);

    // Discarding empties without telling them.
    document->InvalidateRect(DRECT(0, 10, 10, 0));
    document->DiscardDirtyRegion();
    EXPECT_EQ(view.updates, 2);
    EXPECT_TRUE(document->GetDirtyRect().IsEmpty());
    // The view is a local and goes before the fixture's document, so it has to be detached first.
    view.AttachDocument(nullptr);
}
} // namespace
