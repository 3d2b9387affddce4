// The E-MEM register list: learning, the least recently used register, storing into and
// recalling registers past 64, its file, and which documents make the current item.
#include "automation/emem_doc.h"

#include "shell/doc_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{
// Each test runs with the document's hooks swapped for recorders, so a recall shows up as a line
// in performed instead of reading a message or erasing anything. Learn and Recall count registers
// from 1, while FileText, KindText, KeyOf and StampOf take an index from 0; FileText and KindText
// also accept -1 for the current item.
class EmemDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorders capture this fixture, so the earlier hooks are copied here and must be put
        // back before the fixture is destroyed.
        saved = emem_doc_hooks();
        EMEM_DOC_HOOKS& hooks = emem_doc_hooks();
        hooks.read_message = [this](const QString& file) { performed << QStringLiteral("read ") + file; };
        hooks.erase_layers = [this] { performed << QStringLiteral("erase layers"); };
        hooks.erase_background = [this] { performed << QStringLiteral("erase background"); };
        hooks.erase_all = [this] { performed << QStringLiteral("erase all"); };
    }
    void TearDown() override { emem_doc_hooks() = saved; }

    // Makes a graphic the current item, then learns it. The result is the register number it
    // landed in, counted from 1.
    int LearnFile(EMEM_DOC& list, const QString& file)
    {
        list.SetCurrent(file, emem_read, kind_graphic);
        return list.Learn();
    }

    EMEM_DOC_HOOKS saved;
    QStringList performed;
    QTemporaryDir folder;
};

// Appends four bytes, low byte first whatever the host's byte order: 100 becomes 64 00 00 00 in
// hex.
void append_i32(QByteArray* bytes, int32_t value)
{
    const int32_t little = qToLittleEndian(value);
    bytes->append(reinterpret_cast<const char*>(&little), 4);
}
} // namespace

TEST_F(EmemDoc, LearningTheSameFileTwiceRenewsItsRegister)
{
    EMEM_DOC list;
    EXPECT_EQ(LearnFile(list, "/g/a.vgr"), 1);
    EXPECT_EQ(LearnFile(list, "/g/b.vgr"), 2);
    const int stamp = list.StampOf(0);
    EXPECT_EQ(LearnFile(list, "/g/a.vgr"), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_GT(list.StampOf(0), stamp);
    list.SetCurrent(QString(), emem_erase_layers, 0);
    EXPECT_EQ(list.Learn(), 3);
    EXPECT_EQ(list.KindText(2), "ERASE LAYERS");
    EXPECT_EQ(list.FileText(2), "");

    EXPECT_EQ(list.Recall(1), 1);
    EXPECT_EQ(list.Recall(3), 1);
    // With three registers learned, 0 and 4 lie just outside the range. Such a recall returns 0
    // and runs no hook, so performed holds only the two entries of the recalls above.
    EXPECT_EQ(list.Recall(0), 0);
    EXPECT_EQ(list.Recall(4), 0);
    EXPECT_EQ(performed, QStringList({"read /g/a.vgr", "erase layers"}));
}

TEST_F(EmemDoc, AFullListOverwritesItsLeastRecentlyUsedRegister)
{
    EMEM_DOC list;
    for (int i = 1; i <= 64; ++i)
        ASSERT_EQ(LearnFile(list, QStringLiteral("/g/%1.vgr").arg(i)), i);
    // Register 1 was used since; register 2 is now the oldest.
    EXPECT_EQ(list.Recall(1), 1);
    EXPECT_EQ(LearnFile(list, "/g/new.vgr"), 2);
    EXPECT_EQ(list.FileText(1), "/g/new.vgr");
    EXPECT_EQ(list.Count(), 64);
    // Register 2 has just been filled and register 1 recalled, so the next one to give way is 3.
    EXPECT_EQ(LearnFile(list, "/g/newer.vgr"), 3);
}

TEST_F(EmemDoc, StoringIntoRegister70IsReachedOnlyByItsKey)
{
    EMEM_DOC list;
    for (int i = 1; i <= 10; ++i)
        LearnFile(list, QStringLiteral("/g/%1.vgr").arg(i));
    list.SetCurrent("/g/seventy.vgr", emem_read, kind_sequence);
    // 0x46 is 70, far past the ten learned registers. The item lands at index 10 with 70 as its
    // key, so Recall, which goes by position, finds nothing at 70 while RecallKey does.
    list.Store(0x46);   // an L message with the register field "046"
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list.KeyOf(10), 70);
    EXPECT_FALSE(list.Exists(70));
    EXPECT_EQ(list.Recall(70), 0);
    performed.clear();
    list.RecallKey(70);
    EXPECT_EQ(performed, QStringList({"read /g/seventy.vgr"}));
}

TEST_F(EmemDoc, OnlyGraphicsAndSequencesBecomeTheCurrentItem)
{
    EMEM_DOC list;
    list.SetCurrent("/g/a.vgr", emem_read, kind_graphic);
    // A still is ignored, so the graphic set before it stays current.
    list.SetCurrent("/p/picture.tga", emem_read, kind_stills);
    EXPECT_EQ(list.FileText(-1), "/g/a.vgr");
    list.SetCurrent("/s/run.seq", emem_read, kind_sequence);
    EXPECT_EQ(list.FileText(-1), "/s/run.seq");
    // The kind is acceptable here but the action 9 is not, and the current item keeps its read
    // action.
    list.SetCurrent("/x", 9, kind_graphic);
    EXPECT_EQ(list.KindText(-1), "READ MESSAGE");
}

TEST_F(EmemDoc, ListsRoundTripAndAFileClaiming100ItemsLoads64)
{
    EMEM_DOC list;
    LearnFile(list, "/g/a.vgr");
    list.SetCurrent(QString(), emem_erase_all, 0);
    list.Store(5);
    const QString path = folder.filePath("list.emm");
    ASSERT_EQ(list.SaveNativeToFile(path, true), 1);
    EMEM_DOC read;
    ASSERT_EQ(read.LoadFromFile(path, nullptr, 0), 1);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.FileText(0), "/g/a.vgr");
    EXPECT_EQ(read.KeyOf(1), 5);
    EXPECT_EQ(read.KindText(1), "ERASE ALL   ");
    EXPECT_EQ(read.FileText(-1), "");   // the current item is not stored

    // The header of an empty list, then a body that claims 100 items.
    EMEM_DOC empty;
    const QString empty_path = folder.filePath("empty.emm");
    ASSERT_EQ(empty.SaveNativeToFile(empty_path, true), 1);
    QFile file(empty_path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 10 bytes dropped are replaced by the 2 + 4 + 4 bytes appended below, so only the counts
    // differ from a valid empty list.
    QByteArray bytes = file.readAll().chopped(10);
    file.close();
    bytes.append("\x01\x00", 2);
    append_i32(&bytes, 100);
    append_i32(&bytes, 100);
    // Each item takes 14 bytes: three integers, a length of 1 and one letter. The second integer
    // is the key, so index 63 has key 64, and its letter is 'a' + 63 % 26 = 'l'.
    for (int i = 0; i < 100; ++i) {
        append_i32(&bytes, i);
        append_i32(&bytes, i + 1);
        append_i32(&bytes, emem_read);
        bytes.append(char(1));
        bytes.append(char('a' + i % 26));
    }
    QFile big(folder.filePath("big.emm"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(bytes);
    big.close();
    EMEM_DOC loaded;
    ASSERT_EQ(loaded.LoadFromFile(big.fileName(), nullptr, 0), 1) << loaded.GetLoadWarnings().ErrorText().toStdString();
    EXPECT_EQ(loaded.Count(), 64);
    EXPECT_EQ(loaded.KeyOf(63), 64);
    EXPECT_EQ(loaded.FileText(63), "l");

    // A cut file is refused and the list kept.
    QFile cut(folder.filePath("cut.emm"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // 700 bytes are 50 items of 14, so the file ends after item 50 while still claiming 100.
    cut.write(bytes.left(bytes.size() - 700));
    cut.close();
    EXPECT_EQ(loaded.LoadFromFile(cut.fileName(), nullptr, 0), 0);
    EXPECT_EQ(loaded.Count(), 64);
}
