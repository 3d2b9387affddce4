// A title view that records what a document asks of it: the world areas it was told are
// stale, the times it was brought up to date and painted, and the times its output was
// told to show its picture. It shows a world box of 720 x 486 units about the origin and
// takes the document's view role for its life (none after it). What a roll asks of it
// (scrolling, its output's draw buffer, a picture put out) is recorded in order; it has an
// output only once one is given.
#pragma once

#include "editviews/titleview/roll_view_hooks.h"
#include "pixels/fbuf.h"

#include "model/kgen_doc.h"
#include "model/title_render_view.h"

#include <QStringList>
#include <algorithm>
#include <vector>

class RECORDING_VIEW : public TITLE_RENDER_VIEW, public ROLL_VIEW_HOOKS {
public:
    explicit RECORDING_VIEW(KGEN_DOC& document) : m_document(document)
    {
        m_document.SetRenderView(this);
    }
    ~RECORDING_VIEW() override
    {
        if (m_document.IsRenderView(this))
            m_document.SetRenderView(nullptr);
    }
    RECORDING_VIEW(const RECORDING_VIEW&) = delete;
    RECORDING_VIEW& operator=(const RECORDING_VIEW&) = delete;

    KGEN_RENDERER* GetRenderer() override { return nullptr; }
    DRECT GetViewWorldRect() override { return world; }
    void OnDocumentUpdate(const DRECT& dirty) override { stale.push_back(dirty); }
    int OnIdle(int) override { return 0; }
    bool HasRenderWorkDue() override { return false; }
    void SetBusy(bool) override {}
    void ShowDrawGraphic() override { ++outputs; }
    void RefreshNow() override
    {
        // Painted after the stale area reached it, so the paint holds the graphic.
        refreshed_after_stale = !stale.empty();
        ++refreshes;
    }

    void UpdateScrollSizes() override { asked << QStringLiteral("scroll sizes"); }
    void KeepCursorVisible() override { asked << QStringLiteral("cursor in view"); }
    void ScrollToBottom() override { asked << QStringLiteral("bottom"); }
    FBUF* OutputDrawBuffer() override { return output.get(); }
    void DrawIntoShownBuffer() override { asked << QStringLiteral("draw into shown"); }
    bool PutOutPicture(const FBUF& picture) override
    {
        asked << QStringLiteral("picture");
        if (!output || output->Width() != picture.Width() || output->Height() != picture.Height())
            return false;
        output->CopyFrom(picture);
        return true;
    }

    void Forget()
    {
        stale.clear();
        refreshes = 0;
        outputs = 0;
        refreshed_after_stale = false;
        asked.clear();
    }
    // Some stale area covered the whole world box.
    bool WholeBoxWasStale() const
    {
        for (const DRECT& rect : stale)
            if (rect.left <= world.left && rect.right >= world.right && std::max(rect.top, rect.bottom) >= world.top &&
                std::min(rect.top, rect.bottom) <= world.bottom)
                return true;
        return false;
    }

    DRECT world = DRECT(-360, 243, 360, -243);
    std::vector<DRECT> stale;
    int refreshes = 0;
    int outputs = 0;
    QStringList asked;
    // Gives the view an output whose draw buffer (720 x 486) holds the one colour.
    void GiveOutput(uint32_t colour)
    {
        output = new FBUF(720, 486);
        output->Fill(colour);
    }

    KPTR<FBUF> output;   // the output's draw buffer; none until a test gives one
    bool refreshed_after_stale = false;

private:
    KGEN_DOC& m_document;
};
