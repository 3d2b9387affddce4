// Typing into the current graphic: the "type", "letter", "text_control" and "newline"
// commands, the title view's typing path with its undo steps and learned lines, and the
// system variables of the current field.
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/typing.h"
#include "render/char_class.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "text_fixture.h"

namespace
{
// Adds one helper to the text fixture, so that a test can compare everything a field holds,
// including its closing newline and control codes, as a single short string.
class TypingTest : public TextTest {
protected:
    // The codes of the field's letters, control codes as '|' and the newline as '/'.
    static QString Codes(FIELD* field)
    {
        QString codes;
        // The newline is tested first, so it shows as '/' whatever is_control_code says about it.
        // Letters a, tab, b and the closing newline give "a|b/".
        for (LETTER* letter : Letters(field))
            codes += letter->Code() == tc_newline ? u'/' : is_control_code(letter->Code()) ? u'|' : QChar(letter->Code());
        return codes;
    }
};

// Learned lines and the recorder as the macro editor would take them.
class RECORDER {
public:
    // Copies the hooks in force and replaces just two of them, so the other hooks keep working
    // during the test. The lambdas capture nothing and reach the static members instead, so two
    // recorders alive at once would share one list and one flag.
    RECORDER()
    {
        m_saved = command_registry_hooks();
        COMMAND_REGISTRY_HOOKS hooks = m_saved;
        hooks.recording = [] { return s_on; };
        // Character 4 inside a learned line becomes a space, which lets the tests compare against
        // plain text such as "letter H" and run the lines again.
        hooks.learn_line = [](const QString& line) { s_lines << QString(line).replace(QChar(4), u' '); };
        set_command_registry_hooks(hooks);
        s_lines.clear();
        s_on = true;
    }
    ~RECORDER()
    {
        // The lines are cleared here too, so a test has to read them while its recorder is still
        // alive.
        s_on = false;
        s_lines.clear();
        set_command_registry_hooks(m_saved);
    }
    static QStringList s_lines;
    static bool s_on;

private:
    COMMAND_REGISTRY_HOOKS m_saved;
};
QStringList RECORDER::s_lines;
bool RECORDER::s_on = false;

TEST_F(TypingTest, TypeIntoANewTitleMakesItsFieldAndOneTypingStep)
{
    UNDO_SCOPE undoer;
    KGEN_DOC* document = Document();
    ASSERT_TRUE(document->IsBlank());
    Run(QStringLiteral("type \"Hel\" \"lo\""));
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(document->GetLayerCount(), 1);
    EXPECT_EQ(Codes(field), QStringLiteral("Hello/"));
    // The closing newline, '/' in Codes, reads as a space in this text.
    EXPECT_EQ(document->GetCurrentFieldText(), QStringLiteral("Hello "));
    // The cursor stays before the closing newline, so the text reads in typing order.
    EXPECT_EQ(document->GetCursorLetter(), field->GetLastLetter(false));
    EXPECT_FALSE(document->IsBlank());
    EXPECT_TRUE(document->IsModified());

    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("typing"));
    // Both strings of the command belong to one step: a single undo removes all five letters,
    // leaves the newline and empties the undo list.
    undoer->Undo();
    EXPECT_EQ(Codes(document->GetCurrentField(KGEN_DOC::field_look)), QStringLiteral("/"));
    EXPECT_FALSE(undoer->CanUndo());
}

TEST_F(TypingTest, KeysTypedInTheViewAreOneLearnedUndoableStepEach)
{
    UNDO_SCOPE undoer;
    RECORDER recorder;
    KGEN_DOC* document = Document();
    for (QChar c : QStringLiteral("Hello"))
        type_letter(c.unicode());
    EXPECT_EQ(document->GetCurrentFieldText(), QStringLiteral("Hello "));
    EXPECT_EQ(RECORDER::s_lines, QStringList({"letter H", "letter e", "letter l", "letter l", "letter o"}));
    int steps = 0;
    // Undoing until nothing is left counts the steps: five keys give five, where one "type"
    // command gives one.
    while (undoer->CanUndo()) {
        EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("typing"));
        undoer->Undo();
        ++steps;
    }
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(Codes(document->GetCurrentField(KGEN_DOC::field_look)), QStringLiteral("/"));
    // What was learned plays back into the same text.
    for (const QString& line : RECORDER::s_lines)
        Run(line);
    // The undo loop left only the newline, so this text can come only from the replayed lines.
    EXPECT_EQ(document->GetCurrentFieldText(), QStringLiteral("Hello "));
}

TEST_F(TypingTest, TheCommandsPlaceTheirLettersAtTheCursor)
{
    // A null error means the command must succeed; otherwise the text must occur somewhere in the
    // reported error.
    struct CASE {
        const char* name;
        const char* text;   // run in a new title holding "ab" with the cursor before "b"
        const char* codes;
        const char* error;
    };
    const CASE cases[] = {
        {"letter", "letter x", "axb/", nullptr},
        {"letter by code", "letter code=233", "a\u00e9b/", nullptr},
        {"a character of two takes its first", "letter \"xy\"", "axb/", nullptr},
        {"typeover replaces a character", "letter x insert=0", "ax/", nullptr},
        {"newline", "newline", "a/b/", nullptr},
        {"tab", "text_control tab", "a|b/", nullptr},
        {"speed mark keeps its value", "text_control speed control_info=2.5", "a|b/", nullptr},
        {"free letter", "letter x attach=0", "ab/", nullptr},
        {"both", "letter x code=65", "ab/", "Can not specify both 'char' and 'code'"},
    };
    for (const CASE& c : cases) {
        KGEN_DOC* document = Document();
        // Starts each case from a new document, so letters placed by one case can't reach the
        // next.
        document->OnNewDocument();
        Run(QStringLiteral("type ab"));
        FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
        // The letter after the first is "b". Making it current puts inserted letters before it
        // ("axb/"), while insert=0 overwrites it ("ax/").
        field->GetFirstLetter(false)->GetNextLetter()->MakeCurrent(false);
        const QString error = ErrorOf(QString::fromUtf8(c.text));
        if (c.error)
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.name << ": " << error.toStdString();
        else
            EXPECT_EQ(error, QStringLiteral("no error")) << c.name;
        // Checked for the refused command as well, which must leave "ab/" untouched.
        EXPECT_EQ(Codes(field), QString::fromUtf8(c.codes)) << c.name;
    }
    // Codes shows a speed mark only as '|', so the value is read from the letter itself, which
    // attach=0 returns without placing it in the field.
    LETTER* speed = RunAs<LETTER>(QStringLiteral("text_control speed control_info=2.5 attach=0"));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->Code(), tc_speed);
    EXPECT_EQ(speed->ControlValue(), 2.5);
}

TEST_F(TypingTest, TheFieldVariablesFollowTheCurrentField)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type ab"));
    // The three lines of text become the three rows that the row checks at the end count on.
    KPTR<FIELD> second = MakeField(DRECT(-100, -50, 100, -150), nullptr, QStringLiteral("one\ntwo\nthree"));
    document->GetRoot()->AttachUndoable(second.get(), 'e');
    FIELD* first = document->GetField(1);
    ASSERT_NE(first, second.get());

    // Attaching the second field has not made it current; that takes the assignment to
    // @field_number below.
    EXPECT_EQ(Run(QStringLiteral("@field")), first);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@field_number")).value.payload.i, 1);
    Run(QStringLiteral("@field_number = 2"));
    EXPECT_EQ(Run(QStringLiteral("@field")), second.get());
    EXPECT_EQ(ktest::run_text(QStringLiteral("@field_number")).value.payload.i, 2);
    // With two fields in the document, 3 is past the last and -1 is below the first, and both must
    // be refused.
    EXPECT_NE(ErrorOf(QStringLiteral("@field_number = 3")), QStringLiteral("no error"));
    EXPECT_NE(ErrorOf(QStringLiteral("@field_number = -1")), QStringLiteral("no error"));

    // Rows count from 1; a row past the last is made.
    Run(QStringLiteral("@row_number = 3"));
    EXPECT_EQ(ktest::run_text(QStringLiteral("@row_number")).value.payload.i, 3);
    // Going to row 3 puts the cursor on its first letter, the "t" of "three".
    EXPECT_EQ(document->GetCursorLetter()->Code(), u't');
    Run(QStringLiteral("@row_number = 5"));
    EXPECT_EQ(ktest::run_text(QStringLiteral("@row_number")).value.payload.i, 5);
    // Rows 4 and 5 were added to the second field, still the current one since @field_number was
    // set to 2.
    EXPECT_EQ(second->GetRowCount(), 5);
}
} // namespace
