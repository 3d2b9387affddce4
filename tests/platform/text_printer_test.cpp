// Text printed in pages: how many lines a page takes (and that a small page still takes
// one), how many pages a text makes, and the pages that really come out of the printer's
// PDF output for a range, an empty text and a page too small for the rows around the lines.
#include "platform/text_printer.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{
int pdf_pages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return int(text.count(page));
}

QString folder()
{
    const QString path = test_root_dir() + QStringLiteral("/text_printer");
    QDir().mkpath(path);
    return path;
}

TEXT_PRINT_JOB job_of(int lines)
{
    TEXT_PRINT_JOB job;
    job.title = QStringLiteral("lines.mcr");
    for (int i = 1; i <= lines; ++i)
        job.lines << QStringLiteral("$line%1 = %1").arg(i);
    job.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    job.font.setPointSizeF(10);
    return job;
}
} // namespace

TEST(TextPrinter, LinesPerPageLeaveEightRowsAndNeverFallBelowOne)
{
    struct CASE {
        int rows;
        int lines;
    };
    const CASE cases[] = {{60, 52}, {10, 2}, {9, 1}, {8, 1}, {3, 1}, {0, 1}, {-5, 1}};
    for (const CASE& c : cases)
        EXPECT_EQ(text_lines_per_page(c.rows), c.lines) << c.rows << " rows";
}

TEST(TextPrinter, PagesHoldTheLinesRoundedUp)
{
    struct CASE {
        int lines;
        int per_page;
        int pages;
    };
    const CASE cases[] = {{0, 52, 1}, {1, 52, 1}, {52, 52, 1}, {53, 52, 2}, {5, 1, 5}, {7, 0, 7}};
    for (const CASE& c : cases)
        EXPECT_EQ(text_page_count(c.lines, c.per_page), c.pages) << c.lines << " lines, " << c.per_page << " a page";
}

TEST(TextPrinter, ThePdfHoldsThePagesPrinted)
{
    struct CASE {
        const char* name;
        QSizeF page_mm;
        int lines;
        int first;
        int last;
        int pages;
    };
    // 10-point lines are about 4.2 mm apart: an A4 page has room for about 70 rows, a
    // 30 mm page for about 7, fewer than the eight the title and number take.
    const CASE cases[] = {
        {"a short text on one page", {210, 297}, 10, 1, 0, 1},
        {"an empty text prints its title", {210, 297}, 0, 1, 0, 1},
        {"a long text on two pages", {210, 297}, 100, 1, 0, 2},
        {"a small page prints one line a page", {100, 30}, 5, 1, 0, 5},
        {"a page range", {100, 30}, 5, 2, 3, 2},
        {"a range past the end stops at the end", {100, 30}, 5, 4, 99, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        TEXT_PRINT_JOB job = job_of(c.lines);
        job.first_page = c.first;
        job.last_page = c.last;
        const QString path = folder() + QStringLiteral("/out.pdf");
        QFile::remove(path);
        const TEXT_PRINT_RESULT result = print_text_to_pdf(path, c.page_mm, job);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.pages, c.pages);
        EXPECT_EQ(pdf_pages(path), c.pages);
    }
}

TEST(TextPrinter, AFailedPrintLeavesTheEarlierFile)
{
    const QString kept = folder() + QStringLiteral("/kept");
    QDir().mkpath(kept);
    const QString path = kept + QStringLiteral("/kept.pdf");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("earlier");
    }
    TEXT_PRINT_JOB job = job_of(3);
    job.first_page = 5;   // past the only page: nothing to print
    const TEXT_PRINT_RESULT result = print_text_to_pdf(path, {210, 297}, job);
    EXPECT_EQ(result.pages, 0);
    EXPECT_FALSE(result.error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier"));
    EXPECT_EQ(QDir(kept).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";

    EXPECT_EQ(print_text_to_pdf(path, {0, 297}, job).pages, 0);
    EXPECT_EQ(print_text_to_pdf(folder() + QStringLiteral("/no/such/folder/x.pdf"), {210, 297}, job_of(1)).pages, 0);
}
