// KGEN_DOC: the title (graphic) document, document kind 1. It owns one display-node tree
// (a ROOT with its layers), the node that commands address (@node) and the node new
// nodes are attached to (@attachnode), the world rectangle whose pixels are stale, the
// background, the save options, the graphic type with its scrolling, the associated clip
// and effect, and the per-graphic options the nodes ask for.
//
// kgen_doc.cpp holds the life cycle, the tree, the modified state, the window title and
// the graphic as command text; kgen_doc_file.cpp the native body and the file road
// (opening by type, the native save, the load take-over); kgen_doc_current.cpp the
// current field, the scroll state, the blank test and the flush of the stale area;
// kgen_doc_channel.cpp what the channel controller asks of a preview or program graphic
// (its view's output, copies between graphics, a change of standard). The layer
// functions (numbering, finding and moving layers) are implemented with the layer code
// (layer.cpp); the selection, the text cursor, hit testing, deletion, find and replace
// and text to field in files of their own (selection.cpp, text_cursor.cpp, ...).
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "klang/remote_mark.h"
#include "shell/graphic_file_interface.h"
#include "shell/browser_source.h"
#include "shell/divud_doc.h"
#include "video/title_channel_doc.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class BYTE_FILE;
class CURVE;
class DNODE;
class FBUF;
class FIELD;
class FONT;
class GLYPH_RECORD_LIST;
class KGEN_RENDERER;
class KNODE;
class LAYER;
class LETTER;
class LOOK;
class MEMFILE;
class ROLLINFO;
class ROOT;
class SHADER;
class TEXTURE;
class TITLE_RENDER_VIEW;

// Effect type codes of a graphic.
enum GRAPHIC_TYPE : int32_t { graphic_reveal = 14, graphic_roll = 15, graphic_crawl = 16, graphic_cut = 17 };

// The extensions of native graphic files: the graphic template's (".qvx" as installed)
// and the file family's ".kvo".
QString get_graphic_filter_ext();
QString get_native_graphic_ext();

class KGEN_DOC : public DIVUD_DOC, public GRAPHIC_FILE_INTERFACE, public TITLE_CHANNEL_DOC, public BROWSER_SOURCE {
    DECLARE_SERIAL_CLASS(KGEN_DOC)

public:
    // ---- BROWSER_SOURCE: the graphics and backgrounds browsers (kgen_doc_browser.cpp) ----
    QString GetBrowserTitle(int mode) override;
    // Graphics: file_open of the item; backgrounds: replace_background; both learned,
    // with the settings' aspect choices.
    void ApplyBrowserItem(const QString& item, int mode) override;
    bool AcceptsBrowse(int kind, int mode) override;

    // Glyph recording (the save option glyph_record).
    enum GLYPH_RECORDING : uint32_t { glyphs_always = 0, glyphs_never = 1, glyphs_sometimes = 2 };
    // Scroll flag bits.
    enum SCROLL_FLAG : uint8_t { scroll_vertical = 0x1, scroll_horizontal = 0x2 };
    // GetCurrentField flags: 1 and 2 create a field when there is none; 4 also makes its
    // cursor letter the current node.
    enum FIELD_LOOKUP : int { field_look = 0, field_create = 2, field_place_cursor = 4 };
    // The newest body schema.
    static constexpr uint16_t body_schema = 8;

    KGEN_DOC();
    ~KGEN_DOC() override;

    void DeleteContents() override;
    bool OnNewDocument() override;

    // ---- the tree ----
    // The root, made (empty) when there is none.
    ROOT* GetRoot();
    ROOT* GetRootIfAny() const;
    // Takes a root (a new empty one for null): the old one is emptied and let go, the new
    // one points back at this document and becomes the current node.
    void SetRoot(ROOT* root);
    void DetachRoot();
    bool ContainsNode(const KNODE* node) const;

    DNODE* GetCurrentNode() const;
    // Null is ignored. The old node loses the role, the node becomes current and attach
    // node, and is told so.
    void SetCurrentNode(DNODE* node);
    DNODE* GetAttachNode() const;
    void SetAttachNode(DNODE* node);

    // Numbers the tree in pre-order for undo: tree index and attach code of every node.
    void NumberNodes();

    // ---- modified state and the stale area ----
    // An empty graphic never counts as modified (blank, background hidden, no file name).
    void SetModified(bool modified) override;
    // Inside the background and clip setters only their own flag follows; else all three.
    void SetModifiedFlag(bool modified) override;
    void SetBackgroundModified(bool modified);
    void SetClipModified(bool modified);
    bool LayersModified() const { return m_layers_modified != 0; }
    bool BackgroundModified() const { return m_background_modified != 0; }
    bool ClipModified() const { return m_clip_modified != 0; }
    // Grows the world rectangle whose pixels are stale.
    void InvalidateRect(const DRECT& rect);
    // Goes up with every change of the graphic's content (each modified mark set or
    // cleared, each stale area, undo's restores included): whatever was made of the
    // graphic at one count is out of date at another.
    uint64_t GetContentCount() const { return m_content_count; }
    const DRECT& GetDirtyRect() const { return m_dirty; }
    void ClearDirtyRect() { m_dirty = DRECT(); }
    // The serial the scroll setters take; node areas are stamped again when older.
    uint32_t GetChangeStamp() const { return m_change_stamp; }
    void TakeChangeStamp();

    // ---- selection (selection.cpp) ----
    // What the selection, deletion and transform commands name.
    enum SELECT_WHAT : int {
        what_rowend = 10, what_none = 20, what_letter = 21, what_node = 22, what_word = 23, what_row = 24,
        what_field = 25, what_all = 26, what_nomore = 27, what_more = 28, what_clear = 29, what_previous = 30,
        what_selected = 31, what_select_or_all = 32, what_tabend = 33, what_font = 34, what_look = 35,
        what_style = 36, what_letters = 37, what_cursor = 38, what_layers = 43, what_all_at_tab = 44,
    };
    // A selection routine's call for each node it visits.
    using NODE_VISIT = void (*)(DNODE* node, void* context);

    int GetSelectedCount() const { return m_selected_count; }
    // A changed count asks for a fresh cached image and a redraw; 0 also ends extending.
    void SetSelectedCount(int count);
    bool HasSelection() const { return m_selected_count != 0; }
    // How many of the selected nodes show a detail kind (a class code): 0 none, 1 all, 2
    // some; without a selection 1 when the current style's look shows it. Moves nothing.
    int GetDetailShownState(uint32_t kind) const;
    // Counts the selected nodes of the tree again.
    void RecountSelection();
    uint32_t GetExtendSelection() const { return m_extend_selection; }
    void SetExtendSelection(uint32_t flag) { m_extend_selection = flag; }
    bool IsExtendingSelection() const { return m_extend_selection != 0; }
    void SetExtendingSelection(bool on) { m_extend_selection = on ? 1 : 0; }
    // Selects (on) or clears every node of the tree (clearing with nothing selected does
    // nothing).
    void SelectAll(bool on);
    void DeselectUnlessExtending();
    // The siblings from first through last (to the end of the run when last does not follow).
    void SetSelectRun(DNODE* first, DNODE* last, bool on);
    // The letters from, to (both in): all selected, or all cleared when they all were.
    void SelectLetters(LETTER* from, LETTER* to);
    // The letters the cursor crossed between a and b; a flag tells that the cursor stood
    // in the free space after that row end.
    void SelectRange(LETTER* a, LETTER* b, bool a_free, bool b_free);
    // The "select" command's choice: what the code names at the cursor is selected.
    void SelectByWhat(int what);
    DNODE* GetFirstSelectedNode() const;
    DNODE* GetLastSelectedNode() const;
    // Selects by the code (31 keeps the selection), visits the selected nodes in tree order
    // with the extend flag held on, makes the last one current and, unless 31, clears the
    // selection. layers (when given) receives the sorted numbers of the layers touched.
    void ApplyToSelection(int what, NODE_VISIT visit, void* context, std::vector<int>* layers);
    // The same for node commands: a selected field stands for its letters.
    void ForEachSelectedNode(int what, NODE_VISIT visit, void* context, std::vector<int>* layers);
    void ApplyStyleToSelection(KOBJ* font, LOOK* look, int flags);
    // A field whose letters are all selected takes its first letter's style.
    void SyncFieldStyles();
    // The selected letters' text from the first selected node (alignment codes as tabs,
    // other control codes but newlines as blanks).
    QString GetSelectedText(LETTER** first, LETTER** last, bool same_field_only) const;
    // The current layer's box (a field's selected letters when the field is not selected);
    // true when empty.
    bool GetSelectionBox(DRECT& out);
    bool IsFieldWithoutSelection() const;

    // ---- the text cursor (text_cursor.cpp; tab columns in tab_columns.cpp) ----
    // One move of the command "text_cursor" by its direction code; the point (world
    // units) serves the moves to a point, a row and column.
    void MoveCursor(int direction, const DPOINT& point);
    LETTER* CursorToFirstLetter();
    LETTER* CursorToLastLetter();
    void CursorHome();
    void CursorEnd();
    // Left, right, up and down as the field's orientation maps them.
    void CursorLeft();
    void CursorRight();
    void CursorUp();
    void CursorDown();
    void CursorNextLetter();
    void CursorPrevLetter();
    // To the row below (above), keeping the cursor's place along the row.
    void CursorRowBelow();
    void CursorRowAbove();
    void CursorWordBegin();
    void CursorWordEnd();
    void CursorNextWord();
    void CursorPrevWord();
    void CursorRowBegin();
    void CursorRowEnd();
    void CursorNextRow();
    void CursorPrevRow();
    void CursorInsertRow();
    // Row (from 1) of the current field, appending rows while they fit.
    void CursorGotoRow(int row);
    void CursorNearest(const DPOINT& point, bool in_field, bool append_rows);
    void CursorSetPosition(const DPOINT& point);
    void GotoTabColumn(int n);
    void CursorNextTabColumn();
    void CursorPrevTabColumn();
    bool CursorRowHasAlignCode();

    // ---- hit testing (hit_test.cpp) ----
    // The node under the world point, from start (null: the root) on in pre-order to stop
    // (null: the end); letters beat what holds them, locked layers are never hit. Without
    // strict the node nearest by its centre answers when nothing is hit.
    DNODE* HitTest(const DPOINT& point, DNODE* start, DNODE* stop, bool strict, bool letters_only);
    LETTER* HitTestLetter(const DPOINT& point, DNODE* start, DNODE* stop, bool strict);

    // ---- deletion, find and replace, text to field (text_delete.cpp, text_find.cpp,
    // text_to_field.cpp) ----
    void DeleteText(int what);
    void DeleteLetter(LETTER* letter);
    void DeletePrevious();
    // The first letter of the next match from start (wrapping round the graphic) up to
    // stop (null: start); last gets its last letter. A match lies inside one field.
    LETTER* MatchForward(const QString& find, LETTER* start, LETTER* stop, LETTER** last, bool match_case,
                         bool whole_word);
    LETTER* MatchBackward(const QString& find, LETTER* start, LETTER* stop, LETTER** last, bool match_case,
                          bool whole_word);
    // Searches from the cursor; with a replace text the matches are replaced. The last
    // letter of the last match, or null.
    LETTER* FindForward(const QString& find, const QString* replace, bool match_case, bool whole_word, bool all,
                        bool quiet);
    LETTER* FindBackward(const QString& find, const QString* replace, bool match_case, bool whole_word, bool all,
                         bool quiet);
    // The selected letters (of one field) give way to letters of the text in the style of
    // the first; the first new letter (null when nothing was replaced), last the last.
    LETTER* ReplaceSelection(const QString& text, LETTER** last);
    // The selected text moves into new fields of its own, every letter where it was; with
    // multiple, one field per run of selected letters in a row.
    void TextToField(int multiple);
    void SelectAll(int select) override { SelectAll(select != 0); }

    // ---- options and flags the nodes read ----
    uint32_t GetGlyphRecording() const { return m_glyph_recording; }
    void SetGlyphRecording(uint32_t option) { m_glyph_recording = option; }
    uint32_t GetInsertMode() const { return m_insert_mode; }
    void SetInsertModeValue(uint32_t mode) { m_insert_mode = mode; }
    // Records the graphic's data for undo, stores the mode and has the cursor drawn anew.
    void SetInsertMode(bool insert);
    void RequestCacheRefresh() { m_cache_refresh_pending = 1; }
    void ClearCacheRefresh() { m_cache_refresh_pending = 0; }
    bool IsCacheRefreshPending() const { return m_cache_refresh_pending != 0; }

    // Layer macros run only for graphics made here or opened from the graphics folders;
    // the refusal is reported once per document.
    bool MayRunLayerMacros();

    // ---- layers (layer.cpp) ----
    LAYER* GetFirstLayer() const;
    // n below 1 gives layer 1; null past the last.
    LAYER* GetLayer(int n) const;
    int GetLayerCount() const;
    LAYER* GetCurrentLayer() const;
    int GetCurrentLayerNumber() const;
    int GetLayerNumber(const LAYER* layer) const;
    void SetLayerNumber(LAYER* layer, int n);
    int FindLayerByName(const QString& name, bool case_sensitive) const;
    LAYER* FindLayerByNamePrefix(const LAYER* after, const QString& text, bool prefix, bool case_sensitive) const;
    bool GetLayerName(int n, QString& out) const;
    bool HasNamedLayer() const;
    bool HasAutomationLayers() const;
    bool HasAutomationFields() const;
    LAYER* FindAutomationLayer(const LAYER* after, uint32_t id) const;
    LAYER* NextAutomationLayer(uint32_t id) const;
    void GetLayerBoxesUnion(DRECT& out) const;
    // Whether a node of the tree other than the given one shows a clip (video) shader.
    bool OtherNodeUsesClipShader(const DNODE* node) const;
    bool OtherNodeUsesVideoShader(const DNODE* node) const;
    // Some shape of the layer (numbered from 1), or a shown letter of one of its fields,
    // has a detail filled by a clip. With active_only only a clip that plays counts: no
    // clip plays here (a clip fill shows its first picture), so that answer is false.
    bool LayerUsesClipShader(int layer, bool active_only) const;

    // ---- rendering (kgen_doc_render.cpp) ----
    // The view that shows the document; not owned, it removes itself when it goes.
    // Without one the view maker installed for the program (if any) gives one.
    TITLE_RENDER_VIEW* GetRenderView();
    void SetRenderView(TITLE_RENDER_VIEW* view);
    bool IsRenderView(const TITLE_RENDER_VIEW* view) const { return view && m_render_view == view; }
    // The view's renderer when it matches and video is online, else a new one of its own
    // frame buffer (on the temporary list).
    KGEN_RENDERER* MakeRenderer(const VIDEO_RASTER& raster, const DMATRIX& transform, int quality, int mode);
    // Frame buffers of the graphic, on the temporary list.
    FBUF* RenderRect(const VIDEO_RASTER& raster, const DRECT& world, const INT_RECT& pixels, int quality, int mode);
    FBUF* RenderWhole();
    FBUF* RenderPage(int page, int mode, int quality);
    // The idle loop's render step for this document and the ways to finish rendering.
    int OnIdleWork() override;
    int OnIdleWork(int count);
    int IdleRenderStep(int count);
    void RenderToCompletion() override;
    void RenderUntilInput();
    void RenderPendingNow() override;
    // The glyph records of a file save: descriptors add themselves while the body is
    // written; after it WriteGlyphRecords appends them and patches their offsets.
    GLYPH_RECORD_LIST* MakeGlyphRecordList();
    void WriteGlyphRecords(BYTE_FILE& file);

    // ---- the document's own operations (kgen_doc.cpp) ----
    bool IsTitleActive() const { return m_title_active != 0; }
    void UpdateTitle() override;
    // The channel's name as the channel controller gives it.
    QString GetTypeName() const override;
    // A refusal of a newer title file calls it a graphic.
    QString GetSchemaName() const override { return QStringLiteral("Graphic"); }
    // The layer names, each cut to 20 characters and followed by a blank, up to the layer
    // at which the text first passes 50 characters.
    QString GetDescription() const;
    bool NeedsDisplayUpdate() const;
    // The current field's text (the field made when needed), blank runs as single spaces.
    QString GetCurrentFieldText();
    // The graphic as the command text that rebuilds it, written to the macro being learned;
    // with with_text it is also kept as the learned text and returned.
    QString Learn(bool with_text);
    const QString& GetLearnedText() const { return m_learned_text; }
    // Some node has a glyph descriptor whose glyph is stored in the file.
    bool HasStoredGlyphs() const override;
    int32_t GlyphRecording() const override
    {
        return m_glyph_recording < glyphs_sometimes ? int32_t(m_glyph_recording) : int32_t(glyphs_sometimes);
    }
    // Sets the current field's baseline curve (the field made with a placed cursor).
    bool SetCurrentFieldBaseline(CURVE* curve);
    void SetLinkedDocument(KGEN_DOC* document) { m_linked_document = document; }
    KGEN_DOC* GetLinkedDocument() const { return m_linked_document; }
    uint32_t GetMainViewIndex() const { return m_main_view_index; }

    // ---- playout attributes ----
    int32_t GetGraphicType() const { return m_graphic_type; }
    // The type with the scrolling and background rules that go with it.
    void SetGraphicType(int32_t type);
    ROLLINFO* GetRollInfo() const { return m_rollinfo.get(); }
    QString GetAssociatedClip() const override { return m_associated_clip; }
    QString GetAssociatedExtClip() const override { return m_associated_ext_clip; }
    const QString& GetAssociatedEffect() const { return m_associated_effect; }
    // The setters take the mark of the work under way as the name's giver.
    void SetAssociatedClip(const QString& name);
    void SetAssociatedExtClip(const QString& name);
    void SetAssociatedEffect(const QString& name);
    // Who gave the associated clip's and effect's names (klang/remote_mark.h): the clip's
    // still and the effect are opened under that mark when drawn or played. Undo puts a
    // name back with its giver.
    const REMOTE_MARK& GetAssociatedClipMark() const { return m_associated_clip_mark; }
    const REMOTE_MARK& GetAssociatedEffectMark() const { return m_associated_effect_mark; }
    void SetAssociatedClip(const QString& name, const REMOTE_MARK& giver);
    void SetAssociatedEffect(const QString& name, const REMOTE_MARK& giver);
    bool GetRateOverride() const { return m_rate_override != 0; }
    double GetEffectRate() const { return m_effect_rate; }
    void SetEffectRate(bool override_rate, double rate);
    const QString& GetAltPathName() const { return m_alt_path_name; }
    void SetAltPathName(const QString& name) { m_alt_path_name = name; }
    uint32_t GetAutomationWait() const { return m_automation_wait; }
    void SetAutomationWait(uint32_t waiting) { m_automation_wait = waiting; }
    // 1 for a private document that only holds a style sample for a letter button: it has no
    // window and is never saved, and no output is ever connected to it.
    uint32_t GetSampleRendering() const { return m_sample_rendering; }
    void SetSampleRendering(uint32_t flag) { m_sample_rendering = flag; }
    bool CrawlRowsComposed() const { return m_crawl_rows_composed != 0; }
    void SetCrawlRowsComposed(bool composed) { m_crawl_rows_composed = composed ? 1 : 0; }
    uint64_t GetReadHoldOff() const { return m_read_hold_off; }

    // ---- marks of the effects that play the graphic ----
    // The crawl's private copy of a graphic: it crawls whatever its scroll flags say, so
    // ramps and textures grouped by row or page draw letter by letter in it.
    bool IsEffectCopy() const { return m_effect_copy; }
    void SetEffectCopy(bool on) { SetMark(m_effect_copy, on); }
    // A roll is set up from the graphic (from its set-up to the end of its job).
    bool IsRolling() const { return m_rolling; }
    void SetRolling(bool on) { SetMark(m_rolling, on); }
    // Taken afresh whenever a mark changes: whatever was made of the graphic before is
    // older than that.
    uint32_t GetObjectSerial() const { return m_object_serial; }
    // Which document this is for as long as the program runs: never given to another, even
    // one made later at the same address.
    uint32_t GetIdentity() const { return m_identity; }

    // ---- document-wide operations (document_commands.cpp) ----
    // Every alignment code of the graphic becomes a spacer as wide as the gap it spans.
    void TabsToSpacers();
    // The row of the current field's cursor starts with a centred-row code in effect.
    bool IsRowCentered();
    // Layers renumbered in reading order: by rows (bands of 5 units by top edge, left to
    // right within a band) or by columns (bands by left edge, top to bottom). Result 0.
    int ReorderLayersByRows();
    int ReorderLayersByColumns();
    // Sums over the fields of the graphic (0 without fields).
    int CountLetters(bool include_blanks);
    int CountRows();
    int CountWords();
    // The union of the layers' boxes (world units), kept until the next call.
    virtual const DRECT& GetLayersBounds();
    // The text cursor in world units, and in dots and lines; (0, 0) without a field.
    DPOINT GetCursorWorldPoint();
    DPOINT GetCursorDotPoint();

    // ---- background ----
    SHADER* GetBackgroundShader() const;
    bool IsBackgroundHidden() const { return m_background_hidden != 0; }
    SHADER* GetSubBackgroundShader() const;
    bool IsSubBackgroundHidden() const { return m_sub_background_hidden != 0; }
    // A null shader hides the background; otherwise the background is recorded for undo
    // when it changes, and shader and flag are stored.
    void SetBackgroundShader(SHADER* shader, bool hidden);
    void SetBackgroundHidden(bool hidden);
    void SetSubBackgroundHidden(bool hidden);

    // ---- background tools and test pictures (background_tools.cpp) ----
    // Each makes a picture of the raster's size that becomes the background, one undo step
    // of the command that runs it. Colours are pixel words (alpha << 24 | red << 16 | ...).
    void MakeColorBars();
    void MakeMultiburst(int key);
    void MakeBorderTest(int key, int border_size, uint32_t border_colour);
    void MakeKeyerTest();
    // The graphic rendered whole becomes the background; the layers stay.
    void LayersToBackground();
    // The background moves into a new last layer that covers the raster.
    void BackgroundToLayer();
    // These render the graphic, process the picture, drop the layers and keep the picture
    // as the background.
    void Unshape(int widen, int threshold);
    void DuplicateLine(int line);
    void SuppressMotion(int field, int interpolate);
    // These cut a key into the rendered picture and keep the layers.
    void MaskKeyLuma(int level, int tolerance, int sense);
    void MaskKeyColor(uint32_t colour, int tolerance);

    // ---- save options ----
    uint8_t GetRecordBitmap() const { return m_record_bitmap; }
    uint8_t GetCompressExports() const { return m_compress_exports; }
    uint8_t GetAutoComment() const { return m_auto_comment; }
    uint8_t GetExportKey() const { return m_export_key; }
    // The depth of a BMP picture the export writes: 1, 4, 8, 16, 24 or 32; 0 follows the key.
    uint8_t GetBmpBits() const { return m_bmp_bits; }
    // The raster a native save writes at; empty: the graphic's own.
    const VIDEO_RASTER& GetSaveRaster() const { return m_save_raster; }
    uint32_t GetLoadedSchema() const { return m_loaded_schema; }
    int GetNonnativeAspect() const { return m_nonnative_aspect; }
    int GetUnknownResolution() const { return m_unknown_resolution; }
    bool RendersLayers() const { return m_render_layers != 0; }
    bool RendersBackground() const { return m_render_background != 0; }

    // ---- current field, scrolling, blank test, stale area (kgen_doc_current.cpp) ----
    // The current field: the attach node's field, the first field after the attach node,
    // else the graphic's first; made (undoably) as the root's first child with 1 or 2;
    // with 4 its cursor letter becomes the current node.
    FIELD* GetCurrentField(int flags);
    // The n-th field from 1 (below 1: the first); null past the last.
    FIELD* GetField(int n) const;
    // The text cursor's letter: the current field's (a field made when needed).
    LETTER* GetCursorLetter();
    // The world rectangle the view shows (the render view's, else the one the views
    // report), else the current raster's.
    DRECT GetViewWorldRect() const;
    // The dirty rectangle goes to the views (the glyph cache trims itself first), then is
    // emptied; discarding empties it without telling them. Both lay out first.
    bool IsScrollable() const { return m_scroll_flags != 0; }
    bool IsHorizontalScroll() const { return (m_scroll_flags & scroll_horizontal) != 0; }
    bool IsVerticalScroll() const { return (m_scroll_flags & scroll_vertical) != 0; }
    uint8_t GetScrollFlags() const { return m_scroll_flags; }
    // Each records the graphic's data for undo and takes a new change stamp.
    void SetHorizontalScroll(int on);
    void SetVerticalScroll(int on);
    bool IsBlank() const;
    // A blank current graphic takes the style's font and look into its field and letter.
    void AdoptStyleIfBlank(FONT* font, LOOK* look);
    void FlushDirtyRegion();
    // The pending change is not passed to the view (an effect renders the graphic itself):
    // the view's picture stays behind the graphic until a render for the graphic's own
    // picture draws it again whole.
    void DiscardDirtyRegion();
    virtual void UpdateLayoutIfNeeded();
    virtual void ServiceTimedUpdates();

    // ---- preview and program (kgen_doc_channel.cpp) ----
    // The view's output; each does nothing (0, false) while no window view shows the
    // graphic.
    int ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel) override;
    void ExchangeOutputs(TITLE_CHANNEL_DOC& other) override;
    void ShowDrawGraphic() override;
    bool GetShowKey() const override;
    // The whole view is drawn again (change level 3): the key replaces the picture or
    // the picture the key.
    void SetShowKey(bool on) override;
    void RepaintNow() override;
    // The graphic becomes a copy of another title graphic, its file name and modified
    // state included; the whole graphic is saved for undo first. Nothing happens when
    // both hold the same file unmodified.
    void CopyFrom(TITLE_CHANNEL_DOC& source) override;
    void CopyFrom(KGEN_DOC& source);
    void VideoStandardChanged(bool narrowed) override;

    // ---- files (kgen_doc_file.cpp) ----
    void Serialize(ARCHIVE& archive) override;
    // Opens by type: a text file into the current field, a picture as the background of a
    // new graphic, a native file in place of the graphic.
    int OpenFile(const QString& path, uint32_t flags) override;
    int SaveNative(const QString& path, bool quiet, bool selection_only) override;
    QStringList GetFileExtensions() const override;
    // Reads a graphic file only as far as its roll information; null when it cannot.
    ROLLINFO* ReadRollInfo(const QString& path);
    // The text of a text file as the current field's text.
    bool ImportText(const QString& path);
    void SetFieldText(const QString& text);
    // Starts the automatic update of every layer that has one.
    void StartLayerAutoUpdates();
    void UpdateRenderParts();
    // The recorded pictures of a native save: the count of table entries, with the number
    // of page pictures and whether an embedded picture file follows.
    int GetRecordedPageCount(int* pictures, bool* embedded);
    int CountPages();
    bool UsesLiveVideo() const;

    // ---- what the file road asks of a graphic ----
    void SetFitChoices(int nonnative_aspect, int unknown_resolution) override;
    bool HasLoadedFile() const override { return m_has_loaded_file; }
    void ResetToNewGraphic() override;
    bool UsesItselfAsTexture(const QString& path) const override;
    void ClearSelectionMarks() override;
    void SetSaveOptions(const GRAPHIC_SAVE_OPTIONS& options) override;
    QString GraphicText() const override;
    void SetShownFromBitmap(bool shown) override { m_shown_from_bitmap = shown; }
    bool IsShownFromBitmap() const { return m_shown_from_bitmap; }

    // ---- pictures of the graphic (kgen_doc_pictures.cpp, scroll_pictures.cpp) ----
    // The whole screen at a raster (at another raster than the graphic's through a copy,
    // so the graphic keeps its raster and layers); null with error set when it cannot.
    FBUF* RenderToFrameBuffer(const VIDEO_RASTER& raster, QString& error, int quality);
    // A pixel rectangle of the raster's plane; one reaching beyond the screen is tiled
    // from screens of layers only (the background is not repeated).
    FBUF* RenderRegion(const VIDEO_RASTER& raster, const INT_RECT& target, QString& error, int quality);
    // The native save's thumbnail (a fifth of the raster each way) and page pictures, as
    // pixel arrays on the temporary list; null when there is none.
    KOBJ* MakeThumbnail();
    KOBJ* MakePagePicture(int page);
    // The picture embedded in the native file of a roll or crawl: the frame record's Targa
    // image; empty when it cannot be written.
    QByteArray RenderPictureFile();
    // The world rectangle a scrolling graphic covers from the screen's top: down to its
    // lowest text when it scrolls vertically, right to its rightmost letter (whole screen
    // widths) when it scrolls horizontally.
    DRECT GetScrollExtent();
    // A roll or crawl as its set of pictures, any other graphic as one picture, written
    // into the open file; errors reported unless quiet. A roll is drawn from the graphic
    // itself, which it leaves as it was (views, undo and modified state included); a crawl
    // and a still from a copy.
    bool SaveTga(BYTE_FILE& file, bool quiet);
    bool SaveVii(BYTE_FILE& file, bool quiet);
    // Extension ".tga" or ".vii". The roll's pages are drawn with the background and
    // sub-background hidden, which are shown again however it ends; the crawl composes the
    // text first, which changes the graphic for good (the savers run it on a copy).
    bool WriteRollPictures(BYTE_FILE& file, const QString& extension);
    bool WriteCrawlPictures(BYTE_FILE& file, const QString& extension);
    // What the two savers share; `write_still` writes a graphic that does not scroll.
    bool SavePagePictures(BYTE_FILE& file, bool quiet, const QString& extension,
                          bool (*write_still)(BYTE_FILE& file, const FBUF& picture, QString& why));
    // The text in crawl form: one line (or each row on its own when the graphic scrolls
    // horizontally) starting at the screen's edge; its pixel width, top row and height.
    bool ComposeCrawl(int64_t* width, int* top, int* height);
    // The first field's text as one row; its first and last letter.
    bool JoinCrawlRows(LETTER** first, LETTER** last);

    // ---- the native save's pictures (kgen_doc_file.cpp) ----
    KOBJ* GetPreviewObject() override;
    int GetPictureCount(int* pictures, bool* embedded) override;
    KOBJ* MakePicture(int index) override;
    QByteArray GetEmbeddedPicture() override;
    int32_t GetHeaderValue() override;
    void WritePictures(BYTE_FILE& file) override;

    // ---- background, whole-graphic replacement and tree queries (kgen_doc_layers.cpp) ----
    // The background is hidden; its shader is kept.
    void ClearBackground();
    // A null shader hides the sub-background; a TEXTURE is stored (any other shader is
    // ignored).
    void SetSubBackgroundShader(SHADER* shader, bool hidden);
    // The colour shown behind the layers: the background KCOLOR when shown, else the
    // window_color preference (null without preferences).
    KOBJ* GetBackgroundColor() const;
    bool IsBackgroundOnly() const;
    bool HasFrameBufferBackground() const;
    // The background becomes a texture of the picture file; false (nothing changed, the
    // file reported) when the graphic template does not take it or it is not there.
    bool ReplaceBackground(const QString& path, int nonnative_aspect, int unknown_resolution);
    // The background's key is taken from a picture's luminance; false, nothing changed,
    // without a view or with a picture that cannot be read.
    bool ReplaceBackgroundKey(const QString& path);
    // The raster, and when its aspect changes every layer rescaled about the world origin
    // by the factors of the nonnative-aspect mode (mode 3 keeps their size). An aspect that
    // is no positive number (an empty raster) leaves the layers as they are. Undo gives
    // back raster and layers as one; a change that fails midway (it throws) leaves raster,
    // layers and modified state as they were.
    void SetRaster(const VIDEO_RASTER& raster, int mode) override;
    // The layers go, the background stays.
    void ClearLayers();
    // The layers of a file in place of these, the background kept. A file that cannot be
    // read, or is damaged, changes nothing: false.
    bool ReplaceLayers(const QString& path, int search);
    // CopyFrom with the update-views and force flags: unless forced, two unmodified
    // graphics of the same file (or two blank ones without a background) are not copied.
    void CopyFrom(KGEN_DOC& source, bool update_views, bool force);
    // Whether a graphic of this many layers may be read (restrict 1: at most 5).
    static bool IsWithinLayerLimit(int layers);
    bool CanAddLayer() const;
    // Some layer (number 0: any) has the string usage (and that number).
    bool HasLayerWithUsage(int usage, int layer) const;
    // Some layer (number 0: any) updates itself on a timer: a clock or a macro with a
    // positive interval.
    bool HasTimedLayers(int layer) const;
    // The first detail texture in document order marked replaceable, and its node.
    SHADER* FindReplaceableTexture(DNODE** node = nullptr) const;
    // The background, or a detail of a node whose look uses textures, shows the file
    // (names compared without regard to case).
    bool UsesTextureFile(const QString& path) const;
    void ReplaceTexture(const QString& path);
    // A graphic a remote caller hands over whole (a plug-in's archive) holds names that
    // caller gave: its textures' pictures and its associated names take the caller's mark,
    // so that they are opened the judged way whenever they are used.
    void MarkNamesGivenBy(const REMOTE_MARK& giver);
    // The givers of a graphic this one was copied from, name by name.
    void TakeNameMarksFrom(const KGEN_DOC& source);
    // While a remote caller's work runs (or work on its errand), the judge's refusal of the
    // first name a remote caller gave the graphic that the judge refuses; empty otherwise.
    // A file or the clipboard keeps no marks: a name read back from either opens as the
    // operator's, so what a remote caller writes must hold no name it could not open.
    QString RemoteNameRefusal() const;
    // Textures whose file name (without folder) is the old name take the new one; a
    // relative new name keeps each texture's folder. The number replaced.
    int ReplaceTextureByName(const QString& old_name, const QString& new_name);

    // ---- the clipboard (kgen_doc_clipboard.cpp) ----
    bool CanCopyFormat(int format) override;
    bool CanPasteFormat(int format) override;
    bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text) override;
    bool PasteFormat(int format, ARCHIVE& archive) override;
    bool PasteText(const QString& text) override;
    int GetCopyFormat() override;
    int GetPasteFormat(bool text_given) override;
    // The selected nodes (each with its direct children) into the archive, their letters
    // as text with LF line ends; cut deletes the selection after.
    bool CopyGraphic(bool cut, ARCHIVE& archive, QString& text);
    bool CopyTabs(bool cut, ARCHIVE& archive, QString& text);
    // Each read whole before anything changes: a damaged payload changes nothing.
    bool PasteGraphic(ARCHIVE& archive);
    bool PasteStyle(int format, ARCHIVE& archive);
    bool PasteTabs(ARCHIVE& archive);

    // ---- other formats (kgen_doc_formats.cpp) ----
    // A picture as the background of a new graphic; false, nothing changed, when the
    // picture cannot be read.
    bool ImportPicture(const QString& path);
    // Inserts into this graphic what a selection save wrote.
    int InsertGraphicFile(const QString& path, uint32_t flags);
    // Appends another graphic file's layers after this one's (file_append); its
    // background, path and effects stay behind.
    int ReadFile(const QString& path);
    int AppendFile(const QString& path) override;
    // Saves only the selected part: a native file whose header says it holds a selection.
    int SaveSelection(const QString& path, bool quiet);

private:
    // The raster and each layer's own transform (copies), to put back exactly what a
    // raster change altered: after a change that failed, or after a save at another
    // raster. Putting back leaves the modified flags to the caller.
    struct RASTER_STATE;
    std::shared_ptr<RASTER_STATE> KeepRasterState();
    void PutBackRasterState(const RASTER_STATE& state);
    // The graphic read back from a memory image of itself, taken over only when whole.
    bool RestoreImage(MEMFILE& image, const QString& path, bool modified);
    // A graphic read with more layers than the restricted mode allows becomes a picture
    // of itself in the background, without layers.
    void RepairLayerLimit();
    // A picture file as the background: whole, centred, opaque.
    static TEXTURE* MakeBackgroundTexture(const QString& path, int nonnative_aspect, int unknown_resolution);
    // An empty graphic of this one's template, kind, raster and path, for reading other
    // graphics into.
    std::unique_ptr<KGEN_DOC> MakeScratchDocument() const;
    bool ReadMemoryImage(KGEN_DOC& source);
    bool m_selection_file = false;

protected:
    DIVUD_DOC* CreateLoadTarget() const override;
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    void ReleaseNodes();
    void ReleaseGraphic();
    void ScrollFlagsFromType();
    bool BlankForModified() const;
    void FullRedrawIfRequested();
    void StoreBody(ARCHIVE& archive);
    void LoadBody(ARCHIVE& archive);
    uint16_t ChooseSchema(bool storing);
    // The graphic read from the file, already open (its header read), or opened when null.
    int ReadNativeFile(const QString& path, BYTE_FILE* file, uint32_t flags);
    int SaveNativeChecked(const QString& path, bool quiet);
    // The graphic rendered whole at the save raster and written as a picture file; crop
    // keeps only the part the layers' boxes cover.
    int ExportPicture(const QString& path, bool quiet, bool crop);
    bool SetScrollBit(uint8_t bit, int on);
    void SetMark(bool& mark, bool on)
    {
        mark = on;
        m_object_serial = next_kobj_serial();
    }

    KOBJ* m_root = nullptr;           // counted ROOT
    KOBJ* m_current_node = nullptr;   // counted DNODE
    KOBJ* m_attach_node = nullptr;    // counted DNODE
    uint32_t m_insert_mode = 1;
    DRECT m_dirty;
    // A change was discarded: the view's renderer does not hold the graphic as it is.
    bool m_view_behind = false;
    uint32_t m_cache_refresh_pending = 0;
    uint32_t m_glyph_recording = glyphs_never;
    uint32_t m_change_stamp = 0;
    uint64_t m_content_count = 0;
    uint32_t m_layers_modified = 0;
    int m_selected_count = 0;
    uint32_t m_extend_selection = 0;
    bool m_macro_refusal_reported = false;
    TITLE_RENDER_VIEW* m_render_view = nullptr;
    std::shared_ptr<TITLE_RENDER_VIEW> m_made_view;
    std::shared_ptr<GLYPH_RECORD_LIST> m_glyph_records;

    // The graphic beyond its tree.
    uint32_t m_title_active = 0;
    KPTR<SHADER> m_background;
    uint32_t m_background_hidden = 1;
    KPTR<SHADER> m_sub_background;   // a TEXTURE
    uint32_t m_sub_background_hidden = 0;
    uint8_t m_scroll_flags = 0;
    uint32_t m_editing_word = 0;
    uint32_t m_main_view_index = 0;
    KGEN_DOC* m_linked_document = nullptr;   // not counted
    uint32_t m_flush_stamp = 0;
    uint8_t m_record_bitmap = 0;
    uint8_t m_compress_exports = 1;
    uint8_t m_auto_comment = 0;
    uint8_t m_export_key = 1;
    uint8_t m_bmp_bits = 0;
    uint64_t m_read_hold_off = 0;
    uint32_t m_automation_wait = 0;
    uint32_t m_sample_rendering = 0;
    uint32_t m_crawl_rows_composed = 0;
    uint32_t m_read_roll_info_only = 0;
    std::unique_ptr<ROLLINFO> m_rollinfo;
    int32_t m_graphic_type = graphic_cut;
    uint32_t m_background_modified = 0;
    uint32_t m_background_guard = 0;
    uint32_t m_render_layers = 0;
    uint32_t m_render_background = 0;
    int m_nonnative_aspect = 0;
    int m_unknown_resolution = 0;
    VIDEO_RASTER m_save_raster;
    uint32_t m_loaded_schema = 0;
    QString m_learned_text;
    QString m_associated_clip;
    QString m_associated_ext_clip;
    uint32_t m_clip_modified = 0;
    uint32_t m_clip_guard = 0;
    QString m_associated_effect;
    REMOTE_MARK m_associated_clip_mark;
    REMOTE_MARK m_associated_effect_mark;
    uint32_t m_rate_override = 0;
    double m_effect_rate = 1.0;
    uint32_t m_has_automation_layers = 0;
    QString m_alt_path_name;
    bool m_has_loaded_file = false;
    bool m_shown_from_bitmap = false;
    bool m_effect_copy = false;
    bool m_rolling = false;
    uint32_t m_object_serial = 0;
    uint32_t m_identity = next_kobj_serial();
    DRECT m_layers_bounds;
};

// The current title document: the document manager's last active graphic; with create,
// one is made when there is none (the program channel's, else a new one of kind 1).
KGEN_DOC* find_current_kgen_doc(bool create);
KGEN_DOC* get_kgen_doc();
KGEN_DOC* get_kgen_doc_if_open();

// Puts an indent control letter before a row's first letter so that its text starts at the
// screen's edge (the right edge for orientation 2); nothing when it already does.
void indent_crawl_row(LETTER* row_start, int orientation);
// Whether every letter of a row, from its start to its end letter, is blank.
bool crawl_row_is_blank(LETTER* first, LETTER* last);
