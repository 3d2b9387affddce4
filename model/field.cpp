/*
 * Builds, stores, edits and replays a text layer whose letters are child nodes, together with its
 * font, baseline curve, tab list, justification and word wrap. cmd_field makes a field from loose
 * command arguments, and GetAction lists the same arguments in the same order, so a field can be
 * played back from its action. The undoable setters record undo, change the member and then call
 * MarkChanged, which flags the field for a full layout. SetText turns a string into letters, keeps
 * the unchanged run at the start and puts the cursor on the first letter. The cursor is held as a
 * letter and an offset, from which two points are kept up to date.
 */
#include "model/field.h"

#include "core/archive_queries.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "model/field_baseline.h"
#include "model/field_layout.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/text_links.h"
#include "geometry/curve.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "render/char_class.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "shell/checkpoint_items.h"
#include "model/model_registrations.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

IMPLEMENT_KCLASS(FIELD, LAYER, 1, "tfld")

namespace
{
// The highest version this class writes. Serialize chooses a lower one whenever the field has
// nothing that needs the newer parts.
constexpr uint16_t field_version = 5;
constexpr char16_t escape_char = 27;

// With no current frame every flag reads as clear, so GetAction called outside a running command
// behaves as neither learning nor recreating.
bool frame_flag(uint32_t flag)
{
    const KFRAME* frame = current_kframe();
    return frame && (frame->flags & flag);
}

// Without preferences word wrap is on.
uint8_t preferred_wordwrap()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences ? uint8_t(preferences->wordwrap != 0) : 1;
}

// A range test, which relies on the horizontal codes lying in one run from just_off to
// just_spread. The vertical codes are tested one by one below.
bool valid_horizontal(int code)
{
    return code >= just_off && code <= just_spread;
}

bool valid_vertical(int code)
{
    return code == just_off || code == just_center || code == just_full || code == just_top ||
           code == just_bottom || code == just_baseline;
}

// Two nulls count as equal and a null never equals an object; only two real objects are asked
// whether they are equivalent.
bool same_or_equivalent(const KOBJ* a, const KOBJ* b)
{
    if (!a || !b)
        return a == b;
    return a->IsEquivalent(b);
}

// A field may have children that are not letters, so the walk skips those instead of taking the
// first child.
LETTER* first_letter_of(const FIELD* field)
{
    for (KNODE* at = field->GetFirstChild(); at; at = at->GetNext())
        if (at->ClassCode() == LETTER::kclass_LETTER.code)
            return static_cast<LETTER*>(at);
    return nullptr;
}

// The style preset characters: 160-167 and 168-175 with the prefix 207, or the private
// use codes of the same places when automation runs in Unicode.
struct PRESET_CODES {
    // In SetText a character in the run of eight at `first` picks a font, or a look when `prefix`
    // came before it. One in the run at `second` picks a shader for the face.
    char16_t first, second, prefix;
};

// Without settings the codes are the 8-bit ones.
PRESET_CODES preset_codes()
{
    const SETTINGS* settings = GetSettings();
    if (settings && settings->automation_unicode)
        return {0xE0A0, 0xE0A8, 0xE0CF};
    return {160, 168, 207};
}

// Reads the escape sequence at text[i] (the escape character); false when it is none and
// the escape character is a letter of its own.
struct ESCAPE_RESULT {
    // The defaults describe a lone escape character: a letter, one character consumed. Each early
    // return in read_escape relies on them.
    enum { letter, style, stop } kind = letter;
    char16_t code = 0;
    int consumed = 1;
};

ESCAPE_RESULT read_escape(const QString& text, qsizetype i)
{
    ESCAPE_RESULT result;
    const qsizetype left = text.size() - i - 1;   // characters after the escape
    if (left < 1)
        return result;
    const char16_t kind = text.at(i + 1).unicode();
    // The form is U and exactly five decimal digits, so six characters must follow the escape.
    // U00065 gives code 65, the letter A, and consumes seven characters with the escape itself.
    if (kind == u'U') {
        // Fewer than five characters before the end: the escape stays a letter.
        if (left < 6)
            return result;
        uint32_t value = 0;
        for (qsizetype k = i + 2; k < i + 7; ++k) {
            const char16_t digit = text.at(k).unicode();
            if (digit < u'0' || digit > u'9') {
                // A character that is not a digit ends the whole text, since SetText leaves its
                // loop on stop; what was read before it is kept.
                result.kind = ESCAPE_RESULT::stop;
                return result;
            }
            value = value * 10 + uint32_t(digit - u'0');
        }
        // Only the low 16 bits are kept. 65601 thus becomes 65, and 65536 becomes 0, which ends
        // the text just as 00000 does.
        result.code = char16_t(value & 0xFFFF);
        result.kind = result.code == 0 ? ESCAPE_RESULT::stop : ESCAPE_RESULT::letter;
        result.consumed = 7;
        return result;
    }
    // One digit is read, so S12 means preset 1 followed by the letter 2. Without a digit the
    // escape stays a letter and the character after it is read as ordinary text.
    if ((kind == u'S' || kind == u'F' || kind == u'L') && left >= 2) {
        const char16_t digit = text.at(i + 2).unicode();
        if (digit >= u'0' && digit <= u'9') {
            result.kind = ESCAPE_RESULT::style;
            result.code = kind;
            result.consumed = 3;
        }
    }
    return result;
}

// Whether a letter of the text being replaced is, in everything a letter stores or shows,
// what setting the text makes for this character now: the same code, font and look, no
// offsets, transform, box, selection, binding or flags of its own. Such a letter is kept
// with its glyph and layout caches, so that text changed at its end (a clock, a score, a
// data feed) makes and measures only the letters that changed.
bool plain_letter_as_made(KNODE* node, char16_t code, const FONT* font, const LOOK* look)
{
    // Fonts and looks are compared by address, so an equivalent copy does not count as the same,
    // and a null font or look never matches. The typeid test turns down classes derived from
    // LETTER, which the cast alone would let through.
    auto* letter = dynamic_cast<LETTER*>(node);
    return letter && font && look && typeid(*letter) == typeid(LETTER) && letter->Code() == code &&
           letter->GetFont() == font && letter->GetLook() == look && letter->ClassFlags() == letter_code_flags(code) &&
           letter->Tx() == 0.0 && letter->Ty() == 0.0 && letter->ControlValue() == 0.0 && !letter->GetFirstChild() &&
           !letter->GetTform(false) && !letter->GetFbox(false) && letter->GetShow() == 1 && !letter->ShowOverridden() &&
           !letter->IsSelected() && letter->Binding() == 0;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

FIELD::FIELD() : LAYER(&kclass_FIELD)
{
    m_wordwrap = preferred_wordwrap();
    m_tablist = KPTR<TABLIST>(new TABLIST);
}

// Justification and auto size codes outside their range fall back to off instead of failing. They
// are tested as given, before being narrowed to a byte, so that a large value cannot wrap into a
// valid code.
FIELD::FIELD(FBOX* box, LOOK* look, TFORM* xform, const FIELD_SETTINGS& settings, uint8_t same_priority, uint8_t show,
             uint8_t locked, uint8_t keyhole, const QString* name, const QString& string, uint8_t usage,
             double frequency, uint32_t automation_id, const QString& update_macro)
    : LAYER(&kclass_FIELD, box, look, xform, same_priority, show, locked, keyhole, name, nullptr, string, usage,
            frequency, automation_id, update_macro),
      m_horizontal(uint8_t(valid_horizontal(settings.horizontal) ? settings.horizontal : just_off)),
      m_vertical(uint8_t(valid_vertical(settings.vertical) ? settings.vertical : just_off)),
      m_auto_size(uint8_t(settings.auto_size >= auto_size_off && settings.auto_size <= auto_size_shrink
                              ? settings.auto_size
                              : auto_size_off)),
      m_maintain_aspect(settings.maintain_aspect), m_extra_space(settings.extra_space)
{
    // A field made without a font takes the current one of the text link.
    m_font = settings.font ? settings.font : title_text_link().CurrentFont();
    m_baseline = settings.baseline;
    m_tablist = settings.tablist ? settings.tablist : new TABLIST;
    // The value 0x80000000 asks for the preference; any other nonzero value turns word wrap on and
    // zero turns it off.
    m_wordwrap = settings.wordwrap == 0x80000000u ? preferred_wordwrap() : uint8_t(settings.wordwrap != 0);
    // This has to follow the font, because IsVertical asks the font when the field has no
    // orientation of its own. A vertical field keeps no baseline curve, a rule SetBaseline keeps
    // as well.
    if (IsVertical())
        m_baseline.Reset();
}

// The copy points to the same font, baseline and tab list objects as the original, so they must be
// made its own before they are changed in place. The cursor letter, the markers, the rows and the
// baseline path are not taken over; EditDone hands on the cursor and, where it fits, the path.
FIELD::FIELD(const FIELD& other)
    : LAYER(other), RESCALABLE(other), m_wordwrap(other.m_wordwrap), m_horizontal(other.m_horizontal),
      m_vertical(other.m_vertical), m_auto_size(other.m_auto_size), m_maintain_aspect(other.m_maintain_aspect),
      m_extra_space(other.m_extra_space), m_first_baseline(other.m_first_baseline)
{
    m_font = other.m_font;
    m_baseline = other.m_baseline;
    m_tablist = other.m_tablist;
}

FIELD::~FIELD()
{
    // The letters go while the field is still one: a letter leaving a field tells it.
    while (KNODE* child = GetLastChild())
        child->KNODE::Detach();
    // From here on the field has no letters, so the path, markers, cursor and rows can go without
    // a leaving letter still asking for them.
    ReleaseDerived();
    for (KPTR<KOBJ>& marker : m_markers)
        marker.Reset();
    m_cursor_letter.Reset();
    m_rows.clear();
    m_tablist.Reset();
    m_baseline.Reset();
    m_font.Reset();
}

FIELD& FIELD::operator=(const FIELD& other)
{
    if (this == &other)
        return *this;
    LAYER::operator=(other);
    m_font = other.m_font;
    m_baseline = other.m_baseline;
    m_tablist = other.m_tablist;
    m_wordwrap = other.m_wordwrap;
    m_horizontal = other.m_horizontal;
    m_vertical = other.m_vertical;
    m_auto_size = other.m_auto_size;
    m_maintain_aspect = other.m_maintain_aspect;
    m_extra_space = other.m_extra_space;
    m_first_baseline = other.m_first_baseline;
    // The layout at hand was made for the former settings, so it is marked stale and the fit stamp
    // cleared. The flags are set directly, which leaves the document's change level alone, unlike
    // SetNeedsLayout.
    m_full_layout = true;
    m_needs_layout = 1;
    m_fit_stamp = 0;
    return *this;
}

// Drops only what is worked out from the baseline; the curve itself stays.
void FIELD::ReleaseDerived()
{
    m_baseline_path.reset();
}

// ---------------------------------------------------------------------------------------
// Archive

void FIELD::Serialize(ARCHIVE& archive)
{
    // When storing, the lowest version that can hold the field's contents is chosen, so the tests
    // run from the newest part to the oldest. A field with an automation id but no update macro
    // gets version 4, which then also writes the aspect value and the baseline slot, even if these
    // are zero and null.
    uint16_t version = field_version;
    if (archive.IsStoring()) {
        if (!m_update_macro.isEmpty())
            version = 5;
        else if (m_automation_id != 0)
            version = 4;
        else if (m_maintain_aspect != 0)
            version = 3;
        else if (m_baseline)
            version = 2;
        else
            version = 1;
    }
    version = serialize_schema(archive, this, version);
    LAYER::Serialize(archive);
    KOBJ::SerializePtr(m_font.Slot(), archive, FONT::StaticSerialClass());
    KOBJ::SerializePtr(m_tablist.Slot(), archive, TABLIST::StaticSerialClass());
    if (archive.IsStoring()) {
        // Version 5 leaves the string, its usage, the frequency and the automation id out of this
        // part of the record. Each version test in the storing half has its twin in the loading
        // half, and the order of the writes must match that of the reads.
        if (version < 5)
            archive.WriteString(m_string);
        if (version >= 2)
            KOBJ::SerializePtr(m_baseline.Slot(), archive, CURVE::StaticSerialClass());
        archive.WriteU8(m_wordwrap);
        archive.WriteU8(m_horizontal);
        if (version >= 3)
            archive.WriteU32(m_maintain_aspect);
        archive.WriteU8(m_vertical);
        archive.WriteU8(m_auto_size);
        archive.WriteF64(m_extra_space);
        if (version < 5) {
            archive.WriteU8(m_string_usage);
            archive.WriteF64(m_frequency);
            if (version >= 4)
                archive.WriteU32(m_automation_id);
        }
        return;
    }
    if (version < 5)
        m_string = archive.ReadString();
    // Members an older version does not hold are reset rather than left alone, so nothing from
    // before the load survives in them.
    if (version >= 2)
        KOBJ::SerializePtr(m_baseline.Slot(), archive, CURVE::StaticSerialClass());
    else
        m_baseline.Reset();
    m_wordwrap = archive.ReadU8() != 0;
    m_horizontal = archive.ReadU8();
    m_maintain_aspect = version >= 3 ? archive.ReadU32() : 0;
    m_vertical = archive.ReadU8();
    m_auto_size = archive.ReadU8();
    m_extra_space = archive.ReadF64();
    if (version < 5) {
        m_string_usage = archive.ReadU8();
        m_frequency = archive.ReadF64();
        m_automation_id = version >= 4 ? archive.ReadU32() : 0;
    }
    // The values come from outside, so codes, auto size, usage and extra space are checked once
    // everything is read, and infinities and NaN are refused. A missing font is an error, while a
    // missing tab list is merely replaced by an empty one.
    if (!valid_horizontal(m_horizontal) || !valid_vertical(m_vertical) || m_auto_size < auto_size_off ||
        m_auto_size > auto_size_shrink || !std::isfinite(m_extra_space) || m_string_usage > usage_none || !m_font)
        ThrowBadInput();
    if (!m_tablist)
        m_tablist = KPTR<TABLIST>(new TABLIST);
    // Rescaling waits until the values have passed the checks.
    RescaleOnLoad(archive);
    // The automatic update is armed only when the archive is a file save, not for other uses of
    // archives.
    if (archive_is_file_save(archive))
        ArmAutoUpdate();
    SetNeedsLayout();
}

ACTION* FIELD::GetAction() const
{
    // The method is const to its callers but may still change which style objects the field and
    // its letters point to, hence the cast.
    auto* self = const_cast<FIELD*>(this);
    // While learning, letters with equivalent styles are made to point to one object, so that each
    // style need not be recorded again for every letter. Otherwise the field gets a font of its
    // own for the action to refer to.
    if (frame_flag(KF_LEARNING))
        self->ShareEquivalentStyles();
    else
        self->UnshareRefs();
    // The action asks for attaching only if the field now has a parent and is not being recreated.
    const int32_t attach = GetParent() && !frame_flag(KF_RECREATING) ? 1 : 0;
    QString name;
    GetLayerName(name);
    // The values must follow the parameter order of cmd_field exactly, since they are matched by
    // place alone. While the show state is overridden the saved state is given, so a passing
    // override does not become part of the action.
    const K_ARGS args = {
        K_ARG(static_cast<KOBJ*>(self->GetFbox(true))),
        // A field without a look of its own is learned with an explicit null, since left
        // out the current style's would be given to it when played.
        !GetLook() && frame_flag(KF_LEARNING) ? K_ARG::Null() : K_ARG(static_cast<KOBJ*>(GetLook())),
        m_xform ? K_ARG(static_cast<KOBJ*>(m_xform.get())) : K_ARG::Null(),
        K_ARG(static_cast<KOBJ*>(m_font.get())),
        m_baseline ? K_ARG(static_cast<KOBJ*>(m_baseline.get())) : K_ARG::Null(),
        // An empty tab list is the command's default.
        m_tablist && m_tablist->Count() > 0 ? K_ARG(static_cast<KOBJ*>(m_tablist.get())) : K_ARG::Unset(),
        K_ARG(int32_t(m_horizontal)),
        K_ARG(int32_t(m_vertical)),
        K_ARG(m_extra_space),
        K_ARG(int32_t(m_wordwrap)),
        K_ARG(int32_t(m_auto_size)),
        K_ARG(m_string),
        K_ARG(int32_t(m_string_usage)),
        K_ARG(m_frequency),
        K_ARG(int32_t(m_same_priority)),
        K_ARG(int32_t(m_show_override ? m_saved_show : m_show)),
        K_ARG(attach),
        K_ARG(int32_t(0)),
        K_ARG(int32_t(m_maintain_aspect != 0)),
        K_ARG(int32_t(m_locked)),
        K_ARG(int32_t(m_keyhole)),
        K_ARG(name),
        K_ARG(int32_t(m_automation_id)),
        K_ARG(m_update_macro),
    };
    return make_routine_action(cmd_field, args);
}

void FIELD::EditDone(KOBJ* edited)
{
    LAYER::EditDone(edited);
    auto* other = dynamic_cast<FIELD*>(edited);
    if (!other || other == this)
        return;
    // The edited field takes over the cursor letter, and its cursor points are then worked out
    // afresh from that letter, which also clears any offset.
    other->m_cursor_letter = m_cursor_letter;
    other->SetCursorFromLetter(m_cursor_letter.get());
    // The path can be handed over only if both fields hold the very same curve object; an
    // equivalent copy does not count. The new serial number gives the other field its own stamp
    // for it.
    if (other->m_baseline.get() == m_baseline.get() && m_baseline_path) {
        other->m_baseline_path = m_baseline_path;
        other->m_baseline_stamp = next_kobj_serial();
    }
}

bool FIELD::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const FIELD*>(other);
    if (!o || !LAYER::IsEquivalent(o))
        return false;
    // Font, baseline and tab list are compared by content, so fields with separate but equal
    // objects can still be equivalent. The plain settings must match exactly.
    return same_or_equivalent(m_font.get(), o->m_font.get()) &&
           same_or_equivalent(m_baseline.get(), o->m_baseline.get()) &&
           same_or_equivalent(m_tablist.get(), o->m_tablist.get()) && m_horizontal == o->m_horizontal &&
           m_vertical == o->m_vertical && m_extra_space == o->m_extra_space && m_auto_size == o->m_auto_size &&
           m_maintain_aspect == o->m_maintain_aspect;
}

// ---------------------------------------------------------------------------------------
// Node operations

void FIELD::UnshareRefs()
{
    DNODE::UnshareRefs();
    // Letters may share the field's font, so the field takes its own copy before the font is
    // changed in place.
    m_font.CopyOnWrite();
}

void FIELD::OnBecomeCurrent()
{
    // The text link is told only about fields of the open document, and before the base class does
    // its part.
    KGEN_DOC* document = GetDocument();
    if (document && document == get_kgen_doc_if_open())
        title_text_link().FieldBecameCurrent(this);
    LAYER::OnBecomeCurrent();
    MakeTabListCurrent();
    SetNeedsLayout();
}

void FIELD::OnLoseCurrent()
{
    LAYER::OnLoseCurrent();
    // Only the box and baseline markers go here. The cursor and tab ruler markers are dropped in
    // SetCursorLetter, and DropMarkers clears them all.
    m_markers[marker_field_box].Reset();
    m_markers[marker_baseline].Reset();
}

void FIELD::ApplyLook(KOBJ* font, LOOK* look, int option)
{
    // An object that is not a font, or null, leaves the font as it is, and the look is still
    // applied. Undo is recorded before SetFont, since SetFont itself records nothing.
    if (auto* new_font = dynamic_cast<FONT*>(font)) {
        RecordUndo();
        SetFont(new_font);
        MarkChanged();
    }
    // The font has been dealt with above, so the base class is given null in its place.
    DNODE::ApplyLook(nullptr, look, option);
}

void FIELD::MarkChanged()
{
    m_full_layout = true;
    SetNeedsLayout();
    DNODE::MarkChanged();
}

void FIELD::SetNeedsLayout()
{
    // A field outside a document keeps just the flags, and whoever next needs the layout makes it
    // then.
    m_needs_layout = 1;
    m_full_layout = true;
    if (KGEN_DOC* document = GetDocument())
        document->SetChangeLevel(3);
}

void FIELD::UpdateLayout()
{
    // The letters have to be in place before the base class goes on with its own update.
    LayoutIfNeeded();
    DNODE::UpdateLayout();
}

void FIELD::InvalidateArea()
{
    // The areas are invalidated as they stand now, before the field is marked for a new layout, so
    // that the places the letters leave are redrawn too.
    if (KGEN_DOC* document = GetDocument())
        for (KNODE* at = GetFirstChild(); at; at = at->GetNext())
            if (const DNODE* node = as_dnode(at); node && !node->Area().IsEmpty())
                document->InvalidateRect(node->Area());
    MarkChanged();
}

void FIELD::DropMarkers()
{
    LAYER::DropMarkers();
    for (KPTR<KOBJ>& marker : m_markers)
        marker.Reset();
}

bool FIELD::HitDistance(const DPOINT& point, double* distance)
{
    const double raster_height = world_height();
    const DPOINT local = point.Untransform(ComputeWorldMatrix());
    const DRECT& box = GetBox();
    const double t = 0.02 * raster_height;
    const DRECT bands[4] = {
        DRECT(box.left - t, box.top + t, box.right + t, box.top - t),
        DRECT(box.left - t, box.bottom + t, box.right + t, box.bottom - t),
        DRECT(box.left - t, box.top + t, box.left + t, box.bottom - t),
        DRECT(box.right - t, box.top + t, box.right + t, box.bottom - t),
    };
    for (const DRECT& band : bands) {
        if (band.Contains(local)) {
            if (distance)
                *distance = 0.0;
            return true;
        }
    }
    // A miss reports a distance far beyond the raster, 10000 for a height of 10, so that any real
    // hit is nearer.
    if (distance)
        *distance = 1000.0 * raster_height;
    return false;
}

// Moves the field's box and leaves its transform alone; the third coordinate and the option are
// not used.
void FIELD::Translate(double x, double y, double, int)
{
    RecordUndo();
    GetFbox(true);
    // The box may be shared with other nodes, which must not move along, so the field gets its own
    // copy before the edges are shifted.
    m_box.CopyOnWrite();
    if (FBOX* box = m_box.get()) {
        // An axis given as TFORM::unset stays where it is. Both edges move by the same amount,
        // which keeps the size.
        if (x != TFORM::unset) {
            box->rect.left += x;
            box->rect.right += x;
        }
        if (y != TFORM::unset) {
            box->rect.top += y;
            box->rect.bottom += y;
        }
        box->Touch();
    }
    MarkChanged();
}

void FIELD::GetBox(DRECT& out)
{
    // This overload gives the area the children cover, not the box the field was set to, and stays
    // an empty rectangle when there are no children.
    out = DRECT();
    for (KNODE* at = GetFirstChild(); at; at = at->GetNext())
        if (const DNODE* node = as_dnode(at))
            out.UnionWith(node->Area());
}

void FIELD::GetBoxForEdit(DRECT& out, int option)
{
    out = DRECT();
    // With an option the result starts from the field's own box in world coordinates and also
    // takes in hidden children. Without one, only shown children count.
    if (option) {
        out = GetBox();
        out.Transform(ComputeWorldMatrix());
    }
    for (KNODE* at = GetFirstChild(); at; at = at->GetNext())
        if (const DNODE* node = as_dnode(at); node && (option || node->GetShow()))
            out.UnionWith(node->Area());
}

void FIELD::SetAutoUpdateText(const QString& text, int flag)
{
    // Text that ProcessUpdateResult does not turn into a result is used as it came. The flag
    // decides only whether preset characters are read; the old text is replaced and a notice
    // posted either way.
    QString result;
    if (!ProcessUpdateResult(text, &result))
        result = text;
    SetText(result, flag != 0, true, false);
}

void FIELD::Rescale(double)
{
    MarkChanged();
}

// ---------------------------------------------------------------------------------------
// Settings

FONT* FIELD::GetFont() const
{
    return m_font.get();
}

void FIELD::SetFont(FONT* font)
{
    // Records no undo and marks nothing changed; that is left to the caller, as ApplyLook shows.
    m_font = font;
}

CURVE* FIELD::GetBaseline() const
{
    return m_baseline.get();
}

bool FIELD::SetBaseline(CURVE* curve)
{
    // A vertical field refuses before undo is recorded, so a refused call leaves no trace.
    if (IsVertical())
        return false;
    RecordUndo();
    m_baseline = curve;
    // The curve passed in may belong to someone else, so the field keeps a copy of its own that
    // can be edited freely.
    m_baseline.CopyOnWrite();
    if (m_baseline)
        m_baseline->Touch();
    MarkChanged();
    return true;
}

TABLIST* FIELD::GetTabList() const
{
    return m_tablist.get();
}

void FIELD::SetTabList(TABLIST* list)
{
    // Null is turned into a new empty list.
    m_tablist = list ? list : new TABLIST;
    KGEN_DOC* document = GetDocument();
    // The current tab list follows only if the current node lies inside this field in the open
    // document, so setting the list of another field does not disturb the one in use.
    if (document && document == get_kgen_doc_if_open() && document->GetCurrentNode() &&
        IsAncestorOf(document->GetCurrentNode()))
        set_current_tablist(m_tablist.get());
}

void FIELD::SetTabListUndoable(TABLIST* list)
{
    RecordUndo();
    SetTabList(list);
    MarkChanged();
}

int FIELD::GetTabCount() const
{
    return m_tablist ? m_tablist->Count() : 0;
}

TAB_STOP FIELD::GetTab(int n) const
{
    // n counts from 1, and smaller values are taken as 1. In a right-to-left field the stops are
    // counted from the end: with three stops, n = 1 gives Stop(2) and n = 3 gives Stop(0).
    const int count = GetTabCount();
    const bool rtl = m_orientation == 2 || (m_orientation == 0 && m_font && m_font->GetOrientation() == 2);
    n = std::max(n, 1);
    if (n <= count)
        return m_tablist->Stop(rtl ? count - n : n - 1);
    // Past the last stop a plain one at position 0 is returned, on the side the text starts from,
    // so callers need no count check of their own.
    TAB_STOP stop;
    stop.type = rtl ? tc_right : tc_left;
    stop.position = 0.0;
    return stop;
}

char16_t FIELD::DecimalChar() const
{
    return m_tablist ? m_tablist->DecimalChar() : u'.';
}

void FIELD::SetWordWrap(bool on)
{
    RecordUndo();
    m_wordwrap = on ? 1 : 0;
    MarkChanged();
}

void FIELD::SetAutoSize(int mode)
{
    // A mode out of range, or the one already set, is ignored before undo is recorded, so it
    // leaves no empty undo step.
    if (mode < auto_size_off || mode > auto_size_shrink || mode == m_auto_size)
        return;
    RecordUndo();
    m_auto_size = uint8_t(mode);
    // The stamp of the last fit belongs to the old mode and must not be taken for a valid one.
    m_fit_stamp = 0;
    MarkChanged();
}

bool FIELD::IsVertical() const
{
    // The field's own orientation comes first, then the font's, and 1 if there is neither; 3 and 4
    // are the vertical ones.
    const int orientation = m_orientation ? m_orientation : (m_font ? m_font->GetOrientation() : 1);
    return orientation == 3 || orientation == 4;
}

int FIELD::GetOrientation()
{
    if (m_orientation == 0)
        m_orientation = m_font && m_font->GetOrientation() == 2 ? 2 : 1;
    return m_orientation;
}

bool FIELD::IsJustification(int h, int v) const
{
    // just_unchanged works as a wildcard, so one direction can be tested by itself.
    return (h == just_unchanged || h == m_horizontal) && (v == just_unchanged || v == m_vertical);
}

int FIELD::GetJustificationCell()
{
    // The rows are top, bottom, center and the columns left, right, center, and the numbers lie as
    // on a numeric keypad. Top left is 7 and bottom center is 2; in a vertical field top left
    // becomes 9. Other justifications, such as full or spread, give 0.
    static const int cells[3][3] = {{7, 9, 8}, {1, 3, 2}, {4, 6, 5}};
    static const int turned[3][3] = {{9, 3, 6}, {7, 1, 4}, {8, 2, 5}};
    int row = -1;
    switch (m_vertical) {
    case just_top: row = 0; break;
    case just_bottom: row = 1; break;
    case just_center: row = 2; break;
    default: return 0;
    }
    int column = -1;
    switch (m_horizontal) {
    case just_left: column = 0; break;
    case just_right: column = 1; break;
    case just_center: column = 2; break;
    default: return 0;
    }
    return IsVertical() ? turned[row][column] : cells[row][column];
}

// ---------------------------------------------------------------------------------------
// Letters

LETTER* FIELD::GetFirstLetter(bool create)
{
    LETTER* letter = first_letter_of(this);
    if (!letter && create)
        letter = AppendRowEnd(false);
    return letter;
}

LETTER* FIELD::GetLastLetter(bool create)
{
    for (KNODE* at = GetLastChild(); at; at = at->GetPrev())
        if (at->ClassCode() == LETTER::kclass_LETTER.code)
            return static_cast<LETTER*>(at);
    return create ? AppendRowEnd(false) : nullptr;
}

LETTER* FIELD::AppendRowEnd(bool check_room)
{
    // The font is held by a counted pointer, since the style taken below may replace it.
    KPTR<FONT> font(m_font.get());
    KGEN_DOC* document = GetDocument();
    TITLE_TEXT_LINK& link = title_text_link();
    LETTER* last = GetLastLetter(false);
    // With insert mode at 0 the new row takes the current style instead of the field's font. A
    // last row end with another font is changed to that style as well, and its row spacing is read
    // first and put back after the font is set.
    if (document && document->GetInsertMode() == 0) {
        if (FONT* style = link.CurrentFont()) {
            font = style;
            if (last && last->IsNewline() && !same_or_equivalent(last->GetFont(), style)) {
                const double spacing = last->GetRowSpacing();
                last->RecordUndo();
                last->SetFont(style);
                last->SetRowSpacing(spacing);
                last->MarkChanged();
            }
        }
    }
    if (!font)
        font = link.CurrentFont();
    const DRECT& box = GetBox();
    const double scale = font ? font->GetScaleY() : 1.0;
    const double cap = font ? font->GetCapHeight() : 0.0;
    // The first row starts from the box top, later ones from the pen of the last letter. With top
    // 10, scale 1, cap height 0.7 and leading 20, the start is 10.3 and the row drops by 1.2 to
    // 9.1. Without leading it would be 9.3, where the capitals just touch the box top.
    double baseline = last ? last->PenY() : box.top + (1.0 - cap) * scale;
    baseline -= scale * (1.0 + (font ? font->leading : 0.0) * 0.01);
    // The test comes before the letter is made, so a row that does not fit adds nothing. Documents
    // that scroll vertically have no lower limit.
    if (check_room && baseline < box.bottom && document && !link.ScrollsVertically(document))
        return nullptr;
    // No look of its own: it takes the field's, as the row end of typed text does, so a
    // learned title plays back as it was.
    KPTR<LETTER> letter(new LETTER(tc_newline, font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    AttachUndoable(letter.get(), 'e');
    const bool rtl = GetOrientation() == 2;
    // Pen and advance are set by hand so that the new row can be used before the next layout. In a
    // right-to-left field it starts at the right edge and its advance is negative.
    letter->SetPen(rtl ? box.right : box.left, baseline);
    const double length = GetRowLength(last ? last->Row() + 1 : 0);
    letter->SetAdvance(rtl ? -length : length, 0.0);
    MarkChanged();
    return letter.get();
}

LETTER* FIELD::GetFirstSelectedLetter() const
{
    const KGEN_DOC* document = GetDocument();
    // The document's count spares the walk over all letters when nothing is selected.
    if (!document || document->GetSelectedCount() == 0)
        return nullptr;
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter())
        if (at->IsSelected())
            return at;
    return nullptr;
}

LETTER* FIELD::GetLastSelectedLetter() const
{
    const KGEN_DOC* document = GetDocument();
    if (!document || document->GetSelectedCount() == 0)
        return nullptr;
    for (KNODE* at = GetLastChild(); at; at = at->GetPrev())
        if (at->ClassCode() == LETTER::kclass_LETTER.code && (at->Flags() & flag_selected))
            return static_cast<LETTER*>(at);
    return nullptr;
}

FIELD* FIELD::GetNextField(bool wrap) const
{
    return static_cast<FIELD*>(GetNodeOfClass(SERIAL_CLASS_OF(FIELD), 'r', wrap));
}

FIELD* FIELD::GetPrevField(bool wrap) const
{
    return static_cast<FIELD*>(GetNodeOfClass(SERIAL_CLASS_OF(FIELD), 'l', wrap));
}

int FIELD::CountLetters(bool include_blanks) const
{
    int count = 0;
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter())
        if (include_blanks || !at->IsBlank())
            ++count;
    return count;
}

int FIELD::CountWords() const
{
    // A word is counted where a letter that is not blank follows a blank or the start, so several
    // blanks in a row do not add words.
    int count = 0;
    bool in_word = false;
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter()) {
        if (!at->IsBlank() && !in_word)
            ++count;
        in_word = !at->IsBlank();
    }
    return count;
}

int FIELD::GetRowCount()
{
    // Row numbers are valid only after layout. They count from 0, hence the 1 added to the last
    // letter's row.
    LayoutIfNeeded();
    LETTER* last = GetLastLetter(false);
    return last ? last->Row() + 1 : 0;
}

LETTER* FIELD::GetRowStart(int n, bool create)
{
    LETTER* at = GetFirstLetter(create);
    // n counts from 0, and each step goes from the end of a row to the letter after it. With
    // create set, missing rows are appended without a check for room; otherwise a missing row
    // gives null.
    for (int row = 0; at && row < n; ++row) {
        LETTER* next = at->GetRowEnd(false)->GetNextLetter();
        if (!next && create)
            next = AppendRowEnd(false);
        at = next;
    }
    return at;
}

QString FIELD::GetText() const
{
    QString text;
    // Each letter gives exactly one character, with a space for codes that are not text, so a
    // position in the string is also the number of a letter.
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter())
        text += is_text_char(at->Code()) ? QChar(at->Code()) : QChar(u' ');
    return text;
}

QString FIELD::GetWords() const
{
    QString text;
    bool after_word = false;
    // Leading blanks are dropped and a run of blanks becomes one space, also at the end: two
    // blanks, ab, two blanks, cd and a blank give "ab cd ".
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter()) {
        if (!at->IsBlank()) {
            text += QChar(at->Code());
            after_word = true;
        } else if (after_word) {
            text += u' ';
            after_word = false;
        }
    }
    return text;
}

LETTER* FIELD::GetStyleLetter(int insert)
{
    // A selected letter wins over the cursor. At the start of a row there is no letter before the
    // cursor to take the style from, so the cursor letter itself serves.
    if (LETTER* selected = GetFirstSelectedLetter())
        return selected;
    LETTER* cursor = GetCursorLetter();
    if (!cursor)
        return nullptr;
    LETTER* previous = cursor->GetPrevLetter();
    if (!previous || previous->IsNewline())
        return cursor;
    // A negative value asks the document for its insert mode, and without a document inserting is
    // assumed. Inserted text follows the letter before it; overtyped text takes the style of the
    // letter it replaces, unless that one is like a control.
    if (insert < 0) {
        const KGEN_DOC* document = GetDocument();
        insert = !document || document->GetInsertMode() != 0 ? 1 : 0;
    }
    if (insert)
        return previous;
    return cursor->IsControlLike() ? previous : cursor;
}

void FIELD::ShareEquivalentStyles()
{
    // The field's own font and look go in first, so that letters can come to share those. The
    // lists may hold bare pointers: an object is added only when nothing equivalent is there, and
    // in that case its letter or the field keeps it.
    std::vector<FONT*> fonts;
    std::vector<LOOK*> looks;
    if (m_font)
        fonts.push_back(m_font.get());
    if (GetLook())
        looks.push_back(GetLook());
    const auto find = [](auto& seen, auto* item) -> decltype(item) {
        if (!item)
            return nullptr;
        // The search runs from the newest entry back, as neighbouring letters tend to have the
        // same style.
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (*it == item || (*it)->IsEquivalent(item))
                return *it;
        seen.push_back(item);
        return item;
    };
    for (LETTER* at = first_letter_of(this); at; at = at->GetNextLetter()) {
        if (FONT* font = find(fonts, at->GetFont()); font && font != at->GetFont())
            at->SetFont(font);
        if (LOOK* look = find(looks, at->GetLook()); look && look != at->GetLook())
            at->DNODE::SetLook(look);
    }
}

void FIELD::SetText(const QString& text, bool parse_escapes, bool notify, bool append)
{
    // Holds a reference to the field while its letters are taken away and replaced.
    KPTR<FIELD> hold(this);
    KGEN_DOC* document = GetDocument();
    // Asked now, because the current node may be one of the letters about to go; at the end the
    // first letter takes its place.
    const bool current_inside = document && document->GetCurrentNode() != this &&
                                IsAncestorOf(document->GetCurrentNode());
    TITLE_TEXT_LINK& link = title_text_link();
    KPTR<FONT> font(m_font.get());
    KPTR<LOOK> look(GetLook());
    const PRESET_CODES presets = parse_escapes ? preset_codes() : PRESET_CODES{0, 0, 0};
    bool prefix = false;
    // The letters the text makes, each with the font and look it is given. Most letters share
    // one font and look: they are named here without a reference each, and the fonts and looks
    // the escapes bring in are held in `styles` until the letters take them.
    struct MADE {
        char16_t code;
        FONT* font;
        LOOK* look;
    };
    std::vector<MADE> made;
    made.reserve(size_t(text.size()) + 1);
    std::vector<KPTR<KOBJ>> styles;
    const auto add_letter = [&](char16_t code) {
        // A pair of references is stored only where the style changes. That is enough to keep the
        // bare pointers in `made` valid even after font and look have moved on to other objects.
        if (made.empty() || made.back().font != font.get() || made.back().look != look.get()) {
            styles.emplace_back(font.get());
            styles.emplace_back(look.get());
        }
        made.push_back(MADE{code, font.get(), look.get()});
    };
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text.at(i).unicode();
        // A zero character ends the text, whatever follows it.
        if (c == 0)
            break;
        if (parse_escapes) {
            if (c == presets.prefix && c != 0) {
                // The prefix stays in force until the next preset character, even if ordinary
                // letters come between.
                prefix = true;
                ++i;
                continue;
            }
            if (c >= presets.first && c < presets.first + 8) {
                // The eight codes map to presets 1 to 8. 162 picks font 3, and 207 followed by 162
                // picks look 3. A preset that does not exist leaves the style as it was, but its
                // character is still swallowed.
                const int n = c - presets.first + 1;
                if (prefix) {
                    if (LOOK* preset = link.PresetLook(n))
                        look = preset;
                } else if (FONT* preset = link.PresetFont(n)) {
                    font = preset;
                }
                prefix = false;
                ++i;
                continue;
            }
            if (c >= presets.second && c < presets.second + 8) {
                // Shaders count from 0, and the prefix moves to the second eight: 170 gives shader
                // 2, 207 and 170 give shader 10.
                SHADER* shader = link.PresetShader(c - presets.second + (prefix ? 8 : 0));
                if (shader && look) {
                    // The look may be in use by the field or by other letters, so the shader goes
                    // into a copy that only the following letters take.
                    KPTR<LOOK> clone(static_cast<LOOK*>(look->Clone()));
                    clone->SetDetailShader(kclass_code("face"), shader);
                    clone->Touch();
                    look = clone.get();
                }
                prefix = false;
                ++i;
                continue;
            }
        }
        // Escape sequences are read even when parse_escapes is off; that switch governs only the
        // preset characters above.
        if (c == escape_char) {
            const ESCAPE_RESULT escape = read_escape(text, i);
            if (escape.kind == ESCAPE_RESULT::stop)
                break;
            if (escape.kind == ESCAPE_RESULT::style) {
                // S sets font and look, F only the font and L only the look. The digit 0 goes back
                // to the field's own style.
                const int n = text.at(i + 2).unicode() - u'0';
                if (escape.code != u'L') {
                    if (FONT* preset = n == 0 ? m_font.get() : link.PresetFont(n))
                        font = preset;
                }
                if (escape.code != u'F') {
                    if (LOOK* preset = n == 0 ? GetLook() : link.PresetLook(n))
                        look = preset;
                }
                i += escape.consumed;
                continue;
            }
            // Seven characters consumed mark a numbered letter; otherwise the escape stands for
            // itself and reading goes on right after it.
            add_letter(escape.consumed == 7 ? escape.code : escape_char);
            i += escape.consumed;
            continue;
        }
        add_letter(c);
        ++i;
    }
    size_t kept = 0;
    if (!append) {
        // Replaced text is closed by a row end in the field's own style. It is part of the
        // comparison below, so setting the same plain text again keeps every letter.
        made.push_back(MADE{tc_newline, m_font.get(), GetLook()});
        // The old letters go, but for the run at the start that the new text makes again
        // exactly as it stands: no fix-ups between them and no undo records.
        KNODE* last_kept = nullptr;
        // If 12:34 becomes 12:35 and the letters are plain, the first four are kept, while the
        // last digit and the row end are made anew.
        for (KNODE* at = GetFirstChild(); at && kept < made.size(); at = at->GetNext(), ++kept) {
            const MADE& letter = made[kept];
            if (!plain_letter_as_made(at, letter.code, letter.font, letter.look))
                break;
            last_kept = at;
        }
        // Letters go from the end back to the last kept one, or all of them if none was kept.
        // Their areas are invalidated first, since a detached letter no longer leads to the
        // document.
        while (KNODE* child = GetLastChild()) {
            if (child == last_kept)
                break;
            if (const DNODE* node = as_dnode(child); document && node && !node->Area().IsEmpty())
                document->InvalidateRect(node->Area());
            child->KNODE::Detach();
        }
        // Kept letters whose shapes join those after them take their shapes again, as they
        // do when a letter is typed after them.
        for (auto* at = static_cast<LETTER*>(last_kept); at && (at->IsJoining() || at->Code() == thai_sara_am);
             at = at->GetPrevLetter())
            at->SetReshapePending(true);
        // The cursor letter may have been among those removed, so the reference is dropped before
        // a new one is set.
        m_cursor_letter.Reset();
    }
    // Kept letters are still in place, so attaching starts after them; when appending, kept is 0
    // and all that was made is added.
    for (size_t i = kept; i < made.size(); ++i) {
        KPTR<LETTER> letter(new LETTER(made[i].code, made[i].font, made[i].look, 0.0, 0.0, 1, 0.0));
        attach_node(this, letter.get(), 'e');
    }
    LETTER* first = GetFirstLetter(false);
    SetCursorLetter(first);
    if (document) {
        // Selected letters may have gone with the old text, so the document's count has to be
        // taken again.
        document->RecountSelection();
        if (current_inside && first)
            document->SetCurrentNode(first);
    }
    MarkChanged();
    // The notice is posted last, when letters, cursor and change flags already fit the new text.
    if (notify)
        graphic_notifier().Notify(nullptr, HINT_FIELD_TEXT_SET, uintptr_t(static_cast<KOBJ*>(this)), 0,
                                  NOTIFY_CHANNEL::mode_post, nullptr);
}

// ---------------------------------------------------------------------------------------
// Cursor state

LETTER* FIELD::GetCursorLetter() const
{
    return m_cursor_letter.get();
}

void FIELD::SetCursorLetter(LETTER* letter)
{
    // The letter and the points worked out from it must change together. The cursor and tab ruler
    // markers were made for the old place and are dropped.
    m_cursor_letter = letter;
    SetCursorFromLetter(letter);
    m_markers[marker_cursor].Reset();
    m_markers[marker_tab_ruler].Reset();
    MakeTabListCurrent();
}

void FIELD::MakeTabListCurrent()
{
    // A field in another document must not replace the tab list of the open one.
    KGEN_DOC* document = GetDocument();
    if (document && document == get_kgen_doc_if_open())
        set_current_tablist(m_tablist.get());
}

void FIELD::SetCursorFromLetter(LETTER* letter)
{
    // Placing the cursor on a letter clears the offset. With a null letter only that happens, and
    // both points stay where they were.
    m_click_offset = DPOINT();
    if (!letter)
        return;
    m_cursor_point = DPOINT(letter->PenX(), letter->PenY());
    // The anchor also takes in the letter's own shift, which the cursor point leaves out. For
    // align codes the two are the same.
    m_cursor_anchor = m_cursor_point;
    if (!letter->IsAlignCode())
        m_cursor_anchor = DPOINT(m_cursor_point.x + letter->Tx(), m_cursor_point.y + letter->Ty());
}

double FIELD::GetCursorOffsetAlong() const
{
    // The offset is kept as a displacement; along the line it counts as a distance.
    return std::fabs(IsVertical() ? m_click_offset.y : m_click_offset.x);
}

double FIELD::GetCursorOffsetX() const
{
    return IsVertical() ? 0.0 : m_click_offset.x;
}

void FIELD::AdjustCursorOffset(double d)
{
    // The argument is a distance, so negative or negligible values become exactly 0. A distance of
    // 2 becomes (2, 0), in a right-to-left field (-2, 0), and in a vertical one (0, -2).
    if (d < 0.0 || std::fabs(d) < 1e-6)
        d = 0.0;
    // The free space runs right (left in a right-to-left field) or down.
    if (IsVertical())
        MoveCursorOffset(DPOINT(0.0, -d));
    else
        MoveCursorOffset(DPOINT(GetOrientation() == 2 ? -d : d, 0.0));
}

void FIELD::SetCursorOffset(double dx, double dy)
{
    const int orientation = GetOrientation();
    const bool vertical = IsVertical();
    // A part that points away from the free space, or is smaller than 1e-6, is cut to 0. In a
    // left-to-right field (-3, 2) becomes (0, 2), while in a vertical field a y of -2 is kept.
    const auto limit = [](double value, bool positive) {
        if (std::fabs(value) < 1e-6 || (positive ? value < 0.0 : value > 0.0))
            return 0.0;
        return value;
    };
    dx = limit(dx, orientation != 2 || vertical);
    dy = limit(dy, !vertical);
    MoveCursorOffset(DPOINT(dx, dy));
}

void FIELD::MoveCursorOffset(const DPOINT& offset)
{
    // The points stand at the letter's place plus the offset, whatever offset was there.
    const double dx = offset.x - m_click_offset.x;
    // Both differences must be taken before the old offset is overwritten. Going from an offset of
    // (1, 0) to (3, 0) moves the points by 2, not by 3.
    const double dy = offset.y - m_click_offset.y;
    m_click_offset = offset;
    m_cursor_point.x += dx;
    m_cursor_point.y += dy;
    m_cursor_anchor.x += dx;
    m_cursor_anchor.y += dy;
}

// ---------------------------------------------------------------------------------------
// The command "field"

FIELD* cmd_field(KOBJ* box, KOBJ* look, KOBJ* xform, KOBJ* font, KOBJ* baseline, KOBJ* tablist, int32_t horizontal,
                 int32_t vertical, double extra_space, int32_t wordwrap, int32_t auto_size, const QString& string,
                 int32_t string_usage, double frequency, int32_t same_priority, int32_t show, int32_t attach,
                 int32_t add, int32_t maintain_aspect, int32_t lock, int32_t keyhole, const QString& layer_name,
                 int32_t automation_id, const QString& update_macro)
{
    FIELD_SETTINGS settings;
    // An object of the wrong class becomes null through the cast and is then treated as left out,
    // so the constructor puts in its own default for font and tab list.
    settings.font = dynamic_cast<FONT*>(font);
    settings.baseline = dynamic_cast<CURVE*>(baseline);
    settings.tablist = dynamic_cast<TABLIST*>(tablist);
    settings.horizontal = horizontal;
    settings.vertical = vertical;
    settings.extra_space = extra_space;
    // The cast keeps the bit pattern, so the smallest 32-bit integer arrives as the 0x80000000
    // with which the constructor takes the preference.
    settings.wordwrap = uint32_t(wordwrap);
    settings.auto_size = auto_size;
    settings.maintain_aspect = uint32_t(maintain_aspect != 0);
    // A usage out of range becomes usage_none, so the field never holds a value that Serialize
    // would refuse on loading.
    const uint8_t usage = uint8_t(string_usage >= 0 && string_usage <= usage_none ? string_usage : usage_none);
    auto* field = new FIELD(dynamic_cast<FBOX*>(box), dynamic_cast<LOOK*>(look), dynamic_cast<TFORM*>(xform),
                            settings, uint8_t(same_priority != 0), uint8_t(show != 0), uint8_t(lock != 0),
                            uint8_t(keyhole != 0), &layer_name, string, usage, frequency, uint32_t(automation_id),
                            update_macro);
    // The new field is complete before it is placed, and attach and add are acted on here, not in
    // the constructor.
    place_new_layer(field, attach, add, k_implementation(cmd_field));
    return field;
}

void register_field_classes()
{
    register_class_FIELD();
}
