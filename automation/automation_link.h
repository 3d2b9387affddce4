// The automation link's place in the program: install_automation_link fills what the
// automation document asks of the rest of the program and what the rest asks of it (layer
// texts and queries, the automation record of a graphic saved under an automation name, the
// message policy's questions, the sequence's pause and end notices). Called once at
// start-up; close_automation_link is the exit step.
#pragma once

void install_automation_link();
// Closes the link of the open automation document (the program's exit).
void close_automation_link();
