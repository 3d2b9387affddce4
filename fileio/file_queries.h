// Questions about files and storage devices, and the small file services the file
// commands share: existence, size (64-bit), text files in UTF-16 or the 8-bit code page,
// dates, what a document file's header says, the neighbours of a file in its folder, the
// numbering of file names, and the space and name of the device a path lies on.
//
// Every query answers a missing or unreadable file with its neutral result (0, an empty
// text, -1.0) and never with a message.
#pragma once

#include <QString>
#include <cstdint>

class DIVUD_DOC;

// The file-system form of a path: Windows-form names go through the drive map; empty
// for a drive that is not mapped.
QString file_system_path(const QString& path);

bool file_exists(const QString& path, int flag = 0);
int64_t get_file_size(const QString& path);
// At least two bytes, an even length and a UTF-16 little-endian byte-order mark.
bool is_unicode_text_file(const QString& path);
// The whole file: after 0xFF 0xFE as UTF-16 little-endian, else 8-bit text up to the first
// zero byte. 1 when read, 0 when it cannot be (the text then stays empty); why it cannot
// in *reason ("it is not a file", the system's text), empty for a file that is not there.
int read_text_file(const QString& path, QString& text, QString* reason = nullptr);
// The last-write time in the locale's date and time form; empty when there is none.
QString get_file_date_text(const QString& path);
// What a document file's native header says; empty or 0 for anything else.
QString get_file_comment(const QString& path);
int file_has_bitmap(const QString& path);
// A native graphic that, loaded whole into a fresh graphic, holds stored glyphs.
int file_has_glyphs(const QString& path);

// The next or previous file of the same extension in the path's folder (natural order,
// without regard to case); empty past either end.
QString next_file_in_folder(const QString& path);
QString previous_file_in_folder(const QString& path);
// The numbered names of successive saves: the trailing digits of the file name count up
// (show9 -> show10; a name without digits gets "1") or down (show10 -> show9, show1 ->
// show, show000 -> show; a zero that was there before stays: title0100 -> title0099).
QString increment_file_number(const QString& path);
QString decrement_file_number(const QString& path);

// device_util: 1 percent used, 2 bytes used, 3 bytes free, 4 capacity; the neutral
// result when the device cannot be asked (0.0 for percent and capacity, -1.0 for used
// and free). The device is the file system holding the name's drive folder, the path
// itself, or (no name) the document manager's current folder.
double device_space(const QString& name, int function);
// The label of the device's file system, or an empty text.
QString device_volume_name(const QString& name);

// A fresh document of the graphic kind's class, or null while there is none.
DIVUD_DOC* make_graphic_document();
