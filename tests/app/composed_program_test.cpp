// The program as its composition makes it (app/install_subsystems.cpp, which this test
// program runs when it loads): every command row of the language's tables has its routine,
// none is left to the routines that say a command is not available yet, every block of
// handlers serves rows of the tables, and every class the sources define a record for can
// be found by its name. A floor's registration left out of the composition, or a part left
// out of its floor's list, fails here by name.
#include "support/test_env.h"

#include "app/install_subsystems.h"
#include "core/kobj.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "platform/serial_class.h"

#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace
{
QString row_name(const COMMAND_TABLE_ENTRY& row)
{
    return QString::fromUtf16(row.name);
}

// The names of the rows of every registered table, bound as the index binds them.
QSet<QString> bound_row_names(QStringList& unbound, QStringList& awaiting)
{
    QSet<QString> names;
    for (const COMMAND_TABLE_REF& table : registered_command_tables()) {
        for (COMMAND_TABLE_ENTRY* row = table.rows; row && row->name; ++row) {
            names.insert(row_name(*row));
            if (!bind_command_row(*row))
                unbound << QStringLiteral("%1 (table %2)").arg(row_name(*row)).arg(table.number);
            else if (table.placeholder || is_awaited_routine(row->implementation))
                awaiting << QStringLiteral("%1 (table %2)").arg(row_name(*row)).arg(table.number);
        }
    }
    return names;
}

// The classes the product's sources define a registered record for, by the macros that
// define one, with the file that does: the name an archive finds a class by, or for a class
// archives never make (a marker) the code of its K class record. A macro's own definition,
// on lines that go on with a backslash, names none.
struct CLASS_RECORD {
    QString file;
    QString code;   // empty: found by its name
};
QMap<QString, CLASS_RECORD> classes_with_records()
{
    static const QRegularExpression definition(QStringLiteral(
        R"re(^\s*(IMPLEMENT_SERIAL_CLASS|IMPLEMENT_KCLASS|IMPLEMENT_MARKER_CLASS)\((\w+),[^"]*(?:"(.{4})")?.*[^\\]$)re"));
    static const QStringList folders = {"core",   "klang",  "pixels",    "shell",   "video",
                                        "fileio", "render", "model",     "editviews", "effects",
                                        "motion", "automation", "motionedit", "app"};
    QMap<QString, CLASS_RECORD> classes;
    for (const QString& folder : folders) {
        QDirIterator files(source_path(folder), {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const QRegularExpressionMatch match = definition.match(line);
                if (!match.hasMatch())
                    continue;
                const bool by_code = match.captured(1) == QLatin1String("IMPLEMENT_MARKER_CLASS");
                classes.insert(match.captured(2), {file.fileName(), by_code ? match.captured(3) : QString()});
            }
        }
    }
    return classes;
}
} // namespace

TEST(ComposedProgram, EveryCommandRowHasItsRoutine)
{
    QStringList unbound;
    QStringList awaiting;
    const QSet<QString> rows = bound_row_names(unbound, awaiting);

    EXPECT_TRUE(unbound.isEmpty()) << "rows without a routine: " << unbound.join(", ").toStdString();
    // The rows that stand in a lower floor's table while a floor above serves them have
    // their routines once the whole program is composed.
    EXPECT_TRUE(awaiting.isEmpty()) << "rows still awaiting their routines: " << awaiting.join(", ").toStdString();
    for (int number = 1; number <= command_table_count; ++number) {
        bool any = false;
        for (const COMMAND_TABLE_REF& table : registered_command_tables())
            any = any || (table.number == number && table.rows && table.rows->name);
        EXPECT_TRUE(any) << "command table " << number << " has no rows";
    }

    // A handler whose rows were never registered serves nothing.
    QStringList rowless;
    for (const COMMAND_HANDLER* block : registered_command_handlers())
        for (const COMMAND_HANDLER* handler = block; handler->name; ++handler)
            if (!rows.contains(QString::fromUtf16(handler->name)))
                rowless << QString::fromUtf16(handler->name);
    EXPECT_TRUE(rowless.isEmpty()) << "handlers without rows: " << rowless.join(", ").toStdString();
}

TEST(ComposedProgram, ASecondCompositionRegistersNothingTwice)
{
    const size_t handler_blocks = registered_command_handlers().size();
    const size_t tables = registered_command_tables().size();
    compose_program();
    EXPECT_EQ(registered_command_handlers().size(), handler_blocks);
    EXPECT_EQ(registered_command_tables().size(), tables);
}

TEST(ComposedProgram, EveryClassWithARecordIsFoundByName)
{
    const QMap<QString, CLASS_RECORD> classes = classes_with_records();
    ASSERT_GT(classes.size(), 100) << "the sources' class records were not found";
    QStringList missing;
    for (auto at = classes.begin(); at != classes.end(); ++at) {
        const QByteArray code = at->code.toLatin1();
        const bool found = at->code.isEmpty() ? serial_class_find(at.key().toLatin1().constData()) != nullptr
                                              : code.size() == 4 && FindKClass(kclass_code(code.constData()));
        if (!found)
            missing << QStringLiteral("%1 (%2)").arg(at.key(), at->file);
    }
    EXPECT_TRUE(missing.isEmpty()) << "classes whose records the program lacks: " << missing.join(", ").toStdString();
}
