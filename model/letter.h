// LETTER: the display node of one UTF-16 code unit of a text field: a character drawn
// with the letter's FONT and LOOK, or a text control code that steers the layout of its
// row (alignment stops, centred row, spacer, newline, speed mark). A field's children are
// its letters in reading order; the last one is always a newline.
//
// letter.cpp holds the record, its archive form, insertion and removal with their
// offset and row fix-ups, and the node operations; letter_navigation.cpp the walks over
// letters, words, rows and underline and frame spans; letter_geometry.cpp the shown code,
// direction, metrics, matrices, bounds, hit tests and the edges justification measures.
#pragma once

#include "core/rescalable.h"
#include "klang/action.h"
#include "model/dnode.h"

#include <QString>
#include <cstdint>

class FIELD;
class FONT;
class TFCHAR;
class TYPEFACE;
struct LETTER_METRIC_CACHE;

// Class flags of a letter. The low byte follows the code; the others belong to the layout.
enum LETTER_FLAG : uint32_t {
    letter_blank = 0x01,          // a space or a text control code
    letter_align = 0x02,          // alignment code: 1, 2, 3, 5, 9, 11
    letter_newline = 0x04,        // code 10
    letter_spacer = 0x08,         // code 6
    letter_control = 0x10,        // any text control code
    letter_tab_row_end = 0x20,    // a tab at which the row ran out of tab stops
    letter_row_break = 0x40,      // word wrap breaks the row after this letter (archived)
    letter_joining = 0x80,        // the glyph depends on its neighbours
    letter_on_baseline = 0x10000, // placed along the field's baseline curve
    letter_reshape = 0x20000,     // the shown code is recomputed at the next metrics update
    letter_direction_kept = 0x40000, // an alignment code keeps the direction class it was given
};

// Span positions of a letter within an underline or frame run.
enum LETTER_SPAN : uint8_t { span_first = 1, span_middle = 2, span_last = 3, span_alone = 4 };

// What a letter's layout reads of its field, taken once for the field's letters while the
// field is settled (no layout pass and no baseline objects due): a walk that asks many
// letters whether they need an update reads it once.
struct FIELD_SETTLED {
    const FIELD* field = nullptr;   // null: the field is not settled and every letter is asked
    uint32_t fit_stamp = 0;
    uint32_t baseline_stamp = 0;
    uint32_t world_stamp = 0;
    uint32_t change_stamp = 0;       // its document's
    int32_t orientation = 0;
};
FIELD_SETTLED settled_field(FIELD* field, uint32_t change_stamp);

class LETTER : public DNODE, public RESCALABLE {
    DECLARE_KCLASS(LETTER)

public:
    // What an archive makes: every reference null, code 0.
    LETTER();
    // A null font takes the current style's font, a null look the current style's look;
    // offsets of magnitude at most 1e-6 are stored as 0. show is accepted and not used.
    LETTER(char16_t code, FONT* font, LOOK* look, double tx, double ty, int show, double control);
    // Clones of box, look, transform and font; the same code, offsets, control value,
    // direction and glyph column; no glyph record.
    LETTER(const LETTER& other);
    ~LETTER() override;
    // Values only (undo puts a saved letter's state back into the live one).
    LETTER& operator=(const LETTER& other);

    // ---- record ----
    char16_t Code() const { return m_code; }
    // A new code recomputes the low flag byte; the letter is stamped unless the old code was 0.
    void SetCode(char16_t code);
    char16_t ShownCode() const { return m_shown; }
    FONT* GetFont() const;
    void SetFont(FONT* font);
    double Tx() const { return m_tx; }
    double Ty() const { return m_ty; }
    // Stores the offsets (the caller records undo and stamps).
    void SetOffsets(double tx, double ty);
    double ControlValue() const { return m_control; }
    uint32_t ClassFlags() const { return m_flags; }
    uint16_t Direction() const { return m_direction; }
    // Gives the letter a direction class (1 left-to-right, 2 right-to-left) that an alignment
    // code or spacer keeps through later layouts instead of taking the class of the letter
    // before it: an indent put where text was taken out keeps that text's class.
    void SetDirection(uint16_t direction)
    {
        m_direction = direction == 2 ? 2 : 1;
        m_flags |= letter_direction_kept;
    }
    int32_t Row() const { return m_row; }

    // ---- the flag tests ----
    bool IsBlank() const { return m_flags & letter_blank; }
    bool IsAlignCode() const { return m_flags & letter_align; }
    bool IsNewline() const { return m_flags & letter_newline; }
    bool IsTabRowEnd() const { return m_flags & letter_tab_row_end; }
    bool IsRowBreak() const { return m_flags & letter_row_break; }
    bool EndsRow() const { return m_flags & (letter_newline | letter_tab_row_end); }
    bool IsSpacer() const { return m_flags & letter_spacer; }
    bool IsAlignOrSpacer() const { return m_flags & (letter_align | letter_spacer); }
    bool IsControlLike() const
    {
        return (m_flags & letter_control) || ((m_flags & letter_row_break) && m_code == u' ');
    }
    bool IsSpace() const { return m_code == u' '; }
    bool IsJoining() const { return m_flags & letter_joining; }
    bool IsOnBaseline() const { return m_flags & letter_on_baseline; }
    bool IsReshapePending() const { return m_flags & letter_reshape; }

    // Setting stamps; clearing first exchanges the row properties with the end of the row
    // that follows, then stamps.
    void SetRowBreak(bool on);
    void SetTabRowEnd(bool on);
    void SetJoining(bool on);
    void SetReshapePending(bool on);
    void SetOnBaseline(bool on);

    // ---- row properties ----
    // The font's row spacing in world units (vertical scale x percent x 0.01).
    double GetRowSpacing();
    // Records undo, makes the font private and stores the percentage when it differs.
    void SetRowSpacing(double value);
    // Adds to the font's tracking (not for alignment codes), with undo.
    void Kern(double amount);
    // 0 capitalise a word start, 1 lower, 2 upper.
    void ChangeCase(int mode);
    // An alignment code becomes a spacer as wide as the gap it spans.
    void ConvertToSpacer();
    // Soft ends of the letter's row (and, with also_end, of the row's end) become newlines.
    void MakeRowHard(bool also_end);
    // The status text of the letter (control code descriptions, the character, its code).
    QString Description() const;
    void ShowDescription();
    // Makes the letter the current node of its document; with keep_cursor the document's
    // previous node becomes current again afterwards (when still there).
    void MakeCurrent(bool keep_cursor);

    // ---- insertion and removal ----
    // Puts this free letter into a field before the target (a field: as its last letter).
    void AttachAt(DNODE* target, bool insert);
    // The offsets a letter inserted before the target takes.
    static double InsertOffsetX(LETTER* target, bool insert);
    static double InsertOffsetY(LETTER* target, bool insert);
    // Both end a row or carry a row break: their tracking and row spacing are exchanged.
    static void ExchangeRowProperties(LETTER* a, LETTER* b);

    // ---- navigation (letter_navigation.cpp) ----
    FIELD* GetField() const;
    LETTER* GetNextLetter() const
    {
        KNODE* next = GetNext();
        return next && next->ClassCode() == kclass_LETTER.code ? static_cast<LETTER*>(next) : nullptr;
    }
    LETTER* GetPrevLetter() const
    {
        KNODE* previous = GetPrev();
        return previous && previous->ClassCode() == kclass_LETTER.code ? static_cast<LETTER*>(previous) : nullptr;
    }
    LETTER* GetNextLetterInGraphic(bool wrap) const;
    LETTER* GetPrevLetterInGraphic(bool wrap) const;
    LETTER* GetWordStart();
    LETTER* GetWordEnd();
    LETTER* SkipBlanksBack();
    LETTER* SkipBlanksForward();
    LETTER* GetRowStart();
    // With create a missing row end is appended to the field first.
    LETTER* GetRowEnd(bool create);
    LETTER* GetHardRowEnd(bool create);
    LETTER* GetNextRowStart();
    LETTER* GetPrevRowStart();
    bool AllowsFreeCursor() const;
    LETTER* GetUnderlineSpanStart(const DETAIL* detail);
    LETTER* GetUnderlineSpanEnd(const DETAIL* detail);
    LETTER* GetFrameSpanStart(const DETAIL* detail);
    LETTER* GetFrameSpanEnd(const DETAIL* detail);
    bool HasUnderline() const;
    bool HasFrame() const;
    bool HasUnderlineOrFrame() const;

    // ---- tab columns (tab_columns.cpp); the field laid out ----
    // Applied to a row start: the letter before it when that is a tab row end (the tab at
    // which the row before ran out of stops), else the letter itself.
    LETTER* GetTabRowStart();
    // Tab letters from the tab start of the letter's row up to, not including, the letter.
    int GetTabIndexBefore();
    // 0 in a field without stops; 1 for a tab row end; else the tab letters from the row's
    // tab start up to and including this one.
    int GetTabNumber();
    // Tab letters from the row's tab start to its end (the end made when needed).
    int GetTabCountInRow();
    // 0 for no alignment code; a tab's stop type; any other code itself.
    int GetAlignType();
    // The letter a stop set at this one aligns the text up to: itself when it ends a row
    // (not as a tab row end), else the next control-like letter that is no spacer, else
    // the field's last letter.
    LETTER* FindTabTarget();
    // The next letter of the field's decimal character before a control-like one; null.
    LETTER* FindDecimalChar();

    // ---- geometry (letter_geometry.cpp) ----
    // Shown code, direction, widths and glyph matrix, brought up to date. The cache, when
    // given, keeps what letters of one font share during a layout pass.
    void UpdateGeometry(LETTER_METRIC_CACHE* cache = nullptr);
    bool UpdateShownCode();
    char16_t GetContextualForm();
    bool Compose();
    bool UpdateMetrics(LETTER_METRIC_CACHE* cache = nullptr);
    void UpdateGlyphMatrix(LETTER_METRIC_CACHE* cache = nullptr);
    uint16_t GetDirection();
    // Used by the layout for letters whose advance it decides (tabs, alignment codes).
    void SetAdvance(double x, double y);
    void UpdateJoinForm();
    TFCHAR* GetTypefaceRecord();
    TYPEFACE* GetTypeface() const;
    double Width() const { return m_width; }
    // Half the room a digit cell adds around a narrower glyph (font spacing 1).
    double Centring() const { return m_centring; }
    double Advance() const { return m_advance; }
    double AdvanceX() const { return m_advance_x; }
    double AdvanceY() const { return m_advance_y; }
    double PenX() const { return m_pen_x; }
    double PenY() const { return m_pen_y; }
    void SetPen(double x, double y)
    {
        m_pen_x = x;
        m_pen_y = y;
    }
    void SetRow(int32_t row) { m_row = row; }
    const DMATRIX& GlyphMatrix() const { return m_glyph_matrix; }
    uint32_t MetricStamp() const { return m_metric_stamp; }
    double GetPlacedX(bool with_offset) const;
    double GetPlacedY(bool with_offset) const;
    double GetEndX(bool with_offset) const;
    double GetEndY(bool with_offset) const;
    void ComputeLocalMatrix();
    DMATRIX PlaceOnBaseline();
    DMATRIX GetCaretMatrix(bool use_style);
    bool IsPointPastMiddle(const DPOINT& point);
    double GetFreeOffset(const DPOINT& point);
    // The letter's extent box (for justification) and the edges it gives in field units.
    void UpdateExtent();
    // Brings the extent box up to date when the letter's metrics or its field changed since.
    void EnsureExtent();
    const DRECT& ExtentBox() const { return m_extent; }
    uint32_t ExtentStamp() const { return m_extent_stamp; }
    double GetLeftEdge();
    double GetRightEdge();
    double GetTopEdge();
    double GetBottomEdge();
    double GetStartEdge();
    double GetEndEdge();
    // Right-to-left by the character's bidirectional class.
    bool IsRightToLeftChar() const;
    // The width of a space of the letter's font, in field units.
    double GetSpaceAdvance() const;

    // ---- KOBJ and DNODE operations ----
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    // The last child of a field with letters before it: the row end the field keeps at its end.
    bool IsFieldEnd() const;
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override;
    RESCALABLE* GetRescalable() override { return this; }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    void Detach() override;
    LAYER* GetLayer() override;
    void UnshareRefs() override;
    void OnBecomeCurrent() override;
    void OnLoseCurrent() override;
    void ApplyLook(KOBJ* font, LOOK* look, int option) override;
    void MarkChanged() override;
    void PrepareGlyph(KGEN_RENDERER* renderer) override;
    void ApplyToDetails(const FILL_OPERATION& operation) override;
    void BuildGlyphDesc(KGEN_RENDERER* renderer) override;
    uint16_t GetMetricChar() const override { return m_shown; }
    int GetFilter() const override;
    int GetFilterType() const override;
    int GetFilterScale() const override;
    double GetUnitFactor() const override;
    double GetAscent() const override;
    double GetDescent() const override;
    double GetCapHeight() const override;
    double GetFontSize() const override;
    double GetGlyphWidth() const override;
    double GetUnderlineThickness() const override;
    double GetUnderlinePosition() const override;
    int GetKindCode() const override { return m_span_position; }
    const DMATRIX& GetLocalMatrix() override;
    DNODE* GetSpanStart(const DETAIL* detail) override;
    DNODE* GetSpanEnd(const DETAIL* detail) override;
    int GetSubDotsX() const override;
    int GetSubDotsY() const override;
    void UpdateLayout() override;
    // UpdateLayout would change nothing: the field settled (as `settled` took it), the
    // letter's extents, matrices, area and span stamped after what they come from.
    bool LayoutIsCurrent(const FIELD_SETTLED& settled) const;
    // A refresh of the marker list has nothing to do for the letter: it shows no marker and
    // needs none (not selected, not a control letter).
    bool NeedsNoMarker() const { return !IsSelected() && !IsControlLike() && !m_marker; }
    bool HoldsMarker() const { return bool(m_marker); }
    DRECT GetAspect() override;
    DRECT GetLocalBounds() override;
    void AddMarkers(MARKER_LIST* list) override;
    void DropMarkers() override;
    bool IsDrawable() override;
    KOBJ* GetCachedObject() override;
    bool HitDistance(const DPOINT& point, double* distance) override;
    bool HitNear(const DPOINT& point, double* distance) override;
    void SetOrigin(double x, double y, double z, int relative) override;
    void Translate(double x, double y, double z, int relative) override;
    void Move(double x, double y, double z, int relative) override;
    void Position(double x, double y, double z, int relative) override;
    void Scale(double s, double sx, double sy, double sz, int relative) override;
    void ScalePinSW(double s, double sx, double sy, double sz, int relative) override;
    void ScalePinSE(double s, double sx, double sy, double sz, int relative) override;
    void ScalePinNW(double s, double sx, double sy, double sz, int relative) override;
    void ScalePinNE(double s, double sx, double sy, double sz, int relative) override;
    void SetWidth(double width) override;
    void SetHeight(double height) override;
    void Resize(double s, double sx, double sy, double sz, int relative) override;
    void ResizePinSW(double s, double sx, double sy, double sz, int relative) override;
    void ResizePinSE(double s, double sx, double sy, double sz, int relative) override;
    void ResizePinNW(double s, double sx, double sy, double sz, int relative) override;
    void ResizePinNE(double s, double sx, double sy, double sz, int relative) override;

    // The rescaling interface: stamps the letter and scales its offsets.
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }

protected:
    bool ShowsLiveShaders() const override;

private:
    void ResizePinned(int pin, double a, double b, double c);
    void RenormaliseAfter();
    void MergeOffsetsIntoNextRow();
    // Inserts a newline like the neighbour before or after the letter.
    void InsertNewline(LETTER* before, LETTER* like);
    void UpdatePlacementOrientation();
    double SpaceWidth() const;

    char16_t m_code = 0;
    KPTR<FONT> m_font;
    KPTR<KOBJ> m_glyph_record;   // TFCHAR
    double m_tx = 0.0;
    double m_ty = 0.0;
    double m_control = 0.0;
    uint32_t m_flags = 0;
    char16_t m_shown = 0;
    uint16_t m_direction = 1;
    int32_t m_glyph_column = -1;

    // Geometry and layout cache (never archived).
    int32_t m_place_orientation = 1;
    int32_t m_matrix_orientation = 0;
    int32_t m_row = -1;
    double m_width = 0.0;
    double m_advance = 0.0;
    double m_centring = 0.0;
    double m_pen_x = 0.0;
    double m_pen_y = 0.0;
    double m_advance_x = 0.0;
    double m_advance_y = 0.0;
    DMATRIX m_glyph_matrix;
    uint32_t m_metric_stamp = 0;
    // The character after this one when its advance was worked out (0: none): the pair's
    // kerning is part of the advance, so another neighbour makes it stale.
    char16_t m_pair_code = 0;
    double m_matrix_pen_x = 0.0;
    double m_matrix_pen_y = 0.0;
    uint8_t m_span_position = span_alone;
    uint8_t m_span_drawn = 0;
    DRECT m_extent;
    uint32_t m_extent_stamp = 0;
};

// The text control codes and their status texts.
bool is_alignment_code(char16_t code);
// The flag byte a code gives.
uint32_t letter_code_flags(char16_t code);

// What letters of one font share while a layout pass measures them: the font's metrics
// and glyph transform, and the widths of the codes met so far.
struct LETTER_METRIC_CACHE {
    const FONT* font = nullptr;
    uint32_t font_serial = 0;
    TYPEFACE* typeface = nullptr;
    uint32_t typeface_serial = 0;
    double scale_x = 1.0;
    double scale_y = 1.0;
    DMATRIX transform;
    double widths[256];   // by code below 256; negative when not yet asked
    bool Matches(FONT* font);
    void Fill(FONT* font);
};
