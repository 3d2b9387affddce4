// The commands that edit a graphic as a whole or a run of its text at once (row spacing,
// exchanging and shifting rows, kerning, case, bold, italic, small capitals, typeface and
// size, word wrap, the detail shaders, the background shader and the grab options), and
// the document-level commands (typing mode, centred rows, tabs to spacers, associations,
// layer order by position, full-screen rectangles, editing the current layer). Their rows stand in the title
// model's table and the table of styles; each has its record stub where the user
// interface runs it as a recorded, undoable command.
#pragma once

#include <QString>
#include <cstdint>

class KOBJ;
class LETTER;

// ---- editing a graphic (graphic_edit_commands.cpp) ----
void cmd_leading(double amount, int32_t direction, int32_t select, int32_t pixel, int32_t individual);
void cmd_row_exchange(int32_t direction);
void cmd_shift_row(double amount, int32_t pixel);
void cmd_kern(double kern, int32_t direction, int32_t what, int32_t pixel);
void cmd_case(int32_t func, int32_t what);
void cmd_bold(int32_t status);
void cmd_italic(int32_t status);
void cmd_small_cap(int32_t status);
void cmd_font_change(const QString& name, double size);
void cmd_wordwrap(int32_t status);
void cmd_face_shader(KOBJ* shader, int32_t hide);
void cmd_edge_shader(KOBJ* shader, int32_t hide);
void cmd_shadow_shader(KOBJ* shader, int32_t hide);
void cmd_frame_shader(KOBJ* shader, int32_t hide);
void cmd_underline_shader(KOBJ* shader, int32_t hide);
void cmd_background_shader(KOBJ* shader, int32_t hide);
void cmd_grab(int32_t two_frames);
void cmd_grab_alpha_options(int32_t in_alpha, int32_t in_shaped);
// Stores both values in the hardware settings and tells the channel's views (9312).
void set_grab_alpha_options(int32_t in_alpha, int32_t in_shaped);

int32_t call_leading(uint32_t flags, double amount, int32_t direction, int32_t select, int32_t pixel,
                     int32_t individual);
int32_t call_row_exchange(uint32_t flags, int32_t direction);
int32_t call_shift_row(uint32_t flags, double amount, int32_t pixel);
int32_t call_kern(uint32_t flags, double kern, int32_t direction, int32_t what, int32_t pixel);
int32_t call_case(uint32_t flags, int32_t func, int32_t what);
int32_t call_bold(uint32_t flags, int32_t status);
int32_t call_italic(uint32_t flags, int32_t status);
int32_t call_small_cap(uint32_t flags, int32_t status);
int32_t call_font_change(uint32_t flags, const QString& name, double size);
int32_t call_wordwrap(uint32_t flags, int32_t status);
int32_t call_face_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_edge_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_shadow_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_frame_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_underline_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_background_shader(uint32_t flags, KOBJ* shader, int32_t hide);
int32_t call_grab(uint32_t flags, int32_t two_frames);
int32_t call_grab_alpha_options(uint32_t flags, int32_t in_alpha, int32_t in_shaped);

// ---- the document-level commands (document_commands.cpp) ----
void cmd_insert(int32_t value);
void cmd_center_row(int32_t value);
void cmd_tabs_to_spacers();
void cmd_associate_clip(const QString& name);
void cmd_associate_ext_clip(const QString& name);
void cmd_associate_effect(const QString& name, int32_t override_rate, double rate);
void cmd_reorder_layers(int32_t direction);
void cmd_full_screen();
// "layer_edit": the current layer takes the values of the running command's list (n of
// them), as one undo step.
int32_t cmd_layer_edit(int n);
// The row of the letter loses its alignment codes and offsets; mode 4 (on) then starts it
// with a centred-row code, mode 1 (off) leaves it at that.
void set_center_row(LETTER* letter, int mode);

int32_t call_insert(uint32_t flags, int32_t value);
int32_t call_center_row(uint32_t flags, int32_t value);
int32_t call_associate_clip(uint32_t flags, const QString& name);
int32_t call_associate_ext_clip(uint32_t flags, const QString& name);
int32_t call_associate_effect(uint32_t flags, const QString& name, int32_t override_rate, double rate);
int32_t call_reorder_layers(uint32_t flags, int32_t direction);
int32_t call_full_screen(uint32_t flags);

// The system variables of the title document: word wrap, the text cursor, the file names
// of the channels' graphics and their updating flags. Installed with the title model.
void install_document_variables();
void remove_document_variables();
