// How the rest of the program reaches the current style: the title model's text, style
// and document links, the fonts of "@font", the remembered letter style of undo, the
// fonts' style-file hooks and the preferences. Each link the style document fills keeps
// the one installed before it and passes on what is not the style's business, so that
// the other parts built on the same links keep theirs.
#include "core/preference.h"
#include "editviews/style/style_doc.h"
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
STYLE_DOC* style_document()
{
    return get_style_doc(create_never);
}

class STYLE_TEXT_LINK : public TITLE_TEXT_LINK {
public:
    TITLE_TEXT_LINK* previous = nullptr;

    FONT* CurrentFont() override
    {
        if (STYLE_DOC* style = style_document())
            if (FONT* font = style->GetFont())
                return font;
        return previous ? previous->CurrentFont() : TITLE_TEXT_LINK::CurrentFont();
    }
    void FieldBecameCurrent(FIELD* field) override
    {
        if (STYLE_DOC* style = style_document(); style && field)
            style->SetStyle(field->GetFont(), field->GetLook());
        previous ? previous->FieldBecameCurrent(field) : TITLE_TEXT_LINK::FieldBecameCurrent(field);
    }
    void LetterBecameCurrent(LETTER* letter) override
    {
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
    FONT* PresetFont(int n) override
    {
        return previous ? previous->PresetFont(n) : TITLE_TEXT_LINK::PresetFont(n);
    }
    LOOK* PresetLook(int n) override
    {
        return previous ? previous->PresetLook(n) : TITLE_TEXT_LINK::PresetLook(n);
    }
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

class STYLE_LOOK_LINK : public TITLE_STYLE_LINK {
public:
    TITLE_STYLE_LINK* previous = nullptr;

    LOOK* CurrentLook() override
    {
        if (STYLE_DOC* style = style_document())
            return style->GetLook();
        return previous ? previous->CurrentLook() : TITLE_STYLE_LINK::CurrentLook();
    }
    void LayerBecameCurrent(LAYER* layer) override
    {
        if (STYLE_DOC* style = style_document(); style && layer && layer->GetLook())
            style->SetLook(layer->GetLook());
        previous ? previous->LayerBecameCurrent(layer) : TITLE_STYLE_LINK::LayerBecameCurrent(layer);
    }
};

class STYLE_DOC_EVENTS : public TITLE_DOC_LINK {
public:
    TITLE_DOC_LINK* previous = nullptr;
    TITLE_DOC_LINK& Previous() { return previous ? *previous : m_default; }

    void RefreshStyle() override
    {
        if (STYLE_DOC* style = style_document())
            update_all_views(style);
        Previous().RefreshStyle();
    }
    void ClearStyleOverride() override
    {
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

    bool ViewWorldRect(KGEN_DOC* d, DRECT* rect) override { return Previous().ViewWorldRect(d, rect); }
    bool ScrollExtent(KGEN_DOC* d, DRECT* extent) override { return Previous().ScrollExtent(d, extent); }
    bool HasRenderWork(KGEN_DOC* d) override { return Previous().HasRenderWork(d); }
    bool RenderingSuspended(KGEN_DOC* d) override { return Previous().RenderingSuspended(d); }
    void DiscardDisplayBuffer(KGEN_DOC* d) override { Previous().DiscardDisplayBuffer(d); }
    void ResetScrollPosition(KGEN_DOC* d) override { Previous().ResetScrollPosition(d); }
    void RefreshNow(KGEN_DOC* d) override { Previous().RefreshNow(d); }
    void GraphicTypeChanged(KGEN_DOC* d, int type) override { Previous().GraphicTypeChanged(d, type); }
    void GraphicGoingAway(KGEN_DOC* d) override { Previous().GraphicGoingAway(d); }
    void GraphicChanged(KGEN_DOC* d) override { Previous().GraphicChanged(d); }
    void PlayAssociatedEffect(KGEN_DOC* d, bool force) override { Previous().PlayAssociatedEffect(d, force); }
    void ServiceAutomation(KGEN_DOC* d) override { Previous().ServiceAutomation(d); }
    void MakeGlyphRoom() override { Previous().MakeGlyphRoom(); }
    bool GlyphIsStored(const KOBJ* descriptor) override { return Previous().GlyphIsStored(descriptor); }
    void PrepareForSave(KGEN_DOC* d) override { Previous().PrepareForSave(d); }
    QString TextureFile(const KOBJ* shader) override { return Previous().TextureFile(shader); }
    void ClearMacroEditor() override { Previous().ClearMacroEditor(); }

private:
    TITLE_DOC_LINK m_default;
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
    void SetCurrentFont(FONT* font) override
    {
        if (STYLE_DOC* style = style_document())
            style->SetFont(font);
        else
            previous ? previous->SetCurrentFont(font) : FONT_STYLE_LINK::SetCurrentFont(font);
    }
    FONT* GetPresetFont(int n) override
    {
        return previous ? previous->GetPresetFont(n) : FONT_STYLE_LINK::GetPresetFont(n);
    }
    void SetPresetFont(int n, FONT* font) override
    {
        previous ? previous->SetPresetFont(n, font) : FONT_STYLE_LINK::SetPresetFont(n, font);
    }
    void Reset() override
    {
        previous ? previous->Reset() : FONT_STYLE_LINK::Reset();
    }
};

class STYLE_UNDO : public STYLE_UNDO_STATE {
public:
    STYLE_UNDO_STATE* previous = nullptr;

    const SERIAL_CLASS* FontClass() override { return FONT::StaticSerialClass(); }
    const SERIAL_CLASS* LookClass() override { return LOOK::StaticSerialClass(); }
    KOBJ* RememberedFont() override
    {
        if (STYLE_DOC* style = style_document())
            return style->GetRememberedFont();
        return previous ? previous->RememberedFont() : nullptr;
    }
    KOBJ* RememberedLook() override
    {
        if (STYLE_DOC* style = style_document())
            return style->GetRememberedLook();
        return previous ? previous->RememberedLook() : nullptr;
    }
    void SetRememberedStyle(KOBJ* font, KOBJ* look) override
    {
        if (STYLE_DOC* style = style_document()) {
            style->SetRememberedFont(dynamic_cast<FONT*>(font));
            style->SetRememberedLook(dynamic_cast<LOOK*>(look));
        } else if (previous) {
            previous->SetRememberedStyle(font, look);
        }
    }
    int MatchingPreset() override { return previous ? previous->MatchingPreset() : 0; }
    void SelectPreset(int number) override
    {
        if (previous)
            previous->SelectPreset(number);
    }
};

// The font of a style file, read into a document of its own; a copy with the style's
// look in its look slot, for the glyph cache to compare with.
FONT* load_style_font(const QString& path)
{
    auto reader = std::make_unique<STYLE_DOC>();
    reader->SetKind(kind_style);
    if (!reader->LoadFromFile(path, nullptr, 0) || !reader->PeekFont())
        return nullptr;
    auto* font = static_cast<FONT*>(reader->PeekFont()->Clone());
    font->SetLook(reader->PeekLook());
    return font;
}

struct INSTALLED {
    bool done = false;
    STYLE_TEXT_LINK text;
    STYLE_LOOK_LINK look;
    STYLE_DOC_EVENTS events;
    STYLE_FONTS fonts;
    STYLE_UNDO undo;
    FONT_HOOKS font_hooks;
    PREFERENCE_HOOKS preference_hooks;
};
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
    i.undo.previous = set_style_undo_state(&i.undo);

    i.font_hooks = font_hooks();
    FONT_HOOKS fonts = i.font_hooks;
    fonts.style_change_stamp = style_change_stamp;
    fonts.load_style_font = load_style_font;
    set_font_hooks(fonts);

    i.preference_hooks = preference_hooks();
    PREFERENCE_HOOKS preferences = i.preference_hooks;
    preferences.has_style_document = [] { return style_document() != nullptr; };
    preferences.reset_style_selection = [] {
        if (STYLE_DOC* style = style_document())
            style->SetStyle(nullptr, nullptr);
    };
    set_preference_hooks(preferences);
    i.done = true;
}

void remove_style_document()
{
    if (!g_installed)
        return;
    INSTALLED& i = *g_installed;
    set_preference_hooks(i.preference_hooks);
    set_font_hooks(i.font_hooks);
    set_style_undo_state(i.undo.previous);
    set_font_style_link(i.fonts.previous);
    i.fonts.FONT_STYLE_LINK::Reset();
    set_title_doc_link(i.events.previous);
    set_title_style_link(i.look.previous);
    set_title_text_link(i.text.previous);
    delete g_installed;
    g_installed = nullptr;
    reset_style_layout_memory();
}
