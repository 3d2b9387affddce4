// The rows the language's geometry table holds, once the whole program has started the
// language: every one bound to its real routine, the title model's `node` included.
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/geometry_commands.h"
#include "klang/kcommand.h"
#include "support/language_support.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
class GeometryTableRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ktest::install_language_runtime();
        start_command_language();
    }
    void TearDown() override
    {
        ktest::reset_language_state();
        stop_command_language();
    }
};

TEST_F(GeometryTableRows, EveryRowIsBoundToItsRoutineTheDisplayNodesOneIncluded)
{
    int rows = 0;
    bool node = false;
    for (const COMMAND_TABLE_ENTRY* row = geometry_command_rows(); row->name; ++row, ++rows) {
        const QString name = QString::fromUtf16(row->name);
        SCOPED_TRACE(name.toStdString());
        node = node || name == QLatin1String("node");
        KCOMMAND* command = find_command(name.toUpper());
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->row, row);
        EXPECT_FALSE(command_index()->IsPlaceholder(command->row));
        EXPECT_EQ(find_command_by_routine(row->implementation), command);
    }
    EXPECT_EQ(rows, 14);
    EXPECT_TRUE(node);
}
} // namespace
