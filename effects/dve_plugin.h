// DVE_PLUGIN: the choice of one of the ten built-in DVE effects with a value for each of
// its thirteen parameter slots. No DVE renderer is part of this system: a document file
// neither stores nor loads one (PLUGIN_EXCEPTION, "Cannot read motion files with DVE
// plugins on this machine."), while undo records and the clipboard carry it whole.
// DVE_PLUGIN_PARAM is the record of one parameter, kept for old archives.
#pragma once

#include "core/kobj.h"
#include "effects/dve_effect_table.h"

#include <QString>
#include <cstdint>
#include <vector>

class DVE_PLUGIN : public KOBJ {
    DECLARE_KCLASS(DVE_PLUGIN)

public:
    static constexpr uint16_t memory_schema = 1;

    DVE_PLUGIN();
    DVE_PLUGIN(const DVE_PLUGIN& other);
    ~DVE_PLUGIN() override;

    uint16_t GetEffect() const { return m_effect; }
    // Every slot set to its default; false (nothing changed) for an index beyond the table.
    bool SetEffect(int index);
    // False for a slot out of range or a value of the other type. A value beyond the
    // slot's bounds is not stored: the caller's value becomes that bound.
    bool SetParam(int slot, DVE_PARAM_VALUE& value);
    bool GetParam(int slot, DVE_PARAM_VALUE* value) const;
    int ValueCount() const { return int(m_values.size()); }

    // A file refuses in both directions; memory images (undo, clipboard) carry the record.
    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override;
    // Same effect, equal values slot by slot, equal names.
    bool IsEquivalent(const KOBJ* other) const override;

    QString name;
    int32_t words[3] = {0, 0, 0};   // carried unchanged

private:
    uint16_t m_effect = 0;
    std::vector<DVE_PARAM_VALUE> m_values;
};

class DVE_PLUGIN_PARAM : public KOBJ {
    DECLARE_KCLASS(DVE_PLUGIN_PARAM)

public:
    DVE_PLUGIN_PARAM();
    ~DVE_PLUGIN_PARAM() override;

    int32_t first = -1;
    int32_t second = 0;
};
