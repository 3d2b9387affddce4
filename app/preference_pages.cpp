/*
 * Builds the forms of the Preferences sheet from tables and ties their controls to members of
 * PREFERENCE. A page's constructor fills the binding tables it needs (m_fields, m_checks,
 * m_radios, m_numbers, m_texts), then calls Build to make the controls and, last of all,
 * Initialize. The tables carry plain values between the controls and a PREFERENCE, while the
 * overrides handle what a table row cannot express, such as a colour, a single character or a rule
 * spanning several values. The sheet reaches the pages through the maker that
 * register_preference_pages hands over, so that call has to come before the first sheet is opened.
 */
#include "app/preference_pages.h"

#include "app/app_registrations.h"
#include "core/choice.h"
#include "klang/preference.h"
#include "editviews/textinput/keyboard.h"
#include "klang/sysvar.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/message_policy.h"
#include "shell/preference_sheet.h"
#include "shell/window_layout.h"
#include "video/channel_controller.h"

#include <QColorDialog>
#include <QLineEdit>

namespace
{
using FIELD = PREFERENCE_FIELD;
using P = PREFERENCE;

// Labels nobody reaches by number share this id.
constexpr int no_id = -1;

// ---- Common ------------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW common_rows[] = {
    {no_id, control_label, u"&Starting layout:", {12, 14, 150, 18}},
    {pref_startup_layout, control_combo, u"", {170, 12, 220, 24}},
    {no_id, control_label, u"&Color used where\ngraphic is transparent:", {12, 48, 150, 36}},
    {pref_window_color, control_owner_button, u"", {170, 50, 48, 30}},
    {no_id, control_label, u"&Decimal tab\ncharacter:", {12, 96, 150, 36}},
    {pref_decimal_tab, control_edit, u"", {170, 100, 40, 24}},
    {pref_use_bitmap, control_check_box, u"Use &bitmap, if available, rather than rerendering", {12, 144, 400, 22}},
    {pref_auto_logon, control_check_box, u"&On re-boot, automatically log on and start Kavo", {12, 172, 400, 22}},
    {1577, control_label, u"Password:", {32, 200, 80, 18}},
    {pref_password, control_edit, u"", {120, 198, 160, 24}},
    {2289, control_label, u"&Restrict graphics to:", {12, 228, 150, 18}},
    {pref_restrict, control_drop_list, u"", {170, 226, 220, 24}},
    {2469, control_check_box, u"Automatically play &macros when opened", {12, 172, 400, 22}},
    {4779, control_check_box, u"Automatically &play associated effects", {12, 200, 400, 22}},
    {1959, control_group_box, u"Keyboard", {12, 176, 400, 110}},
    {1960, control_check_box, u"&Enhanced Keypad", {24, 198, 360, 22}},
    {1961, control_check_box, u"&Kestrelpad Function Keys", {24, 224, 360, 22}},
    {pref_keyboard_lights, control_check_box, u"&Kestrelpad Lights", {24, 250, 360, 22}},
};
// clang-format on

class COMMON_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // The order in this constructor matters: Build makes the controls, SubclassItem and dlg_item
    // then find them by number, and Initialize comes when the combos and the swatch exist. A
    // virtual call made from this body reaches this class's overrides, which would not be so from
    // the base class's constructor.
    explicit COMMON_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Common"))
    {
        // A row gives the parameter's name, its kind, then one slot each for an integer, a real
        // and a text member, and last a choice table. Slots before the one in use must be filled
        // with nullptr, as startup_layout does to reach the third. window_color and decimal_tab
        // name no member at all, because LoadSpecial and StoreSpecial move those two values.
        m_fields = {
            {u"auto_logon", FIELD::flag, &P::auto_logon},
            {u"window_color", FIELD::colour},
            {u"decimal_tab", FIELD::character},
            {u"startup_layout", FIELD::text, nullptr, nullptr, &P::startup_layout},
            {u"kestrelpad_function_keys", FIELD::flag, &P::kestrelpad_function_keys},
            {u"enhanced_keypad", FIELD::flag, &P::enhanced_keypad},
            {u"restrict", FIELD::choice, &P::restrict_mode, nullptr, nullptr, preference_restrict_choices()},
            {u"autoplay_macros", FIELD::flag, &P::autoplay_macros},
            {u"autoplay_effects", FIELD::flag, &P::autoplay_effects},
            {u"use_bitmap", FIELD::flag, &P::use_bitmap},
        };
        // Each pair ties a check box's number to the integer member it shows. The keyboard lights
        // are left out on purpose: their box also depends on whether the keyboard is there, so the
        // special load and store handle it.
        m_checks = {
            {pref_use_bitmap, &P::use_bitmap},
            {pref_auto_logon, &P::auto_logon},
            {2469, &P::autoplay_macros},
            {4779, &P::autoplay_effects},
            {1960, &P::enhanced_keypad},
            {1961, &P::kestrelpad_function_keys},
        };
        // The numbers in braces are the controls kept hidden. They share places with one another,
        // for example pref_auto_logon and 2469 both sit at 12, 172, so showing them together would
        // draw one over the other. A label can be hidden only through a number of its own, which
        // is why 1577 and 2289 do not use no_id.
        Build(common_rows, std::size(common_rows),
              {pref_auto_logon, 1577, pref_password, 2289, pref_restrict, 2469, 4779, 1959, 1960, 1961,
               pref_keyboard_lights});

        // The list of layouts may be absent and may hold null entries. Both are skipped, which
        // leaves the combo with fewer names or none, and the page still works.
        m_layouts = new FCOMBO(this);
        m_layouts->SubclassItem(pref_startup_layout, this, 0);
        if (const LAYOUT_LIST* list = get_layout_list())
            for (int i = 0; i < list->Count(); ++i)
                if (const LAYOUT* layout = list->GetLayout(i))
                    m_layouts->addItem(layout->name);
        // The combo is filled from the same choice table that LoadSpecial and StoreSpecial search,
        // so the text of an item can be turned back into its value.
        m_restrict = new FCOMBO(this);
        m_restrict->SubclassItem(pref_restrict, this, 0);
        m_restrict->FillFromChoiceTable(preference_restrict_choices(), nullptr);
        m_swatch = new WINDOW_COLOR_BUTTON(this);
        m_swatch->SubclassItem(pref_window_color, this, 0);
        // A mouse click reaches the page as the swatch's command; the keyboard's as a click.
        connect(m_swatch, &QAbstractButton::clicked, this, [this] { OnControlCommand(pref_window_color); });
        // The characters of the password are masked on screen only; text() still returns what was
        // typed, and StoreSpecial relies on that.
        if (auto* password = qobject_cast<QLineEdit*>(dlg_item(this, pref_password)))
            password->setEchoMode(QLineEdit::Password);
        Initialize();
    }

protected:
    // A missing keyboard object and one without a device count alike as no keyboard.
    static bool KeyboardPresent()
    {
        const KEYBOARD* keyboard = get_keyboard();
        return keyboard && keyboard->HasDevice();
    }

    // Fills the controls the tables do not cover from p. It uses m_layouts, m_restrict and
    // m_swatch without a null check, so it must not run before the constructor has made them.
    void LoadSpecial(const PREFERENCE& p) override
    {
        // The name goes in as text, with no search for a matching item, so it does not depend on
        // the layout being in the list.
        m_layouts->setEditText(p.startup_layout);
        // The stored number is turned into its keyword and the keyword into an item's position. A
        // number the table does not know gives -1, which leaves nothing selected, and StoreSpecial
        // then finds no row for the empty text.
        const CHOICE_TABLE_ENTRY* row = find_choice_by_value(preference_restrict_choices(), p.restrict_mode);
        m_restrict->setCurrentIndex(row ? m_restrict->findText(QString::fromUtf16(row->keyword)) : -1);
        // The page's colour has to be set before ShowColour, which paints the swatch from it.
        m_colour = p.window_color.get();
        ShowColour();
        // A stored 0 means no character and shows as an empty box; turning it into a QChar would
        // put a null character into the text.
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, pref_decimal_tab)))
            edit->setText(p.decimal_tab ? QString(QChar(p.decimal_tab)) : QString());
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, pref_password)))
            edit->setText(p.password);
        // Without the keyboard its lights cannot be chosen, and what is chosen for it stays.
        const bool present = KeyboardPresent();
        if (auto* lights = qobject_cast<QAbstractButton*>(dlg_item(this, pref_keyboard_lights))) {
            lights->setChecked(present && p.kestrelpad_keyboard_lights);
            lights->setEnabled(present);
        }
    }

    // The counterpart of LoadSpecial: writes the same controls back into p. Where a control has no
    // usable answer, the member in p keeps the value it had.
    void StoreSpecial(PREFERENCE& p) override
    {
        p.startup_layout = m_layouts->currentText();
        // The value is written only when the text matches a keyword. With nothing selected the
        // previous restrict_mode stays, so a number unknown to the table survives a load and a
        // store.
        if (const CHOICE_TABLE_ENTRY* row = find_choice(preference_restrict_choices(), m_restrict->currentText()))
            p.restrict_mode = row->value;
        // Two null colours are the same and a null differs from any colour; IsEquivalent is asked
        // only when both exist, so it never works on a null. An equivalent colour leaves the
        // object in p in place. A changed one is stored as a clone, or as null when the page has
        // no colour.
        const KOBJ* now = p.window_color.get();
        const bool same = (!now || !m_colour) ? now == m_colour.get() : now->IsEquivalent(m_colour.get());
        if (!same)
            p.window_color = KOBJ::CloneOrNull(m_colour.get());
        // Only the first character counts: typing ",x" stores a comma. An emptied box stores a
        // full stop, since at(0) on an empty string is not allowed.
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, pref_decimal_tab))) {
            const QString text = edit->text();
            p.decimal_tab = text.isEmpty() ? u'.' : text.at(0).unicode();
        }
        if (auto* edit = qobject_cast<QLineEdit*>(dlg_item(this, pref_password)))
            p.password = edit->text();
        // The keyboard is asked for again here because LoadSpecial shows the box unchecked when
        // there is none. Storing that state would overwrite the user's setting with 0.
        if (auto* lights = qobject_cast<QAbstractButton*>(dlg_item(this, pref_keyboard_lights)); lights && KeyboardPresent())
            p.kestrelpad_keyboard_lights = lights->isChecked() ? 1 : 0;
    }

    // Reports a change the named fields cannot show. Both arguments go unused, as the answer comes
    // from the password box alone. The cast drops const just for finding the control, whose text
    // is only read.
    bool SpecialDiffers(const PREFERENCE&, const PREFERENCE&) const override
    {
        // A typed password is a change of its own (it is never compared or recorded).
        const auto* edit = qobject_cast<QLineEdit*>(dlg_item(const_cast<COMMON_PROPERTY_PAGE*>(this), pref_password));
        return edit && !edit->text().isEmpty();
    }

    // Lets the user pick the transparent colour; commands of other controls are ignored here. The
    // pick changes only the page's m_colour and its swatch, and reaches a PREFERENCE later through
    // StoreSpecial.
    void OnControlCommand(int id) override
    {
        if (id != pref_window_color)
            return;
        // The choice starts from the colour the swatch shows and not from m_colour, so a page
        // without a colour starts from the black it displays.
        const KCOLOR* shown = m_swatch->GetColor();
        const RGBA pixel = shown ? shown->Pixel() : RGBA();
        QColor colour(pixel.red, pixel.green, pixel.blue);
        const PREFERENCE_SHEET_HOOKS& hooks = preference_sheet_hooks();
        bool chosen = false;
        // A hook, when set, takes the place of the dialog. Without a hook the dialog opens only if
        // someone can answer it; otherwise chosen stays false and nothing changes, so an
        // unattended run does not hang on a modal window.
        if (hooks.choose_colour) {
            chosen = hooks.choose_colour(colour, this);
        } else if (questions_reach_a_person()) {
            // A cancelled dialog returns an invalid colour, which is how cancelling is told from
            // picking.
            const QColor picked = QColorDialog::getColor(colour, this, QStringLiteral("Color"));
            chosen = picked.isValid();
            colour = picked;
        }
        if (!chosen || !colour.isValid())
            return;
        // The components are percentages: a red of 255 becomes 100.0 and a red of 51 becomes 20.0.
        // The last value is fixed at 100.0, so no alpha is taken from the picked colour.
        m_colour = new KCOLOR(color_model_rgb, colour.redF() * 100.0, colour.greenF() * 100.0,
                              colour.blueF() * 100.0, 100.0);
        // The swatch is repainted from the new m_colour before the page is told of the change, so
        // the assignment above must stay first.
        ShowColour();
        OnControlChanged();
    }

private:
    // A page without a colour shows black in the swatch.
    void ShowColour()
    {
        // The preference may hold an object that is no KCOLOR, or nothing; both fall back to the
        // system variable black. The fallback goes to the swatch and not into m_colour, so merely
        // showing the page does not store black as the user's colour. If black is no KCOLOR
        // either, the swatch keeps what it had.
        const KCOLOR* colour = dynamic_cast<const KCOLOR*>(m_colour.get());
        if (!colour)
            colour = dynamic_cast<const KCOLOR*>(get_sysvar_val(u"black"));
        if (colour)
            m_swatch->SetColor(colour);
    }

    // These three are set once in the constructor and not replaced afterwards, which lets the
    // other methods use them unchecked.
    FCOMBO* m_layouts = nullptr;
    FCOMBO* m_restrict = nullptr;
    WINDOW_COLOR_BUTTON* m_swatch = nullptr;
    // The page's own working colour, null when none is chosen. LoadSpecial fills it, a pick
    // replaces it, and StoreSpecial compares it with the stored one.
    KPTR<KOBJ> m_colour;
};

// ---- Prompts -----------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW prompt_rows[] = {
    {no_id, control_group_box, u"Kavo prompt options", {12, 8, 406, 240}},
    {pref_prompt_if_clearing, control_check_box, u"&Prompt to save before clearing or opening a window", {24, 32, 390, 22}},
    {353, control_check_box, u"Prompt to &save before closing a window", {24, 60, 390, 22}},
    {354, control_check_box, u"Prompt before e&xiting Kavo", {24, 88, 390, 22}},
    {355, control_check_box, u"Prompt if &file components not found", {24, 116, 390, 22}},
    {357, control_check_box, u"Prompt if a graphic is being &converted from a different\nvideo standard or file format", {24, 144, 390, 36}},
    {403, control_check_box, u"Pr&ompt on file open if name matches but extension does not", {24, 186, 390, 22}},
    {2450, control_check_box, u"Prompt if encounter a &database error", {24, 214, 390, 22}},
};
// clang-format on

class PROMPT_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // This page holds nothing but flags, so the tables do all the work and no override is needed.
    explicit PROMPT_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Prompts"))
    {
        // The same seven members appear here by parameter name and in m_checks by control number.
        // A new prompt needs an entry in both, besides its row in prompt_rows.
        m_fields = {
            {u"prompt_if_clearing", FIELD::flag, &P::prompt_if_clearing},
            {u"prompt_if_closing", FIELD::flag, &P::prompt_if_closing},
            {u"prompt_if_exiting", FIELD::flag, &P::prompt_if_exiting},
            {u"prompt_if_file_not_found", FIELD::flag, &P::prompt_if_file_components_not_found},
            {u"prompt_if_converting", FIELD::flag, &P::prompt_if_converting},
            {u"prompt_if_ext_diff", FIELD::flag, &P::prompt_if_extension_differs},
            {u"prompt_if_database_error", FIELD::flag, &P::prompt_if_database_error},
        };
        m_checks = {
            {pref_prompt_if_clearing, &P::prompt_if_clearing},
            {353, &P::prompt_if_closing},
            {354, &P::prompt_if_exiting},
            {355, &P::prompt_if_file_components_not_found},
            {357, &P::prompt_if_converting},
            {403, &P::prompt_if_extension_differs},
            {2450, &P::prompt_if_database_error},
        };
        // The database prompt is hidden, though it stays bound in m_checks. Its row is the last
        // one in the group, so hiding it leaves no gap between the others.
        Build(prompt_rows, std::size(prompt_rows), {2450});
        Initialize();
    }
};

// ---- Paths -------------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW path_rows[] = {
    {no_id, control_group_box, u"File Search Paths", {8, 6, 414, 250}},
    {no_id, control_label, u"CURRENT DIRECTORY", {130, 28, 140, 18}},
    {no_id, control_label, u"SEARCH PATH", {278, 28, 130, 18}},
    {1843, control_label, u"Graphics, Effects:", {16, 54, 110, 36}},
    {pref_graphic_dir, control_edit, u"", {130, 54, 140, 24}},
    {pref_graphic_path, control_edit, u"", {278, 54, 136, 24}},
    {no_id, control_label, u"Styles, Preset Styles, Shaders:", {16, 96, 110, 36}},
    {1845, control_edit, u"", {130, 96, 140, 24}},
    {2630, control_edit, u"", {278, 96, 136, 24}},
    {1836, control_label, u"Macros:", {16, 138, 110, 18}},
    {2631, control_edit, u"", {130, 138, 140, 24}},
    {2632, control_edit, u"", {278, 138, 136, 24}},
    {1819, control_label, u"Motions:", {16, 172, 110, 18}},
    {2633, control_edit, u"", {130, 172, 140, 24}},
    {1822, control_edit, u"", {278, 172, 136, 24}},
    {no_id, control_label, u"Custom Typefaces:", {16, 134, 110, 36}},
    {1910, control_edit, u"", {130, 138, 140, 24}},
    {pref_face_path, control_edit, u"", {278, 138, 136, 24}},
};
// clang-format on

class PATHS_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // The paths are plain texts, so the two tables below cover loading and storing; only the
    // refresh after OK needs code of its own.
    explicit PATHS_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Paths"))
    {
        m_fields = {
            {u"graphic_dir", FIELD::text, nullptr, nullptr, &P::graphic_dir},
            {u"graphic_path", FIELD::text, nullptr, nullptr, &P::graphic_path},
            {u"style_dir", FIELD::text, nullptr, nullptr, &P::style_dir},
            {u"style_path", FIELD::text, nullptr, nullptr, &P::style_path},
            {u"macro_dir", FIELD::text, nullptr, nullptr, &P::macro_dir},
            {u"macro_path", FIELD::text, nullptr, nullptr, &P::macro_path},
            {u"motion_dir", FIELD::text, nullptr, nullptr, &P::motion_dir},
            {u"motion_path", FIELD::text, nullptr, nullptr, &P::motion_path},
            {u"face_dir", FIELD::text, nullptr, nullptr, &P::face_dir},
        };
        // Each edit box is tied to its text member by number. The directories and the search paths
        // of a kind are separate members, so the left and right boxes of a row must not be
        // swapped.
        m_texts = {
            {pref_graphic_dir, &P::graphic_dir}, {pref_graphic_path, &P::graphic_path},
            {1845, &P::style_dir},               {2630, &P::style_path},
            {2631, &P::macro_dir},               {2632, &P::macro_path},
            {2633, &P::motion_dir},              {1822, &P::motion_path},
            {1910, &P::face_dir},
        };
        // Macros and Motions are hidden with their labels. The Custom Typefaces row takes the
        // place of Macros: box 1910 has the same rectangle as 2631, and pref_face_path the same as
        // 2632. Unhiding one set means hiding or moving the other.
        const std::vector<int> hidden = {1836, 2631, 2632, 1819, 2633, 1822, pref_face_path};
        Build(path_rows, std::size(path_rows), hidden, hidden);
        Initialize();
    }

    // Has the graphic template read its file list again, but only when the graphic directory
    // differs between the sheet's edited copy and its defaults. A change to the search path alone
    // does not cause it.
    void OnOk() override
    {
        if (Sheet()->Edited()->graphic_dir == Sheet()->Defaults()->graphic_dir)
            return;
        // Either the manager or its graphic template may be missing; then there is no list to
        // refresh and the call ends quietly.
        DOC_MANAGER* manager = get_doc_manager();
        if (DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr)
            graphics->RefreshFileList();
    }
};

// ---- Cursor ------------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW cursor_rows[] = {
    {no_id, control_group_box, u"Text cursor style", {12, 8, 190, 80}},
    {pref_cursor_box, control_radio_button, u"&Box", {24, 30, 160, 22}, true},
    {pref_cursor_ibeam, control_radio_button, u"&I-beam", {24, 56, 160, 22}},
    {no_id, control_group_box, u"Cursor movement", {214, 8, 204, 80}},
    {pref_cursor_pixels, control_radio_button, u"By pi&xels", {226, 30, 180, 22}, true},
    {pref_cursor_screen_units, control_radio_button, u"By screen &units", {226, 56, 180, 22}},
    {328, control_check_box, u"&Show text cursor", {12, 100, 300, 22}, true},
    {351, control_check_box, u"&Moving cursor sets font and look", {12, 126, 300, 22}},
    {4953, control_check_box, u"&Remember cursor position", {12, 152, 300, 22}},
    {no_id, control_group_box, u"Home and End key behavior", {12, 184, 406, 80}},
    {342, control_radio_button, u"&Windows", {24, 206, 300, 22}, true},
    {344, control_radio_button, u"&Character generator", {24, 232, 300, 22}},
};
// clang-format on

class CURSOR_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // Two-way settings appear here as pairs of radio buttons, so this page adds m_radios to the
    // tables.
    explicit CURSOR_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Cursor"))
    {
        m_fields = {
            {u"ibeam", FIELD::flag, &P::ibeam},
            {u"cursor_unit", FIELD::choice, &P::cursor_unit, nullptr, nullptr, preference_cursor_unit_choices()},
            {u"text_cursor", FIELD::flag, &P::text_cursor},
            {u"auto_select", FIELD::flag, &P::auto_select},
            {u"halo_style", FIELD::flag, &P::halo_style},
            {u"remember_cursor_posn", FIELD::flag, &P::remember_cursor_posn},
        };
        m_checks = {{328, &P::text_cursor}, {351, &P::auto_select}, {4953, &P::remember_cursor_posn}};
        // A row holds the member, the pairs of button and value, and the button to press for a
        // value that no pair lists. The values do not follow the order on the form: "By pixels"
        // stands first but is 1, and "By screen units" is 0. The member halo_style is what the
        // Home and End key buttons set, 342 giving 0 and 344 giving 1.
        m_radios = {
            {&P::ibeam, {{pref_cursor_box, 0}, {pref_cursor_ibeam, 1}}, pref_cursor_ibeam},
            {&P::cursor_unit, {{pref_cursor_screen_units, 0}, {pref_cursor_pixels, 1}}, pref_cursor_pixels},
            {&P::halo_style, {{342, 0}, {344, 1}}, 344},
        };
        Build(cursor_rows, std::size(cursor_rows), {});
        Initialize();
    }
};

// ---- Markers -----------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW marker_rows[] = {
    {pref_safe_title, control_check_box, u"&Safe title area", {12, 12, 200, 22}},
    {339, control_check_box, u"Text &field box", {12, 38, 200, 22}},
    {326, control_check_box, u"T&ab stops", {12, 64, 200, 22}},
    {325, control_check_box, u"&Hard returns", {12, 90, 200, 22}},
    {no_id, control_group_box, u"Safe title area (% from edge of screen):", {12, 126, 406, 120}},
    {no_id, control_label, u"&Top", {28, 152, 60, 20}},
    {pref_safe_top, control_edit, u"", {90, 150, 70, 24}},
    {901, control_owner_button, u"", {162, 151, 15, 22}},
    {no_id, control_label, u"&Left", {28, 190, 60, 20}},
    {pref_safe_left, control_edit, u"", {90, 188, 70, 24}},
    {900, control_owner_button, u"", {162, 189, 15, 22}},
    {no_id, control_label, u"&Bottom", {220, 152, 70, 20}},
    {pref_safe_bottom, control_edit, u"", {292, 150, 70, 24}},
    {903, control_owner_button, u"", {364, 151, 15, 22}},
    {no_id, control_label, u"&Right", {220, 190, 70, 20}},
    {pref_safe_right, control_edit, u"", {292, 188, 70, 24}},
    {902, control_owner_button, u"", {364, 189, 15, 22}},
};
// clang-format on

class MARKER_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // Combines check boxes for the markers with four percentages for the edges of the safe title
    // area.
    explicit MARKER_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Markers"))
    {
        m_fields = {
            {u"safe_title", FIELD::flag, &P::safe_title},
            {u"field_box", FIELD::flag, &P::field_box},
            {u"tab_stops", FIELD::flag, &P::tab_stops},
            {u"hard_return", FIELD::flag, &P::hard_return},
            {u"safe_top", FIELD::real, nullptr, &P::safe_top},
            {u"safe_left", FIELD::real, nullptr, &P::safe_left},
            {u"safe_bottom", FIELD::real, nullptr, &P::safe_bottom},
            {u"safe_right", FIELD::real, nullptr, &P::safe_right},
        };
        m_checks = {{pref_safe_title, &P::safe_title}, {339, &P::field_box}, {326, &P::tab_stops},
                    {325, &P::hard_return}};
        // A row holds the edit box, the small button beside it, the member, and the lowest and
        // highest value. Each edge is limited by itself, so 60 at the top together with 60 at the
        // bottom passes these limits; StoreTo deals with the area as a whole.
        m_numbers = {
            {pref_safe_top, 901, &P::safe_top, 0.0, 100.0},
            {pref_safe_left, 900, &P::safe_left, 0.0, 100.0},
            {pref_safe_bottom, 903, &P::safe_bottom, 0.0, 100.0},
            {pref_safe_right, 902, &P::safe_right, 0.0, 100.0},
        };
        Build(marker_rows, std::size(marker_rows), {});
        Initialize();
    }

    // The base class must store first: the clamp works on the four edges in p, and run earlier it
    // would see the old values and let the new ones through unadjusted.
    void StoreTo(PREFERENCE& p) override
    {
        PREFERENCE_PROPERTY_PAGE::StoreTo(p);
        p.ClampSafeTitleArea();
    }
};

// ---- Advanced ----------------------------------------------------------------------------

// clang-format off
const CONTROL_ROW advanced_rows[] = {
    {1224, control_group_box, u"Resolution:", {12, 8, 200, 56}},
    {1225, control_label, u"&Screen height", {22, 30, 90, 20}},
    {pref_resolution, control_edit, u"", {112, 28, 60, 24}},
    {1109, control_owner_button, u"", {174, 29, 15, 22}},
    {1226, control_label, u"units", {192, 30, 20, 20}},
    {pref_fast_render, control_check_box, u"Fast Desktop &Render (lower quality)", {12, 8, 300, 22}},
    {no_id, control_group_box, u"Default for new text fields:", {12, 36, 200, 56}},
    {pref_wordwrap, control_check_box, u"&Word wrap enabled", {24, 60, 180, 22}},
    {no_id, control_group_box, u"Text rendering:", {222, 36, 202, 56}},
    {no_id, control_label, u"&Use low-res after", {230, 62, 108, 20}},
    {pref_timeout, control_edit, u"", {338, 60, 40, 24}},
    {1110, control_owner_button, u"", {379, 61, 15, 22}},
    {no_id, control_label, u"secs", {396, 62, 28, 20}},
    {no_id, control_group_box, u"Font size based on:", {12, 102, 200, 80}},
    {pref_cap_height, control_radio_button, u"&Cap height", {24, 126, 180, 22}, true},
    {pref_row_height, control_radio_button, u"&Row height", {24, 152, 180, 22}},
    {4792, control_check_box, u"Show &actual font size in presets box", {12, 192, 300, 22}, true},
    {no_id, control_group_box, u"Scaling:", {222, 102, 196, 108}},
    {pref_scaling_none, control_radio_button, u"&None", {234, 126, 170, 22}, true},
    {pref_scale_to_fit, control_radio_button, u"Sca&le To Fit", {234, 152, 170, 22}},
    {pref_shrink_to_fit, control_radio_button, u"S&hrink To Fit", {234, 178, 170, 22}},
};
// clang-format on

class ADVANCED_PROPERTY_PAGE : public PREFERENCE_PROPERTY_PAGE {
public:
    // Also decides, while it is being built, whether the fast render box is offered.
    explicit ADVANCED_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet)
        : PREFERENCE_PROPERTY_PAGE(sheet, QStringLiteral("Advanced"))
    {
        // default_scaling is a plain integer here and not a choice from a table, so its parameter
        // is not tied to the three values the buttons offer.
        m_fields = {
            {u"timeout", FIELD::real, nullptr, &P::timeout},
            {u"resolution", FIELD::real, nullptr, &P::resolution},
            {u"fast_render", FIELD::flag, &P::fast_render},
            {u"wordwrap", FIELD::flag, &P::wordwrap},
            {u"show_actual_font_size", FIELD::flag, &P::show_actual_font_size},
            {u"cap_size", FIELD::flag, &P::cap_size},
            {u"default_scaling", FIELD::integer, &P::default_scaling},
        };
        m_checks = {{pref_fast_render, &P::fast_render}, {pref_wordwrap, &P::wordwrap},
                    {4792, &P::show_actual_font_size}};
        // Any other scaling keeps its value: no button is pressed for it.
        m_radios = {
            {&P::cap_size, {{pref_row_height, 0}, {pref_cap_height, 1}}, pref_cap_height},
            {&P::default_scaling, {{pref_scaling_none, 0}, {pref_scale_to_fit, 1}, {pref_shrink_to_fit, 2}}, 0},
        };
        // The screen height starts at 1.0, so 0 is outside its range, while a timeout of 0.0
        // seconds is allowed.
        m_numbers = {
            {pref_resolution, 1109, &P::resolution, 1.0, 10000.0},
            {pref_timeout, 1110, &P::timeout, 0.0, 100.0},
        };
        // The resolution group starts at 12, 8, exactly where the fast render box stands, so the
        // two must not be visible together. The group's controls are hidden by number, which is
        // why even its labels have one.
        std::vector<int> hidden = {1224, 1225, pref_resolution, 1109, 1226};
        // The shortcuts matter only while no video output runs.
        if (!is_video_offline())
            hidden.push_back(pref_fast_render);
        // The video state was read just above, once for this page. Output that starts or stops
        // while the sheet is open does not show or hide the box until the pages are made again.
        Build(advanced_rows, std::size(advanced_rows), hidden);
        Initialize();
    }
};
} // namespace

// Makes a fresh set of pages on each call and hands over plain pointers, so the caller has to take
// charge of them. A braced list is evaluated from left to right, so the pages are also constructed
// in the order in which they are returned.
std::vector<PREFERENCE_PROPERTY_PAGE*> make_preference_pages(PREFERENCE_PROPERTY_SHEET* sheet)
{
    return {new COMMON_PROPERTY_PAGE(sheet), new PROMPT_PROPERTY_PAGE(sheet), new PATHS_PROPERTY_PAGE(sheet),
            new CURSOR_PROPERTY_PAGE(sheet), new MARKER_PROPERTY_PAGE(sheet), new ADVANCED_PROPERTY_PAGE(sheet)};
}

// Only the function's address is passed on; no page is made until the sheet asks. Calling this
// again sets the same maker once more and has no further effect here.
void register_preference_pages()
{
    // The sheet below asks for its pages through the maker it owns.
    set_preference_pages_maker(&make_preference_pages);
}
