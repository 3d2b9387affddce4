// Text fields made by a K program (samples/text_field.mcr): played through the language,
// the fields take their text from their automatic update and lay it out as their
// justification says. (Played by the real program headless, the same program reports its
// fields: tests/app/text_program_run_test.cpp.)
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "support/test_env.h"
#include "text_fixture.h"

#include <QFile>
#include <QFileInfo>

namespace
{
QString sample_program()
{
    QFile file(source_path(QStringLiteral("samples/text_field.mcr")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    return text.left(text.indexOf(QStringLiteral("# The report")));
}

class TextProgramTest : public TextTest {};

TEST_F(TextProgramTest, TheSampleFieldsTakeTheirTextAndLayItOut)
{
    if (!QFileInfo::exists(liberation_sans_file()))
        FAIL() << "Liberation Sans is not installed (scripts/setup.sh installs it)";
    const QString program = sample_program();
    ASSERT_FALSE(program.isEmpty());
    KGEN_DOC* document = Document();
    Run(program);
    ASSERT_EQ(document->GetLayerCount(), 2);
    auto* headline = dynamic_cast<FIELD*>(document->GetLayer(1));
    auto* caption = dynamic_cast<FIELD*>(document->GetLayer(2));
    ASSERT_TRUE(headline && caption);
    // What the graphic's timed service does before it is shown: each layer's update.
    for (FIELD* field : {headline, caption})
        field->StartAutoUpdate();
    EXPECT_EQ(headline->GetText(), QStringLiteral("Heavy rain is expected across the region tonight, with flooding on "
                                                  "the low roads by the river "));
    EXPECT_EQ(caption->GetText(), QStringLiteral("Live from the town hall "));
    headline->UpdateLayout();
    for (KNODE* at = headline->GetFirstChild(); at; at = at->GetNext())
        static_cast<DNODE*>(at)->UpdateLayout();

    const DRECT& box = headline->GetBox();
    const std::vector<LAID_ROW> rows = Rows(headline);
    ASSERT_GE(rows.size(), 3u);
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
        EXPECT_NEAR(rows[r].start, box.left, 1e-9) << r;
        EXPECT_NEAR(rows[r].end, box.right, 1e-9) << r;
    }
    EXPECT_NEAR(rows.back().start, box.left, 1e-9);
    EXPECT_LT(rows.back().end, box.right);

    const DRECT& below = caption->GetBox();
    const std::vector<LAID_ROW> line = Rows(caption);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_NEAR((line[0].start + line[0].end) / 2, (below.left + below.right) / 2, 1e-9);
    EXPECT_NEAR(caption->TextExtent().bottom, below.bottom, 1e-9);
    // Every letter of the fields is in the graphic's stale area once laid out.
    DRECT area;
    headline->GetBox(area);
    EXPECT_FALSE(area.IsEmpty());
}
} // namespace
