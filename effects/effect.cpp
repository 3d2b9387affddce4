/*
 * Keeps the settings of one event, turns its rate, units and preset into a count of raster steps,
 * and builds effects by type code. The public constructors run through a protected one that takes
 * the current raster, then fill in settings from a command or from another effect. SetPreset,
 * SetRate and SetRateUnits change the rate and units; GetRate and GetUnits resolve them,
 * ComputeFrameCount makes a bounded count of the result, and GetStepFraction is its inverse. The
 * factory finds its makers in a table indexed by type code, so a class must have registered before
 * create_effect_by_type can make it. The step clock is shared by the whole process.
 */
#include "effects/effect.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "effects/effect_sequence.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "effects/effects_registrations.h"

#include <QFileInfo>

#include <array>
#include <atomic>
#include <cmath>

IMPLEMENT_KCLASS(EFFECT, KOBJ, 0, "effx")

// clang-format off
const CHOICE_TABLE_ENTRY effect_control_choices[] = {
    {u"pause", control_pause, nullptr, 0}, {u"delay", control_delay, nullptr, 0},
    {u"goto", control_goto, nullptr, 0}, {u"loop", control_loop, nullptr, 0},
    {u"end", control_end, nullptr, 0}, {u"stop", control_stop, nullptr, 0},
    {u"skip", control_skip, nullptr, 0}, {u"tcode", control_tcode, nullptr, 0},
    {u"none", control_none, nullptr, 0}, {u"hold", control_hold, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// The tables are declared without a length, so the end_flag on the last entry is what marks the
// end; a new keyword goes before that entry.
const CHOICE_TABLE_ENTRY effect_components_choices[] = {
    {u"bgd", components_bgd, nullptr, 0}, {u"chars", components_chars, nullptr, 0},
    {u"layer", components_layer, nullptr, 0}, {u"layers", components_layers, nullptr, 0},
    {u"rows", components_rows, nullptr, 0}, {u"words", components_words, nullptr, 0},
    {u"all", components_all, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

const CHOICE_TABLE_ENTRY effect_channel_choices[] = {
    {u"A", effect_channel_a, nullptr, 0}, {u"B", effect_channel_b, nullptr, 0}, {u"other", effect_channel_other, nullptr, 0},
    {u"same", effect_channel_same, nullptr, 0}, {u"none", effect_channel_none, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

const CHOICE_TABLE_ENTRY effect_type_choices[] = {
    {u"dissolve", 1, nullptr, 0}, {u"push_up", 2, nullptr, 0}, {u"push_down", 3, nullptr, 0},
    {u"push_left", 4, nullptr, 0}, {u"push_right", 5, nullptr, 0}, {u"wipe_up", 6, nullptr, 0},
    {u"wipe_down", 7, nullptr, 0}, {u"wipe_left", 8, nullptr, 0}, {u"wipe_right", 9, nullptr, 0},
    {u"slide_up", 10, nullptr, 0}, {u"slide_down", 11, nullptr, 0}, {u"slide_left", 12, nullptr, 0},
    {u"slide_right", 13, nullptr, 0}, {u"reveal", 14, nullptr, 0}, {u"roll", 15, nullptr, 0},
    {u"crawl", 16, nullptr, 0}, {u"cut", 17, nullptr, 0}, {u"repeat_thru", 18, nullptr, 0},
    {u"command", 19, nullptr, 0}, {u"clear", 20, nullptr, 0}, {u"motion", 21, nullptr, 0},
    {u"slideoff_up", 22, nullptr, 0}, {u"slideoff_down", 23, nullptr, 0}, {u"slideoff_left", 24, nullptr, 0},
    {u"slideoff_right", 25, nullptr, 0}, {u"none", 26, nullptr, 0}, {u"climb", 27, nullptr, 0},
    {u"altpush_left", 30, nullptr, 0}, {u"altpush_right", 31, nullptr, 0}, {u"crawlpg_left", 32, nullptr, 0},
    {u"crawlpg_right", 33, nullptr, 0}, {u"dip1", 34, nullptr, 0}, {u"dip2", 35, nullptr, 0},
    {u"dip3", 36, nullptr, 0}, {u"dip4", 37, nullptr, 0}, {u"dip5", 38, nullptr, 0},
    {u"dip6", 39, nullptr, 0}, {u"associated", 40, nullptr, 0},
    {u"plugin_id", 42, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// clang-format on

namespace
{
constexpr int last_type = 42;

std::array<EFFECT_MAKER, last_type + 1>& makers()
{
    // A local static is built on first use, so a class may register from its own static
    // initialiser, whatever the order in which the files are initialised. Slots start as null,
    // which the factory reads as "no such class here".
    static std::array<EFFECT_MAKER, last_type + 1> table{};
    return table;
}

// The codes the factory makes: every class but the dips and the plug-in effect.
bool factory_makes(int32_t type)
{
    // The gaps are 28, 29, 34 to 39 and 42. A maker registered for one of these is stored but the
    // factory does not reach it.
    return (type >= 1 && type <= 27) || (type >= 30 && type <= 33) || type == 40 || type == 41;
}

bool preset_in_range(int32_t preset)
{
    return preset >= EFFECT::custom_preset && preset <= EFFECT::last_preset;
}

QString absolute_graphic_name(const QString& name)
{
    // Without preferences, or with no graphic folder set, the name is not made absolute, but the
    // drive translation below still runs on it.
    FSTRING path(name);
    if (const PREFERENCE* preferences = GetPreferences()) {
        const QString folder = const_cast<PREFERENCE*>(preferences)->GetGraphicDir();
        if (!folder.isEmpty())
            path.MakeAbsolutePath(folder, name, true);
    }
    path.DriveToUnc();
    return path;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

EFFECT::EFFECT() : EFFECT(&kclass_EFFECT)
{
    // Virtual calls made during construction reach this class's own versions, so the rate becomes
    // 0.0 and the units none even when a subclass is being built. That is why a subclass has to
    // recompute in its own constructor.
    ApplyPreset();
}

EFFECT::EFFECT(KCLASS* record) : KOBJ(record)
{
    m_raster.SetFrom(render_current_raster());
}

EFFECT::EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings) : EFFECT(record)
{
    m_control = settings.control;
    m_delay = settings.delay;
    m_components = settings.components;
    m_rate = settings.rate;
    m_units = settings.units;
    // A preset such as 12 becomes custom, so the rate given with it stands and the number cannot
    // index a preset table.
    m_preset = preset_in_range(settings.preset) ? settings.preset : custom_preset;
    m_in_time = settings.in_time;
    m_out_time = settings.out_time;
    m_channel = settings.channel;
    m_saved_rate = m_rate;
    m_saved_units = m_units;
    m_name = settings.name;
    m_name_mark = current_remote_mark();
    // An empty name stays empty, because IsEmpty and NamedFiles take that to mean there is no
    // graphic.
    if (!m_name.isEmpty() && !settings.name_final)
        m_name = absolute_graphic_name(m_name);
}

EFFECT::EFFECT(KCLASS* record, const EFFECT* source) : EFFECT(record)
{
    if (!source) {
        m_in_time = TIMECODE_VALUE(0);
        m_out_time = TIMECODE_VALUE(0);
        return;
    }
    m_control = source->m_control;
    m_delay = source->m_delay;
    m_components = source->m_components;
    m_channel = source->m_channel;
    m_name = source->m_name;
    m_name_mark = source->m_name_mark;
    m_rate = source->m_rate;
    m_units = source->m_units;
    m_preset = source->m_preset;
    m_in_time = source->m_in_time;
    m_out_time = source->m_out_time;
    m_raster.SetFrom(source->m_raster);
    // The saved pair restarts from the rate and units just copied, not from the source's saved
    // pair; TakeSettings is the one that carries the saved pair over.
    m_saved_rate = m_rate;
    m_saved_units = m_units;
}

EFFECT::~EFFECT()
{
    ClearLocalBuffer();
    ReleaseReferences();
}

void EFFECT::ReleaseReferences()
{
    KOBJ::UnsetPtr(&m_program_rendering);
    KOBJ::UnsetPtr(&m_preview_rendering);
    KOBJ::UnsetPtr(&m_static_rendering);
    m_renderings.Clear();
}

KOBJ* EFFECT::Clone() const
{
    return new EFFECT(&kclass_EFFECT, this);
}

bool EFFECT::IsEquivalent(const KOBJ* other) const
{
    const auto* effect = dynamic_cast<const EFFECT*>(other);
    // Only the class, the components and the name count: two cuts to the same graphic with
    // different time codes or controls are equivalent.
    return effect && IsSameClass(effect) && effect->m_components == m_components && effect->m_name == m_name;
}

void EFFECT::TakeSettings(const EFFECT& other)
{
    if (&other == this)
        return;
    m_control = other.m_control;
    m_delay = other.m_delay;
    m_components = other.m_components;
    m_channel = other.m_channel;
    m_name = other.m_name;
    m_name_mark = other.m_name_mark;
    m_preset = other.m_preset;
    m_in_time = other.m_in_time;
    m_out_time = other.m_out_time;
    m_raster = other.m_raster;
    m_rate = other.m_rate;
    m_units = other.m_units;
    m_saved_rate = other.m_saved_rate;
    m_saved_units = other.m_saved_units;
}

void EFFECT::SetRaster(const VIDEO_RASTER& raster)
{
    m_raster.SetFrom(raster);
}

// ---------------------------------------------------------------------------------------
// Rate model

bool EFFECT::IsAllowedRestricted(int32_t components) const
{
    const PREFERENCE* preferences = GetPreferences();
    if (!preferences || !preferences->IsRestricted() || components == components_all)
        return true;
    // In restricted mode the layers, layer and background components are refused; components_all
    // has already passed above. RecomputeOneStep falls back to components_all on a refusal.
    return components == components_rows || components == components_words || components == components_chars;
}

void EFFECT::SetRate(double rate)
{
    m_rate = rate;
    m_preset = custom_preset;
}

double EFFECT::GetPresetRate(int32_t) const
{
    return 0.0;
}

void EFFECT::SetPreset(int32_t preset)
{
    // Only 0 to 9 name a table entry; a custom preset keeps the rate it has.
    if (!preset_in_range(preset))
        return;
    if (preset == custom_preset) {
        m_preset = custom_preset;
        return;
    }
    if (preset == 0) {
        // The old rate has to be tested before it is overwritten: the sequence is signalled only
        // when the rate was already 0 and the effect is attached to one.
        if (m_rate == 0.0 && m_sequence)
            m_sequence->SignalSpeed();
        // The stored 0 does not mean a zero duration: with preset 0, GetRate looks the rate up in
        // the class's table, and GetUnits gives the default units.
        m_rate = 0.0;
    } else {
        m_rate = GetPresetRate(preset);
    }
    m_saved_rate = m_rate;
    m_units = GetDefaultUnits();
    m_preset = preset;
    m_saved_units = m_units;
}

void EFFECT::SetRateUnits(int32_t units)
{
    m_units = units;
    // The preset has to become custom before Recompute, since ApplyPreset would otherwise replace
    // the new units with the class's defaults.
    m_preset = custom_preset;
    Recompute();
}

double EFFECT::GetRate() const
{
    return m_preset == 0 ? GetPresetRate(0) : m_rate;
}

int32_t EFFECT::GetUnits() const
{
    return m_rate == 0.0 ? GetDefaultUnits() : m_units;
}

int32_t EFFECT::ComputeFrameCount() const
{
    // At a current rate of 60, 1.5 seconds gives 90 steps and 0.5 pages per second gives 120. 15
    // frames give 30 steps at any current rate, and a raster 480 high at 4 lines per frame gives
    // 480 / 2 = 240.
    const double rate = GetRate();
    const double steps_per_second = double(current_rate());
    double count = 1.0;
    switch (GetUnits()) {
    case units_seconds: count = steps_per_second * rate; break;
    case units_frames: count = 2.0 * rate; break;
    // A rate of 0 in a unit that divides by it has no formula: one step, as every unit
    // without a formula has, rather than a division by zero or a job that never ends.
    case units_pages_per_second:
        if (rate != 0.0)
            count = steps_per_second / rate;
        break;
    case units_lines_per_frame:
        if (rate != 0.0)
            count = double(m_raster.Height()) / (rate * 0.5);
        break;
    // Chars/sec counts units only a class with text knows (the reveal answers its own
    // count); here, as none, one step.
    default: break;
    }
    // A rate below 0, not a number or beyond all measure must still give a count a step
    // can be divided by and a job that ends.
    if (std::isnan(count))
        return 1;
    // The limits are checked while the value is still a double, because converting one outside the
    // range of int32_t is undefined. Negative results end at 1, an infinite one at the longest
    // count.
    count = std::trunc(count);
    if (count < 1.0)
        return 1;
    if (count >= double(longest_frame_count))
        return longest_frame_count;
    return int32_t(count);
}

double EFFECT::GetStepFraction(double) const
{
    // The position is ignored, so the base moves evenly: 30 frames make 60 steps of 1/60 each. The
    // base count is at least 1, which keeps the division valid.
    return 1.0 / double(ComputeFrameCount());
}

void EFFECT::UpdateMotionFlag()
{
    // The first picture, at position 0.0, does not count as motion, and neither does the -1.0 held
    // before it. The flag is only set here, not cleared.
    if (GetShownPosition() > 0.0)
        m_started = true;
}

void EFFECT::RecomputeOneStep()
{
    // SetRateUnits calls Recompute in turn, so a class whose Recompute calls this method must
    // allow units_none, or the two would call each other without end.
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_none);
    if (!IsAllowedRestricted(m_components))
        m_components = components_all;
    SetRate(0.0);
    // This comes last because SetRate and SetRateUnits both leave the preset custom.
    m_preset = 0;
}

void EFFECT::ApplyPreset()
{
    if (m_preset == custom_preset || !preset_in_range(m_preset))
        return;
    m_units = GetDefaultUnits();
    m_rate = GetPresetRate(m_preset);
    m_saved_rate = m_rate;
    m_saved_units = m_units;
}

void fill_preset_rates(double* table, int32_t units)
{
    // Preset 1 is the slowest and 9 the fastest. The reciprocals keep the durations equal across
    // units: at 60 steps per second, preset 1 is 4 seconds or 0.25 pages per second, and both come
    // to 240 steps. The caller's table needs room for ten values.
    static constexpr double base[10] = {1.0, 4.0, 3.0, 2.5, 2.0, 1.5, 1.0, 0.75, 0.5, 0.25};
    if (units == units_seconds) {
        for (int i = 0; i < 10; ++i)
            table[i] = base[i];
    } else if (units == units_pages_per_second) {
        for (int i = 0; i < 10; ++i)
            table[i] = 1.0 / base[i];
    }
}

void fill_line_preset_rates(double* table)
{
    table[0] = 16.0;
    for (int i = 1; i < 10; ++i)
        table[i] = 4.0 * i;
}

namespace
{
std::atomic<STEP_CLOCK> g_step_clock{nullptr};
} // namespace

int64_t current_step_time()
{
    // The pointer is loaded once into a local, so a clock removed by another thread between the
    // test and the call cannot leave a null to be called.
    if (const STEP_CLOCK clock = g_step_clock.load())
        return clock();
    // Multiplying before dividing keeps parts of a second: 1500 ms at 60 gives 90, where dividing
    // first would give 60.
    return tick_count_ms() * int64_t(current_rate()) / 1000;
}

STEP_CLOCK set_step_clock(STEP_CLOCK clock)
{
    // Passing null goes back to the monotonic time; passing the returned clock restores what was
    // installed before.
    return g_step_clock.exchange(clock);
}

// ---------------------------------------------------------------------------------------
// Keywords

QString EFFECT::GetTypeKeyword() const
{
    return choice_keyword(effect_type_choices, GetType());
}

QString EFFECT::GetControlKeyword() const
{
    return choice_keyword(effect_control_choices, m_control);
}

QString EFFECT::GetComponentsKeyword() const
{
    return choice_keyword(effect_components_choices, m_components);
}

QString EFFECT::GetChannelKeyword() const
{
    return choice_keyword(effect_channel_choices, m_channel);
}

QString EFFECT::GetUnitsKeyword() const
{
    return choice_keyword(rate_unit_choices, m_units);
}

bool EFFECT::IsEmpty(const EFFECT* effect)
{
    return !effect || (effect->GetType() == effect_none && effect->m_control == control_none &&
                       effect->m_units == units_none && effect->m_name.isEmpty() && effect->m_delay == 0.0 &&
                       effect->m_rate == 0.0 && effect->m_channel == effect_channel_none);
}

// ---------------------------------------------------------------------------------------
// Playback

void EFFECT::AttachSequence(EFFECT_SEQUENCE* sequence, int32_t play_item)
{
    m_sequence = sequence;
    m_play_item = play_item;
}

EFFECT_THREAD* EFFECT::GetWorker() const
{
    return m_sequence ? effect_worker() : nullptr;
}

bool EFFECT::HasOutput() const
{
    // A command event counts as having output even when the flag is off, and so does an effect
    // with a single-frame request, whose picture goes to the local buffer.
    return m_has_output || GetType() == effect_command || m_single_frame;
}

void EFFECT::SetStepping(bool stepping, int32_t frame, int32_t field)
{
    m_stepping = stepping;
    m_frame = frame;
    m_field = field;
}

QStringList EFFECT::NamedFiles() const
{
    // A command event keeps its command text in the name, which must not be reported as a file.
    if (m_name.isEmpty() || GraphicNameIsText())
        return {};
    return {event_graphic_file(m_name)};
}

QString event_graphic_file(const QString& name)
{
    // Whatever follows the last dot counts as an extension: "title" becomes "title.kvo", but
    // "title.v2" stays as it is.
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QStringLiteral(".kvo");
}

int EFFECT::LoadEventGraphic()
{
    // Without a sequence the answer is 0, the same as for a cancelled load.
    return m_sequence ? m_sequence->LoadEventGraphic(this) : 0;
}

FBUF* EFFECT::GetLocalBuffer(bool create)
{
    if (!m_local_buffer && create) {
        // The local pointer holds the new buffer until the member has taken its own counted
        // reference, so the buffer outlives this block.
        KPTR<FBUF> buffer(new FBUF(m_raster.Width(), m_raster.Height()));
        KOBJ::SetPtr(m_local_buffer, buffer.get());
    }
    return m_local_buffer ? static_cast<FBUF*>(m_local_buffer) : nullptr;
}

void EFFECT::UseLocalBuffer(FBUF* buffer)
{
    if (buffer && buffer->Width() == m_raster.Width() && buffer->Height() == m_raster.Height())
        KOBJ::SetPtr(m_local_buffer, buffer);
}

void EFFECT::ClearLocalBuffer()
{
    // The request and the frame position go with the buffer, so they must be set again before
    // another single frame is asked for. The stepping flag is left alone.
    KOBJ::UnsetPtr(&m_local_buffer);
    m_single_frame = false;
    m_frame = 0;
    m_field = 0;
}

void EFFECT::Fail(const QString& message)
{
    EndState();
    m_error_text = message;
    throw DIVUD_EXCEPTION(message, DIVUD_EXCEPTION::already_reported);
}

// ---------------------------------------------------------------------------------------
// Factory

void register_effect_maker(int32_t type, EFFECT_MAKER maker)
{
    // A code outside the table is ignored, and a second registration for the same code replaces
    // the first.
    if (type >= 0 && type <= last_type)
        makers()[size_t(type)] = maker;
}

EFFECT* create_effect_by_type(EFFECT* source, int32_t type, const QString& motion_name)
{
    // On this path the caller gets its own pointer back, or null if it gave no source, and nothing
    // is added to the temporary list. A caller that needs a new object must compare the result
    // with the source.
    if (!factory_makes(type))
        return source;
    const EFFECT_MAKER maker = makers()[size_t(type)];
    if (!maker)
        return source;
    EFFECT* made = maker(source, motion_name);
    if (made)
        made->AddToTempList();
    return made;
}

void register_effect_classes()
{
    register_class_EFFECT();
}
