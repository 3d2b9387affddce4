// The glyph memory manager: sharing, the hand-over of a read glyph, the budget and what may
// be evicted, unfinished builds, flushing and its commands and variables, forgetting a
// typeface, the sanity check, and a day of re-renders on a simulated clock.
#include "render_test_support.h"

#include "klang/debug_options.h"
#include "core/fstring.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/ltr_glyph_desc.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "platform/archive.h"
#include "support/language_support.h"

#include <cmath>

namespace
{
const VIDEO_RASTER raster_720(720, 486, aspect_4x3);
constexpr int64_t MiB = 1048576;

// A descriptor whose glyph is built to the end.
void build(GLYPH_DESC* descriptor)
{
    if (!descriptor->HasWorkData() && !descriptor->HasGlyph())
        descriptor->CreateGlyph();
    while (!descriptor->HasGlyph() && descriptor->GetState() == 0)
        descriptor->RenderStep(true);
}
} // namespace

class GlyphManagerTest : public RenderTest {
protected:
    // A grainy shape's glyph is a fine pattern that run coding cannot pack.
    SHAPE* Shape(double width, double height = 100, bool grain = false)
    {
        KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
        return AddShape(true, DRECT(0, height, width, 0), look.get(), grain ? "grain" : "");
    }
    // A descriptor of the shape, shared through the cache (the caller holds the answer).
    // Drawn at scale pixels to the shape's height.
    KPTR<GLYPH_DESC> Shared(SHAPE* shape, double scale = 100.0)
    {
        KPTR<TEST_GLYPH_DESC> made(
            new TEST_GLYPH_DESC(shape, DMATRIX(DMATRIX::scale, scale, scale, 1.0), raster_720, 4));
        GLYPH_MANAGER_LOCK lock(manager.get());
        return KPTR<GLYPH_DESC>(manager->Share(made.get()));
    }
};

TEST_F(GlyphManagerTest, TheBudgetTable)
{
    const struct {
        const char* name;
        int32_t cache_size;
        int64_t heap_max;
        int64_t budget;
    } cases[] = {
        {"no cache size, no heap limit", 0, 0, 5242880},
        {"a heap limit of 300 MiB", 0, 300 * MiB, 209715200},
        {"a heap limit of 100 MiB", 0, 100 * MiB, 50 * MiB},
        {"a heap limit of 52 MiB", 0, 52 * MiB, 5242880},
        {"cache_size 64", 64, 0, 67108864},
        {"cache_size wins over the heap", 64, 300 * MiB, 67108864},
        {"cache_size 4000", 4000, 0, 4000 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(glyph_cache_budget(c.cache_size, c.heap_max), c.budget);
    }
    options->cache_size = 64;
    EXPECT_EQ(manager->GetBudget(), 67108864);
    EXPECT_EQ(ktest::text_or_error("@glyph_cache_max", ktest::AFTER_ERROR::pop), "67108864");
}

TEST_F(GlyphManagerTest, EqualRequestsShareOneDescriptorAndAFinalOneIsNotBuiltAgain)
{
    SHAPE* shape = Shape(100);
    const int64_t before = test_glyph_builds();
    KPTR<GLYPH_DESC> first = Shared(shape);
    KPTR<GLYPH_DESC> second = Shared(Shape(100));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(test_glyph_builds() - before, 1);
    EXPECT_TRUE(manager->IsInLru(first.get()));
    EXPECT_EQ(manager->EntryCount(), 1);

    // A failed build is final: asked again, it is answered without a new build.
    first->SetState(1);
    KPTR<GLYPH_DESC> third = Shared(Shape(100));
    EXPECT_EQ(third.get(), first.get());
    EXPECT_EQ(test_glyph_builds() - before, 1);
}

TEST_F(GlyphManagerTest, ADescriptorReadWithItsGlyphHandsItToTheRegisteredOne)
{
    SHAPE* shape = Shape(100);
    KPTR<TEST_GLYPH_DESC> registered(new TEST_GLYPH_DESC(shape, DMATRIX(), raster_720, 2));
    KPTR<TEST_GLYPH_DESC> read(new TEST_GLYPH_DESC(shape, DMATRIX(), raster_720, 2));
    build(read.get());
    const uint32_t size = read->Glyph()->size;
    GLYPH_MANAGER_LOCK lock(manager.get());
    EXPECT_EQ(manager->FindOrRegister(registered.get()), registered.get());
    EXPECT_EQ(manager->Used(), 0);
    EXPECT_EQ(manager->FindOrRegister(read.get()), registered.get());
    EXPECT_TRUE(registered->HasGlyph());
    EXPECT_EQ(read->Glyph(), nullptr);
    EXPECT_EQ(manager->Used(), size);
}

TEST_F(GlyphManagerTest, OnlyDescriptorsNobodyElseHoldsAreEvicted)
{
    options->cache_size = 1;
    std::vector<KPTR<GLYPH_DESC>> held;
    for (int i = 0; i < 16; ++i) {
        KPTR<GLYPH_DESC> descriptor = Shared(Shape(300 + i, 300, true), 300.0);
        build(descriptor.get());
        held.push_back(descriptor);
    }
    const int64_t used = manager->Used();
    ASSERT_GT(used, MiB) << "the glyphs must exceed the budget";
    GLYPH_MANAGER_LOCK lock(manager.get());
    // Held by their nodes' stand-ins here: nothing can go, the budget is exceeded quietly.
    EXPECT_FALSE(manager->MakeRoom(0));
    EXPECT_EQ(manager->LruCount(), 16);
    // Let go of every second one: those go, most recently used last.
    for (size_t i = 0; i < held.size(); i += 2)
        held[i].Reset();
    EXPECT_TRUE(manager->MakeRoom(0));
    EXPECT_LE(manager->Used(), used);
    for (size_t i = 1; i < held.size(); i += 2)
        EXPECT_TRUE(held[i]->IsRegistered()) << i;
    EXPECT_TRUE(manager->Used() <= MiB || manager->LruCount() == 8);
}

TEST_F(GlyphManagerTest, UnfinishedBuildsNobodyHoldsAreDropped)
{
    KPTR<GLYPH_DESC> unfinished = Shared(Shape(100));
    KPTR<GLYPH_DESC> finished = Shared(Shape(120));
    build(finished.get());
    unfinished->RenderStep(false);   // one detail of its build
    ASSERT_TRUE(unfinished->Glyph() && !unfinished->Glyph()->complete);
    GLYPH_MANAGER_LOCK lock(manager.get());
    manager->DropUnfinished();
    EXPECT_TRUE(unfinished->IsRegistered());   // held here
    const int lru = manager->LruCount();
    unfinished.Reset();
    manager->DropUnfinished();
    EXPECT_EQ(manager->LruCount(), lru - 1);
    EXPECT_TRUE(finished->IsRegistered());
}

TEST_F(GlyphManagerTest, CacheclearFlushesEverythingWithOrWithoutForceAll)
{
    // What the cache holds after a clear of an empty cache: the letter buttons' sample
    // objects, made again after the flush when the presets are installed, else nothing.
    ktest::text_or_error("cacheclear", ktest::AFTER_ERROR::pop);
    const QString rebuilt_used = ktest::text_or_error("@glyph_cache_used", ktest::AFTER_ERROR::pop);
    const int rebuilt_lru = manager->LruCount();
    const int rebuilt_entries = manager->EntryCount();
    for (const char* command : {"cacheclear", "cacheclear -force_all"}) {
        SCOPED_TRACE(command);
        KPTR<GLYPH_DESC> descriptor = Shared(Shape(100));
        build(descriptor.get());
        EXPECT_NE(ktest::text_or_error("@glyph_cache_used", ktest::AFTER_ERROR::pop), rebuilt_used);
        shown.clear();
        ktest::text_or_error(command, ktest::AFTER_ERROR::pop);
        EXPECT_EQ(ktest::text_or_error("@glyph_cache_used", ktest::AFTER_ERROR::pop), rebuilt_used);
        EXPECT_FALSE(descriptor->IsRegistered());
        EXPECT_TRUE(descriptor->HasGlyph());   // the holder keeps its glyph
        EXPECT_EQ(manager->LruCount(), rebuilt_lru);
        EXPECT_EQ(manager->EntryCount(), rebuilt_entries);
        EXPECT_EQ(shown, QStringList({"Clearing glyph cache ...", "Glyph cache cleared"}));
    }
    shown.clear();
    ktest::text_or_error("glyphmgrdump", ktest::AFTER_ERROR::pop);
    EXPECT_EQ(shown, QStringList(QStringLiteral("cache: %1  heap: 0").arg(manager->GetBudget())));
}

TEST_F(GlyphManagerTest, FaultsInTheBookkeepingFlushTheCache)
{
    KPTR<GLYPH_DESC> descriptor = Shared(Shape(100));
    build(descriptor.get());
    GLYPH_MANAGER_LOCK lock(manager.get());
    manager->SanityCheck();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(manager->LruCount(), 1);

    manager->AdjustUsed(100);
    manager->SanityCheck();
    EXPECT_TRUE(shown.join("|").contains("TOTAL GLYPH MEM USED = ")) << shown.join("|").toStdString();
    EXPECT_EQ(manager->LruCount(), 0);
    EXPECT_EQ(manager->Used(), 0);

    KPTR<GLYPH_DESC> again = Shared(Shape(100));
    build(again.get());
    manager->AdjustUsed(-manager->Used() - 1);   // below zero
    EXPECT_EQ(manager->Used(), 0);
    EXPECT_EQ(manager->LruCount(), 0);
}

TEST_F(GlyphManagerTest, ForgettingATypefaceDropsTheEntriesOfItsFonts)
{
    FONT_VALUES values;
    values.typeface = default_font_name();
    KPTR<FONT> font(cmd_font(values));
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
    font->SetLook(look.get());   // fonts match only with the look that keys their glyphs
    KPTR<TEST_GLYPH_DESC> made(new TEST_GLYPH_DESC(font->GetGlyphMemory(), DMATRIX(), raster_720, 4));
    EXPECT_EQ(made->SourceOwner(), font.get());   // a font is used as it is, not copied
    KPTR<GLYPH_DESC> shape_glyph = Shared(Shape(100));
    GLYPH_MANAGER_LOCK lock(manager.get());
    KPTR<GLYPH_DESC> shared(manager->Share(made.get()));
    ASSERT_EQ(manager->EntryCount(), 2);
    manager->ForgetTypeface(QStringLiteral("no such typeface"));
    EXPECT_EQ(manager->EntryCount(), 2);
    manager->ForgetTypeface(font->typeface_name);
    EXPECT_EQ(manager->EntryCount(), 1);
    EXPECT_FALSE(shared->IsRegistered());
    EXPECT_TRUE(shape_glyph->IsRegistered());
}

// A style file's glyph set is the letters that lead its list of descriptors: they are kept
// for the font's entry; what follows them (another kind of descriptor, and any letter
// after that) is not the set's and goes.
TEST_F(GlyphManagerTest, AStyleFilesGlyphSetKeepsTheLettersThatLeadIt)
{
    FONT_VALUES values;
    values.typeface = default_font_name();
    values.style_name = QStringLiteral("/styles/kept.sty");
    KPTR<FONT> font(cmd_font(values));
    KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
    font->SetLook(look.get());
    const std::pair<char16_t, bool> listed[] = {{u'A', true}, {u'B', true}, {0, false}, {u'C', true}};
    KOBJ_LIST written;
    for (const auto& [code, letter] : listed) {
        if (letter)
            written.AddTail(new LTR_GLYPH_DESC(font.get(), code, code, DMATRIX(), raster_720, 4));
        else
            written.AddTail(new TEST_GLYPH_DESC(Shape(100), DMATRIX(), raster_720, 4));
    }
    MEMFILE bytes;
    {
        ARCHIVE writer(&bytes, ARCHIVE::store, document.get());
        written.Serialize(writer);
    }

    MEMORY_FILE file;
    file.Attach(bytes.Data(), bytes.Length());
    ARCHIVE reader(&file, ARCHIVE::load, document.get());
    GLYPH_MANAGER_LOCK lock(manager.get());
    manager->ReadStyleGlyphs(reader, font->GetGlyphMemory(), true);
    GLYPH_MEMORY_OBJECT* entry = manager->GetStyleEntry(font->GetGlyphMemory(), false);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->Descriptors(), nullptr);
    QString kept;
    for (KOBJ* object : *entry->Descriptors()) {
        auto* letter = dynamic_cast<LTR_GLYPH_DESC*>(object);
        ASSERT_NE(letter, nullptr) << qPrintable(object->GetClassName());
        kept += QChar(letter->char_code);
        EXPECT_TRUE(letter->IsRegistered());
        EXPECT_EQ(letter->Source(), entry);
    }
    EXPECT_EQ(kept, QStringLiteral("AB"));
    EXPECT_EQ(entry->stored_glyphs, 1);
    font->SetLook(nullptr);
}

TEST_F(GlyphManagerTest, ADayOfReRendersOnASimulatedClockStaysInsideTheBudget)
{
    // A lower-third clock: every fifteen seconds of a day the face takes another width,
    // so each re-render needs a glyph the cache has not seen, and old ones must go.
    options->cache_size = 1;
    options->idle_slice = 0;
    const int64_t budget = manager->GetBudget();
    set_title_view_maker([](KGEN_DOC& doc) { return std::make_shared<OFFSCREEN_TITLE_VIEW>(doc); });
    struct MAKER_RESET {
        ~MAKER_RESET() { set_title_view_maker(nullptr); }
    } maker_reset;
    KPTR<LOOK> look(Look("look (face (rgb 100 100 100)) (shadow (rgb 0 0 0 50))"));
    SHAPE* clock = AddShape(true, DRECT(-100, -150, -70, -170), look.get(), "clock");
    constexpr int64_t day_ms = 24 * 3600 * 1000;
    constexpr int64_t step_ms = 15 * 1000;
    int64_t largest_used = 0;
    const int64_t builds_before = test_glyph_builds();
    for (simulated_ms = 0; simulated_ms < day_ms; simulated_ms += step_ms) {
        const double frame = double(simulated_ms / step_ms);
        clock->SetBoxRect(DRECT(-100, -150, -70 + frame * 0.005, -170));
        clock->MarkChanged();
        document->FlushDirtyRegion();
        EXPECT_LE(manager->Used(), budget) << "at " << simulated_ms / 1000 << " s";
        if (manager->Used() > budget)
            break;
        document->RenderToCompletion();
        // And after the pass: the bytes of the glyph it built are within the budget too.
        EXPECT_LE(manager->Used(), budget) << "after the pass at " << simulated_ms / 1000 << " s";
        if (manager->Used() > budget)
            break;
        largest_used = std::max(largest_used, manager->Used());
        EXPECT_LE(manager->EntryCount(), manager->LruCount() + 1);
    }
    EXPECT_GT(largest_used, budget / 2) << "the day must fill the cache";
    // Every frame built a glyph; most of them have gone again.
    EXPECT_EQ(test_glyph_builds() - builds_before, day_ms / step_ms);
    EXPECT_LT(manager->LruCount(), day_ms / step_ms / 2);
    auto* view = dynamic_cast<OFFSCREEN_TITLE_VIEW*>(document->GetRenderView());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->Picture()->GetPixel(270, 405), 0u);
}
