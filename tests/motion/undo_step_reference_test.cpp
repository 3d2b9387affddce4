// The byte form of an undo step holding one item of every kind the program records: the
// step the code makes now is the one kept in tests/motion/reference/, and that stored step
// reads back into the same kinds with the same fields. The kinds live on several floors and
// register themselves with the undo framework as the program installs them; a change to
// any kind's archive form, its class name or its schema shows here. The motion floor's
// tests link every floor that owns item kinds.
//
// The step as made here is also written to build/test-output/undo_step_every_kind.bin, so
// that an intended change of the form can be looked at and taken as the new reference.
#include "core/kobj.h"
#include "core/knode.h"
#include "core/uint_array.h"
#include "core/world_coords.h"
#include "editviews/style/style_undo_items.h"
#include "effects/sequence_undo_items.h"
#include "model/title_undo_items.h"
#include "motion/motion_undo_items.h"
#include "shell/checkpoint.h"
#include "shell/checkpoint_items.h"
#include "shell/divud_doc.h"
#include "support/language_scope.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/undo_scope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>

namespace
{
// Names both the stored reference and the copy written to the test output, so a copy taken as the
// new reference needs no renaming.
const char reference_name[] = "undo_step_every_kind.bin";

// The objects the images hold: points, so that their bytes are the core's own.
void store_points(CHECKPOINT_IMAGE& image, std::initializer_list<double> xs)
{
    // Holds a KPTR to each point for the whole call, because objects carries only raw pointers
    // that StoreObjects still has to follow.
    std::vector<KPTR<PT>> points;
    std::vector<const SERIAL_OBJECT*> objects;
    for (double x : xs) {
        // y is the negative of x, so swapped coordinates change the bytes: 5 is stored as (5, -5).
        // The read-back test looks at x alone; y is covered by the byte comparison.
        points.emplace_back(new PT(x, -x));
        objects.push_back(points.back().get());
    }
    image.StoreObjects(objects);
    image.Compact();
}

// The x of the one point an image holds; NaN when it holds none.
double image_point(CHECKPOINT_IMAGE& image, int count = 1, int which = 0)
{
    // The whole image is loaded again on each call, and count has to be the number of points
    // stored in it: 2 for the letter style, 1 for the others.
    std::vector<SERIAL_OBJECT*> objects = image.LoadObjects(count, SERIAL_CLASS_OF(PT));
    // at() throws when fewer than which + 1 objects came back, which gtest reports as a failure. A
    // null entry gives NaN instead, and NaN equals no expected value, so the caller's EXPECT_EQ
    // fails too.
    KPTR<PT> point(static_cast<PT*>(objects.at(size_t(which))));
    return point ? point->point.x : std::nan("");
}

// The KPTR keeps the new item alive while its fields are filled in. These local pointers are gone
// once every_kind returns, so the step relies on AddItem keeping its own hold on the item.
template <class ITEM>
KPTR<ITEM> made()
{
    return KPTR<ITEM>(new ITEM);
}

// One item of every kind, filled with values that tell the fields apart.
KPTR<CHECKPOINT> every_kind()
{
    // The order of the AddItem calls is part of the byte form, and it also fixes the rows of the
    // kinds table and the positions given to item_at in the reading test. A kind added in the
    // middle shifts all three.
    KPTR<CHECKPOINT> step(new CHECKPOINT);
    step->command_text = QStringLiteral("clear type=layers");
    // The escapes are the two UTF-8 bytes of an accented e. They put a character outside ASCII
    // through the archive without depending on the encoding of this source file.
    step->previous_title = QString::fromUtf8("typing \xC3\xA9");
    step->continuation = 1;
    step->passed_to_undoer = 1;
    // The true is read back as giver.untrusted. Each doubled backslash is a single one in the
    // text, so the pipe name starts with two.
    step->giver = REMOTE_MARK{QStringLiteral("the automation link (\\\\.\\PIPE\\X, process 12)"), true};

    // The node records and the document's state.
    auto modified = made<DOC_MODIFIED_CHECKPOINT_ITEM>();
    modified->selector = 3;
    modified->modified = 1;
    modified->path = QStringLiteral("/titles/a.kvo");
    step->AddItem(modified.get());
    auto deleted = made<DELETE_NODES_CHECKPOINT_ITEM>();
    // 70000 does not fit in 16 bits: an index cut to that width would come back as 4464.
    deleted->indexes->values = {2, 70000};
    step->AddItem(deleted.get());
    {
        // The root has two children, and the first has a child of its own. That grandchild is not
        // saved, but it takes up an index, so the saved nodes do not have neighbouring numbers.
        KPTR<KNODE> root(new KNODE);
        KNODE* first = new KNODE;
        KNODE* second = new KNODE;
        root->AttachLastChild(first);
        root->AttachLastChild(second);
        first->AttachLastChild(new KNODE);
        auto nodes = made<SAVED_NODES_CHECKPOINT_ITEM>();
        nodes->Begin(root.get(), SAVED_NODES_CHECKPOINT_ITEM::removed_nodes);
        nodes->AddNode(first, 0);
        nodes->AddNode(second, 0);
        // Taken after both AddNode calls and while the tree is still whole; the root is detached
        // only once the item is in the step.
        nodes->Snapshot();
        step->AddItem(nodes.get());
        root->DetachSubtree();
    }

    // Windows, bars and whole documents.
    auto active = made<ACTIVE_DOC_CHECKPOINT_ITEM>();
    // Three different numbers, so that two fields written or read in the wrong order cannot cancel
    // out.
    active->kind = 3;
    active->number = 2;
    active->channel = 1;
    step->AddItem(active.get());
    auto closed = made<CLOSED_DOC_CHECKPOINT_ITEM>();
    closed->kind = 5;
    closed->number = 4;
    closed->channel = 2;
    // Only some of the placement's fields are set, with a mix of signs, so a signed coordinate
    // read as unsigned shows. The length is left alone here, yet the reading test expects a value
    // for it.
    closed->placement.show_command = 1;
    closed->placement.min_x = -1;
    closed->placement.max_y = 7;
    closed->placement.left = 10;
    closed->placement.right = 640;
    closed->placement.bottom = -20;
    step->AddItem(closed.get());
    auto to_close = made<DOC_TO_CLOSE_CHECKPOINT_ITEM>();
    to_close->kind = 6;
    to_close->number = 1;
    step->AddItem(to_close.get());
    auto saved_doc = made<SAVED_DOC_CHECKPOINT_ITEM>();
    saved_doc->selector = 7;
    // The images hold points numbered 1 to 8 across the step, no number used twice, so an image
    // read into the wrong item is seen by its x.
    store_points(saved_doc->image, {1});
    step->AddItem(saved_doc.get());
    // No field is set on this one, so the reading test checks it by class name and code only, at
    // position 7.
    step->AddItem(made<SWAP_CHECKPOINT_ITEM>().get());
    auto toolbar = made<TOOLBAR_CHECKPOINT_ITEM>();
    toolbar->kind = -8;
    toolbar->shown = 1;
    step->AddItem(toolbar.get());

    // The title document.
    auto data = made<KGEN_DATA_CHECKPOINT_ITEM>();
    data->insert_mode = 1;
    // Zero between two ones, so that an exchange with either neighbour shows.
    data->horizontal_scroll = 0;
    data->vertical_scroll = 1;
    data->associated_clip = QStringLiteral("clip.avi");
    data->associated_effect = QString::fromUtf8("wipe \xC3\xA9");
    step->AddItem(data.get());
    auto layers = made<SAVED_LAYERS_CHECKPOINT_ITEM>();
    layers->selector = -6;
    store_points(layers->image, {2});
    step->AddItem(layers.get());
    auto selected = made<SELECTED_CHECKPOINT_ITEM>();
    selected->extend_flag = 1;
    selected->indexes->values = {2, 5, 70000};
    step->AddItem(selected.get());
    auto background = made<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM>();
    background->selector = 4;
    background->hidden = 1;
    store_points(background->image, {3});
    step->AddItem(background.get());
    auto tablist = made<TABLIST_CHECKPOINT_ITEM>();
    store_points(tablist->image, {4});
    step->AddItem(tablist.get());
    auto cursor = made<CURSOR_CHECKPOINT_ITEM>();
    cursor->node = 3;
    // Both numbers are exact in binary, so the reading test can compare the offset with plain
    // equality.
    cursor->offset = DPOINT(1.5, -2.25);
    step->AddItem(cursor.get());

    // The style, the motions and curves, the sequence.
    auto style = made<LETTER_STYLE_CHECKPOINT_ITEM>();
    // The one image with two points; it also shows that the order of objects within an image is
    // kept.
    store_points(style->image, {5, 6});
    step->AddItem(style.get());
    auto preset = made<PRESET_SELECT_CHECKPOINT_ITEM>();
    preset->value = 5;
    step->AddItem(preset.get());
    auto motion = made<SAVED_MOTION_EDIT_CHECKPOINT_ITEM>();
    store_points(motion->image, {7});
    step->AddItem(motion.get());
    auto motion_index = made<MOTION_INDEX_CHECKPOINT_ITEM>();
    motion_index->value = 6;
    step->AddItem(motion_index.get());
    auto curve_index = made<CURVE_INDEX_CHECKPOINT_ITEM>();
    curve_index->value = 17;
    step->AddItem(curve_index.get());
    auto effect = made<SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM>();
    effect->index = 4;
    store_points(effect->image, {8});
    step->AddItem(effect.get());
    auto sequence_index = made<SEQUENCE_INDEX_CHECKPOINT_ITEM>();
    // A negative index has to survive the archive as well, so the value must be kept signed.
    sequence_index->value = -2;
    step->AddItem(sequence_index.get());
    return step;
}

// Read back as the undo manager reads it (ktest::archived writes it as the manager does):
// with a scratch document as the archive's.
KPTR<CHECKPOINT> read_step(const QByteArray& bytes)
{
    // The scratch document is destroyed when this function returns, while the step lives on. The
    // test therefore only inspects the step and writes it again; it never carries it out.
    DIVUD_DOC scratch;
    // The cast is unchecked and rests on the class handed to unarchived. A null result gives a
    // null KPTR, which the caller tests.
    return KPTR<CHECKPOINT>(static_cast<CHECKPOINT*>(ktest::unarchived(bytes, SERIAL_CLASS_OF(CHECKPOINT), &scratch)));
}

// An unreadable file gives an empty array, the same as an empty file. Both tests assert that the
// result is not empty, so a missing reference fails and is never compared.
QByteArray reference_bytes()
{
    QFile file(source_path(QStringLiteral("tests/motion/reference/") + QLatin1String(reference_name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder is found from the executable, not from the current directory: a program in
// build/tests writes to build/test-output. Failing to make the folder or open the file is passed
// over in silence, since no check depends on this copy.
void write_test_output(const QByteArray& bytes)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QLatin1String(reference_name));
    // Opening for writing alone empties an existing file first, so nothing of a longer earlier
    // step is left at its end.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// The items of a step, oldest first (the order they were added in).
std::vector<KOBJ*> items_oldest_first(const CHECKPOINT& step)
{
    // Items() runs from the newest to the oldest, and putting each one at the front turns that
    // round: c, b, a becomes a, b, c. The pointers are borrowed from the step, which has to
    // outlive the vector.
    std::vector<KOBJ*> items;
    for (KOBJ* item : step.Items())
        items.insert(items.begin(), item);
    return items;
}

// Returns null after recording a failure when the position is past the end or the item is of
// another class. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; the callers follow with ASSERT_TRUE before they touch a field.
template <class ITEM>
ITEM* item_at(const std::vector<KOBJ*>& items, size_t at)
{
    EXPECT_LT(at, items.size());
    // The bound is tested again because EXPECT_LT records a failure and carries on.
    auto* item = at < items.size() ? dynamic_cast<ITEM*>(items[at]) : nullptr;
    EXPECT_TRUE(item) << "item " << at << " is a " << (at < items.size() ? items[at]->GetClassName().toStdString() : "");
    return item;
}
} // namespace

// The program as it runs: every floor installed, an undo manager made.
class UndoStepReference : public ::testing::Test {
protected:
    // Members are made in the order declared and destroyed in reverse, so the language is in place
    // before the undo manager is made and until after it is gone.
    const ktest::LANGUAGE_SCOPE language;
    UNDO_SCOPE undoer;
};

// Fails on any change of the written form, even one that would still read back correctly. Every
// value in every_kind is fixed, so a difference comes from the code and not from the run.
TEST_F(UndoStepReference, AStepOfEveryKindIsWrittenAsTheStoredOne)
{
    KPTR<CHECKPOINT> step(every_kind());
    const QByteArray made_now = ktest::archived(step.get());
    // Written before the reference is looked at, so the copy is there even when the reference is
    // missing or the comparison fails.
    write_test_output(made_now);
    const QByteArray stored = reference_bytes();
    ASSERT_FALSE(stored.isEmpty()) << "no reference step in tests/motion/reference/";
    // The sizes are compared separately so that a failure shows both lengths. The contents go
    // through EXPECT_TRUE, which reports the message below and does not print two binary arrays.
    EXPECT_EQ(made_now.size(), stored.size());
    EXPECT_TRUE(made_now == stored) << "the step differs from the stored one (build/test-output/" << reference_name
                                    << ")";
}

// Starts from the stored file and not from a step made here, so it shows that a step written
// earlier can still be read, even while the writing test fails.
TEST_F(UndoStepReference, TheStoredStepReadsBackIntoEveryKind)
{
    const QByteArray stored = reference_bytes();
    ASSERT_FALSE(stored.isEmpty());
    KPTR<CHECKPOINT> step(read_step(stored));
    ASSERT_TRUE(step);
    EXPECT_EQ(step->command_text, QStringLiteral("clear type=layers"));
    EXPECT_EQ(step->previous_title, QString::fromUtf8("typing \xC3\xA9"));
    EXPECT_EQ(step->continuation, 1u);
    EXPECT_EQ(step->passed_to_undoer, 1u);
    EXPECT_EQ(step->giver.caller, QStringLiteral("the automation link (\\\\.\\PIPE\\X, process 12)"));
    EXPECT_TRUE(step->giver.untrusted);
    // These are raw pointers into step, valid as long as step is held, which is to the end of the
    // test.
    const std::vector<KOBJ*> items = items_oldest_first(*step);
    // Has to stop the test on failure, because the loop over kinds indexes items without a bound
    // check. The number equals the rows of kinds and the AddItem calls in every_kind; a new kind
    // changes all three.
    ASSERT_EQ(items.size(), 22u);

    // Each kind by its class name and its code, as the undo file names it.
    const char* const kinds[][2] = {
        {"DOC_MODIFIED_CHECKPOINT_ITEM", "ckp5"},
        {"DELETE_NODES_CHECKPOINT_ITEM", "ckp4"},
        {"SAVED_NODES_CHECKPOINT_ITEM", "ckp3"},
        {"ACTIVE_DOC_CHECKPOINT_ITEM", "ckp6"},
        {"CLOSED_DOC_CHECKPOINT_ITEM", "ck13"},
        {"DOC_TO_CLOSE_CHECKPOINT_ITEM", "ck11"},
        {"SAVED_DOC_CHECKPOINT_ITEM", "ckp7"},
        {"SWAP_CHECKPOINT_ITEM", "ck18"},
        {"TOOLBAR_CHECKPOINT_ITEM", "ck15"},
        {"KGEN_DATA_CHECKPOINT_ITEM", "ck14"},
        {"SAVED_LAYERS_CHECKPOINT_ITEM", "ck17"},
        {"SELECTED_CHECKPOINT_ITEM", "ckp2"},
        {"SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM", "ck10"},
        {"TABLIST_CHECKPOINT_ITEM", "ck16"},
        {"CURSOR_CHECKPOINT_ITEM", "ckp1"},
        {"LETTER_STYLE_CHECKPOINT_ITEM", "ckp9"},
        {"PRESET_SELECT_CHECKPOINT_ITEM", "ckp8"},
        {"SAVED_MOTION_EDIT_CHECKPOINT_ITEM", "moed"},
        {"MOTION_INDEX_CHECKPOINT_ITEM", "moc1"},
        {"CURVE_INDEX_CHECKPOINT_ITEM", "ck12"},
        {"SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM", "sqef"},
        {"SEQUENCE_INDEX_CHECKPOINT_ITEM", "sqc1"},
    };
    for (size_t i = 0; i < std::size(kinds); ++i) {
        // Adds the expected class name to any failure in this pass, since the two checks do not
        // say which row they belong to.
        SCOPED_TRACE(kinds[i][0]);
        EXPECT_EQ(items[i]->GetClassName(), QLatin1String(kinds[i][0]));
        EXPECT_EQ(items[i]->ClassCode(), kclass_code(kinds[i][1]));
    }

    // From here on the number given to item_at is the item's place in every_kind, counted from 0.
    auto* modified = item_at<DOC_MODIFIED_CHECKPOINT_ITEM>(items, 0);
    ASSERT_TRUE(modified);
    EXPECT_EQ(modified->selector, 3);
    EXPECT_EQ(modified->modified, 1u);
    EXPECT_EQ(modified->path, QStringLiteral("/titles/a.kvo"));
    auto* deleted = item_at<DELETE_NODES_CHECKPOINT_ITEM>(items, 1);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->indexes->values, (std::vector<uint32_t>{2, 70000}));
    auto* nodes = item_at<SAVED_NODES_CHECKPOINT_ITEM>(items, 2);
    ASSERT_TRUE(nodes);
    EXPECT_EQ(nodes->Kind(), uint32_t(SAVED_NODES_CHECKPOINT_ITEM::removed_nodes));
    EXPECT_EQ(nodes->NodeCount(), 2u);
    // The indexes run depth first from the root: root 0, first 1, its child 2, second 3. The two
    // nodes saved are therefore 1 and 3.
    EXPECT_TRUE(nodes->HasIndex(1));
    EXPECT_TRUE(nodes->HasIndex(3));

    auto* active = item_at<ACTIVE_DOC_CHECKPOINT_ITEM>(items, 3);
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind, 3);
    EXPECT_EQ(active->number, 2);
    EXPECT_EQ(active->channel, 1);
    auto* closed = item_at<CLOSED_DOC_CHECKPOINT_ITEM>(items, 4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind, 5);
    EXPECT_EQ(closed->number, 4);
    EXPECT_EQ(closed->channel, 2);
    // every_kind never sets the length, so this value comes from the item's own code and not from
    // the test's data.
    EXPECT_EQ(closed->placement.length, 44u);
    EXPECT_EQ(closed->placement.show_command, 1u);
    EXPECT_EQ(closed->placement.min_x, -1);
    EXPECT_EQ(closed->placement.max_y, 7);
    EXPECT_EQ(closed->placement.left, 10);
    EXPECT_EQ(closed->placement.right, 640);
    EXPECT_EQ(closed->placement.bottom, -20);
    auto* to_close = item_at<DOC_TO_CLOSE_CHECKPOINT_ITEM>(items, 5);
    ASSERT_TRUE(to_close);
    EXPECT_EQ(to_close->kind, 6);
    EXPECT_EQ(to_close->number, 1);
    auto* saved_doc = item_at<SAVED_DOC_CHECKPOINT_ITEM>(items, 6);
    ASSERT_TRUE(saved_doc);
    EXPECT_EQ(saved_doc->selector, 7);
    // Plain equality is enough for the image points, as small whole numbers are exact in a double.
    EXPECT_EQ(image_point(saved_doc->image), 1.0);
    auto* toolbar = item_at<TOOLBAR_CHECKPOINT_ITEM>(items, 8);
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->kind, -8);
    EXPECT_EQ(toolbar->shown, 1u);

    auto* data = item_at<KGEN_DATA_CHECKPOINT_ITEM>(items, 9);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->insert_mode, 1u);
    EXPECT_EQ(data->horizontal_scroll, 0u);
    EXPECT_EQ(data->vertical_scroll, 1u);
    EXPECT_EQ(data->associated_clip, QStringLiteral("clip.avi"));
    EXPECT_EQ(data->associated_effect, QString::fromUtf8("wipe \xC3\xA9"));
    auto* layers = item_at<SAVED_LAYERS_CHECKPOINT_ITEM>(items, 10);
    ASSERT_TRUE(layers);
    EXPECT_EQ(layers->selector, -6);
    EXPECT_EQ(image_point(layers->image), 2.0);
    auto* selected = item_at<SELECTED_CHECKPOINT_ITEM>(items, 11);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->extend_flag, 1u);
    EXPECT_EQ(selected->indexes->values, (std::vector<uint32_t>{2, 5, 70000}));
    auto* background = item_at<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM>(items, 12);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->selector, 4);
    EXPECT_EQ(background->hidden, 1u);
    EXPECT_EQ(image_point(background->image), 3.0);
    auto* tablist = item_at<TABLIST_CHECKPOINT_ITEM>(items, 13);
    ASSERT_TRUE(tablist);
    EXPECT_EQ(image_point(tablist->image), 4.0);
    auto* cursor = item_at<CURSOR_CHECKPOINT_ITEM>(items, 14);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->node, 3u);
    EXPECT_EQ(cursor->offset, DPOINT(1.5, -2.25));

    auto* style = item_at<LETTER_STYLE_CHECKPOINT_ITEM>(items, 15);
    ASSERT_TRUE(style);
    // Both points are asked for in each call, because the count covers the whole image; only the
    // one picked out differs.
    EXPECT_EQ(image_point(style->image, 2, 0), 5.0);
    EXPECT_EQ(image_point(style->image, 2, 1), 6.0);
    auto* preset = item_at<PRESET_SELECT_CHECKPOINT_ITEM>(items, 16);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->value, 5);
    auto* motion = item_at<SAVED_MOTION_EDIT_CHECKPOINT_ITEM>(items, 17);
    ASSERT_TRUE(motion);
    EXPECT_EQ(image_point(motion->image), 7.0);
    auto* motion_index = item_at<MOTION_INDEX_CHECKPOINT_ITEM>(items, 18);
    ASSERT_TRUE(motion_index);
    EXPECT_EQ(motion_index->value, 6);
    auto* curve_index = item_at<CURVE_INDEX_CHECKPOINT_ITEM>(items, 19);
    ASSERT_TRUE(curve_index);
    EXPECT_EQ(curve_index->value, 17);
    auto* effect = item_at<SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM>(items, 20);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->index, 4);
    EXPECT_EQ(image_point(effect->image), 8.0);
    auto* sequence_index = item_at<SEQUENCE_INDEX_CHECKPOINT_ITEM>(items, 21);
    ASSERT_TRUE(sequence_index);
    EXPECT_EQ(sequence_index->value, -2);

    // Read back and written again, the step is the stored one byte for byte.
    EXPECT_TRUE(ktest::archived(step.get()) == stored);
    // Comes after the last use of the step and its items. An ASSERT that fails above leaves the
    // test before this line.
    KOBJ::FreeTempList();
}
