// The fuzz targets' seeds of the title model: each seed file is read the way its target
// reads it, to its last byte, and holds the classes it is there for.
#include "core/int_string.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "geometry/tform.h"
#include "core/world_coords.h"
#include "model_fixture.h"
#include "render/char_class.h"
#include "render/details.h"
#include "platform/archive.h"
#include "shell/checkpoint.h"
#include "shell/divud_doc.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <vector>

namespace
{
QString corpus_folder(const QString& target)
{
    return source_path(QStringLiteral("fuzz/corpus/") + target);
}

QByteArray seed(const QString& target, const QString& name)
{
    QFile file(corpus_folder(target) + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

// The class names of an object and, for a node, of everything below it.
void collect_classes(const KOBJ* object, QSet<QString>& names)
{
    if (!object)
        return;
    names.insert(QString::fromLatin1(object->GetSerialClass()->name));
    if (const auto* node = dynamic_cast<const KNODE*>(object))
        for (const KNODE* child = node->GetFirstChild(); child; child = child->GetNext())
            collect_classes(child, names);
    if (const auto* look = dynamic_cast<const LOOK*>(object))
        for (int i = 0; i < look->GetDetailCount(); ++i)
            collect_classes(look->DetailAt(i), names);
    if (auto* node = const_cast<DNODE*>(dynamic_cast<const DNODE*>(object))) {
        collect_classes(node->GetLook(), names);
        collect_classes(node->GetFbox(false), names);
        collect_classes(node->GetTform(false), names);
    }
}

class FuzzSeedTest : public ModelTest {};

TEST_F(FuzzSeedTest, TheArchiveTargetsSeedHoldsAGraphicsTree)
{
    const QByteArray bytes = seed(QStringLiteral("archive"), QStringLiteral("title_tree.bin"));
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    KOBJ_LIST list;
    UINT_ARRAY numbers;
    ARCHIVE reader(&file, ARCHIVE::load);
    list.Serialize(reader);
    numbers.Serialize(reader);
    EXPECT_EQ(reader.BytesLeft(), 0);
    QSet<QString> names;
    for (KOBJ_LIST::POSITION at = list.GetHeadPosition(); at;)
        collect_classes(list.GetNext(at), names);
    for (const char* expected : {"ROOT", "RECTANGLE", "ELLIPSE", "LOOK", "FACE", "EDGE", "SHADOW", "FBOX", "TFORM"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
}

// A seed of the title model's target read as the target reads it: the layer description,
// then objects to the last byte.
struct TITLE_SEED {
    int kind = INT_STRING::kind_none;
    std::vector<KPTR<KOBJ>> objects;
};

TITLE_SEED read_title_seed(const QString& name)
{
    const QByteArray bytes = seed(QStringLiteral("title_model"), name);
    TITLE_SEED read;
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    DIVUD_DOC document;
    ARCHIVE reader(&file, ARCHIVE::load, &document);
    LAYER_DESC desc;
    desc.Serialize(reader);
    read.kind = desc.kind;
    while (reader.BytesLeft() > 0)
        read.objects.emplace_back(static_cast<KOBJ*>(reader.ReadObject(KOBJ::StaticSerialClass())));
    return read;
}

TEST_F(FuzzSeedTest, TheTitleModelTargetsSeedsReadWhole)
{
    const QDir folder(corpus_folder(QStringLiteral("title_model")));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const TITLE_SEED read = read_title_seed(name);
        EXPECT_NE(read.kind, INT_STRING::kind_none) << name.toStdString();
        EXPECT_FALSE(read.objects.empty()) << name.toStdString();
        for (const KPTR<KOBJ>& object : read.objects)
            EXPECT_TRUE(object) << name.toStdString();
    }
}

// The drawn title's seeds hold what a drawn title is saved with: the letters' and the
// shape's glyph descriptors, the letters' sharing one font that later descriptors name by a
// back-reference (the document file also holds the glyphs' pictures).
TEST_F(FuzzSeedTest, TheDrawnTitleSeedsHoldGlyphDescriptors)
{
    const QByteArray model = seed(QStringLiteral("title_model"), QStringLiteral("drawn_title.bin"));
    const QByteArray document = seed(QStringLiteral("title_doc"), QStringLiteral("drawn.kvo"));
    for (const char* name : {"LTR_GLYPH_DESC", "SHAPE_GLYPH_DESC", "FONT"}) {
        EXPECT_TRUE(model.contains(name)) << name;
        EXPECT_TRUE(document.contains(name)) << name;
    }
    EXPECT_TRUE(document.contains("PIXARR"));
    const TITLE_SEED read = read_title_seed(QStringLiteral("drawn_title.bin"));
    ASSERT_EQ(read.objects.size(), 1u);
    auto* root = dynamic_cast<ROOT*>(read.objects[0].get());
    ASSERT_TRUE(root);
    int drawn = 0;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && dynamic_cast<LETTER*>(node) && node->GetGlyphDesc())
            ++drawn;
    EXPECT_GE(drawn, 4);
}

TEST_F(FuzzSeedTest, TheTitleModelTargetsTextSeedHoldsFieldsThatLayOut)
{
    const TITLE_SEED read = read_title_seed(QStringLiteral("text_fields.bin"));
    ASSERT_EQ(read.objects.size(), 3u);
    auto* root = dynamic_cast<ROOT*>(read.objects[0].get());
    auto* tabs = dynamic_cast<TABLIST*>(read.objects[1].get());
    auto* letter = dynamic_cast<LETTER*>(read.objects[2].get());
    ASSERT_TRUE(root && tabs && letter);
    auto* headline = dynamic_cast<FIELD*>(root->GetFirstChild());
    auto* curved = dynamic_cast<FIELD*>(root->GetLastChild());
    ASSERT_TRUE(headline && curved);
    EXPECT_EQ(tabs->Count(), 3);
    EXPECT_TRUE(headline->GetTabList()->IsEquivalent(tabs));
    EXPECT_FALSE(headline->UpdateMacro().isEmpty());
    EXPECT_TRUE(curved->GetBaseline());
    QSet<char16_t> codes;
    for (FIELD* field : {headline, curved}) {
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter()) {
            codes.insert(at->Code());
            at->UpdateLayout();
        }
        EXPECT_GT(field->GetRowCount(), 1);
    }
    for (const char16_t code : {char16_t(tc_tab), char16_t(tc_centerrow), char16_t(tc_left), char16_t(tc_center), char16_t(tc_right), char16_t(tc_spacer), char16_t(tc_speed), char16_t(0x5d0)})
        EXPECT_TRUE(codes.contains(code)) << int(code);
}
} // namespace

namespace
{
// Every seed of the title document's target is a whole native file that opens as the
// target opens it, with the body schema it stands for; a drawn title's glyph records
// follow its body (they are read when a glyph is wanted).
TEST_F(FuzzSeedTest, TheTitleDocumentSeedsAreWholeTitles)
{
    struct SEED {
        const char* name;
        uint32_t schema;
        int layers;
        bool glyph_records = false;
    };
    const SEED seeds[] = {{"typed.kvo", 3, 1},      {"typed.qvx", 3, 1},  {"associated.kvo", 8, 1},
                          {"shapes.kvo", 3, 3},     {"drawn.kvo", 3, 3, true}};
    for (const SEED& s : seeds) {
        const QByteArray bytes = seed(QStringLiteral("title_doc"), QString::fromUtf8(s.name));
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        file.Attach(bytes.constData(), bytes.size());
        KGEN_DOC document;
        ASSERT_EQ(document.LoadFromFile(QStringLiteral("/fuzz/") + QString::fromUtf8(s.name), &file, 1), 1)
            << s.name << ": " << document.GetLoadWarnings().ErrorText().toStdString();
        EXPECT_EQ(document.GetLoadedSchema(), s.schema) << s.name;
        EXPECT_EQ(document.GetLayerCount(), s.layers) << s.name;
        if (s.glyph_records)
            EXPECT_TRUE(bytes.mid(int(file.Position())).contains("GLYPH")) << s.name;
        else
            EXPECT_EQ(file.Position(), file.Length()) << s.name;
    }
}
} // namespace

namespace
{
// The tab list target's seeds are tab lists one after another, read to the last byte; the
// one that holds them all holds every stop type.
TEST_F(FuzzSeedTest, TheTabListSeedsAreTabLists)
{
    const QDir folder(corpus_folder(QStringLiteral("tablist")));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(names.size(), 2);
    for (const QString& name : names) {
        const QByteArray bytes = seed(QStringLiteral("tablist"), name);
        MEMFILE file;
        file.Attach(bytes.constData(), bytes.size());
        ARCHIVE reader(&file, ARCHIVE::load);
        QSet<int> types;
        int lists = 0;
        while (reader.BytesLeft() > 0) {
            KPTR<KOBJ> object(static_cast<KOBJ*>(reader.ReadObject(TABLIST::StaticSerialClass())));
            const auto* list = dynamic_cast<const TABLIST*>(object.get());
            ASSERT_TRUE(list) << name.toStdString();
            for (const TAB_STOP& stop : list->Stops())
                types.insert(stop.type);
            ++lists;
        }
        EXPECT_GT(lists, 0) << name.toStdString();
        if (name == QStringLiteral("all_lists.arc")) {
            EXPECT_EQ(types, (QSet<int>{tc_left, tc_center, tc_right, tc_decimal}));
        }
    }
}
} // namespace
