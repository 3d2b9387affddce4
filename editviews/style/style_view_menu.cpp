// What the style form asks of the graphic window's menu part: the Layer button's
// selection of a letter's layer, whether bold and italic are possible for the text at the
// cursor, and Layer > Properties bringing the form back on its Layer page. Kept apart: the
// menu's command ids and the style document's share names.
#include "editviews/style/style_view.h"
#include "editviews/style/style_view_parts.h"

#include "klang/execute.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"

namespace style_form
{
void select_layer_of_cursor(KGEN_DOC* graphic)
{
    call_layer_select(EXEC_RUN, 0, graphic->GetCurrentLayerNumber());
}

bool can_bold(KGEN_DOC* graphic)
{
    return graphic_can_bold(graphic) != 0;
}

bool can_italic(KGEN_DOC* graphic)
{
    return graphic_can_italic(graphic) != 0;
}

void install_first_page_link()
{
    // Layer > Properties brings the form back on its Layer page.
    static const bool installed = [] {
        graphic_menu_links().style_view_first_page = [] {
            if (STYLE_VIEW* view = current_style_view())
                view->ShowFirstPage();
        };
        return true;
    }();
    (void)installed;
}
} // namespace style_form
