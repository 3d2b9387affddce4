// Swatch buttons of shaders. SHADER_BUTTON shows any shader as a swatch: a colour solid,
// a ramp or a texture rendered to the face's size (kept until the shader changes), a
// keyhole, video or clip as its icon. RAMP_BUTTON shows a ramp and tells which corner was
// clicked. EYEBUT is the eyedropper: pressed, dragged anywhere and released, it asks the
// window under the cursor for its colour there (the colour query), else takes the pixel,
// and tells its parent.
//
// While something plays the swatches do not repaint; RedrawIfPostponed paints what was
// skipped once playback ends.
#pragma once

#include "core/kobj.h"
#include "editviews/shaders/shader_target.h"
#include "pixels/color_shader.h"
#include "render/ramp.h"
#include "shell/controls/ownerdraw_button.h"

#include "render/texture.h"

#include <QImage>
#include <QPointer>
#include <functional>

// The kind icons of the swatches, by number: 290/291 video, 293/294 keyhole, 297/298 clip
// (the first of each pair 37 x 26, the second 20 x 18). A bitmap registered under
// "#<number>" wins over the program's own drawing.
QImage shader_kind_bitmap(int number);

// Whether the swatches hold their paints back (something plays). Unset: whether the idle
// loop has a playing document. Returns the one set before.
std::function<bool()> set_swatch_playing_query(std::function<bool()> query);

class SHADER_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    explicit SHADER_BUTTON(QWidget* parent = nullptr);
    ~SHADER_BUTTON() override;

    // An equivalent shader changes nothing; another is kept as a copy, the cached picture
    // dropped and the swatch repainted.
    virtual void SetShader(const SHADER* shader);
    SHADER* GetSwatchShader() const { return m_shader.get(); }
    // The shader itself when it is exactly a colour, else null (the eyedropper then reads
    // the screen).
    KCOLOR* GetColorAt(int x, int y) override;
    // Paints at once when a paint was skipped during playback.
    void RedrawIfPostponed();
    bool IsPaintPostponed() const { return m_postponed; }
    // The face's cached picture (ramp, texture): null when not rendered.
    const QImage& CachedPicture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void DrawContent(QPainter& painter) override;

    KPTR<SHADER> m_shader;
    QImage m_picture;
    bool m_postponed = false;
    // The texture of a clip's file, kept while the clip names the same file.
    KPTR<TEXTURE> m_clip_texture;
    QString m_clip_name;
};

// The swatch of the current graphic's background: checked while the background shows; a
// click (Toggle) shows or clears it; as the shader window's target it runs the background's
// command with the shaders it is given. Without a title document it is unchecked and does
// nothing.
class SCREEN_SHADER_BUTTON : public SHADER_BUTTON, public SHADER_TARGET {
    Q_OBJECT
public:
    explicit SCREEN_SHADER_BUTTON(QWidget* parent = nullptr);
    ~SCREEN_SHADER_BUTTON() override;

    // 1 while a title document is open and its background shows, else 0.
    int GetCheck() const override;
    // Shows the background with the swatch's shader when hidden, else clears it.
    void Toggle();
    // A shader that is not the background's already becomes it; null clears a shown one.
    void ApplyShader(SHADER* shader);

    // ---- SHADER_TARGET ----
    // The graphic's background shader, else the window colour.
    SHADER* GetShader() override;
    // Shown, and run as the background's command when it differs from it.
    void SetShader(SHADER* shader) override;
    using SHADER_BUTTON::SetShader;
    QString GetName() override;
    // Shows the hidden background first.
    void Activate() override;
    int AcceptsFrameBufferTexture() const override { return 1; }

private:
    KPTR<SHADER> m_window_colour;
};

// The swatch of one detail of the current style (tag "face", "edg ", "shad", "ulin" or
// "frm " as a class code): checked while the selection (else the style) shows the detail;
// a click (Toggle) shows or hides it; as the shader window's target it runs the detail's
// shader command ("face_shader" ...) with the shaders it is given, learned and undone as
// any command. Made with its tag alone: DETAIL_SHADER_BUTTON(kclass_code("edg "), parent).
class DETAIL_SHADER_BUTTON : public SHADER_BUTTON, public SHADER_TARGET {
    Q_OBJECT
public:
    explicit DETAIL_SHADER_BUTTON(uint32_t tag, QWidget* parent = nullptr);
    ~DETAIL_SHADER_BUTTON() override;

    uint32_t Tag() const { return m_tag; }
    // 0 none, 1 all, 2 some of the selected nodes show the detail (without a selection,
    // whether the style shows it); 0 without a title document.
    int GetCheck() const override;
    // Shows the detail with the swatch's shader unless every selected node shows it, else
    // hides it (the swatch keeps its shader).
    void Toggle();
    // The swatch follows the style's detail (an underline without one the face's); a
    // detail the style lacks leaves a newer swatch shader, else the detail's default.
    void Refresh();
    // Runs the detail's shader command (learned, one undo step); false when it failed.
    bool RunCommand(SHADER* shader, int hide);

    // ---- SHADER_TARGET ----
    // The detail's shader as the style holds it now (the swatch follows it at once): a
    // command that changed it leaves no stale shader for the shader window to show.
    SHADER* GetShader() override;
    // Shown, and run as the detail's command when it differs from the swatch's shader. A
    // null shader (one that could not be built) changes nothing.
    void SetShader(SHADER* shader) override;
    using SHADER_BUTTON::SetShader;
    // "face", "edge", "shadow", "underline", "frame".
    QString GetName() override;
    // Shows a detail that is not shown everywhere first.
    void Activate() override;

private:
    SHADER* DefaultShader();
    // The detail shown on every selected node with the swatch's shader.
    void ShowEverywhere();

    uint32_t m_tag;
    KPTR<SHADER> m_own;
    KPTR<SHADER> m_default;
};

class RAMP_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    explicit RAMP_BUTTON(QWidget* parent = nullptr);
    ~RAMP_BUTTON() override;

    void SetRamp(const RAMP* ramp);
    RAMP* GetRamp() const { return m_ramp.get(); }
    // 0 top left, 1 top right, 2 bottom left, 3 bottom right, of the last click; a click on
    // the middle line counts as the upper or left half.
    int GetQuadrant() const;
    // The ramp's corner colour of the last click's quadrant (the top left one with an empty
    // face); kept in the button. Null without a ramp.
    KCOLOR* GetCornerColor();
    // A new colour of the rendered ramp's pixel at the client point, kept in the button
    // until the next query; null outside the face or without a ramp.
    KCOLOR* GetColorAt(int x, int y) override;
    QPoint LastClick() const { return m_click; }
    // The face rectangle clicks are measured from.
    QRect FaceRect();
    const QImage& CachedPicture() const { return m_picture; }

signals:
    // A press inside the face (right: the right button), after the command went out.
    void QuadrantClicked(bool right);

protected:
    void DrawContent(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

private:
    const QImage& Picture();

    KPTR<RAMP> m_ramp;
    QImage m_picture;
    QPoint m_click;
    KPTR<KCOLOR> m_corner;
    KPTR<KCOLOR> m_answer;
};

class EYEBUT : public BITMAP_BUTTON {
    Q_OBJECT
public:
    // The notification the parent gets (WM_CONTROL_COMMAND, first = code << 16 | id).
    static constexpr int picked_notification = 0x200;

    explicit EYEBUT(QWidget* parent = nullptr);
    ~EYEBUT() override;
    // Takes over the item id of the parent.
    bool AutoLoad(int id, QWidget* parent);
    // The picked colour (kept by the button: hold it in a KPTR to keep it); null before a pick.
    KCOLOR* GetColor() const;
    // Picks at a global screen point as a release there does; false when the point lies
    // on the eyedropper itself or over no window of the program.
    bool PickAt(const QPoint& global);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KPTR<KCOLOR> m_colour;
    QPointer<QWidget> m_owner;
};

// The colour prompt's Pick button becomes an eyedropper (installed with the views; removing
// puts back the maker there was before).
void install_prompt_eyedropper();
void remove_prompt_eyedropper();
