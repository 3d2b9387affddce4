// The Aston floppy fixture the importer's tests share: an image a Python script builds
// from the disk format's own tables (tests/fileio/aston_disk_image.py), with the pictures
// it coded as PNG files, and Pillow asked about the files the program writes.
#pragma once

#include "fileio_test_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QString>
#include <QStringList>

namespace aston_test
{
// A fresh folder holding disk.img, back.s0, rose.lm, expected_*.png, patched_map.bin and
// layout.txt; empty when the script failed (its error output in error).
inline QString build_fixture(const QString& name, const QStringList& options = {}, QString* error = nullptr)
{
    const QString folder = ftest::fresh_folder(name);
    int code = -1;
    QByteArray err;
    ftest::run_tool(QString::fromLatin1(ftest::python_tool),
                    QStringList{source_path(QStringLiteral("tests/fileio/aston_disk_image.py")), folder} + options,
                    &code, &err);
    if (code != 0) {
        if (error)
            *error = QString::fromLocal8Bit(err);
        return QString();
    }
    return folder;
}

// Runs a Python program (with Pillow) given as text; its standard output, trimmed.
inline QString python(const QString& program, const QStringList& arguments = {})
{
    int code = -1;
    QByteArray err;
    const QByteArray out = ftest::run_tool(QString::fromLatin1(ftest::python_tool),
                                           QStringList{QStringLiteral("-c"), program} + arguments, &code, &err);
    return code == 0 ? QString::fromLatin1(out).trimmed() : QStringLiteral("error: ") + QString::fromLocal8Bit(err);
}

// Pixels whose channels differ between two pictures as Pillow reads them, compared in the
// mode given ("RGBA" or "RGB"); "size" when the sizes differ.
inline QString pillow_differences(const QString& a, const QString& b, const QString& mode)
{
    return python(QStringLiteral("import sys\n"
                                 "from PIL import Image\n"
                                 "a = Image.open(sys.argv[1]).convert(sys.argv[3])\n"
                                 "b = Image.open(sys.argv[2]).convert(sys.argv[3])\n"
                                 "if a.size != b.size:\n"
                                 "    print('size'); sys.exit(0)\n"
                                 "print(sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q))\n"),
                  {a, b, mode});
}
} // namespace aston_test
