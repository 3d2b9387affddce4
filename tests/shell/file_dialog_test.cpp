// The program's file dialogs on a folder of their own: the names in natural order, stepping
// with the keypad and the arrows (through the list when opening, counting the number when
// saving), names completed by the chosen type, the default extension and every kind's
// extension, the proposal from a title, Save As through the dialog, the kind's folder and
// file type remembered, the folder picker, and a picture of each dialog.
#include "file_dialog_fixture.h"
#include "shell/file_dialog.h"

#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/divud_doc.h"
#include "shell/doc_io.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_dialog_controls.h"
#include "shell/read_into_window.h"
#include "shell/search_path_dialog.h"
#include "support/language_scope.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// Tests the file name helpers and the list box by themselves, then whole dialogs on the fixture's
// folder. In a dialog test the function given to WhileOpen is written first but runs later, in the
// middle of OpenForTemplate, PromptSaveAs or DoSave, and what it stores in captured variables is
// compared after the dialog returns. Where a dialog asks a question, a scripted presenter gives
// answers prepared beforehand and records the text. Those answers therefore have to be set before
// the dialog starts.
TEST(PreviousFileName, CountsTheTrailingNumberDown)
{
    struct CASE {
        const char* path;
        const char* expected;
    };
    // Leading zeros keep their width, so clip05 gives clip04 and x01 gives x00, while clip10
    // shrinks to clip9. A number of zero, or a lone 1, is dropped: clip00 and clip1 both give
    // clip. The number has to stand at the end of the name before its last extension, so
    // news20.tar.gz stays, and digits in a folder's name are not touched.
    const CASE cases[] = {
        {"clip10", "clip9"},   {"clip1", "clip"},     {"clip0", "clip"},       {"clip05", "clip04"},
        {"x100", "x99"},       {"x01", "x00"},        {"clip00", "clip"},      {"title", "title"},
        {"", ""},              {"7", "6"},             {"/g/clip10.qvx", "/g/clip9.qvx"},
        {"/g2/name.qvx", "/g2/name.qvx"},             {"/g/news.12.qvx", "/g/news.11.qvx"},
        {"news20.tar.gz", "news20.tar.gz"},           {"/g5/", "/g5/"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(previous_file_name(QString::fromUtf8(c.path)), QString::fromUtf8(c.expected)) << c.path;
}

TEST(FileListBox, ShowsTheNamesInNaturalOrderWhateverOrderTheyCameIn)
{
    FILE_LISTBOX list;
    list.BeginFill();
    for (const char* name : {"b", "a10", "A3", "a2", "clip.qvx"})
        EXPECT_EQ(list.AddName(QString::fromUtf8(name)), -1);
    EXPECT_EQ(list.count(), 0);   // nothing shows until the filling ends
    list.EndFill();
    // Numbers compare by value and case does not count, which puts A3 between a2 and a10.
    EXPECT_EQ(list.Names(), QStringList({"a2", "A3", "a10", "b", "clip.qvx"}));
}

TEST(FileListBox, StepsWrapAroundAndSelectTheName)
{
    FILE_LISTBOX list;
    list.addItems({"a2", "a10", "b"});
    struct CASE {
        int selected;
        const char* name;
        const char* next;
        const char* previous;
    };
    // The name passed in decides, not the selected row. In the last case row 1 is selected, but
    // zzz sorts after all entries, so next wraps to a2 and previous gives b.
    const CASE cases[] = {
        {-1, "", "a2", "b"},         // empty, nothing selected: first and last
        {-1, "a10", "b", "a2"},
        {2, "b", "a2", "a10"},       // wraps at both ends
        {0, "a2", "a10", "b"},
        {-1, "a5", "a10", "a2"},     // a name between two entries
        {1, "zzz", "a2", "b"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetCurSel(c.selected);
        EXPECT_EQ(list.NextName(QString::fromUtf8(c.name)), QString::fromUtf8(c.next));
        EXPECT_EQ(list.item(list.CurSel())->text(), QString::fromUtf8(c.next));
        // NextName has moved the selection to its answer, so the case's starting row is set again
        // before the other direction is tried.
        list.SetCurSel(c.selected);
        EXPECT_EQ(list.PreviousName(QString::fromUtf8(c.name)), QString::fromUtf8(c.previous));
    }
    // One entry only: no other name sorts after it, so the name stays.
    FILE_LISTBOX single;
    single.addItem("a2");
    single.SetCurSel(0);
    EXPECT_EQ(single.NextName("a2"), QStringLiteral("a2"));
}

TEST(FileListBox, ASelectionBelowTheVisibleRowsComesToTheTop)
{
    FILE_LISTBOX list;
    // Sixty rows cannot fit into the 100 pixels set below, so selecting a later row has to scroll.
    // Rows stay in the order added, which makes row 30 the one named n30.
    for (int i = 0; i < 60; ++i)
        list.addItem(QStringLiteral("n%1").arg(i));
    list.resize(120, 100);
    list.show();
    list.SetCurSel(30);
    // The point just inside the top left corner lies in the first visible row.
    EXPECT_EQ(list.indexAt(QPoint(2, 2)).row(), 30);
    // Near the end the list scrolls only as far as it goes: the last row shows at the bottom.
    list.SetCurSel(59);
    const int top = list.indexAt(QPoint(2, 2)).row();
    EXPECT_GT(top, 30);
    EXPECT_LT(top, 59);
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualItemRect(list.item(59))));
}

TEST_F(FileDialogTest, TheOpenDialogListsTheFolderInNaturalOrderAndStepsWithTheKeypad)
{
    int ran = 0;
    WhileOpen([&](FILE_DEL_DLG& base) {
        ++ran;
        auto& dialog = static_cast<FILE_DIALOG&>(base);
        EXPECT_EQ(dialog.Folder(), m_folder);
        EXPECT_EQ(dialog.FolderLabel()->toolTip(), m_folder);
        // The graphic type first (the template's remembered type), then all files.
        EXPECT_EQ(dialog.FileList()->Names(), QStringList({"clip.qvx"}));
        ChooseType(dialog, "*.*");
        EXPECT_EQ(dialog.FileList()->Names(), QStringList({"a2", "a10", "b", "clip.qvx", "clip.sty"}));

        FILE_EDIT* box = dialog.NameBox();
        box->clear();
        // Both the box and the selection are emptied, so the first plus starts from nothing and
        // has to give the first name.
        dialog.FileList()->SetCurSel(-1);
        // The keypad's plus and minus step through the list; the main keyboard's type.
        Key(box, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_EQ(box->text(), QStringLiteral("a2"));
        Key(box, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_EQ(box->text(), QStringLiteral("a10"));
        Key(box, Qt::Key_Minus, Qt::KeypadModifier);
        EXPECT_EQ(box->text(), QStringLiteral("a2"));
        // The cursor goes behind a2, so that the plus typed next lands at the end.
        box->setCursorPosition(2);
        Key(box, Qt::Key_Plus);
        EXPECT_EQ(box->text(), QStringLiteral("a2+"));
        // Up and Down step too; stepping wraps.
        box->setText(QStringLiteral("clip.sty"));
        // In this dialog Down goes to the later name, the opposite of FILE_LIST_EDIT. After
        // clip.sty, the last of the five, it wraps to a2.
        Key(box, Qt::Key_Down);
        EXPECT_EQ(box->text(), QStringLiteral("a2"));
        Key(box, Qt::Key_Up);
        EXPECT_EQ(box->text(), QStringLiteral("clip.sty"));
        // With an empty box and no selection, Up proposes the last name.
        box->clear();
        EXPECT_EQ(dialog.FileList()->CurSel(), -1);
        Key(box, Qt::Key_Up);
        EXPECT_EQ(box->text(), QStringLiteral("clip.sty"));
        // '+' and '-' in the list step as well.
        Key(dialog.FileList(), Qt::Key_Plus);
        EXPECT_EQ(box->text(), QStringLiteral("a2"));
        // Page Down in the name box moves the list's selection, whose name the box shows.
        dialog.FileList()->SetCurSel(0);
        Key(box, Qt::Key_PageDown);
        // How far a page goes depends on the height of the list, so only a move away from row 0 is
        // required.
        ASSERT_GT(dialog.FileList()->CurSel(), 0);
        EXPECT_EQ(box->text(), dialog.FileList()->item(dialog.FileList()->CurSel())->text());
        // The open dialog's confirm key accepts; the save dialog's does not.
        box->setText(QStringLiteral("b"));
        Key(box, Qt::Key_F12);
        // A result of 0 means that F12 has not closed the dialog; F9 then accepts it with b in the
        // box, which is the path checked at the end.
        EXPECT_EQ(dialog.result(), 0);
        Key(box, Qt::Key_F9);
    });
    FILE_DIALOG dialog(true);
    QString path;
    ASSERT_TRUE(dialog.OpenForTemplate(Template(kind_graphic), path));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(path, m_folder + QStringLiteral("/b"));
}

TEST_F(FileDialogTest, AKeypadEntryStandsInTheOpenDialogAsTyped)
{
    KEYPAD_STUB keypad;
    keypad.entry = QStringLiteral("clip");
    set_keypad_line(&keypad);
    ASSERT_NE(NewDocument(kind_graphic), nullptr);
    QString shown;
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        shown = dialog.NameBox()->text();
        // clip.qvx is in the list, yet the entry clip must neither select it nor be completed to
        // it.
        EXPECT_EQ(dialog.FileList()->CurSel(), -1);
    });
    FILE_DIALOG dialog(true);
    QString path;
    dialog.OpenForTemplate(Template(kind_graphic), path);
    EXPECT_EQ(shown, QStringLiteral("clip"));
    // The keypad is a local object and TearDown runs only after it is gone, so the global pointer
    // has to be cleared here.
    set_keypad_line(nullptr);
}

TEST_F(FileDialogTest, TheSaveDialogCountsTheNumberOfTheName)
{
    struct CASE {
        const char* name;
        Qt::Key key;
        const char* expected;
    };
    // Down and the keypad's plus count up, Up and the keypad's minus count down. A name without a
    // number gets 1 when counting up and stays as it is when counting down; clip09 becomes clip10
    // in the same width, and an empty box stays empty.
    const CASE cases[] = {
        {"title", Qt::Key_Down, "title1"}, {"title", Qt::Key_Up, "title"},  {"clip10", Qt::Key_Up, "clip9"},
        {"clip09", Qt::Key_Down, "clip10"}, {"clip1", Qt::Key_Up, "clip"},   {"", Qt::Key_Down, ""},
        {"title", Qt::Key_Plus, "title1"},  {"clip05", Qt::Key_Minus, "clip04"},
    };
    int ran = 0;
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        ++ran;
        for (const CASE& c : cases) {
            SCOPED_TRACE(c.name);
            dialog.NameBox()->setText(QString::fromUtf8(c.name));
            // Plus and minus count only when they come from the keypad, so these two keys need the
            // modifier; the arrows go without it.
            const bool keypad = c.key == Qt::Key_Plus || c.key == Qt::Key_Minus;
            Key(dialog.NameBox(), c.key, keypad ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(dialog.NameBox()->text(), QString::fromUtf8(c.expected));
        }
    });
    DIVUD_DOC* document = NewDocument(kind_graphic);
    ASSERT_NE(document, nullptr);
    FILE_DIALOG dialog(false);
    QString path;
    QString comment;
    DOC_SAVE_OPTIONS options;
    // The function neither accepts nor rejects, so the result is still 0 and the prompt counts as
    // cancelled.
    EXPECT_FALSE(dialog.PromptSaveAs(*document, path, true, comment, options));
    EXPECT_EQ(ran, 1);
}

TEST_F(FileDialogTest, CheckFileNameCompletesByTypeDefaultAndEveryKind)
{
    // Neither name has a .qvx file beside it, so completion has to go on to the extensions of
    // other kinds. clip exists with both .qvx and .sty and shows which is tried first.
    Touch("only.sty");
    Touch("rec.atx");
    SCRIPTED_PRESENTER person;
    PRESENTER_SCOPE scope(&person);
    struct CASE {
        const char* what;
        bool open;
        const char* type;   // the chosen type's patterns
        const char* typed;
        bool prompt;        // prompt_if_extension_differs
        int answer;         // to the question, when one is asked
        // 1 when the completed file exists, 0 when it does not, -1 when the person answers No to
        // the question.
        int expected;
        const char* name;   // the completed name, in the folder
        const char* asked;  // the question, or null
    };
    // For example, only with the type *.qvx: there is no only.qvx, so the other kinds are tried
    // and only.sty is found. With the preference off it is taken at once with 1; with it on the
    // question comes first, and No gives -1.
    const CASE cases[] = {
        {"the chosen type's extension", true, "*.qvx", "clip", false, 0, 1, "clip.qvx", nullptr},
        {"all files: the default extension", true, "*.*", "clip", false, 0, 1, "clip.qvx", nullptr},
        {"another kind's extension", true, "*.qvx", "only", false, 0, 1, "only.sty", nullptr},
        {"another kind's, asked: yes", true, "*.qvx", "only", true, MB_ANSWER_YES, 1, "only.sty",
         "Open Style document %1/only.sty?"},
        {"another kind's, asked: no", true, "*.qvx", "only", true, MB_ANSWER_NO, -1, "only", nullptr},
        {"automation records by their second extension", true, "*.*", "rec", false, 0, 1, "rec.atx", nullptr},
        {"a typed extension is kept", true, "*.qvx", "clip.txt", false, 0, 0, "clip.txt", nullptr},
        {"a name found nowhere", true, "*.qvx", "b2", false, 0, 0, "b2", nullptr},
        {"saving completes with the type", false, "*.qvx", "news", false, 0, 0, "news.qvx", nullptr},
        {"saving over a file", false, "*.qvx", "clip", false, 0, 1, "clip.qvx", nullptr},
        {"still-store names are never found", true, "*.*", "clip.gtf", false, 0, 0, "clip.gtf", nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        m_prompt_if_extension_differs = c.prompt;
        person.asked.clear();
        // Filled anew for each case, so an answer left over from a case without a question cannot
        // reach the next one.
        person.box_answers = {c.answer};
        // None of the cases expects -9, so it shows up if the dialog never got as far as
        // CheckFileName.
        int result = -9;
        QString name;
        WhileOpen([&](FILE_DEL_DLG& base) {
            auto& dialog = static_cast<FILE_DIALOG&>(base);
            ChooseType(dialog, QString::fromUtf8(c.type));
            dialog.NameBox()->setText(QString::fromUtf8(c.typed));
            // CheckFileName receives the full path and completes it in place, so name is both its
            // input and its result.
            name = m_folder + u'/' + QString::fromUtf8(c.typed);
            result = dialog.CheckFileName(name, c.open);
        });
        FILE_DIALOG dialog(c.open);
        QString path;
        if (c.open) {
            dialog.OpenForTemplate(Template(kind_graphic), path);
        } else {
            QString comment;
            DOC_SAVE_OPTIONS options;
            dialog.PromptSaveAs(*NewDocument(kind_graphic), path, false, comment, options);
        }
        EXPECT_EQ(result, c.expected);
        // After a refusal only the result counts; the name is not compared.
        if (c.expected >= 0)
            EXPECT_EQ(name, m_folder + u'/' + QString::fromUtf8(c.name));
        // The whole list is compared, so exactly one question may have been asked. In the other
        // cases none may have been.
        if (c.asked)
            EXPECT_EQ(person.asked, QStringList(QStringLiteral("box: ") + QString::fromUtf8(c.asked).arg(m_folder)));
        else if (c.expected >= 0)
            EXPECT_TRUE(person.asked.isEmpty()) << person.asked.join(u'|').toStdString();
    }
}

TEST_F(FileDialogTest, OpeningAMissingFileSaysSoAndStays)
{
    SCRIPTED_PRESENTER person;
    PRESENTER_SCOPE scope(&person);
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.NameBox()->setText("missing");
        dialog.OnOk();
        // The dialog has refused the name and is still open, so the same run can go on with the
        // folder below.
        EXPECT_EQ(dialog.result(), 0);
        // A notice: shown, and on the status line too.
        ASSERT_FALSE(person.asked.isEmpty());
        EXPECT_EQ(person.asked[0], QStringLiteral("box: %1/missing\nFile not found. \n"
                                                  "Please verify the correct name was given.")
                                       .arg(m_folder));
        // A folder typed as the name is entered.
        QDir(m_folder).mkdir("sub");
        dialog.NameBox()->setText("sub");
        // sub is looked up in the dialog's current folder. Being a folder, it is entered and not
        // returned, so the result is still 0.
        dialog.OnOk();
        EXPECT_EQ(dialog.Folder(), m_folder + QStringLiteral("/sub"));
        EXPECT_EQ(dialog.result(), 0);
    });
    FILE_DIALOG dialog(true);
    // Needed for the refusal above: without it an open dialog accepts a name that has no file, as
    // the test of the kind's folder does with x.
    dialog.SetMustExist(true);
    QString path;
    EXPECT_FALSE(dialog.OpenForTemplate(Template(kind_graphic), path));
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(FileDialogTest, ASaveNameIsProposedFromTheTitle)
{
    struct CASE {
        const char* title;
        const char* proposed;
    };
    // The proposal ends at the first blank, percent sign, semicolon or slash and has at most eight
    // characters, followed by the kind's extension. "My Title #3" is cut at its blank to My, and
    // Abcdefghij after the h.
    const CASE cases[] = {
        {"My Title #3", "My.qvx"}, {"Abcdefghij", "Abcdefgh.qvx"}, {"News%2", "News.qvx"},
        {"a;b", "a.qvx"},          {"x/y", "x.qvx"},               {"Short", "Short.qvx"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.title);
        QString shown;
        QString selected;
        QString typed;
        WhileOpen([&](FILE_DEL_DLG& dialog) {
            shown = dialog.NameBox()->text();
            selected = dialog.NameBox()->selectedText();
            // What the person types replaces the proposal, not appended to it.
            QTest::keyClicks(dialog.NameBox(), QStringLiteral("storm_warning"));
            typed = dialog.NameBox()->text();
            dialog.reject();
        });
        DIVUD_DOC* document = NewDocument(kind_graphic);
        document->SetTitle(QString::fromUtf8(c.title));
        FILE_DIALOG dialog(false);
        QString path;
        QString comment = QStringLiteral("kept");
        DOC_SAVE_OPTIONS options;
        // The comment and this number are marks without meaning of their own; they show whether a
        // cancelled dialog wrote into its caller's variables.
        options.glyphs = 77;
        EXPECT_FALSE(dialog.PromptSaveAs(*document, path, true, comment, options));
        EXPECT_EQ(shown, QString::fromUtf8(c.proposed));
        EXPECT_EQ(selected, shown);
        EXPECT_EQ(typed, QStringLiteral("storm_warning"));
        // Cancel writes nothing back.
        EXPECT_TRUE(path.isEmpty());
        EXPECT_EQ(comment, QStringLiteral("kept"));
        EXPECT_EQ(options.glyphs, 77);
    }
    // With a keypad line the entry is the name, with the kind's extension; an empty entry
    // leaves the bare extension.
    KEYPAD_STUB keypad;
    set_keypad_line(&keypad);
    for (const char* entry : {"1234.tga", ""}) {
        keypad.entry = QString::fromUtf8(entry);
        QString shown;
        WhileOpen([&](FILE_DEL_DLG& dialog) { shown = dialog.NameBox()->text(); });
        FILE_DIALOG dialog(false);
        QString path;
        QString comment;
        DOC_SAVE_OPTIONS options;
        dialog.PromptSaveAs(*NewDocument(kind_graphic), path, true, comment, options);
        EXPECT_EQ(shown, *entry ? QStringLiteral("1234.qvx") : QStringLiteral(".qvx"));
    }
    // The entry is marked as taken once for each of the two dialogs, also when it was empty and
    // although neither dialog was accepted.
    EXPECT_EQ(keypad.taken, 2);
    set_keypad_line(nullptr);
}

TEST_F(FileDialogTest, SaveAsThroughTheDialogSavesAndAsksBeforeReplacing)
{
    // Makes the document's own DoSave bring up these dialogs; TearDown takes them out again.
    install_file_dialogs();
    SCRIPTED_PRESENTER person;
    PRESENTER_SCOPE scope(&person);
    DIVUD_DOC* document = NewDocument(kind_graphic);
    document->SetTitle("Evening News");
    document->SetComment("headline");
    QString comment_shown;
    WhileOpen([&](FILE_DEL_DLG& base) {
        auto& dialog = static_cast<FILE_DIALOG&>(base);
        EXPECT_EQ(dialog.windowTitle(), document->GetSaveAsTitle());
        comment_shown = qobject_cast<QLineEdit*>(dlg_item(&dialog, FILE_DEL_DLG::id_comment))->text();
        // The replaced modal loop never shows the dialog, so isVisible would be false for every
        // item. isVisibleTo tells whether the item would be seen once the dialog is.
        EXPECT_TRUE(dlg_item(&dialog, FILE_DEL_DLG::id_comment)->isVisibleTo(&dialog));
        EXPECT_FALSE(dlg_item(&dialog, FILE_DEL_DLG::id_info_frame)->isVisibleTo(&dialog));
        qobject_cast<QLineEdit*>(dlg_item(&dialog, FILE_DEL_DLG::id_comment))->setText("late edition");
        dialog.NameBox()->setText("evening");
        // A click on the button itself, so its connection to the dialog's confirmation is tested
        // too; the later runs call OnOk directly.
        QTest::mouseClick(qobject_cast<QPushButton*>(dlg_item(&dialog, FILE_DEL_DLG::id_ok)), Qt::LeftButton);
    });
    // The empty path together with the flag leads to the prompt. DoSave gives 1 when the file was
    // written and 0 after a cancel.
    ASSERT_EQ(document->DoSave(QString(), true), 1);
    const QString saved = m_folder + QStringLiteral("/evening.qvx");
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(comment_shown, QStringLiteral("headline"));
    EXPECT_EQ(document->GetComment(), QStringLiteral("late edition"));
    // Other messages may be recorded too, so only the question about replacing is picked out. The
    // list is read anew at each call.
    const auto replace_questions = [&person]() {
        return person.asked.filter(QStringLiteral("This file already exists"));
    };
    EXPECT_TRUE(replace_questions().isEmpty());
    // The folder the name was saved in is the kind's folder from now on.
    EXPECT_EQ(Template(kind_graphic)->GetFolder(), m_folder);

    // Saving over it asks; No keeps the dialog open, Yes replaces the file.
    const QDateTime before = QFileInfo(saved).lastModified();
    person.asked.clear();
    // The answers are used in order: the first OnOk meets No and leaves the dialog open, the
    // second meets Yes and saves. That makes two questions in all.
    person.box_answers = {MB_ANSWER_NO, MB_ANSWER_YES};
    int stayed = -1;
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.NameBox()->setText("evening");
        dialog.OnOk();
        stayed = dialog.result();
        dialog.OnOk();
    });
    ASSERT_EQ(document->DoSave(QString(), true), 1);
    EXPECT_EQ(stayed, 0);
    ASSERT_EQ(replace_questions().size(), 2);
    EXPECT_EQ(replace_questions()[0],
              QStringLiteral("box: %1\nThis file already exists.\nReplace existing file?").arg(saved));
    // Equal times are allowed, because both saves may fall within one tick of the file system's
    // clock.
    EXPECT_GE(QFileInfo(saved).lastModified(), before);

    // Cancel saves nothing.
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.NameBox()->setText("never");
        dialog.reject();
    });
    EXPECT_EQ(document->DoSave(QString(), true), 0);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/never.qvx")));
}

TEST_F(FileDialogTest, TheKindKeepsItsFolderAndItsTypeForOpeningAndSavingApart)
{
    const QString other = m_folder + QStringLiteral("/other");
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    // Sets the type for opening only; the index for saving stays at 0 and is checked after the
    // run.
    graphic->SetFilterIndex(2, true);
    int shown_type = 0;
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        shown_type = dialog.FilterIndex();
        // The dialog counts its types from 1, the combo box its rows from 0.
        EXPECT_EQ(dialog.TypeBox()->currentIndex(), shown_type - 1);
        ChooseType(dialog, "*.*");
        // A missing kind folder was made before the dialog opened in it.
        EXPECT_EQ(dialog.Folder(), other);
        dialog.NameBox()->setText("x");
        dialog.OnOk();
    });
    // Set after the function above was written but before the dialog runs, so the check of the
    // folder inside it sees this value. The folder does not exist yet.
    m_folders[kind_graphic] = other;
    FILE_DIALOG dialog(true);
    QString path;
    ASSERT_TRUE(dialog.OpenForTemplate(graphic, path));
    EXPECT_EQ(shown_type, 2);
    // Accepting the dialog stored the type chosen in it, and only for opening: the index for
    // saving is untouched.
    EXPECT_EQ(int(graphic->GetFilterIndex(true)), TypeIndex(dialog, "*.*"));
    EXPECT_EQ(graphic->GetFilterIndex(false), 0u);

    // Ending in another folder makes it the kind's folder.
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.SetFolder(m_folder);
        // The type is still *.* from the first run, so clip is completed with the default
        // extension to clip.qvx.
        dialog.NameBox()->setText("clip");
        dialog.OnOk();
    });
    FILE_DIALOG again(true);
    path.clear();
    ASSERT_TRUE(again.OpenForTemplate(graphic, path));
    EXPECT_EQ(path, m_folder + QStringLiteral("/clip.qvx"));
    EXPECT_EQ(graphic->GetFolder(), m_folder);
}

TEST_F(FileDialogTest, TheFolderPickerAnswersAFolderAndTheSearchPathChoice)
{
    struct CASE {
        const char* what;
        bool select;
        bool show_add;
        const char* pattern;   // preselected, or null
        bool add;              // the operator's choice
        bool ok;
        const char* title;
        int index;             // the type shown
    };
    // The title follows select alone. For this kind *.sty is type 1 and *.* is type 3; a pattern
    // that matches no type falls back to type 1.
    const CASE cases[] = {
        {"select, adding", true, true, "*.*", true, true, "Select Directory", 3},
        {"change, not adding", false, true, "*.sty", false, true, "Change Directory", 1},
        {"an unknown pattern", true, false, "*.zzz", true, true, "Select Directory", 1},
        {"cancelled", true, true, "*.*", true, false, "Select Directory", 3},
    };
    QDir(m_folder).mkdir("styles");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        WhileOpen([&](FILE_DEL_DLG& base) {
            // The cast holds because the only dialog this test starts is a SEARCH_PATH_DIALOG.
            auto& dialog = static_cast<SEARCH_PATH_DIALOG&>(base);
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
            EXPECT_EQ(dialog.FilterIndex(), c.index);
            EXPECT_FALSE(dialog.NameBox()->isVisibleTo(&dialog));
            EXPECT_EQ(dialog.NameBox()->text(), QStringLiteral("---"));
            auto* add = qobject_cast<QCheckBox*>(dlg_item(&dialog, FILE_DEL_DLG::id_add_to_search_path));
            EXPECT_EQ(add->isVisibleTo(&dialog), c.show_add);
            if (c.show_add) {
                // Adding to the search path is the default, so only an operator who clears the box
                // gets a picker that does not add.
                EXPECT_TRUE(add->isChecked());
                add->setChecked(c.add);
            }
            dialog.SetFolder(m_folder + QStringLiteral("/styles"));
            if (c.ok)
                dialog.OnOk();
            else
                dialog.reject();
        });
        SEARCH_PATH_DIALOG dialog(c.show_add);
        dialog.SetFilterPattern(QString::fromUtf8(c.pattern));
        const int result = dialog.DoModalForTemplate(Template(kind_style), c.select);
        EXPECT_EQ(result == QDialog::Accepted, c.ok);
        // Without the check box the state is 1. With it the state is what the operator left, so
        // only the second case gives 0.
        EXPECT_EQ(dialog.AddState(), c.show_add ? int(c.add) : 1);
        if (c.ok) {
            EXPECT_EQ(dialog.Folder(), m_folder + QStringLiteral("/styles"));
            // On OK the pattern becomes that of the type shown: *.zzz is replaced by the first
            // type's patterns. After a cancel it is still the text passed in.
            EXPECT_EQ(dialog.GetFilterPattern(), dialog.Filters()[c.index - 1].patterns);
        } else {
            EXPECT_EQ(dialog.GetFilterPattern(), QString::fromUtf8(c.pattern));
        }
        EXPECT_EQ(dialog.GetPickerFilterIndex(), c.index);
    }
}

TEST_F(FileDialogTest, AFileNotFoundIsLookedForInTheFolderThePickerGives)
{
    // Starts from the fixture's hooks and changes only the question, so the folders still come
    // from the test. TearDown puts back the hooks from before SetUp.
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.ask = [](const QString&, bool, int) { return int(answer_yes); };
    set_doc_template_hooks(hooks);
    install_file_dialogs();
    QDir(m_folder).mkdir("found");
    Touch("found/logo.qvx");
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.SetFolder(m_folder + QStringLiteral("/found"));
        dialog.OnOk();
    });
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    QString found;
    bool cancelled = false;
    // The folder in the path does not exist; only the name logo.qvx counts, and it is looked for
    // in the folder the operator picks.
    ASSERT_TRUE(graphic->LocateFile(QStringLiteral("/nowhere/logo.qvx"), found, QStringLiteral("graphic"), &cancelled,
                                    false));
    EXPECT_EQ(found, m_folder + QStringLiteral("/found/logo.qvx"));
    // The operator changed nothing but the folder, and the picked folder is on the kind's search
    // path afterwards.
    EXPECT_TRUE(graphic->IsOnSearchPath(m_folder + QStringLiteral("/found")));
}

TEST_F(FileDialogTest, PicturesOfTheDialogs)
{
    DIVUD_DOC* document = NewDocument(kind_graphic);
    document->SetTitle("Evening News");
    document->SetComment("the late edition");
    WhileOpen([&](FILE_DEL_DLG& dialog) {
        ChooseType(dialog, "*.*");
        dialog.NameBox()->setText("clip.qvx");
        // In natural order row 3 is clip.qvx, after a2, a10 and b, so the picture shows the list
        // and the name box in agreement.
        dialog.FileList()->SetCurSel(3);
        save_picture(dialog, "file_dialog_open.png");
    });
    FILE_DIALOG open(true);
    QString path;
    open.OpenForTemplate(Template(kind_graphic), path);

    // Neither this function nor the one for the picker answers the dialog, so both count as
    // cancelled and only the picture matters.
    WhileOpen([&](FILE_DEL_DLG& dialog) { save_picture(dialog, "file_dialog_save.png"); });
    FILE_DIALOG save(false);
    QString comment;
    DOC_SAVE_OPTIONS options;
    save.PromptSaveAs(*document, path, true, comment, options);

    WhileOpen([&](FILE_DEL_DLG& dialog) { save_picture(dialog, "file_dialog_folder_picker.png"); });
    SEARCH_PATH_DIALOG picker(true);
    picker.DoModalForTemplate(Template(kind_style), true);

    WhileOpen([&](FILE_DEL_DLG& dialog) {
        dialog.FileList()->selectAll();
        save_picture(dialog, "file_dialog_delete.png");
        // The dialog has to be accepted here, since Run must succeed and give the selected names.
        dialog.OnOk();
    });
    FILE_DEL_DLG del(true);
    del.SetInitialFolder(m_folder);
    QString default_ext;
    del.BuildFilter(nullptr, default_ext, QString());
    // All files are chosen so that selecting everything covers the five files SetUp made, whatever
    // their extension.
    del.SetFilterIndex(TypeIndex(del, "*.*"));
    path.clear();
    ASSERT_TRUE(del.Run(path, -1, QStringLiteral("Delete File"), true, true));
    EXPECT_EQ(del.PathNames().size(), 5);
}
} // namespace
