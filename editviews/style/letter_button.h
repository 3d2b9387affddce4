// LETTER_BUTTON: an owner-drawn button that shows a true rendering of a style sample (one
// or two characters, a short text, or a copy of a shape) in a font and a look. The sample
// lives in a private title document that belongs to no manager and never has a window; the
// program's renderer draws it a slice at a time from the owner's idle passes, a wire frame
// shows while that takes long, and the finished picture, exactly the button's content
// size, is kept until the sample or the size changes. A sample that is set again unchanged
// is not rendered again: identities and serial numbers are compared first, equivalence
// only for objects that changed.
//
// Live fills never reach a sample: keyholes and video show two substitute pictures
// (init_letter_button_defaults), a clip its own file as a texture.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "model/dnode.h"
#include "model/look.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"
#include "shell/controls/ownerdraw_button.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class DNODE;
class FBUF;
class FONT;
class KGEN_DOC;
class KGEN_RENDERER;
class LOOK;

class LETTER_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    explicit LETTER_BUTTON(QWidget* parent = nullptr);
    ~LETTER_BUTTON() override;

    // Without a frame (no_frame) the sample fills the whole button.
    bool SubclassItem(int id, QWidget* parent, int flags, const QString& bitmap_name = {}) override;

    // True when a new sample was taken and its rendering starts; false for an unchanged
    // one, and for a null font or look (the sample is then cleared). Background: an RGBA
    // word, compared only (the picture lies on the preference window_color).
    bool SetSample(uint32_t first, uint32_t second, FONT* font, LOOK* look, uint32_t background, double scale);
    bool SetSampleText(const QString& text, FONT* font, LOOK* look, uint32_t background, double scale);
    bool SetSampleNode(DNODE* node, LOOK* look, uint32_t background, double scale);

    // One render step; non-zero while work remains.
    int IdleRender();
    // Repaints at once while there is no picture yet.
    void Redraw();

    // What the sample shows and how far it got.
    QSize SampleSize() const;
    FBUF* Picture() const { return m_picture.get(); }
    // The picture over the window colour, as painted; null while there is none.
    QImage PictureImage() const;
    KGEN_DOC* Document() const { return m_document.get(); }
    bool IsRendering() const { return m_renderer.get() != nullptr; }
    bool StartPending() const { return m_start_pending; }
    bool PreviewShown() const { return m_preview_shown; }
    // Render passes started since the button was made.
    int PassCount() const { return m_pass_count; }
    LOOK* SampleLook() const { return m_look.get(); }
    FONT* SampleFont() const { return m_font.get(); }
    DNODE* SampleNode() const { return m_node.get(); }
    // The clock of the wire-frame deadline (milliseconds); tests give their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

    // The half-size (a, b) a node sample of that box and transform scale gets, s being
    // half of one text line.
    static DPOINT NodeHalfSize(const DRECT& box, double scale_x, double scale_y, double s);
    // The private document of a character sample (a second code 0: one character).
    static std::unique_ptr<KGEN_DOC> MakeCharacterDocument(uint32_t first, uint32_t second, FONT* font, LOOK* look);
    // What a render pass of a sample of the size and scale draws: the target rectangle,
    // the world-to-pixel matrix (the world origin at the target's centre) and the raster.
    struct PASS {
        INT_RECT target;
        DMATRIX matrix;
        VIDEO_RASTER raster;
    };
    static PASS SamplePass(const QSize& size, double scale);

signals:
    // The right-click command, when no hook of the owner-drawn buttons takes it.
    void commandSent(int command);

protected:
    void PrepareDraw(int item_state) override;
    void FinishDraw() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A character (kind 1) or text (kind 2) sample.
    bool SetLetterSample(int kind, uint32_t first, uint32_t second, const QString& text, FONT* font, LOOK* look,
                         uint32_t background, double scale);
    bool SampleChanged(int kind, uint32_t first, uint32_t second, const QString& text, FONT* font, LOOK* look,
                       uint32_t background, double scale);
    void Clear();
    void BuildDocument();
    void StartRender();
    void FinishRender();
    int64_t Now() const;

    uint32_t m_first = 0;
    uint32_t m_second = 0;
    QString m_text;
    int m_kind = 0;   // 0 none, 1 characters, 2 text, 3 node
    KPTR<FONT> m_font;
    KPTR<LOOK> m_look;
    KPTR<DNODE> m_node;
    uint32_t m_background = 0;
    double m_scale = 1.0;
    double m_font_size = 0.0;
    bool m_start_pending = false;
    std::unique_ptr<KGEN_DOC> m_document;
    KPTR<KGEN_RENDERER> m_renderer;
    KPTR<FBUF> m_picture;
    DMATRIX m_view_matrix;
    INT_RECT m_target;
    QSize m_target_button;
    int64_t m_preview_deadline = 0;
    bool m_preview_shown = false;
    int m_pass_count = 0;
    std::function<int64_t()> m_clock;
};

// The two substitute pictures of live fills, made again after the glyph cache is cleared.
void init_letter_button_defaults();
// The colour samples lie on: the preference window_color, opaque (0xFFRRGGBB).
uint32_t letter_button_window_colour();
