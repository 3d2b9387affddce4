// The ten built-in DVE effects (folds, page turn, ripple, shards, tiles, page scroll,
// cylinder, magic carpet, accordion, 3D ripple) with their parameter slots: name, display
// order, range, default, type and flags. No DVE renderer is part of this system: the table
// describes what a DVE_PLUGIN record holds and what the motion editor lists.
#pragma once

#include <QString>
#include <cstdint>

// One parameter value: type 2 a signed 16-bit integer, type 4 a float.
struct DVE_PARAM_VALUE {
    enum : uint16_t { type_none = 0, type_integer = 2, type_real = 4 };
    uint16_t type = type_none;
    int16_t integer = 0;
    float real = 0.0f;

    static DVE_PARAM_VALUE Integer(int16_t v) { return {type_integer, v, 0.0f}; }
    static DVE_PARAM_VALUE Real(float v) { return {type_real, 0, v}; }
    // Integers compare as integers, reals as floats; other types are never equal.
    bool operator==(const DVE_PARAM_VALUE& other) const;
};

struct DVE_PARAM_DESC {
    const char* name;
    int32_t slot;
    int32_t order;   // -1: not listed
    double minimum, maximum, default_value;
    uint16_t type;
    uint32_t flags;   // 2: hidden
};

struct DVE_EFFECT_DESC {
    static constexpr int slot_count = 13;
    const char* name;
    int32_t used_slots;
    DVE_PARAM_DESC params[slot_count];
};

constexpr uint32_t dve_param_hidden = 2;

const DVE_EFFECT_DESC* dve_effect_desc(int effect);

// Table queries: 0, false or nothing for an effect or slot beyond the table.
int GetDveEffectCount();
QString GetDveEffectName(int effect);
int GetDveParamCount(int effect);
QString GetDveParamName(int effect, int slot);
int GetDveParamOrder(int effect, int slot);
uint32_t GetDveParamFlags(int effect, int slot);
QString GetDveParamDescription(int effect, int slot);
int GetDveMaxOrder(int effect);
// Type 4 with the double made a float, or type 2 with it truncated to 16 bits.
DVE_PARAM_VALUE GetDveParamDefault(int effect, int slot);
DVE_PARAM_VALUE GetDveParamMin(int effect, int slot);
DVE_PARAM_VALUE GetDveParamMax(int effect, int slot);
