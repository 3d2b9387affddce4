// The spelling check of a graphic: a walk over the words of the current title from the text
// cursor round the whole graphic, each word asked of the spelling engine; a word it does not
// know is selected with "text_find" and offered in the correction dialog, and new text goes
// in with "text_replace", so every correction is one undoable, learned command.
//
// Also here: the spelling session of the run (the language, its options, the personal word
// list), which the Options > Spell Check menu changes.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class KGEN_DOC;
class MAIN_FRAME;
class QWidget;
class SPELL_ENGINE;

// The spelling languages: menu ids 33525 ... 33536, in order.
inline constexpr int spell_language_first_id = 33525;
inline constexpr int spell_language_count = 12;
struct SPELL_LANGUAGE {
    int id;
    const char16_t* menu_text;
    const char* dictionary; // the Hunspell dictionary's name
};
const SPELL_LANGUAGE* spell_languages(); // spell_language_count rows

// Engine options kept as flags of the session (the engine itself ignores them).
enum SPELL_OPTION : int {
    spell_option_split_contractions = 0x800,
    spell_option_split_compounds = 0x1000,
    spell_option_suggest_split_words = 0x2000,
};
int get_spell_option(int option);
void set_spell_option(int option, int value);

// The folder of the dictionaries (a setting; /usr/share/hunspell by default).
QString spell_dictionary_folder();
void set_spell_dictionary_folder(const QString& folder);
// The personal word list's file (in the user's data folder).
QString spell_personal_words_path();
void set_spell_personal_words_path(const QString& path);

// Language by menu id: false, and nothing changes, for an id outside the table.
bool set_spell_language(int id);
// The id of the language in use (0 when none is).
int get_spell_language();
bool is_spell_language_available(int id);
// The engine of the current language, opened on first use; null with a message in a box
// (once per attempt) when its dictionary is missing.
SPELL_ENGINE* spell_engine(bool report);
// A word added to the engine and saved to the personal list.
bool add_personal_spell_word(const QString& word);
// Everything back as at start (tests): the engine closed, the defaults of the settings.
void reset_spell_session();

// What the correction dialog answers: cancelled, or the text to put in (the word itself
// when the operator keeps it).
struct SPELL_ANSWER {
    bool cancelled = true;
    QString text;
};
// The correction dialog over the parent, modal; the suggestions are the engine's.
SPELL_ANSWER run_spell_dialog(QWidget* parent, const QString& word, const QStringList& suggestions);

// The walk (command 33072).
void spell_check_text(KGEN_DOC* document);

// Longest word handed to the engine; longer ones are skipped.
inline constexpr int spell_word_limit = 63;

// The graphic menu's spelling link, the options and custom dictionary dialogs.
void install_spell_check();
void remove_spell_check();
void show_spell_options_dialog(QWidget* parent);
void show_spell_lexicon_dialog(QWidget* parent);
// The main frame's Options > Spell Check entries: the options (33073), the custom
// dictionary (33074) and the languages; Spell Check itself (33072) is the graphic window's.
inline constexpr int id_spell_options = 33073;
inline constexpr int id_spell_lexicon = 33074;
void join_spell_menu(MAIN_FRAME* frame);
void leave_spell_menu(MAIN_FRAME* frame);
