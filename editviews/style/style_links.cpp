// How the rest of the program reaches the current style: the title model's text, style
// and document links, the fonts of "@font" and "@fontlist", the variables "@look" and
// "@looklist", the fonts' style-file hooks and the
// preferences. Each link the style document fills keeps
// the one installed before it and passes on what is not the style's business, so that
// the other parts built on the same links keep theirs.
#include "klang/preference.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/text_links.h"
#include "model/title_links.h"
#include "platform/view_window.h"
#include "render/font.h"
#include "render/font_styles.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"

#include <memory>

namespace
{
// Looks the style document up without making one. Callers that merely follow the title model go
// through this and, on null, fall back to the link before them; commands that must have a style
// call require_style_doc instead.
STYLE_DOC* style_document()
{
    return get_style_doc(create_never);
}

// Text events change the style first and are then passed on, so the links behind this one already
// see the new style when they are told.
class STYLE_TEXT_LINK : public TITLE_TEXT_LINK {
public:
    // What the setter returned at installation. While it is null the base class's own version
    // runs, named with its class so that the call does not come back to this override.
    TITLE_TEXT_LINK* previous = nullptr;

    FONT* CurrentFont() override
    {
        // GetFont fills an empty slot from style preset 1 first, so the link before is asked only
        // when there is no document or the preset gave no font either.
        if (STYLE_DOC* style = style_document())
            if (FONT* font = style->GetFont())
                return font;
        return previous ? previous->CurrentFont() : TITLE_TEXT_LINK::CurrentFont();
    }
    void FieldBecameCurrent(FIELD* field) override
    {
        // One SetStyle instead of SetFont and SetLook keeps this to a single undo record and a
        // single change notification.
        if (STYLE_DOC* style = style_document(); style && field)
            style->SetStyle(field->GetFont(), field->GetLook());
        previous ? previous->FieldBecameCurrent(field) : TITLE_TEXT_LINK::FieldBecameCurrent(field);
    }
    void LetterBecameCurrent(LETTER* letter) override
    {
        // The letter is not handed over: the document works from the cursor, and its keep flag can
        // hold the style as it is. The letter matters only to the link called next.
        if (STYLE_DOC* style = style_document())
            style->TakeStyleFromCursor();
        previous ? previous->LetterBecameCurrent(letter) : TITLE_TEXT_LINK::LetterBecameCurrent(letter);
    }
    void LetterLostCurrent(LETTER* letter) override
    {
        if (STYLE_DOC* style = style_document())
            style->RememberStyle();
        previous ? previous->LetterLostCurrent(letter) : TITLE_TEXT_LINK::LetterLostCurrent(letter);
    }
    // Presets are answered from the presets link alone, whether or not a style document exists;
    // the previous link is not asked.
    FONT* PresetFont(int n) override { return style_presets_link().GetFont(n); }
    LOOK* PresetLook(int n) override { return style_presets_link().GetLook(n); }
    SHADER* PresetShader(int n) override
    {
        return previous ? previous->PresetShader(n) : TITLE_TEXT_LINK::PresetShader(n);
    }
    void ShowLetterText(const QString& text) override
    {
        previous ? previous->ShowLetterText(text) : TITLE_TEXT_LINK::ShowLetterText(text);
    }
    FIELD* CurrentField(KGEN_DOC* document, bool create) override
    {
        return previous ? previous->CurrentField(document, create) : TITLE_TEXT_LINK::CurrentField(document, create);
    }
    bool ScrollsHorizontally(KGEN_DOC* document) override
    {
        return previous ? previous->ScrollsHorizontally(document) : TITLE_TEXT_LINK::ScrollsHorizontally(document);
    }
    bool ScrollsVertically(KGEN_DOC* document) override
    {
        return previous ? previous->ScrollsVertically(document) : TITLE_TEXT_LINK::ScrollsVertically(document);
    }
    int LoadingSchema(KGEN_DOC* document) override
    {
        return previous ? previous->LoadingSchema(document) : TITLE_TEXT_LINK::LoadingSchema(document);
    }
    char16_t ArabicForm(LETTER* letter) override
    {
        return previous ? previous->ArabicForm(letter) : TITLE_TEXT_LINK::ArabicForm(letter);
    }
};

// Look events follow the pattern of the text link, but the style commands (font flags, detail
// shaders) end here and are not passed on.
class STYLE_LOOK_LINK : public TITLE_STYLE_LINK {
public:
    TITLE_STYLE_LINK* previous = nullptr;

    LOOK* CurrentLook() override
    {
        // Unlike CurrentFont, the document's answer is final: a null look is returned as it is,
        // without asking the previous link.
        if (STYLE_DOC* style = style_document())
            return style->GetLook();
        return previous ? previous->CurrentLook() : TITLE_STYLE_LINK::CurrentLook();
    }
    void LayerBecameCurrent(LAYER* layer) override
    {
        // A layer without a look is skipped because SetLook with null would empty the style's slot
        // instead of leaving it alone.
        if (STYLE_DOC* style = style_document(); style && layer && layer->GetLook())
            style->SetLook(layer->GetLook());
        previous ? previous->LayerBecameCurrent(layer) : TITLE_STYLE_LINK::LayerBecameCurrent(layer);
    }
    void RestoreSavedStyle() override
    {
        previous ? previous->RestoreSavedStyle() : TITLE_STYLE_LINK::RestoreSavedStyle();
    }
    void UpdateStyleFromText() override
    {
        previous ? previous->UpdateStyleFromText() : TITLE_STYLE_LINK::UpdateStyleFromText();
    }
    void SetStyleFontFlag(STYLE_FONT_FLAG flag, bool on) override
    {
        // Makes the hidden document if there is none yet. Without a document manager the command
        // fails inside this call, so the result is used without a null check.
        STYLE_DOC* style = require_style_doc();
        switch (flag) {
        case style_bold: style->SetBold(on); break;
        case style_italic: style->SetItalic(on); break;
        case style_small_cap: style->SetSmallCap(on); break;
        }
    }
    void SetStyleDetailShader(uint32_t kind, SHADER* shader) override
    {
        require_style_doc()->SetDetailShaderOfKind(kind, shader);
    }
    void SetStyle(FONT* font, LOOK* look) override
    {
        STYLE_DOC* style = style_document();
        if (!style) {
            previous ? previous->SetStyle(font, look) : TITLE_STYLE_LINK::SetStyle(font, look);
            return;
        }
        // Null here means "leave this half alone", while STYLE_DOC::SetStyle takes null as "empty
        // the slot", hence the separate cases. A font with a null look changes the font and keeps
        // the look; two nulls change nothing.
        if (font && look)
            style->SetStyle(font, look);
        else if (font)
            style->SetFont(font);
        else if (look)
            style->SetLook(look);
    }
};

class STYLE_DOC_EVENTS : public TITLE_DOC_LINK_CHAIN {
public:
    void RefreshStyle() override
    {
        if (STYLE_DOC* style = style_document())
            update_all_views(style);
        Previous().RefreshStyle();
    }
    void ClearStyleOverride() override
    {
        // With the flag down, the next cursor movement takes the text's style again.
        if (STYLE_DOC* style = style_document())
            style->SetKeepStyle(false);
        Previous().ClearStyleOverride();
    }
    void CommitCurrentStyle() override
    {
        if (STYLE_DOC* style = style_document())
            style->RememberStyle();
        Previous().CommitCurrentStyle();
    }
    void SetStyleFollowFlag(int value) override
    {
        if (STYLE_DOC* style = style_document())
            style->SetKeepStyle(value != 0);
        Previous().SetStyleFollowFlag(value);
    }
};

class STYLE_FONTS : public FONT_STYLE_LINK {
public:
    FONT_STYLE_LINK* previous = nullptr;

    FONT* GetCurrentFont() override
    {
        if (STYLE_DOC* style = style_document())
            return style->GetFont();
        return previous ? previous->GetCurrentFont() : FONT_STYLE_LINK::GetCurrentFont();
    }
    // Writing makes the style document where there is a document manager to make it in.
    void SetCurrentFont(FONT* font) override
    {
        // The manager is checked first because require_style_doc fails without one; in that case
        // the font goes to the previous link instead.
        if (STYLE_DOC* style = get_doc_manager() ? require_style_doc() : nullptr)
            style->SetFont(font);
        else
            previous ? previous->SetCurrentFont(font) : FONT_STYLE_LINK::SetCurrentFont(font);
    }
    FONT* GetPresetFont(int n) override { return style_presets_link().GetFont(n); }
    void SetPresetFont(int n, FONT* font) override { style_presets_link().SetFont(n, font); }
    void Reset() override
    {
        previous ? previous->Reset() : FONT_STYLE_LINK::Reset();
        style_presets_link().Reset();
    }
};

// ---- "@look" and "@looklist" ----

// The element a row's access names: its subscript, element 1 without one.
int preset_number(const SYSVAR_ROW* row)
{
    // A missing row, a subscript of 0 and one of preset_count + 1 all give preset 1, so the
    // presets link is never asked for an index outside 1..preset_count.
    return row && row->current >= 1 && row->current <= STYLE_PRESETS_LINK::preset_count ? row->current : 1;
}

// Reading never makes the style document (a new one restyles a blank graphic): without
// one the style is preset 1's. Writing makes it.
void look_get(KVAL& result, SYSVAR_ROW*)
{
    STYLE_DOC* style = style_document();
    k_set_object(style ? style->GetLook() : style_presets_link().GetLook(1), result);
}

int look_set(const KVAL& value, SYSVAR_ROW*)
{
    // A value that is no object, or an object of another class, becomes null here and is refused
    // with 0, so an assignment cannot empty the style's look.
    auto* look = dynamic_cast<LOOK*>(k_object_or_null(value));
    if (!look || !get_doc_manager())
        return 0;
    require_style_doc()->SetLook(look);
    return 1;
}

void looklist_get(KVAL& result, SYSVAR_ROW* row)
{
    k_set_object(style_presets_link().GetLook(preset_number(row)), result);
}

int looklist_set(const KVAL& value, SYSVAR_ROW* row)
{
    // Unlike in look_set, a value that is not a look is passed on as null and the assignment still
    // returns 1.
    style_presets_link().SetLook(preset_number(row), dynamic_cast<LOOK*>(k_object_or_null(value)));
    return 1;
}

// The font of a style file, read into a document of its own; a copy with the style's
// look in its look slot, for the glyph cache to compare with.
FONT* load_style_font(const QString& path)
{
    auto reader = std::make_unique<STYLE_DOC>();
    reader->SetKind(kind_style);
    if (!reader->LoadFromFile(path, nullptr, 0) || !reader->PeekFont())
        return nullptr;
    // The reader and its font go away on return, so a clone is handed out; nothing here keeps hold
    // of it, and the caller has to.
    auto* font = static_cast<FONT*>(reader->PeekFont()->Clone());
    // STYLE_DOC::Serialize leaves the font's look slot null after reading a file, so it is filled
    // here. PeekLook, not GetLook, keeps preset 1's look from standing in for a missing one.
    font->SetLook(reader->PeekLook());
    return font;
}

// The link objects live here and are registered by address, so this must outlive their
// registration. The hook and accessor members hold what was in force before, for removal to put
// back.
struct INSTALLED {
    bool done = false;
    STYLE_TEXT_LINK text;
    STYLE_LOOK_LINK look;
    STYLE_DOC_EVENTS events;
    STYLE_FONTS fonts;
    FONT_HOOKS font_hooks;
    PREFERENCE_HOOKS preference_hooks;
    SYSVAR_ACCESSORS look_variable;
    SYSVAR_ACCESSORS looklist_variable;
};
// Non-null exactly while installed; both functions below test it, so a repeated call does nothing.
INSTALLED* g_installed = nullptr;
} // namespace

void install_style_document()
{
    if (g_installed)
        return;
    g_installed = new INSTALLED;
    INSTALLED& i = *g_installed;
    i.text.previous = set_title_text_link(&i.text);
    i.look.previous = set_title_style_link(&i.look);
    i.events.previous = set_title_doc_link(&i.events);
    i.fonts.previous = set_font_style_link(&i.fonts);
    i.look_variable = set_sysvar_accessors(u"look", {look_get, look_set, nullptr});
    i.looklist_variable = set_sysvar_accessors(u"looklist", {looklist_get, looklist_set, nullptr});

    i.font_hooks = font_hooks();
    // A copy of the hooks in force with two entries replaced, so hooks that other parts set stay
    // in effect.
    FONT_HOOKS fonts = i.font_hooks;
    fonts.style_change_stamp = style_change_stamp;
    fonts.load_style_font = load_style_font;
    set_font_hooks(fonts);

    i.preference_hooks = preference_hooks();
    PREFERENCE_HOOKS preferences = i.preference_hooks;
    preferences.has_style_document = [] { return style_document() != nullptr; };
    preferences.reset_style_selection = [] {
        // Two nulls empty both slots without a change notification; the next GetFont or GetLook
        // then takes preset 1's.
        if (STYLE_DOC* style = style_document())
            style->SetStyle(nullptr, nullptr);
    };
    set_preference_hooks(preferences);
    i.done = true;
}

// Puts back what installation found. Anything put on the same links later is dropped with it, so
// parts sharing these links must be removed in the reverse order of their installation.
void remove_style_document()
{
    if (!g_installed)
        return;
    INSTALLED& i = *g_installed;
    set_preference_hooks(i.preference_hooks);
    set_font_hooks(i.font_hooks);
    restore_sysvar_accessors(u"looklist", i.looklist_variable);
    restore_sysvar_accessors(u"look", i.look_variable);
    set_font_style_link(i.fonts.previous);
    // The qualified call runs just the base class's Reset; the override would also reset the
    // previous link, which stays in use. The presets, which the override resets as well, follow
    // separately.
    i.fonts.FONT_STYLE_LINK::Reset();
    style_presets_link().Reset();
    set_title_doc_link(i.events.previous);
    set_title_style_link(i.look.previous);
    set_title_text_link(i.text.previous);
    // Possible only now that no setter holds an address inside the object any more.
    delete g_installed;
    g_installed = nullptr;
    reset_style_layout_memory();
}
