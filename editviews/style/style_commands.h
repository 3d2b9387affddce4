// The commands that change the current style from the command language (`font_edit`,
// `look_replace`, `look_edit`, `detail_set`, `detail_edit`, `detail_insert`,
// `detail_delete`) and their record stubs. A style command without a style document makes
// one; `detail_set` alone does nothing then.
#pragma once

#include <cstdint>

class KOBJ;

// n: the number of values of the `params` list (the frame's list, which `edit` reads).
int32_t cmd_font_edit(int n);
void cmd_look_replace(KOBJ* look);
void cmd_look_edit(int n);
void cmd_detail_set(int32_t position);
void cmd_detail_edit(int32_t position, int n);
void cmd_detail_insert(KOBJ* detail, int32_t position);
void cmd_detail_delete(int32_t position);

int32_t call_look_replace(uint32_t flags, KOBJ* look);
int32_t call_detail_set(uint32_t flags, int32_t position);
int32_t call_detail_insert(uint32_t flags, KOBJ* detail, int32_t position);
int32_t call_detail_delete(uint32_t flags, int32_t position);
