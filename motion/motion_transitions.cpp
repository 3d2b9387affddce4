/*
 * Implements the effects that move a graphic in or out as a whole or in rows, words or characters,
 * and ties them to commands and effect type codes. The sixteen screen transitions share one
 * implementation and differ by a constant row; the climb, the alternate pushes and the reveal
 * choose their object kind, step and directions in methods. A command's script values are unpacked
 * by the glue, turned into settings and placed as a new effect, while GetAction goes the other way
 * and makes an action from an effect and the same command function. A copy from another effect
 * goes through the makers registered by type code. The two registration functions at the end
 * connect all this to the rest of the program.
 */
#include "motion/motion_transitions.h"

#include "effects/effect_commands.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_registrations.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <iterator>

namespace
{
// left and top are the same value, as are right and bottom. Only the column of a row (horizontal
// or vertical) tells which edge is meant, so a value put in the wrong column still compiles and
// moves the picture along the other axis.
constexpr int32_t in_place = TRANS_MOTION::in_place;
constexpr int32_t left = TRANS_MOTION::first_edge;
constexpr int32_t top = TRANS_MOTION::first_edge;
constexpr int32_t right = TRANS_MOTION::last_edge;
constexpr int32_t bottom = TRANS_MOTION::last_edge;
constexpr int32_t push = TRANS_MOTION::kind_push;
constexpr int32_t wipe = TRANS_MOTION::kind_slide_wipe;

// type, vertical, horizontal out / in, vertical out / in, motion kind out / in.
// clang-format off
constexpr SCREEN_TRANSITION_ROW push_up_row         {2,  true,  in_place, in_place, top,      bottom,   push, push};
constexpr SCREEN_TRANSITION_ROW push_down_row       {3,  true,  in_place, in_place, bottom,   top,      push, push};
// The two pictures use opposite edges: here the outgoing one leaves by the left and the incoming
// one arrives from the right, so both travel left. The vertical columns stay in_place.
constexpr SCREEN_TRANSITION_ROW push_left_row       {4,  false, left,     right,    in_place, in_place, push, push};
constexpr SCREEN_TRANSITION_ROW push_right_row      {5,  false, right,    left,     in_place, in_place, push, push};
// Same edges as the pushes, but both pictures have the slide wipe kind.
constexpr SCREEN_TRANSITION_ROW wipe_up_row         {6,  true,  in_place, in_place, top,      bottom,   wipe, wipe};
constexpr SCREEN_TRANSITION_ROW wipe_down_row       {7,  true,  in_place, in_place, bottom,   top,      wipe, wipe};
constexpr SCREEN_TRANSITION_ROW wipe_left_row       {8,  false, left,     right,    in_place, in_place, wipe, wipe};
constexpr SCREEN_TRANSITION_ROW wipe_right_row      {9,  false, right,    left,     in_place, in_place, wipe, wipe};
// Mixed kinds: the outgoing picture has the wipe kind and the incoming one the push kind. The
// commands for these rows are named slide_up, slide_down, slide_left and slide_right.
constexpr SCREEN_TRANSITION_ROW push_wipe_up_row    {10, true,  in_place, in_place, top,      bottom,   wipe, push};
constexpr SCREEN_TRANSITION_ROW push_wipe_down_row  {11, true,  in_place, in_place, bottom,   top,      wipe, push};
constexpr SCREEN_TRANSITION_ROW push_wipe_left_row  {12, false, left,     right,    in_place, in_place, wipe, push};
constexpr SCREEN_TRANSITION_ROW push_wipe_right_row {13, false, right,    left,     in_place, in_place, wipe, push};
// The reverse mix of the push wipes: the outgoing picture is pushed and the incoming one has the
// wipe kind.
constexpr SCREEN_TRANSITION_ROW slide_off_up_row    {22, true,  in_place, in_place, top,      bottom,   push, wipe};
constexpr SCREEN_TRANSITION_ROW slide_off_down_row  {23, true,  in_place, in_place, bottom,   top,      push, wipe};
constexpr SCREEN_TRANSITION_ROW slide_off_left_row  {24, false, left,     right,    in_place, in_place, push, wipe};
constexpr SCREEN_TRANSITION_ROW slide_off_right_row {25, false, right,    left,     in_place, in_place, push, wipe};
// clang-format on

constexpr int32_t altpush_left_type = 30;
// GetType and the maker registration both read these constants, so the code a class reports is the
// code that makes it again.
constexpr int32_t altpush_right_type = 31;

bool is_chars_per_second(const EFFECT& effect)
{
    return effect.GetUnits() == units_chars_per_second;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The screen transitions

#define IMPLEMENT_SCREEN_TRANSITION(CLASS, TAG, ROW)                                                 \
    IMPLEMENT_KCLASS(CLASS, TRANS_MOTION, 0, TAG)                                                    \
    CLASS::CLASS() : SCREEN_TRANSITION(&kclass_##CLASS) { Recompute(); }                             \
    CLASS::CLASS(const EFFECT_SETTINGS& settings) : SCREEN_TRANSITION(&kclass_##CLASS, settings)     \
    {                                                                                                \
        Recompute();                                                                                 \
    }                                                                                                \
    CLASS::CLASS(const EFFECT* source) : SCREEN_TRANSITION(&kclass_##CLASS, source) { Recompute(); } \
    ACTION* CLASS::GetAction() const { return make_motion_transition<CLASS>(*this); }                \
    const SCREEN_TRANSITION_ROW& CLASS::Row() const { return ROW; }

// Each line binds a class and its tag to one row. A new transition also needs a command row, a
// handler row, an instantiation, a maker under its row's type and a class registration, all
// further down. Recompute runs in the body of the class's own constructor because a virtual call
// made from a base constructor would not reach this class's overrides, Row among them.
IMPLEMENT_SCREEN_TRANSITION(PUSHUP, "pshu", push_up_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHDOWN, "pshd", push_down_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHLEFT, "pshl", push_left_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHRIGHT, "pshr", push_right_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHWIPEUP, "pwpu", push_wipe_up_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHWIPEDOWN, "pwpd", push_wipe_down_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHWIPELEFT, "pwpl", push_wipe_left_row)
IMPLEMENT_SCREEN_TRANSITION(PUSHWIPERIGHT, "pwpr", push_wipe_right_row)
IMPLEMENT_SCREEN_TRANSITION(SLIDEOFFUP, "pwou", slide_off_up_row)
IMPLEMENT_SCREEN_TRANSITION(SLIDEOFFDOWN, "pwod", slide_off_down_row)
IMPLEMENT_SCREEN_TRANSITION(SLIDEOFFLEFT, "pwol", slide_off_left_row)
IMPLEMENT_SCREEN_TRANSITION(SLIDEOFFRIGHT, "pwor", slide_off_right_row)
IMPLEMENT_SCREEN_TRANSITION(WIPEUP, "wipu", wipe_up_row)
IMPLEMENT_SCREEN_TRANSITION(WIPEDOWN, "wipd", wipe_down_row)
IMPLEMENT_SCREEN_TRANSITION(WIPELEFT, "wipl", wipe_left_row)
IMPLEMENT_SCREEN_TRANSITION(WIPERIGHT, "wipr", wipe_right_row)
#undef IMPLEMENT_SCREEN_TRANSITION

// ---------------------------------------------------------------------------------------
// CLIMB

IMPLEMENT_KCLASS(CLIMB, TRANS_MOTION, 0, "clmb")

CLIMB::CLIMB() : TRANS_MOTION(&kclass_CLIMB)
{
    // Called here and not left to the base constructor, during which the object is not yet a CLIMB
    // and virtual calls would miss the overrides below.
    Recompute();
}

CLIMB::CLIMB(const EFFECT_SETTINGS& settings) : TRANS_MOTION(&kclass_CLIMB, settings)
{
    Recompute();
}

CLIMB::CLIMB(const EFFECT* source) : TRANS_MOTION(&kclass_CLIMB, source)
{
    Recompute();
}

ACTION* CLIMB::GetAction() const
{
    // The template argument fixes the class that the action's command creates, so each class must
    // pass itself.
    return make_motion_transition<CLIMB>(*this);
}

// Words and characters are refused; layers, a single layer, everything and rows are accepted.
bool CLIMB::IsAllowedRestricted(int32_t components) const
{
    return components == components_layers || components == components_all || components == components_layer ||
           components == components_rows;
}

int CLIMB::GetObjectKind() const
{
    switch (m_components) {
    case components_words: return MOTION_OBJ::kind_word;
    case components_chars: return MOTION_OBJ::kind_character;
    // Whole layers and everything are climbed row by row too, so they share the row kind.
    default: return MOTION_OBJ::kind_row;
    }
}

double CLIMB::GetStep() const
{
    // Each row pair leaves and arrives before the next begins.
    switch (m_components) {
    // Two steps for a pair: one for the row that leaves and one for the row that arrives.
    // REVEAL_MOTION::GetStep answers 1.0 because its units only have a single move.
    case components_rows:
    case components_words:
    case components_chars: return 2.0;
    default: return 0.0;
    }
}

// ---------------------------------------------------------------------------------------
// The alternate pushes

bool ALTPUSH::IsUnitsAllowed(int32_t units) const
{
    // Character and other rates are refused, and Recompute then falls back to seconds.
    return units == units_seconds || units == units_frames || units == units_pages_per_second;
}

void ALTPUSH::Recompute()
{
    // The preset goes first so that the two checks below judge the values it leaves behind. In the
    // other order a preset could bring back units or components this effect does not accept.
    ApplyPreset();
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_seconds);
    if (!IsAllowedRestricted(m_components))
        m_components = components_rows;
}

int ALTPUSH::GetObjectKind() const
{
    return MOTION_OBJ::kind_row;
}

// Gives the edge for one row of a pair. For ALTPUSHLEFT, alternate 0 sends the outgoing row left
// and brings the incoming one from the right; alternate 1 sends the outgoing row right and brings
// the incoming one from the left. The two rows of a pair thus always use opposite edges. Both
// arguments are only tested against 0, so a plain pair number such as 2 would count as odd.
int32_t ALTPUSH::GetHorizontalDirection(int outgoing, int alternate) const
{
    const int32_t first = FirstEdge();
    // FirstEdge has to be left or right: whatever is not left gets left as its opposite.
    const int32_t other = first == left ? right : left;
    // An even pair: the outgoing row leaves by the first edge, the incoming comes from the
    // other; an odd pair the other way round.
    const bool by_first = (outgoing != 0) == (alternate == 0);
    return by_first ? first : other;
}

#define IMPLEMENT_ALTPUSH(CLASS, TAG, TYPE, FIRST)                                                \
    IMPLEMENT_KCLASS(CLASS, TRANS_MOTION, 0, TAG)                                                 \
    CLASS::CLASS() : ALTPUSH(&kclass_##CLASS) { Recompute(); }                                    \
    CLASS::CLASS(const EFFECT_SETTINGS& settings) : ALTPUSH(&kclass_##CLASS, settings) { Recompute(); } \
    CLASS::CLASS(const EFFECT* source) : ALTPUSH(&kclass_##CLASS, source) { Recompute(); }        \
    ACTION* CLASS::GetAction() const { return make_motion_transition<CLASS>(*this); }             \
    int32_t CLASS::GetType() const { return TYPE; }                                               \
    int32_t CLASS::FirstEdge() const { return FIRST; }

// The two classes are mirror images: only FirstEdge differs in the direction rule, so swapping
// left and right here reverses every row.
IMPLEMENT_ALTPUSH(ALTPUSHLEFT, "aphl", altpush_left_type, left)
IMPLEMENT_ALTPUSH(ALTPUSHRIGHT, "aphr", altpush_right_type, right)
#undef IMPLEMENT_ALTPUSH

// ---------------------------------------------------------------------------------------
// REVEAL_MOTION

IMPLEMENT_KCLASS(REVEAL_MOTION, TRANS_MOTION, 0, "revm")

REVEAL_MOTION::REVEAL_MOTION() : TRANS_MOTION(&kclass_REVEAL_MOTION)
{
    Recompute();
}

REVEAL_MOTION::REVEAL_MOTION(const EFFECT* source) : TRANS_MOTION(&kclass_REVEAL_MOTION, source)
{
    Recompute();
}

// Single layers are not accepted; Recompute turns them into components_all, which reveals by
// character.
bool REVEAL_MOTION::IsAllowedRestricted(int32_t components) const
{
    return components == components_all || components == components_rows || components == components_words ||
           components == components_chars;
}

void REVEAL_MOTION::Recompute()
{
    // As in ALTPUSH, the preset is applied before the checks so that its values are checked as
    // well. The fallbacks differ: characters per second and everything, in place of seconds and
    // rows.
    ApplyPreset();
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_chars_per_second);
    if (!IsAllowedRestricted(m_components))
        m_components = components_all;
}

int REVEAL_MOTION::GetObjectKind() const
{
    switch (m_components) {
    case components_rows: return MOTION_OBJ::kind_row;
    case components_words: return MOTION_OBJ::kind_word;
    // components_all lands here with components_chars, so revealing everything still goes
    // character by character.
    default: return MOTION_OBJ::kind_character;
    }
}

double REVEAL_MOTION::GetStep() const
{
    switch (m_components) {
    // One step for each unit, whatever its size. The default is for components that Recompute
    // replaces.
    case components_all:
    case components_rows:
    case components_words:
    case components_chars: return 1.0;
    default: return 0.0;
    }
}

// Counts the objects present in the motion document, not the characters of the text. Without a
// document the answer is 0, which sends both callers to the base class's timing, so results can
// change once the objects exist.
int32_t REVEAL_MOTION::BuiltUnits() const
{
    const MOTION_DOC* motion = GetMotionDoc();
    return motion ? motion->GetObjectCount() : 0;
}

// Steps needed to show the units at the given rate, cut down to a whole number and kept between 1
// and longest_frame_count. 30 units at a rate of 15 with 60 steps a second take 30 * 60 / 15 =
// 120; 10 units at a rate of 7 take 85 (85.71 cut); 2 units at a rate of 200 give 0.6, which is
// raised to 1.
int32_t REVEAL_MOTION::CharsPerSecondCount(int32_t units, double rate, double steps_per_second)
{
    // No rate, one below 0 or not a number has no formula: one step, never a division by
    // zero; a count beyond all measure is the longest.
    if (units <= 0 || !(rate > 0.0) || !(steps_per_second > 0.0))
        return 1;
    const double count = std::trunc(double(units) * steps_per_second / rate);
    // Written as a negated comparison so that not-a-number and infinity are caught too. It has to
    // stand before the conversion below, since converting a double outside the int32_t range is
    // undefined.
    if (!(count < double(longest_frame_count)))
        return longest_frame_count;
    return count < 1.0 ? 1 : int32_t(count);
}

int32_t REVEAL_MOTION::ComputeFrameCount() const
{
    const int32_t units = BuiltUnits();
    // A lone unit takes one frame whatever the rate units are, so this test comes before the one
    // for characters per second.
    if (units == 1)
        return 1;
    if (units <= 0 || !is_chars_per_second(*this))
        return TRANS_MOTION::ComputeFrameCount();
    return CharsPerSecondCount(units, GetRate(), double(current_rate()));
}

// How far one step advances the effect: the reciprocal of the step count, taken before cutting to
// a whole number. 30 units at a rate of 15 with 60 steps a second give 1 / 120. The position
// matters only when the base class answers.
double REVEAL_MOTION::GetStepFraction(double position) const
{
    const int32_t units = BuiltUnits();
    if (units <= 0 || !is_chars_per_second(*this))
        return TRANS_MOTION::GetStepFraction(position);
    const double rate = GetRate();
    const double steps_per_second = double(current_rate());
    if (!(rate > 0.0) || !(steps_per_second > 0.0))
        return 1.0;
    const double fraction = 1.0 / (double(units) * steps_per_second / rate);
    // A count that underflows to 0 gives an infinite fraction and an infinite count gives 0;
    // neither could drive the effect forward sensibly, so both become one full step.
    return std::isfinite(fraction) && fraction > 0.0 ? fraction : 1.0;
}

// ---------------------------------------------------------------------------------------
// The commands and the factory

template <class TRANSITION>
EFFECT* cmd_motion_transition(int32_t control, double time, int32_t components, const QString& name, double rate,
                              int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                              const QString& outtime, int32_t channel)
{
    // The unnamed parameter is accepted and ignored; it keeps the argument list in step with the
    // glue, which fills it from c[7]. The caller gets what place_new_effect returns.
    return place_new_effect(new TRANSITION(effect_settings_of(control, time, components, name, rate, units, preset,
                                                              intime, outtime, channel)),
                            insert);
}

template <class TRANSITION>
ACTION* make_motion_transition(const EFFECT& effect)
{
    // Uses the same function the command table runs, so an action and a typed command build the
    // effect by one path.
    return make_effect_action(cmd_motion_transition<TRANSITION>, effect);
}

namespace
{
template <class TRANSITION>
void glue_transition(KVAL* c, int)
{
    using glue::int_arg;
    using glue::real_arg;
    using glue::text_arg;
    // Reads twelve values, c[0] to c[11], each with a default for when it is not given: everything
    // for the components, seconds for the units, -1 for the preset. The result goes into c[0],
    // which also held the first argument; that works because the arguments are evaluated and the
    // command has run before store_object is entered.
    glue::store_object(cmd_motion_transition<TRANSITION>(
                           int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                           text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds), glue::switch_arg(c[6]),
                           glue::switch_arg(c[7]), int_arg(c[8], -1), text_arg(c[9]), text_arg(c[10]),
                           int_arg(c[11], effect_channel_none)),
                       c[0]);
}

template <class TRANSITION>
EFFECT* make_from_source(const EFFECT* source, const QString&)
{
    // The type code alone chose the class, so the name passed to the maker is not used.
    return new TRANSITION(source);
}

// All rows share one parameter list, which has to agree with the order in which glue_transition
// reads its values.
#define TRANSITION_ROW(NAME, HELP) {NAME, HELP, effect_common_params, 0x214, nullptr}
// clang-format off
const COMMAND_DATA transition_commands[] = {
    TRANSITION_ROW(u"push_up", u"Create a PUSHUP effect K-object"),
    TRANSITION_ROW(u"push_down", u"Create a PUSHDOWN effect K-object"),
    TRANSITION_ROW(u"push_left", u"Create a PUSHLEFT effect K-object"),
    TRANSITION_ROW(u"push_right", u"Create a PUSHRIGHT effect K-object"),
    TRANSITION_ROW(u"wipe_up", u"Create a WIPEUP effect K-object"),
    TRANSITION_ROW(u"wipe_down", u"Create a WIPEDOWN effect K-object"),
    TRANSITION_ROW(u"wipe_left", u"Create a WIPELEFT effect K-object"),
    TRANSITION_ROW(u"wipe_right", u"Create a WIPERIGHT effect K-object"),
    TRANSITION_ROW(u"slide_up", u"Create a SLIDEUP effect K-object"),
    TRANSITION_ROW(u"slide_down", u"Create a SLIDEDOWN effect K-object"),
    TRANSITION_ROW(u"slide_left", u"Create a SLIDELEFT effect K-object"),
    TRANSITION_ROW(u"slide_right", u"Create a SLIDERIGHT effect K-object"),
    TRANSITION_ROW(u"slideoff_up", u"Create a SLIDEOFFUP effect K-object"),
    TRANSITION_ROW(u"slideoff_down", u"Create a SLIDEOFFDOWN effect K-object"),
    TRANSITION_ROW(u"slideoff_left", u"Create a SLIDEOFFLEFT effect K-object"),
    TRANSITION_ROW(u"slideoff_right", u"Create a SLIDEOFFRIGHT effect K-object"),
    TRANSITION_ROW(u"altpush_left", u"Create a Alternate left/right push effect K-object"),
    TRANSITION_ROW(u"altpush_right", u"Create a Alternate right/left push effect K-object"),
    TRANSITION_ROW(u"climb", u"Create a CLIMB effect K-object"),
};
#undef TRANSITION_ROW

// Pairs the script glue and the direct function of the same class, so both ways of calling a
// command make the same effect.
#define TRANSITION_HANDLER(NAME, CLASS) \
    COMMAND_HANDLER_ROW(NAME, glue_transition<CLASS>, cmd_motion_transition<CLASS>)
// Names match those of the command table one for one. The class does not always follow the name:
// the slide commands make the PUSHWIPE classes, while the slideoff commands make the SLIDEOFF
// ones.
const COMMAND_HANDLER transition_handlers[] = {
    TRANSITION_HANDLER(u"push_up", PUSHUP),
    TRANSITION_HANDLER(u"push_down", PUSHDOWN),
    TRANSITION_HANDLER(u"push_left", PUSHLEFT),
    TRANSITION_HANDLER(u"push_right", PUSHRIGHT),
    TRANSITION_HANDLER(u"wipe_up", WIPEUP),
    TRANSITION_HANDLER(u"wipe_down", WIPEDOWN),
    TRANSITION_HANDLER(u"wipe_left", WIPELEFT),
    TRANSITION_HANDLER(u"wipe_right", WIPERIGHT),
    TRANSITION_HANDLER(u"slide_up", PUSHWIPEUP),
    TRANSITION_HANDLER(u"slide_down", PUSHWIPEDOWN),
    TRANSITION_HANDLER(u"slide_left", PUSHWIPELEFT),
    TRANSITION_HANDLER(u"slide_right", PUSHWIPERIGHT),
    TRANSITION_HANDLER(u"slideoff_up", SLIDEOFFUP),
    TRANSITION_HANDLER(u"slideoff_down", SLIDEOFFDOWN),
    TRANSITION_HANDLER(u"slideoff_left", SLIDEOFFLEFT),
    TRANSITION_HANDLER(u"slideoff_right", SLIDEOFFRIGHT),
    TRANSITION_HANDLER(u"altpush_left", ALTPUSHLEFT),
    TRANSITION_HANDLER(u"altpush_right", ALTPUSHRIGHT),
    TRANSITION_HANDLER(u"climb", CLIMB),
    {},
};
#undef TRANSITION_HANDLER
// clang-format on

// No undo titles: the ids only keep the rows' numbers apart from the other effect tables.
constexpr unsigned transition_first_title_id = 7130;

} // namespace

// The template bodies are in this source file, so other sources can link to them only for the
// classes instantiated here.
#define INSTANTIATE_TRANSITION_COMMAND(CLASS)                                                                    \
    template EFFECT* cmd_motion_transition<CLASS>(int32_t, double, int32_t, const QString&, double, int32_t,    \
                                                  int32_t, int32_t, int32_t, const QString&, const QString&,     \
                                                  int32_t);                                                      \
    template ACTION* make_motion_transition<CLASS>(const EFFECT&);
// REVEAL_MOTION is not in the list because it has no command.
INSTANTIATE_TRANSITION_COMMAND(PUSHUP)
INSTANTIATE_TRANSITION_COMMAND(PUSHDOWN)
INSTANTIATE_TRANSITION_COMMAND(PUSHLEFT)
INSTANTIATE_TRANSITION_COMMAND(PUSHRIGHT)
INSTANTIATE_TRANSITION_COMMAND(PUSHWIPEUP)
INSTANTIATE_TRANSITION_COMMAND(PUSHWIPEDOWN)
INSTANTIATE_TRANSITION_COMMAND(PUSHWIPELEFT)
INSTANTIATE_TRANSITION_COMMAND(PUSHWIPERIGHT)
INSTANTIATE_TRANSITION_COMMAND(SLIDEOFFUP)
INSTANTIATE_TRANSITION_COMMAND(SLIDEOFFDOWN)
INSTANTIATE_TRANSITION_COMMAND(SLIDEOFFLEFT)
INSTANTIATE_TRANSITION_COMMAND(SLIDEOFFRIGHT)
INSTANTIATE_TRANSITION_COMMAND(WIPEUP)
INSTANTIATE_TRANSITION_COMMAND(WIPEDOWN)
INSTANTIATE_TRANSITION_COMMAND(WIPELEFT)
INSTANTIATE_TRANSITION_COMMAND(WIPERIGHT)
INSTANTIATE_TRANSITION_COMMAND(CLIMB)
INSTANTIATE_TRANSITION_COMMAND(ALTPUSHLEFT)
INSTANTIATE_TRANSITION_COMMAND(ALTPUSHRIGHT)
#undef INSTANTIATE_TRANSITION_COMMAND

void register_motion_transitions()
{
    register_command_table(CT_EFFECTS, transition_commands, transition_first_title_id, transition_handlers);
    // Every class of a transition code replaces what made that code before.
    register_effect_maker(push_up_row.type, make_from_source<PUSHUP>);
    // The code is taken from the row itself, so the maker and the class's Row() cannot disagree
    // about the type.
    register_effect_maker(push_down_row.type, make_from_source<PUSHDOWN>);
    register_effect_maker(push_left_row.type, make_from_source<PUSHLEFT>);
    register_effect_maker(push_right_row.type, make_from_source<PUSHRIGHT>);
    register_effect_maker(wipe_up_row.type, make_from_source<WIPEUP>);
    register_effect_maker(wipe_down_row.type, make_from_source<WIPEDOWN>);
    register_effect_maker(wipe_left_row.type, make_from_source<WIPELEFT>);
    register_effect_maker(wipe_right_row.type, make_from_source<WIPERIGHT>);
    register_effect_maker(push_wipe_up_row.type, make_from_source<PUSHWIPEUP>);
    register_effect_maker(push_wipe_down_row.type, make_from_source<PUSHWIPEDOWN>);
    register_effect_maker(push_wipe_left_row.type, make_from_source<PUSHWIPELEFT>);
    register_effect_maker(push_wipe_right_row.type, make_from_source<PUSHWIPERIGHT>);
    register_effect_maker(slide_off_up_row.type, make_from_source<SLIDEOFFUP>);
    register_effect_maker(slide_off_down_row.type, make_from_source<SLIDEOFFDOWN>);
    register_effect_maker(slide_off_left_row.type, make_from_source<SLIDEOFFLEFT>);
    register_effect_maker(slide_off_right_row.type, make_from_source<SLIDEOFFRIGHT>);
    // CLIMB and REVEAL_MOTION have no row and are registered under shared effect constants.
    register_effect_maker(effect_climb, make_from_source<CLIMB>);
    register_effect_maker(altpush_left_type, make_from_source<ALTPUSHLEFT>);
    register_effect_maker(altpush_right_type, make_from_source<ALTPUSHRIGHT>);
    // The reveal has no entry in the command table; this maker is how it gets created from another
    // effect.
    register_effect_maker(effect_reveal_motion, make_from_source<REVEAL_MOTION>);
}

// Registers the class records, apart from the commands and makers above. The list has to name
// every class implemented in this source, the reveal included.
void register_motion_transitions_classes()
{
    register_class_PUSHUP();
    register_class_PUSHDOWN();
    register_class_PUSHLEFT();
    register_class_PUSHRIGHT();
    register_class_PUSHWIPEUP();
    register_class_PUSHWIPEDOWN();
    register_class_PUSHWIPELEFT();
    register_class_PUSHWIPERIGHT();
    register_class_SLIDEOFFUP();
    register_class_SLIDEOFFDOWN();
    register_class_SLIDEOFFLEFT();
    register_class_SLIDEOFFRIGHT();
    register_class_WIPEUP();
    register_class_WIPEDOWN();
    register_class_WIPELEFT();
    register_class_WIPERIGHT();
    register_class_CLIMB();
    register_class_ALTPUSHLEFT();
    register_class_ALTPUSHRIGHT();
    register_class_REVEAL_MOTION();
}
