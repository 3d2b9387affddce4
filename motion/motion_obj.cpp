/*
 * Builds, queries, stores and compares the objects that tie a span of layers to a motion
 * description. Constructors and SetMotion take the description given or make the default one, and
 * Serialize and IsEquivalent then use it without a null test. The subclasses differ in the range
 * they pass up and, for rows, words and characters, in how they find a unit's last letter; the
 * shared work stays in the base, which asks GetKind where the kind matters. Sprites are made by
 * functions installed through set_motion_sprite_maker, and without them the sprite methods return
 * null.
 */
#include "motion/motion_obj.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/int_rect.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "motion/motion_sprite_maker.h"
#include "platform/archive.h"
#include "motion/motion_registrations.h"

// The second argument repeats the C++ base, so the row, word and character records hang under
// LAYER_MOTION_OBJ and not directly under MOTION_OBJ. Short tags are padded with spaces to four
// characters.
IMPLEMENT_KCLASS(MOTION_OBJ, KOBJ, 1, "mo  ")
IMPLEMENT_KCLASS(GRAPHIC_MOTION_OBJ, MOTION_OBJ, 1, "gmo ")
IMPLEMENT_KCLASS(ALL_LAYERS_MOTION_OBJ, MOTION_OBJ, 1, "almo")
IMPLEMENT_KCLASS(BACKGROUND_MOTION_OBJ, MOTION_OBJ, 1, "bmo ")
IMPLEMENT_KCLASS(LAYER_MOTION_OBJ, MOTION_OBJ, 1, "lmo ")
IMPLEMENT_KCLASS(ROW_MOTION_OBJ, LAYER_MOTION_OBJ, 1, "rmo ")
IMPLEMENT_KCLASS(WORD_MOTION_OBJ, LAYER_MOTION_OBJ, 1, "wmo ")
IMPLEMENT_KCLASS(CHAR_MOTION_OBJ, LAYER_MOTION_OBJ, 1, "cmo ")

namespace
{
// One maker serves all motion objects. MakeSprite and MakeSpriteFromRendering each test the one
// function they call, so a maker may supply either without the other.
MOTION_SPRITE_MAKER g_maker;
}

void set_motion_sprite_maker(const MOTION_SPRITE_MAKER& maker)
{
    // The maker is copied, so the caller's own need not outlive the call.
    g_maker = maker;
}

const MOTION_SPRITE_MAKER& motion_sprite_maker()
{
    return g_maker;
}

// ---------------------------------------------------------------------------------------
// Construction

MOTION_OBJ::MOTION_OBJ() : MOTION_OBJ(&kclass_MOTION_OBJ) {}

// `outgoing` already holds 0 from its member initialiser when the body makes the default motion.
MOTION_OBJ::MOTION_OBJ(KCLASS* record) : KOBJ(record), first_layer(0), last_layer(0)
{
    MakeDefaultMotion();
}

// Passes on to the constructor that takes a class record; subclasses use that one to hand in their
// own record.
MOTION_OBJ::MOTION_OBJ(int32_t first, int32_t last, int32_t outgoing_, SPLINE_MOTION_DESC* motion)
    : MOTION_OBJ(&kclass_MOTION_OBJ, first, last, outgoing_, motion)
{
}

MOTION_OBJ::MOTION_OBJ(KCLASS* record, int32_t first, int32_t last, int32_t outgoing_, SPLINE_MOTION_DESC* motion)
    : KOBJ(record), first_layer(first), last_layer(last), outgoing(outgoing_)
{
    // The default motion reads `outgoing`: it is set first.
    if (motion)
        m_motion = motion;
    else
        MakeDefaultMotion();
}

// One selector fills both ends, so the range is a single layer, which may be given by name as well
// as by number.
MOTION_OBJ::MOTION_OBJ(KCLASS* record, const LAYER_DESC& layer, const QString& detail, int32_t outgoing_,
                       SPLINE_MOTION_DESC* motion)
    : KOBJ(record), first_layer(layer), last_layer(layer), detail_range(detail), outgoing(outgoing_)
{
    // The initialiser list has already set `outgoing`, which the default motion reads.
    if (motion)
        m_motion = motion;
    else
        MakeDefaultMotion();
}

MOTION_OBJ::MOTION_OBJ(const MOTION_OBJ& other) : MOTION_OBJ(&kclass_MOTION_OBJ, other) {}

// sprite_count and work_text are not copied: the new object starts from 0 and an empty text.
MOTION_OBJ::MOTION_OBJ(KCLASS* record, const MOTION_OBJ& other)
    : KOBJ(record), first_layer(other.first_layer), last_layer(other.last_layer), detail_range(other.detail_range),
      outgoing(other.outgoing), stored_word(other.stored_word)
{
    // The clone gives the copy channels of its own. If the two shared one description,
    // ResetChannel on either object would change the motion of both.
    KPTR<SPLINE_MOTION_DESC> copy(static_cast<SPLINE_MOTION_DESC*>(KOBJ::CloneOrNull(other.m_motion.get())));
    m_motion = copy;
}

MOTION_OBJ::~MOTION_OBJ() = default;

// A range kind's layers are fixed by its class, so callers give only the direction and the
// description. CLASS is also pasted into the record's name, so each class passes its own record.
#define DEFINE_RANGE_MOTION_OBJ(CLASS, FIRST, LAST)                                                              \
    CLASS::CLASS() : MOTION_OBJ(&kclass_##CLASS, FIRST, LAST, 0, nullptr) {}                                     \
    CLASS::CLASS(int32_t outgoing_, SPLINE_MOTION_DESC* motion)                                                  \
        : MOTION_OBJ(&kclass_##CLASS, FIRST, LAST, outgoing_, motion)                                            \
    {                                                                                                            \
    }                                                                                                            \
    CLASS::CLASS(const CLASS& other) : MOTION_OBJ(&kclass_##CLASS, other) {}
// The graphic's range runs from 1 through the background at 2147483647. All layers stops one
// lower, at 2147483646, and so leaves the background out; the background's range is that one
// number at both ends.
DEFINE_RANGE_MOTION_OBJ(GRAPHIC_MOTION_OBJ, 1, MOTION_OBJ::background_layer)
DEFINE_RANGE_MOTION_OBJ(ALL_LAYERS_MOTION_OBJ, 1, MOTION_OBJ::last_layer_number)
DEFINE_RANGE_MOTION_OBJ(BACKGROUND_MOTION_OBJ, MOTION_OBJ::background_layer, MOTION_OBJ::background_layer)
#undef DEFINE_RANGE_MOTION_OBJ

LAYER_MOTION_OBJ::LAYER_MOTION_OBJ() : LAYER_MOTION_OBJ(&kclass_LAYER_MOTION_OBJ) {}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(KCLASS* record) : MOTION_OBJ(record) {}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(int32_t layer, int32_t outgoing_, SPLINE_MOTION_DESC* motion)
    : LAYER_MOTION_OBJ(&kclass_LAYER_MOTION_OBJ, layer, outgoing_, motion)
{
}
// The layer number goes in twice: layer 5 becomes the range 5 to 5.
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(KCLASS* record, int32_t layer, int32_t outgoing_, SPLINE_MOTION_DESC* motion)
    : MOTION_OBJ(record, layer, layer, outgoing_, motion)
{
}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(const LAYER_DESC& layer, const QString& detail, int32_t outgoing_,
                                   SPLINE_MOTION_DESC* motion)
    : LAYER_MOTION_OBJ(&kclass_LAYER_MOTION_OBJ, layer, detail, outgoing_, motion)
{
}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(KCLASS* record, const LAYER_DESC& layer, const QString& detail,
                                   int32_t outgoing_, SPLINE_MOTION_DESC* motion)
    : MOTION_OBJ(record, layer, detail, outgoing_, motion)
{
}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(const LAYER_MOTION_OBJ& other)
    : LAYER_MOTION_OBJ(&kclass_LAYER_MOTION_OBJ, other)
{
}
LAYER_MOTION_OBJ::LAYER_MOTION_OBJ(KCLASS* record, const LAYER_MOTION_OBJ& other) : MOTION_OBJ(record, other) {}

// The unit kinds have the same constructors as LAYER_MOTION_OBJ and add only their own record;
// what sets them apart is GetKind and GetUnitEnd.
#define DEFINE_UNIT_MOTION_OBJ(CLASS)                                                                           \
    CLASS::CLASS() : LAYER_MOTION_OBJ(&kclass_##CLASS) {}                                                        \
    CLASS::CLASS(int32_t layer, int32_t outgoing_, SPLINE_MOTION_DESC* motion)                                   \
        : LAYER_MOTION_OBJ(&kclass_##CLASS, layer, outgoing_, motion)                                            \
    {                                                                                                            \
    }                                                                                                            \
    CLASS::CLASS(const LAYER_DESC& layer, const QString& detail, int32_t outgoing_, SPLINE_MOTION_DESC* motion) \
        : LAYER_MOTION_OBJ(&kclass_##CLASS, layer, detail, outgoing_, motion)                                    \
    {                                                                                                            \
    }                                                                                                            \
    CLASS::CLASS(const CLASS& other) : LAYER_MOTION_OBJ(&kclass_##CLASS, other) {}
DEFINE_UNIT_MOTION_OBJ(ROW_MOTION_OBJ)
DEFINE_UNIT_MOTION_OBJ(WORD_MOTION_OBJ)
DEFINE_UNIT_MOTION_OBJ(CHAR_MOTION_OBJ)
#undef DEFINE_UNIT_MOTION_OBJ

QString MOTION_OBJ::KindName(int kind)
{
    // The table is indexed by the KIND value, so its order must follow the enum: kind_row is 5 and
    // finds "row". The range test comes before the indexing, and kind_base or a number outside the
    // enum gives a null string.
    static const char* const names[] = {"", "graphic", "all_layers", "background", "layer", "row", "word", "character"};
    return kind >= kind_graphic && kind <= kind_character ? QString::fromLatin1(names[kind]) : QString();
}

// Null does not clear the description but replaces it with the default one, since other methods
// use it unchecked.
void MOTION_OBJ::SetMotion(SPLINE_MOTION_DESC* motion)
{
    if (motion)
        m_motion = motion;
    else
        MakeDefaultMotion();
}

// ---------------------------------------------------------------------------------------
// Units

LETTER* LAYER_MOTION_OBJ::GetUnitEnd(LETTER* letter) const
{
    // A null letter and a letter that belongs to no field both give null.
    FIELD* field = letter ? letter->GetField() : nullptr;
    return field ? field->GetLastLetter(false) : nullptr;
}

LETTER* ROW_MOTION_OBJ::GetUnitEnd(LETTER* letter) const
{
    return letter ? letter->GetRowEnd(false) : nullptr;
}

LETTER* WORD_MOTION_OBJ::GetUnitEnd(LETTER* letter) const
{
    return letter ? letter->GetWordEnd() : nullptr;
}

LETTER* CHAR_MOTION_OBJ::GetUnitEnd(LETTER* letter) const
{
    // A character is a unit of one letter, so it ends where it starts; null passes through.
    return letter;
}

// ---------------------------------------------------------------------------------------
// Layers

int MOTION_OBJ::ContainsLayer(int32_t layer, const DIVUD_DOC* document) const
{
    // Selectors can hold names or wildcards that need a document to be matched, so without one the
    // answer is 0.
    if (!document)
        return 0;
    // A wildcard stands for a set of layers and not one end of a range, so it is matched first.
    // Only first_layer is asked; if it does not match, the range test below still decides.
    if (first_layer.HasWildcard() && first_layer.Includes(layer, document))
        return 1;
    return first_layer.IsAtMost(layer, document) && last_layer.IsAtLeast(layer, document) ? 1 : 0;
}

// Looks only at the numbers at the two ends and needs no document. A graphic object matches by its
// last end and a background object by both, while an all-layers object ends one below and gives 0.
// A selector holding only a name does not match.
int MOTION_OBJ::IncludesBackground() const
{
    const auto is_background = [](const LAYER_DESC& s) {
        return (s.kind == INT_STRING::kind_number || s.kind == INT_STRING::kind_both) && s.number == background_layer;
    };
    return is_background(first_layer) || is_background(last_layer) ? 1 : 0;
}

// Row, word and character objects always answer 1. A layer object does so only when its selector
// fixes no single layer: number 0, nothing set, an unset number or a wildcard. The graphic,
// all-layers, background and base kinds answer 0.
int MOTION_OBJ::MovesUnitsSeparately() const
{
    const int kind = GetKind();
    if (kind == kind_row || kind == kind_word || kind == kind_character)
        return 1;
    if (kind != kind_layer)
        return 0;
    // Looking at one end is enough for objects built by the layer constructors, which give both
    // ends the same selector.
    const LAYER_DESC& s = first_layer;
    const bool number_zero = (s.kind == INT_STRING::kind_number || s.kind == INT_STRING::kind_both) && s.number == 0;
    return number_zero || s.kind == INT_STRING::kind_none || s.IsUnsetNumber() || s.HasWildcard() ? 1 : 0;
}

void MOTION_OBJ::ResolveRange(const DIVUD_DOC* document, int32_t* first, int32_t* last) const
{
    *first = first_layer.GetLayerNumber(document);
    *last = last_layer.GetLayerNumber(document);
}

KOBJ* MOTION_OBJ::MakeSprite(KGEN_DOC* document, int32_t layer, LETTER* first_letter, LETTER* last_letter,
                             int32_t first_detail, int32_t last_detail)
{
    if (!g_maker.make)
        return nullptr;
    // A layer other than 0 replaces the object's own range at both ends; 0 means the range is
    // worked out from the selectors in this document.
    int32_t first = layer, last = layer;
    if (layer == 0)
        ResolveRange(document, &first, &last);
    // Handed to the maker to fill in; the return below judges by it whether the sprite covers
    // anything.
    INT_RECT screen;
    KOBJ* sprite =
        g_maker.make(*this, document, first, last, first_letter, last_letter, first_detail, last_detail, &screen);
    if (!sprite)
        return nullptr;
    // Counted before the coverage test, so sprite_count includes sprites that were made but for
    // which the caller gets null.
    ++sprite_count;
    // A sprite that covers nothing is left to the temporary list, which frees it.
    return screen.left < screen.right && screen.top < screen.bottom ? sprite : nullptr;
}

KOBJ* MOTION_OBJ::MakeSpriteFromRendering(KOBJ* rendering, KGEN_DOC* document)
{
    if (!rendering || !g_maker.make_from_rendering)
        return nullptr;
    // There is no layer argument here, so the range is always the object's own.
    int32_t first = 0, last = 0;
    ResolveRange(document, &first, &last);
    INT_RECT screen;
    KOBJ* sprite = g_maker.make_from_rendering(*this, document, first, last, rendering, &screen);
    if (!sprite)
        return nullptr;
    ++sprite_count;
    // Both sides must be positive: left 10 and right 10 gives null whatever the height.
    return screen.left < screen.right && screen.top < screen.bottom ? sprite : nullptr;
}

// ---------------------------------------------------------------------------------------
// Channels

void MOTION_OBJ::ResetChannel(int channel)
{
    // A null description or a null channel ends it here, so nothing is changed for a channel
    // number that finds no channel.
    if (MOTION_PARAM* param = m_motion ? m_motion->Channel(channel) : nullptr)
        param->ResetDefault(this);
}

// The test depends on the direction. An incoming object is settled when all its channels are at
// rest at position 1.0; an outgoing one when any of five channels ends at zero, or when its motion
// has a plugin. Without a description the answer is 0.
int MOTION_OBJ::EndsSettled() const
{
    SPLINE_MOTION_DESC* motion = m_motion.get();
    if (!motion)
        return 0;
    if (!outgoing) {
        // Channels are numbered from 1, so the loop includes channel_count. A single channel away
        // from rest is enough to answer 0.
        for (int c = 1; c <= channel_count; ++c)
            if (!motion->Channel(c)->IsAtRest(1.0))
                return 0;
        return 1;
    }
    // One of these is enough, unlike the loop above: an outgoing object whose opacity ends at zero
    // counts as settled even if its position does not.
    for (int c : {channel_x_position, channel_y_position, channel_x_scale, channel_y_scale, channel_opacity})
        if (motion->Channel(c)->EndsAtZero())
            return 1;
    return motion->GetPlugin() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Archive

uint16_t MOTION_OBJ::GetSchemaToWrite() const
{
    // The detail range is tested first because only schema 3 stores it, and schema 3 stores names
    // too. An object with both a name and a detail range therefore gets 3, not 2.
    if (!detail_range.isEmpty())
        return 3;
    // A selector with a name, alone or beside its number: schema 1 keeps numbers only.
    const auto named = [](const LAYER_DESC& s) {
        return s.kind == INT_STRING::kind_name || s.kind == INT_STRING::kind_both;
    };
    return named(first_layer) || named(last_layer) ? 2 : 1;
}

int MOTION_OBJ::GetRefusalCode() const
{
    const int kind = GetKind();
    const int units = kind == kind_row || kind == kind_word || kind == kind_character ? 1 : 0;
    // The two reasons are separate bits, so a word object with a detail range gives 1 | 2 = 3.
    // Zero means there is nothing to refuse.
    return units | (detail_range.isEmpty() ? 0 : 2);
}

void MOTION_OBJ::Serialize(ARCHIVE& archive)
{
    const bool file = archive_is_file_save(archive);
    if (archive.IsStoring()) {
        // Both refusals come before the first write, so a refused object puts nothing into the
        // file. Archives that are not file saves skip these tests and take row, word and character
        // objects and detail ranges.
        if (file) {
            m_motion->ThrowIfNotPlayable();
            if (const int code = GetRefusalCode())
                throw MOTION_OBJ_EXCEPTION(code);
        }
        // The layout below follows the number serialize_schema returns, not the one asked for, so
        // that the data agrees with the schema the reader will find.
        const uint16_t stored = serialize_schema(archive, this, GetSchemaToWrite());
        m_motion->Serialize(archive);
        // The bare numbers lose a selector's kind and text; GetSchemaToWrite asks for 1 only when
        // neither end has a name.
        if (stored == 1) {
            archive.WriteU32(uint32_t(first_layer.number));
            archive.WriteU32(uint32_t(last_layer.number));
        } else {
            first_layer.Serialize(archive);
            last_layer.Serialize(archive);
        }
        if (stored == 3)
            archive.WriteString(detail_range);
        archive.WriteU32(uint32_t(outgoing));
        archive.WriteU32(uint32_t(stored_word));
        return;
    }
    // When reading, the returned number picks the layout; 0 is rejected as bad input before
    // anything else is read.
    const uint16_t stored = serialize_schema(archive, this, schema);
    if (stored == 0)
        ThrowBadInput();
    // Read into a copy: a damaged or refused description leaves the object as it was.
    KPTR<SPLINE_MOTION_DESC> motion(static_cast<SPLINE_MOTION_DESC*>(KOBJ::CloneOrNull(m_motion.get())));
    // An object without a description still needs one to read into.
    if (!motion)
        motion = new SPLINE_MOTION_DESC;
    motion->Serialize(archive);
    // Locals take the remaining values in the order they were written: the selectors, the detail
    // range for schema 3 only, then the direction and the stored word.
    LAYER_DESC first, last;
    if (stored == 1) {
        first = LAYER_DESC(int32_t(archive.ReadU32()));
        last = LAYER_DESC(int32_t(archive.ReadU32()));
    } else {
        first.Serialize(archive);
        last.Serialize(archive);
    }
    // Schemas 1 and 2 hold no detail range, so loading one clears the range the object had.
    const QString detail = stored == 3 ? archive.ReadString() : QString();
    const int32_t outgoing_ = int32_t(archive.ReadU32());
    const int32_t stored_word_ = int32_t(archive.ReadU32());
    // The last read is done, so a read that throws has left all the members unchanged. From here
    // the members are replaced together.
    m_motion = motion;
    first_layer = first;
    last_layer = last;
    detail_range = detail;
    outgoing = outgoing_;
    stored_word = stored_word_;
    // The test follows the assignments because GetRefusalCode reads detail_range from the object
    // itself.
    if (file)
        if (const int code = GetRefusalCode())
            throw MOTION_OBJ_EXCEPTION(code);
}

bool MOTION_OBJ::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* object = dynamic_cast<const MOTION_OBJ*>(other);
    // The cast also accepts subclasses, so the class is compared as well: a row object and a layer
    // object with equal members are not equivalent.
    if (!object || !IsSameClass(other))
        return false;
    // Selectors are compared as stored, without a document. A name and a number that lead to the
    // same layer count as different.
    const auto same_selector = [](const LAYER_DESC& a, const LAYER_DESC& b) {
        return a.kind == b.kind && a.number == b.number && a.text == b.text;
    };
    // sprite_count and work_text are left out, so having made sprites does not make two objects
    // differ. The descriptions are compared last, only when the simpler members agree.
    return same_selector(first_layer, object->first_layer) && same_selector(last_layer, object->last_layer) &&
           detail_range == object->detail_range && outgoing == object->outgoing &&
           stored_word == object->stored_word && m_motion->IsEquivalent(object->m_motion.get());
}

// Base classes go before the classes derived from them: MOTION_OBJ first, and LAYER_MOTION_OBJ
// ahead of the row, word and character classes.
void register_motion_obj_classes()
{
    register_class_MOTION_OBJ();
    register_class_GRAPHIC_MOTION_OBJ();
    register_class_ALL_LAYERS_MOTION_OBJ();
    register_class_BACKGROUND_MOTION_OBJ();
    register_class_LAYER_MOTION_OBJ();
    register_class_ROW_MOTION_OBJ();
    register_class_WORD_MOTION_OBJ();
    register_class_CHAR_MOTION_OBJ();
}
