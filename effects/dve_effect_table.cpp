/*
 * Holds a constant table of effects and their parameters and answers queries by effect index and
 * slot. The lookups go through param or dve_effect_desc, which return null beyond the table, and
 * the queries turn that null into zero, an empty string or a value of type_none. Bounds and
 * defaults are stored as doubles, and as_value narrows them to the slot's own type when they are
 * asked for. Nothing here changes at run time, so the queries may be called in any order.
 */
#include "effects/dve_effect_table.h"

#include <algorithm>

bool DVE_PARAM_VALUE::operator==(const DVE_PARAM_VALUE& other) const
{
    if (type != other.type)
        return false;
    if (type == type_integer)
        return integer == other.integer;
    if (type == type_real)
        return real == other.real;
    return false;
}

namespace
{
constexpr uint16_t I = DVE_PARAM_VALUE::type_integer;
constexpr uint16_t R = DVE_PARAM_VALUE::type_real;
constexpr uint32_t H = dve_param_hidden;

// The slots after the used ones.
#define UNUSED(slot) {"UNUSED", slot, -1, 0, 0, 0, I, H}
// The fillers run from the first unused slot to slot 12, so that each effect has all thirteen
// rows. Rows left out would be zeroed by the language: order 0 would then pass for the first
// listed position, and type 0 for neither integer nor real.
#define UNUSED_FROM_5 UNUSED(5), UNUSED(6), UNUSED(7), UNUSED(8), UNUSED(9), UNUSED(10), UNUSED(11), UNUSED(12)
// The number is the effect's used_slots: Magic Carpet uses slots 0 to 6, so its fillers start at
// 7.
#define UNUSED_FROM_7 UNUSED(7), UNUSED(8), UNUSED(9), UNUSED(10), UNUSED(11), UNUSED(12)
#define UNUSED_FROM_8 UNUSED(8), UNUSED(9), UNUSED(10), UNUSED(11), UNUSED(12)
#define UNUSED_FROM_9 UNUSED(9), UNUSED(10), UNUSED(11), UNUSED(12)

// clang-format off
// Rows: name, slot, display order (-1 hidden), minimum, maximum, default, type, flags.
const DVE_EFFECT_DESC effects[] = {
    {"Folds", 8, {
        {"Quality", 0, 6, 0.3, 1, 0.3, R, 0},
        {"Start Point", 1, -1, 0.2, 1, 1, R, H},
        {"Horiz. Position", 2, 3, -0.99, 0.99, 0, R, 0},
        {"Vert. Position", 3, 4, -0.99, 0.99, 0, R, 0},
        {"Fold Amount", 4, 2, 0, 180, 140, R, 0},
        {"Radius", 5, 1, 0, 1, 1, R, 0},
        {"Direction", 6, 5, -2.5, 2.5, 0, R, 0},
        {"Number of Folds", 7, 0, 3, 18, 5, I, 0},
        UNUSED_FROM_8}},
    {"Page Turn", 12, {
        {"Quality", 0, 5, 0, 1, 0.3, R, 0},
        {"Fold Amount", 1, 2, 0, 1, 1, R, 0},
        {"Direction", 2, 0, -180, 180, -45, R, 0},
        {"Center", 3, -1, 0, 10, 4.76, R, H},
        {"Radius", 4, 1, 0.01, 1.5, 0.6, R, 0},
        {"Cone", 5, -1, 0, 1, 0, R, H},
        {"Fixed Point", 6, -1, -1, 1, -1, R, H},
        {"Number of Waves", 7, 3, 0, 20, 0, I, 0},
        {"Wave Phase", 8, -1, -10, 10, 0, R, H},
        {"Wave Amplitude", 9, 4, 0, 1, 1, R, 0},
        {"Cylinderness", 10, -1, 0, 0.5, 0.5, R, H},
        {"Spiral", 11, -1, 0, 100, 0, R, H},
        UNUSED(12)}},
    {"Ripple", 8, {
        {"Wave Height", 0, 0, 0, 0.2, 0.2, R, 0},
        {"Number of Ripples", 1, 1, 1, 2, 1, I, 0},
        {"Effect Time", 2, -1, 1250, 2048, 1250, R, H},
        {"Randomness", 3, -1, 0, 0.99, 0, R, H},
        {"Ripple 1 Horiz. Position", 4, 2, 0, 15, 7, R, 0},
        {"Ripple 1 Vert. Position", 5, 3, 0, 15, 7, R, 0},
        {"Ripple 2 Horiz. Position", 6, 4, 0, 15, 3, R, 0},
        {"Ripple 2 Vert. Position", 7, 5, 0, 15, 3, R, 0},
        UNUSED_FROM_8}},
    {"Shards", 9, {
        {"Number of Shards", 0, 0, 2, 100, 14, I, 0},
        {"Shape Fraction", 1, -1, 0, 1, 1, R, H},
        {"Center Angle", 2, 2, -360, 360, 0, R, 0},
        {"Center Offset", 3, 1, 0, 1, 0, R, 0},
        {"Explode Distance", 4, 6, 0, 5, 1.3, R, 0},
        {"Long Axis Rotation", 5, 3, -3600, 3600, 0, R, 0},
        {"Short Axis Rotation", 6, 4, -3600, 3600, 0, R, 0},
        {"Short Axis Dist", 7, 5, 0, 1.5, 0, R, 0},
        {"Cone", 8, -1, -100, 100, 0, R, H},
        UNUSED_FROM_9}},
    {"Tiles", 9, {
        {"Rows", 0, 0, 1, 100, 10, I, 0},
        {"Columns", 1, 1, 1, 100, 10, I, 0},
        {"Start Point", 2, 2, 0, 1, 1, R, 0},
        {"Time Stagger", 3, 3, 0, 0.95, 0.5, R, 0},
        {"Horiz. Scatter", 4, 4, 0, 10, 0.5, R, 0},
        {"Depth Scatter", 5, 5, 0, 10, 1, R, 0},
        {"Start Level", 6, 6, -4, 4, 1, R, 0},
        {"Extra Rotations", 7, 7, 0, 10, 2.5, R, 0},
        {"Randomize", 8, 8, 0, 8192, 19.91, R, 0},
        UNUSED_FROM_9}},
    {"Page Scroll", 5, {
        {"Quality", 0, 3, 0.2, 1, 0.5, R, 0},
        {"Fold Amount", 1, 2, 0, 1, 1, R, 0},
        {"Direction", 2, 0, -180, 180, -45, R, 0},
        {"Center", 3, -1, 0, 10, 4.76, R, H},
        {"Radius", 4, 1, 0.01, 0.3, 0.1, R, 0},
        UNUSED_FROM_5}},
    {"Cylinder", 5, {
        {"Quality", 0, 3, 0, 1, 0.3, R, 0},
        {"Starting Bend", 1, -1, 0, 1, 1, R, H},
        {"Axis", 2, 0, -180, 180, 0, R, 0},
        {"Offset", 3, 1, -1, 1, 1, R, 0},
        {"Fold Amount", 4, 2, 0, 1, 1, R, 0},
        UNUSED_FROM_5}},
    {"Magic Carpet", 7, {
        {"Quality", 0, 5, 0.1, 1, 0.3, R, 0},
        {"Starting Bend", 1, -1, 0, 1, 1, R, H},
        {"Wave Axis", 2, 0, -180, 180, 0, R, 0},
        {"Offset", 3, 4, -1, 1, 0, R, 0},
        {"Number of Waves", 4, 1, 1, 20, 2, I, 0},
        {"Cycles", 5, 3, -10, 10, 5, R, 0},
        {"Wave Height", 6, 2, 0, 1, 0.5, R, 0},
        UNUSED_FROM_7}},
    {"Accordion", 5, {
        {"Number of Folds", 0, 1, 0.05, 1, 0.32, R, 0},
        {"Fold Amount", 1, -1, 0, 1, 1, R, H},
        {"Fold Axis", 2, 0, -180, 180, 0, R, 0},
        {"Offset", 3, 3, -1, 1, 0, R, 0},
        {"Fold Depth", 4, 2, 0, 1, 1, R, 0},
        UNUSED_FROM_5}},
    {"3D Ripple", 9, {
        {"Quality", 0, 7, 0.3, 1, 0.3, R, 0},
        {"Effect Time", 1, -1, 0, 1, 1, R, H},
        {"Horiz. Position", 2, 1, -0.9, 0.9, 0, R, 0},
        {"Vert. Position", 3, 2, -0.9, 0.9, 0, R, 0},
        {"Wave Height", 4, 3, 0, 0.7, 0.2, R, 0},
        {"Wave Width", 5, 4, 0.1, 2, 0.3, R, 0},
        {"Number of Waves", 6, 0, 1, 9, 3, I, 0},
        {"Index of Refraction", 7, 5, 1, 1.3, 1.05, R, 0},
        {"Water Depth", 8, 6, 0.1, 10, 1, R, 0},
        UNUSED_FROM_9}},
};
// clang-format on
#undef UNUSED_FROM_9
#undef UNUSED_FROM_8
#undef UNUSED_FROM_7
#undef UNUSED_FROM_5
#undef UNUSED

// Taken from the array, so a row added to the table is counted by itself. A row's position is the
// effect index that DVE_PLUGIN keeps and archives, so inserting or reordering rows changes what an
// existing index means.
constexpr int effect_count = int(sizeof(effects) / sizeof(effects[0]));

// The slot is checked against all thirteen slots, not against used_slots, so a filler slot yields
// a valid description. The row is found by its position in the array, which must therefore agree
// with the slot number written in it.
const DVE_PARAM_DESC* param(int effect, int slot)
{
    if (effect < 0 || effect >= effect_count || slot < 0 || slot >= DVE_EFFECT_DESC::slot_count)
        return nullptr;
    return &effects[effect].params[slot];
}

// Bounds are narrowed to float just as a caller's value is, so a value equal to a bound passes the
// test in SetParam. Page Turn's Radius shows why: 0.01 as a float lies slightly below 0.01 as a
// double and would fail against the unconverted minimum. Integers are truncated toward zero; the
// largest in the table is 100, well within 16 bits.
DVE_PARAM_VALUE as_value(const DVE_PARAM_DESC* p, double v)
{
    if (!p)
        return {};
    return p->type == R ? DVE_PARAM_VALUE::Real(float(v)) : DVE_PARAM_VALUE::Integer(int16_t(int32_t(v)));
}
} // namespace

// The pointer leads into the constant table: it stays valid for the whole run and is not the
// caller's to free.
const DVE_EFFECT_DESC* dve_effect_desc(int effect)
{
    return effect >= 0 && effect < effect_count ? &effects[effect] : nullptr;
}

int GetDveEffectCount()
{
    return effect_count;
}

QString GetDveEffectName(int effect)
{
    const DVE_EFFECT_DESC* e = dve_effect_desc(effect);
    return e ? QString::fromLatin1(e->name) : QString();
}

// Counts the fillers as well: Folds uses 8 slots, yet the answer is 13. DVE_PLUGIN sizes its value
// list by this number.
int GetDveParamCount(int effect)
{
    return dve_effect_desc(effect) ? DVE_EFFECT_DESC::slot_count : 0;
}

QString GetDveParamName(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    return p ? QString::fromLatin1(p->name) : QString();
}

// A hidden slot gives -1. An effect or slot beyond the table gives 0, which is also the first
// listed position, so a caller that must tell them apart checks the indices itself.
int GetDveParamOrder(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    return p ? p->order : 0;
}

uint32_t GetDveParamFlags(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    return p ? p->flags : 0;
}

QString GetDveParamDescription(int, int)
{
    // The parameters carry no descriptions of their own in this system.
    return QString();
}

// The highest display position, not a count: Folds gives 6 for its seven listed parameters, 0 to
// 6. Starting from 0 keeps the -1 of hidden slots out of the result.
int GetDveMaxOrder(int effect)
{
    const DVE_EFFECT_DESC* e = dve_effect_desc(effect);
    int most = 0;
    if (e)
        for (const DVE_PARAM_DESC& p : e->params)
            most = std::max(most, p.order);
    return most;
}

DVE_PARAM_VALUE GetDveParamDefault(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    // The 0.0 merely avoids reading through a null p; as_value then ignores it and returns a value
    // of type_none.
    return as_value(p, p ? p->default_value : 0.0);
}

// A filler slot has 0 for both minimum and maximum, so the one value SetParam takes for it is the
// integer 0.
DVE_PARAM_VALUE GetDveParamMin(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    return as_value(p, p ? p->minimum : 0.0);
}

DVE_PARAM_VALUE GetDveParamMax(int effect, int slot)
{
    const DVE_PARAM_DESC* p = param(effect, slot);
    return as_value(p, p ? p->maximum : 0.0);
}
