// Typed callers of the commands of the files, windows and system table whose routines have
// no caller beside them: menus, buttons and document code run these commands through them
// as recorded, undoable command text. Each calls its command by name, through the executor,
// so it reaches whatever routine the command's row holds. Arguments not given take their
// parameters' defaults; with EXEC_BUILD_ONLY the call is only built.
#pragma once

#include <QString>
#include <cstdint>

int32_t call_file_save_as(uint32_t flags, const QString& name, int32_t type);
int32_t call_file_info(uint32_t flags, const QString& name, bool quiet);
int32_t call_clear(uint32_t flags, int32_t type, int32_t document);
int32_t call_replace_background(uint32_t flags, const QString& name, int32_t type);
int32_t call_replace_layers(uint32_t flags, const QString& name, int32_t type);
int32_t call_replace_bgd_key(uint32_t flags, const QString& name, int32_t type);
int32_t call_replace_texture(uint32_t flags, const QString& name, int32_t type);
int32_t call_file_append(uint32_t flags, const QString& name, int32_t type);
int32_t call_file_delete(uint32_t flags, const QString& name, bool quiet, bool confirm);
int32_t call_mkdir(uint32_t flags, const QString& name, bool quiet);
int32_t call_cd(uint32_t flags, const QString& name, int32_t type);
int32_t call_cut(uint32_t flags, int32_t what);
int32_t call_copy(uint32_t flags, int32_t what);
int32_t call_paste(uint32_t flags, const QString& text);
