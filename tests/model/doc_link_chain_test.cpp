// A link installed over another passes on every question it does not answer itself, with
// the arguments it was given, and what the link below answers comes back: a forward that
// is missing or mixes up its arguments silently drops a notice the views or the effects
// rely on.
#include "model/doc_links.h"

#include <gtest/gtest.h>

namespace
{
// Both pointers are made-up addresses that serve only as identities: the recorder compares them
// and never follows them, so no real document or object is needed.
KGEN_DOC* const g_doc = reinterpret_cast<KGEN_DOC*>(0x1000);
const KOBJ* const g_obj = reinterpret_cast<const KOBJ*>(0x2000);

// The link below: records each call with what it was given, and answers "yes".
class RECORDING_LINK : public TITLE_DOC_LINK {
public:
    // One entry per call, in the order of arrival. The list is compared as a whole, so a dropped,
    // doubled or reordered call shows up as well as a wrong argument.
    QStringList calls;
    // Writes the method's name, then 1 or 0 for whether the document is g_doc, then the one
    // argument worth checking, or 0 where there is none. GraphicTypeChanged with g_doc and 7
    // becomes "GraphicTypeChanged 1 7"; a bool is written as 0 or 1.
    void Note(const char* name, KGEN_DOC* d, int value = 0)
    {
        calls << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(d == g_doc).arg(value);
    }
    // The comma records the call first and then returns true. The rectangle is neither recorded
    // nor filled in, so the tests say nothing about out-pointers.
    bool ViewWorldRect(KGEN_DOC* d, DRECT*) override { return Note("ViewWorldRect", d), true; }
    bool ScrollExtent(KGEN_DOC* d, DRECT*) override { return Note("ScrollExtent", d), true; }
    bool HasRenderWork(KGEN_DOC* d) override { return Note("HasRenderWork", d), true; }
    bool RenderingSuspended(KGEN_DOC* d) override { return Note("RenderingSuspended", d), true; }
    void DiscardDisplayBuffer(KGEN_DOC* d) override { Note("DiscardDisplayBuffer", d); }
    void ResetScrollPosition(KGEN_DOC* d) override { Note("ResetScrollPosition", d); }
    void RefreshNow(KGEN_DOC* d) override { Note("RefreshNow", d); }
    void GraphicTypeChanged(KGEN_DOC* d, int type) override { Note("GraphicTypeChanged", d, type); }
    bool GetViewUpdating(KGEN_DOC* d, bool*) override { return Note("GetViewUpdating", d), true; }
    bool SetViewUpdating(KGEN_DOC* d, bool allowed) override { return Note("SetViewUpdating", d, allowed), true; }
    // Methods that take no document pass g_doc themselves, so the middle 1 in their entries is
    // fixed and only the name, and a value if there is one, carries information.
    void RefreshStyle() override { Note("RefreshStyle", g_doc); }
    void ClearStyleOverride() override { Note("ClearStyleOverride", g_doc); }
    void CommitCurrentStyle() override { Note("CommitCurrentStyle", g_doc); }
    void SetStyleFollowFlag(int value) override { Note("SetStyleFollowFlag", g_doc, value); }
    void ScrollToTop(KGEN_DOC* d) override { Note("ScrollToTop", d); }
    void ScrollToBottom(KGEN_DOC* d) override { Note("ScrollToBottom", d); }
    bool ViewPointToWorld(KGEN_DOC* d, const DPOINT& p, DPOINT*) override
    {
        // Only x stands for the point, cut to an int: DPOINT(5, 0) is noted as 5. A change to y
        // alone would not be seen.
        return Note("ViewPointToWorld", d, int(p.x)), true;
    }
    void GraphicGoingAway(KGEN_DOC* d) override { Note("GraphicGoingAway", d); }
    void GraphicChanged(KGEN_DOC* d) override { Note("GraphicChanged", d); }
    void PlayAssociatedEffect(KGEN_DOC* d, bool force) override { Note("PlayAssociatedEffect", d, force); }
    void ServiceAutomation(KGEN_DOC* d) override { Note("ServiceAutomation", d); }
    void MakeGlyphRoom() override { Note("MakeGlyphRoom", g_doc); }
    // The value records whether the same object arrived: 1 for g_obj, 0 for any other pointer.
    bool GlyphIsStored(const KOBJ* o) override { return Note("GlyphIsStored", g_doc, o == g_obj), true; }
    void PrepareForSave(KGEN_DOC* d) override { Note("PrepareForSave", d); }
    QString TextureFile(const KOBJ* o) override { return Note("TextureFile", g_doc, o == g_obj), "t.png"; }
    void ClearMacroEditor() override { Note("ClearMacroEditor", g_doc); }
};

TEST(TitleDocLinkChain, PassesEveryQuestionOnWithItsArgumentsAndBringsTheAnswerBack)
{
    // Declared before the chain, so it is destroyed after it and over.previous stays valid for as
    // long as the chain exists.
    RECORDING_LINK below;
    TITLE_DOC_LINK_CHAIN over;
    over.previous = &below;
    // Calling through the base type makes a method the chain does not override run the base's own
    // body, which leaves no entry in below.calls.
    TITLE_DOC_LINK& link = over;
    DRECT rect;
    DPOINT world;
    bool allowed = false;
    EXPECT_TRUE(link.ViewWorldRect(g_doc, &rect));
    EXPECT_TRUE(link.ScrollExtent(g_doc, &rect));
    EXPECT_TRUE(link.HasRenderWork(g_doc));
    EXPECT_TRUE(link.RenderingSuspended(g_doc));
    link.DiscardDisplayBuffer(g_doc);
    link.ResetScrollPosition(g_doc);
    link.RefreshNow(g_doc);
    // The 7 here, like the 3, the 5 and the true values below, differs from the recorder's default
    // of 0, so a forward that loses its argument gives a different entry.
    link.GraphicTypeChanged(g_doc, 7);
    EXPECT_TRUE(link.GetViewUpdating(g_doc, &allowed));
    EXPECT_TRUE(link.SetViewUpdating(g_doc, true));
    link.RefreshStyle();
    link.ClearStyleOverride();
    link.CommitCurrentStyle();
    link.SetStyleFollowFlag(3);
    link.ScrollToTop(g_doc);
    link.ScrollToBottom(g_doc);
    EXPECT_TRUE(link.ViewPointToWorld(g_doc, DPOINT(5, 0), &world));
    link.GraphicGoingAway(g_doc);
    link.GraphicChanged(g_doc);
    link.PlayAssociatedEffect(g_doc, true);
    link.ServiceAutomation(g_doc);
    link.MakeGlyphRoom();
    EXPECT_TRUE(link.GlyphIsStored(g_obj));
    link.PrepareForSave(g_doc);
    EXPECT_EQ(link.TextureFile(g_obj), "t.png");
    link.ClearMacroEditor();
    // The entries follow the order of the calls above. A method added to the link needs an
    // override in the recorder, a call above and an entry here before this test covers it.
    const QStringList expected = {
        "ViewWorldRect 1 0",   "ScrollExtent 1 0",       "HasRenderWork 1 0",      "RenderingSuspended 1 0",
        "DiscardDisplayBuffer 1 0", "ResetScrollPosition 1 0", "RefreshNow 1 0",   "GraphicTypeChanged 1 7",
        "GetViewUpdating 1 0", "SetViewUpdating 1 1",    "RefreshStyle 1 0",       "ClearStyleOverride 1 0",
        "CommitCurrentStyle 1 0", "SetStyleFollowFlag 1 3", "ScrollToTop 1 0",     "ScrollToBottom 1 0",
        "ViewPointToWorld 1 5", "GraphicGoingAway 1 0",  "GraphicChanged 1 0",     "PlayAssociatedEffect 1 1",
        "ServiceAutomation 1 0", "MakeGlyphRoom 1 0",    "GlyphIsStored 1 1",      "PrepareForSave 1 0",
        "TextureFile 1 1",     "ClearMacroEditor 1 0",
    };
    EXPECT_EQ(below.calls, expected);
}

// previous is not assigned here, so the test also relies on a new chain starting with no link
// below. The expected answers are read from a plain TITLE_DOC_LINK instead of being written out,
// so they follow the defaults if those change.
TEST(TitleDocLinkChain, WithNothingBelowItAnswersAsTheDefaultLink)
{
    TITLE_DOC_LINK_CHAIN over;
    TITLE_DOC_LINK plain;
    DRECT rect;
    bool allowed = false;
    EXPECT_EQ(over.ViewWorldRect(nullptr, &rect), plain.ViewWorldRect(nullptr, &rect));
    EXPECT_EQ(over.GetViewUpdating(nullptr, &allowed), plain.GetViewUpdating(nullptr, &allowed));
    EXPECT_EQ(over.TextureFile(nullptr), plain.TextureFile(nullptr));
    EXPECT_EQ(over.GlyphIsStored(nullptr), plain.GlyphIsStored(nullptr));
}
} // namespace
