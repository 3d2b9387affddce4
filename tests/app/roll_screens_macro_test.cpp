// Rolls played field by field by the real program: samples/roll_screens.mcr writes every
// field of rolls of one, three and six screens of coloured rows with the word END below
// them (300 lines a frame, 150 a field), and where each roll ends. ImageMagick decodes
// every picture: each row shows in some picture, the rows come in their order, each moves
// up 150 lines a field, and the last field written is where the roll ends: the short
// graphic in its place (its still, pixel for pixel), the tall ones with their bottom (the
// word END) on the screen's bottom, as their fields far past the end show them. Credits typed
// row by row roll the same way, each field the one before moved up a step.
#include "saved_pictures.h"
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QRegularExpression>
#include <QProcess>
#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace
{
constexpr int dots = 720;
constexpr int lines = 486;
constexpr int step = 150;

class RollScreensMacro : public ProgramRun {};

// The byte of a level in percent, as the program draws a face of that colour.
int level(int percent)
{
    return percent * 255 / 100;
}

// Row k's colour (red, green, blue bytes), as the sample gives it.
std::array<uint8_t, 3> row_colour(int k)
{
    return {uint8_t(level(15 + 20 * (k % 4))), uint8_t(level(15 + 20 * (k / 4 % 4))),
            uint8_t(level(15 + 30 * (k / 16 % 3)))};
}

struct BAND {
    int top = -1;
    int bottom = -1;   // the last line
};

// What a picture shows, as ImageMagick decodes it: for each row whose colour fills at least
// 100 dots of a line, its first and last such line; and the lines where the white word is.
struct PICTURE_ROWS {
    std::map<int, BAND> rows;
    BAND word;
};

PICTURE_ROWS rows_of(const QString& path, int rows, QString& error)
{
    const QByteArray rgb = run_tool(QString::fromLatin1(convert_tool),
                                    {path, "-alpha", "off", "-depth", "8", "rgb:-"}, error);
    PICTURE_ROWS found;
    if (rgb.size() != qsizetype(dots) * lines * 3) {
        error += QStringLiteral(" (%1 bytes decoded)").arg(rgb.size());
        return found;
    }
    std::map<uint32_t, int> by_colour;
    for (int k = 0; k < rows; ++k) {
        const auto c = row_colour(k);
        by_colour[uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]] = k;
    }
    for (int y = 0; y < lines; ++y) {
        std::map<int, int> counts;
        bool white = false;
        for (int x = 0; x < dots; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.constData()) + (qsizetype(y) * dots + x) * 3;
            const auto at = by_colour.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (at != by_colour.end())
                ++counts[at->second];
            white = white || (p[0] > 200 && p[1] > 200 && p[2] > 200);
        }
        for (const auto& [k, count] : counts) {
            if (count < 100)
                continue;
            BAND& band = found.rows[k];
            if (band.top < 0)
                band.top = y;
            band.bottom = y;
        }
        if (white) {
            if (found.word.top < 0)
                found.word.top = y;
            found.word.bottom = y;
        }
    }
    return found;
}

// The number of pixels ImageMagick's compare finds different, or -1 when it cannot say.
int64_t pixels_differing(const QString& a, const QString& b)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

TEST_F(RollScreensMacro, EveryRowShowsInOrderAndTheRollEndsWhereItsGraphicBelongs)
{
    ExpectCleanExit(Start({SamplePath("roll_screens.mcr")}));
    const QString log = Log();
    const QRegularExpression said(QStringLiteral("(\\d+) screens (\\d+) rows (\\d+) fields;"));
    std::map<int, std::pair<int, int>> reported;   // screens: rows, fields
    for (auto it = said.globalMatch(log); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        reported[match.captured(1).toInt()] = {match.captured(2).toInt(), match.captured(3).toInt()};
    }
    ASSERT_EQ(reported.size(), 3u) << log.toStdString();

    struct CASE {
        int screens;
        int rows;
        const char* end;   // where the roll ends
    };
    for (const CASE& c : {CASE{1, 6, "end1.tga"}, CASE{3, 23, "roll3_end.tga"}, CASE{6, 47, "roll6_end.tga"}}) {
        SCOPED_TRACE(c.screens);
        EXPECT_EQ(reported[c.screens].first, c.rows);
        const QStringList pictures = QDir(Dir()).entryList({QStringLiteral("roll%1_??.tga").arg(c.screens)},
                                                           QDir::Files, QDir::Name);
        ASSERT_EQ(pictures.size(), reported[c.screens].second);
        ASSERT_GE(pictures.size(), 2);
        std::vector<PICTURE_ROWS> shown;
        for (const QString& name : pictures) {
            QString error;
            shown.push_back(rows_of(Dir() + u'/' + name, c.rows, error));
            ASSERT_TRUE(error.isEmpty()) << name.toStdString() << ": " << error.toStdString();
        }
        // Every row shows in some picture; rows first show in their order, and in every
        // picture they stand top to bottom in their order.
        int first_seen_before = 0;
        for (int k = 0; k < c.rows; ++k) {
            const auto first =
                std::find_if(shown.begin(), shown.end(), [k](const PICTURE_ROWS& picture) { return picture.rows.count(k); });
            ASSERT_NE(first, shown.end()) << "row " << k << " never shows";
            const int at = int(first - shown.begin());
            EXPECT_GE(at, first_seen_before) << "row " << k;
            first_seen_before = at;
        }
        for (size_t n = 0; n < shown.size(); ++n) {
            int above = -1;
            for (const auto& [k, band] : shown[n].rows) {
                EXPECT_GT(band.top, above) << "picture " << n << " row " << k;
                above = band.bottom;
            }
        }
        // Each row whose top shows in two fields in a row moved up one step (all but the
        // last field, which goes as far as the roll still has to go).
        for (size_t n = 1; n + 1 < shown.size(); ++n)
            for (const auto& [k, band] : shown[n].rows) {
                const auto before = shown[n - 1].rows.find(k);
                if (before == shown[n - 1].rows.end() || before->second.top == 0 || band.top == 0)
                    continue;
                EXPECT_EQ(before->second.top - band.top, step) << "picture " << n << " row " << k;
            }
        // The last field written is where the roll ends, the word below the rows whole on
        // the screen; a tall graphic's bottom is the screen's, the word's letters standing
        // on their line no more than a descent above it.
        const QString last = Dir() + u'/' + pictures.back();
        const QString end = Dir() + u'/' + QString::fromLatin1(c.end);
        EXPECT_EQ(pixels_differing(last, end), 0) << pictures.back().toStdString() << " and " << c.end;
        const BAND word = shown.back().word;
        ASSERT_GT(word.top, 0) << "the bottom of the graphic is not on the screen";
        if (c.screens > 1) {
            EXPECT_LT(word.bottom, lines - 1);
            EXPECT_GE(word.bottom, lines - 16);
        }
        for (size_t n = 0; n + 1 < shown.size(); ++n)
            EXPECT_TRUE(shown[n].word.top < 0 || shown[n].word.bottom > word.bottom) << "picture " << n;
    }
}
} // namespace
namespace
{
// The white dots of each line of a picture, as ImageMagick decodes it.
std::vector<int> ink_per_line(const QString& path, QString& error)
{
    const QByteArray rgb = run_tool(QString::fromLatin1(convert_tool), {path, "-alpha", "off", "-depth", "8", "rgb:-"}, error);
    std::vector<int> ink;
    if (rgb.size() != qsizetype(dots) * lines * 3) {
        error += QStringLiteral(" (%1 bytes decoded)").arg(rgb.size());
        return ink;
    }
    ink.assign(lines, 0);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < dots; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.constData()) + (qsizetype(y) * dots + x) * 3;
            ink[size_t(y)] += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return ink;
}

// The credits typed row by row roll as the coloured rows do: their letters show, and each
// field shows the field before it moved up one step, line for line.
TEST_F(RollScreensMacro, TypedCreditRowsRollUpAStepAField)
{
    ExpectCleanExit(Start({SamplePath("roll_screens.mcr")}));
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("credits (\\d+) rows (\\d+) fields;")).match(Log());
    ASSERT_TRUE(said.hasMatch()) << Log().toStdString();
    EXPECT_EQ(said.captured(1).toInt(), 13);
    const QStringList pictures = QDir(Dir()).entryList({QStringLiteral("credits_??.tga")}, QDir::Files, QDir::Name);
    ASSERT_EQ(pictures.size(), said.captured(2).toInt());
    ASSERT_GE(pictures.size(), 3);
    std::vector<std::vector<int>> ink;
    int inked = 0;
    for (const QString& name : pictures) {
        QString error;
        ink.push_back(ink_per_line(Dir() + u'/' + name, error));
        ASSERT_TRUE(error.isEmpty()) << name.toStdString() << ": " << error.toStdString();
        int lines_inked = 0;
        for (int count : ink.back())
            lines_inked += count > 0;
        inked += lines_inked > 0;
    }
    EXPECT_GE(inked, 2) << "the typed rows hardly show";
    // Line y of a field is line y + step of the field before, where both show the graphic
    // (not the last field, which goes only as far as the roll still has to go).
    for (size_t n = 1; n + 1 < ink.size(); ++n) {
        int differing = 0;
        for (int y = 0; y + step < lines; ++y)
            differing += std::abs(ink[n][size_t(y)] - ink[n - 1][size_t(y + step)]) > 2;
        EXPECT_LE(differing, 4) << pictures[int(n)].toStdString() << " is not the field before moved up " << step;
    }
}
} // namespace
