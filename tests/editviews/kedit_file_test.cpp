// The macro window's file form: which texts go out as 8-bit bytes and which as UTF-16,
// that every text comes back exactly, that line ends keep the file's form, and that files
// past the window's limit, folders and missing files are refused without reading them.
#include "editviews/kedit/kedit_file.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// The little-endian byte order mark U+FEFF, the two bytes by which the writing test tells a UTF-16
// result from an 8-bit one.
QByteArray utf16_mark()
{
    return QByteArray("\xFF\xFE", 2);
}

// Made on each call: mkpath also succeeds when the folder is already there, so the tests need no
// set-up and no fixed order.
QString folder()
{
    const QString path = test_root_dir() + QStringLiteral("/kedit_file");
    QDir().mkpath(path);
    return path;
}

// The QFile closes as it goes out of scope, which flushes it, so the path can be read as soon as
// it is returned. EXPECT is used because gtest's ASSERT macros cannot stand in a function that
// returns a value.
QString write_file(const QString& name, const QByteArray& bytes)
{
    const QString path = folder() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}
} // namespace

TEST(KeditFile, TextsAreWrittenInTheFormThatReadsThemBackExactly)
{
    struct CASE {
        const char* name;
        QString text;
        bool crlf;
        bool utf16;   // written as UTF-16 with its mark
    };
    // A text stays 8-bit only if its Windows-1252 bytes would not be taken for something else.
    // U+00C3 U+00A9 would become C3 A9, which is valid UTF-8 for one accented e, so that text must
    // go out as UTF-16. The accented e before a space (E9 20) is not valid UTF-8 and can stay
    // 8-bit.
    const CASE cases[] = {
        {"plain command text", QStringLiteral("$a = 1\nmessage_box $a\n"), false, false},
        {"no final line end, nothing added", QStringLiteral("shutdown"), false, false},
        {"empty text, empty file", QString(), false, false},
        {"Windows-1252 letters stay 8-bit", QStringLiteral("$name = \"Caf\u00E9 \u20AC5\""), false, false},
        {"a letter outside the code page", QStringLiteral("$name = \"\u03A9mega\"\n"), false, true},
        {"8-bit bytes that would read as UTF-8", QStringLiteral("$x = \"\u00C3\u00A9\""), false, true},
        {"a leading UTF-8 mark's look-alike", QStringLiteral("\u00EF\u00BB\u00BF$x = 1"), false, true},
        {"a non-breaking space is kept", QStringLiteral("$x = \"a\u00A0b\""), false, false},
        {"CR LF kept for a file that had it", QStringLiteral("$a = 1\n$b = 2\n"), true, false},
        {"CR LF with UTF-16", QStringLiteral("$a = \"\u4E2D\"\n"), true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = kedit_bytes_from_text(c.text, c.crlf);
        EXPECT_EQ(bytes.startsWith(utf16_mark()), c.utf16);
        // One byte for each character, plus one CR for each line end: the 14 characters of the
        // two-line case become 16 bytes.
        if (!c.utf16)
            EXPECT_EQ(bytes.size(), c.text.size() + (c.crlf ? c.text.count(u'\n') : 0));
        // Each UTF-16 case has ASCII letters, whose high byte is zero; in an 8-bit result a zero
        // could only be an unwanted terminator.
        EXPECT_EQ(bytes.contains('\0'), c.utf16) << "no terminator is written";
        const KEDIT_FILE_TEXT read = kedit_text_from_bytes(bytes);
        EXPECT_EQ(read.text, c.text);
        // The reader learns the form from the line ends it finds, so a text without one reads back
        // as not CR LF.
        EXPECT_EQ(read.crlf, c.crlf && c.text.contains(u'\n'));
    }
}

TEST(KeditFile, FilesOfOtherProgramsReadAsText)
{
    struct CASE {
        const char* name;
        QByteArray bytes;
        QString text;
        bool crlf;
    };
    // The UTF-16 rows give their length because a zero byte would otherwise end the literal. The
    // last row splits its literal so that the letter a is not read as another hex digit of \xFE.
    // E9 80 is an unfinished UTF-8 sequence and therefore falls back to Windows-1252.
    const CASE cases[] = {
        {"UTF-16 little-endian", QByteArray("\xFF\xFE$\0a\0\r\0\n\0", 10), QStringLiteral("$a\n"), true},
        {"UTF-16 big-endian", QByteArray("\xFE\xFF\0$\0a", 6), QStringLiteral("$a"), false},
        {"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF\xCE\xA9"), QStringLiteral("\u03A9"), false},
        {"UTF-8 without a mark", QByteArray("\xC3\xA9\n"), QStringLiteral("\u00E9\n"), false},
        {"Windows-1252", QByteArray("\xE9\x80"), QStringLiteral("\u00E9\u20AC"), false},
        {"a lone CR ends a line", QByteArray("a\rb"), QStringLiteral("a\nb"), false},
        {"an odd last byte of UTF-16 is dropped", QByteArray("\xFF\xFE" "a\0b", 5), QStringLiteral("a"), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const KEDIT_FILE_TEXT read = kedit_text_from_bytes(c.bytes);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.crlf, c.crlf);
    }
}

TEST(KeditFile, ReadingRefusesWhatTheWindowCannotHold)
{
    // Seven bytes long, which is why the limits 6 and 7 below lie on either side of the refusal.
    const QString small = write_file(QStringLiteral("small.mcr"), QByteArray("$a = 1\n"));
    QByteArray bytes;
    QString error;
    ASSERT_EQ(read_kedit_file(small, kedit_max_size, bytes, error), KEDIT_READ::ok) << error.toStdString();
    EXPECT_EQ(bytes, QByteArray("$a = 1\n"));

    // A limit smaller than the file refuses it; a limit of its size takes it.
    bytes = "kept";
    EXPECT_EQ(read_kedit_file(small, 6, bytes, error), KEDIT_READ::too_large);
    // A refused read leaves the caller's buffer as it was.
    EXPECT_EQ(bytes, QByteArray("kept"));
    EXPECT_TRUE(error.contains(QStringLiteral("The file is too large to open."))) << error.toStdString();
    EXPECT_EQ(read_kedit_file(small, 7, bytes, error), KEDIT_READ::ok);

    // A file one byte past the window's limit is refused by its size, before it is read
    // (the file is sparse: it takes no room on the disk).
    const QString large = folder() + QStringLiteral("/large.mcr");
    {
        // The inner block closes the file before it is read back.
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(kedit_max_size + 1));
    }
    bytes.clear();
    EXPECT_EQ(read_kedit_file(large, kedit_max_size, bytes, error), KEDIT_READ::too_large);
    EXPECT_TRUE(bytes.isEmpty());
    QFile::remove(large);

    EXPECT_EQ(read_kedit_file(folder() + QStringLiteral("/missing.mcr"), kedit_max_size, bytes, error),
              KEDIT_READ::cannot_open);
    EXPECT_TRUE(error.contains(QStringLiteral("missing.mcr")));
    // A folder exists but is still refused, with a message of its own; the empty path after it
    // must fail in the same way.
    EXPECT_EQ(read_kedit_file(folder(), kedit_max_size, bytes, error), KEDIT_READ::cannot_open);
    EXPECT_EQ(error, QStringLiteral("'%1' is not a file").arg(folder()));
    EXPECT_EQ(read_kedit_file(QString(), kedit_max_size, bytes, error), KEDIT_READ::cannot_open);
}
