// PLUGIN_EFFECT: the sequence event that applies one of the built-in DVE effects to the
// graphic, as a transition (its frames on the effect worker, its renderings like any
// transition's). It carries the DVE record and the channel it applies to; no DVE renderer
// is part of this system, so it draws like the transition base, and its still frame is
// the cut's picture at the position of the frame asked for.
//
// Files: an event that holds a DVE record cannot be written to a file (the save fails
// before its bytes are written, so the file saved before stays as it was). An event read
// from a file is read whole, and the file's load warnings say that this machine cannot
// play it; the sequence then plays it as a cut with its settings. Memory images (undo,
// the clipboard) carry the event with its record.
#pragma once

#include "effects/dve_plugin.h"
#include "effects/trans_effect.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>


class PLUGIN_EFFECT : public TRANS_EFFECT {
    DECLARE_KCLASS(PLUGIN_EFFECT)

public:
    enum APPLY_TO : int32_t { apply_preview = 0, apply_program = 1, apply_both = 2 };
    static constexpr uint16_t schema = 2;

    PLUGIN_EFFECT();
    PLUGIN_EFFECT(const EFFECT_SETTINGS& settings, DVE_PLUGIN* plugin, int32_t apply_to);
    explicit PLUGIN_EFFECT(const EFFECT* source);
    ~PLUGIN_EFFECT() override;

    KOBJ* Clone() const override;
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_plugin; }
    bool IsAllowedRestricted(int32_t components) const override;
    bool IsUnitsAllowed(int32_t units) const override { return units == units_seconds || units == units_frames; }
    // The cut's still frame, at the position of the index (1.0 at and past the end).
    void RenderFrame(int32_t index) override;

    DVE_PLUGIN* GetPlugin() const { return m_plugin.get(); }
    int32_t GetApplyTo() const { return m_apply_to; }

private:
    KPTR<DVE_PLUGIN> m_plugin;
    int32_t m_apply_to = apply_both;
};

// efx_plugin: the common effect parameters, then the DVE record and the channel it
// applies to.
EFFECT* cmd_efx_plugin(int32_t control, double time, int32_t components, const QString& name, double rate,
                       int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                       const QString& outtime, int32_t channel, KOBJ* dve_plugin, int32_t apply_to);
ACTION* make_efx_plugin(const EFFECT& effect);
