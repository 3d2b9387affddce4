// The commands that edit a graphic as a whole or a run of its text at once: leading, row
// exchange and shift, kerning, case, bold, italic, small capitals, typeface and size,
// word wrap, the detail shaders of the selection and the current style, the background
// shader and the grab options.
#include "model/graphic_edit.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/notification.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/model_registrations.h"
#include "model/node_commands.h"
#include "model/title_links.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "video/hardware.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <vector>

namespace
{
using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// Selects by the code (what_selected keeps the selection) and visits the selected nodes.
template <class VISIT>
void apply_to_selection(KGEN_DOC* document, int what, VISIT visit)
{
    // The callback is a plain function pointer, so the visitor travels as the untyped context and
    // is cast back inside. It lives in this call's frame and must not be used after
    // ApplyToSelection returns.
    document->ApplyToSelection(
        what, [](DNODE* node, void* context) { (*static_cast<VISIT*>(context))(node); }, &visit, nullptr);
}

constexpr int what_selected = KGEN_DOC::what_selected;

// Direction codes of the row and kerning commands.
enum : int32_t { direction_left = 3, direction_right = 4, direction_up = 5, direction_down = 6 };

// The channel notification that the grab alpha options changed.
constexpr uint16_t hint_grab_alpha_changed = 9312;

void post_current_layer_text(KGEN_DOC* document)
{
    // Without a document the hint names layer 0.
    post_graphic_hint(HINT_LAYER_TEXT_CHANGED, document ? document->GetCurrentLayerNumber() : 0);
}

// ---- leading ----

// Spreads (a positive amount) or closes up the rows from the row ended by first to the row
// ended by last, keeping the pivot's row where it is. Without individual the amount is
// the total, shared by the row gaps.
void adjust_leading(double amount, LETTER* first, LETTER* last, LETTER* pivot, bool individual)
{
    // Everything below counts in row numbers, so a pending layout is done first to bring them up
    // to date.
    FIELD* field = first->GetField();
    if (field && field->NeedsLayout())
        field->PositionLayerContents();
    const int last_row = last->Row();
    const int gaps = last_row - first->Row();
    // A single row has no gap to change; leaving here also keeps the division below from dividing
    // by zero.
    if (gaps == 0)
        return;
    // A total of 12 over rows 2 to 5 is shared by 3 gaps, which gives 4 for each.
    if (!individual)
        amount /= gaps;
    // The first row takes a shift that cancels what the gaps add up to the pivot. With rows 2 to
    // 5, 4 per gap and the pivot in row 5, row 2 gets (2 - 5) * 4 = -12 and rows 3, 4 and 5 get +4
    // each, so row 5 ends up with a sum of 0. With no pivot the first row stays in place.
    double offset = (first->Row() - (pivot ? pivot->Row() : first->Row())) * amount;
    for (LETTER* row = first; row;) {
        // A row past the range is left as it is, its soft ends included.
        if (row->GetRowEnd(true)->Row() > last_row)
            break;
        // The spacing is kept on the letter that ends the row, so the end is looked up again once
        // the row has been made hard.
        row->MakeRowHard(true);
        LETTER* end = row->GetRowEnd(true);
        end->SetRowSpacing(end->GetRowSpacing() + offset);
        // From the second row on, each row gets exactly one gap's share.
        offset = amount;
        row = end->GetNextRowStart();
    }
}

// ---- kerning ----

// The letters of one row, from its start through the letter that ends it.
std::vector<LETTER*> row_letters(LETTER* start)
{
    // The ending letter is included. If it never turns up, the list runs on to the last letter of
    // the chain.
    std::vector<LETTER*> letters;
    LETTER* end = start->GetRowEnd(false);
    for (LETTER* at = start; at; at = at->GetNextLetter()) {
        letters.push_back(at);
        if (at == end)
            break;
    }
    return letters;
}

void kern_selected_rows(FIELD* field, double amount)
{
    // Each row is handled by itself: the full amount is shared out again in every row that holds
    // selected letters.
    for (LETTER* row = field->GetFirstLetter(false); row; row = row->GetNextRowStart()) {
        const std::vector<LETTER*> letters = row_letters(row);
        int selected = 0;
        // Control-like letters are neither counted nor kerned, so they take no share of the
        // amount.
        for (LETTER* letter : letters)
            selected += letter->IsSelected() && !letter->IsControlLike() ? 1 : 0;
        if (selected == 0)
            continue;
        // Between n letters lie n - 1 gaps: the last letter of the run is not kerned.
        const int gaps = selected > 1 ? selected - 1 : 1;
        // With an amount of 12 and 4 selected letters, the first three get 4 each. A lone selected
        // letter takes the whole amount, because gaps is held at 1 or more.
        const double step = amount / gaps;
        int kerned = 0;
        for (LETTER* letter : letters) {
            if (kerned == gaps)
                break;
            if (letter->IsSelected() && !letter->IsControlLike()) {
                letter->Kern(step);
                ++kerned;
            }
        }
    }
}

// ---- the font callbacks ----

// A letter's font takes a change of its own: recorded, made private, changed, marked.
template <class CHANGE>
void change_letter_font(DNODE* node, CHANGE change)
{
    // A selection can hold nodes that are not letters; they are passed over.
    auto* letter = dynamic_cast<LETTER*>(node);
    if (!letter)
        return;
    // The order matters. The undo record must see the old font, and the font must be fetched after
    // UnshareRefs, or the change could reach other letters that share it.
    letter->RecordUndo();
    letter->UnshareRefs();
    if (FONT* font = letter->GetFont())
        change(font);
    letter->MarkChanged();
}

// Typeface and size of a letter's or a field's font; nothing for an equal name and size.
void change_typeface_and_size(DNODE* node, const QString& name, double size)
{
    // This first lookup serves only the comparison; nodes other than letters and fields are left
    // alone.
    FONT* font = nullptr;
    if (auto* letter = dynamic_cast<LETTER*>(node))
        font = letter->GetFont();
    else if (auto* field = dynamic_cast<FIELD*>(node))
        font = field->GetFont();
    else
        return;
    if (!font)
        return;
    // An empty name or a size of 0 means "keep what is there". Sizes less than a millionth apart
    // count as equal, so rounding alone does not cause a change.
    const bool name_differs = !name.isEmpty() && name != font->typeface_name;
    const bool size_differs = size != 0.0 && std::fabs(size - font->size) > 1e-6;
    if (!name_differs && !size_differs)
        return;
    // Reached only when something differs, so a node that already has the typeface and size gets
    // no undo record.
    node->RecordUndo();
    node->UnshareRefs();
    // Fetched again, because making the references private may have put another font object in the
    // node; the earlier pointer could still be the shared one.
    font = dynamic_cast<LETTER*>(node) ? static_cast<LETTER*>(node)->GetFont() : static_cast<FIELD*>(node)->GetFont();
    if (name_differs)
        font->SetTypeface(name);
    if (size_differs)
        font->SetSize(size);
    node->MarkChanged();
}

// Bold, italic and small capitals: the selected letters, else the current style.
template <class LETTER_CHANGE>
void set_font_flag(LETTER_CHANGE letter_change, STYLE_FONT_FLAG flag, bool on)
{
    // With a selection the current style is not touched. The callback and the flag have to stand
    // for the same attribute, since only one of the two is used in a call.
    KGEN_DOC* document = get_kgen_doc();
    if (document && document->HasSelection()) {
        apply_to_selection(document, what_selected, [&](DNODE* node) { change_letter_font(node, letter_change); });
        return;
    }
    title_style_link().SetStyleFontFlag(flag, on);
}

// ---- detail shaders ----

template <class ROUTINE>
void set_detail_shader_command(ROUTINE routine, const char* kind, KOBJ* shader, int32_t hide)
{
    // Tests the object as given, before the cast, so hide is refused together with an object of
    // any class.
    if (hide && shader)
        k_param_error(routine, 0, "Can't specify both shader and hide");
    // An object that is not a SHADER becomes null here and is reported below in the same way as a
    // missing one.
    auto* typed = dynamic_cast<SHADER*>(shader);
    if (!hide && !typed)
        k_param_error(routine, 0, "Shader required");
    // From here on a null shader means "hide this detail".
    SHADER* given = hide ? nullptr : typed;
    const uint32_t tag = kclass_code(kind);
    KGEN_DOC* document = get_kgen_doc();
    // Unlike the font flags, a shader goes to the selected nodes and to the current style as well.
    if (document && document->HasSelection())
        apply_to_selection(document, what_selected, [tag, given](DNODE* node) { node->SetDetailShader(tag, given); });
    title_style_link().SetStyleDetailShader(tag, given);
    post_current_layer_text(document);
}

// ---- glue ----

void glue_leading(KVAL* c, int)
{
    // Left out, the direction is up and individual is 1, so the amount is meant for each row gap
    // and not as a total.
    cmd_leading(k_real(c[0]), int_arg(c[1], direction_up), glue::switch_arg(c[2]), glue::switch_arg(c[3]),
                int_arg(c[4], 1));
}

void glue_row_exchange(KVAL* c, int)
{
    // Without an argument the cursor's row changes places with the one below it.
    cmd_row_exchange(int_arg(c[0], direction_down));
}

void glue_shift_row(KVAL* c, int)
{
    cmd_shift_row(real_arg(c[0], 0.0), glue::switch_arg(c[1]));
}

void glue_kern(KVAL* c, int)
{
    // The defaults kern the present selection to the right, for which cmd_kern makes no extra
    // move.
    cmd_kern(k_real(c[0]), int_arg(c[1], direction_right), int_arg(c[2], what_selected), glue::switch_arg(c[3]));
}

void glue_case(KVAL* c, int)
{
    // The default scope is settled only in cmd_case, where the document is known.
    cmd_case(int_arg(c[0], 0), int_arg(c[1], KGEN_DOC::what_select_or_all));
}

void glue_bold(KVAL* c, int)
{
    // Called without a value, the command switches bold on; italic, small_cap and wordwrap follow
    // the same rule.
    cmd_bold(int_arg(c[0], 1));
}

void glue_italic(KVAL* c, int)
{
    cmd_italic(int_arg(c[0], 1));
}

void glue_small_cap(KVAL* c, int)
{
    cmd_small_cap(int_arg(c[0], 1));
}

void glue_font_change(KVAL* c, int)
{
    // A missing size arrives as 0, which change_typeface_and_size reads as "keep the size".
    cmd_font_change(text_arg(c[0]), real_arg(c[1], 0.0));
}

void glue_wordwrap(KVAL* c, int)
{
    cmd_wordwrap(int_arg(c[0], 1));
}

void glue_face_shader(KVAL* c, int)
{
    // An absent shader is passed on as null; set_detail_shader_command decides whether that is
    // allowed.
    cmd_face_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_edge_shader(KVAL* c, int)
{
    cmd_edge_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_shadow_shader(KVAL* c, int)
{
    cmd_shadow_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_frame_shader(KVAL* c, int)
{
    cmd_frame_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_underline_shader(KVAL* c, int)
{
    cmd_underline_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_background_shader(KVAL* c, int)
{
    cmd_background_shader(k_object_or_null(c[0]), glue::switch_arg(c[1]));
}

void glue_grab(KVAL* c, int)
{
    cmd_grab(glue::switch_arg(c[0]));
}

void glue_grab_alpha_options(KVAL* c, int)
{
    cmd_grab_alpha_options(glue::switch_arg(c[0]), glue::switch_arg(c[1]));
}

// clang-format off
const COMMAND_HANDLER graphic_edit_handlers[] = {
    COMMAND_HANDLER_ROW(u"leading", glue_leading, cmd_leading),
    COMMAND_HANDLER_ROW(u"row_exchange", glue_row_exchange, cmd_row_exchange),
    COMMAND_HANDLER_ROW(u"shift_row", glue_shift_row, cmd_shift_row),
    COMMAND_HANDLER_ROW(u"kern", glue_kern, cmd_kern),
    COMMAND_HANDLER_ROW(u"case", glue_case, cmd_case),
    COMMAND_HANDLER_ROW(u"bold", glue_bold, cmd_bold),
    COMMAND_HANDLER_ROW(u"italic", glue_italic, cmd_italic),
    COMMAND_HANDLER_ROW(u"small_cap", glue_small_cap, cmd_small_cap),
    COMMAND_HANDLER_ROW(u"font_change", glue_font_change, cmd_font_change),
    COMMAND_HANDLER_ROW(u"wordwrap", glue_wordwrap, cmd_wordwrap),
    COMMAND_HANDLER_ROW(u"face_shader", glue_face_shader, cmd_face_shader),
    COMMAND_HANDLER_ROW(u"edge_shader", glue_edge_shader, cmd_edge_shader),
    COMMAND_HANDLER_ROW(u"shadow_shader", glue_shadow_shader, cmd_shadow_shader),
    COMMAND_HANDLER_ROW(u"frame_shader", glue_frame_shader, cmd_frame_shader),
    COMMAND_HANDLER_ROW(u"underline_shader", glue_underline_shader, cmd_underline_shader),
    COMMAND_HANDLER_ROW(u"background_shader", glue_background_shader, cmd_background_shader),
    COMMAND_HANDLER_ROW(u"grab", glue_grab, cmd_grab),
    COMMAND_HANDLER_ROW(u"grab_alpha_options", glue_grab_alpha_options, cmd_grab_alpha_options),
    {},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// Rows of text

void cmd_leading(double amount, int32_t direction, int32_t select, int32_t pixel, int32_t individual)
{
    // With select set, the command does nothing unless there is a selection; it does not fall back
    // to the whole field.
    KGEN_DOC* document = get_kgen_doc();
    if (!document || (select && !document->HasSelection()))
        return;
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_place_cursor);
    if (!field)
        return;
    LETTER* first = nullptr;
    LETTER* last = nullptr;
    LETTER* pivot = nullptr;
    if (select) {
        first = field->GetFirstSelectedLetter();
        last = field->GetLastSelectedLetter();
        // The pivot is the row that stays put: spreading upwards holds the last selected row, any
        // other direction the first.
        pivot = direction == direction_up ? last : first;
    } else {
        first = field->GetFirstLetter(true);
        last = field->GetLastLetter(true);
        // Over the whole field the cursor's row stays in place. Without a cursor letter the pivot
        // is null and adjust_leading holds the first row.
        pivot = field->GetCursorLetter();
    }
    if (!first || !last)
        return;
    // adjust_leading expects the letters that end the first and the last row, not just any letters
    // in them.
    first = first->GetRowEnd(true);
    last = last->GetRowEnd(true);
    if (pixel)
        amount = dots_to_world(amount);
    adjust_leading(amount, first, last, pivot, individual != 0);
    post_current_layer_text(document);
}

void cmd_row_exchange(int32_t direction)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr;
    // Held for the whole command, since the cursor's letter may itself be detached and attached
    // again below.
    KPTR<LETTER> cursor(field ? field->GetCursorLetter() : nullptr);
    if (!cursor)
        return;
    // Whatever the direction, a is the upper row and b the lower one. Any code other than up
    // counts as down, and at the edge of the field, where there is no neighbouring row, nothing
    // happens.
    LETTER* a = direction == direction_up ? cursor->GetPrevRowStart() : cursor->GetRowStart();
    LETTER* b = direction == direction_up ? cursor->GetRowStart() : cursor->GetNextRowStart();
    if (!a || !b)
        return;
    KPTR<LETTER> hold_a(a);
    KPTR<LETTER> hold_b(b);
    // Both rows need a hard end of their own, because those ends are the fixed points of the
    // exchange. The row starts are read again afterwards.
    a->MakeRowHard(true);
    b->MakeRowHard(true);
    a = a->GetRowStart();
    b = b->GetRowStart();
    KPTR<LETTER> end_a(a->GetRowEnd(true));
    KPTR<LETTER> end_b(b->GetRowEnd(true));
    // The row ends keep their places (and their row spacing); the contents change places.
    auto move_run = [](LETTER* from, LETTER* end, LETTER* before) {
        // The run is collected before anything moves: detaching a letter while walking would lose
        // the way to the next one. The held references also keep each letter alive between Detach
        // and AttachUndoable.
        std::vector<KPTR<LETTER>> run;
        for (LETTER* at = from; at && at != end; at = at->GetNextLetter())
            run.emplace_back(at);
        for (const KPTR<LETTER>& letter : run) {
            letter->Detach();
            before->AttachUndoable(letter.get(), 'l');
        }
    };
    // With rows "ab" and "cd" and their ends 1 and 2, the chain a b 1 c d 2 becomes 1 a b c d 2
    // after the first move and c d 1 a b 2 after the second. The second run must start at the old
    // first letter of the lower row, as that row now begins with the upper row's letters. An empty
    // row gives an empty run, and the other move still works.
    KPTR<LETTER> start_b(b);
    move_run(a, end_a.get(), b);
    move_run(start_b.get(), end_b.get(), end_a.get());
    // Letters moved to other rows still carry their old row numbers: the field lays out
    // whole rather than from the rows they name.
    field->SetNeedsLayout();
    // A cursor on a letter moved along with it. A cursor on a row end did not, so it changes to
    // the other end and stays with the same text.
    LETTER* current = cursor.get();
    if (current == end_a.get())
        current = end_b.get();
    else if (current == end_b.get())
        current = end_a.get();
    current->MakeCurrent(false);
    post_current_layer_text(document);
}

void cmd_shift_row(double amount, int32_t pixel)
{
    if (pixel)
        amount = dots_to_world(amount);
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr;
    if (!field)
        return;
    field->SetJustification(just_unchanged, just_bake);
    // The amount is taken off the spacing on the row's end: a spacing of 5 and an amount of 2
    // leave 3.
    if (LETTER* cursor = field->GetCursorLetter()) {
        cursor->MakeRowHard(true);
        LETTER* end = cursor->GetRowEnd(true);
        end->SetRowSpacing(end->GetRowSpacing() - amount);
    }
    post_current_layer_text(document);
}

void cmd_kern(double kern, int32_t direction, int32_t what, int32_t pixel)
{
    // Kerning runs along the row, so dots are converted with the horizontal scale, unlike in
    // cmd_leading and cmd_shift_row.
    if (pixel)
        kern = dots_to_world_x(kern);
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field)
        return;
    // Both the kerning and the move below work on the selection, so any other scope is selected
    // first. The user's own selection is lost by this, and nothing is selected at the end.
    if (what != what_selected) {
        document->SelectAll(false);
        document->SelectByWhat(what);
    }
    kern_selected_rows(field, kern);
    // Kerning spreads a row to the right by the whole amount; moving the selection back by the
    // same amount turns that into a spread to the left. With 12 over 4 letters the last one moves
    // 12 to the right and then 12 back. Right and down need no move.
    if (direction == direction_left)
        cmd_move(-kern, 0.0, what_selected, 0);
    else if (direction == direction_up)
        cmd_move(0.0, kern, what_selected, 0);
    if (what != what_selected)
        document->SelectAll(false);
    post_current_layer_text(document);
}

void cmd_case(int32_t func, int32_t what)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    document->GetCursorLetter();
    // The combined scope becomes the selection if there is one, else the field.
    if (what == KGEN_DOC::what_select_or_all)
        what = document->HasSelection() ? what_selected : KGEN_DOC::what_field;
    apply_to_selection(document, what, [func](DNODE* node) {
        // The class code is compared exactly, which is what makes the static cast valid; nodes
        // with any other code are skipped.
        if (node->ClassCode() == LETTER::kclass_LETTER.code)
            static_cast<LETTER*>(node)->ChangeCase(func);
    });
    post_current_layer_text(document);
}

// ---------------------------------------------------------------------------------------
// Fonts

void cmd_bold(int32_t status)
{
    // The status is used twice, once for the letters and once for the style, and any value but 0
    // means on.
    set_font_flag([status](FONT* font) { font->SetBold(status != 0); }, style_bold, status != 0);
}

void cmd_italic(int32_t status)
{
    set_font_flag([status](FONT* font) { font->SetItalic(status != 0); }, style_italic, status != 0);
}

void cmd_small_cap(int32_t status)
{
    set_font_flag([status](FONT* font) { font->SetSmallCap(status != 0); }, style_small_cap, status != 0);
}

void cmd_font_change(const QString& name, double size)
{
    KGEN_DOC* document = get_kgen_doc();
    // There is no fallback to the current style here, unlike bold, italic and small capitals.
    if (!document || !document->HasSelection())
        return;
    apply_to_selection(document, what_selected,
                       [&name, size](DNODE* node) { change_typeface_and_size(node, name, size); });
    // Runs once, after the last node has changed, so the fields are matched to the finished fonts.
    document->SyncFieldStyles();
    post_current_layer_text(document);
}

void cmd_wordwrap(int32_t status)
{
    KGEN_DOC* document = get_kgen_doc();
    if (FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr)
        field->SetWordWrap(status != 0);
}

// ---------------------------------------------------------------------------------------
// Shaders

void cmd_face_shader(KOBJ* shader, int32_t hide)
{
    // The routine is passed along so that a parameter error can be reported against this command.
    set_detail_shader_command(cmd_face_shader, "face", shader, hide);
}

void cmd_edge_shader(KOBJ* shader, int32_t hide)
{
    // The tag is a code of four characters, so shorter names are filled up with a blank, which
    // belongs to the tag.
    set_detail_shader_command(cmd_edge_shader, "edg ", shader, hide);
}

void cmd_shadow_shader(KOBJ* shader, int32_t hide)
{
    set_detail_shader_command(cmd_shadow_shader, "shad", shader, hide);
}

void cmd_frame_shader(KOBJ* shader, int32_t hide)
{
    set_detail_shader_command(cmd_frame_shader, "frm ", shader, hide);
}

void cmd_underline_shader(KOBJ* shader, int32_t hide)
{
    set_detail_shader_command(cmd_underline_shader, "ulin", shader, hide);
}

void cmd_background_shader(KOBJ* shader, int32_t hide)
{
    // Nothing is reported for a missing shader: an object of another class goes on as null, and
    // hide is handed over separately.
    if (KGEN_DOC* document = get_kgen_doc())
        document->SetBackgroundShader(dynamic_cast<SHADER*>(shader), hide != 0);
}

// ---------------------------------------------------------------------------------------
// Grabbing

void cmd_grab(int32_t two_frames)
{
    // The grab makes sure of a title to grab into; nothing here reads input video, so the
    // step has no picture to take. The log says so, and a macro goes on.
    get_kgen_doc();
    // The two_frames value has no effect beyond this line in the log.
    log_line(QStringLiteral("grab: no video input here; the title is left as it was (two_frames %1)")
                 .arg(two_frames ? 1 : 0));
}

void cmd_grab_alpha_options(int32_t in_alpha, int32_t in_shaped)
{
    set_grab_alpha_options(in_alpha, in_shaped);
}

void set_grab_alpha_options(int32_t in_alpha, int32_t in_shaped)
{
    // Without hardware there is nothing to store, but the views are still told.
    if (HARDWARE* hardware = get_hardware()) {
        hardware->in_alpha = in_alpha ? 1 : 0;
        hardware->in_shaped = in_shaped ? 1 : 0;
    }
    // Both flags travel in one value, in_alpha in bit 0 and in_shaped in bit 16: both on gives
    // 65537, in_shaped alone 65536.
    const uintptr_t value = (uintptr_t(in_shaped ? 1 : 0) << 16) | uintptr_t(in_alpha ? 1 : 0);
    channel_notifier().Notify(nullptr, hint_grab_alpha_changed, value, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

// ---------------------------------------------------------------------------------------
// Record stubs

int32_t call_leading(uint32_t flags, double amount, int32_t direction, int32_t select, int32_t pixel,
                     int32_t individual)
{
    // The values stand in the order in which glue_leading reads c[0] to c[4]. A parameter added to
    // a command has to be added in its stub and its glue alike, and this holds for the stubs below
    // too.
    return call_routine_as_command(flags, cmd_leading, {amount, direction, select, pixel, individual});
}

int32_t call_row_exchange(uint32_t flags, int32_t direction)
{
    return call_routine_as_command(flags, cmd_row_exchange, {direction});
}

int32_t call_shift_row(uint32_t flags, double amount, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_shift_row, {amount, pixel});
}

int32_t call_kern(uint32_t flags, double kern, int32_t direction, int32_t what, int32_t pixel)
{
    return call_routine_as_command(flags, cmd_kern, {kern, direction, what, pixel});
}

int32_t call_case(uint32_t flags, int32_t func, int32_t what)
{
    return call_routine_as_command(flags, cmd_case, {func, what});
}

int32_t call_bold(uint32_t flags, int32_t status)
{
    return call_routine_as_command(flags, cmd_bold, {status});
}

int32_t call_italic(uint32_t flags, int32_t status)
{
    return call_routine_as_command(flags, cmd_italic, {status});
}

int32_t call_small_cap(uint32_t flags, int32_t status)
{
    return call_routine_as_command(flags, cmd_small_cap, {status});
}

int32_t call_font_change(uint32_t flags, const QString& name, double size)
{
    // An empty name or a size of 0 may be passed to change only the other of the two.
    return call_routine_as_command(flags, cmd_font_change, {name, size});
}

int32_t call_wordwrap(uint32_t flags, int32_t status)
{
    return call_routine_as_command(flags, cmd_wordwrap, {status});
}

int32_t call_face_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    // To hide the detail, pass a null shader with hide set; a shader goes with hide 0.
    return call_routine_as_command(flags, cmd_face_shader, {shader, hide});
}

int32_t call_edge_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    return call_routine_as_command(flags, cmd_edge_shader, {shader, hide});
}

int32_t call_shadow_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    return call_routine_as_command(flags, cmd_shadow_shader, {shader, hide});
}

int32_t call_frame_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    return call_routine_as_command(flags, cmd_frame_shader, {shader, hide});
}

int32_t call_underline_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    return call_routine_as_command(flags, cmd_underline_shader, {shader, hide});
}

int32_t call_background_shader(uint32_t flags, KOBJ* shader, int32_t hide)
{
    return call_routine_as_command(flags, cmd_background_shader, {shader, hide});
}

int32_t call_grab(uint32_t flags, int32_t two_frames)
{
    return call_routine_as_command(flags, cmd_grab, {two_frames});
}

int32_t call_grab_alpha_options(uint32_t flags, int32_t in_alpha, int32_t in_shaped)
{
    return call_routine_as_command(flags, cmd_grab_alpha_options, {in_alpha, in_shaped});
}

void register_graphic_edit_commands()
{
    // The table is closed by an empty row, so new commands go in before it.
    register_command_handlers(graphic_edit_handlers);
}
