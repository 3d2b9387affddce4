// The host records' one table: the editors' offsets for numbers and texts, a slot of 8
// bytes for every pointer, nothing overlapping; and the exports of the built plug-ins as
// the dynamic linker sees them.
#include "host_records.h"
#include "support/tool_locale.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace host_records;

// Checks each record of the table for three things: a field ends within its record's size, a
// pointer takes 8 bytes at an offset divisible by 8, and no two fields share a byte. It goes by
// the table alone, so a record is covered as soon as all_records returns it.
TEST(PluginHostRecords, FieldsStayInsideTheirRecordsAndNeverOverlap)
{
    size_t count = 0;
    const RECORD_FIELDS* records = all_records(&count);
    // An empty table would let the loops below pass without checking anything, so a plausible
    // number of records is required before they start.
    ASSERT_GT(count, 10u);
    for (size_t r = 0; r < count; ++r) {
        const RECORD_FIELDS& record = records[r];
        SCOPED_TRACE(record.record);
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (size_t f = 0; f < record.count; ++f) {
            const FIELD& field = record.fields[f];
            EXPECT_LE(field.at + field.bytes, record.size) << "field at " << field.at;
            if (field.kind == KIND::pointer) {
                EXPECT_EQ(field.at % 8, 0u) << "pointer at " << field.at;
                EXPECT_EQ(field.bytes, 8u);
            }
            // Spans are half-open: 4 bytes at offset 4 give {4, 8}, so a field that starts at 8
            // touches this one without overlapping it.
            spans.emplace_back(field.at, field.at + field.bytes);
        }
        // Once sorted by start, comparing neighbours is enough: if each span ends no later than
        // the next one begins, no two can overlap. The table itself may therefore list its fields
        // in any order.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].second, spans[i].first) << "fields at " << spans[i - 1].first << " and "
                                                            << spans[i].first << " overlap";
    }
}

TEST(PluginHostRecords, NumbersAndTextsKeepTheEditorsOffsets)
{
    struct CASE {
        const char* name;
        FIELD field;
        uint32_t at;
        uint32_t bytes;
    };
    // Offsets and sizes are written out as plain numbers, so moving or resizing a field in the
    // table fails here even when the record stays free of overlaps. Many fields follow each other
    // without a gap: the file name's 256 bytes at 14 end at 270, where the open file begins.
    const CASE cases[] = {
        {"interface version", standard::version, 0, 4},
        {"file reference", file::reference, 0, 2},
        {"file name", file::name, 14, 256},
        {"open file", file::open_file, 270, 4},
        {"image width", image::width, 4, 4},
        {"image height", image::height, 8, 4},
        {"row bytes", image::row_bytes, 44, 4},
        {"buffer size", image::buffer_size, 52, 4},
        {"image flags", image::flags, 60, 4},
        {"rate", image::rate, 68, 4},
        {"rate divisor", image::rate_divisor, 72, 4},
        {"start", image::start, 76, 4},
        {"end", image::end, 80, 4},
        {"current", image::current, 84, 4},
        {"preferences size", compose::data_size, 4, 4},
        {"no compose", compose::no_compose, 8, 1},
        {"position key", compose::position_key, 9, 4},
        {"has video", file_info::has_video, 0, 1},
        {"info width", file_info::width, 2, 4},
        {"info height", file_info::height, 6, 4},
        {"depth", file_info::depth, 12, 2},
        {"alpha kind", file_info::alpha_kind, 22, 1},
        {"still", file_info::still, 31, 1},
        {"second flag", file_info::second_flag, 32, 1},
        {"aspect numerator", file_info::aspect_num, 34, 4},
        {"aspect denominator", file_info::aspect_den, 38, 4},
        {"format code", format::type, 0, 4},
        {"format description", format::description, 12, 256},
        {"format maker", format::maker, 268, 32},
        {"format extension", format::extension, 300, 16},
        {"effect file name", effect_params::file_name, 16, 260},
        {"effect position", effect_params::position, 1016, 4},
        {"effect duration", effect_params::duration, 1020, 4},
        {"preview level", effect_params::preview_level, 1032, 4},
        {"field flags", effect_params::field_flags, 1036, 4},
        {"output width", effect_params::output_width, 1080, 4},
        {"output height", effect_params::output_height, 1084, 4},
        {"skip", effect_params::skip, 1312, 4},
        {"output size", effect_params::buffer_size, 2120, 4},
        {"aspect x", effect_params::aspect_x, 2156, 4},
        {"aspect y", effect_params::aspect_y, 2160, 4},
        {"open record name", effect_open::file_name, 24, 260},
        {"frame request size", effect_frame::buffer_size, 16, 4},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.field.at, c.at) << c.name;
        EXPECT_EQ(c.field.bytes, c.bytes) << c.name;
    }
    // The effect information record's pointers fit the least record an editor gives.
    EXPECT_LE(effect_info::parameter_block.at + 8, effect_info::least_size);
}

TEST(PluginHostRecords, TextsStopAtTheirRoomAndPointersRoundTrip)
{
    // The 0xAA filling shows which bytes a setter wrote: a zero found later was put there, and an
    // 0xAA was left alone.
    std::vector<uint8_t> record(file::size, 0xAA);
    // 400 characters go into a field of 256 bytes: 255 are kept and the last byte, at 14 + 255 =
    // 269, holds the closing zero. The next field starts at 270.
    set_text(record.data(), file::name, std::string(400, 'x'));
    EXPECT_EQ(get_text(record.data(), file::name), std::string(255, 'x'));
    EXPECT_EQ(record[file::name.at + 255], 0);
    // The field after the name is untouched.
    EXPECT_EQ(record[file::open_file.at], 0xAA);
    int value = 7;
    set_ptr(record.data(), file::clip_record, &value);
    EXPECT_EQ(get_ptr<int>(record.data(), file::clip_record), &value);
    // A negative number shows that the sign survives the 16 bits: read back as unsigned, the same
    // bytes would give 65534.
    set_i16(record.data(), file::reference, -2);
    EXPECT_EQ(get_i16(record.data(), file::reference), -2);
    // Unaligned numbers (the position key at 9) read back whole.
    std::vector<uint8_t> compose_record(compose::size);
    set_i32(compose_record.data(), compose::position_key, 0x12345678);
    EXPECT_EQ(get_i32(compose_record.data(), compose::position_key), 0x12345678);
    // The lowest byte comes first in the record, so 0x12345678 at offset 9 puts 0x78 there.
    EXPECT_EQ(compose_record[9], 0x78);
}

// ---- Exports ----

QStringList dynamic_exports(const QString& library)
{
    // A failure is returned as a list of one text in angle brackets. It equals no list of expected
    // names, so the caller's comparison fails and prints the reason.
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    if (nm.isEmpty())
        return {QStringLiteral("<no nm on the PATH>")};
    QProcess process;
    pin_tool_locale(process);
    // -D reads the dynamic symbol table, the one the linker uses at load time, and --defined-only
    // leaves out what the library itself imports.
    process.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), library});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {QStringLiteral("<nm failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()))};
    QStringList names;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // A defined symbol's line has three parts, address, type letter and name, as in
        // "0000000000001139 T xImportEntry". Shorter lines name no defined symbol and are skipped.
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        // Symbol versions the linker adds for the version script are not exports.
        if (parts[1] == QStringLiteral("A"))
            continue;
        names << parts[2];
    }
    // Sorting makes the result independent of nm's order; a caller must sort its expected names in
    // the same way.
    names.sort();
    return names;
}

TEST(PluginHostExports, EachLibraryExportsExactlyItsEntryPoints)
{
    QStringList avfile = {"AVFILE_AboutEffect",          "AVFILE_CloseEffect",
                          "AVFILE_CloseInterfaceEffect", "AVFILE_ExecuteEffectVideo",
                          "AVFILE_GetInfoEffect",        "AVFILE_OpenEffect",
                          "AVFILE_QueryInterfaceEffect", "AVFILE_ReadImageFrame",
                          "AVFILE_SetupEffectParamsVideo"};
    // Sorted by the same QStringList order as the names from dynamic_exports, because the lists
    // are compared element by element. The lists of one name need no sorting.
    avfile.sort();
    const struct {
        const char* library;
        QStringList exports;
    } cases[] = {
        {VELLASTRO_IMPT_QVX, {QStringLiteral("xImportEntry")}},
        {VELLASTRO_IMPT_VELLASTRO, {QStringLiteral("xImportEntry")}},
        {VELLASTRO_EFFECT, avfile},
    };
    // Whole lists are compared, so a helper symbol that leaks out of a library fails the test just
    // as a missing entry point does.
    for (const auto& c : cases)
        EXPECT_EQ(dynamic_exports(QString::fromUtf8(c.library)), c.exports) << c.library;
}
} // namespace
