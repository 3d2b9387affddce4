/*
 * Links the editing views to the floors below by installing their documents, sheets and dialogs
 * and by replacing single entries in the font and preference hook sets. The sets found at install
 * are kept in g_saved, which remove_edit_views() puts back before it takes the other links away.
 * Both functions test the same flag, so a repeated install or a remove without an install does
 * nothing.
 */
#include "editviews/editviews_start.h"

#include "klang/preference.h"
#include "editviews/browsers/browser_doc.h"
#include "editviews/face/face_doc.h"
#include "editviews/foreign/foreign_import_window.h"
#include "editviews/shaders/popup_list.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_undo_items.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/textinput/keypad_entry_line.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "editviews/titleview/spell_check.h"
#include "render/font.h"
#include "editviews/titleview/getmask_sheet.h"

namespace
{
// The hook sets as they stood before the install; they mean something only while installed is
// true.
struct SAVED {
    bool installed = false;
    FONT_HOOKS fonts;
    PREFERENCE_HOOKS preferences;
};
SAVED g_saved;
} // namespace

void install_edit_views()
{
    if (g_saved.installed)
        return;
    g_saved.installed = true;
    register_style_undo_items();
    install_style_document();
    install_face_document();
    install_presets_document();
    install_shader_presets_settings();
    install_select_layer_dialog();
    install_background_key_sheet();
    install_keypad_entry_line();
    install_prompt_eyedropper();
    install_file_browser();
    install_spell_check();
    install_foreign_import();

    // Fonts name keyboard layouts; the keyboard's layouts answer for them.
    g_saved.fonts = font_hooks();
    // The new set starts as a copy of the current one, so hooks other than the two replaced here
    // keep working.
    FONT_HOOKS fonts = g_saved.fonts;
    fonts.current_keyboard = [] { return get_current_layout_name(); };
    fonts.keyboard_loadable = [](const QString& name) { return validate_keyboard_name(name); };
    set_font_hooks(fonts);

    g_saved.preferences = preference_hooks();
    PREFERENCE_HOOKS preferences = g_saved.preferences;
    // The keyboard is looked up at each call, not captured: there may be none when the preference
    // changes, and then nothing happens.
    preferences.set_enhanced_keypad = [](bool on) {
        if (KEYBOARD* keyboard = get_keyboard())
            on ? keyboard->EnableKeypadLine() : keyboard->DisableKeypadLine();
    };
    // The sense is reversed: true means the lights go off.
    preferences.set_keyboard_lights_off = [](bool off) {
        if (KEYBOARD* keyboard = get_keyboard())
            off ? keyboard->DisableLights() : keyboard->EnableLights();
    };
    set_preference_hooks(preferences);
}

void remove_edit_views()
{
    if (!g_saved.installed)
        return;
    set_preference_hooks(g_saved.preferences);
    set_font_hooks(g_saved.fonts);
    remove_foreign_import();
    remove_file_browser();
    remove_spell_check();
    remove_prompt_eyedropper();
    remove_background_key_sheet();
    remove_select_layer_dialog();
    remove_shader_presets_settings();
    remove_presets_document();
    remove_face_document();
    remove_style_document();
    // Clears the flag and the saved sets, so that a later install saves the hooks afresh.
    g_saved = SAVED();
}
