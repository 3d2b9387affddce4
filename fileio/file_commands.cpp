// The file commands of the command language: opening and saving documents, the file and
// device queries, hires_record, the file-name validators, and @working_dir and
// @current_dir.

#include "fileio/file_commands.h"

#include "fileio/fileio_registrations.h"
#include "klang/remote_files.h"

#include "core/memory.h"
#include "klang/preference.h"
#include "core/resource_strings.h"
#include "core/notification.h"
#include "klang/settings.h"
#include "fileio/file_queries.h"
#include "fileio/file_road.h"
#include "fileio/picture_import.h"
#include "fileio/still_store.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "pixels/video_raster.h"

namespace
{
// Posted by cmd_file_open once a document has taken the file; receivers get the document's kind
// and its address as the two integer arguments.
constexpr uint16_t notice_file_opened = 9276;
// The file_open row and the title table below share this number: the row carries only the number,
// and register_file_commands supplies the text behind it, so the two must change together.
constexpr uint32_t undo_title_file_open = 4496;
const RESOURCE_STRING file_undo_titles[] = {{undo_title_file_open, u"file open"}};

// An undefined cell takes the fallback, and any other cell is true when its integer is not 0. So
// on(c[4], true) is true for an omitted argument and false for a written 0.
bool on(const KVAL& cell, bool fallback = false)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell) != 0;
}

// The fallback a glue routine passes repeats the default of its parameter row, for instance -1 for
// the type of file_open; change one and the other has to follow.
int32_t int_of(const KVAL& cell, int32_t fallback)
{
    return cell.type == KT::UNDEF ? fallback : k_int(cell);
}

// An undefined cell becomes a null text. Qt's isEmpty() is true for null and for "" alike, so code
// that tests with it treats an omitted name as an empty one.
QString text_of(const KVAL& cell)
{
    return cell.type == KT::UNDEF ? QString() : k_text(cell);
}

// An empty result is still a text: a null text would store the null object.
void set_text(const QString& text, KVAL& cell)
{
    k_set_string(text.isNull() ? QStringLiteral("") : text, cell);
}

// The default routine of the screen_width rows: the value is read from the raster current when the
// default is needed, so it can't stand in the row as a constant.
void raster_width(KVAL& value, KPARAM*)
{
    k_set_int(current_raster().Width(), value);
}

// The same for screen_height; read_save_options falls back to the same raster height when the cell
// is undefined.
void raster_height(KVAL& value, KPARAM*)
{
    k_set_int(current_raster().Height(), value);
}

// The name a still-store open or save would use; this system's still store has none.
QString still_store_name(const KVAL& database, const KVAL& workspace, const KVAL& still)
{
    // Stays null if the request sets no name, and the open or save then receives an empty name.
    // The fallbacks, workspace 0 and still -1, are the defaults of the parameter rows.
    QString name;
    still_store_request(text_of(database), int_of(workspace, 0), int_of(still, -1), 0, &name, nullptr);
    return name;
}

// A screen of 1 to 4000 pixels each way.
int validate_screen_size(KVAL& value, KPARAM*)
{
    // Both ends belong to the range: 1 and 4000 pass, 0 and 4001 set the error. The answer of
    // set_param_error is handed on as the validator's own.
    const int32_t size = k_int(value);
    return size >= 1 && size <= 4000 ? 1 : set_param_error("Parameter has invalid value");
}

// The depths a BMP picture is written at, and 0 for the key's choice.
int validate_bmp_bits(KVAL& value, KPARAM*)
{
    // Depths in between, such as 2 or 12, are refused here, before the save begins. 0 has to pass
    // because it is the default of the bmp_bits row.
    switch (k_int(value)) {
    case 0: case 1: case 4: case 8: case 16: case 24: case 32: return 1;
    default: return set_param_error("A BMP picture has 1, 4, 8, 16, 24 or 32 bits per pixel (0: by the key)");
    }
}

// ---- parameter rows ----

constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
// Rows built from these flag sets give their default as a constant in the row. The two screen size
// rows use plain PT_INT instead and name a default routine.
constexpr uint32_t FILE_TEXT = TEXT | PAR_FILE;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;

// clang-format off
const CHOICE_TABLE_ENTRY glyph_choices[] = {
    {u"always", 0, u"Always record glyphs (fast recall, but consumes disk space)", 0},
    {u"never", 1, u"Never record glyphs (slower recall, but conserves disk space)", 0},
    {u"sometimes", 2, u"Record glyphs unless they already exist in a pre-rendered font", CHOICE_LAST},
};

// The numbers are the case labels of cmd_file_util, so a new choice needs a case there as well.
// CHOICE_LAST marks the end and has to move along when an entry is added at the bottom.
const CHOICE_TABLE_ENTRY file_util_functions[] = {
    {u"exists", 0, u"Return 1 if the file exists", 0},
    {u"next", 1, u"Return name of the next file in the current directory", 0},
    {u"previous", 2, u"Return name of the previous file in the current directory", 0},
    {u"increment", 3, u"Return file name incremented by 1 (for saving next file)", 0},
    {u"decrement", 4, u"Return file name decremented by 1", 0},
    {u"size", 5, u"Return file size, in bytes", 0},
    {u"type", 6, u"Return file type, a 4-character string", 0},
    {u"comment", 7, u"Return file comment", 0},
    {u"date", 8, u"Return date file was recorded", 0},
    {u"has_bitmap", 9, u"True if graphic file recorded with rendered dbitmap", 0},
    {u"has_glyphs", 10, u"True if graphic file recorded with glyphs", CHOICE_LAST},
};

// These numbers start at 1. cmd_device_util hands 1 to 4 on to device_space unchanged and answers
// 5 with the volume name, so renumbering here changes what is asked there.
const CHOICE_TABLE_ENTRY device_util_functions[] = {
    {u"percent", 1, u"Return percent of device used", 0},
    {u"used", 2, u"Return number of bytes used", 0},
    {u"free", 3, u"Return number of bytes free", 0},
    {u"capacity", 4, u"Return total capacity of device (bytes)", 0},
    {u"name", 5, u"Return device's volume name", CHOICE_LAST},
};

// Shortens a row to the seven fields that differ and fills the last three with 0, nullptr and
// nullptr. It is undefined again after the last table that needs it.
#define P(NAME, HELP, FLAGS, VALIDATOR, CHOICES, ROUTINE, DEFAULT) \
    {NAME, HELP, FLAGS, VALIDATOR, CHOICES, ROUTINE, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}

// The order of the rows is the order of the cells: glue_file_open reads name from c[0], db from
// c[6] and stillnum from c[9]. A row put in the middle shifts every index after it, and PAR_LAST
// has to stay on the final row.
const PARAMETER_TABLE_ENTRY file_open_params[] = {
    P(u"name", u"File name", FILE_TEXT, validate_optional_file_name, nullptr, nullptr, u""),
    P(u"type", u"Document type", CHOICE, nullptr, file_kind_choices, nullptr, -1),
    P(u"quiet", u"Don't display errors or warnings", SWITCH, nullptr, nullptr, nullptr, 0),
    P(u"searchpath", u"Use searchpath", SWITCH, nullptr, nullptr, nullptr, 0),
    P(u"nonnative_aspect", u"How to scale image if nonnative screen aspect", CHOICE, nullptr, nonnative_aspect_choices, nullptr, 0),
    P(u"unknown_resolution", u"How to scale image if screen resolution unknown", CHOICE, nullptr, unknown_resolution_choices, nullptr, 0),
    P(u"db", u"Save to corvantis database", SWITCH, nullptr, nullptr, nullptr, 0),
    P(u"database", u"Which corvantis database directory", FILE_TEXT, validate_optional_file_name, nullptr, nullptr, u""),
    P(u"workspace", u"Corvantis workspace number", INT, nullptr, nullptr, nullptr, 0),
    P(u"stillnum", u"Corvantis still number", INT | PAR_LAST, nullptr, nullptr, nullptr, -1),
};

// The save options shared by file_save and file_save_as, from type to selection.
#define SAVE_OPTION_PARAMS \
    P(u"type", u"Document type", CHOICE, nullptr, file_kind_choices, nullptr, 0), \
    P(u"glyphs", u"Save glyphs as part of file", CHOICE, nullptr, glyph_choices, nullptr, 2), \
    P(u"bitmap", u"Save rendered bitmap", SWITCH, nullptr, nullptr, nullptr, 0), \
    P(u"auto_comment", u"Use text of graphic to automatically add a comment to the file", SWITCH, nullptr, nullptr, nullptr, 0), \
    P(u"compress", u"Compress TIFF/Targa exported files", SWITCH, nullptr, nullptr, nullptr, 1), \
    P(u"screen_width", u"Width of full screen", PT_INT, validate_screen_size, nullptr, raster_width, 0), \
    P(u"screen_height", u"Height of full screen", PT_INT, validate_screen_size, nullptr, raster_height, 0), \
    P(u"export_key", u"Save key with TIFF/Targa exported files", SWITCH, nullptr, nullptr, nullptr, 1), \
    P(u"quiet", u"Don't display errors or warnings", SWITCH, nullptr, nullptr, nullptr, 0), \
    P(u"selection", u"Save only what is selected", SWITCH, nullptr, nullptr, nullptr, 0)

// The ten shared options fill cells 0 to 9, so title is c[10] and memo c[13] in glue_file_save. A
// row added to the shared options moves these and the later cells of file_save_as too.
const PARAMETER_TABLE_ENTRY file_save_params[] = {
    SAVE_OPTION_PARAMS,
    P(u"title", u"Corvantis title", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"category", u"Corvantis category", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"user", u"Corvantis user", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"memo", u"Corvantis memo", TEXT | PAR_LAST, nullptr, nullptr, nullptr, u""),
};

// Name and comment come first, so the shared options fill cells 2 to 11, db is c[12] and bmp_bits
// c[20]. Category stands before title here, the other way round from file_save, and the glue
// routine follows that.
const PARAMETER_TABLE_ENTRY file_save_as_params[] = {
    P(u"name", u"New file name", FILE_TEXT | PAR_NEWFILE, validate_optional_file_name, nullptr, nullptr, u""),
    P(u"comment", u"Document title", TEXT, nullptr, nullptr, nullptr, u""),
    SAVE_OPTION_PARAMS,
    P(u"db", u"Save to corvantis database", SWITCH, nullptr, nullptr, nullptr, 0),
    P(u"database", u"Which corvantis database directory", FILE_TEXT, validate_optional_file_name, nullptr, nullptr, u""),
    P(u"workspace", u"Corvantis workspace number", INT, nullptr, nullptr, nullptr, 0),
    P(u"stillnum", u"Corvantis still number", INT, nullptr, nullptr, nullptr, -1),
    P(u"category", u"Corvantis category", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"title", u"Corvantis title", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"user", u"Corvantis user", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"memo", u"Corvantis memo", TEXT, nullptr, nullptr, nullptr, u""),
    // Last, so that every line written before it means what it meant.
    P(u"bmp_bits", u"Bits per pixel of a BMP picture (1, 4, 8, 16, 24, 32; 0: 24, or 32 with the key)",
      INT | PAR_LAST, validate_bmp_bits, nullptr, nullptr, 0),
};

// Cells 0 to 3 of glue_file_util, in this order. An omitted function means 0, the question whether
// the file exists.
const PARAMETER_TABLE_ENTRY file_util_params[] = {
    P(u"file", u"File name", FILE_TEXT, validate_optional_file_name, nullptr, nullptr, u""),
    P(u"function", u"Function to perform", CHOICE, nullptr, file_util_functions, nullptr, 0),
    P(u"directory", u"Directory", TEXT | PAR_DIRECTORY, nullptr, nullptr, nullptr, u""),
    P(u"type", u"Document type", CHOICE | PAR_LAST, nullptr, file_kind_choices, nullptr, -1),
};

// An omitted function means 5, the volume name; glue_device_util repeats that number as its
// fallback.
const PARAMETER_TABLE_ENTRY device_util_params[] = {
    P(u"name", u"Device name", TEXT, nullptr, nullptr, nullptr, u""),
    P(u"function", u"Function to perform", CHOICE | PAR_LAST, nullptr, device_util_functions, nullptr, 5),
};
#undef P
#undef SAVE_OPTION_PARAMS

// ---- glue ----

void glue_file_open(KVAL* c, int)
{
    // With db on, the name comes from the still store cells 7 to 9 and the name in c[0] is
    // ignored.
    const QString name = on(c[6]) ? still_store_name(c[7], c[8], c[9]) : text_of(c[0]);
    // The result replaces the name in c[0]. That works because the call has read all its arguments
    // before k_set_int writes the cell.
    k_set_int(cmd_file_open(name, int_of(c[1], -1), on(c[2]), on(c[3]), int_of(c[4], 0), int_of(c[5], 0)), c[0]);
}

// The save options of the cells from `first` on (type .. selection).
void read_save_options(const KVAL* c, FILE_SAVE_ARGS& args)
{
    // The indexes here count from the first save option, not from the first cell of the command:
    // file_save passes c, file_save_as passes c + 2, so compress is c[4] in one and c[6] in the
    // other.
    args.type = int_of(c[0], 0);
    args.glyphs = int_of(c[1], 2);
    args.bitmap = on(c[2]);
    args.auto_comment = on(c[3]);
    // On when omitted, as in the parameter row; a plain on() would turn compression off for an
    // undefined cell. The same goes for export_key below.
    args.compress = on(c[4], true);
    args.screen_width = int_of(c[5], current_raster().Width());
    args.screen_height = int_of(c[6], current_raster().Height());
    args.export_key = on(c[7], true);
    args.quiet = on(c[8]);
    args.selection = on(c[9]);
}

void glue_file_save(KVAL* c, int)
{
    // The name, comment and bmp_bits members are not filled by this routine and keep the values
    // that FILE_SAVE_ARGS starts with.
    FILE_SAVE_ARGS args;
    read_save_options(c, args);
    args.title = text_of(c[10]);
    args.category = text_of(c[11]);
    args.user = text_of(c[12]);
    args.memo = text_of(c[13]);
    k_set_int(cmd_file_save(args), c[0]);
}

void glue_file_save_as(KVAL* c, int)
{
    FILE_SAVE_ARGS args;
    // As in file_open, the db switch decides whether the still store cells or the plain name
    // count. The later steps see only args.name.
    args.name = on(c[12]) ? still_store_name(c[13], c[14], c[15]) : text_of(c[0]);
    args.comment = text_of(c[1]);
    read_save_options(c + 2, args);
    // Cell 16 is the category and 17 the title; in file_save the title comes first. Copying the
    // index order from there would swap the two texts.
    args.category = text_of(c[16]);
    args.title = text_of(c[17]);
    args.user = text_of(c[18]);
    args.memo = text_of(c[19]);
    args.bmp_bits = int_of(c[20], 0);
    k_set_int(cmd_file_save_as(args), c[0]);
}

void glue_file_util(KVAL* c, int)
{
    // The answer is built in a value of its own, since c[0] still holds the file name, and is
    // moved into the cell at the end. A function without an answer leaves the cell without a
    // value.
    KVAL result;
    cmd_file_util(text_of(c[0]), int_of(c[1], 0), text_of(c[2]), int_of(c[3], -1), result);
    k_move(result, c[0]);
}

void glue_device_util(KVAL* c, int)
{
    // Built apart from c[0] for the same reason as in glue_file_util: that cell is both the device
    // name and the place of the answer.
    KVAL result;
    cmd_device_util(text_of(c[0]), int_of(c[1], 5), result);
    k_move(result, c[0]);
}

// clang-format off
COMMAND_TABLE_ENTRY file_rows[] = {
    {u"file_open", u"Read a file that was previously recorded on disk", glue_file_open, k_implementation(cmd_file_open),
     file_open_params, uint16_t(PT_INT) | CMD_UNDOABLE, undo_title_file_open, 0, 0, 0, nullptr},
    COMMAND_ROW(u"file_save", u"Save the currently selected file to disk", glue_file_save, cmd_file_save,
                file_save_params, PT_INT),
    COMMAND_ROW(u"file_save_as", u"Save the selected file to disk", glue_file_save_as, cmd_file_save_as,
                file_save_as_params, PT_INT),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};

// hires_record has neither a glue routine nor a parameter table, as its implementation takes no
// arguments. The two queries are marked PT_ANY because the type of their answer depends on the
// function asked for.
COMMAND_TABLE_ENTRY file_utility_rows[] = {
    COMMAND_ROW(u"device_util", u"Return information about a storage device", glue_device_util, cmd_device_util,
                device_util_params, uint16_t(PT_ANY) | CMD_VALUE),
    COMMAND_ROW(u"file_util", u"Return information about a file", glue_file_util, cmd_file_util, file_util_params,
                uint16_t(PT_ANY) | CMD_VALUE),
    COMMAND_ROW(u"hires_record", u"Allow recording at high resolution", nullptr, cmd_hires_record, nullptr,
                uint16_t(PT_INT) | CMD_SECRET | CMD_OWN_RESULT),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

// ---- system variables ----

void working_dir_get(KVAL& result, SYSVAR_ROW*)
{
    // Before a document manager exists the variable answers with get_working_directory(), the same
    // fallback cmd_file_util uses for its base folder.
    const DOC_MANAGER* manager = get_doc_manager();
    // The case is kept: POSIX names differ by case.
    k_set_string(manager ? manager->GetCurrentDirectory() : get_working_directory(), result);
}

// Refuses every assignment without looking at the value, and the error text tells the caller why.
// Only this setter is installed for @current_dir.
int current_dir_set(const KVAL&, SYSVAR_ROW*)
{
    return set_sysvar_error_text("the program never changes its working folder; relative names go to the "
                                 "folder of their document kind");
}
} // namespace

// ---- validators ----

int validate_file_name(KVAL& value, KPARAM*)
{
    // Goes through require_file_name, so that a parameter and code holding a plain text are
    // refused by the same test with the same message.
    return require_file_name(k_text(value));
}

// Accepts without reading the cell. The rows that use it therefore let an empty name through, and
// the implementations have to cope with one.
int validate_optional_file_name(KVAL&, KPARAM*)
{
    return 1;
}

// Null and "" both count as empty; a name made of blanks passes.
int require_file_name(const QString& name)
{
    if (!name.isEmpty())
        return 1;
    return set_param_error("No file name supplied");
}

// ---- implementations ----

int32_t call_file_open(uint32_t flags, const QString& name, int32_t type, bool quiet, bool searchpath)
{
    // The arguments follow the first four parameter rows of file_open, and the two booleans go in
    // as integers because those rows are PT_INT switches. A change in the order of the rows has to
    // be repeated here.
    return call_routine_as_command(flags, cmd_file_open,
                                   {K_ARG(name), K_ARG(type), K_ARG(int32_t(quiet)), K_ARG(int32_t(searchpath))});
}

int32_t cmd_file_open(const QString& name, int32_t type, bool quiet, bool searchpath, int32_t nonnative_aspect,
                      int32_t unknown_resolution)
{
    DOC_MANAGER* manager = get_doc_manager();
    // For one given kind, the document that already exists is the target, and create_never keeps
    // this lookup from making a new one. With all kinds, or without a manager, no target is passed
    // on.
    DIVUD_DOC* target = manager && type != select_all_kinds ? manager->GetDocument(type, create_never) : nullptr;
    DIVUD_DOC* document =
        open_document_file(name, quiet, target, 0, searchpath, nonnative_aspect, unknown_resolution, 0);
    // A failed open ends here, so neither the window step nor the notice happens for a file that
    // no document received.
    if (!document)
        return 0;
    // The window is dealt with before the notice is sent, so the notice goes out for a document
    // whose window has already been handled.
    show_window_of_opened_file(document, name);
    graphic_notifier().Notify(nullptr, notice_file_opened, uintptr_t(document->GetKind()), intptr_t(document),
                              NOTIFY_CHANNEL::mode_post, nullptr);
    return 1;
}

int32_t cmd_file_save(const FILE_SAVE_ARGS& args)
{
    return save_selected_document(args);
}

int32_t cmd_file_save_as(const FILE_SAVE_ARGS& args)
{
    return save_document_file(args);
}

// Builds one full path from folder, file and kind, checks that it may be read, and then lets the
// function number choose the query. Each branch sets or frees the result, so a value left in it by
// the caller does not survive.
void cmd_file_util(const QString& file, int32_t function, const QString& directory, int32_t type, KVAL& result)
{
    const DOC_MANAGER* manager = get_doc_manager();
    // A given directory wins over the manager's current folder, and that one over the working
    // folder.
    const QString base = !directory.isEmpty() ? directory
                         : manager             ? manager->GetCurrentDirectory()
                                               : get_working_directory();
    // The selector for all kinds is turned into -1 directly and does not pass through
    // normalize_doc_kind, which sees real kind numbers only.
    const QString path = make_document_path(base, file, type == select_all_kinds ? -1 : normalize_doc_kind(type));
    // What a remote caller learns of files (that they are there, their neighbours, their
    // sizes) it learns only where it may read.
    check_remote_read(path.isEmpty() ? base : path);
    switch (function) {
    case 0:
        k_set_int(file_exists(path) ? 1 : 0, result);
        break;
    case 1:
        set_text(next_file_in_folder(path), result);
        break;
    case 2:
        set_text(previous_file_in_folder(path), result);
        break;
    case 3:
        // An empty path is not handed to the number routine; set_text turns the null text into an
        // empty one, so the caller still gets a text.
        set_text(path.isEmpty() ? QString() : increment_file_number(path), result);
        break;
    case 4:
        set_text(path.isEmpty() ? QString() : decrement_file_number(path), result);
        break;
    case 5: {
        // Sizes are 64-bit; past the language's integers a size is a real.
        const int64_t size = get_file_size(path);
        // A size of 2147483647 still fits and stays an integer; 2147483648 becomes the real
        // 2147483648.0. A plain cast to 32 bits would make that size negative.
        if (size > INT32_MAX)
            k_set_real(double(size), result);
        else
            k_set_int(int32_t(size), result);
        break;
    }
    case 7:
        set_text(get_file_comment(path), result);
        break;
    case 8:
        set_text(get_file_date_text(path), result);
        break;
    case 9:
        k_set_int(file_has_bitmap(path), result);
        break;
    case 10:
        k_set_int(file_has_glyphs(path), result);
        break;
    default:
        k_free(result);   // type, and anything beyond the table, gives no value
        break;
    }
}

void cmd_device_util(const QString& name, int32_t function, KVAL& result)
{
    // The name is a text, while functions 1 to 4 are reals, since a byte count easily passes the
    // 32-bit integers. Any other number, 0 included, leaves no value.
    if (function == 5) {
        set_text(device_volume_name(name), result);
    } else if (function >= 1 && function <= 4) {
        k_set_real(device_space(name, function), result);
    } else {
        k_free(result);
    }
}

void cmd_hires_record()
{
    // The permission is set before compute_heap_max runs, so whatever that call reads of it is
    // already the new state.
    set_hires_recording_allowed(true);
    compute_heap_max(0);
}

void install_file_commands()
{
    // Each variable gets one accessor here: @working_dir a getter, @current_dir a setter. The
    // other places stay null.
    set_sysvar_accessors(u"working_dir", {working_dir_get, nullptr, nullptr});
    set_sysvar_accessors(u"current_dir", {nullptr, current_dir_set, nullptr});

    // Works on a copy of the present hooks, so those set by others are kept. The picture test is
    // replaced each time, the remaining three are filled in only where nothing is set, and a
    // second call thus leaves them alone.
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.picture_type = [](const QString& name) { return picture_type_of_file(name); };
    // The kinds' search paths are the preferences the operator sets (graphic_path and the
    // others), so that the files a document names are found along them.
    if (!hooks.get_search_path)
        hooks.get_search_path = [](int kind) {
            // The preferences are fetched at each call, not captured, so the hook may be installed
            // before they exist; until then the path is empty.
            const PREFERENCE* preferences = GetPreferences();
            return preferences ? preferences->GetSearchPath(kind) : QString();
        };
    if (!hooks.set_search_path)
        hooks.set_search_path = [](int kind, const QString& path) {
            // Without preferences there is nowhere to keep the path, and it is dropped without an
            // error.
            if (PREFERENCE* preferences = GetPreferences())
                preferences->SetSearchPath(kind, path);
        };
    if (!hooks.open_file)
        hooks.open_file = [](const QString& path) { open_file_from_outside(path); };
    // Needed for any of the above to take effect, since the changes so far are in the local copy.
    set_doc_template_hooks(hooks);
}

void register_file_commands()
{
    // Gives the undo title number in the file_open row its text; the rows are registered after it.
    register_resource_strings(file_undo_titles, std::size(file_undo_titles));
    register_command_rows(CT_FILES_WINDOWS, file_rows);
    register_command_rows(CT_FILE_UTILITIES, file_utility_rows);
    // The frame's File rows and the windows' read-into rows below open files through these.
    FRAME_FILE_TOOLS& tools = frame_file_tools();
    // The pointer has the signature of cmd_file_open with all six arguments, so a change to its
    // parameters reaches the frame's struct as well.
    tools.file_open = &cmd_file_open;
    tools.ask_file_to_open = [](const DOC_TEMPLATE* doc_template) { return ask_file_to_open(doc_template); };
}
