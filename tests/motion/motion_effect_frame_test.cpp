// Single frames of a motion read from a .mot file, through effect_frame: layer 2 of three
// comes "Right to Home". Frame 0 is the program graphic; the last frame the preview at
// rest; a frame halfway shows layer 2 where its sprite's motion puts it, and ImageMagick's
// compare finds no pixel of that part different from the same part of the last frame
// moved by the offset. A motion file refused on reading fails the event with its message.
#include "tests/motion/effect_frame_fixture.h"

#include "klang/preference.h"
#include "core/world_coords.h"
#include "effects/effect_doc.h"
#include "effects/effect.h"
#include "model/kgen_doc.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/motion_sprite.h"
#include "motion/spline_motion_desc.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"

#include <QTemporaryDir>
#include <cmath>

namespace
{
class MotionEffectFrameTest : public EffectFrameTest {
protected:
    // Three layers of two letters, one under the other, over a solid background.
    void MakeTitle()
    {
        MakeSolid(*preview, 0xFF204060u);
        preview->SetBackgroundHidden(false);
        const DRECT world = render_world_box();
        double top = world.top - 20;
        for (const char* text : {"AB", "CD", "EF"}) {
            AddField(*preview, QString::fromLatin1(text), DRECT(world.left + 40, top, world.left + 400, top - 70));
            top -= 90;
        }
        ASSERT_EQ(preview->GetLayerCount(), 3);
    }
    // A motion of layer 2 coming "Right to Home", saved as a .mot file.
    QString SaveRightToHome(MOTION_DOC& motion, int layer_number = 2,
                            const QString& name = QStringLiteral("right_to_home.mot"))
    {
        KPTR<LAYER_MOTION_OBJ> layer(new LAYER_MOTION_OBJ(layer_number, 0, nullptr));
        layer->MakeDefaultMotion();
        POSN_MOTION_PARAM* x = layer->GetMotion()->Position(false);
        x->SetIgnored(false);
        x->SetPreset(1, true, 0.0);
        motion.Objects().AddTail(layer.get());
        const QString path = folder.filePath(name);
        EXPECT_EQ(motion.SaveNative(path, true, false), 1);
        return path;
    }
    // The field at the index (20 in the motion), one field a frame.
    FBUF* Frame(const QString& path, int field_index)
    {
        const QString text = QStringLiteral("effect_frame (motion motionname=\"%1\" rate=10 units=frames insert=0) "
                                            "frame=%2 field=%3 type=frame_per_field")
                                 .arg(path)
                                 .arg(field_index / 2)
                                 .arg(field_index % 2);
        return dynamic_cast<FBUF*>(Run(text));
    }
};

TEST_F(MotionEffectFrameTest, LayerTwoComesRightToHomeByItsOffset)
{
    MakeSolid(*program, 0xFFFFFFFF);
    MakeTitle();
    MOTION_DOC saved;
    const QString path = SaveRightToHome(saved);

    // Frame 0: the program graphic as it stands.
    KPTR<FBUF> first(Frame(path, 0));
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->HasPixels());
    ASSERT_EQ(first->Width(), 720);
    for (int y = 0; y < first->Height(); y += 7)
        for (int x = 0; x < first->Width(); x += 5)
            ASSERT_EQ(first->GetPixel(x, y), 0xFFFFFFFFu) << x << ", " << y;

    // Where the sprite's motion puts layer 2 halfway: the same motion applied here.
    MOTION_DOC motion;
    ASSERT_EQ(motion.OpenFile(path, 0), 1);
    KPTR<EFFECT> probe(new EFFECT());
    motion.BuildSprites(probe.get(), program.get(), preview.get());
    MOTION_SPRITE* moving = nullptr;
    for (int i = 0; i < motion.GetSpriteCount(); ++i)
        if (motion.GetSprite(i)->first_layer == 2 && motion.GetSprite(i)->last_layer == 2)
            moving = motion.GetSprite(i);
    ASSERT_NE(moving, nullptr);
    moving->Evaluate(0.5);
    const INT_RECT home = moving->sprite_rect;
    const int dx = moving->destination.left - home.left;
    EXPECT_EQ(moving->destination.top, home.top);
    // Coming from the right: halfway it is still to the right of home, on the raster.
    EXPECT_GT(dx, 0);
    // "Right" puts the layer just outside the raster's right edge, home its own place; the
    // eased curve is halfway at 0.5: half of the raster's right edge less the layer's left, to
    // the nearest dot.
    EXPECT_EQ(dx, std::lround((first->Width() - moving->extent_rect.left) / 2.0));
    ASSERT_LT(home.left + dx, first->Width());
    motion.ReleaseSprites();
    probe->ReleaseRenderings(true);

    KPTR<FBUF> middle(Frame(path, 10));
    KPTR<FBUF> last(Frame(path, 20));
    ASSERT_TRUE(middle && last);
    // The part of layer 2 still on the raster, halfway and at home.
    const int visible = std::min(home.right + dx, middle->Width()) - (home.left + dx);
    const INT_RECT shown(home.left + dx, home.top, home.left + dx + visible, home.bottom);
    const INT_RECT at_home(home.left, home.top, home.left + visible, home.bottom);
    const QString shown_file = folder.filePath(QStringLiteral("halfway.png"));
    const QString home_file = folder.filePath(QStringLiteral("home.png"));
    ASSERT_TRUE(save_part(*middle, shown, shown_file));
    ASSERT_TRUE(save_part(*last, at_home, home_file));
    EXPECT_EQ(pixels_differing(shown_file, home_file), 0) << "layer 2 moved by " << dx;
    // The picture halfway is neither end's.
    const QString middle_all = folder.filePath(QStringLiteral("middle_all.png"));
    const QString last_all = folder.filePath(QStringLiteral("last_all.png"));
    const INT_RECT all(0, 0, middle->Width(), middle->Height());
    ASSERT_TRUE(save_part(*middle, all, middle_all));
    ASSERT_TRUE(save_part(*last, all, last_all));
    EXPECT_GT(pixels_differing(middle_all, last_all), 0);
}

TEST_F(MotionEffectFrameTest, AnEmptyMotionFileFailsTheFrameWithItsMessage)
{
    MakeSolid(*program, 0xFFFFFFFF);
    MakeTitle();
    MOTION_DOC empty;
    const QString path = folder.filePath(QStringLiteral("empty.mot"));
    ASSERT_EQ(empty.SaveNative(path, true, false), 1);
    shown.clear();
    Run(QStringLiteral("effect_frame (motion motionname=\"%1\" rate=10 units=frames insert=0) frame=4").arg(path));
    const QString said = shown.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("Cannot play motion. No motion specified!"))) << qPrintable(said);
}

TEST_F(MotionEffectFrameTest, AnotherMotionFileIsAnotherPictureAtTheSameRate)
{
    MakeSolid(*program, 0xFFFFFFFF);
    MakeTitle();
    struct CASE {
        const char* name;
        int first_layer;
        const char* first_file;
        int second_layer;
        const char* second_file;
    };
    // File names differ in case only: two files here.
    const CASE cases[] = {
        {"another layer moves", 2, "layer_two.mot", 1, "layer_one.mot"},
        {"names differing in case", 2, "fly.mot", 3, "Fly.mot"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MOTION_DOC first_motion;
        MOTION_DOC second_motion;
        const QString first = SaveRightToHome(first_motion, c.first_layer, QLatin1String(c.first_file));
        const QString second = SaveRightToHome(second_motion, c.second_layer, QLatin1String(c.second_file));
        KPTR<FBUF> second_alone(Frame(second, 10));
        KPTR<FBUF> first_middle(Frame(first, 10));
        KPTR<FBUF> second_again(Frame(second, 10));
        ASSERT_TRUE(second_alone && first_middle && second_again);
        EXPECT_TRUE(pixels_of(*first_middle) != pixels_of(*second_alone)) << "the first file's own motion";
        EXPECT_TRUE(pixels_of(*second_again) == pixels_of(*second_alone)) << "the second file's motion again";
    }
}
} // namespace
