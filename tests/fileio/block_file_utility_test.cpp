// File > Block File Utility on the main frame with its real dialog, driven by clicks and
// keys: which names make a block and in which order, the output names (widths, suffixes,
// gaps), a block renumbered upwards in place, the warning for mixed extensions, Cancel in
// the question, an existing file the operator did not select kept, and deletions. A block
// moved to another file system (the build folder to /dev/shm) arrives whole with its modes
// and times; a move that cannot be made names the system's reason and keeps the file, and
// a full disk keeps no part of it. Screenshots go to test-output.
#include "fileio/block_file_utility.h"
#include "small_disk.h"
#include "platform/control_table.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "support/desktop_test_support.h"
#include "support/test_env.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using DLG = BLOCK_FILE_UTILITY_DLG;

// Fixture that drives the dialog through its two hooks. Run puts the test's body in place of the
// modal loop and starts the utility by its menu command, while the presenter hands out queued
// box_answers and records what was shown in asked. A test therefore queues its answers before Run
// and examines files and boxes after it.
class BlockFileUtility : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Copied before a test's Run replaces the hooks, so that TearDown can put back what was
        // there.
        saved = block_file_utility_hooks();
        folder = test_root_dir() + "/block_files";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // Run's lambdas hold this and references to a finished call. Left in place, they would be
        // called by a later test after the fixture is gone.
        block_file_utility_hooks() = saved;
        DesktopTest::TearDown();
    }
    // Each file holds its own name as content, so after a rename Content tells which input ended
    // up under which name. A failed ASSERT leaves this helper only; the calling test goes on.
    void Make(const QStringList& names)
    {
        for (const QString& name : names) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8());
        }
    }
    QString Content(const QString& name)
    {
        QFile file(folder + "/" + name);
        // The marker keeps a file that cannot be opened apart from an empty one, which gives an
        // empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
    // Folders are left out, hidden files are not, so a hidden leftover shows up in a comparison.
    // The order is by name: cut01.kvo comes before cut1.kvo, and the expected lists are written
    // that way.
    QStringList Files() { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The boxes shown, without the status lines a notice also goes to.
    QStringList Boxes() const { return presenter.asked.filter(QRegularExpression(QStringLiteral("^box: "))); }
    // Runs the utility from the menu; the body works the dialog, shown, with the input
    // folder chosen through its "..." button.
    void Run(const std::function<void(DLG&)>& body)
    {
        // Reads folder when the button is clicked, not when the hook is set, so a derived fixture
        // may point it elsewhere in its SetUp.
        block_file_utility_hooks().choose_folder = [this](QWidget*, const QString& title, const QString&) {
            chosen_titles << title;
            return folder;
        };
        // Stands in for the modal loop. It captures body by reference and stays installed after
        // Run returns, so it must not be called again until another Run has replaced it.
        block_file_utility_hooks().run_modal = [&](DLG& dialog) {
            dialog.show();
            // The dialog is shown first and the input folder chosen before body starts, so body
            // finds the folder's files ready to be filtered. This click adds one entry to
            // chosen_titles per Run.
            QTest::mouseClick(dlg_item(&dialog, DLG::id_browse_input), Qt::LeftButton);
            body(dialog);
            // Reached even when an ASSERT in body fails, since that returns from body alone; the
            // dialog is closed either way.
            QTest::mouseClick(dlg_item(&dialog, DLG::id_exit), Qt::LeftButton);
            return dialog.result();
        };
        // The command runs the hook before it returns, which is why tests can read the variables
        // their body filled right after Run.
        EXPECT_TRUE(frame->RunCommand(id_block_file_utility));
    }
    // Selecting the old text makes the first key replace it. The text arrives key by key, so the
    // dialog's handling of a single character takes part. An empty text sends no key and leaves
    // the old text standing.
    static void Type(DLG& dialog, int id, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(dlg_item(&dialog, id));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // One click, used for check boxes and push buttons alike. On a check box it reverses the state
    // instead of setting it, so the caller has to know how the box starts out.
    static void Toggle(DLG& dialog, int id) { QTest::mouseClick(dlg_item(&dialog, id), Qt::LeftButton); }
    // Typed like text, digit by digit: a number of two digits would pass through its first digit
    // on the way. The first numbers used here have one digit.
    static void Number(DLG& dialog, int id, int value)
    {
        auto* spin = qobject_cast<QSpinBox*>(dlg_item(&dialog, id));
        ASSERT_NE(spin, nullptr);
        spin->selectAll();
        QTest::keyClicks(spin, QString::number(value));
    }
    // Clicks the rows of the input list (the first alone, the others with Ctrl).
    static void Select(DLG& dialog, const QStringList& names)
    {
        // Rows are clicked at their centre in viewport coordinates, without scrolling, so they
        // must be in view. Ctrl reverses a row's selection, so a name given twice would end up
        // unselected.
        QTreeWidget* list = dialog.InputList();
        bool first = true;
        for (const QString& name : names) {
            const auto found = list->findItems(name, Qt::MatchExactly);
            // Exactly one match is required before found[0] is used; a name filtered out of the
            // list stops the selection here.
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            const QRect place = list->visualItemRect(found[0]);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              place.center());
            first = false;
        }
    }
    static void Shoot(QWidget& dialog, const char* name)
    {
        // Waits up to 60000 ms for the window to be on screen before it is grabbed. The picture
        // goes to test-output beside the program's folder, which is made if need be.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        const QString file = out + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(dialog.grab().toImage().save(file)) << file.toStdString();
        std::printf("block file utility screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }

    // The hooks as they were before the test.
    BLOCK_FILE_UTILITY_HOOKS saved;
    // The input folder the "..." button yields, without a closing slash; BlockFileMove sets it to
    // another place.
    QString folder;
    // Titles the folder chooser was opened with, collected over the test's Runs.
    QStringList chosen_titles;
};

TEST_F(BlockFileUtility, TheBlockIsTheNumberedNamesInNumberOrder)
{
    // Two names have no number directly after the prefix (title.kvo, titleA.kvo) and title3.txt
    // lacks the extension, so three remain. They come in number order 1, 2, 10; sorted as text,
    // title10 would stand before title2.
    Make({"title1.kvo", "title2.kvo", "title10.kvo", "title.kvo", "titleA.kvo", "title3.txt"});
    QStringList listed;
    Run([&](DLG& dialog) {
        Type(dialog, DLG::id_input_prefix, QStringLiteral("title"));
        listed = dialog.InputNames();
    });
    EXPECT_EQ(chosen_titles, QStringList{QStringLiteral("Select Source Folder")});
    EXPECT_EQ(listed, (QStringList{"title1.kvo", "title2.kvo", "title10.kvo"}));
}

TEST_F(BlockFileUtility, OutputNamesFollowThePrefixTheFirstNumberAndTheWidth)
{
    Make({"title8.kvo", "title9.kvo", "title10.kvo", "title5_final.kvo", "title12.kvo"});
    struct CASE {
        const char* name;
        QStringList selected;
        const char* prefix;
        int first;
        // Whether the box for removing gaps is clicked; it counts on that box being off when the
        // dialog opens.
        bool gaps_removed;
        QStringList expected;
    };
    // With gaps kept, every number moves by the same amount: 8, 10, 12 with first number 3 move by
    // -5 to 3, 5, 7. With gaps removed they are counted on as 3, 4, 5. The width follows the
    // largest output number: 9 to 11 needs two digits, so 9 becomes 09, while 1 to 3 needs one
    // although the input went up to title10.
    const CASE cases[] = {
        {"automatic width of the largest", {"title8.kvo", "title9.kvo", "title10.kvo"}, "show", 9, false,
         {"show09.kvo", "show10.kvo", "show11.kvo"}},
        {"a width of one", {"title8.kvo", "title9.kvo", "title10.kvo"}, "show", 1, false,
         {"show1.kvo", "show2.kvo", "show3.kvo"}},
        {"the suffix stays", {"title5_final.kvo"}, "news", 7, false, {"news7_final.kvo"}},
        {"gaps kept", {"title8.kvo", "title10.kvo", "title12.kvo"}, "take", 3, false,
         {"take3.kvo", "take5.kvo", "take7.kvo"}},
        {"gaps removed", {"title8.kvo", "title10.kvo", "title12.kvo"}, "take", 3, true,
         {"take3.kvo", "take4.kvo", "take5.kvo"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList output;
        Run([&](DLG& dialog) {
            Type(dialog, DLG::id_input_prefix, QStringLiteral("title"));
            Toggle(dialog, DLG::id_same_prefix);   // off: the output prefix is typed
            Type(dialog, DLG::id_output_prefix, QString::fromLatin1(c.prefix));
            Number(dialog, DLG::id_first_number, c.first);
            if (c.gaps_removed)
                Toggle(dialog, DLG::id_remove_gaps);
            Select(dialog, c.selected);
            // The names are worked out from the selection alone. No action button is pressed, so
            // the files stay as made and one set serves all the cases.
            output = dialog.OutputNames();
            // First number 9 occurs in one case, so a single screenshot is taken, the one with
            // padded names.
            if (c.first == 9)
                Shoot(dialog, "block_file_utility.png");
        });
        EXPECT_EQ(output, c.expected);
    }
    EXPECT_TRUE(Boxes().isEmpty()) << presenter.asked.join(" | ").toStdString();
}

// The output names overlap the inputs: take1 becomes take2 while take2 is still to become take3.
// Renaming simply from the lowest number up would overwrite take2 and then take3, so the contents
// are checked along with the names.
TEST_F(BlockFileUtility, ABlockRenumberedUpwardsInPlaceKeepsEveryFile)
{
    Make({"take1.kvo", "take2.kvo", "take3.kvo"});
    // One answer is enough: take2 and take3 exist, but as inputs that move away themselves they
    // raise no question about replacing.
    presenter.box_answers.push_back(MB_ANSWER_OK);
    QStringList after;
    Run([&](DLG& dialog) {
        Type(dialog, DLG::id_input_prefix, QStringLiteral("take"));
        Number(dialog, DLG::id_first_number, 2);
        Select(dialog, {"take1.kvo", "take2.kvo", "take3.kvo"});
        EXPECT_EQ(dialog.OutputNames(), (QStringList{"take2.kvo", "take3.kvo", "take4.kvo"}));
        Toggle(dialog, DLG::id_move);
        // Read after the move with the dialog still open: the list must already show the new
        // names.
        after = dialog.InputNames();
    });
    ASSERT_FALSE(presenter.asked.isEmpty());
    // Within one folder the question speaks of renaming; with a different output folder it speaks
    // of moving, as the BlockFileMove test expects.
    EXPECT_TRUE(presenter.asked[0].contains(QStringLiteral("You are about to rename the selected input files.")));
    EXPECT_EQ(Files(), (QStringList{"take2.kvo", "take3.kvo", "take4.kvo"}));
    EXPECT_EQ(Content("take2.kvo"), QStringLiteral("take1.kvo"));
    EXPECT_EQ(Content("take3.kvo"), QStringLiteral("take2.kvo"));
    EXPECT_EQ(Content("take4.kvo"), QStringLiteral("take3.kvo"));
    EXPECT_EQ(after, (QStringList{"take2.kvo", "take3.kvo", "take4.kvo"}));
}

TEST_F(BlockFileUtility, QuestionsAndWarningsDecideWhatHappens)
{
    struct CASE {
        const char* name;
        QStringList files;
        QStringList selected;
        const char* extension;   // typed into the extension box; empty: *.kvo
        // The control clicked after the selection; 0 clicks none, for a notice that the selection
        // itself brings up.
        int button;
        // Answers in the order the boxes ask for them. Empty where the operation is refused with a
        // notice before its usual question.
        std::vector<int> answers;
        QStringList files_after;
        QStringList asked;       // the beginnings of the questions and notices, in order
        QStringList told;        // texts the last box must hold
        int first = 5;           // the first number
        QStringList contents;    // what the files after hold, in their order (each file holds
                                 // its own name when made); unchecked when empty
    };
    // Numbers move by the first number minus the lowest selected one: cut1 and cut2 with first
    // number 5 become cut5 and cut6. In the case with three answers, first number 2 gives cut1 to
    // cut2 and cut2 to cut3. The No for cut3 keeps cut2 where it is, so cut2 becomes an existing
    // file for cut1 and is asked about as well.
    const CASE cases[] = {
        {"Cancel in the copy question copies nothing", {"cut1.kvo", "cut2.kvo"}, {"cut1.kvo", "cut2.kvo"}, "",
         DLG::id_copy, {MB_ANSWER_CANCEL}, {"cut1.kvo", "cut2.kvo"}, {"box: You are about to copy"}},
        {"mixed extensions warn at the click that mixes them", {"cut1.kvo", "cut2.txt"}, {"cut1.kvo", "cut2.txt"},
         "*.*", 0, {}, {"cut1.kvo", "cut2.txt"}, {"box: Warning - Not all files had the same extension!"}},
        {"a copy beside the block, renumbered", {"cut1.kvo", "cut2.kvo"}, {"cut1.kvo", "cut2.kvo"}, "",
         DLG::id_copy, {MB_ANSWER_OK}, {"cut1.kvo", "cut2.kvo", "cut5.kvo", "cut6.kvo"},
         {"box: You are about to copy"}},
        {"an existing file not selected is asked about and kept", {"cut1.kvo", "cut5.kvo"}, {"cut1.kvo"}, "",
         DLG::id_move, {MB_ANSWER_OK, MB_ANSWER_NO}, {"cut1.kvo", "cut5.kvo"},
         {"box: You are about to rename", "box: '"}},
        {"deleted", {"cut1.kvo", "cut2.kvo", "cut3.kvo"}, {"cut1.kvo", "cut3.kvo"}, "", DLG::id_delete,
         {MB_ANSWER_OK}, {"cut2.kvo"}, {"box: You are about to delete"}},
        // cut01 and cut1 both hold number 1: with first number 5 both would become cut5.
        {"two inputs given one name are not moved", {"cut1.kvo", "cut01.kvo"}, {"cut01.kvo", "cut1.kvo"}, "",
         DLG::id_move, {}, {"cut01.kvo", "cut1.kvo"}, {"box: These input files would get the same output name"},
         {"'cut01.kvo', 'cut1.kvo'", "'cut5.kvo'", "Nothing was moved."}, 5, {"cut01.kvo", "cut1.kvo"}},
        {"two inputs given one name are not copied", {"cut1.kvo", "cut01.kvo"}, {"cut01.kvo", "cut1.kvo"}, "",
         DLG::id_copy, {}, {"cut01.kvo", "cut1.kvo"}, {"box: These input files would get the same output name"},
         {"'cut01.kvo', 'cut1.kvo'", "'cut5.kvo'", "Nothing was copied."}, 5, {"cut01.kvo", "cut1.kvo"}},
        // With first number 1 cut1 keeps its name: cut01 would replace a file that stays.
        {"an input that stays is asked about and kept on a move", {"cut1.kvo", "cut01.kvo"},
         {"cut01.kvo", "cut1.kvo"}, "", DLG::id_move, {MB_ANSWER_OK, MB_ANSWER_NO}, {"cut01.kvo", "cut1.kvo"},
         {"box: You are about to rename", "box: '"}, {"cut1.kvo' already exists"}, 1, {"cut01.kvo", "cut1.kvo"}},
        {"an input that stays is asked about and kept on a copy", {"cut1.kvo", "cut01.kvo"},
         {"cut01.kvo", "cut1.kvo"}, "", DLG::id_copy, {MB_ANSWER_OK, MB_ANSWER_NO}, {"cut01.kvo", "cut1.kvo"},
         {"box: You are about to copy", "box: '"}, {"cut1.kvo' already exists"}, 1, {"cut01.kvo", "cut1.kvo"}},
        // cut2 to cut3 is kept back by the No, so cut2 stays and cut1 may not take its name.
        {"a pair kept back keeps its input, which is asked about in turn", {"cut1.kvo", "cut2.kvo", "cut3.kvo"},
         {"cut1.kvo", "cut2.kvo"}, "", DLG::id_move, {MB_ANSWER_OK, MB_ANSWER_NO, MB_ANSWER_NO},
         {"cut1.kvo", "cut2.kvo", "cut3.kvo"}, {"box: You are about to rename", "box: '", "box: '"},
         {"cut2.kvo' already exists"}, 2, {"cut1.kvo", "cut2.kvo", "cut3.kvo"}},
        {"an existing file replaced when the operator says so", {"cut1.kvo", "cut5.kvo"}, {"cut1.kvo"}, "",
         DLG::id_move, {MB_ANSWER_OK, MB_ANSWER_YES}, {"cut5.kvo"}, {"box: You are about to rename", "box: '"},
         {"cut5.kvo' already exists"}, 5, {"cut1.kvo"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder; copies or renamed files of the case before would
        // count as existing files and bring up further questions.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Make(c.files);
        // Boxes filters everything recorded so far, so the record is cleared per case. The answers
        // are assigned, not appended, so that none left over from an earlier case is used.
        presenter.asked.clear();
        presenter.box_answers.assign(c.answers.begin(), c.answers.end());
        Run([&](DLG& dialog) {
            // The extension comes before the selection: cut2.txt is listed under *.* and Select
            // needs its row.
            if (*c.extension) {
                auto* box = qobject_cast<QComboBox*>(dlg_item(&dialog, DLG::id_extension));
                box->setCurrentIndex(box->findText(QString::fromLatin1(c.extension)));
            }
            Type(dialog, DLG::id_input_prefix, QStringLiteral("cut"));
            Number(dialog, DLG::id_first_number, c.first);
            Select(dialog, c.selected);
            if (c.button)
                Toggle(dialog, c.button);
        });
        EXPECT_EQ(Files(), c.files_after);
        const QStringList boxes = Boxes();
        // Stops the test on a wrong count, because boxes is indexed by the expected list and its
        // last entry is read below.
        ASSERT_EQ(boxes.size(), c.asked.size()) << presenter.asked.join(" | ").toStdString();
        for (qsizetype i = 0; i < c.asked.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(c.asked[i])) << boxes[i].toStdString();
        for (const QString& text : c.told)
            EXPECT_TRUE(boxes.last().contains(text)) << boxes.last().toStdString();
        // Names alone do not show whether a file was replaced. When the operator says Yes,
        // cut5.kvo must hold "cut1.kvo"; after a No, both files hold their own names.
        if (!c.contents.isEmpty()) {
            QStringList held;
            for (const QString& name : Files())
                held << Content(name);
            EXPECT_EQ(held, c.contents);
        }
    }
}

TEST_F(BlockFileUtility, ADeletionThatFailsIsListed)
{
    // The file is swapped for a folder with something in it between the selection and OK.
    Make({"cut1.kvo", "cut2.kvo"});
    presenter.box_answers.push_back(MB_ANSWER_OK);
    Run([&](DLG& dialog) {
        Type(dialog, DLG::id_input_prefix, QStringLiteral("cut"));
        Select(dialog, {"cut1.kvo", "cut2.kvo"});
        // The order matters: the row must be selected while cut1.kvo is a file, and the swap must
        // come before the delete button. A folder with an entry in it cannot be removed as a file,
        // so this deletion fails whatever rights the test runs with.
        ASSERT_TRUE(QFile::remove(folder + "/cut1.kvo"));
        ASSERT_TRUE(QDir().mkpath(folder + "/cut1.kvo/inside"));
        Toggle(dialog, DLG::id_delete);
    });
    // Files leaves folders out, so an empty list means cut2.kvo was deleted although cut1.kvo
    // before it failed.
    EXPECT_EQ(Files(), QStringList{});
    EXPECT_TRUE(QFileInfo(folder + "/cut1.kvo/inside").isDir());
    const QStringList boxes = Boxes();
    // The question and one notice. The notice names the failed path in full and must not mention
    // the file that was deleted.
    ASSERT_EQ(boxes.size(), 2) << presenter.asked.join(" | ").toStdString();
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("box: These files could not be deleted:"))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(folder + "/cut1.kvo")) << boxes[1].toStdString();
    EXPECT_FALSE(boxes[1].contains(QStringLiteral("cut2.kvo"))) << boxes[1].toStdString();
}

TEST_F(BlockFileUtility, IllegalCharactersAreDroppedFromThePrefixes)
{
    Make({"ab1.kvo"});
    QString typed;
    Run([&](DLG& dialog) {
        // The star is dropped as it is typed and the b after it still arrives, leaving "ab". One
        // box for one bad character is expected, and the list must be filtered by the cleaned
        // prefix.
        Type(dialog, DLG::id_input_prefix, QStringLiteral("a*b"));
        typed = qobject_cast<QLineEdit*>(dlg_item(&dialog, DLG::id_input_prefix))->text();
        EXPECT_EQ(dialog.InputNames(), QStringList{"ab1.kvo"});
    });
    EXPECT_EQ(typed, QStringLiteral("ab"));
    EXPECT_EQ(Boxes(), QStringList{"box: Illegal character"});
}

// A folder of the test's own on another file system than the input folder's: below
// /dev/shm, made afresh and removed when it goes. Empty Reason() when it can be used.
class OTHER_FILE_SYSTEM {
public:
    // The process number in the name keeps test programs running at once apart. The folder given
    // as beside must exist, since its device is looked up.
    explicit OTHER_FILE_SYSTEM(const QString& beside)
        : m_folder(QStringLiteral("/dev/shm/vellastro-block-%1").arg(::getpid()))
    {
        // Clears what an earlier process with the same number may have left.
        QDir(m_folder).removeRecursively();
        struct stat here {}, there {};
        if (!QDir().mkpath(m_folder) || ::stat(QFile::encodeName(m_folder).constData(), &there) != 0)
            m_reason = QStringLiteral("no folder can be made below /dev/shm");
        else if (::stat(QFile::encodeName(beside).constData(), &here) != 0 || here.st_dev == there.st_dev)
            m_reason = QStringLiteral("/dev/shm is on the file system of '%1'").arg(beside);
    }
    // Runs for an unusable folder too, so nothing is left below /dev/shm after a skip.
    ~OTHER_FILE_SYSTEM() { QDir(m_folder).removeRecursively(); }
    // A copy's destructor would remove the folder while the first object still uses it.
    OTHER_FILE_SYSTEM(const OTHER_FILE_SYSTEM&) = delete;
    OTHER_FILE_SYSTEM& operator=(const OTHER_FILE_SYSTEM&) = delete;
    const QString& Folder() const { return m_folder; }
    const QString& Reason() const { return m_reason; }

private:
    QString m_folder;
    // Empty means usable; otherwise the text for the skip message.
    QString m_reason;
};

// Adds an output folder apart from the input folder. The block lies beside the program, so that
// /dev/shm can be a different file system from it.
class BlockFileMove : public BlockFileUtility {
protected:
    void SetUp() override
    {
        // Has to come first, as it sets folder itself; the assignment after it then holds for the
        // whole test.
        BlockFileUtility::SetUp();
        // The input block lies in the build folder, where the program's own files are.
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/block_move.%1").arg(::getpid());
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override
    {
        QDir(folder).removeRecursively();
        BlockFileUtility::TearDown();
    }
    // Moves the selected block, first number 5, to the output folder typed in; the answers
    // after the question's OK are given.
    void Move(const QString& output, const QStringList& selected, const std::vector<int>& more_answers = {})
    {
        presenter.asked.clear();
        // The first answer is for the question that opens the move; more_answers follow for
        // existing files, in the order they are met.
        presenter.box_answers.assign(1, MB_ANSWER_OK);
        presenter.box_answers.insert(presenter.box_answers.end(), more_answers.begin(), more_answers.end());
        Run([&](DLG& dialog) {
            Type(dialog, DLG::id_input_prefix, QStringLiteral("cut"));
            Toggle(dialog, DLG::id_same_folder);   // off: the output folder is typed
            Type(dialog, DLG::id_output_folder, output);
            // cut1 as the lowest number becomes cut5, cut2 becomes cut6 and cut3 becomes cut7.
            Number(dialog, DLG::id_first_number, 5);
            Select(dialog, selected);
            Toggle(dialog, DLG::id_move);
            // Taken before the dialog closes, to show which inputs it still lists after the move.
            left_listed = dialog.InputNames();
        });
    }
    static QStringList Entries(const QString& path)
    {
        // Folders, hidden and system entries count as well, so a partial or temporary file left by
        // a move is noticed. A folder that does not exist gives an empty list too.
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    QStringList left_listed;
};

TEST_F(BlockFileMove, ABlockMovedToAnotherFileSystemArrivesWholeWithItsModesAndTimes)
{
    const OTHER_FILE_SYSTEM other(folder);
    if (!other.Reason().isEmpty())
        GTEST_SKIP() << other.Reason().toStdString();
    // One file of several of the copy's chunks, one empty, one whose mode and times are
    // not what a new file gets; a file of the output the operator agrees to replace.
    QByteArray large(3 * 1024 * 1024 + 17, '\0');
    // Varied bytes make a stretch left at zero or shifted by a byte show in the comparison. Byte
    // 1, for example, is 7919 >> 3 = 989, of which the low eight bits, 221, are kept.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    struct FILE_ROW {
        const char* name;
        QByteArray bytes;
        mode_t mode;
        time_t modified;   // 0: as written
    };
    // The rows are in number order, because row i is later looked for under cut(5 + i).
    const FILE_ROW files[] = {
        {"cut1.kvo", large, 0644, 0},
        {"cut2.kvo", QByteArray(), 0644, 0},
        {"cut3.kvo", "third", 0751, 946684800},
    };
    for (const FILE_ROW& f : files) {
        const QString path = folder + "/" + f.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(f.bytes), f.bytes.size());
        // Closed before the mode and times are set: data still buffered would be written at the
        // close and change the modification time again.
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), f.mode), 0);
        if (f.modified) {
            // Entry 0 is the access time, entry 1 the modification time. They lie 60 seconds apart
            // so that a mix-up shows, and the nanoseconds reveal a time cut to whole seconds.
            const struct timespec times[2] = {{f.modified - 60, 0}, {f.modified, 123456789}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
    }
    // Recorded from the finished inputs, so files whose times were not set are compared with their
    // real ones.
    struct stat before[3] {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::stat(QFile::encodeName(folder + "/" + files[i].name).constData(), &before[i]), 0);
    // cut6.kvo is the name cut2.kvo receives. As cut2.kvo is empty, old text left in the replaced
    // file would be caught.
    QFile existing(other.Folder() + "/cut6.kvo");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("to be replaced");
    existing.close();

    Move(other.Folder(), {"cut1.kvo", "cut2.kvo", "cut3.kvo"}, {MB_ANSWER_YES});

    const QStringList boxes = Boxes();
    // The opening question and the one about cut6.kvo; a third box would mean that a file failed
    // to move.
    ASSERT_EQ(boxes.size(), 2) << presenter.asked.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("box: You are about to move the selected input files.")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(other.Folder() + "/cut6.kvo' already exists")) << boxes[1].toStdString();
    EXPECT_EQ(Entries(folder), QStringList());
    EXPECT_EQ(left_listed, QStringList());
    EXPECT_EQ(Entries(other.Folder()), (QStringList{"cut5.kvo", "cut6.kvo", "cut7.kvo"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i].name);
        const QString moved = other.Folder() + QStringLiteral("/cut%1.kvo").arg(5 + i);
        // Looked at before it is read: the read may set its access time.
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(moved).constData(), &after), 0);
        EXPECT_TRUE(Bytes(moved) == files[i].bytes);
        // st_mode holds the file type along with the permission bits, so both are compared.
        EXPECT_EQ(after.st_mode, before[i].st_mode);
        EXPECT_EQ(after.st_uid, before[i].st_uid);
        EXPECT_EQ(after.st_size, before[i].st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        // The access time is compared in whole seconds, the modification time above to the
        // nanosecond.
        EXPECT_EQ(after.st_atim.tv_sec, before[i].st_atim.tv_sec);
    }
}

TEST_F(BlockFileMove, AMoveThatCannotBeMadeNamesTheReasonAndKeepsTheFile)
{
    const OTHER_FILE_SYSTEM other(folder);
    const QString outside = test_root_dir() + "/block_move_outside.kvo";
    struct CASE {
        const char* name;
        // Such a case is passed over, with a printed line, when /dev/shm cannot serve; the others
        // still run.
        bool needs_other_file_system;
        bool link;        // cut1.kvo is a symbolic link to a file outside the folder
        QString output;
        QString reason;
    };
    const CASE cases[] = {
        {"an output folder that is not there", false, false, folder + "/absent", "No such file or directory"},
        {"a symbolic link to another file system", true, true, other.Folder(),
         "A symbolic link is not moved to another file system"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_other_file_system && !other.Reason().isEmpty()) {
            std::printf("block file move case \"%s\" not run: %s\n", c.name, qPrintable(other.Reason()));
            // Goes on to the next case, where GTEST_SKIP would end the whole test.
            continue;
        }
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (c.link) {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("outside");
            file.close();
            // The first argument is the target, the second the link to be made.
            ASSERT_TRUE(QFile::link(outside, folder + "/cut1.kvo"));
        } else {
            Make({"cut1.kvo"});
        }
        Move(c.output, {"cut1.kvo"});
        const QStringList boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2) << presenter.asked.join(" | ").toStdString();
        // The whole text is compared, so source, destination and reason must all be right and no
        // further file may be listed.
        EXPECT_EQ(boxes[1].toStdString(), ("box: These files could not be moved:\n\n'" + folder + "/cut1.kvo' to '" +
                                           c.output + "/cut5.kvo': " + c.reason)
                                              .toStdString());
        // In the first case this also shows that the absent output folder was not created, as
        // Entries would list it.
        EXPECT_EQ(Entries(folder), QStringList{"cut1.kvo"});
        EXPECT_EQ(QFileInfo(folder + "/cut1.kvo").isSymLink(), c.link);
        // Reading goes through the link, so "outside" shows that the target is still in place with
        // its content.
        EXPECT_EQ(Bytes(folder + "/cut1.kvo"), c.link ? QByteArray("outside") : QByteArray("cut1.kvo"));
        if (c.needs_other_file_system)
            EXPECT_EQ(Entries(c.output), QStringList());
    }
    QFile::remove(outside);
}

TEST_F(BlockFileMove, AMoveOntoAFullDiskKeepsTheFileAndNoPartOfIt)
{
    // Needs a file system of its own that can be filled; where it cannot be mounted the test is
    // skipped with the reason.
    SMALL_DISK disk(test_root_dir() + "/block_move_disk", 64);
    if (!disk.IsMounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // 262144 bytes, chosen to be more than the small disk can take, so the copy fails for want of
    // space.
    const QByteArray big(256 * 1024, 'b');
    QFile file(folder + "/cut1.kvo");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(big), big.size());
    file.close();
    Move(disk.Folder(), {"cut1.kvo"});
    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << presenter.asked.join(" | ").toStdString();
    EXPECT_EQ(boxes[1].toStdString(), ("box: These files could not be moved:\n\n'" + folder + "/cut1.kvo' to '" +
                                       disk.Folder() + "/cut5.kvo': No space left on device")
                                          .toStdString());
    // The input must survive with all its bytes, and the disk must be empty: a cut5.kvo holding
    // the part that did fit would appear in the last list.
    EXPECT_EQ(Entries(folder), QStringList{"cut1.kvo"});
    EXPECT_TRUE(Bytes(folder + "/cut1.kvo") == big);
    EXPECT_EQ(Entries(disk.Folder()), QStringList());
}
} // namespace
