// STYLE_THUMBNAILS: the samples of the preset looks that the look browser shows, kept by the
// main frame for the whole run (its thumbnail cache). The list of names is built once with
// a placeholder picture each; the samples are drawn one per idle step afterwards, those the
// dialog shows first, so that the dialog opens at once however many looks there are. A
// sample is two characters in the sample font and the look, drawn by the program's own
// renderer at the layout raster's scale, centred, over the button highlight colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/kobj.h"

class FONT;
class LOOK;

class STYLE_THUMBNAILS {
public:
    static constexpr int sample_width = 64;
    static constexpr int sample_height = 48;

    STYLE_THUMBNAILS();
    ~STYLE_THUMBNAILS();
    STYLE_THUMBNAILS(const STYLE_THUMBNAILS&) = delete;
    STYLE_THUMBNAILS& operator=(const STYLE_THUMBNAILS&) = delete;

    // Names every look of the library; the first n are drawn at once, the others show the
    // placeholder until an idle step draws them.
    void BuildLooks(int n);
    // Draws one stale sample: the first within first..last when first <= last, else the
    // next in turn, else the first stale one anywhere. Its index goes to `drawn`. 0 once
    // none is stale (and the sample font is let go).
    int IdleStep(int first, int last, int* drawn = nullptr);

    // -1 before the list is built.
    int GetLookCount() const { return m_built ? int(m_names.size()) : -1; }
    // Null before the list is built.
    const std::vector<QImage>* GetLookImages() const { return m_built ? &m_images : nullptr; }
    QString GetLookName(int index) const;
    bool IsFresh(int index) const;
    bool RenderingFinished() const { return m_finished; }
    // How many samples were drawn (a sample is never drawn twice).
    int DrawCount() const { return m_draw_count; }

    // The sample of the look drawn at a size: the same world box as the 64 x 48 sample
    // (the layout raster's scale, centred), so a larger size is the same picture in more
    // pixels. Null when the library has no such look.
    QImage RenderSample(int index, QSize size);
    // The placeholder: the button-face colour.
    static QImage Placeholder();
    // The colour samples lie on (the button highlight colour).
    static QColor Background();
    // The sample font's name as the build chose it: the default font's when installed, else
    // "MS Sans Serif", else the first installed typeface.
    static QString SampleTypefaceName();

private:
    void PrepareSample();
    void ReleaseSample();
    bool Draw(int index);

    QStringList m_names;
    std::vector<QImage> m_images;
    std::vector<bool> m_fresh;
    int m_next = 0;
    bool m_built = false;
    bool m_finished = false;
    int m_draw_count = 0;
    KPTR<FONT> m_font;
    uint32_t m_first = 0;
    uint32_t m_second = 0;
};

// The main frame's cache while the main frame exists (made by join_look_browser), else null.
STYLE_THUMBNAILS* get_style_thumbnails();
