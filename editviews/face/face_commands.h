// The custom typeface utility `cface` (table 1): import the current title or a picture file
// as a character of the custom typeface document, or delete one. Without a custom typeface
// document it does nothing.
#pragma once

#include <QString>
#include <cstdint>

enum CFACE_FUNCTION : int32_t { cface_import = 0, cface_importfile = 1, cface_delete = 2 };

// A code that can hold a custom character: not 0, not a lone surrogate, not a noncharacter.
bool is_custom_character_code(int32_t code);

// 1 when the function did its work, 0 when not (no typeface, a picture that gave no
// character, no character to delete).
int32_t cmd_cface(int32_t function, int32_t code, const QString& name);
// The menus' road: runs `cface` as a command, recorded for undo and learned.
int32_t call_cface(int32_t function, int32_t code, const QString& name = QString());
