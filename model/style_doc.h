// STYLE_DOC: the document of the current style (document kind 3, one per program): the
// FONT and LOOK that new text takes, and which detail of the look is the current one.
// Everything that changes the style goes through here: the setters, which keep clones of
// what they are given and record the whole document for undo, and the style-change
// bracket of the style editing commands (BeginStyleChange .. EndStyleChange), which makes
// the style private, applies the changed part to the selected text and stamps the change.
// Its window, the .sty glyph tables and the presets document come with the style editor;
// the eight style presets are reached through STYLE_PRESETS_LINK until then.
#pragma once

#include "core/kobj.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>

class DETAIL;
class FONT;
class LOOK;
class SHADER;

class STYLE_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(STYLE_DOC)

public:
    static constexpr uint16_t body_schema = 1;

    STYLE_DOC();
    ~STYLE_DOC() override;

    void DeleteContents() override;
    // Runs "font" and "look" without arguments; their results become the style.
    bool OnNewDocument() override;
    void Serialize(ARCHIVE& archive) override;

    // ---- the current style ----
    // The font and look; while none was chosen, style preset 1's (a copy taken quietly).
    FONT* GetFont();
    LOOK* GetLook();
    // Nothing for the object already held; otherwise the document is recorded for undo and
    // keeps a clone (null empties the slot). The look's detail index is held to its count.
    void SetFont(FONT* font);
    void SetLook(LOOK* look);
    void SetStyle(FONT* font, LOOK* look);
    int GetDetailIndex() const { return m_detail_index; }
    // A negative index changes nothing; otherwise recorded, at most count - 1 (0 for a look
    // without details).
    void SetDetailIndex(int index);
    DETAIL* GetDetail(int index);
    DETAIL* GetCurrentDetail();
    // Recorded for undo; the font becomes the style's own and takes the flag.
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetSmallCap(bool on);
    // In one style change, not applied to the selection: the look's first detail of the
    // kind takes the shader (null removes it); a detail that results becomes current.
    void SetDetailShaderOfKind(uint32_t kind, SHADER* shader);

    // Set when a style change was not applied to a selection; the letter command clears it.
    int GetFollowFlag() const { return m_follow; }
    void SetFollowFlag(int value) { m_follow = value; }
    uint32_t GetChangeStamp() const { return m_change_stamp; }
    // The font and look as they were when the last style change began.
    FONT* GetPreviousFont() const;
    LOOK* GetPreviousLook() const;
    // Recorded for undo; the current font and look become the committed pair, to which the
    // style returns when the text at the cursor gives none.
    void CommitCurrentStyle();
    FONT* GetCommittedFont() const;
    LOOK* GetCommittedLook() const;

    // ---- the style-change bracket ----
    // Records the document for undo, remembers font and look as the previous ones and gives
    // the style fresh copies to change.
    void BeginStyleChange();
    // The font changed when changed is the font; the look when it is the look, one of its
    // details or a detail's shader. With apply, a change reaches the selected text of the
    // current graphic. Sets the follow flag, puts the detail index back and stamps.
    void EndStyleChange(KOBJ* changed, bool apply);
    // Each in one style change: a clone of the detail goes in at the index (held to 0..count)
    // and becomes current (a negative index leaves the current one); a detail leaves.
    void InsertDetail(const DETAIL* detail, int index);
    void RemoveDetail(int index);
    // The style panel's typeface and size: the selected text's ("font_change") when there
    // is a selection, else the style's own ("font_edit").
    void ApplyTypefaceAndSize(const QString& name, double size);
    // After a font or look change: the modified state follows the glyph cache, and a blank
    // current graphic adopts the style.
    void StyleChanged();

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    void ResetStyleState();
    void ClampDetailIndex();
    // Recorded for undo; the style's own font takes the change.
    void ChangeOwnFont(void (FONT::*change)(bool), bool on);

    KPTR<FONT> m_font;
    KPTR<LOOK> m_look;
    int32_t m_detail_index = 0;
    uint8_t m_prerendered = 0;
    uint32_t m_change_stamp = 0;
    int m_follow = 0;
    KPTR<FONT> m_previous_font;
    KPTR<LOOK> m_previous_look;
    KPTR<FONT> m_committed_font;
    KPTR<LOOK> m_committed_look;
};

// The current-style document; with create one is made (hidden) when there is none.
STYLE_DOC* get_style_doc(bool create);
// The style document a command changes: made when there is none; without a document
// manager to make it in, the command fails ("There is no current style to change").
STYLE_DOC* require_style_doc();

// The eight style presets as the current style and the system variables reach them. The
// presets document installs its own; the default keeps the presets itself, each made
// from its default text on first use.
class STYLE_PRESETS_LINK {
public:
    static constexpr int preset_count = 8;

    virtual ~STYLE_PRESETS_LINK();
    // n from 1 to 8; null outside.
    virtual FONT* GetFont(int n);
    virtual LOOK* GetLook(int n);
    // Null empties the preset (the next read makes its default again).
    virtual void SetFont(int n, FONT* font);
    virtual void SetLook(int n, LOOK* look);
    // Lets go of every preset the default keeps.
    virtual void Reset();

private:
    KPTR<FONT> m_fonts[preset_count];
    KPTR<LOOK> m_looks[preset_count];
};

STYLE_PRESETS_LINK& style_presets_link();
STYLE_PRESETS_LINK* set_style_presets_link(STYLE_PRESETS_LINK* link);

// The style document as the rest of the program sees it: the font and look links answer
// from it, and "@font", "@fontlist", "@look" and "@looklist" read and write it and the
// presets. Installed with the title model.
void install_style_document();
void remove_style_document();
