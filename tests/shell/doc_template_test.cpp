// Document templates: the watched folder and its file list, stepping through the folder,
// creation rules, numbering, closing, file-name matching and finding referenced files.

#include "shell/doc_template.h"

#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/file_name_iter.h"
#include "shell/message_policy.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace
{
// Fixture that routes the template hooks to plain members, so a test sets folders, search paths
// and flags by writing to a hash. The lambdas read those hashes when they are called, so such
// changes count at once. Replacing a callback in m_hooks is different and needs a call to Hooks()
// afterwards.
class DocTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path();
        // A kind with no entry in m_dirs falls back to m_folder, so files made by Touch without a
        // folder lie in the default folder of every kind the test has not moved.
        m_hooks.get_default_dir = [this](int kind) { return m_dirs.value(kind, m_folder); };
        m_hooks.set_default_dir = [this](int kind, const QString& folder) { m_dirs[kind] = folder; };
        m_hooks.get_search_path = [this](int kind) { return m_paths.value(kind); };
        m_hooks.set_search_path = [this](int kind, const QString& path) { m_paths[kind] = path; };
        m_hooks.preference_flag = [this](const QString& name) { return m_flags.value(name); };
        m_hooks.notify = [this](const QString& text) { m_notices << text; };
        set_doc_template_hooks(m_hooks);
        set_doc_manager_hooks({});
        // The hooks go in first, then the manager is made and installed, and only then do the
        // standard templates register with it. Template() looks kinds up in this manager.
        m_manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(m_manager.get());
        register_standard_templates(*m_manager);
    }
    void TearDown() override
    {
        m_manager.reset();
        set_doc_manager(nullptr);
        // The installed lambdas hold a pointer to this fixture, so empty hooks must replace them
        // before the fixture is destroyed.
        set_doc_template_hooks({});
    }
    // Installs m_hooks again after a test has changed one of its callbacks.
    void Hooks()
    {
        set_doc_template_hooks(m_hooks);
    }
    DOC_TEMPLATE* Template(int kind) { return m_manager->GetTemplate(kind); }
    // Makes an empty file, or empties an existing one, and returns its full path. Without a folder
    // it works in m_folder. The file is closed on return, so it is on disk before the template
    // looks.
    QString Touch(const QString& name, const QString& folder = QString())
    {
        const QString path = (folder.isEmpty() ? m_folder : folder) + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }
    // Walks the whole list and returns bare file names in list order, so comparing the result
    // checks the sorting too. Position -1 lies before the first entry, and an empty path marks the
    // end. The walk moves the list's own position.
    static QStringList ListOf(FILE_ITERATOR* list)
    {
        QStringList names;
        list->SetPos(-1);
        for (QString path = list->NextPath(); !path.isEmpty(); path = list->NextPath())
            names << QFileInfo(path).fileName();
        return names;
    }

    // Declared first and so destroyed last: the folder stays on disk until the other members are
    // gone.
    QTemporaryDir m_dir{test_root_dir() + "/tmpl-XXXXXX"};
    QString m_folder;
    QHash<int, QString> m_dirs;
    QHash<int, QString> m_paths;
    // Flags missing here read as false, so closing asks nothing until a test sets
    // prompt_if_closing.
    QHash<QString, bool> m_flags{{"prompt_if_file_components_not_found", true}};
    QStringList m_notices;
    DOC_TEMPLATE_HOOKS m_hooks;
    std::unique_ptr<DOC_MANAGER> m_manager;
};

TEST_F(DocTemplateTest, FileMadeInWatchedFolderByAnotherProcessIsListedAfterNextPoll)
{
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    const QString watched = m_folder + "/graphics";
    ASSERT_TRUE(QDir().mkpath(watched));
    Touch("old.qvx", watched);
    int changed = 0;
    // Adds one for the graphic kind and zero for other kinds, so only the watched template's
    // changes are counted.
    m_hooks.files_changed = [&](int kind) { changed += kind == kind_graphic; };
    Hooks();

    // The folder is given with a trailing slash. GetWatchedFolder returns it without one,
    // GetFolder with one.
    graphic->WatchFolder(watched + "/");
    EXPECT_TRUE(graphic->IsWatching());
    EXPECT_EQ(graphic->GetWatchedFolder(), watched);
    EXPECT_EQ(graphic->GetFolder(), watched + "/");
    EXPECT_EQ(ListOf(graphic->GetFileList()), QStringList{"old.qvx"});

    // Nothing happened: the poll keeps the list.
    m_manager->OnIdle();
    EXPECT_TRUE(graphic->HasFileList());

    QProcess touch;
    // A separate process makes the file, so the template can learn of it only by looking at the
    // folder. Waiting for the process to end ensures the file exists before the poll.
    touch.start("touch", {watched + "/new.qvx"});
    ASSERT_TRUE(touch.waitForFinished(10000));
    ASSERT_EQ(touch.exitCode(), 0);
    // Earlier steps may already have raised the count, so only the growth from here on is checked,
    // and one change may be announced more than once.
    const int before = changed;
    m_manager->OnIdle();
    EXPECT_GT(changed, before);
    EXPECT_EQ(ListOf(graphic->GetFileList()), QStringList({"new.qvx", "old.qvx"}));

    // Writing into a listed file rebuilds the list as well.
    QProcess write;
    // The path is passed as an argument, which the shell script sees as $0, so blanks or special
    // characters in it need no escaping.
    write.start("sh", {"-c", "echo more >> \"$0\"", watched + "/old.qvx"});
    ASSERT_TRUE(write.waitForFinished(10000));
    m_manager->OnIdle();
    m_manager->OnIdle();
    // A noticed change shows as a dropped list. The next GetFileList call builds a new one, which
    // is why the following step calls it before removing the folder.
    EXPECT_FALSE(graphic->HasFileList());

    // A folder that goes away ends the watch until the next WatchFolder.
    graphic->GetFileList();
    ASSERT_TRUE(QDir(watched).removeRecursively());
    m_manager->OnIdle();
    m_manager->OnIdle();
    EXPECT_FALSE(graphic->IsWatching());
    // Even with the watch ended, GetFileList returns a usable list with no entries, not null.
    EXPECT_EQ(graphic->GetFileList()->GetCount(), 0);

    graphic->WatchFolder(m_folder + "/does-not-exist");
    EXPECT_FALSE(graphic->IsWatching());
    m_manager->OnIdle();   // polling stays off without a crash
}

TEST_F(DocTemplateTest, KeypadOffersTheNextFileAndTheNextName)
{
    // The style file sorts after news13.qvx. It is there to show that stepping through graphics
    // skips other kinds: the step after news13 goes to news11, not to other.sty.
    for (const char* name : {"news11.qvx", "news12.qvx", "news13.qvx", "other.sty"})
        Touch(QString::fromUtf8(name));
    QString keypad;
    m_hooks.set_keypad_text = [&](const QString& text) { keypad = text; };
    Hooks();
    DOC_TEMPLATE* graphic = Template(kind_graphic);

    graphic->SetCurrentFile(m_folder + "/news12.qvx");
    EXPECT_EQ(keypad.toStdString(), (m_folder + "/news13.qvx").toStdString());
    graphic->SetCurrentFile(m_folder + "/news13.qvx");
    EXPECT_EQ(keypad, m_folder + "/news11.qvx");   // wraps to the first
    // This file does not exist. Its name would sort between news12.qvx and news13.qvx, so the file
    // after that place is offered.
    graphic->SetCurrentFile(m_folder + "/news12a.qvx");
    EXPECT_EQ(keypad, m_folder + "/news13.qvx");   // the insertion point
    EXPECT_EQ(m_manager->GetLastOpenedKind(), kind_graphic);

    // Opening offers the next existing file, while saving offers the next name: the number at the
    // end of the base name goes up by one.
    graphic->SetSavedFile(m_folder + "/news12.qvx");
    EXPECT_EQ(keypad, m_folder + "/news13.qvx");
    EXPECT_EQ(graphic->GetSavedFile(), m_folder + "/news12.qvx");
    // The extension is left alone and the last number before it is raised, so take.v2 becomes
    // take.v3. No file of that name has to exist.
    Template(kind_style)->SetSavedFile(m_folder + "/take.v2.sty");
    EXPECT_EQ(keypad, m_folder + "/take.v3.sty");
}

TEST_F(DocTemplateTest, CreationRules)
{
    // One creation attempt: usage is what the channel_usage hook reports, and message is the exact
    // refusal text. A graphic in channel b is refused at usage 0 and allowed at 5, while a style
    // is allowed there even at 0. Automation and sequence documents are refused without any text.
    struct CASE {
        int kind;
        int channel;
        int usage;
        bool allowed;
        const char* message;
    };
    const CASE cases[] = {
        {kind_graphic, channel_a, 0, true, ""},
        {kind_graphic, channel_b, 0, false, "Cannot create channel B document if not in 'dual program' mode."},
        {kind_graphic, channel_b, 5, true, ""},
        {kind_automation, channel_a, 0, false, ""},
        {kind_sequence, channel_a, 0, false, ""},
        {kind_style, channel_b, 0, true, ""},
    };
    for (const CASE& c : cases) {
        // The lambda refers to the current case, so it is replaced and installed again in each
        // round.
        m_hooks.channel_usage = [&] { return c.usage; };
        Hooks();
        // The old text must be gone afterwards even when creation is allowed, so callers can reuse
        // one string.
        QString message = "stale";
        EXPECT_EQ(Template(c.kind)->CanCreateDocument(message, c.channel), c.allowed) << c.kind;
        EXPECT_EQ(message, c.message) << c.kind;
    }

    // With no channel_usage hook, channel b is refused just as it is at usage 0. NewDocument
    // returns null and passes the reason to the notify hook.
    m_hooks.channel_usage = nullptr;
    Hooks();
    EXPECT_EQ(Template(kind_graphic)->NewDocument(true, channel_b, 0), nullptr);
    EXPECT_EQ(m_notices, QStringList{"Cannot create channel B document if not in 'dual program' mode."});
    // The flag is read at call time, so no Hooks() call is needed. The document is still refused,
    // but the notice count stays at one.
    m_flags["prompt_if_file_components_not_found"] = false;
    EXPECT_EQ(Template(kind_graphic)->NewDocument(true, channel_b, 0), nullptr);
    EXPECT_EQ(m_notices.size(), 1);   // logged only

    // Only one shader document may be open: the first is made, and then both the query and a
    // second attempt are refused.
    ASSERT_NE(Template(kind_shader)->NewDocument(true, channel_a, 0), nullptr);
    QString message;
    EXPECT_FALSE(Template(kind_shader)->CanCreateDocument(message, channel_a));
    EXPECT_EQ(message, "Already have a shader document.");
    EXPECT_EQ(Template(kind_shader)->NewDocument(true, channel_a, 0), nullptr);

    // A refusing frame leaves no document behind.
    m_hooks.create_frame = [](DIVUD_DOC*, bool) { return false; };
    Hooks();
    EXPECT_EQ(Template(kind_style)->NewDocument(true, channel_a, 0), nullptr);
    EXPECT_EQ(m_manager->CountDocuments(kind_style), 0);
}

TEST_F(DocTemplateTest, DocumentsAreNumberedWithinKindAndChannel)
{
    // A non-zero usage is needed for the channel b documents made further down.
    m_hooks.channel_usage = [] { return 5; };
    Hooks();
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    DIVUD_DOC* one = graphic->NewDocument(true, channel_a, 0);
    DIVUD_DOC* two = graphic->NewDocument(true, channel_any, 0);
    // The any and current selectors both end in channel a here, so the three documents share one
    // run of numbers.
    DIVUD_DOC* three = graphic->NewDocument(true, channel_current, 0);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(std::vector<int>({one->GetNumber(), two->GetNumber(), three->GetNumber()}), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(three->GetChannel(), 0);

    // Closing number 2 moves the later document down from 3 to 2, so the numbers stay without
    // gaps.
    ASSERT_TRUE(graphic->CloseDocument(two));
    EXPECT_EQ(three->GetNumber(), 2);
    // The last argument is the wanted number, and 0 appends. Asking for 1 pushes the others up:
    // one goes from 1 to 2, three from 2 to 3.
    DIVUD_DOC* first = graphic->NewDocument(true, channel_a, 1);
    EXPECT_EQ(std::vector<int>({first->GetNumber(), one->GetNumber(), three->GetNumber()}), std::vector<int>({1, 2, 3}));

    // Channel b holds one document; a second lands in channel a after the highest.
    DIVUD_DOC* b = graphic->NewDocument(true, channel_b, 0);
    EXPECT_EQ(b->GetChannel(), 1);
    EXPECT_EQ(b->GetNumber(), 1);
    DIVUD_DOC* b2 = graphic->NewDocument(true, channel_b, 0);
    // Channel a already holds three documents at this point, so the newcomer becomes number 4
    // there.
    EXPECT_EQ(b2->GetChannel(), 0);
    EXPECT_EQ(b2->GetNumber(), 4);
}

TEST_F(DocTemplateTest, CloseAsksFirstAndForgetsOnlyWhenTheCloseGoesAhead)
{
    m_flags["prompt_if_closing"] = true;
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    DIVUD_DOC* first = graphic->NewDocument(true, channel_a, 0);
    DIVUD_DOC* doc = graphic->NewDocument(true, channel_a, 0);
    // Makes this the last active document, so the checks below can tell whether a failed close has
    // forgotten it.
    m_manager->SetActiveDocument(doc, false);
    // An untitled empty graphic never counts as modified; this one has a name.
    doc->SetPathText(QStringLiteral("/nowhere/news.qvx"));
    doc->SetModified(true);

    // The operator answers the message policy's save question.
    SCRIPTED_PRESENTER person;
    PRESENTER_SCOPE scope(&person);
    install_message_policy();
    // Declared after the presenter scope, so it is destroyed first and the policy is removed while
    // its presenter is still installed. It also runs if the test leaves early.
    struct POLICY_OFF {
        ~POLICY_OFF() { uninstall_message_policy(); }
    } policy_off;
    // Counts all save questions since the start of the test, so the expected values below are
    // running totals.
    const auto asked = [&person] { return person.asked.filter(QStringLiteral("box: Save changes to ")).size(); };
    person.box_answers = {MB_ANSWER_CANCEL};
    EXPECT_FALSE(graphic->CloseDocument(doc));
    EXPECT_EQ(asked(), 1);
    EXPECT_TRUE(graphic->HasDocument(doc));
    EXPECT_EQ(m_manager->GetDocument(select_last_active, create_never), doc);
    EXPECT_EQ(doc->GetNumber(), 2);
    EXPECT_TRUE(doc->IsModified());

    // The frame refuses after the question: still nothing is forgotten.
    person.box_answers = {MB_ANSWER_NO, MB_ANSWER_NO};
    m_hooks.can_close_frame = [](DIVUD_DOC*) { return false; };
    Hooks();
    EXPECT_FALSE(graphic->CloseDocument(doc));
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(m_manager->GetDocument(select_last_active, create_never), doc);
    EXPECT_EQ(doc->GetNumber(), 2);

    m_hooks.can_close_frame = nullptr;
    Hooks();
    EXPECT_TRUE(graphic->CloseDocument(doc));
    EXPECT_EQ(asked(), 3);
    EXPECT_FALSE(graphic->HasDocument(doc));
    // With the active document closed, the selector finds nothing and gives -1. It does not fall
    // back to the document still open.
    EXPECT_EQ(m_manager->ResolveSelector(select_last_active), -1);
    EXPECT_EQ(first->GetNumber(), 1);

    // Kinds that never ask, and the closing preference off.
    DIVUD_DOC* macro = Template(kind_macro)->NewDocument(true, channel_a, 0);
    macro->SetModified(true);
    // The first document is modified, yet it closes without a question, so the running total stays
    // at 3.
    m_flags["prompt_if_closing"] = false;
    first->SetModified(true);
    EXPECT_TRUE(graphic->CloseDocument(first));
    EXPECT_EQ(asked(), 3);
    EXPECT_FALSE(graphic->CloseDocument(first));   // no longer open
}

TEST_F(DocTemplateTest, LastDocumentOfAKeptKindIsHiddenNotClosed)
{
    std::vector<DIVUD_DOC*> hidden;
    DOC_MANAGER_HOOKS manager_hooks;
    manager_hooks.hide_frame = [&](DIVUD_DOC* doc) { hidden.push_back(doc); };
    set_doc_manager_hooks(manager_hooks);
    DOC_TEMPLATE* style = Template(kind_style);   // flags 11: keeps its last document
    DIVUD_DOC* a = style->NewDocument(true, channel_a, 0);
    DIVUD_DOC* b = style->NewDocument(true, channel_a, 0);
    // Document a may close because b remains. Closing b would leave the kind empty, so its frame
    // is hidden, CloseDocument returns false and the document stays in the template.
    EXPECT_TRUE(style->CloseDocument(a));
    EXPECT_FALSE(style->CloseDocument(b));
    EXPECT_EQ(hidden, std::vector<DIVUD_DOC*>{b});
    EXPECT_TRUE(style->HasDocument(b));

    // This call overrides the rule that keeps the last document. The flags must read 11 again
    // afterwards, so later closes keep the last document as before.
    style->CloseAllDocumentsNow();
    EXPECT_EQ(style->GetDocumentCount(), 0);
    EXPECT_EQ(style->GetFlags(), 11u);
    // The hide_frame lambda refers to a local vector and TearDown does not reset the manager
    // hooks, so they are cleared here.
    set_doc_manager_hooks({});
}

TEST_F(DocTemplateTest, MatchFileExtension)
{
    Touch("title.qvx");
    // The name is both input and output. A name without an extension gets the kind's default one
    // only if that file exists: title becomes title.qvx, missing stays as it is. A name with an
    // extension is judged by the extension alone, ignoring case, so pic.TGA matches though no such
    // file was made.
    struct CASE {
        int kind;
        const char* name;
        bool match;
        const char* result;   // null: unchanged
    };
    const QString base = m_folder + u'/';
    const CASE cases[] = {
        {kind_graphic, "title", true, "title.qvx"},
        {kind_graphic, "missing", false, nullptr},
        {kind_graphic, "notes.txt", true, nullptr},
        {kind_macro, "notes.txt", true, nullptr},
        {kind_style, "notes.txt", false, nullptr},
        {kind_automation, "auto.atx", true, nullptr},
        {kind_graphic, "auto.atx", false, nullptr},
        {kind_macro, "auto.atx", false, nullptr},
        {kind_graphic, "pic.TGA", true, nullptr},
        {kind_style, "s.STY", true, nullptr},
        {kind_stills, "title", false, nullptr},   // no default extension
    };
    for (const CASE& c : cases) {
        QString name = base + c.name;
        EXPECT_EQ(Template(c.kind)->MatchFileExtension(name), c.match) << c.name << " kind " << c.kind;
        EXPECT_EQ(name, base + (c.result ? c.result : c.name)) << c.name;
    }
}

TEST_F(DocTemplateTest, SearchPathSplitsAtSemicolonsOnly)
{
    // A folder matches only a whole entry, so /gfx2 does not count as /gfx. Blanks after a
    // semicolon and a trailing slash are ignored, but a blank inside an entry belongs to the
    // folder name. An empty folder is never on the path.
    struct CASE {
        const char* path;
        const char* folder;
        bool on;
    };
    const CASE cases[] = {
        {"/gfx2;/x", "/gfx", false}, {"/x;/gfx", "/gfx", true}, {"/x; /gfx/", "/gfx", true},
        {"", "/gfx", false},        {"/x", "", false},         {"/x /gfx", "/gfx", false},
        {"/a;/my gfx", "/my gfx", true},
    };
    DOC_TEMPLATE* graphic = Template(kind_graphic);
    for (const CASE& c : cases) {
        m_paths[kind_graphic] = c.path;
        EXPECT_EQ(graphic->IsOnSearchPath(c.folder), c.on) << c.path << " / " << c.folder;
    }
    m_paths[kind_graphic] = "/a";
    graphic->AddToSearchPath("/my gfx");
    // The second call must recognise the entry with the blank in it, or the folder would be added
    // twice. The empty folder adds nothing.
    graphic->AddToSearchPath("/my gfx");
    graphic->AddToSearchPath("");
    EXPECT_EQ(m_paths[kind_graphic], "/a;/my gfx");
}

TEST_F(DocTemplateTest, FindAndLocateReferencedFiles)
{
    const QString kind_folder = m_folder + "/kind";
    const QString path_folder = m_folder + "/on path";
    const QString browsed = m_folder + "/browsed";
    for (const QString& f : {kind_folder, path_folder, browsed})
        ASSERT_TRUE(QDir().mkpath(f));
    m_dirs[kind_graphic] = kind_folder;
    // The first entry does not exist, so the search has to pass over it to reach the folder
    // holding far.tga.
    m_paths[kind_graphic] = "/nowhere;" + path_folder;
    const QString in_kind = Touch("Tex.tga", kind_folder);
    const QString on_path = Touch("far.tga", path_folder);
    const QString found_by_browsing = Touch("lost.tga", browsed);
    DOC_TEMPLATE* graphic = Template(kind_graphic);

    QString found;
    EXPECT_TRUE(graphic->FindFile("Tex.tga", found));
    EXPECT_EQ(found, in_kind);
    EXPECT_TRUE(graphic->FindFile("tex.TGA", found));   // a case-insensitive match second
    EXPECT_EQ(found, in_kind);
    EXPECT_TRUE(graphic->FindFile("far.tga", found));
    EXPECT_EQ(found, on_path);
    EXPECT_FALSE(graphic->FindFile("lost.tga", found));

    // Starts as true so that the check shows LocateFile clearing it.
    bool cancelled = true;
    EXPECT_TRUE(graphic->LocateFile(on_path, found, "Texture", &cancelled, false));
    EXPECT_FALSE(cancelled);
    // The old folder is gone and written with backslashes. The bare file name is taken from it and
    // looked up in the usual folders.
    EXPECT_TRUE(graphic->LocateFile("C:\\old\\place\\far.tga", found, "Texture", &cancelled, true));
    EXPECT_EQ(found, on_path);
    EXPECT_FALSE(graphic->LocateFile("/old/lost.tga", found, "Texture", &cancelled, true));

    QStringList questions;
    int answer = answer_cancel;
    // The lambda refers to the local answer, so each step below changes the reply without
    // installing the hooks again.
    m_hooks.ask = [&](const QString& text, bool, int) { questions << text; return answer; };
    int browsed_times = 0;
    // Returns the folder with a trailing slash, which must not show up doubled in the found path.
    // Setting add asks for the folder to join the search path.
    m_hooks.browse_for_folder = [&](int, bool* add) { ++browsed_times; *add = true; return browsed + "/"; };
    Hooks();
    EXPECT_FALSE(graphic->LocateFile("/old/lost.tga", found, "Texture", &cancelled, false));
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Warning! Texture '/old/lost.tga was not found.\nDo you want to browse for the missing file?");

    // No and Cancel both give up without browsing. They differ only in the cancelled flag, which
    // No leaves false.
    answer = answer_no;
    EXPECT_FALSE(graphic->LocateFile("/old/lost.tga", found, "Texture", &cancelled, false));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(browsed_times, 0);

    answer = answer_yes;
    EXPECT_TRUE(graphic->LocateFile("/old/lost.tga", found, "Texture", &cancelled, false));
    EXPECT_EQ(found, found_by_browsing);
    EXPECT_EQ(browsed_times, 1);
    EXPECT_TRUE(graphic->IsOnSearchPath(browsed));

    // Nobody to ask: the default answer (Yes) browses, and no browser ends the search.
    m_hooks.ask = nullptr;
    m_hooks.browse_for_folder = nullptr;
    Hooks();
    // A new name is needed here: lost.tga would now be found, since its folder has joined the
    // search path.
    EXPECT_FALSE(graphic->LocateFile("/old/gone.tga", found, "Texture", &cancelled, false));
    EXPECT_FALSE(cancelled);
}

TEST_F(DocTemplateTest, DocumentPaths)
{
    // A missing extension comes from the kind, and kind -1 adds none. An absolute name ignores the
    // base, a name's own extension is kept, and a relative base or an empty name gives an empty
    // path.
    struct CASE {
        const char* base;
        const char* name;
        int kind;
        const char* path;
    };
    const CASE cases[] = {
        {"/base", "x", kind_style, "/base/x.sty"},
        {"/base/", "x.mine", kind_style, "/base/x.mine"},
        {"/base", "/abs/y", kind_graphic, "/abs/y.qvx"},
        {"/base", "sub/x.qvx", -1, "/base/sub/x.qvx"},
        {"/base", "x", -1, "/base/x"},
        {"relative", "x", -1, ""},
        {"/base", "", kind_graphic, ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(make_document_path(c.base, c.name, c.kind), c.path) << c.base << " " << c.name;

    DOC_TEMPLATE* graphic = Template(kind_graphic);
    DIVUD_DOC* doc = graphic->NewDocument(true, channel_a, 0);
    doc->SetPathText("/titles/News.qvx");
    // A bare name matches without folder or extension, and a full path matches too, both ignoring
    // case. Each template searches its own documents, so the style template finds nothing.
    EXPECT_EQ(graphic->FindDocumentByPath("news"), doc);
    EXPECT_EQ(graphic->FindDocumentByPath("/TITLES/NEWS.QVX"), doc);
    EXPECT_EQ(graphic->FindDocumentByPath("other"), nullptr);
    EXPECT_EQ(Template(kind_style)->FindDocumentByPath("news"), nullptr);
}

TEST_F(DocTemplateTest, DocumentStringsAndReuse)
{
    DOC_TEMPLATE* face = Template(kind_face);
    EXPECT_EQ(face->GetDocString(doc_string_doc_name), "Face");
    EXPECT_EQ(face->GetDocString(doc_string_file_new_name), "Custom Typeface");
    EXPECT_EQ(face->GetDocString(doc_string_filter_name), "FACE Files (*.fac)");
    QString text = "stale";
    // This overload reports a missing string by returning false, and it empties the caller's text
    // instead of leaving the old value.
    EXPECT_FALSE(face->GetDocString(text, doc_string_reg_file_type_id));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(Template(kind_sample)->GetDocString(doc_string_doc_name), "CurrentStyle");
    EXPECT_EQ(document_string_resource(999), "");

    // A reusable document: an open one (unmodified when asked), else a new hidden one.
    DOC_TEMPLATE* style = Template(kind_style);
    QString message;
    // True accepts only an unmodified document. Once made is modified, a call with false still
    // returns it, while a call with true creates another.
    DIVUD_DOC* made = style->GetReusableDocument(true, message);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(style->GetReusableDocument(false, message), made);
    made->SetModified(true);
    EXPECT_EQ(style->GetReusableDocument(false, message), made);
    DIVUD_DOC* other = style->GetReusableDocument(true, message);
    EXPECT_NE(other, made);
    // Automation documents cannot be created and none is open, so there is nothing to return.
    EXPECT_EQ(Template(kind_automation)->GetReusableDocument(false, message), nullptr);

    // A document made elsewhere joins the template and takes its kind.
    auto* loaded = new DIVUD_DOC;
    style->AddDocument(loaded);
    EXPECT_EQ(loaded->GetKind(), kind_style);
    EXPECT_EQ(loaded->GetDocTemplate(), style);
    // The three are made, other and loaded.
    EXPECT_EQ(m_manager->CountDocuments(kind_style), 3);
}
}
