// SHADER_DOC: the shader window's document (kind 8, files of type .shd). It holds the 18
// shader presets and connects the shader editor to the one swatch being edited, its
// target: every shader built in the editor goes to the target, which turns it into its
// own command, so undo and learning work as for any command.
//
// The .shd file: the common header, the schema word 1, the 18 presets as class-checked
// shader references, the common trailer. A file is read into a fresh document and taken
// over only when the whole of it was read and every preset is there.
#pragma once

#include "core/kobj.h"
#include "shell/browser_source.h"
#include "editviews/shaders/shader_target.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <functional>

class KCOLOR;
class SETTINGS;
class SHADER;

class SHADER_DOC : public DIVUD_DOC, public SHADER_TARGET_HOST, public BROWSER_SOURCE {
    DECLARE_SERIAL_CLASS(SHADER_DOC)

public:
    static constexpr int preset_count = 18;
    static constexpr uint16_t body_schema = 1;

    // Every preset dark grey; OnNewDocument puts in the defaults.
    SHADER_DOC();
    ~SHADER_DOC() override;

    // Slot 0-17 (preset numbers 1 to 18); null outside.
    SHADER* GetPreset(int slot) const;
    // For a slot below 18 and a shader: the document recorded for undo, a copy stored,
    // modified. The preset buttons are refreshed in any case.
    void SetPreset(int slot, const SHADER* shader);
    // The 18 defaults, the buttons refreshed, modified.
    void SetDefaults();
    // The settings' shader1..shader18: taken where they hold a shader (the document then
    // not modified), and given back.
    void ApplySettings(const SETTINGS& settings);
    void CollectSettings(SETTINGS& settings) const;

    // The target's shader; without a target the current style's detail is attached; with
    // neither, the fallback opaque white. Held by the caller: the target lets go of its own
    // shader as soon as it is given another, which a window's update may do meanwhile.
    KPTR<SHADER> GetCurrentShader();
    // The same attaching, then the target takes the shader; false without a target.
    bool SetCurrentShader(SHADER* shader);

    // ---- SHADER_TARGET_HOST ----
    void SetTarget(SHADER_TARGET* target) override;
    void NotifyChanged(SHADER_TARGET* target) override;
    void DetachTarget(SHADER_TARGET* target) override;
    SHADER_TARGET* CurrentTarget() const override { return m_target; }

    // What follows a change of the presets (the view's preset buttons) and the closing of
    // the window when its target goes.
    std::function<void()> refresh_buttons;
    std::function<void()> close_window;
    // How many times the buttons were refreshed (tests).
    int RefreshCount() const { return m_refreshes; }

    // The colour being edited in the shader window, when the window is there: its getter
    // and its setter. Without them the current shader stands for it when it is a colour.
    std::function<KCOLOR*()> edited_colour;
    std::function<void(KCOLOR*)> set_edited_colour;

    // A picture file as the target's texture: the current texture with that file, else a
    // new texture of it, the settings' nonnative_aspect and unknown_resolution taken over.
    // A picture that cannot be read is reported on the status line with a beep, and the
    // target is left as it was. False when nothing was given.
    bool UseTextureFile(const QString& path);

    // ---- BROWSER_SOURCE: the texture browser ----
    QString GetBrowserTitle(int mode) override;
    void ApplyBrowserItem(const QString& item, int mode) override;
    bool AcceptsBrowse(int kind, int mode) override;

    // The views are updated when the target's shader is not the one shown; the visible
    // views do their idle work.
    int OnIdleWork() override;

    // ---- clipboard: the colour (10) unless a texture is edited, the shader (11) always ----
    int GetCopyFormat() override;
    bool CanCopyFormat(int format) override;
    bool CanPasteFormat(int format) override;
    bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text) override;
    bool PasteFormat(int format, ARCHIVE& archive) override;

    // ---- the document ----
    void Serialize(ARCHIVE& archive) override;
    void DeleteContents() override;
    bool OnNewDocument() override;
    QString GetTypeName() const override;
    QString GetUntitledName() const override { return QString(); }
    // The window's title; with a target the form is told it too (a new target's title
    // shows its page afresh).
    void UpdateTitle() override;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    void ResetTarget();
    void AttachStyleTarget();
    void RefreshButtons();

    SHADER_TARGET* m_target = nullptr;
    KPTR<SHADER> m_fallback;
    int32_t m_target_flag = 0;
    KPTR<SHADER> m_presets[preset_count];
    int m_refreshes = 0;
};

// The command text of preset n's default (1-18); empty outside.
QString default_shader_preset_text(int n);

// The shader document (kind 8) with a create mode of the document manager; null when
// there is none and it is not made.
SHADER_DOC* get_shader_doc(int create_mode);

// The commands: preset number n (1-18) set from the current shader, or made current.
void cmd_set_shader_preset(int32_t number);
void cmd_select_shader_preset(int32_t number);

// The settings' shader presets go through the shader document (after the style presets'
// own links). Installed with the editing views, removed with them.
void install_shader_presets_settings();
void remove_shader_presets_settings();
