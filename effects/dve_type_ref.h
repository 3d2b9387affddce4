// DVE_TYPE_REF: the older record of a DVE effect, a single pattern code, still found
// inside older effect, motion and plug-in effect archives (read inline, as the record
// its holder embeds). No DVE renderer is part of this system: a record naming any pattern
// but none is refused with PLUGIN_EXCEPTION, "Cannot read motion files with DVE plugins on
// this machine.", and the archive that holds it fails as a whole.
#pragma once

#include "core/choice.h"
#include "platform/serial_class.h"

#include <QString>
#include <cstdint>

class ARCHIVE;

// The patterns by keyword (the descriptions are the keywords with blanks for underscores).
extern const CHOICE_TABLE_ENTRY dve_pattern_choices[];
// The refusal's text.
QString dve_plugin_refusal_text();

class DVE_TYPE_REF : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(DVE_TYPE_REF)

public:
    static constexpr uint16_t schema = 3;

    DVE_TYPE_REF() = default;

    // Stores schema 3 (the code and the extra value as 16-bit words); reads schemas 1 to 3,
    // the old codes of schemas 1 and 2 mapped to today's. Any pattern but none is refused.
    void Serialize(ARCHIVE& archive) override;

    int32_t code = 0;
    QString keyword = QStringLiteral("none");
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    uint16_t extra = 0;
    int32_t reserved3 = 2;
    int32_t reserved4 = 0;
    int32_t reserved5 = 0;
};
