// The title document's part in the clipboard: which formats a graphic gives and takes,
// what it writes for each (the selected nodes, the current style, its font or look, the
// current field's tab list) with the plain text beside it, and how each is pasted back.
//
// The clipboard is outside input: another program may have put anything under our
// format's name. A payload is read whole and checked before the graphic changes, so a
// damaged one is refused with the graphic as it was.
#include "model/kgen_doc.h"

#include "core/errors.h"
#include "core/kobj_list.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/tablist.h"
#include "model/text_commands.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "platform/archive.h"
#include "render/font.h"
#include "shell/checkpoint.h"
#include "shell/clipboard.h"

#include <typeinfo>
#include <vector>

namespace
{
// The still name a browser puts on the clipboard: a graphic takes it and does nothing.
constexpr int clip_format_still_name = 12;

bool is_style_format(int format)
{
    return format == clip_format_style || format == clip_format_font || format == clip_format_look;
}

// The plain text of one copied letter: tabs as tab characters, row ends as LF, other
// control codes as blanks.
void append_letter_text(const LETTER& letter, QString& text)
{
    char16_t code = letter.Code();
    if (code == u' ' && letter.IsRowBreak())
        code = 10;
    if (letter.IsControlLike()) {
        text += code == 9 ? QChar(u'\t') : code == 10 ? QChar(u'\n') : QChar(u' ');
        return;
    }
    text += QChar(code);
}

// Whether a node read from the clipboard may go into a graphic: a node of the tree that
// is free, no root anywhere in it, and a letter holds nothing.
bool is_pastable(const KOBJ* object)
{
    const auto* node = dynamic_cast<const DNODE*>(object);
    if (!node || node->GetParent() || dynamic_cast<const ROOT*>(node))
        return false;
    if (dynamic_cast<const LETTER*>(node) && node->GetFirstChild())
        return false;
    for (const KNODE* at = node->GetFirstChild(); at; at = next_in_tree(at, node))
        if (!dynamic_cast<const DNODE*>(at) || dynamic_cast<const ROOT*>(at))
            return false;
    return true;
}

void refuse_paste(const QString& why)
{
    report_error(QStringLiteral("Failed to paste from clipboard\n") + why);
}

// A pasted letter goes in before the cursor letter. The first one pasted where a click put
// the cursor into the free space after a row goes in as a typed letter does, behind an
// indent that holds the clicked place, so the paste lands where the cursor is shown.
void attach_pasted_letter(LETTER* letter, LETTER* cursor)
{
    const FIELD* field = cursor->GetField();
    if (field && cursor == field->GetCursorLetter() && field->GetCursorOffsetAlong() != 0.0 &&
        !letter->IsControlLike()) {
        letter->AttachAt(cursor, true);
        return;
    }
    cursor->AttachUndoable(letter, 'l');
}
} // namespace

bool KGEN_DOC::CanCopyFormat(int format)
{
    if (format == clip_format_graphic)
        return HasSelection();
    return is_style_format(format) || format == clip_format_tablist;
}

bool KGEN_DOC::CanPasteFormat(int format)
{
    return (format >= clip_format_text && format <= clip_format_tablist) || format == clip_format_still_name;
}

int KGEN_DOC::GetCopyFormat()
{
    return HasSelection() ? clip_format_graphic : clip_format_none;
}

int KGEN_DOC::GetPasteFormat(bool text_given)
{
    CLIPBOARD* clipboard = get_clipboard();
    if (!clipboard)
        return clip_format_none;
    clipboard->Open();
    int format = clip_format_none;
    if (clipboard->HoldsProgramData())
        format = DIVUD_DOC::GetPasteFormat(text_given);
    else if (clipboard->HasFormat(clip_format_text))
        format = clip_format_text;
    clipboard->Close();
    return format;
}

bool KGEN_DOC::CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text)
{
    if (format == clip_format_graphic) {
        // The clipboard keeps no marks: a remote caller copies no name it may not open.
        if (const QString refusal = RemoteNameRefusal(); !refusal.isEmpty())
            throw_error(refusal);
        return CopyGraphic(cut, archive, text);
    }
    if (format == clip_format_tablist)
        return CopyTabs(cut, archive, text);
    if (!is_style_format(format))
        return false;
    // The current style; cutting it takes nothing away.
    KPTR<FONT> font(format != clip_format_look ? title_text_link().CurrentFont() : nullptr);
    KPTR<LOOK> look(format != clip_format_font ? title_style_link().CurrentLook() : nullptr);
    if ((format != clip_format_look && !font) || (format != clip_format_font && !look))
        return false;
    if (format != clip_format_look) {
        KPTR<FONT> slot(font.get());
        slot.Serialize(archive);
        text += font->ToCommandText() + QStringLiteral("\n");
    }
    if (format != clip_format_font) {
        KPTR<LOOK> slot(look.get());
        slot.Serialize(archive);
        text += look->ToCommandText() + QStringLiteral("\n");
    }
    SerializeExtra(archive);
    return true;
}

bool KGEN_DOC::CopyGraphic(bool cut, ARCHIVE& archive, QString& text)
{
    if (clipboard_edit_locked() || !HasSelection())
        return false;
    ROOT* root = GetRootIfAny();
    KOBJ_LIST list;
    // The open group: a selected node and its copy, whose direct children are copied too.
    const DNODE* group_source = nullptr;
    DNODE* group_copy = nullptr;
    for (KNODE* at = root ? root->GetFirstChild() : nullptr; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node)
            continue;
        if (group_source && node->GetParent() != group_source)
            group_source = nullptr, group_copy = nullptr;
        if (!node->IsSelected() && !group_source)
            continue;
        KPTR<KOBJ> copied(KOBJ::CloneOrNull(node));
        auto* copy = dynamic_cast<DNODE*>(copied.get());
        if (!copy)
            break;
        if (group_source) {
            group_copy->AttachUndoable(copy, 'e');
        } else {
            list.AddTail(copy);
            group_source = node;
            group_copy = copy;
        }
    }
    if (list.IsEmpty())
        return false;
    list.Serialize(archive);
    SerializeExtra(archive);

    for (KOBJ_LIST::POSITION at = list.GetHeadPosition(); at;)
        if (const KOBJ* object = list.GetNext(at); object && typeid(*object) == typeid(LETTER))
            append_letter_text(*static_cast<const LETTER*>(object), text);
    if (cut)
        DeleteText(what_selected);
    return true;
}

bool KGEN_DOC::CopyTabs(bool cut, ARCHIVE& archive, QString& text)
{
    FIELD* field = GetCurrentField(field_look);
    TABLIST* tabs = field ? field->GetTabList() : nullptr;
    if (!tabs)
        return false;
    KPTR<TABLIST> slot(tabs);
    slot.Serialize(archive);
    SerializeExtra(archive);
    text = tabs->ToCommandText();
    if (cut)
        cmd_tab_clear(1);
    return true;
}

bool KGEN_DOC::PasteFormat(int format, ARCHIVE& archive)
{
    if (format == clip_format_graphic)
        return PasteGraphic(archive);
    if (is_style_format(format))
        return PasteStyle(format, archive);
    if (format == clip_format_tablist)
        return PasteTabs(archive);
    if (format == clip_format_still_name)
        archive.ReadString();
    return false;
}

bool KGEN_DOC::PasteGraphic(ARCHIVE& archive)
{
    KOBJ_LIST list;
    list.Serialize(archive);
    SerializeExtra(archive);
    for (KOBJ_LIST::POSITION at = list.GetHeadPosition(); at;)
        if (!is_pastable(list.GetNext(at))) {
            refuse_paste(QStringLiteral("The graphic on the clipboard is damaged."));
            return false;
        }
    if (list.IsEmpty())
        return false;

    if (FIELD* field = GetCurrentField(field_look); field && field->GetFirstSelectedLetter())
        DeleteText(what_selected);

    ROOT* root = GetRoot();
    DNODE* target = GetCurrentNode();
    std::vector<int> layers;
    for (KOBJ_LIST::POSITION at = list.GetHeadPosition(); at;) {
        auto* node = static_cast<DNODE*>(list.GetNext(at));
        DNODE* before = target;
        if (dynamic_cast<LETTER*>(node))
            before = dynamic_cast<LETTER*>(target) ? target : GetCursorLetter();
        else if (dynamic_cast<LAYER*>(node))
            before = GetCurrentLayer();
        if (before == root || (before && !ContainsNode(before)))
            before = nullptr;
        if (auto* letter = dynamic_cast<LETTER*>(node); letter && dynamic_cast<LETTER*>(before))
            attach_pasted_letter(letter, static_cast<LETTER*>(before));
        else if (before)
            before->AttachUndoable(node, 'l');
        else
            root->AttachUndoable(node, 'e');
        target = before;
        if (auto* layer = dynamic_cast<LAYER*>(node))
            layers.push_back(GetLayerNumber(layer));
    }
    send_layer_list_hint(HINT_LAYERS_PASTED, layers);
    return true;
}

bool KGEN_DOC::PasteStyle(int format, ARCHIVE& archive)
{
    KPTR<FONT> font;
    KPTR<LOOK> look;
    if (format != clip_format_look)
        font.Serialize(archive);
    if (format != clip_format_font)
        look.Serialize(archive);
    SerializeExtra(archive);
    if (!font && !look)
        return false;
    title_style_link().SetStyle(font.get(), look.get());
    ApplyStyleToSelection(font.get(), look.get(), 1);
    return true;
}

bool KGEN_DOC::PasteTabs(ARCHIVE& archive)
{
    FIELD* field = GetCurrentField(field_look);
    if (!field)
        return false;
    KPTR<TABLIST> tabs;
    tabs.Serialize(archive);
    SerializeExtra(archive);
    if (!tabs)
        return false;
    field->RecordUndo();
    field->SetTabList(tabs.get());
    field->MarkChanged();
    return true;
}

bool KGEN_DOC::PasteText(const QString& text)
{
    double tx = 0.0;
    double ty = 0.0;
    if (FIELD* field = GetCurrentField(field_look)) {
        if (LETTER* selected = field->GetFirstSelectedLetter()) {
            tx = LETTER::InsertOffsetX(selected, true);
            ty = LETTER::InsertOffsetY(selected, true);
            DeleteText(what_selected);
        }
    }
    LETTER* cursor = GetCursorLetter();
    if (!cursor)
        return false;
    for (const QChar c : text) {
        if (c.unicode() == 13)
            continue;
        KPTR<LETTER> letter(new LETTER(c.unicode(), nullptr, nullptr, tx, ty, 1, 0.0));
        attach_pasted_letter(letter.get(), cursor);
    }
    cursor->MarkChanged();
    return true;
}
