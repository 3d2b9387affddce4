// The renderer and the title model prepare and place any shader's fill through
// prepare_fill and apply_fill: the shaders whose fill is a picture (ramps, textures, clips)
// answer them, the others (colours, keyholes, live video, none at all) have nothing to
// prepare or place and are passed by untouched.
#include "pixels/color_shader.h"
#include "render/clip_shader.h"
#include "render/keyhole.h"
#include "render/picture_fill.h"
#include "render/ramp.h"
#include "render/texture.h"

#include <gtest/gtest.h>

TEST(PictureFill, OnlyTheShadersWithAPictureArePreparedAndPlaced)
{
    const struct {
        const char* name;
        KPTR<SHADER> shader;
        bool picture;
    } cases[] = {
        {"colour", KPTR<SHADER>(new KCOLOR(color_model_rgb, 1, 2, 3, 100)), false},
        {"keyhole", KPTR<SHADER>(new KEYHOLE), false},
        {"live video", KPTR<SHADER>(new VIDEO_SHDR), false},
        {"none", KPTR<SHADER>(), false},
        {"ramp", KPTR<SHADER>(new RAMP), true},
        {"texture", KPTR<SHADER>(new TEXTURE), true},
        {"clip", KPTR<SHADER>(new CLIP_SHDR), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SHADER* shader = c.shader.get();
        PICTURE_FILL* fill = picture_fill(shader);
        EXPECT_EQ(fill != nullptr, c.picture);
        if (c.picture) {
            EXPECT_EQ(dynamic_cast<SHADER*>(fill), shader);
            continue;
        }
        EXPECT_EQ(prepare_fill(shader, nullptr), nullptr);
        apply_fill(shader, nullptr, nullptr);
        if (shader)
            EXPECT_EQ(shader->change_stamp, 0u);
    }
}
