// The document's layout walk passes over the letters that have nothing to update: after
// every kind of change that reaches letters (a letter typed, one made wider, its look
// replaced, the shared look touched, the field moved, given a new font or a baseline curve,
// the document's change stamp taken), a letter the walk would pass over is one whose own
// update changes nothing, and a settled field has all its letters passed over.
#include "model/field.h"

#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "geometry/curve.h"
#include "render/char_class.h"
#include "render/font.h"
#include "text_fixture.h"

#include <functional>
#include <tuple>

namespace
{
constexpr double size = 10.0;

class LayoutWalkTest : public AttachedTextTest {
protected:
    // What a letter's update may change: its stamps, area, look and matrices, and the
    // document's dirty area.
    using STATE = std::tuple<uint32_t, uint32_t, uint32_t, double, double, double, double, const LOOK*, double,
                             double, double, double, double, double>;
    static STATE StateOf(LETTER* letter, KGEN_DOC* document)
    {
        const DRECT& area = letter->Area();
        const DRECT& dirty = document->GetDirtyRect();
        const DMATRIX& world = letter->WorldMatrix();
        return {letter->AreaStamp(), letter->WorldStamp(), letter->LocalStamp(), area.left, area.top, area.right,
                area.bottom, letter->GetLook(), dirty.left, dirty.top, dirty.right, dirty.bottom, world.m[12],
                world.m[13]};
    }
};

TEST_F(LayoutWalkTest, ALetterPassedOverHasNothingToUpdateAfterEveryKindOfChange)
{
    struct CHANGE {
        const char* what;
        std::function<void(FIELD*, std::vector<LETTER*>&)> apply;
    };
    const CHANGE changes[] = {
        {"nothing", [](FIELD*, std::vector<LETTER*>&) {}},
        {"a letter typed at the end", [](FIELD* f, std::vector<LETTER*>& l) {
             KPTR<LETTER> made(new LETTER(u'x', l[0]->GetFont(), nullptr, 0, 0, 1, 0));
             made->AttachAt(f->GetLastLetter(false), true);
         }},
        {"a letter made wider", [&](FIELD*, std::vector<LETTER*>& l) {
             LETTER* at = NonBlankFrom(l, l.size() / 2);
             at->SetCode(u'W');
             at->MarkChanged();
         }},
        {"a letter's look replaced", [&](FIELD*, std::vector<LETTER*>& l) {
             KPTR<LOOK> look(new LOOK);
             NonBlankFrom(l, 7)->ApplyLook(nullptr, look.get(), 0);
         }},
        {"the shared look touched", [](FIELD*, std::vector<LETTER*>& l) { l[3]->GetLook()->Touch(); }},
        {"the field moved", [](FIELD* f, std::vector<LETTER*>&) { f->Translate(12.0, -3.0, 0.0, 1); }},
        {"the field's font replaced", [this](FIELD* f, std::vector<LETTER*>&) {
             KPTR<FONT> larger = MakeFont(CELL_TYPEFACE::Name(), 2 * size);
             f->SetFont(larger.get());
             f->SetNeedsLayout();
         }},
        {"a baseline curve given", [](FIELD* f, std::vector<LETTER*>&) {
             KPTR<CURVE> curve(CURVE::FromList({CURVE_LIST_VALUE::Text(QStringLiteral("moveto")),
                                                CURVE_LIST_VALUE::Point(0, 0),
                                                CURVE_LIST_VALUE::Text(QStringLiteral("lineto")),
                                                CURVE_LIST_VALUE::Point(300, 40)}));
             ASSERT_TRUE(f->SetBaseline(curve.get()));
         }},
        {"the document's change stamp taken", [this](FIELD*, std::vector<LETTER*>&) {
             Document()->TakeChangeStamp();
         }},
    };
    const QString text = QStringLiteral("The news at six with the weather across the region and rain over the hills");
    for (const CHANGE& change : changes) {
        SCOPED_TRACE(change.what);
        KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
        FIELD* field = AttachedField(DRECT(0, 100, 200, -100), font.get(), text);
        KGEN_DOC* document = Document();
        document->SetChangeLevel(3);
        document->FlushDirtyRegion();
        std::vector<LETTER*> letters = Letters(field);
        // Settled: the walk asks no letter to update.
        const FIELD_SETTLED quiet = settled_field(field, document->GetChangeStamp());
        ASSERT_EQ(quiet.field, field);
        for (LETTER* at : letters)
            EXPECT_TRUE(at->LayoutIsCurrent(quiet)) << "letter " << QChar(at->Code()).toLatin1();

        change.apply(field, letters);
        // As the walk goes: the root, the field, then its letters in order.
        document->GetRoot()->UpdateLayout();
        field->UpdateLayout();
        int passed = 0, updated = 0;
        for (LETTER* at : Letters(field)) {
            const STATE before = StateOf(at, document);
            const bool current = at->LayoutIsCurrent(settled_field(field, document->GetChangeStamp()));
            at->UpdateLayout();
            if (current) {
                ++passed;
                EXPECT_EQ(StateOf(at, document), before) << "a letter passed over had something to update";
            } else {
                ++updated;
            }
        }
        if (std::string(change.what) != "nothing")
            EXPECT_GT(updated, 0) << "the change reached no letter";
        // The walk itself leaves every letter settled.
        document->SetChangeLevel(3);
        document->FlushDirtyRegion();
        const FIELD_SETTLED after = settled_field(field, document->GetChangeStamp());
        for (LETTER* at : Letters(field))
            EXPECT_TRUE(at->LayoutIsCurrent(after));
        field->Detach();
    }
}
} // namespace
