/*
 * Checks the spelling of a graphic's text word by word, from the cursor round to where it began,
 * and offers a dialog for each word the Hunspell engine does not know. One session, shared by the
 * walk, the dialogs and the menu, holds the language, options, personal words and the open engine.
 * The engine is opened on demand by spell_engine; a change of language, folder or word list drops
 * it, so that the next check opens it afresh. Installing puts the walk behind the graphic menu's
 * link, and joining a main frame adds the language and dialog commands.
 */
#include "editviews/titleview/spell_check.h"

#include "core/knode.h"
#include "klang/execute.h"
#include "model/field.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/text_commands.h"
#include "platform/settings_store.h"
#include "platform/spell_engine.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVarLengthArray>
#include <QVBoxLayout>

namespace
{
// clang-format off
const SPELL_LANGUAGE spell_language_rows[spell_language_count] = {
    {33525, u"&American English", "en_US"},
    {33526, u"&British English", "en_GB"},
    {33527, u"&Danish", "da_DK"},
    {33528, u"Dut&ch", "nl_NL"},
    {33529, u"Finni&sh", "fi_FI"},
    {33530, u"&French", "fr_FR"},
    {33531, u"&German", "de_DE"},
    {33532, u"&Italian", "it_IT"},
    {33533, u"Spanis&h", "es_ES"},
    {33534, u"S&wedish", "sv_SE"},
    {33535, u"&Portuguese (Brazilian)", "pt_BR"},
    {33536, u"&Norwegian", "nb_NO"},
};
// clang-format on

const QString spell_settings_key = QStringLiteral("Software\\VellastroPro\\Spelling");

// The state shared by the whole spell check. The engine is a cache: null until first needed and
// again after a change that makes it stale.
struct SPELL_SESSION {
    std::unique_ptr<SPELL_ENGINE> engine;
    int language = 0; // menu id; 0 until chosen or read from the settings
    int options = spell_option_suggest_split_words;
    // An override that is not empty goes before the settings or the default path.
    QString folder_override;
    QString words_override;
    // The list as last read or saved, so that adding a known word needs no file access.
    QStringList personal_words;
};
SPELL_SESSION& spell_session()
{
    static SPELL_SESSION state;
    return state;
}

// Null for an id outside the table; callers use that as the test for a valid language.
const SPELL_LANGUAGE* spell_language_row(int id)
{
    for (const SPELL_LANGUAGE& row : spell_language_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

int spell_stored_language()
{
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, spell_settings_key, false, true);
    const std::optional<uint32_t> id = key.IsOpen() ? key.GetNumber(QStringLiteral("Language")) : std::nullopt;
    // A stored number is taken only when the table has it, so that a damaged or outdated setting
    // falls back to the first language.
    return id && spell_language_row(int(*id)) ? int(*id) : spell_language_first_id;
}

// Letters that end a word for the check: blanks and control letters (rows, tabs).
bool spell_separator(const LETTER* letter)
{
    return letter->IsBlank() || letter->IsControlLike();
}

// The word from first on, and its last letter: the letters up to a separator.
LETTER* spell_word_last(LETTER* first)
{
    LETTER* at = first;
    // A word of one letter returns that letter: the loop stops before a separator or at the
    // field's end without moving on.
    while (LETTER* next = at->GetNextLetter()) {
        if (spell_separator(next))
            break;
        at = next;
    }
    return at;
}

// Punctuation around a word is not the word's ("Teh," is checked as "Teh").
bool spell_word_character(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// Counts nodes of every sort, not just letters, which makes it an upper bound for the letters; 0
// without a root.
int spell_count_nodes(KGEN_DOC* document)
{
    ROOT* root = document->GetRootIfAny();
    int count = 0;
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        ++count;
    return count;
}

// The next letter round the graphic: the field's next one, the tree searched only at the
// field's end.
LETTER* spell_next_letter(LETTER* letter)
{
    if (LETTER* next = letter->GetNextLetter())
        return next;
    return letter->GetNextLetterInGraphic(true);
}

// True for a letter that still hangs in this document's tree. A replacement can take letters out
// while the walk holds pointers to them, so this is asked before going on from one.
bool spell_attached(const LETTER* letter, KGEN_DOC* document)
{
    return letter && letter->GetParent() && letter->GetDocument() == document;
}
} // namespace

const SPELL_LANGUAGE* spell_languages()
{
    return spell_language_rows;
}

int get_spell_option(int option)
{
    return (spell_session().options & option) ? 1 : 0;
}

void set_spell_option(int option, int value)
{
    // Sets or clears the given bits and leaves the other options as they are.
    spell_session().options = value ? spell_session().options | option : spell_session().options & ~option;
}

QString spell_dictionary_folder()
{
    // The order is override, then settings, then the usual Hunspell folder on Linux.
    if (!spell_session().folder_override.isEmpty())
        return spell_session().folder_override;
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, spell_settings_key, false, true);
    const std::optional<QString> folder = key.IsOpen() ? key.GetText(QStringLiteral("DictionaryFolder")) : std::nullopt;
    return folder && !folder->isEmpty() ? *folder : QStringLiteral("/usr/share/hunspell");
}

void set_spell_dictionary_folder(const QString& folder)
{
    spell_session().folder_override = folder;
    // spell_engine compares just the language, so without this it would go on using the dictionary
    // from the old folder.
    spell_session().engine.reset();
}

QString spell_personal_words_path()
{
    if (!spell_session().words_override.isEmpty())
        return spell_session().words_override;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/VellastroPro/spelling.dic");
}

void set_spell_personal_words_path(const QString& path)
{
    spell_session().words_override = path;
    // Personal words are loaded when an engine opens; dropping it makes the next one read the new
    // file.
    spell_session().engine.reset();
}

bool set_spell_language(int id)
{
    // An unknown id changes nothing, neither the session nor the settings.
    if (!spell_language_row(id))
        return false;
    SPELL_SESSION& state = spell_session();
    state.language = id;
    state.engine.reset();
    // What the languages ask of the engine: French, Italian and Spanish split contractions
    // ("l'élève"); Finnish and German make compounds and so suggest no split words.
    const int at = id - spell_language_first_id;
    // The numbers are offsets in the language table: 33529 - 33525 = 4 is Finnish and 6 German; 5,
    // 7 and 8 are French, Italian and Spanish.
    const bool compounds = at == 4 || at == 6;
    const bool contractions = at == 5 || at == 7 || at == 8;
    // Choosing a language sets all three options anew, over what the options dialog had set
    // before.
    set_spell_option(spell_option_split_compounds, compounds ? 1 : 0);
    set_spell_option(spell_option_suggest_split_words, compounds ? 0 : 1);
    set_spell_option(spell_option_split_contractions, contractions ? 1 : 0);
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, spell_settings_key, true, false);
    if (key.IsOpen())
        key.SetNumber(QStringLiteral("Language"), uint32_t(id));
    // Also true when the settings could not be opened: the choice then holds for this session.
    return true;
}

int get_spell_language()
{
    // The settings are read once, at the first question; 0 is no menu id and so can mark the
    // language as not yet read.
    if (!spell_session().language)
        spell_session().language = spell_stored_language();
    return spell_session().language;
}

bool is_spell_language_available(int id)
{
    const SPELL_LANGUAGE* row = spell_language_row(id);
    return row && spell_dictionary_available(spell_dictionary_folder(), QString::fromLatin1(row->dictionary));
}

SPELL_ENGINE* spell_engine(bool report)
{
    SPELL_SESSION& state = spell_session();
    const SPELL_LANGUAGE* row = spell_language_row(get_spell_language());
    // The open engine is reused while its language is the dictionary name of the current row. The
    // row is found for every language the session can hold, since both ways of setting it check
    // the table.
    if (state.engine && row && state.engine->Language() == QLatin1String(row->dictionary))
        return state.engine.get();
    state.engine.reset();
    QString error;
    state.engine = open_hunspell_engine(spell_dictionary_folder(), QString::fromLatin1(row->dictionary), &error);
    if (!state.engine) {
        // With report false a missing dictionary gives null without a message.
        if (report)
            graphic_menu_message(error);
        return nullptr;
    }
    // A new engine knows nothing of the personal words, so they are read and added at each
    // opening.
    state.personal_words = read_personal_words(spell_personal_words_path());
    for (const QString& word : state.personal_words)
        state.engine->AddWord(word);
    return state.engine.get();
}

bool add_personal_spell_word(const QString& word)
{
    SPELL_SESSION& state = spell_session();
    // The engine learns the word before the file is written: even if saving fails, it is not
    // reported again while this engine is open.
    if (state.engine)
        state.engine->AddWord(word);
    if (state.personal_words.contains(word))
        return true;
    // The file is read again rather than written from the session's copy, so that words put into
    // it since then are kept.
    QStringList words = read_personal_words(spell_personal_words_path());
    if (!words.contains(word))
        words << word;
    QString error;
    if (!save_personal_words(spell_personal_words_path(), words, &error)) {
        graphic_menu_message(QStringLiteral("The personal word list cannot be saved: %1").arg(error));
        return false;
    }
    // Updated only after a successful save. After a failure the word is still missing here, so
    // adding it again tries the file again.
    state.personal_words = words;
    return true;
}

void reset_spell_session()
{
    // Destroys the engine and drops both overrides; the language is read from the settings again
    // when next asked for.
    spell_session() = SPELL_SESSION();
}

// ---------------------------------------------------------------------------------------
// The correction dialog

SPELL_ANSWER run_spell_dialog(QWidget* parent, const QString& word, const QStringList& suggestions)
{
    // The dialog lives on the stack and owns its widgets, so they go with it on every way out.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("spell_dialog"));
    dialog.setWindowTitle(QStringLiteral("Spelling"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* unknown = new QLabel(word, &dialog);
    unknown->setObjectName(QStringLiteral("spell_word"));
    // Qt would otherwise guess the format, and a word that looks like markup would be shown as
    // such.
    unknown->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Not in dictionary:"), unknown);
    // The first suggestion stands ready, so that Enter takes it; without suggestions the word
    // itself can be edited.
    auto* change_to = new QLineEdit(suggestions.isEmpty() ? word : suggestions.first(), &dialog);
    change_to->setObjectName(QStringLiteral("spell_new_text"));
    form->addRow(QStringLiteral("Change &to:"), change_to);
    layout->addLayout(form);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("spell_suggestions"));
    list->addItems(suggestions);
    layout->addWidget(new QLabel(QStringLiteral("&Suggestions:"), &dialog));
    layout->addWidget(list);
    // Picking a suggestion copies it into the line, which is the one place Change reads from.
    QObject::connect(list, &QListWidget::currentTextChanged, change_to, &QLineEdit::setText);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* change = buttons->addButton(QStringLiteral("&Change"), QDialogButtonBox::AcceptRole);
    change->setObjectName(QStringLiteral("spell_change"));
    change->setDefault(true);
    // Buttons of the action role do not close a dialog by themselves; their handlers set the
    // answer and accept.
    QPushButton* ignore = buttons->addButton(QStringLiteral("&Ignore"), QDialogButtonBox::ActionRole);
    ignore->setObjectName(QStringLiteral("spell_ignore"));
    QPushButton* add = buttons->addButton(QStringLiteral("&Add"), QDialogButtonBox::ActionRole);
    add->setObjectName(QStringLiteral("spell_add"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("spell_cancel"));
    layout->addWidget(buttons);

    SPELL_ANSWER answer;
    QObject::connect(change, &QPushButton::clicked, &dialog, [&] {
        answer = {false, change_to->text()};
        dialog.accept();
    });
    QObject::connect(ignore, &QPushButton::clicked, &dialog, [&] {
        // Ignore answers with the word unchanged, which the walk takes as nothing to replace.
        answer = {false, word};
        dialog.accept();
    });
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        // The walk goes on even when the list could not be saved; add_personal_spell_word has
        // shown the message by then.
        add_personal_spell_word(word);
        answer = {false, word};
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    change_to->setFocus();
    change_to->selectAll();
    // Cancel, Escape and closing the window end here, and the default answer stands for cancelled.
    if (dialog.exec() != QDialog::Accepted)
        return SPELL_ANSWER{};
    // An empty answer would delete the word: that is not a correction.
    if (answer.text.isEmpty())
        answer.text = word;
    return answer;
}

// ---------------------------------------------------------------------------------------
// The walk

namespace
{
// One word of the walk: its letters from the first up to the separator after it.
struct SPELL_WORD {
    LETTER* last = nullptr;         // its last letter
    LETTER* first_kept = nullptr;   // its first word character; null when it has none
    QString word;                   // first to last word character; empty when none or too long
    bool trimmed = false;           // punctuation around it was left out
    bool holds_start = false;       // the walk's start lies in it past its first letter
};

// Reads the word beginning at `at`; the letters read are added to the steps.
SPELL_WORD spell_scan_word(LETTER* at, const LETTER* start, int64_t* steps)
{
    SPELL_WORD found;
    found.last = at;
    // The word's units, the punctuation around it left out: only the span from the
    // first to the last word character is kept, and nothing past the engine's limit.
    QVarLengthArray<QChar, 2 * spell_word_limit> units;
    // Positions of the first and last word character, counted from the word's first letter; -1
    // until one is found.
    int head = -1;
    int tail = -1;
    int length = 0;
    for (LETTER* letter = at; letter && !spell_separator(letter); letter = letter->GetNextLetter()) {
        found.last = letter;
        // A start at the first letter is not marked: there the walk is setting out, and its return
        // is seen from the letter after the previous word.
        if (letter != at && letter == start)
            found.holds_start = true;
        const QChar unit(letter->Code());
        // Past the buffer's capacity letters are counted but no longer kept, so an endless run of
        // letters costs no memory.
        if (length < units.capacity())
            units.append(unit);
        // Punctuation inside a word stays, as tail moves on with each later word character:
        // "don't" has head 0, tail 4 and is not trimmed.
        if (spell_word_character(unit)) {
            if (!found.first_kept) {
                found.first_kept = letter;
                head = length;
            }
            tail = length;
        }
        ++length;
        ++*steps;
    }
    // For "(Teh)," head is 1, tail 3 and length 6: the word has 3 characters and counts as
    // trimmed.
    const int word_length = found.first_kept ? tail - head + 1 : 0;
    // The last test turns down a word whose end lies beyond the kept units, as happens after a
    // long run of leading punctuation.
    if (found.first_kept && word_length <= spell_word_limit && tail < units.size()) {
        found.word = QString(units.constData() + head, word_length);
        found.trimmed = word_length != length;
    }
    return found;
}

// Go on continues with the next word; stop ends the walk with the usual closing steps; cancelled
// leaves at once, with cursor and selection as they stand.
enum SPELL_OUTCOME { spell_go_on, spell_stop, spell_cancelled };

// A word the engine does not know: selected, offered in the dialog and replaced by the
// answer. When the replacement takes away the walk's start, the start moves to the
// replacement's first letter, so that the walk still knows where to end.
SPELL_OUTCOME spell_offer_word(KGEN_DOC* document, SPELL_ENGINE* engine, const SPELL_WORD& found,
                               KPTR<LETTER>* start)
{
    // The search begins at the word itself, so it selects this one.
    found.first_kept->MakeCurrent(false);
    call_text_find(EXEC_RUN, found.word, nullptr, 1, found.trimmed ? 0 : 1, 0, 0, 1);
    document->RenderToCompletion();
    const SPELL_ANSWER answer =
        run_spell_dialog(QApplication::activeWindow(), found.word, engine->Suggest(found.word));
    if (answer.cancelled)
        return spell_cancelled;
    // Ignored and added words come back unchanged, so no replace command is run for them.
    if (answer.text == found.word)
        return spell_go_on;
    // What stays in place around the replaced span: the letter before it, or its field.
    const KPTR<LETTER> before(found.first_kept->GetPrevLetter());
    // Both neighbours are fetched before the replacement, because afterwards first_kept may no
    // longer be in the text to ask.
    const KPTR<FIELD> field(found.first_kept->GetField());
    call_text_replace(EXEC_RUN, answer.text);
    // The start lay outside the replaced letters and still serves as the end mark.
    if (spell_attached(start->get(), document))
        return spell_go_on;
    // The replacement begins right after the letter before the word or, when the word opened the
    // field, with the field's first letter.
    LETTER* replacement = nullptr;
    if (before && spell_attached(before.get(), document))
        replacement = before->GetNextLetter();
    else if (field && field->GetParent())
        replacement = field->GetFirstLetter(false);
    // Without a letter to mark the start the walk could not tell when it has come round, so it
    // ends.
    if (!replacement || !spell_attached(replacement, document))
        return spell_stop;
    *start = KPTR<LETTER>(replacement);
    return spell_go_on;
}
} // namespace

void spell_check_text(KGEN_DOC* document)
{
    FIELD* field = document ? document->GetCurrentField(0) : nullptr;
    LETTER* cursor = field ? field->GetCursorLetter() : nullptr;
    // A missing document, field or cursor letter all end here with the same message.
    if (!cursor) {
        status_message_text(QStringLiteral("No text to check!"));
        return;
    }
    SPELL_ENGINE* engine = spell_engine(true);
    if (!engine)
        return;
    // Inside a word the walk begins after it: that word is being typed.
    LETTER* begin = cursor;
    // Inside means that the cursor's letter and the one before it both belong to the word. With
    // the cursor at the "n" of "one two" the walk begins at the blank; at the "o" it begins with
    // "one".
    if (!spell_separator(cursor) && cursor->GetPrevLetter() && !spell_separator(cursor->GetPrevLetter()))
        begin = spell_next_letter(spell_word_last(cursor));
    if (!begin)
        return;
    // The start is held: the walk ends when it comes round to it again.
    KPTR<LETTER> start(begin);
    // Bounded by the node count, which is counted only once the walk has gone past a
    // million letters: counting the tree costs as much as checking thousands of words.
    int64_t limit = -1;
    // Counts turns of the loop as well as the letters spell_scan_word reads, so long words use up
    // the bound too.
    int64_t steps = 0;
    LETTER* at = begin;
    bool done = false;
    while (!done) {
        if (++steps > (int64_t(1) << 20)) {
            // The count is made once. With 1,500,000 nodes the limit is 3,000,000 + 1,048,576 =
            // 4,048,576 steps, a stop for a walk that never meets its start again.
            if (limit < 0)
                limit = 2 * int64_t(spell_count_nodes(document)) + (int64_t(1) << 20);
            if (steps > limit)
                break;
        }
        // The dialog of the turn before may have changed the text, so both letters are tested
        // before either is used.
        if (!spell_attached(start.get(), document) || !spell_attached(at, document))
            break;
        if (spell_separator(at)) {
            at = spell_next_letter(at);
            // A lone separator has itself as the next letter round the graphic, and the walk ends
            // after one turn.
            done = !at || at == start.get();
            continue;
        }
        const SPELL_WORD found = spell_scan_word(at, start.get(), &steps);
        // The walk is back at its start when the word holds it past its first letter.
        done = found.holds_start;
        // Taken before the word can be replaced: the replacement may remove found.last, and then
        // there would be no way on.
        LETTER* after = spell_next_letter(found.last);
        // Sets the end but does not leave: the word just read is still checked below.
        if (after == start.get())
            done = true;
        if (!found.word.isEmpty()) {
            // Below 0 the check itself failed and the walk ends, 0 is a known word and above 0 an
            // unknown one.
            const int result = engine->CheckWord(found.word);
            if (result < 0)
                break;
            if (result > 0) {
                const SPELL_OUTCOME outcome = spell_offer_word(document, engine, found, &start);
                if (outcome == spell_cancelled)
                    return;
                if (outcome == spell_stop)
                    break;
            }
        }
        // Nothing follows, or the replacement took the next letter away as well.
        if (!after || !spell_attached(after, document))
            break;
        at = after;
    }
    // The cursor goes back to where the walk began, or to the replacement that took that place.
    if (spell_attached(start.get(), document))
        start.get()->MakeCurrent(false);
    document->SelectAll(false);
    // Shown also when the walk ended early, but not after Cancel.
    status_message_text(QStringLiteral("Spell check complete"));
}

// ---------------------------------------------------------------------------------------
// The options and the personal word list

void show_spell_options_dialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("spell_options"));
    dialog.setWindowTitle(QStringLiteral("Spelling Options"));
    auto* layout = new QVBoxLayout(&dialog);
    struct BOX {
        int option;
        const char* text;
    };
    const BOX boxes[] = {
        {spell_option_split_contractions, "Split &contractions"},
        {spell_option_split_compounds, "Split c&ompound words"},
        {spell_option_suggest_split_words, "Suggest &split words"},
    };
    // Keeps each option with its box, so that the states can be read back after the dialog closes.
    std::vector<std::pair<int, QCheckBox*>> checks;
    for (const BOX& box : boxes) {
        auto* check = new QCheckBox(QString::fromLatin1(box.text), &dialog);
        check->setChecked(get_spell_option(box.option));
        layout->addWidget(check);
        checks.emplace_back(box.option, check);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The options are written only after OK; until then the ticks live in the boxes alone.
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (const auto& [option, check] : checks)
        set_spell_option(option, check->isChecked() ? 1 : 0);
}

void show_spell_lexicon_dialog(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("spell_lexicon"));
    dialog.setWindowTitle(QStringLiteral("Custom Dictionary"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("spell_words"));
    // The list is filled from the file, not from the session, and edited as a copy: additions and
    // deletions count only after OK.
    list->addItems(read_personal_words(spell_personal_words_path()));
    layout->addWidget(list);
    auto* entry = new QLineEdit(&dialog);
    entry->setObjectName(QStringLiteral("spell_word_entry"));
    layout->addWidget(entry);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* add = buttons->addButton(QStringLiteral("&Add"), QDialogButtonBox::ActionRole);
    QPushButton* remove = buttons->addButton(QStringLiteral("&Delete"), QDialogButtonBox::ActionRole);
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        // The entry goes through the word list parser and only its first word is taken; blank
        // input gives none.
        const QStringList parsed = parse_personal_words(entry->text().trimmed().toUtf8());
        // The match is exact, so spellings that differ in case can stand side by side.
        if (!parsed.isEmpty() && list->findItems(parsed.first(), Qt::MatchExactly).isEmpty())
            list->addItem(parsed.first());
        entry->clear();
    });
    // Deleting an item takes it out of the list widget; with no current item the pointer is null
    // and nothing happens.
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] { delete list->currentItem(); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QStringList words;
    for (int i = 0; i < list->count(); ++i)
        words << list->item(i)->text();
    QString error;
    // When saving fails, the session's words and the open engine stay as they were.
    if (!save_personal_words(spell_personal_words_path(), words, &error)) {
        graphic_menu_message(QStringLiteral("The personal word list cannot be saved: %1").arg(error));
        return;
    }
    spell_session().personal_words = words;
    spell_session().engine.reset(); // words taken out must not stay known
}

namespace
{
bool g_spell_installed = false;
// The handler found at installation, put back on removal.
std::function<void(KGEN_DOC*)> g_spell_before;
} // namespace

void install_spell_check()
{
    // A second installation would store spell_check_text as the earlier handler, and removal could
    // then not bring back the real one.
    if (g_spell_installed)
        return;
    g_spell_installed = true;
    g_spell_before = graphic_menu_links().spell_check;
    graphic_menu_links().spell_check = spell_check_text;
}

void remove_spell_check()
{
    if (!g_spell_installed)
        return;
    graphic_menu_links().spell_check = g_spell_before;
    g_spell_before = nullptr;
    g_spell_installed = false;
}

// ---------------------------------------------------------------------------------------
// The main frame's Options > Spell Check entries

namespace
{
// Serves the spelling entries of the frame's menu. Returning false leaves an id to the frame's
// other targets.
class SPELL_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id == id_spell_options) {
            show_spell_options_dialog(get_main_frame());
            return true;
        }
        if (id == id_spell_lexicon) {
            show_spell_lexicon_dialog(get_main_frame());
            return true;
        }
        // The language ids are consecutive, so one range test covers them; the upper end is
        // excluded.
        if (id >= spell_language_first_id && id < spell_language_first_id + spell_language_count) {
            set_spell_language(id);
            return true;
        }
        return false;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id == id_spell_options || ui.id == id_spell_lexicon) {
            ui.Enable(true);
            return true;
        }
        if (ui.id >= spell_language_first_id && ui.id < spell_language_first_id + spell_language_count) {
            // A language can be chosen only when its dictionary is found in the current folder;
            // the tick follows the session's language, so one entry has it.
            ui.Enable(is_spell_language_available(ui.id));
            ui.SetCheck(ui.id == get_spell_language());
            return true;
        }
        return false;
    }
};

// The frame is given a pointer to commands, so this object must outlive the registration; it is
// static for that reason. The QPointer turns null when the frame is destroyed.
struct SPELL_MENU {
    SPELL_COMMANDS commands;
    QPointer<MAIN_FRAME> frame;
};
SPELL_MENU& spell_menu()
{
    static SPELL_MENU state;
    return state;
}
} // namespace

void join_spell_menu(MAIN_FRAME* frame)
{
    SPELL_MENU& state = spell_menu();
    // Joining the same frame again does nothing, which keeps the target from being added twice.
    if (!frame || frame == state.frame)
        return;
    // The target serves one frame at a time: it leaves the old one, if that still exists, before
    // joining the new.
    if (state.frame)
        state.frame->RemoveCommandTarget(&state.commands);
    state.frame = frame;
    frame->AddCommandTarget(&state.commands);
}

void leave_spell_menu(MAIN_FRAME* frame)
{
    SPELL_MENU& state = spell_menu();
    // A frame that is not the joined one is ignored, so a late call for an old frame cannot take
    // the menu from its successor.
    if (!frame || frame != state.frame)
        return;
    frame->RemoveCommandTarget(&state.commands);
    state.frame = nullptr;
}
