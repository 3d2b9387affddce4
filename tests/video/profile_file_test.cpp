// Profile files: one value set, everything else in the file kept; reading a value back.
#include "support/test_env.h"
#include "video/profile_file.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{
TEST(ProfileFile, SetsOneValueAndKeepsTheRest)
{
    // Each case sets the value X and compares the whole text. A section keeps the spelling it has
    // in the file, but a replaced key line is written anew: " mode = old" becomes "Mode=X". Names
    // match whole, so MODSET is not taken for Mode. A new key goes before the blank line that ends
    // its section, a missing section is added at the end, and CR LF becomes LF.
    const struct {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    } cases[] = {
        {"an empty file", "", "VideoOutput 1", "Mode", "[VideoOutput 1]\nMode=X\n"},
        {"a new key at the end of its section", "[VideoOutput 1]\nOther=1\n\n[VideoOutput 2]\nMode=A\n",
         "VideoOutput 1", "Mode", "[VideoOutput 1]\nOther=1\nMode=X\n\n[VideoOutput 2]\nMode=A\n"},
        {"a key replaced, names without regard to case", "[videooutput 1]\n mode = old\nMODSET=B\n", "VideoOutput 1",
         "Mode", "[videooutput 1]\nMode=X\nMODSET=B\n"},
        {"the same key in another section stays", "[VideoOutput 2]\nMode=A\n", "VideoOutput 1", "Mode",
         "[VideoOutput 2]\nMode=A\n[VideoOutput 1]\nMode=X\n"},
        {"CR LF lines and text that is no profile", "junk line\r\n[VideoOutput 1]\r\nMode=old\r\n=odd\r\n",
         "VideoOutput 1", "Mode", "junk line\n[VideoOutput 1]\nMode=X\n=odd\n"},
        {"a last line without its end", "[VideoOutput 1]\nMODSET=B", "VideoOutput 1", "Mode",
         "[VideoOutput 1]\nMODSET=B\nMode=X\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray after = profile_text_set(c.before, c.section, c.key, "X");
        EXPECT_EQ(after, QByteArray(c.after));
        // Reading back from the result shows that both functions match names alike, as with
        // "VideoOutput 1" under "[videooutput 1]".
        EXPECT_EQ(profile_text_get(after, c.section, c.key), "X");
    }
    // Null, which Qt keeps distinct from empty, marks a value that is not there; the Mode of
    // section A must not answer for B.
    EXPECT_TRUE(profile_text_get("[A]\nMode=1\n", "B", "Mode").isNull());
    EXPECT_TRUE(profile_text_get("", "A", "Mode").isNull());

    // The file: made when missing, rewritten whole; a file too large is left alone.
    const QString path = test_root_dir() + "/profile/dvr.ini";
    QDir().mkpath(test_root_dir() + "/profile");
    // Removes what an earlier run may have left, so the first write has to create the file.
    QFile::remove(path);
    ASSERT_TRUE(write_profile_string(path, "VideoOutput 1", "Mode", "KVEPCRGB.MOD"));
    ASSERT_TRUE(write_profile_string(path, "VideoOutput 1", "MODSET", "KVEPCRGB.MOD"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Opened without text mode, so the bytes are compared as they are on disk. The second write
    // must keep the first key.
    EXPECT_EQ(file.readAll(), QByteArray("[VideoOutput 1]\nMode=KVEPCRGB.MOD\nMODSET=KVEPCRGB.MOD\n"));
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused.
    file.write(QByteArray(profile_file_limit + 1, 'x'));
    file.close();
    EXPECT_FALSE(write_profile_string(path, "VideoOutput 1", "Mode", "X"));
    // An unchanged size shows that the refused write did not replace the file.
    EXPECT_EQ(QFile(path).size(), profile_file_limit + 1);
    // This path is the folder made above, which cannot be written as a file, so the call must
    // report failure.
    EXPECT_FALSE(write_profile_string(test_root_dir() + "/profile", "VideoOutput 1", "Mode", "X"));
    QFile::remove(path);
}
} // namespace
