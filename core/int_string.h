// INT_STRING: a small archived value holding a number, a name, or both. LAYER_DESC is the
// same value naming a layer of a graphic: by its number, by its name, or by a name
// pattern with "*". Motion objects keep their layer ranges as LAYER_DESC values and
// resolve them against the graphic they play on, whose layer lookup the title model
// supplies through LAYER_LOOKUP_HOOKS. A document is named here as the core knows any
// document (ARCHIVE_DOCUMENT); only the hooks look into it.
#pragma once

#include "platform/serial_class.h"

#include <QString>
#include <cstdint>
#include <vector>

class ARCHIVE_DOCUMENT;

class INT_STRING : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(INT_STRING)

public:
    enum KIND : int32_t { kind_none = 0, kind_number = 1, kind_name = 2, kind_both = 3 };
    // The number that means "no number".
    static constexpr int32_t no_number = 0x7FFFFFFF;

    INT_STRING();
    INT_STRING(int32_t number, const QString& text, int32_t kind);
    explicit INT_STRING(int32_t number);
    explicit INT_STRING(const QString& text);
    INT_STRING(const INT_STRING& other);
    INT_STRING& operator=(const INT_STRING& other);
    ~INT_STRING() override;

    // Decided by the right-hand side's kind (a number 0 matches a number with a name).
    bool operator==(const INT_STRING& other) const;
    bool operator!=(const INT_STRING& other) const { return !(*this == other); }

    // A name that is a whole decimal number becomes that number; true for a number.
    bool MakeNumeric();
    bool IsUnsetNumber() const;
    bool IsSingle() const;
    bool HasWildcard() const;

    int32_t number = 0;
    QString text;
    int32_t kind = kind_none;

    void Serialize(ARCHIVE& archive) override;
};

class LAYER_DESC : public INT_STRING {
    DECLARE_SERIAL_CLASS(LAYER_DESC)

public:
    using INT_STRING::INT_STRING;
    LAYER_DESC() = default;
    LAYER_DESC(const INT_STRING& value) : INT_STRING(value) {}

    // Results of Resolve.
    enum RESOLVED : int { resolved_none = 0, resolved_number = 1, resolved_pattern = 2, resolved_zero = 3 };
    // The layer number not found by name.
    static constexpr int32_t name_not_found = 0x7FFFFFFE;

    int32_t GetLayerNumber(const ARCHIVE_DOCUMENT* document) const;
    bool IsAtLeast(int32_t value, const ARCHIVE_DOCUMENT* document) const;
    bool IsAtMost(int32_t value, const ARCHIVE_DOCUMENT* document) const;
    // Appends the numbers the description names; true when a pattern matched a layer.
    bool CollectLayers(const ARCHIVE_DOCUMENT* document, std::vector<int32_t>* numbers) const;
    bool Includes(int32_t layer, const ARCHIVE_DOCUMENT* document) const;
    int Resolve(const ARCHIVE_DOCUMENT* document, int32_t* number) const;
    // Against the program graphic (program 1) or the preview one (0).
    int ResolveOnChannel(int program, int32_t* number) const;
};

// What layer descriptions ask of the title model. Unset: no layers.
struct LAYER_LOOKUP_HOOKS {
    int (*layer_count)(const ARCHIVE_DOCUMENT* document) = nullptr;
    // The name of layer n (from 1); empty when it has none.
    QString (*layer_name)(const ARCHIVE_DOCUMENT* document, int n) = nullptr;
    // The program (-6) or preview (-5) graphic; null when there is none.
    const ARCHIVE_DOCUMENT* (*channel_document)(int selector) = nullptr;
};
void set_layer_lookup_hooks(const LAYER_LOOKUP_HOOKS& hooks);
const LAYER_LOOKUP_HOOKS& layer_lookup_hooks();
