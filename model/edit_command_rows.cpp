// The routines of the title model's rows for tab lists, the text cursor, selection,
// deletion, find and replace, text to field and the transform and layer commands: their
// glue, bound by name to the rows of title_command_table.cpp, and the record stubs of the
// text commands. The implementations are plain functions (text_commands.h,
// node_commands.h, tablist.h).
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_registrations.h"
#include "model/node_commands.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "render/char_class.h"

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// ---- glue ----

void glue_tablist(KVAL* cells, int list_count)
{
    // The list at cell 0 has no fixed length, so the cell of the decimal argument is worked out
    // from list_count and cannot be a constant index.
    const KVAL& decimal = cells[glue::after_list(0, list_count)];
    // cells[0] is both the first list cell and the place of the result. The store therefore comes
    // after cmd_tablist has returned, when the list has been read.
    glue::store_object(cmd_tablist(cells, list_count, text_arg(decimal)), cells[0]);
}

void glue_tab_set(KVAL* c, int)
{
    // The second argument of int_arg and real_arg stands in for an argument the script left out,
    // here a left tab. These fallbacks are part of how a command behaves, so changing one changes
    // scripts that rely on it.
    cmd_tab_set(int_arg(c[0], tc_left));
}

void glue_tab_clear(KVAL* c, int)
{
    cmd_tab_clear(glue::switch_arg(c[0]));
}

void glue_text_cursor(KVAL* c, int)
{
    // With no arguments this is a move to cursor_home with a zero offset and both switches read
    // from their own cells.
    cmd_text_cursor(int_arg(c[0], cursor_home), real_arg(c[1], 0.0), real_arg(c[2], 0.0), glue::switch_arg(c[3]),
                    glue::switch_arg(c[4]));
}

void glue_diddle(KVAL* c, int)
{
    cmd_diddle(int_arg(c[0], 500));
}

void glue_select(KVAL* c, int)
{
    // The fallback here is what_none, while glue_text_delete falls back to what_letter and the
    // transform commands below to what_selected.
    cmd_select(int_arg(c[0], KGEN_DOC::what_none));
}

void glue_text_delete(KVAL* c, int)
{
    cmd_text_delete(int_arg(c[0], KGEN_DOC::what_letter));
}

void glue_text_find(KVAL* c, int)
{
    // The text is copied into a local because cmd_text_find takes a pointer to it, which must stay
    // valid for the whole call.
    const QString replace = text_arg(c[1]);
    // A left out replacement goes in as a null pointer, but a replacement given as an empty string
    // goes in as a pointer to an empty QString. The two cases must stay apart, so the test is on
    // the cell's type and not on the text.
    LETTER* last = cmd_text_find(text_arg(c[0]), c[1].type == KT::UNDEF ? nullptr : &replace,
                                 glue::switch_arg(c[2]), glue::switch_arg(c[3]), glue::switch_arg(c[4]),
                                 glue::switch_arg(c[5]), glue::switch_arg(c[6]));
    // The found letter takes the place of the search text in c[0], so the cell may be written only
    // once the search is over.
    k_set_object(last, c[0]);
}

void glue_text_replace(KVAL* c, int)
{
    k_set_object(cmd_text_replace(text_arg(c[0])), c[0]);
}

void glue_text_to_field(KVAL* c, int)
{
    cmd_text_to_field(glue::switch_arg(c[0]));
}

void glue_origin(KVAL* c, int)
{
    // The target set is the third cell here and for translate, move and position. Scale and size
    // have it fifth, since three factors and one more integer come before it.
    cmd_origin(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected));
}

void glue_translate(KVAL* c, int)
{
    cmd_translate(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
                  glue::switch_arg(c[3]));
}

void glue_move(KVAL* c, int)
{
    cmd_move(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
             glue::switch_arg(c[3]));
}

void glue_position(KVAL* c, int)
{
    cmd_position(real_arg(c[0], 0.0), real_arg(c[1], 0.0), int_arg(c[2], KGEN_DOC::what_selected),
                 glue::switch_arg(c[3]));
}

void glue_scale(KVAL* c, int)
{
    // Factors left out count as 1.0, which leaves their axis as it is, while the fourth cell falls
    // back to -1.
    cmd_scale(real_arg(c[0], 1.0), real_arg(c[1], 1.0), real_arg(c[2], 1.0), int_arg(c[3], -1),
              int_arg(c[4], KGEN_DOC::what_selected), glue::switch_arg(c[5]));
}

void glue_size(KVAL* c, int)
{
    cmd_size(real_arg(c[0], 1.0), real_arg(c[1], 1.0), real_arg(c[2], 1.0), int_arg(c[3], -1),
             int_arg(c[4], KGEN_DOC::what_selected));
}

void glue_width(KVAL* c, int)
{
    // The measure is read with k_real and has no fallback, unlike the factors of scale and size;
    // only the target set may be left out. Height, rotate and skew read their first cell in the
    // same way.
    cmd_width(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected));
}

void glue_height(KVAL* c, int)
{
    cmd_height(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected));
}

void glue_rotate(KVAL* c, int)
{
    cmd_rotate(k_real(c[0]), int_arg(c[1], KGEN_DOC::what_selected), glue::switch_arg(c[2]));
}

void glue_skew(KVAL* c, int)
{
    cmd_skew(k_real(c[0]), int_arg(c[1], -1), int_arg(c[2], KGEN_DOC::what_selected), glue::switch_arg(c[3]));
}

void glue_show(KVAL* c, int)
{
    // Show, like lock, reads its one cell directly with k_int and supplies no fallback value.
    cmd_show(k_int(c[0]));
}

void glue_lock(KVAL* c, int)
{
    cmd_lock(k_int(c[0]));
}

// clang-format off
const COMMAND_HANDLER edit_handlers[] = {
    COMMAND_HANDLER_ROW(u"tablist", glue_tablist, cmd_tablist),
    COMMAND_HANDLER_ROW(u"tab_set", glue_tab_set, cmd_tab_set),
    COMMAND_HANDLER_ROW(u"tab_clear", glue_tab_clear, cmd_tab_clear),
    COMMAND_HANDLER_ROW(u"text_cursor", glue_text_cursor, cmd_text_cursor),
    COMMAND_HANDLER_ROW(u"diddle", glue_diddle, cmd_diddle),
    COMMAND_HANDLER_ROW(u"select", glue_select, cmd_select),
    COMMAND_HANDLER_ROW(u"text_delete", glue_text_delete, cmd_text_delete),
    COMMAND_HANDLER_ROW(u"text_find", glue_text_find, cmd_text_find),
    COMMAND_HANDLER_ROW(u"text_replace", glue_text_replace, cmd_text_replace),
    COMMAND_HANDLER_ROW(u"text_to_field", glue_text_to_field, cmd_text_to_field),
    COMMAND_HANDLER_ROW(u"origin", glue_origin, cmd_origin),
    COMMAND_HANDLER_ROW(u"translate", glue_translate, cmd_translate),
    COMMAND_HANDLER_ROW(u"move", glue_move, cmd_move),
    COMMAND_HANDLER_ROW(u"position", glue_position, cmd_position),
    COMMAND_HANDLER_ROW(u"scale", glue_scale, cmd_scale),
    COMMAND_HANDLER_ROW(u"size", glue_size, cmd_size),
    COMMAND_HANDLER_ROW(u"width", glue_width, cmd_width),
    COMMAND_HANDLER_ROW(u"height", glue_height, cmd_height),
    COMMAND_HANDLER_ROW(u"rotate", glue_rotate, cmd_rotate),
    COMMAND_HANDLER_ROW(u"skew", glue_skew, cmd_skew),
    COMMAND_HANDLER_ROW(u"show", glue_show, cmd_show),
    COMMAND_HANDLER_ROW(u"lock", glue_lock, cmd_lock),
    {},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// Record stubs of the text commands

int32_t call_text_cursor(uint32_t flags, int32_t direction, double x, double y, int32_t select, int32_t pixel)
{
    // The values stand in the order in which glue_text_cursor reads its cells: direction, x, y,
    // select, pixel. A new parameter has to be added at the same place in the stub, the glue and
    // the command.
    return call_routine_as_command(flags, cmd_text_cursor, {direction, x, y, select, pixel});
}

int32_t call_select(uint32_t flags, int32_t what)
{
    return call_routine_as_command(flags, cmd_select, {what});
}

int32_t call_text_delete(uint32_t flags, int32_t what)
{
    return call_routine_as_command(flags, cmd_text_delete, {what});
}

int32_t call_text_find(uint32_t flags, const QString& find, const QString* replace, int32_t match_case,
                       int32_t whole_word, int32_t reverse, int32_t all, int32_t quiet)
{
    // A null replace is passed as an unset argument, the counterpart of the UNDEF test in
    // glue_text_find, so a plain search does not turn into a replacement with empty text.
    return call_routine_as_command(flags, cmd_text_find,
                                   {find, replace ? K_ARG(*replace) : K_ARG::Unset(), match_case, whole_word, reverse,
                                    all, quiet});
}

int32_t call_text_replace(uint32_t flags, const QString& replace)
{
    return call_routine_as_command(flags, cmd_text_replace, {replace});
}

int32_t call_text_to_field(uint32_t flags, int32_t multiple)
{
    return call_routine_as_command(flags, cmd_text_to_field, {multiple});
}

int32_t call_tab_set(uint32_t flags, int32_t type)
{
    return call_routine_as_command(flags, cmd_tab_set, {type});
}

int32_t call_tab_clear(uint32_t flags, int32_t all)
{
    return call_routine_as_command(flags, cmd_tab_clear, {all});
}

void register_edit_command_rows()
{
    // The table is closed by an empty row, so new rows belong before it.
    register_command_handlers(edit_handlers);
}
