// Number-or-name values: equality decided by the right side's kind, names that are
// numbers, the single and wildcard tests, and the archive form of both classes.
#include "core/int_string.h"

#include "core/memfile.h"
#include "platform/archive.h"
#include "platform/file_error.h"

#include <gtest/gtest.h>

namespace
{
TEST(IntStringTest, EqualityIsDecidedByTheRightHandKind)
{
    struct CASE {
        INT_STRING a;
        INT_STRING b;
        bool equal;
    };
    const QString x = QStringLiteral("x");
    // With a plain number on the right, the left side's name is ignored. With both kinds on the
    // right the name counts too, so 5 does not equal 5 with a name, yet 0 does equal 0 with a
    // name. A value of the unknown kind 7 is not equal even to the same value.
    const CASE cases[] = {
        {INT_STRING(), INT_STRING(), true},
        {INT_STRING(0), INT_STRING(0, x, INT_STRING::kind_both), true},
        {INT_STRING(0, x, INT_STRING::kind_both), INT_STRING(0), true},
        {INT_STRING(5), INT_STRING(5, x, INT_STRING::kind_both), false},
        {INT_STRING(5), INT_STRING(5), true},
        {INT_STRING(5), INT_STRING(6), false},
        {INT_STRING(x), INT_STRING(x), true},
        {INT_STRING(x), INT_STRING(QStringLiteral("X")), false},
        {INT_STRING(5, x, INT_STRING::kind_both), INT_STRING(5, x, INT_STRING::kind_both), true},
        {INT_STRING(5, x, INT_STRING::kind_both), INT_STRING(5, QStringLiteral("y"), INT_STRING::kind_both), false},
        {INT_STRING(), INT_STRING(0), false},
        {INT_STRING(1, x, 7), INT_STRING(1, x, 7), false},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.kind << "/" << c.a.number << " vs " << c.b.kind << "/" << c.b.number;
        // Inequality has to be the exact opposite in each row, the unknown kind included.
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(IntStringTest, NamesThatAreNumbersBecomeNumbers)
{
    struct CASE {
        INT_STRING value;
        bool numeric;
        int32_t kind;
        int32_t number;
    };
    const CASE cases[] = {
        {INT_STRING(QStringLiteral("12")), true, INT_STRING::kind_number, 12},
        {INT_STRING(QStringLiteral(" -7")), true, INT_STRING::kind_number, -7},
        {INT_STRING(QStringLiteral("12a")), false, INT_STRING::kind_name, 0},
        {INT_STRING(QStringLiteral("")), false, INT_STRING::kind_name, 0},
        {INT_STRING(QStringLiteral("99999999999")), true, INT_STRING::kind_number, 2147483647},
        {INT_STRING(4), true, INT_STRING::kind_number, 4},
        {INT_STRING(), false, INT_STRING::kind_none, 0},
    };
    // Taken by copy because MakeNumeric rewrites the value in place; kind and number are read from
    // it afterwards. A leading blank is accepted, a trailing letter is not, and 99999999999 is
    // held at 2147483647.
    for (CASE c : cases) {
        EXPECT_EQ(c.value.MakeNumeric(), c.numeric) << c.value.text.toStdString();
        EXPECT_EQ(c.value.kind, c.kind) << c.value.text.toStdString();
        EXPECT_EQ(c.value.number, c.number) << c.value.text.toStdString();
    }
    EXPECT_TRUE(INT_STRING(INT_STRING::no_number).IsUnsetNumber());
    EXPECT_TRUE(INT_STRING(3).IsSingle());
    // Zero is not a single value, and neither is a name with a star in it, which HasWildcard
    // reports.
    EXPECT_FALSE(INT_STRING(0).IsSingle());
    EXPECT_TRUE(INT_STRING(QStringLiteral("Title")).IsSingle());
    EXPECT_FALSE(INT_STRING(QStringLiteral("Title*")).IsSingle());
    EXPECT_TRUE(INT_STRING(QStringLiteral("Title*")).HasWildcard());
}

TEST(IntStringTest, DescriptionsKeepNumberTextAndKindInAnArchive)
{
    // Holders write descriptions as values: the schema word and the three fields.
    LAYER_DESC written(INT_STRING(3, QStringLiteral("Crawl"), INT_STRING::kind_both));
    MEMFILE image;
    {
        // The inner scope ends the archive before the bytes are taken from the file.
        ARCHIVE archive(&image, ARCHIVE::store);
        written.Serialize(archive);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    // What Serialize throws passes out to the caller, which the damage checks below rely on.
    const auto read = [](const QByteArray& data) {
        MEMFILE in;
        in.Attach(data.constData(), data.size());
        ARCHIVE archive(&in, ARCHIVE::load);
        LAYER_DESC desc;
        desc.Serialize(archive);
        return desc;
    };
    const LAYER_DESC desc = read(bytes);
    EXPECT_EQ(desc.number, 3);
    EXPECT_EQ(desc.text, QStringLiteral("Crawl"));
    EXPECT_EQ(desc.kind, INT_STRING::kind_both);

    // A kind the value does not have is damage; a short archive is too; so is a newer one.
    QByteArray damaged = bytes;
    // The kind is stored last in four bytes, low byte first, so this makes it 9.
    damaged[damaged.size() - 4] = 9;
    EXPECT_THROW(read(damaged), ARCHIVE_ERROR);
    // Cutting one byte leaves the kind incomplete.
    EXPECT_THROW(read(bytes.left(bytes.size() - 1)), ARCHIVE_ERROR);
    QByteArray newer = bytes;
    // The schema word comes first, so this turns it into 2. The type of the exception is left open
    // here.
    newer[0] = 2;
    EXPECT_ANY_THROW(read(newer));
}
} // namespace
