// File > Block File Utility on the main frame with its real dialog, driven by clicks and
// keys: which names make a block and in which order, the output names (widths, suffixes,
// gaps), a block renumbered upwards in place, the warning for mixed extensions, Cancel in
// the question, an existing file the operator did not select kept, and deletions.
// Screenshots go to test-output.
#include "fileio/block_file_utility.h"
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

namespace
{
using DLG = BLOCK_FILE_UTILITY_DLG;

class BlockFileUtility : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        saved = block_file_utility_hooks();
        folder = test_root_dir() + "/block_files";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        block_file_utility_hooks() = saved;
        DesktopTest::TearDown();
    }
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
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<none>");
    }
    QStringList Files() { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The boxes shown, without the status lines a notice also goes to.
    QStringList Boxes() const { return presenter.asked.filter(QRegularExpression(QStringLiteral("^box: "))); }
    // Runs the utility from the menu; the body works the dialog, shown, with the input
    // folder chosen through its "..." button.
    void Run(const std::function<void(DLG&)>& body)
    {
        block_file_utility_hooks().choose_folder = [this](QWidget*, const QString& title, const QString&) {
            chosen_titles << title;
            return folder;
        };
        block_file_utility_hooks().run_modal = [&](DLG& dialog) {
            dialog.show();
            QTest::mouseClick(dlg_item(&dialog, DLG::id_browse_input), Qt::LeftButton);
            body(dialog);
            QTest::mouseClick(dlg_item(&dialog, DLG::id_exit), Qt::LeftButton);
            return dialog.result();
        };
        EXPECT_TRUE(frame->RunCommand(id_block_file_utility));
    }
    static void Type(DLG& dialog, int id, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(dlg_item(&dialog, id));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    static void Toggle(DLG& dialog, int id) { QTest::mouseClick(dlg_item(&dialog, id), Qt::LeftButton); }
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
        QTreeWidget* list = dialog.InputList();
        bool first = true;
        for (const QString& name : names) {
            const auto found = list->findItems(name, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << name.toStdString();
            const QRect place = list->visualItemRect(found[0]);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              place.center());
            first = false;
        }
    }
    static void Shoot(QWidget& dialog, const char* name)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(out);
        const QString file = out + u'/' + QString::fromLatin1(name);
        EXPECT_TRUE(dialog.grab().toImage().save(file)) << file.toStdString();
        std::printf("block file utility screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }

    BLOCK_FILE_UTILITY_HOOKS saved;
    QString folder;
    QStringList chosen_titles;
};

TEST_F(BlockFileUtility, TheBlockIsTheNumberedNamesInNumberOrder)
{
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
        bool gaps_removed;
        QStringList expected;
    };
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
            output = dialog.OutputNames();
            if (c.first == 9)
                Shoot(dialog, "block_file_utility.png");
        });
        EXPECT_EQ(output, c.expected);
    }
    EXPECT_TRUE(Boxes().isEmpty()) << presenter.asked.join(" | ").toStdString();
}

TEST_F(BlockFileUtility, ABlockRenumberedUpwardsInPlaceKeepsEveryFile)
{
    Make({"take1.kvo", "take2.kvo", "take3.kvo"});
    presenter.box_answers.push_back(MB_ANSWER_OK);
    QStringList after;
    Run([&](DLG& dialog) {
        Type(dialog, DLG::id_input_prefix, QStringLiteral("take"));
        Number(dialog, DLG::id_first_number, 2);
        Select(dialog, {"take1.kvo", "take2.kvo", "take3.kvo"});
        EXPECT_EQ(dialog.OutputNames(), (QStringList{"take2.kvo", "take3.kvo", "take4.kvo"}));
        Toggle(dialog, DLG::id_move);
        after = dialog.InputNames();
    });
    ASSERT_FALSE(presenter.asked.isEmpty());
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
        int button;
        std::vector<int> answers;
        QStringList files_after;
        QStringList asked;       // the beginnings of the questions and notices, in order
        QStringList told;        // texts the last box must hold
        int first = 5;           // the first number
        QStringList contents;    // what the files after hold, in their order (each file holds
                                 // its own name when made); unchecked when empty
    };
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
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Make(c.files);
        presenter.asked.clear();
        presenter.box_answers.assign(c.answers.begin(), c.answers.end());
        Run([&](DLG& dialog) {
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
        ASSERT_EQ(boxes.size(), c.asked.size()) << presenter.asked.join(" | ").toStdString();
        for (qsizetype i = 0; i < c.asked.size(); ++i)
            EXPECT_TRUE(boxes[i].startsWith(c.asked[i])) << boxes[i].toStdString();
        for (const QString& text : c.told)
            EXPECT_TRUE(boxes.last().contains(text)) << boxes.last().toStdString();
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
        ASSERT_TRUE(QFile::remove(folder + "/cut1.kvo"));
        ASSERT_TRUE(QDir().mkpath(folder + "/cut1.kvo/inside"));
        Toggle(dialog, DLG::id_delete);
    });
    EXPECT_EQ(Files(), QStringList{});
    EXPECT_TRUE(QFileInfo(folder + "/cut1.kvo/inside").isDir());
    const QStringList boxes = Boxes();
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
        Type(dialog, DLG::id_input_prefix, QStringLiteral("a*b"));
        typed = qobject_cast<QLineEdit*>(dlg_item(&dialog, DLG::id_input_prefix))->text();
        EXPECT_EQ(dialog.InputNames(), QStringList{"ab1.kvo"});
    });
    EXPECT_EQ(typed, QStringLiteral("ab"));
    EXPECT_EQ(Boxes(), QStringList{"box: Illegal character"});
}
} // namespace
