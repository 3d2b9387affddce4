/*
 * Carries out the desktop's part of start-up as separate steps and undoes them in one shut-down
 * call. Two file-level flags link the two halves: one lets opened or saved paths into the recent
 * files, the other records that the layout variable is installed. A failed registration is only
 * logged and start-up goes on, while the typeface check hands its caller a verdict. The manager
 * belongs to whoever receives the pointer, so the shut-down here does not destroy it.
 */
#include "shell/desktop_startup.h"

#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/settings.h"
#include "klang/presenter.h"
#include "platform/font_lookup.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/shell_registration.h"
#include "shell/window_layout.h"

#include <QCoreApplication>

namespace
{
bool g_recent_kept = false;
bool g_sysvar_installed = false;
} // namespace

void desktop_step_recent_files(const QString& profile_key)
{
    recent_files_load(profile_key, 4);
    g_recent_kept = true;
}

void desktop_add_recent_file(const QString& path)
{
    if (g_recent_kept)
        recent_files_add(path);
}

bool desktop_step_typeface_check()
{
    // The dialogs' own face is the toolkit's here, so the default face is the one that
    // must be found (an alias such as Liberation Sans for Arial counts).
    const QString face = default_font_name();
    font_lookup::FONT_MATCH match;
    // Only success counts; the details in the match are dropped.
    if (font_lookup::find_font(face, false, false, &match))
        return true;
    const QString text = QStringLiteral("Expected typeface '%1' not found. Program will not perform properly."
                                        "You may use Control Panel Fonts to install this font. "
                                        "Press OK to continue or CANCEL to terminate the application.")
                             .arg(face);
    // Any answer but Cancel continues without the typeface.
    return presenter().MessageBox(text, MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) != MB_ANSWER_CANCEL;
}

void desktop_step_layout_list()
{
    install_layout_sysvar();
    g_sysvar_installed = true;
    get_layout_list();
}

std::unique_ptr<DESKTOP_MANAGER> desktop_step_manager(MAIN_FRAME* frame)
{
    return std::make_unique<DESKTOP_MANAGER>(frame);
}

void desktop_step_shell_open(MAIN_FRAME* frame, const DOC_MANAGER& manager)
{
    if (frame)
        frame->setAcceptDrops(true);
    if (!register_shell_open(QCoreApplication::applicationFilePath(), manager))
        log_write(QStringLiteral("The desktop entry could not be written\n"));
}

void desktop_step_file_types(const DOC_MANAGER& manager)
{
    if (!register_file_types(manager))
        log_write(QStringLiteral("The file types could not be written\n"));
}

void desktop_step_bars_and_layout(MAIN_FRAME* frame)
{
    const SETTINGS* settings = GetSettings();
    // With no settings object both bars are shown; with one, a false status_bar hides the status
    // bar.
    show_window_of_kind(select_status_bar, !settings || settings->status_bar, false, layout_channel_any, 1, 0, 1);
    show_window_of_kind(select_text_bar, !settings || settings->text_bar, false, layout_channel_any, 1, 0, 1);
    // The preview window comes with the channel controller that makes the preview graphic.
    show_window_of_kind(select_preview, true, true, layout_channel_any, 1, 0, 0);
    if (frame)
        frame->update();
    // Applied last, once the bars and preview have their initial state; without a list they simply
    // keep it.
    if (LAYOUT_LIST* list = get_layout_list())
        list->ApplyStartupLayout();
}

void desktop_shutdown()
{
    // Cleared before the reset, so a path added later is ignored instead of refilling the emptied
    // list.
    g_recent_kept = false;
    recent_files_reset();
    // Skips the uninstall when the layout step never ran or a shut-down has already undone it.
    if (g_sysvar_installed) {
        uninstall_layout_sysvar();
        g_sysvar_installed = false;
    }
    release_layout_lists();
}
