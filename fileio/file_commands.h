// The file commands of the command language (file_open, file_save, file_save_as,
// file_util, device_util, hires_record), the validators of file-name parameters, and the
// system variables @working_dir and @current_dir. The rows register themselves; start-up
// calls install_file_commands once the language runs.
#pragma once

#include <QString>
#include <cstdint>

struct KVAL;
class KPARAM;
struct FILE_SAVE_ARGS;

// A text that is not empty; an empty one sets the parameter error "No file name supplied".
int validate_file_name(KVAL& value, KPARAM* param);
// Any text, the empty one included.
int validate_optional_file_name(KVAL& value, KPARAM* param);
int require_file_name(const QString& name);

// 1 when a document received the file, else 0; a received file is announced (notice 9276
// on the graphic channel, with the document's kind and the document).
int32_t cmd_file_open(const QString& name, int32_t type, bool quiet, bool searchpath, int32_t nonnative_aspect,
                      int32_t unknown_resolution);
// The record stub of file_open; the options not named keep their defaults.
int32_t call_file_open(uint32_t flags, const QString& name, int32_t type, bool quiet = false,
                       bool searchpath = false);
int32_t cmd_file_save(const FILE_SAVE_ARGS& args);
int32_t cmd_file_save_as(const FILE_SAVE_ARGS& args);
// The value of a file or device question (an integer, a real, a text or none).
void cmd_file_util(const QString& file, int32_t function, const QString& directory, int32_t type, KVAL& result);
void cmd_device_util(const QString& name, int32_t function, KVAL& result);
void cmd_hires_record();

// The accessors of @working_dir and @current_dir, and the templates' picture test and
// file opening.
void install_file_commands();
