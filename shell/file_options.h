// The options button of the program's file dialog. The open options (how a picture is
// fitted to the raster when it is opened) and the save options (how graphics and exported
// pictures are written) are dialogs of the file formats; they plug in through these hooks.
// Each dialog edits a copy of SETTINGS: OK writes back the settings it is about, Cancel
// changes nothing.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;
class SETTINGS;

struct FILE_OPTIONS_HOOKS {
    // The open options for the file the dialog names, over the copy; true on OK.
    std::function<bool(QWidget* parent, const QString& file, SETTINGS& edited)> open_options;
    // The save options over the copy; true on OK.
    std::function<bool(QWidget* parent, SETTINGS& edited)> save_options;
};
void set_file_options_hooks(const FILE_OPTIONS_HOOKS& hooks);
const FILE_OPTIONS_HOOKS& file_options_hooks();

// The file dialog has an options button to offer.
bool file_options_available(bool save);
// The options button of an open dialog: on OK nonnative_aspect and unknown_resolution are
// written back; true then.
bool run_file_open_options(QWidget* parent, const QString& file);
// The options button of a save dialog: on OK auto_comment, glyph_record, bitmap_record,
// use_file_compression and export_with_key are written back, and auto_comment (when
// given) receives the dialog's automatic-comment choice; true then.
bool run_file_save_options(QWidget* parent, int32_t* auto_comment = nullptr);
