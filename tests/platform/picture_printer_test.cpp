// A picture printed under its header line, read back from the PDF by poppler's tools: the
// header is there whole however long (a deep path goes on over more lines instead of being
// cut at the page's edge), and the page holds the one picture.
#include "platform/picture_printer.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace
{
QString printed_text(const QString& pdf)
{
    QProcess text;
    pin_tool_locale(text);
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(text.readAllStandardOutput());
}

int printed_images(const QString& pdf)
{
    QProcess images;
    pin_tool_locale(images);
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!images.waitForFinished(60000))
        return -1;
    // Two lines of heading, then one line for each image.
    return int(QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size()) - 2;
}
} // namespace

TEST(PicturePrinter, TheHeaderIsPrintedWholeHoweverLong)
{
    for (const char* tool : {"pdftotext", "pdfimages"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_FAIL() << tool << " is missing: scripts/setup.sh installs poppler-utils";
    const QString folder = test_root_dir() + QStringLiteral("/picture_printer");
    QDir().mkpath(folder);
    QImage picture(64, 36, QImage::Format_ARGB32);
    picture.fill(QColor(20, 60, 120));
    struct CASE {
        const char* what;
        QString header;
    };
    const CASE cases[] = {
        {"a short path", QStringLiteral("/titles/news.kvo")},
        {"a path of 400 characters",
         QStringLiteral("/") + QString(130, u'a') + QStringLiteral("/") + QString(130, u'b') + QStringLiteral("/") +
             QString(129, u'c') + QStringLiteral("/end.kvo")},
        // A line ending in '-' would be read back as a hyphenated word, the '-' dropped.
        {"a deep path of folders with hyphens",
         QStringLiteral("/a-deep-temporary-folder").repeated(14) + QStringLiteral("/end.kvo")},
        {"a folder name wider than the page", QStringLiteral("/") + QString(400, u'x') + QStringLiteral("/end.kvo")},
    };
    // pdftotext may break a long line or put a space where two letters stand apart: the
    // header is compared without white space.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const QString pdf = folder + QStringLiteral("/page%1.pdf").arg(++n);
        PICTURE_PRINT_JOB job;
        job.header = c.header;
        job.picture = picture;
        job.aspect = 16.0 / 9.0;
        ASSERT_EQ(print_picture_to_pdf(pdf, job), QString());
        const QString text = printed_text(pdf);
        EXPECT_TRUE(squeezed(text).contains(squeezed(c.header))) << text.toStdString();
        EXPECT_EQ(printed_images(pdf), 1);
    }
}
