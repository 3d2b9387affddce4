/*
 * Answers the questions that fields and letters ask of the layers above them, through an installed
 * link object or a built-in fallback. Callers go through title_text_link(), which picks the object
 * at each call, so a newly installed link takes effect at the next call. The fallbacks that take a
 * document accept null and then report no field, no scrolling and the body schema.
 */
#include "model/text_links.h"

#include "core/fstring.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "render/font.h"
#include "model/contextual_forms.h"

namespace
{
TITLE_TEXT_LINK g_default_text;
TITLE_TEXT_LINK* g_text = nullptr;
} // namespace

TITLE_TEXT_LINK::~TITLE_TEXT_LINK() = default;

FONT* TITLE_TEXT_LINK::CurrentFont()
{
    FONT_VALUES values;
    values.typeface = default_font_name();
    // Each call allocates a fresh font and puts it on the temp list before returning the raw
    // pointer.
    auto* font = new FONT(values);
    font->AddToTempList();
    return font;
}

void TITLE_TEXT_LINK::FieldBecameCurrent(FIELD*) {}

void TITLE_TEXT_LINK::LetterBecameCurrent(LETTER*) {}

void TITLE_TEXT_LINK::LetterLostCurrent(LETTER*) {}

FONT* TITLE_TEXT_LINK::PresetFont(int)
{
    return nullptr;
}

LOOK* TITLE_TEXT_LINK::PresetLook(int)
{
    return nullptr;
}

SHADER* TITLE_TEXT_LINK::PresetShader(int)
{
    return nullptr;
}

void TITLE_TEXT_LINK::ShowLetterText(const QString&) {}

FIELD* TITLE_TEXT_LINK::CurrentField(KGEN_DOC* document, bool create)
{
    return document ? document->GetCurrentField(create ? KGEN_DOC::field_create : KGEN_DOC::field_look) : nullptr;
}

bool TITLE_TEXT_LINK::ScrollsHorizontally(KGEN_DOC* document)
{
    return document && document->IsHorizontalScroll();
}

bool TITLE_TEXT_LINK::ScrollsVertically(KGEN_DOC* document)
{
    return document && document->IsVerticalScroll();
}

int TITLE_TEXT_LINK::LoadingSchema(KGEN_DOC* document)
{
    return document ? int(document->GetLoadedSchema()) : int(KGEN_DOC::body_schema);
}

char16_t TITLE_TEXT_LINK::ArabicForm(LETTER* letter)
{
    return contextual_char(letter);
}

TITLE_TEXT_LINK& title_text_link()
{
    // A null g_text selects the fallback, so set_title_text_link(nullptr) brings the defaults
    // back.
    return g_text ? *g_text : g_default_text;
}

TITLE_TEXT_LINK* set_title_text_link(TITLE_TEXT_LINK* link)
{
    TITLE_TEXT_LINK* previous = g_text;
    g_text = link;
    return previous;
}
