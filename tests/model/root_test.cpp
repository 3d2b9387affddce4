// The root and the rendered-picture holders: a root's own look and command text, the
// title document taking and letting go of its tree, and which of two graphics is shown,
// drawn and copied.
#include "model/root.h"

#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/shape.h"
#include "model_fixture.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "support/language_support.h"

#include <vector>

namespace
{
class RootTest : public ModelTest {};

TEST_F(RootTest, ARootIsFilledWhiteAndMadeAgainByItsCommand)
{
    KPTR<ROOT> root(RunAs<ROOT>(QStringLiteral("root (xform tx=10)")));
    ASSERT_TRUE(root);
    const LOOK* look = root->GetLook();
    ASSERT_NE(look, nullptr);
    ASSERT_EQ(look->GetDetailCount(), 1);
    const auto* white = dynamic_cast<const KCOLOR*>(look->DetailAt(0)->Shader());
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->Pixel(), RGBA::White);
    EXPECT_EQ(root->Document(), nullptr);

    KPTR<ROOT> again(RunAs<ROOT>(ktest::creating_text(root.get())));
    EXPECT_TRUE(again->IsEquivalent(root.get()));
    KPTR<ROOT> copy(static_cast<ROOT*>(root->Clone()));
    EXPECT_EQ(copy->Document(), nullptr);
    EXPECT_TRUE(copy->IsEquivalent(root.get()));
}

TEST_F(RootTest, TheDocumentMakesItsRootOnFirstUseAndEmptiesItWhenReplaced)
{
    KGEN_DOC* document = Document();
    document->SetRoot(nullptr);   // an empty tree instead of the new graphic's first field
    ROOT* first = document->GetRoot();
    EXPECT_EQ(first->Document(), document);
    EXPECT_EQ(document->GetCurrentNode(), first);
    EXPECT_EQ(document->GetAttachNode(), first);
    KPTR<RECTANGLE> layer(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    EXPECT_EQ(layer->GetDocument(), document);
    EXPECT_TRUE(document->ContainsNode(layer.get()));

    KPTR<ROOT> old(first);
    KPTR<ROOT> next(new ROOT(nullptr));
    document->SetRoot(next.get());
    EXPECT_EQ(document->GetRoot(), next.get());
    EXPECT_EQ(old->Document(), nullptr);
    EXPECT_EQ(old->GetFirstChild(), nullptr);
    EXPECT_EQ(layer->GetDocument(), nullptr);
    EXPECT_EQ(document->GetLayerCount(), 0);
    EXPECT_EQ(document->GetCurrentNode(), next.get());
}

class RECORDING_TARGET : public GRAPHIC_DISPLAY_TARGET {
public:
    void UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show) override
    {
        calls.push_back({graphic, flag, mode, show});
    }
    struct CALL {
        GRAPHIC* graphic;
        int flag;
        int mode;
        bool show;
    };
    std::vector<CALL> calls;
};

TEST_F(RootTest, TwoGraphicsShowOneWhileTheOtherIsDrawn)
{
    KPTR<FBUF> owner(new FBUF(8, 4));
    KPTR<MULTI_GRAPHIC> multi(new MULTI_GRAPHIC(owner.get(), 2));
    RECORDING_TARGET target;
    multi->SetTarget(&target);
    ASSERT_EQ(multi->GetGraphicCount(), 2);
    GRAPHIC* slot0 = multi->GraphicAt(0);
    GRAPHIC* slot1 = multi->GraphicAt(1);
    ASSERT_TRUE(slot0->HasPixels());
    EXPECT_EQ(slot0->Buffer()->Width(), 8);

    // Drawing slot 0 shows slot 1, and the other way round.
    EXPECT_EQ(multi->GetDrawGraphic(), slot0);
    EXPECT_EQ(multi->GetShownGraphic(), slot1);
    multi->SelectGraphic(slot1, false);
    EXPECT_EQ(multi->GetShownGraphic(), slot0);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].graphic, slot1);
    EXPECT_EQ(target.calls[0].mode, 4);
    EXPECT_FALSE(target.calls[0].show);
    multi->ShowDrawGraphic(1);
    EXPECT_TRUE(target.calls.back().show);

    // Syncing copies what was drawn since into the shown graphic, then nothing is dirty.
    slot1->Buffer()->Fill(0xFF102030);
    slot0->Buffer()->Fill(0);
    multi->AddDirtyRect(nullptr);
    multi->SyncBuffers();
    EXPECT_EQ(slot0->Buffer()->GetPixel(7, 3), 0xFF102030u);
    EXPECT_TRUE(multi->DirtyRect().IsEmpty());

    // Going down to one graphic while slot 1 is drawn keeps the drawn picture in slot 0.
    multi->SetGraphicCount(1);
    EXPECT_EQ(multi->GetGraphicCount(), 1);
    EXPECT_EQ(multi->GraphicAt(0), slot1);
    EXPECT_EQ(multi->DrawIndex(), 0);
    EXPECT_EQ(multi->GetShownGraphic(), slot1);

    // With one graphic a sync copies nothing and empties the dirty area.
    multi->AddDirtyRect(nullptr);
    multi->SyncBuffers();
    EXPECT_TRUE(multi->DirtyRect().IsEmpty());
    // None left: nothing is shown or drawn.
    multi->SetGraphicCount(0);
    EXPECT_EQ(multi->GetShownGraphic(), nullptr);
    EXPECT_EQ(multi->GetDrawGraphic(), nullptr);
    EXPECT_EQ(multi->SetGraphicCount(7), 1);
    EXPECT_EQ(multi->GetGraphicCount(), 2);
}
} // namespace
