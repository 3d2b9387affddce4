// HARDWARE: the settings object of the video hardware (class 'hard', made by the command
// "hardware", held as "@hardware"). Its video standard fixes the system's raster, rate and
// world box; the number of outputs decides whether a second channel exists; the keyer
// input flags are set by the title document's keying commands. Every other value is a
// calibration of the original boards: stored, compared and learned, applied to nothing.
//
// Only the video standard survives a restart: it is read at start-up from the machine key
// or from the SETTINGS value video_standard, which making a settings object current keeps
// equal to its standard. Everything else starts at its default each run.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <cstdint>
#include <functional>

struct KVAL;
struct PARAMETER_TABLE_ENTRY;
struct CHOICE_TABLE_ENTRY;

class HARDWARE : public KOBJ {
    DECLARE_KCLASS(HARDWARE)

public:
    HARDWARE();
    HARDWARE(const HARDWARE& other);
    HARDWARE& operator=(const HARDWARE& other);
    ~HARDWARE() override;

    // The action "hardware" with all 131 values, so that printing, learning or running it
    // again makes an equal object.
    KNODE* GetAction() const override;
    // An edit of the current settings is a change of settings like any other: a new
    // standard re-rasters the system (the object edited stays the current one).
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new HARDWARE(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // Same class and all 131 values equal.
    bool IsEquivalent(const KOBJ* other) const override;

    // ---- the standard ----
    // The raster of the standard; for the custom standard custom_xres x custom_yres at
    // custom_xaspect / custom_yaspect (square pixels when no aspect is given).
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    double GetAspect() const;
    bool IsNtscFamily() const;
    bool IsPal() const;
    bool IsHiDef() const;
    bool IsWidescreen() const;
    bool IsCompositeOrSvideoInput() const;
    // Whether a standard change is due between these settings and other ones: another
    // code, or two custom rasters of another size.
    bool StandardDiffers(const HARDWARE& other) const;

    // ---- values of the selected input source (d1 uses the composite key entries) ----
    int32_t GetKeyGain() const;
    void SetKeyGain(int32_t value);
    int32_t GetKeyDelay() const;
    void SetKeyDelay(int32_t value);
    // The NTSC set, or the PAL set while this standard is a PAL one.
    int32_t GetHorizPosition() const;
    void SetHorizPosition(int32_t value);
    int32_t GetVertPosition() const;
    void SetVertPosition(int32_t value);

    // ---- making settings current (the current settings are C) ----
    // The @hardware setter: a change of standard first, then current, then put out.
    static void Install(HARDWARE* settings);
    // Raster, current settings, and the SETTINGS values video_standard, custom_hz_res 640
    // and custom_vt_res 480.
    static void MakeCurrent(HARDWARE* settings);
    // Takes the outputs offline, resizes the world, re-rasters every graphic and brings
    // the outputs back. keep_resolution leaves the world height alone.
    static void ApplyVideoStandard(HARDWARE* settings, HARDWARE* previous, bool keep_resolution);
    // current_raster, current_format and current_rate from the settings' standard.
    static void ApplyRaster(const HARDWARE* settings);
    // Writes the output modes when the standard differs from the settings last put out.
    static void ApplyToOutputs(HARDWARE* settings);
    static void WriteOutputModes(const HARDWARE* settings);
    // The standard of the machine key ("NTSC", "PAL"), else of the stored SETTINGS value.
    void LoadVideoStandard();
    // outputs from the open platform, then the raster (start-up, after the platform opened).
    static void InitOutputs();

    // The 131 values, in the order of the fields.
    int32_t outputs = 1;
    int32_t video_standard = 2;
    int32_t standard_video_standard = 2;
    int32_t input_source = 0;
    int32_t input_source_2 = 0;
    int32_t field_dominance = 0;
    int32_t in_alpha = 0;
    int32_t in_shaped = 0;
    int32_t custom_xres = 0;
    int32_t custom_yres = 0;
    int32_t custom_xaspect = 0;
    int32_t custom_yaspect = 0;
    // From here on in the order of the command's parameters.
    int32_t in_composite_key_gain, in_svideo_key_gain, in_rgb_key_gain, in_yuv_key_gain, in_beta_key_gain,
        in_mii_key_gain;
    int32_t in_composite_key_delay, in_svideo_key_delay, in_rgb_key_delay, in_yuv_key_delay, in_beta_key_delay,
        in_mii_key_delay;
    int32_t in_sync_on_green;
    int32_t in_red_gain, in_green_gain, in_blue_gain, in_y_gain, in_u_gain, in_v_gain, in_beta_y_gain,
        in_beta_rmy_gain, in_beta_bmy_gain, in_mii_y_gain, in_mii_rmy_gain, in_mii_bmy_gain;
    int32_t in_signal_type;
    int32_t genlock, out_unshaped, out_widefill;
    int32_t out_key_gain, out_key_delay, out_key_fine_delay;
    int32_t out_encoder_gain, out_rgb_gain;
    int32_t out_vits, out_encoder_pedestal;
    int32_t out_horiz_phase, out_horiz_fine_phase;
    int32_t in_composite_aperture_bandpass_frequency, in_svideo_aperture_bandpass_frequency;
    int32_t in_composite_aperture_bandpass_factor, in_svideo_aperture_bandpass_factor;
    int32_t in_luminance_delay_factor;
    int32_t in_composite_pre_emphasis_filter;
    int32_t in_chroma_gain_time_constant;
    int32_t in_chrominance_gain;
    int32_t in_svideo_chrominance_gain;
    int32_t in_color_killer_threshold;
    int32_t in_color_control;
    int32_t in_coring;
    int32_t in_comb_filter;
    int32_t in_d1_dither;
    int32_t in_decoder_y_gain, in_decoder_v_gain, in_decoder_u_gain;
    int32_t in_decoder_mode;
    int32_t in_pedestal;
    int32_t ntsc_in_composite_horiz_position, ntsc_in_svideo_horiz_position, ntsc_in_rgb_horiz_position,
        ntsc_in_yuv_horiz_position, ntsc_in_beta_horiz_position, ntsc_in_mii_horiz_position,
        ntsc_in_d1_horiz_position;
    int32_t ntsc_in_composite_vert_position, ntsc_in_svideo_vert_position, ntsc_in_rgb_vert_position,
        ntsc_in_yuv_vert_position, ntsc_in_beta_vert_position, ntsc_in_mii_vert_position, ntsc_in_d1_vert_position;
    int32_t ntsc_in_hue;
    int32_t ntsc_out_subcarrier_phase, ntsc_out_blanking_width;
    int32_t ntsc_in_component_gamma, ntsc_in_composite_gamma, ntsc_out_component_gamma, ntsc_out_composite_gamma;
    int32_t pal_in_composite_horiz_position, pal_in_svideo_horiz_position, pal_in_rgb_horiz_position,
        pal_in_yuv_horiz_position, pal_in_beta_horiz_position, pal_in_mii_horiz_position, pal_in_d1_horiz_position;
    int32_t pal_in_composite_vert_position, pal_in_svideo_vert_position, pal_in_rgb_vert_position,
        pal_in_yuv_vert_position, pal_in_beta_vert_position, pal_in_mii_vert_position, pal_in_d1_vert_position;
    int32_t pal_in_switch_sensitivity;
    int32_t pal_out_subcarrier_phase, pal_out_blanking_width;
    int32_t pal_in_component_gamma, pal_in_composite_gamma, pal_out_component_gamma, pal_out_composite_gamma;
    int32_t out2_genlock, out2_unshaped, out2_widefill;
    int32_t out2_key_gain, out2_key_delay, out2_key_fine_delay;
    int32_t out2_encoder_gain, out2_rgb_gain;
    int32_t out2_vits, out2_encoder_pedestal;
    int32_t out2_horiz_phase, out2_horiz_fine_phase;
    int32_t ntsc_out2_subcarrier_phase, ntsc_out2_blanking_width, ntsc_out2_component_gamma,
        ntsc_out2_composite_gamma;
    int32_t pal_out2_subcarrier_phase, pal_out2_blanking_width, pal_out2_component_gamma, pal_out2_composite_gamma;

    static constexpr int value_count = 131;
    // The value of the n-th command parameter (0..130).
    int32_t& ParamValue(int index);
    int32_t ParamValue(int index) const;

private:
    void InitValues();
    void CopyValues(const HARDWARE& other);
};

// The parameters of "hardware" (131 rows, the last one carrying PAR_LAST).
extern const PARAMETER_TABLE_ENTRY hardware_params[];
extern const CHOICE_TABLE_ENTRY input_source_choices[];

// The command "hardware": a new object from the bound values; it is not made current.
HARDWARE* cmd_hardware(const KVAL* cells);
void glue_hardware(KVAL* cells, int list_count);

// The current settings, made on first use from "hardware" with every default, the stored
// standard and its raster.
HARDWARE* get_hardware();
// The current settings when they exist; never makes them.
HARDWARE* peek_hardware();
// A fresh "hardware" with the working copy's (else the current settings') standard and
// input sources and outputs 0: what the settings sheet compares and resets against.
HARDWARE* hardware_defaults();
// The copy the settings sheet edits (null until it opens) and the copy last put out.
HARDWARE* hardware_working_copy();
void set_hardware_working_copy(HARDWARE* settings);
HARDWARE* hardware_applied_copy();
// Drops the current settings and both copies (tests, the end of the run).
void release_hardware();

// Runs set_process_priorities with the table of a high-definition standard, or with its
// defaults (start-up and every change of standard).
void apply_standard_priorities(bool hidef);

// What the hardware settings need of parts built elsewhere. Unset: nothing there.
struct HARDWARE_HOOKS {
    // The plug-in request server releases its hidden title document.
    std::function<void()> release_plugin_document;
    // The module table reports a channel-2 analog output module.
    std::function<bool()> second_output_module;
    // The window layouts are rebuilt (keeping the current name) and reset.
    std::function<void()> reset_layouts;
};
void set_hardware_hooks(const HARDWARE_HOOKS& hooks);
const HARDWARE_HOOKS& hardware_hooks();

// "@hardware" and the settings' questions about the standard (start of the language).
void install_hardware_hooks();
