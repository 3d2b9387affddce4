// The title document's background and whole-graphic operations: layers replaced from
// files (and refused whole when the file is missing or damaged), copies between graphics
// and when they are skipped, background and texture replacement, the sub-background, the
// "scroll" command and the layer limit of the restricted mode on reading.
#include "core/preference.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/color_shader.h"
#include "render/details.h"
#include "render/ramp.h"
#include "core/rescalable.h"
#include "render/texture.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "video/video_raster.h"
#include "model_fixture.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace
{
class KgenDocLayersTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/layers/");
        QDir().mkpath(m_folder);
        GetPreferences()->restrict_mode = PREFERENCE::restrict_native;
    }
    void TearDown() override
    {
        GetPreferences()->restrict_mode = PREFERENCE::restrict_native;
        ModelTest::TearDown();
    }
    QString Path(const QString& name) const { return m_folder + name; }
    // The integer a command gives.
    static int IntOf(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        return result.error.isEmpty() ? k_int(result.value) : -1;
    }

    static QStringList LayerNames(const KGEN_DOC& document)
    {
        QStringList names;
        for (int n = 1; n <= document.GetLayerCount(); ++n) {
            QString name;
            document.GetLayerName(n, name);
            names << name;
        }
        return names;
    }
    // The current graphic emptied and given named rectangles.
    KGEN_DOC* GraphicOf(const QStringList& names)
    {
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        for (const QString& name : names)
            Run(QStringLiteral("rectangle box=(fbox 100 -100 -200 200) layer_name=\"%1\"").arg(name));
        return document;
    }
    // A native file of a graphic of the named layers, saved from a document of its own.
    QString SavedGraphic(const QString& file, const QStringList& names)
    {
        KGEN_DOC* document = GraphicOf(names);
        const QString path = Path(file);
        EXPECT_EQ(document->SaveNative(path, true, false), 1);
        return path;
    }
    // A Targa picture of w x h opaque pixels of one colour (B, G, R).
    QString Picture(const QString& file, int w, int h, uint8_t b, uint8_t g, uint8_t r)
    {
        QByteArray bytes(18, '\0');
        bytes[2] = 2;
        qToLittleEndian<uint16_t>(uint16_t(w), bytes.data() + 12);
        qToLittleEndian<uint16_t>(uint16_t(h), bytes.data() + 14);
        bytes[16] = 32;
        bytes[17] = 8;
        for (int i = 0; i < w * h; ++i)
            bytes.append(char(b)).append(char(g)).append(char(r)).append(char(255));
        const QString path = Path(file);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path;
    }

    QString m_folder;
};

TEST_F(KgenDocLayersTest, ReplacedLayersKeepTheBackgroundAndAFailedReplaceChangesNothing)
{
    const QString good = SavedGraphic(QStringLiteral("two.kvo"), {"Sky", "Sun"});
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The tree ends where the thumbnail behind it begins.
    qsizetype tree_end = bytes.size();
    {
        KGEN_DOC reader;
        ASSERT_TRUE(reader.ReadHeader(good));
        if (reader.GetPreviewOffset() != 0)
            tree_end = qsizetype(reader.GetPreviewOffset());
    }
    const auto write = [this](const QString& name, const QByteArray& data) {
        QFile out(Path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        return Path(name);
    };
    struct CASE {
        const char* name;
        QString path;
        bool replaced;
    };
    const CASE cases[] = {
        {"a whole graphic", good, true},
        {"no such file", Path(QStringLiteral("missing.kvo")), false},
        {"cut short in its tree", write(QStringLiteral("short.kvo"), bytes.left(tree_end - 20)), false},
        {"only its header", write(QStringLiteral("header.kvo"), bytes.left(40)), false},
        {"bytes of nothing", write(QStringLiteral("noise.kvo"), QByteArray(300, '\x5a')), false},
        {"empty", write(QStringLiteral("empty.kvo"), QByteArray()), false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* document = GraphicOf({"Title", "Strap", "Logo"});
        Run(QStringLiteral("background_shader @red"));
        KPTR<SHADER> background(document->GetBackgroundShader());
        KPTR<TEXTURE> sub(new TEXTURE());
        document->SetSubBackgroundShader(sub.get(), false);
        ASSERT_FALSE(document->IsBackgroundHidden());

        EXPECT_EQ(document->ReplaceLayers(c.path, 0), c.replaced);
        EXPECT_EQ(LayerNames(*document),
                  c.replaced ? QStringList({"Sky", "Sun"}) : QStringList({"Title", "Strap", "Logo"}));
        EXPECT_EQ(document->GetBackgroundShader(), background.get());
        EXPECT_FALSE(document->IsBackgroundHidden());
        EXPECT_EQ(document->GetSubBackgroundShader(), sub.get());
        EXPECT_FALSE(document->IsSubBackgroundHidden());
        EXPECT_EQ(document->GetRoot()->Document(), document);
    }
}

TEST_F(KgenDocLayersTest, TheReplaceLayersCommandSaysWhetherItReplaced)
{
    const QString good = SavedGraphic(QStringLiteral("one.kvo"), {"Only"});
    GraphicOf({"A", "B"});
    EXPECT_EQ(IntOf(QStringLiteral("replace_layers \"%1\"").arg(Path("missing.kvo"))), 0);
    EXPECT_EQ(LayerNames(*Document()), QStringList({"A", "B"}));
    EXPECT_EQ(IntOf(QStringLiteral("replace_layers \"%1\"").arg(good)), 1);
    EXPECT_EQ(LayerNames(*Document()), QStringList({"Only"}));
    EXPECT_TRUE(Document()->IsModified());
}

TEST_F(KgenDocLayersTest, CopiesAreSkippedOnlyBetweenUnmodifiedGraphicsOfOneFileOrTwoEmptyOnes)
{
    struct CASE {
        const char* name;
        const char* source_path;
        const char* target_path;
        bool target_has_layer;
        bool force;
        bool copied;
    };
    const CASE cases[] = {
        {"one file, unmodified", "/t/a.qvx", "/t/a.qvx", true, false, false},
        {"one file, forced", "/t/a.qvx", "/t/a.qvx", true, true, true},
        {"two files", "/t/a.qvx", "/t/b.qvx", true, false, true},
        {"untitled, target has a layer", "", "", true, false, true},
        {"untitled, both empty", "", "", false, false, false},
        {"untitled, both empty, forced", "", "", false, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC source;
        source.OnNewDocument();
        source.SetPathText(QString::fromUtf8(c.source_path));
        source.SetModified(false);

        KGEN_DOC target;
        target.OnNewDocument();
        if (c.target_has_layer)
            target.GetRoot()->AttachUndoable(KPTR<RECTANGLE>(new RECTANGLE()).get(), 'e');
        target.SetPathText(QString::fromUtf8(c.target_path));
        target.SetModified(false);
        KGEN_DOC linked;
        target.SetLinkedDocument(&linked);
        const int layers_before = target.GetLayerCount();
        KPTR<ROOT> root_before(target.GetRoot());

        target.CopyFrom(source, false, c.force);
        if (c.copied) {
            EXPECT_NE(target.GetRoot(), root_before.get());
            EXPECT_EQ(target.GetLayerCount(), source.GetLayerCount());
        } else {
            EXPECT_EQ(target.GetRoot(), root_before.get());
            EXPECT_EQ(target.GetLayerCount(), layers_before);
            EXPECT_EQ(target.GetLinkedDocument(), nullptr);
        }
    }
}

TEST_F(KgenDocLayersTest, TexturesRenamedByFileNameKeepTheirFolderUnlessGivenOne)
{
    KGEN_DOC* document = GraphicOf({});
    Run(QStringLiteral("rectangle box=(fbox 10 -10 -20 20) look=(look (face (texture \"/pics/wood.tga\")))"));
    Run(QStringLiteral("rectangle box=(fbox 10 -10 -20 20) look=(look (face (texture \"/other/WOOD.TGA\")))"));
    Run(QStringLiteral("rectangle box=(fbox 10 -10 -20 20) look=(look (face (texture \"/pics/stone.tga\")))"));
    const auto names = [document] {
        QStringList out;
        for (int n = 1; n <= document->GetLayerCount(); ++n) {
            const LOOK* look = document->GetLayer(n)->GetLook();
            const auto* texture = dynamic_cast<const TEXTURE*>(look->DetailAt(0)->Shader());
            out << (texture ? texture->name : QStringLiteral("?"));
        }
        return out;
    };
    EXPECT_EQ(document->ReplaceTextureByName(QStringLiteral("wood.tga"), QStringLiteral("oak.tga")), 2);
    EXPECT_EQ(names(), QStringList({"/pics/oak.tga", "/other/oak.tga", "/pics/stone.tga"}));
    EXPECT_EQ(document->ReplaceTextureByName(QStringLiteral("oak.tga"), QStringLiteral("/new/pine.tga")), 2);
    EXPECT_EQ(names(), QStringList({"/new/pine.tga", "/new/pine.tga", "/pics/stone.tga"}));
    EXPECT_EQ(document->ReplaceTextureByName(QStringLiteral("nothing.tga"), QStringLiteral("x.tga")), 0);
    EXPECT_TRUE(document->UsesTextureFile(QStringLiteral("/PICS/stone.tga")));
    EXPECT_FALSE(document->UsesTextureFile(QStringLiteral("/pics/wood.tga")));
    // Without a replaceable texture the command still answers 1.
    EXPECT_EQ(document->FindReplaceableTexture(), nullptr);
    EXPECT_EQ(IntOf(QStringLiteral("replace_texture \"/pics/x.tga\"")), 1);
}

TEST_F(KgenDocLayersTest, ABackgroundFromAPictureFileIsRefusedWhenTheFileIsNotThere)
{
    KGEN_DOC* document = GraphicOf({"Title"});
    Run(QStringLiteral("background_shader @red"));
    KPTR<SHADER> before(document->GetBackgroundShader());
    struct CASE {
        const char* name;
        QString path;
        bool replaced;
    };
    const CASE cases[] = {
        {"missing picture", Path(QStringLiteral("missing.tga")), false},
        {"not a picture kind", Path(QStringLiteral("notes.xyz")), false},
        {"a picture", Picture(QStringLiteral("blue.tga"), 4, 2, 200, 0, 0), true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document->ReplaceBackground(c.path, 0, 0), c.replaced);
        const auto* texture = dynamic_cast<const TEXTURE*>(document->GetBackgroundShader());
        if (c.replaced) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->name, c.path);
            EXPECT_FALSE(document->IsBackgroundHidden());
        } else {
            EXPECT_EQ(document->GetBackgroundShader(), before.get());
        }
    }
}

TEST_F(KgenDocLayersTest, ARampBehindTheLayersSpansTheScreenWhereverItWasPlaced)
{
    KGEN_DOC* document = GraphicOf({});
    KPTR<RAMP> ramp(new RAMP());
    DQUAD elsewhere;
    elsewhere.FromDrect(DRECT(-10.0, 20.0, 30.0, 5.0));
    ramp->SpanArea(elsewhere);
    document->SetBackgroundShader(ramp.get(), false);
    DQUAD screen;
    screen.FromDrect(current_world_box());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ramp->CornerQuad().p[i].x, screen.p[i].x) << i;
        EXPECT_EQ(ramp->CornerQuad().p[i].y, screen.p[i].y) << i;
    }
}

TEST_F(KgenDocLayersTest, TheSubBackgroundTakesOnlyTexturesAndNullHidesIt)
{
    KGEN_DOC* document = GraphicOf({});
    KPTR<TEXTURE> texture(new TEXTURE());
    document->SetSubBackgroundShader(texture.get(), false);
    EXPECT_EQ(document->GetSubBackgroundShader(), texture.get());
    KPTR<SHADER> colour(new KCOLOR(RGBA::DarkGrey));
    document->SetSubBackgroundShader(colour.get(), false);
    EXPECT_EQ(document->GetSubBackgroundShader(), texture.get());
    Run(QStringLiteral("subbackground_shader -hide"));
    EXPECT_TRUE(document->IsSubBackgroundHidden());
    EXPECT_EQ(document->GetSubBackgroundShader(), texture.get());
}

TEST_F(KgenDocLayersTest, ScrollSetsEachDirectionOrLeavesIt)
{
    KGEN_DOC* document = GraphicOf({"Title"});
    struct CASE {
        const char* command;
        uint8_t flags;
    };
    const CASE cases[] = {
        {"scroll vertical=on", KGEN_DOC::scroll_vertical},
        {"scroll on", KGEN_DOC::scroll_vertical | KGEN_DOC::scroll_horizontal},
        {"scroll horizontal=off", KGEN_DOC::scroll_vertical},
        {"scroll off off", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(document->GetScrollFlags(), c.flags);
    }
}

TEST_F(KgenDocLayersTest, UnderTheRestrictedModeASixthLayerIsReadAsABackground)
{
    struct CASE {
        int layers;
        int restrict_mode;
        bool flattened;
    };
    const CASE cases[] = {
        {5, PREFERENCE::restrict_quiltmere, false},
        {6, PREFERENCE::restrict_quiltmere, true},
        {6, PREFERENCE::restrict_unlimited_layers_quiltmere, false},
        {6, PREFERENCE::restrict_native, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << " layers, restrict " << c.restrict_mode);
        GetPreferences()->restrict_mode = PREFERENCE::restrict_native;
        QStringList names;
        for (int i = 0; i < c.layers; ++i)
            names << QStringLiteral("L%1").arg(i + 1);
        const QString path = SavedGraphic(QStringLiteral("many.kvo"), names);
        GetPreferences()->restrict_mode = c.restrict_mode;
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        shown.clear();
        ASSERT_EQ(document->OpenFile(path, 0), 1);
        if (c.flattened) {
            EXPECT_EQ(document->GetLayerCount(), 0);
            const auto* texture = dynamic_cast<const TEXTURE*>(document->GetBackgroundShader());
            ASSERT_NE(texture, nullptr);
            EXPECT_TRUE(texture->IsFromFrameBuffer());
            EXPECT_FALSE(document->IsBackgroundHidden());
            EXPECT_TRUE(shown.join(u'|').contains(QStringLiteral("Too many layers!")));
        } else {
            EXPECT_EQ(LayerNames(*document), names);
        }
    }
}
} // namespace
