// The style's undo items taken through whole undo steps on the style and presets
// documents: the remembered letter style comes back as copies of its font and look, the
// matching preset is selected again, and nothing is recorded outside a step.
#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "editviews/style/style_undo_items.h"
#include "style_docs_fixture.h"
#include "model/look.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using CheckpointItemsTest = UndoStepsTest<StyleDocsTest>;

TEST_F(CheckpointItemsTest, NothingIsRecordedOutsideAStepOrWithoutTheState)
{
    record_letter_style_checkpoint();
    record_preset_select_checkpoint();
    EXPECT_FALSE((*undoer)->CanUndo());
}

TEST_F(CheckpointItemsTest, ObjectsInImagesComeBackAsCopies)
{
    KPTR<FONT> font = make_default_preset_font(1);
    KPTR<LOOK> look = make_default_preset_look(2);
    ASSERT_TRUE(font && look);
    style->SetRememberedFont(font.get());
    style->SetRememberedLook(look.get());
    Step([&] {
        record_letter_style_checkpoint();
        KPTR<FONT> other = make_default_preset_font(3);
        style->SetRememberedFont(other.get());
        style->SetRememberedLook(nullptr);
    });
    Undo();
    ASSERT_TRUE(style->GetRememberedFont());
    ASSERT_TRUE(style->GetRememberedLook());
    EXPECT_TRUE(style->GetRememberedFont()->IsEquivalent(font.get()));
    EXPECT_TRUE(style->GetRememberedLook()->IsEquivalent(look.get()));
    EXPECT_NE(style->GetRememberedLook(), look.get());
}

TEST_F(CheckpointItemsTest, IndexesAndPresetsComeBack)
{
    // The current style falls back to preset 1.
    style->GetFont();
    style->GetLook();
    ASSERT_EQ(presets->FindCurrentPreset(), 1);
    Step([&] { presets->SelectPreset(3); });
    EXPECT_EQ(presets->GetCurrent(), 3);
    Undo();
    EXPECT_EQ(presets->GetCurrent(), 1);
    EXPECT_TRUE(style->GetLook()->IsEquivalent(presets->GetLook(1)));
}
} // namespace
