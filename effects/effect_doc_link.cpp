// What the title documents tell the effects: a graphic emptied or changed takes the
// pictures the sequence's events kept of it with it (they would show what is no longer
// there, or point at a document being emptied); a graphic read plays its associated
// effect. Everything else goes to the link that was installed before.
#include "effects/effect_doc_link.h"

#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/seq_doc.h"
#include "model/doc_links.h"

namespace
{
class EFFECT_DOC_LINK : public TITLE_DOC_LINK_CHAIN {
public:
    void GraphicGoingAway(KGEN_DOC* document) override
    {
        // A held still renders from the graphic: it goes first.
        if (EFFECT_DOC* effects = get_effect_doc(false))
            effects->ReleaseIfUsing(document);
        ForgetPictures(document);
        Previous().GraphicGoingAway(document);
    }
    void GraphicChanged(KGEN_DOC* document) override
    {
        ForgetPictures(document);
        Previous().GraphicChanged(document);
    }
    void PlayAssociatedEffect(KGEN_DOC* document, bool force) override
    {
        play_associated_effect(document, force);
        Previous().PlayAssociatedEffect(document, force);
    }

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
