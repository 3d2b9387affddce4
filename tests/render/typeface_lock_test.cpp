// The typeface lock held for a scope, and a typeface taking another's place in the list of
// live typefaces. (What fonts give the glyph cache and the language:
// tests/model/font_styles_test.cpp.)
#include "glyph_cache_fixture.h"

#include "render/typeface.h"

#include <stdexcept>

class FontStylesTest : public GlyphCacheTest {};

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
