// FIELD: the text layer of a graphic, whose children are the LETTER nodes of one block of
// text in reading order. It owns the settings that govern how its letters are laid out
// (base font, baseline curve, tab list, word wrap, horizontal and vertical justification,
// automatic sizing, space stretch), the state of the text cursor and the working state of
// the layout pass. Its text always ends with a newline letter.
//
// field.cpp holds the record, the command "field", setting and reading text, the archive
// form and the node operations; field_layout.cpp the layout pass (PositionLayerContents)
// with automatic sizing; justification.cpp row and block justification, the text extent
// and the command "justify".
#pragma once

#include "core/rescalable.h"
#include "klang/action.h"
#include "model/layer.h"
#include "model/tablist.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class FIELD_BASELINE;
class CURVE;
class FONT;
class LETTER;
struct FIELD_ROW_MEMO;

// Justification codes. Horizontal: off 1, left 2, right 3, center 4, full 5, spread 6;
// vertical: off 1, top 7, bottom 8, center 4, full 5, baseline 9. The command values 10
// (unchanged) and 11 (off, keeping every letter where it is) are never stored.
enum JUSTIFICATION : uint8_t {
    just_off = 1, just_left = 2, just_right = 3, just_center = 4, just_full = 5, just_spread = 6,
    just_top = 7, just_bottom = 8, just_baseline = 9, just_unchanged = 10, just_bake = 11,
};
// Automatic sizing.
enum AUTO_SIZE : uint8_t { auto_size_off = 1, auto_size_scale = 2, auto_size_shrink = 3 };
// The markers a field keeps for the editing views.
enum FIELD_MARKER : int { marker_field_box = 0, marker_baseline = 1, marker_tab_ruler = 2, marker_cursor = 3 };

// What the "field" command takes besides its layer values.
struct FIELD_SETTINGS {
    FONT* font = nullptr;
    CURVE* baseline = nullptr;
    TABLIST* tablist = nullptr;
    int horizontal = just_off;
    int vertical = just_off;
    double extra_space = 4.0;
    uint32_t wordwrap = 0x80000000u;   // the preference decides
    int auto_size = auto_size_off;
    uint32_t maintain_aspect = 0;
};

class FIELD : public LAYER, public RESCALABLE {
    DECLARE_KCLASS(FIELD)

public:
    // What archives make: empty box, look and transform, no font, no baseline.
    FIELD();
    FIELD(FBOX* box, LOOK* look, TFORM* xform, const FIELD_SETTINGS& settings, uint8_t same_priority, uint8_t show,
          uint8_t locked, uint8_t keyhole, const QString* name, const QString& string, uint8_t usage,
          double frequency, uint32_t automation_id, const QString& update_macro);
    // Every persistent field (font, baseline and tab list by reference); no working state.
    FIELD(const FIELD& other);
    ~FIELD() override;
    // Values only (undo puts a saved field's settings back into the live one).
    FIELD& operator=(const FIELD& other);

    // ---- KOBJ, DNODE and LAYER operations ----
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new FIELD(*this); }
    RESCALABLE* GetRescalable() override { return this; }
    // Wordwrap is not compared.
    bool IsEquivalent(const KOBJ* other) const override;
    void UnshareRefs() override;
    void OnBecomeCurrent() override;
    void OnLoseCurrent() override;
    void ApplyLook(KOBJ* font, LOOK* look, int option) override;
    void MarkChanged() override;
    QString GetName() const override { return GetText(); }
    void UpdateLayout() override;
    void InvalidateArea() override;
    void AddMarkers(MARKER_LIST* list) override;
    void DropMarkers() override;
    bool HitDistance(const DPOINT& point, double* distance) override;
    void Translate(double x, double y, double z, int relative) override;
    using DNODE::GetBox;
    void GetBox(DRECT& out) override;
    void GetBoxForEdit(DRECT& out, int option) override;
    void SetAutoUpdateText(const QString& text, int flag) override;

    // The rescaling interface: the field is laid out again.
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }

    // ---- settings ----
    FONT* GetFont() const;
    void SetFont(FONT* font);
    CURVE* GetBaseline() const;
    // False on a vertical field; else records undo and takes a private copy of the curve.
    bool SetBaseline(CURVE* curve);
    TABLIST* GetTabList() const;
    void SetTabList(TABLIST* list);
    void SetTabListUndoable(TABLIST* list);
    int GetTabCount() const;
    // Stop n (from 1; below 1 counts as 1), counted from the end in a right-to-left field;
    // past the list a stop at 0 of the field's natural indent.
    TAB_STOP GetTab(int n) const;
    char16_t DecimalChar() const;
    bool GetWordWrap() const { return m_wordwrap != 0; }
    void SetWordWrap(bool on);
    int GetHorizontal() const { return m_horizontal; }
    int GetVertical() const { return m_vertical; }
    int GetAutoSize() const { return m_auto_size; }
    void SetAutoSize(int mode);
    bool MaintainsAspect() const { return m_maintain_aspect != 0; }
    double ExtraSpace() const { return m_extra_space; }
    bool IsVertical() const;
    // 1 left to right, 2 right to left, 3 top to bottom, 4 rotated; before the first
    // layout from the base font's direction.
    int GetOrientation();
    bool IsJustification(int h, int v) const;
    int GetJustificationCell();

    // ---- letters ----
    LETTER* GetFirstLetter(bool create);
    LETTER* GetLastLetter(bool create);
    // A newline letter as a new last row; with check_room null when the row would fall
    // below the box of a graphic that does not scroll vertically.
    LETTER* AppendRowEnd(bool check_room);
    LETTER* GetFirstSelectedLetter() const;
    LETTER* GetLastSelectedLetter() const;
    FIELD* GetNextField(bool wrap) const;
    FIELD* GetPrevField(bool wrap) const;
    int CountLetters(bool include_blanks) const;
    int CountWords() const;
    int GetRowCount();
    LETTER* GetRowStart(int n, bool create);
    // Every letter's character; codes that are no text characters give a space.
    QString GetText() const;
    // The words separated by single spaces.
    QString GetWords() const;
    LETTER* GetStyleLetter(int insert);
    void ShareEquivalentStyles();
    // Letters from the text (escapes always, style presets with parse_escapes); without
    // append the old letters go and a closing newline follows.
    void SetText(const QString& text, bool parse_escapes, bool notify, bool append);

    // ---- cursor state (the text cursor moves it) ----
    LETTER* GetCursorLetter() const;
    void SetCursorLetter(LETTER* letter);
    void SetCursorFromLetter(LETTER* letter);
    const DPOINT& CursorPoint() const { return m_cursor_point; }
    const DPOINT& CursorAnchor() const { return m_cursor_anchor; }
    const DPOINT& ClickOffset() const { return m_click_offset; }
    double GetCursorOffsetAlong() const;
    double GetCursorOffsetX() const;
    void AdjustCursorOffset(double d);
    // The click offset is a displacement of the cursor from its letter's place: dx >= 0
    // (dx <= 0 in a right-to-left field), dy <= 0 in a vertical field. Setting it moves the
    // points from the letter's place, whatever offset was there.
    // Each limited to its allowed side first.
    void SetCursorOffset(double dx, double dy);
    // The cursor's place on another row, and where in its letter it lies: 'L' at the
    // letter's start, 'C' (moved half a space along the line) or 'R' (a whole space).
    int GetCursorAnchor(DPOINT& out);
    // Makes the letter of the given letter's row nearest to the point (field units, x for
    // horizontal and y for vertical fields; the row gives the other) current, with the
    // offset into the free space that the point reaches (the anchor code taken back first).
    void PlaceCursorAtPoint(LETTER* letter, double x, double y, int code);
    // A point of the field's units in world units, and back.
    DPOINT FieldToWorld(const DPOINT& point);
    DPOINT WorldToField(const DPOINT& point);
    // The union of the world boxes of the selected letters; true when it is empty.
    bool GetSelectionBox(DRECT& out);
    KPTR<KOBJ>& MarkerSlot(int which) { return m_markers[which]; }
    uint32_t GetSelectionShape() const { return m_selection_shape; }
    void SetSelectionShape(uint32_t shape) { m_selection_shape = shape; }
    bool HasSelectedMark() const { return m_selected_mark != 0; }
    void SetSelectedMark(bool on) { m_selected_mark = on ? 1 : 0; }
    bool AlignmentMoved() const { return m_alignment_moved != 0; }
    void SetAlignmentMoved(bool on) { m_alignment_moved = on ? 1 : 0; }

    // ---- layout (field_layout.cpp) ----
    bool NeedsLayout() const { return m_needs_layout != 0; }
    // Sets needs-layout (a full pass) and raises the document's change level to 3.
    void SetNeedsLayout();
    // A letter of the field changed (or comes or goes): the next pass may start at its row.
    void LetterChanged(LETTER* letter);
    // The pass when needed.
    void LayoutIfNeeded();
    void PositionLayerContents();
    double GetRowLength(int row) const;
    double GetRowAdvance(LETTER* letter);
    double GetRunWidth(LETTER* letter, char16_t stop_code);
    double GetReversedRunWidth(LETTER* letter);
    void FitTextToBox();
    const DMATRIX& AutoSizeTransform() const { return m_fit; }
    uint32_t FitStamp() const { return m_fit_stamp; }
    // The objects derived from the baseline curve; null without one.
    const FIELD_BASELINE* BaselinePath() const { return m_baseline_path.get(); }
    uint32_t BaselineStamp() const { return m_baseline_stamp; }
    // Rebuilds the derived baseline objects when the curve changed since.
    void RefreshBaselinePath();
    // Neither a layout pass nor new baseline objects are due, and the orientation is known:
    // what its letters read of the field for their matrices stands.
    bool LayoutSettled() const;
    // The x where rows of the current layout start (the pen origin of baseline placement).
    double RowOrigin() const { return m_row_start; }
    const DRECT& TextExtent() const { return m_extent; }

    // ---- justification (justification.cpp) ----
    void SetJustification(int h, int v);
    void JustifyRow();
    void ComputeTextExtent();
    // True when it moved the letters.
    bool ApplyVerticalJustification();
    double GetVerticalOffset(double* gap);
    double GetBlockOffsetHorizontal(double* gap);
    double GetBlockOffsetVertical(double* gap);

private:
    friend class FIELD_LAYOUT;
    void MoveCursorOffset(const DPOINT& offset);
    void MakeTabListCurrent();
    void TakeDefaults();
    void TrimBlankRows();
    void ReleaseDerived();

    // ---- persistent ----
    KPTR<FONT> m_font;
    KPTR<CURVE> m_baseline;
    KPTR<TABLIST> m_tablist;
    uint8_t m_wordwrap = 1;
    uint8_t m_horizontal = just_off;
    uint8_t m_vertical = just_off;
    uint8_t m_auto_size = auto_size_off;
    uint32_t m_maintain_aspect = 0;
    double m_extra_space = 4.0;
    double m_first_baseline = 0.0;

    // ---- working state ----
    std::shared_ptr<const FIELD_BASELINE> m_baseline_path;
    uint32_t m_baseline_stamp = 0;
    uint32_t m_needs_layout = 1;
    uint32_t m_bake_horizontal = 0;
    uint32_t m_bake_vertical = 0;
    KPTR<LETTER> m_cursor_letter;
    KPTR<KOBJ> m_markers[4];
    DPOINT m_cursor_point;
    DPOINT m_cursor_anchor;
    DPOINT m_click_offset;
    uint32_t m_row_count = 0;
    DRECT m_extent;
    DMATRIX m_fit;
    uint32_t m_fit_stamp = 0;
    uint32_t m_selection_shape = 0;
    uint32_t m_selected_mark = 0;
    uint32_t m_alignment_moved = 0;

    // Layout pass state.
    double m_pen_x = 0.0;
    double m_pen_y = 0.0;
    int32_t m_row_index = -1;
    double m_row_end = 0.0;
    double m_row_start = 0.0;
    double m_current_line = 0.0;   // baseline (horizontal) or column (vertical)
    LETTER* m_row_first = nullptr;
    int32_t m_orientation = 0;
    int32_t m_run_direction = 1;
    uint8_t m_row_flags = 0;
    int16_t m_tab_index = 0;

    // What the last pass left per row, so that the next pass can begin where a letter
    // changed and stop where the rows come out as before.
    std::vector<FIELD_ROW_MEMO> m_rows;
    bool m_full_layout = true;
    int32_t m_dirty_first = -1;
    int32_t m_dirty_last = -1;
    uint32_t m_layout_stamp = 0;
};

// The command "field": the field, attached as the graphic's last layer when attach is set
// and a title document is open ("Too many layers!" when the graphic takes no more).
FIELD* cmd_field(KOBJ* box, KOBJ* look, KOBJ* xform, KOBJ* font, KOBJ* baseline, KOBJ* tablist, int32_t horizontal,
                 int32_t vertical, double extra_space, int32_t wordwrap, int32_t auto_size, const QString& string,
                 int32_t string_usage, double frequency, int32_t same_priority, int32_t show, int32_t attach,
                 int32_t add, int32_t maintain_aspect, int32_t lock, int32_t keyhole, const QString& layer_name,
                 int32_t automation_id, const QString& update_macro);
// The command "justify": the current field, or the selected layers as a group.
void cmd_justify(int32_t horizontal, int32_t vertical);
