// The hardware settings: the command's values and ranges, the standard's raster and the
// values of the selected source, a change of standard across the system (raster, world,
// rescaling, documents, outputs, the board's profile file) and the standard kept between
// runs.
#include "video_test_support.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "klang/call_args.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "platform/settings_store.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/profile_file.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QFile>
#include <QFileInfo>
#include <vector>

namespace
{
// Written as quotients and not as rounded decimals, since the aspects are compared with
// EXPECT_DOUBLE_EQ.
constexpr double a43 = 4.0 / 3.0;
constexpr double a169 = 16.0 / 9.0;

// The object a command text makes, held by the caller.
KPTR<HARDWARE> make(const QString& text)
{
    KVAL* result = execute_command_text(text);
    // The object is taken hold of before the value is freed; the other way round, freeing the
    // value could take the object with it. A failed command or an object of another kind gives
    // null, which the tests assert against.
    KPTR<HARDWARE> made(result ? dynamic_cast<HARDWARE*>(k_object_or_null(*result)) : nullptr);
    if (result)
        k_free(*result);
    return made;
}

QByteArray profile_bytes()
{
    // The file lies beside the machine store. If it is missing the result is empty, and looking up
    // an entry in it gives an empty text, which the tests read as "not written".
    QFile file(QFileInfo(SETTINGS_STORE::FilePath(machine_root)).absolutePath() + "/dvr.ini");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An object with world coordinates: what it was told.
class SCALED final : public RESCALABLE {
public:
    // The factors are kept in order, so a test can check how often it was told and with what.
    // Nothing in the test registers the object: existing is enough to be told.
    void Rescale(double factor) override { factors.push_back(factor); }
    std::vector<double> factors;
};

using FIELD = int32_t HARDWARE::*;

// The first table covers the defaults of a bare command and then given values; the second holds
// values that must be refused.
TEST_F(VideoTest, HardwareCommandTakesItsValuesAndRefusesOutOfRange)
{
    // The field holds the stored number, which need not be the one written: a gain of 44 is stored
    // as 3 and "2.6" as 3, while 15 is stored as it stands.
    const struct {
        const char* text;
        FIELD field;
        int32_t expected;
    } made[] = {
        {"hardware", &HARDWARE::outputs, 1},
        {"hardware", &HARDWARE::video_standard, vs_ntsc},
        {"hardware", &HARDWARE::in_composite_key_gain, unset_int},
        {"hardware", &HARDWARE::in_svideo_chrominance_gain, 25},
        {"hardware", &HARDWARE::in_sync_on_green, 1},
        {"hardware", &HARDWARE::in_signal_type, 1},
        {"hardware", &HARDWARE::in_comb_filter, 1},
        {"hardware", &HARDWARE::in_color_killer_threshold, -18},
        {"hardware", &HARDWARE::pal_in_switch_sensitivity, 127},
        {"hardware", &HARDWARE::in_composite_aperture_bandpass_factor, 1},
        {"hardware", &HARDWARE::in_svideo_aperture_bandpass_frequency, 4},
        {"hardware", &HARDWARE::ntsc_out_composite_gamma, 1},
        {"hardware in_chrominance_gain=44", &HARDWARE::in_chrominance_gain, 3},
        {"hardware in_chrominance_gain=15", &HARDWARE::in_chrominance_gain, 15},
        {"hardware in_composite_key_gain=63", &HARDWARE::in_composite_key_gain, 63},
        {"hardware video_standard=1080i input_source=d1", &HARDWARE::video_standard, vs_1080i},
        {"hardware video_standard=1080i input_source=d1", &HARDWARE::input_source, 4},
        {"hardware in_composite_aperture_bandpass_frequency=\"2.6\"",
         &HARDWARE::in_composite_aperture_bandpass_frequency, 3},
        {"hardware pal_out2_composite_gamma=\"2.8\"", &HARDWARE::pal_out2_composite_gamma, 0},
        {"hardware ntsc_in_hue=-180 out_horiz_fine_phase=15", &HARDWARE::ntsc_in_hue, -180},
    };
    for (const auto& c : made) {
        SCOPED_TRACE(c.text);
        KPTR<HARDWARE> settings = make(c.text);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings.get()->*c.field, c.expected);
    }

    // Several of these lie one step outside a limit: a key gain of 63 is taken above and 64
    // refused here, a hue of -180 taken and -181 refused. A gain of 16 is refused although 44 is
    // accepted.
    const char* refused[] = {
        "hardware in_chrominance_gain=16",     "hardware in_composite_key_gain=64", "hardware out_key_delay=226",
        "hardware ntsc_in_hue=-181",           "hardware in_color_killer_threshold=-17",
        "hardware out_horiz_phase=55",         "hardware outputs=-1",               "hardware video_standard=secam",
        "hardware in_decoder_u_gain=2048",     "hardware pal_in_d1_vert_position=9",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // Run gives the error text, which is empty when the command succeeded.
        EXPECT_FALSE(Run(text).isEmpty());
    }
}

TEST_F(VideoTest, HardwareValuesHaveTheirOwnFieldsAndItsTextMakesItAgain)
{
    // Every parameter writes one field of its own.
    KPTR<HARDWARE> settings(new HARDWARE);
    // All values are cleared, one is set to 1, and the sum is taken over all of them. If two
    // parameters shared a field, both would read 1 and the sum would be 2.
    for (int i = 0; i < HARDWARE::value_count; ++i) {
        for (int j = 0; j < HARDWARE::value_count; ++j)
            settings->ParamValue(j) = 0;
        settings->ParamValue(i) = 1;
        int set = 0;
        for (int j = 0; j < HARDWARE::value_count; ++j)
            set += settings->ParamValue(j);
        ASSERT_EQ(set, 1) << i;
    }
    // Ties value_count to the parameter table: the entry marked as last has to be the one the
    // loops above end on.
    ASSERT_TRUE(hardware_params[HARDWARE::value_count - 1].IsLast());

    // The creating text of an object makes an equal one; one value apart is not equal.
    KPTR<HARDWARE> original =
        make("hardware video_standard=pal in_alpha=1 in_composite_key_gain=40 ntsc_in_hue=-10 "
             "in_decoder_mode=notched_luma in_composite_aperture_bandpass_factor=\"1.00\" custom_xres=800 "
             "standard_video_standard=ntsc input_source=beta");
    ASSERT_TRUE(original);
    // The round trip runs from object to text to object. The values include a negative number,
    // keywords, a quoted number and a custom size, so each way of writing a value is read back.
    const QString text = ktest::creating_text(original.get());
    KPTR<HARDWARE> again = make(text);
    ASSERT_TRUE(again) << text.toStdString();
    EXPECT_TRUE(again->IsEquivalent(original.get())) << text.toStdString();
    KPTR<HARDWARE> clone(static_cast<HARDWARE*>(original->Clone()));
    EXPECT_TRUE(clone->IsEquivalent(original.get()));
    // One field is changed on the clone alone. This also shows that the clone has values of its
    // own and does not share them with the original.
    clone->out2_rgb_gain = 7;
    EXPECT_FALSE(clone->IsEquivalent(original.get()));
}

// The default of a new object depends on the settings current at that moment: 1 when there are
// none, the current value under NTSC, and 0 under both PAL standards even though the current value
// is 1.
TEST_F(VideoTest, CombFilterDefaultFollowsTheCurrentStandard)
{
    const struct {
        const char* current;   // the current settings' command, or null for none
        int32_t expected;
    } cases[] = {
        {nullptr, 1},
        {"hardware video_standard=ntsc in_comb_filter=0", 0},
        {"hardware video_standard=ntsc in_comb_filter=1", 1},
        {"hardware video_standard=pal in_comb_filter=1", 0},
        {"hardware video_standard=pal_16x9 in_comb_filter=1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "none");
        // Drops the settings of the row before. Without this the row with no current settings
        // would see the last ones.
        release_hardware();
        if (c.current) {
            StartHardware();
            ASSERT_EQ(Run(QStringLiteral("@hardware = %1").arg(c.current)), "");
        }
        // Made without any values, so in_comb_filter can only come from the default.
        KPTR<HARDWARE> made = make("hardware");
        ASSERT_TRUE(made);
        EXPECT_EQ(made->in_comb_filter, c.expected);
    }
}

// The first table checks what follows from the standard, the second that the general key and
// position calls reach the fields of the selected source.
TEST_F(VideoTest, StandardRasterFamilyAndSourceValues)
{
    // The custom standard belongs to no family, whatever its size, and its width is judged by the
    // aspect: 16 to 9 counts as wide, while 800 by 600 with no aspect given comes out as 4 to 3.
    const struct {
        const char* text;
        int32_t width;
        int32_t height;
        double aspect;
        bool ntsc, pal, hidef, wide;
    } cases[] = {
        {"hardware video_standard=ntsc", 720, 486, a43, true, false, false, false},
        {"hardware video_standard=pal", 720, 576, a43, false, true, false, false},
        {"hardware video_standard=pal_16x9", 720, 576, a169, false, true, false, true},
        {"hardware video_standard=dpsntsc_16x9", 720, 480, a169, true, false, false, true},
        {"hardware video_standard=1080i25", 1920, 1080, a169, false, false, true, true},
        {"hardware video_standard=720p", 1280, 720, a169, false, false, true, true},
        {"hardware video_standard=custom custom_xres=1024 custom_yres=576 custom_xaspect=16 custom_yaspect=9",
         1024, 576, a169, false, false, false, true},
        // No aspect given: square pixels.
        {"hardware video_standard=custom custom_xres=800 custom_yres=600", 800, 600, a43, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<HARDWARE> settings = make(c.text);
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->GetWidth(), c.width);
        EXPECT_EQ(settings->GetHeight(), c.height);
        EXPECT_DOUBLE_EQ(settings->GetAspect(), c.aspect);
        EXPECT_EQ(settings->IsNtscFamily(), c.ntsc);
        EXPECT_EQ(settings->IsPal(), c.pal);
        EXPECT_EQ(settings->IsHiDef(), c.hidef);
        EXPECT_EQ(settings->IsWidescreen(), c.wide);
    }

    // The selected source's entries; d1 keys through the composite entry, and positions
    // come from the PAL set under a PAL standard.
    const struct {
        const char* text;
        FIELD gain;
        FIELD horizontal;
        FIELD vertical;
    } sources[] = {
        {"hardware input_source=yuv", &HARDWARE::in_yuv_key_gain, &HARDWARE::ntsc_in_yuv_horiz_position,
         &HARDWARE::ntsc_in_yuv_vert_position},
        {"hardware input_source=d1", &HARDWARE::in_composite_key_gain, &HARDWARE::ntsc_in_d1_horiz_position,
         &HARDWARE::ntsc_in_d1_vert_position},
        {"hardware input_source=mii video_standard=pal", &HARDWARE::in_mii_key_gain,
         &HARDWARE::pal_in_mii_horiz_position, &HARDWARE::pal_in_mii_vert_position},
        {"hardware input_source=beta video_standard=palvga", &HARDWARE::in_beta_key_gain,
         &HARDWARE::pal_in_beta_horiz_position, &HARDWARE::pal_in_beta_vert_position},
    };
    // The last row uses palvga, which takes its positions from the PAL fields just as pal does.
    for (const auto& c : sources) {
        SCOPED_TRACE(c.text);
        KPTR<HARDWARE> settings = make(c.text);
        ASSERT_TRUE(settings);
        // Four different numbers are used, so a value written to the wrong place shows up. Each is
        // set through the general call and then read from the field itself and through the getter.
        // The key delay has no field in the table and is checked through its getter only.
        settings->SetKeyGain(21);
        settings->SetKeyDelay(9);
        settings->SetHorizPosition(-7);
        settings->SetVertPosition(3);
        EXPECT_EQ(settings.get()->*c.gain, 21);
        EXPECT_EQ(settings.get()->*c.horizontal, -7);
        EXPECT_EQ(settings.get()->*c.vertical, 3);
        EXPECT_EQ(settings->GetKeyGain(), 21);
        EXPECT_EQ(settings->GetKeyDelay(), 9);
        EXPECT_EQ(settings->GetHorizPosition(), -7);
        EXPECT_EQ(settings->GetVertPosition(), 3);
    }
}

// The program at start: graphic documents open, the platform open, the channels online.
class HardwareChangeTest : public VideoTest {
protected:
    // The order matters: the manager and its template must exist before a document is made, the
    // settings before the raster is read, and the platform must be open and installed before the
    // channels go online.
    void SetUp() override
    {
        VideoTest::SetUp();
        manager = std::make_unique<DOC_MANAGER>();
        set_doc_manager(manager.get());
        // The template is handed to the manager in its last argument and is found there again by
        // kind_graphic; nothing here keeps the pointer.
        new DOC_TEMPLATE(26, []() -> DIVUD_DOC* { return new FAKE_TITLE; }, QStringLiteral("KGEN_FRAME"),
                         QStringLiteral("KGEN_VIEW"), kind_graphic, frame_style_sizable, 0,
                         QStringLiteral("\nGraphic\nGraphic\n"), manager.get());
        StartHardware();
        platform = std::make_unique<SOFTWARE_ONLY_PFORM>();
        platform->Open();
        set_platform(platform.get());
        HARDWARE::InitOutputs();
        channels = std::make_unique<CHANNEL_CONTROLLER>();
        install_channel_controller(channels.get());
        channels->SetUsage(usage_online);
        title = dynamic_cast<FAKE_TITLE*>(manager->GetTemplate(kind_graphic)->NewDocument(false, 0, 0));
        // The title begins with the current raster, so a different one later can only come from a
        // change of settings.
        title->SetRaster(current_raster(), 0);
    }
    // Documents are closed while the channels and the platform still stand. Each global pointer is
    // cleared before the object behind it is destroyed, so nothing can reach a dead one.
    void TearDown() override
    {
        manager->CloseAllDocumentsNow();
        install_channel_controller(nullptr);
        channels.reset();
        set_doc_manager(nullptr);
        manager.reset();
        set_platform(nullptr);
        platform.reset();
        // The hooks are global and are set back to their empty state for the tests that follow.
        divud_doc_hooks() = DIVUD_DOC_HOOKS{};
        VideoTest::TearDown();
    }

    std::unique_ptr<DOC_MANAGER> manager;
    std::unique_ptr<TV_PLATFORM> platform;
    std::unique_ptr<CHANNEL_CONTROLLER> channels;
    // A plain pointer to a document opened through the manager. It is no longer valid after
    // CloseAllDocumentsNow.
    FAKE_TITLE* title = nullptr;
};

// One assignment is made, and everything that depends on the standard is checked after it. The two
// assertions at the start fix the NTSC state that the expected factors are worked out from.
TEST_F(HardwareChangeTest, PalGivesItsRasterAndWorldAndRescalesEverything)
{
    ASSERT_EQ(current_raster(), VIDEO_RASTER(720, 486, a43));
    ASSERT_DOUBLE_EQ(world_box().Height(), 486.0);
    // Kept to be compared at the end: reopening the platform must give the same channel object, as
    // others may hold a pointer to it.
    VIDEO_CHANNEL* channel = platform->GetOutputChannel();
    // Created only now, so it hears of this change and not of those made in SetUp.
    SCALED scaled;
    title->calls.clear();

    ASSERT_EQ(Run("@hardware = hardware video_standard=pal"), "");

    EXPECT_EQ(current_raster(), VIDEO_RASTER(720, 576, a43));
    // Together with the interlaced flag, 50 counts fields and not whole frames.
    EXPECT_EQ(current_format().rate, 50);
    EXPECT_EQ(current_format().interlaced, 1);
    EXPECT_EQ(current_rate(), 50);
    EXPECT_DOUBLE_EQ(world_box().Height(), 576.0);
    // The world is measured in square units, so its width follows from height and aspect: 576 * 4
    // / 3 = 768, not the 720 pixels of the raster.
    EXPECT_DOUBLE_EQ(world_box().Width(), 768.0);
    // Scaled to the new height, then told once more with 1.0.
    ASSERT_EQ(scaled.factors.size(), 2u);
    // About 1.185, the new height over the old one. The width plays no part in it.
    EXPECT_DOUBLE_EQ(scaled.factors[0], 576.0 / 486.0);
    EXPECT_DOUBLE_EQ(scaled.factors[1], 1.0);
    // Every graphic has the new raster and is drawn afresh.
    EXPECT_EQ(title->GetRaster(), VIDEO_RASTER(720, 576, a43));
    EXPECT_EQ(title->GetChangeLevel(), 3);
    EXPECT_TRUE(title->calls.contains("standard"));
    // The rest of the system follows.
    EXPECT_EQ(GetSettings()->video_standard, vs_pal);
    // The preferred resolution follows the height of the raster.
    EXPECT_DOUBLE_EQ(GetPreferences()->resolution, 576.0);
    EXPECT_EQ(get_hardware()->video_standard, vs_pal);
    // Both outputs get the same mode file, but under different key names in their sections.
    EXPECT_EQ(profile_text_get(profile_bytes(), "VideoOutput 1", "Mode"), "KVEPCRGB.MOD");
    EXPECT_EQ(profile_text_get(profile_bytes(), "VideoOutput 2", "MODSET"), "KVEPCRGB.MOD");
    // Video came back online on the platform opened again: the new size, the one channel.
    EXPECT_EQ(get_channel_usage(), usage_program_preview);
    EXPECT_EQ(platform->OutputHeight(), 576);
    EXPECT_EQ(platform->GetOutputChannel(), channel);
}

// Each row makes one change and checks how far it spreads: to the graphics, to the profile file
// and to the channels. What decides about the graphics is the raster and not the command, as the
// two rows with custom sizes show.
TEST_F(HardwareChangeTest, WhatAChangeOfSettingsTouches)
{
    const struct {
        const char* name;
        const char* before;   // installed first, with the file and documents reset after it
        const char* offline;  // "channel offline" before the change, or nothing
        const char* change;
        bool rerastered;
        const char* mode;     // "Mode" of VideoOutput 1 afterwards; empty: not written
        int usage;
    } cases[] = {
        {"a gain only", nullptr, nullptr, "hardware out_key_gain=12", false, "", usage_program_preview},
        {"a high-definition standard", nullptr, nullptr, "hardware video_standard=1080i", true, "",
         usage_program_preview},
        {"VGA", nullptr, nullptr, "hardware video_standard=vga", true, "CENCMP.MOD", usage_program_preview},
        {"two custom rasters of another size",
         "hardware video_standard=custom custom_xres=800 custom_yres=600", nullptr,
         "hardware video_standard=custom custom_xres=1024 custom_yres=768", true, "", usage_program_preview},
        {"two equal custom rasters", "hardware video_standard=custom custom_xres=800 custom_yres=600", nullptr,
         "hardware video_standard=custom custom_xres=800 custom_yres=600 out2_vits=1", false, "",
         usage_program_preview},
        {"offline", nullptr, "channel offline", "hardware video_standard=pal", true, "KVEPCRGB.MOD", usage_offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from NTSC, since the last change of the row before may have left any
        // standard. A row that needs another starting point installs it next.
        ASSERT_EQ(Run("@hardware = hardware video_standard=ntsc"), "");
        if (c.before) {
            ASSERT_EQ(Run(QStringLiteral("@hardware = %1").arg(c.before)), "");
        }
        // The row before may have ended offline, so the state of the channels is set each time and
        // not only for the offline row.
        ASSERT_EQ(Run(c.offline ? c.offline : "channel online"), "");
        // The assignments above may have written the file themselves. Once it is removed, an entry
        // found afterwards comes from the change under test.
        QFile::remove(QFileInfo(SETTINGS_STORE::FilePath(machine_root)).absolutePath() + "/dvr.ini");
        // Reset after the preparing commands, which may have raised it, so a level of 3 below
        // belongs to the change alone.
        title->SetChangeLevel(0);
        const VIDEO_RASTER before = title->GetRaster();
        const int32_t width_before = platform->OutputWidth();

        ASSERT_EQ(Run(QStringLiteral("@hardware = %1").arg(c.change)), "");
        // The same text is made a second time, only to work out the raster the title should have.
        KPTR<HARDWARE> wanted = make(c.change);
        // After an assignment there is no difference left between what is put out and what is
        // current.
        EXPECT_TRUE(hardware_applied_copy()->IsEquivalent(get_hardware()));
        EXPECT_EQ(title->GetChangeLevel() == 3, c.rerastered);
        // With two equal custom rasters, both 800 by 600, the title keeps its raster and is not
        // redrawn although another value in the settings changed.
        EXPECT_EQ(title->GetRaster(),
                  c.rerastered ? VIDEO_RASTER(wanted->GetWidth(), wanted->GetHeight(), wanted->GetAspect()) : before);
        EXPECT_EQ(profile_text_get(profile_bytes(), "VideoOutput 1", "Mode"), c.mode);
        EXPECT_EQ(get_channel_usage(), c.usage);
        // Offline, the platform is not opened again.
        if (c.usage == usage_offline) {
            EXPECT_EQ(platform->OutputWidth(), width_before);
        }
    }
}

// A refused assignment must leave no trace. An accepted edit must have the same effect as an
// assignment.
TEST_F(HardwareChangeTest, HardwareVariableTakesOnlySettingsWithARaster)
{
    // The refusals are of two kinds: values that are no hardware settings, and a custom standard
    // without a full size. A width of 640 alone is not enough, and an edit is held to the same
    // rule as an assignment.
    const char* refused[] = {
        "@hardware = 5",
        "@hardware = settings",
        "@hardware = hardware video_standard=custom",
        "@hardware = hardware video_standard=custom custom_xres=640",
        "edit @hardware video_standard=custom",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // The raster and standard are checked after every row, so a value taken over before the
        // refusal would be noticed at once.
        EXPECT_FALSE(Run(text).isEmpty());
        EXPECT_EQ(current_raster(), VIDEO_RASTER(720, 486, a43));
        EXPECT_EQ(get_hardware()->video_standard, vs_ntsc);
    }
    // An edit of the current settings changes the standard like an assignment.
    HARDWARE* current = get_hardware();
    ASSERT_EQ(Run("edit @hardware video_standard=pal"), "");
    // The edit works on the current object itself and does not replace it, so pointers held
    // elsewhere stay valid.
    EXPECT_EQ(get_hardware(), current);
    EXPECT_EQ(current->video_standard, vs_pal);
    EXPECT_EQ(current_raster(), VIDEO_RASTER(720, 576, a43));
    EXPECT_DOUBLE_EQ(world_box().Height(), 576.0);
    EXPECT_EQ(title->GetRaster(), VIDEO_RASTER(720, 576, a43));
}

// Releasing the settings stands for the end of a run: the next get_hardware() has to build them
// from the store.
TEST_F(VideoTest, StandardSurvivesARestartThroughTheStore)
{
    // The machine's value goes first, but only if it is PAL or NTSC, in small or capital letters;
    // otherwise the stored keyword counts. With neither usable, as with custom or an unknown word,
    // the start is NTSC.
    const struct {
        const char* name;
        const char* machine;    // the machine key's VideoStandard, or null
        const char* settings;   // the stored SETTINGS video_standard, or null
        int expected;
    } cases[] = {
        {"nothing stored", nullptr, nullptr, vs_ntsc},
        {"the settings' keyword", nullptr, "pal_16x9", vs_pal_16x9},
        {"a quoted keyword", nullptr, "\"1080i\"", vs_1080i},
        {"custom is no standard to start with", nullptr, "custom", vs_ntsc},
        {"not a keyword", nullptr, "secam", vs_ntsc},
        {"the machine's PAL first", "pal", "ntsc_16x9", vs_pal},
        {"the machine's NTSC first", "NTSC", "pal", vs_ntsc},
        {"a machine value of neither", "secam", "pal", vs_pal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the settings of the row before would still be current and the store would
        // not be read.
        release_hardware();
        // Both keys are cleared, so a row with a null entry really has nothing stored and does not
        // find the value of an earlier row.
        SETTINGS_STORE::DeleteKey(machine_root, "Software\\Quorvale Systems\\Quvib");
        SETTINGS_STORE::DeleteKey(user_root, "Software\\Quorvale Systems\\Vellastro Pro\\settings");
        if (c.machine)
            SETTINGS_STORE::OpenKey(machine_root, "Software\\Quorvale Systems\\Quvib", true, false)
                .SetText("VideoStandard", c.machine);
        if (c.settings)
            SETTINGS_STORE::OpenKey(user_root, "Software\\Quorvale Systems\\Vellastro Pro\\settings", true, false)
                .SetText("video_standard", c.settings);
        EXPECT_EQ(get_hardware()->video_standard, c.expected);
        // The raster is expected to be the standard's own, built straight from its number.
        EXPECT_EQ(current_raster(), VIDEO_RASTER(c.expected));
    }

    // A standard made current is what the next start finds.
    release_hardware();
    // A PAL or NTSC value here would win over the saved keyword, so the key is removed before the
    // standard is saved.
    SETTINGS_STORE::DeleteKey(machine_root, "Software\\Quorvale Systems\\Quvib");
    StartHardware();
    ASSERT_EQ(Run("@hardware = hardware video_standard=720p"), "");
    // The change of standard reaches the settings in memory; saving puts it in the store, where
    // the next start looks.
    ASSERT_EQ(SaveSettings(), 1);
    release_hardware();
    // The settings in memory are dropped as well. Otherwise the standard could be taken from them,
    // and the test would pass even if nothing had been saved.
    release_settings();
    EXPECT_EQ(get_hardware()->video_standard, vs_720p);
    EXPECT_EQ(current_raster(), VIDEO_RASTER(1280, 720, a169));
}
} // namespace
