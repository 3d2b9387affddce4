// What the external control's floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_automation() calls the parts in a fixed order,
// after register_effects() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_automation();

// The parts, in the order register_automation() calls them.
void register_automation_commands();   // automation/automation_commands.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_auto_doc_classes();   // automation/auto_doc.cpp
void register_emem_doc_classes();   // automation/emem_doc.cpp
