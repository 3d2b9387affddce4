/*
 * Turns typed C++ arguments into calls of named language commands. Each public function packs its
 * values as K_ARGS in the order of the command's parameters and hands them, with the caller's
 * flags, to one helper that looks the name up and runs the command through exec_command. The
 * lookup is repeated on every call, so no command pointer is kept here. The executor's result goes
 * back to the caller unchanged.
 */
#include "shell/recorded_calls.h"

#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kerror.h"

namespace
{
int32_t call_by_name(uint32_t flags, const char16_t* name, const K_ARGS& args)
{
    // The names are plain text, so a misspelt one still compiles and shows up here, at the first
    // call, through k_error.
    KCOMMAND* command = find_command(QString::fromUtf16(name));
    if (!command)
        k_error("Command '%s' not found", QString::fromUtf16(name));
    return exec_command(flags, nullptr, command, args);
}
} // namespace

int32_t call_file_save_as(uint32_t flags, const QString& name, int32_t type)
{
    // Unset holds the place of the second parameter, which then takes its default; without it type
    // would land there instead of third.
    return call_by_name(flags, u"file_save_as", {K_ARG(name), K_ARG::Unset(), K_ARG(type)});
}

int32_t call_file_info(uint32_t flags, const QString& name, bool quiet)
{
    // A flag travels as the integer 0 or 1.
    return call_by_name(flags, u"file_info", {K_ARG(name), K_ARG(int32_t(quiet))});
}

int32_t call_clear(uint32_t flags, int32_t type, int32_t document)
{
    return call_by_name(flags, u"clear", {K_ARG(type), K_ARG(document)});
}

int32_t call_replace_background(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"replace_background", {K_ARG(name), K_ARG(type)});
}

int32_t call_replace_layers(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"replace_layers", {K_ARG(name), K_ARG(type)});
}

int32_t call_replace_bgd_key(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"replace_bgd_key", {K_ARG(name), K_ARG(type)});
}

int32_t call_replace_texture(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"replace_texture", {K_ARG(name), K_ARG(type)});
}

int32_t call_file_append(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"file_append", {K_ARG(name), K_ARG(type)});
}

int32_t call_file_delete(uint32_t flags, const QString& name, bool quiet, bool confirm)
{
    // The order is name, quiet, confirm; the two flags look alike once converted, so swapping them
    // would go unnoticed by the compiler.
    return call_by_name(flags, u"file_delete", {K_ARG(name), K_ARG(int32_t(quiet)), K_ARG(int32_t(confirm))});
}

int32_t call_mkdir(uint32_t flags, const QString& name, bool quiet)
{
    return call_by_name(flags, u"mkdir", {K_ARG(name), K_ARG(int32_t(quiet))});
}

int32_t call_cd(uint32_t flags, const QString& name, int32_t type)
{
    return call_by_name(flags, u"cd", {K_ARG(name), K_ARG(type)});
}

int32_t call_cut(uint32_t flags, int32_t what)
{
    return call_by_name(flags, u"cut", {K_ARG(what)});
}

int32_t call_copy(uint32_t flags, int32_t what)
{
    return call_by_name(flags, u"copy", {K_ARG(what)});
}

int32_t call_paste(uint32_t flags, const QString& text)
{
    return call_by_name(flags, u"paste", {K_ARG(text)});
}
