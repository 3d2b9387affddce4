// K programs with the value their last statement must leave (what @returnval reads after
// them), or the message their fault must give. Shared by the built-in function tests and
// the K-program suites, which run the same programs from macro files.
#pragma once

#include "klang/kval.h"

// Each program sets the variables it needs, and the last statement gives the value. The text
// follows the type: a real keeps its point, so sqrt 16 is "4." while length "hello" is "5". A text
// packed into an integer takes one byte per character with the first one highest: "AB" is 65 * 256
// + 66 = 16706, and ascii2str turns that back. Names such as $never_set must stay unset, so no
// other row may assign them.
struct BUILTIN_CASE {
    const char* name;
    const char* program;
    int type;            // KT::INT, DOUBLE, STRING, OBJ; builtin_case_error for a fault
    const char* value;   // the value's text, or a part of the fault's message
};

// Marks a row whose value is part of a message. In the value rows below, sort fills its result
// with indices, not keys: 30, 10, 20 ascending gives 2, 3, 1. The array_join numbers are read in
// pairs: "1 2 1 2 2 1" matches column 1 of $a with column 2 of $b, then outputs column 2 of array
// 1 and column 1 of array 2. Key 1 meets "un" and "eins", key 2 meets "deux", which makes three
// rows. With -first a row of $a takes only its first match.
inline constexpr int builtin_case_error = -1;

// clang-format off
inline constexpr BUILTIN_CASE builtin_value_cases[] = {
    // length, lower, upper
    {"length", "length \"hello\"", KT::INT, "5"},
    {"length of the empty string", "length \"\"", KT::INT, "0"},
    {"lower", "lower \"AbC d\"", KT::STRING, "abc d"},
    {"upper", "upper \"AbC d\"", KT::STRING, "ABC D"},
    // index
    {"index of the first occurrence", "index \"hello\" \"l\"", KT::INT, "3"},
    {"index of the last occurrence", "index \"hello\" \"l\" -last", KT::INT, "4"},
    {"index of a missing substring", "index \"hello\" \"z\"", KT::INT, "0"},
    {"index of a longer substring", "index \"hello hello\" \"llo\" -last", KT::INT, "9"},
    // substr
    {"substr with a length", "substr \"hello\" 2 3", KT::STRING, "ell"},
    {"substr past the end", "substr \"hello\" 9", KT::STRING, ""},
    {"substr without a length", "substr \"hello\" 4", KT::STRING, "lo"},
    {"substr with a length past the end", "substr \"hello\" 4 10", KT::STRING, "lo"},
    {"substr from position 0", "substr \"hello\" 0 2", KT::STRING, ""},
    {"substr with a zero length", "substr \"hello\" 2 0", KT::STRING, ""},
    {"substr by keyword", "substr \"hello\" length=2 position=1", KT::STRING, "he"},
    // conversions
    {"integer truncates", "integer 7.9", KT::INT, "7"},
    {"integer truncates toward zero", "integer -7.9", KT::INT, "-7"},
    {"str2num of hexadecimal after blanks", "str2num \"  0x10\"", KT::INT, "16"},
    {"str2num after a tab", "str2num \"\t42\"", KT::INT, "42"},
    {"str2num of a real", "str2num \"1.5\"", KT::DOUBLE, "1.5"},
    {"str2num of a negative number", "str2num \"-7\"", KT::INT, "-7"},
    {"num2str", "num2str 42", KT::STRING, "42"},
    {"num2str of a real", "num2str 2.5", KT::STRING, "2.5"},
    {"str2ascii", "str2ascii \"AB\"", KT::INT, "16706"},
    {"str2ascii of four characters", "str2ascii \"ABCD\"", KT::INT, "1094861636"},
    {"str2ascii of the empty string", "str2ascii \"\"", KT::INT, "0"},
    {"ascii2str", "ascii2str 16706", KT::STRING, "AB"},
    {"ascii2str of one byte", "ascii2str 65", KT::STRING, "A"},
    {"str2ascii and back", "ascii2str (str2ascii \"Kavo\")", KT::STRING, "Kavo"},
    // variables
    {"vartype of an unset variable", "vartype $never_set", KT::STRING, "NOVAL"},
    {"vartype of an integer", "$v = 3; vartype $v", KT::STRING, "INT"},
    {"vartype of a real", "$v = 3.5; vartype $v", KT::STRING, "REAL"},
    {"vartype of a text", "$v = \"x\"; vartype $v", KT::STRING, "STRING"},
    {"exists of an unset variable", "exists $never_set", KT::INT, "0"},
    {"exists of a set variable", "$v = 0; exists $v", KT::INT, "1"},
    {"equivalent values", "equivalent 2 2", KT::INT, "1"},
    {"different values", "equivalent \"a\" \"b\"", KT::INT, "0"},
    // strparse
    {"strparse skips empty tokens", "strparse \"a,b,,c\" $t \",\"", KT::INT, "3"},
    {"strparse elements", "strparse \"a,b,,c\" $t \",\"; $t[1] %% $t[2] %% $t[3]", KT::STRING, "abc"},
    {"strparse by blanks, tabs and newlines", "strparse \" one two\tthree\nfour \" $t", KT::INT, "4"},
    {"strparse with an empty delimiter", "strparse \"x y\" $t \"\"; $t[2]", KT::STRING, "y"},
    {"strparse empties the array", "$t[7] = 1; strparse \"x\" $t; exists $t[7]", KT::INT, "0"},
    {"strparse of nothing", "strparse \"   \" $t", KT::INT, "0"},
    // sort
    {"sort ascending",
     "$k[1] = 30; $k[2] = 10; $k[3] = 20; sort 3 $r $k; $r[1] %% $r[2] %% $r[3]", KT::STRING, "231"},
    {"sort descending",
     "$k[1] = 30; $k[2] = 10; $k[3] = 20; sort 3 $r $k dir1=descending; $r[1] %% $r[2] %% $r[3]", KT::STRING,
     "132"},
    {"sort descending then ascending, ties by index",
     "$p[1] = 1; $p[2] = 2; $p[3] = 2; $p[4] = 1; $p[5] = 2;"
     " $s[1] = \"x\"; $s[2] = \"b\"; $s[3] = \"a\"; $s[4] = \"y\"; $s[5] = \"a\";"
     " sort 5 $r $p $s dir1=descending dir2=ascending; $r[1] %% $r[2] %% $r[3] %% $r[4] %% $r[5]",
     KT::STRING, "35214"},
    {"sort by texts", "$n[1] = \"pear\"; $n[2] = \"apple\"; sort 2 $r $n; $r[1]", KT::INT, "2"},
    {"sort keeps equal keys in index order",
     "$k[1] = 5; $k[2] = 5; $k[3] = 1; sort 3 $r $k; $r[1] %% $r[2] %% $r[3]", KT::STRING, "312"},
    // array_join
    {"array_join on equal columns",
     "$a[1][1] = 1; $a[1][2] = \"one\"; $a[2][1] = 2; $a[2][2] = \"two\";"
     " $b[1][1] = \"deux\"; $b[1][2] = 2; $b[2][1] = \"un\"; $b[2][2] = 1; $b[3][1] = \"eins\"; $b[3][2] = 1;"
     " array_join $j $a $b 1 2 1 2 2 1", KT::INT, "3"},
    {"array_join rows",
     "$a[1][1] = 1; $a[1][2] = \"one\"; $a[2][1] = 2; $a[2][2] = \"two\";"
     " $b[1][1] = \"deux\"; $b[1][2] = 2; $b[2][1] = \"un\"; $b[2][2] = 1; $b[3][1] = \"eins\"; $b[3][2] = 1;"
     " array_join $j $a $b 1 2 1 2 2 1; $j[1][1] %% \"=\" %% $j[1][2] %% \",\" %% $j[3][2]", KT::STRING,
     "one=un,deux"},
    {"array_join with first",
     "$a[1][1] = 1; $b[1][1] = 1; $b[1][2] = \"x\"; $b[2][1] = 1; $b[2][2] = \"y\";"
     " array_join $j $a $b 1 1 2 2 -first", KT::INT, "1"},
    // commands and parameters
    {"cmd finds a command", "objtype (cmd \"substr\")", KT::STRING, "kcommand"},
    {"cmd of an unknown name", "vartype (cmd \"no_such_command\")", KT::STRING, "OBJ"},
    {"enum_index by prefix", "enum_index (param \"sort\" \"dir1\") \"desc\"", KT::INT, "2"},
    {"enum_index of no keyword", "enum_index (param \"sort\" \"dir1\") \"sideways\"", KT::INT, "-1"},
    {"enum_index maximum", "enum_index (param \"objinfo\" \"function\") \"\" -maximum", KT::INT, "13"},
    {"enum_name", "enum_name (param \"objinfo\" \"fun\") 11", KT::STRING, "level"},
    {"enum_name past the end", "enum_name (param \"objinfo\" \"function\") 14", KT::STRING, ""},
    {"enum_secret", "enum_secret (param \"sort\" \"dir2\") 1", KT::INT, "0"},
    // numbers
    {"sqrt", "sqrt 16", KT::DOUBLE, "4."},
    {"power", "power 2 10", KT::DOUBLE, "1024."},
    {"abs", "abs -2.5", KT::DOUBLE, "2.5"},
    {"atan2", "atan2 1 1", KT::DOUBLE, "45."},
    {"heapdump", "heapdump", KT::INT, "0"},
    // execute
    {"execute by name", "execute \"substr\" \"hello\" 2 3", KT::STRING, "ell"},
    {"execute a command object", "$c = cmd \"length\"; execute $c \"four\"", KT::INT, "4"},
    {"execute takes the values last used", "substr \"abcdef\" 2 1; execute \"substr\" \"xyz\" 1", KT::STRING, "x"},
    // exit_option and exit
    {"exit ends the program", "$e = 1; exit; $e = 2", KT::INT, "1"},
};

// Each program must stop with a message that contains the given text. The sort rows supply valid
// keys ahead of the missing one, so the message names the right array; $no_keys and $none must
// therefore stay unset in these programs. Several rows sit just past a limit that the value rows
// keep: five characters for str2ascii, where four still fit, and three column numbers for
// array_join, which leave one without a partner. In "sort 1 r $k" and "strparse \"a b\" t" the
// missing $ makes the result a plain word and not a variable.
inline constexpr BUILTIN_CASE builtin_error_cases[] = {
    {"str2num of a word", "str2num \"abc\"", builtin_case_error, "String is not a valid number"},
    {"str2num of an empty text", "str2num \"\"", builtin_case_error, "String is not a valid number"},
    {"str2ascii of five characters", "str2ascii \"ABCDE\"", builtin_case_error, "String longer than 4 bytes"},
    {"ascii2str of 0", "ascii2str 0", builtin_case_error, "Binary 0 not supported"},
    {"param of no command", "param \"no_such_command\" \"x\"", builtin_case_error, "Not a command name"},
    {"param of no parameter", "param \"substr\" \"zz\"", builtin_case_error, "Not a parameter name"},
    {"param of an ambiguous prefix", "param \"sort\" \"key\"", builtin_case_error, "Ambiguous parameter name"},
    {"enum_index of a parameter without choices", "enum_index (param \"substr\" \"string\") \"x\"",
     builtin_case_error, "Choice parameter required"},
    {"sort of nothing", "$k[1] = 1; sort 0 $r $k", builtin_case_error, "Nothing to sort"},
    {"sort into no variable", "$k[1] = 1; sort 1 r $k", builtin_case_error, "Result array not found"},
    {"sort by a missing primary key", "sort 1 $r $no_keys", builtin_case_error, "Primary key array not found"},
    {"sort by a missing secondary key", "$k[1] = 1; sort 1 $r $k $no_keys", builtin_case_error,
     "Secondary key array not found"},
    {"sort by a missing tertiary key", "$k[1] = 1; sort 1 $r $k $k $no_keys", builtin_case_error,
     "Tertiary key array not found"},
    {"strparse into no variable", "strparse \"a b\" t", builtin_case_error, "Result array not found"},
    {"array_join of odd pairs", "$a[1][1] = 1; array_join $j $a $a 1 1 1", builtin_case_error, "Must be in pairs"},
    {"array_join of array 3", "$a[1][1] = 1; array_join $j $a $a 1 1 3 1", builtin_case_error,
     "Array number must be 1 or 2"},
    {"array_join of a missing array", "$a[1][1] = 1; array_join $j $a $none 1 1 1 1", builtin_case_error,
     "Array not found"},
    {"power of 0 to 0", "power 0 0", builtin_case_error, "Not a legal power"},
    {"square root of a negative number", "sqrt -4.", builtin_case_error, "[sqrt]  Not a legal number"},
    {"asin out of range", "asin 2", builtin_case_error, "must be between -1 and 1"},
    {"execute of no command", "execute \"no_such_command\"", builtin_case_error, "Command required"},
    {"beep below its range", "beep 10", builtin_case_error, "must be between 37 and 32767"},
};
// clang-format on
