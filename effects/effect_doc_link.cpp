// What the title documents tell the effects: a graphic emptied or changed takes the
// pictures the sequence's events kept of it with it (they would show what is no longer
// there, or point at a document being emptied). Everything else goes to the link that was
// installed before.
#include "effects/effect_doc_link.h"

#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "model/doc_links.h"

namespace
{
class EFFECT_DOC_LINK : public TITLE_DOC_LINK {
public:
    TITLE_DOC_LINK* previous = nullptr;
    TITLE_DOC_LINK& Previous() { return previous ? *previous : m_default; }

    void GraphicGoingAway(KGEN_DOC* document) override
    {
        ForgetPictures(document);
        Previous().GraphicGoingAway(document);
    }
    void GraphicChanged(KGEN_DOC* document) override
    {
        ForgetPictures(document);
        Previous().GraphicChanged(document);
    }

    bool ViewWorldRect(KGEN_DOC* d, DRECT* r) override { return Previous().ViewWorldRect(d, r); }
    bool ScrollExtent(KGEN_DOC* d, DRECT* e) override { return Previous().ScrollExtent(d, e); }
    bool HasRenderWork(KGEN_DOC* d) override { return Previous().HasRenderWork(d); }
    bool RenderingSuspended(KGEN_DOC* d) override { return Previous().RenderingSuspended(d); }
    void DiscardDisplayBuffer(KGEN_DOC* d) override { Previous().DiscardDisplayBuffer(d); }
    void ResetScrollPosition(KGEN_DOC* d) override { Previous().ResetScrollPosition(d); }
    void RefreshNow(KGEN_DOC* d) override { Previous().RefreshNow(d); }
    void GraphicTypeChanged(KGEN_DOC* d, int type) override { Previous().GraphicTypeChanged(d, type); }
    bool GetViewUpdating(KGEN_DOC* d, bool* allowed) override { return Previous().GetViewUpdating(d, allowed); }
    bool SetViewUpdating(KGEN_DOC* d, bool allowed) override { return Previous().SetViewUpdating(d, allowed); }
    void RefreshStyle() override { Previous().RefreshStyle(); }
    void ClearStyleOverride() override { Previous().ClearStyleOverride(); }
    void CommitCurrentStyle() override { Previous().CommitCurrentStyle(); }
    void SetStyleFollowFlag(int value) override { Previous().SetStyleFollowFlag(value); }
    void ScrollToTop(KGEN_DOC* d) override { Previous().ScrollToTop(d); }
    void ScrollToBottom(KGEN_DOC* d) override { Previous().ScrollToBottom(d); }
    bool ViewPointToWorld(KGEN_DOC* d, const DPOINT& p, DPOINT* w) override
    {
        return Previous().ViewPointToWorld(d, p, w);
    }
    void PlayAssociatedEffect(KGEN_DOC* d, bool force) override { Previous().PlayAssociatedEffect(d, force); }
    void ServiceAutomation(KGEN_DOC* d) override { Previous().ServiceAutomation(d); }
    void MakeGlyphRoom() override { Previous().MakeGlyphRoom(); }
    bool GlyphIsStored(const KOBJ* descriptor) override { return Previous().GlyphIsStored(descriptor); }
    void PrepareForSave(KGEN_DOC* d) override { Previous().PrepareForSave(d); }
    QString TextureFile(const KOBJ* shader) override { return Previous().TextureFile(shader); }
    void ClearMacroEditor() override { Previous().ClearMacroEditor(); }

private:
    // Only while nothing plays: a playing run owns its pictures until it ends.
    static void ForgetPictures(KGEN_DOC* document)
    {
        SEQ_DOC* sequence = get_seq_doc(false);
        if (!sequence || sequence->IsPlaying())
            return;
        for (KOBJ* object : sequence->Events()) {
            auto* event = dynamic_cast<EFFECT*>(object);
            if (!event)
                continue;
            bool uses = false;
            for (int i = 0; i < event->Renderings().Count() && !uses; ++i)
                if (auto* rendering = dynamic_cast<EFFECT_RENDERING*>(event->Renderings().GetAt(i)))
                    uses = rendering->Document() == document;
            if (uses) {
                event->SetProgramRendering(nullptr);
                event->SetPreviewRendering(nullptr);
                event->SetStaticRendering(nullptr);
                event->Renderings().Clear();
            }
        }
    }

    TITLE_DOC_LINK m_default;
};

EFFECT_DOC_LINK g_link;
bool g_installed = false;
} // namespace

void install_effect_doc_link()
{
    if (g_installed)
        return;
    g_installed = true;
    g_link.previous = set_title_doc_link(&g_link);
}

void remove_effect_doc_link()
{
    if (!g_installed)
        return;
    g_installed = false;
    set_title_doc_link(g_link.previous);
    g_link.previous = nullptr;
}
