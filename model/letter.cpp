/*
 * Holds one character or control code of a text field as a display node, with its font, its
 * offsets from where the layout would put it, and flags derived from the code or set by the
 * layout. A row has no object of its own: its kerning and leading sit in the font of the letter
 * that ends it, so edits that split or join rows must pass them between row ends. AttachAt and
 * Detach do this through RenormaliseAfter and MergeOffsetsIntoNextRow, which also keep the offsets
 * along the row consistent. Fonts may be shared between letters, so edits record undo, copy the
 * font on write, change the copy and then call MarkChanged, which tells the field. Code that reads
 * edges or pen positions first asks the field to bring its layout up to date.
 */
#include "core/fstring.h"
#include "klang/action.h"
#include "model/letter.h"

#include "core/archive_queries.h"
#include "klang/preference.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/typeface.h"
#include "model/model_registrations.h"

#include <QChar>
#include <cmath>
#include <utility>

IMPLEMENT_KCLASS(LETTER, DNODE, 1, "tltr")

namespace
{
constexpr uint16_t letter_schema = 1;
// Offsets up to this size count as zero, so rounding residue such as 5e-7 is neither kept nor
// saved as an offset, while 2e-6 stays.
constexpr double offset_floor = 1e-6;

// Bits of the second word of a saved letter. The first three say which doubles follow, in this
// order; the row break is the bit itself and has no value after it.
enum PRESENT_BITS : uint16_t { present_tx = 1, present_ty = 2, present_control = 4, present_row_break = 8 };

// Answers false when no command frame is running, so callers need no null check of their own.
bool frame_flag(uint32_t flag)
{
    const KFRAME* frame = current_kframe();
    return frame && (frame->flags & flag);
}

double clean_offset(double value)
{
    return std::fabs(value) <= offset_floor ? 0.0 : value;
}

// The action of a command named here that the typing commands register; null until they do.
ACTION* named_command_action(const char16_t* name, const K_ARGS& args)
{
    KCOMMAND* command = find_command(QString::fromUtf16(name));
    KFRAME* frame = current_kframe();
    if (!command || !frame)
        return nullptr;
    // In build-only mode the command leaves its action in the frame instead of being run for its
    // effect. The pointer returned below is borrowed from the frame's built_action, which still
    // owns it.
    exec_command(EXEC_BUILD_ONLY, nullptr, command, args);
    KOBJ* built = frame->built_action.get();
    return built && built->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(built) : nullptr;
}

// A letter holds a single 16-bit code, so a case mapping that lands above 0xFFFF cannot be stored
// and the letter stays as it was. lower_of follows the same rule.
char16_t upper_of(char16_t c)
{
    return QChar::toUpper(char32_t(c)) <= 0xFFFF ? char16_t(QChar::toUpper(char32_t(c))) : c;
}

char16_t lower_of(char16_t c)
{
    return QChar::toLower(char32_t(c)) <= 0xFFFF ? char16_t(QChar::toLower(char32_t(c))) : c;
}
} // namespace

bool is_alignment_code(char16_t code)
{
    // Spacer and newline are absent on purpose of the later tests: they have flags of their own,
    // and offsets run on differently past an alignment code.
    switch (code) {
    case tc_center: case tc_right: case tc_decimal: case tc_centerrow: case tc_tab: case tc_left:
        return true;
    default:
        return false;
    }
}

// Derives the low byte of a letter's flags from its code alone. Bits combine: a control code is
// both blank and control, and an alignment code adds its own bit. SetCode replaces that byte
// whole, so nothing else may be kept in it.
uint32_t letter_code_flags(char16_t code)
{
    uint32_t flags = 0;
    const bool control = is_control_code(code);
    if (code == u' ' || control)
        flags |= letter_blank;
    if (is_alignment_code(code))
        flags |= letter_align;
    if (code == tc_newline)
        flags |= letter_newline;
    if (code == tc_spacer)
        flags |= letter_spacer;
    if (control)
        flags |= letter_control;
    return flags;
}

// ---------------------------------------------------------------------------------------
// Construction

LETTER::LETTER() : DNODE(&kclass_LETTER, nullptr, nullptr, nullptr, 1) {}

LETTER::LETTER(char16_t code, FONT* font, LOOK* look, double tx, double ty, int, double control)
    : DNODE(&kclass_LETTER, nullptr, look, nullptr, 1), m_tx(clean_offset(tx)), m_ty(clean_offset(ty)),
      m_control(control)
{
    // A letter made without a font takes the current one of the text link.
    m_font = font ? font : title_text_link().CurrentFont();
    SetCode(code);
}

// Of the flags only the low byte, which follows from the code, is copied. A row break and the
// layout's marks depend on where a letter stands, so the copy starts without them; assignment, in
// contrast, does carry the row break over.
LETTER::LETTER(const LETTER& other)
    : DNODE(other), RESCALABLE(other), m_code(other.m_code), m_tx(other.m_tx), m_ty(other.m_ty),
      m_control(other.m_control), m_flags(other.m_flags & 0xFF), m_direction(other.m_direction),
      m_glyph_column(other.m_glyph_column)
{
    // The copy gets a font object of its own, whereas assignment takes over the other letter's
    // pointer.
    m_font = static_cast<FONT*>(KOBJ::CloneOrNull(other.m_font.get()));
}

LETTER::~LETTER()
{
    m_glyph_record.Reset();
    m_font.Reset();
}

LETTER& LETTER::operator=(const LETTER& other)
{
    if (this == &other)
        return *this;
    DNODE::operator=(other);
    m_code = other.m_code;
    m_font = other.m_font;
    m_tx = other.m_tx;
    m_ty = other.m_ty;
    m_control = other.m_control;
    // Takes the code bits and the row break from the other letter and keeps this letter's
    // remaining bits, which belong to its own place in the layout.
    m_flags = (m_flags & ~uint32_t(0xFF | letter_row_break)) | (other.m_flags & (0xFF | letter_row_break));
    // The glyph record and both stamps were worked out for the old code and font, so they are
    // dropped with them.
    m_glyph_record.Reset();
    m_metric_stamp = 0;
    m_extent_stamp = 0;
    return *this;
}

KOBJ* LETTER::Clone() const
{
    return new LETTER(*this);
}

// ---------------------------------------------------------------------------------------
// Record

void LETTER::SetCode(char16_t code)
{
    // Both tests are needed: a letter whose code matches but whose flags were never derived must
    // still go through.
    if (code == m_code && (m_flags & 0xFF) == letter_code_flags(code))
        return;
    const char16_t old = m_code;
    m_code = code;
    m_flags = (m_flags & ~uint32_t(0xFF)) | letter_code_flags(code);
    m_glyph_record.Reset();
    // A letter receiving its first code, its old one being 0, is not touched, since nothing that
    // existed before has changed.
    if (old != 0)
        Touch();
}

FONT* LETTER::GetFont() const
{
    return m_font.get();
}

// Records no undo and announces no change; a caller such as ApplyLook does both around it.
void LETTER::SetFont(FONT* font)
{
    m_font = font;
    m_glyph_record.Reset();
    m_metric_stamp = 0;
}

// Stores the offsets as given, with no undo record, no Touch and no rounding of tiny values to
// zero.
void LETTER::SetOffsets(double tx, double ty)
{
    m_tx = tx;
    m_ty = ty;
}

void LETTER::SetRowBreak(bool on)
{
    if (IsRowBreak() == on)
        return;
    // A layout that runs inside a step breaks rows as the step's edits make it: undo
    // must give the flag back with them, as a save writes it.
    RecordUndo();
    if (!on) {
        // Without the break this row runs on to the next row's end, which must then carry this
        // row's kerning and leading. The exchange has to come before the flag is cleared, because
        // ExchangeRowProperties does nothing unless both letters end a row.
        if (LETTER* next = GetNextLetter())
            ExchangeRowProperties(this, next->GetRowEnd(false));
        m_flags &= ~uint32_t(letter_row_break);
    } else {
        m_flags |= letter_row_break;
    }
    Touch();
}

// This setter and the three after it only flip a bit. Unlike SetRowBreak they record no undo and
// do not touch the letter.
void LETTER::SetTabRowEnd(bool on)
{
    m_flags = on ? (m_flags | letter_tab_row_end) : (m_flags & ~uint32_t(letter_tab_row_end));
}

void LETTER::SetJoining(bool on)
{
    m_flags = on ? (m_flags | letter_joining) : (m_flags & ~uint32_t(letter_joining));
}

void LETTER::SetReshapePending(bool on)
{
    m_flags = on ? (m_flags | letter_reshape) : (m_flags & ~uint32_t(letter_reshape));
}

void LETTER::SetOnBaseline(bool on)
{
    m_flags = on ? (m_flags | letter_on_baseline) : (m_flags & ~uint32_t(letter_on_baseline));
}

// ---------------------------------------------------------------------------------------
// Row properties

double LETTER::GetRowSpacing()
{
    FONT* font = GetFont();
    // Leading is a percentage of the font's vertical scale: scale 40 with leading 120 gives a
    // spacing of 48. A letter without a font answers 0.
    return font ? font->GetScaleY() * font->leading * 0.01 : 0.0;
}

void LETTER::SetRowSpacing(double value)
{
    FONT* font = GetFont();
    if (!font)
        return;
    const double scale = font->GetScaleY();
    // The inverse of GetRowSpacing: a spacing of 60 at scale 40 becomes leading 150. With a scale
    // of 0 there is no percentage to work out, so the old leading is used and the test below
    // returns without a change.
    const double percent = scale != 0.0 ? value * 100.0 / scale : font->leading;
    if (is_zero_1e16(percent - font->leading))
        return;
    RecordUndo();
    // The font may be shared with other letters, whose leading must not change. The copy can be
    // another object, so the font is fetched again from here on and the local pointer is no longer
    // used.
    m_font.CopyOnWrite();
    GetFont()->leading = percent;
    GetFont()->Touch();
    MarkChanged();
}

// Adds to the kerning, which is kept as a percentage of the font's scale along the run: an amount
// of 2 at scale 40 adds 5. Orientation 3 measures by the vertical scale. Alignment codes and
// letters without a font are left alone.
void LETTER::Kern(double amount)
{
    if (IsAlignCode() || !GetFont())
        return;
    RecordUndo();
    m_font.CopyOnWrite();
    FONT* font = GetFont();
    const double scale = font->GetOrientation() == 3 ? font->GetScaleY() : font->GetScaleX();
    if (scale != 0.0)
        font->kerning += amount / scale * 100.0;
    font->Touch();
    MarkChanged();
}

// Mode 0 raises only the letter that starts its word and leaves the others as they are, mode 1
// lowers and mode 2 raises. Any other mode, or a code that would not change, returns before undo
// is recorded.
void LETTER::ChangeCase(int mode)
{
    char16_t code = m_code;
    switch (mode) {
    case 0:
        if (GetWordStart() == this)
            code = upper_of(code);
        break;
    case 1:
        code = lower_of(code);
        break;
    case 2:
        code = upper_of(code);
        break;
    default:
        return;
    }
    if (code == m_code)
        return;
    RecordUndo();
    SetCode(code);
    MarkChanged();
}

// Freezes the gap an alignment code currently makes: the gap is measured from the finished layout
// and becomes the fixed advance of a spacer.
void LETTER::ConvertToSpacer()
{
    FIELD* field = GetField();
    if (!IsAlignCode() || !field)
        return;
    // When the row ends in another alignment code, the row is first made hard by MakeRowHard, so
    // the measuring below works on settled rows.
    if (LETTER* end = GetRowEnd(false); end && end != this && end->IsAlignCode())
        MakeRowHard(false);
    // The box, pens and edges read below are valid only after the layout has caught up with the
    // edits before it.
    field->LayoutIfNeeded();
    RecordUndo();
    const bool vertical = field->IsVertical();
    const bool rtl = !vertical && field->GetOrientation() == 2;
    const DRECT& box = field->GetBox();
    // Margins are named by reading direction, so in a right-to-left field the row starts at
    // box.right and the advance comes out negative.
    const double start_margin = vertical ? box.top : (rtl ? box.right : box.left);
    const double end_margin = vertical ? box.bottom : (rtl ? box.left : box.right);
    double from = start_margin;
    LETTER* previous = GetPrevLetter();
    if (previous && !previous->EndsRow() && !previous->IsRowBreak()) {
        // A spacer's extent is its advance, so its end is pen plus advance; other letters answer
        // with their own end edge.
        if (previous->IsSpacer())
            from = vertical ? previous->PenY() + previous->AdvanceY() : previous->PenX() + previous->AdvanceX();
        else
            from = previous->GetEndEdge();
    }
    LETTER* next = GetNextLetter();
    // With the previous letter ending at 120 and the next starting at 200, the advance becomes 80.
    // When nothing follows, the gap reaches to the end margin.
    const double to = next ? next->GetStartEdge() : end_margin;
    if (vertical) {
        m_ty = 0.0;
        m_advance_x = 0.0;
        m_advance_y = to - from;
    } else {
        m_tx = 0.0;
        m_advance_x = to - from;
        m_advance_y = 0.0;
    }
    SetCode(tc_spacer);
    MarkChanged();
}

// Puts a newline in front of one letter, dressed in the font and look of another. Since a row's
// kerning and leading live in the font of its last letter, the choice of the second letter decides
// what the new row end starts with.
void LETTER::InsertNewline(LETTER* before, LETTER* like)
{
    if (!before || !like)
        return;
    KPTR<LETTER> newline(new LETTER(tc_newline, like->GetFont(), like->GetLook(), 0.0, 0.0, 1, 0.0));
    newline->AttachAt(before, true);
}

// Turns the soft end before this letter's row, and with also_end the soft end of the row itself,
// into real newlines, so that later layouts cannot move them.
void LETTER::MakeRowHard(bool also_end)
{
    FIELD* field = GetField();
    if (!field)
        return;
    LETTER* start = GetRowStart();
    LETTER* before = start->GetPrevLetter();
    LETTER* end = GetRowEnd(true);
    // Here the newline goes in front of the letter that ended the previous row, which itself stays
    // in the text.
    if (before && before->IsTabRowEnd())
        InsertNewline(before, before);
    if (before && before->IsRowBreak()) {
        const char16_t code = before->Code();
        const LETTER* earlier = before->GetPrevLetter();
        // A space counts as a word gap only when an alphabetic character stands before it. After
        // "ab" the space may be used up as the newline; at the field's start, or after a digit, it
        // is kept.
        const bool lone_space =
            code == u' ' && !(earlier && (string_type_of(earlier->Code(), STRING_TYPE::ctype1) & STRING_TYPE::c1_alpha));
        if (is_kana_or_ideograph(code) || lone_space) {
            // The letter has to survive, so the newline is added behind it, in front of the letter
            // that starts this row.
            InsertNewline(before->GetNextLetter(), before);
        } else {
            before->RecordUndo();
            // The bit is cleared directly, not through SetRowBreak, which would swap kerning and
            // leading with the next row. The row still ends at this letter, now as a newline, and
            // must keep its own.
            before->m_flags &= ~uint32_t(letter_row_break);
            before->SetCode(tc_newline);
            before->MarkChanged();
        }
    }
    if (end && end->IsTabRowEnd())
        InsertNewline(end, end);
    if (also_end && end && end->IsRowBreak()) {
        if (end->IsSpacer()) {
            end->RecordUndo();
            end->m_flags &= ~uint32_t(letter_row_break);
            end->SetCode(tc_newline);
            end->MarkChanged();
        } else if (LETTER* after = end->GetNextLetter()) {
            InsertNewline(after, end);
        } else {
            // No letter follows to insert in front of, so the newline is attached to the field
            // itself, as its last letter.
            KPTR<LETTER> newline(new LETTER(tc_newline, end->GetFont(), end->GetLook(), 0.0, 0.0, 1, 0.0));
            newline->AttachAt(field, true);
        }
    }
    field->LayoutIfNeeded();
}

QString LETTER::Description() const
{
    switch (m_code) {
    case tc_center: return QStringLiteral("Ctr Indent");
    case tc_right: return QStringLiteral("Right Indent");
    case tc_decimal: return QStringLiteral("Dec. Align");
    case tc_centerrow: return QStringLiteral("Center Row");
    case tc_spacer: return QStringLiteral("Spacer");
    case tc_tab: return QStringLiteral("Tab");
    case tc_newline: return QStringLiteral("Newline");
    case tc_left: return QStringLiteral("Left Indent");
    // The control value is a speed with two special cases: -1 is an immediate pause and 0 a pause,
    // while 2.5 reads "2.5 pg/sec".
    case tc_speed:
        if (m_control == -1.0)
            return QStringLiteral("Pause Immed.");
        if (m_control == 0.0)
            return QStringLiteral("Pause");
        return QString::asprintf("%2.1f pg/sec", m_control);
    case u' ':
        return QStringLiteral("Space");
    default:
        break;
    }
    if (is_text_char(m_code))
        return QString(QChar(m_code));
    return QStringLiteral("code=%1").arg(int(m_code));
}

void LETTER::ShowDescription()
{
    title_text_link().ShowLetterText(Description());
}

void LETTER::MakeCurrent(bool keep_cursor)
{
    KGEN_DOC* document = GetDocument();
    if (!document)
        return;
    if (!keep_cursor) {
        document->SetCurrentNode(this);
        return;
    }
    // Selects this letter without moving the cursor: it becomes current for a moment and then the
    // former node is made current again. Extend selection must be on meanwhile, because
    // OnLoseCurrent otherwise deselects everything.
    KPTR<DNODE> previous(document->GetCurrentNode());
    const uint32_t extend = document->GetExtendSelection();
    document->SetExtendSelection(1);
    document->SetCurrentNode(this);
    // Making this letter current may have changed the tree, so the former node is used again only
    // if the document still contains it.
    if (previous && document->ContainsNode(previous.get()))
        document->SetCurrentNode(previous.get());
    document->SetExtendSelection(extend);
}

// ---------------------------------------------------------------------------------------
// Insertion and removal

double LETTER::InsertOffsetX(LETTER* target, bool insert)
{
    // Gives the offset a new letter takes so that it continues the run it joins. With the previous
    // letter at 3 and the target at 5, inserting gives 3 and replacing gives 5; if the previous
    // letter ends a row, inserting gives 5 as well. In horizontal fields an alignment code or
    // spacer starts a run afresh at 0.
    FIELD* field = target ? target->GetField() : nullptr;
    const bool vertical = field && field->IsVertical();
    if (!target)
        return 0.0;
    if (target->IsAlignOrSpacer() && !vertical)
        return 0.0;
    LETTER* previous = target->GetPrevLetter();
    if (!insert || !previous)
        return target->m_tx;
    if (previous->IsAlignOrSpacer() && !vertical)
        return 0.0;
    return previous->EndsRow() ? target->m_tx : previous->m_tx;
}

// The same choice as InsertOffsetX for the other axis; here the restart at 0 applies in vertical
// fields, where y runs along the row.
double LETTER::InsertOffsetY(LETTER* target, bool insert)
{
    FIELD* field = target ? target->GetField() : nullptr;
    const bool vertical = field && field->IsVertical();
    if (!target)
        return 0.0;
    if (target->IsAlignOrSpacer() && vertical)
        return 0.0;
    LETTER* previous = target->GetPrevLetter();
    if (!insert || !previous)
        return target->m_ty;
    if (previous->IsAlignOrSpacer() && vertical)
        return 0.0;
    return previous->EndsRow() ? target->m_ty : previous->m_ty;
}

// Puts the letter in front of a target letter, or replaces that letter when insert is false. A
// field as target appends the letter and skips all offset work; any other node stands for the
// cursor letter, or failing that the last letter, of the document's current field.
void LETTER::AttachAt(DNODE* target, bool insert)
{
    if (!target)
        return;
    KPTR<LETTER> hold(this);
    auto* target_letter = dynamic_cast<LETTER*>(target);
    auto* target_field = dynamic_cast<FIELD*>(target);
    if (!target_letter && !target_field) {
        KGEN_DOC* document = target->GetDocument();
        FIELD* field = document ? title_text_link().CurrentField(document, true) : nullptr;
        target_letter = field ? field->GetCursorLetter() : nullptr;
        if (!target_letter && field)
            target_letter = field->GetLastLetter(true);
        if (!target_letter)
            return;
    }
    if (target_field) {
        target_field->AttachUndoable(this, 'e');
        return;
    }
    FIELD* field = target_letter->GetField();
    if (!field) {
        target_letter->AttachUndoable(this, 'l');
        return;
    }
    field->LayoutIfNeeded();
    const bool vertical = field->IsVertical();
    // The offsets are worked out before attaching, since afterwards the target's previous letter
    // would be this one.
    double x = InsertOffsetX(target_letter, insert);
    double y = InsertOffsetY(target_letter, insert);
    if (m_code == tc_centerrow)
        x = 0.0;
    // An indent holds its place from the box's edge along the row, the place it is given
    // (a learned line gives again the place a click gave when typing began there): it is
    // no offset of the run taken from the letters around it.
    if (m_code == tc_left || m_code == tc_right)
        (vertical ? y : x) = vertical ? m_ty : m_tx;
    target_letter->AttachUndoable(this, 'l');

    // Only a visible letter typed at the cursor, where a click left an offset, brings an indent
    // with it. With the cursor at 130 and the box starting at 100, the indent holds 30 and the
    // letter itself gets 0 along the row.
    if (!IsControlLike() && target_letter == field->GetCursorLetter() && field->GetCursorOffsetAlong() != 0.0) {
        // Typing at a clicked position: an indent holds the place the click gave.
        const DRECT& box = field->GetBox();
        char16_t code = tc_left;
        double indent_x = x, indent_y = y;
        if (vertical) {
            indent_y = field->CursorPoint().y - box.top;
        } else {
            code = field->GetOrientation() == 2 ? tc_right : tc_left;
            indent_x = field->CursorPoint().x - box.left;
        }
        KPTR<LETTER> indent(new LETTER(code, GetFont(), GetLook(), indent_x, indent_y, 1, 0.0));
        // Attached directly and not through AttachAt, which would apply the offset and indent
        // rules to the indent again.
        AttachUndoable(indent.get(), 'l');
        (vertical ? y : x) = 0.0;
        double& along = vertical ? target_letter->m_ty : target_letter->m_tx;
        // The indent now carries the clicked place, so an offset the row end had along the row is
        // cleared, with undo.
        if (target_letter->EndsRow() && along != 0.0) {
            target_letter->RecordUndo();
            along = 0.0;
            target_letter->Touch();
        }
    }
    m_tx = x;
    m_ty = y;
    // Without this the next letter typed would find the click's offset still set and bring another
    // indent.
    field->SetCursorOffset(0.0, 0.0);
    if (IsAlignCode() || EndsRow() || IsRowBreak())
        RenormaliseAfter();
    // The break is removed first and through SetRowBreak, so the joined row keeps its kerning and
    // leading. A control-like target is never removed: the new letter just goes in front of it.
    if (!insert) {
        if (target_letter->IsRowBreak())
            SetRowBreak(false);
        if (!target_letter->IsControlLike())
            target_letter->Detach();
    }
    // Walks back for as long as the neighbour joins or is the Thai vowel, then forward over
    // joining letters. The whole cluster is marked, since the shape of each may depend on the new
    // letter.
    for (LETTER* at = this; LETTER* previous = at->GetPrevLetter(); at = previous) {
        if (!previous->IsJoining() && previous->Code() != thai_sara_am)
            break;
        SetReshapePending(true);
        previous->SetReshapePending(true);
    }
    for (LETTER* next = GetNextLetter(); next && next->IsJoining(); next = next->GetNextLetter()) {
        SetReshapePending(true);
        next->SetReshapePending(true);
    }
    MarkChanged();
}

// After a letter that starts a new run, shifts the rest of the row so that its first letter sits
// at 0: offsets 4, 4, 6 become 0, 0, 2. An alignment code already restarts the run, so nothing
// from there on is shifted.
void LETTER::RenormaliseAfter()
{
    LETTER* next = GetNextLetter();
    if (!next)
        return;
    double x = next->m_tx;
    LETTER* at = next;
    for (; at; at = at->GetNextLetter()) {
        if (at->IsAlignCode()) {
            x = 0.0;
        } else if (x != 0.0) {
            at->RecordUndo();
            at->m_tx -= x;
            at->Touch();
        }
        if (at->EndsRow() || at->IsRowBreak() || !at->GetNextLetter())
            break;
    }
    // When a row is split, the old row end holds its kerning and leading. The exchange gives them
    // to this letter, which now ends the first part; if this letter ends no row, nothing happens.
    ExchangeRowProperties(this, at);
}

void LETTER::ExchangeRowProperties(LETTER* a, LETTER* b)
{
    // Both letters must end a row, hard or soft, because elsewhere kerning and leading are not
    // those of a row.
    if (!a || !b || a == b || !(a->EndsRow() || a->IsRowBreak()) || !(b->EndsRow() || b->IsRowBreak()))
        return;
    if (!a->GetFont() || !b->GetFont())
        return;
    if (a->GetFont()->kerning != b->GetFont()->kerning) {
        a->RecordUndo();
        b->RecordUndo();
        a->m_font.CopyOnWrite();
        b->m_font.CopyOnWrite();
        std::swap(a->GetFont()->kerning, b->GetFont()->kerning);
        a->GetFont()->Touch();
        b->GetFont()->Touch();
    }
    // Both spacings are read before either is set. They are exchanged as lengths, not as leading
    // percentages, so fonts of different size keep the distance: 48 is leading 120 at scale 40 but
    // 240 at scale 20.
    const double spacing_a = a->GetRowSpacing();
    const double spacing_b = b->GetRowSpacing();
    if (spacing_a != spacing_b) {
        a->SetRowSpacing(spacing_b);
        b->SetRowSpacing(spacing_a);
    }
}

// The counterpart of RenormaliseAfter for a newline about to go: the next row's letters are
// shifted to continue this run. With the newline at 5 and the letters at 2, 2 they become 5, 5.
// Past an alignment code only the offset in y is still carried.
void LETTER::MergeOffsetsIntoNextRow()
{
    LETTER* next = GetNextLetter();
    if (!next)
        return;
    double dx = m_tx - next->m_tx;
    const double dy = m_ty - next->m_ty;
    LETTER* at = next;
    for (; at; at = at->GetNextLetter()) {
        if (at->IsAlignCode())
            dx = 0.0;
        if (dx != 0.0 || dy != 0.0) {
            at->RecordUndo();
            at->m_tx += dx;
            at->m_ty += dy;
            at->Touch();
        }
        // Soft breaks do not stop the walk, so the shift reaches the next hard end or the last
        // letter.
        if (at->EndsRow() || !at->GetNextLetter())
            break;
    }
    ExchangeRowProperties(this, at);
}

void LETTER::Detach()
{
    FIELD* field = GetField();
    if (!field) {
        DNODE::Detach();
        return;
    }
    // Leaving the tree may drop the last reference, and the letter is still in use until the
    // method returns.
    KPTR<LETTER> hold(this);
    // The merge needs the next row still attached behind this letter, so it comes before the
    // removal. It is skipped while the frame is recreating.
    if (IsNewline() && !frame_flag(KF_RECREATING))
        MergeOffsetsIntoNextRow();
    if (LETTER* previous = GetPrevLetter())
        previous->SetReshapePending(true);
    // The field is told while the letter is still in it; afterwards GetField would no longer lead
    // there.
    field->LetterChanged(this);
    KPTR<LETTER> next(GetNextLetter());
    KGEN_DOC* document = GetDocument();
    DNODE::Detach();
    if (document && next && document->GetCurrentNode() == next.get())
        document->SetCurrentNode(next.get());
}

// ---------------------------------------------------------------------------------------
// Archive and commands

void LETTER::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, letter_schema);
    DNODE::Serialize(archive);
    // A letter never keeps a box; a file save writes the default one.
    m_box.Reset();
    KOBJ::SerializePtr(m_font.Slot(), archive, FONT::StaticSerialClass());
    if (archive.IsStoring()) {
        // Only values other than zero are written, so a plain letter takes two words here. With tx
        // 2.5 and a row break the second word is 1 + 8 = 9 and one double follows.
        uint16_t present = 0;
        if (m_tx != 0.0)
            present |= present_tx;
        if (m_ty != 0.0)
            present |= present_ty;
        if (m_control != 0.0)
            present |= present_control;
        if (IsRowBreak())
            present |= present_row_break;
        archive.WriteU16(m_code);
        archive.WriteU16(present);
        if (present & present_tx)
            archive.WriteF64(m_tx);
        if (present & present_ty)
            archive.WriteF64(m_ty);
        if (present & present_control)
            archive.WriteF64(m_control);
        return;
    }
    // A letter without a font cannot be loaded, and the code below relies on having one.
    if (!m_font)
        ThrowBadInput();
    char16_t code = archive.ReadU16();
    const uint16_t present = archive.ReadU16();
    bool row_break = (present & present_row_break) != 0;
    // Code 13 in a file stands for a space at which the row breaks, so it is split into those two
    // parts.
    if (code == 13) {
        code = u' ';
        row_break = true;
    }
    SetCode(code);
    m_tx = (present & present_tx) ? archive.ReadF64() : 0.0;
    m_ty = (present & present_ty) ? archive.ReadF64() : 0.0;
    m_control = (present & present_control) ? archive.ReadF64() : 0.0;
    if (!std::isfinite(m_tx) || !std::isfinite(m_ty))
        ThrowBadInput();
    // Set directly: SetRowBreak would record undo and touch the letter, which loading must not do.
    if (row_break)
        m_flags |= letter_row_break;
    RescaleOnLoad(archive);
    auto* document = dynamic_cast<KGEN_DOC*>(archive_divud_doc(archive));
    // In documents with a loading schema below 3, row ends have their size multiplied by the
    // typeface scale: 40 at scale 1.25 becomes 50, within the font size limit. The copy on write
    // keeps other letters that share the font from being scaled too.
    if (document && EndsRow() && title_text_link().LoadingSchema(document) < 3) {
        const double scale = GetFont()->GetTypefaceScale();
        if (scale != 1.0 && scale > 0.0 && std::isfinite(scale)) {
            m_font.CopyOnWrite();
            GetFont()->size = limit_font_size(GetFont()->size * scale);
            GetFont()->Touch();
        }
    }
    if (GetGlyphDesc())
        title_render_link().AdoptLoadedLetterGlyph(this);
}

bool LETTER::IsFieldEnd() const
{
    const KNODE* parent = GetParent();
    if (!parent || parent->ClassCode() != FIELD::kclass_FIELD.code || parent->GetLastChild() != this)
        return false;
    // Being the last child is not enough: another letter must come before it, so a newline alone
    // in its field does not count as the field's end.
    for (const KNODE* at = GetPrev(); at; at = at->GetPrev())
        if (at->ClassCode() == LETTER::kclass_LETTER.code)
            return true;
    return false;
}

ACTION* LETTER::GetAction() const
{
    auto* self = const_cast<LETTER*>(this);
    // The command has no argument for a soft break, so it is cleared first. This really changes
    // the letter, despite the const, and can exchange row properties with the next row.
    self->SetRowBreak(false);
    KOBJ* font = m_font.get();
    KOBJ* look = GetLook();
    const int32_t attach = GetParent() ? 1 : 0;
    // While a show override is in force the action gets the saved value, not the temporary one.
    const int32_t show = m_show_override ? m_saved_show : m_show;
    if (frame_flag(KF_LEARNING)) {
        // A letter without a font or look of its own takes the field's: written as an
        // explicit null, since left out the current style's would be given to it.
        const K_ARG font_arg = m_font.get() ? K_ARG(static_cast<KOBJ*>(m_font.get())) : K_ARG::Null();
        const K_ARG look_arg = GetLook() ? K_ARG(static_cast<KOBJ*>(GetLook())) : K_ARG::Null();
        if (is_control_code(m_code)) {
            // A field ends in a row end of its own, which it makes again when the first
            // letter is put into it: learned too, played back it would end in two.
            if (m_code == tc_newline && IsFieldEnd())
                return nullptr;
            if (m_code == tc_newline)
                return named_command_action(u"newline", {font_arg, look_arg, m_tx, m_ty, attach});
            return named_command_action(u"text_control",
                                        {int32_t(m_code), font_arg, look_arg, m_tx, m_ty, attach, m_control});
        }
        if (is_text_char(m_code))
            return named_command_action(u"letter", {QString(QChar(m_code)), font_arg, look_arg, m_tx, m_ty, int32_t(0),
                                                    int32_t(1), show, attach, m_control});
    } else {
        // Gives the letter a font and look not shared with others before the action takes them.
        // Unsharing may replace the objects, so both pointers are read again.
        self->UnshareRefs();
        font = m_font.get();
        look = GetLook();
    }
    // Codes that are no text characters are passed as a number; in the call for text characters
    // above, that argument is 0.
    return named_command_action(u"letter", {QString(), font, look, m_tx, m_ty, int32_t(m_code), int32_t(1), show,
                                            attach, m_control});
}

void LETTER::EditDone(KOBJ* edited)
{
    MarkChanged();
    auto* other = dynamic_cast<LETTER*>(edited);
    KOBJ* descriptor = GetGlyphDesc();
    // The finished glyph is handed to the edited letter only if font and look are the same or
    // equivalent, as a glyph made for others would draw wrongly.
    if (other && other != this && descriptor && title_render_link().HasGlyph(descriptor)) {
        const auto same = [](const KOBJ* a, const KOBJ* b) { return a == b || (a && b && a->IsEquivalent(b)); };
        if (same(GetFont(), other->GetFont()) && same(GetLook(), other->GetLook())) {
            other->SetGlyphDesc(descriptor);
            other->m_span_drawn = m_span_drawn;
        }
    }
    if (other && other != this) {
        // The screen area goes over to the edited letter, and this one is left with an empty area
        // so that it has nothing of its own to invalidate.
        other->m_area = m_area;
        m_area = DRECT();
    }
    SetGlyphDesc(nullptr);
}

// ---------------------------------------------------------------------------------------
// Display node operations

LAYER* LETTER::GetLayer()
{
    return GetField();
}

void LETTER::UnshareRefs()
{
    DNODE::UnshareRefs();
    m_font.CopyOnWrite();
}

void LETTER::OnBecomeCurrent()
{
    FIELD* field = GetField();
    if (!field)
        return;
    field->SetCursorLetter(this);
    KGEN_DOC* document = GetDocument();
    if (!document)
        return;
    if (document == get_kgen_doc_if_open())
        title_text_link().LetterBecameCurrent(this);
    // Text is shown only for a document that has a view, and the first selected letter of the
    // field is preferred over this one.
    if (document->ViewCount() > 0) {
        LETTER* shown = field->GetFirstSelectedLetter();
        (shown ? shown : this)->ShowDescription();
    }
}

void LETTER::OnLoseCurrent()
{
    KGEN_DOC* document = GetDocument();
    if (!document)
        return;
    const PREFERENCE* preferences = current_preferences();
    // Without preferences automatic selection counts as on.
    const bool auto_select = preferences ? preferences->auto_select != 0 : true;
    if (document == get_kgen_doc_if_open() && (auto_select || document->GetSelectedCount() == 0))
        title_text_link().LetterLostCurrent(this);
    // MakeCurrent depends on this test: it turns extend selection on to keep the selection while
    // the current node changes.
    if (!document->GetExtendSelection())
        document->SelectAll(false);
}

void LETTER::ApplyLook(KOBJ* font, LOOK* look, int option)
{
    if (auto* new_font = dynamic_cast<FONT*>(font)) {
        RecordUndo();
        const double spacing = GetRowSpacing();
        SetFont(new_font);
        // With option set, the row keeps its spacing as a length under the new font: 48 at scale
        // 40 is leading 120, and at scale 80 it becomes 60. The font is copied first because the
        // caller's object was just assigned.
        if (option && GetRowSpacing() != spacing) {
            m_font.CopyOnWrite();
            SetRowSpacing(spacing);
        }
        MarkChanged();
    }
    // The font has been dealt with above, so only the look is passed on.
    DNODE::ApplyLook(nullptr, look, 0);
}

void LETTER::MarkChanged()
{
    if (FIELD* field = GetField())
        field->LetterChanged(this);
    else
        DNODE::MarkChanged();
}

void LETTER::PrepareGlyph(KGEN_RENDERER* renderer)
{
    if (IsControlLike())
        return;
    DNODE::PrepareGlyph(renderer);
    // BuildGlyphDesc lends the letter's look to the font. It is taken back here, since the font
    // may be shared with letters of another look.
    if (FONT* font = GetFont())
        font->SetLook(nullptr);
}

void LETTER::ApplyToDetails(const FILL_OPERATION& operation)
{
    if (!IsControlLike())
        DNODE::ApplyToDetails(operation);
}

void LETTER::BuildGlyphDesc(KGEN_RENDERER* renderer)
{
    const DMATRIX device = GetDeviceMatrix(renderer);
    // The glyph made since the letter last moved serves while the dots it is drawn in stay
    // the same; a window drawn at another size (resized, or changed places with the other
    // channel's) asks again, and the same descriptor comes back when the size is the same.
    if (GetGlyphDesc() && GlyphStamp() > m_world_stamp && GlyphStamp() > m_device_stamp)
        return;
    if (FONT* font = GetFont())
        font->SetLook(GetLook());
    KPTR<KOBJ> descriptor(title_render_link().MakeLetterGlyph(this, device, m_world_matrix, renderer));
    // If no glyph could be made, the former descriptor stays in place.
    if (descriptor)
        SetGlyphDesc(descriptor.get());
}

int LETTER::GetFilter() const
{
    // The font's filter settings take precedence over the node's; only a letter without a font
    // falls back to the latter. The next two methods do the same.
    return GetFont() ? GetFont()->filter : DNODE::GetFilter();
}

int LETTER::GetFilterType() const
{
    return GetFont() ? GetFont()->filter_type : DNODE::GetFilterType();
}

int LETTER::GetFilterScale() const
{
    return GetFont() ? GetFont()->filter_scale : DNODE::GetFilterScale();
}

int LETTER::GetSubDotsX() const
{
    // A letter on the baseline gets no sub-dot steps, whatever resolution its font has.
    return IsOnBaseline() || !GetFont() ? 0 : GetFont()->x_resolution;
}

int LETTER::GetSubDotsY() const
{
    return IsOnBaseline() || !GetFont() ? 0 : GetFont()->y_resolution;
}

void LETTER::UpdateLayout()
{
    DNODE::UpdateLayout();
    // The span moved since the last drawing, so the area the letter was drawn in is redrawn. An
    // empty area means there is nothing on the screen to renew.
    if (m_span_position == m_span_drawn)
        return;
    m_span_drawn = m_span_position;
    if (KGEN_DOC* document = GetDocument(); document && !m_area.IsEmpty())
        document->InvalidateRect(m_area);
}

void LETTER::DropMarkers()
{
    DNODE::DropMarkers();
}

bool LETTER::ShowsLiveShaders() const
{
    return is_text_char(m_code);
}

void LETTER::Rescale(double factor)
{
    Touch();
    m_tx *= factor;
    m_ty *= factor;
}

// ---------------------------------------------------------------------------------------
// Edit operations

void LETTER::SetOrigin(double, double, double, int) {}

void LETTER::Translate(double x, double y, double, int)
{
    FIELD* field = GetField();
    if (field && field->HasSelectedMark()) {
        // Moving a letter of a field that carries the selected mark bakes the justification, but
        // only along the axes that actually move. The mark is then cleared, so this happens once
        // per move.
        field->SetJustification(x != 0.0 ? just_bake : just_unchanged, y != 0.0 ? just_bake : just_unchanged);
        field->SetSelectedMark(false);
        field->SetAlignmentMoved(false);
    }
    // Letters behind a moved alignment code follow it through the layout, so shifting them too
    // would move them twice. If an indent and "ab" are selected and moved by 10, the indent gains
    // 10 and the letters gain 0. This needs the letters to be moved in text order.
    if (field && field->AlignmentMoved())
        x = 0.0;
    if (IsSelected()) {
        RecordUndo();
        if (x != TFORM::unset)
            m_tx += x;
        if (y != TFORM::unset)
            m_ty += y;
        Touch();
        MarkChanged();
        if (field && IsAlignCode() && m_code != tc_tab)
            field->SetAlignmentMoved(true);
    }
    // The next row starts without a moved alignment, even if this row end is not selected itself.
    if (field && EndsRow())
        field->SetAlignmentMoved(false);
}

void LETTER::Move(double x, double y, double z, int relative)
{
    Translate(x, y, z, relative);
}

// A letter's place comes from the layout, so here too the values are added to its offsets and not
// taken as a position.
void LETTER::Position(double x, double y, double z, int relative)
{
    Translate(x, y, z, relative);
}

void LETTER::SetWidth(double) {}

void LETTER::SetHeight(double) {}

void LETTER::Resize(double s, double sx, double sy, double, int)
{
    FONT* font = GetFont();
    if (!font)
        return;
    RecordUndo();
    m_font.CopyOnWrite();
    font = GetFont();
    // Height goes into the size and the ratio of the factors into the width: size 40 and width 100
    // with s 1.5, sx 1, sy 2 become size 120 and width 50. A factor sy of 0 leaves the width
    // alone, avoiding the division.
    font->size = limit_font_size(s * font->size * sy);
    if (sy != 0.0)
        font->width *= sx / sy;
    font->Touch();
    MarkChanged();
}

void LETTER::ResizePinned(int pin, double a, double b, double c)
{
    if (IsAlignCode())
        return;
    // The bounds must be taken before resizing, as the shift below is worked out from the old
    // width and height.
    DRECT before;
    GetWorldBounds(before);
    Resize(a, b, c, 1.0, 0);
    const double width = before.Width();
    const double height = before.Height();
    switch (pin) {
    case pin_se:
        // Resizing keeps the south-west corner, so the other pins shift back by the growth. A
        // width of 100 enlarged by 1.2 moves the letter by -20 to hold its east side.
        DNODE::Move((1.0 - a * b) * width, 0.0, 0.0, 1);
        break;
    case pin_nw:
        DNODE::Move(0.0, (1.0 - a * c) * height, 0.0, 1);
        break;
    case pin_ne:
        DNODE::Move((1.0 - a * b) * width, (1.0 - a * c) * height, 0.0, 1);
        break;
    default:
        break;
    }
}

void LETTER::ResizePinSW(double s, double sx, double sy, double sz, int relative)
{
    // South-west is the corner a plain resize keeps, so no shift is needed.
    Resize(s, sx, sy, sz, relative);
}

void LETTER::ResizePinSE(double s, double sx, double sy, double, int)
{
    ResizePinned(pin_se, s, sx, sy);
}

void LETTER::ResizePinNW(double s, double sx, double sy, double, int)
{
    ResizePinned(pin_nw, s, sx, sy);
}

void LETTER::ResizePinNE(double s, double sx, double sy, double, int)
{
    ResizePinned(pin_ne, s, sx, sy);
}

// Scaling a letter is the same as resizing it, as both end in its font's size and width. The four
// pinned forms below map to their resize counterparts in the same way.
void LETTER::Scale(double s, double sx, double sy, double sz, int relative)
{
    Resize(s, sx, sy, sz, relative);
}

void LETTER::ScalePinSW(double s, double sx, double sy, double sz, int relative)
{
    Resize(s, sx, sy, sz, relative);
}

void LETTER::ScalePinSE(double s, double sx, double sy, double sz, int relative)
{
    ResizePinSE(s, sx, sy, sz, relative);
}

void LETTER::ScalePinNW(double s, double sx, double sy, double sz, int relative)
{
    ResizePinNW(s, sx, sy, sz, relative);
}

void LETTER::ScalePinNE(double s, double sx, double sy, double sz, int relative)
{
    ResizePinNE(s, sx, sy, sz, relative);
}

void register_letter_classes()
{
    register_class_LETTER();
}
