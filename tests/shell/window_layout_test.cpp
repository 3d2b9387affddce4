// Window layouts: the default rectangles for a desk, the aspect fit, the built-in layouts,
// the layout commands and "@layout_list", user layouts kept in the settings store, and
// layouts applied to the windows of a desktop.
#include "shell/window_layout.h"

#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "support/desktop_test_support.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "support/language_support.h"

#include <gtest/gtest.h>
#include <ostream>

// GoogleTest looks this function up by name in the namespace of INT_RECT, so it stands outside the
// unnamed namespace below. Without it a failed comparison would print the rectangle as raw bytes.
void PrintTo(const INT_RECT& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace
{
// Windows-like frames: a 4-pixel sizing border, a 1-pixel thin border, 18-pixel captions;
// the style and presets templates sizable, the tools template fixed, as the program's.
DESKTOP_METRICS metrics_for(int width, int height, int screen_width)
{
    // Sets just the desk, the screen width and the aspect; borders, captions and form sizes keep
    // the defaults of DESKTOP_METRICS, which the expected numbers in the tables below depend on.
    DESKTOP_METRICS metrics;
    metrics.desk = INT_RECT(0, 0, width, height);
    metrics.screen_width = screen_width;
    metrics.aspect = 4.0 / 3.0;
    return metrics;
}

// Each row computes the rectangles anew for one desk and looks at a single entry. Quarter 1 by the
// numbers: two columns with three gaps of 8 leave (1280 - 24) / 2 = 628; the client inside the
// borders is 620 wide and so 465 high, and 27 for caption and borders makes 492, from 8 to 500.
// The height comes from the width, not from the desk, so the lower quarters reach 1000 on a desk
// 900 high.
TEST(LayoutRects, TheTableOfDefaultRectangles)
{
    struct CASE {
        const char* name;
        int width, height, screen;
        int entry;
        INT_RECT expected;
    };
    // Worked by hand from the rules: on a 1280 x 900 desk the style width is 207 and its
    // height 649; on a 1024 x 600 desk of a 1024-wide screen the style width is 170, the
    // style height 470, the graphic moves 6 to the left, the presets bar is widened to
    // the tools' left edge and the shader column grows 20 more.
    const CASE cases[] = {
        {"graphic, fitted as a frame", 1280, 900, 1280, entry_graphic, {223, 8, 1057, 655}},
        {"graphic client", 1280, 900, 1280, entry_graphic_client, {227, 31, 1053, 651}},
        {"quarter 1", 1280, 900, 1280, entry_quarter1, {8, 8, 636, 500}},
        {"quarter 2", 1280, 900, 1280, entry_quarter2, {644, 8, 1272, 500}},
        {"quarter 3", 1280, 900, 1280, entry_quarter3, {8, 508, 636, 1000}},
        {"quarter 4", 1280, 900, 1280, entry_quarter4, {644, 508, 1272, 1000}},
        {"tools", 1280, 900, 1280, entry_tools, {1102, 8, 1272, 84}},
        {"presets bar", 1280, 900, 1280, entry_presets_bar, {223, 769, 1057, 892}},
        {"style panel 207 wide", 1280, 900, 1280, entry_style_panel, {8, 8, 215, 657}},
        {"sample panel", 1280, 900, 1280, entry_sample_panel, {8, 665, 215, 892}},
        {"shader column", 1280, 900, 1280, entry_shader_column, {1102, 88, 1273, 893}},
        {"left column", 1280, 900, 1280, entry_left_column, {8, 8, 215, 892}},
        {"face panel", 1280, 900, 1280, entry_face_panel, {8, 8, 656, 882}},
        {"face preview, fitted", 1280, 900, 1280, entry_face_preview, {664, 8, 1272, 485}},
        {"clocks", 1280, 900, 1280, entry_clocks, {0, 0, 206, 191}},
        {"small: graphic moved left and fitted", 1024, 600, 1024, entry_graphic, {180, 8, 756, 461}},
        {"small: style panel 166 + 4", 1024, 600, 1024, entry_style_panel, {8, 8, 178, 478}},
        {"small: presets bar to the tools", 1024, 600, 1024, entry_presets_bar, {180, 469, 842, 592}},
        {"small: tools", 1024, 600, 1024, entry_tools, {846, 8, 1016, 84}},
        {"small: shader column 20 taller", 1024, 600, 1024, entry_shader_column, {846, 88, 1017, 613}},
    };
    // The small graphic traced: its left edge is 178 + 8 - 6 = 180. Its frame is 576 wide, so the
    // client is 568 x 426 and the frame 426 + 27 = 453 high, which ends at 461; the presets bar
    // starts 8 lower, at 469.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LAYOUT_LIST list(0);
        list.ComputeRects(metrics_for(c.width, c.height, c.screen));
        EXPECT_EQ(list.Rect(c.entry), c.expected);
    }
}

// The bar keeps 8 from the right and bottom edges: on a 1904 x 1000 desk its right edge is 1896
// and its left 1896 - 798 = 1098, its bottom 992 and its top 992 - 76 = 916. A desk too small for
// the form caps the size at the desk less 8 on both sides, as in 600 - 16 = 584.
TEST(LayoutRects, TheEffectWindowIsABarAsLargeAsItsFormInTheDesksBottomRightCorner)
{
    struct CASE {
        const char* name;
        int width, height;
        int form_width, form_height;   // 0: no effect window yet
        INT_RECT expected;
    };
    const CASE cases[] = {
        {"the form's size", 1904, 1000, 798, 76, {1098, 916, 1896, 992}},
        {"a smaller desk", 1264, 927, 798, 76, {458, 843, 1256, 919}},
        {"a desk narrower than the form: as wide as the desk", 600, 400, 798, 76, {8, 316, 592, 392}},
        {"a desk lower than the form: as high as the desk", 1264, 60, 798, 76, {458, 8, 1256, 52}},
        {"no form yet: the shader column's width", 1280, 900, 0, 0, {1101, 796, 1272, 892}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DESKTOP_METRICS metrics = metrics_for(c.width, c.height, 1920);
        // Zero here is how the table says that the form's size is not known yet; the rectangle
        // then gets a width of 171 and a height of 96 instead of collapsing to nothing.
        metrics.forms.effect_width = c.form_width;
        metrics.forms.effect_height = c.form_height;
        LAYOUT_LIST list(0);
        list.ComputeRects(metrics);
        EXPECT_EQ(list.Rect(layout_entry_of_kind(kind_effect)), c.expected);
    }
}

TEST(LayoutRects, FitToVideoAspect)
{
    // The fit shrinks: whichever side is too long for the aspect is cut and the top-left corner
    // stays. 100 x 400 at 16:9 keeps its width and gets a height of 100 * 9 / 16 = 56.25, rounded
    // to 56, so the bottom is 10 + 56 = 66; 1000 x 300 at 4:3 keeps its height and gets a width of
    // 400.
    struct CASE {
        const char* name;
        INT_RECT rect;
        double aspect;
        INT_RECT expected;
    };
    const CASE cases[] = {
        {"square to 4:3, top-left kept", {10, 20, 410, 420}, 4.0 / 3.0, {10, 20, 410, 320}},
        {"tall to 16:9", {10, 10, 110, 410}, 16.0 / 9.0, {10, 10, 110, 66}},
        {"wide to 4:3", {0, 0, 1000, 300}, 4.0 / 3.0, {0, 0, 400, 300}},
        {"no aspect counts as 4:3", {0, 0, 400, 400}, 0.0, {0, 0, 400, 300}},
        {"not finite counts as 4:3", {0, 0, 400, 400}, std::numeric_limits<double>::infinity(), {0, 0, 400, 300}},
        {"empty stays empty", {5, 5, 5, 5}, 4.0 / 3.0, {5, 5, 5, 5}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        INT_RECT rect = c.rect;
        fit_rect_to_video_aspect(rect, c.aspect);
        EXPECT_EQ(rect, c.expected);
    }
    // A frame keeps its borders around a fitted client.
    DESKTOP_METRICS metrics = metrics_for(800, 600, 1024);
    // Taking off 4 at the left, right and bottom and 23 at the top leaves 400 x 300. That is 4:3
    // already, so the frame has to come back unchanged.
    INT_RECT frame(0, 0, 408, 327);
    INT_RECT client;
    fit_frame_to_video_aspect(frame, &client, metrics);
    EXPECT_EQ(client, INT_RECT(4, 23, 404, 323));
    EXPECT_EQ(frame, INT_RECT(0, 0, 408, 327));
}

TEST(LayoutBuiltIns, SevenLayoutsWithTheirItems)
{
    // Eight slots for seven layouts: GetLayout gives null for the slot that stays empty, which the
    // loop skips while Count still counts it.
    LAYOUT_LIST list(8);
    list.MakeBuiltIns(metrics_for(1280, 900, 1280));
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        if (const LAYOUT* layout = list.GetLayout(i))
            names << layout->name;
    EXPECT_EQ(names, (QStringList{"Graphic Compose", "Style Edit", "Macro Edit", "Macro Record", "Typeface Edit",
                                  "Motion Compose", "Sequence Playback"}));
    EXPECT_EQ(list.Count(), 8);

    struct ITEM {
        int kind;
        // An index into the table of rectangles, or -1 when the box is worked out from other
        // rectangles and is not compared in the loop.
        int entry;
        int channel;
        uint32_t visibility;
    };
    // Compares the items in order, not as a set, because the order matters when a layout is
    // applied: the window of the last item becomes the active one. A failed ASSERT leaves just the
    // lambda, so the remaining layouts are still checked.
    const auto check = [&list](const char* name, uint32_t activate, std::vector<ITEM> items) {
        SCOPED_TRACE(name);
        const LAYOUT* layout = list.FindLayout(name);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->activate, activate);
        EXPECT_EQ(layout->user_defined, 0u);
        ASSERT_EQ(layout->items.size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const LAYOUT_ITEM& item = *layout->items[i];
            EXPECT_EQ(item.kind, items[i].kind) << i;
            if (items[i].entry >= 0)
                EXPECT_EQ(item.box, list.Rect(items[i].entry)) << i;
            EXPECT_EQ(item.channel, items[i].channel) << i;
            EXPECT_EQ(item.visibility, items[i].visibility) << i;
            EXPECT_EQ(item.number, 0) << i;
            EXPECT_EQ(item.all_documents, 1u) << i;
        }
    };
    const int any = layout_channel_any;
    const int a = layout_channel_a;
    check("Graphic Compose", 1,
          {{kind_tools, entry_tools, any, 1}, {kind_presets, entry_presets_bar, any, 1},
           {kind_sample, entry_sample_panel, any, 1}, {select_preview, entry_graphic, a, 1}});
    check("Style Edit", 1,
          {{kind_tools, entry_tools, any, 1}, {kind_shader, entry_shader_column, any, 1},
           {kind_style, entry_style_panel, any, 1}, {kind_sample, entry_sample_panel, any, 1},
           {kind_presets, entry_presets_bar, any, 1}, {select_preview, entry_graphic, a, 1}});
    check("Macro Edit", 0, {{kind_macro, entry_macro_edit, any, 1}});
    // The shader and style items are there with visibility 0, so the layout names these windows
    // without showing them.
    check("Macro Record", 0,
          {{kind_tools, entry_tools, any, 1}, {kind_macro, entry_macro_record, any, 1},
           {kind_sample, entry_sample_panel, any, 1}, {kind_shader, entry_shader_column, a, 0},
           {kind_style, entry_style_panel, a, 0}, {select_preview, entry_graphic, a, 1}});
    check("Typeface Edit", 1, {{kind_face, entry_face_panel, any, 1}, {select_preview, entry_face_preview, a, 1}});
    check("Motion Compose", 1,
          {{select_preview, -1, a, 1}, {select_program, -1, a, 1}, {kind_tools, entry_tools, any, 1},
           {kind_sample, -1, any, 1}, {kind_motion, entry_motion, any, 1}});
    check("Sequence Playback", 1,
          {{select_program, entry_quarter1, a, 1}, {select_preview, entry_quarter2, a, 1},
           {kind_sequence, entry_sequence_stills, any, 1}});

    // Motion Compose: the sample panel under the tools; preview and program side by side,
    // the same size, above the motion window.
    const LAYOUT* motion = list.FindLayout("Motion Compose");
    const INT_RECT& tools = list.Rect(entry_tools);
    const INT_RECT& sample = list.Rect(entry_sample_panel);
    // Item 3 is the sample panel. With the tools ending at 84 and the panel 892 - 665 = 227 high,
    // it goes from 92 to 319; it is as wide as the wider of the two.
    EXPECT_EQ(motion->items[3]->box,
              INT_RECT(tools.left, tools.bottom + 8, tools.left + std::max(sample.Width(), tools.Width()),
                       tools.bottom + 8 + sample.Height()));
    const INT_RECT& p = motion->items[0]->box;
    const INT_RECT& q = motion->items[1]->box;
    EXPECT_EQ(q, INT_RECT(p.right + 8, p.top, p.right + 8 + p.Width(), p.bottom));
    EXPECT_LE(p.bottom, list.Rect(entry_motion).top - 8);
}

// ---------------------------------------------------------------------------------------
// The commands and "@layout_list"

class LayoutCommands : public DesktopTest {};

TEST_F(LayoutCommands, MakeItemsLayoutsAndListsAndRefuseBadOnes)
{
    const QString item_text = ktest::text_or_error(
        "$i = layout_item tools (box 10 40 20 300) channel=any number=2\n"
        "obj2str $i",
        ktest::AFTER_ERROR::unwind_then_pop);
    EXPECT_TRUE(item_text.startsWith("layout_item tools (box 10 40 20 300) ")) << item_text.toStdString();

    KVAL* result = execute_command_text("layout_item tools (box 10 40 20 300) channel=any number=2");
    // The cast gives null both for a value that is no object and for another kind of object, so
    // one check covers both.
    auto* item = dynamic_cast<LAYOUT_ITEM*>(k_object_or_null(*result));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->kind, kind_tools);
    // The command's box is top, bottom, left, right and INT_RECT is left, top, right, bottom, so
    // (10 40 20 300) becomes (20, 10, 300, 40).
    EXPECT_EQ(item->box, INT_RECT(20, 10, 300, 40));
    EXPECT_EQ(item->channel, layout_channel_any);
    EXPECT_EQ(item->number, 2);
    EXPECT_EQ(item->visibility, 1u);
    // The command leaves this at 0 when it is not asked for; the items of built-in and saved
    // layouts have it at 1.
    EXPECT_EQ(item->all_documents, 0u);

    struct CASE {
        const char* name;
        const char* text;
        const char* error;   // contained in the language's message
    };
    const CASE cases[] = {
        {"a layout without items", "layout \"Empty\"", "no layout items"},
        {"a list without layouts", "layout_list", "no layouts"},
        {"a layout of a box", "layout \"Odd\" list=(box 1 2 3 4)", "required"},
        {"an unknown window kind", "layout_item nowhere", "Invalid parameter value"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = ktest::raised([&] { execute_command_text(c.text); });
        // Goes back to the bottom frame after the raised error, so that each case starts from the
        // same place.
        kframe_pop_to(bottom_kframe());
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
    }
}

TEST_F(LayoutCommands, NineFullLayoutsComeBackFromTheSettingsStore)
{
    // Nine layouts of thirty windows each: every item comes back as it was saved.
    KPTR<LAYOUT_LIST> list(new LAYOUT_LIST(0));
    for (int l = 0; l < max_user_layouts; ++l) {
        auto* layout = new LAYOUT;
        layout->name = QString("Layout %1 \"quoted\"").arg(l + 1);
        layout->user_defined = 1;
        layout->activate = uint32_t(l % 2);
        // The fields change in different rhythms: the box with each i, the kind and the last
        // argument in steps of 2, the channel in steps of 3, the argument before the last in steps
        // of 4. An item lost, swapped or filled with a default value then differs from its
        // counterpart.
        for (int i = 0; i < 30; ++i)
            layout->items.emplace_back(new LAYOUT_ITEM(i % 2 ? kind_style : select_preview,
                                                       INT_RECT(i, 2 * i, 300 + i, 200 + 3 * i),
                                                       i % 3 == 0 ? layout_channel_current : layout_channel_a, 1,
                                                       i % 4, uint32_t(i % 2)));
        list->layouts.emplace_back(layout);
    }
    // The list is also held by this test's own KPTR, so it outlives release_layout_lists and can
    // be compared with what comes back from the store.
    set_user_layout_list(list.get());
    ASSERT_EQ(save_user_layouts(), 1);
    release_layout_lists();
    const LAYOUT_LIST* reloaded = get_user_layout_list();
    ASSERT_EQ(reloaded->LayoutCount(), max_user_layouts) << presenter.asked.join('|').toStdString();
    for (int l = 0; l < max_user_layouts; ++l) {
        SCOPED_TRACE(l);
        const LAYOUT* before = list->GetLayout(l);
        const LAYOUT* after = reloaded->GetLayout(l);
        EXPECT_EQ(after->name, before->name);
        EXPECT_EQ(after->activate, before->activate);
        ASSERT_EQ(after->items.size(), before->items.size());
        for (size_t i = 0; i < before->items.size(); ++i)
            EXPECT_TRUE(after->items[i]->IsEquivalent(before->items[i].get())) << i;
    }
}

TEST_F(LayoutCommands, AssigningTheUserListRebuildsTheCombinedOne)
{
    execute_command_text("@layout_list = layout_list (layout \"Mine\" list=(layout_item tools (box 0 76 0 170) "
                         "channel=any) (layout_item style (box 0 400 0 200) channel=any))");
    const LAYOUT_LIST* user = get_user_layout_list();
    ASSERT_EQ(user->LayoutCount(), 1);
    EXPECT_EQ(user->GetLayout(0)->name, "Mine");
    EXPECT_EQ(user->GetLayout(0)->items.size(), 2u);
    // Built-ins first, then the user's.
    const LAYOUT_LIST* combined = get_layout_list();
    // The eight built-in slots, the empty one included, stand in front, so the first user layout
    // gets index 8.
    EXPECT_EQ(combined->IndexOf("Mine"), 8);
    EXPECT_EQ(combined->IndexOf("Graphic Compose"), 0);
    // Anything but a layout list is refused.
    const QString error = ktest::raised([] { execute_command_text("@layout_list = box 1 2 3 4"); });
    kframe_pop_to(bottom_kframe());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 1);
}

// ---------------------------------------------------------------------------------------
// Layouts on the desktop

class LayoutDesktop : public DesktopTest {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp, so the base class already finds
    // it there.
    LayoutDesktop() { stand_in_documents = make_stand_in_document; }
};

TEST_F(LayoutDesktop, GraphicComposeOpensPlacesShowsAndHides)
{
    // Only a macro window is open; Graphic Compose names tools, presets, sample and the
    // preview.
    DIVUD_DOC* macro = Open(kind_macro);
    ASSERT_NE(FrameOf(macro), nullptr);
    call_window(EXEC_RUN, window_load_layout, "Graphic Compose");

    const LAYOUT_LIST* list = get_layout_list();
    EXPECT_TRUE(list->IsCurrent("Graphic Compose"));
    struct CASE {
        int kind;
        int entry;
    };
    const CASE cases[] = {{kind_tools, entry_tools}, {kind_presets, entry_presets_bar}, {kind_sample, entry_sample_panel}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.kind);
        DIVUD_DOC* document = manager->GetDocument(c.kind, create_never);
        ASSERT_NE(document, nullptr);
        const CHILD_FRAME* window = FrameOf(document);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        const INT_RECT& box = list->Rect(c.entry);
        // A window of fixed size takes just the corner of its box and keeps its own width and
        // height. QRect is built from a width and a height, while INT_RECT holds the edges.
        if (window->IsFixedSize())
            EXPECT_EQ(window->geometry().topLeft(), QPoint(box.left, box.top));
        else
            EXPECT_EQ(window->geometry(), QRect(box.left, box.top, box.Width(), box.Height()));
    }
    const CHILD_FRAME* preview = FrameOf(FindOutput(select_preview));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    const INT_RECT& graphic = list->Rect(entry_graphic);
    EXPECT_EQ(preview->geometry(), QRect(graphic.left, graphic.top, graphic.Width(), graphic.Height()));
    // Not named by the layout: hidden. Activated: the last item's window.
    EXPECT_FALSE(FrameOf(macro)->isVisible());
    EXPECT_EQ(active_child_frame(), preview);
    // Applying again makes nothing new.
    const int documents = manager->CountDocuments(kind_tools);
    // The second load has to find the windows of the first one; the number of tools documents
    // would rise if it opened another.
    call_window(EXEC_RUN, window_load_layout, "Graphic Compose");
    EXPECT_EQ(manager->CountDocuments(kind_tools), documents);
}

// The desk changes size after the layout applied (a window manager maximising the main
// window, the operator sizing it), with a window the operator moved, one he sized and one
// shown since: each window that stands where the program put it takes its place for the
// desk as it now is (the layout's, or its kind's), there and back again; those the operator
// moved or sized stay where he put them.
TEST_F(LayoutDesktop, WindowsWhereTheProgramPutThemFollowTheDeskAndOnesTheOperatorMovedStay)
{
    call_window(EXEC_RUN, window_load_layout, "Graphic Compose");
    CHILD_FRAME* tools = FrameOf(manager->GetDocument(kind_tools, create_never));
    // Opened after the layout and named by none of its items, so these two stand where the
    // rectangle of their kind puts them.
    CHILD_FRAME* macro = FrameOf(Open(kind_macro));
    CHILD_FRAME* style = FrameOf(Open(kind_style));
    ASSERT_TRUE(tools && macro && style);
    ASSERT_TRUE(macro->isVisible() && style->isVisible());
    // tools is just moved and macro just resized, so each of the two ways in which the operator
    // takes a window over is tried alone. The places are read back after the change and have to
    // hold through both desk sizes.
    tools->move(tools->pos() + QPoint(-40, 30));
    macro->resize(macro->size() + QSize(20, 10));
    const QRect tools_place = tools->geometry(), macro_place = macro->geometry();

    struct FOLLOWER {
        const char* name;
        CHILD_FRAME* frame;
        int entry;
    };
    const FOLLOWER followers[] = {
        {"presets", FrameOf(manager->GetDocument(kind_presets, create_never)), entry_presets_bar},
        {"sample", FrameOf(manager->GetDocument(kind_sample, create_never)), entry_sample_panel},
        {"preview", FrameOf(FindOutput(select_preview)), entry_graphic},
        {"style, shown after the layout", style, layout_entry_of_kind(kind_style)},
    };
    DESKTOP_METRICS larger = Metrics();
    larger.desk = INT_RECT(0, 0, 1500, 960);
    // The second pass goes back to the first desk, which shows that a window that has followed
    // once still counts as placed by the program.
    for (const DESKTOP_METRICS& desk : {larger, Metrics()}) {
        SCOPED_TRACE(desk.desk.Width());
        // The lambda keeps its own copy of desk, since the source stays installed beyond this pass
        // of the loop.
        set_desktop_metrics_source([desk] { return desk; });
        layout_desk_resized();
        // Fetched again after each resize, and its desk is checked first: rectangles left from the
        // old desk would make the comparisons below meaningless.
        const LAYOUT_LIST* list = get_layout_list();
        ASSERT_EQ(list->desk, desk.desk);
        for (const FOLLOWER& follower : followers) {
            ASSERT_NE(follower.frame, nullptr) << follower.name;
            const INT_RECT& box = list->Rect(follower.entry);
            EXPECT_EQ(follower.frame->geometry(), QRect(box.left, box.top, box.Width(), box.Height())) << follower.name;
            EXPECT_TRUE(follower.frame->isVisible()) << follower.name;
        }
        EXPECT_EQ(tools->geometry(), tools_place);
        EXPECT_EQ(macro->geometry(), macro_place);
        EXPECT_TRUE(tools->isVisible() && macro->isVisible());
    }
    // Puts the fixture's source back, so no later test gets the desk of this one.
    set_desktop_metrics_source(&DesktopTest::Metrics);
}

TEST_F(LayoutDesktop, NewPreviewsCascadeInsideTheGraphicRectangle)
{
    SETTINGS* settings = GetSettings();
    // Cascading is a setting; with it on, windows that share one layout item each get a step of
    // their own.
    settings->auto_cascade = 1;
    call_window(EXEC_RUN, window_load_layout, "Graphic Compose");
    // Two more title windows: all three previews share the item and cascade inside it.
    DIVUD_DOC* second = manager->GetTemplate(kind_graphic)->NewDocument(true, channel_a, 0);
    DIVUD_DOC* third = manager->GetTemplate(kind_graphic)->NewDocument(true, channel_a, 0);
    ASSERT_TRUE(second && third);
    get_layout_list()->PlaceWindowOfDocument(third, true);
    const INT_RECT& graphic = get_layout_list()->Rect(entry_graphic);
    const QRect box(graphic.left, graphic.top, graphic.Width(), graphic.Height());
    std::vector<QRect> rects;
    for (DIVUD_DOC* document : {FindOutput(select_preview), second, third}) {
        const QRect rect = FrameOf(document)->geometry();
        EXPECT_TRUE(box.contains(rect)) << document->GetNumber();
        rects.push_back(rect);
    }
    // Which preview gets which step is not fixed by the test, so the rectangles are sorted by
    // their top edge before neighbours are compared.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    const DESKTOP_METRICS metrics = Metrics();
    for (size_t i = 1; i < rects.size(); ++i) {
        // Each step goes right and down by a caption and a frame border, so the title of the
        // window beneath stays in view.
        EXPECT_EQ(rects[i].topLeft() - rects[i - 1].topLeft(),
                  QPoint(metrics.caption_width + metrics.frame_x, metrics.caption_height + metrics.frame_y));
        EXPECT_EQ(rects[i].size(), rects[0].size());
    }
}

TEST_F(LayoutDesktop, AUserLayoutSavedAndReloadedGivesTheSameItems)
{
    DIVUD_DOC* style = Open(kind_style);
    DIVUD_DOC* tools = Open(kind_tools);
    Preview();
    FrameOf(style)->setGeometry(30, 40, 300, 200);
    // A maximised window is kept at its normal place.
    FrameOf(tools)->setGeometry(600, 20, 170, 76);
    // The box saved for this window has to come from the place set before: 600 + 170 = 770 at the
    // right and 20 + 76 = 96 at the bottom, not the larger area it covers while maximised.
    FrameOf(tools)->showMaximized();
    call_window(EXEC_RUN, window_save_layout, "Evening");

    const LAYOUT* saved = get_layout_list()->FindLayout("Evening");
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(get_layout_list()->IsCurrent("Evening"));
    EXPECT_EQ(saved->user_defined, 1u);
    // Without this flag the loop would also pass for a layout that has no item for the tools.
    bool tools_seen = false;
    for (const KPTR<LAYOUT_ITEM>& item : saved->items) {
        EXPECT_EQ(item->all_documents, 1u);
        if (item->kind == kind_tools) {
            tools_seen = true;
            EXPECT_EQ(item->box, INT_RECT(600, 20, 770, 96));
        }
    }
    EXPECT_TRUE(tools_seen);
    // The copied KPTRs keep the items alive after release_layout_lists drops the list; saved must
    // not be used after that call.
    std::vector<KPTR<LAYOUT_ITEM>> before = saved->items;

    // What the settings store gives back after a restart.
    release_layout_lists();
    const LAYOUT_LIST* reloaded = get_user_layout_list();
    ASSERT_EQ(reloaded->LayoutCount(), 1) << presenter.asked.join('|').toStdString();
    const LAYOUT* layout = reloaded->GetLayout(0);
    EXPECT_EQ(layout->name, "Evening");
    EXPECT_EQ(layout->user_defined, 1u);
    ASSERT_EQ(layout->items.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(layout->items[i]->IsEquivalent(before[i].get())) << i;

    // Applied again, every window goes back where it was saved.
    FrameOf(style)->setGeometry(500, 500, 100, 100);
    call_window(EXEC_RUN, window_load_layout, "Evening");
    EXPECT_EQ(FrameOf(style)->geometry(), QRect(30, 40, 300, 200));
}

TEST_F(LayoutDesktop, SavingAndDeletingAskAndRefuseAsTheyShould)
{
    Open(kind_tools);
    // A built-in name is refused with a message; nothing is saved.
    call_window(EXEC_RUN, window_save_layout, "Style Edit");
    EXPECT_TRUE(presenter.asked.contains("box: Sorry, you cannot delete the 'Style Edit' layout."))
        << presenter.asked.join('|').toStdString();
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 0);

    // Saving a name again asks; No keeps the old layout.
    call_window(EXEC_RUN, window_save_layout, "Mine");
    presenter.box_answers = {MB_ANSWER_NO};
    // A second window is opened before the second save, so an overwrite would give two items. One
    // item shows that the answer No kept the old layout.
    Open(kind_style);
    call_window(EXEC_RUN, window_save_layout, "Mine");
    EXPECT_TRUE(presenter.asked.contains("box: Layout 'Mine' already exists. Overwrite?"));
    EXPECT_EQ(get_user_layout_list()->FindLayout("Mine")->items.size(), 1u);

    // Nine is the most; the tenth is the command's error.
    for (int i = 2; i <= 9; ++i)
        call_window(EXEC_RUN, window_save_layout, QString("Layout %1").arg(i));
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 9);
    const QString error = ktest::raised([] { call_window(EXEC_RUN, window_save_layout, "Tenth"); });
    kframe_pop_to(bottom_kframe());
    EXPECT_TRUE(error.contains("You are allowed a maximum of 9 user-defined layouts")) << error.toStdString();

    // Deleting asks first; an unknown name is a message.
    presenter.box_answers = {MB_ANSWER_YES};
    call_window(EXEC_RUN, window_delete_layout, "Layout 5");
    EXPECT_TRUE(presenter.asked.contains("box: Delete Layout Layout 5 ?"));
    // The deletion goes to the store by itself: the test saves nothing more before it drops the
    // lists and counts eight again.
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 8);
    EXPECT_FALSE(get_layout_list()->Contains("Layout 5"));
    // Deleting does not reach the built-in layouts, so such a name counts as not found although
    // the combined list has it.
    call_window(EXEC_RUN, window_delete_layout, "Graphic Compose");
    EXPECT_TRUE(presenter.asked.contains("box: Layout Graphic Compose was not found."));
    // What is stored has eight.
    release_layout_lists();
    EXPECT_EQ(get_user_layout_list()->LayoutCount(), 8);
}

TEST_F(LayoutDesktop, LeavingSequencePlaybackHidesThePreviewsAndUnknownNamesAreErrors)
{
    call_window(EXEC_RUN, window_load_layout, "Sequence Playback");
    EXPECT_TRUE(FrameOf(FindOutput(select_preview))->isVisible());
    // Macro Edit names just the macro window, so the preview shown by the layout before has to go.
    call_window(EXEC_RUN, window_load_layout, "Macro Edit");
    EXPECT_FALSE(FrameOf(FindOutput(select_preview))->isVisible());

    // An unknown name raises an error that ends the command, so it is caught here and the frames
    // are popped before the next try.
    const QString error = ktest::raised([] { call_window(EXEC_RUN, window_load_layout, "Nowhere"); });
    kframe_pop_to(bottom_kframe());
    EXPECT_TRUE(error.contains("The following layout does not exist: Nowhere")) << error.toStdString();
    const QString missing = ktest::raised([] { call_window(EXEC_RUN, window_select, "No such title"); });
    kframe_pop_to(bottom_kframe());
    EXPECT_TRUE(missing.contains("The following window does not exist: No such title")) << missing.toStdString();
}
} // namespace
