// The program's document templates for a test, as the program registers them, with a check
// the plain registration leaves out: a kind whose document class the test program does not
// link would be served silently by a plain document, so opening one fails the test instead,
// naming the class (the test needs the floor that makes it).
#pragma once

class DOC_MANAGER;

void register_program_templates(DOC_MANAGER& manager);
