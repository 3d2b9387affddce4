// Socket names: a path fits when its bytes (as the file system takes them) leave room for
// the terminating zero of the address's 108-byte field.
#include "platform/local_socket_path.h"

#include <QString>
#include <gtest/gtest.h>

TEST(LocalSocketPath, PathsAreMeasuredInTheBytesTheSystemTakes)
{
    EXPECT_EQ(local_socket_path_limit(), 107);
    const struct {
        const char* name;
        QString path;
        bool fits;
    } cases[] = {
        {"short", QStringLiteral("/run/user/1000/VellastroMainClass"), true},
        {"107 bytes", QLatin1Char('/') + QString(106, u'a'), true},
        {"108 bytes", QLatin1Char('/') + QString(107, u'a'), false},
        // A slash and 53 letters of two bytes each: 54 characters, 107 bytes.
        {"two-byte letters", QLatin1Char('/') + QString(53, QChar(0x00E9)), true},
        {"two-byte letters, one more", QLatin1Char('/') + QString(54, QChar(0x00E9)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString problem = local_socket_path_problem(c.path);
        EXPECT_EQ(problem.isEmpty(), c.fits) << problem.toStdString();
        if (!c.fits) {
            EXPECT_TRUE(problem.contains(c.path));
            EXPECT_TRUE(problem.contains(QStringLiteral("at most 107")));
        }
    }
}
