/*
 * Runs a script in a Python child process, sends it the cases as compact JSON on standard input
 * and parses its standard output into the tables.
 */
#include "python_reference.h"
#include "support/tool_locale.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
const char* const python = "/usr/bin/python3";
}

QJsonObject python_reference_tables(const char* script, const QJsonObject& cases)
{
    QProcess process;
    pin_tool_locale(process);
    // Passing the script with -c leaves standard input free for the cases; its text is read as
    // Latin-1.
    process.start(QString::fromLatin1(python), {QStringLiteral("-c"), QString::fromLatin1(script)});
    if (!process.waitForStarted(60000)) {
        ADD_FAILURE() << python << " does not start (scripts/setup.sh installs it)";
        return {};
    }
    process.write(QJsonDocument(cases).toJson(QJsonDocument::Compact));
    // A script that reads its input to the end, as json.load does, would wait until the timeout
    // without this.
    process.closeWriteChannel();
    // Only guards against a hang: SciPy's import alone can take seconds on a busy machine.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        ADD_FAILURE() << "the reference script failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QJsonArray json_numbers(const std::vector<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}
