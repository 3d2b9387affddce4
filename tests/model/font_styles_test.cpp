// What fonts and typefaces give the glyph cache and the language: the style and preset
// fonts behind "@font" and "@fontlist", a font's style glyph set through the cache, the
// typeface lock held for a scope, and a typeface taking another's place in the live list.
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

TEST_F(FontStylesTest, TheTypefaceLockIsHeldForItsScopeAndAFreshTypefaceTakesItsPlace)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(typeface, nullptr);
    KPTR<TYPEFACE> held(typeface);
    const int before = typeface->LockCount();
    try {
        TYPEFACE_LOCK lock(typeface);
        EXPECT_EQ(typeface->LockCount(), before + 1);
        EXPECT_NE(typeface->Face(), nullptr);
        throw std::runtime_error("leaves the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(typeface->LockCount(), before);
    { TYPEFACE_LOCK nothing(nullptr); }

    const int live = live_typefaces().GetCount();
    KPTR<TYPEFACE> fresh(new TYPEFACE(QStringLiteral("DejaVu Sans"), false, false, false));
    ASSERT_EQ(live_typefaces().GetCount(), live + 1);
    EXPECT_TRUE(replace_live_typeface(typeface, fresh.get()));
    EXPECT_EQ(live_typefaces().GetCount(), live);
    EXPECT_EQ(find_live_typeface(QStringLiteral("DejaVu Sans"), false, false), fresh.get());
    EXPECT_FALSE(replace_live_typeface(typeface, fresh.get()));
    EXPECT_EQ(fresh->RefCount(), 2);   // the list's and ours
}
