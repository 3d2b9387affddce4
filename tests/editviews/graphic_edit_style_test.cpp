// The commands that edit a graphic's text at once, where they reach the current style the
// style windows keep: bold and italic without a selection, the detail shaders of the
// selection and the style, a restyle of text typed in the style's font and its undo. (The
// same commands on the graphic alone: tests/model/graphic_edit_test.cpp.)
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "pixels/shader.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/undo_scope.h"
#include "../model/graphic_edit_fixture.h"

#include <vector>

namespace
{
class GraphicEditTest : public GraphicEditFixture {
protected:
    // The current style as the language reads it, and its document when there is one.
    static FONT* StyleFont() { return ktest::object_of<FONT>(QStringLiteral("@font")); }
    static LOOK* StyleLook() { return ktest::object_of<LOOK>(QStringLiteral("@look")); }
    static DIVUD_DOC* StyleDocument() { return get_doc_manager()->GetDocument(kind_style, create_never); }
};

TEST_F(GraphicEditTest, BoldChangesTheSelectedLettersElseOnlyTheCurrentStyle)
{
    FIELD* field = Field(QStringLiteral("ab"));
    Run(QStringLiteral("bold"));
    ASSERT_NE(StyleDocument(), nullptr);
    EXPECT_TRUE(StyleFont()->bold);
    for (LETTER* letter : Letters(field))
        EXPECT_FALSE(letter->GetFont()->bold);

    Select(field, {1});
    Run(QStringLiteral("italic"));
    EXPECT_TRUE(Letters(field)[1]->GetFont()->italic);
    EXPECT_FALSE(Letters(field)[0]->GetFont()->italic);
    Run(QStringLiteral("small_cap on"));
    EXPECT_EQ(Letters(field)[1]->GetFont()->small_caps, 1);
    EXPECT_EQ(Letters(field)[0]->GetFont()->small_caps, 0);
}

TEST_F(GraphicEditTest, DetailShadersCheckShaderAndHideBeforeTheyChangeAnything)
{
    FIELD* field = Field(QStringLiteral("ab"));
    EXPECT_EQ(ErrorOf(QStringLiteral("face_shader (rgb 100 0 0) -hide")),
              QStringLiteral("[face_shader:shader]  Can't specify both shader and hide"));
    EXPECT_EQ(ErrorOf(QStringLiteral("edge_shader")), QStringLiteral("[edge_shader:shader]  Shader required"));
    EXPECT_EQ(ErrorOf(QStringLiteral("frame_shader (face)")), QStringLiteral("[frame_shader:shader]  SHADER required"));
    EXPECT_EQ(StyleDocument(), nullptr);

    // A shader goes to the selected letters and to the current style, whose face it is
    // then; hide takes the face away from both.
    KPTR<KOBJ> red(Run(QStringLiteral("rgb 100 0 0")));
    Select(field, {0});
    Run(QStringLiteral("face_shader (rgb 100 0 0)"));
    ASSERT_NE(StyleDocument(), nullptr);
    const uint32_t face = kclass_code("face");
    const DETAIL* styled = Letters(field)[0]->GetLook()->FindDetail(face);
    ASSERT_NE(styled, nullptr);
    EXPECT_TRUE(styled->Shader()->IsEquivalent(red.get()));
    // The letter not selected keeps its look (made without a style: no details).
    EXPECT_EQ(Letters(field)[1]->GetLook()->GetDetailCount(), 0);
    const DETAIL* style_face = StyleLook()->FindDetail(face);
    ASSERT_NE(style_face, nullptr);
    EXPECT_TRUE(style_face->Shader()->IsEquivalent(red.get()));

    Run(QStringLiteral("face_shader -hide"));
    EXPECT_EQ(Letters(field)[0]->GetLook()->FindDetail(face), nullptr);
    EXPECT_EQ(StyleLook()->FindDetail(face), nullptr);
}

// Typed in a typeface with a kern table, "We" is a kerned pair as soon as the "e" stands
// after the "W". A restyle of the selected text and its undo then give back exactly the
// layout there was (a tab stop set afterwards depends on it), as reopening would.
TEST_F(GraphicEditTest, UndoOfARestyleOfSelectedTypedTextGivesBackTheExactLayout)
{
    struct LAID {
        std::vector<double> pens;
        std::vector<double> advances;
        bool operator==(const LAID&) const = default;
    };
    const auto laid = [](FIELD* field) {
        field->LayoutIfNeeded();
        LAID out;
        for (LETTER* letter : Letters(field)) {
            out.pens.push_back(letter->PenX());
            out.advances.push_back(letter->Advance());
        }
        return out;
    };
    const char* edits[] = {"bold", "italic", "kern 4", "face_shader (rgb 100 0 0)"};
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        UNDO_SCOPE undoer;
        Run(QStringLiteral("@root = root"));
        Run(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=40. bold=0 italic=0"));
        Run(QStringLiteral("type \"Weather at nine\""));
        FIELD* field = get_kgen_doc()->GetCurrentField(0);
        ASSERT_NE(field, nullptr);
        const LAID typed = laid(field);
        // The pair's kerning: the "W" advances less than its width.
        LETTER* w = Letters(field)[0];
        EXPECT_LT(w->Advance(), w->Width() - 0.01);
        Run(QStringLiteral("select all"));
        Run(QString::fromLatin1(edit));
        undoer->Undo();
        undoer->Undo();
        EXPECT_TRUE(laid(field) == typed);
    }
}
} // namespace
