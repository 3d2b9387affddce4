/*
 * Reads never create a style document: without one, the font is null and the remembered size 0.
 * Applying a typeface instead goes through require_style_doc. The size rules stand apart from the
 * document: typeface_own_size gives the ratios, and size_for_typeface_change turns them into an
 * answer that its caller must carry out, since nothing is applied or remembered there.
 */
#include "editviews/textbar/text_bar_style.h"

#include "editviews/style/style_doc.h"
#include "render/typeface.h"
#include "shell/doc_manager.h"

#include <cmath>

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

double typeface_own_size(const TYPEFACE* typeface)
{
    // A stand-in for a missing custom typeface is the default font: no size of its own.
    if (!typeface || !typeface->custom || typeface->substituted)
        return 0.0;
    const double ratio = typeface->stored_scale;
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : 0.0;
}

double typeface_own_size(const QString& name)
{
    return name.isEmpty() ? 0.0 : typeface_own_size(find_typeface(name));
}

TYPEFACE_SIZE_CHANGE size_for_typeface_change(double old_ratio, double new_ratio, double remembered,
                                              double world_height)
{
    TYPEFACE_SIZE_CHANGE change;
    if (new_ratio > 0.0) {
        change.size = world_height > 0.0 ? world_height * new_ratio : 0.0;
        // From ratio 0 to 0.1 at world height 480 the size is 48 and the operator's size is
        // remembered. From 0.2 to 0.1 remember stays false, so a fixed size never replaces the
        // ordinary one kept earlier.
        change.remember = !(old_ratio > 0.0);
    } else if (old_ratio > 0.0 && remembered > 0.0) {
        change.size = remembered;
    }
    return change;
}

double text_bar_remembered_size()
{
    STYLE_DOC* style = get_style_doc(create_never);
    return style ? style->GetRememberedSize() : 0.0;
}

void text_bar_remember_size(double size)
{
    if (STYLE_DOC* style = get_style_doc(create_never); style && std::isfinite(size) && size > 0.0)
        style->SetRememberedSize(size);
}
