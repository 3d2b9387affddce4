// The effects' answer to the title documents (a graphic emptied or changed), chained in
// front of the link installed before; taken away in the reverse order.
#pragma once

void install_effect_doc_link();
void remove_effect_doc_link();
