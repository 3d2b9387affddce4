// The accessors of the system variables that read and set the current graphic's tree:
// @root, @layer, @layer_number, @layer_count and @auto_update_result.
#pragma once

struct KVAL;
struct SYSVAR_ROW;

void root_sysvar_get(KVAL& result, SYSVAR_ROW* row);
int root_sysvar_set(const KVAL& value, SYSVAR_ROW* row);
void layer_sysvar_get(KVAL& result, SYSVAR_ROW* row);
void layer_number_sysvar_get(KVAL& result, SYSVAR_ROW* row);
int layer_number_sysvar_set(const KVAL& value, SYSVAR_ROW* row);
void layer_count_sysvar_get(KVAL& result, SYSVAR_ROW* row);
void auto_update_result_sysvar_get(KVAL& result, SYSVAR_ROW* row);
