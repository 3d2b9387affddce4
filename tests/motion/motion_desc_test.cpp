// Motion descriptions: the schema each form is written with, what a lower schema leaves
// out, the refusals of the features this machine cannot play (in their order, on saving a
// file and on loading one, never in undo records), and damaged bodies: truncated, with a
// raised schema, or with a number that is not finite.
#include "motion_records_fixture.h"

#include "effects/dve_plugin.h"
#include "effects/dve_type_ref.h"
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_desc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motion/sprite.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// A fresh incoming description: every channel ignored at its default.
KPTR<SPLINE_MOTION_DESC> default_desc()
{
    KPTR<GRAPHIC_MOTION_OBJ> object(new GRAPHIC_MOTION_OBJ(0, nullptr));
    return KPTR<SPLINE_MOTION_DESC>(static_cast<SPLINE_MOTION_DESC*>(object->GetMotion()->Clone()));
}

void live(SPLINE_MOTION_DESC& desc, int channel, double y0, double y1)
{
    MOTION_PARAM* param = desc.Channel(channel);
    KPTR<CURVE> curve(make_easing_curve(0, y0, y1));
    param->SetCurve(curve.get());
    param->SetIgnored(false);
}

QByteArray desc_bytes(SPLINE_MOTION_DESC& desc)
{
    return stored_bytes([&](ARCHIVE& a) { desc.Serialize(a); });
}

// A memory file that notes where each eight-byte value was written.
class DOUBLE_FINDER : public MEMFILE {
public:
    void Write(const void* buffer, int64_t count) override
    {
        if (count == 8)
            doubles.push_back(Position());
        MEMFILE::Write(buffer, count);
    }
    std::vector<int64_t> doubles;
};

const QString positioning =
    "Cannot read motion files with absolute, left to right, or top to bottom positioning on this machine.";
const QString scaling = "Cannot read motion files with scaling > 100% on this machine.";
const QString plugins = "Cannot read motion files with DVE plugins on this machine.";
const QString rotation = "Cannot read motion files with rotation on this machine.";
const QString progress = "Cannot read motion files with 'DVE effect progress' on this machine.";
const QString blur = "Cannot read motion files with blur on this machine.";
} // namespace

TEST(MotionDescTest, TheSchemaWrittenCarriesTheLiveChannels)
{
    struct CASE {
        const char* name;
        std::function<void(SPLINE_MOTION_DESC&)> change;
        uint16_t schema;
    };
    const CASE cases[] = {
        {"all ignored", [](SPLINE_MOTION_DESC&) {}, 1},
        {"live progress", [](SPLINE_MOTION_DESC& d) { live(d, channel_dve_progress, 0, 1); }, 2},
        {"live X blur", [](SPLINE_MOTION_DESC& d) { live(d, channel_x_blur, 0, 1); }, 3},
        {"live Y blur and progress",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_y_blur, 0, 1);
             live(d, channel_dve_progress, 0, 1);
         },
         3},
    };
    for (const CASE& c : cases) {
        KPTR<SPLINE_MOTION_DESC> desc = default_desc();
        c.change(*desc);
        EXPECT_EQ(desc->GetSchemaToWrite(), c.schema) << c.name;
        // Memory images carry every channel; a file only those its schema holds.
        const QByteArray bytes = desc_bytes(*desc);
        EXPECT_EQ(uint8_t(bytes[0]), 3) << c.name;
        if (c.schema == 1)
            EXPECT_EQ(uint8_t(stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); }, ARCHIVE_KIND::file)[0]), 1);
        // Read as a motion object reads it: into a copy of what it had.
        KPTR<SPLINE_MOTION_DESC> back(static_cast<SPLINE_MOTION_DESC*>(desc->Clone()));
        EXPECT_TRUE(read_bytes(bytes, [&](ARCHIVE& a) { back->Serialize(a); })) << c.name;
        EXPECT_TRUE(back->IsEquivalent(desc.get())) << c.name;
    }
    // Schema 1 carries neither progress nor blur: they come back ignored (a new description
    // with its class defaults), and a file reads the description without a refusal.
    KPTR<SPLINE_MOTION_DESC> desc = default_desc();
    const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); }, ARCHIVE_KIND::file);
    KPTR<SPLINE_MOTION_DESC> back(new SPLINE_MOTION_DESC);
    for (int c : {channel_dve_progress, channel_x_blur, channel_y_blur})
        back->Channel(c)->SetIgnored(false);
    EXPECT_EQ(refusal_of([&] { read_bytes(bytes, [&](ARCHIVE& a) { back->Serialize(a); }, ARCHIVE_KIND::file); }),
              QString());
    for (int c : {channel_dve_progress, channel_x_blur, channel_y_blur}) {
        EXPECT_TRUE(back->Channel(c)->IsIgnored()) << c;
        EXPECT_EQ(back->Channel(c)->GetCurve(), nullptr) << c;
    }
}

TEST(MotionDescTest, FilesRefuseWhatThisMachineCannotPlayInOrder)
{
    struct CASE {
        const char* name;
        std::function<void(SPLINE_MOTION_DESC&)> change;
        QString message;
    };
    const auto preset = [](bool vertical, int p) {
        return [=](SPLINE_MOTION_DESC& d) { d.Position(vertical)->SetPreset(p, !vertical, 0.5); };
    };
    const CASE cases[] = {
        {"nothing live", [](SPLINE_MOTION_DESC&) {}, QString()},
        {"X left to right", preset(false, 2), positioning},
        {"X absolute to home", preset(false, 7), positioning},
        {"X absolute", preset(false, 8), positioning},
        {"X top to bottom is fine on X", preset(false, 5), QString()},
        {"Y left to right is fine on Y", preset(true, 2), QString()},
        {"Y top to bottom", preset(true, 5), positioning},
        {"Y absolute", preset(true, 8), positioning},
        {"Y scale ending at 1.2", [](SPLINE_MOTION_DESC& d) { live(d, channel_y_scale, 1, 1.2); }, scaling},
        {"X scale starting at 1.5 while ignored",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_x_scale, 1.5, 1);
             d.Channel(channel_x_scale)->SetIgnored(true);
         },
         scaling},
        {"Y scale ending at 0.5", [](SPLINE_MOTION_DESC& d) { live(d, channel_y_scale, 1, 0.5); }, QString()},
        {"plug-in kind", [](SPLINE_MOTION_DESC& d) { d.motion_kind = 7; }, plugins},
        {"live Z rotation", [](SPLINE_MOTION_DESC& d) { live(d, channel_z_rotation, 0, 90); }, rotation},
        {"live progress", [](SPLINE_MOTION_DESC& d) { live(d, channel_dve_progress, 0, 1); }, progress},
        {"live Y blur", [](SPLINE_MOTION_DESC& d) { live(d, channel_y_blur, 0, 1); }, blur},
        {"kern, skew and opacity play",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_kern, 0, 50);
             live(d, channel_skew, 0, 10);
             live(d, channel_opacity, 0, 1);
         },
         QString()},
        // Several at once: the first in the order of the body wins.
        {"positioning before scaling",
         [&](SPLINE_MOTION_DESC& d) {
             live(d, channel_x_scale, 2, 2);
             preset(true, 8)(d);
         },
         positioning},
        {"scaling before the kind",
         [](SPLINE_MOTION_DESC& d) {
             d.motion_kind = 7;
             live(d, channel_x_scale, 2, 2);
         },
         scaling},
        {"the kind before rotation",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_x_rotation, 0, 90);
             d.motion_kind = 7;
         },
         plugins},
        {"rotation before progress and blur",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_x_blur, 0, 1);
             live(d, channel_dve_progress, 0, 1);
             live(d, channel_y_rotation, 0, 90);
         },
         rotation},
        {"progress before blur",
         [](SPLINE_MOTION_DESC& d) {
             live(d, channel_x_blur, 0, 1);
             live(d, channel_dve_progress, 0, 1);
         },
         progress},
        {"an attached plug-in first",
         [&](SPLINE_MOTION_DESC& d) {
             preset(false, 8)(d);
             KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
             d.SetPlugin(plugin.get());
         },
         plugins},
    };
    for (const CASE& c : cases) {
        KPTR<SPLINE_MOTION_DESC> desc = default_desc();
        c.change(*desc);
        // Saving a file refuses before anything is written.
        QByteArray file_bytes;
        EXPECT_EQ(refusal_of([&] { file_bytes = stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); }, ARCHIVE_KIND::file); }),
                  c.message)
            << c.name << " (save)";
        // An undo record carries it whole; read as a file it is refused the same way.
        const QByteArray bytes = desc_bytes(*desc);
        KPTR<SPLINE_MOTION_DESC> back(static_cast<SPLINE_MOTION_DESC*>(default_desc()->Clone()));
        EXPECT_TRUE(read_bytes(bytes, [&](ARCHIVE& a) { back->Serialize(a); })) << c.name;
        EXPECT_TRUE(back->IsEquivalent(desc.get())) << c.name;
        KPTR<SPLINE_MOTION_DESC> loaded(new SPLINE_MOTION_DESC);
        EXPECT_EQ(refusal_of([&] { read_bytes(bytes, [&](ARCHIVE& a) { loaded->Serialize(a); }, ARCHIVE_KIND::file); }),
                  c.message)
            << c.name << " (load)";
    }
}

TEST(MotionDescTest, ReversalReachesEveryChannel)
{
    KPTR<SPLINE_MOTION_DESC> desc = default_desc();
    // Skewed shapes, so that a reversal shows: each channel's value at t becomes
    // 1 - (its value at 1 - t), held to 0..1.
    for (int c = 1; c <= channel_count; ++c) {
        KPTR<CURVE> curve(make_easing_curve(1, 0.0, 1.0));
        desc->Channel(c)->SetCurve(curve.get());
    }
    KPTR<SPLINE_MOTION_DESC> before(static_cast<SPLINE_MOTION_DESC*>(desc->Clone()));
    desc->Reverse();
    for (int c = 1; c <= channel_count; ++c)
        for (double t : {0.0, 0.3, 0.5, 1.0})
            EXPECT_NEAR(desc->Channel(c)->GetValue(t), 1.0 - before->Channel(c)->GetValue(1.0 - t), 0.011)
                << c << " at " << t;
    EXPECT_EQ(desc->Channel(0), nullptr);
    EXPECT_EQ(desc->Channel(14), nullptr);
}

TEST(MotionDescTest, ChannelNamesAndOrder)
{
    const char* const names[] = {"X Position", "Y Position", "X Scale", "Y Scale", "X Rotate",
                                 "Y Rotate",   "Z Rotate",   "Skew",    "Kern",    "Opacity",
                                 "Effect Progress", "X Blur", "Y Blur"};
    const int orders[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11, 12, 13};
    for (int c = 1; c <= channel_count; ++c) {
        EXPECT_EQ(motion_channel_name(c), QString(names[c - 1]));
        EXPECT_EQ(motion_channel_editor_order(c), orders[c - 1]);
    }
    EXPECT_EQ(motion_channel_name(14), QString());
    EXPECT_EQ(motion_position_preset_name(2), QStringLiteral("Left to Right"));
    EXPECT_EQ(motion_position_preset_name(9), QStringLiteral("Offset"));
}

TEST(MotionDescTest, TheFixedFormKeepsItsFields)
{
    // Schema 3: no skew, kern or plug-in; read back unchanged.
    KPTR<MOTION_DESC> plain(new MOTION_DESC(0.5, 1.0, 2, 1.0, 0.75, 3, 1, 2, 4, 3, 0, 5, 0, 0, 0, 0, 0, 0, 6, 0, 0,
                                            0, 0, 0.25, 1.0, 5, 0.1, 0.9, 0.2, 0.3, 1, 4, nullptr));
    EXPECT_EQ(plain->GetSchemaToWrite(), 3);
    const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { plain->Serialize(a); });
    KPTR<MOTION_DESC> back(new MOTION_DESC);
    EXPECT_TRUE(read_bytes(bytes, [&](ARCHIVE& a) { back->Serialize(a); }, ARCHIVE_KIND::file));
    EXPECT_TRUE(back->IsEquivalent(plain.get()));
    EXPECT_EQ(stored_bytes([&](ARCHIVE& a) { back->Serialize(a); }).toHex(), bytes.toHex());
    // A copy keeps the opacity easing code.
    KPTR<MOTION_DESC> copy(static_cast<MOTION_DESC*>(plain->Clone()));
    EXPECT_EQ(copy->opacity_easing, 5u);
    EXPECT_TRUE(copy->IsEquivalent(plain.get()));

    struct CASE {
        const char* name;
        std::function<void(MOTION_DESC&)> change;
        uint16_t schema;
    };
    const CASE cases[] = {
        {"exit kern 20", [](MOTION_DESC& d) { d.exit_kern = 20; }, 6},
        {"entry skew", [](MOTION_DESC& d) { d.entry_skew = -3; }, 6},
        {"a plug-in",
         [](MOTION_DESC& d) {
             KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
             plugin->SetEffect(2);
             d.SetPlugin(plugin.get());
         },
         5},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_DESC> desc(new MOTION_DESC);
        c.change(*desc);
        EXPECT_EQ(desc->GetSchemaToWrite(), c.schema) << c.name;
        const QByteArray written = stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); });
        KPTR<MOTION_DESC> read(new MOTION_DESC);
        EXPECT_TRUE(read_bytes(written, [&](ARCHIVE& a) { read->Serialize(a); })) << c.name;
        EXPECT_TRUE(read->IsEquivalent(desc.get())) << c.name;
    }
}

TEST(MotionDescTest, TheFixedFormRefusesRotationAndPluginsInFiles)
{
    for (const int axis : {0, 1, 2}) {
        for (const bool exit : {false, true}) {
            KPTR<MOTION_DESC> desc(new MOTION_DESC);
            (exit ? desc->exit_rotation : desc->entry_rotation)[axis] = 0.0001;
            const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); });
            KPTR<MOTION_DESC> read(new MOTION_DESC);
            EXPECT_EQ(refusal_of([&] { read_bytes(bytes, [&](ARCHIVE& a) { read->Serialize(a); }); }), QString());
            KPTR<MOTION_DESC> file(new MOTION_DESC);
            EXPECT_EQ(refusal_of([&] { read_bytes(bytes, [&](ARCHIVE& a) { file->Serialize(a); }, ARCHIVE_KIND::file); }),
                      rotation);
        }
    }
    KPTR<MOTION_DESC> desc(new MOTION_DESC);
    KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
    desc->SetPlugin(plugin.get());
    EXPECT_EQ(refusal_of([&] { stored_bytes([&](ARCHIVE& a) { desc->Serialize(a); }, ARCHIVE_KIND::file); }), plugins);
    // Schema 4 carries the older DVE record, read and dropped; a pattern is refused.
    for (const uint16_t pattern : {uint16_t(0), uint16_t(5)}) {
        BYTES body;
        body.u16(4).f64(1).f64(1).f64(1).f64(1).f64(0).f64(0);
        body.u16(3).u16(pattern).u16(0);
        for (int i = 0; i < 9; ++i)
            body.f64(0);
        body.u32(0);
        for (double v : {1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0})
            body.f64(v);
        for (int i = 0; i < 11; ++i)
            body.u32(i == 5 ? 5 : 0);
        KPTR<MOTION_DESC> read(new MOTION_DESC);
        QString message;
        bool whole = false;
        message = refusal_of([&] { whole = read_bytes(body.get(), [&](ARCHIVE& a) { read->Serialize(a); }); });
        EXPECT_EQ(message, pattern ? plugins : QString()) << pattern;
        if (!pattern) {
            EXPECT_TRUE(whole);
            EXPECT_EQ(read->GetPlugin(), nullptr);
            EXPECT_EQ(read->end_time, 1.0);
        }
    }
}

TEST(MotionDescTest, DamagedBodiesAreRefused)
{
    struct CASE {
        const char* name;
        std::function<KOBJ*()> make;
    };
    KPTR<SPLINE_MOTION_DESC> live_desc = default_desc();
    live(*live_desc, channel_x_blur, 0, 1);
    const CASE cases[] = {
        {"word object with a detail range",
         [&] {
             auto* word = new WORD_MOTION_OBJ(LAYER_DESC(QStringLiteral("Names")), QStringLiteral("1-3"), 1,
                                              static_cast<SPLINE_MOTION_DESC*>(live_desc->Clone()));
             word->GetMotion()->timing = MOTION_TIMING(0.125, 0.75, 0.5, 2.5, 3.5, 1, 2);
             return static_cast<KOBJ*>(word);
         }},
        {"graphic sprite",
         [] {
             auto* sprite = new GRAPHIC_SPRITE;
             sprite->GetDescription()->entry_opacity = 0.25;
             sprite->GetDescription()->exit_kern = 12.5;
             return static_cast<KOBJ*>(sprite);
         }},
        {"spline description",
         [&] { return static_cast<KOBJ*>(live_desc->Clone()); }},
        {"fixed description",
         [] {
             return static_cast<KOBJ*>(new MOTION_DESC(0.5, 1.0, 2, 1.0, 0.75, 3, 1, 2, 4, 3, 0, 5, 1, 2, 3, 4, 5, 6,
                                                       6, 7, 8, 9, 10, 0.25, 1.0, 5, 0.1, 0.9, 0.2, 0.3, 1, 4,
                                                       nullptr));
         }},
    };
    for (const CASE& c : cases) {
        KPTR<KOBJ> object(c.make());
        // Where the writer put its doubles: every eight-byte write.
        DOUBLE_FINDER image;
        {
            ARCHIVE archive(&image, ARCHIVE::store);
            object->Serialize(archive);
        }
        const QByteArray bytes(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
        const auto read = [&](const QByteArray& b) {
            return refusal_of([&] {
                KPTR<KOBJ> fresh(static_cast<KOBJ*>(object->GetSerialClass()->CreateObject()));
                read_bytes(b, [&](ARCHIVE& a) { fresh->Serialize(a); });
            });
        };
        EXPECT_EQ(read(bytes), QString()) << c.name;
        for (int cut = 0; cut < bytes.size(); ++cut)
            EXPECT_NE(read(bytes.left(cut)), QString()) << c.name << " cut at " << cut;
        QByteArray raised = bytes;
        raised[0] = char(raised[0] + 7);
        EXPECT_TRUE(read(raised).startsWith("Incompatible")) << c.name;
        // Every double of the body made NaN or infinite in turn is refused (the zeros are
        // skipped: the placeholders of older layouts, which are read and dropped, are 0).
        int refused = 0;
        for (const int64_t at : image.doubles) {
            double v;
            std::memcpy(&v, bytes.constData() + at, 8);
            if (v == 0.0)
                continue;
            for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
                QByteArray damaged = bytes;
                std::memcpy(damaged.data() + at, &bad, 8);
                EXPECT_NE(read(damaged), QString()) << c.name << " at " << at;
                ++refused;
            }
        }
        EXPECT_GT(refused, 4) << c.name;
    }
}
