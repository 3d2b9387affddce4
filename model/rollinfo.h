// ROLLINFO: what a roll needs to know of a title before it plays (how many raster lines
// the graphic covers, its rows and where they lie) and the graphic type the title was
// saved with. Every title document owns one and writes it into its file, so a graphic
// file carries both.
//
// The measuring itself belongs to the roll effect; until it installs its measurer a
// record only keeps the graphic type in its flag bits.
#pragma once

#include "platform/serial_class.h"

#include <cstdint>

class ARCHIVE;
class KGEN_DOC;

class ROLLINFO : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(ROLLINFO)

public:
    // Flag bit 0: the record holds a measurement. Bits 1 to 7 carry the graphic type.
    static constexpr uint8_t flag_measured = 0x01;
    static constexpr uint8_t type_bits = 0xFE;

    ROLLINFO() = default;
    explicit ROLLINFO(KGEN_DOC* document) : m_document(document) {}

    KGEN_DOC* Document() const { return m_document; }
    void SetDocument(KGEN_DOC* document) { m_document = document; }

    // Each measures first (when there is a measurer), then answers.
    int32_t GetRollHeight();
    int32_t GetRecordedHeight();
    int32_t GetRowCount();
    int32_t GetBlankRowCount();

    // Clears every flag bit; for the current title document the recorded height is
    // measured afresh next time.
    void Invalidate();
    // The graphic type the flags carry: the document's own (17 without one) while every
    // flag bit is clear; else 14 reveal, 16 crawl, 15 roll, 17 for anything else.
    int32_t GetGraphicType() const;
    // Puts the document's graphic type into the flag bits (other types leave them).
    void StoreGraphicType();
    // Measures the document while the measured bit is clear.
    void Compute();

    // Schema 2 (the blank-row count) only into a native ".kvo" file and when that count
    // is known; 1 otherwise. Writing a file measures first, any other archive only
    // refreshes the type bits.
    void Serialize(ARCHIVE& archive) override;

    // The record's values; a measurer fills them.
    uint8_t flags = 0;
    int32_t roll_height = -1;
    int32_t recorded_height = -1;
    int32_t row_count = -1;
    int32_t blank_row_count = -1;
    int32_t first_row_line = -1;
    int32_t last_row_line = -1;
    int32_t reserved = -1;
    int32_t height_copy = -1;

    // Everything but the document.
    void CopyValues(const ROLLINFO& other);

private:
    KGEN_DOC* m_document = nullptr;   // not owned
};

// The roll's measurement of a title, installed by the roll effect: fills the record's
// values from its document (which it is given) and sets the measured bit. Returns the
// previous one; null leaves the records unmeasured.
using ROLLINFO_MEASURER = void (*)(ROLLINFO& record, KGEN_DOC& document);
ROLLINFO_MEASURER set_rollinfo_measurer(ROLLINFO_MEASURER measurer);
