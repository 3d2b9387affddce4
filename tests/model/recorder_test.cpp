// The macro recorder and `learn`: the recorder toggled by `learn` alone, lines learned only
// when nobody's program is running, and a graphic expressed as the commands that rebuild
// it, each shared look written once as a variable of its own.
#include "model_fixture.h"

#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/learning.h"
#include "klang/pgm.h"
#include "klang/recorder.h"
#include "klang/sysvar.h"
#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/letter.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace
{
// The macro editor as a list of lines.
class EDITOR {
public:
    EDITOR() : m_saved(macro_editor_link())
    {
        s_lines.clear();
        MACRO_EDITOR_LINK link;
        link.insert_line = [](const QString& text, bool) { s_lines << text; };
        link.has_text = [] { return !s_lines.isEmpty(); };
        link.clear = [] { s_lines.clear(); };
        link.prepend_line = [](const QString& text) { s_lines.prepend(text); };
        set_macro_editor_link(link);
    }
    ~EDITOR()
    {
        set_macro_editor_link(m_saved);
        s_lines.clear();
        sysvar_store_int(u"recording", 0);
    }
    // The editor's text as the macro window would play it.
    static QString Text() { return s_lines.join(QStringLiteral("\r\n")); }
    static inline QStringList s_lines;

private:
    MACRO_EDITOR_LINK m_saved;
};

class RecorderTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        m_saved = command_registry_hooks();
        install_recorder();
        sysvar_store_int(u"recording", 0);
        reset_learn_numbering();
    }
    void TearDown() override
    {
        sysvar_store_int(u"recording", 0);
        set_command_registry_hooks(m_saved);
        // Played learned text declares its variables globally: they go with the test.
        Run(QStringLiteral("free -variables"));
        ModelTest::TearDown();
    }

    COMMAND_REGISTRY_HOOKS m_saved;
};
} // namespace

TEST_F(RecorderTest, LearnAloneTurnsTheRecorderOnAndOff)
{
    EDITOR editor;
    EXPECT_FALSE(recording_on());
    Run(QStringLiteral("learn"));
    EXPECT_TRUE(recording_on());
    EXPECT_TRUE(recording_active());
    // Suspended while a window is activated.
    const bool before = set_recording_suspended(true);
    EXPECT_FALSE(recording_active());
    set_recording_suspended(before);
    Run(QStringLiteral("learn"));
    EXPECT_FALSE(recording_on());
    // `commands` alone neither toggles nor writes.
    Run(QStringLiteral("learn -commands"));
    EXPECT_FALSE(recording_on());
    EXPECT_TRUE(EDITOR::s_lines.isEmpty());
}

TEST_F(RecorderTest, LinesPlayedFromTheBarAreLearnedButNotTheCommandsTheyRun)
{
    EDITOR editor;
    sysvar_store_int(u"recording", 1);
    const KFRAME* bottom = current_kframe();
    for (const char* line : {"$a = 1", "$b = $a + 1"}) {
        run_command_line(QString::fromLatin1(line));
        run_until_frame(bottom);
    }
    EXPECT_EQ(EDITOR::s_lines, QStringList({"$a = 1", "$b = $a + 1"}));
    // Nothing is learned while recording is off, and an empty line never.
    sysvar_store_int(u"recording", 0);
    run_command_line(QStringLiteral("$c = 3"));
    run_until_frame(bottom);
    learn_line(QString(), false, false);
    learn_line(QStringLiteral("only when recording"), true, false);
    EXPECT_EQ(EDITOR::s_lines.size(), 2);
}

TEST_F(RecorderTest, LearnWritesVariablesAndTheirDeclarations)
{
    EDITOR editor;
    Run(QStringLiteral("global $said $none $n"));
    Run(QStringLiteral("$said = \"say \"\"hi\"\"\""));
    Run(QStringLiteral("$n = 7"));
    Run(QStringLiteral("learn $said $none $n string=\"# end\" -declare"));
    EXPECT_EQ(EDITOR::s_lines, QStringList({"global $said $none $n", "$said    = \"say \"\"hi\"\"\"",
                                            "$none    = @noval", "$n       = 7", "# end"}));
    // -clear empties the editor first.
    Run(QStringLiteral("learn $n -clear"));
    EXPECT_EQ(EDITOR::s_lines, QStringList({"$n       = 7"}));
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE cases[] = {
        {"learn $nobody", "Undefined symbol $nobody"},
        {"learn @nothing_here", "Undefined system variable @nothing_here"},
        {"learn 12", "Must be a variable"},
    };
    for (const CASE& c : cases) {
        const QString error = ErrorOf(QString::fromLatin1(c.text));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
    }
}

TEST_F(RecorderTest, ASharedLookIsLearnedOnceAsAVariableOfItsOwn)
{
    EDITOR editor;
    Document();
    // Two letters of one look that the field does not have; once the variable that made
    // the look is gone, only the letters hold it.
    Run(QStringLiteral("type \"x\""));
    Run(QStringLiteral("global $g $lk"));
    Run(QStringLiteral("$lk = look (edge)"));
    Run(QStringLiteral("letter a look=$lk"));
    Run(QStringLiteral("letter b look=$lk"));
    Run(QStringLiteral("free $lk"));
    Run(QStringLiteral("$g = @root"));
    Run(QStringLiteral("learn $g"));
    const QString text = EDITOR::Text();
    const QStringList looks = EDITOR::s_lines.filter(QRegularExpression(QStringLiteral("^\\s*\\$LOOK\\d+ += ")));
    ASSERT_EQ(looks.size(), 1) << text.toStdString();
    const QString look = looks[0].trimmed().section(u' ', 0, 0);
    // Each letter names its font too: the current one, which may be another in another run.
    EXPECT_EQ(EDITOR::s_lines.filter(QRegularExpression(QStringLiteral("letter \\w \\$FONT\\d+ ") + QRegularExpression::escape(look) + u'$')).size(), 2)
        << text.toStdString();
}

TEST_F(RecorderTest, PlayingTheLearnedTextRebuildsTheSameGraphic)
{
    struct CASE {
        const char* name;
        std::vector<const char*> lines;
    };
    const CASE cases[] = {
        {"two letters that share a look of their own",
         {"field string_usage=none", "{", "global $lk", "$lk = look (edge)", "letter a look=$lk", "letter b look=$lk",
          "}", "free $lk"}},
        {"two fields, each with letters of their own look",
         {"field string_usage=none", "{", "global $l1 $l2", "$l1 = look (edge)", "$l2 = look (face)",
          "letter a look=$l1", "letter b look=$l2", "}", "field string_usage=none", "{", "letter c look=$l2", "}",
          "free $l1", "free $l2"}},
        // A typed field's row end takes the field's look as its letters do; played back, the
        // row end made for the first letter must take it alike.
        {"a typed title", {"type \"xy\""}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EDITOR editor;
        Document();
        Run(QStringLiteral("@root = root"));
        for (const char* line : c.lines)
            Run(QString::fromLatin1(line));
        Run(QStringLiteral("learn @root -declare"));
        const QString text = EDITOR::Text();
        // Learning lets the letters share the styles they have equal ones of; the graphic
        // as it stands then is the one the text rebuilds.
        const QByteArray before = memory_bytes(Run(QStringLiteral("@root")));
        // The learned text in a fresh graphic: nothing of the first one is left to share.
        Run(QStringLiteral("@root = root"));
        reset_learn_numbering();
        Run(text);
        KOBJ* rebuilt = Run(QStringLiteral("@root"));
        ASSERT_NE(rebuilt, nullptr) << text.toStdString();
        const QByteArray after = memory_bytes(rebuilt);
        int first = 0;
        while (first < std::min(after.size(), before.size()) && after[first] == before[first])
            ++first;
        EXPECT_EQ(after, before) << text.toStdString() << "\nfirst difference at " << first << " of "
                                 << before.size() << "/" << after.size() << "\nbefore: "
                                 << before.mid(std::max(0, first - 40), 120).toHex(' ').toStdString()
                                 << "\nafter:  " << after.mid(std::max(0, first - 40), 120).toHex(' ').toStdString();
    }
}

TEST_F(RecorderTest, ALetterThatTakesItsFieldsLookIsPlayedBackSo)
{
    EDITOR editor;
    Document();
    Run(QStringLiteral("@root = root"));
    Run(QStringLiteral("type \"xy\""));
    Run(QStringLiteral("learn @root"));
    const QString text = EDITOR::Text();
    // Left out, the look would be the current style's when the line is played; the font
    // the letters have of their own is written.
    EXPECT_EQ(EDITOR::s_lines.filter(QRegularExpression(QStringLiteral("^\\s*letter [xy] \\$FONT\\d+ @null$"))).size(), 2)
        << text.toStdString();
    Run(QStringLiteral("@root = root"));
    Run(text);
    auto* root = dynamic_cast<KNODE*>(Run(QStringLiteral("@root")));
    ASSERT_NE(root, nullptr);
    KNODE* field = root->GetFirstChild();
    ASSERT_NE(field, nullptr);
    int letters = 0;
    for (KNODE* letter = field->GetFirstChild(); letter; letter = letter->GetNext()) {
        auto* node = dynamic_cast<DNODE*>(letter);
        ASSERT_NE(node, nullptr);
        if (node->ClassCode() == LETTER::kclass_LETTER.code && !static_cast<LETTER*>(node)->IsNewline()) {
            EXPECT_EQ(node->GetLook(), nullptr);
            ++letters;
        }
    }
    EXPECT_EQ(letters, 2) << text.toStdString();
}
