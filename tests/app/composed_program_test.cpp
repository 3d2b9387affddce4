// The program as its composition makes it (app/install_subsystems.cpp, which this test
// program runs when it loads): every command row of the language's tables has its routine,
// none is left to the routines that say a command is not available yet, every block of
// handlers serves rows of the tables, and every class the sources define a record for can
// be found by its name. A floor's registration left out of the composition, or a part left
// out of its floor's list, fails here by name. That no file registers as the program loads
// instead is the ctest load_time_hold's (scripts/load_time_check.py).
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

// The classes the product's sources define a registered record for, with the file that
// does and the code of the class's K class record where the file registers one by code: by
// the macros that define a record, by a file's own macros built on them (a use's class
// named as the macro's definition names it from its arguments), and by a record the file
// registers by hand. A macro's own definition, on lines that go on with a backslash, names
// none.
struct CLASS_RECORD {
    QString file;
    QString code;   // empty: no K class record
    bool by_name;   // false: a marker's record, or one registered by hand, found by its code only
};

// A file's macros that define a K class record: their parameters, and the class they
// define with the parameters in it (joined by ##).
struct RECORD_MACRO {
    QStringList parameters;
    QString class_expression;
};
QMap<QString, RECORD_MACRO> record_macros(const QString& text)
{
    static const QRegularExpression definition(
        QStringLiteral(R"re(#define (IMPLEMENT_\w+)\(([\w, ]*)\)\s*\\\s*\n\s*IMPLEMENT_KCLASS\(([\w# ]+),)re"));
    QMap<QString, RECORD_MACRO> macros;
    for (auto it = definition.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QStringList parameters;
        for (const QString& parameter : match.captured(2).split(QLatin1Char(',')))
            parameters << parameter.trimmed();
        macros.insert(match.captured(1), {parameters, match.captured(3).trimmed()});
    }
    return macros;
}

QString class_of_use(const RECORD_MACRO& macro, const QStringList& arguments)
{
    QString name;
    for (const QString& token : macro.class_expression.split(QStringLiteral("##"))) {
        const qsizetype at = macro.parameters.indexOf(token.trimmed());
        name += at >= 0 && at < arguments.size() ? arguments[at].trimmed() : token.trimmed();
    }
    return name;
}

QMap<QString, CLASS_RECORD> classes_with_records()
{
    static const QRegularExpression use(QStringLiteral(R"re(^\s*(IMPLEMENT_\w+)\(([^)]*)\)(?:.*[^\\])?$)re"));
    static const QRegularExpression by_hand(
        QStringLiteral(R"re(RegisterKClass\(&(\w+)::kclass_\w+, kclass_code\("(.{4})"\))re"));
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
            const QString text = QString::fromUtf8(file.readAll());
            const QMap<QString, RECORD_MACRO> macros = record_macros(text);
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (const QRegularExpressionMatch match = by_hand.match(line); match.hasMatch()) {
                    classes.insert(match.captured(1), {file.fileName(), match.captured(2), false});
                    continue;
                }
                const QRegularExpressionMatch match = use.match(line);
                if (!match.hasMatch())
                    continue;
                const QString macro = match.captured(1);
                const QStringList arguments = match.captured(2).split(QLatin1Char(','));
                const QString code = arguments.size() > 0 ? arguments.last().trimmed().remove(QLatin1Char('"')) : QString();
                if (macro == QLatin1String("IMPLEMENT_SERIAL_CLASS"))
                    classes.insert(arguments[0].trimmed(), {file.fileName(), QString(), true});
                else if (macro == QLatin1String("IMPLEMENT_KCLASS") || macro == QLatin1String("IMPLEMENT_MARKER_CLASS"))
                    classes.insert(arguments[0].trimmed(),
                                   {file.fileName(), code, macro == QLatin1String("IMPLEMENT_KCLASS")});
                else if (macros.contains(macro))
                    classes.insert(class_of_use(macros[macro], arguments), {file.fileName(), QString(), true});
            }
        }
    }
    return classes;
}

// A record the program really holds for the class: the registry also names the codes of
// classes not built with stand-ins that can be neither made nor are run-time only.
bool real_record(const SERIAL_CLASS* record, const QString& name)
{
    return record && QLatin1String(record->name) == name && (record->factory || record->schema == 0xFFFF);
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
    ASSERT_GT(classes.size(), 150) << "the sources' class records were not found";
    for (const char* derived : {"DIP1", "ALTPUSHLEFT", "PUSHUP", "LAYER", "MOTION_EFFECT"})
        EXPECT_TRUE(classes.contains(QLatin1String(derived))) << derived << " not found in the sources";
    QStringList missing;
    for (auto at = classes.begin(); at != classes.end(); ++at) {
        const QByteArray code = at->code.toLatin1();
        const SERIAL_CLASS* by_name = serial_class_find(at.key().toLatin1().constData());
        const KCLASS* by_code = !code.isEmpty() && code.size() <= 4 ? FindKClass(kclass_code(code.constData())) : nullptr;
        const bool found = (!at->by_name || real_record(by_name, at.key())) &&
                           (at->code.isEmpty() || (by_code && real_record(by_code->runtime_class, at.key())));
        if (!found)
            missing << QStringLiteral("%1 (%2)").arg(at.key(), at->file);
    }
    EXPECT_TRUE(missing.isEmpty()) << "classes whose records the program lacks: " << missing.join(", ").toStdString();
}
