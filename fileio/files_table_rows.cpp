// The rows of the files, windows and system table and of the file utilities table that
// no other source file brings: the shell, text-file, directory, clipboard, clip, clock and
// GPI commands, kept as data with their real parameters and bound to their routines by
// name (the document and file commands in document_file_commands.cpp and file_info.cpp),
// and the rows of devices this system never has (the Trelliva clip finder, the
// ODrive link to Chyron volumes), which accept their arguments and do nothing. The clip
// rows' routines are the clip servers' own.
#include "fileio/file_commands.h"

#include "fileio/fileio_registrations.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kval.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <iterator>

namespace
{
// Each set joins the value's type with its modifiers. PAR_CONST_DEFAULT goes with a default
// written as a constant in the parameter's own row.
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t FILE_TEXT = TEXT | PAR_FILE;
// Has no PAR_CONST_DEFAULT, so the 0 that P_NAME passes only fills the member and is not marked as
// a default.
constexpr uint32_t REQUIRED_FILE = PT_TEXT | PAR_FILE;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// A switch is an integer with PAR_SWITCH added; the switches below all default to 0 or 1.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
// A command row names its parameter table without a length, so the final entry must carry this
// flag. Whoever adds a parameter at the end has to move the flag to the new entry.
constexpr uint32_t LAST = PAR_LAST;

// Directories the command reads or writes in: any text will do, the empty one names the
// document kind's own folder.
int any_directory(KVAL&, KPARAM*)
{
    // The value is neither looked at nor changed, so an empty text or a folder that does not exist
    // gets past this check and reaches the command as it was given.
    return 1;
}

// The graphic kind's extension, which a page imported from a Chyron volume takes.
void graphic_extension(KVAL& value, KPARAM*)
{
    const DOC_MANAGER* manager = get_doc_manager();
    // Kind 1 is the graphic. With no document manager the value is still set, to an empty text, so
    // the cell holds a string either way.
    k_set_string(manager ? manager->GetDefaultExtension(1) : QStringLiteral(""), value);
}

// clang-format off
const CHOICE_TABLE_ENTRY shell_operations[] = {
    {u"open", 0, nullptr, 0}, {u"play", 1, nullptr, 0}, {u"print", 2, nullptr, 0},
    {u"printto", 3, nullptr, 0}, {u"explore", 4, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY write_where_choices[] = {
    {u"replace", 0, u"Replace the file", 0},
    {u"after", 1, u"Add after the text of the file", 0},
    {u"before", 2, u"Add before the text of the file", CHOICE_LAST},
};
// The title documents a command can name by their channel; -1 the current one.
const CHOICE_TABLE_ENTRY channel_document_choices[] = {
    {u"program", -6, nullptr, 0},
    {u"preview", -5, nullptr, 0},
    {u"render", -10, nullptr, CHOICE_SECRET | CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY channel_choices[] = {
    {u"a", 0, nullptr, 0}, {u"b", 1, nullptr, 0}, {u"current", 3, nullptr, 0},
    {u"any", 2, nullptr, 0}, {u"other", 4, nullptr, CHOICE_LAST},
};
// These are not the numbers of the erased_ constants in file_road.h. Layers and background are 2
// and 3 in both, but 4 is the macro editor here and erased_all there, so a value cannot be passed
// from one to the other unchecked.
const CHOICE_TABLE_ENTRY clear_choices[] = {
    {u"current", 0, u"Current document", 0}, {u"graphic", 1, u"Graphic", 0},
    {u"layers", 2, u"Layers of the graphic", 0}, {u"background", 3, u"Background of the graphic", 0},
    {u"macro", 4, u"Macro editor", 0}, {u"shader_presets", 5, u"Shader presets", 0},
    {u"style_presets", 6, u"Style presets", 0}, {u"style", 7, u"Style", 0},
    {u"curve", 8, u"Curve", 0}, {u"sequence", 9, u"Sequence", 0},
    {u"motion", 10, u"Motion", CHOICE_LAST},
};
// The numbers start at 2, so an entry's position is not its value: the default 2 of cut and copy
// means graphic, the first entry, and not font, the third.
const CHOICE_TABLE_ENTRY clipboard_choices[] = {
    {u"graphic", 2, nullptr, 0}, {u"style", 3, nullptr, 0}, {u"font", 4, nullptr, 0},
    {u"look", 5, nullptr, 0}, {u"tabstops", 6, nullptr, 0}, {u"detail", 7, nullptr, 0},
    {u"events", 8, nullptr, 0}, {u"sprites", 9, nullptr, 0}, {u"color", 10, nullptr, 0},
    {u"shader", 11, nullptr, CHOICE_LAST},
};
// The entries do not stand in numeric order, and a routine gets the number, not the word. Both
// lose and clear give 14, so the two cannot be told apart after the lookup; lose carries
// CHOICE_SECRET and clear does not.
const CHOICE_TABLE_ENTRY clip_functions[] = {
    {u"init", 0, nullptr, CHOICE_SECRET}, {u"play", 1, nullptr, 0}, {u"stop", 2, nullptr, 0},
    {u"load", 3, nullptr, 0}, {u"delete", 4, nullptr, CHOICE_SECRET}, {u"empty", 5, nullptr, CHOICE_SECRET},
    {u"digital", 12, nullptr, CHOICE_SECRET}, {u"analog", 13, nullptr, CHOICE_SECRET},
    {u"once", 8, nullptr, CHOICE_SECRET}, {u"continuous", 9, nullptr, CHOICE_SECRET},
    {u"ping", 10, nullptr, CHOICE_SECRET}, {u"zoom", 11, nullptr, CHOICE_SECRET},
    {u"lose", 14, nullptr, CHOICE_SECRET}, {u"shutdown", 15, nullptr, CHOICE_SECRET},
    {u"cancel_render", 16, nullptr, CHOICE_SECRET}, {u"command", 7, nullptr, CHOICE_SECRET},
    {u"status", 17, nullptr, 0}, {u"clear", 14, nullptr, 0}, {u"goto", 18, nullptr, 0},
    {u"mute", 19, nullptr, 0}, {u"unmute", 20, nullptr, CHOICE_LAST},
};
// A numbering apart from clip_functions, although both commands deal with clips: 4 asks for the
// first clip's name here, but is delete there.
const CHOICE_TABLE_ENTRY clipinfo_functions[] = {
    {u"first", 4, u"Name of the first clip", 0}, {u"next", 5, u"Name of the next clip", 0},
    {u"error", 6, u"Last error of the clip server", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY clock_functions[] = {
    {u"start", 0, nullptr, 0}, {u"stop", 1, nullptr, 0}, {u"pause", 2, nullptr, 0},
    {u"resume", 3, nullptr, 0}, {u"reset", 4, nullptr, CHOICE_LAST},
};
// Starts at 1, so 0 is none of these words, whereas 0 in clip_functions is init.
const CHOICE_TABLE_ENTRY trelliva_info_functions[] = {
    {u"fill_file_name", 1, nullptr, 0}, {u"key_file_name", 2, nullptr, 0},
    {u"intime", 3, nullptr, 0}, {u"outtime", 4, nullptr, CHOICE_LAST},
};
// The words always and never have the same numbers, 1 and 2, as in odrive_overwrite_choices. The
// third choice differs: older is 0 here, prompt is 3 there, so the tables cannot stand in for each
// other.
const CHOICE_TABLE_ENTRY copy_overwrite_choices[] = {
    {u"older", 0, u"Overwrite target file if older", 0}, {u"always", 1, u"Always overwrite target file", 0},
    {u"never", 2, u"Never overwrite target file", CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY odrive_import_types[] = {
    {u"pages", 0, nullptr, 0}, {u"templates", 1, nullptr, 0}, {u"all", 2, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY odrive_overwrite_choices[] = {
    {u"always", 1, nullptr, 0}, {u"never", 2, nullptr, 0}, {u"prompt", 3, nullptr, CHOICE_LAST},
};

// Leaves the sixth member null, the place for a routine that works out the default at run time. A
// parameter that needs one, like extension in odrive_import_params, has to be written out in full.
// The macros are undefined again after the last table.
#define P(NAME, HELP, FLAGS, VALIDATOR, CHOICES, DEFAULT) \
    {NAME, HELP, FLAGS, VALIDATOR, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// The brackets around FLAGS keep an argument made of several joined flags together. The name rows
// of file_info and file_list, whose default is an empty text, do not use this macro but take
// validate_optional_file_name.
#define P_NAME(NAME, HELP, FLAGS) P(NAME, HELP, REQUIRED_FILE | (FLAGS), validate_file_name, nullptr, 0)
// Errors are shown by default. multi_file_copy has a quiet row of its own because its help text
// speaks of results instead.
#define P_QUIET(FLAGS) P(u"quiet", u"Don't display errors or warnings", SWITCH | (FLAGS), nullptr, nullptr, 0)
// The default is an argument because the commands differ: render passes 1, the graphic, and cd
// passes 0.
#define P_DOCUMENT_KIND(DEFAULT, FLAGS) \
    P(u"type", u"Document type", CHOICE | (FLAGS), nullptr, file_kind_choices, DEFAULT)
// The default -1 is not among the numbers of channel_document_choices, so an argument left out
// stays distinct from program (-6), preview (-5) and render (-10).
#define P_CHANNEL_DOCUMENT(NAME, FLAGS) \
    P(NAME, u"Which graphic", CHOICE | (FLAGS), nullptr, channel_document_choices, -1)
// Carries PAR_DIRECTORY in place of PAR_FILE, and any_directory as its check, because its own
// default is the empty text and must pass.
#define P_DIRECTORY(FLAGS) \
    P(u"directory", u"Directory", TEXT | PAR_DIRECTORY | (FLAGS), any_directory, nullptr, u"")

// Called with a name alone, the operation is 0, which shell_operations lists as open. The
// directory may stay empty, so it has the optional check, while the name has the required one.
const PARAMETER_TABLE_ENTRY shell_params[] = {
    P(u"operation", u"Shell operation", CHOICE, nullptr, shell_operations, 0),
    P_NAME(u"name", u"File name", 0),
    P(u"directory", u"Default directory", FILE_TEXT, validate_optional_file_name, nullptr, u""),
    P_QUIET(0),
    P(u"parameters", u"Parameters of the operation", PT_TEXT | PAR_LIST | LAST, nullptr, nullptr, 0),
};
const PARAMETER_TABLE_ENTRY readtext_params[] = {
    P_NAME(u"name", u"File name", 0),
    P_DIRECTORY(LAST),
};
// The default 1 for where is after, so the text already in a file is replaced only when the caller
// asks for replace (0). The unicode switch concerns a new file only, as its help says.
const PARAMETER_TABLE_ENTRY writetext_params[] = {
    P_NAME(u"name", u"File name", 0),
    P(u"list", u"Texts to write", PT_TEXT | PAR_LIST, nullptr, nullptr, 0),
    P(u"crlf", u"End with a line end", SWITCH, nullptr, nullptr, 0),
    P(u"where", u"Where the text goes", CHOICE, nullptr, write_where_choices, 1),
    P(u"unicode", u"Write a new file as Unicode", SWITCH, nullptr, nullptr, 0),
    P(u"macro", u"Write the text of the macro editor", SWITCH, nullptr, nullptr, 0),
    P_DIRECTORY(LAST),
};
// The search path is on unless switched off, and the macro editor is cleared only on request.
const PARAMETER_TABLE_ENTRY file_info_params[] = {
    P(u"name", u"File name", FILE_TEXT, validate_optional_file_name, nullptr, u""),
    P_QUIET(0),
    P(u"searchpath", u"Use searchpath", SWITCH, nullptr, nullptr, 1),
    P(u"clear", u"Clear the macro editor first", SWITCH | LAST, nullptr, nullptr, 0),
};
// With a name alone the list covers the files referred to and, in turn, the files those refer to;
// fonts are left out until the fonts switch is set.
const PARAMETER_TABLE_ENTRY file_list_params[] = {
    P(u"name", u"File name", FILE_TEXT, validate_optional_file_name, nullptr, u""),
    P(u"searchpath", u"Use searchpath", SWITCH, nullptr, nullptr, 1),
    P(u"recursive", u"Also the files those files refer to", SWITCH, nullptr, nullptr, 1),
    P(u"files", u"List the files referred to", SWITCH, nullptr, nullptr, 1),
    P(u"fonts", u"List the TrueType fonts", SWITCH | LAST, nullptr, nullptr, 0),
};
// Here type picks a channel's document, with -1 for the current one. In cd and render the
// parameter of the same name picks a document kind, so the numbers mean different things.
const PARAMETER_TABLE_ENTRY file_append_params[] = {
    P_NAME(u"name", u"File name", 0),
    P_CHANNEL_DOCUMENT(u"type", LAST),
};
// Confirmation is off by default and the command's row has no UNDO flag, so a macro that wants a
// question before the deletion must set confirm itself.
const PARAMETER_TABLE_ENTRY file_delete_params[] = {
    P_NAME(u"name", u"File name", 0),
    P_QUIET(0),
    P(u"confirm", u"Ask before deleting", SWITCH | LAST, nullptr, nullptr, 0),
};
// The new directory's name is passed as a required file name, through validate_file_name, and not
// through P_DIRECTORY, which would let an empty name by.
const PARAMETER_TABLE_ENTRY mkdir_params[] = {
    P_NAME(u"name", u"Directory name", 0),
    P_QUIET(LAST),
};
const PARAMETER_TABLE_ENTRY cd_params[] = {
    P_NAME(u"name", u"Directory name", 0),
    P_DOCUMENT_KIND(0, LAST),
};
const PARAMETER_TABLE_ENTRY render_params[] = {
    P_DOCUMENT_KIND(1, LAST),
};
// The default is 1, the graphic, and not 0, the current document. PAR_ALWAYS_WRITTEN is set on
// type alone; doc then says which channel's document is meant, -1 being the current one.
const PARAMETER_TABLE_ENTRY clear_params[] = {
    P(u"type", u"What to clear", CHOICE | PAR_ALWAYS_WRITTEN, nullptr, clear_choices, 1),
    P_CHANNEL_DOCUMENT(u"doc", LAST),
};
// Shared by the cut and copy rows, so a change here alters both commands.
const PARAMETER_TABLE_ENTRY cut_copy_params[] = {
    P(u"what", u"What to put on the clipboard", CHOICE | LAST, nullptr, clipboard_choices, 2),
};
const PARAMETER_TABLE_ENTRY paste_params[] = {
    P(u"text", u"Text in clipboard (for Lumbrex)", TEXT | PAR_SECRET | LAST, nullptr, nullptr, u""),
};
// The function has no constant default, so PT_CHOICE stands there without the CHOICE set; the
// other four arguments fall back to server 0, an empty name and times of 0.
const PARAMETER_TABLE_ENTRY clip_params[] = {
    P(u"function", u"Clip function", PT_CHOICE, nullptr, clip_functions, 0),
    P(u"server", u"Clip server", INT, nullptr, nullptr, 0),
    P(u"name", u"Clip name", TEXT, nullptr, nullptr, u""),
    P(u"intime", u"In time", INT, nullptr, nullptr, 0),
    P(u"outtime", u"Out time", INT | LAST, nullptr, nullptr, 0),
};
const PARAMETER_TABLE_ENTRY clipinfo_params[] = {
    P(u"function", u"Clip information", PT_CHOICE, nullptr, clipinfo_functions, 0),
    P(u"server", u"Clip server", INT | LAST, nullptr, nullptr, 0),
};
// Only the clock number has a default, and it is 1, not 0.
const PARAMETER_TABLE_ENTRY clock_params[] = {
    P(u"command", u"Clock command", PT_CHOICE, nullptr, clock_functions, 0),
    P(u"clock", u"Clock number", INT | LAST, nullptr, nullptr, 1),
};
const PARAMETER_TABLE_ENTRY trelliva_info_params[] = {
    P(u"clip_name", u"Clip name", PT_TEXT, nullptr, nullptr, 0),
    P(u"function", u"Clip information", PT_CHOICE | LAST, nullptr, trelliva_info_functions, 0),
};
// This one text arrives in cells[0], where glue_trelliva_find reads it.
const PARAMETER_TABLE_ENTRY trelliva_find_params[] = {
    P(u"clip_name", u"Clip name", PT_TEXT | LAST, nullptr, nullptr, 0),
};
// The defaults make a cautious copy: subdirectories are included and created, a target file is
// overwritten only if older (0), and extraneous files in the target stay. Neither directory has a
// validator, so an empty text is passed on to the command's routine.
const PARAMETER_TABLE_ENTRY multi_file_copy_params[] = {
    P(u"source_dir", u"Source directory", FILE_TEXT, nullptr, nullptr, u""),
    P(u"target_dir", u"Target directory", FILE_TEXT, nullptr, nullptr, u""),
    P(u"kavo_only", u"Kavo files only", SWITCH, nullptr, nullptr, 0),
    P(u"source_filter", u"Source filter", FILE_TEXT, nullptr, nullptr, u"*.*"),
    P(u"append", u"Append full source path to target directory", SWITCH, nullptr, nullptr, 1),
    P(u"recursive", u"Copy subdirectories", SWITCH, nullptr, nullptr, 1),
    P(u"create_missing", u"Create missing subdirectories", SWITCH, nullptr, nullptr, 1),
    P(u"related", u"Copy files referred to", SWITCH, nullptr, nullptr, 0),
    P(u"overwrite", u"Overwrite target files", CHOICE, nullptr, copy_overwrite_choices, 0),
    P(u"delete_extraneous", u"Delete extraneous files from target directory", SWITCH, nullptr, nullptr, 0),
    P(u"quiet", u"Don't display results", SWITCH | LAST, nullptr, nullptr, 0),
};
// The extension has no constant default, so it goes without PAR_CONST_DEFAULT and with an empty
// PARAM_DEFAULT(); graphic_extension supplies the text instead. Overwrite defaults to 3, prompt.
const PARAMETER_TABLE_ENTRY odrive_import_params[] = {
    P(u"list", u"Pages", PT_TEXT | PAR_LIST, nullptr, nullptr, 0),
    P(u"type", u"What to import", CHOICE, nullptr, odrive_import_types, 0),
    P_DIRECTORY(0),
    {u"extension", u"File extension", PT_TEXT, nullptr, nullptr, graphic_extension, PARAM_DEFAULT(), 0, nullptr,
     nullptr},
    P(u"projectfile", u"Project file", TEXT, nullptr, nullptr, u""),
    P(u"overwrite", u"When to overwrite", CHOICE, nullptr, odrive_overwrite_choices, 3),
    P_QUIET(LAST),
};
const PARAMETER_TABLE_ENTRY odrive_read_params[] = {
    P(u"name", u"Page name", TEXT, nullptr, nullptr, u""),
    P(u"projectfile", u"Project file", TEXT | LAST, nullptr, nullptr, u""),
};
// The project file is marked as a file (FILE_TEXT) here only; the import, read and typeface tables
// take it as plain TEXT.
const PARAMETER_TABLE_ENTRY odrive_write_params[] = {
    P(u"name", u"Page name", TEXT, nullptr, nullptr, u""),
    P(u"projectfile", u"Project file", FILE_TEXT, nullptr, nullptr, u""),
    P(u"newproject", u"Make a new project", SWITCH, nullptr, nullptr, 0),
    P(u"selected", u"Only what is selected", SWITCH, nullptr, nullptr, 0),
    P(u"overwrite", u"When to overwrite", CHOICE | LAST, nullptr, odrive_overwrite_choices, 3),
};
const PARAMETER_TABLE_ENTRY odrive_typeface_params[] = {
    P(u"fontkey", u"Font key", INT, nullptr, nullptr, 1),
    P(u"colorkey", u"Colour key", INT, nullptr, nullptr, 1),
    P(u"pagename", u"Page name", TEXT, nullptr, nullptr, u""),
    P(u"projectfile", u"Project file", TEXT, nullptr, nullptr, u""),
    P(u"firstchar", u"First character", TEXT, nullptr, nullptr, u""),
    P(u"lastchar", u"Last character", TEXT | LAST, nullptr, nullptr, u""),
};

#undef P
#undef P_NAME
#undef P_QUIET
#undef P_DOCUMENT_KIND
#undef P_CHANNEL_DOCUMENT
#undef P_DIRECTORY

// The PT_ types are also joined with the 32-bit parameter flags above, but a command row's result
// is built in 16 bits. The casts make that explicit; a type too large for 16 bits would lose its
// upper part.
constexpr uint16_t INT_RESULT = uint16_t(PT_INT);
constexpr uint16_t TEXT_RESULT = uint16_t(PT_TEXT);
constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t ANY_RESULT = uint16_t(PT_ANY);
// Still has the integer type; CMD_OWN_RESULT is what sets such a row apart from INT_RESULT, so
// testing the type alone does not show the difference.
constexpr uint16_t NONE = uint16_t(PT_INT) | CMD_OWN_RESULT;
constexpr uint16_t UNDO = CMD_UNDOABLE;
constexpr uint16_t VALUE = CMD_VALUE;

// Each row gives name, help, parameter table, result with flags, and undo title. Every row with
// UNDO needs a title, as file_append, clear, cut and paste have. Of these commands only
// trelliva_find gets its routine from the handlers table below.
const COMMAND_DATA files_windows_commands[] = {
    {u"shell", u"Do a ShellExecute operation in Windows", shell_params, INT_RESULT, nullptr},
    {u"readtext", u"Read text file", readtext_params, TEXT_RESULT | VALUE, nullptr},
    {u"writetext", u"Write text file", writetext_params, INT_RESULT | VALUE, nullptr},
    {u"file_info", u"Display information about the selected file", file_info_params, INT_RESULT, nullptr},
    {u"file_list", u"Create list of files related to the selected file", file_list_params, OBJ_RESULT, nullptr},
    {u"file_append", u"Append a file to the current document", file_append_params, INT_RESULT | UNDO, u"file append"},
    {u"file_delete", u"Delete a file or empty directory from a disk", file_delete_params, INT_RESULT, nullptr},
    {u"mkdir", u"Create a directory on the disk", mkdir_params, INT_RESULT, nullptr},
    {u"cd", u"Change directory for a particular document type", cd_params, NONE, nullptr},
    {u"render", u"Wait until document has finished rendering", render_params, NONE, nullptr},
    {u"clear", u"Clear a document", clear_params, NONE | UNDO, u"clear"},
    {u"clock", u"Control clock", clock_params, NONE, nullptr},
    {u"cut", u"Cut object and put it on the clipboard", cut_copy_params, NONE | UNDO, u"cut"},
    {u"copy", u"Copy object and put it on the clipboard", cut_copy_params, NONE, u"copy"},
    {u"paste", u"Paste the clipboard contents at the cursor position", paste_params, NONE | UNDO, u"paste"},
    {u"clip", u"Clip control", clip_params, INT_RESULT | VALUE, nullptr},
    {u"clipinfo", u"Clip information", clipinfo_params, ANY_RESULT | VALUE, nullptr},
    {u"trelliva_info", u"Clip information", trelliva_info_params, ANY_RESULT | VALUE, nullptr},
    {u"trelliva_find", u"Clip information", trelliva_find_params, INT_RESULT | VALUE, nullptr},
    {u"gpi_out", u"GPI trigger pulse output (100ms)", nullptr, NONE, nullptr},
};

// No row here is undoable, so the titles are all null. The five odrive rows get their routines
// from the handlers table below; multi_file_copy does not.
const COMMAND_DATA file_utility_commands[] = {
    {u"multi_file_copy", u"Copy a directory", multi_file_copy_params, INT_RESULT, nullptr},
    {u"odrive_import", u"Import Chyron pages through ODrive", odrive_import_params, INT_RESULT, nullptr},
    {u"odrive_read", u"Read Chyron page into Kavo through ODrive", odrive_read_params, INT_RESULT, nullptr},
    {u"odrive_write", u"Write current graphic to ODrive project", odrive_write_params, INT_RESULT, nullptr},
    {u"odrive_typeface", u"Import typeface from Odrive to Kavo custom typeface", odrive_typeface_params, INT_RESULT,
     nullptr},
    {u"odrive_shutdown", u"Shut down connection between Kavo and ODrive", nullptr, NONE, nullptr},
};
// clang-format on

// ---- the devices this system has none of ----

// No Trelliva clip finder: no clip is found.
int32_t cmd_trelliva_find(const QString&)
{
    // Any name gives 0, the empty one too, so a macro sees an ordinary integer result and no
    // error.
    return 0;
}

// No ODrive link: nothing is imported, read, written or made, and the answer is 0.
int32_t cmd_odrive()
{
    return 0;
}

// Has no arguments and no result, so its row in handlers needs no glue.
void cmd_odrive_shutdown() {}

void glue_trelliva_find(KVAL* cells, int)
{
    // The name and the result share cells[0]. The text is used up before k_set_int runs, so the
    // overwriting does no harm; a later use of the name would have to come before this store.
    k_set_int(cmd_trelliva_find(k_text(cells[0])), cells[0]);
}

// The ODrive rows read their arguments as their glue always did and store 0.
void glue_odrive(KVAL* cells, int)
{
    // The result replaces the first argument, whatever its type was: for odrive_typeface an
    // integer font key, for odrive_read a page name.
    k_set_int(cmd_odrive(), cells[0]);
}

// Each ODrive row has a routine of its own, so that the lookup by routine tells them apart.
int32_t cmd_odrive_import() { return cmd_odrive(); }
int32_t cmd_odrive_read() { return cmd_odrive(); }
int32_t cmd_odrive_write() { return cmd_odrive(); }
int32_t cmd_odrive_typeface() { return cmd_odrive(); }

// A handler meets its command row through the name, so the spelling must be the same in both
// tables. The four rows with glue_odrive differ only in name and routine. The row of null pointers
// marks the end, as the table is passed on without a length.
const COMMAND_HANDLER handlers[] = {
    COMMAND_HANDLER_ROW(u"trelliva_find", glue_trelliva_find, cmd_trelliva_find),
    COMMAND_HANDLER_ROW(u"odrive_import", glue_odrive, cmd_odrive_import),
    COMMAND_HANDLER_ROW(u"odrive_read", glue_odrive, cmd_odrive_read),
    COMMAND_HANDLER_ROW(u"odrive_write", glue_odrive, cmd_odrive_write),
    COMMAND_HANDLER_ROW(u"odrive_typeface", glue_odrive, cmd_odrive_typeface),
    COMMAND_HANDLER_ROW(u"odrive_shutdown", nullptr, cmd_odrive_shutdown),
    {nullptr, nullptr, nullptr},
};

} // namespace

// Has no guard of its own: it relies on register_fileio() to run it once, and a second direct call
// would build and register the rows again.
void register_files_table_rows()
{
    // The undo titles take the string ids from 4900 on.
    COMMAND_TABLE_ENTRY* const files_windows_rows =
        make_command_rows(files_windows_commands, std::size(files_windows_commands), 4900);
    // Starts 30 ids above the first table. That one has 20 rows, so even with an id for each row
    // it would end at 4919, short of 4930; check this distance when adding many rows.
    COMMAND_TABLE_ENTRY* const file_utility_rows =
        make_command_rows(file_utility_commands, std::size(file_utility_commands), 4930);
    // The handlers table names commands of both groups, so one call serves the two row tables
    // registered after it.
    register_command_handlers(handlers);
    register_command_rows(CT_FILES_WINDOWS, files_windows_rows);
    register_command_rows(CT_FILE_UTILITIES, file_utility_rows);
}
