// What the graphic editing and style commands ask of a graphic's selection: whether there
// is one, its first node, a selection made by a what-code, a visit of the selected nodes,
// restyling them, bringing field styles in line afterwards and moving the selected nodes.
// The selection's own part installs its answers. The defaults work on the nodes' selected
// flags alone: they visit and restyle what is selected, and make selections of the codes
// that need no text cursor (letter, node, cursor, row, rowend, field, all, clear,
// letters, layers); any other code is reported as not available yet.
#pragma once

#include <functional>

class DNODE;
class FONT;
class KGEN_DOC;
class LOOK;

// What-codes of the selection.
enum SELECTION_WHAT : int {
    what_rowend = 10,
    what_none = 20,
    what_letter = 21,
    what_node = 22,
    what_word = 23,
    what_row = 24,
    what_field = 25,
    what_all = 26,
    what_nomore = 27,
    what_more = 28,
    what_clear = 29,
    what_previous = 30,
    what_selected = 31,
    what_select_or_all = 32,
    what_tabend = 33,
    what_font = 34,
    what_look = 35,
    what_style = 36,
    what_letters = 37,
    what_cursor = 38,
    what_layers = 43,
    what_all_at_tab = 44,
};

class TITLE_SELECTION_LINK {
public:
    using NODE_OPERATION = std::function<void(DNODE*)>;

    virtual ~TITLE_SELECTION_LINK();

    virtual bool HasSelection(KGEN_DOC* document);
    // The first selected node in tree order, or null.
    virtual DNODE* FirstSelectedNode(KGEN_DOC* document);
    virtual void SelectByWhat(KGEN_DOC* document, int what);
    // Unless what is "selected", the selection is made anew by the code first and cleared
    // afterwards. The selected nodes are collected in tree order and the operation runs on
    // each; the last one becomes the current node.
    virtual void ApplyToSelection(KGEN_DOC* document, int what, const NODE_OPERATION& operation);
    // Every selected node takes the font and look (either may be null); then the fields
    // whose letters are all selected follow their first letter.
    virtual void ApplyStyleToSelection(KGEN_DOC* document, FONT* font, LOOK* look, int flags);
    virtual void SyncFieldStyles(KGEN_DOC* document);
    // The selected nodes move by (x, y) world units, as the command "move" moves them.
    virtual void MoveSelected(KGEN_DOC* document, double x, double y);
};

// The installed interface (the default when none is installed); the setter returns the
// previous one. Not owned.
TITLE_SELECTION_LINK& title_selection_link();
TITLE_SELECTION_LINK* set_title_selection_link(TITLE_SELECTION_LINK* link);
