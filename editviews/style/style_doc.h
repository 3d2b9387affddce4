// STYLE_DOC: the current style (document kind 3, one per program, opened hidden at
// start-up): the FONT and the LOOK that new text receives, which of the look's details is
// the current one, and the style remembered for new text while the cursor moves. Typing,
// the style commands of the title model, the presets, the text cursor and the selection
// all go through it. The font and look it holds are its own copies: the setters store
// clones, and an editor makes the slot private (copy on write) before it changes one.
//
// It is also the .sty file: a font and a look, and for a style saved pre-rendered a table
// of the glyphs of the characters 1 to 127, whose bodies follow the archive and which the
// glyph cache loads in place of rendering them (style_doc_file.cpp).
//
// What it needs of parts not built here (the presets, the selection, the style window,
// the sample window, the letter glyphs) comes through STYLE_DOC_LINK.
#pragma once

#include "core/kobj.h"
#include "shell/browser_source.h"
#include "editviews/shaders/shader_target.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class DETAIL;
class FONT;
class GLYPH_DESC;
class KGEN_DOC;
class KOBJ_LIST;
class LETTER;
class LOOK;
class SHADER;

// The style document's command ids (its window's menus and the dedicated keyboard).
enum STYLE_COMMAND_ID : int {
    id_close_style = 33117,
    id_save_style = 33118,
    id_save_style_as = 33119,
    id_render_and_save_style = 33227,
    id_reset_style = 33215,
    id_print_style = 57607,
};

class STYLE_DOC : public DIVUD_DOC, public SHADER_TARGET, public BROWSER_SOURCE {
    DECLARE_SERIAL_CLASS(STYLE_DOC)

public:
    static constexpr uint16_t body_schema = 1;

    STYLE_DOC();
    ~STYLE_DOC() override;

    // ---- the current style ----
    // The font and look; while one is null it first takes style preset 1's.
    FONT* GetFont();
    LOOK* GetLook();
    // The held objects as they are (null while unset).
    FONT* PeekFont() const;
    LOOK* PeekLook() const;
    // Each records the document for undo and stores a clone; the same object again does
    // nothing; null empties the slot without a change notification.
    void SetFont(FONT* font);
    void SetLook(LOOK* look);
    // Both with one undo record and one change notification.
    void SetStyle(FONT* font, LOOK* look);
    // A negative index is ignored; otherwise recorded and held to the look's details (0
    // for a look without any).
    void SetDetailIndex(int index);
    int GetDetailIndex() const { return m_detail_index; }
    DETAIL* GetCurrentDetail();
    DETAIL* GetDetail(int n);
    // The style commands bold, italic and small_cap without a selection.
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetSmallCap(bool on);
    // face_shader and its sisters: the look's detail of the kind takes the shader (or is
    // removed by null) in one style change and becomes the current detail.
    void SetDetailShaderOfKind(uint32_t kind, SHADER* shader);

    // ---- following the text cursor ----
    void TakeStyleFromCursor();
    // The style new text takes is remembered (with an undo record) and restored.
    void RememberStyle();
    void RestoreRememberedStyle();
    FONT* GetRememberedFont() const;
    LOOK* GetRememberedLook() const;
    void SetRememberedFont(FONT* font);
    void SetRememberedLook(LOOK* look);
    // While set, cursor movement keeps the style instead of taking the text's.
    void SetKeepStyle(bool keep) { m_keep_style = keep ? 1 : 0; }
    bool GetKeepStyle() const { return m_keep_style != 0; }
    // The size of the last ordinary typeface, which a font given back to an ordinary
    // typeface takes again; the typeface panels keep the size the operator had there.
    double GetRememberedSize() const { return m_remembered_size; }
    void SetRememberedSize(double size) { m_remembered_size = size; }

    // ---- a change of the style by a command ----
    // Opens a change: the document recorded for undo, the font and look as they were
    // kept, the slots made private.
    void BeginStyleChange();
    // Closes it: views told, the change notification run when the font, the look or one
    // of its details (or a detail's shader) is the changed object, the style applied to
    // the selection when asked, the keep flag set when it was not.
    void EndStyleChange(KOBJ* changed, bool apply);
    FONT* GetPreviousFont() const;
    LOOK* GetPreviousLook() const;
    // The detail list edits of the current look, each one style change: a clone of the
    // detail goes in at the index (held to 0..count) and becomes current (a negative index
    // leaves the current one); a detail leaves (an index past the end takes none away).
    void InsertDetail(const DETAIL* detail, int index);
    void RemoveDetail(int index);
    // The style window's detail deletion and insertion, as recorded commands.
    void CutCurrentDetail();
    void InsertDetailAfterCurrent(DETAIL* detail);
    // The style panel's typeface and size (empty and 0 leave one as it is), as recorded
    // commands: the selected text's ("font_change") when there is a selection, else the
    // style's own ("font_edit").
    void ApplyTypefaceAndSize(const QString& name, double size);
    // After every font or look change: modified when a pre-rendered style's glyphs are
    // missing, the font's keyboard layout, a blank graphic takes the style.
    void OnStyleChanged();

    // ---- the clipboard (style_doc_clipboard.cpp): the current detail ----
    int GetCopyFormat() override;
    bool CanCopyFormat(int format) override;
    bool CanPasteFormat(int format) override { return CanCopyFormat(format); }
    bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text) override;
    bool PasteFormat(int format, ARCHIVE& archive) override;

    // ---- the document ----
    void DeleteContents() override;
    bool OnNewDocument() override;
    int OpenFile(const QString& path, uint32_t flags) override;
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    void Serialize(ARCHIVE& archive) override;
    void WritePictures(BYTE_FILE& file) override;
    int OnIdleWork() override;
    QString GetTypeName() const override;
    QString GetUntitledName() const override { return QString(); }
    QString GetSaveAsTitle() const override;
    int NewLikeThis() override { return 0; }
    // The style window's menu commands (save, save as, render and save, reset).
    bool OnKeyboardCommand(int id) override;
    bool HasWindowCommand(int id) const override;
    // Render and Save Style: warns about fills that are not letter based, saves with the
    // glyph table and reads the file back so that the cache holds the glyphs. 1 when
    // saved.
    int RenderAndSaveStyle();
    // The same save with the name given instead of asked for (no warning, no read back).
    int SaveRendered(const QString& path);
    bool IsRendering() const { return m_render != 0; }
    bool GlyphTableWritten() const { return m_glyph_table_written != 0; }

    // ---- SHADER_TARGET: the current detail's shader ----
    SHADER* GetShader() override;
    void SetShader(SHADER* shader) override;
    QString GetName() override;

    // ---- BROWSER_SOURCE: the typeface browser ----
    QString GetBrowserTitle(int mode) override;
    void ApplyBrowserItem(const QString& item, int mode) override;
    bool AcceptsBrowse(int kind, int mode) override;

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    void ResetStyleState();
    // Undo record, a private font, then one of its style flags.
    void SetFontFlag(void (FONT::*set)(bool), bool on);
    void AssignFont(FONT* font);
    void AssignLook(LOOK* look);
    int RenderedSave(const std::function<int()>& save);
    void RenderGlyphTable();
    void WriteGlyphBodies(BYTE_FILE& file);

    KPTR<FONT> m_font;
    KPTR<LOOK> m_look;
    int32_t m_detail_index = 0;
    uint8_t m_render = 0;
    uint32_t m_glyph_table_written = 0;
    std::unique_ptr<KOBJ_LIST> m_glyph_table;
    KPTR<FONT> m_remembered_font;
    KPTR<LOOK> m_remembered_look;
    KPTR<FONT> m_previous_font;
    KPTR<LOOK> m_previous_look;
    double m_remembered_size = 0.0;
    uint32_t m_keep_style = 0;
};

// The style document (kind 3) with a create mode of the document manager; null when
// there is none and it is not made.
STYLE_DOC* get_style_doc(int create_mode);
// The style document a command changes: made (hidden) when there is none, and then it
// leaves the selected text alone; without a document manager to make it in, the command
// fails ("There is no current style to change").
STYLE_DOC* require_style_doc();
// The archive's document when it is a style document.
STYLE_DOC* archive_style_doc(const ARCHIVE& archive);

// What the style document needs of parts built elsewhere. Each answer has a default that
// acts as if that part were not there; its owner installs its own.
class STYLE_DOC_LINK {
public:
    virtual ~STYLE_DOC_LINK();
    // Style preset 1 (presets document): default, the style presets' first.
    virtual FONT* PresetFont();
    virtual LOOK* PresetLook();
    // The style window: whether its form shows a stale state, and its idle step (by
    // default its form's, when it has one).
    virtual bool ViewIsStale(STYLE_DOC* document);
    virtual void ViewIdle(STYLE_DOC* document);
    // The sample window's idle slice; non-zero while it wants more time.
    virtual int SampleIdle();
    // A rendered glyph descriptor of one letter for a pre-rendered style (letter
    // glyphs): default none.
    virtual GLYPH_DESC* MakeStyleGlyph(LETTER* letter);
};
STYLE_DOC_LINK& style_doc_link();
// Not owned; returns the one installed before.
STYLE_DOC_LINK* set_style_doc_link(STYLE_DOC_LINK* link);

// The links by which the title model, the fonts, undo and the preferences reach the
// style document; installed with the command language, removed again by the second.
void install_style_document();
void remove_style_document();

// The change stamp of the last style change that changed something.
uint32_t style_change_stamp();
// Forgets which keyboard layout the style's fonts activated last.
void reset_style_layout_memory();
