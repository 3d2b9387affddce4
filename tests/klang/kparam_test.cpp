// Parameters and choice lists: the parameter and choice statements, user choice lists by
// every kind of source, declared defaults, positional parameters, lookup by prefix, the
// writers of settings text, and rescaling of kept world measures.
#include "klang/kparam.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/user_commands.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace
{
class KparamTest : public ktest::UserProgramTest {};

struct CASE {
    const char* what;
    const char* program;
    const char* result;   // "error: ..." compares the message's end
};

// Takes the runner as a plain function pointer because it stands outside the fixture. Rows run in
// table order and a mismatch does not stop the loop, so one bad row still lets the later ones
// report.
void check_cases(const CASE* begin, const CASE* end, QString (*run)(const QString&))
{
    for (const CASE* c = begin; c != end; ++c) {
        // Adds the row's label to a failure message, which would otherwise point at the same line
        // for all rows.
        SCOPED_TRACE(c->what);
        const QString result = run(QString::fromUtf8(c->program));
        // Both ends of an error are checked: the result must begin with "error: " and finish with
        // what follows those 7 characters in the expected text. Whatever stands between the two is
        // accepted, so "error: not a choice list" matches any error that ends in "not a choice
        // list".
        if (QByteArray(c->result).startsWith("error: "))
            EXPECT_TRUE(result.startsWith("error: ") && result.endsWith(QString::fromUtf8(c->result + 7)))
                << result.toStdString();
        else
            EXPECT_EQ(result.toStdString(), c->result);
    }
}

TEST_F(KparamTest, ChoiceParametersTakeKeywordsAndGiveThemBack)
{
    // Defines the list and the five commands that the table below calls, so a failure here has to
    // end the test. The closing 1 gives the program a known result to compare.
    ASSERT_EQ(Run("choice $colours red green blue\n"
                  "command pick\nparameter $col choice=$colours default=green\nreturn $col\nend\n"
                  "command nodefault\nparameter $col choice=$colours\nreturn $col\nend\n"
                  "command mirror\nparameter $like choice=pick/col default=r\nreturn $like\nend\n"
                  "command space\nparameter $cs choice=@colorspace default=yuv\nreturn $cs\nend\n"
                  "command sibling\nparameter $a choice=$colours\nparameter $b choice=a default=blue\nreturn $b\nend\n1"),
              "1");
    // A choice parameter yields the keyword in full however it was given: "pick r" returns red,
    // and col=gr returns green. Defaults go through the same matching, which is why mirror,
    // declared with default=r, returns red when called bare. With neither argument nor default the
    // value is -1, not the first choice.
    const CASE cases[] = {
        {"default keyword", "pick", "green"},
        {"exact keyword", "pick blue", "blue"},
        {"unique prefix", "pick r", "red"},
        {"keyword as keyword value", "pick col=gr", "green"},
        {"unknown keyword", "pick purple", "error: Invalid parameter value"},
        {"choice without default is -1", "nodefault", "-1"},
        {"another command's parameter", "mirror", "red"},
        {"another command's parameter, given", "mirror blue", "blue"},
        {"system variable's choices", "space", "yuv"},
        {"system variable's choices, given", "space hsl", "hsl"},
        {"a sibling parameter's choices", "sibling", "blue"},
    };
    check_cases(std::begin(cases), std::end(cases), Run);
}

TEST_F(KparamTest, StatementRefusals)
{
    // $plain holds a number and no list, which the "variable without a list" row needs to get past
    // the lookup and fail on the kind of value instead.
    ASSERT_EQ(Run("$plain = 1\nchoice $ok a b\n1"), "1");
    // The parameter rows use a separate command name each, e1 to e10, so what one refused program
    // leaves behind cannot change the outcome of the next. In e10 the parameter names itself as
    // the source of its choices and is refused as not found, just like the unknown name in e9.
    const CASE cases[] = {
        {"parameter without $", "command e1\nparameter x\nend", "error: Parameter name must have $"},
        {"duplicate parameter", "command e2\nparameter $x\nparameter $x\nend", "error: Duplicate parameter name"},
        {"no such list variable", "command e3\nparameter $x choice=$nolist\nend", "error: choice list not found"},
        {"variable without a list", "command e4\nparameter $x choice=$plain\nend", "error: not a choice list"},
        {"no such system variable", "command e5\nparameter $x choice=@nosuchvar\nend", "error: @variable not found"},
        {"system variable without choices", "command e6\nparameter $x choice=@epsilon\nend",
         "error: @variable inappropriate"},
        {"no such command", "command e7\nparameter $x choice=nosuchcmd/x\nend", "error: choice command not found"},
        {"no such parameter there", "command e8\nparameter $x choice=while/nope\nend", "error: choice param not found"},
        {"no such parameter here", "command e9\nparameter $x choice=nope\nend", "error: choice param not found"},
        {"its own choices", "command e10\nparameter $x choice=x\nend", "error: choice param not found"},
        {"choice without $", "choice c a b", "error: Must start with '$'"},
        {"choice without strings", "choice $c", "error: No choice strings"},
        {"odd strings with help", "choice $c a ahelp b -help", "error: Must be even number of strings when help specified"},
        {"positional name", "choice $1 a b", "error: Inappropriate symbol name for choice command"},
    };
    check_cases(std::begin(cases), std::end(cases), Run);
    // Refused parameters leave their commands without them.
    for (const char* name : {"e3", "e4", "e9", "e10"}) {
        // A refused definition may leave no command at all or one without parameters, and both
        // pass. A half-built parameter that stayed attached would fail.
        KCOMMAND* command = find_command(name);
        EXPECT_TRUE(!command || command->ParamCount() == 0) << name;
    }
}

TEST_F(KparamTest, ChoiceListsNumberTheirChoicesFromOne)
{
    // The statement runs while its program compiles; its count is the routine's result.
    ASSERT_EQ(Run("choice $counted x y -counter\n1"), "1");
    // The return value counts choices, not strings. Three plain strings give 3, while the four
    // strings of $two are read as keyword and help pairs and give 2.
    EXPECT_EQ(cmd_choice("$three", {"a", "b", "c"}, false, false), 3);
    EXPECT_EQ(cmd_choice("$two", {"a", "first help", "b", "second help"}, false, true), 2);
    // An empty helps list means the help texts of that row are not compared, so they are checked
    // for $two alone.
    struct {
        const char* variable;
        std::vector<std::pair<QString, int>> rows;
        QStringList helps;
        bool counter;
    } expected[] = {
        {"$three", {{"a", 1}, {"b", 2}, {"c", 3}}, {}, false},
        {"$two", {{"a", 1}, {"b", 2}}, {"first help", "second help"}, false},
        {"$counted", {{"x", 1}, {"y", 2}}, {}, true},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.variable);
        VAR* record = value_of_reference(find_variable(QString::fromUtf8(e.variable)));
        ASSERT_NE(record, nullptr);
        // The object is requested by its class before the cast, and the null check comes before
        // any use, so a variable holding something else ends the test instead of being read as a
        // KENUM.
        auto* list = static_cast<KENUM*>(k_object_of_class(record->value, SERIAL_CLASS_OF(KENUM)));
        ASSERT_NE(list, nullptr);
        const CHOICE_TABLE_ENTRY* table = list->GetTable();
        ASSERT_NE(table, nullptr);
        // Asserted before the loop because the loop indexes the table by the expected row count; a
        // shorter table would otherwise be read past its end.
        ASSERT_EQ(choice_count(table), int(e.rows.size()));
        for (size_t i = 0; i < e.rows.size(); ++i) {
            EXPECT_EQ(QString::fromUtf16(table[i].keyword), e.rows[i].first);
            EXPECT_EQ(table[i].value, e.rows[i].second);
            if (!e.helps.isEmpty()) {
                EXPECT_EQ(QString::fromUtf16(table[i].help), e.helps[qsizetype(i)]);
            }
            // The counter mark is carried by the entries themselves, so it is looked for on every
            // row and not just the first.
            EXPECT_EQ((table[i].flags & KENUM::counter_flag) != 0, e.counter);
            // The end of a table is a flag on its last real entry, not an extra empty row. For a,
            // b, c it must be set at index 2 and clear at 0 and 1; set too early it would cut the
            // list short.
            EXPECT_EQ((table[i].flags & CHOICE_LAST) != 0, i + 1 == e.rows.size());
        }
    }
}

TEST_F(KparamTest, DeclaredDefaultsByKind)
{
    ASSERT_EQ(Run("command kinds\n"
                  "parameter $sw type=switch\n"
                  "parameter $sw5 type=switch default=5\n"
                  "parameter $txt\n"
                  "parameter $num default=2+3\n"
                  "parameter $file type=file default=12\n"
                  "parameter $live default=@epsilon description=\"Read each call\"\n"
                  "parameter $many -list\n"
                  "parameter $hidden -secret type=string position=page\n"
                  "end\n1"),
              "1");
    KCOMMAND* command = find_command("kinds");
    ASSERT_NE(command, nullptr);
    auto param = [&](const char* name) { return find_param_exact(command, QString::fromUtf8(name)); };
    // The declared type decides how a default is kept. With no type, 2+3 is evaluated and kept as
    // the integer 5, while type=file keeps 12 as a string. A switch without a default gets 0. The
    // @epsilon default leaves the value undefined, since there is nothing to keep until a call.
    struct {
        const char* name;
        const char* kept;
        int type;
    } cases[] = {
        {"sw", "0", KT::INT},  {"sw5", "5", KT::INT},      {"txt", "", KT::STRING},
        {"num", "5", KT::INT}, {"file", "12", KT::STRING}, {"live", "", KT::UNDEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPARAM* p = param(c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->value.type, c.type);
        EXPECT_EQ(k_text(p->value).toStdString(), c.kept);
        // An undefined value has no default stored in it, so the from-default mark is expected
        // just on the others.
        if (c.type != KT::UNDEF) {
            EXPECT_TRUE(p->value.flags & KV_FROM_DEFAULT);
        }
    }
    EXPECT_TRUE(param("sw")->TypeFlags() & PAR_SWITCH);
    EXPECT_TRUE(param("file")->TypeFlags() & PAR_FILE);
    // A default read at each call is marked PAR_TEXT_DEFAULT and must not also carry PAR_KEEP.
    EXPECT_TRUE(param("live")->TypeFlags() & PAR_TEXT_DEFAULT);
    EXPECT_FALSE(param("live")->TypeFlags() & PAR_KEEP);
    EXPECT_EQ(param("live")->Description(), "Read each call");
    EXPECT_TRUE(param("many")->TypeFlags() & PAR_LIST);
    EXPECT_TRUE(param("hidden")->TypeFlags() & PAR_SECRET);
    // The basic type and the position are fields within the same flags word, so they are masked
    // out and compared whole; testing single bits could accept a different type that shares a bit.
    EXPECT_EQ(param("hidden")->TypeFlags() & PT_MASK, PT_TEXT);
    EXPECT_EQ(param("hidden")->TypeFlags() & PAR_POS_MASK, PAR_POS_NEW_PAGE);
    // Indexes follow the declaration order.
    int index = 0;
    for (KPARAM* p = command->FirstParam(); p; p = p->NextParam())
        EXPECT_EQ(p->Index(), index++);
    // The system-variable default is read at the call.
    EXPECT_EQ(Run("command showlive\nparameter $e default=@epsilon\nreturn $e\nend\n$old = @epsilon\n@epsilon = 0.5\n$r = showlive\n@epsilon = $old\n$r"),
              ".5");
}

TEST_F(KparamTest, PositionalParametersAreMadeInOrder)
{
    // The body mentions $3 after $name has been declared, and that one mention creates 1, 2 and 3
    // together.
    ASSERT_EQ(Run("command pos\nparameter $name\nreturn $3\nend\n1"), "1");
    KCOMMAND* command = find_command("pos");
    ASSERT_NE(command, nullptr);
    QStringList names;
    // Records name and index in list order. The positional parameters go in front, so $name,
    // declared first, ends up last with index 3.
    for (KPARAM* p = command->FirstParam(); p; p = p->NextParam())
        names << QStringLiteral("%1:%2").arg(p->Name()).arg(p->Index());
    EXPECT_EQ(names, (QStringList{"1:0", "2:1", "3:2", "name:3"}));
}

TEST_F(KparamTest, PrefixOfTwoNamesIsAmbiguousButTheWordIsExact)
{
    ASSERT_EQ(Run("command widths\nparameter $wid default=1\nparameter $widx default=2\nreturn $wid * 10 + $widx\nend\n1"),
              "1");
    KCOMMAND* command = find_command("widths");
    bool ambiguous = false;
    // "wi" begins both wid and widx, so the lookup returns null and reports the reason through the
    // flag.
    EXPECT_EQ(find_param_prefix(command, u"wi", &ambiguous), nullptr);
    EXPECT_TRUE(ambiguous);
    // "wid" also begins widx, yet the complete name wins over the longer one. Without that rule a
    // parameter whose name starts another could never be addressed.
    EXPECT_EQ(find_param_prefix(command, u"wid", &ambiguous), find_param_exact(command, u"wid"));
    EXPECT_EQ(find_param_prefix(command, u"widx", &ambiguous)->Name(), "widx");
    EXPECT_EQ(find_param_exact(command, u""), nullptr);
    // 5 * 10 + 2 = 52 shows that wid took the argument and widx kept its default of 2.
    EXPECT_EQ(Run("widths wid=5"), "52");
    EXPECT_TRUE(Run("widths wi=5").endsWith("ambiguous keyword 'wi'="));
}

TEST_F(KparamTest, GetActionReCreatesParametersAndLists)
{
    ASSERT_EQ(Run("choice $sizes small large\ncommand shaped\n"
                  "parameter $size choice=$sizes description=\"How big\"\nparameter $on type=switch\nend\n1"),
              "1");
    KCOMMAND* command = find_command("shaped");
    // Turns an object back into statement text, or into an empty string when it has no action. The
    // raw form separates words with character 4, replaced here by spaces so that the expectations
    // read like ordinary statements.
    auto text_of = [](KOBJ* object) {
        KPTR<ACTION> action(action_of(object));
        QString text;
        if (action)
            action_to_text(EXEC_RAW_SEPARATORS, action.get(), text);
        return text.replace(QChar(4), QChar(' '));
    };
    const QString size = text_of(find_param_exact(command, u"size"));
    EXPECT_TRUE(size.startsWith("parameter $size ")) << size.toStdString();
    EXPECT_TRUE(size.contains("How big")) << size.toStdString();
    EXPECT_TRUE(size.contains("$sizes")) << size.toStdString();
    const QString on = text_of(find_param_exact(command, u"on"));
    EXPECT_TRUE(on.contains("type=switch")) << on.toStdString();

    VAR* record = value_of_reference(find_variable(u"$sizes"));
    // The list is written under the name $enum rather than $sizes, the variable it was created in,
    // so its text restores the choices but not that name.
    const QString list = text_of(k_object(record->value));
    EXPECT_TRUE(list.startsWith("choice $enum small large")) << list.toStdString();
    // A parameter of a static table has no statement of its own.
    EXPECT_EQ(find_command("while")->FirstParam()->GetAction(), nullptr);
}

TEST_F(KparamTest, SettingsTextOnlyWhereItDiffers)
{
    const CHOICE_TABLE_ENTRY modes[] = {
        {u"fast", 1, nullptr, 0},
        {u"two words", 2, nullptr, CHOICE_TABLE_ENTRY::end_flag},
    };
    QString text;
    // Each writer gets the current value and then the default, and appends nothing when they
    // agree. The real pair differs by 0.0000001 and still counts as equal. The last call passes a
    // keyword, fast, against a default given as the number 1, so the table is needed to see that
    // they match.
    param_text_int(text, "n", 3, 3);
    param_text_real(text, "r", 1.0000001, 1.0);
    param_text_choice(text, "m", 1, 1, modes);
    param_text_string(text, "s", "same", "same");
    param_text_choice_text(text, "k", "fast", 1, modes);
    EXPECT_EQ(text, "");

    // The same writers with differing values now append to one string, in call order.
    param_text_int(text, "n", 4, 3);
    param_text_real(text, "r", 2.5, 1.0);
    param_text_choice(text, "m", 2, 1, modes);
    param_text_string(text, "s", "say \"hi\"", "");
    param_text_choice_text(text, "k", "two words", 1, modes);
    const QChar sep(4);
    // Each setting ends with the separator, the last one included. A value with a space is put in
    // quotes, and quotes inside a value are doubled, so say "hi" becomes "say ""hi""".
    EXPECT_EQ(text, QStringLiteral("n=4%1r=2.5%1m=\"two words\"%1s=\"say \"\"hi\"\"\"%1k=\"two words\"%1").arg(sep));
    // Around 1.0 a difference of 0.0000009 is ignored and one of 0.000002 counts, which places the
    // tolerance between the two.
    EXPECT_FALSE(param_real_differs(1.0, 1.0000009));
    EXPECT_TRUE(param_real_differs(1.0, 1.000002));
}

TEST_F(KparamTest, LearningHelpersLearnOnlyWhileRecordingUnlessAlways)
{
    // Static so that the hook lambdas can use them without capturing anything.
    static QStringList learned;
    static bool recording = false;
    // Static storage outlives one run of the test, so lines from an earlier repetition must be
    // dropped.
    learned.clear();
    COMMAND_REGISTRY_HOOKS hooks = command_registry_hooks();
    // The hooks are shared by the whole program. Starting from a copy changes two of them and
    // leaves the rest in place, and the saved set is put back before the final check.
    const COMMAND_REGISTRY_HOOKS saved = hooks;
    hooks.recording = [] { return recording; };
    hooks.learn_line = [](const QString& line) { learned << line; };
    set_command_registry_hooks(hooks);
    // Recording is off here, so the first call is dropped and the second is learned because its
    // last argument forces it, as "size x=2" with the command name in front. Empty arguments are
    // not learned even when forced.
    learn_command_args("x=1", "size", false);
    learn_command_args("x=2", "size", true);
    learn_command_args("", "size", true);
    // With recording on, an unforced line is learned, but empty text is still dropped.
    recording = true;
    learn_text("line", false);
    learn_text("", false);
    set_command_registry_hooks(saved);
    EXPECT_EQ(learned, (QStringList{"size x=2", "line"}));
}

TEST_F(KparamTest, LineMeasuresFollowTheWorldUnits)
{
    // The two rows differ in the point under test: PAR_LINES marks a measure in world units, and
    // the plain integer row lacks it. Both are declared before the parameters built from them, so
    // they are destroyed after them.
    PARAMETER_TABLE_ENTRY lines_row{u"gap", u"", PT_REAL | PAR_LINES | PAR_LAST, nullptr, nullptr, nullptr, {}, 0,
                                    nullptr, nullptr};
    PARAMETER_TABLE_ENTRY plain_row{u"count", u"", PT_INT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr,
                                    nullptr};
    KPTR<KPARAM> lines(new KPARAM(&lines_row, 0));
    KPTR<KPARAM> plain(new KPARAM(&plain_row, 0));
    k_set_real(10.0, lines->value);
    // Marked as a default so the test can show that rescaling changes the number without making it
    // look like a value the user set.
    lines->value.flags |= KV_FROM_DEFAULT;
    k_set_int(7, plain->value);
    // The parameters are not passed in; rescale_all has to reach them by itself. 10.0 becomes
    // 20.0, and the count stays 7.
    rescale_all(2.0);
    EXPECT_DOUBLE_EQ(lines->value.payload.d, 20.0);
    EXPECT_TRUE(lines->value.flags & KV_FROM_DEFAULT);
    EXPECT_EQ(plain->value.payload.i, 7);
    // A measure can hold text instead of a number, and rescaling must then leave it untouched.
    k_set_string(QStringLiteral("text"), lines->value);
    rescale_all(2.0);
    EXPECT_EQ(k_text(lines->value), "text");
}

TEST_F(KparamTest, CommandParamDefaultReal)
{
    ASSERT_EQ(Run("command dflt\nparameter $w default=2.5\nparameter $t default=abc\nend\n1"), "1");
    EXPECT_DOUBLE_EQ(command_param_default_real("dflt", "w"), 2.5);
    // Text that is not a number and a command that does not exist both give 0.0, so a caller
    // cannot tell either from a real default of zero.
    EXPECT_DOUBLE_EQ(command_param_default_real("dflt", "t"), 0.0);
    EXPECT_DOUBLE_EQ(command_param_default_real("nosuch", "w"), 0.0);
}
} // namespace
