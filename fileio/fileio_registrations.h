// What the file layer's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_fileio() calls the parts in a fixed order,
// after register_video() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_fileio();

// The parts, in the order register_fileio() calls them.
void register_block_file_utility();   // fileio/block_file_utility.cpp
void register_copy_dialogs();   // fileio/copy_dialogs.cpp
void register_document_file_commands();   // fileio/document_file_commands.cpp
void register_file_dib();   // fileio/file_dib.cpp
void register_file_commands();   // fileio/file_commands.cpp
void register_file_copier();   // fileio/file_copier.cpp
void register_imag_picture();   // fileio/imag_picture.cpp
void register_file_info();   // fileio/file_info.cpp
void register_jpeg_import();   // fileio/jpeg_import.cpp
void register_file_road();   // fileio/file_road.cpp
void register_picture_formats();   // fileio/picture_formats.cpp
void register_files_table_rows();   // fileio/files_table_rows.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_file_dib_classes();   // fileio/file_dib.cpp
