// Keyboard layouts as fonts name them: a layout identifier of eight hexadecimal digits
// whose low word is the language ("00000409" US English). Each FONT carries one (its
// `keyboard` parameter); typing in that font is meant to use that layout.
//
// On this system the desktop session owns the keyboard map, so the program does not
// switch it: loading a layout succeeds for an identifier whose language this table can
// name, and activating one makes it the layout the program reports as active (what
// fonts take by default and scripts read). The layout found at start is the one the
// user's locale names (US English when it names none).
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The identifier of the layout of a locale; "00000409" for a locale without one.
QString keyboard_layout_of_locale(const QLocale& locale);
// The locale of an identifier's language; the C locale when the table has none.
QLocale keyboard_layout_locale(const QString& identifier);

// The layout that was active when the program started, and the one active now.
QString startup_keyboard_layout();
QString get_current_layout_name();
// Loads a layout: an empty identifier, or the one this function loaded last, succeeds at
// once; otherwise it succeeds when the identifier names a language of the table, and is
// then remembered.
bool select_keyboard_layout(const QString& identifier);
// Loads and activates a layout (what a font's layout and the end of the run ask for);
// false, and nothing changes, when it cannot be loaded.
bool activate_keyboard_layout(const QString& identifier);
// The display name of a layout (its language and country); empty when it has none.
QString get_layout_text(const QString& identifier);
// The layouts the keyboard combo lists: every layout the table can name, by identifier.
QStringList keyboard_layout_list();

// The default and the validator of the FONT parameter `keyboard`: the start-up layout;
// the start-up layout (any case) or a layout select_keyboard_layout loads.
QString font_keyboard_default();
bool validate_keyboard_name(const QString& name);

// The start-up layout becomes the one of the locale given, the active layout with it, and
// the last loaded is forgotten (on first use: the user's locale).
void reset_keyboard_layouts(const QLocale& locale = QLocale::system());
