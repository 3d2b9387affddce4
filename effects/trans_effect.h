// TRANS_EFFECT: the base of the effects that run their frames as a job on the effect
// worker: the frame loop that drives a position from 0.0 to 1.0, the transitions' preset
// rates and units, and which graphic components a transition may move. CUT_EFFECT
// replaces the graphic on air in one step; CLEAR_EFFECT cuts to an emptied graphic.
//
// The frame loop makes one pass per raster step of its target's clock; the position moves
// on every second pass by two steps, so the picture changes once a frame. A pass that
// comes late takes the position of the step the clock has reached. Each pass composes its
// position into a field buffer (ComposeField) that goes to the target whole.
#pragma once

#include "effects/effect.h"
#include "klang/action.h"

#include <memory>

class EFFECT_JOB;
class EFFECT_THREAD;

class TRANS_EFFECT : public EFFECT {
    DECLARE_KCLASS(TRANS_EFFECT)

public:
    ~TRANS_EFFECT() override;

    void Serialize(ARCHIVE& archive) override;
    bool IsAllowedRestricted(int32_t components) const override;
    double GetPresetRate(int32_t preset) const override;
    bool IsUnitsAllowed(int32_t units) const override;
    int32_t GetDefaultUnits() const override;
    void Recompute() override;
    int StartJob() override;
    int RunJobStep() override;
    void EndJob() override;

    // The subclass composites or moves at each position here; it may change the position.
    virtual void OnPosition(double&) {}
    // Before a stepped frame (stepping mode) is drawn: what follows the position (a clip's
    // picture) is readied for it; the position stays as asked.
    virtual void OnSteppedPosition(double) {}
    virtual bool IsVertical() const { return false; }
    // The field of a position: false when the class draws none (the base).
    virtual bool ComposeField(double position, FBUF& field);

    // The frame loop, on the worker that runs the job (it gives the cancel flag).
    void RunJob(const EFFECT_THREAD* worker);
    // In stepping mode: the requested frame position only.
    void RunSingleFrame();
    bool HasJob() const { return m_job != nullptr; }

protected:
    explicit TRANS_EFFECT(KCLASS* record);
    TRANS_EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings);
    TRANS_EFFECT(KCLASS* record, const EFFECT* source);
    // The transition level of the archive: its schema word, then the effect body.
    void SerializeTransition(ARCHIVE& archive);
    // What cut and clear share: one more schema word before the transition's (they
    // recompute as one step); the field is the incoming picture with the static one behind it.
    void SerializeOneStep(ARCHIVE& archive);
    bool ComposeIncoming(FBUF& field) const;

private:
    std::unique_ptr<EFFECT_JOB> m_job;
};

class CUT_EFFECT : public TRANS_EFFECT {
    DECLARE_KCLASS(CUT_EFFECT)

public:
    CUT_EFFECT();
    explicit CUT_EFFECT(const EFFECT_SETTINGS& settings);
    explicit CUT_EFFECT(const EFFECT* source);

    KOBJ* Clone() const override { return new CUT_EFFECT(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override { SerializeOneStep(archive); }
    int32_t GetType() const override { return effect_cut; }
    bool WaitsForSpeed() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override;
    bool IsUnitsAllowed(int32_t units) const override { return units == units_none; }
    double GetStepFraction(double) const override { return 1.0; }
    void Recompute() override { RecomputeOneStep(); }
    // The still frame: the incoming picture with the static one behind it.
    void RenderFrame(int32_t frame) override;
    bool ComposeField(double, FBUF& field) override { return ComposeIncoming(field); }
};

class CLEAR_EFFECT : public TRANS_EFFECT {
    DECLARE_KCLASS(CLEAR_EFFECT)

public:
    CLEAR_EFFECT();
    explicit CLEAR_EFFECT(const EFFECT_SETTINGS& settings);
    explicit CLEAR_EFFECT(const EFFECT* source);

    KOBJ* Clone() const override { return new CLEAR_EFFECT(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override { SerializeOneStep(archive); }
    int32_t GetType() const override { return effect_clear; }
    bool WaitsForSpeed() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override { return components == components_all; }
    bool IsUnitsAllowed(int32_t units) const override { return units == units_none; }
    double GetStepFraction(double) const override { return 1.0; }
    void Recompute() override { RecomputeOneStep(); }
    // Empties the preview document instead of reading a file; always loaded.
    int LoadEventGraphic() override;
    // Cuts to the emptied graphic.
    bool ComposeField(double, FBUF& field) override { return ComposeIncoming(field); }
};
