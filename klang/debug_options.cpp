/*
 * Keeps one current set of engineering switches for the whole program and records labelled time
 * stamps, both driven from the command language. The first GetDebugOptions runs the
 * "debug_options" command and installs its result; a later object comes in through assignment to
 * the system variable or InstallDebugOptions, which compares it with the current one and calls the
 * redraw or output hooks for what differs. The current object and the hooks are shared file-level
 * state, and the system variable's slot is written again after each installation or reset. The
 * timer command works on a single sampler: enabling sets a filter, Sample fills slots, and the
 * dump turns them into text and clears them.
 */
#include "klang/debug_options.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "klang/klang_registrations.h"
#include "klang/remote_files.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"

#include <chrono>

IMPLEMENT_KCLASS(DEBUG_OPTIONS, KOBJ, 1, "debg")

namespace
{
// Null until the first installation and again after reset_debug_options. The accessors hand out
// plain pointers that this reference keeps alive, so a pointer kept across an installation may
// outlive its object.
KPTR<DEBUG_OPTIONS> s_current;
DEBUG_OPTIONS_HOOKS s_hooks;

// ---- handlers: the rows stand in the title model's table ----

void glue_debug_options(KVAL* cells, int);
void glue_timer(KVAL* cells, int);

const COMMAND_HANDLER debug_handlers[] = {
    COMMAND_HANDLER_ROW(u"debug_options", glue_debug_options, cmd_debug_options),
    COMMAND_HANDLER_ROW(u"timer", glue_timer, cmd_timer),
    {},
};

void glue_debug_options(KVAL* cells, int)
{
    // The cells come in parameter order, which is not the field order: gm_trace and gm_sanity are
    // cells 4 and 5 but the last two fields.
    int32_t v[16];
    for (int i = 0; i < 16; ++i)
        v[i] = k_int(cells[i]);
    KPTR<DEBUG_OPTIONS> made(cmd_debug_options(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                                               v[11], v[12], v[13], v[14], v[15]));
    // The result replaces the first argument, so this has to come after all the cells have been
    // read.
    k_set_object(made.get(), cells[0]);
}

void glue_timer(KVAL* cells, int)
{
    cmd_timer(k_int(cells[0]), k_int(cells[1]));
}

// Applies the differences between the current options and the new ones; the new object
// is current while the steps run, so what they redraw reads the new values.
void apply_debug_options(DEBUG_OPTIONS* old_options, DEBUG_OPTIONS* new_options)
{
    // Holds the old object while s_current points elsewhere; otherwise the next assignment could
    // drop its last reference before it is compared and restored.
    KPTR<DEBUG_OPTIONS> kept(old_options);
    s_current = new_options;
    try {
        if ((new_options->wire_over != old_options->wire_over || new_options->wire != old_options->wire) &&
            s_hooks.redraw_title_documents)
            s_hooks.redraw_title_documents();
        // Several differences still give one call. Going from alpha 1 to 0 and double_buffer 1 to
        // 0 reapplies the outputs once and redraws no documents. Fields tested in neither
        // condition have no step here; readers simply find the new value.
        if ((new_options->tvres != old_options->tvres || new_options->double_buffer != old_options->double_buffer ||
             new_options->render_onboard != old_options->render_onboard ||
             new_options->alpha != old_options->alpha) &&
            s_hooks.reapply_outputs)
            s_hooks.reapply_outputs();
    } catch (...) {
        // A hook that throws leaves the old options in force, and the exception then keeps
        // InstallDebugOptions from reaching its own assignment.
        s_current = kept.get();
        throw;
    }
    // The old object is current again on return as well; making the new one permanent is left to
    // InstallDebugOptions.
    s_current = kept.get();
}

// The system variable's slot follows the current object, so "@debug_options" and the
// readers in code always see the same one.
void sync_sysvar_slot()
{
    // Without a row for the variable there is no slot to keep in step, and the options still work
    // from s_current alone.
    SYSVAR_ROW* row = sysvar_lookup(u"debug_options", 0);
    if (!row)
        return;
    if (auto* slot = static_cast<KOBJ**>(sysvar_element_address(row)))
        KOBJ::SetPtr(*slot, s_current.get());
}

void debug_options_create(KVAL& result, SYSVAR_ROW*)
{
    // Goes through GetDebugOptions rather than s_current, so the object is made and installed if
    // there is none yet.
    k_set_object(GetDebugOptions(), result);
}

int debug_options_assign(const KVAL& value, SYSVAR_ROW*)
{
    auto* options = dynamic_cast<DEBUG_OPTIONS*>(k_object_or_null(value));
    if (!options)
        return set_sysvar_error_text("%s required", QStringLiteral("DEBUG_OPTIONS"));
    InstallDebugOptions(options);
    return 1;
}

// Counter readings in nanoseconds of the monotonic clock.
int64_t steady_counter()
{
    // The sampler's constructor pairs this counter with a frequency of 1000000000; another unit
    // here needs another number there.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// ---------------------------------------------------------------------------------------
// DEBUG_OPTIONS

DEBUG_OPTIONS::DEBUG_OPTIONS() : KOBJ(&kclass_DEBUG_OPTIONS) {}

// A new field has to be added here, in IsEquivalent, in GetAction and in cmd_debug_options with
// its glue; one left out here would fall back to its default in every Clone.
DEBUG_OPTIONS::DEBUG_OPTIONS(const DEBUG_OPTIONS& other)
    : KOBJ(other), ugly(other.ugly), wire_over(other.wire_over), idle_slice(other.idle_slice),
      read_timeout(other.read_timeout), fastread(other.fastread), tvres(other.tvres),
      double_buffer(other.double_buffer), render_onboard(other.render_onboard), alpha(other.alpha),
      desktop(other.desktop), wire(other.wire), cache_size(other.cache_size), markers(other.markers),
      prompt_if_converting(other.prompt_if_converting), gm_trace(other.gm_trace), gm_sanity(other.gm_sanity)
{
}

ACTION* DEBUG_OPTIONS::GetAction() const
{
    if (!command_index() || !find_command_by_routine(cmd_debug_options))
        return nullptr;
    // Must match the parameter order of cmd_debug_options, because the values are passed by
    // position when the action runs.
    const K_ARGS args = {ugly,          wire_over,      idle_slice, read_timeout, gm_trace, gm_sanity,
                         fastread,      tvres,          double_buffer, render_onboard, alpha, desktop,
                         wire,          cache_size,     markers,    prompt_if_converting};
    return make_routine_action(cmd_debug_options, args);
}

void DEBUG_OPTIONS::EditDone(KOBJ* edited)
{
    auto* options = dynamic_cast<DEBUG_OPTIONS*>(edited);
    // Editing a copy that is not current has no effect on the display or the outputs.
    if (!options || s_current.get() != this)
        return;
    check_remote_settings_change();
    apply_debug_options(this, options);
}

bool DEBUG_OPTIONS::IsEquivalent(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const DEBUG_OPTIONS*>(other);
    // The class comparison keeps an object of a derived class from counting as equal just because
    // these fields agree.
    return o && o->GetSerialClass() == GetSerialClass() && ugly == o->ugly && wire_over == o->wire_over &&
           idle_slice == o->idle_slice && read_timeout == o->read_timeout && fastread == o->fastread &&
           tvres == o->tvres && double_buffer == o->double_buffer && render_onboard == o->render_onboard &&
           alpha == o->alpha && desktop == o->desktop && wire == o->wire && cache_size == o->cache_size &&
           markers == o->markers && prompt_if_converting == o->prompt_if_converting && gm_trace == o->gm_trace &&
           gm_sanity == o->gm_sanity;
}

DEBUG_OPTIONS* cmd_debug_options(int32_t ugly, int32_t wire_over, int32_t idle_slice, int32_t read_timeout,
                                 int32_t gm_trace, int32_t gm_sanity, int32_t fastread, int32_t tvres,
                                 int32_t double_buffer, int32_t render_onboard, int32_t alpha, int32_t desktop,
                                 int32_t wire, int32_t cache_size, int32_t markers, int32_t prompt_if_converting)
{
    auto* options = new DEBUG_OPTIONS;
    options->ugly = ugly;
    options->wire_over = wire_over;
    options->idle_slice = idle_slice;
    options->read_timeout = read_timeout;
    options->gm_trace = gm_trace;
    options->gm_sanity = gm_sanity;
    options->fastread = fastread;
    options->tvres = tvres;
    options->double_buffer = double_buffer;
    options->render_onboard = render_onboard;
    options->alpha = alpha;
    options->desktop = desktop;
    options->wire = wire;
    options->cache_size = cache_size;
    options->markers = markers;
    options->prompt_if_converting = prompt_if_converting;
    return options;
}

DEBUG_OPTIONS* current_debug_options()
{
    return s_current.get();
}

// The starting values come from running the command without arguments, not from the member
// initialisers in the class. A command that fails to give a DEBUG_OPTIONS raises a program error,
// so a normal return is not null.
DEBUG_OPTIONS* GetDebugOptions()
{
    if (s_current)
        return s_current.get();
    install_debug_options_hooks();
    KVAL* result = execute_command_text(QStringLiteral("debug_options"));
    auto* made = result ? dynamic_cast<DEBUG_OPTIONS*>(k_object_or_null(*result)) : nullptr;
    if (!made)
        throw_program_error(QStringLiteral("debug_options: the command made no DEBUG_OPTIONS"));
    InstallDebugOptions(made);
    return s_current.get();
}

void InstallDebugOptions(DEBUG_OPTIONS* options)
{
    if (!options)
        return;
    // apply_debug_options puts the old object back into s_current, which releases the new one;
    // this hold keeps it alive until the assignment below.
    KPTR<DEBUG_OPTIONS> hold(options);
    // The first installation has nothing to compare with, and installing the current object again
    // would find no difference; both go straight to the assignment.
    if (s_current && s_current.get() != options)
        apply_debug_options(s_current.get(), options);
    s_current = options;
    sync_sysvar_slot();
}

void reset_debug_options()
{
    // No hooks run here, and the registered hooks stay in place. The next GetDebugOptions makes a
    // fresh object.
    s_current.Reset();
    sync_sysvar_slot();
}

void set_debug_options_hooks(const DEBUG_OPTIONS_HOOKS& hooks)
{
    s_hooks = hooks;
}

const DEBUG_OPTIONS_HOOKS& debug_options_hooks()
{
    return s_hooks;
}

void install_debug_options_hooks()
{
    set_sysvar_accessors(u"debug_options", {nullptr, debug_options_assign, debug_options_create});
    register_assignable_class<DEBUG_OPTIONS>();
}

// ---------------------------------------------------------------------------------------
// TIMER_SAMPLER

TIMER_SAMPLER::TIMER_SAMPLER() : m_slots(size_t(slot_count)), m_frequency(1000000000), m_counter(steady_counter) {}

// A null counter brings back the steady clock but not its frequency, so 1000000000 has to be
// passed with it. A frequency of zero or less becomes 1, which keeps the divisions in Report
// defined. Readings already stored are not converted.
void TIMER_SAMPLER::SetCounter(COUNTER counter, int64_t frequency)
{
    m_counter = counter ? counter : steady_counter;
    m_frequency = frequency > 0 ? frequency : 1;
}

void TIMER_SAMPLER::Sample(const QString& label, int32_t id)
{
    if (m_timer_filter == 0 && m_effect_filter == 0)
        return;
    // A zero filter sets no condition; a nonzero one must equal the id.
    if ((m_timer_filter != 0 && m_timer_filter != id) || (m_effect_filter != 0 && m_effect_filter != id))
        return;
    const int slot = m_count % slot_count;
    const int64_t reading = m_counter();
    m_slots[size_t(slot)].reading = reading;
    m_slots[size_t(slot)].label = label;
    if (slot == 0) {
        // Slot 1 repeats the first sample, so the report's second line reads 0.0 ms since
        // the one before it.
        m_slots[1].reading = reading;
        m_slots[1].label = label;
        // The first sample uses up two counts, so the next one goes to slot 2. At the far end,
        // count 7999 steps to 4000, which is slot 0 again.
        ++m_count;
    }
    // Kept below a wrap of the count: the slot follows from it modulo the slot count.
    m_count = m_count + 1 >= slot_count * 2 ? m_count + 1 - slot_count : m_count + 1;
}

void TIMER_SAMPLER::Clear()
{
    // Emptying the labels matters most, since Report stops at the first empty one. The filters are
    // left alone, so sampling that is enabled goes on.
    for (SLOT& slot : m_slots) {
        slot.reading = 0;
        slot.label.clear();
    }
    m_count = 0;
}

void TIMER_SAMPLER::Enable(int32_t id)
{
    // Old samples go first, so that one report does not mix ids. An id of 0 equals no filter and
    // does not turn sampling on.
    Clear();
    m_timer_filter = id;
}

void TIMER_SAMPLER::EnableEffect()
{
    Clear();
    m_effect_filter = 1;
}

void TIMER_SAMPLER::Disable()
{
    m_timer_filter = 0;
    m_effect_filter = 0;
}

QStringList TIMER_SAMPLER::Report() const
{
    QStringList lines;
    const double to_ms = 1000.0 / double(m_frequency);
    // An empty label marks the end of the used slots, so a sample recorded with an empty label
    // would also end the report there.
    for (int i = 0; i < slot_count && !m_slots[size_t(i)].label.isEmpty(); ++i) {
        const SLOT& slot = m_slots[size_t(i)];
        if (i == 0) {
            lines << FSTRING().Format("Timer resolution: %f usecs", 1000000.0 / double(m_frequency));
            lines << FSTRING().Format("%3d) %7.1fms %5.1fms %-40s", 1, 0.0, 0.0, slot.label);
            continue;
        }
        // The readings are subtracted as integers before the conversion, which keeps small
        // differences exact even for large counter values. At 1000000000 ticks a second, readings
        // 1000000 and 3500000 are 2.5 ms apart.
        const double since_first = double(slot.reading - m_slots[0].reading) * to_ms;
        const double since_previous = double(slot.reading - m_slots[size_t(i - 1)].reading) * to_ms;
        lines << FSTRING().Format("%3d) %7.1fms %5.1fms %-40s", i + 1, since_first, since_previous, slot.label);
    }
    return lines;
}

QString TIMER_SAMPLER::Label(int slot) const
{
    return slot >= 0 && slot < slot_count ? m_slots[size_t(slot)].label : QString();
}

int64_t TIMER_SAMPLER::Reading(int slot) const
{
    return slot >= 0 && slot < slot_count ? m_slots[size_t(slot)].reading : 0;
}

TIMER_SAMPLER& timer_sampler()
{
    // Built on the first call, with its slots allocated then, and shared by all callers until the
    // program ends.
    static TIMER_SAMPLER sampler;
    return sampler;
}

void cmd_timer(int32_t function, int32_t value)
{
    TIMER_SAMPLER& sampler = timer_sampler();
    switch (function) {
    case 0:
        sampler.Enable(value);
        break;
    case 1:
        sampler.Disable();
        break;
    case 2:
        sampler.Clear();
        break;
    case 3: {
        // The report is written whether a macro is being recorded or not.
        const QStringList lines = sampler.Report();
        for (const QString& line : lines)
            learn_text(line, true);
        // Only the samples go; the filters stay, so the next sample starts a new series at slot 0.
        sampler.Clear();
        if (s_hooks.show_macro_window)
            s_hooks.show_macro_window();
        break;
    }
    case 4:
        // Recorded under id 1, so it passes after "effect" or after enabling timer 1, but not when
        // only timer 2 is enabled. The value appears in the label alone.
        sampler.Sample(FSTRING().Format("Sample %d", value), 1);
        break;
    case 5:
        sampler.EnableEffect();
        break;
    default:
        break;
    }
}

void register_debug_options()
{
    register_command_handlers(debug_handlers);
}

void register_debug_options_classes()
{
    register_class_DEBUG_OPTIONS();
}
