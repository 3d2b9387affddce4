// The file-type filters of the file dialogs: the 23 rows that name the program's
// documents and the picture formats it opens (row numbers are fixed: the dialogs and the
// request server address them), the list of formats that can be written, and the lookups
// over them. Texts are in the dialogs' filter form: description, '|', patterns separated
// by ';', '|'.
#pragma once

#include <QString>

inline constexpr int filter_row_count = 23;

// Row 0 to 22; any other number gives an empty text.
QString build_open_file_filter(int row);
// Rows 6 to 21 joined, and row 22 (FlashPix) when the imaging library reads it.
QString import_filter_list();
// The formats that can be written: shown in the export dialog, and the rule by which an
// export name's extension may be written at all.
QString export_filter_list();
// A row's text after its first '|', without a '|' at its very end; empty without a '|'.
QString filter_row_patterns(int row);
// The first row whose patterns equal the text, case ignored; 23 when none does.
int find_filter_row(const QString& patterns);
// The graphic kind's own row: "Vellastro Graphics (*.qvx)|*.qvx|".
QString document_filter();
// The graphic template's filter extension (".qvx").
QString graphic_filter_ext_copy();

// Installs what the picture import asks of the imaging library (whether it is there,
// asked now once for the run) and of these filters (the export list). Start-up does it;
// tests that need it put the hooks back afterwards.
void install_picture_library_hooks();
// Takes them away again (the program's exit).
void uninstall_picture_library_hooks();
