// COMMAND_EFFECT: the sequence event that runs command text instead of bringing a graphic
// to air. Its graphic name is the text (a command, a macro call or a short program). When
// the event plays, the text is compiled as a command-effect program and started on the
// frame stack above the frame that was current; the event lasts until those frames have
// returned, honouring its delay and trigger wait like any event: a text started early
// waits paused until the event is due. Cancelling the event pops the frames it pushed,
// and no others.
//
// Text read from a sequence or effect file that lies outside the preferences' folders is
// not run (the refusal is reported once per file): a file brought in from elsewhere must
// not run commands when it is played.
//
// Its archive form, the schema word 1 and the effect body, is also the form of the
// transitions, motions and reveals: SerializeForm is its one copy.
#pragma once

#include "effects/effect.h"
#include "klang/action.h"
#include "klang/kframe.h"

#include <QString>
#include <cstdint>


class COMMAND_EFFECT : public EFFECT {
    DECLARE_KCLASS(COMMAND_EFFECT)

public:
    COMMAND_EFFECT();
    explicit COMMAND_EFFECT(const EFFECT_SETTINGS& settings);
    explicit COMMAND_EFFECT(const EFFECT* source);
    ~COMMAND_EFFECT() override;

    KOBJ* Clone() const override { return new COMMAND_EFFECT(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override { SerializeForm(*this, archive); }
    int32_t GetType() const override { return effect_command; }
    bool TransfersToProgram() const override { return false; }
    bool WaitsForSpeed() const override { return false; }
    bool IsAllowedRestricted(int32_t components) const override { return components == components_all; }
    bool IsUnitsAllowed(int32_t units) const override { return units == units_none; }
    void UpdateMotionFlag() override { MarkStarted(); }
    int LoadEventGraphic() override { return 1; }
    void Recompute() override { RecomputeOneStep(); }
    int SetupRenderings() override { return 0; }
    int RunJobStep() override;
    void EndJob() override;

    // The form: the schema word (1 written; a newer one refused) and the effect body.
    static void SerializeForm(EFFECT& effect, ARCHIVE& archive);

    // The file the event was read from (empty when it was made here), which decides
    // whether its text may run.
    const QString& GetOrigin() const { return m_origin; }
    // Whether the text was started (and its frames may still stand on the stack).
    bool IsRunning() const { return m_caller.get() != nullptr; }
    bool PausedAtStart() const { return m_paused_at_start; }

private:
    bool MayRun() const;
    bool StillWaits() const;

    KPTR<KFRAME> m_caller;       // the frame that was current when the text started
    KPTR<KFRAME> m_own;          // the frame the text was started in
    bool m_paused_at_start = false;
    QString m_origin;
};

// efx_cmd: the common effect parameters; the name is the command text, taken as given.
EFFECT* cmd_efx_cmd(int32_t control, double time, int32_t components, const QString& name, double rate,
                    int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                    const QString& outtime, int32_t channel);
ACTION* make_efx_cmd(const EFFECT& effect);
