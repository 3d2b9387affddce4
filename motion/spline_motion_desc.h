// SPLINE_MOTION_DESC: how one motion object moves during an effect: its timing, how its
// sprite is placed (the motion kind 0..7) and thirteen channels (position, scale,
// rotation, skew, kern, opacity, DVE effect progress, blur), each a MOTION_PARAM. Every
// motion object owns one; the motion document edits it and the sprites evaluate it.
#pragma once

#include "core/kobj.h"
#include "motion/motion_param.h"
#include "motion/motion_timing.h"

#include <array>
#include <memory>

class DVE_PLUGIN;

// The channels by number.
enum SPLINE_MOTION_CHANNEL : int {
    channel_x_position = 1,
    channel_y_position,
    channel_x_scale,
    channel_y_scale,
    channel_x_rotation,
    channel_y_rotation,
    channel_z_rotation,
    channel_skew,
    channel_kern,
    channel_opacity,
    channel_dve_progress,
    channel_x_blur,
    channel_y_blur,
    channel_count = 13,
};

// The editor's name of a channel and its place in the editor's list (1..13); empty and 0
// outside 1..13.
QString motion_channel_name(int channel);
int motion_channel_editor_order(int channel);
// The editor's names of the position presets 0..9.
QString motion_position_preset_name(int preset);

class SPLINE_MOTION_DESC : public KOBJ {
    DECLARE_KCLASS(SPLINE_MOTION_DESC)

public:
    static constexpr uint16_t schema = 3;
    enum : uint32_t { kind_plugin = 7, kind_count = 8 };

    // Thirteen channels with their class defaults, no plug-in.
    SPLINE_MOTION_DESC();
    // The plug-in is cloned and each parameter copied (null parameters take the defaults).
    SPLINE_MOTION_DESC(const MOTION_TIMING& timing, uint32_t motion_kind, const DVE_PLUGIN* plugin,
                       const std::array<const MOTION_PARAM*, channel_count>& params);
    SPLINE_MOTION_DESC(const SPLINE_MOTION_DESC& other);
    ~SPLINE_MOTION_DESC() override;

    // Channel 1..13; null outside.
    MOTION_PARAM* Channel(int channel) const;
    POSN_MOTION_PARAM* Position(bool vertical) const;
    // Replaces a channel by a copy of the given parameter (of the channel's kind).
    void SetChannel(int channel, const MOTION_PARAM& param);
    DVE_PLUGIN* GetPlugin() const;
    void SetPlugin(const DVE_PLUGIN* plugin);

    void Reverse();

    // The schema of a document file: 3 with a live blur channel, else 2 with live DVE
    // progress, else 1. Memory images (undo, clipboard) always carry all thirteen (3).
    uint16_t GetSchemaToWrite() const;
    // Throws the refusal of the first feature this machine cannot play, in the order the
    // load meets them: a plug-in, positioning, scaling, the motion kind, rotation, DVE
    // progress, blur.
    void ThrowIfNotPlayable() const;
    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;

    MOTION_TIMING timing;
    uint32_t motion_kind = 0;

private:
    void MakeDefaultChannels();
    void ThrowIfPositionRefused(int channel) const;
    void ThrowIfScaleRefused(int channel) const;
    void ThrowIfRestRefused() const;

    KPTR<DVE_PLUGIN> m_plugin;
    std::array<std::unique_ptr<MOTION_PARAM>, channel_count> m_channels;
};
