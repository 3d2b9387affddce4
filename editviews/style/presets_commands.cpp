// The six commands of the style presets, bound by name to their rows in the table of
// styles, and the links through which the style presets and the settings reach the
// presets document.
#include "editviews/style/presets_doc.h"

#include "editviews/editviews_registrations.h"
#include "klang/settings.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/sample_window.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "klang/command_handlers.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"

namespace
{
// The presets document a command works on: made (hidden) where there is a document
// manager to make it in.
PRESETS_DOC* command_presets_doc()
{
    // Null is a normal result, as get_presets_doc gives null without a manager in either mode; the
    // commands then do nothing.
    return get_presets_doc(get_doc_manager() ? create_hidden : create_never);
}

// Numbers 1 to 8 pass; 0 and 9 are reported against parameter 0 of the routine. It is a template
// so that each command can hand in its own function, whatever its signature. SetPreset and
// SelectPreset check the range again for callers that do not come through here.
template <class ROUTINE>
void check_preset_number(ROUTINE routine, int32_t number)
{
    if (number < 1 || number > PRESETS_DOC::preset_count)
        k_param_error(routine, 0, "Style numbers are 1 to %d", int(PRESETS_DOC::preset_count));
}

// The letter the pick commands take their style from: the first selected letter of the
// current field, else the letter at the text cursor.
LETTER* picked_letter()
{
    // Each step can come up empty. Without a document or a current field the result is null, and
    // pick then takes nothing.
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    FIELD* field = graphic ? graphic->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (!field)
        return nullptr;
    if (LETTER* letter = field->GetFirstSelectedLetter())
        return letter;
    return field->GetCursorLetter();
}

// Turns the first cell into an integer and passes it on; the range check is left to the command,
// so a direct call gets the same check.
void glue_set_style_preset(KVAL* cells, int)
{
    cmd_set_style_preset(glue::int_arg(cells[0], 0));
}

void glue_select_style_preset(KVAL* cells, int)
{
    cmd_select_style_preset(glue::int_arg(cells[0], 0));
}

// clang-format off
const COMMAND_HANDLER preset_handlers[] = {
    COMMAND_HANDLER_ROW(u"set_style_preset", glue_set_style_preset, cmd_set_style_preset),
    COMMAND_HANDLER_ROW(u"select_style_preset", glue_select_style_preset, cmd_select_style_preset),
    COMMAND_HANDLER_ROW(u"pick_style", nullptr, cmd_pick_style),
    COMMAND_HANDLER_ROW(u"pick_font", nullptr, cmd_pick_font),
    COMMAND_HANDLER_ROW(u"pick_look", nullptr, cmd_pick_look),
    COMMAND_HANDLER_ROW(u"pick_presets", nullptr, cmd_pick_presets),
    {},
};
// clang-format on

} // namespace

void cmd_set_style_preset(int32_t number)
{
    // Checked before command_presets_doc, which may create a hidden document.
    check_preset_number(cmd_set_style_preset, number);
    PRESETS_DOC* presets = command_presets_doc();
    if (!presets)
        return;
    // Null for both font and look makes SetPreset take them from the current style.
    presets->SetPreset(number, nullptr, nullptr);
    status_message("Preset %d set to current style", number);
}

void cmd_select_style_preset(int32_t number)
{
    check_preset_number(cmd_select_style_preset, number);
    PRESETS_DOC* presets = command_presets_doc();
    if (!presets)
        return;
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    // Read once, before SelectPreset restyles the selection, and used again afterwards for the
    // keep flag, so both decisions rest on the same state.
    const bool selected = graphic && graphic->HasSelection();
    if (selected) {
        status_message("Style %d selected, updating selected text...", number);
        post_graphic_hint(HINT_STYLE_CHANGED, 0);
    }
    presets->SelectPreset(number);
    // Comes after SelectPreset, which puts the preset into the style. With text selected the flag
    // is set to false, without a selection to true.
    if (STYLE_DOC* style = get_style_doc(create_never))
        style->SetKeepStyle(!selected);
    status_message("Style %d selected", number);
}

namespace
{
// The picked letter's font, look or both into the current style, each slot emptied first
// so that an equal style still counts as taken.
void pick(bool font, bool look, const char* message)
{
    // No style document is created for a pick: without one there is no current style to change.
    STYLE_DOC* style = get_style_doc(create_never);
    if (!style)
        return;
    // The checkpoint is recorded before the slots are emptied, so that it holds the style as it
    // was.
    record_saved_doc_checkpoint(style);
    LETTER* letter = picked_letter();
    if (!letter)
        return;
    // Held here while the style's slots are emptied, so that the font and look last until they are
    // put in.
    KPTR<FONT> letter_font(letter->GetFont());
    KPTR<LOOK> letter_look(letter->GetLook());
    // The last branch takes the look without testing for it, so at least one of the two flags has
    // to be true; pick(false, true) ends up there.
    if (font && look) {
        style->SetStyle(nullptr, nullptr);
        style->SetStyle(letter_font.get(), letter_look.get());
    } else if (font) {
        style->SetFont(nullptr);
        style->SetFont(letter_font.get());
    } else {
        style->SetLook(nullptr);
        style->SetLook(letter_look.get());
    }
    status_message("%s", message);
}
} // namespace

void cmd_pick_style()
{
    pick(true, true, "Cursor style picked up");
}

void cmd_pick_font()
{
    pick(true, false, "Cursor font picked up");
}

void cmd_pick_look()
{
    pick(false, true, "Cursor look picked up");
}

void cmd_pick_presets()
{
    PRESETS_DOC* presets = command_presets_doc();
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    // Without a graphic nothing happens here, whereas PickFromGraphic would answer a null graphic
    // by selecting preset 1.
    if (presets && graphic)
        presets->PickFromGraphic(graphic);
}

// ---------------------------------------------------------------------------------------
// The links

namespace
{
// The style presets: the document's once it exists, else the default's own.
class DOCUMENT_PRESETS : public STYLE_PRESETS_LINK {
public:
    // The document is looked up at each call, so one made or closed later is followed without
    // installing the link again. With create_never, reading a preset does not bring a document
    // into being.
    FONT* GetFont(int n) override
    {
        PRESETS_DOC* presets = get_presets_doc(create_never);
        return presets ? presets->GetFont(n) : STYLE_PRESETS_LINK::GetFont(n);
    }
    LOOK* GetLook(int n) override
    {
        PRESETS_DOC* presets = get_presets_doc(create_never);
        return presets ? presets->GetLook(n) : STYLE_PRESETS_LINK::GetLook(n);
    }
    // Takes the same route as the reads, so a font set here is the one GetFont finds while the
    // same store is in use.
    void SetFont(int n, FONT* font) override
    {
        if (PRESETS_DOC* presets = get_presets_doc(create_never))
            presets->SetFont(n, font);
        else
            STYLE_PRESETS_LINK::SetFont(n, font);
    }
    void SetLook(int n, LOOK* look) override
    {
        if (PRESETS_DOC* presets = get_presets_doc(create_never))
            presets->SetLook(n, look);
        else
            STYLE_PRESETS_LINK::SetLook(n, look);
    }
};

// The sample window's idle slice; the rest is the link installed before.
class SAMPLE_STYLE_LINK : public STYLE_DOC_LINK {
public:
    // The link this one replaced, filled in by install_presets_document; null when there was none,
    // and the methods then fall back to the base class or to an empty result.
    STYLE_DOC_LINK* previous = nullptr;

    FONT* PresetFont() override { return previous ? previous->PresetFont() : STYLE_DOC_LINK::PresetFont(); }
    LOOK* PresetLook() override { return previous ? previous->PresetLook() : STYLE_DOC_LINK::PresetLook(); }
    bool ViewIsStale(STYLE_DOC* document) override
    {
        return previous ? previous->ViewIsStale(document) : STYLE_DOC_LINK::ViewIsStale(document);
    }
    void ViewIdle(STYLE_DOC* document) override
    {
        if (previous)
            previous->ViewIdle(document);
    }
    // The single | runs both sides, where || would skip the previous link whenever the sample
    // window returned something other than 0. The result is 0 only when both return 0.
    int SampleIdle() override { return sample_window_idle() | (previous ? previous->SampleIdle() : 0); }
    GLYPH_DESC* MakeStyleGlyph(LETTER* letter) override
    {
        return previous ? previous->MakeStyleGlyph(letter) : nullptr;
    }
};

// What install_presets_document put in place and what remove_presets_document has to put back. The
// two link objects live here because their addresses are handed out and must stay valid while they
// are installed.
struct INSTALLED {
    bool on = false;
    SAMPLE_STYLE_LINK style;
    DOCUMENT_PRESETS presets;
    STYLE_PRESETS_LINK* presets_before = nullptr;
    void (*apply_before)(SETTINGS*) = nullptr;
    void (*collect_before)(SETTINGS*) = nullptr;
};
// Global because the settings hooks are plain function pointers: apply_presets and collect_presets
// have no other way to find the hooks they replaced.
INSTALLED g_installed;

// The settings' font1..8 and look1..8 into the presets; the document is not modified by
// what the settings hold.
void apply_presets(SETTINGS* settings)
{
    // The replaced hook runs first and is called even with null settings, which it has to judge
    // for itself.
    if (g_installed.apply_before)
        g_installed.apply_before(settings);
    if (!settings)
        return;
    // Going through the link makes this work with or without a presets document. Preset 1 is
    // font[0] and look[0]. An entry that is empty or of another class fails the cast and leaves
    // its preset as it was.
    STYLE_PRESETS_LINK& link = style_presets_link();
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        if (auto* font = dynamic_cast<FONT*>(settings->font[n - 1].get()))
            link.SetFont(n, font);
        if (auto* look = dynamic_cast<LOOK*>(settings->look[n - 1].get()))
            link.SetLook(n, look);
    }
    // The setters mark the document where a value differs, so the mark has to be cleared after the
    // loop.
    if (PRESETS_DOC* presets = get_presets_doc(create_never))
        presets->SetModified(false);
}

// The way back from apply_presets, through the same link. GetFont and GetLook fill an empty slot
// of the document with its default, so the settings receive that default and not an empty entry.
void collect_presets(SETTINGS* settings)
{
    if (g_installed.collect_before)
        g_installed.collect_before(settings);
    if (!settings)
        return;
    STYLE_PRESETS_LINK& link = style_presets_link();
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        settings->font[n - 1] = link.GetFont(n);
        settings->look[n - 1] = link.GetLook(n);
    }
}
} // namespace

void install_presets_document()
{
    // A second install would save this module's own links and hooks as the earlier ones, and each
    // would then call itself without end.
    if (g_installed.on)
        return;
    g_installed.on = true;
    g_installed.presets_before = set_style_presets_link(&g_installed.presets);
    g_installed.style.previous = set_style_doc_link(&g_installed.style);
    // Starts from an empty set with one hook filled in. The earlier glyph hooks are not saved, and
    // removal puts an empty set back.
    GLYPH_CACHE_HOOKS glyphs;
    glyphs.letter_button_defaults = init_letter_button_defaults;
    set_glyph_cache_hooks(glyphs);
    // Read, changed in two places and written back, so the other settings hooks stay as they are.
    SETTINGS_HOOKS hooks = settings_hooks();
    g_installed.apply_before = hooks.apply_presets;
    g_installed.collect_before = hooks.collect_presets;
    hooks.apply_presets = apply_presets;
    hooks.collect_presets = collect_presets;
    set_settings_hooks(hooks);
}

// Puts back what the install saved, whatever is in place now, so links or hooks added on top later
// have to be removed first.
void remove_presets_document()
{
    if (!g_installed.on)
        return;
    SETTINGS_HOOKS hooks = settings_hooks();
    hooks.apply_presets = g_installed.apply_before;
    hooks.collect_presets = g_installed.collect_before;
    set_settings_hooks(hooks);
    set_glyph_cache_hooks({});
    set_style_doc_link(g_installed.style.previous);
    set_style_presets_link(g_installed.presets_before);
    // Reset once the link is out of use, so no caller reads presets through it while it is being
    // emptied.
    g_installed.presets.Reset();
    g_installed.on = false;
    g_installed.apply_before = nullptr;
    g_installed.collect_before = nullptr;
}

void register_presets_commands()
{
    register_command_handlers(preset_handlers);
}
