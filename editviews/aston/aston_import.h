// What the Aston importer does in the program: pages converted into the current graphic
// by running their command lines, logo fonts made custom typefaces, pictures exported,
// and the mapping from Aston fonts to the program's typefaces kept in the settings store
// (section "AstonFontMapping", one text value per Aston font).
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class ASTON_DISK;

// The folder of converted files: the custom typefaces' default folder + "/AstonConversion".
QString aston_conversion_folder();

// The font mapping: rows of (Aston font, typeface), at most 1,024 read.
using ASTON_MAPPING = QList<QPair<QString, QString>>;
QString aston_mapping_key();
ASTON_MAPPING read_aston_font_mapping();
// Replaces the whole section by the rows; false when the store refused.
bool write_aston_font_mapping(const ASTON_MAPPING& rows);
// The mapped typeface of one font, empty for none; and one font's mapping written.
QString mapped_aston_typeface(const QString& font);
void remember_aston_typeface(const QString& font, const QString& typeface);

// A logo font of the disk folder ("TYPEFACE" or "USERS/<user>/TYPEFACE") made into the
// custom typeface "<font>.fac" (nothing made when that file exists): each letter's glyph
// written as "<font>_LM_<letter>.TGA" in the conversion folder (a number added while the
// name is taken) and traced as that letter. 1 with the typeface's name, else 0. A font
// name with a folder separator, a drive or a leading dot is refused.
int export_aston_logo_typeface(ASTON_DISK& disk, const QString& disk_folder, const QString& font,
                               QString* typeface);

// Converts the page folder into the current graphic; false when its files are not there.
bool convert_aston_page(ASTON_DISK& disk, const QString& page_folder);

// Reads a picture of the disk and writes it as Targa when the name ends in "tga" (any
// case), else as a Windows bitmap. false with the message shown ("Invalid file name : "
// and the disk path for a picture that is not there).
bool export_aston_picture(ASTON_DISK& disk, const QString& disk_path, const QString& out_path);

// Makes the folder and every folder above it; false (after "Error while creating folder
// <folder>") when it is still not there.
bool make_aston_folder(const QString& folder);
