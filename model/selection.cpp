// The selection of a graphic: the nodes whose selected flag is set. How selections are
// made (by code, by the range the cursor crossed, by style), how operations visit the
// selected nodes, what the selection yields (its text, its box) and the "select" command
// with @selected.
#include "model/kgen_doc.h"

#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "model/text_commands.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/typeface.h"
#include "shell/checkpoint.h"

#include <algorithm>

namespace
{
// Null is accepted and gives false, which GetSelectedText relies on when nothing is selected. The
// test is an exact match of the class code, not a dynamic cast.
bool is_letter(const KNODE* node)
{
    return node && node->ClassCode() == LETTER::kclass_LETTER.code;
}

// Two nulls count as equal, so a letter without a look matches when the current look is null too;
// a null against an object never matches. Only when both are there and differ as pointers is
// IsEquivalent asked.
bool same_or_equivalent(const KOBJ* a, const KOBJ* b)
{
    return a == b || (a && b && a->IsEquivalent(b));
}

// Whether b comes after a among a's following siblings.
bool follows(const KNODE* a, const KNODE* b)
{
    // The walk starts at the sibling after a, so a node does not follow itself. A null a gives
    // false, and so do two nodes that are not siblings; SelectRange uses that to refuse such
    // pairs.
    for (const KNODE* at = a ? a->GetNext() : nullptr; at; at = at->GetNext())
        if (at == b)
            return true;
    return false;
}

// The letter after the last of a run that ends before the next alignment code or row
// end (a row end ends the run included).
LETTER* tab_field_end(LETTER* from)
{
    LETTER* at = from;
    // Only the letters after from are tested for being an alignment code, so from may be one
    // itself. With the letters A, B, tab, C, a start at A ends at B and a start at the tab ends at
    // C, if C is the last or the row ends there. A row end given as from comes straight back.
    while (!at->EndsRow()) {
        LETTER* next = at->GetNextLetter();
        if (!next || next->IsAlignCode())
            break;
        at = next;
    }
    return at;
}

void add_layer_number(KGEN_DOC* document, DNODE* node, std::vector<int>* layers)
{
    // A caller that does not want the layer numbers passes null. A number is pushed for each node,
    // repeats included; sort_unique thins them out at the end of the pass.
    if (!layers)
        return;
    if (LAYER* layer = node->GetLayer())
        layers->push_back(document->GetLayerNumber(layer));
}

void sort_unique(std::vector<int>* layers)
{
    if (!layers || layers->size() < 2)
        return;
    // std::unique drops only neighbours that are equal, so the sort has to come first: 3, 1, 3
    // becomes 1, 3, 3 and then 1, 3.
    std::sort(layers->begin(), layers->end());
    layers->erase(std::unique(layers->begin(), layers->end()), layers->end());
}

} // namespace

// ---------------------------------------------------------------------------------------
// The count and the flags

void KGEN_DOC::SetSelectedCount(int count)
{
    // A count below zero is taken as zero. The cache refresh and the change level are asked for
    // only when the number really changes, while a count of zero ends extending even if it was
    // zero before.
    const int value = count < 0 ? 0 : count;
    if (value != m_selected_count) {
        RequestCacheRefresh();
        SetChangeLevel(1);
    }
    m_selected_count = value;
    if (value == 0)
        m_extend_selection = 0;
}

// Counts the flags afresh over the whole tree instead of trusting the stored count. The root is
// passed over, as it is in the other walks here, so its own flag never makes a selection.
void KGEN_DOC::RecountSelection()
{
    ROOT* root = GetRootIfAny();
    int count = 0;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (at != root && (at->Flags() & KOBJ::flag_selected))
            ++count;
    SetSelectedCount(count);
}

void KGEN_DOC::SelectAll(bool on)
{
    // With a count of zero the tree walk is spared, so the count has to agree with the flags: a
    // flag set without being counted would survive this call. The extend flag is also left as it
    // was on this path.
    if (!on && m_selected_count == 0)
        return;
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at); node && node != root)
            node->SetSelect(on);
    // Forces the count to zero after the flags are cleared, which also switches extending off
    // through SetSelectedCount.
    if (!on)
        SetSelectedCount(0);
}

void KGEN_DOC::DeselectUnlessExtending()
{
    if (!m_extend_selection)
        SelectAll(false);
}

// ---------------------------------------------------------------------------------------
// Making selections

void KGEN_DOC::SetSelectRun(DNODE* first, DNODE* last, bool on)
{
    // The run goes over siblings and includes last. If last is null or does not come after first,
    // the loop goes on to the final sibling, so callers must give the ends in order.
    for (KNODE* at = first; at; at = at->GetNext()) {
        if (DNODE* node = as_dnode(at))
            node->SetSelect(on);
        if (at == last)
            break;
    }
}

void KGEN_DOC::SelectLetters(LETTER* from, LETTER* to)
{
    if (!from)
        return;
    // The run works as a toggle: it is switched off only if every letter in it was already
    // selected. With one of four letters selected, the first call selects all four and a second
    // call clears them.
    bool all_selected = true;
    for (LETTER* at = from; at; at = at->GetNextLetter()) {
        all_selected = all_selected && at->IsSelected();
        if (at == to)
            break;
    }
    SetSelectRun(from, to, !all_selected);
}

void KGEN_DOC::SelectRange(LETTER* a, LETTER* b, bool a_free, bool b_free)
{
    // Two cursors at the same letter enclose something only when one stands before the row end and
    // the other in the free space after it; otherwise there is nothing to select.
    if (!a || !b || (a == b && a_free == b_free))
        return;
    if (a != b && !follows(a, b) && !follows(b, a))
        return;
    // Puts the ends in order, each keeping its own free flag. For one and the same letter the free
    // side must become b, so that the row end itself is taken in below.
    if (follows(b, a) || (a == b && a_free)) {
        std::swap(a, b);
        std::swap(a_free, b_free);
    }
    // A cursor in the free space after a row end stands inside that row end's span: a
    // run from there takes the row end in, a run to there takes it too.
    LETTER* last = b_free ? b : b->GetPrevLetter();
    // An end that is not free is left out of the run: from letter 2 to letter 5 the letters 2, 3
    // and 4 are taken, and 5 as well if b is free. A run that comes out empty or reversed is
    // dropped here, because SetSelectRun would otherwise run on to the last sibling.
    if (!last || (a != last && !follows(a, last)))
        return;
    SelectLetters(a, last);
}

void KGEN_DOC::SelectByWhat(int what)
{
    // The checkpoint is recorded before anything changes, and for every value of what, including
    // those that only switch extending.
    record_doc_modified_checkpoint(this);
    const auto cursor = [this]() { return GetCursorLetter(); };
    // The cases that go through SelectLetters toggle, so repeating them on a fully selected run
    // clears it. Those that call SetSelect(true) directly only add to what is selected.
    switch (what) {
    case what_rowend:
        if (LETTER* at = cursor())
            SelectLetters(at, at->GetRowEnd(true));
        break;
    case what_letter:
    case what_node:
        if (DNODE* node = GetCurrentNode())
            node->SetSelect(true);
        break;
    case what_cursor:
        if (LETTER* at = cursor())
            at->SetSelect(true);
        break;
    case what_word: {
        LETTER* at = cursor();
        if (!at)
            break;
        // The start is held in a KPTR while the cursor is moved from it to the word's end. The
        // cursor then stands one letter past the word, so the run stops at the letter before: for
        // a word in letters 3 to 6 the cursor lands on 7. The cursor stays there afterwards.
        KPTR<LETTER> start(at->GetWordStart());
        start->MakeCurrent(false);
        CursorWordEnd();
        LETTER* end = GetCursorLetter();
        if (end && end != start.get())
            SelectLetters(start.get(), end->GetPrevLetter());
        break;
    }
    case what_row:
        if (LETTER* at = cursor())
            SelectLetters(at->GetRowStart(), at->GetRowEnd(true));
        break;
    case what_field:
        if (FIELD* field = GetCurrentField(field_place_cursor))
            SelectLetters(field->GetFirstLetter(true), field->GetLastLetter(true));
        break;
    case what_all:
        SelectAll(true);
        break;
    case what_clear:
        SelectAll(false);
        break;
    case what_nomore:
        m_extend_selection = 0;
        break;
    case what_more:
        m_extend_selection = 1;
        break;
    case what_tabend:
        if (LETTER* at = cursor())
            SelectLetters(at, tab_field_end(at));
        break;
    case what_font:
    case what_look:
    case what_style: {
        // The pattern is the current font and look of the title links, not those of the letter at
        // the cursor. Letters in the whole graphic are compared, and what_style needs both to
        // match.
        KPTR<FONT> font(title_text_link().CurrentFont());
        LOOK* look = title_style_link().CurrentLook();
        ROOT* root = GetRootIfAny();
        for (KNODE* at = root; at; at = next_in_tree(at, root)) {
            if (!is_letter(at))
                continue;
            auto* letter = static_cast<LETTER*>(at);
            const bool font_matches = same_or_equivalent(letter->GetFont(), font.get());
            const bool look_matches = same_or_equivalent(letter->GetLook(), look);
            if ((what == what_font && font_matches) || (what == what_look && look_matches) ||
                (what == what_style && font_matches && look_matches))
                letter->SetSelect(true);
        }
        break;
    }
    case what_letters:
    case what_layers: {
        ROOT* root = GetRootIfAny();
        for (KNODE* at = root; at; at = next_in_tree(at, root)) {
            if (what == what_letters ? is_letter(at) : dynamic_cast<LAYER*>(at) != nullptr)
                static_cast<DNODE*>(at)->SetSelect(true);
        }
        break;
    }
    case what_all_at_tab: {
        LETTER* at = cursor();
        FIELD* field = at ? at->GetField() : nullptr;
        if (!field)
            break;
        // The layout is brought up to date before the tab positions are read from the letters.
        field->LayoutIfNeeded();
        // A cursor on a tab counts that tab as its column: one tab before it gives column 2.
        // Column 0 means there is no tab at or before the cursor, and nothing is selected.
        const int column = at->GetTabIndexBefore() + (at->Code() == tc_tab ? 1 : 0);
        if (column == 0 || field->GetTabCount() == 0)
            break;
        if (at->Code() != tc_tab)
            GotoTabColumn(column);
        // Goes through the whole field and, after each tab with the wanted number, selects up to
        // the next alignment code, newline or row break. The tab itself is not selected, so the
        // column separators stay out of the selection.
        for (LETTER* tab = field->GetFirstLetter(false); tab; tab = tab->GetNextLetter()) {
            if (tab->Code() != tc_tab || tab->GetTabNumber() != column)
                continue;
            for (LETTER* after = tab->GetNextLetter(); after; after = after->GetNextLetter()) {
                if (after->IsAlignCode() || after->IsNewline() || after->IsRowBreak())
                    break;
                after->SetSelect(true);
            }
        }
        break;
    }
    default:
        break;
    }
    SetChangeLevel(1);
}

// ---------------------------------------------------------------------------------------
// Visiting the selection

DNODE* KGEN_DOC::GetFirstSelectedNode() const
{
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (at != root && (at->Flags() & KOBJ::flag_selected))
            return as_dnode(at);
    return nullptr;
}

DNODE* KGEN_DOC::GetLastSelectedNode() const
{
    // Unlike the search for the first node, this one must walk the whole tree, since a later node
    // may still be flagged.
    ROOT* root = GetRootIfAny();
    DNODE* last = nullptr;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (at != root && (at->Flags() & KOBJ::flag_selected))
            last = as_dnode(at);
    return last;
}

namespace
{
// The selection a routine works on: made by the code (31: the one there is) and, unless it
// was the one there was, cleared again when the routine is done. The extend flag is held
// on meanwhile, so that the nodes' moves keep it.
class SELECTION_PASS {
public:
    SELECTION_PASS(KGEN_DOC* document, int what) : m_document(document), m_what(what)
    {
        // Clearing first keeps an older selection from mixing with the one asked for, and from
        // making SelectLetters toggle its letters off. The extend flag is saved only after this,
        // so the saved value is the one left by making the selection.
        if (what != KGEN_DOC::what_selected) {
            document->SelectAll(false);
            document->SelectByWhat(what);
        }
        m_extend = document->GetExtendSelection();
        document->SetExtendSelection(1);
    }
    ~SELECTION_PASS()
    {
        // The saved flag goes back before the clearing, because clearing a selection sets
        // extending to zero; the other way round the old value would outlive the selection it
        // belonged to.
        m_document->SetExtendSelection(m_extend);
        if (m_what != KGEN_DOC::what_selected)
            m_document->SelectAll(false);
    }
    SELECTION_PASS(const SELECTION_PASS&) = delete;
    SELECTION_PASS& operator=(const SELECTION_PASS&) = delete;

    // The last node visited becomes the current one, when it is still in the graphic.
    void Finish(DNODE* last, std::vector<int>* layers)
    {
        sort_unique(layers);
        // Callers run this before the pass is destroyed, so the extend flag is still held on while
        // the current node changes.
        if (last && m_document->ContainsNode(last))
            m_document->SetCurrentNode(last);
    }

private:
    KGEN_DOC* m_document;
    int m_what;
    uint32_t m_extend = 0;
};
} // namespace

void KGEN_DOC::ApplyToSelection(int what, NODE_VISIT visit, void* context, std::vector<int>* layers)
{
    SELECTION_PASS pass(this, what);
    // The nodes are gathered before any is visited, so a visit may delete or move nodes without
    // upsetting the tree walk. The KPTRs hold them until the end, and the layer numbers are taken
    // now, while each node is still in its place.
    std::vector<KPTR<DNODE>> nodes;
    ROOT* root = GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node || at == root || !node->IsSelected())
            continue;
        nodes.emplace_back(node);
        add_layer_number(this, node, layers);
    }
    DNODE* last = nullptr;
    for (const KPTR<DNODE>& node : nodes) {
        // A node that went with an earlier one (a letter of a deleted field) is gone.
        if (!ContainsNode(node.get()))
            continue;
        visit(node.get(), context);
        last = node.get();
    }
    pass.Finish(last, layers);
}

void KGEN_DOC::ForEachSelectedNode(int what, NODE_VISIT visit, void* context, std::vector<int>* layers)
{
    SELECTION_PASS pass(this, what);
    ROOT* root = GetRootIfAny();
    KPTR<DNODE> last;
    // Here the visits happen during the walk itself, which goes on from the node just visited. A
    // visit must therefore leave that node in the tree; operations that delete belong in
    // ApplyToSelection.
    for (KNODE* at = root; at; at = next_in_tree(at, root)) {
        DNODE* node = as_dnode(at);
        if (!node || at == root || !node->IsSelected())
            continue;
        if (is_letter(at)) {
            FIELD* field = static_cast<LETTER*>(at)->GetField();
            // A selected field stands for its letters.
            if (field && field->IsSelected())
                continue;
            if (field)
                field->SetSelectedMark(true);
        }
        last = node;
        visit(node, context);
        add_layer_number(this, node, layers);
    }
    pass.Finish(last.get(), layers);
}

void KGEN_DOC::ApplyStyleToSelection(KOBJ* font, LOOK* look, int flags)
{
    if ((!font && !look) || !HasSelection())
        return;
    // The visit is a plain function with a context pointer, so the lambda cannot capture and its
    // arguments travel in this struct. It may live on the stack because all visits are over when
    // ApplyToSelection returns.
    struct STYLE {
        KOBJ* font;
        LOOK* look;
        int flags;
    } style{font, look, flags};
    ApplyToSelection(
        what_selected,
        [](DNODE* node, void* context) {
            const auto* s = static_cast<const STYLE*>(context);
            node->ApplyLook(s->font, s->look, s->flags);
        },
        &style, nullptr);
    // Works only because what_selected leaves the selection in place after the pass; the flags are
    // read again here.
    SyncFieldStyles();
}

void KGEN_DOC::SyncFieldStyles()
{
    for (FIELD* field = GetField(1); field; field = field->GetNextField(false)) {
        LETTER* first = field->GetFirstLetter(false);
        if (!first)
            continue;
        // A field takes over a style only if all its letters are selected, and then that of its
        // first letter. With four of five letters selected the field keeps its own. Fields without
        // letters are skipped above.
        bool all = true;
        for (LETTER* at = first; at && all; at = at->GetNextLetter())
            all = at->IsSelected();
        if (all)
            field->ApplyLook(first->GetFont(), first->GetLook(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// What the selection yields

QString KGEN_DOC::GetSelectedText(LETTER** first, LETTER** last, bool same_field_only) const
{
    // Both ends are cleared before any early return, so the caller never reads old pointers when
    // there is no text.
    if (first)
        *first = nullptr;
    if (last)
        *last = nullptr;
    DNODE* start = GetFirstSelectedNode();
    // The text starts at the first selected node in tree order. If that is something other than a
    // letter, the result is empty, even when letters further on are selected.
    if (!is_letter(start))
        return QString();
    auto* from = static_cast<LETTER*>(start);
    const FIELD* field = from->GetField();
    QString text;
    LETTER* added = nullptr;
    // Unselected letters are skipped without leaving a mark, so A and C selected out of ABC give
    // AC. The walk passes from field to field unless same_field_only stops it, and puts no
    // separator between them.
    for (LETTER* at = from; at; at = at->GetNextLetterInGraphic(false)) {
        if (same_field_only && at->GetField() != field)
            break;
        if (!at->IsSelected())
            continue;
        const char16_t code = at->Code();
        // The order of the tests matters: alignment codes and newlines get their own characters
        // first, and only the control codes that remain turn into spaces.
        if (at->IsAlignCode())
            text += QChar(u'\t');
        else if (code == tc_newline)
            text += QChar(u'\n');
        else if (is_control_code(code))
            text += QChar(u' ');
        else
            text += QChar(code);
        added = at;
    }
    if (first)
        *first = from;
    if (last)
        *last = added;
    return text;
}

bool FIELD::GetSelectionBox(DRECT& out)
{
    // The result is true when there is no box to use, and out is then empty or has no width or
    // height. It is false when the selected letters gave a real box.
    out = DRECT();
    const KGEN_DOC* document = GetDocument();
    if (!document || !document->HasSelection())
        return true;
    LayoutIfNeeded();
    for (LETTER* at = GetFirstLetter(false); at; at = at->GetNextLetter()) {
        if (!at->IsSelected())
            continue;
        DRECT box;
        at->GetFreshWorldBounds(box);
        const TYPEFACE* typeface = at->GetTypeface();
        if (typeface && typeface->name.startsWith(u'@')) {
            // A vertical typeface's letters stand a whole advance off their pen.
            FONT* font = at->GetFont();
            const int orientation = font ? font->GetOrientation() : 1;
            // Only top and bottom are moved. With an advance of 20 in orientation 1, a box from
            // 100 to 120 becomes 80 to 100; orientation 4 moves it the other way, to 120 to 140.
            const double shift =
                orientation == 3 ? at->AdvanceY() : orientation == 4 ? at->AdvanceX() : -at->AdvanceX();
            box.top += shift;
            box.bottom += shift;
        }
        out.UnionWith(box);
    }
    return out.Width() == 0.0 || out.Height() == 0.0;
}

bool KGEN_DOC::GetSelectionBox(DRECT& out)
{
    out = DRECT();
    LAYER* layer = GetCurrentLayer();
    if (!layer)
        return true;
    // A current field that is not itself selected is measured by its selected letters. A selected
    // field, or a layer of another kind, gives its whole box. True again means there is nothing to
    // use.
    auto* field = dynamic_cast<FIELD*>(layer);
    if (field && !field->IsSelected())
        return field->GetSelectionBox(out);
    layer->GetBox(out);
    return out.Width() == 0.0 || out.Height() == 0.0;
}

bool KGEN_DOC::IsFieldWithoutSelection() const
{
    // Looks only at the field's own flag; letters inside it may well be selected.
    const auto* field = dynamic_cast<const FIELD*>(GetCurrentLayer());
    return field && !field->IsSelected();
}

// ---------------------------------------------------------------------------------------
// The command "select" and @selected

void cmd_select(int32_t what)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // The number is passed on as given. One that SelectByWhat does not know selects nothing,
    // though the checkpoint and the change level are still set.
    document->SelectByWhat(what);
    title_style_link().UpdateStyleFromText();
}

void selected_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc();
    // Without a document the result is an empty string. The text is not limited to one field.
    k_set_string(document ? document->GetSelectedText(nullptr, nullptr, false) : QString(), result);
}
