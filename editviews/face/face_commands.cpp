/*
 * Provides the cface command, which imports or deletes a character of the current typeface
 * document. The tables describe its parameters, the glue turns the command's cells into typed
 * arguments, and cmd_cface() selects the character and lets the document do the work. call_cface()
 * takes the same routine through the command machinery for callers in C++.
 */
#include "editviews/face/face_commands.h"

#include "editviews/editviews_registrations.h"
#include "editviews/face/face_doc.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "shell/doc_manager.h"

#include <iterator>

namespace
{
// clang-format off
const CHOICE_TABLE_ENTRY cface_functions[] = {
    {u"import", cface_import, u"Import character", 0},
    {u"importfile", cface_importfile, u"Import character from file", 0},
    {u"delete", cface_delete, u"Delete character", CHOICE_LAST},
};

// The defaults are import, code 97 (the letter a) and an empty name. glue_cface() repeats the
// first two, so a change here must be made there as well.
const PARAMETER_TABLE_ENTRY cface_params[] = {
    {u"function", u"Custom typeface function", PT_CHOICE | PAR_CONST_DEFAULT, nullptr, cface_functions, nullptr,
     PARAM_DEFAULT(cface_import), 0, nullptr, nullptr},
    {u"code", u"Character code", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(97), 0, nullptr,
     nullptr},
    {u"name", u"File name", PT_TEXT | PAR_CONST_DEFAULT | PAR_FILE | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(u""), 0, nullptr, nullptr},
};

const COMMAND_DATA cface_commands[] = {
    {u"cface", u"Custom typeface utility", cface_params, uint16_t(PT_INT) | CMD_UNDOABLE, nullptr},
};
// clang-format on

void glue_cface(KVAL* cells, int)
{
    // Cell 0 holds the first argument and later the result, so the arguments are read before the
    // result is stored.
    const int32_t done =
        cmd_cface(glue::int_arg(cells[0], cface_import), glue::int_arg(cells[1], 97), glue::text_arg(cells[2]));
    k_set_int(done, cells[0]);
}

// The empty row ends the table.
const COMMAND_HANDLER cface_handlers[] = {
    COMMAND_HANDLER_ROW(u"cface", glue_cface, cmd_cface),
    {},
};

} // namespace

// Accepts 1 to 0xFFFF, what fits one UTF-16 unit, less the ranges excluded below.
bool is_custom_character_code(int32_t code)
{
    if (code <= 0 || code > 0xFFFF)
        return false;
    if (code >= 0xD800 && code <= 0xDFFF)   // half of a pair: no character alone
        return false;
    // Unicode sets these values aside as noncharacters: U+FDD0 to U+FDEF, and U+FFFE and U+FFFF at
    // the end of the range.
    if ((code >= 0xFDD0 && code <= 0xFDEF) || code >= 0xFFFE)
        return false;
    return true;
}

int32_t cmd_cface(int32_t function, int32_t code, const QString& name)
{
    // Never creates a document: without one, or without a typeface in it, the command returns 0.
    FACE_DOC* document = get_face_doc(create_never);
    if (!document || !document->Typeface())
        return 0;
    // Code 0 keeps the document's current character. Any other code becomes the current one before
    // the function runs, since the import and delete calls take no code themselves.
    if (code != 0) {
        if (!is_custom_character_code(code))
            k_error("No custom character can have the code %x", code);
        document->SetCurrentCharacter(code);
    }
    switch (function) {
    case cface_import: return document->ImportCurrentGraphic() ? 1 : 0;
    case cface_importfile: return document->ImportFile(name) ? 1 : 0;
    case cface_delete: return document->DeleteCharacter() ? 1 : 0;
    default: return 0;
    }
}

int32_t call_cface(int32_t function, int32_t code, const QString& name)
{
    return call_routine_as_command(EXEC_RUN, cmd_cface, {function, code, name});
}

void register_face_commands()
{
    COMMAND_TABLE_ENTRY* const cface_rows = make_command_rows(cface_commands, std::size(cface_commands), 0);
    register_command_table(CT_CUSTOM_TYPEFACE, cface_rows);
    register_command_handlers(cface_handlers);
}
