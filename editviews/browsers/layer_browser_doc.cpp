/*
 * Switches the layer browser from title to title and keeps m_current pointing at the thumbnails on
 * show. ShowDocument resets a title's thumbnails, while ActivateDocument resyncs those it already
 * has and resets just the new ones. m_current points into an entry of the map without owning it,
 * so ForgetDocument must deal with both. Idle passes reach the view through OnIdleWork while it is
 * visible.
 */
#include "editviews/browsers/layer_browser_doc.h"

#include "editviews/browsers/layer_browser_view.h"
#include "editviews/browsers/layer_thumbnails.h"
#include "model/kgen_doc.h"
#include "shell/doc_manager.h"
#include "editviews/editviews_registrations.h"

IMPLEMENT_SERIAL_CLASS(LAYER_BROWSER_DOC, DIVUD_DOC, 1)

LAYER_BROWSER_DOC::LAYER_BROWSER_DOC() = default;

LAYER_BROWSER_DOC::~LAYER_BROWSER_DOC() = default;

LAYER_THUMBNAILS* LAYER_BROWSER_DOC::ShowDocument(KGEN_DOC* title)
{
    if (!title)
        return nullptr;
    // For a title not met before, operator[] makes an empty entry, which the test below fills. Map
    // entries stay where they are when others come or go, so m_current holds.
    auto& slot = m_thumbnails[title->GetIdentity()];
    if (!slot)
        slot = std::make_unique<LAYER_THUMBNAILS>(title);
    slot->Reset();
    m_current = slot.get();
    return m_current;
}

bool LAYER_BROWSER_DOC::ActivateDocument(KGEN_DOC* title)
{
    if (!title)
        return false;
    auto& slot = m_thumbnails[title->GetIdentity()];
    if (!slot) {
        slot = std::make_unique<LAYER_THUMBNAILS>(title);
        slot->Reset();
        m_current = slot.get();
        return true;
    }
    if (slot.get() == m_current)
        return false;
    m_current = slot.get();
    m_current->Resync();
    return true;
}

bool LAYER_BROWSER_DOC::HasThumbnailsOf(const KGEN_DOC* title) const
{
    return title && m_thumbnails.count(title->GetIdentity()) != 0;
}

void LAYER_BROWSER_DOC::ForgetDocument(const KGEN_DOC* title)
{
    if (!title)
        return;
    const auto found = m_thumbnails.find(title->GetIdentity());
    if (found == m_thumbnails.end())
        return;
    // Compared before the erase, which destroys the thumbnails m_current would still point at.
    if (found->second.get() == m_current)
        m_current = nullptr;
    m_thumbnails.erase(found);
}

int LAYER_BROWSER_DOC::OnIdleWork()
{
    BROWSER_LISTVIEW* view = View();
    return view && view->isVisible() ? view->OnIdle() : 0;
}

BROWSER_LISTVIEW* LAYER_BROWSER_DOC::View() const
{
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* list = qobject_cast<BROWSER_LISTVIEW*>(view))
            return list;
    return nullptr;
}

LAYER_BROWSER_DOC* get_layer_browser_doc()
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<LAYER_BROWSER_DOC*>(manager->GetDocument(kind_layer_browser, create_never))
                   : nullptr;
}

void register_layer_browser_doc_classes()
{
    register_class_LAYER_BROWSER_DOC();
}
