// CLOCK_LIST: the numbered clocks of the clocks window in ascending number order, each row
// with its type text, the text it shows and the clock it owns; and the file "clocks.clk"
// that keeps them. The clocks window shows one; the fuzz target reads files into one.
//
// The file is an archive written straight to the file: a 32-bit count; per clock, one
// empty text for each number skipped since the clock before, the type text and the clock's
// archive form; then the window's normal-position rectangle (16 bytes). It lives in the
// user's data folder and is saved atomically. Reading checks every count and length and
// fills a new list: a damaged file changes nothing.
#pragma once

#include "video/clock.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

struct CLOCK_PLACEMENT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

class CLOCK_LIST {
public:
    // Clock numbers a file may give (each skipped number costs a byte of the file, so
    // only a damaged file comes near it).
    static constexpr int max_number = 100000;

    struct ROW {
        int number = 0;
        QString type_text;
        QString shown;   // the time text the window shows
        std::unique_ptr<CClock> clock;
    };

    CLOCK_LIST();
    ~CLOCK_LIST();
    CLOCK_LIST(CLOCK_LIST&&) noexcept;
    CLOCK_LIST& operator=(CLOCK_LIST&&) noexcept;

    int Count() const { return int(m_rows.size()); }
    // Null outside the list.
    ROW* Row(int row);
    const ROW* Row(int row) const;
    CClock* ClockAt(int row);
    // The row of a clock number; -1 when none has it.
    int RowOfNumber(int number) const;
    // The lowest number no row has, and the row a clock of that number goes to.
    int NewNumber() const;
    int PositionFor(int number) const;
    // Inserts a clock under its number (in order); its row.
    int Insert(int number, std::unique_ptr<CClock> clock);
    // Deletes the row and its clock; false outside the list.
    bool Remove(int row);
    void Clear() { m_rows.clear(); }
    bool AnyRunning() const;

    // The clock's text now (a running clock at zero stops itself: stopped says so). Empty
    // outside the list.
    QString TextOf(int row, bool* stopped = nullptr);
    // Takes every row's text; the rows whose non-empty text changed go to changed, in
    // order, and those that stopped at zero to stopped.
    void Refresh(std::vector<int>* changed, std::vector<int>* stopped);

    // The file's bytes, and a list read from them (null with the reason when damaged).
    QByteArray ToBytes(const CLOCK_PLACEMENT& placement) const;
    static std::unique_ptr<CLOCK_LIST> FromBytes(const QByteArray& bytes, CLOCK_PLACEMENT* placement,
                                                 QString* error);

private:
    std::vector<ROW> m_rows;
};

// The clocks file of the user: "clocks.clk" in the program's data folder.
QString clocks_file_path();
// Writes the list atomically (a failed save leaves the file there was); false with the
// reason.
bool save_clocks_file(const QString& path, const CLOCK_LIST& list, const CLOCK_PLACEMENT& placement,
                      QString* error);
// Reads a list; a missing file is an empty list. Null with the reason when the file cannot
// be read or is damaged.
std::unique_ptr<CLOCK_LIST> load_clocks_file(const QString& path, CLOCK_PLACEMENT* placement, QString* error);
