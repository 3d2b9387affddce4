/*
 * Runs a dialog hook over a clone of the settings and copies back just the fields that dialog is
 * about. The hooks sit in one file-wide object, which is replaced whole. An unset hook makes the
 * matching run function return false before any dialog opens.
 */
#include "shell/file_options.h"

#include "klang/settings.h"

namespace
{
FILE_OPTIONS_HOOKS g_hooks;

KPTR<SETTINGS> settings_copy()
{
    // The result is null when there are no settings, so both callers test the copy before they
    // dereference it.
    SETTINGS* settings = GetSettings();
    return KPTR<SETTINGS>(settings ? static_cast<SETTINGS*>(settings->Clone()) : nullptr);
}
} // namespace

void set_file_options_hooks(const FILE_OPTIONS_HOOKS& hooks)
{
    g_hooks = hooks;
}

const FILE_OPTIONS_HOOKS& file_options_hooks()
{
    return g_hooks;
}

bool file_options_available(bool save)
{
    return save ? bool(g_hooks.save_options) : bool(g_hooks.open_options);
}

bool run_file_open_options(QWidget* parent, const QString& file)
{
    KPTR<SETTINGS> edited = settings_copy();
    if (!edited || !g_hooks.open_options || !g_hooks.open_options(parent, file, *edited))
        return false;
    SETTINGS* settings = GetSettings();
    settings->nonnative_aspect = edited->nonnative_aspect;
    settings->unknown_resolution = edited->unknown_resolution;
    return true;
}

bool run_file_save_options(QWidget* parent, int32_t* auto_comment)
{
    KPTR<SETTINGS> edited = settings_copy();
    if (!edited || !g_hooks.save_options || !g_hooks.save_options(parent, *edited))
        return false;
    // Whatever else the dialog changed in the copy is dropped here: just the five fields below
    // reach the real settings.
    SETTINGS* settings = GetSettings();
    settings->auto_comment = edited->auto_comment;
    settings->glyph_record = edited->glyph_record;
    settings->bitmap_record = edited->bitmap_record;
    settings->use_file_compression = edited->use_file_compression;
    settings->export_with_key = edited->export_with_key;
    if (auto_comment)
        *auto_comment = edited->auto_comment;
    return true;
}
