// A graphic built by a K program (samples/title_model.mcr, without its report): its tree
// written to a file, read back and written again gives the same bytes. (The same program
// played by the real program headless: tests/app/title_program_run_test.cpp.)
#include "core/memfile.h"
#include "core/kobj_list.h"
#include "core/uint_array.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/root.h"
#include "model/shape.h"
#include "model_fixture.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
// Returns an empty string when the sample can't be opened, which the test turns into a stop. If
// the marker text were missing, indexOf would give -1 and left(-1) the whole text, so the report
// would be run as well.
QString sample_program()
{
    QFile file(source_path(QStringLiteral("samples/title_model.mcr")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    return text.left(text.indexOf(QStringLiteral("# The report")));
}

QByteArray write_tree(ROOT* root, const QString& path)
{
    {
        // The block destroys the archive first and the file last, both before the path is opened
        // again, so nothing still held by either is missed by the read.
        DISK_FILE file;
        file.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
        DIVUD_DOC scratch;
        ARCHIVE archive(&file, ARCHIVE::store, &scratch);
        archive.WriteObject(root);
        scratch.SerializeExtra(archive);
    }
    QFile written(path);
    // EXPECT, because ASSERT can't be used in a function that returns a value; a failed open gives
    // empty bytes.
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return written.readAll();
}

KPTR<ROOT> read_tree(const QString& path)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    DIVUD_DOC scratch;
    ARCHIVE archive(&file, ARCHIVE::load, &scratch);
    // The reads follow the order of write_tree: the root, then the document's extra data. An
    // object of another class casts to null, which the caller checks.
    KPTR<ROOT> root(dynamic_cast<ROOT*>(static_cast<KOBJ*>(archive.ReadObject(ROOT::StaticSerialClass()))));
    scratch.SerializeExtra(archive);
    return root;
}

QStringList layer_names(ROOT* root)
{
    QStringList names;
    for (KNODE* at = root->GetFirstChild(); at; at = at->GetNext()) {
        QString name;
        if (auto* layer = dynamic_cast<LAYER*>(at))
            layer->GetLayerName(name);
        // A child that isn't a layer adds an empty name, so the list has one entry for each child.
        names << name;
    }
    return names;
}

class TitleProgramTest : public ModelTest {};

TEST_F(TitleProgramTest, AGraphicBuiltByAProgramReadsBackAsTheSameBytes)
{
    const QString program = sample_program();
    ASSERT_FALSE(program.isEmpty());
    Document();
    Run(program);
    KPTR<ROOT> root(Document()->GetRootIfAny());
    ASSERT_TRUE(root);
    EXPECT_EQ(layer_names(root.get()), QStringList({"Sun", "Lower third", "Sky"}));
    EXPECT_TRUE(dynamic_cast<ELLIPSE*>(root->GetFirstChild()));
    EXPECT_EQ(k_text(*execute_command_text(QStringLiteral("$names"))), QStringLiteral("[Sun][Lower third][Sky]"));
    EXPECT_EQ(k_int(*execute_command_text(QStringLiteral("equivalent $copy $sun"))), 1);

    const QString first = test_root_dir() + QStringLiteral("/first.kvo");
    const QString second = test_root_dir() + QStringLiteral("/second.kvo");
    const QByteArray written = write_tree(root.get(), first);
    KPTR<ROOT> back = read_tree(first);
    ASSERT_TRUE(back);
    // The document used for reading was a local of read_tree and is gone by now, so the root must
    // not refer to it.
    EXPECT_EQ(back->Document(), nullptr);
    EXPECT_EQ(layer_names(back.get()), layer_names(root.get()));
    KNODE* live = root->GetFirstChild();
    // Stops at the shorter list; the comparison of names above has already shown that the child
    // counts match.
    for (KNODE* read = back->GetFirstChild(); read && live; read = read->GetNext(), live = live->GetNext())
        EXPECT_TRUE(read->IsEquivalent(live));
    EXPECT_EQ(write_tree(back.get(), second), written);
    // A memory image (undo, clipboard) keeps the tree as it is, without default parts.
    const QByteArray image = memory_bytes(root.get());
    // The tree read from the file gives equal file bytes but another memory image, so bytes of the
    // two forms can't stand in for each other.
    KPTR<KOBJ> copy(read_memory_object(image));
    EXPECT_EQ(memory_bytes(copy.get()), image);
    EXPECT_NE(image, memory_bytes(back.get()));
}
} // namespace
