// The command texts of the preset looks, one per preset in order (model/look_preset_table.cpp).
#pragma once

#include "model/look.h"

extern const char16_t* const preset_look_texts[preset_look_total];
