// The document-level commands of the title model (typing mode, centred rows, tabs to
// spacers, the associated clip and effect, layer order by position, full-screen
// rectangles, editing the current layer), the document-wide queries the effects and
// system variables ask for, and the system variables of the title document.
#include "model/graphic_edit.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "klang/remote_files.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/model_registrations.h"
#include "model/root.h"
#include "model/shape.h"
#include "render/char_class.h"
#include "shell/checkpoint.h"
#include "shell/doc_manager.h"
#include "shell/program_hold.h"
#include "video/channel_controller.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using glue::int_arg;
using glue::text_arg;

// Centre-row modes of set_center_row.
enum : int { center_row_off = 1, center_row_on = 4 };

// Two layers whose edges lie closer than this (world units) share a band.
constexpr int band_width = 5;

// These codes position text instead of showing it. tc_centerrow is among them, so set_center_row
// clears an earlier centring code before it adds a new one, and TabsToSpacers converts it as well.
bool is_tab_type(const LETTER* letter)
{
    switch (letter->Code()) {
    case tc_center:
    case tc_right:
    case tc_decimal:
    case tc_centerrow:
    case tc_tab:
    case tc_left:
        return true;
    default:
        return false;
    }
}

// Loops that test this stop before the ending letter, so that letter is neither removed nor
// shifted.
bool ends_run(const LETTER* letter)
{
    return letter->EndsRow() || letter->IsRowBreak();
}

// Every letter of the graphic in tree order.
std::vector<KPTR<LETTER>> graphic_letters(KGEN_DOC* document)
{
    // Collected as references before anything is changed, so a caller can convert letters without
    // upsetting a walk through the tree. A document without a root gives an empty list.
    std::vector<KPTR<LETTER>> letters;
    ROOT* root = document->GetRootIfAny();
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (auto* letter = dynamic_cast<LETTER*>(at))
            letters.emplace_back(letter);
    return letters;
}

// Layers in bands along one edge (the first key, ascending, with its band measured from
// the first layer of the band) and ordered inside a band by the other (ascending). The
// numbers follow that order; a stable sort keeps layers of equal keys as they were.
struct LAYER_KEY {
    LAYER* layer;
    int band_key;
    int inner_key;
};

// Sorts by band, then inside each band, then hands out the numbers from 1. By rows, with tops 100,
// 97 and 95 and lefts 50, 10 and 0, the band keys are -100, -97 and -95: the first two differ by 3
// and share a band, the third differs by 5 and starts its own. The lefts then put the layer at 97
// first, the one at 100 second and the one at 95 third.
void renumber_layers(KGEN_DOC* document, bool by_rows)
{
    std::vector<LAYER_KEY> keys;
    for (LAYER* layer = document->GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
        const DRECT& box = layer->GetBox();
        // Fractions are dropped before the band test, so lefts of 10.9 and 15.0 become 10 and 15
        // and fall into separate bands.
        const int top = int(std::trunc(box.top));
        const int left = int(std::trunc(box.left));
        // Rows read from the top down (larger y first), columns from left to right.
        keys.push_back(by_rows ? LAYER_KEY{layer, -top, left} : LAYER_KEY{layer, left, -top});
    }
    // The band scan below only looks forward from a band's first key, so it needs the keys in
    // ascending order.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const LAYER_KEY& a, const LAYER_KEY& b) { return a.band_key < b.band_key; });
    for (size_t band_start = 0; band_start < keys.size();) {
        size_t band_end = band_start + 1;
        // The distance is taken from the band's first layer, not from the neighbour, so a
        // staircase cannot grow into one band: keys 0, 4 and 8 give the bands {0, 4} and {8}.
        while (band_end < keys.size() && keys[band_end].band_key - keys[band_start].band_key < band_width)
            ++band_end;
        std::stable_sort(keys.begin() + std::ptrdiff_t(band_start), keys.begin() + std::ptrdiff_t(band_end),
                         [](const LAYER_KEY& a, const LAYER_KEY& b) { return a.inner_key < b.inner_key; });
        band_start = band_end;
    }
    // The references keep the layers alive while the document's own order is being changed.
    std::vector<KPTR<LAYER>> order;
    for (const LAYER_KEY& key : keys)
        order.emplace_back(key.layer);
    // Each current number is asked for just before its turn, since an earlier SetLayerNumber may
    // have moved the later layers. Layers already in place are not touched.
    for (size_t i = 0; i < order.size(); ++i)
        if (document->GetLayerNumber(order[i].get()) != int(i) + 1)
            document->SetLayerNumber(order[i].get(), int(i) + 1);
    // Posted once after all the moves, and also when no number had to change.
    post_graphic_hint(HINT_LAYER_LIST_CHANGED, 0);
}

// ---- glue ----

void glue_insert(KVAL* c, int)
{
    cmd_insert(int_arg(c[0], 1));
}

void glue_center_row(KVAL* c, int)
{
    cmd_center_row(int_arg(c[0], 1));
}

void glue_associate_clip(KVAL* c, int)
{
    cmd_associate_clip(text_arg(c[0]));
}

void glue_associate_ext_clip(KVAL* c, int)
{
    cmd_associate_ext_clip(text_arg(c[0]));
}

void glue_associate_effect(KVAL* c, int)
{
    // An undefined third argument gives a rate of 2.0; the switch in the second is passed on
    // separately, so the rate is stored even when the override is off.
    cmd_associate_effect(text_arg(c[0]), glue::switch_arg(c[1]), c[2].type == KT::UNDEF ? 2.0 : k_real(c[2]));
}

void glue_reorder_layers(KVAL* c, int)
{
    cmd_reorder_layers(k_int(c[0]));
}

void glue_layer_edit(KVAL*, int list_count)
{
    // Only the number of list entries is passed on; cmd_layer_edit hands it to cmd_edit.
    cmd_layer_edit(list_count);
}

// clang-format off
const COMMAND_HANDLER document_handlers[] = {
    COMMAND_HANDLER_ROW(u"insert", glue_insert, cmd_insert),
    COMMAND_HANDLER_ROW(u"center_row", glue_center_row, cmd_center_row),
    COMMAND_HANDLER_ROW(u"tabs_to_spacers", nullptr, cmd_tabs_to_spacers),
    COMMAND_HANDLER_ROW(u"associate_clip", glue_associate_clip, cmd_associate_clip),
    COMMAND_HANDLER_ROW(u"associate_ext_clip", glue_associate_ext_clip, cmd_associate_ext_clip),
    COMMAND_HANDLER_ROW(u"associate_effect", glue_associate_effect, cmd_associate_effect),
    COMMAND_HANDLER_ROW(u"reorder_layers", glue_reorder_layers, cmd_reorder_layers),
    COMMAND_HANDLER_ROW(u"full_screen", nullptr, cmd_full_screen),
    COMMAND_HANDLER_ROW(u"layer_edit", glue_layer_edit, cmd_layer_edit),
    {},
};
// clang-format on

// ---- system variables ----

// Empty (not null) when there is none: a null text would read as the null object.
QString path_of(const DIVUD_DOC* document)
{
    // The path is returned in lower case, so a macro comparing it with a literal must write that
    // in lower case too.
    const QString path = document ? document->GetPathName().toLower() : QString();
    return path.isNull() ? QStringLiteral("") : path;
}

// The result need not be a title document, which is why the updating accessors cast it to
// KGEN_DOC. A failed cast gives null, which reads as 0 and refuses a write.
DIVUD_DOC* channel_document(bool program)
{
    CHANNEL_CONTROLLER* controller = get_channel_controller();
    if (!controller)
        return nullptr;
    return program ? controller->FindProgramDocument() : controller->FindPreviewDocument();
}

void wordwrap_get(KVAL& result, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    if (FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr) {
        k_set_int(field->GetWordWrap() ? 1 : 0, result);
        return;
    }
    // Without a field: what the next field takes.
    const PREFERENCE* preferences = current_preferences();
    k_set_int(preferences && preferences->wordwrap ? 1 : 0, result);
}

// Returns 0 for a value it does not take and 1 for one it has dealt with. Reading falls back to
// the preference when there is no field, but writing does not: it answers 0 and leaves the
// preference alone.
int wordwrap_set(const KVAL& value, SYSVAR_ROW*)
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field || (value.type != KT::INT && value.type != KT::DOUBLE))
        return 0;
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    // Read as a real so that fractions count: 0.5 turns word wrap on.
    field->SetWordWrap(k_real(value) != 0.0);
    return 1;
}

DPOINT cursor_world_point()
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    return document ? document->GetCursorWorldPoint() : DPOINT();
}

// cursor_dot and cursor_line are the x and y of this one point, worked out anew at each read.
DPOINT cursor_dot_point()
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    return document ? document->GetCursorDotPoint() : DPOINT();
}

void cursor_x_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(cursor_world_point().x, result);
}

void cursor_y_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(cursor_world_point().y, result);
}

void cursor_dot_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(cursor_dot_point().x, result);
}

void cursor_line_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(cursor_dot_point().y, result);
}

void preview_filename_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_string(path_of(channel_document(false)), result);
}

// Also stands behind programA_filename and programB_filename, so all three names give the same
// text.
void program_filename_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_string(path_of(channel_document(true)), result);
}

void graphic_filename_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_string(path_of(get_kgen_doc_if_open()), result);
}

// Asks the document manager instead of the title model, so the path may belong to another kind of
// document. create_never is passed because reading a variable should not open one.
void view_filename_get(KVAL& result, SYSVAR_ROW*)
{
    DOC_MANAGER* manager = get_doc_manager();
    k_set_string(path_of(manager ? manager->GetDocument(0, create_never) : nullptr), result);
}

// A 0 means either that updating is off or that there is no document or view to ask; the variable
// cannot tell these apart. The flag is tested last because GetViewUpdating has to fill it first.
int updating_of(KGEN_DOC* document)
{
    bool allowed = false;
    return document && title_doc_link().GetViewUpdating(document, &allowed) && allowed ? 1 : 0;
}

// Stricter than wordwrap: only the integers 0 and 1 pass, so a real 1.0 or an integer 2 is
// refused. The type is tested before k_int reads the value. The answer is 1 only when the link
// accepts the change.
int set_updating(KGEN_DOC* document, const KVAL& value)
{
    if (value.type != KT::INT || (k_int(value) != 0 && k_int(value) != 1) || !document)
        return 0;
    return title_doc_link().SetViewUpdating(document, k_int(value) != 0) ? 1 : 0;
}

void preview_updating_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(updating_of(dynamic_cast<KGEN_DOC*>(channel_document(false))), result);
}

int preview_updating_set(const KVAL& value, SYSVAR_ROW*)
{
    return set_updating(dynamic_cast<KGEN_DOC*>(channel_document(false)), value);
}

void program_updating_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(updating_of(dynamic_cast<KGEN_DOC*>(channel_document(true))), result);
}

int program_updating_set(const KVAL& value, SYSVAR_ROW*)
{
    return set_updating(dynamic_cast<KGEN_DOC*>(channel_document(true)), value);
}

void graphic_updating_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(updating_of(get_kgen_doc_if_open()), result);
}

int graphic_updating_set(const KVAL& value, SYSVAR_ROW*)
{
    return set_updating(get_kgen_doc_if_open(), value);
}

// One row of the installation table. A row's position matters as well as its name, because the
// accessors it replaces are saved under the same index.
struct VARIABLE {
    const char16_t* name;
    SYSVAR_ACCESSORS accessors;
};

// clang-format off
const VARIABLE document_variables[] = {
    {u"wordwrap", {wordwrap_get, wordwrap_set, nullptr}},
    {u"cursor_x", {cursor_x_get, nullptr, nullptr}},
    {u"cursor_y", {cursor_y_get, nullptr, nullptr}},
    {u"cursor_dot", {cursor_dot_get, nullptr, nullptr}},
    {u"cursor_line", {cursor_line_get, nullptr, nullptr}},
    {u"preview_filename", {preview_filename_get, nullptr, nullptr}},
    {u"program_filename", {program_filename_get, nullptr, nullptr}},
    {u"programA_filename", {program_filename_get, nullptr, nullptr}},
    {u"programB_filename", {program_filename_get, nullptr, nullptr}},
    {u"graphic_filename", {graphic_filename_get, nullptr, nullptr}},
    {u"view_filename", {view_filename_get, nullptr, nullptr}},
    {u"preview_updating", {preview_updating_get, preview_updating_set, nullptr}},
    {u"program_updating", {program_updating_get, program_updating_set, nullptr}},
    {u"graphic_updating", {graphic_updating_get, graphic_updating_set, nullptr}},
};
// clang-format on
constexpr size_t variable_count = std::size(document_variables);

// previous[i] holds what document_variables[i] replaced; it means something only while installed
// is true.
struct SAVED_VARIABLES {
    bool installed = false;
    SYSVAR_ACCESSORS previous[variable_count];
};
SAVED_VARIABLES g_saved;
} // namespace

// ---------------------------------------------------------------------------------------
// The commands

void cmd_insert(int32_t value)
{
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->SetInsertMode(value != 0);
}

void cmd_center_row(int32_t value)
{
    KGEN_DOC* document = get_kgen_doc();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_place_cursor) : nullptr;
    // Any nonzero value turns centring on. Without a document, a field or a cursor letter the
    // command does nothing.
    if (LETTER* cursor = field ? field->GetCursorLetter() : nullptr)
        set_center_row(cursor, value ? center_row_on : center_row_off);
}

// Works on the row that holds the letter: the alignment codes go, the horizontal offsets are
// cleared and, for center_row_on, one tc_centerrow is added. Other modes stop after the clearing,
// which is how centring is turned off. A row of tab, A, tab, B becomes A, B with both x offsets 0,
// and with centring on it gets the new code at A.
void set_center_row(LETTER* letter, int mode)
{
    if (!letter)
        return;
    KPTR<LETTER> start(letter->GetRowStart());
    letter->GetRowEnd(true);
    // Alignment codes leave the row; a removed start hands the role to its follower.
    for (LETTER* at = start.get(); at && !ends_run(at);) {
        // The follower is fetched before Detach, which takes the letter out of the chain the loop
        // is walking.
        LETTER* next = at->GetNextLetter();
        if (is_tab_type(at)) {
            // start has to move on before its letter goes. It may end up on the letter that ends
            // the row, or null if nothing follows.
            if (at == start.get())
                start = next;
            at->Detach();
        }
        at = next;
    }
    // Every letter left keeps its place in the row only through the layout.
    for (LETTER* at = start.get(); at && !ends_run(at); at = at->GetNextLetter()) {
        // The state is recorded before the offsets change, so that undo can bring the old x back.
        // The vertical offset is passed through unchanged.
        at->RecordUndo();
        at->SetOffsets(0.0, at->Ty());
        at->MarkChanged();
    }
    // start is null when the row held nothing but codes and no letter came after them; there is
    // then nothing to attach a centring code to.
    if (mode != center_row_on || !start)
        return;
    start->MakeRowHard(true);
    KPTR<LETTER> code(new LETTER(tc_centerrow, nullptr, nullptr, 0.0, 0.0, 1, 0.0));
    // IsRowCentered looks for this code at the row start, and the next call of this function finds
    // and removes it there.
    start->AttachUndoable(code.get(), 'l');
}

void cmd_tabs_to_spacers()
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->TabsToSpacers();
}

namespace
{
// The graphic keeps an associated name and opens it (the clip's still beside the clip, the
// effect) only when drawn or played, under the mark the name keeps; a remote caller whose
// name says a folder the judge would refuse there learns it now, as its error. A plain
// name is found among the data folders then.
void check_associated_name(const QString& name, bool folder_only)
{
    // Trimming serves this check only; the commands store the name just as it was given.
    const QFileInfo given(name.trimmed());
    if (name.trimmed().isEmpty() || !given.isAbsolute())
        return;
    // For a clip the folder is judged, for an effect the file itself: /media/a.mov is checked as
    // /media in the first case and as the full path in the second.
    check_remote_read(folder_only ? given.absolutePath() : given.absoluteFilePath());
}
} // namespace

void cmd_associate_clip(const QString& name)
{
    // Checked before the document is touched, so an error raised here leaves the earlier
    // association as it was.
    check_associated_name(name, true);
    if (KGEN_DOC* document = get_kgen_doc())
        document->SetAssociatedClip(name);
}

void cmd_associate_ext_clip(const QString& name)
{
    if (KGEN_DOC* document = get_kgen_doc())
        document->SetAssociatedExtClip(name);
}

void cmd_associate_effect(const QString& name, int32_t override_rate, double rate)
{
    // As with the clip, the check comes first, so after an error neither the name nor the rate has
    // changed.
    check_associated_name(name, false);
    if (KGEN_DOC* document = get_kgen_doc()) {
        document->SetAssociatedEffect(name);
        document->SetEffectRate(override_rate != 0, rate);
    }
}

void cmd_reorder_layers(int32_t direction)
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    // Zero orders by left edge, then from the top down within a column; any other value orders by
    // top edge, then from left to right within a row.
    if (direction == 0)
        document->ReorderLayersByColumns();
    else
        document->ReorderLayersByRows();
}

int32_t cmd_layer_edit(int n)
{
    KGEN_DOC* document = get_kgen_doc();
    DNODE* node = document ? document->GetCurrentNode() : nullptr;
    // The root can be the current node, but it stands for the whole graphic and not for a layer,
    // so it is refused like a missing node. The code below relies on the error leaving the
    // function.
    if (!node || node == static_cast<DNODE*>(document->GetRootIfAny()))
        throw_error(QStringLiteral("There is no current layer to edit"));
    // The reference keeps the node alive through cmd_edit, which may change the tree around it.
    KPTR<DNODE> hold(node);
    // Undo is recorded before the references are unshared and the edit runs, so that it captures
    // the node as it was.
    node->RecordUndo();
    node->UnshareRefs();
    cmd_edit(node, n, 0, 0, 0, 0, nullptr, 0);
    node->MarkChanged();
    LAYER* layer = node->GetLayer();
    // A node that belongs to no layer is reported with layer number 0.
    post_graphic_hint(HINT_LAYER_TEXT_CHANGED, layer ? document->GetLayerNumber(layer) : 0);
    return 1;
}

// Replaces the first selected rectangle with a new one that covers the current world box and takes
// over its look and priority. A locked current layer, or a first selected node of any other kind,
// leaves the graphic unchanged.
void cmd_full_screen()
{
    KGEN_DOC* document = get_kgen_doc();
    if (!document)
        return;
    if (LAYER* layer = document->GetCurrentLayer(); layer && layer->IsLocked())
        return;
    auto* old = dynamic_cast<RECTANGLE*>(document->GetFirstSelectedNode());
    if (!old)
        return;
    // The old rectangle is still used while it is being detached, so a reference has to hold it
    // until the end.
    KPTR<RECTANGLE> hold(old);
    const DRECT world = current_world_box();
    KPTR<FBOX> box(new FBOX(world));
    KPTR<RECTANGLE> made(new RECTANGLE(box.get(), old->GetLook(), nullptr, old->SamePriority(), 1, 0, 0, nullptr,
                                       nullptr, QString(), usage_none, 0.0, 0, QString()));
    // The origin is the middle of the box: a left of -100 and a right of 300 give x = -100 + 400 *
    // 0.5 = 100.
    made->SetOrigin(world.left + (world.right - world.left) * 0.5, world.bottom + (world.top - world.bottom) * 0.5,
                    0.0, 0);
    // The new rectangle is attached relative to the old one, so this must happen while the old one
    // still has its place in the tree.
    old->AttachUndoable(made.get(), 'r');
    old->DetachWithFlag(0);
    // Selecting the replacement lets the next command that works on the selection find it.
    made->SetSelect(true);
}

// ---------------------------------------------------------------------------------------
// Document-wide operations

void KGEN_DOC::TabsToSpacers()
{
    // The layout is brought up to date once, before the first conversion. The loop then runs over
    // a list made in advance, so converted letters do not disturb it.
    UpdateLayoutIfNeeded();
    for (const KPTR<LETTER>& letter : graphic_letters(this))
        if (is_tab_type(letter.get()))
            letter->ConvertToSpacer();
}

// The code alone is not enough: the letter after it must also have an x offset of exactly 0, the
// value set_center_row writes. A letter since shifted to 3.5 makes the row count as not centred. A
// row with nothing after the code, or with a control-like letter there, still counts as centred.
bool KGEN_DOC::IsRowCentered()
{
    FIELD* field = GetCurrentField(field_look);
    LETTER* cursor = field ? field->GetCursorLetter() : nullptr;
    LETTER* start = cursor ? cursor->GetRowStart() : nullptr;
    if (!start || start->Code() != tc_centerrow)
        return false;
    const LETTER* next = start->GetNextLetter();
    return !next || next->IsControlLike() || next->Tx() == 0.0;
}

int KGEN_DOC::ReorderLayersByRows()
{
    renumber_layers(this, true);
    return 0;
}

int KGEN_DOC::ReorderLayersByColumns()
{
    renumber_layers(this, false);
    return 0;
}

// Fields are numbered from 1; a graphic without fields counts 0. The row and word counts below
// walk the fields in the same way.
int KGEN_DOC::CountLetters(bool include_blanks)
{
    int count = 0;
    for (FIELD* field = GetField(1); field; field = field->GetNextField(false))
        count += field->CountLetters(include_blanks);
    return count;
}

int KGEN_DOC::CountRows()
{
    int count = 0;
    for (FIELD* field = GetField(1); field; field = field->GetNextField(false))
        count += field->GetRowCount();
    return count;
}

int KGEN_DOC::CountWords()
{
    int count = 0;
    for (FIELD* field = GetField(1); field; field = field->GetNextField(false))
        count += field->CountWords();
    return count;
}

// The reference is to a member that the next call overwrites, so a caller that needs the value for
// longer must copy it. Without layers it is a default DRECT.
const DRECT& KGEN_DOC::GetLayersBounds()
{
    // Cleared on every call, since a union can only grow and would keep the area of layers that
    // have moved or gone.
    m_layers_bounds = DRECT();
    UpdateLayoutIfNeeded();
    for (LAYER* layer = GetFirstLayer(); layer; layer = layer->GetNextLayer(false)) {
        DRECT box;
        layer->GetBox(box);
        m_layers_bounds.UnionWith(box);
    }
    return m_layers_bounds;
}

DPOINT KGEN_DOC::GetCursorWorldPoint()
{
    FIELD* field = GetCurrentField(field_look);
    if (!field)
        return DPOINT();
    // The cursor point is in the field's own coordinates; the field's world matrix carries it into
    // world units.
    return field->CursorPoint().Transformed(field->ComputeWorldMatrix());
}

DPOINT KGEN_DOC::GetCursorDotPoint()
{
    DMATRIX to_dots;
    to_dots.SetWorldToDots();
    // Without a field, the default point from GetCursorWorldPoint is still converted, so the
    // result is that point's dot position.
    return GetCursorWorldPoint().Transformed(to_dots);
}

// ---------------------------------------------------------------------------------------
// Record stubs

int32_t call_insert(uint32_t flags, int32_t value)
{
    // The stubs here run the same functions as the command table, through call_routine_as_command.
    // The braced values must keep the order and types of the routine's parameters.
    return call_routine_as_command(flags, cmd_insert, {value});
}

int32_t call_center_row(uint32_t flags, int32_t value)
{
    return call_routine_as_command(flags, cmd_center_row, {value});
}

int32_t call_associate_clip(uint32_t flags, const QString& name)
{
    return call_routine_as_command(flags, cmd_associate_clip, {name});
}

int32_t call_associate_ext_clip(uint32_t flags, const QString& name)
{
    return call_routine_as_command(flags, cmd_associate_ext_clip, {name});
}

int32_t call_associate_effect(uint32_t flags, const QString& name, int32_t override_rate, double rate)
{
    return call_routine_as_command(flags, cmd_associate_effect, {name, override_rate, rate});
}

int32_t call_reorder_layers(uint32_t flags, int32_t direction)
{
    return call_routine_as_command(flags, cmd_reorder_layers, {direction});
}

int32_t call_full_screen(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_full_screen, {});
}

// ---------------------------------------------------------------------------------------
// System variables

void install_document_variables()
{
    // A second installation would save this table's own accessors as the previous ones, and
    // removal could then no longer bring back the originals.
    if (g_saved.installed)
        return;
    g_saved.installed = true;
    for (size_t i = 0; i < variable_count; ++i)
        g_saved.previous[i] = set_sysvar_accessors(document_variables[i].name, document_variables[i].accessors);
}

void remove_document_variables()
{
    if (!g_saved.installed)
        return;
    // Undone in the reverse order of installation. The index is tested before it is lowered, so
    // the body sees 13 down to 0 and the unsigned counter never wraps inside it.
    for (size_t i = variable_count; i-- > 0;)
        restore_sysvar_accessors(document_variables[i].name, g_saved.previous[i]);
    // Clears the saved accessors and the installed flag together, so the variables can be
    // installed again later.
    g_saved = SAVED_VARIABLES();
}

void register_document_commands()
{
    register_command_handlers(document_handlers);
}
