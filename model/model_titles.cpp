/*
 * Pairs each title id with its text and registers the table during static initialisation, through
 * the initialiser of a constant that serves no other purpose.
 */
#include "model/model_titles.h"

#include "core/resource_strings.h"

#include <iterator>

namespace
{
// Each id of MODEL_TITLE, 4701 to 4718, has one row; a new id needs its row here to have a text.
const RESOURCE_STRING titles[] = {
    {title_typing, u"typing"},
    {title_selecting, u"selecting"},
    {title_find_replace, u"find/replace"},
    {title_text_replace, u"text replace"},
    {title_text_to_field, u"text to field"},
    {title_tab, u"tab"},
    {title_tab_clear, u"tab clear"},
    {title_origin_change, u"origin change"},
    {title_translation, u"translation"},
    {title_moving, u"moving"},
    {title_positioning, u"positioning"},
    {title_scaling, u"scaling"},
    {title_sizing, u"sizing"},
    {title_width_change, u"width change"},
    {title_height_change, u"height change"},
    {title_rotation, u"rotation"},
    {title_skewing, u"skewing"},
    {title_layer_change, u"layer change"},
};
// Registered when the library loads (it is linked whole), before any step is titled.
const bool s_registered = (register_resource_strings(titles, std::size(titles)), true);
} // namespace
