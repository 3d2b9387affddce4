// The undo manager: its private files, steps and their continuation, undo and redo
// through the command language, the file switch, write failures and the menu texts.
#include "shell/undoer.h"

#include "core/errors.h"
#include "doc_test_docs.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "shell/checkpoint.h"
#include "test_doc_manager.h"
#include "undo_test_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace
{
// The command implementations below are plain functions with no fixture to reach through, so the
// tree they work on comes from this pointer. SetUp points it at the fixture's model and TearDown
// clears it before the model is destroyed.
UT_MODEL* g_model = nullptr;

// Callers use the result without a null check: an unknown id, or a call with no model set, ends in
// k_error, which leaves by exception. AnErrorInTheCommandDropsItsStep depends on that with id 99.
UT_NODE* node_of(int32_t id)
{
    UT_NODE* node = g_model ? ut_find(g_model->root.get(), id) : nullptr;
    if (!node)
        k_error("no node %d", id);
    return node;
}

// Commands that change the tree the way the title model will: each records its undo
// first, each is an undo step of its own.
int32_t cmd_ut_attach(int32_t parent, int32_t id)
{
    // The parent is looked up first, so an unknown id raises before anything is flushed, allocated
    // or attached.
    UT_NODE* anchor = node_of(parent);
    if (UNDOER* undoer = get_undoer()) {
        // Pending nodes are flushed while the tree is still as they were recorded against, so what
        // was gathered earlier stands ahead of this attach.
        undoer->FlushRemovedNodes();
        undoer->FlushChangedNodes();
    }
    auto* node = new UT_NODE(id);
    anchor->Attach(node, 'e');
    // Unlike a change or a removal, an attach is recorded after it happened: undoing it means
    // deleting the new node, which must already be in the tree for that.
    record_delete_nodes_checkpoint(node);
    g_model->document->SetModified(true);
    return id;
}

// Sets a new value and returns it. The undoer is optional here, so the same command also works
// with none installed.
int32_t cmd_ut_change(int32_t id, int32_t value)
{
    UT_NODE* node = node_of(id);
    if (UNDOER* undoer = get_undoer())
        undoer->RecordChangedNode(node);
    // The value may be overwritten only after the node was recorded; in the other order the saved
    // state would already hold the new value and undo would change nothing.
    node->value = value;
    g_model->document->SetModified(true);
    return value;
}

// Takes a node out together with everything below it: removing 1 from "1(2 3) 4" leaves "4".
int32_t cmd_ut_remove(int32_t id)
{
    UT_NODE* node = node_of(id);
    // Value changes still pending are flushed before their nodes can leave the tree. Pending
    // removals are left alone here, while cmd_ut_attach flushes both kinds.
    if (UNDOER* undoer = get_undoer())
        undoer->FlushChangedNodes();
    // Recorded while the node is still attached, because its parent and its place among the
    // siblings can no longer be read from it after Detach.
    record_removed_subtree(node);
    node->Detach();
    g_model->document->SetModified(true);
    return id;
}

// The glue functions get the arguments in cells and hand the result back in cells[0]. Both
// arguments are read before that cell is overwritten: "ut_attach 1 7" arrives as 1 and 7 and
// leaves 7 in cells[0].
void glue_ut_attach(KVAL* cells, int)
{
    k_set_int(cmd_ut_attach(k_int(cells[0]), k_int(cells[1])), cells[0]);
}

void glue_ut_change(KVAL* cells, int)
{
    k_set_int(cmd_ut_change(k_int(cells[0]), k_int(cells[1])), cells[0]);
}

void glue_ut_remove(KVAL* cells, int)
{
    k_set_int(cmd_ut_remove(k_int(cells[0])), cells[0]);
}

// Integer parameter with a constant default; the tables below set that default to 0.
constexpr uint32_t INT_PARAM = PT_INT | PAR_CONST_DEFAULT;

// A command row holds just a pointer to its parameter table and no length, so the last entry has
// to carry PAR_LAST. The order of entries is the order of cells the glue reads.
const PARAMETER_TABLE_ENTRY attach_params[] = {
    {u"parent", u"", INT_PARAM, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"id", u"", INT_PARAM | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY change_params[] = {
    {u"id", u"", INT_PARAM, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"value", u"", INT_PARAM | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY remove_params[] = {
    {u"id", u"", INT_PARAM | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// CMD_UNDOABLE beside the result type is what gives these commands undo steps. The row of nulls
// ends the table, since register_command_rows is passed no count; new rows go above it.
COMMAND_TABLE_ENTRY ut_rows[] = {
    {u"ut_attach", u"", glue_ut_attach, k_implementation(cmd_ut_attach), attach_params, PT_INT | CMD_UNDOABLE, 0, 0,
     0, 0, nullptr},
    {u"ut_change", u"", glue_ut_change, k_implementation(cmd_ut_change), change_params, PT_INT | CMD_UNDOABLE, 0, 0,
     0, 0, nullptr},
    {u"ut_remove", u"", glue_ut_remove, k_implementation(cmd_ut_remove), remove_params, PT_INT | CMD_UNDOABLE, 0, 0,
     0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// The comma expression turns the registration into an initializer, so the rows are registered
// during static initialization, before a fixture starts the command language. It must stay below
// ut_rows, as objects of one source file are initialized in order of definition.
const bool s_registered = (register_command_rows(CT_UNDO, ut_rows), true);

// Returns the permission bits, including set-id and sticky, or -1 when stat fails, so a missing
// file cannot pass for one with mode 0600.
int file_mode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// Each test gets a fresh undoer, model and document manager. What the undoer tells the user is
// caught by hooks in the lists and counters at the end of the class, which tests compare and clear
// as they go. The undoer starts switched off, so a test that needs history calls Enable itself.
class UndoerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts from the installed hooks so that the ones not named here keep working. These
        // lambdas capture nothing and TearDown leaves them in place.
        ERROR_UI_HOOKS error_hooks = error_ui_hooks();
        error_hooks.message_box = [](const QString&, int) {};
        error_hooks.status_text = [](const QString&) {};
        error_hooks.beep = nullptr;
        set_error_ui_hooks(error_hooks);
        start_command_language();

        UNDOER_HOOKS hooks;
        hooks.status = [this](const QString& text) { statuses << text; };
        hooks.error_beep = [this] { ++beeps; };
        hooks.notice = [this](const QString& text) { notices << text; };
        // Flattens a report to one line such as "save Failed to save checkpoint" followed by the
        // file name. The folder is dropped, because it depends on the machine, and the exception
        // is ignored.
        hooks.report_file_error = [this](const QString& path, const std::exception*, bool saving,
                                         const QString& message) {
            reports << QStringLiteral("%1 %2 %3").arg(saving ? "save" : "load", message, QFileInfo(path).fileName());
        };
        // This hook and the next read the fixture's fields at the time of the call, so a test can
        // switch the mode or close the frame halfway through by assigning the field.
        hooks.renderer_mode = [this] { return renderer; };
        hooks.main_frame_open = [this] { return frame_open; };
        set_undoer_hooks(hooks);

        g_model = &model;
        set_node_undo_model(&model);
        // The log is static and would otherwise carry ids over from the test before.
        UT_BLOB_ITEM::restored.clear();
        undoer = std::make_unique<UNDOER>(false);
        set_undoer(undoer.get());
    }

    void TearDown() override
    {
        // The global pointer is cleared before the undoer is destroyed, so nothing can reach a
        // dead undoer through get_undoer.
        set_undoer(nullptr);
        undoer.reset();
        set_node_undo_model(nullptr);
        g_model = nullptr;
        // The hooks capture the fixture and must go before it does, yet not before the undoer,
        // whose destructor still removes its files.
        set_undoer_hooks({});
        // A test that threw out of a command can leave frames on the stack; they are popped before
        // the language is stopped.
        kframe_pop_to(bottom_kframe());
        stop_command_language();
    }

    // Runs a line as the command bar does: one action, its commands chained to its step.
    void RunLine(const QString& line)
    {
        // Taken before compiling, which puts the line's own frame on top; the run ends when
        // control is back at this one.
        KFRAME* caller = current_kframe();
        compile_command(line, PGM_COMMAND_BAR);
        run_until_frame(caller);
    }

    // One step holding one blob item.
    void CommitBlob(int32_t id, int64_t size, bool continuation = false, const QString& title = "blob")
    {
        // A failed ASSERT in this helper returns from the helper alone, so the calling test goes
        // on.
        ASSERT_TRUE(undoer->BeginCheckpoint(continuation, false));
        undoer->SetCommandText(QStringLiteral("blob %1").arg(id));
        undoer->SetTitle(title);
        // The KPTR owns the item for the rest of the function, since recording is given a bare
        // pointer.
        KPTR<UT_BLOB_ITEM> item(new UT_BLOB_ITEM(id, size));
        checkpoint_item_record(item.get());
        undoer->CommitCheckpoint();
    }

    // The order of these members matters: the model uses a template owned by the manager, so it is
    // declared after it and destroyed before it.
    TEST_DOC_MANAGER documents;   // the document is found through the manager, by its kind
    UT_MODEL model{documents.Template(kind_style)};
    std::unique_ptr<UNDOER> undoer;
    QStringList statuses;
    QStringList notices;
    QStringList reports;
    int beeps = 0;
    bool renderer = false;
    bool frame_open = true;
};

// ---- the files -------------------------------------------------------------------------

TEST_F(UndoerTest, FilesArePrivateToTheUserAndGoWithDisable)
{
    // Enable and Disable both return the state before the call: 0 for off, 1 for on. The later
    // calls in this test rely on the same rule.
    EXPECT_EQ(undoer->Enable(), 0);
    ASSERT_TRUE(undoer->IsEnabled());
    const QString a = undoer->FileName(0);
    const QString b = undoer->FileName(1);
    ASSERT_NE(a, b);
    for (const QString& name : {a, b}) {
        const QFileInfo info(name);
        EXPECT_TRUE(info.exists()) << name.toStdString();
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith("undo")) << name.toStdString();
        EXPECT_EQ(file_mode(name), 0600) << name.toStdString();
        EXPECT_EQ(info.size(), 0);
    }
    EXPECT_EQ(undoer->Enable(), 1);   // already on: nothing changes
    EXPECT_EQ(undoer->FileName(0), a);

    EXPECT_EQ(undoer->Disable(), 1);
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(undoer->Disable(), 0);

    // The destructor removes them too.
    undoer->Enable();
    const QString again = undoer->FileName(0);
    ASSERT_TRUE(QFileInfo::exists(again));
    // TearDown repeats these two calls, which does no harm on a null pointer.
    set_undoer(nullptr);
    undoer.reset();
    EXPECT_FALSE(QFileInfo::exists(again));
}

// Tries the ways in which Enable can refuse. It returns 0 in these cases too, that being the
// earlier state, so success has to be read from IsEnabled.
TEST_F(UndoerTest, EnablingThatCannotMakeFilesLeavesUndoOff)
{
    struct CASE {
        const char* name;
        bool renderer;
        QString folder;
        const char* notice;   // empty: none
    };
    const CASE cases[] = {
        {"renderer mode", true, QDir::tempPath(), ""},
        {"no temporary folder", false, QString(), "No designated directory for temporary files\nUndo disabled"},
        {"folder missing", false, QDir::tempPath() + "/missing", "Cannot create this file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        renderer = c.renderer;
        // Copies the fixture's hooks and replaces just the folder, so notices and the renderer
        // flag still reach this test.
        UNDOER_HOOKS hooks = undoer_hooks();
        // The lambda takes its own copy of the folder, as the hook stays installed after this pass
        // of the loop has ended.
        const QString folder = c.folder;
        hooks.temp_folder = [folder] { return folder; };
        set_undoer_hooks(hooks);
        EXPECT_EQ(undoer->Enable(), 0);
        EXPECT_FALSE(undoer->IsEnabled());
        EXPECT_TRUE(undoer->FileName(0).isEmpty());
        // Renderer mode must refuse silently; the two folder failures must give exactly one notice
        // each.
        if (*c.notice) {
            ASSERT_EQ(notices.size(), 1);
            EXPECT_TRUE(notices[0].contains(c.notice)) << notices[0].toStdString();
        } else {
            EXPECT_TRUE(notices.isEmpty());
        }
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList({"undo*"}, QDir::Files).isEmpty());
    }
    EXPECT_EQ(undoer_settings_state(), 0);
}

// ---- steps through the command language --------------------------------------------

TEST_F(UndoerTest, OneUndoTakesBackAChainedLineAndRedoRunsItAgain)
{
    struct CASE {
        const char* name;
        const char* line;
        const char* after;   // the tree after the line
    };
    // The second line, traced from "1(2 3) 4": 2 gets the value 42, 3 goes, 8 is attached under 4
    // and 1 gets the value 5, which gives "1:5(2:42) 4(8)". The third removes 1 with its children
    // and leaves "4:6".
    const CASE cases[] = {
        {"attach a node, change it, remove it", "ut_attach 1 7; ut_change 7 9; ut_remove 7", "1(2 3) 4"},
        {"change, remove and attach among nodes", "ut_change 2 42; ut_remove 3; ut_attach 4 8; ut_change 1 5",
         "1:5(2:42) 4(8)"},
        {"remove a subtree, then its old neighbour", "ut_remove 1; ut_change 4 6", "4:6"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        model.root->DetachChildren();
        ut_build(model.root.get(), "1(2 3) 4");
        model.document->SetModifiedFlag(false);
        // Switching off and on drops the history of the case before, so that CanUndo being false
        // after one undo proves the whole line was a single action.
        undoer->Disable();
        ASSERT_EQ(undoer->Enable(), 0);
        statuses.clear();
        const QByteArray before = ut_tree_bytes(model.root.get());

        RunLine(QString::fromUtf8(c.line));
        EXPECT_EQ(ut_shape(model.root.get()), c.after);
        EXPECT_TRUE(model.document->IsModified());
        const QByteArray after = ut_tree_bytes(model.root.get());
        // A line from the command bar names its step "command", not after the commands in it.
        EXPECT_EQ(undoer->UndoTitle(), "command");
        ASSERT_TRUE(undoer->CanUndo());
        EXPECT_FALSE(undoer->IsStepOpen());

        undoer->Undo();
        EXPECT_EQ(ut_tree_bytes(model.root.get()), before) << ut_shape(model.root.get()).toStdString();
        EXPECT_FALSE(undoer->CanUndo());
        // Each command of the line has its own record and its own status, though one Undo walks
        // through them together. Two semicolons mean three commands and three statuses.
        EXPECT_EQ(statuses.count("Undid command"), QString::fromUtf8(c.line).count(';') + 1);
        EXPECT_EQ(undoer->UndoTitle(), "");
        EXPECT_EQ(undoer->RedoTitle(), "command");
        // The flag was cleared before the line ran, so undo has to bring back the unmodified state
        // along with the nodes.
        EXPECT_FALSE(model.document->IsModified());

        // Redo runs the stored text again, as one step that one undo takes back.
        ASSERT_TRUE(undoer->CanRedo());
        undoer->Redo();
        EXPECT_EQ(ut_tree_bytes(model.root.get()), after);
        EXPECT_TRUE(statuses.contains("Redid command"));
        EXPECT_FALSE(undoer->CanRedo());
        EXPECT_EQ(undoer->UndoTitle(), "command");
        undoer->Undo();
        EXPECT_EQ(ut_tree_bytes(model.root.get()), before);
        EXPECT_TRUE(undoer->CanRedo());
    }
}

// A played macro file gives each undoable command a step of its own; redo runs that
// command's own text again (a step named for the macro as a whole would run nothing).
TEST_F(UndoerTest, StepsOfAPlayedMacroFileRedoTheirOwnCommands)
{
    ut_build(model.root.get(), "1");
    undoer->Enable();
    KFRAME* caller = current_kframe();
    // The value goes to 1, then 2, back to 1 by the undo and to 2 again by the redo, all inside
    // one run.
    compile_command("ut_change 1 1\nut_change 1 2\nundo\nredo\n", PGM_KFILE);
    statuses.clear();
    run_until_frame(caller);
    EXPECT_EQ(ut_shape(model.root.get()), "1:2");
    EXPECT_TRUE(statuses.contains("Redid ut_change")) << statuses.join(" | ").toStdString();
    // Takes back one command and not the macro: had the two changes been chained, the value would
    // fall to 0 and the shape would be "1".
    undoer->Undo();
    EXPECT_EQ(ut_shape(model.root.get()), "1:1");
    EXPECT_EQ(undoer->RedoTitle(), "ut_change");
}

// A step that left no command text cannot be run again: redo says so and beeps.
TEST_F(UndoerTest, RedoOfAStepWithoutCommandTextSaysThereIsNothingToRedo)
{
    ut_build(model.root.get(), "1");
    undoer->Enable();
    RunLine("ut_change 1 1");
    // Opened by hand with a title but no command text. The line run next finds a step already
    // open, so its change lands in this one.
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    undoer->SetTitle("textless");
    RunLine("ut_change 1 2");
    undoer->CommitCheckpoint();
    undoer->Undo();
    EXPECT_EQ(ut_shape(model.root.get()), "1:1");
    statuses.clear();
    beeps = 0;
    undoer->Redo();
    EXPECT_EQ(statuses, QStringList({"Nothing to redo"}));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(ut_shape(model.root.get()), "1:1");
    EXPECT_FALSE(undoer->CanRedo());
}

// If undo or redo recorded steps of their own, the second undo would take back the first instead
// of the older change, and the redo depth would not reach 2.
TEST_F(UndoerTest, UndoAndRedoTypedOnTheCommandBarRecordNothing)
{
    ut_build(model.root.get(), "1 2");
    undoer->Enable();
    RunLine("ut_change 1 5");
    RunLine("ut_change 2 6");
    EXPECT_EQ(ut_shape(model.root.get()), "1:5 2:6");

    RunLine("undo");
    EXPECT_EQ(ut_shape(model.root.get()), "1:5 2");
    EXPECT_TRUE(undoer->CanRedo());
    RunLine("undo");
    EXPECT_EQ(ut_shape(model.root.get()), "1 2");
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_EQ(undoer->RedoDepth(), 2);

    RunLine("redo");
    EXPECT_EQ(ut_shape(model.root.get()), "1:5 2");
    EXPECT_EQ(undoer->RedoDepth(), 1);

    // A command after undo on the same line starts its own action: undo stops there.
    RunLine("undo; ut_change 2 7");
    // The undo takes back the change of node 1, giving "1 2", and the second command then gives "1
    // 2:7". One more undo must end at "1 2" with nothing left.
    EXPECT_EQ(ut_shape(model.root.get()), "1 2:7");
    undoer->Undo();
    EXPECT_EQ(ut_shape(model.root.get()), "1 2");
    EXPECT_FALSE(undoer->CanUndo());
}

// Two undos leave a depth of 2 and a redo takes it to 1, although that redo runs a command itself.
// The command typed afterwards clears what remains.
TEST_F(UndoerTest, RedoStackEmptiesOnANewCommandOnly)
{
    ut_build(model.root.get(), "1");
    undoer->Enable();
    RunLine("ut_change 1 1");
    RunLine("ut_change 1 2");
    undoer->Undo();
    undoer->Undo();
    EXPECT_EQ(undoer->RedoDepth(), 2);
    undoer->Redo();   // the command it runs keeps the rest of the stack
    EXPECT_EQ(undoer->RedoDepth(), 1);
    RunLine("ut_change 1 3");
    EXPECT_EQ(undoer->RedoDepth(), 0);
    EXPECT_FALSE(undoer->CanRedo());
}

// Suspended (a frame rendered while the interface is locked), the undo manager keeps its
// history and records nothing: commands run without steps, a step open before keeps what
// it had and still closes, undo and redo wait; once resumed, undo and redo work on the
// history as it was.
TEST_F(UndoerTest, ASuspensionKeepsTheHistoryAndRecordsNothing)
{
    ut_build(model.root.get(), "1 2");
    undoer->Enable();
    const QByteArray start = ut_tree_bytes(model.root.get());
    RunLine("ut_change 1 5");
    const QByteArray edited = ut_tree_bytes(model.root.get());
    // The file length is the witness that nothing gets written while suspended.
    const int64_t length = undoer->CurrentFileLength();
    ASSERT_GT(length, 0);

    undoer->Suspend();
    undoer->Suspend();   // counted: a second suspension is ended by its own resume
    EXPECT_TRUE(undoer->IsEnabled());
    EXPECT_TRUE(undoer->IsSuspended());
    EXPECT_FALSE(undo_available());
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_FALSE(undoer->CanRedo());
    EXPECT_FALSE(undoer->BeginCheckpoint(false, false));
    // Commands run while suspended change the tree and record nothing.
    RunLine("ut_change 2 8; ut_attach 2 9");
    EXPECT_FALSE(undoer->IsStepOpen());
    EXPECT_EQ(undoer->CurrentFileLength(), length);
    EXPECT_EQ(undoer->UndoTitle(), "command");
    undoer->Resume();
    EXPECT_TRUE(undoer->IsSuspended());
    undoer->Resume();
    undoer->Resume();   // one too many does nothing
    EXPECT_FALSE(undoer->IsSuspended());
    EXPECT_TRUE(undo_available());

    // Put back what the suspended commands did: the history is the edit's alone.
    ut_find(model.root.get(), 9)->Detach();
    ut_find(model.root.get(), 2)->value = 0;
    ASSERT_EQ(ut_tree_bytes(model.root.get()), edited);
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    EXPECT_EQ(ut_tree_bytes(model.root.get()), start);
    EXPECT_FALSE(undoer->CanUndo());
    ASSERT_TRUE(undoer->CanRedo());
    undoer->Redo();
    EXPECT_EQ(ut_tree_bytes(model.root.get()), edited);

    // A step open when recording stops keeps what it recorded before, takes nothing
    // while suspended, and still closes with its commit.
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    undoer->SetCommandText("ut_change 1 6");
    // Called directly and not through RunLine, so that it records into the step opened above
    // without involving the command bar.
    cmd_ut_change(1, 6);
    undoer->Suspend();
    cmd_ut_change(2, 7);
    undoer->SetTitle("renamed while suspended");
    undoer->CommitCheckpoint();
    EXPECT_FALSE(undoer->IsStepOpen());
    undoer->Resume();
    EXPECT_EQ(undoer->UndoTitle(), "ut_change");
    // Just the change of node 1 was recorded, so it returns from 6 to 5 while node 2 keeps the 7
    // it got during the suspension. The title set in that time was not taken either: the step is
    // named by its command text.
    undoer->Undo();
    EXPECT_EQ(ut_shape(model.root.get()), "1:5 2:7");
}

// The same actions are reached as commands by text and through the call_ functions. The enabling
// and disabling ones return the earlier state in both forms.
TEST_F(UndoerTest, CommandsOfTheUndoTable)
{
    EXPECT_EQ(k_int(*execute_command_text("undo_enable")), 0);
    EXPECT_TRUE(undoer->IsEnabled());
    EXPECT_EQ(k_int(*execute_command_text("undo_enable")), 1);
    ut_build(model.root.get(), "1");
    RunLine("ut_change 1 4");
    execute_command_text("undo");
    EXPECT_EQ(ut_shape(model.root.get()), "1");
    execute_command_text("redo");
    EXPECT_EQ(ut_shape(model.root.get()), "1:4");
    EXPECT_EQ(call_undo(EXEC_RUN), 0);
    EXPECT_EQ(ut_shape(model.root.get()), "1");
    EXPECT_EQ(k_int(*execute_command_text("undo_disable")), 1);
    EXPECT_FALSE(undoer->IsEnabled());
    EXPECT_EQ(call_undo_disable(EXEC_RUN), 0);
    EXPECT_EQ(call_undo_enable(EXEC_RUN), 0);
    EXPECT_TRUE(undoer->IsEnabled());
    EXPECT_EQ(undoer_settings_state(), 1);
}

// ---- statuses, titles and menu texts --------------------------------------------------

TEST_F(UndoerTest, NothingToUndoOrRedoIsToldAndBeeps)
{
    struct CASE {
        const char* name;
        bool enabled;
        bool frame_open;
        const char* undo_status;
        const char* redo_status;
    };
    const CASE cases[] = {
        {"enabled, empty", true, true, "Nothing to undo", "Nothing to redo"},
        {"disabled", false, true, "Undo &enabled", "Undo &enabled"},
        {"main frame closing", true, false, "Undo &enabled", "Undo &enabled"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Undo is switched with the frame open and the frame closed only afterwards, so the third
        // case tests an enabled undoer whose frame is going.
        frame_open = true;
        if (c.enabled)
            undoer->Enable();
        else
            undoer->Disable();
        frame_open = c.frame_open;
        statuses.clear();
        beeps = 0;
        undoer->Undo();
        undoer->Redo();
        EXPECT_EQ(statuses, QStringList({c.undo_status, c.redo_status}));
        EXPECT_EQ(beeps, 2);
    }
}

// Follows the title through commits, an undo and a closing frame. Without a title the menu text
// keeps the blank before the tab.
TEST_F(UndoerTest, TitlesAndMenuTexts)
{
    undoer->Enable();
    EXPECT_EQ(undoer->UndoMenuText(), "&Undo \tCtrl+Z");
    EXPECT_EQ(undoer->RedoMenuText(), "Red&o \tCtrl+Y");

    CommitBlob(1, 10, false, "first");
    // Without a title the step is named by its command text's first word.
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    undoer->SetCommandText("second_cmd 1 2");
    // The temporary KPTR keeps the item alive until the end of this statement, long enough for the
    // call that records it.
    checkpoint_item_record(KPTR<UT_BLOB_ITEM>(new UT_BLOB_ITEM(2, 1)).get());
    undoer->CommitCheckpoint();
    EXPECT_EQ(undoer->UndoMenuText(), "&Undo second_cmd\tCtrl+Z");

    // A step that recorded nothing writes nothing and leaves the title alone.
    const int64_t length = undoer->CurrentFileLength();
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    undoer->SetTitle("nothing");
    undoer->CommitCheckpoint();
    EXPECT_EQ(undoer->CurrentFileLength(), length);
    EXPECT_EQ(undoer->UndoTitle(), "second_cmd");

    undoer->Undo();
    EXPECT_EQ(undoer->UndoMenuText(), "&Undo first\tCtrl+Z");
    EXPECT_EQ(undoer->RedoMenuText(), "Red&o second_cmd\tCtrl+Y");
    // Undo is still enabled here, but a closed frame alone hides the title and makes
    // BeginCheckpoint refuse.
    frame_open = false;
    EXPECT_EQ(undoer->UndoMenuText(), "&Undo \tCtrl+Z");
    EXPECT_FALSE(undoer->BeginCheckpoint(false, false));
}

// "Undid ..." stays on the status line until something new is done: then it goes, and a
// step that records nothing leaves it.
TEST_F(UndoerTest, TheUndoneStatusGoesWithTheNextAction)
{
    undoer->Enable();
    CommitBlob(1, 10, false, "typing");
    CommitBlob(2, 10, false, "typing");
    statuses.clear();
    undoer->Undo();
    EXPECT_EQ(statuses, QStringList({"Undid typing"}));
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    undoer->CommitCheckpoint();
    EXPECT_EQ(statuses, QStringList({"Undid typing"}));
    CommitBlob(3, 10, false, "typing");
    EXPECT_EQ(statuses, QStringList({"Undid typing", ""}));
    // Told once: the next action leaves the status line to whatever said something since.
    CommitBlob(4, 10, false, "typing");
    EXPECT_EQ(statuses.size(), 2);
}

// A dropped step must leave neither bytes in the file nor an entry in the history, so the next
// undo goes straight to blob 1.
TEST_F(UndoerTest, DroppedStepWritesNothing)
{
    undoer->Enable();
    CommitBlob(1, 10);
    const int64_t length = undoer->CurrentFileLength();
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    EXPECT_FALSE(undoer->BeginCheckpoint(false, false));   // one step at a time
    checkpoint_item_record(KPTR<UT_BLOB_ITEM>(new UT_BLOB_ITEM(2, 10)).get());
    undoer->DropCheckpoint();
    EXPECT_FALSE(undoer->IsStepOpen());
    undoer->CommitCheckpoint();   // nothing open: nothing happens
    EXPECT_EQ(undoer->CurrentFileLength(), length);
    undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"1"}));
}

// ---- the two files ---------------------------------------------------------------------

TEST_F(UndoerTest, FilesSwitchAtTheCommitAfterTheLimitAndUndoWalksBack)
{
    undoer->Enable();
    CommitBlob(1, 1000000);
    const int64_t first = undoer->CurrentFileLength();
    CommitBlob(2, 10);
    // What a record takes beyond its payload. The ids are single digits and the titles equal, so
    // this holds for the next blob too, and the ASSERT after it checks that.
    const int64_t overhead = undoer->CurrentFileLength() - first - 10;
    // Exactly at the limit: no switch.
    CommitBlob(3, UNDOER::switch_size - undoer->CurrentFileLength() - overhead);
    ASSERT_EQ(undoer->CurrentFileLength(), UNDOER::switch_size);
    // The limit is tested before writing: at exactly switch_size this blob still goes to file 0
    // and pushes it over.
    CommitBlob(4, 10);
    EXPECT_EQ(undoer->CurrentFileIndex(), 0);
    EXPECT_GT(undoer->CurrentFileLength(), UNDOER::switch_size);
    // Over it: the next head switches (a continuation waits for the next head).
    CommitBlob(5, 10, true);
    EXPECT_EQ(undoer->CurrentFileIndex(), 0);
    CommitBlob(6, 10);
    EXPECT_EQ(undoer->CurrentFileIndex(), 1);
    CommitBlob(7, 10, true);
    EXPECT_EQ(undoer->CurrentFileIndex(), 1);
    EXPECT_EQ(QFileInfo(undoer->FileName(1)).size(), undoer->CurrentFileLength());

    // Seven records make five actions, as 5 continues 4 and 7 continues 6. The second undo crosses
    // from file 1 back to file 0, and within an action the later record is restored first.
    for (int i = 0; i < 5; ++i)
        undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"7", "6", "5", "4", "3", "2", "1"}));
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_TRUE(reports.isEmpty()) << reports.join("\n").toStdString();
}

// A payload of switch_size plus its overhead puts a file over the limit at once, so each of the
// first two commits forces a switch at the next. Returning to file 0 empties it, which leaves
// steps 2 and 3 to undo.
TEST_F(UndoerTest, TheOtherFileIsEmptiedWhenItBecomesCurrentAgain)
{
    undoer->Enable();
    CommitBlob(1, UNDOER::switch_size);
    CommitBlob(2, UNDOER::switch_size);   // file B
    CommitBlob(3, 10);                    // file A again: step 1 is gone
    EXPECT_EQ(undoer->CurrentFileIndex(), 0);
    undoer->Undo();
    undoer->Undo();
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"3", "2"}));
}

// ---- failures ----------------------------------------------------------------------------

TEST_F(UndoerTest, AFailedWriteLeavesTheHistoryWhole)
{
    undoer->Enable();
    CommitBlob(1, 100);
    // The size of one record with a 100-byte payload. It also fits the record that fails below,
    // since "lost" is as long as "blob" and the ids have one digit; the cases count back from its
    // end.
    const int64_t record = undoer->CurrentFileLength();
    struct CASE {
        const char* name;
        int64_t after;   // bytes written before the failure
    };
    const CASE cases[] = {
        {"at the first byte", 0},
        {"inside the image", 17},
        {"inside the length", record - 2},
        {"before the length", record - 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        UT_BLOB_ITEM::restored.clear();
        reports.clear();
        // Committed anew in each case and undone at its end, so each case starts with blob 1 alone
        // in the history.
        CommitBlob(2, 100, false, "kept");
        const int64_t length = undoer->CurrentFileLength();
        undoer->InjectWriteFailure(c.after);
        CommitBlob(3, 100, false, "lost");
        // A negative count turns the injected failure off again.
        undoer->InjectWriteFailure(-1);
        EXPECT_EQ(reports, QStringList({"save Failed to save checkpoint " + QFileInfo(undoer->FileName(0)).fileName()}));
        EXPECT_EQ(undoer->CurrentFileLength(), length);
        // The length the undoer keeps (it no longer asks the system when it records) is the
        // file's own: the cut-back record left nothing behind it.
        EXPECT_EQ(QFileInfo(undoer->CurrentFileName()).size(), length);
        EXPECT_EQ(undoer->UndoTitle(), "kept");
        undoer->Undo();
        EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"2"}));
        EXPECT_EQ(undoer->UndoTitle(), "blob");
        EXPECT_TRUE(undoer->CanUndo());
    }
    UT_BLOB_ITEM::restored.clear();
    undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"1"}));
}

// The write that fails is the one that would move to the other file. The index must stay at 0, and
// the older file must still hold its step.
TEST_F(UndoerTest, AFailedSwitchingWriteKeepsTheOlderFile)
{
    undoer->Enable();
    CommitBlob(1, UNDOER::switch_size);
    undoer->InjectWriteFailure(5);
    CommitBlob(2, 10);   // would start file B
    undoer->InjectWriteFailure(-1);
    EXPECT_EQ(undoer->CurrentFileIndex(), 0);
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"1"}));
}

// A continuation belongs to the head before it. With head 2 lost, 3 must become a head itself;
// otherwise the first undo would run on through 4 and 3 into blob 1.
TEST_F(UndoerTest, AFailedHeadRecordDoesNotChainItsActionToTheOneBefore)
{
    undoer->Enable();
    CommitBlob(1, 10);
    undoer->InjectWriteFailure(0);
    CommitBlob(2, 10);   // the head of the next action is lost
    undoer->InjectWriteFailure(-1);
    CommitBlob(3, 10, true);
    CommitBlob(4, 10, true);
    undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"4", "3"}));
    undoer->Undo();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"4", "3", "1"}));
}

// Undo reads from the end of the file, so a bad tail is met before the good record in front of it.
// The expected outcome is one report, one beep, nothing restored and an empty history in new files
// with undo still on.
TEST_F(UndoerTest, ADamagedRecordResetsTheHistory)
{
    struct CASE {
        const char* name;
        QByteArray tail;   // appended to the current file
    };
    const CASE cases[] = {
        {"length beyond the file", QByteArray("\xff\xff\xff\x7f", 4)},
        {"garbage image", QByteArray("\x01\x02\x03\x04\x05\x06\x04\x00\x00\x00", 10)},
        {"shorter than a length", QByteArray("\x01", 1)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        undoer->Disable();
        undoer->Enable();
        statuses.clear();
        reports.clear();
        beeps = 0;
        CommitBlob(1, 10);
        {
            // Written behind the undoer's back. The inner block closes the file, which flushes the
            // bytes to disk before Undo reads them.
            QFile file(undoer->CurrentFileName());
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(c.tail);
        }
        const QString old_name = undoer->FileName(0);
        undoer->Undo();
        EXPECT_TRUE(statuses.contains("Undo failure"));
        EXPECT_EQ(beeps, 1);
        ASSERT_EQ(reports.size(), 1);
        EXPECT_TRUE(reports[0].startsWith("load Failed to load checkpoint")) << reports[0].toStdString();
        EXPECT_TRUE(undoer->IsEnabled());
        EXPECT_FALSE(undoer->CanUndo());
        EXPECT_FALSE(QFileInfo::exists(old_name));
        EXPECT_TRUE(UT_BLOB_ITEM::restored.isEmpty());
    }
}

// The first command has finished its step by the time the second fails looking up node 99. Its
// change therefore stays in the tree and can be undone, while the failed command leaves no open
// step.
TEST_F(UndoerTest, AnErrorInTheCommandDropsItsStep)
{
    ut_build(model.root.get(), "1");
    undoer->Enable();
    EXPECT_THROW(RunLine("ut_change 1 3; ut_change 99 1"), DIVUD_EXCEPTION);
    // The exception skipped the normal return to the caller's frame, so the frames it left are
    // popped before going on.
    kframe_pop_to(bottom_kframe());
    EXPECT_FALSE(undoer->IsStepOpen());
    EXPECT_EQ(ut_shape(model.root.get()), "1:3");
    undoer->Undo();
    EXPECT_EQ(ut_shape(model.root.get()), "1");
}
} // namespace
