// The keyboard side of the title view: typed characters become letters through the
// command "letter", and every editing key runs its command.
//
// On this system a key arrives as one key event with its text; the event's key becomes
// the virtual-key number the editing table is written in, a key with Alt down goes the
// system-key road, and a key the table leaves alone types its text.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/kgen_view_press.h"
#include "editviews/titleview/selection_collapse.h"

#include "klang/preference.h"
#include "editviews/titleview/view_input.h"
#include "editviews/titleview/view_commands.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/tablist.h"
#include "model/typing.h"
#include "render/char_class.h"
#include "shell/checkpoint.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"

#include <QKeyEvent>
#include <QLocale>
#include <QScrollBar>
#include <algorithm>
#include <optional>
#include <utility>

namespace
{
// Directions of "text_cursor".
enum : int32_t {
    cursor_home = 1, cursor_end = 2, cursor_left = 3, cursor_right = 4, cursor_up = 5, cursor_down = 6,
    cursor_rowbegin = 9, cursor_rowend = 10, cursor_nextword = 11, cursor_prevword = 12, cursor_nextrow = 13,
    cursor_nexttab = 15, cursor_prevtab = 16, cursor_insert_row = 17,
};
// What "text_delete" and "select" act on.
enum : int32_t { what_rowend = 10, what_letter = 21, what_previous = 30, what_selected = 31, what_tabend = 33 };
// OnEscapeKey sends this code to drop the selection, and does so just when the selected count is
// not zero.
enum : int32_t { select_clear = 29 };
// This direction goes to the world point given in the command. The helper text_cursor below sends
// zeros for that point, so OnEscapeKey builds the arguments for this one itself.
constexpr int32_t cursor_nearest = 19;
// "layer_select": which.
enum : int32_t { which_layer = 0, which_next = 1, which_previous = 2 };
// The layer order commands of the title window's menu.
enum : int { id_bring_to_front = 33032, id_send_to_back = 33033, id_bring_forward = 33018, id_send_backward = 33034 };
constexpr int32_t code_tab = 9;

// What the status line says to a typing key the current node cannot take.
const char16_t layer_selected_text[] = u"A layer is selected: press Esc to type in the text";
const char16_t nothing_current_text[] = u"Nothing here takes typing: click in the graphic to place the text cursor";

// Without preferences the keys work in Windows style.
bool cg_style_keys()
{
    const PREFERENCE* preference = GetPreferences();
    return preference && preference->halo_style;
}

// Shift, Ctrl and Alt come with the event. Qt has no modifier bits for the keys 212 to 214, so
// their state is asked for separately at the moment the event is handled.
KGEN_VIEW::KEY_STATE key_state_of(Qt::KeyboardModifiers modifiers)
{
    KGEN_VIEW::KEY_STATE state;
    state.shift = modifiers & Qt::ShiftModifier;
    state.ctrl = modifiers & Qt::ControlModifier;
    state.alt = modifiers & Qt::AltModifier;
    state.key212 = dedicated_modifier_down(212);
    state.key213 = dedicated_modifier_down(213);
    state.key214 = dedicated_modifier_down(214);
    return state;
}

// The two zeros stand where the command takes a world point. The directions sent through here are
// relative to the cursor and have no point to give.
int32_t text_cursor(int32_t direction, bool select = false)
{
    return run_view_command(u"text_cursor",
                            {K_ARG(direction), K_ARG(0.0), K_ARG(0.0), K_ARG(int32_t(select ? 1 : 0))});
}

// The current field's orientation runs vertically (codes 3 and 4).
bool vertical_field(KGEN_DOC* document)
{
    // Without a current field the answer is false, the same as for horizontal text. A caller that
    // must tell the two apart asks for the field as well, as the Ctrl+Up and Ctrl+Down case of
    // DispatchKey does.
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field)
        return false;
    const int orientation = field->GetOrientation();
    return orientation == 3 || orientation == 4;
}

// Home and End: Windows style the row's ends, with Ctrl the field's; CG style the other
// way round.
int32_t arrow_direction(int key)
{
    // The index relies on the arrow keys being numbered in a row as left, up, right, down:
    // key_right - key_left is 2 and gives cursor_right. Callers pass arrow keys only.
    static const int32_t directions[] = {cursor_left, cursor_up, cursor_right, cursor_down};
    return directions[key - key_left];
}

int32_t home_end_direction(bool end, bool cg_style, bool ctrl)
{
    // The two flags cancel each other. Windows style with Ctrl (false, true) goes to the field's
    // end, CG style with Ctrl (true, true) to the row's end, and CG style without Ctrl (true,
    // false) to the field's end again.
    if (cg_style != ctrl)
        return end ? cursor_end : cursor_home;
    return end ? cursor_rowend : cursor_rowbegin;
}
} // namespace

// The search begins with the given letter itself, so a tab at the cursor counts. The tab test
// stands before the row-end test, so a tab that also ends the row is still found. A null letter
// gives false.
bool tab_follows_in_row(const LETTER* letter)
{
    for (; letter; letter = letter->GetNextLetter()) {
        if (letter->Code() == code_tab)
            return true;
        if (letter->EndsRow())
            return false;
    }
    return false;
}

bool KGEN_VIEW::Cursor(int32_t direction, bool select)
{
    // A cursor key does nothing (and counts as not handled) without a field or letter.
    if (!CanType())
        return false;
    // The command's own result is dropped: once there is something to type in, the key counts as
    // handled even if the cursor could not move further.
    text_cursor(direction, select);
    return true;
}

bool KGEN_VIEW::CanType()
{
    // A missing document leaves node null, and dynamic_cast of a null pointer is null, so the
    // answer is false. A true answer therefore also tells the caller that Document() is not null,
    // which OnChar relies on.
    KGEN_DOC* document = Document();
    DNODE* node = document ? document->GetCurrentNode() : nullptr;
    return dynamic_cast<FIELD*>(node) || dynamic_cast<LETTER*>(node);
}

// ---------------------------------------------------------------------------------------
// Key events

void KGEN_VIEW::keyPressEvent(QKeyEvent* event)
{
    const int key = virtual_key_of_event(*event);
    const KEY_STATE state = key_state_of(event->modifiers());
    // The table reads the modifiers of this key; a key handled inside it (a nested event
    // loop) has its own.
    const KEY_STATE outer = m_keys;
    m_keys = state;
    // A modifier on its own is no key typed: a selection kept from the next key stays kept.
    const bool modifier = key == key_shift || key == key_control || key == key_menu;
    // The flag is read and cleared in one step, so it serves a single key. The && stops before the
    // exchange when the key is a modifier, which is what leaves the flag standing for the key that
    // follows.
    const bool selection_kept = !modifier && std::exchange(m_selection_kept, false);
    bool handled = false;
    // A std::exception from a command is reported here instead of passing through Qt's event loop.
    // Catching it also lets the lines below put m_keys back. The key then counts as handled, so it
    // is not offered to a parent widget too.
    try {
        // A key without the keypad modifier is taken as an extended one. The Left key of the
        // cursor block thus nudges with Alt, while Left on the keypad is left alone by
        // OnSysKeyDown.
        if (state.alt)
            handled = OnSysKeyDown(key, !(event->modifiers() & Qt::KeypadModifier));
        else
            handled = OnKeyDown(key);
        // What the table leaves alone types its text (a system key types nothing).
        if (!handled && !state.alt && !event->text().isEmpty() && m_drag_state == drag_none) {
            // The text is held in a variable because QKeyEvent::text() returns a new string at
            // each call, and begin() and end() must belong to the same one. The kept selection is
            // collapsed only if the text has a character that can be typed.
            const QString text = event->text();
            if (selection_kept && CanType() &&
                std::any_of(text.begin(), text.end(), [](QChar c) { return is_text_char(c.unicode()); }))
                collapse_selection_to_end(Document());
            // X11 key codes lie 8 above the keyboard's scan codes: native code 56 becomes 48, the
            // 0x30 that OnChar compares with. Codes up to 8 give 0, which matches none of its
            // cases.
            const int scan = int(event->nativeScanCode());
            handled = OnChar(event->text(), scan > 8 ? scan - 8 : 0, state.shift);
        }
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, false);
        handled = true;
    }
    // This must come after the text has been typed and on the exception path as well, or an outer
    // key still being handled would go on with this key's modifiers.
    m_keys = outer;
    if (!handled)
        event->ignore();
}

void KGEN_VIEW::keyReleaseEvent(QKeyEvent* event)
{
    const int key = virtual_key_of_event(*event);
    // This ends the typing deadline that OnKeyDown started for the arrow. The release is not used
    // for anything else, so the event is passed on in either case.
    if (key >= key_left && key <= key_down)
        idle_loop().SetTypingDeadline(false);
    event->ignore();
}

bool KGEN_VIEW::OnKeyDown(int key)
{
    // While a mouse press is going on, keys are swallowed: true keeps keyPressEvent from typing
    // their text. Esc alone gets through, since OnEscapeKey cancels the drag.
    if (m_drag_state != drag_none && key != key_escape)
        return true;
    if (key >= key_left && key <= key_down)
        idle_loop().SetTypingDeadline(true);
    if (key == key_shift || key == key_control || key == key_menu || key == 212 || key == 213 || key == 214)
        return false;
    if (!DispatchKey(key))
        return false;
    // The picture is brought up to date before the next key is read. A key the table did not take
    // has changed nothing, so it returns above without a refresh.
    RefreshNow();
    return true;
}

bool KGEN_VIEW::OnSysKeyDown(int key, bool extended)
{
    // Here Esc is swallowed during a drag as well, unlike in OnKeyDown.
    if (m_drag_state != drag_none)
        return true;
    // Alt with the keypad's digits is the system's way to enter a character by its number, so
    // these keys must not run a command.
    if (key == key_shift || key == key_control || key == key_menu || (key >= key_numpad0 && key <= key_numpad9))
        return false;
    // The keypad's keys with Num Lock off enter characters by their codes with Alt.
    if (!extended && (key == key_clear || (key >= key_prior && key <= key_down) || key == key_insert))
        return false;
    if (!DispatchKey(key))
        return false;
    RefreshNow();
    return true;
}

// ---------------------------------------------------------------------------------------
// Typing

bool KGEN_VIEW::OnChar(const QString& text, int scan_code, bool shift)
{
    if (m_drag_state != drag_none)
        return true;
    status_message_clear_on_idle();
    QString characters = text;
    // The lam-alef key of the Arabic keyboard: two letters, except where the system is
    // Arabic and types them itself.
    if (characters.size() == 1 && characters[0].unicode() == 0xF002 &&
        QLocale::system().language() != QLocale::Arabic) {
        // The one character is replaced by a string of two, which the loop below types as two
        // separate letters. The first key gives a pair with or without Shift, the other two with
        // Shift only. For other scan codes the character stays as it came.
        if (scan_code == 0x30)
            characters = shift ? QStringLiteral(u"\u0644\u0622") : QStringLiteral(u"\u0644\u0627");
        else if (scan_code == 0x22 && shift)
            characters = QStringLiteral(u"\u0644\u0623");
        else if (scan_code == 0x14 && shift)
            characters = QStringLiteral(u"\u0644\u0625");
    }
    // The refusal comes once for the whole text, before the loop, so a long commit from the input
    // method beeps once. Text without typable characters does not beep; it falls through the loop
    // and returns false.
    if (!CanType() && std::any_of(characters.begin(), characters.end(),
                                  [](QChar character) { return is_text_char(character.unicode()); }))
        return RefuseTyping();
    bool typed = false;
    for (const QChar character : characters) {
        const char16_t code = character.unicode();
        // The test is repeated for each character because typing the one before may have changed
        // the current node.
        if (!CanType() || !is_text_char(code))
            continue;
        KGEN_DOC* document = Document();
        // Typing with the field itself current goes on at the end of its text.
        if (dynamic_cast<FIELD*>(document->GetCurrentNode()))
            text_cursor(cursor_end);
        type_letter(code);
        RefreshNow();
        typed = true;
    }
    return typed;
}

// ---------------------------------------------------------------------------------------
// The key table

bool KGEN_VIEW::DispatchKey(int key)
{
    // The order of the blocks decides. The Alt block returns for each key, so nothing below it
    // sees Alt. The Ctrl and Shift blocks take the keys they name and let the others fall through
    // to the plain table at the end: Ctrl+Tab acts as Tab, Shift+Return as Return.
    KGEN_DOC* document = Document();
    if (!document)
        return false;
    // This is a reference to the member, not a copy. A key handled in a nested event loop changes
    // m_keys for a while, but keyPressEvent puts it back before control returns here.
    const KEY_STATE& keys = m_keys;
    const bool arrow = key >= key_left && key <= key_down;
    const bool cg = cg_style_keys();

    // This pair must be tested before the Alt block, which ignores Shift and would nudge the
    // selection instead.
    if (keys.shift && keys.alt && (key == key_up || key == key_down)) {
        run_view_command(u"row_exchange", {K_ARG(int32_t(key == key_up ? cursor_up : cursor_down))});
        return true;
    }
    if (keys.alt) {
        switch (key) {
        case key_left: NudgeLeft(what_selected); return true;
        case key_right: NudgeRight(what_selected); return true;
        case key_up: NudgeUp(what_selected, keys.ctrl); return true;
        case key_down: NudgeDown(what_selected, keys.ctrl); return true;
        case key_delete:
            // With a layer current the layer itself is deleted. Otherwise text is deleted from the
            // cursor on, up to the tab if one follows in the row and else to the row's end.
            if (dynamic_cast<LAYER*>(document->GetCurrentNode()))
                run_view_command(u"layer_delete", {});
            else
                run_view_command(u"text_delete", {K_ARG(int32_t(tab_follows_in_row(document->GetCursorLetter()) ? what_tabend : what_rowend))});
            return true;
        case key_insert: text_cursor(cursor_insert_row); return true;
        // With Alt these keys step through the layers even in a scrolling graphic, where the plain
        // keys turn the page.
        case key_prior: StepLayer(false); return true;
        case key_next: StepLayer(true); return true;
        case key_oem_plus: RunMenuCommand(id_bring_to_front); return true;
        case key_oem_minus: RunMenuCommand(id_send_to_back); return true;
        default: return false;
        }
    }
    if (!keys.shift && keys.ctrl) {
        switch (key) {
        // Words follow one another along the text. In a vertical field the sideways keys therefore
        // move as they do without Ctrl, and Up and Down step by words.
        case key_left: return Cursor(vertical_field(document) ? cursor_left : cursor_prevword, false);
        case key_right: return Cursor(vertical_field(document) ? cursor_right : cursor_nextword, false);
        case key_up:
        case key_down: {
            // The field is asked for separately because vertical_field also says false when there
            // is none.
            const bool horizontal = document->GetCurrentField(KGEN_DOC::field_look) && !vertical_field(document);
            if (horizontal)
                return Cursor(key == key_up ? cursor_up : cursor_down, false);
            return Cursor(key == key_up ? cursor_nextword : cursor_prevword, false);
        }
        case key_home:
        case key_end:
            return Cursor(home_end_direction(key == key_end, cg, true), false);
        case key_prior:
        case key_next:
            // Returning false here, rather than breaking out, keeps the key from reaching the
            // plain table, where it would scroll vertically or step the layer.
            if (!ScrollsHorizontally())
                return false;
            m_horizontal_bar->triggerAction(key == key_prior ? QAbstractSlider::SliderPageStepSub
                                                            : QAbstractSlider::SliderPageStepAdd);
            return true;
        case key_oem_minus: RunMenuCommand(id_send_backward); return true;
        default: break;
        }
    }
    if (!keys.shift && (keys.key212 || keys.key213 || keys.key214) && arrow) {
        // If several of these keys are down, 212 goes before 213 and 213 before 214. With Shift
        // held the block is skipped and the arrows extend the selection. Ctrl is passed on for the
        // vertical nudges only.
        const int32_t what = keys.key212 ? 10 : keys.key213 ? 24 : 25;
        switch (key) {
        case key_left: NudgeLeft(what); break;
        case key_right: NudgeRight(what); break;
        case key_up: NudgeUp(what, keys.ctrl); break;
        default: NudgeDown(what, keys.ctrl); break;
        }
        return true;
    }
    if (keys.shift) {
        switch (key) {
        case key_left:
        case key_right:
        case key_up:
        case key_down:
            return Cursor(arrow_direction(key), true);
        case key_home:
        case key_end:
            return Cursor(home_end_direction(key == key_end, cg, keys.ctrl), true);
        case key_tab:
            return Cursor(cursor_prevtab, false);
        // Without Ctrl the key is left unhandled, so that keyPressEvent types its character.
        case key_oem_plus:
            if (!keys.ctrl)
                return false;
            RunMenuCommand(id_bring_forward);
            return true;
        default: break;
        }
    }
    switch (key) {
    case key_left:
    case key_right:
    case key_up:
    case key_down:
        return Cursor(arrow_direction(key), false);
    case key_home:
    case key_end:
        return Cursor(home_end_direction(key == key_end, cg, false), false);
    case key_tab: {
        if (!CanType())
            return false;
        FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
        // A tab character is entered only in insert mode and in a field that has tab stops.
        // Otherwise the key just moves the cursor to the next tab and the text stays unchanged.
        if (field && field->GetTabCount() > 0 && document->GetInsertMode() != 0)
            call_text_control(view_learned, code_tab, nullptr, nullptr, 0.0, 0.0, 1, 0.0);
        else
            text_cursor(cursor_nexttab);
        return true;
    }
    case key_return:
        // Return and Backspace answer with a message and a beep when there is nothing to type in,
        // while Tab above is passed on silently.
        if (!CanType())
            return RefuseTyping();
        if (document->GetInsertMode() != 0)
            call_newline(view_learned, nullptr, nullptr, 0.0, 0.0, 1);
        else
            text_cursor(cursor_nextrow);
        return true;
    case key_back:
        if (!CanType())
            return RefuseTyping();
        // A selection goes before the letter in front of the cursor: with three letters selected,
        // Backspace removes those and not the previous one.
        run_view_command(u"text_delete",
                         {K_ARG(int32_t(document->GetSelectedCount() != 0 ? what_selected : what_previous))});
        return true;
    case key_delete: OnDeleteKey(); return true;
    case key_insert:
        run_view_command(u"insert", {K_ARG(int32_t(document->GetInsertMode() != 0 ? 0 : 1))});
        return true;
    case key_escape: return OnEscapeKey();
    case key_prior:
    case key_next:
        if (ScrollsVertically()) {
            m_vertical_bar->triggerAction(key == key_prior ? QAbstractSlider::SliderPageStepSub
                                                          : QAbstractSlider::SliderPageStepAdd);
            return true;
        }
        StepLayer(key == key_next);
        return true;
    default: return false;
    }
}

void KGEN_VIEW::StepLayer(bool next)
{
    KGEN_DOC* document = Document();
    // Without a current layer the first press already steps.
    LAYER* layer = document ? document->GetCurrentLayer() : nullptr;
    // The first press selects the current layer, the next ones step.
    if (layer && !layer->IsSelected())
        run_view_command(u"layer_select", {K_ARG(int32_t(which_layer)), K_ARG(int32_t(document->GetLayerNumber(layer)))});
    else
        run_view_command(u"layer_select", {K_ARG(int32_t(next ? which_next : which_previous)), K_ARG(int32_t(0))});
}

void KGEN_VIEW::RunMenuCommand(int command)
{
    post_view_menu_command(this, command);
}

void KGEN_VIEW::OnDeleteKey()
{
    // There are three outcomes: with nothing selected the letter at the cursor is deleted, with a
    // letter among the selected nodes the selected text, and otherwise the selected layers one by
    // one. The root is passed over, so its own selection mark has no effect.
    KGEN_DOC* document = Document();
    ROOT* root = document ? document->GetRootIfAny() : nullptr;
    KNODE* first = nullptr;
    for (KNODE* at = root; at && !first; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && node != root && node->IsSelected())
            first = at;
    if (!first) {
        run_view_command(u"text_delete", {K_ARG(int32_t(what_letter))});
        RefreshIfNoSlice();
        return;
    }
    // The layers are gathered first and deleted after the walk, because a deletion changes the
    // tree that next_in_tree follows. The KPTRs keep them alive until then.
    std::vector<KPTR<LAYER>> layers;
    for (KNODE* at = first; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node || !node->IsSelected())
            continue;
        // A selected letter decides for text even if layers were met before it; the layers
        // gathered so far are then left alone.
        if (dynamic_cast<LETTER*>(node)) {
            run_view_command(u"text_delete", {K_ARG(int32_t(what_selected))});
            RefreshIfNoSlice();
            return;
        }
        if (auto* layer = dynamic_cast<LAYER*>(node))
            layers.emplace_back(layer);
    }
    for (const KPTR<LAYER>& layer : layers)
        if (document->ContainsNode(layer.get())) {
            // layer_delete has no arguments, so the layer is made current first. The test above
            // skips a layer that went out of the tree with an earlier one.
            document->SetCurrentNode(layer.get());
            run_view_command(u"layer_delete", {});
        }
    RefreshIfNoSlice();
}

bool KGEN_VIEW::OnEscapeKey()
{
    if (m_drag_state == drag_cancelled)
        return true;
    KGEN_DOC* document = Document();
    if (m_drag_state == drag_pressed) {
        // The state must change before the call: OnLButtonUp reads it to restore instead of
        // finishing, then sets drag_none. The point passed is not used on that path.
        m_drag_state = drag_cancelled;
        OnLButtonUp(QPoint(0, 0));
        return true;
    }
    if (!document)
        return false;
    // A layer that cannot take typing: Esc goes back to the text, where the click that
    // selected the layer was, or where the cursor stood in the current field. (A graphic
    // without text gets none: Esc only deselects there.)
    DNODE* current = document->GetCurrentNode();
    std::optional<DPOINT> text_place;
    if (dynamic_cast<LAYER*>(current) && !CanType() && document->GetField(1)) {
        // The clicked point counts only while the layer selected by that click is still current.
        // After a step to another layer the field's own cursor is used.
        if (m_clicked_layer.get() == current) {
            text_place = m_clicked_point;
        } else if (FIELD* field = document->GetCurrentField(KGEN_DOC::field_look)) {
            // The cursor's place is read from the layout, so a pending layout has to be done
            // first.
            field->LayoutIfNeeded();
            text_place = field->FieldToWorld(field->CursorPoint());
        }
    }
    // The click serves one Esc. With nothing selected and no text to go to, Esc is not handled and
    // can go on to a parent widget.
    m_clicked_layer = nullptr;
    if (document->GetSelectedCount() == 0 && !text_place)
        return false;
    // The selection is cleared before the cursor is placed. text_place was worked out above, while
    // the layer was still the current node.
    if (document->GetSelectedCount() != 0)
        run_view_command(u"select", {K_ARG(int32_t(select_clear))});
    if (text_place)
        run_view_command(u"text_cursor",
                         {K_ARG(cursor_nearest), K_ARG(text_place->x), K_ARG(text_place->y), K_ARG(int32_t(0))});
    return true;
}

bool KGEN_VIEW::RefuseTyping()
{
    KGEN_DOC* document = Document();
    // True means the key has been answered, though nothing was typed, so that keyPressEvent does
    // not pass it on.
    if (!document)
        return false;
    // Esc leads to the text from a selected layer; a graphic without text takes typing
    // after a click, which places the cursor.
    const bool layer = dynamic_cast<LAYER*>(document->GetCurrentNode()) && document->GetField(1);
    status_message_text(QString::fromUtf16(layer ? layer_selected_text : nothing_current_text));
    error_beep();
    return true;
}
