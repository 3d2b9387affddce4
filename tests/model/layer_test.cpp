// Layers: the schema each layer is written with and the reading of older ones, unique
// names, roles, moving and selecting layers by command, deleting one with undo, the layer
// system variables, automatic updates and which graphics may run layer macros, and layer
// descriptions resolved against a graphic.
#include "model/layer.h"

#include "core/fstring.h"
#include "core/int_string.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/title_links.h"
#include "model_fixture.h"
#include "shell/undoer.h"
#include "support/test_env.h"

#include <QDir>
#include <functional>

namespace
{
// Fixture shared by the tests below. Most of them run a table of cases: each row builds a fresh
// set of layers, acts through a K command or a direct call, and compares the order, selection or
// stored values with the row.
class LayerTest : public ModelTest {
protected:
    // Layers named as given, in order, in a fresh graphic.
    void Layers(const QStringList& names)
    {
        // The old root is dropped first, so layers left by an earlier case do not shift the
        // numbers: after Layers({"A", "B", "C"}) A is layer 1 and C is layer 3. An empty list
        // leaves the document with its root cleared and runs no command.
        KGEN_DOC* document = Document();
        document->SetRoot(nullptr);
        for (const QString& name : names)
            Run(QStringLiteral("rectangle layer_name=\"%1\" look=(look (face @red))").arg(name));
    }
    // Layer numbers run from 1 to the count inclusive, so the result reads from layer 1 upwards.
    // Names are joined with a space, so an expected order is only unambiguous for names without
    // spaces.
    QString Order()
    {
        QStringList names;
        KGEN_DOC* document = Document();
        for (int n = 1; n <= document->GetLayerCount(); ++n) {
            QString name;
            document->GetLayerName(n, name);
            names << name;
        }
        return names.join(u' ');
    }
    // Reads the variable through a K value cell and takes it as an integer, the way both the count
    // and the current layer number are checked.
    int SysvarInt(const char16_t* name)
    {
        KVAL cell;
        get_sysvar_into(QStringView(name), cell);
        return k_int(cell);
    }
};

// Text as a K string literal (inner quotes doubled).
QString quoted(const char* text)
{
    FSTRING literal(QString::fromLatin1(text));
    return literal.Quoted();
}

// A layer with its parts given directly (no command, so no name object unless named).
KPTR<RECTANGLE> make_layer(const std::function<void(RECTANGLE&)>& change)
{
    // The new layer is not attached to the document. The change runs on the finished object, so a
    // setter called there overrides what the constructor set.
    KPTR<RECTANGLE> layer(new RECTANGLE(new FBOX(10, 20, 30, 0), nullptr, nullptr, 0, 1, 0, 0, nullptr, nullptr,
                                        QString(), usage_none, 0.0, 0, QString()));
    change(*layer);
    return layer;
}

// Checks three things for each row: the schema the layer asks for, the schema numbers actually
// written, and that reading the bytes back gives an equivalent object.
TEST_F(LayerTest, EachLayerIsWrittenWithTheSmallestSchemaThatHoldsIt)
{
    struct CASE {
        const char* name;
        std::function<void(RECTANGLE&)> change;
        uint16_t layer_schema;
        uint16_t shape_schema;
    };
    // The highest feature in use decides: a locked layer needs 2, but with an update macro as well
    // it needs 7. Later rows add a lock or an empty name, which the earlier rows show to bring
    // shape schema 2 by themselves, so a layer schema is there to compare.
    const CASE cases[] = {
        {"plain", [](RECTANGLE&) {}, 1, 1},
        {"locked", [](RECTANGLE& l) { l.SetLocked(true); }, 2, 2},
        {"same priority", [](RECTANGLE& l) { l.SetSamePriority(1); }, 1, 2},
        {"empty name", [](RECTANGLE& l) { l.SetLayerName(QString()); }, 1, 2},
        {"name", [](RECTANGLE& l) { l.SetLayerName(QStringLiteral("Title")); }, 3, 2},
        {"keyhole", [](RECTANGLE& l) { l.SetKeyhole(true); l.SetLayerName(QString()); }, 4, 2},
        {"associated", [](RECTANGLE& l) { l.SetAssociated(QStringLiteral("a")); l.SetLocked(true); }, 5, 2},
        {"automation id", [](RECTANGLE& l) { l.SetAutomationId(3); l.SetLocked(true); }, 6, 2},
        {"usage", [](RECTANGLE& l) { l.SetStringUsage(usage_macro); l.SetLocked(true); }, 6, 2},
        {"update macro", [](RECTANGLE& l) { l.SetUpdateMacro(QStringLiteral("m")); l.SetLocked(true); }, 7, 2},
    };
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> layer = make_layer(c.change);
        EXPECT_EQ(layer->StoreSchema(), c.layer_schema) << c.name;
        // The same layer goes through both the memory and the file form, and both must carry the
        // schema numbers at the same offsets.
        for (const bool file : {false, true}) {
            const QByteArray bytes = file ? file_bytes(layer.get()) : memory_bytes(layer.get());
            // Class record "RECTANGLE" (15 bytes), the shape's schema, then the layer's.
            EXPECT_EQ(uint8_t(bytes[15]), c.shape_schema) << c.name;
            // The two schemas are 16-bit numbers at bytes 15 and 17, and only their low bytes are
            // compared. The plain row, with shape schema 1, is left out of this check.
            if (c.shape_schema == 2)
                EXPECT_EQ(uint8_t(bytes[17]), c.layer_schema) << c.name;
            KPTR<KOBJ> back(file ? read_file_object(bytes) : read_memory_object(bytes));
            EXPECT_TRUE(layer->IsEquivalent(back.get())) << c.name << (file ? " in a file" : " in memory");
            // A name object is written (and read) from layer schema 3 on.
            EXPECT_EQ(static_cast<RECTANGLE*>(back.get())->HasNameObject(),
                      c.shape_schema == 2 && c.layer_schema >= 3)
                << c.name;
        }
    }
    // A shape made by the command always has a name object, and is written with schema 2.
    Document();
    KPTR<RECTANGLE> made(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    EXPECT_TRUE(made->HasNameObject());
    EXPECT_EQ(uint8_t(memory_bytes(made.get())[15]), 2);
}

// Takes the bytes of a layer that uses everything, cuts them down to what an older schema held,
// and reads them back: the newer fields must come out at their defaults while the older ones
// survive.
TEST_F(LayerTest, OlderLayersReadWithoutAutomationData)
{
    KPTR<RECTANGLE> layer = make_layer([](RECTANGLE& l) {
        l.SetLocked(true);
        l.SetAssociated(QStringLiteral("a"));
        l.SetString(QStringLiteral("s"));
        l.SetStringUsage(usage_macro);
        l.SetAutomationId(3);
        l.SetFrequency(2.0);
        l.SetUpdateMacro(QStringLiteral("m"));
    });
    QByteArray bytes = memory_bytes(layer.get());
    // The update macro raises the schema to 7. The cutting below relies on the complete tail being
    // present, so a different schema here stops the test.
    ASSERT_EQ(uint8_t(bytes[17]), 7);
    // As written at schema 5: without the string ("s", 6 bytes), usage, id and frequency
    // (13) and the update macro ("m", 6).
    bytes[17] = 5;
    // The removed tail is 6 + 13 + 6 = 25 bytes. The schema number and the length have to change
    // together, since the number tells the reader which fields to expect.
    bytes.chop(25);
    KPTR<RECTANGLE> back(static_cast<RECTANGLE*>(read_memory_object(bytes)));
    ASSERT_TRUE(back);
    QString associated;
    back->GetAssociated(associated);
    // The associated name belongs to schema 5 itself, so it must survive the cut. The five values
    // after it were in the removed tail.
    EXPECT_EQ(associated, QStringLiteral("a"));
    EXPECT_EQ(back->String(), QString());
    EXPECT_EQ(back->StringUsage(), usage_none);
    EXPECT_EQ(back->AutomationId(), 0u);
    EXPECT_EQ(back->Frequency(), 0.0);
    EXPECT_EQ(back->UpdateMacro(), QString());

    // A usage the system does not know is damage.
    QByteArray unknown = memory_bytes(layer.get());
    // Counted back from the end: the update macro takes 6 bytes, the frequency 8, the id 4 and the
    // usage itself 1. The sum holds only while the macro is the one-letter "m"; a longer text
    // would move the usage byte.
    const qsizetype usage_at = unknown.size() - 6 - 8 - 4 - 1;
    unknown[usage_at] = 9;
    EXPECT_THROW(KPTR<KOBJ>(read_memory_object(unknown)), DIVUD_EXCEPTION);
}

TEST_F(LayerTest, UniqueNamesCountOnFromTheNamesInUse)
{
    struct CASE {
        QStringList names;
        const char* expected;
    };
    // The plain name is preferred when it is free, even if "Name(2)" is taken. Otherwise the
    // lowest free number from 2 up is used, whatever the order of the layers: with "Name" and
    // "Name(3)" in use the answer is "Name(2)", not "Name(4)".
    const CASE cases[] = {
        {{}, "Name"},
        {{"Other"}, "Name"},
        {{"Name"}, "Name(2)"},
        {{"name"}, "Name(2)"},   // compared without regard to case
        {{"Name(2)"}, "Name"},
        {{"Name", "Name(2)", "Name(3)"}, "Name(4)"},
        {{"Name(3)", "Name", "Name(2)"}, "Name(4)"},
        {{"Name", "Name(3)"}, "Name(2)"},
    };
    for (const CASE& c : cases) {
        Layers(c.names);
        QString unique;
        Document()->GetRoot();
        // The probe has no name and is not attached, so it cannot itself occupy one of the names
        // being tried.
        KPTR<RECTANGLE> probe = make_layer([](RECTANGLE&) {});
        probe->MakeUniqueName(unique, QStringLiteral("Name"));
        EXPECT_EQ(unique, QString::fromLatin1(c.expected)) << c.names.join(u',').toStdString();
    }
}

TEST_F(LayerTest, RolesComeFromTheNamesBeginning)
{
    struct CASE {
        const char* name;
        int role;
        const char* word1;
    };
    // A role needs its prefix in capitals, semicolon included: "v2;" has none. Word 1 is the first
    // word after the prefix, with a leading space skipped, so "V2; two" gives "two" and "L3;a b"
    // gives "a". A name without a role, such as "Title", gives an empty word.
    const CASE cases[] = {
        {"V1;x", role_v1, "x"}, {"V2; two", role_v2, "two"}, {"v2;", role_none, ""},
        {"C; clip1", role_clip, "clip1"}, {"L1;", role_l1, ""}, {"L3;a b", role_l3, "a"}, {"Title", role_none, ""},
    };
    for (const CASE& c : cases) {
        KPTR<RECTANGLE> layer = make_layer([&](RECTANGLE& l) { l.SetLayerName(QString::fromLatin1(c.name)); });
        EXPECT_EQ(layer->GetNameRole(), c.role) << c.name;
        QString word;
        layer->GetNameWord(word, 1);
        EXPECT_EQ(word, QString::fromLatin1(c.word1)) << c.name;
    }
}

TEST_F(LayerTest, LayerPositionMovesTheCurrentLayer)
{
    struct CASE {
        int current;
        const char* command;
        const char* order;
    };
    // Forward means towards layer 1 and backward towards the last: C at 3 moved forward gives "A C
    // B". At either end the order stays as it was. A position past the end is taken as the last,
    // so "set 9" on A gives "B C A".
    const CASE cases[] = {
        {2, "backward", "A C B"}, {3, "backward", "A B C"}, {1, "forward", "A B C"}, {3, "forward", "A C B"},
        {3, "to_front", "C A B"}, {1, "to_back", "B C A"}, {3, "set 2", "A C B"},   {1, "set 9", "B C A"},
    };
    for (const CASE& c : cases) {
        Layers({"A", "B", "C"});
        KGEN_DOC* document = Document();
        // The pointer is kept over the command because the layer's number changes. Comparing it
        // afterwards shows that the same object is still current, not whichever layer took its old
        // place.
        LAYER* moved = document->GetLayer(c.current);
        document->SetCurrentNode(moved);
        moved->SetSelect(true);
        Run(QStringLiteral("layer_position %1").arg(c.command));
        EXPECT_EQ(Order(), QString::fromLatin1(c.order)) << c.current << " " << c.command;
        // The current layer and its selection stay.
        EXPECT_EQ(document->GetCurrentNode(), moved);
        EXPECT_TRUE(moved->IsSelected());
    }
}

TEST_F(LayerTest, LayerSelectWrapsAndStartsFromTheEnds)
{
    struct CASE {
        int current;   // 0: none
        const char* which;
        int selected;  // 0: nothing changes
    };
    // With no current layer, next starts at 1 and previous at 3. Going past either end wraps
    // round. "layer 0" selects layer 1, while a number beyond the count, such as 7 of 3, leaves
    // the current node alone.
    const CASE cases[] = {
        {3, "next", 1}, {0, "next", 1},     {0, "previous", 3}, {1, "previous", 3},
        {2, "first", 1}, {2, "last", 3},    {1, "layer 0", 1},  {1, "layer 2", 2}, {1, "layer 7", 0},
    };
    for (const CASE& c : cases) {
        Layers({"A", "B", "C"});
        KGEN_DOC* document = Document();
        if (c.current)
            document->SetCurrentNode(document->GetLayer(c.current));
        else
            document->SetCurrentNode(document->GetRoot());
        // Taken after the starting node is set, so for a row where nothing changes it is exactly
        // the node the command found.
        DNODE* before = document->GetCurrentNode();
        Run(QStringLiteral("layer_select %1").arg(c.which));
        if (c.selected) {
            EXPECT_EQ(document->GetCurrentNode(), document->GetLayer(c.selected)) << c.which;
            EXPECT_TRUE(document->GetLayer(c.selected)->IsSelected()) << c.which;
        } else {
            EXPECT_EQ(document->GetCurrentNode(), before) << c.which;
        }
    }
}

// Follows the current layer number and the selection flags together, since undo and redo have to
// move both: the layer gained is selected and the one left is not.
TEST_F(LayerTest, UndoingALayerSelectGivesBackTheCurrentLayerAndRedoTakesItAgain)
{
    Layers({"A", "B", "C"});
    KGEN_DOC* document = Document();
    UNDO_SCOPE undoer;
    Run(QStringLiteral("layer_select layer 1"));
    ASSERT_EQ(document->GetCurrentLayerNumber(), 1);
    ASSERT_TRUE(document->GetLayer(1)->IsSelected());

    Run(QStringLiteral("layer_select layer 2"));
    EXPECT_EQ(document->GetCurrentLayerNumber(), 2);
    EXPECT_TRUE(document->GetLayer(2)->IsSelected());
    EXPECT_FALSE(document->GetLayer(1)->IsSelected());

    // One step takes back one command: from layer 2 it returns to layer 1, the state between the
    // two selects, and not to the state before both.
    undoer->Undo();
    EXPECT_EQ(document->GetCurrentLayerNumber(), 1);
    EXPECT_TRUE(document->GetLayer(1)->IsSelected());
    EXPECT_FALSE(document->GetLayer(2)->IsSelected());

    undoer->Redo();
    EXPECT_EQ(document->GetCurrentLayerNumber(), 2);
    EXPECT_TRUE(document->GetLayer(2)->IsSelected());
    EXPECT_FALSE(document->GetLayer(1)->IsSelected());

    // The next and previous layers too.
    Run(QStringLiteral("layer_select next"));
    EXPECT_EQ(document->GetCurrentLayerNumber(), 3);
    undoer->Undo();
    EXPECT_EQ(document->GetCurrentLayerNumber(), 2);
}

TEST_F(LayerTest, LayerSystemVariablesReadAndSetTheCurrentLayer)
{
    // Without a graphic there is no current layer and no count.
    EXPECT_EQ(SysvarInt(u"@layer_count"), 0);
    Layers({"A", "B", "C"});
    EXPECT_EQ(SysvarInt(u"@layer_count"), 3);
    // Zero is accepted and means the first layer, so it reads back as 1. Numbers below zero or
    // above the count are errors.
    Run(QStringLiteral("@layer_number = 0"));
    EXPECT_EQ(SysvarInt(u"@layer_number"), 1);
    Run(QStringLiteral("@layer_number = 3"));
    EXPECT_EQ(Run(QStringLiteral("@layer")), Document()->GetLayer(3));
    // ErrorOf gives "no error" for a command that succeeds, so any other text means the assignment
    // was refused. The check of the value after both refusals shows that the current layer stayed
    // at 3.
    EXPECT_NE(ErrorOf(QStringLiteral("@layer_number = 4")), QStringLiteral("no error"));
    EXPECT_NE(ErrorOf(QStringLiteral("@layer_number = -1")), QStringLiteral("no error"));
    EXPECT_EQ(SysvarInt(u"@layer_number"), 3);
    // @root takes a free root only.
    Run(QStringLiteral("$r = root"));
    Run(QStringLiteral("@root = $r"));
    // The variable must give back the very root assigned, not a copy. The new root has no layers,
    // so the count falls from 3 to 0.
    EXPECT_EQ(Run(QStringLiteral("@root")), Run(QStringLiteral("$r")));
    EXPECT_EQ(SysvarInt(u"@layer_count"), 0);
    EXPECT_NE(ErrorOf(QStringLiteral("@root = fbox")), QStringLiteral("no error"));
}

TEST_F(LayerTest, DeletingALayerTakesItsChildrenAndUndoBringsThemBack)
{
    Layers({"A", "B", "C"});
    KGEN_DOC* document = Document();
    // The test keeps its own reference to the child, so its parent can still be looked at after
    // the layer above it has been deleted.
    KPTR<DNODE> child(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, nullptr, 1));
    document->GetLayer(2)->AttachUndoable(child.get(), 'e');
    UNDO_SCOPE undoer;

    // The command takes no layer number; it works on the current layer, which therefore has to be
    // set first.
    document->SetCurrentNode(document->GetLayer(2));
    Run(QStringLiteral("layer_delete"));
    EXPECT_EQ(Order(), QStringLiteral("A C"));
    // The child is detached from the deleted layer and not merely carried away with it, so undo
    // has two links to restore: the layer in the document and the child in the layer. A single
    // Undo must do both.
    EXPECT_EQ(child->GetParent(), nullptr);
    undoer->Undo();
    EXPECT_EQ(Order(), QStringLiteral("A B C"));
    ASSERT_NE(document->GetLayer(2)->GetFirstChild(), nullptr);
}

// Puts time in the test's hands: the layers see whatever tick was last stored in now, so due ticks
// can be predicted exactly. Requests to wake a view are only noted down.
class CLOCK_LINK : public TITLE_SERVICE_LINK {
public:
    uint64_t Now() override { return now; }
    void WakeViewAt(KGEN_DOC*, uint64_t tick) override { wakes << tick; }
    uint64_t now = 1000;
    QList<uint64_t> wakes;
};

TEST_F(LayerTest, AutomaticUpdatesRunOnceOrAtTheirFrequency)
{
    CLOCK_LINK clock;
    // The clock lives on this function's stack, so the link that was in place before is kept and
    // put back once the cases are done.
    TITLE_SERVICE_LINK* previous = set_title_service_link(&clock);
    Document();
    struct CASE {
        const char* usage;
        const char* string;
        double frequency;
        QList<uint64_t> due;   // after checks at 1000, 2999 and 3000
        const char* result;
        const char* string_after;
    };
    // A frequency of 2.0 adds 2000 ticks: the check at 1000 runs the macro and sets 3000, the one
    // at 2999 is too early, and the one at 3000 runs it again and sets 5000. Frequency 0.0 runs
    // once, after which a due tick of 0 means nothing is waiting. A string usage delivers its text
    // as it is and leaves the string empty, while a macro keeps its source.
    const CASE cases[] = {
        {"macro", "\"tick\"", 2.0, {3000, 3000, 5000}, "tick", "\"tick\""},
        {"macro", "\"once\"", 0.0, {0, 0, 0}, "once", "\"once\""},
        {"string", "hello", 2.0, {0, 0, 0}, "hello", ""},
        {"none", "", 2.0, {0, 0, 0}, "", ""},
    };
    for (const CASE& c : cases) {
        // Cleared for each case, so the result of the previous one cannot pass for this one's.
        set_auto_update_result(QString());
        // Set back before the layer is made, because the previous case left the clock at 3000.
        clock.now = 1000;
        KPTR<RECTANGLE> layer(RunAs<RECTANGLE>(
            QStringLiteral("rectangle look=(look (face @red)) string_usage=%1 string=%2 frequency=%3")
                .arg(QString::fromLatin1(c.usage), quoted(c.string))
                .arg(c.frequency)));
        // The tick is read after each check, giving three values to hold against the row.
        QList<uint64_t> due;
        for (uint64_t now : {1000, 2999, 3000}) {
            clock.now = now;
            layer->CheckAutoUpdate();
            due << layer->DueTick();
        }
        EXPECT_EQ(due, c.due) << c.usage << " " << c.string;
        EXPECT_EQ(auto_update_result(), QString::fromLatin1(c.result)) << c.usage;
        EXPECT_EQ(layer->String(), QString::fromLatin1(c.string_after)) << c.usage;
        layer->Detach();
    }
    set_title_service_link(previous);
}

// The document's service leaves out its walk while no layer anywhere has an update due; a
// layer armed where the walk rarely looks (below a letter, inside another layer), armed by
// being copied or after every other due layer was done, is still found and run.
TEST_F(LayerTest, TheDocumentServiceFindsADueLayerWhereverItSits)
{
    CLOCK_LINK clock;
    TITLE_SERVICE_LINK* previous = set_title_service_link(&clock);
    KGEN_DOC* document = Document();
    document->SetRoot(nullptr);
    KPTR<FIELD> field(RunAs<FIELD>(QStringLiteral("field box=(fbox 100 -100 -200 200) look=(look (face @white)) "
                                                  "font=(font \"Cells (Kavo)\" size=10.)")));
    ASSERT_TRUE(field);
    field->SetText(QStringLiteral("Some letters"), false, false, false);
    ASSERT_GT(field->CountLetters(true), 3);
    KPTR<RECTANGLE> holder(RunAs<RECTANGLE>(QStringLiteral("rectangle look=(look (face @red))")));
    ASSERT_TRUE(holder);
    // attach=0 keeps the new layer out of the graphic, so each case can arm it first and then hang
    // it below a node of its choice. Without a frequency the macro runs just once.
    const QString made = QStringLiteral("rectangle look=(look (face @red)) string_usage=macro string=%1 attach=0");

    enum class ARMED { made, copied, after_another_was_done };
    struct CASE {
        const char* name;
        ARMED armed;
        std::function<KNODE*()> parent;
    };
    // The parents are functions, called only when the layer is ready to be attached.
    const CASE cases[] = {
        {"below a letter", ARMED::made, [&] { return field->GetLastLetter(false); }},
        {"inside a layer", ARMED::copied, [&] { return holder.get(); }},
        {"below a letter", ARMED::after_another_was_done, [&] { return field->GetFirstLetter(false); }},
    };
    for (const CASE& c : cases) {
        clock.now = 1000;
        // Nothing is due anywhere before the case arms its layer.
        document->ServiceTimedUpdates();
        ASSERT_FALSE(LAYER::AnyAutoUpdateDue()) << c.name;
        KPTR<RECTANGLE> layer;
        switch (c.armed) {
        case ARMED::made:
            layer = KPTR<RECTANGLE>(RunAs<RECTANGLE>(made.arg(quoted("\"ran\""))));
            break;
        case ARMED::copied: {
            KPTR<RECTANGLE> original(RunAs<RECTANGLE>(made.arg(quoted("\"ran\""))));
            layer = KPTR<RECTANGLE>(static_cast<RECTANGLE*>(original->Clone()));
            // The original goes and its count with it; the copy keeps its own.
            original.Reset();
            break;
        }
        case ARMED::after_another_was_done: {
            KPTR<RECTANGLE> other(RunAs<RECTANGLE>(made.arg(quoted("\"other\""))));
            // Running the other layer's only update leaves nothing due, so the layer made next has
            // to switch the walk on again from nothing.
            other->CheckAutoUpdate();
            ASSERT_EQ(other->DueTick(), 0u);
            layer = KPTR<RECTANGLE>(RunAs<RECTANGLE>(made.arg(quoted("\"ran\""))));
            break;
        }
        }
        ASSERT_TRUE(layer) << c.name;
        // The layer must already be armed before it has a parent, whichever way it was made.
        ASSERT_NE(layer->DueTick(), 0u) << c.name;
        KNODE* parent = c.parent();
        ASSERT_TRUE(parent) << c.name;
        attach_node(parent, layer.get(), 'e');
        // A marker no macro here produces: if it is still there after the service has run, the
        // layer was not found.
        set_auto_update_result(QStringLiteral("before"));
        document->ServiceTimedUpdates();
        EXPECT_EQ(auto_update_result(), QStringLiteral("ran")) << c.name;
        // The update ran and was also marked as done, so the next case can begin with nothing due.
        EXPECT_EQ(layer->DueTick(), 0u) << c.name;
        layer->Detach();
    }
    set_title_service_link(previous);
}

TEST_F(LayerTest, LayerMacrosRunOnlyForGraphicsFromTheGraphicsFolders)
{
    KGEN_DOC* document = Document();
    const QString graphics = test_root_dir() + QStringLiteral("/graphics");
    GetPreferences()->SetDefaultDir(PREFERENCE::kind_graphic, graphics);
    struct CASE {
        QString path;
        bool runs;
    };
    // A graphic without a path counts as made here and may run macros. One in a subfolder of the
    // graphics folder may too, so the folder is matched as a beginning of the path; one outside it
    // may not.
    const CASE cases[] = {
        {QString(), true},   // made here
        {QDir(graphics).filePath(QStringLiteral("news/title.kvo")), true},
        {QStringLiteral("/tmp/downloaded/title.kvo"), false},
    };
    for (const CASE& c : cases) {
        // A graphic read anew reports its refusal again.
        document->DeleteContents();
        // Only the path text is given to the document, and the test reads no graphic from it. It
        // is set before the layer is started, as the decision depends on it.
        document->SetPathText(c.path);
        shown.clear();
        set_auto_update_result(QStringLiteral("before"));
        KPTR<RECTANGLE> layer(RunAs<RECTANGLE>(
            QStringLiteral("rectangle look=(look (face @red)) string_usage=macro string=%1").arg(quoted("\"ran\""))));
        layer->StartAutoUpdate();
        EXPECT_EQ(auto_update_result(), QString::fromLatin1(c.runs ? "ran" : "before")) << c.path.toStdString();
        // The refusal is reported once per graphic.
        layer->StartAutoUpdate();
        // Two starts of the same layer must leave one message in the refused case and none in the
        // others.
        EXPECT_EQ(shown.filter(QStringLiteral("were not run")).size(), c.runs ? 0 : 1) << c.path.toStdString();
        layer->Detach();
    }
}

TEST_F(LayerTest, LayerDescriptionsResolveAgainstTheGraphic)
{
    Layers({"Title A", "Crawl", "Title B"});
    KGEN_DOC* document = Document();
    struct CASE {
        LAYER_DESC desc;
        int resolved;
        int32_t number;
        std::vector<int32_t> layers;
    };
    // A plain number or an exact name leads to one layer. Zero stands as a case of its own and
    // collects 0. "Title*" matches layers 1 and 3, so there is no single number to give and the
    // list carries the answer; "Roll*" matches nothing and its list is empty.
    const CASE cases[] = {
        {LAYER_DESC(INT_STRING(2)), LAYER_DESC::resolved_number, 2, {2}},
        {LAYER_DESC(INT_STRING(0)), LAYER_DESC::resolved_zero, 0, {0}},
        {LAYER_DESC(INT_STRING(QStringLiteral("Crawl"))), LAYER_DESC::resolved_number, 2, {2}},
        {LAYER_DESC(INT_STRING(QStringLiteral("Title*"))), LAYER_DESC::resolved_pattern,
         LAYER_DESC::name_not_found, {1, 3}},
        {LAYER_DESC(INT_STRING(QStringLiteral("Roll*"))), LAYER_DESC::resolved_none, LAYER_DESC::name_not_found, {}},
    };
    for (const CASE& c : cases) {
        int32_t number = -1;
        EXPECT_EQ(c.desc.Resolve(document, &number), c.resolved) << c.desc.text.toStdString();
        EXPECT_EQ(number, c.number) << c.desc.text.toStdString();
        std::vector<int32_t> layers;
        c.desc.CollectLayers(document, &layers);
        EXPECT_EQ(layers, c.layers) << c.desc.text.toStdString();
        // Collecting and testing must agree: each layer a description lists also has to be
        // included by it, zero too.
        for (int32_t n : c.layers)
            EXPECT_TRUE(c.desc.Includes(n, document)) << c.desc.text.toStdString();
    }
    // Without a graphic nothing resolves.
    EXPECT_EQ(LAYER_DESC(INT_STRING(QStringLiteral("Crawl"))).GetLayerNumber(nullptr), 0);
    // The number 2 would be at least 1 in a graphic, but without one even a plain number is not
    // compared, and the answer is false.
    EXPECT_FALSE(LAYER_DESC(INT_STRING(2)).IsAtLeast(1, nullptr));
}
} // namespace
