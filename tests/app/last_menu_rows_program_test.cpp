// The menu rows and buttons the program gained last, in the program as it starts: the macro
// window's File entries (New Macro, Save Macro, Save Macro As, Append Macro File at the
// caret), the E-MEM window's (New, Close with Ctrl+F4, Save with Alt+F12, Save As, and the
// desk's New giving way to its own), the graphic window's Graphic Type checks following the
// text bar, Graphic to Macro and Sequence to Macro (the recorder's question when the macro
// window holds text; what they write plays back to the same graphic and events, and in a
// new process to a Targa no dot different and a sequence file byte for byte the same), and the
// Help menu's pages reaching the browser with the settings' addresses or the guide's.
#include "automation/emem_doc.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/textbar/text_bar.h"
#include "effects/seq_doc.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "app/help_commands.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "support/program_folders.h"
#include "support/program_run.h"
#include "video/channel_controller.h"
#include "support/tool_locale.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QKeySequence>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUrl>

namespace
{
class LastMenuRows : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ProgramInProcess::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        file_dialog_hooks().run_modal = nullptr;
        help_hooks() = HELP_HOOKS();
        if (m_presenter_before)
            set_presenter(m_presenter_before);
        ProgramInProcess::TearDown();
    }

    void StartProgram()
    {
        const QString title = m_dir.filePath("title.mcr");
        QFile file(title);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("view_show preview\n"
                   "field box=(fbox 100 -100 -300 300) look=(look (face @white))"
                   " font=(font \"Liberation Serif\" size=60.) horizontal=left string=\"Wide Title\""
                   " layer_name=\"Headline\" add=1\n");
        file.close();
        ASSERT_TRUE(Start({title}));
        ASSERT_TRUE(WaitUntilSettled());
        main = get_main_frame();
        ASSERT_NE(main, nullptr);
        m_presenter_before = set_presenter(&answers);
    }

    // The program's file dialog answered with a name in the test's folder.
    void AnswerFileDialogWith(const QString& name)
    {
        file_dialog_hooks().run_modal = [this, name](FILE_DEL_DLG& dialog) {
            dialog.SetFolder(m_dir.path());
            dialog.NameBox()->setText(name);
            dialog.show();
            QTest::mouseClick(qobject_cast<QPushButton*>(dlg_item(&dialog, FILE_DEL_DLG::id_ok)), Qt::LeftButton);
            return dialog.result();
        };
    }

    // The window of the document worked in, as a click on it makes it.
    void WorkIn(DIVUD_DOC* document)
    {
        CHILD_FRAME* frame = frame_of_document(document);
        ASSERT_NE(frame, nullptr);
        frame->ActivateFrame();
        ASSERT_TRUE(run_events_until([&] { return active_child_frame() == frame; }, 60000));
        main->UpdateMenuBar();
    }

    // The File menu's entry of the command, shown in the menu bar of the window worked in.
    QAction* ShownEntry(int command)
    {
        QMenu* menu = main->TopMenu(QStringLiteral("&File"));
        if (!menu)
            return nullptr;
        main->UpdateMenu(menu);
        QAction* item = MAIN_FRAME::FindMenuItem(menu, command);
        return item && item->isVisible() ? item : nullptr;
    }

    static QString MacroText()
    {
        QString text;
        KEDIT_DOC* editor = get_kedit_doc(false);
        if (!editor || !editor->GetText(text))
            return {};
        return text;
    }
    static void SetMacroText(const QString& text)
    {
        KEDIT_DOC* editor = get_kedit_doc(true);
        ASSERT_NE(editor, nullptr);
        editor->View()->Edit()->setPlainText(text);
    }
    static KGEN_DOC* Preview()
    {
        CHANNEL_CONTROLLER* channels = get_channel_controller();
        return channels ? dynamic_cast<KGEN_DOC*>(channels->FindPreviewDocument()) : nullptr;
    }
    // The text with its variables named by their order of appearance: the replay's own
    // variables take the next free names.
    static QString Renamed(const QString& text)
    {
        static const QRegularExpression variable(QStringLiteral("\\$[A-Za-z_]+\\d+"));
        QMap<QString, QString> names;
        QString out;
        qsizetype at = 0;
        for (auto it = variable.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch found = it.next();
            out += text.mid(at, found.capturedStart() - at);
            QString& name = names[found.captured()];
            if (name.isEmpty())
                name = QStringLiteral("$V%1").arg(names.size());
            out += name;
            at = found.capturedEnd();
        }
        return out + text.mid(at);
    }
    QString ReadFile(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    MAIN_FRAME* main = nullptr;
    SCRIPTED_PRESENTER answers;
    PRESENTER* m_presenter_before = nullptr;
};

TEST_F(LastMenuRows, TheMacroWindowsFileEntriesMakeSaveAndAppend)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    KEDIT_DOC* editor = get_kedit_doc(true);
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(WorkIn(editor));
    for (const int command : {33100, 33104, 33106, 33124}) {
        QAction* entry = ShownEntry(command);
        ASSERT_NE(entry, nullptr) << command;
        EXPECT_TRUE(entry->isEnabled()) << command;
    }
    SetMacroText(QStringLiteral("message \"one\"\n"));

    // Save As names the file; Save writes it again.
    AnswerFileDialogWith(QStringLiteral("saved.mcr"));
    EXPECT_TRUE(main->RunCommand(33106));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(ReadFile(QStringLiteral("saved.mcr")).trimmed(), QStringLiteral("message \"one\""));
    SetMacroText(QStringLiteral("message \"two\"\n"));
    file_dialog_hooks().run_modal = [](FILE_DEL_DLG&) {
        ADD_FAILURE() << "Save asked for a name";
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(main->RunCommand(33104));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(ReadFile(QStringLiteral("saved.mcr")).trimmed(), QStringLiteral("message \"two\""));

    // Append reads a file in at the caret.
    {
        QFile more(m_dir.filePath(QStringLiteral("more.mcr")));
        ASSERT_TRUE(more.open(QIODevice::WriteOnly));
        more.write("message \"more\"\n");
    }
    QPlainTextEdit* edit = editor->View()->Edit();
    edit->moveCursor(QTextCursor::Start);
    AnswerFileDialogWith(QStringLiteral("more.mcr"));
    EXPECT_TRUE(main->RunCommand(33124));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(MacroText().startsWith(QStringLiteral("message \"more\"\nmessage \"two\""))) << MacroText().toStdString();

    // New Macro: a second macro window.
    int before = 0;
    for (DOC_ITERATOR it(kind_macro, 0, channel_any, false); it.Next();)
        ++before;
    EXPECT_TRUE(main->RunCommand(33100));
    ASSERT_TRUE(WaitUntilSettled());
    int after = 0;
    for (DOC_ITERATOR it(kind_macro, 0, channel_any, false); it.Next();)
        ++after;
    EXPECT_EQ(after, before + 1);

    // Elsewhere the entries are not shown.
    ASSERT_NO_FATAL_FAILURE(WorkIn(Preview()));
    EXPECT_EQ(ShownEntry(33106), nullptr);
}

TEST_F(LastMenuRows, TheEmemWindowsFileEntriesWithTheirKeys)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    execute_command_text(QStringLiteral("view_show emem"));
    ASSERT_TRUE(WaitUntilSettled());
    EMEM_DOC* list = nullptr;
    for (DOC_ITERATOR it(kind_emem, 0, channel_any, false); DIVUD_DOC* document = it.Next();)
        list = dynamic_cast<EMEM_DOC*>(document);
    ASSERT_NE(list, nullptr);
    ASSERT_NO_FATAL_FAILURE(WorkIn(list));
    const struct {
        int command;
        const char* key;
    } entries[] = {{33396, "Ctrl+F4"}, {33397, "Alt+F12"}, {33398, ""}};
    for (const auto& e : entries) {
        QAction* entry = ShownEntry(e.command);
        ASSERT_NE(entry, nullptr) << e.command;
        EXPECT_TRUE(entry->isEnabled()) << e.command;
        EXPECT_EQ(entry->text().section(QLatin1Char('\t'), 1), QString::fromLatin1(e.key)) << e.command;
    }
    // Its New stands for the desk's there: the same command, named for the list.
    QMenu* file = main->TopMenu(QStringLiteral("&File"));
    QStringList news;
    for (QAction* action : file->actions())
        if (action->data().toInt() == 57600 && action->isVisible())
            news << action->text();
    EXPECT_EQ(news, QStringList{QStringLiteral("&New EMEM list\tCtrl+N")});
    // Ctrl+F4 closes the window worked in, wherever the keyboard is in the desk.
    EXPECT_EQ(main->AcceleratorOf(33396), QStringLiteral("Ctrl+F4"));
    // Alt+F12 is the style window's Save key too: here it saves the list.
    EXPECT_EQ(main->AcceleratorOf(33118), QStringLiteral("Alt+F12"));

    AnswerFileDialogWith(QStringLiteral("registers.emm"));
    EXPECT_TRUE(main->RunCommand(33398));
    ASSERT_TRUE(WaitUntilSettled());
    const QString saved = m_dir.filePath(QStringLiteral("registers.emm"));
    ASSERT_TRUE(QFile::exists(saved));
    ASSERT_TRUE(QFile::remove(saved));
    file_dialog_hooks().run_modal = [](FILE_DEL_DLG&) {
        ADD_FAILURE() << "Save asked for a name";
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(main->RunCommand(33118));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(QFile::exists(saved));

    int before = 0;
    for (DOC_ITERATOR it(kind_emem, 0, channel_any, false); it.Next();)
        ++before;
    EXPECT_TRUE(main->RunCommand(57600));
    ASSERT_TRUE(WaitUntilSettled());
    int after = 0;
    for (DOC_ITERATOR it(kind_emem, 0, channel_any, false); it.Next();)
        ++after;
    EXPECT_EQ(after, before + 1);

    // Close EMEM list closes the E-MEM window worked in.
    CHILD_FRAME* worked_in = active_child_frame();
    ASSERT_NE(worked_in, nullptr);
    ASSERT_EQ(worked_in->Document()->GetKind(), kind_emem);
    QPointer<CHILD_FRAME> closing(worked_in);
    EXPECT_TRUE(main->RunCommand(33396));
    ASSERT_TRUE(run_events_until([&] { return !closing || !closing->isVisible(); }, 60000));
}

TEST_F(LastMenuRows, GraphicTypeChecksFollowTheTextBarAndTheHost)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    KGEN_DOC* graphic = Preview();
    ASSERT_NE(graphic, nullptr);
    ASSERT_NO_FATAL_FAILURE(WorkIn(graphic));
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    auto* effects = bar->findChild<QComboBox*>(QStringLiteral("graphic_type"));
    ASSERT_NE(effects, nullptr);
    const int ids[] = {33505, 33506, 33507, 33513};
    const int types[] = {17, 15, 16, 14};
    const auto checked = [&]() {
        int type = 0;
        for (size_t i = 0; i < std::size(ids); ++i)
            if (main->UpdateCommand(ids[i]).checked)
                type = type ? -1 : types[i];
        return type;
    };
    EXPECT_EQ(checked(), 17);

    // The menu sets the type and the bar shows it.
    EXPECT_TRUE(main->RunCommand(33506));
    EXPECT_EQ(graphic->GetGraphicType(), 15);
    EXPECT_EQ(effects->currentData().toInt(), 15);
    EXPECT_EQ(checked(), 15);
    // The bar's list sets it and the menu's check follows.
    const int crawl = effects->findData(16);
    ASSERT_GE(crawl, 0);
    effects->setCurrentIndex(crawl);
    emit effects->activated(crawl);
    EXPECT_EQ(graphic->GetGraphicType(), 16);
    EXPECT_EQ(checked(), 16);

    // Roll, crawl and reveal as the host allows them; Still always.
    text_bar_links().allows_graphic_type = [](int type) { return type != 14; };
    EXPECT_FALSE(main->UpdateCommand(33513).enabled);
    EXPECT_TRUE(main->UpdateCommand(33506).enabled);
    EXPECT_TRUE(main->UpdateCommand(33505).enabled);
    text_bar_links().allows_graphic_type = nullptr;
    EXPECT_TRUE(main->RunCommand(33505));
    EXPECT_EQ(graphic->GetGraphicType(), 17);
}

TEST_F(LastMenuRows, GraphicAndSequenceToMacroAskWhenTheWindowHoldsTextAndPlayBackTheSame)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    QToolButton* graphic_button = bar->Button(id_graphic_to_macro);
    QToolButton* sequence_button = bar->Button(id_sequence_to_macro);
    ASSERT_TRUE(graphic_button && sequence_button);
    const auto click = [&](QToolButton* button) {
        bar->OnUpdateCmdUI();
        COMMAND_UI ui;
        ui.id = button->property("control_id").toInt();
        bar->OnUpdateCommand(ui);
        button->setEnabled(ui.enabled);
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(WaitUntilSettled());
    };
    SetMacroText(QString());

    // An empty window: nothing is asked.
    ASSERT_NO_FATAL_FAILURE(click(graphic_button));
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join('|').toStdString();
    const QString graphic_text = MacroText();
    EXPECT_TRUE(graphic_text.contains(QStringLiteral("layer_name=Headline"))) << graphic_text.toStdString();

    // With text: Cancel changes nothing, No keeps the text, Yes clears it first.
    const struct {
        int answer;
        std::function<bool(const QString&)> expected;
    } answered[] = {
        {MB_ANSWER_CANCEL, [&](const QString& text) { return text == graphic_text; }},
        {MB_ANSWER_NO, [&](const QString& text) { return text.size() > graphic_text.size() && text.startsWith(graphic_text); }},
        {MB_ANSWER_YES, [&](const QString& text) { return text == graphic_text; }},
    };
    for (const auto& a : answered) {
        SCOPED_TRACE(a.answer);
        answers.asked.clear();
        answers.box_answers = {a.answer};
        ASSERT_NO_FATAL_FAILURE(click(graphic_button));
        EXPECT_EQ(answers.asked, QStringList{QStringLiteral("box: Clear current Macro window before starting Macro recorder?")});
        EXPECT_TRUE(a.expected(MacroText())) << MacroText().toStdString();
    }

    // A new process plays the text to the same picture.
    {
        const QString original = m_dir.filePath(QStringLiteral("original.tga"));
        const QString replayed = m_dir.filePath(QStringLiteral("replayed.tga"));
        execute_command_text(QStringLiteral("view_show preview\nfile_save_as \"%1\"").arg(original));
        ASSERT_TRUE(WaitUntilSettled());
        ASSERT_TRUE(QFile::exists(original));
        const QString replay = m_dir.filePath(QStringLiteral("replay.mcr"));
        QFile file(replay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("view_show preview\n") + graphic_text +
                    QStringLiteral("\nfile_save_as \"%1\"\nshutdown\n").arg(replayed))
                       .toUtf8());
        file.close();
        ProgramFolders folders(m_dir.path() + QStringLiteral("/new_process"));
        QDir().mkpath(folders.Root());
        QProcess program;
        program.setProcessEnvironment(folders.Environment());
        program.setWorkingDirectory(m_dir.path());
        program.start(QStringLiteral(VELLASTRO_PROGRAM), {replay});
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        QProcess compare;
        pin_tool_locale(compare);
        compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), original, replayed,
                                                  QStringLiteral("null:")});
        ASSERT_TRUE(compare.waitForFinished(120000));
        EXPECT_EQ(QString::fromLatin1(compare.readAllStandardError()).trimmed(), QStringLiteral("0"));
    }

    // The text made again from nothing writes the same text again.
    execute_command_text(QStringLiteral("clear graphic"));
    ASSERT_TRUE(WaitUntilSettled());
    execute_command_text(graphic_text);
    ASSERT_TRUE(WaitUntilSettled());
    answers.box_answers = {MB_ANSWER_YES};
    ASSERT_NO_FATAL_FAILURE(click(graphic_button));
    EXPECT_EQ(Renamed(MacroText()).toStdString(), Renamed(graphic_text).toStdString());
    SetMacroText(graphic_text);

    // The sequence: none holds events yet.
    bar->OnUpdateCmdUI();
    COMMAND_UI idle;
    idle.id = id_sequence_to_macro;
    bar->OnUpdateCommand(idle);
    EXPECT_FALSE(idle.enabled);
    execute_command_text(QStringLiteral("file_open \"%1\"\nview_show sequence\nefx_cut\nsequence_cursor down\n"
                                        "efx_cut control=pause\n")
                             .arg(sample_file(QStringLiteral("sequence_new.seq"))));
    ASSERT_TRUE(WaitUntilSettled());
    SEQ_DOC* sequence = get_seq_doc(false);
    ASSERT_NE(sequence, nullptr);
    ASSERT_TRUE(sequence->HoldsEvents());
    answers.asked.clear();
    answers.box_answers = {MB_ANSWER_CANCEL};
    ASSERT_NO_FATAL_FAILURE(click(sequence_button));
    EXPECT_EQ(answers.asked.size(), 1);
    EXPECT_EQ(MacroText(), graphic_text);
    answers.box_answers = {MB_ANSWER_YES};
    ASSERT_NO_FATAL_FAILURE(click(sequence_button));
    const QString sequence_text = MacroText();
    EXPECT_TRUE(sequence_text.startsWith(QStringLiteral("clear sequence"))) << sequence_text.toStdString();
    EXPECT_EQ(sequence_text.count(QStringLiteral("efx_cut")), 2) << sequence_text.toStdString();
    const int events = sequence->GetEventCount();

    // A new process plays the text to the same events: the two sequences saved give the
    // same file.
    {
        const QString original = m_dir.filePath(QStringLiteral("original.seq"));
        const QString replayed = m_dir.filePath(QStringLiteral("replayed.seq"));
        execute_command_text(QStringLiteral("view_show sequence\nfile_save_as \"%1\"").arg(original));
        ASSERT_TRUE(WaitUntilSettled());
        const QString replay = m_dir.filePath(QStringLiteral("replay_sequence.mcr"));
        QFile file(replay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((sequence_text + QStringLiteral("\nview_show sequence\nfile_save_as \"%1\"\nshutdown\n").arg(replayed))
                       .toUtf8());
        file.close();
        ProgramFolders folders(m_dir.path() + QStringLiteral("/sequence_process"));
        QDir().mkpath(folders.Root());
        QProcess program;
        program.setProcessEnvironment(folders.Environment());
        program.setWorkingDirectory(m_dir.path());
        program.start(QStringLiteral(VELLASTRO_PROGRAM), {replay});
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        QFile a(original);
        QFile b(replayed);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
    }

    execute_command_text(QStringLiteral("clear sequence"));
    ASSERT_TRUE(WaitUntilSettled());
    execute_command_text(sequence_text);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(get_seq_doc(false)->GetEventCount(), events);
    answers.box_answers = {MB_ANSWER_YES};
    ASSERT_NO_FATAL_FAILURE(click(sequence_button));
    EXPECT_EQ(Renamed(MacroText()).toStdString(), Renamed(sequence_text).toStdString());
}

TEST_F(LastMenuRows, TheHomePagesAndUsingHelpReachTheBrowser)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    QList<QUrl> opened;
    help_hooks().guide_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../help");
    help_hooks().open_url = [&opened](const QUrl& url) {
        opened << url;
        return true;
    };
    const QString guide = help_guide_path();
    ASSERT_FALSE(guide.isEmpty());

    // Without settings: the guide's own pages.
    const struct {
        int command;
        const char* section;
    } pages[] = {{33304, "quorvale"}, {33305, "vellastro"}, {57668, "using-help"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.command);
        opened.clear();
        EXPECT_TRUE(main->UpdateCommand(p.command).enabled);
        EXPECT_TRUE(main->RunCommand(p.command));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].toLocalFile(), guide);
        EXPECT_EQ(opened[0].fragment(), QString::fromLatin1(p.section));
        // The section is in the guide.
        QFile page(guide);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains(QStringLiteral("id=\"%1\"").arg(p.section).toUtf8()));
    }

    // What's This?: the next click opens the guide's section for the window clicked, and
    // goes no further.
    KEDIT_DOC* editor = get_kedit_doc(true);
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(WorkIn(editor));
    opened.clear();
    EXPECT_TRUE(main->RunCommand(57669));
    EXPECT_TRUE(main->UpdateCommand(57669).checked);
    const QString text_before = MacroText();
    QTest::mouseClick(editor->View()->Edit()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(run_events_until([&] { return !opened.isEmpty(); }, 60000));
    EXPECT_EQ(opened[0].fragment(), QStringLiteral("window-macro"));
    EXPECT_FALSE(main->UpdateCommand(57669).checked);
    EXPECT_EQ(MacroText(), text_before);

    // The settings name other addresses.
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(help_settings_key), true, false);
        ASSERT_TRUE(key.IsOpen());
        key.SetText(QStringLiteral("maker_home_page"), QStringLiteral("https://maker.example/"));
        key.SetText(QStringLiteral("product_home_page"), QStringLiteral("https://maker.example/vellastro"));
    }
    opened.clear();
    EXPECT_TRUE(main->RunCommand(33304));
    EXPECT_TRUE(main->RunCommand(33305));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://maker.example/"), QUrl("https://maker.example/vellastro")}));

    // A browser that does not start: its error text is shown.
    help_hooks().open_url = [](const QUrl&) { return false; };
    answers.asked.clear();
    EXPECT_TRUE(main->RunCommand(33305));
    EXPECT_TRUE(answers.asked.join('|').contains(QStringLiteral("Could not run Internet Browser")))
        << answers.asked.join('|').toStdString();
    {
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(help_settings_key), true, false);
        key.DeleteValue(QStringLiteral("maker_home_page"));
        key.DeleteValue(QStringLiteral("product_home_page"));
    }
}
} // namespace
