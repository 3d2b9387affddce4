// The title documents effects render: the channel controller's preview (what comes) and
// program (what is on air), made when missing. Whoever plays effects elsewhere (the tests,
// a renderer of its own) puts its documents in their place; a test that does puts the
// previous answers back.
#pragma once

class KGEN_DOC;

struct EFFECT_DOCUMENT_HOOKS {
    KGEN_DOC* (*preview)() = nullptr;
    KGEN_DOC* (*program)() = nullptr;
};
// Returns the hooks that were installed (unset members: the channel controller's).
EFFECT_DOCUMENT_HOOKS set_effect_document_hooks(const EFFECT_DOCUMENT_HOOKS& hooks);

KGEN_DOC* effect_preview_document();
KGEN_DOC* effect_program_document();
