// The effects' answer to the title documents (a graphic emptied or changed, its associated
// effect played), chained in front of the link installed before; taken away in the reverse
// order.
#pragma once

class KGEN_DOC;

void install_effect_doc_link();
void remove_effect_doc_link();

// After a native read: the effect associated with the graphic plays (force: whatever the
// preference says) through the effect form, a motion file through the motion window's
// document.
void play_associated_effect(KGEN_DOC* document, bool force);
