// The typing commands of the title model's table (their rows: title_command_table.cpp),
// their glue, record stubs and builders, and the system variables of the current field.

#include "model/typing.h"

#include "core/notification.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/model_registrations.h"
#include "model/text_chars.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "shell/program_hold.h"

namespace
{
// The index of `code` among the parameters of "letter" (errors name it).
constexpr int letter_code_param = 5;

// Walks the look's details and stops at the first whose shader the render link reports as the
// given live kind. A null look or a null detail counts as not showing it.
bool look_shows(const LOOK* look, int kind)
{
    TITLE_RENDER_LINK& link = title_render_link();
    for (int i = 0; look && i < look->GetDetailCount(); ++i)
        if (const DETAIL* detail = look->DetailAt(i); detail && link.LiveShaderKind(detail->Shader()) == kind)
            return true;
    return false;
}

// A letter that may not show the live pictures its look asks for gets a copy of the look
// without them.
KPTR<LETTER> letter_for_document(char16_t code, FONT* font, LOOK* look, double tx, double ty, int32_t show,
                                 double control, KGEN_DOC* document)
{
    // The letter is built before the checks because they read the look it ends up with, not the
    // parameter, which is null when the caller gave no LOOK.
    KPTR<LETTER> letter(new LETTER(code, font, look, tx, ty, show, control));
    if (look_shows(letter->GetLook(), live_video) && !DNODE::CanUseVideoShader(letter.get(), document, false)) {
        // Only a clone is stripped, so the look passed in keeps its video shaders for whatever
        // else uses it.
        KPTR<LOOK> plain(static_cast<LOOK*>(letter->GetLook()->Clone()));
        plain->RemoveVideoShaders();
        letter = new LETTER(code, font, plain.get(), tx, ty, show, control);
    }
    // Tests the letter as the video step left it: a look with both kinds that may show neither is
    // cloned twice, the second time from the copy already without video.
    if (look_shows(letter->GetLook(), live_clip) && !DNODE::CanUseClipShader(letter.get(), document, false)) {
        KPTR<LOOK> plain(static_cast<LOOK*>(letter->GetLook()->Clone()));
        plain->RemoveClipShaders();
        letter = new LETTER(code, font, plain.get(), tx, ty, show, control);
    }
    return letter;
}

// True while the current frame carries KF_RECREATING; with no frame it is false. cmd_letter then
// accepts a character and a code together.
bool recreating()
{
    KFRAME* frame = current_kframe();
    return frame && (frame->flags & KF_RECREATING);
}

// Posts the hint with the number of the layer the letter sits in. A letter without a field or
// document has no such number, so nothing is sent.
void notify_layer_text(const LETTER* letter)
{
    const FIELD* field = letter->GetField();
    const KGEN_DOC* document = letter->GetDocument();
    if (!field || !document)
        return;
    graphic_notifier().Notify(nullptr, uint16_t(HINT_LAYER_TEXT_CHANGED),
                              uintptr_t(intptr_t(document->GetLayerNumber(field))), 0, NOTIFY_CHANNEL::mode_post,
                              nullptr);
}
} // namespace

// ---------------------------------------------------------------------------------------
// The commands

LETTER* cmd_letter(const QString& character, KOBJ* font, KOBJ* look, double tx, double ty, char16_t code,
                   int32_t insert, int32_t show, int32_t attach, double control_info)
{
    TITLE_DOC_LINK& link = title_doc_link();
    // Cleared ahead of the parameter check, so a call refused there has cleared the flag too.
    link.SetStyleFollowFlag(0);
    if (!character.isEmpty()) {
        if (code != 0 && !recreating())
            k_param_error(cmd_letter, letter_code_param, "Can not specify both 'char' and 'code'");
        // Only the first UTF-16 unit counts: "ab" gives the letter a. While recreating, this also
        // overrides a code given along with the character.
        code = character.at(0).unicode();
    }
    // With attach unset the document serves only the shader checks in letter_for_document, and it
    // may be null.
    KGEN_DOC* document = attach ? get_kgen_doc() : get_kgen_doc_if_open();
    KPTR<LETTER> letter = letter_for_document(code, dynamic_cast<FONT*>(font), dynamic_cast<LOOK*>(look), tx, ty,
                                              show, control_info, document);

    if (attach && document) {
        FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
        // The selection and the last letter are read before anything is attached or deleted, since
        // both steps below change what the field would answer.
        LETTER* selected = field ? field->GetFirstSelectedLetter() : nullptr;
        LETTER* last = field ? field->GetLastLetter(false) : nullptr;
        const bool last_selected = last && last->IsSelected();
        // A selection forces inserting whatever the caller asked for. With bc selected in abcd,
        // typing x first gives axbcd, and deleting the selection then leaves axd.
        const bool inserting = selected || insert != 0;
        letter->AttachAt(selected ? selected : document->GetCursorLetter(), inserting);
        // Deleted only after the attach, because the first selected letter is the place the new
        // one goes in at.
        if (selected)
            document->DeleteText(KGEN_DOC::what_selected);
        FIELD* home = letter->GetField();
        // The field's last letter is gone either when it was in the deleted selection or when the
        // new letter overwrote it. Unless the new letter ends a row itself, a row end is appended
        // and the cursor moves onto it.
        if (home && (last_selected || (!inserting && home->GetLastLetter(false) == letter.get())) &&
            !letter->EndsRow()) {
            if (LETTER* end = home->AppendRowEnd(false))
                end->MakeCurrent(false);
        }
        notify_layer_text(letter.get());
    }
    // The KPTR lets go when this function returns a bare pointer, so the temp list is what holds a
    // letter that was not attached.
    letter->AddToTempList();
    return letter.get();
}

LETTER* cmd_text_control(char16_t code, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach,
                         double control_info)
{
    // The empty character leaves the code as given and keeps the check for both at once from
    // firing.
    return cmd_letter(QString(), font, look, tx, ty, code, 1, 1, attach, control_info);
}

LETTER* cmd_newline(KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach)
{
    return cmd_letter(QString(), font, look, tx, ty, tc_newline, 1, 1, attach, 0.0);
}

// Works in one of two ways: a selection is replaced by the whole text in one call, otherwise the
// units are attached one by one at the cursor.
void cmd_type(const QStringList& texts)
{
    const QString text = texts.join(QString());
    KGEN_DOC* document = get_kgen_doc();
    if (!document || text.isEmpty())
        return;
    // Letters typed take the style chosen for them, as a letter inserted does: the next
    // cursor move no longer brings back a style remembered before it.
    title_doc_link().SetStyleFollowFlag(0);
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
    // When ReplaceSelection returns false, the text is still typed letter by letter below.
    if (field && field->GetFirstSelectedLetter() && document->ReplaceSelection(text, nullptr))
        return;
    // Read once, so the whole text goes in under the same mode.
    const bool insert = document->GetInsertMode() != 0;
    // Goes by UTF-16 units, so a character stored as a surrogate pair makes two letters.
    for (const QChar unit : text) {
        // Fetched anew for each unit: when overwriting, the previous target has just been
        // replaced. If no cursor letter is left, typing stops and the letters already attached
        // stay.
        LETTER* target = document->GetCursorLetter();
        if (!target)
            return;
        KPTR<LETTER> letter(new LETTER(unit.unicode(), nullptr, nullptr, 0.0, 0.0, 1, 0.0));
        letter->AttachAt(target, insert);
    }
}

void type_letter(char16_t code)
{
    KGEN_DOC* document = get_kgen_doc();
    // Only a document whose insert mode is 0 overwrites; with no document the value is 1.
    const int32_t insert = document && document->GetInsertMode() == 0 ? 0 : 1;
    KOBJ* font = title_text_link().CurrentFont();
    KPTR<KOBJ> hold_font(font);
    KOBJ* look = title_style_link().CurrentLook();
    // Each branch fills either the character or the code, never both, which cmd_letter would
    // refuse. The key A goes as "A" with code 0.
    if (is_text_char(code))
        call_letter(EXEC_RUN, QString(QChar(code)), font, look, 0.0, 0.0, 0, insert, 1, 1, 0.0);
    else
        call_letter(EXEC_RUN, QString(), font, look, 0.0, 0.0, code, insert, 1, 1, 0.0);
}

// ---------------------------------------------------------------------------------------
// Record stubs and builders

namespace
{
// The order must match cmd_letter's parameters and the cells c[0] to c[9] read by glue_letter. The
// stub and the builder share it, so a call that is run and one that is only built cannot differ in
// layout.
K_ARGS letter_args(const QString& character, KOBJ* font, KOBJ* look, double tx, double ty, int32_t code,
                   int32_t insert, int32_t show, int32_t attach, double control_info)
{
    return {character, font, look, tx, ty, code, insert, show, attach, control_info};
}

// Here the code comes first, in the place where "letter" has its character, as glue_text_control
// reads it.
K_ARGS control_args(int32_t code, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach, double control_info)
{
    return {code, font, look, tx, ty, attach, control_info};
}
} // namespace

int32_t call_letter(uint32_t flags, const QString& character, KOBJ* font, KOBJ* look, double tx, double ty,
                    int32_t code, int32_t insert, int32_t show, int32_t attach, double control_info)
{
    return call_routine_as_command(flags, cmd_letter,
                                   letter_args(character, font, look, tx, ty, code, insert, show, attach, control_info));
}

int32_t call_text_control(uint32_t flags, int32_t code, KOBJ* font, KOBJ* look, double tx, double ty,
                          int32_t attach, double control_info)
{
    return call_routine_as_command(flags, cmd_text_control, control_args(code, font, look, tx, ty, attach, control_info));
}

int32_t call_newline(uint32_t flags, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach)
{
    return call_routine_as_command(flags, cmd_newline, {font, look, tx, ty, attach});
}

ACTION* make_letter_action(const QString& character, KOBJ* font, KOBJ* look, double tx, double ty, int32_t code,
                           int32_t insert, int32_t show, int32_t attach, double control_info)
{
    return make_routine_action(cmd_letter,
                               letter_args(character, font, look, tx, ty, code, insert, show, attach, control_info));
}

ACTION* make_text_control_action(int32_t code, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach,
                                 double control_info)
{
    return make_routine_action(cmd_text_control, control_args(code, font, look, tx, ty, attach, control_info));
}

ACTION* make_newline_action(KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach)
{
    return make_routine_action(cmd_newline, {font, look, tx, ty, attach});
}

// ---------------------------------------------------------------------------------------
// Glue and rows

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// Reads the cells by position, with fallbacks that make a plain letter("a") inserted, shown and
// attached at offset 0, 0. The arguments are all read before the result overwrites c[0], which
// held the character.
void glue_letter(KVAL* c, int)
{
    glue::store_object(cmd_letter(text_arg(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]), real_arg(c[3], 0.0),
                                  real_arg(c[4], 0.0), char16_t(int_arg(c[5], 0)), int_arg(c[6], 1), int_arg(c[7], 1),
                                  int_arg(c[8], 1), real_arg(c[9], 0.0)),
                       c[0]);
}

// The code is read without a fallback, unlike the other cells.
void glue_text_control(KVAL* c, int)
{
    glue::store_object(cmd_text_control(char16_t(k_int(c[0])), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                        real_arg(c[3], 0.0), real_arg(c[4], 0.0), int_arg(c[5], 1), real_arg(c[6], 0.0)),
                       c[0]);
}

void glue_newline(KVAL* c, int)
{
    glue::store_object(cmd_newline(k_object_or_null(c[0]), k_object_or_null(c[1]), real_arg(c[2], 0.0), real_arg(c[3], 0.0),
                                   int_arg(c[4], 1)),
                       c[0]);
}

// Takes as many texts as were given and stores no result; with none, cmd_type gets an empty text
// and returns.
void glue_type(KVAL* cells, int list_count)
{
    QStringList texts;
    for (int i = 0; i < list_count; ++i)
        texts << text_arg(cells[i]);
    cmd_type(texts);
}

// clang-format off
const COMMAND_HANDLER typing_handlers[] = {
    COMMAND_HANDLER_ROW(u"letter", glue_letter, cmd_letter),
    COMMAND_HANDLER_ROW(u"text_control", glue_text_control, cmd_text_control),
    COMMAND_HANDLER_ROW(u"newline", glue_newline, cmd_newline),
    COMMAND_HANDLER_ROW(u"type", glue_type, cmd_type),
    {},
};
// clang-format on

// ---------------------------------------------------------------------------------------
// System variables

void field_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    k_set_object(document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr, result);
}

// Gives 0 when there is no document or current field, where row_number_get gives -1.
void field_number_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    k_set_int(field ? document->GetLayerNumber(field) : 0, result);
}

// Returns 0 for a value it does not accept: one that is not an integer, a negative number, or a
// number with no field.
int field_number_set(const KVAL& value, SYSVAR_ROW*)
{
    if (value.type != KT::INT)
        return 0;
    const int32_t n = k_int(value);
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document && n >= 0 ? document->GetField(n) : nullptr;
    if (!field)
        return 0;
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    // The field itself becomes the current node, not a letter in it.
    document->SetCurrentNode(field);
    return 1;
}

void row_number_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    LETTER* cursor = field ? field->GetCursorLetter() : nullptr;
    // The cursor letter counts only while it is a direct child of this field; otherwise the result
    // is -1, which no row can have since rows are given from 1.
    if (cursor && cursor->GetParent() == field) {
        // Row() depends on the layout, so pending changes are laid out first.
        field->LayoutIfNeeded();
        k_set_int(cursor->Row() + 1, result);
        return;
    }
    k_set_int(-1, result);
}

int row_number_set(const KVAL& value, SYSVAR_ROW*)
{
    if (value.type != KT::INT || k_int(value) < 1)
        return 0;
    KGEN_DOC* document = get_kgen_doc_if_open();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field)
        return 0;
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    // Rows missing below the last are appended, as moving the cursor down a row does.
    field->LayoutIfNeeded();
    // Rows count from 1 in the variable and from 0 in the field: setting 3 asks for row 2 here.
    LETTER* start = field->GetRowStart(k_int(value) - 1, true);
    if (!start)
        return 0;
    start->MakeCurrent(false);
    return 1;
}

// The accessors that were in place before the install, kept so that the remove can put them back.
struct SAVED_ACCESSORS {
    bool installed = false;
    SYSVAR_ACCESSORS field, field_number, row_number;
};
SAVED_ACCESSORS g_saved;
} // namespace

void install_typing_variables()
{
    // A second install would save this code's own accessors as the earlier ones, and the remove
    // would then put those back.
    if (g_saved.installed)
        return;
    g_saved.installed = true;
    // Without a setter here, @field can be read but has no handler for assignment.
    g_saved.field = set_sysvar_accessors(u"field", {field_get, nullptr, nullptr});
    g_saved.field_number = set_sysvar_accessors(u"field_number", {field_number_get, field_number_set, nullptr});
    g_saved.row_number = set_sysvar_accessors(u"row_number", {row_number_get, row_number_set, nullptr});
}

void remove_typing_variables()
{
    if (!g_saved.installed)
        return;
    restore_sysvar_accessors(u"row_number", g_saved.row_number);
    restore_sysvar_accessors(u"field_number", g_saved.field_number);
    restore_sysvar_accessors(u"field", g_saved.field);
    // Resets the installed flag as well, so a later install works again.
    g_saved = SAVED_ACCESSORS();
}

// Covers the commands only; the system variables are put in separately by
// install_typing_variables.
void register_typing_commands()
{
    register_command_handlers(typing_handlers);
}
