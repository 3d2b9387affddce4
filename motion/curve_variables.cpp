// The system variables of the curve editor's selected point. They read the curve
// document as it stands (no document: nothing selected) and write through its own
// operations, so a change is an undo step of the document like any other.
#include "motion/curve_commands.h"

#include "core/choice.h"
#include "core/world_coords.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "shell/doc_manager.h"

#include <iterator>

namespace
{
CURVE_DOC* curve_document()
{
    CURVE_DOC* doc = get_curve_doc(create_never);
    return doc && doc->GetCurve() ? doc : nullptr;
}

void pt_get(KVAL& cell, SYSVAR_ROW*)
{
    const CURVE_DOC* doc = curve_document();
    const CURVE_POINT* point = doc ? doc->GetSelectedPoint() : nullptr;
    k_set_object(point ? new PT(point->x, point->y, point->z) : nullptr, cell);
}

void ptcount_get(KVAL& cell, SYSVAR_ROW*)
{
    const CURVE_DOC* doc = curve_document();
    k_set_int(doc ? doc->GetCurve()->Count() : 0, cell);
}

void ptindex_get(KVAL& cell, SYSVAR_ROW*)
{
    const CURVE_DOC* doc = curve_document();
    k_set_int(doc && doc->GetCurve()->Count() > 0 ? doc->GetSelected() + 1 : 0, cell);
}

void pttype_get(KVAL& cell, SYSVAR_ROW*)
{
    const CURVE_DOC* doc = curve_document();
    const int type = doc ? doc->GetSelectedType() : 0;
    const QString keyword = choice_keyword(curve_code_choices, type);
    k_set_string(keyword.isEmpty() ? QString::number(type) : keyword, cell);
}

int pttype_set(const KVAL& value, SYSVAR_ROW*)
{
    // Only a keyword of the list, exactly: a number or a misspelt word changes nothing.
    const CHOICE_TABLE_ENTRY* choice = value.type == KT::STRING ? find_choice(curve_code_choices, k_text(value)) : nullptr;
    if (!choice)
        return set_sysvar_error_text("not a point type (moveto, lineto, bezier, mspline)");
    CURVE_DOC* doc = curve_document();
    if (!doc)
        return set_sysvar_error_text("no curve is being edited");
    // What the point cannot become is refused, not taken without a change.
    const int type = doc->GetSelectedType();
    if (type != choice->value && doc->GetSelected() == 0)
        return set_sysvar_error_text("the first point of a curve is always a moveto");
    if (type != choice->value && type == curve_control)
        return set_sysvar_error_text("a Bezier handle takes the type of its segment");
    doc->SetSelectedType(uint8_t(choice->value));
    return 1;
}

void ptsmooth_get(KVAL& cell, SYSVAR_ROW*)
{
    const CURVE_DOC* doc = curve_document();
    k_set_int(doc ? doc->GetSelectedSmoothness() : int(curve_corner), cell);
}

// The language has already turned a keyword (none, smooth, symmetric), an integer or its
// digit ("1") into one of the row's choices, and refused anything else.
int ptsmooth_set(const KVAL& value, SYSVAR_ROW*)
{
    CURVE_DOC* doc = curve_document();
    if (!doc)
        return set_sysvar_error_text("no curve is being edited");
    const int smoothness = k_int(value);
    const CURVE& curve = *doc->GetCurve();
    const int32_t i = doc->GetSelected();
    // What the point cannot be is refused, not taken without a change.
    if (smoothness != doc->GetSelectedSmoothness()) {
        if (!curve.CanBeSmooth(i))
            return set_sysvar_error_text("the point has no curve on both sides to be smooth through");
        if (smoothness == curve_symmetric && !curve.CanBeSymmetric(i))
            return set_sysvar_error_text("only a Bezier end before a handle can be symmetric");
    }
    doc->SetSelectedSmoothness(uint8_t(smoothness));
    return 1;
}

struct VARIABLE {
    const char16_t* name;
    SYSVAR_ACCESSORS accessors;
};
const VARIABLE curve_variables[] = {
    {u"pt", {pt_get, nullptr, nullptr}},
    {u"ptcount", {ptcount_get, nullptr, nullptr}},
    {u"ptindex", {ptindex_get, nullptr, nullptr}},
    {u"pttype", {pttype_get, pttype_set, nullptr}},
    {u"ptsmooth", {ptsmooth_get, ptsmooth_set, nullptr}},
};
constexpr int curve_variable_count = int(std::size(curve_variables));

struct SAVED_VARIABLES {
    bool installed = false;
    SYSVAR_ACCESSORS previous[curve_variable_count];
};
SAVED_VARIABLES g_saved_variables;
} // namespace

void install_curve_variables()
{
    if (g_saved_variables.installed)
        return;
    g_saved_variables.installed = true;
    for (int i = 0; i < curve_variable_count; ++i)
        g_saved_variables.previous[i] = set_sysvar_accessors(curve_variables[i].name, curve_variables[i].accessors);
}

void remove_curve_variables()
{
    if (!g_saved_variables.installed)
        return;
    g_saved_variables.installed = false;
    for (int i = 0; i < curve_variable_count; ++i)
        restore_sysvar_accessors(curve_variables[i].name, g_saved_variables.previous[i]);
}
