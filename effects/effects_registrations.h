// What the effects' floor puts into the program's registries before anything runs: its
// command rows and handlers, its window, view and document classes, its makers and the
// routines it lends the floors below. register_effects() calls the parts in a fixed order,
// after register_editviews() (the floor it stands on); a second call does nothing. The
// program's composition calls it, and so do the test programs of this floor and above.
#pragma once

void register_effects();

// The parts, in the order register_effects() calls them.
void register_reveal();   // effects/reveal.cpp
void register_seq_doc();   // effects/seq_doc.cpp
void register_command_effect();   // effects/command_effect.cpp
void register_crawl();   // effects/crawl.cpp
void register_dissolve();   // effects/dissolve.cpp
void register_effect_commands();   // effects/effect_commands.cpp
void register_effect_doc_commands();   // effects/effect_doc_commands.cpp
void register_effect_view_parts();   // effects/effect_view.cpp
void register_null_effect();   // effects/null_effect.cpp
void register_still_window();   // effects/still_window.cpp
void register_plugin_effect();   // effects/plugin_effect.cpp
void register_roll();   // effects/roll.cpp
void register_repeat_thru();   // effects/repeat_thru.cpp
void register_trans_effect();   // effects/trans_effect.cpp

// The class records of the floor's files, registered first, before anything that looks a
// class up by its name or code.
void register_command_effect_classes();   // effects/command_effect.cpp
void register_crawl_classes();   // effects/crawl.cpp
void register_dissolve_classes();   // effects/dissolve.cpp
void register_dve_plugin_classes();   // effects/dve_plugin.cpp
void register_dve_type_ref_classes();   // effects/dve_type_ref.cpp
void register_effect_classes();   // effects/effect.cpp
void register_effect_doc_classes();   // effects/effect_doc.cpp
void register_effect_rendering_classes();   // effects/effect_rendering.cpp
void register_null_effect_classes();   // effects/null_effect.cpp
void register_plugin_effect_classes();   // effects/plugin_effect.cpp
void register_repeat_thru_classes();   // effects/repeat_thru.cpp
void register_reveal_classes();   // effects/reveal.cpp
void register_roll_classes();   // effects/roll.cpp
void register_seq_doc_classes();   // effects/seq_doc.cpp
void register_still_window_classes();   // effects/still_window.cpp
void register_trans_effect_classes();   // effects/trans_effect.cpp
