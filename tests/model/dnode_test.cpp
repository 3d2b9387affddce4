// Display nodes: device translation, hit tests at the box edges, the archive forms of
// files and memory images, the default box, selection counts, detaching the current node,
// stamped world matrices and areas, glyph descriptors by the recording option, the
// live-video rules and wire frames.
#include "model/dnode.h"
#include "core/rescalable.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_links.h"
#include "model_fixture.h"
#include "test_shaders.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "shell/checkpoint.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <map>

namespace
{
class DnodeTest : public LinkedModelTest {
protected:

    // A rectangle layer of the current graphic with a look of one face.
    RECTANGLE* Rectangle(const QString& box = QStringLiteral("fbox 20 -20 -40 40"), const QString& extra = {})
    {
        Document();
        return RunAs<RECTANGLE>(QStringLiteral("rectangle box=(%1) look=(look (face @red)) %2").arg(box, extra));
    }
};

TEST(DeviceTranslationTest, SplitsIntoWholeDotsAndSubDotSteps)
{
    struct CASE {
        double t;
        int steps;
        int32_t whole;
        double remainder;
    };
    const CASE cases[] = {
        {2.5, 1, 3, 0.0},   {-2.5, 1, -3, 0.0},        {-2.3, 1, -2, 0.0}, {2.49, 1, 2, 0.0},
        {10.3, 64, 10, 19.0 / 64.0}, {-10.3, 64, -10, -19.0 / 64.0}, {0.0, 64, 0, 0.0},
        {std::nan(""), 1, 0, 0.0}, {1e30, 1, 2147483647, 0.0},
    };
    for (const CASE& c : cases) {
        int32_t whole = 99;
        const double remainder = split_device_translation(c.t, c.steps, &whole);
        EXPECT_EQ(whole, c.whole) << c.t << " in steps of 1/" << c.steps;
        EXPECT_DOUBLE_EQ(remainder, c.remainder) << c.t << " in steps of 1/" << c.steps;
    }
}

TEST(AspectScaleTest, LayersFollowARasterChangeByTheMode)
{
    struct CASE {
        double a, b;
        int mode;
        double sx, sy;
    };
    const CASE cases[] = {
        {4, 5, 1, 1.25, 1.25}, {5, 4, 1, 1.0, 1.0}, {5, 4, 2, 0.8, 0.8}, {4, 5, 2, 1.0, 1.0},
        {4, 5, 3, 1.0, 1.0},   {4, 5, 0, 1.25, 1.0}, {0, 5, 0, 1.0, 1.0},
    };
    for (const CASE& c : cases) {
        double sx = 0, sy = 0;
        aspect_scale_factors(c.a, c.b, c.mode, &sx, &sy);
        EXPECT_DOUBLE_EQ(sx, c.sx) << c.a << " to " << c.b << " mode " << c.mode;
        EXPECT_DOUBLE_EQ(sy, c.sy) << c.a << " to " << c.b << " mode " << c.mode;
    }
}

TEST_F(DnodeTest, AnEffectsShowOverrideComesBackToTheSavedState)
{
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(node->OverrideShow(0), 1);   // the old state
    EXPECT_EQ(node->OverrideShow(1), 1);   // already overridden: the new state
    EXPECT_EQ(node->GetShow(), 1);
    node->RestoreShow();
    EXPECT_EQ(node->GetShow(), 1);
    EXPECT_FALSE(node->ShowOverridden());
    node->SetShow(0);
    node->OverrideShow(1);
    node->RestoreShow();
    EXPECT_EQ(node->GetShow(), 0);
    node->RestoreShow();
    EXPECT_EQ(node->GetShow(), 0);
}

TEST_F(DnodeTest, ACopyOfANodeAnEffectOverridesTakesTheNodesOwnValue)
{
    // A graphic copied to another channel while a reveal hides its letters must not keep
    // them hidden: nothing would ever give them back.
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    node->OverrideShow(0);
    KPTR<DNODE> copy(new DNODE(*node));
    EXPECT_EQ(copy->GetShow(), 1);
    EXPECT_FALSE(copy->ShowOverridden());
    KPTR<DNODE> assigned(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 0));
    assigned->OverrideShow(1);
    *assigned = *node;
    EXPECT_EQ(assigned->GetShow(), 1);
    EXPECT_FALSE(assigned->ShowOverridden());
    // The original is still the effect's, and comes back to its own value.
    EXPECT_EQ(node->GetShow(), 0);
    node->RestoreShow();
    EXPECT_EQ(node->GetShow(), 1);
}

TEST_F(DnodeTest, TreeIndexesCountFromTheRootInPreOrder)
{
    Document()->SetRoot(nullptr);   // an empty tree instead of the new graphic's first field
    KPTR<RECTANGLE> first(Rectangle());
    KPTR<RECTANGLE> second(Rectangle());
    KPTR<DNODE> inner(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    first->AttachUndoable(inner.get(), 'e');
    EXPECT_EQ(Document()->GetRoot()->GetTreeIndex(), 0);
    EXPECT_EQ(first->GetTreeIndex(), 1);
    EXPECT_EQ(inner->GetTreeIndex(), 2);
    EXPECT_EQ(second->GetTreeIndex(), 3);
    Document()->NumberNodes();
    EXPECT_EQ(second->TreeIndex(), 3u);
    EXPECT_EQ(inner->AttachCode(), uint32_t(DNODE::attach_child));
    EXPECT_EQ(second->AttachCode(), uint32_t(DNODE::attach_after));
    KPTR<DNODE> free(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(free->GetTreeIndex(), -1);
}

TEST_F(DnodeTest, DeviceMatrixPlacesShapesOnWholeDotsAndRotatedOnesInSixtyFourths)
{
    link.world_to_dots.SetTranslation(360.3, 243.0, 0.0);
    link.matrix_stamp = next_kobj_serial();
    int token = 0;
    auto* renderer = reinterpret_cast<KGEN_RENDERER*>(&token);

    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    node->UpdateCaches();
    const DMATRIX& plain = node->GetDeviceMatrix(renderer);
    EXPECT_EQ(node->DotOffset()[0], 360);
    EXPECT_EQ(node->DotOffset()[1], 243);
    EXPECT_DOUBLE_EQ(plain.m[12], 0.0);

    // A turned node keeps 1/64-dot steps: 360.3 + 1/128 gives 19/64 past 360.
    node->Rotate(0, 0, 30, 0);
    node->UpdateCaches();
    const DMATRIX& turned = node->GetDeviceMatrix(renderer);
    EXPECT_EQ(node->DotOffset()[0], 360);
    EXPECT_DOUBLE_EQ(turned.m[12], 19.0 / 64.0);

    // Unchanged inputs give the cached matrix; a newer renderer matrix does not.
    const uint32_t stamp = node->WorldStamp();
    link.world_to_dots.SetTranslation(100.0, 0.0, 0.0);
    node->GetDeviceMatrix(renderer);
    EXPECT_EQ(node->DotOffset()[0], 360);
    link.matrix_stamp = next_kobj_serial();
    node->GetDeviceMatrix(renderer);
    EXPECT_EQ(node->DotOffset()[0], 100);
    EXPECT_EQ(node->WorldStamp(), stamp);
}

TEST_F(DnodeTest, BoxEdgesHitOnTheLeftAndTopOnly)
{
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, new FBOX(-10, 20, 30, -5), nullptr, nullptr, 1));
    node->Translate(100, 50, 0, 0);
    struct CASE {
        DPOINT point;
        bool hit;
    };
    const CASE cases[] = {
        {{90, 70}, true},     // top-left corner
        {{90, 60}, true},     // left edge
        {{110, 70}, true},    // top edge
        {{130, 60}, false},   // right edge
        {{110, 45}, false},   // bottom edge
        {{110, 60}, true},    // inside
        {{89.9, 60}, false},  // left of the box
    };
    for (const CASE& c : cases) {
        double distance = -1;
        EXPECT_EQ(node->HitDistance(c.point, &distance), c.hit) << c.point.x << ", " << c.point.y;
        // The distance is to the box's centre (110, 57.5) in the world.
        EXPECT_DOUBLE_EQ(distance, c.point.Distance(DPOINT(110, 57.5)));
    }
    // The root is never hit; its distance is far beyond the screen.
    KPTR<ROOT> root(new ROOT(nullptr));
    double distance = 0;
    EXPECT_FALSE(root->HitDistance(DPOINT(0, 0), &distance));
    EXPECT_DOUBLE_EQ(distance, 1000.0 * world_height());
}

TEST_F(DnodeTest, FilesGetTheDefaultPartsAndMemoryImagesTheSelectionAndPlace)
{
    struct CASE {
        bool selected;
        bool file;
        uint16_t schema;
    };
    const CASE cases[] = {
        {false, true, 1},
        {true, true, 2},
        {false, false, 1},
        {true, false, 2},
    };
    // The bytes without the default box and transform a file adds.
    KPTR<DNODE> plain(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    const qsizetype memory_plain = memory_bytes(plain.get()).size();
    for (const CASE& c : cases) {
        KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 0));
        node->SetTreePlace(7, DNODE::attach_sibling);
        if (c.selected)
            node->SetFlags(KOBJ::flag_selected);
        const QByteArray bytes = c.file ? file_bytes(node.get()) : memory_bytes(node.get());
        // Class record: tag, schema, name length, "DNODE"; then the node's own schema.
        ASSERT_GT(bytes.size(), 12);
        EXPECT_EQ(uint8_t(bytes[11]) | uint8_t(bytes[12]) << 8, c.schema);
        // A file save writes the default box and identity and leaves the node without them.
        EXPECT_EQ(node->GetFbox(false), nullptr);
        EXPECT_EQ(node->GetTform(false), nullptr);
        // A memory image writes no default parts, and the selection byte either way.
        if (!c.file)
            EXPECT_EQ(bytes.size(), memory_plain);

        KPTR<DNODE> back(static_cast<DNODE*>(c.file ? read_file_object(bytes) : read_memory_object(bytes)));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->IsSelected(), c.selected);
        EXPECT_EQ(back->GetShow(), 0);
        EXPECT_EQ(back->GetFbox(false) != nullptr, c.file);
        EXPECT_EQ(back->GetTform(false) != nullptr, c.file);
        EXPECT_EQ(back->TreeIndex(), c.file ? 0u : 7u);
        EXPECT_EQ(back->AttachCode(), c.file ? 0u : uint32_t(DNODE::attach_sibling));
    }
    // An unselected node in a file has no selection byte, a selected one has.
    KPTR<DNODE> a(new DNODE(&DNODE::kclass_DNODE, new FBOX(0, 1, 1, 0), nullptr, new TFORM, 1));
    const qsizetype unselected = file_bytes(a.get()).size();
    a->SetFlags(KOBJ::flag_selected);
    EXPECT_EQ(file_bytes(a.get()).size(), unselected + 1);
}

TEST_F(DnodeTest, DamagedNodeArchivesAreRefused)
{
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    QByteArray newer = memory_bytes(node.get());
    newer[11] = 3;   // the node's schema
    EXPECT_THROW(KPTR<KOBJ>(read_memory_object(newer)), DIVUD_EXCEPTION);

    // Only display nodes hang below a display node.
    KPTR<KNODE> stranger(new KNODE);
    attach_node(node.get(), stranger.get(), 'e');
    const QByteArray mixed = memory_bytes(node.get());
    node->DetachChildren();
    EXPECT_THROW(KPTR<KOBJ>(read_memory_object(mixed)), DIVUD_EXCEPTION);

    // Every truncation is an archive error, never a crash.
    KPTR<RECTANGLE> shape(Rectangle());
    const QByteArray whole = memory_bytes(shape.get());
    for (qsizetype n = 0; n < whole.size(); ++n) {
        try {
            KPTR<KOBJ> back(read_memory_object(whole.left(n)));
            ADD_FAILURE() << "read " << n << " of " << whole.size() << " bytes";
        } catch (const ARCHIVE_ERROR&) {
        } catch (const DIVUD_EXCEPTION&) {
        }
    }
}

TEST_F(DnodeTest, ANodeWithoutABoxReadsTheDefaultAndSharesItUntilItChangesIt)
{
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    FBOX* safe = get_safe_title_box();
    const DRECT safe_rect = safe->rect;
    EXPECT_EQ(node->GetBox(), safe_rect);
    // Reading the box takes nothing; taking the part takes the shared default itself.
    EXPECT_EQ(node->GetFbox(false), nullptr);
    EXPECT_EQ(node->GetFbox(true), safe);
    node->SetBoxRect(DRECT(0, 10, 10, 0));
    EXPECT_NE(node->GetFbox(false), safe);
    EXPECT_EQ(safe->rect, safe_rect);
    EXPECT_EQ(node->GetBox(), DRECT(0, 10, 10, 0));
}

TEST_F(DnodeTest, AskingANodesBoxLeavesItsMemoryImageAsItWas)
{
    // Layout, paints and idle passes ask nodes for their box at moments that depend on the
    // machine; the image an undo step or a copy takes must not.
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    const QByteArray before = memory_bytes(node.get());
    node->GetBox();
    EXPECT_EQ(memory_bytes(node.get()), before);
    EXPECT_EQ(node->GetFbox(false), nullptr);
    // A whole title: every node asked, the image is the one of the same title unasked.
    Document();
    Run(QStringLiteral("type \"Two\\nrows\""));
    KGEN_DOC* document = Document();
    MEMFILE unasked;
    document->StoreToFile(unasked);
    for (DNODE* node = document->GetRoot(); node; node = as_dnode(node->GetNode('n', false)))
        node->GetBox();
    MEMFILE asked;
    document->StoreToFile(asked);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(asked.Data()), qsizetype(asked.Length())),
              QByteArray(reinterpret_cast<const char*>(unasked.Data()), qsizetype(unasked.Length())));
}

TEST_F(DnodeTest, SelectionCountsEachNodeOnceAndNeverTheRoot)
{
    KPTR<RECTANGLE> shape(Rectangle());
    KGEN_DOC* document = Document();
    EXPECT_EQ(document->GetSelectedCount(), 0);
    shape->SetSelect(true);
    shape->SetSelect(true);
    EXPECT_EQ(document->GetSelectedCount(), 1);
    document->GetRoot()->SetSelect(true);
    EXPECT_FALSE(document->GetRoot()->IsSelected());
    EXPECT_EQ(document->GetSelectedCount(), 1);
    shape->SetSelect(false);
    EXPECT_EQ(document->GetSelectedCount(), 0);
}

TEST_F(DnodeTest, DetachingTheCurrentNodeMovesTheCurrentRoleToANeighbour)
{
    // Children a, b, c of a group below the root; which is detached and which is current.
    struct CASE {
        const char* detached;
        const char* current;
        const char* next;
    };
    const CASE cases[] = {
        {"a", "a", "b"},   // the next sibling
        {"c", "c", "b"},   // else the previous one
        {"g", "b", "r"},   // a parent of the current node: relative to the group (its parent, the root)
        {"b", "a", "a"},   // another node: nothing changes
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        ROOT* root = document->GetRoot();
        KPTR<DNODE> group(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
        root->AttachUndoable(group.get(), 'e');
        std::map<QString, DNODE*> nodes = {{"g", group.get()}, {"r", root}};
        for (const char* name : {"a", "b", "c"}) {
            KPTR<DNODE> child(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
            group->AttachUndoable(child.get(), 'e');
            nodes[name] = child.get();
        }
        document->SetCurrentNode(nodes[c.current]);
        KPTR<DNODE> detached(nodes[c.detached]);
        detached->Detach();
        EXPECT_EQ(document->GetCurrentNode(), nodes[c.next]) << c.detached << " detached, " << c.current << " current";
        EXPECT_EQ(detached->GetParent(), nullptr);
    }
}

TEST_F(DnodeTest, WorldMatricesFollowAMovedParentThroughItsStamp)
{
    KPTR<RECTANGLE> shape(Rectangle());
    ROOT* root = Document()->GetRoot();
    root->UpdateCaches();
    shape->UpdateCaches();
    DRECT before;
    shape->GetWorldBounds(before);
    // Moving the root several times moves the shape with it, always by the root's offset.
    for (double x : {10.0, -25.0, 40.0}) {
        root->Translate(x, 5.0, 0.0, 0);
        root->UpdateCaches();
        shape->UpdateCaches();
        DRECT after;
        shape->GetWorldBounds(after);
        EXPECT_NEAR(after.left - before.left, x, 1e-9);
        EXPECT_NEAR(after.top - before.top, 5.0, 1e-9);
    }
}

TEST_F(DnodeTest, SkewAndRotationWidenTheReportedArea)
{
    struct CASE {
        const char* change;
        double factor;   // the area's width over the bounds of the mapped extents
    };
    const CASE cases[] = {
        {"none", 1.0},
        {"rotate", 1.0},   // axes stay square
        {"skew", std::sqrt(2.0)},
        {"flat", 1e6},     // y mapped onto x: no angle left between the axes
    };
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> shape(Rectangle());
        const QString change = c.change;
        if (change == u"rotate")
            shape->Rotate(0, 0, 30, 0);
        else if (change == u"skew")
            shape->SetSkew(45, 0, 0, 0, 0, 0, 0);
        else if (change == u"flat")
            shape->SetSkew(45, 0, 45, 0, 0, 0, 0);
        shape->UpdateCaches();
        DRECT mapped = shape->Extents();
        mapped.Transform(shape->WorldMatrix());
        ASSERT_FALSE(mapped.IsEmpty()) << c.change;
        EXPECT_NEAR(shape->Area().Width() / mapped.Width(), c.factor, c.factor * 1e-6) << c.change;
        EXPECT_EQ(shape->Area().top, mapped.top) << c.change;
        // The stale area reached the document.
        EXPECT_GE(Document()->GetDirtyRect().Width(), shape->Area().Width() * 0.99) << c.change;
        shape->Detach();
        Document()->ClearDirtyRect();
    }
}

TEST_F(DnodeTest, GlyphDescriptorsAreWrittenByTheRecordingOption)
{
    struct CASE {
        uint32_t option;
        const char* path;
        bool written;
    };
    const CASE cases[] = {
        {KGEN_DOC::glyphs_never, "title.kvo", false},
        {KGEN_DOC::glyphs_always, "style.sty", true},
        {KGEN_DOC::glyphs_sometimes, "style.sty", false},
        {KGEN_DOC::glyphs_sometimes, "STYLE.STY", false},
        {KGEN_DOC::glyphs_sometimes, "title.kvo", true},
    };
    KPTR<RECTANGLE> shape(Rectangle());
    for (const CASE& c : cases) {
        Document()->SetGlyphRecording(c.option);
        KPTR<TEST_PATH_GLYPH_DESC> descriptor(new TEST_PATH_GLYPH_DESC);
        descriptor->path = QString::fromLatin1(c.path);
        shape->SetGlyphDesc(descriptor.get());
        KPTR<RECTANGLE> back(static_cast<RECTANGLE*>(read_file_object(file_bytes(shape.get()))));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetGlyphDesc() != nullptr, c.written) << c.option << " " << c.path;
    }
    // Without the glyph cache a descriptor in an archive cannot be read.
    const QByteArray with_glyph = file_bytes(shape.get());
    link.with_glyphs = false;
    EXPECT_THROW(KPTR<KOBJ>(read_file_object(with_glyph)), ARCHIVE_ERROR);
}

TEST_F(DnodeTest, AGraphicHoldsOneVideoShaderAndRefusesItWhereItCannotShow)
{
    KPTR<RECTANGLE> first(Rectangle());
    KPTR<RECTANGLE> second(Rectangle());
    KPTR<TEST_VIDEO_SHADER> one(new TEST_VIDEO_SHADER);
    KPTR<TEST_VIDEO_SHADER> two(new TEST_VIDEO_SHADER);

    first->SetDetailShader(kclass_code("face"), one.get());
    ASSERT_NE(first->GetLook()->GetVideoShader(), nullptr);
    EXPECT_TRUE(first->UsesLiveShader());
    // Giving the second layer another video shader object makes both use it.
    KPTR<LOOK> look(static_cast<LOOK*>(second->GetLook()->Clone()));
    look->DetailAt(0)->SetShader(two.get());
    second->SetLook(look.get());
    EXPECT_EQ(first->GetLook()->GetVideoShader(), two.get());
    EXPECT_EQ(second->GetLook()->GetVideoShader(), two.get());

    // The root shows no video; a clip shader is refused while video is in use.
    shown.clear();
    ROOT* root = Document()->GetRoot();
    KPTR<LOOK> video_look(static_cast<LOOK*>(second->GetLook()->Clone()));
    root->SetLook(video_look.get());
    EXPECT_TRUE(shown.contains(QStringLiteral("Can't use video shader on a FIELD."))) << shown.join(" | ").toStdString();
    EXPECT_EQ(root->GetLook()->GetVideoShader(), nullptr);

    shown.clear();
    KPTR<TEST_CLIP_SHADER> clip(new TEST_CLIP_SHADER);
    first->SetDetailShader(kclass_code("edg "), clip.get());
    EXPECT_TRUE(shown.contains(QStringLiteral("Video shader in use. Can't use CAP shader.")));
    const auto* black = dynamic_cast<const KCOLOR*>(first->GetLook()->FindDetail(kclass_code("edg "))->Shader());
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->Pixel(), RGBA::Black);
}

TEST_F(DnodeTest, WireFramesDrawTheOutlineInTheLooksColour)
{
    KPTR<RECTANGLE> shape(Rectangle(QStringLiteral("fbox 20 -20 -40 40")));
    shape->UpdateCaches();
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // World (-50..50, 50..-50) onto the picture, y turned downward.
    DMATRIX target(DMATRIX::scale, 1.0, -1.0, 1.0);
    target.AddTranslation(50.0, 50.0, 0.0);
    {
        QPainter painter(&image);
        shape->DrawWire(painter, target);
    }
    // The left edge runs at x 10 from y 30 to 70; the inside stays empty.
    const QColor edge = image.pixelColor(10, 50);
    EXPECT_GT(edge.red(), 100);
    EXPECT_LT(edge.green(), 80);
    EXPECT_EQ(image.pixelColor(50, 50).alpha(), 0);
}
} // namespace

// Tree walks tell display nodes, layers and the root by the mark, answer and class code a
// node carries, not by the class tree: for every node class there is, made fresh and
// copied, they must answer what dynamic_cast answers.
TEST_F(DnodeTest, NodeKindsByMarkAndClassCodeAgreeWithTheClassTree)
{
    Document();
    int display_classes = 0, other_classes = 0;
    for (const KCLASS* record = kclass_first(); record; record = record->next) {
        const SERIAL_CLASS* runtime = record->runtime_class;
        if (!runtime || !runtime->IsDerivedFrom(SERIAL_CLASS_OF(KNODE)))
            continue;
        KPTR<KOBJ> made(static_cast<KOBJ*>(runtime->CreateObject()));
        auto* node = dynamic_cast<KNODE*>(made.get());
        if (!node)
            continue;
        KPTR<KOBJ> copy(node->Clone());
        for (KOBJ* object : {made.get(), copy.get()}) {
            auto* each = dynamic_cast<KNODE*>(object);
            if (!each)
                continue;
            const QString name = kclass_name(record->code);
            EXPECT_EQ(as_dnode(each), dynamic_cast<DNODE*>(each)) << name.toStdString();
            EXPECT_EQ(as_layer(each), dynamic_cast<LAYER*>(each)) << name.toStdString();
            if (DNODE* display = dynamic_cast<DNODE*>(each))
                EXPECT_EQ(display->GetRoot(), dynamic_cast<ROOT*>(display)) << name.toStdString();
        }
        ++(dynamic_cast<DNODE*>(node) ? display_classes : other_classes);
    }
    EXPECT_GT(display_classes, 5) << "the root, layers, fields, letters and shapes at least";
    EXPECT_GT(other_classes, 5);
    EXPECT_EQ(as_dnode(nullptr), nullptr);

    // Below a real root, in a real tree: every node finds the document's root.
    Rectangle();
    Run(QStringLiteral("field box=(fbox 100 -100 -200 200)"));
    ROOT* root = Document()->GetRootIfAny();
    ASSERT_NE(root, nullptr);
    int layers = 0, letters = 0;
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        layers += as_layer(at) ? 1 : 0;
        letters += dynamic_cast<LETTER*>(at) ? 1 : 0;
        ASSERT_EQ(as_dnode(at), dynamic_cast<DNODE*>(at));
        ASSERT_EQ(as_layer(at), dynamic_cast<LAYER*>(at));
        if (DNODE* display = as_dnode(at))
            EXPECT_EQ(display->GetRoot(), root);
    }
    EXPECT_GE(layers, 3) << "the graphic's first field, the rectangle and the new field";
    EXPECT_GE(letters, 1);
}
