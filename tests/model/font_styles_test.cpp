// What fonts give the glyph cache and the language: the style and preset fonts behind
// "@font" and "@fontlist", and a font's style glyph set through the cache, kept for a look.
// (The typeface lock and the live typefaces: tests/render/typeface_lock_test.cpp.)
#include "render_test_support.h"

#include "core/fstring.h"
#include "model/look.h"
#include "render/font.h"
#include "render/font_styles.h"
#include "render/glyph_manager.h"
#include "render/typeface.h"
#include "support/language_support.h"

#include <stdexcept>

class FontStylesTest : public RenderTest {};

TEST_F(FontStylesTest, TheStyleAndPresetFontsAreMadeOnFirstUseAndReplacedByAssignment)
{
    using ktest::AFTER_ERROR;
    using ktest::text_or_error;
    // Preset fonts come from the font command's defaults; the style's font is preset 1's.
    KPTR<KOBJ> third(ktest::object_of_text("@fontlist[3]"));
    auto* preset = dynamic_cast<FONT*>(third.get());
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->typeface_name, default_font_name());
    EXPECT_EQ(ktest::object_of_text("@fontlist[3]"), third.get());
    EXPECT_EQ(ktest::object_of_text("@font"), font_style_link().GetPresetFont(1));
    EXPECT_EQ(ktest::object_of_text("@fontlist"), font_style_link().GetPresetFont(1));

    // A FONT becomes the style's font; anything else is refused and changes nothing.
    text_or_error("@font = font typeface=\"DejaVu Sans\" size=30", AFTER_ERROR::pop);
    auto* style = dynamic_cast<FONT*>(ktest::object_of_text("@font"));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->typeface_name, QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(text_or_error("@font = look", AFTER_ERROR::pop).startsWith("error"));
    EXPECT_EQ(ktest::object_of_text("@font"), style);

    // A preset given something else is emptied and made again from the defaults.
    text_or_error("@fontlist[3] = look", AFTER_ERROR::pop);
    auto* again = dynamic_cast<FONT*>(ktest::object_of_text("@fontlist[3]"));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, third.get());
    EXPECT_EQ(again->typeface_name, default_font_name());
}

TEST_F(FontStylesTest, AFontStandsForItsStyleFilesGlyphSetThroughTheCache)
{
    FONT_VALUES values;
    values.typeface = default_font_name();
    KPTR<FONT> plain(cmd_font(values));
    EXPECT_EQ(plain->FindCachedGlyphs(nullptr), 0);
    EXPECT_EQ(plain->LoadStyleFont(), nullptr);

    values.style_name = QStringLiteral("/styles/news.sty");
    KPTR<FONT> styled(cmd_font(values));
    // Without the style documents nothing reads the file: the cache answers with a copy
    // of the font as the style's entry, which holds no set read from a file.
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
    EXPECT_EQ(styled->LoadStyleFont(), nullptr);
    EXPECT_EQ(styled->FindCachedGlyphs(look.get()), 1);
    EXPECT_EQ(styled->GetCachedGlyphCount(look.get()), 0);
    EXPECT_EQ(manager->NamedEntryCount(), 1);   // the same entry both times
    EXPECT_EQ(styled->Look(), nullptr);

    // With a reader the style file's font stands for the set.
    FONT_HOOKS hooks = font_hooks();
    const FONT_HOOKS saved = hooks;
    static FONT* read_font = nullptr;
    read_font = static_cast<FONT*>(styled->Clone());
    hooks.load_style_font = [](const QString&) { return read_font; };
    set_font_hooks(hooks);
    FONT* loaded = styled->LoadStyleFont();
    EXPECT_EQ(loaded, read_font);
    EXPECT_TRUE(loaded->OnTempList());
    set_font_hooks(saved);
    KOBJ::FreeTempList();
}

