// LAYER_BROWSER_DOC (document kind 21): the layer browser's document. It stores nothing;
// it keeps the thumbnails (LAYER_THUMBNAILS) of every title document it has shown, keyed
// by the document's identity, and which of them are current. The browser
// never edits a title itself: its view runs commands on the real title.
#pragma once

#include "shell/divud_doc.h"

#include <map>
#include <memory>

class BROWSER_LISTVIEW;
class KGEN_DOC;
class LAYER_THUMBNAILS;

class LAYER_BROWSER_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(LAYER_BROWSER_DOC)

public:
    LAYER_BROWSER_DOC();
    ~LAYER_BROWSER_DOC() override;

    LAYER_THUMBNAILS* GetCurrentThumbnails() const { return m_current; }
    // The title's thumbnails become current: made when missing, else copied again.
    LAYER_THUMBNAILS* ShowDocument(KGEN_DOC* title);
    // The title was activated: missing thumbnails are made, others become current and are
    // synchronised. Returns whether the current ones changed.
    bool ActivateDocument(KGEN_DOC* title);
    // The title closed: its thumbnails go (the current ones too).
    void ForgetDocument(const KGEN_DOC* title);
    // No title open: none are current.
    void ClearCurrent() { m_current = nullptr; }
    bool HasThumbnailsOf(const KGEN_DOC* title) const;

    QString GetUntitledName() const override { return QStringLiteral("Layers"); }
    int NewLikeThis() override { return 0; }
    int OnIdleWork() override;

    BROWSER_LISTVIEW* View() const;

private:
    // By the title's identity (KGEN_DOC::GetIdentity): an address may come back as
    // another title's.
    std::map<uint32_t, std::unique_ptr<LAYER_THUMBNAILS>> m_thumbnails;
    LAYER_THUMBNAILS* m_current = nullptr;
};

// The layer browser's document; null when it is not open.
LAYER_BROWSER_DOC* get_layer_browser_doc();
