/*
 * Changes, reads and copies parts of an object through the command call that would create it. An
 * edit asks the object for that call, binds the new values to the same command, merges both value
 * lists, runs the merged call and moves the contents of the object it made into the old one, so
 * existing references stay valid. Extracting looks a value up in that call, and unique combines
 * the two: extract a part, clone it, edit the clone back in. Results travel through the current
 * frame's result cell, so code that calls another command here must save or rewrite that state. An
 * object can be edited only if a contents mover is registered for its exact class.
 */
#include "klang/object_text.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/kobj.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/call_args.h"
#include "klang/command_table.h"
#include "klang/command_text.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "geometry/curve.h"
#include "geometry/tform.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace
{
OBJECT_TEXT_HOOKS g_hooks;

// A function-local static is built on first use, so movers can be registered at any point of
// start-up, whatever order the program's globals are constructed in.
std::unordered_map<const SERIAL_CLASS*, OBJECT_CONTENTS_MOVER>& movers()
{
    static std::unordered_map<const SERIAL_CLASS*, OBJECT_CONTENTS_MOVER> table;
    return table;
}

// Parameter indices of `edit`, for the errors that blame one of them.
constexpr int edit_object_index = 0;
constexpr int edit_params_index = 1;
// These indices must follow the row order of edit_params: object is row 0, params row 1 and all
// row 6. Inserting a row before one of them would make the errors blame the wrong parameter.
constexpr int edit_all_index = 6;

bool is_list(const KPARAM* param)
{
    return (param->TypeFlags() & PAR_LIST) != 0;
}

// Accepts a null action and gives null for it, as it does when the action's command is not a
// KCOMMAND, so one test of the result covers each case.
KCOMMAND* command_of(const ACTION* action)
{
    KOBJ* command = action ? action->command.get() : nullptr;
    return command && command->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)) ? static_cast<KCOMMAND*>(command) : nullptr;
}

ACTION* action_in(const KVAL& cell)
{
    if (cell.type != KT::OBJ)
        return nullptr;
    return static_cast<ACTION*>(k_object_of_class(cell, SERIAL_CLASS_OF(ACTION)));
}

QString class_label(const KOBJ* object)
{
    return object ? object->GetClassName() : QStringLiteral("NULL");
}

// Sets the rebuild flag on the current frame for the life of the scope; a flag that was
// already set (an edit inside an edit) stays set.
class RECREATING_SCOPE {
public:
    RECREATING_SCOPE() : m_frame(current_kframe()), m_was_set((m_frame->flags & KF_RECREATING) != 0)
    {
        m_frame->flags |= KF_RECREATING;
    }
    ~RECREATING_SCOPE()
    {
        // Only the scope that found the flag clear removes it again. An inner scope on the same
        // frame leaves it set for the rest of the outer edit.
        if (!m_was_set)
            m_frame->flags &= ~KF_RECREATING;
    }
    RECREATING_SCOPE(const RECREATING_SCOPE&) = delete;
    RECREATING_SCOPE& operator=(const RECREATING_SCOPE&) = delete;

private:
    // Held by reference count, so the destructor clears the flag on the frame that got it, even if
    // another frame is current by then.
    KPTR<KFRAME> m_frame;
    bool m_was_set;
};

// The current document's attach node is out of the way while a creating command runs
// again, so that the re-created object is not attached anywhere.
class ATTACH_NODE_SCOPE {
public:
    ATTACH_NODE_SCOPE()
    {
        if (g_hooks.take_attach_node) {
            m_saved = g_hooks.take_attach_node();
            m_taken = true;
        }
    }
    ~ATTACH_NODE_SCOPE()
    {
        if (m_taken && g_hooks.restore_attach_node)
            g_hooks.restore_attach_node(m_saved.get());
    }
    ATTACH_NODE_SCOPE(const ATTACH_NODE_SCOPE&) = delete;
    ATTACH_NODE_SCOPE& operator=(const ATTACH_NODE_SCOPE&) = delete;

private:
    KPTR<KOBJ> m_saved;
    // Kept apart from m_saved because a taken attach node may itself be null; that null has to be
    // restored too.
    bool m_taken = false;
};

// The value of a cell given to `edit`, for a parameter of the creating command: kept as
// written for a parameter taken as written, else evaluated and converted to its type.
void edit_value(KPARAM* param, const KVAL& given, KVAL& out)
{
    if (param->TypeFlags() & PAR_AS_GIVEN) {
        k_copy(&given, out);
        return;
    }
    // Evaluation works on a copy, so the cell the caller passed in keeps its unevaluated form.
    KVAL value(given);
    eval_value(value);
    convert_argument(param, value, out);
}

// With `relative`, numbers add to the creating call's numbers of the same type.
void apply_relative(const KVAL& original, KVAL& value)
{
    // Both sides must have the same type: an original 5 with an edit of 3 gives 8. For other
    // pairings, and for integers where either side is null, the new value simply replaces the old
    // one. Only parameters that are not lists come through here.
    if (original.type == KT::INT && value.type == KT::INT && !original.IsNull() && !value.IsNull())
        k_set_int(k_int_add(original.payload.i, value.payload.i), value);
    else if (original.type == KT::DOUBLE && value.type == KT::DOUBLE)
        k_set_real(original.payload.d + value.payload.d, value);
}

// Number of cells from at on that belong to the parameter.
int run_length(const KVAL* cells, int count, int at, int index)
{
    // Counts just the unbroken run, so a parameter's cells have to be adjacent. The result is 0
    // when at is past the end or the cell there belongs to another parameter.
    int n = 0;
    while (at + n < count && cells[at + n].param == index)
        ++n;
    return n;
}

// The creating action's values with the edits merged in, as a new COMMAND action.
ACTION* merge_edit_values(const ACTION* original, const ACTION* edits, EDIT_OPTIONS options)
{
    // Two cursors, a over the original cells and p over the edits, advance together while the
    // command's parameters are walked in order. Both arrays must therefore already be in parameter
    // order and carry parameter indices. The action must have a KCOMMAND, which edit_object checks
    // beforehand.
    KCOMMAND* command = command_of(original);
    const KVAL* a_cells = original->values;
    const int a_count = a_cells ? original->count : 0;
    const KVAL* p_cells = edits->values;
    int p_count = p_cells ? edits->count : 0;
    // End markers are not edits; they are trimmed so that the check for leftover edits after the
    // loop does not meet them.
    while (p_count > 0 && p_cells[p_count - 1].type == KT::EOS)
        --p_count;

    // A delete without a usable thru removes a single value: delete 3 with thru 0 becomes the
    // range 3 to 3. With both at 0 the range matches nothing, since list positions count from 1.
    if (options.thru < options.delete_from)
        options.thru = options.delete_from;
    // New values go where the deleted ones were unless told otherwise. If this is still 0, no
    // position matches it and the values are appended after the old ones.
    if (options.insert_at == 0)
        options.insert_at = options.delete_from;

    std::vector<KVAL> merged;
    merged.reserve(size_t(a_count + p_count));
    int a = 0;
    int p = 0;
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        const int index = param->Index();
        if (!is_list(param)) {
            // The original call must hold exactly one cell for each parameter that is not a list,
            // edited or not. A gap would shift every later match, so it ends the edit.
            if (a >= a_count || a_cells[a].param != index)
                k_error("Program error: Original action mismatch???");
            // The old cell goes in first and stays if there is no edit for this parameter;
            // otherwise the new value is moved over it.
            merged.emplace_back(a_cells[a]);
            KVAL& cell = merged.back();
            if (p < p_count && p_cells[p].param == index) {
                KVAL value;
                edit_value(param, p_cells[p], value);
                if (options.relative)
                    apply_relative(a_cells[a], value);
                k_move(value, cell);
                cell.param = uint8_t(index);
                ++p;
            }
            ++a;
            continue;
        }

        // The list: the new values, evaluated, go in at insert_at; old values delete_from
        // to thru make way.
        std::vector<KVAL> inserted;
        // Worked example: old values 10 20 30 40, delete 2, thru 3, new values 7 8. Position 1
        // keeps 10; at position 2 the new values go in and 20 is dropped; 30 is dropped at
        // position 3; 40 stays. The merged list is 10 7 8 40.
        const int p_n = run_length(p_cells, p_count, p, index);
        for (int i = 0; i < p_n; ++i) {
            inserted.emplace_back();
            edit_value(param, p_cells[p + i], inserted.back());
            inserted.back().param = uint8_t(index);
        }
        p += p_n;
        bool insertion_done = false;
        auto insert_now = [&] {
            for (KVAL& value : inserted)
                merged.emplace_back(std::move(value));
            insertion_done = true;
        };
        const int a_n = run_length(a_cells, a_count, a, index);
        for (int k = 1; k <= a_n; ++k) {
            // Tested before the old value is handled, so the new values land in front of position
            // k, and still land there when that old value is itself dropped.
            if (k == options.insert_at && !insertion_done)
                insert_now();
            const bool in_range = options.delete_from <= k && k <= options.thru;
            // Conservative edits drop old values only where new ones take their place.
            const bool drop = in_range && (!options.conservative || !inserted.empty());
            if (!drop)
                merged.emplace_back(a_cells[a + k - 1]);
        }
        a += a_n;
        // The empty cell of a list without values stands for no value.
        if (a < a_count && a_cells[a].param == empty_list_param)
            ++a;
        // Reached when insert_at matched no old position: it was 0, or lay beyond the end, such as
        // 9 in a list of three. The new values are then appended.
        if (!insertion_done)
            insert_now();
    }
    // Each parameter has had its turn, so an edit that is still unconsumed matched none of them in
    // order.
    if (p < p_count)
        k_value_error(p_cells[p], "too many parameters!!");

    // One cell is allocated even when nothing was merged. It is then marked as the empty-list
    // placeholder, the same mark the loop above skips when such a call is merged again.
    auto* result = new ACTION(ACTION::COMMAND, std::max(int(merged.size()), 1));
    result->command = command;
    result->pos = original->pos;
    result->result_type = original->result_type;
    for (size_t i = 0; i < merged.size(); ++i)
        k_move(merged[i], result->values[i]);
    if (merged.empty())
        result->values[0].param = empty_list_param;
    return result;
}

// Runs the merged call in the current frame and returns the object it made (held).
KPTR<KOBJ> run_for_object(ACTION* action)
{
    // Everything the inner call may overwrite in the frame is saved here and put back both on
    // success and when an exception passes through. The frame itself is held as well, because
    // restore writes to it after the call.
    KFRAME* frame = current_kframe();
    KPTR<KFRAME> frame_hold(frame);
    // The inner call publishes its own list argument in the frame; the outer command's
    // comes back afterwards, so nothing points into the inner call's freed cells.
    ACTION* running = frame->running_action;
    KVAL* list_first = frame->list_first;
    const int32_t list_count = frame->list_count;
    const int32_t list_param = frame->list_param;
    int32_t list_cursor[3] = {frame->list_cursor[0], frame->list_cursor[1], frame->list_cursor[2]};
    auto restore = [&] {
        frame->running_action = running;
        frame->list_first = list_first;
        frame->list_count = list_count;
        frame->list_param = list_param;
        std::copy(std::begin(list_cursor), std::end(list_cursor), frame->list_cursor);
    };
    try {
        if (action->Kind() == ACTION::COMMAND) {
            KPTR<ACTION> completed(complete_action(0, action));
            perform_argaction(EXEC_RUN, completed.get());
        } else {
            run_actions_now(action);
        }
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // The result cell is deliberately absent from restore, since it carries the object just made.
    // Taking a counted reference before returning lets the caller overwrite that cell without
    // losing the object.
    KOBJ* made = frame->result.type == KT::OBJ ? k_object_or_null(frame->result) : nullptr;
    if (!made)
        k_error("Command did not return an object!");
    return KPTR<KOBJ>(made);
}

// A list value that `edit` got as a one-cell expression around a keyword or option name
// is that name again.
void unwrap_edit_value(const KVAL& given, KVAL& out)
{
    if (ACTION* action = action_in(given)) {
        if (action->Kind() == ACTION::EXPRESSION && action->count == 1 && action->values &&
            (action->values[0].marks & (KM_KEYWORD | KM_OPTION))) {
            // The inner cell keeps its keyword or option mark, which is what lets binding treat it
            // as a parameter name. If it has no source position it takes that of the cell around
            // it, so errors can still point somewhere.
            k_copy(&action->values[0], out);
            if (!out.pos)
                out.pos = given.pos;
            return;
        }
    }
    k_copy(&given, out);
}

void set_frame_result_object(KOBJ* object)
{
    KVAL& result = current_kframe()->result;
    // The parameter index and marks are cleared afterwards because the cell may still carry those
    // of an earlier value.
    k_set_object(object, result);
    result.param = 0;
    result.marks = 0;
}

// The values of the creating call for one parameter: their first cell and count.
struct PARAM_VALUES {
    const KVAL* first = nullptr;
    int count = 0;
};
// The returned pointer leads into the action's own cells, so the action must be kept alive while
// it is used. A parameter without values gives a null pointer and count 0; check the count before
// reading.
PARAM_VALUES values_of(const ACTION* action, const KPARAM* param)
{
    const int count = action->values ? action->count : 0;
    const int index = param->Index();
    for (int at = 0; at < count; ++at) {
        if (action->values[at].param == index)
            return {action->values + at, run_length(action->values, count, at, index)};
    }
    return {};
}

void hook_extract_member(KOBJ* object, const KVAL& name, int32_t subscript)
{
    extract_member(object, name, subscript);
}

void hook_edit_member(KOBJ* object, const KVAL& name, const KVAL& value, int32_t subscript)
{
    edit_member(object, name, value, subscript);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Hooks

void set_object_text_hooks(const OBJECT_TEXT_HOOKS& hooks)
{
    g_hooks = hooks;
}

const OBJECT_TEXT_HOOKS& object_text_hooks()
{
    return g_hooks;
}

void install_object_text_hooks()
{
    // Starts from the hooks already installed and changes just the two member hooks, so those set
    // elsewhere are kept.
    EVALUATE_HOOKS hooks = evaluate_hooks();
    hooks.extract_member = hook_extract_member;
    hooks.edit_member = hook_edit_member;
    set_evaluate_hooks(hooks);

    register_assignable_class<FBOX>();
    register_assignable_class<KBOX>();
    register_assignable_class<PT>();
    register_assignable_class<TFORM>();
    register_assignable_class<CURVE>();
}

void register_object_text()
{
    install_object_text_hooks();
}

// ---------------------------------------------------------------------------------------
// The creating action and moving state

ACTION* object_create_action(KOBJ* object)
{
    ACTION* action = object_command_action(object);
    if (!action)
        return nullptr;
    // Building the call went through the built-action slot; the caller owns it now.
    current_kframe()->built_action = nullptr;
    // The action is put on the temporary list unless it is there already. Callers that need it
    // longer than that list keeps it hold it in a KPTR.
    if (!action->OnTempList())
        action->AddToTempList();
    return action;
}

void register_object_contents_mover(const SERIAL_CLASS* runtime_class, OBJECT_CONTENTS_MOVER mover)
{
    // Registering a class a second time replaces its mover; a null class is ignored.
    if (runtime_class)
        movers()[runtime_class] = mover;
}

OBJECT_CONTENTS_MOVER object_contents_mover(const KOBJ* object)
{
    if (!object || object == KOBJ::no_object)
        return nullptr;
    // The lookup uses the object's exact class and does not try base classes. A derived class
    // without a mover of its own gets null, and edit_object then refuses the object.
    const auto found = movers().find(object->GetSerialClass());
    return found == movers().end() ? nullptr : found->second;
}

// The target keeps its address and only its contents change, so whoever refers to it sees the new
// state. An empty source, or a source that is the target itself, is a no-op, while differing
// classes throw before anything is moved.
void replace_object_contents(KOBJ* target, KOBJ* source)
{
    if (!source || source == KOBJ::no_object || source == target)
        return;
    if (!target || target->GetSerialClass() != source->GetSerialClass())
        throw_program_error(QStringLiteral("edit changed object type"));
    const OBJECT_CONTENTS_MOVER mover = object_contents_mover(target);
    if (!mover)
        throw_program_error(QStringLiteral("edit: no way to replace the contents of ") + target->GetClassName());
    mover(target, source);
    // A fresh stamp: caches filled from the old state are out of date.
    target->Touch();
}

// ---------------------------------------------------------------------------------------
// edit

KOBJ* edit_object(KOBJ* object, const KVAL* values, int count, const EDIT_OPTIONS& options)
{
    // No object means no edit: the frame's result is emptied so that an earlier value is not
    // mistaken for this command's.
    if (!object || object == KOBJ::no_object) {
        k_free(current_kframe()->result);
        return nullptr;
    }
    KPTR<KOBJ> hold(object);
    // Protected objects (constants made by system variables) refuse edits.
    if (object->Flags() & KOBJ::flag_sysvar_created)
        k_param_error(&cmd_edit, edit_object_index, "Not allowed to edit object");

    // With 'all', no command is run again: the object takes over the contents of a clone. This
    // excludes single value edits and demands the same exact class. Naming the object itself
    // changes nothing and just returns it.
    if (options.all && options.all != KOBJ::no_object) {
        if (count > 0)
            k_param_error(&cmd_edit, edit_params_index, "Too many parameters with 'all' option");
        if (options.all->GetSerialClass() != object->GetSerialClass())
            k_param_error(&cmd_edit, edit_all_index, "Must be same type as original object");
        if (options.all != object) {
            if (!object_contents_mover(object))
                k_param_error(&cmd_edit, edit_object_index, "Can't edit object");
            RECREATING_SCOPE recreating;
            // The mover takes its state from the source, so it is given a clone; the object named
            // by 'all' must stay as it was.
            KPTR<KOBJ> copy(options.all->Clone());
            if (!copy)
                k_param_error(&cmd_edit, edit_object_index, "Can't edit object");
            // EditDone comes before the replacement, while the object still has its old contents
            // and the copy has the new ones. After the move that comparison would no longer be
            // possible.
            object->EditDone(copy.get());
            replace_object_contents(object, copy.get());
        }
        set_frame_result_object(object);
        return object;
    }

    // Counted before the creating action, the frame's result or other holders can add references,
    // which would hide that only the caller owns the object.
    const bool single_reference = object->RefCount() <= 2;   // the caller's and ours
    // With no values and no list options the command is not run again. A conservative option by
    // itself does not count as an edit.
    if (count == 0 && options.delete_from == 0 && options.thru == 0 && options.insert_at == 0 && !options.relative) {
        set_frame_result_object(object);
        return object;
    }

    KPTR<KOBJ> made;
    {
        // The flag covers both asking the object for its call and running the merged call; it is
        // gone again before the result is set.
        RECREATING_SCOPE recreating;
        KPTR<ACTION> original(object_create_action(object));
        // All reasons for refusal are tested before the command runs, so an object whose contents
        // cannot be replaced causes no needless re-creation.
        if (!original || !command_of(original.get()) || !object_contents_mover(object))
            k_param_error(&cmd_edit, edit_object_index, "Can't edit object");
        KCOMMAND* command = command_of(original.get());

        // The edits as a call written to the creating command, bound to its parameters.
        KPTR<ACTION> edits(new ACTION(ACTION::KFILE, count + 2));
        // The edits start at cell 1 and an end marker closes the call, hence count + 2 cells. For
        // two edits, cells 1 and 2 hold them and cell 3 holds the marker.
        for (int i = 0; i < count; ++i)
            unwrap_edit_value(values[i], edits->values[i + 1]);
        k_set_token(KT::EOS, edits->values[count + 1]);
        edits->values[count + 1].pos = count > 0 ? values[count - 1].pos : 0;
        // Binding has to precede the merge, which pairs the cells by their parameter index.
        bind_command_action(command, edits.get(), 0);

        KPTR<ACTION> merged(merge_edit_values(original.get(), edits.get(), options));
        {
            // The inner block ends the scope at once, so the attach node is back before EditDone
            // and the replacement run.
            ATTACH_NODE_SCOPE attach_node;
            made = run_for_object(merged.get());
        }
        // A command may hand back the very object being edited; there is nothing to move then. The
        // class check is made here, ahead of the one in replace_object_contents, so that EditDone
        // is not given an object of another class.
        if (made.get() != object) {
            if (made->GetSerialClass() != object->GetSerialClass())
                throw_program_error(QStringLiteral("edit changed object type"));
            object->EditDone(made.get());
            replace_object_contents(object, made.get());
        }
    }
    set_frame_result_object(object);
    // An object only its caller holds outlives the call until the next idle pass.
    if (single_reference && !object->OnTempList())
        object->AddToTempList();
    return object;
}

KOBJ* cmd_edit(KOBJ* object, int list_count, int32_t delete_from, int32_t thru, int32_t insert_at,
               int32_t relative, KOBJ* all, int32_t conservative)
{
    KFRAME* frame = current_kframe();
    // The list values are copied: re-running the creating command reuses the frame's list.
    std::vector<KVAL> values;
    // Bounded both by the count passed in and by the frame's own count. A frame without a list
    // gives no values, and edit_object then works from the options alone.
    for (int i = 0; i < list_count && frame->list_first && i < frame->list_count; ++i)
        values.emplace_back(frame->list_first[i]);
    EDIT_OPTIONS options;
    options.delete_from = delete_from;
    options.thru = thru;
    options.insert_at = insert_at;
    options.relative = relative != 0;
    options.all = all;
    options.conservative = conservative != 0;
    return edit_object(object, values.data(), int(values.size()), options);
}

// ---------------------------------------------------------------------------------------
// extract, unique, obj2str

void cmd_extract(KOBJ* object, const KVAL& name, int32_t index)
{
    KPTR<KOBJ> hold(object);
    // Declared outside the recreating block because the values found below point into this action
    // until the result has been copied.
    KPTR<ACTION> action;
    {
        RECREATING_SCOPE recreating;
        action = object_create_action(object);
    }
    KCOMMAND* command = command_of(action.get());
    if (!command)
        k_error("Command for %s not found", class_label(object));

    const QString text = k_text(name);
    bool ambiguous = false;
    KPARAM* param = find_param_prefix(command, text, &ambiguous);
    if (!param)
        k_value_error(name, "'%s' is not a parameter of the '%s' command", text, command->Name());

    const PARAM_VALUES found = values_of(action.get(), param);
    KVAL& result = current_kframe()->result;
    if (is_list(param) && index == 0) {
        k_set_int(found.count, result);
    } else {
        const int32_t x = is_list(param) ? index : 1;
        if (x < 1 || x > found.count) {
            // Position 1 is also what a plain name asks for, so its message leaves out the
            // subscript. An empty list read at index 1 ends here.
            if (x == 1)
                k_value_error(name, "Can't find '%s' in object", text);
            k_value_error(name, "Can't find '%s[%d]' in object", text, x);
        }
        k_copy(&found.first[x - 1], result);
    }
    result.param = 0;
    result.marks = 0;
    // Once taken out of the call, the value stands on its own and no longer counts as filled in
    // from a default.
    result.flags &= uint8_t(~KV_FROM_DEFAULT);
}

KOBJ* cmd_unique(KOBJ* object, const KVAL& name, int32_t index)
{
    KPTR<KOBJ> hold(object);
    cmd_extract(object, name, index);
    const KVAL& extracted = current_kframe()->result;
    KOBJ* part = extracted.type == KT::OBJ ? k_object_or_null(extracted) : nullptr;
    // Anything but a cloneable object gives null and leaves the holder unedited. That includes
    // ACTION values and index 0 of a list, for which cmd_extract returns a count.
    KPTR<KOBJ> copy(part && !part->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? KOBJ::CloneOrNull(part) : nullptr);
    if (!copy) {
        k_set_object(nullptr, current_kframe()->result);
        return nullptr;
    }
    // Only the named value (or the index-th value of a list) is replaced.
    KVAL values[2];
    k_copy(&name, values[0]);
    k_convert(values[0], KT::STRING);
    values[0].marks = KM_KEYWORD;
    k_set_object(copy.get(), values[1]);
    EDIT_OPTIONS options;
    // Only the start is set; the merge derives the rest. Index 2 becomes delete 2, thru 2, insert
    // 2, so exactly the second value gives way to the copy. For parameters that are not lists
    // these options have no effect.
    options.delete_from = index;
    options.conservative = true;
    edit_object(object, values, 2, options);
    // edit_object left the holder as the frame's result. Setting the copy there corrects that and
    // also keeps it referenced after the local pointer goes away.
    set_frame_result_object(copy.get());
    return copy.get();
}

QString cmd_obj2str(KOBJ* object, int32_t learn)
{
    // A null object gives empty text. Without learn, the markers in the text are expanded; with it
    // they are kept.
    FSTRING text(object ? object->ToCommandText() : QString());
    if (!learn)
        text.ExpandMarkers();
    return text;
}

void cmd_objds()
{
}

// ---------------------------------------------------------------------------------------
// Member access

void extract_member(KOBJ* object, const KVAL& name, int32_t subscript)
{
    cmd_extract(object, name, subscript);
}

void edit_member(KOBJ* object, const KVAL& name, const KVAL& value, int32_t subscript)
{
    if (!object || object == KOBJ::no_object)
        k_value_error(name, "k_object(): object required");
    KVAL values[2];
    k_copy(&name, values[0]);
    k_convert(values[0], KT::STRING);
    values[0].marks = KM_KEYWORD;
    k_copy(&value, values[1]);
    // The value's own marks are removed so that binding does not take it for another keyword after
    // the name.
    values[1].marks = 0;
    values[1].param = 0;
    EDIT_OPTIONS options;
    // A positive subscript replaces that list value: 3 in a list of five replaces the third, while
    // 7 lies past the end and appends. Zero or less deletes nothing and appends the value to a
    // list.
    options.delete_from = subscript > 0 ? subscript : 0;
    options.conservative = subscript > 0;
    edit_object(object, values, 2, options);
}

// Prefers the text by which the object can be referred to and falls back on its class name, or
// NULL without an object. The optional named flag tells the caller which of the two it got.
QString object_label(const KOBJ* object, bool* named)
{
    const QString reference = object_reference_text(object);
    if (named)
        *named = !reference.isEmpty();
    if (!reference.isEmpty())
        return reference;
    return class_label(object);
}

// ---------------------------------------------------------------------------------------
// Glue and parameter rows

void glue_edit(KVAL* cells, int list_count)
{
    // An empty list still occupies one cell, hence the maximum. With no list values the options
    // start at cell 2, with three at cell 4. They are then read in the row order of edit_params,
    // from delete to conservative.
    const int after = 1 + std::max(list_count, 1);
    KOBJ* edited = cmd_edit(k_object_or_null(cells[0]), list_count, k_int(cells[after]), k_int(cells[after + 1]),
                            k_int(cells[after + 2]), k_int(cells[after + 3]), k_object_or_null(cells[after + 4]),
                            k_int(cells[after + 5]));
    k_set_object(edited, cells[0]);
}

void glue_extract(KVAL* cells, int)
{
    cmd_extract(k_object_or_null(cells[0]), cells[1], k_int(cells[2]));
    // The whole value cell is the command's result.
    k_copy(&current_kframe()->result, cells[0]);
}

void glue_unique(KVAL* cells, int)
{
    KOBJ* copy = cmd_unique(k_object_or_null(cells[0]), cells[1], k_int(cells[2]));
    k_set_object(copy, cells[0]);
}

void glue_obj2str(KVAL* cells, int)
{
    k_set_string(cmd_obj2str(k_object_or_null(cells[0]), k_int(cells[1])), cells[0]);
}

// clang-format off
const PARAMETER_TABLE_ENTRY edit_params[] = {
    {u"object", u"Object to edit", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"node"), 0,
     nullptr, nullptr},
    {u"params", u"Parameters of the object's command to change", PT_ANY | PAR_LIST | PAR_AS_GIVEN | PAR_OPTIONAL,
     nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"delete", u"First list value to replace", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"thru", u"Last list value to replace", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"insert", u"Where new list values go", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"relative", u"Add the values to the object's values", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"all", u"Object of the same type to copy", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"conservative", u"Replace list values only by new ones", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_SECRET |
     PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY extract_params[] = {
    {u"object", u"Object to read", PT_OBJECT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"param_name", u"Name of the parameter", PT_ANY, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"index", u"Which value of a list (0: how many)", PT_INT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY unique_params[] = {
    {u"object", u"Object holding the part", PT_OBJECT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"param_name", u"Name of the parameter", PT_ANY, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"index", u"Which value of a list", PT_INT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(1), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY obj2str_params[] = {
    {u"variable", u"Object to express", PT_OBJECT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"learn", u"Keep the separator marks", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_SECRET | PAR_LAST, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// clang-format on
