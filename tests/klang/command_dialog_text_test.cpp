// What the command dialog reads from a text and when a field's value needs parentheses to
// be read back as the one value the operator typed.
#include "klang/command_dialog_text.h"

#include <gtest/gtest.h>

TEST(CommandDialogText, TheCommandNameIsTheFirstPlainWord)
{
    struct CASE {
        const char* text;
        const char* name;
    };
    const CASE cases[] = {
        {"font", "font"},
        {"  font size=3", "font"},
        {"$f = font", "font"},                // a variable is passed over
        {"@font", "@font"},                   // only a variable: taken as it stands
        {"$a @b", "@b"},                      // the last word read
        {"\"quoted\" letter", "letter"},      // quoted text is passed over
        {"(3) rect", "rect"},                 // other tokens too
        {"", ""},
        {"\"only quoted\"", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(command_dialog_command_name(QString::fromLatin1(c.text)), QString::fromLatin1(c.name));
    }
}

TEST(CommandDialogText, ParenthesesWhereAValueWouldNotReadBackAsOne)
{
    struct CASE {
        const char* text;
        bool list;
        bool needed;
    };
    const CASE cases[] = {
        {"3+4", false, false},
        {"3 4", false, true},          // two values
        {"3 4", true, false},          // the list parameter keeps its blanks
        {"(3 4)", false, false},       // the blank is inside
        {"a[1 2]", false, false},
        {"3)", false, true},           // a closing one without its opening one
        {"x]", false, true},
        {"(3", false, true},           // still open at the end
        {"3;4", false, true},          // an end of statement
        {"3\n4", false, true},
        {"3 # note", true, true},      // a comment
        {"\"unterminated", false, true},   // a lexical error
        {"-5", false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dialog_value_needs_parentheses(QString::fromLatin1(c.text), c.list), c.needed);
    }
}
