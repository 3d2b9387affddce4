// A crawl and a roll played field by field by the real program: samples/crawl_roll.mcr
// saves a line of news and a list of credits, and writes fields 40 to 45 of a crawl of the
// line (one screen a second) and of a roll of the list (4 lines a frame) as Targa pictures.
// In the crawl's pictures the text's left edge moves 12 dots a field (720 dots, 60 fields a
// second); in the roll's, the credits' top moves up 2 lines a field. The same pictures are
// read back by samples/scroll_fields.py with Pillow.
#include "saved_pictures.h"
#include "support/program_run.h"

#include "pixels/fbuf.h"
#include "support/tool_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace
{
class CrawlRollMacro : public ProgramRun {};

bool lit(uint32_t pixel)
{
    return ((pixel >> 16) & 0xFF) > 160 && ((pixel >> 8) & 0xFF) > 160 && (pixel & 0xFF) > 160;
}

// The leftmost column and the topmost line with a lit dot; -1 when none.
int leftmost(const FBUF& picture)
{
    for (int x = 0; x < picture.Width(); ++x)
        for (int y = 0; y < picture.Height(); ++y)
            if (lit(picture.GetPixel(x, y)))
                return x;
    return -1;
}

int topmost(const FBUF& picture)
{
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (lit(picture.GetPixel(x, y)))
                return y;
    return -1;
}

TEST_F(CrawlRollMacro, TheTextMovesOneStepAField)
{
    ExpectCleanExit(Start({SamplePath("crawl_roll.mcr")}));
    const QString log = Log();
    EXPECT_TRUE(log.contains("Crawl and roll: 6 crawl fields, 6 roll fields")) << log.toStdString();
    std::vector<int> lefts;
    std::vector<int> tops;
    for (int n = 20; n <= 25; ++n) {
        FBUF crawl(720, 486);
        FBUF roll(720, 486);
        QString error;
        ASSERT_TRUE(read_saved_targa(Dir() + QStringLiteral("/crawl%1.tga").arg(n), crawl, &error))
            << error.toStdString();
        ASSERT_TRUE(read_saved_targa(Dir() + QStringLiteral("/roll%1.tga").arg(n), roll, &error)) << error.toStdString();
        lefts.push_back(leftmost(crawl));
        tops.push_back(topmost(roll));
    }
    for (size_t i = 1; i < lefts.size(); ++i) {
        ASSERT_GE(lefts[i], 0);
        EXPECT_EQ(lefts[i - 1] - lefts[i], 12) << "crawl field " << 39 + i;
        ASSERT_GE(tops[i], 0);
        EXPECT_EQ(tops[i - 1] - tops[i], 2) << "roll field " << 39 + i;
    }

    // Pillow reads the Targas the same way (scripts/setup.sh installs it).
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        GTEST_SKIP() << "python3 with Pillow comes with scripts/setup.sh";
    const struct {
        const char* prefix;
        const char* step;
        const char* side;
        const char* said;
    } checks[] = {
        {"crawl", "12", "left", "crawl: 6 fields, 12 dots a field"},
        {"roll", "2", "top", "roll: 6 fields, 2 dots a field"},
    };
    for (const auto& check : checks) {
        QProcess script;
        pin_tool_locale(script);
        script.start(python, {SamplePath("scroll_fields.py"), Dir(), QString::fromLatin1(check.prefix),
                              QStringLiteral("20"), QStringLiteral("25"), QString::fromLatin1(check.step),
                              QString::fromLatin1(check.side)});
        // Only a guard against a hang.
        ASSERT_TRUE(script.waitForFinished(120000)) << check.prefix;
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(script.readAllStandardOutput()).trimmed(), QString::fromLatin1(check.said));
    }
}
} // namespace
