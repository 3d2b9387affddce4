// The spelling engine: a dictionary that checks words and offers replacements, opened by
// its language name ("en_US") from a folder of dictionaries. The program speaks Unicode to
// it; each engine turns words into its dictionary's own encoding and back, so a word the
// dictionary cannot spell in its encoding is reported, never mangled.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class SPELL_ENGINE {
public:
    virtual ~SPELL_ENGINE() = default;
    // The dictionary's language name.
    virtual QString Language() const = 0;
    // 0 correct, 1 not found, negative when the word cannot be checked (it does not fit
    // the dictionary's encoding).
    virtual int CheckWord(const QString& word) = 0;
    // Replacements for a word, best first; none when it cannot be checked.
    virtual QStringList Suggest(const QString& word) = 0;
    // The word is correct for the rest of the engine's life.
    virtual void AddWord(const QString& word) = 0;
};

// Both files of a dictionary (<name>.aff and <name>.dic) are in the folder.
bool spell_dictionary_available(const QString& folder, const QString& language);
// The Hunspell dictionary of the language in the folder; null, with the reason in error,
// when it is missing or cannot be opened.
std::unique_ptr<SPELL_ENGINE> open_hunspell_engine(const QString& folder, const QString& language,
                                                   QString* error = nullptr);

// The personal word list: UTF-8, one word a line (LF or CR LF). A line that is not valid
// UTF-8, is empty or holds a blank or a control character is left out; at most
// spell_personal_word_limit words of at most spell_personal_word_length characters.
inline constexpr int spell_personal_word_limit = 100000;
inline constexpr int spell_personal_word_length = 63;
QStringList parse_personal_words(const QByteArray& bytes);
QByteArray personal_words_bytes(const QStringList& words);
// Missing or unreadable: empty. Files past 8 MiB are not read.
QStringList read_personal_words(const QString& path);
// Atomic: the old file stays whole when the write fails (false, the reason in error).
bool save_personal_words(const QString& path, const QStringList& words, QString* error = nullptr);
