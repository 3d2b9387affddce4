// The automation link's place in the program: install_automation_link fills what the
// automation document asks of the rest of the program and what the rest asks of it (layer
// texts and queries, the automation record of a graphic saved under an automation name, the
// message policy's questions, the sequence's pause and end notices). Called once at
// start-up; close_automation_link is the exit step.
#pragma once

#include <QString>

void install_automation_link();
// The link's command runner (the hook the automation document runs K messages through):
// the text runs for a remote caller named after the link's port and peer; true with its
// value as text (empty for none), or false with the error's text. Nothing passes it as an
// exception.
bool run_automation_command(const QString& text, QString* result, QString* error);
// Closes the link of the open automation document (the program's exit).
void close_automation_link();
