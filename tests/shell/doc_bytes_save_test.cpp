// A file written whole from bytes in memory: put in place only when every byte went out; a
// failure keeps the file that was there, leaves no temporary beside it and always says why,
// naming the file where nothing else does.
#include "doc_test_docs.h"
#include "refusing_save_file.h"

#include "core/errors.h"
#include "shell/doc_io.h"
#include "shell/doc_bytes_save.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{
class DocBytesSave : public ::testing::Test {
protected:
    void TearDown() override
    {
        set_doc_save_file_factory(nullptr);
        set_message_text(QString());
    }
};
} // namespace

TEST_F(DocBytesSave, TheBytesReplaceTheFileAndAFailureKeepsItAndSaysWhy)
{
    const QString folder = fresh_folder("doc_bytes_save");
    const QString path = folder + "/map.txt";
    ASSERT_TRUE(save_doc_bytes(path, "old\n", nullptr));
    QString why = "untouched";
    ASSERT_TRUE(save_doc_bytes(path, "new\n", &why));
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(why, "untouched");

    struct CASE {
        const char* name;
        QString target;
        bool refused;             // the commit raises the program's error
        const char* raised;       // its text
        const char* message;      // the thread's message text when it is raised
        QString reason;
    };
    const QString missing = folder + "/no such folder/map.txt";
    const CASE cases[] = {
        {"a folder that is not there", missing, false, "", "",
         "Bad path: " + missing + " (No such file or directory)"},
        {"the program's error with its text", path, true, "Quota of the share used up", "an older text",
         "Quota of the share used up"},
        {"raised again without a text of its own", path, true, "", "The share went away", "The share went away"},
        {"no text anywhere", path, true, "", "", "File error: " + path},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused)
            refuse_saves_with(QString::fromUtf8(c.raised));
        set_message_text(QString::fromUtf8(c.message));
        why.clear();
        EXPECT_FALSE(save_doc_bytes(c.target, "lost\n", &why));
        EXPECT_EQ(why.toStdString(), c.reason.toStdString());
        EXPECT_FALSE(save_doc_bytes(c.target, "lost\n", nullptr));
        set_doc_save_file_factory(nullptr);
        EXPECT_EQ(read_file(path), "new\n");
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"map.txt"});
    }
}
