// The hidden command behind the typefaces' dump (its row is the title model's table's): it
// writes the live typefaces' lines into the program's log. (The typefaces' metrics and the
// dump's lines themselves: tests/render/typeface_test.cpp.)
#include "render_test_support.h"

#include "core/log_file.h"
#include "render/typeface.h"
#include "support/language_support.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class TypefaceDumpCommand : public RenderTest {};

TEST_F(TypefaceDumpCommand, WritesTheLiveTypefacesIntoTheLog)
{
    TYPEFACE* typeface = find_typeface(QStringLiteral("DejaVu Sans"), true, false);
    ASSERT_NE(typeface, nullptr);
    typeface->GetChar(u'W');
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    log_configure(folder.filePath(QStringLiteral("dump")), 1, LOG_FILE::default_size_limit);
    const ktest::TEXT_RESULT result = ktest::run_text(QStringLiteral("typefacedump"));
    const QStringList files = get_log_file().FileNames();
    log_reset();
    EXPECT_EQ(result.error, QString());
    ASSERT_FALSE(files.isEmpty());
    QFile file(files.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each entry after its time stamp ("2026/12/13 06:10:58 ").
    QStringList logged;
    for (QString entry : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        if (entry.endsWith(u'\r'))
            entry.chop(1);
        logged << entry.mid(20);
    }
    const QStringList lines = typeface_dump_lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("DejaVu Sans bold refs 1 chars %1").arg(typeface->Characters().GetCount())));
    EXPECT_EQ(logged, lines);
}
