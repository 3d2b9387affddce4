/*
 * Keeps one object's timing, motion kind, cloned plug-in and owned channels, and copies, compares,
 * reads and writes them. The constructors fill the channel slots, which the other methods then use
 * without null tests. SetChannel keeps each slot at the class default_channel gives it, and the
 * casts to POSN_MOTION_PARAM rely on that. A file save runs the refusal tests before writing; a
 * file load tests positions and scales as they arrive and the rest at the end. Other archives skip
 * these tests.
 */
#include "motion/spline_motion_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "effects/dve_plugin.h"
#include "effects/dve_type_ref.h"
#include "motion/motion_read.h"
#include "motion/motion_refusals.h"
#include "platform/archive.h"
#include "motion/motion_registrations.h"

IMPLEMENT_KCLASS(SPLINE_MOTION_DESC, KOBJ, 1, "smds")

namespace
{
// Channel n sits in row n - 1: kern is channel 9, in row 8, with editor place 10, while opacity is
// channel 10, in row 9, with place 9. The two orders are not interchangeable.
struct CHANNEL_ROW {
    const char* name;
    int editor_order;
};
// By channel number: the editor shows opacity before kern.
constexpr CHANNEL_ROW channel_rows[channel_count] = {
    {"X Position", 1}, {"Y Position", 2}, {"X Scale", 3}, {"Y Scale", 4},         {"X Rotate", 5},
    {"Y Rotate", 6},   {"Z Rotate", 7},   {"Skew", 8},    {"Kern", 10},           {"Opacity", 9},
    {"Effect Progress", 11},              {"X Blur", 12}, {"Y Blur", 13},
};

constexpr const char* preset_names[10] = {
    "Left to Home",  "Right to Home",  "Left to Right",    "Top to Home", "Bottom to Home",
    "Top to Bottom", "Center to Home", "Absolute to Home", "Absolute",    "Offset",
};

// The channel of the given number with its class defaults.
std::unique_ptr<MOTION_PARAM> default_channel(int channel)
{
    switch (channel) {
    case channel_x_position:
    case channel_y_position: {
        auto position = std::make_unique<POSN_MOTION_PARAM>();
        position->SetVertical(channel == channel_y_position);
        return position;
    }
    case channel_x_scale:
    case channel_y_scale: return std::make_unique<SCALE_MOTION_PARAM>();
    case channel_x_rotation:
    case channel_y_rotation:
    case channel_z_rotation: return std::make_unique<ROT_MOTION_PARAM>();
    case channel_skew: return std::make_unique<SKEW_MOTION_PARAM>();
    case channel_kern: return std::make_unique<KERN_MOTION_PARAM>();
    case channel_opacity: return std::make_unique<OPAC_MOTION_PARAM>();
    case channel_dve_progress: return std::make_unique<DVE_PLUGIN_TIME_MOTION_PARAM>();
    default: return std::make_unique<BLUR_MOTION_PARAM>();
    }
}
} // namespace

QString motion_channel_name(int channel)
{
    return channel >= 1 && channel <= channel_count ? QString::fromLatin1(channel_rows[channel - 1].name) : QString();
}

int motion_channel_editor_order(int channel)
{
    return channel >= 1 && channel <= channel_count ? channel_rows[channel - 1].editor_order : 0;
}

QString motion_position_preset_name(int preset)
{
    return preset >= 0 && preset <= 9 ? QString::fromLatin1(preset_names[preset]) : QString();
}

SPLINE_MOTION_DESC::SPLINE_MOTION_DESC() : KOBJ(&kclass_SPLINE_MOTION_DESC)
{
    MakeDefaultChannels();
}

SPLINE_MOTION_DESC::SPLINE_MOTION_DESC(const MOTION_TIMING& timing_, uint32_t motion_kind_, const DVE_PLUGIN* plugin,
                                       const std::array<const MOTION_PARAM*, channel_count>& params)
    : KOBJ(&kclass_SPLINE_MOTION_DESC), timing(timing_), motion_kind(motion_kind_)
{
    // The defaults come first because SetChannel compares each parameter's class with the one
    // already in the slot, and because a null parameter leaves its default standing.
    MakeDefaultChannels();
    SetPlugin(plugin);
    for (int c = 1; c <= channel_count; ++c)
        if (params[size_t(c - 1)])
            SetChannel(c, *params[size_t(c - 1)]);
}

SPLINE_MOTION_DESC::SPLINE_MOTION_DESC(const SPLINE_MOTION_DESC& other)
    : KOBJ(&kclass_SPLINE_MOTION_DESC), timing(other.timing), motion_kind(other.motion_kind)
{
    SetPlugin(other.m_plugin.get());
    // No defaults are made here: the slots start null, and each takes ownership of a copy from the
    // other description, whose slots are filled.
    for (size_t i = 0; i < m_channels.size(); ++i)
        m_channels[i].reset(other.m_channels[i]->Copy());
}

SPLINE_MOTION_DESC::~SPLINE_MOTION_DESC() = default;

void SPLINE_MOTION_DESC::MakeDefaultChannels()
{
    for (int c = 1; c <= channel_count; ++c)
        m_channels[size_t(c - 1)] = default_channel(c);
}

// The description keeps ownership. The pointer allows edits even through a const description, and
// it dies when SetChannel replaces the slot.
MOTION_PARAM* SPLINE_MOTION_DESC::Channel(int channel) const
{
    return channel >= 1 && channel <= channel_count ? m_channels[size_t(channel - 1)].get() : nullptr;
}

POSN_MOTION_PARAM* SPLINE_MOTION_DESC::Position(bool vertical) const
{
    return static_cast<POSN_MOTION_PARAM*>(Channel(vertical ? channel_y_position : channel_x_position));
}

// The parameter is copied before the slot is replaced, so a channel of this same description may
// be passed. Numbers outside 1 to 13 change nothing.
void SPLINE_MOTION_DESC::SetChannel(int channel, const MOTION_PARAM& param)
{
    if (channel < 1 || channel > channel_count)
        return;
    // A parameter of another kind would answer the wrong limits and defaults: it gives
    // its values to a channel of the right kind instead.
    std::unique_ptr<MOTION_PARAM> copy(param.Copy());
    if (copy->GetSerialClass() != m_channels[size_t(channel - 1)]->GetSerialClass()) {
        // An opacity parameter set on channel 1, for example, becomes a POSN_MOTION_PARAM with the
        // opacity's start_ref, end_ref, ignored flag and curve.
        std::unique_ptr<MOTION_PARAM> own = default_channel(channel);
        own->start_ref = param.start_ref;
        own->end_ref = param.end_ref;
        own->SetIgnored(param.IsIgnored());
        own->SetCurve(param.GetCurve());
        copy = std::move(own);
    }
    // X and Y share one class, so an X position given to the Y channel passes the class test and
    // needs its axis set from the channel number. UpdatePreset runs only when the values came from
    // another class; a copied position keeps its preset.
    if (auto* position = dynamic_cast<POSN_MOTION_PARAM*>(copy.get())) {
        position->SetVertical(channel == channel_y_position);
        if (!dynamic_cast<const POSN_MOTION_PARAM*>(&param))
            position->UpdatePreset();
    }
    m_channels[size_t(channel - 1)] = std::move(copy);
}

DVE_PLUGIN* SPLINE_MOTION_DESC::GetPlugin() const
{
    return m_plugin.get();
}

void SPLINE_MOTION_DESC::SetPlugin(const DVE_PLUGIN* plugin)
{
    // The clone is made before m_plugin changes, so the description's own plug-in may be passed.
    KPTR<DVE_PLUGIN> copy(static_cast<DVE_PLUGIN*>(KOBJ::CloneOrNull(plugin)));
    m_plugin = copy;
}

void SPLINE_MOTION_DESC::Reverse()
{
    for (auto& channel : m_channels)
        channel->Reverse();
}

// Blur is tested first because schema 3 carries DVE progress too: both live gives 3. Serialize
// asks only after ThrowIfNotPlayable has refused live blur and progress, so there the answer is 1.
uint16_t SPLINE_MOTION_DESC::GetSchemaToWrite() const
{
    if (!Channel(channel_x_blur)->IsIgnored() || !Channel(channel_y_blur)->IsIgnored())
        return 3;
    return Channel(channel_dve_progress)->IsIgnored() ? 1 : 2;
}

// X refuses presets 2, 7 and 8, Y refuses 5, 7 and 8: the edge-to-edge move along the channel's
// own axis and the two absolute ones. Preset 5 on X passes. The test reads the stored preset,
// which must be current before the call.
void SPLINE_MOTION_DESC::ThrowIfPositionRefused(int channel) const
{
    const int32_t preset = static_cast<const POSN_MOTION_PARAM*>(Channel(channel))->GetPreset();
    const bool refused = channel == channel_x_position ? (preset == 2 || preset == 7 || preset == 8)
                                                       : (preset == 5 || preset == 7 || preset == 8);
    if (refused)
        throw REF_SCHEME_EXCEPTION(ref_scheme_refusal_text());
}

// Reads the values at 0.0 and 1.0: exactly 1.0 passes, while 1.2 at either end is refused.
void SPLINE_MOTION_DESC::ThrowIfScaleRefused(int channel) const
{
    MOTION_PARAM* scale = Channel(channel);
    if (scale->GetValue(0.0) > 1.0 || scale->GetValue(1.0) > 1.0)
        throw SCALE_EXCEPTION(scale_refusal_text());
}

// The tests that follow the whole body: the motion kind, then the channels at rest.
void SPLINE_MOTION_DESC::ThrowIfRestRefused() const
{
    // Catches 7 and also larger kinds, which a file load lets through to this point.
    if (motion_kind >= kind_plugin)
        throw PLUGIN_EXCEPTION(dve_plugin_refusal_text());
    for (int c : {channel_x_rotation, channel_y_rotation, channel_z_rotation})
        if (!Channel(c)->IsIgnored())
            throw ROTATION_EXCEPTION(rotation_refusal_text());
    if (!Channel(channel_dve_progress)->IsIgnored())
        throw DVE_EFFECT_PROGRESS_EXCEPTION(dve_progress_refusal_text());
    if (!Channel(channel_x_blur)->IsIgnored() || !Channel(channel_y_blur)->IsIgnored())
        throw BLUR_EXCEPTION(blur_refusal_text());
}

// The first test that fails decides which exception the caller gets, so the order of these calls
// matters.
void SPLINE_MOTION_DESC::ThrowIfNotPlayable() const
{
    if (m_plugin)
        throw PLUGIN_EXCEPTION(dve_plugin_refusal_text());
    ThrowIfPositionRefused(channel_x_position);
    ThrowIfPositionRefused(channel_y_position);
    ThrowIfScaleRefused(channel_x_scale);
    ThrowIfScaleRefused(channel_y_scale);
    ThrowIfRestRefused();
}

void SPLINE_MOTION_DESC::Serialize(ARCHIVE& archive)
{
    const bool file = archive_is_file_save(archive);
    if (archive.IsStoring()) {
        // The tests come before the first write, so a refused description adds nothing to the
        // archive.
        if (file)
            ThrowIfNotPlayable();
        // Undo records and the clipboard carry every channel: a channel switched off keeps
        // the curve it will move by when switched on again.
        const uint16_t stored = serialize_schema(archive, this, file ? GetSchemaToWrite() : schema);
        archive.WriteU32(motion_kind);
        timing.Serialize(archive);
        m_plugin.Serialize(archive);
        // The optional channels are last, so the first one the schema lacks ends the record:
        // schema 1 stores 1 to 10, schema 2 adds 11, schema 3 adds 12 and 13. The load loop must
        // follow the same rule or it would read out of step.
        for (int c = 1; c <= channel_count; ++c) {
            if ((c == channel_dve_progress && stored < 2) || (c >= channel_x_blur && stored < 3))
                break;
            Channel(c)->Serialize(archive);
        }
        return;
    }
    const uint16_t stored = serialize_schema(archive, this, schema);
    if (stored == 0)
        ThrowBadInput();
    motion_kind = archive.ReadU32();
    // Kinds beyond the plug-in are damage; a file refuses the plug-in kind itself below.
    if (motion_kind > kind_plugin && !file)
        ThrowBadInput();
    timing.Serialize(archive);
    m_plugin.Serialize(archive);
    // A channel the record does not carry keeps what it had (a new description: its class
    // defaults), switched off.
    for (int c = 1; c <= channel_count; ++c) {
        MOTION_PARAM* channel = Channel(c);
        if ((c == channel_dve_progress && stored < 2) || (c >= channel_x_blur && stored < 3)) {
            channel->SetIgnored(true);
            // Goes on rather than stopping: under schema 1, channels 11, 12 and 13 must each be
            // switched off.
            continue;
        }
        channel->Serialize(archive);
        if (c == channel_x_position || c == channel_y_position) {
            // Comes before the refusal test, which reads the preset and not the values just
            // loaded.
            static_cast<POSN_MOTION_PARAM*>(channel)->UpdatePreset();
            if (file)
                ThrowIfPositionRefused(c);
        } else if (file && (c == channel_x_scale || c == channel_y_scale)) {
            ThrowIfScaleRefused(c);
        }
    }
    // Waits for the whole record, so a file with both a live rotation and a scale of 1.2 gets the
    // scale refusal.
    if (file)
        ThrowIfRestRefused();
}

KOBJ* SPLINE_MOTION_DESC::Clone() const
{
    return new SPLINE_MOTION_DESC(*this);
}

bool SPLINE_MOTION_DESC::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* desc = dynamic_cast<const SPLINE_MOTION_DESC*>(other);
    if (!desc || !(timing == desc->timing) || motion_kind != desc->motion_kind)
        return false;
    // A plug-in on one side only already makes the two differ, so the inner comparison runs only
    // when both have one.
    if (bool(m_plugin) != bool(desc->m_plugin) || (m_plugin && !m_plugin->IsEquivalent(desc->m_plugin.get())))
        return false;
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (!m_channels[i]->IsEquivalent(*desc->m_channels[i]))
            return false;
    return true;
}

void register_spline_motion_desc_classes()
{
    register_class_SPLINE_MOTION_DESC();
}
