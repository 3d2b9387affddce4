// A reader of the motion window's two clipboard blocks written apart from the program, in
// Python's struct: the envelope's length word, then for an object the class reference
// (tag, schema, name length, name), for a timing its record (schema, five doubles, three
// words). Fed a block on its input, it prints what it found as JSON.
#pragma once

#include "support/tool_locale.h"
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

inline const char* const motion_block_reader_py = R"PY(
import json, struct, sys
data = sys.stdin.buffer.read()
kind = sys.argv[1]
n, = struct.unpack_from('<I', data, 0)
image = data[4:4 + n]
out = {'length': n, 'size': len(data)}
if kind == 'timing':
    schema, start, end, relation, f4, f5, sync, pause, word = struct.unpack_from('<H5d3I', image, 0)
    out.update(schema=schema, start=start, end=end, relation=relation, sync=sync, pause=pause, used=2 + 40 + 12)
else:
    tag, schema, length = struct.unpack_from('<HHH', image, 0)
    out.update(tag=tag, schema=schema, name=image[6:6 + length].decode('ascii'))
json.dump(out, sys.stdout)
)PY";

// The block decoded ("object" or "timing"); empty when Python failed (its error in `error`).
inline QJsonObject read_motion_block_with_python(const QByteArray& block, const char* kind, QString* error = nullptr)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromLatin1(motion_block_reader_py), QString::fromLatin1(kind)});
    if (!process.waitForStarted(60000))
        return {};
    process.write(block);
    process.closeWriteChannel();
    // The limit only guards against a hang.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}
