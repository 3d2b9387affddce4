/*
 * Builds, copies, compares and stores the fixed description of a motion. The plug-in is the one
 * member held by pointer: the long constructor and the copy constructor both hand it to SetPlugin,
 * which clones it, so two descriptions never share one through them. Clone goes through the copy
 * constructor. Serialize runs one field sequence for both directions and lets the schema number
 * decide which blocks are present, so the order of its calls is the stored layout. When storing,
 * GetSchemaToWrite picks that number from the values held.
 */
#include "motion/motion_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "effects/dve_plugin.h"
#include "effects/dve_type_ref.h"
#include "motion/motion_read.h"
#include "motion/motion_refusals.h"
#include "platform/archive.h"
#include "motion/motion_registrations.h"

IMPLEMENT_KCLASS(MOTION_DESC, KOBJ, 1, "mdsc")

MOTION_DESC::MOTION_DESC() : KOBJ(&kclass_MOTION_DESC) {}

// The arguments pair entry and exit for each axis, while the rotation members are grouped by entry
// and exit, so the initialisers regroup them into x, y, z arrays. Kern comes before skew in the
// arguments. No easing is taken for either, and both keep their default of 0.
MOTION_DESC::MOTION_DESC(double entry_x_scale_, double exit_x_scale_, uint32_t x_scale_easing_,
                         double entry_y_scale_, double exit_y_scale_, uint32_t y_scale_easing_, uint32_t x_entry_,
                         uint32_t x_exit_, uint32_t x_position_easing_, uint32_t y_entry_, uint32_t y_exit_,
                         uint32_t y_position_easing_, double entry_x_rotation, double exit_x_rotation,
                         double entry_y_rotation, double exit_y_rotation, double entry_z_rotation,
                         double exit_z_rotation, uint32_t rotation_easing_, double entry_kern_, double exit_kern_,
                         double entry_skew_, double exit_skew_, double entry_opacity_, double exit_opacity_,
                         uint32_t opacity_easing_, double start_time_, double end_time_, double value_p_,
                         double value_q_, uint32_t hold_word_, uint32_t motion_kind_, const DVE_PLUGIN* plugin)
    : KOBJ(&kclass_MOTION_DESC), entry_x_scale(entry_x_scale_), entry_y_scale(entry_y_scale_),
      exit_x_scale(exit_x_scale_), exit_y_scale(exit_y_scale_), x_scale_easing(x_scale_easing_),
      y_scale_easing(y_scale_easing_), x_entry(x_entry_), x_exit(x_exit_), x_position_easing(x_position_easing_),
      y_entry(y_entry_), y_exit(y_exit_), y_position_easing(y_position_easing_),
      entry_rotation{entry_x_rotation, entry_y_rotation, entry_z_rotation},
      exit_rotation{exit_x_rotation, exit_y_rotation, exit_z_rotation}, rotation_easing(rotation_easing_),
      entry_skew(entry_skew_), exit_skew(exit_skew_), entry_kern(entry_kern_), exit_kern(exit_kern_),
      entry_opacity(entry_opacity_), exit_opacity(exit_opacity_), opacity_easing(opacity_easing_),
      start_time(start_time_), end_time(end_time_), value_p(value_p_), value_q(value_q_), hold_word(hold_word_),
      motion_kind(motion_kind_)
{
    SetPlugin(plugin);
}

// Written out by hand because the plug-in has to be cloned rather than shared. A field added to
// the class must be added here too, or Clone will silently give it its default. The base is
// constructed afresh, so nothing held in the KOBJ part is taken from the other object.
MOTION_DESC::MOTION_DESC(const MOTION_DESC& other) : KOBJ(&kclass_MOTION_DESC)
{
    entry_x_scale = other.entry_x_scale;
    entry_y_scale = other.entry_y_scale;
    exit_x_scale = other.exit_x_scale;
    exit_y_scale = other.exit_y_scale;
    x_scale_easing = other.x_scale_easing;
    y_scale_easing = other.y_scale_easing;
    x_entry = other.x_entry;
    x_exit = other.x_exit;
    x_position_easing = other.x_position_easing;
    y_entry = other.y_entry;
    y_exit = other.y_exit;
    y_position_easing = other.y_position_easing;
    for (int i = 0; i < 3; ++i) {
        entry_rotation[i] = other.entry_rotation[i];
        exit_rotation[i] = other.exit_rotation[i];
    }
    rotation_easing = other.rotation_easing;
    entry_skew = other.entry_skew;
    exit_skew = other.exit_skew;
    skew_easing = other.skew_easing;
    entry_kern = other.entry_kern;
    exit_kern = other.exit_kern;
    kern_easing = other.kern_easing;
    entry_opacity = other.entry_opacity;
    exit_opacity = other.exit_opacity;
    opacity_easing = other.opacity_easing;
    start_time = other.start_time;
    end_time = other.end_time;
    value_p = other.value_p;
    value_q = other.value_q;
    hold_word = other.hold_word;
    motion_kind = other.motion_kind;
    SetPlugin(other.m_plugin.get());
}

MOTION_DESC::~MOTION_DESC() = default;

// The pointer stays owned by this description; a change made through it changes the description's
// own plug-in.
DVE_PLUGIN* MOTION_DESC::GetPlugin() const
{
    return m_plugin.get();
}

void MOTION_DESC::SetPlugin(const DVE_PLUGIN* plugin)
{
    // The clone is complete before m_plugin lets go of the old object, so passing this
    // description's own plug-in also works.
    KPTR<DVE_PLUGIN> copy(static_cast<DVE_PLUGIN*>(KOBJ::CloneOrNull(plugin)));
    m_plugin = copy;
}

uint16_t MOTION_DESC::GetSchemaToWrite() const
{
    // Skew and kern have a place only in schema 6, so one nonzero value among the four forces it,
    // with or without a plug-in. With all four at zero the lower schemas lose nothing, because a
    // new description starts with zeros there.
    if (entry_skew != 0.0 || exit_skew != 0.0 || entry_kern != 0.0 || exit_kern != 0.0)
        return 6;
    return m_plugin ? 5 : 3;
}

void MOTION_DESC::Serialize(ARCHIVE& archive)
{
    // When storing, s is the number just chosen, which is 3, 5 or 6; when reading, it comes from
    // the archive and may also be an older one. Each test on s below must hold for both
    // directions.
    const bool storing = archive.IsStoring();
    const uint16_t s = storing ? serialize_schema(archive, this, GetSchemaToWrite())
                               : serialize_schema(archive, this, schema);
    if (!storing && s == 0)
        ThrowBadInput();
    const auto number = [&](double& v) {
        if (storing)
            archive.WriteF64(v);
        else
            v = read_finite_f64(archive, "MOTION_DESC");
    };
    const auto word = [&](uint32_t& v) {
        if (storing)
            archive.WriteU32(v);
        else
            v = archive.ReadU32();
    };
    // Pairs and triples that older schemas kept and this system has no use for.
    const auto placeholders = [&](int count) {
        // Zeros are written and whatever is read is dropped, but the eight bytes per value must
        // still be passed over, or every later field would be read from the wrong place.
        for (int i = 0; i < count; ++i) {
            if (storing)
                archive.WriteF64(0.0);
            else
                archive.ReadF64();
        }
    };

    number(entry_x_scale);
    number(entry_y_scale);
    number(exit_x_scale);
    number(exit_y_scale);
    // Schemas before 6 have two unused numbers here, three after the rotations and two after the
    // times: 7 values, or 56 bytes, for a schema 5 body.
    if (s < 6)
        placeholders(2);
    if (s >= 5)
        m_plugin.Serialize(archive);
    // Schema 4 held a type reference where later ones hold the plug-in. It is read only to move
    // past it, and m_plugin is left alone. Storing never chooses 4.
    if (s == 4 && !storing) {
        DVE_TYPE_REF legacy;
        legacy.Serialize(archive);
    }
    // Bodies older than schema 3 have no rotation block, so the rotation members keep the values
    // they had before the read.
    if (s >= 3) {
        for (double& v : entry_rotation)
            number(v);
        for (double& v : exit_rotation)
            number(v);
        if (s < 6)
            placeholders(3);
        word(rotation_easing);
    }
    // Kern is stored before skew, the reverse of the order in which the class declares them.
    if (s == 6) {
        number(entry_kern);
        number(exit_kern);
        number(entry_skew);
        number(exit_skew);
    }
    number(entry_opacity);
    number(start_time);
    number(value_p);
    number(exit_opacity);
    number(end_time);
    number(value_q);
    if (s < 6)
        placeholders(2);
    // The sequence is part of the stored form and differs from the declaration order: both entry
    // positions come before both exit positions. Moving a name in this list would make existing
    // data read into the wrong fields.
    for (uint32_t* v : {&opacity_easing, &x_entry, &y_entry, &x_exit, &y_exit, &motion_kind, &x_scale_easing,
                        &y_scale_easing, &x_position_easing, &y_position_easing, &hold_word})
        word(*v);

    // The test comes after the last field, so the description has been read completely when the
    // exception leaves. A memory image with a rotation passes.
    if (!storing && archive_is_file_save(archive)) {
        for (int i = 0; i < 3; ++i)
            if (entry_rotation[i] != 0.0 || exit_rotation[i] != 0.0)
                throw ROTATION_EXCEPTION(rotation_refusal_text());
    }
}

KOBJ* MOTION_DESC::Clone() const
{
    return new MOTION_DESC(*this);
}

bool MOTION_DESC::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* d = dynamic_cast<const MOTION_DESC*>(other);
    if (!d)
        return false;
    for (int i = 0; i < 3; ++i)
        if (entry_rotation[i] != d->entry_rotation[i] || exit_rotation[i] != d->exit_rotation[i])
            return false;
    // Both must have a plug-in or both must lack one; the contents are compared only when both are
    // present.
    if (bool(m_plugin) != bool(d->m_plugin) || (m_plugin && !m_plugin->IsEquivalent(d->m_plugin.get())))
        return false;
    return entry_x_scale == d->entry_x_scale && entry_y_scale == d->entry_y_scale && exit_x_scale == d->exit_x_scale &&
           exit_y_scale == d->exit_y_scale && x_scale_easing == d->x_scale_easing &&
           y_scale_easing == d->y_scale_easing && x_entry == d->x_entry && x_exit == d->x_exit &&
           x_position_easing == d->x_position_easing && y_entry == d->y_entry && y_exit == d->y_exit &&
           y_position_easing == d->y_position_easing && rotation_easing == d->rotation_easing &&
           entry_skew == d->entry_skew && exit_skew == d->exit_skew && entry_kern == d->entry_kern &&
           exit_kern == d->exit_kern && entry_opacity == d->entry_opacity && exit_opacity == d->exit_opacity &&
           opacity_easing == d->opacity_easing && start_time == d->start_time && end_time == d->end_time &&
           value_p == d->value_p && value_q == d->value_q && hold_word == d->hold_word &&
           motion_kind == d->motion_kind;
}

void register_motion_desc_classes()
{
    register_class_MOTION_DESC();
}
