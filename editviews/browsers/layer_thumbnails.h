// LAYER_THUMBNAILS: what the layer browser keeps for one title document: a private copy of
// it, and one item per layer holding its picture (104 x 64: the layer alone at 85 x 64,
// then a strip with its shown and locked state) and whether that picture is fresh. Items
// start stale and are drawn one per idle step from a copy of the live title, made again
// whenever the title changed since, so that the browser never draws from a document someone
// is editing. Structural changes (layers
// inserted, deleted or moved) move the items at once and keep the pictures they have.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class KGEN_DOC;
class LAYER;

namespace layer_browser
{
inline constexpr int picture_width = 85;
inline constexpr int picture_height = 64;
inline constexpr int image_width = 104;
inline constexpr int strip_box_x = 88;
// The state strip's code: 0 shown, 1 shown and locked, 2 hidden, 3 hidden and locked.
int state_code(const LAYER* layer);
// The item's label: the number, the automation tag, the clip tag and " - " with the name.
QString label(int number, const LAYER* layer, bool has_automation_layers);
// The picture part beside the strip of the state code.
QImage compose(const QImage& picture, int state);
} // namespace layer_browser

class LAYER_THUMBNAILS {
public:
    explicit LAYER_THUMBNAILS(KGEN_DOC* title);
    ~LAYER_THUMBNAILS();
    LAYER_THUMBNAILS(const LAYER_THUMBNAILS&) = delete;
    LAYER_THUMBNAILS& operator=(const LAYER_THUMBNAILS&) = delete;

    KGEN_DOC* Title() const { return m_title; }
    // Whether these are the thumbnails of that live title (not of one closed before it at
    // the same address).
    bool Shows(const KGEN_DOC* title) const;
    // Copies the title again and makes one stale item per layer (one fresh item showing the
    // background when there is none).
    void Reset();
    // Copies again; the same number of layers keeps the items and their pictures.
    void Resync();

    int Count() const { return int(m_items.size()); }
    // The composed picture of the item, and whether it was drawn since it last changed.
    QImage Image(int index) const;
    bool IsFresh(int index) const;
    // The state code the item's strip shows.
    int State(int index) const;
    // The labels and states read from the live title.
    QString Label(int index) const;
    // The bare layer name, or the number when the layer has none (for label editing).
    QString ItemName(int index) const;

    // Each returns false when the layers named are out of step with the items: the browser
    // then rebuilds from the live title.
    bool RefreshLayer(int number);
    bool InsertLayer(int index);
    bool DeleteLayer(int index);
    // A drag-and-drop reorder: the item at `from` goes to `to`.
    bool MoveLayer(int from, int to);
    void MarkAllStale();

    // Draws the first stale item. The index drawn (-1 when none, out_of_step when the
    // title has no such layer) goes to `drawn`; returns nonzero while stale items remain.
    static constexpr int out_of_step = -2;
    int IdleStep(int* drawn = nullptr);
    // Each layer scaled to fill its thumbnail; every item is drawn again.
    void SetZoomToLayers(bool zoom);
    bool IsZoomToLayers() const { return m_zoom; }
    // How many pictures were drawn (for the tests: a picture is never drawn needlessly).
    int DrawCount() const { return m_draw_count; }

private:
    struct ITEM {
        QImage picture;   // the 85 x 64 part; null until drawn
        int state = 0;
        bool fresh = false;
    };
    void CopyTitle();
    void CopyIfChanged();
    QImage DrawLayer(int number);

    KGEN_DOC* m_title = nullptr;
    uint32_t m_identity = 0;
    std::unique_ptr<KGEN_DOC> m_copy;
    uint64_t m_copied_at = 0;   // the title's content count when it was copied
    QImage m_blank;
    std::vector<ITEM> m_items;
    bool m_zoom = false;
    int m_draw_count = 0;
};
