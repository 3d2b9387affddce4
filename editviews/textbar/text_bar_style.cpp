#include "editviews/textbar/text_bar_style.h"

#include "editviews/style/style_doc.h"
#include "shell/doc_manager.h"

FONT* text_bar_style_font()
{
    STYLE_DOC* style = get_style_doc(create_never);
    return style ? style->GetFont() : nullptr;
}

void text_bar_apply_typeface_and_size(const QString& name, double size)
{
    if (STYLE_DOC* style = require_style_doc())
        style->ApplyTypefaceAndSize(name, size);
}
