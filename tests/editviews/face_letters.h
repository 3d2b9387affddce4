// Letters for the custom typeface document's tests: a letter drawn by ImageMagick, and a
// folder of the test's own with letters drawn in it beside the document that reads them.
#pragma once

#include "editviews/face/face_doc.h"
#include "shell/doc_manager.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

namespace face_letters
{
// A letter drawn by ImageMagick in DejaVu Sans, white on transparent; false when convert
// failed.
inline bool draw_letter(const QString& path, const QString& letter, int size)
{
    QProcess convert;
    pin_tool_locale(convert);
    convert.start(QStringLiteral("convert"),
                  {QStringLiteral("-size"), QStringLiteral("%1x%1").arg(size), QStringLiteral("xc:none"),
                   QStringLiteral("-font"), QStringLiteral("DejaVu-Sans"), QStringLiteral("-pointsize"),
                   QString::number(size * 4 / 5), QStringLiteral("-fill"), QStringLiteral("white"),
                   QStringLiteral("-gravity"), QStringLiteral("center"), QStringLiteral("-annotate"),
                   QStringLiteral("+0+0"), letter, QStringLiteral("PNG32:") + path});
    return convert.waitForFinished(60000) && convert.exitCode() == 0 && QFileInfo(path).size() > 0;
}

// Another process copies the file over the path, and the copy is stamped a later time than
// the one read before, however coarse the file system's clock; a fatal failure where it
// could not be.
inline void copy_over_later(const QString& from, const QString& path)
{
    QProcess copy;
    copy.start(QStringLiteral("cp"), {from, path});
    ASSERT_TRUE(copy.waitForFinished(60000));
    ASSERT_EQ(copy.exitCode(), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
}

// The letters' folder of a fixture and the custom typeface document over it, over the
// floor's own fixture.
template <class Base>
class LetterFolder : public Base {
protected:
    // "faces" under the test's root made afresh, A and O drawn in it at 200 pixels (a.png,
    // o.png), and the custom typeface document, hidden, with its typeface; a fatal failure
    // where any of them did not come.
    void MakeLetterFolder()
    {
        folder = QDir(test_root_dir()).filePath(QStringLiteral("faces"));
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        letter_a = QDir(folder).filePath(QStringLiteral("a.png"));
        letter_o = QDir(folder).filePath(QStringLiteral("o.png"));
        ASSERT_TRUE(draw_letter(letter_a, QStringLiteral("A"), 200));
        ASSERT_TRUE(draw_letter(letter_o, QStringLiteral("O"), 200));
        face = get_face_doc(create_hidden);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->Typeface(), nullptr);
    }

    QString folder, letter_a, letter_o;
    FACE_DOC* face = nullptr;
};
} // namespace face_letters
