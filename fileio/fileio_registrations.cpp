/*
 * Runs the registration routines of this layer in turn, starting with register_video() for the
 * floor below, and lets a static flag bar any further pass.
 */
#include "fileio/fileio_registrations.h"

#include "video/video_registrations.h"

void register_fileio()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the calls, so a nested call returns at once.
    registered = true;
    register_video();
    register_file_dib_classes();
    register_block_file_utility();
    register_copy_dialogs();
    register_document_file_commands();
    register_file_dib();
    register_file_commands();
    register_file_copier();
    register_imag_picture();
    register_file_info();
    register_jpeg_import();
    register_file_road();
    register_picture_formats();
    register_files_table_rows();
}
