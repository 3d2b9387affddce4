// The sequence window's list of events in the running program, worked as an operator
// works it: Sequence > Insert Event, File > Append Sequence (through the program's open
// dialog), a click on a row and Sequence > Delete Event, cells edited by a double click and
// typed keys, File > Save Sequence As and File > Open; each shows in the list at once, and
// the document holds what the list shows. A sequence of three events made by a macro and
// saved opens with its three rows, its hidden window brought up; a sequence and a motion
// opened by name every way show their hidden windows. Each step's picture of the window is
// kept in the build folder's test-output.
#include "effects/effect.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "effects/seq_view.h"
#include "platform/control_table.h"
#include "saved_pictures.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/program_run.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <string>

namespace
{
class SequenceList : public ProgramInProcess {
protected:
    void SetUp() override
    {
        m_hooks = file_dialog_hooks();
        m_folder = qEnvironmentVariable("TMPDIR");
        QFile::remove(m_folder + "/sequence_new.seq");
        ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), m_folder + "/sequence_new.seq"));
        ASSERT_TRUE(Start({}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        Run(QStringLiteral("file_open \"%1/sequence_new.seq\"\nview_show sequence").arg(m_folder));
        sequence = get_seq_doc(false);
        ASSERT_NE(sequence, nullptr);
        window = qobject_cast<SEQ_FRAME*>(frame_of_document(sequence));
        ASSERT_NE(window, nullptr);
        list = qobject_cast<SEQ_VIEW*>(window->widget());
        ASSERT_NE(list, nullptr) << "the sequence window shows no list of events";
        window->ActivateFrame();
        // Wide enough for every column, as the operator sizes it on a desk.
        window->resize(1200, 260);
        ASSERT_TRUE(WaitUntilSettled());
    }
    void TearDown() override
    {
        file_dialog_hooks() = m_hooks;
        ProgramInProcess::TearDown();
    }

    void Run(const QString& text)
    {
        const QString error = ktest::run_text(text).error;
        ASSERT_TRUE(error.isEmpty()) << text.toStdString() << ": " << error.toStdString();
        ASSERT_TRUE(WaitUntilSettled());
    }
    // A menu item as the operator picks it, with the sequence window worked in.
    void Pick(const QString& menu_title, const QString& words)
    {
        window->ActivateFrame();
        QMenu* menu = main->TopMenu(menu_title);
        ASSERT_NE(menu, nullptr) << menu_title.toStdString();
        emit menu->aboutToShow();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (!action->menu() && action->text().remove('&').contains(words))
                if (!chosen)
                    chosen = action;
        ASSERT_NE(chosen, nullptr) << words.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << words.toStdString();
        emit menu->triggered(chosen);
        ASSERT_TRUE(WaitUntilSettled());
    }
    // A menu item picked with the main window worked in and no document window activated
    // for it (a hidden window stays hidden until the item shows it).
    void PickFromTheDesk(const QString& menu_title, const QString& words)
    {
        QMenu* menu = main->TopMenu(menu_title);
        ASSERT_NE(menu, nullptr) << menu_title.toStdString();
        emit menu->aboutToShow();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions())
            if (!action->menu() && action->text().remove('&').contains(words))
                if (!chosen)
                    chosen = action;
        ASSERT_NE(chosen, nullptr) << words.toStdString();
        ASSERT_TRUE(chosen->isEnabled()) << words.toStdString();
        emit menu->triggered(chosen);
        ASSERT_TRUE(WaitUntilSettled());
    }
    // The program's file dialog, answered with a name in a folder.
    void AnswerDialogWith(const QString& folder, const QString& name, int* shown)
    {
        file_dialog_hooks().run_modal = [folder, name, shown](FILE_DEL_DLG& dialog) {
            ++*shown;
            dialog.SetFolder(folder);
            dialog.NameBox()->setText(name);
            dialog.show();
            QTest::mouseClick(qobject_cast<QPushButton*>(dlg_item(&dialog, FILE_DEL_DLG::id_ok)), Qt::LeftButton);
            return dialog.result();
        };
    }
    QPoint CellCentre(int row, SEQ_COLUMN column)
    {
        QTableView* table = list->Table();
        return table->visualRect(table->model()->index(row, list->TableColumn(column))).center();
    }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(list->Table()->viewport(), Qt::LeftButton, modifiers, CellCentre(row, seq_column_event));
        ASSERT_TRUE(WaitUntilSettled());
    }
    // A double click opens the cell's editor; the keys are typed into it and Enter ends it.
    void TypeIntoCell(int row, SEQ_COLUMN column, const QString& text)
    {
        QTableView* table = list->Table();
        table->scrollTo(table->model()->index(row, list->TableColumn(column)));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(row, column));
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(row, column));
        // The editor the double click opened: the cell's own, on the table.
        QWidget* editor = nullptr;
        for (QWidget* child : table->viewport()->findChildren<QWidget*>())
            if (child->isVisible() && (qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child)) &&
                !qobject_cast<QComboBox*>(child->parentWidget()))
                editor = child;
        ASSERT_NE(editor, nullptr) << "no editor opened";
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const int index = box->findText(text);
            ASSERT_GE(index, 0) << text.toStdString();
            // The operator steps through the list to the keyword.
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        } else {
            auto* line = qobject_cast<QLineEdit*>(editor);
            ASSERT_NE(line, nullptr);
            line->selectAll();
            QTest::keyClicks(line, text);
        }
        const QPointer<QWidget> open = editor;
        QTest::keyClick(editor, Qt::Key_Return);
        // The table takes the value and closes the editor on its next turn.
        ASSERT_TRUE(run_events_until([&] { return !open || !open->isVisible(); }, 60000));
        ASSERT_TRUE(WaitUntilSettled());
    }
    // The list's rows, each as its cells' texts, and the window's picture kept.
    std::string Rows(const QString& shot)
    {
        EXPECT_TRUE(run_events_until([this] { return !list->RefreshPending(); }, 60000));
        window->grab().save(test_output_path(QStringLiteral("sequence_list_%1.png").arg(shot)), "PNG");
        QStringList rows;
        for (int row = 0; row < list->RowCount(); ++row) {
            QStringList cells;
            for (const SEQ_COLUMN column :
                 {seq_column_event, seq_column_control, seq_column_effect, seq_column_name, seq_column_rate})
                cells << list->CellText(row, column);
            rows << cells.join(u' ');
        }
        return rows.join(QStringLiteral(" | ")).toStdString();
    }
    // The rows the document holds, in the same form.
    std::string DocumentRows() const
    {
        QStringList rows;
        for (int i = 0; i < sequence->GetEventCount(); ++i) {
            EFFECT* event = sequence->GetEvent(i, false);
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(i + 1)
                        .arg(event->GetControlKeyword(), event->GetTypeKeyword(),
                             QFileInfo(event->GetName()).fileName())
                        .arg(event->GetRate(), 0, 'g', 10);
        }
        return rows.join(QStringLiteral(" | ")).toStdString();
    }

    MAIN_FRAME* main = nullptr;
    SEQ_DOC* sequence = nullptr;
    SEQ_FRAME* window = nullptr;
    SEQ_VIEW* list = nullptr;
    QString m_folder;

private:
    FILE_DIALOG_HOOKS m_hooks;
};

TEST_F(SequenceList, EventsInsertedAppendedEditedAndDeletedShowInTheList)
{
    EXPECT_EQ(Rows("empty"), "");
    Pick("Se&quence", "Insert Event");
    EXPECT_EQ(Rows("inserted"), "1 none none  0");
    EXPECT_EQ(DocumentRows(), Rows("inserted"));

    // Cells edited as the operator edits them: each goes to the event, and the list shows it.
    struct CASE {
        SEQ_COLUMN column;
        const char* typed;
        const char* shown;
    };
    const CASE cases[] = {
        {seq_column_effect, "dissolve", "dissolve"},
        {seq_column_name, "card.kvo", "card.kvo"},
        {seq_column_rate, "2.5", "2.5"},
        {seq_column_control, "pause", "pause"},
        {seq_column_units, "frames", "frames"},
        {seq_column_time, "3", "3"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeIntoCell(0, c.column, QString::fromLatin1(c.typed));
        EXPECT_EQ(list->CellText(0, c.column).toStdString(), c.shown);
    }
    EFFECT* edited = sequence->GetEvent(0, false);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->GetType(), effect_dissolve);
    EXPECT_EQ(QFileInfo(edited->GetName()).fileName(), QStringLiteral("card.kvo"));
    EXPECT_EQ(edited->GetControl(), control_pause);
    EXPECT_EQ(edited->GetUnits(), units_frames);
    EXPECT_EQ(edited->GetDelay(), 3.0);
    EXPECT_EQ(Rows("edited"), "1 pause dissolve card.kvo 2.5");
    EXPECT_TRUE(sequence->IsModified());
    // An edit is one step of Edit > Undo.
    TypeIntoCell(0, seq_column_rate, "4");
    EXPECT_EQ(Rows("rate_typed"), "1 pause dissolve card.kvo 4");
    Pick("&Edit", "Undo");
    EXPECT_EQ(Rows("rate_undone"), "1 pause dissolve card.kvo 2.5");

    // A second event before the first, then the sequence saved through the save dialog.
    Pick("Se&quence", "Insert Event");
    EXPECT_EQ(Rows("second"), "1 none none  0 | 2 pause dissolve card.kvo 2.5");
    TypeIntoCell(0, seq_column_effect, "cut");
    int shown = 0;
    AnswerDialogWith(m_folder, "two_events", &shown);
    Pick("&File", "Save Sequence As");
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(QFileInfo::exists(m_folder + "/two_events.seq"));

    // Append Sequence: the file's events after the list's, through the program's open dialog.
    AnswerDialogWith(m_folder, "two_events.seq", &shown);
    Pick("&File", "Append Sequence");
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Rows("appended"), "1 none cut  1 | 2 pause dissolve card.kvo 2.5 | 3 none cut  1 | 4 pause dissolve card.kvo 2.5");
    EXPECT_EQ(DocumentRows(), Rows("appended"));

    // A click makes a row the cursor's; Delete Event takes it away.
    ClickRow(1);
    EXPECT_EQ(sequence->GetCursor(), 1);
    Pick("Se&quence", "Delete Event");
    EXPECT_EQ(Rows("deleted"), "1 none cut  1 | 2 none cut  1 | 3 pause dissolve card.kvo 2.5");
    // Rows marked with Ctrl held go together.
    ClickRow(0);
    ClickRow(0, Qt::ControlModifier);
    ClickRow(2, Qt::ControlModifier);
    EXPECT_TRUE(sequence->IsMarked(0) && !sequence->IsMarked(1) && sequence->IsMarked(2));
    Pick("Se&quence", "Delete Event");
    EXPECT_EQ(Rows("marked_deleted"), "1 none cut  1");
    EXPECT_EQ(DocumentRows(), Rows("marked_deleted"));

}

TEST_F(SequenceList, ASequenceOfThreeEventsSavedByAMacroOpensWithItsThreeRows)
{
    Run(QStringLiteral("rectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 0 0 80)))\n"
                       "file_save_as \"%1/three_card.kvo\"\n"
                       "sequence_select 1\n"
                       "efx_cut name=\"%1/three_card.kvo\"\n"
                       "sequence_cursor down\n"
                       "dissolve name=\"%1/three_card.kvo\" rate=1 units=seconds\n"
                       "sequence_cursor down\n"
                       "dissolve name=\"%1/three_card.kvo\" rate=2 units=seconds\n"
                       "file_save_as \"%1/three.seq\" \"Three\"\n"
                       "clear sequence")
            .arg(m_folder));
    EXPECT_EQ(Rows("cleared"), "");
    ASSERT_TRUE(QFileInfo(m_folder + "/three.seq").size() > 0);

    // A fresh desk keeps the sequence window hidden: the open brings it up with its rows.
    Run(QStringLiteral("view_hide sequence"));
    ASSERT_FALSE(window->isVisible());
    int shown = 0;
    AnswerDialogWith(m_folder, "three.seq", &shown);
    PickFromTheDesk("&File", "Open");
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(window->isVisible()) << "the sequence window stays hidden";
    EXPECT_EQ(active_child_frame(), window);
    EXPECT_EQ(Rows("three_opened"), "1 none cut three_card.kvo 1 | 2 none dissolve three_card.kvo 1 | 3 none dissolve three_card.kvo 2");
    EXPECT_EQ(DocumentRows(), Rows("three_opened"));
    EXPECT_FALSE(sequence->IsModified());
}

// A file opened by name shows and raises its window, whatever its kind and whichever way it
// was named: File > Open, the recent files, the command line (or a second copy of the
// program) and file_open.
TEST_F(SequenceList, AFileOpenedByNameShowsItsHiddenWindowEveryWay)
{
    Run(QStringLiteral("file_save_as \"%1/shown.seq\" \"Shown\"\n"
                       "motion_list insert\nview_show motion\nfile_save_as \"%1/shown.mot\" \"Shown\"")
            .arg(m_folder));
    struct CASE {
        const char* file;
        const char* window;   // the view_hide argument of its window
        const char* road;
    };
    const CASE cases[] = {
        {"shown.seq", "sequence", "menu"},     {"shown.mot", "motion", "menu"},
        {"shown.seq", "sequence", "recent"},   {"shown.mot", "motion", "recent"},
        {"shown.seq", "sequence", "outside"},  {"shown.mot", "motion", "outside"},
        {"shown.seq", "sequence", "file_open"}, {"shown.mot", "motion", "file_open"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " by " + c.road);
        const QString path = m_folder + u'/' + QString::fromLatin1(c.file);
        Run(QStringLiteral("view_hide %1").arg(QString::fromLatin1(c.window)));
        const QString road = QString::fromLatin1(c.road);
        if (road == "menu") {
            int shown = 0;
            AnswerDialogWith(m_folder, QString::fromLatin1(c.file), &shown);
            PickFromTheDesk("&File", "Open");
            EXPECT_EQ(shown, 1);
        } else if (road == "recent") {
            // The file menu's list names the files opened last, the newest first.
            PickFromTheDesk("&File", QString::fromLatin1(c.file));
        } else if (road == "outside") {
            EXPECT_TRUE(app->OpenFile(path));
            ASSERT_TRUE(WaitUntilSettled());
        } else {
            Run(QStringLiteral("file_open \"%1\"").arg(path));
        }
        DOC_MANAGER* manager = get_doc_manager();
        DIVUD_DOC* document = nullptr;
        for (DOC_TEMPLATE* doc_template : manager->AllTemplates())
            for (int i = 0; i < doc_template->GetDocumentCount(); ++i)
                if (DIVUD_DOC* candidate = doc_template->GetDocumentAt(i);
                    QFileInfo(candidate->GetPathName()) == QFileInfo(path))
                    document = candidate;
        ASSERT_NE(document, nullptr) << "no document holds " << c.file;
        CHILD_FRAME* frame = frame_of_document(document);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible()) << "the window stays hidden";
        EXPECT_EQ(active_child_frame(), frame) << "the window is not the one in front";
        main->grab().save(test_output_path(QStringLiteral("file_open_shows_%1_%2.png").arg(road, QString::fromLatin1(c.window))), "PNG");
    }
}
} // namespace
