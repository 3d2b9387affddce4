// The motion editor's small vocabularies: each a fixed table mapping a value to its text
// and, for some, to a picture, filling combo boxes. Also the names of the eight clipboard
// formats under which the graph views copy and paste channel curves.
#pragma once

#include <QString>

class QComboBox;

struct CHOICE_ROW {
    int text_id;
    const char16_t* text;
    int bitmap;   // 0: the list has no pictures
    int value;
    int extra;    // motion kinds: the sub-number; object kinds: needs a layer
    const char16_t* short_text = nullptr; // position modes: the short form (null: the text)
};

class CHOICE_LIST {
public:
    CHOICE_LIST(const CHOICE_ROW* rows, int count) : m_rows(rows), m_count(count) {}
    virtual ~CHOICE_LIST() = default;
    // False when no row has the value.
    bool GetText(int value, QString& text) const;
    int GetValue(int row) const;
    bool GetBitmap(int value, int& bitmap) const;
    int GetCount() const { return m_count; }
    const CHOICE_ROW* FindRow(int value) const;
    const CHOICE_ROW& Row(int n) const { return m_rows[n]; }
    // One item per row in row order, item data = the row's value.
    void FillCombo(QComboBox& combo) const;

protected:
    const CHOICE_ROW* m_rows;
    int m_count;
};

class POSITION_MODE_LIST : public CHOICE_LIST {
public:
    using CHOICE_LIST::CHOICE_LIST;
    bool GetShortText(int value, QString& text) const;
};

class MOTION_KIND_LIST : public CHOICE_LIST {
public:
    using CHOICE_LIST::CHOICE_LIST;
    int GetSubNumber(int value) const;
    // 256 when no row has the sub-number.
    int GetValueOfSub(int sub) const;
    bool IsExtendedKind(int value) const;
    // Kind 7 and the extended kinds are found by their sub-number.
    bool GetTextForKind(int kind, int sub, QString& text) const;
    bool GetBitmapForKind(int kind, int sub, int& bitmap) const;
};

class OBJECT_KIND_LIST : public CHOICE_LIST {
public:
    using CHOICE_LIST::CHOICE_LIST;
    int NeedsLayer(int value) const;
    // The digit picture of a layer number 0..9; -1: the blank digit.
    static int GetLayerBitmap(int layer);
};

const MOTION_KIND_LIST& motion_kind_list();
const OBJECT_KIND_LIST& object_kind_list();
const CHOICE_LIST& output_channel_list();
const POSITION_MODE_LIST& x_position_mode_list();
const POSITION_MODE_LIST& y_position_mode_list();
const CHOICE_LIST& rate_units_list();
const CHOICE_LIST& affected_channel_list();

// Saving: the item data of the combo's selection (-1 with none). Loading: selects the
// first item whose data equals the value; the selection stays when none does.
void ddx_choice_combo(bool saving, QComboBox& combo, int& value, const CHOICE_LIST& list);

// ---- the curve clipboard formats ----
enum CURVE_CLIP_KIND : int {
    curve_clip_position, curve_clip_scale, curve_clip_rotate, curve_clip_skew, curve_clip_kern,
    curve_clip_opacity, curve_clip_effect_time, curve_clip_blur, curve_clip_kinds
};
// "Kavo Position Curve" ... "Kavo Blur Curve".
QString curve_clip_format_name(int kind);
// The MIME type the format travels under, named as the program names its own formats.
QString curve_clip_mime_type(int kind);
// The name a motion window format travels under ("Kavo Motion Object" -> its MIME type).
QString motion_clip_mime_type(const QString& format_name);
