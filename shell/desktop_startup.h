// The desktop's part of start-up and shut-down, as the application object runs it: the
// recent files, the required typeface, the layout list, the desktop manager, the shell's
// file types, the bars and the start-up layout.
#pragma once

#include <QString>
#include <memory>

class DESKTOP_MANAGER;
class DOC_MANAGER;
class MAIN_FRAME;

// Four recent files from the profile; documents opened and saved join them.
void desktop_step_recent_files(const QString& profile_key);
// A document's file, opened or saved, joins the recent files while the desktop keeps them;
// nothing before the step above or after shut-down (headless runs, the renderer).
void desktop_add_recent_file(const QString& path);
// The default typeface must be installed; false when the operator cancels the start.
bool desktop_step_typeface_check();
// "@layout_list" and the three lists (the user's read from the settings store).
void desktop_step_layout_list();
// The desktop manager (frames for documents from now on).
std::unique_ptr<DESKTOP_MANAGER> desktop_step_manager(MAIN_FRAME* frame);
// Files dropped on the main window are opened; the desktop entry names the program.
void desktop_step_shell_open(MAIN_FRAME* frame, const DOC_MANAGER& manager);
// The MIME types of the document kinds that name a file type.
void desktop_step_file_types(const DOC_MANAGER& manager);
// The status and text bars as the settings say, the preview window, the start-up layout.
void desktop_step_bars_and_layout(MAIN_FRAME* frame);
// Undoes what the steps installed (the manager itself is the caller's).
void desktop_shutdown();
