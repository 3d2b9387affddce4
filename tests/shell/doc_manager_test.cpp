// The document manager: selectors and the last active kinds, templates by kind, file
// names to kinds, documents made on demand, the kind choice tables and the iterator.

#include "shell/doc_manager.h"

#include "core/choice.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
// Gives each test a fresh manager with the standard templates, also set as the global one, because
// functions such as new_document_of_kind take no manager argument.
class DocManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hook sets are global. They are emptied before the manager is made and again in
        // TearDown, so a test's lambdas do not carry over into the next test.
        set_doc_template_hooks({});
        set_doc_manager_hooks({});
        m_manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(m_manager.get());
        register_standard_templates(*m_manager);
    }
    void TearDown() override
    {
        // The manager is destroyed first, and the global pointer to it is cleared straight after,
        // before another test can reach it.
        m_manager.reset();
        set_doc_manager(nullptr);
        set_doc_template_hooks({});
        set_doc_manager_hooks({});
    }
    // Goes straight to the template, past the manager's rules for documents on demand, and does
    // not activate the new document. A kind without a template gives null.
    DIVUD_DOC* Open(int kind, int channel = 0)
    {
        DOC_TEMPLATE* t = m_manager->GetTemplate(kind);
        return t ? t->NewDocument(true, channel, 0) : nullptr;
    }
    std::unique_ptr<DOC_MANAGER> m_manager;
};

TEST_F(DocManagerTest, SelectorsFollowTheLastActiveKindOfEachCategory)
{
    // Before any window was activated nothing is meant.
    for (int selector : {0, -2, -3, -4}) {
        // -1 stands for no kind, and the lookups below turn it into null instead of falling back
        // to some default kind.
        EXPECT_EQ(m_manager->ResolveSelector(selector), -1);
        EXPECT_EQ(m_manager->GetDocument(selector, create_never), nullptr);
        EXPECT_EQ(m_manager->GetTemplate(selector), nullptr);
    }

    struct CASE {
        int activated;
        int expected[4];   // kinds meant by 0, -2, -3, -4
    };
    // The rows build on each other, since a category keeps its kind until a fitting one is
    // activated. After graphic, activating macro moves 0, -3 and -4 to 2, but -2 skips macros and
    // stays at 1. Tools then move 0 and -2 to 10 and leave the other two at 2. Reordering the rows
    // changes the expected numbers.
    const CASE cases[] = {
        {kind_graphic, {1, 1, 1, 1}},
        {kind_macro, {2, 1, 2, 2}},
        {kind_tools, {10, 10, 2, 2}},     // tools are neither "not a tool" nor saveable
        {kind_style, {3, 3, 3, 3}},
        {kind_presets, {6, 6, 3, 6}},     // presets count as a tool but are saveable
        {kind_browser, {12, 12, 3, 6}},
        {kind_sample, {14, 14, 14, 6}},   // flags 19: not saveable
    };
    const int selectors[4] = {0, -2, -3, -4};
    for (const CASE& c : cases) {
        DIVUD_DOC* doc = Open(c.activated);
        ASSERT_NE(doc, nullptr) << c.activated;
        // False makes this a full activation, the sort that updates the categories.
        m_manager->SetActiveDocument(doc, false);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m_manager->ResolveSelector(selectors[i]), c.expected[i])
                << "after kind " << c.activated << ", selector " << selectors[i];
            // With create_never a document can come back only if it is already open, so this also
            // shows that the selector leads to a real document of the expected kind.
            DIVUD_DOC* meant = m_manager->GetDocument(selectors[i], create_never);
            ASSERT_NE(meant, nullptr);
            EXPECT_EQ(meant->GetKind(), c.expected[i]);
        }
    }
    // Save on a tools window reaches the last saveable document.
    EXPECT_EQ(m_manager->GetDocument(select_saveable, create_never)->GetKind(), kind_presets);

    // Quiet activation changes the current document but none of the categories.
    DIVUD_DOC* second = Open(kind_graphic);
    // True is the quiet form. The new graphic takes over as its template's current document from
    // the one opened in the first row, while selector 0 still means the sample.
    m_manager->SetActiveDocument(second, true);
    EXPECT_EQ(m_manager->GetTemplate(kind_graphic)->PeekCurrentDocument(), second);
    EXPECT_EQ(m_manager->ResolveSelector(0), kind_sample);
}

TEST_F(DocManagerTest, ClosingTheCurrentDocumentForgetsItsKind)
{
    DIVUD_DOC* graphic = Open(kind_graphic);
    m_manager->SetActiveDocument(graphic, false);
    // Activated second, so the last active kind is macro while the not-macro selector still points
    // at the graphic. Closing the graphic can then be seen to clear one category and leave the
    // other.
    m_manager->SetActiveDocument(Open(kind_macro), false);
    ASSERT_EQ(m_manager->GetDocument(select_not_macro, create_never), graphic);

    ASSERT_TRUE(m_manager->GetTemplate(kind_graphic)->CloseDocument(graphic));
    // The category becomes empty; it does not fall back to another open document. The graphic was
    // freed from its template by the close, so the pointer is not used again.
    EXPECT_EQ(m_manager->GetDocument(select_not_macro, create_never), nullptr);
    EXPECT_EQ(m_manager->ResolveSelector(select_not_macro), -1);
    EXPECT_EQ(m_manager->ResolveSelector(select_last_active), kind_macro);
    EXPECT_EQ(m_manager->CountDocuments(kind_graphic), 0);

    int refreshed = 0;
    DOC_MANAGER_HOOKS hooks;
    hooks.refresh_main_frame = [&] { ++refreshed; };
    set_doc_manager_hooks(hooks);
    // Even with nothing to activate the main frame is refreshed once.
    EXPECT_EQ(m_manager->ActivateDocument(select_not_macro, create_never), nullptr);
    EXPECT_EQ(refreshed, 1);
}

TEST_F(DocManagerTest, TemplatesByKind)
{
    struct CASE {
        int kind;
        const char* extension;
    };
    // The output selectors -5, -6 and -10 share the graphic kind's extension. An empty answer has
    // two causes: kind 4 has a template but no extension, while 31 has no template at all.
    const CASE cases[] = {{1, ".qvx"}, {-5, ".qvx"}, {-6, ".qvx"}, {-10, ".qvx"}, {3, ".sty"}, {5, ".fac"},
                          {11, ".aut"}, {4, ""},     {16, ".mot"}, {31, ""},      {-1, ""},    {0, ""}};
    for (const CASE& c : cases)
        EXPECT_EQ(m_manager->GetDefaultExtension(c.kind), QString::fromUtf8(c.extension)) << c.kind;
    EXPECT_NE(m_manager->GetTemplate(16), nullptr);
    EXPECT_EQ(m_manager->GetTemplate(31), nullptr);

    // The kinds' first templates in kind order.
    std::vector<int> kinds;
    // The walk gives one template per kind and skips numbers without one, such as 18 and 20. Face
    // appears once although it has a second template.
    for (DOC_TEMPLATE* t = m_manager->FirstTemplate(); t; t = m_manager->NextTemplate(t))
        kinds.push_back(t->GetKind());
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 25}));

    DOC_TEMPLATE* ccedit = m_manager->FindTemplateByView("CCEDIT_VIEW");
    ASSERT_NE(ccedit, nullptr);
    EXPECT_EQ(ccedit->GetKind(), kind_face);
    // The view name leads to face's second template, which a lookup by kind does not return.
    EXPECT_NE(ccedit, m_manager->GetTemplate(kind_face));
    EXPECT_EQ(m_manager->FindTemplateByView("NO_VIEW"), nullptr);
    EXPECT_EQ(m_manager->GetTemplate(kind_tools)->GetFrameStyle(), frame_style_fixed);
    EXPECT_FALSE(m_manager->GetStartDirectory().isEmpty());
    EXPECT_EQ(m_manager->GetCurrentDirectory(), m_manager->GetStartDirectory());
}

TEST_F(DocManagerTest, KindsFromFileNames)
{
    struct CASE {
        const char* name;
        int kind;
        bool document;
    };
    // Kind and document are separate answers. x.tga belongs to the graphic kind but is not a
    // document, while old.kvo is a document whose name does not tell the kind. Case is ignored,
    // and in "/dir.sty/x" the folder's extension does not count.
    const CASE cases[] = {
        {"/t/a.qvx", 1, true},  {"b.QVX", 1, true},   {"x.tga", 1, false},  {"auto.atx", 11, true},
        {"auto.aut", 11, true}, {"s.sty", 3, true},   {"m.mcr", 2, true},   {"e.efx", 17, true},
        {"f.fac", 5, true},     {"p.pst", 6, true},   {"old.kvo", -1, true}, {"noext", -1, false},
        {"notes.doc", -1, false}, {"/dir.sty/x", -1, false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(m_manager->KindFromFileName(QString::fromUtf8(c.name)), c.kind) << c.name;
        EXPECT_EQ(m_manager->IsDocumentFileName(QString::fromUtf8(c.name)), c.document) << c.name;
    }
}

TEST_F(DocManagerTest, DocumentsMadeOnDemand)
{
    // The hooks count and record their calls, which tells the creation modes apart: visible,
    // hidden and keep-active differ in whether the active child is asked for and whether the new
    // frame is hidden.
    int active_asked = 0;
    void* reactivated = nullptr;
    std::vector<DIVUD_DOC*> hidden;
    int marker = 0;
    DOC_MANAGER_HOOKS hooks;
    // The address of marker serves as an opaque window handle; it is handed back and compared, not
    // looked into.
    hooks.active_child = [&]() -> void* { ++active_asked; return &marker; };
    hooks.reactivate_child = [&](void* child) { reactivated = child; };
    hooks.hide_frame = [&](DIVUD_DOC* doc) { hidden.push_back(doc); };
    set_doc_manager_hooks(hooks);

    EXPECT_EQ(m_manager->GetDocument(kind_style, create_never), nullptr);
    DIVUD_DOC* style = m_manager->GetDocument(kind_style, create_visible);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetKind(), kind_style);
    // A visible document is meant to take the front, so nobody asks which child was active before.
    EXPECT_EQ(active_asked, 0);
    // Made documents become current without touching the last active kinds.
    EXPECT_EQ(m_manager->ResolveSelector(select_last_active), -1);
    // Asking again returns the document that is already current instead of making a second one.
    EXPECT_EQ(m_manager->GetDocument(kind_style, create_visible), style);

    DIVUD_DOC* presets = m_manager->GetDocument(kind_presets, create_hidden);
    ASSERT_NE(presets, nullptr);
    // Hidden creation runs three steps: the active child is noted, the new frame is hidden, and
    // the noted child is made active again.
    EXPECT_EQ(hidden, std::vector<DIVUD_DOC*>{presets});
    EXPECT_EQ(active_asked, 1);
    EXPECT_EQ(reactivated, &marker);

    DIVUD_DOC* curve = m_manager->GetDocument(kind_curve, create_keep_active);
    ASSERT_NE(curve, nullptr);
    // Keep-active asks for the active child like hidden creation, making the count 2, but leaves
    // the new frame showing, so the hidden list does not grow.
    EXPECT_EQ(hidden.size(), 1u);
    EXPECT_EQ(active_asked, 2);

    // Kinds that refuse creation, kinds without a template, and no kind.
    EXPECT_EQ(m_manager->GetDocument(kind_automation, create_visible), nullptr);
    EXPECT_EQ(m_manager->GetDocument(kind_sequence, create_visible), nullptr);
    EXPECT_EQ(m_manager->GetDocument(18, create_visible), nullptr);
    EXPECT_EQ(m_manager->GetDocument(select_all_kinds, create_visible), nullptr);
    // The output documents come only from the channel controller.
    EXPECT_EQ(m_manager->GetDocument(select_program, create_visible), nullptr);
    // The refused request for the program output left no graphic behind.
    EXPECT_EQ(m_manager->CountDocuments(kind_graphic), 0);
    // Selecting all kinds is not a sum here: the style, presets and curve documents are open and
    // the count is still 0.
    EXPECT_EQ(m_manager->CountDocuments(select_all_kinds), 0);

    int recorded = 0;
    hooks.record_new_document = [&](DIVUD_DOC*) { ++recorded; };
    set_doc_manager_hooks(hooks);
    DIVUD_DOC* graphic = new_document_of_kind(kind_graphic, 0, channel_a, false);
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(recorded, 1);
    // The graphic went to channel a, and the program selector counts it there.
    EXPECT_EQ(m_manager->CountDocuments(select_program), 1);
}

TEST_F(DocManagerTest, KindChoiceTables)
{
    // Fills global tables, so what is checked below is shared state and not a value returned to
    // the test.
    build_kind_choice_tables(*m_manager);
    struct ROW {
        const char* keyword;
        int value;
        const char* title;
        bool file;
    };
    // The rows stand in table order, as the loop below matches them by position. An empty title
    // means the label falls back to the keyword; file marks the kinds that are also in the file
    // table.
    const ROW kinds[] = {
        {"vellastro_graphic", 1, "Vellastro Graphic", true}, {"style", 3, "Style", true},
        {"stills", 4, "", false},        {"face", 5, "Custom Typeface", true}, {"presets", 6, "Presets", true},
        {"outline", 7, "", false},       {"shader", 8, "Shader", true},        {"international", 9, "", false},
        {"tools", 10, "", false},        {"browser", 12, "", false},           {"currentstyle", 14, "", false},
        {"emem", 15, "EMEM", true},      {"chyron_import", 19, "", false},     {"layer_browser", 21, "", false},
        {"clocks", 25, "Clocks", false},
    };
    // The three output windows open each of the tables in the same order, so one check serves for
    // all three.
    const auto expect_head = [](const CHOICE_TABLE_ENTRY* table) {
        EXPECT_EQ(QString::fromUtf16(table[0].keyword), "program");
        EXPECT_EQ(table[0].value, -6);
        EXPECT_EQ(QString::fromUtf16(table[1].keyword), "preview");
        EXPECT_EQ(table[1].value, -5);
        EXPECT_EQ(QString::fromUtf16(table[2].keyword), "render");
        EXPECT_EQ(table[2].value, -10);
        EXPECT_TRUE(table[2].flags & 0x1000);
    };
    expect_head(output_window_choices);
    expect_head(window_kind_choices);
    expect_head(file_kind_choices);
    EXPECT_EQ(choice_count(output_window_choices), 3);

    // Both positions start behind the three output rows. w moves on for each of the 15 kinds and
    // ends at 18; f moves only for the 6 kinds with file set and ends at 9.
    int w = 3;
    int f = 3;
    for (const ROW& row : kinds) {
        const CHOICE_TABLE_ENTRY& entry = window_kind_choices[w++];
        EXPECT_EQ(QString::fromUtf16(entry.keyword), row.keyword);
        EXPECT_EQ(entry.value, row.value);
        EXPECT_EQ(choice_label_by_value(window_kind_choices, row.value), *row.title ? row.title : row.keyword);
        EXPECT_EQ(kind_keywords[row.value], row.keyword);
        EXPECT_EQ(kind_titles[row.value], row.title);
        if (row.file) {
            EXPECT_EQ(file_kind_choices[f++].value, row.value) << row.keyword;
        }
    }
    // The command bar is named too, so that hiding it is learned as a line that plays back.
    EXPECT_EQ(QString::fromUtf16(window_kind_choices[w].keyword), "command_bar");
    EXPECT_EQ(window_kind_choices[w].value, -9);
    // From here w is the text bar's row, 19, so the status bar is at w + 1 and the secret rows
    // start at w + 2.
    ++w;
    EXPECT_EQ(QString::fromUtf16(window_kind_choices[w].keyword), "text_bar");
    EXPECT_EQ(window_kind_choices[w].value, -8);
    EXPECT_EQ(QString::fromUtf16(window_kind_choices[w + 1].keyword), "status_bar");
    EXPECT_EQ(window_kind_choices[w + 1].value, -7);
    // The kinds with commands of their own follow as secret rows: accepted, not listed,
    // without a keyword of their kind.
    const struct {
        const char* keyword;
        int value;
    } hidden[] = {{"macro", 2}, {"automation", 11}, {"sequence", 13}, {"motion", 16}, {"effect", 17}};
    for (size_t i = 0; i < std::size(hidden); ++i) {
        const CHOICE_TABLE_ENTRY& entry = window_kind_choices[w + 2 + int(i)];
        EXPECT_EQ(QString::fromUtf16(entry.keyword), hidden[i].keyword);
        EXPECT_EQ(entry.value, hidden[i].value);
        EXPECT_TRUE(entry.flags & CHOICE_TABLE_ENTRY::secret_flag);
    }
    // Secret rows are counted like the others: 19 + 2 + 5 gives 26.
    EXPECT_EQ(choice_count(window_kind_choices), w + 2 + int(std::size(hidden)));
    EXPECT_EQ(choice_count(file_kind_choices), f);
    EXPECT_EQ(choice_value(file_kind_choices, "emem"), 15);
    EXPECT_EQ(find_choice(file_kind_choices, "tools"), nullptr);
    // These kinds have no keyword even though the first five have a secret row in the window
    // table; 18 has no template.
    for (int kind : {2, 11, 13, 16, 17, 18})
        EXPECT_TRUE(kind_keywords[kind].isEmpty()) << kind;
    EXPECT_EQ(window_kind_keyword(5), "face");
    EXPECT_EQ(window_kind_keyword(-7), "status_bar");
    // The table does hold a "macro" row with value 2, but it is secret, and the lookup by kind
    // does not give its keyword away.
    EXPECT_EQ(window_kind_keyword(2), "");

    // Building again gives the same tables.
    build_kind_choice_tables(*m_manager);
    // The same count as before shows that building starts the table over instead of adding to it.
    EXPECT_EQ(choice_count(window_kind_choices), w + 2 + int(std::size(hidden)));
}

TEST_F(DocManagerTest, IteratorFilters)
{
    DOC_TEMPLATE_HOOKS template_hooks;
    template_hooks.channel_usage = [] { return 5; };   // dual program: channel b allowed
    set_doc_template_hooks(template_hooks);
    DIVUD_DOC* a1 = Open(kind_graphic, channel_a);
    DIVUD_DOC* a2 = Open(kind_graphic, channel_a);
    DIVUD_DOC* b1 = Open(kind_graphic, channel_b);
    DIVUD_DOC* style = Open(kind_style);
    ASSERT_TRUE(a1 && a2 && b1 && style);
    // Numbers run per channel: a2 is the second in channel a, while b1 starts again at 1 in
    // channel b.
    EXPECT_EQ(a2->GetNumber(), 2);
    EXPECT_EQ(b1->GetChannel(), 1);
    EXPECT_EQ(b1->GetNumber(), 1);
    a2->SetPathText("/titles/News.qvx");

    // Takes the iterator by value and calls Next until it returns null, so the result also shows
    // the order of the walk.
    const auto walk = [](DOC_ITERATOR it) {
        std::vector<DIVUD_DOC*> found;
        while (DIVUD_DOC* doc = it.Next())
            found.push_back(doc);
        return found;
    };
    using DOCS = std::vector<DIVUD_DOC*>;
    // The arguments are kind, number, channel and single; a number of 0 leaves the number open.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_any, false)), (DOCS{a1, a2, b1}));
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_b, false)), (DOCS{b1}));
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_a, false)), (DOCS{a1, a2}));
    // b1 is the third graphic opened but has number 1 in its channel, so number 2 fits a2 alone.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 2, channel_any, false)), (DOCS{a2}));
    // Both a1 and b1 have number 1; single ends the walk at the first.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 1, channel_any, true)), (DOCS{a1}));
    EXPECT_EQ(walk(DOC_ITERATOR(select_all_kinds, 0, channel_any, false)), (DOCS{a1, a2, b1, style}));
    // Paths are compared without regard to case.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, "/TITLES/news.QVX")), (DOCS{a2}));
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, "/titles/other.qvx")), DOCS{});
    EXPECT_EQ(walk(DOC_ITERATOR(kind_motion, 0, channel_any, false)), DOCS{});

    // A single result over channel "current" is the template's current document, even
    // when it is in the other channel.
    m_manager->SetActiveDocument(b1, false);
    DOC_MANAGER_HOOKS hooks;
    // Reports channel 0 as current while the active document b1 is in channel 1, so the two
    // meanings of channel_current give different answers.
    hooks.current_graphic_channel = [] { return 0; };
    set_doc_manager_hooks(hooks);
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_current, true)), (DOCS{b1}));
    // Without single the current channel works as a filter, and b1 drops out.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_current, false)), (DOCS{a1, a2}));
    // Single over all kinds means the last active document.
    EXPECT_EQ(walk(DOC_ITERATOR(select_all_kinds, 0, channel_any, true)), (DOCS{b1}));
    hooks.current_graphic_channel = [] { return -1; };
    set_doc_manager_hooks(hooks);
    // With -1 there is no current channel, so no document matches, not even the current one.
    EXPECT_EQ(walk(DOC_ITERATOR(kind_graphic, 0, channel_current, false)), DOCS{});

    // The plug-in server's document, never created by the iterator.
    DIVUD_DOC render;
    render.SetPathText("/r/job.qvx");
    bool created = false;
    hooks.output_document = [&](int selector, bool create) -> DIVUD_DOC* {
        // Remembers a request to create from any of the three walks below, which the last check
        // then rules out.
        created = created || create;
        return selector == select_render ? &render : nullptr;
    };
    set_doc_manager_hooks(hooks);
    EXPECT_EQ(walk(DOC_ITERATOR(select_render, 0, channel_any, false)), (DOCS{&render}));
    EXPECT_EQ(walk(DOC_ITERATOR(select_render, "/R/JOB.qvx")), (DOCS{&render}));
    EXPECT_EQ(walk(DOC_ITERATOR(select_render, "/r/other.qvx")), DOCS{});
    EXPECT_FALSE(created);
}
}
