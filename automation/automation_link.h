// The automation link's place in the program: what the automation document asks of the
// rest of the program (below), and install_automation_link, which fills what the rest asks
// of it (layer texts and queries, the automation record of a graphic saved under an
// automation name, the message policy's questions, the sequence's pause and end notices).
// Called once at start-up; close_automation_link is the exit step.
#pragma once

#include <QString>

class DIVUD_DOC;
class KGEN_DOC;

void install_automation_link();
// Closes the link of the open automation document (the program's exit).
void close_automation_link();

// ---- what the automation document asks of the rest of the program ----
// The link's command runner, which K messages run through: the text runs for a remote
// caller named after the link's port and peer; true with its value as text (empty for
// none), or false with the error's text. Nothing passes it as an exception.
bool run_automation_command(const QString& text, QString* result, QString* error);
// The title document of the program (target 1) or of the preview (other targets).
KGEN_DOC* automation_target_graphic(int target);
// The application's trigger event: K programs waiting on trigger_wait go on.
void automation_set_trigger();
// Swaps preview and program (the command transfer with "swap").
void automation_swap_preview_program();
// A sequence or an effect plays, or waits at a pause.
bool automation_effects_playing();
// Plays an effect of the factory type with a rate; false when it could not start.
bool automation_play_effect(int type, int rate);
void automation_cancel_effect();
// Opens a file as a new document, or into the target when one is given: the opened
// document or null. A graphic is then drawn, a sequence played.
DIVUD_DOC* automation_open_file(const QString& path, DIVUD_DOC* target);
// The file a document kind's template finds for a name; empty when none.
QString automation_locate_in_template(const QString& name, int kind);
// The folder of graphics of the preferences.
QString automation_graphics_folder();
// Starts the named macro; false when there is none.
bool automation_play_macro(const QString& name);
// The open E-MEM register list: recall a register, store into one, recall every item of a
// key; nothing while no list is open. (Learning and the recall test, which the input
// thread asks, are the list's own: emem_doc.h.)
void automation_emem_recall(int register_number);
void automation_emem_store(int register_number);
void automation_emem_recall_key(int register_number);
// Shows the E-MEM window (EMEM chosen as the automation type).
void automation_show_emem_window();
// A short beep (1200 Hz, 40 ms) after ^A and ^C text.
void automation_beep();
// The automation files' list changed (the browser refreshes).
void automation_files_changed();
// A line of the status log again, from any thread, for a run where nobody sees the
// automation window (headless: the program's log).
void automation_unseen_log(const QString& line);
