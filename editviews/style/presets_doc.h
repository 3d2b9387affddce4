// PRESETS_DOC: the eight style presets (document kind 6, files of type .pst), each a FONT
// and a LOOK that the operator recalls with Shift+F1 to Shift+F8 or a click on the presets
// window, and stores from the current style with a right click. A slot that is empty makes
// its default on first use. The presets also travel with the settings (font1..8,
// look1..8) and are reached by "@fontlist" and "@looklist"; all of these go through the
// document once it exists (install_presets_document).
//
// The .pst file: the common header, the schema word 1, then for presets 1 to 8 the font
// and the look as class-checked object references, then the common trailer. A file is
// read into a fresh document and taken over only when the whole of it was read.
#pragma once

#include "core/kobj.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <memory>

class FONT;
class KGEN_DOC;
class LOOK;
struct COMMAND_UI;

// The presets window's and the main frame's command ids.
enum PRESETS_COMMAND_ID : int {
    id_reset_presets = 33216,
    id_pick_style = 33054,
    id_pick_look = 33055,
    id_pick_font = 33056,
    id_pick_presets = 33071,
    // Select preset n: id_select_preset_base + n (33057 to 33064).
    id_select_preset_base = 33056,
    // Set preset n from the current style: id_set_preset_base + n (33190 to 33197).
    id_set_preset_base = 33189,
};

class PRESETS_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(PRESETS_DOC)

public:
    static constexpr int preset_count = 8;
    static constexpr uint16_t body_schema = 1;

    PRESETS_DOC();
    ~PRESETS_DOC() override;

    // n from 1 to 8, the default made when the slot is empty; null outside.
    FONT* GetFont(int n);
    LOOK* GetLook(int n);
    // The slot as it is (null while empty).
    FONT* PeekFont(int n) const;
    LOOK* PeekLook(int n) const;
    // Stores the object (the slot made private when it is shared); modified unless the
    // old one is equivalent. Callers check n.
    void SetFont(int n, FONT* font);
    void SetLook(int n, LOOK* look);
    // For n in 1-8: the document recorded for undo, a null font or look taken from the
    // current style (nothing without one), both stored, n current.
    void SetPreset(int n, FONT* font, LOOK* look);
    // Records the selection for undo; outside 1-8 clears the current preset; else the
    // current style takes the preset and, unless undo restores, the selected text too.
    void SelectPreset(int n);
    // The preset equal to the current style (the current one first); 0 when none.
    int FindCurrentPreset();
    // The first preset whose font and look are equivalent to the given ones (a null one
    // is not compared); 0 when none or both are null.
    int FindMatchingPreset(FONT* font, LOOK* look);
    // The distinct styles of the graphic's letters into presets 1, 2 ..., then preset 1
    // selected.
    void PickFromGraphic(KGEN_DOC* graphic);
    int GetCurrent() const { return m_current; }

    // The menu entry of a select (or set) command: "3 - Arial 80.\tShift+F3" ("\t03").
    QString PresetMenuText(int id);
    // Texts and check marks of 33057-33064 and 33190-33197, and the dedicated keyboard's
    // lamps; false for other ids.
    bool UpdatePresetCmdUI(COMMAND_UI& ui);
    // The window's commands, run through their record stubs; false for other ids.
    bool OnCommand(int id);
    int LampState(int n) const { return n >= 1 && n <= preset_count ? m_lamps[n - 1] : 0; }

    // ---- the document ----
    void Serialize(ARCHIVE& archive) override;
    void DeleteContents() override;
    bool OnNewDocument() override;
    int OnIdleWork() override;
    QString GetTypeName() const override;
    QString GetUntitledName() const override { return QString(); }
    int NewLikeThis() override { return 0; }
    bool OnKeyboardCommand(int id) override;
    bool HasWindowCommand(int id) const override;

    // What the presets window does on its idle pass; installed by the window.
    struct VIEW_LINK {
        virtual ~VIEW_LINK() = default;
        virtual bool Visible() = 0;
        virtual int IdleUpdate(int count) = 0;
    };
    void SetViewLink(VIEW_LINK* link) { m_view_link = link; }
    int IdleCount() const { return m_idle_count; }

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    class FRAME_COMMANDS;

    void ClearPresets();

    KPTR<FONT> m_fonts[preset_count];
    KPTR<LOOK> m_looks[preset_count];
    int32_t m_current = 0;
    int32_t m_lamps[preset_count] = {};
    VIEW_LINK* m_view_link = nullptr;
    int m_idle_count = 0;
    std::unique_ptr<FRAME_COMMANDS> m_frame_commands;
};

// The presets document (kind 6) with a create mode of the document manager; null when
// there is none and it is not made.
PRESETS_DOC* get_presets_doc(int create_mode);

// The presets document's links: the style presets, undo of a selection, the settings'
// font1..8 and look1..8. Installed with the editing views, removed with them.
void install_presets_document();
void remove_presets_document();

// The commands of the presets.
void cmd_set_style_preset(int32_t number);
void cmd_select_style_preset(int32_t number);
void cmd_pick_style();
void cmd_pick_font();
void cmd_pick_look();
void cmd_pick_presets();
