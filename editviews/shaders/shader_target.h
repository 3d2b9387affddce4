// SHADER_TARGET: what the shader window edits, embedded in its owner (a detail or
// background swatch, or the current style's current detail). The shader window's
// document keeps one target at a time and gives it every shader built in the editor, so
// that the change runs as the target's own command. The window's document reaches the
// targets through SHADER_TARGET_HOST, which it installs; without one no shader window is
// open and the interface's own operations do nothing.
#pragma once

#include <QString>

class SHADER;
class SHADER_TARGET;

// The shader presets document as its targets see it.
class SHADER_TARGET_HOST {
public:
    virtual ~SHADER_TARGET_HOST() = default;
    virtual void SetTarget(SHADER_TARGET* target) = 0;
    // The target's shader changed outside the shader window.
    virtual void NotifyChanged(SHADER_TARGET* target) = 0;
    // The target goes: when it is the current one, the target is cleared and the shader
    // window closes.
    virtual void DetachTarget(SHADER_TARGET* target) = 0;
    virtual SHADER_TARGET* CurrentTarget() const = 0;
};
// Not owned; returns the host installed before.
SHADER_TARGET_HOST* set_shader_target_host(SHADER_TARGET_HOST* host);
SHADER_TARGET_HOST* shader_target_host();

class SHADER_TARGET {
public:
    SHADER_TARGET() = default;
    SHADER_TARGET(const SHADER_TARGET&) = delete;
    SHADER_TARGET& operator=(const SHADER_TARGET&) = delete;

    // The target's current shader (none: null).
    virtual SHADER* GetShader() = 0;
    // The shader editor hands over a new shader.
    virtual void SetShader(SHADER* shader) = 0;
    // The text of the shader window's title.
    virtual QString GetName() = 0;
    // Makes this object the shader window's target.
    virtual void Activate();
    virtual void NotifyChanged();
    virtual ~SHADER_TARGET();
    // Whether this object is the shader window's current target.
    virtual bool IsTarget() const;
    // Whether a texture grabbed from the frame buffer may be given to it.
    virtual int AcceptsFrameBufferTexture() const { return 0; }
};
