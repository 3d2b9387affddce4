/*
 * Holds the fixed choices for combo boxes of the motion window, and the format names and MIME
 * types of curve clips. Each accessor function builds one shared list on its first call over a
 * static row table, taking the count from the table itself. Lookups go by a row's value rather
 * than its position, since the two can differ. FillCombo stores that value with each combo item
 * and ddx_choice_combo reads it back, so a combo has to be filled before values are exchanged.
 */
#include "motionedit/window/motion_choice_lists.h"

#include <QComboBox>
#include <algorithm>
#include <iterator>

namespace
{
const CHOICE_ROW motion_kind_rows[] = {
    {0, u"Screenmove", 4632, 0, -1}, {0, u"Layermove", 4635, 1, -1}, {0, u"Objectmove", 4633, 2, -1},
    {0, u"Objectwipe", 4634, 3, -1}, {0, u"Screenwipe", 4631, 6, -1},
};
const CHOICE_ROW object_kind_rows[] = {
    {0, u"Graphic", 4601, 1, 0}, {0, u"All layers", 4603, 2, 0}, {0, u"Background", 4600, 3, 0},
    {0, u"Layer", 4615, 4, 1},
};
const CHOICE_ROW output_channel_rows[] = {{0, u"Prv", 406, 0, 0}, {0, u"Pgm", 407, 1, 0}};
// Values do not follow the display order: Center to Home is second on screen but has value 6.
// Values 6 to 9 are shared with the Y table, while 0 to 2 occur only here and 3 to 5 only there.
const CHOICE_ROW x_position_mode_rows[] = {
    {0, u"Left to Home", 0, 0, 0},  {0, u"Center to Home", 0, 6, 0}, {0, u"Right to Home", 0, 1, 0},
    {0, u"Left to Right", 0, 2, 0}, {0, u"Offset", 0, 9, 0},         {0, u"Absolute", 0, 8, 0, u"Abs."},
    {0, u"Absolute to Home", 0, 7, 0, u"Abs. to Home"},
};
const CHOICE_ROW y_position_mode_rows[] = {
    {0, u"Top to Home", 0, 3, 0},   {0, u"Center to Home", 0, 6, 0}, {0, u"Bottom to Home", 0, 4, 0},
    {0, u"Top to Bottom", 0, 5, 0}, {0, u"Offset", 0, 9, 0},         {0, u"Absolute", 0, 8, 0, u"Abs."},
    {0, u"Absolute to Home", 0, 7, 0, u"Abs. to Home"},
};
const CHOICE_ROW rate_unit_rows[] = {{0, u"Seconds", 0, 0, 0}, {0, u"Frames", 0, 1, 0}};
const CHOICE_ROW affected_channel_rows[] = {
    {0, u"Channel A", 0, 1, 0}, {0, u"Channel B", 0, 2, 0}, {0, u"Channel other", 0, 3, 0},
    {0, u"Channel same", 0, 4, 0},
};
// Indexed by digit. Digits 1 to 9 are 4613 minus the digit, but 0 breaks the run with 4597, so the
// numbers are looked up rather than computed.
const int layer_digit_bitmaps[10] = {4597, 4612, 4611, 4610, 4609, 4608, 4607, 4606, 4605, 4604};
constexpr int blank_digit_bitmap = 4614;

// The position is the clip kind. Kern comes before opacity here, unlike in the channel table's
// index order.
const char16_t* const curve_format_names[curve_clip_kinds] = {
    u"Kavo Position Curve", u"Kavo Scale Curve",   u"Kavo Rotate Curve",      u"Kavo Skew Curve",
    u"Kavo Kern Curve",     u"Kavo Opacity Curve", u"Kavo Effect Time Curve", u"Kavo Blur Curve",
};
} // namespace

const CHOICE_ROW* CHOICE_LIST::FindRow(int value) const
{
    for (int n = 0; n < m_count; ++n)
        if (m_rows[n].value == value)
            return &m_rows[n];
    return nullptr;
}

// On failure the text is left untouched, as are the outputs of the other lookups that return bool.
bool CHOICE_LIST::GetText(int value, QString& text) const
{
    const CHOICE_ROW* row = FindRow(value);
    if (!row)
        return false;
    text = QString::fromUtf16(row->text);
    return true;
}

int CHOICE_LIST::GetValue(int row) const
{
    return row >= 0 && row < m_count ? m_rows[row].value : -1;
}

// A bitmap of 0 marks a row without one, so a rate unit fails here although its value is found.
bool CHOICE_LIST::GetBitmap(int value, int& bitmap) const
{
    const CHOICE_ROW* row = FindRow(value);
    if (!row || row->bitmap == 0)
        return false;
    bitmap = row->bitmap;
    return true;
}

// Appends without clearing, so filling a combo twice doubles its rows.
void CHOICE_LIST::FillCombo(QComboBox& combo) const
{
    for (int n = 0; n < m_count; ++n)
        combo.addItem(QString::fromUtf16(m_rows[n].text), m_rows[n].value);
}

bool POSITION_MODE_LIST::GetShortText(int value, QString& text) const
{
    const CHOICE_ROW* row = FindRow(value);
    if (!row)
        return false;
    text = QString::fromUtf16(row->short_text ? row->short_text : row->text);
    return true;
}

int MOTION_KIND_LIST::GetSubNumber(int value) const
{
    const CHOICE_ROW* row = FindRow(value);
    return row ? row->extra : -1;
}

// The first row with that sub wins. The motion kind rows all carry -1, so -1 gives 0, Screenmove,
// and another sub gives 256.
int MOTION_KIND_LIST::GetValueOfSub(int sub) const
{
    for (int n = 0; n < m_count; ++n)
        if (m_rows[n].extra == sub)
            return m_rows[n].value;
    return 256;
}

bool MOTION_KIND_LIST::IsExtendedKind(int value) const
{
    return FindRow(value) && value >= 256;
}

bool MOTION_KIND_LIST::GetTextForKind(int kind, int sub, QString& text) const
{
    // Kind 7 and kinds outside 0 to 255 are identified by sub; the rest go by value, so 3 gives
    // Objectwipe whatever the sub.
    if (kind == 7 || kind < 0 || kind > 255) {
        for (int n = 0; n < m_count; ++n)
            if (m_rows[n].extra == sub) {
                text = QString::fromUtf16(m_rows[n].text);
                return true;
            }
        return false;
    }
    return GetText(kind, text);
}

bool MOTION_KIND_LIST::GetBitmapForKind(int kind, int sub, int& bitmap) const
{
    if (kind == 7 || kind >= 256) {
        for (int n = 0; n < m_count; ++n)
            if (m_rows[n].extra == sub) {
                bitmap = m_rows[n].bitmap;
                return true;
            }
        return false;
    }
    return GetBitmap(kind, bitmap);
}

int OBJECT_KIND_LIST::NeedsLayer(int value) const
{
    const CHOICE_ROW* row = FindRow(value);
    return row ? row->extra : 0;
}

// A layer outside 0 to 9 gets the blank image, so 10 gives 4614.
int OBJECT_KIND_LIST::GetLayerBitmap(int layer)
{
    return layer >= 0 && layer <= 9 ? layer_digit_bitmaps[layer] : blank_digit_bitmap;
}

const MOTION_KIND_LIST& motion_kind_list()
{
    static const MOTION_KIND_LIST list(motion_kind_rows, int(std::size(motion_kind_rows)));
    return list;
}

const OBJECT_KIND_LIST& object_kind_list()
{
    static const OBJECT_KIND_LIST list(object_kind_rows, int(std::size(object_kind_rows)));
    return list;
}

const CHOICE_LIST& output_channel_list()
{
    static const CHOICE_LIST list(output_channel_rows, int(std::size(output_channel_rows)));
    return list;
}

const POSITION_MODE_LIST& x_position_mode_list()
{
    static const POSITION_MODE_LIST list(x_position_mode_rows, int(std::size(x_position_mode_rows)));
    return list;
}

const POSITION_MODE_LIST& y_position_mode_list()
{
    static const POSITION_MODE_LIST list(y_position_mode_rows, int(std::size(y_position_mode_rows)));
    return list;
}

const CHOICE_LIST& rate_units_list()
{
    static const CHOICE_LIST list(rate_unit_rows, int(std::size(rate_unit_rows)));
    return list;
}

const CHOICE_LIST& affected_channel_list()
{
    static const CHOICE_LIST list(affected_channel_rows, int(std::size(affected_channel_rows)));
    return list;
}

// Saving with nothing selected stores -1. Loading a value that no searched item carries leaves the
// selection as it was.
void ddx_choice_combo(bool saving, QComboBox& combo, int& value, const CHOICE_LIST& list)
{
    if (saving) {
        const int selected = combo.currentIndex();
        value = selected < 0 ? -1 : combo.itemData(selected).toInt();
        return;
    }
    // The search stops at the shorter of list and combo, and the item data decides: Y mode 8
    // selects index 5.
    const int scanned = std::min(list.GetCount(), combo.count());
    for (int n = 0; n < scanned; ++n)
        if (combo.itemData(n).toInt() == value) {
            combo.setCurrentIndex(n);
            return;
        }
}

QString curve_clip_format_name(int kind)
{
    return kind >= 0 && kind < curve_clip_kinds ? QString::fromUtf16(curve_format_names[kind]) : QString();
}

QString motion_clip_mime_type(const QString& format_name)
{
    // "Kavo Motion Object" -> "application/x-vellastro-kavo-motion-object"
    return QStringLiteral("application/x-vellastro-") + format_name.toLower().replace(u' ', u'-');
}

// An unknown kind has to stop here, since an empty name would otherwise yield the bare prefix as a
// type.
QString curve_clip_mime_type(int kind)
{
    const QString name = curve_clip_format_name(kind);
    return name.isEmpty() ? QString() : motion_clip_mime_type(name);
}
