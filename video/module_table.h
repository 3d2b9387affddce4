// MODULE_TABLE: the modules a video board set carries, by position (type code, ID and
// revision each), which the hardware settings ask about, and the text `show_modules`
// lists them in. Nothing in this system fills the process-wide table, so every question
// finds no module; a table of other entries can be made to look at its answers.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

struct MODULE_ENTRY {
    uint8_t type = 0;   // 0: no module at this position
    int32_t id = 0;     // the module's serial number
    QString revision;
};

class MODULE_TABLE {
public:
    // Positions 1 main video I/O, 2 second I/O, 3 channel-2 analog output, 4 channel-2
    // D1 output, 5 option module.
    static constexpr int position_count = 5;
    // Type codes the questions look for.
    static constexpr uint8_t analog_io_type = 129;
    static constexpr uint8_t unshaper_type = 135;

    MODULE_TABLE() = default;
    explicit MODULE_TABLE(const std::array<MODULE_ENTRY, position_count>& entries) : m_entries(entries) {}

    // Position 1 to 5; an empty entry outside them.
    const MODULE_ENTRY& Entry(int position) const;

    bool HasAnalogIo() const;        // position 1 holds the system's own analog I/O module
    bool HasSecondOutput() const;    // position 3 holds a module with an ID
    bool HasUnshaper() const;        // position 5 holds a video unshaper with an ID
    int32_t SystemId() const;        // the ID of position 1

    // "Modules...\n" and a line per fitted module: type text, ID of at least three
    // digits, revision; the last position without its line feed.
    QString ListText() const;
    // The type text of a code at a position, ending in tabs so the ID column lines up.
    static QString TypeText(int position, uint8_t type);

private:
    std::array<MODULE_ENTRY, position_count> m_entries{};
};

// The table of this process: every position empty, for the whole run.
const MODULE_TABLE& module_table();

// The commands on the table: `show_modules` shows the list in a message box (OK, no
// help topic); `save_calibrations` makes sure the hardware settings exist, writes nothing
// to any module and gives 0.
void cmd_show_modules();
int32_t cmd_save_calibrations(int32_t module_number, int32_t is_d1);
