// Letter geometry: which glyph a letter shows (case modes, smart quotes, Thai marks,
// contextual forms, composition with a following combining mark), its direction, widths
// and advance with tracking and pair kerning, the matrices that place it on a row or a
// baseline curve, its bounds and hit tests, and the extent box and edges justification
// measures. Every value is cached on the letter and recomputed only when a stamp shows an
// input changed.
#include "core/fstring.h"
#include "core/world_coords.h"
#include "model/field_baseline.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/text_chars.h"
#include "model/text_links.h"
#include "platform/font_lookup.h"
#include "render/char_class.h"
#include "render/font.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <cmath>

namespace
{
// SetAdvance treats an advance that differs by no more than this on both axes as unchanged.
// Rounding noise between two layout passes then does not restamp the letter and force its matrices
// to be rebuilt.
constexpr double advance_tolerance = 1e-6;
constexpr double pi = 3.14159265358979323846;

// Primary language identifiers whose spaces run right to left.
bool right_to_left_language(int32_t keyboard_id)
{
    // The mask drops the bits above the low ten, so regional variants of a language compare alike:
    // 0x0C01 & 0x3FF is 1, which is in the list.
    switch (keyboard_id & 0x3FF) {
    case 1: case 13: case 32: case 41: case 89: case 96:
        return true;
    default:
        return false;
    }
}

bool is_digit_like(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-';
}

char16_t upper_of(char16_t c)
{
    const char32_t u = QChar::toUpper(char32_t(c));
    // A letter holds one 16-bit unit, so a mapping that lands above 0xFFFF can't be stored and the
    // character is returned as it came.
    return u <= 0xFFFF ? char16_t(u) : c;
}

char16_t lower_of(char16_t c)
{
    const char32_t l = QChar::toLower(char32_t(c));
    return l <= 0xFFFF ? char16_t(l) : c;
}

bool is_alphabetic(char16_t c)
{
    return string_type_of(c, STRING_TYPE::ctype1) & STRING_TYPE::c1_alpha;
}

// Points a letter's box through a matrix: the bounds of the corners when the matrix turns
// or skews, else the two axes mapped apart.
DRECT map_box(const DRECT& box, const DMATRIX& m)
{
    // m[1] and m[4] are the terms that mix x and y. With either set, opposite corners no longer
    // give the bounds, so all four are mapped and their extremes taken. Y grows upward here: top
    // collects the largest y and bottom the smallest.
    if (m.m[1] != 0.0 || m.m[4] != 0.0) {
        DRECT out = box;
        const DPOINT corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom},
                                   {box.left, box.bottom}};
        double l = 1e300, r = -1e300, t = -1e300, b = 1e300;
        for (const DPOINT& c : corners) {
            const DPOINT p = c.Transformed(m);
            l = std::min(l, p.x);
            r = std::max(r, p.x);
            t = std::max(t, p.y);
            b = std::min(b, p.y);
        }
        out.Set(l, t, r, b);
        return out;
    }
    return DRECT(box.left * m.m[0] + m.m[12], box.top * m.m[5] + m.m[13], box.right * m.m[0] + m.m[12],
                 box.bottom * m.m[5] + m.m[13]);
}

// The letters around a Thai letter, as the Thai display rules read and change them.
class LETTER_THAI_RUN : public THAI_LETTER_RUN {
public:
    // Offsets count letters from this one: 0 is the letter itself, positive goes forward, negative
    // back. A position off either end reads as code 0, and the changing calls do nothing there.
    explicit LETTER_THAI_RUN(LETTER* letter) : m_letter(letter) {}
    char16_t CodeAt(int offset) const override
    {
        const LETTER* at = At(offset);
        return at ? at->Code() : 0;
    }
    void Detach(int offset) override
    {
        // Detach is limited to letters after the current one, whose shown code is being worked out
        // while the rules run.
        if (LETTER* at = offset > 0 ? At(offset) : nullptr)
            at->Detach();
    }
    void InsertComposedAfterCurrent(char16_t code, int like_offset) override
    {
        // The new letter copies the font and look of the one at like_offset and is attached
        // through the letter that follows the current one. If either is absent, nothing is
        // inserted.
        LETTER* like = At(like_offset);
        LETTER* after = m_letter->GetNextLetter();
        if (!like || !after)
            return;
        KPTR<LETTER> made(new LETTER(code, like->GetFont(), like->GetLook(), 0.0, 0.0, 1, 0.0));
        made->SetJoining(true);
        after->AttachUndoable(made.get(), 'l');
    }
    void MoveComposedBefore(int offset, int before_offset) override
    {
        LETTER* moved = offset > 0 ? At(offset) : nullptr;
        LETTER* before = before_offset > 0 ? At(before_offset) : nullptr;
        if (!moved || !before || moved == before)
            return;
        // The extra reference keeps the letter alive between Detach, when its parent lets go of
        // it, and the attach below.
        KPTR<LETTER> hold(moved);
        moved->Detach();
        moved->SetJoining(true);
        before->AttachUndoable(moved, 'l');
    }

private:
    LETTER* At(int offset) const
    {
        LETTER* at = m_letter;
        for (; at && offset > 0; --offset)
            at = at->GetNextLetter();
        for (; at && offset < 0; ++offset)
            at = at->GetPrevLetter();
        return at;
    }
    LETTER* m_letter;
};
} // namespace

// ---------------------------------------------------------------------------------------
// The metric cache of a layout pass

bool LETTER_METRIC_CACHE::Matches(FONT* f)
{
    // The last test catches a font that has switched to another typeface. A font without a
    // typeface fails here each time, so the cache is refilled for every such letter.
    return f == font && f->Serial() == font_serial && typeface && typeface->Serial() == typeface_serial &&
           f->Typeface() == typeface;
}

void LETTER_METRIC_CACHE::Fill(FONT* f)
{
    font = f;
    const XFORM_PARAMS& params = f->GetTransform();
    typeface = f->Typeface();
    // The serials are read after GetTransform and Typeface, so a restamp caused by those calls is
    // already counted and does not make the next Matches fail.
    font_serial = f->Serial();
    typeface_serial = typeface ? typeface->Serial() : 0;
    scale_x = f->GetScaleX();
    scale_y = f->GetScaleY();
    transform = params.ToMatrix();
    // A negative width means not asked for yet. UpdateMetrics fills an entry the first time that
    // code is measured.
    std::fill(std::begin(widths), std::end(widths), -1.0);
}

// ---------------------------------------------------------------------------------------
// Metrics and shown code

TYPEFACE* LETTER::GetTypeface() const
{
    FONT* font = GetFont();
    return font ? font->Typeface() : nullptr;
}

// Refreshes in dependency order: the shown code picks the glyph to measure, and the measured
// advance goes into the matrix step. Pass a cache when many letters share a font, so that font
// values and narrow-code widths are fetched once.
void LETTER::UpdateGeometry(LETTER_METRIC_CACHE* cache)
{
    FONT* font = GetFont();
    if (!font)
        return;
    TYPEFACE* typeface = nullptr;
    if (cache) {
        if (!cache->Matches(font))
            cache->Fill(font);
        typeface = cache->typeface;
    } else {
        // The result is dropped; the call is made for its effect on the font before the typeface
        // is read, in the same order as the cache's Fill.
        font->GetTransform();
        typeface = font->Typeface();
    }
    const LOOK* look = GetLook();
    const LETTER* next = GetNextLetter();
    // Kerning depends on the next letter's shown code, and a change there leaves this letter's own
    // serial alone. The code is therefore compared with the one used last time: if a following "a"
    // starts to show as "A", this letter is stale.
    const char16_t pair = next ? (next->m_shown ? next->m_shown : next->Code()) : 0;
    const bool stale = m_metric_stamp < Serial() || m_metric_stamp < font->Serial() ||
                       (typeface && m_metric_stamp < typeface->Serial()) ||
                       (look && m_metric_stamp < look->Serial()) || pair != m_pair_code;
    if (!stale && !IsReshapePending())
        return;
    m_direction = GetDirection();
    const bool shown_changed = UpdateShownCode();
    const bool metrics_changed = UpdateMetrics(cache);
    SetReshapePending(false);
    // A pending reshape that changes nothing keeps the old stamp, so the local matrix and extent
    // derived from it remain valid. The new stamp is taken last, after any serial raised by
    // composing.
    if (shown_changed || metrics_changed || stale) {
        UpdateGlyphMatrix(cache);
        m_metric_stamp = next_kobj_serial();
    }
}

// Restarts from the stored code on each call, so the steps don't build on an earlier result.
// Composition comes first because it can replace m_code, which the contextual step reads; capitals
// come last and work on whatever those two chose.
bool LETTER::UpdateShownCode()
{
    const char16_t old_shown = m_shown;
    m_shown = m_code;
    bool changed = Compose();
    const char16_t form = GetContextualForm();
    if (form != m_shown && form <= 65534)
        m_shown = form;
    if (FONT* font = GetFont(); font && !is_control_code(m_shown)) {
        switch (font->capitalization) {
        // Only m_shown is raised; m_code stays lower case. The small capital tests in
        // UpdateMetrics and GetTypefaceRecord rely on that to tell a lowered letter from a real
        // capital.
        case font_caps_smallcaps:
        case font_caps_allcaps:
            if (is_lower_char(m_shown))
                m_shown = upper_of(m_shown);
            break;
        case font_caps_allsmalls:
            if (is_upper_char(m_shown))
                m_shown = lower_of(m_shown);
            break;
        case font_caps_words:
            if (is_lower_char(m_shown)) {
                const LETTER* previous = GetPrevLetter();
                // A letter counts as inside a word after a letter or an apostrophe. So "don't"
                // becomes "Don't", with the t left alone, while "x-ray" becomes "X-Ray" because a
                // hyphen starts a new word.
                const bool inside = previous && !previous->IsBlank() &&
                                    (is_alphabetic(previous->Code()) || previous->Code() == u'\'');
                if (!inside)
                    m_shown = upper_of(m_shown);
            }
            break;
        default:
            break;
        }
    }
    // The glyph record and the extents belong to the old glyph. A zero extents stamp also makes
    // LayoutIsCurrent fail until they are measured again.
    if (m_shown != old_shown) {
        m_extents_stamp = 0;
        m_glyph_record.Reset();
        changed = true;
    }
    return changed;
}

// Tries Thai, then Arabic, then quotes, and the first source with another form wins. A result of 0
// or the unchanged code means that source has nothing to say.
char16_t LETTER::GetContextualForm()
{
    if (m_code >= 0x0E00 && m_code <= 0x0E7F) {
        // The Thai rules may detach, insert or move letters after this one, so neighbours must be
        // fetched after this call and not before.
        LETTER_THAI_RUN run(this);
        const char16_t thai = thai_display_code(run);
        if (thai != m_code && thai != 0)
            return thai;
    }
    const char16_t arabic = title_text_link().ArabicForm(this);
    if (arabic != m_code && arabic != 0)
        return arabic;
    FONT* font = GetFont();
    if (font && font->contextual_quotes && (m_code == u'\'' || m_code == u'"')) {
        const LETTER* previous = GetPrevLetter();
        const LETTER* next = GetNextLetter();
        const bool single = m_code == u'\'';
        // A quote after a blank or at the start opens; otherwise one before a blank or at the end
        // closes. In: say "hi" now, the first becomes U+201C and the second U+201D. A quote with
        // text on both sides, as in don't, keeps its straight form. A quote between two blanks
        // opens, since the preceding side is tested first.
        if (!previous || previous->IsBlank())
            return single ? u'\u2018' : u'\u201C';
        if (!next || next->IsBlank())
            return single ? u'\u2019' : u'\u201D';
    }
    return m_code;
}

// Tries to fold this letter and the mark after it into one character. On success this letter takes
// the composed code and the mark leaves the row, so a pointer to the next letter fetched earlier
// must be fetched again.
bool LETTER::Compose()
{
    LETTER* next = GetNextLetter();
    if (!next || m_shown == 0 || next->Code() == 0 || IsBlank() || next->IsBlank())
        return false;
    const char16_t mark = next->Code();
    // Below 0x80 only the three spacing accents compose.
    if (mark < 0x80 && mark != u'^' && mark != u'`' && mark != u'~')
        return false;
    const bool old_join = next->IsJoining();
    const char16_t old_shown = m_shown;
    char16_t composed = 0;
    // An equal result means the mark is itself a combining one. Then e + U+0301 normalizes to the
    // single unit U+00E9, while x + U+0301 stays two units and the mark is set to join its base,
    // which stops tracking from parting them.
    if (const char16_t combining = combining_accent(mark); combining == mark) {
        const QString folded =
            (QString(QChar(m_shown)) + QChar(mark)).normalized(QString::NormalizationForm_C);
        if (folded.size() == 1)
            composed = folded.at(0).unicode();
        else
            next->SetJoining(true);
    } else if (combining != 0) {
        // A spacing accent after a letter folds as its combining form does.
        const QString folded =
            (QString(QChar(m_shown)) + QChar(combining)).normalized(QString::NormalizationForm_C);
        // When a spacing accent does not fold, it remains an ordinary letter and is not joined.
        if (folded.size() == 1)
            composed = folded.at(0).unicode();
    }
    // The fold is used only if the font has the composed character; otherwise the letter keeps its
    // own code and the mark stays in the row.
    if (composed != 0 && GetFont() && GetFont()->HasChar(composed)) {
        // The joining flag describes this letter's tie to the one before it, so it is carried
        // across the change of code.
        const bool joining = IsJoining();
        SetCode(composed);
        SetJoining(joining);
        next->Detach();
        m_shown = composed;
    }
    return m_shown != old_shown || next->IsJoining() != old_join;
}

// Returns 2 for right to left and 1 for left to right. Row enders follow the field, strong
// characters and numbers their own class, spaces the font's language, and the rest their
// neighbour.
uint16_t LETTER::GetDirection()
{
    if (EndsRow()) {
        FIELD* field = GetField();
        return field && field->GetOrientation() == 2 ? 2 : 1;
    }
    // An indent standing where text was taken out keeps that text's class.
    if ((m_flags & letter_direction_kept) && IsAlignOrSpacer())
        return m_direction;
    switch (bidi_class_of(m_code)) {
    case STRING_TYPE::c2_right_to_left:
        return 2;
    // Numbers count as left to right, Arabic digits included, so their digits keep reading order
    // inside right to left text.
    case STRING_TYPE::c2_left_to_right:
    case STRING_TYPE::c2_european_number:
    case STRING_TYPE::c2_european_terminator:
    case STRING_TYPE::c2_arabic_number:
        return 1;
    default:
        break;
    }
    FONT* font = GetFont();
    if (m_code == u' ')
        return font && right_to_left_language(font->keyboard_id) ? 2 : 1;
    // A neutral character copies the cached direction of the letter before it: an exclamation mark
    // after a Hebrew letter gets 2. This works only if letters are updated from first to last.
    if (const LETTER* previous = GetPrevLetter())
        return previous->m_direction;
    return font && font->GetOrientation() == 2 ? 2 : 1;
}

bool LETTER::IsRightToLeftChar() const
{
    // Judged by the character's own class and not by m_direction, so a space or punctuation mark
    // that inherited direction 2 gives false.
    return bidi_class_of(m_code) == STRING_TYPE::c2_right_to_left;
}

// Works out width, advance and centring in units of the font size, before scaling, and reports
// whether one of them changed. Without a font or typeface the old values stay.
bool LETTER::UpdateMetrics(LETTER_METRIC_CACHE* cache)
{
    FONT* font = GetFont();
    TYPEFACE* typeface = cache && cache->font == font ? cache->typeface : (font ? font->Typeface() : nullptr);
    if (!font || !typeface)
        return false;
    LETTER* next = GetNextLetter();
    // Kerning needs the next letter's current glyph, so its shown code is brought up to date
    // first. Its own widths are left for its own turn.
    if (next && (next->m_shown == 0 || next->IsReshapePending() || next->m_metric_stamp < next->Serial()))
        next->UpdateShownCode();

    const bool small_cap = font->small_caps && is_lower_char(m_code);
    double width = 0.0;
    if (font->spacing == 3 && !typeface->name.startsWith(u'@')) {
        width = 1.0;
    } else if (small_cap) {
        // Variant 1 is the small capital glyph, the same choice as in GetTypefaceRecord, so the
        // measured width matches the glyph looked up. The plain width stands in when there is no
        // such glyph.
        const TFCHAR* character = typeface->GetChar(m_shown, 1);
        width = character ? character->GetWidth() : typeface->GetCharWidth(m_shown);
    } else if (cache && cache->font == font && m_shown < 256) {
        // The table is indexed by shown code alone. Small capitals are handled before this branch
        // because their widths would be stored under the same code as the full capital.
        double& known = cache->widths[m_shown];
        if (known < 0.0)
            known = typeface->GetCharWidth(m_shown);
        width = known;
    } else {
        width = typeface->GetCharWidth(m_shown);
    }
    // The font's kerning is in hundredths of a unit: 5 adds 0.05 to the advance.
    double tracking = font->kerning * 0.01;
    double centring = 0.0;
    char16_t pair = next ? (next->m_shown ? next->m_shown : next->Code()) : 0;
    // Only text control codes go without digit widths and kerning: a space keeps its
    // kerning whether or not an earlier pass broke the row after it, so that a layout
    // never depends on the one before.
    if (!(m_flags & letter_control)) {
        // Fixed spacing gives the character the digit width and centres it: a glyph 0.3 wide in a
        // 0.5 cell gets centring 0.1 and width 0.5. Such characters skip pair kerning, which would
        // put columns of figures out of line.
        if (font->spacing == 1 || (font->spacing == 2 && is_digit_like(m_shown))) {
            centring = (typeface->digit_width - width) / 2.0;
            width = typeface->digit_width;
        } else if (next) {
            const char16_t second = pair;
            // The kern table's amount is in the units of the advance widths (the em), not
            // in those of the line height the typeface divides it by.
            const double kern = typeface->GetKerning(m_shown, second);
            if (kern != 0.0)
                tracking += kern * typeface->design_height / font_lookup::em_units;
        }
        // Drops the pair kerning as well as the tracking, so that a joined mark starts exactly
        // where its base ends.
        if (next && next->IsJoining())
            tracking = 0.0;
    }
    if (m_code == tc_speed)
        width = tracking = 0.0;
    const double advance = width + tracking;
    // Stored after the next letter was refreshed, so UpdateGeometry compares later with the code
    // that was really used here.
    m_pair_code = pair;
    const bool changed = width != m_width || advance != m_advance || centring != m_centring;
    m_width = width;
    m_advance = advance;
    m_centring = centring;
    return changed;
}

// Settles how the letter stands on its row: 1 and 2 run horizontally, 3 is an upright letter in a
// column, and 4 is a column where letters other than CJK ones are turned. The field decides,
// except that in a column the font chooses between 3 and 4.
void LETTER::UpdatePlacementOrientation()
{
    FIELD* field = GetField();
    FONT* font = GetFont();
    const int font_orientation = font ? font->GetOrientation() : 1;
    if (!field)
        m_place_orientation = font_orientation;
    else if (field->IsVertical())
        m_place_orientation = font_orientation == 4 ? 4 : 3;
    else
        m_place_orientation = field->GetOrientation();
}

void LETTER::UpdateGlyphMatrix(LETTER_METRIC_CACHE* cache)
{
    FONT* font = GetFont();
    if (m_shown == 0 || !font)
        return;
    const bool cached = cache && cache->font == font;
    m_glyph_matrix = cached ? cache->transform : font->GetTransform().ToMatrix();
    const double sx = cached ? cache->scale_x : font->GetScaleX();
    const double sy = cached ? cache->scale_y : font->GetScaleY();
    m_direction = GetDirection();
    UpdatePlacementOrientation();
    // Spacers keep the advance that was set on them through SetAdvance; recomputing it here from
    // the glyph width would undo justification.
    if (!IsSpacer()) {
        const double r = font->rotate * pi / 180.0;
        const double c = r == 0.0 ? 1.0 : std::cos(r);
        const double s = r == 0.0 ? 0.0 : std::sin(r);
        if (m_place_orientation <= 2) {
            // The advance vector is the scaled advance turned by the font's rotation, and negative
            // for right to left. At 90 degrees, scale 10 and advance 0.5, it is (0, 5).
            const double a = m_direction == 2 ? -m_advance : m_advance;
            m_advance_x = c * sx * a;
            m_advance_y = s * sx * a;
        } else {
            // In a column the pen moves down: with no rotation, scale 10 and advance 0.5, the
            // vector is (0, -5). A CJK letter in orientation 4 steps a whole unit, here (0, -10),
            // whatever its own width.
            double a = -m_advance;
            if (m_place_orientation == 4 && is_cjk_char(m_shown))
                a = -GetUnitFactor();
            if (m_direction == 2)
                a = m_advance;
            m_advance_x = -s * sy * a;
            m_advance_y = c * sy * a;
        }
    }
    FIELD* field = GetField();
    // Alignment marks and spacers take just the offset across the row. The offset along the row
    // would shift the place they mark, and GetPlacedX counts on its absence.
    const bool plain = !IsAlignOrSpacer();
    if (field && field->IsVertical())
        m_glyph_matrix.AddTranslation(m_tx, plain ? m_ty : 0.0, 0.0);
    else
        m_glyph_matrix.AddTranslation(plain ? m_tx : 0.0, m_ty, 0.0);
}

void LETTER::SetAdvance(double x, double y)
{
    if (std::fabs(x - m_advance_x) <= advance_tolerance && std::fabs(y - m_advance_y) <= advance_tolerance)
        return;
    // Pending geometry is settled first, because that work would overwrite the advance given here.
    // The new stamp then makes the letter look current, so the given advance holds until an input
    // changes.
    UpdateGeometry();
    m_advance_x = x;
    m_advance_y = y;
    m_metric_stamp = next_kobj_serial();
}

// Finds the letter's place in a run of underlined or framed letters, so the ends of the line or
// frame can be drawn. In a run of three the places are first, middle and last; a control letter
// breaks the run.
void LETTER::UpdateJoinForm()
{
    if (!HasUnderlineOrFrame()) {
        m_span_position = span_alone;
        return;
    }
    uint8_t position = span_middle;
    const LETTER* previous = GetPrevLetter();
    if (!previous || previous->IsControlLike() || !previous->HasUnderlineOrFrame())
        position = span_first;
    const LETTER* next = GetNextLetter();
    // No partner on either side means alone; no partner on the right only means last.
    if (!(next && !next->IsControlLike() && next->HasUnderlineOrFrame()))
        position = position == span_first ? span_alone : span_last;
    m_span_position = position;
}

TFCHAR* LETTER::GetTypefaceRecord()
{
    if (IsControlLike())
        return nullptr;
    if (m_shown == 0)
        UpdateShownCode();
    // The record is kept until UpdateShownCode sees another shown code and resets it.
    if (m_glyph_record)
        return static_cast<TFCHAR*>(m_glyph_record.get());
    TYPEFACE* typeface = GetTypeface();
    if (!typeface)
        return nullptr;
    const int variant = GetFont()->small_caps && is_lower_char(m_code) ? 1 : 0;
    TFCHAR* record = typeface->GetChar(m_shown, variant);
    m_glyph_record = record;
    return record;
}

// ---------------------------------------------------------------------------------------
// Font metrics of the node

double LETTER::GetUnitFactor() const
{
    // The side of the square cell an upright letter is centred in within a column, in the same
    // units as the widths.
    return 1.0;
}

double LETTER::GetAscent() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->ascent : 0.0;
}

double LETTER::GetDescent() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->descent : 0.0;
}

double LETTER::GetCapHeight() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->cap_height : 0.0;
}

double LETTER::GetFontSize() const
{
    return GetFont() ? GetFont()->size : 1.0;
}

double LETTER::GetGlyphWidth() const
{
    // The lookup fills the record cache, hence the cast. This is the glyph's own width, which can
    // differ from m_width when fixed spacing is on.
    const auto* record = static_cast<const TFCHAR*>(const_cast<LETTER*>(this)->GetTypefaceRecord());
    return record ? record->GetWidth() : 0.0;
}

double LETTER::GetUnderlineThickness() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->underline_size : DNODE::GetUnderlineThickness();
}

double LETTER::GetUnderlinePosition() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->underline_position : DNODE::GetUnderlinePosition();
}

double LETTER::SpaceWidth() const
{
    const TYPEFACE* typeface = GetTypeface();
    return typeface ? typeface->space_width : 0.0;
}

double LETTER::GetSpaceAdvance() const
{
    FONT* font = GetFont();
    return font ? font->GetSpaceScaled() : 0.0;
}

// ---------------------------------------------------------------------------------------
// Positions

double LETTER::GetPlacedX(bool with_offset) const
{
    double x = m_glyph_matrix.m[12] + m_pen_x;
    // UpdateGlyphMatrix adds m_tx only for ordinary letters in a horizontal field, so it is taken
    // off only for those.
    if (!with_offset && !IsAlignOrSpacer())
        x -= m_tx;
    return x;
}

double LETTER::GetPlacedY(bool with_offset) const
{
    double y = m_glyph_matrix.m[13] + m_pen_y;
    if (!with_offset)
        y -= m_ty;
    return y;
}

double LETTER::GetEndX(bool with_offset) const
{
    // A control letter has no width of its own, so it ends where the ordinary letter before it
    // ends. If that one is a control letter too, its own place is used.
    if (IsControlLike() && !IsSpacer()) {
        const LETTER* previous = GetPrevLetter();
        return previous && !previous->IsControlLike() ? previous->GetEndX(with_offset) : GetPlacedX(with_offset);
    }
    return GetPlacedX(with_offset) + m_glyph_matrix.m[0] * m_width;
}

double LETTER::GetEndY(bool with_offset) const
{
    if (IsControlLike() && !IsSpacer()) {
        const LETTER* previous = GetPrevLetter();
        return previous && !previous->IsControlLike() ? previous->GetEndY(with_offset) : GetPlacedY(with_offset);
    }
    return GetPlacedY(with_offset) + m_glyph_matrix.m[5] * m_width;
}

// ---------------------------------------------------------------------------------------
// Matrices

const DMATRIX& LETTER::GetLocalMatrix()
{
    FIELD* field = GetField();
    if (!field) {
        if (m_local_stamp < Serial())
            StampLocalMatrix(DMATRIX());
        return m_local_matrix;
    }
    // Layout and path are refreshed before the comparisons, because both can move the pen or raise
    // the stamps tested below.
    field->LayoutIfNeeded();
    field->RefreshBaselinePath();
    // The pen and orientation are compared by value, so a letter that a new layout puts back in
    // the same place keeps its matrix.
    if (m_local_stamp < m_metric_stamp || m_local_stamp < field->FitStamp() || m_local_stamp < field->BaselineStamp() ||
        m_local_stamp < Serial() || m_pen_x != m_matrix_pen_x || m_pen_y != m_matrix_pen_y ||
        m_matrix_orientation != field->GetOrientation())
        ComputeLocalMatrix();
    return m_local_matrix;
}

// Takes the field's part of the test once, so that LayoutIsCurrent can be run over many letters
// without asking the field again. Take a new one after the field changes.
FIELD_SETTLED settled_field(FIELD* field, uint32_t change_stamp)
{
    FIELD_SETTLED settled;
    if (!field || !field->LayoutSettled())
        return settled;
    settled.field = field;
    settled.fit_stamp = field->FitStamp();
    settled.baseline_stamp = field->BaselineStamp();
    settled.world_stamp = field->WorldStamp();
    settled.change_stamp = change_stamp;
    settled.orientation = field->GetOrientation();
    return settled;
}

bool LETTER::LayoutIsCurrent(const FIELD_SETTLED& settled) const
{
    // Every test of UpdateLayout that would do something, read only; the field's part is
    // in `settled`.
    if (!settled.field || GetParent() != settled.field || m_span_position != m_span_drawn)
        return false;
    const LOOK* look = m_look.get();
    const uint32_t serial = Serial();
    // A look fitted to each node depends on more than its serial shows, so such letters are
    // reported as not current.
    if (look && ((look->SummaryFlags() & LOOK::fitted_per_node) || m_extents_stamp < look->Serial()))
        return false;
    if (m_extents_stamp < serial || (m_box && m_extents_stamp < m_box->Serial()))
        return false;
    if (m_local_stamp < m_metric_stamp || m_local_stamp < settled.fit_stamp || m_local_stamp < settled.baseline_stamp ||
        m_local_stamp < serial || m_pen_x != m_matrix_pen_x || m_pen_y != m_matrix_pen_y ||
        m_matrix_orientation != settled.orientation)
        return false;
    // The stamps follow the order of derivation: local matrix, then world matrix, then area. Each
    // must be at least as new as what it was built from.
    if (m_world_stamp < m_local_stamp || m_world_stamp < settled.world_stamp)
        return false;
    return m_area_stamp >= m_world_stamp && m_area_stamp >= m_extents_stamp && m_area_stamp >= settled.change_stamp;
}

// The result is the orientation followed by the placement: the glyph is first turned or shifted in
// its own unit space, then scaled and moved to the pen or onto the path. Reversing the product
// would scale and turn those shifts wrongly.
void LETTER::ComputeLocalMatrix()
{
    FIELD* field = GetField();
    DMATRIX orientation;
    const double w = m_width;
    m_direction = GetDirection();
    m_matrix_orientation = field ? field->GetOrientation() : 1;
    UpdatePlacementOrientation();
    const TYPEFACE* typeface = GetTypeface();
    const bool vertical_face = typeface && typeface->name.startsWith(u'@');
    const double a = GetAscent();
    const double d = GetDescent();
    const double u = GetUnitFactor();
    const bool rtl = m_direction == 2;
    const auto turn = [&] { orientation.Multiply(DMATRIX(DMATRIX::rotation_z, -90.0)); };
    const auto move = [&](double x, double y) { orientation.AddTranslation(x, y, 0.0); };
    if (vertical_face) {
        if (m_place_orientation == 3) {
            if (IsControlLike())
                turn();
            else
                move((u - w) / 2.0, 0.0);
        } else if (m_place_orientation == 4) {
            if (is_cjk_char(m_shown)) {
                move((u - w) / 2.0, 0.0);
            } else {
                turn();
                if (rtl)
                    move(0.0, -w);
                if (!IsControlLike())
                    move(a, 0.0);
            }
        } else {
            if (rtl)
                move(-w, 0.0);
            if (!IsControlLike())
                move(0.0, a);
        }
    } else if (m_place_orientation == 3 || (m_place_orientation == 4 && is_cjk_char(m_shown))) {
        // An upright letter is centred in its unit cell and hung below the pen by its ascent. With
        // width 0.6 and ascent 0.8 the shift is (0.2, -0.8).
        if (IsControlLike())
            turn();
        else
            move((u - w) / 2.0, -a);
    } else if (m_place_orientation == 4) {
        turn();
        // After the quarter turn, what was below the baseline lies to the left of the pen. Moving
        // by the negated descent, 0.2 for a descent of -0.2, brings the descenders back to the
        // line.
        move(-d, rtl ? -w : 0.0);
    } else if (rtl) {
        // In right to left text the pen stands at the letter's right side, so the glyph is drawn
        // one width to the left.
        move(-w, 0.0);
    }
    // Remembered so that GetLocalMatrix and LayoutIsCurrent can tell whether the pen has moved
    // since.
    m_matrix_pen_x = m_pen_x;
    m_matrix_pen_y = m_pen_y;
    DMATRIX placed;
    if (field && field->BaselinePath() && !field->BaselinePath()->RowLengths().empty()) {
        SetOnBaseline(true);
        placed = PlaceOnBaseline();
    } else {
        SetOnBaseline(false);
        placed = m_glyph_matrix;
        placed.AddTranslation(m_pen_x, m_pen_y, 0.0);
    }
    // Fitting applies to the text as a whole, so it comes after the letter has its place in the
    // field.
    if (field && field->GetAutoSize() != auto_size_off)
        placed.Multiply(field->AutoSizeTransform());
    StampLocalMatrix(orientation.Product(placed));
}

// Distances along the row become lengths along the path, and the letter is turned to the path's
// direction at its middle. The pen's y is not used here, since the path supplies the height.
DMATRIX LETTER::PlaceOnBaseline()
{
    FIELD* field = GetField();
    const FIELD_BASELINE* path = field ? field->BaselinePath() : nullptr;
    DMATRIX placed = m_glyph_matrix;
    if (!path || path->RowLengths().empty()) {
        placed.AddTranslation(m_pen_x, m_pen_y, 0.0);
        return placed;
    }
    const std::vector<double>& rows = path->RowLengths();
    // RowLengths holds running totals: with {100, 250}, row 1 covers lengths 100 to 250. The small
    // margins keep the lookup inside the row, so that its ends don't take the frame of a
    // neighbouring row.
    const int row = std::clamp(m_row, 0, int(rows.size()) - 1);
    const double start = (row == 0 ? 0.0 : rows[size_t(row) - 1]) + 1e-8;
    const double end = rows[size_t(row)] - 1e-8;
    // Removing the offset and adding m_tx back gives the same sum for ordinary letters and for
    // alignment marks, whose matrix lacks it.
    const double s = GetPlacedX(false) + m_tx - field->GetBox().left + start;
    double h = 0.5 * m_width * m_glyph_matrix.m[0];
    // The middle is kept within the row. If the row ends at 100 and a letter starts at 95 with
    // half width 10, h becomes 5 and the path is read at 100.
    if (s + h > end)
        h = end - s;
    if (s + h < start)
        h = start - s;
    DPOINT point, direction;
    path->FrameAtLength(s + h, &point, &direction);
    // The glyph's own scale and turn, then the direction of the path, then its place.
    DMATRIX along;
    along.m[0] = direction.x;
    along.m[1] = direction.y;
    along.m[4] = -direction.y;
    along.m[5] = direction.x;
    // The height above the path is saved, then the translation is cleared so that the turn acts on
    // scale and rotation alone.
    const double ty = m_glyph_matrix.m[13];
    placed.m[12] = 0.0;
    placed.m[13] = 0.0;
    placed.Multiply(along);
    // From the point at the middle, go back h along the path and up ty along its normal. For point
    // (50, 20), direction (1, 0), h 5 and ty 2, the letter goes to (45, 22).
    double x = point.x - h * direction.x - ty * direction.y;
    double y = point.y - h * direction.y + ty * direction.x;
    // Rows beyond the last one on the path are stacked below it, one row advance each: row 3 on a
    // path whose last row is 1 goes down by two.
    if (m_row > row)
        y -= (m_row - row) * field->GetRowAdvance(this);
    placed.AddTranslation(x, y, 0.0);
    return placed;
}

DMATRIX LETTER::GetCaretMatrix(bool use_style)
{
    FIELD* field = GetField();
    UpdateCaches();
    if (!field)
        return m_world_matrix;
    const DPOINT& offset = field->ClickOffset();
    // A caret standing on its own letter, with no click offset and no style wanted, needs no more
    // than the letter's world matrix. Otherwise the matrix is built from the cursor point.
    if (this == field->GetCursorLetter() && !use_style && offset.x == 0.0 && offset.y == 0.0)
        return m_world_matrix;
    DMATRIX base = m_glyph_matrix;
    if (use_style) {
        if (FONT* style = title_text_link().CurrentFont()) {
            // Keeps the current font alive while its transform is read.
            KPTR<FONT> hold(style);
            base = style->GetTransform().ToMatrix();
            if (field->IsVertical())
                base.Multiply(DMATRIX(DMATRIX::rotation_z, -90.0));
            KGEN_DOC* document = GetDocument();
            const bool insert = !document || document->GetInsertMode() != 0;
            // The insert offsets come after the turn for vertical text, so they are measured in
            // the field's directions and not in the glyph's.
            base.AddTranslation(InsertOffsetX(this, insert), InsertOffsetY(this, insert), 0.0);
        }
    }
    base.AddTranslation(field->CursorPoint().x, field->CursorPoint().y, 0.0);
    if (field->GetAutoSize() != auto_size_off)
        base.Multiply(field->AutoSizeTransform());
    base.Multiply(field->WorldMatrix());
    return base;
}

// ---------------------------------------------------------------------------------------
// Bounds and hit tests

DRECT LETTER::GetAspect()
{
    TFCHAR* record = GetTypefaceRecord();
    if (!record)
        return DRECT();
    const INT_RECT box = record->GetBox();
    // Glyph boxes are stored in 2048ths of a unit, so an edge at 1024 becomes 0.5.
    return DRECT(box.left / 2048.0, box.top / 2048.0, box.right / 2048.0, box.bottom / 2048.0);
}

DRECT LETTER::GetLocalBounds()
{
    // Runs from the baseline to the cap height, leaving descenders out. Control letters get the
    // width of a space so that they can still be clicked.
    const double w = IsControlLike() ? SpaceWidth() : m_width;
    return DRECT(std::min(0.0, w), GetCapHeight(), std::max(0.0, w), 0.0);
}

KOBJ* LETTER::GetCachedObject()
{
    TFCHAR* record = GetTypefaceRecord();
    return record ? record->GetOutline() : nullptr;
}

bool LETTER::IsDrawable()
{
    // A space where the row was broken draws nothing, though it stays in the text.
    if (IsControlLike() || (IsSpace() && IsRowBreak()))
        return false;
    return GetCachedObject() && GetDocument() && GetFont() && GetLook();
}

bool LETTER::HitDistance(const DPOINT& point, double* distance)
{
    const DNODE* parent = as_dnode(GetParent());
    DMATRIX world = GetLocalMatrix();
    if (parent)
        world.Multiply(parent->WorldMatrix());
    const DRECT bounds = GetLocalBounds();
    // The distance to the letter's centre is given for a miss as well, so a caller can pick the
    // nearest letter when none contains the point.
    if (distance)
        *distance = point.Distance(bounds.GetCenter().Transformed(world));
    return bounds.Contains(point.Untransform(world));
}

bool LETTER::HitNear(const DPOINT& point, double* distance)
{
    const DNODE* parent = as_dnode(GetParent());
    DMATRIX world = GetLocalMatrix();
    if (parent)
        world.Multiply(parent->WorldMatrix());
    DRECT bounds = GetLocalBounds();
    if (distance)
        *distance = point.Distance(bounds.GetCenter().Transformed(world));
    double widen = SpaceWidth();
    // After a control letter the gap can be wide, as with a tab, so the hit area reaches to the
    // next letter on the same row. Pens 30 apart at scale 10 widen it by 3 in the letter's own
    // units. A zero scale leaves it one space wide.
    if (IsControlLike()) {
        double advance = m_advance;
        const LETTER* next = GetNextLetter();
        if (next && !next->IsControlLike() && next->m_row == m_row)
            advance = std::hypot(next->m_pen_x - m_pen_x, next->m_pen_y - m_pen_y);
        const double scale = m_glyph_matrix.m[0];
        if (scale != 0.0)
            widen = std::max(widen, std::fabs(advance / scale));
    }
    // The area grows on the side where the following letter stands, which is the left for right to
    // left text.
    if (m_direction == 2)
        bounds.left -= widen;
    else
        bounds.right += widen;
    return bounds.Contains(point.Untransform(world));
}

bool LETTER::IsPointPastMiddle(const DPOINT& point)
{
    UpdateCaches();
    const DPOINT local = point.Untransform(m_world_matrix);
    const bool past = local.x > GetLocalBounds().GetCenter().x;
    // Past means later in reading order, so the answer is turned round for right to left letters,
    // whose left half comes last.
    return m_direction == 2 ? !past : past;
}

double LETTER::GetFreeOffset(const DPOINT& point)
{
    if (!AllowsFreeCursor())
        return 0.0;
    UpdateCaches();
    DMATRIX world = m_world_matrix;
    // At the end of a right to left row, the distance is measured from a point one width to the
    // left of the letter's origin.
    if (m_direction == 2 && EndsRow()) {
        DMATRIX back(DMATRIX::translation, -m_width, 0.0, 0.0);
        world = back.Product(world);
    }
    const double space = SpaceWidth();
    const DPOINT local = point.Untransform(world);
    // A click within one space of the letter needs no free offset.
    if (std::fabs(local.x) < space)
        return 0.0;
    const KGEN_DOC* document = GetDocument();
    // While a selection is extended, the offset is one space whatever the distance clicked. The
    // vector is then taken through the local matrix without its translation, so the result is a
    // length in field units and not negative.
    const double d = document && document->GetExtendSelection() ? space : local.x;
    DPOINT vector(d, 0.0);
    vector.TransformVector(GetLocalMatrix());
    return std::hypot(vector.x, vector.y);
}

// ---------------------------------------------------------------------------------------
// Extent box and edges

void LETTER::UpdateExtent()
{
    FIELD* field = GetField();
    const double w = m_width;
    const double c = GetCapHeight();
    // With baseline justification the box stops at the baseline, so descenders don't push the row
    // up.
    const double d = field && field->GetVertical() == just_baseline ? 0.0 : GetDescent();
    DRECT box;
    switch (m_place_orientation) {
    case 3:
        box = DRECT(0.0, 0.0, w, c - d);
        break;
    case 4:
        // Orientation 4 turns the letter on its side, so width and height change places.
        box = DRECT(0.0, 0.0, c - d, w);
        break;
    default:
        box = DRECT(0.0, c, w, d);
        break;
    }
    // The box includes the glyph's scale and offset but not the pen. The edge methods add the pen
    // themselves, so moving a letter does not call for a new extent.
    m_extent = map_box(box, m_glyph_matrix);
    m_extent_stamp = next_kobj_serial();
}

void LETTER::EnsureExtent()
{
    const FIELD* field = GetField();
    // The field's serial counts too, since its vertical justification decides whether the descent
    // is included.
    if (m_extent_stamp <= m_metric_stamp || (field && m_extent_stamp <= field->Serial()))
        UpdateExtent();
}

namespace
{
void ensure_extent(LETTER* letter)
{
    letter->EnsureExtent();
}

bool vertical_field(const LETTER* letter)
{
    const FIELD* field = letter->GetField();
    return field && field->IsVertical();
}
} // namespace

double LETTER::GetLeftEdge()
{
    ensure_extent(this);
    return m_pen_x + m_extent.left;
}

double LETTER::GetTopEdge()
{
    ensure_extent(this);
    // In a vertical field the pen is at the top of the letter, and the bottom lies one extent
    // height below it.
    return vertical_field(this) ? m_pen_y : m_pen_y + m_extent.top;
}

double LETTER::GetBottomEdge()
{
    ensure_extent(this);
    if (vertical_field(this))
        return m_pen_y - std::fabs(m_extent.top - m_extent.bottom);
    return m_pen_y + m_extent.bottom;
}

double LETTER::GetStartEdge()
{
    ensure_extent(this);
    if (vertical_field(this))
        return m_pen_y;
    // The pen is the right side of a right to left letter, so its box is laid to the left of it.
    // With the pen at 100 and an extent 12 wide, the start edge is 88 and the end edge 100.
    if (m_place_orientation == 2 && IsRightToLeftChar())
        return m_pen_x - (m_extent.right - m_extent.left);
    return m_pen_x + m_extent.left;
}

double LETTER::GetEndEdge()
{
    ensure_extent(this);
    if (vertical_field(this))
        return m_pen_y - std::fabs(m_extent.top - m_extent.bottom);
    if (m_place_orientation == 2 && IsRightToLeftChar())
        return m_pen_x;
    return m_pen_x + m_extent.right;
}

double LETTER::GetRightEdge()
{
    // A control letter closing a row reports the right edge of the letter before it, so it adds
    // nothing to the measured row width.
    if (IsControlLike() && !IsSpacer()) {
        LETTER* previous = GetPrevLetter();
        return previous && !previous->IsControlLike() ? previous->GetRightEdge() : GetLeftEdge();
    }
    ensure_extent(this);
    return m_pen_x + m_extent.right;
}
