// The titles of the title model's undo steps: the string ids its command rows carry as
// display names, registered once for the whole model.
#pragma once

enum MODEL_TITLE : unsigned {
    title_typing = 4701,
    title_selecting = 4702,
    title_find_replace = 4703,
    title_text_replace = 4704,
    title_text_to_field = 4705,
    title_tab = 4706,
    title_tab_clear = 4707,
    title_origin_change = 4708,
    title_translation = 4709,
    title_moving = 4710,
    title_positioning = 4711,
    title_scaling = 4712,
    title_sizing = 4713,
    title_width_change = 4714,
    title_height_change = 4715,
    title_rotation = 4716,
    title_skewing = 4717,
    title_layer_change = 4718,
};
