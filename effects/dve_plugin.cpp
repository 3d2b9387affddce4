/*
 * Keeps an effect index together with one value per slot, and carries them through memory
 * archives. SetEffect fills the list from the table's defaults, and SetParam then checks each
 * change against the table's type and bounds. Until SetEffect or a load has filled the list it is
 * empty, and SetParam and GetParam return false.
 */
#include "effects/dve_plugin.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "effects/dve_type_ref.h"
#include "platform/archive.h"
#include "effects/effects_registrations.h"

#include <cmath>

IMPLEMENT_KCLASS(DVE_PLUGIN, KOBJ, 1, "dvpl")
IMPLEMENT_KCLASS(DVE_PLUGIN_PARAM, KOBJ, 1, "dvpp")

DVE_PLUGIN::DVE_PLUGIN() : KOBJ(&kclass_DVE_PLUGIN) {}

// The base is built from the class record, not copied from other, so just the members named here
// and in the loop carry over. A new field must be added here for Clone to keep it.
DVE_PLUGIN::DVE_PLUGIN(const DVE_PLUGIN& other)
    : KOBJ(&kclass_DVE_PLUGIN), name(other.name), m_effect(other.m_effect), m_values(other.m_values)
{
    for (int i = 0; i < 3; ++i)
        words[i] = other.words[i];
}

DVE_PLUGIN::~DVE_PLUGIN() = default;

bool DVE_PLUGIN::SetEffect(int index)
{
    const int effect = int16_t(index);
    if (effect < 0 || effect >= GetDveEffectCount())
        return false;
    // Built aside and moved in at the end, so the old effect and values stay together if the
    // allocation throws.
    std::vector<DVE_PARAM_VALUE> values(size_t(GetDveParamCount(effect)));
    for (int slot = 0; slot < int(values.size()); ++slot)
        values[size_t(slot)] = GetDveParamDefault(effect, slot);
    m_values = std::move(values);
    m_effect = uint16_t(effect);
    return true;
}

bool DVE_PLUGIN::SetParam(int slot, DVE_PARAM_VALUE& value)
{
    const DVE_EFFECT_DESC* effect = dve_effect_desc(m_effect);
    // The size test matters for a fresh object: effect 0 exists in the table, but there are no
    // values yet.
    if (!effect || slot < 0 || slot >= int(m_values.size()))
        return false;
    const DVE_PARAM_DESC& desc = effect->params[slot];
    if (value.type != desc.type)
        return false;
    const DVE_PARAM_VALUE low = GetDveParamMin(m_effect, slot), high = GetDveParamMax(m_effect, slot);
    if (value.type == DVE_PARAM_VALUE::type_integer) {
        if (value.integer < low.integer || value.integer > high.integer) {
            // Ripple takes 1 or 2 ripples: 5 is refused and becomes 2, and a second call with that
            // value succeeds.
            value.integer = value.integer < low.integer ? low.integer : high.integer;
            return false;
        }
    } else {
        // NaN lies within no bounds: the low one is handed back.
        if (!(value.real >= low.real) || value.real > high.real) {
            value.real = value.real > high.real ? high.real : low.real;
            return false;
        }
    }
    m_values[size_t(slot)] = value;
    return true;
}

bool DVE_PLUGIN::GetParam(int slot, DVE_PARAM_VALUE* value) const
{
    if (slot < 0 || slot >= int(m_values.size()))
        return false;
    *value = m_values[size_t(slot)];
    return true;
}

KOBJ* DVE_PLUGIN::Clone() const
{
    return new DVE_PLUGIN(*this);
}

bool DVE_PLUGIN::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* plugin = dynamic_cast<const DVE_PLUGIN*>(other);
    if (!plugin)
        return false;
    // The words take no part in the comparison, although copies and archives carry them.
    return m_effect == plugin->m_effect && m_values == plugin->m_values && name == plugin->name;
}

void DVE_PLUGIN::Serialize(ARCHIVE& archive)
{
    // Tested before the schema word, so nothing of the record is written to the file.
    if (archive_is_file_save(archive))
        throw PLUGIN_EXCEPTION(dve_plugin_refusal_text());
    serialize_schema(archive, this, memory_schema);
    if (archive.IsStoring()) {
        archive.WriteU16(m_effect);
        archive.WriteCount(uint32_t(m_values.size()));
        for (const DVE_PARAM_VALUE& v : m_values) {
            archive.WriteU16(v.type);
            if (v.type == DVE_PARAM_VALUE::type_integer)
                archive.WriteI16(v.integer);
            else
                archive.WriteF32(v.real);
        }
        archive.WriteString(name);
        for (int32_t w : words)
            archive.WriteI32(w);
        return;
    }
    const uint16_t effect = archive.ReadU16();
    // Each value takes a type word and at least two bytes.
    const uint32_t count = archive.ReadCount(4);
    // A count of 0 is valid: it is what an object stores before SetEffect has been called.
    // Otherwise all thirteen values must be there.
    if (effect >= GetDveEffectCount() || (count != 0 && count != uint32_t(GetDveParamCount(effect))))
        ThrowBadInput();
    std::vector<DVE_PARAM_VALUE> values(count);
    for (uint32_t slot = 0; slot < count; ++slot) {
        DVE_PARAM_VALUE& v = values[slot];
        v.type = archive.ReadU16();
        // The type decides how many bytes follow, two or four, so it is checked before the value
        // is read.
        if (v.type != dve_effect_desc(effect)->params[slot].type)
            ThrowBadInput();
        if (v.type == DVE_PARAM_VALUE::type_integer)
            v.integer = archive.ReadI16();
        else if (!std::isfinite(v.real = archive.ReadF32()))
            ThrowBadInput();
    }
    name = archive.ReadString();
    for (int32_t& w : words)
        w = archive.ReadI32();
    // Effect and values change last, so a bad value leaves the earlier pair in place.
    m_effect = effect;
    m_values = std::move(values);
}

DVE_PLUGIN_PARAM::DVE_PLUGIN_PARAM() : KOBJ(&kclass_DVE_PLUGIN_PARAM) {}

DVE_PLUGIN_PARAM::~DVE_PLUGIN_PARAM() = default;

void register_dve_plugin_classes()
{
    register_class_DVE_PLUGIN();
    register_class_DVE_PLUGIN_PARAM();
}
