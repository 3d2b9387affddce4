// MOTION_DESC: the older, fixed form of a motion: entry and exit values with one easing
// code per channel group, position codes (in place, an edge or the centre), times, the
// delay between units and the motion kind. Motion transitions still build one for each
// object they make, the legacy sprite records of old motion files carry one, and
// MOTION_OBJ::BuildFromDesc turns it into the thirteen channels.
#pragma once

#include "core/kobj.h"

#include <cstdint>

class DVE_PLUGIN;

class MOTION_DESC : public KOBJ {
    DECLARE_KCLASS(MOTION_DESC)

public:
    static constexpr uint16_t schema = 6;
    // The position codes: horizontally in place, left, center, right; vertically in
    // place, top, center, bottom.
    enum : uint32_t { position_in_place = 0, position_first_edge = 1, position_center = 2, position_last_edge = 3 };

    // The defaults: scales and opacities 1, everything else 0, motion kind 5.
    MOTION_DESC();
    // The arguments in the order the motion transitions give them; the plug-in is cloned.
    MOTION_DESC(double entry_x_scale, double exit_x_scale, uint32_t x_scale_easing, double entry_y_scale,
                double exit_y_scale, uint32_t y_scale_easing, uint32_t x_entry, uint32_t x_exit,
                uint32_t x_position_easing, uint32_t y_entry, uint32_t y_exit, uint32_t y_position_easing,
                double entry_x_rotation, double exit_x_rotation, double entry_y_rotation, double exit_y_rotation,
                double entry_z_rotation, double exit_z_rotation, uint32_t rotation_easing, double entry_kern,
                double exit_kern, double entry_skew, double exit_skew, double entry_opacity, double exit_opacity,
                uint32_t opacity_easing, double start_time, double end_time, double value_p, double value_q,
                uint32_t hold_word, uint32_t motion_kind, const DVE_PLUGIN* plugin);
    MOTION_DESC(const MOTION_DESC& other);
    ~MOTION_DESC() override;

    DVE_PLUGIN* GetPlugin() const;
    void SetPlugin(const DVE_PLUGIN* plugin);

    // 6 with skew or kern, else 5 with a plug-in, else 3.
    uint16_t GetSchemaToWrite() const;
    // A file refuses a rotation when read; a plug-in refuses in a file either way.
    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;

    double entry_x_scale = 1.0, entry_y_scale = 1.0;
    double exit_x_scale = 1.0, exit_y_scale = 1.0;
    uint32_t x_scale_easing = 0, y_scale_easing = 0;
    uint32_t x_entry = 0, x_exit = 0, x_position_easing = 0;
    uint32_t y_entry = 0, y_exit = 0, y_position_easing = 0;
    double entry_rotation[3] = {0.0, 0.0, 0.0};   // x, y, z degrees
    double exit_rotation[3] = {0.0, 0.0, 0.0};
    uint32_t rotation_easing = 0;
    double entry_skew = 0.0, exit_skew = 0.0;
    uint32_t skew_easing = 0;   // not stored: always constant speed
    double entry_kern = 0.0, exit_kern = 0.0;
    uint32_t kern_easing = 0;   // not stored: always constant speed
    double entry_opacity = 1.0, exit_opacity = 1.0;
    uint32_t opacity_easing = 0;
    double start_time = 0.0, end_time = 0.0;
    // q: the delay from one unit of the object to the next, in the units of the times;
    // p is kept beside it.
    double value_p = 0.0, value_q = 0.0;
    uint32_t hold_word = 0;
    uint32_t motion_kind = 5;

private:
    KPTR<DVE_PLUGIN> m_plugin;
};
