// scratch
#include "model/field.h"
#include "model/letter.h"
#include "render/font.h"
#include "text_fixture.h"

#include <iostream>

namespace
{
class LayoutTest : public TextTest {};

TEST_F(LayoutTest, Scratch)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 100, -100), font.get(), QStringLiteral("Hello world, this is text"),
                                  just_full);
    for (const LAID_ROW& row : Rows(field.get()))
        std::cout << row.text.toStdString() << " " << row.start << ".." << row.end << " y=" << row.baseline << "\n";
    KPTR<FONT> lib = MakeFont(QStringLiteral("Liberation Sans"), 10.0);
    KPTR<FIELD> f2 = MakeField(DRECT(0, 100, 100, -100), lib.get(), QStringLiteral("Hello world, this is AV text"),
                                  just_center);
    for (const LAID_ROW& row : Rows(f2.get()))
        std::cout << row.text.toStdString() << " " << row.start << ".." << row.end << " y=" << row.baseline << "\n";
}
} // namespace
