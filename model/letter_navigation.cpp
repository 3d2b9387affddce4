// Walks over the letters of a field: links, words, rows, and the spans over which
// underlines, frames and word- or row-grouped fills are drawn. Every walk follows the
// sibling chain and stops at the field's ends, except the walks over the whole graphic.
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "render/char_class.h"
#include "render/details.h"
#include "pixels/shader.h"

namespace
{
// Letter navigation works by stepping from sibling to sibling and remembering the last letter
// accepted, so a walk that meets a stop at once gives back the letter it started from.
// GetSpanStart and GetSpanEnd sit on top: they read the shader's group from a detail and pass on
// to the underline, frame, word or row walk. Nothing is cached between calls, and only a row end
// search with create set can add to the field. Two looks count as the same when they are one
// object or equivalent, so cloned looks do not split a span.
bool same_look(const LETTER* a, const LETTER* b)
{
    const LOOK* x = a->GetLook();
    const LOOK* y = b->GetLook();
    return x == y || (x && y && x->IsEquivalent(y));
}

// The span walk of underlines (frame false) and frames (frame true), back or forward.
LETTER* decoration_span(LETTER* letter, const DETAIL* detail, bool frame, bool forward)
{
    const uint8_t* spaces = nullptr;
    // The detail must be of the kind the walk is for; null or another kind leaves spaces null,
    // which counts as spaces not decorated.
    if (const auto* underline = frame ? nullptr : dynamic_cast<const UNDERLINE*>(detail))
        spaces = &underline->spaces;
    if (const auto* box = frame ? dynamic_cast<const FRAME*>(detail) : nullptr)
        spaces = &box->spaces;
    const bool with_spaces = spaces && *spaces;
    // A blank start is a span of its own, unless it is a space and the detail decorates spaces.
    if (letter->IsBlank() && (!with_spaces || !letter->IsSpace()))
        return letter;
    LETTER* accepted = letter;
    for (LETTER* next = forward ? letter->GetNextLetter() : letter->GetPrevLetter(); next;
         next = forward ? next->GetNextLetter() : next->GetPrevLetter()) {
        const bool carries = frame ? next->HasFrame() : next->HasUnderline();
        // Only an undecorated blank stops the walk here; an undecorated letter that is not blank
        // is left to the look test below. In "ab cd" underlined without spaces, the walk forward
        // from a ends at b; with spaces underlined in one look it reaches d.
        if (!carries && next->IsBlank())
            break;
        // The comparison is with the starting letter, not the neighbour, so the whole span shares
        // one look.
        if (!same_look(next, letter))
            break;
        accepted = next;
    }
    return accepted;
}

uint32_t look_flags(const LETTER* letter)
{
    const LOOK* look = letter->GetLook();
    return look ? look->SummaryFlags() : 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Links

FIELD* LETTER::GetField() const
{
    KNODE* parent = GetParent();
    // The class code is tested before the static cast, so a letter under another kind of parent,
    // or under none, has no field.
    return parent && parent->ClassCode() == FIELD::kclass_FIELD.code ? static_cast<FIELD*>(parent) : nullptr;
}

LETTER* LETTER::GetNextLetterInGraphic(bool wrap) const
{
    return static_cast<LETTER*>(GetNodeOfClass(SERIAL_CLASS_OF(LETTER), 'n', wrap));
}

LETTER* LETTER::GetPrevLetterInGraphic(bool wrap) const
{
    return static_cast<LETTER*>(GetNodeOfClass(SERIAL_CLASS_OF(LETTER), 'p', wrap));
}

// ---------------------------------------------------------------------------------------
// Words

LETTER* LETTER::GetWordStart()
{
    // The starting letter itself is not tested: called on the space in "ab cd", this returns a,
    // the start of the word before. Callers that want a blank to stand alone must test it first,
    // as GetSpanStart does.
    LETTER* at = this;
    while (LETTER* previous = at->GetPrevLetter()) {
        if (previous->IsBlank())
            break;
        at = previous;
    }
    return at;
}

LETTER* LETTER::GetWordEnd()
{
    LETTER* at = this;
    while (LETTER* next = at->GetNextLetter()) {
        if (next->IsBlank())
            break;
        at = next;
    }
    return at;
}

LETTER* LETTER::SkipBlanksBack()
{
    LETTER* at = this;
    // The walk also stops at the field's first letter, so the result can still be blank when only
    // blanks precede.
    while (at->IsBlank() && at->GetPrevLetter())
        at = at->GetPrevLetter();
    return at;
}

LETTER* LETTER::SkipBlanksForward()
{
    LETTER* at = this;
    while (at->IsBlank() && at->GetNextLetter())
        at = at->GetNextLetter();
    return at;
}

// ---------------------------------------------------------------------------------------
// Rows

LETTER* LETTER::GetRowStart()
{
    LETTER* at = this;
    while (LETTER* previous = at->GetPrevLetter()) {
        // The test is on the previous letter, so a letter that ends a row belongs to the row it
        // ends. With a, b, a row end and c, the row end gives a, while c gives itself.
        if (previous->EndsRow() || previous->IsRowBreak())
            break;
        at = previous;
    }
    return at;
}

namespace
{
// The end of the letter's row: the first letter that ends a row (with soft, also one that
// carries a row break); off the field's end its last letter, or with create a new one.
LETTER* row_end(LETTER* letter, bool soft, bool create)
{
    FIELD* field = letter->GetField();
    LETTER* at = letter;
    for (;;) {
        if (at->EndsRow() || (soft && at->IsRowBreak())) {
            // A tab row end that closes the field gets a row end appended behind it, yet the tab
            // stays the result.
            if (create && field && at->IsTabRowEnd() && !at->GetNextLetter())
                field->AppendRowEnd(false);
            return at;
        }
        LETTER* next = at->GetNextLetter();
        if (!next)
            break;
        at = next;
    }
    // Reached only when the field ran out before a row end; if nothing could be appended, the last
    // letter serves.
    if (create && field)
        if (LETTER* end = field->AppendRowEnd(false))
            return end;
    return at;
}
} // namespace

LETTER* LETTER::GetRowEnd(bool create)
{
    return row_end(this, true, create);
}

LETTER* LETTER::GetHardRowEnd(bool create)
{
    return row_end(this, false, create);
}

LETTER* LETTER::GetNextRowStart()
{
    // Row breaks count as ends here, so this steps by displayed rows; null after the last one.
    return GetRowEnd(false)->GetNextLetter();
}

LETTER* LETTER::GetPrevRowStart()
{
    LETTER* before = GetRowStart()->GetPrevLetter();
    return before ? before->GetRowStart() : nullptr;
}

bool LETTER::AllowsFreeCursor() const
{
    const FIELD* field = GetField();
    if (!field)
        return false;
    if (m_code == tc_left)
        return true;
    return m_code == tc_newline && (field->GetHorizontal() == just_off || field->GetHorizontal() == just_left);
}

// ---------------------------------------------------------------------------------------
// Spans

bool LETTER::HasUnderline() const
{
    // A space answers to its own flag: look flags 0x01 underline letters but not spaces, 0x03
    // both.
    return !IsControlLike() && (look_flags(this) & (IsSpace() ? LOOK::underline_spaces : LOOK::has_underline));
}

bool LETTER::HasFrame() const
{
    return !IsControlLike() && (look_flags(this) & (IsSpace() ? LOOK::frame_spaces : LOOK::has_frame));
}

bool LETTER::HasUnderlineOrFrame() const
{
    const uint32_t wanted =
        IsSpace() ? (LOOK::underline_spaces | LOOK::frame_spaces) : (LOOK::has_underline | LOOK::has_frame);
    return !IsControlLike() && (look_flags(this) & wanted);
}

LETTER* LETTER::GetUnderlineSpanStart(const DETAIL* detail)
{
    return decoration_span(this, detail, false, false);
}

LETTER* LETTER::GetUnderlineSpanEnd(const DETAIL* detail)
{
    return decoration_span(this, detail, false, true);
}

LETTER* LETTER::GetFrameSpanStart(const DETAIL* detail)
{
    return decoration_span(this, detail, true, false);
}

LETTER* LETTER::GetFrameSpanEnd(const DETAIL* detail)
{
    return decoration_span(this, detail, true, true);
}

DNODE* LETTER::GetSpanStart(const DETAIL* detail)
{
    const SHADER* shader = detail ? detail->Shader() : nullptr;
    // Without a detail or a shader the group falls back to letter, and the span is this letter
    // alone.
    switch (shader ? int(shader->group) : int(shader_group_letter)) {
    case shader_group_word:
        if (dynamic_cast<const UNDERLINE*>(detail))
            return GetUnderlineSpanStart(detail);
        if (dynamic_cast<const FRAME*>(detail))
            return GetFrameSpanStart(detail);
        return IsBlank() ? this : GetWordStart();
    case shader_group_row:
        return GetRowStart();
    default:
        return this;
    }
}

DNODE* LETTER::GetSpanEnd(const DETAIL* detail)
{
    // The branches must match those of GetSpanStart, or the two ends would belong to different
    // spans.
    const SHADER* shader = detail ? detail->Shader() : nullptr;
    switch (shader ? int(shader->group) : int(shader_group_letter)) {
    case shader_group_word:
        if (dynamic_cast<const UNDERLINE*>(detail))
            return GetUnderlineSpanEnd(detail);
        if (dynamic_cast<const FRAME*>(detail))
            return GetFrameSpanEnd(detail);
        return IsBlank() ? this : GetWordEnd();
    case shader_group_row:
        // Asking for a span must not change the field, hence no create; row breaks end the row
        // here just as they do in GetRowStart.
        return GetRowEnd(false);
    default:
        return this;
    }
}
