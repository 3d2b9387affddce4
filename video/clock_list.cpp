/*
 * Keeps numbered clocks in a vector sorted by ascending number and turns that vector into bytes
 * and back. The choice of a number and of its position relies on the order, and so does the file
 * form, which stores no numbers but only the gaps between them. Saving goes through ToBytes to one
 * write of the whole file. Loading checks the size and hands the bytes to FromBytes, which builds
 * a separate list and turns archive exceptions into null and a text.
 */
#include "video/clock_list.h"

#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace
{
// The fewest bytes a clock's entry takes: its type text (at least a length byte and one
// character), three texts of a length byte each, and nineteen 32-bit numbers.
constexpr int64_t least_entry_bytes = 2 + 3 + 19 * 4;
constexpr int64_t placement_bytes = 16;
} // namespace

CLOCK_LIST::CLOCK_LIST() = default;
CLOCK_LIST::~CLOCK_LIST() = default;
CLOCK_LIST::CLOCK_LIST(CLOCK_LIST&&) noexcept = default;
CLOCK_LIST& CLOCK_LIST::operator=(CLOCK_LIST&&) noexcept = default;

CLOCK_LIST::ROW* CLOCK_LIST::Row(int row)
{
    // Negative rows are refused before the conversion to size_t would make huge indexes of them.
    // The pointer goes stale once Insert or Remove shifts the vector.
    return row >= 0 && row < Count() ? &m_rows[size_t(row)] : nullptr;
}

const CLOCK_LIST::ROW* CLOCK_LIST::Row(int row) const
{
    return row >= 0 && row < Count() ? &m_rows[size_t(row)] : nullptr;
}

CClock* CLOCK_LIST::ClockAt(int row)
{
    ROW* at = Row(row);
    return at ? at->clock.get() : nullptr;
}

int CLOCK_LIST::RowOfNumber(int number) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[size_t(i)].number == number)
            return i;
    return -1;
}

int CLOCK_LIST::NewNumber() const
{
    // One pass is enough because the rows ascend: the candidate moves up on each match, and the
    // first larger number ends the search. Rows 1, 2 and 4 give 3; rows 2 and 3 give 1.
    int number = 1;
    for (const ROW& row : m_rows) {
        if (row.number > number)
            break;
        if (row.number == number)
            ++number;
    }
    return number;
}

int CLOCK_LIST::PositionFor(int number) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[size_t(i)].number > number)
            return i;
    return Count();
}

// The clock must not be null, as its type is read here before it is moved into the row. A number
// already in the list is not refused; the new row would go behind the one that has it, so the
// number should come from NewNumber.
int CLOCK_LIST::Insert(int number, std::unique_ptr<CClock> clock)
{
    const int position = PositionFor(number);
    ROW row;
    row.number = number;
    row.type_text = clock_type_text(clock->Type());
    row.clock = std::move(clock);
    m_rows.insert(m_rows.begin() + position, std::move(row));
    return position;
}

bool CLOCK_LIST::Remove(int row)
{
    if (!Row(row))
        return false;
    m_rows.erase(m_rows.begin() + row);
    return true;
}

bool CLOCK_LIST::AnyRunning() const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [](const ROW& row) { return row.clock->IsRunning(); });
}

QString CLOCK_LIST::TextOf(int row, bool* stopped)
{
    if (stopped)
        *stopped = false;
    CClock* clock = ClockAt(row);
    return clock ? clock->Text(stopped) : QString();
}

void CLOCK_LIST::Refresh(std::vector<int>* changed, std::vector<int>* stopped)
{
    for (int i = 0; i < Count(); ++i) {
        ROW& row = m_rows[size_t(i)];
        bool stopped_now = false;
        // Text can stop a clock that has reached zero, so the flag must be collected from this
        // very call.
        const QString text = row.clock->Text(&stopped_now);
        if (stopped_now && stopped)
            stopped->push_back(i);
        // An empty text leaves the last one in place. Clearing shown from outside makes the next
        // pass report the row even if its text is the same.
        if (!text.isEmpty() && text != row.shown) {
            row.shown = text;
            if (changed)
                changed->push_back(i);
        }
    }
}

QByteArray CLOCK_LIST::ToBytes(const CLOCK_PLACEMENT& placement) const
{
    MEMORY_FILE file;
    ARCHIVE archive(&file, ARCHIVE::store);
    archive.WriteU32(uint32_t(m_rows.size()));
    int previous = 0;
    for (const ROW& row : m_rows) {
        // Numbers 1 and 4 come out as type text and clock, two empty texts for 2 and 3, then type
        // text and clock. A row's type text must therefore not be empty, or it would be read back
        // as a gap.
        for (int skipped = previous + 1; skipped < row.number; ++skipped)
            archive.WriteString(QString());
        previous = row.number;
        archive.WriteString(row.type_text);
        row.clock->Serialize(archive);
    }
    for (int32_t value : {placement.left, placement.top, placement.right, placement.bottom})
        archive.WriteI32(value);
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

std::unique_ptr<CLOCK_LIST> CLOCK_LIST::FromBytes(const QByteArray& bytes, CLOCK_PLACEMENT* placement, QString* error)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    auto list = std::make_unique<CLOCK_LIST>();
    CLOCK_PLACEMENT read_placement;
    try {
        ARCHIVE archive(&file, ARCHIVE::load);
        const uint32_t count = archive.ReadU32();
        // Refuses an impossible count before any clock is made. With 178 bytes left, (178 - 16) /
        // 81 allows 2 entries, so a count of 3 fails.
        if (int64_t(count) > (archive.BytesLeft() - placement_bytes) / least_entry_bytes)
            archive.Fail(ARCHIVE_ERROR::endOfFile);
        int skipped = 0;
        for (uint32_t entry = 0; entry < count; ++entry) {
            QString type_text;
            for (;;) {
                type_text = archive.ReadString();
                if (!type_text.isEmpty())
                    break;
                // Bounds this loop, since the count check above does not cover empty texts.
                if (++skipped > max_number)
                    archive.Fail(ARCHIVE_ERROR::genericException);
            }
            // The gaps add up over the whole file, not per entry. With two gaps before the second
            // clock, 1 + 2 + 1 gives number 4.
            const int64_t number = int64_t(entry) + skipped + 1;
            if (number > max_number)
                archive.Fail(ARCHIVE_ERROR::genericException);
            auto clock = std::make_unique<CClock>();
            clock->Serialize(archive);
            ROW row;
            row.number = int(number);
            row.type_text = type_text;
            row.clock = std::move(clock);
            list->m_rows.push_back(std::move(row));
        }
        read_placement.left = archive.ReadI32();
        read_placement.top = archive.ReadI32();
        read_placement.right = archive.ReadI32();
        read_placement.bottom = archive.ReadI32();
    } catch (const ARCHIVE_ERROR& failure) {
        if (error)
            *error = failure.Describe();
        return nullptr;
    } catch (const FILE_ERROR& failure) {
        if (error)
            *error = failure.Describe();
        return nullptr;
    }
    // Reached only when everything was read, so a failure leaves the caller's placement as it was.
    if (placement)
        *placement = read_placement;
    return list;
}

QString clocks_file_path()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/VellastroPro/clocks.clk");
}

bool save_clocks_file(const QString& path, const CLOCK_LIST& list, const CLOCK_PLACEMENT& placement, QString* error)
{
    const QByteArray bytes = list.ToBytes(placement);
    if (!make_folder_path(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("The folder of '%1' cannot be made").arg(path);
        return false;
    }
    QString why;
    if (!save_whole_file(path, bytes, &why)) {
        if (error)
            *error = QStringLiteral("'%1' cannot be written: %2").arg(path, why);
        return false;
    }
    return true;
}

std::unique_ptr<CLOCK_LIST> load_clocks_file(const QString& path, CLOCK_PLACEMENT* placement, QString* error)
{
    // With no file yet, the placement stays untouched and no error is set.
    if (!QFileInfo::exists(path))
        return std::make_unique<CLOCK_LIST>();
    QFile file(path);
    QString reason;
    if (!open_regular_qfile(file, &reason)) {
        if (error)
            *error = QStringLiteral("'%1' cannot be read: %2").arg(path, reason);
        return nullptr;
    }
    // Far more than any list of clocks takes: a larger file is not one.
    constexpr qint64 most_bytes = 16 * 1024 * 1024;
    if (file.size() > most_bytes) {
        if (error)
            *error = QStringLiteral("'%1' is not a clocks file").arg(path);
        return nullptr;
    }
    const QByteArray bytes = read_up_to(file, most_bytes);
    QString damage;
    std::unique_ptr<CLOCK_LIST> list = CLOCK_LIST::FromBytes(bytes, placement, &damage);
    if (!list && error)
        *error = QStringLiteral("'%1' is damaged: %2").arg(path, damage);
    return list;
}
