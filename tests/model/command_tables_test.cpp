// Every row of the command tables of the title model, of geometry objects and of styles
// (and the files table's rows that replace parts of a graphic), held row by row against
// what the tables must be: name, result and flags, undo title, help text, and each
// parameter with its type, choices, default, flags, alternative name and, where the
// tables give one, its help text. A row is written as text so a difference reads plainly.
#include "command_table_rows.h"
#include "model_fixture.h"

#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "klang/kval.h"

#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// One command written out as text, filled by position in the tables below, so the order of these
// fields is part of the format. Check turns the registered row into the same text and compares
// strings, so a failure shows both sides in readable form.
struct EXPECTED_ROW {
    const char* name;
    // The flag words must stand in the order of the list in flags_text, since the whole string is
    // compared: "obj undoable value" matches, while "obj value undoable" would fail for the same
    // bits.
    const char* flags;   // result ("obj", "int", "real", "any", "none" for an own result), then the flags
    // The dash stands for a row whose display_name is null. Check puts the same dash on its side,
    // so a command that gains or loses its undo title fails.
    const char* title;   // "-" without an undo title
    const char* help;
    // Compared by position, so parameter order counts as well as content. Check allows two shorter
    // forms: an entry without a quoted help leaves the help uncompared, and an entry that is just
    // "type" holds the parameter's name alone. An empty list means the row must have no
    // parameters.
    std::vector<std::string> params;   // each "name: type[=default] [flags] [alt=x] [\"help\"]"
};

// Spells a four-byte class code as its four characters, highest byte first. The code 0x66626F78
// gives "fbox".
QString tag_text(uint32_t code)
{
    // Four characters are added in each case, so a short tag keeps its padding blank. That is why
    // the expected texts read "object:box =(screenbox)" and "object:tab =(null)", with a space
    // before the equals sign.
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(char16_t((code >> shift) & 0xff));
    return text;
}

// Writes a number the way the expected texts do, without trailing zeros: 100.0 becomes "100" and
// 0.01 stays "0.01".
QString number_text(double value)
{
    // Ten significant digits are kept, so a difference beyond the tenth digit does not show in the
    // comparison.
    return QString::number(value, 'g', 10);
}

// Writes the default with its equals sign, or nothing where there is none. The form tells the
// source apart: (x) is an expression kept as text, 'x' is a literal text, and a bare number is a
// constant or a routine's result. The tests run in order and the first that applies wins.
QString default_text(const PARAMETER_TABLE_ENTRY& p)
{
    // The expression is printed as it stands and not evaluated, so "=(safefbox)" or
    // "=(preference:wordwrap)" holds whatever the object or preference is at the time. A set flag
    // with a null text falls through to the cases below.
    if ((p.type_flags & PAR_TEXT_DEFAULT) && p.default_value.text)
        return QStringLiteral("=(%1)").arg(QString::fromUtf16(p.default_value.text));
    // A default that is worked out by a routine can only be seen by running it, so its result
    // depends on the state at the time of the call. The tests therefore hold the value the routine
    // gives in the fixture's set-up.
    if (p.default_routine) {
        KVAL value;
        // The second argument is null, so a default routine reached from here has to manage
        // without it.
        p.default_routine(value, nullptr);
        // A string result is quoted just like a literal text default, so the expected text does
        // not tell which of the two the table uses.
        if (value.type == KT::STRING)
            return QStringLiteral("='%1'").arg(k_text(value));
        // Any result that is not a string goes through k_real, so whole and fractional numbers are
        // written alike: 240 reads "=240" whatever number type the routine chose.
        return QLatin1Char('=') + number_text(k_real(value));
    }
    // An empty text still prints as "=''", which keeps a parameter with an empty default apart
    // from one with no default at all, such as "find: text".
    if (p.Type() == PT_TEXT && p.default_value.text)
        return QStringLiteral("='%1'").arg(QString::fromUtf16(p.default_value.text));
    // The flag decides and not the value, so a constant zero prints "=0" while a parameter without
    // a default prints nothing. For a choice this is the number and not the keyword: the group
    // parameter ends in "=21", which is its "letter" entry.
    if (p.type_flags & PAR_CONST_DEFAULT)
        return QLatin1Char('=') + QString::number(p.default_value.value);
    // Reached by a parameter without a default, such as "amount: real".
    return QString();
}

// Builds the type from the inside out: the base word, then the choices or the class it is limited
// to, then the list prefix. Each later step works on the text made so far, so their order shapes
// the result.
QString type_text(const PARAMETER_TABLE_ENTRY& p)
{
    // Indexed directly by Type(), so the words must stay in the order of the PT_ values and Type()
    // must lie between 0 and 7. A new parameter type needs its word at the matching place.
    static const char* const names[] = {"int", "real", "text", "choice", "object", "any", "name", "invalid"};
    QString type = QString::fromLatin1(names[p.Type()]);
    // The flag replaces the base word, so a switch reads "switch" whatever type it is stored as.
    // The tests that follow ask Type() again and are not affected by the changed word.
    if (p.type_flags & PAR_SWITCH)
        type = QStringLiteral("switch");
    if (p.Type() == PT_CHOICE && p.choices) {
        QStringList entries;
        // The loop has no end condition of its own: the end is marked by a flag on the last real
        // entry, not by an empty entry after it. A choice table must therefore have at least one
        // entry, and its final one must carry CHOICE_LAST.
        for (const CHOICE_TABLE_ENTRY* c = p.choices;; ++c) {
            // A star after the keyword marks a secret choice. The entry "node" with value 22 and
            // CHOICE_SECRET becomes "node*=22", so making a choice secret or public shows up as a
            // difference.
            entries << QStringLiteral("%1%2=%3")
                           .arg(QString::fromUtf16(c->keyword))
                           .arg((c->flags & CHOICE_SECRET) ? QStringLiteral("*") : QString())
                           .arg(c->value);
            // Tested after the entry is added, because the flagged entry is itself a choice.
            // Testing first would drop the last choice from the text.
            if (c->flags & CHOICE_LAST)
                break;
        }
        type += QLatin1Char('(') + entries.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    // A class code of zero adds nothing and leaves plain "object", so a parameter without a class
    // limit can be told from one such as "object:font".
    if (p.Type() == PT_OBJECT && p.class_code)
        type += QLatin1Char(':') + tag_text(p.class_code);
    // Comes last so that the prefix stands before the finished type, as in "list:text" or
    // "list:any".
    if (p.type_flags & PAR_LIST)
        type = QStringLiteral("list:") + type;
    return type;
}

// Joins name, type, default, flag words, alternative name and help in that fixed order, for
// instance "extra_space: real=4 alt=spacejustify". Without with_help the text ends before the
// help, which lets a caller test how the rest ends.
QString param_text(const PARAMETER_TABLE_ENTRY& p, bool with_help)
{
    QString text = QString::fromUtf16(p.name) + QStringLiteral(": ") + type_text(p) + default_text(p);
    // The order here is the order in the text, so the expected entries must say "always lines" and
    // "always secret". A flag that is missing from this list is not printed here. The switch, list
    // and default flags have already shaped the text through type_text and default_text.
    const std::pair<uint32_t, const char*> flags[] = {
        {PAR_ALWAYS_WRITTEN, "always"}, {PAR_SECRET, "secret"},     {PAR_LINES, "lines"},
        {PAR_FILE, "file"},             {PAR_OPTIONAL, "optional"}, {PAR_AS_GIVEN, "asgiven"},
    };
    for (const auto& [bit, word] : flags)
        if (p.type_flags & bit)
            text += QLatin1Char(' ') + QString::fromLatin1(word);
    if (p.alternative_name)
        text += QStringLiteral(" alt=") + QString::fromUtf16(p.alternative_name);
    // The blank and double quote that open the help are what Check looks for when it cuts the help
    // off. Defaults are written with single quotes, so the first such pair normally starts the
    // help.
    if (with_help && p.help)
        text += QStringLiteral(" \"%1\"").arg(QString::fromUtf16(p.help));
    return text;
}

// Writes the result word and then the flag words, as in "obj undoable value". This is the whole of
// what the second field of an expected row is compared with.
QString flags_text(const COMMAND_TABLE_ENTRY& row)
{
    // Indexed by ResultType() and so bound to the same order of types as the list in type_text.
    // Here the object type reads "obj" and not "object", and the expected rows rely on that
    // difference.
    static const char* const results[] = {"int", "real", "text", "choice", "obj", "any", "name", "invalid"};
    // With CMD_OWN_RESULT the result type is not looked at, so a row that sets both the flag and a
    // type still reads "none".
    QString text = (row.flags & CMD_OWN_RESULT) ? QStringLiteral("none") : QString::fromLatin1(results[row.ResultType()]);
    // As with the parameter flags, this order fixes the order of the words: "value" before
    // "secret" before "listpos", as in the spline row's "obj value secret listpos".
    const std::pair<uint16_t, const char*> flags[] = {
        {CMD_UNDOABLE, "undoable"}, {CMD_VALUE, "value"}, {CMD_SECRET, "secret"},
        {CMD_LIST_POSITIONAL, "listpos"}, {CMD_UNDO_MACRO, "undomacro"}, {CMD_STATEMENT, "statement"},
        {CMD_NO_LEARN, "nolearn"},
    };
    for (const auto& [bit, word] : flags)
        if (row.flags & bit)
            text += QLatin1Char(' ') + QString::fromLatin1(word);
    return text;
}

using command_rows::table_of;

// ---- shared runs of parameters ----

using PARAMS = std::vector<std::string>;

// Lets a row be put together from shared runs and its own entries, in reading order. It has to be
// declared before the tables, whose initialisers use it.
PARAMS operator+(PARAMS a, const PARAMS& b)
{
    // The left operand arrives as a copy, so appending to it leaves shared runs such as layer_head
    // unchanged for the next row.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The opening parameters shared by rectangle and ellipse. The constants from here on must stand
// above the tables that use them, since objects at namespace level in one source file are
// initialised in order of their definition. The field row has many of the same parameters but in
// another order, so it writes them out.
const PARAMS layer_head = {
    "box: object:fbox=(safefbox)", "look: object:look=(look)", "xform: object:xfrm=(identity)",
    "same_priority: switch=0", "show: switch=1", "attach: switch=1 secret", "add: switch=0", "lock: switch=0",
    "keyhole: switch=0", "layer_name: text=''",
};
// Ends without a default because the users differ: layer_tail adds "=6" (none) and the field row
// adds "=0" (string). It is a std::string so that the literal can be appended to it.
const std::string string_usage = "string_usage: choice(none=6,string=0,clock=5,macro=2,query=1,replace=3,sql=4)";
// The closing parameters of rectangle and ellipse. Rectangle puts its own "associated" entry
// between the head and this run, while ellipse joins the two directly.
const PARAMS layer_tail = {
    "string: text=''", string_usage + "=6", "frequency: real=0", "automation_id: int=0",
    "macro_for_autoupdate_result: text=''",
};
// Shared by letter, text_control and newline. In letter and text_control it follows the character
// or code, while newline has nothing before it.
const PARAMS letter_options = {
    "font: object:font=(font)", "look: object:look=(look)", "tx: real=0 lines", "ty: real=0 lines",
};
const std::string attach_secret = "attach: switch=1 secret";
// Carries its default, 31 for "selected", so it is used whole. A change to these choices must hold
// for kern and for the transform commands alike, since they all take this one text.
const std::string transform_what =
    "what: choice(cursor=38,selected=31,word=23,row=24,rowend=10,tabend=33,all=26,field=25,font=34,look=35,style=36)=31";
// The default of -1 is the "none" entry, so it is a listed choice and not a mark for a missing
// value.
const std::string pin = "pin: choice(none=-1,nw=3,ne=2,se=1,sw=0)=-1";
// Starts at the colon so that each row can put its own parameter name in front: "status" + on_off
// gives "status: choice(on=1,off=0)=1 always". Rows with a help text, such as insert, add it after
// this.
const std::string on_off = ": choice(on=1,off=0)=1 always";
const PARAMS scales = {"s: real=1", "sx: real=1", "sy: real=1"};
const PARAMS xy = {"x: real=0", "y: real=0"};
// The same two parameters serve the face, edge, shadow, frame, underline, background and
// subbackground shader commands, so a change here has to be true of all seven.
const PARAMS shader_hide = {"shader: object:shdr=(null)", "hide: switch=0"};
const std::string group = "group: choice(letter=21,word=23,page=39,row=24)=21";
// Has neither name nor default, because it serves two parameter names, nonnative_aspect and
// how_to_scale_to_target. The rows also end it differently: the texture command adds "=0 always",
// the file commands just "=0".
const std::string nonnative = "choice(scale=0,clip=1,pad=2,no_scaling=3)";
const std::string unknown_resolution = "choice(scale_full_screen=0,preserve_height=1,preserve_width=2,no_scaling=3)";

// Rows are looked up by name, so their order here is free, but their number is held by the test
// below. A command added to the table needs a row here and a new count in both expectations. Most
// parameters leave out the help, so a changed parameter help goes unnoticed except where one is
// written, as for insert or associate_clip.
const std::vector<EXPECTED_ROW> title_model_rows = {
    // Creation commands.
    {"root", "obj value", "-", "Create a ROOT node and initialize the hierarchy", {"xform: object:xfrm=(identity)"}},
    {"rectangle", "obj undoable value", "rectangle", "Create a RECTANGLE",
     layer_head + PARAMS{"associated: text=''"} + layer_tail},
    {"ellipse", "obj undoable value", "ellipse", "Create an ELLIPSE", layer_head + layer_tail},
    {"field", "obj undoable value", "text field", "Create a text FIELD",
     PARAMS{"box: object:fbox=(safefbox)", "look: object:look=(look)", "xform: object:xfrm=(identity)",
            "font: object:font=(font)", "baseline: object:curv=(null)", "tablist: object:tab =(null)",
            "horizontal: choice(left=2,right=3,center=4,full=5,spread=6,off=1)=1",
            "vertical: choice(top=7,bottom=8,center=4,full=5,baseline=9,off=1)=1", "extra_space: real=4 alt=spacejustify",
            "wordwrap: switch=(preference:wordwrap)",
            "auto_size: choice(off=1,scale_to_fit=2,shrink_to_fit=3)=1 alt=autosize", "string: text=''",
            string_usage + "=0", "frequency: real=0", "same_priority: switch=0", "show: switch=1", attach_secret,
            "add: switch=0", "maintain_aspect: switch=0 secret", "lock: switch=0", "keyhole: switch=0",
            "layer_name: text=''", "automation_id: int=0", "macro_for_autoupdate_result: text=''"}},
    {"letter", "obj undoable value", "typing", "Add a LETTER to a text field",
     PARAMS{"character: text=''"} + letter_options +
         PARAMS{"code: int=0", "insert: switch=1", "show: switch=1", attach_secret, "control_info: real=0"}},
    {"text_control", "obj undoable value", "typing", "Add a text control code to a field",
     PARAMS{"code: choice(newline=10,tab=9,centerrow=5,left=11,center=1,right=2,decimal=3,speed=12)"} + letter_options +
         PARAMS{attach_secret, "control_info: real=0"}},
    {"newline", "obj undoable value", "typing", "Add a newline to a field", letter_options + PARAMS{attach_secret}},
    {"tablist", "obj value", "-", "Create a TABLIST",
     {"list: list:any", "decimal_tab: text=(preference:decimal_tab) always"}},
    {"fbuf_to_texture", "obj value", "-", "Create a TEXTURE shader from an FBUF", {"fbuf: object:fbuf"}},
    {"texture", "obj value", "-", "Create a TEXTURE shader",
     {"name: text='' file alt=pict_name", "opacity: real=100", group,
      "hgroup: choice(left=0,center=1,right=2,left+right=3)=1 alt=hzgroup",
      "vgroup: choice(top=0,middle=1,baseline=2,bottom=3)=1 alt=vtgroup", "tx: real=0", "ty: real=0",
      "nonnative_aspect: " + nonnative + "=0 always", "unknown_resolution: " + unknown_resolution + "=0 always",
      "scale_to_target: switch=0 secret", "how_to_scale_to_target: " + nonnative + "=0 always secret",
      "replaceable: switch=0", "sx: real=100", "sy: real=100",
      "autoscale: choice(none=0,fit=1,crop=2,preserve=3,scale*=1,clip*=2,pad*=3)=1 always"}},
    {"ramp", "obj value", "-", "Create a RAMP shader",
     {"top_left: object:colr=(red) always alt=topleftcolor", "top_right: object:colr=(red) always alt=toprightcolor",
      "bottom_left: object:colr=(blue) always alt=botleftcolor",
      "bottom_right: object:colr=(blue) always alt=botrightcolor", "opacity: real=100", "vscale: real=100 alt=vtscale",
      "hscale: real=100 alt=htscale", "hilight_enabled: switch=0 alt=hilite_enabled",
      "hilight_hoffset: real=0 alt=hilitehzoffset", "hilight_voffset: real=0 alt=hilitevtoffset",
      "hilight_direction: real=45 alt=hilitedirection", "hilight_thickness: real=6 alt=hilitethickness",
      "hilight_color: object:colr=(white) always alt=hilitecolor", group}},
    {"keyhole", "obj value", "-", "Create a KEYHOLE shader", {}},
    {"debug_options", "obj value secret", "-", "Debug options for Kavo",
     {"ugly: switch=0", "wire_over: switch=0", "idle_slice: int=50", "read_timeout: int=1000", "gm_trace: switch=0",
      "gm_sanity: switch=0", "fastread: switch=0", "tvres: switch=0", "double_buffer: switch=1",
      "render_onboard: switch=0", "alpha: switch=1", "desktop: switch=1",
      "wire: choice(sometimes=0,always=1,never=2)=0", "cache_size: int=0", "markers: switch=1",
      "prompt_if_converting: switch=0"}},

    // Text commands.
    {"type", "none undoable value", "typing", "Type a list of strings", {"list: list:text"}},
    {"text_cursor", "none undoable value", "typing", "Move the text cursor",
     PARAMS{"direction: choice(home=1,end=2,left=3,right=4,up=5,down=6,wordbegin=7,wordend=8,rowbegin=9,rowend=10,"
            "nextword=11,prevword=12,nextrow=13,prevrow=14,nexttab=15,prevtab=16,insert_row=17,nearest=19,scroll=41,"
            "set_position=42,goto_row_column=18)=1 always"} +
         xy + PARAMS{"select: switch=0", "pixel: switch=0"}},
    {"select", "none undoable value", "selecting", "Select text characters and/or layers in a graphic",
     {"what: choice(none*=20,letter=21,node*=22,word=23,row=24,rowend=10,tabend=33,field=25,all=26,letters=37,"
      "layers=43,clear=29,font=34,look=35,style=36,more=28,nomore=27,all_at_tab=44)=20"}},
    {"text_delete", "none undoable", "typing", "Delete text",
     {"what: choice(letter=21,word=23,row=24,rowend=10,tabend=33,field=25,previous=30,all=26,selected=31)=21 "
      "always"}},
    {"case", "none undoable", "typing", "Change text case",
     {"func: choice(capitalize=0,lower=1,upper=2)=0 always",
      "what: choice(selected=31,letter=21,node*=22,word=23,row=24,rowend=10,field=25,all=26,select_or_all=32)=32"}},
    {"leading", "none undoable", "leading adjustment", "Ajust character leading (spacing between rows of text)",
     {"amount: real", "direction: choice(up=5,down=6)=5 always", "select: switch=0", "pixel: switch=0",
      "individual: switch=1"}},
    {"row_exchange", "none undoable", "row exchange", "Exchange adjacent rows of text",
     {"direction: choice(up=5,down=6)=6 always"}},
    {"text_find", "obj undoable", "find/replace", "Find and optionally replace text",
     {"find: text", "replace: text optional", "match_case: switch=0", "whole_word: switch=0", "reverse: switch=0",
      "all: switch=0", "quiet: switch=0"}},
    {"text_replace", "obj undoable", "text replace", "Replace selected text", {"replace: text optional"}},
    {"shift_row", "none undoable value", "row shift", "Shift the cursor row vertically",
     {"amount: real=0", "pixel: switch=0"}},
    {"justify", "none undoable value", "justification", "Set justification rules for current text field",
     {"horizontal: choice(left=2,right=3,center=4,full=5,spread=6,off=1,unchanged=10)=10",
      "vertical: choice(top=7,bottom=8,center=4,full=5,baseline=9,off=1,unchanged=10)=10"}},
    {"kern", "none undoable value", "kerning", "Adjust kerning (spacing between letters)",
     {"kern: real", "direction: choice(right=4,left=3)=4 always", transform_what, "pixel: switch=0"}},
    {"insert", "none undoable", "insert/typeover", "Set insert/typeover status for typing",
     {"value" + on_off + " \"Insert status (off=typeover)\""}},
    {"bold", "none undoable", "bold", "Set the current font to bold", {"status" + on_off}},
    {"italic", "none undoable", "italic", "Set the current font to italic", {"status" + on_off}},
    {"small_cap", "none undoable", "small caps",
     "Set the current font to display small capital letters in place of lower case letters", {"status" + on_off}},
    {"center_row", "none undoable", "center row", "Center the current row of text", {"value" + on_off + " \"On or off\""}},
    {"tabs_to_spacers", "none undoable secret", "tabs", "Convert tabs to spacers", {}},
    {"wordwrap", "none undoable", "word wrap", "Turn word wrapping on and off", {"status" + on_off}},
    {"text_to_field", "none undoable", "text to field", "Put selected text in new field", {"multiple: switch=0"}},
    {"tab_set", "none undoable", "tab", "Add a tab stop at the cursor position",
     {"type: choice(left=11,center=1,right=2,decimal=3)=11"}},
    {"tab_clear", "none undoable", "tab clear", "Remove the tab stop at the cursor position", {"all: switch=0"}},
    {"diddle", "none secret", "-", "Just for testing", {"count: int=500"}},

    // Transform and layer commands.
    {"origin", "none undoable value", "origin change", "Set origin of characters or layers", xy + PARAMS{transform_what}},
    {"translate", "none undoable value", "translation", "Translate (move) characters or layers",
     xy + PARAMS{transform_what, "pixel: switch=0"}},
    {"move", "none undoable value", "moving", "Move characters or layers", xy + PARAMS{transform_what, "pixel: switch=0"}},
    {"position", "none undoable value", "positioning", "Position characters or layers",
     xy + PARAMS{transform_what, "pixel: switch=0"}},
    {"scale", "none undoable value", "scaling", "Scale characters or layers",
     scales + PARAMS{pin, transform_what, "absolute: switch=0"}},
    {"size", "none undoable value", "sizing", "Adjust the size of characters or layers",
     scales + PARAMS{pin, transform_what}},
    {"width", "none undoable value", "width change", "Set the width of characters or layers",
     {"width: real", transform_what}},
    {"height", "none undoable value", "height change", "Set the height of characters or layers",
     {"height: real", transform_what}},
    {"rotate", "none undoable value", "rotation", "Rotate characters or layers",
     {"rz: real", transform_what, "absolute: switch=0"}},
    {"skew", "none undoable value", "skewing", "Skew characters or layers",
     {"skew: real", pin, transform_what, "absolute: switch=0"}},
    {"full_screen", "none undoable value", "full screen", "Make the current layer full screen size", {}},
    {"show", "none undoable value", "layer change", "Show/hide selected layers", {"visible: int"}},
    {"lock", "none undoable value", "layer change", "Lock/unlock selected layers", {"lock: int"}},
    {"layer_select", "none undoable", "layer selection", "Select a layer",
     {"which: choice(layer=0,next=1,previous=2,first=3,last=4)", "number: int=0"}},
    {"layer_position", "none undoable", "layer order", "Reorder layers",
     {"command: choice(set=5,forward=6,backward=7,to_front=8,to_back=9)", "number: int=0"}},
    {"layer_delete", "none undoable", "layer deletion", "Delete the current layer", {}},
    {"reorder_layers", "none", "-", "reorder layers in graphic",
     {"direction: choice(vertically=0,horizontally=1) \"Reorders layers horizontally or vertically\""}},
    {"scroll", "none undoable value", "scroll status", "Enable/disable vertical and horizontal scrolling",
     {"horizontal: choice(off=0,on=1,unchanged=2)=2", "vertical: choice(off=0,on=1,unchanged=2)=2"}},

    // Detail shaders, background and test pictures.
    {"face_shader", "none undoable value", "face shader", "Change face shader", shader_hide},
    {"edge_shader", "none undoable value", "edge shader", "Change edge shader", shader_hide},
    {"shadow_shader", "none undoable value", "shadow shader", "Change shadow shader", shader_hide},
    {"frame_shader", "none undoable value", "frame shader", "Change frame shader", shader_hide},
    {"underline_shader", "none undoable value", "underline shader", "Change underline shader", shader_hide},
    {"background_shader", "none undoable value", "background shader", "Set the background shader", shader_hide},
    {"subbackground_shader", "none value secret", "-", "Set the subbackground shader", shader_hide},
    {"colorbars", "none undoable", "color bars", "Create a background of color bars in the current graphic", {}},
    {"layers_to_bgd", "none undoable", "layers to bgd", "Combine all layers, put result into background", {}},
    {"bgd_to_layer", "none undoable", "bgd to layer", "Put background into its own layer", {}},
    {"unshape", "none undoable secret", "unshaping", "Unshape background", {"widen: int=0", "threshold: int=0"}},
    {"duplicate_line", "none undoable secret", "unshaping", "Duplicate a scan line", {"line: int=0"}},
    {"motion_suppress", "none undoable", "motion suppress", "Suppress motion of background",
     {"field_number: int=1", "interpolate: switch=1"}},
    {"mask_key_luma", "none undoable", "mask key luma", "Mask key signal based on luminance",
     {"clear_threshold: object:colr=(black) always", "tolerance: int=10",
      "mask_sense: choice(darker=0,lighter=1)=0 always"}},
    {"mask_key_color", "none undoable", "mask key color", "Mask key signal based on color",
     {"color: object:colr=(black) always", "tolerance: int=10"}},
    {"multiburst", "none undoable", "multiburst", "Create a background of multiburst in the current graphic",
     {"key: switch=0"}},
    {"bordertest", "none undoable secret", "border test", "Create a background showing screen border",
     {"key: switch=0", "border_size: int=2", "border_color: object:colr=(white)"}},
    {"keyer_test", "none undoable", "keyer test",
     "Create a background to adjust the timing, clip and gain of a keyer in the current graphic", {}},
    {"grab", "none undoable", "grab", "Grab a frame of input video", {"two_frames: switch=0"}},
    {"grab_alpha_options", "none", "-", "Set Alpha and Shaping options for Grab",
     {"in_alpha: switch=0", "in_shaped: switch=0"}},

    // Document associations and diagnostics.
    {"associate_clip", "none undoable value", "-", "Associate internal clip name with current graphic",
     {"name: text='' file \"Name of clip\""}},
    {"associate_ext_clip", "none undoable value", "-", "Associate external clip name with current graphic",
     {"name: text='' file \"Media ID of clip\""}},
    {"associate_effect", "none undoable value", "-", "Associate effect with current graphic",
     {"name: text='' file \"Name of effect\"", "override_rate: switch=0 \"Override rate?\"", "rate: real=2 \"Rate\""}},
    {"cacheclear", "none value secret", "-", "Clear the glyph manager cache", {"force_all: switch=0"}},
    {"glyphmgrdump", "none value secret", "-", "Dump the glyph manager", {}},
    {"typefacedump", "none value secret", "-", "Dump the Typeface List", {}},
    {"timer", "none value secret", "-", "Debug Timer",
     {"function: choice(enable=0,disable=1,clear=2,dump=3,sample=4,effect=5)=3 always", "value: int=1"}},
};

// Every parameter here has its help written out, so a change of wording in the geometry table
// fails the test. Defaults of expression type, such as "(screenbox)", are held as text, while
// numbers are held as values.
const std::vector<EXPECTED_ROW> geometry_rows = {
    {"xform", "obj value", "-", "Create an XFORM object",
     {"ox: real=0 lines \"X origin\"", "oy: real=0 lines \"Y origin\"", "oz: real=0 lines \"Z origin\"",
      "s: real=1 \"XYZ scale\"", "sx: real=1 \"X scale\"", "sy: real=1 \"Y scale\"", "sz: real=1 \"Z scale\"",
      "rx: real=0 \"X rotate (pitch)\"", "ry: real=0 \"Y rotate (yaw)\"", "rz: real=0 \"Z rotate (roll)\"",
      "tx: real=0 lines \"X translate\"", "ty: real=0 lines \"Y translate\"", "tz: real=0 lines \"Z translate\"",
      "kxy: real=0 \"Skew X with respect to Y (in degrees)\"", "kxz: real=0 \"Skew X with respect to Z (in degrees)\"",
      "kyx: real=0 \"Skew Y with respect to X (in degrees)\"", "kyz: real=0 \"Skew Y with respect to Z (in degrees)\"",
      "kzx: real=0 \"Skew Z with respect to X (in degrees)\"", "kzy: real=0 \"Skew Z with respect to Y (in degrees)\"",
      "local: switch=0 secret \"Origin rel to stills center (transform only)\""}},
    {"box2fbox", "obj value", "-", "Given a BOX, create and return the equivalent FBOX object",
     {"box: object:box =(screenbox) \"The BOX to convert to an FBOX\""}},
    {"fbox2box", "obj value", "-", "Given an FBOX, create and return the equivalent BOX",
     {"fbox: object:fbox=(screenfbox) \"The FBOX to convert\""}},
    // The sides default to the world rectangle: the fixture's world is 640 by 480.
    {"fbox", "obj value", "-", "Create an FBOX, a floating-point box",
     {"top: real=240 always lines \"Top\"", "bottom: real=-240 always lines \"Bottom\"",
      "left: real=-320 always lines \"Left\"", "right: real=320 always lines \"Right\""}},
    {"curve", "obj value", "-", "Create a CURVE for use as a text baseline",
     {"list: list:any \"List of codes and point coordinates\""}},
    {"world2line", "int value", "-", "Given a vertical world coordinate, return equivalent scan line",
     {"worldline: real \"Value of vertical coordinate in world space\""}},
    {"world2dot", "int value", "-", "Given a horizontal world coordinate, return equivalent dot number",
     {"worlddot: real \"Value of horizontal coordinate in world space\""}},
    {"line2world", "real value", "-", "Given a scan line number, return equivalent world coordinate",
     {"line: int \"Scan line number (1 to @lines)\""}},
    {"dot2world", "real value", "-", "Given a dot number, return equivalent world coordinate",
     {"dot: int \"Dot number (1 to @dots)\""}},
    {"node", "obj value secret", "-", "Create a NODE and attach it to the hierarchy",
     {"xform: object:xfrm=(identity) \"Transform\"",
      "insert: switch=0 \"Insert the node, instead of adding as a child\"", "attach: switch=1 \"Attach?\""}},
    {"spline", "obj value secret listpos", "-", "Create a SPLINE",
     {"list: list:any \"A list of spline codes and values\"", "time: real=0 \"Time of next knot\"",
      "increment: real=1 \"Knot spacing\"", "tension: real=0 \"Tension at next TCB knot\"",
      "continuity: real=0 \"Continuity at next TCB knot\"", "bias: real=0 \"Bias at next TCB knot\"",
      "dynamic: switch=1 \"Initialize spline at every evaluation\"",
      "value: any=0 secret \"Value at current time (read only)\""}},
    {"splineval", "any value secret", "-", "Evaluate a SPLINE at a specific time",
     {"spline: object:spln \"Spline object to evaluate\"", "time: real \"When to evaluate spline\"",
      "normalize: switch=1 \"Scale knot times to range from 0 to 1\"",
      "attach: switch=1 \"Attach result of splineval\"", "geometric: switch=0 \"Use geometric times\""}},
    {"point", "obj value secret", "-", "Create a PT",
     {"x: real lines \"X coordinate\"", "y: real lines \"Y coordinate\"", "z: real=0 lines \"Z coordinate\""}},
    {"path", "obj value secret", "-", "Create a SPLINE of XFORMs along a 'path' CURVE",
     {"path: object:curv \"Path to use\"", "path2: object:curv=(null) secret \"Second path for scale and twist\"",
      "corners: choice(discontinuous=1,averaged=2,rounded=3)=1 \"How should corners within the path be treated?\"",
      "real_beztang: switch=1 secret \"Set if using real tangents at inner Bezier ctrl pts\"",
      "scale_bez: switch=0 secret \"Set to scale at inner Bezier ctrl pts\"",
      "flatness: real=0.01 secret \"Flatness limit for curve subdivision (0 = none)\""}},
};

// Just the quoted help without a blank in front, so each row's own text has to end in one before
// adding this. Underline has a different shader help and does not use it.
const std::string detail_shader_help = "\"Shader used to render this detail\"";
const std::string blur = "blur: real=0 \"Blur amount (0-100)\"";
const std::string hide = "hide: switch=0 \"Hide this detail?\"";
// A function because each detail has its own default: face 10, underline 20, edge 30, shadow 40
// and frame 50.
std::string priority(int value)
{
    // The parameter is real, but its default is printed without decimals, so the value is taken as
    // an int here. Passing a double to std::to_string would give "10.000000" and match nothing.
    return "priority: real=" + std::to_string(value) + " \"Priority for rendering\"";
}
// Builds the entry for a given default: 1 ("this") for face, frame, edge and shadow, and 2
// ("merged") for underline.
std::string export_shape(int value)
{
    return "export: choice(previous=0,this=1,merged=2)=" + std::to_string(value) + " \"Shape to export to next detail\"";
}
// Used by edge and shadow, where it stands directly before the export entry. Face, underline and
// frame have no import parameter.
const std::string import_shape =
    "import: choice(previous=0,face=1,underline=2,frame=3)=0 \"Shape to import for this detail\"";
// The open parameter list of layer_edit, font_edit, look_edit and detail_edit. The rows that use
// it also carry "listpos" among their flags. In detail_edit it comes second, after the index.
const std::string edit_list = "params: list:any asgiven \"New parameter value\"";

// Data alone is held here, whether or not a command can run yet: 15 of these 24 rows are still
// bound to placeholders, which the last test checks. Nearly every parameter gives its help;
// look_replace does not, so the help of its parameter is not compared.
const std::vector<EXPECTED_ROW> style_rows = {
    {"font", "obj value", "-", "Create a FONT",
     {"typeface: text='Arial' file \"Name of TYPEFACE\"", "xform: object:xfrm=(null) \"Transform (note: no longer used)\"",
      "size: real=1 lines \"Size (in screen units)\"", "width: real=100 \"Width (compression percentage)\"",
      "kerning: real=0 \"Extra horizontal spacing (in font units)\"",
      "leading: real=0 \"Extra vertical spacing (in font units)\"",
      "spacing: choice(proportional=0,monospace=1,digits=2)=0 \"Letter spacing\"",
      "small_cap: switch=0 secret \"Use small caps in place of lower case letters\"",
      "capitalization: choice(normal=0,smallcaps=1,allcaps=2,allsmalls=3,words=4)=0 \"Letter spacing\"",
      "ligature: switch=0 \"Create ligatures (ae, fi, fl, oe, ...)\"",
      "capsize: switch=0 secret \"Archaic parameter maintained for compatibility\"",
      "xresolution: int=1 \"Horizontal subpixel resolution\"", "yresolution: int=1 \"Vertical subpixel resolution\"",
      "filter: choice(hard=0,medium=1,soft=2,very_soft=3,custom*=4)=1 \"Filter type\"",
      "charlist: text='' \"Pre-rendered characters\"",
      "accent: switch=0 \"Include accent characters in pre-rendered font\"", "name: text='' file \"Font name\"",
      "filtertype: choice(box_wide=1,tent_wide=2,gauss_wide=3,nice2_wide=4,box_narrow=5,tent_narrow=6,gauss_narrow=7,"
      "nice2_narrow=8)=3 secret \"Filter type\"",
      "filterscale: int=50 secret \"Filter scale (percent)\"", "bold: switch=0 \"Use bold version of font\"",
      "italic: switch=0 \"Use italic version of font\"", "rotate: real=0 \"Rotation amount\"",
      "skew: real=0 \"Skew amount\"", "keyboard: text='00000409' \"Keyboard layout\"",
      "orientation: choice(left_to_right=1,right_to_left=2,top_to_bottom=3,top_to_bottom_rotated=4)=1 secret "
      "\"Typing orientation\"",
      "contextual_quotes: switch=0 \"Opening and closing quotes from context\""}},
    {"look", "obj value", "-", "Create a LOOK", {"details: list:any=(whiteface) \"List of details for this LOOK\""}},
    {"face", "obj value", "-", "Create a FACE detail",
     {"shader: object:shdr=(white) " + detail_shader_help, blur, hide, priority(10), export_shape(1)}},
    {"underline", "obj value", "-", "Create an UNDERLINE detail",
     {"shader: object:shdr=(underline_shader) always \"Shader for rendering\"", blur,
      "shape: choice(square=1,round=2)=1 \"Shape\"", "height: real=100 \"Height (percent of default)\"",
      "width: real=0 \"Extra width (font units)\"", "offset: real=0 \"Vertical offset from default position (font units)\"",
      "hzoffset: real=0 \"Horizontal offset from default position (font units)\"",
      "spaces: switch=1 \"Underline space characters?\"", hide, priority(20), export_shape(2)}},
    {"frame", "obj value", "-", "Create a FRAME detail",
     {"shader: object:shdr=(blue) " + detail_shader_help, blur, "shape: choice(square=1,round=2)=1 \"Shape\"",
      "descender: switch=1 \"Extend frame down to include descenders?\"", "height: real=140 \"Height (font units)\"",
      "width: real=20 \"Extra width (font units)\"", "hzoffset: real=0 \"Horizontal offset (font units)\"",
      "vtoffset: real=0 \"Vertical offset (font units)\"", "spaces: switch=1 \"Frame spaces between characters?\"",
      hide, priority(50), export_shape(1)}},
    {"edge", "obj value", "-", "Create an EDGE detail",
     {"shader: object:shdr=(black) " + detail_shader_help, blur, "shape: choice(round=1,square=2)=1 \"Shape\"",
      "type: choice(filled=1,outer=2,inner=3,border=4)=1 \"Type\"", "size: real=4 \"Size (font units)\"", hide,
      priority(30), import_shape, export_shape(1)}},
    {"shadow", "obj value", "-", "Create a SHADOW detail",
     {"shader: object:shdr=(black) " + detail_shader_help, blur, "type: choice(drop=1,deep=2)=1 \"Type\"",
      "direction: real=135 \"Direction of shadow (degrees)\"", "distance: real=10 \"Distance (font units)\"", hide,
      priority(40), import_shape, export_shape(1)}},
    {"set_style_preset", "none undoable", "style preset", "Set one of the style presets to the current style",
     {"number: int=0 \"Preset number (1-8)\""}},
    {"select_style_preset", "none undoable", "style preset", "Set the current style from one of the style presets",
     {"number: int=0 \"Preset number (1-8)\""}},
    {"pick_style", "none undoable", "style", "Set the current style from the selected character", {}},
    {"pick_font", "none undoable", "font", "Set the current font from the selected character", {}},
    {"pick_look", "none undoable", "look", "Set the current look from the selected character", {}},
    {"pick_presets", "none undoable", "style presets", "Set the Style Presets from the current graphic", {}},
    {"set_shader_preset", "none undoable", "shader preset", "Set one of the shader presets to the current shader",
     {"number: int=0 \"Preset number (1-18)\""}},
    {"select_shader_preset", "none undoable undomacro", "shader preset",
     "Set the current shader from one of the shader presets", {"number: int=0 \"Preset number (1-18)\""}},
    {"layer_edit", "none undoable value listpos", "layer change", "Edit the current layer", {edit_list}},
    {"font_change", "none undoable value", "font change", "Change name or size of font",
     {"name: text='' file \"Name of TYPEFACE\"", "size: real=0 \"Size (in screen units)\""}},
    {"font_edit", "none undoable value listpos", "font change", "Edit the current font", {edit_list}},
    {"look_replace", "none undoable value", "look replace", "Replace the current look", {"look: object:look"}},
    {"look_edit", "none undoable value listpos", "look change", "Edit the current look", {edit_list}},
    {"detail_set", "none undoable value listpos", "detail set", "Set current detail",
     {"index: int=1 \"Position of detail to set as current\""}},
    {"detail_edit", "none undoable value listpos", "detail change", "Edit current detail",
     {"index: int=1 \"Position of detail to edit\"", edit_list}},
    {"detail_insert", "none undoable", "detail insertion", "Insert a detail into the current look",
     {"detail: object:detl \"Detail to insert\"", "index: int=1 \"Position to insert new detail\""}},
    {"detail_delete", "none undoable", "detail deletion", "Delete a detail from the current look",
     {"index: int \"Index of detail to delete (1 is first detail)\""}},
};

// Just the start of the text, because the choices that follow come from the document kinds the
// program registers and are not spelled out in full.
const std::string document_type = "type: choice(";
// A selection from the files table and not the whole of it, so its test makes no row count. The
// bare "type" entries hold the parameter's name and place; the type itself is looked at once, on
// replace_texture.
const std::vector<EXPECTED_ROW> graphic_file_rows = {
    {"replace_background", "int undoable", "replace bgd", "Replace the background in the current graphic",
     {"name: text file", "type", "nonnative_aspect: " + nonnative + "=0",
      "unknown_resolution: " + unknown_resolution + "=0"}},
    {"replace_layers", "int undoable", "replace layers", "Replace the layers in the current graphic",
     {"name: text file", "type", "nonnative_aspect: " + nonnative + "=0"}},
    {"replace_bgd_key", "int undoable", "replace bgd key", "Replace the key of the background for the current graphic",
     {"name: text file", "type"}},
    {"replace_texture", "int undoable", "replace texture", "Replace a replaceable texture the current graphic",
     {"name: text file", "type"}},
    {"replace_texture_by_name", "int undoable", "replace texture",
     "Replace all matching textures in the current graphic", {"orig_name: text file", "new_name: text file", "type"}},
};

// Built on ModelTest because some defaults are worked out by routines when the text is made. Check
// and RowCount complement each other: Check goes from the expected rows to the registered ones,
// and RowCount shows when the table has a row that no expectation names.
class CommandTablesTest : public ModelTest {
protected:
    // Each expected row against the command of its name in the index: the table it stands
    // in, its flags, undo title, help text and parameters.
    void Check(const std::vector<EXPECTED_ROW>& rows, int table)
    {
        for (const EXPECTED_ROW& expected : rows) {
            // The same expectations run for every row, so the line of a failure would not tell
            // which command it concerns. The trace adds the name to each message.
            SCOPED_TRACE(expected.name);
            KCOMMAND* command = find_command(QString::fromLatin1(expected.name));
            // The row is read through this pointer, so a missing command has to stop here. The
            // stop ends Check alone: the remaining rows are not compared, but the test that called
            // it goes on.
            ASSERT_NE(command, nullptr);
            // Must stay a reference to the registered row. table_of finds the table by comparing
            // addresses, so a copy would belong to no table and give 0.
            const COMMAND_TABLE_ENTRY& row = *command->row;
            // Guards against a command of the same name being found in another table, even if its
            // data happened to match.
            EXPECT_EQ(table_of(&row), table);
            // The conversion to std::string makes this a comparison of contents; two plain
            // character pointers would be compared by address.
            EXPECT_EQ(flags_text(row).toStdString(), expected.flags);
            // The field on the row just tells whether there is a title. The text comes from
            // command_display_name by the command's name, so the lookup is tested together with
            // the data.
            const QString title = row.display_name ? command_display_name(QString::fromLatin1(expected.name))
                                                   : QStringLiteral("-");
            EXPECT_EQ(title.toStdString(), expected.title);
            EXPECT_EQ(QString::fromUtf16(row.help).toStdString(), expected.help);
            std::vector<std::string> params;
            // The condition serves rows with no parameter table, whose null pointer leaves the
            // list empty and matches {}. It does not end a running loop, which is done by the
            // entry marked as last.
            for (const PARAMETER_TABLE_ENTRY* p = row.parameters; p; ++p) {
                params.push_back(param_text(*p, true).toStdString());
                // The marked entry is a real parameter, so it is added before the test. Moving
                // this up would lose the last parameter of each row.
                if (p->IsLast())
                    break;
            }
            // The loop below uses one index for both lists, so unequal lengths must stop here
            // before it reads past the end of the shorter one.
            ASSERT_EQ(params.size(), expected.params.size());
            for (size_t i = 0; i < params.size(); ++i) {
                std::string want = expected.params[i];
                // A copy, because it may be cut to what the expectation covers. If the expected
                // text has no quote, the help goes: a registered "kern: real" followed by a quoted
                // help is compared as "kern: real". If the expected text is "type", everything
                // from the colon on goes too.
                std::string got = params[i];
                // Help texts are held where the tables give them.
                if (want.find('"') == std::string::npos && got.find(" \"") != std::string::npos)
                    got.erase(got.find(" \""));
                // The document type of the file commands: the kinds the program registers.
                if (want == "type")
                    got = got.substr(0, got.find(':'));
                // Parameters are numbered from 0 in the message, so "parameter 1" is the second
                // entry of the row.
                EXPECT_EQ(got, want) << "parameter " << i;
            }
        }
    }

    // Counts the rows registered under a table number, each table ending at the row without a
    // name. References marked as placeholder are skipped here, though table_of does search them.
    // Several references with one number are added together, and an unknown number gives 0.
    static int RowCount(int table)
    {
        int count = 0;
        for (const COMMAND_TABLE_REF& ref : registered_command_tables())
            if (ref.number == table && !ref.placeholder)
                for (const COMMAND_TABLE_ENTRY* at = ref.rows; at && at->name; ++at)
                    ++count;
        return count;
    }
};
} // namespace

// The two counts and Check work together. If the list and the table both have 81 rows and each
// listed name is found in this table, then no row of the table is left out, as long as the names
// in the list are distinct.
TEST_F(CommandTablesTest, EveryRowOfTheTitleModelsTableHoldsItsData)
{
    // An expectation and not an assertion, so that after a wrong count Check still runs and can
    // name the row that differs. The same holds for the count of the table itself.
    EXPECT_EQ(title_model_rows.size(), 81u);
    EXPECT_EQ(RowCount(CT_TITLE_MODEL), 81);
    Check(title_model_rows, CT_TITLE_MODEL);
}

TEST_F(CommandTablesTest, EveryRowOfTheGeometryTableHoldsItsData)
{
    EXPECT_EQ(geometry_rows.size(), 14u);
    EXPECT_EQ(RowCount(CT_GEOMETRY), 14);
    // The fbox defaults depend on the fixture's world: half of 480 gives 240 for top and -240 for
    // bottom, half of 640 gives 320 for right and -320 for left. Another world size in the fixture
    // would fail here without any change to the table.
    Check(geometry_rows, CT_GEOMETRY);
}

TEST_F(CommandTablesTest, EveryRowOfTheStyleTableHoldsItsData)
{
    EXPECT_EQ(style_rows.size(), 24u);
    EXPECT_EQ(RowCount(CT_STYLES), 24);
    // Reads the rows without running a command, so the ones still bound to placeholders are held
    // to the same data as the rest.
    Check(style_rows, CT_STYLES);
}

TEST_F(CommandTablesTest, TheFileCommandsThatReplacePartsOfAGraphicHoldTheirData)
{
    // If a command is missing, Check returns early but the lines after it still run, so the
    // document type is tested in any case.
    Check(graphic_file_rows, CT_FILES_WINDOWS);
    // Their document type is the files table's own choice of documents, default -1.
    KCOMMAND* command = find_command(QStringLiteral("replace_texture"));
    // Needed although Check looked the command up before, since a failure there does not stop this
    // test.
    ASSERT_NE(command, nullptr);
    // Index 1 is the type, which follows the name in replace_texture; in replace_texture_by_name
    // it would be index 2. The help is left out so that the text can end at the default.
    const QString type = param_text(command->row->parameters[1], false);
    EXPECT_TRUE(type.startsWith(QString::fromStdString(document_type))) << type.toStdString();
    // Samples one entry of the list. The star of a secret choice would stand between keyword and
    // equals sign, so this also holds that "program" is not secret.
    EXPECT_TRUE(type.contains(QStringLiteral("program=-6"))) << type.toStdString();
    // The closing bracket ties the -1 to the default; without it, the value of a last choice could
    // match. Since nothing may follow, the parameter must also have no flag word and no
    // alternative name.
    EXPECT_TRUE(type.endsWith(QStringLiteral(")=-1"))) << type.toStdString();
}

// Holds which commands are bound to a routine and which are not, and then tries one of each kind.
// The list of awaited names is exact in both directions, so binding one of these commands also
// means taking its name out of the list.
TEST_F(CommandTablesTest, RowsRunTheirOwnRoutinesOrSayNotAvailableYet)
{
    // The rows bound to placeholders where the title model is the top floor: the style
    // table's style and shader preset and style editing commands, which the style windows
    // serve (their tests see them bound: tests/editviews/style_table_rows_test.cpp); every
    // other row of the tables runs its own routine, the geometry table's splines and paths
    // the language's.
    const std::set<std::string> awaited = {
        "set_style_preset", "select_style_preset", "pick_style", "pick_font", "pick_look", "pick_presets",
        "set_shader_preset", "select_shader_preset", "font_edit", "look_replace", "look_edit", "detail_set",
        "detail_edit", "detail_insert", "detail_delete"};
    // Goes through pointers to the four tables, so no rows are copied. A new table of expected
    // rows has to be added here as well to have its bindings tested.
    for (const auto* rows : {&title_model_rows, &geometry_rows, &style_rows, &graphic_file_rows}) {
        for (const EXPECTED_ROW& expected : *rows) {
            KCOMMAND* command = find_command(QString::fromLatin1(expected.name));
            // Ends the whole test, including the checks after the loop. There is no trace in this
            // loop, so the name is added to the message by hand.
            ASSERT_NE(command, nullptr) << expected.name;
            // The name's presence in the set is compared with the index's answer, so both mistakes
            // fail: a placeholder that is not awaited, and an awaited command that already has its
            // routine.
            EXPECT_EQ(command_index()->IsPlaceholder(command->row), awaited.count(expected.name) == 1)
                << expected.name;
        }
    }
    // The folder copy runs its own routine: its rows refuse a choice it does not have.
    KCOMMAND* copy = find_command(QStringLiteral("multi_file_copy"));
    // This command is in none of the expected tables, so it is looked up on its own and tested
    // before its row is read.
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(command_index()->IsPlaceholder(copy->row));
    // The two texts are given by position and overwrite by name. Its value "sometimes" is not
    // among the choices, and the error names both command and parameter. The whole message is
    // compared, down to the two blanks after the bracket.
    EXPECT_EQ(ErrorOf(QStringLiteral("multi_file_copy \"a\" \"b\" overwrite=sometimes")), QStringLiteral("[multi_file_copy:overwrite]  Invalid parameter value"));
    // An awaited row says so whatever it is given.
    EXPECT_EQ(ErrorOf(QStringLiteral("set_shader_preset 19")),
              QStringLiteral("command 'set_shader_preset' is not available yet"));
}
