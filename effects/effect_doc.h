// EFFECT_DOC: the effect document (kind 17, .efx). It plays one effect on its own by making
// it the only event of a private sequence that is never shown, so a single effect runs
// through the same player as a sequence. It also renders single frames of an effect: the
// frame's copy of the effect is held afterwards (the held still) so the next frame of the
// same effect reuses its renderings instead of setting them up again.
//
// The effect form, the motion window's control bar and the roll's rate check are reached
// through effect_doc_hooks.h; until they exist the document does without them.
#pragma once

#include "core/kobj.h"
#include "shell/divud_doc.h"
#include "shell/playback_buttons.h"

#include <cstdint>
#include <memory>

class EFFECT;
class FBUF;
class KGEN_DOC;
class QWidget;
class SEQ_DOC;
struct VIDEO_RASTER;

// How a frame is made of its two fields (effect_frame, effect_save).
enum EFFECT_FRAME_HOW : int32_t { interleave_fields = 1, reverse_interleave_fields = 2, frame_per_field = 3 };

class EFFECT_DOC : public DIVUD_DOC, public PLAYBACK_BUTTONS {
    DECLARE_SERIAL_CLASS(EFFECT_DOC)

public:
    // A held still is let go once it is older than this.
    static constexpr int64_t still_expiry_ms = 50000;

    EFFECT_DOC();
    ~EFFECT_DOC() override;

    EFFECT* GetEffect() const;
    // Becomes event 0 of the private sequence (null: no event); the form reloads.
    void SetEffect(EFFECT* effect);
    SEQ_DOC* Sequence() const { return m_sequence.get(); }

    // Starts the effect (it becomes the current one); the private sequence's playing flag.
    // Nothing starts while it plays or for a null effect.
    int Play(EFFECT* effect, bool swap, bool validate_roll);
    bool IsPlaying() const;
    bool IsPaused() const;
    int32_t PlayStateFlag() const { return m_play_state; }

    // One frame of the effect at field_index (2 x frame + field), its fields combined as
    // `how` says; the effect runs to the frame inside this call. Null when nothing could
    // be captured. The result is on the temporary list.
    FBUF* RenderEffectFrame(EFFECT* effect, int32_t field_index, int32_t how);
    // A frame of a new effect of the type with default settings over frame_count frames
    // (below 1: 1), for a host that names effects by type; an unknown type reports an
    // error and gives null.
    FBUF* RenderEffectFrameOfType(int32_t type, int32_t components, int32_t field_index, int32_t frame_count,
                                  int32_t how, const VIDEO_RASTER& raster);
    // The host's frame request is the same render.
    FBUF* RenderHostFrame(int32_t type, int32_t mode, int32_t position, int32_t duration, int32_t fields,
                          const VIDEO_RASTER& raster)
    {
        return RenderEffectFrameOfType(type, mode, position, duration, fields, raster);
    }

    // The held still: its resources go, and the private sequence's run ends.
    void ReleaseHeldStill();
    // The clip the document plays stops: the held still goes, and with it the private
    // sequence's run that cued the graphic's external clip. The plug-in server calls it
    // before it loads, edits or pushes a graphic of the program's.
    void StopClipPlayback();
    // When the title document is one the held effect renders from.
    void ReleaseIfUsing(const KGEN_DOC* document);
    bool IsHoldingStill() const;
    bool IsStillExpired() const;
    // Milliseconds since the last single frame while a still is held; -1 when none is.
    int64_t HeldStillAge() const;
    // The control id when the window is the form's RUN, PAWS or STOP button (or inside
    // one), else 0: the windows that keep the normal cursor while the effect plays.
    int IsPlaybackButton(const QWidget* window) const override;

    // The effect window's File rows: Save Effect and Save Effect As.
    enum : int { id_save_effect = 33746, id_save_effect_as = 33747 };
    bool OnKeyboardCommand(int id) override;
    bool HasWindowCommand(int id) const override;

    // ---- DIVUD_DOC ----
    void Serialize(ARCHIVE& archive) override;
    void DeleteContents() override;
    int OnIdleWork() override;
    int OpenFile(const QString& path, uint32_t flags) override;
    int GetPlayState() const override;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    // The field is drawn into the document's buffer for the frame's first or second field
    // (which) when nobody else holds it, else into a new one that is kept in its place.
    // An interleaved frame's first field asks for both at once: both_fields says whether
    // the effect drew them so.
    FBUF* CaptureField(EFFECT* effect, int32_t field_index, int32_t how, int32_t field, int which,
                       bool* both_fields = nullptr);
    // The held buffer of a frame's first (0) or second (1) field when nobody else holds it.
    FBUF* FreeFrameBuffer(int which) const;
    bool Reusable(const EFFECT* effect) const;
    void ValidateRoll(EFFECT* effect);
    void RefreshControls();

    KOBJ* m_effect = nullptr;   // counted EFFECT
    std::unique_ptr<SEQ_DOC> m_sequence;
    int32_t m_play_state = 0;
    int64_t m_still_stamp = 0;
    // The content counts of the channel graphics the held copy rendered from, as they
    // stood after its last frame.
    uint64_t m_held_preview_count = 0;
    uint64_t m_held_program_count = 0;
    // What a load read, until it is given to the form or taken as the current effect.
    KOBJ* m_loaded_effect = nullptr;
    // The buffers the last single frame's two fields were drawn into, kept for the next
    // frame: a new frame-sized buffer costs the first touch of every one of its pages, many
    // times what drawing a field over one already touched does.
    KPTR<FBUF> m_field_buffers[2];
};

// The effect document of the document manager (create: made hidden when missing); null
// when there is none.
EFFECT_DOC* get_effect_doc(bool create);
// Which effect document get_effect_doc answers (tests put their own; null: the manager's).
using EFFECT_DOC_SOURCE = EFFECT_DOC* (*)(bool create);
EFFECT_DOC_SOURCE set_effect_doc_source(EFFECT_DOC_SOURCE source);
// The clock of held stills (monotonic ms); tests install their own. Returns the previous.
using EFFECT_DOC_CLOCK = int64_t (*)();
EFFECT_DOC_CLOCK set_effect_doc_clock(EFFECT_DOC_CLOCK clock);

// A render through the effect document plays the effect over the channel's preview and
// program graphics and ends with the application's trigger set: while a sequence plays or
// waits at a pause (or the effect document plays an effect) it would change what is on air
// or release the waiting event. Then the reason it cannot run; else empty.
QString effect_render_refusal();
