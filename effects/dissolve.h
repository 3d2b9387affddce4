// DISSOLVE: the transition that cross-fades from the graphic on program to the graphic on
// preview, the incoming picture's weight growing linearly from 0 to 1 over the frame
// count. DIP1 to DIP6 differ from it only in their type code and class tag; they exist so
// that files holding them can be read (a sequence plays them as cuts).
#pragma once

#include "effects/trans_effect.h"
#include "klang/action.h"

class DISSOLVE : public TRANS_EFFECT {
    DECLARE_KCLASS(DISSOLVE)

public:
    DISSOLVE();
    explicit DISSOLVE(const EFFECT_SETTINGS& settings);
    explicit DISSOLVE(const EFFECT* source);

    KOBJ* Clone() const override { return new DISSOLVE(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override;
    int32_t GetType() const override { return effect_dissolve; }
    bool IsAllowedRestricted(int32_t components) const override;
    // Frame n of the frame count into the local buffer.
    void RenderFrame(int32_t frame) override;
    // Both fields mixed in one pass, each row at its field's position.
    bool RenderFieldPair(int32_t even_index, int32_t odd_index) override;
    // The mix of the program and the preview pictures at the position, the static picture
    // behind it.
    bool ComposeField(double position, FBUF& field) override;

    // The progress of the last frame made; -1.0 before the first.
    double GetProgress() const { return m_progress; }

protected:
    explicit DISSOLVE(KCLASS* record);
    DISSOLVE(KCLASS* record, const EFFECT* source);
    // The dissolve level of the archive: its schema word, then the transition's.
    void SerializeDissolve(ARCHIVE& archive);

private:
    void Mix(FBUF& field, double t);

    double m_progress = -1.0;
};

#define DECLARE_DIP(N)                                                                          \
    class DIP##N : public DISSOLVE {                                                            \
        DECLARE_KCLASS(DIP##N)                                                                  \
                                                                                                \
    public:                                                                                     \
        DIP##N();                                                                               \
        explicit DIP##N(const EFFECT* source);                                                  \
        KOBJ* Clone() const override { return new DIP##N(this); }                               \
        ACTION* GetAction() const override { return nullptr; }                                  \
        void Serialize(ARCHIVE& archive) override;                                              \
        int32_t GetType() const override { return effect_dip1 + (N - 1); }                      \
    };
DECLARE_DIP(1)
DECLARE_DIP(2)
DECLARE_DIP(3)
DECLARE_DIP(4)
DECLARE_DIP(5)
DECLARE_DIP(6)
#undef DECLARE_DIP
