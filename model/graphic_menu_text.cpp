// The graphic window's Text menu (word wrap, rows, tabs, case, scrolling, spelling,
// justification, the graphic's type) with the keys of the text that have no item (bold,
// italic, the speed controls), and the style-state queries the style panels share.
#include "model/graphic_menu.h"
#include "model/graphic_menu_private.h"

#include "model/detail_states.h"
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/tab_stop_dialog.h"
#include "model/text_commands.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "model/typing.h"
#include "render/font.h"
#include "render/typeface.h"
#include "shell/main_frame.h"

#include <QApplication>

using namespace graphic_menu_detail;

namespace
{
bool is_speed_control(const LETTER* letter)
{
    return letter && letter->Code() == code_speed;
}

int font_state(KGEN_DOC* document, bool (*flag)(const FONT*))
{
    if (!document)
        return 0;
    if (dynamic_cast<LETTER*>(document->GetCurrentNode()) && document->HasSelection()) {
        int with = 0;
        int without = 0;
        ROOT* root = document->GetRootIfAny();
        for (KNODE* node = root; node; node = node->GetNode('n', false))
            if (const auto* letter = dynamic_cast<const LETTER*>(node); letter && letter->IsSelected()) {
                const FONT* font = letter->GetFont();
                (font && flag(font) ? with : without)++;
            }
        if (with == 0)
            return 0;
        return without == 0 ? 1 : 2;
    }
    const FONT* font = title_text_link().CurrentFont();
    return font && flag(font) ? 1 : 0;
}

void run_justify_pair(KGEN_DOC* document, const GRAPHIC_MENU_ROW& row)
{
    // An item that needs a current field does nothing without one.
    if (row.value != 0 && !current_field(document))
        return;
    toggle_justification(document, row.a, row.b);
}
} // namespace

namespace graphic_menu_detail
{
// The Text menu's entries and the keys of the text without menu items (bold, italic, the speed controls). Each returns false for an entry of another menu.
bool run_text_entry(const GRAPHIC_MENU_ROW& row, KGEN_DOC* document)
{
    switch (row.run) {
    case run_wordwrap:
        if (FIELD* field = current_field(document))
            call_wordwrap(EXEC_RUN, field->GetWordWrap() ? 0 : 1);
        return true;
    case run_center_row: call_center_row(EXEC_RUN, document && document->IsRowCentered() ? 0 : 1); return true;
    case run_row_exchange: call_row_exchange(EXEC_RUN, row.a); return true;
    case run_tab_set: call_tab_set(EXEC_RUN, row.a); return true;
    case run_tab_clear: call_tab_clear(EXEC_RUN, row.a); return true;
    case run_case: call_case(EXEC_RUN, row.a, what_select_or_all); return true;
    case run_text_to_field: call_text_to_field(EXEC_RUN, row.a); return true;
    case run_scroll_h:
        call_scroll(EXEC_RUN, document && document->IsHorizontalScroll() ? 0 : 1, scroll_unchanged);
        return true;
    case run_scroll_v:
        call_scroll(EXEC_RUN, scroll_unchanged, document && document->IsVerticalScroll() ? 0 : 1);
        return true;
    case run_spell:
        if (!graphic_menu_links().spell_check)
            not_available("The spelling check");
        graphic_menu_links().spell_check(document);
        return true;
    case run_bold: call_bold(EXEC_RUN, graphic_bold_state(document) == 1 ? 0 : 1); return true;
    case run_italic: call_italic(EXEC_RUN, graphic_italic_state(document) == 1 ? 0 : 1); return true;
    case run_justify: run_justify_pair(document, row); return true;
    case run_speed_insert:
        call_text_control(EXEC_RUN, code_speed, nullptr, nullptr, 0.0, 0.0, 1, row.value);
        return true;
    case run_speed_change: {
        LETTER* letter = document ? document->GetCursorLetter() : nullptr;
        if (!is_speed_control(letter))
            return true;
        KPTR<FONT> font(letter->GetFont());
        KPTR<LOOK> look(letter->GetLook());
        const double tx = letter->Tx();
        const double ty = letter->Ty();
        call_text_delete(EXEC_RUN, what_letter);
        call_text_control(EXEC_RUN, code_speed, font.get(), look.get(), tx, ty, 1, row.value);
        return true;
    }
    case run_graphic_type:
        // Without a current title nothing happens.
        if (document) {
            document->SetGraphicType(row.a);
            if (graphic_menu_links().show_graphic_type)
                graphic_menu_links().show_graphic_type(row.a);
        }
        return true;
    case run_tab_dialog: {
        const int chosen = run_tab_stop_dialog(QApplication::activeWindow());
        if (const GRAPHIC_MENU_ROW* tab_row = chosen ? find_graphic_menu_row(chosen) : nullptr)
            run_entry(*tab_row, chosen);
        return true;
    }
    default: return false;
    }
}

// The Text menu's entries: word wrap, row centring, scrolling, spelling, justification.
bool update_text_entry(const GRAPHIC_MENU_ROW& row, COMMAND_UI& ui, KGEN_DOC* document)
{
    switch (row.update) {
    case update_wordwrap:
        if (const FIELD* field = current_field(document))
            ui.SetCheck(field->GetWordWrap());
        return true;
    case update_center_row: ui.SetCheck(document && document->IsRowCentered()); return true;
    case update_has_selection: ui.Enable(document && document->HasSelection()); return true;
    case update_scroll_h: ui.SetCheck(document && document->IsHorizontalScroll()); return true;
    case update_scroll_v: ui.SetCheck(document && document->IsVerticalScroll()); return true;
    case update_spell: {
        const FIELD* field = current_field(document);
        ui.Enable(field && document->GetCursorLetter());
        return true;
    }
    case update_justify:
        if (const FIELD* field = current_field(document))
            ui.SetCheck(field->IsJustification(row.a, row.b));
        return true;
    case update_graphic_type: {
        // A graphic-less state counts as type 26, which no entry has.
        const int type = document ? document->GetGraphicType() : 26;
        ui.SetCheck(type == row.a);
        const auto& allows = graphic_menu_links().allows_graphic_type;
        ui.Enable(row.a == graphic_cut || !allows || allows(row.a));
        return true;
    }
    default: return false;
    }
}
} // namespace graphic_menu_detail

void toggle_justification(KGEN_DOC* document, int horizontal, int vertical)
{
    const FIELD* field = current_field(document);
    if (field && dynamic_cast<FIELD*>(document->GetCurrentLayer()) && field->IsJustification(horizontal, vertical)) {
        if (horizontal != 10)
            horizontal = 1;
        if (vertical != 10)
            vertical = 1;
    }
    call_justify(EXEC_RUN, horizontal, vertical);
}

int graphic_bold_state(KGEN_DOC* document)
{
    return font_state(document, [](const FONT* font) { return font->bold != 0; });
}

int graphic_italic_state(KGEN_DOC* document)
{
    return font_state(document, [](const FONT* font) { return font->italic != 0; });
}

int graphic_small_cap_state(KGEN_DOC* document)
{
    return font_state(document, [](const FONT* font) { return font->small_caps != 0; });
}

namespace
{
// The font whose typeface answers the can-style questions: the first selected letter's
// with a letter selection, else the current style's. null_answer: a selection without
// letters.
FONT* style_question_font(KGEN_DOC* document, bool* no_letter)
{
    *no_letter = false;
    if (document && dynamic_cast<LETTER*>(document->GetCurrentNode()) && document->HasSelection()) {
        for (KNODE* node = document->GetRootIfAny(); node; node = node->GetNode('n', false))
            if (auto* letter = dynamic_cast<LETTER*>(node); letter && letter->IsSelected())
                return letter->GetFont();
        *no_letter = true;
        return nullptr;
    }
    return title_text_link().CurrentFont();
}

int can_style(KGEN_DOC* document, int TYPEFACE::* flag)
{
    bool no_letter = false;
    FONT* font = style_question_font(document, &no_letter);
    if (no_letter)
        return 1;
    TYPEFACE* typeface = font ? font->Typeface() : nullptr;
    return typeface && typeface->*flag ? 1 : 0;
}
} // namespace

int graphic_can_bold(KGEN_DOC* document)
{
    return can_style(document, &TYPEFACE::has_bold_face);
}

int graphic_can_italic(KGEN_DOC* document)
{
    return can_style(document, &TYPEFACE::has_italic_face);
}

int graphic_can_small_cap(KGEN_DOC* document)
{
    bool no_letter = false;
    FONT* font = style_question_font(document, &no_letter);
    if (no_letter)
        return 1;
    // Small capitals are drawn as capitals scaled to the x-height, which needs an
    // outline typeface that knows both heights.
    const TYPEFACE* typeface = font ? font->Typeface() : nullptr;
    return typeface && !typeface->custom && typeface->cap_height > 0.0 && typeface->x_height > 0.0 ? 1 : 0;
}

int graphic_detail_state(KGEN_DOC* document, uint32_t kind)
{
    // A detail is off when the look keeps it hidden; a look without it has it neither on
    // nor off.
    if (document && dynamic_cast<LETTER*>(document->GetCurrentNode()) && document->HasSelection()) {
        const DETAIL_COUNTS counts = count_selected_details(*document, kind);
        return detail_share(counts.hidden, counts.selected);
    }
    return look_detail_is(title_style_link().CurrentLook(), kind, true) ? 1 : 0;
}
