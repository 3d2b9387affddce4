// The title document's background and whole-graphic operations: layers replaced from
// files (and refused whole when the file is missing or damaged), copies between graphics
// and when they are skipped, background and texture replacement, the sub-background, the
// "scroll" command, the layer limit of the restricted mode on reading, and the layers
// rescaled when the raster's aspect changes.
#include "klang/preference.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/doc_links.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/kgen_renderer.h"
#include "render/ramp.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "render/texture.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"
#include "model_fixture.h"
#include "test_shaders.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <stdexcept>

namespace
{
// A rectangle that cannot be scaled, as if its memory ran out midway through a change.
class UNSCALABLE_RECTANGLE : public RECTANGLE {
public:
    using RECTANGLE::RECTANGLE;
    // Stands in for a layer whose rescale breaks off. It overrides the virtual that a raster
    // change calls on each layer, so the exception comes out of the middle of SetRaster. The test
    // puts a plain rectangle on either side of it, so from whichever end the layers are walked,
    // one has been reached before the throw.
    void Scale(double, double, double, double, int) override { throw std::runtime_error("out of memory"); }
};

// Every test gets the same starting point: a 720 x 486 raster at 4:3, a folder for its files and
// the native restrict mode. Nothing here empties the folder, so a file of an earlier test may
// still be there; the helpers open with Truncate and each test writes what it reads.
class KgenDocLayersTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        // The raster is set after the base set-up and before a test builds layers, because the
        // world box and the aspect that later raster changes are measured against come from it.
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/layers/");
        QDir().mkpath(m_folder);
        GetPreferences()->restrict_mode = PREFERENCE::restrict_native;
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body at once, so the restricted-mode test may end with
        // another mode still set. Putting it back here keeps that from reaching the next test.
        GetPreferences()->restrict_mode = PREFERENCE::restrict_native;
        ModelTest::TearDown();
    }
    QString Path(const QString& name) const { return m_folder + name; }
    // The integer a command gives.
    static int IntOf(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        // -1 marks a command that ended in an error, which keeps it apart from the 0 and 1 that
        // the commands tested here answer. The EXPECT only records the failure, so the caller goes
        // on with this value.
        return result.error.isEmpty() ? k_int(result.value) : -1;
    }

    static QStringList LayerNames(const KGEN_DOC& document)
    {
        QStringList names;
        // Layers are numbered from 1, and the layer count is itself a valid number, hence the
        // inclusive bound.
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
        // Dropping the root removes whatever an earlier call or test step put there. With an empty
        // list of names the graphic stays without layers, which several tests use to start from
        // nothing.
        document->SetRoot(nullptr);
        for (const QString& name : names)
            Run(QStringLiteral("rectangle box=(fbox 100 -100 -200 200) layer_name=\"%1\"").arg(name));
        return document;
    }
    // A native file of a graphic of the named layers, saved from a document of its own.
    QString SavedGraphic(const QString& file, const QStringList& names)
    {
        // This goes through GraphicOf, so the fixture's document is emptied and holds the saved
        // layers afterwards. A test that needs other layers must call GraphicOf again after
        // saving.
        KGEN_DOC* document = GraphicOf(names);
        const QString path = Path(file);
        EXPECT_EQ(document->SaveNative(path, true, false), 1);
        return path;
    }
    // A Targa picture of w x h opaque pixels of one colour (B, G, R).
    QString Picture(const QString& file, int w, int h, uint8_t b, uint8_t g, uint8_t r)
    {
        // An 18-byte header, zero but for what follows: uncompressed true colour, the size in
        // little-endian words, 32 bits a pixel, 8 of them alpha. A 4 x 2 picture thus takes 18 + 4
        // * 2 * 4 = 50 bytes. Row order does not matter, as all pixels are alike.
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
        // The file is closed, and its buffer written out, when out goes at the end of the
        // function. The caller therefore finds the whole picture under the path it gets back.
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
        // Offset 0 means there is no thumbnail, and the tree is then taken to run to the end of
        // the file. The cut below is made 20 bytes before this point; 20 bytes off the end of the
        // file could fall in the thumbnail alone and leave the tree whole.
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
    // The damaged files are written while this table is being filled, so all of them exist before
    // the first replacement. Each is made from the bytes of the good file read above, or from
    // filler, and the good file itself is not touched.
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
        // Built anew for each case, so the layers brought in by the first, successful case do not
        // count in the refusals after it.
        KGEN_DOC* document = GraphicOf({"Title", "Strap", "Logo"});
        Run(QStringLiteral("background_shader @red"));
        // Holding the shader keeps its address from being given to a new object, so the pointer
        // comparison below proves that it is the same background and not just an equal one.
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
        // The root may have come from a file or be the old one put back. Either way it must point
        // to this document, not to one used only for reading.
        EXPECT_EQ(document->GetRoot()->Document(), document);
    }
}

TEST_F(KgenDocLayersTest, TheReplaceLayersCommandSaysWhetherItReplaced)
{
    const QString good = SavedGraphic(QStringLiteral("one.kvo"), {"Only"});
    GraphicOf({"A", "B"});
    // A missing file is an answer of 0, not an error of the command: IntOf would report an error
    // and give -1. The layers are checked after it to show that the refusal left them alone.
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
    // A copy is skipped when neither graphic is modified, force is off, and either both have the
    // same path or both are untitled and empty. Two untitled graphics have equal paths too, but as
    // soon as the target has a layer the empty path no longer counts as one file.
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
        // The source has no layers, so one layer in the target makes a copy show in the count as
        // well: 1 becomes 0 when copied and stays 1 when skipped.
        if (c.target_has_layer)
            target.GetRoot()->AttachUndoable(KPTR<RECTANGLE>(new RECTANGLE()).get(), 'e');
        target.SetPathText(QString::fromUtf8(c.target_path));
        // Cleared after the layer and the path are set, since a change made later could mark the
        // graphic modified again and the copy would then not be skipped.
        target.SetModified(false);
        KGEN_DOC linked;
        target.SetLinkedDocument(&linked);
        const int layers_before = target.GetLayerCount();
        // The old root is kept alive through the copy. Were it freed, the new root could be given
        // the same address and the check that they differ would fail by chance.
        KPTR<ROOT> root_before(target.GetRoot());

        target.CopyFrom(source, false, c.force);
        if (c.copied) {
            EXPECT_NE(target.GetRoot(), root_before.get());
            EXPECT_EQ(target.GetLayerCount(), source.GetLayerCount());
        } else {
            EXPECT_EQ(target.GetRoot(), root_before.get());
            EXPECT_EQ(target.GetLayerCount(), layers_before);
            // Even a skipped copy does something: the link to another document is dropped.
            EXPECT_EQ(target.GetLinkedDocument(), nullptr);
        }
    }
}

// A title view that notes what its document asks of it: being drawn to the end, and taking
// over another view's display state (which it takes or not, as told).
class NOTING_VIEW : public TITLE_RENDER_VIEW {
public:
    // Both views and the scroll link write into one list held by reference, so the list shows the
    // order of calls between them and not just that each was made. The list must outlive them.
    NOTING_VIEW(QStringList& notes, const QString& name, bool takes) : m_notes(notes), m_name(name), m_takes(takes) {}
    KGEN_RENDERER* GetRenderer() override { return nullptr; }
    DRECT GetViewWorldRect() override { return render_world_box(); }
    void OnDocumentUpdate(const DRECT&) override {}
    int OnIdle(int) override
    {
        m_notes << m_name + " drawn";
        return 0;
    }
    bool HasRenderWorkDue() override { return false; }
    void SetBusy(bool) override {}
    bool TakeDisplayStateFrom(TITLE_RENDER_VIEW& source) override
    {
        // The cast holds because the source and the target view in this test are both of this
        // class.
        m_notes << m_name + " takes from " + static_cast<NOTING_VIEW&>(source).m_name;
        return m_takes;
    }

private:
    QStringList& m_notes;
    QString m_name;
    bool m_takes;
};

// Notes the view's move back to the top left corner of a scrolling graphic.
class SCROLL_NOTING_LINK : public TITLE_DOC_LINK_CHAIN {
public:
    explicit SCROLL_NOTING_LINK(QStringList& notes) : m_notes(notes) {}
    void ResetScrollPosition(KGEN_DOC* document) override
    {
        m_notes << QStringLiteral("shown from the top left");
        // The call is handed on after it is noted, so the link that was in place before still does
        // its own part.
        Previous().ResetScrollPosition(document);
    }

private:
    QStringList& m_notes;
};

TEST_F(KgenDocLayersTest, ACopiedGraphicsViewTakesOverTheSourceViewsPictureOrDrawsItAgain)
{
    struct CASE {
        const char* name;
        bool online;
        bool source_view;
        bool takes;
        bool own_sub_background;
        bool roll;
        bool source_pending;   // the source has an area not yet passed to its view
        QStringList notes;
        DRECT drawn_again;     // what is left to be drawn again (empty: nothing)
    };
    const DRECT screen = render_world_box();
    // World y grows upwards, so the corner's lower edge is the top less 10. The area is small on
    // purpose: a result of the whole screen cannot be mistaken for it.
    const DRECT corner(screen.left, screen.top, screen.left + 10.0, screen.top - 10.0);
    const CASE cases[] = {
        {"the view takes the picture", false, true, true, false, false, false, {"target takes from source"}, {}},
        {"the view takes nothing", false, true, false, false, false, false, {"target takes from source"}, screen},
        {"online: the source is drawn to its end before, the copy after", true, true, true, false, false, false,
         {"source drawn", "target takes from source", "target drawn"}, {}},
        {"another sub-background here: the picture is not this graphic's", false, true, true, true, false, false,
         {"target takes from source"}, screen},
        {"the source's area not yet passed to its view is still to be drawn", false, true, true, false, false, true,
         {"target takes from source"}, corner},
        {"a roll without a source view starts at the top", false, false, true, false, true, false,
         {"shown from the top left"}, screen},
        {"a roll with a source view takes its scroll origin from it", false, true, true, false, true, false,
         {"target takes from source"}, {}},
    };
    const RENDER_ENVIRONMENT environment = render_environment();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList notes;
        // The flag is captured by value and turned round, because the environment asks whether
        // video is offline. The environment is shared, so the copy taken before the loop is put
        // back at the end of each case.
        render_environment().video_offline = [online = c.online] { return !online; };
        SCROLL_NOTING_LINK link(notes);
        // Setting the link gives back the one it replaces. That one is kept as the next in the
        // chain for forwarded calls and is put back at the end of the case.
        link.previous = set_title_doc_link(&link);
        NOTING_VIEW source_view(notes, QStringLiteral("source"), false);
        NOTING_VIEW target_view(notes, QStringLiteral("target"), c.takes);
        {
            // The documents live in this inner block, so they are gone before the recording link
            // is taken out and before the views, declared outside it, are destroyed.
            KGEN_DOC source;
            source.OnNewDocument();
            source.GetRoot()->AttachUndoable(KPTR<RECTANGLE>(new RECTANGLE()).get(), 'e');
            if (c.roll)
                source.SetGraphicType(graphic_roll);
            source.SetPathText(QStringLiteral("/t/source.qvx"));
            KGEN_DOC target;
            target.OnNewDocument();
            if (c.own_sub_background) {
                KPTR<TEXTURE> sub(new TEXTURE());
                target.SetSubBackgroundShader(sub.get(), false);
            }
            if (c.source_view)
                source.SetRenderView(&source_view);
            target.SetRenderView(&target_view);
            target.SetChangeLevel(0);
            // Building the graphics leaves areas to be drawn, so both are cleared first and the
            // change level is set to 0. The source's pending corner has to be added after this, or
            // it would be wiped out again and the case would test nothing.
            target.ClearDirtyRect();
            source.ClearDirtyRect();
            if (c.source_pending)
                source.InvalidateRect(corner);

            target.CopyFrom(source, false, false);
            EXPECT_EQ(notes, c.notes);
            EXPECT_EQ(target.GetLayerCount(), source.GetLayerCount());
            // The sub-background stays this window's own.
            EXPECT_EQ(target.GetSubBackgroundShader() != nullptr, c.own_sub_background);
            if (c.own_sub_background)
                EXPECT_FALSE(target.IsSubBackgroundHidden());
            // Online the target is drawn as part of the copy, which the notes already show. What
            // is left to draw is compared only when offline.
            if (!c.online) {
                const DRECT dirty = target.GetDirtyRect();
                EXPECT_EQ(target.GetChangeLevel() != 0, !c.drawn_again.IsEmpty());
                EXPECT_EQ(dirty.IsEmpty(), c.drawn_again.IsEmpty());
                if (!c.drawn_again.IsEmpty()) {
                    EXPECT_DOUBLE_EQ(dirty.left, c.drawn_again.left);
                    EXPECT_DOUBLE_EQ(dirty.top, c.drawn_again.top);
                    EXPECT_DOUBLE_EQ(dirty.right, c.drawn_again.right);
                    EXPECT_DOUBLE_EQ(dirty.bottom, c.drawn_again.bottom);
                }
            }
            // An unmodified copy of the same file is not copied again: nothing is asked.
            notes.clear();
            // The first copy must have given the target the source's path for this to count as one
            // file, as the target had no path of its own. With both marks cleared the second copy
            // is skipped before a view is asked or the scroll position reset.
            target.SetModified(false);
            source.SetModified(false);
            target.CopyFrom(source, false, false);
            EXPECT_TRUE(notes.isEmpty()) << notes.join(", ").toStdString();
            // The views are taken off while both documents still exist, so neither document is
            // destroyed with a view attached.
            source.SetRenderView(nullptr);
            target.SetRenderView(nullptr);
        }
        set_title_doc_link(link.previous);
        render_environment() = environment;
    }
}

TEST_F(KgenDocLayersTest, TexturesRenamedByFileNameKeepTheirFolderUnlessGivenOne)
{
    KGEN_DOC* document = GraphicOf({});
    // Two folders and two spellings of one file name: the renaming goes by the name without its
    // folder and ignores case, so /pics/wood.tga and /other/WOOD.TGA both match, while stone.tga
    // is left alone.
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
    // The new name brings a folder, so it replaces the whole path: /pics/oak.tga and
    // /other/oak.tga both become /new/pine.tga. A bare name, as in the step before, changes only
    // the last part.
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
    // The order matters: both refusals are compared with the red background set above, so the one
    // case that replaces it has to come last.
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
    // The ramp is first spread over a small area off the middle, so the corners can match the
    // screen only if SetBackgroundShader spreads it again.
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
    // A plain colour is turned down without an error, and the texture set before stays.
    document->SetSubBackgroundShader(colour.get(), false);
    EXPECT_EQ(document->GetSubBackgroundShader(), texture.get());
    // Hiding is a state of its own beside the shader: the texture is still there afterwards, so it
    // need not be set again to be shown.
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
    // The cases run on one graphic and each starts from the flags the last one left: vertical,
    // then both, then vertical again because horizontal=off leaves the other direction alone, then
    // none. They cannot be reordered without new expected values.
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
        // The file is saved in the native mode and the case's mode set only afterwards, so the
        // layer limit can act on the reading alone.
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
            // The flattening is complete: it does not keep five layers and drop the sixth, but
            // turns all six into one background texture, with a message to the user.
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

// The world bounds of every layer, in order.
std::vector<DRECT> layer_bounds(KGEN_DOC& document)
{
    std::vector<DRECT> bounds;
    // The loop ends on the null that GetLayer gives for the number after the last layer.
    for (int n = 1; LAYER* layer = document.GetLayer(n); ++n) {
        DRECT area;
        layer->GetFreshWorldBounds(area);
        bounds.push_back(area);
    }
    return bounds;
}

void expect_scaled(const std::vector<DRECT>& before, const std::vector<DRECT>& after, double sx, double sy)
{
    // In a helper, ASSERT returns only from the helper; the test goes on. It is needed here
    // because the loop indexes both lists by the length of the first.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "layer " << i + 1);
        EXPECT_NEAR(after[i].left, before[i].left * sx, 1e-9);
        EXPECT_NEAR(after[i].right, before[i].right * sx, 1e-9);
        EXPECT_NEAR(after[i].top, before[i].top * sy, 1e-9);
        EXPECT_NEAR(after[i].bottom, before[i].bottom * sy, 1e-9);
    }
}

TEST_F(KgenDocLayersTest, ARasterOfAnotherAspectRescalesEveryLayerAboutTheWorldOrigin)
{
    const VIDEO_RASTER sd(720, 486, aspect_4x3);
    const VIDEO_RASTER wide(720, 486, aspect_16x9);
    // (16/9) / (4/3) = 4/3, so an edge at x = 120 moves to 160 and one at -30 to -40. Coordinates
    // are multiplied as they stand, which is scaling about the world origin and not about each
    // layer's middle.
    const double widen = aspect_16x9 / aspect_4x3;   // 4/3
    struct CASE {
        const char* name;
        VIDEO_RASTER from;
        VIDEO_RASTER to;
        int mode;
        double sx;
        double sy;
    };
    // With r the new aspect over the old, mode 0 scales x by r and leaves y. Mode 2 scales both by
    // the smaller of r and 1: from 4:3 to 16:9 that is 1 and nothing moves, the other way it is
    // 3/4. Mode 1, tried here with r = 4/3, scales both by r, and mode 3 leaves the layers alone.
    const CASE cases[] = {
        {"the same aspect at another size: untouched", sd, VIDEO_RASTER(640, 480, aspect_4x3), 0, 1.0, 1.0},
        {"4:3 to 16:9 scaled: widths follow the aspect", sd, wide, 0, widen, 1.0},
        {"4:3 to 16:9 fitted to the wider side: both ways", sd, wide, 1, widen, widen},
        {"4:3 to 16:9 fitted to the narrower side: untouched", sd, wide, 2, 1.0, 1.0},
        {"16:9 to 4:3 fitted to the narrower side: both ways", wide, sd, 2, 1.0 / widen, 1.0 / widen},
        {"16:9 to 4:3 scaled", wide, sd, 0, 1.0 / widen, 1.0},
        {"kept as loaded (mode 3): untouched", sd, wide, 3, 1.0, 1.0},
        {"to a raster without an aspect: untouched", sd, VIDEO_RASTER(), 0, 1.0, 1.0},
        {"from a raster without an aspect: untouched", VIDEO_RASTER(), wide, 0, 1.0, 1.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* document = GraphicOf({"Left", "Right"});
        // The third layer lies away from the origin. For a layer centred on it, scaling about the
        // origin and about its own middle would give the same bounds.
        Run(QStringLiteral("rectangle box=(fbox 40 -50 120 250) layer_name=\"Moved\""));
        // The base class's version is named outright, so the starting raster is set without the
        // layers being rescaled by the title document's own version.
        document->DIVUD_DOC::SetRaster(c.from, 0);
        document->SetModified(false);
        const std::vector<DRECT> before = layer_bounds(*document);
        document->SetRaster(c.to, c.mode);
        EXPECT_TRUE(document->GetRaster().Matches(c.to));
        EXPECT_EQ(document->GetRaster().aspect, c.to.aspect);
        expect_scaled(before, layer_bounds(*document), c.sx, c.sy);
        // Only a rescale changes the graphic.
        EXPECT_EQ(document->IsModified(), c.sx != 1.0 || c.sy != 1.0);
    }
}

TEST_F(KgenDocLayersTest, UndoGivesBackTheRasterAndTheLayersOfARasterChange)
{
    KGEN_DOC* document = GraphicOf({"Left", "Right"});
    const VIDEO_RASTER sd(720, 486, aspect_4x3);
    document->DIVUD_DOC::SetRaster(sd, 0);
    const std::vector<DRECT> before = layer_bounds(*document);
    // A graphic without a view is found again as the render graphic, which the channel
    // controller gives in the program.
    const DOC_MANAGER_HOOKS hooks = doc_manager_hooks();
    DOC_MANAGER_HOOKS finding = hooks;
    finding.output_document = [document](int selector, bool) -> DIVUD_DOC* {
        return selector == select_render ? document : nullptr;
    };
    set_doc_manager_hooks(finding);
    UNDO_SCOPE undoer;
    // The raster change lies between Begin and Commit, so the raster and all the rescaled layers
    // make one step, and a single Undo must give back both.
    undoer->BeginCheckpoint(false, false);
    document->SetRaster(VIDEO_RASTER(720, 486, aspect_16x9), 1);
    undoer->CommitCheckpoint();
    const double widen = aspect_16x9 / aspect_4x3;
    expect_scaled(before, layer_bounds(*document), widen, widen);
    ASSERT_TRUE(undoer->CanUndo());

    undoer->Undo();
    // The hooks stay in place until Undo has run, since it looks the document up through them.
    set_doc_manager_hooks(hooks);
    EXPECT_EQ(document->GetRaster().aspect, aspect_4x3);
    expect_scaled(before, layer_bounds(*document), 1.0, 1.0);
    EXPECT_EQ(document->GetLayerCount(), 2);
}

TEST_F(KgenDocLayersTest, ARasterChangeThatFailsMidwayLeavesTheGraphicAsItWas)
{
    KGEN_DOC* document = GraphicOf({"Left"});
    KPTR<FBOX> box(new FBOX(DRECT(-50, 60, 70, -80)));
    const QString name = QStringLiteral("Stuck");
    // Attached between "Left" and "After", so a failure here comes with other layers on both
    // sides. The bounds of all three are compared afterwards, which shows that a layer already
    // scaled was put back.
    document->GetRoot()->AttachLastChild(new UNSCALABLE_RECTANGLE(box.get(), nullptr, nullptr, 0, 1, 0, 0, &name,
                                                                  nullptr, QString(), 6, 0.0, 0, QString()));
    Run(QStringLiteral("rectangle box=(fbox 40 -50 120 250) layer_name=\"After\""));
    const VIDEO_RASTER sd(720, 486, aspect_4x3);
    document->DIVUD_DOC::SetRaster(sd, 0);
    document->SetModified(false);
    const std::vector<DRECT> before = layer_bounds(*document);
    ASSERT_EQ(before.size(), 3u);

    EXPECT_THROW(document->SetRaster(VIDEO_RASTER(720, 486, aspect_16x9), 1), std::runtime_error);
    EXPECT_EQ(document->GetRaster().aspect, aspect_4x3);
    EXPECT_TRUE(document->GetRaster().Matches(sd));
    expect_scaled(before, layer_bounds(*document), 1.0, 1.0);
    EXPECT_FALSE(document->IsModified());
    // Checked apart from the document's own mark: a rescale that was taken back must leave no
    // trace on the layers either.
    EXPECT_FALSE(document->LayersModified());
}

TEST_F(KgenDocLayersTest, ALayerUsesAClipWhenOneOfItsShapesShowsOne)
{
    TEST_RENDER_LINK link;
    TITLE_RENDER_LINK* previous = set_title_render_link(&link);
    KGEN_DOC* document = GraphicOf({"Plain", "Clip"});
    KPTR<TEST_CLIP_SHADER> clip(new TEST_CLIP_SHADER);
    document->GetLayer(2)->SetDetailShader(kclass_code("face"), clip.get());
    struct CASE {
        int layer;
        bool active_only;
        bool uses;
    };
    // No clip plays here, so none counts as active.
    const CASE cases[] = {{1, false, false}, {2, false, true}, {2, true, false}, {0, false, false}, {3, false, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << (c.active_only ? ", active only" : ""));
        EXPECT_EQ(document->LayerUsesClipShader(c.layer, c.active_only), c.uses);
    }
    // The link is a local of this test, so the earlier one has to be back in place before it goes
    // out of scope.
    set_title_render_link(previous);
}
} // namespace
