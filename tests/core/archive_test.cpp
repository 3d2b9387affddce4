#include "archive_bytes.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "support/test_env.h"
#include "test_objects.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <random>

// A document as the core sees one: its file's release and build, and the objects of one
// pass (an equivalent object already shared is moved to the front and returned).
class ARCHIVE_TEST_DOC : public SERIAL_OBJECT, public ARCHIVE_DOCUMENT {
public:
    ~ARCHIVE_TEST_DOC() override
    {
        shared.RemoveAll();
        referenced.RemoveAll();
    }
    int GetBuildNumber() const override { return build; }
    bool IsOldFormat() const override { return build == 0; }
    QString GetRelease() const override { return release; }
    KOBJ* ShareEquivalent(KOBJ* object) override
    {
        for (KOBJ* held : shared)
            if (held->IsEquivalent(object)) {
                shared.MoveToHead(held);
                return held;
            }
        shared.AddHead(object);
        return object;
    }
    void NoteReferencedObject(KOBJ* object) override { referenced.AddTail(object); }

    int build = 1;
    QString release;
    KOBJ_LIST shared;
    KOBJ_LIST referenced;
};

namespace
{
int live_test_objects()
{
    return TEST_OBJ::kclass_TEST_OBJ.instance_count + TEST_SUB::kclass_TEST_SUB.instance_count +
           TEST_OTHER::kclass_TEST_OTHER.instance_count;
}

class ArchiveTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        KOBJ::FreeTempList();
        EXPECT_EQ(live_test_objects(), 0);
    }
};
} // namespace

TEST_F(ArchiveTest, AListHoldingABAWritesClassAndObjectBackReferences)
{
    MEMFILE file;
    {
        KPTR<TEST_OBJ> a = new TEST_OBJ(1);
        KPTR<TEST_OBJ> b = new TEST_OBJ(2);
        KOBJ_LIST list;
        list.AddTail(a.get());
        list.AddTail(b.get());
        list.AddTail(a.get());
        ARCHIVE archive(&file, ARCHIVE::store);
        list.Serialize(archive);
    }
    const QByteArray expected = QByteArray::fromHex("0100"                          // list schema
                                                    "0300"                          // count
                                                    "ffff" "0200" "0800"            // new class, schema, name length
                                                    "544553545f4f424a"              // "TEST_OBJ"
                                                    "0200" "01000000" "fffeff00" "0000"   // A: schema, value, text, child
                                                    "0180"                          // class back-reference (index 1)
                                                    "0200" "02000000" "fffeff00" "0000"   // B
                                                    "0200");                        // object back-reference to A
    EXPECT_EQ(bytes_of(file).toHex(), expected.toHex());

    file.Seek(0);
    KOBJ_LIST loaded;
    {
        ARCHIVE reader(&file, ARCHIVE::load);
        loaded.Serialize(reader);
        EXPECT_EQ(loaded.GetHead()->RefCount(), 3);   // and the archive's, until it ends
    }
    ASSERT_EQ(loaded.GetCount(), 3);
    KOBJ_LIST::POSITION pos = loaded.GetHeadPosition();
    KOBJ* first = loaded.GetNext(pos);
    KOBJ* second = loaded.GetNext(pos);
    KOBJ* third = loaded.GetNext(pos);
    EXPECT_EQ(first, third);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->RefCount(), 2);    // one count per entry
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_FALSE(first->OnTempList());
    EXPECT_EQ(static_cast<TEST_OBJ*>(second)->value, 2);
    KOBJ::FreeTempList();
    EXPECT_EQ(live_test_objects(), 2);   // the list holds them
}

TEST_F(ArchiveTest, CountedReferencesCheckTheirClass)
{
    // Storing a reference to an object of the wrong class throws before anything is written.
    {
        MEMFILE file;
        KPTR<TEST_OBJ> holder = new TEST_OBJ;
        holder->child = new TEST_OTHER;
        KPTR<TEST_SUB> wrong;
        wrong.Slot() = nullptr;
        KOBJ* other = holder->child.get();
        ARCHIVE archive(&file, ARCHIVE::store);
        try {
            KOBJ::SerializePtr(holder->child.Slot(), archive, TEST_OBJ::StaticSerialClass());
            FAIL();
        } catch (const DIVUD_EXCEPTION& e) {
            EXPECT_EQ(e.Code(), 0);
            EXPECT_EQ(e.Text(), QString("TEST_OBJ pointer is pointing to a TEST_OTHER"));
        }
        EXPECT_EQ(file.Length(), 0);
        EXPECT_EQ(holder->child.get(), other);
    }
    // Loading one raises badClass, and the slot keeps what it had.
    {
        MEMFILE file;
        {
            KPTR<KOBJ> other = new TEST_OTHER;
            ARCHIVE archive(&file, ARCHIVE::store);
            KOBJ::SerializePtr(other.Slot(), archive, KOBJ::StaticSerialClass());
        }
        file.Seek(0);
        KPTR<TEST_OBJ> slot = new TEST_OBJ(9);
        ARCHIVE reader(&file, ARCHIVE::load);
        try {
            slot.Serialize(reader);
            FAIL();
        } catch (const ARCHIVE_ERROR& e) {
            EXPECT_EQ(e.cause(), ARCHIVE_ERROR::badClass);
        }
        EXPECT_EQ(slot->value, 9);
    }
    // A derived class is accepted where its base is expected; null stays null.
    {
        MEMFILE file;
        {
            KPTR<TEST_OBJ> sub = new TEST_SUB;
            KPTR<TEST_OBJ> none;
            ARCHIVE archive(&file, ARCHIVE::store);
            sub.Serialize(archive);
            none.Serialize(archive);
        }
        file.Seek(0);
        KPTR<TEST_OBJ> sub, none = new TEST_OBJ;
        ARCHIVE reader(&file, ARCHIVE::load);
        sub.Serialize(reader);
        none.Serialize(reader);
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->GetClassName(), QString("TEST_SUB"));
        EXPECT_FALSE(none);
    }
}

TEST_F(ArchiveTest, WhatAReadListedOutlivesItsHoldersUntilTheArchiveEnds)
{
    // A and B share the child C. Whoever reads A may let go of it (and so of C) before B's
    // back-reference to C is read: C must still be there.
    MEMFILE file;
    {
        KPTR<TEST_OBJ> a = new TEST_OBJ(1), b = new TEST_OBJ(2);
        a->child = b->child = new TEST_OBJ(3);
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteObject(a.get());
        archive.WriteObject(b.get());
    }
    file.Seek(0);
    KPTR<TEST_OBJ> b;
    {
        ARCHIVE reader(&file, ARCHIVE::load);
        {
            KPTR<TEST_OBJ> a = static_cast<TEST_OBJ*>(reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ)));
            ASSERT_TRUE(a);
        }
        b = static_cast<TEST_OBJ*>(reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ)));
        ASSERT_TRUE(b && b->child);
        EXPECT_EQ(static_cast<TEST_OBJ*>(b->child.get())->value, 3);
        EXPECT_EQ(live_test_objects(), 3);
    }
    // At the end an object that only the archive held (A) is a temporary, as a fresh one is.
    EXPECT_EQ(b->RefCount(), 1);
    KOBJ::FreeTempList();
    EXPECT_EQ(live_test_objects(), 2);
    EXPECT_EQ(b->child->RefCount(), 1);

    // A read whose result nobody took yet still hands it back.
    file.Seek(0);
    KOBJ* returned;
    {
        ARCHIVE reader(&file, ARCHIVE::load);
        returned = static_cast<KOBJ*>(reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ)));
    }
    EXPECT_TRUE(returned->OnTempList());
    EXPECT_EQ(static_cast<TEST_OBJ*>(returned)->value, 1);
}

TEST_F(ArchiveTest, AReadThatFailsFreesWhatOnlyTheArchiveHeldAtOnce)
{
    MEMFILE file;
    {
        KPTR<TEST_OBJ> a = new TEST_OBJ(1), b = new TEST_OBJ(2);
        a->child = new TEST_OBJ(3);
        b->child = new TEST_OTHER;
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteObject(a.get());
        archive.WriteObject(b.get());
    }
    const QByteArray whole = bytes_of(file);
    // A and its child read whole and let go of; B's child cut off: nothing the read made
    // is left, not even on the temporary list, for whatever runs next.
    const QByteArray cut = whole.left(whole.size() - 2);
    MEMFILE damaged;
    damaged.Attach(cut.constData(), cut.size());
    KOBJ::FreeTempList();
    EXPECT_THROW(
        {
            ARCHIVE reader(&damaged, ARCHIVE::load);
            EXPECT_TRUE(reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ)));
            reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ));
        },
        ARCHIVE_ERROR);
    EXPECT_EQ(KOBJ::TempListCount(), 0);
    EXPECT_EQ(live_test_objects(), 0);

    // A read made while an exception is on its way out (a clean-up that restores what it
    // saved) has not failed: its result is handed back as after any read.
    struct READ_WHILE_UNWINDING {
        MEMFILE* file;
        KOBJ** result;
        ~READ_WHILE_UNWINDING()
        {
            file->Seek(0);
            ARCHIVE reader(file, ARCHIVE::load);
            *result = static_cast<KOBJ*>(reader.ReadObject(SERIAL_CLASS_OF(TEST_OBJ)));
        }
    };
    KOBJ* returned = nullptr;
    try {
        READ_WHILE_UNWINDING restore{&file, &returned};
        throw ARCHIVE_ERROR(ARCHIVE_ERROR::endOfFile, QString());
    } catch (const ARCHIVE_ERROR&) {
    }
    ASSERT_TRUE(returned);
    EXPECT_TRUE(returned->OnTempList());
    EXPECT_EQ(static_cast<TEST_OBJ*>(returned)->value, 1);
    EXPECT_EQ(static_cast<TEST_OBJ*>(static_cast<TEST_OBJ*>(returned)->child.get())->value, 3);
}

TEST_F(ArchiveTest, SharingArchivesWriteEquivalentObjectsOnce)
{
    struct ROW {
        const char* name;
        bool memfile_sharing;
        bool expect_shared;
    } rows[] = {
        {"memory image without sharing", false, false},
        {"memory image with sharing", true, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        ARCHIVE_TEST_DOC document;
        MEMFILE file;
        file.Reset(row.memfile_sharing ? 1 : 0);
        {
            KPTR<TEST_OBJ> a = new TEST_OBJ(7), b = new TEST_OBJ(7);
            a->sharable = b->sharable = true;
            ARCHIVE archive(&file, ARCHIVE::store, &document);
            a.Serialize(archive);
            b.Serialize(archive);
        }
        file.Seek(0);
        KPTR<TEST_OBJ> a, b;
        ARCHIVE reader(&file, ARCHIVE::load, &document);
        a.Serialize(reader);
        b.Serialize(reader);
        EXPECT_EQ(a.get() == b.get(), row.expect_shared);
        EXPECT_EQ(b->value, 7);
        EXPECT_EQ(document.shared.GetCount(), row.expect_shared ? 1 : 0);
        // Written: every distinct object; read: every object first met.
        EXPECT_EQ(document.referenced.GetCount(), row.expect_shared ? 2 : 4);
    }
}

TEST_F(ArchiveTest, SchemaNumbers)
{
    ARCHIVE_TEST_DOC document;
    document.release = "4.2";
    document.build = 317;
    KPTR<TEST_OBJ> object = new TEST_OBJ;
    struct ROW {
        const char* name;
        uint16_t stored;
        bool accepted;
    } rows[] = {{"older", 1, true}, {"same", 2, true}, {"newer", 3, false}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MEMFILE file;
        {
            ARCHIVE archive(&file, ARCHIVE::store);
            serialize_schema(archive, object.get(), row.stored);
        }
        file.Seek(0);
        ARCHIVE reader(&file, ARCHIVE::load, &document);
        try {
            EXPECT_EQ(serialize_schema(reader, object.get(), 2), row.stored);
            EXPECT_TRUE(row.accepted);
        } catch (const DIVUD_EXCEPTION& e) {
            EXPECT_FALSE(row.accepted);
            EXPECT_EQ(e.Code(), 0);
            EXPECT_EQ(e.Text(), QString("Incompatible TEST_OBJ created with Release 4.2 Build 317"));
        }
    }
    // Without an object or a document.
    MEMFILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        serialize_schema(archive, nullptr, 9);
    }
    file.Seek(0);
    ARCHIVE reader(&file, ARCHIVE::load);
    try {
        serialize_schema(reader, nullptr, 1);
        FAIL();
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Text(), QString("Incompatible Object created with Release  Build 0"));
    }
    // Files of the old header form carry no schema words: nothing is read.
    document.build = 0;
    MEMFILE empty;
    ARCHIVE old_reader(&empty, ARCHIVE::load, &document);
    EXPECT_EQ(serialize_schema(old_reader, object.get(), 5), 1);
}

TEST_F(ArchiveTest, ArchiveQueriesFollowTheFileKind)
{
    MEMFILE undo_image;
    MEMORY_FILE plain_memory;
    DISK_FILE disk;
    disk.Open(test_root_dir() + "/tmp/doc.bin", DISK_FILE::ReadWrite | DISK_FILE::Create);
    ARCHIVE undo(&undo_image, ARCHIVE::store), plain(&plain_memory, ARCHIVE::store), file(&disk, ARCHIVE::store);

    EXPECT_FALSE(archive_is_file_save(undo));
    EXPECT_FALSE(archive_is_file_save(plain));
    EXPECT_TRUE(archive_is_file_save(file));
    EXPECT_TRUE(archive_shares_objects(file));
    EXPECT_FALSE(archive_shares_objects(undo));
    EXPECT_TRUE(archive_stores_glyphs(file));

    undo_image.SetFileArchiveFlag(1);
    EXPECT_TRUE(archive_is_file_save(undo));
    EXPECT_EQ(archive_set_glyph_flag(undo, 1), 0u);
    EXPECT_TRUE(archive_stores_glyphs(undo));
    EXPECT_EQ(archive_set_glyph_flag(file, 0), 1u);
    EXPECT_EQ(archive_set_glyph_flag(plain, 1), 0u);
    undo_image.Reset(1);
    EXPECT_TRUE(archive_shares_objects(undo));

    KPTR<TEST_OBJ> object = new TEST_OBJ;
    EXPECT_FALSE(archive_has_stored(undo, object.get()));
    object.Serialize(undo);
    EXPECT_TRUE(archive_has_stored(undo, object.get()));

    ARCHIVE_FILE_STATUS status;
    disk.Write("abc", 3);
    ASSERT_TRUE(archive_file_status(file, &status));
    EXPECT_EQ(status.size, 3);
    EXPECT_TRUE(status.path.endsWith("doc.bin"));
    EXPECT_GT(status.modified_msecs, 0);
    EXPECT_EQ(archive_document(file), nullptr);
}

TEST_F(ArchiveTest, UnsignedArrays)
{
    MEMFILE file;
    {
        UINT_ARRAY empty, numbers;
        numbers.values = {1, 0xFFFFFFFF};
        ARCHIVE archive(&file, ARCHIVE::store);
        empty.Serialize(archive);
        numbers.Serialize(archive);
    }
    EXPECT_EQ(bytes_of(file).toHex(), QByteArray("00000000" "02000000" "01000000" "ffffffff"));
    file.Seek(0);
    ARCHIVE reader(&file, ARCHIVE::load);
    UINT_ARRAY empty, numbers;
    empty.Serialize(reader);
    numbers.Serialize(reader);
    EXPECT_TRUE(empty.values.empty());
    EXPECT_EQ(numbers.values, (std::vector<uint32_t>{1, 0xFFFFFFFF}));

    // A count the file cannot hold raises endOfFile before the array grows.
    MEMFILE short_file;
    short_file.Attach("\xff\xff\xff\x0f\x01\x00\x00\x00", 8);
    ARCHIVE short_reader(&short_file, ARCHIVE::load);
    UINT_ARRAY target;
    try {
        target.Serialize(short_reader);
        FAIL();
    } catch (const ARCHIVE_ERROR& e) {
        EXPECT_EQ(e.cause(), ARCHIVE_ERROR::endOfFile);
    }
    EXPECT_TRUE(target.values.empty());
}

// A document image with nested references, strings and arrays, damaged in every way a
// few hundred generated cases can: each load ends in success or an archive error, with no
// crash and no object left behind.
TEST_F(ArchiveTest, TruncatedAndBitFlippedArchivesAreRefusedCleanly)
{
    MEMFILE file;
    {
        KOBJ_LIST list;
        KPTR<TEST_OBJ> shared = new TEST_OBJ(3);
        shared->text = QString::fromUtf8("Überschrift – Title");
        for (int i = 0; i < 6; ++i) {
            auto* item = i % 2 ? new TEST_SUB : new TEST_OBJ(i);
            item->text = QString(i * 40, QChar('a' + i));
            item->child = i % 3 ? static_cast<KOBJ*>(shared.get()) : new TEST_OTHER;
            list.AddTail(item);
        }
        list.AddTail(shared.get());
        UINT_ARRAY numbers;
        numbers.values = {1, 2, 3, 4};
        ARCHIVE archive(&file, ARCHIVE::store);
        list.Serialize(archive);
        numbers.Serialize(archive);
    }
    const QByteArray good = bytes_of(file);

    auto try_load = [](const QByteArray& bytes) {
        MEMFILE damaged;
        damaged.Attach(bytes.constData(), bytes.size());
        try {
            KOBJ_LIST list;
            UINT_ARRAY numbers;
            ARCHIVE reader(&damaged, ARCHIVE::load);
            list.Serialize(reader);
            numbers.Serialize(reader);
            return 0;
        } catch (const ARCHIVE_ERROR&) {
            return 1;
        } catch (const DIVUD_EXCEPTION&) {
            return 2;   // a schema word from the future
        }
    };

    EXPECT_EQ(try_load(good), 0);
    int refused = 0;
    for (int length = 0; length < good.size(); ++length) {
        const int result = try_load(good.left(length));
        EXPECT_NE(result, 0) << "truncated to " << length;
        refused += result != 0;
        EXPECT_EQ(KOBJ::TempListCount(), 0) << "truncated to " << length;
        KOBJ::FreeTempList();
        ASSERT_EQ(live_test_objects(), 0) << "truncated to " << length;
    }
    std::mt19937 random(20261212);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = good;
        const int flips = 1 + round % 4;
        for (int f = 0; f < flips; ++f) {
            const int at = std::uniform_int_distribution<int>(0, bytes.size() - 1)(random);
            bytes[at] = char(bytes[at] ^ (1 << std::uniform_int_distribution<int>(0, 7)(random)));
        }
        try_load(bytes);
        EXPECT_EQ(KOBJ::TempListCount(), 0) << "round " << round;
        KOBJ::FreeTempList();
        ASSERT_EQ(live_test_objects(), 0) << "round " << round;
    }
    EXPECT_EQ(refused, good.size());
}
